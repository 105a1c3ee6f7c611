/*
 * Splits SQL text into upper-cased words, skipping string literals, quoted identifiers and
 * comments, so that statements can be classified by keyword. IsInsertValues and StartsWithWord
 * both work from that word list; StripTerminator trims trailing blanks and semicolons on its own.
 */
#include "db/drivers/firebird/FirebirdSql.h"

#include <algorithm>

#include "platform/Text.h"

namespace trovix::db::firebird {

namespace {
// Bytes of 0x80 and above count as word characters, so multi-byte UTF-8 identifiers stay one word.
bool IsWordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || static_cast<unsigned char>(c) >= 0x80;
}
}  // namespace

std::vector<std::string> SqlWords(std::string_view sql) {
    std::vector<std::string> words;
    std::size_t i = 0;
    const std::size_t n = sql.size();
    while (i < n) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            ++i;
            while (i < n) {
                if (sql[i] == c) {
                    // A doubled quote inside a quoted run is an escaped quote, as in 'it''s', and
                    // does not end it; an unclosed quote swallows the rest of the text.
                    if (i + 1 < n && sql[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            while (i < n && sql[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const std::size_t end = sql.find("*/", i + 2);
            // A block comment without its closing mark runs to the end of the text.
            i = end == std::string_view::npos ? n : end + 2;
        } else if (IsWordChar(c)) {
            const std::size_t start = i;
            while (i < n && IsWordChar(sql[i])) ++i;
            words.push_back(UpperAscii(sql.substr(start, i - start)));
        } else {
            ++i;
        }
    }
    return words;
}

bool IsInsertValues(std::string_view sql) {
    const std::vector<std::string> w = SqlWords(sql);
    if (w.empty() || w[0] != "INSERT") return false;
    bool values = false;
    for (const std::string& x : w) {
        // These words are looked for anywhere in the statement, not only at its top level.
        if (x == "SELECT" || x == "RETURNING" || x == "MATCHING") return false;
        if (x == "VALUES") values = true;
    }
    return values;
}

std::string_view StripTerminator(std::string_view sql) {
    while (!sql.empty() && (static_cast<unsigned char>(sql.back()) <= ' ' || sql.back() == ';'))
        sql.remove_suffix(1);
    return sql;
}

bool StartsWithWord(std::string_view sql, std::string_view word) {
    // Only the first 200 characters are split, which is enough to find the leading word of a long
    // statement.
    const std::vector<std::string> w = SqlWords(sql.substr(0, std::min<std::size_t>(sql.size(), 200)));
    return !w.empty() && w[0] == UpperAscii(word);
}

}  // namespace trovix::db::firebird

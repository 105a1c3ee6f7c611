// The generator search over a trigger's PSQL text. The text is cut into the
// tokens the server itself would see, so that a GEN_ID in a comment or a
// string, an identifier that merely contains GEN_ID, or a blank before the
// parenthesis cannot mislead it.

#include "schema/TriggerGenerator.h"

#include <cstddef>
#include <vector>

#include "platform/Text.h"

namespace trovix {

namespace {

struct Token {
    enum class Kind {
        Word,    // unquoted identifier or keyword, upper-cased
        Quoted,  // "quoted identifier", exactly as written inside the quotes
        Symbol,  // one punctuation character
        Other,   // a number
    };
    Kind kind;
    std::string text;
};

bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Bytes above ASCII belong to identifiers: a letter of another script is
// better read as part of a name than as a stray symbol between tokens.
bool IsWordStart(unsigned char c) { return IsLetter(c) || c == '_' || c >= 0x80; }
bool IsWordChar(unsigned char c) { return IsWordStart(c) || IsDigit(c) || c == '$'; }

// The closing delimiter of a q'<open>...<close>' literal.
char QuoteClose(char open) {
    switch (open) {
        case '(': return ')';
        case '[': return ']';
        case '{': return '}';
        case '<': return '>';
        default: return open;
    }
}

// Position just after the literal or quoted identifier that starts at `at`
// with the character `quote`, a doubled quote standing for one; the text's
// end when it is not closed. `inside` (optional) receives its contents.
std::size_t SkipQuoted(std::string_view s, std::size_t at, char quote, std::string* inside) {
    std::size_t i = at + 1;
    while (i < s.size()) {
        if (s[i] == quote) {
            if (i + 1 < s.size() && s[i + 1] == quote) {
                if (inside) *inside += quote;
                i += 2;
                continue;
            }
            return i + 1;
        }
        if (inside) *inside += s[i];
        ++i;
    }
    return s.size();
}

std::vector<Token> Tokens(std::string_view s) {
    std::vector<Token> tokens;
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        const char next = i + 1 < n ? s[i + 1] : '\0';
        if (c <= ' ') {
            ++i;
        } else if (c == '/' && next == '*') {
            const std::size_t end = s.find("*/", i + 2);
            i = end == std::string_view::npos ? n : end + 2;
        } else if (c == '-' && next == '-') {
            const std::size_t end = s.find_first_of("\r\n", i + 2);
            i = end == std::string_view::npos ? n : end + 1;
        } else if ((c == 'q' || c == 'Q') && next == '\'' && i + 2 < n) {
            // q'{...}': ends at the closing delimiter followed by a quote.
            const char close = QuoteClose(s[i + 2]);
            std::size_t at = i + 3;
            while (at + 1 < n && !(s[at] == close && s[at + 1] == '\'')) ++at;
            i = at + 1 < n ? at + 2 : n;
        } else if (c == '\'') {
            i = SkipQuoted(s, i, '\'', nullptr);
        } else if (c == '"') {
            Token t{Token::Kind::Quoted, {}};
            i = SkipQuoted(s, i, '"', &t.text);
            tokens.push_back(std::move(t));
        } else if (IsWordStart(c)) {
            const std::size_t start = i;
            while (i < n && IsWordChar(static_cast<unsigned char>(s[i]))) ++i;
            tokens.push_back({Token::Kind::Word, UpperUtf8(s.substr(start, i - start))});
        } else if (IsDigit(c)) {
            const std::size_t start = i;
            while (i < n && (IsWordChar(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
            tokens.push_back({Token::Kind::Other, std::string(s.substr(start, i - start))});
        } else {
            tokens.push_back({Token::Kind::Symbol, std::string(1, static_cast<char>(c))});
            ++i;
        }
    }
    return tokens;
}

}  // namespace

std::optional<std::string> FbGeneratorOfSource(std::string_view triggerSource) {
    const std::vector<Token> t = Tokens(triggerSource);
    const auto is = [&](std::size_t k, Token::Kind kind, std::string_view text) {
        return k < t.size() && t[k].kind == kind && t[k].text == text;
    };
    const auto isWord = [&](std::size_t k, std::string_view text) { return is(k, Token::Kind::Word, text); };
    const auto isSymbol = [&](std::size_t k, std::string_view text) { return is(k, Token::Kind::Symbol, text); };
    const auto isName = [&](std::size_t k) {
        return k < t.size() && (t[k].kind == Token::Kind::Word || t[k].kind == Token::Kind::Quoted) &&
               !t[k].text.empty();
    };

    std::optional<std::string> found;
    for (std::size_t k = 0; k < t.size(); ++k) {
        // NEW.GEN_ID and the like name a column, not the function.
        if (k > 0 && isSymbol(k - 1, ".")) continue;
        if (isWord(k, "GEN_ID") && isSymbol(k + 1, "(") && isName(k + 2) && isSymbol(k + 3, ",")) {
            found = t[k + 2].text;
            k += 3;
        } else if (isWord(k, "NEXT") && isWord(k + 1, "VALUE") && isWord(k + 2, "FOR") && isName(k + 3)) {
            found = t[k + 3].text;
            k += 3;
        }
    }
    return found;
}

}  // namespace trovix

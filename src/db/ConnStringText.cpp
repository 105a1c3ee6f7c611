/*
 * Splits a connection string into named items and rewrites password values as "***". The parser
 * walks the text once, item by item, keeping each value's decoded text and its span in the
 * original text. MaskConnStringPasswords uses those spans to copy everything between password
 * values as it stands.
 */
#include "db/ConnStringText.h"

#include "platform/Text.h"

namespace trovix::db {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<ConnStringItem> ParseConnStringItems(std::string_view text) {
    std::vector<ConnStringItem> items;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t eq = text.find('=', i);
        const std::size_t semi = text.find(';', i);
        // A piece with no "=" before its ";" is passed over, e.g. "abc;X=1" resumes at "X". When
        // no "=" remains at all, or no ";" follows the piece, parsing ends.
        if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
            if (semi == std::string_view::npos) break;
            i = semi + 1;
            continue;
        }
        ConnStringItem item;
        item.Name = std::string(Trim(text.substr(i, eq - i)));
        std::size_t j = eq + 1;
        while (j < text.size() && IsBlank(text[j])) ++j;
        // ValueBegin points past the leading blanks, at the "{" or at the value's first character.
        item.ValueBegin = j;
        if (j < text.size() && text[j] == '{') {
            // Up to the brace that closes it; a string that never closes it
            // gives the rest of the text to the value.
            for (++j; j < text.size(); ++j) {
                if (text[j] != '}') {
                    item.Value += text[j];
                    continue;
                }
                // "}}" inside braces stands for one "}" and does not close the value.
                if (j + 1 < text.size() && text[j + 1] == '}') {
                    item.Value += '}';
                    ++j;
                    continue;
                }
                // This steps past the closing brace. Anything up to the next ";" is dropped from
                // Value but stays inside the span.
                ++j;
                break;
            }
            const std::size_t next = text.find(';', j);
            item.ValueEnd = next == std::string_view::npos ? text.size() : next;
        } else {
            const std::size_t next = text.find(';', j);
            item.ValueEnd = next == std::string_view::npos ? text.size() : next;
            item.Value = std::string(Trim(text.substr(j, item.ValueEnd - j)));
        }
        // When the value ran to the end of the text, i becomes size()+1 and the loop stops.
        i = item.ValueEnd + 1;
        // Items with an empty name, as in "=x;", are parsed but not returned.
        if (!item.Name.empty()) items.push_back(std::move(item));
    }
    return items;
}

bool IsConnPasswordKey(std::string_view name) {
    name = Trim(name);
    return IEquals(name, "PWD") || IFind(name, "password") != std::string_view::npos;
}

std::string MaskConnStringPasswords(std::string_view text) {
    std::string out;
    std::size_t copied = 0;
    for (const ConnStringItem& item : ParseConnStringItems(text)) {
        // Blank password values are left untouched, so they stay visible as blank.
        if (!IsConnPasswordKey(item.Name) || Trim(text.substr(item.ValueBegin, item.ValueEnd - item.ValueBegin)).empty())
            continue;
        // Copies the text from the end of the last masked value up to this value, e.g.
        // "UID=a;PWD={x;y}" gives "UID=a;PWD=***".
        out.append(text.substr(copied, item.ValueBegin - copied));
        out += "***";
        copied = item.ValueEnd;
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace trovix::db

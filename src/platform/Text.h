#pragma once
// Small text helpers. All text inside the program is UTF-8; conversions to
// and from other code pages are in CodePage.h.

#include <string>
#include <string_view>
#include <vector>

namespace trovix {

// Blanks and control characters (<= ' ') removed at both ends.
std::string_view Trim(std::string_view s);
std::string_view TrimLeft(std::string_view s);
std::string_view TrimRight(std::string_view s);

// ASCII-only case folding, for names of parameters, keys and identifiers.
std::string UpperAscii(std::string_view s);
std::string LowerAscii(std::string_view s);
bool IEquals(std::string_view a, std::string_view b);
// Case-insensitive (ASCII) search; npos when absent.
std::size_t IFind(std::string_view haystack, std::string_view needle, std::size_t from = 0);

// Upper case of UTF-8 text by Unicode rules (Cyrillic included): the
// "system's rules" wherever names are upper-cased for display or comparison.
std::string UpperUtf8(std::string_view s);
// Unicode-aware case-insensitive equality of UTF-8 texts.
bool IEqualsUtf8(std::string_view a, std::string_view b);

// The columns UTF-8 text takes on a terminal: one per character, two for the
// wide characters of East Asian scripts, none for combining marks and
// zero-width characters. A lone invalid byte counts one.
std::size_t DisplayWidth(std::string_view s);
// The text followed by blanks up to `width` columns (unchanged when wider).
std::string PadToWidth(std::string_view s, std::size_t width);

// Splits on CR LF, LF or CR; a final line break yields no empty last line.
std::vector<std::string> SplitLines(std::string_view text);
std::string JoinLines(const std::vector<std::string>& lines, std::string_view sep = "\r\n",
                      bool trailing = false);

// Decimal integer in the whole text (optional sign, no blanks); false otherwise.
bool ParseInt64(std::string_view text, long long& value);
bool ParseInt(std::string_view text, int& value);

}  // namespace trovix

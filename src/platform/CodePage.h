#pragma once
// Code page conversion. Inside the program all text is UTF-8. Files that are
// exchanged with Windows installations (logs, scripts, saved panes) and the
// stored configuration texts are in the "system ANSI code page": the
// charset of the locale (UTF-8 here), unless TROVIX_CODEPAGE names another
// (for example CP1251).

#include <string>
#include <string_view>

namespace trovix {

// The ANSI code page's iconv name ("UTF-8", "CP1251", ...).
std::string AnsiCodePage();

// Converts between encodings named as iconv names them. Characters that the
// target cannot hold throw std::runtime_error naming both encodings, unless
// `substitute` is given: they then become that character.
std::string ConvertText(std::string_view text, const std::string& from, const std::string& to,
                        char substitute = 0);

// UTF-8 <-> the ANSI code page; no conversion at all when it is UTF-8.
std::string ToAnsi(std::string_view utf8, char substitute = 0);
std::string FromAnsi(std::string_view ansi);

// UTF-8 <-> UTF-16, the wide text of interfaces shared with other programs of
// the family. Malformed input becomes U+FFFD instead of failing.
std::u16string ToUtf16(std::string_view utf8);
std::string FromUtf16(std::u16string_view utf16);

}  // namespace trovix

#pragma once
// Reading an ODBC connection string ("KEY=value;KEY={value}") the way the
// drivers read it, for the ODBC driver and for whatever shows a stored
// string (the command line's "config show"): items are separated by ";", a
// value that starts with "{" runs to the matching "}" with "}}" standing for
// one "}" (so ";", "=", "{" may stand inside it), blanks around a plain value
// and around a name do not count. A piece without "=" carries nothing a
// driver could use and is passed over.
//
// Thread rules: plain functions over their arguments.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace trovix::db {

struct ConnStringItem {
    std::string Name;   // trimmed
    std::string Value;  // braces removed, "}}" read as "}"
    // Where the value stands in the text, braces included: [ValueBegin,
    // ValueEnd). For a braced value the end runs on to the next ";" (what a
    // driver passes over after the closing brace goes with it).
    std::size_t ValueBegin = 0;
    std::size_t ValueEnd = 0;
};

std::vector<ConnStringItem> ParseConnStringItems(std::string_view text);

// Whether a key of a connection string (or a configuration's row) holds a
// password: "PWD", or any name with "password" in it, regardless of letter
// case.
bool IsConnPasswordKey(std::string_view name);

// The text with every password item's value written as "***" (braces and
// all; a blank one stays as it is) and everything else as it stands.
std::string MaskConnStringPasswords(std::string_view text);

}  // namespace trovix::db

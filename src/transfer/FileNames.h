#pragma once
// File names that the run builds from outside input (a name typed on the
// options page, table and column names read from a database) must stay in
// the folder they are meant for: these helpers take the folder parts out.
//
// Thread rules: pure functions; callable from any thread.

#include <string>
#include <string_view>

namespace trovix {

// The last part of a name that contains "/" or "\" (a name typed with a
// folder); "." and ".." give an empty name. Used for names typed by the
// operator, whose files belong to a fixed folder.
std::string BaseFileName(std::string_view name);

// A name part built from database names: "/", "\" and NUL become "_", and
// every ".." becomes "__", so that the part can never name another folder.
std::string SafeNamePart(std::string_view part);

// name, or defaultName when name is empty; ext (".txt", ".sql") is appended
// unless the fourth character from the end (characters, not bytes) is ".".
std::string WithDefaultExtension(std::string_view name, std::string_view defaultName,
                                 std::string_view ext);

}  // namespace trovix

#pragma once
// The program's folders. The program folder is the folder of the running
// executable (logs and the schema library are looked for there);
// TROVIX_HOME overrides it, since an installed binary's folder is not
// writable. The start folder is the current directory when the program
// started. Paths use "/"; folder texts returned here end with "/".

#include <string>

namespace trovix {

std::string ProgramPath();  // full path of the executable
std::string ProgramDir();   // with a trailing "/"; TROVIX_HOME when set
// The folder of the executable itself, whatever TROVIX_HOME says: where the
// files that ship with the program lie (the schema library, trovix.conf).
std::string ExecutableDir();
// The program path without its extension: cut before the last "." when that
// "." comes after the last "/" (the base of the "_sql.log" style names).
std::string ProgramPathWithoutExtension();
// The program's file name without folder and extension ("trovix").
std::string ProgramName();

// Captures the current directory; called once at program start (later calls
// keep the first value). StartDir() captures it on first use otherwise.
void InitStartDir();
std::string StartDir();  // with a trailing "/"

// A folder text with exactly one trailing "/".
std::string WithTrailingSlash(const std::string& dir);

}  // namespace trovix

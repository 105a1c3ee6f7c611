#pragma once
// The program's folders. The program folder is the folder of the running
// executable (logs and the schema library are looked for there);
// TROVIX_HOME overrides it, since an installed binary's folder is not
// writable. The start folder is the current directory when the program
// started. Paths use "/"; folder texts returned here end with "/".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Files that ship with the program: the schema library and trovix.conf.
// A build keeps them next to its executables; an installation keeps the
// library in <prefix>/lib/trovix and the settings in <sysconfdir>/trovix.
enum class ShippedKind { Library, Settings };

// The places where a shipped file is looked for, in this order, without
// repeats: the program folder when TROVIX_HOME names one (an operator's own
// copy), the folder of the executable, the installation's folder for the
// kind relative to the executable (so that an installed tree works wherever
// it was unpacked), the installation's folder itself. Never the current
// folder: a file lying where the program was started must not be loaded.
std::vector<std::string> ShippedFileCandidates(ShippedKind kind, std::string_view fileName);
// The first of those places where the file exists; nullopt when none has it.
std::optional<std::string> FindShippedFile(ShippedKind kind, std::string_view fileName);

// A folder text with exactly one trailing "/".
std::string WithTrailingSlash(const std::string& dir);

}  // namespace trovix

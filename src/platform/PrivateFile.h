#pragma once
// Files the program writes for its operator alone (logs, SQL traces, scripts,
// pictures) hold table data and connection details: they are created with
// mode 0600 whatever the umask allows. A file that exists already keeps its
// mode, since the operator may have opened it up on purpose.

#include <string>

namespace trovix {

// Creates `path` empty with mode 0600 when it does not exist; leaves an
// existing file as it is. False (errno set) when it cannot be created; the
// caller's own open then reports the reason.
bool CreatePrivateFile(const std::string& path);

// The mode of every file created by the program's writers.
inline constexpr unsigned kPrivateFileMode = 0600;

}  // namespace trovix

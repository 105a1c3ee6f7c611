/*
 * Creates a missing file with mode kPrivateFileMode and leaves an existing one alone.
 */
#include "platform/PrivateFile.h"

#include <fcntl.h>
#include <unistd.h>

namespace trovix {

bool CreatePrivateFile(const std::string& path) {
    // No O_TRUNC, so an existing file keeps its contents.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, kPrivateFileMode);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace trovix

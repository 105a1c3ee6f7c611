#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace trovix {

namespace {

std::string Reason(int err) { return std::strerror(err); }

// The rename or unlink is only durable once the folder's entry is on disk.
void SyncFolder(const std::string& file) {
    std::string dir = std::filesystem::path(file).parent_path().string();
    if (dir.empty()) dir = ".";
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open folder " + dir + ": " + Reason(errno));
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0) throw std::runtime_error("cannot flush folder " + dir + ": " + Reason(err));
}

}  // namespace

void WriteFileAtomically(const std::string& file, std::string_view text, unsigned mode) {
    const std::string tmp = file + ".tmp" + std::to_string(::getpid());
    ::unlink(tmp.c_str());  // a leftover of a killed process of the same id
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) throw std::runtime_error("cannot create " + tmp + ": " + Reason(errno));
    auto fail = [&](const std::string& what, int err) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw std::runtime_error(what + " " + tmp + ": " + Reason(err));
    };
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) fail("cannot write", w < 0 ? errno : EIO);
        done += static_cast<std::size_t>(w);
    }
    // The creation mode passed the umask; the file gets exactly `mode`.
    if (::fchmod(fd, mode) != 0) fail("cannot set the mode of", errno);
    if (::fsync(fd) != 0) fail("cannot flush", errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        throw std::runtime_error("cannot write " + tmp + ": " + Reason(err));
    }
    if (::rename(tmp.c_str(), file.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        throw std::runtime_error("cannot replace " + file + ": " + Reason(err));
    }
    SyncFolder(file);
}

void RemoveFileDurably(const std::string& file) {
    if (::unlink(file.c_str()) != 0) {
        if (errno == ENOENT) return;
        throw std::runtime_error("cannot remove " + file + ": " + Reason(errno));
    }
    SyncFolder(file);
}

}  // namespace trovix

#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>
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

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kRandomLetters = 12;

// A name nobody can have prepared: the file's own name, the process id and
// random letters.
std::string TemporaryName(const std::string& file) {
    thread_local std::mt19937_64 random{std::random_device{}() ^
                                        (static_cast<std::uint64_t>(::getpid()) << 32)};
    std::string name = file + ".tmp" + std::to_string(::getpid()) + ".";
    for (int i = 0; i < kRandomLetters; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    return name;
}

// True for a name TemporaryName gives `base` (the file's own name).
bool IsTemporaryName(std::string_view name, std::string_view base) {
    const std::string head = std::string(base) + ".tmp";
    if (name.substr(0, head.size()) != head) return false;
    name.remove_prefix(head.size());
    const std::size_t dot = name.find('.');
    if (dot == 0 || dot == std::string_view::npos) return false;
    if (name.substr(0, dot).find_first_not_of("0123456789") != std::string_view::npos) return false;
    const std::string_view letters = name.substr(dot + 1);
    return letters.size() == kRandomLetters &&
           letters.find_first_not_of(std::string_view(kLetters, sizeof kLetters - 1)) == std::string_view::npos;
}

// Creates the temporary file beside `file` (same folder, so the rename stays
// within one file system). It is always a new file of our own: O_EXCL fails on
// any existing entry, a symbolic link planted there included, and
// O_NOFOLLOW refuses to follow one; whatever is in the way is left alone and
// another name is tried. Mode 0600 until the contents are complete.
int CreateTemporaryBeside(const std::string& file, std::string& tmp) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        tmp = TemporaryName(file);
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        if (errno != EEXIST && errno != ELOOP) throw std::runtime_error("cannot create " + tmp + ": " + Reason(errno));
    }
    throw std::runtime_error("cannot create a temporary file beside " + file +
                             ": every name tried is taken; remove the leftover " + file +
                             ".tmp* files");
}

}  // namespace

void WriteFileAtomically(const std::string& file, std::string_view text, unsigned mode) {
    std::string tmp;
    const int fd = CreateTemporaryBeside(file, tmp);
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

void RemoveLeftoverTemporaries(const std::string& file) {
    const std::filesystem::path path(file);
    const std::string base = path.filename().string();
    std::filesystem::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (IsTemporaryName(name, base)) ::unlink(it->path().c_str());
    }
}

void RemoveFileDurably(const std::string& file) {
    if (::unlink(file.c_str()) != 0) {
        if (errno == ENOENT) return;
        throw std::runtime_error("cannot remove " + file + ": " + Reason(errno));
    }
    SyncFolder(file);
}

}  // namespace trovix

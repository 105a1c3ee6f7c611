/*
 * Appends pane lines to a text file under a mutex. Each call recomputes the file name from the
 * option text and creates the file if needed, then reopens it. The first successful open of this
 * object truncates the file unless append is set, and later opens append. Text goes out in the
 * ANSI code page, with '?' for characters it lacks, plus CR LF.
 */
#include "transfer/LogFile.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/CodePage.h"
#include "platform/Folders.h"
#include "platform/PrivateFile.h"
#include "platform/Text.h"
#include "transfer/FileNames.h"
#include "transfer/Strings.h"

namespace trovix {

namespace {

// write can write only part of the data, so this loops, retrying after EINTR; other errors return
// false with part of the bytes possibly written.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::string LogFileNameFor(std::string_view logName) {
    return WithDefaultExtension(BaseFileName(Trim(logName)), strings::kDefaultLogName, ".txt");
}

TLogFile::TLogFile(std::string folder) : folder_(std::move(folder)) {}

std::string TLogFile::Folder() const { return folder_.empty() ? ProgramDir() : WithTrailingSlash(folder_); }

std::string TLogFile::LogFileName() const {
    std::lock_guard lock(mutex_);
    return logFileName_;
}

bool TLogFile::LogFirstWrite() const {
    std::lock_guard lock(mutex_);
    return firstWrite_;
}

// The name comes from logName on every call, so a changed option switches files. firstWrite_
// belongs to the object, so only one truncation happens per object whatever file it hits.
bool TLogFile::WriteToLog(std::string_view line, std::string_view logName, bool append) {
    std::lock_guard lock(mutex_);
    logFileName_ = LogFileNameFor(logName);
    const std::string path = Folder() + logFileName_;

    // Create the file when missing; a name that cannot be created loses the line.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kPrivateFileMode);
    if (fd < 0) return false;
    ::close(fd);

    bool ok = true;
    // firstWrite_ is cleared only after an open succeeds, so a failed open still truncates on the
    // next attempt.
    const int flags = O_WRONLY | O_CLOEXEC | ((firstWrite_ && !append) ? O_TRUNC : O_APPEND);
    fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        ok = false;
    } else {
        firstWrite_ = false;
        std::string bytes;
        try {
            // When the conversion throws, the line is written as its raw bytes.
            bytes = ToAnsi(line, '?');
        } catch (...) {
            bytes = std::string(line);
        }
        bytes += "\r\n";
        if (flags & O_TRUNC) ::lseek(fd, 0, SEEK_END);
        ok = WriteAll(fd, bytes);
        if (::close(fd) != 0) ok = false;
    }
    return ok;
}

}  // namespace trovix

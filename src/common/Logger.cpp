#include "common/Logger.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/CodePage.h"
#include "platform/Folders.h"
#include "platform/PrivateFile.h"
#include "platform/Registry.h"
#include "platform/TimedLock.h"

namespace trovix {

namespace {

constexpr auto kLockWait = std::chrono::milliseconds(200);

std::int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

unsigned ThreadId() {
    thread_local const unsigned id = static_cast<unsigned>(::gettid());
    return id;
}

// "2024.05.17 09:03:11.042 6  1a2f  text" + CR LF, in the ANSI code page.
std::string FormatRecord(const std::tm& local, int millis, unsigned thread, int level,
                         std::string_view text) {
    char head[96];
    const int n = std::snprintf(head, sizeof head, "%02d.%02d.%02d %02d:%02d:%02d.%03d %1d %5x  ",
                                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                local.tm_hour, local.tm_min, local.tm_sec, millis,
                                level, thread);
    std::string line;
    line.reserve(static_cast<std::size_t>(n) + text.size() + 2);
    line.append(head, static_cast<std::size_t>(n));
    line.append(text);
    // One record is one line, whatever the text holds.
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    line = ToAnsi(line, '?');
    line += "\r\n";
    return line;
}

std::string FilePart(std::string_view name) {
    const std::size_t cut = name.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

// The integer value `name` of a key: missing or of another type gives
// nullopt; *wrongType tells the two apart.
std::optional<int> ReadInt(const RegKey& key, const char* name, bool* wrongType) {
    const std::optional<RegValue> v = key.ReadValue(name);
    if (wrongType) *wrongType = v.has_value() && v->Type != RegType::DWord;
    if (!v || v->Type != RegType::DWord) return std::nullopt;
    return static_cast<std::int32_t>(v->DWord);
}

struct Settings {
    int MaxLevel = 0;
    int Mode = 5;
    int LimRecs = 100000;
    int LimTime = 4320;
    int MaxFiles = 1;
    int Rotate = 1;
};

template <typename F>
void ForEachSetting(Settings& s, F f) {
    f("MaxLevel", s.MaxLevel);
    f("Mode", s.Mode);
    f("LimRecs", s.LimRecs);
    f("LimTime", s.LimTime);
    f("MaxFiles", s.MaxFiles);
    f("Rotate", s.Rotate);
}

}  // namespace

struct TLogger::Stamp {
    std::tm Local{};
    int Millis = 0;

    static Stamp Now() {
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        Stamp s;
        ::localtime_r(&ts.tv_sec, &s.Local);
        s.Millis = static_cast<int>(ts.tv_nsec / 1'000'000);
        return s;
    }
};

TLogger::Guard::Guard(std::recursive_timed_mutex& m) : m_(m), owned_(TryLockFor(m, kLockWait)) {}

TLogger::Guard::~Guard() {
    if (owned_) m_.unlock();
}

TLogger::TLogger(std::string_view name, int levelCap, int mode)
    : fileName_(ProgramDir() + FilePart(name)), shortName_(FilePart(name)), mode_(mode) {
    try {
        // Global settings: defaults for what is missing; a value of the wrong
        // type is repaired with its default, except "Mode", which the
        // constructor's argument replaces anyway.
        Settings s;
        if (auto global = RegKey::Open(RegRoot::CurrentUser, kGlobalKey, true)) {
            ForEachSetting(s, [&](const char* valueName, int& value) {
                bool wrongType = false;
                if (auto v = ReadInt(*global, valueName, &wrongType)) {
                    value = *v;
                } else if (wrongType && std::strcmp(valueName, "Mode") != 0) {
                    try {
                        global->WriteDWord(valueName, static_cast<std::uint32_t>(value));
                    } catch (const RegistryError&) {
                        // A read-only hive still gives the defaults.
                    }
                }
            });
        }
        if (s.MaxLevel > levelCap) s.MaxLevel = levelCap;
        s.Mode = mode;
        // Per-file settings override, each defaulting to the result so far.
        const std::string fileKey = std::string(kGlobalKey) + "\\" + shortName_;
        if (auto own = RegKey::Open(RegRoot::CurrentUser, fileKey, (mode & kNoFileKey) == 0)) {
            ForEachSetting(s, [&](const char* valueName, int& value) {
                if (auto v = ReadInt(*own, valueName, nullptr)) value = *v;
            });
        }
        level_ = s.MaxLevel;
        mode_ = s.Mode;
        limRecs_ = s.LimRecs;
        limTime_ = s.LimTime;
        maxFiles_ = s.MaxFiles;
        rotate_ = s.Rotate != 0;
    } catch (const std::exception& e) {
        // A registry that cannot be read leaves the logger silent (level 0)
        // rather than stopping the program.
        level_ = 0;
        std::lock_guard lock(errorTextMutex_);
        lastErrorText_ = e.what();
    }
    openTimeMs_ = SteadyMs();
    recordCount_ = 0;
    if ((mode_ & kOpenOnFirstRecord) == 0) OpenLog();
}

TLogger::~TLogger() {
    try {
        Guard g(lock_);
        if (fd_.load() >= 0 && IsDue(1)) Emit(Stamp::Now(), 1, "---------- Стоп [" + fileName_ + "]");
        CloseLog();
    } catch (...) {
        // Nothing to report to while going away.
    }
}

std::string TLogger::LastErrorText() const {
    std::lock_guard lock(errorTextMutex_);
    return lastErrorText_;
}

void TLogger::SetError(int err, bool withText) {
    lastError_ = err;
    if (withText) {
        std::lock_guard lock(errorTextMutex_);
        lastErrorText_ = std::strerror(err);
    }
}

bool TLogger::WriteRecord(int level, std::string_view text) {
    if (level > level_) return true;
    try {
        CheckRotation();
        const Stamp at = Stamp::Now();
        Guard g(lock_);
        if (fd_.load() < 0 && !OpenLog()) return false;
        const bool ok = Emit(at, level, text);
        if (mode_ & kReopenPerRecord) CloseLog();
        return ok;
    } catch (...) {
        return false;
    }
}

bool TLogger::Emit(const Stamp& at, int level, std::string_view text) {
    const std::string line = FormatRecord(at.Local, at.Millis, ThreadId(), level, text);
    int fd = -1;
    {
        // Held only around the write itself, so that a writer that went on
        // without the lock never writes through a descriptor that another
        // thread has just closed (and the system may have handed out again).
        std::lock_guard handle(handleMutex_);
        fd = fd_.load();
        if (fd < 0) return false;
        std::size_t done = 0;
        while (done < line.size()) {
            const ssize_t w = ::write(fd, line.data() + done, line.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                SetError(w < 0 ? errno : EIO, false);
                return false;
            }
            done += static_cast<std::size_t>(w);
        }
    }
    ++recordCount_;
    // Outside the short lock: a slow disk must not hold up other writers.
    if (mode_ & kWriteThrough) ::fdatasync(fd);
    return true;
}

bool TLogger::OpenLog() {
    Guard g(lock_);
    openTimeMs_ = SteadyMs();
    recordCount_ = 0;
    CloseLog();
    int flags = O_WRONLY | O_APPEND | O_CLOEXEC;
    if (truncate_)
        flags |= O_CREAT | O_TRUNC;
    else if ((mode_ & kExistingOnly) == 0)
        flags |= O_CREAT;
    const int fd = ::open(fileName_.c_str(), flags, kPrivateFileMode);
    if (fd < 0) {
        SetError(errno, true);
        return false;
    }
    fd_ = fd;
    if (!bannerWritten_ || truncate_) {
        // Written here directly, not through WriteRecord: in reopen-per-record
        // mode that would close the file again before the record that caused
        // this open.
        if (IsDue(1)) {
            char banner[192];
            std::snprintf(banner, sizeof banner, "], уровень %d, режим %d, ротация %d %d %d %d",
                          level_, mode_, rotate_ ? 1 : 0, maxFiles_, limRecs_, limTime_);
            Emit(Stamp::Now(), 1, "---------- Старт [" + fileName_ + banner);
        }
        bannerWritten_ = true;
        truncate_ = false;
    }
    return fd_.load() >= 0;
}

void TLogger::CloseLog() {
    Guard g(lock_);
    std::lock_guard handle(handleMutex_);
    const int fd = fd_.exchange(-1);
    if (fd >= 0) ::close(fd);
}

bool TLogger::RotationDue() const {
    if (!rotate_) return false;
    if (limRecs_ > 0 && recordCount_.load() >= limRecs_) return true;
    return limTime_ > 0 && SteadyMs() - openTimeMs_.load() > static_cast<std::int64_t>(limTime_) * 60'000;
}

void TLogger::CheckRotation() {
    if (RotationDue()) RotateFiles();
}

void TLogger::RotateFiles() {
    Guard g(lock_);
    // Tested again under the lock: two threads that both saw the limit must
    // not shift the old files twice (that would drop a generation).
    if (!RotationDue()) return;
    // A file that was never opened and does not exist has nothing to rotate,
    // and making it here would override the "never create" mode.
    struct stat st {};
    if (fd_.load() < 0 && ::stat(fileName_.c_str(), &st) != 0) {
        openTimeMs_ = SteadyMs();
        recordCount_ = 0;
        return;
    }
    for (int n = maxFiles_ - 1; n >= 0; --n) {
        const std::string from = fileName_ + std::to_string(n);
        const std::string to = fileName_ + std::to_string(n + 1);
        ::rename(from.c_str(), to.c_str());  // a missing generation is no error
    }
    CloseLog();
    ::rename(fileName_.c_str(), (fileName_ + "0").c_str());
    truncate_ = true;
    OpenLog();
    if (mode_ & kReopenPerRecord) CloseLog();
}

}  // namespace trovix

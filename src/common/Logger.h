#pragma once
// TLogger: a diagnostic text file in the program folder, one line per record
// ("2024.05.17 09:03:11.042 6  1a2f  text"), switched on and tuned through
// the registry (Software\KVR\Logging and one subkey per file), with optional
// rotation by record count or age into numbered old files.
//
// Thread rules: WriteRecord may be called from any thread. Opening, writing,
// closing and rotating are serialised by one lock per logger; a thread that
// cannot get the lock within 200 ms writes anyway, so that a stuck writer
// never stops the program (its record may then land on either side of a
// rotation, but always whole and in this logger's file).
// Settings are read once, in the constructor.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace trovix {

class TLogger {
public:
    // Mode bits.
    static constexpr int kOpenOnFirstRecord = 1;  // else the constructor opens the file
    static constexpr int kWriteThrough = 2;       // flush to the disk after every record
    static constexpr int kExistingOnly = 4;       // never create the file
    static constexpr int kReopenPerRecord = 8;    // close after every record
    static constexpr int kNoFileKey = 16;         // do not create the per-file registry key

    // Registry keys (HKEY_CURRENT_USER).
    static constexpr std::string_view kGlobalKey = "Software\\KVR\\Logging\\";

    // name: only its file-name part is kept; the file lives in ProgramDir().
    // levelCap: the global "MaxLevel" is never taken above it (the per-file
    // value is). mode: the bits above; the per-file "Mode" value replaces it.
    explicit TLogger(std::string_view name, int levelCap = 0, int mode = 5);
    ~TLogger();
    TLogger(const TLogger&) = delete;
    TLogger& operator=(const TLogger&) = delete;

    // True when the record was written or was not due (its level is above
    // the logger's); false when the file could not be opened or written.
    // Never throws.
    bool WriteRecord(int level, std::string_view text);

    // A record of this level would be written: lets callers skip composing
    // texts that nobody reads.
    bool IsDue(int level) const noexcept { return level <= level_; }

    const std::string& FileName() const noexcept { return fileName_; }
    int Level() const noexcept { return level_; }
    int Mode() const noexcept { return mode_; }
    int RecordLimit() const noexcept { return limRecs_; }
    int TimeLimit() const noexcept { return limTime_; }
    int FileCount() const noexcept { return maxFiles_; }
    bool RotationOn() const noexcept { return rotate_; }
    bool IsOpen() const noexcept { return fd_.load() >= 0; }
    // errno of the last failed open or write (0: none) and, for an open, its text.
    int LastError() const noexcept { return lastError_.load(); }
    std::string LastErrorText() const;

private:
    // The lock is recursive: a record opens the file, and the open writes
    // the start banner as a record, under the same lock.
    class Guard {
    public:
        explicit Guard(std::recursive_timed_mutex& m);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        std::recursive_timed_mutex& m_;
        bool owned_;
    };

    struct Stamp;  // local time of a record

    // Formats and appends one record to the open file; counts it.
    bool Emit(const Stamp& at, int level, std::string_view text);
    void SetError(int err, bool withText);
    bool OpenLog();
    void CloseLog();
    bool RotationDue() const;
    void CheckRotation();
    void RotateFiles();

    std::string fileName_;   // folder + file-name part
    std::string shortName_;  // file-name part, names the per-file key
    int level_ = 0;
    int mode_ = 5;
    int limRecs_ = 100000;
    int limTime_ = 4320;
    int maxFiles_ = 1;
    bool rotate_ = true;

    std::recursive_timed_mutex lock_;
    // Atomics: a writer that timed out on the lock still reads and updates
    // these while another thread may hold it.
    std::atomic<int> fd_{-1};
    std::mutex handleMutex_;  // guards a write and a close of fd_, nothing longer
    std::atomic<std::int64_t> openTimeMs_{0};  // steady clock, at the last open
    std::atomic<int> recordCount_{0};
    std::atomic<int> lastError_{0};
    std::atomic<bool> bannerWritten_{false};
    std::atomic<bool> truncate_{false};
    mutable std::mutex errorTextMutex_;
    std::string lastErrorText_;
};

}  // namespace trovix

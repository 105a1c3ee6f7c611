#pragma once
// The journal of what a run has switched off on a target. Before a run
// switches a trigger or index off it writes the object into a small file
// next to the per-user registry file (folder "journal/", one file per target
// configuration); when the object is on again the entry goes, and the file
// goes with its last entry. A run that ends normally therefore leaves
// nothing behind, and one that is killed (kill -9, power loss, crash) leaves
// the list of what is still off, with the CREATE text of every Oracle index
// it dropped. The next opening of that target, in the window or by
// trovix-cli, switches those objects on again (RestoreSwitchJournal).
//
// Every change rewrites the file atomically (temporary file, fsync, rename,
// fsync of the folder; mode 0600), so the file on disk is always either the
// old or the new list. A file that cannot be read as a journal is an error
// naming the file and line; it is never replaced or removed by the program.
//
// A lock file beside the journal ("<journal>.lock", flock) is held by a run
// from its start to its end, and by a restore while it runs: a restore never
// switches on what a live run in another process has just switched off, and
// a second run into the same target is refused before it changes anything.
// A second lock, named after the target's database and DB kind, catches two
// configurations of the same database (as far as their texts name it
// alike). Each lock file holds its holder's process id, for the refusal's
// line. The locks go with the process, so a killed run leaves none behind.
//
// Thread rules: a TSwitchJournal may be used by several threads at once (the
// workers of a run that copies tables side by side over connections of their
// own): Add, Remove and Entries take its lock, so every write carries the
// entries of all of them and no two writes of the file overlap. The free
// functions may be called from any thread.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/DbKind.h"

namespace trovix {

class ParamText;
class ITransferHost;
namespace db {
class Connection;
}

// The journal cannot be used: damaged, held by another process, cannot be
// written. The message says which file and what to do.
class JournalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Another process (or another run of this one) holds the target: the
// message names the target, the holder and what to do.
class TargetBusyError : public JournalError {
public:
    using JournalError::JournalError;
};

struct TJournalEntry {
    // ForcedWrites: the database's forced writes (a Firebird target of a
    // fast load); Table and Name are empty.
    enum class Kind { Trigger, Index, ForcedWrites };
    Kind Object = Kind::Trigger;
    std::string Table;
    std::string Name;
    // The CREATE INDEX text of an index dropped from an Oracle target; empty
    // for everything else.
    std::string CreateSql;

    // The same object (kind, table and name).
    bool SameObject(const TJournalEntry& other) const {
        return Object == other.Object && Table == other.Table && Name == other.Name;
    }
    bool operator==(const TJournalEntry& other) const {
        return SameObject(other) && CreateSql == other.CreateSql;
    }
};

// What a journal file holds: the target and what is still off.
struct TJournalData {
    std::string ConfigName;
    std::string Database;  // the target's database, as DatabaseText gives it
    DbKind Kind = kDbKindUnknown;
    std::vector<TJournalEntry> Entries;
};

// The database a configuration's parameters name: "Database" (with
// "Server:" before it when a server is named), else the ODBC data source.
std::string DatabaseText(const ParamText& params);

// The folder of the journals: "journal" beside the per-user registry file.
std::string JournalFolder();
// The journal file of a target configuration. The name is made safe for the
// file system: bytes other than letters, digits, "_", "-" and "." (and a
// leading ".") become "%XX", so every configuration name has its own file.
std::string JournalFile(const std::string& configName);

// The file's text and back. ParseJournal throws JournalError naming `file`
// and the line when the text is not a complete journal.
std::string FormatJournal(const TJournalData& data);
TJournalData ParseJournal(const std::string& text, const std::string& file);

// Reads a journal file: nullopt when there is none; JournalError when it
// cannot be read or is damaged.
std::optional<TJournalData> ReadJournalFile(const std::string& file);
// Writes the journal atomically, creating the folder (mode 0700) when
// needed; with no entries the file is removed instead. JournalError on
// failure (the old file then stays as it was).
void WriteJournalFile(const std::string& file, const TJournalData& data);

// The exclusive lock of one journal (see above). TryAcquire returns nullptr
// when another process holds it; JournalError when the lock file cannot be
// made. The destructor removes the lock file once the journal is gone.
class TJournalLock {
public:
    static std::unique_ptr<TJournalLock> TryAcquire(const std::string& journalFile);
    // The process id the lock file of `journalFile` names (its holder, or
    // the last one); 0 when it names none.
    static long HolderOf(const std::string& journalFile);
    ~TJournalLock();
    TJournalLock(const TJournalLock&) = delete;
    TJournalLock& operator=(const TJournalLock&) = delete;

private:
    TJournalLock(std::string journalFile, std::string lockFile, int fd)
        : journalFile_(std::move(journalFile)), lockFile_(std::move(lockFile)), fd_(fd) {}
    std::string journalFile_;
    std::string lockFile_;
    int fd_;
};

// Throws TargetBusyError, as a run would be refused, when another run holds
// the target; for the command line, which says so before it opens the
// databases (an embedded database held by that run could not even be
// opened). Nothing for an empty configuration name.
void CheckTargetFree(const std::string& configName, const std::string& database, DbKind kind);

// A run's journal of one target, and with it the run's hold on the target.
// The constructor takes the lock of the journal and of the target's
// database and reads what an earlier run may have left (those entries stay
// until they are restored or switched on by this run); it throws
// TargetBusyError when another run holds either lock, JournalError when the
// file is damaged, or when the file left behind names another database or
// DB kind than this target's (restore it, or check and remove it, first).
class TSwitchJournal {
public:
    TSwitchJournal(const std::string& configName, const std::string& database, DbKind kind);

    // Records an object before it is switched off (no change when it is
    // already listed); written through before returning.
    void Add(const TJournalEntry& entry);
    // Forgets an object once it is on again; written through. No change
    // when it is not listed.
    void Remove(const TJournalEntry& entry);

    // What is listed now (a copy: other threads may change the list).
    std::vector<TJournalEntry> Entries() const;
    const std::string& File() const noexcept { return file_; }

private:
    std::string file_;
    std::unique_ptr<TJournalLock> lock_;
    std::unique_ptr<TJournalLock> databaseLock_;
    mutable std::mutex mutex_;  // guards data_ and the file's writes
    TJournalData data_;
};

// Where a restore reports: the lines of the process information pane and
// error lines (a label and the error).
struct TJournalReport {
    std::function<void(const std::string&)> AddInfoLine;
    std::function<void(const std::string& label, const std::exception* error)> HandleException;
};

// A report to a transfer host's pane (AddInfoLine, HandleException).
TJournalReport JournalReportTo(ITransferHost& host);

enum class TRestoreResult {
    NoJournal,  // nothing was left for this target
    Restored,   // a journal was found and everything it named is on again
    Left,       // something is still off (failed, busy, damaged, another database)
};

// Looks for the journal of an interrupted run on the target configuration
// `configName`, opened on `target` (DB kind `kind`), and switches on what it
// names: Firebird ALTER TRIGGER/INDEX x ACTIVE and forced writes on, MS SQL Server ENABLE TRIGGER
// x ON t / ALTER INDEX x ON t REBUILD, Oracle ALTER TRIGGER x ENABLE and the
// stored CREATE INDEX text. Each object restored leaves the journal; one
// that fails stays there with an error line. Never throws.
TRestoreResult RestoreSwitchJournal(db::Connection& target, DbKind kind, const std::string& configName,
                                    const TJournalReport& report);

}  // namespace trovix

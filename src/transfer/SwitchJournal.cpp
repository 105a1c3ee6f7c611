// The journal of switched-off triggers and indexes, and its restore.
//
// The file is UTF-8 text, one record a line, fields separated by tabs; a
// tab, line break or backslash inside a field is written as \t, \n, \r or
// \\. The last line is "end", so a file cut short is recognised:
//
//   trovix switch journal 1
//   config <tab> CONFIG NAME
//   database <tab> /data/target.fdb
//   kind <tab> 2
//   trigger <tab> TABLE <tab> TRIGGER
//   index <tab> TABLE <tab> INDEX <tab> CREATE INDEX text (Oracle; else empty)
//   forced_writes
//   end

#include "transfer/SwitchJournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/UniversalQuery.h"
#include "db/Connection.h"
#include "platform/AtomicFile.h"
#include "platform/ParamText.h"
#include "platform/Registry.h"
#include "transfer/Host.h"
#include "transfer/Report.h"
#include "transfer/Strings.h"
#include "transfer/TransferRun.h"

namespace trovix {

namespace {

// The first line of every journal. ParseJournal refuses a file whose first line differs, so any
// change to this text makes existing files read as "not a journal".
constexpr const char* kHeader = "trovix switch journal 1";
// The last line of every journal. Its absence is how ParseJournal tells a file cut short from a
// whole one.
constexpr const char* kEnd = "end";
// Owner read and write only. It is used both for the journal files and for the lock files that
// TryAcquire creates.
constexpr unsigned kFileMode = 0600;
// Longer safe names are cut and given a hash of the whole name.
constexpr std::size_t kMaxSafeName = 180;

// Each backslash, tab, LF and CR becomes a two-character pair, so an escaped field never holds a
// tab (the field separator) or a line break (the record separator). For example, a real tab
// between a and b becomes the four characters a, backslash, t, b.
std::string Escape(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

// False for a backslash that starts no known pair.
bool Unescape(std::string_view s, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        // A lone backslash at the end of a field has no second character, so the field is rejected
        // rather than read short.
        if (++i == s.size()) return false;
        switch (s[i]) {
            case '\\': out += '\\'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            // Any other pair, such as backslash-x, is never written by Escape, so it can only mean
            // damage.
            default: return false;
        }
    }
    return true;
}

// Splits on every tab without trimming, so N tabs always give N+1 fields, empty ones included. For
// example, "index\tT\tI\t" gives four fields with an empty last one, which is how an index without
// CREATE text still has four fields.
std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}

// Each byte outside letters, digits, "_" and "-", and a dot in the first position, becomes "%"
// plus two uppercase hex digits. Since "%" itself is encoded, different names give different
// results. For example, "My cfg" becomes "My%20cfg" and ".x" becomes "%2Ex".
std::string SafeFileName(const std::string& name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // A leading dot is encoded so that no result is a hidden file, "." or "..".
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || (c == '.' && i > 0);
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    // An empty name would otherwise give a bare ".journal". A lone "%" cannot arise from a
    // non-empty name, because an encoded byte always has two hex digits, so this result stays
    // distinct.
    if (out.empty()) out = "%";
    // Longer results keep their first 180 characters and gain "~" plus 16 hex digits, 197
    // characters in all. Two long names with the same prefix still differ by the hash of their
    // whole names.
    if (out.size() > kMaxSafeName) {
        std::uint64_t h = 1469598103934665603ULL;  // FNV-1a of the whole name
        for (unsigned char c : name) h = (h ^ c) * 1099511628211ULL;
        // Holds "~", 16 hex digits and the terminating NUL that snprintf writes.
        char tail[18];
        std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(h));
        out = out.substr(0, kMaxSafeName) + tail;
    }
    return out;
}

// The error for a malformed journal, carrying the 1-based line number and a reason.
JournalError Damaged(const std::string& file, std::size_t line, const std::string& what) {
    return JournalError(FormatText(strings::kJournalDamaged, {file, Num(static_cast<std::int64_t>(line)), what}));
}

void MakeFolder(const std::string& file) {
    const std::filesystem::path dir = std::filesystem::path(file).parent_path();
    std::error_code ec;
    // An existing folder keeps whatever mode it has. A bare file name has no parent folder and
    // needs nothing.
    if (dir.empty() || std::filesystem::is_directory(dir, ec)) return;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw JournalError(FormatText(strings::kJournalWriteFailed, {file, ec.message()}));
    ::chmod(dir.c_str(), 0700);
}

// True only when stat succeeds. Any stat failure, not only a missing file, reads as absent.
bool FileExists(const std::string& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0;
}

// The kind's numeric value as decimal text, the form ParseJournal reads back with stoi. It is also
// part of the database lock's file name.
std::string KindText(DbKind kind) { return Num(static_cast<std::int64_t>(kind)); }

}  // namespace

// Example: Server "db1" and Database "/data/a.fdb" give "db1:/data/a.fdb". Without Database it
// uses DataSource, else DSN, else the empty string. The text is compared verbatim, so two
// spellings of one database count as different targets.
std::string DatabaseText(const ParamText& params) {
    const std::string database = params.Value("Database");
    const std::string server = params.Value("Server");
    if (!database.empty()) return server.empty() ? database : server + ":" + database;
    const std::string source = params.Value("DataSource");
    return source.empty() ? params.Value("DSN") : source;
}

std::string JournalFolder() {
    // When the registry file name has no folder part, the journal folder is relative to the
    // working directory.
    std::filesystem::path dir = std::filesystem::path(RegistryFile(RegRoot::CurrentUser)).parent_path();
    if (dir.empty()) dir = ".";
    return (dir / "journal").string();
}

std::string JournalFile(const std::string& configName) {
    return JournalFolder() + "/" + SafeFileName(configName) + ".journal";
}

// Writes the header, config, database and kind, then one line per entry in list order, then "end".
// Every line ends in "\n", which ParseJournal requires.
std::string FormatJournal(const TJournalData& data) {
    std::string out = std::string(kHeader) + "\n";
    out += "config\t" + Escape(data.ConfigName) + "\n";
    out += "database\t" + Escape(data.Database) + "\n";
    out += "kind\t" + KindText(data.Kind) + "\n";
    // Every kind other than Trigger and ForcedWrites is written as a four-field index line, with
    // CreateSql possibly empty.
    for (const TJournalEntry& e : data.Entries) {
        if (e.Object == TJournalEntry::Kind::Trigger)
            out += "trigger\t" + Escape(e.Table) + "\t" + Escape(e.Name) + "\n";
        else if (e.Object == TJournalEntry::Kind::ForcedWrites)
            out += "forced_writes\n";
        else
            out += "index\t" + Escape(e.Table) + "\t" + Escape(e.Name) + "\t" + Escape(e.CreateSql) + "\n";
    }
    return out + kEnd + "\n";
}

// The config, database and kind records may come in any order, and a repeated one keeps its last
// value. Entries keep their file order and are not merged here.
TJournalData ParseJournal(const std::string& text, const std::string& file) {
    std::vector<std::string_view> lines;
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        // A text not ending in a newline was cut mid-line. The reported line is the one after
        // those already split.
        if (nl == std::string_view::npos) throw Damaged(file, lines.size() + 1, "строка не закончена");
        lines.push_back(rest.substr(0, nl));
        rest.remove_prefix(nl + 1);
    }
    if (lines.empty() || lines[0] != kHeader) throw Damaged(file, 1, "это не журнал переключений");
    if (lines.back() != kEnd) throw Damaged(file, lines.size(), "нет строки end: файл обрезан");

    TJournalData data;
    bool haveConfig = false, haveDatabase = false, haveKind = false;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::size_t no = i + 1;
        const std::vector<std::string_view> f = SplitTabs(lines[i]);
        // v[0] stays empty: the record name is matched raw in f[0], and only the values are
        // unescaped.
        std::vector<std::string> v(f.size());
        for (std::size_t k = 1; k < f.size(); ++k)
            if (!Unescape(f[k], v[k])) throw Damaged(file, no, "неверная escape-последовательность");
        // Field counts must match exactly, so one extra tab makes a record unknown rather than
        // ignored.
        if (f[0] == "config" && f.size() == 2) {
            data.ConfigName = v[1];
            haveConfig = true;
        } else if (f[0] == "database" && f.size() == 2) {
            data.Database = v[1];
            haveDatabase = true;
        } else if (f[0] == "kind" && f.size() == 2) {
            try {
                std::size_t used = 0;
                // stoi skips leading whitespace and takes a sign. Trailing text such as "2x"
                // leaves used at 1 and is refused, and an out-of-range value throws out_of_range,
                // which is caught below as well.
                data.Kind = static_cast<DbKind>(std::stoi(v[1], &used));
                if (used != v[1].size()) throw std::invalid_argument(v[1]);
            } catch (const std::exception&) {
                throw Damaged(file, no, "тип базы не число");
            }
            haveKind = true;
        } else if (f[0] == "trigger" && f.size() == 3 && !v[2].empty()) {
            data.Entries.push_back({TJournalEntry::Kind::Trigger, v[1], v[2], {}});
        } else if (f[0] == "forced_writes" && f.size() == 1) {
            data.Entries.push_back({TJournalEntry::Kind::ForcedWrites, {}, {}, {}});
        } else if (f[0] == "index" && f.size() == 4 && !v[2].empty()) {
            data.Entries.push_back({TJournalEntry::Kind::Index, v[1], v[2], v[3]});
        } else {
            throw Damaged(file, no, "неизвестная запись");
        }
    }
    // Reported on the end line, since the missing record has no line of its own.
    if (!haveConfig || !haveDatabase || !haveKind)
        throw Damaged(file, lines.size(), "нет имени конфигурации, базы или типа базы");
    return data;
}

// Binary mode keeps bytes as written, so a file with CR LF line ends fails the "end" check.
std::optional<TJournalData> ReadJournalFile(const std::string& file) {
    // Existence and opening are separate steps, so a file removed between them is reported as
    // unreadable rather than as absent.
    if (!FileExists(file)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) throw JournalError(FormatText(strings::kJournalReadFailed, {file, std::strerror(errno)}));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw JournalError(FormatText(strings::kJournalReadFailed, {file, std::strerror(errno)}));
    return ParseJournal(text.str(), file);
}

void WriteJournalFile(const std::string& file, const TJournalData& data) {
    try {
        // No entries means no file: this is how a clean finish leaves nothing behind. The folder
        // is made only when there is something to write.
        if (data.Entries.empty()) {
            RemoveFileDurably(file);
            return;
        }
        MakeFolder(file);
        WriteFileAtomically(file, FormatJournal(data), kFileMode);
    } catch (const JournalError&) {
        throw;
    } catch (const std::exception& e) {
        throw JournalError(FormatText(strings::kJournalWriteFailed, {file, e.what()}));
    }
}

// The lock file is opened with O_CREAT, so it exists whether or not the journal does.
std::unique_ptr<TJournalLock> TJournalLock::TryAcquire(const std::string& journalFile) {
    MakeFolder(journalFile);
    const std::string lockFile = journalFile + ".lock";
    // The last holder removes the lock file while it holds the lock; a lock
    // taken on such a removed file is worth nothing, so it is taken again on
    // the file that now has the name.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kFileMode);
        if (fd < 0) throw JournalError(FormatText(strings::kJournalWriteFailed, {lockFile, std::strerror(errno)}));
        int rc = 0;
        // With LOCK_NB a held lock fails at once with EWOULDBLOCK instead of waiting. An
        // interrupted call is retried.
        while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (rc != 0) {
            const int err = errno;
            ::close(fd);
            if (err == EWOULDBLOCK) return nullptr;
            throw JournalError(FormatText(strings::kJournalWriteFailed, {lockFile, std::strerror(err)}));
        }
        // Compares the device and inode of the locked descriptor with whatever file now has the
        // name. Equal values mean the lock is on the live file.
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::stat(lockFile.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev) {
            // Who holds it, for a refused second run to say; the lock is
            // the flock, the text only names its holder.
            const std::string pid = std::to_string(static_cast<long>(::getpid())) + "\n";
            // Truncating first keeps digits of an earlier, longer process id from trailing the new
            // one.
            if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
                // A lock without its holder's name still locks.
            }
            return std::unique_ptr<TJournalLock>(new TJournalLock(journalFile, lockFile, fd));
        }
        ::close(fd);
    }
    // After 20 attempts in which the file kept changing under it, the lock is treated as busy.
    return nullptr;
}

// Reads the first integer in the lock file. A missing file, non-numeric text or a non-positive
// value give 0, and the id may belong to a holder that has already ended.
long TJournalLock::HolderOf(const std::string& journalFile) {
    std::ifstream in(journalFile + ".lock");
    long pid = 0;
    return in >> pid && pid > 0 ? pid : 0;
}

TJournalLock::~TJournalLock() {
    // The lock file is unlinked only once the journal is gone, and before close, while the flock
    // is still held. This is the removal that TryAcquire's inode check allows for.
    if (!FileExists(journalFile_)) ::unlink(lockFile_.c_str());
    ::close(fd_);
}

namespace {

// Takes the locks of a run on the target: its journal's and its database's.
// TargetBusyError when another run holds one of them.
void LockTarget(const std::string& configName, const std::string& database, DbKind kind,
                std::unique_ptr<TJournalLock>& journalLock, std::unique_ptr<TJournalLock>& databaseLock) {
    // If the database lock is busy, the function throws while journalLock is already set, and the
    // caller's unique_ptr releases it.
    const std::string file = JournalFile(configName);
    // The database's lock is a file that never holds a journal, so its lock
    // file goes with its holder.
    const std::string databaseFile = JournalFolder() + "/" + SafeFileName(KindText(kind) + ":" + database) + ".target";
    // Names the holder read from the lock file, or "?" when none is recorded.
    const auto busy = [&](const std::string& held) {
        const long holder = TJournalLock::HolderOf(held);
        return TargetBusyError(FormatText(strings::kJournalInUse, {configName, database,
                                                                    holder ? Num(holder) : std::string("?"),
                                                                    held + ".lock"}));
    };
    journalLock = TJournalLock::TryAcquire(file);
    if (!journalLock) throw busy(file);
    databaseLock = TJournalLock::TryAcquire(databaseFile);
    if (!databaseLock) throw busy(databaseFile);
}

}  // namespace

// Takes both locks and drops them on return, only to learn whether they are free now.
void CheckTargetFree(const std::string& configName, const std::string& database, DbKind kind) {
    if (configName.empty()) return;
    std::unique_ptr<TJournalLock> journalLock, databaseLock;
    LockTarget(configName, database, kind, journalLock, databaseLock);
}

// Locks are taken before the read, so no other run changes the file between this read and this
// journal's first write.
TSwitchJournal::TSwitchJournal(const std::string& configName, const std::string& database, DbKind kind) {
    if (configName.empty()) throw JournalError(strings::kJournalNoConfigName);
    file_ = JournalFile(configName);
    LockTarget(configName, database, kind, lock_, databaseLock_);
    if (std::optional<TJournalData> left = ReadJournalFile(file_)) {
        // A leftover journal of another database or kind is refused rather than merged into this
        // target's list.
        if (left->ConfigName != configName || left->Database != database || left->Kind != kind)
            throw JournalError(FormatText(strings::kJournalOtherTarget,
                                          {file_, left->Database, KindText(left->Kind), database, KindText(kind)}));
        data_ = std::move(*left);
    }
    // Sets the target when no file was left. For a matching file these are the values it already
    // holds.
    data_.ConfigName = configName;
    data_.Database = database;
    data_.Kind = kind;
}

std::vector<TJournalEntry> TSwitchJournal::Entries() const {
    std::lock_guard lock(mutex_);
    return data_.Entries;
}

// An exact duplicate returns without a write. An entry for the same object with a different
// CreateSql replaces the old one and moves to the end of the list.
void TSwitchJournal::Add(const TJournalEntry& entry) {
    std::lock_guard lock(mutex_);
    for (const TJournalEntry& e : data_.Entries)
        if (e == entry) return;
    const TJournalData before = data_;
    std::erase_if(data_.Entries, [&](const TJournalEntry& e) { return e.SameObject(entry); });
    data_.Entries.push_back(entry);
    try {
        WriteJournalFile(file_, data_);
    } catch (...) {
        data_ = before;  // what is in memory is what is on disk
        throw;
    }
}

void TSwitchJournal::Remove(const TJournalEntry& entry) {
    std::lock_guard lock(mutex_);
    const TJournalData before = data_;
    // Only a removal that changed the list rewrites the file. Removing the last entry makes
    // WriteJournalFile delete it.
    if (std::erase_if(data_.Entries, [&](const TJournalEntry& e) { return e.SameObject(entry); }) == 0) return;
    try {
        WriteJournalFile(file_, data_);
    } catch (...) {
        data_ = before;
        throw;
    }
}

TJournalReport JournalReportTo(ITransferHost& host) {
    // The lambdas keep a reference to host, so the report must not outlive it.
    return {[&host](const std::string& text) { host.AddInfoLine(text); },
            [&host](const std::string& label, const std::exception* error) { host.HandleException(label, error); }};
}

TRestoreResult RestoreSwitchJournal(db::Connection& target, DbKind kind, const std::string& configName,
                                    const TJournalReport& report) {
    auto line = [&](const std::string& text) {
        if (report.AddInfoLine) report.AddInfoLine(text);
    };
    auto error = [&](const std::string& label, const std::exception* e) {
        if (report.HandleException) report.HandleException(label, e);
    };
    try {
        const std::string file = JournalFile(configName);
        // A cheap check that avoids making the folder and lock file for a target that never had a
        // journal.
        if (!FileExists(file)) return TRestoreResult::NoJournal;
        // Takes only the journal lock, not the database lock. The work is done on a copy read from
        // disk while that lock is held.
        const std::unique_ptr<TJournalLock> lock = TJournalLock::TryAcquire(file);
        if (!lock) {
            line(FormatText(strings::kJournalBusy, {configName, file}));
            return TRestoreResult::Left;
        }
        std::optional<TJournalData> data = ReadJournalFile(file);
        // The file existed a moment ago; another process that held the lock may have finished and
        // removed it.
        if (!data) return TRestoreResult::NoJournal;  // restored meanwhile by another process
        // Built the same way as the text TSwitchJournal stored, from the open connection's
        // parameters.
        const std::string database = DatabaseText(target.Params());
        if (data->ConfigName != configName || data->Database != database || data->Kind != kind) {
            line(FormatText(strings::kJournalOtherDatabase, {file, data->Database, KindText(data->Kind), configName,
                                                              database, KindText(kind)}));
            return TRestoreResult::Left;
        }
        line(FormatText(strings::kJournalFound, {configName, database}));
        const std::unique_ptr<TSqlDialect> sql = MakeDialect(kind, target.SqlDialect());
        auto query = std::make_unique<TUniversalQuery>();
        query->BindConnection(target.Name());
        // Success erases the entry at `at`, so `at` stays; failure skips it. Each entry gets one
        // try. Example: with A, B and C where B fails, A is erased, B stays at index 0 with at =
        // 1, C is erased, and [B] is left.
        std::size_t at = 0;
        while (at < data->Entries.size()) {
            const TJournalEntry e = data->Entries[at];
            const bool trigger = e.Object == TJournalEntry::Kind::Trigger;
            const bool forcedWrites = e.Object == TJournalEntry::Kind::ForcedWrites;
            try {
                if (forcedWrites) {
                    line(strings::kForcedWritesOn);
                    target.SetForcedWrites(true);
                } else {
                    line((trigger ? strings::kTriggerOn : strings::kIndexOn) + e.Name);
                    TQueryThread::ExecSql(*query, trigger ? sql->TriggerSwitchSql(e.Name, e.Table, true)
                                                          : sql->IndexSwitchSql(e.Name, e.Table, e.CreateSql, true));
                }
            } catch (const std::exception& x) {
                error(forcedWrites ? std::string(strings::kLabelForcedWrites)
                                   : (trigger ? strings::kLabelTrigger : strings::kLabelIndex) + e.Name +
                                         strings::kLabelObjectEnd,
                      &x);
                ++at;
                continue;
            }
            // Written after every object: a restore that is itself killed
            // does not switch the same object on twice (an Oracle index
            // cannot be created twice).
            data->Entries.erase(data->Entries.begin() + static_cast<std::ptrdiff_t>(at));
            WriteJournalFile(file, *data);
        }
        // An empty list also means the last WriteJournalFile removed the file.
        if (data->Entries.empty()) {
            line(strings::kJournalRestored);
            return TRestoreResult::Restored;
        }
        line(FormatText(strings::kJournalLeft,
                        {Num(static_cast<std::int64_t>(data->Entries.size())), file, configName}));
        return TRestoreResult::Left;
    } catch (const std::exception& e) {
        error(strings::kLabelJournal, &e);
        return TRestoreResult::Left;
    }
}

}  // namespace trovix

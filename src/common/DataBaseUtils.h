#pragma once
// The connection layer: sets the database drivers up once per process, keeps
// the entry table through which the program reaches the configuration store,
// opens a connection by configuration name, and checks whether a
// configuration reaches its database.
//
// The configuration store itself lives above this layer (src/dbmanager), so
// this layer never calls it directly. Whoever starts the program supplies the
// store's operations as an AliasEntryTable with SetAliasStore() (the store's
// RegisterConfigStore() does exactly that) before or after InitDBUtils();
// InitDBUtils() copies the supplied operations into the process's entry
// table. Another program of the family could supply the same table from a
// separately loaded library.
//
// Thread rules: InitDBUtils, DoneDBUtils, SetAliasStore and the wrappers may
// be called from any thread (the start count and the table are guarded). A
// connection check runs its attempt on a thread of its own; at most one
// check runs in the process at a time.

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "common/DbKind.h"
#include "platform/Sync.h"

namespace trovix {

namespace db {
class Connection;
}

// The store's operations, with wide (UTF-16) texts. Every entry returns 0 on
// success (DeleteAlias: 0 when removed, -1 when nothing was found). An entry
// may throw; the error reaches the caller of the wrapper unchanged (a damaged
// stored configuration is reported, not turned into an empty one).
struct AliasEntryTable {
    int (*ShowDBManager)() = nullptr;
    int (*GetCurrentAliasParams)(std::u16string& params) = nullptr;
    int (*GetCurrentAlias)(std::u16string& name) = nullptr;
    int (*GetAliasList)(std::u16string& names) = nullptr;
    int (*GetAliasParams)(const std::u16string& name, std::u16string& params) = nullptr;
    int (*SetAliasParams)(const std::u16string& name, const std::u16string& params) = nullptr;
    int (*SetCurrentAlias)(const std::u16string& name) = nullptr;
    int (*DeleteAlias)(const std::u16string& name) = nullptr;
};

// Supplies the store whose operations InitDBUtils puts into the entry table.
// When the layer is already started, the entry table is refilled at once.
void SetAliasStore(const AliasEntryTable& store);

// First call: registers the built-in drivers and fills the entry table with
// the supplied store. Every call counts up.
void InitDBUtils();
// Counts down; the call that brings the count to 0 unregisters the built-in
// drivers. Without a matching InitDBUtils it does nothing.
void DoneDBUtils();
int DBUtilsStartCount();

// A copy of the process's entry table (entries are null until filled).
AliasEntryTable EntryTable();

// Wrappers that call through the entry table and convert to UTF-8. The text
// wrappers give empty text when the entry is not filled or returns a non-zero
// status; ShowDBManager gives the entry's result, or -1 when not filled.
std::string GetAliasList();
std::string GetAliasParams(std::string_view name);
int ShowDBManager();
// The DB kind of a configuration: 0 when it does not exist or its "DB_TYPE"
// is not a decimal integer.
DbKind GetAliasDbKind(std::string_view name);

// Prepares a connection for opening by configuration name: login prompt as
// asked, the configuration's parameter text as the whole parameter list, and
// "CharacterSet" forced to CL8MSWIN1251 when "DB_TYPE" is "3" (Oracle).
// Returns the configuration's DB kind. Does not open.
DbKind PrepareConnectionByAlias(db::Connection& connection, std::string_view aliasName,
                                bool loginPrompt);
// Prepares, stores the DB kind in `kind` and opens. The kind is stored before
// the connection opens, so it holds the configuration's kind also when
// opening fails. Opening errors propagate; a configuration that does not
// exist fails with an error naming it.
void OpenConnectionByAlias(db::Connection& connection, std::string_view aliasName,
                           bool loginPrompt, DbKind& kind);

// The attempt of a connection check, without the check's swallowing of
// errors: login prompt off, the parameter text taken from the subject (the
// subject itself when subjectIsText, else the configuration of that name,
// used as stored), then open. Throws what opening throws; a configuration
// that does not exist fails with an error naming it.
void OpenForCheck(db::Connection& connection, const std::string& subject, bool subjectIsText);

// One connection check: tries to open a connection named "check_db_state" on
// a thread of its own and tells whether it opened. Every error of the attempt
// is swallowed: the outcome is only "opened" or "not". The wait window starts
// a check, waits for it while letting the UI process events, then reads the
// outcome.
//
// The outcome travels in a manual-reset signal ("Connection_Flag"): raised
// before the attempt, lowered when the connection has opened.
//
// Thread rules: the object is used by the thread that started it; the
// destructor waits for the attempt to end.
class ConnectionCheck {
public:
    // Starts the attempt. Throws std::logic_error when another check of the
    // process is still running.
    static std::unique_ptr<ConnectionCheck> Start(std::string subject, bool subjectIsText);
    ~ConnectionCheck();
    ConnectionCheck(const ConnectionCheck&) = delete;
    ConnectionCheck& operator=(const ConnectionCheck&) = delete;

    // Waits at most timeoutMs (negative: until the end) for the attempt to
    // end, calling pumpEvents (when given) about every 50 ms meanwhile.
    // True when the attempt has ended.
    bool Wait(int timeoutMs, const std::function<void()>& pumpEvents = {});
    bool Finished() const;
    // True exactly when the attempt has ended and the connection opened.
    bool Succeeded() const;

    const std::string& Subject() const noexcept { return subject_; }
    bool SubjectIsText() const noexcept { return subjectIsText_; }

private:
    ConnectionCheck(std::string subject, bool subjectIsText);
    void Run();

    std::string subject_;
    bool subjectIsText_;
    Signal outcomeFlag_{true, true};  // "Connection_Flag"
    Signal done_{true, false};
    std::thread thread_;
};

// Runs a connection check and waits for its end: true exactly when a
// connection could be opened. For callers without a window to keep alive.
bool CheckConnection(const std::string& subject, bool subjectIsText);

}  // namespace trovix

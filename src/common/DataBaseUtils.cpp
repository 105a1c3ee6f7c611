/*
 * Keeps one process-wide, mutex-guarded state: the start count, the store last supplied and the
 * entry table in force. The wrappers copy the table under the lock and call its entries outside
 * it, converting between UTF-8 and UTF-16. Opening by configuration name reads the parameter text
 * through GetAliasParams, then hands it to the connection. A connection check runs OpenForCheck on
 * its own thread; a process-wide flag allows one check at a time, and two signals carry the end
 * and the outcome back to the starting thread.
 */
#include "common/DataBaseUtils.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "common/Strings.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "db/drivers/BuiltinDrivers.h"
#include "platform/CodePage.h"
#include "platform/ParamText.h"
#include "platform/Text.h"

namespace trovix {

namespace {

// Table keeps all entries null until the first InitDBUtils, and DoneDBUtils never clears it, so
// the table outlives the last stop.
struct LayerState {
    std::mutex Mutex;
    int StartCount = 0;
    AliasEntryTable Supplied;  // the store given by SetAliasStore
    AliasEntryTable Table;     // the entry table in force
};

// A function-local static, built on first use by whichever of these functions runs first.
LayerState& State() {
    static LayerState s;
    return s;
}

// Set by Start and cleared by Run; it is cleared before done_ is raised, so a caller that sees the
// end can start the next check at once.
std::atomic<bool> checkRunning{false};

std::string MissingConfigurationText(std::string_view name) {
    return "The connection configuration \"" + std::string(name) +
           "\" does not exist or is empty; choose another configuration or create it in the "
           "configuration manager";
}

}  // namespace

void SetAliasStore(const AliasEntryTable& store) {
    LayerState& s = State();
    std::lock_guard lock(s.Mutex);
    s.Supplied = store;
    if (s.StartCount > 0) s.Table = store;
}

void InitDBUtils() {
    LayerState& s = State();
    std::lock_guard lock(s.Mutex);
    if (s.StartCount == 0) {
        db::RegisterBuiltinDrivers();
        s.Table = s.Supplied;
    }
    ++s.StartCount;
}

void DoneDBUtils() {
    LayerState& s = State();
    std::lock_guard lock(s.Mutex);
    // An unmatched call leaves the count at 0 rather than going negative.
    if (s.StartCount == 0) return;
    if (--s.StartCount == 0) db::UnregisterBuiltinDrivers();
}

int DBUtilsStartCount() {
    LayerState& s = State();
    std::lock_guard lock(s.Mutex);
    return s.StartCount;
}

// The caller gets a copy, so entries run outside the non-recursive mutex and may call back into
// this layer without deadlock.
AliasEntryTable EntryTable() {
    LayerState& s = State();
    std::lock_guard lock(s.Mutex);
    return s.Table;
}

std::string GetAliasList() {
    const AliasEntryTable t = EntryTable();
    std::u16string names;
    // A missing entry, a non-zero status and a truly empty list all give the same empty text.
    if (!t.GetAliasList || t.GetAliasList(names) != 0) return {};
    return FromUtf16(names);
}

std::string GetAliasParams(std::string_view name) {
    const AliasEntryTable t = EntryTable();
    std::u16string params;
    if (!t.GetAliasParams || t.GetAliasParams(ToUtf16(name), params) != 0) return {};
    return FromUtf16(params);
}

int ShowDBManager() {
    const AliasEntryTable t = EntryTable();
    return t.ShowDBManager ? t.ShowDBManager() : -1;
}

DbKind GetAliasDbKind(std::string_view name) {
    const std::string text = GetAliasParams(name);
    return text.empty() ? kDbKindUnknown : DbKindOf(ParamText(text));
}

DbKind PrepareConnectionByAlias(db::Connection& connection, std::string_view aliasName,
                                bool loginPrompt) {
    connection.SetLoginPrompt(loginPrompt);
    const ParamText params(GetAliasParams(aliasName));
    connection.SetParams(params);
    // An exact text comparison, unlike the integer reading that DbKindOf uses.
    if (connection.Params().Value("DB_TYPE") == "3")
        connection.Params().Set("CharacterSet", strings::kOracleCharacterSet);
    // The kind comes from the configuration's own text, read before CharacterSet was changed.
    return params.Empty() ? kDbKindUnknown : DbKindOf(params);
}

void OpenConnectionByAlias(db::Connection& connection, std::string_view aliasName,
                           bool loginPrompt, DbKind& kind) {
    kind = PrepareConnectionByAlias(connection, aliasName, loginPrompt);
    // kind is already assigned here, so for a missing configuration it holds kDbKindUnknown when
    // this throws.
    if (connection.Params().Empty()) throw db::DbError(MissingConfigurationText(aliasName));
    connection.Open();
}

void OpenForCheck(db::Connection& connection, const std::string& subject, bool subjectIsText) {
    connection.SetLoginPrompt(false);
    connection.SetParams(ParamText(subjectIsText ? subject : GetAliasParams(subject)));
    if (connection.Params().Empty())
        throw db::DbError(subjectIsText ? std::string("The connection parameters are empty")
                                        : MissingConfigurationText(subject));
    connection.Open();
}

std::unique_ptr<ConnectionCheck> ConnectionCheck::Start(std::string subject, bool subjectIsText) {
    bool expected = false;
    // Of two concurrent starts, only one turns false into true; the other throws.
    if (!checkRunning.compare_exchange_strong(expected, true))
        throw std::logic_error("A connection check is already running; wait for it to end");
    std::unique_ptr<ConnectionCheck> check;
    try {
        check.reset(new ConnectionCheck(std::move(subject), subjectIsText));
        // The thread holds a raw pointer; the destructor joins it, so the object outlives Run.
        check->thread_ = std::thread([c = check.get()] { c->Run(); });
    } catch (...) {
        // No Run will clear the flag after a failed allocation or thread start, so it is released
        // here.
        checkRunning = false;
        throw;
    }
    return check;
}

ConnectionCheck::ConnectionCheck(std::string subject, bool subjectIsText)
    : subject_(std::move(subject)), subjectIsText_(subjectIsText) {}

ConnectionCheck::~ConnectionCheck() {
    if (thread_.joinable()) thread_.join();
}

void ConnectionCheck::Run() {
    // Only a successful Open lowers it, so every failure below, even one thrown by the Connection
    // constructor, leaves Succeeded false.
    outcomeFlag_.Set();
    try {
        db::Connection connection(strings::kCheckConnectionName);
        try {
            OpenForCheck(connection, subject_, subjectIsText_);
            outcomeFlag_.Reset();
        } catch (...) {
            // The check tells only whether the database is reachable; the
            // reason is not shown.
        }
        try {
            // Closed whether or not Open succeeded; a close error leaves the recorded outcome as
            // it is.
            connection.Close();
        } catch (...) {
        }
    } catch (...) {
        // Nothing of the attempt may escape the thread.
    }
    checkRunning = false;
    done_.Set();
}

bool ConnectionCheck::Wait(int timeoutMs, const std::function<void()>& pumpEvents) {
    // Example: with timeoutMs 120, the slices are 50, 50, then 20 ms, and the pump runs after each
    // slice that ends unfinished. A negative timeout skips the clock.
    constexpr int kSliceMs = 50;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        int slice = kSliceMs;
        if (timeoutMs >= 0) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count();
            // Past the deadline there is no further wait; the result only tells whether the
            // attempt has ended.
            if (elapsed >= timeoutMs) return done_.IsSet();
            slice = static_cast<int>(std::min<long long>(slice, timeoutMs - elapsed));
        }
        if (done_.Wait(slice)) return true;
        if (pumpEvents) pumpEvents();
    }
}

bool ConnectionCheck::Finished() const { return done_.IsSet(); }

// done_ is tested first, so a check that is still closing never reads as success, even after the
// flag has been lowered.
bool ConnectionCheck::Succeeded() const { return done_.IsSet() && !outcomeFlag_.IsSet(); }

bool CheckConnection(const std::string& subject, bool subjectIsText) {
    auto check = ConnectionCheck::Start(subject, subjectIsText);
    // Waits without pumping events; like Start, it throws std::logic_error while another check is
    // running.
    check->Wait(-1);
    return check->Succeeded();
}

}  // namespace trovix

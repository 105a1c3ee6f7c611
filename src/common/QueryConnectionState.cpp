// The lost-connection rule of the query wrapper: once an error shows that
// a database connection is gone, no statement is sent again for the rest of
// the process. The error's category decides; the message text is the
// fallback for errors that carry none.

#include <chrono>
#include <mutex>

#include "common/QueryDetail.h"
#include "common/UniversalQuery.h"
#include "db/DbError.h"
#include "platform/Sync.h"
#include "platform/TimedLock.h"
#include "platform/Text.h"

namespace trovix {

namespace {

using namespace query_detail;

// The lost-connection flag is read under an auto-reset signal and written
// under a mutex; both waits are bounded to 100 ms so that no thread ever
// hangs on it (a reader that cannot get the signal in time reports "not
// lost").
struct LostState {
    Signal Guard{false, true};
    std::timed_mutex Mutex;
    std::atomic<bool> Flag{false};
};

LostState& Lost() {
    static LostState s;
    return s;
}

constexpr auto kLostWait = std::chrono::milliseconds(100);
constexpr int kLostWaitMs = 100;

}  // namespace

bool IsLostConnectionMessage(std::string_view message) {
    for (std::string_view marker : {"unable to complete network request", "ORA-03114", "ORA-03113"})
        if (IFind(message, marker) != std::string_view::npos) return true;
    return false;
}

bool IsLostConnection(const std::exception& error) {
    if (const auto* e = dynamic_cast<const db::DbError*>(&error); e && e->ConnectionLost()) return true;
    return IsLostConnectionMessage(error.what());
}

void TUniversalQuery::TestLostConnection(const std::exception& error) {
    if (!IsLostConnection(error)) return;
    Trace(3, [&] { return Head("!DROP CONNECT"); });
    SetQueryLostConnection(true);
}

bool TUniversalQuery::GetQueryLostConnection() {
    LostState& s = Lost();
    bool lost = false;
    if (s.Guard.Wait(kLostWaitMs)) lost = s.Flag.load();
    if (TryLockFor(s.Mutex, kLostWait)) {
        s.Guard.Set();
        s.Mutex.unlock();
    }
    return lost;
}

void TUniversalQuery::SetQueryLostConnection(bool lost) {
    LostState& s = Lost();
    TraceText(10, "SetQueryLostConnection start");
    try {
        std::unique_lock lock(s.Mutex, std::defer_lock);
        if (TryLockFor(s.Mutex, kLostWait)) lock = std::unique_lock(s.Mutex, std::adopt_lock);
        if (lock.owns_lock()) {
            s.Guard.Reset();
            s.Flag = lost;
            try {
                TraceText(3, lost ? "!LOSTCONNECTION TRUE" : "!LOSTCONNECTION FALSE");
            } catch (...) {
            }
            s.Guard.Set();
        }
    } catch (const std::exception& e) {
        try {
            Trace(2, [&] { return std::string("SetQueryLostConnection: ") + e.what(); });
        } catch (...) {
        }
    }
    TraceText(10, "SetQueryLostConnection end");
}

}  // namespace trovix

#pragma once
// The program's three loggers, alive from start-up to shut-down:
//   "trovix.log"                 the main log (template failures, log-outs)
//   <program name>"_sql.log"     the SQL trace of the query wrapper
//   <program name>"_inst.log"    the instance log of the tracker
// main() (or a test) calls Loggers::Start() first thing and Loggers::Stop()
// last; LoggersScope does both. Stop writes the query and instance totals
// and the stop banners.
//
// Thread rules: Start and Stop run while no other thread logs (at start-up
// and shut-down). Between them the accessors and WriteLog may be used from
// any thread. Before Start and after Stop the accessors give nullptr and
// WriteLog does nothing.

#include <concepts>
#include <string>
#include <string_view>
#include <utility>

#include "common/Logger.h"

namespace trovix {

class Loggers {
public:
    static constexpr std::string_view kMainLogName = "trovix.log";

    // Creates the instance log, then the SQL trace log, then the main log
    // (each reading its settings from the registry). A second call does nothing.
    static void Start();
    // Writes the totals and releases the loggers (see UniversalQuery.h for
    // the order). A call without Start does nothing.
    static void Stop();

    static TLogger* Main() noexcept;
    static TLogger* Sql() noexcept;
    static TLogger* Instances() noexcept;
};

class LoggersScope {
public:
    LoggersScope() { Loggers::Start(); }
    ~LoggersScope() { Loggers::Stop(); }
    LoggersScope(const LoggersScope&) = delete;
    LoggersScope& operator=(const LoggersScope&) = delete;
};

// Writes one record when the logger exists and the level is due; the text
// is composed only then. Every error is swallowed: logging never stops the
// program.
template <typename Compose>
    requires std::invocable<Compose>
void WriteLog(TLogger* log, int level, Compose&& compose) noexcept {
    if (!log || !log->IsDue(level)) return;
    try {
        log->WriteRecord(level, std::forward<Compose>(compose)());
    } catch (...) {
    }
}

inline void WriteLog(TLogger* log, int level, std::string_view text) noexcept {
    if (!log || !log->IsDue(level)) return;
    log->WriteRecord(level, text);
}

}  // namespace trovix

/*
 * Keeps the three process-wide loggers in atomic slots. Start fills them only when all three are
 * empty, the accessors read them, and Stop writes the query totals into the SQL log and the
 * tracker totals into the instance log before emptying each slot and deleting its logger.
 */
#include "common/Loggers.h"

#include <atomic>
#include <cstdio>
#include <memory>

#include "common/MemObj.h"
#include "common/UniversalQuery.h"
#include "platform/Folders.h"

namespace trovix {

namespace {
std::atomic<TLogger*> mainLog{nullptr};
std::atomic<TLogger*> sqlLog{nullptr};
std::atomic<TLogger*> instLog{nullptr};

// Exchanging for nullptr first means a later accessor call already sees no logger; the unique_ptr
// then deletes the old one, and an empty slot deletes nothing.
void Release(std::atomic<TLogger*>& slot) { std::unique_ptr<TLogger> gone(slot.exchange(nullptr)); }
}  // namespace

void Loggers::Start() {
    if (instLog.load() || sqlLog.load() || mainLog.load()) return;
    const std::string base = ProgramName();
    instLog = new TLogger(base + "_inst.log");
    sqlLog = new TLogger(base + "_sql.log");
    mainLog = new TLogger(kMainLogName);
}

void Loggers::Stop() {
    if (TLogger* sql = sqlLog.load()) {
        const QueryTotals t = TUniversalQuery::Totals();
        char line[128];
        std::snprintf(line, sizeof line, "total : exec %5u open %5u close %5u", t.Execs, t.Opens,
                      t.Closes);
        WriteLog(sql, 1, line);
        std::snprintf(line, sizeof line, "total : ctor %5u dtor %5u error %5u", t.Created,
                      t.Destroyed, t.Errors);
        WriteLog(sql, 1, line);
    }
    Release(sqlLog);
    if (TLogger* inst = instLog.load()) {
        // The lambda runs only when level 1 is due, so the counters are read only for a record
        // that is written.
        WriteLog(inst, 1, [] {
            return "total ctor=" + std::to_string(TInnerObjectBase::InstancesCreated()) +
                   " dtor=" + std::to_string(TInnerObjectBase::InstancesDestroyed());
        });
    }
    Release(instLog);
    Release(mainLog);
}

TLogger* Loggers::Main() noexcept { return mainLog.load(); }
TLogger* Loggers::Sql() noexcept { return sqlLog.load(); }
TLogger* Loggers::Instances() noexcept { return instLog.load(); }

}  // namespace trovix

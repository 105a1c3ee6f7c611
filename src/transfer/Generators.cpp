// Generators (Firebird/InterBase), sequences (Oracle) and the counter rows
// of GENIDTAB (MS SQL Server): after rows with their key values have been
// copied, the target's number sources must continue after them. The value
// of every generator a trigger of the target table uses is read from the
// source's generator of the same name and set on the target. Values are
// 64-bit throughout: a Firebird generator is a 64-bit counter.

#include <stdexcept>

#include "db/Connection.h"
#include "transfer/Report.h"
#include "transfer/Strings.h"
#include "transfer/TransferRun.h"

namespace trovix {

bool TQueryThread::CheckGenIdTab() {
    const std::string existsSql = targetSql_->CounterTableExistsSql();
    if (existsSql.empty()) return true;
    std::unique_ptr<TUniversalQuery> q = NewQuery(Target());
    bool exists = false;
    try {
        OpenSql(*q, existsSql);
        exists = !q->QueryEof();
        q->CloseQuery();
    } catch (const std::exception& e) {
        ReportError(strings::kLabelCheckGenIdTab, &e);
    }
    if (exists) return true;
    try {
        q->SetSQL(targetSql_->CounterTableCreateSql());
        AddInfoLine(strings::kCreatingGenIdTab);
        RequireConnection();
        q->ExecQuery();
        AddInfoLine(strings::kGenIdTabCreated);
        return true;
    } catch (const std::exception& e) {
        ReportError(strings::kLabelCreateGenIdTab, &e);
        return false;
    }
}

std::vector<TGenerator*> GeneratorsCarried(const TTriggerList& triggers) {
    std::vector<TGenerator*> out;
    for (const TTrigger& trigger : triggers)
        if (trigger.Generator) out.push_back(trigger.Generator.get());
    return out;
}

std::int64_t ReadGeneratorValue(TUniversalQuery& query, const TSqlDialect& sql, const std::string& name,
                                 bool mayAdvance) {
    try {
        TQueryThread::OpenSql(query, sql.GeneratorReadSql(name));
    } catch (const std::exception&) {
        const std::string fallback = mayAdvance ? sql.GeneratorReadFallbackSql(name) : std::string();
        if (fallback.empty()) throw;
        TQueryThread::OpenSql(query, fallback);
    }
    // No row (an MS SQL source without the counter's row) or a null is no
    // value: setting the target to 0 would let its next insert take a key
    // the copied rows already hold.
    const char* missing = query.QueryEof() || query.FieldCount() == 0 ? strings::kNoRowReturned
                          : query.Fields(0).IsNull()                  ? strings::kNullReturned
                                                                      : nullptr;
    const std::int64_t value = missing ? 0 : query.Fields(0).AsLargeInt();
    query.CloseQuery();
    if (missing) throw std::runtime_error(sql.GeneratorNotRead(name, missing));
    return value;
}

void TQueryThread::RefreshIncrem(const TTriggerList& triggers, bool write) {
    if (triggers.Count() == 0) return;
    // Tables copied side by side may share a generator (its Value and
    // ValueRead): one table's read and write at a time.
    std::unique_lock<std::mutex> shared;
    if (parent_) shared = std::unique_lock(parent_->generatorLock_);
    const std::string label = strings::kLabelGenerator;

    // Read: the source's current values.
    {
        std::unique_ptr<TUniversalQuery> q = NewQuery(Source());
        for (TGenerator* generator : GeneratorsCarried(triggers)) {
            TGenerator& g = *generator;
            g.ValueRead = false;
            try {
                g.Value = ReadGeneratorValue(*q, *sourceSql_, g.Name, true);
                g.ValueRead = true;
            } catch (const std::exception& e) {
                tableHadErrors_ = true;
                ReportError(label + " " + g.Name + " ", &e);
            }
        }
    }
    if (!write) return;

    // Write: the target continues after the source's value. A generator the
    // read above did not get (already reported) is left as it is.
    std::unique_ptr<TUniversalQuery> q = NewQuery(Target());
    for (const TGenerator* generator : GeneratorsCarried(triggers)) {
        if (!generator->ValueRead) continue;
        const TGenerator& g = *generator;
        for (const TGeneratorStep& step : targetSql_->GeneratorWrite(g.Name, g.Value)) {
            try {
                // The line tells what was done: it follows the statement,
                // so a failure (a lost server) is never preceded by it.
                ExecSql(*q, step.Sql());
                if (!step.InfoLine.empty()) AddInfoLine(step.InfoLine);
                if (step.Probe && q->RowsAffected() != 0) break;
            } catch (const std::exception& e) {
                if (step.Probe || step.Quiet) continue;
                tableHadErrors_ = true;
                ReportError(step.ErrorLabel, &e);
                if (step.EndsOnFailure) break;
            }
        }
    }
}

}  // namespace trovix

// Generators (Firebird/InterBase), sequences (Oracle) and the counter rows
// of GENIDTAB (MS SQL Server): after rows with their key values have been
// copied, the target's number sources must continue after them. The value
// of every generator a trigger of the target table uses is read from the
// source's generator of the same name and set on the target. Values are
// 64-bit throughout: a Firebird generator is a 64-bit counter.

#include <stdexcept>

#include "db/Connection.h"
#include "schema/CatalogueSql.h"
#include "transfer/Report.h"
#include "transfer/Strings.h"
#include "transfer/TransferRun.h"

namespace trovix {

namespace {

// A name inside an SQL string literal: quotes doubled, so that the literal
// always ends where it is meant to.
std::string Literal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

}  // namespace

bool TQueryThread::CheckGenIdTab() {
    if (ctx_.TargetDbKind != kDbKindMsSql) return true;
    std::unique_ptr<TUniversalQuery> q = NewQuery(Target());
    bool exists = false;
    try {
        OpenSql(*q, catalogue::mssql::kCounterTableExists);
        exists = !q->QueryEof();
        q->CloseQuery();
    } catch (const std::exception& e) {
        ReportError(strings::kLabelCheckGenIdTab, &e);
    }
    if (exists) return true;
    try {
        q->SetSQL(
            "CREATE TABLE GENIDTAB(\r\n"
            "ID int IDENTITY(1,1) PRIMARY KEY NOT NULL,\r\n"
            "Code varchar(16) NOT NULL,\r\n"
            "VInt int NULL,\r\n"
            "Descr varchar(120) NULL)");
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

void TQueryThread::RefreshIncrem(const TTriggerList& triggers, bool write) {
    if (triggers.Count() == 0) return;
    const std::string label = strings::kLabelGenerator;

    // Read: the source's current values.
    {
        std::unique_ptr<TUniversalQuery> q = NewQuery(Source());
        for (const TTrigger& trigger : triggers) {
            if (!trigger.Generator) continue;
            TGenerator& g = *trigger.Generator;
            g.ValueRead = false;
            try {
                try {
                    if (ctx_.SourceDbKind == kDbKindOracle)
                        OpenSql(*q, "select " + QuoteSource(g.Name) + ".currval from dual");
                    else if (ctx_.SourceDbKind == kDbKindMsSql)
                        OpenSql(*q, "select VInt from GENIDTAB WHERE CODE='" + Literal(g.Name) + "'");
                    else
                        OpenSql(*q, "select gen_id(" + QuoteSource(g.Name) + ", 0) from rdb$database");
                } catch (const std::exception&) {
                    // A sequence not yet used in this session has no current
                    // value: take the next one (the source moves on by one).
                    if (ctx_.SourceDbKind != kDbKindOracle) throw;
                    OpenSql(*q, "select " + QuoteSource(g.Name) + ".nextval from dual");
                }
                // No row (an MS SQL source without the counter's row) or a
                // null is no value: setting the target to 0 would let its
                // next insert take a key the copied rows already hold.
                const char* missing = q->QueryEof() || q->FieldCount() == 0 ? strings::kNoRowReturned
                                      : q->Fields(0).IsNull()                ? strings::kNullReturned
                                                                             : nullptr;
                if (!missing) g.Value = q->Fields(0).AsLargeInt();
                q->CloseQuery();
                if (missing)
                    throw std::runtime_error(
                        ctx_.SourceDbKind == kDbKindMsSql
                            ? FormatText(strings::kCounterNotRead, {g.Name, missing, g.Name})
                            : FormatText(strings::kGeneratorNotRead, {g.Name, missing}));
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
    for (const TTrigger& trigger : triggers) {
        if (!trigger.Generator || !trigger.Generator->ValueRead) continue;
        const TGenerator& g = *trigger.Generator;
        const std::string v = Num(g.Value);
        if (ctx_.TargetDbKind == kDbKindOracle) {
            try {
                q->SetSQL("drop sequence " + QuoteTarget(g.Name));
                AddInfoLine(strings::kDroppingSequence + g.Name);
                RequireConnection();
                q->ExecQuery();
            } catch (const std::exception& e) {
                tableHadErrors_ = true;
                ReportError(label + g.Name, &e);
            }
            try {
                // The value read is the last one the source handed out, so the
                // new sequence starts one above it: starting at it would hand
                // out the last copied key a second time.
                q->SetSQL("CREATE SEQUENCE " + QuoteTarget(g.Name) + "\r\nSTART WITH " + SequenceStart(g.Value) +
                          "\r\nINCREMENT BY 1\r\nNOMAXVALUE\r\nMINVALUE 0\r\nNOCYCLE\r\nCACHE 20\r\nNOORDER");
                AddInfoLine(strings::kCreatingSequence + g.Name + strings::kValueIs + v);
                RequireConnection();
                q->ExecQuery();
            } catch (const std::exception& e) {
                tableHadErrors_ = true;
                ReportError(label + " " + g.Name, &e);
            }
        } else if (ctx_.TargetDbKind == kDbKindMsSql) {
            // The counter's row is added when the UPDATE fails or finds no
            // row: without the row the counter would not continue after the
            // copied keys. A driver that cannot tell the count (negative) is
            // taken to have found the row, so that no second row is added.
            bool updated = false;
            try {
                q->SetSQL(FormatText("UPDATE GENIDTAB SET VInt=%d WHERE CODE='%s'", {v, Literal(g.Name)}));
                AddInfoLine(strings::kUpdatingCounter + g.Name + strings::kValueIs + v);
                RequireConnection();
                q->ExecQuery();
                updated = q->RowsAffected() != 0;
            } catch (const std::exception&) {
            }
            if (!updated) {
                try {
                    q->SQL().Clear();
                    AddInfoLine(strings::kAddingCounter + g.Name + strings::kValueIs + v);
                    ExecSql(*q, "INSERT INTO GENIDTAB (Code,VInt) VALUES ('" + Literal(g.Name) + "'," + v + ")");
                } catch (const std::exception& e) {
                    tableHadErrors_ = true;
                    ReportError(strings::kLabelCounter, &e);
                }
            }
        } else {
            try {
                q->SetSQL("set generator " + QuoteTarget(g.Name) + " to " + v);
                AddInfoLine(strings::kUpdatingGenerator + g.Name + strings::kValueIs + v);
                RequireConnection();
                q->ExecQuery();
            } catch (const std::exception& e) {
                tableHadErrors_ = true;
                ReportError(label + " " + g.Name, &e);
            }
        }
    }
}

}  // namespace trovix

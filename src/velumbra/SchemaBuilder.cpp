/*
 * Brings a database up to the product schema. RefreshDatabase checks the parameter text, picks the
 * database system, opens a connection and passes it to RefreshSchema, which gets the system's SQL
 * generator and runs a Builder. The Builder reads the catalogue once, stops on a database-wide
 * refusal, runs the system's setup steps, then creates for each product table whatever the
 * catalogue lacks: the table or its missing columns and primary key, indexes, key generator and
 * trigger. Each object goes through Exec, which logs and counts it, so one failure is reported and
 * the run goes on.
 */
#include "velumbra/SchemaBuilder.h"

#include <exception>
#include <memory>
#include <vector>

#include "db/Connection.h"
#include "platform/ParamText.h"
#include "common/DbKind.h"
#include "platform/Text.h"
#include "velumbra/Catalogue.h"
#include "velumbra/SystemSql.h"

namespace trovix::velumbra {

namespace {

// Firebird and any value not listed get "generator".
std::string GeneratorWord(System s) {
    switch (s) {
        case System::Oracle: return "sequence";
        case System::MsSql: return "counter";
        case System::Firebird: break;
    }
    return "generator";
}

class Builder {
public:
    Builder(db::Connection& c, const SystemSql& sql, const LogSink& log)
        : c_(c), sql_(sql), log_(log) {}

    // The catalogue read is not guarded here, so its failure leaves Run and reaches
    // RefreshDatabase. The catalogue is not read again, so every later decision rests on the state
    // read at this point.
    RefreshResult Run() {
        log_(kLogInfo, "Reading the catalogue of the " + std::string(SystemName(sql_.Sys())) +
                           " database");
        cat_ = sql_.ReadCatalogue(c_);
        if (const std::string why = sql_.Refusal(cat_); !why.empty()) {
            log_(kLogError, "The product schema cannot be built in this database: " + why);
            ++result_.Errors;
            return result_;
        }
        // Setup runs before any table; the SQL Server triggers call the counter procedure it
        // makes. A failed setup step counts as an error but does not stop the tables.
        for (const SetupStep& step : sql_.Setup(cat_)) Exec("Creating " + step.What, {step.Sql});
        for (const TableDef& t : ProductTables()) Table(t);

        if (result_.Errors > 0)
            log_(kLogError, "The product schema is incomplete: " + std::to_string(result_.Errors) +
                                " object(s) could not be created; see the messages above");
        else if (result_.Created == 0)
            log_(kLogInfo, "The product schema is complete; nothing had to be created");
        else
            log_(kLogInfo, "The product schema is complete: " + std::to_string(result_.Created) +
                               " object(s) created");
        return result_;
    }

private:
    // Runs the statements of one object; false (reported) when one fails.
    bool Exec(const std::string& action, const std::vector<std::string>& statements) {
        // Statements run in order, and a failing one stops the rest of that object. Created grows
        // by one per object, not per statement.
        log_(kLogInfo, action);
        try {
            for (const std::string& s : statements) c_.Execute(s);
        } catch (const std::exception& e) {
            log_(kLogError, action + " failed: " + e.what());
            ++result_.Errors;
            return false;
        }
        ++result_.Created;
        return true;
    }

    // A refused table is skipped with a warning and counted in Skipped, which does not make the
    // result incomplete.
    void Table(const TableDef& t) {
        const System sys = sql_.Sys();
        if (const std::string why = sql_.TableRefusal(t, cat_); !why.empty()) {
            log_(kLogWarning, "Table " + t.Name + " is left out: " + why);
            ++result_.Skipped;
            return;
        }
        const bool existed = cat_.HasTable(t.Name);
        std::vector<std::string> added;
        if (!existed) {
            // When the table cannot be created, its indexes, generator and trigger are not
            // attempted.
            if (!Exec("Creating table " + t.Name, {sql_.CreateTable(t)})) return;
        } else {
            for (const ColumnDef& col : t.Columns) {
                const std::string& name = ColumnName(col, sys);
                if (cat_.HasColumn(t.Name, name)) continue;
                // Only columns added successfully are remembered; a failed one is counted as an
                // error and left out of the trigger's column list.
                if (Exec("Adding column " + t.Name + "." + name, {sql_.AddColumn(t, col)}))
                    added.push_back(name);
            }
            if (!cat_.HasPrimaryKey(t.Name))
                Exec("Adding primary key " + t.PrimaryKeyName(), {sql_.AddPrimaryKey(t)});
        }
        // For a table just created the catalogue lists no indexes, so each of its indexes is
        // created.
        for (const IndexDef& ix : t.Indexes)
            if (!cat_.HasIndex(t.Name, ix.Name, sql_.IndexNamesPerTable()))
                Exec("Creating index " + ix.Name, {sql_.CreateIndex(t, ix)});
        // Tables without a generator get no trigger either.
        if (t.Generator.empty()) return;

        bool generatorOk = true;
        // A new table's generator starts at 0; an existing table's starts after its largest key,
        // and if that cannot be read neither the generator nor the trigger is made.
        if (!cat_.HasGenerator(t.Generator)) {
            std::int64_t lastUsed = 0;
            if (existed && !LastKey(t, lastUsed)) return;
            generatorOk = Exec("Creating " + GeneratorWord(sys) + " " + t.Generator +
                                   (lastUsed ? " after key " + std::to_string(lastUsed) : ""),
                               sql_.CreateGenerator(t, lastUsed));
        }
        std::vector<std::string> columns;
        // The catalogue predates the added columns, so they are appended to its list of insertable
        // columns.
        if (existed) {
            columns = cat_.InsertableColumns(t.Name);
            columns.insert(columns.end(), added.begin(), added.end());
        } else {
            for (const ColumnDef& col : t.Columns) columns.push_back(ColumnName(col, sys));
        }
        // A missing trigger is made only when the generator already existed or was just created.
        // An existing trigger is rewritten only when columns were added and the system returns a
        // non-empty replacement text.
        if (!cat_.HasTrigger(t.Trigger)) {
            if (generatorOk) Exec("Creating trigger " + t.Trigger, {sql_.CreateTrigger(t, columns)});
        } else if (!added.empty()) {
            if (const std::string sql = sql_.ReplaceTrigger(t, columns); !sql.empty())
                Exec("Rewriting trigger " + t.Trigger + " for the added columns", {sql});
        }
    }

    // The table's largest key, so that a generator made for a table that
    // already holds rows does not hand out their keys again.
    bool LastKey(const TableDef& t, std::int64_t& lastUsed) {
        // Each returned row's first value is parsed into lastUsed; an empty table or a value that
        // does not parse leaves it at 0. Only a failing query gives false.
        try {
            ForEachRow(c_, sql_.MaxKey(t), [&](const std::vector<std::string>& r) {
                long long v = 0;
                if (!r.empty() && ParseInt64(r[0], v)) lastUsed = v;
            });
            return true;
        } catch (const std::exception& e) {
            log_(kLogError, "Reading the largest key of " + t.Name + " for its " +
                                GeneratorWord(sql_.Sys()) + " " + t.Generator + " failed: " + e.what());
            ++result_.Errors;
            return false;
        }
    }

    // The connection, generator and sink are held by reference and must outlive the Builder.
    db::Connection& c_;
    const SystemSql& sql_;
    const LogSink& log_;
    // Filled once by Run before any table is handled.
    Catalogue cat_;
    RefreshResult result_;
};

}  // namespace

RefreshResult RefreshSchema(db::Connection& connection, System system, const LogSink& log) {
    // The generator object lives until Run returns, which covers the Builder's reference to it.
    const std::unique_ptr<SystemSql> sql = MakeSystemSql(system);
    return Builder(connection, *sql, log).Run();
}

System SystemOfParams(const std::string& parameterText) {
    const ParamText params(parameterText);
    // Any integer in DB_TYPE decides (one that is no kind means Firebird);
    // without one the DriverID does.
    if (const std::optional<DbKind> kind = ParseDbKind(Trim(params.Value("DB_TYPE")))) return SystemOfKind(*kind);
    // Values are trimmed before they are parsed.
    return SystemOfKind(DbKindOfDriverId(Trim(params.Value("DriverID"))));
}

int RefreshDatabase(const std::string& parameterText, const LogSink& log) {
    const ParamText params(parameterText);
    // Checked before anything else, so a text without a driver never reaches a connection attempt.
    if (Trim(params.Value("DriverID")).empty()) {
        log(kLogCritical,
            "The configuration text names no DriverID, so no database can be opened");
        return kRefreshBadArguments;
    }
    const System system = SystemOfParams(parameterText);
    const std::string database = params.Value("Database");
    const std::string server = params.Value("Server");
    // Database "vorka" on server "host1" gives "'vorka' on host1"; without a server only the
    // quoted name appears.
    const std::string where = "'" + database + "'" + (server.empty() ? "" : " on " + server);

    db::Connection connection("velumbra_refresh");
    connection.SetParams(params);
    connection.SetLoginPrompt(false);
    log(kLogInfo, "Opening the " + std::string(SystemName(system)) + " database " + where);
    try {
        connection.Open();
    } catch (const std::exception& e) {
        log(kLogCritical, "Cannot open the database " + where + ": " + e.what());
        return kRefreshNoDatabase;
    }
    RefreshResult result;
    try {
        // Table-level failures are inside the result; only an exception leaving RefreshSchema,
        // such as a failed catalogue read, ends here.
        result = RefreshSchema(connection, system, log);
    } catch (const std::exception& e) {
        log(kLogCritical, "Cannot read the catalogue of the database " + where + ": " + e.what());
        return kRefreshNoDatabase;
    }
    try {
        // A failed close is only a warning and does not change the returned code.
        connection.Close();
    } catch (const std::exception& e) {
        log(kLogWarning, "Closing the database " + where + " failed: " + e.what());
    }
    // Skipped tables do not count; only errors make the result incomplete.
    return result.Errors > 0 ? kRefreshIncomplete : kRefreshOk;
}

}  // namespace trovix::velumbra

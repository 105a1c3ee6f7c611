#pragma once
// A database driver for tests that stands in for servers which cannot run
// here (MS SQL Server, Oracle). It answers every statement from rules a test
// scripts in advance and records everything it is asked to do, in order, so
// that the test can check the exact statements, parameter values,
// transactions and connections that the code under test produced, and feed
// that code the catalogue result sets it parses.
//
// How a test uses it:
//
//   using namespace trovix::db::recording;
//   ScopedRecordingDriver ora("ORA");              // DriverID "ORA" now records
//   RecordingScript& script = ora.Script();
//   script.Add(Rule::Exact("select sys_context('USERENV', 'CURRENT_SCHEMA') from dual")
//                  .Returns({{Column("SCHEMA", ftString)}, {{"VORKA"}}}));
//   script.Add(Rule::Prefix("select SEQ_CARTAB.currval")
//                  .Fails("ORA-08002: sequence SEQ_CARTAB.CURRVAL is not yet defined")
//                  .Once());
//   script.Add(Rule::Prefix("insert into CARDS").LosesConnection("ORA-03135: connection lost contact"));
//   script.Add(Rule::Regex("^UPDATE GENIDTAB").Affects(0));
//   script.Add(Rule::ForOperation(EventKind::Open).Fails("ORA-01017: invalid username/password"));
//   script.SetTableNames({"CARTAB", "DOORS"});
//
//   ... run the code under test with a Connection whose DriverID is "ORA" ...
//
//   EXPECT_EQ(script.Sqls(), (std::vector<std::string>{"DROP INDEX IX_NAME", ...}))
//       << script.Transcript();
//   for (const Event& e : script.Statements()) { e.Sql, e.RowText(0), e.InTransaction ... }
//
// Rules are tried in the order they were added; the first that matches
// answers. A rule answers with a result set, a rows-affected count or an
// error, and stands until removed unless limited with Once() / Times(n).
// Statements without a matching rule get an empty result (no columns, no
// rows) or 0 rows affected.
//
// Thread rules: a RecordingScript is shared by the test and every connection
// the driver makes; all its members lock one mutex, so the transfer worker
// may run statements while the test thread inspects or adds rules. Hooks
// (Rule::Calls) run on the thread that sent the statement, outside the lock.
// Each connection and cursor is used by one thread at a time, as with every
// driver.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "db/Cursor.h"
#include "db/DbError.h"
#include "db/Driver.h"
#include "db/FieldType.h"
#include "platform/ParamText.h"

namespace trovix::db::recording {

// One cell of a scripted row: null, an integer, a double, a date-time (ticks,
// see DateTime.h), text or bytes. It is converted to the storage of its
// column (after the type-mapping rules) when fetched, the way a driver
// converts what the server sends.
class Value {
public:
    Value() = default;  // null
    Value(std::nullptr_t) {}
    template <typename I>
        requires std::is_integral_v<I>
    Value(I value) : kind_(Storage::Int64), null_(false), int_(static_cast<std::int64_t>(value)) {}
    template <typename F>
        requires std::is_floating_point_v<F>
    Value(F value) : kind_(Storage::Double), null_(false), double_(static_cast<double>(value)) {}
    Value(const char* text) : kind_(Storage::Text), null_(false), text_(text) {}
    Value(std::string text) : kind_(Storage::Text), null_(false), text_(std::move(text)) {}
    Value(std::string_view text) : kind_(Storage::Text), null_(false), text_(text) {}

    static Value Bytes(std::string bytes);
    static Value Ticks(std::int64_t ticks);
    static Value Date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

    bool IsNull() const noexcept { return null_; }
    Storage Kind() const noexcept { return kind_; }
    std::int64_t Int() const noexcept { return int_; }    // Int64, DateTime
    double Double() const noexcept { return double_; }    // Double
    const std::string& Text() const noexcept { return text_; }  // Text, Bytes

private:
    Storage kind_ = Storage::Text;
    bool null_ = true;
    std::int64_t int_ = 0;
    double double_ = 0;
    std::string text_;
};

// A column description as a server would report it. With a field type the
// driver's data type follows from it (ftString -> dtAnsiString, ftBCD ->
// dtBCD, ...); with a data type the field type does (dtBCD -> ftBCD), and
// precision and scale matter to the type-mapping rules.
ColumnDesc Column(std::string name, TFieldType type, std::int32_t size = 0);
ColumnDesc Column(std::string name, DataType type, std::int32_t precision = 0,
                  std::int32_t scale = 0);

struct ResultSet {
    std::vector<ColumnDesc> Columns;
    std::vector<std::vector<Value>> Rows;
};

// What the driver was asked to do.
enum class EventKind {
    Open,
    Close,
    StartTransaction,
    Commit,
    Rollback,
    TableNames,   // GetTableNames
    Cursor,       // OpenCursor: a statement that returns rows
    Execute,      // Execute: a statement run once per array row
    Fetch,        // one block read from a cursor
    CloseCursor,
    Cancel,       // Cancel, from whichever thread called it
};
std::string_view EventName(EventKind kind);

struct Event {
    EventKind Kind = EventKind::Open;
    std::string DriverId;  // the DriverID the driver was registered under
    int Connection = 0;    // connections numbered from 1 in creation order, per script

    // Cursor and Execute: the SQL text exactly as received and the parameters
    // in the order of the parameter list: name, declared type, size, precision and scale, and
    // per executed row the value as text (nullopt for null). A cursor records
    // one row.
    std::string Sql;
    std::vector<std::string> ParamNames;
    std::vector<TFieldType> ParamTypes;
    std::vector<std::int32_t> ParamSizes;
    std::vector<std::int32_t> ParamPrecisions;
    std::vector<std::int32_t> ParamScales;
    std::vector<std::vector<std::optional<std::string>>> ParamRows;
    std::size_t ArraySize = 0;     // Execute: values the parameters hold (the smallest count)
    std::size_t Offset = 0;        // Execute: first row executed
    std::size_t Rows = 0;          // Execute: rows executed; Fetch: rows delivered
    std::size_t ArrayDmlSize = 0;  // Execute: most rows per server call
    std::size_t MaxRows = 0;       // Fetch: rows asked for

    // Inside an explicit transaction when the operation was asked for.
    bool InTransaction = false;
    // The message of the error the operation raised; empty when it succeeded.
    std::string Error;

    // Open: the parameter list, user and password given to the driver.
    ParamText Params;
    std::string User;
    std::string Password;
    // TableNames: what was asked for.
    TableListOptions TableOptions;

    bool IsStatement() const noexcept {
        return Kind == EventKind::Cursor || Kind == EventKind::Execute;
    }
    // The values of executed row i joined by ", ", null as NULL.
    std::string RowText(std::size_t row) const;
    // Server calls an array execution takes at its array DML size.
    std::size_t ServerCalls() const noexcept;
};

enum class MatchKind { Exact, Prefix, Contains, Regex, Operation };

// A scripted answer. Statement rules (Exact, Prefix, Contains, Regex) answer
// OpenCursor and Execute; operation rules answer Open, StartTransaction,
// Commit, Rollback, TableNames and Close, and only make them fail.
class Rule {
public:
    static Rule Exact(std::string sql);
    static Rule Prefix(std::string sqlStart);
    static Rule Contains(std::string part);
    // ECMAScript syntax, searched anywhere in the text (anchor with ^ and $).
    static Rule Regex(std::string pattern);
    static Rule ForOperation(EventKind kind);

    // The statement returns these rows (Execute reports 0 rows affected).
    Rule& Returns(ResultSet result);
    // The statement affects this many rows (a cursor gets an empty result).
    Rule& Affects(std::int64_t rows);
    // The statement or operation raises DbError with this message (and code,
    // failing row of an array execution and category).
    Rule& Fails(std::string message, std::int64_t nativeCode = 0, std::int64_t failedRow = -1,
                DbErrorCategory category = DbErrorCategory::Other);
    // Fails with the category of a broken link, as a driver reports a server
    // that went away; the message is the client's, whatever it says.
    Rule& LosesConnection(std::string message);
    // Answers this many times, then is removed. Rules stand by default.
    Rule& Times(int count);
    Rule& Once() { return Times(1); }
    // Only for connections opened with this parameter value (exact), e.g.
    // WhereParam("Database", "TARGET") when source and target share a DriverID.
    Rule& WhereParam(std::string name, std::string value);
    // Runs after the event is recorded, before the answer is given (e.g. to
    // press a stop button in the middle of a run).
    Rule& Calls(std::function<void(const Event&)> hook);

    bool Matches(EventKind kind, std::string_view sql, const ParamText& connectionParams) const;

private:
    friend class RecordingScript;
    enum class Reply { Rows, Affected, Error };

    MatchKind match_ = MatchKind::Exact;
    std::string pattern_;
    EventKind operation_ = EventKind::Open;
    std::shared_ptr<const std::regex> regex_;  // compiled pattern of a Regex rule
    Reply reply_ = Reply::Affected;
    std::shared_ptr<const ResultSet> result_;
    std::int64_t affected_ = 0;
    std::string error_;
    std::int64_t nativeCode_ = 0;
    std::int64_t failedRow_ = -1;
    DbErrorCategory category_ = DbErrorCategory::Other;
    int times_ = -1;  // -1: stands
    std::vector<std::pair<std::string, std::string>> where_;
    std::function<void(const Event&)> hook_;
};

class RecordingScript {
public:
    // Rules, tried in the order added.
    void Add(Rule rule);
    void ClearRules();
    // What GetTableNames returns.
    void SetTableNames(std::vector<std::string> names);
    // With strict parameters (the default) an execution fails, as on a real
    // server, when the SQL names a ":placeholder" that the parameter list
    // lacks or a parameter holds fewer values than the rows executed.
    void SetStrictParams(bool on);
    // Parameter values are recorded as text by default; a test that sends
    // hundreds of thousands of rows may switch that off.
    void SetRecordParamValues(bool on);
    // The SQL dialect the driver's connections report (3 by default); a
    // connection opened with an "SQLDialect" parameter reports that instead.
    void SetSqlDialect(int dialect);
    int SqlDialect() const;
    // What MaxArrayRows answers: rows whose values fit in this many bytes
    // (at least 1); by default there is no limit.
    void SetArrayBytesLimit(std::size_t bytes);
    std::size_t MaxArrayRows(std::size_t bytesPerRow) const;

    // The record, in order.
    std::vector<Event> Events() const;
    std::vector<Event> Statements() const;  // Cursor and Execute events
    std::vector<std::string> Sqls() const;  // their SQL texts
    // One line per event, for failure messages (passwords are not shown).
    std::string Transcript() const;
    void ClearEvents();
    // The parameter list connection n was opened with (empty when unknown).
    ParamText ConnectionParams(int connection) const;
    // Connections opened and not yet closed.
    int OpenConnections() const;

    // Used by the driver's connections and cursors.
    struct Answer {
        bool Fails = false;
        std::string Error;
        std::int64_t NativeCode = 0;
        std::int64_t FailedRow = -1;
        DbErrorCategory Category = DbErrorCategory::Other;
        std::shared_ptr<const ResultSet> Result;  // set when rows are the answer
        std::int64_t Affected = 0;
        std::function<void(const Event&)> Hook;
    };
    int NewConnection();
    // Records the event and picks the answer for it (statements and
    // operations); the caller runs the hook and gives the answer.
    Answer Record(Event& event, const ParamText& connectionParams);
    // Records an event that no rule answers (Fetch, CloseCursor, a failure
    // the driver itself detects).
    void RecordOnly(const Event& event);
    std::vector<std::string> TableNames() const;
    bool StrictParams() const;
    bool RecordParamValues() const;
    void SetConnectionOpen(int connection, const ParamText& params, bool open);

private:
    mutable std::mutex mutex_;
    std::vector<Rule> rules_;
    std::vector<Event> events_;
    std::vector<std::string> tableNames_;
    bool strictParams_ = true;
    bool recordParamValues_ = true;
    int sqlDialect_ = 3;
    std::size_t arrayBytesLimit_ = 0;  // 0: no limit
    int connections_ = 0;
    std::vector<std::pair<int, ParamText>> params_;
    std::vector<int> open_;
};

class RecordingDriver : public Driver {
public:
    RecordingDriver(std::string id, std::shared_ptr<RecordingScript> script);
    std::string Id() const override { return id_; }
    std::unique_ptr<DriverConnection> CreateConnection() override;
    const std::shared_ptr<RecordingScript>& Script() const noexcept { return script_; }

private:
    std::string id_;
    std::shared_ptr<RecordingScript> script_;
};

// Registers a recording driver under a DriverID for the life of the object
// and then puts back whatever driver had that DriverID before.
class ScopedRecordingDriver {
public:
    explicit ScopedRecordingDriver(std::string id, std::shared_ptr<RecordingScript> script =
                                                       std::make_shared<RecordingScript>());
    ~ScopedRecordingDriver();
    ScopedRecordingDriver(const ScopedRecordingDriver&) = delete;
    ScopedRecordingDriver& operator=(const ScopedRecordingDriver&) = delete;

    RecordingScript& Script() const noexcept { return *script_; }
    const std::shared_ptr<RecordingScript>& SharedScript() const noexcept { return script_; }

private:
    std::string id_;
    std::shared_ptr<RecordingScript> script_;
    std::shared_ptr<Driver> previous_;
};

}  // namespace trovix::db::recording

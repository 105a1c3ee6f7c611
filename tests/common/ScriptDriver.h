/*
 * ScriptDriver hands every connection it creates the same shared ScriptState, so a test scripts
 * entries and reads the log through one object. OpenCursor and Execute first log the statement
 * into Sent, then look up the first entry whose fragment occurs in the SQL. A matched cursor reads
 * rows from that entry's Result block in place, and each Fetch is counted. Entries must outlive
 * the cursors built from them, and they must not be erased while a cursor is open.
 */
#pragma once
// A small scripted driver for the query wrapper's tests: statements whose
// text contains a scripted fragment get that fragment's result block or
// error; every statement that reaches the driver is recorded with its
// parameters, so a test sees exactly what was sent and what was not.

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "db/Cursor.h"
#include "db/DbError.h"
#include "db/Driver.h"
#include "db/ValueConvert.h"

namespace trovix::test {

// One logged driver call; Record fills it before any scripted error is thrown, so failed
// statements are logged too.
struct SentStatement {
    std::string Sql;
    std::vector<std::string> Params;  // name=value of slot 0
    std::size_t Rows = 0;             // rows of an execution; 0 for a cursor
    // For an execution this is rows divided by arrayDmlSize, rounded up; for example, 10 rows in
    // batches of 4 take 3 calls.
    std::size_t Calls = 1;            // driver calls it took
};

struct ScriptState {
    struct Entry {
        std::string Fragment;
        db::Block Result;
        std::string Error;  // non-empty: the statement fails with it
    };
    // A deque keeps references to its existing elements valid when entries are appended, which
    // ScriptCursor's reference to Result relies on.
    std::deque<Entry> Entries;  // cursors keep references into it
    std::vector<SentStatement> Sent;
    std::size_t Fetches = 0;
    std::vector<db::MapRule> LastMapRules;

    // Entries are scanned in insertion order, so when several fragments occur in one statement the
    // earliest scripted entry wins.
    const Entry* Match(std::string_view sql) const {
        for (const Entry& e : Entries)
            if (sql.find(e.Fragment) != std::string_view::npos) return &e;
        return nullptr;
    }
};

// Appends rows first to first+n-1 of from onto to; DateTime values travel as their integer ticks,
// and every kind other than Int64, DateTime and Double is copied as bytes.
inline void CopyRows(const db::ColumnBuffer& from, std::size_t first, std::size_t n, db::ColumnBuffer& to) {
    for (std::size_t r = first; r < first + n; ++r) {
        if (from.IsNull(r)) {
            to.AppendNull();
        } else if (from.Kind() == Storage::Int64 || from.Kind() == Storage::DateTime) {
            to.AppendInt(from.Int(r));
        } else if (from.Kind() == Storage::Double) {
            to.AppendDouble(from.Double(r));
        } else {
            to.AppendBytes(from.Bytes(r));
        }
    }
}

class ScriptCursor : public db::Cursor {
public:
    // The column list is copied before the map rules rewrite it, so the scripted block's own
    // descriptions stay unchanged for later cursors.
    ScriptCursor(std::shared_ptr<ScriptState> state, const db::Block& result,
                 const std::vector<db::MapRule>& rules)
        : state_(std::move(state)), result_(result), columns_(result.Columns) {
        db::ApplyMapRules(rules, columns_);
    }
    const std::vector<db::ColumnDesc>& Columns() const override { return columns_; }
    // Returns at most maxRows rows from the current position; for example, 5 scripted rows fetched
    // 2 at a time come back as 2, 2, 1, and Eof turns true with the third call.
    std::size_t Fetch(db::Block& block, std::size_t maxRows) override {
        ++state_->Fetches;
        block.Reset(columns_);
        const std::size_t n = std::min(maxRows, result_.Rows() - pos_);
        // The block was just reset to the mapped columns, and the raw values are copied
        // unconverted into it.
        for (std::size_t c = 0; c < columns_.size(); ++c) CopyRows(result_.Data[c], pos_, n, block.Data[c]);
        pos_ += n;
        eof_ = pos_ >= result_.Rows();
        return n;
    }
    bool Eof() const override { return eof_; }
    void Close() override {}

private:
    std::shared_ptr<ScriptState> state_;
    // This refers into the matched Entry in ScriptState::Entries, not to a copy.
    const db::Block& result_;
    std::vector<db::ColumnDesc> columns_;
    std::size_t pos_ = 0;
    bool eof_ = false;
};

class ScriptConnection : public db::DriverConnection {
public:
    explicit ScriptConnection(std::shared_ptr<ScriptState> state) : state_(std::move(state)) {}
    // The connection parameters are ignored; opening only sets the flag that Connected reports.
    void Open(const ParamText&, const std::string&, const std::string&) override { open_ = true; }
    void Close() override { open_ = false; }
    bool Connected() const override { return open_; }
    void StartTransaction() override { tx_ = true; }
    void Commit() override { tx_ = false; }
    void Rollback() override { tx_ = false; }
    bool InTransaction() const override { return tx_; }
    std::vector<std::string> GetTableNames(const db::TableListOptions&) override { return {}; }

    std::unique_ptr<db::Cursor> OpenCursor(std::string_view sql, const db::ParamList& params,
                                           const db::CursorOptions& options) override {
        // The statement is logged and the map rules are saved before the lookup, so a test sees
        // them even when the statement then throws.
        Record(sql, params, 0, 1);
        state_->LastMapRules = options.MapRules;
        const ScriptState::Entry* e = state_->Match(sql);
        // An unscripted query fails, while an unscripted Execute succeeds.
        if (!e) throw db::DbError("no scripted result for: " + std::string(sql));
        if (!e->Error.empty()) throw db::DbError(e->Error, 335544721);
        return std::make_unique<ScriptCursor>(state_, e->Result, options.MapRules);
    }

    std::int64_t Execute(std::string_view sql, const db::ParamList& params, std::size_t,
                         std::size_t rows, std::size_t arrayDmlSize) override {
        // Executions are logged with their row count and the number of batches they need.
        Record(sql, params, rows, (rows + arrayDmlSize - 1) / arrayDmlSize);
        if (const ScriptState::Entry* e = state_->Match(sql); e && !e->Error.empty())
            throw db::DbError(e->Error, 335544721);
        // Any statement that is not scripted to fail reports every row as affected.
        return static_cast<std::int64_t>(rows);
    }

private:
    // Each parameter is logged as Name=value from its first row; a parameter with no rows or a
    // null first value shows as <null>.
    void Record(std::string_view sql, const db::ParamList& params, std::size_t rows, std::size_t calls) {
        SentStatement s{std::string(sql), {}, rows, calls};
        for (std::size_t i = 0; i < params.Count(); ++i) {
            const db::Param& p = params.At(i);
            const db::ColumnBuffer& v = p.Values();
            s.Params.push_back(p.Name() + "=" +
                               (v.Rows() == 0 || v.IsNull(0) ? std::string("<null>") : db::ValueAsText(v, 0)));
        }
        state_->Sent.push_back(std::move(s));
    }

    std::shared_ptr<ScriptState> state_;
    bool open_ = false;
    bool tx_ = false;
};

class ScriptDriver : public db::Driver {
public:
    ScriptDriver(std::string id, std::shared_ptr<ScriptState> state)
        : id_(std::move(id)), state_(std::move(state)) {}
    std::string Id() const override { return id_; }
    // Each connection shares this driver's state, so statements from all its connections land in
    // one Sent log.
    std::unique_ptr<db::DriverConnection> CreateConnection() override {
        return std::make_unique<ScriptConnection>(state_);
    }

private:
    std::string id_;
    std::shared_ptr<ScriptState> state_;
};

}  // namespace trovix::test

#include "transfer/TransferRun.h"

#include <chrono>
#include <filesystem>
#include <new>

#include "db/Connection.h"
#include "db/DbError.h"
#include "platform/Sync.h"
#include "transfer/Compare.h"
#include "transfer/Report.h"
#include "transfer/Strings.h"

namespace trovix {

namespace {

// Rows fetched ahead at a time: small enough that the first inserts start
// almost at once and memory stays a few megabytes, large enough that each
// array execution carries many EXECUTE BLOCK statements.
constexpr std::size_t kReadAheadRows = 5000;
// Row values held ahead at most: rows of large blobs end a piece long before
// its rows do, so that memory stays bounded by bytes, not by blob size times
// the rows.
constexpr std::size_t kReadAheadBytes = 64u << 20;

const char* kLostConnection =
    "the connection to a database was lost earlier in this program run; no statement is sent to "
    "any database any more (start the program again when the database is back)";

}  // namespace

TQueryThread::TQueryThread(const TTransferContext& context, TTransferOptions options, ITransferHost& host)
    : ctx_(context), opt_(std::move(options)), host_(host), progress_(host.Progress()) {
    if (!ctx_.DBSource || !ctx_.DBTarget || !ctx_.SourceTables || !ctx_.TargetTables)
        throw std::invalid_argument("a transfer needs both connections and both table lists");
    sourceSql_ = MakeDialect(ctx_.SourceDbKind, ctx_.DBSource->SqlDialect());
    targetSql_ = MakeDialect(ctx_.TargetDbKind, ctx_.DBTarget->SqlDialect());
    // What the Start button does before the launch.
    transactionPerTable_ = !opt_.PerBlockTransaction;
    if (opt_.StartDir.empty()) opt_.StartDir = "./";
    if (opt_.StartDir.back() != '/') opt_.StartDir += '/';
    if (opt_.ImageDir.empty()) opt_.ImageDir = opt_.StartDir + "Img/";
    if (opt_.ImageDir.back() != '/') opt_.ImageDir += '/';
    std::error_code ec;
    imageDirExists_ = std::filesystem::is_directory(opt_.ImageDir, ec);
    imageDirAsked_ = false;
    scriptDirAsked_ = false;
    if (!opt_.ScriptTriggers && !opt_.ScriptIndexes && !opt_.ScriptGenerators && !opt_.ScriptData) opt_.WriteScripts = false;
}

TQueryThread::TQueryThread(const TTransferContext& context, ITransferHost& host, TQueryThread& parent)
    : ctx_(context), opt_(parent.opt_), host_(host), parent_(&parent), progress_(parent.progress_) {
    sourceSql_ = MakeDialect(ctx_.SourceDbKind, ctx_.DBSource->SqlDialect());
    targetSql_ = MakeDialect(ctx_.TargetDbKind, ctx_.DBTarget->SqlDialect());
    // As the run's StartUpload sets itself up.
    transactionPerTable_ = parent.transactionPerTable_;
    imageDirExists_ = parent.imageDirExists_;
    tablesTotal_ = parent.tablesTotal_;
    scriptFileRewrite_ = true;
    clearAnswer_ = TClearAnswer::None;
}

TQueryThread::~TQueryThread() {
    if (thread_.joinable()) thread_.join();
    SetCancellable(false);
}

void TQueryThread::Start() {
    if (thread_.joinable() || finished_) throw std::logic_error("a transfer run is started only once");
    thread_ = std::thread([this] { Execute(); });
}

void TQueryThread::Wait() {
    if (thread_.joinable()) thread_.join();
}

void TQueryThread::RequestStop() {
    std::lock_guard lock(stopLock_);
    if (!stopLockAlive_) return;
    stopRequested_ = true;
    StartCancelling();
    // A parallel run's workers stop as the run does: each cancels the
    // statements on its own connections.
    for (TQueryThread* worker : workers_) worker->RequestStop();
}

void TQueryThread::StartCancelling() {
    if (!cancellable_ || canceller_.joinable()) return;
    // Cancels go from a thread of their own: a server that does not answer
    // may hold the call, and the caller (the window, the signal thread)
    // must not wait for it.
    canceller_ = std::thread([this] {
        std::unique_lock lock(stopLock_);
        while (cancellable_) {
            lock.unlock();
            // The statement ends with a cancelled error the copy takes for
            // the stop. It is sent again while the span stays open: a
            // statement that had not reached the server yet is caught by
            // the next one. A cancel that cannot be sent leaves the stop to
            // the copy's own checks.
            for (db::Connection* connection : {ctx_.DBSource, ctx_.DBTarget}) {
                try {
                    if (connection) connection->Cancel();
                } catch (const std::exception&) {
                }
            }
            lock.lock();
            cancelWake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return !cancellable_; });
        }
    });
}

void TQueryThread::SetCancellable(bool on) {
    std::thread canceller;
    {
        std::lock_guard lock(stopLock_);
        cancellable_ = on;
        if (on) {
            if (stopRequested_) StartCancelling();
            return;
        }
        canceller = std::move(canceller_);
    }
    // Closing waits for the cancel under way, so that none falls on the
    // rollback and the switching that follow.
    cancelWake_.notify_all();
    if (canceller.joinable()) canceller.join();
}

bool TQueryThread::IsStopRequested() {
    std::lock_guard lock(stopLock_);
    return stopLockAlive_ && stopRequested_;
}

void TQueryThread::ReportError(const std::string& label, const std::exception* error) {
    // A failed allocation names itself only as "std::bad_alloc": the
    // operator is told what ran short and what to do about it.
    if (dynamic_cast<const std::bad_alloc*>(error)) {
        const db::DbError shortage(strings::kOutOfMemory);
        host_.HandleException(label, &shortage);
        return;
    }
    host_.HandleException(label, error);
}

std::unique_ptr<TUniversalQuery> TQueryThread::NewQuery(db::Connection& connection) const {
    auto q = std::make_unique<TUniversalQuery>();
    q->BindConnection(connection.Name());
    return q;
}

std::string TQueryThread::QuoteTarget(std::string_view name) const {
    return targetSql_->Quote(name);
}

std::string TQueryThread::QuoteSource(std::string_view name) const {
    return sourceSql_->Quote(name);
}

std::string TQueryThread::NameRefusalOf(const std::string& table) const {
    return TableNameRefusal(SourceTables(), TargetTables(), *sourceSql_, *targetSql_, table);
}

std::string TableNameRefusal(const TTblList& sourceTables, const TTblList& targetTables, const TSqlDialect& sourceSql,
                             const TSqlDialect& targetSql, const std::string& table) {
    const TTbl* target = targetTables.Find(table);
    if (!target) return {};
    return NameRefusal(sourceTables.Find(table), *target, {sourceSql.Kind(), sourceSql.SqlDialect()},
                       {targetSql.Kind(), targetSql.SqlDialect()});
}

void TQueryThread::RequireConnection() {
    if (TUniversalQuery::GetQueryLostConnection()) throw db::DbError(kLostConnection);
}

void TQueryThread::ExecSql(TUniversalQuery& query, std::string_view sql) {
    RequireConnection();
    query.SetSQL(sql);
    query.ExecQuery();
}

void TQueryThread::OpenSql(TUniversalQuery& query, std::string_view sql) {
    RequireConnection();
    query.SetSQL(sql);
    query.OpenQuery();
}

std::size_t TQueryThread::BlockRows() const {
    if (opt_.BlockRows > 0) return opt_.BlockRows;
    return targetSql_->BlockRows();
}

std::size_t TQueryThread::ReadAheadRows() const {
    const std::size_t rows = opt_.ReadAheadRows > 0 ? opt_.ReadAheadRows : kReadAheadRows;
    return std::min(rows, BlockRows());
}

std::size_t TQueryThread::ReadAheadBytes() const {
    return opt_.ReadAheadBytes > 0 ? opt_.ReadAheadBytes : kReadAheadBytes;
}

void TQueryThread::FinishTable(TTableOutcome::Result result) {
    if (!outcomeOpen_) return;
    if (group_ && group_->Current) {
        // A table of a group is told once the group's rows are committed
        // or rolled back (EndGroup).
        TGroupMember& m = *group_->Current;
        m.Outcome = outcome_;
        m.Result = result;
        m.Ended = true;
        outcomeOpen_ = false;
        return;
    }
    outcome_.Outcome = result;
    outcomeOpen_ = false;
    host_.TableFinished(outcome_);
}

void TQueryThread::Execute() {
    try {
        host_.DisableMainWindow();
        progress_.SetStartTicks(TickCount());
        tablesTotal_ = 0;
        tablesStarted_ = 0;
        for (const TTableEntry& e : opt_.Tables)
            if (e.Checked) ++tablesTotal_;
        if (opt_.RunOnWorkerThread)
            StartUpload();
        else
            host_.RunOnUiThread([this] { StartUpload(); });
    } catch (const std::exception& e) {
        ReportError(strings::kLabelExecute, &e);
    } catch (...) {
        ReportError(strings::kLabelExecute, nullptr);
    }
    // Teardown, whatever happened.
    EndFastLoad();
    try {
        CloseJournal();
    } catch (...) {
        // The line could not be shown; the journal is released all the same.
        journal_.reset();
    }
    SetCancellable(false);
    {
        std::lock_guard lock(stopLock_);
        stopLockAlive_ = false;
    }
    try {
        host_.RestoreMainWindow();
    } catch (...) {
        // The window's own failure has nowhere else to go.
    }
    try {
        host_.RunFinished();
    } catch (...) {
    }
    finished_ = true;
}

void TQueryThread::StartUpload() {
    scriptFileRewrite_ = true;
    scriptedGenerators_.clear();
    clearAnswer_ = TClearAnswer::None;
    {
        std::lock_guard lock(askLock_);
        stopLineSaid_ = false;
    }
    try {
        // The target is this run's from here to the end: a run that another
        // one (of this or another process) already holds is refused before
        // anything of the target is read or changed.
        if (!ctx_.TargetConfigName.empty()) {
            try {
                Journal();
            } catch (const TargetBusyError& e) {
                ReportError(strings::kLabelTargetBusy, &e);
                return;
            } catch (const JournalError&) {
                // A journal that cannot be used (damaged, left for another
                // database) is reported by each table's switch-off, whose
                // triggers and indexes then stay on.
            }
        }
        if (!CheckGenIdTab()) return;
        // Tables tied by the target's foreign keys go parents first and are
        // copied as one group; every other table keeps its place in the
        // list, and a run without such ties walks the list as it stands.
        const TTableOrder order = PlanTableOrder();
        std::vector<TTableEntry> sequence = opt_.Tables;
        if (order.HasGroups()) {
            // The ticked places take the copy order; a name ticked twice is
            // copied once.
            std::size_t next = 0;
            for (TTableEntry& entry : sequence) {
                if (!entry.Checked) continue;
                if (next < order.CopyOrder.size())
                    entry.Name = order.CopyOrder[next++];
                else
                    entry.Checked = false;
            }
        }
        if (opt_.FastLoad) BeginFastLoad();
        const std::vector<TUnit> units = UnitsOf(sequence, order);
        const bool parallel = opt_.ParallelTables > 1 && units.size() > 1 && RunParallel(units, order);
        std::set<int> groupsDone;
        for (const TTableEntry& entry : sequence) {
            if (parallel) break;
            // A stop requested after the last table's copy ended takes
            // effect before the next one.
            if (IsStopRequested()) clearAnswer_ = TClearAnswer::Stop;
            if (clearAnswer_ == TClearAnswer::Stop) {
                SayRunStopped();
                break;
            }
            if (!entry.Checked) continue;
            const TOrderedTable* ordered = order.Find(entry.Name);
            const int group = ordered ? ordered->Group : -1;
            if (group >= 0 && !groupsDone.insert(group).second) continue;
            if (!RunUnit({entry.Name, group}, order)) break;
        }
        progress_.SetStatusText(strings::kCopyingData);
    } catch (const std::exception& e) {
        FinishTable(TTableOutcome::Result::Failed);
        ReportError(strings::kLabelStartUpload, &e);
    } catch (...) {
        FinishTable(TTableOutcome::Result::Failed);
        ReportError(strings::kLabelStartUpload, nullptr);
    }
}

std::vector<TQueryThread::TUnit> TQueryThread::UnitsOf(const std::vector<TTableEntry>& sequence,
                                                       const TTableOrder& order) {
    std::vector<TUnit> units;
    std::set<int> groups;
    for (const TTableEntry& entry : sequence) {
        if (!entry.Checked) continue;
        const TOrderedTable* ordered = order.Find(entry.Name);
        if (ordered && ordered->Group >= 0) {
            if (groups.insert(ordered->Group).second) units.push_back({entry.Name, ordered->Group});
            continue;
        }
        units.push_back({entry.Name, -1});
    }
    return units;
}

bool TQueryThread::RunUnit(const TUnit& unit, const TTableOrder& order) {
    if (unit.Group >= 0) return CopyGroup(order, unit.Group);
    const TTurn turn = BeginTurn(unit.Table);
    if (turn == TTurn::Stop) return false;
    if (turn == TTurn::Copy) {
        if (opt_.ScriptFilePerTable) scriptFileRewrite_ = true;
        CopyTable(unit.Table);
    }
    FinishTable(TTableOutcome::Result::Failed);
    AddInfoLine({});
    return true;
}

TQueryThread::TTurn TQueryThread::BeginTurn(const std::string& name, bool inGroup) {
    // After a lost connection nothing can be done any more; going on would
    // only report tables that were never touched.
    RequireConnection();
    // Side by side, a table's number is its place among the run's starts.
    tablesStarted_ = parent_ ? ++parent_->tablesStartedShared_ : tablesStarted_ + 1;
    progress_.SetStatusText(
        FormatText(strings::kStatusFormat, {strings::kCopyingData, Num(tablesStarted_), Num(tablesTotal_)}));
    outcome_ = TTableOutcome{};
    outcome_.Name = name;
    outcomeOpen_ = true;
    // Whether either side is empty is decided now, not when the databases
    // were opened. A stop cancels the counts.
    SetCancellable(true);
    CountAtStart(name);
    SetCancellable(false);
    if (IsStopRequested()) {
        clearAnswer_ = TClearAnswer::Stop;
        FinishTable(TTableOutcome::Result::Stopped);
        SayRunStopped();
        return TTurn::Stop;
    }
    const TTbl* source = SourceTables().Find(name);
    if (IsTableCompatible(TargetTables(), name) && !SourceAsOpened(name)) {
        FinishTable(TTableOutcome::Result::Failed);
    } else if (source && source->Empty) {
        AddInfoLine(FormatText(strings::kSourceTableEmpty, {name}));
        outcome_.SourceRows = 0;
        FinishTable(TTableOutcome::Result::SourceEmpty);
    } else if (TargetTables().IndexOfName(name) >= 0) {
        if (ClearTarget(name)) {
            if (!KeysAllowCopy(name, inGroup)) return TTurn::Done;
            // What the target does to the values it takes: rounding the
            // operator allowed, time stamps kept to a coarser step.
            std::vector<std::string> report = GetTableInfo(TargetTables(), ctx_.TargetDbKind, name);
            if (source)
                for (const std::string& note : CheckColumns(*source, *TargetTables().Find(name), ctx_.SourceDbKind,
                                                            ctx_.TargetDbKind, opt_.AllowRounding)
                                                   .Notes) {
                    AddInfoLine(note);
                    report.push_back(note);
                }
            host_.ShowTableInfo(report);
            return TTurn::Copy;
        }
        if (clearAnswer_ == TClearAnswer::Stop) {
            FinishTable(TTableOutcome::Result::Cancelled);
            SayRunStopped();
            return TTurn::Stop;
        }
    } else {
        FinishTable(TTableOutcome::Result::NotInTarget);
    }
    return TTurn::Done;
}

void RunTransfer(TQueryThread& run, TCallQueue& calls, const std::function<void()>& tick) {
    run.Start();
    std::uint32_t last = TickCount();
    while (!run.Finished()) {
        calls.Serve(50);
        if (tick && TickCount() - last >= 1000) {
            last = TickCount();
            tick();
        }
    }
    run.Wait();
}

int CopyPercent(std::int64_t rows, std::int64_t total) {
    if (total <= 0 || rows <= 0) return 0;
    if (rows >= total) return 100;
    const std::int64_t scaled = rows * 100;
    std::int64_t q = scaled / total;
    const std::int64_t r = scaled % total;
    if (2 * r > total || (2 * r == total && q % 2 == 1)) ++q;
    return static_cast<int>(q);
}

}  // namespace trovix

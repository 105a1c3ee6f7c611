#pragma once
// TQueryThread: one transfer run. It walks the ticked tables of the table
// list in list order (parents before children where the target's foreign
// keys tie tables together, see TableOrder.h) and, for each, empties the
// target when it is to be
// emptied (ClearTarget), switches the target's triggers and indexes off,
// counts and copies the rows block by block, switches everything back on and
// sets the target's generators from the source (CopyTable). It talks to
// whoever started it only through ITransferHost.
//
// Life: construct with the open connections, the metadata lists and the
// options; Start() runs Execute on a thread of its own and returns at once
// (the main window's launch); RunTransfer() does the same and serves the
// calls the run hands to the caller's thread until it ends (command line,
// tests). Execute locks the main window, runs StartUpload (on the worker
// thread when ThreadCBox is set, else on the host's UI thread through
// RunOnUiThread), and always tears down: the stop lock goes, the window is
// given back, RunFinished is called. Each run is used once.
//
// Thread rules: RequestStop and IsStopRequested may be called from any
// thread (under the stop lock, which teardown removes: later requests do
// nothing). Everything else runs on the thread that runs StartUpload. The
// metadata lists are read and their Empty and Value members written by the
// run; nobody else touches them meanwhile. The source and target
// connections are used by the run only (the source also by its read-ahead
// thread while a table is copied, never by two threads at once).
//
// Tables side by side (TTransferOptions::ParallelTables > 1, Parallel.cpp):
// StartUpload then hands the tables, and the groups of tables tied by
// foreign keys as one piece each, to worker threads. Each worker is a
// TQueryThread of its own over connections of its own (the first over the
// run's, the others opened like them), so everything of a table's copy
// stays on one thread as in a serial run. What the workers share lives in
// the run that made them, each under its lock: the clear answer and the
// questions (askLock_), the journal (its own lock), the generators
// (generatorLock_), the status text (TProgressState's lock) and the host,
// which sees one call at a time (TParallelOutput). The metadata lists are
// shared without a lock: a worker writes the members of its own tables
// only, and nobody adds to or removes from a list during the run.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/UniversalQuery.h"
#include "schema/Lists.h"
#include "transfer/Host.h"
#include "transfer/KeyChecks.h"
#include "transfer/Options.h"
#include "transfer/SwitchJournal.h"
#include "transfer/TableOrder.h"
#include "transfer/dialect/SqlDialect.h"

namespace trovix {

enum class TClearAnswer { None, NoToAll, YesToAll, Stop };

class TCopyTransaction;
class TParallelOutput;
class TWorkerHost;

// One table of a group of tables tied by the target's foreign keys, from its
// turn to the group's end (TableGroups.cpp): what its turn decided, what was
// switched off for it, and how its copy ended, told once the group's rows
// are committed or rolled back.
struct TGroupMember {
    std::string Name;
    std::size_t Position = 0;        // its place in the group's copy order
    TTableOutcome Outcome;
    bool Clear = false;              // its old rows are deleted with the group
    bool WasEmpty = false;           // the target's Empty before the copy
    std::int64_t SourceCount = -1;   // counts of its turn
    std::int64_t TargetCount = -1;
    std::vector<const TTrigger*> TriggersOff;
    std::vector<const TIndex*> IndexesOff;
    // Filled as the copy ends (the outcome's result is held, not told).
    bool Ended = false;              // CopyTable ran and gave a result
    TTableOutcome::Result Result = TTableOutcome::Result::Failed;
    bool HadErrors = false;
    bool CopyComplete = false;       // every row of the source went in
    bool RefreshDue = false;         // its generators follow the copied rows
    bool VerifyDue = false;          // checksums once committed
    // Its data script's rows waiting for the group's commit.
    std::string PendingScript;
    std::string DataScript;
};

// The group being copied: its transaction and how far it got.
struct TGroupRun {
    TCopyTransaction* Tx = nullptr;
    TGroupMember* Current = nullptr;
    // The deletes of the group's old rows are committed (per block: with the
    // first block), so a later failure no longer brings them back.
    bool DeletesCommitted = false;
    bool Failed = false;
    std::string FailedTable;
};

class TQueryThread {
public:
    TQueryThread(const TTransferContext& context, TTransferOptions options, ITransferHost& host);
    ~TQueryThread();
    TQueryThread(const TQueryThread&) = delete;
    TQueryThread& operator=(const TQueryThread&) = delete;

    // Runs Execute on a thread of its own; returns at once.
    void Start();
    // True once Execute has torn down.
    bool Finished() const noexcept { return finished_.load(); }
    // Waits for the thread started by Start.
    void Wait();

    // The stop button. While the run counts a table or copies it (from the
    // target's delete to the last block), the request also cancels the
    // statements running on the source and the target, so that a statement
    // waiting on a lock or running long ends at once; the rollback and the
    // switching on that follow are never cancelled. Returns at once: the
    // cancels are sent from a thread of the run's own.
    void RequestStop();
    bool IsStopRequested();

    // The run's body and its per-run driver.
    void Execute();
    void StartUpload();
    // Hands a label and an error (or none) to the host's error sink.
    void ReportError(const std::string& label, const std::exception* error);

    // One table (TableCopy.cpp). ClearTarget only decides: the target's old
    // rows are deleted by CopyTable inside the transaction that commits the
    // new ones, so a table that is not copied keeps its rows. A table of a
    // group tied by foreign keys (CopyGroup) is emptied by the group, in the
    // group's transaction.
    bool ClearTarget(const std::string& table);
    void CopyTable(const std::string& table);
    // The order of the ticked tables by the target's foreign keys (read
    // from the target when a ticked table is there, and kept for the checks
    // of KeyChecks.h), with a line for each cycle and for an order other
    // than the list's. The list order when the keys cannot be read (after an
    // error line); no table holding rows is emptied then.
    TTableOrder PlanTableOrder();
    // Counts the table's rows on the source and, when the target has it, on
    // the target, and sets both records' Empty from the counts (a failed
    // count is reported and leaves the table counted as not empty).
    void CountAtStart(const std::string& table);
    // Reads the source table's columns again and compares them with those
    // of the opening: a table dropped or altered in the source since then is
    // not copied (false, after a line saying what changed and what to do),
    // so that no column is left empty or filled from another.
    bool SourceAsOpened(const std::string& table);

    // Triggers and indexes (Switching.cpp). `switched` (optional) receives
    // the objects whose statement succeeded.
    void SwitchTriggers(const TTriggerList& triggers, bool on, std::vector<const TTrigger*>* switched = nullptr);
    void SwitchIndexes(const TIdxList& indexes, bool on, std::vector<const TIndex*>* switched = nullptr);

    // Generators, sequences and counters (Generators.cpp).
    bool CheckGenIdTab();
    void RefreshIncrem(const TTriggerList& triggers, bool write);

    // Script export (ScriptExport.cpp): with an empty statement text the
    // schema part of `table`; with the head of an INSERT statement
    // ("INSERT INTO t (cols) VALUES (") and bound parameters (CB5 "Данные"),
    // one INSERT statement per row of the slots [offset, offset + rows).
    // Rows of the data script go to a pending file first and reach the
    // script file only when their rows are committed (CommitDataScript);
    // rolled-back rows are dropped (DiscardDataScript).
    void WriteScript(const std::string& statement, const db::ParamList* params, std::size_t offset,
                     std::size_t rows, const std::string& table);
    // Before the target is touched: asks the folder question and opens the
    // table's script file, so that a script that cannot be written stops the
    // run while the target is still as it was. False when the operator
    // declined the folder (no script is written). Errors pass on.
    bool PrepareScriptFile(const std::string& table);
    // The rows [offset, offset + rows) of a block just inserted, for the
    // data script; a script that fails is given up for the table with an
    // error line (the copy goes on, "с ошибками").
    void WriteDataScript(const std::string& head, const db::ParamList& params, std::size_t offset,
                         std::size_t rows, const std::string& table);
    void CommitDataScript();
    void DiscardDataScript();

    // One picture (PictureExport.cpp): `jpeg` holds the picture's data.
    void SavePicToFile(std::string_view jpeg, const std::string& name);

    // State a host or test may look at.
    TClearAnswer ClearAnswer() const noexcept { return clearAnswer_; }
    bool TableHadErrors() const noexcept { return tableHadErrors_; }
    // A step of the current table failed: its final line is "с ошибками".
    void MarkTableHadErrors() noexcept { tableHadErrors_ = true; }
    bool TransactionPerTable() const noexcept { return transactionPerTable_; }
    std::int64_t RowsDone() const noexcept { return rowsDone_; }
    int TablesTotal() const noexcept { return tablesTotal_; }
    int TablesStarted() const noexcept { return tablesStarted_; }
    const TTransferOptions& Options() const noexcept { return opt_; }
    const TTransferContext& Context() const noexcept { return ctx_; }
    ITransferHost& Host() noexcept { return host_; }

    // Queries of the run, bound by name to one of its connections.
    std::unique_ptr<TUniversalQuery> NewQuery(db::Connection& connection) const;
    // SetSQL and ExecQuery / OpenQuery, refusing (DbError) once a lost
    // connection has stopped every statement of the process: the query
    // wrapper would otherwise return without doing anything, and the run
    // would report work that never happened.
    static void ExecSql(TUniversalQuery& query, std::string_view sql);
    static void OpenSql(TUniversalQuery& query, std::string_view sql);
    static void RequireConnection();

    // A table, column, trigger, index or generator name as it stands in the
    // target's / the source's SQL: the dialect's Quote (QuoteName of
    // common/SqlNames.h with the connection's DB kind and SQL dialect).
    // std::invalid_argument when the name cannot be written there.
    std::string QuoteTarget(std::string_view name) const;
    std::string QuoteSource(std::string_view name) const;
    // What is sent to the source's and to the target's system (built from
    // the context's DB kinds and the connections' SQL dialects).
    const TSqlDialect& SourceSql() const noexcept { return *sourceSql_; }
    const TSqlDialect& TargetSql() const noexcept { return *targetSql_; }
    // Why table t cannot be copied because a name its copy would send cannot
    // be written into the source's or the target's SQL (the rest of the
    // refusal line after the table name); empty when every name can.
    std::string NameRefusalOf(const std::string& table) const;

private:
    // A worker of `parent`'s parallel run (Parallel.cpp) over the
    // connections of `context`, reporting through `host`.
    TQueryThread(const TTransferContext& context, ITransferHost& host, TQueryThread& parent);
    // One piece of the copy order: a table, or a group of tables tied by
    // foreign keys (Group >= 0, its index in the order's groups).
    struct TUnit {
        std::string Table;
        int Group = -1;
    };
    // The pieces of a run in copy order (a group once, at its first table).
    static std::vector<TUnit> UnitsOf(const std::vector<TTableEntry>& sequence, const TTableOrder& order);
    // Copies one piece as the serial loop does; false when the run ends
    // after it (its lines said).
    bool RunUnit(const TUnit& unit, const TTableOrder& order);
    // The pieces copied by up to ParallelTables workers; false when the run
    // cannot go parallel after all (the caller then copies them itself).
    bool RunParallel(const std::vector<TUnit>& units, const TTableOrder& order);
    // The worker thread's loop over the pieces left.
    struct TSchedule;
    void WorkerLoop(TSchedule& schedule, const std::vector<TUnit>& units, const TTableOrder& order,
                    TParallelOutput& output, TWorkerHost& host);
    // The answer "to all" (or stop) given by any worker of the run: taken
    // before this worker asks, told after it was answered (askLock_ held).
    void TakeSharedAnswer();
    void TellSharedAnswer();
    bool SharedStop();
    // "Run stopped by user", once per run however many of a parallel run's
    // workers see the stop.
    void SayRunStopped();

    db::Connection& Source() const { return *ctx_.DBSource; }
    db::Connection& Target() const { return *ctx_.DBTarget; }
    TTblList& SourceTables() const { return *ctx_.SourceTables; }
    TTblList& TargetTables() const { return *ctx_.TargetTables; }
    void AddInfoLine(const std::string& text) { host_.AddInfoLine(text); }
    void FinishTable(TTableOutcome::Result result);
    // A table's turn before its copy: counts, checks, and whether the
    // target is emptied (ClearTarget). Copy: the table is to be copied (its
    // outcome stays open); Done: its outcome is told; Stop: the run ends
    // (its lines are said).
    enum class TTurn { Copy, Done, Stop };
    // `inGroup`: the table is one of a group, whose keys among its tables
    // CopyGroup checks once every table's turn has come.
    TTurn BeginTurn(const std::string& table, bool inGroup = false);
    // The tables of one group (`group`, its index in the order's groups) in
    // copy order, emptied children first (the order's whole emptying order)
    // and committed together; false when the run ends before the group is
    // touched (its lines said).
    bool CopyGroup(const TTableOrder& order, int group);
    // Whether the target's foreign keys let the table's turn go on to its
    // copy (KeyChecks.h): a table that refers to itself must have source
    // rows that can be ordered, and outside a group no table that keeps its
    // rows may refer to it. False after the refusal lines, its outcome told.
    bool KeysAllowCopy(const std::string& table, bool inGroup);
    // The checks of the group's tables among themselves, before anything of
    // the group changes: the tables refused leave `members` (their lines
    // said, outcomes told); `nullFirst` receives the statements that clear
    // references of a cycle before the deletes.
    void CheckGroupKeys(const TTableOrder& order, int group, std::vector<TGroupMember>& members,
                        std::vector<TNullFirst>& nullFirst);
    // The target's foreign keys as the run read them (the run's own for a
    // worker of a parallel run).
    enum class TKeysState { NotRead, Read, Failed };
    const std::vector<TForeignKey>& TargetKeys() const;
    TKeysState KeysState() const;
    TKeySides KeySides() const;
    std::vector<std::string> TickedTables() const;
    // The line of a table that is not compatible: the column the target
    // would round (naming both types) when that is why, else the general one.
    void SayIncompatible(const std::string& table);
    // The group's end: commit or rollback, everything switched on again,
    // generators, checks, and each member's final lines and outcome.
    // `failed`: a step of the group failed before or between its tables'
    // copies (`failedTable` names where).
    void EndGroup(std::vector<TGroupMember>& members, TCopyTransaction& tx, bool failed, std::string failedTable);
    void TellMember(TGroupMember& member, bool rolledBack, const std::string& failedTable);
    // Opens and closes the span in which RequestStop cancels the running
    // statements (opening it after a stop starts the cancels); closing
    // waits for a cancel under way to be issued.
    void SetCancellable(bool on);
    // Starts the thread that cancels while the span is open (stopLock_ held).
    void StartCancelling();
    bool SwitchTrigger(TUniversalQuery& query, const TTrigger& trigger, bool on);
    bool SwitchIndex(TUniversalQuery& query, const TIndex& index, bool on);
    // Switches on exactly what the table's switch-off switched off: after
    // the copy, and after a table that is given up (its switch-off failed,
    // or its script could not be written). When the target could not write
    // its files, what failed is tried once more on a fresh attachment.
    void SwitchBackOn(const std::vector<const TTrigger*>& triggers, const std::vector<const TIndex*>& indexes);
    // The target's journal, opened (and locked) at the start of the run;
    // JournalError when it cannot be used: nothing is then switched off
    // (TargetBusyError: the run is refused).
    TSwitchJournal& Journal();
    // The run's journal when it is open, else null.
    TSwitchJournal* OpenedJournal();
    // Runs a switching statement with its journal entry: off, recorded
    // first; on, forgotten after.
    void ExecJournaled(TUniversalQuery& query, const std::string& sql, const TJournalEntry& entry, bool on);
    // At the end of the run: releases the journal, with a line when it still
    // names objects that could not be switched on.
    void CloseJournal();
    // Fast load (TTransferOptions::FastLoad): switches the target's forced
    // writes off at the start of the run, journalled first, and on again at
    // its end, whatever ended it. Forced writes that were off before the run
    // stay off; a target without them gets a line and the usual copy.
    void BeginFastLoad();
    void EndFastLoad();
    std::size_t BlockRows() const;
    std::size_t ReadAheadRows() const;
    std::size_t ReadAheadBytes() const;
    bool EnsureFolder(const std::string& folder, bool& asked, bool logFirst);
    std::string ScriptPath(const std::string& table) const;
    // The data script failed: it is given up for the table (error line,
    // pending rows dropped); the copy goes on "с ошибками".
    void GiveUpDataScript(const std::string& label, const std::exception& error);
    // Empties the target table inside the open transaction (the delete
    // triggers are switched off by then). False after the failure line.
    bool DeleteTargetRows(TUniversalQuery& query, const std::string& table);
    // Counts the target's rows inside the copy's transaction and compares
    // them with the rows the run put there; false (reported) on a mismatch.
    bool VerifyTargetCount(const std::string& table, std::int64_t expected, bool beforeCommit);
    // Per-column checksums of source and target after the commit.
    void VerifyChecksums(const std::string& table);
    // SELECT count(*) of the table on that connection (-1 without a row);
    // errors pass on. CountTable reports them and answers false.
    std::int64_t RowCount(db::Connection& connection, const std::string& table);
    bool CountTable(db::Connection& connection, const std::string& table, std::int64_t& count);
    void ShowPercent(std::int64_t sourceCount, int& lastPercent);

    TTransferContext ctx_;
    TTransferOptions opt_;
    ITransferHost& host_;
    // The run this one is a worker of; null for the run itself.
    TQueryThread* parent_ = nullptr;
    // The status text of the run (the host's; a worker's is its run's).
    TProgressState& progress_;
    // A parallel run's workers, for RequestStop (under stopLock_).
    std::vector<TQueryThread*> workers_;
    // What a parallel run's workers share (see the thread rules above).
    std::mutex askLock_;
    std::mutex journalLock_;
    std::mutex generatorLock_;
    std::mutex pictureLock_;
    std::atomic<int> tablesStartedShared_{0};
    std::unique_ptr<TSqlDialect> sourceSql_;
    std::unique_ptr<TSqlDialect> targetSql_;

    std::thread thread_;
    std::atomic<bool> finished_{false};

    std::mutex stopLock_;
    bool stopLockAlive_ = true;
    bool stopRequested_ = false;
    // The copy's statements may be cancelled by RequestStop (see SetCancellable).
    bool cancellable_ = false;
    // Sends the cancels after a stop while the span is open; woken when it closes.
    std::thread canceller_;
    std::condition_variable cancelWake_;

    TClearAnswer clearAnswer_ = TClearAnswer::None;
    // The run's stop line has been said (the run's own flag, under askLock_).
    bool stopLineSaid_ = false;
    std::int64_t rowsDone_ = 0;
    int tablesTotal_ = 0;
    int tablesStarted_ = 0;
    bool tableHadErrors_ = false;
    // The table is to be emptied inside its copy's transaction.
    bool clearPending_ = false;
    // Row counts taken when the table's turn came (-1: not counted).
    std::int64_t sourceCount_ = -1;
    std::int64_t targetCount_ = -1;
    // The data script of the current table: rows waiting for their commit,
    // and whether the script has failed (it is then given up for the table).
    std::string pendingScriptPath_;
    std::string dataScriptPath_;
    bool dataScriptBroken_ = false;
    bool transactionPerTable_ = false;
    bool scriptFileRewrite_ = false;
    // The generators the run's scripts create already (names as the
    // catalogue gives them): two tables that share one get it once, so the
    // files of a run run one after another.
    std::set<std::string> scriptedGenerators_;
    bool imageDirExists_ = false;
    bool imageDirAsked_ = false;
    bool scriptDirAsked_ = false;

    // A switching statement failed because the target could not write its
    // files (SwitchBackOn then opens the target again and retries).
    bool targetStorageFailed_ = false;
    // What this run has switched off and not yet on (see Journal()).
    std::unique_ptr<TSwitchJournal> journal_;
    // This run switched the target's forced writes off and has not yet
    // switched them on.
    bool forcedWritesOff_ = false;

    // The group of tables tied by foreign keys being copied; null outside one.
    TGroupRun* group_ = nullptr;
    // The target's foreign keys, read at the start of the run.
    std::vector<TForeignKey> keys_;
    TKeysState keysState_ = TKeysState::NotRead;

    // The table being handled, for TableFinished.
    TTableOutcome outcome_;
    bool outcomeOpen_ = false;
};

// What the run does to one table, in pieces that read nothing but what they
// are given (or, for the reads, send nothing that changes a database), so
// that the plan of a run (Plan.h) answers from the same rules the run obeys.
//
// The triggers and indexes a table's switch-off switches off (Switching.cpp):
// those active now, less the key indexes and the indexes the target's system
// cannot switch off and on again.
std::vector<const TTrigger*> TriggersToSwitch(const TTriggerList& triggers);
std::vector<const TIndex*> IndexesToSwitch(const TSqlDialect& target, const TIdxList& indexes);
// The generators (sequences, counters) a table's copy sets on the target:
// those of its triggers, in trigger order (Generators.cpp).
std::vector<TGenerator*> GeneratorsCarried(const TTriggerList& triggers);
// The current value of a generator through `query` (bound to the database
// `sql` speaks to). Where the system has no current value yet (an Oracle
// sequence this session has not used) and mayAdvance is set, the next value
// is taken, which moves the sequence on by one; without it the read fails.
// Errors (no row, a null, the server's) pass on as exceptions.
std::int64_t ReadGeneratorValue(TUniversalQuery& query, const TSqlDialect& sql, const std::string& name,
                                bool mayAdvance);
// Why table t cannot be copied for a name its copy cannot write into the
// source's or the target's SQL (TQueryThread::NameRefusalOf); empty when
// every name can be written, or when the target lacks the table.
std::string TableNameRefusal(const TTblList& sourceTables, const TTblList& targetTables, const TSqlDialect& sourceSql,
                             const TSqlDialect& targetSql, const std::string& table);
// SELECT count(*) of a table on the connection (-1 without a row); the name
// as the connection's SQL writes it. Errors pass on (TableCopy.cpp).
std::int64_t CountRows(db::Connection& connection, const std::string& quotedTable);
// Whether the run asks the operator before it empties a target table (the
// table holds rows and the options ask; an answer "to all" given during the
// run then stands for the rest).
bool AsksBeforeClear(const TTransferOptions& options, bool targetEmpty);
// The foreign keys the database of `connection` enforces (its catalogue,
// as `dialect` asks for it): child table, parent table, constraint, names
// as the catalogue gives them. Errors pass on.
std::vector<TForeignKey> ReadForeignKeys(db::Connection& connection, const TSqlDialect& dialect);
// The target's foreign keys that order and guard a run with these options:
// none unless the options ask for them and a ticked table exists in the
// target. The catalogue's transaction is ended either way (rolled back on an
// error, which passes on).
std::vector<TForeignKey> ReadOrderingKeys(db::Connection& target, const TSqlDialect& sql,
                                          const TTransferOptions& options, const TTblList& targetTables);

// Runs a whole transfer for a host whose UI thread is the calling thread:
// starts the run and serves the calls it hands to this thread (the
// unthreaded StartUpload among them) until it has ended. `tick` runs about
// once a second meanwhile (the progress ticker).
void RunTransfer(TQueryThread& run, TCallQueue& calls, const std::function<void()>& tick = {});

// The percentage of the progress text: rows * 100 / total to the nearest
// integer (an exact half to the even one), at most 100 (rows added after
// the count); 0 when the total is unknown (the count failed: 0 or less).
int CopyPercent(std::int64_t rows, std::int64_t total);

}  // namespace trovix

// Tables side by side: up to ParallelTables workers take the pieces of the
// copy order (a table, or a group of tables tied by foreign keys, which
// stays one piece on one pair of connections) one after another, each
// over a source and a target connection of its own. The first worker uses
// the run's own two connections, the others attachments opened like them
// (same configuration, same user and password, kept in memory only).
//
// The operator reads a table's lines together and the summary in list
// order: the piece first in the order that has not ended writes to the host
// as it goes, the others keep their lines until it is their turn
// (TParallelOutput). Everything else a table does happens on its worker's
// thread exactly as in a serial run.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "db/Connection.h"
#include "transfer/Report.h"
#include "transfer/Strings.h"
#include "transfer/TransferRun.h"

namespace trovix {

namespace {

// The extra connections' names: unique in the process, so that the queries
// of a worker are bound to its own connection.
std::atomic<unsigned> parallelConnections{0};

std::string ExtraName(const db::Connection& main) {
    return main.Name() + "#parallel" + std::to_string(++parallelConnections);
}

}  // namespace

// The host calls of a parallel run in the order of its pieces. One call
// reaches the host at a time (hosts expect the calls of one thread).
class TParallelOutput {
public:
    using Call = std::function<void(ITransferHost&)>;

    TParallelOutput(ITransferHost& host, std::size_t pieces) : host_(host), kept_(pieces), ended_(pieces, false) {}

    // A line (or outcome, or report) of piece `piece`: to the host now when
    // the piece is the one shown, else kept for its turn.
    void Emit(std::size_t piece, Call call) {
        std::lock_guard lock(mutex_);
        if (piece == shown_) {
            call(host_);
            return;
        }
        kept_[piece].push_back(std::move(call));
    }

    // The piece has ended: when it was the one shown, the next pieces' kept
    // calls follow, up to the first piece still under way, which is shown
    // from then on.
    void End(std::size_t piece) {
        std::lock_guard lock(mutex_);
        ended_[piece] = true;
        while (shown_ < ended_.size() && ended_[shown_]) {
            ++shown_;
            if (shown_ == kept_.size()) break;
            for (Call& call : kept_[shown_]) {
                try {
                    call(host_);
                } catch (...) {
                    // A host that fails to show a kept line cannot be told
                    // either; the piece's own thread has moved on.
                }
            }
            kept_[shown_].clear();
        }
    }

    // A call outside the order (questions, progress, events), between two
    // calls of the order.
    template <class F>
    auto Direct(F&& call) {
        std::lock_guard lock(mutex_);
        return call(host_);
    }

    // The preview stops following its query while any worker copies.
    void SuspendPreview() {
        std::lock_guard lock(mutex_);
        if (previewHolds_++ == 0) host_.SuspendPreview();
    }
    void ResumePreview() {
        std::lock_guard lock(mutex_);
        if (previewHolds_ > 0 && --previewHolds_ == 0) host_.ResumePreview();
    }

private:
    ITransferHost& host_;
    std::mutex mutex_;
    std::size_t shown_ = 0;
    std::vector<std::vector<Call>> kept_;
    std::vector<bool> ended_;
    int previewHolds_ = 0;
};

// A worker's host: its piece's calls go through the run's output.
class TWorkerHost : public ITransferHost {
public:
    explicit TWorkerHost(TParallelOutput& output, ITransferHost& host) : output_(output), host_(host) {}

    void SetPiece(std::size_t piece) { piece_ = piece; }

    void AddInfoLine(const std::string& text) override {
        output_.Emit(piece_, [text](ITransferHost& h) { h.AddInfoLine(text); });
    }
    void HandleException(const std::string& operation, const std::exception* error) override {
        // Kept lines outlive the error: its text goes with them.
        const bool withError = error != nullptr;
        const std::runtime_error copy(withError ? error->what() : "");
        output_.Emit(piece_, [operation, withError, copy](ITransferHost& h) {
            h.HandleException(operation, withError ? &copy : nullptr);
        });
    }
    ClearReply AskClear(const std::string& question, const std::string& table) override {
        return output_.Direct([&](ITransferHost& h) { return h.AskClear(question, table); });
    }
    ClearReply AskClearCounted(const std::string& question, const std::string& table, std::int64_t rows) override {
        return output_.Direct([&](ITransferHost& h) { return h.AskClearCounted(question, table, rows); });
    }
    int AskYesNo(const std::string& text) override {
        return output_.Direct([&](ITransferHost& h) { return h.AskYesNo(text); });
    }
    void ShowTableInfo(const std::vector<std::string>& lines) override {
        output_.Emit(piece_, [lines](ITransferHost& h) { h.ShowTableInfo(lines); });
    }
    void ProcessEvents() override {
        output_.Direct([](ITransferHost& h) { h.ProcessEvents(); });
    }
    // The run locks and frees the window itself.
    void DisableMainWindow() override {}
    void RestoreMainWindow() override {}
    void SuspendPreview() override { output_.SuspendPreview(); }
    void ResumePreview() override { output_.ResumePreview(); }
    void RunOnUiThread(const std::function<void()>& call) override { host_.RunOnUiThread(call); }
    void RowsProgress(const std::string& table, std::int64_t rows, std::int64_t total) override {
        output_.Direct([&](ITransferHost& h) { h.RowsProgress(table, rows, total); });
    }
    void TableFinished(const TTableOutcome& outcome) override {
        output_.Emit(piece_, [outcome](ITransferHost& h) { h.TableFinished(outcome); });
    }

private:
    TParallelOutput& output_;
    ITransferHost& host_;
    std::size_t piece_ = 0;
};

// Which piece comes next, and whether the run has ended.
struct TQueryThread::TSchedule {
    std::mutex mutex;
    std::size_t next = 0;
    bool ended = false;        // no further piece starts
    bool stopSeen = false;     // ended by a stop or a cancelled question
};

void TQueryThread::TakeSharedAnswer() {
    // Called with the run's askLock_ held. An own stop stays a stop.
    if (clearAnswer_ != TClearAnswer::Stop && parent_->clearAnswer_ != TClearAnswer::None)
        clearAnswer_ = parent_->clearAnswer_;
}

void TQueryThread::TellSharedAnswer() {
    if (clearAnswer_ != TClearAnswer::None) parent_->clearAnswer_ = clearAnswer_;
}

bool TQueryThread::SharedStop() {
    std::lock_guard lock(askLock_);
    return clearAnswer_ == TClearAnswer::Stop;
}

void TQueryThread::SayRunStopped() {
    TQueryThread& run = parent_ ? *parent_ : *this;
    {
        std::lock_guard lock(run.askLock_);
        if (run.stopLineSaid_) return;
        run.stopLineSaid_ = true;
    }
    AddInfoLine(strings::kRunStoppedByUser);
}

void TQueryThread::WorkerLoop(TSchedule& schedule, const std::vector<TUnit>& units, const TTableOrder& order,
                              TParallelOutput& output, TWorkerHost& host) {
    for (;;) {
        std::size_t piece = 0;
        {
            std::lock_guard lock(schedule.mutex);
            if (schedule.ended || schedule.next == units.size()) return;
            // As between two tables of a serial run: a stop, or a cancelled
            // question of another worker, starts nothing more.
            if (parent_->IsStopRequested() || parent_->SharedStop()) {
                schedule.ended = true;
                schedule.stopSeen = true;
                return;
            }
            piece = schedule.next++;
        }
        host.SetPiece(piece);
        bool goOn = true;
        try {
            goOn = RunUnit(units[piece], order);
        } catch (const std::exception& e) {
            // As the serial loop's end: the table fails and the run ends.
            FinishTable(TTableOutcome::Result::Failed);
            ReportError(strings::kLabelStartUpload, &e);
            goOn = false;
        } catch (...) {
            FinishTable(TTableOutcome::Result::Failed);
            ReportError(strings::kLabelStartUpload, nullptr);
            goOn = false;
        }
        {
            std::lock_guard lock(schedule.mutex);
            if (!goOn) schedule.ended = true;
        }
        output.End(piece);
        if (clearAnswer_ == TClearAnswer::Stop) {
            // This worker's table was stopped (or its question cancelled):
            // the others start nothing more either.
            std::lock_guard lock(parent_->askLock_);
            parent_->clearAnswer_ = TClearAnswer::Stop;
        }
    }
}

bool TQueryThread::RunParallel(const std::vector<TUnit>& units, const TTableOrder& order) {
    // A script's files are written table after table, and an unthreaded run
    // holds the thread the workers' calls would need.
    if (opt_.WriteScripts) {
        AddInfoLine(strings::kParallelScripts);
        return false;
    }
    if (!opt_.RunOnWorkerThread) {
        AddInfoLine(strings::kParallelUnthreaded);
        return false;
    }
    const std::size_t wanted = std::min<std::size_t>(static_cast<std::size_t>(opt_.ParallelTables), units.size());

    // The connections of the workers after the first, opened before any
    // table is touched; one that cannot be opened leaves fewer workers.
    std::vector<std::unique_ptr<db::Connection>> extra;
    std::vector<TTransferContext> contexts{ctx_};
    for (std::size_t i = 1; i < wanted; ++i) {
        try {
            RequireConnection();
            auto source = std::make_unique<db::Connection>(ExtraName(Source()));
            source->OpenLike(Source());
            auto target = std::make_unique<db::Connection>(ExtraName(Target()));
            target->OpenLike(Target());
            TTransferContext c = ctx_;
            c.DBSource = source.get();
            c.DBTarget = target.get();
            extra.push_back(std::move(source));
            extra.push_back(std::move(target));
            contexts.push_back(c);
        } catch (const std::exception& e) {
            ReportError(strings::kLabelParallelConnection, &e);
            AddInfoLine(FormatText(strings::kParallelFewer, {Num(static_cast<std::int64_t>(contexts.size()))}));
            break;
        }
    }
    if (contexts.size() < 2) return false;
    AddInfoLine(FormatText(strings::kParallelStarts, {Num(static_cast<std::int64_t>(contexts.size()))}));

    TParallelOutput output(host_, units.size());
    std::vector<std::unique_ptr<TWorkerHost>> hosts;
    std::vector<std::unique_ptr<TQueryThread>> workers;
    for (const TTransferContext& c : contexts) {
        hosts.push_back(std::make_unique<TWorkerHost>(output, host_));
        workers.push_back(std::unique_ptr<TQueryThread>(new TQueryThread(c, *hosts.back(), *this)));
    }
    {
        std::lock_guard lock(stopLock_);
        for (const auto& w : workers) {
            workers_.push_back(w.get());
            // A stop requested while the workers were made.
            if (stopRequested_) w->RequestStop();
        }
    }
    TSchedule schedule;
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < workers.size(); ++i) {
        try {
            threads.emplace_back([&, i] { workers[i]->WorkerLoop(schedule, units, order, output, *hosts[i]); });
        } catch (const std::system_error& e) {
            // No thread for this worker: the others take its share.
            ReportError(strings::kLabelParallelConnection, &e);
            break;
        }
    }
    if (threads.empty()) {
        std::lock_guard lock(stopLock_);
        workers_.clear();
        return false;
    }
    for (std::thread& t : threads) t.join();
    {
        std::lock_guard lock(stopLock_);
        workers_.clear();
    }
    // Workers that found the run stopped between two pieces: said after the
    // lines of every piece, as a serial run says it after its last table's
    // (unless a stopped piece said it already).
    if (schedule.stopSeen) SayRunStopped();
    workers.clear();
    extra.clear();
    return true;
}

}  // namespace trovix

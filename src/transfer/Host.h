#pragma once
// The transfer run's only way to reach whoever started it. The run knows no
// window: it adds log lines, reports errors, asks its two questions, shows
// the table report, lets the UI breathe after each block and locks the main
// window for its duration through this interface. Three hosts exist: the
// main window (it hands every call to its UI thread and waits), the command
// line (terminal and options) and the tests (scripted answers).
//
// Thread rules: the run calls the host from the thread that runs it (the
// worker, or the UI thread when the run is not threaded), one call at a
// time. Every call blocks until done: lines therefore appear in call order.
// RunOnUiThread must run its argument on the host's UI thread and return
// only after it did (directly when already there).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transfer/Progress.h"

namespace trovix {

// Answers to the clear question of a non-empty target table.
enum class ClearReply { Yes, No, Cancel, NoToAll, YesToAll };

// How one ticked table of a run ended; for summaries.
struct TTableOutcome {
    enum class Result {
        Copied,           // every step succeeded
        CopiedWithErrors, // copied, but some step failed ("с ошибками")
        Failed,           // the copy failed or was stopped; see RowsCopied
        Stopped,          // the stop request ended the copy of this table
        SwitchOffFailed,  // triggers, indexes or generators could not be switched off: not copied
        SourceEmpty,      // the source table holds no rows
        NotInTarget,      // the target has no table of that name
        Incompatible,     // the target table cannot take the source's rows
        KeptNotEmpty,     // the target holds rows and the answer was to keep them
        ClearFailed,      // the target could not be emptied
        Cancelled,        // the clear question was cancelled at this table
        RefusedByKeys,    // the target's foreign keys forbid emptying or filling it (KeyChecks.h)
    };
    std::string Name;
    Result Outcome = Result::Failed;
    std::int64_t SourceRows = -1;  // -1: not counted
    std::int64_t RowsCopied = 0;   // rows of this run that stay in the target
    double Seconds = 0;            // from switching off to the final line
    // What the check after the copy found: empty when there was none,
    // else a short text ("rows ok", "rows differ", "checksum ok",
    // "checksum differs: COLUMN").
    std::string Check;
};

const char* OutcomeName(TTableOutcome::Result result);
// Copied and SourceEmpty count as success.
bool OutcomeSucceeded(TTableOutcome::Result result);

class ITransferHost {
public:
    virtual ~ITransferHost() = default;

    // A line of the process information pane (and the log file); an empty
    // text adds an empty line.
    virtual void AddInfoLine(const std::string& text) = 0;
    // The error sink of the run: an error line for the operation (label)
    // and the error, which may be absent.
    virtual void HandleException(const std::string& operation, const std::exception* error) = 0;
    // The clear question (Yes, No, Cancel, No to All, Yes to All) about a
    // target table, blocking until answered. An exception counts as Cancel.
    virtual ClearReply AskClear(const std::string& question, const std::string& table) = 0;
    // The same question with the target table's row count (-1 when it could
    // not be counted), for hosts that show it; the others are asked AskClear.
    virtual ClearReply AskClearCounted(const std::string& question, const std::string& table, std::int64_t rows) {
        (void)rows;
        return AskClear(question, table);
    }
    // The yes/no question "Внимание!": kIdYes or kIdNo (Messages.h).
    virtual int AskYesNo(const std::string& text) = 0;
    // Replaces the table report with these lines.
    virtual void ShowTableInfo(const std::vector<std::string>& lines) = 0;
    // Lets the UI process its pending events (after each inserted block).
    virtual void ProcessEvents() = 0;
    // The main window's controls off for the run, and back as they were.
    virtual void DisableMainWindow() = 0;
    virtual void RestoreMainWindow() = 0;
    // The preview of the source rows stops following its query during a
    // table's copy, and follows it again.
    virtual void SuspendPreview() = 0;
    virtual void ResumePreview() = 0;
    // Runs `call` on the UI thread and waits for it; exceptions pass on.
    virtual void RunOnUiThread(const std::function<void()>& call) = 0;
    // Rows of the table being copied are in the target: `rows` of `total`
    // (the source's count; 0 when it could not be counted). Told after
    // every piece inserted and every block ended, so at least once per
    // block; the rows of the block under way count before their commit.
    // For hosts that draw a progress line of their own (the command line);
    // the window's caption follows Progress().
    virtual void RowsProgress(const std::string& table, std::int64_t rows, std::int64_t total) {
        (void)table;
        (void)rows;
        (void)total;
    }
    // A ticked table has ended (whatever its outcome).
    virtual void TableFinished(const TTableOutcome& outcome) { (void)outcome; }
    // The run has ended and torn down; the progress window can go.
    virtual void RunFinished() {}

    // Progress text and its update rule, shared with the host's ticker.
    TProgressState& Progress() noexcept { return progress_; }

private:
    TProgressState progress_;
};

// Calls handed to one serving thread (the "UI thread" of the command line
// and of the tests): Call runs a function there and waits; Serve runs what
// is queued. A Call made on the serving thread itself runs at once.
//
// Thread rules: Call from any thread; Serve only on the serving thread,
// which is the thread that constructed the queue.
class TCallQueue {
public:
    TCallQueue();
    void Call(const std::function<void()>& call);
    // Runs queued calls until timeoutMs has passed or Wake() was called.
    void Serve(int timeoutMs);
    void Wake();
    bool OnServingThread() const noexcept { return std::this_thread::get_id() == serving_; }

private:
    struct Item {
        const std::function<void()>* Call = nullptr;
        std::exception_ptr Error;
        bool Done = false;
    };
    std::thread::id serving_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Item*> queue_;
    bool woken_ = false;
};

}  // namespace trovix

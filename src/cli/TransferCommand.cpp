// trovix-cli transfer: a whole transfer without a window.
//
//   trovix-cli transfer --source NAME --target NAME (--tables T1,T2,... | --all) [options]
//
// Opens both stored configurations, reads their tables (and the target's
// indexes, triggers and generators), compares them, ticks the tables asked
// for and runs the transfer with the options given as flags. It prints the
// time-stamped lines of the process information pane on stdout, a progress
// line on stderr when stderr is a terminal (the caption with the elapsed
// time, and the table under way with its rows copied, the source's rows and
// the percentage, redrawn in place after every piece of rows), and a summary
// table at the end. Ctrl-C (SIGINT), SIGTERM or SIGHUP (the terminal or the ssh session
// closed) is the stop button: the statement under way is cancelled, the table is
// rolled back (per table) and switched on again, and the run ends; further
// signals only repeat that a stop is under way. A reader that goes away
// (`trovix-cli transfer ... | head`) ends the printing on stdout only: the
// run goes on to its end (the log file still gets every line) and the exit
// status is that of the transfer.
//
// Whatever the run waits for, a stop ends the program within --stop-grace
// seconds (StopSignals).
//
// Exit status: 0 when every ticked table was copied without errors (or its
// source was empty), 1 otherwise, 2 for a wrong command line.
//
// With --summary-json FILE the command also writes the run's summary as a
// JSON document for automation (SummaryJson.h): every way the command ends
// writes it, a failed opening and a stop included, and so does the end of
// the process after --stop-grace.
//
//   trovix-cli plan --source NAME --target NAME (--tables T1,T2,... | --all)
//
// Opens both as the transfer does and prints what its run would do (Plan.h),
// changing nothing in either database: not even what an interrupted run left
// switched off is switched on. Exit status: 0 when every table asked for can
// be copied, 1 otherwise, 2 for a wrong command line.
//
//   trovix-cli repair --target NAME
//
// Switches on what an interrupted run (killed, crashed, power lost) left
// switched off on the target, from the target's journal (SwitchJournal.h);
// the transfer command and the window do the same when they open a target.
// Exit status: 0 when nothing is left off, 1 when something could not be
// switched on (the journal keeps it) or the target could not be opened.

#include <CLI/CLI.hpp>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "cli/Commands.h"
#include "cli/SummaryJson.h"
#include "common/DataBaseUtils.h"
#include "platform/Folders.h"
#include "platform/Sync.h"
#include "platform/Text.h"
#include "schema/DataModule.h"
#include "transfer/Compare.h"
#include "transfer/LogFile.h"
#include "transfer/Messages.h"
#include "transfer/Plan.h"
#include "transfer/Report.h"
#include "transfer/Session.h"
#include "transfer/Strings.h"
#include "transfer/SwitchJournal.h"
#include "transfer/TransferRun.h"

namespace trovix::cli {

namespace {

enum class ClearMode { Ask, YesToAll, NoToAll, NeverAsk };

struct TransferArgs {
    std::string Source;
    std::string Target;
    std::vector<std::string> Tables;
    bool All = false;
    std::string ClearText = "never-ask";
    ClearMode Clear = ClearMode::NeverAsk;
    std::string Transaction = "per-table";
    bool NoThread = false;
    std::string Pictures;
    std::string ImageDir;
    std::vector<std::string> Scripts;
    std::string ScriptFile;
    std::string LogFile;
    bool LogAppend = false;
    bool LogOverwrite = false;
    std::string StartDir;
    bool CreateFolders = false;
    bool Verbose = false;
    bool Verify = false;
    bool FastLoad = false;
    bool AllowRounding = false;
    int Parallel = 1;
    std::size_t BlockRows = 0;
    std::size_t ReadAheadRows = 0;
    std::size_t ReadAheadMb = 0;
    int LockTimeout = 0;   // 0: the configuration's (LockTimeout, else the driver's default)
    int LoginTimeout = 0;  // 0: the configuration's (LoginTimeout, else the driver's default)
    int StopGrace = 3;
    std::string SummaryJson;
};

// Ctrl-C, SIGTERM and SIGHUP become stop requests, taken by a thread of
// their own through a signal descriptor: the signals are blocked in every
// thread the command starts (the database engine's included), so none of
// them is ever killed in the middle of switching a target. An event descriptor wakes the
// thread at the end, so that the command ends without waiting.
//
// Every stop is honoured: the run cancels the statement it waits for, and
// whatever cannot be cancelled (a login or a server that does not answer,
// a long read of the registry, a frozen server) is cut short here: when the
// command has not ended `grace` seconds after the first signal, the process
// ends with a line saying what is left. Nothing of it is lost: the rows of
// the transaction under way were never committed, and what the run switched
// off on the target is named in its journal, which the next opening of the
// target restores.
class StopSignals {
public:
    explicit StopSignals(std::string target = {}, int graceSeconds = kDefaultStopGraceSeconds)
        : target_(std::move(target)), grace_(graceSeconds) {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
        signals_ = signalfd(-1, &set_, SFD_CLOEXEC);
        wake_ = eventfd(0, EFD_CLOEXEC);
        thread_ = std::thread([this] { Wait(); });
    }
    // The signals stay blocked: the command ends the program, and a Ctrl-C
    // that arrives while it prints its summary must not kill it then.
    ~StopSignals() {
        done_ = true;
        const std::uint64_t one = 1;
        if (wake_ >= 0 && ::write(wake_, &one, sizeof one) < 0) {
            // The thread still sees done_ at its next turn.
        }
        thread_.join();
        const timespec none{0, 0};
        while (sigtimedwait(&set_, nullptr, &none) > 0) {
        }
        if (signals_ >= 0) ::close(signals_);
        if (wake_ >= 0) ::close(wake_);
    }
    void Attach(TQueryThread* run) {
        std::lock_guard lock(mutex_);
        run_ = run;
        if (run_ && count_ > 0) run_->RequestStop();
    }
    bool Requested() const { return count_.load() > 0; }
    // Called by the thread that ends the process after the grace, before it
    // ends it (the summary file); must not wait for the run.
    void SetLastWords(std::function<void()> lastWords) {
        std::lock_guard lock(mutex_);
        lastWords_ = std::move(lastWords);
    }
    // The work a stop must interrupt is over (what follows is printing):
    // the process is no longer ended for a late stop.
    void WorkEnded() { workEnded_ = true; }

    static constexpr int kDefaultStopGraceSeconds = 3;

private:
    // The next signal, or -1 when none came within timeoutMs (-1: no limit).
    int NextSignal(int timeoutMs) {
        if (signals_ < 0 || wake_ < 0) {
            // Without descriptors: poll the pending signals.
            const timespec step{0, 100 * 1000 * 1000};
            return sigtimedwait(&set_, nullptr, &step);
        }
        pollfd fds[2] = {{signals_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(fds, 2, timeoutMs) <= 0 || !(fds[0].revents & POLLIN)) return -1;
        signalfd_siginfo info{};
        if (::read(signals_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return -1;
        return static_cast<int>(info.ssi_signo);
    }

    void Wait() {
        std::chrono::steady_clock::time_point firstStop;
        while (!done_) {
            const int sig = NextSignal(count_ > 0 ? 100 : -1);
            if (count_ > 0 && !done_ && !workEnded_ &&
                std::chrono::steady_clock::now() - firstStop >= std::chrono::seconds(grace_))
                EndProcess();
            if (sig != SIGINT && sig != SIGTERM && sig != SIGHUP) continue;
            const int n = ++count_;
            if (n == 1) firstStop = std::chrono::steady_clock::now();
            std::lock_guard lock(mutex_);
            if (run_) run_->RequestStop();
            if (n == 1)
                std::fprintf(stderr, "\ntrovix-cli: stopping: the statement under way is cancelled; the target's triggers "
                                     "and indexes are switched on again before the program ends (if the run has not "
                                     "ended within %d s, the program ends then).\n",
                             grace_);
            else
                std::fprintf(stderr, "\ntrovix-cli: already stopping, please wait.\n");
        }
    }

    // The run did not end after the stop: a database does not answer, not
    // even to the cancel. The process ends here; _exit, since the run's
    // thread still holds the connections that destructors would close.
    [[noreturn]] void EndProcess() {
        std::string left = "nothing is left switched off on the target";
        if (!target_.empty()) {
            const std::string journal = JournalFile(target_);
            std::error_code ec;
            if (std::filesystem::exists(journal, ec))
                left = "the triggers and indexes this run switched off on the target are named in " + journal +
                       " and are switched on again when \"" + target_ +
                       "\" is opened next (trovix-cli transfer, the window, or trovix-cli repair --target " +
                       target_ + ")";
        }
        std::fprintf(stderr,
                     "\ntrovix-cli: the run has not ended %d s after the stop: a database does not answer and the "
                     "statement under way could not be cancelled. The program ends now. The rows of the transaction "
                     "under way were not committed and do not stay (the database rolls them back); %s.\n",
                     grace_, left.c_str());
        {
            std::lock_guard lock(mutex_);
            try {
                if (lastWords_) lastWords_();
            } catch (...) {
                // The process ends all the same; the lines above say what is left.
            }
        }
        std::fflush(stderr);
        std::fflush(stdout);
        ::_exit(kExitFailed);
    }

    std::string target_;
    int grace_;
    std::atomic<bool> workEnded_{false};
    sigset_t set_{};
    int signals_ = -1;
    int wake_ = -1;
    std::atomic<bool> done_{false};
    std::atomic<int> count_{0};
    std::mutex mutex_;
    TQueryThread* run_ = nullptr;
    std::function<void()> lastWords_;
    std::thread thread_;
};

// Standard output, which the reader may close before the run ends (a pipe
// into `head`, a closed terminal). SIGPIPE is ignored (main()), so a write
// then fails with EPIPE (EIO for a terminal that hung up): printing ends
// there, with one note on stderr, and the caller goes on with its work.
// Thread rules: callers serialise their calls.
class StdoutPrinter {
public:
    void Print(std::string_view text) {
        if (gone_) return;
        const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
        if (written && std::fflush(stdout) == 0) return;
        const int error = errno;
        std::clearerr(stdout);
        if (error != EPIPE && error != EIO) return;
        gone_ = true;
        std::fprintf(stderr, "trovix-cli: standard output was closed (%s); nothing more is printed there, the "
                             "transfer goes on to its end.\n", std::strerror(error));
    }

private:
    bool gone_ = false;
};

// The command line's host: lines to stdout (and the log file), questions
// from the options or the terminal, progress on stderr.
class CliHost : public ITransferHost {
public:
    // `summary` (optional) collects the tables' outcomes with their error
    // lines, and the error lines outside any table.
    CliHost(const TransferArgs& args, TCallQueue& calls, const StopSignals& stop, RunSummary* summary = nullptr)
        : args_(args), calls_(calls), stop_(stop), summary_(summary), progressShown_(::isatty(STDERR_FILENO) == 1) {}

    void AddInfoLine(const std::string& text) override {
        std::lock_guard lock(mutex_);
        ClearProgress();
        const std::string line = InfoLine(text);
        out_.Print(line + "\n");
        if (!args_.LogFile.empty()) log_.WriteToLog(line, args_.LogFile, !args_.LogOverwrite);
    }
    void HandleException(const std::string& operation, const std::exception* error) override {
        const std::string text = ErrorLineText(operation, error);
        if (summary_) {
            std::lock_guard lock(mutex_);
            summary_->RunErrors.push_back(text);
        }
        AddInfoLine(text);
    }
    ClearReply AskClear(const std::string& question, const std::string& table) override {
        switch (args_.Clear) {
            case ClearMode::YesToAll: return ClearReply::YesToAll;
            case ClearMode::NoToAll: return ClearReply::NoToAll;
            case ClearMode::NeverAsk: return ClearReply::Yes;
            case ClearMode::Ask: break;
        }
        const std::string answer = Ask(table + ": " + std::string(Trim(question)) +
                                       " [y]es, [n]o, [c]ancel, no to all [na], yes to all [ya]: ");
        if (answer == "y" || answer == "yes") return ClearReply::Yes;
        if (answer == "n" || answer == "no") return ClearReply::No;
        if (answer == "na") return ClearReply::NoToAll;
        if (answer == "ya") return ClearReply::YesToAll;
        return ClearReply::Cancel;
    }
    int AskYesNo(const std::string& text) override {
        if (args_.CreateFolders) return kIdYes;
        const std::string answer = Ask(text + " [y]es, [n]o: ");
        return answer == "y" || answer == "yes" ? kIdYes : kIdNo;
    }
    void ShowTableInfo(const std::vector<std::string>& lines) override {
        if (!args_.Verbose) return;
        std::lock_guard lock(mutex_);
        ClearProgress();
        std::string text;
        for (const std::string& l : lines) text += "    " + l + "\n";
        out_.Print(text);
    }
    void ProcessEvents() override {
        // Unthreaded, the run holds this thread: the ticker gets its turn here.
        if (calls_.OnServingThread()) Tick(false);
    }
    void DisableMainWindow() override {}
    void RestoreMainWindow() override {}
    void SuspendPreview() override {}
    void ResumePreview() override {}
    void RunOnUiThread(const std::function<void()>& call) override { calls_.Call(call); }
    void TableFinished(const TTableOutcome& outcome) override {
        std::lock_guard lock(mutex_);
        outcomes_.push_back(outcome);
        // The error lines since the previous table's end are this table's.
        if (summary_) summary_->Outcomes.push_back({outcome, std::exchange(summary_->RunErrors, {})});
        rows_.clear();
    }
    void RowsProgress(const std::string& table, std::int64_t rows, std::int64_t total) override {
        std::lock_guard lock(mutex_);
        rows_ = FormatText(strings::kRowsProgressFormat,
                           {table, Num(rows), Num(total), Num(CopyPercent(rows, total))});
        DrawProgress();
    }

    // The progress caption, at most once a second unless forced.
    void Tick(bool force) {
        std::lock_guard lock(mutex_);
        const std::uint32_t now = TickCount();
        if (!force && now - lastTick_ < 1000) return;
        lastTick_ = now;
        caption_ = Progress().Tick(now);
        DrawProgress();
    }
    // The summary file as it stands, from the thread that ends the process
    // after the grace: written only when no other thread is changing the
    // summary at that moment.
    void WriteSummaryNow(double seconds) {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!summary_ || !lock.owns_lock()) return;
        summary_->Stopped = true;
        summary_->Seconds = seconds;
        summary_->ExitStatus = kExitFailed;
        summary_->RunErrors.push_back(
            "the run had not ended within --stop-grace after the stop; the program was ended");
        WriteSummaryJson(args_.SummaryJson, *summary_);
    }
    void EndProgress() {
        std::lock_guard lock(mutex_);
        ClearProgress();
    }
    const std::vector<TTableOutcome>& Outcomes() const { return outcomes_; }
    // Text for stdout once the run has ended.
    void Print(std::string_view text) {
        std::lock_guard lock(mutex_);
        out_.Print(text);
    }

private:
    // The progress line, redrawn in place: the caption and the rows of the
    // table under way, cut to the terminal's width so that it never wraps
    // (a wrapped line could not be redrawn).
    void DrawProgress() {
        if (!progressShown_) return;
        std::string line = caption_;
        if (!rows_.empty()) line += (line.empty() ? "" : " | ") + rows_;
        winsize size{};
        if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
            line = CutToColumns(line, static_cast<std::size_t>(size.ws_col) - 1);
        std::fprintf(stderr, "\r\033[K%s", line.c_str());
        std::fflush(stderr);
        progressOnScreen_ = true;
    }
    // The UTF-8 text's first `columns` characters.
    static std::string CutToColumns(const std::string& text, std::size_t columns) {
        std::size_t chars = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
            if (chars++ == columns) return text.substr(0, i);
        }
        return text;
    }

    void ClearProgress() {
        if (!progressOnScreen_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        progressOnScreen_ = false;
    }

    // A line typed on the terminal, lower case and trimmed; empty without a
    // terminal, at the end of input, or once a stop is requested.
    std::string Ask(const std::string& prompt) {
        if (::isatty(STDIN_FILENO) != 1) return {};
        {
            std::lock_guard lock(mutex_);
            ClearProgress();
            std::fputs(prompt.c_str(), stderr);
            std::fflush(stderr);
        }
        std::string line;
        for (;;) {
            if (stop_.Requested()) return {};
            pollfd p{STDIN_FILENO, POLLIN, 0};
            const int r = ::poll(&p, 1, 200);
            if (r == 0) continue;
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return {};
            char c = 0;
            const ssize_t n = ::read(STDIN_FILENO, &c, 1);
            if (n <= 0) return {};
            if (c == '\n') break;
            line += c;
        }
        return LowerAscii(Trim(line));
    }

    const TransferArgs& args_;
    TCallQueue& calls_;
    const StopSignals& stop_;
    RunSummary* summary_;
    std::mutex mutex_;
    StdoutPrinter out_;
    TLogFile log_;
    bool progressShown_;
    bool progressOnScreen_ = false;
    std::string caption_;  // the progress state's caption with the elapsed time
    std::string rows_;     // the rows of the table under way; empty between tables
    std::uint32_t lastTick_ = TickCount();
    std::vector<TTableOutcome> outcomes_;
};

std::vector<std::string> SplitList(const std::vector<std::string>& items) {
    std::vector<std::string> out;
    for (const std::string& item : items) {
        std::size_t start = 0;
        while (start <= item.size()) {
            std::size_t comma = item.find(',', start);
            if (comma == std::string::npos) comma = item.size();
            const std::string_view part = Trim(std::string_view(item).substr(start, comma - start));
            if (!part.empty()) out.emplace_back(part);
            start = comma + 1;
        }
    }
    return out;
}

// printf into a std::string.
template <typename... Args>
void AppendFormat(std::string& out, const char* format, Args... args) {
    const int n = std::snprintf(nullptr, 0, format, args...);
    if (n <= 0) return;
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(n) + 1);
    std::snprintf(out.data() + at, static_cast<std::size_t>(n) + 1, format, args...);
    out.resize(at + static_cast<std::size_t>(n));
}

std::string SummaryText(const std::vector<TTableEntry>& tables, const std::vector<TTableOutcome>& outcomes,
                        bool& allSucceeded) {
    // Columns by the width a terminal draws, not by bytes: a Cyrillic name
    // takes two bytes a letter.
    std::size_t width = 5;
    for (const TTableEntry& e : tables)
        if (e.Checked) width = std::max(width, DisplayWidth(e.Name));
    std::string out = "\n" + PadToWidth("Table", width);
    AppendFormat(out, " %12s %12s %9s %10s  %-16s  %s\n", "Source rows", "Rows copied", "Seconds", "Rows/s", "Result",
                 "Check");
    allSucceeded = true;
    for (const TTableEntry& e : tables) {
        if (!e.Checked) continue;
        const TTableOutcome* o = nullptr;
        for (const TTableOutcome& x : outcomes)
            if (x.Name == e.Name) o = &x;
        out += PadToWidth(e.Name, width);
        if (!o) {
            allSucceeded = false;
            AppendFormat(out, " %12s %12s %9s %10s  %s\n", "-", "-", "-", "-", "not reached");
            continue;
        }
        allSucceeded = allSucceeded && OutcomeSucceeded(o->Outcome);
        const std::string source = o->SourceRows < 0 ? "-" : std::to_string(o->SourceRows);
        const double rate = o->Seconds > 0 ? static_cast<double>(o->RowsCopied) / o->Seconds : 0.0;
        const std::string result = PadToWidth(OutcomeName(o->Outcome), 16);
        AppendFormat(out, " %12s %12lld %9.2f %10.0f  %s  %s\n", source.c_str(), static_cast<long long>(o->RowsCopied),
                     o->Seconds, rate, result.c_str(), o->Check.empty() ? "-" : o->Check.c_str());
    }
    return out;
}

using ErrorSink = std::function<void(const std::string& label, const std::exception* error)>;

// Opens the source and the target of a command (`command` names it in the
// messages). For a run the target must be free and is restored from its
// journal (`restore`); without `restore` (the plan) it is only read.
void OpenPair(const TransferArgs& a, const char* command, TDM& dm, TTransferSession& session,
              const ErrorSink& reportError, const TJournalReport* restore) {
    if (a.LockTimeout > 0) session.OverrideParam("LockTimeout", std::to_string(a.LockTimeout));
    if (a.LoginTimeout > 0) session.OverrideParam("LoginTimeout", std::to_string(a.LoginTimeout));
    session.SetAllowRounding(a.AllowRounding);
    // Each failure names the side and the configuration it could not open.
    std::string opening = "target \"" + a.Target + "\"";
    try {
        // A target that another run holds is refused before anything is
        // opened (the run itself refuses it again, should one start
        // meanwhile).
        session.Prepare(TTransferSession::Side::Target, a.Target, false);
        if (restore) CheckTargetFree(a.Target, DatabaseText(dm.DBTarget.Params()), session.TargetKind());
        opening = "source \"" + a.Source + "\"";
        session.OpenSource(a.Source);
        opening = "target \"" + a.Target + "\"";
        if (restore) {
            session.OpenTarget(a.Target, *restore);
        } else {
            session.Open(TTransferSession::Side::Target);
            session.ReadTargetObjects();
            session.Compare();
        }
    } catch (const TargetBusyError& e) {
        reportError(strings::kLabelTargetBusy, &e);
        std::cerr << "trovix-cli: " << command << ": the target \"" << a.Target
                  << "\" is held by another run: " << e.what() << "\n";
        ExitWith(kExitFailed);
    } catch (const std::exception& e) {
        reportError("opening the " + opening, &e);
        std::cerr << "trovix-cli: " << command << ": cannot open the " << opening << ": " << e.what() << "\n";
        ExitWith(kExitFailed);
    }
}

// The table list of the source with the tables asked for ticked. A name
// the source lacks is a wrong command line. A table the target lacks is left
// out, as in the table list, unless `keepMissing` (the plan, which then
// says why it cannot be copied).
std::vector<TTableEntry> TickTables(const TransferArgs& a, const char* command, const std::vector<std::string>& entries,
                                    const TTblList& targetTables, bool keepMissing) {
    const std::vector<std::string> wanted = SplitList(a.Tables);
    for (const std::string& name : wanted) {
        bool known = false;
        for (const std::string& e : entries) known = known || e == name;
        if (!known) {
            std::cerr << "trovix-cli: " << command << ": the source \"" << a.Source << "\" has no table \"" << name
                      << "\" (names are compared exactly).\n";
            ExitWith(kExitUsage);
        }
    }
    std::vector<TTableEntry> tables;
    int ticked = 0;
    for (const std::string& e : entries) {
        bool on = a.All;
        for (const std::string& w : wanted) on = on || w == e;
        if (on && targetTables.IndexOfName(e) < 0 && !(keepMissing && !a.All)) {
            if (!a.All)
                std::cerr << "trovix-cli: " << command << ": the target \"" << a.Target << "\" has no table \"" << e
                          << "\"; it is left out.\n";
            on = false;
        }
        ticked += on ? 1 : 0;
        tables.push_back({e, on});
    }
    if (ticked == 0) {
        std::cerr << "trovix-cli: " << command << ": no table to transfer.\n";
        ExitWith(kExitFailed);
    }
    return tables;
}

void CheckPairArgs(const TransferArgs& a, const char* command) {
    if (a.Source == a.Target) {
        std::cerr << "trovix-cli: " << strings::kMessage103 << "\n";
        ExitWith(kExitFailed);
    }
    if (a.All == !a.Tables.empty()) {
        std::cerr << "trovix-cli: " << command << ": give either --tables T1,T2,... or --all.\n";
        ExitWith(kExitUsage);
    }
}

// The transfer; `summary` (optional) receives what the summary file says.
void TransferTables(const TransferArgs& a, RunSummary* summary) {
    CheckPairArgs(a, "transfer");
    StopSignals stop(a.Target, a.StopGrace);
    TCallQueue calls;
    CliHost host(a, calls, stop, summary);
    const auto started = std::chrono::steady_clock::now();
    if (summary)
        stop.SetLastWords([&host, started] {
            host.WriteSummaryNow(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        });
    // The last words refer to the host: they go before it does, however
    // the command ends.
    struct LastWordsGone {
        StopSignals& Stop;
        ~LastWordsGone() { Stop.SetLastWords({}); }
    } lastWordsGone{stop};

    TDM dm;
    dm.SetErrorHandler([&host](const std::string& context, const std::exception* error) {
        host.HandleException(context, error);
    });
    TTblList sourceTables, targetTables;
    TTransferSession session(dm, sourceTables, targetTables);
    const TJournalReport restore = JournalReportTo(host);
    OpenPair(
        a, "transfer", dm, session,
        [&host](const std::string& label, const std::exception* error) { host.HandleException(label, error); },
        &restore);
    const std::vector<std::string> entries = session.Entries();
    if (stop.Requested()) {
        if (summary) summary->Stopped = true;
        ExitWith(kExitFailed);
    }

    TTransferOptions o;
    o.Tables = TickTables(a, "transfer", entries, targetTables, false);
    if (summary) summary->Tables = o.Tables;

    o.RunOnWorkerThread = !a.NoThread;
    o.AskBeforeClear = a.Clear != ClearMode::NeverAsk;
    o.PerBlockTransaction = a.Transaction == "per-block";
    o.OrderByForeignKeys = true;
    o.SavePictures = !a.Pictures.empty();
    o.PicturesAsBmp = a.Pictures == "bmp";
    const std::vector<std::string> scripts = SplitList(a.Scripts);
    for (const std::string& s : scripts) {
        o.ScriptTriggers = o.ScriptTriggers || s == "triggers";
        o.ScriptIndexes = o.ScriptIndexes || s == "indexes";
        o.ScriptGenerators = o.ScriptGenerators || s == "generators";
        o.ScriptData = o.ScriptData || s == "data";
    }
    o.WriteScripts = !scripts.empty();
    o.ScriptFilePerTable = a.ScriptFile.empty();
    o.ScriptFileName = a.ScriptFile;
    o.StartDir = WithTrailingSlash(a.StartDir.empty() ? StartDir() : a.StartDir);
    o.ImageDir = a.ImageDir.empty() ? std::string() : WithTrailingSlash(a.ImageDir);
    o.BlockRows = a.BlockRows;
    o.Verify = a.Verify;
    o.FastLoad = a.FastLoad;
    o.AllowRounding = a.AllowRounding;
    o.ParallelTables = a.Parallel;
    o.ReadAheadRows = a.ReadAheadRows;
    o.ReadAheadBytes = a.ReadAheadMb << 20;

    const TTransferContext ctx = session.Context();

    bool allSucceeded = false;
    {
        TQueryThread run(ctx, o, host);
        stop.Attach(&run);
        RunTransfer(run, calls, [&host] { host.Tick(true); });
        stop.Attach(nullptr);
        stop.WorkEnded();
    }
    if (summary) summary->Stopped = stop.Requested();
    host.EndProgress();
    host.Print(SummaryText(o.Tables, host.Outcomes(), allSucceeded));
    if (!allSucceeded) ExitWith(kExitFailed);
}

// Writes the summary file with the command's exit status; false (said on
// stderr) when it cannot be written.
bool FinishSummary(const TransferArgs& a, RunSummary& summary, std::chrono::steady_clock::time_point started,
                   int status) {
    summary.ExitStatus = status;
    summary.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    try {
        WriteSummaryJson(a.SummaryJson, summary);
        return true;
    } catch (const std::exception& e) {
        std::cerr << "trovix-cli: transfer: cannot write the summary file " << a.SummaryJson << ": " << e.what()
                  << " (check the folder and its permissions).\n";
        return false;
    }
}

void RunTransferCommand(const TransferArgs& a) {
    if (a.SummaryJson.empty()) {
        TransferTables(a, nullptr);
        return;
    }
    RunSummary summary;
    summary.Source = a.Source;
    summary.Target = a.Target;
    summary.Verify = a.Verify;
    const auto started = std::chrono::steady_clock::now();
    try {
        TransferTables(a, &summary);
    } catch (const CLI::RuntimeError& e) {
        FinishSummary(a, summary, started, e.get_exit_code());
        throw;
    } catch (const std::exception& e) {
        summary.RunErrors.push_back(e.what());
        FinishSummary(a, summary, started, kExitFailed);
        throw;
    }
    if (!FinishSummary(a, summary, started, kExitOk)) ExitWith(kExitFailed);
}

void RunPlanCommand(const TransferArgs& a) {
    CheckPairArgs(a, "plan");
    TDM dm;
    const ErrorSink printError = [](const std::string& label, const std::exception* error) {
        std::cerr << "trovix-cli: plan: " << ErrorLineText(label, error) << "\n";
    };
    dm.SetErrorHandler(printError);
    TTblList sourceTables, targetTables;
    TTransferSession session(dm, sourceTables, targetTables);
    OpenPair(a, "plan", dm, session, printError, nullptr);

    TTransferOptions o;
    o.Tables = TickTables(a, "plan", session.Entries(), targetTables, true);
    o.AskBeforeClear = a.Clear == ClearMode::Ask;
    o.OrderByForeignKeys = true;
    o.PerBlockTransaction = a.Transaction == "per-block";
    o.AllowRounding = a.AllowRounding;
    TRunPlan plan;
    try {
        plan = BuildPlan(session.Context(), o);
    } catch (const std::exception& e) {
        std::cerr << "trovix-cli: plan: cannot read the plan: " << e.what() << "\n";
        ExitWith(kExitFailed);
    }
    StdoutPrinter out;
    out.Print(PlanText(plan, a.Source, a.Target));
    if (!plan.AllCompatible()) ExitWith(kExitFailed);
}

void RunRepairCommand(const std::string& target) {
    if (GetAliasParams(target).empty()) {
        std::cerr << "trovix-cli: repair: there is no configuration \"" << target << "\".\n";
        ExitWith(kExitFailed);
    }
    // Ctrl-C is held back while objects are switched on (as in a transfer).
    StopSignals stop(target);
    TCallQueue calls;
    const TransferArgs args;
    CliHost host(args, calls, stop);
    if (!std::filesystem::exists(JournalFile(target))) {
        host.AddInfoLine(FormatText(strings::kJournalNone, {target}));
        return;
    }
    TDM dm;
    TTblList sourceTables, targetTables;
    TTransferSession session(dm, sourceTables, targetTables);
    try {
        session.Prepare(TTransferSession::Side::Target, target, false);
        dm.DBTarget.Open();
    } catch (const std::exception& e) {
        host.HandleException("opening the target \"" + target + "\"", &e);
        std::cerr << "trovix-cli: repair: cannot open the target \"" << target << "\": " << e.what() << "\n";
        ExitWith(kExitFailed);
    }
    const TRestoreResult result =
        RestoreSwitchJournal(dm.DBTarget, session.TargetKind(), target, JournalReportTo(host));
    if (result == TRestoreResult::NoJournal) host.AddInfoLine(FormatText(strings::kJournalNone, {target}));
    if (result == TRestoreResult::Left) ExitWith(kExitFailed);
}

// The options that name the two databases and the tables (`verb`: what is
// done with the tables, for the texts).
void AddPairOptions(CLI::App* cmd, TransferArgs& a, const std::string& verb) {
    cmd->add_option("--source", a.Source, "Configuration to copy from")->required();
    cmd->add_option("--target", a.Target, "Configuration to copy to")->required();
    cmd->add_option("--tables", a.Tables,
                    "Tables to " + LowerAscii(verb) + ", separated by commas (names as the source lists them)")
        ->delimiter(',');
    cmd->add_flag("--all", a.All, verb + " every table of the source that the target has");
}

void AddRoundingFlag(CLI::App* cmd, TransferArgs& a) {
    cmd->add_flag("--allow-rounding", a.AllowRounding,
                  "Copy tables whose target would round a column's values (a smaller decimal scale, DOUBLE into "
                  "FLOAT or REAL, fractions into an integer column), with a line saying what is rounded; without "
                  "it such tables are not copied");
}

}  // namespace

void AddTransferCommands(CLI::App& app) {
    auto target = std::make_shared<std::string>();
    CLI::App* repair = app.add_subcommand(
        "repair",
        "Switch on the triggers and indexes that an interrupted transfer (killed, crashed, power lost) left "
        "switched off on a target, as recorded in the target's journal next to the registry file. Opening the "
        "target in the window or in 'transfer' does the same. Exit status 0 when nothing is left switched off, "
        "1 when something could not be switched on (the journal keeps it).");
    repair->add_option("--target", *target, "Configuration of the target to repair")->required();
    repair->callback([target] { RunRepairCommand(*target); });

    auto a = std::make_shared<TransferArgs>();
    CLI::App* cmd = app.add_subcommand(
        "transfer",
        "Copy tables from the database of one stored configuration to another's, as the window's Start button "
        "does: empty each target table, switch its triggers and indexes off, copy the rows, switch them on and "
        "set the generators. Prints the time-stamped lines of the process information pane and a summary; "
        "Ctrl-C (or SIGTERM, or SIGHUP from a closed terminal) cancels the statement under way, stops and leaves the "
        "target switched on; a closed standard output ends the printing, not the transfer.");
    AddPairOptions(cmd, *a, "Copy");
    cmd->add_option("--clear", a->ClearText,
                    "A target table that holds rows: ask (on the terminal; without one the run is cancelled), "
                    "yes-to-all (empty every one), no-to-all (keep every one and skip its copy) or never-ask "
                    "(empty without asking, the default)")
        ->check(CLI::IsMember({"ask", "yes-to-all", "no-to-all", "never-ask"}));
    cmd->add_option("--transaction", a->Transaction,
                    "per-table: one transaction per table, nothing of a failed table stays (default); per-block: "
                    "a transaction per block of 100000 rows, the blocks before a failure stay")
        ->check(CLI::IsMember({"per-table", "per-block"}));
    cmd->add_flag("--no-thread", a->NoThread, "Run the copy on the main thread instead of a worker thread");
    cmd->add_option("--pictures", a->Pictures,
                    "Save the pictures of blob columns as files: jpeg (the stored data) or bmp (decoded); blobs that "
                    "are not JPEG pictures are copied without a file, with one line per column")
        ->check(CLI::IsMember({"jpeg", "bmp"}));
    cmd->add_option("--image-dir", a->ImageDir, "Folder of the picture files (default: Img/ in the start folder)");
    cmd->add_option("--scripts", a->Scripts,
                    "Write SQL scripts of these parts, separated by commas: triggers, indexes, generators, data")
        ->delimiter(',')
        ->check(CLI::IsMember({"triggers", "indexes", "generators", "data"}));
    cmd->add_option("--script-file", a->ScriptFile,
                    "One script file of this name for the whole run (default: one file per table), in Scripts/ "
                    "of the start folder; \".sql\" is added unless the name has a three-letter extension");
    cmd->add_option("--log-file", a->LogFile,
                    "Also write the lines to this log file in the program folder (\".txt\" is added unless the "
                    "name has a three-letter extension)");
    auto* append = cmd->add_flag("--log-append", a->LogAppend, "Append to the log file (default)");
    auto* overwrite = cmd->add_flag("--log-overwrite", a->LogOverwrite, "Empty the log file first");
    append->excludes(overwrite);
    cmd->add_option("--start-dir", a->StartDir, "The start folder (default: the current folder)");
    cmd->add_flag("--create-folders", a->CreateFolders,
                  "Create a missing picture or script folder without asking (else asked on the terminal, and "
                  "not created without one)");
    cmd->add_flag("--verbose", a->Verbose, "Also print each target table's report before its copy");
    cmd->add_flag("--verify", a->Verify,
                  "After each table's commit, compare a checksum of every column of source and target");
    cmd->add_flag("--fast-load", a->FastLoad,
                  "Risky: switch a Firebird target's forced writes off for the run and on again after it "
                  "(faster; a machine crash during the run can damage the target). No effect on other systems");
    AddRoundingFlag(cmd, *a);
    cmd->add_option("--parallel", a->Parallel,
                    "Copy up to N tables at once, each over a source and a target connection of its own opened "
                    "with the same configuration and login (tables tied by foreign keys go together; lines of a "
                    "table stay together, the summary in list order). Default 1: one table after another")
        ->check(CLI::Range(1, kMaxParallelTables));
    cmd->add_option("--block-rows", a->BlockRows,
                    "Rows per block: transaction (per-block), stop and progress step (default 100000, 50000 "
                    "for an Oracle target)")
        ->check(CLI::PositiveNumber);
    cmd->add_option("--read-ahead-rows", a->ReadAheadRows, "Rows read ahead at a time while inserting (tuning)")
        ->check(CLI::PositiveNumber);
    cmd->add_option("--read-ahead-mb", a->ReadAheadMb,
                    "Megabytes of row values read ahead at most, all pieces together (default 64)")
        ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 20));
    cmd->add_option("--lock-timeout", a->LockTimeout,
                    "Seconds a statement waits for rows another connection has changed and not committed before "
                    "the table fails with a line naming the lock (default: the configuration's LockTimeout, else "
                    "60; Firebird)")
        ->check(CLI::PositiveNumber);
    cmd->add_option("--login-timeout", a->LoginTimeout,
                    "Seconds a database may take to accept the login (default: the configuration's LoginTimeout, "
                    "else 15)")
        ->check(CLI::PositiveNumber);
    cmd->add_option("--stop-grace", a->StopGrace,
                    "Seconds the run has after Ctrl-C (or SIGTERM, SIGHUP) to end by itself before the program "
                    "ends with a line saying what is left (default 3)")
        ->check(CLI::PositiveNumber);
    cmd->add_option("--summary-json", a->SummaryJson,
                    "Also write the run's summary to this file as JSON, for automation: per table its result, "
                    "rows, seconds, check and error lines, the totals and the exit status; replaced whole "
                    "(never half written), readable by its owner only, written however the command ends");
    cmd->callback([a] {
        a->Clear = a->ClearText == "ask"          ? ClearMode::Ask
                   : a->ClearText == "yes-to-all" ? ClearMode::YesToAll
                   : a->ClearText == "no-to-all"  ? ClearMode::NoToAll
                                                  : ClearMode::NeverAsk;
        RunTransferCommand(*a);
    });

    auto p = std::make_shared<TransferArgs>();
    CLI::App* plan = app.add_subcommand(
        "plan",
        "Show what 'transfer' would do, changing nothing in either database: per table in the order the run "
        "takes them, its rows in the source and the target, whether the target can take them and why not, the "
        "triggers and indexes the run would switch off, the generators (sequences, counters) it would carry over "
        "with their values in the source and the target, and what becomes of the target's rows. Exit status 0 "
        "when every table can be copied, 1 when one cannot (or a database cannot be opened), 2 for a wrong "
        "command line.");
    AddPairOptions(plan, *p, "Plan");
    plan->add_option("--clear", p->ClearText,
                     "As the transfer would be told: ask (a target table that holds rows is asked about) or "
                     "never-ask (the default) / yes-to-all (its rows are replaced)")
        ->check(CLI::IsMember({"ask", "yes-to-all", "never-ask"}));
    plan->add_option("--transaction", p->Transaction, "As the transfer would be told: per-table or per-block")
        ->check(CLI::IsMember({"per-table", "per-block"}));
    AddRoundingFlag(plan, *p);
    plan->add_option("--login-timeout", p->LoginTimeout,
                     "Seconds a database may take to accept the login (default: the configuration's "
                     "LoginTimeout, else 15)")
        ->check(CLI::PositiveNumber);
    plan->callback([p] {
        p->Clear = p->ClearText == "ask" ? ClearMode::Ask : ClearMode::NeverAsk;
        RunPlanCommand(*p);
    });
}

}  // namespace trovix::cli

// The main window: "Старт", the launch of the run, and the run's host
// interface. Calls of the run that come from its worker thread are carried
// out on the UI thread while the worker waits (a blocking queued call).

#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QDialog>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <QListWidget>
#include <QTableView>
#include <QThread>
#include <QToolButton>

#include "app/Dialogs.h"
#include "app/HandOver.h"
#include "app/MainForm.h"
#include "app/OptionsPage.h"
#include "app/ProgressForm.h"
#include "app/Strings.h"
#include "schema/DataModule.h"
#include "transfer/Messages.h"
#include "transfer/Strings.h"
#include "transfer/TransferRun.h"

namespace trovix::app {

namespace {

constexpr const char* kStartOperation = "StartClick";

}  // namespace

QString RunSummary(const std::vector<TTableOutcome>& outcomes, std::chrono::steady_clock::duration took) {
    using R = TTableOutcome::Result;
    int copied = 0, withErrors = 0, failed = 0, skipped = 0;
    std::int64_t rows = 0;
    for (const TTableOutcome& o : outcomes) {
        switch (o.Outcome) {
            case R::Copied: ++copied; break;
            case R::CopiedWithErrors: ++withErrors; break;
            case R::Failed:
            case R::Stopped:
            case R::SwitchOffFailed:
            case R::Incompatible:
            case R::ClearFailed:
            case R::RefusedByKeys:
            case R::Cancelled: ++failed; break;
            case R::SourceEmpty:
            case R::NotInTarget:
            case R::KeptNotEmpty: ++skipped; break;
        }
        rows += o.RowsCopied;
    }
    const long long s = std::chrono::duration_cast<std::chrono::seconds>(took).count();
    const QString time = QString::asprintf("%02lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
    return QString::fromUtf8(strings::kRunSummary)
        .arg(copied)
        .arg(withErrors)
        .arg(failed)
        .arg(skipped)
        .arg(rows)
        .arg(time);
}

namespace {

}  // namespace

TTransferOptions TMainForm::TransferOptions() const {
    const TOptionValues v = options_->Values();
    TTransferOptions o;
    o.Tables = TableEntries();
    o.RunOnWorkerThread = v.ThreadCBox;
    o.AskBeforeClear = v.ClearCBox;
    o.PerBlockTransaction = v.TransParams != 1;
    o.OrderByForeignKeys = true;
    o.FastLoad = v.FastLoadCBox;
    o.AllowRounding = v.RoundCBox;
    o.ParallelTables = v.ParallelSpin;
    o.SavePictures = v.SaveCBox;
    o.PicturesAsBmp = v.SaveParams == 1;
    o.WriteScripts = v.ScriptCBox;
    o.ScriptTriggers = v.CB2;
    o.ScriptIndexes = v.CB3;
    o.ScriptGenerators = v.CB4;
    o.ScriptData = v.CB5;
    o.ScriptFilePerTable = v.RB1;
    o.ScriptFileName = v.ScrName.toStdString();
    o.StartDir = StartDir.toStdString();
    o.ImageDir = ImageDir.toStdString();
    return o;
}

void TMainForm::ButStartClick() {
    if (RunActive()) return;
    try {
        // A script with none of its parts chosen is switched off for good.
        options_->DropEmptyScriptChoice();
        LaunchTransfer(TransferOptions());
    } catch (const std::exception& e) {
        HandleException(kStartOperation, &e);
    }
}

void TMainForm::LaunchTransfer(const TTransferOptions& options) {
    QApplication::processEvents();
    const TTransferContext context = session_->Context();
    auto run = std::make_unique<TQueryThread>(context, options, *this);
    auto* form = new TQueryThreadForm(Progress());
    TQueryThread* worker = run.get();
    form->SetStopHandler([worker] { worker->RequestStop(); });
    progressForm_ = form;
    runOutcomes_.clear();
    runStart_ = std::chrono::steady_clock::now();
    run_ = std::move(run);
    form->show();
    QApplication::processEvents();
    run_->Start();
}

void TMainForm::RunOnUiThread(const std::function<void()>& call) {
    if (QThread::currentThread() == thread()) {
        call();
        return;
    }
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        this,
        HandOver(
            [&] {
                try {
                    call();
                } catch (...) {
                    error = std::current_exception();
                }
            },
            &error),
        Qt::BlockingQueuedConnection);
    TakeHandedBack(&error);
    if (error) std::rethrow_exception(error);
}

void TMainForm::DisableMainWindow() {
    RunOnUiThread([this] {
        savedEnabled_.clear();
        for (QObject* child : centralWidget()->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (!w) continue;
            savedEnabled_.emplace_back(w, OwnEnabled(w));
            w->setEnabled(false);
        }
        windowLocked_ = true;
        if (progressForm_) progressForm_->StartTimers();
    });
}

void TMainForm::RestoreMainWindow() {
    RunOnUiThread([this] {
        for (const auto& [w, enabled] : savedEnabled_) w->setEnabled(enabled);
        savedEnabled_.clear();
        windowLocked_ = false;
    });
}

void TMainForm::SuspendPreview() {
    RunOnUiThread([this] { dbGrid1_->setUpdatesEnabled(false); });
}

void TMainForm::ResumePreview() {
    RunOnUiThread([this] { dbGrid1_->setUpdatesEnabled(true); });
}

ClearReply TMainForm::AskClear(const std::string& question, const std::string& table) {
    return AskClearCounted(question, table, -1);
}

ClearReply TMainForm::AskClearCounted(const std::string& question, const std::string& table, std::int64_t rows) {
    ClearReply reply = ClearReply::Cancel;
    RunOnUiThread([&] {
        // The progress window stays on top of every window: it steps back
        // while the question is open, so that it cannot cover it.
        if (progressForm_) progressForm_->SetStaysOnTop(false);
        try {
            reply = dialogs_->AskClear(this, question, table, rows);
        } catch (...) {
            if (progressForm_) progressForm_->SetStaysOnTop(true);
            throw;
        }
        if (progressForm_) progressForm_->SetStaysOnTop(true);
    });
    return reply;
}

int TMainForm::AskYesNo(const std::string& text) {
    int result = kIdNo;
    RunOnUiThread([&] { result = trovix::AskYesNo(*dialogs_, text); });
    return result;
}

void TMainForm::ProcessEvents() {
    // On the worker the UI runs on its own; on the UI thread (the run not
    // threaded) the window gets its chance to repaint after each block.
    if (QThread::currentThread() == thread()) QApplication::processEvents();
}

void TMainForm::TableFinished(const TTableOutcome& outcome) {
    RunOnUiThread([this, &outcome] { runOutcomes_.push_back(outcome); });
}

void TMainForm::RunFinished() {
    // Called by the worker as its last act: the worker object is joined and
    // released later, from the UI thread's event loop.
    QMetaObject::invokeMethod(this, HandOver([this] { FinishRun(); }), Qt::QueuedConnection);
}

void TMainForm::FinishRun() {
    if (progressForm_) {
        progressForm_->Release();
        progressForm_ = nullptr;
    }
    if (run_) {
        run_->Wait();
        run_.reset();
    }
    // Where the eye is: the status bar, the end of the log, and a box when
    // the operator is in another window.
    lastRunSummary_ = RunSummary(runOutcomes_, std::chrono::steady_clock::now() - runStart_);
    statusBar()->showMessage(lastRunSummary_);
    mDebug_->moveCursor(QTextCursor::End);
    mDebug_->ensureCursorVisible();
    if (!closeAfterRun_ && isVisible() && !isActiveWindow()) {
        QApplication::alert(this);
        dialogs_->ShowMessageBox(lastRunSummary_.toStdString(), trovix::strings::kProgramTitle,
                                 kMbOk | kMbIconInformation);
    }
    if (closeAfterRun_) QTimer::singleShot(0, this, [this] { close(); });
}

void TMainForm::CloseOnSignal(int signalNumber) {
    // Questions on screen are cancelled as their Cancel (or Escape) would;
    // the clear question cancelled also ends the run.
    for (int i = 0; i < 8; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) break;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        QApplication::processEvents();
    }
    if (!RunActive()) {
        // After the questions' own event loops have returned.
        QTimer::singleShot(0, this, [this] { close(); });
        return;
    }
    if (closeAfterRun_) return;
    closeAfterRun_ = true;
    run_->RequestStop();
    QTimer::singleShot(kRunEndWaitMs, this, [this, signalNumber] {
        if (!RunActive()) return;
        // The worker is stuck in the database: the rows of the table being
        // copied are not committed and the server rolls them back.
        std::fprintf(stderr, "trovix: the run did not end within %d s after signal %d; ending the program\n",
                     kRunEndWaitMs / 1000, signalNumber);
        std::_Exit(128 + signalNumber);
    });
}

}  // namespace trovix::app

// The main window: the process-information pane, the log file, the error
// lines and the numbered message boxes.

#include <QFile>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QToolButton>
#include <mutex>

#include "app/Dialogs.h"
#include "app/MainForm.h"
#include "app/OptionsPage.h"
#include "app/Strings.h"
#include "platform/CodePage.h"
#include "platform/PrivateFile.h"
#include "transfer/Messages.h"
#include "transfer/Report.h"

namespace trovix::app {

namespace {

// The pane holds at most this many lines; a line beyond empties it first.
constexpr int kPaneCapacity = 200000;

}  // namespace

void TMainForm::AddInfoLine(const std::string& text) {
    RunOnUiThread([&] { AddLineOnUi(text); });
}

void TMainForm::AddLineOnUi(const std::string& text) {
    if (butStop_->isChecked() || !options_->InfoChecked()) return;
    if (mDebug_->blockCount() >= kPaneCapacity) mDebug_->clear();
    mDebug_->appendPlainText(QString::fromStdString(InfoLine(text)));
    if (options_->LogChecked()) WriteToLog(InfoLine(text));
}

bool TMainForm::WriteToLog(const std::string& line) {
    return logFile_.WriteToLog(line, options_->LogName().toStdString(), options_->AppendToLog());
}

void TMainForm::HandleException(const std::string& operation, const std::exception* error) {
    // The whole report is made on the UI thread: the lock is then never held
    // by a thread that waits for the UI.
    RunOnUiThread([&] {
        std::lock_guard lock(reportLock_);
        AddLineOnUi(ErrorLineText(operation, error));
    });
}

void TMainForm::ButClearClick() {
    mDebug_->clear();
    MDebugChange();
}

void TMainForm::MDebugChange() { butSave_->setEnabled(!mDebug_->document()->isEmpty()); }

void TMainForm::ButSaveClick() {
    const QString path = dialogs_->ChooseSaveFile(this, StartDir + strings::kSaveDefaultName);
    if (path.isEmpty()) return;
    std::string bytes;
    for (QTextBlock b = mDebug_->document()->begin(); b.isValid(); b = b.next()) {
        bytes += ToAnsi(b.text().toStdString(), '?');
        bytes += "\r\n";
    }
    // The log holds table data and connection details: a new file is the
    // operator's alone. A failure here shows in the open's own error.
    CreatePrivateFile(path.toStdString());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
        !file.flush()) {
        dialogs_->ShowMessageBox(strings::kSaveFailed + path.toStdString() + ": " + file.errorString().toStdString(),
                                 strings::kError, kMbOk | kMbIconError);
    }
}

int TMainForm::ShowNumberedMessage(int number, const std::string& detail) {
    return trovix::ShowNumberedMessage(*dialogs_, number, detail);
}

}  // namespace trovix::app

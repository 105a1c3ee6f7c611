/*
 * Shows a database creation's log in a read-only text window without line wrapping, and lets the
 * operator save the log as a UTF-8 text file. The constructor builds the memo and the two buttons
 * and gives them object names. showEvent finds the buttons again by those names to set their
 * captions each time the window appears. Append adds a line and scrolls to the end, Lines splits
 * the memo text back into lines, and SaveTo writes those lines for the file dialog that Save
 * opens. TCreationLogSink formats each message with the creation's LogLine, passes it to Append,
 * then runs pending events so the window repaints between messages.
 */
#include "app/CreationLog.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/Strings.h"
#include "dbmanager/TemplateCreation.h"

namespace trovix::app {

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
}  // namespace

TfrmLogAct::TfrmLogAct(QWidget* parent) : QDialog(parent) {
    setObjectName("frmLogAct");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(424, 514);
    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName("mmoLog");
    memo_->setReadOnly(true);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);

    auto* close = new QPushButton(this);
    close->setObjectName("btnClose");
    auto* save = new QPushButton(this);
    save->setObjectName("btnSave");
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(save, &QPushButton::clicked, this, &TfrmLogAct::Save);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(close);
    auto* v = new QVBoxLayout(this);
    v->addWidget(memo_);
    v->addLayout(buttons);
}

// The captions are set on every show, not in the constructor. The buttons are found by the object
// names the constructor gave them, so both names must stay the same in the two places.
void TfrmLogAct::showEvent(QShowEvent* event) {
    setWindowTitle(U(strings::kLogTitle));
    findChild<QPushButton*>("btnClose")->setText(U(strings::kLogClose));
    findChild<QPushButton*>("btnSave")->setText(U(strings::kLogSave));
    QDialog::showEvent(event);
}

void TfrmLogAct::Clear() { memo_->clear(); }

void TfrmLogAct::Append(const QString& line) {
    memo_->appendPlainText(line);
    // Pinning the scroll bar to its maximum keeps the newest line in view while lines arrive.
    memo_->verticalScrollBar()->setValue(memo_->verticalScrollBar()->maximum());
}

QStringList TfrmLogAct::Lines() const {
    const QString text = memo_->toPlainText();
    // An empty memo gives an empty list, not a list holding one empty string; the text "a\nb"
    // gives two lines.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

bool TfrmLogAct::SaveTo(const QString& path) const {
    QFile f(path);
    // Truncate drops any earlier content of the file. Text mode lets the platform turn each '\n'
    // written below into its own line end.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return false;
    for (const QString& line : Lines()) f.write((line + QLatin1Char('\n')).toUtf8());
    return f.flush();
}

void TfrmLogAct::Save() {
    // The dialog starts in the current directory with the default file name and filter; a name
    // typed without an extension gets .txt.
    QFileDialog dialog(this, U(strings::kLogSaveTitle), QStringLiteral("."), U(strings::kLogSaveFilter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.selectFile(U(strings::kLogSaveFile));
    // Cancelling, or accepting with no file selected, saves nothing and shows no message.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString path = dialog.selectedFiles().front();
    if (!SaveTo(path))
        QMessageBox::warning(this, U(strings::kLogTitle),
                             U(strings::kLogSaveFailed) + path + U(strings::kLogSaveFailedAdvice));
}

void TCreationLogSink::Write(int level, const std::string& message) {
    // LogLine turns the level and the message into the single line the window shows.
    window_.Append(QString::fromStdString(creators::LogLine(level, message)));
    // The creation runs on the UI thread: let the window show each line.
    QApplication::processEvents();
}

}  // namespace trovix::app

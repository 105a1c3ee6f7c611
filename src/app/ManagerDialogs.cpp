/*
 * Builds the configuration manager's small dialogs and runs a connection check behind a modal wait
 * window. TfrmInputPass and TfrmAddParams are plain forms sharing the Buttons helper for their
 * accept and cancel pair. TfrmWait starts a ConnectionCheck on its first show, polls it every 50
 * ms, and closes accepted or rejected by the outcome; the stop button rejects early and marks the
 * wait abandoned. RunConnectionCheck turns the window's flags and exec result into a CheckOutcome.
 */
#include "app/ManagerDialogs.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>
#include <thread>

#include "app/Strings.h"
#include "common/DataBaseUtils.h"

namespace trovix::app {

namespace {
QString U(const char* text) { return QString::fromUtf8(text); }

// Makes the accept button default, so Enter accepts, adds a cancel button, and wires both to the
// dialog's accept and reject.
QDialogButtonBox* Buttons(QDialog* dialog, const char* okCaption, const char* okName) {
    auto* box = new QDialogButtonBox(dialog);
    QPushButton* ok = box->addButton(U(okCaption), QDialogButtonBox::AcceptRole);
    ok->setObjectName(okName);
    ok->setDefault(true);
    box->addButton(U(strings::kButtonCancel), QDialogButtonBox::RejectRole)->setObjectName("btnCancel");
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}
}  // namespace

TfrmInputPass::TfrmInputPass(QWidget* parent) : QDialog(parent) {
    setObjectName("frmInputPass");
    label_ = new QLabel(this);
    edit_ = new QLineEdit(this);
    edit_->setObjectName("Edit1");
    edit_->setEchoMode(QLineEdit::Password);
    label_->setBuddy(edit_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    layout->addWidget(edit_);
    layout->addWidget(Buttons(this, strings::kApply, "btnApply"));
    setMinimumWidth(320);
}

void TfrmInputPass::SetLabel(const QString& text) { label_->setText(text); }
void TfrmInputPass::SetMasked(bool masked) { edit_->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal); }
// The whole text is selected so that typing replaces it.
void TfrmInputPass::SetText(const QString& text) {
    edit_->setText(text);
    edit_->selectAll();
}
QString TfrmInputPass::Text() const { return edit_->text(); }

TfrmAddParams::TfrmAddParams(const QStringList& names, QWidget* parent) : QDialog(parent) {
    setObjectName("frmAddParams");
    setWindowTitle(U(strings::kAddParamsCaption));
    list_ = new QListWidget(this);
    list_->setObjectName("lbParams");
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->addItems(names);
    connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addWidget(Buttons(this, strings::kChoose, "btnChoose"));
    resize(260, 360);
}

// Walks the list rather than the selection, so names come back in list order; empty when nothing
// is selected.
QStringList TfrmAddParams::Chosen() const {
    QStringList chosen;
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->isSelected()) chosen << list_->item(i)->text();
    return chosen;
}

// Colours the panel with the active highlight colours. The check is not started here but in
// showEvent, once the window is on screen.
TfrmWait::TfrmWait(std::string subject, bool subjectIsText, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint),
      subject_(std::move(subject)),
      subjectIsText_(subjectIsText),
      timer_(new QTimer(this)) {
    setObjectName("frmWait");
    setModal(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::WindowText, pal.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(pal);
    auto* label = new QLabel(U(strings::kWaitLine1) + "\n" + U(strings::kWaitLine2), this);
    label->setObjectName("Label1");
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPixelSize(13);
    label->setFont(font);
    auto* stop = new QPushButton(U(strings::kWaitCancel), this);
    stop->setObjectName("btnStopWaiting");
    stop->setAutoDefault(false);
    connect(stop, &QPushButton::clicked, this, &TfrmWait::reject);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 10);
    layout->setSpacing(8);
    layout->addWidget(label, 1);
    layout->addWidget(stop, 0, Qt::AlignHCenter);
    // Takes the larger of each dimension: a layout hint of 250x60 gives a fixed size of 250x71.
    setFixedSize(QSize(213, 71).expandedTo(layout->sizeHint()));
    timer_->setInterval(50);
    connect(timer_, &QTimer::timeout, this, &TfrmWait::Poll);
}

// A finished or never-started check is destroyed with the window as usual; only an unfinished one
// is handed to a detached thread.
TfrmWait::~TfrmWait() {
    if (check_ && !check_->Finished()) {
        // The driver's own login time-out ends the attempt; its end is waited
        // for off the UI thread.
        std::thread([check = std::move(check_)]() mutable { check.reset(); }).detach();
    }
}

// Centres the window over the owner's top-level frame on every show, but starts the check only on
// the first: a set check_ or a cleared started_ means an earlier show already dealt with it. A
// logic_error from Start, when another check is still running, clears started_ and queues the
// close so that it lands after exec has entered its loop.
void TfrmWait::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (parentWidget()) {
        const QRect owner = parentWidget()->window()->frameGeometry();
        move(owner.center() - rect().center());
    }
    if (check_ || !started_) return;
    try {
        check_ = ConnectionCheck::Start(subject_, subjectIsText_);
    } catch (const std::logic_error&) {
        started_ = false;
        // Calls the base reject rather than the override, so a check that could not start is not
        // counted as abandoned.
        QTimer::singleShot(0, this, [this] { QDialog::reject(); });
        return;
    }
    timer_->start();
}

// Does nothing until the check reports finished; then stops the timer and sets finished_, so the
// base reject below is never taken as abandoning.
void TfrmWait::Poll() {
    if (!check_ || !check_->Finished()) return;
    timer_->stop();
    finished_ = true;
    if (check_->Succeeded())
        accept();
    else
        QDialog::reject();
}

// Counts as abandoning only when the check started and had not finished; Escape and the stop
// button both arrive here.
void TfrmWait::reject() {
    if (!finished_ && started_) abandoned_ = true;
    timer_->stop();
    QDialog::reject();
}

// Busy wins over every other outcome, then Abandoned; otherwise the exec result picks Opened or
// Failed. The window is destroyed on return, which hands an unfinished check to the background.
CheckOutcome RunConnectionCheck(QWidget* owner, const std::string& subject, bool subjectIsText) {
    TfrmWait wait(subject, subjectIsText, owner);
    const int result = wait.exec();
    if (!wait.Started()) return CheckOutcome::Busy;
    if (wait.Abandoned()) return CheckOutcome::Abandoned;
    return result == QDialog::Accepted ? CheckOutcome::Opened : CheckOutcome::Failed;
}

}  // namespace trovix::app

/*
 * TQtDialogs turns the style flags into a QMessageBox with localised captions and maps the pressed
 * button back to the style's result code. AskClear asks a five-way question about clearing a
 * table; its informative line comes from ClearQuestionDetail. AskLogin and ChooseSaveFile run
 * their dialogs over the given parent, or over owner_ when none is given. AskLogin writes user and
 * password only when the dialog is accepted.
 */
#include "app/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <vector>

#include "app/LoginDialog.h"
#include "app/Strings.h"
#include "transfer/Strings.h"

namespace trovix::app {

namespace {

// Only the bits under mask 0xF0 choose the icon, so kMbOkCancel | kMbIconWarning gives Warning
// whatever the button bits are. An unlisted combination gives no icon.
QMessageBox::Icon IconOf(unsigned style) {
    switch (style & 0xF0) {
        case kMbIconError: return QMessageBox::Critical;
        case kMbIconQuestion: return QMessageBox::Question;
        case kMbIconWarning: return QMessageBox::Warning;
        case kMbIconInformation: return QMessageBox::Information;
        // Information and error together name no icon of their own; the
        // refusal it marks is shown as a warning.
        case kMbIconInformation | kMbIconError: return QMessageBox::Warning;
        default: return QMessageBox::NoIcon;
    }
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

int TQtDialogs::ShowMessageBox(const std::string& text, const std::string& title, unsigned style) {
    QMessageBox box(IconOf(style), Q(title), Q(text), QMessageBox::NoButton, owner_);
    struct Choice {
        QMessageBox::StandardButton Button;
        const char* Caption;
        int Result;
    };
    std::vector<Choice> choices;
    // The bits under 0x0F choose the buttons; any unlisted value falls back to a single OK.
    switch (style & 0x0F) {
        case kMbOkCancel:
            choices = {{QMessageBox::Ok, strings::kButtonOk, kIdOk},
                       {QMessageBox::Cancel, strings::kButtonCancel, kIdCancel}};
            break;
        case kMbYesNo:
            choices = {{QMessageBox::Yes, strings::kButtonYes, kIdYes}, {QMessageBox::No, strings::kButtonNo, kIdNo}};
            break;
        case kMbYesNoCancel:
            choices = {{QMessageBox::Yes, strings::kButtonYes, kIdYes},
                       {QMessageBox::No, strings::kButtonNo, kIdNo},
                       {QMessageBox::Cancel, strings::kButtonCancel, kIdCancel}};
            break;
        default: choices = {{QMessageBox::Ok, strings::kButtonOk, kIdOk}}; break;
    }
    // Each standard button gets a caption from strings:: instead of Qt's own text.
    for (const Choice& c : choices) box.addButton(c.Button)->setText(QString::fromUtf8(c.Caption));
    // The first choice, OK or Yes, is the default button.
    box.setDefaultButton(static_cast<QPushButton*>(box.button(choices.front().Button)));
    const int pressed = box.exec();
    // exec reports the pressed standard button, which is matched back to its result code.
    for (const Choice& c : choices)
        if (pressed == c.Button) return c.Result;
    // Closed without a button (Escape): the box's cancel answer.
    return (style & 0x0F) == kMbYesNo ? kIdNo : kIdCancel;
}

ClearReply TQtDialogs::AskClear(QWidget* parent, const std::string& question, const std::string& table,
                                std::int64_t rows) {
    // The title and the informative line name the table the question is
    // about, the line also the rows that would be deleted.
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(strings::kConfirmation) + QStringLiteral(": ") + Q(table),
                    Q(question).trimmed(), QMessageBox::NoButton, parent);
    // The informative text carries the table name and, when known, the number of rows.
    box.setInformativeText(ClearQuestionDetail(table, rows));
    struct Choice {
        const char* Caption;
        QMessageBox::ButtonRole Role;
        ClearReply Reply;
    };
    // Order matters: index 0 (Yes) becomes the default and index 2 (Cancel) the escape button, so
    // reordering this list requires changing the two lines after the loop.
    const Choice choices[] = {
        {strings::kButtonYes, QMessageBox::YesRole, ClearReply::Yes},
        {strings::kButtonNo, QMessageBox::NoRole, ClearReply::No},
        {strings::kButtonCancel, QMessageBox::RejectRole, ClearReply::Cancel},
        {strings::kButtonNoToAll, QMessageBox::NoRole, ClearReply::NoToAll},
        {strings::kButtonYesToAll, QMessageBox::YesRole, ClearReply::YesToAll},
    };
    std::vector<std::pair<QAbstractButton*, ClearReply>> buttons;
    for (const Choice& c : choices) buttons.emplace_back(box.addButton(QString::fromUtf8(c.Caption), c.Role), c.Reply);
    box.setDefaultButton(static_cast<QPushButton*>(buttons.front().first));
    box.setEscapeButton(buttons[2].first);
    box.exec();
    for (const auto& [button, reply] : buttons)
        if (box.clickedButton() == button) return reply;
    // If clickedButton matches none of the five, the answer is Cancel.
    return ClearReply::Cancel;
}

bool TQtDialogs::AskLogin(QWidget* parent, const std::string& connection, std::string& user,
                          std::string& password) {
    // The login dialog uses the caller's parent when one is given, otherwise owner_.
    TLoginDialog dialog(parent ? parent : owner_);
    dialog.SetDatabase(Q(connection));
    dialog.SetUser(Q(user));
    // On rejection user and password keep their previous values.
    if (dialog.exec() != QDialog::Accepted) return false;
    user = dialog.User().toStdString();
    password = dialog.Password().toStdString();
    return true;
}

QString TQtDialogs::ChooseSaveFile(QWidget* parent, const QString& suggested) {
    // QFileDialog returns an empty string when the operator cancels.
    return QFileDialog::getSaveFileName(parent ? parent : owner_, QString::fromUtf8(strings::kSaveHint), suggested,
                                        QString::fromUtf8(strings::kSaveFilter));
}

QString ClearQuestionDetail(const std::string& table, std::int64_t rows) {
    // A row count of zero or more uses the text with the count, for example rows 0 gives
    // kClearTableRows with 0. A negative count uses the text without any number.
    return rows >= 0 ? QString::fromUtf8(strings::kClearTableRows).arg(Q(table)).arg(rows)
                     : QString::fromUtf8(strings::kClearTable).arg(Q(table));
}

}  // namespace trovix::app

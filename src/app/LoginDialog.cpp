/*
 * Builds the log-in dialog: a prompt line, the user and password fields in a form, and OK/Cancel
 * buttons whose accept and reject close it; callers set the connection and the user, run the
 * dialog, and read back the two fields.
 */
#include "app/LoginDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Strings.h"

namespace trovix::app {

TLoginDialog::TLoginDialog(QWidget* parent) : QDialog(parent) {
    using namespace strings;
    setObjectName("LoginDialog");
    setWindowTitle(QString::fromUtf8(kLoginTitle));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    // Created without a parent; the layout set on the dialog below takes these widgets over.
    prompt_ = new QLabel;
    user_ = new QLineEdit;
    user_->setObjectName("LoginUser");
    password_ = new QLineEdit;
    password_->setObjectName("LoginPassword");
    password_->setEchoMode(QLineEdit::Password);

    auto* form = new QFormLayout;
    form->addRow(QString::fromUtf8(kLoginUser), user_);
    form->addRow(QString::fromUtf8(kLoginPassword), password_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8(kButtonOk));
    buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8(kButtonCancel));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* v = new QVBoxLayout(this);
    v->addWidget(prompt_);
    v->addLayout(form);
    v->addWidget(buttons);
    // About 45 average characters wide, so the width follows the font.
    setMinimumWidth(fontMetrics().averageCharWidth() * 45);
}

void TLoginDialog::SetDatabase(const QString& connectionName) {
    prompt_->setText(QString::fromUtf8(strings::kLoginPrompt).arg(connectionName));
}

// An empty user puts the cursor in the user field; a stored name puts it in the password field, so
// only the password needs typing.
void TLoginDialog::SetUser(const QString& user) {
    user_->setText(user);
    (user.isEmpty() ? user_ : password_)->setFocus();
}

QString TLoginDialog::User() const { return user_->text(); }
QString TLoginDialog::Password() const { return password_->text(); }

}  // namespace trovix::app

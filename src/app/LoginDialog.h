#pragma once
// "Ввод пароля": the log-in prompt shown before a connection opens when the
// main window's "Ввод пароля" box is checked. The stored user name is
// offered; the password is always typed anew (the stored one is never
// shown). Cancel makes the opening fail.
//
// Thread rules: a dialog of the UI thread.

#include <QDialog>

class QLabel;
class QLineEdit;

namespace trovix::app {

class TLoginDialog : public QDialog {
public:
    explicit TLoginDialog(QWidget* parent = nullptr);

    void SetDatabase(const QString& connectionName);
    void SetUser(const QString& user);
    QString User() const;
    QString Password() const;

private:
    QLabel* prompt_;
    QLineEdit* user_;
    QLineEdit* password_;
};

}  // namespace trovix::app

#pragma once
// The small windows of the configuration manager: the one-line input
// TfrmInputPass (the new name of a configuration), the choice of extra
// parameters TfrmAddParams, and the wait window TfrmWait of a connection
// check.
//
// Thread rules: windows of the UI thread. TfrmWait starts the check's
// attempt on a thread of its own (trovix::ConnectionCheck) and only polls
// its outcome, so the UI stays responsive and the window can be closed
// before the attempt ends; an abandoned attempt finishes in the background.

#include <QDialog>
#include <QStringList>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QListWidget;
class QTimer;

namespace trovix {
class ConnectionCheck;
}

namespace trovix::app {

// One line of input with "Применить" and "Отмена".
class TfrmInputPass : public QDialog {
public:
    explicit TfrmInputPass(QWidget* parent = nullptr);
    void SetLabel(const QString& text);
    // Off: the input is shown in clear.
    void SetMasked(bool masked);
    void SetText(const QString& text);
    QString Text() const;

private:
    QLabel* label_;
    QLineEdit* edit_;
};

// "Доп. парметры": several names can be marked; "Выбрать" takes them.
class TfrmAddParams : public QDialog {
public:
    explicit TfrmAddParams(const QStringList& names, QWidget* parent = nullptr);
    // The marked names, in list order.
    QStringList Chosen() const;
    QListWidget* List() const { return list_; }

private:
    QListWidget* list_;
};

// The wait window of a connection check: a small borderless panel over its
// owner with "Прервать ожидание" below the text. Accepted when the
// connection opened, rejected when it did not or when the person stopped
// waiting.
class TfrmWait : public QDialog {
public:
    TfrmWait(std::string subject, bool subjectIsText, QWidget* owner);
    ~TfrmWait() override;
    // True when the person closed the window before the attempt ended.
    bool Abandoned() const { return abandoned_; }
    // False when the check could not start (another one is still running).
    bool Started() const { return started_; }

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void Poll();

    std::string subject_;
    bool subjectIsText_;
    std::unique_ptr<ConnectionCheck> check_;
    QTimer* timer_;
    bool started_ = true;
    bool abandoned_ = false;
    bool finished_ = false;
};

enum class CheckOutcome { Opened, Failed, Abandoned, Busy };
// Shows the wait window modally over `owner` while the attempt runs.
CheckOutcome RunConnectionCheck(QWidget* owner, const std::string& subject, bool subjectIsText);

}  // namespace trovix::app

#pragma once
// Every modal question the windows ask goes through IDialogs: the numbered
// message boxes and the yes/no question (IMessageBoxes), the clear question
// of the run, the log-in prompt and the choice of a file to save to. The
// program uses TQtDialogs, which shows real windows with Russian button
// captions; tests install an implementation that answers from a script, so
// that nothing blocks.
//
// Thread rules: called on the UI thread only (the main window hands the
// run's questions over to it first).

#include <QString>
#include <cstdint>
#include <string>

#include "transfer/Host.h"
#include "transfer/Messages.h"

class QWidget;

namespace trovix::app {

// Icon styles of a message box besides those of transfer/Messages.h.
inline constexpr unsigned kMbIconQuestion = 0x20;
inline constexpr unsigned kMbIconWarning = 0x30;
// Buttons Yes, No and Cancel: kIdYes, kIdNo or kIdCancel.
inline constexpr unsigned kMbYesNoCancel = 0x3;

class IDialogs : public IMessageBoxes {
public:
    // The clear question with its five answers about a target table and its
    // row count (-1 when unknown), over `parent` (the main window).
    virtual ClearReply AskClear(QWidget* parent, const std::string& question, const std::string& table,
                                std::int64_t rows) = 0;
    // The log-in prompt before a connection opens; user and password come
    // in with the stored values and go out with the entered ones. False when
    // the person cancels.
    virtual bool AskLogin(QWidget* parent, const std::string& connection, std::string& user,
                          std::string& password) = 0;
    // The file the process information is saved to; empty when cancelled.
    virtual QString ChooseSaveFile(QWidget* parent, const QString& suggested) = 0;
};

// Real windows. Message boxes are modal over `owner` (the main window), or
// over the application when it is null.
class TQtDialogs : public IDialogs {
public:
    explicit TQtDialogs(QWidget* owner = nullptr) : owner_(owner) {}
    void SetOwner(QWidget* owner) { owner_ = owner; }

    int ShowMessageBox(const std::string& text, const std::string& title, unsigned style) override;
    ClearReply AskClear(QWidget* parent, const std::string& question, const std::string& table,
                        std::int64_t rows) override;
    bool AskLogin(QWidget* parent, const std::string& connection, std::string& user,
                  std::string& password) override;
    QString ChooseSaveFile(QWidget* parent, const QString& suggested) override;

private:
    QWidget* owner_;
};

// The informative line of the clear question: the table and its rows.
QString ClearQuestionDetail(const std::string& table, std::int64_t rows);


}  // namespace trovix::app

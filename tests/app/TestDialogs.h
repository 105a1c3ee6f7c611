/*
 * Stands in for the program's dialogs in window tests. Each call appends its arguments to public
 * vectors that the test reads afterwards, and each answer comes from a queue the test fills
 * beforehand. An empty queue gives a fixed answer, kIdOk for boxes and Cancel for the clear
 * question, so nothing waits. OnClear runs while the question is being asked, before its answer is
 * taken, so a test can look at or act on the windows at that moment.
 */
#pragma once
// Dialogs for the windows' tests: every box and question is recorded and
// answered from a script, so nothing waits for a person.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <QString>

#include "app/Dialogs.h"

namespace trovix::test {

class TestDialogs : public app::IDialogs {
public:
    struct Box {
        std::string Text, Title;
        unsigned Style;
    };

    int ShowMessageBox(const std::string& text, const std::string& title, unsigned style) override {
        Boxes.push_back({text, title, style});
        if (BoxAnswers.empty()) return kIdOk;
        const int a = BoxAnswers.front();
        BoxAnswers.pop_front();
        return a;
    }
    ClearReply AskClear(QWidget* parent, const std::string& question, const std::string& table,
                        std::int64_t rows) override {
        ClearQuestions.push_back(question);
        ClearTables.push_back(table);
        ClearRows.push_back(rows);
        ClearParents.push_back(parent);
        if (OnClear) OnClear();
        if (ClearAnswers.empty()) return ClearReply::Cancel;
        const ClearReply r = ClearAnswers.front();
        ClearAnswers.pop_front();
        return r;
    }
    // Records the connection and the user as passed in; with LoginAccepts false it returns false,
    // otherwise it replaces the user only when LoginUser is not empty and always sets the
    // password.
    bool AskLogin(QWidget*, const std::string& connection, std::string& user, std::string& password) override {
        LoginsAsked.push_back(connection + " " + user);
        if (!LoginAccepts) return false;
        if (!LoginUser.empty()) user = LoginUser;
        password = LoginPassword;
        return true;
    }
    QString ChooseSaveFile(QWidget*, const QString& suggested) override {
        SaveSuggested = suggested;
        return SavePath;
    }

    std::vector<Box> Boxes;
    std::deque<int> BoxAnswers;
    std::vector<std::string> ClearQuestions;
    std::vector<std::string> ClearTables;
    std::vector<std::int64_t> ClearRows;
    std::vector<QWidget*> ClearParents;
    std::deque<ClearReply> ClearAnswers;
    std::function<void()> OnClear;
    std::vector<std::string> LoginsAsked;
    bool LoginAccepts = true;
    std::string LoginUser, LoginPassword;
    QString SavePath, SaveSuggested;
};

}  // namespace trovix::test

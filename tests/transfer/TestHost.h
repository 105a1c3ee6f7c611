#pragma once
// A transfer host for tests: it keeps every line the run adds (error lines as
// their text, without time stamps), answers the two questions from a script
// and lets a test look at the databases whenever the run lets the UI breathe
// (after each block).

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "transfer/Host.h"
#include "transfer/Messages.h"
#include "transfer/Report.h"
#include "transfer/TransferRun.h"

namespace trovix::test {

class TestHost : public ITransferHost {
public:
    void AddInfoLine(const std::string& text) override { Add(text); }
    void HandleException(const std::string& operation, const std::exception* error) override {
        Add(ErrorLineText(operation, error));
    }
    ClearReply AskClear(const std::string& question, const std::string& table) override {
        std::lock_guard lock(mutex_);
        ++ClearQuestions;
        LastQuestion = question;
        QuestionTables.push_back(table);
        if (ClearAnswers.empty()) throw std::runtime_error("no scripted answer");
        const ClearReply r = ClearAnswers.front();
        ClearAnswers.pop_front();
        return r;
    }
    int AskYesNo(const std::string& text) override {
        std::lock_guard lock(mutex_);
        YesNoQuestions.push_back(text);
        return YesNoAnswer;
    }
    void ShowTableInfo(const std::vector<std::string>& lines) override {
        std::lock_guard lock(mutex_);
        Reports.push_back(lines);
    }
    void ProcessEvents() override {
        ++Blocks;
        if (OnBlock) OnBlock();
    }
    void DisableMainWindow() override { WindowDisabled = true; }
    void RestoreMainWindow() override { WindowDisabled = false; ++Restores; }
    void SuspendPreview() override { ++PreviewSuspended; }
    void ResumePreview() override { ++PreviewResumed; }
    void RunOnUiThread(const std::function<void()>& call) override { Calls.Call(call); }
    void TableFinished(const TTableOutcome& outcome) override {
        std::lock_guard lock(mutex_);
        Outcomes.push_back(outcome);
    }
    void RowsProgress(const std::string& table, std::int64_t rows, std::int64_t total) override {
        std::lock_guard lock(mutex_);
        RowsSeen.emplace_back(table, rows, total);
    }

    // Forgets everything of earlier runs (the scripted answers included).
    void Reset() {
        Lines.clear();
        ClearAnswers.clear();
        ClearQuestions = 0;
        LastQuestion.clear();
        QuestionTables.clear();
        YesNoAnswer = kIdYes;
        YesNoQuestions.clear();
        Reports.clear();
        Outcomes.clear();
        RowsSeen.clear();
        OnBlock = nullptr;
        Blocks = 0;
        WindowDisabled = false;
        Restores = PreviewSuspended = PreviewResumed = 0;
    }

    // Runs the whole transfer with this host on the calling thread.
    void Run(TQueryThread& run) { RunTransfer(run, Calls); }

    std::vector<std::string> Lines;
    std::deque<ClearReply> ClearAnswers;
    int ClearQuestions = 0;
    std::string LastQuestion;
    std::vector<std::string> QuestionTables;
    int YesNoAnswer = kIdYes;
    std::vector<std::string> YesNoQuestions;
    std::vector<std::vector<std::string>> Reports;
    std::vector<TTableOutcome> Outcomes;
    // RowsProgress as told: table, rows, total.
    std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> RowsSeen;
    std::function<void()> OnBlock;
    int Blocks = 0;
    bool WindowDisabled = false;
    int Restores = 0;
    int PreviewSuspended = 0;
    int PreviewResumed = 0;
    TCallQueue Calls;

    std::string Joined() const {
        std::string s;
        for (const std::string& l : Lines) s += l + "\n";
        return s;
    }
    bool Has(const std::string& line) const {
        for (const std::string& l : Lines)
            if (l == line) return true;
        return false;
    }

private:
    void Add(const std::string& line) {
        std::lock_guard lock(mutex_);
        Lines.push_back(line);
    }
    std::mutex mutex_;
};

}  // namespace trovix::test

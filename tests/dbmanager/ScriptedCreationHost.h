#pragma once
// A creation host for the creators' tests: answers the drop questions from
// a script (OK when the script is empty) and keeps the log lines.

#include <deque>
#include <string>
#include <vector>

#include "dbmanager/TemplateCreation.h"

namespace trovix::test {

class ScriptedCreationHost : public creators::ICreationHost {
public:
    bool ConfirmDrop(const std::string& question) override {
        Questions.push_back(question);
        const bool a = Answers.empty() || Answers.front();
        if (!Answers.empty()) Answers.pop_front();
        return a;
    }
    void LogStarted() override { Started = true; }
    void Log(int level, const std::string& message) override { Lines.push_back(creators::LogLine(level, message)); }
    // The lines, each followed by a line break (for failure messages).
    std::string Text() const {
        std::string t;
        for (const std::string& l : Lines) t += l + "\n";
        return t;
    }

    std::deque<bool> Answers;
    std::vector<std::string> Questions;
    std::vector<std::string> Lines;
    bool Started = false;
};

}  // namespace trovix::test

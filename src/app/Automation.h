#pragma once
// Steps that drive the main window without a person, for the screenshots of
// the documentation (trovix --automate FILE). It is reached only through
// that option and changes nothing in the normal path. One step a line;
// blank lines and lines starting with "#" are skipped:
//   size W H                  resize the main window
//   open SOURCE TARGET        select both configurations and open them
//   check NAME...             tick tables of the list
//   select NAME               make a table the current entry (report, preview)
//   page main|options|plan    show a page
//   plan                      press "Составить план" (the plan of the ticked tables)
//   shot FILE                 save an image of the main window
//   start                     press "Старт"
//   shot-progress FILE MS     wait for the progress window, MS more, save its image
//   shot-modal FILE           wait for a question (a modal window), save its image
//   press TEXT                press the button of that caption in the question
//   manager                   press "Конфигурации" (the manager opens)
//   manager-select NAME       select a configuration, or a kind root by its
//                             caption, in the manager
//   manager-action NAME       give the manager's command of that object name
//                             (only while it is shown and enabled)
//   manager-check             run "Проверка связи с БД" in the manager
//   wait-run                  wait until the run has ended
//   wait MS                   wait
//   quit                      close the main window (which ends the program)
// A failing step is reported on standard error and ends the program with
// status 1.
//
// Thread rules: runs on the UI thread from the event loop.

#include <QString>
#include <QStringList>
#include <functional>

namespace trovix::app {

class TMainForm;

class TAutomation {
public:
    TAutomation(TMainForm& form, QStringList steps) : form_(form), steps_(std::move(steps)) {}
    // Reads the steps of a file; false (with the reason) when it cannot.
    static bool ReadSteps(const QString& path, QStringList& steps, QString& error);

    // Starts the steps from the event loop.
    void Start();

private:
    void Next(int delayMs = 0);
    void RunStep(const QString& line);
    void WaitFor(const std::function<bool()>& done, const std::function<void()>& then, int timeoutMs);
    void Fail(const QString& why);

    TMainForm& form_;
    QStringList steps_;
    int at_ = 0;
};

}  // namespace trovix::app

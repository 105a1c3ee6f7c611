#pragma once
// The program's own command line (after the GUI toolkit has taken its
// options such as -platform):
//   --source NAME    select the source configuration and open it at start
//   --target NAME    select the target configuration and open it after the source
//   --automate FILE  run the steps of an automation script (screenshots for
//                    the documentation; see Automation.h)
//   --help
// Both "--name value" and "--name=value" are accepted.
//
// Thread rules: plain values.

#include <QString>
#include <QStringList>

namespace trovix::app {

struct TStartOptions {
    QString Source;
    QString Target;
    QString Automate;
    bool Help = false;
    QString Error;  // not empty when the command line is wrong
};

// args without the program name.
TStartOptions ParseStartOptions(const QStringList& args);

}  // namespace trovix::app

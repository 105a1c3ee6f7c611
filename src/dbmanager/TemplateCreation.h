#pragma once
// One creation of a template database, from the values the operator
// confirmed to the schema the family's schema library builds in it: the
// creator of the kind checks what exists, asks before anything is dropped,
// creates database and user, and then the library refreshes the schema of
// the configuration made for the new database. The configuration manager
// window, the command line and the tests each answer the questions and
// show the log through ICreationHost.
//
// Thread rules: one creation at a time, on the caller's thread (the host's
// calls come on that thread too).

#include <string>

#include "common/DbKind.h"
#include "platform/ParamText.h"

namespace trovix::creators {

// The level word of the creation log (eight characters, right-aligned):
// 1 CRITICAL, 2 ERROR, 3 ALERT, 4 WARNING, 5 INFO, any other MESSAGE.
std::string LevelWord(int level);
// A line of the creation log: the level word, a blank and the message.
std::string LogLine(int level, const std::string& message);

class ICreationHost {
public:
    virtual ~ICreationHost() = default;
    // A question before something is dropped (the database, the user);
    // true to go on.
    virtual bool ConfirmDrop(const std::string& question) = 0;
    // The creation itself starts: from here on lines arrive.
    virtual void LogStarted() {}
    virtual void Log(int level, const std::string& message) = 0;
};

struct CreationOutcome {
    enum class Stage {
        Cancelled,     // a question was answered with Cancel: nothing changed
        Refused,       // a template value cannot be used (Error says which)
        Unavailable,   // the server could not be asked what exists
        CreateFailed,  // creating the database or user failed (logged)
        Created,       // database and user exist; see SchemaCode
    };
    Stage Result = Stage::Cancelled;
    std::string Error;
    // Created: the configuration's rows with the values used (the rows given,
    // SettingsToAlias applied); the configuration the schema was built for.
    ParamText ConfigRows;
    // Created: the schema library's result (0 complete), -1 when the library
    // could not be loaded (SchemaError says why).
    int SchemaCode = -1;
    std::string SchemaError;

    bool SchemaComplete() const { return Result == Stage::Created && SchemaCode == 0; }
};

// Creates the database of the kind from the template values. aliasRows are
// the rows of the configuration the database is for (a new configuration's
// rows, or those of the configuration it was started from) and odbc its
// mode. Errors are reported in the outcome, never thrown; those that end the
// creation are also written to the program's log file.
CreationOutcome CreateTemplate(DbKind kind, const ParamText& values, const ParamText& aliasRows, bool odbc,
                               ICreationHost& host);

// The message for a schema the library could not complete (code not 0).
std::string SchemaIncompleteMessage(int code);

}  // namespace trovix::creators

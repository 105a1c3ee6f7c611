/*
 * Runs one template creation as a fixed sequence: build the kind's creator from the values, ask
 * the server what exists, get the host's consent for each drop, create, then turn the rows into
 * saved text and let the schema library refresh that database. Each stage catches its own
 * exceptions and ends with its Stage, so callers only read the CreationOutcome.
 */
#include "dbmanager/TemplateCreation.h"

#include <memory>

#include "common/Loggers.h"
#include "dbmanager/AliasParams.h"
#include "dbmanager/DbCreators.h"
#include "dbmanager/Strings.h"
#include "dbmanager/VelumbraLibrary.h"
#include "velumbra/SchemaBuilder.h"

namespace trovix::creators {

namespace {

// The line in the program log is the fixed prefix followed by the message, at level 4.
void WriteErrorToLogFile(const std::string& message) {
    WriteLog(Loggers::Main(), 4, [&] { return strings::kTemplateErrorLogLine + message; });
}

}  // namespace

std::string LevelWord(int level) {
    // Levels outside 1 to 5 use index 0: level 7 gives " MESSAGE", level 2 gives "   ERROR".
    const int i = level >= 1 && level <= 5 ? level : 0;
    return strings::kLevelWords[i];
}

std::string LogLine(int level, const std::string& message) { return LevelWord(level) + " " + message; }

// The three known library results get their own meaning and any other code the generic one; the
// text is prefix, decimal code, meaning and advice.
std::string SchemaIncompleteMessage(int code) {
    const char* meaning = strings::kSchemaOther;
    switch (code) {
        case velumbra::kRefreshNoDatabase: meaning = strings::kSchemaNoDatabase; break;
        case velumbra::kRefreshIncomplete: meaning = strings::kSchemaIncompleteObjects; break;
        case velumbra::kRefreshBadArguments: meaning = strings::kSchemaBadArguments; break;
        default: break;
    }
    return strings::kLogSchemaIncomplete + std::to_string(code) + meaning + strings::kSchemaAdvice;
}

CreationOutcome CreateTemplate(DbKind kind, const ParamText& values, const ParamText& aliasRows, bool odbc,
                               ICreationHost& host) {
    using Stage = CreationOutcome::Stage;
    CreationOutcome out;
    std::unique_ptr<TDBCreator> creator;
    try {
        // A value the creator rejects ends here as Refused, before the server is contacted.
        creator = TDBCreator::Create(kind, values);
    } catch (const std::exception& e) {
        out.Result = Stage::Refused;
        out.Error = e.what();
        WriteErrorToLogFile(out.Error);
        return out;
    }
    // The lambda holds host by reference, so host must outlive the creator.
    creator->SetLog([&host](int level, const std::string& message) { host.Log(level, message); });

    TDBCreator::Existing existing;
    try {
        existing = creator->CheckExisting();
    } catch (const std::exception& e) {
        out.Result = Stage::Unavailable;
        out.Error = e.what();
        WriteErrorToLogFile(out.Error);
        return out;
    }
    // Declining either question returns the default outcome, Stage::Cancelled, with nothing
    // dropped or created.
    if (existing.Database && !host.ConfirmDrop(strings::kAskDropDatabase)) return out;
    if (existing.User && !host.ConfirmDrop(strings::kAskDropUser)) return out;

    host.LogStarted();
    try {
        // The flags tell the creator which existing objects to drop first; a failure is shown
        // through the host log at level 2.
        creator->ExecuteCreate(existing.Database, existing.User);
    } catch (const std::exception& e) {
        out.Result = Stage::CreateFailed;
        out.Error = e.what();
        host.Log(2, out.Error);
        return out;
    }
    // Result stays Created even if the schema step fails; SchemaCode and SchemaError carry that.
    out.Result = Stage::Created;
    out.ConfigRows = aliasRows;
    SettingsToAlias(kind, values, out.ConfigRows);
    creator->CompleteConfig(out.ConfigRows);
    // The creator's part ends once it has completed the rows; it is released before the schema
    // library is loaded.
    creator.reset();
    // The library receives the same text the configuration is saved as.
    const std::string text = store::SavedConfigText(kind, out.ConfigRows, odbc).Text();
    try {
        host.Log(5, strings::kLogSchemaStart + std::string(VelumbraLibrary::kFileName));
        VelumbraLibrary library;
        out.SchemaCode = library.RefreshDatabase(text, 0, [&host](int level, const std::string& message) {
            host.Log(level, message);
        });
    } catch (const std::exception& e) {
        // A library that cannot be loaded gives -1 while the database itself stays created.
        out.SchemaCode = -1;
        out.SchemaError = e.what();
        host.Log(2, out.SchemaError);
        WriteErrorToLogFile(out.SchemaError);
        return out;
    }
    if (out.SchemaCode == 0) {
        host.Log(5, strings::kLogSchemaDone);
    } else {
        // A schema left unfinished is the operator's to know about: the
        // database looks ready but the product would fail on it.
        out.SchemaError = SchemaIncompleteMessage(out.SchemaCode);
        host.Log(2, out.SchemaError);
    }
    return out;
}

}  // namespace trovix::creators

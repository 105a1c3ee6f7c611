/*
 * RunDatabaseCreator shows the template dialog, filled from the configuration's rows or from the
 * kind's defaults, and then runs creators::CreateTemplate with a WindowHost. The host sends drop
 * confirmations to the message boxes and log lines to a TfrmLogAct window. Lines logged before
 * LogStarted are buffered and replayed once the window is cleared and shown. After the work the
 * window is hidden and, if it started and holds lines, reopened modally. The outcome's stage then
 * decides which warning, if any, is shown; configuration rows are returned only for Created.
 */
#include "app/DatabaseCreator.h"

#include <memory>
#include <utility>
#include <vector>

#include "app/CreationLog.h"
#include "app/Dialogs.h"
#include "app/Strings.h"
#include "app/TemplateDialog.h"
#include "dbmanager/AliasParams.h"
#include "dbmanager/DbCreators.h"
#include "dbmanager/Strings.h"
#include "dbmanager/TemplateCreation.h"

namespace trovix::app {

namespace {

namespace cs = creators::strings;

// The questions go to the message boxes; the log window appears when the
// work starts.
class WindowHost : public creators::ICreationHost {
public:
    // Members initialise in declaration order, so sink_ is built last, from the same window that
    // window_ refers to.
    WindowHost(IMessageBoxes& boxes, TfrmLogAct& window) : boxes_(boxes), window_(window), sink_(window) {}
    bool ConfirmDrop(const std::string& question) override {
        // Any answer other than OK refuses the drop.
        return boxes_.ShowMessageBox(question, cs::kWarningCaption, kMbOkCancel | kMbIconWarning) == kIdOk;
    }
    void LogStarted() override {
        // Clearing before showing keeps lines of an earlier run out of this creation's log.
        window_.Clear();
        window_.show();
        started_ = true;
        // The buffered lines are written in their original order, then dropped so they are not
        // written twice.
        for (const auto& [level, message] : early_) sink_.Write(level, message);
        early_.clear();
    }
    void Log(int level, const std::string& message) override {
        // Until LogStarted, lines only accumulate in early_; if the work never starts they are
        // never shown.
        if (started_) sink_.Write(level, message);
        else early_.emplace_back(level, message);
    }
    bool Started() const noexcept { return started_; }

private:
    // Lines of the checks, before the window exists for the operator: they
    // open its log when the creation goes on.
    std::vector<std::pair<int, std::string>> early_;
    bool started_ = false;
    IMessageBoxes& boxes_;
    TfrmLogAct& window_;
    TCreationLogSink sink_;
};

}  // namespace

std::optional<ParamText> RunDatabaseCreator(QWidget* parent, DbKind kind, const ParamText* configRows, bool odbc,
                                            IMessageBoxes& boxes,
                                            const std::function<void(TfrmSQLTemplate&)>& prepare) {
    using Stage = creators::CreationOutcome::Stage;
    TfrmSQLTemplate dialog(parent);
    dialog.SetKind(kind);
    ParamText values;
    // With a configuration its rows are turned into the dialog's values; from a kind root the
    // kind's defaults are used.
    if (configRows) creators::SettingsFromAlias(kind, *configRows, values);
    else creators::FillDefaults(kind, values);
    dialog.SetValues(values);
    // prepare runs after SetValues, so it can override the prefilled values before the dialog
    // appears.
    if (prepare) prepare(dialog);
    // A cancelled dialog returns before the log window or any creation exists.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;

    TfrmLogAct log(parent);
    WindowHost host(boxes, log);
    const ParamText base = configRows ? *configRows : store::NewAliasRows(kind);
    const creators::CreationOutcome out = creators::CreateTemplate(kind, dialog.Values(), base, odbc, host);

    // The log is read at leisure once the work is over.
    log.hide();
    // A log window that never started stays closed, even if lines were buffered.
    if (host.Started() && !log.Lines().isEmpty()) log.exec();

    switch (out.Result) {
        case Stage::Cancelled:
        case Stage::CreateFailed:  // its error is in the log just shown
            return std::nullopt;
        case Stage::Refused:
            boxes.ShowMessageBox(out.Error, cs::kWarningCaption, kMbOk | kMbIconWarning);
            return std::nullopt;
        case Stage::Unavailable:
            boxes.ShowMessageBox(cs::kTemplateUnavailable, cs::kWarningCaption, kMbOk | kMbIconWarning);
            return std::nullopt;
        case Stage::Created: break;
    }
    // A negative schema code shows the template-unavailable warning and a positive one appends
    // SchemaError to the start text; zero shows nothing. Either way the rows are still returned,
    // because the database and user exist.
    if (out.SchemaCode < 0) {
        boxes.ShowMessageBox(cs::kTemplateUnavailable, cs::kWarningCaption, kMbOk | kMbIconWarning);
    } else if (out.SchemaCode != 0) {
        boxes.ShowMessageBox(strings::kSchemaNotCompleteStart + out.SchemaError, cs::kWarningCaption,
                             kMbOk | kMbIconWarning);
    }
    return out.ConfigRows;
}

}  // namespace trovix::app

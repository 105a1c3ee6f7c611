// trovix: the program's window. Start order: the loggers, the GUI
// application, the configuration store, the data module (which starts the
// connection layer), the main window; the main window goes before the data
// module, the loggers last.

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <memory>

#include "app/Automation.h"
#include "app/DBManagerForm.h"
#include "app/ImportSettingsForm.h"
#include "app/ManagerHooks.h"
#include "app/Dialogs.h"
#include "app/MainForm.h"
#include "app/SignalWatch.h"
#include "app/StartChecks.h"
#include "app/StartOptions.h"
#include "app/Strings.h"
#include "common/Loggers.h"
#include "dbmanager/BdeConfig.h"
#include "dbmanager/ConfigStore.h"
#include "dbmanager/ImportSettings.h"
#include "platform/Folders.h"
#include "schema/DataModule.h"
#include "transfer/Messages.h"
#include "transfer/Strings.h"

namespace {

// The configuration manager's hand-overs to the import of older settings. A
// file that cannot be read is said in a box; the manager goes on without it.
void InstallManagerHooks(trovix::IMessageBoxes& boxes) {
    using namespace trovix;
    auto sayFailure = [&boxes](const std::exception& e) {
        boxes.ShowMessageBox(std::string(app::strings::kImportFailed) + e.what(), strings::kProgramTitle,
                             kMbOk | kMbIconError);
    };
    app::TManagerHooks hooks;
    hooks.SettingsFileFound = [] { return store::FindBdeConfigFile().has_value(); };
    hooks.AutoImport = [sayFailure](QWidget*) {
        try {
            store::RunAutomaticImportOnce();
        } catch (const std::exception& e) {
            sayFailure(e);
        }
    };
    hooks.RunImport = [&boxes, sayFailure](QWidget* owner) {
        try {
            const auto file = store::FindBdeConfigFile();
            return file && app::ShowImportSettings(owner, *file, boxes);
        } catch (const std::exception& e) {
            sayFailure(e);
            return false;
        }
    };
    app::SetManagerHooks(std::move(hooks));
}

}  // namespace

int main(int argc, char** argv) {
    using namespace trovix;
    using namespace trovix::app;
    // Before any thread exists, so that every thread inherits the mask.
    BlockTerminationSignals();
    InitStartDir();
    LoggersScope loggers;
    QApplication application(argc, argv);
    QApplication::setApplicationName("trovix");
    QApplication::setDesktopFileName(TROVIX_APP_ID);
    QIcon icon;
    for (const QString& file : QDir(":/icons").entryList(QDir::Files)) icon.addFile(":/icons/" + file);
    QApplication::setWindowIcon(icon);
    // The toolkit's own dialogs (file choice, context menus) speak the
    // program's language.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Russian), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    const TStartOptions options = ParseStartOptions(QApplication::arguments().mid(1));
    if (options.Help || !options.Error.isEmpty()) {
        if (!options.Error.isEmpty()) std::fprintf(stderr, "trovix: %s\n", options.Error.toLocal8Bit().constData());
        std::fputs(app::strings::kUsage, options.Help ? stdout : stderr);
        return options.Help ? 0 : 2;
    }
    QStringList steps;
    if (!options.Automate.isEmpty()) {
        QString error;
        if (!TAutomation::ReadSteps(options.Automate, steps, error)) {
            std::fprintf(stderr, "trovix: %s\n", error.toLocal8Bit().constData());
            return 2;
        }
    }

    store::RegisterConfigStore();
    const QStringList startProblems = CheckFilesAtStart();
    TDM dm;
    TMainForm form(dm);
    store::SetShowDBManagerHook([&form] { return ShowDBManagerWindow(&form, form.Dialogs()); });
    InstallManagerHooks(form.Dialogs());
    TSignalWatch signalWatch([&form](int signalNumber) { form.CloseOnSignal(signalNumber); });
    form.show();
    if (!startProblems.isEmpty())
        QTimer::singleShot(0, &form, [&form, &startProblems] { form.ShowStartProblems(startProblems); });
    if (!options.Source.isEmpty() || !options.Target.isEmpty())
        QTimer::singleShot(0, &form, [&form, &options] { form.OpenAtStart(options.Source, options.Target); });
    std::unique_ptr<TAutomation> automation;
    if (!steps.isEmpty()) {
        automation = std::make_unique<TAutomation>(form, steps);
        automation->Start();
    }
    const int status = QApplication::exec();
    SetManagerHooks({});
    store::SetShowDBManagerHook({});
    return status;
}

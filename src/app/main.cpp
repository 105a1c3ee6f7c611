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
#include "app/Dialogs.h"
#include "app/MainForm.h"
#include "app/SignalWatch.h"
#include "app/StartChecks.h"
#include "app/StartOptions.h"
#include "app/Strings.h"
#include "common/Loggers.h"
#include "dbmanager/ConfigStore.h"
#include "platform/Folders.h"
#include "schema/DataModule.h"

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
        std::fputs(strings::kUsage, options.Help ? stdout : stderr);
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
    store::SetShowDBManagerHook({});
    return status;
}

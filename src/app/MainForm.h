#pragma once
// TMainForm, the program's main window: the tool bar with the source and
// target choice and the commands "Конфигурации", "Открыть", "Старт",
// "Рестарт"; the page "Таблицы и данные" with the table list and the preview
// grid; the page "Параметры" (TOptionsPage); the target-structure report and
// the process-information pane at the bottom. It owns the metadata lists of
// both databases and is the host of the transfer run.
//
// The window's code is split by role: MainForm.cpp (creation, layout,
// start, restart, closing), MainFormOpen.cpp (opening source and target),
// MainFormTables.cpp (table list, comparison, preview, report),
// MainFormLog.cpp (process information, log file, messages) and
// MainFormRun.cpp (the run and its host interface).
//
// Thread rules: a window of the UI thread. The host interface (and so
// AddInfoLine and HandleException) may be called from the run's worker:
// every such call is handed to the UI thread and waited for, so lines
// appear in call order and no widget is touched from another thread.
// HandleException builds and adds its line under the report lock, always on
// the UI thread, so no thread holds the lock while it waits for the UI.

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/DbKind.h"
#include "schema/Lists.h"
#include "transfer/Host.h"
#include "transfer/LogFile.h"
#include "transfer/Options.h"
#include "transfer/Session.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QSplitter;
class QTabWidget;
class QTableView;
class QToolButton;

namespace trovix {
class TDM;
class TQueryThread;
namespace db {
class Connection;
}
}  // namespace trovix

namespace trovix::app {

class IDialogs;

// Why a database did not open, as the operator is told.
enum class OpenFailure { MissingFile, WrongPassword, ServerDown, LoginCancelled, Other };
// Judged by the driver's error codes (Firebird, Oracle, SQL Server) and its
// category; Other when none applies.
OpenFailure ClassifyOpenFailure(const std::exception& error);
class TOptionsPage;
class TPreviewModel;
class TQueryThreadForm;

// The line that tells how a run ended: tables copied, copied with errors,
// not copied, passed over; the rows copied and the time taken.
QString RunSummary(const std::vector<TTableOutcome>& outcomes, std::chrono::steady_clock::duration took);

class TMainForm : public QMainWindow, public ITransferHost {
public:
    explicit TMainForm(TDM& dm, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The message boxes and questions; the window's own real dialogs until
    // replaced (tests answer from a script). Not owned when set.
    void SetDialogs(IDialogs* dialogs);
    IDialogs& Dialogs() const { return *dialogs_; }

    // Selects the configurations in the two lists and opens the source, then
    // the target (command line --source / --target). An empty name is left.
    void OpenAtStart(const QString& source, const QString& target);
    // Tells the operator of files that could not be read at start, one
    // warning box each (StartChecks.h).
    void ShowStartProblems(const QStringList& problems);
    // A termination signal: closes the window as its close button would.
    // Open questions are cancelled; during a run the stop is requested and
    // the window closes when the run has ended, or the process ends after
    // kRunEndWaitMs when the run does not.
    void CloseOnSignal(int signalNumber);
    static constexpr int kRunEndWaitMs = 30000;

    // ------------------------------------------------ shared state
    DbKind SourceDbKind = kDbKindUnknown;
    DbKind TargetDbKind = kDbKindUnknown;
    TTblList& SourceTables() { return *sourceTables_; }
    TTblList& TargetTables() { return *targetTables_; }
    int LastPreviewIndex = -1;
    bool AnyTableChecked = false;
    // The start folder (settings file, scripts) and the picture folder.
    QString StartDir;
    QString ImageDir;

    // ------------------------------------------------ tool bar
    void SpeedButton1Click();
    void ButStartClick();
    void ButRestartClick();
    // Opening (MainFormOpen.cpp).
    // Opens through the session, which reads into the window's own lists.
    bool OpenConnection(const QString& alias, db::Connection& connection, bool prompt);
    // The message box of a failed opening, with the configuration's name;
    // true when the operator asks to type the password again.
    bool ReportOpenFailure(const QString& alias, OpenFailure failure, const std::string& detail);
    // A stored configuration that cannot be read: offers to delete it.
    void OfferToDeleteDamaged(const QString& alias, const std::string& detail);
    void SOpenClick();
    void TOpenClick();
    void BoxTargetChange();
    void FillAliasLists();
    void RefreshAliasLists();

    // ------------------------------------------------ table list
    void GetEqualFields();
    bool IsTableCompatible(const QString& name) const;
    bool BothOpen() const;
    void CorrectChecks();
    void CheckAll(bool checked);
    void TBoxChange();
    void TBoxClickCheck();
    void ButCheckAllClick();
    void ButUnCheckAllClick();
    void GetTableInfo(const QString& name);
    // The table list in list order with the check marks.
    std::vector<TTableEntry> TableEntries() const;
    // Sets the check mark of the named entry as a click would; false when
    // there is no such entry.
    bool SetTableChecked(const QString& name, bool checked);

    // ------------------------------------------------ process information
    void AddInfoLine(const std::string& text) override;
    void HandleException(const std::string& operation, const std::exception* error) override;
    bool WriteToLog(const std::string& line);
    void ButClearClick();
    void ButSaveClick();
    void MDebugChange();
    int ShowNumberedMessage(int number, const std::string& detail = {});
    TLogFile& LogFile() { return logFile_; }

    // ------------------------------------------------ options
    TOptionsPage& Options() const { return *options_; }
    void ReStoreParams();
    void StoreParams();
    // Everything the run reads, taken now.
    TTransferOptions TransferOptions() const;

    // ------------------------------------------------ the run
    // True from "Старт" until the run has torn down and its window is gone.
    bool RunActive() const { return run_ != nullptr; }
    TQueryThreadForm* ProgressForm() const { return progressForm_; }
    TQueryThread* Run() const { return run_.get(); }

    ClearReply AskClear(const std::string& question, const std::string& table) override;
    ClearReply AskClearCounted(const std::string& question, const std::string& table, std::int64_t rows) override;
    int AskYesNo(const std::string& text) override;
    void ShowTableInfo(const std::vector<std::string>& lines) override;
    void ProcessEvents() override;
    void DisableMainWindow() override;
    void RestoreMainWindow() override;
    void SuspendPreview() override;
    void ResumePreview() override;
    void RunOnUiThread(const std::function<void()>& call) override;
    void TableFinished(const TTableOutcome& outcome) override;
    void RunFinished() override;
    // The summary of the last run as the status bar shows it; empty before
    // the first run has ended.
    QString LastRunSummary() const { return lastRunSummary_; }

    // ------------------------------------------------ the plan (MainFormPlan.cpp)
    // Fills the page "План" with what a run of the ticked tables would do,
    // read on a thread of its own while the window is locked as for a run;
    // nothing is changed in either database.
    void ButPlanClick();
    // True while the plan is being read.
    bool PlanBusy() const { return planThread_.joinable(); }
    QString PlanShown() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* BuildToolBar();
    QWidget* BuildTablesPage();
    QWidget* BuildBottomPane();
    QWidget* BuildPlanPage();
    int Px(int designPixels) const;
    // The control's own enabled flag, whatever its parents' state.
    static bool OwnEnabled(const QWidget* w);
    void SetInfoPaneVisible(bool visible);
    void FillTBox();
    void SetPreviewSql(const QString& name);
    void LaunchTransfer(const TTransferOptions& options);
    void FinishRun();
    void AddLineOnUi(const std::string& text);

    TDM& dm_;
    std::unique_ptr<IDialogs> ownDialogs_;
    IDialogs* dialogs_;
    std::unique_ptr<TTblList> targetTables_;
    std::unique_ptr<TTblList> sourceTables_;
    // Opens, reads and compares source and target for the window.
    std::unique_ptr<TTransferSession> session_;
    std::recursive_mutex reportLock_;
    TLogFile logFile_;
    bool paramsRestored_ = false;
    bool windowLocked_ = false;  // between DisableMainWindow and RestoreMainWindow
    bool fillingTBox_ = false;
    bool closeAfterRun_ = false;  // a signal asked to close during a run
    // The tables of the current run as they end (UI thread), its start, and
    // the summary of the last run.
    std::vector<TTableOutcome> runOutcomes_;
    std::chrono::steady_clock::time_point runStart_;
    QString lastRunSummary_;
    std::vector<std::pair<QWidget*, bool>> savedEnabled_;
    std::unique_ptr<TQueryThread> run_;
    TQueryThreadForm* progressForm_ = nullptr;
    // Reads the plan (ButPlanClick); joined when its text is shown.
    std::thread planThread_;

    // Controls (owned by Qt's parent chain).
    QFrame* controlBar_ = nullptr;
    QToolButton* speedButton1_ = nullptr;
    QLabel* label1_ = nullptr;
    QComboBox* boxSource_ = nullptr;
    QCheckBox* cbPass1_ = nullptr;
    QToolButton* sOpen_ = nullptr;
    QLabel* label2_ = nullptr;
    QComboBox* boxTarget_ = nullptr;
    QCheckBox* cbPass2_ = nullptr;
    QToolButton* tOpen_ = nullptr;
    QToolButton* butStart_ = nullptr;
    QToolButton* butRestart_ = nullptr;
    QSplitter* splitter1_ = nullptr;
    QTabWidget* pageControl1_ = nullptr;
    QWidget* mainSheet_ = nullptr;
    QListWidget* tBox_ = nullptr;
    QToolButton* butCheckAll_ = nullptr;
    QToolButton* butUnCheckAll_ = nullptr;
    QTableView* dbGrid1_ = nullptr;
    TPreviewModel* preview_ = nullptr;
    TOptionsPage* options_ = nullptr;
    QWidget* panel2_ = nullptr;
    QPlainTextEdit* sDebug_ = nullptr;
    QPlainTextEdit* mDebug_ = nullptr;
    QToolButton* butClear_ = nullptr;
    QToolButton* butStop_ = nullptr;
    QToolButton* butSave_ = nullptr;
    QToolButton* butPlan_ = nullptr;
    QPlainTextEdit* planText_ = nullptr;
};

}  // namespace trovix::app

#pragma once
// The page "Параметры" of the main window: the options of a transfer and of
// the process information, the rules by which some of them switch others on
// and off, and their reading from and writing to the settings file.
//
// Every control keeps its name as its object name (InfoCBox, ThreadCBox,
// ClearCBox, FastLoadCBox, RoundCBox, ParallelSpin, LogParams, LogCBox, Label4, LogName, RB3, RB4, SaveCBox,
// SaveParams, TransParams, ScriptParams, ScriptCBox, CB2..CB5, RB1, RB2,
// Label6, ScrName). "Greyed" labels are disabled labels: the style draws
// them in its inactive text colour.
//
// Thread rules: a widget of the UI thread; the transfer run gets the values
// as a copy taken when it starts.

#include <QWidget>
#include <functional>

#include "app/OptionsStore.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace trovix::app {

class TOptionsPage : public QWidget {
public:
    explicit TOptionsPage(QWidget* parent = nullptr);

    // The controls' values, and setting them (then the enabled states are
    // brought in line: LogCBoxClick, SaveCBoxClick, ScriptCBoxClick).
    TOptionValues Values() const;
    void SetValues(const TOptionValues& values);

    // ReStoreParams / StoreParams: the settings file of `folder`. Reading a
    // damaged file takes what can be read and returns the damaged line (0
    // when the file is sound); from then on StoreParams leaves that file
    // unchanged, so that the operator can still mend it.
    int ReStoreParams(const QString& folder);
    void StoreParams(const QString& folder) const;

    bool InfoChecked() const;
    bool LogChecked() const;
    bool AppendToLog() const;  // "Добавлять в файл" chosen
    QString LogName() const;
    // "Старт": a script with none of its four parts chosen is switched off.
    void DropEmptyScriptChoice();

    // Called with the new state whenever "Отображать данные о процессе
    // переноса" changes.
    std::function<void(bool)> OnInfoChanged;
    // Called with the new state whenever "Разрешить округление" changes:
    // which tables the target can take changes with it.
    std::function<void(bool)> OnRoundingChanged;
    bool RoundingAllowed() const;

    // The handlers of the option rules.
    void InfoCBoxClick();
    void LogCBoxClick();
    void SaveCBoxClick();
    void ScriptCBoxClick();
    void RBClick();
    void CBCheck();

private:
    QWidget* BuildLeftPanel();
    QWidget* BuildRightPanel();
    static int CheckedIndex(const QButtonGroup* group);
    static void SetCheckedIndex(QButtonGroup* group, int index);

    QString damagedFile_;  // the settings file that must not be written
    QCheckBox* infoCBox_;
    QCheckBox* threadCBox_;
    QCheckBox* clearCBox_;
    QCheckBox* fastLoadCBox_;
    QCheckBox* roundCBox_;
    QSpinBox* parallelSpin_;
    QCheckBox* logCBox_;
    QLabel* label4_;
    QLineEdit* logName_;
    QRadioButton* rb3_;
    QRadioButton* rb4_;
    QCheckBox* saveCBox_;
    QGroupBox* saveParams_;
    QButtonGroup* saveGroup_;
    QButtonGroup* transGroup_;
    QCheckBox* scriptCBox_;
    QCheckBox* cb2_;
    QCheckBox* cb3_;
    QCheckBox* cb4_;
    QCheckBox* cb5_;
    QRadioButton* rb1_;
    QRadioButton* rb2_;
    QLabel* label6_;
    QLineEdit* scrName_;
};

}  // namespace trovix::app

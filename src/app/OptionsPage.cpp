/*
 * Builds the options page as two panels of controls and wires each rule-bearing control's toggled
 * signal to a handler that enables or disables the controls depending on it. It also moves the
 * controls' states to and from a TOptionValues. The constructor connects the handlers before it
 * sets the start-up states, so every setChecked that changes a state already applies its rule.
 * SetValues works the same way for the values ReStoreParams reads, and StoreParams writes Values
 * back unless that folder's file was found damaged.
 */
#include "app/OptionsPage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/Strings.h"
#include "transfer/Options.h"

namespace trovix::app {

namespace {

// Longest name the two name fields accept; each field's minimum width is the average character
// width times this plus four, room for every character with some margin.
constexpr int kNameMaxLength = 20;

// Sets the object name and returns the same widget, so a widget is created, named and stored in
// one expression.
template <typename W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

// A check box that heads the frame below it and a frame without title: the
// check box switches the frame's controls, so it cannot sit inside a frame
// that may be disabled as a whole.
QWidget* HeadedFrame(QCheckBox* heading, QGroupBox* frame) {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    v->addWidget(heading);
    v->addWidget(frame);
    return box;
}

}  // namespace

TOptionsPage::TOptionsPage(QWidget* parent) : QWidget(parent) {
    auto* h = new QHBoxLayout(this);
    h->setSpacing(12);
    h->addWidget(BuildLeftPanel());
    h->addWidget(BuildRightPanel());
    h->addStretch(1);

    // Connected before any state is set below, so the constructor's own setChecked calls already
    // run these handlers.
    connect(infoCBox_, &QCheckBox::toggled, this, [this] { InfoCBoxClick(); });
    connect(logCBox_, &QCheckBox::toggled, this, [this] { LogCBoxClick(); });
    connect(saveCBox_, &QCheckBox::toggled, this, [this] { SaveCBoxClick(); });
    connect(scriptCBox_, &QCheckBox::toggled, this, [this] { ScriptCBoxClick(); });
    // Both buttons call RBClick, so one click runs it twice, once for the button losing its check
    // and once for the one gaining it; it reads only the current checks, so both runs end in the
    // same state.
    connect(rb1_, &QRadioButton::toggled, this, [this] { RBClick(); });
    connect(rb2_, &QRadioButton::toggled, this, [this] { RBClick(); });
    for (QCheckBox* cb : {cb2_, cb3_, cb4_, cb5_}) connect(cb, &QCheckBox::toggled, this, [this] { CBCheck(); });

    // The states the window is created with; the settings file replaces
    // most of them when the window is shown.
    infoCBox_->setChecked(true);
    threadCBox_->setChecked(true);
    clearCBox_->setChecked(true);
    rb3_->setChecked(true);
    // RBClick runs here but returns at once, because the script box is still unchecked.
    rb1_->setChecked(true);
    // The index is a button id: 0 is the first save format listed, and 1 in the transfer group is
    // the per-table choice.
    SetCheckedIndex(saveGroup_, 0);
    SetCheckedIndex(transGroup_, 1);
    scriptCBox_->setEnabled(false);  // only the settings file sets it
    label6_->setEnabled(false);
    // logCBox_, saveCBox_ and scriptCBox_ start unchecked and are not set above, so no toggled
    // signal fired for them; these direct calls disable their dependent controls.
    LogCBoxClick();
    SaveCBoxClick();
    ScriptCBoxClick();
}

QWidget* TOptionsPage::BuildLeftPanel() {
    using namespace strings;
    auto* panel = Named(new QWidget, "Panel7");
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 0);
    infoCBox_ = Named(new QCheckBox(kInfoCBox), "InfoCBox");
    threadCBox_ = Named(new QCheckBox(kThreadCBox), "ThreadCBox");
    clearCBox_ = Named(new QCheckBox(kClearCBox), "ClearCBox");
    v->addWidget(infoCBox_);
    v->addWidget(threadCBox_);
    v->addWidget(clearCBox_);
    fastLoadCBox_ = Named(new QCheckBox(kFastLoadCBox), "FastLoadCBox");
    fastLoadCBox_->setToolTip(kFastLoadHint);
    v->addWidget(fastLoadCBox_);
    roundCBox_ = Named(new QCheckBox(kRoundCBox), "RoundCBox");
    roundCBox_->setToolTip(kRoundHint);
    v->addWidget(roundCBox_);
    // Forwards every change, including one made by SetValues, to the outside callback when one is
    // set.
    QObject::connect(roundCBox_, &QCheckBox::toggled, this, [this](bool on) {
        if (OnRoundingChanged) OnRoundingChanged(on);
    });
    {
        auto* row = new QHBoxLayout;
        parallelSpin_ = Named(new QSpinBox, "ParallelSpin");
        // QSpinBox clamps a value set outside this range, so SetValues cannot put an out-of-range
        // count into it.
        parallelSpin_->setRange(1, kMaxParallelTables);
        parallelSpin_->setValue(1);
        parallelSpin_->setToolTip(kParallelHint);
        auto* label = Named(new QLabel(kParallelSpin), "ParallelLabel");
        label->setBuddy(parallelSpin_);
        row->addWidget(label);
        row->addWidget(parallelSpin_);
        row->addStretch(1);
        v->addLayout(row);
    }
    v->addSpacing(6);

    logCBox_ = Named(new QCheckBox(kLogCBox), "LogCBox");
    auto* logParams = Named(new QGroupBox, "LogParams");
    auto* lg = new QGridLayout(logParams);
    label4_ = Named(new QLabel(kFileName), "Label4");
    logName_ = Named(new QLineEdit, "LogName");
    logName_->setMaxLength(kNameMaxLength);
    logName_->setMinimumWidth(logName_->fontMetrics().averageCharWidth() * (kNameMaxLength + 4));
    // The placeholder shows only while the field is empty; Values still returns an empty LogName
    // then.
    logName_->setPlaceholderText(kSaveDefaultName);
    label4_->setBuddy(logName_);
    rb3_ = Named(new QRadioButton(kAppendToFile), "RB3");
    rb4_ = Named(new QRadioButton(kRewriteFile), "RB4");
    auto* logChoice = new QButtonGroup(logParams);
    logChoice->addButton(rb3_);
    logChoice->addButton(rb4_);
    lg->addWidget(label4_, 0, 0);
    lg->addWidget(logName_, 0, 1);
    lg->addWidget(rb3_, 1, 0, 1, 2);
    lg->addWidget(rb4_, 2, 0, 1, 2);
    lg->setColumnStretch(1, 1);
    v->addWidget(HeadedFrame(logCBox_, logParams));
    v->addSpacing(6);

    saveCBox_ = Named(new QCheckBox(kSaveCBox), "SaveCBox");
    saveParams_ = Named(new QGroupBox, "SaveParams");
    auto* sg = new QHBoxLayout(saveParams_);
    // The ids given here are the stored SaveParams values, and CheckedIndex and SetCheckedIndex go
    // by them.
    saveGroup_ = new QButtonGroup(saveParams_);
    int id = 0;
    for (const char* item : {kJpegFormat, kBmpFormat}) {
        auto* rb = new QRadioButton(item);
        saveGroup_->addButton(rb, id++);
        sg->addWidget(rb, 1);
    }
    v->addWidget(HeadedFrame(saveCBox_, saveParams_));
    v->addStretch(1);
    return panel;
}

QWidget* TOptionsPage::BuildRightPanel() {
    using namespace strings;
    auto* panel = Named(new QWidget, "Panel8");
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 0);

    auto* transParams = Named(new QGroupBox(kTransParams), "TransParams");
    auto* tv = new QVBoxLayout(transParams);
    transGroup_ = new QButtonGroup(transParams);
    int id = 0;
    for (const char* item : {kPerRecord, kPerTable}) {
        auto* rb = new QRadioButton(item);
        transGroup_->addButton(rb, id++);
        tv->addWidget(rb);
    }
    v->addWidget(transParams);
    v->addSpacing(6);

    scriptCBox_ = Named(new QCheckBox(kScriptCBox), "ScriptCBox");
    auto* scriptParams = Named(new QGroupBox, "ScriptParams");
    auto* g = new QGridLayout(scriptParams);
    cb2_ = Named(new QCheckBox(kTriggers), "CB2");
    cb3_ = Named(new QCheckBox(kIndexes), "CB3");
    cb4_ = Named(new QCheckBox(kGenerators), "CB4");
    cb5_ = Named(new QCheckBox(kData), "CB5");
    g->addWidget(cb2_, 0, 0);
    g->addWidget(cb3_, 0, 1);
    g->addWidget(cb4_, 1, 0);
    g->addWidget(cb5_, 1, 1);
    rb1_ = Named(new QRadioButton(kFilePerTable), "RB1");
    rb2_ = Named(new QRadioButton(kOneFile), "RB2");
    auto* fileChoice = new QButtonGroup(scriptParams);
    fileChoice->addButton(rb1_);
    fileChoice->addButton(rb2_);
    g->addWidget(rb1_, 2, 0, 1, 2);
    g->addWidget(rb2_, 3, 0, 1, 2);
    auto* nameRow = new QHBoxLayout;
    label6_ = Named(new QLabel(kFileName), "Label6");
    scrName_ = Named(new QLineEdit, "ScrName");
    scrName_->setMaxLength(kNameMaxLength);
    scrName_->setMinimumWidth(scrName_->fontMetrics().averageCharWidth() * (kNameMaxLength + 4));
    label6_->setBuddy(scrName_);
    nameRow->addWidget(label6_);
    nameRow->addWidget(scrName_, 1);
    g->addLayout(nameRow, 4, 0, 1, 2);
    v->addWidget(HeadedFrame(scriptCBox_, scriptParams));
    v->addStretch(1);
    return panel;
}

// checkedId gives -1 when no button of the group is checked, and Values stores that -1 as it is.
int TOptionsPage::CheckedIndex(const QButtonGroup* group) { return group->checkedId(); }

void TOptionsPage::SetCheckedIndex(QButtonGroup* group, int index) {
    if (QAbstractButton* b = group->button(index)) {
        b->setChecked(true);
        return;
    }
    // An index that names no item leaves none chosen.
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons()) b->setChecked(false);
    group->setExclusive(true);
}

bool TOptionsPage::RoundingAllowed() const { return roundCBox_->isChecked(); }

// RB2 and RB4 are not read: they are taken as the opposites of RB1 and RB3.
TOptionValues TOptionsPage::Values() const {
    TOptionValues v;
    v.ClearCBox = clearCBox_->isChecked();
    v.LogCBox = logCBox_->isChecked();
    v.SaveCBox = saveCBox_->isChecked();
    v.ThreadCBox = threadCBox_->isChecked();
    v.ScriptCBox = scriptCBox_->isChecked();
    v.RB1 = rb1_->isChecked();
    v.RB3 = rb3_->isChecked();
    v.TransParams = CheckedIndex(transGroup_);
    v.SaveParams = CheckedIndex(saveGroup_);
    v.LogName = logName_->text();
    v.ScrName = scrName_->text();
    v.CB2 = cb2_->isChecked();
    v.CB3 = cb3_->isChecked();
    v.CB4 = cb4_->isChecked();
    v.CB5 = cb5_->isChecked();
    v.FastLoadCBox = fastLoadCBox_->isChecked();
    v.RoundCBox = roundCBox_->isChecked();
    v.ParallelSpin = parallelSpin_->value();
    return v;
}

// Each setChecked that changes a state fires its handler at once, while later controls still hold
// old values; the three handler calls at the end apply the rules again to the finished state.
void TOptionsPage::SetValues(const TOptionValues& v) {
    clearCBox_->setChecked(v.ClearCBox);
    fastLoadCBox_->setChecked(v.FastLoadCBox);
    roundCBox_->setChecked(v.RoundCBox);
    parallelSpin_->setValue(v.ParallelSpin);
    logCBox_->setChecked(v.LogCBox);
    saveCBox_->setChecked(v.SaveCBox);
    threadCBox_->setChecked(v.ThreadCBox);
    scriptCBox_->setChecked(v.ScriptCBox);
    SetCheckedIndex(transGroup_, v.TransParams);
    SetCheckedIndex(saveGroup_, v.SaveParams);
    logName_->setText(v.LogName);
    // Both buttons of a pair are set because an exclusive group ignores setChecked(false) on its
    // checked button: with RB1 checked and v.RB1 false, only rb2_->setChecked(true) moves the
    // choice.
    rb1_->setChecked(v.RB1);
    rb2_->setChecked(!v.RB1);
    rb3_->setChecked(v.RB3);
    rb4_->setChecked(!v.RB3);
    cb2_->setChecked(v.CB2);
    cb3_->setChecked(v.CB3);
    cb4_->setChecked(v.CB4);
    cb5_->setChecked(v.CB5);
    scrName_->setText(v.ScrName);
    LogCBoxClick();
    SaveCBoxClick();
    ScriptCBoxClick();
}

int TOptionsPage::ReStoreParams(const QString& folder) {
    // A damaged file is marked by its full path and a sound one clears the mark; the values are
    // read either way.
    const int damage = SettingsFileDamage(folder);
    damagedFile_ = damage ? SettingsFilePath(folder) : QString();
    SetValues(ReadOptions(folder));
    return damage;
}

void TOptionsPage::StoreParams(const QString& folder) const {
    // Only a write to the very file found damaged is skipped; storing into another folder still
    // writes.
    if (!damagedFile_.isEmpty() && SettingsFilePath(folder) == damagedFile_) return;
    WriteOptions(folder, Values());
}

bool TOptionsPage::InfoChecked() const { return infoCBox_->isChecked(); }
bool TOptionsPage::LogChecked() const { return logCBox_->isChecked(); }
bool TOptionsPage::AppendToLog() const { return rb3_->isChecked(); }
QString TOptionsPage::LogName() const { return logName_->text(); }

void TOptionsPage::DropEmptyScriptChoice() {
    const bool anyPart = cb2_->isChecked() || cb3_->isChecked() || cb4_->isChecked() || cb5_->isChecked();
    // Unchecking fires toggled, so ScriptCBoxClick then disables the script controls.
    if (!anyPart && scriptCBox_->isChecked()) scriptCBox_->setChecked(false);
}

void TOptionsPage::InfoCBoxClick() {
    if (OnInfoChanged) OnInfoChanged(infoCBox_->isChecked());
}

void TOptionsPage::LogCBoxClick() {
    const bool on = logCBox_->isChecked();
    label4_->setEnabled(on);
    logName_->setEnabled(on);
    rb3_->setEnabled(on);
    rb4_->setEnabled(on);
}

void TOptionsPage::SaveCBoxClick() { saveParams_->setEnabled(saveCBox_->isChecked()); }

void TOptionsPage::ScriptCBoxClick() {
    const bool on = scriptCBox_->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{rb1_, rb2_, scrName_, cb2_, cb3_, cb4_, cb5_})
        w->setEnabled(on);
    // RBClick and CBCheck run after the blanket enable and narrow it; CBCheck runs last, so its
    // verdict on rb1_, rb2_ and scrName_ wins.
    RBClick();
    CBCheck();
}

void TOptionsPage::RBClick() {
    if (!scriptCBox_->isChecked()) return;
    const bool oneFile = rb2_->isChecked();
    label6_->setEnabled(oneFile);
    scrName_->setEnabled(oneFile);
}

void TOptionsPage::CBCheck() {
    // Example: script on, only CB5 checked and RB2 chosen enables rb1_, rb2_ and scrName_; with
    // RB1 chosen instead, scrName_ stays disabled.
    const bool anyPart = cb2_->isChecked() || cb3_->isChecked() || cb4_->isChecked() || cb5_->isChecked();
    if (!anyPart) {
        rb1_->setEnabled(false);
        rb2_->setEnabled(false);
        scrName_->setEnabled(false);
        return;
    }
    // With the script off, the three stay disabled even when parts are checked.
    const bool script = scriptCBox_->isChecked();
    rb1_->setEnabled(script);
    rb2_->setEnabled(script);
    scrName_->setEnabled(script && rb2_->isChecked());
}

}  // namespace trovix::app

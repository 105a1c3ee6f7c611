// The main window: creation, layout, showing and closing, "Конфигурации" and
// "Рестарт".

#include "app/MainForm.h"

#include <QApplication>
#include <algorithm>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/Dialogs.h"
#include "app/OptionsPage.h"
#include "app/PreviewModel.h"
#include "app/ProgressForm.h"
#include "app/Strings.h"
#include "app/TableListDelegate.h"
#include "common/DataBaseUtils.h"
#include "platform/Folders.h"
#include "schema/DataModule.h"
#include "transfer/Messages.h"
#include "transfer/Strings.h"
#include "transfer/TransferRun.h"

namespace trovix::app {

namespace {

// Design sizes in pixels for the design font. Most pass through Px before use; the minimum window
// size is used as it stands, and the initial size is later bounded by the screen.
constexpr int kInitialWidth = 1206;
constexpr int kInitialHeight = 834;
constexpr int kMinimumWidth = 750;
constexpr int kMinimumHeight = 450;
constexpr int kToolBarHeight = 69;
constexpr int kTableListWidth = 185;
constexpr int kReportWidth = 181;
constexpr int kBottomPaneHeight = 108;
constexpr int kSplitter1Minimum = 100;
constexpr int kSplitter4Minimum = 80;
constexpr int kSplitter3Minimum = 30;
// Height of a line of the design font the sizes above were made for.
constexpr double kDesignLineHeight = 13.0;

// Turns a UTF-8 literal from the strings headers into a QString.
QString U(const char* text) { return QString::fromUtf8(text); }

// Names a widget and hands it back, so creating and naming fit in one expression; the names let
// code such as the bottom-pane sizing find a widget with findChild.
template <typename W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

// The theme's icon when the desktop theme has one by that name, otherwise the style's standard
// pixmap.
QIcon Icon(const QWidget* w, const char* themeName, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(themeName), w->style()->standardIcon(fallback));
}

// A flat button that rises on hover; it is made without a parent and taken over by the layout it
// is added to.
QToolButton* ToolButton(const char* name, const QString& text, const QString& hint) {
    auto* b = Named(new QToolButton, name);
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}

QFrame* SunkenPanel(const char* name) {
    auto* f = Named(new QFrame, name);
    f->setFrameShape(QFrame::StyledPanel);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

}  // namespace

// Builds the whole window, then the table lists and the transfer session, then sets the start
// states and sizes; dialogs_ points to the owned TQtDialogs until SetDialogs replaces it.
TMainForm::TMainForm(TDM& dm, QWidget* parent)
    : QMainWindow(parent),
      dm_(dm),
      ownDialogs_(std::make_unique<TQtDialogs>(this)),
      dialogs_(ownDialogs_.get()) {
    setObjectName("MainForm");
    // FormCreate.
    setWindowTitle(U(trovix::strings::kProgramTitle));
    StartDir = QString::fromStdString(trovix::StartDir());
    ImageDir = StartDir + "Img/";

    auto* central = Named(new QWidget, "MainFormClient");
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(2);
    v->addWidget(BuildToolBar());

    splitter1_ = Named(new QSplitter(Qt::Vertical), "Splitter1");
    splitter1_->setChildrenCollapsible(false);
    auto* panel1 = Named(new QWidget, "Panel1");
    auto* p1 = new QVBoxLayout(panel1);
    p1->setContentsMargins(0, 0, 0, 0);
    pageControl1_ = Named(new QTabWidget, "PageControl1");
    p1->addWidget(pageControl1_);
    mainSheet_ = BuildTablesPage();
    pageControl1_->addTab(mainSheet_, U(strings::kMainSheet));
    options_ = Named(new TOptionsPage, "SecondSheet");
    // On a small window the page scrolls rather than squeezing its groups
    // until their texts are cut.
    auto* optionsScroll = Named(new QScrollArea, "SecondSheetScroll");
    // Because the widget is resizable, the page widens with the scroll area, and scroll bars
    // appear only when the area is smaller than the page needs.
    optionsScroll->setWidget(options_);
    optionsScroll->setWidgetResizable(true);
    optionsScroll->setFrameShape(QFrame::NoFrame);
    pageControl1_->addTab(optionsScroll, U(strings::kSecondSheet));
    pageControl1_->addTab(BuildPlanPage(), U(strings::kPlanSheet));
    panel1->setMinimumHeight(Px(kSplitter1Minimum));
    splitter1_->addWidget(panel1);
    splitter1_->addWidget(BuildBottomPane());
    // Extra height goes to the tab pages; the bottom pane keeps its height when the window grows.
    splitter1_->setStretchFactor(0, 1);
    splitter1_->setStretchFactor(1, 0);
    v->addWidget(splitter1_, 1);
    setCentralWidget(central);

    // The options page's information switch shows or hides the whole bottom pane.
    options_->OnInfoChanged = [this](bool on) { SetInfoPaneVisible(on); };
    // Whether the target can take a table depends on it: the marks of the
    // table list follow at once.
    options_->OnRoundingChanged = [this](bool on) {
        // There is nothing to do before the session exists, because it is created further down.
        if (!session_) return;
        session_->SetAllowRounding(on);
        if (!BothOpen()) return;
        // With both connections open, the matching fields are worked out again and the list is
        // repainted, so the delegate draws the marks for the new setting.
        GetEqualFields();
        tBox_->viewport()->update();
    };

    FillAliasLists();
    MDebugChange();
    // The session is given both table lists, so they are made before it.
    targetTables_ = std::make_unique<TTblList>();
    sourceTables_ = std::make_unique<TTblList>();
    session_ = std::make_unique<TTransferSession>(dm_, *sourceTables_, *targetTables_);
    // Takes the option's state at start, since any change before this point found no session.
    session_->SetAllowRounding(options_->RoundingAllowed());
    pageControl1_->setCurrentWidget(mainSheet_);
    // Errors reported by the data module end in HandleException; the destructor clears this
    // handler again.
    dm_.SetErrorHandler([this](const std::string& context, const std::exception* error) {
        HandleException(context, error);
    });

    // The states of nothing open.
    label2_->setEnabled(false);
    boxTarget_->setEnabled(false);
    tOpen_->setEnabled(false);
    tBox_->setEnabled(false);
    butCheckAll_->setEnabled(false);
    butUnCheckAll_->setEnabled(false);
    butStart_->setEnabled(false);
    butRestart_->setEnabled(false);

    setMinimumSize(kMinimumWidth, kMinimumHeight);
    // Example: on a 1280 x 800 available area the bound is 1216 x 760, so the window starts at
    // 1206 x 760, centred; on a 600 x 400 area the bound 570 x 380 is raised back to the 750 x 450
    // minimum.
    QSize size(kInitialWidth, kInitialHeight);
    if (QScreen* screen = QApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        size = size.boundedTo(avail.size() * 0.95).expandedTo(minimumSize());
        resize(size);
        move(avail.center() - QPoint(size.width() / 2, size.height() / 2));
    } else {
        resize(size);
    }
    // The bottom pane starts high enough for the first six lines of the
    // table report (its heading and field list), also with a larger font.
    const int reportLines = 6;
    // The sum is the heading's height, two 2-pixel gaps, six report lines, the text's margins and
    // frame, and a scroll bar's extent, because lines that do not wrap can bring up the horizontal
    // bar; the scaled design height is the lower bound.
    const int bottom = std::max(
        Px(kBottomPaneHeight),
        panel2_->findChild<QLabel*>("Label5")->sizeHint().height() + 2 * 2 + reportLines * sDebug_->fontMetrics().lineSpacing() +
            2 * static_cast<int>(sDebug_->document()->documentMargin()) + 2 * sDebug_->frameWidth() +
            style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2);
    // The top part is given the rest of the window's height.
    splitter1_->setSizes({size.height() - bottom, bottom});
}

TMainForm::~TMainForm() {
    // A plan still being read uses the connections.
    if (planThread_.joinable()) planThread_.join();
    // The error and log-in handlers both lead into this window, so they are emptied before it is
    // destroyed.
    dm_.SetErrorHandler({});
    for (db::Connection* c : {&dm_.DBSource, &dm_.DBTarget}) c->SetLoginHandler({});
    if (run_) {
        // Only when the program is made to end during a run (the window
        // itself refuses to close): the worker may be waiting for this
        // thread, so its calls are served until it has ended.
        run_->RequestStop();
        while (run_ && !run_->Finished()) QApplication::processEvents(QEventLoop::AllEvents, 50);
        // Events were served in slices of at most 50 ms; run_ is tested on every pass and again
        // here, in case handling them has cleared it.
        if (run_) run_->Wait();
    }
    delete progressForm_;
}

// A null pointer brings back the window's own TQtDialogs.
void TMainForm::SetDialogs(IDialogs* dialogs) { dialogs_ = dialogs ? dialogs : ownDialogs_.get(); }

// Scales a design size by the font's line height over 13 pixels, never below 1. With a 16-pixel
// font the scale is about 1.2308, so Px(100) = int(123.08 + 0.5) = 123; with a 12-pixel font,
// Px(100) stays 100.
int TMainForm::Px(int designPixels) const {
    const double scale = std::max(1.0, fontMetrics().height() / kDesignLineHeight);
    return static_cast<int>(designPixels * scale + 0.5);
}

QWidget* TMainForm::BuildToolBar() {
    using namespace strings;
    // The bar's height scales with the font through Px.
    controlBar_ = Named(new QFrame, "ControlBar1");
    controlBar_->setFrameShape(QFrame::StyledPanel);
    controlBar_->setFrameShadow(QFrame::Raised);
    controlBar_->setMinimumHeight(Px(kToolBarHeight));
    auto* outer = new QHBoxLayout(controlBar_);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel3 = Named(new QWidget, "Panel3");
    outer->addWidget(panel3);
    auto* h = new QHBoxLayout(panel3);
    h->setContentsMargins(3, 3, 3, 3);
    h->setSpacing(3);
    // The open, start and restart icons all take the style's tool-bar icon size.
    const int iconSize = style()->pixelMetric(QStyle::PM_ToolBarIconSize);

    auto* panel10 = SunkenPanel("Panel10");
    auto* p10 = new QVBoxLayout(panel10);
    speedButton1_ = ToolButton("SpeedButton1", U(kConfigurations), U(kConfigurationsHint));
    speedButton1_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(speedButton1_, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    p10->addWidget(speedButton1_, 0, Qt::AlignCenter);
    h->addWidget(panel10);

    // The source and the target panels look alike.
    struct Side {
        const char* Panel;
        const char* LabelName;
        const char* LabelText;
        const char* Box;
        const char* Pass;
        const char* Open;
        const char* OpenHint;
        QLabel** LabelOut;
        QComboBox** BoxOut;
        QCheckBox** PassOut;
        QToolButton** OpenOut;
    };
    // One entry per side; the output pointers let the loop below store each side's widgets in the
    // members.
    const Side sides[] = {
        {"Panel11", "Label1", kSourceLabel, "BoxSource", "CBPass1", "SOpen", kOpenSourceHint, &label1_, &boxSource_,
         &cbPass1_, &sOpen_},
        {"Panel12", "Label2", kTargetLabel, "BoxTarget", "CBPass2", "TOpen", kOpenTargetHint, &label2_, &boxTarget_,
         &cbPass2_, &tOpen_},
    };
    for (const Side& s : sides) {
        auto* panel = SunkenPanel(s.Panel);
        auto* g = new QGridLayout(panel);
        g->setContentsMargins(6, 3, 3, 3);
        g->setHorizontalSpacing(6);
        g->setVerticalSpacing(2);
        auto* label = Named(new QLabel(U(s.LabelText)), s.LabelName);
        auto* box = Named(new QComboBox, s.Box);
        box->setMaxVisibleItems(15);
        // Narrow enough that the tool bar fits the window's minimum width;
        // the list widens with the window.
        box->setMinimumWidth(Px(100));
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // The label's shortcut, if its text has one, moves focus to the list.
        label->setBuddy(box);
        auto* pass = Named(new QCheckBox(U(kAskPassword)), s.Pass);
        auto* open = ToolButton(s.Open, U(kOpen), U(s.OpenHint));
        open->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        open->setIcon(Icon(this, "document-open", QStyle::SP_DialogOpenButton));
        open->setIconSize(QSize(iconSize, iconSize));
        g->addWidget(label, 0, 0);
        g->addWidget(box, 1, 0);
        g->addWidget(pass, 2, 0);
        // The open button spans all three rows of its panel, while column 0 takes the extra width.
        g->addWidget(open, 0, 1, 3, 1, Qt::AlignCenter);
        g->setColumnStretch(0, 1);
        *s.LabelOut = label;
        *s.BoxOut = box;
        *s.PassOut = pass;
        *s.OpenOut = open;
        h->addWidget(panel);
    }
    connect(sOpen_, &QToolButton::clicked, this, [this] { SOpenClick(); });
    connect(tOpen_, &QToolButton::clicked, this, [this] { TOpenClick(); });
    // Choosing a target runs BoxTargetChange; choosing a source only repaints the target box.
    connect(boxTarget_, &QComboBox::currentIndexChanged, this, [this] { BoxTargetChange(); });
    connect(boxSource_, &QComboBox::currentIndexChanged, this, [this] { boxTarget_->update(); });

    auto* panel13 = SunkenPanel("Panel13");
    auto* p13 = new QVBoxLayout(panel13);
    butStart_ = ToolButton("ButStart", U(kStart), U(kStartHint));
    butStart_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    butStart_->setIcon(Icon(this, "media-playback-start", QStyle::SP_MediaPlay));
    butStart_->setIconSize(QSize(iconSize, iconSize));
    connect(butStart_, &QToolButton::clicked, this, [this] { ButStartClick(); });
    p13->addWidget(butStart_, 0, Qt::AlignCenter);
    h->addWidget(panel13);

    auto* panel14 = SunkenPanel("Panel14");
    auto* p14 = new QHBoxLayout(panel14);
    butRestart_ = ToolButton("ButRestart", U(kRestart), U(kRestartHint));
    butRestart_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    butRestart_->setIcon(Icon(this, "view-refresh", QStyle::SP_BrowserReload));
    butRestart_->setIconSize(QSize(iconSize, iconSize));
    // Restart is made at least as wide as Start, so the two buttons match.
    butRestart_->setMinimumWidth(butStart_->sizeHint().width());
    connect(butRestart_, &QToolButton::clicked, this, [this] { ButRestartClick(); });
    // The stretch pushes Restart to the right edge, and this panel takes the tool bar's spare
    // width.
    p14->addStretch(1);
    p14->addWidget(butRestart_, 0, Qt::AlignVCenter);
    h->addWidget(panel14, 1);
    return controlBar_;
}

QWidget* TMainForm::BuildTablesPage() {
    using namespace strings;
    auto* page = Named(new QWidget, "MainSheet");
    auto* h = new QHBoxLayout(page);
    h->setContentsMargins(4, 4, 4, 4);
    auto* splitter4 = Named(new QSplitter(Qt::Horizontal), "Splitter4");
    splitter4->setChildrenCollapsible(false);

    auto* group = Named(new QGroupBox(U(kTableListCaption)), "GroupBox1");
    auto* gv = new QVBoxLayout(group);
    tBox_ = Named(new QListWidget, "TBox");
    tBox_->setUniformItemSizes(true);
    // The delegate is given two questions to ask: whether both connections are open, and whether a
    // table name is compatible. The list owns the delegate.
    tBox_->setItemDelegate(new TTableListDelegate([this] { return BothOpen(); },
                                                  [this](const QString& n) { return IsTableCompatible(n); }, tBox_));
    connect(tBox_, &QListWidget::currentRowChanged, this, [this] { TBoxChange(); });
    // itemChanged also fires when items are changed by code; fillingTBox_ is set around such
    // changes, so only the operator's check changes reach TBoxClickCheck.
    connect(tBox_, &QListWidget::itemChanged, this, [this](QListWidgetItem*) {
        if (!fillingTBox_) TBoxClickCheck();
    });
    gv->addWidget(tBox_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    butCheckAll_ = ToolButton("ButCheckAll", U(kCheckAll), U(kCheckAll));
    butUnCheckAll_ = ToolButton("ButUnCheckAll", U(kUnCheckAll), U(kUnCheckAll));
    butCheckAll_->setIcon(Icon(this, "edit-select-all", QStyle::SP_DialogApplyButton));
    butUnCheckAll_->setIcon(Icon(this, "edit-select-none", QStyle::SP_DialogCancelButton));
    for (QToolButton* b : {butCheckAll_, butUnCheckAll_}) {
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons->addWidget(b);
    }
    connect(butCheckAll_, &QToolButton::clicked, this, [this] { ButCheckAllClick(); });
    connect(butUnCheckAll_, &QToolButton::clicked, this, [this] { ButUnCheckAllClick(); });
    gv->addLayout(buttons);
    group->setMinimumWidth(Px(kSplitter4Minimum));
    splitter4->addWidget(group);

    dbGrid1_ = Named(new QTableView, "DBGrid1");
    // The model is parented to the grid, which deletes it.
    preview_ = new TPreviewModel(dbGrid1_);
    dbGrid1_->setModel(preview_);
    dbGrid1_->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbGrid1_->setSelectionMode(QAbstractItemView::SingleSelection);
    dbGrid1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbGrid1_->setAlternatingRowColors(true);
    dbGrid1_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    dbGrid1_->horizontalHeader()->setHighlightSections(false);
    // Rows have a fixed height a little greater than the font's.
    dbGrid1_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    dbGrid1_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    dbGrid1_->setMinimumWidth(Px(kSplitter4Minimum));
    splitter4->addWidget(dbGrid1_);
    splitter4->setStretchFactor(0, 0);
    splitter4->setStretchFactor(1, 1);
    // Wide enough for both buttons under the list to show their captions.
    const QMargins m = gv->contentsMargins();
    const int buttonsWidth = butCheckAll_->sizeHint().width() + butUnCheckAll_->sizeHint().width() +
                             buttons->spacing() + m.left() + m.right() + 2 * group->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    // Example: at scale 1 the list gets 185 pixels, unless the two buttons need more (say 200), in
    // which case it gets 200.
    splitter4->setSizes({std::max(Px(kTableListWidth), buttonsWidth), kInitialWidth});
    h->addWidget(splitter4);
    return page;
}

QWidget* TMainForm::BuildBottomPane() {
    using namespace strings;
    panel2_ = Named(new QWidget, "Panel2");
    // This is the same minimum height as the top part, so neither part of Splitter1 can be dragged
    // away.
    panel2_->setMinimumHeight(Px(kSplitter1Minimum));
    auto* v = new QVBoxLayout(panel2_);
    v->setContentsMargins(0, 2, 0, 0);
    v->setSpacing(2);
    auto* headings = new QHBoxLayout;
    auto* label3 = Named(new QLabel(U(kTargetDataHeading)), "Label3");
    auto* label5 = Named(new QLabel(U(kProcessHeading)), "Label5");
    headings->addWidget(label3);
    headings->addStretch(1);
    headings->addWidget(label5);
    v->addLayout(headings);

    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    auto* splitter3 = Named(new QSplitter(Qt::Horizontal), "Splitter3");
    splitter3->setChildrenCollapsible(false);
    sDebug_ = Named(new QPlainTextEdit, "SDebug");
    mDebug_ = Named(new QPlainTextEdit, "MDebug");
    // Both panes are read-only, do not wrap their lines, and always show their vertical scroll
    // bar.
    for (QPlainTextEdit* pane : {sDebug_, mDebug_}) {
        pane->setReadOnly(true);
        pane->setLineWrapMode(QPlainTextEdit::NoWrap);
        pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        pane->setMinimumWidth(Px(kSplitter3Minimum));
    }
    // Every change of the process text runs MDebugChange; the constructor also runs it once at
    // start.
    connect(mDebug_, &QPlainTextEdit::textChanged, this, [this] { MDebugChange(); });
    splitter3->addWidget(sDebug_);
    splitter3->addWidget(mDebug_);
    splitter3->setStretchFactor(0, 0);
    splitter3->setStretchFactor(1, 1);
    splitter3->setSizes({Px(kReportWidth), kInitialWidth});
    row->addWidget(splitter3, 1);

    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    // These buttons show only icons, and the hint is their only text.
    butClear_ = ToolButton("ButClear", QString(), U(kClearHint));
    butClear_->setIcon(Icon(this, "edit-clear", QStyle::SP_DialogResetButton));
    butStop_ = ToolButton("ButStop", QString(), U(kStopHint));
    butStop_->setIcon(Icon(this, "media-playback-pause", QStyle::SP_MediaPause));
    // Checkable, so the button stays down until it is clicked again.
    butStop_->setCheckable(true);
    butSave_ = ToolButton("ButSave", QString(), U(kSaveHint));
    butSave_->setIcon(Icon(this, "document-save", QStyle::SP_DialogSaveButton));
    for (QToolButton* b : {butClear_, butStop_, butSave_}) column->addWidget(b);
    column->addStretch(1);
    connect(butClear_, &QToolButton::clicked, this, [this] { ButClearClick(); });
    connect(butSave_, &QToolButton::clicked, this, [this] { ButSaveClick(); });
    row->addLayout(column);
    v->addLayout(row, 1);
    // The right heading ends over the right edge of its pane, not at the
    // window's edge beside the buttons.
    headings->addSpacing(row->spacing() + std::max({butClear_->sizeHint().width(), butStop_->sizeHint().width(),
                                                     butSave_->sizeHint().width()}));
    return panel2_;
}

void TMainForm::SetInfoPaneVisible(bool visible) { panel2_->setVisible(visible); }

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // FormShow: the settings file is read once, when the window first shows.
    if (!paramsRestored_) {
        // The flag makes every later show skip reading the settings.
        paramsRestored_ = true;
        ReStoreParams();
    }
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // During a run the window beeps and stays open; otherwise the settings are saved before the
    // close is accepted.
    if (RunActive()) {
        QApplication::beep();
        event->ignore();
        return;
    }
    StoreParams();
    event->accept();
}

void TMainForm::ReStoreParams() {
    // Zero means the settings were read without problems; any other value is the damaged line
    // named in the warning.
    const int damagedLine = options_->ReStoreParams(StartDir);
    if (damagedLine == 0) return;
    // Told once the window is on screen, not from inside its show event.
    const QString text = U(strings::kSettingsDamaged).arg(SettingsFilePath(StartDir)).arg(damagedLine);
    // A zero-delay timer runs the warning from the event loop after the show has finished; the
    // text is captured by value.
    QTimer::singleShot(0, this, [this, text] { ShowStartProblems({text}); });
}

void TMainForm::ShowStartProblems(const QStringList& problems) {
    // One warning box is shown per problem, in order, each waiting for its answer through
    // dialogs_.
    for (const QString& text : problems)
        dialogs_->ShowMessageBox(text.toStdString(), trovix::strings::kProgramTitle, kMbOk | kMbIconWarning);
}

void TMainForm::StoreParams() { options_->StoreParams(StartDir); }

void TMainForm::SpeedButton1Click() {
    // The lists are filled again after the manager returns, because configurations may have been
    // added, changed or removed there.
    trovix::ShowDBManager();
    RefreshAliasLists();
}

void TMainForm::ButRestartClick() {
    // Goes on only when the numbered message is answered with OK.
    if (ShowNumberedMessage(101) != kIdOk) return;
    // The preview's rows come from the source connection that closes now.
    if (dm_.T) dm_.T->CloseQuery();
    preview_->Clear();
    // Both connections close only after the query and the preview that read from the source.
    dm_.DBSource.Close();
    dm_.DBTarget.Close();
    // fillingTBox_ keeps the item changes caused by clear away from TBoxClickCheck.
    fillingTBox_ = true;
    tBox_->clear();
    fillingTBox_ = false;
    tBox_->setEnabled(false);
    // Back to the start states: the source side is enabled, and the target side and all run
    // buttons are disabled.
    for (QWidget* w : std::initializer_list<QWidget*>{boxSource_, label1_, sOpen_}) w->setEnabled(true);
    for (QWidget* w : std::initializer_list<QWidget*>{boxTarget_, label2_, tOpen_, butStart_, butRestart_,
                                                       butCheckAll_, butUnCheckAll_})
        w->setEnabled(false);
    sDebug_->clear();
    // The entry previewed last is shown again when it is chosen after the
    // next opening: its report and preview are gone now.
    LastPreviewIndex = -1;
}

}  // namespace trovix::app

// The main window: the page "План", which shows what a run of the ticked
// tables would do (transfer/Plan.h), read from the open source and target
// without changing either.

#include <QMetaObject>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/HandOver.h"
#include "app/MainForm.h"
#include "app/Strings.h"
#include "transfer/Plan.h"
#include "transfer/Report.h"

namespace trovix::app {

QWidget* TMainForm::BuildPlanPage() {
    auto* page = new QWidget;
    page->setObjectName("PlanSheet");
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(2, 2, 2, 2);
    butPlan_ = new QToolButton;
    butPlan_->setObjectName("ButPlan");
    butPlan_->setText(QString::fromUtf8(strings::kMakePlan));
    butPlan_->setToolTip(QString::fromUtf8(strings::kMakePlanHint));
    connect(butPlan_, &QToolButton::clicked, this, [this] { ButPlanClick(); });
    planText_ = new QPlainTextEdit;
    planText_->setObjectName("PlanText");
    planText_->setReadOnly(true);
    planText_->setLineWrapMode(QPlainTextEdit::NoWrap);
    v->addWidget(butPlan_, 0, Qt::AlignLeft);
    v->addWidget(planText_, 1);
    return page;
}

QString TMainForm::PlanShown() const { return planText_->toPlainText(); }

void TMainForm::ButPlanClick() {
    if (RunActive() || planThread_.joinable()) return;
    if (!BothOpen()) {
        planText_->setPlainText(QString::fromUtf8(strings::kPlanNeedsBoth));
        return;
    }
    TTransferOptions options = TransferOptions();
    bool any = false;
    for (const TTableEntry& e : options.Tables) any = any || e.Checked;
    if (!any) {
        planText_->setPlainText(QString::fromUtf8(strings::kPlanNeedsTables));
        return;
    }
    const TTransferContext context = session_->Context();
    const std::string source = session_->SourceConfig();
    const std::string target = session_->TargetConfig();
    // The connections are the plan's until it is read: the window is locked
    // as for a run, and the preview stops following its query.
    DisableMainWindow();
    SuspendPreview();
    planText_->setPlainText(QString::fromUtf8(strings::kPlanReading));
    planThread_ = std::thread([this, context, options = std::move(options), source, target] {
        std::string text;
        try {
            text = PlanText(BuildPlan(context, options), source, target);
        } catch (const std::exception& e) {
            text = ErrorLineText(strings::kPlanFailed, &e);
        }
        QMetaObject::invokeMethod(
            this,
            HandOver([this, text] {
                if (planThread_.joinable()) planThread_.join();
                planText_->setPlainText(QString::fromStdString(text));
                ResumePreview();
                RestoreMainWindow();
            }),
            Qt::QueuedConnection);
    });
}

}  // namespace trovix::app

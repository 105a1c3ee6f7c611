/*
 * Plays a script of text steps against the main window, one step at a time, to click through it
 * and save images without a person. ReadSteps loads the steps. Start schedules the first one, and
 * each step runs from a single-shot timer on the form that advances at_. A step that succeeds
 * schedules the next with Next, so steps never overlap. Steps that must wait for the window go
 * through WaitFor, whose callbacks call Next themselves. Fail prints the reason and ends the event
 * loop with code 1, which also stops the script.
 */
#include "app/Automation.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QPixmap>
#include <QTabWidget>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdio>
#include <memory>

#include "app/DBManagerForm.h"
#include "app/MainForm.h"
#include "app/ProgressForm.h"

namespace trovix::app {

namespace {

// kStepPauseMs is the pause between steps so the window can settle, kPollMs is how often WaitFor
// checks, and kRunTimeoutMs (30 minutes) is the longest any wait may last.
constexpr int kStepPauseMs = 150;
constexpr int kPollMs = 50;
constexpr int kRunTimeoutMs = 30 * 60 * 1000;

void Say(const QString& text) { std::fprintf(stderr, "automation: %s\n", text.toLocal8Bit().constData()); }

// Returns false when the grab comes back empty or the file cannot be written.
bool Save(QWidget* w, const QString& file) {
    const QPixmap image = w->grab();
    return !image.isNull() && image.save(file);
}

}  // namespace

// Lines are trimmed, and blank lines and lines starting with # are dropped. Only a file that will
// not open fails, with error holding the path and Qt's reason.
bool TAutomation::ReadSteps(const QString& path, QStringList& steps, QString& error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = path + ": " + f.errorString();
        return false;
    }
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (!line.isEmpty() && !line.startsWith('#')) steps << line;
    }
    return true;
}

void TAutomation::Start() { Next(kStepPauseMs); }

void TAutomation::Next(int delayMs) {
    // The form is the timer's context, so the step is dropped if the form is destroyed. Once at_
    // passes the last step, nothing more is scheduled.
    QTimer::singleShot(delayMs, &form_, [this] {
        if (at_ >= steps_.size()) return;
        RunStep(steps_[at_++]);
    });
}

void TAutomation::Fail(const QString& why) {
    Say("failed: " + why);
    QApplication::exit(1);
}

// Checks done at once and then every kPollMs; when it holds, then is called, and past timeoutMs
// the script fails instead. A caller must return without calling Next, since then carries the
// script on.
void TAutomation::WaitFor(const std::function<bool()>& done, const std::function<void()>& then, int timeoutMs) {
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    auto poll = std::make_shared<std::function<void()>>();
    // The poll knows itself only weakly: the pending timer holds it, so it
    // is freed once it stops asking again (a poll holding itself never was).
    std::weak_ptr<std::function<void()>> self = poll;
    *poll = [this, done, then, timer, timeoutMs, self] {
        if (done()) {
            then();
            return;
        }
        if (timer->elapsed() > timeoutMs) {
            Fail("timed out");
            return;
        }
        // Each pending timer holds the only strong reference, so the poll is freed after its last
        // check.
        if (auto again = self.lock()) QTimer::singleShot(kPollMs, &form_, [again] { (*again)(); });
    };
    (*poll)();
}

// The first word picks the command and the word count picks its form, so a known command with the
// wrong count falls through to unknown step. Each Fail returns before the closing Next, which ends
// the script.
void TAutomation::RunStep(const QString& line) {
    Say(line);
    const QStringList w = line.split(' ', Qt::SkipEmptyParts);
    const QString& cmd = w[0];
    if (cmd == "size" && w.size() == 3) {
        form_.resize(w[1].toInt(), w[2].toInt());
    } else if (cmd == "open" && w.size() == 3) {
        form_.OpenAtStart(w[1], w[2]);
        if (!form_.BothOpen()) return Fail("the databases did not open");
    } else if (cmd == "check" && w.size() >= 2) {
        for (int i = 1; i < w.size(); ++i)
            if (!form_.SetTableChecked(w[i], true)) return Fail("no table " + w[i]);
    } else if (cmd == "select" && w.size() == 2) {
        auto* list = form_.findChild<QListWidget*>("TBox");
        const auto found = list->findItems(w[1], Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (found.isEmpty()) return Fail("no table " + w[1]);
        list->setCurrentItem(found.first());
    } else if (cmd == "page" && w.size() == 2) {
        auto* pages = form_.findChild<QTabWidget*>("PageControl1");
        // options picks tab 1, plan picks tab 2, and any other word picks tab 0.
        pages->setCurrentIndex(w[1] == "options" ? 1 : w[1] == "plan" ? 2 : 0);
    } else if (cmd == "plan") {
        form_.findChild<QToolButton*>("ButPlan")->click();
    } else if (cmd == "shot" && w.size() == 2) {
        if (!Save(&form_, w[1])) return Fail("cannot save " + w[1]);
    } else if (cmd == "start") {
        form_.findChild<QToolButton*>("ButStart")->click();
    } else if (cmd == "shot-progress" && w.size() == 3) {
        const QString file = w[1];
        const int delay = w[2].toInt();
        // Waits for a run's progress window, then delay ms more so the image shows the run under
        // way. A run that ends within that delay fails the step.
        WaitFor([this] { return form_.ProgressForm() != nullptr; },
                [this, file, delay] {
                    QTimer::singleShot(delay, &form_, [this, file] {
                        TQueryThreadForm* progress = form_.ProgressForm();
                        if (!progress) return Fail("the run ended before the image was taken");
                        Say("progress caption: " + progress->windowTitle());
                        if (!Save(progress, file)) return Fail("cannot save " + file);
                        Next(kStepPauseMs);
                    });
                },
                kRunTimeoutMs);
        // The waiting callbacks schedule the next step, so the common Next must be skipped here.
        return;
    } else if (cmd == "shot-modal" && w.size() == 2) {
        const QString file = w[1];
        WaitFor([] { return QApplication::activeModalWidget() != nullptr; },
                [this, file] {
                    // The extra pause lets the dialog paint before it is grabbed.
                    QTimer::singleShot(kStepPauseMs, &form_, [this, file] {
                        if (!Save(QApplication::activeModalWidget(), file)) return Fail("cannot save " + file);
                        Next(kStepPauseMs);
                    });
                },
                kRunTimeoutMs);
        return;
    } else if (cmd == "press" && w.size() >= 2) {
        // The caption is the rest of the line, so it may hold spaces.
        const QString caption = line.section(' ', 1).trimmed();
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return Fail("no question is shown");
        for (QAbstractButton* b : modal->findChildren<QAbstractButton*>())
            if (b->text() == caption) {
                // The question runs its own event loop: press from outside it.
                QTimer::singleShot(0, b, [b] { b->click(); });
                Next(kStepPauseMs);
                return;
            }
        return Fail("no button " + caption);
    } else if (cmd == "manager") {
        // The window runs its own event loop: opened from outside it.
        auto* button = form_.findChild<QToolButton*>("SpeedButton1");
        // This falls through to the common Next. The manager- steps then look for the window as
        // the active modal widget.
        QTimer::singleShot(0, button, [button] { button->click(); });
    } else if (cmd == "manager-select" && w.size() >= 2) {
        const QString name = line.section(' ', 1).trimmed();
        auto* manager = dynamic_cast<TfrmDBManager*>(QApplication::activeModalWidget());
        if (!manager) return Fail("the configuration window is not shown");
        // A configuration, else a kind root by its caption.
        QTreeWidgetItem* node = manager->FindNode(name);
        if (!node) {
            // findItems without MatchRecursive searches only the top-level items, so only the kind
            // roots can match here.
            const auto roots = manager->findChild<QTreeWidget*>("tvALiasList")->findItems(name, Qt::MatchExactly);
            if (!roots.isEmpty()) node = roots.first();
        }
        if (!node) return Fail("no configuration " + name);
        node->treeWidget()->setCurrentItem(node);
    } else if (cmd == "manager-check") {
        auto* manager = dynamic_cast<TfrmDBManager*>(QApplication::activeModalWidget());
        if (!manager) return Fail("the configuration window is not shown");
        // Run from a zero-delay timer, so this step returns and queues the next one before the
        // check begins.
        QTimer::singleShot(0, manager, [manager] { manager->actCheckDBExecute(); });
    } else if (cmd == "manager-action" && w.size() == 2) {
        // A command of the manager by its object name, as the operator may
        // give it: only while it is shown and enabled.
        auto* manager = dynamic_cast<TfrmDBManager*>(QApplication::activeModalWidget());
        if (!manager) return Fail("the configuration window is not shown");
        auto* action = manager->findChild<QAction*>(w[1]);
        if (!action) return Fail("no command " + w[1]);
        if (!action->isEnabled() || !action->isVisible()) return Fail("the command " + w[1] + " is not available");
        // Its dialog runs its own event loop: given from outside it.
        QTimer::singleShot(0, action, [action] { action->trigger(); });
    } else if (cmd == "wait-run") {
        // If no run is active, the script goes on after the usual pause.
        WaitFor([this] { return !form_.RunActive(); }, [this] { Next(kStepPauseMs); }, kRunTimeoutMs);
        return;
    } else if (cmd == "wait" && w.size() == 2) {
        // A pause only: the next step comes after N ms, or at once when N is not a number, since
        // toInt then gives 0.
        Next(w[1].toInt());
        return;
    } else if (cmd == "quit") {
        // No Next is scheduled, so any steps after quit never run.
        form_.close();
        return;
    } else {
        return Fail("unknown step: " + line);
    }
    Next(kStepPauseMs);
}

}  // namespace trovix::app

// The main window at its minimum size 750 x 450: every layout gets at least
// the room its controls need (so nothing overlaps or is cut), the "Открыть"
// buttons stay clear of their lists, and the page "Параметры" scrolls
// instead of squeezing its groups.

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>

#include "AppFixture.h"

using namespace trovix;
using namespace trovix::test;

namespace {

class LayoutTest : public AppFixture {
protected:
    QRect InForm(const QWidget* w) const { return QRect(w->mapTo(form_.get(), QPoint(0, 0)), w->size()); }
    void ToMinimum() {
        form_->resize(form_->minimumSize());
        QApplication::processEvents();
    }
};

TEST_F(LayoutTest, ToolBarAndPanesFitTheMinimumSize) {
    OpenBoth();
    ToMinimum();
    ASSERT_EQ(form_->size(), QSize(750, 450));
    const QSize needed = form_->centralWidget()->minimumSizeHint();
    EXPECT_LE(needed.width(), 750);
    EXPECT_LE(needed.height(), 450);
    for (const auto& [button, box] : {std::pair{"SOpen", "BoxSource"}, std::pair{"TOpen", "BoxTarget"}}) {
        SCOPED_TRACE(button);
        const QRect b = InForm(Find<QWidget>(button));
        EXPECT_FALSE(b.intersects(InForm(Find<QWidget>(box))));
        EXPECT_GE(b.width(), Find<QWidget>(button)->minimumSizeHint().width());
    }
    // The pane's heading ends inside the window, clear of its edge.
    const QRect heading = InForm(Find<QLabel>("Label5"));
    EXPECT_LE(heading.right(), form_->width() - 4);
    EXPECT_GE(heading.width(), Find<QLabel>("Label5")->sizeHint().width());
}

TEST_F(LayoutTest, OptionsPageScrollsAndKeepsItsGroupsWhole) {
    ToMinimum();
    Find<QTabWidget>("PageControl1")->setCurrentIndex(1);
    QApplication::processEvents();
    auto* page = Find<QWidget>("SecondSheet");
    auto* scroll = qobject_cast<QScrollArea*>(page->parentWidget() ? page->parentWidget()->parentWidget() : nullptr);
    ASSERT_NE(scroll, nullptr) << "the page lies in a scroll area";
    for (const char* name : {"LogParams", "SaveParams", "ScriptParams", "TransParams"}) {
        SCOPED_TRACE(name);
        auto* group = Find<QGroupBox>(name);
        EXPECT_GE(group->height(), group->minimumSizeHint().height());
        EXPECT_GE(group->width(), group->minimumSizeHint().width());
    }
    for (const char* name : {"RB3", "RB4", "RB1", "RB2", "CB4"}) {
        SCOPED_TRACE(name);
        auto* w = Find<QWidget>(name);
        EXPECT_GE(w->height(), w->sizeHint().height());
        EXPECT_GE(w->width(), w->sizeHint().width());
    }
}

}  // namespace

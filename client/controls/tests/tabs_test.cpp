#include "client/controls/tabs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "base/telegram.h"
#include "util/qthelpers.h"
#include "util/removablewidget.h"
#include "util/savable.h"
#include "util/tests/guitest.h"

namespace {

const int X = 500;  // the selector's address

// A panel with a Tabs control of three pages A, B, C; page k sends k to X and is
// chosen by the server value k.
class TabsTest : public ::testing::Test {
protected:
    void SetUp() override { make(false); }
    void make(bool hideTabs) {
        pages.clear();
        sends.reset();
        panel = std::make_unique<QWidget>();
        tabs = new Tabs(panel.get(), "Panel", "Tab1", hideTabs);
        tabs->address = X;
        tabs->index = 0;
        (new QVBoxLayout(panel.get()))->addWidget(tabs->widget);
        for (const char* caption : {"A", "B", "C"}) {
            TabsPage* page = tabs->newTabPage(caption, QPixmap());
            new QLabel(QString("Page ") + caption, page);
            const int k = pages.size();
            tabs->registerTabPage(page, X, 0, k);
            tabs->registerTabPage(page, -1, 0, 0);
            tabs->registerTabControl(page, k);
            pages.push_back(page);
        }
        panel->resize(420, 220);
        panel->show();
        sends = std::make_unique<QSignalSpy>(tabs, QOverload<bool, int, int, int>::of(&Tabs::send));
    }
    QTabWidget* widget() const { return tabs->getTabWidget(); }
    QTabBar* bar() const { return widget()->tabBar(); }
    QStringList shown() const {
        QStringList out;
        for (int i = 0; i < widget()->count(); ++i) out << widget()->tabText(i);
        return out;
    }
    // Every SET sent since the last call, as "address,index=value".
    QStringList taken() {
        QStringList out;
        for (const QList<QVariant>& a : *sends)
            out << QString("%1,%2=%3").arg(a[1].toInt()).arg(a[2].toInt()).arg(a[3].toInt());
        sends->clear();
        return out;
    }
    void serverSays(int value, int address = X) {
        std::vector<int32_t> w = {24, UC_ACK, address, 0, 0, UC_REASON_OK, value};
        tabs->ackTel(reinterpret_cast<UcAckTelegram*>(w.data()));
    }
    // Opens the tab's context menu as a right click does and answers it.
    void contextMenuOn(int tab, const std::function<void(QthModalRequest&)>& answer) {
        QthResponderScope scope(answer);
        const QPoint at = bar()->tabRect(tab).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, bar()->mapToGlobal(at));
        QApplication::sendEvent(bar(), &event);
    }
    QString currentTabValue() const {
        for (Savable* s : Savable::_savableList)
            if (s->getOwner() == "Panel" && s->getName() == "Tab1") return s->getValue();
        return "missing";
    }

    std::unique_ptr<QWidget> panel;
    Tabs* tabs = nullptr;
    std::vector<TabsPage*> pages;
    std::unique_ptr<QSignalSpy> sends;
};

}  // namespace

TEST_F(TabsTest, ChosenPageSendsItsValueAndServerValueChoosesThePage) {
    QTest::mouseClick(bar(), Qt::LeftButton, {}, bar()->tabRect(1).center());
    EXPECT_EQ(widget()->currentIndex(), 1);
    EXPECT_EQ(taken(), QStringList{"500,0=1"});
    EXPECT_EQ(currentTabValue(), "1");

    serverSays(2);
    EXPECT_EQ(widget()->currentIndex(), 2);
    EXPECT_EQ(taken(), QStringList{"500,0=2"});
    EXPECT_EQ(currentTabValue(), "2");

    serverSays(9);  // no page for it
    serverSays(2);  // the page shown already
    EXPECT_EQ(widget()->currentIndex(), 2);
    EXPECT_TRUE(taken().isEmpty());
}

TEST_F(TabsTest, EntriesGoToTheirOwnAddressesAndTheSelectorStaysBound) {
    tabs->registerTabPage(pages[1], 600, 3, 7);
    widget()->setCurrentIndex(1);
    EXPECT_EQ(taken(), (QStringList{"500,0=1", "600,3=7"}));
    EXPECT_EQ(tabs->address, X);
    EXPECT_EQ(tabs->index, 0);
    serverSays(0);
    EXPECT_EQ(widget()->currentIndex(), 0);
    serverSays(1, 600);  // the secondary entry's address chooses nothing
    EXPECT_EQ(widget()->currentIndex(), 0);

    tabs->setReadOnly(true);
    taken();
    widget()->setCurrentIndex(1);
    EXPECT_TRUE(taken().isEmpty());
}

TEST_F(TabsTest, SelectorValuesTakeTheLastPageRegistered) {
    tabs->registerTabControl(pages[0], 5);
    tabs->registerTabControl(pages[2], 5);
    serverSays(5);
    EXPECT_EQ(widget()->currentIndex(), 2);

    // A page without entries sends nothing.
    TabsPage* quiet = tabs->newTabPage("D", QPixmap());
    tabs->registerTabPage(quiet, 0, 0, 4);
    tabs->registerTabControl(quiet, 4);
    taken();
    serverSays(4);
    EXPECT_EQ(widget()->currentIndex(), 3);
    EXPECT_TRUE(taken().isEmpty());
}

TEST_F(TabsTest, ServerValueOfAHiddenPageLeavesTheCurrentTab) {
    widget()->setCurrentIndex(1);
    pages[2]->setPresent(false);
    EXPECT_EQ(shown(), (QStringList{"A", "B"}));
    serverSays(2);
    EXPECT_EQ(widget()->currentIndex(), 1);
    EXPECT_EQ(currentTabValue(), "1");
}

TEST_F(TabsTest, ShownTabsHidesAndShowsPagesAtTheirStoredPlace) {
    QStringList choices;
    contextMenuOn(0, [&](QthModalRequest& r) {
        choices = r.choices;
        EXPECT_TRUE(r.triggerAction("Shown Tabs > B"));
    });
    EXPECT_EQ(choices, (QStringList{"Detach", "Shown Tabs", "Shown Tabs > A", "Shown Tabs > B",
                                    "Shown Tabs > C"}));
    EXPECT_EQ(shown(), (QStringList{"A", "C"}));
    EXPECT_FALSE(pages[1]->getPresent());

    contextMenuOn(0, [&](QthModalRequest& r) {
        QAction* b = r.findAction("Shown Tabs > B");
        ASSERT_NE(b, nullptr);
        EXPECT_FALSE(b->isChecked());
        EXPECT_TRUE(r.triggerAction("Shown Tabs > B"));
    });
    EXPECT_EQ(shown(), (QStringList{"A", "B", "C"}));
}

TEST_F(TabsTest, LastShownTabCannotBeHidden) {
    pages[0]->setPresent(false);
    pages[1]->setPresent(false);
    contextMenuOn(0, [&](QthModalRequest& r) {
        QAction* c = r.findAction("Shown Tabs > C");
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(c->isChecked());
        EXPECT_FALSE(c->isEnabled());
        EXPECT_TRUE(r.findAction("Shown Tabs > A")->isEnabled());
        EXPECT_FALSE(r.triggerAction("Shown Tabs > C"));
    });
    EXPECT_EQ(shown(), QStringList{"C"});
    tabs->onTabHideRequest(0);
    EXPECT_EQ(shown(), QStringList{"C"});
}

TEST_F(TabsTest, DraggedTabsExchangeTheirStoredPositions) {
    bar()->moveTab(1, 2);
    EXPECT_EQ(shown(), (QStringList{"A", "C", "B"}));
    EXPECT_EQ(pages[2]->getPosition(), 1);
    EXPECT_EQ(pages[1]->getPosition(), 2);
    pages[2]->setPresent(false);
    pages[2]->setPresent(true);
    EXPECT_EQ(shown(), (QStringList{"A", "C", "B"}));
}

TEST_F(TabsTest, DetachedPageIsAWindowUntilItAsksBack) {
    QSignalSpy attach(tabs, &Tabs::attachChanged);
    QTest::mouseDClick(bar(), Qt::RightButton, {}, bar()->tabRect(1).center());
    EXPECT_EQ(shown().size(), 3);
    QTest::mouseDClick(bar(), Qt::LeftButton, {}, bar()->tabRect(1).center());
    EXPECT_EQ(shown(), (QStringList{"A", "C"}));
    EXPECT_EQ(attach.count(), 1);
    TabsPage* b = pages[1];
    EXPECT_FALSE(b->getAttached());
    EXPECT_TRUE(b->isWindow());
    EXPECT_TRUE(b->isVisible());
    EXPECT_EQ(b->windowTitle(), "B");

    // A detached page is not hidden from the menu; "Detach" takes the clicked tab.
    contextMenuOn(1, [&](QthModalRequest& r) {
        EXPECT_FALSE(r.findAction("Shown Tabs > B")->isEnabled());
        EXPECT_TRUE(r.triggerAction("Detach"));
    });
    EXPECT_EQ(shown(), QStringList{"A"});
    EXPECT_TRUE(pages[2]->isWindow());

    b->attach();
    EXPECT_EQ(shown(), (QStringList{"A", "B"}));
    EXPECT_TRUE(b->getAttached());
    EXPECT_FALSE(b->isWindow());
    EXPECT_EQ(attach.count(), 3);

    // The windows go with the control.
    QPointer<TabsPage> c = pages[2];
    panel.reset();
    EXPECT_TRUE(c.isNull());
}

TEST_F(TabsTest, HiddenTabBarLeavesTheChoiceToServerAndProfile) {
    make(true);
    EXPECT_FALSE(bar()->isVisible());
    serverSays(1);
    EXPECT_EQ(widget()->currentIndex(), 1);
    for (Savable* s : Savable::_savableList)
        if (s->getOwner() == "Panel" && s->getName() == "Tab1" && s->parent() == tabs)
            s->setValueFromExt("Panel", "Tab1", "2");
    EXPECT_EQ(widget()->currentIndex(), 2);
}

TEST_F(TabsTest, CaptionChangeReachesTabMenuAndWindow) {
    pages[1]->setCaption("Bee");
    EXPECT_EQ(shown(), (QStringList{"A", "Bee", "C"}));
    pages[1]->setPresent(false);
    pages[1]->setPresent(true);
    EXPECT_EQ(shown(), (QStringList{"A", "Bee", "C"}));
    tabs->detachTab(1);
    EXPECT_EQ(pages[1]->windowTitle(), "Bee");
}

TEST_F(TabsTest, ScreenshotOfTheContextMenu) {
    tabs->getTabWidget()->setCurrentIndex(1);
    contextMenuOn(1, [&](QthModalRequest& r) {
        auto* menu = qobject_cast<QMenu*>(r.widget);
        ASSERT_NE(menu, nullptr);
        QMenu* sub = menu->actions().at(1)->menu();
        menu->adjustSize();
        sub->adjustSize();
        const QImage window = panel->grab().toImage();
        const QImage menuShot = menu->grab().toImage();
        const QImage subShot = sub->grab().toImage();
        // The menu at the click, the submenu beside its entry, as a user sees them.
        const QPoint at = bar()->mapTo(panel.get(), bar()->tabRect(1).center());
        const QPoint subAt(at.x() + menuShot.width(),
                           at.y() + menu->actionGeometry(menu->actions().at(1)).top());
        QImage shot(
            qMax(window.width(), subAt.x() + subShot.width()) + 4,
            qMax(window.height(), qMax(at.y() + menuShot.height(), subAt.y() + subShot.height())) +
                4,
            QImage::Format_RGB32);
        shot.fill(Qt::white);
        QPainter p(&shot);
        p.drawImage(0, 0, window);
        p.drawImage(at, menuShot);
        p.drawImage(subAt, subShot);
        p.end();
        EXPECT_TRUE(guitest::saveScreenshot(shot, "tabs-menu"));
    });
}

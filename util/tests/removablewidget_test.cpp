/*
 * Tests a frame that can leave its parent to become a window of its own, together with its tab
 * page variant and the manager that lists such widgets. A widget does not detach itself: attach
 * and detach emit requestAttach, the owner carries it out and setAttached records the state. Place
 * plays the owner in tests that really detach, while others watch the signals with QSignalSpy.
 * Position, size and state live in Savable objects under the widget's owner name, which
 * loadProfile fills and savedValues reads back, so each test takes names of its own.
 */
#include "util/removablewidget.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWindow>
#include <memory>

#include "util/savable.h"
#include "util/tests/guitest.h"
#include "util/tests/savedstate.h"

namespace {

using savedstate::loadProfile;
using savedstate::Place;

// The values a removable widget keeps, in the order of the registry.
QStringList savedValues(const QString& owner) {
    // Reads the global registry and filters by owner; an entry has the form "Attached=1", and
    // tests rely on the order when they cut the list with mid.
    QStringList out;
    for (Savable* s : Savable::_savableList)
        if (s->getOwner() == owner) out << s->getName() + "=" + s->getValue();
    return out;
}

// A removable widget with some content and a minimum size of its own.
RemovableWidget* makeWidget(const QString& owner, bool fit) {
    // Created without a parent; a Place takes it over later. The size of 300 by 200 is well above
    // the minimum of 120 by 70, so fitting and keeping the size can be told apart.
    auto* w = new RemovableWidget(nullptr, owner, fit);
    auto* layout = new QVBoxLayout(w);
    layout->addWidget(new QLabel("content"));
    w->setMinimumSize(120, 70);
    w->resize(300, 200);
    return w;
}

TEST(RemovableWidget, KeepsFiveSavedValuesInTheProfile) {
    RemovableWidget w(nullptr, "Panel A", false);
    EXPECT_EQ((QStringList{"GeometryX=", "GeometryY=", "GeometryH=0", "GeometryW=", "Attached=1"}),
              savedValues("Panel A"));
    for (Savable* s : w.findChildren<Savable*>()) {
        SCOPED_TRACE(s->getName().toStdString());
        EXPECT_TRUE(s->getInProfile());
        // GeometryH and Attached start with a value and are due for saving; the three empty ones
        // are not.
        EXPECT_EQ(s->getName() == "GeometryH" || s->getName() == "Attached", s->getToBeSaved());
    }
    EXPECT_EQ(QFrame::Plain | QFrame::NoFrame, w.frameStyle());
    EXPECT_TRUE(w.getAttached());
    EXPECT_TRUE(w.getCaption().isNull());
}

TEST(RemovableWidget, SetAttachedAnnouncesOnlyAChange) {
    QObject mainWindow;
    RemovableWidgetManager* manager = RemovableWidget::getManager(&mainWindow);
    QSignalSpy changed(manager, &RemovableWidgetManager::widgetListChanged);
    RemovableWidget w(nullptr, "Panel B", false);
    w.setDecoration("Plot B", QPixmap(4, 4));
    changed.clear();
    w.setAttached(true);
    EXPECT_EQ(0, changed.count());
    w.setAttached(false);
    EXPECT_EQ(1, changed.count());
    EXPECT_FALSE(w.getAttached());
    EXPECT_EQ(QStringLiteral("Plot B"), w.windowTitle());
    EXPECT_FALSE(w.windowIcon().isNull());
    EXPECT_EQ((QStringList{"Attached=0"}), savedValues("Panel B").mid(4));
    w.setAttached(false);
    EXPECT_EQ(1, changed.count());
}

TEST(RemovableWidget, AttachAndDetachAskOnlyFromTheOtherState) {
    RemovableWidget w(nullptr, "Panel C", false);
    QSignalSpy asks(&w, &RemovableWidget::requestAttach);
    // The widget starts attached, so attach has nothing to ask. detach asks but changes no state
    // here, as no owner is connected; the test calls setAttached itself.
    w.attach();
    EXPECT_EQ(0, asks.count());
    w.detach();
    ASSERT_EQ(1, asks.count());
    EXPECT_EQ(false, asks.at(0).at(0).toBool());
    EXPECT_EQ(&w, asks.at(0).at(1).value<RemovableWidget*>());
    w.setAttached(false);
    w.detach();
    EXPECT_EQ(1, asks.count());
    w.attach();
    ASSERT_EQ(2, asks.count());
    EXPECT_EQ(true, asks.at(1).at(0).toBool());
}

TEST(RemovableWidgetManager, ListsWidgetsMadeAfterItAndForgetsItselfWithItsParent) {
    // No manager may be left from another test, or "Early" would find one and no longer be the
    // unlisted widget.
    ASSERT_EQ(nullptr, RemovableWidget::getManager(nullptr));
    auto early = std::make_unique<RemovableWidget>(nullptr, "Early", false);
    auto mainWindow = std::make_unique<QObject>();
    RemovableWidgetManager* manager = RemovableWidget::getManager(mainWindow.get());
    ASSERT_NE(nullptr, manager);
    EXPECT_EQ(manager, RemovableWidget::getManager(nullptr));
    EXPECT_EQ(manager, RemovableWidget::_manager);
    QSignalSpy changed(manager, &RemovableWidgetManager::widgetListChanged);

    auto a = std::make_unique<RemovableWidget>(nullptr, "A", false);
    auto b = std::make_unique<RemovableWidget>(nullptr, "B", false);
    EXPECT_EQ(2, changed.count());
    EXPECT_EQ((QList<RemovableWidget*>{a.get(), b.get()}), manager->getWidgetList());

    manager->removeFromList(early.get());  // never listed: still announced
    EXPECT_EQ(3, changed.count());
    a.reset();
    // Two arrivals, one removal of an unlisted widget and the destruction of a make 4
    // announcements.
    EXPECT_EQ(4, changed.count());
    EXPECT_EQ((QList<RemovableWidget*>{b.get()}), manager->getWidgetList());

    // The manager is a child of the main window and dies with it, and the static pointer must be
    // cleared at that moment for the widgets that outlive it.
    mainWindow.reset();
    EXPECT_EQ(nullptr, RemovableWidget::_manager);
    b.reset();  // must not report to the destroyed manager
    early.reset();
}

TEST(RemovableWidget, DetachedWithoutGeometryFitsOrKeepsItsSize) {
    for (bool fit : {true, false}) {
        SCOPED_TRACE(fit);
        Place place(makeWidget(fit ? "Fit" : "Keep", fit));
        RemovableWidget* w = place.widget;
        place.show();
        // Sets a known size after the owner has been shown: fit shrinks it to 120 by 70, without
        // fit 300 by 200 stays.
        w->resize(300, 200);
        w->detach();
        ASSERT_FALSE(w->getAttached());
        EXPECT_TRUE(w->isWindow());
        EXPECT_EQ(fit ? QSize(120, 70) : QSize(300, 200), w->size());
    }
}

TEST(RemovableWidget, DetachedWithAStoredGeometryGoesThere) {
    Place place(makeWidget("Stored", true));
    RemovableWidget* w = place.widget;
    place.show();
    loadProfile(
        "Stored",
        {{"GeometryX", "140"}, {"GeometryY", "60"}, {"GeometryH", "180"}, {"GeometryW", "260"}});
    EXPECT_TRUE(w->getAttached());  // geometry alone changes nothing while attached
    w->detach();
    EXPECT_EQ(QPoint(140, 60), w->pos());  // the window's frame, as x() and y() store it
    EXPECT_EQ(QSize(260, 180), w->size());
}

TEST(RemovableWidget, OnlyTheUsersMovesOfAWindowAreStored) {
    Place place(makeWidget("Moved", false));
    RemovableWidget* w = place.widget;
    place.show();
    w->move(5, 5);  // attached: not stored
    w->detach();
    w->move(33, 44);  // the program's own: not stored
    w->resize(210, 110);
    // Delivers pending move and resize events, so a value stored by mistake would be there to see.
    QCoreApplication::processEvents();
    const QStringList before = savedValues("Moved");
    EXPECT_FALSE(before.contains("GeometryX=33"));
    EXPECT_FALSE(before.contains("GeometryW=210"));

    // The window system moves and resizes it, as a user dragging the window;
    // x and y are those of the window's frame.
    ASSERT_TRUE(guitest::waitUntil([&] { return w->windowHandle() != nullptr; }));
    // Going through QWindow skips the widget's own move and resize, so the change arrives as an
    // event from the platform. The rectangle excludes the frame, so the stored x is compared with
    // w->x() and not with 70.
    w->windowHandle()->setGeometry(QRect(70, 80, 250, 150));
    const auto stored = [&] {
        return QStringList{QString("GeometryX=%1").arg(w->x()), QString("GeometryY=%1").arg(w->y()),
                           "GeometryH=150", "GeometryW=250"};
    };
    ASSERT_TRUE(guitest::waitUntil([&] { return savedValues("Moved").mid(0, 4) == stored(); }))
        << savedValues("Moved").join(' ').toStdString();
    EXPECT_EQ(QRect(70, 80, 250, 150), w->geometry());
}

TEST(RemovableWidget, ClosingTheWindowPutsItBackOnTheNextPass) {
    Place place(makeWidget("Closed", false));
    RemovableWidget* w = place.widget;
    place.show();
    w->detach();
    ASSERT_TRUE(w->isWindow());
    // The close is refused, since the widget must live on; it asks to be attached instead, through
    // the event loop.
    EXPECT_FALSE(w->close());
    EXPECT_FALSE(w->getAttached());  // not yet: the attach is queued
    ASSERT_TRUE(guitest::waitUntil([&] { return w->getAttached(); }));
    EXPECT_EQ(&place, w->parentWidget());
}

TEST(RemovableWidget, AProfileSayingDetachedDetachesAtTheStoredPlace) {
    Place place(makeWidget("Profile", false));
    RemovableWidget* w = place.widget;
    place.show();
    loadProfile("Profile", {{"GeometryX", "90"},
                            {"GeometryY", "30"},
                            {"GeometryH", "100"},
                            {"GeometryW", "200"},
                            {"Attached", "0"}});
    EXPECT_TRUE(w->getAttached());  // detached by the regular road, queued
    ASSERT_TRUE(guitest::waitUntil([&] { return !w->getAttached(); }));
    EXPECT_TRUE(w->isWindow());
    EXPECT_EQ(QPoint(90, 30), w->pos());
    EXPECT_EQ(QSize(200, 100), w->size());

    Place place2(makeWidget("Profile 2", false));
    RemovableWidget* stays = place2.widget;
    place2.show();
    // Attached=1 for a widget that is attached already must send no request; processing the events
    // before the check would bring out a queued one.
    QSignalSpy asks(stays, &RemovableWidget::requestAttach);
    loadProfile("Profile 2", {{"Attached", "1"}});
    QCoreApplication::processEvents();
    EXPECT_TRUE(stays->getAttached());
    EXPECT_EQ(0, asks.count());
}

TEST(TabsPage, StartsPresentAndActiveAtPositionZero) {
    TabsPage page(nullptr, "Tab 1", true);
    EXPECT_EQ((QStringList{"GeometryX=", "GeometryY=", "GeometryH=0", "GeometryW=", "Attached=1",
                           "TabPosition=0", "TabPresent=1"}),
              savedValues("Tab 1"));
    EXPECT_EQ(0, page.getPosition());
    EXPECT_TRUE(page.getPresent());
    EXPECT_TRUE(page.getActive());
    // Visibility here means present and active; the page was never shown on screen.
    EXPECT_TRUE(page.getVisibility());
}

TEST(TabsPage, AnnouncesVisibilityChanges) {
    TabsPage page(nullptr, "Tab 2", true);
    QSignalSpy visibility(&page, &TabsPage::visibilityChanged);
    QSignalSpy caption(&page, &TabsPage::captionChanged);
    // A new position is not announced by itself but goes out as the third argument of the next
    // signal.
    page.setPosition(3);
    EXPECT_EQ(0, visibility.count());
    EXPECT_EQ(3, page.getPosition());

    page.setPresent(true);  // unchanged
    page.setPresent(false);
    ASSERT_EQ(1, visibility.count());
    EXPECT_EQ((QList<QVariant>{QVariant::fromValue(&page), false, 3}), visibility.at(0));
    EXPECT_TRUE(savedValues("Tab 2").contains("TabPresent=0"));

    // Announced although the page stays invisible: the signal follows a change of either flag, not
    // of the outcome.
    page.setActive(false);  // on a hidden page
    ASSERT_EQ(2, visibility.count());
    EXPECT_EQ(false, visibility.at(1).at(1).toBool());
    page.setActive(false);
    page.setPresent(true);
    ASSERT_EQ(3, visibility.count());
    EXPECT_EQ(false, visibility.at(2).at(1).toBool());  // present but not active
    page.setActive(true);
    EXPECT_EQ(true, visibility.at(3).at(1).toBool());

    page.setCaption("Scanner");
    ASSERT_EQ(1, caption.count());
    EXPECT_EQ(QStringLiteral("Scanner"), caption.at(0).at(1).toString());
    EXPECT_EQ(4, visibility.count());
}

TEST(TabsPage, AProfileValueAnnouncesTheStoredState) {
    TabsPage page(nullptr, "Tab 3", true);
    QSignalSpy visibility(&page, &TabsPage::visibilityChanged);
    loadProfile("Tab 3", {{"TabPosition", "2"}, {"TabPresent", "0"}});
    // Loading sends one signal per value in order: first the position 2 with the page still
    // present, then its absence.
    ASSERT_EQ(2, visibility.count());
    EXPECT_EQ((QList<QVariant>{QVariant::fromValue(&page), true, 2}), visibility.at(0));
    EXPECT_EQ((QList<QVariant>{QVariant::fromValue(&page), false, 2}), visibility.at(1));
}

TEST(TabsPage, AFreshPageDetachedByItsOwnerShrinksToItsMinimum) {
    auto* page = new TabsPage(nullptr, "Tab 4", true);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel("page"));
    page->setMinimumSize(150, 90);
    Place place(page);
    place.resize(500, 400);
    place.show();
    // The page must be wider than its minimum beforehand, otherwise the shrinking would prove
    // nothing. It has no stored geometry, so detaching fits it to 150 by 90.
    ASSERT_GT(page->width(), 150);
    page->detach();
    EXPECT_FALSE(page->getAttached());
    EXPECT_EQ(QSize(150, 90), page->size());
}

}  // namespace

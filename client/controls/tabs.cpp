/*
 * Ties the current page of a tab widget to a server value and to a stored setting, and lets pages
 * be hidden, reordered and detached into windows. selectorTable leads from a server value to a
 * page; pageTable knows the pages and the values to send when one becomes current. Hidden and
 * detached pages leave the tab widget but stay in pageTable, and their stored position decides
 * where insertTab() puts them back. Nearly all switching ends in tabChanged(), which stores the
 * index and sends.
 */
#include "client/controls/tabs.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QIcon>
#include <QMouseEvent>
#include <algorithm>

#include "util/qthelpers.h"
#include "util/removablewidget.h"
#include "util/savable.h"

namespace {

// Where a detached page opens, from where it stood in the tab widget.
const QPoint detachOffset(40, 90);

}  // namespace

// ---- the tab bar ----

void ClickableTabBar::mouseDoubleClickEvent(QMouseEvent* event) {
    // tabAt() gives -1 beside the tabs. An ignored event goes on to the parent widget.
    const int i = tabAt(event->pos());
    if (event->button() == Qt::LeftButton && i >= 0 && isTabEnabled(i)) {
        emit doubleClicked(i);
        event->accept();
    } else {
        event->ignore();
    }
}

void ClickableTabBar::contextMenuEvent(QContextMenuEvent* event) {
    const int i = tabAt(event->pos());
    if (i >= 0 && isTabEnabled(i)) {
        emit contextMenuReq(i, event->globalPos());
        event->accept();
    } else {
        event->ignore();
    }
}

// ---- the control ----

Tabs::Tabs(QWidget* parent, QString owner, QString name, bool hideTabs)
    : Control(parent, QString()),
      currentTab(new Savable(this, name, owner, true, SLOT(externalTabChange()))),
      tabWidget(new ClickableTabWidget(parent)),
      pageOwnerPrefix(owner + QLatin1Char('/') + name) {
    // QTabWidget wants its bar replaced before the first tab is added, and the settings below act
    // on the bar then in place.
    auto* bar = new ClickableTabBar(tabWidget);
    tabWidget->setTabBar(bar);
    tabWidget->setTabsClosable(false);
    tabWidget->setMovable(true);
    tabWidget->setDocumentMode(hideTabs);
    bar->setVisible(!hideTabs);

    QAction* detach = contextMenu.addAction(tr("Detach"));
    // The action knows no tab, so -1 makes detachTab() use contextTab, which showContextMenu()
    // stores before the menu opens.
    connect(detach, &QAction::triggered, this, [this] { detachTab(-1); });
    shownTabs = contextMenu.addMenu(tr("Shown Tabs"));

    connect(this, &Control::ackd, this, &Tabs::selectorChanged);
    connect(tabWidget, &QTabWidget::currentChanged, this, &Tabs::tabChanged);
    connect(bar, &ClickableTabBar::doubleClicked, this, &Tabs::detachTab);
    connect(bar, &ClickableTabBar::contextMenuReq, this, &Tabs::showContextMenu);
    connect(bar, &QTabBar::tabCloseRequested, this, &Tabs::onTabHideRequest);
    connect(bar, &QTabBar::tabMoved, this, &Tabs::notifyMovedTab);
    widget = tabWidget;
}

Tabs::~Tabs() {
    // A detached page is a window of its own; it goes with the control that made it.
    const QList<TabsPage*> pages = pageTable.keys();
    // The loop runs over the copied keys, because deleting a page emits destroyed and so calls
    // forgetPage(), which edits these tables.
    pageTable.clear();
    for (TabsPage* page : pages)
        if (!page->parent()) delete page;
    if (!tabWidget->parent()) delete tabWidget;
}

TabsPage* Tabs::newTabPage(const QString& caption, const QPixmap& icon) {
    auto* page = new TabsPage(tabWidget, pageOwnerPrefix + QLatin1Char('/') + caption, true);
    // The index from addTab() becomes the page's stored position, by which insertTab() and the
    // context menu order the pages later.
    page->setPosition(tabWidget->addTab(page, caption));
    page->setDecoration(caption, icon);
    tabWidget->setTabIcon(tabWidget->indexOf(page), QIcon(icon));
    // A page without addresses needs an entry too: attachTab() and the context menu know pages
    // only by this table.
    if (!pageTable.contains(page)) pageTable.insert(page, {});
    connect(page, &RemovableWidget::requestAttach, this, &Tabs::attachTab);
    connect(page, &TabsPage::visibilityChanged, this, &Tabs::moveOrHideTab);
    connect(page, &TabsPage::captionChanged, this, &Tabs::changeCaption);
    connect(page, &QObject::destroyed, this, &Tabs::forgetPage);
    return page;
}

// Several selector values may lead to the same page, so the search goes on after a match.
void Tabs::forgetPage(QObject* page) {
    // Only addresses are compared: the object is no page any more.
    for (auto it = selectorTable.begin(); it != selectorTable.end();)
        it = static_cast<QObject*>(it.value()) == page ? selectorTable.erase(it) : std::next(it);
    for (auto it = pageTable.begin(); it != pageTable.end();)
        it = static_cast<QObject*>(it.key()) == page ? pageTable.erase(it) : std::next(it);
}

void Tabs::registerTabPage(QWidget* w, int a, int i, int v) {
    auto* page = qobject_cast<TabsPage*>(w);
    if (!page) return;
    // The lookup creates the entry even when no address follows. Further calls for the same page
    // add to its list, and all of it is sent when the page becomes current.
    QList<TabAddress>& entries = pageTable[page];
    if (a >= 1) entries.append(TabAddress{a, i, v});
}

void Tabs::registerTabControl(QWidget* page, int v) {
    selectorTable.insert(v, page);
}

TabsPage* Tabs::pageAt(int i) const {
    return qobject_cast<TabsPage*>(tabWidget->widget(i));
}

// QTabWidget also reports a new current tab when tabs are added or removed, with -1 once none is
// left; pageAt() then returns null and nothing is stored or sent.
void Tabs::tabChanged(int i) {
    TabsPage* page = pageAt(i);
    if (!page) return;
    currentTab->setValue(i);
    // Each entry goes to its own address; the control keeps following its selector.
    for (const TabAddress& e : pageTable.value(page)) setSlotAt(e.address, e.index, e.value);
}

void Tabs::selectorChanged(int v) {
    auto it = selectorTable.constFind(v);
    if (it == selectorTable.constEnd()) return;
    const int i = tabWidget->indexOf(it.value());
    // A hidden page leaves the current tab, and so what the profile stores, as it is.
    if (i < 0) return;
    currentTab->setValue(i);
    // If this changes the page, tabChanged() runs and sends its entries. For the page already
    // current QTabWidget emits nothing, so a repeated server value sends nothing.
    tabWidget->setCurrentIndex(currentTab->getValue().toInt());
}

// The constructor names this slot in a SLOT() text, which the compiler does not check, so a new
// name must be changed there too.
void Tabs::externalTabChange() {
    tabWidget->setCurrentIndex(currentTab->getValue().toInt());
}

void Tabs::insertTab(bool attach, TabsPage* page) {
    if (!attach) {
        tabWidget->removeTab(tabWidget->indexOf(page));
        return;
    }
    // The page goes before the first tab with a higher position: with 0, 1 and 3 shown, position 2
    // lands at index 2. Without a higher one it goes to the end.
    int at = tabWidget->count();
    for (int i = 0; i < tabWidget->count(); ++i) {
        TabsPage* other = pageAt(i);
        if (other && other->getPosition() > page->getPosition()) {
            at = i;
            break;
        }
    }
    tabWidget->insertTab(at, page, QIcon(page->getDecoration()), page->getCaption());
}

// position only tells whether the tab is already in place; the new place comes from getPosition()
// in insertTab(), so the page must hold its new position before it signals. removeTab() does not
// delete the page.
void Tabs::moveOrHideTab(TabsPage* page, bool visible, int position) {
    const int i = tabWidget->indexOf(page);
    if (i >= 0 && visible) {
        if (i == position) return;
        tabWidget->removeTab(i);
        insertTab(true, page);
    } else if (i >= 0) {
        tabWidget->removeTab(i);
    } else if (visible) {
        insertTab(true, page);
    }
}

// The signal comes after the move, so the stored positions lag behind. When X (0) and Y (1) change
// places, Y stands at index 0 still holding 1; the swap gives Y 0 and X 1.
void Tabs::notifyMovedTab(int from, int to) {
    TabsPage* a = pageAt(from);
    TabsPage* b = pageAt(to);
    if (!a || !b) return;
    const int pa = a->getPosition();
    a->setPosition(b->getPosition());
    b->setPosition(pa);
}

void Tabs::onTabHideRequest(int i) {
    TabsPage* page = pageAt(i);
    // The last tab cannot be hidden. The tab is not removed here, since moveOrHideTab() does that
    // on the page's visibilityChanged.
    if (page && tabWidget->count() > 1) page->setPresent(false);
}

void Tabs::changeCaption(TabsPage* page, QString caption) {
    // Kept with the page too, so a tab shown again or a detached window has it.
    page->setDecoration(caption, page->getDecoration());
    const int i = tabWidget->indexOf(page);
    if (i >= 0) tabWidget->setTabText(i, caption);
}

void Tabs::showDetached(TabsPage* page, const QPoint& at) {
    // Without a parent the page becomes a window, and setParent() hides it, so show() has to
    // follow.
    page->setParent(nullptr);
    page->move(at + detachOffset);
    page->show();
}

void Tabs::detachTab(int i) {
    if (i < 0) i = contextTab;
    if (i < 0) return;
    TabsPage* page = pageAt(i);
    if (!page) return;
    // The place on screen must be read while the page is still in the tab widget. A page at (100,
    // 100) opens as a window at (140, 190).
    const QPoint at = page->mapToGlobal(QPoint(0, 0));
    tabWidget->removeTab(i);
    page->setAttached(false);
    showDetached(page, at);
    emit attachChanged();
}

// Serves both directions: insertTab() adds or removes the tab according to attach. Pages not in
// this control's table are turned away.
void Tabs::attachTab(bool attach, RemovableWidget* w) {
    auto* page = qobject_cast<TabsPage*>(w);
    if (!page || !pageTable.contains(page)) return;
    const QPoint at = page->mapToGlobal(QPoint(0, 0));
    insertTab(attach, page);
    page->setAttached(attach);
    if (!attach) showDetached(page, at);
    emit attachChanged();
}

void Tabs::showContextMenu(int i, QPoint pos) {
    contextTab = i;
    // clear() deletes the actions of the last showing and with them their connections, so no page
    // is listed twice.
    shownTabs->clear();
    // In the order of the tabs, hidden ones at their stored places.
    QList<TabsPage*> pages = pageTable.keys();
    std::stable_sort(pages.begin(), pages.end(),
                     [](TabsPage* a, TabsPage* b) { return a->getPosition() < b->getPosition(); });
    for (TabsPage* page : qAsConst(pages)) {
        if (!page->getActive()) continue;
        QAction* action = shownTabs->addAction(QIcon(page->getDecoration()), page->getCaption());
        action->setCheckable(true);
        // The check mark is set before toggled is connected, or filling the menu would itself call
        // setPresent().
        action->setChecked(page->getPresent());
        // The last tab shown stays, and a detached page is not hidden from here.
        action->setEnabled(page->getAttached() &&
                           (tabWidget->count() >= 2 || !action->isChecked()));
        connect(action, &QAction::toggled, page, &TabsPage::setPresent);
    }
    qth_execMenu(&contextMenu, pos);
}

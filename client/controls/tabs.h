#pragma once
// Tabs is the panel control of a tab widget whose pages come from "Tab" elements.
// The server value of the control's own address chooses the page through a table
// of selector values; a page chosen by hand or by the server sends the values
// registered for it. Pages can be dragged into another order, hidden and shown
// through the tab's context menu and detached into windows; the current tab and
// each page's position, presence and attach state are saved with the profile.
// GUI thread only.

#include <QList>
#include <QMap>
#include <QMenu>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QTabBar>
#include <QTabWidget>

#include "client/controls/control.h"

class RemovableWidget;
class Savable;
class TabsPage;

// Reports double clicks and context-menu requests on an enabled tab.
class ClickableTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit ClickableTabBar(QWidget* parent = nullptr) : QTabBar(parent) {}

signals:
    void doubleClicked(int index);
    void contextMenuReq(int index, QPoint globalPos);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

// A tab widget that takes a tab bar of the caller's.
class ClickableTabWidget : public QTabWidget {
    Q_OBJECT
public:
    explicit ClickableTabWidget(QWidget* parent = nullptr) : QTabWidget(parent) {}
    using QTabWidget::setTabBar;
};

class Tabs : public Control {
    Q_OBJECT
public:
    // A value sent when its page becomes current.
    struct TabAddress {
        int address;
        int index;
        int value;
    };

    // The pages' saved values live under owner/name/<caption>; hideTabs shows no
    // tab bar, so only the server and profiles choose the page.
    Tabs(QWidget* parent, QString owner, QString name, bool hideTabs);
    ~Tabs() override;

    TabsPage* newTabPage(const QString& caption, const QPixmap& icon);
    // An address below 1 only gives the page its (possibly empty) list.
    void registerTabPage(QWidget* page, int address, int index, int value);
    // A later page for the same value replaces the earlier one.
    void registerTabControl(QWidget* page, int value);

    ClickableTabWidget* getTabWidget() const { return tabWidget; }
    // The menu shown on a tab: "Detach" and the submenu "Shown Tabs".
    QMenu* getContextMenu() { return &contextMenu; }

signals:
    void attachChanged();

public slots:
    void selectorChanged(int value);
    void tabChanged(int tabIndex);
    void externalTabChange();
    void showContextMenu(int index, QPoint pos);
    // -1: the tab the context menu was opened on.
    void detachTab(int index = -1);
    void attachTab(bool attach, RemovableWidget* widget);
    void insertTab(bool attach, TabsPage* page);
    void moveOrHideTab(TabsPage* page, bool visible, int position);
    void onTabHideRequest(int index);
    void notifyMovedTab(int from, int to);
    void changeCaption(TabsPage* page, QString caption);

private:
    TabsPage* pageAt(int tabIndex) const;
    void showDetached(TabsPage* page, const QPoint& at);
    void forgetPage(QObject* page);

    QMap<int, QWidget*> selectorTable;
    QMap<TabsPage*, QList<TabAddress>> pageTable;
    Savable* currentTab;  // child of this control
    int contextTab = -1;
    ClickableTabWidget* tabWidget;
    QString pageOwnerPrefix;
    QMenu contextMenu;
    QMenu* shownTabs;  // owned by contextMenu
};

#pragma once
// A RemovableWidget is a frame that can leave its place in a window, live as
// a window of its own and go back. It only keeps the state and asks: the
// object that owns its place (a tab container, a placeholder) moves it on
// requestAttach and confirms with setAttached. Whether it is attached and
// where its window stood are saved values, so a profile brings detached
// windows back at their place. One RemovableWidgetManager lists all of them
// for the window menu. A TabsPage is a removable page of a tab container.
// GUI thread only.

#include <QFrame>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <memory>

#include "util/marloutil_export.h"

class RemovableWidgetManager;
class Savable;

class MARLOUTIL_EXPORT RemovableWidget : public QFrame {
    Q_OBJECT
public:
    // The saved values are owned by owner; with fitWhenNoGeometry a widget
    // detached without a stored geometry shrinks to its minimum size.
    RemovableWidget(QWidget* parent, const QString& owner, bool fitWhenNoGeometry);
    ~RemovableWidget() override;

    // Window title and icon for the next detach.
    void setDecoration(const QString& caption, const QPixmap& icon);
    QString getCaption() const { return caption; }
    // The icon given with the decoration; null before the first setDecoration.
    QPixmap getDecoration() const { return decoration ? *decoration : QPixmap(); }
    bool getAttached() const;
    // Called by the owner of the place once it has moved the widget.
    void setAttached(bool attached);

    // The manager; made as a child of parent when none exists yet and parent
    // is given, else null until then.
    static RemovableWidgetManager* getManager(QObject* parent);
    // The one manager; null before the first getManager(parent) and after the
    // manager has been destroyed.
    static RemovableWidgetManager* _manager;

signals:
    // Asks the owner of the place to put the widget back (true) or take it out.
    void requestAttach(bool attach, RemovableWidget* widget);

public slots:
    void attach();
    void detach();

protected slots:
    void restoreGeometry();
    void savableChanged(QString name, QString value);

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void storeGeometry();

    QString caption;
    std::unique_ptr<QPixmap> decoration;
    Savable* geometryX;
    Savable* geometryY;
    Savable* geometryH;
    Savable* geometryW;
    Savable* attached;
    bool fitWhenNoGeometry;
};

// Lists the removable widgets in the order they were made; owns none of them.
class MARLOUTIL_EXPORT RemovableWidgetManager : public QObject {
    Q_OBJECT
public:
    explicit RemovableWidgetManager(QObject* parent);
    ~RemovableWidgetManager() override;

    QList<RemovableWidget*>& getWidgetList() { return widgets; }
    void addToList(RemovableWidget* widget);
    void removeFromList(RemovableWidget* widget);
    void notifyAttached() { emit widgetListChanged(); }

signals:
    // The list, or the attach state of a listed widget, changed.
    void widgetListChanged();

private:
    QList<RemovableWidget*> widgets;
};

// A removable page of a tab container, with its tab position and whether the
// user shows it as saved values; the container sets `active`.
class MARLOUTIL_EXPORT TabsPage : public RemovableWidget {
    Q_OBJECT
public:
    TabsPage(QWidget* parent, const QString& owner, bool fitWhenNoGeometry);

    int getPosition() const;
    bool getPresent() const;
    bool getActive() const { return active; }
    bool getVisibility() const { return getPresent() && active; }

signals:
    void visibilityChanged(TabsPage* page, bool visible, int position);
    void captionChanged(TabsPage* page, QString caption);

public slots:
    void setPresent(bool present);
    void setActive(bool active);
    void setPosition(int position);
    // Only announces it: the container sets the tab text.
    void setCaption(QString caption);

private slots:
    void savableChanged(QString name, QString value);

private:
    Savable* tabPosition;
    Savable* tabPresent;
    bool active = true;
};

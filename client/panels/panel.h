#pragma once
// The containers of a loaded panel description. A Panel holds the panel's
// controls, lives as a page of the main window's tab widget (CornerTab) or,
// detached, as a window of its own, and passes every acknowledgement of the
// server to the controls and dialogs registered for its address. A PanelDialog is
// a dialog of the panel with its own grid and a "Close" button, popped up by the
// panel's wiring or by an acknowledgement that passes its popup conditions; a
// PanelDrawer slides up over the lowest quarter of its parent. GUI thread only.

#include <QDialog>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRect>
#include <QString>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

class Control;
class CornerTab;
class PanelDialog;
class PopupCondition;
class QAction;
class QGridLayout;
class QPushButton;
class Savable;
struct UcAckTelegram;

class Panel : public QWidget {
    Q_OBJECT
public:
    struct ReceiverList {
        QList<Control*> controls;     // in registration order, repeats kept; not owned
        QList<PanelDialog*> dialogs;  // the same
    };

    // A child of parent (the main window); icon, when not null, is the window icon.
    Panel(QWidget* parent, QString caption, QFileInfo* file, QPixmap icon, CornerTab* tab,
          QString fileName);
    // Emits statusChange(this, true).
    ~Panel() override;

    // index is not used: controls and dialogs filter by index themselves. A control
    // or dialog that is destroyed leaves every list it was registered in.
    void addControl(int address, int index, Control* control);
    void addDialog(int address, int index, PanelDialog* dialog);
    const QHash<int, ReceiverList>& getReceivers() const { return receivers; }

    // The savables made while the panel was built, those still alive; the values
    // stored under the panel's caption belong to them alone.
    QList<Savable*> savables() const;
    void setSavables(const QList<Savable*>& list);

    // Emits closing() once, so that the dialogs that pop up when the panel closes
    // run while it is still whole. Deleting a panel does not run them; whoever
    // closes a panel calls this first (closeDown and CornerTab::closePage do).
    void announceClosing();

    QString caption;
    bool home = true;        // a page of the tab widget; false while detached
    bool mainPanel = false;  // opened from a profile: closing it asks first
    CornerTab* tab;          // not owned
    QPixmap icon;
    QFileInfo file;
    int dataGroup = -1;
    int tabsCount = 0;
    QString fileName;

signals:
    void statusChange(Panel* sender, bool deleting);
    void closing();

public slots:
    void broughtToFront();
    // Deletes the panel (once control is back in the event loop).
    void closeDown();
    // An invalid geometry (the default) puts the window at the tab widget's (30, 30)
    // at its smallest size.
    void detach(const QRect& geometry = QRect());
    void returnHome();
    // The telegram is valid only during the call.
    void ackTel(UcAckTelegram* tel);

private slots:
    void bringToFront();
    void forgetReceiver(QObject* receiver);

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void compact();

    // Server address -> receivers; a hash, since every acknowledgement looks its
    // address up.
    QHash<int, ReceiverList> receivers;
    QList<QPointer<Savable>> ownSavables;
    int dispatching = 0;     // depth of ackTel calls running
    bool forgotten = false;  // receivers were nulled during a dispatch
    bool closingSent = false;
};

class CornerTab : public QTabWidget {
    Q_OBJECT
public:
    // askOnClose (not owned, read at every close): whether closing the main panel
    // asks first.
    CornerTab(QWidget* parent, bool* askOnClose);

    void addPage(Panel* page, const QString& label, const QIcon& icon);
    void showPage(Panel* page);
    void removePage(Panel* page);

    // Lower by the tab bar's height while the tab bar is hidden.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void newTopPage(int index);
    void closeTopPage();
    void closePage(int index);
    void closePage(Panel* page);

private:
    void closeWidget(QWidget* page);

    bool* askOnClose;
};

class PanelDialog : public QDialog {
    Q_OBJECT
public:
    // *layout receives the grid the builder fills.
    PanelDialog(QWidget* parent, bool modal, int margin, int spacing, QGridLayout** layout);
    ~PanelDialog() override;

    void setPopupMsg(int address, int index);
    void setShowBtnMsg(int address, int index);
    void setButton(QPushButton* b) { button = b; }
    // Deletes the action held before.
    void setAction(QAction* a);
    QAction* getAction() const { return action; }
    // A text without a usable comparison makes no condition.
    void setCondition(Control* control, const QString& text);
    const QList<PopupCondition*>& getConditions() const { return conditions; }
    // value: a telegram's first value word, or null.
    bool checkConditions(const int* value) const;
    void moveToCenter();
    bool isShownByTelegram() const { return shown; }
    bool isPending() const { return pending; }

    // Whether telegrams may pop dialogs up now; the client clears it while it
    // connects and loads a profile.
    static bool _popupEnabled;

public slots:
    void popup(bool up = true);
    void popupModal();
    void popupOnTel(UcAckTelegram* tel);
    void enablePopup();

private slots:
    void accept1();

private:
    void showCentred();

    int popupAddress = -1;
    int popupIndex = 0;
    int buttonAddress = -1;
    int buttonIndex = 0;
    bool shown = false;
    bool pending = false;
    QList<PopupCondition*> conditions;  // Qt children
    QPushButton* button = nullptr;      // not owned
    QAction* action = nullptr;          // owned
};

class PanelDrawer : public QWidget {
    Q_OBJECT
public:
    PanelDrawer(QWidget* parent, int margin, int spacing, QGridLayout** layout);

public slots:
    // Up slides the drawer over the lowest quarter of the parent; down slides it
    // out and hides it a second later, unless it is called up again meanwhile.
    void popup(bool up = true);

private:
    QPropertyAnimation animation;
    QTimer hideTimer;
};

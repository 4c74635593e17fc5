#pragma once
// A Button is the push button of a panel bound to its own server address: it sends
// its on value when clicked, while held (momentary) or when toggled on, its off value
// on release or when toggled off, and sends its secondaries (further named addresses
// of the control) before its own value. It follows the server's value of its own
// address, can show an icon, two pictures for its two states, or an icon chosen by
// another control's value. MButton is the push button inside it. GUI thread only.

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include "client/controls/control.h"

class QPaintEvent;
class QWidget;

// A push button that can replace its whole face by one of two pictures.
class MButton : public QPushButton {
    Q_OBJECT
public:
    MButton(const QString& text, QWidget* parent);

    void setTogglePixmaps(const QPixmap& on, const QPixmap& off);
    // With paintPixmaps false the pictures become the icon of a normal button face.
    void showOnPixmap(bool paintPixmaps, bool on);
    bool hasPixmaps() const { return !onPixmap.isNull() && !offPixmap.isNull(); }
    bool paintsPixmaps() const { return paintPixmaps; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap onPixmap;
    QPixmap offPixmap;
    bool paintPixmaps = true;
};

class Button : public Control {
    Q_OBJECT
public:
    enum Type { Click = 0, Toggle = 1, Momentary = 2 };

    // One named address the button sets besides its own; an automatic one is also
    // sent when a server value changes the button's state.
    struct Secondary {
        QString name;
        int onValue;
        int offValue;
        bool automatic;
    };

    // type: 1 toggle, 2 momentary, any other a click button. centered keeps the button
    // at its size hint in the middle of its container instead of filling it.
    Button(QString caption, QWidget* parent, int type, QString accel, bool centered);

    // A square button with the picture as icon; a null picture changes nothing.
    void setPixmap(const QPixmap& pixmap);
    // Pictures of the checked and unchecked state; nothing changes unless both are set.
    void setTogglePixmaps(const QPixmap& on, const QPixmap& off);
    // control's value AND mask equal to pixmapOn shows the on picture as icon. The
    // control is a child of the panel widget; a later call deletes the one before.
    void setPixmapControl(Control* control, int pixmapOn, int mask);
    void addSecondary(QString name, int onValue, int offValue, bool automatic);
    MButton* getQButton() const { return button; }
    const QList<Secondary>& getSecondaries() const { return secondaries; }
    // Clicks the button as the user would.
    void setClickEvent(int event) override;

    // The builder sets these from "Data" and "OffData".
    int onValue = 1;
    int offValue = 0;

public slots:
    void takeFocus();

private slots:
    void pressed();
    void released();
    void toggled(bool on);
    void srvVal(int value);
    void sendSecondaries(bool on, bool force);
    void updatePixmap();

private:
    // Equal on and off values make "off" go back to what the server had before.
    int offOrRestore() const { return offValue == onValue ? restoreValue : offValue; }

    MButton* button = nullptr;  // owned by the container widget
    int restoreValue = 0;
    int pixmapOnValue = 1;
    int pixmapMask = 0;
    bool suppressSend = false;
    QList<Secondary> secondaries;
    // Guarded: the panel may destroy its children before this control.
    QPointer<Control> pixmapControl;
};

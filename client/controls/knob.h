#pragma once
// Knob is a panel's rotary encoder with a push function, drawn as a dial. Turning
// counts up and down without end, 32 counts a turn, and sends the count to the
// control's address; the count starts at 0 with the panel and never comes from the
// server. Pressing sends 1 and releasing 0 to the named address "Pressed", then
// "Clicked" gets 1 for a click or 2 for a press longer than 500 ms. The server's
// value is shown as a number and its "Pressed" and "Clicked" values drive the LED
// beside it (a click flashes yellow, a long press red, for 100 ms). WheelDial is the
// dial, whose press and release only report. GUI thread only.

#include <QDial>
#include <QElapsedTimer>
#include <QString>

#include "client/controls/control.h"

class Led;
class QLabel;

class WheelDial : public QDial {
    Q_OBJECT
public:
    explicit WheelDial(QWidget* parent = nullptr);

signals:
    void wPressed();
    void wReleased();

protected:
    // Report only: a click must not move the dial.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class Knob : public Control {
    Q_OBJECT
public:
    static constexpr int kCountsPerTurn = 32;
    static constexpr int kLongPressMs = 500;
    static constexpr int kFlashMs = 100;

    Knob(QString caption, QWidget* parent);

    int getCount() const { return count; }
    WheelDial* getDial() const { return dial; }
    QLabel* getValueLabel() const { return valueLabel; }
    Led* getLed() const { return led; }

public slots:
    void pressed();
    void released();
    void rotated(int steps);
    void srvVal(int value);
    void special(const QString& name, int value);
    void updateLed();

private:
    WheelDial* dial = nullptr;
    QLabel* valueLabel = nullptr;
    Led* led = nullptr;
    QElapsedTimer pressTimer;
    int count = 0;
    bool ledOn = false;
};

/*
 * Dial movement and button presses go out through setSlot, while the number and the LED follow the
 * values that come back by ackd and ackdx. The dial wraps within one turn, so the running count is
 * rebuilt from its position and the previous count.
 */
#include "client/controls/knob.h"

#include <QGridLayout>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include "util/led.h"
#include "util/qthelpers.h"

WheelDial::WheelDial(QWidget* parent) : QDial(parent) {}

void WheelDial::mousePressEvent(QMouseEvent*) {
    emit wPressed();
}

void WheelDial::mouseReleaseEvent(QMouseEvent*) {
    emit wReleased();
}

Knob::Knob(QString, QWidget* parent) : Control(parent, QString()) {
    auto* container = new QWidget(parent);
    widget = container;
    dial = new WheelDial(container);
    valueLabel = new QLabel(QStringLiteral("0"), container);
    led = new Led(container);
    dial->setWrapping(true);
    // Three dial steps make one count, so a turn has 96 steps and rotated divides by 3.
    dial->setRange(0, 3 * kCountsPerTurn);
    dial->setSingleStep(1);
    auto* grid = new QGridLayout(container);
    qth_setLayoutParams(grid, 0, 0);
    grid->addWidget(dial, 0, 0, 2, 2);
    grid->addWidget(valueLabel, 2, 0, Qt::AlignCenter);
    grid->addWidget(led, 2, 1, Qt::AlignCenter);

    connect(dial, &WheelDial::wPressed, this, &Knob::pressed);
    connect(dial, &WheelDial::wReleased, this, &Knob::released);
    connect(dial, &QDial::valueChanged, this, &Knob::rotated);
    connect(this, &Control::ackd, this, &Knob::srvVal);
    connect(this, &Control::ackdx, this, &Knob::special);
}

void Knob::pressed() {
    pressTimer.start();
    setSlot(QStringLiteral("Pressed"), 1);
}

void Knob::released() {
    // Exactly 500 ms is still a click, and so is a release without any press before it.
    const bool longPress = pressTimer.isValid() && pressTimer.elapsed() > kLongPressMs;
    setSlot(QStringLiteral("Pressed"), 0);
    setSlot(QStringLiteral("Clicked"), longPress ? 2 : 1);
}

void Knob::rotated(int p) {
    const int q = p / 3;
    // Turn and phase of the count; below zero the phase runs 1..32, so a whole
    // negative turn is the last phase of the turn below.
    int turn;
    if (count >= 0)
        turn = count / kCountsPerTurn;
    else
        turn = -((kCountsPerTurn - count) / kCountsPerTurn);
    const int phase = count - kCountsPerTurn * turn;
    // A jump between the first and last quarter of the dial means the end was crossed. From count
    // 31, position 0 gives turn 1 and count 32; from count 0, position 95 gives turn -1 and count
    // -32 + 31 = -1.
    if (p <= 23 && phase > 24)
        ++turn;  // past the end forwards
    else if (p >= 75 && phase <= 7)
        --turn;  // and backwards
    count = kCountsPerTurn * turn + q;
    setSlot(count);
}

void Knob::srvVal(int v) {
    valueLabel->setText(QString::number(v));
}

void Knob::special(const QString& n, int v) {
    if (n == QLatin1String("Pressed")) {
        ledOn = v != 0;
        updateLed();
    } else if (n == QLatin1String("Clicked")) {
        if (v == 1) led->setColor(Led::yellow);
        if (v == 2) led->setColor(Led::red);
        // The flash ends by returning to the latest pressed state, which may have changed
        // meanwhile.
        QTimer::singleShot(kFlashMs, this, &Knob::updateLed);
    }
}

void Knob::updateLed() {
    led->setGreen(ledOn);
}

/*
 * Draws a server value on a disabled slider or dial. A value comes from the ackd signal through
 * valueChanged to setPosition, which divides it by the scale and moves the indicator; named values
 * come through special and change style, limits or unit. setStyle replaces the indicator and the
 * layout while the labels live on in the container. On a bar, positions depend on barShift, so
 * setBarRange has to run before they are converted.
 */
#include "client/controls/meter.h"

#include <QDial>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "base/algo.h"
#include "client/controls/edit.h"
#include "client/controls/slider.h"

// The container and both end labels must exist before setStyle lays them out, and setPosition
// comes last because it writes to the indicator made there.
Meter::Meter(QString caption, QWidget* parent, double s, double left, double right, MeterStyle st,
             int p)
    : Control(parent, QString()),
      scale(s == 0 ? 1 : s),
      leftLimit(left),
      rightLimit(right),
      period(p < 1 ? 1 : p) {
    auto* container = new QWidget(parent);
    widget = container;
    auto* layout = new QVBoxLayout(container);
    if (!caption.isEmpty()) {
        captionLabel = new QLabel(caption, container);
        captionLabel->setWordWrap(false);
        layout->addWidget(captionLabel);
    }
    leftLabel = new QLabel(container);
    rightLabel = new QLabel(container);
    connect(this, &Control::ackd, this, &Meter::valueChanged);
    connect(this, &Control::ackdx, this, &Meter::special);
    setStyle(st);
    setPosition(value);
}

int Meter::pageStep() const {
    // The constructor keeps the limits as given, so right may lie below left, hence the absolute
    // value. Limits -100 and 100 give 20; 0 and 4 give 0.4, which ends as 1.
    const int step = truncToInt(std::fabs((rightLimit - leftLimit) / 10));
    return step < 1 ? 1 : step;
}

void Meter::setBarRange() {
    // Limits from the server may span the whole 32 bits, which the bar draws halved.
    const int left = truncToInt(leftLimit);
    const int right = truncToInt(rightLimit);
    // The shift comes first because both ends, the page step and later the position must be
    // converted with the same one.
    barShift = sliderRangeShift(left, right);
    indicator->setRange(toSliderUnits(left, barShift), toSliderUnits(right, barShift));
    indicator->setPageStep(std::max(1, toSliderUnits(pageStep(), barShift)));
}

void Meter::setStyle(int st) {
    delete indicator;
    indicator = nullptr;
    // A widget holds one layout at a time, so the old one must go first. The labels survive this,
    // being children of the container.
    delete widget->layout();
    style = st == MeterDial || st == MeterVertical ? MeterStyle(st) : MeterHorizontal;

    // The caption stays on top whatever the style.
    auto* layout = new QVBoxLayout(widget);
    if (captionLabel) layout->addWidget(captionLabel);
    if (style == MeterDial) {
        auto* dial = new QDial(widget);
        layout->addWidget(dial);
        leftLabel->hide();
        rightLabel->hide();
        dial->setRange(0, period);
        dial->setSingleStep(period / 12);
        dial->setValue(1);
        dial->setWrapping(true);
        dial->setNotchesVisible(true);
        indicator = dial;
    } else {
        auto* slider =
            new QSlider(style == MeterHorizontal ? Qt::Horizontal : Qt::Vertical, widget);
        if (style == MeterHorizontal) {
            auto* ends = new QHBoxLayout;
            ends->addWidget(leftLabel);
            ends->addWidget(rightLabel);
            layout->addLayout(ends);
            leftLabel->show();
            slider->setTickPosition(QSlider::TicksAbove);
        } else {
            // The upper end of a vertical bar is its top.
            layout->addWidget(rightLabel);
            leftLabel->hide();
            slider->setTickPosition(QSlider::TicksLeft);
        }
        leftLabel->setText(QString("%1").arg(truncToInt(leftLimit)));
        rightLabel->setText(QString("%1").arg(truncToInt(rightLimit)));
        rightLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        rightLabel->show();
        layout->addWidget(slider);
        indicator = slider;
        setBarRange();
    }
    // Display only: without input or focus the user cannot move it away from the server's value.
    indicator->setEnabled(false);
    indicator->setFocusPolicy(Qt::NoFocus);
    indicator->update();
}

void Meter::setPosition(int v) {
    const int position = truncToInt(v / scale);
    if (position == lastPosition) return;
    if (style == MeterDial) {
        double factor = 0;
        algoGetBaseUnit(unit, nullptr, &factor);
        // The dial shows a single turn: with period 360 a rounded 725 becomes 5, and -30, whose
        // remainder stays negative, becomes 330.
        int shown = algoNearest(position * factor) % period;
        if (shown < 0) shown += period;
        indicator->setValue(shown);
    } else {
        indicator->setValue(toSliderUnits(position, barShift));
    }
    indicator->update();
    // Kept without the bar's shift, so that updateBar can convert it again when the limits change
    // the shift.
    lastPosition = position;
}

void Meter::valueChanged(int v) {
    setPosition(v);
}

void Meter::updateBar() {
    leftLabel->setText(QString("%1").arg(truncToInt(leftLimit)));
    rightLabel->setText(QString("%1").arg(truncToInt(rightLimit)));
    if (style == MeterDial) return;
    setBarRange();
    indicator->setValue(toSliderUnits(lastPosition, barShift));
    indicator->update();
}

void Meter::setLeftLimit(double x) {
    if (x == leftLimit) return;
    // With limits 0 and 10, a new left limit of 20 gives 10 and 20.
    if (x > rightLimit) {
        leftLimit = rightLimit;
        rightLimit = x;
    } else {
        leftLimit = x;
    }
    updateBar();
}

void Meter::setRightLimit(double x) {
    if (x == rightLimit) return;
    if (x < leftLimit) {
        rightLimit = leftLimit;
        leftLimit = x;
    } else {
        rightLimit = x;
    }
    updateBar();
}

void Meter::setScaling(int s) {
    if (s != 0) scaling = s;
}

// Limits arrive in the same raw units as the value: with scale 10, 500 sets a limit of 50. Other
// names are ignored.
void Meter::special(const QString& name, int val) {
    if (name == QLatin1String("Scaling"))
        setScaling(val);
    else if (name == QLatin1String("Style"))
        setStyle(val);
    else if (name == QLatin1String("LeftLimit"))
        setLeftLimit(val / scale);
    else if (name == QLatin1String("RightLimit"))
        setRightLimit(val / scale);
    else if (name == QLatin1String("Unit"))
        unit = val;
}

#pragma once
// Meter is a read-only analogue indicator of the server's value at its primary
// address: a horizontal bar with its two limits written above it, a vertical bar, or
// a round dial that wraps around after one period. It never sends. Besides the value
// it answers five named values, so that the server can change it at run time:
// "Scaling", "Style", "LeftLimit", "RightLimit" and "Unit". GUI thread only.

#include <QString>

#include "client/controls/control.h"

class QAbstractSlider;
class QLabel;

enum MeterStyle { MeterHorizontal = 0, MeterDial = 1, MeterVertical = 2 };

class Meter : public Control {
    Q_OBJECT
public:
    // A scale of 0 counts as 1, and a period below 1 as 1, so that no dial divides
    // by zero; a style outside 0 to 2 is the horizontal bar.
    Meter(QString caption, QWidget* parent, double scale, double left, double right,
          MeterStyle style, int period);

    // Rebuilds the indicator; the limits and the last position stay.
    void setStyle(int style);
    void setPosition(int value);
    // A limit past the other one swaps them.
    void setLeftLimit(double x);
    void setRightLimit(double x);
    void setScaling(int s);

    MeterStyle getStyle() const { return style; }
    double getScale() const { return scale; }
    double getScaling() const { return scaling; }
    double getLeftLimit() const { return leftLimit; }
    double getRightLimit() const { return rightLimit; }
    int getPeriod() const { return period; }
    int getUnit() const { return unit; }
    int getLastPosition() const { return lastPosition; }
    QAbstractSlider* getIndicator() const { return indicator; }
    QLabel* getLeftLabel() const { return leftLabel; }
    QLabel* getRightLabel() const { return rightLabel; }

public slots:
    void valueChanged(int value);
    void special(const QString& name, int val);

private:
    int pageStep() const;
    // The bar's ends, page step and position after a limit moved.
    void updateBar();
    // The bar's ends and page step from the limits.
    void setBarRange();

    double scale;
    double scaling = 1.0;  // stored for the server's "Scaling"; nothing reads it yet
    double leftLimit;
    double rightLimit;
    MeterStyle style = MeterHorizontal;
    int period;
    QAbstractSlider* indicator = nullptr;
    QLabel* captionLabel = nullptr;
    QLabel* leftLabel = nullptr;
    QLabel* rightLabel = nullptr;
    int lastPosition = 0;
    int barShift = 0;  // halvings of the limits on the bar, see sliderRangeShift
    int unit = 382;    // micrometre
};

#pragma once
// The z meter control: the panel's z scale, fed only by named addresses ("ZPos",
// "ZSoll", "ZResolution", the limits and reserves, "AuxPos", the three activity
// switches), which it turns into fractions of the converter range (positions) or
// display units (limits, divided by the element's scale). It sends nothing. Its
// widget holds the meter in a sunken frame over a zoom button that centres the
// scale on the setpoint. GUI thread only.

#include <QString>

#include "client/controls/control.h"

class QColor;
class QFrame;
class QPushButton;
class ZMeterWidget;

class ZMeter : public Control {
    Q_OBJECT
public:
    // caption is not shown.
    ZMeter(QString caption, QWidget* parent, double scale, bool unipolar, double min, double max);

    void setEraseColor(const QColor& color);
    void setColor(const QColor& color);

    // The raw server values, converted as their named addresses are.
    void setZPos(int value);
    void setZSoll(int value);
    void setZMax(int value);
    void setZMin(int value);
    void setZMaxReserve(int value);
    void setZMinReserve(int value);
    void setZResolution(unsigned value);
    void setAuxPos(int value);
    void setAuxActive(int value);
    void setPosActive(int value);
    void setAndActive(int value);

    double getScale() const { return scale; }
    ZMeterWidget* meter() const { return meterWidget; }
    QPushButton* zoomButton() const { return button; }
    QFrame* frame() const { return meterFrame; }

public slots:
    void special(const QString& name, int value);

private:
    double scale;
    ZMeterWidget* meterWidget;
    QPushButton* button;
    QFrame* meterFrame;
};

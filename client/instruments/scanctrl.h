#pragma once
// The scan speed control: the operator sets the scan speed in one of four equivalent
// ways (sample time, scan speed, line frequency, frame time), chosen in a combo box
// and typed in one unit-aware edit. The way is the server parameter "Input", each
// way's value has a named address of its own; the values shown are those the server
// acknowledged, so a committed value shows only with its echo. GUI thread only.

#include <QString>

#include "client/controls/control.h"

class QComboBox;
class UnitEdit;

class ScanCtrl : public Control {
    Q_OBJECT
public:
    // selectOnFocus is the client's setting, borrowed; spacing the layout spacing.
    ScanCtrl(QWidget* parent, const bool* selectOnFocus, int spacing);

    // Shows way (0..3) with its stored value; another number only moves the combo box.
    void updateSpeedBox(int way);

    Int32 getSampleTime() const { return sampleTime; }
    Int32 getScanSpeed() const { return scanSpeed; }
    Int32 getLineFrq() const { return lineFrq; }
    Int32 getFrameTime() const { return frameTime; }
    QComboBox* getModeBox() const { return modeBox; }
    UnitEdit* getValueEdit() const { return valueEdit; }

public slots:
    void special(const QString& name, int value);
    void speedSelectChanged(int way);
    void speedEdited(Int64 value);

private:
    Int32* stored(int way);

    Int32 sampleTime = 10;
    Int32 scanSpeed = 10;
    Int32 lineFrq = 10;
    Int32 frameTime = 10;
    QComboBox* modeBox;
    UnitEdit* valueEdit;
};

#pragma once
// The positioner sensor calibration: switches one axis's position sensor to raw
// counting, pairs two counter values the server reports ("Counter") with the true
// positions the user types, and shows the offset and gain of the line between them
// (counter / 100 = offset + position / gain). The result goes nowhere but its two
// labels. GUI thread only.

#include <QString>

#include "client/controls/control.h"

class QLabel;
class QLineEdit;
class QPushButton;
class UnitEdit;

class KeltCalibration : public Control {
    Q_OBJECT
public:
    // caption is not used.
    KeltCalibration(QString caption, QWidget* parent);
    ~KeltCalibration() override;

    void setCounter(int index, int value);
    // index is ignored: every axis shares the position's unit.
    void setUnit(int index, int unitCode);

    int getAxis() const { return axis; }
    int getSamplePoints() const { return samplePoints; }
    int getCounter() const { return counter; }
    int getPosition() const { return position; }
    bool isPositionValid() const { return positionValid; }
    int getSampleCounter(int i) const { return sampleCounter[i]; }
    int getSamplePosition(int i) const { return samplePosition[i]; }

    QLineEdit* getAxisEdit() const { return axisEdit; }
    QLabel* getCounterLabel() const { return counterLabel; }
    UnitEdit* getPositionEdit() const { return positionEdit; }
    QLabel* getSamplePointsLabel() const { return samplePointsLabel; }
    QLabel* getOffsetLabel() const { return offsetLabel; }
    QLabel* getGainLabel() const { return gainLabel; }
    QPushButton* getRawButton() const { return rawButton; }
    QPushButton* getSetButton() const { return setButton; }
    QPushButton* getResetButton() const { return resetButton; }
    QPushButton* getCalcButton() const { return calcButton; }

public slots:
    void valueChanged(int value);
    void special(const QString& name, int value);
    void specialIndex(const QString& name, int index, int length, int* values);
    void clickedRawButton();
    void clickedSetButton();
    void axisChanged(const QString& axisText);
    void calcPolynom();
    void clickedReset();
    void changedPosition(Int64 value);

private:
    static constexpr int maxSamplePoints = 2;

    int axis = 0;
    int samplePoints = 0;
    int counter = 0;
    int position = 0;
    // A position typed beyond 32 bits is no sample.
    bool positionValid = true;
    int sampleCounter[maxSamplePoints] = {};
    int samplePosition[maxSamplePoints] = {};
    QLineEdit* axisEdit;
    QLabel* counterLabel;
    UnitEdit* positionEdit;
    QLabel* samplePointsLabel;
    QLabel* offsetLabel;
    QLabel* gainLabel;
    QPushButton* rawButton;
    QPushButton* setButton;
    QPushButton* resetButton;
    QPushButton* calcButton;
};

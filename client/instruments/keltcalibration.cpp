/*
 * Collects two pairs of sensor counter and typed position for one axis and computes the straight
 * line through them. Counter reports arrive through specialIndex(), which keeps the latest value
 * of the selected axis, while changedPosition() keeps the latest typed position. The Set button
 * freezes both as one sample, and Calc works once two samples are there. Reset starts the pairs
 * over. The axis is shown from 1 but held from 0, and a negative axis means that none is selected.
 */
#include "client/instruments/keltcalibration.h"

#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <limits>

#include "base/algo.h"
#include "base/telegram.h"
#include "util/qthelpers.h"
#include "util/unitedit.h"

namespace {

// The positioner's sensor parameters that raw counting sets, at the axis's index.
struct RawSetting {
    int address;
    int value;
};
// Sent in this order by clickedRawButton(). The angle limits of two thousand million either way
// still fit a 32-bit int.
const RawSetting kRawCounting[] = {
    {1363, 1000},         // sensor period
    {1319, 100000},       // sensor gain
    {1320, 0},            // sensor offset
    {1339, 0},            // reference offset
    {1337, 1},            // scale mode
    {1369, -2000000000},  // lower angle limit
    {1370, 2000000000},   // upper angle limit
};

}  // namespace

KeltCalibration::KeltCalibration(QString, QWidget* parent) : Control(parent, QString()) {
    widget = new QWidget(parent);
    auto* grid = new QGridLayout(widget);
    qth_setLayoutParams(grid, 2, 2);
    // Columns further apart than rows: a caption ran into its value ("Sample Points:2").
    grid->setHorizontalSpacing(6);

    axisEdit = new QLineEdit(QStringLiteral("1"), widget);
    // The validator does not stop textChanged for unfinished input such as an empty field, so
    // axisChanged() has to cope with that itself.
    axisEdit->setValidator(new QIntValidator(1, 99, axisEdit));
    counterLabel = new QLabel(QStringLiteral("0"), widget);
    // The position is the user's, never the server's: the edit stays editable
    // after a commit and keeps nothing between runs.
    positionEdit = new UnitEdit(widget, UnitEdit::InputPfShown, nullptr, true, QString());
    positionEdit->setMinimum(1);
    positionEdit->setMaximum(-1);
    positionEdit->setValue(0);
    samplePointsLabel = new QLabel(QStringLiteral("0"), widget);
    offsetLabel = new QLabel(QStringLiteral("0"), widget);
    gainLabel = new QLabel(QStringLiteral("0"), widget);
    rawButton = new QPushButton(QStringLiteral("Raw Res Counter"), widget);
    setButton = new QPushButton(QStringLiteral("Set"), widget);
    resetButton = new QPushButton(QStringLiteral("Reset"), widget);
    calcButton = new QPushButton(QStringLiteral("Calc"), widget);

    grid->addWidget(new QLabel(QStringLiteral("Axis No:"), widget), 0, 0);
    grid->addWidget(axisEdit, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Counter:"), widget), 1, 0);
    grid->addWidget(counterLabel, 1, 1);
    grid->addWidget(rawButton, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Position:"), widget), 2, 0);
    grid->addWidget(positionEdit, 2, 1);
    grid->addWidget(setButton, 2, 2);
    grid->addWidget(new QLabel(QStringLiteral("Sample Points:"), widget), 3, 0);
    grid->addWidget(samplePointsLabel, 3, 1);
    grid->addWidget(resetButton, 3, 2);
    grid->addWidget(calcButton, 4, 0);
    grid->addWidget(new QLabel(widget), 4, 2);
    grid->addWidget(new QLabel(QStringLiteral("Offset:"), widget), 5, 0);
    grid->addWidget(offsetLabel, 5, 1);
    grid->addWidget(new QLabel(QStringLiteral("Gain:"), widget), 6, 0);
    grid->addWidget(gainLabel, 6, 1);

    // The signals are connected after the edits got their first contents, so those do not pass
    // through the slots; the members' own initial values, axis 0 and position 0, match them.
    connect(this, &Control::ackd, this, &KeltCalibration::valueChanged);
    connect(this, &Control::ackdx, this, &KeltCalibration::special);
    connect(this, &Control::ackdl, this, &KeltCalibration::specialIndex);
    connect(rawButton, &QPushButton::clicked, this, &KeltCalibration::clickedRawButton);
    connect(setButton, &QPushButton::clicked, this, &KeltCalibration::clickedSetButton);
    connect(axisEdit, &QLineEdit::textChanged, this, &KeltCalibration::axisChanged);
    connect(calcButton, &QPushButton::clicked, this, &KeltCalibration::calcPolynom);
    connect(resetButton, &QPushButton::clicked, this, &KeltCalibration::clickedReset);
    connect(positionEdit, &UnitEdit::changed, this, &KeltCalibration::changedPosition);
}

KeltCalibration::~KeltCalibration() = default;

void KeltCalibration::valueChanged(int) {}

void KeltCalibration::special(const QString&, int) {}

void KeltCalibration::specialIndex(const QString& name, int index, int length, int* values) {
    // An acknowledgement without a value word carries nothing to read.
    if (length < UC_ACK_VALUE_LEN) return;
    // Reports under other names are ignored, and of the values the first alone is read.
    if (name == QLatin1String("Counter"))
        setCounter(index, values[0]);
    else if (name == QLatin1String("Unit"))
        setUnit(index, values[0]);
}

void KeltCalibration::setCounter(int index, int value) {
    // Without an axis number no index is the selected one.
    if (axis < 0 || index != axis) return;
    // The full value is kept for the samples; the label shows whole hundreds, so 12345 is kept and
    // 123 is shown.
    counter = value;
    counterLabel->setNum(value / 100);
}

void KeltCalibration::setUnit(int, int unitCode) {
    // algoGetBaseUnit() gets the prefix's address to fill in; the blank is the value for no
    // prefix.
    char prefix = ' ';
    const QString name = QString::fromUtf8(algoGetBaseUnit(unitCode, &prefix, nullptr));
    // A power of 1000 beyond the prefix table counts in base units.
    if (prefix == 0) prefix = ' ';
    positionEdit->setBaseUnit(name);
    positionEdit->setInputPrefix(prefix, false);
}

void KeltCalibration::clickedRawButton() {
    // Without an axis number there is no index to send to.
    if (axis < 0) return;
    // The table is sent for the selected axis alone; the other axes keep their settings.
    for (const RawSetting& s : kRawCounting) setSlotAt(s.address, axis, s.value);
}

void KeltCalibration::clickedSetButton() {
    // With two samples taken further clicks do nothing until a reset, which also keeps the writes
    // below within the arrays.
    if (samplePoints >= maxSamplePoints || !positionValid) return;
    // The pair is the last reported counter and the last accepted position at the moment of the
    // click. The count goes up after both are stored, since it is their index.
    sampleCounter[samplePoints] = counter;
    samplePosition[samplePoints] = position;
    ++samplePoints;
    samplePointsLabel->setNum(samplePoints);
}

void KeltCalibration::axisChanged(const QString& axisText) {
    bool ok = false;
    const int n = axisText.toInt(&ok, 10);
    // An empty field gives -1 through ok, and a typed 0 gives 0 - 1 = -1 as well, so both mean no
    // axis; 1 gives index 0.
    axis = ok ? n - 1 : -1;
}

void KeltCalibration::calcPolynom() {
    // The line needs exactly two points; on this and the next return the labels keep their former
    // contents.
    if (samplePoints != 2) return;
    // Held as double so that the differences below cannot overflow an int and the division by 100
    // keeps its fraction.
    const double c0 = sampleCounter[0], c1 = sampleCounter[1];
    const double p0 = samplePosition[0], p1 = samplePosition[1];
    const double dc = (c1 - c0) / 100;
    // Equal counters would divide by zero in the gain, equal positions would make the gain 0 and
    // divide by it in the offset.
    if (p1 == p0 || dc == 0) return;
    const double gain = (p1 - p0) / dc;
    // Samples (10000, 0) and (20000, 50) give dc = 100, gain = 50 / 100 = 0.5 and offset = 200 -
    // 50 / 0.5 = 100. The first sample agrees: 10000 / 100 = 100 + 0 / 0.5.
    const double offset = c1 / 100 - p1 / gain;
    // The labels show scaled values: the offset times 1000 and the gain times 1000000, 100000 and
    // 500000 in the example.
    offsetLabel->setNum(algoNearest(offset * 1000));
    gainLabel->setNum(algoNearest(gain * 1000000));
}

void KeltCalibration::clickedReset() {
    // Setting the count back is enough: the stored pairs are overwritten by the next samples. The
    // offset and gain labels keep the last result.
    samplePoints = 0;
    samplePointsLabel->setNum(0);
}

void KeltCalibration::changedPosition(Int64 value) {
    // A value outside the int range leaves the previous position in place and blocks the Set
    // button until a value in range is entered.
    positionValid =
        value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
    if (positionValid) position = static_cast<int>(value);
}

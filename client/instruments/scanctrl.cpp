/*
 * Shows one scan speed value at a time and keeps the last received value of each way, so that
 * switching the combo box can fill the edit at once. Received values go through special into the
 * stored members and from there into the edit; operator input goes out through setSlot and does
 * not touch the members. The combo index, the table row, the stored member and the value of
 * "Input" are the same number.
 */
#include "client/instruments/scanctrl.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QWidget>
#include <limits>

#include "util/qthelpers.h"
#include "util/unitedit.h"

namespace {

// One way of giving the scan speed: one device unit is factor units of unit in the
// input prefix (2.5 µs of sample time, 0.01 nm/s, 1 mHz, 1 ms).
struct Way {
    const char* entry;
    const char* name;
    const char* unit;
    char prefix;
    double factor;
    Int64 maximum;
};

// The rows must keep the order of the combo box entries, of stored and of the server's "Input"
// numbers.
const Way kWays[] = {
    {"Sample Time", "SampleTime", "s", 'u', 2.5, 1000000000},
    {"Scan Speed", "ScanSpeed", "m/s", 'n', 0.01, 640000000},
    {"Line Freq.", "LineFrq", "Hz", ' ', 0.001, 1000000},
    {"Frame Time", "FrameTime", "s", ' ', 0.001, 1000000000},
};
constexpr int kWayCount = sizeof(kWays) / sizeof(kWays[0]);

bool isWay(int way) {
    return way >= 0 && way < kWayCount;
}

}  // namespace

ScanCtrl::ScanCtrl(QWidget* parent, const bool* selectOnFocus, int spacing)
    : Control(parent, QStringLiteral("SampleTime")) {
    widget = new QWidget(parent);
    auto* layout = new QHBoxLayout(widget);
    qth_setLayoutParams(layout, 0, spacing);
    modeBox = new QComboBox(widget);
    for (const Way& w : kWays) modeBox->addItem(QString::fromLatin1(w.entry));
    valueEdit = new UnitEdit(widget, UnitEdit::InputPfShown, selectOnFocus, false, QString());
    // Until the first value arrives.
    valueEdit->configure(QString(), 'X', 1, 0, 1, 2000, false);
    layout->addWidget(modeBox);
    layout->addWidget(valueEdit);

    connect(modeBox, QOverload<int>::of(&QComboBox::activated), this,
            &ScanCtrl::speedSelectChanged);
    connect(valueEdit, &UnitEdit::changed, this, &ScanCtrl::speedEdited);
    connect(this, &Control::ackdx, this, &ScanCtrl::special);
}

Int32* ScanCtrl::stored(int way) {
    Int32* const members[] = {&sampleTime, &scanSpeed, &lineFrq, &frameTime};
    return isWay(way) ? members[way] : nullptr;
}

void ScanCtrl::updateSpeedBox(int way) {
    modeBox->setCurrentIndex(way);
    // A number outside the table has no stored value, so the edit keeps its last setup.
    if (!isWay(way)) return;
    const Way& w = kWays[way];
    // The factor turns device units into shown ones: a sample time of 4 appears as 10 µs.
    valueEdit->configure(QString::fromLatin1(w.unit), w.prefix, w.factor, 0, 1, w.maximum, false);
    valueEdit->setValue(*stored(way), false);
}

void ScanCtrl::special(const QString& name, int value) {
    int way = modeBox->currentIndex();
    if (name == QLatin1String("Input")) {
        // An unknown way from the server falls back to the first one.
        way = isWay(value) ? value : 0;
    } else {
        for (int i = 0; i < kWayCount; ++i)
            if (name == QLatin1String(kWays[i].name)) *stored(i) = value;
    }
    // Redisplayed for other names too, with the way unchanged.
    updateSpeedBox(way);
}

void ScanCtrl::speedSelectChanged(int way) {
    updateSpeedBox(way);
    setSlot(QStringLiteral("Input"), way);
}

void ScanCtrl::speedEdited(Int64 value) {
    const int way = modeBox->currentIndex();
    if (!isWay(way)) return;
    // The edit's bounds keep a typed value inside 32 bits.
    if (value < std::numeric_limits<Int32>::min() || value > std::numeric_limits<Int32>::max())
        return;
    setSlot(QString::fromLatin1(kWays[way].name), static_cast<int>(value));
}

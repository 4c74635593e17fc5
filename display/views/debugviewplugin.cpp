/*
 * Writes each metadata value into a field of a grid and hands it on through the GPlugin base. Data
 * blocks are not drawn at once: setData only updates counters, and a timer turns them into
 * smoothed rates through updateDisplay and refresh. init and clear mark the next block as the
 * first, so that it is not compared with an older one. The fields belong to the frame, which can
 * go before the plug-in, so they are reached through show and fieldText, which test the frame.
 */
#include "display/views/debugviewplugin.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "base/algo.h"
#include "util/qthelpers.h"

namespace {

GPlugin* debugViewFactory(QWidget* parent, QString name) {
    return new DebugViewPlugin(parent, std::move(name));
}

const GPlugin::PluginDescriptor debugViewDescriptor(
    QStringLiteral("Metadata Debugger"),
    QStringLiteral("Displays metadata and datastream statistics."), 0x1010, debugViewFactory);

constexpr int RAISED_PANEL = 34;  // QFrame::Panel | QFrame::Raised

// A place in the grid. FIELD_CELLS is indexed by Field, so a change to the order of the
// enumeration has to be made in the table as well.
struct Cell {
    int row, column;
};
// Where each field sits in the grid, in the order of DebugViewPlugin::Field.
constexpr Cell FIELD_CELLS[DebugViewPlugin::FieldCount] = {
    {1, 1}, {1, 2}, {1, 3}, {1, 4},  // range, offset, unit, phys of X
    {2, 1}, {2, 2}, {2, 4},          // range, offset, phys of Y
    {3, 2}, {3, 3}, {3, 4},          // offset, unit, phys of the value
    {5, 1}, {5, 2}, {5, 3}, {5, 4},  // order, trigger, encoding, rotation
    {7, 1}, {7, 2}, {7, 3}, {7, 4},  // index, highest index, data rate, error rate
};

struct Caption {
    int row, column;
    const char* text;
};
constexpr Caption CAPTIONS[] = {
    {0, 1, "Range"}, {0, 2, "Offset"}, {0, 3, "Unit"},    {0, 4, "Phys"},    {1, 0, "X"},
    {2, 0, "Y"},     {3, 0, "Val"},    {4, 1, "Order"},   {4, 2, "Trigger"}, {4, 3, "Encoding"},
    {4, 4, "Rot"},   {6, 1, "Index"},  {6, 2, "Ind.Max"}, {6, 3, "Data/s"},  {6, 4, "Errors/s"},
};

}  // namespace

DebugViewPlugin::DebugViewPlugin(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &debugViewDescriptor), frame(new QFrame(parent)) {
    frame->setFrameStyle(RAISED_PANEL);
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(5, 5, 5, 5);
    grid->setSpacing(2);
    // Side by side a caption and its neighbour (a field, another caption) keep a gap.
    grid->setHorizontalSpacing(controlSpacing());
    // The empty column 5 takes the spare width, so the fields stay together at the left.
    grid->setColumnStretch(5, 100);
    for (const Caption& c : CAPTIONS)
        grid->addWidget(new QLabel(tr(c.text), frame), c.row, c.column,
                        Qt::AlignRight | Qt::AlignBottom);
    for (int f = 0; f < FieldCount; ++f) {
        fields[f] = new QLineEdit(frame);
        fields[f]->setEnabled(false);
        fields[f]->setAlignment(Qt::AlignRight);
        // Every field shows a 32-bit value at the most.
        fields[f]->setMinimumWidth(qth_fieldWidthFor(fields[f], integerText(INT_MIN)));
        grid->addWidget(fields[f], FIELD_CELLS[f].row, FIELD_CELLS[f].column);
    }
    clearButton = new QPushButton(tr("Clear"), frame);
    clearButton->setToolTip(tr("Clear Displayed Information."));
    grid->addWidget(clearButton, 7, 0);
    connect(clearButton, &QPushButton::clicked, this, &DebugViewPlugin::clear);

    // The clock must run before the first updateDisplay, which reads it by restarting it.
    rateClock.start();
    refreshTimer = new QTimer(this);
    connect(refreshTimer, &QTimer::timeout, this, &DebugViewPlugin::updateDisplay);
    refreshTimer->start(200);
}

DebugViewPlugin::~DebugViewPlugin() {
    // If the parent has already deleted the frame, the QPointer is null and the delete does
    // nothing.
    delete frame.data();
}

QWidget* DebugViewPlugin::getWidget() {
    return frame;
}

QString DebugViewPlugin::fieldText(Field f) const {
    // The entries of fields are plain pointers to children of the frame and dangle once it is
    // gone; the frame's QPointer tells.
    return frame ? fields[f]->text() : QString();
}

void DebugViewPlugin::show(Field f, const QString& text) {
    if (frame) fields[f]->setText(text);
}

QString DebugViewPlugin::integerText(long long value) {
    return QString::number(value);
}

QString DebugViewPlugin::orderName(int order) {
    static const char* const names[] = {"Linear",  "Triggered", "Cyclic",  "ForFor",
                                        "ForBack", "BackBack",  "backFor", "linNew"};
    // The limit is the length of the table. A value outside it shows as its number: 8 gives "?
    // (8)".
    if (order >= 0 && order < 8) return QLatin1String(names[order]);
    return QStringLiteral("? (%1)").arg(order);
}

QString DebugViewPlugin::encodingName(int encoding) {
    static const char* const names[] = {"Int32",   "Int32xn",  "Coord3d",  "Raw",
                                        "Counter", "Int56Tdc", "Int48Raxi"};
    if (encoding >= 0 && encoding < 7) return QLatin1String(names[encoding]);
    // NoData is tested apart because it is not an entry of the table.
    if (encoding == NoData) return QStringLiteral("NoData");
    return QStringLiteral("? %1").arg(encoding);
}

QString DebugViewPlugin::triggerName(int trigger) {
    static const char* const names[] = {"None", "Scan", "Time", "Spc0",  "Spc1",
                                        "Spc2", "Spc3", "Ttrg", nullptr, "Step"};
    // Entry 8 has no name, so 8 shows as "? 8", the same as a value outside the table.
    if (trigger >= 0 && trigger < 10 && names[trigger]) return QLatin1String(names[trigger]);
    return QStringLiteral("? %1").arg(trigger);
}

// Starts a new measuring interval: the clock and the word count restart together, so that the next
// rate divides words and time of the same span. The highest index is kept; its field shows the
// number of init calls until the next refresh writes the index again.
void DebugViewPlugin::init() {
    ++initCount;
    show(MaxIndex, QString::number(initCount));
    rateClock.restart();
    wordCount = 0;
    firstBlock = true;
    GPlugin::init();
}

void DebugViewPlugin::setDataOrder(GPlugin::DataOrder v) {
    show(Order, orderName(v));
    GPlugin::setDataOrder(v);
}
void DebugViewPlugin::setDataEncoding(GPlugin::DataEncoding v) {
    show(Encoding, encodingName(v));
    // setData needs the words per point to count words, since it is told only the number of
    // points.
    wordsOfPoint = pointWords(v);
    GPlugin::setDataEncoding(v);
}
void DebugViewPlugin::setDataBinning(int v) {
    // Binning has no field in the grid and is only passed on.
    GPlugin::setDataBinning(v);
}
void DebugViewPlugin::setDataRangeX(int v) {
    show(RangeX, integerText(v));
    GPlugin::setDataRangeX(v);
}
void DebugViewPlugin::setDataRangeY(int v) {
    show(RangeY, integerText(v));
    GPlugin::setDataRangeY(v);
}
void DebugViewPlugin::setDataOffsetX(int v) {
    show(OffsetX, integerText(v));
    GPlugin::setDataOffsetX(v);
}
void DebugViewPlugin::setDataOffsetY(int v) {
    show(OffsetY, integerText(v));
    GPlugin::setDataOffsetY(v);
}
void DebugViewPlugin::setDataOffsetVal(int v) {
    show(OffsetVal, integerText(v));
    GPlugin::setDataOffsetVal(v);
}
void DebugViewPlugin::setDataPhysX(int v) {
    show(PhysX, integerText(v));
    GPlugin::setDataPhysX(v);
}
void DebugViewPlugin::setDataPhysY(int v) {
    show(PhysY, integerText(v));
    GPlugin::setDataPhysY(v);
}
void DebugViewPlugin::setDataPhysVal(int v) {
    show(PhysVal, integerText(v));
    GPlugin::setDataPhysVal(v);
}
void DebugViewPlugin::setDataTrigger(GPlugin::DataTrigger v) {
    show(Trigger, triggerName(v));
    GPlugin::setDataTrigger(v);
}
void DebugViewPlugin::setDataRotation(int v) {
    show(Rotation, integerText(v));
    GPlugin::setDataRotation(v);
}
void DebugViewPlugin::setDataUnitX(int v) {
    // The field shows the unit as text, while the successor gets the code itself.
    show(UnitX, printUnit(v));
    GPlugin::setDataUnitX(v);
}
void DebugViewPlugin::setDataUnitVal(int v) {
    show(UnitVal, printUnit(v));
    GPlugin::setDataUnitVal(v);
}

// A block continues the stream when it starts where the last one ended: after index 100 with 50
// points, 150 is expected and any other start counts as an error. The sums are formed in long
// long, because index plus count can pass the int range. The block goes on unchanged once it is
// counted.
void DebugViewPlugin::setData(const int* data, int count, int index) {
    // Single words never count as a discontinuity.
    if (!firstBlock && count > 1 &&
        static_cast<long long>(index) != static_cast<long long>(lastIndex) + lastCount)
        ++errorCount;
    // The rate is of words: a block of multi-word points holds more than count.
    wordCount =
        int(std::min<long long>(INT_MAX, wordCount + 1LL * std::max(count, 0) * wordsOfPoint));
    lastIndex = index;
    lastCount = count;
    firstBlock = false;
    // The index of the block's last point: 149 for 50 points from 100. maxIndex starts at 0, so it
    // is never negative.
    const long long last = static_cast<long long>(index) + count - 1;
    maxIndex = static_cast<int>(std::min<long long>(std::max<long long>(maxIndex, last), INT_MAX));
    GPlugin::setData(data, count, index);
}

// Empties the display and the statistics but keeps wordsOfPoint, since the encoding still holds
// for the blocks to come. The loop skips the data rate and the value's unit. updateDisplay then
// writes the index and, if the clock has advanced, both rates and the highest index from the
// cleared counters.
void DebugViewPlugin::clear() {
    initCount = wordCount = errorCount = 0;
    lastIndex = lastCount = maxIndex = 0;
    dataRate = errorRate = 0;
    firstBlock = true;
    for (int f = 0; f < FieldCount; ++f)
        if (f != DataRate && f != UnitVal) show(static_cast<Field>(f), QString());
    updateDisplay();
}

void DebugViewPlugin::updateDisplay() {
    // restart returns the elapsed milliseconds and begins the next interval in one step, so no
    // time is lost between two refreshes.
    refresh(rateClock.restart());
}

void DebugViewPlugin::refresh(qint64 t) {
    show(Index, integerText(lastIndex));
    // Returning here also avoids a division by zero when two refreshes fall into the same
    // millisecond.
    if (t <= 0) return;  // the counts carry over to the next refresh
    // Counts become rates per second and enter with a weight of one fifth. 100 words in 200 ms are
    // 500 per second: starting from 0 the display shows 100, then 180, and nears 500 if the stream
    // stays even.
    dataRate = 0.8 * dataRate + 0.2 * (wordCount * 1000.0 / t);
    errorRate = 0.8 * errorRate + 0.2 * (errorCount * 1000.0 / t);
    show(DataRate, integerText(algoNearest(dataRate)));
    show(ErrorRate, integerText(algoNearest(errorRate)));
    show(MaxIndex, integerText(maxIndex));
    // Cleared only after both rates have used them, so each word and error enters one interval.
    wordCount = errorCount = 0;
}

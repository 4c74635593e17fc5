/*
 * Plots integer samples over integer positions, drawing them bit by bit into an off-screen pixmap
 * that paintEvent copies to the screen between the grid and the labels. setValue stores points and
 * starts a timer; the repaint it leads to draws only the points past drawnCount. A change of
 * range, scale, limits or size goes through redrawAll, which recomputes the geometry, remakes the
 * grid and draws all points again. Three kinds of coordinates meet here: raw integers as stored,
 * units after scale and offset, and widget pixels. The selection code turns mouse pixels into
 * units and reports them through the selected signal.
 */
#include "display/views/xyplot.h"

#include <QBitmap>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "base/algo.h"
#include "util/qthelpers.h"

namespace {

// getColor puts curveColor in place of entry 0 and keeps entry 15 for a curve that the colour mask
// has no bit for.
const QColor PALETTE[16] = {
    QColor(0xff, 0xff, 0xff), QColor(0xff, 0x00, 0x00), QColor(0x00, 0xff, 0x00),
    QColor(0x00, 0x00, 0xff), QColor(0x00, 0xff, 0xff), QColor(0xff, 0x00, 0xff),
    QColor(0xff, 0xff, 0x00), QColor(0xff, 0x80, 0x80), QColor(0x80, 0xff, 0x80),
    QColor(0x80, 0x80, 0xff), QColor(0xff, 0x80, 0x00), QColor(0x80, 0xff, 0x00),
    QColor(0x80, 0x00, 0xff), QColor(0xff, 0x00, 0x80), QColor(0x00, 0xff, 0x80),
    QColor(0x00, 0x80, 0xff),
};

// A value that is not a number differs from everything, itself included.
bool differs(double a, double b) {
    return std::isnan(a) || std::isnan(b) || a != b;
}

}  // namespace

XyPlot::XyPlot(QWidget* parent)
    : QWidget(parent),
      resetTimer(new QTimer(this)),
      paintTimer(new QTimer(this)),
      bufferPixmap(new QPixmap(400, 400)),
      gridColor(QStringLiteral("DarkGray")) {
    // Queued connections and signal spies carry the mode by its registered name.
    qRegisterMetaType<XyPlot::SelectionMode>("XyPlot::SelectionMode");
    // The painter stays open on the pixmap between calls, so new points can be added without
    // setting up pen, clip and window again. It has to be ended before the pixmap is replaced or
    // destroyed.
    bufferPainter = std::make_unique<QPainter>(bufferPixmap.get());
    resetTimer->setSingleShot(true);
    paintTimer->setSingleShot(true);
    connect(resetTimer, &QTimer::timeout, this, &XyPlot::unblockReset);
    connect(paintTimer, &QTimer::timeout, this, &XyPlot::unblockPaint);
    setCursor(Qt::CrossCursor);
    // Replaces the 400 x 400 start pixmap by one of the widget's size and gives the pixel factors
    // their first values.
    refreshIntermediate();
    resizeImage(512);
}

XyPlot::~XyPlot() {
    bufferPainter->end();
}

// Computes margins and pixel factors in a fixed order: the bottom margin gives the height, the
// height and topY give the y ticks, the widest y label gives the left margin, and only then is the
// width for pixelsPerX known. Example: 201 data rows, limits 0 to 1000 and yScale 0.5 give 200 /
// 1000 / 0.5 = 0.4 pixels per unit, so the 500 units fill 200 pixels.
void XyPlot::derive() {
    const int W = std::max(width(), 1), H = std::max(height(), 1);
    // One line of x labels below the data, the widest y label (or the y unit
    // text) left of it; neither strip takes more than half the widget.
    const int textHeight = calcTagPosition(QStringLiteral("0"), 0, false).height();
    marginBottom = std::min(textHeight + 2 * ticklabels::kPad, H / 2);
    const double h = std::max(H - marginBottom, 1) - 1;
    pixelsPerY = h / (double(yMax) - yMin) / yScale;
    leftX = xScale * rangeStart + xOffset;
    topY = yScale * (double(yMax) - yOffset);
    // yAxis reads marginBottom and topY, so both must be up to date here.
    const Axis y = yAxis();
    int widest = calcTagPosition(y.unit, 0, true).width();
    if (y.step > 0)
        for (double v = y.first; v < y.hi; v += y.step)
            widest = std::max(widest, calcTagPosition(yLabel(v, y), 0, true).width());
    marginLeft = std::min(widest + 2 * ticklabels::kPad, W / 2);
    const double w = std::max(W - marginLeft, 1) - 1;
    // n positions have n - 1 gaps between them; setRangeX keeps the count at 2 or more so that
    // this divides by at least 1. With w = 510, 256 positions and xScale 2 it gives 1 pixel per
    // unit.
    pixelsPerX = w / (rangeCount - 1) / xScale;
}

QRect XyPlot::dataArea() const {
    const int W = std::max(width(), 1), H = std::max(height(), 1);
    return QRect(marginLeft, 0, std::max(W - marginLeft, 1), std::max(H - marginBottom, 1));
}

// Needs the margins from derive. The wanted tick spacing n grows with the widget: 600 x 400 pixels
// give min(1000 / 50 + 30, 400 / 5) = 50, so a data area 550 wide asks for 11 ticks.
XyPlot::Axis XyPlot::xAxis() const {
    const int W = std::max(width(), 1), H = std::max(height(), 1);
    // A widget under 5 pixels high would ask for ticks every 0 pixels.
    const int n = std::max(1, std::min((W + H) / 50 + 30, H / 5));
    Axis a;
    a.lo = leftX;
    a.hi = leftX + (rangeCount - 1) * xScale;
    // The step that comes back is raised tenfold until at most 100 steps fit, which bounds the
    // loops over the ticks. A span of 5000 with step 1 ends at step 100, that is 50 steps.
    algoCalcScaleTics(a.lo, a.hi, dataArea().width() / n, &a.first, &a.step, &a.factor);
    while (a.step > 0 && a.hi - a.first > 100 * a.step) a.step *= 10;
    // The prefix is worked out on a copy, so that the factor the labels are divided by stays as it
    // is.
    double copy = a.factor;
    a.unit = algoGetPrintablePrefix(algoNormalize(&copy, prefixX, nullptr, 100)) + unitX;
    if (prefixX == 'X') a.factor = 1.0;
    return a;
}

// derive calls this before the left margin is known, so it may use the height and marginBottom but
// nothing that depends on marginLeft.
XyPlot::Axis XyPlot::yAxis() const {
    const int W = std::max(width(), 1), H = std::max(height(), 1);
    const int n = std::max(1, std::min((W + H) / 50 + 30, H / 5));
    Axis a;
    a.lo = (double(yMin) - yOffset) * yScale;
    a.hi = topY;
    // A negative yScale turns the limits round; the tick loops run upwards from first to hi and
    // need them in order.
    if (a.lo > a.hi) std::swap(a.lo, a.hi);
    algoCalcScaleTics(a.lo, a.hi, std::max(H - marginBottom, 1) / n, &a.first, &a.step, &a.factor);
    while (a.step > 0 && a.hi - a.first > 100 * a.step) a.step *= 10;
    double copy = a.factor;
    a.unit = algoGetPrintablePrefix(algoNormalize(&copy, prefixY, nullptr, 100)) + unitY;
    if (prefixY == 'X') a.factor = 1.0;
    // With lo <= hi the larger of -lo and hi is the greatest magnitude on the axis: for -50 to 20
    // that is 50. The digits must suffice for it at the given step.
    a.digits = algoDigits(std::max(-a.lo / a.factor, a.hi / a.factor), a.step / a.factor);
    return a;
}

// Ticks come from repeated addition, so the one at zero may end up as something like 2.8e-17.
// Whatever is smaller than 1/1024 of a step is printed as 0.
QString XyPlot::yLabel(double y, const Axis& a) const {
    const double value = a.step > 1024 * std::fabs(y) ? 0 : y / a.factor;
    return QString::number(value, 'g', a.digits);
}

// The order matters: makeGrid needs the geometry from derive, and drawToDblBuf copies the new
// grid, but only when drawnCount is 0. The cost grows with the number of stored points.
void XyPlot::redrawAll() {
    derive();
    drawnCount = 0;
    makeGrid();
    drawToDblBuf();
    update();
}

void XyPlot::refreshIntermediate() {
    redrawAll();
}

void XyPlot::setChanged() {
    redrawAll();
}

void XyPlot::setRangeX(int start, int count) {
    // Below two positions there is no span to divide; beyond the x limit the
    // window would leave int.
    rangeCount = std::clamp(count, 2, X_LIMIT);
    rangeStart = std::clamp(start, -X_LIMIT, X_LIMIT);
    // The painter's window counts in 1/256 of a position. Two positions cover 0 to 256 inclusive,
    // which is 2 * 256 - 255 = 257 steps.
    windowWidth = rangeCount * 256 - 255;
    redrawAll();
}

void XyPlot::setOffsetX(double x) {
    if (!differs(x, xOffset)) return;
    xOffset = x;
    refreshIntermediate();
}

void XyPlot::setXScale(double scale) {
    // A scale of 0 maps every position to one value and divides by nothing.
    if (scale == 0 || !differs(scale, xScale)) return;
    xScale = scale;
    refreshIntermediate();
}

void XyPlot::setYScale(double scale) {
    if (!differs(scale, yScale)) return;
    yScale = scale;
    refreshIntermediate();
}

// The y offset is in raw counts and is subtracted before scaling, whereas the x offset is in units
// and is added after scaling.
void XyPlot::setYOffset(int offset) {
    if (offset == yOffset) return;
    yOffset = offset;
    redrawAll();
}

// Keeps yMax above yMin, since derive divides by their difference. Limits 5 and 5 become 5 to 15;
// a minimum at RAW_LIMIT itself gets a maximum 10 above that limit.
void XyPlot::setYLimits(int min, int max) {
    yMin = std::clamp(min, -RAW_LIMIT, RAW_LIMIT);
    yMax = min < max ? max : yMin + 10;
    yMax = std::min(yMax, RAW_LIMIT);
    if (yMax <= yMin) yMax = yMin + 10;
    redrawAll();
}

void XyPlot::setUnitX(int unit) {
    char prefix = ' ';
    const QString name = QString::fromUtf8(algoGetBaseUnit(unit, &prefix, nullptr));
    if (name == unitX && prefix == prefixX) return;
    unitX = name;
    prefixX = prefix;
    redrawAll();
}

// The unit text also counts towards the left margin, so a new unit needs the full redraw with its
// derive step.
void XyPlot::setUnitY(int unit) {
    char prefix = ' ';
    const QString name = QString::fromUtf8(algoGetBaseUnit(unit, &prefix, nullptr));
    if (name == unitY && prefix == prefixY) return;
    unitY = name;
    prefixY = prefix;
    redrawAll();
}

// count is the index of the last curve: 0 means one curve, 2 means three, a negative value none.
// Nothing is redrawn here, neither for a new count nor for a new mask.
void XyPlot::setCurveCount(int count, int mask) {
    colorMask = mask;
    count = std::min(count, MAX_CURVES - 1);
    if (count == lastCurve) return;
    lastCurve = count;
    resizeImage(capacity);
}

// Keeps the points that fit into n and cuts the counters to match, so that none of them reaches
// past the vectors. A curve added later reads 0 for the points stored before it. Curve 0 keeps its
// memory even with no curve in use, because freezeCurve and resizing rely on it.
void XyPlot::resizeImage(int n) {
    n = std::max(n, 1);
    xValues.resize(size_t(n));
    frozenX.resize(size_t(n));
    frozenY.resize(size_t(n));
    for (int k = 0; k < MAX_CURVES; ++k) {
        if (k == 0 || k <= lastCurve) {
            curves[k].resize(size_t(n));
        } else {
            // Swapping with an empty vector gives the memory back, which clear() would not.
            std::vector<int>().swap(curves[k]);
        }
    }
    // Set only after all vectors have their new length: if one of them throws, capacity still
    // holds the old value.
    capacity = n;
    fillCount = std::min(fillCount, n);
    writePos = std::min(writePos, n);
    drawnCount = std::min(drawnCount, fillCount);
    frozenCount = std::min(frozenCount, n);
}

void XyPlot::setColors(const QColor& background, const QColor& grid, const QColor& curve) {
    backgroundColor = background;
    gridColor = grid;
    curveColor = curve;
    redrawAll();
}

// Finds the curve-th set bit of colorMask, counting from bit 0. With mask 11 (bits 0, 1 and 3)
// curve 0 gets curveColor, curve 1 entry 1, curve 2 entry 3, and curve 3 the fallback.
const QColor& XyPlot::getColor(int curve) const {
    int seen = 0;
    for (int k = 0; k < 15; ++k) {
        if (!(colorMask & (1 << k))) continue;
        if (seen++ == curve) return k == 0 ? curveColor : PALETTE[k];
    }
    return PALETTE[15];
}

void XyPlot::setSelectionMode(XyPlot::SelectionMode mode) {
    selectionRect = QRect();
    selectionMode = mode;
    // The old selection lines are holes in the widget's mask; dropping the mask closes them.
    clearMask();
}

void XyPlot::setStatusLine(QLabel* label) {
    statusLine = label;
    // The status text is written by makeGrid, so a full redraw fills the new label at once.
    redrawAll();
}

QPixmap XyPlot::getPixmap() {
    // paintEvent leaves the buffer alone while a paint is pending, so the latest points have to be
    // drawn here before the grab.
    drawToDblBuf();
    repaint();
    return grab();
}

// Stores one position with a value for each curve; value must point to lastCurve + 1 integers.
// With a null value only the position is written and the curve slots keep what they held. Once the
// storage is full it grows by GROW_STEP, and from WRAP_AT on writing starts again at slot 0.
void XyPlot::setValue(int x, const int* value) {
    if (writePos >= capacity) {
        bool grown = false;
        if (writePos < WRAP_AT) {
            try {
                // A failed growth can leave some vectors longer than others. The call in the
                // handler cuts them back to the old capacity, which takes no new memory.
                resizeImage(capacity + GROW_STEP);
                grown = true;
            } catch (const std::bad_alloc&) {
                // No more memory: the oldest points are overwritten instead.
                resizeImage(capacity);
            }
        }
        if (!grown) {
            writePos = 0;
            drawnCount = 0;
        }
    }
    // Drawing multiplies positions by 256, so they are limited before they are stored.
    xValues[size_t(writePos)] = std::clamp(x, -X_LIMIT, X_LIMIT);
    if (value && lastCurve >= 0)
        for (int k = 0; k <= lastCurve; ++k)
            curves[k][size_t(writePos)] = std::clamp(value[k], -RAW_LIMIT, RAW_LIMIT);
    ++writePos;
    fillCount = std::max(fillCount, writePos);
    // However fast points arrive, this asks for one repaint per 40 ms. A hidden widget starts no
    // timer; its points wait behind drawnCount until a paint draws them.
    if (!paintPending && isVisible()) {
        paintPending = true;
        paintTimer->start(40);
    }
}

// The point is checked against the allocated length, whereas xPosition stops at fillCount.
int XyPlot::rawValue(int curve, int point) const {
    if (curve < 0 || curve >= MAX_CURVES || point < 0 || size_t(point) >= curves[curve].size())
        return 0;
    return curves[curve][size_t(point)];
}

int XyPlot::xPosition(int point) const {
    return point >= 0 && point < fillCount ? xValues[size_t(point)] : 0;
}

void XyPlot::flushDisplay() {
    // Cleared before update(), or the paintEvent that follows would show the buffer without the
    // new points.
    paintPending = false;
    if (fillCount != 0) update();
}

void XyPlot::unblockReset() {
    resetBlocked = false;
}

void XyPlot::unblockPaint() {
    flushDisplay();
}

void XyPlot::beginBuffer() {
    // A pixmap must not be replaced while a painter is active on it.
    bufferPainter->end();
    *bufferPixmap =
        gridPixmap ? gridPixmap->copy() : QPixmap(std::max(width(), 1), std::max(height(), 1));
    bufferPainter->begin(bufferPixmap.get());
    QPen pen = bufferPainter->pen();
    pen.setColor(getColor(colorIndex));
    pen.setStyle(Qt::SolidLine);
    // Width 0 is a cosmetic pen, one pixel wide whatever the window scale; any other width would
    // be stretched by the transformation set below.
    pen.setWidth(0);
    bufferPainter->setPen(pen);
    // Curves stay inside the data area, off the label strips.
    bufferPainter->setClipRect(dataArea());
    // The clip rectangle is taken in the coordinates in force when it is set, so it has to come
    // before the viewport and window change them.
    bufferPainter->setViewport(dataArea());
    // The negative height puts yMax at the top: with limits 0 and 1000, raw value 500 falls at
    // half height.
    bufferPainter->setWindow(rangeStart * 256, yMax, windowWidth, yMin - yMax);
}

// Adds the points from drawnCount to fillCount to the buffer; a drawnCount of 0 first starts a new
// buffer from the grid and the frozen curve.
void XyPlot::drawToDblBuf() {
    QPainter& p = *bufferPainter;
    auto setColor = [&p](const QColor& c) {
        QPen pen = p.pen();
        pen.setColor(c);
        p.setPen(pen);
    };
    auto at = [](int x, int y) { return QPoint(x * 256, y); };
    int start = drawnCount;
    if (drawnCount == 0) {
        colorIndex = 0;
        beginBuffer();
        if (frozenState != 0) {
            // The frozen curve goes in first, so that the live one lies over it.
            setColor(getColor(6));
            for (int i = 1; i < frozenCount; ++i)
                if (std::abs(frozenX[size_t(i)] - frozenX[size_t(i - 1)]) == 1)
                    p.drawLine(at(frozenX[size_t(i - 1)], frozenY[size_t(i - 1)]),
                               at(frozenX[size_t(i)], frozenY[size_t(i)]));
            setColor(getColor(colorIndex));
        }
        start = 1;
    }
    const int* xs = xValues.data();
    if (lastCurve > 0) {
        for (int j = 0; j <= lastCurve; ++j) {
            setColor(getColor(j + colorIndex));
            const int* ys = curves[j].data();
            // Only points exactly one position apart are joined, in either direction; a larger
            // jump leaves a gap.
            for (int i = start; i < fillCount; ++i)
                if (std::abs(xs[i] - xs[i - 1]) == 1)
                    p.drawLine(at(xs[i - 1], ys[i - 1]), at(xs[i], ys[i]));
        }
        setColor(getColor(colorIndex));
    } else if (lastCurve == 0) {
        const int* ys = curves[0].data();
        for (int i = start; i < fillCount; ++i) {
            if (std::abs(xs[i] - xs[i - 1]) == 1) {
                if (histogramMode) {
                    // A step is drawn as a vertical line at the old position and a horizontal one
                    // at the new value, so a value fills the interval that ends at its own
                    // position.
                    p.drawLine(at(xs[i - 1], ys[i - 1]), at(xs[i - 1], ys[i]));
                    p.drawLine(at(xs[i - 1], ys[i]), at(xs[i], ys[i]));
                } else {
                    p.drawLine(at(xs[i - 1], ys[i - 1]), at(xs[i], ys[i]));
                }
            } else if (xs[i - 1] < -2) {
                // A position below -2 separates segments of a single curve. In 0, 1, 2, -10, 0, 1
                // neither jump at -10 is drawn, and leaving it moves on to the next colour for the
                // last two points.
                setColor(getColor(++colorIndex));
            }
        }
    }
    drawnCount = fillCount;
}

void XyPlot::paintEvent(QPaintEvent*) {
    // While a paint is pending the buffer is shown as it stands. This holds drawing to the timer's
    // pace and keeps the finished curve on screen after reset.
    if (!paintPending) drawToDblBuf();
    QPainter p(this);
    p.drawPixmap(0, 0, *bufferPixmap);
    if (overlayPixmap) p.drawPixmap(0, 0, *overlayPixmap);
}

void XyPlot::resizeEvent(QResizeEvent*) {
    redrawAll();
}

// Starts a new sweep. A curve in frozen state 1 is copied again first, while its points still
// exist, so it includes what came in since the freeze; state 2 then keeps later resets from
// overwriting that copy.
void XyPlot::reset(bool force) {
    if (frozenState == 1) {
        freezeCurve(true);
        frozenState = 2;
    }
    if (resetBlocked) {
        // Another reset within 50 ms of the last drawn one only drops the points, unless force
        // asks for an empty display at once.
        drawnCount = fillCount = writePos = 0;
        if (force) {
            drawToDblBuf();
            update();
        }
    } else if (force) {
        fillCount = writePos = drawnCount = 0;
        drawToDblBuf();
        update();
    } else {
        if (isVisible()) {
            // The finished sweep must be drawn before the counters are cleared. paintPending then
            // holds it on screen for up to 200 ms, since setValue starts no timer of its own while
            // the flag is set.
            drawToDblBuf();
            resetBlocked = true;
            paintPending = true;
            resetTimer->start(50);
            paintTimer->start(200);
            update();
        }
        fillCount = writePos = drawnCount = 0;
    }
}

void XyPlot::freezeCurve(bool on) {
    if (on) {
        // resizeImage gives the frozen vectors the same length as the live ones, so the copy fits
        // without allocating.
        std::copy_n(xValues.begin(), fillCount, frozenX.begin());
        std::copy_n(curves[0].begin(), fillCount, frozenY.begin());
        frozenCount = fillCount;
        frozenState = 1;
        redrawAll();
    } else if (frozenState != 0) {
        frozenState = 0;
        redrawAll();
    }
}

// Treats a frozen curve as reset does, but leaves the timers alone and empties the buffer at once.
void XyPlot::clearPoints() {
    if (frozenState == 1) {
        freezeCurve(true);
        frozenState = 2;
    }
    fillCount = writePos = drawnCount = 0;
    drawToDblBuf();
    update();
}

bool XyPlot::getValue(int x, double* xu, double* yu) const {
    for (int i = 0; i < fillCount; ++i) {
        const int at = xValues[size_t(i)];
        // The search ends at the first negative position, so only the first segment of curve 0 is
        // looked at. Without a match the outputs stay untouched.
        if (at < 0) break;
        if (at != x) continue;
        if (xu) *xu = idx2UnitX(x);
        if (yu) *yu = int2UnitY(curves[0][size_t(i)]);
        return true;
    }
    return false;
}

// With several curves the argument picks one of them; with a single curve it picks a segment,
// counted by the negative positions passed. For positions 0, 1, -1, 0, 1 argument 1 gives the last
// two points.
QVector<XyPlot::Point> XyPlot::getValues(int curve) const {
    QVector<Point> out;
    if (lastCurve < 0) return out;
    if (lastCurve > 0) {
        if (curve < 0 || curve > lastCurve) return out;
        for (int i = 0; i < fillCount; ++i)
            out.append({idx2UnitX(xValues[size_t(i)]), int2UnitY(curves[curve][size_t(i)])});
        return out;
    }
    int segment = 0;
    for (int i = 0; i < fillCount; ++i) {
        const int x = xValues[size_t(i)];
        if (x < 0) {
            ++segment;
            continue;
        }
        if (segment == curve) out.append({idx2UnitX(x), int2UnitY(curves[0][size_t(i)])});
    }
    return out;
}

void XyPlot::getXRange(int& min, int& max) const {
    min = max = 0;
    if (fillCount == 0) return;
    auto r = std::minmax_element(xValues.begin(), xValues.begin() + fillCount);
    min = *r.first;
    max = *r.second;
}

void XyPlot::getDataRange(int& min, int& max) const {
    min = max = 0;
    if (fillCount == 0 || lastCurve < 0) return;
    min = INT_MAX;
    max = INT_MIN;
    for (int k = 0; k <= lastCurve; ++k) {
        // Point 0 counts whatever its position, so the starting INT_MAX and INT_MIN are replaced
        // in any case.
        min = std::min(min, curves[k][0]);
        max = std::max(max, curves[k][0]);
        for (int i = 1; i < fillCount; ++i) {
            if (xValues[size_t(i)] < 0) continue;
            min = std::min(min, curves[k][size_t(i)]);
            max = std::max(max, curves[k][size_t(i)]);
        }
    }
}

int XyPlot::getDataAverage() const {
    double sum = 0;
    long long n = 0;
    for (int k = 0; k <= lastCurve; ++k)
        for (int i = 0; i < fillCount; ++i)
            if (xValues[size_t(i)] >= 0) {
                sum += curves[k][size_t(i)];
                ++n;
            }
    // With nothing to average the middle of the y limits stands in: -100 and 300 give 100.
    return n ? algoNearest(sum / double(n)) : (yMin + yMax) / 2;
}

// Inverse of unit2PixelX up to rounding. With marginLeft 40, leftX 10 and 2 pixels per unit, pixel
// 60 is 20 / 2 + 10 = 20 units.
double XyPlot::pixel2UnitX(int px) const {
    return (px - marginLeft) / pixelsPerX + leftX;
}

// Rows count downwards from topY; no margin enters because the data area starts at row 0.
double XyPlot::pixel2UnitY(int py) const {
    return topY - py / pixelsPerY;
}

void XyPlot::pixel2Unit(const QPoint& p, double* x, double* y) const {
    if (x) *x = pixel2UnitX(p.x());
    if (y) *y = pixel2UnitY(p.y());
}

int XyPlot::unit2PixelX(double u) const {
    return marginLeft + algoNearest((u - leftX) * pixelsPerX);
}

int XyPlot::unit2PixelY(double u) const {
    return algoNearest((topY - u) * pixelsPerY);
}

// With yOffset 100 and yScale 0.5, raw 300 becomes 100 units, and unit2IntY leads back to 300.
double XyPlot::int2UnitY(int v) const {
    return (double(v) - yOffset) * yScale;
}

int XyPlot::unit2IntY(double u) const {
    return algoNearest(u / yScale + yOffset);
}

double XyPlot::idx2UnitX(int i) const {
    return i * xScale + xOffset;
}

int XyPlot::unit2IdxX(double u) const {
    return algoNearest((u - xOffset) / xScale);
}

// ------------------------------------------------------------- selections

void XyPlot::updateMask() {
    const int w = std::max(width(), 1), h = std::max(height(), 1);
    QBitmap mask(w, h);
    // color1 pixels stay visible and color0 pixels are cut out of the widget, so the selection
    // lines appear as gaps that show what lies behind it. No curve has to be redrawn for them.
    mask.fill(Qt::color1);
    if (!selectionRect.isNull()) {
        QPainter p(&mask);
        QPen pen(Qt::color0, 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        p.setPen(pen);
        const QRect r = selectionRect.normalized();
        if (selectionMode == PointY) {
            p.drawLine(0, r.top(), w, r.top());
            p.drawLine(0, r.bottom(), w, r.bottom());
        } else {
            p.drawLine(r.left(), 0, r.left(), h);
            p.drawLine(r.right(), 0, r.right(), h);
        }
    }
    setMask(mask);
}

void XyPlot::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QPoint p = event->pos();
    switch (selectionMode) {
        case RangeX:
            selectionRect = QRect(p, p);
            // A press drops the previous range; the new one is reported with the first move.
            emit selected(NoSelection, 0.0, 0.0);
            break;
        case PointX:
            // The corners lie on either side of the pointer, so updateMask cuts a pair of lines
            // around the picked column, while the signal carries the pointer's own position.
            selectionRect = QRect(QPoint(p.x() - 1, p.y()), QPoint(p.x() + 2, p.y()));
            updateMask();
            emit selected(PointX, pixel2UnitX(p.x()), 0.0);
            break;
        case PointY:
            selectionRect = QRect(QPoint(p.x(), p.y() - 1), QPoint(p.x(), p.y() + 2));
            updateMask();
            // The y value travels in the first argument, as the x value does for PointX.
            emit selected(PointY, pixel2UnitY(p.y()), 0.0);
            break;
        default:
            // The base class handler has ignored the event, so without a selection mode it goes on
            // to the parent.
            return;
    }
    event->accept();
}

void XyPlot::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    if (event->buttons() != Qt::LeftButton) return;
    const QPoint p = event->pos();
    switch (selectionMode) {
        case RangeX: {
            selectionRect.setBottomRight(p);
            // Dragging leftwards gives a rectangle of negative width; normalizing it makes the
            // left pixel come first in the signal.
            const QRect r = selectionRect.normalized();
            emit selected(RangeX, pixel2UnitX(r.left()), pixel2UnitX(r.right()));
            break;
        }
        case PointX:
            // moveTo keeps the size set by the press, so the pair of lines stays equally far
            // apart.
            selectionRect.moveTo(p.x() - 1, p.y());
            emit selected(PointX, pixel2UnitX(p.x()), 0.0);
            break;
        case PointY:
            selectionRect.moveTo(p.x(), p.y() - 1);
            emit selected(PointY, pixel2UnitY(p.y()), 0.0);
            break;
        default:
            return;
    }
    updateMask();
    event->accept();
}

// ---------------------------------------------------------------- the grid

QRect XyPlot::calcTagPosition(QString text, int pos, bool vertical) const {
    const QRect b = fontMetrics().boundingRect(text);
    const int w = b.right() - b.left() + 2;
    const int h = b.bottom() - b.top();
    const int W = width(), H = height();
    QRect r;
    if (vertical) {
        // The label is centred on pos and then pushed back into the widget without changing its
        // size. With H = 200, h = 10 and pos = 198 it would span 194 to 204 and is moved to 189 to
        // 199.
        int top = pos - h / 2 + 1;
        int bottom = top + h;
        if (bottom > H - 1) {
            top -= bottom - (H - 1);
            bottom = H - 1;
        }
        if (top < 0) {
            bottom -= top;
            top = 0;
        }
        r = QRect(QPoint(0, top), QPoint(w, bottom));
    } else {
        int left = pos - w / 2;
        int right = left + w;
        if (right > W - 1) {
            left -= right - (W - 2);
            right = W - 2;
        }
        if (left < 0) {
            right -= left;
            left = 0;
        }
        r = QRect(QPoint(left, H - 1 - h), QPoint(right, H - 1));
    }
    return r;
}

void XyPlot::makeGrid() {
    const int W = std::max(width(), 1), H = std::max(height(), 1);
    const QRect data = dataArea();
    // Two layers: the grid goes under the curves, as beginBuffer copies it, and the overlay with
    // labels and marker lines is painted over them.
    gridPixmap = std::make_unique<QPixmap>(W, H);
    overlayPixmap = std::make_unique<QPixmap>(W, H);
    gridPixmap->fill(backgroundColor);
    overlayPixmap->fill(Qt::transparent);
    QPainter g(gridPixmap.get());
    QPainter o(overlayPixmap.get());
    o.setFont(font());
    QPen pen = o.pen();

    const Axis ax = xAxis(), ay = yAxis();
    const double dx = ax.step, dy = ay.step, fx = ax.factor, fy = ay.factor;
    for (double v : horizontalLines) {
        // The marker values are given in label units, so the axis factor turns them back into plot
        // units: 5 at a factor of 0.001 lies at 0.005.
        const int r = algoNearest((topY - v * fy) * pixelsPerY);
        if (r > 0 && r <= data.bottom()) {
            o.setPen(QPen(Qt::cyan, 2, Qt::SolidLine));
            o.drawLine(data.left(), r, W - 1, r);
        }
    }
    pen.setWidth(0);
    pen.setColor(gridColor);
    pen.setStyle(Qt::DotLine);
    g.setPen(pen);
    o.setPen(pen);

    // The numbers stand in their strips beside the data area: the x labels
    // along the bottom, the y labels right-aligned on the left. The unit texts
    // come first (a tick label yields to them); a tick outside the data area
    // has neither line nor label.
    const QRect xStrip(0, data.bottom() + 1, W, H - data.height());
    const QRect yStrip(0, 0, data.left(), data.height());
    auto rightAligned = [&](QRect b) {
        // calcTagPosition sets y labels at the widget's left edge; this moves them up against the
        // data area.
        b.moveRight(data.left() - 1 - ticklabels::kPad);
        return b;
    };
    QVector<QRect> taken;
    labels.clear();
    const QString ux = ax.unit;
    // A far too large position is pushed back to the right end of the strip; the -1 for the y unit
    // below ends at the top in the same way.
    const QRect bx = calcTagPosition(ux, 10000, false);
    QString status = QStringLiteral("X: %1 %2/div  \t\tY: %3 %4/div").arg(dx / fx).arg(ux);
    const QString uy = ay.unit;
    const QRect by = rightAligned(calcTagPosition(uy, -1, true));
    // QString::arg fills the lowest-numbered marks still left, so the x pair has to go in before
    // the y pair.
    status = status.arg(dy / fy).arg(uy);
    ticklabels::addFixed(labels, ux, bx, xStrip, taken);
    ticklabels::addFixed(labels, uy, by, yStrip, taken);
    // Bounded loops: a range of billions of ticks is cut by the step growth above.
    for (double x = ax.first; x < ax.hi; x += dx) {
        const int c = data.left() + algoNearest((x - leftX) * pixelsPerX);
        const double value = dx > 1024 * std::fabs(x) ? 0 : x / fx;
        const QString text = QString::number(value, 'g', 6);
        const QRect b = calcTagPosition(text, c, false);
        const bool line = c >= data.left() && c <= data.right();
        if (line) g.drawLine(c, 0, c, data.bottom());
        labels.x.push_back(ticklabels::tick(x, c, line, text, b, xStrip));
        // With a step of 0 the loop would never advance, so it ends after the first tick.
        if (dx <= 0) break;
    }
    ticklabels::keepNearTicks(labels.x, dx * pixelsPerX, false);
    ticklabels::layoutAxis(labels.x, dx, dx * pixelsPerX, false, xStrip, taken);
    for (double y = ay.first; y < ay.hi; y += dy) {
        const int r = algoNearest((topY - y) * pixelsPerY);
        const QString text = yLabel(y, ay);
        const QRect b = rightAligned(calcTagPosition(text, r, true));
        if (dy <= 0) break;
        const bool line = r >= 0 && r <= data.bottom();
        if (line) g.drawLine(data.left(), r, W - 1, r);
        labels.y.push_back(ticklabels::tick(y, r, line, text, b, yStrip));
    }
    ticklabels::keepNearTicks(labels.y, dy * pixelsPerY, true);
    ticklabels::layoutAxis(labels.y, dy, dy * pixelsPerY, true, yStrip, taken);
    ticklabels::paint(o, labels, backgroundColor);
    if (statusLine) statusLine->setText(status);
}

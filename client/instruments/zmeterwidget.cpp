/*
 * Keeps the latest values of the meter and turns them into pixels. computeScale() derives offset
 * and gain from the setpoint window or the limits, and the drawing maps a fraction f to the row
 * (125 - (f - offset) * gain * 125) * yScale. Most setters store a value and start the repaint
 * timer; paintEvent() then draws band, axis and numbers and places the child widgets. The position
 * bypasses the timer and shifts its child widget at once, which relies on the scales saved by
 * takeScales().
 */
#include "client/instruments/zmeterwidget.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

#include "client/instruments/truncpixel.h"
#include "util/qthelpers.h"

namespace {

// The longest time a changed value waits in updateDelayed() before the repaint is requested.
constexpr int kRepaintDelayMs = 150;

QWidget* makeChild(QWidget* parent, const QColor& color) {
    auto* w = new QWidget(parent);
    qth_setWidgetColor(w, color, false);
    w->hide();
    return w;
}

// A rectangle by its first and last pixel.
QRect pixelRect(int x1, int y1, int x2, int y2) {
    return QRect(QPoint(x1, y1), QPoint(x2, y2));
}

}  // namespace

ResWidget::ResWidget(QWidget* parent) : QWidget(parent) {}

void ResWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(Qt::NoPen);
    p.fillRect(rect(), QColor(255, 0, 0, 70));
}

// The children must exist before zoom(false): it computes the first scale, and if that widens the
// number column, the marker and the auxiliary bar are placed at once. The bar is a child of the
// marker and the white line a child of the bar, so moving the marker carries all three.
ZMeterWidget::ZMeterWidget(QWidget* parent, double range_, bool unipolar_, double zMin_,
                           double zMax_)
    : QWidget(parent),
      range(range_),
      zMin(zMin_),
      zMax(zMax_),
      unipolar(unipolar_),
      zMeterColor(QStringLiteral("LightBlue")) {
    qth_setWidgetColor(this, Qt::white, false);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    resWidget = new ResWidget(this);
    resWidget->hide();
    redBar = makeChild(resWidget, Qt::red);
    whiteLine = makeChild(redBar, Qt::white);
    auxLine = makeChild(this, Qt::black);
    repaintTimer.setSingleShot(true);
    connect(&repaintTimer, &QTimer::timeout, this, QOverload<>::of(&QWidget::update));
    zoom(false);
}

QSize ZMeterWidget::sizeHint() const {
    return QSize(labelRoom + 40, prefSize);
}

int ZMeterWidget::scaleLeft() const {
    return width() > labelRoom ? labelRoom : 0;
}

QColor ZMeterWidget::inverted(const QColor& color) const {
    const QColor bg = palette().color(backgroundRole());
    return QColor(color.red() ^ bg.red(), color.green() ^ bg.green(), color.blue() ^ bg.blue());
}

void ZMeterWidget::setPrefSize(int pixels) {
    prefSize = pixels;
    updateGeometry();
}

// ---- values ----

void ZMeterWidget::setZPos(double fraction) {
    zPos = fraction;
    drawRedLine();
}

void ZMeterWidget::setZSoll(double fraction) {
    zSoll = fraction;
    // Unzoomed, offset and gain come from the limits alone, so a new setpoint moves only the band;
    // zoomed, the setpoint is the offset and the whole scale shifts with it.
    if (zoomed) computeScale();
    updateDelayed();
}

void ZMeterWidget::setZResolution(double fraction) {
    zResolution = fraction;
    if (zoomed) computeScale();
    updateDelayed();
}

void ZMeterWidget::setAuxPos(double fraction) {
    auxPos = fraction;
    if (zoomed) computeScale();
    updateDelayed();
}

void ZMeterWidget::setPosActive(bool on) {
    posActive = on;
    // Both switches must be on for the marker to show. The flag takes effect in paintEvent(),
    // hence the repaint request.
    markerVisible = posActive && andActive;
    if (zoomed) computeScale();
    updateDelayed();
}

void ZMeterWidget::setAndActive(bool on) {
    andActive = on;
    markerVisible = posActive && andActive;
    if (zoomed) computeScale();
    updateDelayed();
}

void ZMeterWidget::setZMax(double limit) {
    zMax = limit;
    computeScale();
    updateDelayed();
}

void ZMeterWidget::setZMin(double limit) {
    zMin = limit;
    computeScale();
    updateDelayed();
}

void ZMeterWidget::setZMaxReserve(double limit) {
    zMaxReserve = limit;
    computeScale();
    updateDelayed();
}

void ZMeterWidget::setZMinReserve(double limit) {
    zMinReserve = limit;
    computeScale();
    updateDelayed();
}

void ZMeterWidget::setAuxActive(bool on) {
    auxActive = on;
    updateDelayed();
}

void ZMeterWidget::setZMeterColor(const QColor& color) {
    zMeterColor = color;
    updateDelayed();
}

void ZMeterWidget::zoom(bool on) {
    zoomed = on;
    computeScale();
    updateDelayed();
}

void ZMeterWidget::updateDelayed() {
    // A running timer is not restarted, so a steady stream of values cannot put the repaint off,
    // and all changes within one period share it.
    if (!repaintTimer.isActive()) repaintTimer.start(kRepaintDelayMs);
}

// Zoomed, the setpoint window fills 90 % of the one-sided scale or 70 % of the
// two-sided one. Not zoomed, the limits (display units, fraction × range) span the
// visible scale: the lower one on the baseline and the upper one at the top when
// one-sided, both edges when two-sided. An empty window or span leaves the gain at 0:
// no band and no ticks, the markers on the centre line.
void ZMeterWidget::computeScale() {
    gain = 0;
    if (zoomed) {
        offset = zSoll;
        // The visible scale is 125 units one-sided and 250 two-sided. For a resolution of 0.6 the
        // one-sided gain is 1.5 and the window 0.6 * 1.5 * 125 = 112.5 units; two-sided, the
        // factor 1.4 makes it 175 units.
        if (zResolution != 0) gain = (unipolar ? 0.9 : 1.4) / zResolution;
    } else if (range != 0) {
        // With range 500 and limits 100 and 300, two-sided, the offset is 0.4 and the gain 5: the
        // upper limit, fraction 0.6, gives (0.6 - 0.4) * 5 = 1 and so unit row 0, the lower one
        // row 250.
        offset = unipolar ? zMin / range : (zMin + zMax) / (2 * range);
        if (zMax != zMin) gain = (unipolar ? range : 2 * range) / (zMax - zMin);
    }
    checkLabelRoom();
}

// The step is a fifth of the visible half-scale cut to one significant digit; the
// centre line carries the offset rounded to that decade. A one-sided scale shows
// only the upper half.
std::vector<ZMeterWidget::Tick> ZMeterWidget::scaleTicks() const {
    std::vector<Tick> ticks;
    if (!scaleDrawable()) return ticks;
    // range / gain is the display span of 125 units. For range 500, gain 5 and offset 0.4 it is
    // 100, so t and the step are 20, the centre reads 200 and the ticks stand 25 units apart.
    const double t = std::fabs(range / gain / 5);
    // A t of zero or infinity has no usable decade for the logarithm below.
    if (!std::isfinite(t) || t <= 0) return ticks;
    const double decade = std::pow(10.0, std::floor(std::log10(t)));
    const double step = std::trunc(t / decade) * decade;
    const double base = std::trunc(range * offset / decade + 0.5) * decade;
    ticks.push_back({0, base});
    // Cutting t to one digit leaves more than half of it, so fewer than ten steps fit into the
    // half-scale of 5 * t.
    for (int i = 1; i <= 9; ++i) {
        const int d = truncPixel(i * step * 125 * gain / range);
        if (d > 124) break;
        ticks.push_back({d, base + i * step});
        if (!unipolar) ticks.push_back({-d, base - i * step});
    }
    return ticks;
}

namespace {

QString tickText(double v) {
    return QString::number(v, 'g', 6);
}

constexpr int kColumnGap = 3;  // free pixels between a number and the scale

}  // namespace

void ZMeterWidget::checkLabelRoom() {
    const QFontMetrics fm(font());
    int room = labelRoom;
    // Measures every number of the scale, even those tickLayout() will hide. Starting from
    // labelRoom keeps the column from shrinking.
    for (const Tick& t : scaleTicks())
        room = std::max(room, fm.tightBoundingRect(tickText(t.value)).width() + kColumnGap + 1);
    if (room == labelRoom) return;
    labelRoom = room;
    updateGeometry();
    // The wider column narrows the scale drawing, so the saved scales are renewed before the
    // children are placed by them. The signal goes out last, when sizeHint() already gives the new
    // width.
    takeScales();
    drawRedLine();
    drawAuxLine();
    update();
    emit labelColumnGrown();
}

void ZMeterWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) checkLabelRoom();
}

ZMeterWidget::TickLayout ZMeterWidget::tickLayout(const QFontMetrics& fm) const {
    TickLayout l;
    const int left = scaleLeft();
    if (left == 0) return l;
    const double xs = currentXScale();
    const double ys = currentYScale();
    const int H = height();
    const QRect column(0, 0, left, H);
    const int x6 = left + truncPixel(6 * xs);
    const int x16 = left + truncPixel(16 * xs);
    for (const Tick& t : scaleTicks()) {
        // At height 200 a two-sided scale has 0.8 pixels per unit, which puts d = 25 on row 80.
        // One-sided it has 1.6, and the centre line falls on row 200, just past the last pixel
        // row.
        const int row = truncPixel((125 - t.d) * ys);
        if (t.d != 0) l.ticks.push_back(QLine(x6, row, x16, row));
        TickLabel label;
        label.row = row;
        label.text = tickText(t.value);
        const QRect ink = fm.tightBoundingRect(label.text);
        // Standing on its tick; moved inside where it would cross the top or
        // the bottom edge.
        int baseline = row - 2;
        baseline = std::max(baseline, -ink.top());
        baseline = std::min(baseline, H - 1 - ink.bottom());
        label.baseline = QPoint(left - kColumnGap - ink.right(), baseline);
        label.rect = ink.translated(label.baseline);
        // The one-sided centre line lies on the bottom edge.
        label.shown = row >= 0 && row <= H && column.contains(label.rect);
        // Earlier numbers win. scaleTicks() lists the centre first and then works outwards, so the
        // centre number has priority; a hidden number blocks no other, and its tick mark is still
        // drawn.
        for (const TickLabel& other : l.labels)
            if (other.shown && label.rect.adjusted(-1, -1, 1, 1).intersects(other.rect))
                label.shown = false;
        l.labels.push_back(label);
    }
    return l;
}

bool ZMeterWidget::scaleDrawable() const {
    return std::isfinite(gain) && gain != 0 && std::isfinite(offset) && std::isfinite(range) &&
           range != 0;
}

double ZMeterWidget::currentXScale() const {
    return (width() - scaleLeft()) / 42.0;
}

double ZMeterWidget::currentYScale() const {
    // One-sided, the factor 2 stretches units 0 to 125 over the full height and pushes the lower
    // half out of the widget.
    return height() / 250.0 * (unipolar ? 2 : 1);
}

void ZMeterWidget::takeScales() {
    xScale = currentXScale();
    yScale = currentYScale();
}

// ---- painting ----

void ZMeterWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The position marker moves without a repaint, so it needs the scales of the
    // new size before the next paint.
    takeScales();
    drawRedLine();
}

void ZMeterWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    takeScales();
    const bool drawable = scaleDrawable();
    // The band goes first, so that the axis, the ticks and the centre line are drawn over it.
    if (drawable) drawArea(p);

    const int left = scaleLeft();
    const int x6 = left + truncPixel(6 * xScale);
    p.drawLine(x6, truncPixel(125 * yScale), left + truncPixel(36 * xScale),
               truncPixel(125 * yScale));
    p.drawLine(x6, 0, x6, truncPixel(250 * yScale));

    const TickLayout ticks = tickLayout(p.fontMetrics());
    p.setPen(Qt::darkGray);
    for (const QLine& t : ticks.ticks) p.drawLine(t);
    for (const TickLabel& l : ticks.labels)
        if (l.shown) p.drawText(l.baseline, l.text);

    auxLine->setVisible(auxActive);
    resWidget->setVisible(markerVisible);
    redBar->setVisible(markerVisible);
    whiteLine->setVisible(markerVisible);
    // Must follow drawArea(), which sets the reserve heights that shape the marker.
    drawRedLine();
    drawAuxLine();
}

void ZMeterWidget::drawArea(QPainter& p) {
    const double g125 = gain * 125;
    int top, h;
    if (unipolar) {
        top = truncPixel(0.5 - g125 * (zSoll + zResolution - offset));
        // With top at -40 and hb at 60 the band would end 20 units below the baseline, so h
        // becomes 40. A positive top yields a negative h, which the rows check catches.
        const int hb = truncPixel(zResolution * g125 + 0.5);
        // The band stops at the baseline.
        h = top + hb <= 0 ? hb : -top;
    } else {
        // Two-sided, the window is centred on the setpoint, half of it on each side; one-sided, it
        // starts at the setpoint and reaches upwards. top counts from the centre line, negative
        // above it.
        top = truncPixel(0.5 - g125 * (zSoll + zResolution / 2 - offset));
        h = truncPixel(std::fabs(zResolution) * g125 + 0.5);
    }
    // The reserve takes the share of the band height that it has of the span between the limits:
    // for limits 100 and 300, a reserve limit of 250 and h = 100, a quarter, 25 units. Equal
    // limits would divide by zero.
    if (zMaxReserve != 0 && zMax != zMin)
        maxReserveHeight = truncPixel(h * (zMax - zMaxReserve) / (zMax - zMin) + 0.5);
    if (zMinReserve != 0 && zMax != zMin)
        minReserveHeight = truncPixel(h * (zMinReserve - zMin) / (zMax - zMin) + 0.5);
    const int rows = truncPixel(h * yScale);
    // A band wholly below the baseline has no rows to show.
    if (rows <= 0) return;
    const int x1 = scaleLeft() + truncPixel(xScale) + 1;
    const int x2 = scaleLeft() + truncPixel(xScale) + truncPixel(40 * xScale) - 2;
    const int y1 = truncPixel((top + 125) * yScale);
    const QRect band = pixelRect(x1, y1, x2, y1 + rows - 1);
    p.fillRect(band, zMeterColor);
    // An outline one pixel wide reaches one pixel beyond its rectangle to the right and below, so
    // it is drawn one smaller to stay on the band.
    p.drawRect(band.adjusted(0, 0, -1, -1));
}

void ZMeterWidget::drawRedLine() {
    const int y = truncPixel((125 - (zPos - offset) * gain * 125) * yScale);
    // At least 2 pixels on each side leave room for the five-row bar. With y = 80, a = 10 and b =
    // 2 the marker covers rows 70 to 82, the bar 78 to 82 and the white line row 80; bar and line
    // are placed relative to their parents.
    const int a = std::max(truncPixel(maxReserveHeight * yScale), 2);
    const int b = std::max(truncPixel(minReserveHeight * yScale), 2);
    const int w40 = truncPixel(40 * xScale);
    const int x1 = scaleLeft() + truncPixel(xScale) + 2;
    resWidget->setGeometry(pixelRect(x1, y - a, x1 + w40 - 4, y + b));
    redBar->setGeometry(pixelRect(0, a - 2, w40 - 4, a + 2));
    whiteLine->setGeometry(pixelRect(0, 2, w40 - 4, 2));
}

void ZMeterWidget::drawAuxLine() {
    // The same mapping as for the position, but the bar is a direct child of the meter, so its
    // rectangle is in meter pixels.
    const int y = truncPixel((125 - (auxPos - offset) * gain * 125) * yScale);
    const int x1 = scaleLeft() + truncPixel(xScale) + 2;
    const int x2 = x1 + truncPixel(40 * xScale) - 5;
    auxLine->setGeometry(pixelRect(x1, y - 2, x2, y + 2));
}

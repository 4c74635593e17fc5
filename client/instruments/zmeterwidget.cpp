#include "client/instruments/zmeterwidget.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <cmath>

#include "client/instruments/truncpixel.h"
#include "util/qthelpers.h"

namespace {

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
    return QSize(40, prefSize);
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
        if (zResolution != 0) gain = (unipolar ? 0.9 : 1.4) / zResolution;
    } else if (range != 0) {
        offset = unipolar ? zMin / range : (zMin + zMax) / (2 * range);
        if (zMax != zMin) gain = (unipolar ? range : 2 * range) / (zMax - zMin);
    }
}

bool ZMeterWidget::scaleDrawable() const {
    return std::isfinite(gain) && gain != 0 && std::isfinite(offset) && std::isfinite(range) &&
           range != 0;
}

void ZMeterWidget::takeScales() {
    xScale = width() / 42.0;
    yScale = height() / 250.0;
    if (unipolar) yScale *= 2;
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
    if (drawable) drawArea(p);

    const int x6 = truncPixel(6 * xScale);
    p.drawLine(x6, truncPixel(125 * yScale), truncPixel(36 * xScale), truncPixel(125 * yScale));
    p.drawLine(x6, 0, x6, truncPixel(250 * yScale));

    if (drawable) {
        const double t = std::fabs(range / gain / 5);
        if (std::isfinite(t) && t > 0) {
            p.setPen(Qt::darkGray);
            const double decade = std::pow(10.0, std::floor(std::log10(t)));
            const double step = std::trunc(t / decade) * decade;
            const double base = std::trunc(range * offset / decade + 0.5) * decade;
            const int xText = truncPixel(8 * xScale);
            const int x16 = truncPixel(16 * xScale);
            const auto label = [](double v) { return QString::number(v, 'g', 6); };
            p.drawText(xText, truncPixel(125 * yScale) - 2, label(base));
            for (int i = 1; i <= 9; ++i) {
                const int d = truncPixel(i * step * 125 * gain / range);
                if (d > 124) break;
                const int below = truncPixel((125 + d) * yScale);
                const int above = truncPixel((125 - d) * yScale);
                p.drawLine(x6, below, x16, below);
                p.drawText(xText, below - 2, label(base - i * step));
                p.drawLine(x6, above, x16, above);
                p.drawText(xText, above - 2, label(base + i * step));
            }
        }
    }

    auxLine->setVisible(auxActive);
    resWidget->setVisible(markerVisible);
    redBar->setVisible(markerVisible);
    whiteLine->setVisible(markerVisible);
    drawRedLine();
    drawAuxLine();
}

void ZMeterWidget::drawArea(QPainter& p) {
    const double g125 = gain * 125;
    int top, h;
    if (unipolar) {
        top = truncPixel(0.5 - g125 * (zSoll + zResolution - offset));
        const int hb = truncPixel(zResolution * g125 + 0.5);
        // The band stops at the baseline.
        h = top + hb <= 0 ? hb : -top;
    } else {
        top = truncPixel(0.5 - g125 * (zSoll + zResolution / 2 - offset));
        h = truncPixel(std::fabs(zResolution) * g125 + 0.5);
    }
    if (zMaxReserve != 0 && zMax != zMin)
        maxReserveHeight = truncPixel(h * (zMax - zMaxReserve) / (zMax - zMin) + 0.5);
    if (zMinReserve != 0 && zMax != zMin)
        minReserveHeight = truncPixel(h * (zMinReserve - zMin) / (zMax - zMin) + 0.5);
    const int rows = truncPixel(h * yScale);
    // A band wholly below the baseline has no rows to show.
    if (rows <= 0) return;
    const int x1 = truncPixel(xScale) + 1;
    const int x2 = truncPixel(xScale) + truncPixel(40 * xScale) - 2;
    const int y1 = truncPixel((top + 125) * yScale);
    const QRect band = pixelRect(x1, y1, x2, y1 + rows - 1);
    p.fillRect(band, zMeterColor);
    p.drawRect(band.adjusted(0, 0, -1, -1));
}

void ZMeterWidget::drawRedLine() {
    const int y = truncPixel((125 - (zPos - offset) * gain * 125) * yScale);
    const int a = std::max(truncPixel(maxReserveHeight * yScale), 2);
    const int b = std::max(truncPixel(minReserveHeight * yScale), 2);
    const int w40 = truncPixel(40 * xScale);
    const int x1 = truncPixel(xScale) + 2;
    resWidget->setGeometry(pixelRect(x1, y - a, truncPixel(xScale) + w40 - 2, y + b));
    redBar->setGeometry(pixelRect(0, a - 2, w40 - 4, a + 2));
    whiteLine->setGeometry(pixelRect(0, 2, w40 - 4, 2));
}

void ZMeterWidget::drawAuxLine() {
    const int y = truncPixel((125 - (auxPos - offset) * gain * 125) * yScale);
    const int x1 = truncPixel(xScale) + 2;
    const int x2 = truncPixel(xScale) + truncPixel(40 * xScale) - 3;
    auxLine->setGeometry(pixelRect(x1, y - 2, x2, y + 2));
}

/*
 * Draws curves of (phi, r) points around a pole, on a grid of spokes and rings. resizeEvent sets
 * the centre and plotRadius, which place both grid and points. drawToDblBuf runs one drawing:
 * prepareBuffer, then findDataRange to widen dataRange by the points not yet drawn, then
 * paintCurves. The search and drawCurveToDblBuf both start at a curve's drawnCount and only the
 * latter advances it, so the search must come first. Once dataRange has grown, gridValid is false
 * and makeGrid has to draw the rings for the new scale.
 */
#include "display/views/polarplot.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>

#include "base/algo.h"
#include "util/qthelpers.h"
#include "util/substwidget.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// LineViewPlugin receives this as the maker of its widget; the unchecked cast in getPolar holds
// only while it returns a PolarPlot.
LineView* makePolarWidget(QWidget* parent, bool pointMode) {
    return new PolarPlot(parent, pointMode);
}

GPlugin* polarPlotFactory(QWidget* parent, QString name) {
    return new PolarPlotPlugin(parent, std::move(name));
}

const GPlugin::PluginDescriptor polarDescriptor(QStringLiteral("Polar Display"),
                                                QStringLiteral("Two dimensional r(phi) display."),
                                                0x1001, polarPlotFactory);

// Halves go up on both sides of zero: 2.5 gives 3, -2.5 gives -2.
int roundHalfUp(double v) {
    return int(std::floor(v + 0.5));
}

// Held inside the range where the conversion to int is defined.
int nearestPixel(double v) {
    // Written as a negation so that NaN, for which the comparison is false, ends here too. The
    // limit of 1e9 leaves room to add the centre without overflowing int.
    if (!(v > -1e9)) return -1000000000;
    if (v > 1e9) return 1000000000;
    return algoNearest(v);
}

}  // namespace

PolarPlot::PolarPlot(QWidget* parent, bool pointMode) : LineView(parent, pointMode) {}

// Angle 0 points up and y grows downwards on the screen, hence the sine for x and the negative
// cosine for y: phi 90 with r 100 gives (100, 0), phi 180 gives (0, 100).
QPoint PolarPlot::turned(double phi, double r) {
    const double a = phi * 2 * kPi / 360;
    return QPoint(nearestPixel(r * std::sin(a)), nearestPixel(-r * std::cos(a)));
}

// The height must not be 0, which drawCurveToDblBuf checks first. With a height of 50 and
// plotRadius 100, (90, 25) lands 50 pixels right of the centre.
QPoint PolarPlot::getPosFromRaw(const QPointF& p) const {
    // The radius is scaled before it is rounded, so radii below one unit
    // keep their distance from the pole.
    const double h = dataRange.height();
    const QPoint q = turned(p.x(), p.y() * plotRadius / h);
    return QPoint(centerX + q.x(), centerY + q.y());
}

QPoint PolarPlot::unit2Pixel(const QPointF& p) const {
    const QPoint q = turned(p.x(), std::trunc(p.y()));
    return QPoint(centerX + q.x(), centerY + q.y());
}

void PolarPlot::findDataRangeOfCurve(const LvCurve& curve) {
    double left = dataRange.left(), right = dataRange.right();
    // QRectF's top() is its smaller y, so it seeds the lowest radius. Starting from the present
    // range means it can only widen here; it shrinks only when dataRange itself is reset.
    double bottom = dataRange.top(), top = dataRange.bottom();
    const int W = width();
    const QVector<QPointF>& pts = curve.points;
    for (int i = std::max(0, curve.drawnCount); i < pts.size(); ++i) {
        const QPointF& p = pts[i];
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        const int px = centerX + turned(p.x(), std::trunc(p.y())).x();
        if (px >= 0 && px < W) {
            bottom = std::min(bottom, p.y());
            top = std::max(top, p.y());
        }
    }
    dataRange = QRectF(QPointF(left, bottom), QPointF(right, top));
}

// gridValid is overwritten, not combined with its old value: a false set before this call does not
// survive it when the range stays the same.
void PolarPlot::findDataRange() {
    const QRectF before = dataRange;
    for (const LvCurve* c : curves) findDataRangeOfCurve(*c);
    gridValid = dataRange == before;
}

void PolarPlot::drawToDblBuf() {
    // Compared with the range of the previous drawing: the reset after a grid
    // rebuild finds the same range again and does not ask for another rebuild.
    const QRectF previous = dataRange;
    prepareBuffer();
    // True only when prepareBuffer has just zeroed a range that was not zero. findDataRange then
    // compares with the zero rectangle: a height of 50 before, 0 after the reset and 50 found
    // again leaves gridValid false, until the line after it compares 50 with 50.
    const bool reset = dataRange == QRectF(0, 0, 0, 0) && previous != dataRange;
    findDataRange();
    if (reset) gridValid = dataRange == previous;
    paintCurves();
}

void PolarPlot::drawCurveToDblBuf(LvCurve& curve, QPainter& painter) {
    const int W = width(), H = height();
    const QVector<QPointF>& pts = curve.points;
    // A range of zero height gives no scale to divide by, so nothing is drawn; the points still
    // count as drawn below.
    if (dataRange.height() != 0) {
        QPolygon run;
        for (int i = std::max(0, curve.drawnCount); i < pts.size(); ++i) {
            const QPoint q = getPosFromRaw(pts[i]);
            if (q.x() >= 0 && q.x() < W && q.y() >= 0 && q.y() < H) run << q;
        }
        if (!run.isEmpty()) painter.drawPoints(run);
    }
    curve.drawnCount = pts.size();
}

void PolarPlot::makeGrid() {
    const int W = std::max(width(), 1), H = std::max(height(), 1);
    gridPixmap = QPixmap(W, H);
    overlayPixmap = QPixmap(W, H);
    gridPixmap.fill(backgroundColor);
    overlayPixmap.fill(Qt::transparent);
    labels.clear();
    // The negated tests also catch NaN. The plain background and an empty overlay then remain as
    // the grid.
    if (!(drawnWindow.width() > 0) || !(drawnWindow.height() > 0)) return;
    QPainter g(&gridPixmap);
    QPainter o(&overlayPixmap);
    o.setFont(font());
    g.setFont(font());
    const double rmin = dataRange.y();
    const double rmax = std::max(dataRange.y(), dataRange.y() + dataRange.height());
    centerX = (W - 1) / 2;
    centerY = (H - 1) / 2;

    Raster r(drawnWindow, QSize(W, H));
    if (unitX.startsWith(QLatin1Char('-'))) r.scaleX = 1;
    if (unitY.startsWith(QLatin1Char('-'))) r.scaleY = 1;
    // A fixed division replaces the raster's step and comes out of the next line unchanged;
    // otherwise yDivision follows the raster.
    if (fixedYDiv) r.stepY = yDivision;
    yDivision = r.stepY;
    double copy = r.scaleX;
    const QString xText =
        algoGetPrintablePrefix(algoNormalize(&copy, ' ', nullptr, 100)) + unitX.mid(1);
    copy = r.scaleY;
    const QString yText =
        algoGetPrintablePrefix(algoNormalize(&copy, ' ', nullptr, 100)) + unitY.mid(1);

    configPainter(g, 0, gridColor, Qt::DotLine, backgroundColor);
    configPainter(o, 0, gridColor, Qt::DotLine, backgroundColor);
    // The spoke labels first, each moved inside the widget; then the ring labels
    // where they keep clear of them. All belong to the grid, under the points,
    // which thus stay whole (the outer points reach into the spoke labels).
    const QRect area(0, 0, W, H);
    QVector<QRect> taken;
    const QFontMetrics fm(font());
    // At least one, since the angle is divided by it: 8 spokes stand 45 degrees apart, 4 stand 90.
    const int spokes = std::max(1, spokeCount);
    for (int i = 0; i < spokes; ++i) {
        const double a = i * 360.0 / spokes;
        const QPoint t = turned(a, std::trunc(plotRadius));
        const QPoint e(centerX + t.x(), centerY + t.y());
        g.drawLine(QPoint(centerX, centerY), e);
        const QString text = QString::number(a, 'g', 6) + QStringLiteral("\u00b0");
        const QRect b = fm.boundingRect(text);
        const int tw = b.width(), th = b.height();
        const int lx = roundHalfUp(1.05 * (e.x() - centerX));
        const int ly = roundHalfUp(1.05 * (e.y() - centerY));
        // Centred on the spoke's extension: the text only, without the room a
        // left-aligned box kept to its right.
        const int x1 = centerX + lx - (tw - 1) / 2, y1 = centerY + ly - (th - 1) / 2;
        ticklabels::addFixed(labels, text, QRect(x1, y1, tw, th), area, taken);
    }

    if (rmax > 0) {
        double first = 0, step = 0, scale = 1;
        algoCalcScaleTics(0, rmax, 4, &first, &step, &scale);
        // A step of 0 would keep the loop below from ending. The while line holds the rings to
        // about a hundred: with rmax 1000, first 0 and step 1, 100 is below 1000, so the step
        // becomes 10 and stays there.
        if (step > 0) {
            while (step * 100 < rmax - first) step *= 10;
            const int d = algoDigits(std::max(-rmin / scale, rmax / scale), step / scale);
            for (double t = first; t < rmax; t += step) {
                const int rp = algoNearest(t / rmax * plotRadius);
                // Adding up steps can leave a tiny remainder where 0 is meant; less than a 1024th
                // of a step is shown as 0.
                const double value = std::fabs(t) * 1024 < step ? 0.0 : t / scale;
                const QString text = QString::number(value, 'g', std::max(d, 1));
                // Right of the upward spoke and above the ring's top, so that the
                // patch covers neither of them.
                QRect box = fm.boundingRect(text);
                box.moveLeft(centerX + 2 + ticklabels::kPad);
                box.moveBottom(centerY - rp - 1 - ticklabels::kPad);
                if (rp > 0) {
                    g.setBrush(Qt::NoBrush);
                    g.drawEllipse(QRect(centerX - rp, centerY - rp, 2 * rp, 2 * rp));
                }
                labels.y.push_back(ticklabels::tick(t, centerY - rp, rp > 0, text, box, area));
            }
            if (showRingLabels)
                ticklabels::layoutAxis(labels.y, step, step / rmax * plotRadius, true, area, taken);
            else
                labels.y.clear();
        }
    }
    g.setBackgroundMode(Qt::TransparentMode);
    ticklabels::paint(g, labels, backgroundColor);

    if (statusWidget) {
        // When the first division line lies exactly one step in, the window's own edge is
        // reported: an edge of 0, a step of 45 and a first line at 45 show 0.
        const double fx = r.firstX == drawnWindow.x() + r.stepX ? drawnWindow.x() : r.firstX;
        statusWidget->setText(QStringLiteral("X: %1 %2   + %3 %4/div    Y: %5 %6   + %7 %8/div")
                                  .arg(fx / r.scaleX)
                                  .arg(xText)
                                  .arg(r.stepX / r.scaleX)
                                  .arg(xText)
                                  .arg(r.firstY / r.scaleY)
                                  .arg(yText)
                                  .arg(r.stepY / r.scaleY)
                                  .arg(yText));
    }
}

void PolarPlot::setMarker(double value) {
    marker = value;
    setChanged();
}

void PolarPlot::setDesignMode(int mode) {
    designMode = mode;
    updateDesignSetting();
}

// Mode 2 gives 4 spokes and no ring labels, though the rings stay; every other value gives 8
// spokes with ring labels. makeGrid reads both settings when it next runs.
void PolarPlot::updateDesignSetting() {
    spokeCount = designMode == 2 ? 4 : 8;
    showRingLabels = designMode != 2;
}

void PolarPlot::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
}

void PolarPlot::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
}

void PolarPlot::resizeEvent(QResizeEvent* event) {
    // The radius comes first, so that the grid rebuilt for the new size has
    // spokes and rings of that size too.
    centerX = (width() - 1) / 2;
    centerY = (height() - 1) / 2;
    // Leaves 15% of the shorter half for the spoke labels: 401 x 301 pixels give the centre (200,
    // 150) and a radius of 127.5.
    plotRadius = 0.85 * std::min(centerX, centerY);
    LineView::resizeEvent(event);
}

// ---------------------------------------------------------------- the plug-in

PolarPlotPlugin::PolarPlotPlugin(QWidget* parent, QString name)
    : LineViewPlugin(parent, name, true, makePolarWidget, &polarDescriptor) {
    if (substWidget) substWidget->setText(QString());
    qth_setWidgetColor(plotArea, QColor(0, 0, 0, 0), false);
    plotArea->setAutoFillBackground(true);
    showToolbar(false);
}

PolarPlot* PolarPlotPlugin::getPolar() const {
    return static_cast<PolarPlot*>(view);
}

void PolarPlotPlugin::setOption(QString key, QString value) {
    // The base class gets the key as given; the keys compared here match in upper or lower case. A
    // size that is no integer changes nothing here.
    LineViewPlugin::setOption(key, value);
    key = key.toLower();
    bool ok = false;
    if (key == QLatin1String("fixedwidth")) {
        const int n = value.toInt(&ok);
        if (ok) view->setFixedWidth(n);
    } else if (key == QLatin1String("fixedheight")) {
        const int n = value.toInt(&ok);
        if (ok) view->setFixedHeight(n);
    } else if (key == QLatin1String("designmode")) {
        getPolar()->setDesignMode(string2DesignMode(value));
    }
}

void PolarPlotPlugin::setMarker(int value) {
    getPolar()->setMarker(value / 1000.0);
}

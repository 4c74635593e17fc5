/*
 * Draws curves over a grid with labelled scales and lets the user mark a part of them. makeGrid
 * fills one pixmap below the curves and an overlay of labels and markers; paintCurves adds new
 * points to a buffer and puts the overlay on top. prepareBuffer decides from gridValid,
 * bufferValid and freshBuffer when the buffer has to start afresh. A new window waits in window
 * and counts for coordinates once it is copied to drawnWindow. Two timers limit the repaints, and
 * ScaleGraph shows as a bar which part of a range is in view.
 */
#include "display/views/lineview.h"

#include <QBitmap>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "base/algo.h"
#include "util/qthelpers.h"

namespace {

const QRgb PALETTE[16] = {0xffffff, 0xff0000, 0x00ff00, 0x0000ff, 0x00ffff, 0xff00ff,
                          0xffff00, 0xff8080, 0x80ff80, 0x8080ff, 0xff8000, 0x80ff00,
                          0x8000ff, 0xff0080, 0x00ff80, 0x0080ff};

// Converts toward zero; values far outside any widget are held where the
// conversion stays defined and the painter still clips them.
int truncPixel(double v) {
    if (!(v > -1e9)) return -1000000000;  // also a value that is not a number
    if (v > 1e9) return 1000000000;
    return int(v);
}

bool fuzzyEqual(double a, double b) {
    // Relative, to 12 digits, so it suits very small and very large units alike: 1 and 1 + 1e-13
    // are equal. 0 equals nothing but 0, since the smaller magnitude is then 0.
    return std::fabs(a - b) * 1e12 <= std::min(std::fabs(a), std::fabs(b));
}

bool fuzzyEqual(const QRectF& a, const QRectF& b) {
    return fuzzyEqual(a.x(), b.x()) && fuzzyEqual(a.y(), b.y()) &&
           fuzzyEqual(a.width(), b.width()) && fuzzyEqual(a.height(), b.height());
}

int roundHalfUp(double v) {
    return int(std::floor(v + 0.5));
}

// The two 16 x 16 zoom icons as line drawings in image coordinates: arrows
// pointing out to the corners (enlarge) or in from them (shrink).
void drawIcon(QPainter& p, int x, int y, bool enlarge) {
    p.save();
    p.translate(x, y);
    const int c0 = 1, c1 = 14;  // the corners' pixels
    const int m0 = 6, m1 = 9;   // near the centre
    struct Arrow {
        int fx, fy, tx, ty;
    };
    const Arrow out[4] = {{m0, m0, c0, c0}, {m1, m0, c1, c0}, {m0, m1, c0, c1}, {m1, m1, c1, c1}};
    for (const Arrow& a : out) {
        const int hx = enlarge ? a.tx : a.fx, hy = enlarge ? a.ty : a.fy;
        const int bx = enlarge ? a.fx : a.tx, by = enlarge ? a.fy : a.ty;
        p.drawLine(bx, by, hx, hy);
        // A filled triangular head at (hx, hy) pointing away from (bx, by).
        const int sx = hx > bx ? -1 : 1, sy = hy > by ? -1 : 1;
        const QPoint head[3] = {QPoint(hx, hy), QPoint(hx + 4 * sx, hy), QPoint(hx, hy + 4 * sy)};
        p.drawPolygon(head, 3);
    }
    p.restore();
}

}  // namespace

// ---------------------------------------------------------------- LvCurve

int LvCurve::truncate(unsigned n) {
    const long long excess = static_cast<long long>(points.size()) - n;
    // Cutting the front for each new point would be costly, so up to 1 percent too many is
    // tolerated: with n = 1000 nothing happens up to 1010 points, and at 1011 the first 11 go.
    // Below n = 100 the first point too many is cut at once.
    if (excess <= 0 || n / 100 >= excess) return 0;
    points.remove(0, int(excess));
    // drawnCount is an index into points and has to move with them, or new points would be skipped
    // in the next drawing.
    drawnCount = std::max(0, drawnCount - int(excess));
    return int(excess);
}

// A height of -1 means no result: fewer than two points, or none within the x range. The points
// need no order in x. Equal y values give a height of 1, so the result can serve as a window,
// which setWindow takes only with a positive height.
QRectF LvCurve::getRangeY(QRectF r) const {
    const QRectF none(r.x(), 0, r.width(), -1);
    if (points.size() < 2) return none;
    bool found = false;
    double lo = 0, hi = 0;
    const double x0 = r.x(), x1 = r.x() + r.width();
    for (const QPointF& p : points) {
        if (p.x() < x0 || p.x() > x1) continue;
        if (!found) {
            lo = hi = p.y();
            found = true;
        } else {
            lo = std::min(lo, p.y());
            hi = std::max(hi, p.y());
        }
    }
    if (!found) return none;
    return QRectF(r.x(), lo, r.width(), hi == lo ? 1.0 : hi - lo);
}

// x1 <= x0 asks for the mean of all points, which getDataAverage uses with (0, 0). No point in
// range gives (0, 0).
QPointF LvCurve::getAverage(double x0, double x1) const {
    const bool all = x1 <= x0;
    double sx = 0, sy = 0;
    int n = 0;
    for (const QPointF& p : points) {
        if (!all && (p.x() < x0 || p.x() > x1)) continue;
        sx += p.x();
        sy += p.y();
        ++n;
    }
    return n ? QPointF(sx / n, sy / n) : QPointF(0, 0);
}

bool LvCurve::isReverse() const {
    return points.size() >= 2 && points[0].x() > points[1].x();
}

// ---------------------------------------------------------------- Raster

Raster::Raster(const QRectF& window, const QSize& size) {
    const int W = size.width(), H = size.height();
    // A widget under 5 pixels high has no spacing; one pixel keeps the counts defined.
    const int s = std::max(1, std::min(H / 5, (W + H) / 50 + 25));
    // s is the wanted tick distance in pixels, W / s and H / s the tick counts asked for. An area
    // of 600 x 400 gives 1000 / 50 + 25 = 45, hence 13 and 8; in a low widget H / 5 takes over,
    // for about five intervals in y.
    algoCalcScaleTics(window.x(), window.x() + window.width(), W / s, &firstX, &stepX, &scaleX);
    algoCalcScaleTics(window.y(), window.y() + window.height(), H / s, &firstY, &stepY, &scaleY);
}

// ---------------------------------------------------------------- LineView

LineView::LineView(QWidget* parent, bool pointMode)
    : QWidget(parent),
      resetTimer(new QTimer(this)),
      paintTimer(new QTimer(this)),
      pointMode(pointMode),
      gridColor(QStringLiteral("DarkGray")) {
    qRegisterMetaType<LineView::SelectionMode>("LineView::SelectionMode");
    resetTimer->setSingleShot(true);
    paintTimer->setSingleShot(true);
    connect(resetTimer, &QTimer::timeout, this, &LineView::unblockReset);
    connect(paintTimer, &QTimer::timeout, this, &LineView::unblockPaint);
    setCursor(Qt::CrossCursor);
}

LineView::~LineView() {
    qDeleteAll(curves);
}

// % keeps the sign of a negative index, so 16 is added before the second one: -1 gives entry 15,
// and 16 gives entry 0 again.
QColor LineView::paletteColor(int index) {
    return QColor(PALETTE[((index % 16) + 16) % 16]);
}

// The margins are those of the last makeGrid and may be too large for a widget that has shrunk; at
// least one pixel is left each way, which also keeps divisions by the size defined.
QRect LineView::dataArea() const {
    const int W = std::max(width(), 1), H = std::max(height(), 1);
    const int left = std::min(marginLeft, W - 1), bottom = std::min(marginBottom, H - 1);
    return QRect(left, 0, W - left, H - bottom);
}

// Works in drawnWindow, the window the pixmaps were drawn for, not in one that setWindow has only
// announced. y is turned over, as pixels count downward: the lower edge of the window is row H -
// 1. With 100 pixels for 0 to 10, x = 5 falls on column 50 of the area.
QPoint LineView::unit2Pixel(const QPointF& p) const {
    const QRect a = dataArea();
    const int W = a.width(), H = a.height();
    const QRectF& d = drawnWindow;
    return QPoint(a.left() + truncPixel(W * (p.x() - d.x()) / d.width()),
                  (H - 1) - truncPixel(H * (p.y() - d.y()) / d.height()));
}

// Takes the centre of the pixel, hence the 0.5: column 50 of 100 for 0 to 10 gives 5.05, which
// unit2Pixel maps to column 50 again.
QPointF LineView::pixel2Unit(const QPoint& q) const {
    const QRect a = dataArea();
    const int W = a.width(), H = a.height();
    const QRectF& d = drawnWindow;
    return QPointF((q.x() - a.left() + 0.5) * d.width() / W + d.x(),
                   (H - q.y() - 0.5) * d.height() / H + d.y());
}

LvCurve* LineView::addCurve(int index) {
    auto* curve = new LvCurve(paletteColor(index < 0 ? curves.size() : index));
    curves.append(curve);
    setChanged();
    return curve;
}

void LineView::removeCurve(LvCurve* curve) {
    const int at = curves.indexOf(curve);
    if (at < 0) return;
    delete curves.takeAt(at);
    setChanged();
}

// Deletes each curve but keep, or each one when keep is not in the list. Only bufferValid is
// cleared, so the picture changes with the next drawing and not at once.
void LineView::removeCurves(const LvCurve* keep) {
    QVector<LvCurve*> kept;
    for (LvCurve* c : curves) {
        if (c == keep)
            kept.append(c);
        else
            delete c;
    }
    curves = kept;
    bufferValid = false;
}

// Redraws at once, without the throttling of updateCurves. The grid goes first: it sets the
// margins that dataArea, and so the place of the curves, depend on.
void LineView::setChanged() {
    freshBuffer = false;
    makeGrid();
    drawToDblBuf();
    paintSelection();
    update();
}

void LineView::setColors(const QColor& background, const QColor& grid, const QColor& text,
                         const QColor& marker) {
    backgroundColor = background;
    gridColor = grid;
    textColor = text;
    markerColor = marker;
    setChanged();
}

void LineView::setHorizontalLines(const QVector<double>& lines) {
    horizontalLines = lines;
    setChanged();
}

void LineView::setVerticalLines(const QVector<double>& lines) {
    verticalLines = lines;
    setChanged();
}

void LineView::configPainter(QPainter& painter, int width, QColor color, Qt::PenStyle style,
                             QColor background) {
    QPen pen = painter.pen();
    pen.setWidth(width);
    pen.setColor(color);
    pen.setStyle(style);
    painter.setPen(pen);
    painter.setBackgroundMode(Qt::OpaqueMode);
    if (background != QColor(Qt::color0)) painter.setBackground(QBrush(background));
}

// ---------------------------------------------------------------- drawing

void LineView::prepareBuffer() {
    // Here an announced window becomes the drawn one. Grid and margins follow it, so the curves
    // have to be drawn anew.
    if (!gridValid) {
        gridValid = true;
        drawnWindow = window;
        makeGrid();
        bufferValid = false;
    }
    long long count = 0;
    for (const LvCurve* c : curves) count += c->points.size();
    // Starting afresh means the bare grid and drawnCount 0 for each curve, so all points are drawn
    // again and dataRange is collected anew. Otherwise the buffer stays and just the new points
    // are added.
    if (!bufferValid || (!freshBuffer && count != 0)) {
        bufferPixmap = gridPixmap;
        for (LvCurve* c : curves) c->drawnCount = 0;
        dataRange = QRectF(0, 0, 0, 0);
        rangeStarted = false;
        freshBuffer = true;
        bufferValid = true;
    }
}

void LineView::paintCurves() {
    if (bufferPixmap.isNull()) return;
    QPainter p(&bufferPixmap);
    p.setClipRect(dataArea());
    if (!avgMode) {
        for (LvCurve* c : curves) {
            configPainter(p, 0, c->color, Qt::SolidLine, backgroundColor);
            drawCurveToDblBuf(*c, p);
        }
    } else if (!curves.isEmpty()) {
        // The mean goes point by point, so curves of different lengths show nothing. x comes from
        // the first curve: y values of 2 and 4 at one index give 3 there.
        const int n = curves[0]->points.size();
        bool same = true;
        for (const LvCurve* c : curves) same = same && c->points.size() == n;
        if (same) {
            LvCurve mean(curves[0]->color);
            mean.points = curves[0]->points;
            for (int i = 0; i < n; ++i) {
                double sum = 0;
                for (const LvCurve* c : curves) sum += c->points[i].y();
                mean.points[i].setY(sum / curves.size());
            }
            configPainter(p, 0, mean.color, Qt::SolidLine, backgroundColor);
            drawCurveToDblBuf(mean, p);
        }
    }
    // Clipping ends here since the labels lie outside the data area. The overlay follows each
    // round of drawing, or newly drawn points would cover its lines and labels.
    p.setClipping(false);
    p.drawPixmap(0, 0, overlayPixmap);
}

void LineView::drawToDblBuf() {
    prepareBuffer();
    paintCurves();
}

void LineView::drawCurveToDblBuf(LvCurve& curve, QPainter& painter) {
    const QVector<QPointF>& pts = curve.points;
    const int n = pts.size();
    const QRect area = dataArea();
    // Goes on where the last call ended. A line or step needs the point before it, so there the
    // first index is 1.
    int i = curve.drawnCount;
    if (!pointMode || stepMode) i = std::max(i, 1);
    if (i >= n) {
        curve.drawnCount = n;
        return;
    }
    // The top of a QRectF is its smaller value, so the lower y limit lives in top() and the upper
    // one in bottom().
    double left = dataRange.left(), right = dataRange.right();
    double bottom = dataRange.top(), top = dataRange.bottom();
    auto inside = [&area](const QPoint& q) { return area.contains(q); };
    // Consecutive segments that are drawn go out as one polyline (or one set
    // of points): the same pixels as single lines at a fraction of the calls.
    QPolygon run;
    auto flush = [&]() {
        if (run.size() > 1)
            painter.drawPolyline(run);
        else if (pointMode && !stepMode && !run.isEmpty())
            painter.drawPoints(run);
        run.resize(0);
    };
    QPoint prev = i > 0 ? unit2Pixel(pts[i - 1]) : QPoint();
    for (; i < n; ++i) {
        const QPointF& pt = pts[i];
        const QPoint cur = unit2Pixel(pt);
        if (!rangeStarted) {
            left = right = pt.x();
            bottom = top = pt.y();
            rangeStarted = true;
        } else {
            left = std::min(left, pt.x());
            right = std::max(right, pt.x());
            if (cur.x() >= area.left() && cur.x() <= area.right()) {
                bottom = std::min(bottom, pt.y());
                top = std::max(top, pt.y());
            }
        }
        if (stepMode) {
            if (inside(prev) || inside(cur)) {
                // The step lies halfway: from (10, 50) to (20, 30) the line goes through (15, 50)
                // and (15, 30). A segment is drawn when at least one end is inside; prev is added
                // only at the start of a run, as later it is the last point already.
                const int xm = (prev.x() + cur.x()) / 2;
                if (run.isEmpty()) run << prev;
                run << QPoint(xm, prev.y()) << QPoint(xm, cur.y()) << cur;
            } else {
                flush();
            }
        } else if (pointMode) {
            if (inside(cur)) run << cur;
        } else if (inside(prev) || inside(cur)) {
            if (run.isEmpty()) run << prev;
            run << cur;
        } else {
            // A segment with both ends outside breaks the run, or the line would be joined across
            // the gap.
            flush();
        }
        prev = cur;
    }
    flush();
    dataRange = QRectF(QPointF(left, bottom), QPointF(right, top));
    curve.drawnCount = n;
}

// ---------------------------------------------------------------- repaint throttling

void LineView::updateCurves() {
    // The first call starts the 40 ms and later ones within that time do nothing, so however fast
    // points arrive, at most 25 repaints a second come from here.
    if (!paintPending && isVisible()) {
        paintPending = true;
        paintTimer->start(40);
    }
}

void LineView::unblockPaint() {
    paintPending = false;
    update();
}

void LineView::unblockReset() {
    resetBlocked = false;
}

void LineView::startCurve() {
    // Marks the buffer as out of date for the new pass, unless a paint is still pending and its
    // picture must last.
    if (!paintPending) freshBuffer = false;
}

// Draws the finished pass and then holds it: with paintPending set, paintEvent shows the buffer as
// it is for 200 ms, even while the points are being replaced. resetBlocked keeps finishCurve and
// moveWindow from flushing again for 50 ms.
void LineView::flushPass() {
    paintPending = true;
    paintTimer->start(200);
    drawToDblBuf();
    resetBlocked = true;
    resetTimer->start(50);
    update();
}

// A pass that ends within the 50 ms after a flush is not drawn unless forced. freshBuffer is
// cleared before a forced drawing, so that this one starts over, but after flushPass, which
// completes the present picture and leaves the clean start to the next one.
void LineView::finishCurve(bool force) {
    if (resetBlocked) {
        freshBuffer = false;
        if (force) {
            drawToDblBuf();
            update();
        }
    } else if (force) {
        freshBuffer = false;
        drawToDblBuf();
        update();
    } else {
        if (isVisible()) flushPass();
        freshBuffer = false;
    }
}

void LineView::paintEvent(QPaintEvent*) {
    if (!paintPending) drawToDblBuf();
    QPainter p(this);
    p.drawPixmap(0, 0, bufferPixmap);
}

void LineView::resizeEvent(QResizeEvent*) {
    setChanged();
    // A buffer of the old size must not stay; for a view without points, prepareBuffer copies the
    // new grid only when bufferValid is off.
    bufferValid = false;
}

QPixmap LineView::getPixmap() {
    drawToDblBuf();
    QPixmap copy = bufferPixmap;
    if (!copy.isNull()) {
        QPainter p(&copy);
        p.drawPixmap(copy.rect(), overlayPixmap);
    }
    return copy;
}

QPointF LineView::getDataAverage() const {
    if (curves.isEmpty()) return QPointF(0, 0);
    double sx = 0, sy = 0;
    const double x0 = drawnWindow.x(), x1 = drawnWindow.x() + drawnWindow.width();
    for (const LvCurve* c : curves) {
        // Each curve's own mean counts once, however many points it has. A window of no width
        // takes all points.
        const QPointF a = drawnWindow.width() > 0 ? c->getAverage(x0, x1) : c->getAverage(0, 0);
        sx += a.x();
        sy += a.y();
    }
    return QPointF(sx / curves.size(), sy / curves.size());
}

// ---------------------------------------------------------------- window

void LineView::setWindow(const QRectF& r, QString ux, QString uy) {
    // Unchanged values end here, so repeated calls cost no new grid. An empty rectangle leaves
    // window alone, but the units are still taken.
    if (fuzzyEqual(r, window) && ux == unitX && uy == unitY) return;
    if (r.width() > 0 && r.height() > 0) window = r;
    unitX = ux;
    unitY = uy;
    gridValid = false;
    update();
}

// Returns whether pos lies outside the window, also when frozen, though the window then stays. The
// pass drawn so far is flushed before the window moves, so it is still shown in its old place.
// With a window from 0 to 10, pos 12 and fraction 0.1 the new one runs from 11 to 21.
bool LineView::moveWindow(double pos, double fraction) {
    if (window.x() <= pos && pos <= window.x() + window.width()) return false;
    if (frozen) return true;
    if (!resetBlocked && isVisible()) flushPass();
    freshBuffer = false;
    gridValid = false;
    window.moveLeft(pos - fraction * window.width());
    return true;
}

void LineView::freezeWindow(bool freeze) {
    frozen = freeze;
    if (freeze) window = drawnWindow;
    update();
}

// ---------------------------------------------------------------- selection

void LineView::setSelectionMode(LineView::SelectionMode mode) {
    // QRect() has its right edge one pixel left of its left one, which paintSelection takes as
    // nothing selected.
    selection = QRect();
    selectionMode = mode;
    paintSelection();
}

QRectF LineView::getSelection() const {
    const QPointF a = pixel2Unit(selection.topLeft());
    const QPointF b = pixel2Unit(selection.bottomRight());
    // normalized() is needed because the upper pixel has the larger y, and a drag may go in any
    // direction.
    return QRectF(a, b).normalized();
}

void LineView::paintSelection() {
    const QRect s = selection.normalized();
    const int x1 = s.left(), y1 = s.top(), x2 = s.right(), y2 = s.bottom();
    if (selectionMode == NoSelection || x2 < x1 || y2 < y1) {
        clearMask();
        return;
    }
    const int W = std::max(width(), 1), H = std::max(height(), 1);
    QBitmap mask(W, H);
    // In a mask color1 is visible and color0 a hole: the outlines are gaps through which the
    // parent shows, so they can move without touching the pixmaps.
    mask.fill(Qt::color1);
    QPainter p(&mask);
    p.setPen(QPen(QBrush(Qt::color0), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.setBrush(Qt::NoBrush);
    switch (selectionMode) {
        case RangeX:
            p.drawLine(x1, 0, x1, H);
            p.drawLine(x2, 0, x2, H);
            break;
        case PointX:
            p.drawLine(x1 - 1, 0, x1 - 1, H);
            p.drawLine(x1 + 2, 0, x1 + 2, H);
            break;
        case PointY:
            p.drawLine(0, y1 - 1, W, y1 - 1);
            p.drawLine(0, y1 + 2, W, y1 + 2);
            break;
        default:
            p.drawLine(x1, y1, x2, y1);
            p.drawLine(x2, y1, x2, y2);
            p.drawLine(x2, y2, x1, y2);
            p.drawLine(x1, y2, x1, y1);
            if (x2 - x1 >= 36 && y2 - y1 >= 18) {
                // Icon squares are holes; their arrows keep the widget visible.
                p.fillRect(x2 - 17, y1 + 2, 16, 16, Qt::color0);
                p.fillRect(x1 + 2, y1 + 2, 16, 16, Qt::color0);
                p.setPen(QPen(Qt::color1, 1));
                p.setBrush(Qt::color1);
                drawIcon(p, x2 - 17, y1 + 2, true);
                drawIcon(p, x1 + 2, y1 + 2, false);
            }
            break;
    }
    // The painter has to be done with the bitmap before it is used as a mask.
    p.end();
    setMask(mask);
}

void LineView::mousePressEvent(QMouseEvent* event) {
    event->ignore();
    QWidget::mousePressEvent(event);
    event->ignore();
    if (event->button() != Qt::LeftButton || selectionMode == NoSelection) return;
    const QPoint at(roundHalfUp(event->localPos().x()), roundHalfUp(event->localPos().y()));
    const QRect s = selection.normalized();
    const int x1 = s.left(), y1 = s.top(), x2 = s.right(), y2 = s.bottom();
    bool hit = false;
    const bool zoom = selectionMode == ZoomRect || selectionMode == ZoomRectLeft;
    if (zoom && x2 - x1 >= 18 && y2 - y1 >= 18) {
        if (QRect(QPoint(x2 - 18, y1), QPoint(x2 - 1, y1 + 17)).contains(at)) {
            hit = true;
            // Sent while selection still holds the old rectangle, so a directly connected slot can
            // read it with getSelection. 1 is the right icon, 2 the left.
            emit selAccepted(1);
        } else if (QRect(QPoint(x1, y1), QPoint(x1 + 17, y1 + 17)).contains(at)) {
            hit = true;
            emit selAccepted(2);
        }
    }
    // A press starts a new selection, after an icon too. In the zoom modes the second corner lies
    // one pixel before the first, an empty rectangle that shows nothing until the mouse moves;
    // ZoomRectLeft starts at the left edge of the data. The other modes begin with a single pixel.
    QPoint c1 = at, c2 = at;
    if (selectionMode == ZoomRectLeft && !hit) c1 = QPoint(dataArea().left(), at.y());
    if (zoom) c2 = QPoint(c1.x() - 1, c1.y() - 1);
    selection = QRect(c1, c2);
    emit selected();
    paintSelection();
}

void LineView::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    if (event->buttons() != Qt::LeftButton || selectionMode == NoSelection) return;
    const QPoint at(roundHalfUp(event->localPos().x()), roundHalfUp(event->localPos().y()));
    if (selectionMode == PointX || selectionMode == PointY) {
        // Point selections move as a whole and keep their size; the others keep the first corner
        // and let the second follow the mouse.
        const int dx = selection.right() - selection.left();
        const int dy = selection.bottom() - selection.top();
        const int x1 = at.x() - dx / 2, y1 = at.y() - dy / 2;
        selection = QRect(QPoint(x1, y1), QPoint(x1 + dx, y1 + dy));
    } else {
        selection.setBottomRight(at);
    }
    emit selected();
    paintSelection();
    event->accept();
}

void LineView::wheelEvent(QWheelEvent* event) {
    event->ignore();
    emit wheelEventReceived(event);
}

bool LineView::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseMove && type != QEvent::Wheel)
        return false;
    const bool fromParent = watched == parentWidget();
    // A press on the selection outlines, which are holes in the mask, reaches
    // the parent instead of this widget; anywhere else the event was handled
    // here already and only travels on to the parent because it stayed ignored.
    auto handledHere = [&](const QPointF& parentPos) {
        if (!fromParent) return false;
        const QPoint p = parentPos.toPoint() - pos();
        return rect().contains(p) && (mask().isEmpty() || mask().contains(p));
    };
    const QPointF offset = fromParent ? QPointF(pos()) : QPointF();
    if (type == QEvent::Wheel) {
        auto* we = static_cast<QWheelEvent*>(event);
        if (handledHere(we->position())) return false;
        wheelEvent(we);
        return we->isAccepted();
    }
    auto* me = static_cast<QMouseEvent*>(event);
    if (handledHere(me->localPos())) return false;
    // The event is repeated in this widget's coordinates: with the widget at (30, 0), x = 50 in
    // the parent is 20 here. It starts out ignored, so the return value tells whether the handler
    // took it and the watched object should not see it.
    QMouseEvent own(type, me->localPos() - offset, me->windowPos(), me->screenPos(), me->button(),
                    me->buttons(), me->modifiers());
    own.ignore();
    if (type == QEvent::MouseButtonPress)
        mousePressEvent(&own);
    else if (type == QEvent::MouseMove)
        mouseMoveEvent(&own);
    else
        mouseReleaseEvent(&own);
    return own.isAccepted();
}

// ---------------------------------------------------------------- grid and scales

QRect LineView::calcTagPosition(QString text, int pos, bool atLeft) const {
    const QRect b = fontMetrics().boundingRect(text);
    const int tw = b.width(), th = b.height();
    const int W = width(), H = height();
    int x1, x2, y1, y2;
    // The text is centred on pos and pushed back when it leaves the widget, the right edge before
    // the left, so a text too wide starts at 0. makeGrid uses the push to place the x unit: in a
    // width of 300, a text 40 wide at pos 10000 ends up from 257 to 298.
    if (!atLeft) {
        x1 = pos - (tw + 1) / 2;
        x2 = x1 + tw + 1;
        y1 = H - th;
        y2 = H - 1;
        if (x2 > W - 1) {
            x2 = W - 2;
            x1 = W - 2 - (tw + 1);
        }
        if (x1 < 0) {
            x2 -= x1;
            x1 = 0;
        }
    } else {
        x1 = 0;
        x2 = tw + 1;
        y1 = pos - (th - 1) / 2 + 1;
        y2 = y1 + th - 1;
        if (y2 > H - 1) {
            y2 = H - 1;
            y1 = H - th;
        }
        if (y1 < 0) {
            y2 -= y1;
            y1 = 0;
        }
    }
    return QRect(QPoint(x1, y1), QPoint(x2, y2));
}

void LineView::makeGrid() {
    const int W = std::max(width(), 1), H = std::max(height(), 1);
    gridPixmap = QPixmap(W, H);
    overlayPixmap = QPixmap(W, H);
    gridPixmap.fill(backgroundColor);
    overlayPixmap.fill(Qt::transparent);
    labels.clear();
    const double x0 = drawnWindow.x(), y0 = drawnWindow.y();
    const double w = drawnWindow.width(), h = drawnWindow.height();
    if (!(w > 0) || !(h > 0)) return;
    QPainter g(&gridPixmap);
    QPainter o(&overlayPixmap);
    o.setFont(font());

    // One line of x labels below the data, the widest y label (or the y unit
    // text) left of it; neither strip takes more than half the widget. The y
    // ticks follow the data area's height, the x ticks its width.
    const int textHeight = calcTagPosition(QStringLiteral("0"), 0, false).height();
    // The order matters: the y ticks need the bottom margin, the left margin needs the y labels,
    // and the x ticks need the width that is left.
    marginBottom = std::min(textHeight + 2 * ticklabels::kPad, H / 2);
    marginLeft = 0;
    const int Hd = H - marginBottom;
    Raster ry(drawnWindow, QSize(W, Hd));
    // The first character of a unit is a switch that mid(1) cuts off the text; '-' sets the scale
    // to 1, so the numbers stay undivided.
    if (unitY.startsWith(QLatin1Char('-'))) ry.scaleY = 1;
    if (fixedYDiv) ry.stepY = yDivision;
    yDivision = ry.stepY;
    double copy = ry.scaleY;
    const QString yText =
        algoGetPrintablePrefix(algoNormalize(&copy, ' ', nullptr, 100)) + unitY.mid(1);
    const int d = algoDigits((y0 + h) / ry.scaleY, ry.stepY / ry.scaleY);
    auto yLabel = [&](double t) {
        // Adding up steps can leave a tiny remainder where 0 is meant, so a tick closer to 0 than
        // 1/1024 of a step is printed as 0.
        if (std::fabs(t) * 1024 < ry.stepY) return QString::number(0.0, 'g', std::max(d, 1));
        const double value = t / ry.scaleY;
        int k = 0;
        while (std::fabs(value) > 1 && std::pow(10.0, k) < std::fabs(value) && k < 400) ++k;
        return QString::number(value, 'g', std::max(d + k, 1));
    };
    // A step that does not advance the tick would never end a loop.
    const bool yTicks = ry.stepY > 0 && y0 + ry.stepY > y0;
    int widest = calcTagPosition(yText, 0, true).width();
    if (yTicks)
        for (double t = ry.firstY; t < y0 + h; t += ry.stepY)
            widest = std::max(widest, calcTagPosition(yLabel(t), 0, true).width());
    marginLeft = std::min(widest + 2 * ticklabels::kPad, W / 2);
    const QRect data = dataArea();
    const int Wd = data.width();
    Raster rx(drawnWindow, QSize(Wd, Hd));
    if (unitX.startsWith(QLatin1Char('-'))) rx.scaleX = 1;
    copy = rx.scaleX;
    const QString xText =
        algoGetPrintablePrefix(algoNormalize(&copy, ' ', nullptr, 100)) + unitX.mid(1);
    // The same mapping as in unit2Pixel, so grid lines and data meet.
    auto column = [&](double v) { return data.left() + truncPixel(Wd * (v - x0) / w); };
    auto row = [&](double v) { return (Hd - 1) - truncPixel(Hd * (v - y0) / h); };

    // Markers go to the overlay and so lie above the curves; the grid lines go to the pixmap below
    // them.
    configPainter(o, 2, markerColor, Qt::SolidLine, backgroundColor);
    for (double v : horizontalLines) {
        const int py = row(v * ry.scaleY);
        if (py > 0 && py <= data.bottom()) o.drawLine(data.left(), py, W - 1, py);
    }
    for (double v : verticalLines) {
        const int px = column(v);
        if (px >= data.left() && px <= data.right()) o.drawLine(px, 0, px, data.bottom());
    }
    configPainter(g, 0, gridColor, Qt::DotLine, backgroundColor);
    configPainter(o, 0, gridColor, Qt::DotLine, backgroundColor);

    // The numbers stand in their strips beside the data area: the x labels
    // along the bottom, the y labels right-aligned on the left. The unit texts
    // come first (a tick label yields to them); a tick outside the data area
    // has neither line nor label.
    const QRect xStrip(0, data.bottom() + 1, W, H - data.height());
    const QRect yStrip(0, 0, data.left(), data.height());
    auto rightAligned = [&](QRect b) {
        b.moveRight(data.left() - 1 - ticklabels::kPad);
        return b;
    };
    QVector<QRect> taken;
    const QRect tx = calcTagPosition(xText, 10000, false);
    const QRect ty = rightAligned(calcTagPosition(yText, -1, true));
    ticklabels::addFixed(labels, xText, tx, xStrip, taken);
    ticklabels::addFixed(labels, yText, ty, yStrip, taken);
    if (rx.stepX > 0 && x0 + rx.stepX > x0) {
        for (double t = rx.firstX; t < x0 + w; t += rx.stepX) {
            const int px = column(t);
            const double value = std::fabs(t) * 1024 < rx.stepX ? 0.0 : t / rx.scaleX;
            const QString text = QString::number(value, 'g', 6);
            const QRect b = calcTagPosition(text, px, false);
            const bool line = px >= data.left() && px <= data.right();
            if (line) g.drawLine(px, 0, px, data.bottom());
            labels.x.push_back(ticklabels::tick(t, px, line, text, b, xStrip));
        }
        ticklabels::keepNearTicks(labels.x, Wd * rx.stepX / w, false);
        ticklabels::layoutAxis(labels.x, rx.stepX, Wd * rx.stepX / w, false, xStrip, taken);
    }
    if (yTicks) {
        for (double t = ry.firstY; t < y0 + h; t += ry.stepY) {
            const int py = row(t);
            const QString text = yLabel(t);
            const QRect b = rightAligned(calcTagPosition(text, py, true));
            const bool line = py >= 0 && py <= data.bottom();
            if (line) g.drawLine(data.left(), py, W - 1, py);
            labels.y.push_back(ticklabels::tick(t, py, line, text, b, yStrip));
        }
        ticklabels::keepNearTicks(labels.y, Hd * ry.stepY / h, true);
        ticklabels::layoutAxis(labels.y, ry.stepY, Hd * ry.stepY / h, true, yStrip, taken);
    }
    ticklabels::paint(o, labels, backgroundColor);
    if (statusWidget) {
        // If the first tick is exactly one step in, the left edge is itself a tick and is shown as
        // the start.
        const double fx = rx.firstX == x0 + rx.stepX ? x0 : rx.firstX;
        statusWidget->setText(QStringLiteral("X: %1 %2   + %3 %4/div    Y: %5 %6   + %7 %8/div")
                                  .arg(fx / rx.scaleX)
                                  .arg(xText)
                                  .arg(rx.stepX / rx.scaleX)
                                  .arg(xText)
                                  .arg(ry.firstY / ry.scaleY)
                                  .arg(yText)
                                  .arg(ry.stepY / ry.scaleY)
                                  .arg(yText));
    }
}

// ---------------------------------------------------------------- ScaleGraph

ScaleGraph::ScaleGraph(QWidget* parent) : QWidget(parent) {
    qth_setWidgetColor(this, QColor(255, 255, 224), false);
    setAutoFillBackground(true);
    setMinimumWidth(25);
}

void ScaleGraph::setAbsMin(double value) {
    absMin = value;
    if (absMin < absMax) update();
}

void ScaleGraph::setAbsMax(double value) {
    absMax = value;
    if (absMax > absMin) update();
}

void ScaleGraph::setWindow(const QRectF& window) {
    winMin = window.y();
    winMax = window.y() + window.height();
    if (absMax > absMin) update();
}

// Both fractions are of H - 2 and count from the top. With H = 102, a range of 0 to 10 and a
// window from 5 to 7.5, the bar starts at 25 and is 25 long. Without a range the bar takes the
// full height.
void ScaleGraph::barGeometry(int* top, int* length) const {
    const int H = height();
    const double range = absMax - absMin;
    double topFraction = 0, sizeFraction = 1;
    if (range > 0) {
        const double a = (winMax - absMin) / range;
        sizeFraction = (winMax - winMin) / range;
        topFraction = a <= 0 ? 1 : (a < 1 ? 1 - a : 0);
    }
    int t = algoNearest(topFraction * (H - 2));
    int l = algoNearest(std::min(1.0, std::max(0.0, sizeFraction)) * (H - 2));
    // A bar too thin to see gets 2 pixels and is moved up if it would pass the lower border.
    if (l < 1) {
        l = 2;
        t = std::min(t, H - 4);
        if (t <= 0) t = 1;
    }
    *top = t;
    *length = l;
}

void ScaleGraph::paintEvent(QPaintEvent*) {
    const int W = width(), H = height();
    int top = 0, length = 0;
    barGeometry(&top, &length);
    QPainter p(this);
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(QPoint(W / 10, 0), QPoint(W - 2, H - 2)));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(173, 216, 230));
    p.drawRect(QRect(QPoint(W / 10 + 1, top + 1), QPoint(W - 2, top + length)));
}

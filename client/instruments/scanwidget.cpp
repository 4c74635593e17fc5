/*
 * Draws the scan area and turns mouse actions into requests for a new range. Confirmed geometry
 * lives in covFrame and rngFrame, which the setters write; a drag changes the preview frames
 * alone, sends the difference as signals and is replaced by the confirmed frames once its timer
 * runs out. Positions are computed in nested coordinate frames and end in viewport pixels whose y
 * grows upwards, so drawing passes through coord2Qt. Nothing but white is painted until the
 * required values have arrived; the view is then fitted to coverage, decorations and paths.
 */
#include "client/instruments/scanwidget.h"

#include <QBitmap>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "base/algo.h"
#include "client/instruments/images/pin64.xpm"
#include "client/instruments/images/rectangle.xbm"
#include "client/instruments/images/redpoint.xpm"
#include "client/instruments/images/turn.xbm"
#include "client/instruments/shape.h"
#include "display/views/ticklabels.h"
#include "util/qthelpers.h"
#include "util/substwidget.h"

namespace {

constexpr double twoPi = 2 * 3.141592653589793;
// Rotations travel in 1/65536 of a full turn.
constexpr double rotationUnit = 65536;
// The server's index limit of the path-mode points.
constexpr int maxPathModePoints = 200;
// Serves twice: as the least time between two sends during a drag, and as the time the preview
// stays after the last event while the echo is awaited.
constexpr int previewMs = 250;
constexpr int autoZoomMs = 1500;
constexpr int saturationHoldMs = 500;

QPointF centerOf(const QRectF& r) {
    return QPointF(r.x() + r.width() / 2, r.y() + r.height() / 2);
}

// Halves go towards plus infinity, so 2.5 gives 3 and -2.5 gives -2. The spacing of rounded
// positions thus does not change across zero.
int roundHalfUp(double v) {
    return static_cast<int>(std::floor(v + 0.5));
}

// XBM data stores the leftmost pixel in the lowest bit, hence the LSB format. The hot spot (7, 7)
// is near the middle of the 16 x 16 picture.
QCursor bitmapCursor(const unsigned char* bits, const unsigned char* mask) {
    return QCursor(QBitmap::fromData(QSize(16, 16), bits, QImage::Format_MonoLSB),
                   QBitmap::fromData(QSize(16, 16), mask, QImage::Format_MonoLSB), 7, 7);
}

}  // namespace

// The frames form a tree: coverage, drag and view hang under the absolute frame, the range and its
// preview under the coverage. Moving the coverage therefore carries the range with it.
ScanWidget::ScanWidget(QWidget* parent)
    : QWidget(parent),
      absFrame(nullptr),
      covFrame(&absFrame),
      previewCovFrame(&absFrame),
      rngFrame(&covFrame),
      previewRngFrame(&covFrame),
      dragFrame(&absFrame),
      viewFrame(&absFrame),
      previewTimer(new QTimer(this)),
      saturationTimer(new QTimer(this)),
      autoZoomTimer(new QTimer(this)),
      marker(new QLabel(this)),
      cursorTurn(bitmapCursor(turn_bits, turn_msk_bits)),
      cursorRect(bitmapCursor(rectangle_bits, rectangle_msk_bits)) {
    setAcceptDrops(true);
    // Moves without a pressed button are needed too: they choose the operation and cursor for the
    // next drag.
    setMouseTracking(true);
    // paintEvent fills every pixel itself, white.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);

    const QPixmap dot(redpoint_xpm);
    marker->setPixmap(dot);
    marker->setFixedSize(dot.size());
    marker->hide();

    // Started here so that the first drag step has a valid elapsed time to compare.
    sendClock.start();
    previewTimer->setSingleShot(true);
    connect(previewTimer, &QTimer::timeout, this, &ScanWidget::finishPreview);
    saturationTimer->setSingleShot(true);
    saturationTimer->setInterval(saturationHoldMs);
    connect(saturationTimer, &QTimer::timeout, this, &ScanWidget::saturationHoldEnded);
    autoZoomTimer->setSingleShot(true);
    connect(autoZoomTimer, &QTimer::timeout, this, &ScanWidget::zoomMin);
}

ScanWidget::~ScanWidget() = default;

QRect ScanWidget::previewMarkRect() const {
    // A QRect made from two points includes both, so this is 16 x 16 pixels in the bottom-right
    // corner. The grid labels keep clear of it during a preview.
    return QRect(QPoint(width() - 16, height() - 16), QPoint(width() - 1, height() - 1));
}

QSize ScanWidget::sizeHint() const {
    return QSize(prefSize, prefSize);
}

// ---- conversions -------------------------------------------------------------

QPoint ScanWidget::toViewport(const QPointF& widgetPos) const {
    // Qt counts rows from the top, the viewport from the bottom: in a widget 100 pixels high, row
    // 0 becomes 99 and row 99 becomes 0.
    return QPoint(algoNearest(widgetPos.x()), algoNearest(height() - 1 - widgetPos.y()));
}

QPoint ScanWidget::coord2Qt(const QPointF& p) const {
    // The same flip as in toViewport, which undoes it.
    return QPoint(algoNearest(p.x()), algoNearest(height() - 1 - p.y()));
}

QPoint ScanWidget::coord2Qt(int x, int y) const {
    return coord2Qt(QPointF(x, y));
}

QPolygon ScanWidget::coord2Qt(const QPolygonF& polygon) const {
    QPolygon out;
    out.reserve(polygon.size());
    for (const QPointF& p : polygon) out << coord2Qt(p);
    return out;
}

QPoint ScanWidget::convertWidgetPos2Abs(QPoint pos) const {
    const QPointF a = viewFrame.transformToParent(QPointF(toViewport(pos)));
    return QPoint(roundHalfUp(a.x()), roundHalfUp(a.y()));
}

int ScanWidget::getCurrentRotation() const {
    // A quarter turn, pi / 2, gives 16384.
    return algoNearest(rngFrame.getAngle() * rotationUnit / twoPi);
}

QPoint ScanWidget::getRangeOrigin() const {
    // The result is in the frame the range hangs under: the coverage, or the absolute frame after
    // setRangeOriginAbs(true).
    const QPointF c = rngFrame.transformToParent(centerOf(rngFrame.getRect()));
    return QPoint(roundHalfUp(c.x()), roundHalfUp(c.y()));
}

QPointF ScanWidget::getVoltageZeroInCov() const {
    // In unipolar mode the coverage's corner lies on covOrigin and this is (0, 0). In bipolar mode
    // covOrigin is the centre: with sizes of 500 the frame is 1000 wide and the zero lies at (500,
    // 500).
    return covOrigin - covFrame.getOrigin();
}

QString ScanWidget::formatValue(double value, const QString& unit) {
    // The value is a copy, so it can be scaled in place to match the returned prefix.
    const char prefix = algoNormalize(&value, ' ', nullptr, 3);
    return QString("%1 %2").arg(value, 0, 'g', 3).arg(algoGetPrintablePrefix(prefix) + unit);
}

// ---- viewport and zoom -----------------------------------------------------------

void ScanWidget::zoom(double factor, QPoint center) {
    // The scale is absolute units per pixel, so a factor below 1 zooms in.
    const double s = viewFrame.getScale();
    // One pixel never shows less than one absolute unit.
    if (s * factor > 1) {
        // Keeps the absolute point at center where it is on the screen. With origin 0 and scale
        // 10, pixel 100 shows 1000; at scale 5 it would show 500, so the origin moves by 500.
        const QPointF before = viewFrame.transformToParent(center);
        viewFrame.scale(s * factor);
        viewFrame.move(viewFrame.getOrigin() + before - viewFrame.transformToParent(center));
    }
    update();
}

void ScanWidget::zoomIn() {
    const int w = width() - 1;
    const int h = height() - 1;
    // The factor is 1 / sqrt(2), so two steps halve the scale, and zoomOut with sqrt(2) undoes one
    // step.
    zoom(0.7071067811865476, QPoint(w / 2, h - h / 2));
}

void ScanWidget::zoomOut() {
    const int w = width() - 1;
    const int h = height() - 1;
    zoom(1.4142135623730951, QPoint(w / 2, h - h / 2));
}

void ScanWidget::zoomOn(QRectF r) {
    const double w = width();
    const double h = height();
    // A rectangle without area would leave the view without a finite scale.
    if (w >= 1 && h >= 1 && r.width() > 0 && r.height() > 0 && std::isfinite(r.width()) &&
        std::isfinite(r.height())) {
        const double a = w / h;
        const double e = r.width() / r.height();
        // The rectangle gets half its size as extra room and is then widened along one axis to the
        // widget's proportions. A 100 x 100 rectangle in a 200 x 100 widget has a = 2 and e = 1,
        // so the view shows 300 x 150 units at a scale of 1.5.
        const double vw = a > e ? a * 1.5 * r.width() / e : 1.5 * r.width();
        const double vh = a > e ? 1.5 * r.height() : e * 1.5 * r.height() / a;
        // One scale serves both axes, because vw : vh equals w : h.
        viewFrame.scale(vw / w);
        viewFrame.move(QPointF(r.x() + r.width() / 2 - vw / 2, r.y() + r.height() / 2 - vh / 2));
        // Set after a real fit only, so paintScanWidget tries again as long as the rectangle had
        // no area.
        flags |= InitZoomed;
    }
    update();
}

void ScanWidget::zoomRange() {
    // The envelope encloses the range even when it is turned.
    zoomOn(rngFrame.calcEnvelope(rngFrame.getRect(), &absFrame));
}

void ScanWidget::zoomMin() {
    QRectF e = covFrame.calcEnvelope(covFrame.getRect(), &absFrame);
    for (const auto& d : decos) e |= d->frame.calcEnvelope(d->frame.getRect(), &absFrame);
    // The path functions deliver viewport pixels, so the points are taken back to absolute units
    // through the view as it is before the fit. A single point or a line exactly along an axis has
    // a box without area and is left out.
    auto uniteBox = [&](const QPolygonF& viewportPoints) {
        const QRectF box = viewFrame.transformTo(viewportPoints, &absFrame).boundingRect();
        if (box.width() > 0 && box.height() > 0) e |= box;
    };
    for (const QPolygonF& line : calcLithPath()) uniteBox(line);
    uniteBox(calcPathModePath());
    zoomOn(e);
}

void ScanWidget::moveViewport(QPoint shift) {
    // The shift is in absolute units, not pixels.
    viewFrame.move(viewFrame.getOrigin() + shift);
    update();
}

void ScanWidget::resizeEvent(QResizeEvent* event) {
    const QSize o = event->oldSize();
    const QSize n = event->size();
    // The first resize event carries an invalid old size; there is no earlier view to keep then,
    // and the range is fitted instead.
    if (o.width() > 0 && o.height() > 0 && n.width() > 0 && n.height() > 0) {
        // Same scale, same centre.
        const QRectF e1 = viewFrame.calcEnvelope(QRectF(0, 0, o.width(), o.height()), &absFrame);
        const QRectF e2 = viewFrame.calcEnvelope(QRectF(0, 0, n.width(), n.height()), &absFrame);
        viewFrame.move(QPointF(e1.x() + e1.width() / 2 - e2.width() / 2,
                               e1.y() + e1.height() / 2 - e2.height() / 2));
    } else {
        zoomRange();
    }
}

void ScanWidget::wheelEvent(QWheelEvent* event) {
    event->accept();
    const Qt::KeyboardModifiers m = event->modifiers();
    const bool ctrl = m & Qt::ControlModifier;
    const bool shift = m & Qt::ShiftModifier;
    // Modifier keys make the steps coarser: 1.1 alone, 1.3 with Ctrl or Shift, 1.9 with both.
    const double factor = ctrl && shift ? 1.9 : ctrl || shift ? 1.3 : 1.1;
    const QPoint at = toViewport(event->position());
    // A wheel turned away from the user gives a positive delta and zooms out. The point under the
    // pointer stays in place.
    zoom(event->angleDelta().y() > 0 ? factor : 1 / factor, at);
}

// ---- coverage and range ---------------------------------------------------------

void ScanWidget::setCoverage() {
    // The centre before the change, compared below with the one after it to find out how far the
    // coverage has moved.
    const QPointF c0 = covFrame.transformTo(centerOf(covFrame.getRect()), &absFrame);
    if (unipolar) {
        covFrame.setRect(QRectF(0, 0, covSize.x(), covSize.y()));
        covFrame.move(covOrigin);
    } else {
        // Bipolar coverage reaches covSize to each side of covOrigin, so it is twice as large and
        // is placed by its centre, while unipolar coverage is placed by its corner.
        covFrame.setRect(QRectF(0, 0, 2 * covSize.x(), 2 * covSize.y()));
        covFrame.moveCenter(covOrigin);
    }
    const QPointF c1 = covFrame.transformTo(centerOf(covFrame.getRect()), &absFrame);
    // The view follows the coverage by whole units.
    viewFrame.move(viewFrame.getOrigin() +
                   QPointF(roundHalfUp(c1.x() - c0.x()), roundHalfUp(c1.y() - c0.y())));
    update();
    // The range's centre is measured from the voltage zero, whose place in the coverage frame has
    // just been set again.
    setRangeOrigin();
}

void ScanWidget::setRangeOrigin() {
    rngFrame.moveCenter(getVoltageZeroInCov() + rangeOrigin);
}

void ScanWidget::setCoverageOriginX(int x) {
    covOrigin.setX(x);
    setCoverage();
    initUpdate(InitCovOriginX, true);
}

void ScanWidget::setCoverageOriginY(int y) {
    covOrigin.setY(y);
    setCoverage();
    initUpdate(InitCovOriginY, true);
}

void ScanWidget::setCoverageSizeX(int x) {
    covSize.setX(x);
    setCoverage();
    // A size of 0 or less does not count as received, so the display stays incomplete until a
    // usable one arrives.
    initUpdate(InitCovSizeX, x > 0);
}

void ScanWidget::setCoverageSizeY(int y) {
    covSize.setY(y);
    setCoverage();
    initUpdate(InitCovSizeY, y > 0);
}

void ScanWidget::setRangeOriginX(int x) {
    rangeOrigin.setX(x);
    setRangeOrigin();
    initUpdate(InitRangeOriginX, true);
}

void ScanWidget::setRangeOriginY(int y) {
    rangeOrigin.setY(y);
    setRangeOrigin();
    initUpdate(InitRangeOriginY, true);
}

void ScanWidget::setRangeOriginAbs(bool abs) {
    if (abs != originAbs) {
        // Re-hung so that nothing moves on the screen.
        const CoordSystem* parent = abs ? &absFrame : &covFrame;
        // Both the confirmed and the preview frame change parent together, since later code copies
        // one to the other and compares them.
        rngFrame.clone(rngFrame.reparent(parent));
        previewRngFrame.clone(previewRngFrame.reparent(parent));
        originAbs = abs;
    }
    update();
}

void ScanWidget::setRangeSizeX(int x) {
    const QRectF r = rngFrame.getRect();
    // The range grows or shrinks equally to both sides, because the server's origin is its centre.
    rngFrame.setRectKeepCenter(QRectF(r.x(), r.y(), x, r.height()));
    initUpdate(InitRangeSizeX, x > 0);
}

void ScanWidget::setRangeSizeY(int y) {
    const QRectF r = rngFrame.getRect();
    rngFrame.setRectKeepCenter(QRectF(r.x(), r.y(), r.width(), y));
    initUpdate(InitRangeSizeY, y > 0);
}

void ScanWidget::setRangeRotation(int r) {
    // An absolute angle about the range's centre: 16384 turns it by a quarter from its unturned
    // position.
    rngFrame.rotateCenter(r * twoPi / rotationUnit);
    initUpdate(InitRotation, true);
}

void ScanWidget::setUnipolar(bool unipol) {
    if (unipol != unipolar) {
        unipolar = unipol;
        setCoverage();  // places the range as well
    }
    initUpdate(InitUnipolar, true);
}

void ScanWidget::setScanPosLine(bool line) {
    scanPosLine = line;
    update();
}

void ScanWidget::setScannerPos(QPoint pos, bool on) {
    scannerPos = pos;
    scannerPosShown = on;
    update();
}

void ScanWidget::setSquare(bool sq) {
    // No repaint is needed: the flag takes effect in the next resize drag.
    square = sq;
}

void ScanWidget::setPrefSize(int s) {
    prefSize = s;
}

void ScanWidget::setPathModePointX(int index, int x) {
    // Points may arrive in any order, so the list is filled with (0, 0) up to the index: index 5
    // on an empty list makes six points. The bound keeps a wrong index from growing the list
    // without limit.
    if (index < 0 || index >= maxPathModePoints) return;
    while (pathPoints.size() <= index) pathPoints << QPointF(0, 0);
    pathPoints[index].setX(x);
}

void ScanWidget::setPathModePointY(int index, int y) {
    if (index < 0 || index >= maxPathModePoints) return;
    while (pathPoints.size() <= index) pathPoints << QPointF(0, 0);
    pathPoints[index].setY(y);
    update();
}

void ScanWidget::setPathModeGridX(int x) {
    gridCount.setX(x);
    update();
}

void ScanWidget::setPathModeGridY(int y) {
    gridCount.setY(y);
    update();
}

void ScanWidget::setPathMode(int mode) {
    pathMode = mode;
    update();
}

void ScanWidget::setPath(const Path* path) {
    // Borrowed, not copied: each paint and each zoomMin reads the path again, so the owner must
    // set another path or null before deleting it.
    lithPath = path;
    update();
}

void ScanWidget::setScanPath(QPointF start, QPointF stop, QPointF step, bool on) {
    scanPathStart = start;
    scanPathStop = stop;
    scanPathStep = step;
    scanPathShown = on;
}

void ScanWidget::setDriftEnable(bool enable) {
    driftEnabled = enable;
    update();
}

void ScanWidget::setDriftX(int driftX) {
    drift.setX(driftX);
    update();
}

void ScanWidget::setDriftY(int driftY) {
    drift.setY(driftY);
    update();
}

void ScanWidget::setStdPointer(bool on) {
    // The operation and cursor change with the next mouse move.
    stdPointer = on;
}

void ScanWidget::setViewEnable(ViewFlag f) {
    viewFlags = f;
}

// ---- completion --------------------------------------------------------------------

void ScanWidget::initUpdate(int bits, bool apply) {
    // A value that does not count leaves the flags and the timers as they are.
    if (!apply) return;
    const int old = flags;
    flags |= bits;
    const bool complete = (flags & InitRequired) == InitRequired;
    const bool wasComplete = (old & InitRequired) == InitRequired;
    // Starts the delayed fit when the last required value comes in, and pushes it back by the full
    // time for each counted value that arrives while it is pending. Once the timer has fired,
    // later values no longer change the zoom.
    if (complete && (!wasComplete || autoZoomTimer->isActive())) {
        // A burst of values ends in one fit, after the last of them.
        autoZoomTimer->start(autoZoomMs);
        if (previewTimer->isActive()) previewTimer->start(previewMs);
    } else if (previewTimer->isActive()) {
        // The drag preview stays until the echo has settled.
        previewTimer->start(previewMs);
    } else {
        update();
    }
}

void ScanWidget::delayedAutoZoom() {
    // Forgets which values have arrived and that the view was fitted. The next complete set of
    // values then starts the fit again.
    flags = 0;
}

void ScanWidget::skipInitCheck() {
    // Marks the whole required set as received at once, which starts the delayed fit like real
    // values do.
    initUpdate(InitRequired, true);
}

// ---- size and rotation requests ------------------------------------------------------

bool ScanWidget::checkIntLimits(CoordSystem& frame) {
    // Positions are sent as ints in absolute units, so the envelope of the turned frame has to
    // stay within them. It must also be more than 1 unit wide and high, which keeps a drag from
    // shrinking a range to nothing.
    const QRectF e = frame.calcEnvelope(frame.getRect(), &absFrame);
    const double lim = 2147483647;
    return e.x() > -lim && e.x() + e.width() < lim && e.y() > -lim && e.y() + e.height() < lim &&
           e.width() < lim && e.height() < lim && e.width() > 1 && e.height() > 1;
}

bool ScanWidget::multSize(double factor, bool testOnly) {
    const QRectF r = rngFrame.getRect();
    double w = r.width() * factor;
    double h = r.height() * factor;
    if (factor > 1) {
        // Growing always gains at least one unit.
        w = std::max(w, r.width() + 1);
        h = std::max(h, r.height() + 1);
    }
    // Tried on a copy; the confirmed range changes when the server returns the new size.
    CoordSystem copy(rngFrame);
    copy.setRectKeepCenter(QRectF(r.x(), r.y(), w, h));
    const bool ok = checkIntLimits(copy);
    if (ok && !testOnly) {
        emit newSizeX(algoNearest(w));
        emit newSizeY(algoNearest(h));
    }
    return ok;
}

bool ScanWidget::rotateRelative(int rot, bool testOnly) {
    const QRectF r = rngFrame.getRect();
    bool ok = true;
    // A quarter turn maps a square onto itself, so it always fits.
    if (r.width() != r.height()) {
        // The copy is turned about its centre and has to stay inside its parent's rectangle. A
        // long range near a border may fail this although it fits unturned.
        CoordSystem copy(rngFrame);
        copy.rotateCenter(rngFrame.getAngle() + rot * twoPi / rotationUnit);
        ok = copy.checkRectInParentRect();
    }
    // The turn is emitted relative to the present angle, unlike newRotation, which carries an
    // absolute one.
    if (ok && !testOnly) emit jumpRot(rot);
    return ok;
}

// ---- saturation ------------------------------------------------------------------

void ScanWidget::setSaturationFlags(int f) {
    if (f != 0) {
        // A new indication stays for at least the hold time.
        if (saturation == 0) saturationTimer->start();
        saturation = f;
        deferredSaturationClear = false;
    } else if (saturation != 0) {
        // Example: flags at 0 ms and a clear at 200 ms keep the edges marked until the timer fires
        // at 500 ms. A new nonzero value in between cancels the pending clear.
        if (saturationTimer->isActive())
            deferredSaturationClear = true;
        else
            saturation = 0;
    }
    update();
}

void ScanWidget::saturationHoldEnded() {
    // Without a pending clear the indication simply stays, until a zero arrives.
    if (deferredSaturationClear) clearSaturationFlags();
}

void ScanWidget::clearSaturationFlags() {
    deferredSaturationClear = false;
    saturation = 0;
    update();
}

// ---- paths ---------------------------------------------------------------------

QPolygonF ScanWidget::calcPathModePath() const {
    // A positive mode is the number of points to connect, limited to those received. Mode -1 takes
    // up to three corners of a grid, and the remaining modes give no points.
    int n = 0;
    if (pathMode > 0)
        n = std::min(pathPoints.size(), pathMode);
    else if (pathMode == -1)
        n = std::min(pathPoints.size(), 3);
    QPolygonF out;
    for (int i = 0; i < n; ++i) out << absFrame.transformTo(pathPoints[i], &viewFrame);
    return out;
}

QList<QPolygonF> ScanWidget::calcLithPath() const {
    QList<QPolygonF> out;
    if (!lithPath) return out;
    // Positions are relative to the confirmed range's centre, turned with it.
    const QPointF c = centerOf(rngFrame.getRect());
    // The range frame expressed directly under the view, so one transformToParent leads from range
    // coordinates to viewport pixels.
    const CoordSystem n = rngFrame.reparent(&viewFrame);
    QPolygonF segment;
    // Turns the collected exposure into one polyline in viewport pixels. Adding c moves the path's
    // zero to the range's centre: in a range 1000 wide, x = 0 lands at 500.
    auto close = [&] {
        if (segment.isEmpty()) return;
        QPolygonF line;
        line.reserve(segment.size());
        for (const QPointF& p : segment) line << n.transformToParent(p + c);
        out << line;
        segment.clear();
    };
    // Moves with the beam off draw nothing. Move (0, 0), beam on, Move (10, 0), beam off gives one
    // line with two points; without the second move one point is left, which is painted as a dot.
    bool on = false;
    const LithoCommand* previous = nullptr;
    for (const LithoCommand& cmd : lithPath->commands) {
        if (cmd.type == LithoCommand::Beam) {
            if (cmd.beamOn && !on) {
                // The beam comes on where the tip stands.
                if (previous) segment << QPointF(previous->x, previous->y);
                on = true;
            } else if (!cmd.beamOn && on) {
                on = false;
                close();
            }
        } else if (cmd.type == LithoCommand::Move && on) {
            segment << QPointF(cmd.x, cmd.y);
        }
        previous = &cmd;
    }
    // A path that ends with the beam still on has an open segment left.
    close();
    return out;
}

// ---- decorations -----------------------------------------------------------------

void ScanWidget::addDecoration(const QPixmap& pixmap, const QRectF& rect, double angle) {
    if (pixmap.isNull()) return;  // an image without pixels has no scale
    // The frame's units are image pixels and its scale is absolute units per pixel: an image 100
    // pixels wide covering 1000 units gets a scale of 10. The width alone sets the scale for both
    // axes.
    auto d = std::make_unique<DecoData>(
        DecoData{pixmap, CoordSystem(&absFrame, QPointF(), angle, rect.width() / pixmap.width())});
    d->frame.setRect(QRectF(0, 0, pixmap.width(), pixmap.height()));
    // The image's centre at (x, y).
    d->frame.moveCenter(QPointF(rect.x(), rect.y()));
    decos.push_back(std::move(d));
    // Lets the owner refresh what depends on hasDecorations.
    emit newDeco();
    update();
}

void ScanWidget::clearDecorations() {
    // Without decorations nothing changes, so neither a signal nor a repaint is due.
    if (decos.empty()) return;
    decos.clear();
    emit newDeco();
    update();
}

QObject* ScanWidget::dragSource(const QDropEvent* event) const {
    // Qt gives null when the drag began in another application, and both drag handlers reject
    // that.
    return event->source();
}

void ScanWidget::dragEnterEvent(QDragEnterEvent* event) {
    QObject* source = dragSource(event);
    if (source && event->mimeData()->hasImage() && source->inherits("SubstitutableWidget"))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ScanWidget::dropEvent(QDropEvent* event) {
    QObject* source = dragSource(event);
    const QMimeData* data = event->mimeData();
    if (!source || !data->hasImage() || !source->inherits("SubstitutableWidget")) return;
    const auto* display = qobject_cast<SubstitutableWidget*>(source);
    // Five numbers are read from here: the centre's x and y, the width, the height and the angle
    // of the displayed area, in absolute units.
    const double* area = display ? display->dragMetadata : nullptr;
    if (!area) return;  // the display publishes no displayed area
    const QVariant v = data->imageData();
    // The drag may carry a pixmap or an image; both are brought to a QImage, whose pixels can be
    // read.
    const QImage image =
        v.type() == QVariant::Pixmap ? v.value<QPixmap>().toImage() : v.value<QImage>();
    if (image.isNull()) return;
    QPixmap pixmap = QPixmap::fromImage(image);
    // An image on a black background: the background becomes transparent.
    const QRgb a = image.pixel(0, 0);
    const QRgb b = image.pixel(image.width() - 1, 0);
    if ((a & 0xFFFFFF) == 0 && (b & 0xFFFFFF) == 0)
        pixmap.setMask(pixmap.createHeuristicMask(true));
    addDecoration(pixmap, QRectF(area[0], area[1], area[2], area[3]), area[4]);
    event->acceptProposedAction();
}

bool ScanWidget::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && stdPointer) {
        auto* help = static_cast<QHelpEvent*>(event);
        // One absolute unit is 1e-11 m, so a position of 100 is shown as 1 nm.
        const QPointF a = viewFrame.transformTo(QPointF(toViewport(help->pos())), &absFrame);
        const QString text =
            "X: " + formatValue(a.x() * 1e-11, "m") + "\nY: " + formatValue(a.y() * 1e-11, "m");
        // The tip disappears when the pointer leaves this 2 x 2 pixel area, so an old position
        // does not stay beside a moved pointer.
        QToolTip::showText(help->globalPos(), text, this, QRect(help->pos(), QSize(2, 2)));
        return true;
    }
    return QWidget::event(event);
}

// ---- mouse operations ------------------------------------------------------------

void ScanWidget::mouseMoveEvent(QMouseEvent* event) {
    if (stdPointer) {
        setCursor(Qt::CrossCursor);
        // Without an operation paintScanWidget draws the decorations above coverage and range.
        mouseOp = MouseOpNone;
        return;
    }
    const QPoint pos = toViewport(event->localPos());
    // Moves without the left button choose the operation and note the position; moves with the
    // left button alone carry it out. A drag is therefore measured from the last position noted
    // before it.
    if (event->buttons() == Qt::LeftButton)
        performMouseOperation(pos);
    else if (setMouseOperation(pos, event->buttons() & Qt::MiddleButton))
        update();
}

void ScanWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The last drag steps may have been held back by the send interval, so the final state is sent
    // here. The preview then stays for the echo, and initUpdate prolongs it while values keep
    // arriving.
    sendDisplayedRange();
    previewTimer->start(previewMs);
}

bool ScanWidget::setMouseOperation(const QPoint& pos, bool) {
    // A box of 20 x 20 pixels about the pointer: the hit zones keep their size
    // on the screen at any zoom and turn with the range.
    const QRectF box(pos.x() - 10, pos.y() - 10, 20, 20);
    const QRectF r = rngFrame.getRect();
    // The pointer box in range coordinates. Where the range cuts a piece off it, the pointer is
    // near that border.
    const QRectF er = viewFrame.calcEnvelope(box, &rngFrame);
    const QRectF ir = er & r;
    const QRectF ec = viewFrame.calcEnvelope(box, &covFrame);
    const QRectF ic = ec & covFrame.getRect();
    bool rangeX = false, rangeY = false, coverX = false, coverY = false;
    if (ir.width() > 0 && ir.height() > 0) {
        // With the box from -10 to 10 across a left border at 0, the common part is 10 wide
        // instead of 20, so the pointer is at a vertical border. Rounding the difference ignores
        // errors of the transformation.
        rangeX = algoNearest(ir.width() - er.width()) != 0;
        rangeY = algoNearest(ir.height() - er.height()) != 0;
    }
    if (ic.width() > 0 && ic.height() > 0) {
        coverX = algoNearest(ic.width() - ec.width()) != 0;
        coverY = algoNearest(ic.height() - ec.height()) != 0;
    }
    const bool wasChosen = mouseOp != MouseOpNone;
    // The geometry and position at the start of a possible drag; performMouseOperation measures
    // each step against these.
    dragFrame.clone(rngFrame);
    pressPos = pos;

    QRectF inner(0, 0, r.width() - er.width(), r.height() - er.height());
    inner.moveCenter(centerOf(r));
    // The order sets the priority. The centre is tested before the borders, so a range smaller
    // than the pointer box can still be moved, and the coverage gets its turn only where the range
    // does not claim the pointer.
    if (!mouseOpsEnabled)
        mouseOp = MouseOpPan;
    else if (er.contains(centerOf(r)))
        mouseOp = MouseOpMoveRange;
    else if (r.contains(er) && !(inner.width() > 0 && inner.height() > 0 && inner.contains(er)))
        mouseOp = MouseOpRotate;  // the band 10 to 20 pixels inside the border
    else if (rangeY)
        mouseOp = rangeX ? MouseOpResizeXY : MouseOpResizeY;
    else if (rangeX)
        mouseOp = MouseOpResizeX;
    else if (covMoveEnabled && (coverX || coverY)) {
        mouseOp = MouseOpMoveCoverage;
        // The drag now refers to the coverage instead of the range copied above.
        dragFrame.clone(covFrame);
    } else
        mouseOp = MouseOpPan;

    switch (mouseOp) {
        case MouseOpPan:
            setCursor(Qt::OpenHandCursor);
            break;
        case MouseOpMoveCoverage:
        case MouseOpMoveRange:
            setCursor(Qt::SizeAllCursor);
            break;
        case MouseOpRotate:
            setCursor(cursorTurn);
            break;
        case MouseOpResizeX:
            setCursor(Qt::SplitHCursor);
            break;
        case MouseOpResizeY:
            setCursor(Qt::SplitVCursor);
            break;
        default:
            setCursor(cursorRect);
            break;
    }
    // True when an operation has just replaced none. The caller repaints then, because the
    // decorations change their place in the drawing order.
    return !wasChosen;
}

void ScanWidget::performMouseOperation(const QPoint& pos) {
    currentPos = pos;
    covPreview = mouseOp == MouseOpMoveCoverage;
    // Relies on the enum keeping the range operations together, from MouseOpMoveRange to
    // MouseOpResizeXY.
    rangePreview = mouseOp >= MouseOpMoveRange && mouseOp <= MouseOpResizeXY;

    // Both points are taken in the geometry from before the drag, so each step is computed afresh
    // from there and rounding errors do not add up.
    const QPointF p0 = viewFrame.transformTo(QPointF(pressPos), &dragFrame);
    const QPointF p1 = viewFrame.transformTo(QPointF(pos), &dragFrame);
    const QRectF d = dragFrame.getRect();
    const double w = d.width();
    const double h = d.height();
    // The pointer's distance from the centre lines now against at the press.
    const double fx = (p1.x() - w / 2) / (p0.x() - w / 2);
    // With a width of 100, a press at 90 and the pointer now at 110, the factor is 60 / 40, so the
    // side becomes 150. Past the centre line the factor turns negative, and resize refuses it.
    const double fy = (p1.y() - h / 2) / (p0.y() - h / 2);
    // The step is tried on copies, so one that breaks the limits leaves the previews alone.
    CoordSystem a(previewRngFrame);
    CoordSystem b(previewCovFrame);
    bool ok = false;
    // Returns false for a size turned inside out, which ends the step; otherwise the limit check
    // goes into ok.
    auto resize = [&](double width, double height) {
        if (width < 0 || height < 0) return false;
        a.setRectKeepCenter(QRectF(d.x(), d.y(), width, height));
        ok = checkIntLimits(a);
        return true;
    };

    switch (mouseOp) {
        case MouseOpPan: {
            // The absolute point grabbed stays under the pointer.
            const QPointF grabbed = viewFrame.transformToParent(pressPos);
            const QPointF now = viewFrame.transformToParent(pos);
            viewFrame.move(viewFrame.getOrigin() - (now - grabbed));
            // The view has moved, so the next step starts from the present pixel.
            pressPos = pos;
            setCursor(Qt::ClosedHandCursor);
            update();
            return;
        }
        case MouseOpMoveCoverage:
        case MouseOpMoveRange: {
            // move takes an origin in the parent's coordinates, so the shift is measured there; in
            // the frame's own units it would be wrong for a turned range.
            const QPointF shift = dragFrame.transformToParent(p1) - dragFrame.transformToParent(p0);
            CoordSystem& f = mouseOp == MouseOpMoveCoverage ? b : a;
            f.move(dragFrame.getOrigin() + shift);
            ok = checkIntLimits(f);
            break;
        }
        case MouseOpRotate: {
            const QPointF c = centerOf(d);
            // The difference between the pointer's direction now and at the start, both seen from
            // the centre in the unmoved frame, is added to the angle the drag started with.
            const double turn = std::atan2(p1.y() - c.y(), p1.x() - c.x()) -
                                std::atan2(p0.y() - c.y(), p0.x() - c.x());
            a.rotateCenter(dragFrame.getAngle() + turn);
            ok = checkIntLimits(a);
            break;
        }
        case MouseOpResizeX: {
            const double width = fx * w;
            // With square set, the dragged side dictates the other one.
            if (!resize(width, square ? width : h)) return;
            break;
        }
        case MouseOpResizeY: {
            const double height = fy * h;
            if (!resize(square ? height : w, height)) return;
            break;
        }
        case MouseOpResizeXY: {
            const double width = fx * w;
            if (!resize(width, square ? width : fy * h)) return;
            break;
        }
        default:
            return;
    }
    // A step beyond the limits is dropped; the preview keeps its last state.
    if (!ok) return;
    previewCovFrame = b;
    previewRngFrame = a;
    // A drag sends about four times a second at most, and the release sends whatever was held
    // back.
    if (sendClock.elapsed() > previewMs - 1) {
        sendDisplayedRange();
        sendClock.restart();
    }
    if (rangePreview || covPreview) update();
}

void ScanWidget::sendDisplayedRange() {
    // Just the differences are sent, so a drag that ends where it began causes no traffic.
    if (!(previewCovFrame.getOrigin() == covFrame.getOrigin())) {
        const QPointF o = previewCovFrame.getOrigin();
        emit newCovOrigin(algoNearest(o.x()), algoNearest(o.y()));
    }
    const QRectF pr = previewRngFrame.getRect();
    const QRectF r = rngFrame.getRect();
    // Turning about the centre moves the frame's origin as well, so the centre is sent along with
    // a new rotation too.
    if (!(previewRngFrame.getOrigin() == rngFrame.getOrigin()) || !(pr == r)) {
        const QPointF c = previewRngFrame.transformToParent(centerOf(pr));
        // Undoes setRangeOrigin: the server counts from the voltage zero. With that zero at 500, a
        // centre at 600 is sent as 100.
        const QPointF v = getVoltageZeroInCov();
        emit newOrigin(algoNearest(c.x() - v.x()), algoNearest(c.y() - v.y()));
    }
    if (pr.width() != r.width()) emit newSizeX(algoNearest(pr.width()));
    if (pr.height() != r.height()) emit newSizeY(algoNearest(pr.height()));
    if (previewRngFrame.getAngle() != rngFrame.getAngle())
        emit newRotation(algoNearest(previewRngFrame.getAngle() * rotationUnit / twoPi));
}

void ScanWidget::finishPreview() {
    rangePreview = false;
    covPreview = false;
    // The next paint copies the confirmed frames over the previews, so a request the server did
    // not follow disappears here.
    update();
}

void ScanWidget::enableMouseOperations(bool on) {
    mouseOpsEnabled = on;
    // Chosen again at once, since the pointer need not move. A drag under way goes on as panning
    // when operations are switched off.
    setMouseOperation(toViewport(mapFromGlobal(QCursor::pos())), false);
}

void ScanWidget::enableCovMove(bool on) {
    covMoveEnabled = on;
    setMouseOperation(toViewport(mapFromGlobal(QCursor::pos())), false);
}

// ---- painting ------------------------------------------------------------------

const QColor ScanWidget::rdotColor(255, 30, 30, 255);
const QColor ScanWidget::pathColor(255, 128, 0, 64);
const QColor ScanWidget::pathModeColor(255, 128, 0, 192);
const QColor ScanWidget::lithColor(255, 128, 0, 192);
const QColor ScanWidget::rangeCenterColor(70, 130, 180, 192);
const QColor ScanWidget::rangeGhostColor(70, 130, 180, 128);
const QColor ScanWidget::rangeLimColor(70, 130, 180, 255);
const QColor ScanWidget::rangeColor(173, 216, 230, 128);
const QColor ScanWidget::coverageGhostColor(140, 210, 100, 192);
const QColor ScanWidget::coverageLimColor(140, 210, 100, 255);
const QColor ScanWidget::coverageErrColor(255, 0, 0, 128);
const QColor ScanWidget::coverageColor(140, 210, 130, 128);
const QColor ScanWidget::previewColor(150, 250, 150, 255);

// Width, style and colour go into a copy of the painter's pen, so its other
// properties stay; an invalid brush colour means no brush.
void painterSetup(QPainter& painter, int width, Qt::PenStyle style, const QColor& penColor,
                  const QColor& brushColor, Qt::BGMode mode) {
    QPen pen = painter.pen();
    pen.setWidth(width);
    pen.setStyle(style);
    pen.setColor(penColor);
    painter.setPen(pen);
    painter.setBackgroundMode(mode);
    painter.setBrush(brushColor.isValid() ? QBrush(brushColor, Qt::SolidPattern) : QBrush());
}

namespace {

// Keeps the part of a convex polygon where a * p.x + b * p.y + k >= 0.
QPolygonF clipHalfPlane(const QPolygonF& poly, double a, double b, double k) {
    QPolygonF out;
    // Walks the edges including the closing one, keeps the corners inside and adds a point where
    // an edge crosses the border. An empty polygon gives an empty result.
    const int n = poly.size();
    for (int i = 0; i < n; ++i) {
        const QPointF& p = poly[i];
        const QPointF& q = poly[(i + 1) % n];
        const double fp = a * p.x() + b * p.y() + k;
        const double fq = a * q.x() + b * q.y() + k;
        if (fp >= 0) out << p;
        // The values change linearly along the edge: 2 at p and -6 at q put the crossing at 2 / 8,
        // a quarter of the way. The signs differ here, so the divisor is not 0.
        if ((fp >= 0) != (fq >= 0)) out << p + (q - p) * (fp / (fp - fq));
    }
    return out;
}

// The parameters t in [lo, hi] with a * t + k >= 0 (an empty interval when lo > hi).
void clipInterval(double a, double k, double* lo, double* hi) {
    // For a = 2 and k = -6 the lower bound rises to 3. With a = 0 the condition does not depend on
    // t and either holds everywhere or empties the interval.
    if (a > 0)
        *lo = std::max(*lo, -k / a);
    else if (a < 0)
        *hi = std::min(*hi, -k / a);
    else if (!(k >= 0))
        *hi = -std::numeric_limits<double>::infinity();
}

// A count of steps as a whole number, never beyond what a loop can count.
qint64 clampedCount(double v) {
    // NaN and negative values give 0. Very large ones are capped before the conversion, which
    // would be undefined beyond the range of qint64.
    if (!(v >= 0)) return 0;
    return v >= 4e18 ? qint64(4e18) : qint64(v);
}

}  // namespace

void ScanWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (!isComplete()) {
        marker->hide();
        return;
    }
    // What is not being dragged shows what the server confirmed.
    if (!rangePreview) previewRngFrame = rngFrame;
    if (!covPreview) previewCovFrame = covFrame;
    paintScanWidget(painter);
    // Painted last, because it also sets the marker label's final visibility for this paint.
    paintScannerPos(painter);
}

void ScanWidget::paintScanWidget(QPainter& painter) {
    // Makes up for a fit that has not happened yet; once one succeeds, later paints skip this.
    if (!(flags & InitZoomed)) zoomMin();
    painter.setBackground(QBrush(Qt::white));
    paintGrid(painter);
    // While an operation is chosen the decorations lie beneath coverage and range, so these can be
    // seen for dragging; without one they come on top, further down.
    if (mouseOp != MouseOpNone) paintDecorations(painter);
    if (viewFlags & ViewCoverage)
        paintCoordRect(painter, previewCovFrame, coverageLimColor, coverageColor, coverageErrColor,
                       saturation);
    if (viewFlags & ViewRange)
        paintCoordRect(painter, previewRngFrame, rangeLimColor, rangeColor, QColor(), 0);
    paintLithPath(painter);
    paintPathModePath(painter);
    paintScanPath(painter);
    if (mouseOp == MouseOpNone) paintDecorations(painter);
    // During a drag the confirmed geometry stays visible as an outline.
    if (covPreview && !(previewCovFrame == covFrame))
        paintCoordRect(painter, covFrame, coverageGhostColor, QColor(), QColor(), 0);
    if (rangePreview && !(previewRngFrame == rngFrame))
        paintCoordRect(painter, rngFrame, rangeGhostColor, QColor(), QColor(), 0);
    paintCentralCross(painter);
    if (rangePreview || covPreview) {
        const QRect mark = previewMarkRect();
        painter.fillRect(mark, previewColor);
        painter.setBackground(QBrush(previewColor, Qt::SolidPattern));
        painter.drawText(mark, Qt::AlignCenter, QStringLiteral("P"));
    }
}

void ScanWidget::paintCoordRect(QPainter& painter, const CoordSystem& frame, const QColor& pen,
                                const QColor& brush, const QColor& edge, int edgeFlags) {
    painterSetup(painter, 1, Qt::SolidLine, pen, brush, Qt::TransparentMode);
    const QPolygon k = coord2Qt(frame.transformTo(frame.getRect(), &viewFrame));
    // The outline and fill come first, so that the thick edges lie over them.
    painter.drawPolygon(k, Qt::OddEvenFill);
    if (!edgeFlags) return;
    painterSetup(painter, 5, Qt::SolidLine, edge, brush, Qt::TransparentMode);
    // Each bit marks one side of the turned rectangle by its corner numbers, so flags of 9 mark
    // the two sides that meet at corner 1.
    if (edgeFlags & 0x1) painter.drawLine(k[0], k[1]);
    if (edgeFlags & 0x8) painter.drawLine(k[1], k[2]);
    if (edgeFlags & 0x2) painter.drawLine(k[2], k[3]);
    if (edgeFlags & 0x4) painter.drawLine(k[3], k[0]);
}

ScanWidget::Grid ScanWidget::calcGrid(const QFontMetrics& fm) const {
    Grid g;
    const int W = width();
    const int H = height();
    // One local unit is one picometre (absolute units are 10 pm).
    const CoordSystem frame(&absFrame, QPointF(0, 0), 0, 0.1);
    const QRectF e = viewFrame.calcEnvelope(QRectF(0, 0, W, H), &frame);
    // Both axes are labelled in the horizontal axis's unit, because a single unit text in the
    // corner stands for both; the vertical result is dropped.
    double firstX = 0, stepX = 0, unit = 1, firstY = 0, stepY = 0, unusedUnit = 1;
    algoCalcScaleTics(e.x(), e.x() + e.width(), 8, &firstX, &stepX, &unit);
    algoCalcScaleTics(e.y(), e.y() + e.height(), 8, &firstY, &stepY, &unusedUnit);
    double scaled = unit;
    // Starts from the pico prefix, since the frame counts in picometres.
    const char prefix = algoNormalize(&scaled, 'p', nullptr, 3);
    // Latin-1: the micro prefix shows as the micro sign, none as a blank.
    g.unitText = QStringLiteral(" ") + QChar(static_cast<uchar>(prefix)) + QStringLiteral("m ");

    const QRect area(0, 0, W, H);
    // The unit sits in the bottom-left corner; its patch leaves out the blanks,
    // which would only hide a label beside it.
    const QString unitInk = g.unitText.trimmed();
    const int unitLeft = fm.horizontalAdvance(g.unitText.left(g.unitText.indexOf(unitInk)));
    const QRect unitCell = ticklabels::patch(
        QRect(unitLeft, H - fm.height(), fm.horizontalAdvance(unitInk), fm.height()), area);
    // What a label must keep clear of.
    QVector<QRect> taken;
    // A widget too small for the unit text goes without it, and the cell then stays empty for
    // paintGrid to test.
    if (area.contains(unitCell)) {
        g.unitCell = unitCell;
        taken.push_back(unitCell);
    }
    if (rangePreview || covPreview) taken.push_back(previewMarkRect());

    // The text is as wide as its bounding rectangle + 1 and as high as it, and
    // takes at least the room the painted text needs; centre() gives its centre
    // from its size. Its patch moves inside at an edge, which keeps it beside its
    // line. A label belongs to a line in sight; one beyond the edge is not shown.
    auto tick = [&](double t, int at, bool lineInSight,
                    const std::function<QPoint(const QSize&)>& centre) {
        const QString label = QString::number(t / unit, 'g', 6);
        const QRect b = fm.boundingRect(label);
        QRect text(0, 0, std::max(b.width() + 1, fm.horizontalAdvance(label)),
                   std::max(b.height(), fm.height()));
        text.moveCenter(centre(text.size()));
        return ticklabels::tick(t, at, lineInSight, label, text, area);
    };
    // The pixels from one tick to the next along an axis of the view.
    const auto spacing = [&](const QPointF& from, const QPointF& to) {
        const QPointF d = frame.transformTo(to, &viewFrame) - frame.transformTo(from, &viewFrame);
        return std::hypot(d.x(), d.y());
    };
    const auto addLabels = [&](QVector<ticklabels::Tick>& ticks, double step, double pixels,
                               bool vertical) {
        ticklabels::layoutAxis(ticks, step, pixels, vertical, area, taken);
        for (const ticklabels::Tick& k : ticks)
            g.labels.push_back(GridLabel{k.label.box, k.label.text, k.label.shown});
    };
    // A step too fine to advance the doubles draws no ticks.
    const auto advances = [](double t, double step) { return t + step > t; };
    // Vertical lines from the bottom row up to the top of the view, labelled
    // at the bottom beside the line.
    QVector<ticklabels::Tick> ticks;
    for (double t = firstX; t < e.x() + e.width() && advances(t, stepX); t += stepX) {
        const QPointF p = frame.transformTo(QPointF(t, e.y() + e.height()), &viewFrame);
        const QPoint top = coord2Qt(p);
        g.lines.push_back(QLine(QPoint(top.x(), H - 1), top));
        ticks.push_back(tick(t, top.x(), top.x() >= 0 && top.x() < W, [&](const QSize& s) {
            return QPoint(static_cast<int>(std::trunc(p.x() + 1)),
                          (H - 1) - static_cast<int>(std::trunc((s.height() - 1) / 2.0)));
        }));
    }
    // The vertical lines come first in g.lines; this count is where the horizontal ones begin.
    g.verticalLines = static_cast<int>(g.lines.size());
    addLabels(ticks, stepX, spacing(QPointF(0, 0), QPointF(stepX, 0)), false);
    ticks.clear();
    // Horizontal lines from the left edge, labelled on the line at that edge.
    for (double t = firstY; t < e.y() + e.height() && advances(t, stepY); t += stepY) {
        const QPointF p = frame.transformTo(QPointF(e.x() + e.width(), t), &viewFrame);
        const QPoint right = coord2Qt(p);
        g.lines.push_back(QLine(QPoint(0, right.y()), right));
        // The patch starts in the first column, so that no dot of the line
        // stands before the number like a minus sign.
        ticks.push_back(tick(t, right.y(), right.y() >= 0 && right.y() < H, [&](const QSize& s) {
            return QPoint((s.width() - 1) / 2, (H - 1) - static_cast<int>(std::trunc(p.y())));
        }));
    }
    addLabels(ticks, stepY, spacing(QPointF(0, 0), QPointF(0, stepY)), true);
    return g;
}

void ScanWidget::paintGrid(QPainter& painter) {
    painterSetup(painter, 1, Qt::DotLine, Qt::darkGray, QColor(), Qt::TransparentMode);
    // The lines are drawn before the labels, so that the white patches cover them.
    const Grid g = calcGrid(painter.fontMetrics());
    for (const QLine& l : g.lines) painter.drawLine(l);
    // Each label on a patch of white, so that the dotted lines do not cross it.
    painterSetup(painter, 1, Qt::DotLine, Qt::darkGray, QColor(), Qt::OpaqueMode);
    for (const GridLabel& l : g.labels)
        ticklabels::paint(painter, ticklabels::Label{l.text, l.cell, l.shown}, Qt::white);
    if (!g.unitCell.isEmpty())
        ticklabels::paint(painter, ticklabels::Label{g.unitText.trimmed(), g.unitCell, true},
                          Qt::white);
}

void ScanWidget::paintDecorations(QPainter& painter) {
    const QPixmap pin(pin64_xpm);
    for (const auto& d : decos) {
        // The transform below maps image pixels through the decoration's frame to the screen;
        // starting from none keeps one image's transform out of the next.
        painter.resetTransform();
        d->frame.transformTo(painter, &viewFrame, false);
        painter.drawPixmap(0, 0, d->pixmap);
        // The pins are drawn without the image's transform, so they keep their size and stay
        // upright at any zoom.
        painter.resetTransform();
        if (viewFlags & ViewDecoPins) {
            const QPointF far(d->pixmap.width() - 1, d->pixmap.height() - 1);
            painter.drawPixmap(coord2Qt(d->frame.transformTo(QPointF(0, 0), &viewFrame)), pin);
            painter.drawPixmap(coord2Qt(d->frame.transformTo(far, &viewFrame)), pin);
        }
    }
}

void ScanWidget::paintLithPath(QPainter& painter) {
    if (!lithPath) return;
    painterSetup(painter, 1, Qt::SolidLine, lithColor, lithColor, Qt::TransparentMode);
    for (const QPolygonF& line : calcLithPath()) {
        if (line.size() == 1) {
            // An exposure at one point: a dot of 8 x 8 pixels.
            const QPoint p = coord2Qt(line[0]);
            painter.drawEllipse(QRect(QPoint(p.x() - 4, p.y() - 4), QPoint(p.x() + 3, p.y() + 3)));
        } else {
            painter.drawPolyline(coord2Qt(line));
        }
    }
}

void ScanWidget::paintPathModePath(QPainter& painter) {
    if (pathMode > 0) {
        painterSetup(painter, 1, Qt::SolidLine, pathModeColor, pathModeColor, Qt::TransparentMode);
        painter.drawPolyline(coord2Qt(calcPathModePath()));
    } else if (pathMode == -1 && gridCount.x() > 1 && gridCount.y() > 1) {
        paintPathModeGrid(painter);
    }
}

void ScanWidget::paintPathModeGrid(QPainter& painter) {
    painterSetup(painter, 1, Qt::SolidLine, pathModeColor, QColor(), Qt::TransparentMode);
    const QPolygonF corners = calcPathModePath();
    if (corners.size() < 3) return;
    const qint64 nx = gridCount.x();
    const qint64 ny = gridCount.y();
    const QPointF p0 = corners[0];
    // The corners lie nx - 1 steps apart: 11 columns over 100 pixels are 10 pixels apart.
    // paintPathModePath lets only counts above 1 through, so neither divisor is 0.
    const QPointF c = (corners[1] - p0) / double(nx - 1);
    const QPointF r = (corners[2] - p0) / double(ny - 1);
    const double o = std::fabs(c.x()) + std::fabs(c.y());
    const double q = std::fabs(r.x()) + std::fabs(r.y());
    // Corners that coincide, or are not numbers, give no usable spacing.
    if (!(o > 0) || !(q > 0)) return;
    // Drawn points stay about 3 pixels apart.
    const qint64 sc = std::max<qint64>(1, clampedCount(std::trunc(3 / o)));
    const qint64 sr = std::max<qint64>(1, clampedCount(std::trunc(3 / q)));
    // Ellipses of 4 x 4 pixels would run into each other at such distances, so single pixels are
    // drawn instead.
    const bool dots = o < 4 || q < 4;

    // Only the columns and rows whose points can reach the view are walked, so
    // a huge grid seen closely costs no more than the points in sight: the
    // grid parameters (i, j) of p0 + i c + j r inside the view, widened by the
    // size of a point and a pixel of rounding, form a convex polygon.
    const double x0 = -4, x1 = width() + 3, y0 = -4, y1 = height() + 3;
    struct HalfPlane {
        double a, b, k;  // a i + b j + k >= 0
    };
    const HalfPlane sides[] = {
        {c.x(), r.x(), p0.x() - x0},
        {-c.x(), -r.x(), x1 - p0.x()},
        {c.y(), r.y(), p0.y() - y0},
        {-c.y(), -r.y(), y1 - p0.y()},
    };
    QPolygonF area;
    area << QPointF(0, 0) << QPointF(double(nx - 1), 0) << QPointF(double(nx - 1), double(ny - 1))
         << QPointF(0, double(ny - 1));
    // Starts as the whole grid in steps and loses what lies beyond each side of the view; an empty
    // rest means that no point is in sight.
    for (const HalfPlane& h : sides) area = clipHalfPlane(area, h.a, h.b, h.k);
    if (area.isEmpty()) return;
    double iLo = area[0].x(), iHi = area[0].x();
    for (const QPointF& v : area) {
        iLo = std::min(iLo, v.x());
        iHi = std::max(iHi, v.x());
    }
    // Rounded up to a multiple of sc, so the same columns are picked wherever the view stands.
    // With iLo = 17 and sc = 6 the walk starts at 18.
    const qint64 firstColumn = clampedCount(std::ceil(std::max(0.0, iLo - 1) / double(sc))) * sc;
    const qint64 lastColumn = std::min(nx - 1, clampedCount(std::floor(iHi + 1)));
    QPolygon pixels;
    for (qint64 i = firstColumn; i <= lastColumn; i += sc) {
        double jLo = 0, jHi = double(ny - 1);
        // With the column fixed, each side of the view becomes a bound on the row, so a slanted
        // grid gets its own row span per column.
        for (const HalfPlane& h : sides) clipInterval(h.b, h.a * double(i) + h.k, &jLo, &jHi);
        if (jLo > jHi) continue;
        const qint64 firstRow = clampedCount(std::ceil(std::max(0.0, jLo - 1) / double(sr))) * sr;
        const qint64 lastRow = std::min(ny - 1, clampedCount(std::floor(jHi + 1)));
        for (qint64 j = firstRow; j <= lastRow; j += sr) {
            const QPoint p = coord2Qt(p0 + double(i) * c + double(j) * r);
            if (dots)
                pixels << p;
            else
                painter.drawEllipse(
                    QRect(QPoint(p.x() - 2, p.y() - 2), QPoint(p.x() + 1, p.y() + 1)));
        }
    }
    // Single pixels are collected and drawn in one call.
    if (!pixels.isEmpty()) painter.drawPoints(pixels);
}

void ScanWidget::paintScanPath(QPainter& painter) {
    if (!scanPathShown) return;
    painterSetup(painter, 1, Qt::SolidLine, pathColor, pathColor, Qt::TransparentMode);
    const double len = std::hypot(scanPathStep.x(), scanPathStep.y());
    if (!(len > 0)) return;  // no step, no lines
    // As many lines as steps fit the confirmed range's height, rounded: a height of 1000 with
    // steps of 10 gives 100.
    const qint64 n = clampedCount(std::trunc(rngFrame.getRect().height() / len + 0.5));
    if (n <= 0) return;
    const QPointF v = getVoltageZeroInCov();
    // The path's ends count from the voltage zero, like the range origin, and are drawn in the
    // coverage frame.
    const QPointF s = v + scanPathStart;
    const QPointF t = v + scanPathStop;
    auto startPixel = [&](qint64 i) {
        return coord2Qt(covFrame.transformTo(s + double(i) * scanPathStep, &viewFrame));
    };
    auto stopPixel = [&](qint64 i) {
        return coord2Qt(covFrame.transformTo(t + double(i) * scanPathStep, &viewFrame));
    };
    QPoint a = startPixel(0);
    painter.drawLine(a, stopPixel(0));
    // A line is drawn when its start lies more than 2.5 pixels (Manhattan) from
    // the start of the last line drawn. Along the path the rounded start pixels
    // move away from that one steadily, so the next line kept is the first
    // whose distance reaches 3, found by bisection instead of a walk over
    // every line: a dense raster costs what the lines on the screen cost.
    const QPointF d =
        covFrame.transformTo(s + scanPathStep, &viewFrame) - covFrame.transformTo(s, &viewFrame);
    const double m = std::fabs(d.x()) + std::fabs(d.y());  // pixels per line
    if (!(m > 0) || !std::isfinite(m)) return;
    auto kept = [&](qint64 i) {
        const QPoint A = startPixel(i);
        return std::abs(A.x() - a.x()) + std::abs(A.y() - a.y()) > 2.5;
    };
    // Rounding moves each coordinate by less than a pixel, so a line 5 pixels
    // away along the path is always kept.
    const qint64 reach = clampedCount(std::ceil(5 / m)) + 2;
    qint64 from = 0;  // the lines up to here are drawn or skipped
    while (from < n - 1) {
        qint64 lo = from + 1;
        // Compared by subtraction, since from + reach might overflow when reach is near its cap.
        qint64 hi = reach >= n - 1 - from ? n - 1 : from + reach;
        if (!kept(hi)) {
            // Not even the last line is far enough from the one drawn, so nothing more is visible.
            if (hi == n - 1) break;
            // Not as far as rounding promised (doubles at their limits): on from there.
            from = hi;
            continue;
        }
        // Here hi is known to be far enough, and the lines between from and lo are known to be too
        // close; the loop narrows this down to the first one to draw.
        while (lo < hi) {
            const qint64 mid = lo + (hi - lo) / 2;
            if (kept(mid))
                hi = mid;
            else
                lo = mid + 1;
        }
        const QPoint A = startPixel(lo);
        // The starts are joined as well, which shows the way from one line to the next.
        painter.drawLine(a, A);
        painter.drawLine(A, stopPixel(lo));
        a = A;
        from = lo;
    }
}

void ScanWidget::paintCentralCross(QPainter& painter) {
    painterSetup(painter, 3, Qt::SolidLine, rangeCenterColor, QColor(), Qt::TransparentMode);
    const QPointF centre = centerOf(previewRngFrame.getRect());
    const QPointF c = previewRngFrame.transformTo(centre, &viewFrame);
    // The drift is read as a point in the range's own coordinates, so the arrow turns with the
    // range.
    const QPointF d = previewRngFrame.transformTo(QPointF(drift), &viewFrame);
    const double f = std::hypot(d.x() - c.x(), d.y() - c.y());
    // With less than a pixel between centre and drift point there is no direction to show, and the
    // cross is drawn.
    if (driftEnabled && f > 1) {
        // An arrow towards the drift point, its shaft at least 8 pixels long.
        const QPointF e = c + (d - c) * (std::max(f, 8.0) / f);
        const QPointF a = 8 * (d - c) / f;
        // Two barbs leading back at 45 degrees: for an arrow to the right, a is (8, 0) and the
        // barbs end at (-8, -8) and (-8, 8) from the tip.
        const QPointF barb1 = e + QPointF(std::trunc(a.y() - a.x()), std::trunc(-a.y() - a.x()));
        const QPointF barb2 = e + QPointF(std::trunc(-a.x() - a.y()), std::trunc(a.x() - a.y()));
        painter.drawLine(coord2Qt(c), coord2Qt(e));
        painter.drawLine(coord2Qt(e), coord2Qt(barb1));
        painter.drawLine(coord2Qt(e), coord2Qt(barb2));
        return;
    }
    // A cross turned with the range.
    const QPointF up = previewRngFrame.transformTo(centre + QPointF(0, 1), &viewFrame) - c;
    const double l = std::hypot(up.x(), up.y());
    if (!(l > 0)) return;
    const QPointF n = 6 * up / l;
    const QPointF n2(-n.y(), n.x());
    painter.drawLine(coord2Qt(c - n), coord2Qt(c + n));
    painter.drawLine(coord2Qt(c - n2), coord2Qt(c + n2));
}

void ScanWidget::paintScannerPos(QPainter& painter) {
    const int W = width();
    const int H = height();
    // The received position counts from the voltage zero, like the range origin.
    const QPointF pos = getVoltageZeroInCov() + scannerPos;
    const QPointF P = covFrame.transformTo(pos, &viewFrame);
    // Halves away from zero; kept in doubles, the position may lie far outside.
    const QPointF p(std::round(P.x()), std::round(P.y()));
    const bool inView = p.x() >= 0 && p.x() <= W - 1 && p.y() >= 0 && p.y() <= H - 1;
    // The marker's visibility changes once, to its final state: showing and
    // hiding a child asks for another paint, which would never end.
    marker->setVisible(scannerPosShown && !scanPosLine && inView);
    painterSetup(painter, 2, Qt::SolidLine, rdotColor, QColor(), Qt::TransparentMode);
    if (!scannerPosShown) return;
    if (scanPosLine) {
        // The scan line now being written, across the confirmed range.
        const QRectF r = rngFrame.getRect();
        // Only the position's y in range coordinates is used: the line runs over the full width at
        // that height and turns with the range.
        const QPointF l = covFrame.transformTo(pos, &rngFrame);
        painter.drawLine(
            coord2Qt(rngFrame.transformTo(QPointF(r.x(), l.y()), &viewFrame)),
            coord2Qt(rngFrame.transformTo(QPointF(r.x() + r.width(), l.y()), &viewFrame)));
        return;
    }
    if (inView) {
        const int px = static_cast<int>(p.x());
        const int py = static_cast<int>(p.y());
        // The marker is a child widget, so its place is in Qt's coordinates with y downwards, and
        // half its size centres it.
        marker->move(px - marker->width() / 2, (H - 1 - py) - marker->height() / 2);
        return;
    }
    if (!std::isfinite(p.x()) || !std::isfinite(p.y())) return;
    // Outside the view: an arrow at the border points where the position lies.
    const QPointF mid((W - 1) / 2, (H - 1) / 2);
    const QPointF d = p - mid;
    // Where one component is 0 the other leads the arrow straight to a border.
    const double beyond = 2.0 * (W + H);
    // The offset at which the direction meets the top or bottom border, while sy does the same for
    // the sides. In a 200 x 100 view with d = (300, 100), sx is 150 and sy is 33.
    const double sx = d.y() != 0 ? std::trunc((H / 2.0) * d.x() / std::fabs(d.y()))
                                 : (d.x() > 0 ? beyond : -beyond);
    const double sy = d.x() != 0 ? std::trunc((W / 2.0) * d.y() / std::fabs(d.x()))
                                 : (d.y() > 0 ? beyond : -beyond);
    // Clamped into the view, 5 pixels short of the right and top borders. In the example the
    // middle (99, 49) leads to (195, 82).
    const QPointF tip(std::max(std::min(mid.x() + sx, W - 5.0), 0.0),
                      std::max(std::min(mid.y() + sy, H - 5.0), 0.0));
    const double j = std::hypot(tip.x() - mid.x(), tip.y() - mid.y());
    if (!(j > 0)) return;
    // The shaft is 20 pixels long and points back to the middle. The wings start a third of the
    // way along it, 4 pixels to either side.
    const double k = 20 / j;
    const QPointF base = tip + k * (mid - tip);
    const QPointF m = tip + (k / 3) * (mid - tip);
    const QPointF w1(m.x() + 0.3 * (m.y() - base.y()), m.y() + 0.3 * (base.x() - m.x()));
    const QPointF w2(m.x() - 0.3 * (m.y() - base.y()), m.y() - 0.3 * (base.x() - m.x()));
    painter.drawLine(coord2Qt(base), coord2Qt(tip));
    painter.drawLine(coord2Qt(w1), coord2Qt(tip));
    painter.drawLine(coord2Qt(w2), coord2Qt(tip));
}

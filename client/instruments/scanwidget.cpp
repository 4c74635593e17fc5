#include "client/instruments/scanwidget.h"

#include <QBitmap>
#include <QDragEnterEvent>
#include <QDropEvent>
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

#include "base/algo.h"
#include "client/instruments/images/rectangle.xbm"
#include "client/instruments/images/redpoint.xpm"
#include "client/instruments/images/turn.xbm"
#include "client/instruments/shape.h"
#include "util/qthelpers.h"
#include "util/substwidget.h"

namespace {

constexpr double twoPi = 2 * 3.141592653589793;
// Rotations travel in 1/65536 of a full turn.
constexpr double rotationUnit = 65536;
// The server's index limit of the path-mode points.
constexpr int maxPathModePoints = 200;
constexpr int previewMs = 250;
constexpr int autoZoomMs = 1500;
constexpr int saturationHoldMs = 500;

QPointF centerOf(const QRectF& r) {
    return QPointF(r.x() + r.width() / 2, r.y() + r.height() / 2);
}

int roundHalfUp(double v) {
    return static_cast<int>(std::floor(v + 0.5));
}

QCursor bitmapCursor(const unsigned char* bits, const unsigned char* mask) {
    return QCursor(QBitmap::fromData(QSize(16, 16), bits, QImage::Format_MonoLSB),
                   QBitmap::fromData(QSize(16, 16), mask, QImage::Format_MonoLSB), 7, 7);
}

}  // namespace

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
    setMouseTracking(true);
    // paintEvent fills every pixel itself, white.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);

    const QPixmap dot(redpoint_xpm);
    marker->setPixmap(dot);
    marker->setFixedSize(dot.size());
    marker->hide();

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

QSize ScanWidget::sizeHint() const {
    return QSize(prefSize, prefSize);
}

// ---- conversions -------------------------------------------------------------

QPoint ScanWidget::toViewport(const QPointF& widgetPos) const {
    return QPoint(algoNearest(widgetPos.x()), algoNearest(height() - 1 - widgetPos.y()));
}

QPoint ScanWidget::coord2Qt(const QPointF& p) const {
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
    return algoNearest(rngFrame.getAngle() * rotationUnit / twoPi);
}

QPoint ScanWidget::getRangeOrigin() const {
    const QPointF c = rngFrame.transformToParent(centerOf(rngFrame.getRect()));
    return QPoint(roundHalfUp(c.x()), roundHalfUp(c.y()));
}

QPointF ScanWidget::getVoltageZeroInCov() const {
    return covOrigin - covFrame.getOrigin();
}

QString ScanWidget::formatValue(double value, const QString& unit) {
    const char prefix = algoNormalize(&value, ' ', nullptr, 3);
    return QString("%1 %2").arg(value, 0, 'g', 3).arg(algoGetPrintablePrefix(prefix) + unit);
}

// ---- viewport and zoom -----------------------------------------------------------

void ScanWidget::zoom(double factor, QPoint center) {
    const double s = viewFrame.getScale();
    // One pixel never shows less than one absolute unit.
    if (s * factor > 1) {
        const QPointF before = viewFrame.transformToParent(center);
        viewFrame.scale(s * factor);
        viewFrame.move(viewFrame.getOrigin() + before - viewFrame.transformToParent(center));
    }
    update();
}

void ScanWidget::zoomIn() {
    const int w = width() - 1;
    const int h = height() - 1;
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
        const double vw = a > e ? a * 1.5 * r.width() / e : 1.5 * r.width();
        const double vh = a > e ? 1.5 * r.height() : e * 1.5 * r.height() / a;
        viewFrame.scale(vw / w);
        viewFrame.move(QPointF(r.x() + r.width() / 2 - vw / 2, r.y() + r.height() / 2 - vh / 2));
        flags |= InitZoomed;
    }
    update();
}

void ScanWidget::zoomRange() {
    zoomOn(rngFrame.calcEnvelope(rngFrame.getRect(), &absFrame));
}

void ScanWidget::zoomMin() {
    QRectF e = covFrame.calcEnvelope(covFrame.getRect(), &absFrame);
    for (const auto& d : decos) e |= d->frame.calcEnvelope(d->frame.getRect(), &absFrame);
    auto uniteBox = [&](const QPolygonF& viewportPoints) {
        const QRectF box = viewFrame.transformTo(viewportPoints, &absFrame).boundingRect();
        if (box.width() > 0 && box.height() > 0) e |= box;
    };
    for (const QPolygonF& line : calcLithPath()) uniteBox(line);
    uniteBox(calcPathModePath());
    zoomOn(e);
}

void ScanWidget::moveViewport(QPoint shift) {
    viewFrame.move(viewFrame.getOrigin() + shift);
    update();
}

void ScanWidget::resizeEvent(QResizeEvent* event) {
    const QSize o = event->oldSize();
    const QSize n = event->size();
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
    const double factor = ctrl && shift ? 1.9 : ctrl || shift ? 1.3 : 1.1;
    const QPoint at = toViewport(event->position());
    zoom(event->angleDelta().y() > 0 ? factor : 1 / factor, at);
}

// ---- coverage and range ---------------------------------------------------------

void ScanWidget::setCoverage() {
    const QPointF c0 = covFrame.transformTo(centerOf(covFrame.getRect()), &absFrame);
    if (unipolar) {
        covFrame.setRect(QRectF(0, 0, covSize.x(), covSize.y()));
        covFrame.move(covOrigin);
    } else {
        covFrame.setRect(QRectF(0, 0, 2 * covSize.x(), 2 * covSize.y()));
        covFrame.moveCenter(covOrigin);
    }
    const QPointF c1 = covFrame.transformTo(centerOf(covFrame.getRect()), &absFrame);
    // The view follows the coverage by whole units.
    viewFrame.move(viewFrame.getOrigin() +
                   QPointF(roundHalfUp(c1.x() - c0.x()), roundHalfUp(c1.y() - c0.y())));
    update();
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
        rngFrame.clone(rngFrame.reparent(parent));
        previewRngFrame.clone(previewRngFrame.reparent(parent));
        originAbs = abs;
    }
    update();
}

void ScanWidget::setRangeSizeX(int x) {
    const QRectF r = rngFrame.getRect();
    rngFrame.setRectKeepCenter(QRectF(r.x(), r.y(), x, r.height()));
    initUpdate(InitRangeSizeX, x > 0);
}

void ScanWidget::setRangeSizeY(int y) {
    const QRectF r = rngFrame.getRect();
    rngFrame.setRectKeepCenter(QRectF(r.x(), r.y(), r.width(), y));
    initUpdate(InitRangeSizeY, y > 0);
}

void ScanWidget::setRangeRotation(int r) {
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
    square = sq;
}

void ScanWidget::setPrefSize(int s) {
    prefSize = s;
}

void ScanWidget::setPathModePointX(int index, int x) {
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
    stdPointer = on;
}

void ScanWidget::setViewEnable(ViewFlag f) {
    viewFlags = f;
}

// ---- completion --------------------------------------------------------------------

void ScanWidget::initUpdate(int bits, bool apply) {
    if (!apply) return;
    const int old = flags;
    flags |= bits;
    const bool complete = (flags & InitRequired) == InitRequired;
    const bool wasComplete = (old & InitRequired) == InitRequired;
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
    flags = 0;
}

void ScanWidget::skipInitCheck() {
    initUpdate(InitRequired, true);
}

// ---- size and rotation requests ------------------------------------------------------

bool ScanWidget::checkIntLimits(CoordSystem& frame) {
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
        CoordSystem copy(rngFrame);
        copy.rotateCenter(rngFrame.getAngle() + rot * twoPi / rotationUnit);
        ok = copy.checkRectInParentRect();
    }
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
        if (saturationTimer->isActive())
            deferredSaturationClear = true;
        else
            saturation = 0;
    }
    update();
}

void ScanWidget::saturationHoldEnded() {
    if (deferredSaturationClear) clearSaturationFlags();
}

void ScanWidget::clearSaturationFlags() {
    deferredSaturationClear = false;
    saturation = 0;
    update();
}

// ---- paths ---------------------------------------------------------------------

QPolygonF ScanWidget::calcPathModePath() const {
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
    const CoordSystem n = rngFrame.reparent(&viewFrame);
    QPolygonF segment;
    auto close = [&] {
        if (segment.isEmpty()) return;
        QPolygonF line;
        line.reserve(segment.size());
        for (const QPointF& p : segment) line << n.transformToParent(p + c);
        out << line;
        segment.clear();
    };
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
    close();
    return out;
}

// ---- decorations -----------------------------------------------------------------

void ScanWidget::addDecoration(const QPixmap& pixmap, const QRectF& rect, double angle) {
    if (pixmap.isNull()) return;  // an image without pixels has no scale
    auto d = std::make_unique<DecoData>(
        DecoData{pixmap, CoordSystem(&absFrame, QPointF(), angle, rect.width() / pixmap.width())});
    d->frame.setRect(QRectF(0, 0, pixmap.width(), pixmap.height()));
    // The image's centre at (x, y).
    d->frame.moveCenter(QPointF(rect.x(), rect.y()));
    decos.push_back(std::move(d));
    emit newDeco();
    update();
}

void ScanWidget::clearDecorations() {
    if (decos.empty()) return;
    decos.clear();
    emit newDeco();
    update();
}

QObject* ScanWidget::dragSource(const QDropEvent* event) const {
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
    const double* area = display ? display->dragMetadata : nullptr;
    if (!area) return;  // the display publishes no displayed area
    const QVariant v = data->imageData();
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
        const QPointF a = viewFrame.transformTo(QPointF(toViewport(help->pos())), &absFrame);
        const QString text =
            "X: " + formatValue(a.x() * 1e-11, "m") + "\nY: " + formatValue(a.y() * 1e-11, "m");
        QToolTip::showText(help->globalPos(), text, this, QRect(help->pos(), QSize(2, 2)));
        return true;
    }
    return QWidget::event(event);
}

// ---- mouse operations ------------------------------------------------------------

void ScanWidget::mouseMoveEvent(QMouseEvent* event) {
    if (stdPointer) {
        setCursor(Qt::CrossCursor);
        mouseOp = MouseOpNone;
        return;
    }
    const QPoint pos = toViewport(event->localPos());
    if (event->buttons() == Qt::LeftButton)
        performMouseOperation(pos);
    else if (setMouseOperation(pos, event->buttons() & Qt::MiddleButton))
        update();
}

void ScanWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    sendDisplayedRange();
    previewTimer->start(previewMs);
}

bool ScanWidget::setMouseOperation(const QPoint& pos, bool) {
    // A box of 20 x 20 pixels about the pointer: the hit zones keep their size
    // on the screen at any zoom and turn with the range.
    const QRectF box(pos.x() - 10, pos.y() - 10, 20, 20);
    const QRectF r = rngFrame.getRect();
    const QRectF er = viewFrame.calcEnvelope(box, &rngFrame);
    const QRectF ir = er & r;
    const QRectF ec = viewFrame.calcEnvelope(box, &covFrame);
    const QRectF ic = ec & covFrame.getRect();
    bool rangeX = false, rangeY = false, coverX = false, coverY = false;
    if (ir.width() > 0 && ir.height() > 0) {
        rangeX = algoNearest(ir.width() - er.width()) != 0;
        rangeY = algoNearest(ir.height() - er.height()) != 0;
    }
    if (ic.width() > 0 && ic.height() > 0) {
        coverX = algoNearest(ic.width() - ec.width()) != 0;
        coverY = algoNearest(ic.height() - ec.height()) != 0;
    }
    const bool wasChosen = mouseOp != MouseOpNone;
    dragFrame.clone(rngFrame);
    pressPos = pos;

    QRectF inner(0, 0, r.width() - er.width(), r.height() - er.height());
    inner.moveCenter(centerOf(r));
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
    return !wasChosen;
}

void ScanWidget::performMouseOperation(const QPoint& pos) {
    currentPos = pos;
    covPreview = mouseOp == MouseOpMoveCoverage;
    rangePreview = mouseOp >= MouseOpMoveRange && mouseOp <= MouseOpResizeXY;

    const QPointF p0 = viewFrame.transformTo(QPointF(pressPos), &dragFrame);
    const QPointF p1 = viewFrame.transformTo(QPointF(pos), &dragFrame);
    const QRectF d = dragFrame.getRect();
    const double w = d.width();
    const double h = d.height();
    // The pointer's distance from the centre lines now against at the press.
    const double fx = (p1.x() - w / 2) / (p0.x() - w / 2);
    const double fy = (p1.y() - h / 2) / (p0.y() - h / 2);
    CoordSystem a(previewRngFrame);
    CoordSystem b(previewCovFrame);
    bool ok = false;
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
            pressPos = pos;
            setCursor(Qt::ClosedHandCursor);
            update();
            return;
        }
        case MouseOpMoveCoverage:
        case MouseOpMoveRange: {
            const QPointF shift = dragFrame.transformToParent(p1) - dragFrame.transformToParent(p0);
            CoordSystem& f = mouseOp == MouseOpMoveCoverage ? b : a;
            f.move(dragFrame.getOrigin() + shift);
            ok = checkIntLimits(f);
            break;
        }
        case MouseOpRotate: {
            const QPointF c = centerOf(d);
            const double turn = std::atan2(p1.y() - c.y(), p1.x() - c.x()) -
                                std::atan2(p0.y() - c.y(), p0.x() - c.x());
            a.rotateCenter(dragFrame.getAngle() + turn);
            ok = checkIntLimits(a);
            break;
        }
        case MouseOpResizeX: {
            const double width = fx * w;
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
    if (sendClock.elapsed() > previewMs - 1) {
        sendDisplayedRange();
        sendClock.restart();
    }
    if (rangePreview || covPreview) update();
}

void ScanWidget::sendDisplayedRange() {
    if (!(previewCovFrame.getOrigin() == covFrame.getOrigin())) {
        const QPointF o = previewCovFrame.getOrigin();
        emit newCovOrigin(algoNearest(o.x()), algoNearest(o.y()));
    }
    const QRectF pr = previewRngFrame.getRect();
    const QRectF r = rngFrame.getRect();
    if (!(previewRngFrame.getOrigin() == rngFrame.getOrigin()) || !(pr == r)) {
        const QPointF c = previewRngFrame.transformToParent(centerOf(pr));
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
    update();
}

void ScanWidget::enableMouseOperations(bool on) {
    mouseOpsEnabled = on;
    setMouseOperation(toViewport(mapFromGlobal(QCursor::pos())), false);
}

void ScanWidget::enableCovMove(bool on) {
    covMoveEnabled = on;
    setMouseOperation(toViewport(mapFromGlobal(QCursor::pos())), false);
}

// ---- painting ------------------------------------------------------------------

void ScanWidget::paintEvent(QPaintEvent*) {
    if (isComplete()) {
        // What is not being dragged shows what the server confirmed.
        if (!rangePreview) previewRngFrame = rngFrame;
        if (!covPreview) previewCovFrame = covFrame;
    }
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}

#include "client/instruments/zephwidget.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QPushButton>
#include <QTextOption>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "base/algo.h"
#include "client/instruments/truncpixel.h"
#include "util/qthelpers.h"
#include "util/substwidget.h"

namespace {

const QColor triFrmColor(50, 100, 210);
const QColor triFillColor(120, 170, 210);
const QColor userColor(200, 100, 25);

// Below 0 gives 0, from 0 to below 1 stays, anything else (NaN too) gives 1.
double clampFraction(double f) {
    if (f < 0) return 0;
    if (f >= 0 && f < 1) return f;
    return 1;
}

void painterSetup(QPainter& painter, int penWidth, const QColor& penColor,
                  const QColor& brushColor = QColor()) {
    painter.setPen(QPen(QBrush(penColor), penWidth, Qt::SolidLine));
    painter.setBrush(brushColor.isValid() ? QBrush(brushColor, Qt::SolidPattern) : QBrush());
    painter.setBackgroundMode(Qt::TransparentMode);
}

// hMode 0 centres the label on x, 1 starts it gap right of x, any other ends it gap
// left of x but not left of the right edge of bounds (the label drawn before it).
// vMode 0 centres it on y, 1 ends it gap above y, any other starts it gap below.
QRect drawTextAt(QPainter& painter, const QString& text, QPoint at, int gap, int hMode, int vMode,
                 const QRect& bounds = QRect()) {
    const QRect r = painter.fontMetrics().boundingRect(text);
    const int w = r.width() + 3;
    const int t = r.height();
    int left;
    if (hMode == 0) {
        left = at.x() - w / 2;
    } else if (hMode == 1) {
        left = at.x() + gap;
    } else {
        left = at.x() - gap - w + 1;
        if (bounds.isValid()) left = std::max(left, bounds.right() + 1);
    }
    int top;
    if (vMode == 0)
        top = at.y() + t / 2 - t + 1;
    else if (vMode == 1)
        top = at.y() - gap - t + 1;
    else
        top = at.y() + gap;
    QRect box(std::max(left, 0), top, w, t);
    painter.drawText(QRectF(box), text, QTextOption());
    return box;
}

QRect drawNumberAt(QPainter& painter, double value, const QString& unit, QPoint at, int gap,
                   int hMode, int vMode, const QRect& bounds = QRect()) {
    double v = value;
    const char prefix = algoNormalize(&v, ' ', nullptr, 100);
    const int decimals = v > 100 ? 0 : v > 10 ? 1 : 2;
    const QString text = QStringLiteral("%1 %2").arg(QString::number(v, 'f', decimals),
                                                     algoGetPrintablePrefix(prefix) + unit);
    return drawTextAt(painter, text, at, gap, hMode, vMode, bounds);
}

}  // namespace

// ---- the chart ----

ZephWidget::ZephWidget(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    qth_setWidgetColor(this, Qt::white, false);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    setMinimumSize(400, 250);
}

double ZephWidget::relativePosition() const {
    return clampFraction((xLeft - lowest()) / (highest() - lowest()));
}

void ZephWidget::keepRelative(double* field, double value) {
    const double f = relativePosition();
    *field = value;
    xLeft = (1 - f) * lowest() + f * highest();
    update();
}

void ZephWidget::setXLimMin(double x) {
    keepRelative(&xLimMin, x);
}

void ZephWidget::setXLimMax(double x) {
    keepRelative(&xLimMax, x);
}

void ZephWidget::setWidthFactor(double w) {
    keepRelative(&widthFactor, w);
}

void ZephWidget::setXLeft(double x) {
    xLeft = x;
    update();
}

void ZephWidget::setXRelativ(double fraction) {
    const double f = clampFraction(fraction);
    xLeft = f * highest() + (1 - f) * lowest();
    update();
}

void ZephWidget::setVMax(double v) {
    vMax = v;
    if (v < vUser || vUser <= 0) vUser = v / 2;
    update();
}

void ZephWidget::setClampedXLeft(double x) {
    xLeft = std::min(std::max(x, lowest()), highest());
}

// ---- layout and painting ----

void ZephWidget::updateLayout() {
    const int W = width();
    const int H = height();
    const int h = fontMetrics().height();
    Layout& g = layout;
    g.yB = H - 2 * h - 1;
    const int Wd = truncPixel(0.9 * (W - 4 * h));
    g.Hd = truncPixel(0.9 * (H - 3 * h));
    g.left = (W - 1) / 2 - (Wd - 1) / 2;
    g.right = g.left + Wd - 1;
    g.yT = g.yB - g.Hd + 1;
    pixelsPerMetre = Wd / (xLimMax - xLimMin);
    const double ppm = pixelsPerMetre;

    g.xa = g.left + truncPixel(0.5 * widthFactor * xLimMin * ppm);
    g.xb = g.right - truncPixel(0.5 * widthFactor * ppm * xLimMax / (widthFactor + 1));
    g.envelope = g.xa < g.xb && std::isfinite(ppm);

    g.xL = g.left + truncPixel((xLeft - xLimMin) * ppm);
    g.xR = g.left + truncPixel((xLeft * (1 + widthFactor) - xLimMin) * ppm);
    g.xm = (g.xL + g.xR) / 2;
    rangeRect = QRect(QPoint(g.xL, g.yT), QPoint(g.xR, g.yB));
    g.triangle = g.envelope && g.xL < g.xR;

    g.r = vUser / vMax;
    const int wv = truncPixel((g.xR - g.xL + 1) * (1 - g.r));
    const int hv = truncPixel(g.Hd * g.r);
    g.x1 = g.xm - (wv - 1) / 2;
    g.x2 = g.x1 + wv - 1;
    g.yu = g.yB - hv + 1;
    speedRect = QRect(QPoint(g.x1 - 25, g.yu - 5), QPoint(g.x2 + 25, g.yu + 4));
    g.marker = g.triangle && g.r <= 1 && g.x1 <= g.x2;
}

void ZephWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintWidget(painter);
}

void ZephWidget::paintWidget(QPainter& p) {
    updateLayout();
    const Layout& g = layout;
    const int W = width();
    const int h = fontMetrics().height();
    p.setFont(font());

    painterSetup(p, 2, Qt::darkGray);
    p.drawLine(2 * h, g.yB, W - 1 - 2 * h, g.yB);
    p.drawLine(2 * h, g.yB, 2 * h, h);
    drawTextAt(p, QStringLiteral("Distance"), QPoint(W - 1 - 2 * h, g.yB), 3, 0, 1);
    drawTextAt(p, QStringLiteral("Speed"), QPoint(2 * h, h), 3, 1, 0);
    if (!g.envelope) return;

    const QString m = QStringLiteral("m");
    const QString ms = QStringLiteral("m/s");
    painterSetup(p, 1, Qt::lightGray);
    p.drawLine(g.left, g.yB, g.xa, g.yT);
    p.drawLine(g.right, g.yB, g.xb, g.yT);
    p.drawLine(g.xa, g.yT, g.xb, g.yT);
    drawNumberAt(p, xLimMin, m, QPoint(g.left, g.yB), 3, 2, 2);
    drawNumberAt(p, xLimMax, m, QPoint(g.right, g.yB), 3, 1, 2);
    drawNumberAt(p, vMax, ms, QPoint(g.xa, g.yT), 3, 2, 0);
    if (!g.triangle) return;

    painterSetup(p, 2, triFrmColor, triFillColor);
    const QPolygon triangle({QPoint(g.xR, g.yB), QPoint(g.xL, g.yB), QPoint(g.xm, g.yT)});
    p.drawPolygon(triangle, Qt::OddEvenFill);
    const QRect first = drawNumberAt(p, xLeft, m, QPoint(g.xL, g.yB), 3, 1, 2);
    drawNumberAt(p, xLeft * (1 + widthFactor), m, QPoint(g.xR, g.yB), 3, 2, 2, first);
    if (!g.marker) return;

    painterSetup(p, 1, userColor);
    p.drawLine(g.x1, g.yB, g.x1, g.yu);
    p.drawLine(g.x2, g.yB, g.x2, g.yu);
    p.drawLine(g.x1, g.yu, g.x2, g.yu);
    drawNumberAt(p, vUser, ms, QPoint(g.x1, g.yu), 6, 2, 0);
    const double shrink = 0.5 * xLeft * widthFactor * g.r;
    drawNumberAt(p, xLeft + shrink, m, QPoint(g.x1, g.yB), 4, 2, 1);
    drawNumberAt(p, xLeft * (1 + widthFactor) - shrink, m, QPoint(g.x2, g.yB), 4, 1, 1);
}

// ---- the mouse ----

void ZephWidget::setMouseOperation(const QPoint& at) {
    updateLayout();
    const bool grabbed = rangeHot || speedHot;
    speedHot = speedRect.contains(at);
    rangeHot = false;
    const int cx = (rangeRect.left() + rangeRect.right()) / 2;
    if (!speedHot && rangeRect.contains(at)) {
        const double across = 1 - 2.0 * std::abs(at.x() - cx) / (rangeRect.width());
        const double up = double(rangeRect.bottom() - at.y()) / rangeRect.height();
        rangeHot = across > up;
    }
    if (speedHot) {
        setCursor(Qt::SplitVCursor);
        grabOffset = at.y() - (speedRect.top() + speedRect.bottom()) / 2;
    } else if (rangeHot) {
        setCursor(Qt::OpenHandCursor);
        grabOffset = at.x() - cx;
    } else {
        setCursor(Qt::ArrowCursor);
    }
    if (grabbed != (rangeHot || speedHot)) update();
}

void ZephWidget::performMouseOperation(const QPoint& at) {
    updateLayout();
    const Layout& g = layout;
    if (speedHot) {
        const double v = (g.yB - at.y() + grabOffset) * vMax / (g.yB - g.yT + 1);
        vUser = std::min(std::max(v, 0.0), vMax);
        setCursor(Qt::ClosedHandCursor);
        update();
    } else if (rangeHot) {
        const int cx = (rangeRect.left() + rangeRect.right()) / 2;
        const double apex =
            xLeft * (1 + widthFactor / 2) + (at.x() - grabOffset - cx) / pixelsPerMetre;
        setClampedXLeft(apex * 2 / (widthFactor + 2));
        setCursor(Qt::ClosedHandCursor);
        update();
    }
}

void ZephWidget::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() == Qt::LeftButton)
        performMouseOperation(event->pos());
    else
        setMouseOperation(event->pos());
}

void ZephWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !rangeHot) return;
    emit moved(xLeft);
    setCursor(Qt::OpenHandCursor);
}

void ZephWidget::wheelEvent(QWheelEvent* event) {
    event->accept();
    const double factor = event->angleDelta().y() > 0 ? 1.02 : 0.98;
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) {
        vUser = std::min(std::max(vUser * factor, 0.0), vMax);
    } else {
        setClampedXLeft(xLeft * factor);
        // As at the end of a drag, so Apply and Cancel follow the wheel too.
        emit moved(xLeft);
    }
    update();
}

// ---- the control ----

ZephControl::ZephControl(QWidget* parent, bool laserPower, int spacing)
    : Control(parent, QString()) {
    auto* placeholder = new SubstituteWidget(QStringLiteral("Range Control"), parent);
    widget = placeholder;
    container =
        new SubstitutableWidget(placeholder, QStringLiteral("Range Control"), this, nullptr, true);

    auto* frame = new QFrame(container);
    frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    frame->setLineWidth(2);
    auto* frameGrid = new QGridLayout(frame);
    qth_setLayoutParams(frameGrid, 0, 0);
    zeph = new ZephWidget(frame);
    frameGrid->addWidget(zeph, 0, 0);

    curveLabel = new QLabel(QStringLiteral("Laser Intensity Curve"), container);
    curveBox = new QComboBox(container);
    for (const char* curve :
         {"lowest", "very low", "low", "medium", "high", "very high", "highest"})
        curveBox->addItem(QString::fromLatin1(curve));
    applyButton = new QPushButton(QStringLiteral("Apply"), container);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), container);

    auto* grid = new QGridLayout(container);
    qth_setLayoutParams(grid, 3, spacing + 3);
    grid->addWidget(frame, 0, 0, 6, 6);
    grid->addWidget(curveLabel, 7, 0);
    grid->addWidget(curveBox, 7, 1);
    grid->addWidget(cancelButton, 7, 4);
    grid->addWidget(applyButton, 7, 5);

    curveBox->setToolTip(QStringLiteral("Used fraction of available laser brightness"));
    applyButton->setToolTip(QStringLiteral("Send range settings to device"));
    cancelButton->setToolTip(QStringLiteral("Return to current range settings"));
    applyButton->setEnabled(false);
    cancelButton->setEnabled(false);
    curveBox->setVisible(laserPower);
    curveLabel->setVisible(laserPower);

    zeph->setVMax(3.5955);
    zeph->setWidthFactor(47.0 / 3.0);
    zeph->setXLimMin(0.031212);
    zeph->setXLimMax(2.3409);

    connect(applyButton, &QPushButton::clicked, this, &ZephControl::onAccept);
    connect(cancelButton, &QPushButton::clicked, this, &ZephControl::onCancel);
    connect(zeph, &ZephWidget::moved, this, &ZephControl::onMove);
    connect(curveBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ZephControl::onMove);
    connect(this, &Control::ackdx, this, &ZephControl::special);
    onCancel();
}

ZephControl::~ZephControl() = default;

int ZephControl::shownWorkRange() const {
    // The slack keeps a position set from a per-mille value on that value.
    return static_cast<int>(std::trunc((1 - zeph->relativePosition()) * 1000 + 1e-9));
}

void ZephControl::onMove() {
    // No curve selected (the server reported one the box does not offer): the
    // user has not changed it.
    const int curve = curveBox->currentIndex();
    const bool curveChanged = curve >= 0 && curve != lastLaserIntens;
    const bool changed = shownWorkRange() != lastWorkRange || curveChanged;
    applyButton->setEnabled(changed);
    cancelButton->setEnabled(changed);
}

void ZephControl::onAccept() {
    const int curve = curveBox->currentIndex();
    if (curve >= 0) setSlot(QStringLiteral("LaserIntens"), curve);
    setSlot(QStringLiteral("WorkRange"), shownWorkRange());
    applyButton->setEnabled(false);
    cancelButton->setEnabled(false);
}

void ZephControl::onCancel() {
    special(QStringLiteral("WorkRange"), lastWorkRange);
    special(QStringLiteral("LaserIntens"), lastLaserIntens);
    applyButton->setEnabled(false);
    cancelButton->setEnabled(false);
}

void ZephControl::special(const QString& name, int value, int) {
    if (name == QLatin1String("WorkRange")) {
        lastWorkRange = value;
        zeph->setXRelativ(1 - value / 1000.0);
    } else if (name == QLatin1String("LaserIntens")) {
        lastLaserIntens = value;
        curveBox->setCurrentIndex(value >= 0 && value < kCurves ? value : -1);
    } else if (name == QLatin1String("XLimMin")) {
        zeph->setXLimMin(value * 1e-6);
    } else if (name == QLatin1String("XLimMax")) {
        zeph->setXLimMax(value * 1e-6);
    } else if (name == QLatin1String("XLimRatio")) {
        zeph->setWidthFactor(value * 1e-6);
    } else if (name == QLatin1String("VMax")) {
        zeph->setVMax(value * 1e-6);
    }
}

/*
 * Draws a chart of a distance range and a speed, lets the mouse change both, and ties the range to
 * values exchanged with the server. chartLayout() derives the pixel positions and labels from the
 * limits, xLeft and vUser; updateLayout() stores them for painting and hit testing alike, so the
 * two agree. A hover move picks the part to drag, and left-button moves then act on that choice.
 * The end of a range drag or a wheel step emits moved(), on which ZephControl compares the chart
 * with the last reported values and switches its buttons. special() brings values in, onAccept()
 * sends them out.
 */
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
#include <utility>
#include <vector>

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

// Without a valid brushColor the brush is emptied, so a fill set for an earlier shape does not
// carry over to the next one.
void painterSetup(QPainter& painter, int penWidth, const QColor& penColor,
                  const QColor& brushColor = QColor()) {
    painter.setPen(QPen(QBrush(penColor), penWidth, Qt::SolidLine));
    painter.setBrush(brushColor.isValid() ? QBrush(brushColor, Qt::SolidPattern) : QBrush());
    painter.setBackgroundMode(Qt::TransparentMode);
}

// The box of a label: hMode 0 centres it on x, 1 starts it gap right of x, any
// other ends it gap left of x but not left of the right edge of bounds (the label
// placed before it). vMode 0 centres it on y, 1 ends it gap above y, any other
// starts it gap below.
QRect textBox(const QFontMetrics& fm, const QString& text, QPoint at, int gap, int hMode, int vMode,
              const QRect& bounds = QRect()) {
    // The box is 3 pixels wider than the text's bounding rectangle. Right and bottom edges are
    // inclusive, hence the + 1 below: with x = 100, gap 3 and w = 20, a box to the left runs from
    // 78 to 97, which is exactly gap left of x.
    const QRect r = fm.boundingRect(text);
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
    return QRect(left, top, w, t);
}

QString numberText(double value, const QString& unit) {
    double v = value;
    const char prefix = algoNormalize(&v, ' ', nullptr, 100);
    // Keeps about three digits: 123.4 is shown as 123, 31.21 as 31.2 and 2.341 as 2.34.
    const int decimals = v > 100 ? 0 : v > 10 ? 1 : 2;
    return QStringLiteral("%1 %2").arg(QString::number(v, 'f', decimals),
                                       algoGetPrintablePrefix(prefix) + unit);
}

// Whether the segment passes through the rectangle (Liang-Barsky clipping).
bool crosses(const QLine& line, const QRectF& r) {
    const double x0 = line.x1(), y0 = line.y1();
    const double dx = line.x2() - x0, dy = line.y2() - y0;
    // t0 to t1 is the part of the segment still inside, as fractions of its length; each side of
    // the rectangle can only narrow it. A line from (0,5) to (10,5) against x 4 to 6, y 0 to 8
    // ends with 0.4 to 0.6 and so crosses.
    double t0 = 0, t1 = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - r.left(), r.right() - x0, y0 - r.top(), r.bottom() - y0};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this side: the segment is either wholly outside it or not limited by it.
        // This also avoids a division by zero. Lying exactly on the side is not outside, so
        // touching counts as crossing.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    return true;
}

// Puts each label at its own place or, where that is taken, at the nearest free
// one: first sideways, then a row further in the allowed direction. Free means
// inside the chart, a blank apart from the labels beside it and a pixel from those
// above or below, and off the lines by more than their pen.
class LabelPlacer {
public:
    // The marks are taken over as they are now, so all lines must be known before the placer is
    // made. labels is the caller's list: place() appends to it and isFree() reads it, so earlier
    // labels keep their place and later ones give way.
    LabelPlacer(const QRect& area, std::vector<QLine> marks, int rowStep, int blank,
                std::vector<ZephWidget::Label>* labels)
        : area(area), marks(std::move(marks)), rowStep(rowStep), blank(blank), labels(labels) {}

    // rows: 1 only downward, -1 only upward, 0 both. Returns the box, or an
    // invalid one when the label found no place.
    QRect place(const QString& text, const QColor& color, QRect box, int rows) {
        // Moved inside first, as a label cut at the edge would be.
        if (box.left() < area.left()) box.moveLeft(area.left());
        if (box.right() > area.right()) box.moveRight(area.right());
        struct Candidate {
            int cost, dx, dy;
        };
        std::vector<Candidate> candidates;
        // A row up or down costs as much as 3 * rowStep pixels sideways. With rowStep 18, a shift
        // of 40 pixels in the same row is tried before the next row, which costs 54.
        const int reach = box.width() + 3 * rowStep;
        for (int k = -2; k <= 2; ++k) {
            if ((rows > 0 && k < 0) || (rows < 0 && k > 0)) continue;
            for (int dx = -reach; dx <= reach; dx += 2)
                candidates.push_back({std::abs(dx) + std::abs(k) * 3 * rowStep, dx, k * rowStep});
        }
        // A stable sort keeps the order of equal costs fixed: the upper row comes first, and
        // within a row left comes before right. The same chart thus gets the same labels at each
        // repaint.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate& a, const Candidate& b) { return a.cost < b.cost; });
        for (const Candidate& c : candidates) {
            const QRect r = box.translated(c.dx, c.dy);
            if (!isFree(r)) continue;
            labels->push_back({text, r, color});
            return r;
        }
        return QRect();
    }

private:
    bool isFree(const QRect& r) const {
        // A box wider than the area fails here for each candidate, so its label is left out.
        if (!area.contains(r)) return false;
        const QRect apart = r.adjusted(-blank, -1, blank, 1);
        for (const ZephWidget::Label& l : *labels)
            if (l.box.intersects(apart)) return false;
        // The widest pen is 2 pixels; a line drawn along the box's edge stays outside.
        const QRectF clear = QRectF(r).adjusted(-2, -2, 2, 2);
        for (const QLine& m : marks)
            if (crosses(m, clear)) return false;
        return true;
    }

    QRect area;
    std::vector<QLine> marks;
    int rowStep;
    int blank;
    std::vector<ZephWidget::Label>* labels;
};

}  // namespace

// ---- the chart ----

ZephWidget::ZephWidget(QWidget* parent) : QWidget(parent) {
    // Without tracking, moves would arrive only while a button is held, and setMouseOperation()
    // could not pick a part under the hovering pointer.
    setMouseTracking(true);
    qth_setWidgetColor(this, Qt::white, false);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    setMinimumSize(400, 250);
}

double ZephWidget::relativePosition() const {
    // While both limits are still 0 this is 0 / 0, and clampFraction() turns the NaN into 1.
    return clampFraction((xLeft - lowest()) / (highest() - lowest()));
}

void ZephWidget::keepRelative(double* field, double value) {
    // Must be read before the field changes, since lowest() and highest() are computed from the
    // fields. With lowest 1, highest 3 and xLeft 2 the fraction is 0.5; raising lowest to 2 then
    // moves xLeft to 2.5.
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
    // A trial speed that is above the new maximum, or not yet set, restarts at half of it: the
    // first call with 3.5955 gives 1.79775.
    if (v < vUser || vUser <= 0) vUser = v / 2;
    update();
}

void ZephWidget::setClampedXLeft(double x) {
    // If the limits are crossed, highest() wins. No repaint is asked for here; the callers do
    // that.
    xLeft = std::min(std::max(x, lowest()), highest());
}

// ---- layout and painting ----

std::vector<QLine> ZephWidget::Layout::marks() const {
    std::vector<QLine> all(std::begin(axes), std::end(axes));
    for (const auto* lines : {&envelopeLines, &triangleLines, &markerLines})
        all.insert(all.end(), lines->begin(), lines->end());
    return all;
}

ZephWidget::Layout ZephWidget::chartLayout() const {
    const int W = width();
    const int H = height();
    const QFontMetrics fm = fontMetrics();
    const int h = fm.height();
    // Two rows of labels below the distance axis, two pixels apart.
    const int rowStep = h + 2;
    Layout g;
    // Traced for a 400 by 250 widget with font height 16: yB = 212, Wd = 302, Hd = 181, so the
    // chart covers columns 49 to 350 and rows 32 to 212, both ends included.
    g.yB = H - 2 * h - 6;
    const int Wd = truncPixel(0.9 * (W - 4 * h));
    g.Hd = truncPixel(0.9 * (H - 3 * h));
    g.left = (W - 1) / 2 - (Wd - 1) / 2;
    g.right = g.left + Wd - 1;
    g.yT = g.yB - g.Hd + 1;
    g.pixelsPerMetre = Wd / (xLimMax - xLimMin);
    const double ppm = g.pixelsPerMetre;

    // The columns of the triangle's apex at the lowest and highest positions. The apex stands at
    // xLeft * (1 + widthFactor / 2), which is half a range width right of xLimMin at one end and
    // half a range width left of xLimMax at the other.
    g.xa = g.left + truncPixel(0.5 * widthFactor * xLimMin * ppm);
    g.xb = g.right - truncPixel(0.5 * widthFactor * ppm * xLimMax / (widthFactor + 1));
    // The scale is checked too: equal limits make it infinite or NaN, and truncPixel() turns that
    // into ordinary looking columns.
    g.envelope = g.xa < g.xb && std::isfinite(ppm);

    g.xL = g.left + truncPixel((xLeft - xLimMin) * ppm);
    g.xR = g.left + truncPixel((xLeft * (1 + widthFactor) - xLimMin) * ppm);
    g.xm = (g.xL + g.xR) / 2;
    g.rangeRect = QRect(QPoint(g.xL, g.yT), QPoint(g.xR, g.yB));
    g.triangle = g.envelope && g.xL < g.xR;

    // The marker is the triangle's cross-section at height r: its width shrinks by the share r
    // while its height grows by it. At r = 0.5 a triangle 176 wide and 181 high gives wv = 88 and
    // hv = 90.
    g.r = vUser / vMax;
    const int wv = truncPixel((g.xR - g.xL + 1) * (1 - g.r));
    const int hv = truncPixel(g.Hd * g.r);
    g.x1 = g.xm - (wv - 1) / 2;
    g.x2 = g.x1 + wv - 1;
    g.yu = g.yB - hv + 1;
    // The grab area reaches 25 pixels past the marker on both sides. It is set even when no marker
    // is drawn: at vUser = vMax, wv is 0 and the marker vanishes, yet the speed can still be
    // grabbed at the apex.
    g.speedRect = QRect(QPoint(g.x1 - 25, g.yu - 5), QPoint(g.x2 + 25, g.yu + 4));
    g.marker = g.triangle && g.r <= 1 && g.x1 <= g.x2;

    // All lines are filled in before the placer below is made, because it gets a copy of marks().
    g.axes[0] = QLine(2 * h, g.yB, W - 1 - 2 * h, g.yB);
    g.axes[1] = QLine(2 * h, g.yB, 2 * h, h);
    if (g.envelope)
        g.envelopeLines = {QLine(g.left, g.yB, g.xa, g.yT), QLine(g.right, g.yB, g.xb, g.yT),
                           QLine(g.xa, g.yT, g.xb, g.yT)};
    if (g.triangle)
        g.triangleLines = {QLine(g.xR, g.yB, g.xL, g.yB), QLine(g.xL, g.yB, g.xm, g.yT),
                           QLine(g.xm, g.yT, g.xR, g.yB)};
    if (g.marker)
        g.markerLines = {QLine(g.x1, g.yB, g.x1, g.yu), QLine(g.x2, g.yB, g.x2, g.yu),
                         QLine(g.x1, g.yu, g.x2, g.yu)};

    // Labels in drawing order, each at the place the chart gives it unless taken.
    LabelPlacer placer(rect(), g.marks(), rowStep, fm.horizontalAdvance(QLatin1Char(' ')),
                       &g.labels);
    // put() captures this by reference, so each assignment below colours the labels that follow
    // it. Labels placed earlier have first choice of the free space.
    QColor color = Qt::darkGray;
    const auto put = [&](const QString& text, QPoint at, int gap, int hMode, int vMode, int rows,
                         const QRect& bounds = QRect()) {
        return placer.place(text, color, textBox(fm, text, at, gap, hMode, vMode, bounds), rows);
    };
    put(QStringLiteral("Distance"), QPoint(W - 1 - 2 * h, g.yB), 3, 0, 1, -1);
    put(QStringLiteral("Speed"), QPoint(2 * h, h), 3, 1, 0, 1);
    if (!g.envelope) return g;
    const QString m = QStringLiteral("m");
    const QString ms = QStringLiteral("m/s");
    color = Qt::lightGray;
    put(numberText(xLimMin, m), QPoint(g.left, g.yB), 3, 2, 2, 1);
    put(numberText(xLimMax, m), QPoint(g.right, g.yB), 3, 1, 2, 1);
    put(numberText(vMax, ms), QPoint(g.xa, g.yT), 3, 2, 0, 0);
    if (!g.triangle) return g;
    color = triFrmColor;
    // If this label found no place, the box is invalid and textBox() ignores it as a bound for the
    // next one.
    const QRect first = put(numberText(xLeft, m), QPoint(g.xL, g.yB), 3, 1, 2, 1);
    put(numberText(xLeft * (1 + widthFactor), m), QPoint(g.xR, g.yB), 3, 2, 2, 1, first);
    if (!g.marker) return g;
    color = userColor;
    put(numberText(vUser, ms), QPoint(g.x1, g.yu), 6, 2, 0, 0);
    // What the usable range loses at each end: half of the share r of the width xLeft *
    // widthFactor. With xLeft 1, widthFactor 2 and r 0.5, the range 1 to 3 loses 0.5 at each end
    // and the labels show 1.5 and 2.5.
    const double shrink = 0.5 * xLeft * widthFactor * g.r;
    put(numberText(xLeft + shrink, m), QPoint(g.x1, g.yB), 4, 2, 1, -1);
    put(numberText(xLeft * (1 + widthFactor) - shrink, m), QPoint(g.x2, g.yB), 4, 1, 1, -1);
    return g;
}

// The mouse handlers call this as well as painting, so a hit test uses the present size and values
// even when a repaint is still pending.
void ZephWidget::updateLayout() {
    layout = chartLayout();
    rangeRect = layout.rangeRect;
    speedRect = layout.speedRect;
    pixelsPerMetre = layout.pixelsPerMetre;
}

void ZephWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintWidget(painter);
}

void ZephWidget::paintWidget(QPainter& p) {
    updateLayout();
    const Layout& g = layout;
    p.setFont(font());

    painterSetup(p, 2, Qt::darkGray);
    for (const QLine& axis : g.axes) p.drawLine(axis);
    painterSetup(p, 1, Qt::lightGray);
    for (const QLine& line : g.envelopeLines) p.drawLine(line);
    if (g.triangle) {
        painterSetup(p, 2, triFrmColor, triFillColor);
        // The triangle is painted as one polygon to get its fill; triangleLines holds the same
        // edges for keeping labels away.
        const QPolygon triangle({QPoint(g.xR, g.yB), QPoint(g.xL, g.yB), QPoint(g.xm, g.yT)});
        p.drawPolygon(triangle, Qt::OddEvenFill);
    }
    painterSetup(p, 1, userColor);
    for (const QLine& line : g.markerLines) p.drawLine(line);

    // Drawn last: no label lies on a line, but the triangle's fill would hide one.
    for (const Label& label : g.labels) {
        p.setPen(label.color);
        p.drawText(QRectF(label.box), label.text, QTextOption());
    }
}

// ---- the mouse ----

void ZephWidget::setMouseOperation(const QPoint& at) {
    updateLayout();
    const bool grabbed = rangeHot || speedHot;
    // The speed marker lies inside the triangle's rectangle, so it is tested first and wins where
    // both would match.
    speedHot = speedRect.contains(at);
    rangeHot = false;
    const int cx = (rangeRect.left() + rangeRect.right()) / 2;
    if (!speedHot && rangeRect.contains(at)) {
        // across falls from 1 at the centre column to about 0 at the sides, up rises from 0 at the
        // base to 1 at the top. A point is in the triangle where across exceeds up: halfway to a
        // side, only the lower half counts.
        const double across = 1 - 2.0 * std::abs(at.x() - cx) / (rangeRect.width());
        const double up = double(rangeRect.bottom() - at.y()) / rangeRect.height();
        rangeHot = across > up;
    }
    if (speedHot) {
        setCursor(Qt::SplitVCursor);
        // The pointer's distance from the part's centre is kept and taken off again while
        // dragging, so the part does not jump to the pointer when the drag starts.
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
        // The inverse of the layout: the centre of speedRect is the row yu - 1, which lies hv rows
        // above yB, and the divisor equals Hd. Dragging past either end is limited to 0 and vMax.
        const double v = (g.yB - at.y() + grabOffset) * vMax / (g.yB - g.yT + 1);
        vUser = std::min(std::max(v, 0.0), vMax);
        setCursor(Qt::ClosedHandCursor);
        update();
    } else if (rangeHot) {
        const int cx = (rangeRect.left() + rangeRect.right()) / 2;
        // The layout was just renewed, so cx belongs to the current xLeft and the difference is
        // only what this move adds. With xLeft 1 and widthFactor 2 the apex is at 2; moving it by
        // 0.5 gives 2.5, and 2.5 * 2 / 4 puts xLeft at 1.25.
        const double apex =
            xLeft * (1 + widthFactor / 2) + (at.x() - grabOffset - cx) / pixelsPerMetre;
        setClampedXLeft(apex * 2 / (widthFactor + 2));
        setCursor(Qt::ClosedHandCursor);
        update();
    }
}

void ZephWidget::mouseMoveEvent(QMouseEvent* event) {
    // A drag uses the hot flags and grabOffset left by the last hover move, as no press handler
    // sets them.
    if (event->buttons() == Qt::LeftButton)
        performMouseOperation(event->pos());
    else
        setMouseOperation(event->pos());
}

void ZephWidget::mouseReleaseEvent(QMouseEvent* event) {
    // Only the range is reported; the trial speed stays within the chart and is not sent.
    if (event->button() != Qt::LeftButton || !rangeHot) return;
    emit moved(xLeft);
    setCursor(Qt::OpenHandCursor);
}

void ZephWidget::wheelEvent(QWheelEvent* event) {
    event->accept();
    const double factor = event->angleDelta().y() > 0 ? 1.02 : 0.98;
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) {
        // With Shift or Ctrl the step changes the trial speed alone, so moved() is not emitted.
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
    // The index of an entry is the value sent as "LaserIntens", so order matters, and the number
    // of entries must match kCurves, against which special() checks.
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

    // Starting values, replaced when special() receives others. They are set before onCancel()
    // below, which needs the limits to turn the stored work range into a position: 500 gives the
    // middle, xLeft of about 0.0858.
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

// Counts against relativePosition(): 1000 is the lowest position and 0 the highest, matching the 1
// - value / 1000 in special().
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
    // With no curve selected, only the range is sent. The stored last values are not changed here
    // but in special(), so until a report arrives Cancel returns to the earlier ones.
    if (curve >= 0) setSlot(QStringLiteral("LaserIntens"), curve);
    setSlot(QStringLiteral("WorkRange"), shownWorkRange());
    applyButton->setEnabled(false);
    cancelButton->setEnabled(false);
}

void ZephControl::onCancel() {
    special(QStringLiteral("WorkRange"), lastWorkRange);
    special(QStringLiteral("LaserIntens"), lastLaserIntens);
    // Comes after both special() calls, because a change of the curve box runs onMove(), which
    // sets the buttons itself.
    applyButton->setEnabled(false);
    cancelButton->setEnabled(false);
}

void ZephControl::special(const QString& name, int value, int) {
    if (name == QLatin1String("WorkRange")) {
        lastWorkRange = value;
        zeph->setXRelativ(1 - value / 1000.0);
    } else if (name == QLatin1String("LaserIntens")) {
        // Stored before the box changes: setCurrentIndex() can run onMove() at once, and that
        // compares the new index with this value. A curve outside 0 to 6 clears the selection.
        lastLaserIntens = value;
        curveBox->setCurrentIndex(value >= 0 && value < kCurves ? value : -1);
    } else if (name == QLatin1String("XLimMin")) {
        // The limits, the ratio and the speed come as integers in millionths: 31212 becomes
        // 0.031212. The range keeps its relative position when a limit or the ratio changes.
        zeph->setXLimMin(value * 1e-6);
    } else if (name == QLatin1String("XLimMax")) {
        zeph->setXLimMax(value * 1e-6);
    } else if (name == QLatin1String("XLimRatio")) {
        zeph->setWidthFactor(value * 1e-6);
    } else if (name == QLatin1String("VMax")) {
        zeph->setVMax(value * 1e-6);
    }
}

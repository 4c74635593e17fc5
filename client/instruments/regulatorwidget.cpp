/*
 * Paints a vertical scale of a regulator's limits, marks the present value with a bar, and feeds
 * both from named values. Values arrive through the control's ackdx signal, and a table picks the
 * handler by name. A handler stores the value in the scale widget and then derives what depends on
 * it; the display range comes last because it includes the overload widths. Bar, boxes and ticks
 * take their rows from the same selected range (enabled, display or default), so they line up.
 * Painting and the check for a wider frame share one layout computation, so the width asked for
 * fits the texts that are drawn.
 */
#include "client/instruments/regulatorwidget.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHash>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>

#include "base/algo.h"
#include "base/trace.h"
#include "client/instruments/images/zoom.xpm"
#include "client/instruments/truncpixel.h"
#include "util/qthelpers.h"

namespace {

// The least span to compute with, in value units. It stands in for an empty or reversed range, so
// the pixel scale does not divide by zero.
constexpr double kMinSpan = 1e-15;
constexpr int kWantedTicks = 10;
constexpr int kMaxTicks = 1000;
constexpr int kLabelX = 8;  // texts start right of the tick dashes (columns 2 to 7)

struct Colors {
    QColor bar{Qt::red};
    QColor barCenter{Qt::white};
    QColor bkgnd{Qt::white};
    QColor allowedFrame{Qt::lightGray};
    QColor allowed{QStringLiteral("lightyellow")};
    QColor enabled{QStringLiteral("LightBlue")};
    QColor ovl{255, 255, 224, 128};
    QColor security{255, 0, 0, 50};
    QColor securityLight{255, 0, 0, 25};
    QColor tick{Qt::darkGray};
    QColor enabledFrame{Qt::black};
};

// Built on the first call rather than at program start, and shared by all scales and bars.
const Colors& colors() {
    static const Colors c;
    return c;
}

}  // namespace

// ---- the bar ----

BarWidget::BarWidget(QWidget* parent) : QWidget(parent) {}

// The bar starts two rows above its value: for row 40 it covers rows 38 to 42, with the white line
// on row 40.
void BarWidget::setPosition(int row) {
    position = row;
    setFixedHeight(5);
    move(x(), row - 2);
}

void BarWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), colors().bar);
    p.fillRect(QRect(0, 2, width(), 1), colors().barCenter);
}

// ---- the scale ----

RegulatorWidget::RegulatorWidget(QWidget* parent, const QString& unit_, double min, double max)
    : QWidget(parent), unit(unit_), defaultRangeMax(max), defaultRangeMin(min) {
    barWidget = new BarWidget(this);
    barWidget->setFixedHeight(5);
    barWidget->move(0, -2);
    barWidget->hide();
    menu = new QMenu(this);
    zoomAct = menu->addAction(QIcon(QPixmap(zoom_xpm)), QStringLiteral("Zoom"));
    zoomAct->setCheckable(true);
    zoomAct->setChecked(false);
    // Toggling the menu entry is what calls zoom().
    connect(zoomAct, &QAction::toggled, this, &RegulatorWidget::zoom);
    // The ranges are still empty here, so this measures the labels of the default range. Nobody
    // can be connected to the signal yet; the owner has to ask labelRoomWidth() once for this
    // first result.
    checkRoom();
}

void RegulatorWidget::setDisplayRangeMin(double v) {
    displayRangeMin = v;
    moveBar();
    checkRoom();
    update();
}

void RegulatorWidget::setDisplayRangeMax(double v) {
    displayRangeMax = v;
    moveBar();
    checkRoom();
    update();
}

// The allowed range does not select what the scale spans, so neither the bar nor the label room
// changes here. The control widens the display range separately.
void RegulatorWidget::setAllowedRangeMin(double v) {
    allowedRangeMin = v;
    update();
}

void RegulatorWidget::setAllowedRangeMax(double v) {
    allowedRangeMax = v;
    update();
}

// While zoomed this range sets the scale, hence the check of the label room. The bar is not moved
// here: the control calls updateDisplayRange() afterwards, and the display range setters move it.
void RegulatorWidget::setEnabledRangeMin(double v) {
    enabledRangeMin = v;
    checkRoom();
    update();
}

void RegulatorWidget::setEnabledRangeMax(double v) {
    enabledRangeMax = v;
    checkRoom();
    update();
}

void RegulatorWidget::setSecurityRangeBottom(double v) {
    securityRangeBottom = v;
    update();
}

void RegulatorWidget::setSecurityRangeTop(double v) {
    securityRangeTop = v;
    update();
}

void RegulatorWidget::setOverloadRangeBottom(double v) {
    overloadRangeBottom = v;
    update();
}

void RegulatorWidget::setOverloadRangeTop(double v) {
    overloadRangeTop = v;
    update();
}

// No update() is needed: the value shows only in the bar's position, and moving a child widget
// makes Qt repaint the rows it uncovers.
void RegulatorWidget::setCurrentValue(double v) {
    currentValue = v;
    moveBar();
}

void RegulatorWidget::showCurrentValue(bool on) {
    barWidget->setVisible(on);
    currentValueShown = on;
    // The security bands are painted only while the value is shown, so the scale itself has to be
    // repainted too.
    update();
}

void RegulatorWidget::showSecurityRange(bool on) {
    securityRangeShown = on;
    update();
}

void RegulatorWidget::zoom(bool on) {
    zoomed = on;
    moveBar();
    checkRoom();
    update();
}

RegulatorWidget::Range RegulatorWidget::getSelectedDisplayRange() const {
    const Range r = zoomed ? enabledRange() : displayRange();
    if (r.first == r.second) return {defaultRangeMax, defaultRangeMin};
    return r;
}

// One pixel less than the height, so that both ends of the range fall on rows inside the widget.
// With a height of 101 and a range of 100 to 0 the scale is 1: the value 100 belongs to row 0 and
// the value 0 to row 100.
double RegulatorWidget::calcPixelScale(double* top) const {
    const Range r = getSelectedDisplayRange();
    if (top) *top = r.first;
    return (height() - 1) / std::max(r.first - r.second, kMinSpan);
}

int RegulatorWidget::range2Pixel(double v) const {
    double top;
    const double s = calcPixelScale(&top);
    return truncPixel(s * (top - v));
}

// The distance in rows from b up to a, positive when a is the greater value. Each end is truncated
// on its own, and the top of the range plays no part.
int RegulatorWidget::range2Pixel(double a, double b) const {
    const double s = calcPixelScale();
    return truncPixel(a * s) - truncPixel(b * s);
}

// Limits that have not arrived yet are 0 and take part: with allowed 5 to 3 and no enabled range
// the result is 5 to 0. The security bands are left out, so they can reach beyond the display
// range.
RegulatorWidget::Range RegulatorWidget::getMaximumRange() const {
    return {std::max({enabledRangeMax, allowedRangeMax, allowedRangeMax + overloadRangeTop}),
            std::min({enabledRangeMin, allowedRangeMin, allowedRangeMin - overloadRangeBottom})};
}

void RegulatorWidget::moveBar() {
    barWidget->setPosition(range2Pixel(currentValue));
}

void RegulatorWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The bar is in no layout, so its width has to follow by hand; its row depends on the height.
    // The label room depends on neither, so widening the frame cannot set off another widening.
    barWidget->resize(width(), barWidget->height());
    moveBar();
}

void RegulatorWidget::contextMenuEvent(QContextMenuEvent* event) {
    qth_execMenu(menu, event->globalPos());
    // Accepting keeps the event from going on to the parent widget.
    event->accept();
}

void RegulatorWidget::drawBox(QPainter& p, double upper, double lower, const QBrush& brush,
                              bool outlined) {
    const int y1 = range2Pixel(upper);
    const int y2 = y1 + range2Pixel(upper, lower);
    // Both ends inclusive, whichever value is the lower one.
    const QRect box = QRect(QPoint(2, y1), QPoint(width() - 4, y2)).normalized();
    if (outlined) {
        p.setBrush(brush);
        // A one pixel pen draws the right and bottom edges one pixel beyond the rectangle's size,
        // so the box shrinks by one to cover the same pixels as the filled kind.
        p.drawRect(box.adjusted(0, 0, -1, -1));
    } else {
        p.fillRect(box, brush);
    }
}

void RegulatorWidget::paintEvent(QPaintEvent*) {
    const Colors& c = colors();
    QPainter p(this);
    p.fillRect(rect(), c.bkgnd);
    const Range selected = getSelectedDisplayRange();
    // The selected range is empty only when the default range is empty as well; then just the
    // background is shown.
    if (selected.first == selected.second) return;

    p.setPen(c.allowedFrame);
    // Later boxes cover earlier ones: the allowed range lies at the bottom, the enabled range over
    // it, and the translucent bands let what is below shine through.
    drawBox(p, allowedRangeMax, allowedRangeMin, c.allowed, true);
    drawBox(p, enabledRangeMax, enabledRangeMin, c.enabled, false);
    drawBox(p, allowedRangeMax + overloadRangeTop, allowedRangeMax, c.ovl, true);
    drawBox(p, allowedRangeMin, allowedRangeMin - overloadRangeBottom, c.ovl, true);
    if (currentValueShown) {
        // Switching the security range off does not hide the bands, it halves their opacity.
        const QColor& band = securityRangeShown ? c.security : c.securityLight;
        drawBox(p, allowedRangeMax, allowedRangeMax + securityRangeTop, band, false);
        drawBox(p, allowedRangeMin - securityRangeBottom, allowedRangeMin, band, false);
    }
    p.setBrush(Qt::NoBrush);
    drawTicks(p);

    // Drawing the ticks has changed the pen. The enabled frame comes last so that neither ticks
    // nor fills cover it.
    p.setPen(c.enabledFrame);
    drawBox(p, enabledRangeMax, enabledRangeMin, Qt::NoBrush, true);
}

QString RegulatorWidget::tickLabel(double tick, double step, double unitFactor) {
    // Adding up steps leaves rounding residue: -0.3 plus three steps of 0.1 ends near 2.8e-17,
    // which would be printed as such instead of "0". Other ticks are divided by the factor, so
    // 2500 with a factor of 1000 reads "2.5".
    const double number = step > 1024 * std::fabs(tick) ? 0.0 : tick / unitFactor;
    return QString::number(number, 'g', 6);
}

RegulatorWidget::ScaleLayout RegulatorWidget::scaleLayout(const QFontMetrics& fm) const {
    ScaleLayout l;
    const Range selected = getSelectedDisplayRange();
    const double top = selected.first;
    const double bottom = selected.second;
    double first = 0, step = 0, factor = 1;
    algoCalcScaleTics(bottom, top, kWantedTicks, &first, &step, &factor);
    // A copy, because algoNormalize takes a pointer to it while the labels below still need the
    // factor itself.
    double unitFactor = factor;
    const char prefix = algoNormalize(&unitFactor, ' ', nullptr, 100);
    const int h = fm.height();
    const QRect area = rect();

    // The texts are drawn without a background, so their ink is what must stay
    // inside and apart. The unit text hangs from the top edge.
    l.unitText = algoGetPrintablePrefix(prefix) + unit;
    std::vector<QRect> taken;
    if (!l.unitText.trimmed().isEmpty()) {
        const QRect ink = fm.tightBoundingRect(l.unitText);
        // The ink's top is relative to the baseline, negative above it. With a top of -9 the
        // baseline lands on row 10 and the ink starts on row 1.
        l.unitBaseline = QPoint(kLabelX, 1 - ink.top());
        const QRect unitRect = ink.translated(l.unitBaseline);
        // right() is the last inked column, so one more gives the width and another leaves a free
        // column: ink up to column 30 asks for 32.
        l.roomWidth = unitRect.right() + 2;
        if (area.contains(unitRect)) {
            l.unitRect = unitRect;
            taken.push_back(unitRect);
        }
    }
    // One free pixel between texts.
    const auto clear = [&](const QRect& r) {
        const QRect grown = r.adjusted(-1, -1, 1, 1);
        return std::none_of(taken.begin(), taken.end(),
                            [&](const QRect& t) { return grown.intersects(t); });
    };

    // A range or step that is not finite, or a step too small to move the tick on,
    // would never end the loop.
    const bool ticks = std::isfinite(bottom) && std::isfinite(top) && std::isfinite(first) &&
                       std::isfinite(step) && step > 0 && first + step != first;
    // The test above looks at the first step only; the cap on the count also ends the loop if a
    // later tick grows too large for the step to change it. Ticks run from the bottom up, so where
    // labels crowd, the lower one is kept.
    for (double tick = first; ticks && tick <= top && int(l.ticks.size()) < kMaxTicks;
         tick += step) {
        const int y = range2Pixel(tick);
        l.ticks.push_back(QLine(2, y, kLabelX - 1, y));
        ScaleLabel label;
        label.text = tickLabel(tick, step, factor);
        // The label stands on its dash, clear of the row, so the dash does not
        // read as a minus sign.
        label.baseline = QPoint(kLabelX, y - 2);
        label.rect = fm.tightBoundingRect(label.text).translated(label.baseline);
        // Labels that end up hidden count as well; otherwise a label cut off by a narrow frame
        // would never get the frame widened for it.
        l.roomWidth = std::max(l.roomWidth, label.rect.right() + 2);
        // The top stays free for the unit text.
        label.shown =
            y >= truncPixel(3.0 * h / 2) && area.contains(label.rect) && clear(label.rect);
        if (label.shown) taken.push_back(label.rect);
        // Hidden labels are stored too, since drawTicks() pairs ticks and labels by index.
        l.labels.push_back(label);
    }
    if (!l.ticks.empty()) l.axis = QLine(2, l.ticks.front().y1(), 2, l.ticks.back().y1());
    return l;
}

void RegulatorWidget::checkRoom() {
    const int room = scaleLayout(QFontMetrics(font())).roomWidth;
    // The room only grows, so the frame does not change its width back and forth as the zoom or
    // the limits change.
    if (room <= roomWidth) return;
    roomWidth = room;
    emit roomWidthGrown(room);
}

void RegulatorWidget::drawTicks(QPainter& p) {
    const ScaleLayout l = scaleLayout(p.fontMetrics());
    p.setPen(colors().tick);
    for (size_t i = 0; i < l.ticks.size(); ++i) {
        p.drawLine(l.ticks[i]);
        const ScaleLabel& label = l.labels[i];
        if (label.shown) p.drawText(label.baseline, label.text);
    }
    if (!l.unitRect.isEmpty()) p.drawText(l.unitBaseline, l.unitText);
    if (!l.axis.isNull()) p.drawLine(l.axis);
}

// ---- the control ----

RegulatorControl::RegulatorControl(QWidget* parent, const QString& unit, double scale_,
                                   double displayFactor_, double min, double max)
    : Control(parent, QString()), scale(scale_), displayFactor(displayFactor_) {
    // Every received value is divided by the scale.
    if (traceError(scale != 0, "Regulator: a scale of 0 counts as 1")) scale = 1;
    auto* frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    frame->setLineWidth(2);
    frame->setFixedWidth(QFontMetrics(frame->font()).horizontalAdvance(QStringLiteral("-100")) +
                         18);
    widget = frame;
    regulator = new RegulatorWidget(frame, unit, min, max);
    auto* layout = new QVBoxLayout(frame);
    qth_setLayoutParams(layout, 2, 0);
    layout->addWidget(regulator);
    // The frame widens for a unit or labels that "-100" does not cover.
    const QMargins m = layout->contentsMargins();
    const int chrome = 2 * frame->frameWidth() + m.left() + m.right();
    const int narrowest = frame->width();
    // Never narrower than the initial width. With 40 as the narrowest and 8 for the borders, a
    // room of 30 keeps 40 and a room of 50 gives 58.
    const auto fit = [frame, chrome, narrowest](int room) {
        frame->setFixedWidth(std::max(narrowest, room + chrome));
    };
    // Applies the room found while the scale was being constructed, before the connection below
    // existed.
    fit(regulator->labelRoomWidth());
    connect(regulator, &RegulatorWidget::roomWidthGrown, frame, fit);
    connect(this, &Control::ackdx, this, &RegulatorControl::special);
}

QFrame* RegulatorControl::frame() const {
    // The cast relies on widget still pointing to the QFrame the constructor stored there.
    return static_cast<QFrame*>(widget);
}

void RegulatorControl::special(const QString& name, int value) {
    using Handler = std::function<void(RegulatorControl*, RegulatorWidget*, int, double)>;
    // One table serves all controls, so the handlers capture nothing and get the control and its
    // scale as arguments, along with the raw and the scaled value.
    static const QHash<QString, Handler> handlers = {
        {QStringLiteral("CurrentValue"),
         [](RegulatorControl*, RegulatorWidget* w, int, double v) { w->setCurrentValue(v); }},
        {QStringLiteral("AllowedMax"),
         [](RegulatorControl* c, RegulatorWidget* w, int, double v) {
             w->setAllowedRangeMax(v);
             c->updateSecurity();
             // Has to come before updateDisplayRange(), which reads the overload widths through
             // getMaximumRange().
             c->updateOverload();
             c->updateDisplayRange();
         }},
        {QStringLiteral("AllowedMin"),
         [](RegulatorControl* c, RegulatorWidget* w, int, double v) {
             w->setAllowedRangeMin(v);
             c->updateSecurity();
             c->updateOverload();
             c->updateDisplayRange();
         }},
        {QStringLiteral("EnabledMax"),
         [](RegulatorControl* c, RegulatorWidget* w, int, double v) {
             w->setEnabledRangeMax(v);
             c->updateDisplayRange();
         }},
        {QStringLiteral("EnabledMin"),
         [](RegulatorControl* c, RegulatorWidget* w, int, double v) {
             w->setEnabledRangeMin(v);
             c->updateDisplayRange();
         }},
        {QStringLiteral("SecurityTop"),
         [](RegulatorControl*, RegulatorWidget* w, int, double v) { w->setSecurityRangeTop(v); }},
        {QStringLiteral("SecurityBottom"), [](RegulatorControl*, RegulatorWidget* w, int,
                                              double v) { w->setSecurityRangeBottom(v); }},
        {QStringLiteral("OverloadTop"),
         [](RegulatorControl* c, RegulatorWidget* w, int, double v) {
             w->setOverloadRangeTop(v);
             c->updateDisplayRange();
         }},
        {QStringLiteral("OverloadBottom"),
         [](RegulatorControl* c, RegulatorWidget* w, int, double v) {
             w->setOverloadRangeBottom(v);
             c->updateDisplayRange();
         }},
        {QStringLiteral("Overload"),
         [](RegulatorControl* c, RegulatorWidget*, int raw, double) {
             c->overloadEnabled = true;
             // The raw number is used, as a share per thousand does not depend on the scale. From
             // now on the widths follow the allowed range and replace those set by "OverloadTop"
             // and "OverloadBottom".
             c->overloadPerMille = raw;
             c->updateOverload();
             c->updateDisplayRange();
         }},
        {QStringLiteral("ExtendedMax"),
         [](RegulatorControl* c, RegulatorWidget*, int, double v) {
             c->extendedMax = v;
             c->securityFromExtended = true;
             c->updateSecurity();
         }},
        {QStringLiteral("ExtendedMin"),
         [](RegulatorControl* c, RegulatorWidget*, int, double v) {
             c->extendedMin = v;
             c->securityFromExtended = true;
             c->updateSecurity();
         }},
        {QStringLiteral("ShowSecurity"), [](RegulatorControl*, RegulatorWidget* w, int raw,
                                            double) { w->showSecurityRange(raw != 0); }},
        {QStringLiteral("Active"),
         [](RegulatorControl* c, RegulatorWidget* w, int raw, double) {
             c->active = raw != 0;
             // Both flags start as false, so the bar stays hidden until both names have delivered
             // a value other than 0.
             w->showCurrentValue(c->active && c->andActive);
         }},
        {QStringLiteral("AndActive"),
         [](RegulatorControl* c, RegulatorWidget* w, int raw, double) {
             c->andActive = raw != 0;
             w->showCurrentValue(c->active && c->andActive);
         }},
    };
    const auto it = handlers.constFind(name);
    // Names without a handler are ignored. The scale is a double, so the division keeps fractions:
    // 2500 with a scale of 1000 arrives as 2.5.
    if (it != handlers.constEnd()) (*it)(this, regulator, value, value / scale);
}

// Turns the extended limits into widths beyond the allowed ones: allowed 100 to 0 with extended
// 110 to -5 gives 10 at the top and 5 at the bottom. Until an extended limit arrives, widths
// received directly stay in force.
void RegulatorControl::updateSecurity() {
    if (!securityFromExtended) return;
    const RegulatorWidget::Range allowed = regulator->allowedRange();
    regulator->setSecurityRangeBottom(allowed.second - extendedMin);
    regulator->setSecurityRangeTop(extendedMax - allowed.first);
}

void RegulatorControl::updateOverload() {
    if (!overloadEnabled) return;
    const RegulatorWidget::Range allowed = regulator->allowedRange();
    // Allowed 100 to -100 at 50 per mille gives 200 * 50 / 1000 = 10, so the bands reach 110 and
    // -110.
    const double w = std::max(allowed.first - allowed.second, kMinSpan) * overloadPerMille / 1000;
    regulator->setOverloadRangeBottom(w);
    regulator->setOverloadRangeTop(w);
}

void RegulatorControl::updateDisplayRange() {
    const RegulatorWidget::Range r = regulator->getMaximumRange();
    // The factor stretches the whole span, half of the extra at each end: 110 to -110 with a
    // factor of 1.2 adds 22 on both sides and shows 132 to -132.
    const double margin = (displayFactor - 1) * (r.first - r.second) / 2;
    regulator->setDisplayRangeMin(r.second - margin);
    regulator->setDisplayRangeMax(r.first + margin);
}

#include "display/views/ticklabels.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QTest>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "display/views/lineview.h"
#include "display/views/polarplot.h"
#include "display/views/xyplot.h"

namespace {

using ticklabels::Label;
using ticklabels::Layout;
using ticklabels::Tick;

// Ticks at 0, step, 2 step ... whose patches are the given widths (and 21 high).
QVector<Tick> ticksOf(double step, std::initializer_list<int> widths) {
    QVector<Tick> ticks;
    int i = 0;
    for (int w : widths) {
        Tick t;
        t.value = i++ * step;
        t.label.text = QStringLiteral("x");
        t.label.box = QRect(0, 0, w, 21);
        ticks.push_back(t);
    }
    return ticks;
}

// count ticks at 0, 1, 2 ... all width pixels wide.
QVector<Tick> uniform(int count, int width) {
    QVector<Tick> ticks = ticksOf(1, {width});
    while (ticks.size() < count) {
        ticks.push_back(ticks.back());
        ticks.back().value += 1;
    }
    return ticks;
}

TEST(TickLabelStride, FollowsTheWidthOfNeighbouringLabels) {
    struct Case {
        const char* what;
        QVector<Tick> ticks;
        double spacing;
        bool vertical;
        int want;
    } cases[] = {
        {"room to spare", ticksOf(0.4, {26, 26, 26, 26}), 40, false, 1},
        {"one pixel short of a gap", ticksOf(0.4, {26, 26, 26, 26}), 27.9, false, 2},
        {"a narrow label between wide ones", ticksOf(0.5, {31, 15, 31, 15, 31}), 33.3, false, 1},
        {"five steps", ticksOf(1, {27, 27, 27, 27, 27, 27, 27}), 10, false, 5},
        {"a hundred steps", uniform(201, 30), 0.5, false, 100},
        {"heights count up the widget", ticksOf(1, {100, 100, 100}), 24, true, 1},
        {"heights that need two steps", ticksOf(1, {10, 10, 10}), 20, true, 2},
        {"no spacing", ticksOf(1, {30, 30}), 0, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ticklabels::stride(c.ticks, c.ticks.size() > 1 ? c.ticks[1].value : 1, c.spacing,
                                     c.vertical),
                  c.want);
    }

    // A tick without a line is passed over: its neighbours lie two steps apart.
    QVector<Tick> gap = ticksOf(1, {30, 30, 30});
    gap[1].line = false;
    EXPECT_EQ(ticklabels::stride(gap, 1, 20, false), 1);
}

// Ticks 0 .. count-1 along the bottom of a width x 40 area, spacing pixels apart
// from column x0, each label width pixels wide.
QVector<Tick> bottomTicks(int count, int x0, int spacing, int width) {
    QVector<Tick> ticks;
    for (int i = 0; i < count; ++i) {
        Tick t;
        t.value = i;
        t.at = x0 + i * spacing;
        t.label.text = QString::number(i);
        t.label.box =
            ticklabels::patch(QRect(t.at - width / 2, 20, width, 16), QRect(0, 0, 400, 40));
        ticks.push_back(t);
    }
    return ticks;
}

QList<double> shownValues(const QVector<Tick>& ticks) {
    QList<double> v;
    for (const Tick& t : ticks)
        if (t.label.shown) v << t.value;
    return v;
}

TEST(TickLabelLayout, LabelsEveryStrideThTickCountedFromZeroAndYieldsToTakenRoom) {
    const QRect area(0, 0, 400, 40);
    // 20 pixels apart, 26 wide with the pads: every second tick, the even ones.
    QVector<Tick> ticks = bottomTicks(10, 30, 20, 22);
    QVector<QRect> taken;
    ticklabels::layoutAxis(ticks, 1, 20, false, area, taken);
    EXPECT_EQ(shownValues(ticks), (QList<double>{0, 2, 4, 6, 8}));
    EXPECT_EQ(taken.size(), 5);

    // A unit text over tick 4 costs that label only.
    ticks = bottomTicks(10, 30, 20, 22);
    taken = {QRect(105, 0, 20, 40)};
    ticklabels::layoutAxis(ticks, 1, 20, false, area, taken);
    EXPECT_EQ(shownValues(ticks), (QList<double>{0, 2, 6, 8}));

    // Where the only multiples in sight have no room, the count starts at a tick
    // that has.
    ticks = bottomTicks(3, 30, 20, 22);
    taken = {QRect(0, 0, 25, 40), QRect(75, 0, 20, 40)};
    ticklabels::layoutAxis(ticks, 1, 20, false, area, taken);
    EXPECT_EQ(shownValues(ticks), (QList<double>{1}));

    // A patch that leaves the area is not shown.
    Label wide{QStringLiteral("wide"), ticklabels::patch(QRect(0, 0, 500, 16), area)};
    taken.clear();
    EXPECT_FALSE(ticklabels::place(wide, area, taken));
    EXPECT_TRUE(taken.isEmpty());
}

TEST(TickLabelPatch, GrowsByThePadAndMovesInsideKeepingItsSize) {
    const QRect area(0, 0, 100, 50);
    struct Case {
        QRect text, want;
    } cases[] = {
        {QRect(40, 20, 20, 10), QRect(38, 18, 24, 14)},  // inside: only the pad
        {QRect(90, 20, 20, 10), QRect(76, 18, 24, 14)},  // past the right edge
        {QRect(-5, 45, 20, 10), QRect(0, 36, 24, 14)},   // past the left and bottom
        {QRect(40, 0, 20, 10), QRect(38, 0, 24, 14)},    // against the top
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.x());
        EXPECT_EQ(ticklabels::patch(c.text, area), c.want);
    }
}

// ---------------------------------------------------------------- the plots

// Every shown text of a plot's grid lies inside the widget with a free pixel to
// every other, its patch holds its text, a tick's label stays beside its tick,
// and an axis's labelled ticks are evenly spaced (whole multiples of one stride,
// all but the first and the last gap equal). At least minX labels along the
// bottom and minY up the widget.
void expectReadable(const QWidget& w, const Layout& l, int minX, int minY, bool besideTicks) {
    const QRect area = w.rect();
    const QFontMetrics fm(w.font());
    std::vector<const Label*> shown;
    for (const Label& f : l.fixed) shown.push_back(&f);
    for (const QVector<Tick>* axis : {&l.x, &l.y})
        for (const Tick& t : *axis) shown.push_back(&t.label);
    std::vector<const Label*> seen;
    for (const Label* s : shown) {
        if (!s->shown) continue;
        SCOPED_TRACE(s->text.toStdString());
        EXPECT_TRUE(area.contains(s->box));
        const QRect text = fm.boundingRect(s->text);
        EXPECT_GE(s->box.width(), text.width() + 2 * ticklabels::kPad);
        EXPECT_GE(s->box.height(), text.height() + 2 * ticklabels::kPad);
        for (const Label* other : seen)
            EXPECT_FALSE(s->box.adjusted(-1, -1, 1, 1).intersects(other->box))
                << other->text.toStdString();
        seen.push_back(s);
    }
    for (bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "y" : "x");
        const QVector<Tick>& axis = vertical ? l.y : l.x;
        QList<double> values;
        for (const Tick& t : axis) {
            if (!t.label.shown) continue;
            values << t.value;
            const int extent = vertical ? area.height() : area.width();
            if (!besideTicks || t.at < 0 || t.at >= extent) continue;
            if (vertical) {
                EXPECT_LE(t.label.box.top(), t.at) << t.label.text.toStdString();
                EXPECT_GE(t.label.box.bottom(), t.at) << t.label.text.toStdString();
            } else {
                EXPECT_LE(t.label.box.left(), t.at) << t.label.text.toStdString();
                EXPECT_GE(t.label.box.right(), t.at) << t.label.text.toStdString();
            }
        }
        EXPECT_GE(values.size(), vertical ? minY : minX);
        if (values.size() < 4 || axis.size() < 2) continue;
        const double step = axis[1].value - axis[0].value;
        QList<long long> gaps;
        for (int i = 1; i < values.size(); ++i)
            gaps << std::llround((values[i] - values[i - 1]) / step);
        for (int i = 2; i < gaps.size() - 1; ++i) EXPECT_EQ(gaps[i], gaps[1]) << i;
    }
}

// No pixel of the curve colour inside any shown label's patch: the labels stand
// beside the data.
void expectOverTheData(const QImage& img, const Layout& l, QRgb curve) {
    auto check = [&](const Label& s) {
        if (!s.shown) return;
        int hits = 0;
        for (int y = s.box.top(); y <= s.box.bottom(); ++y)
            for (int x = s.box.left(); x <= s.box.right(); ++x) hits += img.pixel(x, y) == curve;
        EXPECT_EQ(hits, 0) << s.text.toStdString();
    };
    for (const Label& f : l.fixed) check(f);
    for (const QVector<Tick>* axis : {&l.x, &l.y})
        for (const Tick& t : *axis) check(t.label);
}

// Every shown tick label names the axis value at its own place: its number
// times the axis's display factor (a power of 1000, the same for all labels of
// the axis) lies within half a tick of the value that valueAt gives for the
// column (x) or row (y) of the label's centre.
void expectNamesItsPlace(const QVector<Tick>& axis, bool vertical,
                         const std::function<double(int)>& valueAt) {
    SCOPED_TRACE(vertical ? "y" : "x");
    if (axis.size() < 2) return;
    const double step = std::fabs(axis[1].value - axis[0].value);
    const double pixel = std::fabs(valueAt(1) - valueAt(0));
    double factor = 0;
    for (const Tick& t : axis) {
        if (!t.label.shown) continue;
        SCOPED_TRACE(t.label.text.toStdString());
        bool ok = false;
        const double shown = t.label.text.toDouble(&ok);
        ASSERT_TRUE(ok);
        const QPoint c = t.label.box.center();
        const double there = valueAt(vertical ? c.y() : c.x());
        if (shown != 0) {
            const double f = t.value / shown;
            const double k = std::log10(std::fabs(f)) / 3;
            EXPECT_NEAR(k, std::round(k), 1e-6) << "a factor of " << f;
            if (factor == 0) factor = f;
            EXPECT_NEAR(f / factor, 1, 1e-6);
        }
        const double named = shown == 0 ? 0 : shown * factor;
        EXPECT_LE(std::fabs(named - there), step / 2 + pixel) << "the axis there: " << there;
    }
}

// A curve drawn with and without the labels has the same pixels: those of its
// colour in without are those in with.
void expectCurveWhole(const QImage& with, const QImage& without, QRgb curve) {
    ASSERT_EQ(with.size(), without.size());
    int differ = 0, drawn = 0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x) {
            const bool a = with.pixel(x, y) == curve, b = without.pixel(x, y) == curve;
            differ += a != b;
            drawn += b;
        }
    EXPECT_GT(drawn, 0);
    EXPECT_EQ(differ, 0);
}

// The curves of a view drawn again over a plain background, without grid and labels.
QImage withoutLabels(LineView& view) {
    view.gridPixmap.fill(view.backgroundColor);
    view.overlayPixmap.fill(Qt::transparent);
    view.bufferValid = false;
    return view.getPixmap().toImage();
}

void showAndWait(QWidget& w) {
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
}

TEST(PlotLabels, TheLinePlotsLabelsStandApartBesideTheDataAtTheirTicks) {
    struct Case {
        QSize size;
        int positions, yMin, yMax;
        double xScale;
        int minX, minY;
        double xOffset = 0;
    } cases[] = {
        // The plot's tests: 101 pixels high leave room for one y label.
        {QSize(401, 101), 7, 0, 1000, 1, 2, 1},
        {QSize(401, 101), 1400, 0, 1000, 1234.5, 2, 1},      // wider labels
        {QSize(200, 150), 7, -1000, 1000, 1, 1, 1},          // the line display's least
        {QSize(1600, 900), 4000, -99999, 99999, 1.5, 2, 2},  // large
        // -460 .. 540 ns, the first tick (-600) before the axis's start.
        {QSize(520, 300), 1001, -8000, 8000, 1e-9, 3, 2, -4.6e-7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()) +
                     " positions " + std::to_string(c.positions));
        XyPlot plot;
        plot.resize(c.size);
        plot.setRangeX(0, c.positions);
        plot.setXScale(c.xScale);
        plot.setOffsetX(c.xOffset);
        plot.setYLimits(c.yMin, c.yMax);
        showAndWait(plot);
        // A zigzag from the bottom to the top of the range at every position.
        for (int x = 0; x < c.positions; ++x) {
            const int v = x % 2 ? c.yMax : c.yMin;
            plot.setValue(x, &v);
        }
        const QImage img = plot.getPixmap().toImage();
        expectReadable(plot, plot.tickLabels(), c.minX, c.minY, true);
        expectOverTheData(img, plot.tickLabels(), plot.getColor(0).rgb());
        expectNamesItsPlace(plot.tickLabels().x, false, [&](int p) { return plot.pixel2UnitX(p); });
        expectNamesItsPlace(plot.tickLabels().y, true, [&](int p) { return plot.pixel2UnitY(p); });
        // The buffer holds grid and curves, the labels lie over it.
        expectCurveWhole(img, plot.getBuffer()->toImage(), plot.getColor(0).rgb());
    }
}

TEST(PlotLabels, TheCurveWidgetsLabelsStandApartBesideTheDataAtTheirTicks) {
    struct Case {
        QSize size;
        QRectF window;
        const char* unitY;
        int minX, minY;
    } cases[] = {
        {QSize(400, 400), QRectF(0, 0, 4, 8), "+", 2, 2},              // the widget's tests
        {QSize(400, 300), QRectF(0, -1200, 300, 2400), "+", 2, 2},     // the double display's
        {QSize(200, 150), QRectF(-1.5, -12345, 3, 24690), "-", 1, 1},  // the least, raw values
        {QSize(1600, 1000), QRectF(-1234.5, -0.004, 98765, 0.01), "+V", 2, 2},  // large
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()));
        LineView view(nullptr, false);
        view.resize(c.size);
        view.setWindow(c.window, QStringLiteral("+s"), QString::fromLatin1(c.unitY));
        showAndWait(view);
        LvCurve* curve = view.addCurve(0);
        for (int i = 0; i <= 4000; ++i)
            curve->points.append(QPointF(c.window.x() + c.window.width() * i / 4000,
                                         i % 2 ? c.window.bottom() : c.window.top()));
        const QImage img = view.getPixmap().toImage();
        expectReadable(view, view.tickLabels(), c.minX, c.minY, true);
        expectOverTheData(img, view.tickLabels(), curve->color.rgb());
        expectNamesItsPlace(view.tickLabels().x, false,
                            [&](int p) { return view.pixel2Unit(QPoint(p, 0)).x(); });
        expectNamesItsPlace(view.tickLabels().y, true,
                            [&](int p) { return view.pixel2Unit(QPoint(0, p)).y(); });
        expectCurveWhole(img, withoutLabels(view), curve->color.rgb());
    }
}

TEST(PlotLabels, ThePolarPlotsLabelsStandApartAndLeaveThePointsWhole) {
    struct Case {
        QSize size;
        int rings, spokes;  // labels shown at least
    } cases[] = {
        {QSize(401, 301), 1, 8},   // the plot's tests: the outer ring's label yields to 0°
        {QSize(150, 120), 0, 6},   // small
        {QSize(1200, 900), 2, 8},  // large
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.size.width()) + "x" + std::to_string(k.size.height()));
        PolarPlot plot(nullptr, true);
        plot.resize(k.size);
        showAndWait(plot);
        // Points all over the upper half, where the ring labels lie.
        LvCurve* c = plot.addCurve(0);
        for (int phi = -90; phi <= 90; ++phi)
            for (int r = 0; r <= 200; ++r) c->points.append(QPointF(phi, r / 20.0));
        plot.drawToDblBuf();
        plot.drawToDblBuf();  // the range grew: the second one draws at its scale
        const QImage img = plot.getPixmap().toImage();
        const Layout& l = plot.tickLabels();
        expectReadable(plot, l, 0, k.rings, false);
        // The labels lie under the points.
        expectCurveWhole(img, withoutLabels(plot), c->color.rgb());
        // A ring's label sits right of the upward spoke, just above its ring.
        for (const Tick& t : l.y) {
            if (!t.label.shown) continue;
            SCOPED_TRACE(t.label.text.toStdString());
            EXPECT_GT(t.label.box.left(), plot.centerX);
            EXPECT_LT(t.label.box.bottom(), t.at);
            EXPECT_GE(t.label.box.bottom(), t.at - 2);
        }
        int spokes = 0;
        for (const Label& s : l.fixed) spokes += s.shown;
        EXPECT_GE(spokes, k.spokes);
    }
}

}  // namespace

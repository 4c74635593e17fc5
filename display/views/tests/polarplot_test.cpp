/*
 * Checks how a polar plot maps (phi, r) values to pixels, fits its radius range to its curves and
 * rebuilds its grid, then how the plugin around it turns options and samples into widget state.
 * The fixture's tests work on a parentless plot whose geometry is set by hand, while the last test
 * creates the plugin by its registered name. The hand-set geometry holds only until a resize event
 * reaches the plot, and drawing can replace the radius range, so the order of steps within a test
 * matters.
 */
#include "display/views/polarplot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <memory>

#include "util/tests/guitest.h"

namespace {

// A pole at (200, 150) and a radius range of height 10 drawn 100 pixels long.
struct PolarTest : ::testing::Test {
    PolarTest() : plot(nullptr, true) {
        // Qt holds back the resize event of a hidden widget until it is shown, so the values
        // assigned below stay in force.
        plot.resize(401, 301);
        plot.centerX = 200;
        plot.centerY = 150;
        plot.plotRadius = 100;
        plot.dataRange = QRectF(0, 0, 360, 10);
    }
    PolarPlot plot;
};

TEST_F(PolarTest, PointsTurnClockwiseFromTheTop) {
    struct Case {
        double phi, r;
        QPoint at;
    } cases[] = {
        {90, 5, {250, 150}},  {0, 5, {200, 100}},   {180, 10, {200, 250}},
        {270, 2, {180, 150}}, {0, 0.7, {200, 143}},  // radii below one unit keep their distance
        {45, 10, {271, 79}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phi);
        EXPECT_EQ(plot.getPosFromRaw(QPointF(c.phi, c.r)), c.at);
    }
    // unit2Pixel takes the radius in pixels, truncated.
    EXPECT_EQ(plot.unit2Pixel(QPointF(90, 30.9)), QPoint(230, 150));
}

TEST_F(PolarTest, ResizeCentresThePoleAndScalesTheRadius) {
    plot.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
    EXPECT_EQ(plot.centerX, 200);
    EXPECT_EQ(plot.centerY, 150);
    // Only the radius proves that the event arrived, since the fixture already had this centre.
    // 127.5 is 0.85 of the 150 pixels from the pole to the nearer edge.
    EXPECT_DOUBLE_EQ(plot.plotRadius, 127.5);
}

TEST_F(PolarTest, TheWidgetScalesItselfToItsData) {
    plot.resize(401, 301);
    // The plot is never shown before the drawing, so the event is sent by hand to replace the
    // fixture's radius of 100.
    QResizeEvent e(QSize(401, 301), QSize(100, 100));
    QApplication::sendEvent(&plot, &e);
    LvCurve* c = plot.addCurve(0);
    // The integer division makes r a staircase from 4 to 7: phi = 350 gives 4 + 3 = 7, the height
    // expected below.
    for (int phi = 0; phi < 360; phi += 10) c->points.append(QPointF(phi, 4 + phi / 90));
    plot.drawToDblBuf();
    EXPECT_FALSE(plot.gridValid);  // the range grew: rebuild at the next drawing
    EXPECT_DOUBLE_EQ(plot.dataRange.height(), 7);
    plot.drawToDblBuf();
    EXPECT_TRUE(plot.gridValid);
    plot.drawToDblBuf();
    EXPECT_TRUE(plot.gridValid);
    // The outermost point lies plotRadius from the pole.
    const QImage img = plot.bufferPixmap.toImage();
    // Must follow the drawing, as the mapping depends on the range fitted there.
    const QPoint far = plot.getPosFromRaw(QPointF(350, 7));
    EXPECT_EQ(img.pixel(far), 0xffffffff);
    EXPECT_NEAR(std::hypot(far.x() - 200, far.y() - 150), 127.5, 1.5);
    guitest::saveScreenshot(&plot, QStringLiteral("polarplot"));
}

TEST_F(PolarTest, AnEmptyRadiusRangeDrawsNothing) {
    // With a height of 0 there is no finite scale from radius to pixels, yet the point must still
    // be counted in drawnCount.
    plot.dataRange = QRectF(0, 0, 0, 0);
    LvCurve* c = plot.addCurve(0);
    c->points.append(QPointF(10, 0));
    plot.drawToDblBuf();
    EXPECT_EQ(plot.dataRange.height(), 0);
    EXPECT_EQ(c->drawnCount, 1);
}

TEST_F(PolarTest, MouseMakesNoSelection) {
    plot.selectionMode = LineView::ZoomRect;
    QSignalSpy spy(&plot, &LineView::selected);
    QTest::mousePress(&plot, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_EQ(spy.count(), 0);
}

TEST(PolarDisplay, IsAParametricLineDisplayAroundAPolarWidget) {
    const GPlugin::PluginDescriptor* found = nullptr;
    for (const GPlugin::PluginDescriptor* d : *GPlugin::_typeList)
        if (d->name == QLatin1String("Polar Display")) found = d;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->flags, 0x1001);
    EXPECT_EQ(found->description, QStringLiteral("Two dimensional r(phi) display."));
    // Declared before the plugin so that it is destroyed after it.
    QWidget page;
    std::unique_ptr<GPlugin> p(
        GPlugin::createPlugin(QStringLiteral("Polar Display"), &page, QStringLiteral("polar")));
    auto* polar = qobject_cast<PolarPlotPlugin*>(p.get());
    ASSERT_NE(polar, nullptr);
    EXPECT_TRUE(polar->isParametric());
    EXPECT_TRUE(polar->getPolar()->pointMode);
    EXPECT_TRUE(polar->getToolbar()->isHidden());

    polar->setOption(QStringLiteral("FixedWidth"), QStringLiteral("300"));
    EXPECT_EQ(polar->getPolar()->minimumWidth(), 300);
    EXPECT_EQ(polar->getPolar()->maximumWidth(), 300);
    // Text that is no number must leave the earlier width of 300 in place.
    polar->setOption(QStringLiteral("fixedwidth"), QStringLiteral("wide"));
    EXPECT_EQ(polar->getPolar()->maximumWidth(), 300);
    polar->setOption(QStringLiteral("fixedheight"), QStringLiteral("3"));  // too low for ticks
    polar->getPolar()->setChanged();

    polar->setOption(QStringLiteral("designmode"), QStringLiteral("Lomvi"));
    EXPECT_EQ(polar->getPolar()->spokeCount, 4);
    EXPECT_FALSE(polar->getPolar()->showRingLabels);
    // An unknown mode must bring back the 8 spokes and the ring labels that the previous one
    // turned off.
    polar->setOption(QStringLiteral("designmode"), QStringLiteral("nothing"));
    EXPECT_EQ(polar->getPolar()->spokeCount, 8);
    EXPECT_TRUE(polar->getPolar()->showRingLabels);

    polar->setMarker(1500);
    EXPECT_DOUBLE_EQ(polar->getPolar()->marker, 1.5);

    // Samples become (phi, r) points: phi from the index.
    const int words[] = {10, 20, 30};
    polar->setData(words, 3, 0);
    ASSERT_EQ(polar->getPolar()->curves.size(), 1);
    const QVector<QPointF>& pts = polar->getPolar()->curves[0]->points;
    ASSERT_EQ(pts.size(), 3);
    // Index 2 becomes phi = 2 and the third word, 30, becomes r.
    EXPECT_EQ(pts[2], QPointF(2, 30));
}

}  // namespace

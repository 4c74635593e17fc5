/*
 * Tests the histogram through its plug-in, with data words and clicks, and directly as a
 * Histogram. A binning gives the bits per axis, one byte each with the depth in the third, and the
 * encoding decides whether a word is an event's coordinates (Coord3d) or a bin's contents in scan
 * order (Int32). bin reads one cell, sum adds the visible slices behind a pixel, and grayLevel
 * maps such a sum to 0..255. The last test limits the memory to see the display work without its
 * arrays.
 */
#include "display/views/histogram.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <memory>
#include <vector>

#include "display/framework/tests/recorder.h"
#include "display/views/histogramplugin.h"
#include "util/tests/guitest.h"

namespace {

struct HistogramDisplay : ::testing::Test {
    HistogramDisplay() : plugin(new HistogramPlugin(&page, QStringLiteral("histo"))) {
        rec = static_cast<Recorder*>(plugin->setSuccessor(new Recorder));
        h = plugin->getHistogram();
    }
    void block(std::vector<int> words, int index = 0) {
        plugin->setData(words.data(), int(words.size()), index);
    }
    // The grey level the image shows for cell (x, y).
    int shown(int x, int y) {
        // Takes the top left pixel of the cell's square, which is the right one at a device pixel
        // ratio of 1.
        const QImage image = h->grab().toImage();
        return qGray(image.pixel(x * h->getScale(), y * h->getScale()));
    }

    QWidget page;
    std::unique_ptr<HistogramPlugin> plugin;
    Recorder* rec;
    Histogram* h;
};

TEST_F(HistogramDisplay, StartsWith512BinsEachWayAndCentredEvents) {
    EXPECT_EQ(h->getWidth(), 512);
    EXPECT_EQ(h->getHeight(), 512);
    EXPECT_EQ(h->getDepth(), 512);
    EXPECT_EQ(h->getSliceCount(), 512);
    EXPECT_EQ(h->getGradStart(), 0);
    EXPECT_EQ(h->getGradEnd(), 10);
    EXPECT_EQ(plugin->getSliceBox()->maximum(), 0);
    plugin->setDataEncoding(GPlugin::Coord3d);
    block({100});
    // The lowest field of the word is x, counted from the centre: 256 + 100 = 356; y and t are 0
    // and stay at 256.
    EXPECT_EQ(h->bin(356, 256, 256), 1);
    EXPECT_EQ(h->sum(356, 256), 1);
}

TEST_F(HistogramDisplay, EventWordsCarrySignedCoordinatesAroundTheCentre) {
    plugin->setDataBinning(0x000808);
    EXPECT_EQ(h->getWidth(), 256);
    EXPECT_EQ(h->getHeight(), 256);
    EXPECT_EQ(h->getDepth(), 1);
    plugin->setDataEncoding(GPlugin::Coord3d);
    // The fields are 8 bits wide here and signed: 0x81 is 129 - 256 = -127, and 128 - 127 = 1.
    // With a depth of 1, t is 0.
    block({0, 0x0000FFFF, 0x00000081});
    EXPECT_EQ(h->bin(128, 128, 0), 1);
    EXPECT_EQ(h->bin(127, 127, 0), 1);  // x and y fields 255 are -1
    EXPECT_EQ(h->bin(1, 128, 0), 1);    // x field 0x81 is -127
    ASSERT_EQ(rec->blocks.size(), 1u);
    EXPECT_EQ(rec->blocks[0].count, 3);
    EXPECT_TRUE(rec->ownLog.contains(QStringLiteral("rec: setDataBinning 2056")));
}

TEST_F(HistogramDisplay, RefusesBinningsOfMoreThan27Bits) {
    struct Case {
        int binning;
        bool applied;
        int width, height, depth;
    } cases[] = {
        {0x080A0A, false, 512, 512, 512},  // 28 bits
        {0xFF0808, false, 512, 512, 512},  // a negative count
        {0x070A0A, true, 1024, 1024, 128},
        {0x010202, true, 4, 4, 2},
    };
    // The refused cases come first, while the sizes are still the initial 512, so a size changed
    // by mistake would show. 7 + 10 + 10 = 27 bits just passes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.binning);
        plugin->setDataBinning(c.binning);
        EXPECT_EQ(plugin->getBinning() == c.binning, c.applied);
        EXPECT_EQ(h->getWidth(), c.width);
        EXPECT_EQ(h->getHeight(), c.height);
        EXPECT_EQ(h->getDepth(), c.depth);
        EXPECT_TRUE(rec->ownLog.last().endsWith(QString::number(c.binning)));  // passed on anyway
    }
}

TEST_F(HistogramDisplay, ContentsInScanOrderFillTheBins) {
    plugin->setDataBinning(0x010202);  // 4 x 4 x 2
    plugin->setDataEncoding(GPlugin::Int32);
    // The position is x + 4 * y + 16 * t, so 16 is the first bin of slice 1 and the 300 falls on
    // position 18.
    block({3, -7, 300, 5}, 16);
    EXPECT_EQ(h->bin(0, 0, 1), 3);
    EXPECT_EQ(h->bin(1, 0, 1), 7);  // the magnitude counts
    EXPECT_EQ(h->bin(2, 0, 1), 0);  // above 254: skipped
    EXPECT_EQ(h->bin(3, 0, 1), 5);
    block({9, 9, 4}, -2);  // positions below 0 are skipped
    EXPECT_EQ(h->bin(0, 0, 0), 4);
    // INT_MIN has no positive counterpart in int, so it must not slip in by way of its magnitude.
    // Position 5 is (1, 1, 0).
    block({INT_MIN}, 5);
    EXPECT_EQ(h->bin(1, 1, 0), 0);
    block({6}, 32);  // wraps round to the start
    EXPECT_EQ(h->bin(0, 0, 0), 6);
}

TEST_F(HistogramDisplay, OtherEncodingsEnterNothing) {
    plugin->setDataBinning(0x000202);
    plugin->setDataEncoding(GPlugin::Raw);
    block({1, 2, 3});
    EXPECT_TRUE(h->isEmpty());
    EXPECT_EQ(rec->blocks.size(), 1u);
}

// A check of the flat position alone would not do: in scan order (4, 0, 0) is the same bin as (0,
// 1, 0).
TEST(HistogramImage, ChecksEachCoordinateAgainstItsOwnSize) {
    Histogram h;
    ASSERT_TRUE(h.setRange(4, 4, 2));
    struct Case {
        int x, y, t;
    } outside[] = {{4, 0, 0}, {-1, 1, 0}, {0, 4, 0}, {0, -1, 0}, {0, 0, 2}, {1, 0, -1}};
    for (const Case& c : outside) {
        h.setHit(c.x, c.y, c.t);
        h.setValue(c.x, c.y, c.t, 9);
    }
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int t = 0; t < 2; ++t) EXPECT_EQ(h.bin(x, y, t), 0) << x << "," << y << "," << t;
    EXPECT_TRUE(h.isEmpty());
}

TEST(HistogramImage, BinsSaturateAt255) {
    Histogram h;
    h.setRange(2, 2, 1);
    // One hit more than a bin can hold: the last one may move neither the bin nor the sum.
    for (int k = 0; k < 256; ++k) h.setHit(1, 1, 0);
    EXPECT_EQ(h.bin(1, 1, 0), 255);
    EXPECT_EQ(h.sum(1, 1), 255);
    h.setValue(0, 0, 0, 255);
    h.setValue(0, 1, 0, -1);
    EXPECT_EQ(h.bin(0, 0, 0), 0);
    EXPECT_EQ(h.bin(0, 1, 0), 0);
    // Replaces the 255, so the sum has to change by the difference.
    h.setValue(1, 1, 0, 200);
    EXPECT_EQ(h.sum(1, 1), 200);
}

TEST(HistogramImage, SumsOnlyTheVisibleSlices) {
    Histogram h;
    h.setRange(2, 1, 8);
    // Each slice holds its own power of two, so a sum tells which slices went into it.
    for (int t = 0; t < 8; ++t) h.setValue(0, 0, t, 1 << t);
    h.setVisibleSliceCount(8);
    EXPECT_EQ(h.sum(0, 0), 255);
    // Moving the first slice shortens the count, 8 - 6 = 2, whereas a larger count moves the first
    // slice back, 8 - 4 = 4.
    h.setVisibleSliceFirst(6);
    EXPECT_EQ(h.getSliceCount(), 2);
    EXPECT_EQ(h.sum(0, 0), 64 + 128);
    h.setVisibleSliceCount(4);  // does not fit behind slice 6
    EXPECT_EQ(h.getFirstSlice(), 4);
    EXPECT_EQ(h.sum(0, 0), 16 + 32 + 64 + 128);
    h.setHit(0, 0, 0);  // not visible: the sum stays
    EXPECT_EQ(h.sum(0, 0), 240);
    h.setHit(0, 0, 5);
    EXPECT_EQ(h.sum(0, 0), 241);
    h.setVisibleSliceCount(9);  // beyond the depth: ignored
    h.setVisibleSliceFirst(8);
    EXPECT_EQ(h.getFirstSlice(), 4);
    EXPECT_EQ(h.getSliceCount(), 4);
}

TEST(HistogramImage, SlicesBeyondASmallerDepthAreNotRead) {
    Histogram h;
    h.setRange(1, 1, 8);
    h.setVisibleSliceCount(8);
    // 8 slices were visible until now; with a depth of 2 the sums may take in only 2.
    h.setRange(2, 2, 2);
    h.setValue(0, 0, 1, 7);
    h.setValue(1, 0, 0, 5);
    h.regenerateCache();
    EXPECT_EQ(h.sum(0, 0), 7);
    EXPECT_EQ(h.sum(1, 0), 5);
}

TEST(HistogramImage, GreyLevelsBetweenTheLimits) {
    Histogram h;
    // The factor is 255 / 510 = 0.5 and the result is cut, not rounded: 3 gives 1.5 and so level
    // 1. Results outside 0..255 are held at the ends.
    h.setGradationEnd(510);  // half a level per count
    struct Case {
        int sum, level;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {509, 254}, {510, 255}, {511, 255}, {-5, 0}};
    for (const Case& c : cases) EXPECT_EQ(h.grayLevel(c.sum), c.level) << c.sum;

    h.setGradationStart(600);  // above the end: ignored
    EXPECT_EQ(h.getGradStart(), 0);
    h.setGradationStart(10);
    h.setGradationEnd(5);  // below the start: ignored
    h.setGradationEnd(10);
    // Equal limits leave no span to divide by; the large factor turns the scale into a step, black
    // at 10 and white from 11.
    EXPECT_EQ(h.getGradFactor(), 1e9);
    EXPECT_EQ(h.grayLevel(10), 0);
    EXPECT_EQ(h.grayLevel(11), 255);
}

TEST(HistogramImage, ScaleStaysWithin1And100) {
    Histogram h;
    h.setRange(3, 2, 1);
    h.setScale(4);
    EXPECT_EQ(h.size(), QSize(12, 8));
    h.setScale(0);
    EXPECT_EQ(h.getScale(), 1);
    h.setScale(500);
    EXPECT_EQ(h.getScale(), 100);
    EXPECT_EQ(h.size(), QSize(300, 200));
}

TEST_F(HistogramDisplay, AutoTakesTheLimitsFromTheImage) {
    plugin->setDataBinning(0x000101);  // 2 x 2 x 1
    plugin->setDataEncoding(GPlugin::Int32);
    block({20, 50, 30, 40});
    h->setScale(10);
    // The new minimum lies above the present end of 10.
    QTest::mouseClick(plugin->getAutoButton(), Qt::LeftButton);
    // Histogram ignores a start above its end, so the end has to become 50 before the start can
    // become 20.
    EXPECT_EQ(plugin->getGradStartBox()->value(), 20);
    EXPECT_EQ(plugin->getGradEndBox()->value(), 50);
    EXPECT_EQ(h->getGradStart(), 20);
    EXPECT_EQ(h->getGradEnd(), 50);
    EXPECT_EQ(shown(0, 0), 0);
    EXPECT_EQ(shown(1, 0), 255);
    EXPECT_EQ(shown(0, 1), 85);  // (30 - 20) * 255 / 30
    guitest::saveScreenshot(h, QStringLiteral("histogram-auto"));
    EXPECT_EQ(guitest::textFitProblems(h), QStringList{});

    plugin->init();
    // An image of zeros has no span either; the end is put at 1 to keep the limits apart.
    QTest::mouseClick(plugin->getAutoButton(), Qt::LeftButton);  // all zero
    EXPECT_EQ(h->getGradStart(), 0);
    EXPECT_EQ(h->getGradEnd(), 1);
}

TEST_F(HistogramDisplay, GradationBoxesReachTheImage) {
    plugin->getGradEndBox()->setValue(200);
    plugin->getGradStartBox()->setValue(-5);
    EXPECT_EQ(h->getGradStart(), -5);
    EXPECT_EQ(h->getGradEnd(), 200);
}

TEST_F(HistogramDisplay, SliceBoxesLimitEachOther) {
    // A first slice beyond 512 - 100 = 412 would leave fewer than 100 slices to show; likewise 512
    // - 300 = 212 limits the count below.
    plugin->getSliceCountBox()->setValue(100);
    EXPECT_EQ(plugin->getSliceBox()->maximum(), 412);
    EXPECT_EQ(h->getSliceCount(), 100);
    plugin->getSliceBox()->setValue(300);
    EXPECT_EQ(plugin->getSliceCountBox()->maximum(), 212);
    EXPECT_EQ(h->getFirstSlice(), 300);
}

// The loops end only because a button is disabled at its limit.
TEST_F(HistogramDisplay, ZoomButtonsStopAt1And100) {
    QPushButton* in = plugin->getZoomInButton();
    QPushButton* out = plugin->getZoomOutButton();
    EXPECT_FALSE(out->isEnabled());
    QTest::mouseClick(in, Qt::LeftButton);
    EXPECT_TRUE(out->isEnabled());
    EXPECT_EQ(h->getScale(), 2);
    while (in->isEnabled()) QTest::mouseClick(in, Qt::LeftButton);
    EXPECT_EQ(plugin->getZoom(), 100);
    EXPECT_EQ(h->getScale(), 100);
    QTest::mouseClick(out, Qt::LeftButton);
    EXPECT_TRUE(in->isEnabled());
    while (out->isEnabled()) QTest::mouseClick(out, Qt::LeftButton);
    EXPECT_EQ(plugin->getZoom(), 1);
    EXPECT_EQ(h->getScale(), 1);
}

TEST_F(HistogramDisplay, ShowsEventsAsGreyCells) {
    plugin->setDataBinning(0x000606);  // 64 x 64
    plugin->setDataEncoding(GPlugin::Coord3d);
    std::vector<int> events;
    for (int y = -32; y < 32; ++y)
        for (int x = -32; x < 32; ++x) {
            const int n = (x * x + y * y) / 100;
            // Two signed fields of 6 bits: x & 63 turns -32 into 32, which is read back as -32 and
            // lands in cell 0. The corner (-32, -32) gets 2048 / 100 = 20 events, the centre none.
            for (int k = 0; k < n; ++k) events.push_back((x & 63) | ((y & 63) << 6));
        }
    block(events);
    QTest::mouseClick(plugin->getAutoButton(), Qt::LeftButton);
    EXPECT_EQ(shown(32, 32), 0);  // the centre holds nothing
    EXPECT_EQ(shown(0, 0), 255);  // a corner holds the most
    page.resize(420, 360);
    plugin->getWidget()->resize(page.size());
    h->setScale(4);
    guitest::saveScreenshot(&page, QStringLiteral("histogram-display"));
    EXPECT_EQ(guitest::textFitProblems(&page), QStringList{});
}

// The limit is static and would outlive the test; the destructor sets it back to 0 even when an
// assertion leaves the test early.
struct AllocationLimit {
    explicit AllocationLimit(size_t bytes) { Histogram::setAllocationLimit(bytes); }
    ~AllocationLimit() { Histogram::setAllocationLimit(0); }
};

TEST(HistogramMemory, MissingArraysLeaveAnEmptyDisplayAndAMessage) {
    // Must come before the plug-in, whose first arrays, for 512 x 512 x 512 bins, need far more
    // than 1 MiB.
    AllocationLimit limit(1 << 20);
    QWidget page;
    HistogramPlugin plugin(&page, QStringLiteral("H"));
    QSignalSpy spy(&plugin, &GPlugin::statusChanged);
    // The spy is connected only after the constructor has run, so the message has to be emitted
    // later, from the event loop.
    QTRY_COMPARE(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toString(),
              QStringLiteral(
                  "Not enough memory available.\nH shows no histogram of 512 x 512 x 512 bins."));
    EXPECT_EQ(spy[0][1].toInt(), -1);
    EXPECT_EQ(spy[0][2].toInt(), 2);
    Histogram* h = plugin.getHistogram();
    EXPECT_FALSE(h->hasStorage());
    plugin.setDataEncoding(GPlugin::Coord3d);
    const int words[2] = {0, 100};
    plugin.setData(words, 2, 0);
    plugin.init();
    plugin.resetGradation();
    h->grab();
    EXPECT_EQ(h->bin(256, 256, 256), -1);
    EXPECT_EQ(plugin.getGradEndBox()->value(), 1000000000);

    // The display recovers without a message of its own: the second one counted below comes from
    // the binning that is too large again.
    plugin.setDataBinning(0x000808);  // fits
    EXPECT_TRUE(h->hasStorage());
    plugin.setData(words, 1, 0);
    EXPECT_EQ(h->bin(128, 128, 0), 1);
    plugin.setDataBinning(0x000A0A);  // 1 MiB of counts and 4 MiB of sums
    EXPECT_FALSE(h->hasStorage());
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[1][2].toInt(), 2);
}

}  // namespace

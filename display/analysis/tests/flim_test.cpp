// The lifetime fits, the fit thread's colour image, and the three FLIM plug-ins
// working together through the partner search.
#include "display/analysis/flim.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cmath>

#include "base/algo.h"
#include "display/framework/tests/pluginbench.h"
#include "util/tests/guitest.h"

namespace {

constexpr int PS = 0x47C;

// A single exponential of B bins over B * 200 ps.
std::vector<int> decay(int bins, double a, double tau) {
    std::vector<int> w(static_cast<size_t>(bins));
    for (int j = 0; j < bins; ++j)
        w[static_cast<size_t>(j)] = static_cast<int>(std::lround(a * std::exp(-j * 200.0 / tau)));
    return w;
}

TEST(FlimFit, SingleExponentialComesBackWithItsColour) {
    const std::vector<int> h = decay(64, 1000, 2000);
    const double start[6] = {900, 1800, 0, 0, 0, 0};
    double p[6];
    const int outcome = flim::fitHistogram(h.data(), 64, 0, start, PS, 64 * 200, p);
    EXPECT_TRUE(flim::converged(outcome)) << outcome;
    EXPECT_NEAR(p[0], 1000, 2);
    EXPECT_NEAR(p[1], 2000, 5);
    FitThread t;
    t.setTauLimits(0, 5000);
    EXPECT_EQ(t.colorIndex(p[1]), 510);
    // No lifetime start value: no fit, and no 0/0 in the model.
    const double none[6] = {900, 0, 0, 0, 0, 0};
    EXPECT_EQ(flim::fitHistogram(h.data(), 64, 0, none, PS, 64 * 200, p), 9);
    EXPECT_EQ(flim::fitHistogram(h.data(), 0, 0, start, PS, 64 * 200, p), 9);
}

TEST(FlimFit, ReadsEachBinOfTheServersLifetimeAxisAtItsDelay) {
    // 1000 bins of 1 ps, announced as the server's lifetime channel does, and
    // the decay its own fit is checked with: 1000 counts at 0, 100 ps.
    int unit = 0, phys = 0, offset = 0;
    algoTimeAxis(0.0, 1e-12, 1000, &unit, &phys, &offset);
    std::vector<int> h(1000);
    for (int k = 0; k < 1000; ++k)
        h[static_cast<size_t>(k)] = static_cast<int>(std::lround(1000 * std::exp(-k / 100.0)));
    const double start[6] = {800, 80, 0, 0, 0, 0};
    double p[6];
    EXPECT_TRUE(flim::converged(flim::fitHistogram(h.data(), 1000, 0, start, unit, phys, p)));
    EXPECT_NEAR(p[0], 1000, 1);
    EXPECT_NEAR(p[1], 100, 0.1);
}

TEST(FlimFit, DominantComponentTiesGoToTheLaterOne) {
    struct Case {
        int model;
        double p[6];
        double tau;
    } cases[] = {
        {0, {5, 10, 9, 20, 9, 30}, 10}, {1, {5, 10, 5, 20, 0, 0}, 20},
        {1, {6, 10, 5, 20, 0, 0}, 10},  {2, {6, 10, 5, 20, 6, 30}, 30},
        {2, {6, 10, 5, 20, 4, 30}, 10}, {2, {5, 10, 7, 20, 7, 30}, 30},
        {2, {5, 10, 8, 20, 7, 30}, 20}, {3, {5, 10, 8, 20, 7, 30}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        double tau = -1, amp = -1;
        flim::dominant(c.model, c.p, &tau, &amp);
        EXPECT_EQ(tau, c.tau);
    }
}

TEST(FitThread, ColourTableRunsRedToMagenta) {
    FitThread t;
    t.setTauLimits(0, 1276);
    const struct {
        int index;
        QColor c;
    } keys[] = {{0, Qt::red},    {255, Qt::yellow}, {510, Qt::green},
                {765, Qt::cyan}, {1020, Qt::blue},  {1275, Qt::magenta}};
    for (const auto& k : keys) EXPECT_EQ(t.color(k.index).rgb(), k.c.rgb()) << k.index;
    struct Case {
        double tau;
        int index;
    } cases[] = {{-5, 0}, {0.4, 0}, {2.5, 2}, {1274.9, 1274}, {1275, 1275}, {99999, 1275}};
    for (const Case& c : cases) EXPECT_EQ(t.colorIndex(c.tau), c.index) << c.tau;
    t.setTauLimits(100, 100.9);  // equal limits once truncated
    EXPECT_EQ(t.colorIndex(100), 0);
    EXPECT_EQ(t.colorIndex(50), 0);
    EXPECT_EQ(t.colorIndex(101), 1275);
}

// A 3-D filter on a 2 x 2 image of B bins at 200 ps, with a recorder behind it.
struct Bench3D {
    explicit Bench3D(QStringList keys = {}, QStringList values = {}, int bins = 3)
        : b(QStringLiteral("Flim 3D Filter"), std::move(keys), std::move(values)) {
        b->setDataRangeX(2);
        b->setDataRangeY(2);
        b->setDataRangeZ(bins);
        b->setDataPhysZ(bins * 200);
        b->setDataUnitZ(PS);
        b.clearOutput();
    }
    Flim3DFilter* f() { return static_cast<Flim3DFilter*>(b.plugin.get()); }
    PluginBench b;
};

TEST(Flim3DFilter, SendsTheIntensityOfEachCompletedPixel) {
    const std::vector<int> words{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 99};
    for (int split : {13, 6}) {
        SCOPED_TRACE(split);
        Bench3D t;
        t.b.feed(std::vector<int>(words.begin(), words.begin() + split), 0);
        t.b.feed(std::vector<int>(words.begin() + split, words.end()), split);
        EXPECT_EQ(t.b.blocks(), (QStringList{"1@0", "1@1", "1@2", "1@3"}));
        std::vector<int> sums;
        for (const auto& blk : t.b.rec->blocks) sums.push_back(blk.words[0]);
        EXPECT_EQ(sums, (std::vector<int>{6, 15, 24, 33}));  // the 13th word is dropped
        EXPECT_EQ(t.b.log.first(), QStringLiteral("out: init"));
    }
}

TEST(Flim3DFilter, FixedColourCodingKeepsTheLastImage) {
    Bench3D t({"fixedcolorcoding"}, {"1"});
    t.b.feed(constant(12, 1), 0);
    EXPECT_TRUE(t.b.log.isEmpty());
}

TEST(Flim3DFilter, ImageFitSendsTheWholeImageOnce) {
    Bench3D t({"fitenable"}, {"1"}, 32);
    Flim3DFilter* f = t.f();
    double start[6] = {500, 1500, 0, 0, 0, 0};
    f->fitParams(start);
    f->setTauLimits(0, 5000);
    // Pixel 0 never completes; pixels 1 to 3 have amplitudes 400, 1000, 2000.
    std::vector<int> frame(32, 0);
    for (double a : {400.0, 1000.0, 2000.0}) {
        const std::vector<int> d = decay(32, a, 2000);
        frame.insert(frame.end(), d.begin(), d.end());
    }
    t.b.feed(std::vector<int>(frame.begin() + 5, frame.end()), 5);
    EXPECT_TRUE(t.b.blocks().isEmpty());  // "fitenable": no intensities
    f->calculateFlimImage();
    EXPECT_TRUE(f->isCalculating());
    f->calculateFlimImage();  // ignored while it runs
    ASSERT_TRUE(guitest::waitUntil([&] { return !t.b.blocks().isEmpty(); }, 10000));
    EXPECT_EQ(f->statusText(), QStringLiteral("calculations finished"));
    EXPECT_EQ(t.b.blocks(), QStringList{"4@0"});
    EXPECT_EQ(t.b.log.filter(QStringLiteral("init")).size(), 1);
    const std::vector<int>& img = t.b.rec->blocks[0].words;
    EXPECT_EQ(img[0], 0);         // incomplete: black
    EXPECT_EQ(img[1], 0);         // the smallest amplitude: black
    EXPECT_NE(img[3], 0);         // the largest keeps half its colour's lightness
    EXPECT_EQ(img[3] & 0xFF, 0);  // green (510) at half lightness: no red
    EXPECT_GT(img[3] >> 8 & 0xFF, 100);
    EXPECT_GT(img[2] >> 8 & 0xFF, 0);
    EXPECT_LT(img[2] >> 8 & 0xFF, img[3] >> 8 & 0xFF);
    EXPECT_FALSE(f->pollTimer()->isActive());  // the image left once
}

TEST(Flim3DFilter, OneFittedPixelIsBlack) {
    Bench3D t({"fitenable"}, {"1"}, 32);
    double start[6] = {500, 1500, 0, 0, 0, 0};
    t.f()->fitParams(start);
    t.b.feed(decay(32, 1000, 2000), 0);
    t.f()->calculateFlimImage();
    ASSERT_TRUE(guitest::waitUntil([&] { return !t.b.blocks().isEmpty(); }, 10000));
    EXPECT_EQ(t.b.rec->blocks[0].words, (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(t.f()->fitThread().getHistCount(), 1);
}

// A 2-D filter of the same image behind its own head, partners found by the search.
struct FlimTrio {
    FlimTrio()
        : three(QStringLiteral("Flim 3D Filter")),
          two(QStringLiteral("Flim 2D Filter")),
          control(QStringLiteral("Flim Control Filter")) {
        three.host.attach(two.plugin.get());
        three.host.attach(control.plugin.get());
        three.host.searchAll();
        for (PluginBench* b : {&three, &two}) {
            (*b)->setDataRangeX(2);
            (*b)->setDataRangeY(3);
            (*b)->setDataRangeZ(16);
            (*b)->setDataPhysZ(16 * 200);
            (*b)->setDataUnitZ(PS);
        }
        two.clearOutput();
    }
    Flim3DFilter* f3() { return static_cast<Flim3DFilter*>(three.plugin.get()); }
    Flim2DFilter* f2() { return static_cast<Flim2DFilter*>(two.plugin.get()); }
    FlimControlFilter* fc() { return static_cast<FlimControlFilter*>(control.plugin.get()); }
    PluginBench three, two, control;
};

TEST(Flim2DFilter, AnnouncesTheTimeAxisAsX) {
    PluginBench b(QStringLiteral("Flim 2D Filter"));
    b->setDataRangeZ(16);
    b->setDataPhysZ(3200);
    b->setDataOffsetZ(7);
    b->setDataUnitZ(PS);
    b.clearOutput();
    b->setDataRangeX(40);
    b->setDataPhysX(1);
    b->setDataOffsetX(2);
    b->setDataUnitX(0x180);
    b->setDataOrder(GPlugin::Linear);
    b->setDataEncoding(GPlugin::Int32);
    EXPECT_EQ(b.log,
              (QStringList{"out: setDataRangeX 16", "out: setDataPhysX 3200",
                           "out: setDataOffsetX 7", QStringLiteral("out: setDataUnitX %1").arg(PS),
                           "out: setDataOrder 1", "out: setDataEncoding 769"}));
}

TEST(Flim2DFilter, RawCoordinatesFromTheFrameDisplaySelectAPixel) {
    FlimTrio t;
    EXPECT_EQ(t.f3()->partnerCount(), 1);
    EXPECT_EQ(t.f2()->partnerCount(), 1);
    // As the frame display sends it, towards the head of the 3-D filter's chain.
    t.three.rec->sendEventToPeers(QStringLiteral("rawcoord"), QStringLiteral("1,2"), true);
    EXPECT_EQ(t.f2()->selected(), QPoint(1, 1));
    t.three.rec->sendEventToPeers(QStringLiteral("rawcoord"), QStringLiteral("1,0"), true);
    EXPECT_EQ(t.f2()->selected(), QPoint(1, 0));
    // Start values of 0: the fit fails and the curve goes out as (count, 0) pairs.
    const std::vector<int> d = decay(16, 1000, 2000);
    std::vector<int> frame(16, 5);
    frame.insert(frame.end(), d.begin(), d.end());
    t.two.feed(frame, 0);
    ASSERT_EQ(t.two.blocks(), QStringList{"16@0"});
    const std::vector<int>& w = t.two.rec->blocks[0].words;
    for (int j = 0; j < 8; ++j) {
        EXPECT_EQ(w[static_cast<size_t>(2 * j)], d[static_cast<size_t>(j)]);
        EXPECT_EQ(w[static_cast<size_t>(2 * j + 1)], 0);
    }
    EXPECT_EQ(t.fc()->successEdit()->text(), QStringLiteral("9"));
}

// An image of more pixels than a list can hold (50000 x 50000 overflows a
// 32-bit count; 20000 x 20000 lists take more than a container may) keeps no
// pixels: its data is dropped and nothing is sent.
TEST(FlimFilters, AnImageTooLargeToHoldCollectsNothing) {
    for (const int side : {50000, 20000})
        for (const char* type : {"Flim 3D Filter", "Flim 2D Filter"}) {
            SCOPED_TRACE(type);
            SCOPED_TRACE(side);
            PluginBench b(QString::fromLatin1(type));
            b->setDataRangeZ(2);
            b->setDataRangeX(side);
            b->setDataRangeY(side);
            b.clearOutput();
            b.feed({1, 2, 3, 4}, 0);
            if (auto* f2 = qobject_cast<Flim2DFilter*>(b.plugin.get())) f2->setCoord(QPoint(1, 2));
            EXPECT_TRUE(b.blocks().isEmpty());
        }
}

TEST(FlimControlFilter, DrivesItsPartners) {
    FlimTrio t;
    FlimControlFilter* c = t.fc();
    EXPECT_EQ(c->limitLabel(1)->text(), QStringLiteral("&tau;<sub>max</sub> (Magenta):"));
    EXPECT_TRUE(c->rowShown(0));
    EXPECT_FALSE(c->rowShown(1));
    t.two.feed(decay(16, 1000, 2000), 0);
    t.two.feed(decay(16, 800, 1000), 16);
    t.f2()->setCoord(QPoint(1, 0));
    t.two.clearOutput();
    // Start values typed in: every partner gets all six and the 2-D filter refits.
    const char* values[6] = {"700", "900", "1", "1", "5", "6"};
    for (int k = 0; k < 6; ++k) c->startEdit(k)->setText(QString::fromLatin1(values[k]));
    c->updateFit();
    EXPECT_EQ(t.f3()->startValues()[5], 6);
    ASSERT_EQ(t.two.blocks(), QStringList{"16@0"});
    EXPECT_EQ(c->successEdit()->text().toInt() <= 3, true);
    EXPECT_NEAR(c->resultEdit(1)->text().toDouble(), 1000, 5);
    EXPECT_NEAR(t.two.rec->blocks[0].words[1], 800, 2);  // the fitted curve at t = 0
    // The same model again changes nothing; a new one refits and shows its rows.
    t.two.clearOutput();
    c->changeAlgorithm(0);
    EXPECT_TRUE(t.two.blocks().isEmpty());
    c->changeAlgorithm(1);
    EXPECT_EQ(t.f2()->model(), 1);
    EXPECT_EQ(t.f3()->model(), 1);
    EXPECT_EQ(t.two.blocks().size(), 1);
    EXPECT_TRUE(c->rowShown(1));
    EXPECT_FALSE(c->rowShown(2));
    // Limits are read on the button, truncated to whole picoseconds by the partner.
    c->limitEdit(1)->setText(QStringLiteral("1500.7"));
    c->calculateButton()->click();
    EXPECT_DOUBLE_EQ(t.f3()->fitThread().colorScale(), 1276.0 / 1500);
    EXPECT_EQ(c->limitEdit(1)->text(), QStringLiteral("1500.7"));
    EXPECT_FALSE(t.f3()->isCalculating());  // no "fitenable"
    t.control.page.show();
    guitest::saveScreenshot(&t.control.page, QStringLiteral("flim-control"));
    EXPECT_EQ(guitest::textFitProblems(&t.control.page), QStringList{});
}

TEST(FlimControlFilter, PartnersAreDroppedWhenDestroyed) {
    auto t = std::make_unique<FlimTrio>();
    FlimControlFilter* c = t->fc();
    t->two.plugin.reset();
    t->three.plugin.reset();
    c->updateFit();  // no dangling partner is called
    c->calculateFlimImage();
    SUCCEED();
}

}  // namespace

namespace {

TEST(Flim3DFilter, DestroyedDuringACalculationWaitsForItsThread) {
    auto t = std::make_unique<Bench3D>(QStringList{"fitenable"}, QStringList{"1"}, 32);
    double start[6] = {500, 1500, 0, 0, 0, 0};
    t->f()->fitParams(start);
    std::vector<int> frame;
    for (int k = 0; k < 4; ++k) {
        const std::vector<int> d = decay(32, 1000 + 100 * k, 2000);
        frame.insert(frame.end(), d.begin(), d.end());
    }
    t->b.feed(frame, 0);
    t->f()->calculateFlimImage();
    t.reset();  // the thread writes into the filter's image until it ends
    SUCCEED();
}

}  // namespace

// The Zeph fringe-fit filter on synthetic sweeps: dips on channel A, an Airy
// comb on channel B, the record per sweep and the dump files.
#include "display/analysis/zephfilter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "base/testkit/guardedpage.h"
#include "base/testkit/scratchdir.h"
#include "display/framework/tests/pluginbench.h"
#include "util/tests/guitest.h"

namespace {

// The tests expect this period back from the fit, as 1 / frequency and in the first row of fields.
constexpr int PERIOD = 40;           // fringe period in samples
// The filter's dip threshold lies a tenth of the range above the minimum, so a sample counts as
// below it while exp(-d * d / 24290) > 0.9. That holds up to d of about 50.6: samples 950 to 1050
// for a dip centred at 1000.
constexpr double DIP_WIDTH = 24290;  // p3: a dip about 100 samples wide below the threshold

ZephFilter* zf(PluginBench& b) {
    return static_cast<ZephFilter*>(b.plugin.get());
}

// A sweep of n records with dips centred at the given positions.
std::vector<int> sweep(int n, std::vector<int> dips) {
    // Two words a record: channel A at the even places, channel B at the odd ones, the order in
    // which store() splits them.
    std::vector<int> w(static_cast<size_t>(2 * n));
    for (int i = 0; i < n; ++i) {
        double a = 1000;
        for (int c : dips) a -= 800 * std::exp(-double(i - c) * (i - c) / DIP_WIDTH);
        // Parameters in the order comb() takes them: with 600 and 0.2 the curve runs from 1000 -
        // 600 = 400 where the sine is 0 up to 1000 - 600 / 1.2 = 500 where it is 1 or -1.
        const double p[5] = {1000, 2 * M_PI / PERIOD, 0.7, 600, 0.2};
        w[static_cast<size_t>(2 * i)] = static_cast<int>(std::lround(a));
        w[static_cast<size_t>(2 * i + 1)] = static_cast<int>(std::lround(ZephFilter::comb(i, p)));
    }
    return w;
}

void feed(PluginBench& b, const std::vector<int>& w, int block = 1000) {
    const int n = static_cast<int>(w.size() / 2);
    // The index is the sample position, so the blocks join without a gap. The first has index 0
    // and opens a sweep; evaluation waits for the next block with index 0 or a direct call of
    // processData().
    for (int k = 0; k < n; k += block) b->setData(w.data() + 2 * k, std::min(block, n - k), k);
}

// Four blocks of 2000 samples, each with a dip 1000 samples in.
struct ZephBench {
    ZephBench() : b(QStringLiteral("Zeph Filter")) {
        ZephFilter* f = zf(b);
        f->sampleCountEdit()->setText(QStringLiteral("2000"));
        // Columns 0 and 1 form one pair, 2 and 3 the other. The dips lie at 2000 and 7000, and at
        // 4000 and 9000, so both pairs span 5000 samples.
        const char* starts[] = {"1000", "6000", "3000", "8000"};
        for (int k = 0; k < 4; ++k) f->blockStartEdit(k)->setText(QString::fromLatin1(starts[k]));
    }
    PluginBench b;
};

TEST(ZephFilter, RecordHoldsTheMeanAndBothDistancesInTenthsOfAMicrometre) {
    PluginBench b(QStringLiteral("Zeph Filter"));
    b.clearOutput();
    // (1234567 + 1234467) / 200 is 12345.17, and truncation leaves 12345 for the first word.
    zf(b)->sendRecord(1234567, 1234467);
    EXPECT_EQ(b.log, (QStringList{"out: setDataOrder 0", "out: setDataEncoding 1793",
                                  "out: setDataRangeX 2", "out: setDataUnitX 128",
                                  "out: setDataPhysX 1", "out: setDataUnitVal 382",
                                  "out: setDataPhysVal 10", "out: setData 1@0"}));
    EXPECT_EQ(b.rec->blocks[0].words[0], 12345);
    zf(b)->sendRecord(1234567, 1234467);
    EXPECT_EQ(b.blocks().last(), QStringLiteral("1@1"));  // the output counter's index
}

TEST(ZephFilter, SweepGivesFringePeriodAndDistance) {
    ZephBench t;
    const std::vector<int> w = sweep(11000, {2000, 7000, 4000, 9000});
    feed(t.b, w);
    EXPECT_EQ(zf(t.b)->collected(), 11000);
    t.b.clearOutput();
    t.b->setData(w.data(), 10, 0);  // the next sweep starts: this one is evaluated
    ZephFilter* f = zf(t.b);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const ZephFilter::FitResult& r = f->result(k);
        EXPECT_GT(r.dipResult, 0);
        EXPECT_GT(r.combResult, 0);
        EXPECT_NEAR(1 / r.frequency, PERIOD, 0.05);
        EXPECT_NEAR(f->field(0, k)->text().toDouble(), PERIOD, 0.05);
    }
    EXPECT_NEAR(f->result(0).centre, 2000, 1);
    EXPECT_NEAR(f->result(1).centre, 7000, 1);
    const ZephFilter::FitResult& p = f->result(0);
    const ZephFilter::FitResult& q = f->result(1);
    EXPECT_NEAR(q.count, 5000 / PERIOD, 1);
    // The scale is written out instead of taken from the filter's constants, so a change to those
    // fails here. 125 fringes come to about 283345 um.
    const double distance = (q.count + q.phase - p.phase) * 1535.3928 * 1535.3928 / 1.04;
    EXPECT_DOUBLE_EQ(q.distance, distance);
    // 5000 samples of 40 are 125 fringes: the true fringe total.
    EXPECT_NEAR(q.count + q.phase - p.phase, 125.0, 0.05);
    EXPECT_EQ(f->field(3, 1)->text(), QString::number(distance / 1000, 'g', 6) + " um");
    EXPECT_TRUE(f->field(3, 0)->text().isEmpty());
    ASSERT_EQ(t.b.blocks(), QStringList{"1@0"});
    EXPECT_EQ(t.b.rec->blocks[0].words[0],
              static_cast<int>((q.distance + f->result(3).distance) / 200));
    t.b.page.show();
    guitest::saveScreenshot(&t.b.page, QStringLiteral("zeph-filter"));
    EXPECT_EQ(guitest::textFitProblems(&t.b.page), QStringList{});
}

TEST(ZephFilter, BlocksPastTheSweepStayEmptyAndSendNoRecord) {
    ZephBench t;
    ZephFilter* f = zf(t.b);
    f->sampleCountEdit()->setText(QStringLiteral("1"));    // counts as 2
    f->blockStartEdit(0)->setText(QStringLiteral("abc"));  // counts as 0
    // 10998 + 2 is 11000, exactly the collected total, so the block still counts; 10999 + 2 below
    // is one too many.
    f->blockStartEdit(3)->setText(QStringLiteral("10998"));
    feed(t.b, sweep(11000, {2000, 7000, 4000, 9000}));
    EXPECT_FALSE(f->processData(false));
    EXPECT_TRUE(f->result(0).valid);
    // Two samples are too few for the 16-sample means, so the range is 0 and neither sample falls
    // below the threshold.
    EXPECT_EQ(f->result(0).centre, 0);  // no dip window in two samples
    EXPECT_LT(f->result(0).dipResult, 0);
    EXPECT_TRUE(f->result(3).valid);  // its two samples end at the last one collected
    f->blockStartEdit(3)->setText(QStringLiteral("10999"));
    EXPECT_FALSE(f->processData(false));
    EXPECT_FALSE(f->result(3).valid);
    for (int r = 0; r < 4; ++r) EXPECT_TRUE(f->field(r, 3)->text().isEmpty());
}

TEST(ZephFilter, AnIndexGapBreaksTheSweep) {
    ZephBench t;
    const std::vector<int> w = sweep(300, {});
    t.b->setData(w.data(), 100, 0);
    t.b->setData(w.data(), 100, 100);
    // 200 samples are in, so index 250 marks the sweep as broken. 350 does not match either, and
    // the total stays at 200.
    t.b->setData(w.data(), 100, 250);
    t.b->setData(w.data(), 100, 350);
    EXPECT_TRUE(zf(t.b)->isBroken());
    EXPECT_EQ(zf(t.b)->collected(), 200);
    t.b.clearOutput();
    t.b->setData(w.data(), 100, 0);
    EXPECT_TRUE(t.b.log.isEmpty());  // no record for a broken sweep
    EXPECT_FALSE(zf(t.b)->isBroken());
}

// A record is two words: a stream of another encoding gives as many records as
// its block has words for. Each block ends where readable memory ends.
TEST(ZephFilter, RecordsAreReadOnlyFromTheWordsOfTheBlock) {
    // Words per point come from the encoding: 0x301 has 2, 0 and 0x101 have 1, 0x701 has 3. Three
    // points of one word make 1 record; two points of three words could fill 3, but the point
    // count caps them at 2.
    const struct {
        int encoding, points, records;
    } cases[] = {{0x301, 3, 3}, {0, 3, 1}, {0x101, 5, 2}, {0x701, 2, 2}};
    const testkit::GuardedPage guard;
    ASSERT_TRUE(guard.ok());
    int* end = guard.end();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        PluginBench b(QStringLiteral("Zeph Filter"));
        b->setDataEncoding(static_cast<GPlugin::DataEncoding>(c.encoding));
        const int channels = c.encoding & 1 ? __builtin_popcount(unsigned(c.encoding) >> 8) : 1;
        int* w = end - channels * c.points;
        std::fill(w, end, 7);
        b->setData(w, c.points, 0);
        EXPECT_EQ(zf(b)->collected(), c.records);
        EXPECT_EQ(b.log.first(), QStringLiteral("out: setDataEncoding %1").arg(c.encoding));
    }
}

TEST(ZephFilter, DumpsGoToTheSnapshotFolderAsNewFiles) {
    testkit::ScratchDir dir;
    const QString folder = QString::fromStdString(dir.path());
    const GPlugin::PrefData* old = GPlugin::_prefs;
    GPlugin::PrefData prefs = *old;
    prefs.imagePath = &folder;
    GPlugin::setPrefs(&prefs);
    {
        QFile keep(folder + "/gcfit0.txt");
        ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
        keep.write("keep");
    }
    const QString outside = folder + "/outside.txt";
    // The link's target does not exist, yet the name is taken: an exclusive open fails with EEXIST
    // and the dump moves on to cvfit1_0.txt.
    ASSERT_EQ(::symlink(outside.toLocal8Bit().constData(),
                        (folder + "/cvfit1.txt").toLocal8Bit().constData()),
              0);
    ZephBench t;
    const std::vector<int> w = sweep(11000, {2000, 7000, 4000, 9000});
    feed(t.b, w);
    zf(t.b)->saveButton()->setChecked(true);
    t.b->setData(w.data(), 10, 0);
    GPlugin::setPrefs(old);
    EXPECT_FALSE(zf(t.b)->saveButton()->isChecked());  // one evaluation only
    const QStringList files = zf(t.b)->dumpFiles();
    EXPECT_TRUE(files.contains(folder + "/gcfit0_0.txt"));
    EXPECT_TRUE(files.contains(folder + "/cvfit1_0.txt"));
    EXPECT_TRUE(files.contains(folder + "/countmax0.txt"));
    EXPECT_TRUE(files.contains(folder + "/countmax1.txt"));
    QFile keep(folder + "/gcfit0.txt");
    ASSERT_TRUE(keep.open(QIODevice::ReadOnly));
    EXPECT_EQ(keep.readAll(), QByteArray("keep"));
    EXPECT_FALSE(QFile::exists(outside));  // the link was not followed
    QFile gc(folder + "/gcfit0_0.txt");
    ASSERT_TRUE(gc.open(QIODevice::ReadOnly));
    // Two spaces between numbers give an empty piece when split at one space: 3 numbers and 2
    // empty pieces make 5.
    EXPECT_EQ(gc.readLine().split(' ').size(), 5);  // "%g  %g  %g"
}

}  // namespace

namespace {

TEST(ZephFilter, NoFringeFrequencyGivesNoCount) {
    PluginBench b(QStringLiteral("Zeph Filter"));
    ZephFilter::FitResult p, q;
    p.centre = 10;
    q.centre = 500;
    q.frequency = 0.025;
    // p still has its default frequency, which gives no period, so the answer is -1 although q has
    // one.
    EXPECT_EQ(zf(b)->countMaxima(p, q, -1), -1);
    p.frequency = 0.025;
    // Both periods are usable now. With no samples stored the range to scan is empty, and the
    // result is the offset from the phases alone, 0 or more.
    EXPECT_GE(zf(b)->countMaxima(p, q, -1), 0);
}

}  // namespace

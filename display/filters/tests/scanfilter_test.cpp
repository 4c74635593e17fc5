// Scan direction, reduction, missing-data and index-correction filters.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QSignalSpy>
#include <QSpinBox>
#include <numeric>

#include "display/filters/ugfilter.h"
#include "display/framework/tests/pluginbench.h"
#include "util/tests/guitest.h"

namespace {

// Runs the direction, reduction, missing-data and index-correction filters on small streams and
// compares what comes out. Blocks enter with a start index and are listed on the way out as
// "count@index", so a dropped, split or shifted block shows up in the text. Sample values are
// chosen to reveal their origin: a ramp carries positions, feedLines carries line numbers. Tests
// that depend on lines must announce order and length through b.lines first, because the filters
// find line borders from those and the index.
std::vector<int> ramp(int n, int from = 0) {
    std::vector<int> w(static_cast<size_t>(n));
    std::iota(w.begin(), w.end(), from);
    return w;
}

// Lines 0 .. n-1 of length L, each line's samples all equal to its number.
void feedLines(PluginBench& b, int n, int L) {
    std::vector<int> all;
    for (int line = 0; line < n; ++line)
        for (int k = 0; k < L; ++k) all.push_back(line);
    // Everything goes in as one block, so any split seen at the output was made by the filter.
    b.feed(all, 0);
}

// ------------------------------------------------------- DirectionFilter

struct DirCase {
    GPlugin::DataOrder order;
    int mode;
    const char* announced;   // the last order passed on
    QStringList blocks;      // with lines of 10 from six lines fed in one block
    std::vector<int> lines;  // the line numbers that came out, in order
};

TEST(ScanDirectionFilter, KeepsOneDirectionAndClosesTheLinesUp) {
    const DirCase cases[] = {
        {GPlugin::ForBack,
         DirectionFilter::Forward,
         "setDataOrder 3",
         {"10@0", "10@10", "10@20"},
         {0, 2, 4}},
        {GPlugin::ForBack,
         DirectionFilter::Backward,
         "setDataOrder 5",
         {"10@0", "10@10", "10@20"},
         {1, 3, 5}},
        {GPlugin::backFor,
         DirectionFilter::Forward,
         "setDataOrder 3",
         {"10@0", "10@10", "10@20"},
         {1, 3, 5}},
        {GPlugin::backFor,
         DirectionFilter::Backward,
         "setDataOrder 5",
         {"10@0", "10@10", "10@20"},
         {0, 2, 4}},
        {GPlugin::BackBack, DirectionFilter::Forward, "setDataOrder 5", {}, {}},
        {GPlugin::ForFor, DirectionFilter::Backward, "setDataOrder 3", {}, {}},
        {GPlugin::ForFor, DirectionFilter::Forward, "setDataOrder 3", {"60@0"}, {0}},
        {GPlugin::ForBack, DirectionFilter::Off, "setDataOrder 4", {"60@0"}, {0}},
    };
    for (const DirCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "order " << c.order << " mode " << c.mode);
        PluginBench b(QStringLiteral("Scan Direction Filter"));
        auto* dir = static_cast<DirectionFilter*>(b.plugin.get());
        dir->changeMode(c.mode);
        b.lines(c.order, 10);
        EXPECT_EQ(b.log.last(), QStringLiteral("out: ") + c.announced);
        feedLines(b, 6, 10);
        EXPECT_EQ(b.blocks(), c.blocks);
        std::vector<int> lines;
        for (const Recorder::Block& blk : b.rec->blocks) lines.push_back(blk.words[0]);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(ScanDirectionFilter, SplitsBlocksAtLineEnds) {
    PluginBench b(QStringLiteral("Scan Direction Filter"));
    static_cast<DirectionFilter*>(b.plugin.get())->changeMode(DirectionFilter::Forward);
    b.lines(GPlugin::ForBack, 10);
    b.feed(ramp(30, 0), 15);  // half of line 1, lines 2 and 3, half of line 4
    EXPECT_EQ(b.blocks(), (QStringList{"10@10", "5@20"}));
    // Index 20 is the sixth sample fed, hence values from 5.
    EXPECT_EQ(b.rec->blocks[0].words, ramp(10, 5));
}

TEST(ScanDirectionFilter, ModeChangeAnnouncesTheOrderAndAsksForTheLastFrame) {
    PluginBench b(QStringLiteral("Scan Direction Filter"));
    auto* dir = static_cast<DirectionFilter*>(b.plugin.get());
    QSignalSpy replay(dir, &GPlugin::requestLastFrame);
    b.lines(GPlugin::ForBack, 10);
    b.clearOutput();
    dir->changeMode(DirectionFilter::Backward);
    EXPECT_EQ(b.log, QStringList{"out: setDataOrder 5"});
    // Repeating the current mode must not ask again, so the count below stays at 1.
    dir->changeMode(DirectionFilter::Backward);
    EXPECT_EQ(replay.count(), 1);
    EXPECT_EQ(dir->modeBox()->count(), 3);
    b.page.show();
    guitest::saveScreenshot(&b.page, QStringLiteral("scan-direction-filter"));
    EXPECT_EQ(guitest::textFitProblems(&b.page), QStringList());
}

// ------------------------------------------------------- ReductionFilter

ReductionFilter* red(PluginBench& b) {
    return static_cast<ReductionFilter*>(b.plugin.get());
}

TEST(ReductionFilter, LinearStreamsKeepEveryFthSampleInOneBlock) {
    PluginBench b(QStringLiteral("Reduction Filter"));
    red(b)->colFactorBox()->setValue(3);
    b->setDataOrder(GPlugin::Linear);
    b.clearOutput();
    b.feed(ramp(5000), 0);
    // Columns 0, 3, ... 4998 make 1667 samples, the incomplete last group still giving one.
    ASSERT_EQ(b.blocks(), QStringList{"1667@0"});
    EXPECT_EQ(b.rec->blocks[0].words[1], 3);
    EXPECT_EQ(b.rec->blocks[0].words[1666], 4998);
    b.clearOutput();
    red(b)->colOffsetBox()->setValue(2);
    b.feed(ramp(10, 7), 7);  // 8, 11, 14 are the columns with i mod 3 = 2
    // The output index follows from the first kept column: (8 - 2) / 3 = 2.
    ASSERT_EQ(b.blocks(), QStringList{"3@2"});
    EXPECT_EQ(b.rec->blocks[0].words, (std::vector<int>{8, 11, 14}));
}

TEST(ReductionFilter, ColumnSettingsAnnounceTheOutputLineLength) {
    PluginBench b(QStringLiteral("Reduction Filter"));
    QSignalSpy replay(b.plugin.get(), &GPlugin::requestLastFrame);
    b.lines(GPlugin::ForFor, 400);
    EXPECT_EQ(b.log.last(), QStringLiteral("out: setDataRangeX 400"));
    red(b)->colFactorBox()->setValue(3);
    // Columns 0 to 399 in steps of 3 are 134; starting at 1, the last is 397 and 133 remain.
    EXPECT_EQ(b.log.last(), QStringLiteral("out: setDataRangeX 134"));
    red(b)->colOffsetBox()->setValue(1);
    EXPECT_EQ(b.log.last(), QStringLiteral("out: setDataRangeX 133"));
    EXPECT_EQ(replay.count(), 2);
    b.clearOutput();
    b.feed(ramp(800), 0);
    // Columns are counted afresh in each line. Counting on through index 400 would find 134
    // samples in the second line, since 400 mod 3 is 1.
    ASSERT_EQ(b.blocks(), (QStringList{"133@0", "133@133"}));
    EXPECT_EQ(b.rec->blocks[0].words.front(), 1);
    EXPECT_EQ(b.rec->blocks[0].words.back(), 397);
    // A smaller factor lowers the offset box to fit, which the filter follows.
    red(b)->colFactorBox()->setValue(3);
    red(b)->colOffsetBox()->setValue(2);
    red(b)->colFactorBox()->setValue(2);
    EXPECT_EQ(red(b)->colOffsetBox()->value(), 1);
    // With offset 1, columns 1, 3, ... 399 give 200. A filter still holding offset 2 would arrive
    // at 199.
    EXPECT_EQ(red(b)->getOutLength(), 200);
}

TEST(ReductionFilter, LineFactorOnPairedScansKeepsForwardBackwardPairs) {
    PluginBench b(QStringLiteral("Reduction Filter"));
    b.lines(GPlugin::ForBack, 4);
    red(b)->lineFactorBox()->setValue(2);
    red(b)->lineOffsetBox()->setValue(1);
    b.clearOutput();
    // Twelve lines form six scan lines of two. The line factor counts the pairs, so both
    // directions of a scan line are kept or dropped together.
    feedLines(b, 12, 4);
    // scan lines 1, 3, 5 are lines 2/3, 6/7, 10/11
    EXPECT_EQ(b.blocks(), (QStringList{"4@0", "4@4", "4@8", "4@12", "4@16", "4@20"}));
    std::vector<int> lines;
    for (const Recorder::Block& blk : b.rec->blocks) lines.push_back(blk.words[0]);
    EXPECT_EQ(lines, (std::vector<int>{2, 3, 6, 7, 10, 11}));
}

TEST(ReductionFilter, LineFactorOnOrdinaryLines) {
    PluginBench b(QStringLiteral("Reduction Filter"));
    b.lines(GPlugin::ForFor, 4);
    red(b)->lineFactorBox()->setValue(3);
    red(b)->colFactorBox()->setValue(2);
    b.clearOutput();
    feedLines(b, 7, 4);
    // Both reductions act together: every third line survives, with two of its four columns, and
    // the output indexes stay gapless.
    EXPECT_EQ(b.blocks(), (QStringList{"2@0", "2@2", "2@4"}));  // lines 0, 3, 6
    EXPECT_EQ(b.rec->blocks[2].words, (std::vector<int>{6, 6}));
}

TEST(ReductionFilter, LineBoxesOnlyWhereLinesExist) {
    PluginBench b(QStringLiteral("Reduction Filter"));
    EXPECT_TRUE(red(b)->lineFactorBox()->isEnabled());
    b->setDataOrder(GPlugin::Triggered);
    EXPECT_FALSE(red(b)->lineFactorBox()->isEnabled());
    EXPECT_FALSE(red(b)->lineOffsetBox()->isEnabled());
    b->setDataOrder(GPlugin::ForFor);
    // An order with lines is not enough; without a line length the boxes stay disabled.
    b->setDataRangeX(0);
    EXPECT_FALSE(red(b)->lineFactorBox()->isEnabled());
    b->setDataRangeX(16);
    EXPECT_TRUE(red(b)->lineOffsetBox()->isEnabled());
    EXPECT_EQ(red(b)->colFactorBox()->toolTip(), QStringLiteral("Column reduction factor."));
    b.page.show();
    guitest::saveScreenshot(&b.page, QStringLiteral("reduction-filter"));
    EXPECT_EQ(guitest::textFitProblems(&b.page), QStringList());
}

// --------------------------------------------------------- MissingFilter

TEST(MissingDataFilter, FillsAGapWithTheSubstitutionValueFirst) {
    PluginBench b(QStringLiteral("Missing Data Filter"));
    b.feed(constant(100, 0), 0);
    b.feed(constant(100, 0), 150);
    // The filler goes out before the block that revealed the gap, which keeps the output indexes
    // ascending.
    EXPECT_EQ(b.blocks(), (QStringList{"100@0", "50@100", "100@150"}));
    EXPECT_EQ(b.rec->blocks[1].words, constant(50, -1000));
}

TEST(MissingDataFilter, SubstitutionStaysBelowEverythingSeen) {
    PluginBench b(QStringLiteral("Missing Data Filter"));
    auto* mis = static_cast<MissingFilter*>(b.plugin.get());
    b.feed({5, -2500, 7}, 0);
    EXPECT_EQ(mis->getSubstitute(), -3500);
    b.feed({-3000}, 3);
    // -3000 is still above the current substitute, so nothing moves. It is lowered to 1000 below a
    // new minimum only when needed, not after each smaller sample.
    EXPECT_EQ(mis->getSubstitute(), -3500);
    b.feed({INT32_MIN + 10}, 4);
    // Subtracting 1000 here would overflow, so the value stops at the smallest int.
    EXPECT_EQ(mis->getSubstitute(), INT32_MIN);
    b->init();
    EXPECT_EQ(mis->getSubstitute(), -1000);
}

TEST(MissingDataFilter, OnlyGapsOfOneTo9999AreFilled) {
    // The first block ends at 9, so the gap is next - 10: 0, 1, 9999, 10000 and -7. An empty
    // string means no filler; the second block then passes with its own index, whether it follows
    // directly, lies too far ahead or jumps back.
    for (auto [next, filled] : {std::pair{10, QString()}, std::pair{11, QString("1@10")},
                                std::pair{10009, QString("9999@10")}, std::pair{10010, QString()},
                                std::pair{3, QString()}}) {
        PluginBench b(QStringLiteral("Missing Data Filter"));
        b.feed(constant(10, 1), 0);
        b.feed(constant(2, 1), next);
        QStringList expected{"10@0"};
        if (!filled.isEmpty()) expected << filled;
        expected << QStringLiteral("2@%1").arg(next);
        EXPECT_EQ(b.blocks(), expected) << next;
    }
}

// ------------------------------------------------------- IndexCorrFilter

TEST(IndexCorrectionFilter, MendsIndexesOneOffTheExpectedOne) {
    // Indexes 101 and 99 are one off and become 100; 102 is two off and is taken as a real jump.
    for (auto [announced, leaves] :
         {std::pair{101, 100}, std::pair{99, 100}, std::pair{102, 102}, std::pair{100, 100}}) {
        PluginBench b(QStringLiteral("Index Correction Filter"));
        b.feed(constant(99, 0), 1);  // ends at 99: 100 is expected
        b.feed(constant(5, 0), announced);
        EXPECT_EQ(b.blocks().last(), QStringLiteral("5@%1").arg(leaves)) << announced;
        b.feed(constant(5, 0), leaves + 6);  // the corrected block sets what is expected
        // For 101 corrected to 100, the next expected index is 105, so 106 is mended to 105. Had
        // the announced 101 counted, 106 would have been expected and left alone.
        EXPECT_EQ(b.blocks().last(), QStringLiteral("5@%1").arg(leaves + 5)) << announced;
    }
}

TEST(IndexCorrectionFilter, TheFirstBlockAfterInitKeepsItsIndex) {
    PluginBench b(QStringLiteral("Index Correction Filter"));
    b.feed(constant(5, 0), 0);
    // Without this call the 4 below would be mended to 5.
    b->init();
    b.feed(constant(5, 0), 4);  // one before the 5 expected until init
    EXPECT_EQ(b.blocks(), (QStringList{"5@0", "5@4"}));
}

}  // namespace

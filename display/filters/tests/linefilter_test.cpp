// The plug-in bench itself, the collection's registration and the line filters.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QMap>
#include <QSignalSpy>
#include <QTest>
#include <iomanip>
#include <numeric>

#include "base/algo.h"
#include "display/filters/ugfilter.h"
#include "display/framework/tests/pluginbench.h"
#include "display/framework/viewpage.h"
#include "util/tests/guitest.h"

namespace {

// ------------------------------------------------------------------ bench

TEST(PluginBenchHost, PointSelectedBecomesOneSetTelegram) {
    // The six 32-bit words of the telegram take the arguments in another order: 0x1234 goes third,
    // 2 fourth, and the first argument, 7, comes last.
    PluginBench b(QStringLiteral("Missing Data Filter"));
    emit b->pointSelected(7, 0x1234, 2);
    ASSERT_EQ(b.host.telegrams.size(), 1u);
    EXPECT_EQ(b.host.telegrams[0].size(), 24);
    EXPECT_EQ(FakeHost::words(b.host.telegrams[0]), (std::vector<int>{20, 0, 0x1234, 2, 0, 7}));
    // A zero second argument or a negative third one sends nothing, so the count stays at the one
    // telegram from above.
    emit b->pointSelected(7, 0, 2);
    emit b->pointSelected(7, 0x1234, -1);
    EXPECT_EQ(b.host.telegrams.size(), 1u);
}

// Both outputs are appended to, not replaced: the 42 in the values and the "head" line in the text
// must still stand in front of the answers.
TEST(PluginBenchHost, AnswersParameterQueriesFromItsTable) {
    PluginBench b(QStringLiteral("Missing Data Filter"));
    b.host.setParam(0x10, 0, 5);
    b.host.setParam(0x10, 3, -7);
    b.host.setParam(8, 1, 9);
    b.host.setCondition(QStringLiteral("on"), true);
    DataList values{42};
    QString text = QStringLiteral("head\n");
    emit b->requestParamSnapshot({"A:0x10", "B:16:3", "C:010:1", "D:0x10:0:on", "E:0x10:0:off",
                                  "F:zz", "G:0x10:x", "H:99", "I"},
                                 values, text, QStringLiteral("> "));
    EXPECT_EQ(values, (DataList{42, 5, -7, 9, 5}));
    EXPECT_EQ(text, QStringLiteral("head\n> A = 5\n> B = -7\n> C = 9\n> D = 5\n"));
}

TEST(PluginBenchHost, RelaysThePartnerSearchToEveryPluginOfEveryChain) {
    PluginBench one(QStringLiteral("Missing Data Filter"), {}, {}, QStringLiteral("one"));
    PluginBench two(QStringLiteral("Index Correction Filter"), {}, {}, QStringLiteral("two"));
    // Only the head of the second chain is attached, yet its "out" recorder is searched as well:
    // the relay walks from an attached plug-in down its chain.
    one.host.attach(two.plugin.get());
    emit one->searchPartner(QStringLiteral("Union"), one.plugin.get());
    EXPECT_EQ(one.host.searches,
              (QStringList{"one: Union", "out: Union", "two: Union", "out: Union"}));
    one.host.searches.clear();
    // This search carries no type name, so each entry ends after the colon. The order of the
    // chains is the same as for a search that a plug-in starts.
    one.host.searchAll();
    EXPECT_EQ(one.host.searches, (QStringList{"one: ", "out: ", "two: ", "out: "}));
}

TEST(PluginBenchHost, ReplaysTheLastFrameOnceForARunOfRequests) {
    PluginBench b(QStringLiteral("Missing Data Filter"));
    b.host.setLastFrame({[](GPlugin* p) { p->setDataRangeX(2040); }}, constant(2040, 3));
    // Both requests are made before the event loop runs again. The replay is deferred, which is
    // why no block is there yet and why the two requests end in a single replay once QTRY_COMPARE
    // processes events.
    emit b->requestLastFrame();
    emit b->requestLastFrame();
    EXPECT_TRUE(b.blocks().isEmpty());
    QTRY_COMPARE(b.host.replays, 1);
    EXPECT_EQ(b.host.replayRequests, 2);
    EXPECT_EQ(b.log.mid(0, 2), (QStringList{"out: init", "out: setDataRangeX 2040"}));
    // The 2040 words leave in packets of at most 1019: 1019 + 1019 + 2, each with the index of its
    // first word.
    EXPECT_EQ(b.blocks(), (QStringList{"1019@0", "1019@1019", "2@2038"}));
}

TEST(PluginBenchHost, KeepsTheLatestBroadcastPerName) {
    PluginBench b(QStringLiteral("Missing Data Filter"));
    emit b->broadcastData(QStringLiteral("jitter"), QStringLiteral("1"));
    emit b->broadcastData(QStringLiteral("pair"), QStringLiteral("2"));
    emit b->broadcastData(QStringLiteral("jitter"), QStringLiteral("3"));
    EXPECT_EQ(b.host.broadcasts, (QMap<QString, QString>{{"jitter", "3"}, {"pair", "2"}}));
}

// ------------------------------------------------------------- collection

TEST(FilterCollection, AverageFilterByNameIsTheLineAveragingOne) {
    // The page gets an empty group map, so the plug-in is created by its registered name alone,
    // without any data source.
    QMap<int, DataGroup> groups;
    ViewPage page(nullptr, QStringLiteral("p"), groups, true);
    GPlugin* p = page.addPlugin(QStringLiteral("Average Filter"), QStringLiteral("avg"),
                                {QStringLiteral("Depth")}, {QStringLiteral("4")});
    // qobject_cast checks the real class and yields null for any other plug-in. The option is
    // given as "Depth" here and in other cases further down, so this also holds option names to be
    // case-insensitive.
    auto* avg = qobject_cast<AvgFilter*>(p);
    ASSERT_NE(avg, nullptr);
    EXPECT_EQ(avg->getDescriptor(), &ugfilter::avgFilterType);
    EXPECT_EQ(avg->getDepth(), 4);
    EXPECT_EQ(page.getPlugins(), QStringList{"Average Filter"});
}

// -------------------------------------------------------------- UgFilter

struct UgBench : PluginBench {
    // The base constructor has built the plug-in before this body runs, so the mode can be changed
    // here. It is set before a test calls lines(), so the line settings already meet the chosen
    // mode.
    explicit UgBench(int mode) : PluginBench(QStringLiteral("Underground Filter")) {
        ug()->changeMode(mode);
    }
    // The cast is unchecked and relies on the name given to the base constructor; the next test
    // confirms the class with qobject_cast.
    UgFilter* ug() const { return static_cast<UgFilter*>(plugin.get()); }
};

TEST(UndergroundFilter, StartsTransparentWithLinesOf1000) {
    PluginBench b(QStringLiteral("Underground Filter"));
    auto* ug = qobject_cast<UgFilter*>(b.plugin.get());
    ASSERT_NE(ug, nullptr);
    EXPECT_EQ(ug->getMode(), UgFilter::Off);
    EXPECT_EQ(ug->getLineLength(), 1000);
    b->setDataOrder(GPlugin::ForFor);
    EXPECT_FALSE(ug->isActive());
    // A quarter of a line is enough to show transparency: a filter that assembled lines of 1000
    // would hold these 250 words back.
    b.feed(constant(250, 9), 0);
    EXPECT_EQ(b.blocks(), QStringList{"250@0"});
    EXPECT_EQ(ug->modeBox()->toolTip(), QStringLiteral("Operation Mode of the filter."));
    EXPECT_EQ(ug->modeBox()->count(), 3);
    EXPECT_EQ(ug->modeBox()->itemText(2), QStringLiteral("Linear"));
}

TEST(UndergroundFilter, PassesCompletedLinesAndKeepsTheRest) {
    UgBench b(UgFilter::Constant);
    b.lines(GPlugin::ForFor, 100);
    b.clearOutput();
    // Two full lines leave and 50 words wait. The next packet completes the third line, which goes
    // out with the index of its own start, 200, and not with that packet's 250.
    b.feed(constant(250, 0), 0);
    EXPECT_EQ(b.blocks(), (QStringList{"100@0", "100@100"}));
    EXPECT_EQ(b.rec->blocks[1].words, constant(100, 0));
    b.feed(constant(50, 0), 250);
    EXPECT_EQ(b.blocks(), (QStringList{"100@0", "100@100", "100@200"}));
}

TEST(UndergroundFilter, LinesWithoutOrderPassUnchangedInEveryMode) {
    for (int mode : {UgFilter::Constant, UgFilter::Linear}) {
        for (GPlugin::DataOrder order : {GPlugin::Linear, GPlugin::Triggered}) {
            // The line length is set to 100 all the same. A block of 250 words at index 17,
            // aligned to no line, shows that neither assembly nor subtraction takes place for
            // these orders.
            UgBench b(mode);
            b.lines(order, 100);
            b.clearOutput();
            std::vector<int> ramp(250);
            std::iota(ramp.begin(), ramp.end(), 5);
            b.feed(ramp, 17);
            ASSERT_EQ(b.blocks(), QStringList{"250@17"});
            EXPECT_EQ(b.rec->blocks[0].words, ramp);
        }
    }
}

// The line's mean is taken off and the value offset put in its place: -77 - (-77) + 500 = 500. The
// offset itself goes on downstream unchanged.
TEST(UndergroundFilter, ConstantModeCentresAFlatLineOnTheValueOffset) {
    UgBench b(UgFilter::Constant);
    b->setDataOffsetVal(500);
    b.lines(GPlugin::Cyclic, 10);
    b.feed(constant(10, -77), 0);
    ASSERT_EQ(b.blocks(), QStringList{"10@0"});
    EXPECT_EQ(b.rec->blocks[0].words, constant(10, 500));
    EXPECT_TRUE(b.log.contains("out: setDataOffsetVal 500"));
}

// The threshold follows the mean step of the line, which the spike itself raises to about a
// thousand. The step of 10001 up to sample 50 is above it, so 1049 is held; sample 51 is then
// compared with the held value, and a step of 2 passes.
TEST(UndergroundFilter, PeakFilterHoldsOverASpikeSoTheFitIgnoresIt) {
    UgBench b(UgFilter::Linear);
    b.lines(GPlugin::ForFor, 100);
    std::vector<int> ramp(100);
    std::iota(ramp.begin(), ramp.end(), 1000);
    ramp[50] += 10000;
    b.feed(ramp, 300);
    const std::vector<int>& ref = b.ug()->getReferenceLine();
    EXPECT_EQ(ref[49], 1049);
    EXPECT_EQ(ref[50], 1049);
    EXPECT_EQ(ref[51], 1051);
    ASSERT_EQ(b.blocks(), QStringList{"100@300"});
    // The fit uses the held reference line but is subtracted from the samples as they arrived. The
    // spike therefore stays in the output at about 10000 while its neighbours come out near 0.
    const std::vector<int>& out = b.rec->blocks[0].words;
    for (int j = 0; j < 100; ++j) {
        if (j == 50) continue;
        EXPECT_LE(std::abs(out[j]), 1) << j;
    }
    EXPECT_GE(out[50], 9999);
}

TEST(UndergroundFilter, AJumpOfTheThresholdOrMoreHoldsTheLastValue) {
    // 101 samples: a ramp of steps of 1 and a last step J; T = 5 * (99 + J) / 100.
    for (auto [jump, held] : {std::pair{4, false}, std::pair{5, true}, std::pair{-5, true}}) {
        UgBench b(UgFilter::Linear);
        b.lines(GPlugin::ForFor, 101);
        std::vector<int> line(101);
        std::iota(line.begin(), line.end(), 0);
        line[100] = 99 + jump;
        b.feed(line, 0);
        EXPECT_EQ(b.ug()->getReferenceLine()[100], held ? 99 : 99 + jump) << jump;
    }
}

// With a single sample the spread of the positions is zero, so a slope would mean dividing by it.
// The fit is then the sample itself and each word comes out as 0.
TEST(UndergroundFilter, OneSampleLinesHaveNoSlope) {
    UgBench b(UgFilter::Linear);
    b.lines(GPlugin::ForFor, 1);
    b.feed({5, -3, 8}, 0);
    EXPECT_EQ(b.blocks(), (QStringList{"1@0", "1@1", "1@2"}));
    for (const Recorder::Block& blk : b.rec->blocks) EXPECT_EQ(blk.words, std::vector<int>{0});
}

TEST(UndergroundFilter, ModeChangeReplaysTheLastFrameThroughTheNewSetting) {
    PluginBench b(QStringLiteral("Underground Filter"));
    auto* ug = static_cast<UgFilter*>(b.plugin.get());
    b.host.setLastFrame({[](GPlugin* p) { p->setDataOrder(GPlugin::ForFor); },
                         [](GPlugin* p) { p->setDataRangeX(4); }},
                        {1, 2, 3, 6});
    // The spy is in place before the key press, so its count covers both mode changes; the second
    // one, to the mode already set, must add nothing.
    QSignalSpy replay(ug, &GPlugin::requestLastFrame);
    ug->modeBox()->setFocus();
    QTest::keyClick(ug->modeBox(), Qt::Key_Down);  // Off -> Constant, as the user picks it
    EXPECT_EQ(ug->getMode(), UgFilter::Constant);
    ug->changeMode(UgFilter::Constant);  // unchanged: nothing
    EXPECT_EQ(replay.count(), 1);
    QTRY_COMPARE(b.host.replays, 1);
    ASSERT_EQ(b.blocks(), QStringList{"4@0"});
    // The mean of 1, 2, 3 and 6 is 3, which leaves -2, -1, 0 and 3. The frame was stored before
    // the mode changed, so these words prove that it ran through the new mode.
    EXPECT_EQ(b.rec->blocks[0].words, (std::vector<int>{-2, -1, 0, 3}));
    b.page.show();
    guitest::saveScreenshot(&b.page, QStringLiteral("underground-filter"));
    EXPECT_EQ(guitest::textFitProblems(&b.page), QStringList());
}

// -------------------------------------------------------------- AvgFilter

TEST(LineAveraging, ItsRoundingIsTheBaseLibrarysNearest) {
    // The values sit where rounding goes wrong. Adding 0.5 to 0.49999999999999994 gives exactly
    // 1.0 in a double, so a plain floor(x + 0.5) would return 1 instead of 0. The largest ones lie
    // at the ends of the int range, where the result still fits.
    for (double x : {0.0, 0.5, -0.5, 0.49999999999999994, -0.49999999999999994, 2.5, -2.5,
                     1.4999999999999998, 1e9 + 0.5, -1e9 - 0.5, 2147483646.5, -2147483647.5,
                     2147483647.0, -2147483648.0, 12.125, -7.75})
        EXPECT_EQ(ugNearest(x), algoNearest(x)) << std::setprecision(17) << x;
}

TEST(LineAveraging, FirstDepthLinesAreRunningMeansThenWeightOneOverDepth) {
    PluginBench b(QStringLiteral("Average Filter"), {QStringLiteral("DEPTH")},
                  {QStringLiteral("4")});
    b.lines(GPlugin::ForFor, 3);
    b.clearOutput();
    // The average is kept unrounded between lines: the last step is 0.25 * 20 + 0.75 * 9.5 =
    // 12.125. Going on from the rounded 10 would give 12.5 instead.
    for (int v : {4, 8, 0, 12, 20, 20}) b.feed(constant(3, v), 0);
    std::vector<int> firsts;
    for (const Recorder::Block& blk : b.rec->blocks) firsts.push_back(blk.words[0]);
    // 4, 6, 4, 6 exact means; then 0.25*20 + 0.75*6 = 9.5 -> 10; then 12.125 -> 12
    EXPECT_EQ(firsts, (std::vector<int>{4, 6, 4, 6, 10, 12}));
}

// At depth 1 the newest line has the full weight, so the second line comes out exactly as it went
// in, with nothing left of 3 and 4.
TEST(LineAveraging, DepthBelowOneOrNoNumberCountsAsOne) {
    for (const char* text : {"0", "-3", "x", "", "1"}) {
        PluginBench b(QStringLiteral("Average Filter"), {QStringLiteral("depth")},
                      {QString::fromLatin1(text)});
        auto* avg = static_cast<AvgFilter*>(b.plugin.get());
        EXPECT_EQ(avg->getDepth(), 1) << text;
        b.lines(GPlugin::Cyclic, 2);
        b.feed({3, 4}, 0);
        b.feed({7, -9}, 2);
        ASSERT_EQ(b.rec->blocks.size(), 2u) << text;
        EXPECT_EQ(b.rec->blocks[1].words, (std::vector<int>{7, -9})) << text;
    }
}

// The line assembly and the average as plainly as they can be written.
struct PlainAverage {
    // The caller sets length and sizes line and average to it before the first feed(), which
    // divides by length and indexes both without a check. count is the number of lines the average
    // stands for, at most depth.
    int length = 0, depth = 1, count = 0;
    std::vector<int> line;
    std::vector<double> average;
    std::vector<std::pair<int, std::vector<int>>> out;  // index, words
    void feed(const std::vector<int>& words, int index) {
        // The position comes from the packet's index, not from where the last packet ended. Index
        // 100 at length 41 gives position 18 in the line that starts at 82.
        long long pos = index % length, start = index - pos;
        for (int v : words) {
            line[static_cast<size_t>(pos++)] = v;
            if (pos < length) continue;
            // A smaller depth takes hold at the next line, and a larger one is approached line by
            // line: after count 16, depth 1 gives k = 1, and depth 3 after that gives 2 and then
            // 3.
            const int k = std::min(depth, count + 1);
            count = k;
            const double w = 1.0 / k, keep = 1 - w;
            for (size_t i = 0; i < line.size(); ++i) {
                // The words are compared exactly, so the form of this expression matters: an
                // algebraically equal one can differ in the last bit and round to another word.
                average[i] = w * line[i] + keep * average[i];
                line[i] = ugNearest(average[i]);
            }
            out.push_back({static_cast<int>(start), line});
            start += length;
            pos = 0;
        }
    }
};

TEST(LineAveraging, RandomBlocksGiveThePlainFormsWords) {
    struct Case {
        const char* name;
        int length;
        std::vector<int> depths;  // one per round of blocks, set before it
        int most;                 // words per block at most; 0: whole lines, aligned
        bool jumps;               // blocks may start anywhere in a line
    } cases[] = {
        {"whole lines", 37, {4}, 0, false},
        {"whole lines, depth 1 and then deeper and back", 37, {1, 1, 4, 16, 1, 3}, 0, false},
        {"several lines a block", 29, {16}, 100, false},
        {"lines split across blocks", 53, {3, 1, 2}, 40, false},
        {"blocks from anywhere in a line", 41, {1, 5, 1, 2}, 60, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PluginBench b(QStringLiteral("Average Filter"));
        b.lines(GPlugin::ForFor, c.length);
        PlainAverage plain;
        plain.length = c.length;
        // The zeros matter for blocks that start inside a line: positions never fed are averaged
        // as 0 here, and later ones keep what line held last.
        plain.line.assign(static_cast<size_t>(c.length), 0);
        plain.average.assign(plain.line.size(), 0.0);
        uint32_t seed = 17;
        // Unsigned arithmetic wraps, and the seed starts anew for each case, so every run sees the
        // same blocks.
        auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
        int index = 0;
        for (int depth : c.depths) {
            // The depth changes on the running filter, without a reset: the average, a half-filled
            // line and the index all carry over into the next round of blocks.
            b->setOption(QStringLiteral("depth"), QString::number(depth));
            plain.depth = depth;
            for (int round = 0; round < 20; ++round) {
                const int n = c.most ? 1 + static_cast<int>(next() % c.most) : c.length;
                std::vector<int> words(static_cast<size_t>(n));
                // Full-range words, and small ones whose averages meet halves.
                for (int& w : words) w = next() % 3 ? static_cast<int>(next()) : next() % 9 - 4;
                // The jump is shorter than a line, but it can still pass a line's end and leave
                // that line incomplete.
                if (c.jumps && next() % 3 == 0) index += static_cast<int>(next() % c.length);
                b.feed(words, index);
                plain.feed(words, index);
                index += n;
            }
        }
        // This has to stop the test on a mismatch, since the loop below indexes both lists by the
        // plain form's count.
        ASSERT_EQ(b.rec->blocks.size(), plain.out.size());
        for (size_t i = 0; i < plain.out.size(); ++i) {
            EXPECT_EQ(b.rec->blocks[i].index, plain.out[i].first) << "line " << i;
            EXPECT_EQ(b.rec->blocks[i].words, plain.out[i].second) << "line " << i;
        }
    }
}

TEST(LineAveraging, SameRangeXAgainKeepsTheAverageAndIsNotPassedOn) {
    PluginBench b(QStringLiteral("Average Filter"), {QStringLiteral("depth")},
                  {QStringLiteral("2")});
    b.lines(GPlugin::ForFor, 2);
    b.feed({10, 10}, 0);
    b.clearOutput();
    // The length is already 2, so nothing may go out. The 15 that follows is the mean of 10 and
    // 20; a restarted average would give 20.
    b->setDataRangeX(2);
    EXPECT_TRUE(b.log.isEmpty());
    b.feed({20, 20}, 2);
    EXPECT_EQ(b.rec->blocks[0].words, (std::vector<int>{15, 15}));
    b->setDataRangeX(3);  // a new length starts the average again
    EXPECT_EQ(b.log.last(), QStringLiteral("out: setDataRangeX 3"));
    b.feed({30, 30, 30}, 0);
    EXPECT_EQ(b.rec->blocks.back().words, constant(3, 30));
}

}  // namespace

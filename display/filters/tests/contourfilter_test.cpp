// The contouring-error filters: the difference filter and the correlation filter.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>
#include <numeric>

#include "display/filters/ugfilter.h"
#include "display/framework/tests/pluginbench.h"
#include "util/tests/guitest.h"
#include "util/unitedit.h"

namespace {

// Feeds scan lines to the difference and correlation filters and checks the blocks, announced
// settings, label texts and telegrams that result. diffBench and corrBench set units and scales
// and then the line length, and the tests pick a mode and feed words by address. In a
// forward/backward scan of L columns, addresses 0 to L-1 are a forward line and the next L a
// backward one, which runs from the last column to the first. The bench records output and setter
// calls in order, so tests clear the record before the step they check.
std::vector<int> out(const PluginBench& b, size_t k) {
    return b.rec->blocks.at(k).words;
}

// The cast is unchecked: it holds only for a bench made with the name "Difference Filter".
DiffFilter* diff(PluginBench& b) {
    return static_cast<DiffFilter*>(b.plugin.get());
}

// A difference filter with the contouring error on, writing to address 0x120
// index 3, on a forward/backward scan of 100 columns over 100 µm centred on 0,
// values in µm with PhysVal 1.
std::unique_ptr<PluginBench> diffBench(int mode, GPlugin::DataOrder order = GPlugin::ForBack) {
    // Keys and values pair up by position. 288 is 0x120 in decimal, and the tests spell the keys
    // in different cases, which the filter accepts.
    auto b = std::make_unique<PluginBench>(
        QStringLiteral("Difference Filter"),
        QStringList{"ContouringError", "contouringerroradr", "contouringerrorindex"},
        QStringList{"1", "288", "3"});
    GPlugin* p = b->plugin.get();
    p->setDataUnitX(0x17E);
    p->setDataUnitVal(0x17E);
    // 100 µm over 100 columns makes one column 1 µm, and with PhysVal 1 a count is 1 µm as well,
    // so lags read directly in counts.
    p->setDataPhysX(100);
    p->setDataOffsetX(0);
    p->setDataPhysVal(1);
    b->lines(order, 100);
    diff(*b)->changeMode(mode);
    diff(*b)->pointsEdit()->setText(QStringLiteral("5"));
    // Setting the text of a QLineEdit does not emit editingFinished, so the new count of 5 is
    // applied by a direct call.
    diff(*b)->changeNumPoints();
    return b;
}

// A line whose samples lie plus lag(column) off the X position they were taken at.
std::vector<int> scanLine(bool forward, const std::function<int(int)>& lag) {
    std::vector<int> w(100);
    for (int t = 0; t < 100; ++t) {
        // A backward line starts at the last column: time 0 is column 99 and time 99 is column 0.
        const int x = forward ? t : 99 - t;
        // Column 50 is position 0, so with no lag column 0 holds -50 and column 99 holds 49.
        w[static_cast<size_t>(t)] = (x - 50) + lag(x);
    }
    return w;
}

TEST(DiffFilter, ForwardLinesLeaveAsTheirLagAndTheWindowGivesOneResultPerLine) {
    auto b = diffBench(DiffFilter::Forward);
    // Order 3 is ForFor: with the backward lines dropped, what leaves is a run of forward lines.
    EXPECT_EQ(b->log.filter(QStringLiteral("setDataOrder")).last(),
              QStringLiteral("out: setDataOrder 3"));
    b->clearOutput();
    // Line 0: the lag is the column, so the window 50..54 averages to 52.
    const std::vector<int> l0 = scanLine(true, [](int x) { return x; });
    // The cut at 52 falls inside the window 50..54, so these words leave at once but no result can
    // be shown yet.
    b->feed(std::vector<int>(l0.begin(), l0.begin() + 52), 0);
    EXPECT_EQ(diff(*b)->resultLabel()->text(), QStringLiteral("Result:"));
    b->feed(std::vector<int>(l0.begin() + 52, l0.end()), 52);
    EXPECT_EQ(diff(*b)->resultLabel()->text(), QStringLiteral("Result: 52µm"));
    // The value to send is the result in millionths of a µm: 52 becomes 52000000.
    EXPECT_EQ(diff(*b)->getValueToSend(), 52000000);
    // Line 1 is backward and dropped; line 2 lags by 3 everywhere.
    b->feed(scanLine(false, [](int) { return 1000; }), 100);
    b->feed(scanLine(true, [](int) { return 3; }), 200);
    // The forward line fed at 200 leaves at 100, because the dropped backward line takes up no
    // addresses in the output.
    EXPECT_EQ(b->blocks(), (QStringList{"52@0", "48@52", "100@100"}));
    EXPECT_EQ(out(*b, 0)[7], 7);
    EXPECT_EQ(out(*b, 2), constant(100, 3));
    EXPECT_EQ(diff(*b)->resultLabel()->text(), QStringLiteral("Result: 3µm"));

    diff(*b)->confirmButton()->click();
    ASSERT_EQ(b->host.telegrams.size(), 1u);
    // The telegram carries the address 288, the index 3 and, as its last word, 3 µm as 3000000.
    EXPECT_EQ(FakeHost::words(b->host.telegrams[0]), (std::vector<int>{20, 0, 288, 3, 0, 3000000}));
    EXPECT_EQ(diff(*b)->resultLabel()->text(), QStringLiteral("Send 3000000 to adr:288"));
    b->page.show();
    guitest::saveScreenshot(&b->page, QStringLiteral("difference-filter"));
    EXPECT_EQ(guitest::textFitProblems(&b->page), QStringList());
}

TEST(DiffFilter, BackwardLinesAreReadFromTheLastColumnAndTheirWindowEndsAtTheCentre) {
    auto b = diffBench(DiffFilter::Backward);
    b->clearOutput();
    // In this mode the forward line is the one dropped; its lag of 9 must not show up in the
    // result.
    b->feed(scanLine(true, [](int) { return 9; }), 0);
    // X positions 46..50 lag by their position: 48 on average.
    b->feed(scanLine(false, [](int x) { return x; }), 100);
    // Fed at 100 but sent at 0, as the first line of a backward-only stream.
    EXPECT_EQ(b->blocks(), QStringList{"100@0"});
    EXPECT_EQ(out(*b, 0)[0], 99);  // time 0 is X position 99
    EXPECT_EQ(diff(*b)->resultLabel()->text(), QStringLiteral("Result: 48µm"));
}

TEST(DiffFilter, DifferentBaseUnitsPassValuesUnchanged) {
    auto b = diffBench(DiffFilter::Forward);
    // Seconds cannot be subtracted from micrometres, so the position is not taken off and the
    // words leave as they came.
    b->plugin->setDataUnitX(0x480);  // s against µm
    b->clearOutput();
    const std::vector<int> w = scanLine(true, [](int) { return 5; });
    b->feed(w, 0);
    EXPECT_EQ(out(*b, 0), w);
}

TEST(DiffFilter, ModeAndOrderDecideWhatPassesAndWhatIsAnnounced) {
    struct Case {
        int mode;
        GPlugin::DataOrder order;
        int length;
        // block means that no data come out. pass means that data and value offset go through
        // unchanged. With both false the filter takes differences.
        bool block, pass;
        // The order announced downstream. It can differ from the input even when pass is true, as
        // in the row with length 0.
        int passed;
    };
    const Case cases[] = {
        {DiffFilter::Off, GPlugin::ForBack, 100, false, true, GPlugin::ForBack},
        {DiffFilter::Forward, GPlugin::ForBack, 100, false, false, GPlugin::ForFor},
        {DiffFilter::Forward, GPlugin::backFor, 0, false, true, GPlugin::ForFor},
        {DiffFilter::Forward, GPlugin::BackBack, 100, true, false, GPlugin::BackBack},
        {DiffFilter::Forward, GPlugin::Linear, 100, false, true, GPlugin::Linear},
        {DiffFilter::Backward, GPlugin::backFor, 100, false, false, GPlugin::BackBack},
        {DiffFilter::Backward, GPlugin::ForFor, 100, true, false, GPlugin::ForFor},
        {DiffFilter::Backward, GPlugin::Cyclic, 100, false, true, GPlugin::Cyclic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("mode %1 order %2 L %3")
                         .arg(c.mode)
                         .arg(c.order)
                         .arg(c.length)
                         .toStdString());
        PluginBench b(QStringLiteral("Difference Filter"));
        // Set before the mode and the order, so that the last announcement shows whether the
        // filter passes the 77 on or replaces it with 0. The arrow on a bench reaches the plugin,
        // the dot the bench itself.
        b->setDataOffsetVal(77);
        diff(b)->changeMode(c.mode);
        b.lines(c.order, c.length);
        EXPECT_EQ(diff(b)->isBlocking(), c.block);
        EXPECT_EQ(diff(b)->isPassing(), c.pass);
        // Settings may be announced more than once on the way; the last one is what the next stage
        // works with.
        EXPECT_EQ(b.log.filter(QStringLiteral("setDataOrder")).last(),
                  QStringLiteral("out: setDataOrder %1").arg(c.passed));
        EXPECT_EQ(b.log.filter(QStringLiteral("setDataOffsetVal")).last(),
                  QStringLiteral("out: setDataOffsetVal %1").arg(c.pass ? 77 : 0));
        b.clearOutput();
        b.feed({1, 2}, 0);
        // In the rows that take differences, address 0 belongs to a line of the wanted direction:
        // ForBack starts forward, backFor backward. Thus only blocking leaves the output empty.
        EXPECT_EQ(b.blocks().size(), c.block ? 0 : 1);
    }
}

TEST(DiffFilter, ResultShowsThePrefixLetterOrABlankBetweenNumberAndUnit) {
    struct Case {
        int unit;
        const char* text;
    };
    const Case cases[] = {
        {0x180, "Result: 2.5 m"},       // no prefix: a blank
        {0x17F, "Result: 2.5mm"},       // milli
        {0x17E, "Result: 2.5\u00b5m"},  // micro
        {0xC80, "Result: 2.5[LSB]"},    // a unit that takes no prefix
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto b = diffBench(DiffFilter::Forward);
        // Both units change together, since with different base units no difference would be
        // taken.
        b->plugin->setDataUnitX(c.unit);
        b->plugin->setDataUnitVal(c.unit);
        // PhysVal is in counts per unit: 5 counts / 2 = 2.5 units.
        b->plugin->setDataPhysVal(2);
        // Every sample lies 5 counts, 2.5 units, past its X position.
        std::vector<int> line(100);
        // The position is scaled to counts too: column 60 is 10 units or 20 counts, plus the 5
        // counts of lag.
        for (int x = 0; x < 100; ++x) line[static_cast<size_t>(x)] = 2 * (x - 50) + 5;
        b->feed(line, 0);
        EXPECT_EQ(diff(*b)->resultLabel()->text(), QString::fromUtf8(c.text));
    }
}

TEST(DiffFilter, NothingIsSentWithoutAnAddressOrASwitchAndNoResultWithoutAValueScale) {
    PluginBench plain(QStringLiteral("Difference Filter"), {"contouringerroradr"}, {"288"});
    EXPECT_FALSE(diff(plain)->confirmButton()->isEnabled());
    // Called directly, because a disabled button ignores clicks: the handler itself must also
    // refuse to send.
    diff(plain)->confirmClicked();
    EXPECT_TRUE(plain.host.telegrams.empty());

    PluginBench noAdr(QStringLiteral("Difference Filter"), {"contouringerror"}, {"1"});
    // The switch alone enables the button; the missing address is noticed only when it is pressed.
    EXPECT_TRUE(diff(noAdr)->confirmButton()->isEnabled());
    diff(noAdr)->confirmButton()->click();
    EXPECT_TRUE(noAdr.host.telegrams.empty());

    auto b = diffBench(DiffFilter::Forward);
    // A scale of 0 counts per unit gives no way to turn counts into a length, so the label stays
    // empty.
    b->plugin->setDataPhysVal(0);
    b->feed(scanLine(true, [](int) { return 4; }), 0);
    EXPECT_EQ(diff(*b)->resultLabel()->text(), QStringLiteral("Result:"));
}

// Like diff, this holds only for a bench made with the matching filter name.
CorrFilter* corr(PluginBench& b) {
    return static_cast<CorrFilter*>(b.plugin.get());
}

// A correlation filter on a forward/backward scan of n columns over 1000 µm.
std::unique_ptr<PluginBench> corrBench(int n, QStringList keys = {}, QStringList values = {}) {
    auto b = std::make_unique<PluginBench>(QStringLiteral("Correlation Filter"), keys, values);
    b->plugin->setDataUnitX(0x17E);
    b->plugin->setDataPhysX(1000);
    // 250, -40 and 12 are distinct from what the correlation announces, so a test can tell
    // restored settings from replaced ones.
    b->plugin->setDataPhysVal(250);
    b->plugin->setDataUnitVal(0x280);
    b->plugin->setDataOffsetX(-40);
    b->plugin->setDataOffsetVal(12);
    b->lines(GPlugin::ForBack, n);
    return b;
}

// A narrow bell of height 10000 at column 40, cut to whole counts: one column off it has fallen to
// 6065. Its sharpness makes the best lag unambiguous.
int bump(double x) {
    return static_cast<int>(10000 * std::exp(-(x - 40) * (x - 40) / 2));
}

TEST(CorrFilter, CorrelationAnnouncesAUnitlessCurveAndOtherOrdersForceTransparent) {
    auto b = corrBench(100);
    EXPECT_TRUE(corr(*b)->modeBox()->isEnabled());
    b->clearOutput();
    corr(*b)->modeBox()->setCurrentIndex(CorrFilter::Correlation);
    // The order stays ForBack (2), while the value scale becomes 1000000 counts for a correlation
    // of 1. The list fixes the sequence of the announcements as well as their values.
    EXPECT_EQ(b->log, (QStringList{"out: setDataOrder 2", "out: setDataOffsetX 0",
                                   "out: setDataUnitVal 128", "out: setDataPhysVal 1000000",
                                   "out: setDataOffsetVal 0"}));
    b->clearOutput();
    // Without backward lines there is nothing to correlate with, so the filter goes transparent
    // and announces the input's own settings again.
    b->plugin->setDataOrder(GPlugin::ForFor);
    EXPECT_TRUE(corr(*b)->isPassingMeta());
    EXPECT_FALSE(corr(*b)->modeBox()->isEnabled());
    EXPECT_FALSE(corr(*b)->compensationEdit()->isEnabled());
    EXPECT_FALSE(corr(*b)->acceptButton()->isEnabled());
    EXPECT_TRUE(b->log.contains(QStringLiteral("out: setDataOffsetX -40")));
    EXPECT_TRUE(b->log.contains(QStringLiteral("out: setDataPhysVal 250")));
    EXPECT_EQ(b->log.last(), QStringLiteral("out: setDataOrder 3"));
    b->feed({1, 2, 3}, 0);
    EXPECT_EQ(out(*b, 0), (std::vector<int>{1, 2, 3}));
}

TEST(CorrFilter, TheLagOfTheBackwardLineGivesHalfItsShiftAsContouringError) {
    for (int s : {0, 4, -3}) {
        SCOPED_TRACE(s);
        auto b = corrBench(100);
        corr(*b)->modeBox()->setCurrentIndex(CorrFilter::Correlation);
        b->clearOutput();
        std::vector<int> f(100), back(100);
        for (int t = 0; t < 100; ++t) {
            // The 500 here and the -70 on the backward line are constant levels, which must not
            // influence the correlation.
            f[static_cast<size_t>(t)] = bump(t) + 500;
            // Time t of a backward line is X position 99 - t, seen s places late.
            back[static_cast<size_t>(t)] = bump(99 - t - s) - 70;
        }
        b->feed(f, 0);
        b->feed(std::vector<int>(back.begin(), back.begin() + 30), 100);
        // The curve needs the whole backward line; after 30 of its words nothing may leave.
        EXPECT_TRUE(b->blocks().isEmpty());
        b->feed(std::vector<int>(back.begin() + 30, back.end()), 130);
        ASSERT_EQ(b->blocks(), QStringList{"100@0"});
        const std::vector<int> c = out(*b, 0);
        // Lag 0 sits in the middle, at 50, so a shift of 4 peaks at 54 and one of -3 at 47.
        EXPECT_EQ(std::max_element(c.begin(), c.end()) - c.begin(), 50 + s);
        EXPECT_NEAR(c[static_cast<size_t>(50 + s)], 1000000, 50000);
        // The overlap weighting tilts the parabola a little off the integer lag.
        EXPECT_NEAR(corr(*b)->getContouringError(), s * 1000.0 / 200, 0.4);
        // A column is 1000 / 100 = 10 µm and the error is half the shift: 4 columns give 40 / 2 =
        // 20 µm, shown as a whole number.
        EXPECT_EQ(corr(*b)->calculatedEdit()->getValue(), s * 5);
        EXPECT_EQ(corr(*b)->calculatedEdit()->getBaseUnit(), QStringLiteral("m"));
    }
}

TEST(CorrFilter, FlatLinesGiveAZeroCurveAndKeepTheResult) {
    auto b = corrBench(20);
    corr(*b)->modeBox()->setCurrentIndex(CorrFilter::Correlation);
    b->clearOutput();
    b->feed(constant(20, 9), 0);
    b->feed(constant(20, 4), 20);
    ASSERT_EQ(b->blocks(), QStringList{"20@0"});
    // A flat line has no variance to normalize by; the curve is then all zeros, not the outcome of
    // a division by zero.
    EXPECT_EQ(out(*b, 0), constant(20, 0));
    EXPECT_EQ(corr(*b)->getContouringError(), 0);
    EXPECT_EQ(corr(*b)->calculatedEdit()->getValue(), 0);
}

TEST(CorrFilter, CompensationShiftsEveryLineAndIsSentOnlyToAnAddress) {
    auto b = corrBench(10, {"ContouringErrorAdr", "contouringerrorindex"}, {"300", "2"});
    // Has to precede the commit below, as the shift in columns follows from the scan width: 3 µm
    // at 1 µm per column is 3.
    b->plugin->setDataPhysX(10);  // one µm per column
    corr(*b)->compensationEdit()->setValueAndCommit(3);
    // Committing the value sends it at once, without the Accept button.
    ASSERT_EQ(b->host.telegrams.size(), 1u);
    EXPECT_EQ(FakeHost::words(b->host.telegrams[0]), (std::vector<int>{20, 0, 300, 2, 0, 3}));
    EXPECT_DOUBLE_EQ(corr(*b)->getShift(), 3);
    corr(*b)->modeBox()->setCurrentIndex(CorrFilter::Compensated);
    b->clearOutput();
    std::vector<int> line(10);
    std::iota(line.begin(), line.end(), 0);
    // Address 10 is the first word of the backward line.
    b->feed(line, 10);
    // Words 0..6 move three places on, to 13..19, and the last three would fall beyond the line,
    // so they are dropped. The single word at 10 belongs to the gap left at the start; its value
    // is not checked.
    EXPECT_EQ(b->blocks(), (QStringList{"1@10", "7@13"}));
    EXPECT_EQ(out(*b, 1), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));

    corr(*b)->compensationEdit()->setValueAndCommit(-3);
    b->clearOutput();
    b->feed(std::vector<int>(line.begin(), line.begin() + 5), 0);
    b->feed(std::vector<int>(line.begin() + 5, line.end()), 5);
    // A shift of -3 drops words 0..2. The first piece then leaves as two words at 0 and the second
    // as five at 2, so the cut between the pieces leaves no gap.
    EXPECT_EQ(b->blocks(), (QStringList{"2@0", "5@2"}));
    EXPECT_EQ(out(*b, 0), (std::vector<int>{3, 4}));
    EXPECT_EQ(out(*b, 1), (std::vector<int>{5, 6, 7, 8, 9}));

    auto silent = corrBench(10);
    silent->plugin->setDataPhysX(10);
    corr(*silent)->compensationEdit()->setValueAndCommit(2);
    corr(*silent)->acceptButton()->click();
    // Neither the commit nor Accept sends anything without a configured address, though both still
    // change the shift.
    EXPECT_TRUE(silent->host.telegrams.empty());
    EXPECT_DOUBLE_EQ(corr(*silent)->getShift(), 0);  // Accept took the calculated 0
    b->page.show();
    guitest::saveScreenshot(&b->page, QStringLiteral("correlation-filter"));
    EXPECT_EQ(guitest::textFitProblems(&b->page), QStringList());
}

}  // namespace

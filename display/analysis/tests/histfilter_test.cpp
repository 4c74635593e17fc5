// The time-tag histogram filter with its statistics, pair measurement, LEDs and
// GPIO switches, and the generic histogram filter.
#include "display/analysis/histfilter.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "base/tdc56.h"
#include "base/testkit/stamptable.h"
#include "display/analysis/flim.h"
#include "display/framework/tests/pluginbench.h"
#include "util/led.h"
#include "util/tests/guitest.h"
#include "util/unitedit.h"

namespace {

// The cast is unchecked and expects a bench built with the name "Histogram Filter". The bench
// keeps ownership of the filter.
HistogramFilter* hf(PluginBench& b) {
    return static_cast<HistogramFilter*>(b.plugin.get());
}

// A bench whose filter has run create(), with the time-tag encoding set.
struct TagBench {
    // The panel is created from the event loop after construction, so the bench waits for it
    // before a test touches a control. EXPECT_TRUE is used because the ASSERT macros return from
    // the function and cannot be used in a constructor.
    explicit TagBench(QStringList keys = {}, QStringList values = {})
        : b(QStringLiteral("Histogram Filter"), std::move(keys), std::move(values)) {
        EXPECT_TRUE(guitest::waitUntil([this] { return f()->isCreated(); }));
        b->setDataEncoding(GPlugin::Int56Tdc);
    }
    HistogramFilter* f() { return hf(b); }
    // Events through the codec's default format, as the device sends them.
    // Format 52 (encoding 9) carries the markers too.
    void send(const std::vector<PpTimest>& events, bool format52 = false) {
        // The encoder receives the number of events through a pointer and returns the number of
        // words written. The buffer has two words for each event and four spare ones, and the
        // encoder is told its capacity.
        Tdc56Instance* enc = tdc56Init();
        std::vector<uint32_t> words(events.size() * 2 + 4);
        int n = static_cast<int>(events.size());
        const int cap = static_cast<int>(words.size());
        const int w = format52 ? tdc56Encode52(enc, events.data(), &n, words.data(), cap)
                               : tdc56Encode(enc, events.data(), &n, words.data(), cap);
        tdc56DeInit(enc);
        // The words go in at index 0 on each call. They are unsigned from the codec, while the
        // filter's interface takes int, hence the cast.
        b->setData(reinterpret_cast<const int*>(words.data()), w, 0);
    }
    PluginBench b;
};

TEST(HistogramFilter, OptionsApplyOnceAfterCreateInKeyOrder) {
    PluginBench b(QStringLiteral("Histogram Filter"),
                  {"Channels", "ChannelNames", "BinWidth", "decoding"},
                  {"3", "a:b:c", "0", "Int32"});
    HistogramFilter* f = hf(b);
    // Construction alone does not build the panel, which leaves a window in which data can already
    // arrive. The calls up to the wait run inside that window.
    EXPECT_FALSE(f->isCreated());
    // Data before the panel exists meet histograms that are already set up.
    b->setDataEncoding(GPlugin::Int56Tdc);
    b.feed({0x00000001, static_cast<int>(0x80000010u)}, 0);
    ASSERT_TRUE(guitest::waitUntil([f] { return f->isCreated(); }));
    // "channelnames" came before "channels": the lists hold numbers, not names.
    EXPECT_EQ(f->channelCount(), 3);
    // The start list has "Global" in front of the three channels, while the stop list holds just
    // the channels. With "channels" the numbering starts at 1, so entry 1 carries channel 1.
    ASSERT_EQ(f->startList()->count(), 4);
    EXPECT_EQ(f->startList()->itemText(0), QStringLiteral("Global"));
    EXPECT_EQ(f->startList()->itemText(1), QStringLiteral("1"));
    EXPECT_EQ(f->startList()->itemData(1).toInt(), 1);
    EXPECT_EQ(f->stopList()->count(), 3);
    // A width of 0 is held at the edit's lowest value.
    EXPECT_EQ(f->widthEdit()->getValue(), 1);
    EXPECT_EQ(f->globalHistogram().width, 1);
    EXPECT_EQ(f->encoding(), 0);  // "int32" locks the encoding
    b->setDataEncoding(GPlugin::Int56Tdc);
    EXPECT_EQ(f->encoding(), 0);
    b->setOption(QStringLiteral("bincount"), QStringLiteral("20"));
    // Pending events are run first, so that an option applied later from the event loop would be
    // noticed by the check below.
    QCoreApplication::processEvents();
    EXPECT_EQ(f->countEdit()->getValue(), 1000);  // after the panel: stored, never applied
}

TEST(HistogramFilter, ChannelNamesLeaveUnnamedChannelsOut) {
    // By position (0, 2), by number (5), and an empty name for channel 4.
    TagBench t({"channelnames"}, {"zero:=4:two:x=5"});
    QComboBox* s = t.f()->startList();
    // "Global" and three named channels make four entries. The list index is not the channel
    // number, for example entry 3 stands for channel 5, so code must take the channel from the
    // item data.
    ASSERT_EQ(s->count(), 4);
    EXPECT_EQ(s->itemText(1), QStringLiteral("zero"));
    EXPECT_EQ(s->itemData(1).toInt(), 0);
    EXPECT_EQ(s->itemText(2), QStringLiteral("two"));
    EXPECT_EQ(s->itemData(2).toInt(), 2);
    EXPECT_EQ(s->itemText(3), QStringLiteral("x"));
    EXPECT_EQ(s->itemData(3).toInt(), 5);
    EXPECT_EQ(t.f()->stopList()->count(), 3);
}

TEST(HistogramFilter, ChannelCountParameterGivesGroupsOfEight) {
    struct Case {
        // The answer behaves like a mask of groups: 3 has two bits set and gives 2 * 8 = 16, 255
        // gives 8 * 8 = 64, and -1 with its 32 set bits gives 256. Zero still yields one group,
        // and -12 stands for a plain count of 12.
        int answer, channels;
    } cases[] = {{0, 8}, {1, 8}, {3, 16}, {255, 64}, {-1, 256}, {-12, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        PluginBench b(QStringLiteral("Histogram Filter"), {"channelsaddr"}, {"0x1F0"});
        // The parameter is set before the event loop runs, because the channel count has to be
        // known by the time the filter reports itself created.
        b.host.setParam(0x1F0, 0, c.answer);
        ASSERT_TRUE(guitest::waitUntil([&] { return hf(b)->isCreated(); }));
        EXPECT_EQ(hf(b)->channelCount(), c.channels);
        EXPECT_EQ(hf(b)->stopList()->count(), c.channels);
        EXPECT_EQ(hf(b)->stopList()->itemData(0).toInt(), 0);
    }
}

TEST(HistogramFilter, BinningTruncatesTowardZero) {
    HistogramFilter::Histogram h;
    HistogramFilter::resizeHistogram(&h, 125, 1000, 10);
    // The bin is (value - 1000) / 125 in integer division. 938 gives -62 / 125 = 0 and so lands in
    // bin 0, 875 gives -1 and counts as before, 2249 gives 9, and 2250 gives 10, one past the last
    // bin.
    const int64_t values[] = {1000 - 62, 1000, 1124,       1125,
                              2249,      2250, 1000 - 125, int64_t(1) << 40};
    for (int64_t v : values) HistogramFilter::addToHistogram(&h, v);
    EXPECT_EQ(h.bins[0], 3);  // half a bin below start, start itself and 1124
    EXPECT_EQ(h.bins[1], 1);
    EXPECT_EQ(h.bins[9], 1);  // 2249, the last tick of the last bin
    EXPECT_EQ(h.after, 2);    // start + count * width, and a huge stamp
    EXPECT_EQ(h.before, 1);   // a whole bin below start
    EXPECT_EQ(h.inside, 5);
}

TEST(HistogramFilter, DifferenceModeNeedsAPreviousEventAndAPendingStart) {
    TagBench t;
    HistogramFilter* f = t.f();
    t.b->setDataPhysVal(1);
    // The start list begins with "Global", so its entry 1 is channel 0, whereas entry 1 of the
    // stop list is channel 1. Both are set before channelChanged() reads them.
    f->startList()->setCurrentIndex(1);  // start channel 0
    f->stopList()->setCurrentIndex(1);   // stop channel 1
    f->channelChanged();
    ASSERT_EQ(f->startChannel(), 0);
    ASSERT_EQ(f->stopChannel(), 1);
    ASSERT_FALSE(f->isAbsolute());
    // A stop without a start counts nowhere; a start at time 0 is a start.
    t.send({{0, 1}, {0, 0}, {250, 1}, {500, 1}});
    const auto& ss = f->startStopHistogram();
    EXPECT_EQ(ss.inside, 1);
    EXPECT_EQ(ss.bins[2], 1);  // 250 ticks: bin 2 of 125
    EXPECT_EQ(ss.before + ss.after, 0);
    // Global: the first event gives no sample, then 0, 250 and 250.
    const auto& g = f->globalHistogram();
    // The global histogram takes the distance between neighbouring events whatever their channel,
    // so four events give three samples: one in bin 0 and two in bin 250 / 125 = 2.
    EXPECT_EQ(g.inside, 3);
    EXPECT_EQ(g.bins[0], 1);
    EXPECT_EQ(g.bins[2], 2);
    EXPECT_EQ(f->sampleCount(), 3);
}

TEST(HistogramFilter, AbsoluteModeBinsStopsByTheirOwnStamp) {
    TagBench t({"startstop"}, {"1"});
    HistogramFilter* f = t.f();
    EXPECT_TRUE(f->isAbsolute());
    EXPECT_FALSE(f->diffsBox()->isChecked());
    f->stopList()->setCurrentIndex(1);   // stop channel 1
    f->startList()->setCurrentIndex(1);  // start channel 0
    f->channelChanged();
    // The stop at 375 counts although no start came before it: 375 / 125 = 3 and 1250 / 125 = 10.
    // No previous event is needed in this mode, so all three events enter the global histogram.
    t.send({{375, 1}, {1000, 0}, {1250, 1}});
    EXPECT_EQ(f->startStopHistogram().bins[3], 1);
    EXPECT_EQ(f->startStopHistogram().bins[10], 1);
    EXPECT_EQ(f->globalHistogram().inside, 3);
}

TEST(HistogramFilter, OutputAnnouncesTheTimeAxisAndCutsTheLine) {
    TagBench t({"bincount"}, {"2500"});
    t.b->setDataUnitVal(0x47C);  // ps
    t.b->setDataPhysVal(1);
    t.send({{10, 2}, {135, 2}});
    t.b.clearOutput();
    t.f()->outputHistogram();
    // The 2500 bins leave in pieces of at most 1019 words, each sent with the index of its first
    // bin: 1019 + 1019 + 462 = 2500. The two events are 125 ticks apart and so fill bin 1.
    EXPECT_EQ(t.b.blocks(), (QStringList{"1019@0", "1019@1019", "462@2038"}));
    EXPECT_EQ(t.b.rec->blocks[0].words[1], 1);
    EXPECT_EQ(t.f()->counter(0)->text(), QStringLiteral("1"));
    // 2500 bins of 125 ps: 312.5 ns, announced in femtoseconds.
    EXPECT_TRUE(t.b.log.contains(QStringLiteral("out: setDataUnitX %1").arg(0x47B)));
    EXPECT_TRUE(t.b.log.contains(QStringLiteral("out: setDataPhysX 312500000")));
    // The offset is half of the 312500000 announced as the length of the axis.
    EXPECT_TRUE(t.b.log.contains(QStringLiteral("out: setDataOffsetX 156250000")));
    // The encoding goes first, so the receiver already knows that plain integers follow when the
    // bins arrive.
    EXPECT_EQ(t.b.log.first(), QStringLiteral("out: setDataEncoding 0"));

    // No tick duration: the bins still go, the X axis stays as it was.
    t.b->setDataPhysVal(0);
    t.b.clearOutput();
    t.f()->outputHistogram();
    EXPECT_EQ(t.b.blocks().size(), 3);
    EXPECT_FALSE(t.b.log.filter(QStringLiteral("setDataPhysX")).size());
}

// The last value the successor received through a metadata setter.
int lastMeta(const QStringList& log, const QString& setter) {
    // The trailing space keeps a setter from matching a longer name, as "setDataPhysVal" would
    // otherwise match "setDataPhysValNumerator".
    const QString prefix = QStringLiteral("out: ") + setter + QLatin1Char(' ');
    for (int i = log.size() - 1; i >= 0; --i)
        if (log[i].startsWith(prefix)) return log[i].mid(prefix.size()).toInt();
    // A missing setter fails the test without ending it, and the 0 returned lets the caller go on
    // to its own comparisons.
    ADD_FAILURE() << "no " << setter.toStdString();
    return 0;
}

TEST(HistogramFilter, TheSharedStampsGiveTheTableBinsAndAxis) {
    using testkit::STAMP_BINS;
    for (const testkit::StampRow& row : testkit::stampRows()) {
        SCOPED_TRACE(row.name);
        TagBench t({"binwidth", "bincount"},
                   {QString::number(row.width), QString::number(STAMP_BINS)});
        HistogramFilter* f = t.f();
        t.b->setDataEncoding(GPlugin::DataEncoding(7));  // format 60 carries every stamp
        t.b->setDataUnitVal(0x47C);                      // ticks of 1 ps
        t.b->setDataPhysVal(1);
        // Index 5 means different channels in the two lists: the start list has "Global" in front
        // and gives channel 4, the stop list gives channel 5. The asserts below guard this,
        // because the events are built for exactly these numbers.
        f->startList()->setCurrentIndex(5);  // start channel 4
        f->stopList()->setCurrentIndex(5);   // stop channel 5
        f->channelChanged();
        ASSERT_EQ(4, f->startChannel());
        ASSERT_EQ(5, f->stopChannel());
        std::vector<PpTimest> events;
        for (const testkit::StampEvent& e : testkit::stampEvents(row))
            events.push_back({e.time, static_cast<uint8_t>(e.stop ? 5 : 4)});
        Tdc56Instance* enc = tdc56Init();
        // This buffer has four words for each event, twice as many as TagBench::send() reserves
        // for the other formats.
        std::vector<uint32_t> words(4 * events.size() + 4);
        int n = static_cast<int>(events.size());
        const int w =
            tdc56Encode60(enc, events.data(), &n, words.data(), static_cast<int>(words.size()));
        tdc56DeInit(enc);
        // The encoder writes back how many events it has taken. If some were left over, the
        // comparison with the table would fail for the wrong reason.
        ASSERT_EQ(static_cast<int>(events.size()), n);
        t.b->setData(reinterpret_cast<const int*>(words.data()), w, 0);

        int past = 0;
        const std::vector<int> counts = testkit::stampCounts(row, &past);
        // The whole vector is compared, so a count in a wrong bin fails even if the total is
        // right. Stamps beyond the last bin are checked through `after`.
        EXPECT_EQ(counts, f->startStopHistogram().bins);
        EXPECT_EQ(past, f->startStopHistogram().after);

        t.b.clearOutput();
        f->outputHistogram();
        const int unit = lastMeta(t.b.log, QStringLiteral("setDataUnitX"));
        const int phys = lastMeta(t.b.log, QStringLiteral("setDataPhysX"));
        const int offset = lastMeta(t.b.log, QStringLiteral("setDataOffsetX"));
        ASSERT_EQ(STAMP_BINS, lastMeta(t.b.log, QStringLiteral("setDataRangeX")));
        // The lifetime fit reads the same axis, in ps.
        const std::vector<double> ps = flim::timeAxis(STAMP_BINS, phys, unit);
        // The first two bins check the origin and the step, and the far ones reveal an error that
        // grows along the axis. The tolerance depends on the unit, since the length is announced
        // as a whole number of that unit.
        for (int b : {0, 1, 555, STAMP_BINS - 1}) {
            SCOPED_TRACE(b);
            const double expected = b * row.width * 1e-12;
            EXPECT_NEAR(expected, testkit::axisSeconds(unit, phys, offset, STAMP_BINS, b),
                        testkit::axisTolerance(unit));
            EXPECT_NEAR(expected * 1e12, ps[static_cast<size_t>(b)],
                        testkit::axisTolerance(unit) * 1e12);
        }
    }
}

TEST(HistogramFilter, OtherEncodingsPassUnchanged) {
    TagBench t;
    t.b->setDataEncoding(GPlugin::Int32);
    // The block keeps its index 7 as well as its length. Under this encoding the histogram is not
    // sent at all, so outputHistogram() leaves the log empty.
    t.b.feed({1, 2, 3}, 7);
    EXPECT_EQ(t.b.blocks(), QStringList{"3@7"});
    t.b.clearOutput();
    t.f()->outputHistogram();
    EXPECT_TRUE(t.b.log.isEmpty());
}

TEST(HistogramFilter, LargeBlocksLoseNoEvent) {
    TagBench t;
    std::vector<PpTimest> ev;
    // The largest offset is below 4000000, so it shares no bits with 2^40 and the OR acts as an
    // addition. The first event has no predecessor, which leaves 39999 differences of 100 ticks.
    for (int i = 0; i < 40000; ++i) ev.push_back({int64_t(1) << 40 | (int64_t(i) * 100), 3});
    t.send(ev);
    EXPECT_EQ(t.f()->globalHistogram().bins[0], 39999);  // 100 ticks apart: bin 0 of 125
}

TEST(HistogramFilter, JitterKeepsItsPrecisionOnLargeStamps) {
    TagBench t({"startstop", "binstart", "bincount", "binwidth"},
               {"1", "1000000000", "10000", "1000000"});
    t.b->setDataUnitVal(0x47C);
    t.b->setDataPhysVal(1);
    // Stamps 1e9 + 1e6 + 0 or 6 ticks: a sum of squares in doubles would lose the spread.
    std::vector<PpTimest> ev;
    // Both stamps fall into the same bin of 1000000 ticks, so the spread cannot be found from the
    // bins. The square of such a stamp is about 1e18, where neighbouring doubles are 128 apart,
    // far more than the squared deviation of 9.
    for (int i = 0; i < 1000; ++i) ev.push_back({1001000000 + (i < 500 ? 0 : 6), 1});
    t.send(ev);
    t.f()->outputHistogram();
    EXPECT_EQ(t.f()->statField(0)->text(), QStringLiteral("1000 "));
    EXPECT_EQ(t.f()->statField(2)->text(), QStringLiteral("3 ps"));
    // Half the stamps lie 3 ticks below the mean and half 3 above, which makes the jitter 3 ps.
    // The text shown here is that value divided by the square root of 2, about 2.12.
    EXPECT_EQ(t.f()->rmsdText(), QStringLiteral("2.1 ps"));
    t.f()->resetStatistics();
    EXPECT_EQ(t.f()->rmsdText(), QStringLiteral("-"));
    EXPECT_TRUE(t.f()->statField(2)->text().isEmpty());
}

TEST(HistogramFilter, MarkersLightTheirLedsUntilReset) {
    TagBench t;
    // Encoding 9 must be matched by the `true` passed to send(), so that the filter decodes the
    // same format the events were encoded in.
    t.b->setDataEncoding(static_cast<GPlugin::DataEncoding>(9));
    t.send({{1, 104}, {2, 201}, {3, 100}}, true);
    EXPECT_EQ(t.f()->markerBits(), (1 << 5) | 1);
    EXPECT_EQ(t.f()->markerLed(5)->getColor(), Led::green);
    EXPECT_EQ(t.f()->markerLed(0)->getColor(), Led::green);
    EXPECT_EQ(t.f()->markerLed(4)->getColor(), Led::off);
    // The LEDs hold their state after the events have passed, and nothing but a reset is shown to
    // switch them off.
    t.f()->ledResetButton()->click();
    EXPECT_EQ(t.f()->markerLed(5)->getColor(), Led::off);
}

TEST(HistogramFilter, GpioBoxesSendTheirSumOnlyToANamedParameter) {
    {
        TagBench t;
        t.f()->gpioBox(0)->click();
        EXPECT_TRUE(t.b.host.telegrams.empty());
    }
    // The address is given without a prefix but read as hexadecimal: "1a4" appears as 0x1A4 in the
    // telegram. Boxes 0 and 2 stand for 1 and 4, so the second telegram carries their sum, 5.
    TagBench t({"gpiotoggle"}, {"1a4"});
    t.f()->gpioBox(0)->click();
    t.f()->gpioBox(2)->click();
    ASSERT_EQ(t.b.host.telegrams.size(), 2u);
    EXPECT_EQ(FakeHost::words(t.b.host.telegrams[1]), (std::vector<int>{20, 0, 0x1A4, 0, 0, 5}));
    t.f()->statisticsPanel()->show();
    t.b.page.show();
    guitest::saveScreenshot(&t.b.page, QStringLiteral("histogram-filter"));
    EXPECT_EQ(guitest::textFitProblems(&t.b.page), QStringList{});
}

TEST(HistogramFilter, PairMeasurementVisitsEveryPairOnce) {
    TagBench t({"channels0", "enchanaddr", "startenaddr", "showstatistics"},
               {"4", "100", "101", "1"});
    HistogramFilter* f = t.f();
    f->autoButton()->click();
    EXPECT_TRUE(f->isMeasuring());
    EXPECT_EQ(f->statusLed()->getColor(), Led::red);
    EXPECT_EQ(f->measureLabel()->text(), QStringLiteral("Measure 1 2"));
    EXPECT_FALSE(f->diffsBox()->isChecked());  // pairs with channel 0 use the stamps
    // A pair takes two telegrams, first the mask of enabled channels, then the start enable. The
    // labels count from 1, so "Measure 1 2" means channels 0 and 1.
    ASSERT_EQ(t.b.host.telegrams.size(), 2u);
    EXPECT_EQ(FakeHost::words(t.b.host.telegrams[0])[5], 1);  // channel 1 -> bit 0
    EXPECT_EQ(FakeHost::words(t.b.host.telegrams[1])[5], 1);  // channel 0 -> start enable
    f->autoButton()->click();                                 // ignored while running
    EXPECT_EQ(t.b.host.telegrams.size(), 2u);
    QStringList pairs;
    // Four channels make 4 * 3 / 2 = 6 pairs. The limit on k ends the loop even if the measurement
    // never does, and the sixth call of measureCombo() is the one that returns the filter to idle.
    for (int k = 0; k < 6 && f->isMeasuring(); ++k) {
        pairs << f->measureLabel()->text();
        f->measureCombo();
    }
    EXPECT_EQ(pairs, (QStringList{"Measure 1 2", "Measure 1 3", "Measure 1 4", "Measure 2 3",
                                  "Measure 2 4", "Measure 3 4"}));
    EXPECT_FALSE(f->isMeasuring());
    EXPECT_EQ(f->measureLabel()->text(), QStringLiteral("Idle"));
    EXPECT_EQ(f->statusLed()->getColor(), Led::green);
    EXPECT_EQ(t.b.host.broadcasts.size(), 6);
    // A result is broadcast for each pair under the numbers used in the label. No data was fed, so
    // the value is the placeholder for an empty statistic.
    EXPECT_EQ(t.b.host.broadcasts.value(QStringLiteral("RMSD-3-4")), QStringLiteral("-"));
    // Pair (1, 3): channels 1 and 3 are bits 0 and 2, no start.
    EXPECT_EQ(FakeHost::words(t.b.host.telegrams[8])[5], 5);
    EXPECT_EQ(FakeHost::words(t.b.host.telegrams[9])[5], 0);
}

TEST(HistogramFilter, PairMeasurementWithoutNamedParametersSendsNothing) {
    TagBench t({"channels0"}, {"4"});
    HistogramFilter* f = t.f();
    f->autoButton()->click();
    ASSERT_TRUE(f->isMeasuring());
    EXPECT_EQ(f->measureLabel()->text(), QStringLiteral("Measure 1 2"));
    // The sequence advances in the same way without addresses, so the pairs can be stepped through
    // with no device parameter being written.
    f->measureCombo();
    EXPECT_EQ(f->measureLabel()->text(), QStringLiteral("Measure 1 3"));
    EXPECT_TRUE(t.b.host.telegrams.empty());
}

TEST(HistogramFilter, PairMeasurementNeedsTwoChannels) {
    TagBench t({"channels"}, {"1"});
    // A single channel forms no pair, so the measurement must not enter its running state, which
    // it could not leave through a finished pair.
    t.f()->automateMeasurement();
    EXPECT_FALSE(t.f()->isMeasuring());
}

// ---------------------------------------------------------------- generic

GenericHistFilter* gf(PluginBench& b) {
    // The cast is unchecked and expects a bench built with the name "Generic Histogram Filter".
    return static_cast<GenericHistFilter*>(b.plugin.get());
}

TEST(GenericHistFilter, BinsCountInWidthsFromZero) {
    PluginBench b(QStringLiteral("Generic Histogram Filter"), {"binstart", "bincount"},
                  {"2", "1000"});
    // "binstart" is a number of widths, not a value, so with a width of 125 the bin is value / 125
    // - 2. 249 gives -1 and counts as before, 250 gives 0, 375 gives 1, and 125250 gives 1000, one
    // past the end. The last value is 124371, and 994 - 2 = 992.
    b.feed({249, 250, 375, 125250, 124 * 1002 + 123}, 0);
    const auto& h = gf(b)->histogram();
    EXPECT_EQ(h.before, 1);
    EXPECT_EQ(h.bins[0], 1);
    EXPECT_EQ(h.bins[1], 1);
    EXPECT_EQ(h.after, 1);
    EXPECT_EQ(h.bins[999], 0);
    EXPECT_EQ(h.inside, 3);  // 124 * 1002 + 123 lands in bin 992
    EXPECT_EQ(h.bins[992], 1);
}

TEST(GenericHistFilter, FortyEightBitPairsAndSamplesBeyondInt32) {
    PluginBench b(QStringLiteral("Generic Histogram Filter"), {"binwidth"}, {"1"});
    b->setDataEncoding(GPlugin::Int48Raxi);
    // The first word of a pair is the low 24 bits, the second the signed high 24 bits. Two words
    // of 0xFFFFFF therefore make -1, and 0x10 with 1 makes 2^24 + 16 = 16777232.
    b.feed({0x00FFFFFF, 0x00FFFFFF, 0x00000010, 0x00000001}, 0);
    const auto& h = gf(b)->histogram();
    EXPECT_EQ(h.before, 1);  // -1
    EXPECT_EQ(h.after, 1);   // 16777232
    // 2^40 and -2^40 never fold into a bin.
    b.feed({0, 0x010000, 0, 0xFF0000, 5}, 0);
    EXPECT_EQ(h.after, 2);
    EXPECT_EQ(h.before, 2);
    EXPECT_EQ(h.inside, 0);
}

TEST(GenericHistFilter, MetadataLabelTheValueAxis) {
    PluginBench b(QStringLiteral("Generic Histogram Filter"), {"binstart"}, {"0"});
    b.clearOutput();
    b->setDataUnitVal(0x280);  // PhysVal is 1000 from the start
    // 1000 bins of 125 counts at 1000 counts a unit span 125 units, announced as 125000000 in a
    // unit a million times smaller, with half of that as the offset. The value axis now holds
    // plain counts, hence the scale of 1.
    EXPECT_EQ(b.log, (QStringList{"out: setDataOrder 2", "out: setDataRangeX 1000",
                                  "out: setDataOffsetX 62500000", "out: setDataPhysX 125000000",
                                  QStringLiteral("out: setDataUnitX %1").arg(0x27E),
                                  "out: setDataOffsetVal 0", "out: setDataPhysVal 1",
                                  "out: setDataPhysValNumerator 1", "out: setDataUnitVal 128",
                                  "out: setDataEncoding 0"}));
    b.clearOutput();
    b->setDataPhysVal(0);
    EXPECT_TRUE(b.log.filter(QStringLiteral("setDataPhysX")).isEmpty());
    EXPECT_EQ(b.log.first(), QStringLiteral("out: setDataOrder 2"));
    b.clearOutput();
    // The X axis of the output is the histogram's own, so the input's range and length along X
    // must not reach the successor. The change of encoding does.
    b->setDataRangeX(5);
    b->setDataPhysX(5);
    b->setDataEncoding(GPlugin::Int48Raxi);
    EXPECT_EQ(b.log, QStringList{"out: setDataEncoding 6"});
}

TEST(GenericHistFilter, SyncSendsOneExposureAndExposureIsClamped) {
    PluginBench b(QStringLiteral("Generic Histogram Filter"), {"exposure"}, {"500"});
    GenericHistFilter* g = gf(b);
    EXPECT_EQ(g->refreshTimer()->interval(), 500);
    b.feed({10, 20}, 0);
    b.clearOutput();
    g->updateTick();  // synced: nothing until the exposure ends
    EXPECT_TRUE(b.blocks().isEmpty());
    // The end of the exposure is triggered by hand, without waiting for the timer. Both samples
    // lie below 125 and so share bin 0, and the histogram is sent before it is cleared.
    g->refreshTimeout();
    EXPECT_EQ(b.blocks(), QStringList{"1000@0"});
    EXPECT_EQ(b.rec->blocks[0].words[0], 2);
    EXPECT_EQ(g->counter(0)->text(), QStringLiteral("2"));
    EXPECT_EQ(g->histogram().inside, 0);  // cleared after the exposure
    // An exposure of 0 is raised to 10 ms, since a timer with interval 0 would fire on every pass
    // of the event loop. A negative bin count is taken by its magnitude, so -5 gives 5 bins.
    b->setOption(QStringLiteral("exposure"), QStringLiteral("0"));
    EXPECT_EQ(g->refreshTimer()->interval(), 10);
    b->setOption(QStringLiteral("bincount"), QStringLiteral("-5"));
    EXPECT_EQ(g->histogram().count, 5);
    b.page.show();
    guitest::saveScreenshot(&b.page, QStringLiteral("generic-histogram-filter"));
    EXPECT_EQ(guitest::textFitProblems(&b.page), QStringList{});
}

}  // namespace

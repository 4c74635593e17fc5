/*
 * Drives a FexaDataGen through images, a dispatcher and a recording sink built by one fixture, and
 * checks its counts, its written-back parameters and its telegrams. A test writes parameters
 * straight into the image and calls tick() so that the module takes them over. It then passes
 * events in, directly through feedEvents() or packed in a telegram through processDtTelegram().
 * Since the first tick also publishes, later output is looked at by emptying the sink's log and
 * ticking on until the next publication, ten ticks later in these settings. Histograms are read
 * from block() and lifetime(), published curves from the log, and axes from the dispatcher's
 * metadata.
 */
#include "server/modules/fexadatagen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "base/params.h"
#include "base/tdc56.h"
#include "base/testkit/stamptable.h"
#include "base/trace.h"
#include "server/engine/datamodel.h"
#include "server/engine/dispatcher.h"
#include "server/engine/metadata.h"
#include "server/engine/procedure.h"
#include "server/tests/recordingsink.h"
#include "server/tests/rowimage.h"
#include "server/tests/testimages.h"

namespace {

using Row = GenericDate::DateStatics;

constexpr int CLIENT = 21;
// Serves both as the bit in a metadata set's channel mask and as the offset from DATA_FIRST in a
// telegram's address. The two must agree, or a telegram would carry a tag that does not describe
// its own channel.
constexpr int STREAM_CHANNEL = 2;
// Metadata id whose value names a channel's format. Here 5 is the stream format the module
// decodes, 3 is one it leaves alone, and 255 marks a fit channel that has no model.
constexpr int ENCODING = 8208;

// The parameters of a time-tagger product, with the sizes the module indexes.
Row _csRows[] = {
    {"HwType", 359, 0, 0, nullptr, nullptr, nullptr},
    {"ChanMask", 678, 0, 0, nullptr, nullptr, nullptr},
    {"CorrEnable", 684, 0, 0, nullptr, nullptr, nullptr},
    {"LftEnable", 686, 0, 0, nullptr, nullptr, nullptr},
    {"StartSrc", 696, 0, 0, nullptr, nullptr, nullptr},
    {"StartFreq", 698, 2, 0, nullptr, nullptr, nullptr},
    {"CorrRun", 923, 0, 0, nullptr, nullptr, nullptr},
    {"LftRun", 924, 0, 0, nullptr, nullptr, nullptr},
    {"Bins", 925, 0, 0, nullptr, nullptr, nullptr},
    {"RatePeriod", 926, 0, 0, nullptr, nullptr, nullptr},
    {"Noise", 927, 0, 0, nullptr, nullptr, nullptr},
    {"Reset", 928, 0, 0, nullptr, nullptr, nullptr},
    {"Range", 929, 0, 0, nullptr, nullptr, nullptr},
    {"Demo", 930, 0, 0, nullptr, nullptr, nullptr},
    {"Fit", 931, 0, 0, nullptr, nullptr, nullptr},
    {"Offset", 932, 2, 0, nullptr, nullptr, nullptr},
    {"Jitter", 933, 2, 0, nullptr, nullptr, nullptr},
    {"RateA", 934, 0, 0, nullptr, nullptr, nullptr},
    {"RateB", 935, 0, 0, nullptr, nullptr, nullptr},
    {"CountA", 936, 0, 0, nullptr, nullptr, nullptr},
    {"CountB", 937, 0, 0, nullptr, nullptr, nullptr},
    {"MeasTime", 938, 0, 0, nullptr, nullptr, nullptr},
    {"FitStatus", 939, 0, 0, nullptr, nullptr, nullptr},
    {"G2", 940, 0, 0, nullptr, nullptr, nullptr},
    {"G2Fit", 941, 0, 0, nullptr, nullptr, nullptr},
    {"Norm", 942, 0, 0, nullptr, nullptr, nullptr},
    {"P944", 944, 3, 0, nullptr, nullptr, nullptr},
    {"P945", 945, 3, 0, nullptr, nullptr, nullptr},
    {"P946", 946, 3, 0, nullptr, nullptr, nullptr},
    {"P947", 947, 3, 0, nullptr, nullptr, nullptr},
    {"P948", 948, 3, 0, nullptr, nullptr, nullptr},
    {"P949", 949, 3, 0, nullptr, nullptr, nullptr},
    {"P950", 950, 3, 0, nullptr, nullptr, nullptr},
    {"P951", 951, 3, 0, nullptr, nullptr, nullptr},
    {"ChanA", 952, 0, 0, nullptr, nullptr, nullptr},
    {"ChanB", 953, 0, 0, nullptr, nullptr, nullptr},
    {"P954", 954, 3, 0, nullptr, nullptr, nullptr},
    {"Delay", 959, 8, 0, nullptr, nullptr, nullptr},
    {"DivEnable", 961, 0, 0, nullptr, nullptr, nullptr},
    {"DivSel", 963, 0, 0, nullptr, nullptr, nullptr},
    {"Pair", 967, 0, 0, nullptr, nullptr, nullptr},
    {"LftStart", 980, 0, 0, nullptr, nullptr, nullptr},
    {"LftStop", 981, 0, 0, nullptr, nullptr, nullptr},
    {"LftRange", 982, 0, 0, nullptr, nullptr, nullptr},
    {"LftBins", 983, 0, 0, nullptr, nullptr, nullptr},
    {"LftDemo", 984, 0, 0, nullptr, nullptr, nullptr},
    {"LftFit", 985, 0, 0, nullptr, nullptr, nullptr},
    {"LftNoise", 986, 0, 0, nullptr, nullptr, nullptr},
    {"LftReset", 987, 0, 0, nullptr, nullptr, nullptr},
    {"LftStarts", 988, 0, 0, nullptr, nullptr, nullptr},
    {"LftEvents", 989, 0, 0, nullptr, nullptr, nullptr},
    {"LftSync", 990, 0, 0, nullptr, nullptr, nullptr},
    {"LftStatus", 991, 0, 0, nullptr, nullptr, nullptr},
    {"P992", 992, 3, 0, nullptr, nullptr, nullptr},
    {"P993", 993, 3, 0, nullptr, nullptr, nullptr},
    {"P994", 994, 3, 0, nullptr, nullptr, nullptr},
    {"P995", 995, 3, 0, nullptr, nullptr, nullptr},
    {"P996", 996, 3, 0, nullptr, nullptr, nullptr},
    {"P997", 997, 3, 0, nullptr, nullptr, nullptr},
    {"P998", 998, 3, 0, nullptr, nullptr, nullptr},
    {"P999", 999, 3, 0, nullptr, nullptr, nullptr},
    {"P1000", 1000, 3, 0, nullptr, nullptr, nullptr},
    {"ChanSrc", 2144, 0, 0, nullptr, nullptr, nullptr},
    {"SrvMsgId", 4240, 0, 0, nullptr, nullptr, nullptr},
    {"SrvMsgPar", 4241, 0, 0, nullptr, nullptr, nullptr},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};

// The controller's image holds just the correlation switch, at the same address 684 as in the
// table above. start(false) puts an empty DataModel in its place.
Row _ucRows[] = {
    {"CorrEnable", 684, 0, 0, nullptr, nullptr, nullptr},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};

PpTimest ev(int64_t time, int channel) {
    // Brace initialisation forbids narrowing an int to uint8_t, hence the cast. A channel above
    // 255 would wrap silently; the highest one used here is 104.
    return PpTimest{time, static_cast<uint8_t>(channel)};
}

// Stream times start past the first high word of the packed formats.
constexpr int64_t T0 = int64_t(1) << 36;

// Owns a module and everything it points to. The context and the dispatcher are given raw pointers
// to the images and the metadata manager, so whoever replaces one of those objects has to renew
// what refers to it. start() does this in the needed order and may be called again within a test
// to get a module without earlier counts, log entries or trace text.
class FexaTest : public ::testing::Test {
protected:
    void SetUp() override { start(true); }
    void TearDown() override {
        // The module goes first because it was handed the dispatcher's raw pointer. The sink is
        // detached before the test ends, as it is a member of the fixture and the telegram layer
        // would otherwise keep the address of a destroyed object.
        module.reset();
        dispatcher.reset();
        telSetSink(nullptr);
        trace.reset();
    }

    // A fresh module on images of a time-stamp device, or of a start-stop device:
    // without the controller's correlation switch and the correlation block.
    void start(bool timestampDevice) {
        // Both hold pointers into the images and the metadata manager, which the assignments below
        // free, so they have to be gone before those are replaced.
        module.reset();
        dispatcher.reset();
        // One capture at a time: the old one gives the log back as it goes.
        trace.reset();
        trace = std::make_unique<testkit::TraceCapture>(TRACE_FLUSH);
        sink.toClients.clear();
        telSetSink(&sink);
        // The second argument lists addresses to leave out. The start-stop device therefore
        // differs from the time-stamp one by a single missing row here and by the empty controller
        // image below.
        cs = timestampDevice ? rowImage(_csRows) : rowImage(_csRows, {Param::FexaNoise});
        uc = timestampDevice ? rowImage(_ucRows) : std::make_unique<DataModel>();
        md = std::make_unique<MetaDataMgr>();
        // Plain pointers are copied, so this must follow the three assignments above. A test that
        // swaps an image has to fill the context again.
        context = ProcContext{nullptr, cs.get(), uc.get(), md.get()};
        dispatcher = std::make_unique<DtDispatcher>(md.get(), cs.get());
        dispatcher->addReceiver(-1, CLIENT);
        module = std::make_unique<FexaDataGen>();
        module->setContext(&context);
        module->setDtDispatcher(dispatcher.get());
        // Fixes the sequence of std::rand, so that anything drawing from it gives the same numbers
        // on each run.
        std::srand(1);
    }

    // Writes the image directly, without a telegram, so the module sees the value when it next
    // reads its parameters. For the fit parameters, index 0 receives the fitted result, index 1
    // holds the start value and index 2 the value used for synthetic data.
    void set(int addr, int value, int index = 0) { cs->getElement(addr)->setInt32(value, index); }
    int value(int addr, int index = 0) { return cs->getElement(addr)->getInt32(index); }

    // Correlation of channels 4 and 5 on a tagger with h = 16 and bin width 1.
    void correlationOn(int bins = 16, int rangeNs = 1) {
        set(Param::GetHwType, 0x6100);
        set(Param::CorrEnable, 1);
        set(Param::FexaCorrRun, 1);
        set(Param::FexaG2In1, 4);
        set(Param::FexaG2In2, 5);
        set(Param::FexaBinCnt, bins);
        set(Param::FexaHist, rangeNs);
        set(Param::FexaExpos, 10);
    }
    // Counts stops on channel 1 after starts on channel 0. Like correlationOn() it writes the
    // device type and FexaExpos, so a test that needs another type sets it after calling either
    // helper.
    void lifetimeOn(int bins = 16, int rangeNs = 1) {
        set(Param::GetHwType, 0x6100);
        set(Param::LftEnable, 1);
        set(Param::FexaLftRun, 1);
        set(Param::FexaLftStart, 0);
        set(Param::FexaLftStop, 1);
        set(Param::FexaLftBins, bins);
        set(Param::FexaLftRange, rangeNs);
        set(Param::FexaExpos, 10);
    }

    // Registers the format for the stream channel's bit, 1 << 2 = 4, and returns the new tag. The
    // tag belongs to the current metadata manager; since start() creates a new one, a tag has to
    // be made after it.
    unsigned short streamFormat(int format) {
        return md->makeNewTag(MetaDataSet(ENCODING, format, 1 << STREAM_CHANNEL));
    }
    // A data telegram of the stream channel holding the events in the default format.
    UcTelegram defaultStream(std::vector<PpTimest> events, unsigned short tag) {
        // A new encoder for each telegram, so the packed words depend on no earlier telegram.
        Tdc56Instance* enc = tdc56Init();
        uint32_t words[UC_MAX_DATA_WORDS];
        int n = static_cast<int>(events.size());
        const int count = tdc56Encode(enc, events.data(), &n, words, 1000);
        tdc56DeInit(enc);
        UcTelegram t{};
        // The length counts 16 header bytes and 4 bytes for each packed word, so 10 words give 56.
        // The tag in CNo is what links the telegram to its format.
        csMakeHeader(&t, UC_TELL, 16 + 4 * count, UcAddr::DATA_FIRST + STREAM_CHANNEL, 0,
                     ucMakeCNo(tag, 0));
        for (int i = 0; i < count; ++i) t.Data[i] = static_cast<int32_t>(words[i]);
        return t;
    }

    // Picks the data telegrams of one channel in the order sent, leaving out acknowledgements. The
    // log keeps growing, so the result also holds what earlier ticks sent unless the test emptied
    // it.
    std::vector<SentTelegram> onChannel(int channel) const {
        std::vector<SentTelegram> out;
        for (const auto& s : sink.toClients) {
            if (s.t.Addr == UcAddr::DATA_FIRST + channel && s.t.OpCode == UC_TELL) out.push_back(s);
        }
        return out;
    }
    // Takes the second data word of each acknowledgement for the address, in order of sending. An
    // empty result means that the module did not announce the parameter.
    std::vector<int> acksOf(int addr) const {
        std::vector<int> out;
        for (const auto& s : sink.toClients) {
            if (s.t.OpCode == UC_ACK && s.t.Addr == addr) out.push_back(s.t.Data[1]);
        }
        return out;
    }

    // Declared first and therefore destroyed last, after the module and the dispatcher that may
    // send through it.
    RecordingSink sink;
    std::unique_ptr<testkit::TraceCapture> trace;
    std::unique_ptr<DataModel> cs, uc;
    std::unique_ptr<MetaDataMgr> md;
    ProcContext context;
    std::unique_ptr<DtDispatcher> dispatcher;
    std::unique_ptr<FexaDataGen> module;
};

}  // namespace

// Nothing ticks here, so the presets must be in the image by the time start() returns. Index 1 and
// index 2 are both sampled because the start values and the synthetic ones are preset separately.
TEST_F(FexaTest, CreationPresetsNoiseAndModelParameters) {
    EXPECT_EQ(100000, value(927));
    EXPECT_EQ(100000, value(986));
    struct Case {
        int addr, index, expected;
    } cases[] = {
        {947, 1, 1000}, {947, 2, 1000},   {948, 1, 800000}, {951, 2, 14000},  {944, 1, 1000000},
        {954, 1, 0},    {992, 1, 100000}, {993, 2, 100000}, {997, 1, 300000}, {1000, 2, 1000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addr);
        EXPECT_EQ(c.expected, value(c.addr, c.index));
    }
}

// Each case breaks one condition for decoding. A false result tells the caller to carry on with
// the telegram, which must then be untouched to the last byte.
TEST_F(FexaTest, StreamsWithoutAStreamFormatAreLeftToTheDispatcher) {
    correlationOn();
    module->tick();
    struct Case {
        const char* name;
        int format;  // < 0: no format item
        int addr;
    } cases[] = {
        {"no format item", -1, UcAddr::DATA_FIRST + STREAM_CHANNEL},
        {"format 3", 3, UcAddr::DATA_FIRST + STREAM_CHANNEL},
        {"past the last data channel", 5, UcAddr::DATA_FIRST + 99},
        {"parameter address", 5, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Tag 0 stands for a telegram with no metadata set, so no set is registered for the first
        // case.
        const unsigned short tag = c.format >= 0 ? streamFormat(c.format) : 0;
        UcTelegram t = defaultStream({ev(T0 + 100, 4), ev(T0 + 103, 5)}, tag);
        // Replaced after the telegram is built. The last two cases keep a valid format 5, which
        // leaves the address as the one reason to refuse them.
        t.Addr = c.addr;
        const UcTelegram copy = t;
        sink.toClients.clear();
        EXPECT_FALSE(module->processDtTelegram(&t));
        EXPECT_EQ(0, std::memcmp(&copy, &t, sizeof t));
        EXPECT_TRUE(onChannel(STREAM_CHANNEL).empty()) << "nothing of the module's own";
        // The two events lie 3 units apart, so decoding them would have put a count in bin 3 of
        // the second block, as the next test shows.
        EXPECT_EQ(0, module->block(1).histogram[3]) << "not decoded";
    }
}

// An event is compared with earlier events of the other channel, and the delay is counted in the
// block of the later event's channel. Equal times are the exception: they go to bin 0 of the first
// block, whichever channel came second.
TEST_F(FexaTest, CorrelationCountsDelaysAgainstTheOtherChannel) {
    correlationOn();
    module->tick();
    ASSERT_EQ(16, module->binsPerSide());
    ASSERT_EQ(1, module->binWidth());
    const unsigned short tag = streamFormat(5);
    // 1003 on channel 5 follows 1000 on channel 4 by 3, giving bin 3 of the second block. 2000 on
    // channel 4 is 997 after 1003, past the 16 bins. 2000 on channel 5 meets its equal and adds to
    // bin 0 of the first block. That makes two counts.
    UcTelegram t = defaultStream(
        {ev(T0 + 1000, 4), ev(T0 + 1003, 5), ev(T0 + 2000, 4), ev(T0 + 2000, 5)}, tag);
    EXPECT_FALSE(module->processDtTelegram(&t)) << "not post-processing: the raw stream goes on";

    const FexaDataGen::ChannelBlock& first = module->block(0);
    const FexaDataGen::ChannelBlock& second = module->block(1);
    EXPECT_EQ(1, second.histogram[3]) << "channel 5 three units after channel 4";
    EXPECT_EQ(1, first.histogram[0]) << "equal times count for the first channel";
    EXPECT_EQ(0, second.histogram[0]);
    int total = 0;
    for (int i = 0; i < 16; ++i) total += first.histogram[i] + second.histogram[i];
    EXPECT_EQ(2, total) << "no walk before the other channel's first event, none past h";
    EXPECT_EQ(2, first.eventCount);
    EXPECT_EQ(2, second.eventCount);
    EXPECT_EQ(T0 + 1000, first.first);
    EXPECT_EQ(T0 + 2000, second.last);
}

// Compares the histograms with a plain division of b - a by the bin width. The distinction matters
// when times are not aligned to bins: with width 10, times 9 and 11 differ by 2 and belong in bin
// 0, although dividing each time first would put them one bin apart.
TEST_F(FexaTest, WideBinsCountTheDifferenceOfBothTimes) {
    correlationOn();
    module->tick();
    std::mt19937_64 rng(7);
    for (int range : {2, 9, 100, 1000, 5000}) {
        set(Param::FexaHist, range);
        module->hbtUpdateParams();  // a new width empties the histograms
        const int bw = module->binWidth();
        SCOPED_TRACE(bw);
        ASSERT_GT(bw, 1);
        std::vector<int> expected(16, 0);
        // The shift keeps the start below 2^56, so the additions that follow stay far from the
        // limit of int64_t, and the start is in general no multiple of the bin width.
        int64_t t = static_cast<int64_t>(rng() >> 8);
        std::vector<PpTimest> events;
        for (int i = 0; i < 200; ++i) {
            const int64_t a = t + static_cast<int64_t>(rng() % (20 * static_cast<uint64_t>(bw)));
            // The delay reaches just under 18 bins, so d runs from 0 to 17. Values 16 and 17 have
            // no bin, which also tests that the module drops them.
            const int64_t b = a + static_cast<int64_t>(rng() % (18 * static_cast<uint64_t>(bw)));
            events.push_back(ev(a, 4));
            events.push_back(ev(b, 5));
            const int64_t d = (b - a) / bw;
            if (d < 16) ++expected[d];
            // The next pair starts at least 40 bins after this one, more than the 16 the histogram
            // covers, so each event can match its own partner and no other.
            t = b + 40 * static_cast<int64_t>(bw);  // pairs never reach across
        }
        module->feedEvents(events.data(), static_cast<int>(events.size()));
        // Starts at 1 because delays shorter than one bin are counted in bin 0 of the first block,
        // even when channel 5 came later. The line after the loop checks them there.
        for (int d = 1; d < 16; ++d) EXPECT_EQ(expected[d], module->block(1).histogram[d]) << d;
        EXPECT_EQ(expected[0], module->block(0).histogram[0]);
    }
}

// Fills the ring beyond its size and then sends one event of the other channel, whose search back
// through the ring has to step from slot 0 to the last slot.
TEST_F(FexaTest, WalkContinuesAcrossTheRingsEnd) {
    correlationOn();
    module->tick();
    // One more first-channel event than the ring holds: the newest sits in slot
    // 0, the one before it in the ring's last slot.
    const int n = FexaDataGen::RING_SIZE + 1;
    std::vector<PpTimest> events(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) events[static_cast<size_t>(i)] = ev(T0 + 10 * int64_t(i), 4);
    module->feedEvents(events.data(), n);
    // ringPos is the slot to be written next and has wrapped to 1, while ringFill stops at the
    // ring's size.
    ASSERT_EQ(1, module->block(0).ringPos);
    ASSERT_EQ(FexaDataGen::RING_SIZE, module->block(0).ringFill);
    // The first-channel events are 10 apart, so this one is 5, 15 and 25 after the newest three.
    // With 16 bins of width 1 the first two count and the third is past the end. The count in bin
    // 15 proves that the search crossed from slot 0 into the last slot.
    const PpTimest late = ev(T0 + 10 * int64_t(n - 1) + 5, 5);
    module->feedEvents(&late, 1);
    EXPECT_EQ(1, module->block(1).histogram[5]);
    EXPECT_EQ(1, module->block(1).histogram[15]);
    EXPECT_EQ(2, module->block(1).increments);
    // The event count goes on beyond the ring's size, so the overwritten event is still included.
    EXPECT_EQ(n, module->block(0).eventCount);
}

// An event earlier than the other channel's latest one must discard the correlation so far and
// become the first event of a new run.
TEST_F(FexaTest, TimeRunningBackwardsResetsTheCorrelation) {
    // Back by many bins of one tick, and by less than one wide bin.
    const struct {
        int rangeNs;
        int64_t late;
    } cases[] = {{1, 4990}, {100, 5998}};
    // 4990 is 1010 bins of width 1 before 6000. 5998 is just 2 ticks before it, which integer
    // division by a wider bin turns into 0, so the step back has to be noticed from the times and
    // not from the bin number.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rangeNs);
        start(true);
        correlationOn(16, c.rangeNs);
        module->tick();
        // The second case proves its point only when 2 ticks are less than a bin.
        if (c.rangeNs > 1) {
            ASSERT_GT(module->binWidth(), 2);
        }
        // 5003 against 5000 leaves a count before the step back, so the histograms checked below
        // really had something to clear.
        std::vector<PpTimest> events = {ev(5000, 4), ev(5003, 5), ev(6000, 4), ev(c.late, 5)};
        module->feedEvents(events.data(), 4);
        EXPECT_TRUE(trace->contains("ERROR: Delta T negative; ts=" + std::to_string(c.late) +
                                    " last(0)=6000; resetted."))
            << trace->text();
        for (int b = 0; b < 16; ++b) {
            EXPECT_EQ(0, module->block(0).histogram[b]) << "histograms cleared, bin " << b;
            EXPECT_EQ(0, module->block(1).histogram[b]) << "histograms cleared, bin " << b;
        }
        EXPECT_EQ(0, module->block(0).eventCount);
        EXPECT_EQ(1, module->block(1).eventCount) << "the late event starts the new run";
        EXPECT_EQ(c.late, module->block(1).first);
    }
}

// The module limits the bin count to what it can do and writes that back: 20000 becomes 8192 and 3
// becomes 16. After the last case, 100 bins of about 80.955 ps span 8.1 ns, so the range reads 8.
TEST_F(FexaTest, SettingsAreWrittenBackAsRealised) {
    struct Case {
        int requested, bins;
    } cases[] = {{20000, 8192}, {3, 16}, {100, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        start(true);
        correlationOn(c.requested, 1);
        module->tick();
        EXPECT_EQ(c.bins, value(925));
        EXPECT_EQ(c.bins, module->binsPerSide());
        const std::vector<int> acks = acksOf(925);
        // A value that was accepted as it stood is not acknowledged; a changed one is announced
        // once.
        if (c.requested == c.bins) {
            EXPECT_TRUE(acks.empty());
        } else {
            ASSERT_EQ(1u, acks.size());
            EXPECT_EQ(c.bins, acks[0]);
        }
    }
    // The range follows the bins and the time unit: 100 bins of width 1.
    EXPECT_EQ(8, value(929));
}

// The first tick runs with the counter at 0, and the following ones count 1 to 10. The tenth of
// them publishes and restarts at 1, so the remaining nine reach 9 and a twentieth tick would
// publish again.
TEST_F(FexaTest, RatesGoOutAtTheirPeriodAndTheCounterRestarts) {
    correlationOn();
    module->tick();  // counter 0: everything runs
    std::vector<PpTimest> events = {ev(10, 4), ev(20, 4), ev(30, 4), ev(40, 5)};
    module->feedEvents(events.data(), 4);
    // The tick at counter 0 has already published rates, taken before any event, and they must not
    // be counted below.
    sink.toClients.clear();
    for (int i = 0; i < 19; ++i) module->tick();
    const std::vector<int> rates = acksOf(934);
    ASSERT_EQ(1u, rates.size()) << "counter 10 after restarting at 1; 19 ticks reach it once";
    EXPECT_EQ(300, rates[0]) << "3 events * 1000 / 10";
    // One event on channel 5 gives 1 * 1000 / 10 = 100. Channel 7 carries the sum of both rates,
    // 300 + 100 = 400.
    EXPECT_EQ(std::vector<int>{100}, acksOf(935));
    const std::vector<SentTelegram> sum = onChannel(7);
    ASSERT_EQ(1u, sum.size());
    EXPECT_EQ(1, sum[0].words());
    EXPECT_EQ(400, sum[0].value());
}

// A curve longer than one telegram is sent in pieces, each with the position of its first value in
// Index. The receiver can thus place a piece without knowing the others.
TEST_F(FexaTest, PublishedCurvesComeInPiecesOfAtMost1019Values) {
    correlationOn(1000, 1);
    lifetimeOn(3000, 1);
    module->tick();
    struct Case {
        int channel;
        std::vector<int> sizes;
    } cases[] = {
        {5, {1019, 980}},        // 2h - 1 = 1999 points
        {8, {1019, 1019, 962}},  // 3000 bins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        const std::vector<SentTelegram> pieces = onChannel(c.channel);
        ASSERT_EQ(c.sizes.size(), pieces.size());
        int first = 0;
        for (size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(c.sizes[i], pieces[i].words());
            // For 3000 values the pieces begin at 0, 1019 and 2038, leaving 3000 - 2038 = 962 for
            // the last.
            EXPECT_EQ(first, pieces[i].t.Index);
            EXPECT_NE(0, ucTag(pieces[i].t.CNo) & 0xFFFF) << "the module's metadata tag";
            first += c.sizes[i];
        }
    }
    // Without a fit model the fit channels are cleared by an empty telegram.
    for (int channel : {6, 9}) {
        const std::vector<SentTelegram> fit = onChannel(channel);
        ASSERT_EQ(1u, fit.size()) << channel;
        EXPECT_EQ(0, fit[0].words());
    }
}

// Reads back the metadata the dispatcher recorded for each curve. Id 8194 is the number of points:
// a correlation with h = 16 has 2 * 16 - 1 = 31, as both directions share the centre, and a
// lifetime curve has one per bin.
TEST_F(FexaTest, ModuleChannelsCarryTheirMetadataBeforeTheirData) {
    correlationOn();
    lifetimeOn();
    module->tick();
    for (int channel : {5, 8, 9}) {
        SCOPED_TRACE(channel);
        const MetaDataSet sent = dispatcher->sentMetadata(channel);
        EXPECT_EQ(2, sent.value(8193));
        // The upper byte gives the kind of axis, so 0x47B shifted by 8 is 4. The full value is
        // checked in the axis test further down.
        EXPECT_EQ(4, sent.value(8210) >> 8) << "a time axis";
    }
    EXPECT_EQ(31, dispatcher->sentMetadata(5).value(8194));
    EXPECT_EQ(16, dispatcher->sentMetadata(8).value(8194));
    EXPECT_EQ(255, dispatcher->sentMetadata(9).value(ENCODING)) << "no lifetime fit model";
}

// With post-processing on, processDtTelegram() returns true: the module has sent its own version
// of the stream, and the caller must not forward the raw one as well.
TEST_F(FexaTest, PostProcessingForwardsTheDividedStreamInsteadOfTheRaw) {
    correlationOn();
    set(Param::FexaDivComp, 1);
    set(Param::FexaDivider, 1);  // divider 2 on a tagger
    module->tick();
    const unsigned short tag = streamFormat(5);
    UcTelegram t = defaultStream({ev(T0 + 1000, 4), ev(T0 + 1003, 5)}, tag);
    sink.toClients.clear();
    EXPECT_TRUE(module->processDtTelegram(&t)) << "the module's stream replaces the raw one";
    const std::vector<SentTelegram> out = onChannel(STREAM_CHANNEL);
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(0, out[0].t.Index);
    EXPECT_EQ(module->metadataTag(), ucTag(out[0].t.CNo) & 0xFFFF);
    // The same length rule as in defaultStream(), here checked on a telegram the module has built.
    EXPECT_EQ(16 + 4 * out[0].words(), out[0].t.Len);

    Tdc56Instance* dec = tdc56Init();
    tdc56Decode(dec, reinterpret_cast<const uint32_t*>(out[0].t.Data), out[0].words());
    // Room for a full decoder ring, as the pop is given no buffer size.
    std::vector<PpTimest> back(TDC56_RING_SIZE);
    ASSERT_EQ(2, tdc56Pop(dec, back.data()));
    tdc56DeInit(dec);
    // The time is unchanged although the divider is 2, because no start period is set here. The
    // next test sets one and sees the times folded.
    EXPECT_EQ(T0 + 1000, back[0].time);
    EXPECT_EQ(5, back[1].channel);
    EXPECT_EQ(1, module->block(1).histogram[3]) << "and the events still count";
}

// With a start period of 1000000 and divider 2, times are reduced modulo 500000. T0 is 68719476736
// and leaves 476736, so the stream carries small times although its input lies beyond 2^36.
TEST_F(FexaTest, FoldedStreamReachesAFreshClientDecoder) {
    correlationOn();
    set(Param::FexaDivComp, 1);
    set(Param::FexaDivider, 1);  // divider 2
    set(Param::StartPeriodSrc, 0);
    set(Param::TdcChEn, 1);
    set(Param::StartPeriod, 1000000);  // start period 10^6 ticks: times fold into 500000
    module->tick();
    const unsigned short tag = streamFormat(5);
    UcTelegram t = defaultStream({ev(T0 + 1000, 4), ev(T0 + 1003, 5)}, tag);
    sink.toClients.clear();
    EXPECT_TRUE(module->processDtTelegram(&t));
    const std::vector<SentTelegram> out = onChannel(STREAM_CHANNEL);
    ASSERT_EQ(1u, out.size());

    // Folded times never reach the first wrap, yet a client's decoder must see them.
    const int64_t folded = T0 % 500000 + 1000;
    // An unused decoder stands for a client that knows nothing of earlier telegrams, so the one
    // telegram has to hold what is needed to decode it.
    Tdc56Instance* dec = tdc56Init();
    tdc56Decode(dec, reinterpret_cast<const uint32_t*>(out[0].t.Data), out[0].words());
    std::vector<PpTimest> back(TDC56_RING_SIZE);
    const int n = tdc56Pop(dec, back.data());
    tdc56DeInit(dec);
    ASSERT_EQ(2, n);
    // Adding 1000 after the modulo is valid because 476736 + 1000 = 477736 stays below 500000. An
    // offset that crossed the limit would have to be folded again.
    EXPECT_EQ(folded, back[0].time);
    EXPECT_EQ(4, back[0].channel);
    EXPECT_EQ(folded + 3, back[1].time);
    EXPECT_EQ(5, back[1].channel);
}

TEST_F(FexaTest, TheSyncDividerCodeSelectsOneTwoFourOrEightOnEveryTagger) {
    // The codes 0 to 3 are the ones the time-tagger library writes for the
    // dividers 1, 2, 4 and 8; a start period of 10^6 ticks folds times into 10^6 / divider.
    for (int type : {0x6100, 0x6400, 0x6900}) {
        for (int code = 0; code < 4; ++code) {
            // The code is an exponent: 0, 1, 2 and 3 give the dividers 1, 2, 4 and 8.
            const int divider = 1 << code;
            SCOPED_TRACE(testing::Message() << std::hex << type << std::dec << " code " << code);
            start(true);
            correlationOn();
            set(Param::GetHwType, type);
            set(Param::FexaDivComp, 1);
            set(Param::FexaDivider, code);
            set(Param::StartPeriodSrc, 0);
            set(Param::TdcChEn, 1);
            set(Param::StartPeriod, 1000000);
            module->tick();
            // The tag is made here, after start(), because each round has its own metadata
            // manager.
            UcTelegram t = defaultStream({ev(T0 + 1000, 4)}, streamFormat(5));
            sink.toClients.clear();
            const bool forwarded = module->processDtTelegram(&t);
            // Even with the start period set, divider 1 counts as no post-processing. Nothing is
            // sent on the stream channel, so there is nothing to decode.
            if (divider == 1) {
                EXPECT_FALSE(forwarded) << "divider 1 leaves the raw stream as it is";
                continue;
            }
            ASSERT_TRUE(forwarded);
            const std::vector<SentTelegram> out = onChannel(STREAM_CHANNEL);
            ASSERT_EQ(1u, out.size());
            Tdc56Instance* dec = tdc56Init();
            tdc56Decode(dec, reinterpret_cast<const uint32_t*>(out[0].t.Data), out[0].words());
            std::vector<PpTimest> back(TDC56_RING_SIZE);
            const int n = tdc56Pop(dec, back.data());
            tdc56DeInit(dec);
            ASSERT_GE(n, 1);
            // 68719477736 is reduced modulo 500000, 250000 or 125000, which gives 477736, 227736
            // or 102736 for the dividers 2, 4 and 8. The last decoded event is compared, so others
            // may come before it.
            EXPECT_EQ((T0 + 1000) % (1000000 / divider), back[n - 1].time);
        }
    }
}

// Equal raw times on channels 4 and 5 must end up 10 - 3 = 7 ticks apart, with channel 5 the later
// one, and so in bin 7 of the second block. The 50 on channel 6 must not shift the result, as that
// channel's enable bit is not set.
TEST_F(FexaTest, InputDelaysAlignTheEnabledChannelsBeforeCorrelating) {
    correlationOn();
    set(Param::TdcChEn, 1 << 4 | 1 << 5);
    set(Param::FexaDelay, 10, 4);
    set(Param::FexaDelay, 3, 5);   // channel 5 is seen 7 ticks early
    set(Param::FexaDelay, 50, 6);  // not enabled: takes no part
    module->tick();
    const unsigned short tag = streamFormat(5);
    // The third event is 1000 ticks on, far past the 16 bins, and adds no count of its own.
    UcTelegram t = defaultStream({ev(T0 + 1000, 4), ev(T0 + 1000, 5), ev(T0 + 2000, 4)}, tag);
    EXPECT_TRUE(module->processDtTelegram(&t)) << "sorting on: the aligned stream replaces the raw";
    EXPECT_EQ(1, module->block(1).histogram[7]);
    // The raw stream would have counted its equal times here, so the 0 shows that correlation ran
    // on the aligned times.
    EXPECT_EQ(0, module->block(0).histogram[0]);
}

// On this type the pair comes from the FexaExtInp selector. FexaG2In1 is set to 0, which matches
// neither expected first channel, so the result cannot have been taken from it.
TEST_F(FexaTest, ChannelPairOfTheFiveInputTagger) {
    struct Case {
        int selector, first, second;
    } cases[] = {{0, 4, 5}, {1, 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        start(true);
        correlationOn();
        set(Param::GetHwType, 0x6300);
        set(Param::FexaG2In1, 0);
        set(Param::FexaExtInp, c.selector);
        module->tick();
        EXPECT_EQ(c.first, module->firstChannel());
        EXPECT_EQ(c.second, module->secondChannel());
    }
}

// Collects what the module published on a channel, piece by piece, by index.
std::vector<int> publishedSeries(const std::vector<SentTelegram>& sent, size_t size) {
    // Positions that no telegram covers stay at -1, so a gap is not mistaken for a count of zero.
    // When a position was sent more than once, the latest value stays; empty the log first to look
    // at one publication.
    std::vector<int> out(size, -1);
    for (const SentTelegram& s : sent) {
        for (int i = 0; i < s.words(); ++i) {
            // A negative index turns into a huge unsigned number, so the comparison below rejects
            // it along with positions past the end.
            const size_t at = static_cast<size_t>(s.t.Index + i);
            if (at < size) out[at] = s.value(i);
        }
    }
    return out;
}

// The range of 1 ns is 1000 ticks of 1 ps, so bin number and delay in ticks are the same. A shift
// of one bin would show as a count in the wrong place.
TEST_F(FexaTest, LifetimeValuesSitAtTheDelayTheyCountUpToTheLastBin) {
    lifetimeOn(1000, 1);
    set(Param::GetHwType, 0x6400);  // 1 ps ticks: 1000 bins of one tick
    module->tick();
    ASSERT_EQ(1, module->lifetime(0).binWidth);
    const int delays[] = {0, 1, 5, 37, 255, 998, 999};
    std::vector<PpTimest> events;
    // Three starts 100000 ticks apart, each followed by the same seven stops, give 3 in each
    // listed bin. The largest delay, 999, is the last bin, so the overflow must stay 0.
    for (int64_t start = T0; start < T0 + 3 * 100000; start += 100000) {
        events.push_back(ev(start, 0));
        for (int d : delays) events.push_back(ev(start + d, 1));
    }
    module->feedEvents(events.data(), static_cast<int>(events.size()));
    sink.toClients.clear();
    // The tick before the events was at counter 0; the tenth one from here is the next to publish.
    for (int i = 0; i < 10; ++i) module->tick();
    const std::vector<int> series = publishedSeries(onChannel(8), 1000);
    std::vector<int> expected(1000, 0);
    for (int d : delays) expected[static_cast<size_t>(d)] = 3;
    EXPECT_EQ(expected, series);
    EXPECT_EQ(0, module->lifetime(0).overflow);
}

TEST_F(FexaTest, LifetimeFitReadsEachDelayAtItsOwnTime) {
    // A decay of 1000 counts at delay 0 and 100 ps, in 1000 bins of 1 ps.
    lifetimeOn(1000, 1);
    set(Param::GetHwType, 0x6400);
    set(Param::FexaLftFit, 1);
    set(Param::FexaExpAmpl, 800000, 1);  // start values: 800 counts, 80 ps
    set(Param::FexaExpTau, 80, 1);
    module->tick();
    std::vector<PpTimest> events = {ev(T0, 0)};
    // Delay k gets 1000 * exp(-k / 100) stops, rounded: 1000 at 0, 368 at 100 and none at 999.
    // They all belong to the single start at T0.
    for (int k = 0; k < 1000; ++k) {
        const int n = static_cast<int>(std::lround(1000 * std::exp(-k / 100.0)));
        for (int i = 0; i < n; ++i) events.push_back(ev(T0 + k, 1));
    }
    module->feedEvents(events.data(), static_cast<int>(events.size()));
    for (int i = 0; i < 10; ++i) module->tick();
    EXPECT_GT(value(Param::FexaLftFitStatus), 0) << trace->text();
    // Amplitudes are in thousandths of a count, so the tolerance is one count. Reading the delays
    // one bin off would change the amplitude by about 1 %, or 10 counts, and half a bin by about
    // 5, so either error fails here.
    EXPECT_NEAR(1000000, value(Param::FexaExpAmpl), 1000) << "1000 counts at delay 0";
    EXPECT_NEAR(100, value(Param::FexaExpTau), 1) << "ps";
}

TEST_F(FexaTest, CorrelationAxisSpansItsPointsInAUnitFineEnough) {
    correlationOn(16, 1);
    set(Param::GetHwType, 0x6300);  // 80.955 ps ticks
    module->tick();
    ASSERT_EQ(1, module->binWidth());
    // 16 bins of 80.955 ps are 1.3 ns and read back as 1. The axis must therefore come from the
    // bins themselves, as the rounded range would make it too short.
    EXPECT_EQ(1, value(Param::FexaHist)) << "the range parameter stays in whole ns";
    // The curve and its fit are drawn over each other, so both channels need the same axis.
    for (int channel : {5, 6}) {
        SCOPED_TRACE(channel);
        const MetaDataSet sent = dispatcher->sentMetadata(channel);
        EXPECT_EQ(31, sent.value(8194));
        // 31 bins of 80.9552722 ps span 2509.613 ps, in fs; the centre lies half
        // a bin past 0, as bin 0 begins at 0.
        EXPECT_EQ(0x47B, sent.value(8210));
        EXPECT_EQ(2509613, sent.value(8196));
        // The values are integers. In whole ps the half bin of 40.478 would become 40, which is
        // why the axis needs the finer unit.
        EXPECT_EQ(40478, sent.value(8198));
    }
}

// Runs one table of time stamps through both the lifetime and the correlation histogram and
// expects the same counts, in memory, in the telegrams and at the right place on the axis.
TEST_F(FexaTest, TheSharedStampsGiveTheTableBinsAndAxes) {
    using testkit::STAMP_BINS;
    for (const testkit::StampDevice& dev : testkit::stampDevices()) {
        for (const testkit::StampRow& row : testkit::stampRows()) {
            SCOPED_TRACE(std::string(dev.name) + ", " + row.name);
            start(true);
            // Each device has one range for the width-1 rows and another for the wider ones; the
            // assertions after the tick confirm that the width came out as the row demands.
            const int range = dev.rangeNs[row.width == 1 ? 0 : 1];
            correlationOn(STAMP_BINS, range);
            lifetimeOn(STAMP_BINS, range);
            set(Param::GetHwType, dev.type);
            // The 1 ps tagger correlates inputs 0 and 1; the other one has its pair fixed at 4
            // and 5.
            set(Param::FexaG2In1, 0);
            set(Param::FexaG2In2, 1);
            module->tick();
            ASSERT_EQ(row.width, module->binWidth());
            ASSERT_EQ(row.width, module->lifetime(0).binWidth);
            ASSERT_EQ(STAMP_BINS, module->lifetime(0).binCount);
            const int corr[2] = {module->firstChannel(), module->secondChannel()};
            std::vector<PpTimest> events;
            for (const testkit::StampEvent& e : testkit::stampEvents(row)) {
                events.push_back(ev(e.time, e.stop ? 1 : 0));
                // The lifetime listens on channels 0 and 1. If the correlation uses another pair,
                // the stamp is repeated there; if it uses 0 and 1 as well, repeating it would
                // count the event twice.
                if (corr[e.stop] > 1) events.push_back(ev(e.time, corr[e.stop]));
            }
            module->feedEvents(events.data(), static_cast<int>(events.size()));

            int past = 0;
            const std::vector<int> counts = testkit::stampCounts(row, &past);
            EXPECT_EQ(counts, module->lifetime(0).bins);
            EXPECT_EQ(past, module->lifetime(0).overflow);
            // Bin 0 of the correlation is the first channel's, the later ones the second's.
            std::vector<int> g2(module->block(1).histogram.get(),
                                module->block(1).histogram.get() + STAMP_BINS);
            g2[0] = module->block(0).histogram[0];
            EXPECT_EQ(counts, g2);
            // A count here would mean that a start followed a stop within the range. The table's
            // delays go one way, so the rest of the first block stays empty.
            for (int b = 1; b < STAMP_BINS; ++b) ASSERT_EQ(0, module->block(0).histogram[b]) << b;
            EXPECT_FALSE(trace->contains("Delta T negative")) << trace->text();

            sink.toClients.clear();
            for (int i = 0; i < 10; ++i) module->tick();
            EXPECT_EQ(counts, publishedSeries(onChannel(8), STAMP_BINS));

            // Each published point lies at the delay its bin begins with.
            const double step = row.width * dev.tick;
            const MetaDataSet lft = dispatcher->sentMetadata(8);
            const MetaDataSet hbt = dispatcher->sentMetadata(5);
            ASSERT_EQ(STAMP_BINS, lft.value(8194));
            ASSERT_EQ(2 * STAMP_BINS - 1, hbt.value(8194));
            for (int b : {0, 1, 555, STAMP_BINS - 1}) {
                SCOPED_TRACE(b);
                EXPECT_NEAR(b * step,
                            testkit::axisSeconds(lft.value(8210), lft.value(8196), lft.value(8198),
                                                 STAMP_BINS, b),
                            testkit::axisTolerance(lft.value(8210)));
                // g2Arg2Idx() turns a signed bin number into a point of the two-sided curve, so
                // each bin is checked on both sides of zero. For bin 0 both signs name the same
                // centre point.
                for (int sign : {-1, 1}) {
                    EXPECT_NEAR(
                        sign * b * step,
                        testkit::axisSeconds(hbt.value(8210), hbt.value(8196), hbt.value(8198),
                                             2 * STAMP_BINS - 1, module->g2Arg2Idx(sign * b)),
                        testkit::axisTolerance(hbt.value(8210)));
                }
            }
        }
    }
}

// The start-stop device publishes both directions on channel 16 as one series. Position p stands
// for a delay of p - STAMP_BINS bins, so the counts of the table fill the upper half.
TEST_F(FexaTest, TheSharedStampsGiveTheTableStartStopSeries) {
    using testkit::STAMP_BINS;
    for (const testkit::StampRow& row : testkit::stampRows()) {
        SCOPED_TRACE(row.name);
        start(false);  // 1 ps ticks
        set(Param::FexaExpos, 10);
        set(Param::FexaLftBins, STAMP_BINS);
        set(Param::FexaLftRange, row.width);  // 1000 bins of 1 or 10 ps
        set(Param::FexaLftStart, 0);
        set(Param::FexaLftStop, 1);
        module->tick();
        ASSERT_EQ(row.width, module->lifetime(0).binWidth);
        std::vector<PpTimest> events;
        for (const testkit::StampEvent& e : testkit::stampEvents(row))
            events.push_back(ev(e.time, e.stop ? 1 : 0));
        module->feedEvents(events.data(), static_cast<int>(events.size()));
        sink.toClients.clear();
        for (int i = 0; i < 10; ++i) module->tick();

        // Start-to-stop delays from position 1000 on; the stop-to-start ones
        // (a gap minus a delay) lie past the series.
        std::vector<int> expected(2 * STAMP_BINS, 0);
        const std::vector<int> counts = testkit::stampCounts(row);
        std::copy(counts.begin(), counts.end(), expected.begin() + STAMP_BINS);
        EXPECT_EQ(expected, publishedSeries(onChannel(16), 2 * STAMP_BINS));
        const MetaDataSet md = dispatcher->sentMetadata(16);
        ASSERT_EQ(2 * STAMP_BINS, md.value(8194));
        // Takes both ends, the two points around zero and one inside. With width 10, position 0
        // lies at -1000 bins or -10 ns, and the last position at 999 bins or 9.99 ns.
        for (int p : {0, STAMP_BINS - 1, STAMP_BINS, STAMP_BINS + 555, 2 * STAMP_BINS - 1}) {
            SCOPED_TRACE(p);
            EXPECT_NEAR((p - STAMP_BINS) * row.width * 1e-12,
                        testkit::axisSeconds(md.value(8210), md.value(8196), md.value(8198),
                                             2 * STAMP_BINS, p),
                        testkit::axisTolerance(md.value(8210)));
        }
    }
}

// After the start at 100, the stops at 105, 115 and 116 have delays 5, 15 and 16. The event on
// channel 104 would be at delay 17, but the overflow of 1 shows that it is not taken for a stop.
TEST_F(FexaTest, LifetimeHistogramHoldsEveryDelayItPlaces) {
    lifetimeOn(16, 1);
    module->tick();
    ASSERT_EQ(16, module->lifetime(0).binCount);
    std::vector<PpTimest> events = {ev(100, 0), ev(105, 1),   ev(115, 1),
                                    ev(116, 1), ev(117, 104), ev(200, 7)};
    module->feedEvents(events.data(), static_cast<int>(events.size()));
    const FexaDataGen::SmsHistogram& h = module->lifetime(0);
    ASSERT_EQ(16u, h.bins.size());
    EXPECT_EQ(1, h.bins[5]) << "delay 5 in bin 5";
    EXPECT_EQ(1, h.bins[15]) << "delay 15, the last one, has its bin";
    EXPECT_EQ(1, h.overflow) << "delay 16 is past the last bin";
    // The overflow is included in the total: delays 5, 15 and 16 make 3.
    EXPECT_EQ(3, h.total);
    EXPECT_EQ(1, h.eventCount);
    EXPECT_EQ(1, h.sync);
}

// Each bin is 16 ns / 16 = 1 ns, or 1000 ticks. The stop at 103000 is 3 bins after its start and
// goes to position 16 + 3 = 19. The start at 110000 is 7 bins after that stop and goes to 16 - 1 -
// 7 = 8, in the lower half.
TEST_F(FexaTest, WithoutTimestampDeviceBothDirectionsFormOneSeries) {
    start(false);
    set(Param::FexaExpos, 10);
    set(Param::FexaLftBins, 16);
    set(Param::FexaLftRange, 16);  // 16 ns at 1 ps: bin width 1000
    set(Param::FexaLftStart, 0);
    set(Param::FexaLftStop, 1);
    module->tick();
    ASSERT_EQ(3, module->channelCount());
    sink.toClients.clear();
    std::vector<PpTimest> events = {ev(100000, 0), ev(103000, 1), ev(110000, 0)};
    module->feedEvents(events.data(), 3);
    for (int i = 0; i < 10; ++i) module->tick();
    const std::vector<SentTelegram> series = onChannel(16);
    ASSERT_EQ(1u, series.size());
    ASSERT_EQ(32, series[0].words());
    std::vector<int> expected(32, 0);
    expected[16 + 3] = 1;      // start to stop: delay 3, at 3 bins
    expected[16 - 1 - 7] = 1;  // stop to start: delay 7, just below -7 bins
    for (int i = 0; i < 32; ++i) EXPECT_EQ(expected[i], series[0].value(i)) << i;
    // The series is sent as the counts of one interval, so the histogram starts again from zero
    // after each publication.
    EXPECT_EQ(0, module->lifetime(0).total) << "cleared after sending";
}

// Calls updateBasicParams() directly, as the type alone decides these values and no tick is
// needed. The cases share one module, and the last type stays set for the checks after the loop.
TEST_F(FexaTest, DeviceTypeGivesChannelsAndTimeUnit) {
    struct Case {
        int type, source;
        int channels;
        double unit;
    } cases[] = {
        {0x6100, 0, 8, 8.09552722121028e-11},
        {0x6210, 0, 8, 8.818342151675484e-11},
        {0x6310, 0, 5, 8.818342151675484e-11},
        {0x6400, 0, 5, 1e-12},
        {0x6910, 4, 24, 1e-12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        set(Param::GetHwType, c.type);
        set(Param::DevChannelSource, c.source);
        module->updateBasicParams();
        EXPECT_EQ(c.channels, module->channelCount());
        EXPECT_DOUBLE_EQ(c.unit, module->timeUnit());
    }
    set(Param::FexaLftStart, 0);
    // Still on 0x6910, where the parameter counts inputs from 1. That leaves 0 free for the start
    // input, which has the internal number 32, while 3 means channel 2.
    EXPECT_EQ(32, module->readChannel(Param::FexaLftStart))
        << "0 names the start input of these devices";
    set(Param::FexaLftStart, 3);
    EXPECT_EQ(2, module->readChannel(Param::FexaLftStart));
    set(Param::GetHwType, 0x6100);
    module->updateBasicParams();
    set(Param::FexaLftStart, 12);
    // On this type the number is used as it is but limited to the last of the 8 channels, so 12
    // becomes 7.
    EXPECT_EQ(7, module->readChannel(Param::FexaLftStart));
}

// The synthetic curve is made from the value at index 2, while the fit begins from index 1. No
// events are needed, so one tick makes the data, fits it and publishes.
TEST_F(FexaTest, DemoDataOfAFitModelIsRecovered) {
    struct Case {
        const char* name;
        int demo, fit;
        int addr;   // the parameter checked
        int truth;  // its value in the synthetic data
        int start;  // start value of the fit
    } cases[] = {
        {"antibunching time", 3, 3, 947, 2000, 1200},
        {"three-level amplitude", 4, 4, 948, 700000, 500000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(true);
        correlationOn(16, 20);
        set(Param::FexaNoise, 1000);  // noise of 1 % of the curve
        set(Param::FexaSimMode, c.demo);
        set(Param::FexaFitMode, c.fit);
        set(c.addr, c.truth, 2);
        set(c.addr, c.start, 1);
        module->tick();
        EXPECT_GT(value(939), 0) << trace->text();
        // The start values are about 30 to 40 % off the truth, so a fit that never moved would
        // miss the 1 % tolerance by far.
        EXPECT_NEAR(c.truth, value(c.addr), c.truth * 0.01);
        const std::vector<SentTelegram> fit = onChannel(6);
        ASSERT_EQ(1u, fit.size());
        EXPECT_EQ(31, fit[0].words());
    }
}

TEST_F(FexaTest, FitOfAParameterTheImageLacksPublishesTheOthersWithoutAFault) {
    // Pivra's image has no time offset (954); its offset models still fit.
    cs = rowImage(_csRows, {954});
    // The context still names the image replaced above, so it is filled again before the new
    // module reads from it.
    context = ProcContext{nullptr, cs.get(), uc.get(), md.get()};
    module = std::make_unique<FexaDataGen>();
    module->setContext(&context);
    module->setDtDispatcher(dispatcher.get());
    correlationOn(16, 20);
    set(Param::FexaNoise, 0);
    set(Param::FexaSimMode, 2);  // thermal light
    set(Param::FexaFitMode, 8);  // thermal with a fitted offset
    module->tick();
    EXPECT_FALSE(trace->contains("Invalid id:954")) << trace->text();
    EXPECT_TRUE(acksOf(UcAddr::MSG_CODE).empty()) << "no message to the clients";
    EXPECT_GT(value(939), 0) << trace->text();
    // The parameters that do exist are still announced, and the fitted curve goes out in spite of
    // the missing one.
    EXPECT_EQ(1u, acksOf(944).size());
    EXPECT_EQ(1u, onChannel(6).size());
}

// Index 0 of the antibunching time is set to 777 beforehand, so the 0 found afterwards must have
// been written by the failed fit and is not just an untouched value.
TEST_F(FexaTest, FailedFitIsReportedAndTheCurvesStillGoOut) {
    correlationOn(16, 20);
    set(Param::FexaNoise, 0);
    set(Param::FexaSimMode, 1);    // coherent light: g2 = 1 everywhere
    set(Param::FexaFitMode, 3);    // antibunched fit ...
    set(Param::FexaSinglT, 0, 1);  // ... from a zero antibunching time, which has no value at t0
    set(Param::FexaSinglT, 777, 0);
    module->tick();
    EXPECT_TRUE(trace->contains("ERROR: Fit failure (HBT): model value is not a finite number.\n"))
        << trace->text();
    EXPECT_EQ(-1, value(939));
    EXPECT_EQ(0, value(947)) << "a failed fit publishes 0 for its parameters";
    // Correlation values are published in millionths, so 1000000 is g2 = 1. The measured curve
    // does not depend on the fit and stays valid when that fails.
    EXPECT_EQ(1000000, value(940)) << "measured g2(0)";
    EXPECT_EQ(1u, onChannel(5).size());
    EXPECT_EQ(1u, onChannel(6).size());
    // With h = 16 the 31 points have their centre, delay 0, at index 15.
    EXPECT_EQ(1000000, onChannel(5)[0].value(15));
}

// Channel 5 has no events, so there is nothing to normalise by. A fit is asked for, and status 0
// sets this case apart from a failed fit, which gives -1.
TEST_F(FexaTest, EmptyChannelLeavesTheCurveAtZeroAndStatusZero) {
    correlationOn();
    set(Param::FexaFitMode, 3);
    module->tick();
    std::vector<PpTimest> events = {ev(1000, 4), ev(1005, 4)};
    module->feedEvents(events.data(), 2);
    for (int i = 0; i < 10; ++i) module->tick();
    EXPECT_EQ(0, value(939));
    EXPECT_EQ(0, value(940));
    const std::vector<SentTelegram> curve = onChannel(5);
    ASSERT_FALSE(curve.empty());
    // The last telegram is the one sent after the events; the first tick published an earlier
    // curve.
    for (int i = 0; i < curve.back().words(); ++i) EXPECT_EQ(0, curve.back().value(i));
}

// 200 bins over 2 us are about 10 ns each, so the decay of 300 ns spans some 30 bins. Even in the
// last bin about 127 of the 100000 counts remain, so cutting off fractions costs less than 1 %
// there. The fit starts from 200 ns and must come within 1 % of the truth.
TEST_F(FexaTest, LifetimeDemoIsFittedWithItsDecay) {
    lifetimeOn(200, 2000);  // 200 bins over 2 us
    set(Param::FexaLftNoise, 0);
    set(Param::FexaLftDemo, 1);
    set(Param::FexaLftFit, 1);
    set(Param::FexaExpAmpl, 100000000, 2);  // amplitude 10^5 counts: truncation stays negligible
    set(Param::FexaExpAmpl, 100000000, 1);
    set(Param::FexaExpTau, 300000, 2);  // 300 ns
    set(Param::FexaExpTau, 200000, 1);
    module->tick();
    EXPECT_GT(value(991), 0) << trace->text();
    EXPECT_NEAR(300000, value(993), 3000);
    EXPECT_EQ(1000, value(990));
    EXPECT_EQ(1u, onChannel(9).size());
}

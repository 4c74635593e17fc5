// The Odrin image through the procedure engine: refused addresses, the exposure
// kept under two addresses, the encodings of the scan, the histogram unit and the
// accessory, the start-stop histogram of its module, and the guards against a
// missing sample clock and values near the ends of 32 bits.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "base/params.h"
#include "base/telegram.h"
#include "server/engine/datamodel.h"
#include "server/engine/metadata.h"
#include "server/images/tests/imageengine.h"
#include "server/modules/fexadatagen.h"
#include "server/tests/recordingsink.h"

namespace {

// Signal and trigger ids of products/odrin.qdx.
constexpr int COUNT_RATE = 0;   // signal type 55
constexpr int ACCESSORY_X = 1;  // signal type 56, the first of its type
constexpr int HISTOGRAM = 3;    // signal type 57
constexpr int XY_SCAN = 1;      // trigger type 1

constexpr int CHANNEL = 2;  // the data channel the tests connect

// googletest builds a new fixture for each test, so SetUp gives every test its own start of the
// image.
class OdrinEngine : public imagetest::ChannelEngine {
protected:
    OdrinEngine() : ChannelEngine(CHANNEL) {}
    void SetUp() override { start("odrin"); }
};

}  // namespace

TEST_F(OdrinEngine, BuildsItsImagesAndRefusesTheAddressesItLacks) {
    EXPECT_EQ(305, cs->getElementCount());
    EXPECT_EQ(235, uc->getElementCount());
    ASSERT_EQ(1u, modules.size());
    EXPECT_NE(nullptr, module());

    // 381 and 383 live on the controller side only; the network rows are gone.
    for (int addr : {381, 383, int{Param::NetworkAdr}, int{Param::LanReset}}) {
        SCOPED_TRACE(addr);
        expectRefused(addr);
    }
}

// A SET to either exposure address has to end up in both, on the client and the controller side.
// With the sample clock at 1000000, an exposure of 5 gives a DataPhysX of 5 * 1000000 = 5000000
// and 5 * (1000000 / 1000) = 5000 points on the connected channel.
TEST_F(OdrinEngine, ExposureIsKeptUnderBothAddressesAndScalesTheCountRateChannels) {
    connect(COUNT_RATE);
    both(Param::AdSampleClk, 1000000);
    struct Case {
        int addr, mirror, value;
    };
    // The two passes swap the roles of the addresses and use different values: a 5 left over from
    // the first pass could not satisfy the checks for 7 in the second.
    for (const Case& c : {Case{Param::TdcExp, Param::ExposureTime, 5},
                          Case{Param::ExposureTime, Param::TdcExp, 7}}) {
        SCOPED_TRACE(c.addr);
        csTelegram(tgSet(c.addr, 0, c.value));
        for (int addr : {c.addr, c.mirror}) {
            EXPECT_EQ(c.value, csValue(addr)) << addr;
            EXPECT_EQ(c.value, ucValue(addr)) << addr;
        }
        EXPECT_EQ(c.value * 1000000, announced().value(MetaKey::DataPhysX));
        EXPECT_EQ(c.value * 1000, csValue(Param::ChanPoints, CHANNEL));
        EXPECT_EQ(c.value, lastAck(c.addr));
    }
}

TEST_F(OdrinEngine, ExposureWithoutASampleClockKeepsThePointsAndStillMirrors) {
    connect(COUNT_RATE);
    both(Param::AdSampleClk, 500);  // below 1000: no whole sample period
    // 123 is a marker that this clock and exposure could not produce: 5 * (500 / 1000) is 0 in
    // whole numbers. Finding it again after the SET shows that the points were left alone and not
    // recomputed to 0.
    both(Param::ChanPoints, 123, CHANNEL);
    csTelegram(tgSet(Param::TdcExp, 0, 5));
    EXPECT_TRUE(trace->contains("Points per channel")) << trace->text();
    EXPECT_EQ(123, csValue(Param::ChanPoints, CHANNEL));
    EXPECT_EQ(5, csValue(Param::ExposureTime));
    EXPECT_EQ(5, ucValue(Param::ExposureTime));
    EXPECT_EQ(5, lastAck(Param::TdcExp));
}

// The expected figures follow from the limits with 1240 per step: the X span 300 - 100 = 200 gives
// 248000 and the Y span 50 gives 62000. The offsets are the centres of the ranges, (100 + 300) / 2
// = 200 giving 248000 and 25 giving 31000, so DataPhysX and DataOffsetX agree only through the
// choice of limits.
TEST_F(OdrinEngine, ScanStartPublishesTheGeometryOfTheScanChannels) {
    connect(COUNT_RATE, XY_SCAN);
    const std::vector<std::pair<int, int>> limits = {
        {Param::AreaXMin, 100}, {Param::AreaXMax, 300},  {Param::AreaYMin, 0},
        {Param::AreaYMax, 50},  {Param::AreaPixels, 64}, {Param::AreaLines, 32}};
    for (const auto& l : limits) csTelegram(tgSet(l.first, 0, l.second));
    sink.clear();
    csTelegram(tgSet(Param::AreaStart, 0, 1));
    const MetaDataSet m = announced();
    const std::vector<std::pair<int, int>> expected = {
        {MetaKey::DataOrder, 4},       {MetaKey::DataRangeX, 64},   {MetaKey::DataRangeY, 32},
        {MetaKey::DataPhysX, 248000},  {MetaKey::DataPhysY, 62000}, {MetaKey::DataOffsetX, 248000},
        {MetaKey::DataOffsetY, 31000}, {MetaKey::DataUnitX, 381}};
    for (const auto& e : expected) EXPECT_EQ(e.second, m.value(e.first)) << std::hex << e.first;
    EXPECT_TRUE(sentToController(UC_SET, Param::AreaStart, 0));
    EXPECT_EQ(1, lastAck(Param::AreaStart));
    EXPECT_EQ(2u, sink.find(UC_ACK, Param::AreaStart).size()) << "stored, then sent forced";
    expectFrameRestart();

    // A stop carries no geometry and still goes out.
    const unsigned short tag = metadata->nextTag();
    sink.clear();
    csTelegram(tgSet(Param::AreaStart, 0, 0));
    // nextTag() is compared with an earlier reading of itself, so it must report the coming tag
    // without using it up. Equality then means that nothing was announced in between.
    EXPECT_EQ(tag, metadata->nextTag()) << "no new metadata";
    EXPECT_TRUE(sentToController(UC_SET, Param::AreaStart, 0));
    EXPECT_EQ(0, lastAck(Param::AreaStart));
    EXPECT_EQ(0, ucValue(Param::AreaStart));
}

TEST_F(OdrinEngine, ScanLimitsNearTheEndsOf32BitsSaturateTheGeometry) {
    connect(COUNT_RATE, XY_SCAN);
    // INT_MAX - (-INT_MAX) is 4294967294, which does not fit into 32 bits and would wrap to -2
    // there. The scaled span has to stop at INT_MAX instead.
    csTelegram(tgSet(Param::AreaXMin, 0, -INT_MAX));
    csTelegram(tgSet(Param::AreaXMax, 0, INT_MAX));
    csTelegram(tgSet(Param::AreaStart, 0, 1));
    EXPECT_EQ(INT_MAX, announced().value(MetaKey::DataPhysX));
}

// The full width is the bins times two to the exponent: 512 * 2^5 = 16384. The offset of 8192 is
// half of that, and the expected DataOffsetX is then 0.
TEST_F(OdrinEngine, HistogramUnitGivesItsChannelsTheirEncoding) {
    connect(HISTOGRAM);
    both(Param::HistBins, 512);
    csTelegram(tgSet(Param::HistBinExp, 0, 5));
    csTelegram(tgSet(Param::HistOffset, 0, 8192));
    csTelegram(tgSet(Param::HistUpdate, 0, 1));
    const MetaDataSet m = announced();
    EXPECT_EQ(512, m.value(MetaKey::DataRangeX));
    EXPECT_EQ(16384, m.value(MetaKey::DataPhysX));
    EXPECT_EQ(0, m.value(MetaKey::DataOffsetX));
    EXPECT_EQ(1148, m.value(MetaKey::DataUnitX));

    // A bin-width exponent far past 32 bits saturates instead of wrapping.
    csTelegram(tgSet(Param::HistBinExp, 0, 40));
    // 512 * 2^40 is 2^49. No HistUpdate is sent this time, so the new width has to be announced by
    // the SET of the exponent itself.
    EXPECT_EQ(INT_MAX, announced().value(MetaKey::DataPhysX));
}

TEST_F(OdrinEngine, AccessorySelectorOutsideTheFourSignalsAddsNoEncoding) {
    connect(ACCESSORY_X);
    csTelegram(tgSet(Param::TuvoMode, 0, 3));
    const unsigned short tag = metadata->nextTag();
    sink.clear();
    // The selector becomes an index by its distance from the first signal: 30 - 24 = 6, beyond the
    // last valid index 3. Only the metadata is skipped then; the value is still stored on both
    // sides, forwarded and acknowledged.
    csTelegram(tgSet(Param::TuvoSignal, 0, 30));  // four signals: 24 to 27
    EXPECT_TRUE(trace->contains("TUVO input 0: mode index 6 beyond the 4 modes")) << trace->text();
    EXPECT_EQ(tag, metadata->nextTag());
    EXPECT_EQ(30, csValue(Param::TuvoSignal));
    EXPECT_EQ(30, ucValue(Param::TuvoSignal));
    EXPECT_TRUE(sentToController(UC_SET, Param::TuvoSignal, 0));
    EXPECT_EQ(30, lastAck(Param::TuvoSignal));

    // Within the four, the selected signal's kind gives the encoding.
    csTelegram(tgSet(Param::TuvoSignal, 0, 24));
    EXPECT_EQ(4801, announced().value(MetaKey::DataRangeX));
    EXPECT_EQ(2432, announced().value(MetaKey::DataUnitX));
}

TEST_F(OdrinEngine, ModuleSendsTheStartStopHistogramEveryTickWithoutAnExposure) {
    FexaDataGen* m = module();
    ASSERT_NE(nullptr, m);
    dispatcher->addReceiver(-1, imagetest::CLIENT);
    struct Case {
        int requested, kept;
    };
    // Bin counts out of range are corrected, not refused: 10 is raised to 16 and 100000 cut to
    // 65536. The stored value and the last acknowledgement must both show the corrected count, so
    // a client learns that its request was changed.
    for (const Case& c : {Case{10, 16}, Case{100000, 65536}}) {
        SCOPED_TRACE(c.requested);
        csTelegram(tgSet(Param::FexaLftBins, 0, c.requested));
        for (int i = 0; i < 10; ++i) m->tick();
        EXPECT_FALSE(m->timestampDevice()) << "no correlation block: start-stop";
        EXPECT_EQ(c.kept, csValue(Param::FexaLftBins));
        EXPECT_EQ(c.kept, lastAck(Param::FexaLftBins));
    }

    csTelegram(tgSet(Param::FexaLftBins, 0, 16));
    csTelegram(tgSet(Param::FexaExpos, 0, 0));
    for (int i = 0; i < 10; ++i) m->tick();  // the next parameter update
    for (int tick = 0; tick < 2; ++tick) {
        SCOPED_TRACE(tick);
        // Cleared before each tick, so the sum counts one tick's telegrams. With 16 bins that is 2
        // * 16 = 32 values, and they must come in both passes although the exposure is 0.
        sink.clear();
        m->tick();
        int values = 0;
        for (const SentTelegram& s : sink.find(UC_TELL, Param::dataChannel(16))) {
            EXPECT_LE(s.words(), FexaDataGen::MAX_PIECE);
            values += s.words();
        }
        EXPECT_EQ(2 * 16, values) << "both halves, every tick";
    }
    EXPECT_EQ(4, metadata->current(16).value(MetaKey::DataUnitX) >> 8) << "a time axis";

    // 1024 bins give 2048 values a tick: no telegram carries more than 1019.
    csTelegram(tgSet(Param::FexaLftBins, 0, 1024));
    for (int i = 0; i < 10; ++i) m->tick();
    sink.clear();
    m->tick();
    int values = 0, pieces = 0;
    for (const SentTelegram& s : sink.find(UC_TELL, Param::dataChannel(16))) {
        EXPECT_LE(s.words(), 1019);
        values += s.words();
        ++pieces;
    }
    EXPECT_EQ(2 * 1024, values);
    // Two telegrams hold at most 2 * 1019 = 2038 values, 10 short of 2048, hence at least three.
    EXPECT_GE(pieces, 3);
}

TEST_F(OdrinEngine, ModuleInStartStopModeLeavesTheFitParametersAndTheCorrelationBlockAlone) {
    FexaDataGen* m = module();
    ASSERT_NE(nullptr, m);
    dispatcher->addReceiver(-1, imagetest::CLIENT);
    // A generator model, a fit model and a reset request would each set the lifetime
    // fit to work on its next update, were it running.
    csTelegram(tgSet(Param::FexaLftDemo, 0, 1));
    csTelegram(tgSet(Param::FexaLftFit, 0, 1));
    csTelegram(tgSet(Param::FexaLftReset, 0, 1));
    // The snapshot is taken after the SETs above, so it holds the requested values. The loop reads
    // through getElement(addr) unchecked, which needs the image to have a row at every address
    // from FexaLftDemo to FexaKohlBeta.
    std::vector<int> before;
    for (int addr = Param::FexaLftDemo; addr <= Param::FexaKohlBeta; ++addr) {
        for (int i = 0; i < cs->getElement(addr)->getValueCount(); ++i) {
            before.push_back(csValue(addr, i));
        }
    }
    // From here on the trace and the sink show only what the ticks cause; the acknowledgements of
    // the SETs above would otherwise be counted as the module's.
    freshTrace();
    sink.clear();

    const PpTimest events[] = {{1000, 0}, {5000, 1}, {9000, 0}, {9500, 1}};
    for (int tick = 0; tick < 25; ++tick) {
        m->feedEvents(events, 4);
        m->tick();
    }

    EXPECT_FALSE(m->timestampDevice());
    EXPECT_FALSE(m->correlationOn());
    EXPECT_EQ(0, m->block(0).eventCount) << "the correlation part took the events";
    EXPECT_TRUE(messageCodes().empty());
    EXPECT_FALSE(trace->contains("Invalid id"));
    std::vector<int> after;
    for (int addr = Param::FexaLftDemo; addr <= Param::FexaKohlBeta; ++addr) {
        for (int i = 0; i < cs->getElement(addr)->getValueCount(); ++i) {
            after.push_back(csValue(addr, i));
        }
    }
    EXPECT_EQ(before, after);
    // Of the module's parameters only the range and the bins it corrects go out.
    for (const SentTelegram& s : sink.toClients) {
        const int addr = s.t.Addr;
        if (addr >= UcAddr::DATA_FIRST) continue;  // data channels
        EXPECT_FALSE(addr >= Param::FexaNoise && addr != Param::FexaLftRange &&
                     addr != Param::FexaLftBins)
            << addr;
    }
    // Histogram data must have been sent: without this check a module that did nothing at all
    // would pass the test.
    EXPECT_FALSE(sink.find(UC_TELL, Param::dataChannel(16)).empty());
}

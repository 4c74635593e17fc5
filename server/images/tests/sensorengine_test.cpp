// The Kelta positioner, the Raxi displacement sensor and the Zeph length-measuring
// instrument driven through the procedure engine: their start-up traffic, the
// status split and chip initialisation of Kelta, the sample-time, batch, angle and
// wavelength procedures of Raxi, and the sample time, channel refresh and angle
// mode of Zeph.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/params.h"
#include "base/telegram.h"
#include "base/testkit/scratchdir.h"
#include "server/engine/datamodel.h"
#include "server/engine/metadata.h"
#include "server/images/tests/imageengine.h"
#include "server/procedures/procchannel.h"
#include "server/tests/recordingsink.h"

namespace {

using Sends = std::vector<std::pair<int, int>>;  // address, index

// Shared helpers for the three device suites. They read what the sink has recorded since it was
// last cleared, so a test calls sink.clear() before the step it wants to measure; otherwise
// earlier telegrams count as well.
class SensorEngine : public imagetest::ImageEngine {
protected:
    void TearDown() override {
        // The sample-time and batch sets live as long as the program.
        _raxiPosMd = MetaDataSet(255);
        // Values left behind by one test, such as a sample time of 24, would otherwise still be in
        // these sets when the next test of the same process starts.
        for (MetaDataSet& s : _raxiHfMd) s = MetaDataSet(255);
        ImageEngine::TearDown();
    }
    // Keeps the sending order and any repeats, so comparing with a Sends list checks sequence and
    // count as well as the rows. The values are dropped; valueSent looks at those.
    Sends sent(int opCode) const {
        Sends out;
        for (const UcTelegram& t : sink.toController) {
            if (t.OpCode == opCode) out.push_back({t.Addr, t.Index});
        }
        return out;
    }
    // The last matching set wins. A result of -1 stands for no such set, which lets a test tell a
    // transmitted 0 from silence.
    int valueSent(int addr, int index = 0) const {
        int value = -1;
        for (const UcTelegram& t : sink.toController) {
            if (t.OpCode == UC_SET && t.Addr == addr && t.Index == index) value = t.Data[0];
        }
        return value;
    }
    // Both sides hold value, as after a controller report.
    void both(int addr, int value, int index = 0) {
        // The client side must have the row, while the controller side may lack it: the element
        // counts checked below differ, for example 278 against 248. Both writes go straight to the
        // elements and not through a telegram.
        cs->getElement(addr)->setInt32(value, index);
        if (GenericDate* el = uc->getElement(addr)) el->setInt32(value, index);
    }
    int channels() const { return spec.dataChannels + spec.softChannels; }
    static constexpr int CNO = 5;
};

class KeltaEngine : public SensorEngine {};
class RaxiEngine : public SensorEngine {};
class ZephEngine : public SensorEngine {};

// Signal ids of products/raxi.qdx and products/zeph.qdx.
constexpr int RAXI_POS_2 = 1;                // type 38, ordinal 1
constexpr int RAXI_WAVE = 6;                 // type 37
// The position in the array is the ordinal. The values are what the tests store in ChanADC to put
// a signal on a channel.
constexpr int ZEPH_POS[] = {0, 1, 2, 3, 4};  // type 38, ordinals 0 to 4

}  // namespace

TEST_F(KeltaEngine, StartUpReadsTypeAndClockThenSetsLoggingAndEveryChannel) {
    start("kelta");
    EXPECT_EQ(278, cs->getElementCount());
    EXPECT_EQ(248, uc->getElementCount());
    replayStartup();
    // The sample clock is the server's here: its read is answered from the image.
    EXPECT_EQ((Sends{{359, 0}}), sent(UC_GET));
    EXPECT_EQ(1u, sink.find(UC_ACK, Param::AdSampleClk).size());
    // Logging first, on every axis; then the channel settings the controller holds.
    Sends sets = sent(UC_SET);
    // Must stop the test when it fails, because the next check forms sets.begin() + 7, which is
    // undefined on a shorter vector.
    ASSERT_GE(sets.size(), 7u);
    EXPECT_EQ((Sends{{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}}),
              Sends(sets.begin(), sets.begin() + 7));
    // The set folds indices and repeats together, so this checks only which rows are sent, not how
    // often or for which channels.
    std::set<int> rows;
    for (const auto& s : sets) rows.insert(s.first);
    EXPECT_EQ((std::set<int>{1, 48, 49, 50, 51}), rows) << "no other row sends at start-up";
    // Rows 59 and 53 are not among the rows sent above, yet the server must know their values up
    // to the last channel, index channels() - 1.
    for (int a : {48, 49, 50, 51, 59, 53}) {
        EXPECT_TRUE(cs->getElement(a)->getValid(channels() - 1)) << a;
    }
}

TEST_F(KeltaEngine, StatusWordIsSplitOnlyWhenItChangesAndOnlyForTheSevenAxes) {
    start("kelta");
    const int status = Param::KeltStatus, actRun = 1029;
    // A first report of 0 equals the held 0: the bit rows stay unknown.
    ucTelegram(tgTell(status, 2, 0));
    ASSERT_EQ(1u, sink.toClients.size());
    EXPECT_EQ(status, sink.toClients[0].t.Addr);
    EXPECT_FALSE(cs->getElement(actRun)->getValid(2));
    sink.clear();
    // The bit row is still marked invalid, yet the request is answered with 0 and nothing goes to
    // the controller.
    csTelegram(tgGet(actRun, 2, CNO));
    EXPECT_EQ(0, lastAck(actRun, 2)) << "answered from the image";
    EXPECT_TRUE(sink.toController.empty());

    sink.clear();
    // 0x801 has bits 0 and 11 set. It differs from the held 0, so the word is split, and the two
    // rows checked next both become 1.
    ucTelegram(tgTell(status, 2, 0x801));
    EXPECT_EQ(9u, sink.toClients.size()) << "the word and its eight bits";
    EXPECT_EQ(1, lastAck(actRun, 2));
    EXPECT_EQ(1, lastAck(1091, 2));
    EXPECT_EQ(0, uc->getElement(status)->getInt32(2)) << "the controller's copy stays";
    sink.clear();
    // The controller's copy still holds 0 here, so the comparison cannot be made against it: 0x801
    // would look new again and nine messages would go out instead of one.
    ucTelegram(tgTell(status, 2, 0x801));
    EXPECT_EQ(1u, sink.toClients.size()) << "unchanged: the word alone";

    // Seven axes: a report for an eighth is refused whole.
    sink.clear();
    freshTrace();
    // Valid indices are 0 to 6, so 7 is the first one outside. The array size checked at the end
    // shows that the report does not enlarge the row either.
    ucTelegram(tgTell(status, 7, 0x801));
    EXPECT_TRUE(trace->contains("Invalid index in UC TELL")) << trace->text();
    EXPECT_TRUE(sink.toClients.empty()) << "no acknowledgement, no message";
    EXPECT_EQ(7, cs->getElement(status)->getArraySize());
}

TEST_F(KeltaEngine, ChipInitialisationWritesTheFilePairsOfOneAxis) {
    start("kelta");
    const int init = 1291;
    csTelegram(tgSet(init, 7, 1));
    EXPECT_TRUE(trace->contains("Invalid index in Cs SET"));
    csTelegram(tgSet(1385, 0, 1));
    EXPECT_TRUE(trace->contains("Unexpected CS Telegram")) << "the capacitance is measured";

    testkit::ScratchDir dir;
    // The file exists before the request with value 0, so that case shows the value suppressing
    // the writes and not merely a missing file. Numbers may be hexadecimal with 0x or decimal, and
    // line breaks do not matter to the count.
    dir.write("ichaus.ini", "0x10 0x2A\n17 0\n5\n");
    sink.clear();
    csTelegram(tgSet(init, 3, 0, CNO));
    EXPECT_EQ(1u, sink.toClients.size()) << "0: the acknowledgement alone";
    EXPECT_TRUE(sink.toController.empty()) << "and no file read";

    sink.clear();
    csTelegram(tgSet(init, 3, 1, CNO));
    // Each pair becomes two sets on the requested axis, the first number to 1288 and the second to
    // 1289. With 0x10 0x2A this gives 16 and then 42; the 5 has no partner and sends nothing.
    EXPECT_EQ((Sends{{1288, 3}, {1289, 3}, {1288, 3}, {1289, 3}}), sent(UC_SET));
    std::vector<int> values;
    for (const UcTelegram& t : sink.toController) values.push_back(t.Data[0]);
    EXPECT_EQ((std::vector<int>{16, 42, 17, 0}), values) << "the lone fifth is left";
}

TEST_F(RaxiEngine, StartUpSetsSampleTimeAndBatchesAndReadsTheSensorState) {
    start("raxi");
    EXPECT_EQ(223, cs->getElementCount());
    EXPECT_EQ(206, uc->getElementCount());
    replayStartup();
    EXPECT_EQ(
        (Sends{
            {359, 0}, {52, 0}, {1540, 0}, {1676, 0}, {1677, 0}, {1801, 0}, {1809, 0}, {1815, 0}}),
        sent(UC_GET));
    // One-value rows send their single value too.
    EXPECT_EQ(13, valueSent(Param::RaxiSampleTime));
    EXPECT_EQ(0, valueSent(Param::RaxiSyncEn));
    for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(13, valueSent(Param::RaxiBatAvg, axis));
    EXPECT_EQ(655360, _raxiPosMd.value(MetaKey::DataPhysX));
    EXPECT_EQ(1149, _raxiPosMd.value(MetaKey::DataUnitX));
    // Sample time and batch exponents add up: 13 + 13 = 26, and 80 * 2^26 = 5368709120. That does
    // not fit 32 bits, so it appears divided by 1000 and cut to 5368709, with unit 1150 in place
    // of 1149.
    EXPECT_EQ(5368709, _raxiHfMd[2].value(MetaKey::DataPhysX));
    EXPECT_EQ(1150, _raxiHfMd[2].value(MetaKey::DataUnitX));
}

// The expected values follow 80 * 2^n with n taken modulo 32. For 13 this is 655360; 45 - 32 and
// -19 + 32 give 13 too. For 24 it is 1342177280, shown as 1342177 with the next unit.
TEST_F(RaxiEngine, SampleTimeTakesItsExponentModThirtyTwo) {
    start("raxi");
    const struct {
        int n, physX, unitX;
    } cases[] = {{24, 1342177, 1150}, {13, 655360, 1149}, {45, 655360, 1149}, {-19, 655360, 1149}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        sink.clear();
        csTelegram(tgSet(Param::RaxiSampleTime, 0, c.n, CNO));
        EXPECT_EQ(c.n, cs->getElement(Param::RaxiSampleTime)->getInt32(0)) << "kept as sent";
        EXPECT_EQ(c.physX, _raxiPosMd.value(MetaKey::DataPhysX));
        EXPECT_EQ(c.unitX, _raxiPosMd.value(MetaKey::DataUnitX));
    }
    sink.clear();
    // Relies on the last case above, whose -19 leaves a sample exponent of 13 in force. 42 modulo
    // 32 is 10, and 80 * 2^23 = 671088640 still keeps unit 1149.
    csTelegram(tgSet(Param::RaxiBatAvg, 1, 42, CNO));  // the span of 10
    EXPECT_EQ(671088640, _raxiHfMd[1].value(MetaKey::DataPhysX));
    EXPECT_EQ(1149, _raxiHfMd[1].value(MetaKey::DataUnitX));
    EXPECT_FALSE(trace->contains("time span too big"));
}

TEST_F(RaxiEngine, ReservedRowsAndWavelengthReports) {
    start("raxi");
    csTelegram(tgSet(769, 0, 1, CNO));
    EXPECT_TRUE(sink.toClients.empty()) << "769 answers nothing";
    EXPECT_TRUE(sink.toController.empty());
    // Unlike 769, this row is acknowledged, forwarded and stored in the controller's copy.
    csTelegram(tgSet(770, 0, 4, CNO));
    EXPECT_EQ(4, lastAck(770));
    EXPECT_EQ(4, valueSent(770));
    EXPECT_EQ(4, uc->getElement(770)->getInt32(0));

    const int channel = 3;
    // The channel must already carry the wavelength signal and the second wavelength must be held
    // before the report arrives, as the report is what updates this channel's metadata.
    both(Param::ChanADC, RAXI_WAVE, channel);
    both(Param::RaxiLambda2, 1300);
    sink.clear();
    // A report from the controller is not only passed to the clients here: the same value is also
    // sent back as a set.
    ucTelegram(tgTell(Param::RaxiLambda1, 0, 1550));
    ASSERT_EQ(1u, sink.find(UC_ACK, Param::RaxiLambda1).size());
    EXPECT_TRUE(sink.find(UC_ACK, Param::RaxiLambda1)[0].clients.empty()) << "to all clients";
    EXPECT_EQ(1550, valueSent(Param::RaxiLambda1));
    EXPECT_EQ(383, metadata->current(channel).value(MetaKey::DataUnitVal));
}

TEST_F(RaxiEngine, AFailedAngleReadLeavesTheAngleUnknown) {
    start("raxi");
    const int channel = 2;
    both(Param::ChanADC, RAXI_POS_2, channel);
    csTelegram(tgGet(Param::RaxiAngleAv, 0, CNO));
    ASSERT_EQ((Sends{{Param::RaxiAngleAv, 0}}), sent(UC_GET));
    // The answer has to carry the number under which the read was forwarded, so it is taken from
    // the recorded telegram and not assumed to be CNO.
    const int cno = sink.toController[0].CNo;
    sink.clear();
    // The 3 is the failure reason and the 1 is the value. With a reason other than 0 the value
    // must not be stored, and the read is not repeated.
    ucTelegram(tgAck(Param::RaxiAngleAv, 0, cno, 3, 1));
    EXPECT_FALSE(cs->getElement(Param::RaxiAngleAv)->getValid(0));
    ASSERT_EQ(1u, sink.toClients.size());
    EXPECT_EQ(3, sink.toClients[0].value(0)) << "the reason goes to all clients";
    EXPECT_TRUE(sink.toController.empty());
    EXPECT_FALSE(metadata->current(channel).contains(MetaKey::DataUnitVal));

    // A read that succeeds scales the angle channels and is kept.
    sink.clear();
    // The failed attempt left nothing valid, so the same request goes to the controller again.
    csTelegram(tgGet(Param::RaxiAngleAv, 0, CNO));
    ASSERT_EQ(1u, sink.toController.size());
    ucTelegram(tgAck(Param::RaxiAngleAv, 0, sink.toController[0].CNo, 0, 1));
    EXPECT_TRUE(cs->getElement(Param::RaxiAngleAv)->getValid(0));
    EXPECT_EQ(1000000, metadata->current(channel).value(MetaKey::DataPhysVal))
        << "the angle mode is still off";
}

TEST_F(ZephEngine, ReadsItsStateAtStartUpAndSetsNothing) {
    start("zeph");
    EXPECT_EQ(363, cs->getElementCount());
    EXPECT_EQ(310, uc->getElementCount());
    replayStartup();
    EXPECT_EQ((Sends{{359, 0}, {52, 0}, {1905, 0}, {1815, 0}, {2129, 0}}), sent(UC_GET));
    EXPECT_TRUE(sent(UC_SET).empty());
}

TEST_F(ZephEngine, ChannelRefreshAndAngleMode) {
    start("zeph");
    csTelegram(tgSet(Param::ZephMode, 0, 1, CNO));
    EXPECT_EQ(1, lastAck(Param::ZephMode));
    // One acknowledgement goes out per data channel; soft channels are not counted.
    EXPECT_EQ(static_cast<size_t>(spec.dataChannels),
              sink.find(UC_ACK, Param::RaxiDataEven).size());
    EXPECT_EQ(1, lastAck(Param::RaxiDataEven, 0)) << "every channel starts on signal 0";

    // Ordinals 2 and 4 measure angles while the mode is on.
    const int angle1 = 1, angle2 = 4, plain = 6;
    both(Param::ChanADC, ZEPH_POS[2], angle1);
    both(Param::ChanADC, ZEPH_POS[4], angle2);
    both(Param::ChanADC, ZEPH_POS[1], plain);
    // The mode is switched on first and then off, so the second case proves that existing angle
    // scaling is replaced, not that it was never applied.
    const struct { int mode, physVal, unitVal; } cases[] = {{1, 1000, 2430}, {0, 1000000, 382}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        csTelegram(tgSet(Param::RaxiAngleEn, 0, c.mode, CNO));
        for (int ch : {angle1, angle2}) {
            EXPECT_EQ(c.physVal, metadata->current(ch).value(MetaKey::DataPhysVal)) << ch;
            EXPECT_EQ(c.unitVal, metadata->current(ch).value(MetaKey::DataUnitVal)) << ch;
        }
        EXPECT_FALSE(metadata->current(plain).contains(MetaKey::DataUnitVal));
    }
}

TEST_F(ZephEngine, ResetWordsCanBeSetButNotRead) {
    start("zeph");
    const int reset = 1549;
    csTelegram(tgGet(reset, 0));
    EXPECT_TRUE(trace->contains("Unexpected CS Telegram"));
    EXPECT_TRUE(sink.toClients.empty());
    csTelegram(tgSet(reset, 3, 8, CNO));
    EXPECT_EQ(8, cs->getElement(reset)->getInt32(3));
    EXPECT_EQ(8, uc->getElement(reset)->getInt32(3));
    EXPECT_EQ(8, valueSent(reset, 3));
    EXPECT_EQ(8, lastAck(reset, 3));

    // The sample-time exponent is limited to 0 to 16.
    csTelegram(tgSet(Param::ZephSample, 0, 20, CNO));
    EXPECT_EQ(16, cs->getElement(Param::ZephSample)->getInt32(0));
    EXPECT_EQ(16, valueSent(Param::ZephSample));
}

TEST_F(ZephEngine, UnclaimedEnvironmentAcknowledgementsAreTakenAsSetValues) {
    start("zeph");
    const int temperature = 1811, capabilities = 1815;
    // No client asked for this value, yet it is stored on both sides and announced. The same
    // telegram for 1815 below is refused and leaves the row unknown.
    ucTelegram(tgAck(temperature, 0, 0, 0, 5));
    EXPECT_EQ(5, cs->getElement(temperature)->getInt32(0));
    EXPECT_EQ(5, uc->getElement(temperature)->getInt32(0));
    EXPECT_EQ(5, lastAck(temperature));
    sink.clear();
    ucTelegram(tgAck(capabilities, 0, 0, 0, 5));
    EXPECT_TRUE(trace->contains("Unexpected UC Telegram")) << trace->text();
    EXPECT_TRUE(sink.toClients.empty());
    EXPECT_FALSE(cs->getElement(capabilities)->getValid(0));
}

TEST_F(ZephEngine, TwelveWordDebugRowsAreKnownOnlyWhereTheyStartAtZero) {
    start("zeph");
    for (const auto& known : {std::make_pair(7, 2), std::make_pair(8, 1)}) {
        sink.clear();
        csTelegram(tgGet(known.first, known.second, CNO));
        EXPECT_EQ(0, lastAck(known.first, known.second)) << known.first;
        EXPECT_TRUE(sink.toController.empty());
    }
    // These indices lie one past those answered above: row 7 is known at 2 but not at 3, row 8 at
    // 1 but not at 2. An unknown word is fetched from the controller.
    for (const auto& unknown : {std::make_pair(7, 3), std::make_pair(8, 2)}) {
        sink.clear();
        csTelegram(tgGet(unknown.first, unknown.second, CNO));
        EXPECT_EQ((Sends{unknown}), sent(UC_GET)) << unknown.first;
    }
}

TEST_F(KeltaEngine, ThePsSelectionIsAlwaysReadFromTheController) {
    start("kelta");
    const int select = 1088;
    // After the first round the image already holds 2. The second round shows that the held value
    // is not used and that a new read goes out.
    for (int round = 0; round < 2; ++round) {
        sink.clear();
        csTelegram(tgGet(select, 4, CNO));
        ASSERT_EQ((Sends{{select, 4}}), sent(UC_GET)) << round;
        ucTelegram(tgAck(select, 4, sink.toController[0].CNo, 0, 2));
        EXPECT_EQ(2, cs->getElement(select)->getInt32(4));
    }
}

// The positioner images driven through the procedure engine: the Vorm routing of
// its axis rows and start-up, the Vormb drive derivation, and the Keltb rows that
// one side holds alone or at addresses of its own.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "base/params.h"
#include "base/telegram.h"
#include "server/engine/datamodel.h"
#include "server/images/tests/imageengine.h"
#include "server/tests/recordingsink.h"

namespace {

class VormEngine : public imagetest::ImageEngine {
protected:
    // The answer to the asking client of a GET, -1 when none came.
    int answer(int addr, int index) {
        // Clearing first means that after answer() the sink holds only the consequences of this
        // one GET. The callers rely on it when they check whether the controller was asked.
        sink.clear();
        csTelegram(tgGet(addr, index, CNO));
        for (const auto& s : sink.find(UC_ACK, addr)) {
            // Index and CNo must both fit, so acknowledgements meant for other clients or other
            // values are passed over. Data[1] holds the value, and a row whose value is really -1
            // looks like no answer.
            if (s.t.Index == index && s.t.CNo == CNO) return s.t.Data[1];
        }
        return -1;
    }
    static constexpr int CNO = 5;
};
class VormbEngine : public VormEngine {};
class KeltbEngine : public VormEngine {};

}  // namespace

TEST_F(VormEngine, AxisRowsTakeThreeValuesAndTheTablesTwoHundredFiftySix) {
    start("vorm");
    EXPECT_EQ(170, cs->getElementCount());
    EXPECT_EQ(151, uc->getElementCount());

    const int position = 12288, table = 12309;
    // Axis rows take indexes 0 to 2, so 3 is the first one refused: message code 17 is reported
    // and the controller hears nothing. In the table, 255 is the last index.
    csTelegram(tgSet(position, 3, 1));
    EXPECT_TRUE(trace->contains("Invalid index in Cs SET")) << trace->text();
    EXPECT_EQ(std::vector<int>{17}, messageCodes());
    EXPECT_TRUE(sink.toController.empty());

    sink.clear();
    csTelegram(tgSet(table, 255, 77));
    EXPECT_TRUE(sentToController(UC_SET, table, 255));
    EXPECT_EQ(77, lastAck(table, 255));
    EXPECT_EQ(77, uc->getElement(table)->getInt32(255));
}

TEST_F(VormEngine, DebugWordsAreAnsweredFromTheImageOnlyWhereTheyAreKnown) {
    start("vorm");
    // Three values on the client side, two on the controller's: the third is known.
    EXPECT_EQ(0, answer(Param::CpldAccess, 2));
    EXPECT_TRUE(sink.toController.empty());
    // Words past the known zeros are the controller's to answer.
    for (const auto& w : {std::make_pair(Param::FpgaAccess, 5), std::make_pair(7, 3)}) {
        SCOPED_TRACE(w.first);
        EXPECT_EQ(-1, answer(w.first, w.second));
        EXPECT_TRUE(sentToController(UC_GET, w.first, w.second));
    }
    // At address 7 the known zeros end with index 2, one below the index 3 that went to the
    // controller in the loop.
    EXPECT_EQ(0, answer(7, 2));
    EXPECT_TRUE(sink.toController.empty());
}

TEST_F(VormEngine, StartUpReadsTypeAndClockThenSetsEveryChannelAndNothingElse) {
    start("vorm");
    replayStartup();
    const int channels = spec.dataChannels + spec.softChannels;
    std::vector<std::pair<int, int>> gets, sets;
    std::set<int> setRows;
    for (const UcTelegram& t : sink.toController) {
        if (t.OpCode == UC_GET) gets.push_back({t.Addr, t.Index});
        if (t.OpCode == UC_SET) setRows.insert(t.Addr);
    }
    // Compared as a list, so the order counts too: 359 must be read before 52, and no further GET
    // may follow.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{359, 0}, {52, 0}}), gets);
    // The channel settings reach the controller where it holds them; 59 and 53
    // are the server's and configure the channel through the channel procedure.
    EXPECT_TRUE(std::includes(std::set<int>{48, 49, 50, 51, Param::Nop}.begin(),
                              std::set<int>{48, 49, 50, 51, Param::Nop}.end(), setRows.begin(),
                              setRows.end()))
        << "no other row sends at start-up";
    // Being valid on each channel shows that start-up reached them all. 59 and 53 are checked only
    // here, since they are not expected at the controller.
    for (int a : {48, 49, 50, 51, 59, 53}) {
        for (int i = 0; i < channels; ++i) {
            EXPECT_TRUE(cs->getElement(a)->getValid(i)) << a << "[" << i << "]";
        }
    }
    for (int a : {48, 49, 50, 51}) {
        EXPECT_TRUE(sentToController(UC_SET, a, 0)) << a;
        EXPECT_TRUE(sentToController(UC_SET, a, channels - 1)) << a;
    }
}

TEST_F(VormEngine, MiniFlashCannotBeReadAndNopReportsAreDropped) {
    start("vorm");
    csTelegram(tgGet(Param::MiniFlash, 0));
    EXPECT_TRUE(trace->contains("Unexpected CS Telegram"));
    EXPECT_TRUE(sink.toClients.empty());
    EXPECT_TRUE(sink.toController.empty());

    // The refusal above left its message in the trace; without a fresh one the search for
    // "Unexpected" would find it.
    freshTrace();
    ucTelegram(tgTell(Param::Nop, 0, 1));
    EXPECT_FALSE(trace->contains("Unexpected")) << trace->text();
    EXPECT_TRUE(sink.toClients.empty());
    csTelegram(tgSet(Param::Nop, 0, 3));
    EXPECT_TRUE(sentToController(UC_SET, Param::Nop, 0));
    EXPECT_EQ(3, lastAck(Param::Nop));
}

TEST_F(VormbEngine, DriveSettingsStartKnownOnEveryAxis) {
    start("vormb");
    EXPECT_EQ(178, cs->getElementCount());
    EXPECT_EQ(157, uc->getElementCount());
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis);
        // The two tests below build on these starting values: their results follow from 59, 155
        // and 130.
        EXPECT_EQ(59, answer(Param::VormdFreq, axis));
        EXPECT_EQ(155, answer(Param::VormdCap, axis));
        EXPECT_EQ(130, answer(Param::VormdInduct, axis));
    }
    EXPECT_TRUE(sink.toController.empty());

    ucTelegram(tgTell(Param::Nop, 0, 1));
    EXPECT_TRUE(trace->contains("Unexpected UC Telegram")) << "refused here, unlike Vorm";
}

TEST_F(VormbEngine, DriveTimingAndAmplitudeFollowTheResonance) {
    start("vormb");
    // Each case takes an axis of its own, so it starts from the initial values. The expected times
    // all equal 12500000 / frequency - 6, rounded down: 60000 gives 208.3 - 6, so 202, and 90000
    // gives 138.9 - 6, so 132.
    struct Case {
        int addr, axis, value;
        int freq;  // the frequency held afterwards
        int freqAcks, times, amplitude;
    } cases[] = {
        // The initial 59 Hz lies below the resonance of 155 and 130 (about 35455.4 Hz),
        // and the amplitude formula's 204904 is limited.
        {Param::VormdCap, 0, 155, 35455, 1, 346, 100000},
        // A frequency above the resonance stays: its own acknowledgement only.
        {Param::VormdFreq, 1, 60000, 60000, 1, 202, 84107},
        {Param::VormdFreq, 2, 90000, 90000, 1, 132, 39978},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        sink.clear();
        // The first case writes 155, the value already held, and the derivation still has to run:
        // it lifts the frequency from 59 to 35455. The frequency is acknowledged exactly once in
        // each case, there because the server moved it, in the other two as the answer to the
        // client's own SET.
        csTelegram(tgSet(c.addr, c.axis, c.value, CNO));
        EXPECT_EQ(c.value, cs->getElement(c.addr)->getInt32(c.axis));
        EXPECT_EQ(c.freq, cs->getElement(Param::VormdFreq)->getInt32(c.axis));
        EXPECT_EQ(c.freq, lastAck(Param::VormdFreq, c.axis));
        EXPECT_EQ(static_cast<size_t>(c.freqAcks), sink.find(UC_ACK, Param::VormdFreq).size());
        EXPECT_EQ(c.times, lastAck(Param::VormdCloseT, c.axis));
        EXPECT_EQ(c.times, lastAck(Param::VormdPhaseT, c.axis));
        EXPECT_EQ(c.amplitude, lastAck(Param::VormdAmpl, c.axis));
        // Only the times have rows on the controller side.
        EXPECT_TRUE(sentToController(UC_SET, Param::VormdCloseT, c.axis));
        EXPECT_TRUE(sentToController(UC_SET, Param::VormdPhaseT, c.axis));
        // The reverse of the two checks above: the frequency, the capacity and the amplitude must
        // not be sent to the controller.
        for (const UcTelegram& t : sink.toController) {
            EXPECT_TRUE(t.Addr == Param::VormdCloseT || t.Addr == Param::VormdPhaseT) << t.Addr;
        }
    }
    // Derived values are the server's.
    for (int a : {Param::VormdAmpl, Param::VormdCloseT, Param::VormdPhaseT}) {
        freshTrace();
        sink.clear();
        csTelegram(tgSet(a, 0, 1));
        EXPECT_TRUE(trace->contains("Unexpected CS Telegram")) << a;
        EXPECT_TRUE(sink.toClients.empty());
    }
}

TEST_F(VormbEngine, AnAxisWithoutResonanceKeepsItsValueAndDerivesNothing) {
    // A capacity of 0 makes the product of the two values 0, and an inductance of -5 makes it
    // negative. With both at -5 the product is +25, so a test of the product alone would not catch
    // the third case.
    for (const auto& bad :
         {std::make_pair(Param::VormdCap, 0), std::make_pair(Param::VormdInduct, -5),
          std::make_pair(Param::VormdCap, -5)}) {
        SCOPED_TRACE(bad.second);
        start("vormb");
        if (bad.second == -5 && bad.first == Param::VormdCap) {
            csTelegram(tgSet(Param::VormdInduct, 1, -5, CNO));
            // Setting the inductance has already caused an acknowledgement and a message of its
            // own; both go, so the checks below see the last SET alone.
            sink.clear();
            freshTrace();
        }
        csTelegram(tgSet(bad.first, 1, bad.second, CNO));
        EXPECT_EQ(bad.second, cs->getElement(bad.first)->getInt32(1));
        // One telegram means that neither times nor amplitude nor a new frequency were told to the
        // clients.
        ASSERT_EQ(1u, sink.toClients.size()) << "the acknowledgement alone";
        EXPECT_EQ(bad.second, lastAck(bad.first, 1));
        EXPECT_TRUE(sink.toController.empty());
        EXPECT_EQ(59, cs->getElement(Param::VormdFreq)->getInt32(1));
        EXPECT_TRUE(trace->contains("no resonance")) << trace->text();
    }
}

TEST_F(KeltbEngine, RowsOneSideHoldsAloneAndTheMovedAxisRows) {
    start("keltb");
    EXPECT_EQ(220, cs->getElementCount());
    EXPECT_EQ(202, uc->getElementCount());

    csTelegram(tgSet(Param::LanReset, 0, 1, CNO));
    EXPECT_EQ(1, cs->getElement(Param::LanReset)->getInt32(0));
    EXPECT_EQ(1, lastAck(Param::LanReset));
    EXPECT_TRUE(sink.toController.empty()) << "the server's own value";
    sink.clear();
    csTelegram(tgGet(Param::LanReset, 0));
    EXPECT_TRUE(trace->contains("Unexpected CS Telegram"));
    EXPECT_TRUE(sink.toClients.empty());

    // The client side's hump switch stands at the controller's position row 1104.
    const int humpSwitch = 1104;
    csTelegram(tgSet(humpSwitch, 2, 1));
    EXPECT_TRUE(sentToController(UC_SET, humpSwitch, 2));
    freshTrace();
    ucTelegram(tgTell(12362, 0, 1));
    EXPECT_TRUE(trace->contains("Invalid address in UC TELL")) << trace->text();

    // The triple mode is neither set nor read, and its reports are dropped.
    const int triple = 12347;
    for (const UcTelegram& t : {tgSet(triple, 0, 1), tgGet(triple, 0)}) {
        // A fresh trace for each telegram, since both are refused with the same message and the
        // first would hide a missing second.
        freshTrace();
        csTelegram(t);
        EXPECT_TRUE(trace->contains("Unexpected CS Telegram"));
    }
    sink.clear();
    freshTrace();
    ucTelegram(tgTell(triple, 0, 1));
    EXPECT_FALSE(trace->contains("Unexpected")) << trace->text();
    EXPECT_TRUE(sink.toClients.empty());

    // The last valid index is 256, so this table holds 257 values, one more than the Vorm table
    // above.
    const int lut = 1423;
    csTelegram(tgSet(lut, 256, 9));
    EXPECT_TRUE(sentToController(UC_SET, lut, 256));
    csTelegram(tgSet(lut, 257, 9));
    EXPECT_TRUE(trace->contains("Invalid index in Cs SET"));
}

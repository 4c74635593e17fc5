/*
 * Drives the start-up procedure as a product image would: a client SET or a controller TELL goes
 * through the factory to the maker bound to that address, and the recording sink keeps what leaves
 * for the clients and the controller. The fixture tests first put parameter values into the
 * images, then send a telegram and compare messages, ACKs, queued SETs and stored values. The sink
 * accumulates, so tests with several phases clear it in between, while parameter values carry over
 * from one phase to the next. The last test calls the makers directly, without the fixture.
 */
#include "server/procedures/procstartup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "base/params.h"
#include "server/procedures/procchannel.h"
#include "server/procedures/procreg.h"
#include "server/tests/scanfixture.h"

namespace {

// The start-up procedure on the function starts and both output switches, and on
// the controller's report of the output state.
class Startup : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        // These rows react to a client SET. OutputActive below has no maker in that slot, only in
        // the controller's TELL slot, so tests reach it through controllerTell.
        for (int a : {96, 256, 321, 325, 1000}) bind(a, 0, mpCsScSt);
        bind(Param::OutputActive, 0, nullptr, mpCsScSt);
        addAll({18,  19,  22,  23,  29,  46,   80,   81,   88,   89,   126,
                144, 231, 235, 253, 257, 4146, 4147, 4150, 4269, 4270, 4281});
        addAll({454, 459}, 2);
        addAll({128, 4342, 4343}, 4);
        addAll({48}, 2);
        addTrigger(5, 1);
        put(Param::ChanConnect, 5, 1);  // channel 1 is a scanner channel
        // Limits of 10 V either way, in microvolts, span the whole DAC range of -32767 to 32767,
        // so clamping changes nothing until a test narrows them.
        for (int i = 0; i < 4; ++i) {
            put(Param::DacMax, 10000000, i);
            put(Param::DacMin, -10000000, i);
        }
        _scannerMd = MetaDataSet(255);
    }
    void outputsOn() {
        put(Param::OutputActive, 1);
        put(Param::OutputEnable, 1);
    }
    // The last match wins, since an address can be set more than once. The pointer refers into the
    // sink's vector: it is null without a match and dangles after a clear or a further queued
    // telegram.
    const UcTelegram* lastSetTo(int address) const {
        const UcTelegram* found = nullptr;
        for (const auto& t : sink.toController) {
            if (t.OpCode == UC_SET && t.Addr == address) found = &t;
        }
        return found;
    }
};

}  // namespace

TEST_F(Startup, FunctionStartNeedsActiveOutputs) {
    put(Param::OutputActive, 1);  // reported active, but the client switched them off
    put(Param::OutputEnable, 0);
    clientSet(Param::ScanRun, 1);
    EXPECT_EQ(std::vector<int>{2}, messageCodes());
    EXPECT_EQ(0, csv(Param::ScanRun));
    // A refused start is answered with the value that holds, 0, and the controller gets that 0 as
    // well, not the requested 1.
    EXPECT_EQ(0, lastAck(Param::ScanRun));
    EXPECT_EQ(std::vector<int>{0}, sets(Param::ScanRun));
    // Stopping is always allowed.
    sink.clear();
    clientSet(1000, 0);
    EXPECT_TRUE(messageCodes().empty());
}

TEST_F(Startup, ScanStartOutsideThePiezoRangeWarnsAndStarts) {
    outputsOn();
    put(Param::PiezoRangeX, 100);
    put(Param::PiezoRangeY, 100);
    put(Param::ScanLines, 3);
    put(Param::ScanCorner1X, -50);
    put(Param::ScanCorner1Y, -50);
    put(Param::ScanCorner2X, 50);
    put(Param::ScanCorner2Y, -50);
    // The step is stored in 1/1024 units: 102400 / 1024 = 100. Three lines make two steps, so y =
    // -50 + 2 * 100 = 150.
    put(Param::ScanLineStepY, 102400);  // two line steps of 100 take the far corners to y = 150
    clientSet(Param::ScanRun, 1);
    EXPECT_EQ(std::vector<int>{258}, messageCodes());
    EXPECT_EQ(1, csv(Param::ScanRun));
    EXPECT_EQ(std::vector<int>{1}, sets(Param::ScanRun));
    // Inside the range there is no warning.
    sink.clear();
    // 51200 / 1024 = 50, so the far corners now end at y = -50 + 2 * 50 = 50.
    put(Param::ScanLineStepY, 51200);
    clientSet(Param::ScanRun, 1);
    EXPECT_TRUE(messageCodes().empty());
}

TEST_F(Startup, ScanStartCarriesTheFrameMetadataUnlessAskedNotTo) {
    outputsOn();
    put(Param::PiezoRangeX, 0);  // every corner would be out of range
    put(Param::ScanCorner1X, 500);
    put(Param::ScanState, 2);  // a running scanner skips the range check
    _scannerMd.addDate(8194, 64);
    clientSet(Param::ScanRun, 1);
    EXPECT_TRUE(messageCodes().empty());
    ASSERT_NE(nullptr, lastSetTo(256));
    // The tag travels inside CNo and links the telegram to the metadata; 0 means that it carries
    // none.
    const int tag = ucTag(lastSetTo(256)->CNo);
    EXPECT_NE(0, tag);
    // Channel 1 is the only scanner channel, so the mask has come down to 1 << 1 = 2 and channel 0
    // must not receive the entry.
    EXPECT_EQ(2, _scannerMd.mask());
    EXPECT_EQ(64, metadata.current(1).value(8194));
    EXPECT_FALSE(metadata.current(0).contains(8194));

    // Value 2 suppresses the tag even in state 0, and state 1 suppresses it for both 0 and 1. A
    // plain 0 in state 0 is still tagged. Messages are not compared here, because the zero piezo
    // range matters again once the state is no longer 2.
    struct Case {
        int mode, value;
        bool tagged;
    } cases[] = {{0, 2, false}, {1, 1, false}, {1, 0, false}, {0, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SCOPED_TRACE(c.value);
        sink.clear();
        put(Param::ScanState, c.mode);
        clientSet(Param::ScanRun, c.value);
        ASSERT_NE(nullptr, lastSetTo(256));
        EXPECT_EQ(c.tagged, ucTag(lastSetTo(256)->CNo) != 0);
    }
}

TEST_F(Startup, ZFeedbackNeedsZInsideTheRegulatorLimits) {
    outputsOn();
    put(Param::ZControl, 0);
    put(Param::ZHold, 5);
    put(Param::ZLimitLoReg, 10);
    put(Param::ZLimitHiReg, 20);
    put(Param::ZOutCopy, 30);
    clientSet(Param::ZControl, 1);
    EXPECT_EQ(std::vector<int>{1793}, messageCodes());
    EXPECT_EQ(0, csv(Param::ZControl));
    EXPECT_EQ(0, lastAck(Param::ZControl));
    // Unlike a refused scan start, this refusal queues nothing for the controller, and the hold
    // value stays as it was.
    EXPECT_TRUE(sink.toController.empty());
    EXPECT_EQ(5, csv(Param::ZHold));
    sink.clear();
    put(Param::ZOutCopy, 15);
    clientSet(Param::ZControl, 1);
    EXPECT_TRUE(messageCodes().empty());
    EXPECT_EQ(1, csv(Param::ZControl));
    EXPECT_EQ(0, csv(Param::ZHold));
    // The hold at 144 is cleared before the feedback at 96 is switched on, so the order of the two
    // telegrams matters.
    EXPECT_EQ((std::vector<int>{144, 96}), setAddresses());
}

TEST_F(Startup, OutputsOnWaitForTheSecondSwitch) {
    put(Param::OutputEnable, 0);
    // Gives the controller image a known 0, so that the later checks show when the switch really
    // takes effect there.
    uc.getElement(321)->setInt32(0, 0);
    clientSet(Param::OutputEnable, 1);
    EXPECT_EQ(1, csv(Param::OutputEnable));
    EXPECT_EQ(1, lastAck(Param::OutputEnable));
    EXPECT_EQ(0, ucv(321));
    // The client sees its switch accepted, but the controller hears nothing until AsyncEn is on
    // too.
    EXPECT_TRUE(sets(Param::OutputEnable).empty());
    sink.clear();
    clientSet(Param::AsyncEn, 1);
    EXPECT_EQ(1, csv(Param::AsyncEn));
    EXPECT_EQ(std::vector<int>{1}, sets(Param::AsyncEn));
    // The second switch also delivers the request that was held back by the first one.
    EXPECT_EQ(std::vector<int>{1}, sets(Param::OutputEnable));
    EXPECT_EQ(1, ucv(321));
}

TEST_F(Startup, OutputsOffResetTheRegulatorAndExcitationInOrder) {
    put(Param::AsyncEn, 1);
    put(Param::OutputEnable, 1);
    put(Param::ZControl, 1);
    put(Param::GenRegOn, 7, 1);
    clientSet(Param::OutputEnable, 0);
    EXPECT_EQ(0, csv(Param::OutputEnable));
    EXPECT_EQ(std::vector<int>{0}, sets(Param::OutputEnable));
    std::vector<int> acks = ackAddresses();
    // ACKs sent before the reset are skipped; the comparison starts at the Z feedback and then
    // runs to the end, so an extra or reordered ACK fails it.
    auto from = std::find(acks.begin(), acks.end(), 96);
    ASSERT_NE(acks.end(), from);
    // 454 and 459 have two elements each, hence two ACKs in a row for both.
    EXPECT_EQ((std::vector<int>{96, 144, 454, 454, 459, 459, 231, 235, 4269, 253}),
              std::vector<int>(from, acks.end()));
    EXPECT_EQ(0, csv(Param::ZControl));
    EXPECT_EQ(0, csv(Param::GenRegOn, 1));
    EXPECT_EQ(1, csv(Param::GenRegOff, 0));
    EXPECT_EQ(1, csv(Param::GenRegOff, 1));
    // Without the second switch nothing is reset.
    sink.clear();
    put(Param::AsyncEn, 0);
    put(Param::ZControl, 1);
    // OutputEnable is already 0 here, but the SET still reaches the procedure; it is the missing
    // AsyncEn that leaves the feedback on.
    clientSet(Param::OutputEnable, 0);
    EXPECT_EQ(1, csv(Param::ZControl));
}

TEST_F(Startup, ControllerReportOfInactiveOutputsResets) {
    put(Param::AsyncEn, 1);
    put(Param::ZControl, 1);
    controllerTell(Param::OutputActive, 0);
    EXPECT_EQ(0, csv(Param::OutputActive));
    EXPECT_EQ(0, lastAck(Param::OutputActive));
    EXPECT_EQ(0, csv(Param::ZControl));
    sink.clear();
    put(Param::ZControl, 1);
    // Only a report of 0 resets; a report of 1 leaves the feedback alone.
    controllerTell(Param::OutputActive, 1);
    EXPECT_EQ(1, csv(Param::ZControl));
}

TEST_F(Startup, OutputValuesAreClampedToTheirLimits) {
    // Values are in DAC units, limits in microvolts: 4000000 * 32767 / 10000000 gives 13107. In
    // the crossed row the upper limit is 1638 and the lower one 2294; applying the lower one last
    // yields 2294.
    struct Case {
        int dac, upper, lower, result;
    } cases[] = {
        {3277, 2000000, -2000000, 3277},    // inside
        {32767, 4000000, -4000000, 13107},  // above the upper limit
        {-32767, 4000000, -4000000, -13107},
        {3277, 500000, 700000, 2294},  // crossed limits: the lower one wins
    };
    put(Param::AsyncEn, 1);
    for (int i = 0; i < 4; ++i) {
        put(Param::DacOut, cases[i].dac, i);
        put(Param::DacMax, cases[i].upper, i);
        put(Param::DacMin, cases[i].lower, i);
    }
    clientSet(Param::OutputEnable, 1);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].result, csv(Param::DacOut, i));
        // Each output is sent exactly once, including the one that needed no clamping.
        EXPECT_EQ(std::vector<int>{cases[i].result}, sets(Param::DacOut, i));
    }
}

// A maker is called with a running number and returns one procedure per call, then null when its
// list ends. The number therefore fixes the order of the procedures. The caller owns what it gets.
TEST(StartupMakers, RegulatorAndStartupRunInTheirOrder) {
    struct Case {
        GenericDate::MakeProc maker;
        bool startupFirst;
        bool positioning;  // the regulator is the Z positioning one
    } cases[] = {{mpCsStartupZ, false, false}, {mpUcStartup, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startupFirst);
        std::unique_ptr<Procedure> first(c.maker(90, 0));
        std::unique_ptr<Procedure> second(c.maker(91, 1));
        EXPECT_EQ(nullptr, c.maker(92, 2));
        Procedure* startup = c.startupFirst ? first.get() : second.get();
        Procedure* regulator = c.startupFirst ? second.get() : first.get();
        EXPECT_NE(nullptr, dynamic_cast<ProcCsStartup*>(startup));
        EXPECT_NE(nullptr, dynamic_cast<ProcCsReg*>(regulator));
        // The positioning regulator also passes the ProcCsReg cast above, so only this narrower
        // cast tells the two kinds apart.
        EXPECT_EQ(c.positioning, dynamic_cast<ProcCsRegM*>(regulator) != nullptr);
    }
    std::unique_ptr<Procedure> alone(mpCsScSt(93, 0));
    EXPECT_NE(nullptr, dynamic_cast<ProcCsStartup*>(alone.get()));
    EXPECT_EQ(nullptr, mpCsScSt(94, 1));
}

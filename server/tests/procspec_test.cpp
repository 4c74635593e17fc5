#include "server/procedures/procspec.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "server/procedures/procchannel.h"
#include "server/tests/scanfixture.h"

namespace {

constexpr int UNITS = 4;

// Four spectroscopy units, with channel 0 on the trigger of unit 0 and channel 1
// on the trigger of unit 1.
class Spectroscopy : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        for (int a : {592, 593, 594, 595, 599, 601, 602, 603, 611, 612, 5376, 5377}) {
            bind(a, UNITS, mpCsSpec);
        }
        bind(598, UNITS, mpCsSpec, mpCsSpec);
        bind(1598, UNITS + 2, mpCsSpec);  // an array longer than the units
        bind(4208, 0, mpCsSoSp);
        bind(12891, 2, mpCsZSpec);
        bind(896, 0, mpCsFft);
        bind(897, 0, mpCsFft);
        bind(900, 4, mpCsFft);
        addAll({41, 116, 216, 257, 336, 337, 472, 766, 767, 907, 912, 4150, 4180, 4209, 4210, 4211,
                4212, 4213, 4485});
        addAll({48, 50, 51, 54, 59}, 4);
        addAll({5378}, UNITS);
        addAll({12887, 12888, 12889}, 2);
        bind(323, 4, nullptr, nullptr, GenericDate::FLAG_NEVER_VALID);
        addTrigger(30, 3);
        addTrigger(31, 3);
        addTrigger(40, 6);
        put(48, 30, 0);
        put(48, 31, 1);
        put(48, 40, 2);
        put(48, 40, 3);
        for (auto& set : _specMd) set = MetaDataSet(255);
        _stepScanMd = MetaDataSet(255);
        for (int i = 0; i < UNITS; ++i) put(599, -1, i);
    }
    // A DAC sweep of unit i from start to end in client units.
    void dacSweep(int unit, int start, int end) {
        put(599, 0, unit);
        put(5376, start, unit);
        put(5377, end, unit);
    }
};

}  // namespace

TEST_F(Spectroscopy, PointCountFollowsTheDacSteps) {
    dacSweep(0, 0, 3);  // 0 .. 10 DAC steps
    clientSet(594, 100, 0);
    EXPECT_EQ(11, csv(594, 0));
    EXPECT_EQ((std::vector<int>{100, 11}), sets(594, 0));
    EXPECT_EQ(0, csv(592, 0));
    EXPECT_EQ(10, csv(593, 0));
    EXPECT_EQ(11, _specMd[0].value(8194));
    EXPECT_EQ(3, _specMd[0].value(8193));
    EXPECT_FALSE(_specMd[1].contains(8194));
    // Only unit 0's channel receives the frame.
    EXPECT_EQ(11, metadata.current(0).value(8194));
    EXPECT_FALSE(metadata.current(1).contains(8194));
}

TEST_F(Spectroscopy, SweepDirectionAndReturnSetTheFrameKind) {
    struct Case {
        int start, end, back, kind;
    } cases[] = {{0, 300, 0, 3}, {0, 300, 1, 4}, {300, 0, 0, 5}, {300, 0, 1, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        SCOPED_TRACE(c.back);
        dacSweep(0, c.start, c.end);
        put(601, c.back, 0);
        clientSet(594, 50, 0);
        EXPECT_EQ(c.kind, _specMd[0].value(8193));
    }
}

TEST_F(Spectroscopy, EqualStartAndEndMoveTheEndTwoStepsUp) {
    dacSweep(0, 100, 100);  // 328 DAC steps
    clientSet(594, 10, 0);
    EXPECT_EQ(330, csv(593, 0));
    EXPECT_EQ(101, csv(5377, 0));  // back in client units
    EXPECT_EQ(101, lastAck(5377, 0));
}

TEST_F(Spectroscopy, ZeroSamplesCountAsOneForTheChannels) {
    dacSweep(1, 0, 300);
    clientSet(595, 0, 1);
    EXPECT_EQ(0, csv(595, 1));
    EXPECT_EQ(1, csv(50, 1));
    EXPECT_EQ(0, csv(51, 1));
    EXPECT_EQ(1, _specMd[1].value(8203));
    EXPECT_TRUE(sets(50, 0).empty());  // another unit's channel
    clientSet(595, 8, 1);
    EXPECT_EQ(8, csv(50, 1));
    EXPECT_EQ(3, csv(51, 1));
}

TEST_F(Spectroscopy, SecondUnitOnTheSameActorIsRefused) {
    dacSweep(0, 0, 300);
    dacSweep(1, 0, 300);
    clientSet(598, 1, 0);
    EXPECT_EQ(1, csv(598, 0));
    EXPECT_TRUE(messageCodes().empty());
    sink.clear();
    clientSet(598, 1, 1);
    EXPECT_EQ(std::vector<int>{513}, messageCodes());
    EXPECT_EQ(0, lastAck(4241));  // the actor
    EXPECT_EQ(0, csv(598, 1));
    EXPECT_EQ(0, lastAck(598, 1));
    // Another actor may run beside it.
    sink.clear();
    put(599, 2, 1);
    clientSet(598, 1, 1);
    EXPECT_TRUE(messageCodes().empty());
    EXPECT_EQ(1, csv(598, 1));
}

TEST_F(Spectroscopy, StartCarriesTheUnitsMetadata) {
    dacSweep(0, 0, 300);
    clientSet(598, 1, 0);
    const UcTelegram* start = nullptr;
    for (const auto& t : sink.toController) {
        if (t.Addr == 598 && t.Index == 0) start = &t;
    }
    ASSERT_NE(nullptr, start);
    EXPECT_EQ(1, start->Data[0]);
    EXPECT_NE(0, ucTag(start->CNo));
    EXPECT_EQ(638, metadata.current(0).value(8210));
    EXPECT_FALSE(metadata.current(1).contains(8210));
}

TEST_F(Spectroscopy, NoActorStopsTheUnit) {
    put(598, 1, 2);
    clientSet(5376, 40, 2);
    EXPECT_EQ(40, csv(5376, 2));
    EXPECT_EQ(0, csv(598, 2));
    EXPECT_EQ(0, lastAck(598, 2));
}

TEST_F(Spectroscopy, StopCommandClearsTheRunningState) {
    dacSweep(0, 0, 300);
    put(598, 1, 0);
    clientSet(612, 1, 0);
    EXPECT_EQ(0, csv(598, 0));
    EXPECT_EQ(0, sets(598, 0).back());
}

TEST_F(Spectroscopy, ControllerReportOfTheEnd) {
    put(598, 1, 3);
    controllerTell(598, 0, 3);
    EXPECT_EQ(0, csv(598, 3));
    EXPECT_EQ(0, ucv(598, 3));
    EXPECT_EQ(0, lastAck(598, 3));
}

TEST_F(Spectroscopy, UnitIndexBeyondTheUnitsIsRefused) {
    clientSet(1598, 1, UNITS + 1);
    EXPECT_EQ(std::vector<int>{16}, messageCodes());
}

TEST_F(Spectroscopy, PathIsRefusedWhileTheScannerRuns) {
    put(257, 2);
    clientSet(611, 1, 0);
    EXPECT_EQ(std::vector<int>{897}, messageCodes());
    EXPECT_EQ(0, csv(611, 0));
    sink.clear();
    put(257, 0);
    clientSet(611, 1, 0);  // no spectrometer: the path runs on the controller alone
    EXPECT_TRUE(messageCodes().empty());
    EXPECT_EQ(std::vector<int>{1}, sets(611, 0));
}

TEST_F(Spectroscopy, GeneratorSweepIsQuantisedToTheClock) {
    ProcCsSpec p(90);
    // 4194304 / 4194304: one register step per frequency unit.
    int points = 11;
    int outStart = 0, outEnd = 0;
    EXPECT_FALSE(p.calculateFSpecParams(1000, 11000, &points, 4194304, &outStart, &outEnd, true));
    EXPECT_EQ(11, points);
    EXPECT_EQ(1000, outStart);
    EXPECT_EQ(12000, outEnd);
    // More points than register steps: one point per step, no division by 0.
    points = 70000;
    EXPECT_FALSE(p.calculateFSpecParams(1000, 4000, &points, 4194304, &outStart, &outEnd, true));
    EXPECT_EQ(49153, points);
    // No clock: nothing to quantise, the request stays.
    points = 5;
    EXPECT_FALSE(p.calculateFSpecParams(1000, 4000, &points, 0, &outStart, &outEnd, true));
    EXPECT_EQ(5, points);
    EXPECT_EQ(1000, outStart);
    EXPECT_EQ(4000, outEnd);
}

TEST_F(Spectroscopy, SoftSweepTriggersItsChannelsWithMetadata) {
    put(4209, 100);
    put(4210, 20);
    put(4211, 9);
    put(4212, 640);
    clientSet(4208, 0);
    EXPECT_EQ(std::vector<int>{1}, sets(323, 2));
    EXPECT_EQ(std::vector<int>{1}, sets(323, 3));
    EXPECT_TRUE(sets(323, 0).empty());
    EXPECT_EQ(12, _stepScanMd.mask());
    EXPECT_EQ(5, _stepScanMd.value(8193));
    EXPECT_EQ(80, _stepScanMd.value(8196));
    EXPECT_EQ(60, _stepScanMd.value(8198));
    EXPECT_EQ(9, metadata.current(2).value(8194));
    // The other command resets the trigger, without new metadata.
    sink.clear();
    clientSet(4208, 1);
    EXPECT_EQ(std::vector<int>{0}, sets(323, 2));
    EXPECT_EQ(0, ucTag(sink.toController.back().CNo));
}

TEST_F(Spectroscopy, ZSpectroscopyStartDescribesItsFrame) {
    put(12887, 10, 1);
    put(12888, 30, 1);
    put(12889, 64, 1);
    clientSet(12891, 1, 1);
    EXPECT_EQ(1, csv(12891, 1));
    // The value reaches the controller once more, forced, with the frame.
    EXPECT_EQ((std::vector<int>{1, 1}), sets(12891, 1));
    EXPECT_EQ(24800, metadata.current(0).value(8196));
    EXPECT_EQ(24800, metadata.current(0).value(8198));
    EXPECT_EQ(381, metadata.current(1).value(8210));
}

TEST_F(Spectroscopy, FftUpdateStateFramesTheMetadataChange) {
    addAll({906, 908, 909, 910}, 4);
    spec.dataGroups[5].id = 5;
    spec.dataGroups[5].algorithm = 1;
    put(59, 5, 1);
    clientSet(900, 2);
    std::vector<int> states;
    for (const auto& s : sink.toClients) {
        if (s.t.OpCode == UC_ACK && s.t.Addr == 907) states.push_back(s.value(1));
    }
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(0, states.front());
    EXPECT_EQ(1, states.back());
    EXPECT_EQ(1, csv(907));
    EXPECT_EQ(2, csv(900, 1));
}

/*
 * Drives the spectroscopy procedures by presetting values in the images, sending one client set or
 * controller report, and then comparing stored values, sent telegrams, acknowledgements and frame
 * metadata. The fixture binds the addresses to their procedure makers and connects channels to
 * triggers, which decides which channels a unit's settings and metadata reach. Metadata collect in
 * _specMd for each unit and in _stepScanMd for the software sweep, and are handed from there to
 * the channels. Both sets exist outside the fixture, so SetUp must renew them before a test relies
 * on missing entries.
 */
#include "server/procedures/procspec.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/params.h"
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
        // Bound on the controller side too, so that a report that the sweep has ended runs the
        // procedure and not only a client's set.
        bind(Param::SpecRun, UNITS, mpCsSpec, mpCsSpec);
        // Six elements, so index 5 is valid for the array and a refusal must come from the
        // procedure's own check against the units.
        bind(1598, UNITS + 2, mpCsSpec);  // an array longer than the units
        bind(Param::SoftSpRun, 0, mpCsSoSp);
        bind(Param::RampStart, 2, mpCsZSpec);
        bind(Param::FftFreqLo, 0, mpCsFft);
        bind(Param::FftFreqHi, 0, mpCsFft);
        bind(Param::FftYMode, 4, mpCsFft);
        addAll({41, 116, 216, 257, 336, 337, 472, 766, 767, 907, 912, 4150, 4180, 4209, 4210, 4211,
                4212, 4213, 4485});
        addAll({48, 50, 51, 54, 59}, 4);
        addAll({5378}, UNITS);
        addAll({12887, 12888, 12889}, 2);
        bind(Param::Sample, 4, nullptr, nullptr, GenericDate::FLAG_NEVER_VALID);
        addTrigger(30, 3);
        addTrigger(31, 3);
        addTrigger(40, 6);
        // Triggers 30 and 31 lead to one channel each, while trigger 40 serves channels 2 and 3
        // together, as the software sweep test expects.
        put(Param::ChanConnect, 30, 0);
        put(Param::ChanConnect, 31, 1);
        put(Param::ChanConnect, 40, 2);
        put(Param::ChanConnect, 40, 3);
        // Fresh sets drop the entries of earlier tests; the mask 255 has the bits of channels 0 to
        // 7 set.
        for (auto& set : _specMd) set = MetaDataSet(255);
        _stepScanMd = MetaDataSet(255);
        // -1 means that no actor is chosen, so a unit counts as unconfigured until a test selects
        // one, usually through dacSweep.
        for (int i = 0; i < UNITS; ++i) put(Param::SpecKind, -1, i);
    }
    // A DAC sweep of unit i from start to end in client units.
    void dacSweep(int unit, int start, int end) {
        put(Param::SpecKind, 0, unit);
        put(Param::SpecStart, start, unit);
        put(Param::SpecEnd, end, unit);
    }
};

}  // namespace

TEST_F(Spectroscopy, PointCountFollowsTheDacSteps) {
    dacSweep(0, 0, 3);  // 0 .. 10 DAC steps
    clientSet(Param::SpecPoints, 100, 0);
    // Steps 0 to 10 are 11 distinct positions, so 100 requested points are cut to 11. The
    // controller gets both the request and the corrected value.
    EXPECT_EQ(11, csv(Param::SpecPoints, 0));
    EXPECT_EQ((std::vector<int>{100, 11}), sets(Param::SpecPoints, 0));
    EXPECT_EQ(0, csv(Param::ZRawStart, 0));
    EXPECT_EQ(10, csv(Param::ZRawEnd, 0));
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
    // The kind is 3, plus 2 for a falling sweep, plus 1 with return: 300 down to 0 with return
    // gives 3 + 2 + 1 = 6.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        SCOPED_TRACE(c.back);
        dacSweep(0, c.start, c.end);
        put(Param::SpecReturn, c.back, 0);
        clientSet(Param::SpecPoints, 50, 0);
        EXPECT_EQ(c.kind, _specMd[0].value(8193));
    }
}

TEST_F(Spectroscopy, EqualStartAndEndMoveTheEndTwoStepsUp) {
    dacSweep(0, 100, 100);  // 328 DAC steps
    clientSet(Param::SpecPoints, 10, 0);
    // The end moves from 328 to 330 so that the sweep has a length. At 328 steps for 100 client
    // units, 330 is about 100.6 units, which rounds to the 101 the client is told.
    EXPECT_EQ(330, csv(Param::ZRawEnd, 0));
    EXPECT_EQ(101, csv(Param::SpecEnd, 0));  // back in client units
    EXPECT_EQ(101, lastAck(Param::SpecEnd, 0));
}

TEST_F(Spectroscopy, ZeroSamplesCountAsOneForTheChannels) {
    dacSweep(1, 0, 300);
    clientSet(Param::SpecAverage, 0, 1);
    // The unit keeps the 0 the client asked for; only the channel's point count is raised to 1.
    EXPECT_EQ(0, csv(Param::SpecAverage, 1));
    EXPECT_EQ(1, csv(Param::ChanPoints, 1));
    EXPECT_EQ(0, csv(Param::ChanAverage, 1));
    EXPECT_EQ(1, _specMd[1].value(8203));
    EXPECT_TRUE(sets(Param::ChanPoints, 0).empty());  // another unit's channel
    clientSet(Param::SpecAverage, 8, 1);
    EXPECT_EQ(8, csv(Param::ChanPoints, 1));
    // The channel's average is the power of two of the sample count: 8 samples give 3, and the
    // single sample above gave 0.
    EXPECT_EQ(3, csv(Param::ChanAverage, 1));
}

TEST_F(Spectroscopy, SecondUnitOnTheSameActorIsRefused) {
    dacSweep(0, 0, 300);
    dacSweep(1, 0, 300);
    clientSet(Param::SpecRun, 1, 0);
    EXPECT_EQ(1, csv(Param::SpecRun, 0));
    EXPECT_TRUE(messageCodes().empty());
    sink.clear();
    clientSet(Param::SpecRun, 1, 1);
    // Both units use actor 0 and unit 0 is running, so message 513 names that actor. The ACK with
    // 0 tells the client that its start did not take effect.
    EXPECT_EQ(std::vector<int>{513}, messageCodes());
    EXPECT_EQ(0, lastAck(Param::SrvMsgPar));  // the actor
    EXPECT_EQ(0, csv(Param::SpecRun, 1));
    EXPECT_EQ(0, lastAck(Param::SpecRun, 1));
    // Another actor may run beside it.
    sink.clear();
    put(Param::SpecKind, 2, 1);
    clientSet(Param::SpecRun, 1, 1);
    EXPECT_TRUE(messageCodes().empty());
    EXPECT_EQ(1, csv(Param::SpecRun, 1));
}

TEST_F(Spectroscopy, StartCarriesTheUnitsMetadata) {
    dacSweep(0, 0, 300);
    clientSet(Param::SpecRun, 1, 0);
    // Points into the sink's vector, so no further telegram may be sent while it is in use.
    const UcTelegram* start = nullptr;
    for (const auto& t : sink.toController) {
        if (t.Addr == 598 && t.Index == 0) start = &t;
    }
    ASSERT_NE(nullptr, start);
    EXPECT_EQ(1, start->Data[0]);
    // The tag in the number links the start to its frame metadata; 0 would mean that none belongs
    // to it.
    EXPECT_NE(0, ucTag(start->CNo));
    EXPECT_EQ(638, metadata.current(0).value(8210));
    EXPECT_FALSE(metadata.current(1).contains(8210));
}

TEST_F(Spectroscopy, NoActorStopsTheUnit) {
    put(Param::SpecRun, 1, 2);
    // Unit 2 still has actor -1 from SetUp. The new start value is stored all the same, but the
    // run state falls to 0 and the client is told.
    clientSet(Param::SpecStart, 40, 2);
    EXPECT_EQ(40, csv(Param::SpecStart, 2));
    EXPECT_EQ(0, csv(Param::SpecRun, 2));
    EXPECT_EQ(0, lastAck(Param::SpecRun, 2));
}

TEST_F(Spectroscopy, StopCommandClearsTheRunningState) {
    dacSweep(0, 0, 300);
    put(Param::SpecRun, 1, 0);
    clientSet(Param::SpecStop, 1, 0);
    EXPECT_EQ(0, csv(Param::SpecRun, 0));
    EXPECT_EQ(0, sets(Param::SpecRun, 0).back());
}

TEST_F(Spectroscopy, ControllerReportOfTheEnd) {
    put(Param::SpecRun, 1, 3);
    // The report alone has to clear the state in both images and inform the clients, as no client
    // telegram is involved.
    controllerTell(Param::SpecRun, 0, 3);
    EXPECT_EQ(0, csv(Param::SpecRun, 3));
    EXPECT_EQ(0, ucv(598, 3));
    EXPECT_EQ(0, lastAck(Param::SpecRun, 3));
}

TEST_F(Spectroscopy, UnitIndexBeyondTheUnitsIsRefused) {
    clientSet(1598, 1, UNITS + 1);
    EXPECT_EQ(std::vector<int>{16}, messageCodes());
}

TEST_F(Spectroscopy, PathIsRefusedWhileTheScannerRuns) {
    put(Param::ScanState, 2);
    clientSet(Param::PathSpectro, 1, 0);
    EXPECT_EQ(std::vector<int>{897}, messageCodes());
    // The refused value must not be stored, or the image would show a path that was never started.
    EXPECT_EQ(0, csv(Param::PathSpectro, 0));
    sink.clear();
    put(Param::ScanState, 0);
    clientSet(Param::PathSpectro, 1, 0);  // no spectrometer: the path runs on the controller alone
    EXPECT_TRUE(messageCodes().empty());
    EXPECT_EQ(std::vector<int>{1}, sets(Param::PathSpectro, 0));
}

TEST_F(Spectroscopy, GeneratorSweepIsQuantisedToTheClock) {
    ProcCsSpec p(90);
    // This procedure is built by hand and not by the factory, so it has to be given its context
    // before use.
    p.setContext(&factory->context());
    // 4194304 / 4194304: one register step per frequency unit.
    int points = 11;
    int outStart = 0, outEnd = 0;
    EXPECT_FALSE(p.calculateFSpecParams(1000, 11000, &points, 4194304, &outStart, &outEnd, true));
    EXPECT_EQ(11, points);
    EXPECT_EQ(1000, outStart);
    // Eleven points over 10000 have ten intervals of 1000. The returned end lies one interval
    // behind the last point: 1000 + 11 * 1000 = 12000.
    EXPECT_EQ(12000, outEnd);
    // More points than register steps: one point per step, no division by 0.
    points = 70000;
    EXPECT_FALSE(p.calculateFSpecParams(1000, 4000, &points, 4194304, &outStart, &outEnd, true));
    // 49152 register steps plus the starting point.
    EXPECT_EQ(49153, points);
    // No clock: nothing to quantise, the request stays.
    points = 5;
    EXPECT_FALSE(p.calculateFSpecParams(1000, 4000, &points, 0, &outStart, &outEnd, true));
    EXPECT_EQ(5, points);
    EXPECT_EQ(1000, outStart);
    EXPECT_EQ(4000, outEnd);
}

TEST_F(Spectroscopy, SoftSweepTriggersItsChannelsWithMetadata) {
    put(Param::SoftSpStart, 100);
    put(Param::SoftSpEnd, 20);
    put(Param::SoftSpSteps, 9);
    put(Param::SoftSpUnitX, 640);
    clientSet(Param::SoftSpRun, 0);
    EXPECT_EQ(std::vector<int>{1}, sets(Param::Sample, 2));
    EXPECT_EQ(std::vector<int>{1}, sets(Param::Sample, 3));
    EXPECT_TRUE(sets(Param::Sample, 0).empty());
    // Bits 2 and 3 for the two channels on trigger 40: 4 + 8 = 12.
    EXPECT_EQ(12, _stepScanMd.mask());
    EXPECT_EQ(5, _stepScanMd.value(8193));
    // From 100 down to 20 without return gives kind 5, as for a unit's sweep. The range is 100 -
    // 20 = 80 and the centre (100 + 20) / 2 = 60.
    EXPECT_EQ(80, _stepScanMd.value(8196));
    EXPECT_EQ(60, _stepScanMd.value(8198));
    EXPECT_EQ(9, metadata.current(2).value(8194));
    // The other command resets the trigger, without new metadata.
    sink.clear();
    clientSet(Param::SoftSpRun, 1);
    EXPECT_EQ(std::vector<int>{0}, sets(Param::Sample, 2));
    EXPECT_EQ(0, ucTag(sink.toController.back().CNo));
}

TEST_F(Spectroscopy, ZSpectroscopyStartDescribesItsFrame) {
    put(Param::RampLimit1, 10, 1);
    put(Param::RampLimit2, 30, 1);
    put(Param::RampPoints, 64, 1);
    clientSet(Param::RampStart, 1, 1);
    EXPECT_EQ(1, csv(Param::RampStart, 1));
    // The value reaches the controller once more, forced, with the frame.
    EXPECT_EQ((std::vector<int>{1, 1}), sets(Param::RampStart, 1));
    // The limits 10 and 30 lie 20 apart and have their middle at 20, so range and centre come out
    // equal, both 20 * 1240 = 24800.
    EXPECT_EQ(24800, metadata.current(0).value(8196));
    EXPECT_EQ(24800, metadata.current(0).value(8198));
    EXPECT_EQ(381, metadata.current(1).value(8210));
}

TEST_F(Spectroscopy, FftUpdateStateFramesTheMetadataChange) {
    addAll({906, 908, 909, 910}, 4);
    spec.dataGroups[5].id = 5;
    spec.dataGroups[5].algorithm = 1;
    // Puts channel 1 into the data group prepared above.
    put(Param::ChanDGroup, 5, 1);
    clientSet(Param::FftYMode, 2);
    std::vector<int> states;
    for (const auto& s : sink.toClients) {
        // Collects the states in the order the clients saw them: 0 must come before the metadata
        // change and 1 after it, so that a client does not use half-changed metadata.
        if (s.t.OpCode == UC_ACK && s.t.Addr == 907) states.push_back(s.value(1));
    }
    // Stops the test here if fewer than two states came, since front() and back() need a filled
    // list.
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(0, states.front());
    EXPECT_EQ(1, states.back());
    EXPECT_EQ(1, csv(Param::FftReload));
    // The set named no index, yet the mode also has to arrive at index 1.
    EXPECT_EQ(2, csv(Param::FftYMode, 1));
}

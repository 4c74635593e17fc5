#include "server/procedures/procscan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/params.h"
#include "server/procedures/procchannel.h"
#include "server/tests/scanfixture.h"

namespace {

constexpr int NEVER_VALID = GenericDate::FLAG_NEVER_VALID;

// The server-stepped scan on its parameters, with the command parameters never
// valid on the controller side as the product images have them. Channel 0 samples
// on the step trigger (type 6).
class StepScan : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        for (int a : {4192, 4193, 4194, 4197}) bind(a, 0, mpCsSscn);
        bind(Param::StepForward, 2, nullptr, nullptr, NEVER_VALID);
        bind(Param::StepBack, 2, nullptr, nullptr, NEVER_VALID);
        bind(Param::Sample, 4, nullptr, nullptr, NEVER_VALID);
        bind(Param::Wait, 0, nullptr, nullptr, NEVER_VALID);
        addAll({4195, 4196, 4198});
        addAll({640, 644}, 2);
        addAll({48, 54}, 4);
        addTrigger(60, 6);
        put(Param::ChanConnect, 60, 0);
        put(Param::StepFreq, 100, 0);      // X waits 1000 / 100 + 30 ms
        put(Param::StepFreq, 50, 1);       // Y waits 50 ms
        put(Param::SscnDwell, 7);          // dwell
        put(Param::ChanSamples, 4000, 0);  // sampling waits 4000 * 2.5 / 1000 + 1 ms
        _stepScanMd = MetaDataSet(255);
    }
    void configure(int xPoints, int yPoints, int xReturn, int yReturn, int mode) {
        put(Param::SscnPointsX, xPoints);
        put(Param::SscnPointsY, yPoints);
        put(Param::SscnReturnX, xReturn);
        put(Param::SscnReturnY, yReturn);
        put(Param::SscnMode, mode);
    }
    // Command telegrams (those carrying a procedure number) queued since the last call.
    std::vector<UcTelegram> freshCommands() {
        std::vector<UcTelegram> out;
        for (size_t i = _seen; i < sink.toController.size(); ++i) {
            if (ucPairing(sink.toController[i].CNo) != 0) out.push_back(sink.toController[i]);
        }
        _seen = sink.toController.size();
        return out;
    }
    void acknowledge(const UcTelegram& t) {
        UcTelegram ack = tgAck(t.Addr, t.Index, t.CNo, UC_REASON_OK, t.Data[0]);
        factory->processUcTelegram(&ack);
    }
    static std::string name(const UcTelegram& t) {
        switch (t.Addr) {
            case 645:
                return t.Index == 0 ? "X+" : "Y+";
            case 646:
                return t.Index == 0 ? "X-" : "Y-";
            case 323:
                return t.Data[0] ? "T1" : "T0";
            case 324:
                switch (t.Data[0]) {
                    case 40:
                        return "wX";
                    case 50:
                        return "wY";
                    case 7:
                        return "d";
                    case 11:
                        return "s";
                }
                return "w" + std::to_string(t.Data[0]);
        }
        return std::to_string(t.Addr);
    }
    // Plays the controller: acknowledges each command and records it, checking that
    // no second command is sent before the first is acknowledged.
    std::string runToEnd() {
        std::string trail;
        for (int guard = 0; guard < 10000; ++guard) {
            std::vector<UcTelegram> fresh = freshCommands();
            if (fresh.empty()) break;
            EXPECT_EQ(1u, fresh.size()) << "after " << trail;
            for (const auto& t : fresh) {
                trail += (trail.empty() ? "" : " ") + name(t);
                acknowledge(t);
            }
        }
        return trail;
    }

    size_t _seen = 0;
};

}  // namespace

TEST_F(StepScan, TwoLinesAlongXThenBackToTheStart) {
    configure(2, 1, 2, 1, 0);
    clientSet(Param::SscnState, 1);
    EXPECT_EQ(1, csv(Param::SscnState));
    EXPECT_EQ((std::vector<int>{1}), sets(Param::StepAxisEnable, 0));
    EXPECT_EQ((std::vector<int>{1}), sets(Param::StepAxisEnable, 1));
    // The frame travels with the first command.
    ASSERT_FALSE(sink.toController.empty());
    EXPECT_NE(0, ucTag(sink.toController.back().CNo));
    EXPECT_EQ(3, metadata.current(0).value(8194));
    EXPECT_EQ(2, metadata.current(0).value(8195));
    EXPECT_EQ(3, metadata.current(0).value(8193));
    EXPECT_EQ(
        "T1 s X+ wX d T0 s X+ wX d T0 s "  // first line: three points
        "X- wX X- wX Y+ wY d "             // return and the step to the next line
        "T0 s X+ wX d T0 s X+ wX d T0 s "  // second line
        "X- wX X- wX Y- wY",               // back to the start
        runToEnd());
    EXPECT_EQ(0, csv(Param::SscnState));
    EXPECT_EQ(0, lastAck(Param::SscnState));
    EXPECT_EQ(nullptr, ProcCsSscn::singleton());
    EXPECT_EQ(0, factory->liveCount());
}

TEST_F(StepScan, ModeTwoRunsLinesAlongYWithoutAnXStep) {
    configure(1, 2, 1, 2, 2);
    clientSet(Param::SscnState, 1);
    EXPECT_EQ(
        "T1 s Y+ wY d T0 s Y+ wY d T0 s "
        "Y- wY Y- wY "
        "T0 s Y+ wY d T0 s Y+ wY d T0 s "
        "Y- wY Y- wY",
        runToEnd());
    EXPECT_EQ(0, csv(Param::SscnState));
}

TEST_F(StepScan, TriggerOfSeveralChannelsWaitsForEveryAcknowledgement) {
    put(Param::ChanConnect, 60, 1);
    configure(1, 1, 1, 1, 0);
    clientSet(Param::SscnState, 1);
    std::vector<UcTelegram> first = freshCommands();
    ASSERT_EQ(2u, first.size());  // 323[0] and 323[1]
    acknowledge(first[0]);
    EXPECT_TRUE(freshCommands().empty());
    acknowledge(first[1]);
    std::vector<UcTelegram> next = freshCommands();
    ASSERT_EQ(1u, next.size());
    EXPECT_EQ(324, next[0].Addr);
}

TEST_F(StepScan, WithoutStepTriggeredChannelsTheStepsStillRun) {
    put(Param::ChanConnect, 0, 0);
    configure(1, 1, 1, 1, 0);
    clientSet(Param::SscnState, 1);
    EXPECT_EQ("X+ wX d X- wX Y+ wY d X+ wX d X- wX Y- wY", runToEnd());
    EXPECT_EQ(0, csv(Param::SscnState));
}

TEST_F(StepScan, CountsOfZeroRefuseTheStart) {
    configure(2, 0, 2, 1, 0);
    clientSet(Param::SscnState, 1);
    EXPECT_EQ(0, csv(Param::SscnState));
    EXPECT_EQ(0, lastAck(Param::SscnState));
    EXPECT_TRUE(freshCommands().empty());
    EXPECT_EQ(0, factory->liveCount());
}

TEST_F(StepScan, ChangesDuringARunGoToTheRunningInstanceAndAreRolledBack) {
    configure(2, 1, 2, 1, 0);
    clientSet(Param::SscnState, 1);
    ASSERT_EQ(1u, freshCommands().size());
    clientSet(Param::SscnPointsX, 9);
    EXPECT_EQ(2, csv(Param::SscnPointsX));
    EXPECT_EQ(2, lastAck(Param::SscnPointsX));
    // A second start is taken by the running instance and sends nothing new.
    clientSet(Param::SscnState, 1);
    EXPECT_EQ(1, csv(Param::SscnState));
    EXPECT_TRUE(freshCommands().empty());
    EXPECT_EQ(1, factory->liveCount());
}

TEST_F(StepScan, PauseHoldsTheNextCommandUntilResumed) {
    configure(2, 1, 2, 1, 0);
    clientSet(Param::SscnState, 1);
    std::vector<UcTelegram> first = freshCommands();
    ASSERT_EQ(1u, first.size());
    clientSet(Param::SscnState, 2);
    EXPECT_EQ(2, csv(Param::SscnState));
    acknowledge(first[0]);
    EXPECT_TRUE(freshCommands().empty());
    clientSet(Param::SscnState, 1);
    EXPECT_EQ(1, csv(Param::SscnState));
    std::vector<UcTelegram> next = freshCommands();
    ASSERT_EQ(1u, next.size());
    EXPECT_EQ("s", name(next[0]));
}

TEST_F(StepScan, ResumeOrStopBeforeThePausedCommandIsAcknowledgedKeepsOneCommandInFlight) {
    for (int command : {1, 0}) {
        SCOPED_TRACE(command);
        sink.clear();
        _seen = 0;
        configure(2, 1, 2, 1, 0);
        put(Param::SscnState, 0);
        clientSet(Param::SscnState, 1);
        std::vector<UcTelegram> first = freshCommands();
        ASSERT_EQ(1u, first.size());
        clientSet(Param::SscnState, 2);
        clientSet(Param::SscnState, command);  // before the controller answers the first trigger
        EXPECT_EQ(1, csv(Param::SscnState));
        EXPECT_TRUE(freshCommands().empty());
        acknowledge(first[0]);
        // runToEnd fails when two commands are in flight at once.
        const std::string trail = runToEnd();
        EXPECT_EQ(command == 1 ? "s X+ wX d T0 s X+ wX d T0 s X- wX X- wX Y+ wY d "
                                 "T0 s X+ wX d T0 s X+ wX d T0 s X- wX X- wX Y- wY"
                               : "",
                  trail);
        EXPECT_EQ(0, csv(Param::SscnState));
        EXPECT_EQ(0, factory->liveCount());
    }
}

TEST_F(StepScan, StopReturnsToTheStartFromWhereTheScanIs) {
    configure(2, 1, 2, 1, 0);
    clientSet(Param::SscnState, 1);
    // Run up to the first step forward.
    for (int i = 0; i < 3; ++i) {
        std::vector<UcTelegram> fresh = freshCommands();
        ASSERT_EQ(1u, fresh.size());
        acknowledge(fresh[0]);
    }
    clientSet(Param::SscnState, 0);
    EXPECT_EQ(1, lastAck(Param::SscnState));  // still running while it returns
    // The step wait in flight is acknowledged, then the way back runs.
    EXPECT_EQ("wX X- wX", runToEnd());
    EXPECT_EQ(0, csv(Param::SscnState));
    EXPECT_EQ(0, factory->liveCount());
}

// ---------------------------------------------------------------------------
// The controller's step scan

using ControllerStepScan = ScanTest;

TEST_F(ControllerStepScan, PointsGoToTheStepChannelsOfTheProductOnly) {
    for (int a : {735, 5643}) bind(a, 0, mpCsStepScan);
    addAll({734});
    addAll({48, 50}, 4);
    addTrigger(80, 8);
    for (int i = 0; i < 4; ++i) put(Param::ChanConnect, 80, i);
    spec.dataChannels = 3;
    clientSet(Param::StepPoints, 64);
    EXPECT_EQ(64, csv(Param::StepPoints));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(std::vector<int>{64}, sets(Param::ChanPoints, i)) << i;
    EXPECT_TRUE(sets(Param::ChanPoints, 3).empty());  // one past the product's channels
    clientSet(Param::StepDivider, 1000);
    EXPECT_EQ(512, csv(Param::StepDivider));
    EXPECT_EQ(9, csv(Param::StepExp));
}

// ---------------------------------------------------------------------------
// Product scan starts

using ProductScan = ScanTest;

TEST_F(ProductScan, StartsDescribeTheirFrame) {
    struct Case {
        GenericDate::MakeProc maker;
        int k, unit;
    } cases[] = {{mpCsXYScan, 1240, 381}, {mpCsLomviScSt, 1, 3712}};
    addAll({16711, 16712, 16713, 16714, 16715, 16716}, 2);
    addAll({48}, 2);
    addTrigger(5, 1);
    put(Param::ChanConnect, 5, 1);
    put(Param::AreaXMin, 10, 1);
    put(Param::AreaXMax, 30, 1);
    put(Param::AreaYMin, -40, 1);
    put(Param::AreaYMax, 0, 1);
    put(Param::AreaPixels, 128, 1);
    put(Param::AreaLines, 64, 1);
    int address = 16720;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        bind(address, 2, c.maker);
        clientSet(address, 1, 1);
        EXPECT_EQ((std::vector<int>{1, 1}), sets(address, 1));
        const MetaDataSet md = metadata.current(1);
        EXPECT_EQ(c.k * 20, md.value(8196));
        EXPECT_EQ(c.k * 40, md.value(8197));
        EXPECT_EQ(c.k * 20, md.value(8198));
        EXPECT_EQ(c.k * -20, md.value(8199));
        EXPECT_EQ(c.unit, md.value(8210));
        EXPECT_EQ(128, md.value(8194));
        EXPECT_FALSE(metadata.current(0).contains(8196));
        // A stop carries no frame.
        sink.clear();
        clientSet(address, 0, 1);
        ASSERT_FALSE(sink.toController.empty());
        EXPECT_EQ(0, ucTag(sink.toController.back().CNo));
        ++address;
    }
}

TEST_F(ProductScan, NelkoStartTakesItsFrameFromThePixelCounts) {
    bind(Param::GeomPublish, 0, mpCsNelkoScSt);
    addAll({20504, 20505, 48});
    addTrigger(5, 1);
    put(Param::ChanConnect, 5);
    put(Param::GeomPixels, 200);
    put(Param::GeomLines, 100);
    clientSet(Param::GeomPublish, 0);
    EXPECT_EQ(std::vector<int>{0}, sets(Param::GeomPublish));
    EXPECT_EQ(128, metadata.current(0).value(8210));
    EXPECT_EQ(200, metadata.current(0).value(8196));
    EXPECT_EQ(50, metadata.current(0).value(8199));
}

// ---------------------------------------------------------------------------
// Detector mode

using DetectorMode = ScanTest;

TEST_F(DetectorMode, FourStatesAndTheirReadBack) {
    spec.code = 0x800000;
    bind(Param::FexaScType, 2, mpCsScnd);
    addAll({962, 964, 965, 966}, 2);
    struct Case {
        int mode;
        int m962, m965, m966, m964;
        int readBack;
    } cases[] = {
        {1, 1, 819, 1, 0, 1}, {2, 1, 2948, 0, 1, 2}, {3, 1, 5, 1, 0, 3}, {9, 0, 5, 1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        for (int a : {962, 964, 965, 966}) put(a, a == 965 ? 5 : 0, 1);
        put(Param::FexaExtSlop, 1, 1);
        clientSet(Param::FexaScType, c.mode, 1);
        EXPECT_EQ(c.m962, csv(Param::FexaSigCond, 1));
        EXPECT_EQ(c.m965, csv(Param::FexaExtThrs, 1));
        EXPECT_EQ(c.m966, csv(Param::FexaExtSlop, 1));
        EXPECT_EQ(c.m964, csv(Param::FexaExtTerm, 1));
        ProcCsScndG readBack(90);
        readBack.setContext(&factory->context());
        UcTelegram ack = tgAck(Param::FexaSigCond, 1, 90, UC_REASON_OK, c.m962);
        readBack.processUcTelegram(&ack);
        EXPECT_EQ(c.readBack, csv(Param::FexaScType, 1));
    }
}

// ---------------------------------------------------------------------------
// Lithography

namespace {

class Lithography : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        bind(Param::LithStart, 0, mpCsLith);
        for (int a : {499, 500, 501, 502}) bind(a, ProcCsLith::MAX_POINTS, mpCsLith);
        bind(503, 8, mpCsLith);
        addAll({16, 17, 24, 46, 257, 496, 725, 4146, 4147});
        put(Param::PiezoRangeX, 1000);
        put(Param::PiezoRangeY, 1000);
    }
    void path(int n) {
        put(Param::LithPoints, n);
        for (int i = 0; i < n; ++i) {
            put(Param::LithKind, 1, i);
            put(Param::LithX, i % 1000, i);
            put(Param::LithY, -(i % 500), i);
            put(Param::LithSpeed, 3, i);
        }
    }
    // The words the controller received for an array, in index order, and the
    // largest telegram it took.
    std::vector<int> received(int address, int* largest) const {
        std::vector<int> words;
        *largest = 0;
        for (const auto& t : sink.toController) {
            if (t.OpCode != UC_SET || t.Addr != address) continue;
            EXPECT_EQ(static_cast<int>(words.size()), t.Index);
            *largest = std::max(*largest, ucTotalBytes(&t));
            for (int i = 0; i < ucDataWords(&t); ++i) words.push_back(t.Data[i]);
        }
        return words;
    }
};

}  // namespace

TEST_F(Lithography, InvalidPointCountsAreRefused) {
    for (int n : {0, -3, ProcCsLith::MAX_POINTS + 1}) {
        SCOPED_TRACE(n);
        sink.clear();
        put(Param::LithPoints, n);
        clientSet(Param::LithStart, 1);
        EXPECT_EQ(std::vector<int>{770}, messageCodes());
        EXPECT_EQ(0, csv(Param::LithStart));
        EXPECT_EQ(0, lastAck(Param::LithStart));
        EXPECT_TRUE(sets(Param::LithKind).empty());
    }
}

TEST_F(Lithography, PathReachesTheControllerWhole) {
    const int n = 2500;
    path(n);
    put(Param::PiezoRangeX, 5000);
    put(Param::ScanCentreX, 100);
    put(Param::ScanCentreY, 200);
    clientSet(Param::LithStart, 1);
    EXPECT_TRUE(messageCodes().empty());
    int largest = 0;
    std::vector<int> xs = received(500, &largest);
    ASSERT_EQ(static_cast<size_t>(n), xs.size());
    EXPECT_LE(largest, 4096);
    std::vector<int> ys = received(501, &largest);
    std::vector<int> speeds = received(502, &largest);
    ASSERT_EQ(static_cast<size_t>(n), speeds.size());
    EXPECT_EQ(static_cast<size_t>(n), received(499, &largest).size());
    for (int i : {0, 1018, 1019, 2499}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(i % 1000 + 100, xs[static_cast<size_t>(i)]);
        EXPECT_EQ(200 - i % 500, ys[static_cast<size_t>(i)]);
        EXPECT_EQ(20, speeds[static_cast<size_t>(i)]);  // 3 * 10 / 1.49
    }
    // The start follows the path.
    EXPECT_EQ(std::vector<int>{1}, sets(Param::LithStart));
    EXPECT_EQ(498, sink.toController.back().Addr);
    EXPECT_EQ(1, csv(Param::LithStart));
}

TEST_F(Lithography, SpeedsAreConvertedWithoutOverflow) {
    struct Case {
        int speed;
        uint32_t sent;
    } cases[] = {{3, 20}, {300000000, 2013265920u}, {2147483647, 1526616913u}, {-5, 0}};
    path(4);
    for (int i = 0; i < 4; ++i) put(Param::LithSpeed, cases[i].speed, i);
    clientSet(Param::LithStart, 1);
    int largest = 0;
    std::vector<int> speeds = received(502, &largest);
    ASSERT_EQ(4u, speeds.size());
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].speed);
        EXPECT_EQ(cases[i].sent, static_cast<uint32_t>(speeds[static_cast<size_t>(i)]));
    }
}

TEST_F(Lithography, PointsBeyondThePiezoRangeAreReportedBySide) {
    path(2);
    put(Param::LithX, 1010, 1);  // exactly the range plus 10: accepted
    clientSet(Param::LithStart, 1);
    EXPECT_TRUE(messageCodes().empty());
    sink.clear();
    put(Param::LithStart, 0);
    put(Param::LithX, 1011, 1);
    put(Param::LithY, -1011, 1);
    clientSet(Param::LithStart, 1);
    EXPECT_EQ(std::vector<int>{771}, messageCodes());
    std::vector<int> sides;
    for (const auto& s : sink.find(UC_ACK, 725)) sides.push_back(s.value(1));
    EXPECT_EQ((std::vector<int>{2 | 4, 0}), sides);
    EXPECT_EQ(0, csv(Param::LithStart));
    EXPECT_TRUE(sets(Param::LithX).empty());
}

TEST_F(Lithography, RotationTurnsThePathAboutTheCentre) {
    path(1);
    put(Param::LithX, 100, 0);
    put(Param::LithY, 0, 0);
    put(Param::ScanRotation, 16384);
    clientSet(Param::LithStart, 1);
    int largest = 0;
    EXPECT_EQ(std::vector<int>{0}, received(500, &largest));
    EXPECT_EQ(std::vector<int>{100}, received(501, &largest));
}

TEST_F(Lithography, NoStartWhileTheScannerRuns) {
    path(1);
    put(Param::ScanState, 4);
    clientSet(Param::LithStart, 1);
    EXPECT_EQ(std::vector<int>{769}, messageCodes());
    EXPECT_EQ(0, csv(Param::LithStart));
    EXPECT_TRUE(sets(Param::LithKind).empty());
}

TEST_F(Lithography, ArraySetsFillFromTheStartAndTooLongOnesAreRefused) {
    UcTelegram t{};
    csMakeHeader(&t, UC_SET, 16 + 4 * 5, 503, 0, 0);
    for (int i = 0; i < 5; ++i) t.Data[i] = 10 + i;
    factory->processCsTelegram(&t, 7);
    EXPECT_EQ(14, csv(503, 4));
    EXPECT_EQ(5, csv(Param::LithPoints));
    EXPECT_EQ(5, lastAck(Param::LithPoints));

    sink.clear();
    csMakeHeader(&t, UC_SET, 16 + 4 * 9, 503, 0, 0);
    for (int i = 0; i < 9; ++i) t.Data[i] = 20 + i;
    factory->processCsTelegram(&t, 7);
    EXPECT_EQ(std::vector<int>{16}, messageCodes());
    EXPECT_EQ(10, csv(503, 0));
    EXPECT_EQ(5, csv(Param::LithPoints));
}

#include "server/procedures/procrange.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "server/procedures/procchannel.h"
#include "server/tests/scanfixture.h"

namespace {

// A scanner image: the range procedure on its settings and on the controller's
// reports, the speed procedure on the speed parameters, go-to on the target.
class ScanRange : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        ProcCsRange::resetRbAdcOffsets();
        for (int a :
             {16,   17,   24,   29,   46,   82,   83,   510,  717,  718,  4096, 4097, 4099, 4102,
              4106, 4107, 4129, 4132, 4133, 4134, 4135, 4153, 4154, 4200, 4201, 4202, 4203}) {
            bind(a, 0, mpCsRange);
        }
        bind(4148, 2, mpCsRange);
        bind(4866, 4, mpCsRange);
        bind(4867, 4, mpCsRange);
        for (int a : {766, 767, 186, 187, 188}) bind(a, 0, nullptr, mpCsRange);
        for (int a : {4128, 4098, 4101, 4103}) bind(a, 0, mpCsSmpTm);
        bind(257, 0, nullptr, mpCsSmpTm);
        for (int a : {39, 40, 58}) bind(a, 0, mpCsGoto);
        bind(1, 0, mpCsRange);  // an address the range procedure does not serve
        addAll({18,   19,   21,   22,   23,   25,   26,   27,   28,   35,   36,   42,  43,
                52,   80,   81,   84,   92,   127,  189,  190,  191,  320,  321,  325, 4100,
                4105, 4112, 4122, 4127, 4130, 4131, 4140, 4144, 4146, 4147, 4150, 4199});
        addAll({609, 610}, 4);
        addAll({48, 50, 51, 53}, 2);
        // Channel 0 is a scanner channel, channel 1 is not.
        addTrigger(5, 1);
        addTrigger(6, 3);
        put(48, 5, 0);
        put(48, 6, 1);
        _scannerMd = MetaDataSet(255);
    }

    // 3 lines of 4 pixels of 100 units, 50000 ticks per pixel at 10 MHz.
    void smallFrame() {
        put(29, 3);
        put(4099, 4);
        put(4129, 100);
        put(4128, 50000);
    }
};

}  // namespace

TEST_F(ScanRange, GeometryOfAnUnrotatedFrame) {
    smallFrame();
    put(53, 1, 0);
    clientSet(16, 0);
    EXPECT_EQ(-200, csv(18));
    EXPECT_EQ(-100, csv(19));
    EXPECT_EQ(200, csv(22));
    EXPECT_EQ(-100, csv(23));
    EXPECT_EQ(0, csv(80));
    EXPECT_EQ(102400, csv(81));
    EXPECT_EQ(0, csv(36));
    EXPECT_EQ(400, csv(4096));
    EXPECT_EQ(300, csv(4097));
    EXPECT_EQ(102400, csv(27));
    EXPECT_EQ(15, csv(28));  // floor(log2(50000))
    EXPECT_EQ(20000, csv(4098));
    EXPECT_EQ(std::vector<int>{-100}, sets(19));
    // The frame metadata travel with the first corner.
    ASSERT_EQ(1u, sets(18).size());
    auto first = std::find_if(sink.toController.begin(), sink.toController.end(),
                              [](const UcTelegram& t) { return t.Addr == 18; });
    EXPECT_NE(0, ucTag(first->CNo));
    EXPECT_EQ(4000, _scannerMd.value(8196));
    EXPECT_EQ(3000, _scannerMd.value(8197));
    EXPECT_EQ(380, _scannerMd.value(8210));
    EXPECT_EQ(4, _scannerMd.value(8194));
    EXPECT_EQ(3, _scannerMd.value(8195));
    EXPECT_EQ(200000, _scannerMd.value(8214));
    // Only the scanner channel gets the samples per pixel.
    EXPECT_EQ(32768, csv(50, 0));
    EXPECT_EQ(15, csv(51, 0));
    EXPECT_EQ(0, csv(50, 1));
    EXPECT_TRUE(sets(50, 1).empty());
}

TEST_F(ScanRange, QuarterTurnMakesYTheFastAxis) {
    smallFrame();
    put(24, 16384);
    clientSet(16, 0);
    EXPECT_EQ(1, csv(36) & 1);
    EXPECT_EQ(0, csv(36) & 2);
    EXPECT_EQ(-102400, csv(80));
    EXPECT_EQ(0, csv(81));
}

TEST_F(ScanRange, CountsAndPixelSizeAreClampedBeforeUse) {
    smallFrame();
    struct Case {
        int address;
        int value;
        int stored;
    } cases[] = {{29, 0, 1},   {29, 6000, 5000},     {4099, -5, 1}, {4099, 5001, 5000},
                 {4129, 0, 1}, {4132, 40000, 32767}, {4133, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        SCOPED_TRACE(c.value);
        clientSet(c.address, c.value);
        EXPECT_EQ(c.stored, csv(c.address));
        EXPECT_EQ(c.stored, lastAck(c.address));
    }
}

TEST_F(ScanRange, ChangesWhileTheScannerRunsAreRolledBack) {
    smallFrame();
    put(257, 2);
    clientSet(29, 10);
    EXPECT_EQ(3, csv(29));
    EXPECT_EQ(3, lastAck(29));
    EXPECT_EQ(std::vector<int>{256}, messageCodes());
    EXPECT_TRUE(sink.toController.empty());
    // The pass-through lists still reach the controller.
    sink.clear();
    clientSet(4866, 77, 2);
    EXPECT_EQ(std::vector<int>{77}, sets(609, 2));
    EXPECT_TRUE(messageCodes().empty());
}

TEST_F(ScanRange, TransferSettingsAreRefusedWhileOutputsAreActive) {
    put(320, 1);
    put(4132, 500);
    clientSet(4132, 600);
    EXPECT_EQ(500, csv(4132));
    EXPECT_EQ(500, lastAck(4132));
    EXPECT_EQ(std::vector<int>{3}, messageCodes());
    // With the scanner also running the output rule wins.
    sink.clear();
    put(257, 4);
    clientSet(46, 1);
    EXPECT_EQ(std::vector<int>{3}, messageCodes());
}

TEST_F(ScanRange, RotateByAddsModuloAFullTurnAndReadsBackZero) {
    smallFrame();
    clientSet(4106, 70000);
    EXPECT_EQ(4464, csv(24));
    EXPECT_EQ(0, csv(4106));
    EXPECT_EQ(0, lastAck(4106));
    EXPECT_EQ(4464, lastAck(24));
    EXPECT_EQ(4464, sets(24).back());
}

TEST_F(ScanRange, RotateByNearTheEndsOfIntKeepsTheTrueRemainder) {
    smallFrame();
    struct Case {
        int rotation, by, result;
    } cases[] = {{100, 2147483647, 99}, {-100, -2147483647 - 1, -100}, {-30000, -50000, -14464}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.by);
        put(24, c.rotation);
        clientSet(4106, c.by);
        EXPECT_EQ(c.result, csv(24));
        EXPECT_EQ(c.result, lastAck(24));
    }
}

TEST_F(ScanRange, FrameTimeDrivesTheSpeedInModeThree) {
    put(29, 100);
    put(4099, 99);
    put(4129, 100);
    put(52, 50000);  // below 100000: 10 MHz
    put(4100, 3);
    clientSet(4103, 100000);
    EXPECT_EQ(50000, csv(4128));
    EXPECT_EQ(1000, csv(4101));
    EXPECT_EQ(100000, csv(4103));
    EXPECT_EQ(20000, csv(4098));
    EXPECT_EQ(-1, csv(84));  // no acceleration: all bits
    // The same through the speed mode of a range change.
    sink.clear();
    clientSet(17, 0);
    EXPECT_EQ(50000, csv(4128));
    EXPECT_EQ(100000, csv(4103));
}

TEST_F(ScanRange, TooShortPixelTimeIsRaisedWithAWarning) {
    smallFrame();
    clientSet(4128, 1);
    EXPECT_EQ(25, csv(4128));  // 100 units at most 4e7 per second
    EXPECT_EQ(std::vector<int>{259}, messageCodes());
}

TEST_F(ScanRange, SpeedOfZeroIsIgnored) {
    smallFrame();
    clientSet(4098, 0);
    EXPECT_EQ(50000, csv(4128));
    EXPECT_TRUE(sets(4128).empty());
}

TEST_F(ScanRange, SpeedChangesAreRefusedWhileTheScannerRuns) {
    smallFrame();
    controllerTell(257, 2);
    EXPECT_EQ(2, csv(257));
    EXPECT_EQ(2, ucv(257));
    sink.clear();
    clientSet(4128, 100);
    EXPECT_EQ(50000, csv(4128));
    EXPECT_EQ(50000, lastAck(4128));
    EXPECT_EQ(std::vector<int>{256}, messageCodes());
}

TEST_F(ScanRange, PixelCountsKeepTheScanSize) {
    struct Case {
        int square, address, value;
        int lines, pixels, size;
    } cases[] = {
        {0, 4099, 8, 6, 8, 50},       // 400 / 8 = 50; 300 / 50 = 6 lines
        {0, 29, 6, 6, 8, 50},         // 300 / 6 = 50; 400 / 50 = 8 pixels
        {0, 4099, 500, 500, 500, 0},  // pixel size 0: both counts follow the request
        {1, 4096, 1000, 4, 4, 250},   // square: 1000 / 4 pixels
        {1, 29, 5, 5, 5, 60},         // square: 300 / 5 lines
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        SCOPED_TRACE(c.value);
        smallFrame();
        put(4096, 400);
        put(4097, 300);
        put(4102, c.square);
        put(4105, 1);
        clientSet(c.address, c.value);
        EXPECT_EQ(c.lines, csv(29));
        EXPECT_EQ(c.pixels, csv(4099));
        EXPECT_EQ(c.size, csv(4129));
    }
}

TEST_F(ScanRange, AbsoluteCentreAndJogMoveRelativeToTheOrigin) {
    smallFrame();
    put(766, 1000);
    clientSet(717, 1500);
    EXPECT_EQ(500, csv(16));
    EXPECT_EQ(300, csv(18));  // -200 + 500
    put(4199, 10);
    put(42, 5);
    put(43, 7);
    clientSet(4200, 1);
    EXPECT_EQ(5, csv(39));
    EXPECT_EQ(17, csv(40));
    EXPECT_EQ(std::vector<int>{17}, sets(40));
    clientSet(4202, 1);
    EXPECT_EQ(-5, csv(39));
}

TEST_F(ScanRange, CentreAndJogStopAtTheEndsOfInt) {
    smallFrame();
    const int top = 2147483647, bottom = -top - 1;
    put(766, 10);
    clientSet(717, bottom);
    EXPECT_EQ(bottom, csv(16));
    put(767, -10);
    clientSet(718, top);
    EXPECT_EQ(top, csv(17));
    struct Case {
        int address, x, y, step, targetX, targetY;
    } cases[] = {{4203, top - 5, 0, 100, top, 0},
                 {4201, 0, bottom + 5, 100, 0, bottom},
                 {4202, 5, 7, 10, -5, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        put(42, c.x);
        put(43, c.y);
        put(4199, c.step);
        clientSet(c.address, 1);
        EXPECT_EQ(c.targetX, csv(39));
        EXPECT_EQ(c.targetY, csv(40));
    }
}

TEST_F(ScanRange, RateIsCappedAndConvertedToControllerUnits) {
    clientSet(4107, 500000);
    EXPECT_EQ(400000, csv(4107));
    EXPECT_EQ(268435456, csv(35));  // 4e8 in units of 1.49 ns
}

TEST_F(ScanRange, UnservedAddressPostsAssertionMessage) {
    clientSet(1, 5);
    EXPECT_EQ(std::vector<int>{16}, messageCodes());
    EXPECT_TRUE(sink.toController.empty());
}

TEST_F(ScanRange, OriginReportsRecomputeTheFrameUnlessLocked) {
    smallFrame();
    controllerTell(766, 50);
    EXPECT_EQ(50, csv(766));
    EXPECT_EQ(-200, csv(18));  // centre is relative to the origin
    EXPECT_EQ(500, _scannerMd.value(8198));
    put(257, 2);
    controllerTell(766, 80);
    EXPECT_EQ(80, csv(766));
    EXPECT_EQ(500, _scannerMd.value(8198));
}

TEST_F(ScanRange, ReadbacksAverageWhileOutputsAreOff) {
    controllerTell(186, 1000);
    EXPECT_EQ(1000, csv(186));
    EXPECT_EQ(1000, csv(189));  // offset still 0
    EXPECT_DOUBLE_EQ(100.0, ProcCsRange::rbAdcOffset(0));
    controllerTell(186, 1000);
    EXPECT_EQ(900, csv(189));
    EXPECT_DOUBLE_EQ(190.0, ProcCsRange::rbAdcOffset(0));
    // The average is bounded.
    for (int i = 0; i < 100; ++i) controllerTell(187, 10000000);
    EXPECT_DOUBLE_EQ(100000.0, ProcCsRange::rbAdcOffset(1));
    EXPECT_TRUE(messageCodes().empty());
}

TEST_F(ScanRange, ReadbackBeyondTheOutputLimitsSwitchesTheOutputsOff) {
    addAll({88, 96, 144, 231, 235, 253, 4269, 4270, 4281});
    addAll({454, 459}, 2);
    addAll({128, 4342, 4343}, 4);
    put(320, 1);
    put(321, 1);
    put(4130, 3277);  // 1 V: the limit is 1 V + 2 V
    controllerTell(186, 2900000);
    EXPECT_TRUE(messageCodes().empty());
    controllerTell(186, 3100000);
    EXPECT_NE(std::string::npos,
              trace->text().find("X scan voltage caused violation of output limits"));
    const auto codes = messageCodes();
    EXPECT_NE(codes.end(), std::find(codes.begin(), codes.end(), 1536));
    EXPECT_EQ(0, csv(321));
}

TEST_F(ScanRange, PointsInsideThePiezoRangeWithSlack) {
    put(4146, 100);
    put(4147, 50);
    struct Case {
        int unipolar;
        double x, y;
        int flags;
    } cases[] = {{0, 110, 0, 0},   {0, 110.5, 0, 2},    {0, -110, -60, 0}, {0, -110.5, 0, 1},
                 {0, 0, 60.5, 8},  {0, 0, -60.5, 4},    {1, -10, -10, 0},  {1, -10.5, 0, 1},
                 {1, 0, -10.5, 4}, {0, 200, 200, 2 | 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        SCOPED_TRACE(c.y);
        put(46, c.unipolar);
        EXPECT_EQ(c.flags, isPointInPiezoRange(&cs, Point{c.x, c.y}, true));
    }
}

TEST_F(ScanRange, GoToNeedsActiveOutputsAndAnIdleScanner) {
    clientSet(39, 12);
    clientSet(40, 34);
    EXPECT_EQ(12, lastAck(39));
    EXPECT_TRUE(sink.toController.empty());
    clientSet(58, 1);
    EXPECT_EQ(std::vector<int>{2}, messageCodes());
    put(320, 1);
    put(257, 2);
    sink.clear();
    clientSet(58, 1);
    EXPECT_EQ(std::vector<int>{256}, messageCodes());
    put(257, 0);
    sink.clear();
    clientSet(58, 1);
    EXPECT_EQ((std::vector<int>{39, 40}), setAddresses());
    EXPECT_EQ(std::vector<int>{12}, sets(39));
}

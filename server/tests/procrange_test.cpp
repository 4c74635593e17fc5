/*
 * Checks how the scanner procedures turn client settings and controller reports into stored
 * values, SETs to the controller, ACKs and message codes. ScanRange builds the parameter image and
 * binds addresses to procedures. A test stores its starting values with put, which runs no
 * procedure, and then fires a change with clientSet or controllerTell. Telegrams and messages
 * collect in sink, so a test that checks a later step alone clears it first.
 */
#include "server/procedures/procrange.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/params.h"
#include "server/procedures/procchannel.h"
#include "server/tests/scanfixture.h"

namespace {

// A scanner image: the range procedure on its settings and on the controller's
// reports, the speed procedure on the speed parameters, go-to on the target.
class ScanRange : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        // The readback offsets are static in ProcCsRange and outlive a fixture, so without this
        // reset the averages of one test would shift the readbacks of the next.
        ProcCsRange::resetRbAdcOffsets();
        for (int a :
             {16,   17,   24,   29,   46,   82,   83,   510,  717,  718,  4096, 4097, 4099, 4102,
              4106, 4107, 4129, 4132, 4133, 4134, 4135, 4153, 4154, 4200, 4201, 4202, 4203}) {
            bind(a, 0, mpCsRange);
        }
        bind(Param::PiezoCalPoints, 2, mpCsRange);
        bind(Param::PathXIn, 4, mpCsRange);
        bind(Param::PathYIn, 4, mpCsRange);
        for (int a : {766, 767, 186, 187, 188}) bind(a, 0, nullptr, mpCsRange);
        for (int a : {4128, 4098, 4101, 4103}) bind(a, 0, mpCsSmpTm);
        bind(Param::ScanState, 0, nullptr, mpCsSmpTm);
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
        put(Param::ChanConnect, 5, 0);
        put(Param::ChanConnect, 6, 1);
        _scannerMd = MetaDataSet(255);
    }

    // 3 lines of 4 pixels of 100 units, 50000 ticks per pixel at 10 MHz.
    void smallFrame() {
        // Only settings are stored; corners, ranges and speed stay as they were until a change
        // makes the procedure compute them. A pixel lasts 5 ms, which gives 100 / 0.005 = 20000
        // units per second.
        put(Param::ScanLines, 3);
        put(Param::ScanPixels, 4);
        put(Param::ScanPixelSize, 100);
        put(Param::ScanTicksPerPixel, 50000);
    }
};

}  // namespace

TEST_F(ScanRange, GeometryOfAnUnrotatedFrame) {
    smallFrame();
    put(Param::ChanAvgMax, 1, 0);
    // Setting the centre starts the computation. In x the corners lie half the width out, 400 / 2
    // = 200, but in y only half the distance from first to last line, (3 - 1) x 100 / 2 = 100.
    // Steps carry a factor of 1024.
    clientSet(Param::ScanCentreX, 0);
    EXPECT_EQ(-200, csv(Param::ScanCorner1X));
    EXPECT_EQ(-100, csv(Param::ScanCorner1Y));
    EXPECT_EQ(200, csv(Param::ScanCorner2X));
    EXPECT_EQ(-100, csv(Param::ScanCorner2Y));
    EXPECT_EQ(0, csv(Param::ScanLineStepX));
    EXPECT_EQ(102400, csv(Param::ScanLineStepY));
    EXPECT_EQ(0, csv(Param::ScanFastAxis));
    EXPECT_EQ(400, csv(Param::ScanRangeX));
    EXPECT_EQ(300, csv(Param::ScanRangeY));
    EXPECT_EQ(102400, csv(Param::ScanPixelStep));
    EXPECT_EQ(15, csv(Param::ScanAvgShift));  // floor(log2(50000))
    EXPECT_EQ(20000, csv(Param::ScanSpeed));
    EXPECT_EQ(std::vector<int>{-100}, sets(Param::ScanCorner1Y));
    // The frame metadata travel with the first corner.
    ASSERT_EQ(1u, sets(Param::ScanCorner1X).size());
    auto first = std::find_if(sink.toController.begin(), sink.toController.end(),
                              [](const UcTelegram& t) { return t.Addr == 18; });
    EXPECT_NE(0, ucTag(first->CNo));
    // Lengths and speed enter the metadata tenfold: 400 becomes 4000, and the speed of 20000
    // becomes 200000.
    EXPECT_EQ(4000, _scannerMd.value(8196));
    EXPECT_EQ(3000, _scannerMd.value(8197));
    EXPECT_EQ(380, _scannerMd.value(8210));
    EXPECT_EQ(4, _scannerMd.value(8194));
    EXPECT_EQ(3, _scannerMd.value(8195));
    EXPECT_EQ(200000, _scannerMd.value(8214));
    // Only the scanner channel gets the samples per pixel.
    EXPECT_EQ(32768, csv(Param::ChanPoints, 0));
    EXPECT_EQ(15, csv(Param::ChanAverage, 0));
    EXPECT_EQ(0, csv(Param::ChanPoints, 1));
    EXPECT_TRUE(sets(Param::ChanPoints, 1).empty());
}

TEST_F(ScanRange, QuarterTurnMakesYTheFastAxis) {
    smallFrame();
    // A full turn is 65536, so 16384 is 90 degrees and the line step (0, 102400) turns into
    // (-102400, 0). Bit 0 of the fast axis tells that y now runs along the pixels.
    put(Param::ScanRotation, 16384);
    clientSet(Param::ScanCentreX, 0);
    EXPECT_EQ(1, csv(Param::ScanFastAxis) & 1);
    EXPECT_EQ(0, csv(Param::ScanFastAxis) & 2);
    EXPECT_EQ(-102400, csv(Param::ScanLineStepX));
    EXPECT_EQ(0, csv(Param::ScanLineStepY));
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
        // The acknowledgement has to carry the clamped value, or the client would go on showing
        // 6000 lines where 5000 are stored.
        EXPECT_EQ(c.stored, lastAck(c.address));
    }
}

TEST_F(ScanRange, ChangesWhileTheScannerRunsAreRolledBack) {
    smallFrame();
    put(Param::ScanState, 2);
    clientSet(Param::ScanLines, 10);
    EXPECT_EQ(3, csv(Param::ScanLines));
    // The old count is acknowledged although the change was dropped, so that the client's display
    // returns to what is stored.
    EXPECT_EQ(3, lastAck(Param::ScanLines));
    EXPECT_EQ(std::vector<int>{256}, messageCodes());
    EXPECT_TRUE(sink.toController.empty());
    // The pass-through lists still reach the controller.
    sink.clear();
    clientSet(Param::PathXIn, 77, 2);
    EXPECT_EQ(std::vector<int>{77}, sets(Param::PathX, 2));
    EXPECT_TRUE(messageCodes().empty());
}

TEST_F(ScanRange, TransferSettingsAreRefusedWhileOutputsAreActive) {
    put(Param::OutputActive, 1);
    put(Param::PiezoRangeCalX, 500);
    clientSet(Param::PiezoRangeCalX, 600);
    EXPECT_EQ(500, csv(Param::PiezoRangeCalX));
    EXPECT_EQ(500, lastAck(Param::PiezoRangeCalX));
    EXPECT_EQ(std::vector<int>{3}, messageCodes());
    // With the scanner also running the output rule wins.
    sink.clear();
    // Now both refusal conditions hold. Message 3 without 256 pins the order of the checks: active
    // outputs are tested first and end the handling.
    put(Param::ScanState, 4);
    clientSet(Param::OutputsUnipolar, 1);
    EXPECT_EQ(std::vector<int>{3}, messageCodes());
}

TEST_F(ScanRange, RotateByAddsModuloAFullTurnAndReadsBackZero) {
    smallFrame();
    clientSet(Param::ScanRotateBy, 70000);
    // 70000 - 65536 = 4464. The increment is reset to 0 after use, since the rotation already
    // holds the whole result.
    EXPECT_EQ(4464, csv(Param::ScanRotation));
    EXPECT_EQ(0, csv(Param::ScanRotateBy));
    EXPECT_EQ(0, lastAck(Param::ScanRotateBy));
    EXPECT_EQ(4464, lastAck(Param::ScanRotation));
    EXPECT_EQ(4464, sets(Param::ScanRotation).back());
}

TEST_F(ScanRange, RotateByNearTheEndsOfIntKeepsTheTrueRemainder) {
    smallFrame();
    // The plain sum can exceed 32 bits. 2^31 is a multiple of 65536, so 2^31 - 1 counts as -1 and
    // 100 becomes 99, while -2^31 leaves -100 as it is. The remainder keeps the sign of the sum:
    // -80000 gives -14464, not 51072.
    struct Case {
        int rotation, by, result;
    } cases[] = {{100, 2147483647, 99}, {-100, -2147483647 - 1, -100}, {-30000, -50000, -14464}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.by);
        put(Param::ScanRotation, c.rotation);
        clientSet(Param::ScanRotateBy, c.by);
        EXPECT_EQ(c.result, csv(Param::ScanRotation));
        EXPECT_EQ(c.result, lastAck(Param::ScanRotation));
    }
}

TEST_F(ScanRange, FrameTimeDrivesTheSpeedInModeThree) {
    put(Param::ScanLines, 100);
    put(Param::ScanPixels, 99);
    put(Param::ScanPixelSize, 100);
    put(Param::AdSampleClk, 50000);  // below 100000: 10 MHz
    put(Param::ScanSpeedMode, 3);
    // 100000 over 100 lines leaves 1000 per line. In milliseconds that is 200 pixel times of 5 ms,
    // matching 2 x (99 + 1) for 99 pixels, and 5 ms at 10 MHz are 50000 ticks.
    clientSet(Param::ScanFrameTime, 100000);
    EXPECT_EQ(50000, csv(Param::ScanTicksPerPixel));
    EXPECT_EQ(1000, csv(Param::ScanLineRate));
    EXPECT_EQ(100000, csv(Param::ScanFrameTime));
    EXPECT_EQ(20000, csv(Param::ScanSpeed));
    EXPECT_EQ(-1, csv(Param::ScanAccelStep));  // no acceleration: all bits
    // The same through the speed mode of a range change.
    sink.clear();
    // The speed values are worked out again here and have to come out unchanged, or moving the
    // centre would let the frame time drift.
    clientSet(Param::ScanCentreY, 0);
    EXPECT_EQ(50000, csv(Param::ScanTicksPerPixel));
    EXPECT_EQ(100000, csv(Param::ScanFrameTime));
}

TEST_F(ScanRange, TooShortPixelTimeIsRaisedWithAWarning) {
    smallFrame();
    clientSet(Param::ScanTicksPerPixel, 1);
    EXPECT_EQ(25, csv(Param::ScanTicksPerPixel));  // 100 units at most 4e7 per second
    EXPECT_EQ(std::vector<int>{259}, messageCodes());
}

TEST_F(ScanRange, SpeedOfZeroIsIgnored) {
    smallFrame();
    clientSet(Param::ScanSpeed, 0);
    EXPECT_EQ(50000, csv(Param::ScanTicksPerPixel));
    EXPECT_TRUE(sets(Param::ScanTicksPerPixel).empty());
}

TEST_F(ScanRange, SpeedChangesAreRefusedWhileTheScannerRuns) {
    smallFrame();
    controllerTell(Param::ScanState, 2);
    EXPECT_EQ(2, csv(Param::ScanState));
    EXPECT_EQ(2, ucv(257));
    sink.clear();
    clientSet(Param::ScanTicksPerPixel, 100);
    EXPECT_EQ(50000, csv(Param::ScanTicksPerPixel));
    EXPECT_EQ(50000, lastAck(Param::ScanTicksPerPixel));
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
        // Each case changes counts or pixel size, so the frame is stored anew. The ranges are put
        // by hand because smallFrame does not compute them. In the third case 400 / 500 is 0 in
        // integers, and no second count can be found by dividing by it.
        smallFrame();
        put(Param::ScanRangeX, 400);
        put(Param::ScanRangeY, 300);
        put(Param::ScanSquare, c.square);
        put(Param::ScanKeepSize, 1);
        clientSet(c.address, c.value);
        EXPECT_EQ(c.lines, csv(Param::ScanLines));
        EXPECT_EQ(c.pixels, csv(Param::ScanPixels));
        EXPECT_EQ(c.size, csv(Param::ScanPixelSize));
    }
}

TEST_F(ScanRange, AbsoluteCentreAndJogMoveRelativeToTheOrigin) {
    smallFrame();
    put(Param::ScanOriginX, 1000);
    clientSet(Param::ScanCentreAbsX, 1500);
    EXPECT_EQ(500, csv(Param::ScanCentreX));
    EXPECT_EQ(300, csv(Param::ScanCorner1X));  // -200 + 500
    put(Param::ScanJogStep, 10);
    put(Param::ScanPosX, 5);
    put(Param::ScanPosY, 7);
    clientSet(Param::JogYUp, 1);
    EXPECT_EQ(5, csv(Param::ScanTargetX));
    EXPECT_EQ(17, csv(Param::ScanTargetY));
    EXPECT_EQ(std::vector<int>{17}, sets(Param::ScanTargetY));
    // A jog starts from the scanner position, which is still 5, and not from the last target: 5 -
    // 10 = -5.
    clientSet(Param::JogXLeft, 1);
    EXPECT_EQ(-5, csv(Param::ScanTargetX));
}

TEST_F(ScanRange, CentreAndJogStopAtTheEndsOfInt) {
    smallFrame();
    const int top = 2147483647, bottom = -top - 1;
    // bottom - 10 and top + 10 do not fit into an int, and a wrapped result would put the centre
    // at the opposite end. The jogs below stop in the same way; the last one, 5 - 10 = -5, shows
    // that ordinary steps stay exact.
    put(Param::ScanOriginX, 10);
    clientSet(Param::ScanCentreAbsX, bottom);
    EXPECT_EQ(bottom, csv(Param::ScanCentreX));
    put(Param::ScanOriginY, -10);
    clientSet(Param::ScanCentreAbsY, top);
    EXPECT_EQ(top, csv(Param::ScanCentreY));
    struct Case {
        int address, x, y, step, targetX, targetY;
    } cases[] = {{4203, top - 5, 0, 100, top, 0},
                 {4201, 0, bottom + 5, 100, 0, bottom},
                 {4202, 5, 7, 10, -5, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        put(Param::ScanPosX, c.x);
        put(Param::ScanPosY, c.y);
        put(Param::ScanJogStep, c.step);
        clientSet(c.address, 1);
        EXPECT_EQ(c.targetX, csv(Param::ScanTargetX));
        EXPECT_EQ(c.targetY, csv(Param::ScanTargetY));
    }
}

TEST_F(ScanRange, RateIsCappedAndConvertedToControllerUnits) {
    clientSet(Param::ScanRate, 500000);
    EXPECT_EQ(400000, csv(Param::ScanRate));
    // The register is exactly 2^28, so the factor is 4e8 / 2^28 = 1.490116; the rounded 1.49 would
    // give about 268456376.
    EXPECT_EQ(268435456, csv(Param::ScanRateReg));  // 4e8 in units of 1.49 ns
}

TEST_F(ScanRange, UnservedAddressPostsAssertionMessage) {
    clientSet(1, 5);
    EXPECT_EQ(std::vector<int>{16}, messageCodes());
    EXPECT_TRUE(sink.toController.empty());
}

TEST_F(ScanRange, OriginReportsRecomputeTheFrameUnlessLocked) {
    smallFrame();
    controllerTell(Param::ScanOriginX, 50);
    EXPECT_EQ(50, csv(Param::ScanOriginX));
    EXPECT_EQ(-200, csv(Param::ScanCorner1X));  // centre is relative to the origin
    // The metadata hold the absolute position tenfold, 50 x 10 = 500, while the corners stay
    // relative. With the scanner running the origin of 80 is still stored, but the metadata keep
    // the 500.
    EXPECT_EQ(500, _scannerMd.value(8198));
    put(Param::ScanState, 2);
    controllerTell(Param::ScanOriginX, 80);
    EXPECT_EQ(80, csv(Param::ScanOriginX));
    EXPECT_EQ(500, _scannerMd.value(8198));
}

TEST_F(ScanRange, ReadbacksAverageWhileOutputsAreOff) {
    controllerTell(Param::OutVoltX, 1000);
    EXPECT_EQ(1000, csv(Param::OutVoltX));
    EXPECT_EQ(1000, csv(189));  // offset still 0
    // A readback is corrected with the offset from before it; then the offset moves a tenth of the
    // way to the raw value: 0 to 100, then 100 + (1000 - 100) / 10 = 190. That is why the second
    // readback is 900 and not 810.
    EXPECT_DOUBLE_EQ(100.0, ProcCsRange::rbAdcOffset(0));
    controllerTell(Param::OutVoltX, 1000);
    EXPECT_EQ(900, csv(189));
    EXPECT_DOUBLE_EQ(190.0, ProcCsRange::rbAdcOffset(0));
    // The average is bounded.
    for (int i = 0; i < 100; ++i) controllerTell(Param::OutVoltY, 10000000);
    EXPECT_DOUBLE_EQ(100000.0, ProcCsRange::rbAdcOffset(1));
    EXPECT_TRUE(messageCodes().empty());
}

TEST_F(ScanRange, ReadbackBeyondTheOutputLimitsSwitchesTheOutputsOff) {
    addAll({88, 96, 144, 231, 235, 253, 4269, 4270, 4281});
    addAll({454, 459}, 2);
    addAll({128, 4342, 4343}, 4);
    put(Param::OutputActive, 1);
    put(Param::OutputEnable, 1);
    put(Param::PiezoMaxX, 3277);  // 1 V: the limit is 1 V + 2 V
    // Readbacks are in microvolts, so the limit of about 3 V lies between this value, which
    // passes, and the 3100000 below, which trips.
    controllerTell(Param::OutVoltX, 2900000);
    EXPECT_TRUE(messageCodes().empty());
    controllerTell(Param::OutVoltX, 3100000);
    EXPECT_NE(std::string::npos,
              trace->text().find("X scan voltage caused violation of output limits"));
    const auto codes = messageCodes();
    EXPECT_NE(codes.end(), std::find(codes.begin(), codes.end(), 1536));
    EXPECT_EQ(0, csv(Param::OutputEnable));
}

TEST_F(ScanRange, PointsInsideThePiezoRangeWithSlack) {
    put(Param::PiezoRangeX, 100);
    put(Param::PiezoRangeY, 50);
    // The slack is a fixed 10 units, not a share of the range: 110 passes for a range of 100 and
    // 60 for one of 50. Flags 1 and 2 mark x below and above, 4 and 8 the same for y, and they
    // combine. Unipolar outputs have a lower limit of 0, so -10 is the last value inside.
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
        put(Param::OutputsUnipolar, c.unipolar);
        EXPECT_EQ(c.flags, isPointInPiezoRange(&cs, Point{c.x, c.y}, true));
    }
}

TEST_F(ScanRange, GoToNeedsActiveOutputsAndAnIdleScanner) {
    clientSet(Param::ScanTargetX, 12);
    clientSet(Param::ScanTargetY, 34);
    EXPECT_EQ(12, lastAck(Param::ScanTargetX));
    EXPECT_TRUE(sink.toController.empty());
    // The targets were stored without moving anything. The three starts take the conditions one by
    // one: message 2 without active outputs, 256 with the scanner running, and at last x before y
    // to the controller.
    clientSet(Param::GotoStart, 1);
    EXPECT_EQ(std::vector<int>{2}, messageCodes());
    put(Param::OutputActive, 1);
    put(Param::ScanState, 2);
    sink.clear();
    clientSet(Param::GotoStart, 1);
    EXPECT_EQ(std::vector<int>{256}, messageCodes());
    put(Param::ScanState, 0);
    sink.clear();
    clientSet(Param::GotoStart, 1);
    EXPECT_EQ((std::vector<int>{39, 40}), setAddresses());
    EXPECT_EQ(std::vector<int>{12}, sets(Param::ScanTargetX));
}

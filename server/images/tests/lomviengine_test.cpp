// The Lomvi image through the procedure engine: no module, the network rows gone,
// the accessory's source table known from the start, the parameters the server
// holds for its clients, and the encodings of the histogram unit, the camera, the
// accessory and the scan in steps.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "base/params.h"
#include "base/telegram.h"
#include "server/engine/datamodel.h"
#include "server/engine/metadata.h"
#include "server/images/tests/imageengine.h"
#include "server/tests/recordingsink.h"

namespace {

// Signal and trigger ids of products/lomvi.qdx.
constexpr int COUNT_RATE = 0;   // signal type 55
constexpr int ACCESSORY_1 = 1;  // signal type 56, the first of its type
constexpr int HISTOGRAM = 3;    // signal type 57
constexpr int CAMERA = 4;       // signal type 58
constexpr int XY_SCAN = 1;      // trigger type 1

constexpr int CHANNEL = 2;  // the data channel the tests connect

// Parameters of the product that the server holds for its clients.
constexpr int HELD = 16932;
constexpr int HELD_NEVER_VALID_1 = 1192;
constexpr int HELD_NEVER_VALID_2 = 16934;

// Each test starts from freshly built Lomvi images, since SetUp() runs before every one. CHANNEL
// goes to the base class, so connect() and announced() work on data channel 2.
class LomviEngine : public imagetest::ChannelEngine {
protected:
    LomviEngine() : ChannelEngine(CHANNEL) {}
    void SetUp() override { start("lomvi"); }

    // Counts the ACKs of addr[index] since the sink was last cleared. lastAck() gives the latest
    // value alone, so it can't tell one answer from two.
    int acks(int addr, int index = 0) const {
        int n = 0;
        for (const auto& s : sink.find(UC_ACK, addr)) n += s.t.Index == index;
        return n;
    }
    // A count where sentToController() gives a yes or no, for checking that a SET went out exactly
    // once.
    int setsToController(int addr, int index = 0) const {
        int n = 0;
        for (const UcTelegram& t : sink.toController) {
            n += t.OpCode == UC_SET && t.Addr == addr && t.Index == index;
        }
        return n;
    }
    // A key the channel's metadata lacks reads as -1, so it fails against any other expected
    // value. Keys outside the list are not looked at.
    void expectAnnounced(const std::vector<std::pair<int, int>>& expected) const {
        const MetaDataSet m = announced();
        for (const auto& e : expected) {
            EXPECT_EQ(e.second, m.value(e.first, -1)) << "key 0x" << std::hex << e.first;
        }
    }
};

}  // namespace

TEST_F(LomviEngine, BuildsItsImagesWithoutAModuleAndRefusesTheNetworkRows) {
    // The row counts pin the composed tables: a row added to or dropped from either side has to be
    // matched here.
    EXPECT_EQ(408, cs->getElementCount());
    EXPECT_EQ(295, uc->getElementCount());
    // start() calls the factory with 0, gets no module back and leaves its loop at once, so the
    // factory is set while the module list stays empty.
    ASSERT_NE(nullptr, makeModule) << "a factory is registered";
    EXPECT_TRUE(modules.empty()) << "and it makes no module";

    for (int addr : {int{Param::NetworkAdr}, int{Param::LanReset}}) {
        SCOPED_TRACE(addr);
        expectRefused(addr);
    }
}

TEST_F(LomviEngine, AccessorySourceTableMarksNoSourceUntilTheControllerReports) {
    // 0 and 89 are the ends of the valid index range and 7 lies inside it; the GET of 90 further
    // down is the first index past the end.
    for (int i : {0, 7, 89}) {
        SCOPED_TRACE(i);
        csTelegram(tgGet(Param::AccessorySource, i));
        EXPECT_EQ(-1, lastAck(Param::AccessorySource, i));
    }
    EXPECT_TRUE(sink.toController.empty()) << "answered from the image";
    sink.clear();
    csTelegram(tgGet(Param::AccessorySource, 90));
    EXPECT_TRUE(trace->contains("Invalid index in Cs GET"));
    // Counted rather than read with lastAck(), whose -1 would mean either no ACK or an ACK
    // carrying -1.
    EXPECT_EQ(0, acks(Param::AccessorySource, 90)) << "refused, not answered";
    EXPECT_EQ(std::vector<int>{MSG_IGNORED_COMMAND}, messageCodes());
    EXPECT_TRUE(sink.toController.empty());
}

TEST_F(LomviEngine, ServerHeldParametersNeverReachTheController) {
    csTelegram(tgSet(HELD, 0, 7));
    EXPECT_EQ(7, lastAck(HELD));
    EXPECT_TRUE(sink.toController.empty());
    // With the ACK of the SET dropped, the 7 found next can only come from the GET.
    sink.clear();
    csTelegram(tgGet(HELD, 0));
    EXPECT_EQ(7, lastAck(HELD));
    EXPECT_TRUE(sink.toController.empty());

    // Never valid: every read answers 0, whatever was set.
    for (int addr : {HELD_NEVER_VALID_1, HELD_NEVER_VALID_2}) {
        SCOPED_TRACE(addr);
        csTelegram(tgSet(addr, 0, 5));
        // The SET may have left an ACK of its own; clearing it makes lastAck() report the answer
        // to the read.
        sink.clear();
        csTelegram(tgGet(addr, 0));
        EXPECT_EQ(0, lastAck(addr));
        EXPECT_TRUE(sink.toController.empty());
    }

    // start() replaces both images and clears the sink, so the 0 read below is the new image's
    // value and the 7 set earlier is gone.
    start("lomvi");  // as a restart builds the images anew
    csTelegram(tgGet(HELD, 0));
    EXPECT_EQ(0, lastAck(HELD));
}

TEST_F(LomviEngine, HistogramUnitGivesItsChannelsTheirEncoding) {
    connect(HISTOGRAM);
    // The bin count is written straight into both images, as if the controller had reported it,
    // while the exponent and the offset arrive as client SETs.
    both(Param::HistBins, 512);
    csTelegram(tgSet(Param::HistBinExp, 0, 5));
    csTelegram(tgSet(Param::HistOffset, 0, 8192));
    sink.clear();
    csTelegram(tgSet(Param::HistUpdate, 0, 1));
    // The width is bins times two to the exponent: 512 x 2^5 = 16384. With the histogram offset at
    // 8192, half that width, the announced offset comes to 0.
    expectAnnounced({{MetaKey::DataOrder, 2},
                     {MetaKey::DataRangeX, 512},
                     {MetaKey::DataPhysX, 16384},
                     {MetaKey::DataOffsetX, 0},
                     {MetaKey::DataUnitX, 1148}});
    EXPECT_EQ(2, acks(Param::HistUpdate)) << "the forced send and the store";
    EXPECT_EQ(1, setsToController(Param::HistUpdate));
    EXPECT_EQ(1, ucValue(Param::HistUpdate));
}

TEST_F(LomviEngine, CameraSizeGivesItsChannelsSquareFramesInSteps) {
    connect(CAMERA);
    csTelegram(tgSet(Param::ImageSizeExp, 0, 2));
    // The edge length is 128 x 2^2 = 512, used for both axes and for range and physical size
    // alike.
    expectAnnounced({{MetaKey::DataOrder, 3},
                     {MetaKey::DataRangeX, 512},
                     {MetaKey::DataRangeY, 512},
                     {MetaKey::DataPhysX, 512},
                     {MetaKey::DataPhysY, 512},
                     {MetaKey::DataOffsetX, 0},
                     {MetaKey::DataOffsetY, 0},
                     {MetaKey::DataUnitX, 3712},
                     {MetaKey::DataUnitVal, 3200}});
    EXPECT_EQ(2, ucValue(Param::ImageSizeExp));
    EXPECT_TRUE(sentToController(UC_SET, Param::ImageSizeExp, 0));

    // 128 x 2^30 is past 32 bits: the size saturates instead of wrapping.
    csTelegram(tgSet(Param::ImageSizeExp, 0, 30));
    EXPECT_EQ(INT_MAX, announced().value(MetaKey::DataRangeX));
    EXPECT_EQ(INT_MAX, announced().value(MetaKey::DataPhysY));
    // Saturation applies to the announced size; the exponent itself is stored as sent.
    EXPECT_EQ(30, ucValue(Param::ImageSizeExp));
}

TEST_F(LomviEngine, ScanStartTakesTheGeometryOfItsIndexAsItStands) {
    connect(COUNT_RATE, XY_SCAN);
    const std::vector<std::pair<int, int>> limits = {
        {Param::AreaXMin, -1000}, {Param::AreaXMax, 1000}, {Param::AreaYMin, 0},
        {Param::AreaYMax, 501},   {Param::AreaPixels, 64}, {Param::AreaLines, 48}};
    // The limits are set at index 1, the index the scan is then started with, so the geometry must
    // be taken from there and not from index 0.
    for (const auto& l : limits) csTelegram(tgSet(l.first, 1, l.second));
    sink.clear();
    csTelegram(tgSet(Param::AreaStart, 1, 1));
    // Pixels and lines give the ranges. The physical sizes are max minus min: 1000 - (-1000) =
    // 2000 and 501 - 0 = 501. The offsets are the midpoints: 0 for X, and 501 / 2 = 250 for Y, the
    // half being dropped.
    expectAnnounced({{MetaKey::DataOrder, 4},
                     {MetaKey::DataRangeX, 64},
                     {MetaKey::DataRangeY, 48},
                     {MetaKey::DataPhysX, 2000},
                     {MetaKey::DataPhysY, 501},
                     {MetaKey::DataOffsetX, 0},
                     {MetaKey::DataOffsetY, 250},
                     {MetaKey::DataUnitX, 3712}});
    EXPECT_EQ(2, acks(Param::AreaStart, 1));
    EXPECT_TRUE(sentToController(UC_SET, Param::AreaStart, 1));
    // Has to run before the sink is cleared below, because it finds the tag through the last scan
    // start SET recorded there.
    expectFrameRestart();

    // A stop carries no geometry and still goes out.
    const unsigned short tag = metadata->nextTag();
    sink.clear();
    csTelegram(tgSet(Param::AreaStart, 1, 0));
    // An unchanged next tag shows that the stop registered no metadata; this relies on nextTag()
    // not using up a tag itself.
    EXPECT_EQ(tag, metadata->nextTag()) << "no new metadata";
    EXPECT_TRUE(sentToController(UC_SET, Param::AreaStart, 1));
    EXPECT_EQ(0, lastAck(Param::AreaStart, 1));
    EXPECT_EQ(0, ucValue(Param::AreaStart, 1));
}

TEST_F(LomviEngine, ExposureIsKeptUnderBothAddresses) {
    connect(COUNT_RATE);
    both(Param::AdSampleClk, 1000000);
    struct Case {
        int addr, mirror, value;
    };
    // Both directions run on the same images, so the values differ: the 200 left by the first case
    // can't satisfy the second.
    for (const Case& c : {Case{Param::TdcExp, Param::ExposureTime, 200},
                          Case{Param::ExposureTime, Param::TdcExp, 300}}) {
        SCOPED_TRACE(c.addr);
        csTelegram(tgSet(c.addr, 0, c.value));
        sink.clear();
        csTelegram(tgGet(c.mirror, 0));
        EXPECT_EQ(c.value, lastAck(c.mirror));
        EXPECT_TRUE(sink.toController.empty()) << "answered from the image";
        EXPECT_EQ(c.value, ucValue(c.mirror));
        // Exposure times the sample clock set above: 200 x 1000000 = 200000000, and 300000000 in
        // the second case. Both fit in an int.
        EXPECT_EQ(c.value * 1000000, announced().value(MetaKey::DataPhysX));
    }
}

TEST_F(LomviEngine, AccessoryEncodingFollowsTheModeTheSourceTableMarks) {
    struct Case {
        const char* what;
        int marked;  // index of 1149 holding -58, -1 for none
        int mode;    // of 1139 there
        int rangeX;  // 0: no encoding
    };
    // The first three cases differ in the mode alone. The last repeats the mode of the first, so
    // the missing mark is what leaves it without an encoding.
    const Case cases[] = {{"angle curve", 7, 9, 1441},
                          {"single value", 7, 3, 1},
                          {"mode without encoding", 7, 6, 0},
                          {"no source marked", -1, 9, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilding the images for each case removes the mark, mode and metadata of the one
        // before; otherwise the -58 at index 7 would still be there for the case with no source
        // marked.
        start("lomvi");
        connect(ACCESSORY_1);
        if (c.marked >= 0) both(Param::AccessorySource, -58, c.marked);
        // The mode goes to the marked index, or to 7 when nothing is marked, so a valid mode is
        // present there even without a source.
        both(Param::AccessoryMode, c.mode, c.marked < 0 ? 7 : c.marked);
        // Read after the channel is connected and just before the SET, so that a change can be put
        // down to the SET.
        const unsigned short tag = metadata->nextTag();
        csTelegram(tgSet(Param::TuvoSignal, 0, 25));
        if (c.rangeX == 0) {
            EXPECT_EQ(tag, metadata->nextTag()) << "no encoding";
        } else {
            EXPECT_EQ(c.rangeX, announced().value(MetaKey::DataRangeX));
            // The unit follows the encoding: 2432 with the 1441 points of the angle curve, 128
            // with the single value.
            EXPECT_EQ(c.rangeX == 1441 ? 2432 : 128, announced().value(MetaKey::DataUnitX));
        }
        // The value goes its way all the same.
        EXPECT_EQ(25, ucValue(Param::TuvoSignal));
        EXPECT_TRUE(sentToController(UC_SET, Param::TuvoSignal, 0));
        EXPECT_EQ(25, lastAck(Param::TuvoSignal));
    }
}

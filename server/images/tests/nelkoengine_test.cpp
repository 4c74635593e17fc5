// The Nelko image through the procedure engine: answers from the image and from
// the controller, the parameters kept for the clients, the data group that a
// read of a channel's trigger fills in, the scan metadata of its product block,
// and the controller reports whose procedures need rows this image lacks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/params.h"
#include "base/telegram.h"
#include "server/engine/datamodel.h"
#include "server/engine/metadata.h"
#include "server/images/tests/imageengine.h"
#include "server/tests/recordingsink.h"

namespace {

// Triggers and data groups of products/nelko.qdx.
constexpr int FREE_RUNNING = 0;  // trigger type 0, group 4
constexpr int SCAN = 1;          // trigger type 1, group 6
constexpr int STREAM_GROUP = 4;
constexpr int IMAGE_GROUP = 6;
constexpr int NO_GROUP_TRIGGER = 2;  // a trigger no group names

constexpr int CHANNEL = 3;  // the data channel the tests connect

constexpr int MSG_SYNC_LOST = 2304;
constexpr int FIRST_OF_BLOCK = 20480;  // the product block 20480 to 20542
constexpr int KEPT_FOR_CLIENTS = 4176;

class NelkoEngine : public imagetest::ImageEngine {
protected:
    void SetUp() override { start("nelko"); }

    // The client GET of addr[index] and the controller's answer value to it.
    void getAnswered(int addr, int index, int value) {
        csTelegram(tgGet(addr, index));
        ASSERT_TRUE(sentToController(UC_GET, addr, index));
        ucTelegram(tgAck(addr, index, sink.toController.back().CNo, 0, value));
    }
};

}  // namespace

TEST_F(NelkoEngine, BuildsItsImagesWithoutAModule) {
    EXPECT_EQ(138, cs->getElementCount());
    EXPECT_EQ(124, uc->getElementCount());
    EXPECT_EQ(nullptr, makeModule);
    EXPECT_TRUE(modules.empty());
    EXPECT_EQ(8 + spec.softChannels, cs->getElement(Param::ChanConnect)->getArraySize());
}

TEST_F(NelkoEngine, AnswersFromTheImageOrAsksTheController) {
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        csTelegram(tgGet(Param::FpgaAccess, i));
        EXPECT_EQ(0, lastAck(Param::FpgaAccess, i));
    }
    EXPECT_TRUE(sink.toController.empty()) << "the debug values start known";

    getAnswered(Param::GeomLines, 0, 40);
    EXPECT_EQ(40, lastAck(Param::GeomLines));

    // Never valid: every read of 322 goes to the controller, answered or not.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        sink.clear();
        getAnswered(Param::Nop, 0, 5);
    }
}

TEST_F(NelkoEngine, ClientSideParametersStayWithTheServer) {
    struct Case {
        int addr, index;
    };
    for (const Case& c : {Case{KEPT_FOR_CLIENTS, 9}, Case{Param::SrvSlowDown, 0},
                          Case{Param::ChanLocked, CHANNEL}}) {
        SCOPED_TRACE(c.addr);
        sink.clear();
        csTelegram(tgSet(c.addr, c.index, 3));
        EXPECT_EQ(3, lastAck(c.addr, c.index));
        EXPECT_EQ(3, csValue(c.addr, c.index));
        EXPECT_TRUE(sink.toController.empty());
    }
    // A product parameter both sides hold goes on to the controller.
    csTelegram(tgSet(FIRST_OF_BLOCK, 0, 3));
    EXPECT_TRUE(sentToController(UC_SET, FIRST_OF_BLOCK, 0));
}

TEST_F(NelkoEngine, ReadOfAChannelsTriggerFillsInItsDataGroup) {
    constexpr int EARLIER_GROUP = 9;
    struct Case {
        int trigger, group;  // the group 59 holds afterwards
    };
    const Case cases[] = {
        {SCAN, IMAGE_GROUP}, {FREE_RUNNING, STREAM_GROUP}, {NO_GROUP_TRIGGER, EARLIER_GROUP}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trigger);
        start("nelko");
        cs->getElement(Param::ChanDGroup)->setInt32(EARLIER_GROUP, CHANNEL);
        getAnswered(Param::ChanConnect, CHANNEL, c.trigger);
        EXPECT_EQ(c.trigger, lastAck(Param::ChanConnect, CHANNEL)) << "the read completes";
        EXPECT_EQ(c.group, csValue(Param::ChanDGroup, CHANNEL));
        EXPECT_EQ(c.group == EARLIER_GROUP ? -1 : c.group, lastAck(Param::ChanDGroup, CHANNEL))
            << "a new group is told to all clients";
        EXPECT_FALSE(sentToController(UC_SET, Param::ChanDGroup, CHANNEL))
            << "the controller has no data groups";
    }
}

TEST_F(NelkoEngine, ScanSetPublishesTheSizesOfItsIndex) {
    both(Param::ChanConnect, SCAN, CHANNEL);
    csTelegram(tgSet(Param::GeomPixels, 1, 7));
    csTelegram(tgSet(Param::GeomLines, 1, -5));
    sink.clear();
    csTelegram(tgSet(Param::GeomPublish, 1, 1));
    const MetaDataSet m = metadata->current(CHANNEL);
    const std::vector<std::pair<int, int>> expected = {
        {MetaKey::DataOrder, 4},    {MetaKey::DataRangeX, 7}, {MetaKey::DataPhysX, 7},
        {MetaKey::DataRangeY, -5},  {MetaKey::DataPhysY, -5}, {MetaKey::DataOffsetX, 3},
        {MetaKey::DataOffsetY, -2}, {MetaKey::DataUnitX, 128}};
    for (const auto& e : expected) EXPECT_EQ(e.second, m.value(e.first, -1)) << std::hex << e.first;
    EXPECT_TRUE(sentToController(UC_SET, Param::GeomPublish, 1));
    EXPECT_EQ(1, lastAck(Param::GeomPublish, 1));

    // Without a scan-triggered channel the value still goes its way.
    both(Param::ChanConnect, FREE_RUNNING, CHANNEL);
    sink.clear();
    csTelegram(tgSet(Param::GeomPublish, 0, 2));
    EXPECT_TRUE(sentToController(UC_SET, Param::GeomPublish, 0));
    EXPECT_EQ(2, lastAck(Param::GeomPublish, 0));
}

TEST_F(NelkoEngine, OutputReportSkipsTheFunctionsTheImageLacks) {
    both(Param::AsyncEn, 1);
    ucTelegram(tgTell(Param::OutputActive, 0, 0));
    EXPECT_TRUE(trace->contains(
        "Output status: no row for 320 96 144 454 459 231 235 4269 253 in this image, skipped"))
        << trace->text();
    EXPECT_EQ(1, trace->count("Output status"));
    EXPECT_TRUE(messageCodes().empty()) << "no internal check failed";
    EXPECT_TRUE(sink.toController.empty());

    // Still serving.
    csTelegram(tgSet(FIRST_OF_BLOCK, 0, 9));
    EXPECT_EQ(9, lastAck(FIRST_OF_BLOCK));
}

TEST_F(NelkoEngine, PixelReportWithoutTheSpectrometerLinkSaysSoAndAbortsNothing) {
    ucTelegram(tgTell(Param::SpectroPixel, 0, 5));
    EXPECT_EQ(std::vector<int>{MSG_SYNC_LOST}, messageCodes());
    EXPECT_TRUE(trace->contains("Spectrometer sync: no row for 611, no path aborted"))
        << trace->text();
    EXPECT_TRUE(sink.toController.empty());

    csTelegram(tgSet(FIRST_OF_BLOCK, 0, 9));
    EXPECT_EQ(9, lastAck(FIRST_OF_BLOCK));
}

/*
 * Drives the data dispatcher with client requests and data telegrams, and checks who receives what
 * through a recording sink. Requests change the receiver list of a channel, a client's broadcast
 * status or its time-out. Data telegrams carry a metadata tag, and the dispatcher tells the
 * changed items to the channel's receivers before it forwards the data. The tests share one
 * metadata manager per fixture, from which they draw the tags, and they clear the sink where only
 * later traffic matters.
 */
#include "server/engine/dispatcher.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/trace.h"
#include "server/engine/metadata.h"
#include "server/engine/procedure.h"
#include "server/tests/recordingsink.h"
#include "server/tests/testimages.h"

namespace {

constexpr int A = 11;  // client identifiers
constexpr int B = 12;

// Len counts 16 bytes besides the data words, so the default four words give 32. The words hold
// 1000, 1001 and so on.
UcTelegram dataTelegram(int channel, int tag, int words = 4) {
    UcTelegram t{};
    csMakeHeader(&t, UC_TELL, 16 + 4 * words, UcAddr::DATA_FIRST + channel, 0, ucMakeCNo(tag, 0));
    for (int i = 0; i < words; ++i) t.Data[i] = 1000 + i;
    return t;
}

class DispatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        trace = std::make_unique<testkit::TraceCapture>(TRACE_FLUSH);
        telSetSink(&sink);
        cs = testCsImage();
        // The sink has to be installed by now, because the dispatcher's constructor already opens
        // a broadcast range on it.
        dispatcher = std::make_unique<DtDispatcher>(&md, cs.get());
    }
    void TearDown() override {
        dispatcher.reset();
        telSetSink(nullptr);
    }
    // Returns whether the dispatcher consumed the request; false means that the telegram is left
    // for the factory.
    bool chrq(int addr, int argument, int client) {
        UcTelegram t = tgChrq(addr, argument);
        return dispatcher->processCsTelegram(&t, client);
    }
    bool data(const UcTelegram& t) { return dispatcher->processDtTelegram(&t); }
    // What one client received, as (opcode, address, index, first word).
    std::vector<std::vector<int>> receivedBy(int client) const {
        std::vector<std::vector<int>> out;
        for (const auto& s : sink.toClients) {
            // The sink decides who is reached, so a broadcast counts for a client unless that
            // client's exclusion keeps it out.
            if (sink.reaches(s, client))
                out.push_back({s.t.OpCode, s.t.Addr, s.t.Index, s.value()});
        }
        return out;
    }

    RecordingSink sink;
    std::unique_ptr<testkit::TraceCapture> trace;
    std::unique_ptr<DataModel> cs;
    MetaDataMgr md;
    std::unique_ptr<DtDispatcher> dispatcher;
};

}  // namespace

TEST_F(DispatcherTest, ConstructionOpensTheChannelConfigurationBroadcastRange) {
    EXPECT_EQ(48, sink.rangeFirst);
    EXPECT_EQ(59, sink.rangeLast);
}

TEST_F(DispatcherTest, SubscribeAllThenOneAddsNoDuplicate) {
    // Argument -1 means every channel, 0 to 98. The later request for channel 5 finds the client
    // already listed there and leaves the list as it is.
    EXPECT_TRUE(chrq(UcAddr::CHRQ_SUBSCRIBE_BROADCAST, -1, A));
    for (int ch : {0, 5, 98}) EXPECT_EQ(std::vector<int>{A}, dispatcher->receivers(ch));
    EXPECT_TRUE(chrq(UcAddr::CHRQ_SUBSCRIBE_BROADCAST, 5, A));
    EXPECT_EQ(std::vector<int>{A}, dispatcher->receivers(5));
    EXPECT_TRUE(chrq(UcAddr::CHRQ_SUBSCRIBE_BROADCAST, 5, B));
    EXPECT_EQ((std::vector<int>{A, B}), dispatcher->receivers(5)) << "in order of subscription";
    EXPECT_TRUE(sink.excluded.empty()) << "broadcast status unchanged";
}

TEST_F(DispatcherTest, DataConnectionLeavesBroadcastsButKeepsChannelConfiguration) {
    EXPECT_TRUE(chrq(UcAddr::CHRQ_SUBSCRIBE, -1, A));
    EXPECT_EQ(1u, sink.excluded.count(A));
    // Address 49 lies inside the range 48 to 59 opened at construction and 60 just outside it.
    // Client A, excluded from broadcasts, therefore gets only the first, while B gets both.
    UcTelegram ack49 = tgAck(49, 0, 0, 0, 1), ack60 = tgAck(60, 0, 0, 0, 1);
    sink.sendTelegram(nullptr, 0, &ack49, -1);
    sink.sendTelegram(nullptr, 0, &ack60, -1);
    auto got = receivedBy(A);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(49, got[0][1]);
    EXPECT_EQ(2u, receivedBy(B).size());
}

TEST_F(DispatcherTest, UnsubscribeRemovesOneChannelAndRestoresBroadcasts) {
    chrq(UcAddr::CHRQ_SUBSCRIBE, 7, A);
    chrq(UcAddr::CHRQ_SUBSCRIBE_BROADCAST, 7, B);
    EXPECT_TRUE(chrq(UcAddr::CHRQ_UNSUBSCRIBE, 7, A));
    EXPECT_EQ(std::vector<int>{B}, dispatcher->receivers(7));
    // Channel 7 was the only one A had subscribed to, so giving it up ends the exclusion as well.
    EXPECT_EQ(0u, sink.excluded.count(A));
    EXPECT_TRUE(chrq(UcAddr::CHRQ_UNSUBSCRIBE, 7, B));
    EXPECT_TRUE(dispatcher->receivers(7).empty());
}

TEST_F(DispatcherTest, OutOfRangeRequestsAreConsumedWithoutEffect) {
    // Channel 99 is one past the last. Such a request still returns true, so it does not travel on
    // to the factory.
    EXPECT_TRUE(chrq(UcAddr::CHRQ_SUBSCRIBE, 99, A));
    EXPECT_TRUE(chrq(0x1205, 3, A));
    EXPECT_TRUE(chrq(UcAddr::CHRQ_TIMEOUT, 99, A));
    for (int ch = 0; ch < 99; ++ch) EXPECT_TRUE(dispatcher->receivers(ch).empty());
    EXPECT_TRUE(sink.excluded.empty());
    EXPECT_TRUE(sink.timeouts.empty());
    EXPECT_TRUE(sink.toClients.empty()) << "the server answers no CHRQ";
    UcTelegram set = tgSet(100, 0, 1);
    EXPECT_FALSE(dispatcher->processCsTelegram(&set, A)) << "not a CHRQ: goes to the factory";
}

TEST_F(DispatcherTest, ChrqWithoutArgumentIsRefusedWithMessage17) {
    UcTelegram t = tgChrq(UcAddr::CHRQ_SUBSCRIBE, 3);
    // A length of 16 leaves no data word, although the argument is still in the buffer: the length
    // decides, not the contents.
    t.Len = 16;
    EXPECT_TRUE(dispatcher->processCsTelegram(&t, A));
    EXPECT_TRUE(dispatcher->receivers(3).empty());
    auto msgs = sink.find(UC_ACK, 4240);
    ASSERT_EQ(1u, msgs.size());
    EXPECT_EQ(17, msgs[0].value(1));
    EXPECT_TRUE(trace->contains("No argument in CHRQ"));
}

TEST_F(DispatcherTest, LossPolicySetsTheClientsTimeout) {
    chrq(UcAddr::CHRQ_TIMEOUT, 1, A);
    chrq(UcAddr::CHRQ_TIMEOUT, 0, B);
    // Argument 1 gives the client time-out -1, and argument 0 gives -2.
    EXPECT_EQ(-1, sink.timeouts[A]);
    EXPECT_EQ(-2, sink.timeouts[B]);
}

TEST_F(DispatcherTest, MetadataTellsComeInKeyOrderBeforeDataWithANewTag) {
    chrq(UcAddr::CHRQ_SUBSCRIBE, 3, A);
    md.setChannelState(3, true);
    MetaDataSet set(255);
    // Y is added before X on purpose: the telegrams must follow the order of the keys, not the
    // order of insertion.
    set.addDate(MetaKey::DataRangeY, 64);
    set.addDate(MetaKey::DataRangeX, 128);
    set.addDate(MetaKey::DataUnitX, 0x181);
    unsigned short tag = md.makeNewTag(set);
    sink.clear();

    UcTelegram d = dataTelegram(3, tag);
    EXPECT_TRUE(data(d));
    ASSERT_EQ(4u, sink.toClients.size());
    const int keys[] = {MetaKey::DataRangeX, MetaKey::DataRangeY, MetaKey::DataUnitX};
    const int values[] = {128, 64, 0x181};
    for (int i = 0; i < 3; ++i) {
        const SentTelegram& m = sink.toClients[i];
        EXPECT_EQ(UC_TELL, m.t.OpCode);
        EXPECT_EQ(20, m.t.Len);
        EXPECT_EQ(keys[i], m.t.Addr);
        EXPECT_EQ(3, m.t.Index);
        EXPECT_EQ(0, m.t.CNo);
        EXPECT_EQ(values[i], m.value());
        EXPECT_EQ(std::vector<int>{A}, m.clients);
    }
    const SentTelegram& fwd = sink.toClients[3];
    // The comparison spans Len + 4 bytes, here 32 + 4 = 36, so that the last data word is covered
    // too.
    EXPECT_EQ(0, std::memcmp(&fwd.t, &d, static_cast<size_t>(d.Len) + 4)) << "forwarded unchanged";
    EXPECT_EQ(-2, fwd.timeoutMs) << "each client's own time-out";

    sink.clear();
    EXPECT_TRUE(data(dataTelegram(3, tag)));
    ASSERT_EQ(1u, sink.toClients.size()) << "no metadata before the same tag again";
    EXPECT_EQ(UcAddr::DATA_FIRST + 3, sink.toClients[0].t.Addr);
}

TEST_F(DispatcherTest, OnlyChangedItemsAreToldAgain) {
    chrq(UcAddr::CHRQ_SUBSCRIBE, 0, A);
    md.setChannelState(0, true);
    MetaDataSet first(255);
    first.addDate(MetaKey::DataRangeX, 10);
    first.addDate(MetaKey::DataRangeY, 20);
    data(dataTelegram(0, md.makeNewTag(first)));
    sink.clear();
    // The second set holds only Y, changed from 20 to 21. Two telegrams follow, Y and the data; X
    // keeps its value and is not told again.
    data(dataTelegram(0, md.makeNewTag(MetaDataSet(MetaKey::DataRangeY, 21, 255))));
    ASSERT_EQ(2u, sink.toClients.size());
    EXPECT_EQ(MetaKey::DataRangeY, sink.toClients[0].t.Addr);
    EXPECT_EQ(21, sink.toClients[0].value());
}

TEST_F(DispatcherTest, RestartMarkerGoesOutOnceAndIsNeverResent) {
    chrq(UcAddr::CHRQ_SUBSCRIBE, 2, A);
    md.setChannelState(2, true);
    MetaDataSet set(255);
    set.addDate(MetaKey::DataRangeX, 5);
    set.addDate(MetaKey::RestartFrame, 1);
    data(dataTelegram(2, md.makeNewTag(set)));
    EXPECT_EQ(1u, sink.find(UC_TELL, MetaKey::RestartFrame).size());
    // The marker is told but not kept among the sent items, so a resend, which replays those items
    // to the asking client alone, cannot repeat a restart.
    EXPECT_FALSE(dispatcher->sentMetadata(2).contains(MetaKey::RestartFrame));
    sink.clear();
    chrq(UcAddr::CHRQ_RESEND_META, 2, A);
    ASSERT_EQ(1u, sink.toClients.size());
    EXPECT_EQ(MetaKey::DataRangeX, sink.toClients[0].t.Addr);
    EXPECT_EQ(std::vector<int>{A}, sink.toClients[0].clients);
}

TEST_F(DispatcherTest, ResendOfEmptyMetadataSendsNothing) {
    chrq(UcAddr::CHRQ_RESEND_META, -1, A);
    EXPECT_TRUE(sink.toClients.empty());
}

TEST_F(DispatcherTest, DataWithoutSubscribersIsConsumedAndItsMetadataRecorded) {
    unsigned short tag = md.makeNewTag(MetaDataSet(MetaKey::DataPhysX, 7, 255));
    EXPECT_TRUE(data(dataTelegram(4, tag)));
    EXPECT_TRUE(sink.toClients.empty());
    // The item counts as sent although nobody listened. That is why the next telegram with the
    // same tag reaches the new subscriber without metadata, and a resend is needed to learn the
    // value.
    EXPECT_EQ(7, dispatcher->sentMetadata(4).value(MetaKey::DataPhysX));
    // A later subscriber learns it only when it asks.
    chrq(UcAddr::CHRQ_SUBSCRIBE, 4, B);
    data(dataTelegram(4, tag));
    EXPECT_EQ(1u, sink.toClients.size());
    chrq(UcAddr::CHRQ_RESEND_META, 4, B);
    EXPECT_EQ(1u, sink.find(UC_TELL, MetaKey::DataPhysX).size());
}

TEST_F(DispatcherTest, OnlyDataChannelAddressesAreTaken) {
    UcTelegram t = dataTelegram(0, 0);
    // Both addresses next to the data range are declined, one above and one below, while the last
    // address inside it is accepted even with an ACK opcode.
    t.Addr = UcAddr::DATA_LAST + 1;
    EXPECT_FALSE(data(t));
    t.Addr = UcAddr::DATA_FIRST - 1;
    EXPECT_FALSE(data(t));
    t.Addr = UcAddr::DATA_LAST;
    t.OpCode = UC_ACK;
    EXPECT_TRUE(data(t)) << "whatever its opcode";
}

TEST_F(DispatcherTest, SingleItemAndDisconnect) {
    chrq(UcAddr::CHRQ_SUBSCRIBE_BROADCAST, -1, A);
    chrq(UcAddr::CHRQ_SUBSCRIBE_BROADCAST, 6, B);
    // A single item goes to all receivers of the channel at once, and it is recorded like items
    // that came with a tag.
    dispatcher->sendSingleMetadata(6, MetaKey::DataEncoding, 5);
    ASSERT_EQ(1u, sink.toClients.size());
    EXPECT_EQ((std::vector<int>{A, B}), sink.toClients[0].clients);
    EXPECT_EQ(5, dispatcher->sentMetadata(6).value(MetaKey::DataEncoding));
    // Disconnecting takes the client off every channel, and B's subscription to channel 6 stays.
    dispatcher->disconnect(A);
    for (int ch = 0; ch < 99; ++ch) {
        for (int c : dispatcher->receivers(ch)) EXPECT_NE(A, c);
    }
    EXPECT_EQ(std::vector<int>{B}, dispatcher->receivers(6));
}

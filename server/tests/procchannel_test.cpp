// The channel, trigger and encoding procedures driven through the procedure factory
// on a small image of four data channels and a product with a few trigger and
// signal sources and data groups.

#include "server/procedures/procchannel.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/params.h"
#include "productspec/productspec.h"
#include "server/engine/datamodel.h"
#include "server/engine/metadata.h"
#include "server/engine/procfactory.h"
#include "server/engine/procgeneric.h"
#include "server/runtime/telsink.h"
#include "server/tests/recordingsink.h"
#include "server/tests/rowimage.h"
#include "server/tests/testimages.h"

namespace {

using Row = GenericDate::DateStatics;

constexpr int CHANNELS = 4;
constexpr int TRIGGER_CMD = 600;

// Trigger sources (id: type).
constexpr int TRG_NONE = 20;     // type 0
// The procedures decide by the type of a source, while ChanConnect holds its id. The ids differ
// from the types on purpose, so that a mix-up of the two would fail.
constexpr int TRG_SCANNER = 21;  // type 1
constexpr int TRG_TIME = 22;     // type 2
constexpr int TRG_SPEC = 23;     // type 3
constexpr int TRG_ANGLE = 24;    // type 10
// Signal sources (id: type).
constexpr int SIG_PLAIN = 30;      // type 1
constexpr int SIG_HISTOGRAM = 31;  // type 57
constexpr int SIG_CAMERA = 32;     // type 58
// The ordinal counts the signals of type 56 in the order of the spec and is the index of the
// accessory input in TuvoSig.
constexpr int SIG_TUVO_0 = 33;     // type 56, ordinal 0
constexpr int SIG_TUVO_1 = 34;     // type 56, ordinal 1
// Data groups.
constexpr int GROUP_TIME = 100;  // trigger TRG_TIME
constexpr int GROUP_SCAN = 101;  // trigger TRG_SCANNER

// The clients' image. A row gives name, address and number of elements (0 for a single value), and
// ends with the makers for a client's SET, a client's GET and a telegram from the controller.
// mpCsChan and mpCsTrg are the makers under test; the other addresses supply the values they read.
// The row with address -1 ends the table.
Row _csRows[] = {
    {"ScanLines", 28, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"ChanConnect", 48, CHANNELS, 0, mpCsChan, mpCsGChan, mpInvalid},
    {"ChanADC", 49, CHANNELS, 0, mpCsChan, mpCsGet, mpInvalid},
    {"ChanPoints", 50, CHANNELS, 0, mpCsChan, mpCsGet, mpInvalid},
    {"ChanAverage", 51, CHANNELS, 0, mpCsChan, mpCsGet, mpInvalid},
    {"AdSampleClk", 52, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"ChanAvgMax", 53, CHANNELS, 0, mpCsChan, mpCsGet, mpInvalid},
    {"ChanSamples", 54, CHANNELS, 0, mpCsChan, mpCsGet, mpInvalid},
    {"ChanDGroup", 59, CHANNELS, 0, mpCsChan, mpCsGet, mpInvalid},
    {"ScanRun", 257, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"SpecPoints", 595, 4, 0, mpCsSet, mpCsGet, mpInvalid},
    {"SpecRun", 598, 4, 0, mpCsSet, mpCsGet, mpInvalid},
    {"Trigger", TRIGGER_CMD, 2, 0, mpCsTrg, mpCsGet, mpInvalid},
    {"HistoBin", 1152, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"HistoOffset", 1153, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"HistoLength", 1155, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"TuvoSig", 1174, 3, 0, mpCsSet, mpCsGet, mpInvalid},
    {"AvgLock", 4192, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"SrvMsgId", 4240, 0, 0, mpInvalid, mpInvalid, mpInvalid},
    {"SrvMsgPar", 4241, 0, 0, mpInvalid, mpInvalid, mpInvalid},
    {"TuvoMode", 12933, 2, 0, mpCsSet, mpCsGet, mpInvalid},
    {"CamSize", 16749, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};

// The controller's image holds just the channel addresses, the sample clock and the trigger
// command. Its rows take telegrams from the controller and no client requests, so the first two
// makers are mpInvalid.
Row _ucRows[] = {
    {"ChanConnect", 48, CHANNELS, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ChanADC", 49, CHANNELS, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ChanPoints", 50, CHANNELS, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ChanAverage", 51, CHANNELS, 0, mpInvalid, mpInvalid, mpUcTell},
    {"AdSampleClk", 52, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ChanAvgMax", 53, CHANNELS, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ChanSamples", 54, CHANNELS, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ChanDGroup", 59, CHANNELS, 0, mpInvalid, mpInvalid, mpUcTell},
    {"Trigger", TRIGGER_CMD, 2, 0, mpInvalid, mpInvalid, mpUcTell},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};

// A product with one source per type the tests need. Tests of the accessory encodings overwrite
// the product code later.
ProductSpec testSpec() {
    ProductSpec spec;
    spec.caption = "channels";
    spec.code = 0x40000000;
    spec.dataChannels = CHANNELS;
    spec.trigSrcs = {{"none", TRG_NONE, 0},
                     {"scanner", TRG_SCANNER, 1},
                     {"time", TRG_TIME, 2},
                     {"spec", TRG_SPEC, 3},
                     {"angle", TRG_ANGLE, 10}};
    spec.signalSrcs = {{"plain", SIG_PLAIN, 1},
                       {"histogram", SIG_HISTOGRAM, 57},
                       {"camera", SIG_CAMERA, 58},
                       {"tuvo0", SIG_TUVO_0, 56},
                       {"tuvo1", SIG_TUVO_1, 56}};
    DataGroup time;
    time.id = GROUP_TIME;
    time.trigger = TRG_TIME;
    time.algorithm = 0;
    // Copied from the time group, so the two differ in id and trigger alone.
    DataGroup scan = time;
    scan.id = GROUP_SCAN;
    scan.trigger = TRG_SCANNER;
    // The map key repeats the id of the group, because a channel names its group by that number.
    spec.dataGroups = {{GROUP_TIME, time}, {GROUP_SCAN, scan}};
    return spec;
}

// The engine is handed a pointer to spec, not built around fixed values, so a test can change the
// product code after SetUp has already started it.
class ChannelTest : public EngineTest {
protected:
    void SetUp() override { start({}); }
    // A fresh engine whose client image lacks the given addresses.
    void start(const std::set<int>& without) {
        // An address left out is missing from both images. That is how a test plays a product
        // without a scanner or without accessory inputs.
        EngineTest::start(rowImage(_csRows, without), rowImage(_ucRows, without), &spec);
        both(Param::AdSampleClk, 0, 5000);  // 5 us per point
    }

    // The last SET of an address sent to the controller, or null.
    const UcTelegram* lastSet(int addr) const {
        // Searched from the back, because an address may have been sent several times and the
        // tests want the latest.
        for (auto it = sink.toController.rbegin(); it != sink.toController.rend(); ++it) {
            if (it->OpCode == UC_SET && it->Addr == addr) return &*it;
        }
        return nullptr;
    }
    // The metadata a channel's data will be announced with.
    MetaDataSet announced(int channel) const { return metadata->current(channel); }

    ProductSpec spec = testSpec();
};

// ---------------------------------------------------------------------------
// Points and averaging

TEST_F(ChannelTest, PointsOfATimeChannelAreAtLeastOneAndCarryTheirMetadata) {
    both(Param::ChanConnect, 1, TRG_TIME);
    // A request for 0 points is raised to 1, and the raised value is what both images and the
    // controller get.
    csTelegram(tgSet(Param::ChanPoints, 1, 0));
    EXPECT_EQ(1, csValue(Param::ChanPoints, 1));
    EXPECT_EQ(1, ucValue(Param::ChanPoints, 1));
    const UcTelegram* sent = lastSet(Param::ChanPoints);
    ASSERT_NE(nullptr, sent);
    EXPECT_EQ(1, sent->Index);
    EXPECT_EQ(1, sent->Data[0]);
    // The metadata tag travels inside the telegram's CNo, and ucTag takes it out again. Tag 0
    // would mean that no metadata goes with the SET.
    const int firstTag = ucTag(sent->CNo);
    EXPECT_NE(0, firstTag) << "the SET of 50 carries the channel's new metadata tag";
    // One point at 5 us makes a length of 5; the 200 points further down make 1000.
    EXPECT_EQ(5, announced(1).value(MetaKey::DataPhysX));
    EXPECT_EQ(1, announced(1).value(MetaKey::DataTriggerAux));
    // Once active, the channel queues a snapshot for each tag, which the reader of its data needs.
    EXPECT_TRUE(metadata->isActive(1));
    EXPECT_FALSE(announced(0).contains(MetaKey::DataPhysX)) << "other channels untouched";

    csTelegram(tgSet(Param::ChanPoints, 1, 200));
    EXPECT_EQ(200, csValue(Param::ChanPoints, 1));
    EXPECT_EQ(1000, announced(1).value(MetaKey::DataPhysX));
    EXPECT_NE(firstTag, ucTag(lastSet(Param::ChanPoints)->CNo)) << "every change draws a new tag";
    EXPECT_TRUE(messageCodes().empty());
}

// The exponent is the whole part of the base 2 logarithm of the points when averaging is on, and 0
// when it is off. 1000 lies between 512 and 1024 and gives 9, 1024 gives 10, and a single point
// gives 0.
TEST_F(ChannelTest, AveragingExponentIsDerivedNeverTakenFromTheClient) {
    const struct Case {
        const char* what;
        int averaging;  // 53
        int points;     // 50
        int exponent;   // 51 afterwards
    } cases[] = {
        {"averaging off", 0, 1000, 0},
        {"averaging on, 1000 points", 1, 1000, 9},
        {"averaging on, one point", 7, 1, 0},
        {"averaging on, 1024 points", 1, 1024, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        both(Param::ChanConnect, 2, TRG_TIME);
        both(Param::ChanAvgMax, 2, c.averaging);
        both(Param::ChanPoints, 2, c.points);
        // 31 is what the client asks for and must not turn up anywhere afterwards.
        csTelegram(tgSet(Param::ChanAverage, 2, 31));
        EXPECT_EQ(c.exponent, csValue(Param::ChanAverage, 2));
        EXPECT_EQ(c.exponent, ucValue(Param::ChanAverage, 2));
        // The averaging switch is brought to 0 or 1 as well: the 7 of the third case is stored as
        // 1.
        EXPECT_EQ(c.averaging ? 1 : 0, csValue(Param::ChanAvgMax, 2));
        ASSERT_NE(nullptr, lastSet(Param::ChanAverage));
        EXPECT_EQ(c.exponent, lastSet(Param::ChanAverage)->Data[0]) << "51 is always sent";
    }
}

TEST_F(ChannelTest, ScannerChannelTakesItsPointsFromTheScanLines) {
    both(Param::ScanAvgShift, 0, 8);
    both(Param::ChanConnect, 3, TRG_SCANNER);
    csTelegram(tgSet(Param::ChanPoints, 3, 17));
    // 2 to the power 8 is 256. The 17 from the client is dropped, since a scanner dictates the
    // length of its lines.
    EXPECT_EQ(256, csValue(Param::ChanPoints, 3));
    EXPECT_EQ(256, ucValue(Param::ChanPoints, 3));
}

TEST_F(ChannelTest, AveragingLockRefusesChangesAndResendsTheOldValue) {
    // Any change of the averaging values is refused while this state is set.
    both(Param::SscnState, 0, 1);
    both(Param::ChanSamples, 0, 12);
    csTelegram(tgSet(Param::ChanSamples, 0, 99));
    EXPECT_EQ(12, csValue(Param::ChanSamples));
    EXPECT_EQ(12, ucValue(Param::ChanSamples));
    const auto acks = sink.find(UC_ACK, 54);
    ASSERT_EQ(1u, acks.size());
    // The client may already show 99, so the old value is acknowledged to bring its display back
    // to 12.
    EXPECT_EQ(12, acks[0].value(1));
    // A refusal ends in the server: the controller hears nothing.
    EXPECT_TRUE(sink.toController.empty());

    both(Param::SscnState, 0, 0);
    // The same request as before goes through once the lock is gone, which shows that the lock
    // alone was the reason.
    csTelegram(tgSet(Param::ChanSamples, 0, 99));
    EXPECT_EQ(99, ucValue(Param::ChanSamples));
}

// ---------------------------------------------------------------------------
// Triggers and data groups

TEST_F(ChannelTest, TriggerChangeWhileTheScannerRunsIsRefused) {
    // The channel starts on the scanner trigger, so what is refused here is leaving a trigger that
    // is in use.
    both(Param::ChanConnect, 0, TRG_SCANNER);
    // Either of the two mode bits on its own blocks the change.
    for (int mode : {0x2, 0x4}) {
        SCOPED_TRACE(mode);
        // Drops the messages and acknowledgements of the pass before, so that the counts below
        // belong to this mode.
        sink.clear();
        both(Param::ScanState, 0, mode);
        csTelegram(tgSet(Param::ChanConnect, 0, TRG_TIME));
        EXPECT_EQ(std::vector<int>{257}, messageCodes());
        EXPECT_EQ(TRG_SCANNER, csValue(Param::ChanConnect));
        EXPECT_EQ(TRG_SCANNER, ucValue(Param::ChanConnect));
        const auto acks = sink.find(UC_ACK, 48);
        ASSERT_EQ(1u, acks.size());
        EXPECT_EQ(TRG_SCANNER, acks[0].value(1)) << "the client sees the old trigger again";
        EXPECT_EQ(nullptr, lastSet(Param::ChanConnect));
    }
    sink.clear();
    both(Param::ScanState, 0, 0x1);  // a mode without those bits allows the change
    csTelegram(tgSet(Param::ChanConnect, 0, TRG_TIME));
    EXPECT_EQ(TRG_TIME, ucValue(Param::ChanConnect));
    EXPECT_TRUE(messageCodes().empty());
}

TEST_F(ChannelTest, TriggerChangeWhileItsSpectroscopyRunsIsRefused) {
    both(Param::SpecRun, 0, 1);
    // The channel has trigger 0 at this point, so here it is the new trigger that is in use. The
    // check has to cover the trigger a channel goes to and not just the one it leaves.
    csTelegram(tgSet(Param::ChanConnect, 0, TRG_SPEC));
    EXPECT_EQ(std::vector<int>{512}, messageCodes());
    EXPECT_EQ(0, csValue(Param::ChanConnect));
}

TEST_F(ChannelTest, NewTriggerBringsTheMetadataOfItsKind) {
    // The scanner and spectroscopy sets are filled before the telegrams, because a channel takes
    // over their items when it is connected.
    _scannerMd.addDate(MetaKey::DataOrder, 4);
    _scannerMd.addDate(MetaKey::DataRangeX, 512);
    _specMd[0].addDate(MetaKey::DataRangeX, 77);
    both(Param::ChanPoints, 0, 40);
    both(Param::ChanPoints, 1, 40);
    both(Param::ChanPoints, 2, 40);
    both(Param::SpecAverage, 0, 33);
    // One channel per kind of trigger: scanner and spectroscopy copy a prepared set, while time
    // and angle build theirs from the channel's own values.
    csTelegram(tgSet(Param::ChanConnect, 0, TRG_SCANNER));
    csTelegram(tgSet(Param::ChanConnect, 1, TRG_TIME));
    csTelegram(tgSet(Param::ChanConnect, 2, TRG_ANGLE));
    csTelegram(tgSet(Param::ChanConnect, 3, TRG_SPEC));
    EXPECT_EQ(4, announced(0).value(MetaKey::DataOrder));
    EXPECT_EQ(512, announced(0).value(MetaKey::DataRangeX));
    // Order 0 is a real entry here; the fallback of -1 makes a missing one fail.
    EXPECT_EQ(0, announced(1).value(MetaKey::DataOrder, -1));
    EXPECT_EQ(200, announced(1).value(MetaKey::DataPhysX)) << "5 us times 40 points";
    EXPECT_EQ(1149, announced(1).value(MetaKey::DataUnitX));
    EXPECT_EQ(180, announced(2).value(MetaKey::DataOffsetX));
    EXPECT_EQ(2432, announced(2).value(MetaKey::DataUnitX));
    EXPECT_EQ(77, announced(3).value(MetaKey::DataRangeX));
    EXPECT_EQ(33, csValue(Param::ChanPoints, 3)) << "spectroscopy points come from 595";
    // The points also go into the shared spectroscopy set, so a channel connected later announces
    // the same number.
    EXPECT_EQ(33, _specMd[0].value(MetaKey::DataTriggerAux));
    EXPECT_EQ(TRG_SPEC, ucValue(Param::ChanConnect, 3));
    // The sets are emptied by hand. An ASSERT added above would leave the test early on failure
    // and skip this, so the checks use EXPECT.
    _scannerMd = MetaDataSet(255);
    _specMd[0] = MetaDataSet(255);
}

TEST_F(ChannelTest, DataGroupSetsTheChannelsTriggerOrIsRefused) {
    // Choosing a group implies its trigger: group 101 names the scanner, so the channel's trigger
    // changes in both images without a SET of its own from the client.
    csTelegram(tgSet(Param::ChanDGroup, 2, GROUP_SCAN));
    EXPECT_EQ(TRG_SCANNER, csValue(Param::ChanConnect, 2));
    EXPECT_EQ(TRG_SCANNER, ucValue(Param::ChanConnect, 2));
    EXPECT_EQ(GROUP_SCAN, csValue(Param::ChanDGroup, 2));
    EXPECT_EQ(GROUP_SCAN, announced(2).value(MetaKey::DataGroup));
    EXPECT_TRUE(messageCodes().empty());

    sink.clear();
    // No group has the number 77, so there is no trigger to derive and the whole request is
    // refused.
    csTelegram(tgSet(Param::ChanDGroup, 2, 77));
    const auto args = sink.find(UC_ACK, 4241);
    ASSERT_EQ(1u, args.size());
    EXPECT_EQ(77, args[0].value(1)) << "the message carries the group number";
    // The message goes out as two addresses: 4241 carries the argument and 4240 the code, here 1.
    EXPECT_EQ(std::vector<int>{1}, messageCodes());
    const auto acks = sink.find(UC_ACK, 59);
    ASSERT_EQ(1u, acks.size());
    EXPECT_EQ(GROUP_SCAN, acks[0].value(1)) << "the current group is sent again";
    EXPECT_EQ(GROUP_SCAN, csValue(Param::ChanDGroup, 2));
    // The refused group leaves the trigger alone too, so group and trigger still match.
    EXPECT_EQ(TRG_SCANNER, csValue(Param::ChanConnect, 2));
}

TEST_F(ChannelTest, ReadTriggerBringsItsDataGroup) {
    csTelegram(tgGet(Param::ChanConnect, 1));
    ASSERT_EQ(1u, sink.toController.size());
    // A copy on purpose: the sink is cleared two lines on, which would leave a reference dangling,
    // and the CNo is still needed.
    const UcTelegram get = sink.toController[0];
    EXPECT_EQ(UC_GET, get.OpCode);
    sink.clear();
    // The answer has to carry the CNo of the GET, since that number links it to the procedure
    // waiting for it.
    UcTelegram ack = tgAck(Param::ChanConnect, 1, get.CNo, 0, TRG_TIME);
    factory->processUcTelegram(&ack);
    // The way back from trigger to group: the time trigger belongs to group 100, so the channel
    // receives that group although just its trigger was read.
    EXPECT_EQ(GROUP_TIME, csValue(Param::ChanDGroup, 1));
    EXPECT_EQ(GROUP_TIME, ucValue(Param::ChanDGroup, 1));
    EXPECT_EQ(TRG_TIME, csValue(Param::ChanConnect, 1));
    EXPECT_EQ(1u, sink.find(UC_ACK, 59).size());
    EXPECT_EQ(1u, sink.find(UC_ACK, 48).size());
    // With the answer handled, the procedure is finished and no longer held by the factory.
    EXPECT_EQ(0, factory->liveCount());
}

TEST_F(ChannelTest, TriggerCommandShowsIdleButReachesTheController) {
    csTelegram(tgSet(TRIGGER_CMD, 1, 5));
    // The trigger is a momentary command. The clients' image and the acknowledgement go back to 0,
    // while the controller and its image receive the 5.
    EXPECT_EQ(0, csValue(TRIGGER_CMD, 1));
    EXPECT_EQ(5, ucValue(TRIGGER_CMD, 1));
    ASSERT_NE(nullptr, lastSet(TRIGGER_CMD));
    EXPECT_EQ(5, lastSet(TRIGGER_CMD)->Data[0]);
    const auto acks = sink.find(UC_ACK, TRIGGER_CMD);
    ASSERT_EQ(1u, acks.size());
    EXPECT_EQ(0, acks[0].value(1));
}

// ---------------------------------------------------------------------------
// Signals and their encodings

TEST_F(ChannelTest, HistogramAndCameraSignalsBringTheirEncodings) {
    start({257});  // no scanner: the set points stay out of the picture
    // 100 bins, each 2 to the power 2 = 4 wide, span the 400 checked as DataPhysX below. With the
    // offset of 10 the zero point lies at 400 / 2 - 10 = 190.
    both(Param::HistBins, 0, 100);
    both(Param::HistBinExp, 0, 2);
    both(Param::HistOffset, 0, 10);
    both(Param::ImageSizeExp, 0, 1);
    csTelegram(tgSet(Param::ChanADC, 0, SIG_HISTOGRAM));
    csTelegram(tgSet(Param::ChanADC, 1, SIG_CAMERA));
    EXPECT_EQ(SIG_HISTOGRAM, ucValue(Param::ChanADC, 0));
    const MetaDataSet h = announced(0);
    EXPECT_EQ(2, h.value(MetaKey::DataOrder));
    EXPECT_EQ(100, h.value(MetaKey::DataRangeX));
    EXPECT_EQ(400, h.value(MetaKey::DataPhysX));
    EXPECT_EQ(190, h.value(MetaKey::DataOffsetX));
    EXPECT_EQ(1148, h.value(MetaKey::DataUnitX));
    const MetaDataSet c = announced(1);
    EXPECT_EQ(3, c.value(MetaKey::DataOrder));
    EXPECT_EQ(256, c.value(MetaKey::DataRangeY));
    EXPECT_EQ(3712, c.value(MetaKey::DataUnitX));
    EXPECT_EQ(3200, c.value(MetaKey::DataUnitVal));
    // A changed encoding has to reach the readers of the data, so the SET of the signal carries a
    // tag.
    EXPECT_NE(0, ucTag(lastSet(Param::ChanADC)->CNo));
}

TEST_F(ChannelTest, SignalChangeOfATimeChannelRestartsItsFrame) {
    start({257});
    both(Param::ChanConnect, 0, TRG_TIME);
    // Begins with a plain signal so that the telegram below is a change of encoding and not the
    // first choice.
    both(Param::ChanADC, 0, SIG_PLAIN);
    csTelegram(tgSet(Param::ChanADC, 0, SIG_HISTOGRAM));
    MetaDataSet pending;
    // The restart is one-shot: it shows in the snapshot that waits for the tag.
    EXPECT_TRUE(metadata->retreiveTag(
        0, static_cast<unsigned short>(ucTag(lastSet(Param::ChanADC)->CNo)), &pending));
    EXPECT_EQ(1, pending.value(MetaKey::RestartFrame));
}

TEST_F(ChannelTest, LomviAccessoryModeSixAddsNothing) {
    spec.code = 0x4000;
    // Addresses of this accessory that the common tables lack. They are added to the clients'
    // image of the running engine, up to the row with address -1.
    Row extra[] = {
        {"TuvoModeL", 1139, 90, 0, mpCsSet, mpCsGet, mpInvalid},
        {"TuvoSrcL", 1149, 90, 0, mpCsSet, mpCsGet, mpInvalid},
        {"", -1, 0, 0, nullptr, nullptr, nullptr},
    };
    for (Row* r = extra; r->address >= 0; ++r) cs->createElement(r);
    ProcCsEncodings enc(90);
    // The object is made by hand and not by the factory, so it gets its context here, before the
    // scaling reads any value.
    enc.setContext(&factory->context());
    const struct Case {
        // Mode 6 is the one case that leaves the set alone. Mode 9 gives a range of 1441, and
        // modes 12 and 3 fall to a range of 1.
        int mode;
        int rangeX;  // 0: nothing added
    } cases[] = {{6, 0}, {9, 1441}, {12, 1}, {3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        both(Param::AccessorySource, 5, -58);
        both(Param::AccessoryMode, 5, c.mode);
        MetaDataSet set(1);
        enc.scaleForLomviTuvo(&set);
        // A missing key reads as 0, so the range alone could not tell nothing added from an added
        // 0; the check for an empty set does.
        EXPECT_EQ(c.rangeX, set.value(MetaKey::DataRangeX));
        EXPECT_EQ(c.rangeX == 0, set.empty());
    }
}

TEST_F(ChannelTest, OdrinAccessoryEncodingFollowsTheModeOfItsInput) {
    spec.code = 0x100;
    ProcCsEncodings enc(90);
    enc.setContext(&factory->context());
    // Channel 2 reads accessory input 1; input 1's source is 25, so its mode is 12933[1].
    both(Param::ChanADC, 2, SIG_TUVO_1);
    both(Param::TuvoSignal, 1, 25);
    const struct Case {
        int mode;
        // Modes 4 and 5 trade range against offset at the same length: 64 times 81920000 equals 16
        // times 327680000. Mode 0 falls back to a neutral range and length of 1.
        int rangeX, physX, unitX, order, offsetX;
    } cases[] = {
        {3, 4801, 360, 2432, 2, 0},
        {4, 64, 10000, 381, 8, -81920000},
        {5, 16, 10000, 381, 8, -327680000},
        {0, 1, 1, 3200, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        both(Param::TuvoMode, 1, c.mode);
        // A new set for each mode, starting with all eight low channels, so that both the items
        // and the narrowed mask come from this call.
        MetaDataSet set(0xFF);
        // Address and index name the parameter that changed, here the source of input 1; from
        // there the procedure finds the channels concerned.
        enc.scaleForOdrinTuvo(&set, 1174, 1);
        EXPECT_EQ(1 << 2, set.mask()) << "only the channels the input feeds";
        EXPECT_EQ(c.rangeX, set.value(MetaKey::DataRangeX));
        EXPECT_EQ(c.physX, set.value(MetaKey::DataPhysX));
        EXPECT_EQ(c.unitX, set.value(MetaKey::DataUnitX));
        EXPECT_EQ(c.order, set.value(MetaKey::DataOrder));
        EXPECT_EQ(c.offsetX, set.value(MetaKey::DataOffsetX));
    }
    // The result is a bit mask of inputs. Mode 1 leads back to input 1 through its source, and
    // channel 2 leads there through its signal. Channel 0 has no accessory signal and gives 0.
    EXPECT_EQ(1 << 1, enc.findOdrinTuvo(12933, 1));
    EXPECT_EQ(1 << 1, enc.findOdrinTuvo(49, 2));
    EXPECT_EQ(0, enc.findOdrinTuvo(49, 0));
    // For 1174 the index is itself the number of the input, so 31 gives bit 31, which is the sign
    // of an int. It is compared as a mask, so do not test the result with > 0.
    EXPECT_EQ(static_cast<int>(0x80000000u), enc.findOdrinTuvo(1174, 31)) << "the sign bit";
}

TEST_F(ChannelTest, OdrinAccessoryModeIndexBeyondTheModesIsTracedNotFatal) {
    spec.code = 0x100;
    ProcCsEncodings enc(90);
    enc.setContext(&factory->context());
    both(Param::TuvoMode, 0, 3);  // a mode 0 that an input below the offset must not take
    const struct Case {
        // The mode index is the source minus 24, and with two modes just 24 and 25 fit. 26 lies
        // one past the end, 23 one before the start, and 0 is an input without a source.
        int source;  // 1174[0]; 12933 holds two modes
        const char* line;
    } cases[] = {
        {24 + 2, "mode index 2 beyond the 2 modes"},
        {0, "mode index -24 beyond the 2 modes"},
        {24 - 1, "mode index -1 beyond the 2 modes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        both(Param::TuvoSignal, 0, c.source);
        MetaDataSet set(0xFF);
        enc.scaleForOdrinTuvo(&set, 1174, 0);
        EXPECT_TRUE(set.empty());
        // The mask is left at 0xFF, so a refused scaling does not narrow the channels either.
        EXPECT_EQ(0xFF, set.mask());
        EXPECT_TRUE(trace->contains(c.line)) << trace->text();
    }

    MetaDataSet none(0xFF);
    // This time the search starts from the mode: the sources are looked through for 25, and
    // without a match nothing is added.
    enc.scaleForOdrinTuvo(&none, 12933, 1);  // no input has source 25
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(trace->contains("No TUVO connected")) << trace->text();
}

TEST_F(ChannelTest, OdrinAccessoryWithoutItsParametersTracesEachMissingOne) {
    spec.code = 0x100;
    // A new engine without the two accessory parameters. The encoding must cope with missing
    // elements, not just with odd values in them.
    start({1174, 12933});
    ProcCsEncodings enc(90);
    enc.setContext(&factory->context());
    MetaDataSet set(0xFF);
    enc.scaleForOdrinTuvo(&set, 1174, 0);
    EXPECT_TRUE(set.empty());
    // Both lines are expected from one call, so the first missing parameter must not end the
    // search for the second.
    EXPECT_TRUE(trace->contains("ID_ODRIN_ED_GENMD_SELECT not found")) << trace->text();
    EXPECT_TRUE(trace->contains("ID_YELT_TUVO_SIG_X not found")) << trace->text();
}

}  // namespace

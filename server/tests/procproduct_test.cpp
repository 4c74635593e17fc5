// The product procedures driven through the procedure factory on a small image that
// binds their makers, with a product of four data channels whose signal and trigger
// sources cover the types these procedures look for.

#include "server/procedures/procproduct.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/params.h"
#include "base/trace.h"
#include "productspec/productspec.h"
#include "server/engine/datamodel.h"
#include "server/engine/metadata.h"
#include "server/engine/procfactory.h"
#include "server/engine/procgeneric.h"
#include "server/procedures/procchannel.h"
#include "server/runtime/telsink.h"
#include "server/tests/recordingsink.h"
#include "server/tests/rowimage.h"
#include "server/tests/testimages.h"

namespace {

using Row = GenericDate::DateStatics;

constexpr int CHANNELS = 4;
// Signal sources: id, type.
constexpr int POS_0 = 40, POS_1 = 41, POS_2 = 42;  // type 38
// The order within a type matters: RaxiBatAvg index 1 belongs to HF_1 and histogram index 1 to
// HISTO_1, whatever data channel records them.
constexpr int HF_0 = 43, HF_1 = 44;                // type 42
constexpr int LIFETIME = 45;                       // type 53
constexpr int HISTO_0 = 46, HISTO_1 = 47;          // type 57
constexpr int LAMBDA = 48;                         // type 37
constexpr int TRG_RAXI = 50;                       // type 5
constexpr int TRG_SWEEP = 51;                      // type 9

// clang-format off
Row _csRows[] = {
    {"ChanConnect", 48,    CHANNELS, 0, mpCsSet,    mpCsGet,       mpInvalid},
    {"ChanADC",     49,    CHANNELS, 0, mpCsSet,    mpCsGet,       mpInvalid},
    {"Nop",         322,   0,        0, mpCsSet,    mpCsGet,       mpInvalid},
    {"AsyncEn",     325,   0,        0, mpCsFixRaxi, mpCsGet,      mpInvalid},
    {"QrngA",       806,   0,        0, mpCsQrng,   mpCsGet,       mpInvalid},
    {"QrngWide",    833,   0,        0, mpCsQrng,   mpCsGet,       mpInvalid},
    {"FlimRun",     1008,  0,        0, mpCsFlim,   mpCsGet,       mpInvalid},
    {"FlimX",       1009,  0,        0, mpCsSet,    mpCsGet,       mpInvalid},
    {"FlimY",       1010,  0,        0, mpCsSet,    mpCsGet,       mpInvalid},
    {"FlimBins",    1011,  0,        0, mpCsSet,    mpCsGet,       mpInvalid},
    {"FlimShift",   1012,  0,        0, mpCsSet,    mpCsGet,       mpInvalid},
    {"KeltcStatus", 1028,  7,        0, mpCsSet,    mpCsGet,       mpInvalid},
    {"KeltcActRun", 1029,  7,        0, mpCsSet,    mpCsGet,       mpInvalid},
    {"KeltcSenErr", 1030,  7,        0, mpCsSet,    mpCsGet,       mpInvalid},
    {"KeltcIntErr", 1042,  7,        0, mpCsSet,    mpCsGet,       mpInvalid},
    {"KeltcSenStat",1043,  7,        0, mpCsSet,    mpCsGet,       mpInvalid},
    {"KeltcSenEn",  1044,  7,        0, mpCsSet,    mpCsGet,       mpInvalid},
    {"KeltcHandi",  1046,  7,        0, mpCsSet,    mpCsGet,       mpInvalid},
    {"KeltcStpTo",  1047,  7,        0, mpCsSet,    mpCsGet,       mpInvalid},
    {"KeltcRefOk",  1091,  7,        0, mpCsSet,    mpCsGet,       mpInvalid},
    {"HistoBin",    1152,  2,        0, mpCsLomvi,  mpCsGet,       mpInvalid},
    {"HistoOffset", 1153,  2,        0, mpCsLomvi,  mpCsGet,       mpInvalid},
    {"HistoLength", 1155,  2,        0, mpCsLomvi,  mpCsGet,       mpInvalid},
    {"RaxiLambda1", 1676,  0,        0, mpCsSet,    mpCsGet,       mpInvalid},
    {"RaxiLambda2", 1677,  0,        0, mpCsSet,    mpCsGet,       mpInvalid},
    {"RaxiSmpTime", 1678,  0,        0, mpCsRaxi,   mpCsGet,       mpInvalid},
    {"RaxiDataEven",1686,  CHANNELS, 0, mpCsSet,    mpCsGet,       mpInvalid},
    {"RaxiSyncEn",  1688,  0,        0, mpCsSet,    mpCsGet,       mpInvalid},
    {"RaxiAngleEn", 1800,  0,        0, mpCsRaxi,   mpCsGet,       mpInvalid},
    {"RaxiAngleAv", 1801,  0,        0, mpCsSet,    mpCsRaxiAngle, mpInvalid},
    {"RaxiPosOff",  1817,  3,        0, mpCsRaxi,   mpCsGet,       mpInvalid},
    {"RaxiBatAvg",  1834,  4,        0, mpCsRaxi,   mpCsGet,       mpInvalid},
    {"RaxiPosOffRp",1835,  3,        0, mpCsRaxi,   mpCsGet,       mpInvalid},
    {"RaxiBatEnab", 1837,  3,        0, mpCsSet,    mpCsGet,       mpInvalid},
    {"ZephSample",  1905,  0,        0, mpCsZeph,   mpCsGet,       mpInvalid},
    {"SrvMsgId",    4240,  0,        0, mpInvalid,  mpInvalid,     mpInvalid},
    {"SrvMsgPar",   4241,  0,        0, mpInvalid,  mpInvalid,     mpInvalid},
    {"VormdFreq",   12545, 3,        0, mpCsVorme,  mpCsGet,       mpInvalid},
    {"VormdAmpl",   12546, 3,        0, mpCsSet,    mpCsGet,       mpInvalid},
    {"VormdCap",    12547, 3,        0, mpCsVorme,  mpCsGet,       mpInvalid},
    {"VormdInduct", 12548, 3,        0, mpCsVorme,  mpCsGet,       mpInvalid},
    {"VormdCloseT", 12583, 3,        0, mpCsSet,    mpCsGet,       mpInvalid},
    {"VormdPhaseT", 12584, 3,        0, mpCsSet,    mpCsGet,       mpInvalid},
    {"SweepStartDds",16387, 0,       0, mpCsSet,    mpCsGet,       mpInvalid},
    {"SweepSteps",  16388, 0,        0, mpCsYonz,   mpCsGet,       mpInvalid},
    {"SweepStepDds",16389, 0,        0, mpCsSet,    mpCsGet,       mpInvalid},
    {"SweepStart",  16390, 0,        0, mpCsYonz,   mpCsGet,       mpInvalid},
    {"SweepStop",   16391, 0,        0, mpCsYonz,   mpCsGet,       mpInvalid},
    {"",            -1,    0,        0, nullptr,    nullptr,       nullptr},
};

// The controller's image. Its third maker handles reports: most are stored by mpUcTell, while the
// positioner status, the wavelengths and the sample time run product procedures. Addresses missing
// here, such as 1009 or the positioner flags 1029 to 1091, exist on the server side alone. The row
// with address -1 ends the table.
Row _ucRows[] = {
    {"ChanConnect", 48,    CHANNELS, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ChanADC",     49,    CHANNELS, 0, mpInvalid, mpInvalid, mpUcTell},
    {"Nop",         322,   0,        0, mpInvalid, mpInvalid, mpIgnore},
    {"AsyncEn",     325,   0,        0, mpInvalid, mpInvalid, mpUcTell},
    {"QrngA",       806,   0,        0, mpInvalid, mpInvalid, mpUcTell},
    {"QrngWide",    833,   0,        0, mpInvalid, mpInvalid, mpUcTell},
    {"FlimRun",     1008,  0,        0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltcStatus", 1028,  7,        0, mpInvalid, mpInvalid, mpCsKeltc},
    {"HistoBin",    1152,  2,        0, mpInvalid, mpInvalid, mpUcTell},
    {"RaxiLambda1", 1676,  0,        0, mpInvalid, mpInvalid, mpCsRaxoLambda},
    {"RaxiLambda2", 1677,  0,        0, mpInvalid, mpInvalid, mpCsRaxoLambda},
    {"RaxiSmpTime", 1678,  0,        0, mpInvalid, mpInvalid, mpCsRaxi},
    {"RaxiDataEven",1686,  CHANNELS, 0, mpInvalid, mpInvalid, mpUcTell},
    {"RaxiSyncEn",  1688,  0,        0, mpInvalid, mpInvalid, mpUcTell},
    {"RaxiAngleEn", 1800,  0,        0, mpInvalid, mpInvalid, mpUcTell},
    {"RaxiAngleAv", 1801,  0,        0, mpInvalid, mpInvalid, mpUcTell},
    {"RaxiPosOff",  1817,  3,        0, mpInvalid, mpInvalid, mpUcTell},
    {"RaxiBatAvg",  1834,  4,        0, mpInvalid, mpInvalid, mpUcTell},
    {"RaxiPosOffRp",1835,  3,        0, mpInvalid, mpInvalid, mpUcTell},
    {"ZephSample",  1905,  0,        0, mpInvalid, mpInvalid, mpUcTell},
    {"VormdFreq",   12545, 3,        0, mpInvalid, mpInvalid, mpUcTell},
    {"VormdAmpl",   12546, 3,        0, mpInvalid, mpInvalid, mpUcTell},
    {"VormdCap",    12547, 3,        0, mpInvalid, mpInvalid, mpUcTell},
    {"VormdInduct", 12548, 3,        0, mpInvalid, mpInvalid, mpUcTell},
    {"VormdCloseT", 12583, 3,        0, mpInvalid, mpInvalid, mpUcTell},
    {"VormdPhaseT", 12584, 3,        0, mpInvalid, mpInvalid, mpUcTell},
    {"SweepStartDds",16387, 0,       0, mpInvalid, mpInvalid, mpUcTell},
    {"SweepStepDds",16389, 0,        0, mpInvalid, mpInvalid, mpUcTell},
    {"",            -1,    0,        0, nullptr,   nullptr,   nullptr},
};
// clang-format on

ProductSpec testSpec() {
    // Describes the displacement sensor. Tests of some other products overwrite the code
    // afterwards, but keep these channels and sources.
    ProductSpec spec;
    spec.caption = "products";
    spec.code = ChanProduct::Raxi;
    spec.dataChannels = CHANNELS;
    // Name, id and type. Types repeat on purpose, so that a procedure has to tell the sources of
    // one type apart by their order.
    spec.signalSrcs = {{"pos0", POS_0, 38}, {"pos1", POS_1, 38}, {"pos2", POS_2, 38},
                       {"hf0", HF_0, 42},   {"hf1", HF_1, 42},   {"life", LIFETIME, 53},
                       {"h0", HISTO_0, 57}, {"h1", HISTO_1, 57}, {"lambda", LAMBDA, 37}};
    spec.trigSrcs = {{"raxi", TRG_RAXI, 5}, {"sweep", TRG_SWEEP, 9}};
    return spec;
}

class ProductTest : public EngineTest {
protected:
    // The engine gets a pointer to the member spec, which is how a code assigned inside a test,
    // after start(), still takes effect.
    void SetUp() override { start(rowImage(_csRows), rowImage(_ucRows), &spec); }
    void TearDown() override {
        EngineTest::TearDown();
        // These metadata sets are globals of the product procedures and outlive the fixture.
        // Without the reset, scaling left by one test would be found by the next and make results
        // depend on the order of the tests.
        _raxiPosMd = MetaDataSet(255);
        for (MetaDataSet& s : _raxiHfMd) s = MetaDataSet(255);
    }

    // Channel i: trigger and signal.
    void channel(int i, int trigger, int signal) {
        // both() fills the server's and the controller's image alike, so the procedures see an
        // established connection. The arguments are ids from the tables above, not types.
        both(Param::ChanConnect, i, trigger);
        both(Param::ChanADC, i, signal);
    }
    // The pointers lead into sink.toController, so they hold until the sink is cleared or records
    // another telegram. Use the result at once and do not keep it across a further request.
    std::vector<const UcTelegram*> setsOf(int addr) const {
        std::vector<const UcTelegram*> out;
        for (const UcTelegram& t : sink.toController) {
            if (t.OpCode == UC_SET && t.Addr == addr) out.push_back(&t);
        }
        return out;
    }
    MetaDataSet announced(int channel) const { return metadata->current(channel); }

    // googletest builds a new fixture object for each test, so a changed product code does not
    // carry over.
    ProductSpec spec = testSpec();
};

// ---------------------------------------------------------------------------
// Displacement sensor

TEST_F(ProductTest, SampleTimeScalesThePositionChannels) {
    // One matching channel and two near misses: channel 1 has the right trigger but another signal
    // type, channel 2 a position signal on the sweep trigger.
    channel(0, TRG_RAXI, POS_0);
    channel(1, TRG_RAXI, HF_0);
    channel(2, TRG_SWEEP, POS_1);
    // The time is 80 x 2^value. For 24 that is 1342177280, shown as 1342177 in the thousandfold
    // unit 1150. 45 and -19 both come to 13 modulo 32, and 80 x 2^13 = 655360.
    const struct Case {
        int value;
        int physX;
        int unitX;
    } cases[] = {{0, 80, 1149},
                 {24, 1342177, 1150},
                 // The exponent counts mod 32, also below zero.
                 {45, 655360, 1149},
                 {-19, 655360, 1149}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        sink.clear();
        csTelegram(tgSet(Param::RaxiSampleTime, 0, c.value));
        // The wrapping applies to the scaling. The parameter itself is stored and sent as the
        // client gave it, even when it is negative.
        EXPECT_EQ(c.value, ucValue(Param::RaxiSampleTime));
        EXPECT_EQ(c.physX, _raxiPosMd.value(MetaKey::DataPhysX));
        EXPECT_EQ(c.unitX, _raxiPosMd.value(MetaKey::DataUnitX));
        EXPECT_EQ(1, _raxiPosMd.mask()) << "position channels of the sensor's trigger only";
        EXPECT_EQ(c.physX, announced(0).value(MetaKey::DataPhysX));
        EXPECT_FALSE(announced(2).contains(MetaKey::DataUnitX));
        // Unlike the scaling, this flag depends on the signal alone: channel 2 gets a 1 in spite
        // of its other trigger, and the unused channel 3 a 0.
        const std::vector<int> even = {
            csValue(Param::RaxiDataEven, 0), csValue(Param::RaxiDataEven, 1),
            csValue(Param::RaxiDataEven, 2), csValue(Param::RaxiDataEven, 3)};
        EXPECT_EQ((std::vector<int>{1, 0, 1, 0}), even);
    }
    // The controller's own report takes the same path.
    ucTelegram(tgTell(Param::RaxiSampleTime, 0, 1));
    EXPECT_EQ(160, _raxiPosMd.value(MetaKey::DataPhysX));
    EXPECT_EQ(1, csValue(Param::RaxiSampleTime));
}

TEST_F(ProductTest, BatchTimeScalesItsHighFrequencySourceUpToOneSecond) {
    channel(1, TRG_RAXI, HF_1);
    csTelegram(tgSet(Param::RaxiBatAvg, 1, 21));
    EXPECT_EQ(21, ucValue(Param::RaxiBatAvg, 1));
    // The span is 80 x 8192 x 2^21 = 1374389534720, stored in thousands and rounded. The offset is
    // half of the span, which centres the axis, and the range is the 8192 points.
    EXPECT_EQ(1374389535, _raxiHfMd[1].value(MetaKey::DataPhysX));
    EXPECT_EQ(687194767, _raxiHfMd[1].value(MetaKey::DataOffsetX));
    EXPECT_EQ(1150, _raxiHfMd[1].value(MetaKey::DataUnitX));
    EXPECT_EQ(8192, _raxiHfMd[1].value(MetaKey::DataRangeX));
    EXPECT_EQ(1 << 1, _raxiHfMd[1].mask());
    ASSERT_EQ(1u, setsOf(Param::Nop).size()) << "the no-operation SET carries the tag";
    EXPECT_NE(0, ucTag(setsOf(Param::Nop)[0]->CNo));

    sink.clear();
    // One exponent more doubles the span to about 2748779070, which is past the int maximum of
    // 2147483647. The client's value is kept all the same, but no metadata is made and so no tag
    // is sent.
    csTelegram(tgSet(Param::RaxiBatAvg, 1, 22));
    EXPECT_EQ(22, csValue(Param::RaxiBatAvg, 1)) << "stored and acknowledged";
    EXPECT_EQ(1u, sink.find(UC_ACK, 1834).size());
    EXPECT_TRUE(setsOf(Param::Nop).empty());
    EXPECT_EQ(1374389535, _raxiHfMd[1].value(MetaKey::DataPhysX)) << "metadata unchanged";
    EXPECT_TRUE(trace->contains("HfData time span too big")) << trace->text();

    // The exponent counts mod 32: 42 is the time span of 10, and 42 is what is kept.
    sink.clear();
    // 42 modulo 32 is 10, and 655360 x 2^10 = 671088640 still fits the smaller unit 1149. A check
    // on the raw 42 would have refused it as too long.
    csTelegram(tgSet(Param::RaxiBatAvg, 1, 42));
    EXPECT_EQ(42, ucValue(Param::RaxiBatAvg, 1));
    EXPECT_EQ(671088640, _raxiHfMd[1].value(MetaKey::DataPhysX));
    EXPECT_EQ(335544320, _raxiHfMd[1].value(MetaKey::DataOffsetX));
    EXPECT_EQ(1149, _raxiHfMd[1].value(MetaKey::DataUnitX));
    EXPECT_EQ(1u, setsOf(Param::Nop).size());

    sink.clear();
    // The row has four elements, so index 3 passes as an element but has no high-frequency source.
    // It is answered with message 16, and the value stays 0.
    csTelegram(tgSet(Param::RaxiBatAvg, 3, 1));
    EXPECT_EQ(std::vector<int>{16}, messageCodes()) << "there are three sources";
    EXPECT_EQ(0, csValue(Param::RaxiBatAvg, 3));
}

TEST_F(ProductTest, PositionOffsetRepeatOfZeroAnswersNothing) {
    // A repeat of 0 is no request at all: there is not even an acknowledgement to the client.
    csTelegram(tgSet(Param::RaxiPosOffRp, 2, 0));
    EXPECT_TRUE(sink.toClients.empty());
    EXPECT_TRUE(sink.toController.empty());

    both(Param::RaxiPosOff, 2, 55);
    // The repeat of 1 sends the stored offset of the same index again, here 55 for index 2. The
    // offset has to be in the image beforehand, since the client does not supply it.
    csTelegram(tgSet(Param::RaxiPosOffRp, 2, 1));
    EXPECT_EQ(1, ucValue(Param::RaxiPosOffRp, 2));
    ASSERT_EQ(1u, setsOf(Param::RaxiPosOff).size());
    EXPECT_EQ(55, setsOf(Param::RaxiPosOff)[0]->Data[0]);
    // These addresses have no row in the tables, so no telegram through the factory would reach
    // the procedure. It is made by hand and owned by the unique_ptr, and it needs its context
    // before it can process anything.
    for (int addr : {769, 771}) {
        UcTelegram t = tgSet(addr, 0, 1);
        std::unique_ptr<Procedure> p(mpCsRaxi(90, 0));
        p->setContext(&factory->context());
        p->processCsTelegram(&t, 7);
        EXPECT_TRUE(p->isFinished());
    }
    // Both client telegrams come from the repeat of 1. The direct calls must end finished without
    // adding one.
    EXPECT_EQ(2u, sink.toClients.size()) << "the other addresses answer nothing";
}

TEST_F(ProductTest, AsynchronousModeResendsTheTriggersFirst) {
    for (int i = 0; i < CHANNELS; ++i) both(Param::ChanConnect, i, TRG_RAXI);
    csTelegram(tgSet(Param::AsyncEn, 0, 1));
    std::vector<int> order;
    for (const UcTelegram& t : sink.toController) order.push_back(t.Addr);
    // Four trigger connections go out first, then 1688 and finally the mode itself on 325. The
    // comparison covers the whole list, so an extra telegram fails as well as a changed order.
    EXPECT_EQ((std::vector<int>{48, 48, 48, 48, 1688, 325}), order);
    EXPECT_EQ(1, csValue(Param::RaxiSyncEn));
    EXPECT_EQ(1, csValue(Param::AsyncEn));

    sink.clear();
    csTelegram(tgSet(Param::AsyncEn, 0, 0));
    // Switching off needs no preparation: the triggers are not sent again.
    ASSERT_EQ(1u, sink.toController.size());
    EXPECT_EQ(325, sink.toController[0].Addr);
}

TEST_F(ProductTest, AngleAndWavelengthReportsRescaleTheirChannels) {
    channel(1, TRG_RAXI, POS_1);
    channel(3, TRG_RAXI, LAMBDA);
    csTelegram(tgGet(Param::RaxiAngleAv, 0));
    ASSERT_EQ(1u, sink.toController.size());
    // The answer is matched to its request by this number. It must be copied before sink.clear()
    // removes the telegram it stands in.
    const int cno = sink.toController[0].CNo;
    sink.clear();
    // A failed read leaves the angle unknown and the scaling as it was; the clients
    // get the reason.
    ucTelegram(tgAck(Param::RaxiAngleAv, 0, cno, 3, 9));
    EXPECT_FALSE(cs->getElement(Param::RaxiAngleAv)->getValid(0));
    EXPECT_TRUE(sink.toController.empty());
    EXPECT_FALSE(announced(1).contains(MetaKey::DataPhysVal));
    ASSERT_EQ(1u, sink.toClients.size());
    EXPECT_EQ(Param::RaxiAngleAv, sink.toClients[0].t.Addr);
    EXPECT_EQ(3, sink.toClients[0].value(0));
    EXPECT_TRUE(sink.toClients[0].clients.empty()) << "to all clients";
    sink.clear();
    csTelegram(tgGet(Param::RaxiAngleAv, 0));
    ASSERT_EQ(1u, sink.toController.size()) << "still unknown, so asked again";
    // The repeated read is a new request with a number of its own, and the answer has to use that
    // one.
    const int again = sink.toController[0].CNo;
    sink.clear();
    ucTelegram(tgAck(Param::RaxiAngleAv, 0, again, 0, 9));
    EXPECT_EQ(9, csValue(Param::RaxiAngleAv));
    EXPECT_EQ(9, ucValue(Param::RaxiAngleAv));
    // The angle's new scaling has no SET of its own to travel with, so the tag goes out on the
    // no-operation SET. The wavelength below is different: there the value is sent back under its
    // own address and carries the tag.
    ASSERT_EQ(1u, setsOf(Param::Nop).size());
    EXPECT_NE(0, ucTag(setsOf(Param::Nop)[0]->CNo));
    EXPECT_TRUE(announced(1).contains(MetaKey::DataPhysVal)) << "the angle channel's scaling";

    sink.clear();
    ucTelegram(tgTell(Param::RaxiLambda1, 0, 1550));
    EXPECT_EQ(1550, csValue(Param::RaxiLambda1));
    EXPECT_EQ(1550, ucValue(Param::RaxiLambda1));
    ASSERT_EQ(1u, setsOf(Param::RaxiLambda1).size());
    EXPECT_NE(0, ucTag(setsOf(Param::RaxiLambda1)[0]->CNo));
    EXPECT_TRUE(announced(3).contains(MetaKey::DataPhysVal));

    sink.clear();
    // The tables lead no other address to this maker, so the procedure is called by hand. An
    // address it does not handle is reported with message 16.
    UcTelegram stray = tgTell(Param::RaxiSampleTime, 0, 1);
    std::unique_ptr<Procedure> p(mpCsRaxoLambda(90, 0));
    p->setContext(&factory->context());
    p->processUcTelegram(&stray);
    EXPECT_EQ(std::vector<int>{16}, messageCodes());
}

// ---------------------------------------------------------------------------
// Other products

TEST_F(ProductTest, ResonantDriveDerivesItsTimingAndRaisesTooLowAFrequency) {
    const struct Case {
        const char* what;
        int frequency;  // set by the client
        int stored;     // 12545 afterwards
        int closeTime;  // 12583 and 12584
        int amplitude;  // 12546
    } cases[] = {
        {"below the resonance", 100, 5033, 2477, 100000},
        {"above the resonance", 10000, 10000, 1244, 59807},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        both(Param::VormdCap, 1, 1000);
        both(Param::VormdInduct, 1, 1000);
        sink.clear();
        csTelegram(tgSet(Param::VormdFreq, 1, c.frequency));
        EXPECT_EQ(c.stored, csValue(Param::VormdFreq, 1));
        EXPECT_EQ(c.stored, ucValue(Param::VormdFreq, 1));
        EXPECT_EQ(c.closeTime, ucValue(Param::VormdCloseT, 1));
        EXPECT_EQ(c.closeTime, ucValue(Param::VormdPhaseT, 1));
        EXPECT_EQ(c.amplitude, ucValue(Param::VormdAmpl, 1));
        const auto acks = sink.find(UC_ACK, 12545);
        ASSERT_FALSE(acks.empty());
        // The last acknowledgement counts, because a raised frequency must replace on the clients'
        // displays the one they asked for.
        EXPECT_EQ(c.stored, acks.back().value(1)) << "the clients see the frequency used";
    }
    sink.clear();
    // With a capacitance of 0 the resonance would divide by zero, so the derivation stops, leaves
    // the times at 0 and notes the reason in the trace.
    csTelegram(tgSet(Param::VormdCap, 2, 0));  // no capacitance: nothing to derive
    EXPECT_EQ(0, ucValue(Param::VormdCloseT, 2));
    EXPECT_TRUE(trace->contains("no resonance")) << trace->text();
}

TEST_F(ProductTest, PositionerStatusIsSplitIntoFlagsOnlyWhenItChanges) {
    // Bits 0, 2, 8 and 12 are set, and four of the eight flags below are 1. Mixing ones and zeros
    // shows up flags that are swapped or copied from a neighbour.
    const int status = 0x1 | 0x4 | 0x100 | 0x1000;
    ucTelegram(tgTell(Param::KeltStatus, 3, status));
    const std::vector<std::pair<int, int>> flags = {{1029, 1}, {1046, 0}, {1047, 1}, {1030, 1},
                                                    {1042, 0}, {1044, 1}, {1043, 0}, {1091, 0}};
    std::vector<std::pair<int, int>> acked;
    // value(0) is the error code, as in the failed angle read, and value(1) the data.
    for (const auto& s : sink.toClients) acked.push_back({s.t.Addr, s.value(1)});
    // The status itself is acknowledged first and the eight flags follow in a fixed order. The
    // flags have no row in the controller's table, so nothing may be sent there.
    ASSERT_EQ(9u, acked.size());
    EXPECT_EQ((std::pair<int, int>{1028, status}), acked[0]);
    const std::vector<std::pair<int, int>> split(acked.begin() + 1, acked.end());
    EXPECT_EQ(flags, split);
    EXPECT_TRUE(sink.toController.empty());

    sink.clear();
    // The comparison is with the stored status, so a positioner that repeats its state costs one
    // telegram and not nine.
    ucTelegram(tgTell(Param::KeltStatus, 3, status));
    ASSERT_EQ(1u, sink.toClients.size()) << "an unchanged status updates only 1028";
    EXPECT_EQ(1028, sink.toClients[0].t.Addr);
}

TEST_F(ProductTest, ZephSampleIsClampedAndScalesThePositionChannels) {
    // The product code is changed before the first telegram, because the procedure is to run as
    // this product.
    spec.code = ChanProduct::Zeph;
    channel(2, TRG_RAXI, POS_2);
    csTelegram(tgSet(Param::ZephSample, 0, 20));
    EXPECT_EQ(16, csValue(Param::ZephSample));
    EXPECT_EQ(16, ucValue(Param::ZephSample));
    // 20 is clamped to 16 here, not wrapped as in the displacement sensor. The scaling uses the
    // clamped value, 40 x 2^16 = 2621440, and the base is 40 in place of 80.
    EXPECT_EQ(40 << 16, announced(2).value(MetaKey::DataPhysX));
    EXPECT_EQ(1150, announced(2).value(MetaKey::DataUnitX));
}

TEST_F(ProductTest, HistogramParameterIsSentWithTheEncodingOfItsChannels) {
    spec.code = 0x4000;
    channel(0, TRG_RAXI, HISTO_0);
    // Index 1 of the parameter means the second histogram source. That it is also recorded on
    // channel 1 is the choice of this setup, and channel 0 shows that the other source stays
    // untouched.
    channel(1, TRG_RAXI, HISTO_1);
    both(Param::HistBins, 0, 64);
    both(Param::HistOffset, 0, 8);
    csTelegram(tgSet(Param::HistBinExp, 1, 1));
    EXPECT_EQ(1, ucValue(Param::HistBinExp, 1));
    EXPECT_EQ(2u, sink.find(UC_ACK, 1152).size()) << "forced, then stored and sent";
    ASSERT_FALSE(setsOf(Param::HistBinExp).empty());
    EXPECT_NE(0, ucTag(setsOf(Param::HistBinExp)[0]->CNo));
    EXPECT_EQ(1148, announced(1).value(MetaKey::DataUnitX)) << "the index-th histogram source";
    EXPECT_FALSE(announced(0).contains(MetaKey::DataUnitX));
}

TEST_F(ProductTest, LifetimeImageMetadata) {
    channel(2, TRG_RAXI, LIFETIME);
    // The image size, bin count and shift have to be in place before 1008 starts the measurement,
    // since the metadata are built from them at that moment.
    both(Param::FlimRangeX, 0, 256);
    both(Param::FlimRangeY, 0, 128);
    both(Param::FlimBins, 0, 100);
    both(Param::FlimBinShift, 0, 3);
    csTelegram(tgSet(1008, 0, 1));
    const MetaDataSet m = announced(2);
    EXPECT_EQ(3, m.value(MetaKey::DataOrder));
    // Offsets are half of their spans: 256 / 2 and 128 / 2 in the plane. Along the third axis 100
    // bins with a shift of 3 make 100 x 2^3 = 800, with 400 as the centre.
    EXPECT_EQ(128, m.value(MetaKey::DataOffsetX));
    EXPECT_EQ(64, m.value(MetaKey::DataOffsetY));
    EXPECT_EQ(100, m.value(MetaKey::DataRangeZ));
    EXPECT_EQ(800, m.value(MetaKey::DataPhysZ));
    EXPECT_EQ(400, m.value(MetaKey::DataOffsetZ));
    EXPECT_EQ(1148, m.value(MetaKey::DataUnitZ));
    EXPECT_EQ(1, ucValue(1008));
}

TEST_F(ProductTest, SweepIsComputedInDdsUnitsWithAtLeastOneStep) {
    channel(0, TRG_SWEEP, POS_0);
    both(Param::SweepStartHz, 0, 1000);
    both(Param::SweepStopHz, 0, 2000);
    csTelegram(tgSet(Param::SweepSteps, 0, 0));
    EXPECT_EQ(1, csValue(Param::SweepSteps)) << "no steps count as one";
    // The values fit a factor of 2^32 / 5e7, about 85.8993 per Hz: the start rounds to 85899 and
    // the stop to 171799. The single step is the difference of the rounded values, hence 85900 and
    // not 85899.
    EXPECT_EQ(85899, ucValue(Param::SweepFreqReg));
    EXPECT_EQ(85900, ucValue(Param::SweepMeta));
    EXPECT_EQ(1000, csValue(Param::SweepStartHz));
    EXPECT_EQ(2000, csValue(Param::SweepStopHz));
    // The axis spans 2000 - 1000 = 1000, with its centre at 1500. A step count of 0 has to become
    // 1 before the span is divided by it.
    EXPECT_EQ(1000, announced(0).value(MetaKey::DataPhysX));
    EXPECT_EQ(1500, announced(0).value(MetaKey::DataOffsetX));
    EXPECT_EQ(896, announced(0).value(MetaKey::DataUnitX));
}

TEST_F(ProductTest, RandomNumberChannelsScaleByTheirDivisor) {
    both(Param::QrngWide, 0, 1);
    csTelegram(tgSet(Param::QrngRate, 0, 4));
    EXPECT_EQ(5, announced(0).value(MetaKey::DataPhysValNumerator));
    EXPECT_EQ(4, ucValue(Param::QrngRate));
    sink.clear();
    // The scale found before stays in force, so the numerator is still 5. The 0 itself is stored
    // and sent to the controller once.
    csTelegram(tgSet(Param::QrngRate, 0, 0));  // a divisor of zero changes no scale
    EXPECT_EQ(5, announced(0).value(MetaKey::DataPhysValNumerator));
    EXPECT_EQ(0, ucValue(Param::QrngRate));
    EXPECT_EQ(1u, setsOf(Param::QrngRate).size());
}

}  // namespace

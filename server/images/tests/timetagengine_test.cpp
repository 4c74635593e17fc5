// The time-tagger images (Tolvo, and Vevari2 under both its codes) driven through
// the procedure engine with their time-tag data module, as the server drives
// them: what a fresh image answers, where product telegrams go, the FLIM
// geometry and the module's switches.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/params.h"
#include "base/telegram.h"
#include "productspec/productspec.h"
#include "server/engine/datamodel.h"
#include "server/engine/dispatcher.h"
#include "server/engine/metadata.h"
#include "server/engine/procedure.h"
#include "server/engine/procfactory.h"
#include "server/images/images.h"
#include "server/images/tests/coreimage.h"
#include "server/images/tests/imageengine.h"
#include "server/modules/fexadatagen.h"
#include "server/runtime/telsink.h"
#include "server/tests/recordingsink.h"

namespace {

// Adds nothing to the shared fixture; the subclass gives these tests a suite name of their own. In
// each test start() comes first, then telegrams go in from the client side or the controller side,
// and the checks read both data models, the sink and the trace.
class TimeTagEngine : public imagetest::ImageEngine {};

}  // namespace

TEST_F(TimeTagEngine, EachCodeBuildsItsImagesAndOneTimeTagModule) {
    struct Case {
        // The same product name serves two codes, so the name alone does not pick the image and
        // the code is passed to start() as well.
        const char* product;
        uint64_t code;
        int csRows, ucRows;
    };
    const Case cases[] = {
        {"tolvo", ProductCode::Tolvo, 276, 171},
        {"vevari2", ProductCode::Vevari2, 289, 184},
        {"vevari2", ProductCode::Vevari2Alt, 289, 184},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        start(c.product, static_cast<int64_t>(c.code));
        EXPECT_EQ(c.csRows, cs->getElementCount());
        EXPECT_EQ(c.ucRows, uc->getElementCount());
        // An assertion that ends the test, since module() on the next line makes sense only with
        // exactly one module present.
        ASSERT_EQ(1u, modules.size());
        EXPECT_NE(nullptr, module()) << "the time-tag data module";
        // Called by hand so that the next pass starts from a clean fixture. The framework calls it
        // once more after the test, so it has to bear running twice.
        TearDown();
    }

    // Both codes of the second generation register one table pair.
    const GenericDate::DateStatics* rows[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};
    for (const DataModelFactory* f : DataModelFactory::getRegistry()) {
        // Column 0 is the client side and column 1 the controller side; row 0 is Vevari2 and row 1
        // its second code.
        const int side = f->isCsSide() ? 0 : 1;
        if (f->getCode() == ProductCode::Vevari2) rows[0][side] = f->getRows();
        if (f->getCode() == ProductCode::Vevari2Alt) rows[1][side] = f->getRows();
    }
    for (int side = 0; side < 2; ++side) {
        // The null check goes first because two codes that registered nothing would also compare
        // equal. The next check compares pointers, so equal content in two separate arrays would
        // not pass.
        EXPECT_NE(nullptr, rows[0][side]);
        EXPECT_EQ(rows[0][side], rows[1][side]);
    }
    // A copy, so that changing the code leaves the specification held by the helper as it was.
    ProductSpec both = *coretest::productSpec("vevari2");
    both.code = static_cast<int64_t>(ProductCode::Vevari2 | ProductCode::Vevari2Alt);
    EXPECT_FALSE(DataModelFactory::checkForProduct(&both)) << "the two bits together name none";
}

TEST_F(TimeTagEngine, FreshTolvoAnswersItsStartValuesWithoutTheController) {
    start("tolvo");
    struct Case {
        int addr, index, value;
    };
    // The 256, 1000, 1 and 2 come from tolvo::initValues. The 800000 at index 1 of FexaAntibP is
    // not in that list, so an image's start values have more than one source.
    const Case cases[] = {{Param::FexaBinCnt, 0, 256},    {Param::FexaHist, 0, 1000},
                          {Param::FexaG2In1, 0, 1},       {Param::FexaG2In2, 0, 2},
                          {Param::FexaAntibP, 1, 800000}, {Param::TdcRunReq, 0, 1},
                          {Param::FexaLftBins, 0, 256},   {Param::FexaFitOffset, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addr);
        csTelegram(tgGet(c.addr, c.index));
        EXPECT_EQ(c.value, lastAck(c.addr, c.index));
    }
    // Even TdcRunReq, which has a controller-side row, is answered from the stored value: a GET
    // goes to the controller only when the client side has no valid value.
    EXPECT_TRUE(sink.toController.empty());
    EXPECT_TRUE(messageCodes().empty());

    // A server parameter never reaches the controller, not even when it is set.
    sink.clear();
    csTelegram(tgSet(Param::FexaBinCnt, 0, 64));
    EXPECT_EQ(64, lastAck(Param::FexaBinCnt));
    EXPECT_TRUE(sink.toController.empty());
}

TEST_F(TimeTagEngine, TolvoProductParametersGoToTheControllerWhichMayNotReportAllOfThem) {
    start("tolvo");
    // Its client row has mpCsSet and a controller row exists, so one SET stores 7 on both sides,
    // goes out to the controller and is acknowledged without waiting for a reply.
    csTelegram(tgSet(Param::TdcUserClock, 0, 7));
    EXPECT_TRUE(sentToController(UC_SET, Param::TdcUserClock, 0));
    EXPECT_EQ(7, lastAck(Param::TdcUserClock)) << "acknowledged at once";
    EXPECT_EQ(7, uc->getElement(Param::TdcUserClock)->getInt32(0));

    sink.clear();
    // The controller row of this parameter has mpInvalid in its TELL slot, so the 9 is dropped
    // before either the stored 7 or a client sees it.
    ucTelegram(tgTell(Param::TdcUserClock, 0, 9));
    EXPECT_TRUE(trace->contains("Unexpected UC Telegram")) << trace->text();
    EXPECT_EQ(7, cs->getElement(Param::TdcUserClock)->getInt32(0));
    EXPECT_TRUE(sink.toClients.empty());

    // A report the controller does make reaches every client.
    ucTelegram(tgTell(Param::TdcCalibState, 0, 1));
    EXPECT_EQ(1, cs->getElement(Param::TdcCalibState)->getInt32(0));
    EXPECT_EQ(1, lastAck(Param::TdcCalibState));
}

TEST_F(TimeTagEngine, ControllerReportAtAnIndexOnlyTheClientSideHoldsIsRefusedWhole) {
    start("tolvo");
    // The status holds five values for the clients and one on the controller side.
    const int status = Param::TdcStatus;
    // Index 2 fits the five client values but not the single controller value, and the refusal
    // comes before anything is written on either side.
    ucTelegram(tgTell(status, 2, 5));
    EXPECT_TRUE(trace->contains("Invalid index in UC TELL")) << trace->text();
    EXPECT_FALSE(cs->getElement(status)->getValid(2));
    EXPECT_EQ(1, uc->getElement(status)->getValueCount()) << "the controller side did not grow";
    EXPECT_TRUE(sink.toClients.empty()) << "no client told, no message posted";

    ucTelegram(tgTell(status, 0, 5));
    EXPECT_EQ(5, cs->getElement(status)->getInt32(0));
    EXPECT_EQ(5, lastAck(status));

    sink.clear();
    // Five values make 4 the last index. Nothing valid is stored there, so the read is passed on,
    // although the controller side itself holds one value.
    csTelegram(tgGet(status, 4));
    EXPECT_TRUE(sentToController(UC_GET, status, 4)) << "the client side takes index 4";
    csTelegram(tgSet(status, 0, 1));
    EXPECT_TRUE(trace->contains("Unexpected CS Telegram"));
}

TEST_F(TimeTagEngine, FlimSwitchPublishesTheImageGeometryOnTheLifetimeChannels) {
    start("tolvo");
    csTelegram(tgSet(Param::FlimRangeX, 0, 64));
    csTelegram(tgSet(Param::FlimRangeY, 0, 32));
    csTelegram(tgSet(Param::FlimBins, 0, 256));
    csTelegram(tgSet(Param::FlimBinShift, 0, 2));
    // Drops the telegrams of the four settings, so what is checked below comes from the switch
    // alone. The settings go first because the switch reads them when it is set.
    sink.clear();
    csTelegram(tgSet(Param::FlimRun, 0, 1));

    // Every channel's source is signal 0, which the file gives type 53.
    const MetaDataSet m = metadata->current(0);
    // The expected values follow from the settings: 256 bins shifted left by 2 give 1024, half of
    // that is the offset 512, and half of the 32 lines is the offset 16.
    const std::vector<std::pair<int, int>> expected = {
        {MetaKey::DataOrder, 3},     {MetaKey::DataRangeX, 64},  {MetaKey::DataRangeY, 32},
        {MetaKey::DataOffsetY, 16},  {MetaKey::DataRangeZ, 256}, {MetaKey::DataPhysZ, 1024},
        {MetaKey::DataOffsetZ, 512}, {MetaKey::DataUnitZ, 1148}};
    for (const auto& e : expected) EXPECT_EQ(e.second, m.value(e.first)) << std::hex << e.first;
    EXPECT_TRUE(trace->contains("FLIM bins: 256")) << trace->text();
    EXPECT_EQ(1, cs->getElement(Param::FlimRun)->getInt32(0));
    EXPECT_EQ(1, uc->getElement(Param::FlimRun)->getInt32(0));
    EXPECT_TRUE(sentToController(UC_SET, Param::FlimRun, 0));
    EXPECT_EQ(1, lastAck(Param::FlimRun));
}

TEST_F(TimeTagEngine, ModuleTakesTimeTagsAndCorrelatesWhileItsSwitchIsOn) {
    start("tolvo");
    FexaDataGen* m = module();
    ASSERT_NE(nullptr, m);
    m->tick();
    EXPECT_TRUE(m->timestampDevice()) << "the image holds the correlation block";
    EXPECT_FALSE(m->correlationOn()) << "its switch starts off";

    csTelegram(tgSet(Param::FexaCorrRun, 0, 1));
    csTelegram(tgSet(Param::FexaBinCnt, 0, 5));
    // Clearing after the SET removes its own acknowledgement of 5, so the 16 found below was sent
    // by the module while ticking.
    sink.clear();
    for (int i = 0; i < 10; ++i) m->tick();
    EXPECT_TRUE(m->correlationOn());
    EXPECT_EQ(16, cs->getElement(Param::FexaBinCnt)->getInt32(0)) << "the fewest bins per side";
    EXPECT_EQ(16, lastAck(Param::FexaBinCnt));
    EXPECT_TRUE(sink.toController.empty()) << "server parameters stay in the server";

    csTelegram(tgSet(Param::FexaCorrRun, 0, 0));
    // Switching off takes effect in the module at its next tick, not when the telegram is handled.
    m->tick();
    EXPECT_FALSE(m->correlationOn());
}

TEST_F(TimeTagEngine, SecondGenerationHolds33ValuesPerInput) {
    for (uint64_t code : {ProductCode::Vevari2, ProductCode::Vevari2Alt}) {
        SCOPED_TRACE(code);
        start("vevari2", static_cast<int64_t>(code));
        csTelegram(tgGet(Param::TdcDelay, 32));
        EXPECT_TRUE(sentToController(UC_GET, Param::TdcDelay, 32));
        csTelegram(tgGet(Param::TdcDelay, 33));
        EXPECT_TRUE(trace->contains("Invalid index in Cs GET")) << trace->text();
        // Comparing the whole list also proves that the read at index 32 posted no message.
        EXPECT_EQ(std::vector<int>{MSG_IGNORED_COMMAND}, messageCodes());

        // The signal conditioning takes the generic road here.
        sink.clear();
        const int type = Param::FexaScType;
        // Index 5 is past the five values Tolvo holds, and Tolvo's own row for this address uses
        // mpCsScnd instead of the generic SET.
        csTelegram(tgSet(type, 5, 2));
        EXPECT_TRUE(sentToController(UC_SET, type, 5));
        EXPECT_EQ(2, cs->getElement(type)->getInt32(5));
        EXPECT_EQ(2, uc->getElement(type)->getInt32(5));
        EXPECT_EQ(2, lastAck(type, 5));
        TearDown();
    }
}

TEST_F(TimeTagEngine, SecondGenerationAsksTheControllerForEveryReadOfItsLiveWord) {
    start("vevari2");
    const int live = Param::TdcLiveWord;
    csTelegram(tgSet(live, 1, 4));
    EXPECT_EQ(4, lastAck(live, 1));
    for (int read = 0; read < 2; ++read) {
        SCOPED_TRACE(read);
        // Leaves only this read's request in the list, so back() below is the telegram to answer.
        sink.toController.clear();
        csTelegram(tgGet(live, 1));
        EXPECT_TRUE(sentToController(UC_GET, live, 1)) << "never valid on the client side";
        // The reply carries the CNo of the request. The value is 6 on the first pass and 7 on the
        // second, so a second read served from the first answer would fail.
        UcTelegram ack = tgAck(live, 1, sink.toController.back().CNo, 0, 6 + read);
        ucTelegram(ack);
        EXPECT_EQ(6 + read, lastAck(live, 1));
    }

    // Rows this generation drops are gone from both sides (703 and 2112 are
    // device words nothing interprets); the external reset stays for the clients alone.
    for (int a : {int{Param::FexaSigCond}, 703, 2112}) {
        SCOPED_TRACE(a);
        EXPECT_EQ(nullptr, cs->getElement(a));
        EXPECT_EQ(nullptr, uc->getElement(a));
    }
    EXPECT_NE(nullptr, cs->getElement(Param::FexaExtReset));
    // Tolvo's tables have this address on both sides; here only the controller row is gone.
    EXPECT_EQ(nullptr, uc->getElement(Param::FexaExtReset));
}

// The core image driven through the procedure engine as the server drives it:
// start-up reads, controller reports, the generic write command and refusals.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "base/params.h"
#include "base/telegram.h"
#include "base/testkit/scratchdir.h"
#include "base/trace.h"
#include "server/engine/datamodel.h"
#include "server/engine/metadata.h"
#include "server/engine/procedure.h"
#include "server/engine/procfactory.h"
#include "server/engine/procgeneric.h"
#include "server/images/tests/coreimage.h"
#include "server/runtime/telsink.h"
#include "server/tests/recordingsink.h"

using coretest::CHANNELS;
using coretest::coreSpec;

namespace {

constexpr int CLIENT = 7;

struct Sent {
    int opCode;
    int addr;
    int index;
    int value;
    bool operator==(const Sent& o) const {
        return opCode == o.opCode && addr == o.addr && index == o.index && value == o.value;
    }
};

std::ostream& operator<<(std::ostream& os, const Sent& s) {
    return os << "{op " << s.opCode << ", " << s.addr << "[" << s.index << "] = " << s.value << "}";
}

// Client telegrams as (opcode, address, index, value); an ACK's value follows its reason.
std::vector<Sent> toClients(const RecordingSink& sink) {
    std::vector<Sent> out;
    for (const auto& s : sink.toClients) {
        int value = s.t.OpCode == UC_ACK ? s.t.Data[1] : s.t.Data[0];
        out.push_back({s.t.OpCode, s.t.Addr, s.t.Index, value});
    }
    return out;
}

std::vector<Sent> toController(const RecordingSink& sink) {
    std::vector<Sent> out;
    for (const auto& t : sink.toController) {
        out.push_back({t.OpCode, t.Addr, t.Index, t.OpCode == UC_SET ? t.Data[0] : 0});
    }
    return out;
}

class CoreEngine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(nullptr, coreSpec());
        trace = std::make_unique<testkit::TraceCapture>();
        telSetSink(&sink);
        cs = DataModelFactory::createImage(coreSpec(), ClientImage);
        uc = DataModelFactory::createImage(coreSpec(), ControllerImage);
        ASSERT_TRUE(cs && uc);
        metadata = std::make_unique<MetaDataMgr>();
        factory = std::make_unique<ProcFactory>(coreSpec(), uc.get(), cs.get(), metadata.get());
    }

    void TearDown() override {
        factory.reset();
        telSetSink(nullptr);
        trace.reset();
    }

    int csTelegram(const UcTelegram& t, int client = CLIENT) {
        return factory->processCsTelegram(&t, client);
    }

    // What the server does once the controller has booted: a GET per index of
    // every start-up-read row, then a SET of the current value per index of every
    // start-up-write row, each pass in table order, as the server's own client 0.
    void replayStartup() {
        for (int flag : {GenericDate::FLAG_REPLAY_GET, GenericDate::FLAG_REPLAY_SET}) {
            for (int i = 0; i < cs->getElementCount(); ++i) {
                const GenericDate* el = cs->getElementByIndex(i);
                if (!(el->getFlags() & flag)) continue;
                for (int index = 0; index < el->getArraySize(); ++index) {
                    UcTelegram t = flag == GenericDate::FLAG_REPLAY_GET
                                       ? tgGet(el->getAddress(), index)
                                       : tgSet(el->getAddress(), index, el->getInt32(index));
                    csTelegram(t, 0);
                }
            }
        }
    }

    // The codes of the server messages posted so far.
    std::vector<int> messageCodes() const {
        std::vector<int> codes;
        for (const auto& s : sink.find(UC_ACK, 4240)) codes.push_back(s.t.Data[1]);
        return codes;
    }

    RecordingSink sink;
    std::unique_ptr<testkit::TraceCapture> trace;
    std::unique_ptr<DataModel> cs;
    std::unique_ptr<DataModel> uc;
    std::unique_ptr<MetaDataMgr> metadata;
    std::unique_ptr<ProcFactory> factory;
};

// The debug maker still hands out the invalid-telegram procedure while its own
// procedure is not built.
bool debugProcedureBuilt() {
    std::unique_ptr<Procedure> p(mpCsDebug(1, 0));
    return p && dynamic_cast<ProcInvalid*>(p.get()) == nullptr;
}

}  // namespace

TEST_F(CoreEngine, StartUpAsksHardwareTypeThenSampleClockAndSetsNothing) {
    replayStartup();
    EXPECT_EQ((std::vector<Sent>{{UC_GET, 359, 0, 0}, {UC_GET, 52, 0, 0}}), toController(sink));
    EXPECT_TRUE(sink.toClients.empty()) << "the answers are still to come";

    // The controller's answer completes the read; no client asked, all are told.
    const UcTelegram& get = sink.toController[0];
    UcTelegram ack = tgAck(Param::GetHwType, 0, get.CNo, 0, 0x7E00);
    factory->processUcTelegram(&ack);
    EXPECT_EQ(0x7E00, cs->getElement(Param::GetHwType)->getInt32(0));
    EXPECT_TRUE(cs->getElement(Param::GetHwType)->getValid(0));
    EXPECT_EQ((std::vector<Sent>{{UC_ACK, 359, 0, 0x7E00}}), toClients(sink));
}

TEST_F(CoreEngine, DebugParametersAreAnsweredFromTheImageUntilUnknown) {
    csTelegram(tgGet(Param::FpgaAccess, 2));
    EXPECT_TRUE(sink.toController.empty());
    ASSERT_EQ(1u, sink.toClients.size());
    EXPECT_EQ((std::vector<int>{CLIENT}), sink.toClients[0].clients) << "only the asker";
    EXPECT_EQ((std::vector<Sent>{{UC_ACK, 3, 2, 0}}), toClients(sink));

    sink.clear();
    csTelegram(tgGet(Param::FpgaAccess, 6));
    EXPECT_EQ((std::vector<Sent>{{UC_GET, 3, 6, 0}}), toController(sink));
    EXPECT_TRUE(sink.toClients.empty());
}

TEST_F(CoreEngine, ControllerLogReportGoesToTheTraceAndKeepsItsFirstWord) {
    UcTelegram t{};
    csMakeHeader(&t, UC_TELL, 16 + 4 * 2, 2, 0, 0);
    t.Data[0] = 'o';
    t.Data[1] = 'k';
    factory->processUcTelegram(&t);

    EXPECT_TRUE(trace->contains("UC Log: ok")) << trace->text();
    EXPECT_EQ('o', cs->getElement(Param::LogMessage)->getInt32(0));
    EXPECT_EQ('o', uc->getElement(Param::LogMessage)->getInt32(0));
    EXPECT_EQ((std::vector<Sent>{{UC_ACK, 2, 0, 'o'}}), toClients(sink));
    EXPECT_TRUE(sink.toController.empty());
}

TEST_F(CoreEngine, PerChannelParametersTakeOneIndexPerChannel) {
    csTelegram(tgGet(Param::DataError, CHANNELS - 1));
    EXPECT_EQ((std::vector<Sent>{{UC_GET, 269, CHANNELS - 1, 0}}), toController(sink));
    EXPECT_TRUE(messageCodes().empty());

    sink.clear();
    csTelegram(tgGet(Param::DataError, CHANNELS));
    EXPECT_TRUE(trace->contains("Invalid index in Cs GET"));
    EXPECT_EQ(std::vector<int>{17}, messageCodes());
    EXPECT_TRUE(sink.toController.empty());
}

TEST_F(CoreEngine, TelegramsOutsideTheImageAreRefused) {
    struct Case {
        const char* name;
        UcTelegram t;
        const char* line;
    };
    const Case cases[] = {
        {"GET of an address neither side has", tgGet(1000, 0), "Invalid address in Cs GET"},
        {"SET of an address neither side has", tgSet(1000, 0, 1), "Invalid address in Cs SET"},
        {"GET of a controller-only address", tgGet(Param::FirmUpdStat, 0),
         "Invalid address in Cs GET"},
        {"GET past the values of 3", tgGet(Param::FpgaAccess, 12), "Invalid index in Cs GET"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.clear();
        EXPECT_EQ(0, csTelegram(c.t));
        EXPECT_TRUE(trace->contains(c.line)) << trace->text();
        EXPECT_EQ(std::vector<int>{17}, messageCodes());
        EXPECT_TRUE(sink.toController.empty());
    }
    EXPECT_EQ(nullptr, cs->getElement(1000)) << "a refusal adds nothing to the image";
}

TEST_F(CoreEngine, GenericWriteCommandWritesTheParameterItNames) {
    if (!debugProcedureBuilt()) GTEST_SKIP() << "mpCsDebug still makes the invalid procedure";

    struct Case {
        const char* name;
        int target;
        int index;
        std::vector<Sent> clients;     // after the command
        std::vector<Sent> controller;  // after the command
    };
    const Case cases[] = {
        {"a parameter of both images",
         3,
         4,
         {{UC_ACK, 3, 4, 7},
          {UC_ACK, 4143, 0, 3},
          {UC_ACK, 4143, 1, 4},
          {UC_ACK, 4143, 2, 7},
          {UC_ACK, 4143, 3, 0}},
         {{UC_SET, 3, 4, 7}}},
        {"a parameter the server does not know",
         1000,
         1,
         {{UC_ACK, 4143, 0, 1000},
          {UC_ACK, 4143, 1, 1},
          {UC_ACK, 4143, 2, 7},
          {UC_ACK, 4143, 3, 0}},
         {{UC_SET, 1000, 1, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.clear();
        csTelegram(tgSet(Param::GenericTel, 0, c.target));
        csTelegram(tgSet(Param::GenericTel, 1, c.index));
        csTelegram(tgSet(Param::GenericTel, 2, 7));
        EXPECT_TRUE(sink.toClients.empty()) << "parameters are stored without an answer";
        EXPECT_TRUE(sink.toController.empty());
        EXPECT_EQ(c.target, cs->getElement(Param::GenericTel)->getInt32(0));

        csTelegram(tgSet(Param::GenericTel, 3, 1));
        EXPECT_EQ(c.clients, toClients(sink));
        EXPECT_EQ(c.controller, toController(sink));
        EXPECT_EQ(0, cs->getElement(Param::GenericTel)->getInt32(3));
        if (GenericDate* el = uc->getElement(c.target)) {
            EXPECT_EQ(7, el->getInt32(c.index));
            EXPECT_EQ(7, cs->getElement(c.target)->getInt32(c.index));
        }
        EXPECT_TRUE(messageCodes().empty());
    }
}

TEST_F(CoreEngine, OnlyTheGenericCommandTakesUnclaimedAcknowledgements) {
    UcTelegram generic = tgAck(Param::GenericCmd, 0, 0, 0, 5);
    factory->processUcTelegram(&generic);
    EXPECT_EQ(5, cs->getElement(Param::GenericCmd)->getInt32(0));
    EXPECT_EQ(5, uc->getElement(Param::GenericCmd)->getInt32(0));
    EXPECT_EQ((std::vector<Sent>{{UC_ACK, 779, 0, 5}}), toClients(sink));

    sink.clear();
    UcTelegram stray = tgAck(Param::GetHwId, 0, 0, 0, 5);
    factory->processUcTelegram(&stray);
    EXPECT_TRUE(trace->contains("Unexpected UC Telegram")) << trace->text();
    EXPECT_FALSE(cs->getElement(Param::GetHwId)->getValid(0));
    EXPECT_TRUE(sink.toClients.empty());
    EXPECT_TRUE(sink.toController.empty());
}

TEST_F(CoreEngine, CpldAccessSendsItsParametersOnTheCommandIndex) {
    if (!debugProcedureBuilt()) GTEST_SKIP() << "mpCsDebug still makes the invalid procedure";

    csTelegram(tgSet(Param::CpldAccess, 0, 0x12));
    csTelegram(tgSet(Param::CpldAccess, 1, 0x34));
    EXPECT_EQ(0x34, cs->getElement(Param::CpldAccess)->getInt32(1));
    EXPECT_TRUE(sink.toClients.empty()) << "parameters are stored without an answer";
    EXPECT_TRUE(sink.toController.empty());

    csTelegram(tgSet(Param::CpldAccess, 2, 1));
    EXPECT_EQ((std::vector<Sent>{{UC_ACK, 4, 0, 0x12}, {UC_ACK, 4, 1, 0x34}, {UC_ACK, 4, 2, 0}}),
              toClients(sink));
    EXPECT_EQ((std::vector<Sent>{{UC_SET, 4, 0, 0x12}, {UC_SET, 4, 1, 0x34}}), toController(sink));
    EXPECT_EQ(0, cs->getElement(Param::CpldAccess)->getInt32(2));
}

// The parameter log names a listed parameter by its row, beside its address: a client
// SET of the hardware type and a controller report of the sample clock.
TEST_F(CoreEngine, ParameterLogNamesTheParameterBesideItsAddress) {
    testkit::ScratchDir dir;
    dir.write("logwhitelist.txt", "0x167\n0x34\n");
    const std::string log = dir.path() + "/parameters.log";
    traceInitSecondary(log.c_str());
    csTelegram(tgSet(Param::GetHwType, 0, 0x1100));
    const UcTelegram tell = tgTell(Param::AdSampleClk, 0, 5000);
    factory->processUcTelegram(&tell);

    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(std::string::npos, text.str().find("]GetHwType:0x0167:00:SEND:00001100.\n"))
        << text.str();
    EXPECT_NE(std::string::npos, text.str().find("]AdSampleClk:0x0034:00:RECV:00001388.\n"))
        << text.str();
}

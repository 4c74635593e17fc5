#pragma once
// The fixture of the image engine tests.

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
#include "server/images/tests/coreimage.h"
#include "server/modules/fexadatagen.h"
#include "server/runtime/telsink.h"
#include "server/tests/recordingsink.h"

namespace imagetest {

constexpr int CLIENT = 7;
// A product image built as a server start builds it, with its procedure factory,
// data dispatcher and server modules, on a recording telegram sink.
class ImageEngine : public ::testing::Test {
protected:
    // Builds the product's images as a server start does and makes its modules;
    // code, when given, replaces the file's product code.
    void start(const std::string& product, int64_t code = 0) {
        const ProductSpec* file = coretest::productSpec(product);
        ASSERT_NE(nullptr, file) << product;
        spec = *file;
        if (code != 0) spec.code = code;
        // One capture at a time: the old one lets go of the trace before the new one
        // takes it.
        trace.reset();
        trace = std::make_unique<testkit::TraceCapture>();
        sink.clear();
        telSetSink(&sink);
        makeModule = nullptr;
        cs = DataModelFactory::createImage(&spec, ClientImage, &makeModule);
        uc = DataModelFactory::createImage(&spec, ControllerImage);
        ASSERT_TRUE(cs && uc);
        metadata = std::make_unique<MetaDataMgr>();
        factory = std::make_unique<ProcFactory>(&spec, uc.get(), cs.get(), metadata.get());
        dispatcher = std::make_unique<DtDispatcher>(metadata.get(), cs.get());
        for (int i = 0; makeModule; ++i) {
            std::unique_ptr<SrvModule> m(makeModule(i));
            if (!m) break;
            m->setContext(&factory->context());
            m->setDtDispatcher(dispatcher.get());
            modules.push_back(std::move(m));
        }
    }

    void TearDown() override {
        modules.clear();
        dispatcher.reset();
        factory.reset();
        telSetSink(nullptr);
        trace.reset();
    }

    // The server's start-up replay: a GET of every value of each start-up-read row,
    // then a SET of every value of each start-up-write row, in table order, as the
    // server's own client 0.
    void replayStartup() {
        for (int flag : {GenericDate::FLAG_REPLAY_GET, GenericDate::FLAG_REPLAY_SET}) {
            for (int i = 0; i < cs->getElementCount(); ++i) {
                const GenericDate* el = cs->getElementByIndex(i);
                if (!(el->getFlags() & flag)) continue;
                for (int index = 0; index < el->getArraySize(); ++index) {
                    UcTelegram t = flag == GenericDate::FLAG_REPLAY_GET
                                       ? tgGet(el->getAddress(), index)
                                       : tgSet(el->getAddress(), index, el->getInt32(index));
                    factory->processCsTelegram(&t, 0);
                }
            }
        }
    }
    // Drops what the trace holds so far.
    void freshTrace() {
        trace.reset();
        trace = std::make_unique<testkit::TraceCapture>();
    }

    FexaDataGen* module() const {
        return modules.empty() ? nullptr : dynamic_cast<FexaDataGen*>(modules[0].get());
    }
    void csTelegram(const UcTelegram& t) { factory->processCsTelegram(&t, CLIENT); }
    int csValue(int addr, int index = 0) const { return cs->getElement(addr)->getInt32(index); }
    int ucValue(int addr, int index = 0) const { return uc->getElement(addr)->getInt32(index); }
    // Both sides hold value, as after a controller report.
    void both(int addr, int value, int index = 0) {
        cs->getElement(addr)->setInt32(value, index);
        if (GenericDate* el = uc->getElement(addr)) el->setInt32(value, index);
    }
    void ucTelegram(const UcTelegram& t) { factory->processUcTelegram(&t); }

    // The value of the last ACK of addr[index] to the clients; -1 when none.
    int lastAck(int addr, int index = 0) const {
        int value = -1;
        for (const auto& s : sink.find(UC_ACK, addr)) {
            if (s.t.Index == index) value = s.t.Data[1];
        }
        return value;
    }
    std::vector<int> messageCodes() const { return sink.messageCodes(); }
    // A client's SET and GET of addr are refused as of an address the image lacks:
    // traced, answered with the ignored-command message, nothing sent on.
    void expectRefused(int addr) {
        sink.clear();
        csTelegram(tgSet(addr, 0, 1));
        csTelegram(tgGet(addr, 0));
        EXPECT_TRUE(trace->contains("Invalid address in Cs SET"));
        EXPECT_TRUE(trace->contains("Invalid address in Cs GET"));
        EXPECT_EQ((std::vector<int>{MSG_IGNORED_COMMAND, MSG_IGNORED_COMMAND}), messageCodes());
        EXPECT_TRUE(sink.toController.empty());
    }
    bool sentToController(int opCode, int addr, int index) const {
        for (const UcTelegram& t : sink.toController) {
            if (t.OpCode == opCode && t.Addr == addr && t.Index == index) return true;
        }
        return false;
    }

    ProductSpec spec;
    RecordingSink sink;
    std::unique_ptr<testkit::TraceCapture> trace;
    std::unique_ptr<DataModel> cs, uc;
    std::unique_ptr<MetaDataMgr> metadata;
    std::unique_ptr<ProcFactory> factory;
    std::unique_ptr<DtDispatcher> dispatcher;
    DataModelFactory::ModuleFactoryFn makeModule = nullptr;
    std::vector<std::unique_ptr<SrvModule>> modules;
};

// An image engine whose tests connect one data channel to a signal source.
class ChannelEngine : public ImageEngine {
protected:
    explicit ChannelEngine(int channel) : _channel(channel) {}

    void connect(int signal, int trigger = 0) {
        both(Param::ChanADC, signal, _channel);
        both(Param::ChanConnect, trigger, _channel);
    }
    MetaDataSet announced() const { return metadata->current(_channel); }
    // The frame restart is one-shot: the snapshot waiting for the tag of the last
    // SET of the scan start carries it.
    void expectFrameRestart() const {
        const UcTelegram* last = nullptr;
        for (const UcTelegram& t : sink.toController) {
            if (t.OpCode == UC_SET && t.Addr == Param::AreaStart) last = &t;
        }
        ASSERT_NE(nullptr, last);
        MetaDataSet pending;
        ASSERT_TRUE(metadata->retreiveTag(_channel, static_cast<unsigned short>(ucTag(last->CNo)),
                                          &pending));
        EXPECT_EQ(1, pending.value(MetaKey::RestartFrame));
    }

private:
    const int _channel;
};

}  // namespace imagetest

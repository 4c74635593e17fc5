#pragma once
// A fixture for calling the numeric helper members of Procedure directly: client
// and controller images built on the fly from (address, count) pairs, a product
// product specification the test fills, a metadata manager and a recording sink.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include "base/telegram.h"
#include "productspec/productspec.h"
#include "server/engine/datamodel.h"
#include "server/engine/metadata.h"
#include "server/engine/procedure.h"
#include "server/tests/recordingsink.h"
#include "server/tests/testimages.h"

class HelperProbe : public Procedure {
public:
    HelperProbe() : Procedure(90) {}
    void processCsTelegram(const UcTelegram*, int) override {}
    void processUcTelegram(const UcTelegram*) override {}
};

class HelperTest : public ::testing::Test {
private:
    std::deque<GenericDate::DateStatics> _rows;  // stable addresses for the images

protected:
    void SetUp() override {
        trace = std::make_unique<testkit::TraceCapture>(TRACE_FLUSH);
        telSetSink(&sink);
        addBoth(4240, 0);  // message parameters, so posted messages are seen
        addBoth(4241, 0);
        context = ProcContext{&spec, &cs, &uc, &metadata};
        p.setContext(&context);
    }
    void TearDown() override {
        telSetSink(nullptr);
        trace.reset();
    }

    // An element in the client image, and in the controller image when both.
    void add(int address, int count = 0, bool both = true) {
        _rows.push_back({"", address, count, 0, nullptr, nullptr, nullptr});
        cs.createElement(&_rows.back());
        if (both) uc.createElement(&_rows.back());
    }
    void addBoth(int address, int count) { add(address, count, true); }
    // Sets a client value (creating the element with room for index when missing).
    void put(int address, int value, int index = 0) {
        if (!cs.getElement(address)) add(address, index + 1);
        cs.getElement(address)->setInt32(value, index);
    }
    int csv(int address, int index = 0) { return cs.getElement(address)->getInt32(index); }

    // Values of the SETs queued for the controller at address and index, in order.
    std::vector<int> sets(int address, int index = 0) const {
        std::vector<int> out;
        for (const auto& t : sink.toController) {
            if (t.OpCode == UC_SET && t.Addr == address && t.Index == index) {
                out.push_back(t.Data[0]);
            }
        }
        return out;
    }
    // The addresses of the SETs queued for the controller, in order, one per SET.
    std::vector<int> setAddresses() const {
        std::vector<int> out;
        for (const auto& t : sink.toController) {
            if (t.OpCode == UC_SET) out.push_back(t.Addr);
        }
        return out;
    }
    // Value of the last ACK to the clients at address and index; fallback when none.
    int lastAck(int address, int index = 0, int fallback = -999999) const {
        int v = fallback;
        for (const auto& s : sink.toClients) {
            if (s.t.OpCode == UC_ACK && s.t.Addr == address && s.t.Index == index) {
                v = s.value(1);
            }
        }
        return v;
    }
    std::vector<int> messageCodes() const { return sink.messageCodes(); }
    void addSignal(int id, int type) { spec.signalSrcs.push_back({"", id, type}); }
    void addTrigger(int id, int type) { spec.trigSrcs.push_back({"", id, type}); }

    RecordingSink sink;
    std::unique_ptr<testkit::TraceCapture> trace;
    DataModel cs;
    DataModel uc;
    MetaDataMgr metadata;
    ProductSpec spec;
    ProcContext context;
    HelperProbe p;
};

#pragma once
// A fixture for the scan, start-up and spectroscopy procedures: the helper fixture's
// images and product specification, plus a procedure factory, so telegrams reach the
// procedures through the makers that a test binds to its rows, as a product image
// would bind them.

#include <deque>
#include <memory>
#include <vector>

#include "server/engine/procfactory.h"
#include "server/tests/helperfixture.h"

class ScanTest : public HelperTest {
protected:
    void SetUp() override {
        HelperTest::SetUp();
        factory = std::make_unique<ProcFactory>(&spec, &uc, &cs, &metadata);
    }
    void TearDown() override {
        factory.reset();
        HelperTest::TearDown();
    }

    // A row in both images whose client SET slot binds setMaker and whose controller
    // TELL slot binds tellMaker; flags go on the controller row.
    void bind(int address, int count, GenericDate::MakeProc setMaker,
              GenericDate::MakeProc tellMaker = nullptr, int ucFlags = 0) {
        _boundRows.push_back({"", address, count, 0, setMaker, nullptr, nullptr});
        cs.createElement(&_boundRows.back());
        _boundRows.push_back({"", address, count, ucFlags, nullptr, nullptr, tellMaker});
        uc.createElement(&_boundRows.back());
    }
    // Elements in both images without makers, for parameters only read or written.
    void addAll(std::initializer_list<int> addresses, int count = 0) {
        for (int a : addresses) {
            if (!cs.getElement(a)) add(a, count);
        }
    }
    int clientSet(int address, int value, int index = 0, int cno = 0) {
        UcTelegram t = tgSet(address, index, value, cno);
        return factory->processCsTelegram(&t, 7);
    }
    int controllerTell(int address, int value, int index = 0) {
        UcTelegram t = tgTell(address, index, value);
        return factory->processUcTelegram(&t);
    }
    int ucv(int address, int index = 0) { return uc.getElement(address)->getInt32(index); }
    // Addresses of the ACKs sent to the clients, in order.
    std::vector<int> ackAddresses() const {
        std::vector<int> out;
        for (const auto& s : sink.toClients) {
            if (s.t.OpCode == UC_ACK) out.push_back(s.t.Addr);
        }
        return out;
    }
    // Number of ACKs to the clients at address and index.
    int ackCount(int address, int index = 0) const {
        int n = 0;
        for (const auto& s : sink.toClients) {
            if (s.t.OpCode == UC_ACK && s.t.Addr == address && s.t.Index == index) ++n;
        }
        return n;
    }

    std::unique_ptr<ProcFactory> factory;

private:
    std::deque<GenericDate::DateStatics> _boundRows;  // stable addresses for the images
};

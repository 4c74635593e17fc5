#pragma once
// A fixture that builds small client and controller images binding the device
// procedures' makers, as a product image would, wires them to a procedure
// factory, a metadata manager and a recording sink, and reads back what was
// stored and sent.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "productspec/productspec.h"
#include "server/engine/datamodel.h"
#include "server/engine/metadata.h"
#include "server/engine/procfactory.h"
#include "server/tests/recordingsink.h"
#include "server/tests/testimages.h"

class DeviceImageTest : public ::testing::Test {
protected:
    using Maker = GenericDate::MakeProc;

    void SetUp() override;
    void TearDown() override;

    // A client row whose SET slot binds set; with ucSide also a controller row whose
    // TELL slot binds tell. Call before start().
    void row(int address, int count, Maker set, bool ucSide = true, Maker tell = nullptr,
             Maker get = nullptr);
    // A procedure of type P on this fixture's images, outside the factory.
    template <class P>
    std::unique_ptr<P> attached(int number) const {
        auto p = std::make_unique<P>(number);
        p->setContext(&factory->context());
        return p;
    }
    // Plain stored parameters on both sides.
    void plain(std::initializer_list<int> addresses, int count = 0);
    // Client-side-only plain parameters.
    void clientOnly(std::initializer_list<int> addresses, int count = 0);
    // Builds the images (with the message and no-operation rows) and the factory.
    void start();

    // Sets a value in both images, as if it had been there before.
    void put(int address, int value, int index = 0);
    void set(int address, int value, int index = 0);
    void get(int address, int index = 0);
    void tell(int address, int value, int index = 0);

    int csv(int address, int index = 0) const;
    int ucv(int address, int index = 0) const;
    // Values of the SETs queued for the controller at address and index, in order.
    std::vector<int> sets(int address, int index = 0) const;
    // Addresses of all controller SETs, in order.
    std::vector<int> setAddresses() const;
    // Values of the ACKs to the clients at address and index, in order.
    std::vector<int> acks(int address, int index = 0) const;
    int lastAck(int address, int index = 0) const;
    std::vector<int> messageCodes() const;
    // The metadata tag of the last controller SET at address.
    int lastTag(int address) const;

    RecordingSink sink;
    ProductSpec spec;
    std::unique_ptr<testkit::TraceCapture> trace;
    std::unique_ptr<DataModel> cs;
    std::unique_ptr<DataModel> uc;
    std::unique_ptr<MetaDataMgr> metadata;
    std::unique_ptr<ProcFactory> factory;

private:
    struct Spec {
        GenericDate::DateStatics row;
        bool ucSide;
        Maker tell;
    };
    std::deque<Spec> _specs;
    std::deque<GenericDate::DateStatics> _ucRows;  // stable addresses for the images
};

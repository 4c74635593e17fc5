#pragma once
// Small client-side and controller-side images for driving the procedure engine as
// the server does, and a fixture that wires them to a factory, a metadata manager
// and a recording sink, with the trace log captured in a file.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/testkit/tracecapture.h"
#include "server/engine/datamodel.h"
#include "server/engine/metadata.h"
#include "server/engine/procfactory.h"
#include "server/tests/recordingsink.h"

namespace testimg {
// Client-side addresses (the controller image has the ones marked "both").
constexpr int PLAIN = 100;          // both; stored and sent on
constexpr int PASS = 101;           // both; the controller row passes SETs through
constexpr int ARRAY = 102;          // both; 4 values
constexpr int CS_ONLY = 103;        // client image only
constexpr int ASK = 104;            // both; never valid on the client side: GETs ask the controller
constexpr int STRING = 110;         // client only; 4 words of text
constexpr int SPLIT = 120;          // both; 3 values, the controller's TELL spreads over them
constexpr int GENERIC = 779;        // both; the controller's ACK slot binds mpCsSet
constexpr int IGNORED = 130;        // both; the controller's TELL slot binds mpIgnore
constexpr int DUAL = 140;           // client only; its SET maker serves indices 0 and 1
constexpr int LOG = 2;              // both
constexpr int Z_FULL_SCALE = 4150;  // client only
constexpr int ARRAY_SIZE = 4;
}  // namespace testimg

std::unique_ptr<DataModel> testCsImage(bool withMessages = true);
std::unique_ptr<DataModel> testUcImage();

// The engine on a pair of images, wired to a recording sink, with the trace log
// captured. SetUp starts it on the images above; a fixture on images of its own
// calls start with them.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A fresh engine on the given images (spec may be null), the old one gone first.
    void start(std::unique_ptr<DataModel> csImage, std::unique_ptr<DataModel> ucImage,
               const ProductSpec* spec = nullptr);

    int csTelegram(const UcTelegram& t, int client = 7) {
        return factory->processCsTelegram(&t, client);
    }
    int ucTelegram(const UcTelegram& t) { return factory->processUcTelegram(&t); }
    int csValue(int addr, int index = 0) { return cs->getElement(addr)->getInt32(index); }
    int ucValue(int addr, int index = 0) { return uc->getElement(addr)->getInt32(index); }
    // Sets a value in both images, as if it had been set before.
    void both(int addr, int index, int value) {
        cs->getElement(addr)->setInt32(value, index);
        if (GenericDate* el = uc->getElement(addr)) el->setInt32(value, index);
    }
    std::vector<int> messageCodes() const { return sink.messageCodes(); }

    RecordingSink sink;
    std::unique_ptr<testkit::TraceCapture> trace;
    std::unique_ptr<DataModel> cs;
    std::unique_ptr<DataModel> uc;
    std::unique_ptr<MetaDataMgr> metadata;
    std::unique_ptr<ProcFactory> factory;
};

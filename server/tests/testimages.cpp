/*
 * Two static row tables become the client-side and controller-side images, and the fixture runs a
 * ProcFactory between them. A test feeds telegrams to the factory; procedures come from the makers
 * bound in the rows, and the results show in the images, the recording sink and the captured
 * trace. The factory works through raw pointers to images and metadata that the fixture owns, so
 * it has to go before they do.
 */
#include "server/tests/testimages.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

#include "base/trace.h"
#include "server/engine/procedure.h"
#include "server/engine/procgeneric.h"
#include "server/engine/procuc.h"
#include "server/runtime/telsink.h"
#include "server/tests/rowimage.h"

namespace {

using Row = GenericDate::DateStatics;
using namespace testimg;

// A SET maker that serves two call indices, as a few product makers do.
Procedure* mpTwice(int procNo, int seqIndex) {
    return seqIndex < 2 ? new ProcCsSet(procNo) : nullptr;
}

// In these rows the first maker slot serves SETs. ASK carries FLAG_NEVER_VALID here and not in the
// controller table, which is what sends its GETs on to the controller.
Row _csRows[] = {
    {"LogMessage", LOG, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"Plain", PLAIN, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"Pass", PASS, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"Array", ARRAY, ARRAY_SIZE, 0, mpCsSet, mpCsGet, mpInvalid},
    {"CsOnly", CS_ONLY, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"Ask", ASK, 0, GenericDate::FLAG_NEVER_VALID, mpCsSet, mpCsGet, mpInvalid},
    {"String", STRING, 4, 0, mpCsString, mpCsString, mpInvalid},
    {"Split", SPLIT, 3, 0, mpCsSet, mpCsGet, mpInvalid},
    {"Ignored", IGNORED, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"Dual", DUAL, 0, 0, mpTwice, mpCsGet, mpInvalid},
    {"GenericCmd", GENERIC, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"NOP", 322, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"ZOut", 112, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"ZOutCopy", 126, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"ZpmB", 4149, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"ZFullScale", Z_FULL_SCALE, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"ZpmA", 4152, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"SrvMsgId", 4240, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"SrvMsgPar", 4241, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"SrvTraceFlg", 4256, 0, 0, mpIntern, mpInvalid, mpInvalid},
    {"SrvShut", 4257, 0, 0, mpIntern, mpInvalid, mpInvalid},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};

// The first maker slot is the ACK slot here and the last one the TELL slot. GENERIC is the one row
// that binds a real maker to ACK. CS_ONLY, STRING and DUAL are absent on purpose.
Row _ucRows[] = {
    {"LogMessage", LOG, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"Plain", PLAIN, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"Pass", PASS, 0, GenericDate::FLAG_PASS_THROUGH, mpInvalid, mpInvalid, mpUcTell},
    {"Array", ARRAY, ARRAY_SIZE, 0, mpInvalid, mpInvalid, mpUcTell},
    {"Ask", ASK, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"Split", SPLIT, 3, 0, mpInvalid, mpInvalid, mpUcSplit},
    {"Ignored", IGNORED, 0, 0, mpInvalid, mpInvalid, mpIgnore},
    {"GenericCmd", GENERIC, 0, 0, mpCsSet, mpInvalid, mpUcTell},
    {"NOP", 322, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ZOut", 112, 0, 0, mpInvalid, mpInvalid, mpUcReg},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};

}  // namespace

std::unique_ptr<DataModel> testCsImage(bool withMessages) {
    return withMessages ? rowImage(_csRows) : rowImage(_csRows, {4240, 4241});
}
std::unique_ptr<DataModel> testUcImage() {
    return rowImage(_ucRows);
}

void EngineTest::SetUp() {
    start(testCsImage(), testUcImage());
}

void EngineTest::start(std::unique_ptr<DataModel> csImage, std::unique_ptr<DataModel> ucImage,
                       const ProductSpec* spec) {
    // The old factory still points at the images and metadata that the assignments below free, so
    // it is destroyed before any of them changes.
    factory.reset();
    trace.reset();  // the old capture lets go of the trace before the new one binds
    trace = std::make_unique<testkit::TraceCapture>(TRACE_FLUSH);
    telSetSink(&sink);
    cs = std::move(csImage);
    uc = std::move(ucImage);
    metadata = std::make_unique<MetaDataMgr>();
    factory = std::make_unique<ProcFactory>(spec, uc.get(), cs.get(), metadata.get());
}

// The sink is a member of the fixture, so its address is withdrawn before the fixture dies. The
// factory goes first, while sink and trace are still in place.
void EngineTest::TearDown() {
    factory.reset();
    telSetSink(nullptr);
    trace.reset();
}

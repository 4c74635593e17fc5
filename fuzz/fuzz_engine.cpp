// Feeds arbitrary telegrams to the procedure factory and the data dispatcher, as
// client and as controller telegrams, on a small pair of images. Each telegram sits
// in a buffer of exactly its own size, so any read past its data words shows up.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/telegram.h"
#include "server/engine/datamodel.h"
#include "server/engine/dispatcher.h"
#include "server/engine/metadata.h"
#include "server/engine/procedure.h"
#include "server/engine/procfactory.h"
#include "server/engine/procgeneric.h"
#include "server/engine/procuc.h"
#include "server/runtime/telsink.h"
#include "server/tests/rowimage.h"

namespace {

// Reads everything the engine hands out and throws it away, so a length that overstates its data
// turns into a real out-of-bounds read here. It keeps no state, which lets one static instance
// serve all inputs.
class NullSink : public TelSink {
public:
    int sendTelegram(const int*, int, const UcTelegram* t, int) override {
        // Touch the whole telegram as a real send would.
        volatile uint8_t sum = 0;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(t);
        // Len leaves out the first four bytes of the telegram, hence the + 4: a Len of 20 reads 24
        // bytes. The volatile sum keeps the reads from being optimised away.
        for (int i = 0; i < t->Len + 4; ++i) sum = static_cast<uint8_t>(sum + p[i]);
        return 0;
    }
    int sendAck(const int*, int, int, int, int, int, const int32_t* values, int n) override {
        volatile uint32_t sum = 0;
        for (int i = 0; i < n; ++i) sum = sum + static_cast<uint32_t>(values[i]);
        return 0;
    }
    int sendTell(const int*, int, int, int, int, int) override { return 0; }
    void setDfltTimeout(int, int) override {}
    void excludeFromBroadcast(int, bool) override {}
    void includeToBroadcast(int, int, bool) override {}
    void controllerSet(int, int, int, int bytes, const void* data) override {
        // A negative count becomes a huge size_t and the vector throws, so it ends the run instead
        // of passing unnoticed.
        std::vector<uint8_t> copy(static_cast<size_t>(bytes));
        if (bytes > 0) std::memcpy(copy.data(), data, copy.size());
    }
    void controllerGet(int, int, int) override {}
};

using Row = GenericDate::DateStatics;

// An address is reached only through _addrs, so a new row needs its address there too.
Row _csRows[] = {
    {"Log", 2, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"Plain", 100, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"Pass", 101, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"Array", 102, 4, 0, mpCsSet, mpCsGet, mpInvalid},
    {"Never", 104, 0, 0x08, mpCsSet, mpCsGet, mpInvalid},
    {"String", 110, 4, 0, mpCsString, mpCsString, mpInvalid},
    {"Split", 120, 3, 0, mpCsSet, mpCsGet, mpInvalid},
    {"Wide", 160, 8, 0, mpCsSet, mpCsGet, mpInvalid},
    {"ZOut", 112, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"NOP", 322, 0, 0, mpCsSet, mpCsGet, mpIgnore},
    {"GenericCmd", 779, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"SrvMsgId", 4240, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"SrvMsgPar", 4241, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"SrvShut", 4257, 0, 0, mpIntern, mpInvalid, mpInvalid},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};

// Differs from the client table on purpose of lookup: String, SrvMsgId, SrvMsgPar and SrvShut have
// no row here, and Wide carries 2 instead of 8.
Row _ucRows[] = {
    {"Log", 2, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"Plain", 100, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"Pass", 101, 0, 0x01, mpInvalid, mpInvalid, mpUcTell},
    {"Array", 102, 4, 0, mpInvalid, mpInvalid, mpUcTell},
    {"Never", 104, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"Split", 120, 3, 0, mpInvalid, mpInvalid, mpUcSplit},
    {"Wide", 160, 2, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ZOut", 112, 0, 0, mpInvalid, mpInvalid, mpUcReg},
    {"NOP", 322, 0, 0, mpInvalid, mpInvalid, mpIgnore},
    {"GenericCmd", 779, 0, 0, mpCsSet, mpInvalid, mpUcTell},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};

// Addresses worth hitting; the fuzzer picks by index so it finds them quickly.
const int32_t _addrs[] = {2,     100,    101,    102,    104,    110,    120,   160,
                          112,   322,    779,    4240,   4257,   0xF00,  0xF05, 0xF62,
                          0xF63, 0x1200, 0x1201, 0x1202, 0x1203, 0x1204, 999,   -1};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static NullSink sink;
    telSetSink(&sink);
    // Images, metadata, factory and dispatcher are built anew for each input, so a failing input
    // reproduces alone. The images are declared first and so outlive the objects given raw
    // pointers to them.
    auto cs = rowImage(_csRows);
    auto uc = rowImage(_ucRows);
    MetaDataMgr md;
    ProcFactory factory(nullptr, uc.get(), cs.get(), &md);
    DtDispatcher dispatcher(&md, cs.get());

    // Never passes size, because the data length is clamped below; otherwise the unsigned size -
    // pos would wrap and the loop would run on.
    size_t pos = 0;
    // Per telegram: selector, opcode, address pick, index, 2 bytes of CNo, data word count.
    while (size - pos >= 7) {
        uint8_t sel = data[pos];
        int32_t op = data[pos + 1] % 8;
        int32_t addr = _addrs[data[pos + 2] % (sizeof _addrs / sizeof _addrs[0])];
        // The signed cast makes negative indexes reachable: 0xFF gives -1.
        int32_t index = static_cast<int8_t>(data[pos + 3]);
        int32_t cno = (sel & 0x80) ? ucMakeCNo(data[pos + 4] % 8, 88 + data[pos + 5] % 16)
                                   : static_cast<int32_t>(data[pos + 4]) << 16;
        size_t want = data[pos + 6];
        pos += 7;
        // With want 2 and low selector bits 1 this gives 9 bytes, two words and one stray byte.
        size_t bytes = want * 4 + (sel & 0x03);  // lengths that are not whole words too
        if (bytes > size - pos) bytes = size - pos;
        std::vector<uint8_t> buf(UC_HEADER_BYTES + bytes);
        UcTelegram* t = reinterpret_cast<UcTelegram*>(buf.data());
        // Uses the clamped length, so Len agrees with the buffer even when the input ends early.
        csMakeHeader(t, op, static_cast<int32_t>(UC_MIN_LEN + bytes), addr, index, cno);
        if (bytes) std::memcpy(buf.data() + UC_HEADER_BYTES, data + pos, bytes);
        pos += bytes;
        // Bit 0x40 picks the controller side. On both sides the factory sees only what the
        // dispatcher declined.
        if (sel & 0x40) {
            if (!dispatcher.processDtTelegram(t)) factory.processUcTelegram(t);
        } else {
            if (!dispatcher.processCsTelegram(t, 1 + (sel & 0x07))) factory.processCsTelegram(t, 1);
        }
        // Tagging after the telegram lets later telegrams of the same input meet changed metadata;
        // selector 0x25 tags 0x2005.
        if (sel & 0x20) md.makeNewTag(MetaDataSet(0x2000 + (sel & 0x1F), index, 255));
    }
    telSetSink(nullptr);
    return 0;
}

// Controller-side table of the flasher image: the common rows the controller
// acknowledges and reports, with the product code, the factory-settings
// deletion and the hardware revision.

#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/commonrows.h"
#include "server/images/coreblock.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"

namespace {

using imagetable::Row;

// clang-format off
// After PGetResp.
constexpr Row productCode[] = {
    // name, address, count, flags, ACK, (unused), TELL
    {"ProdCode",     15,   0,           0,           mpInvalid, mpInvalid, mpInvalid},
};

// After GetHwId: asked by the server, never reported.
constexpr Row revision[] = {
    // name, address, count, flags, ACK, (unused), TELL
    {"HwRevision",   396,  0,           0,           mpInvalid, mpInvalid, mpInvalid},
};

// After SaveFpgaInfo.
constexpr Row factory[] = {
    // name, address, count, flags, ACK, (unused), TELL
    coreblock::ucRow(414, "MirrorDspLog"),
    {"DelFactSett",  415,  0,           0,           mpInvalid, mpInvalid, mpInvalid},
};
// clang-format on

constexpr auto ucTable = [] {
    imagetable::Table<82> t;
    t.append(commonrows::uc)
        .insertAfter(14, productCode)
        .insertAfter(360, revision)
        .insertAfter(1656, factory);
    return t;
}();
static_assert(ucTable.size == 82, "flasher controller-side table");

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
auto dataTable = ucTable;

DataModelFactory f(ProductCode::Flasher, dataTable.rows, nullptr, false, nullptr);

}  // namespace

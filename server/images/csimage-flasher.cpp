// Client-side table of the flasher image, which serves the maintenance of a
// controller's firmware and settings: the common rows (the core parameters in
// an order of their own and the file transfer onto the server's machine), with
// the product code and factory-settings deletion a client may write, and the
// hardware revision the mini flasher chooses the firmware files by. It makes
// no server module.

#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/commonrows.h"
#include "server/images/coreblock.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"

namespace {

using imagetable::Row;

// clang-format off
// After PGetResp: the product code, which a client may write here.
constexpr Row productCode[] = {
    // name, address, count, flags, SET, GET, DO
    {"ProdCode",     15,   0,           0,         mpCsSet,    mpInvalid, mpInvalid},
};

// After GetHwId: the hardware revision, read from the controller; with the
// hardware type it names the firmware files that fit.
constexpr Row revision[] = {
    // name, address, count, flags, SET, GET, DO
    {"HwRevision",   396,  0,           0,         mpInvalid,  mpCsGet,   mpInvalid},
};

// After SaveFpgaInfo: the DSP log mirror and the deletion of the factory settings.
constexpr Row factory[] = {
    // name, address, count, flags, SET, GET, DO
    coreblock::csRow(414, "MirrorDspLog"),
    {"DelFactSett",  415,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
};
// clang-format on

constexpr auto csTable = [] {
    imagetable::Table<99> t;
    t.append(commonrows::cs)
        .insertAfter(14, productCode)
        .insertAfter(360, revision)
        .insertAfter(1656, factory);
    return t;
}();
static_assert(csTable.size == 99, "flasher client-side table");

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
auto dataTable = csTable;

void initDate(const Row* row, GenericDate* element) {
    imagetable::applyInitValues(coreblock::initValues, row, element);
}

DataModelFactory f(ProductCode::Flasher, dataTable.rows, initDate, true, nullptr);

}  // namespace

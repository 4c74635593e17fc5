// Client-side table of the flasher image, which serves the maintenance of a
// controller's firmware and settings: the common rows (the core parameters in
// an order of their own and the file transfer onto the server's machine), with
// the product code and factory-settings deletion a client may write, the
// hardware revision the mini flasher chooses the firmware files by, and the
// firmware upload words a panel's firmware update writes. It makes no server
// module.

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

// After MiniFlash: the firmware upload. The start word enables it; each block is
// a SET of its firmware word with the block's number as index, so those rows
// admit as many blocks as the progress word can number (16 bits), 16 MiB. The
// server answers every block with the progress, which clients read.
constexpr int32_t FIRMWARE_BLOCKS = 65536;
constexpr Row firmware[] = {
    // name, address, count, flags, SET, GET, DO
    {"FirmUpdStart", 368,  0,               0,    mpCsFirmware, mpCsGet,   mpInvalid},
    {"FirmUpdDsp",   369,  FIRMWARE_BLOCKS, 0,    mpCsFirmware, mpInvalid, mpInvalid},
    {"FirmUpdFpga",  370,  FIRMWARE_BLOCKS, 0,    mpCsFirmware, mpInvalid, mpInvalid},
    {"FirmUpdStat",  371,  0,               0,    mpInvalid,    mpCsGet,   mpInvalid},
};

// After SaveFpgaInfo: the DSP log mirror and the deletion of the factory settings.
constexpr Row factory[] = {
    // name, address, count, flags, SET, GET, DO
    coreblock::csRow(414, "MirrorDspLog"),
    {"DelFactSett",  415,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
};
// clang-format on

constexpr auto csTable = [] {
    imagetable::Table<103> t;
    t.append(commonrows::cs)
        .insertAfter(14, productCode)
        .insertAfter(4323, firmware)
        .insertAfter(360, revision)
        .insertAfter(1656, factory);
    return t;
}();
static_assert(csTable.size == 103, "flasher client-side table");

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
auto dataTable = csTable;

void initDate(const Row* row, GenericDate* element) {
    imagetable::applyInitValues(coreblock::initValues, row, element);
}

DataModelFactory f(ProductCode::Flasher, dataTable.rows, initDate, true, nullptr);

}  // namespace

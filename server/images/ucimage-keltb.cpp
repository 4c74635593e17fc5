// Controller-side table of the Keltb positioner controller: the Vorm table with
// the same address moves as the client side (plus a position row at 1104, where
// the client side holds the hump switch), a status row of the flexible-circuit
// firmware, the DSP log mirror, reports of the triple mode dropped, and the
// sensor rows closing the table.

#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"
#include "server/images/keltbrows.h"
#include "server/images/vormrows.h"

namespace {

using imagetable::Row;

// clang-format off
// After FirmUpdStat.
constexpr Row firmware[] = {
    // name, address, count, flags, ACK, (unused), TELL
    {"FirmUpdFPC",       380,   0,   0, mpInvalid, mpInvalid, mpInvalid},
};

// After SaveFpgaInfo.
constexpr Row mirror[] = {
    // name, address, count, flags, ACK, (unused), TELL
    {"MirrorDspLog",     414,   0,   0, mpInvalid, mpInvalid, mpInvalid},
};

constexpr Row position[] = {
    // name, address, count, flags, ACK, (unused), TELL
    {"VormPos",          1104,  3,   0, mpInvalid, mpInvalid, mpUcTell},
};
// clang-format on

constexpr auto ucTable = [] {
    imagetable::Table<202> t;
    t.append(vorm::uc)
        .insertAfter(371, firmware)
        .insertAfter(1656, mirror)
        .readdress(keltb::AXIS_ADDRESSES)
        .insertAfter(1037, position)
        .withSlot3({12347}, mpIgnore)
        .replace(12384, 12384, keltb::uc);
    return t;
}();
static_assert(ucTable.size == 202, "Keltb controller-side table");

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
auto dataTable = ucTable;

DataModelFactory f(ProductCode::Keltb, dataTable.rows, nullptr, false, nullptr);

}  // namespace

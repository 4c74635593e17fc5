// Controller-side table of the Vormb positioner controller: the Vorm table
// through the hump detection, with a report of Nop refused, then the generic
// rows, the drive enable and the drive values the server derives.

#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"
#include "server/images/vormrows.h"

namespace {

using imagetable::Row;

// Rows 151 to 157.
// clang-format off
constexpr Row drive[] = {
    // name, address, count, flags, ACK, (unused), TELL
    // Generic rows and drive
    {"Generic1",    778,   20, 0, mpInvalid, mpInvalid, mpUcTell},
    {"Generic2",    781,   20, 0, mpInvalid, mpInvalid, mpUcTell},
    {"VormeHvEnab", 12544, 3,  0, mpInvalid, mpInvalid, mpUcTell},
    {"VormdCloseT", 12583, 3,  0, mpInvalid, mpInvalid, mpInvalid},
    {"VormdPhaseT", 12584, 3,  0, mpInvalid, mpInvalid, mpInvalid},
    {"VormdDacSin", 12585, 3,  0, mpInvalid, mpInvalid, mpInvalid},
    {"VormdDacCos", 12586, 3,  0, mpInvalid, mpInvalid, mpInvalid},
};
// clang-format on

constexpr auto ucTable = [] {
    imagetable::Table<157> t;
    t.appendSpan(vorm::uc, 0, 12364).withSlot3({322}, mpInvalid).append(drive);
    return t;
}();
static_assert(ucTable.size == 157, "Vormb controller-side table");

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
auto dataTable = ucTable;

DataModelFactory f(ProductCode::Vormb, dataTable.rows, nullptr, false, nullptr);

}  // namespace

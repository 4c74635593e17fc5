// Client-side table of the Kelta positioner controller: the common rows in an
// order of its own and the product's per-axis rows. The status word is split
// into its bit rows when the controller reports it, and a SET of the chip
// initialisation writes the register pairs of a file to the chip of one axis.

#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/commonrows.h"
#include "server/images/coreblock.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"
#include "server/images/keltarows.h"

namespace {

using imagetable::Row;
using imagetable::START_SET;

// clang-format off
// After TestLEDs: Logging, a value per axis, sent at every start.
constexpr Row logging[] = {
    // name, address, count, flags, SET, GET, DO
    {"Logging",         1,     7,           START_SET,   mpCsSet,    mpCsGet,    mpInvalid},
};
// clang-format on

// The common rows with Logging and the DSP log mirror, without the debug filter
// and the reserved words; the factory settings, serial number, network switch
// and MAC rows stand behind the telegram flow.
constexpr auto csTable = [] {
    imagetable::Table<278> t;
    t.appendSpan(commonrows::cs, 0, 0)
        .append(logging)
        .appendSpan(commonrows::cs, 2, 392)
        .appendSpan(commonrows::cs, 395, 322)
        .appendSpan(commonrows::cs, 359, 326)
        .appendSpan(commonrows::cs, 5890, 5892)
        .appendSpan(commonrows::cs, 1647, 1647)
        .appendRow(coreblock::csRow(414, "MirrorDspLog"))
        .appendSpan(commonrows::cs, 1645, 1645)
        .appendSpan(commonrows::cs, 393, 394)
        .appendSpan(commonrows::cs, 4240, 4213)
        .appendSpan(commonrows::cs, 1656, 1656)
        .appendSpan(commonrows::cs, 4320, 4322)
        .append(kelta::csProduct)
        .append(commonrows::csInternal);
    return t;
}();
static_assert(csTable.size == 278, "Kelta client-side table");

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
auto dataTable = csTable;

void initDate(const Row* row, GenericDate* element) {
    commonrows::applyBaseValues(row, element);
}

DataModelFactory f(ProductCode::Kelta, dataTable.rows, initDate, true, nullptr);

}  // namespace

// Client-side table of the Keltb positioner controller: the Vorm table with a
// run of its axis rows at the product's own addresses, the LAN reset and DSP log
// mirror, and in place of the automatic power switch the sensor rows (lookup
// tables, per-actor and per-axis calibration and limits, ADC, current limits,
// capacitance, moves, status, units, lock-in, trigger window, cycling and
// multi-step). Every product row passes through to the controller.

#include <cstdint>
#include <utility>

#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/commonrows.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"
#include "server/images/keltbrows.h"
#include "server/images/vormrows.h"

namespace {

using imagetable::Row;

// clang-format off
// After SaveFpgaInfo: a reset of the network interface, set only.
constexpr Row lan[] = {
    // name, address, count, flags, SET, GET, DO
    {"LanReset",         413,   0,   0, mpCsSet,   mpInvalid, mpInvalid},
    {"MirrorDspLog",     414,   0,   0, mpCsSet,   mpCsGet,   mpInvalid},
};

// clang-format on

// The client side's hump switch moves with the axis rows; the controller keeps
// a row at the Vorm address.
constexpr std::pair<int32_t, int32_t> humpSwitch[] = {{12362, 1104}};

constexpr auto csTable = [] {
    imagetable::Table<220> t;
    t.append(vorm::cs)
        .insertAfter(1656, lan)
        .readdress(keltb::AXIS_ADDRESSES)
        .readdress(humpSwitch)
        .withSlot1({12347}, mpInvalid)
        .withSlot2({12347}, mpInvalid)
        .replace(12384, 12384, keltb::cs)
        .insertAfter(4180, keltb::csTail);
    return t;
}();
static_assert(csTable.size == 220, "Keltb client-side table");

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
auto dataTable = csTable;

void initDate(const Row* row, GenericDate* element) {
    commonrows::applyBaseValues(row, element);
}

DataModelFactory f(ProductCode::Keltb, dataTable.rows, initDate, true, nullptr);

}  // namespace

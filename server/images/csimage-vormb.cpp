// Client-side table of the Vormb positioner controller: the Vorm table through
// the hump detection, then two generic rows and the drive stage of each axis.
// Frequency, capacitance and inductance are server-side values from which the
// drive's closing time, phase time and amplitude are derived.

#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/commonrows.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"
#include "server/images/vormrows.h"

namespace {

using imagetable::Row;

// Rows 168 to 178.
// clang-format off
constexpr Row drive[] = {
    // name, address, count, flags, SET, GET, DO
    // Generic rows
    {"Generic1",    778,   20, 0, mpCsSet,   mpCsGet,   mpInvalid},
    {"Generic2",    781,   20, 0, mpCsSet,   mpCsGet,   mpInvalid},
    // Drive
    {"VormeHvEnab", 12544, 3,  0, mpCsSet,   mpCsGet,   mpInvalid},
    {"VormdCloseT", 12583, 3,  0, mpInvalid, mpCsGet,   mpInvalid},
    {"VormdPhaseT", 12584, 3,  0, mpInvalid, mpCsGet,   mpInvalid},
    {"VormdFreq",   12545, 3,  0, mpCsVorme, mpCsGet,   mpInvalid},
    {"VormdAmpl",   12546, 3,  0, mpInvalid, mpCsGet,   mpInvalid},
    {"VormdCap",    12547, 3,  0, mpCsVorme, mpCsGet,   mpInvalid},
    {"VormdInduct", 12548, 3,  0, mpCsVorme, mpCsGet,   mpInvalid},
    {"VormdDacSin", 12585, 3,  0, mpCsSet,   mpCsGet,   mpInvalid},
    {"VormdDacCos", 12586, 3,  0, mpCsSet,   mpCsGet,   mpInvalid},
};
// clang-format on

constexpr auto csTable = [] {
    imagetable::Table<178> t;
    t.appendSpan(vorm::cs, 0, 12364).append(drive);
    return t;
}();
static_assert(csTable.size == 178, "Vormb client-side table");

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
auto dataTable = csTable;

// A drive that starts from a known resonance on every axis.
constexpr imagetable::InitValue initValues[] = {
    {12545, 0, 2, 59},
    {12547, 0, 2, 155},
    {12548, 0, 2, 130},
};

void initDate(const Row* row, GenericDate* element) {
    commonrows::applyBaseValues(row, element);
    imagetable::applyInitValues(initValues, row, element);
}

DataModelFactory f(ProductCode::Vormb, dataTable.rows, initDate, true, nullptr);

}  // namespace

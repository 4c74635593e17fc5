// Client-side table of the Tevn product: the whole core block, then its product
// rows, and the generic scaling of its two signal types as initial values. No
// server module.

#include "server/engine/datamodel.h"
#include "server/images/coreblock.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"
#include "server/images/tevnrows.h"

namespace {

using imagetable::Row;

constexpr auto csTable = [] {
    imagetable::Table<257> t;
    t.append(coreblock::cs).append(tevn::csProduct);
    return t;
}();
static_assert(csTable.size == 257, "Tevn client-side table");

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
auto dataTable = csTable;

// The core image's known zeros, the data-lost flag, and the generic scaling of
// signal type 100 (index 0: linear, scale code 0, offset 0/1, micrometres) and of
// type 101 (index 1: the range -12000 to 8000 millivolts).
constexpr imagetable::InitValue initValues[] = {
    {3, 0, 4, 0},        {4, 0, 2, 0},     {5, 0, 2, 0},     {7, 0, 2, 0},   {8, 0, 1, 0},
    {271, 0, 0, 0},      {4143, 0, 3, 0},  {305, 0, 0, 0},   {305, 1, 1, 1}, {306, 1, 1, 8000},
    {307, 1, 1, -12000}, {308, 0, 0, 0},   {310, 0, 0, 1},   {311, 0, 0, 0}, {312, 0, 0, 1},
    {313, 0, 0, 0},      {314, 0, 0, 382}, {314, 1, 1, 639},
};

void initDate(const Row* row, GenericDate* element) {
    imagetable::applyInitValues(initValues, row, element);
}

DataModelFactory g(ProductCode::Tevn, dataTable.rows, initDate, true, nullptr);

}  // namespace

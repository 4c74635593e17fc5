// Client-side table of the Kelta positioner controller: the shared rows and the
// product's per-axis rows. The status word is split into its bit rows when the
// controller reports it, and a SET of the chip initialisation writes the register
// pairs of a file to the chip of one axis.

#include "server/engine/datamodel.h"
#include "server/images/commonrows.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"
#include "server/images/keltarows.h"

namespace {

using imagetable::Row;

constexpr auto csTable = [] {
    imagetable::Table<278> t;
    t.append(kelta::cs);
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

// Client-side table of the Vorm positioner controller: the shared rows and its
// axis rows, every product row passed through to the controller.

#include "server/engine/datamodel.h"
#include "server/images/commonrows.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"
#include "server/images/vormrows.h"

namespace {

using imagetable::Row;

constexpr auto csTable = [] {
    imagetable::Table<170> t;
    t.append(vorm::cs);
    return t;
}();
static_assert(csTable.size == 170, "Vorm client-side table");

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
auto dataTable = csTable;

void initDate(const Row* row, GenericDate* element) {
    commonrows::applyBaseValues(row, element);
}

DataModelFactory f(ProductCode::Vorm, dataTable.rows, initDate, true, nullptr);

}  // namespace

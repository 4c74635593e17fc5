// Controller-side table of the Vorm positioner controller.

#include "server/engine/datamodel.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"
#include "server/images/vormrows.h"

namespace {

constexpr auto ucTable = [] {
    imagetable::Table<151> t;
    t.append(vorm::uc);
    return t;
}();
static_assert(ucTable.size == 151, "Vorm controller-side table");

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
auto dataTable = ucTable;

DataModelFactory f(ProductCode::Vorm, dataTable.rows, nullptr, false, nullptr);

}  // namespace

// Client-side table of the core image: the core block alone, with the known
// zeros of the debug commands.

#include "server/engine/datamodel.h"
#include "server/images/coreblock.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"

namespace {

using imagetable::Row;

constexpr auto csTable = imagetable::tableOf<139>(coreblock::cs);
static_assert(csTable.size == 139, "client-side core image");

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
auto dataTable = csTable;

void initDate(const Row* row, GenericDate* element) {
    imagetable::applyInitValues(coreblock::initValues, row, element);
}

DataModelFactory f(ProductCode::Core, dataTable.rows, initDate, ClientImage, nullptr);

}  // namespace

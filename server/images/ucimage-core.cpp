// Controller-side table of the core image: the core block alone.

#include "server/engine/datamodel.h"
#include "server/images/coreblock.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"

namespace {

constexpr auto ucTable = imagetable::tableOf<89>(coreblock::uc);
static_assert(ucTable.size == 89, "controller-side core image");

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
auto dataTable = ucTable;

DataModelFactory f(ProductCode::Core, dataTable.rows, nullptr, ControllerImage, nullptr);

}  // namespace

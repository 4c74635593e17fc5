// Controller-side table of the Tolvo time tagger: what the device acknowledges
// and reports. No product row passes a client SET through to the device.

#include "server/engine/datamodel.h"
#include "server/images/images.h"
#include "server/images/tolvotables.h"

namespace {

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
auto dataTable = tolvo::ucTable;

DataModelFactory g(ProductCode::Tolvo, dataTable.rows, nullptr, false, nullptr);

}  // namespace

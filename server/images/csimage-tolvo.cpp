// Client-side table of the Tolvo time tagger, its initial values and its server
// module: the time-tag data module that turns the device's time tags into
// correlation and lifetime histograms and fits.

#include "server/engine/datamodel.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"
#include "server/images/tolvotables.h"
#include "server/modules/fexadatagen.h"

namespace {

using imagetable::Row;

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
auto dataTable = tolvo::csTable;

void initDate(const Row* row, GenericDate* element) {
    imagetable::applyInitValues(tolvo::initValues, row, element);
}

SrvModule* moduleFactory(int index) {
    return index == 0 ? new FexaDataGen() : nullptr;
}

DataModelFactory g(ProductCode::Tolvo, dataTable.rows, initDate, true, moduleFactory);

}  // namespace

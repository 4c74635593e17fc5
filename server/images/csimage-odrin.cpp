// Client-side table of the Odrin instrument: the core block without its network
// rows, then the product rows: the start-stop histogram settings of the time-tag
// data module (as the Tolvo table holds them), the controller's histogram unit,
// the accessory's signal selectors, the XY scan and Z ramp starts, and the
// product block 12832 to 12951 the server stores and passes on. Without the correlation block the
// module builds a start-stop histogram.

#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/coreblock.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"
#include "server/images/tolvotables.h"
#include "server/modules/fexadatagen.h"

namespace {

using imagetable::Row;
using imagetable::START_GET;

// Rows 154 to 305, after the start-stop histogram settings.
// clang-format off
constexpr Row product[] = {
    // name, address, count, flags, SET, GET, DO
    {"FexaExpos",        926,   0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12832, 0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12833, 0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12834, 2,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12835, 0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12836, 2,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12837, 2,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12838, 0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12902, 0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12839, 2,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"ExposureExp",      12840, 0,  START_GET, mpCsAdc,    mpCsGet, mpInvalid},
    {"",                 12841, 0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12842, 0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12843, 0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12844, 0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12845, 0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12846, 0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12847, 0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12848, 0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12849, 0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12850, 0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12851, 0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12852, 0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12853, 3,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12856, 2,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12857, 6,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12858, 2,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12859, 0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12860, 2,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12861, 4,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12862, 4,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12863, 4,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12864, 0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12865, 2,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12866, 0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12867, 2,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12876, 0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12868, 0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12869, 0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12870, 0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12871, 4,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12872, 6,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12873, 6,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12874, 6,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12875, 6,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12877, 2,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12878, 2,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 16770, 6,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 1165,  2,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 16696, 0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 16706, 0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 16707, 0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 287,   7,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 288,   7,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 1862,  1,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 289,   7,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 290,   7,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12879, 3,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12880, 3,  0,         mpInvalid,  mpCsGet, mpInvalid},
    {"",                 12881, 3,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12882, 3,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12883, 3,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12886, 3,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12901, 3,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"AreaXMin",         16711, 1,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"AreaXMax",         16712, 1,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"AreaYMin",         16713, 1,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"AreaYMax",         16714, 1,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"AreaPixels",       16715, 1,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"AreaLines",        16716, 1,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 16719, 1,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"AreaStart",        16720, 1,  0,         mpCsXYScan, mpCsGet, mpInvalid},
    {"",                 16721, 2,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"RampLimit1",       12887, 1,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"RampLimit2",       12888, 1,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"RampPoints",       12889, 1,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"RampSetting",      12890, 1,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"RampStart",        12891, 1,  0,         mpCsZSpec,  mpCsGet, mpInvalid},
    {"",                 12892, 25, 0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12893, 4,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12894, 4,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12903, 3,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12895, 2,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12896, 2,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12897, 3,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12898, 3,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12899, 3,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12900, 2,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12904, 0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12905, 2,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12906, 2,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12907, 0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12908, 2,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12909, 6,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12910, 6,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12911, 2,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12912, 2,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12913, 3,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12914, 2,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12915, 5,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12916, 2,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12917, 2,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12918, 1,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12919, 1,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12937, 1,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12920, 4,  0,         mpInvalid,  mpCsGet, mpInvalid},
    {"",                 12921, 4,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12922, 4,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12924, 4,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12932, 4,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"TuvoMode",         12933, 4,  0,         mpCsLomvi,  mpCsGet, mpInvalid},
    {"",                 12934, 4,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12938, 4,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12940, 4,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12854, 4,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12855, 4,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12885, 4,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12941, 4,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12935, 6,  0,         mpInvalid,  mpCsGet, mpInvalid},
    {"",                 12925, 1,  0,         mpInvalid,  mpCsGet, mpInvalid},
    {"",                 12926, 2,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12927, 2,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12928, 1,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12939, 1,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12929, 2,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12930, 5,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12931, 1,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12923, 1,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 1150,  0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 1151,  0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"HistBinExp",       1152,  0,  START_GET, mpCsLomvi,  mpCsGet, mpInvalid},
    {"HistOffset",       1153,  0,  START_GET, mpCsLomvi,  mpCsGet, mpInvalid},
    {"HistUpdate",       1154,  0,  0,         mpCsLomvi,  mpCsGet, mpInvalid},
    {"HistBins",         1155,  0,  START_GET, mpInvalid,  mpCsGet, mpInvalid},
    {"TuvoSignal",       1174,  2,  0,         mpCsLomvi,  mpCsGet, mpInvalid},
    {"Type56Setting",    1175,  2,  0,         mpCsAdc,    mpCsGet, mpInvalid},
    {"",                 1176,  2,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 1177,  2,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"ExposureTime",     16709, 0,  START_GET, mpCsAdc,    mpCsGet, mpInvalid},
    {"TdcExp",           680,   0,  0,         mpCsAdc,    mpCsGet, mpInvalid},
    {"",                 679,   0,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 958,   4,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12942, 9,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12943, 9,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12944, 9,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12945, 9,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12946, 9,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12947, 9,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12948, 9,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12949, 9,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12950, 9,  0,         mpCsSet,    mpCsGet, mpInvalid},
    {"",                 12951, 9,  0,         mpCsSet,    mpCsGet, mpInvalid},
};
// clang-format on

// The core block up to the sample clock: the network rows 390 to 395 and 413 are
// not part of this product.
constexpr size_t CORE_ROWS = 132;

constexpr auto csTable = [] {
    imagetable::Table<305> t;
    t.append(coreblock::cs, 1, CORE_ROWS)
        .appendSpan(tolvo::csProduct, 980, 991)
        .appendSpan(tolvo::csProduct, 992, 1000)
        .append(product);
    return t;
}();
static_assert(csTable.size == 305, "Odrin client-side table");

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
auto dataTable = csTable;

// The core image's known zeros and the start-stop histogram's exposure, inputs,
// range and bins.
constexpr imagetable::InitValue initValues[] = {
    {3, 0, 4, 0},    {4, 0, 2, 0},      {5, 0, 2, 0},     {7, 0, 2, 0},
    {4143, 0, 3, 0}, {8, 0, 1, 0},      {926, 0, 0, 10},  {980, 0, 0, 0},
    {981, 0, 0, 1},  {982, 0, 0, 1000}, {983, 0, 0, 256},
};

void initDate(const Row* row, GenericDate* element) {
    imagetable::applyInitValues(initValues, row, element);
}

SrvModule* moduleFactory(int index) {
    return index == 0 ? new FexaDataGen() : nullptr;
}

DataModelFactory f(ProductCode::Odrin, dataTable.rows, initDate, true, moduleFactory);

}  // namespace

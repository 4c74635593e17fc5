// Controller-side table of the Odrin instrument: the core block without its
// network rows, then the product rows the controller acknowledges and reports.
// 381 and 383 have no makers at all; the second exposure address 16709 is never
// reported.

#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/coreblock.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"

namespace {

using imagetable::Row;
using imagetable::START_GET;

// Rows 83 to 235.
// clang-format off
constexpr Row product[] = {
    // name, address, count, flags, ACK, (unused), TELL
    {"",              12832, 0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12833, 0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12834, 2,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12835, 0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12836, 2,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12837, 2,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12838, 0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12902, 0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12839, 2,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"ExposureExp",   12840, 0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12841, 0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12842, 0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12843, 0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12844, 0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12845, 0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12846, 0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12847, 0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12848, 0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12849, 0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12850, 0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12851, 0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12852, 0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12853, 3,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12856, 2,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12857, 6,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12858, 2,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12859, 0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12860, 2,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12861, 4,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12862, 4,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12863, 4,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12864, 0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12865, 2,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12866, 0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12867, 2,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12876, 0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12868, 0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12869, 0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12870, 0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12871, 4,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12872, 6,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12873, 6,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12874, 6,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12875, 6,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12877, 2,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12878, 2,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              16770, 6,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              1165,  2,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              16696, 0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              16706, 0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              16707, 0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              287,   7,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              288,   7,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              289,   7,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              290,   7,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              1862,  1,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              381,   0,  0,         mpInvalid, mpInvalid, mpInvalid},
    {"",              383,   0,  0,         mpInvalid, mpInvalid, mpInvalid},
    {"",              12879, 3,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12880, 3,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12881, 3,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12882, 3,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12883, 3,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12886, 3,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12901, 3,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"AreaXMin",      16711, 1,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"AreaXMax",      16712, 1,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"AreaYMin",      16713, 1,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"AreaYMax",      16714, 1,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"AreaPixels",    16715, 1,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"AreaLines",     16716, 1,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              16719, 1,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"AreaStart",     16720, 1,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              16721, 2,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"RampLimit1",    12887, 1,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"RampLimit2",    12888, 1,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"RampPoints",    12889, 1,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"RampSetting",   12890, 1,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"RampStart",     12891, 1,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12892, 25, 0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12893, 4,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12894, 4,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12903, 3,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12895, 2,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12896, 2,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12897, 3,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12898, 3,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12899, 3,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12900, 2,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12904, 0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12905, 2,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12906, 2,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12907, 0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12908, 2,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12909, 6,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12910, 6,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12911, 2,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12912, 2,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12913, 3,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12914, 2,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12915, 5,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12916, 2,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12917, 2,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12918, 1,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12919, 1,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12937, 1,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12920, 4,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12921, 4,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12922, 4,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12924, 4,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12932, 4,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"TuvoMode",      12933, 4,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12934, 4,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12938, 4,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12940, 4,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12854, 4,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12855, 4,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12885, 4,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12941, 4,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12935, 6,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12925, 1,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12926, 2,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12927, 2,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12928, 1,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12939, 1,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12929, 2,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12930, 5,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12931, 1,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12923, 1,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              1150,  0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              1151,  0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"HistBinExp",    1152,  0,  START_GET, mpInvalid, mpInvalid, mpUcTell},
    {"HistOffset",    1153,  0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"HistUpdate",    1154,  0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"HistBins",      1155,  0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"TuvoSignal",    1174,  2,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"Type56Setting", 1175,  2,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              1176,  2,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              1177,  2,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"ExposureTime",  16709, 0,  0,         mpInvalid, mpInvalid, mpInvalid},
    {"TdcExp",        680,   1,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              679,   0,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              958,   4,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12942, 9,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12943, 9,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12944, 9,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12945, 9,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12946, 9,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12947, 9,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12948, 9,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12949, 9,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12950, 9,  0,         mpInvalid, mpInvalid, mpUcTell},
    {"",              12951, 9,  0,         mpInvalid, mpInvalid, mpUcTell},
};
// clang-format on

constexpr size_t CORE_ROWS = 82;  // without the network rows

constexpr auto ucTable = [] {
    imagetable::Table<235> t;
    t.append(coreblock::uc, 1, CORE_ROWS).append(product);
    return t;
}();
static_assert(ucTable.size == 235, "Odrin controller-side table");

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
auto dataTable = ucTable;

DataModelFactory f(ProductCode::Odrin, dataTable.rows, nullptr, false, nullptr);

}  // namespace

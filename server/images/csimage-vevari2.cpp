// Client-side table of the second Tolvo generation: the Tolvo table with 33
// values per input (index 0 the start input, 1 to 32 the further inputs), a few
// rows gone, the signal conditioning stored as it comes, and the rows of the
// external clock, the clock output and the input links at the end. Registered
// under both codes of the product; initial values and server module are Tolvo's.

#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"
#include "server/images/tolvotables.h"
#include "server/modules/fexadatagen.h"

namespace {

using imagetable::NEVER_VALID;
using imagetable::Row;
using imagetable::START_GET;

constexpr int32_t INPUTS = 33;

// clang-format off
// In the place of 690 and 2069.
constexpr Row beside2128[] = {
    //  name  address count flags      SET        GET        DO
    {"",      2153,   0,    0,         mpCsSet,   mpCsGet,   mpInvalid},
    {"",      2154,   0,    START_GET, mpInvalid, mpCsGet,   mpInvalid},
};

// Behind 2145, the last Tolvo row.
constexpr Row clockAndLinks[] = {
    //  name  address count flags        SET        GET        DO
    {"",      2146,   0,    0,           mpCsSet,   mpCsGet,   mpInvalid},
    {"",      2152,   0,    0,           mpCsSet,   mpCsGet,   mpInvalid},
    {"",      2150,   0,    0,           mpCsSet,   mpCsGet,   mpInvalid},
    {"",      2147,   2,    START_GET,   mpInvalid, mpCsGet,   mpInvalid},
    {"",      2148,   0,    START_GET,   mpInvalid, mpCsGet,   mpInvalid},
    {"",      2149,   0,    0,           mpInvalid, mpCsGet,   mpInvalid},
    {"",      2151,   2,    0,           mpCsSet,   mpCsGet,   mpInvalid},
    {"",      1912,   3,    0,           mpInvalid, mpCsGet,   mpInvalid},
    {"",      1167,   2,    0,           mpCsSet,   mpCsGet,   mpInvalid},
    {"",      1168,   2,    0,           mpCsSet,   mpCsGet,   mpInvalid},
    {"",      1169,   2,    0,           mpCsSet,   mpCsGet,   mpInvalid},
    {"",      1170,   2,    0,           mpCsSet,   mpCsGet,   mpInvalid},
    {"TdcLiveWord", 1171,   2,    NEVER_VALID, mpCsSet,   mpCsGet,   mpInvalid},
    {"",      1172,   2,    0,           mpCsSet,   mpCsGet,   mpInvalid},
    {"",      2155,   1,    0,           mpCsSet,   mpCsGet,   mpInvalid},
    {"",      2156,   1,    0,           mpCsSet,   mpCsGet,   mpInvalid},
    {"",      2157,   6,    0,           mpCsSet,   mpCsGet,   mpInvalid},
};
// clang-format on

constexpr auto csTable = [] {
    imagetable::Table<289> t;
    t.append(tolvo::csTable)
        .drop({2112, 2114})
        .replace(690, 2069, beside2128)
        .withCount({698}, INPUTS)
        .withCount({957, 958, 959, 960, 963}, INPUTS)
        .withSlot1({960}, mpCsSet)
        .drop({962})
        .withCount({964, 965, 966}, INPUTS)
        .withCount({2048, 2049, 2050}, INPUTS)
        .withCount({2051}, 2)
        .withFlags({2051}, START_GET)
        .drop({703})
        .insertAfter(2145, clockAndLinks);
    return t;
}();
static_assert(csTable.size == 289, "Vevari2 client-side table");

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there. Both codes share it.
auto dataTable = csTable;

void initDate(const Row* row, GenericDate* element) {
    imagetable::applyInitValues(tolvo::initValues, row, element);
}

SrvModule* moduleFactory(int index) {
    return index == 0 ? new FexaDataGen() : nullptr;
}

DataModelFactory h1(ProductCode::Vevari2, dataTable.rows, initDate, true, moduleFactory);
DataModelFactory h2(ProductCode::Vevari2Alt, dataTable.rows, initDate, true, moduleFactory);

}  // namespace

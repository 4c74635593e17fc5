// Controller-side table of the second Tolvo generation: the Tolvo table with 33
// values per input, the input conditioning reported in an order of its own
// (with the divider compensation, without 962 and 968), and the clock and
// input-link rows at the end. Registered under both codes of the product.

#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"
#include "server/images/tolvotables.h"

namespace {

using imagetable::NEVER_VALID;
using imagetable::Row;

constexpr int32_t INPUTS = 33;

// clang-format off
// In the place of 690 and 2069.
constexpr Row beside2128[] = {
    //  name  address count flags ACK        (unused)   TELL
    {"",      2153,   0,    0,    mpInvalid, mpInvalid, mpInvalid},
    {"",      2154,   0,    0,    mpInvalid, mpInvalid, mpUcTell},
};

// In the place of Tolvo's stretch from 957 to 960.
constexpr Row inputConditioning[] = {
    //  name           address count   flags ACK        (unused)   TELL
    {"FexaDelay",      957,    INPUTS, 0,    mpInvalid, mpInvalid, mpUcTell},
    {"FexaDelayHW",    958,    INPUTS, 0,    mpInvalid, mpInvalid, mpUcTell},
    {"FexaExtTerm",    964,    INPUTS, 0,    mpInvalid, mpInvalid, mpUcTell},
    {"FexaExtThrs",    965,    INPUTS, 0,    mpInvalid, mpInvalid, mpUcTell},
    {"FexaExtSlop",    966,    INPUTS, 0,    mpInvalid, mpInvalid, mpUcTell},
    {"FexaScType",     960,    INPUTS, 0,    mpInvalid, mpInvalid, mpUcTell},
    {"FexaDivider",    963,    INPUTS, 0,    mpInvalid, mpInvalid, mpUcTell},
    {"FexaDivComp",    961,    0,      0,    mpInvalid, mpInvalid, mpUcTell},
};

// Behind 2145, the last Tolvo row.
constexpr Row clockAndLinks[] = {
    //  name  address count flags        ACK        (unused)   TELL
    {"",      2146,   0,    0,           mpInvalid, mpInvalid, mpInvalid},
    {"",      2152,   0,    0,           mpInvalid, mpInvalid, mpUcTell},
    {"",      2150,   0,    0,           mpInvalid, mpInvalid, mpInvalid},
    {"",      2147,   2,    0,           mpInvalid, mpInvalid, mpUcTell},
    {"",      2148,   0,    0,           mpInvalid, mpInvalid, mpUcTell},
    {"",      2149,   0,    0,           mpInvalid, mpInvalid, mpUcTell},
    {"",      2151,   2,    0,           mpInvalid, mpInvalid, mpInvalid},
    {"",      1912,   3,    0,           mpInvalid, mpInvalid, mpUcTell},
    {"",      1167,   2,    NEVER_VALID, mpInvalid, mpInvalid, mpUcTell},
    {"",      1168,   2,    NEVER_VALID, mpInvalid, mpInvalid, mpUcTell},
    {"",      1169,   2,    NEVER_VALID, mpInvalid, mpInvalid, mpUcTell},
    {"",      1170,   2,    NEVER_VALID, mpInvalid, mpInvalid, mpUcTell},
    {"TdcLiveWord", 1171,   2,    NEVER_VALID, mpInvalid, mpInvalid, mpUcTell},
    {"",      1172,   2,    NEVER_VALID, mpInvalid, mpInvalid, mpUcTell},
    {"",      2155,   1,    0,           mpInvalid, mpInvalid, mpUcTell},
    {"",      2156,   1,    0,           mpInvalid, mpInvalid, mpUcTell},
    {"",      2157,   6,    0,           mpInvalid, mpInvalid, mpUcTell},
};
// clang-format on

constexpr auto ucTable = [] {
    imagetable::Table<184> t;
    t.append(tolvo::ucTable)
        .drop({2112, 2114})
        .replace(690, 2069, beside2128)
        .withCount({698}, INPUTS)
        .replace(957, 960, inputConditioning)
        .withCount({2048, 2049, 2050}, INPUTS)
        .withCount({2051}, 2)
        .drop({703})
        .insertAfter(2145, clockAndLinks);
    return t;
}();
static_assert(ucTable.size == 184, "Vevari2 controller-side table");

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there. Both codes share it.
auto dataTable = ucTable;

DataModelFactory h1(ProductCode::Vevari2, dataTable.rows, nullptr, false, nullptr);
DataModelFactory h2(ProductCode::Vevari2Alt, dataTable.rows, nullptr, false, nullptr);

}  // namespace

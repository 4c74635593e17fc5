// Controller-side table of the Nelko scanner: the core parameters the controller
// keeps, its output status, whose report switches the output-dependent functions
// off, the pixel report of the spectrometer synchronisation, and the product
// block, each reported by the controller.

#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"

namespace {

using imagetable::NEVER_VALID;
using imagetable::PER_CHANNEL;
using imagetable::Row;

// clang-format off
constexpr Row rows[] = {
    // name, address, count, flags, ACK, (unused), TELL
    {"", 0,     0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 1,     7,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 2,     0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 3,     12,          0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 4,     2,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 5,     2,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 6,     0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 7,     3,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 8,     2,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 11,    0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 12,    0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 13,    0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 14,    0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 87,    6,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 359,   0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 360,   0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 367,   0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 386,   0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 387,   0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 388,   4,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 272,   0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 273,   7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 274,   7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 275,   7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 276,   7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 277,   7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 278,   7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 279,   7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 280,   7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 281,   7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 282,   7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 283,   7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 284,   7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 48,    PER_CHANNEL, 0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 49,    PER_CHANNEL, 0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 50,    PER_CHANNEL, 0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 51,    PER_CHANNEL, 0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 52,    0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 54,    PER_CHANNEL, 0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 320,   0,           0,           mpInvalid, mpInvalid, mpUcStartup},
    {"", 321,   0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 322,   0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 324,   0,           NEVER_VALID, mpInvalid, mpInvalid, mpInvalid},
    {"", 325,   0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 326,   0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 323,   PER_CHANNEL, NEVER_VALID, mpInvalid, mpInvalid, mpInvalid},
    {"", 633,   0,           0,           mpInvalid, mpInvalid, mpCsHoriba},
    {"", 634,   0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 768,   0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 769,   0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 770,   0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 771,   0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 772,   0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 773,   0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 774,   0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 775,   0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 776,   0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 777,   0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 778,   20,          0,           mpInvalid, mpInvalid, mpInvalid},
    {"", 779,   0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 128,   4,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20480, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20481, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20482, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20483, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20484, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20485, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20486, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20487, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20488, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20489, 2,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20490, 2,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20491, 2,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20492, 2,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20493, 2,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20494, 2,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20495, 2,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20496, 2,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20497, 2,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20498, 2,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20499, 2,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20500, 2,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20501, 2,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20502, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20503, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20504, 2,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20505, 2,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20506, 2,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20507, 2,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20508, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20509, 2,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20510, 2,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20511, 2,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20512, 2,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20513, 2,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20514, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20515, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20516, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20517, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20518, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20519, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20520, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20521, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20522, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20523, 2,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20524, 2,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20525, 2,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20526, 2,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20527, 2,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20528, 1,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20529, 1,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20530, 1,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20531, 1,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20532, 1,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20533, 1,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20534, 1,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20535, 1,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20536, 1,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20537, 1,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20538, 1,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20539, 1,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20540, 1,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20541, 1,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"", 20542, 1,           0,           mpInvalid, mpInvalid, mpUcTell},
};
// clang-format on

constexpr auto ucTable = imagetable::tableOf<124>(rows);
static_assert(ucTable.size == 124, "Nelko controller-side table");

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
auto dataTable = ucTable;

DataModelFactory f(ProductCode::Nelko, dataTable.rows, nullptr, false, nullptr);

}  // namespace

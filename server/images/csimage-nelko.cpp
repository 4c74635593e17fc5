// Client-side table of the Nelko scanner, in an order of its own: the core
// parameters it keeps (some bound otherwise than in the core block), the data
// channels, whose GET of the trigger also fills in the data group, and the
// product block 20480 to 20542 with its scan geometry. No server module.

#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"

namespace {

using imagetable::NEVER_VALID;
using imagetable::PER_CHANNEL;
using imagetable::Row;
using imagetable::SECRET;
using imagetable::START_GET;

// Carried by 322 as the product gives it; nothing reads it.
constexpr int32_t UNREAD = 0x10;

// clang-format off
constexpr Row rows[] = {
    // name, address, count, flags, SET, GET, DO
    {"", 0,     0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 1,     7,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 2,     0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 3,     12,          0,                    mpCsDebug,     mpCsGet,   mpInvalid},
    {"", 4,     3,           0,                    mpCsDebug,     mpCsGet,   mpInvalid},
    {"", 5,     3,           0,                    mpCsDebug,     mpCsGet,   mpInvalid},
    {"", 6,     0,           0,                    mpCsSet,       mpInvalid, mpInvalid},
    {"", 7,     3,           0,                    mpCsDebug,     mpCsGet,   mpInvalid},
    {"", 8,     2,           0,                    mpCsDebug,     mpCsGet,   mpInvalid},
    {"", 9,     0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 11,    0,           0,                    mpCsSet,       mpInvalid, mpInvalid},
    {"", 12,    0,           0,                    mpCsSet,       mpInvalid, mpInvalid},
    {"", 13,    0,           0,                    mpCsSet,       mpInvalid, mpInvalid},
    {"", 14,    0,           0,                    mpInvalid,     mpInvalid, mpInvalid},
    {"", 87,    6,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 359,   0,           START_GET,            mpInvalid,     mpCsGet,   mpInvalid},
    {"", 360,   0,           0,                    mpInvalid,     mpCsGet,   mpInvalid},
    {"", 367,   0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 386,   0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 387,   0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 388,   4,           SECRET,               mpCsSet,       mpCsGet,   mpInvalid},
    {"", 399,   0,           0,                    mpInvalid,     mpCsGet,   mpInvalid},
    {"", 4143,  4,           0,                    mpCsDebug,     mpCsGet,   mpInvalid},
    {"", 272,   0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 273,   7,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 274,   7,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 275,   7,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 276,   7,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 277,   7,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 278,   7,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 279,   7,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 280,   7,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 281,   7,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 282,   7,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 283,   7,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 284,   7,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 48,    PER_CHANNEL, START_GET,            mpCsChan,      mpCsGChan, mpInvalid},
    {"", 49,    PER_CHANNEL, START_GET,            mpCsChan,      mpCsGet,   mpInvalid},
    {"", 50,    PER_CHANNEL, START_GET,            mpCsChan,      mpCsGet,   mpInvalid},
    {"", 51,    PER_CHANNEL, START_GET,            mpCsChan,      mpCsGet,   mpInvalid},
    {"", 59,    PER_CHANNEL, 0,                    mpCsChan,      mpCsGet,   mpInvalid},
    {"", 52,    0,           START_GET,            mpInvalid,     mpCsGet,   mpInvalid},
    {"", 53,    PER_CHANNEL, START_GET,            mpCsChan,      mpCsGet,   mpInvalid},
    {"", 54,    PER_CHANNEL, 0,                    mpCsChan,      mpCsGet,   mpInvalid},
    {"", 57,    PER_CHANNEL, 0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 322,   0,           NEVER_VALID | UNREAD, mpCsSet,       mpCsGet,   mpInvalid},
    {"", 324,   0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 325,   0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 326,   0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 4176,  10,          0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 4208,  0,           0,                    mpCsSoSp,      mpCsGet,   mpInvalid},
    {"", 4209,  0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 4210,  0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 4211,  0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 4212,  0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 4213,  0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 4240,  0,           0,                    mpInvalid,     mpInvalid, mpInvalid},
    {"", 4241,  0,           0,                    mpInvalid,     mpInvalid, mpInvalid},
    {"", 4256,  0,           0,                    mpIntern,      mpInvalid, mpInvalid},
    {"", 4257,  0,           0,                    mpIntern,      mpInvalid, mpInvalid},
    {"", 633,   0,           0,                    mpInvalid,     mpCsGet,   mpInvalid},
    {"", 634,   0,           0,                    mpInvalid,     mpCsGet,   mpInvalid},
    {"", 768,   0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 769,   0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 770,   0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 771,   0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 772,   0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 773,   0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 774,   0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 775,   0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 776,   0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 777,   0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 778,   20,          0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 779,   0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 128,   4,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20480, 0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20481, 0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20482, 0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20483, 0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20484, 0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20485, 0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20486, 0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20487, 0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20488, 0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20489, 2,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20490, 2,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20491, 2,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20492, 2,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20493, 2,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20494, 2,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20495, 2,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20496, 2,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20497, 2,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20498, 2,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20499, 2,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20500, 2,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20501, 2,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20502, 0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20503, 0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20504, 2,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20505, 2,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20506, 2,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20507, 2,           0,                    mpCsNelkoScSt, mpCsGet,   mpInvalid},
    {"", 20508, 0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20509, 2,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20510, 2,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20511, 2,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20512, 2,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20513, 2,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20514, 0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20515, 0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20516, 0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20517, 0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20518, 0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20519, 0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20520, 0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20521, 0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20522, 0,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20523, 2,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20524, 2,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20525, 2,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20526, 2,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20527, 2,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20528, 1,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20529, 1,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20530, 1,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20531, 1,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20532, 1,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20533, 1,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20534, 1,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20535, 1,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20536, 1,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20537, 1,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20538, 1,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20539, 1,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20540, 1,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20541, 1,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
    {"", 20542, 1,           0,                    mpCsSet,       mpCsGet,   mpInvalid},
};
// clang-format on

constexpr auto csTable = imagetable::tableOf<138>(rows);
static_assert(csTable.size == 138, "Nelko client-side table");

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
auto dataTable = csTable;

// The known zeros of the debug commands and of the values kept for the clients.
constexpr imagetable::InitValue initValues[] = {
    {3, 0, 11, 0}, {4, 0, 2, 0},    {5, 0, 2, 0},    {7, 0, 2, 0},
    {8, 0, 1, 0},  {4143, 0, 3, 0}, {4176, 0, 9, 0},
};

void initDate(const Row* row, GenericDate* element) {
    imagetable::applyInitValues(initValues, row, element);
}

DataModelFactory f(ProductCode::Nelko, dataTable.rows, initDate, true, nullptr);

}  // namespace

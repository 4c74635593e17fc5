// Client-side table of the core image: the parameters every controller has
// (diagnostics, identity and firmware versions, factory settings, firmware
// update, data channels, network) and the server's own control parameters.
// Newer product images begin with these rows, so keep their order: start-up
// GETs go out in table order.

#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/images.h"

namespace {

using Row = GenericDate::DateStatics;

constexpr int32_t PER_CHANNEL = -1;  // one value per data and soft channel
constexpr int32_t START_GET = GenericDate::FLAG_REPLAY_GET;
constexpr int32_t SECRET = GenericDate::FLAG_SECRET;

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
// clang-format off
Row dataTable[] = {
    //  address count        flags        SET         GET        DO
    {"", 0,     0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 2,     0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 3,     12,          0,           mpCsDebug,  mpCsGet,   mpInvalid},
    {"", 4,     3,           0,           mpCsDebug,  mpCsGet,   mpInvalid},
    {"", 5,     3,           0,           mpCsDebug,  mpCsGet,   mpInvalid},
    {"", 6,     0,           0,           mpCsSet,    mpInvalid, mpInvalid},
    {"", 7,     12,          0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 8,     12,          0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 11,    0,           0,           mpCsSet,    mpInvalid, mpInvalid},
    {"", 12,    0,           0,           mpCsSet,    mpInvalid, mpInvalid},
    {"", 13,    0,           0,           mpCsSet,    mpInvalid, mpInvalid},
    {"", 14,    0,           0,           mpInvalid,  mpInvalid, mpInvalid},
    {"", 87,    6,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 359,   0,           START_GET,   mpInvalid,  mpCsGet,   mpInvalid},
    {"", 360,   0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 1647,  0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 414,   0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 5890,  0,           SECRET,      mpCsSet,    mpCsGet,   mpInvalid},
    {"", 5891,  0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 5892,  0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 396,   0,           0,           mpInvalid,  mpCsGet,   mpInvalid},
    {"", 271,   0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 272,   0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 269,   PER_CHANNEL, 0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 324,   0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 325,   0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 326,   0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 322,   0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 273,   7,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 274,   7,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 275,   7,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 276,   7,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 277,   7,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 278,   7,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 279,   7,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 280,   7,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 281,   7,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 282,   7,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 283,   7,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 284,   7,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 590,   7,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 591,   7,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 576,   7,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 577,   7,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 578,   7,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 579,   7,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 580,   7,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 581,   7,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 582,   7,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 583,   7,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 584,   7,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 585,   7,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 586,   7,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 587,   7,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 588,   7,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 589,   7,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 1656,  0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 367,   0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 404,   0,           0,           mpInvalid,  mpCsGet,   mpInvalid},
    {"", 416,   0,           0,           mpInvalid,  mpCsGet,   mpInvalid},
    {"", 415,   0,           0,           mpInvalid,  mpCsGet,   mpInvalid},
    {"", 405,   0,           0,           mpInvalid,  mpCsGet,   mpInvalid},
    {"", 15,    0,           0,           mpInvalid,  mpCsGet,   mpInvalid},
    {"", 403,   0,           0,           mpInvalid,  mpCsGet,   mpInvalid},
    {"", 406,   0,           0,           mpInvalid,  mpCsGet,   mpInvalid},
    {"", 778,   20,          0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 779,   0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 780,   20,          0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 768,   2,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 769,   0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 770,   0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 771,   0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 772,   0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 773,   0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 774,   0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 775,   0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 776,   0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 777,   0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 32768, 4,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 32769, 4,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 32770, 4,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 32771, 4,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 32772, 4,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 32773, 4,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 32774, 4,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 32775, 4,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 32776, 4,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 32777, 4,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 24577, 10,          0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 24578, 10,          0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 24579, 10,          0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 24580, 10,          0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 24581, 10,          0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 24582, 10,          0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 24583, 10,          0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 24584, 10,          0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 24585, 10,          0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 24586, 10,          0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 9,     0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 53,    PER_CHANNEL, 0,           mpCsChan,   mpCsGet,   mpInvalid},
    {"", 54,    PER_CHANNEL, 0,           mpCsChan,   mpCsGet,   mpInvalid},
    {"", 57,    PER_CHANNEL, 0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 4323,  0,           0,           mpCsMflash, mpCsGet,   mpInvalid},
    {"", 399,   0,           0,           mpInvalid,  mpCsGet,   mpInvalid},
    {"", 4257,  0,           0,           mpIntern,   mpInvalid, mpInvalid},
    {"", 4240,  0,           0,           mpInvalid,  mpInvalid, mpInvalid},
    {"", 4241,  0,           0,           mpInvalid,  mpInvalid, mpInvalid},
    {"", 4256,  0,           0,           mpIntern,   mpInvalid, mpInvalid},
    {"", 24576, 99,          0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 4143,  4,           0,           mpCsDebug,  mpCsGet,   mpInvalid},
    {"", 4208,  0,           0,           mpCsSoSp,   mpCsGet,   mpInvalid},
    {"", 4209,  0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 4210,  0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 4211,  0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 4212,  0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 4213,  0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 305,   3,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 306,   3,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 307,   3,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 308,   3,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 309,   3,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 310,   3,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 311,   3,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 312,   3,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 313,   3,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 314,   3,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 48,    PER_CHANNEL, 0,           mpCsChan,   mpCsGet,   mpInvalid},
    {"", 49,    PER_CHANNEL, 0,           mpCsChan,   mpCsGet,   mpInvalid},
    {"", 50,    PER_CHANNEL, 0,           mpCsChan,   mpCsGet,   mpInvalid},
    {"", 51,    PER_CHANNEL, 0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 59,    PER_CHANNEL, 0,           mpCsChan,   mpCsGet,   mpInvalid},
    {"", 52,    0,           START_GET,   mpInvalid,  mpCsGet,   mpInvalid},
    {"", 390,   0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 391,   0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 392,   0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 393,   0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 394,   0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 395,   0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", 413,   0,           0,           mpCsSet,    mpCsGet,   mpInvalid},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};
// clang-format on

// The command parameters of the debug procedure start out as known zeros, so a
// client's first GET of them is answered without a round trip to the controller.
struct KnownZeros {
    int32_t address;
    int indices;  // indices 0 to indices - 1
};
const KnownZeros knownZeros[] = {{3, 5}, {4, 3}, {5, 3}, {4143, 4}, {7, 3}, {8, 2}};

void initDate(const Row* row, GenericDate* element) {
    for (const KnownZeros& k : knownZeros) {
        if (k.address != row->address) continue;
        for (int i = 0; i < k.indices; ++i) element->setInt32(0, i);
    }
}

DataModelFactory f(ProductCode::Core, dataTable, initDate, true, nullptr);

}  // namespace

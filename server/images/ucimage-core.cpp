// Controller-side table of the core image: what the controller acknowledges
// and reports of the parameters every controller has. Rows without a TELL
// maker are parameters the controller never reports on its own.

#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/images.h"

namespace {

using Row = GenericDate::DateStatics;

constexpr int32_t PER_CHANNEL = -1;  // one value per data and soft channel
constexpr int32_t NEVER_VALID = GenericDate::FLAG_NEVER_VALID;

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
// clang-format off
Row dataTable[] = {
    //  address count        flags        ACK         (unused)   TELL
    {"", 0,     0,           0,           mpInvalid,  mpInvalid, mpInvalid},
    {"", 2,     0,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 3,     12,          0,           mpInvalid,  mpInvalid, mpInvalid},
    {"", 4,     3,           0,           mpInvalid,  mpInvalid, mpInvalid},
    {"", 5,     3,           0,           mpInvalid,  mpInvalid, mpInvalid},
    {"", 6,     0,           0,           mpInvalid,  mpInvalid, mpInvalid},
    {"", 7,     12,          0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 8,     12,          0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 11,    0,           0,           mpInvalid,  mpInvalid, mpInvalid},
    {"", 12,    0,           0,           mpInvalid,  mpInvalid, mpInvalid},
    {"", 13,    0,           0,           mpInvalid,  mpInvalid, mpInvalid},
    {"", 14,    0,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 87,    6,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 359,   0,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 360,   0,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 1647,  0,           0,           mpInvalid,  mpInvalid, mpInvalid},
    {"", 414,   0,           0,           mpInvalid,  mpInvalid, mpInvalid},
    {"", 5890,  0,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 5891,  0,           0,           mpInvalid,  mpInvalid, mpInvalid},
    {"", 5892,  0,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 396,   0,           0,           mpInvalid,  mpInvalid, mpInvalid},
    {"", 271,   0,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 272,   0,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 269,   PER_CHANNEL, 0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 324,   0,           NEVER_VALID, mpInvalid,  mpInvalid, mpInvalid},
    {"", 325,   0,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 326,   0,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 322,   0,           0,           mpInvalid,  mpInvalid, mpInvalid},
    {"", 273,   7,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 274,   7,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 275,   7,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 276,   7,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 277,   7,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 278,   7,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 279,   7,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 280,   7,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 281,   7,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 282,   7,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 283,   7,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 284,   7,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 590,   7,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 591,   7,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 576,   7,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 577,   7,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 578,   7,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 579,   7,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 580,   7,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 581,   7,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 582,   7,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 583,   7,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 584,   7,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 585,   7,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 586,   7,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 587,   7,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 588,   7,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 589,   7,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 1656,  0,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 367,   0,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 404,   0,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 48,    PER_CHANNEL, 0,           mpInvalid,  mpInvalid, mpInvalid},
    {"", 49,    PER_CHANNEL, 0,           mpInvalid,  mpInvalid, mpInvalid},
    {"", 50,    PER_CHANNEL, 0,           mpInvalid,  mpInvalid, mpInvalid},
    {"", 51,    PER_CHANNEL, 0,           mpInvalid,  mpInvalid, mpInvalid},
    {"", 52,    0,           0,           mpInvalid,  mpInvalid, mpInvalid},
    {"", 778,   20,          0,           mpInvalid,  mpInvalid, mpInvalid},
    {"", 779,   0,           0,           mpCsSet,    mpInvalid, mpInvalid},
    {"", 780,   20,          0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 768,   2,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 769,   0,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 770,   0,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 771,   0,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 772,   0,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 773,   0,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 774,   0,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 775,   0,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 776,   0,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 777,   0,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 369,   0,           0,           mpInvalid,  mpInvalid, mpInvalid},
    {"", 370,   0,           0,           mpInvalid,  mpInvalid, mpInvalid},
    {"", 374,   0,           0,           mpInvalid,  mpInvalid, mpInvalid},
    {"", 371,   0,           0,           mpInvalid,  mpInvalid, mpCsMflash},
    {"", 323,   PER_CHANNEL, NEVER_VALID, mpInvalid,  mpInvalid, mpInvalid},
    {"", 390,   0,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 391,   0,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 392,   0,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 393,   0,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 394,   0,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 395,   0,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", 413,   0,           0,           mpInvalid,  mpInvalid, mpUcTell},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};
// clang-format on

DataModelFactory f(ProductCode::Core, dataTable, nullptr, false, nullptr);

}  // namespace

#pragma once
// The rows every positioner, sensor and interferometer image shares: 68 on the
// client side and 56 on the controller side, alike in address, count, flags and
// makers. Each image places them in an order of its own, so a table names a
// shared row by its address and name (`commonrows::cs(3, "FpgaAccess")`) where it
// stands; a wrong address or name is not a constant expression and stops the
// build. The base initial values of the debug-access words come with them.

#include <cstdint>

#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/imagetable.h"

namespace commonrows {

using imagetable::NEVER_VALID;
using imagetable::PER_CHANNEL;
using imagetable::Row;
using imagetable::SECRET;
using imagetable::START_GET;

// clang-format off
inline constexpr Row csRows[] = {
    // name           address count         flags      SET          GET         DO
    // Debug access: parameter words, then the index that performs the access.
    {"FpgaAccess",    3,      12,           0,         mpCsDebug,   mpCsGet,    mpInvalid},
    {"CpldAccess",    4,      3,            0,         mpCsDebug,   mpCsGet,    mpInvalid},
    {"CpldDaAcc",     5,      3,            0,         mpCsDebug,   mpCsGet,    mpInvalid},
    {"GenericTel",    4143,   4,            0,         mpCsDebug,   mpCsGet,    mpInvalid},
    // Controller commands.
    {"TestLEDs",      0,      0,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"LogMessage",    2,      0,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"Reset",         6,      0,            0,         mpCsSet,     mpInvalid,  mpInvalid},
    {"SrvSlowDown",   9,      0,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"PSet",          11,     0,            0,         mpCsSet,     mpInvalid,  mpInvalid},
    {"CSet",          12,     0,            0,         mpCsSet,     mpInvalid,  mpInvalid},
    {"PGet",          13,     0,            0,         mpCsSet,     mpInvalid,  mpInvalid},
    {"PGetResp",      14,     0,            0,         mpInvalid,   mpInvalid,  mpInvalid},
    {"DataLostMe",    271,    0,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"Nop",           322,    0,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"Wait",          324,    0,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"DataEn",        326,    0,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    // Sampling and data channels.
    {"AdSampleClk",   52,     0,            START_GET, mpInvalid,   mpCsGet,    mpInvalid},
    {"ChanSamples",   54,     PER_CHANNEL,  0,         mpCsChan,    mpCsGet,    mpInvalid},
    {"ChanLocked",    57,     PER_CHANNEL,  0,         mpCsSet,     mpCsGet,    mpInvalid},
    // Firmware versions.
    {"VerDsp1",       273,    7,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"PrdDsp1",       274,    7,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"VerDsp2",       275,    7,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"PrdDsp2",       276,    7,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"VerDsp3",       277,    7,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"PrdDsp3",       278,    7,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"VerFpga1",      279,    7,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"PrdFpga1",      280,    7,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"VerFpga2",      281,    7,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"PrdFpga2",      282,    7,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"VerFpga3",      283,    7,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"PrdFpga3",      284,    7,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"VerDsp1Fl",     576,    7,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"PrdDsp1Fl",     577,    7,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"VerDsp2Fl",     578,    7,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"PrdDsp2Fl",     579,    7,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"VerDsp3Fl",     580,    7,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"PrdDsp3Fl",     581,    7,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"VerFpga1Fl",    582,    7,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"PrdFpga1Fl",    583,    7,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"VerFpga2Fl",    584,    7,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"PrdFpga2Fl",    585,    7,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"VerFpga3Fl",    586,    7,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"PrdFpga3Fl",    587,    7,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    // Identity.
    {"GetHwType",     359,    0,            START_GET, mpInvalid,   mpCsGet,    mpInvalid},
    {"GetHwId",       360,    0,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"PrgProgIds",    367,    0,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"SessionId",     399,    0,            0,         mpInvalid,   mpCsGet,    mpInvalid},
    {"SerialNo",      1647,   0,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"SaveFpgaInfo",  1656,   0,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    // Network settings.
    {"NetworkAdr",    390,    0,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"NetworkSub",    391,    0,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"NetworkGate",   392,    0,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"NetworkMacL",   393,    0,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"NetworkMacH",   394,    0,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"NetworkSave",   395,    0,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    // Soft spectroscopy: server-side values that SoftSpRun turns into metadata.
    {"SoftSpRun",     4208,   0,            0,         mpCsSoSp,    mpCsGet,    mpInvalid},
    {"SoftSpStart",   4209,   0,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"SoftSpEnd",     4210,   0,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"SoftSpSteps",   4211,   0,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"SoftSpUnitX",   4212,   0,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"SoftSpFwbw",    4213,   0,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    // Server messages and control.
    {"SrvMsgId",      4240,   0,            0,         mpInvalid,   mpInvalid,  mpInvalid},
    {"SrvMsgPar",     4241,   0,            0,         mpInvalid,   mpInvalid,  mpInvalid},
    {"SrvTraceFlg",   4256,   0,            0,         mpIntern,    mpInvalid,  mpInvalid},
    {"SrvShut",       4257,   0,            0,         mpIntern,    mpInvalid,  mpInvalid},
    // Factory settings.
    {"FactUnlock",    5890,   0,            SECRET,    mpCsSet,     mpCsGet,    mpInvalid},
    {"FactSave",      5891,   0,            0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FactStatus",    5892,   0,            0,         mpCsSet,     mpCsGet,    mpInvalid},
};

inline constexpr Row ucRows[] = {
    // name           addr   count         flags        ACK         (unused)    TELL
    // Controller commands.
    {"TestLEDs",      0,     0,            0,           mpInvalid,  mpInvalid,  mpInvalid},
    {"LogMessage",    2,     0,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"FpgaAccess",    3,     12,           0,           mpInvalid,  mpInvalid,  mpInvalid},
    {"Reset",         6,     0,            0,           mpInvalid,  mpInvalid,  mpInvalid},
    {"PSet",          11,    0,            0,           mpInvalid,  mpInvalid,  mpInvalid},
    {"CSet",          12,    0,            0,           mpInvalid,  mpInvalid,  mpInvalid},
    {"PGet",          13,    0,            0,           mpInvalid,  mpInvalid,  mpInvalid},
    {"PGetResp",      14,    0,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"DataLostMe",    271,   0,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"Wait",          324,   0,            NEVER_VALID, mpInvalid,  mpInvalid,  mpInvalid},
    {"AsyncEn",       325,   0,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"DataEn",        326,   0,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    // Data channels: held by the controller, never reported.
    {"ChanConnect",   48,    PER_CHANNEL,  0,           mpInvalid,  mpInvalid,  mpInvalid},
    {"ChanADC",       49,    PER_CHANNEL,  0,           mpInvalid,  mpInvalid,  mpInvalid},
    {"ChanPoints",    50,    PER_CHANNEL,  0,           mpInvalid,  mpInvalid,  mpInvalid},
    {"ChanAverage",   51,    PER_CHANNEL,  0,           mpInvalid,  mpInvalid,  mpInvalid},
    // Firmware versions.
    {"VerDsp1",       273,   7,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"PrdDsp1",       274,   7,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"VerDsp2",       275,   7,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"PrdDsp2",       276,   7,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"VerDsp3",       277,   7,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"PrdDsp3",       278,   7,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"VerFpga1",      279,   7,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"PrdFpga1",      280,   7,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"VerFpga2",      281,   7,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"PrdFpga2",      282,   7,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"VerFpga3",      283,   7,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"PrdFpga3",      284,   7,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"VerDsp1Fl",     576,   7,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"PrdDsp1Fl",     577,   7,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"VerDsp2Fl",     578,   7,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"PrdDsp2Fl",     579,   7,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"VerDsp3Fl",     580,   7,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"PrdDsp3Fl",     581,   7,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"VerFpga1Fl",    582,   7,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"PrdFpga1Fl",    583,   7,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"VerFpga2Fl",    584,   7,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"PrdFpga2Fl",    585,   7,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"VerFpga3Fl",    586,   7,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"PrdFpga3Fl",    587,   7,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    // Identity.
    {"GetHwType",     359,   0,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"GetHwId",       360,   0,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"PrgProgIds",    367,   0,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"SaveFpgaInfo",  1656,  0,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    // Firmware update: the controller's progress during a mini-flash transfer.
    {"FirmUpdDsp",    369,   0,            0,           mpInvalid,  mpInvalid,  mpInvalid},
    {"FirmUpdFpga",   370,   0,            0,           mpInvalid,  mpInvalid,  mpInvalid},
    {"FirmUpdStat",   371,   0,            0,           mpInvalid,  mpInvalid,  mpCsMflash},
    {"FirmUpdCore",   374,   0,            0,           mpInvalid,  mpInvalid,  mpInvalid},
    // Network settings.
    {"NetworkAdr",    390,   0,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"NetworkSub",    391,   0,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"NetworkGate",   392,   0,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"NetworkMacL",   393,   0,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"NetworkMacH",   394,   0,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"NetworkSave",   395,   0,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    // Factory settings.
    {"FactUnlock",    5890,  0,            0,           mpInvalid,  mpInvalid,  mpUcTell},
    {"FactStatus",    5892,  0,            0,           mpInvalid,  mpInvalid,  mpUcTell},
};
// clang-format on

static_assert(sizeof(csRows) / sizeof(Row) == 68, "client-side common rows");
static_assert(sizeof(ucRows) / sizeof(Row) == 56, "controller-side common rows");

namespace detail {
constexpr bool sameText(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

template <size_t N>
constexpr Row find(const Row (&rows)[N], int32_t address, const char* name) {
    for (const Row& r : rows) {
        if (r.address != address) continue;
        if (!sameText(r.name, name)) imagetable::detail::editFailed("not the shared row's name");
        return r;
    }
    imagetable::detail::editFailed("no shared row of that address");
    return imagetable::END_ROW;
}
}  // namespace detail

// The shared row of address; name repeats the row's name as a check.
constexpr Row cs(int32_t address, const char* name) {
    return detail::find(csRows, address, name);
}
constexpr Row uc(int32_t address, const char* name) {
    return detail::find(ucRows, address, name);
}

// The known zeros of the debug-access words (and of Logging), for the rows a
// table holds: these words are answered from the image until a client sets them.
inline void applyBaseValues(const Row* row, GenericDate* element) {
    static constexpr imagetable::InitValue base[] = {
        {1, 0, 0, 0},    {3, 0, 4, 0}, {4, 0, 2, 0}, {5, 0, 2, 0},
        {4143, 0, 3, 0}, {7, 0, 2, 0}, {8, 0, 1, 0},
    };
    imagetable::applyInitValues(base, row, element);
}

}  // namespace commonrows

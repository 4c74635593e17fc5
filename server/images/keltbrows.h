#pragma once
// The sensor rows of the Keltb positioner controller and the Vorm axis rows it
// holds at addresses of its own. Both sides hold the same sensor rows; the
// controller reports each of them.

#include <cstdint>
#include <utility>

#include "server/engine/procgeneric.h"
#include "server/images/imagetable.h"

namespace keltb {

using imagetable::Row;

// Vorm axis rows (name, count and makers kept) and the product's address for them.
inline constexpr std::pair<int32_t, int32_t> AXIS_ADDRESSES[] = {
    {12288, 1045}, {12289, 1031}, {12297, 1359}, {12305, 1032}, {12306, 1024},
    {12307, 1025}, {12323, 1040}, {12324, 1041}, {12325, 1038}, {12326, 1039},
    {12327, 1037}, {12328, 1292}, {12333, 1103}, {12355, 1300},
};

// clang-format off
// In place of the automatic power switch: client side.
inline constexpr Row cs[] = {
    // name, address, count, flags, SET, GET, DO
    // Lookup tables and sensor calibration
    {"KeltLutEn",        1422,  3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltLut1",         1423,  257, 0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltLut2",         1424,  257, 0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltLut3",         1425,  257, 0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltActSenOff",    1426,  256, 0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltActSenGain",   1427,  256, 0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltActPosMin",    12629, 256, 0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltActPosMax",    12630, 256, 0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltActDir",       12634, 256, 0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltAxisSenOff",   1428,  3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltAxisSenGain",  1429,  3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltAxisPosMin",   12627, 3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltAxisPosMax",   12628, 3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltAxisActorDir", 12635, 3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltSenVolt",      1318,  0,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltLutName4",     1430,  3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltLutName3",     1431,  3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltLutName2",     1432,  3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltLutName1",     1433,  3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltLutName0",     1434,  3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltLutFlash",     1435,  3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    // ADC and current limits
    {"KeltAdcOff",       1436,  3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltAdcOffSt",     1437,  3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltAdcGain",      1438,  3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltAdcGnSt",      1439,  3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltImaxSt",       12624, 3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltImaxRs",       12625, 3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    // Capacitance, moves, status and units
    {"KeltCapStart",     1310,  3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltCapValue",     1385,  3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltMoveRel",      1048,  3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltStopZero",     1105,  3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltStatus",       1028,  3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltUnit",         1053,  3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    // Lock-in and trigger window
    {"LockinEn",         1440,  0,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltaTrgLow",      1328,  3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltaTrgHigh",     1329,  3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltaTrgPol",      1330,  3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltaTrgEps",      1332,  3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    // Further settings
    {"KeltNslEn",        12632, 0,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltNslAxis",      12633, 0,   0, mpCsSet,   mpCsGet,   mpInvalid},
};

// After the server-internal rows, closing the client-side table.
inline constexpr Row csTail[] = {
    // name, address, count, flags, SET, GET, DO
    {"KeltMoveRef",      1092,  3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltCycleEn",      1416,  0,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltCyclePeriod",  1417,  0,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltCycleOff",     1418,  0,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltSenEn",        1421,  0,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltMultiStep",    1441,  3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltMultiFwd",     1442,  3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltMultiBkwd",    1443,  3,   0, mpCsSet,   mpCsGet,   mpInvalid},
    {"KeltInvertEnc",    1110,  0,   0, mpCsSet,   mpCsGet,   mpInvalid},
};

// In place of the automatic power switch, closing the controller-side table: the
// rows of both client-side blocks as the controller reports them.
inline constexpr Row uc[] = {
    // name, address, count, flags, ACK, (unused), TELL
    {"KeltLutEn",        1422,  3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltLut1",         1423,  257, 0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltLut2",         1424,  257, 0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltLut3",         1425,  257, 0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltActSenOff",    1426,  256, 0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltActSenGain",   1427,  256, 0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltActPosMin",    12629, 256, 0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltActPosMax",    12630, 256, 0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltActDir",       12634, 256, 0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltAxisSenOff",   1428,  3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltAxisSenGain",  1429,  3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltAxisPosMin",   12627, 3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltAxisPosMax",   12628, 3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltAxisActorDir", 12635, 3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltSenVolt",      1318,  0,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltLutName4",     1430,  3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltLutName3",     1431,  3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltLutName2",     1432,  3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltLutName1",     1433,  3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltLutName0",     1434,  3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltLutFlash",     1435,  3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltAdcOff",       1436,  3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltAdcOffSt",     1437,  3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltAdcGain",      1438,  3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltAdcGnSt",      1439,  3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltImaxSt",       12624, 3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltImaxRs",       12625, 3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltCapStart",     1310,  3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltCapValue",     1385,  3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltMoveRel",      1048,  3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltStopZero",     1105,  3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltStatus",       1028,  3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltUnit",         1053,  3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"LockinEn",         1440,  0,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltaTrgLow",      1328,  3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltaTrgHigh",     1329,  3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltaTrgPol",      1330,  3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltaTrgEps",      1332,  3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltNslEn",        12632, 0,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltNslAxis",      12633, 0,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltMoveRef",      1092,  3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltCycleEn",      1416,  0,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltCyclePeriod",  1417,  0,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltCycleOff",     1418,  0,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltSenEn",        1421,  0,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltMultiStep",    1441,  3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltMultiFwd",     1442,  3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltMultiBkwd",    1443,  3,   0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltInvertEnc",    1110,  0,   0, mpInvalid, mpInvalid, mpUcTell},
};
// clang-format on

}  // namespace keltb

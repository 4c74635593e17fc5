#pragma once
// The product rows of the Kelta positioner controller, seven axes: drive,
// status and its split bits, position and moves, the ten-entry PS table,
// limits, the Cpl and Ic register access, sensors, triggers, regulator,
// quadrature, hump detection. The client side holds them after the common rows;
// the controller side holds them too, less those the server fills or carries
// out itself.

#include <cstdint>

#include "server/engine/procgeneric.h"
#include "server/images/imagetable.h"

namespace kelta {

using imagetable::NEVER_VALID;
using imagetable::Row;

// clang-format off
// Client side, rows 87 to 276.
inline constexpr Row csProduct[] = {
    // name, address, count, flags, SET, GET, DO
    // Drive
    {"KeltcAmpl",       1024,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcFastFreq",   1025,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    // Axis status
    {"KeltcStatus",     1028,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcActRun",     1029,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcSenErr",     1030,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    // Position and moves
    {"KeltcRefCnt",     1031,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcCnt",        1045,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcTarget",     1032,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcRunTarget",  1037,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcCntFwd",     1038,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcCntBkwd",    1039,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcSglFwd",     1040,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcSglBkwd",    1041,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    // Axis status, further bits
    {"KeltcIntErr",     1042,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcSenEn",      1044,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcSenStat",    1043,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcHandiCap",   1046,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcStpTimeout", 1047,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    // Move settings
    {"KeltcRelative",   1048,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcAmpInc",     1051,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcScaling",    1052,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcUnit",       1053,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcRotPeriod",  1057,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    // Ten-entry `PS` table
    {"KeltcPSSelect",   1088,  7,           NEVER_VALID, mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcPSStpMin",   1060,  10,          0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcPSStpMax",   1061,  10,          0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcPSAmpMin",   1062,  10,          0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcPSAmpMax",   1063,  10,          0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcPSPeriod",   1064,  10,          0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcPSUnit",     1065,  10,          0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcPSDir",      1066,  10,          0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcPSRot",      1067,  10,          0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcPSRotPer",   1068,  10,          0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcPSEps",      1073,  10,          0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcPSDistSlow", 1074,  10,          0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcPSDistStop", 1075,  10,          0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcPSHdSz",     1076,  10,          0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcPSLpEps",    1077,  10,          0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcPSLpOff",    1078,  10,          0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcPSLpGain",   1079,  10,          0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcPSMaxAmp",   1080,  10,          0,           mpCsSet,    mpCsGet,    mpInvalid},
    // Limits and reference
    {"KeltcLeftLimit",  1089,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcRightLimit", 1090,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcRefValid",   1091,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcMoveRef",    1092,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    // Further axis settings
    {"KeltcAmplLoop",   1094,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcRelais",     1095,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcHdiCpStp",   1096,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcHdiCpZ",     1098,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcTgtTime",    1099,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcStpTime",    1101,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcPosReset",   1103,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcStopEn",     1104,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcStopZ",      1105,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcActRot",     1106,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcActStop",    1107,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltcTrgPol",     1108,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    // `Cpl` register access
    {"KeltaCplAdr",     1280,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaCplWr",      1281,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaCplRd",      1282,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaCplDacM",    1283,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaCplSrc",     1284,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaCplOut",     1285,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaCplCmSel",   1286,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaCplCmCtl",   1287,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    // Chip register access
    {"KeltaIcAdr",      1288,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaIcWr",       1289,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaIcRd",       1290,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaIcInit",     1291,  7,           0,           mpCsIcInit, mpCsGet,    mpInvalid},
    // Test and axis assignment
    {"KeltaTest",       1293,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaDiff",       1294,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaLoop",       1295,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaMeasStpSz",  1296,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaTestBnc",    1297,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaAxisAsgn",   1298,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaSvAxAsgn",   1299,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaSaveUser",   1292,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    // Amplitude, frequency and rotation counters
    {"KeltaActAmpl",    1300,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaMaxFreq",    1301,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaRotCnt",     1302,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaRefRotCnt",  1303,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaTgtRotCnt",  1304,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaSglCrc",     1305,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    // Enables, bandwidth and `Cap` start
    {"KeltaIntEn",      1306,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaExtEn",      1307,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaBwSel",      1308,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaCapSel",     1309,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaCapStart",   1310,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    // Axis and sensor configuration
    {"KeltaAxisType",   1311,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaSenType",    1312,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaSenNum",     1313,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaSenAsnSv",   1314,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaSenModF",    1315,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaSenModA",    1316,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaSenModP",    1317,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaSenVolt",    1318,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaSenGain",    1319,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaSenOffs",    1320,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaResDir",     1321,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    // Triggers
    {"KeltaTrgLow",     1328,  6,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaTrgHigh",    1329,  6,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaTrgPol",     1330,  6,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaTrgAxis",    1331,  6,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaTrgEps",     1332,  6,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaTrgEps",     1333,  6,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    // Borders, scaling and reference offset
    {"KeltaBrdLft",     1334,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaBrdRght",    1335,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaLimMode",    1336,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaSclMode",    1337,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaActDir",     1338,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaRefOffs",    1339,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    // Regulator
    {"KeltaPsSlSpd",    1340,  10,          0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaSlSpd",      1341,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaRegSpKp",    1342,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaRegSpKi",    1343,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaRegPsKp",    1344,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaRegPsKi",    1345,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaRegSpSp",    1346,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaRegPsSp",    1347,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaRegSpAv",    1348,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaRegPsAv",    1349,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaDbgAxis",    1350,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaDbgSig",     1351,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaRegSPA",     1352,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaRegSPS",     1353,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaSPSel",      1354,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaSpeedG",     1355,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaSpeedEn",    1356,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaLoopOff",    1357,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaLoopGn",     1358,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaMaxAmp",     1359,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    // Sensor settings and distances
    {"KeltaSenDir",     1361,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaPeriod",     1363,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaDstSl",      1364,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaDstStp",     1365,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaNumEn12",    1366,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaNumEn3",     1367,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaSenAvg",     1368,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaAngMin",     1369,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaAngMin",     1370,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaOffRst",     1371,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    // Further settings
    {"KeltaScrStrt",    1372,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaScrStp",     1373,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaTransp",     1374,  3,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaModType",    1375,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaTemp",       1376,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    // Inputs and external control
    {"KeltaDcInEn",     1377,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaAcInEn",     1378,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaIntEn",      1379,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaExCrsSl",    1380,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaExCrsSp",    1381,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaExCrsDr",    1382,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaSenRes",     1383,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaBwLim",      1384,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    // `Cap` value
    {"KeltaCapVal",     1385,  7,           0,           mpInvalid,  mpCsGet,    mpInvalid},
    // Hump detection
    {"KeltaHmpStk",     1386,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaHmpRst",     1387,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    // Saving and resolution mode
    {"KeltaSvFact",     1388,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaResMode",    1389,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    // Quadrature interface
    {"KeltaQuadSel",    1390,  3,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaQdInSz",     1391,  3,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaQdOuSz",     1392,  3,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaQdUnit",     1393,  3,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaTrgMode",    1394,  3,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    // Step count and hump detection
    {"KeltaStpCnt",     1395,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaHmpSen",     1396,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaHmpStps",    1397,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaHmpTime",    1398,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaTimeSlw",    1399,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    // Debug values
    {"KeltaDbg1",       1400,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaDbg2",       1401,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaDbg3",       1402,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaDbg4",       1403,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    // `InC` and `OtC` rows
    {"KeltaInCEn",      1404,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaInCSt",      1405,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaInCPr",      1406,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaInCSts",     1407,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaOtCEn",      1408,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaOtCSt",      1409,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaOtCPr",      1410,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaOtCSts",     1411,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaOtCAx",      1412,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaOTrgIn",     1413,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaOTrgOut",    1414,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    // Cycle mode and sensor enable
    {"KeltaNslMode",    1415,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaCycleEn",    1416,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaCycleP",     1417,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaCycleOff",   1418,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaNslStepGnd", 1420,  7,           0,           mpCsSet,    mpCsGet,    mpInvalid},
    {"KeltaSenEn",      1421,  0,           0,           mpCsSet,    mpCsGet,    mpInvalid},
};
// clang-format on

// Product rows the controller has no row for: the status bits the server splits
// from the status word, and the chip initialisation the server carries out.
constexpr bool clientOnly(int32_t address) {
    for (int32_t a : {1029, 1030, 1042, 1044, 1043, 1046, 1047, 1091, 1291}) {
        if (a == address) return true;
    }
    return false;
}

}  // namespace kelta

// Controller-side table of the Raxi interferometric displacement sensor. The
// reports of the two wavelengths rescale the channels that carry them, a report
// of the sample time its metadata.

#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/commonrows.h"
#include "server/images/coreblock.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"

namespace {

using imagetable::PER_CHANNEL;
using imagetable::Row;

// clang-format off
// After GenericTel and DataLostMe.
constexpr Row telegramLoss[] = {
    // name, address, count, flags, ACK, (unused), TELL
    coreblock::ucRow(269, "DataError"),
    {"DataLostCl",      270,   PER_CHANNEL, 0,           mpInvalid, mpInvalid, mpUcTell},
};
constexpr Row dataLost[] = {
    // name, address, count, flags, ACK, (unused), TELL
    {"DataLost",        272,   PER_CHANNEL, 0,           mpInvalid, mpInvalid, mpUcTell},
};

// Rows 76 to 202, after the reserved words.
constexpr Row product[] = {
    // name, address, count, flags, ACK, (unused), TELL
    // Signal calibration of each axis
    {"RaxoCal",         1536,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxoPos",         1537,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxoTransOff",    1538,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxoTransGain",   1539,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxoWaveLen",     1540,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxoDcOff",       1541,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxoDcGain",      1542,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxoAcOff",       1543,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxoAcGain",      1544,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxoDcMin",       1552,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxoDcMax",       1553,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxoAcMin",       1554,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxoAcMax",       1555,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxoOutOff",      1545,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxoOutGain",     1546,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxoCalStatus",   1547,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxoPhase",       1548,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxoReset",       1549,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxoFftSample",   1637,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxoFftHP",       1638,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxoResAB",       1556,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxoFreqAb",      1640,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxoIfMode",      1639,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    // Alignment, axes and interfaces
    {"RaxiAlign",       1641,  1,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiAlignSt",     1642,  1,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiDirection",   1643,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiNumAxis",     1644,  1,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiLanEn",       1645,  1,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiWlanEn",      1646,  1,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiAxisEn",      1648,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiAxisValid",   1649,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiHsslClock",   1805,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiHsslGap",     1806,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiSaveIfMode",  1652,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiSaveInterf",  1653,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiPosSpeed",    1654,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiErrCount",    1655,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiPos",         1672,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    // Wavelengths, laser and signal levels
    {"RaxiLambda25",    1657,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiLambdaOld",   1658,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiLambdaRef",   1659,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiHsslRes",     1660,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiContrDc",     1661,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiContrAc",     1662,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiNoiseDc",     1663,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiNoiseAc",     1664,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiLaserTemp",   1573,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiCavityLen",   1674,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiStAbsMeas",   1675,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiLambda1",     1676,  0,           0,           mpInvalid, mpInvalid, mpCsRaxoLambda},
    {"RaxiLambda2",     1677,  0,           0,           mpInvalid, mpInvalid, mpCsRaxoLambda},
    // Sample time, position words and laser control
    {"RaxiSampleTime",  1678,  0,           0,           mpInvalid, mpInvalid, mpCsRaxi},
    {"RaxiPosMsi",      1679,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiPosLsw",      1680,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiAcDcSplTime", 1681,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiSyncPos",     1682,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiLaserCurr",   1665,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiDebug",       1683,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiLaserGain",   1684,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiIntGain",     1685,  5,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiIntOff",      1693,  5,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiDataEven",    1686,  PER_CHANNEL, 0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiErrAmpl",     1687,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiSyncEn",      1688,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiMaxSpeed",    1689,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiMinAmpl",     1690,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiAbZeroRst",   1691,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiError",       1692,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiLpCalEn",     1694,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiLpCal",       1695,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    // HSSL and AB outputs, angle
    {"RaxiHsslEn",      1793,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiAbEn",        1794,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiGHsslEn",     1795,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiGReset",      1796,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiAngEn",       1797,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiDmEn",        1808,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiAngDist12",   1798,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiAngDist13",   1799,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiAngEn",       1800,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiAngAv",       1801,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiDmAv",        1809,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiHsslBits",    1802,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiHsslRes",     1803,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiStartCal",    1804,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiDmEnable",    1810,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    // Environment unit and position offset
    {"RaxiEcuTemp",     1811,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiEcuPress",    1812,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiEcuHum",      1813,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiEcuMode",     1814,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiCapEcu",      1815,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiEcuFeat",     1816,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiPosOff",      1817,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiPosOffEn",    1818,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiEcuCon",      1819,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiEcuN",        1820,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiAbsPos",      1821,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiNTest",       1823,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiDynMod",      1824,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiFftEn",       1822,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    // Position processing, batch averaging and AB errors
    {"RaxiPosAvg",      1831,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiPosDir",      1832,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiRecal",       1833,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiEcuTempLv",   1825,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiEcuPressLv",  1826,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiEcuHumLv",    1827,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiEcuTempFr",   1828,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiEcuPressFr",  1829,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiEcuHumFr",    1830,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiMaxSpeed",    1838,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"Raxi32BitMode",   1839,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiSigQual",     1840,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiModAlign",    1841,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiModCal",      1869,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiModAlpha",    1870,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiModBeta",     1871,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiAbAvg",       1842,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiAbHssl",      1843,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiBatAvg",      1834,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiBatSpeed",    1836,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiBatEnab",     1837,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiErrClear",    1862,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiAbErr",       1863,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiAbErrEn",     1864,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiAbErrTime",   1865,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiAbErrDev",    1866,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiHsslLvds",    1867,  3,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"RaxiCalErr",      1868,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
};
// clang-format on

// The common rows with the telegram loss per channel, the network switch among
// the product rows, the factory save reported and the serial number under the
// name the controller gives it.
constexpr auto ucTable = [] {
    imagetable::Table<206> t;
    t.appendSpan(commonrows::uc, 0, 52)
        .append(telegramLoss)
        .appendSpan(commonrows::uc, 271, 271)
        .append(dataLost)
        .appendSpan(commonrows::uc, 273, 587)
        .appendSpan(commonrows::uc, 1656, 1656)
        .appendSpan(commonrows::uc, 322, 777)
        .append(product)
        .appendSpan(commonrows::uc, 5890, 5892)
        .appendSpan(commonrows::uc, 1647, 1647)
        .withSlot3({5891}, mpUcTell)
        .withName(1647, "CoreSN");
    return t;
}();
static_assert(ucTable.size == 206, "Raxi controller-side table");

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
auto dataTable = ucTable;

DataModelFactory f(ProductCode::Raxi, dataTable.rows, nullptr, false, nullptr);

}  // namespace

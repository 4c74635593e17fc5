// Client-side table of the Raxi interferometric displacement sensor, three
// measuring axes: the shared rows, the calibration, alignment and state of the
// interferometer signals, the laser and its wavelengths, HSSL and AB outputs,
// angle measurement, the environment unit, the sample time of the position data
// and a batch averaging per axis, among the common rows. Every start sets the sample time and the
// three batch exponents to 13.

#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/commonrows.h"
#include "server/images/coreblock.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"

namespace {

using imagetable::PER_CHANNEL;
using imagetable::Row;
using imagetable::START_GET;
using imagetable::START_SET;

// clang-format off
// After GenericTel and DataLostMe: the telegram loss of each channel.
constexpr Row telegramLoss[] = {
    // name, address, count, flags, SET, GET, DO
    coreblock::csRow(269, "DataError"),
    {"DataLostCl",      270,   PER_CHANNEL, 0,         mpCsSet,       mpCsGet,       mpInvalid},
};
// Stands apart from telegramLoss because a common row goes between them: the table below runs 269
// and 270 from telegramLoss, 271 from the common rows, 272 from here, then 273 onward from the
// common rows again. An array is appended as one block, so a single array holding 269, 270 and 272
// could not leave room for 271. PER_CHANNEL is a marker rather than a length. It holds until the
// first image is built and the real channel count replaces it, unlike the fixed 3 of the per-axis
// rows in product. The flags are 0, so the row asks for neither START_SET nor START_GET.
constexpr Row dataLost[] = {
    // name, address, count, flags, SET, GET, DO
    {"DataLost",        272,   PER_CHANNEL, 0,         mpCsSet,       mpCsGet,       mpInvalid},
};

// Rows 91 to 214, after the reserved words.
constexpr Row product[] = {
    // name, address, count, flags, SET, GET, DO
    // Signal calibration of each axis
    {"RaxoCal",         1536,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxoWaveLen",     1540,  0,           START_GET, mpInvalid,     mpCsGet,       mpInvalid},
    {"RaxoDcOff",       1541,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxoDcGain",      1542,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxoAcOff",       1543,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxoAcGain",      1544,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxoCalStatus",   1547,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxoPhase",       1548,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxoEpsilon",     1551,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxoDcMin",       1552,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxoDcMax",       1553,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxoAcMin",       1554,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxoAcMax",       1555,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxoCalReset",    1557,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxoReset",       1549,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxoFftSample",   1637,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxoFftHP",       1638,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxoResAB",       1556,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxoFreqAb",      1640,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxoIfMode",      1639,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    // Alignment, axes and interfaces
    {"RaxiAlign",       1641,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiAlignSt",     1642,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiDirection",   1643,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiNumAxis",     1644,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiLanEn",       1645,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiWlanEn",      1646,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiAxisEn",      1648,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiAxisValid",   1649,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiHsslClock",   1805,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiHsslGap",     1806,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiSaveIfMode",  1652,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiSaveInterf",  1653,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiPosSpeed",    1654,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiErrCount",    1655,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiPos",         1672,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    // Wavelengths, laser and signal levels
    {"RaxiLambda25",    1657,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiLambdaOld",   1658,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiLambdaRef",   1659,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiHsslRes",     1660,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiContrDc",     1661,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiContrAc",     1662,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiNoiseDc",     1663,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiNoiseAc",     1664,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiLaserTemp",   1573,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiCavityLen",   1674,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiStAbsMeas",   1675,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiLambda1",     1676,  0,           START_GET, mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiLambda2",     1677,  0,           START_GET, mpCsSet,       mpCsGet,       mpInvalid},
    // Sample time, position words and laser control
    {"RaxiSampleTime",  1678,  0,           START_SET, mpCsRaxi,      mpCsGet,       mpInvalid},
    {"RaxiPosMsi",      1679,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiPosLsw",      1680,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiAcDcSplTime", 1681,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiSyncPos",     1682,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiLaserCurr",   1665,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiDebug",       1683,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiLaserGain",   1684,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiIntGain",     1685,  5,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiIntOff",      1693,  5,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiDataEven",    1686,  PER_CHANNEL, 0,         mpInvalid,     mpCsGet,       mpInvalid},
    {"RaxiErrAmpl",     1687,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiSyncEn",      1688,  0,           START_SET, mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiMaxSpeed",    1689,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiMinAmpl",     1690,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiAbZeroRst",   1691,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiError",       1692,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiLpCalEn",     1694,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiLpCal",       1695,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    // HSSL and AB outputs, angle
    {"RaxiHsslEn",      1793,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiAbEn",        1794,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiGHsslEn",     1795,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiGReset",      1796,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiAngEn",       1797,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiDmEn",        1808,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiAngDist12",   1798,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiAngDist13",   1799,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiAngleEn",     1800,  0,           0,         mpCsRaxi,      mpCsGet,       mpInvalid},
    {"RaxiAngleAv",     1801,  0,           START_GET, mpInvalid,     mpCsRaxiAngle, mpInvalid},
    {"RaxiDmAv",        1809,  0,           START_GET, mpInvalid,     mpCsGet,       mpInvalid},
    {"RaxiHsslBits",    1802,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiHsslRes",     1803,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiStartCal",    1804,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiDmEnable",    1810,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    // Environment unit and position offset
    {"RaxiEcuTemp",     1811,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiEcuPress",    1812,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiEcuHum",      1813,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiEcuMode",     1814,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiCapEcu",      1815,  0,           START_GET, mpInvalid,     mpCsGet,       mpInvalid},
    {"RaxiEcuFeat",     1816,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiPosOff",      1817,  3,           0,         mpCsRaxi,      mpCsGet,       mpInvalid},
    {"RaxiPosOffEn",    1818,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiPosOffRp",    1835,  3,           0,         mpCsRaxi,      mpCsGet,       mpInvalid},
    {"RaxiEcuCon",      1819,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiEcuN",        1820,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiAbsPos",      1821,  3,           0,         mpInvalid,     mpCsGet,       mpInvalid},
    {"RaxiNTest",       1823,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiDynMod",      1824,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiFftEn",       1822,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiEcuTempLv",   1825,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiEcuPressLv",  1826,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiEcuHumLv",    1827,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiEcuTempFr",   1828,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiEcuPressFr",  1829,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiEcuHumFr",    1830,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    // Position processing, batch averaging and AB errors
    {"RaxiPosAvg",      1831,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiPosDir",      1832,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiRecal",       1833,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiMaxSpeed",    1838,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"Raxi32BitMode",   1839,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiSigQual",     1840,  3,           0,         mpInvalid,     mpCsGet,       mpInvalid},
    {"RaxiModAlign",    1841,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiModCal",      1869,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiModAlpha",    1870,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiModBeta",     1871,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiAbAvg",       1842,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiAbHssl",      1843,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiBatAvg",      1834,  3,           START_SET, mpCsRaxi,      mpCsGet,       mpInvalid},
    {"RaxiBatSpeed",    1836,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiBatEnab",     1837,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiErrClear",    1862,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiAbErr",       1863,  3,           0,         mpInvalid,     mpCsGet,       mpInvalid},
    {"RaxiAbErrEn",     1864,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiAbErrTime",   1865,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiAbErrDev",    1866,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiHsslLvds",    1867,  3,           0,         mpCsSet,       mpCsGet,       mpInvalid},
    {"RaxiCalErr",      1868,  0,           0,         mpCsSet,       mpCsGet,       mpInvalid},
};
// clang-format on

// The common rows with the telegram loss per channel, the channel rows left to
// the clients at start-up, the fixed-rate switch and the reserved words the
// product uses, the network switch and the serial number among the product rows
// (the latter under the name the controller gives it).
constexpr auto csTable = [] {
    // The 223 is the number of rows the table has room for, and it has to match what the calls
    // below add up to. It appears again in the static_assert after the lambda, so adding a row to
    // product means raising both numbers to 224. The lambda is called on the spot and its result
    // is constexpr, so the whole assembly runs at compile time and a mistake in it shows up as a
    // build error rather than at start-up.
    imagetable::Table<223> t;
    // Span bounds are addresses that mark positions in commonrows::cs, not numeric ranges: the
    // first span ends at 4143, yet 271, 324 and 768 still follow in later spans. Equal bounds, as
    // in 1656 to 1656, take one row. The with calls come last because they change rows already in
    // the table, picked by address. Slot 1 is the SET column, so 769, 771, 772 and 773 go through
    // mpCsRaxi like 1678, 1800, 1817, 1834 and 1835 in product, while 770 is not in that list.
    // Flags of 0 take the start-up bits off the six channel rows.
    t.appendSpan(commonrows::cs, 0, 4143)
        .append(telegramLoss)
        .appendSpan(commonrows::cs, 271, 271)
        .append(dataLost)
        .appendSpan(commonrows::cs, 273, 587)
        .appendSpan(commonrows::cs, 1656, 1656)
        .appendSpan(commonrows::cs, 48, 57)
        .appendSpan(commonrows::cs, 324, 4213)
        .appendSpan(commonrows::cs, 768, 777)
        .append(product)
        .appendSpan(commonrows::cs, 5890, 5892)
        .appendSpan(commonrows::cs, 1647, 1647)
        .appendSpan(commonrows::cs, 4320, 4322)
        .append(commonrows::csInternal)
        .withFlags({48, 49, 50, 51, 59, 53}, 0)
        .withSlot1({325}, mpCsFixRaxi)
        .withSlot1({769, 771, 772, 773}, mpCsRaxi)
        .withName(1647, "CoreSN");
    // The chain's own result is dropped and t is returned, so every append and with call has to
    // work on t in place. The edits touch this copy alone: commonrows::cs is a shared source that
    // the Pivra table draws on too, and it keeps its own flags, setters and names. What leaves the
    // lambda still carries the PER_CHANNEL markers of 270, 272 and 1686, since the channel count
    // is not known at compile time. It is filled in later, in the writable copy dataTable.
    return t;
}();
// Guards against silent changes in the shared rows. A span takes whatever stands between its two
// bounds, so a row added to commonrows::cs between 273 and 587 would land in this table as well
// and push the count past 223. Leaving out a block is caught the same way: without dataLost the
// size would be 222. It matters because the factory call at the end passes the rows without their
// size. The check covers the number alone. Swapping one row for another, a changed order or a
// repeated address passes unnoticed and has to be checked by hand.
static_assert(csTable.size == 223, "Raxi client-side table");

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
auto dataTable = csTable;

// The sample time and the batch averaging of the three axes the start-up sets.
constexpr imagetable::InitValue initValues[] = {
    {1834, 0, 2, 13},
    {1678, 0, 0, 13},
};

// Handed to the factory below as a callback, which supplies one table row and the element
// belonging to it. It works in two layers: values from commonrows first, then the two entries of
// initValues. The Pivra and Tevn versions have the second layer alone and therefore list entries
// such as 3, 4, 5, 271 and 4143 themselves, whereas the list here holds nothing but Raxi's own
// settings. It returns nothing, so it has no way to report a row it could not fill. Being in the
// unnamed namespace, it does not clash with the functions of the same name for the other products.
void initDate(const Row* row, GenericDate* element) {
    // Has to stay ahead of the product's list. Should an address ever get a value from both
    // places, the later call has the last word, and that should be the product's value and not the
    // shared one. A start value that differs for Raxi therefore belongs in initValues, where it
    // leaves the shared values alone.
    commonrows::applyBaseValues(row, element);
    // The whole list goes in with a single row, and the entries are tied to rows by their address.
    // An entry reads address, first index, last index, value: {1834, 0, 2, 13} puts 13 at indexes
    // 0, 1 and 2, one for each axis, which fits the count of 3 in that row. {1678, 0, 0, 13} sets
    // the one value of a row with count 0. When editing the list, keep the last index below the
    // row's count. Both rows carry START_SET, so the values placed here are the ones a start
    // sends, through mpCsRaxi.
    imagetable::applyInitValues(initValues, row, element);
}

// Defining this object is what ties the Raxi product code to its table and start values; its
// constructor does the work during static initialisation, and no other line here calls it. It must
// stay below dataTable, as objects in one source file are initialised in the order of their
// definition. The rows come from dataTable and not from csTable, because the channel count is
// written into them later and csTable is constant. The closing nullptr stands where Pivra and
// Tolvo pass a moduleFactory that creates a FexaDataGen for index 0: Raxi, like Tevn, has no
// server module.
DataModelFactory f(ProductCode::Raxi, dataTable.rows, initDate, true, nullptr);

}  // namespace

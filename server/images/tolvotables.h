/*
 * Builds, at compile time, the two tables that decide which procedure handles a telegram for a
 * parameter address. A client telegram is looked up in the client table and a controller report in
 * the controller table; the slot for its kind names the procedure, and mpInvalid there refuses it.
 * A product parameter with rows on both sides can be passed on to the controller, while one with a
 * client row alone is settled in the server. Immediately called lambdas join the product arrays to
 * rows of the shared core block, and a separate list supplies start values by index range.
 */
#pragma once
// The tables of the Tolvo time tagger, shared by its image and by the image of
// its second generation, which is these tables with a few edits. Per-input
// arrays hold five values: index 0 the start input, 1 to 4 the further inputs.
//
// The client side is the core block with its channel rows moved behind the
// network rows and sent to the controller at start-up, then the product rows;
// the controller side is the whole core block, then the product rows. The
// correlation and lifetime parameters 923 to 1000 (and 959, 961, 967) belong to
// the time-tag data module and have no controller-side row.

#include "server/engine/procgeneric.h"
#include "server/images/coreblock.h"
#include "server/images/imagetable.h"

namespace tolvo {

using imagetable::Row;
using imagetable::START_GET;
using imagetable::START_SET;

// clang-format off
// Client side, rows 140 to 276.
inline constexpr Row csProduct[] = {
    //  name           address count flags      SET          GET         DO
    {"TdcChEn",       678,   0,    0,         mpCsSet,     mpCsScndG,  mpInvalid},
    {"TdcSelfCh",     672,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"TdcSelfCh",     673,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"TdcSelfCh",     674,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"TdcSelfCh",     675,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"TdcDataLost",   676,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"TdcRunReq",     677,   0,    START_SET, mpCsSet,     mpCsGet,    mpInvalid},
    {"TdcCoinct",     679,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"TdcExp",        680,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"TdcRes",        681,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              683,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              685,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              688,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"StartPeriodSrc", 696,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              2112,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              2114,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              2116,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              2118,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              2120,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              2122,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              2124,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              2126,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              2128,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              690,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              2069,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              697,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"StartPeriod",   698,   5,    0,         mpInvalid,   mpCsGet,    mpInvalid},
    {"",              699,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              700,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaCorrRun",   923,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaLftRun",    924,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaBinCnt",    925,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaExpos",     926,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaNoise",     927,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaReset",     928,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaHist",      929,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaSimMode",   930,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaFitMode",   931,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaDetShft",   932,   2,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaDetJit",    933,   2,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaRate1",     934,   0,    0,         mpInvalid,   mpCsGet,    mpInvalid},
    {"FexaRate2",     935,   0,    0,         mpInvalid,   mpCsGet,    mpInvalid},
    {"FexaEvts1",     936,   0,    0,         mpInvalid,   mpCsGet,    mpInvalid},
    {"FexaEvts2",     937,   0,    0,         mpInvalid,   mpCsGet,    mpInvalid},
    {"FexaIntTime",   938,   0,    0,         mpInvalid,   mpCsGet,    mpInvalid},
    {"FexaFitRc",     939,   0,    0,         mpInvalid,   mpCsGet,    mpInvalid},
    {"FexaG2ZeF",     941,   0,    0,         mpInvalid,   mpCsGet,    mpInvalid},
    {"FexaG2Zero",    940,   0,    0,         mpInvalid,   mpCsGet,    mpInvalid},
    {"FexaG2Norm",    942,   0,    0,         mpInvalid,   mpCsGet,    mpInvalid},
    {"FexaLftStart",  980,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaLftStop",   981,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaLftRange",  982,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaLftBins",   983,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaLftDemo",   984,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaLftFit",    985,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaLftNoise",  986,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaLftReset",  987,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaLftStarts", 988,   0,    0,         mpInvalid,   mpCsGet,    mpInvalid},
    {"FexaLftEvents", 989,   0,    0,         mpInvalid,   mpCsGet,    mpInvalid},
    {"FexaLftSyncs",  990,   0,    0,         mpInvalid,   mpCsGet,    mpInvalid},
    {"FexaLftFitStatus", 991,   0,    0,         mpInvalid,   mpCsGet,    mpInvalid},
    {"FexaThermA",    944,   3,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaThermB",    945,   3,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaThermC",    946,   3,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaSinglT",    947,   3,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaAntibP",    948,   3,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaAntibC",    949,   3,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaAntibTa",   950,   3,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaAntibTb",   951,   3,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaFitOffset", 954,   3,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaExpAmpl",   992,   3,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaExpTau",    993,   3,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaDblExpAmpl", 994,   3,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaDblExpRatio", 995,   3,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaDblExpTau1", 996,   3,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaDblExpTau2", 997,   3,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaKohlAmpl",  998,   3,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaKohlTau",   999,   3,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaKohlBeta",  1000,  3,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaG2In1",     952,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaG2In2",     953,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              955,   0,    0,         mpInvalid,   mpCsGet,    mpInvalid},
    {"",              956,   0,    0,         mpInvalid,   mpCsGet,    mpInvalid},
    {"FexaDelay",     957,   5,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaDelayHW",   958,   5,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaDelay",     959,   5,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaScType",    960,   5,    0,         mpCsScnd,    mpCsGet,    mpInvalid},
    // The sync divider codes 0 to 3 mean the dividers 1, 2, 4 and 8, as the
    // time-tagger library writes them and the time-tag module reads them.
    {"FexaDivider",   963,   5,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaDivComp",   961,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaExtReset",  968,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaExtInp",    967,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaSigCond",   962,   5,    START_GET, mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaExtTerm",   964,   5,    START_GET, mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaExtThrs",   965,   5,    START_GET, mpCsSet,     mpCsGet,    mpInvalid},
    {"FexaExtSlop",   966,   5,    START_GET, mpCsSet,     mpCsGet,    mpInvalid},
    {"",              976,   0,    0,         mpInvalid,   mpCsGet,    mpInvalid},
    {"",              977,   0,    0,         mpInvalid,   mpCsGet,    mpInvalid},
    {"",              978,   0,    0,         mpInvalid,   mpCsGet,    mpInvalid},
    {"",              979,   0,    0,         mpInvalid,   mpCsGet,    mpInvalid},
    {"",              701,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FlimRun",       1008,  0,    0,         mpCsFlim,    mpCsGet,    mpInvalid},
    {"FlimRangeX",    1009,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FlimRangeY",    1010,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FlimBins",      1011,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"FlimBinShift",  1012,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              1013,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              2048,  5,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              2049,  5,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              2050,  5,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"TdcCalibState", 2051,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              2053,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              2054,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              2055,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              2056,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              2057,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"TdcStatus",     2058,  5,    0,         mpInvalid,   mpCsGet,    mpInvalid},
    {"",              2059,  5,    0,         mpInvalid,   mpCsGet,    mpInvalid},
    {"",              2060,  5,    0,         mpInvalid,   mpCsGet,    mpInvalid},
    {"",              2061,  5,    0,         mpInvalid,   mpCsGet,    mpInvalid},
    {"",              2062,  5,    0,         mpInvalid,   mpCsGet,    mpInvalid},
    {"",              2063,  5,    0,         mpInvalid,   mpCsGet,    mpInvalid},
    {"",              2064,  0,    0,         mpInvalid,   mpCsGet,    mpInvalid},
    {"TdcUserClock",  2065,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              2066,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              2067,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              2068,  0,    0,         mpInvalid,   mpCsGet,    mpInvalid},
    {"",              2132,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              2133,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              2134,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              2135,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              2136,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              2137,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              703,   0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              2176,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"",              2177,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
    {"DevChannelSource", 2144,  0,    0,         mpInvalid,   mpCsGet,    mpInvalid},
    {"",              2145,  0,    0,         mpCsSet,     mpCsGet,    mpInvalid},
};

// Controller side, rows 90 to 171. 2058 and 2059 hold one value here and five
// on the client side.
inline constexpr Row ucProduct[] = {
    //  name           address count flags ACK          (unused)    TELL
    {"TdcChEn",       678,   0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"TdcSelfCh",     672,   0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"TdcSelfCh",     673,   0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"TdcSelfCh",     674,   0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"TdcSelfCh",     675,   0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"TdcDataLost",   676,   0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"TdcRunReq",     677,   0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"TdcCoinct",     679,   0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"TdcExp",        680,   0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"TdcRes",        681,   0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"",              683,   0,    0,    mpInvalid,   mpInvalid,  mpInvalid},
    {"",              685,   0,    0,    mpInvalid,   mpInvalid,  mpInvalid},
    {"",              688,   0,    0,    mpInvalid,   mpInvalid,  mpInvalid},
    {"StartPeriodSrc", 696,   0,    0,    mpInvalid,   mpInvalid,  mpInvalid},
    {"",              2112,  0,    0,    mpInvalid,   mpInvalid,  mpInvalid},
    {"",              2114,  0,    0,    mpInvalid,   mpInvalid,  mpInvalid},
    {"",              2116,  0,    0,    mpInvalid,   mpInvalid,  mpInvalid},
    {"",              2118,  0,    0,    mpInvalid,   mpInvalid,  mpInvalid},
    {"",              2120,  0,    0,    mpInvalid,   mpInvalid,  mpInvalid},
    {"",              2122,  0,    0,    mpInvalid,   mpInvalid,  mpInvalid},
    {"",              2124,  0,    0,    mpInvalid,   mpInvalid,  mpInvalid},
    {"",              2126,  0,    0,    mpInvalid,   mpInvalid,  mpInvalid},
    {"",              2128,  0,    0,    mpInvalid,   mpInvalid,  mpInvalid},
    {"",              690,   0,    0,    mpInvalid,   mpInvalid,  mpInvalid},
    {"",              2069,  0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"",              697,   0,    0,    mpInvalid,   mpInvalid,  mpInvalid},
    {"StartPeriod",   698,   5,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"",              699,   0,    0,    mpInvalid,   mpInvalid,  mpInvalid},
    {"",              700,   0,    0,    mpInvalid,   mpInvalid,  mpInvalid},
    {"",              955,   0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"",              956,   0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"FexaDelay",     957,   5,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"FexaDelayHW",   958,   5,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"FexaDivider",   963,   5,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"FexaExtReset",  968,   0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"FexaSigCond",   962,   5,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"FexaExtTerm",   964,   5,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"FexaExtThrs",   965,   5,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"FexaExtSlop",   966,   5,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"FexaScType",    960,   5,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"",              976,   0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"",              977,   0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"",              978,   0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"",              979,   0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"",              701,   0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"FlimRun",       1008,  0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"FlimRangeX",    1009,  0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"FlimRangeY",    1010,  0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"FlimBins",      1011,  0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"FlimBinShift",  1012,  0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"",              1013,  0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"",              2048,  5,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"",              2049,  5,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"",              2050,  5,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"TdcCalibState", 2051,  0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"",              2053,  0,    0,    mpInvalid,   mpInvalid,  mpInvalid},
    {"",              2054,  0,    0,    mpInvalid,   mpInvalid,  mpInvalid},
    {"",              2055,  0,    0,    mpInvalid,   mpInvalid,  mpInvalid},
    {"",              2056,  0,    0,    mpInvalid,   mpInvalid,  mpInvalid},
    {"",              2057,  0,    0,    mpInvalid,   mpInvalid,  mpInvalid},
    {"TdcStatus",     2058,  0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"",              2059,  0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"",              2060,  5,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"",              2061,  5,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"",              2062,  5,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"",              2063,  5,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"",              2064,  0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"TdcUserClock",  2065,  0,    0,    mpInvalid,   mpInvalid,  mpInvalid},
    {"",              2066,  0,    0,    mpInvalid,   mpInvalid,  mpInvalid},
    {"",              2067,  0,    0,    mpInvalid,   mpInvalid,  mpInvalid},
    {"",              2068,  0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"",              2132,  0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"",              2133,  0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"",              2134,  0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"",              2135,  0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"",              2136,  0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"",              2137,  0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"",              703,   0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"",              2176,  0,    0,    mpInvalid,   mpInvalid,  mpInvalid},
    {"",              2177,  0,    0,    mpInvalid,   mpInvalid,  mpUcTell},
    {"DevChannelSource", 2144,  0,    0,    mpInvalid,   mpInvalid,  mpInvalid},
    {"",              2145,  0,    0,    mpInvalid,   mpInvalid,  mpInvalid},
};
// clang-format on

// Positions (from 1) of the core block's client rows that Tolvo moves: the
// channel rows 48 to 52 and the network rows behind them.
constexpr size_t CORE_CHANNEL_ROWS_FIRST = 127, CORE_CHANNEL_ROWS_LAST = 132;
// Both bounds are inclusive, so the channel range is 6 rows and this one 7. With the 126 rows
// ahead of them they cover positions 1 to 139 once, which is why the product rows begin at 140.
// These are positions in coreblock::cs, not parameter addresses, whereas the edits in csTable go
// by address. When a row is added to or removed from the core block at or before position 139,
// these bounds have to move with it: the same number of rows would still be taken, so the total of
// 276 would not reveal the shift.
constexpr size_t CORE_NETWORK_ROWS_FIRST = 133, CORE_NETWORK_ROWS_LAST = 139;

// The channel rows go out to the controller at start-up; connection and points
// are stored and sent as they come, without the channel procedure's follow-up.
inline constexpr auto csTable = [] {
    // The 276 is 139 core rows plus the 137 of csProduct. As a template argument it is fixed
    // before the first append, so it changes together with the assertion below: one more product
    // row makes both 277, and the row count expected by the engine test follows. The second
    // generation starts from these tables and expects 289 rows, 13 more, so a change here reaches
    // that image too. The lambda is needed because a constexpr object cannot be altered once
    // initialised, while its local t can be filled step by step.
    imagetable::Table<276> t;
    // The order of the appends sets the final positions: 1 to 126 stay, the network rows take 127
    // to 133 and the channel rows 134 to 139. The edits follow the append that brings in the
    // channel rows, since they name addresses that must already be in the table. None of those
    // addresses occurs in csProduct, so product rows keep their own flags, such as START_SET on
    // 677. Addresses 48 and 50 get both the flag and mpCsSet as SET procedure; 49, 51 and 59 get
    // the flag alone, and 52 is in neither list.
    t.append(coreblock::cs, 1, CORE_CHANNEL_ROWS_FIRST - 1)
        .append(coreblock::cs, CORE_NETWORK_ROWS_FIRST, CORE_NETWORK_ROWS_LAST)
        .append(coreblock::cs, CORE_CHANNEL_ROWS_FIRST, CORE_CHANNEL_ROWS_LAST)
        .withFlags({48, 49, 50, 51, 59}, START_SET)
        .withSlot1({48, 50}, mpCsSet)
        .append(csProduct);
    // The calls above work on t itself and the result of the chain is discarded, so t is what must
    // be returned. All of this is evaluated during compilation: nothing is assembled when the
    // server starts, and a step that cannot be evaluated stops the build. The finished table is
    // constant, so an image that needs other rows, as the second generation does for FexaScType,
    // has to apply its edits to a copy. Being inline, the table is one object shared by the
    // sources that include this header.
    return t;
}();
// The sum is 126 + 7 + 6 + 137 = 276. This concerns the number of rows and not their content: two
// rows that trade places, a changed address or a different procedure leave it as it is. In
// particular it does not pair the two sides. A product row added to csProduct without a partner in
// ucProduct makes a parameter that stays in the server, as FexaBinCnt at 925 does: set to 64 it is
// stored and acknowledged, and the controller hears nothing.
static_assert(csTable.size == 276, "Tolvo client-side table");

// No reordering or flag edits here: the start-up flags sit on client rows, and every row of
// ucProduct has flags 0. The product rows use their last slot alone. With mpUcTell a report is
// stored and passed to the clients, so a 1 for TdcCalibState at 2051 arrives. With mpInvalid it is
// refused, so a 9 for TdcUserClock at 2065 leaves the stored 7 alone. The row at 2065 is still
// needed, because its presence is what lets a client's SET go out to the controller.
inline constexpr auto ucTable = [] {
    // The 171 is 89 core rows plus the 82 of ucProduct. Each address in ucProduct also occurs in
    // csProduct, so the 137 client product rows leave 137 - 82 = 55 without a controller partner;
    // these are the rows of the time-tag data module. A count of 0 in a row still means one value:
    // TdcStatus at 2058 has count 0 here and holds a single value, while the client row with count
    // 5 takes indices 0 to 4.
    imagetable::Table<171> t;
    t.append(coreblock::uc).append(ucProduct);
    return t;
}();
// The core block is appended whole on this side, so a row added to coreblock::uc raises the total
// to 172, and both this number and the Table argument have to follow. The client side takes fixed
// positions instead and keeps its total in that case. The count column lies outside this check,
// yet it matters when changed: a report must fit the controller row, so one for TdcStatus at index
// 2 is refused although the clients' side holds five values, and one at index 0 is accepted.
static_assert(ucTable.size == 171, "Tolvo controller-side table");

// The core block's known zeros, the data-lost flag, the calibration request and
// the defaults of the correlation and lifetime settings.
inline constexpr imagetable::InitValue initValues[] = {
    {3, 0, 4, 0},      {4, 0, 2, 0},     {5, 0, 2, 0},   {7, 0, 2, 0},     {8, 0, 1, 0},
    {271, 0, 0, 0},    {4143, 0, 3, 0},  {677, 0, 0, 1}, {925, 0, 0, 256}, {926, 0, 0, 10},
    {929, 0, 0, 1000}, {952, 0, 0, 1},   {953, 0, 0, 2}, {980, 0, 0, 0},   {981, 0, 0, 1},
    {982, 0, 0, 1000}, {983, 0, 0, 256},
};

}  // namespace tolvo

#pragma once
// The core block: the rows of the parameters every controller has (diagnostics,
// identity and firmware versions, factory settings, firmware update, data
// channels, network) and the server's own control parameters. The core image is
// this block alone; most product images begin with it, so its order is
// behaviour: start-up GETs and SETs go out in table order.
//
// Constant rows: an image copies them into a table of its own, into which the
// first build writes the channel count of the per-channel rows.

#include <cstddef>
#include <cstdint>

#include "server/engine/procgeneric.h"
#include "server/images/imagetable.h"

namespace coreblock {

using imagetable::NEVER_VALID;
using imagetable::PER_CHANNEL;
using imagetable::Row;
using imagetable::SECRET;
using imagetable::START_GET;

// clang-format off
// Client side: what clients may set, read and command.
inline constexpr Row cs[] = {
    // name           address count         flags       SET          GET         DO
    {"TestLEDs",      0,      0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"LogMessage",    2,      0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"FpgaAccess",    3,      12,           0,          mpCsDebug,   mpCsGet,    mpInvalid},
    {"CpldAccess",    4,      3,            0,          mpCsDebug,   mpCsGet,    mpInvalid},
    {"CpldDaAcc",     5,      3,            0,          mpCsDebug,   mpCsGet,    mpInvalid},
    {"Reset",         6,      0,            0,          mpCsSet,     mpInvalid,  mpInvalid},
    {"Fpga2Param",    7,      12,           0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"Fpga2Cmd",      8,      12,           0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"PSet",          11,     0,            0,          mpCsSet,     mpInvalid,  mpInvalid},
    {"CSet",          12,     0,            0,          mpCsSet,     mpInvalid,  mpInvalid},
    {"PGet",          13,     0,            0,          mpCsSet,     mpInvalid,  mpInvalid},
    {"PGetResp",      14,     0,            0,          mpInvalid,   mpInvalid,  mpInvalid},
    {"DebugFilter",   87,     6,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"GetHwType",     359,    0,            START_GET,  mpInvalid,   mpCsGet,    mpInvalid},
    {"GetHwId",       360,    0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"SerialNo",      1647,   0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"MirrorDspLog",  414,    0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"FactUnlock",    5890,   0,            SECRET,     mpCsSet,     mpCsGet,    mpInvalid},
    {"FactSave",      5891,   0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"FactStatus",    5892,   0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              396,    0,            0,          mpInvalid,   mpCsGet,    mpInvalid},
    {"DataLostMe",    271,    0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"DataLost",      272,    0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"DataError",     269,    PER_CHANNEL,  0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"Wait",          324,    0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"AsyncEn",       325,    0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"DataEn",        326,    0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"Nop",           322,    0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"VerDsp1",       273,    7,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"PrdDsp1",       274,    7,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"VerDsp2",       275,    7,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"PrdDsp2",       276,    7,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"VerDsp3",       277,    7,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"PrdDsp3",       278,    7,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"VerFpga1",      279,    7,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"PrdFpga1",      280,    7,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"VerFpga2",      281,    7,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"PrdFpga2",      282,    7,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"VerFpga3",      283,    7,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"PrdFpga3",      284,    7,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              590,    7,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              591,    7,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"VerDsp1Fl",     576,    7,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"PrdDsp1Fl",     577,    7,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"VerDsp2Fl",     578,    7,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"PrdDsp2Fl",     579,    7,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"VerDsp3Fl",     580,    7,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"PrdDsp3Fl",     581,    7,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"VerFpga1Fl",    582,    7,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"PrdFpga1Fl",    583,    7,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"VerFpga2Fl",    584,    7,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"PrdFpga2Fl",    585,    7,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"VerFpga3Fl",    586,    7,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"PrdFpga3Fl",    587,    7,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              588,    7,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              589,    7,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"SaveFpgaInfo",  1656,   0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"PrgProgIds",    367,    0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              404,    0,            0,          mpInvalid,   mpCsGet,    mpInvalid},
    {"",              416,    0,            0,          mpInvalid,   mpCsGet,    mpInvalid},
    {"DelFactSett",   415,    0,            0,          mpInvalid,   mpCsGet,    mpInvalid},
    {"",              405,    0,            0,          mpInvalid,   mpCsGet,    mpInvalid},
    {"ProdCode",      15,     0,            0,          mpInvalid,   mpCsGet,    mpInvalid},
    {"",              403,    0,            0,          mpInvalid,   mpCsGet,    mpInvalid},
    {"",              406,    0,            0,          mpInvalid,   mpCsGet,    mpInvalid},
    {"Generic",       778,    20,           0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"GenericCmd",    779,    0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"GenericFct",    780,    20,           0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"Reserved",      768,    2,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"Reserved",      769,    0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"Reserved",      770,    0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"Reserved",      771,    0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"Reserved",      772,    0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"Reserved",      773,    0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"Reserved",      774,    0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"Reserved",      775,    0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"Reserved",      776,    0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"Reserved",      777,    0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              32768,  4,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              32769,  4,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              32770,  4,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              32771,  4,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              32772,  4,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              32773,  4,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              32774,  4,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              32775,  4,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              32776,  4,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              32777,  4,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              24577,  10,           0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              24578,  10,           0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              24579,  10,           0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              24580,  10,           0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              24581,  10,           0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              24582,  10,           0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              24583,  10,           0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              24584,  10,           0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              24585,  10,           0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              24586,  10,           0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"SrvSlowDown",   9,      0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"ChanAvgMax",    53,     PER_CHANNEL,  0,          mpCsChan,    mpCsGet,    mpInvalid},
    {"ChanSamples",   54,     PER_CHANNEL,  0,          mpCsChan,    mpCsGet,    mpInvalid},
    {"ChanLocked",    57,     PER_CHANNEL,  0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"MiniFlash",     4323,   0,            0,          mpCsMflash,  mpCsGet,    mpInvalid},
    {"SessionId",     399,    0,            0,          mpInvalid,   mpCsGet,    mpInvalid},
    {"SrvShut",       4257,   0,            0,          mpIntern,    mpInvalid,  mpInvalid},
    {"SrvMsgId",      4240,   0,            0,          mpInvalid,   mpInvalid,  mpInvalid},
    {"SrvMsgPar",     4241,   0,            0,          mpInvalid,   mpInvalid,  mpInvalid},
    {"SrvTraceFlg",   4256,   0,            0,          mpIntern,    mpInvalid,  mpInvalid},
    {"",              24576,  99,           0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"GenericTel",    4143,   4,            0,          mpCsDebug,   mpCsGet,    mpInvalid},
    {"SoftSpRun",     4208,   0,            0,          mpCsSoSp,    mpCsGet,    mpInvalid},
    {"SoftSpStart",   4209,   0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"SoftSpEnd",     4210,   0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"SoftSpSteps",   4211,   0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"SoftSpUnitX",   4212,   0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"SoftSpFwbw",    4213,   0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              305,    3,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              306,    3,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              307,    3,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              308,    3,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              309,    3,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              310,    3,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              311,    3,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              312,    3,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              313,    3,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"",              314,    3,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"ChanConnect",   48,     PER_CHANNEL,  0,          mpCsChan,    mpCsGet,    mpInvalid},
    {"ChanADC",       49,     PER_CHANNEL,  0,          mpCsChan,    mpCsGet,    mpInvalid},
    {"ChanPoints",    50,     PER_CHANNEL,  0,          mpCsChan,    mpCsGet,    mpInvalid},
    {"ChanAverage",   51,     PER_CHANNEL,  0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"ChanDGroup",    59,     PER_CHANNEL,  0,          mpCsChan,    mpCsGet,    mpInvalid},
    {"AdSampleClk",   52,     0,            START_GET,  mpInvalid,   mpCsGet,    mpInvalid},
    {"NetworkAdr",    390,    0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"NetworkSub",    391,    0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"NetworkGate",   392,    0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"NetworkMacL",   393,    0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"NetworkMacH",   394,    0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"NetworkSave",   395,    0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
    {"LanReset",      413,    0,            0,          mpCsSet,     mpCsGet,    mpInvalid},
};

// Controller side: what the controller acknowledges and reports. Rows without
// a TELL maker are parameters the controller never reports on its own.
inline constexpr Row uc[] = {
    // name           addr   count         flags         ACK         (unused)    TELL
    {"TestLEDs",      0,     0,            0,            mpInvalid,  mpInvalid,  mpInvalid},
    {"LogMessage",    2,     0,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"FpgaAccess",    3,     12,           0,            mpInvalid,  mpInvalid,  mpInvalid},
    {"CpldAccess",    4,     3,            0,            mpInvalid,  mpInvalid,  mpInvalid},
    {"CpldDaAcc",     5,     3,            0,            mpInvalid,  mpInvalid,  mpInvalid},
    {"Reset",         6,     0,            0,            mpInvalid,  mpInvalid,  mpInvalid},
    {"Fpga2Param",    7,     12,           0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"Fpga2Cmd",      8,     12,           0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"PSet",          11,    0,            0,            mpInvalid,  mpInvalid,  mpInvalid},
    {"CSet",          12,    0,            0,            mpInvalid,  mpInvalid,  mpInvalid},
    {"PGet",          13,    0,            0,            mpInvalid,  mpInvalid,  mpInvalid},
    {"PGetResp",      14,    0,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"DebugFilter",   87,    6,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"GetHwType",     359,   0,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"GetHwId",       360,   0,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"SerialNo",      1647,  0,            0,            mpInvalid,  mpInvalid,  mpInvalid},
    {"MirrorDspLog",  414,   0,            0,            mpInvalid,  mpInvalid,  mpInvalid},
    {"FactUnlock",    5890,  0,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"FactSave",      5891,  0,            0,            mpInvalid,  mpInvalid,  mpInvalid},
    {"FactStatus",    5892,  0,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"",              396,   0,            0,            mpInvalid,  mpInvalid,  mpInvalid},
    {"DataLostMe",    271,   0,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"DataLost",      272,   0,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"DataError",     269,   PER_CHANNEL,  0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"Wait",          324,   0,            NEVER_VALID,  mpInvalid,  mpInvalid,  mpInvalid},
    {"AsyncEn",       325,   0,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"DataEn",        326,   0,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"Nop",           322,   0,            0,            mpInvalid,  mpInvalid,  mpInvalid},
    {"VerDsp1",       273,   7,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"PrdDsp1",       274,   7,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"VerDsp2",       275,   7,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"PrdDsp2",       276,   7,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"VerDsp3",       277,   7,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"PrdDsp3",       278,   7,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"VerFpga1",      279,   7,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"PrdFpga1",      280,   7,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"VerFpga2",      281,   7,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"PrdFpga2",      282,   7,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"VerFpga3",      283,   7,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"PrdFpga3",      284,   7,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"",              590,   7,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"",              591,   7,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"VerDsp1Fl",     576,   7,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"PrdDsp1Fl",     577,   7,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"VerDsp2Fl",     578,   7,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"PrdDsp2Fl",     579,   7,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"VerDsp3Fl",     580,   7,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"PrdDsp3Fl",     581,   7,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"VerFpga1Fl",    582,   7,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"PrdFpga1Fl",    583,   7,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"VerFpga2Fl",    584,   7,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"PrdFpga2Fl",    585,   7,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"VerFpga3Fl",    586,   7,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"PrdFpga3Fl",    587,   7,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"",              588,   7,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"",              589,   7,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"SaveFpgaInfo",  1656,  0,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"PrgProgIds",    367,   0,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"",              404,   0,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"ChanConnect",   48,    PER_CHANNEL,  0,            mpInvalid,  mpInvalid,  mpInvalid},
    {"ChanADC",       49,    PER_CHANNEL,  0,            mpInvalid,  mpInvalid,  mpInvalid},
    {"ChanPoints",    50,    PER_CHANNEL,  0,            mpInvalid,  mpInvalid,  mpInvalid},
    {"ChanAverage",   51,    PER_CHANNEL,  0,            mpInvalid,  mpInvalid,  mpInvalid},
    {"AdSampleClk",   52,    0,            0,            mpInvalid,  mpInvalid,  mpInvalid},
    {"Generic",       778,   20,           0,            mpInvalid,  mpInvalid,  mpInvalid},
    {"GenericCmd",    779,   0,            0,            mpCsSet,    mpInvalid,  mpInvalid},
    {"GenericFct",    780,   20,           0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"Reserved",      768,   2,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"Reserved",      769,   0,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"Reserved",      770,   0,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"Reserved",      771,   0,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"Reserved",      772,   0,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"Reserved",      773,   0,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"Reserved",      774,   0,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"Reserved",      775,   0,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"Reserved",      776,   0,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"Reserved",      777,   0,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"FirmUpdDsp",    369,   0,            0,            mpInvalid,  mpInvalid,  mpInvalid},
    {"FirmUpdFpga",   370,   0,            0,            mpInvalid,  mpInvalid,  mpInvalid},
    {"FirmUpdCore",   374,   0,            0,            mpInvalid,  mpInvalid,  mpInvalid},
    {"FirmUpdStat",   371,   0,            0,            mpInvalid,  mpInvalid,  mpCsMflash},
    {"Sample",        323,   PER_CHANNEL,  NEVER_VALID,  mpInvalid,  mpInvalid,  mpInvalid},
    {"NetworkAdr",    390,   0,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"NetworkSub",    391,   0,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"NetworkGate",   392,   0,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"NetworkMacL",   393,   0,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"NetworkMacH",   394,   0,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"NetworkSave",   395,   0,            0,            mpInvalid,  mpInvalid,  mpUcTell},
    {"LanReset",      413,   0,            0,            mpInvalid,  mpInvalid,  mpUcTell},
};
// clang-format on

static_assert(sizeof cs / sizeof cs[0] == 139, "client-side core rows");
static_assert(sizeof uc / sizeof uc[0] == 89, "controller-side core rows");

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
        if (!sameText(r.name, name)) imagetable::detail::editFailed("not the core row's name");
        return r;
    }
    imagetable::detail::editFailed("no core row of that address");
    return imagetable::END_ROW;
}
}  // namespace detail

// The core row of address, for a table that holds it in an order of its own;
// name repeats the row's name as a check. A wrong address or name is not a
// constant expression and stops the build.
constexpr Row csRow(int32_t address, const char* name) {
    return detail::find(cs, address, name);
}
constexpr Row ucRow(int32_t address, const char* name) {
    return detail::find(uc, address, name);
}

// The command parameters of the debug procedure start out as known zeros, so a
// client's first GET of them is answered without a round trip to the controller.
inline constexpr imagetable::InitValue initValues[] = {
    {3, 0, 4, 0}, {4, 0, 2, 0}, {5, 0, 2, 0}, {4143, 0, 3, 0}, {7, 0, 2, 0}, {8, 0, 1, 0},
};

}  // namespace coreblock

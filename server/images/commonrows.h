#pragma once
// The rows the flasher, the Pivra time tagger and the positioner and sensor
// images (Vorm and its second generation, Keltb, Kelta, Raxi) share: the core
// parameters in an order of their own, with the second debug-access words, the
// mini flash, the poll rate, the network switch and the file transfer. A table
// takes them whole, or by stretches (`appendSpan(commonrows::cs, 87, 587)`) where
// its order departs, and edits what it holds otherwise. A row that the core block
// holds alike is the core block's, named by address and name.

#include <cstddef>

#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/coreblock.h"
#include "server/images/imagetable.h"

namespace commonrows {

using imagetable::NEVER_VALID;
using imagetable::PER_CHANNEL;
using imagetable::Row;
using imagetable::START_SET;

// clang-format off
inline constexpr Row cs[] = {
    // name, address, count, flags, SET, GET, DO
    // Basics and debug access
    coreblock::csRow(0, "TestLEDs"),
    coreblock::csRow(2, "LogMessage"),
    coreblock::csRow(3, "FpgaAccess"),
    coreblock::csRow(4, "CpldAccess"),
    coreblock::csRow(5, "CpldDaAcc"),
    coreblock::csRow(6, "Reset"),
    {"Fpga2Param",    7,     5,           0,         mpCsDebug,  mpCsGet,    mpInvalid},
    {"Fpga2Cmd",      8,     2,           0,         mpCsDebug,  mpCsGet,    mpInvalid},
    coreblock::csRow(9, "SrvSlowDown"),
    coreblock::csRow(11, "PSet"),
    coreblock::csRow(12, "CSet"),
    coreblock::csRow(13, "PGet"),
    coreblock::csRow(14, "PGetResp"),
    // Mini flash
    {"MiniFlash",     4323,  0,           0,         mpCsMflash, mpInvalid,  mpInvalid},
    // Network
    coreblock::csRow(390, "NetworkAdr"),
    coreblock::csRow(391, "NetworkSub"),
    coreblock::csRow(392, "NetworkGate"),
    coreblock::csRow(393, "NetworkMacL"),
    coreblock::csRow(394, "NetworkMacH"),
    coreblock::csRow(395, "NetworkSave"),
    // Identity and debug
    coreblock::csRow(322, "Nop"),
    coreblock::csRow(87, "DebugFilter"),
    coreblock::csRow(359, "GetHwType"),
    coreblock::csRow(360, "GetHwId"),
    coreblock::csRow(367, "PrgProgIds"),
    coreblock::csRow(399, "SessionId"),
    coreblock::csRow(4143, "GenericTel"),
    // Telegram loss and firmware versions
    coreblock::csRow(271, "DataLostMe"),
    coreblock::csRow(272, "DataLost"),
    coreblock::csRow(273, "VerDsp1"),
    coreblock::csRow(274, "PrdDsp1"),
    coreblock::csRow(275, "VerDsp2"),
    coreblock::csRow(276, "PrdDsp2"),
    coreblock::csRow(277, "VerDsp3"),
    coreblock::csRow(278, "PrdDsp3"),
    coreblock::csRow(279, "VerFpga1"),
    coreblock::csRow(280, "PrdFpga1"),
    coreblock::csRow(281, "VerFpga2"),
    coreblock::csRow(282, "PrdFpga2"),
    coreblock::csRow(283, "VerFpga3"),
    coreblock::csRow(284, "PrdFpga3"),
    coreblock::csRow(576, "VerDsp1Fl"),
    coreblock::csRow(577, "PrdDsp1Fl"),
    coreblock::csRow(578, "VerDsp2Fl"),
    coreblock::csRow(579, "PrdDsp2Fl"),
    coreblock::csRow(580, "VerDsp3Fl"),
    coreblock::csRow(581, "PrdDsp3Fl"),
    coreblock::csRow(582, "VerFpga1Fl"),
    coreblock::csRow(583, "PrdFpga1Fl"),
    coreblock::csRow(584, "VerFpga2Fl"),
    coreblock::csRow(585, "PrdFpga2Fl"),
    coreblock::csRow(586, "VerFpga3Fl"),
    coreblock::csRow(587, "PrdFpga3Fl"),
    // Data channels
    {"ChanConnect",   48,    PER_CHANNEL, START_SET, mpCsChan,   mpCsGet,    mpInvalid},
    {"ChanADC",       49,    PER_CHANNEL, START_SET, mpCsChan,   mpCsGet,    mpInvalid},
    {"ChanPoints",    50,    PER_CHANNEL, START_SET, mpCsChan,   mpCsGet,    mpInvalid},
    {"ChanAverage",   51,    PER_CHANNEL, START_SET, mpCsChan,   mpCsGet,    mpInvalid},
    {"ChanDGroup",    59,    PER_CHANNEL, START_SET, mpCsChan,   mpCsGet,    mpInvalid},
    coreblock::csRow(52, "AdSampleClk"),
    {"ChanAvgMax",    53,    PER_CHANNEL, START_SET, mpCsChan,   mpCsGet,    mpInvalid},
    coreblock::csRow(54, "ChanSamples"),
    coreblock::csRow(57, "ChanLocked"),
    // Controller commands
    coreblock::csRow(324, "Wait"),
    coreblock::csRow(325, "AsyncEn"),
    coreblock::csRow(326, "DataEn"),
    // Server messages and control
    coreblock::csRow(4240, "SrvMsgId"),
    coreblock::csRow(4241, "SrvMsgPar"),
    coreblock::csRow(4256, "SrvTraceFlg"),
    coreblock::csRow(4257, "SrvShut"),
    {"RegPollRate",   4104,  0,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    // Soft spectroscopy
    coreblock::csRow(4208, "SoftSpRun"),
    coreblock::csRow(4209, "SoftSpStart"),
    coreblock::csRow(4210, "SoftSpEnd"),
    coreblock::csRow(4211, "SoftSpSteps"),
    coreblock::csRow(4212, "SoftSpUnitX"),
    coreblock::csRow(4213, "SoftSpFwbw"),
    // Reserved
    {"Reserved",      768,   0,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    coreblock::csRow(769, "Reserved"),
    coreblock::csRow(770, "Reserved"),
    coreblock::csRow(771, "Reserved"),
    coreblock::csRow(772, "Reserved"),
    coreblock::csRow(773, "Reserved"),
    coreblock::csRow(774, "Reserved"),
    coreblock::csRow(775, "Reserved"),
    coreblock::csRow(776, "Reserved"),
    coreblock::csRow(777, "Reserved"),
    // Serial number, network switch and factory settings
    coreblock::csRow(1647, "SerialNo"),
    {"LanEn",         1645,  0,           0,         mpCsSet,    mpCsGet,    mpInvalid},
    coreblock::csRow(1656, "SaveFpgaInfo"),
    coreblock::csRow(5890, "FactUnlock"),
    coreblock::csRow(5891, "FactSave"),
    coreblock::csRow(5892, "FactStatus"),
    // File transfer
    {"FtStart",       4320,  0,           0,         mpCsFile,   mpInvalid,  mpInvalid},
    {"FtData",        4321,  0,           0,         mpCsFile,   mpInvalid,  mpInvalid},
    {"FtFinish",      4322,  0,           0,         mpCsFile,   mpInvalid,  mpInvalid},
};

inline constexpr Row uc[] = {
    // name, address, count, flags, ACK, (unused), TELL
    // Basics and debug access
    coreblock::ucRow(0, "TestLEDs"),
    coreblock::ucRow(2, "LogMessage"),
    coreblock::ucRow(3, "FpgaAccess"),
    {"CpldAccess",    4,     2,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"CpldDaAcc",     5,     2,           0,           mpInvalid, mpInvalid, mpInvalid},
    coreblock::ucRow(6, "Reset"),
    coreblock::ucRow(11, "PSet"),
    coreblock::ucRow(12, "CSet"),
    coreblock::ucRow(13, "PGet"),
    coreblock::ucRow(14, "PGetResp"),
    {"Fpga2Param",    7,     5,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"Fpga2Cmd",      8,     2,           0,           mpInvalid, mpInvalid, mpInvalid},
    // Firmware update
    coreblock::ucRow(369, "FirmUpdDsp"),
    coreblock::ucRow(370, "FirmUpdFpga"),
    coreblock::ucRow(374, "FirmUpdCore"),
    coreblock::ucRow(371, "FirmUpdStat"),
    // Network
    coreblock::ucRow(390, "NetworkAdr"),
    coreblock::ucRow(391, "NetworkSub"),
    coreblock::ucRow(392, "NetworkGate"),
    coreblock::ucRow(393, "NetworkMacL"),
    coreblock::ucRow(394, "NetworkMacH"),
    coreblock::ucRow(395, "NetworkSave"),
    // Identity and debug
    coreblock::ucRow(87, "DebugFilter"),
    coreblock::ucRow(359, "GetHwType"),
    coreblock::ucRow(360, "GetHwId"),
    coreblock::ucRow(367, "PrgProgIds"),
    // Data channels
    coreblock::ucRow(48, "ChanConnect"),
    coreblock::ucRow(49, "ChanADC"),
    coreblock::ucRow(50, "ChanPoints"),
    coreblock::ucRow(51, "ChanAverage"),
    coreblock::ucRow(52, "AdSampleClk"),
    // Telegram loss and firmware versions
    coreblock::ucRow(271, "DataLostMe"),
    coreblock::ucRow(272, "DataLost"),
    coreblock::ucRow(273, "VerDsp1"),
    coreblock::ucRow(274, "PrdDsp1"),
    coreblock::ucRow(275, "VerDsp2"),
    coreblock::ucRow(276, "PrdDsp2"),
    coreblock::ucRow(277, "VerDsp3"),
    coreblock::ucRow(278, "PrdDsp3"),
    coreblock::ucRow(279, "VerFpga1"),
    coreblock::ucRow(280, "PrdFpga1"),
    coreblock::ucRow(281, "VerFpga2"),
    coreblock::ucRow(282, "PrdFpga2"),
    coreblock::ucRow(283, "VerFpga3"),
    coreblock::ucRow(284, "PrdFpga3"),
    coreblock::ucRow(576, "VerDsp1Fl"),
    coreblock::ucRow(577, "PrdDsp1Fl"),
    coreblock::ucRow(578, "VerDsp2Fl"),
    coreblock::ucRow(579, "PrdDsp2Fl"),
    coreblock::ucRow(580, "VerDsp3Fl"),
    coreblock::ucRow(581, "PrdDsp3Fl"),
    coreblock::ucRow(582, "VerFpga1Fl"),
    coreblock::ucRow(583, "PrdFpga1Fl"),
    coreblock::ucRow(584, "VerFpga2Fl"),
    coreblock::ucRow(585, "PrdFpga2Fl"),
    coreblock::ucRow(586, "VerFpga3Fl"),
    coreblock::ucRow(587, "PrdFpga3Fl"),
    // Controller commands
    {"NOP",           322,   0,           0,           mpInvalid, mpInvalid, mpInvalid},
    coreblock::ucRow(324, "Wait"),
    coreblock::ucRow(325, "AsyncEn"),
    coreblock::ucRow(326, "DataEn"),
    coreblock::ucRow(323, "Sample"),
    // Reserved
    {"Reserved",      768,   0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"Reserved",      769,   0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"Reserved",      770,   0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"Reserved",      771,   0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"Reserved",      772,   0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"Reserved",      773,   0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"Reserved",      774,   0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"Reserved",      775,   0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"Reserved",      776,   0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"Reserved",      777,   0,           0,           mpInvalid, mpInvalid, mpInvalid},
    // Serial number, network switch and factory settings
    {"SerialNo",      1647,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"LanEn",         1645,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    coreblock::ucRow(1656, "SaveFpgaInfo"),
    coreblock::ucRow(5890, "FactUnlock"),
    coreblock::ucRow(5891, "FactSave"),
    coreblock::ucRow(5892, "FactStatus"),
};

// Server-internal values at the end of the client side.
inline constexpr Row csInternal[] = {
    // name, address, count, flags, SET, GET, DO
    {"ChanPtsInt",    40960, 0,           0,         mpInvalid,  mpInvalid,  mpInvalid},
    {"LckinFIntern",  4180,  0,           0,         mpInvalid,  mpInvalid,  mpInvalid},
};
// clang-format on

static_assert(sizeof cs / sizeof cs[0] == 95, "client-side common rows");
static_assert(sizeof uc / sizeof uc[0] == 78, "controller-side common rows");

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

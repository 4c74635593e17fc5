// Controller-side table of the Kelta positioner controller: the shared and
// device rows, then the client side's product rows as the controller holds them
// (no flags, reported by the controller), less the rows the server fills or
// carries out itself. The status word's report is split by the server.

#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/commonrows.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"
#include "server/images/keltarows.h"

namespace {

using imagetable::PER_CHANNEL;
using imagetable::Row;

// Rows 1 to 67.
// clang-format off
constexpr Row device[] = {
    // name, address, count, flags, ACK, (unused), TELL
    // Basics and debug access
    commonrows::uc(0, "TestLEDs"),
    {"Logging",      1,     7, 0, mpInvalid, mpInvalid, mpInvalid},
    commonrows::uc(2, "LogMessage"),
    commonrows::uc(3, "FpgaAccess"),
    {"CpldAccess",   4,     2, 0, mpInvalid, mpInvalid, mpInvalid},
    {"CpldDaAcc",    5,     2, 0, mpInvalid, mpInvalid, mpInvalid},
    commonrows::uc(6, "Reset"),
    commonrows::uc(11, "PSet"),
    commonrows::uc(12, "CSet"),
    commonrows::uc(13, "PGet"),
    commonrows::uc(14, "PGetResp"),
    {"Fpga2Param",   7,     5, 0, mpInvalid, mpInvalid, mpInvalid},
    {"Fpga2Cmd",     8,     2, 0, mpInvalid, mpInvalid, mpInvalid},
    // Firmware update
    commonrows::uc(369, "FirmUpdDsp"),
    commonrows::uc(370, "FirmUpdFpga"),
    commonrows::uc(374, "FirmUpdCore"),
    commonrows::uc(371, "FirmUpdStat"),
    // Identity
    commonrows::uc(359, "GetHwType"),
    commonrows::uc(360, "GetHwId"),
    commonrows::uc(367, "PrgProgIds"),
    // Data channels
    commonrows::uc(48, "ChanConnect"),
    commonrows::uc(49, "ChanADC"),
    commonrows::uc(50, "ChanPoints"),
    commonrows::uc(51, "ChanAverage"),
    // Telegram loss, firmware versions and information
    commonrows::uc(271, "DataLostMe"),
    {"DataLost",     272,   0, 0, mpInvalid, mpInvalid, mpUcTell},
    commonrows::uc(273, "VerDsp1"),
    commonrows::uc(274, "PrdDsp1"),
    commonrows::uc(275, "VerDsp2"),
    commonrows::uc(276, "PrdDsp2"),
    commonrows::uc(277, "VerDsp3"),
    commonrows::uc(278, "PrdDsp3"),
    commonrows::uc(279, "VerFpga1"),
    commonrows::uc(280, "PrdFpga1"),
    commonrows::uc(281, "VerFpga2"),
    commonrows::uc(282, "PrdFpga2"),
    commonrows::uc(283, "VerFpga3"),
    commonrows::uc(284, "PrdFpga3"),
    commonrows::uc(576, "VerDsp1Fl"),
    commonrows::uc(577, "PrdDsp1Fl"),
    commonrows::uc(578, "VerDsp2Fl"),
    commonrows::uc(579, "PrdDsp2Fl"),
    commonrows::uc(580, "VerDsp3Fl"),
    commonrows::uc(581, "PrdDsp3Fl"),
    commonrows::uc(582, "VerFpga1Fl"),
    commonrows::uc(583, "PrdFpga1Fl"),
    commonrows::uc(584, "VerFpga2Fl"),
    commonrows::uc(585, "PrdFpga2Fl"),
    commonrows::uc(586, "VerFpga3Fl"),
    commonrows::uc(587, "PrdFpga3Fl"),
    commonrows::uc(1656, "SaveFpgaInfo"),
    // Network
    commonrows::uc(390, "NetworkAdr"),
    commonrows::uc(391, "NetworkSub"),
    commonrows::uc(392, "NetworkGate"),
    commonrows::uc(395, "NetworkSave"),
    {"NOP",          322,   0, 0, mpInvalid, mpInvalid, mpUcTell},
    // Telegram flow
    commonrows::uc(324, "Wait"),
    commonrows::uc(325, "AsyncEn"),
    commonrows::uc(326, "DataEn"),
    // Factory settings, serial number, network
    commonrows::uc(5890, "FactUnlock"),
    {"FactSave",     5891,  0, 0, mpInvalid, mpInvalid, mpUcTell},
    commonrows::uc(5892, "FactStatus"),
    {"SerialNo",     1647,  0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"MirrorDspLog", 414,   0, 0, mpInvalid, mpInvalid, mpInvalid},
    {"LanEn",        1645,  0, 0, mpInvalid, mpInvalid, mpUcTell},
    commonrows::uc(393, "NetworkMacL"),
    commonrows::uc(394, "NetworkMacH"),
};
// clang-format on

constexpr auto ucTable = [] {
    imagetable::Table<248> t;
    t.append(device);
    bool inProduct = false;
    for (const Row& r : kelta::cs) {
        inProduct = inProduct || r.address == kelta::FIRST_PRODUCT;
        if (inProduct && !kelta::clientOnly(r.address)) {
            const bool status = r.address == 1028;
            t.appendRow({r.name, r.address, r.count, 0, mpInvalid, mpInvalid,
                         status ? mpCsKeltc : mpUcTell});
        }
        if (r.address == kelta::LAST_PRODUCT) break;
    }
    return t;
}();
static_assert(ucTable.size == 248, "Kelta controller-side table");

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
auto dataTable = ucTable;

DataModelFactory f(ProductCode::Kelta, dataTable.rows, nullptr, false, nullptr);

}  // namespace

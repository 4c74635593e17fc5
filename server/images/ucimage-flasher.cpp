// Controller-side table of the flasher image: the core parameters the controller
// acknowledges and reports, with the product code, the factory-settings deletion
// and the network switch, and the serial number reported.

#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"

namespace {

using imagetable::NEVER_VALID;
using imagetable::PER_CHANNEL;
using imagetable::Row;

// clang-format off
constexpr Row rows[] = {
    // name, address, count, flags, ACK, (unused), TELL
    {"TestLEDs",     0,    0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"LogMessage",   2,    0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"FpgaAccess",   3,    12,          0,           mpInvalid, mpInvalid, mpInvalid},
    {"CpldAccess",   4,    2,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"CpldDaAcc",    5,    2,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"Reset",        6,    0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"PSet",         11,   0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"CSet",         12,   0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"PGet",         13,   0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"PGetResp",     14,   0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"ProdCode",     15,   0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"Fpga2Param",   7,    5,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"Fpga2Cmd",     8,    2,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"FirmUpdDsp",   369,  0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"FirmUpdFpga",  370,  0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"FirmUpdCore",  374,  0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"FirmUpdStat",  371,  0,           0,           mpInvalid, mpInvalid, mpCsMflash},
    {"NetworkAdr",   390,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"NetworkSub",   391,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"NetworkGate",  392,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"NetworkMacL",  393,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"NetworkMacH",  394,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"NetworkSave",  395,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"DebugFilter",  87,   6,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"GetHwType",    359,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"GetHwId",      360,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"PrgProgIds",   367,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"ChanConnect",  48,   PER_CHANNEL, 0,           mpInvalid, mpInvalid, mpInvalid},
    {"ChanADC",      49,   PER_CHANNEL, 0,           mpInvalid, mpInvalid, mpInvalid},
    {"ChanPoints",   50,   PER_CHANNEL, 0,           mpInvalid, mpInvalid, mpInvalid},
    {"ChanAverage",  51,   PER_CHANNEL, 0,           mpInvalid, mpInvalid, mpInvalid},
    {"AdSampleClk",  52,   0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"DataLostMe",   271,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"DataLost",     272,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VerDsp1",      273,  7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"PrdDsp1",      274,  7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VerDsp2",      275,  7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"PrdDsp2",      276,  7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VerDsp3",      277,  7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"PrdDsp3",      278,  7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VerFpga1",     279,  7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"PrdFpga1",     280,  7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VerFpga2",     281,  7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"PrdFpga2",     282,  7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VerFpga3",     283,  7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"PrdFpga3",     284,  7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VerDsp1Fl",    576,  7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"PrdDsp1Fl",    577,  7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VerDsp2Fl",    578,  7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"PrdDsp2Fl",    579,  7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VerDsp3Fl",    580,  7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"PrdDsp3Fl",    581,  7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VerFpga1Fl",   582,  7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"PrdFpga1Fl",   583,  7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VerFpga2Fl",   584,  7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"PrdFpga2Fl",   585,  7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"VerFpga3Fl",   586,  7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"PrdFpga3Fl",   587,  7,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"NOP",          322,  0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"Wait",         324,  0,           NEVER_VALID, mpInvalid, mpInvalid, mpInvalid},
    {"AsyncEn",      325,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"DataEn",       326,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"Sample",       323,  PER_CHANNEL, NEVER_VALID, mpInvalid, mpInvalid, mpInvalid},
    {"Reserved",     768,  0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"Reserved",     769,  0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"Reserved",     770,  0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"Reserved",     771,  0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"Reserved",     772,  0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"Reserved",     773,  0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"Reserved",     774,  0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"Reserved",     775,  0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"Reserved",     776,  0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"Reserved",     777,  0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"SerialNo",     1647, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"LanEn",        1645, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"SaveFpgaInfo", 1656, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"MirrorDspLog", 414,  0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"DelFactSett",  415,  0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"FactUnlock",   5890, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"FactSave",     5891, 0,           0,           mpInvalid, mpInvalid, mpInvalid},
    {"FactStatus",   5892, 0,           0,           mpInvalid, mpInvalid, mpUcTell},
};
// clang-format on

constexpr auto ucTable = imagetable::tableOf<81>(rows);
static_assert(ucTable.size == 81, "flasher controller-side table");

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
auto dataTable = ucTable;

DataModelFactory f(ProductCode::Flasher, dataTable.rows, nullptr, false, nullptr);

}  // namespace

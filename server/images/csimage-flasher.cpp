// Client-side table of the flasher image, which serves the maintenance of a
// controller's firmware and settings: the core parameters in an order of their
// own, the product code and factory-settings deletion a client may write, and
// the file transfer onto the server's machine. It makes no server module.

#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/coreblock.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"

namespace {

using imagetable::PER_CHANNEL;
using imagetable::Row;
using imagetable::SECRET;
using imagetable::START_GET;
using imagetable::START_SET;

// clang-format off
constexpr Row rows[] = {
    // name, address, count, flags, SET, GET, DO
    {"TestLEDs",     0,    0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"LogMessage",   2,    0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FpgaAccess",   3,    12,          0,         mpCsDebug,  mpCsGet,   mpInvalid},
    {"CpldAccess",   4,    3,           0,         mpCsDebug,  mpCsGet,   mpInvalid},
    {"CpldDaAcc",    5,    3,           0,         mpCsDebug,  mpCsGet,   mpInvalid},
    {"Reset",        6,    0,           0,         mpCsSet,    mpInvalid, mpInvalid},
    {"Fpga2Param",   7,    5,           0,         mpCsDebug,  mpCsGet,   mpInvalid},
    {"Fpga2Cmd",     8,    2,           0,         mpCsDebug,  mpCsGet,   mpInvalid},
    {"SrvSlowDown",  9,    0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"PSet",         11,   0,           0,         mpCsSet,    mpInvalid, mpInvalid},
    {"CSet",         12,   0,           0,         mpCsSet,    mpInvalid, mpInvalid},
    {"PGet",         13,   0,           0,         mpCsSet,    mpInvalid, mpInvalid},
    {"PGetResp",     14,   0,           0,         mpInvalid,  mpInvalid, mpInvalid},
    {"ProdCode",     15,   0,           0,         mpCsSet,    mpInvalid, mpInvalid},
    {"MiniFlash",    4323, 0,           0,         mpCsMflash, mpInvalid, mpInvalid},
    {"NetworkAdr",   390,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"NetworkSub",   391,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"NetworkGate",  392,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"NetworkMacL",  393,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"NetworkMacH",  394,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"NetworkSave",  395,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"Nop",          322,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"DebugFilter",  87,   6,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"GetHwType",    359,  0,           START_GET, mpInvalid,  mpCsGet,   mpInvalid},
    {"GetHwId",      360,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"PrgProgIds",   367,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"SessionId",    399,  0,           0,         mpInvalid,  mpCsGet,   mpInvalid},
    {"GenericTel",   4143, 4,           0,         mpCsDebug,  mpCsGet,   mpInvalid},
    {"DataLostMe",   271,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"DataLost",     272,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"VerDsp1",      273,  7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"PrdDsp1",      274,  7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"VerDsp2",      275,  7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"PrdDsp2",      276,  7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"VerDsp3",      277,  7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"PrdDsp3",      278,  7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"VerFpga1",     279,  7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"PrdFpga1",     280,  7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"VerFpga2",     281,  7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"PrdFpga2",     282,  7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"VerFpga3",     283,  7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"PrdFpga3",     284,  7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"VerDsp1Fl",    576,  7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"PrdDsp1Fl",    577,  7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"VerDsp2Fl",    578,  7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"PrdDsp2Fl",    579,  7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"VerDsp3Fl",    580,  7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"PrdDsp3Fl",    581,  7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"VerFpga1Fl",   582,  7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"PrdFpga1Fl",   583,  7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"VerFpga2Fl",   584,  7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"PrdFpga2Fl",   585,  7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"VerFpga3Fl",   586,  7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"PrdFpga3Fl",   587,  7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"ChanConnect",  48,   PER_CHANNEL, START_SET, mpCsChan,   mpCsGet,   mpInvalid},
    {"ChanADC",      49,   PER_CHANNEL, START_SET, mpCsChan,   mpCsGet,   mpInvalid},
    {"ChanPoints",   50,   PER_CHANNEL, START_SET, mpCsChan,   mpCsGet,   mpInvalid},
    {"ChanAverage",  51,   PER_CHANNEL, START_SET, mpCsChan,   mpCsGet,   mpInvalid},
    {"ChanDGroup",   59,   PER_CHANNEL, START_SET, mpCsChan,   mpCsGet,   mpInvalid},
    {"AdSampleClk",  52,   0,           START_GET, mpInvalid,  mpCsGet,   mpInvalid},
    {"ChanAvgMax",   53,   PER_CHANNEL, START_SET, mpCsChan,   mpCsGet,   mpInvalid},
    {"ChanSamples",  54,   PER_CHANNEL, 0,         mpCsChan,   mpCsGet,   mpInvalid},
    {"ChanLocked",   57,   PER_CHANNEL, 0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"Wait",         324,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"AsyncEn",      325,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"DataEn",       326,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"SrvMsgId",     4240, 0,           0,         mpInvalid,  mpInvalid, mpInvalid},
    {"SrvMsgPar",    4241, 0,           0,         mpInvalid,  mpInvalid, mpInvalid},
    {"SrvTraceFlg",  4256, 0,           0,         mpIntern,   mpInvalid, mpInvalid},
    {"SrvShut",      4257, 0,           0,         mpIntern,   mpInvalid, mpInvalid},
    {"RegPollRate",  4104, 0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"SoftSpRun",    4208, 0,           0,         mpCsSoSp,   mpCsGet,   mpInvalid},
    {"SoftSpStart",  4209, 0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"SoftSpEnd",    4210, 0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"SoftSpSteps",  4211, 0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"SoftSpUnitX",  4212, 0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"SoftSpFwbw",   4213, 0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"Reserved",     768,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"Reserved",     769,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"Reserved",     770,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"Reserved",     771,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"Reserved",     772,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"Reserved",     773,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"Reserved",     774,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"Reserved",     775,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"Reserved",     776,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"Reserved",     777,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"SerialNo",     1647, 0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"LanEn",        1645, 0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"SaveFpgaInfo", 1656, 0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"MirrorDspLog", 414,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"DelFactSett",  415,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FactUnlock",   5890, 0,           SECRET,    mpCsSet,    mpCsGet,   mpInvalid},
    {"FactSave",     5891, 0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FactStatus",   5892, 0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FtStart",      4320, 0,           0,         mpCsFile,   mpInvalid, mpInvalid},
    {"FtData",       4321, 0,           0,         mpCsFile,   mpInvalid, mpInvalid},
    {"FtFinish",     4322, 0,           0,         mpCsFile,   mpInvalid, mpInvalid},
};
// clang-format on

constexpr auto csTable = imagetable::tableOf<98>(rows);
static_assert(csTable.size == 98, "flasher client-side table");

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
auto dataTable = csTable;

void initDate(const Row* row, GenericDate* element) {
    imagetable::applyInitValues(coreblock::initValues, row, element);
}

DataModelFactory f(ProductCode::Flasher, dataTable.rows, initDate, true, nullptr);

}  // namespace

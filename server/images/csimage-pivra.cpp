// Client-side table of the Pivra time tagger (a converter with eight inputs), its
// initial values and its server module, the time-tag data module that computes
// the photon statistics. The table keeps an order of its own and names every
// row; the signal-conditioning type at 960 and the four settings it stands for
// (962, 964 to 966) follow each other through their makers.

#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"
#include "server/modules/fexadatagen.h"

namespace {

using imagetable::PER_CHANNEL;
using imagetable::Row;
using imagetable::SECRET;
using imagetable::START_GET;
using imagetable::START_SET;

// clang-format off
constexpr Row rows[] = {
    // name, address, count, flags, SET, GET, DO
    {"TestLEDs",     0,     0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"LogMessage",   2,     0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FpgaAccess",   3,     12,          0,         mpCsDebug,  mpCsGet,   mpInvalid},
    {"CpldAccess",   4,     3,           0,         mpCsDebug,  mpCsGet,   mpInvalid},
    {"CpldDaAcc",    5,     3,           0,         mpCsDebug,  mpCsGet,   mpInvalid},
    {"Reset",        6,     0,           0,         mpCsSet,    mpInvalid, mpInvalid},
    {"Fpga2Param",   7,     5,           0,         mpCsDebug,  mpCsGet,   mpInvalid},
    {"Fpga2Cmd",     8,     2,           0,         mpCsDebug,  mpCsGet,   mpInvalid},
    {"SrvSlowDown",  9,     0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"PSet",         11,    0,           0,         mpCsSet,    mpInvalid, mpInvalid},
    {"CSet",         12,    0,           0,         mpCsSet,    mpInvalid, mpInvalid},
    {"PGet",         13,    0,           0,         mpCsSet,    mpInvalid, mpInvalid},
    {"PGetResp",     14,    0,           0,         mpInvalid,  mpInvalid, mpInvalid},
    {"MiniFlash",    4323,  0,           0,         mpCsMflash, mpInvalid, mpInvalid},
    {"NetworkAdr",   390,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"NetworkSub",   391,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"NetworkGate",  392,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"NetworkMacL",  393,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"NetworkMacH",  394,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"NetworkSave",  395,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"SerialNo",     1647,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FactUnlock",   5890,  0,           SECRET,    mpCsSet,    mpCsGet,   mpInvalid},
    {"FactSave",     5891,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FactStatus",   5892,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"DebugFilter",  87,    6,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"GetHwType",    359,   0,           START_GET, mpInvalid,  mpCsGet,   mpInvalid},
    {"GetHwId",      360,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"PrgProgIds",   367,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"SessionId",    399,   0,           0,         mpInvalid,  mpCsGet,   mpInvalid},
    {"GenericTel",   4143,  4,           0,         mpCsDebug,  mpCsGet,   mpInvalid},
    {"DataLostMe",   271,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"DataLost",     272,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"VerDsp1",      273,   7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"PrdDsp1",      274,   7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"VerDsp2",      275,   7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"PrdDsp2",      276,   7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"VerDsp3",      277,   7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"PrdDsp3",      278,   7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"VerFpga1",     279,   7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"PrdFpga1",     280,   7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"VerFpga2",     281,   7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"PrdFpga2",     282,   7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"VerFpga3",     283,   7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"PrdFpga3",     284,   7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"VerDsp1Fl",    576,   7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"PrdDsp1Fl",    577,   7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"VerDsp2Fl",    578,   7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"PrdDsp2Fl",    579,   7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"VerDsp3Fl",    580,   7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"PrdDsp3Fl",    581,   7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"VerFpga1Fl",   582,   7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"PrdFpga1Fl",   583,   7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"VerFpga2Fl",   584,   7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"PrdFpga2Fl",   585,   7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"VerFpga3Fl",   586,   7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"PrdFpga3Fl",   587,   7,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"SaveFpgaInfo", 1656,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"ChanConnect",  48,    PER_CHANNEL, START_SET, mpCsSet,    mpCsGet,   mpInvalid},
    {"ChanADC",      49,    PER_CHANNEL, START_SET, mpCsChan,   mpCsGet,   mpInvalid},
    {"ChanPoints",   50,    PER_CHANNEL, START_SET, mpCsSet,    mpCsGet,   mpInvalid},
    {"ChanAverage",  51,    PER_CHANNEL, START_SET, mpCsSet,    mpCsGet,   mpInvalid},
    {"ChanDGroup",   59,    PER_CHANNEL, START_SET, mpCsChan,   mpCsGet,   mpInvalid},
    {"AdSampleClk",  52,    0,           START_GET, mpInvalid,  mpCsGet,   mpInvalid},
    {"ChanAvgMax",   53,    PER_CHANNEL, START_SET, mpCsChan,   mpCsGet,   mpInvalid},
    {"ChanSamples",  54,    PER_CHANNEL, 0,         mpCsChan,   mpCsGet,   mpInvalid},
    {"ChanLocked",   57,    PER_CHANNEL, 0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"Wait",         324,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"AsyncEn",      325,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"DataEn",       326,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"SrvMsgId",     4240,  0,           0,         mpInvalid,  mpInvalid, mpInvalid},
    {"SrvMsgPar",    4241,  0,           0,         mpInvalid,  mpInvalid, mpInvalid},
    {"SrvTraceFlg",  4256,  0,           0,         mpIntern,   mpInvalid, mpInvalid},
    {"SrvShut",      4257,  0,           0,         mpIntern,   mpInvalid, mpInvalid},
    {"RegPollRate",  4104,  0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"Reserved",     768,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"Reserved",     769,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"Reserved",     770,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"Reserved",     771,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"Reserved",     772,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"Reserved",     773,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"Reserved",     774,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"Reserved",     775,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"Reserved",     776,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"Reserved",     777,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"MirrorIn",     400,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"MirrorOut",    401,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"MirrorCmd",    402,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"Generic",      778,   20,          0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"GenericCmd",   779,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"GenericFct",   780,   20,          0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"TdcChEn",      678,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"TdcSelfCh",    672,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"TdcSelfCh",    673,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"TdcSelfCh",    674,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"TdcSelfCh",    675,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"TdcDataLost",  676,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"TdcRunReq",    677,   0,           START_SET, mpCsSet,    mpCsGet,   mpInvalid},
    {"TdcCoinct",    679,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"TdcExp",       680,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"TdcRes",       681,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"TdcTerm",      682,   0,           START_SET, mpCsSet,    mpCsGet,   mpInvalid},
    {"PivraFexa",    683,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"PivraMulti",   685,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FexaBinCnt",   925,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FexaExpos",    926,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FexaNoise",    927,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FexaReset",    928,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FexaHist",     929,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FexaSimMode",  930,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FexaFitMode",  931,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FexaDetShft",  932,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FexaDetJit",   933,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FexaRate1",    934,   0,           0,         mpInvalid,  mpCsGet,   mpInvalid},
    {"FexaRate2",    935,   0,           0,         mpInvalid,  mpCsGet,   mpInvalid},
    {"FexaEvts1",    936,   0,           0,         mpInvalid,  mpCsGet,   mpInvalid},
    {"FexaEvts2",    937,   0,           0,         mpInvalid,  mpCsGet,   mpInvalid},
    {"FexaIntTime",  938,   0,           0,         mpInvalid,  mpCsGet,   mpInvalid},
    {"FexaFitRc",    939,   0,           0,         mpInvalid,  mpCsGet,   mpInvalid},
    {"FexaG2ZeF",    941,   0,           0,         mpInvalid,  mpCsGet,   mpInvalid},
    {"FexaG2Zero",   940,   0,           0,         mpInvalid,  mpCsGet,   mpInvalid},
    {"FexaG2Norm",   942,   0,           0,         mpInvalid,  mpCsGet,   mpInvalid},
    {"FexaThermA",   944,   3,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FexaThermB",   945,   3,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FexaThermC",   946,   3,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FexaSinglT",   947,   3,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FexaAntibP",   948,   3,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FexaAntibC",   949,   3,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FexaAntibTa",  950,   3,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FexaAntibTb",  951,   3,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FexaG2In1",    952,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FexaG2In2",    953,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FexaDelay",    957,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FexaDelayHW",  958,   8,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FexaDelay",    959,   8,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FexaScType",   960,   8,           0,         mpCsScnd,   mpCsGet,   mpInvalid},
    {"FexaDivider",  963,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FexaDivComp",  961,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FexaExtReset", 968,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FexaExtInp",   967,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"FexaSigCond",  962,   8,           START_GET, mpCsSet,    mpCsScndG, mpInvalid},
    {"FexaExtTerm",  964,   8,           START_GET, mpCsSet,    mpCsScndG, mpInvalid},
    {"FexaExtThrs",  965,   8,           START_GET, mpCsSet,    mpCsScndG, mpInvalid},
    {"FexaExtSlop",  966,   8,           START_GET, mpCsSet,    mpCsScndG, mpInvalid},
    {"FtStart",      4320,  0,           0,         mpCsFile,   mpInvalid, mpInvalid},
    {"FtData",       4321,  0,           0,         mpCsFile,   mpInvalid, mpInvalid},
    {"FtFinish",     4322,  0,           0,         mpCsFile,   mpInvalid, mpInvalid},
    {"ChanPtsInt",   40960, 0,           0,         mpInvalid,  mpInvalid, mpInvalid},
    {"LckinFIntern", 4180,  0,           0,         mpInvalid,  mpInvalid, mpInvalid},
};
// clang-format on

constexpr auto csTable = imagetable::tableOf<148>(rows);
static_assert(csTable.size == 148, "Pivra client-side table");

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
auto dataTable = csTable;

// The core image's known zeros, the data-lost flag and poll rate, calibration
// and termination sent at start-up, the histogram size and exposure, and the
// first two inputs correlated.
constexpr imagetable::InitValue initValues[] = {
    {3, 0, 4, 0},     {4, 0, 2, 0},    {5, 0, 2, 0},    {7, 0, 2, 0},   {8, 0, 1, 0},
    {4143, 0, 3, 0},  {271, 0, 0, 0},  {4104, 0, 0, 0}, {677, 0, 0, 1}, {682, 0, 0, 1},
    {925, 0, 0, 256}, {926, 0, 0, 10}, {952, 0, 0, 0},  {953, 0, 0, 1},
};

void initDate(const Row* row, GenericDate* element) {
    imagetable::applyInitValues(initValues, row, element);
}

SrvModule* moduleFactory(int index) {
    return index == 0 ? new FexaDataGen() : nullptr;
}

DataModelFactory f(ProductCode::Pivra, dataTable.rows, initDate, true, moduleFactory);

}  // namespace

// Client-side table of the core image: the parameters every controller has
// (diagnostics, identity and firmware versions, factory settings, firmware
// update, data channels, network) and the server's own control parameters.
// Newer product images begin with these rows, so keep their order: start-up
// GETs go out in table order.

#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/images.h"

namespace {

using Row = GenericDate::DateStatics;

constexpr int32_t PER_CHANNEL = -1;  // one value per data and soft channel
constexpr int32_t START_GET = GenericDate::FLAG_REPLAY_GET;
constexpr int32_t SECRET = GenericDate::FLAG_SECRET;

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
// clang-format off
Row dataTable[] = {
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
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};
// clang-format on

// The command parameters of the debug procedure start out as known zeros, so a
// client's first GET of them is answered without a round trip to the controller.
struct KnownZeros {
    int32_t address;
    int indices;  // indices 0 to indices - 1
};
const KnownZeros knownZeros[] = {{3, 5}, {4, 3}, {5, 3}, {4143, 4}, {7, 3}, {8, 2}};

void initDate(const Row* row, GenericDate* element) {
    for (const KnownZeros& k : knownZeros) {
        if (k.address != row->address) continue;
        for (int i = 0; i < k.indices; ++i) element->setInt32(0, i);
    }
}

DataModelFactory f(ProductCode::Core, dataTable, initDate, true, nullptr);

}  // namespace

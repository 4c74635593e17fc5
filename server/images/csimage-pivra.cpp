// Client-side table of the Pivra time tagger (a converter with eight inputs), its
// initial values and its server module, the time-tag data module that computes
// the photon statistics. The table keeps an order of its own and names every
// row; the signal-conditioning type at 960 and the four settings it stands for
// (962, 964 to 966) follow each other through their makers.

#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/commonrows.h"
#include "server/images/coreblock.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"
#include "server/images/tolvotables.h"
#include "server/modules/fexadatagen.h"

namespace {

using imagetable::Row;
using imagetable::START_GET;
using imagetable::START_SET;

// clang-format off
// After the reserved words.
constexpr Row mirror[] = {
    // name, address, count, flags, SET, GET, DO
    {"MirrorIn",     400,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"MirrorOut",    401,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"MirrorCmd",    402,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
};

// After the converter rows Tolvo has too: the termination, sent at every start,
// and the converter's modes.
constexpr Row converter[] = {
    // name, address, count, flags, SET, GET, DO
    {"TdcTerm",      682,   0,           START_SET, mpCsSet,    mpCsGet,   mpInvalid},
    {"PivraFexa",    683,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
    {"PivraMulti",   685,   0,           0,         mpCsSet,    mpCsGet,   mpInvalid},
};

// After the time-tag data module's settings and results: the delays and signal
// conditioning of the eight inputs.
constexpr Row inputs[] = {
    // name, address, count, flags, SET, GET, DO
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
};
// clang-format on

// The common rows without Nop, the soft spectroscopy and the network switch, the
// serial number and factory settings behind the network rows, the channel rows' connection,
// points and averaging stored and sent as they come; then the converter and the
// time-tag data module's rows as Tolvo has them, with a single value of the
// detector shift and jitter and a plain read of the channel enable.
constexpr auto csTable = [] {
    imagetable::Table<148> t;
    t.appendSpan(commonrows::cs, 0, 395)
        .appendSpan(commonrows::cs, 1647, 1647)
        .appendSpan(commonrows::cs, 5890, 5892)
        .appendSpan(commonrows::cs, 87, 587)
        .appendSpan(commonrows::cs, 1656, 1656)
        .appendSpan(commonrows::cs, 48, 4104)
        .appendSpan(commonrows::cs, 768, 777)
        .append(mirror)
        .appendSpan(coreblock::cs, 778, 780)
        .appendSpan(tolvo::csProduct, 678, 681)
        .append(converter)
        .appendSpan(tolvo::csProduct, 925, 942)
        .appendSpan(tolvo::csProduct, 944, 951)
        .appendSpan(tolvo::csProduct, 952, 953)
        .append(inputs)
        .appendSpan(commonrows::cs, 4320, 4322)
        .append(commonrows::csInternal)
        .withSlot1({48, 50, 51}, mpCsSet)
        .withSlot2({678}, mpCsGet)
        .withCount({932, 933}, 0);
    return t;
}();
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

// Client-side table of the Mox lamp house controller: the whole core block, then
// 42 named product rows the server stores, forwards and reports without
// interpreting them. A module factory is registered that makes no module.

#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/coreblock.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"

namespace {

using imagetable::Row;

// Rows 140 to 181.
// clang-format off
constexpr Row product[] = {
    // name, address, count, flags, SET, GET, DO
    {"ID_VER_ATMEL1",                417,   7, 0, mpCsSet,   mpCsGet, mpInvalid},
    {"ID_PRD_ATMEL1",                418,   7, 0, mpCsSet,   mpCsGet, mpInvalid},
    {"ID_VER_FPGA_BLOK",             287,   7, 0, mpCsSet,   mpCsGet, mpInvalid},
    {"ID_PRD_FPGA_BLOK",             288,   7, 0, mpCsSet,   mpCsGet, mpInvalid},
    {"ID_USER_SAVE",                 16706, 0, 0, mpCsSet,   mpCsGet, mpInvalid},
    {"ID_USER_STATUS",               16707, 0, 0, mpCsSet,   mpCsGet, mpInvalid},
    {"ID_YELT_BLOK_CLR_FACT",        1165,  2, 0, mpCsSet,   mpCsGet, mpInvalid},
    {"ID_MOX_HW_PINS_STATE",         13056, 9, 0, mpInvalid, mpCsGet, mpInvalid},
    {"ID_MOX_INTERLOCK_STATE",       13057, 3, 0, mpInvalid, mpCsGet, mpInvalid},
    {"ID_MOX_IFB_STATE",             13058, 6, 0, mpInvalid, mpCsGet, mpInvalid},
    {"ID_MOX_IGNITION_CONTROL",      13059, 0, 0, mpCsSet,   mpCsGet, mpInvalid},
    {"ID_MOX_IGNITION_RUNNING",      13060, 0, 0, mpInvalid, mpCsGet, mpInvalid},
    {"ID_MOX_DEVICE_STATE",          13061, 0, 0, mpInvalid, mpCsGet, mpInvalid},
    {"ID_MOX_DEVICE_ERROR_STATE",    13062, 0, 0, mpInvalid, mpCsGet, mpInvalid},
    {"ID_MOX_STARTUP_SQC_STATE",     13063, 0, 0, mpInvalid, mpCsGet, mpInvalid},
    {"ID_MOX_POWERUP_SQC_STATE",     13064, 0, 0, mpInvalid, mpCsGet, mpInvalid},
    {"ID_MOX_IGNITION_PULSE_LENGTH", 13065, 0, 0, mpCsSet,   mpCsGet, mpInvalid},
    {"ID_MOX_IGNITION_LSR_POWER",    13066, 0, 0, mpCsSet,   mpCsGet, mpInvalid},
    {"ID_MOX_IGNITION_LSR_SETPOINT", 13067, 0, 0, mpCsSet,   mpCsGet, mpInvalid},
    {"ID_MOX_IGNITION_AUTO",         13088, 0, 0, mpCsSet,   mpCsGet, mpInvalid},
    {"ID_MOX_LASER_MONITOR_MIN",     13068, 0, 0, mpCsSet,   mpCsGet, mpInvalid},
    {"ID_MOX_LASER_READBACK_MIN",    13069, 0, 0, mpCsSet,   mpCsGet, mpInvalid},
    {"ID_MOX_IGNITION_START",        13070, 0, 0, mpCsSet,   mpCsGet, mpInvalid},
    {"ID_MOX_LASER_WARMUP",          13071, 0, 0, mpCsSet,   mpCsGet, mpInvalid},
    {"ID_MOX_LASER_WAIT_FOR_PLASMA", 13072, 0, 0, mpCsSet,   mpCsGet, mpInvalid},
    {"ID_MOX_LASER_PLASMA_MIN",      13073, 0, 0, mpCsSet,   mpCsGet, mpInvalid},
    {"ID_MOX_RS232_LASER_STATUS",    13074, 7, 0, mpCsSet,   mpCsGet, mpInvalid},
    {"ID_MOX_RS232_LASER_CON",       13075, 0, 0, mpCsSet,   mpCsGet, mpInvalid},
    {"ID_MOX_INTK_FM_MIN_ERROR",     13078, 2, 0, mpCsSet,   mpCsGet, mpInvalid},
    {"ID_MOX_INTK_FM_MAX_WARNING",   13079, 2, 0, mpCsSet,   mpCsGet, mpInvalid},
    {"ID_MOX_RS232_LASER_DEBUG",     13080, 0, 0, mpCsSet,   mpCsGet, mpInvalid},
    {"ID_MOX_LASER_LM",              13081, 0, 0, mpCsSet,   mpCsGet, mpInvalid},
    {"ID_MOX_LASER_POWER_WARNING",   13082, 2, 0, mpCsSet,   mpCsGet, mpInvalid},
    {"ID_MOX_LASER_POWER_MAX_ERROR", 13083, 2, 0, mpCsSet,   mpCsGet, mpInvalid},
    {"ID_MOX_PLASMA_MONITOR",        13084, 7, 0, mpCsSet,   mpCsGet, mpInvalid},
    {"ID_MOX_LAMPHOUSE_TEMP",        13076, 0, 0, mpCsSet,   mpCsGet, mpInvalid},
    {"ID_MOX_LASER_PLASMA_BURNING",  13089, 0, 0, mpInvalid, mpCsGet, mpInvalid},
    {"ID_MOX_LASER_FAN_RPS",         13090, 6, 0, mpInvalid, mpCsGet, mpInvalid},
    {"ID_MOX_LASER_FAN_STATUS",      13091, 0, 0, mpInvalid, mpCsGet, mpInvalid},
    {"ID_MOX_OPERATING_SECONDS",     13085, 2, 0, mpCsSet,   mpCsGet, mpInvalid},
    {"ID_MOX_OPERATING_SEC_RESET",   13086, 0, 0, mpCsSet,   mpCsGet, mpInvalid},
    {"ID_MOX_TOOL_PC",               13087, 0, 0, mpCsSet,   mpCsGet, mpInvalid},
};
// clang-format on

constexpr auto csTable = [] {
    imagetable::Table<181> t;
    t.append(coreblock::cs).append(product);
    return t;
}();
static_assert(csTable.size == 181, "Mox client-side table");

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
auto dataTable = csTable;

// The core image's known zeros and the data-lost flag.
constexpr imagetable::InitValue initValues[] = {
    {3, 0, 4, 0}, {4, 0, 2, 0},   {5, 0, 2, 0},    {7, 0, 2, 0},
    {8, 0, 1, 0}, {271, 0, 0, 0}, {4143, 0, 3, 0},
};

void initDate(const Row* row, GenericDate* element) {
    imagetable::applyInitValues(initValues, row, element);
}

SrvModule* moduleFactory(int) {
    return nullptr;
}

DataModelFactory f(ProductCode::Mox, dataTable.rows, initDate, true, moduleFactory);

}  // namespace

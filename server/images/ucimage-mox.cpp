// Controller-side table of the Mox lamp house controller: the whole core block,
// then the same 42 product rows, each reported by the controller.

#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/coreblock.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"

namespace {

using imagetable::Row;

// Rows 90 to 131.
// clang-format off
constexpr Row product[] = {
    // name, address, count, flags, ACK, (unused), TELL
    {"ID_VER_ATMEL1",                417,   7, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_PRD_ATMEL1",                418,   7, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_VER_FPGA_BLOK",             287,   7, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_PRD_FPGA_BLOK",             288,   7, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_USER_SAVE",                 16706, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_USER_STATUS",               16707, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_YELT_BLOK_CLR_FACT",        1165,  2, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_HW_PINS_STATE",         13056, 9, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_INTERLOCK_STATE",       13057, 3, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_IFB_STATE",             13058, 6, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_IGNITION_CONTROL",      13059, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_IGNITION_RUNNING",      13060, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_DEVICE_STATE",          13061, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_DEVICE_ERROR_STATE",    13062, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_STARTUP_SQC_STATE",     13063, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_POWERUP_SQC_STATE",     13064, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_IGNITION_PULSE_LENGTH", 13065, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_IGNITION_LSR_POWER",    13066, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_IGNITION_LSR_SETPOINT", 13067, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_IGNITION_AUTO",         13088, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_LASER_MONITOR_MIN",     13068, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_LASER_READBACK_MIN",    13069, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_IGNITION_START",        13070, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_LASER_WARMUP",          13071, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_LASER_WAIT_FOR_PLASMA", 13072, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_LASER_PLASMA_MIN",      13073, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_RS232_LASER_STATUS",    13074, 7, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_RS232_LASER_CON",       13075, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_INTK_FM_MIN_ERROR",     13078, 2, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_INTK_FM_MAX_WARNING",   13079, 2, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_RS232_LASER_DEBUG",     13080, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_LASER_LM",              13081, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_LASER_POWER_WARNING",   13082, 2, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_LASER_POWER_MAX_ERROR", 13083, 2, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_PLASMA_MONITOR",        13084, 7, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_LAMPHOUSE_TEMP",        13076, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_LASER_PLASMA_BURNING",  13089, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_LASER_FAN_RPS",         13090, 6, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_LASER_FAN_STATUS",      13091, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_OPERATING_SECONDS",     13085, 2, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_OPERATING_SEC_RESET",   13086, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"ID_MOX_TOOL_PC",               13087, 0, 0, mpInvalid, mpInvalid, mpUcTell},
};
// clang-format on

constexpr auto ucTable = [] {
    imagetable::Table<131> t;
    t.append(coreblock::uc).append(product);
    return t;
}();
static_assert(ucTable.size == 131, "Mox controller-side table");

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
auto dataTable = ucTable;

DataModelFactory f(ProductCode::Mox, dataTable.rows, nullptr, false, nullptr);

}  // namespace

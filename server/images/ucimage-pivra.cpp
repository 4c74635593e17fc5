// Controller-side table of the Pivra time tagger: what the device acknowledges
// and reports. The photon-statistics settings and results have no row here; the
// server keeps them itself.

#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/commonrows.h"
#include "server/images/coreblock.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"
#include "server/images/tolvotables.h"

namespace {

using imagetable::Row;

// clang-format off
// After the reserved words.
constexpr Row mirror[] = {
    // name, address, count, flags, ACK, (unused), TELL
    {"MirrorIn",     400,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"MirrorOut",    401,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"MirrorCmd",    402,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
};

// After the converter rows Tolvo has too: the termination, the converter's
// modes, and the delays and signal conditioning of the eight inputs.
constexpr Row product[] = {
    // name, address, count, flags, ACK, (unused), TELL
    {"TdcTerm",      682,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"PivraFexa",    683,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"PivraMulti",   685,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"FexaDelay",    957,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"FexaDelayHW",  958,  8,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"FexaDivider",  963,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"FexaExtReset", 968,  0,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"FexaSigCond",  962,  8,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"FexaExtTerm",  964,  8,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"FexaExtThrs",  965,  8,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"FexaExtSlop",  966,  8,           0,           mpInvalid, mpInvalid, mpUcTell},
    {"FexaScType",   960,  8,           0,           mpInvalid, mpInvalid, mpUcTell},
};
// clang-format on

// The common rows without the sample clock and the network switch, the serial
// number (never reported) and the factory settings behind the network rows.
constexpr auto ucTable = [] {
    imagetable::Table<104> t;
    t.appendSpan(commonrows::uc, 0, 395)
        .appendRow(coreblock::ucRow(1647, "SerialNo"))
        .appendSpan(commonrows::uc, 5890, 5892)
        .appendSpan(commonrows::uc, 87, 51)
        .appendSpan(commonrows::uc, 271, 587)
        .appendSpan(commonrows::uc, 1656, 1656)
        .appendSpan(commonrows::uc, 322, 777)
        .append(mirror)
        .appendSpan(coreblock::uc, 778, 780)
        .appendSpan(tolvo::ucProduct, 678, 681)
        .append(product);
    return t;
}();
static_assert(ucTable.size == 104, "Pivra controller-side table");

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
auto dataTable = ucTable;

DataModelFactory f(ProductCode::Pivra, dataTable.rows, nullptr, false, nullptr);

}  // namespace

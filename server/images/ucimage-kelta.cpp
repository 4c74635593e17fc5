// Controller-side table of the Kelta positioner controller: the common and
// device rows, then the client side's product rows as the controller holds them
// (no flags, reported by the controller), less the rows the server fills or
// carries out itself. The status word's report is split by the server.

#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/commonrows.h"
#include "server/images/coreblock.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"
#include "server/images/keltarows.h"

namespace {

using imagetable::Row;

// clang-format off
// After TestLEDs.
constexpr Row logging[] = {
    // name, address, count, flags, ACK, (unused), TELL
    {"Logging",      1,     7, 0, mpInvalid, mpInvalid, mpInvalid},
};
// clang-format on

// Rows 1 to 67: the common rows without the debug filter, the sample clock, the
// samples and the reserved words, the network rows behind the firmware versions
// and the factory settings, serial number and network switch behind the telegram
// flow; Nop and the factory save reported.
constexpr auto ucTable = [] {
    imagetable::Table<248> t;
    t.appendSpan(commonrows::uc, 0, 0)
        .append(logging)
        .appendSpan(commonrows::uc, 2, 371)
        .appendSpan(commonrows::uc, 359, 51)
        .appendSpan(commonrows::uc, 271, 587)
        .appendSpan(commonrows::uc, 1656, 1656)
        .appendSpan(commonrows::uc, 390, 392)
        .appendSpan(commonrows::uc, 395, 395)
        .appendSpan(commonrows::uc, 322, 326)
        .appendSpan(commonrows::uc, 5890, 5892)
        .appendSpan(commonrows::uc, 1647, 1647)
        .appendRow(coreblock::ucRow(414, "MirrorDspLog"))
        .appendSpan(commonrows::uc, 1645, 1645)
        .appendSpan(commonrows::uc, 393, 394)
        .withSlot3({322, 5891}, mpUcTell);
    for (const Row& r : kelta::csProduct) {
        if (kelta::clientOnly(r.address)) continue;
        const bool status = r.address == 1028;
        t.appendRow(
            {r.name, r.address, r.count, 0, mpInvalid, mpInvalid, status ? mpCsKeltc : mpUcTell});
    }
    return t;
}();
static_assert(ucTable.size == 248, "Kelta controller-side table");

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
auto dataTable = ucTable;

DataModelFactory f(ProductCode::Kelta, dataTable.rows, nullptr, false, nullptr);

}  // namespace

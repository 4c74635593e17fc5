// Controller-side table of the Tevn product: the whole core block, then the
// client side's product rows as the controller holds them (no flags, no
// unclaimed acknowledgement taken, every row reported but the nine settable
// single values).

#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/images/coreblock.h"
#include "server/images/images.h"
#include "server/images/imagetable.h"
#include "server/images/tevnrows.h"

namespace {

using imagetable::Row;

constexpr auto ucTable = [] {
    imagetable::Table<207> t;
    t.append(coreblock::uc);
    for (const Row& r : tevn::csProduct) {
        Row u = r;
        u.flags = 0;
        u.setProc = mpInvalid;
        u.getProc = mpInvalid;
        u.doProc = tevn::unreported(r.address) ? mpInvalid : mpUcTell;
        t.appendRow(u);
    }
    return t;
}();
static_assert(ucTable.size == 207, "Tevn controller-side table");

// Not const: the build of the first image writes the channel count into the
// per-channel rows, and a restart reads it back from there.
auto dataTable = ucTable;

DataModelFactory g(ProductCode::Tevn, dataTable.rows, nullptr, false, nullptr);

}  // namespace

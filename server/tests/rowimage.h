#pragma once
// An image made straight from a test's own rows, without a registered product:
// every row up to the end row (address -1), in table order, but the addresses
// left out.

#include <memory>
#include <set>

#include "server/engine/datamodel.h"

inline std::unique_ptr<DataModel> rowImage(const GenericDate::DateStatics* rows,
                                           const std::set<int>& without = {}) {
    auto image = std::make_unique<DataModel>();
    for (const GenericDate::DateStatics* r = rows; r->address >= 0; ++r) {
        if (!without.count(r->address)) image->createElement(r);
    }
    return image;
}

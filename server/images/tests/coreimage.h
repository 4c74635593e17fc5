#pragma once
// Shared pieces of the image tests: the product specifications the run script
// serves, loaded once each.

#include <string>

#include "base/testkit/tracecapture.h"

struct ProductSpec;

namespace coretest {

// Data channels plus soft channels of products/core.qdx.
constexpr int CHANNELS = 8 + 2;

// products/core.qdx, loaded once; every test of the program uses it, since the
// first image built writes its channel count into the per-channel rows.
const ProductSpec* coreSpec();

// products/<name>.qdx, loaded once per name; null when it does not load. Each
// product's tables are built from its own file only, so their per-channel rows
// hold that file's channel count.
const ProductSpec* productSpec(const std::string& name);

}  // namespace coretest

#pragma once
// Shared pieces of the core-image tests: the core product specification the run
// script serves, and the trace log captured in a file.

#include <string>

#include "base/testkit/tracecapture.h"

struct ProductSpec;

namespace coretest {

// Data channels plus soft channels of products/core.qdx.
constexpr int CHANNELS = 8 + 2;

// products/core.qdx, loaded once; every test of the program uses it, since the
// first image built writes its channel count into the per-channel rows.
const ProductSpec* coreSpec();

}  // namespace coretest

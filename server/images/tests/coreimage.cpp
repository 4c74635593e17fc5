#include "server/images/tests/coreimage.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/trace.h"
#include "server/productspec/productspec.h"

namespace coretest {

const ProductSpec* coreSpec() {
    static const ProductSpec* spec = productSpecLoad(PRODUCTS_DIR "/core.qdx");
    return spec;
}

}  // namespace coretest

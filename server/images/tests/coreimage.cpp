#include "server/images/tests/coreimage.h"

#include <map>

#include "server/productspec/productspec.h"

namespace coretest {

const ProductSpec* coreSpec() {
    return productSpec("core");
}

const ProductSpec* productSpec(const std::string& name) {
    static std::map<std::string, const ProductSpec*> loaded;
    auto it = loaded.find(name);
    if (it == loaded.end()) {
        it = loaded.emplace(name, productSpecLoad(PRODUCTS_DIR "/" + name + ".qdx")).first;
    }
    return it->second;
}

}  // namespace coretest

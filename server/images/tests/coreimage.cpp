#include "server/images/tests/coreimage.h"

#include <map>
#include <memory>

#include "productspec/productspec.h"

namespace coretest {

const ProductSpec* coreSpec() {
    return productSpec("core");
}

const ProductSpec* productSpec(const std::string& name) {
    // The loader keeps one process-wide record, so each product keeps a copy.
    static std::map<std::string, std::unique_ptr<ProductSpec>> loaded;
    auto it = loaded.find(name);
    if (it == loaded.end()) {
        const ProductSpec* spec = productSpecLoad(PRODUCTS_DIR "/" + name + ".qdx");
        it = loaded.emplace(name, spec ? std::make_unique<ProductSpec>(*spec) : nullptr).first;
    }
    return it->second.get();
}

}  // namespace coretest

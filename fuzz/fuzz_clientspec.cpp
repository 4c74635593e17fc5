// Feeds arbitrary bytes to the client's reader of the product specification as a
// whole .qdx text. A refused text is an Error; a parsed one is either usable, and
// then holds what the client relies on (a code, a server program without a folder
// part, a port, a channel count), or unusable with a reason that names a line.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/error.h"
#include "client/core/clientspec.h"
#include "util/docnode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    Doc doc;
    try {
        doc.setContent(std::string(reinterpret_cast<const char*>(data), size), "input.qdx");
    } catch (const Error&) {
        return 0;
    }
    const DocNode* root = asDocNode(doc.getChild());
    if (!root) return 0;
    ClientProductSpec spec;
    IdValueMap init, expect;
    QString why;
    const bool usable = readClientSpec(root, spec, init, expect, &why);
    if (usable) {
        if (!why.isEmpty() || spec.code == -1 || !isUsableServerName(spec.serverName) ||
            spec.serverPort <= 0 || spec.dataChannels < 0)
            std::abort();
    } else if (root->name == "Productspec" && !why.startsWith(QStringLiteral("line "))) {
        std::abort();
    }
    for (const DataGroup& g : spec.dataGroups)
        if (g.suppressed) std::abort();
    return 0;
}

// Feeds arbitrary bytes as a lithography shape (.ovs) or path (.ovl) file to the
// path reader. It gives a path, none (a shape file without shapes) or an Error;
// an XML error names the file, and a path never grows beyond the million
// commands a polygon may need, so memory stays bounded.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/error.h"
#include "base/xmldoc.h"
#include "client/instruments/shape.h"

namespace {

// One scratch folder for the whole run, removed when the fuzzer exits.
const std::string& scratchFolder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/fuzz_lithofile.XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        return std::string(pattern);
    }();
    static const bool cleanup = [] {
        std::atexit([] {
            std::remove((scratchFolder() + "/shape.ovs").c_str());
            std::remove((scratchFolder() + "/path.ovl").c_str());
            std::remove(scratchFolder().c_str());
        });
        return true;
    }();
    (void)cleanup;
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte only picks the file name; the reader does not look at it.
    const std::string path = scratchFolder() + (size && (data[0] & 1) ? "/shape.ovs" : "/path.ovl");
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) std::abort();
        if (size && std::fwrite(data, 1, size, f) != size) std::abort();
        std::fclose(f);
    }
    try {
        const std::unique_ptr<Path> p = makePathFromXml(path);
        if (p && p->commands.size() > Polygon::maxCommands) std::abort();
        if (!p) {
            // Only a shape file may give none.
            XmlDoc doc;
            doc.readFile(path);
            if (!doc.getChild() || doc.getChild()->name != "ShapeFile") std::abort();
        }
    } catch (const XmlError& e) {
        if (e.message.compare(0, path.size(), path) != 0) std::abort();
    } catch (const Error&) {
        // Other reading errors are reported as they come.
    }
    return 0;
}

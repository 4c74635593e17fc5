#include "coreimage.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "productspec.h"
#include "trace.h"

namespace coretest {

const ProductSpec* coreSpec() {
    static const ProductSpec* spec = productSpecLoad(PRODUCTS_DIR "/core.qdx");
    return spec;
}

TraceCapture::TraceCapture() {
    char name[] = "/tmp/imagetraceXXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    _path = name;
    traceInit(_path.c_str(), "", TRACE_FLUSH | TRACE_INFO);
}

TraceCapture::~TraceCapture() {
    traceSetFile(nullptr);
    std::remove(_path.c_str());
}

std::string TraceCapture::text() const {
    std::ifstream in(_path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace coretest

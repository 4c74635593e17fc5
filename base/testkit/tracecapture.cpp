/*
 * Points the process-wide trace log at a unique temporary file and reads that whole file afresh
 * for each query, so a later call sees lines traced since.
 */
#include "base/testkit/tracecapture.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "base/testkit/wait.h"

namespace testkit {

TraceCapture::TraceCapture(int flags) {
    char path[] = "/tmp/testkit_trace_XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    _path = path;
    traceInit(_path.c_str(), "", flags);
}

TraceCapture::~TraceCapture() {
    traceSetFile(nullptr);
    traceSetFlags(0);
    unlink(_path.c_str());
}

std::string TraceCapture::text() const {
    std::ifstream in(_path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int TraceCapture::count(const std::string& part) const {
    const std::string t = text();
    int n = 0;
    // Moves on by one character after each match, so overlapping ones count too: "aa" is found
    // twice in "aaa".
    for (size_t p = t.find(part); p != std::string::npos; p = t.find(part, p + 1)) ++n;
    return n;
}

bool TraceCapture::waitFor(const std::string& part, int ms) const {
    return waitUntil([&] { return contains(part); }, ms);
}

}  // namespace testkit

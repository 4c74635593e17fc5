#pragma once
// Shared pieces of the core-image tests: the core product specification the run
// script serves, and the trace log captured in a file.

#include <string>

struct ProductSpec;

namespace coretest {

// Data channels plus soft channels of products/core.qdx.
constexpr int CHANNELS = 8 + 2;

// products/core.qdx, loaded once; every test of the program uses it, since the
// first image built writes its channel count into the per-channel rows.
const ProductSpec* coreSpec();

// Reads what the trace log wrote since construction.
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    std::string text() const;
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }

private:
    std::string _path;
};

}  // namespace coretest

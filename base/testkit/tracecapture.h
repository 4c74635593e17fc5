#pragma once
// The process's trace log bound to a scratch file for the lifetime of the object, so a
// test can read back what was traced. One at a time: the trace log is process-wide.

#include <string>

#include "base/trace.h"

namespace testkit {

class TraceCapture {
public:
    explicit TraceCapture(int flags = TRACE_INFO | TRACE_FLUSH);
    ~TraceCapture();  // the log goes back to standard error with no flags
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    const std::string& path() const { return _path; }
    std::string text() const;
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }
    int count(const std::string& part) const;
    // Waits until the log holds part; false at the deadline.
    bool waitFor(const std::string& part, int ms = 5000) const;

private:
    std::string _path;
};

}  // namespace testkit

#pragma once
// Helpers of the connection-library tests: a trace sink captured in a file, a
// deadline wait, and the one place that points every network path at loopback.

#include <functional>
#include <string>

// Binds the trace log to a temporary file with information lines on, for the
// lifetime of the object.
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    std::string text() const;
    bool contains(const std::string& line) const { return text().find(line) != std::string::npos; }

private:
    std::string _path;
};

// Polls cond until it holds or ms have passed; the result of the last poll.
bool waitUntil(const std::function<bool()>& cond, int ms);

// A loopback TCP port on which nothing listens (connections are refused).
unsigned short refusedPort();

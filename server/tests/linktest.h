#pragma once
// Helpers of the link tests (client interface, queues, controller): the trace log
// captured in a file, waiting on a condition with a deadline, and a scratch working
// folder.

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "trace.h"

namespace linktest {

// Polls the condition until it holds or the deadline passes.
inline bool waitUntil(const std::function<bool()>& cond, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return cond();
        std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Sends the trace log, information lines included, to a file of its own.
class LogCapture {
public:
    LogCapture() {
        char path[] = "/tmp/linktest_log_XXXXXX";
        int fd = mkstemp(path);
        if (fd >= 0) close(fd);
        _path = path;
        traceInit(_path.c_str(), "", TRACE_INFO | TRACE_FLUSH);
    }
    ~LogCapture() {
        traceSetFile(nullptr);
        unlink(_path.c_str());
    }
    std::string text() const {
        std::ifstream f(_path);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    bool contains(const std::string& needle) const {
        return text().find(needle) != std::string::npos;
    }
    int count(const std::string& needle) const {
        std::string t = text();
        int n = 0;
        for (size_t p = t.find(needle); p != std::string::npos; p = t.find(needle, p + 1)) ++n;
        return n;
    }
    bool waitFor(const std::string& needle, int ms = 5000) const {
        return waitUntil([&] { return contains(needle); }, ms);
    }

private:
    std::string _path;
};

// A fresh working folder for the test; the old one comes back afterwards.
class ScratchDir {
public:
    ScratchDir() {
        char buf[4096];
        if (getcwd(buf, sizeof buf)) _old = buf;
        char path[] = "/tmp/linktest_dir_XXXXXX";
        if (mkdtemp(path)) _path = path;
        if (chdir(_path.c_str()) != 0) _path.clear();
    }
    ~ScratchDir() {
        if (!_old.empty() && chdir(_old.c_str()) != 0) {
        }
        std::error_code ec;
        if (!_path.empty()) std::filesystem::remove_all(_path, ec);
    }
    const std::string& path() const { return _path; }
    void write(const std::string& name, const std::string& content) const {
        std::ofstream f(_path + "/" + name, std::ios::binary);
        f << content;
    }

private:
    std::string _old;
    std::string _path;
};

}  // namespace linktest

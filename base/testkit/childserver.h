#pragma once
// Helpers of the end-to-end tests: a telegram client over loopback TCP, and a server
// program as a child process in a run folder of its own with its console output
// collected. Every wait has a deadline; nothing sleeps.

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/telegram.h"

namespace testkit {

UcTelegram makeSet(int addr, int index, int value, int cno);
UcTelegram makeGet(int addr, int index, int cno);
UcTelegram makeChrq(int addr, int argument);

// Whether a process of that id runs; a zombie, which has ended but was not yet
// waited for, counts as gone.
bool processAlive(long long pid);

// One client connection speaking telegrams to a server on 127.0.0.1.
class TelClient {
public:
    TelClient() = default;
    ~TelClient();
    TelClient(const TelClient&) = delete;
    TelClient& operator=(const TelClient&) = delete;

    // REQUIRES: the server has written its port line, so it listens already.
    bool connect(int port);
    void close();
    bool send(const UcTelegram& t);
    // Reads telegrams until one satisfies match (kept in *out); false at the deadline
    // or when the server closed the connection.
    bool waitFor(const std::function<bool(const UcTelegram&)>& match, UcTelegram* out,
                 int ms = 5000);
    // Reads telegrams until n of all read so far satisfy match; false at the deadline
    // or when the server closed the connection.
    bool waitForCount(const std::function<bool(const UcTelegram&)>& match, int n, int ms = 5000);
    // How many of the telegrams read so far satisfy match.
    int count(const std::function<bool(const UcTelegram&)>& match) const;
    // True when the server closes the connection before the deadline.
    bool waitClosed(int ms = 5000);
    // Every telegram read so far, in order.
    const std::vector<UcTelegram>& received() const { return _received; }

private:
    // One whole telegram within ms; 0 ok, 1 time-out, -1 closed or broken.
    int readOne(UcTelegram* out, int ms);

    int _fd = -1;
    std::vector<uint8_t> _pending;
    std::vector<UcTelegram> _received;
};

// The application server as a child process in a fresh run folder.
class ChildServer {
public:
    // program: the path of the server executable to start.
    explicit ChildServer(std::string program);
    ~ChildServer();  // kills a server still running and removes the folder
    ChildServer(const ChildServer&) = delete;
    ChildServer& operator=(const ChildServer&) = delete;

    const std::string& folder() const { return _folder; }
    void writeFile(const std::string& name, const std::string& content) const;

    // Starts the server with these arguments; env holds extra "NAME=value" entries.
    bool start(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
    void writeInput(const std::string& text);

    // The console output (error and standard output) so far.
    std::string output();
    // Waits until the output holds part at or after offset; its position, or npos.
    size_t waitForText(const std::string& part, int ms = 10000, size_t offset = 0);
    // The port of the n-th (from 0) "CS interface on port " line; -1 at the deadline.
    int port(int n = 0, int ms = 10000);
    // Waits for the end of the process; its exit code, or -1 at the deadline (the
    // process is then still running), -2 when it died of a signal.
    int waitExit(int ms = 10000);

private:
    void readOutput(int fd);

    std::string _program;
    std::string _folder;
    pid_t _pid = -1;
    int _input = -1;
    std::thread _reader;
    std::mutex _lock;
    std::condition_variable _changed;
    std::string _output;  // guarded by _lock
    bool _eof = false;    // guarded by _lock
    int _exitCode = -1;
};

}  // namespace testkit

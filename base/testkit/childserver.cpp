/*
 * Turns two byte streams, a socket and a child's console pipe, into something a test can wait on.
 * On the client side bytes gather in _pending, readOne cuts whole telegrams from them into
 * _received, and the wait methods call it until their condition holds. On the server side start
 * forks the program and gives its output pipe to a reader thread, which appends to _output under
 * _lock and signals _changed. A test starts the server, takes the number from port, then connects.
 * Waits of several steps share one end time through msLeft.
 */
#include "base/testkit/childserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace testkit {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative: poll takes a negative time-out as "wait for ever", while 0 makes it look once
// and return.
int msLeft(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

}  // namespace

UcTelegram makeSet(int addr, int index, int value, int cno) {
    UcTelegram t{};
    ucBuild(&t, UC_SET, addr, index, cno, {value});
    return t;
}

UcTelegram makeGet(int addr, int index, int cno) {
    UcTelegram t{};
    csMakeHeader(&t, UC_GET, ucLenFor(0), addr, index, cno);
    return t;
}

UcTelegram makeChrq(int addr, int argument) {
    UcTelegram t{};
    ucBuild(&t, UC_CHRQ, addr, 0, 0, {argument});
    return t;
}

// ---- TelClient ----

TelClient::~TelClient() {
    close();
}

bool TelClient::connect(int port) {
    close();
    _fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(port);
    if (::connect(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
    ::close(_fd);
    _fd = -1;
    return false;
}

void TelClient::close() {
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
    // Half a telegram left from the old connection would shift the framing of the next one.
    // _received stays, so count also covers earlier connections.
    _pending.clear();
}

bool TelClient::send(const UcTelegram& t) {
    if (_fd < 0) return false;
    const char* p = reinterpret_cast<const char*>(&t);
    // A SET with one value has Len 20, so 24 bytes go out. The loop is needed because send may
    // take only part of them.
    size_t left = static_cast<size_t>(t.Len) + 4;
    while (left > 0) {
        ssize_t n = ::send(_fd, p, left, MSG_NOSIGNAL);
        if (n <= 0) return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

int TelClient::readOne(UcTelegram* out, int ms) {
    if (_fd < 0) return -1;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Buffered bytes come before the poll: one recv can bring several telegrams, and a whole
        // one is returned even when ms is 0.
        if (_pending.size() >= 4) {
            int32_t len;
            std::memcpy(&len, _pending.data(), 4);
            // Keeps the memcpy below inside *out, which holds 4108 bytes, so the largest len
            // accepted is 4104. Negatives are tested apart because -1 + 4 would wrap round to a
            // plausible 3.
            if (len < 0 || static_cast<size_t>(len) + 4 > sizeof(UcTelegram)) return -1;
            const size_t total = static_cast<size_t>(len) + 4;
            if (_pending.size() >= total) {
                *out = UcTelegram{};
                std::memcpy(out, _pending.data(), total);
                _pending.erase(_pending.begin(), _pending.begin() + static_cast<long>(total));
                _received.push_back(*out);
                return 0;
            }
        }
        pollfd p{_fd, POLLIN, 0};
        const int r = poll(&p, 1, msLeft(end));
        if (r == 0) return 1;
        if (r < 0) return -1;
        uint8_t buf[65536];
        ssize_t n = recv(_fd, buf, sizeof buf, 0);
        if (n <= 0) return -1;
        _pending.insert(_pending.end(), buf, buf + n);
    }
}

// Looks only at telegrams read from now on, not at those already in _received. The ones it passes
// over are kept there for count.
bool TelClient::waitFor(const std::function<bool(const UcTelegram&)>& match, UcTelegram* out,
                        int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    UcTelegram t;
    for (;;) {
        if (readOne(&t, msLeft(end)) != 0) return false;
        if (match(t)) {
            if (out) *out = t;
            return true;
        }
    }
}

bool TelClient::waitForCount(const std::function<bool(const UcTelegram&)>& match, int n, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    UcTelegram t;
    // Starts from the telegrams already read, so it can succeed without touching the socket.
    for (int have = count(match); have < n; have += match(t) ? 1 : 0) {
        if (readOne(&t, msLeft(end)) != 0) return false;
    }
    return true;
}

int TelClient::count(const std::function<bool(const UcTelegram&)>& match) const {
    int n = 0;
    for (const UcTelegram& r : _received) n += match(r) ? 1 : 0;
    return n;
}

bool TelClient::waitClosed(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    UcTelegram t;
    for (;;) {
        const int r = readOne(&t, msLeft(end));
        if (r < 0) return true;
        if (r == 1) return false;
    }
}

// ---- ChildServer ----

ChildServer::ChildServer(std::string program) : _program(std::move(program)) {
    char path[] = "/tmp/appserver_test_XXXXXX";
    // mkdtemp writes the final name into path, hence the writable array. On failure _folder stays
    // empty and the destructor removes nothing.
    if (mkdtemp(path)) _folder = path;
}

ChildServer::~ChildServer() {
    // Only a process not yet reaped is killed, as the system may reuse the number of a reaped one.
    // The kill comes before the join because the reader runs until the pipe's write end is closed.
    if (_pid > 0 && _exitCode == -1) {
        kill(_pid, SIGKILL);
        waitExit(10000);
    }
    if (_input >= 0) ::close(_input);
    if (_reader.joinable()) _reader.join();
    std::error_code ec;
    if (!_folder.empty()) std::filesystem::remove_all(_folder, ec);
}

void ChildServer::writeFile(const std::string& name, const std::string& content) const {
    std::ofstream f(_folder + "/" + name, std::ios::binary);
    f << content;
}

bool ChildServer::start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    int out[2], in[2];
    // Close-on-exec keeps the parent's pipe ends out of the started program, which would otherwise
    // hold its own input open and never see it end. The dup2 copies made in the child don't carry
    // the flag.
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    std::vector<std::string> argStore;
    argStore.push_back(_program);
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Discovery stays on this machine even if a test forgot --nonet; the test's own
    // entries replace those of the same name (the first of a name is the one read).
    std::vector<std::string> extra = {"QZC_DISCOVERY_TARGET=127.0.0.1"};
    for (const std::string& e : env) {
        // The name keeps its "=", so "A=1" replaces "A=0" but leaves "AB=2" alone.
        const std::string name = e.substr(0, e.find('=') + 1);
        extra.erase(std::remove_if(extra.begin(), extra.end(),
                                   [&](const std::string& x) { return x.rfind(name, 0) == 0; }),
                    extra.end());
        extra.push_back(e);
    }
    std::vector<std::string> envStore = extra;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& x : extra) replaced = replaced || x.rfind(name, 0) == 0;
        if (!replaced) envStore.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    // Both pointer lists are finished before the fork: in the child of a threaded process another
    // thread's allocator lock may stay held, so only plain system calls follow there.
    _pid = fork();
    if (_pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        // The folder changes before execve, so a relative program path is resolved from the run
        // folder. A failure here or in execve still lets start return true and shows up as exit
        // code 126 or 127 in waitExit.
        if (chdir(_folder.c_str()) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // The parent's copy of out[1] is closed by now; while it stayed open, the reader would never
    // see the end of the output.
    if (_pid < 0) {
        ::close(in[1]);
        ::close(out[0]);
        return false;
    }
    _input = in[1];
    const int readFd = out[0];
    _reader = std::thread([this, readFd] { readOutput(readFd); });
    return true;
}

void ChildServer::readOutput(int fd) {
    char buf[4096];
    for (;;) {
        // Reads without the lock, so waiters can search _output while this blocks.
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        std::lock_guard<std::mutex> g(_lock);
        _output.append(buf, static_cast<size_t>(n));
        _changed.notify_all();
    }
    ::close(fd);
    std::lock_guard<std::mutex> g(_lock);
    // Set after the last append, so whoever sees _eof under the lock also sees the whole output.
    _eof = true;
    _changed.notify_all();
}

void ChildServer::writeInput(const std::string& text) {
    if (_input < 0) return;
    if (write(_input, text.data(), text.size()) < 0) {
        // The server has gone; the test sees that in its output.
    }
}

std::string ChildServer::output() {
    std::lock_guard<std::mutex> g(_lock);
    return _output;
}

size_t ChildServer::waitForText(const std::string& part, int ms, size_t offset) {
    std::unique_lock<std::mutex> g(_lock);
    size_t at = std::string::npos;
    _changed.wait_for(g, std::chrono::milliseconds(ms), [&] {
        at = _output.find(part, offset);
        // The end of the output stops the wait early, since the text can no longer come.
        return at != std::string::npos || _eof;
    });
    return _output.find(part, offset);
}

int ChildServer::port(int n, int ms) {
    const std::string key = "CS interface on port ";
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    size_t at = 0;
    for (int i = 0; i <= n; ++i) {
        // For n = 1 the second search starts one character past the first match, so it finds the
        // next such line.
        at = waitForText(key, msLeft(end), i == 0 ? 0 : at + 1);
        if (at == std::string::npos) return -1;
    }
    // The number ends the line with the log's full stop.
    size_t stop = waitForText(".", msLeft(end), at + key.size());
    if (stop == std::string::npos) return -1;
    // Waiting for the full stop ensures all digits have arrived. With "CS interface on port 5012."
    // at 0, the key takes 21 characters and stop is 25, which leaves 4 characters: 5012.
    return std::atoi(output().substr(at + key.size(), stop - at - key.size()).c_str());
}

int ChildServer::waitExit(int ms) {
    // waitpid reports an ended child only once, so the code is kept for later calls and for the
    // destructor.
    if (_exitCode != -1) return _exitCode;
    if (_pid <= 0) return -1;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(_pid, &status, WNOHANG);
        if (r == _pid) {
            _exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            // The reader may not have taken the last lines yet: callers look at the
            // output next. The pipe ends with the process, so this wait is short.
            std::unique_lock<std::mutex> g(_lock);
            _changed.wait_for(g, std::chrono::milliseconds(std::max(msLeft(end), 1000)),
                              [this] { return _eof; });
            return _exitCode;
        }
        // Tested after waitpid, so a call with ms 0 still notices a process that has ended.
        if (msLeft(end) == 0) return -1;
        // The end of the output comes with the end of the process: wait for that.
        std::unique_lock<std::mutex> g(_lock);
        // New output also wakes this wait. After _eof no more signals come, so it falls back to
        // short 5 ms rounds until the process can be reaped.
        _changed.wait_for(g, std::chrono::milliseconds(_eof ? 5 : 50));
    }
}

bool processAlive(long long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The state follows the command name, which may itself hold blanks and brackets.
    const size_t close = line.rfind(')');
    // In "42 (a) b) S 1" the last bracket is at 8, so the state is the S at 10.
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

}  // namespace testkit

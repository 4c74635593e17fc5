#include "base/testkit/fakecontroller.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace testkit {

namespace {

sockaddr_in loopback(unsigned short port) {
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

unsigned short boundPort(int s) {
    sockaddr_in a;
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

void writeAll(int s, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::send(s, p, n, MSG_NOSIGNAL);
        if (w <= 0) return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

std::vector<char> telegramBytes(int32_t opCode, int32_t address, int32_t cno,
                                const std::vector<int32_t>& data, int32_t index = 0) {
    std::vector<int32_t> words = {static_cast<int32_t>(16 + 4 * data.size()), opCode, address,
                                  index, cno};
    words.insert(words.end(), data.begin(), data.end());
    std::vector<char> bytes(words.size() * 4);
    memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

}  // namespace

FakeController::FakeController(unsigned short port) {
    _replies[UcAddr::HW_TYPE] = {Reply::Value, 0x1234};
    _replies[UcAddr::DEVICE_ID] = {Reply::Value, 77};
    _replies[UcAddr::SERIAL_NO] = {Reply::Value, 5555};
    // Close-on-exec throughout: a child the code under test starts must not keep
    // this fake's port or connections open.
    _listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = loopback(port);
    bind(_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(_listen, 4);
    _port = boundPort(_listen);
    if (pipe2(_wake, O_CLOEXEC) != 0) _wake[0] = _wake[1] = -1;
    _thread = std::thread([this] { serve(); });
}

FakeController::~FakeController() {
    char b = 0;
    if (write(_wake[1], &b, 1) < 0) {
    }
    _thread.join();
    // The port first: a client that sees its connection close and comes back at
    // once must be refused, not queued on a listener about to go.
    close(_listen);
    for (const Conn& c : _conns) close(c.fd);
    close(_wake[0]);
    close(_wake[1]);
}

void FakeController::setReply(int32_t address, Reply reply, int32_t value) {
    std::lock_guard<std::mutex> lock(_lock);
    _replies[address] = {reply, value};
}

bool FakeController::sendRaw(const void* data, int length) {
    std::lock_guard<std::mutex> lock(_lock);
    if (_client < 0) return false;
    writeAll(_client, data, static_cast<size_t>(length));
    return true;
}

bool FakeController::sendTelegram(int32_t opCode, int32_t address, int32_t cno,
                                  std::vector<int32_t> data) {
    std::vector<char> b = telegramBytes(opCode, address, cno, data);
    return sendRaw(b.data(), static_cast<int>(b.size()));
}

bool FakeController::sendTelegramHead(int32_t opCode, int32_t address, int32_t cno,
                                      std::vector<int32_t> data, int bytes) {
    std::vector<char> b = telegramBytes(opCode, address, cno, data);
    if (bytes < static_cast<int>(b.size())) b.resize(bytes > 0 ? static_cast<size_t>(bytes) : 0);
    return sendRaw(b.data(), static_cast<int>(b.size()));
}

void FakeController::answerAll() {
    std::lock_guard<std::mutex> lock(_lock);
    _answerAll = true;
}

void FakeController::setAnswerDelay(int ms) {
    std::lock_guard<std::mutex> lock(_lock);
    _delayMs = ms;
}

void FakeController::setSilent(bool silent) {
    std::lock_guard<std::mutex> lock(_lock);
    _silent = silent;
}

std::vector<int64_t> FakeController::receivedAtMs(
    const std::function<bool(const UcTelegram&)>& match) {
    std::lock_guard<std::mutex> lock(_lock);
    std::vector<int64_t> at;
    for (size_t i = 0; i < _received.size(); ++i)
        if (match(_received[i])) at.push_back(_receivedAt[i]);
    return at;
}

int64_t FakeController::elapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - _start).count();
}

void FakeController::answer(std::vector<char> bytes, int fd) {
    if (_delayMs <= 0 && _answers.empty()) {
        writeAll(fd, bytes.data(), bytes.size());
        return;
    }
    _answers.push_back({Clock::now() + std::chrono::milliseconds(_delayMs), std::move(bytes), fd});
}

int FakeController::sendDueAnswers() {
    const Clock::time_point now = Clock::now();
    while (!_answers.empty() && _answers.front().due <= now) {
        const Answer& a = _answers.front();
        for (const Conn& c : _conns)
            if (c.fd == a.fd) writeAll(a.fd, a.bytes.data(), a.bytes.size());
        _answers.pop_front();
    }
    if (_answers.empty()) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(_answers.front().due - now);
    return static_cast<int>(left.count()) + 1;
}

void FakeController::closeClient() {
    std::lock_guard<std::mutex> lock(_lock);
    if (_client < 0) return;
    // The serving thread may be reading this descriptor: it closes it on the EOF.
    shutdown(_client, SHUT_RDWR);
    _closing = true;
}

void FakeController::ackSets(int32_t address, int32_t reason) {
    std::lock_guard<std::mutex> lock(_lock);
    _setAcks[address] = reason;
}

bool FakeController::connected() {
    std::lock_guard<std::mutex> lock(_lock);
    return _client >= 0;
}

std::vector<std::vector<uint8_t>> FakeController::receivedBytes() {
    std::lock_guard<std::mutex> lock(_lock);
    return _receivedBytes;
}

std::vector<UcTelegram> FakeController::received() {
    std::lock_guard<std::mutex> lock(_lock);
    return _received;
}

bool FakeController::waitFor(const std::function<bool(const UcTelegram&)>& match, int ms) {
    std::unique_lock<std::mutex> lock(_lock);
    return _changed.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        for (const UcTelegram& t : _received)
            if (match(t)) return true;
        return false;
    });
}

bool FakeController::waitForCount(const std::function<bool(const UcTelegram&)>& match, int n,
                                  int ms) {
    std::unique_lock<std::mutex> lock(_lock);
    return _changed.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        int k = 0;
        for (const UcTelegram& t : _received)
            if (match(t)) ++k;
        return k == n;
    });
}

int FakeController::countMatching(const std::function<bool(const UcTelegram&)>& match) {
    std::lock_guard<std::mutex> lock(_lock);
    int n = 0;
    for (const UcTelegram& t : _received)
        if (match(t)) ++n;
    return n;
}

bool FakeController::waitForConnections(int n, int ms) {
    std::unique_lock<std::mutex> lock(_lock);
    return _changed.wait_for(lock, std::chrono::milliseconds(ms),
                             [&] { return _connections >= n; });
}

bool FakeController::waitForPeerClose(int ms) {
    std::unique_lock<std::mutex> lock(_lock);
    return _changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return _peerCloses > 0; });
}

void FakeController::keepDataConnection() {
    std::lock_guard<std::mutex> lock(_lock);
    _keepData = true;
}

bool FakeController::waitForDataConnection(int ms) {
    std::unique_lock<std::mutex> lock(_lock);
    return _changed.wait_for(lock, std::chrono::milliseconds(ms),
                             [&] { return _dataConnections > 0; });
}

std::vector<UcTelegram> FakeController::dataReceived() {
    std::lock_guard<std::mutex> lock(_lock);
    return _dataReceived;
}

void FakeController::dropConn(int fd) {
    for (size_t i = 0; i < _conns.size(); ++i)
        if (_conns[i].fd == fd) {
            if (_conns[i].data) --_dataConnections;
            _conns.erase(_conns.begin() + static_cast<long>(i));
            break;
        }
    close(fd);
    if (_client != fd) return;
    _client = -1;
    // The latest other control connection takes over.
    for (const Conn& c : _conns)
        if (!c.data) _client = c.fd;
}

void FakeController::markData(Conn& c) {
    c.data = true;
    ++_dataConnections;
    std::vector<UcTelegram> received;
    std::vector<int64_t> at;
    std::vector<int> conn;
    for (size_t i = 0; i < _received.size(); ++i) {
        if (_receivedConn[i] == c.id) {
            _dataReceived.push_back(_received[i]);
            continue;
        }
        received.push_back(_received[i]);
        at.push_back(_receivedAt[i]);
        conn.push_back(_receivedConn[i]);
    }
    _received.swap(received);
    _receivedAt.swap(at);
    _receivedConn.swap(conn);
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<int> bytesConn;
    for (size_t i = 0; i < _receivedBytes.size(); ++i)
        if (_receivedBytesConn[i] != c.id) {
            bytes.push_back(std::move(_receivedBytes[i]));
            bytesConn.push_back(_receivedBytesConn[i]);
        }
    _receivedBytes.swap(bytes);
    _receivedBytesConn.swap(bytesConn);
    if (_client == c.fd) {
        _client = -1;
        for (const Conn& o : _conns)
            if (!o.data) _client = o.fd;
    }
}

bool FakeController::take(Conn& c, const char* buf, size_t n) {
    const int fd = c.fd;
    c.pending.insert(c.pending.end(), buf, buf + n);
    std::vector<char>& pending = c.pending;
    while (pending.size() >= 4) {
        int32_t len;
        memcpy(&len, pending.data(), 4);
        size_t whole = static_cast<size_t>(len) + 4;
        // As long as the server takes from a client (a client's lithography
        // arrays); nothing sends more: drop it all.
        if (len < 16 || whole > kMaxTelegramBytes) {
            pending.clear();
            break;
        }
        // The link pads a telegram of odd length to an even byte count.
        const size_t padded = (whole + 1) & ~size_t(1);
        if (pending.size() < padded) break;
        UcTelegram t;
        memset(&t, 0, sizeof t);
        memcpy(&t, pending.data(), std::min(whole, sizeof t));
        std::vector<uint8_t> bytes(pending.begin(), pending.begin() + static_cast<long>(whole));
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(padded));
        if (c.data) {
            _dataReceived.push_back(t);
            _changed.notify_all();
            continue;
        }
        _received.push_back(t);
        _receivedConn.push_back(c.id);
        _receivedAt.push_back(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - _start).count());
        const int id = c.id;
        if (handle(t, fd)) {
            _receivedBytes.push_back(std::move(bytes));
            _receivedBytesConn.push_back(id);
        }
        if (_keepData && t.OpCode == UC_CHRQ && t.Addr >= UcAddr::CHRQ_SUBSCRIBE &&
            t.Addr <= UcAddr::CHRQ_SUBSCRIBE_BROADCAST) {
            for (Conn& o : _conns)
                if (o.fd == fd) markData(o);
        }
        _changed.notify_all();
        // handle may have closed the connection, and with it c.
        bool open = false;
        for (const Conn& o : _conns) open = open || o.fd == fd;
        if (!open) return false;
    }
    return true;
}

void FakeController::serve() {
    for (;;) {
        std::vector<pollfd> p = {{_wake[0], POLLIN, 0}, {_listen, POLLIN, 0}};
        int wait = 50;
        {
            std::lock_guard<std::mutex> lock(_lock);
            const int due = sendDueAnswers();
            if (due >= 0 && due < wait) wait = due;
            for (const Conn& c : _conns) p.push_back({c.fd, POLLIN, 0});
        }
        if (poll(p.data(), p.size(), wait) < 0) continue;
        if (p[0].revents) return;
        if (p[1].revents & POLLIN) {
            int c = accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC);
            std::lock_guard<std::mutex> lock(_lock);
            if (!_keepData) {
                if (_client >= 0) dropConn(_client);
                _answers.clear();  // what was due on the old connection stays there
            }
            _conns.push_back({c, _nextConnId++, {}, false});
            _client = c;
            _closing = false;
            ++_connections;
            _changed.notify_all();
            continue;
        }
        for (size_t i = 2; i < p.size(); ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const int fd = p[i].fd;
            char buf[4096];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            std::lock_guard<std::mutex> lock(_lock);
            Conn* c = nullptr;
            for (Conn& o : _conns)
                if (o.fd == fd) c = &o;
            if (!c) continue;  // closed by the test meanwhile
            if (n <= 0) {
                const bool control = !c->data;
                const bool wasClient = fd == _client;
                dropConn(fd);
                if (control && !(wasClient && _closing)) ++_peerCloses;
                if (wasClient) _closing = false;
                _changed.notify_all();
                continue;
            }
            take(*c, buf, static_cast<size_t>(n));
        }
    }
}

bool FakeController::handle(const UcTelegram& t, int fd) {
    if (t.OpCode == UC_SET) {
        const int32_t value = t.Len >= 20 ? t.Data[0] : 0;
        _set[{t.Addr, t.Index}] = value;
        if (_silent) return true;
        auto ack = _setAcks.find(t.Addr);
        if (ack != _setAcks.end()) {
            answer(telegramBytes(UC_ACK, t.Addr, t.CNo, {ack->second}, t.Index), fd);
        } else if (_answerAll && ucPairing(t.CNo) != 0) {
            answer(telegramBytes(UC_ACK, t.Addr, t.CNo, {UC_REASON_OK, value}, t.Index), fd);
        }
        return true;
    }
    if (t.OpCode != UC_GET || _silent) return true;
    auto it = _replies.find(t.Addr);
    Reply reply = Reply::ErrorStatus;
    int32_t value = 1;
    if (it != _replies.end()) {
        reply = it->second.first;
        value = it->second.second;
    } else if (_answerAll) {
        reply = Reply::Value;
        auto stored = _set.find({t.Addr, t.Index});
        value = stored == _set.end() ? 0 : stored->second;
    }
    std::vector<char> b;
    switch (reply) {
        case Reply::Value:
            b = telegramBytes(UC_ACK, t.Addr, t.CNo, {0, value}, t.Index);
            break;
        case Reply::ErrorStatus:
            b = telegramBytes(UC_ACK, t.Addr, t.CNo, {value, 0}, t.Index);
            break;
        case Reply::WrongLength:
            b = telegramBytes(UC_ACK, t.Addr, t.CNo, {0, value}, t.Index);
            b[0] = static_cast<char>(5000 & 0xFF);
            b[1] = static_cast<char>(5000 >> 8);
            break;
        case Reply::WrongOpcode:
            b = telegramBytes(UC_SET, t.Addr, t.CNo, {value}, t.Index);
            break;
        case Reply::Close:
            shutdown(fd, SHUT_RDWR);
            dropConn(fd);
            return true;
        case Reply::Silent:
            return true;
    }
    answer(std::move(b), fd);
    return reply != Reply::Value;
}

FakeDiscoveryResponder::FakeDiscoveryResponder(int repliesPerRequest)
    : _replies(repliesPerRequest) {
    _socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    bind(_socket, reinterpret_cast<sockaddr*>(&a), sizeof a);
    _port = boundPort(_socket);
    if (pipe2(_wake, O_CLOEXEC) != 0) _wake[0] = _wake[1] = -1;
    _thread = std::thread([this] { serve(); });
}

FakeDiscoveryResponder::~FakeDiscoveryResponder() {
    char b = 0;
    if (write(_wake[1], &b, 1) < 0) {
    }
    _thread.join();
    close(_socket);
    close(_wake[0]);
    close(_wake[1]);
}

std::string FakeDiscoveryResponder::takeDatagram(int ms) {
    std::unique_lock<std::mutex> lock(_lock);
    if (!_changed.wait_for(lock, std::chrono::milliseconds(ms),
                           [&] { return !_datagrams.empty(); }))
        return std::string();
    std::string d = _datagrams.front();
    _datagrams.erase(_datagrams.begin());
    return d;
}

void FakeDiscoveryResponder::serve() {
    for (;;) {
        pollfd p[2] = {{_wake[0], POLLIN, 0}, {_socket, POLLIN, 0}};
        if (poll(p, 2, 50) < 0) continue;
        if (p[0].revents) return;
        if (!(p[1].revents & POLLIN)) continue;
        char buf[512];
        sockaddr_in from;
        socklen_t fromLen = sizeof from;
        ssize_t n =
            recvfrom(_socket, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) continue;
        for (int i = 0; i < _replies; ++i) {
            const char reply[] = "controller here";
            sendto(_socket, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), fromLen);
        }
        std::lock_guard<std::mutex> lock(_lock);
        _datagrams.emplace_back(buf, static_cast<size_t>(n));
        _changed.notify_all();
    }
}

}  // namespace testkit

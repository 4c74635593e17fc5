// Feeds the client interface a client's byte stream cut into arbitrary pieces, over a
// real loopback connection: whole telegrams, cut ones and lying lengths. Every whole
// telegram ahead of the first refused length must reach the receive callback once,
// in order and byte for byte (the rest of the telegram record cleared), and nothing
// else may; a refused length closes the client from the server's side.
//
// Input: pieces, each a length byte n followed by n bytes of the stream (the last
// piece takes what is left). The server is made to read each piece before the next
// goes out, so it sees the stream cut exactly there.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "base/telegram.h"
#include "server/runtime/csserver.h"

namespace {

constexpr auto DEADLINE = std::chrono::seconds(5);

struct Seen {
    std::mutex lock;
    std::condition_variable changed;
    int connected = -1;     // the server's socket of the client
    int disconnected = -1;  // the last socket the server let go of
    std::vector<std::vector<uint8_t>> telegrams;
    bool stray = false;  // a telegram from another socket
};

Seen& seen() {
    static Seen* s = new Seen;  // the serving thread outlives every input
    return *s;
}

bool onConnect(int sock) {
    Seen& s = seen();
    std::lock_guard<std::mutex> g(s.lock);
    s.connected = sock;
    s.changed.notify_all();
    return true;
}

void onDisconnect(int sock) {
    Seen& s = seen();
    std::lock_guard<std::mutex> g(s.lock);
    s.disconnected = sock;
    s.changed.notify_all();
}

void onReceive(int sock, const UcTelegram* t) {
    Seen& s = seen();
    std::lock_guard<std::mutex> g(s.lock);
    if (sock != s.connected) s.stray = true;
    // The whole record: what follows the telegram must have been cleared.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(t);
    const size_t bytes = std::max(static_cast<size_t>(t->Len) + 4, sizeof(UcTelegram));
    s.telegrams.emplace_back(p, p + bytes);
}

uint16_t _port = 0;
std::thread* _server = nullptr;

// Started once and stopped at exit, before the interface's own state goes.
void startServer() {
    _port = 30000;
    if (csStartServer(&_port, 20000, false, onConnect, onDisconnect, onReceive) != 0) std::abort();
    _server = new std::thread([] { csRunServer(); });
    std::atexit([] {
        csStopServer();
        _server->join();
    });
}

int32_t lengthAt(const std::vector<uint8_t>& s, size_t at) {
    int32_t len;
    std::memcpy(&len, s.data() + at, sizeof len);
    return len;
}

// The telegrams the server must hand on, and whether it must close the client.
std::vector<std::vector<uint8_t>> expected(const std::vector<uint8_t>& stream, bool* refused) {
    std::vector<std::vector<uint8_t>> out;
    *refused = false;
    size_t at = 0;
    while (stream.size() - at >= 4) {
        const int32_t len = lengthAt(stream, at);
        if (len < UC_MIN_LEN || len > CS_MAX_TELEGRAM_BYTES) {
            *refused = true;
            break;
        }
        const size_t whole = static_cast<size_t>(len) + 4;
        if (stream.size() - at < whole) break;
        std::vector<uint8_t> t(std::max(whole, sizeof(UcTelegram)), 0);
        std::memcpy(t.data(), stream.data() + at, whole);
        out.push_back(std::move(t));
        at += whole;
    }
    return out;
}

void check(bool ok) {
    if (!ok) std::abort();
}

// The fuzzer's own timer signal can cut a blocking connect short; the connection
// then goes on by itself, and its outcome is read once the socket turns writable.
bool connectLoopback(int sock, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(sock, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
    if (errno != EINTR) return false;
    pollfd p{sock, POLLOUT, 0};
    int rc;
    while ((rc = poll(&p, 1, static_cast<int>(DEADLINE / std::chrono::milliseconds(1)))) < 0 &&
           errno == EINTR) {
    }
    if (rc != 1) return false;
    int err = 0;
    socklen_t len = sizeof err;
    return getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

// Until the server has read everything sent so far, or has let the client go.
void waitUntilRead(int serverSock) {
    const auto end = std::chrono::steady_clock::now() + DEADLINE;
    Seen& s = seen();
    for (;;) {
        {
            std::lock_guard<std::mutex> g(s.lock);
            if (s.disconnected == serverSock) return;
        }
        int pending = 0;
        if (ioctl(serverSock, FIONREAD, &pending) != 0 || pending == 0) return;
        check(std::chrono::steady_clock::now() < end);
        std::this_thread::yield();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (startServer(), true);
    (void)started;

    std::vector<std::vector<uint8_t>> pieces;
    std::vector<uint8_t> stream;
    for (size_t at = 0; at < size;) {
        const size_t n = std::min<size_t>(data[at], size - at - 1);
        pieces.emplace_back(data + at + 1, data + at + 1 + n);
        stream.insert(stream.end(), data + at + 1, data + at + 1 + n);
        at += 1 + n;
    }
    bool refused = false;
    const std::vector<std::vector<uint8_t>> want = expected(stream, &refused);

    Seen& s = seen();
    {
        std::lock_guard<std::mutex> g(s.lock);
        s.connected = -1;
        s.disconnected = -1;
        s.telegrams.clear();
        s.stray = false;
    }
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(client >= 0);
    int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    check(connectLoopback(client, _port));
    int serverSock;
    {
        std::unique_lock<std::mutex> g(s.lock);
        check(s.changed.wait_for(g, DEADLINE, [&] { return s.connected >= 0; }));
        serverSock = s.connected;
    }

    for (const std::vector<uint8_t>& piece : pieces) {
        size_t sent = 0;
        while (sent < piece.size()) {
            const ssize_t n = send(client, piece.data() + sent, piece.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // closed by the server after a refused length
            sent += static_cast<size_t>(n);
        }
        if (sent < piece.size()) break;
        waitUntilRead(serverSock);
    }
    // A refused length closes the client from the server's side; else the client
    // ends its stream, and a cut telegram at its end goes nowhere.
    if (!refused) shutdown(client, SHUT_WR);
    {
        std::unique_lock<std::mutex> g(s.lock);
        check(s.changed.wait_for(g, DEADLINE, [&] { return s.disconnected == serverSock; }));
        check(!s.stray);
        check(s.telegrams == want);
    }
    close(client);
    return 0;
}

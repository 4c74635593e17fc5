#pragma once
// A TCP server for the tests on 127.0.0.1 with a free port. Each accepted
// connection is handed to the test's handler on the server's own thread, one
// connection after the other; the handler returns to close it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class LoopbackServer {
public:
    // Handler arguments: the connection's socket and its number (0 for the first).
    using Handler = std::function<void(int fd, int index)>;

    explicit LoopbackServer(Handler handler) : _handler(std::move(handler)) {
        _listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(_listen, reinterpret_cast<sockaddr*>(&a), &len);
        _port = ntohs(a.sin_port);
        ::listen(_listen, 8);
        _thread = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        _stop = true;
        _thread.join();
        ::close(_listen);
    }

    int port() const { return _port; }
    int accepted() const { return _accepted.load(); }
    bool stopping() const { return _stop.load(); }

    // Reads exactly n bytes; false when the peer closed or the server stops.
    bool readExactly(int fd, void* out, size_t n) {
        char* p = static_cast<char*>(out);
        while (n > 0) {
            if (!waitReadable(fd)) return false;
            ssize_t r = ::recv(fd, p, n, 0);
            if (r <= 0) return false;
            p += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }
    // Reads one length-prefixed message, length word included.
    bool readMessage(int fd, std::string* msg) {
        uint32_t len;
        if (!readExactly(fd, &len, 4)) return false;
        msg->assign(reinterpret_cast<char*>(&len), 4);
        msg->resize(4 + len);
        return len == 0 || readExactly(fd, &(*msg)[4], len);
    }
    static void sendAll(int fd, const std::string& bytes) {
        size_t off = 0;
        while (off < bytes.size()) {
            ssize_t r = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (r <= 0) return;
            off += static_cast<size_t>(r);
        }
    }
    // Waits until the peer closes or the server stops.
    void waitForPeerClose(int fd) {
        char c;
        while (waitReadable(fd) && ::recv(fd, &c, 1, 0) > 0) {
        }
    }
    bool waitReadable(int fd) {
        while (!_stop) {
            pollfd p{fd, POLLIN, 0};
            int r = ::poll(&p, 1, 20);
            if (r > 0) return true;
            if (r < 0) return false;
        }
        return false;
    }

private:
    void serve() {
        int index = 0;
        while (!_stop) {
            pollfd p{_listen, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int fd = ::accept(_listen, nullptr, nullptr);
            if (fd < 0) continue;
            _accepted++;
            _handler(fd, index++);
            ::close(fd);
        }
    }

    Handler _handler;
    int _listen = -1;
    int _port = 0;
    std::atomic<bool> _stop{false};
    std::atomic<int> _accepted{0};
    std::thread _thread;
};

// A message with the given payload behind its length word.
inline std::string lengthPrefixed(const std::string& payload) {
    uint32_t len = static_cast<uint32_t>(payload.size());
    return std::string(reinterpret_cast<char*>(&len), 4) + payload;
}

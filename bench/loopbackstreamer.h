#pragma once
// The peer of the receive benchmarks: accepts one connection on 127.0.0.1 and
// sends one message, repeated into blocks of 256 KiB, until destroyed; whatever
// the client sends is read and dropped.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

class LoopbackStreamer {
public:
    explicit LoopbackStreamer(const std::string& message) {
        while (_block.size() < 256 * 1024) _block += message;
        _listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t alen = sizeof a;
        ::getsockname(_listen, reinterpret_cast<sockaddr*>(&a), &alen);
        _port = ntohs(a.sin_port);
        ::listen(_listen, 1);
        _thread = std::thread([this] { serve(); });
    }
    ~LoopbackStreamer() {
        _stop = true;
        _thread.join();
        ::close(_listen);
    }
    LoopbackStreamer(const LoopbackStreamer&) = delete;
    LoopbackStreamer& operator=(const LoopbackStreamer&) = delete;

    int port() const { return _port; }

private:
    void serve() {
        pollfd p{_listen, POLLIN, 0};
        while (!_stop && ::poll(&p, 1, 20) <= 0) {
        }
        if (_stop) return;
        int fd = ::accept(_listen, nullptr, nullptr);
        char sink[4096];
        while (!_stop) {
            pollfd w{fd, POLLOUT | POLLIN, 0};
            if (::poll(&w, 1, 20) <= 0) continue;
            if (w.revents & POLLIN) {
                if (::recv(fd, sink, sizeof sink, 0) <= 0) break;
            }
            if ((w.revents & POLLOUT) &&
                ::send(fd, _block.data(), _block.size(), MSG_NOSIGNAL) <= 0)
                break;
        }
        ::close(fd);
    }

    std::string _block;
    int _listen;
    int _port;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

#pragma once
// The peer of the receive benchmarks: the tests' loopback server, whose handler
// sends one message, repeated into blocks of 256 KiB, until the server stops;
// whatever the client sends is read and dropped.
#include <poll.h>
#include <sys/socket.h>

#include <string>

#include "util/tests/loopbackserver.h"

class LoopbackStreamer {
public:
    explicit LoopbackStreamer(const std::string& message)
        : _block(blockOf(message)), _server([this](int fd, int) { stream(fd); }) {}

    int port() const { return _server.port(); }

private:
    static std::string blockOf(const std::string& message) {
        std::string block;
        while (block.size() < 256 * 1024) block += message;
        return block;
    }
    void stream(int fd) {
        char sink[4096];
        while (!_server.stopping()) {
            pollfd w{fd, POLLOUT | POLLIN, 0};
            if (::poll(&w, 1, 20) <= 0) continue;
            if (w.revents & POLLIN) {
                if (::recv(fd, sink, sizeof sink, 0) <= 0) break;
            }
            if ((w.revents & POLLOUT) &&
                ::send(fd, _block.data(), _block.size(), MSG_NOSIGNAL) <= 0)
                break;
        }
    }

    const std::string _block;
    LoopbackServer _server;  // last: its thread starts once the block is there
};

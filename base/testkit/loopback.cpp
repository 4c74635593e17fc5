#include "base/testkit/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testkit {

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

int boundPort(int fd) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) return -1;
    return ntohs(a.sin_port);
}

}  // namespace

int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) port = boundPort(fd);
    ::close(fd);
    return port;
}

unsigned short refusedPort() {
    static int s = -1;
    if (s < 0) {
        s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopback(0);
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 0;
    }
    return static_cast<unsigned short>(boundPort(s));
}

}  // namespace testkit

#include "testutil.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "ithread.h"
#include "tcpclient.h"
#include "trace.h"

namespace {

// No test may reach a multicast group or another host: discovery and data
// connections point at loopback ports where nothing answers unless a test puts a
// fake there.
class LoopbackOnly : public ::testing::Environment {
public:
    void SetUp() override {
        tcpSetDiscoveryTarget("127.0.0.1", 9);
        tcpSetDataPort(9);
    }
};

::testing::Environment* const _loopbackOnly =
    ::testing::AddGlobalTestEnvironment(new LoopbackOnly);

}  // namespace

TraceCapture::TraceCapture() {
    char path[] = "/tmp/devlink_trace_XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    _path = path;
    traceInit(_path.c_str(), "", TRACE_INFO | TRACE_FLUSH);
}

TraceCapture::~TraceCapture() {
    traceSetFile(nullptr);
    traceSetFlags(0);
    unlink(_path.c_str());
}

std::string TraceCapture::text() const {
    std::ifstream in(_path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool waitUntil(const std::function<bool()>& cond, int ms) {
    double end = IThread::monotonicMs() + ms;
    while (!cond()) {
        if (IThread::monotonicMs() > end) return cond();
        IThread::sleep(2);
    }
    return true;
}

unsigned short refusedPort() {
    // Bound but never listening: the port stays ours and refuses every connect.
    static int s = -1;
    if (s < 0) {
        s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a;
        memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    sockaddr_in a;
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

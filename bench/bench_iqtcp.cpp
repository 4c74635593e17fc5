// Receive throughput of the length-prefixed TCP client: a loopback peer streams
// messages as fast as it can and the receiver walks every delivered run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "util/iqtcp.h"

namespace {

QCoreApplication* app() {
    static int argc = 1;
    static char name[] = "bench_iqtcp";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return a;
}

// Accepts one connection on 127.0.0.1 and sends the stream until told to stop.
class Streamer {
public:
    explicit Streamer(int payload) {
        uint32_t len = static_cast<uint32_t>(payload);
        _message.assign(reinterpret_cast<char*>(&len), 4);
        _message.append(static_cast<size_t>(payload), 'd');
        std::string block;
        while (block.size() < 256 * 1024) block += _message;
        _block = block;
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
    ~Streamer() {
        _stop = true;
        _thread.join();
        ::close(_listen);
    }
    int port() const { return _port; }

private:
    void serve() {
        pollfd p{_listen, POLLIN, 0};
        while (!_stop && ::poll(&p, 1, 20) <= 0) {
        }
        if (_stop) return;
        int fd = ::accept(_listen, nullptr, nullptr);
        while (!_stop) {
            pollfd w{fd, POLLOUT, 0};
            if (::poll(&w, 1, 20) <= 0) continue;
            if (::send(fd, _block.data(), _block.size(), MSG_NOSIGNAL) <= 0) break;
        }
        ::close(fd);
    }

    std::string _message;
    std::string _block;
    int _listen;
    int _port;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

void BM_ReceiveStream(benchmark::State& state) {
    app();
    const int payload = static_cast<int>(state.range(0));
    Streamer streamer(payload);
    IQTcp tcp(67108864, nullptr, "DataClient");
    long long bytes = 0;
    long long messages = 0;
    QObject::connect(
        &tcp, &IQTcp::dataReceived, &tcp,
        [&](char* buffer, int length) {
            for (int at = 0; at < length;) {
                uint32_t len;
                std::memcpy(&len, buffer + at, 4);
                at += static_cast<int>(len) + 4;
                ++messages;
            }
            bytes += length;
        },
        Qt::DirectConnection);
    tcp.connectToHost("127.0.0.1", streamer.port());
    for (auto _ : state) {
        const long long target = bytes + 16 * 1024 * 1024;
        while (bytes < target) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(messages);
    tcp.disconnect();
}
BENCHMARK(BM_ReceiveStream)
    ->Arg(16)
    ->Arg(1024)
    ->Arg(65536)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

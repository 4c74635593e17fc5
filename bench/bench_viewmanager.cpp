// Data throughput of the displays' link: a loopback peer streams data records of
// 1019 words on one channel; measured are the payload bytes per second that reach
// a plug-in's setData through ViewManager and Channel, beside a plain receiver of
// the length-prefixed client reading the same stream.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QMap>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "display/gplugin.h"
#include "display/viewmanager.h"
#include "display/viewpage.h"
#include "util/datagroup.h"
#include "util/iqtcp.h"

namespace {

constexpr int WORDS = 1019;
constexpr long long PER_ITERATION = 16 * 1024 * 1024;

QApplication* app() {
    static int argc = 1;
    static char name[] = "bench_viewmanager";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return a;
}

// Accepts one connection on 127.0.0.1 and sends data records of channel 0 until
// told to stop; whatever the client sends is read and dropped.
class Streamer {
public:
    Streamer() {
        std::vector<int32_t> record = {16 + 4 * WORDS, 4, 0xF00, 0, 0};
        for (int i = 0; i < WORDS; ++i) record.push_back(i);
        std::string one(reinterpret_cast<const char*>(record.data()), record.size() * 4);
        while (_block.size() < 256 * 1024) _block += one;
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

// The end of a display chain: counts what setData brings.
long long _pluginBytes = 0;

struct Counter : GPlugin {
    explicit Counter(QString name) : GPlugin(nullptr, std::move(name), nullptr) {}
    void setData(const int* data, int count, int) override {
        benchmark::DoNotOptimize(data);
        _pluginBytes += 4LL * count;
    }
};

GPlugin* makeCounter(QWidget*, QString name) {
    return new Counter(std::move(name));
}
const GPlugin::PluginDescriptor counterType(QStringLiteral("Bench Counter"), QString(), 0x20,
                                            makeCounter);

void BM_PlainReceive(benchmark::State& state) {
    app();
    Streamer streamer;
    IQTcp tcp(ViewManager::RECEIVE_BUFFER, nullptr, "DataClient");
    long long payload = 0;
    QObject::connect(
        &tcp, &IQTcp::dataReceived, &tcp,
        [&](char* buffer, int length) {
            for (int at = 0; at + 4 <= length;) {
                int32_t len;
                std::memcpy(&len, buffer + at, 4);
                payload += len - 16;
                at += len + 4;
            }
        },
        Qt::DirectConnection);
    tcp.connectToHost("127.0.0.1", streamer.port());
    // Only what arrives while the clock runs counts.
    while (payload == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const long long start = payload;
    for (auto _ : state) {
        const long long target = payload + PER_ITERATION;
        while (payload < target) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.SetBytesProcessed(payload - start);
    tcp.disconnect();
}
BENCHMARK(BM_PlainReceive)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ViewManagerToPlugin(benchmark::State& state) {
    app();
    Streamer streamer;
    QMap<int, DataGroup> groups;
    DataGroup stream;
    stream.id = 0;
    stream.name = stream.shownName = QStringLiteral("Stream");
    groups[0] = stream;
    auto manager = std::make_unique<ViewManager>(nullptr, false);
    manager->setChannelCount(1, 0, groups);
    ViewPage page(nullptr, QStringLiteral("Bench"), groups, false);
    page.addPlugin(QStringLiteral("Bench Counter"), QStringLiteral("counter"), {}, {});
    page.setChannelNo(0);
    manager->addPage(&page);
    manager->connectToServer(QStringLiteral("127.0.0.1"),
                             static_cast<unsigned short>(streamer.port()));
    _pluginBytes = 0;
    while (_pluginBytes == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const long long start = _pluginBytes;
    for (auto _ : state) {
        const long long target = _pluginBytes + PER_ITERATION;
        while (_pluginBytes < target)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.SetBytesProcessed(_pluginBytes - start);
    manager.reset();
}
BENCHMARK(BM_ViewManagerToPlugin)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

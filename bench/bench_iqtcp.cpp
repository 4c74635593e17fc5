// Receive throughput of the length-prefixed TCP client: a loopback peer streams
// messages as fast as it can and the receiver walks every delivered run.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdint>
#include <cstring>
#include <string>

#include "bench/loopbackstreamer.h"
#include "util/iqtcp.h"

namespace {

// Runs the Qt event loop by hand until enough bytes from a loopback peer have reached the
// dataReceived handler. app() must run before the socket is made; it creates the one application
// object on first use and keeps argc static because Qt holds a reference to it.
QCoreApplication* app() {
    static int argc = 1;
    static char name[] = "bench_iqtcp";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return a;
}

void BM_ReceiveStream(benchmark::State& state) {
    app();
    const int payload = static_cast<int>(state.range(0));
    LoopbackStreamer streamer(lengthPrefixed(std::string(static_cast<size_t>(payload), 'd')));
    IQTcp tcp(67108864, nullptr, "DataClient");
    long long bytes = 0;
    long long messages = 0;
    QObject::connect(
        &tcp, &IQTcp::dataReceived, &tcp,
        [&](char* buffer, int length) {
            // The length leaves out its own 4 bytes, so a 16-byte payload moves at by 20.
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
        // The target starts from the bytes already counted, so bytes beyond one iteration's 16 MiB
        // don't shorten the next.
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

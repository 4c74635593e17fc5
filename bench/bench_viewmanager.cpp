// Data throughput of the displays' link: a loopback peer streams data records of
// 1019 words on one channel; measured are the payload bytes per second that reach
// a plug-in's setData through ViewManager and Channel, beside a plain receiver of
// the length-prefixed client reading the same stream.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMap>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchapp.h"
#include "bench/loopbackstreamer.h"
#include "display/framework/gplugin.h"
#include "display/framework/viewmanager.h"
#include "display/framework/viewpage.h"
#include "util/datagroup.h"
#include "util/iqtcp.h"

namespace {

constexpr int WORDS = 1019;
constexpr long long PER_ITERATION = 16 * 1024 * 1024;

// One data record of channel 0 with WORDS words.
std::string record() {
    std::vector<int32_t> words = {16 + 4 * WORDS, 4, 0xF00, 0, 0};
    for (int i = 0; i < WORDS; ++i) words.push_back(i);
    return std::string(reinterpret_cast<const char*>(words.data()), words.size() * 4);
}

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
    offscreenApp();
    LoopbackStreamer streamer(record());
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
    offscreenApp();
    LoopbackStreamer streamer(record());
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

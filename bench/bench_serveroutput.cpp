// Reading the server's error output: 1 MB of trace lines, cut into 4 KB reads as
// the pipe delivers them (lines split across reads), examined for the client's
// marks, beside splitting the same reads into lines with QString::split.
// Goal: the examination takes at most twice as long as the split.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "client/core/serveroutput.h"

namespace {

constexpr int TOTAL = 1 << 20;
constexpr int READ = 4096;

// The server's trace as it runs: telegram lines, now and then an information line.
QList<QByteArray> reads() {
    QByteArray all;
    for (int i = 0; all.size() < TOTAL; ++i) {
        if (i % 500 == 0)
            all += QByteArray("[") + QByteArray::number(i / 1000) +
                   "]: Starting up CS interface on port 7001.\n";
        all += "[" + QByteArray::number(i / 1000) + "." + QByteArray::number(i % 1000) +
               "]: UC recv: ACK  Len=24 Addr=" + QByteArray::number(16 + i % 700) +
               " Ind=0 CNo=0-" + QByteArray::number(i % 65536) + " 0 " +
               QByteArray::number(i * 7919, 16) + ".\n";
    }
    all.truncate(TOTAL);
    QList<QByteArray> out;
    for (int at = 0; at < all.size(); at += READ) out << all.mid(at, READ);
    return out;
}

class Sink : public ServerOutputHandler {
public:
    void output(const QString& text) override { chars += text.size(); }
    int bootRemainingMs() const override { return -1; }
    void bootCountdown(int) override { ++events; }
    void numberedError(int) override { ++events; }
    void portReported(int) override { ++events; }
    void deviceQuestion(const QStringList&) override { ++events; }
    void fatalLines(const QString&) override { ++events; }
    long long chars = 0;
    long long events = 0;
};

void BM_ExamineServerOutput(benchmark::State& state) {
    const QList<QByteArray> chunks = reads();
    Sink sink;
    QString rest;
    QStringList quest;
    for (auto _ : state)
        for (const QByteArray& c : chunks) examineServerOutput(c, rest, quest, sink);
    benchmark::DoNotOptimize(sink.events);
    state.SetBytesProcessed(state.iterations() * TOTAL);
}
BENCHMARK(BM_ExamineServerOutput)->Unit(benchmark::kMillisecond);

void BM_SplitLines(benchmark::State& state) {
    const QList<QByteArray> chunks = reads();
    long long lines = 0;
    for (auto _ : state)
        for (const QByteArray& c : chunks) {
            const QStringList parts = QString::fromLatin1(c).split(QLatin1Char('\n'));
            lines += parts.size();
        }
    benchmark::DoNotOptimize(lines);
    state.SetBytesProcessed(state.iterations() * TOTAL);
}
BENCHMARK(BM_SplitLines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Appending server output to a full trace window: 20000 lines in chunks of 50 to
// a shown window that already holds its 20000 lines (so every chunk pushes out
// the oldest), beside the same chunks put at the end of a bare QPlainTextEdit of
// the same size and line limit. Goal: the window takes at most 1.5 times as long.
#include <benchmark/benchmark.h>

#include <QPlainTextEdit>
#include <QStringList>
#include <QTextCursor>
#include <functional>

#include "bench/benchapp.h"
#include "client/core/tracewindow.h"

namespace {

constexpr int LINES = 20000;
constexpr int CHUNK = 50;

// Server trace lines, CHUNK to a text, as the server's output arrives.
QStringList chunks() {
    QStringList out;
    QString chunk;
    for (int i = 0; i < LINES; ++i) {
        chunk += QStringLiteral("[%1.%2]: UC recv: ACK  Len=24 Addr=%3 Ind=0 CNo=0-%4 0 %5.\n")
                     .arg(i / 1000)
                     .arg(i % 1000, 3, 10, QLatin1Char('0'))
                     .arg(16 + i % 700)
                     .arg(i % 65536)
                     .arg(i * 7919, 0, 16);
        if ((i + 1) % CHUNK == 0) {
            out << chunk;
            chunk.clear();
        }
    }
    return out;
}

void run(benchmark::State& state, QWidget& window, const std::function<void(const QString&)>& put) {
    const QStringList text = chunks();
    window.resize(440, 600);
    window.show();
    QCoreApplication::processEvents();
    for (const QString& c : text) put(c);  // full before the clock starts
    for (auto _ : state) {
        for (const QString& c : text) put(c);
        QCoreApplication::processEvents();  // the repaint the user waits for
    }
    state.SetItemsProcessed(state.iterations() * LINES);
}

void BM_TraceWindow(benchmark::State& state) {
    offscreenApp();
    TraceWindow w(nullptr, true, nullptr);
    run(state, w, [&w](const QString& c) { w.append(c); });
}
BENCHMARK(BM_TraceWindow)->Unit(benchmark::kMillisecond);

void BM_PlainTextEdit(benchmark::State& state) {
    offscreenApp();
    QPlainTextEdit edit;
    edit.setReadOnly(true);
    edit.setMaximumBlockCount(TraceWindow::kMaxLines);
    run(state, edit, [&edit](const QString& c) {
        edit.moveCursor(QTextCursor::End);
        edit.insertPlainText(c);
    });
}
BENCHMARK(BM_PlainTextEdit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// A chatty server against the warning-message list: one message added to a box that
// already holds n lines (10, 100 and the full 1000, where every new line pushes out
// the oldest), with the list laid out again each time as the box does and the
// events that asks for handled. The box is shown in its dialog, so layout, palette
// and paint work count as they would on screen.
#include <benchmark/benchmark.h>

#include "bench/benchapp.h"
#include "client/controls/msgbox.h"

namespace {

void addToAFilledBox(benchmark::State& state) {
    offscreenApp();
    MsgDialog dialog;
    dialog.resize(600, 400);
    dialog.show();
    MsgBox& box = *dialog.getMsgBox();
    const int lines = static_cast<int>(state.range(0));
    for (int k = 0; k < lines; ++k) box.addMessage(QString("Earlier message %1").arg(k));
    QCoreApplication::processEvents();
    int k = 0;
    for (auto _ : state) {
        box.addMessage(QString("Can't start spectroscopy because DAC %1 is in use").arg(++k));
        // The layout and the repaint it asks for run as the event loop would run them.
        QCoreApplication::processEvents();
        // Keep the count where it was below the cap; at the cap the box drops one.
        if (lines < MsgBox::kMaxLines) {
            state.PauseTiming();
            delete box.getLines().back();
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// The dialog's "Clear" on a full box.
void clearAFullBox(benchmark::State& state) {
    offscreenApp();
    MsgDialog dialog;
    dialog.resize(600, 400);
    dialog.show();
    MsgBox& box = *dialog.getMsgBox();
    for (auto _ : state) {
        state.PauseTiming();
        for (int k = 0; k < MsgBox::kMaxLines; ++k) box.addMessage(QString("Message %1").arg(k));
        QCoreApplication::processEvents();
        state.ResumeTiming();
        box.clear();
        QCoreApplication::processEvents();
    }
}

}  // namespace

BENCHMARK(addToAFilledBox)
    ->Arg(10)
    ->Arg(100)
    ->Arg(MsgBox::kMaxLines)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(clearAFullBox)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();

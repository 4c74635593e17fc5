// Acknowledgements through a panel's address map: 10 000 ACKs per iteration to
// 500 controls on 50 addresses (ten indexes each), beside the same ACKs to 10
// controls on one address. Each ACK reaches ten controls either way, so the two
// differ by the map's lookup only; the goal is at most 1.5 times.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "base/telegram.h"
#include "bench/benchapp.h"
#include "client/controls/control.h"
#include "client/panels/panel.h"

namespace {

constexpr int ACKS = 10000;
constexpr int INDEXES = 10;

void dispatch(benchmark::State& state, int addresses) {
    offscreenApp();
    Panel panel(nullptr, "Bench", nullptr, QPixmap(), nullptr, QString());
    for (int a = 0; a < addresses; ++a)
        for (int i = 0; i < INDEXES; ++i) {
            auto* c = new Control(&panel, QString());
            c->address = 1000 + a;
            c->index = i;
            panel.addControl(c->address, i, c);
        }
    // The telegrams of one iteration, walking through the addresses and indexes.
    std::vector<UcAckTelegram> acks(ACKS);
    for (int k = 0; k < ACKS; ++k) {
        UcAckTelegram& t = acks[k];
        t.Len = UC_ACK_VALUE_LEN;
        t.OpCode = UC_ACK;
        t.Addr = 1000 + k % addresses;
        t.Index = (k / addresses) % INDEXES;
        t.CNo = 0;
        t.Reason = UC_REASON_OK;
        t.Data[0] = k;
    }
    for (auto _ : state)
        for (UcAckTelegram& t : acks) panel.ackTel(&t);
    state.SetItemsProcessed(state.iterations() * ACKS);
}

void BM_AcksTo500ControlsOn50Addresses(benchmark::State& state) {
    dispatch(state, 50);
}
void BM_AcksTo10ControlsOn1Address(benchmark::State& state) {
    dispatch(state, 1);
}

}  // namespace

BENCHMARK(BM_AcksTo500ControlsOn50Addresses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AcksTo10ControlsOn1Address)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

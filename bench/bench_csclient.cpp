// The client's walk over one delivery of its control connection: 100 000 bytes of
// acknowledgements on 1000 keys (100 addresses, ten indexes each), each value
// cached by address and index as the main window does, beside storing the same
// values into the same map from a plain array. The two differ by the walk's
// splitting and checking only; the goal is at most 1.5 times.
#include <benchmark/benchmark.h>

#include <QMap>
#include <cstring>
#include <vector>

#include "base/telegram.h"
#include "client/controls/values.h"
#include "client/core/csclient.h"

namespace {

constexpr int BATCH_BYTES = 100000;
constexpr int ACK_BYTES = UC_ACK_VALUE_LEN + 4;
constexpr int ACKS = BATCH_BYTES / ACK_BYTES;

struct Plain {
    int addr, index, value;
};

int keyAddr(int k) {
    return 1000 + k % 100;
}
int keyIndex(int k) {
    return (k / 100) % 10;
}

void BM_WalkAndCache(benchmark::State& state) {
    std::vector<char> batch(static_cast<size_t>(ACKS) * ACK_BYTES);
    for (int k = 0; k < ACKS; ++k) {
        const int32_t w[7] = {UC_ACK_VALUE_LEN, UC_ACK, keyAddr(k), keyIndex(k), 0, 0, k};
        std::memcpy(batch.data() + static_cast<size_t>(k) * ACK_BYTES, w, sizeof w);
    }
    IdValueMap cache;
    for (auto _ : state) {
        CsBatchResult r =
            csWalkBatch(batch.data(), static_cast<int>(batch.size()), [&](UcAckTelegram* t) {
                if (csAckHasValue(t))
                    cache[IndexedAddr(t->Addr, t->Index)] = DVal(t->Data[0], QString(), true);
            });
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(batch.size()));
}

void BM_StoreIntoMap(benchmark::State& state) {
    std::vector<Plain> values(ACKS);
    for (int k = 0; k < ACKS; ++k) values[k] = {keyAddr(k), keyIndex(k), k};
    IdValueMap cache;
    for (auto _ : state) {
        for (const Plain& v : values)
            cache[IndexedAddr(v.addr, v.index)] = DVal(v.value, QString(), true);
        benchmark::DoNotOptimize(cache);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(ACKS) * ACK_BYTES);
}

BENCHMARK(BM_WalkAndCache);
BENCHMARK(BM_StoreIntoMap);

}  // namespace

BENCHMARK_MAIN();

#pragma once
// The end of a plug-in chain in the plug-in benchmarks: it takes every block and keeps
// the compiler from dropping the work that made it.
#include <benchmark/benchmark.h>

#include <QString>

#include "display/framework/gplugin.h"

class Sink : public GPlugin {
public:
    Sink() : GPlugin(nullptr, QStringLiteral("sink"), nullptr) {}
    void setData(const int* data, int count, int index) override {
        benchmark::DoNotOptimize(data);
        last = count ? data[count - 1] + index : index;
    }
    int last = 0;
};

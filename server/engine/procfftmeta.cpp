// Metadata of the FFT spectrum (frequency window, size, Y scaling) and of the
// server-stepped scan (step sizes and units from the scan geometry).

#include <algorithm>
#include <cmath>

#include "base/algo.h"
#include "base/trace.h"
#include "server/engine/procedure.h"
#include "server/engine/prochelpers.h"

namespace {

void addItem(MetaDataSet* set, int key, int value) {
    if (set) set->addDate(key, value);
}

}  // namespace

// ---------------------------------------------------------------------------
// FFT

void Procedure::fftAdaptResolution(int channel) {
    const double a = val(908, channel);
    const int u = val(910, channel), m = val(900, channel);
    double r = 0.1;
    if (u >= 512 && u < 768) {
        const double p = std::pow(10.0, 3.0 * u - 1920);
        const double full = m >= 1 && m <= 3 ? 2500000.0 : procDivide(1e9, p * 20, 0, "FFT unit");
        r = procDivide(full, a, NAN, "FFT resolution");
        // Without a physical value the resolution stays as it is.
        if (std::isnan(r)) return;
    }
    sendAt(909, algoNearest(a * r), channel);
}

void Procedure::fftSetMetaDataPhysVal(MetaDataSet* set, int channel, int value) {
    const double b = val(908, channel), c = val(909, channel);
    sendAt(908, value, channel);
    if (b != 0) sendAt(909, algoNearest(c / b * value), channel);
    fftAdaptResolution(channel);
    addItem(set, MetaKey::DataPhysVal, val(909, channel));
}

void Procedure::fftChangeYScaling(MetaDataSet* set, int channel, int mode) {
    sendAt(900, mode, channel);
    fftAdaptResolution(channel);
    addItem(set, MetaKey::DataPhysVal, val(909, channel));
    int unit = val(910, channel);
    if (mode >= 1 && mode <= 3) {
        fftSetMetaDataPhysVal(set, channel, val(908, channel));
        unit = 2944;
    }
    addItem(set, MetaKey::DataUnitVal, unit);
}

void Procedure::fftSetMetaDataUnitVal(MetaDataSet* set, int channel, int unit) {
    const int b = val(909, channel), m = val(900, channel);
    sendAt(910, unit, channel);
    fftAdaptResolution(channel);
    addItem(set, MetaKey::DataPhysVal, b);
    fftChangeYScaling(set, channel, m);
}

void Procedure::fftCalculateSize(MetaDataSet* set, int channel) {
    const double f0 = val(896), f1 = val(897);
    const int fs = val(906, channel);
    const double g = (f1 - f0) / 500;
    int n = 65536;
    if (g > 0) {
        const int points = algoNearest(fs / g);
        const int e = points > 0 ? static_cast<int>(std::ceil(std::log2(points))) : 0;
        n = 1 << std::max(7, std::min(16, e));
    }
    const int half = n / 2;
    const double df = static_cast<double>(fs) / n;
    // Without a sample rate the window collapses onto bin 0.
    const int lo = procTrunc(std::floor(procDivide(f0, df, 0, "FFT window")));
    const int hi = procTrunc(std::ceil(procDivide(f1, df, 0, "FFT window")));
    const int first = std::min(lo, half - 1), last = std::min(hi, half - 1);
    const double bins = static_cast<double>(last) - first;
    const int X = procTrunc(df * bins * 1000);
    const int off = procTrunc((df * first + df * bins * 0.5) * 1000);
    addItem(set, MetaKey::DataPhysX, X);
    addItem(set, MetaKey::DataOffsetX, off);
    addItem(set, MetaKey::DataRangeX, procSat(static_cast<int64_t>(last) - first + 1));
    sendAt(915, X, channel);
    sendAt(914, off, channel);
    sendAt(902, n, channel);
    sendAt(904, first, channel);
    sendAt(905, last, channel);
    sendAt(911, std::max(0, static_cast<int>(std::ceil((fs / n) / 20.0))), channel);
}

void Procedure::fftCheckFreqTopRange(MetaDataSet* set, int channel) {
    const int nyq = val(906, channel) / 2;
    const int top = std::min(val(897), nyq);
    sendAt(897, top);
    const int bottom = std::min(val(896), nyq);
    sendAt(896, bottom);
    if (top < bottom) {
        if (val(912, channel) != 0) {
            sendAt(897, bottom);
        } else {
            sendAt(896, top);
        }
    }
    fftCalculateSize(set, channel);
}

void Procedure::fftSetMetaDataPhysX(MetaDataSet* set, int channel, int period) {
    if (period != 0) {
        sendAt(906, algoNearest(1e9 / period), channel);
    } else {
        sendAt(906, val(906, channel), channel);
    }
    fftCheckFreqTopRange(set, channel);
}

// ---------------------------------------------------------------------------
// Step scan

int Procedure::StepScanCalcPrefixIncr(double step, int prefix) {
    const int a = prefix % 4;
    int p = a;
    while (p + 1 <= 3 - a && step * std::pow(1000.0, p + 1) <= 2000000000.0) ++p;
    return p;
}

void Procedure::StepScanSetMeta(MetaDataSet* set) {
    if (traceError(set != nullptr, "StepScanSetMeta needs a set")) {
        internalCheckFailure();
        return;
    }
    const int ux = val(5636) % 4, uy = val(5637) % 4;
    const double factorX = val(5638), factorY = val(5639);
    const double zeroX = val(5640), zeroY = val(5641);
    const double fx = procDivide(val(5634) - zeroX, factorX, 0, "Step scan X");
    const double fy = procDivide(val(5635) - zeroY, factorY, 0, "Step scan Y");
    const double sx = procDivide(val(5632) - zeroX, factorX, 0, "Step scan X");
    const double sy = procDivide(val(5633) - zeroY, factorY, 0, "Step scan Y");
    const int O = std::min({StepScanCalcPrefixIncr(fx, ux), StepScanCalcPrefixIncr(fy, uy),
                            StepScanCalcPrefixIncr(sx, ux), StepScanCalcPrefixIncr(sy, uy)});
    const double P = std::pow(1000.0, O);
    set->setMask(findChannelsByTrgType(8, -1));
    set->addDate(MetaKey::DataOrder, 3);
    set->addDate(MetaKey::DataPhysX, algoNearest(fx * P));
    set->addDate(MetaKey::DataPhysY, algoNearest(fy * P));
    set->addDate(MetaKey::DataOffsetX,
                 procSat(int64_t{algoNearest(sx * P)} + algoNearest(fx * P * 0.5)));
    set->addDate(MetaKey::DataOffsetY,
                 procSat(int64_t{algoNearest(sy * P)} + algoNearest(fy * P * 0.5)));
    set->addDate(MetaKey::DataRangeX, val(731));
    set->addDate(MetaKey::DataRangeY, val(732));
    set->addDate(MetaKey::DataUnitX, procSat(int64_t{val(5636)} + O));
}

void Procedure::StepScanActualizeX() {
    MetaDataSet set(255);
    StepScanSetMeta(&set);
    const double steps = static_cast<double>(val(731)) - 1;
    store(729, algoNearest(procDivide(val(5644), steps, val(729), "Step scan X")), 0, BothSides);
    sendForced(729, 0, BothSides, set);
}

void Procedure::StepScanActualizeY() {
    MetaDataSet set(255);
    StepScanSetMeta(&set);
    const double steps = static_cast<double>(val(732)) - 1;
    store(730, algoNearest(procDivide(val(5645), steps, val(730), "Step scan Y")), 0, BothSides);
    sendForced(730, 0, BothSides, set);
}

// Metadata of the FFT spectrum (frequency window, size, Y scaling) and of the
// server-stepped scan (step sizes and units from the scan geometry).

#include "server/engine/fftmeta.h"

#include <algorithm>
#include <cmath>

#include "base/algo.h"
#include "base/params.h"
#include "base/trace.h"
#include "server/engine/datascaling.h"
#include "server/engine/procedure.h"
#include "server/engine/prochelpers.h"

namespace {

// A null set is allowed, so the FFT methods can also run just for the parameters they send.
void addItem(MetaDataSet* set, int key, int value) {
    if (set) set->addDate(key, value);
}

}  // namespace

// ---------------------------------------------------------------------------
// FFT

void FftStepScanMeta::fftAdaptResolution(int channel) {
    // For a unit from 512 to 767 the reference cancels out and FftScale becomes full itself:
    // 2500000 in modes 1 to 3, otherwise 1e9 / (20 * p). Unit 640 gives p = 1 and a scale of
    // 50000000, unit 641 gives p = 1000 and 50000. For other units the scale is a tenth of the
    // reference, so 5000 gives 500.
    const double a = val(Param::FftReference, channel);
    const int u = val(Param::FftUnit, channel), m = val(Param::FftYMode, channel);
    double r = 0.1;
    if (u >= 512 && u < 768) {
        const double p = std::pow(10.0, 3.0 * u - 1920);
        const double full = m >= 1 && m <= 3 ? 2500000.0 : procDivide(1e9, p * 20, 0, "FFT unit");
        // NAN as the fallback marks a division that could not be done, which the test below tells
        // apart from a true result of 0.
        r = procDivide(full, a, NAN, "FFT resolution");
        // Without a physical value the resolution stays as it is.
        if (std::isnan(r)) return;
    }
    sendAt(Param::FftScale, algoNearest(a * r), channel);
}

void FftStepScanMeta::fftSetMetaDataPhysVal(MetaDataSet* set, int channel, int value) {
    // The old reference and scale are read before either is overwritten, because the proportional
    // rescale needs both. fftAdaptResolution then replaces that result unless it returns early,
    // which is why the item is read back from FftScale at the end.
    const double b = val(Param::FftReference, channel), c = val(Param::FftScale, channel);
    sendAt(Param::FftReference, value, channel);
    if (b != 0) sendAt(Param::FftScale, algoNearest(c / b * value), channel);
    fftAdaptResolution(channel);
    addItem(set, MetaKey::DataPhysVal, val(Param::FftScale, channel));
}

void FftStepScanMeta::fftChangeYScaling(MetaDataSet* set, int channel, int mode) {
    // The mode goes out first because fftAdaptResolution chooses the full scale by it.
    sendAt(Param::FftYMode, mode, channel);
    fftAdaptResolution(channel);
    addItem(set, MetaKey::DataPhysVal, val(Param::FftScale, channel));
    int unit = val(Param::FftUnit, channel);
    // In modes 1 to 3 the physical value is worked out again from the unchanged reference, and the
    // clients get the fixed unit 2944 in place of the channel's own FftUnit, which keeps its
    // value.
    if (mode >= 1 && mode <= 3) {
        fftSetMetaDataPhysVal(set, channel, val(Param::FftReference, channel));
        unit = 2944;
    }
    addItem(set, MetaKey::DataUnitVal, unit);
}

void FftStepScanMeta::fftSetMetaDataUnitVal(MetaDataSet* set, int channel, int unit) {
    const int b = val(Param::FftScale, channel), m = val(Param::FftYMode, channel);
    // The unit has to be sent before the two calls below: fftAdaptResolution derives the scale
    // from it, and fftChangeYScaling, called with the unchanged mode, reads it for DataUnitVal.
    sendAt(Param::FftUnit, unit, channel);
    fftAdaptResolution(channel);
    addItem(set, MetaKey::DataPhysVal, b);
    fftChangeYScaling(set, channel, m);
}

void FftStepScanMeta::fftCalculateSize(MetaDataSet* set, int channel) {
    const double f0 = val(Param::FftFreqLo), f1 = val(Param::FftFreqHi);
    const int fs = val(Param::FftSampleRate, channel);
    // Aims at a bin width that puts about 500 bins into the window. From 0 to 1000 at a sample
    // rate of 100000, g is 2 and 50000 points are wanted, which rounds up to n = 65536. An empty
    // or reversed window keeps that largest size.
    const double g = (f1 - f0) / 500;
    int n = 65536;
    if (g > 0) {
        const int points = algoNearest(fs / g);
        const int e = points > 0 ? static_cast<int>(std::ceil(std::log2(points))) : 0;
        // The exponent is held between 7 and 16, so n is a power of two from 128 to 65536.
        n = 1 << std::max(7, std::min(16, e));
    }
    const int half = n / 2;
    const double df = static_cast<double>(fs) / n;
    // Without a sample rate the window collapses onto bin 0.
    const int lo = procTrunc(std::floor(procDivide(f0, df, 0, "FFT window")));
    const int hi = procTrunc(std::ceil(procDivide(f1, df, 0, "FFT window")));
    // Only bins 0 to half - 1 are used, so both ends are capped there. In the example df is
    // 1.52587890625 and the window runs from bin 0 to bin 656.
    const int first = std::min(lo, half - 1), last = std::min(hi, half - 1);
    const double bins = static_cast<double>(last) - first;
    // Width and centre are given in thousandths of the frequency unit: bins 0 to 656 give X =
    // 1000976 and off = 500488. DataRangeX counts both end bins and is therefore 657.
    const int X = procTrunc(df * bins * 1000);
    const int off = procTrunc((df * first + df * bins * 0.5) * 1000);
    addItem(set, MetaKey::DataPhysX, X);
    addItem(set, MetaKey::DataOffsetX, off);
    addItem(set, MetaKey::DataRangeX, procSat(static_cast<int64_t>(last) - first + 1));
    sendAt(Param::FftPhysX, X, channel);
    sendAt(Param::FftOffsetX, off, channel);
    sendAt(Param::FftSize, n, channel);
    sendAt(Param::FftFirstBin, first, channel);
    sendAt(Param::FftLastBin, last, channel);
    sendAt(Param::FftRestart, std::max(0, static_cast<int>(std::ceil((fs / n) / 20.0))), channel);
}

void FftStepScanMeta::fftCheckFreqTopRange(MetaDataSet* set, int channel) {
    // Caps both frequencies at half the sample rate. They are read and sent without a channel, so
    // a cap caused by one channel's rate also changes the window that the others calculate with.
    const int nyq = val(Param::FftSampleRate, channel) / 2;
    const int top = std::min(val(Param::FftFreqHi), nyq);
    sendAt(Param::FftFreqHi, top);
    const int bottom = std::min(val(Param::FftFreqLo), nyq);
    sendAt(Param::FftFreqLo, bottom);
    // Capping both ends cannot reverse their order, so this happens only when the upper frequency
    // was already below the lower. FftKeepLower picks the end that stays: with 3500 as lower and
    // 3000 as upper, both become 3500 if it is set and 3000 if not.
    if (top < bottom) {
        if (val(Param::FftKeepLower, channel) != 0) {
            sendAt(Param::FftFreqHi, bottom);
        } else {
            sendAt(Param::FftFreqLo, top);
        }
    }
    // Runs last because it reads the corrected frequencies back from the parameters.
    fftCalculateSize(set, channel);
}

void FftStepScanMeta::fftSetMetaDataPhysX(MetaDataSet* set, int channel, int period) {
    // The rate is 1e9 over the period, so 20000 gives 50000. A period of 0 has no rate; the
    // present one is sent again and the window is still checked.
    if (period != 0) {
        sendAt(Param::FftSampleRate, algoNearest(1e9 / period), channel);
    } else {
        sendAt(Param::FftSampleRate, val(Param::FftSampleRate, channel), channel);
    }
    fftCheckFreqTopRange(set, channel);
}

// ---------------------------------------------------------------------------
// Step scan

int FftStepScanMeta::StepScanCalcPrefixIncr(double step, int prefix) {
    // Finds the largest power of 1000 that keeps the step within 2000000000, just under the int
    // limit. With prefix 0 a step of 5 gives 2, since 5 * 1000^2 fits and 5 * 1000^3 does not. The
    // search starts at a and stops at 3 - a, so an a of 2 or 3 comes back unchanged.
    const int a = prefix % 4;
    int p = a;
    while (p + 1 <= 3 - a && step * std::pow(1000.0, p + 1) <= 2000000000.0) ++p;
    return p;
}

void FftStepScanMeta::StepScanSetMeta(MetaDataSet* set) {
    if (traceError(set != nullptr, "StepScanSetMeta needs a set")) {
        internalCheckFailure();
        return;
    }
    const int ux = val(Param::StepPrefixX) % 4, uy = val(Param::StepPrefixY) % 4;
    const double factorX = val(Param::StepFactorX), factorY = val(Param::StepFactorY);
    const double zeroX = val(Param::StepZeroX), zeroY = val(Param::StepZeroY);
    const double fx = procDivide(val(Param::StepEndX) - zeroX, factorX, 0, "Step scan X");
    const double fy = procDivide(val(Param::StepEndY) - zeroY, factorY, 0, "Step scan Y");
    const double sx = procDivide(val(Param::StepStartX) - zeroX, factorX, 0, "Step scan X");
    const double sy = procDivide(val(Param::StepStartY) - zeroY, factorY, 0, "Step scan Y");
    // One exponent serves all four values, so the smallest is taken and none outgrows an int. With
    // prefix 0, an fx of 10 allows 2 and an sx of 2 allows 3; O = 2 gives P = 1000000, a DataPhysX
    // of 10000000 and a DataOffsetX of 2000000 + 5000000.
    const int O = std::min({StepScanCalcPrefixIncr(fx, ux), StepScanCalcPrefixIncr(fy, uy),
                            StepScanCalcPrefixIncr(sx, ux), StepScanCalcPrefixIncr(sy, uy)});
    const double P = std::pow(1000.0, O);
    // Replaces whatever mask the caller gave the set.
    set->setMask(DataScaling(host()).findChannelsByTrgType(8, -1));
    set->addDate(MetaKey::DataOrder, 3);
    set->addDate(MetaKey::DataPhysX, algoNearest(fx * P));
    set->addDate(MetaKey::DataPhysY, algoNearest(fy * P));
    set->addDate(MetaKey::DataOffsetX,
                 procSat(int64_t{algoNearest(sx * P)} + algoNearest(fx * P * 0.5)));
    set->addDate(MetaKey::DataOffsetY,
                 procSat(int64_t{algoNearest(sy * P)} + algoNearest(fy * P * 0.5)));
    set->addDate(MetaKey::DataRangeX, val(Param::StepPointsX));
    set->addDate(MetaKey::DataRangeY, val(Param::StepPointsY));
    // The unit moves up by the same O that scaled the values, so value and unit still describe one
    // quantity.
    set->addDate(MetaKey::DataUnitX, procSat(int64_t{val(Param::StepPrefixX)} + O));
}

void FftStepScanMeta::StepScanActualizeX() {
    MetaDataSet set(255);
    StepScanSetMeta(&set);
    // A line of n points has n - 1 steps: a length of 1000 over 11 points gives 100. With a single
    // point the divisor is 0 and the fallback keeps the present StepX.
    const double steps = static_cast<double>(val(Param::StepPointsX)) - 1;
    store(Param::StepX,
          algoNearest(procDivide(val(Param::StepLengthX), steps, val(Param::StepX), "Step scan X")),
          0, BothSides);
    sendForced(Param::StepX, 0, BothSides, set);
}

void FftStepScanMeta::StepScanActualizeY() {
    MetaDataSet set(255);
    // The set describes both axes even though only StepY is recalculated here.
    StepScanSetMeta(&set);
    const double steps = static_cast<double>(val(Param::StepPointsY)) - 1;
    store(Param::StepY,
          algoNearest(procDivide(val(Param::StepLengthY), steps, val(Param::StepY), "Step scan Y")),
          0, BothSides);
    sendForced(Param::StepY, 0, BothSides, set);
}

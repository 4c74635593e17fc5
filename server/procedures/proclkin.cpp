#include "server/procedures/proclkin.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/algo.h"
#include "base/params.h"
#include "base/telegram.h"
#include "base/trace.h"
#include "productspec/productspec.h"
#include "server/engine/datascaling.h"
#include "server/engine/outputlimits.h"
#include "server/engine/prochelpers.h"
#include "server/engine/setpointunits.h"
#include "server/procedures/procreg.h"

namespace {

constexpr int FREQ_SPEC_KIND = 24;
constexpr int WINDOW_MAX = 500000000;
constexpr long double KP_FACTOR = 5.4975581388800006L;  // 2^39 / 10^11
constexpr long double KI_FACTOR = 133274136.70012122L;  // 2^40 / 8250
constexpr long double PHASE_UNITS = 11930464.7L;        // per degree

long double pow2(int e) {
    return std::ldexp(1.0L, std::max(-4000, std::min(4000, e)));
}

int trunc32(long double x) {
    return procTrunc(static_cast<double>(x));
}

int clampInt(long long v, long long lo, long long hi) {
    return static_cast<int>(std::max(lo, std::min(hi, v)));
}

}  // namespace

// ---------------------------------------------------------------------------
// DDS conversions

bool ProcCsLkin::clockUsable() const {
    return !traceError(val(Param::DdsClock) != 0, "Procedure %d: DDS clock is 0, frequency kept",
                       number());
}

int ProcCsLkin::da2mHz(int d) const {
    if (val(Param::DdsClock) == 0) return 0;
    return algoNearest(static_cast<double>(d * 1000.0L * val(Param::DdsClock) /
                                           pow2(val(Param::DdsResolution) + 21)));
}

int ProcCsLkin::calcDdsOffset(int f) const {
    if (!clockUsable()) return val(Param::DdsOffset);
    return trunc32(pow2(38) / val(Param::DdsClock) * f / 1000);
}

int ProcCsLkin::calcDdsOffsetByMinMax(int fmin, int fmax, int* rest) const {
    if (!clockUsable()) return val(Param::DdsOffset);
    const long double K = pow2(38) / val(Param::DdsClock);
    const long double x = K * (fmin + (static_cast<long double>(fmax) - fmin) / 2) / 1000;
    long double r = 0;
    int offset;
    if (x > 2147483647.0L) {
        offset = 2147483647;
        r = x - 2147483647.0L;
    } else if (x < -2147483648.0L) {
        offset = -2147483647 - 1;
        r = -2147483648.0L - x;
    } else {
        offset = trunc32(x);
    }
    if (rest) *rest = algoNearest(static_cast<double>(r * 1000 / K));
    return offset;
}

int ProcCsLkin::calcDdsResolution(int fmin, int fmax, int) const {
    const long double need = (static_cast<long double>(fmax) - fmin) * 2 / 500;
    for (int n = 25; n >= 0; --n) {
        if (val(Param::DdsClock) / pow2(n + 5) >= need) return n;
    }
    return 0;
}

int ProcCsLkin::calcDdsFsatmin(int n, int offset, int f) const {
    if (!clockUsable()) return val(Param::DdsSatMin);
    const long double K = pow2(38) / val(Param::DdsClock);
    const long double fo = trunc32(offset / K * 1000);
    return trunc32((f - fo) * pow2(n + 21) / val(Param::DdsClock) / 1000);
}

int ProcCsLkin::calcDdsFsatmax(int n, int offset, int f) const {
    return calcDdsFsatmin(n, offset, f);
}

int ProcCsLkin::calcDdsDfOffset(int f, int n, int offset) const {
    if (!clockUsable()) return val(Param::DdsDevOffset);
    const long double K = pow2(38) / val(Param::DdsClock);
    return trunc32((f - offset / K * 1000) * pow2(n + 21) / val(Param::DdsClock) / 1000);
}

int ProcCsLkin::calcF(int offset, int n, int d) const {
    const long double c = val(Param::DdsClock);
    return algoNearest(
        static_cast<double>(offset * c * pow2(-38) * 1000 + d * c / pow2(n + 21) * 1000));
}

long double ProcCsLkin::rangeScaling() const {
    return pow2(val(Param::DdsResolution));
}

int ProcCsLkin::getFrqSpecChannel() const {
    for (int i = 0; i < 4; ++i) {
        if (val(Param::SpecRun, i) != 0 && val(Param::SpecKind, i) == FREQ_SPEC_KIND) return i;
    }
    return -1;
}

int ProcCsLkin::getFrqSpecConnectChannel() const {
    for (int i = 0; i < 4; ++i) {
        if (val(Param::SpecKind, i) == FREQ_SPEC_KIND) return i;
    }
    return -1;
}

int ProcCsLkin::getFExc() const {
    const int i = getFrqSpecChannel();
    return i >= 0 ? std::min(val(Param::SpecStart, i), val(Param::SpecEnd, i))
                  : val(Param::ExcFreq);
}

// ---------------------------------------------------------------------------
// Frequency regulator gains

long double ProcCsLkin::inputScaling() {
    const int i = val(Param::FreqInputSignal);
    DataScaling(*this).calcDataScaling(nullptr, i, -1, 0);
    const long double s = pow2(32) / val(Param::SignalFactor, i) / 20 / 100;
    if (productSpecFindSignalType(_productSpec, i) == 13) return s * 1000;
    return s * regconv::unitFactor(val(Param::SignalUnit, i));
}

bool ProcCsLkin::gainsConvertible() {
    const long double tf = pow2(val(Param::FreqSampleExp)) * 2.5L / 1000000;
    return regconv::usable(inputScaling(), "Frequency regulator input scaling") &&
           regconv::usable(rangeScaling(), "Frequency regulator resolution") &&
           regconv::usable(tf, "Frequency regulator sample time");
}

long long ProcCsLkin::calcKpReg(int p) {
    return algoNearestLongLong(
        static_cast<double>(inputScaling() * (p * rangeScaling()) * KP_FACTOR));
}

long long ProcCsLkin::calcKiReg(int i) {
    const long double tf = pow2(val(Param::FreqSampleExp)) * 2.5L / 1000000;
    return algoNearestLongLong(
        static_cast<double>(tf * KI_FACTOR / 2000 * inputScaling() * (i * rangeScaling())));
}

int ProcCsLkin::calcKpDisp(long long r) {
    return algoNearest(static_cast<double>(r / rangeScaling() / inputScaling() / KP_FACTOR));
}

int ProcCsLkin::calcKiDisp(long long r) {
    const long double tf = pow2(val(Param::FreqSampleExp)) * 2.5L / 1000000;
    return algoNearest(
        static_cast<double>(r / rangeScaling() / inputScaling() / (tf * KI_FACTOR / 2000)));
}

void ProcCsLkin::actualizekPkI() {
    if (!gainsConvertible()) return;  // the registers keep their values
    const long long rp = calcKpReg(val(Param::FreqKp));
    storeAndSend(Param::FreqKp, calcKpDisp(rp), 0, CsSide);
    regconv::publish64(this, Param::FreqKpRegLo, Param::FreqKpRegHi, rp);
    const long long ri = calcKiReg(val(Param::FreqKi));
    storeAndSend(Param::FreqKi, calcKiDisp(ri), 0, CsSide);
    regconv::publish64(this, Param::FreqKiRegLo, Param::FreqKiRegHi, ri);
}

regconv::CoupledGain ProcCsLkin::kpGain() {
    return {Param::FreqKp,
            0,
            1000000000,
            [this](int d) { return calcKpReg(d); },
            [this](long long r) { return calcKpDisp(r); },
            [this](long long r) {
                regconv::publish64(this, Param::FreqKpRegLo, Param::FreqKpRegHi, r);
            }};
}

regconv::CoupledGain ProcCsLkin::kiGain() {
    return {Param::FreqKi,
            0,
            1000000000,
            [this](int d) { return calcKiReg(d); },
            [this](long long r) { return calcKiDisp(r); },
            [this](long long r) {
                regconv::publish64(this, Param::FreqKiRegLo, Param::FreqKiRegHi, r);
            }};
}

void ProcCsLkin::changeKi(int v, int index) {
    const int old = val(Param::FreqKi, index);
    auto refuse = [&]() {
        store(Param::FreqKi, old, index, BothSides);
        sendForced(Param::FreqKi, index, BothSides);
    };
    if (!gainsConvertible()) return refuse();
    const long long ri = calcKiReg(v);
    const int di = calcKiDisp(ri);
    if (val(Param::FreqCoupling) != 0 &&
        !regconv::followCoupledGain(this, kpGain(),
                                    val(Param::FreqCouplingRatio) * static_cast<double>(di))) {
        return refuse();
    }
    storeAndSend(Param::FreqKi, di, index, BothSides);
    regconv::publish64(this, Param::FreqKiRegLo, Param::FreqKiRegHi, ri);
}

void ProcCsLkin::changeKp(int v, int index) {
    const int old = val(Param::FreqKp, index);
    auto refuse = [&]() {
        store(Param::FreqKp, old, index, BothSides);
        sendForced(Param::FreqKp, index, BothSides);
    };
    if (!gainsConvertible()) return refuse();
    const long long rp = calcKpReg(v);
    const int dp = calcKpDisp(rp);
    if (val(Param::FreqCoupling) != 0) {
        const double ratio = val(Param::FreqCouplingRatio);
        // A ratio of 0 would make the partner gain infinite.
        if (traceError(ratio != 0, "Procedure %d: gain ratio 0, Kp kept", number())) {
            return refuse();
        }
        if (!regconv::followCoupledGain(this, kiGain(), dp / ratio)) return refuse();
    }
    storeAndSend(Param::FreqKp, dp, index, BothSides);
    regconv::publish64(this, Param::FreqKpRegLo, Param::FreqKpRegHi, rp);
}

// ---------------------------------------------------------------------------
// DDS parameters

void ProcCsLkin::calcDdsParams(int f, int fmin, int fmax, int deviation) {
    if (!clockUsable()) return;
    const int old = val(Param::DdsResolution);
    const long double c = val(Param::DdsClock);
    const long double K = pow2(38) / c;
    long double span = static_cast<long double>(fmax) - fmin;
    const long double x = K * (fmin + span * 0.5L) / 1000;
    long double r = 0;
    int offset;
    if (x > 2147483647.0L) {
        offset = 2147483647;
        r = x - 2147483647.0L;
    } else if (x < -2147483648.0L) {
        offset = -2147483647 - 1;
        r = -2147483648.0L - x;
    } else {
        offset = trunc32(x);
    }
    // The part of the centre the offset cannot hold widens the span.
    span = static_cast<long double>(fmax) + algoNearest(static_cast<double>(r * 1000 / K)) - fmin;
    int n = 0;
    for (int k = 25; k >= 0; --k) {
        if (c / pow2(k + 5) >= span * 2 / 500) {
            n = k;
            break;
        }
    }
    const long double fo = trunc32(offset / K * 1000);
    const long double step = pow2(n + 21) / c / 1000;
    const int satMin = trunc32((std::min(fmin, fmax) - fo) * step);
    const int satMax = trunc32((std::max(fmin, fmax) - fo) * step);
    const int dOff = trunc32((f - offset / K * 1000) * step);

    regconv::publish(this, Param::DdsUpdate, 1);
    storeAndSend(Param::DdsOffset, offset, 0, BothSides);
    storeAndSend(Param::DdsResolution, n, 0, BothSides);
    storeAndSend(Param::DdsSatMin, satMin, 0, BothSides);
    storeAndSend(Param::DdsSatMax, satMax, 0, BothSides);
    storeAndSend(Param::DdsDevOffset, dOff, 0, BothSides);
    storeAndSend(Param::ExcFreq,
                 algoNearest(static_cast<double>(c / pow2(n + 21) * dOff * 1000 +
                                                 c * pow2(-38) * offset * 1000)),
                 0, CsSide);
    // An unchanged register keeps the client's value, so its control does not flicker.
    const int shown =
        SetpointUnits(*this).mHz2Da(deviation) == SetpointUnits(*this).mHz2Da(val(Param::FreqDev))
            ? val(Param::FreqDev)
            : deviation;
    storeAndSend(Param::FreqDevReg, SetpointUnits(*this).mHz2Da(shown), 0, BothSides);
    storeAndSend(Param::FreqDev, shown, 0, CsSide);
    regconv::publish(this, Param::DdsUpdate, 0);

    actualizekPkI();
    calcLockinAvg(Param::HfIntTime, Param::ExcFreq, Param::HfAvgExp, Param::HfExtraAvgExp);
    if (n != old) {
        MetaDataSet set(DataScaling(*this).findChannelsByAdcType(13, -1));
        DataScaling(*this).calcDataScaling(&set, -1, 13, 0);
        sendForced(UcAddr::NOOP, 0, UcSide, set);
    }
}

void ProcCsLkin::calcSecPassDdsParams(int f2, int, int) {
    if (!clockUsable()) return;
    storeAndSend(Param::DdsOffsetAlt, val(Param::DdsOffset), 0, BothSides);
    storeAndSend(Param::DdsSatMinAlt, val(Param::DdsSatMin), 0, BothSides);
    storeAndSend(Param::DdsSatMaxAlt, val(Param::DdsSatMax), 0, BothSides);
    const long double c = val(Param::DdsClock);
    const long double K = pow2(38) / c;
    storeAndSend(Param::DdsDevOffsetAlt,
                 trunc32((f2 - val(Param::DdsOffset) / K * 1000) *
                         pow2(val(Param::DdsResolution) + 21) / c / 1000),
                 0, BothSides);
}

int ProcCsLkin::limitDeviation(int lo, int hi, int f, int d) const {
    const long long sum = static_cast<long long>(f) + d;
    if (std::min<long long>(hi, sum) < lo) return static_cast<int>(lo - static_cast<long long>(f));
    if (hi < sum) return static_cast<int>(hi - static_cast<long long>(f));
    return d;
}

void ProcCsLkin::checkDdsRange(int a, int b) {
    if (a > b) std::swap(a, b);
    storeAndSend(Param::FreqWinMin, a, 0, BothSides);
    storeAndSend(Param::FreqWinMax, b, 0, BothSides);
    if (val(Param::ExcFreq) < a) storeAndSend(Param::ExcFreq, a, 0, BothSides);
    if (val(Param::ExcFreq) > b) storeAndSend(Param::ExcFreq, b, 0, BothSides);
}

void ProcCsLkin::checkFrqSpecRange(int fmin, int fmax) {
    const int i = getFrqSpecConnectChannel();
    if (i < 0) return;
    storeAndSend(Param::SpecStart, fmin, i, CsSide);
    storeAndSend(Param::SpecEnd, fmax, i, CsSide);
}

void ProcCsLkin::updateMeterWidget(int fmin, int fmax) {
    // Spectroscopy limits reach here unlimited; their span may not fit 32 bits.
    const int64_t centre = fmin + (static_cast<int64_t>(fmax) - fmin) / 2;
    storeAndSend(Param::FreqMeterCentre, static_cast<int>(centre), 0, CsSide);
    sendForced(Param::FreqMeterCentre, 0, BothSides);
}

// ---------------------------------------------------------------------------
// Demodulators

void ProcCsLkin::calcLockinAvg(int timeAddr, int freqAddr, int avgAddr, int extraAddr) {
    const int f = val(freqAddr), g = val(timeAddr);
    int h = val(avgAddr);
    long long L;
    int half;
    if (h <= 0) {
        h = 0;
        L = 1;
        half = 0;
    } else if (h <= 14) {
        L = 1LL << h;
        half = static_cast<int>(L / 2);
    } else {
        h = 15;
        L = 32768;
        half = 16384;
    }
    long long o = 50000;
    if (f > 1001000) {
        const long long F = f / 1000;
        o = (F / 2 + 50000000) / F;
    }
    const long long q = (std::min(g, 50000000) + o - 1) / o;
    const long long e = ((q + half) / L) * 14 / 10;
    int r = algoLogb(static_cast<unsigned>(e));
    if (r <= 0) {
        r = 0;
    } else if (r > 7) {
        r = 8;
        L *= 256;
    } else {
        L <<= r;
    }
    storeAndSend(timeAddr, procSat(o * L), 0, BothSides);
    storeAndSend(avgAddr, h, 0, BothSides);
    storeAndSend(extraAddr, r, 0, BothSides);
}

void ProcCsLkin::calcFilter(int index) {
    int b = val(Param::DemodSampleRate, index), fc = val(Param::DemodFilterCutoff, index);
    auto lower = [&](int v) {
        fc = v;
        storeAndSend(Param::DemodFilterCutoff, fc, index, BothSides);
        sendForced(Param::DemodFilterCutoff, index, BothSides);
    };
    if (index == 0) {
        b = 5000000;
        fc = 5000;
    } else if (index == 1) {
        b = 50000;
        const long long ticks = static_cast<long long>(val(Param::HfIntTime)) * 20;
        fc = ticks == 0 ? 22500 : procTrunc(1000000000.0 / static_cast<double>(ticks));
        if (ticks == 0 || fc > 22500) lower(22500);
    } else {
        const double limit = (b / 2) * 0.9;
        if (fc > limit) lower(procTrunc(limit));
    }
    SetpointUnits(*this).calcIirCoeff(b, fc, 2);
    storeAndSend(Param::FilterModeReg, 2, index, BothSides);
    sendForced(Param::FilterModeReg, index, BothSides);
    storeAndSend(Param::DemodFilterMode, 2, index, BothSides);
    sendForced(Param::DemodFilterMode, index, BothSides);
}

void ProcCsLkin::calcInputStage() {
    if (traceError(val(Param::GetHwType) != 0xC000, "calcInputStage, wrong product")) return;
    if (traceError(val(Param::InStageOn) != 0, "calcInputStage, explicit settings")) return;
    const double ratio = procDivide(2.5, val(Param::HfRange) / 3276.7, NAN, "Input stage");
    const double s = std::log10(ratio) * 0.5 * 4095;
    if (!procFinite(s, "Input stage")) return;  // the stage keeps its gain
    const int stage = std::max(0, std::min(4095, algoNearest(s)));
    storeAndSend(Param::InStageGain, stage, 0, BothSides);
    storeAndSend(Param::InStageGain, stage, 1, BothSides);
}

void ProcCsLkin::setFinForSpectroscopy() {
    if (getFrqSpecChannel() >= 0) {
        if (val(Param::LckinFIntern) != 0) return;
        store(Param::LckinFIntern, getFExc(), 0, BothSides);
        store(Param::HfIntTimeSaved, val(Param::HfIntTime), 0, BothSides);
        calcLockinAvg(Param::HfIntTime, Param::LckinFIntern, Param::HfAvgExp, Param::HfExtraAvgExp);
    } else {
        if (val(Param::LckinFIntern) == 0) return;
        store(Param::LckinFIntern, 0, 0, BothSides);
        store(Param::HfIntTime, val(Param::HfIntTimeSaved), 0, BothSides);
        store(Param::HfIntTimeSaved, 0, 0, BothSides);
        calcLockinAvg(Param::HfIntTime, Param::ExcFreq, Param::HfAvgExp, Param::HfExtraAvgExp);
    }
    MetaDataSet set;
    DataScaling(*this).refreshAfmMetadata(&set);
    sendForced(Param::HfAvgExp, 0, BothSides, set);
}

// ---------------------------------------------------------------------------
// Telegrams

void ProcCsLkin::changeDeviation(int v, int index) {
    const int old = val(Param::FreqDev, index);
    if (val(Param::FreqLoop) != 0) {
        storeAndSend(Param::FreqDev, old, index, CsSide);
        return;
    }
    const long long f = val(Param::ExcFreq);
    if (f + v > val(Param::FreqWinMax)) {
        v = static_cast<int>(val(Param::FreqWinMax) - f);
        storeAndSend(Param::FreqDev, v, index, CsSide);
    }
    if (f + v < val(Param::FreqWinMin)) {
        v = static_cast<int>(val(Param::FreqWinMin) - f);
        storeAndSend(Param::FreqDev, v, index, CsSide);
    }
    const int shown = SetpointUnits(*this).mHz2Da(v) == SetpointUnits(*this).mHz2Da(old) ? old : v;
    store(Param::FreqDevReg, SetpointUnits(*this).mHz2Da(shown), index, BothSides);
    sendForced(Param::FreqDevReg, index, BothSides);
    storeAndSend(Param::FreqDev, shown, index, CsSide);
}

void ProcCsLkin::changeSpecLimit(const UcTelegram* telegram, int v, int index) {
    const int address = telegram->Addr;
    storeAndSend(address, v, index, CsSide);
    OutputLimits(*this).limitZSpecStartEnd(telegram);
    OutputLimits(*this).limitDacSpecStartEnd();
    const int x = val(address, index);
    if (index != getFrqSpecConnectChannel()) {
        storeAndSend(address, x, index, BothSides);
        return;
    }
    if (address == Param::SpecStart) {
        checkDdsRange(x, val(Param::SpecEnd, index));
    } else {
        checkDdsRange(val(Param::SpecStart, index), x);
    }
    const int lo = val(Param::FreqWinMin), hi = val(Param::FreqWinMax), f = val(Param::ExcFreq);
    updateMeterWidget(lo, hi);
    calcDdsParams(f, lo, hi, limitDeviation(lo, hi, f, val(Param::FreqDev)));
}

void ProcCsLkin::processCsTelegram(const UcTelegram* telegram, int client) {
    if (!takeClientTelegram(telegram, client, Takes::SetOrTell)) return;
    finish();
    const int address = telegram->Addr;
    const int index = telegram->Index;
    int v = telegram->Data[0];

    if (getFrqSpecChannel() >= 0) {
        sendForced(address, index, CsSide);
        postMessage(514, -1);
        return;
    }
    const bool window =
        address == Param::FreqWinMin || address == Param::ExcFreq || address == Param::FreqWinMax;
    if (window) {
        if (val(Param::ZControl) != 0 &&
            productSpecFindSignalType(_productSpec, val(Param::ZInputSignal)) == 13) {
            storeAndSend(address, val(address, index), index, CsSide);
            postMessage(515, -1);
            return;
        }
        if (!clockUsable()) {
            storeAndSend(address, val(address, index), index, CsSide);
            return;
        }
    }
    switch (address) {
        case Param::FreqWinMin:
        case Param::FreqWinMax: {
            const int x = clampInt(v, 0, WINDOW_MAX);
            int lo = address == Param::FreqWinMin ? x : val(Param::FreqWinMin);
            int hi = address == Param::FreqWinMax ? x : val(Param::FreqWinMax);
            if (hi < lo) {
                if (address == Param::FreqWinMin) {
                    storeAndSend(Param::FreqWinMax, lo, 0, BothSides);
                    hi = lo;
                } else {
                    storeAndSend(Param::FreqWinMin, hi, 0, BothSides);
                    lo = hi;
                }
            }
            int f = val(Param::ExcFreq);
            if (f < lo) {
                f = lo;
                storeAndSend(Param::ExcFreq, f, 0, BothSides);
            } else if (f > hi) {
                f = hi;
                storeAndSend(Param::ExcFreq, f, 0, BothSides);
            }
            checkFrqSpecRange(lo, hi);
            updateMeterWidget(lo, hi);
            storeAndSend(address, x, index, BothSides);
            calcDdsParams(f, lo, hi, limitDeviation(lo, hi, f, val(Param::FreqDev)));
            calcSecPassDdsParams(x, lo, hi);
            v = x;
            break;
        }
        case Param::ExcFreq: {
            // The excitation cannot leave the range the window itself is held to.
            v = clampInt(v, 0, WINDOW_MAX);
            int lo = val(Param::FreqWinMin), hi = val(Param::FreqWinMax);
            if (v < lo) {
                storeAndSend(Param::FreqWinMin, v, index, BothSides);
                lo = v;
            }
            if (v > hi) {
                storeAndSend(Param::FreqWinMax, v, index, BothSides);
                hi = v;
            }
            checkFrqSpecRange(lo, hi);
            updateMeterWidget(lo, hi);
            calcDdsParams(v, lo, hi, limitDeviation(lo, hi, v, val(Param::FreqDev)));
            v = val(Param::ExcFreq);
            calcSecPassDdsParams(v, lo, hi);
            break;
        }
        case Param::LfOutput:
            store(Param::LfOutput, v, index, BothSides);
            sendForced(Param::LfOutput, index, BothSides);
            OutputLimits(*this).limitLfAmpl();
            return;
        case Param::HfRange:
            storeAndSend(Param::HfRange, v, index, BothSides);
            calcInputStage();
            break;
        case Param::FreqLoop:
            if (v == 0) {
                regconv::publish(this, Param::FreqLoop, 0);
                regconv::publish(this, Param::FreqDev, 0);
                regconv::publish(this, Param::FreqDevReg, SetpointUnits(*this).mHz2Da(0));
            }
            break;
        case Param::FreqSetpointDisp:
        case Param::FreqInputSignal:
            storeAndSend(address, v, index, BothSides);
            SetpointUnits(*this).sendSetpoints(false);
            actualizekPkI();
            break;
        case Param::FreqSampleExp:
            storeAndSend(Param::FreqSampleExp, v, index, BothSides);
            actualizekPkI();
            return;
        case Param::ExcFreqAlt:
            if (v < val(Param::FreqWinMin) || v > val(Param::FreqWinMax) || !clockUsable()) {
                store(Param::ExcFreqAlt, val(Param::ExcFreqAlt, index), index, BothSides);
            } else {
                calcSecPassDdsParams(v, val(Param::FreqWinMin), val(Param::FreqWinMax));
                store(Param::ExcFreqAlt, v, index, BothSides);
            }
            sendForced(Param::ExcFreqAlt, index, BothSides);
            return;
        case Param::InStageOn:
            storeAndSend(Param::InStageOn, v, index, BothSides);
            break;
        case Param::FreqKi:
            changeKi(v, index);
            return;
        case Param::FreqKp:
            changeKp(v, index);
            return;
        case Param::FreqDev:
            changeDeviation(v, index);
            return;
        case Param::FreqCoupling:
            storeAndSend(Param::FreqCoupling, v, index, CsSide);
            if (v == 1) {
                regconv::coupleGains(this, Param::FreqCoupling, Param::FreqCouplingRatio,
                                     val(Param::FreqKi), val(Param::FreqKp), index);
            }
            return;
        case Param::SpecStart:
        case Param::SpecEnd:
            changeSpecLimit(telegram, v, index);
            return;
        default:
            break;
    }

    store(address, v, index, BothSides);
    switch (address) {
        case Param::FreqWinMin:
        case Param::ExcFreq:
        case Param::FreqWinMax:
        case Param::HfAvgExp:
        case Param::SpecRun:
        case Param::HfIntTime:
            calcLockinAvg(Param::HfIntTime, Param::ExcFreq, Param::HfAvgExp, Param::HfExtraAvgExp);
            if (address == Param::HfIntTime) calcFilter(1);
            break;
        case Param::LfAmpl:
        case Param::LfFreq:
        case Param::LfAvgExp:
        case Param::LfIntTime:
            calcLockinAvg(Param::LfIntTime, Param::LfFreq, Param::LfAvgExp, Param::LfExtraAvgExp);
            break;
        case Param::DemodFilterCutoff:
        case Param::DemodSampleRate:
        case Param::DemodFilterType:
            calcFilter(index);
            break;
        case Param::HfRange:
        case Param::ExcAmpl:
        case Param::QControlOn:
        case Param::QControlFactor:
        case Param::QControlSetting:
        case Param::OutStageCoarse:
        case Param::InStageOn:
            SetpointUnits(*this).calcQControl(false);
            break;
        case Param::LkinSensitivity:
            store(Param::LkinSensitivity, v, index, BothSides);
            break;
        default:
            break;
    }
    MetaDataSet set;
    DataScaling(*this).refreshAfmMetadata(&set);
    sendForced(address, index, BothSides, set);
    SetpointUnits(*this).sendSetpoints(false);
    if (address == Param::LfAmpl && OutputLimits(*this).limitLfAmpl()) postMessage(1280, -1);
}

void ProcCsLkin::processUcTelegram(const UcTelegram* telegram) {
    finish();
    if (traceError(ucDataWords(telegram) >= 1, "Procedure %d: reply without data", number())) {
        return;
    }
    const int index = telegram->Index < 0 ? 0 : telegram->Index;
    const int v = telegram->Data[0];
    switch (telegram->Addr) {
        case Param::FreqDevReg:
            storeAndSend(Param::FreqDev, da2mHz(v), index, CsSide);
            storeAndSend(Param::FreqDevReg, v, index, CsSide);
            break;
        case Param::QControlAmpl: {
            if (val(Param::GetHwType) != 0xC000) break;
            storeAndSend(Param::QControlAmpl, v, index, CsSide);
            const int coarse = val(Param::OutStageCoarse);
            const double g =
                std::pow(10.0, 2.0 * val(Param::OutStageFine) / 4095) * (coarse == 0   ? 1
                                                                         : coarse == 1 ? 10
                                                                                       : 100);
            const double a = v * 20.0 / g * 52428.7 * 0.5 / 65535;
            if (!procFinite(a, "Excitation amplitude")) break;
            store(Param::ExcAmpl, algoNearest(a), 0, CsSide);
            sendForced(Param::ExcAmpl, 0, CsSide);
            break;
        }
        case Param::MeasuredPhase: {
            const int s = productSpecFindSignal(_productSpec, 17, 0);
            const double measured =
                procDivide(v, val(Param::SignalFactor, s), NAN, "Measured phase");
            if (std::isnan(measured)) break;  // the phase shift is kept
            const double degrees =
                val(Param::HfPhase) / static_cast<double>(PHASE_UNITS) - measured;
            store(Param::HfPhase, algoNearest(degrees * static_cast<double>(PHASE_UNITS)), 0,
                  BothSides);
            sendForced(Param::HfPhase, 0, BothSides);
            break;
        }
        case Param::LkinSensitivity: {
            if (telegram->OpCode != UC_TELL) break;
            store(Param::LkinSensitivity, v, index, CsSide);
            sendForced(Param::LkinSensitivity, index, CsSide);
            MetaDataSet set(DataScaling(*this).findChannelsByAdcType(17, -1));
            DataScaling(*this).calcDataScaling(&set, -1, 17, 0);
            sendForced(UcAddr::NOOP, 0, BothSides, set);
            break;
        }
        default:
            break;
    }
}

Procedure* mpCsLkin(int procNo, int seqIndex) {
    return makeAt0<ProcCsLkin>(procNo, seqIndex);
}

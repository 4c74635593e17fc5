#include "server/procedures/procgenreg.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/algo.h"
#include "base/params.h"
#include "base/telegram.h"
#include "base/trace.h"
#include "server/engine/datamodel.h"
#include "server/engine/datascaling.h"
#include "server/engine/outputlimits.h"
#include "server/engine/prochelpers.h"
#include "server/engine/setpointunits.h"
#include "server/procedures/procreg.h"

namespace {

using regconv::display32;
using regconv::publish;
using regconv::publish64;

constexpr long double KP_UNIT = 1073.741824L;
constexpr long double KI_LIMIT = 9.223372036854776e18L;
constexpr int RANGE_LIMIT = 10000000;

long long nearest64(long double x) {
    return algoNearestLongLong(static_cast<double>(x));
}

// The controller's range registers hold plus or minus 10 V.
int lim(int x) {
    return std::max(-RANGE_LIMIT, std::min(RANGE_LIMIT, x));
}

int dacClamp(long long d) {
    return static_cast<int>(std::max(-32768LL, std::min(32767LL, d)));
}

// Sample time of regulator r in seconds, times the integral gain unit.
long double kiUnit(int samples) {
    return samples * 2.5L / 1000000 * 1073741824.0L / 2000;
}

}  // namespace

// ---------------------------------------------------------------------------
// Conversions

long double ProcCsGenReg::inputScaling(int r) {
    const int i = val(Param::GenInputSignal, r);
    DataScaling(*this).calcDataScaling(nullptr, i, -1, 0);
    return regconv::unitFactor(val(Param::SignalUnit, i)) * std::ldexp(1.0L, 32) /
           val(Param::SignalFactor, i) / 20;
}

bool ProcCsGenReg::gainsConvertible(int r, bool withTime) {
    if (!regconv::usable(inputScaling(r), "Cross-link input scaling")) return false;
    return !withTime ||
           regconv::usable(kiUnit(val(Param::GenSampleTime, r)), "Cross-link sample time");
}

long long ProcCsGenReg::calcKpReg(int p, int r) {
    return nearest64(inputScaling(r) * p * KP_UNIT);
}

long long ProcCsGenReg::calcKpDisp(long long reg, int r) {
    return nearest64(reg / inputScaling(r) / KP_UNIT);
}

long long ProcCsGenReg::calcKiReg(int i, int r) {
    const long double x = kiUnit(val(Param::GenSampleTime, r)) * (inputScaling(r) * i);
    return x > KI_LIMIT ? -1 : nearest64(x);
}

long long ProcCsGenReg::calcKiDisp(long long reg, int r) {
    return nearest64(reg / inputScaling(r) / kiUnit(val(Param::GenSampleTime, r)));
}

long long ProcCsGenReg::calcGainReg(int g, int r) {
    const long double factor = g == 0 ? 1000000.0L : 1000000.0L / g;
    return nearest64(inputScaling(r) * factor * std::ldexp(1.0L, 30));
}

long long ProcCsGenReg::calcGainDisp(long long reg, int r) {
    const long double x = reg / inputScaling(r) * std::ldexp(1.0L, -30);
    // A register of 0 stands for no finite gain; the display keeps its value.
    if (traceError(x != 0, "Cross-link %d: stage gain register 0, display kept", r)) {
        return val(Param::StageGain, r + 3);
    }
    return nearest64(1000000.0L / x);
}

long long ProcCsGenReg::calcOffsetReg(int o, int r) {
    return nearest64(std::ldexp(1.0L, 32) / inputScaling(r) / 20 * (o / 1000000.0L));
}

long long ProcCsGenReg::calcOffsetDisp(long long reg, int r) {
    return nearest64(reg / (std::ldexp(1.0L, 32) / inputScaling(r) / 20) / 1e-6L);
}

void ProcCsGenReg::getOutputLimits(int r, int* min, int* max) {
    // The same microvolt limits as the range checks of the cross-links.
    OutputLimits(*this).getCrosslinkOutputLimits(r, min, max);
}

// ---------------------------------------------------------------------------
// Refreshes

void ProcCsGenReg::actualizekPkI(int r) {
    if (!gainsConvertible(r, true)) return;
    const long long rp = calcKpReg(val(Param::GenKp, r), r);
    storeAndSend(Param::GenKp, display32(calcKpDisp(rp, r)), r, BothSides);
    publish64(this, Param::GenKpRegLo, Param::GenKpRegHi, rp, r);
    const long long ri = calcKiReg(val(Param::GenKi, r), r);
    storeAndSend(Param::GenKi, display32(calcKiDisp(ri, r)), r, BothSides);
    publish64(this, Param::GenKiRegLo, Param::GenKiRegHi, ri, r);
}

void ProcCsGenReg::actualizeGainOffset(int stage) {
    const int r = stage - 3;
    if (!gainsConvertible(r, false)) return;
    const long long rg = calcGainReg(val(Param::StageGain, stage), r);
    const long long dg = calcGainDisp(rg, r);
    const long long ro = calcOffsetReg(val(Param::StageOffset, stage), r);
    const long long dOffset = calcOffsetDisp(ro, r);
    storeAndSend(Param::StageGain, display32(dg), stage, BothSides);
    publish64(this, Param::StageGainLo, Param::StageGainHi, rg, stage);
    storeAndSend(Param::StageOffset, display32(dOffset), stage, BothSides);
    publish64(this, Param::StageOffsetLo, Param::StageOffsetHi, ro, stage);
}

void ProcCsGenReg::actualizeRange(int min, int max, int r) {
    store(Param::GenOutCentre, procTrunc((static_cast<double>(max) - min) * 0.5 + min), r, CsSide);
    sendForced(Param::GenOutCentre, r, CsSide);
    store(Param::GenOutSpan, procSat(static_cast<int64_t>(max) - min), r, CsSide);
    sendForced(Param::GenOutSpan, r, CsSide);
}

int ProcCsGenReg::RetriggerEvents(int address) {
    const int n = valueCount(address);
    for (int i = 0; i < n; ++i) {
        UcTelegram t{};
        ucBuild(&t, UC_SET, address, i, 0, {val(address, i)});
        processCsTelegram(&t, 0);
    }
    return n;
}

// ---------------------------------------------------------------------------
// Telegrams

void ProcCsGenReg::setDac(int k, int v) {
    auto both = [&](int address, int value, int index) {
        store(address, value, index, BothSides);
        sendForced(address, index, BothSides);
    };
    auto client = [&](int address, int value, int index) {
        store(address, value, index, CsSide);
        sendForced(address, index, CsSide);
    };
    const int lo = k < 4 ? val(Param::DacMin, k) : -RANGE_LIMIT;
    const int hi = k < 4 ? val(Param::DacMax, k) : RANGE_LIMIT;
    if (SetpointUnits(*this).dac2uV(v) > hi) {
        v = SetpointUnits(*this).uV2Dac(hi);
        client(128, v, k);
    } else if (SetpointUnits(*this).dac2uV(v) < lo) {
        v = SetpointUnits(*this).uV2Dac(lo);
        client(128, v, k);
    }
    const int r = val(Param::GenOutSelect, 0) == k ? 0 : val(Param::GenOutSelect, 1) == k ? 1 : -1;
    if (r < 0) return both(Param::DacOut, v, k);
    const int g = procTrunc(SetpointUnits(*this).dac2uV(v));
    if (g < -RANGE_LIMIT || g > RANGE_LIMIT) return both(Param::DacOut, val(Param::DacOut, k), k);
    if (g < val(Param::GenOutRangeMin, r)) both(Param::GenOutRangeMin, g, r);
    if (g > val(Param::GenOutRangeMax, r)) both(Param::GenOutRangeMax, g, r);
    actualizeRange(val(Param::GenOutRangeMin, r), val(Param::GenOutRangeMax, r), r);
    publish(this, Param::GenOutMax, val(Param::GenOutRangeMax, r), r);
    publish(this, Param::GenOutMin, val(Param::GenOutRangeMin, r), r);
    publish(this, Param::GenOut, g, r);
    const int d = dacClamp(SetpointUnits(*this).uV2Dac(g));
    publish(this, Param::GenOutReg, d, r);
    publish(this, Param::DacOut, d, k);
    client(128, d, k);
    OutputLimits(*this).limitLfAmpl();
}

void ProcCsGenReg::selectOutput(int r, int v) {
    const int other = val(Param::GenOutSelect, r == 0 ? 1 : 0);
    if (val(Param::GenRegOn, r) != 0 || other == v) {
        // One output, one regulator; and never re-routed while it runs.
        store(Param::GenOutSelect, val(Param::GenOutSelect, r), r, BothSides);
        sendForced(Param::GenOutSelect, r, BothSides);
        return;
    }
    if (v < 0 || v > 3) {
        publish(this, Param::GenOutSelect, v, r);
    } else {
        const int d = val(Param::DacOut, v);
        const int m = procClamp(algoNearest(d / 3276.7 * 1000000), val(Param::DacMin, v),
                                val(Param::DacMax, v));
        if (m < val(Param::GenOutRangeMin, r)) publish(this, Param::GenOutRangeMin, m, r);
        if (m > val(Param::GenOutRangeMax, r)) publish(this, Param::GenOutRangeMax, m, r);
        publish(this, Param::GenOutSelect, v, r);
        publish(this, Param::GenOutReg, d, r);
        store(Param::GenOut, m, r, CsSide);
        sendForced(Param::GenOut, r, CsSide);
        publish(this, Param::DacOut, d, v);
    }
    OutputLimits(*this).limitCrosslinkMinMax(r);
    storeAndSend(Param::GenOutSelect, v, r, CsSide);
}

regconv::CoupledGain ProcCsGenReg::kpGain(int r) {
    return {Param::GenKp,
            r,
            100000000,
            [this, r](int d) { return calcKpReg(d, r); },
            [this, r](long long reg) { return calcKpDisp(reg, r); },
            [this, r](long long reg) {
                publish64(this, Param::GenKpRegLo, Param::GenKpRegHi, reg, r);
            }};
}

regconv::CoupledGain ProcCsGenReg::kiGain(int r) {
    return {Param::GenKi,
            r,
            1000000,
            [this, r](int d) { return calcKiReg(d, r); },
            [this, r](long long reg) { return calcKiDisp(reg, r); },
            [this, r](long long reg) {
                publish64(this, Param::GenKiRegLo, Param::GenKiRegHi, reg, r);
            }};
}

void ProcCsGenReg::changeKi(int r, int v) {
    const int old = val(Param::GenKi, r);
    auto refuse = [&]() { publish(this, Param::GenKi, old, r); };
    if (!gainsConvertible(r, true)) return refuse();
    const long long ri = calcKiReg(v, r);
    const long long di = calcKiDisp(ri, r);
    if (val(Param::GenCoupling, r) != 0 &&
        !regconv::followCoupledGain(this, kpGain(r),
                                    val(Param::GenCouplingRatio, r) * static_cast<double>(di))) {
        return refuse();
    }
    storeAndSend(Param::GenKi, display32(di), r, BothSides);
    publish64(this, Param::GenKiRegLo, Param::GenKiRegHi, ri, r);
}

void ProcCsGenReg::changeKp(int r, int v) {
    const int old = val(Param::GenKp, r);
    auto refuse = [&]() { publish(this, Param::GenKp, old, r); };
    if (!gainsConvertible(r, true)) return refuse();
    const long long rp = calcKpReg(v, r);
    const long long dp = calcKpDisp(rp, r);
    if (val(Param::GenCoupling, r) != 0) {
        const double ratio = val(Param::GenCouplingRatio, r);
        if (traceError(ratio != 0, "Cross-link %d: gain ratio 0, P kept", r)) return refuse();
        if (!regconv::followCoupledGain(this, kiGain(r), dp / ratio)) return refuse();
    }
    storeAndSend(Param::GenKp, display32(dp), r, BothSides);
    publish64(this, Param::GenKpRegLo, Param::GenKpRegHi, rp, r);
}

void ProcCsGenReg::setOutput(int r, int v) {
    const int old = val(Param::GenOut, r);
    int lo = 0, hi = 0;
    getOutputLimits(r, &lo, &hi);
    if (v > hi) {
        v = hi;
        publish(this, Param::GenOut, v, r);
    } else if (v < lo) {
        v = lo;
        publish(this, Param::GenOut, v, r);
    }
    if (v < val(Param::GenOutRangeMin, r) || v > val(Param::GenOutRangeMax, r)) {
        store(Param::GenOut, old, r, CsSide);
        sendForced(Param::GenOut, r, CsSide);
        return;
    }
    const int u = dacClamp(procTrunc(v * 3276.7 / 1000000));
    publish(this, Param::GenOutReg, u, r);
    const int s = val(Param::GenOutSelect, r);
    if (s >= 0 && s <= 3) publish(this, Param::DacOut, u, s);
    storeAndSend(Param::GenOut, v, r, CsSide);
}

void ProcCsGenReg::setRangeBound(int r, int v, bool lower) {
    const int address = lower ? Param::GenOutRangeMin : Param::GenOutRangeMax;
    int lo = 0, hi = 0;
    getOutputLimits(r, &lo, &hi);
    if (v > hi) {
        v = hi;
        publish(this, address, v, r);
    } else if (v < lo) {
        v = lo;
        publish(this, address, v, r);
    }
    int mn = lower ? v : val(Param::GenOutRangeMin, r);
    int mx = lower ? val(Param::GenOutRangeMax, r) : v;
    if (lower && v > mx) {
        publish(this, Param::GenOutRangeMax, v, r);
        publish(this, Param::GenOutMax, lim(v), r);
        mx = v;
    } else if (!lower && v < mn) {
        publish(this, Param::GenOutRangeMin, v, r);
        publish(this, Param::GenOutMin, lim(v), r);
        mn = v;
    }
    publish(this, lower ? Param::GenOutMin : Param::GenOutMax, lim(v), r);
    store(Param::GenOutCentre, procTrunc((static_cast<double>(mx) - mn) * 0.5 + mn), r, CsSide);
    sendForced(Param::GenOutCentre, r, CsSide);
    store(Param::GenOutSpan, procSat(static_cast<int64_t>(mx) - mn), r, CsSide);
    sendForced(Param::GenOutSpan, r, CsSide);
    storeAndSend(address, v, r, CsSide);
}

void ProcCsGenReg::processCsTelegram(const UcTelegram* telegram, int client) {
    // No check for a second telegram: RetriggerEvents feeds this same object again.
    _client = client;
    finish();
    const int address = telegram->Addr;
    const int index = telegram->Index;
    if (telegram->OpCode == UC_GET) {
        int b = 0;
        GenericDate* uc = nullptr;
        if (address == Param::GenOutRangeMin || address == Param::GenOutRangeMax) {
            uc = checkedElement(
                _ucImage, address == Param::GenOutRangeMin ? Param::GenOutMin : Param::GenOutMax,
                index, "ProcCsGenReg");
        }
        if (uc) {
            b = uc->getInt32(index);
            if (address == Param::GenOutRangeMin) {
                actualizeRange(b, val(Param::GenOutRangeMax, index), index);
            } else {
                actualizeRange(val(Param::GenOutRangeMin, index), b, index);
            }
        }
        store(address, b, index, CsSide);
        sendForced(address, index, CsSide);
        return;
    }
    if (traceError(ucDataWords(telegram) >= 1, "Procedure %d: SET without data", number())) {
        return;
    }
    const int v = telegram->Data[0];
    const int r = index;
    switch (address) {
        case Param::DacOut:
            setDac(index, v);
            break;
        case Param::DacUnipolar:
        case Param::DacMaxCal1:
        case Param::DacMaxCal2:
            storeAndSend(address, v, index, BothSides);
            OutputLimits(*this).changePiezoTransferFct();
            // New output limits take effect on every output at once.
            RetriggerEvents(Param::GenOut);
            RetriggerEvents(Param::DacOut);
            RetriggerEvents(Param::GenOutRangeMin);
            RetriggerEvents(Param::GenOutRangeMax);
            storeAndSend(address, v, index, CsSide);
            break;
        case Param::GenSampleTime:
            publish(this, Param::GenSampleTime, v, r);
            actualizekPkI(r);
            storeAndSend(Param::GenSampleTime, v, r, CsSide);
            break;
        case Param::GenInputSignal:
        case Param::GenSetpointDisp:
            publish(this, address, v, r);
            SetpointUnits(*this).sendSetpoints(false);
            actualizekPkI(r);
            actualizeGainOffset(r + 3);
            storeAndSend(address, v, r, CsSide);
            break;
        case Param::GenRegOff:
            publish(this, Param::GenRegOn, 0, r);
            publish(this, Param::GenRegOff, v, r);
            storeAndSend(Param::GenRegOff, v, r, CsSide);
            break;
        case Param::GenOutSelect:
            selectOutput(r, v);
            break;
        case Param::StageCmd:
            if (index > 2) {
                if (v == 0) actualizekPkI(index - 3);
                if (v == 1) actualizeGainOffset(index);
                publish(this, Param::StageCmd, v, index);
                storeAndSend(Param::StageCmd, v, index, CsSide);
            } else {
                publish(this, Param::StageCmd, val(Param::StageCmd, index), index);
            }
            break;
        case Param::DacOutAlt:
            store(Param::DacOutAlt, v, index, CsSide);
            OutputLimits(*this).limitGenDacs();
            sendForced(Param::DacOutAlt, index, BothSides);
            break;
        case Param::GenKi:
            changeKi(r, v);
            break;
        case Param::GenKp:
            changeKp(r, v);
            break;
        case Param::GenCoupling:
            storeAndSend(Param::GenCoupling, v, r, CsSide);
            if (v == 1) {
                regconv::coupleGains(this, Param::GenCoupling, Param::GenCouplingRatio,
                                     val(Param::GenKi, r), val(Param::GenKp, r), r, r);
            }
            break;
        case Param::GenOut:
            setOutput(r, v);
            break;
        case Param::GenOutRangeMin:
        case Param::GenOutRangeMax:
            setRangeBound(r, v, address == Param::GenOutRangeMin);
            break;
        case Param::StageGain:
        case Param::StageOffset: {
            if (index <= 2 || !gainsConvertible(index - 3, false)) {
                publish(this, address, val(address, index), index);
                break;
            }
            const int rr = index - 3;
            if (address == Param::StageGain) {
                const long long rg = calcGainReg(v, rr);
                storeAndSend(Param::StageGain, display32(calcGainDisp(rg, rr)), index, BothSides);
                publish64(this, Param::StageGainLo, Param::StageGainHi, rg, index);
            } else {
                const long long ro = calcOffsetReg(v, rr);
                storeAndSend(Param::StageOffset, display32(calcOffsetDisp(ro, rr)), index,
                             BothSides);
                publish64(this, Param::StageOffsetLo, Param::StageOffsetHi, ro, index);
            }
            break;
        }
        default:
            storeAndSend(address, v, index, CsSide);
            break;
    }
}

void ProcCsGenReg::processUcTelegram(const UcTelegram* telegram) {
    finish();
    if (telegram->Addr != Param::GenOutReg || ucDataWords(telegram) < 1) return;
    const int r = telegram->Index < 0 ? 0 : telegram->Index;
    const int v = telegram->Data[0];
    store(Param::GenOut, procTrunc(v / 3276.7 * 1000000), r, CsSide);
    sendForced(Param::GenOut, r, CsSide);
    const int s = val(Param::GenOutSelect, r);
    if (s >= 0 && s <= 3) {
        store(Param::DacOut, v, s, CsSide);
        sendForced(Param::DacOut, s, CsSide);
    }
}

Procedure* mpCsGenReg(int procNo, int seqIndex) {
    return makeAt0<ProcCsGenReg>(procNo, seqIndex);
}

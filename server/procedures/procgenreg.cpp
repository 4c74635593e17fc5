#include "server/procedures/procgenreg.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/algo.h"
#include "base/telegram.h"
#include "base/trace.h"
#include "server/engine/datamodel.h"
#include "server/engine/prochelpers.h"
#include "server/procedures/procreg.h"

namespace {

using regconv::display32;
using regconv::publish;
using regconv::publish64;

constexpr long double KP_UNIT = 1073.741824L;
constexpr long double KI_LIMIT = 9.223372036854776e18L;
constexpr double UV_PER_ACTUATOR_UNIT = 305.17578125;  // 10^7 / 32768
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
    const int i = val(456, r);
    calcDataScaling(nullptr, i, -1, 0);
    return regconv::unitFactor(val(4167, i)) * std::ldexp(1.0L, 32) / val(4165, i) / 20;
}

bool ProcCsGenReg::gainsConvertible(int r, bool withTime) {
    if (!regconv::usable(inputScaling(r), "Cross-link input scaling")) return false;
    return !withTime || regconv::usable(kiUnit(val(453, r)), "Cross-link sample time");
}

long long ProcCsGenReg::calcKpReg(int p, int r) {
    return nearest64(inputScaling(r) * p * KP_UNIT);
}

long long ProcCsGenReg::calcKpDisp(long long reg, int r) {
    return nearest64(reg / inputScaling(r) / KP_UNIT);
}

long long ProcCsGenReg::calcKiReg(int i, int r) {
    const long double x = kiUnit(val(453, r)) * (inputScaling(r) * i);
    return x > KI_LIMIT ? -1 : nearest64(x);
}

long long ProcCsGenReg::calcKiDisp(long long reg, int r) {
    return nearest64(reg / inputScaling(r) / kiUnit(val(453, r)));
}

long long ProcCsGenReg::calcGainReg(int g, int r) {
    const long double factor = g == 0 ? 1000000.0L : 1000000.0L / g;
    return nearest64(inputScaling(r) * factor * std::ldexp(1.0L, 30));
}

long long ProcCsGenReg::calcGainDisp(long long reg, int r) {
    const long double x = reg / inputScaling(r) * std::ldexp(1.0L, -30);
    // A register of 0 stands for no finite gain; the display keeps its value.
    if (traceError(x != 0, "Cross-link %d: stage gain register 0, display kept", r)) {
        return val(4315, r + 3);
    }
    return nearest64(1000000.0L / x);
}

long long ProcCsGenReg::calcOffsetReg(int o, int r) {
    return nearest64(std::ldexp(1.0L, 32) / inputScaling(r) / 20 * (o / 1000000.0L));
}

long long ProcCsGenReg::calcOffsetDisp(long long reg, int r) {
    return nearest64(reg / (std::ldexp(1.0L, 32) / inputScaling(r) / 20) / 1e-6L);
}

void ProcCsGenReg::getOutputLimits(int r, int* min, int* max) const {
    if (!min || !max) return;
    const int s = val(461, r);
    if (s >= 0 && s <= 3) {
        *min = val(4343, s);
        *max = val(4342, s);
    } else if (s == 28) {
        *min = algoNearest(val(4140) * UV_PER_ACTUATOR_UNIT);
        *max = algoNearest(val(4130) * UV_PER_ACTUATOR_UNIT);
    } else if (s == 29) {
        *min = algoNearest(val(4144) * UV_PER_ACTUATOR_UNIT);
        *max = algoNearest(val(4131) * UV_PER_ACTUATOR_UNIT);
    }
}

// ---------------------------------------------------------------------------
// Refreshes

void ProcCsGenReg::actualizekPkI(int r) {
    if (!gainsConvertible(r, true)) return;
    const long long rp = calcKpReg(val(4305, r), r);
    storeAndSend(4305, display32(calcKpDisp(rp, r)), r, BothSides);
    publish64(this, 448, 450, rp, r);
    const long long ri = calcKiReg(val(4304, r), r);
    storeAndSend(4304, display32(calcKiDisp(ri, r)), r, BothSides);
    publish64(this, 449, 451, ri, r);
}

void ProcCsGenReg::actualizeGainOffset(int stage) {
    const int r = stage - 3;
    if (!gainsConvertible(r, false)) return;
    const long long rg = calcGainReg(val(4315, stage), r);
    const long long dg = calcGainDisp(rg, r);
    const long long ro = calcOffsetReg(val(4316, stage), r);
    const long long dOffset = calcOffsetDisp(ro, r);
    storeAndSend(4315, display32(dg), stage, BothSides);
    publish64(this, 481, 482, rg, stage);
    storeAndSend(4316, display32(dOffset), stage, BothSides);
    publish64(this, 483, 484, ro, stage);
}

void ProcCsGenReg::actualizeRange(int min, int max, int r) {
    store(4314, procTrunc((static_cast<double>(max) - min) * 0.5 + min), r, CsSide);
    sendForced(4314, r, CsSide);
    store(4313, procSat(static_cast<int64_t>(max) - min), r, CsSide);
    sendForced(4313, r, CsSide);
}

int ProcCsGenReg::RetriggerEvents(int address) {
    const int n = valueCount(address);
    for (int i = 0; i < n; ++i) {
        UcTelegram t{};
        csMakeHeader(&t, UC_SET, 20, address, i, 0);
        t.Data[0] = val(address, i);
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
    const int lo = k < 4 ? val(4343, k) : -RANGE_LIMIT;
    const int hi = k < 4 ? val(4342, k) : RANGE_LIMIT;
    if (dac2uV(v) > hi) {
        v = uV2Dac(hi);
        client(128, v, k);
    } else if (dac2uV(v) < lo) {
        v = uV2Dac(lo);
        client(128, v, k);
    }
    const int r = val(461, 0) == k ? 0 : val(461, 1) == k ? 1 : -1;
    if (r < 0) return both(128, v, k);
    const int g = procTrunc(dac2uV(v));
    if (g < -RANGE_LIMIT || g > RANGE_LIMIT) return both(128, val(128, k), k);
    if (g < val(4311, r)) both(4311, g, r);
    if (g > val(4312, r)) both(4312, g, r);
    actualizeRange(val(4311, r), val(4312, r), r);
    publish(this, 458, val(4312, r), r);
    publish(this, 457, val(4311, r), r);
    publish(this, 4310, g, r);
    const int d = dacClamp(uV2Dac(g));
    publish(this, 460, d, r);
    publish(this, 128, d, k);
    client(128, d, k);
    limitLfAmpl();
}

void ProcCsGenReg::selectOutput(int r, int v) {
    const int other = val(461, r == 0 ? 1 : 0);
    if (val(454, r) != 0 || other == v) {
        // One output, one regulator; and never re-routed while it runs.
        store(461, val(461, r), r, BothSides);
        sendForced(461, r, BothSides);
        return;
    }
    if (v < 0 || v > 3) {
        publish(this, 461, v, r);
    } else {
        const int d = val(128, v);
        const int m = procClamp(algoNearest(d / 3276.7 * 1000000), val(4343, v), val(4342, v));
        if (m < val(4311, r)) publish(this, 4311, m, r);
        if (m > val(4312, r)) publish(this, 4312, m, r);
        publish(this, 461, v, r);
        publish(this, 460, d, r);
        store(4310, m, r, CsSide);
        sendForced(4310, r, CsSide);
        publish(this, 128, d, v);
    }
    limitCrosslinkMinMax(r);
    storeAndSend(461, v, r, CsSide);
}

void ProcCsGenReg::changeKi(int r, int v) {
    const int old = val(4304, r);
    auto refuse = [&]() { publish(this, 4304, old, r); };
    if (!gainsConvertible(r, true)) return refuse();
    const long long ri = calcKiReg(v, r);
    const long long di = calcKiDisp(ri, r);
    if (val(4308, r) != 0) {
        const long long rp = calcKpReg(algoNearest(val(4307, r) * static_cast<double>(di)), r);
        const long long dp = calcKpDisp(rp, r);
        if (static_cast<unsigned>(dp) > 100000000u || (dp == 0 && val(4305, r) > 0)) {
            return refuse();
        }
        storeAndSend(4305, display32(dp), r, BothSides);
        publish64(this, 448, 450, rp, r);
    }
    storeAndSend(4304, display32(di), r, BothSides);
    publish64(this, 449, 451, ri, r);
}

void ProcCsGenReg::changeKp(int r, int v) {
    const int old = val(4305, r);
    auto refuse = [&]() { publish(this, 4305, old, r); };
    if (!gainsConvertible(r, true)) return refuse();
    const long long rp = calcKpReg(v, r);
    const long long dp = calcKpDisp(rp, r);
    if (val(4308, r) != 0) {
        const double ratio = val(4307, r);
        if (traceError(ratio != 0, "Cross-link %d: gain ratio 0, P kept", r)) return refuse();
        const long long ri = calcKiReg(algoNearest(dp / ratio), r);
        const long long di = calcKiDisp(ri, r);
        if (static_cast<unsigned>(di) > 1000000u || (di == 0 && val(4304, r) > 0)) {
            return refuse();
        }
        storeAndSend(4304, display32(di), r, BothSides);
        publish64(this, 449, 451, ri, r);
    }
    storeAndSend(4305, display32(dp), r, BothSides);
    publish64(this, 448, 450, rp, r);
}

void ProcCsGenReg::setOutput(int r, int v) {
    const int old = val(4310, r);
    int lo = 0, hi = 0;
    getOutputLimits(r, &lo, &hi);
    if (v > hi) {
        v = hi;
        publish(this, 4310, v, r);
    } else if (v < lo) {
        v = lo;
        publish(this, 4310, v, r);
    }
    if (v < val(4311, r) || v > val(4312, r)) {
        store(4310, old, r, CsSide);
        sendForced(4310, r, CsSide);
        return;
    }
    const int u = dacClamp(procTrunc(v * 3276.7 / 1000000));
    publish(this, 460, u, r);
    const int s = val(461, r);
    if (s >= 0 && s <= 3) publish(this, 128, u, s);
    storeAndSend(4310, v, r, CsSide);
}

void ProcCsGenReg::setRangeBound(int r, int v, bool lower) {
    const int address = lower ? 4311 : 4312;
    int lo = 0, hi = 0;
    getOutputLimits(r, &lo, &hi);
    if (v > hi) {
        v = hi;
        publish(this, address, v, r);
    } else if (v < lo) {
        v = lo;
        publish(this, address, v, r);
    }
    int mn = lower ? v : val(4311, r);
    int mx = lower ? val(4312, r) : v;
    if (lower && v > mx) {
        publish(this, 4312, v, r);
        publish(this, 458, lim(v), r);
        mx = v;
    } else if (!lower && v < mn) {
        publish(this, 4311, v, r);
        publish(this, 457, lim(v), r);
        mn = v;
    }
    publish(this, lower ? 457 : 458, lim(v), r);
    store(4314, procTrunc((static_cast<double>(mx) - mn) * 0.5 + mn), r, CsSide);
    sendForced(4314, r, CsSide);
    store(4313, procSat(static_cast<int64_t>(mx) - mn), r, CsSide);
    sendForced(4313, r, CsSide);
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
        if (address == 4311 || address == 4312) {
            uc = checkedElement(_ucImage, address == 4311 ? 457 : 458, index, "ProcCsGenReg");
        }
        if (uc) {
            b = uc->getInt32(index);
            if (address == 4311) {
                actualizeRange(b, val(4312, index), index);
            } else {
                actualizeRange(val(4311, index), b, index);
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
        case 128:
            setDac(index, v);
            break;
        case 140:
        case 4317:
        case 4341:
            storeAndSend(address, v, index, BothSides);
            changePiezoTransferFct();
            // New output limits take effect on every output at once.
            RetriggerEvents(4310);
            RetriggerEvents(128);
            RetriggerEvents(4311);
            RetriggerEvents(4312);
            storeAndSend(address, v, index, CsSide);
            break;
        case 453:
            publish(this, 453, v, r);
            actualizekPkI(r);
            storeAndSend(453, v, r, CsSide);
            break;
        case 456:
        case 4306:
            publish(this, address, v, r);
            sendSetpoints(false);
            actualizekPkI(r);
            actualizeGainOffset(r + 3);
            storeAndSend(address, v, r, CsSide);
            break;
        case 459:
            publish(this, 454, 0, r);
            publish(this, 459, v, r);
            storeAndSend(459, v, r, CsSide);
            break;
        case 461:
            selectOutput(r, v);
            break;
        case 480:
            if (index > 2) {
                if (v == 0) actualizekPkI(index - 3);
                if (v == 1) actualizeGainOffset(index);
                publish(this, 480, v, index);
                storeAndSend(480, v, index, CsSide);
            } else {
                publish(this, 480, val(480, index), index);
            }
            break;
        case 532:
            store(532, v, index, CsSide);
            limitGenDacs();
            sendForced(532, index, BothSides);
            break;
        case 4304:
            changeKi(r, v);
            break;
        case 4305:
            changeKp(r, v);
            break;
        case 4308:
            storeAndSend(4308, v, r, CsSide);
            if (v == 1) {
                const int ki = val(4304, r), kp = val(4305, r);
                if (ki != 0 && kp != 0) {
                    storeAndSend(4307, procTrunc(static_cast<float>(kp) / static_cast<float>(ki)),
                                 r, BothSides);
                } else {
                    publish(this, 4308, 0, r);
                }
            }
            break;
        case 4310:
            setOutput(r, v);
            break;
        case 4311:
        case 4312:
            setRangeBound(r, v, address == 4311);
            break;
        case 4315:
        case 4316: {
            if (index <= 2 || !gainsConvertible(index - 3, false)) {
                publish(this, address, val(address, index), index);
                break;
            }
            const int rr = index - 3;
            if (address == 4315) {
                const long long rg = calcGainReg(v, rr);
                storeAndSend(4315, display32(calcGainDisp(rg, rr)), index, BothSides);
                publish64(this, 481, 482, rg, index);
            } else {
                const long long ro = calcOffsetReg(v, rr);
                storeAndSend(4316, display32(calcOffsetDisp(ro, rr)), index, BothSides);
                publish64(this, 483, 484, ro, index);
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
    if (telegram->Addr != 460 || ucDataWords(telegram) < 1) return;
    const int r = telegram->Index < 0 ? 0 : telegram->Index;
    const int v = telegram->Data[0];
    store(4310, procTrunc(v / 3276.7 * 1000000), r, CsSide);
    sendForced(4310, r, CsSide);
    const int s = val(461, r);
    if (s >= 0 && s <= 3) {
        store(128, v, s, CsSide);
        sendForced(128, s, CsSide);
    }
}

Procedure* mpCsGenReg(int procNo, int seqIndex) {
    return seqIndex == 0 ? new ProcCsGenReg(procNo) : nullptr;
}

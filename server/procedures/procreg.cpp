#include "server/procedures/procreg.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/algo.h"
#include "base/telegram.h"
#include "base/trace.h"
#include "server/engine/datamodel.h"
#include "server/engine/prochelpers.h"
#include "server/productspec/productspec.h"

// ---------------------------------------------------------------------------
// Shared conversion helpers

namespace regconv {

void publish(Procedure* p, int address, int value, int index) {
    p->store(address, value, index, Procedure::BothSides);
    p->sendForced(address, index, Procedure::BothSides);
}

void publish64(Procedure* p, int lowAddress, int highAddress, long long value, int index) {
    publish(p, lowAddress, lowWord(value), index);
    publish(p, highAddress, highWord(value), index);
}

bool usable(long double factor, const char* what) {
    const double f = static_cast<double>(factor);
    return !traceError(std::isfinite(f) && f != 0, "%s: factor %Lg unusable, registers kept", what,
                       factor);
}

int display32(long long value) {
    return procSat(value);
}

long double unitFactor(int code) {
    double factor = 0;
    algoGetBaseUnit(code, nullptr, &factor);
    return factor == 0 ? 1 : factor;
}

}  // namespace regconv

namespace {

using regconv::display32;
using regconv::publish;
using regconv::publish64;

constexpr long double KP_UNIT = 1073.741824L;
constexpr long double KI_UNIT = 1073741824.0L;
constexpr long double KI_LIMIT = 9.223372036854776e18L;

long double pow2(int e) {
    return std::ldexp(1.0L, std::max(-4000, std::min(4000, e)));
}

// Sample time in seconds for a power-of-two exponent of 2.5 us.
long double sampleTime(int exponent) {
    return pow2(exponent) * 2.5L / 1000000;
}

long long nearest64(long double x) {
    return algoNearestLongLong(static_cast<double>(x));
}

bool isHw1x00(int hw) {
    return hw == 0x1100 || hw == 0x1200 || hw == 0x1300 || hw == 0x1400;
}

}  // namespace

// ---------------------------------------------------------------------------
// ProcCsReg: conversions

long double ProcCsReg::rangeScaling() const {
    return val(116) == 0 ? INFINITY : 1048574.0L / val(116);
}

long double ProcCsReg::outputScaling() const {
    return val(4150) == 0 ? 10000000.0L : 10000000.0L / val(4150);
}

long double ProcCsReg::inputScaling() {
    const int i = val(98);
    calcDataScaling(nullptr, i, -1, 0);
    const long double m = regconv::unitFactor(val(4167, i));
    const long double s = pow2(32) / val(4165, i) / 20;
    const int type = productSpecFindSignalType(_productSpec, i);
    if (type == 13) return s * 1000;
    if (type == 10 || type == 11) return s;
    return s * m;
}

bool ProcCsReg::gainsConvertible() {
    return regconv::usable(inputScaling(), "Z feedback input scaling") &&
           regconv::usable(rangeScaling(), "Z feedback range scaling") &&
           regconv::usable(outputScaling(), "Z feedback output scaling") &&
           regconv::usable(sampleTime(val(127)), "Z feedback sample time");
}

long long ProcCsReg::calcKpReg(int p) {
    return nearest64(p * rangeScaling() * inputScaling() * KP_UNIT * outputScaling());
}

long long ProcCsReg::calcKpDisp(long long r) {
    return nearest64(r / rangeScaling() / inputScaling() / KP_UNIT / outputScaling());
}

long long ProcCsReg::calcKiReg(int i) {
    // With the feedback on, an integral gain of 0 would let Z drift.
    const int gain = val(96) == 1 && i == 0 ? 1 : i;
    const long double x = inputScaling() * (gain * rangeScaling()) *
                          (sampleTime(val(127)) * KI_UNIT / 2000) * outputScaling();
    if (x > KI_LIMIT) return -1;
    return nearest64(x);
}

long long ProcCsReg::calcKiDisp(long long r) {
    return nearest64(r / rangeScaling() / inputScaling() / (sampleTime(val(127)) * KI_UNIT / 2000) /
                     outputScaling());
}

void ProcCsReg::actualizekPkI() {
    if (!gainsConvertible()) return;
    long long r = calcKpReg(val(4260));
    storeAndSend(4260, display32(calcKpDisp(r)), 0, BothSides);
    publish64(this, 101, 91, r);
    r = calcKiReg(val(4259));
    storeAndSend(4259, display32(calcKiDisp(r)), 0, BothSides);
    publish64(this, 100, 90, r);
}

void ProcCsReg::actualizeZ() {
    store(126, pm2V_Z(val(4152)), 0, BothSides);
    sendForced(126, 0, BothSides);
}

void ProcCsReg::calcLiftSlewrate() {
    const int a = algoNearest(pm2V_Z(val(4283)) / 52.4288);
    const double v = static_cast<double>(a * sampleTime(val(127)) * 1000000);
    if (!procFinite(v, "Lift slew rate")) return;  // the register keeps its value
    publish(this, 535, procTrunc(v));
}

void ProcCsReg::calcFilter() {
    const int t = val(4290);
    const double rate = static_cast<double>(1000 / sampleTime(val(127)));
    if (!procFinite(rate, "Z feedback filter")) return;  // the filter is kept
    const int fs = algoNearest(rate);
    int fc = val(4288);
    const double limit = (fs / 2) * 0.9;
    if (fc > limit) {
        fc = procTrunc(limit);
        storeAndSend(4288, fc, 0, BothSides);
    }
    if (t == 1 || t == 2) {
        calcIirCoeff(fs, fc, t);
    } else if (t == 0) {
        calcFirCoeff(fs, fc);
    } else {
        return;
    }
    storeAndSend(466, t + 3, 0, BothSides);
    sendForced(466, 0, BothSides);
}

void ProcCsReg::restore(int address, int old, int index) {
    store(address, old, index, BothSides);
    sendForced(address, index, BothSides);
}

// ---------------------------------------------------------------------------
// ProcCsReg: telegrams

void ProcCsReg::changeKi(int value, int index) {
    if (val(320) == 0) {
        storeAndSend(4259, value, index, BothSides);
        return;
    }
    const int old = val(4259, index);
    if (!gainsConvertible()) return restore(4259, old, index);
    const long long r = calcKiReg(value);
    const int d = display32(calcKiDisp(r));
    if (val(4272) != 0) {
        const long long rp = calcKpReg(algoNearest(val(4275) * static_cast<double>(d)));
        const long long dp = calcKpDisp(rp);
        if (dp < 0 || (dp == 0 && val(4260) > 0) || r < 0) return restore(4259, old, index);
        storeAndSend(4260, display32(dp), 0, BothSides);
        publish64(this, 101, 91, rp);
    } else if (r < 0) {
        return restore(4259, old, index);
    }
    storeAndSend(4259, d, index, BothSides);
    publish64(this, 100, 90, r);
}

void ProcCsReg::changeKp(int value, int index) {
    if (val(320) == 0) {
        storeAndSend(4260, value, index, BothSides);
        return;
    }
    const int old = val(4260, index);
    if (!gainsConvertible()) return restore(4260, old, index);
    const long long r = calcKpReg(value);
    const int d = display32(calcKpDisp(r));
    if (val(4272) != 0) {
        const double ratio = val(4275);
        if (traceError(ratio != 0, "Procedure %d: gain ratio 0, Kp kept", number())) {
            return restore(4260, old, index);
        }
        const long long ri = calcKiReg(algoNearest(d / ratio));
        const long long di = calcKiDisp(ri);
        if (static_cast<unsigned>(di) > 1000000u || (di == 0 && val(4259) > 0)) {
            return restore(4260, old, index);
        }
        storeAndSend(4259, display32(di), 0, BothSides);
        publish64(this, 100, 90, ri);
    }
    storeAndSend(4260, d, index, BothSides);
    publish64(this, 101, 91, r);
}

void ProcCsReg::rangeSetup(const UcTelegram* telegram) {
    const int m = std::max(val(4113, 0), val(4113, 1));
    const int e = val(105);
    if (val(4112) != 0) {
        storeAndSend(105, 0, 0, BothSides);
        storeAndSend(116, procSat(2 * static_cast<int64_t>(m)), 0, BothSides);
        storeAndSend(117, procSat(-static_cast<int64_t>(m)), 0, BothSides);
    } else {
        storeAndSend(105, procClamp(e, m / 2, m - m / 2), 0, BothSides);
        storeAndSend(116, m, 0, BothSides);
        storeAndSend(117, 0, 0, BothSides);
    }
    store(126, pm2V_Z(0), 0, BothSides);
    sendForced(126, 0, BothSides);
    checkZlimits(0);
    actualizekPkI();
    calcLiftSlewrate();
    limitZSpecStartEnd(telegram);
    MetaDataSet set(findChannelsByAdcType(12, -1));
    calcDataScaling(&set, -1, 12, 0);
    sendForced(UcAddr::NOOP, 0, UcSide, set);
}

// Coupling the gains sets the ratio register from them; coupling needs both gains, so without
// them the coupling flag falls back to 0.
static void coupleGains(Procedure* p, int flag, int ratio, int ki, int kp, int index) {
    if (ki != 0 && kp != 0) {
        p->storeAndSend(ratio, procTrunc(static_cast<float>(kp) / static_cast<float>(ki)), 0,
                        Procedure::BothSides);
    } else {
        p->store(flag, 0, index, Procedure::BothSides);
        p->sendForced(flag, index, Procedure::BothSides);
    }
}

void ProcCsReg::processCsTelegram(const UcTelegram* telegram, int client) {
    if (_client != -1) return refuse(telegram, "second client telegram");
    if (telegram->OpCode != UC_SET && telegram->OpCode != UC_TELL) {
        return refuse(telegram, "unexpected opcode");
    }
    _client = client;
    finish();
    const int address = telegram->Addr;
    const int index = telegram->Index;
    int v = telegram->Data[0];
    switch (address) {
        case 96:
            if (v == 0) {
                store(126, pm2V_Z(val(4270)), 0, BothSides);
                sendForced(126, 0, BothSides);
            } else if (v == 2) {
                actualizeZ();
            }
            break;
        case 98:
        case 99:
        case 120:
        case 122:
        case 123:
        case 145:
        case 530:
        case 531:
        case 4319:
            storeAndSend(address, v, index, BothSides);
            sendSetpoints(address == 99 || address == 145 || address == 530);
            actualizekPkI();
            break;
        case 100:
            if (v == 0 && val(96) == 1) v = 6;
            storeAndSend(100, v, index, BothSides);
            sendForced(100, index, BothSides);
            break;
        case 126:
            if (val(96) == 1) {
                restore(126, val(126, index), index);
            } else {
                store(126, procClamp(v, pm2V_Z(getZMinM()), pm2V_Z(getZMaxM())), index, BothSides);
                sendForced(126, index, BothSides);
            }
            break;
        case 127:
            storeAndSend(127, v, index, BothSides);
            actualizekPkI();
            calcLiftSlewrate();
            calcFilter();
            break;
        case 135:
            storeAndSend(135, v, index, BothSides);
            break;
        case 144:
            if (v == 0) actualizeZ();
            break;
        case 164:
        case 165:
            store(126, procSat(static_cast<int64_t>(val(105)) - val(116) / 2), 0, BothSides);
            sendForced(126, 0, BothSides);
            storeAndSend(address, v, index, BothSides);
            break;
        case 321:
            if (v != 0) rangeSetup(telegram);
            break;
        case 337:
            actualizekPkI();
            break;
        case 462:
            if (val(320) != 0) {
                store(462, val(462, index), index, CsSide);
                sendForced(462, index, CsSide);
            } else {
                store(462, v, index, BothSides);
                sendForced(462, index, BothSides);
            }
            break;
        case 4259:
            changeKi(v, index);
            break;
        case 4260:
            changeKp(v, index);
            break;
        case 4272:
            storeAndSend(4272, v, index, CsSide);
            if (v == 1) coupleGains(this, 4272, 4275, val(4259), val(4260), index);
            break;
        case 4283:
            storeAndSend(4283, v, index, CsSide);
            calcLiftSlewrate();
            break;
        case 4288:
        case 4290:
            storeAndSend(address, v, index, BothSides);
            calcFilter();
            break;
        default:
            traceError(false, "invalid address: 0x%x", static_cast<unsigned>(address));
            postMessage(MSG_ASSERTION, -1);
            break;
    }
}

void ProcCsReg::processUcTelegram(const UcTelegram* telegram) {
    finish();
    if (traceError(telegram->OpCode == UC_TELL && ucDataWords(telegram) >= 1,
                   "Procedure %d: unexpected reply", number())) {
        return;
    }
    const int b = telegram->Data[0];
    switch (telegram->Addr) {
        case 337:
            actualizekPkI();
            break;
        case 88:
            storeAndSend(88, b, 0, CsSide);
            storeAndSend(4270, v2pm_Z(b), 0, BothSides);
            if (b >= val(89)) {
                // The upper limit stays above the lower one the controller reports.
                const int above = procSat(static_cast<int64_t>(b) + 1);
                storeAndSend(89, above, 0, BothSides);
                storeAndSend(4271, v2pm_Z(above), 0, BothSides);
            }
            break;
        case 488:
            if (b == 1) {
                store(126, procClamp(val(126), pm2V_Z(getZMinM()), pm2V_Z(getZMaxM())), 0,
                      BothSides);
                sendForced(126, 0, BothSides);
            }
            storeAndSend(488, b, 0, BothSides);
            break;
        default:
            traceError(false, "Procedure %d: unexpected reply", number());
            break;
    }
}

// ---------------------------------------------------------------------------
// ProcCsRegM

bool ProcCsRegM::checkInternalZLimits() const {
    return val(4109) > val(4111);
}

bool ProcCsRegM::switchSlopeComp(bool on, bool report) {
    if ((val(488) != 0) == on) return true;
    if (!on) {
        storeAndSend(106, 0, 0, BothSides);
        storeAndSend(488, 0, 0, CsSide);
        checkZlimits(0);
        return true;
    }
    if (val(320) == 0) {
        if (report) postMessage(4, -1);
        return false;
    }
    if (val(4111) >= val(4109)) {
        if (report) postMessage(2050, -1);
        return false;
    }
    if (val(96) == 1 && !checkZInAllowedRange(true)) {
        if (report) postMessage(2052, -1);
        return false;
    }
    store(106, 1, 0, BothSides);
    sendForced(106, 0, BothSides);
    storeAndSend(488, 2, 0, CsSide);
    checkZlimits(0);
    publish(this, 487, procClamp(val(126), val(4111), val(4109)));
    return true;
}

void ProcCsRegM::processCsTelegram(const UcTelegram* telegram, int client) {
    if (_client != -1) return refuse(telegram, "second client telegram");
    _client = client;
    finish();
    const int address = telegram->Addr;
    const int index = telegram->Index;
    if (telegram->OpCode == UC_GET) {
        if (address != 4155 && address != 4156) {
            traceError(false, "Invalid address in ProcCsRegM: 0x%X",
                       static_cast<unsigned>(address));
            postMessage(MSG_ASSERTION, -1);
            return;
        }
        const int raw = val(address == 4155 ? 592 : 593, index);
        store(address, v2pm_Z(procSat(static_cast<int64_t>(raw) * 16)), index, CsSide);
        sendForced(address, index, CsSide);
        return;
    }
    if (telegram->OpCode != UC_SET && telegram->OpCode != UC_TELL) {
        return refuse(telegram, "unexpected opcode");
    }
    const int v = telegram->Data[0];
    const bool active = val(320) != 0;
    switch (address) {
        case 107:
        case 108: {
            const int old = val(address, index);
            store(address, v, index, BothSides);
            if (!updateSlopeComp()) restore(address, old, index);
            checkZlimits(0);
            break;
        }
        case 262: {
            if (v == 1 && active) {
                const int64_t target = static_cast<int64_t>(val(4152)) - val(263);
                const int lower = std::max(val(4270), getZMinM());
                const int upper = std::min(val(4271), getZMaxM());
                if (lower <= target && target <= upper) {
                    if (val(96) == 1) storeAndSend(96, 2, 0, BothSides);
                    store(126, pm2V_Z(static_cast<int>(target)), 0, BothSides);
                    sendForced(126, 0, BothSides);
                    storeAndSend(4149, static_cast<int>(target), index, CsSide);
                    break;
                }
            }
            storeAndSend(262, 0, index, CsSide);
            break;
        }
        case 489: {
            const bool ok = switchSlopeComp(v != 0, true);
            storeAndSend(489, ok ? (v != 0) : (v == 0), 0, BothSides);
            if (ok) {
                checkZlimits(0);
            } else {
                sendForced(489, 0, BothSides);
            }
            break;
        }
        case 4112:
        case 4113:
        case 4114:
        case 4117:
            if (active) {
                postMessage(3, -1);
                sendForced(address, index, BothSides);
                break;
            }
            storeAndSend(address, v, index, BothSides);
            if (address == 4117) {
                calcInternalZLimits(false, 0, 0, nullptr, nullptr, nullptr);
            } else {
                changePiezoTransferFct();
            }
            checkZlimits(0);
            break;
        case 4149:
            if (val(96) != 1 && active) {
                const int t =
                    procClamp(v, std::max(val(4270), getZMinM()), std::min(val(4271), getZMaxM()));
                store(126, pm2V_Z(t), 0, BothSides);
                sendForced(126, 0, BothSides);
                storeAndSend(4149, t, index, CsSide);
            } else {
                storeAndSend(4149, val(4152), index, CsSide);
                store(126, pm2V_Z(val(4152)), 0, BothSides);
                sendForced(126, 0, BothSides);
            }
            break;
        case 4279:
        case 4338: {
            const int reg = address == 4279 ? 94 : 86;
            store(reg, pm2V_Z(v), 0, BothSides);
            sendForced(reg, 0, BothSides);
            storeAndSend(address, v, index, CsSide);
            break;
        }
        case 4281:
        case 4282:
            storeAndSend(address, v, index, BothSides);
            checkZlimits(address);
            limitZSpecStartEnd(telegram);
            break;
        default:
            traceError(false, "Invalid address in ProcCsRegM: 0x%X",
                       static_cast<unsigned>(address));
            postMessage(MSG_ASSERTION, -1);
            break;
    }
}

void ProcCsRegM::processUcTelegram(const UcTelegram* telegram) {
    finish();
    if (traceError(telegram->Addr == 320 && ucDataWords(telegram) >= 1,
                   "Invalid address in ProcCsRegM: 0x%X", static_cast<unsigned>(telegram->Addr))) {
        postMessage(MSG_ASSERTION, -1);
        return;
    }
    // A product without slope compensation reports 320 as well.
    if (!hasValue(489)) return;
    if (val(489) != 0 && telegram->Data[0] != 0) switchSlopeComp(true, false);
}

// ---------------------------------------------------------------------------
// ProcCsAReg

long double ProcCsAReg::rangeScaling() const {
    if (val(359) != 0xC000) return 1;
    const int coarse = val(853);
    return std::pow(10.0L, 2.0L * val(852) / 4095) * (coarse == 0 ? 1 : coarse == 1 ? 10 : 100);
}

long double ProcCsAReg::calcMinMaxScaling() const {
    const int hw = val(359);
    return hw == 0 || hw == 0x1000 ? 2 : rangeScaling();
}

long double ProcCsAReg::inputScaling() {
    const int i = productSpecFindSignal(_productSpec, 16, 0);
    calcDataScaling(nullptr, i, -1, 0);
    return regconv::unitFactor(val(4167, i)) * pow2(32) / val(4165, i) / 10;
}

bool ProcCsAReg::gainsConvertible() {
    return regconv::usable(inputScaling(), "Amplitude input scaling") &&
           regconv::usable(rangeScaling(), "Amplitude output stage") &&
           regconv::usable(sampleTime(val(254)), "Amplitude sample time");
}

unsigned ProcCsAReg::calcKpReg(int p) {
    const long double x = inputScaling() * (p * rangeScaling()) * 0.524288L;
    return algoNearestU(static_cast<double>(std::min(x, 4294967295.0L)));
}

unsigned ProcCsAReg::calcKiReg(int i) {
    const long double x =
        inputScaling() * (i * rangeScaling()) * (sampleTime(val(254)) * 134217728 / 2000);
    return algoNearestU(static_cast<double>(std::min(x, 4294967295.0L)));
}

long long ProcCsAReg::calcKpDisp(unsigned r) {
    return nearest64(r / rangeScaling() / inputScaling() / 0.524288L);
}

long long ProcCsAReg::calcKiDisp(unsigned r) {
    return nearest64(r / rangeScaling() / inputScaling() /
                     (sampleTime(val(254)) * 134217728 / 2000));
}

void ProcCsAReg::actualizekPkI() {
    if (!gainsConvertible()) return;
    const unsigned rp = calcKpReg(val(4264));
    storeAndSend(4264, display32(calcKpDisp(rp)), 0, CsSide);
    publish(this, 233, static_cast<int>(rp));
    const unsigned ri = calcKiReg(val(4263));
    storeAndSend(4263, display32(calcKiDisp(ri)), 0, CsSide);
    publish(this, 234, static_cast<int>(ri));
}

void ProcCsAReg::calcOutputStage() {
    if (val(359) != 0xC000) return;
    double x = val(4336) / 52428.7 / 5;
    int coarse = 0;
    if (x < 0) {
        x = 0;
        coarse = 2;
    } else if (x > 1) {
        x = 1;
    } else {
        for (int k = 0; k < 2 && x < 0.1; ++k) {
            x *= 10;
            coarse = k + 1;
        }
    }
    const int fine = x == 0 ? 0 : std::max(0, std::min(4095, algoNearest(-std::log10(x) * 2048)));
    storeAndSend(853, coarse, 0, BothSides);
    storeAndSend(852, fine, 0, BothSides);
}

void ProcCsAReg::commonTail(int address, int value) {
    storeAndSend(address, value, 0, BothSides);
    if (address == 249 || address == 4336 || address == 4337) {
        calcOutputStage();
        const int hw = val(359);
        auto conv = [&](int x) {
            if (hw == 0 || hw == 0x1000) return procTrunc(2.0 * x);
            if (hw == 0xC000) return procTrunc(static_cast<double>(rangeScaling() * x));
            return x;
        };
        storeAndSend(193, conv(val(4336)), 0, BothSides);
        storeAndSend(227, conv(val(4337)), 0, BothSides);
        actualizekPkI();
        calcQControl(false);
        MetaDataSet set;
        refreshAfmMetadata(&set);
    }
    if (address == 537) calcQControl(true);
    sendSetpoints(false);
}

void ProcCsAReg::processCsTelegram(const UcTelegram* telegram, int client) {
    if (_client != -1) return refuse(telegram, "second client telegram");
    if (telegram->OpCode != UC_SET && telegram->OpCode != UC_TELL) {
        return refuse(telegram, "unexpected opcode");
    }
    _client = client;
    finish();
    const int address = telegram->Addr;
    const int index = telegram->Index;
    int v = telegram->Data[0];
    if (address == 249 || address == 537 || address == 4336 || address == 4337) {
        const int hw = val(359);
        const int limit = hw == 0 || hw == 0x1000 ? 0x40000 : isHw1x00(hw) ? 0x7FFFF : -1;
        if (limit >= 0 && v > limit) v = val(address, index);
    }
    auto restore = [&](int addr) {
        store(addr, val(addr, index), index, BothSides);
        sendForced(addr, index, BothSides);
    };
    switch (address) {
        case 249:
            if (v > val(4336)) storeAndSend(4336, v, 0, BothSides);
            if (v < val(4337)) storeAndSend(4337, v, 0, BothSides);
            storeAndSend(4258, procSat(static_cast<int64_t>(val(4336)) - val(4337)), 0, BothSides);
            break;
        case 537:
            if (v > val(4336) || v < val(4337)) return restore(537);
            break;
        case 4336:
            if (v < val(4337)) storeAndSend(4337, v, 0, BothSides);
            if (v < val(249)) storeAndSend(249, v, 0, BothSides);
            if (v < val(537)) storeAndSend(537, v, 0, BothSides);
            storeAndSend(4258, procSat(static_cast<int64_t>(v) - val(4337)), 0, BothSides);
            break;
        case 4337:
            if (v > val(4336)) storeAndSend(4336, v, 0, BothSides);
            if (v > val(249)) storeAndSend(249, v, 0, BothSides);
            if (v > val(537)) storeAndSend(537, v, 0, BothSides);
            storeAndSend(4258, procSat(static_cast<int64_t>(val(4336)) - v), 0, BothSides);
            break;
        case 254: {
            storeAndSend(254, v, index, BothSides);
            if (!gainsConvertible()) return;
            const unsigned ri = calcKiReg(val(4263));
            storeAndSend(4263, display32(calcKiDisp(ri)), 0, BothSides);
            storeAndSend(234, static_cast<int>(ri), 0, BothSides);
            return;
        }
        case 4263: {
            if (!gainsConvertible()) return restore(4263);
            const unsigned ri = calcKiReg(v);
            const long long di = calcKiDisp(ri);
            if (val(4273) != 0) {
                const unsigned rp = calcKpReg(algoNearest(val(4276) * static_cast<double>(di)));
                const long long dp = calcKpDisp(rp);
                if (static_cast<unsigned>(dp) > 100000000u || (dp == 0 && val(4264) > 0)) {
                    return restore(4263);
                }
                storeAndSend(4264, display32(dp), 0, BothSides);
                publish(this, 233, static_cast<int>(rp));
            }
            storeAndSend(4263, display32(di), index, BothSides);
            storeAndSend(234, static_cast<int>(ri), 0, BothSides);
            return;
        }
        case 4264: {
            if (!gainsConvertible()) return restore(4264);
            const unsigned rp = calcKpReg(v);
            const long long dp = calcKpDisp(rp);
            if (val(4273) != 0) {
                const double ratio = val(4276);
                if (traceError(ratio != 0, "Procedure %d: gain ratio 0, P kept", number())) {
                    return restore(4264);
                }
                const unsigned ri = calcKiReg(algoNearest(dp / ratio));
                const long long di = calcKiDisp(ri);
                if (static_cast<unsigned>(di) > 1000000u || (di == 0 && val(4263) > 0)) {
                    return restore(4264);
                }
                storeAndSend(4263, display32(di), 0, BothSides);
                publish(this, 234, static_cast<int>(ri));
            }
            storeAndSend(4264, display32(dp), index, BothSides);
            storeAndSend(233, static_cast<int>(rp), 0, BothSides);
            return;
        }
        case 4273:
            storeAndSend(4273, v, index, CsSide);
            if (v == 1) coupleGains(this, 4273, 4276, val(4263), val(4264), index);
            return;
        default:
            break;
    }
    commonTail(address, v);
}

// ---------------------------------------------------------------------------
// Makers

Procedure* mpCsReg(int procNo, int seqIndex) {
    return seqIndex == 0 ? new ProcCsReg(procNo) : nullptr;
}
Procedure* mpUcProp(int procNo, int seqIndex) {
    return mpCsReg(procNo, seqIndex);
}
Procedure* mpUcIntg(int procNo, int seqIndex) {
    return mpCsReg(procNo, seqIndex);
}
Procedure* mpCsRegM(int procNo, int seqIndex) {
    return seqIndex == 0 ? new ProcCsRegM(procNo) : nullptr;
}
Procedure* mpCsAReg(int procNo, int seqIndex) {
    return seqIndex == 0 ? new ProcCsAReg(procNo) : nullptr;
}

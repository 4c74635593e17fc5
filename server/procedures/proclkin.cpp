#include "server/procedures/proclkin.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/algo.h"
#include "base/telegram.h"
#include "base/trace.h"
#include "server/engine/prochelpers.h"
#include "server/procedures/procreg.h"
#include "server/productspec/productspec.h"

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
    return !traceError(val(216) != 0, "Procedure %d: DDS clock is 0, frequency kept", number());
}

int ProcCsLkin::da2mHz(int d) const {
    if (val(216) == 0) return 0;
    return algoNearest(static_cast<double>(d * 1000.0L * val(216) / pow2(val(337) + 21)));
}

int ProcCsLkin::calcDdsOffset(int f) const {
    if (!clockUsable()) return val(336);
    return trunc32(pow2(38) / val(216) * f / 1000);
}

int ProcCsLkin::calcDdsOffsetByMinMax(int fmin, int fmax, int* rest) const {
    if (!clockUsable()) return val(336);
    const long double K = pow2(38) / val(216);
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
        if (val(216) / pow2(n + 5) >= need) return n;
    }
    return 0;
}

int ProcCsLkin::calcDdsFsatmin(int n, int offset, int f) const {
    if (!clockUsable()) return val(338);
    const long double K = pow2(38) / val(216);
    const long double fo = trunc32(offset / K * 1000);
    return trunc32((f - fo) * pow2(n + 21) / val(216) / 1000);
}

int ProcCsLkin::calcDdsFsatmax(int n, int offset, int f) const {
    return calcDdsFsatmin(n, offset, f);
}

int ProcCsLkin::calcDdsDfOffset(int f, int n, int offset) const {
    if (!clockUsable()) return val(472);
    const long double K = pow2(38) / val(216);
    return trunc32((f - offset / K * 1000) * pow2(n + 21) / val(216) / 1000);
}

int ProcCsLkin::calcF(int offset, int n, int d) const {
    const long double c = val(216);
    return algoNearest(
        static_cast<double>(offset * c * pow2(-38) * 1000 + d * c / pow2(n + 21) * 1000));
}

long double ProcCsLkin::rangeScaling() const {
    return pow2(val(337));
}

int ProcCsLkin::getFrqSpecChannel() const {
    for (int i = 0; i < 4; ++i) {
        if (val(598, i) != 0 && val(599, i) == FREQ_SPEC_KIND) return i;
    }
    return -1;
}

int ProcCsLkin::getFrqSpecConnectChannel() const {
    for (int i = 0; i < 4; ++i) {
        if (val(599, i) == FREQ_SPEC_KIND) return i;
    }
    return -1;
}

int ProcCsLkin::getFExc() const {
    const int i = getFrqSpecChannel();
    return i >= 0 ? std::min(val(5376, i), val(5377, i)) : val(200);
}

// ---------------------------------------------------------------------------
// Frequency regulator gains

long double ProcCsLkin::inputScaling() {
    const int i = val(250);
    calcDataScaling(nullptr, i, -1, 0);
    const long double s = pow2(32) / val(4165, i) / 20 / 100;
    if (productSpecFindSignalType(_productSpec, i) == 13) return s * 1000;
    return s * regconv::unitFactor(val(4167, i));
}

bool ProcCsLkin::gainsConvertible() {
    const long double tf = pow2(val(255)) * 2.5L / 1000000;
    return regconv::usable(inputScaling(), "Frequency regulator input scaling") &&
           regconv::usable(rangeScaling(), "Frequency regulator resolution") &&
           regconv::usable(tf, "Frequency regulator sample time");
}

long long ProcCsLkin::calcKpReg(int p) {
    return algoNearestLongLong(
        static_cast<double>(inputScaling() * (p * rangeScaling()) * KP_FACTOR));
}

long long ProcCsLkin::calcKiReg(int i) {
    const long double tf = pow2(val(255)) * 2.5L / 1000000;
    return algoNearestLongLong(
        static_cast<double>(tf * KI_FACTOR / 2000 * inputScaling() * (i * rangeScaling())));
}

int ProcCsLkin::calcKpDisp(long long r) {
    return algoNearest(static_cast<double>(r / rangeScaling() / inputScaling() / KP_FACTOR));
}

int ProcCsLkin::calcKiDisp(long long r) {
    const long double tf = pow2(val(255)) * 2.5L / 1000000;
    return algoNearest(
        static_cast<double>(r / rangeScaling() / inputScaling() / (tf * KI_FACTOR / 2000)));
}

void ProcCsLkin::actualizekPkI() {
    if (!gainsConvertible()) return;  // the registers keep their values
    const long long rp = calcKpReg(val(4262));
    storeAndSend(4262, calcKpDisp(rp), 0, CsSide);
    regconv::publish64(this, 237, 214, rp);
    const long long ri = calcKiReg(val(4261));
    storeAndSend(4261, calcKiDisp(ri), 0, CsSide);
    regconv::publish64(this, 238, 215, ri);
}

void ProcCsLkin::changeKi(int v, int index) {
    const int old = val(4261, index);
    auto refuse = [&]() {
        store(4261, old, index, BothSides);
        sendForced(4261, index, BothSides);
    };
    if (!gainsConvertible()) return refuse();
    const long long ri = calcKiReg(v);
    const int di = calcKiDisp(ri);
    if (val(4274) != 0) {
        const long long rp = calcKpReg(algoNearest(val(4277) * static_cast<double>(di)));
        const int dp = calcKpDisp(rp);
        if (static_cast<unsigned>(dp) > 1000000000u || (dp == 0 && val(4262) > 0)) {
            return refuse();
        }
        storeAndSend(4262, dp, 0, BothSides);
        regconv::publish64(this, 237, 214, rp);
    }
    storeAndSend(4261, di, index, BothSides);
    regconv::publish64(this, 238, 215, ri);
}

void ProcCsLkin::changeKp(int v, int index) {
    const int old = val(4262, index);
    auto refuse = [&]() {
        store(4262, old, index, BothSides);
        sendForced(4262, index, BothSides);
    };
    if (!gainsConvertible()) return refuse();
    const long long rp = calcKpReg(v);
    const int dp = calcKpDisp(rp);
    if (val(4274) != 0) {
        const double ratio = val(4277);
        // A ratio of 0 would make the partner gain infinite.
        if (traceError(ratio != 0, "Procedure %d: gain ratio 0, Kp kept", number())) {
            return refuse();
        }
        const long long ri = calcKiReg(algoNearest(dp / ratio));
        const int di = calcKiDisp(ri);
        if (static_cast<unsigned>(di) > 1000000000u || (di == 0 && val(4261) > 0)) {
            return refuse();
        }
        storeAndSend(4261, di, 0, BothSides);
        regconv::publish64(this, 238, 215, ri);
    }
    storeAndSend(4262, dp, index, BothSides);
    regconv::publish64(this, 237, 214, rp);
}

// ---------------------------------------------------------------------------
// DDS parameters

void ProcCsLkin::calcDdsParams(int f, int fmin, int fmax, int deviation) {
    if (!clockUsable()) return;
    const int old = val(337);
    const long double c = val(216);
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

    regconv::publish(this, 340, 1);
    storeAndSend(336, offset, 0, BothSides);
    storeAndSend(337, n, 0, BothSides);
    storeAndSend(338, satMin, 0, BothSides);
    storeAndSend(339, satMax, 0, BothSides);
    storeAndSend(472, dOff, 0, BothSides);
    storeAndSend(200,
                 algoNearest(static_cast<double>(c / pow2(n + 21) * dOff * 1000 +
                                                 c * pow2(-38) * offset * 1000)),
                 0, CsSide);
    // An unchanged register keeps the client's value, so its control does not flicker.
    const int shown = mHz2Da(deviation) == mHz2Da(val(4269)) ? val(4269) : deviation;
    storeAndSend(253, mHz2Da(shown), 0, BothSides);
    storeAndSend(4269, shown, 0, CsSide);
    regconv::publish(this, 340, 0);

    actualizekPkI();
    calcLockinAvg(4141, 200, 230, 251);
    if (n != old) {
        MetaDataSet set(findChannelsByAdcType(13, -1));
        calcDataScaling(&set, -1, 13, 0);
        sendForced(UcAddr::NOOP, 0, UcSide, set);
    }
}

void ProcCsLkin::calcSecPassDdsParams(int f2, int, int) {
    if (!clockUsable()) return;
    storeAndSend(542, val(336), 0, BothSides);
    storeAndSend(543, val(338), 0, BothSides);
    storeAndSend(544, val(339), 0, BothSides);
    const long double c = val(216);
    const long double K = pow2(38) / c;
    storeAndSend(551, trunc32((f2 - val(336) / K * 1000) * pow2(val(337) + 21) / c / 1000), 0,
                 BothSides);
}

int ProcCsLkin::limitDeviation(int lo, int hi, int f, int d) const {
    const long long sum = static_cast<long long>(f) + d;
    if (std::min<long long>(hi, sum) < lo) return static_cast<int>(lo - static_cast<long long>(f));
    if (hi < sum) return static_cast<int>(hi - static_cast<long long>(f));
    return d;
}

void ProcCsLkin::checkDdsRange(int a, int b) {
    if (a > b) std::swap(a, b);
    storeAndSend(199, a, 0, BothSides);
    storeAndSend(219, b, 0, BothSides);
    if (val(200) < a) storeAndSend(200, a, 0, BothSides);
    if (val(200) > b) storeAndSend(200, b, 0, BothSides);
}

void ProcCsLkin::checkFrqSpecRange(int fmin, int fmax) {
    const int i = getFrqSpecConnectChannel();
    if (i < 0) return;
    storeAndSend(5376, fmin, i, CsSide);
    storeAndSend(5377, fmax, i, CsSide);
}

void ProcCsLkin::updateMeterWidget(int fmin, int fmax) {
    // Spectroscopy limits reach here unlimited; their span may not fit 32 bits.
    const int64_t centre = fmin + (static_cast<int64_t>(fmax) - fmin) / 2;
    storeAndSend(221, static_cast<int>(centre), 0, CsSide);
    sendForced(221, 0, BothSides);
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
    int b = val(4291, index), fc = val(4289, index);
    auto lower = [&](int v) {
        fc = v;
        storeAndSend(4289, fc, index, BothSides);
        sendForced(4289, index, BothSides);
    };
    if (index == 0) {
        b = 5000000;
        fc = 5000;
    } else if (index == 1) {
        b = 50000;
        const long long ticks = static_cast<long long>(val(4141)) * 20;
        fc = ticks == 0 ? 22500 : procTrunc(1000000000.0 / static_cast<double>(ticks));
        if (ticks == 0 || fc > 22500) lower(22500);
    } else {
        const double limit = (b / 2) * 0.9;
        if (fc > limit) lower(procTrunc(limit));
    }
    calcIirCoeff(b, fc, 2);
    storeAndSend(466, 2, index, BothSides);
    sendForced(466, index, BothSides);
    storeAndSend(468, 2, index, BothSides);
    sendForced(468, index, BothSides);
}

void ProcCsLkin::calcInputStage() {
    if (traceError(val(359) != 0xC000, "calcInputStage, wrong product")) return;
    if (traceError(val(872) != 0, "calcInputStage, explicit settings")) return;
    const double ratio = procDivide(2.5, val(224) / 3276.7, NAN, "Input stage");
    const double s = std::log10(ratio) * 0.5 * 4095;
    if (!procFinite(s, "Input stage")) return;  // the stage keeps its gain
    const int stage = std::max(0, std::min(4095, algoNearest(s)));
    storeAndSend(850, stage, 0, BothSides);
    storeAndSend(850, stage, 1, BothSides);
}

void ProcCsLkin::setFinForSpectroscopy() {
    if (getFrqSpecChannel() >= 0) {
        if (val(4180) != 0) return;
        store(4180, getFExc(), 0, BothSides);
        store(4183, val(4141), 0, BothSides);
        calcLockinAvg(4141, 4180, 230, 251);
    } else {
        if (val(4180) == 0) return;
        store(4180, 0, 0, BothSides);
        store(4141, val(4183), 0, BothSides);
        store(4183, 0, 0, BothSides);
        calcLockinAvg(4141, 200, 230, 251);
    }
    MetaDataSet set;
    refreshAfmMetadata(&set);
    sendForced(230, 0, BothSides, set);
}

// ---------------------------------------------------------------------------
// Telegrams

void ProcCsLkin::changeDeviation(int v, int index) {
    const int old = val(4269, index);
    if (val(235) != 0) {
        storeAndSend(4269, old, index, CsSide);
        return;
    }
    const long long f = val(200);
    if (f + v > val(219)) {
        v = static_cast<int>(val(219) - f);
        storeAndSend(4269, v, index, CsSide);
    }
    if (f + v < val(199)) {
        v = static_cast<int>(val(199) - f);
        storeAndSend(4269, v, index, CsSide);
    }
    const int shown = mHz2Da(v) == mHz2Da(old) ? old : v;
    store(253, mHz2Da(shown), index, BothSides);
    sendForced(253, index, BothSides);
    storeAndSend(4269, shown, index, CsSide);
}

void ProcCsLkin::changeSpecLimit(const UcTelegram* telegram, int v, int index) {
    const int address = telegram->Addr;
    storeAndSend(address, v, index, CsSide);
    limitZSpecStartEnd(telegram);
    limitDacSpecStartEnd();
    const int x = val(address, index);
    if (index != getFrqSpecConnectChannel()) {
        storeAndSend(address, x, index, BothSides);
        return;
    }
    if (address == 5376) {
        checkDdsRange(x, val(5377, index));
    } else {
        checkDdsRange(val(5376, index), x);
    }
    const int lo = val(199), hi = val(219), f = val(200);
    updateMeterWidget(lo, hi);
    calcDdsParams(f, lo, hi, limitDeviation(lo, hi, f, val(4269)));
}

void ProcCsLkin::processCsTelegram(const UcTelegram* telegram, int client) {
    if (_client != -1) return refuse(telegram, "second client telegram");
    if (telegram->OpCode != UC_SET && telegram->OpCode != UC_TELL) {
        return refuse(telegram, "unexpected opcode");
    }
    _client = client;
    finish();
    const int address = telegram->Addr;
    const int index = telegram->Index;
    int v = telegram->Data[0];

    if (getFrqSpecChannel() >= 0) {
        sendForced(address, index, CsSide);
        postMessage(514, -1);
        return;
    }
    const bool window = address == 199 || address == 200 || address == 219;
    if (window) {
        if (val(96) != 0 && productSpecFindSignalType(_productSpec, val(98)) == 13) {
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
        case 199:
        case 219: {
            const int x = clampInt(v, 0, WINDOW_MAX);
            int lo = address == 199 ? x : val(199);
            int hi = address == 219 ? x : val(219);
            if (hi < lo) {
                if (address == 199) {
                    storeAndSend(219, lo, 0, BothSides);
                    hi = lo;
                } else {
                    storeAndSend(199, hi, 0, BothSides);
                    lo = hi;
                }
            }
            int f = val(200);
            if (f < lo) {
                f = lo;
                storeAndSend(200, f, 0, BothSides);
            } else if (f > hi) {
                f = hi;
                storeAndSend(200, f, 0, BothSides);
            }
            checkFrqSpecRange(lo, hi);
            updateMeterWidget(lo, hi);
            storeAndSend(address, x, index, BothSides);
            calcDdsParams(f, lo, hi, limitDeviation(lo, hi, f, val(4269)));
            calcSecPassDdsParams(x, lo, hi);
            v = x;
            break;
        }
        case 200: {
            // The excitation cannot leave the range the window itself is held to.
            v = clampInt(v, 0, WINDOW_MAX);
            int lo = val(199), hi = val(219);
            if (v < lo) {
                storeAndSend(199, v, index, BothSides);
                lo = v;
            }
            if (v > hi) {
                storeAndSend(219, v, index, BothSides);
                hi = v;
            }
            checkFrqSpecRange(lo, hi);
            updateMeterWidget(lo, hi);
            calcDdsParams(v, lo, hi, limitDeviation(lo, hi, v, val(4269)));
            v = val(200);
            calcSecPassDdsParams(v, lo, hi);
            break;
        }
        case 208:
            store(208, v, index, BothSides);
            sendForced(208, index, BothSides);
            limitLfAmpl();
            return;
        case 224:
            storeAndSend(224, v, index, BothSides);
            calcInputStage();
            break;
        case 235:
            if (v == 0) {
                regconv::publish(this, 235, 0);
                regconv::publish(this, 4269, 0);
                regconv::publish(this, 253, mHz2Da(0));
            }
            break;
        case 245:
        case 250:
            storeAndSend(address, v, index, BothSides);
            sendSetpoints(false);
            actualizekPkI();
            break;
        case 255:
            storeAndSend(255, v, index, BothSides);
            actualizekPkI();
            return;
        case 539:
            if (v < val(199) || v > val(219) || !clockUsable()) {
                store(539, val(539, index), index, BothSides);
            } else {
                calcSecPassDdsParams(v, val(199), val(219));
                store(539, v, index, BothSides);
            }
            sendForced(539, index, BothSides);
            return;
        case 872:
            storeAndSend(872, v, index, BothSides);
            break;
        case 4261:
            changeKi(v, index);
            return;
        case 4262:
            changeKp(v, index);
            return;
        case 4269:
            changeDeviation(v, index);
            return;
        case 4274:
            storeAndSend(4274, v, index, CsSide);
            if (v == 1) {
                if (val(4261) != 0 && val(4262) != 0) {
                    const float ratio =
                        static_cast<float>(val(4262)) / static_cast<float>(val(4261));
                    storeAndSend(4277, procTrunc(ratio), 0, BothSides);
                } else {
                    store(4274, 0, index, BothSides);
                    sendForced(4274, index, BothSides);
                }
            }
            return;
        case 5376:
        case 5377:
            changeSpecLimit(telegram, v, index);
            return;
        default:
            break;
    }

    store(address, v, index, BothSides);
    switch (address) {
        case 199:
        case 200:
        case 219:
        case 230:
        case 598:
        case 4141:
            calcLockinAvg(4141, 200, 230, 251);
            if (address == 4141) calcFilter(1);
            break;
        case 201:
        case 202:
        case 210:
        case 4142:
            calcLockinAvg(4142, 202, 210, 252);
            break;
        case 4289:
        case 4291:
        case 467:
            calcFilter(index);
            break;
        case 224:
        case 249:
        case 560:
        case 562:
        case 567:
        case 853:
        case 872:
            calcQControl(false);
            break;
        case 343:
            store(343, v, index, BothSides);
            break;
        default:
            break;
    }
    MetaDataSet set;
    refreshAfmMetadata(&set);
    sendForced(address, index, BothSides, set);
    sendSetpoints(false);
    if (address == 201 && limitLfAmpl()) postMessage(1280, -1);
}

void ProcCsLkin::processUcTelegram(const UcTelegram* telegram) {
    finish();
    if (traceError(ucDataWords(telegram) >= 1, "Procedure %d: reply without data", number())) {
        return;
    }
    const int index = telegram->Index < 0 ? 0 : telegram->Index;
    const int v = telegram->Data[0];
    switch (telegram->Addr) {
        case 253:
            storeAndSend(4269, da2mHz(v), index, CsSide);
            storeAndSend(253, v, index, CsSide);
            break;
        case 564: {
            if (val(359) != 0xC000) break;
            storeAndSend(564, v, index, CsSide);
            const int coarse = val(853);
            const double g = std::pow(10.0, 2.0 * val(852) / 4095) * (coarse == 0   ? 1
                                                                      : coarse == 1 ? 10
                                                                                    : 100);
            const double a = v * 20.0 / g * 52428.7 * 0.5 / 65535;
            if (!procFinite(a, "Excitation amplitude")) break;
            store(249, algoNearest(a), 0, CsSide);
            sendForced(249, 0, CsSide);
            break;
        }
        case 217: {
            const int s = productSpecFindSignal(_productSpec, 17, 0);
            const double measured = procDivide(v, val(4165, s), NAN, "Measured phase");
            if (std::isnan(measured)) break;  // the phase shift is kept
            const double degrees = val(225) / static_cast<double>(PHASE_UNITS) - measured;
            store(225, algoNearest(degrees * static_cast<double>(PHASE_UNITS)), 0, BothSides);
            sendForced(225, 0, BothSides);
            break;
        }
        case 343: {
            if (telegram->OpCode != UC_TELL) break;
            store(343, v, index, CsSide);
            sendForced(343, index, CsSide);
            MetaDataSet set(findChannelsByAdcType(17, -1));
            calcDataScaling(&set, -1, 17, 0);
            sendForced(UcAddr::NOOP, 0, BothSides, set);
            break;
        }
        default:
            break;
    }
}

Procedure* mpCsLkin(int procNo, int seqIndex) {
    return seqIndex == 0 ? new ProcCsLkin(procNo) : nullptr;
}

// Regulator set points between display and register form, Q control, low-pass
// filter coefficients, slave triggers and the unit conversions of the device
// procedures.

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/algo.h"
#include "base/trace.h"
#include "server/engine/procedure.h"
#include "server/engine/prochelpers.h"
#include "server/productspec/productspec.h"

namespace {

// The set points that carry a companion value of their own at index 0.
int setpointCompanion(int display) {
    // Returns -1 for a set point without a companion; both directions of the conversion test for
    // that.
    switch (display) {
        case 122:
            return 129;
        case 173:
            return 172;
        case 531:
            return 545;
        default:
            return -1;
    }
}

double preampRangeGain(int setting, int range) {
    // The setting covers two decades over 0 to 4095, and the range multiplies by 1, 10 or 100:
    // setting 4095 in range 1 gives 1000. Any range other than 0 and 1 counts as 100.
    double g = std::pow(10.0, 2.0 * setting / 4095.0) * (range == 0 ? 1 : range == 1 ? 10 : 100);
    // Settings far outside the 12-bit range underflow to 0 or overflow: neither is a gain.
    if (traceError(std::isfinite(g) && g > 0, "Preamp gain %g out of range ignored", g)) return 1.0;
    return g;
}

}  // namespace

// Converts a display set point to its register value. The display counts in ten-thousandths of the
// signal's scale: 5000 with a scale of 20000 and an offset of 100 gives 10100. The companion value
// leaves the offset out and gets 10000. A negative address or filter index switches that output
// off, while a negative signal reads the scaling of signal 0, as val does for any negative index.
void Procedure::sendSingleSetpoint(int display, int index, int filterIndex, int signal, int reg,
                                   int unitAddr, int physAddr, int offsetAddr, bool noOffset) {
    if (signal >= 0) calcDataScaling(nullptr, signal, -1, -1);
    const double s = val(display, index);
    const double p = val(4165, signal);
    const int o = noOffset ? 0 : val(4166, signal);
    const int u = val(4167, signal);

    const int companion = setpointCompanion(display);
    if (companion >= 0) {
        // Negated as a double, because the smallest int has no positive counterpart.
        sendAt(113, algoNearest(-static_cast<double>(o)));
        sendForced(113, 0, BothSides);
        sendAt(companion, algoNearest(s / 10000 * p));
    }
    if (reg >= 0) sendAt(reg, algoNearest(s / 10000 * p + o), index);
    if (unitAddr >= 0) sendAt(unitAddr, u, index);
    if (physAddr >= 0) storeAndSend(physAddr, static_cast<int>(p), index, CsSide);
    if (offsetAddr >= 0) storeAndSend(offsetAddr, o, index, CsSide);
    if (filterIndex >= 0) {
        sendAt(120, algoNearest(p * val(123, filterIndex) / 10000), filterIndex);
        sendAt(485, algoNearest(val(4319, filterIndex) / 10000.0 * p * val(201) / 3276.7),
               filterIndex);
    }
}

// The reverse of sendSingleSetpoint, with the same parameter order so that sendSetpoints can use
// one table for both; the unnamed ones are not needed here. A register value of 10100 with scale
// 20000 and offset 100 shows as 5000.
void Procedure::sendSetpointDisp(int display, int index, int, int signal, int reg, int, int, int,
                                 bool noOffset) {
    if (signal >= 0) calcDataScaling(nullptr, signal, -1, -1);
    const double r = val(reg, index);
    const double p = val(4165, signal);
    const double o = val(4166, signal);
    const double x = noOffset ? r : r - o;
    // A signal without scaling keeps the display value it has.
    const double shown = procDivide(x * 10000, p, val(display, index), "Set point display");
    sendAt(display, algoNearest(shown), index);
    const int companion = setpointCompanion(display);
    if (companion >= 0) {
        sendAt(companion, algoNearest(x));
        sendForced(companion, 0, BothSides);
    }
}

// Runs through a table of the set points and converts each one, towards the display if asked and
// otherwise towards the register.
void Procedure::sendSetpoints(bool toDisplay) {
    const int zSignal = val(98);
    const int signal16 = productSpecFindSignal(_productSpec, 16, 0);
    const int g = productSpecFindSignal(_productSpec, 10, 0);
    struct Row {
        int display, index, filterIndex, signal, reg, unitAddr, physAddr, offsetAddr;
        // Rows with both false have no way back to the display; they are converted towards the
        // register even when toDisplay is set.
        bool noOffset, both;
    };
    std::vector<Row> rows = {
        {122, 0, 0, zSignal, 99, 4177, 4181, 4182, false, true},
        {531, 0, 0, zSignal, 530, 4177, -1, -1, false, true},
        {173, 0, -1, zSignal, 145, -1, -1, -1, false, true},
        {244, 0, 1, signal16, 232, 4178, -1, -1, false, false},
        {245, 0, 2, val(250) < 100 ? val(250) : 0, 236, 4179, -1, -1, false, false},
    };
    for (int i = 0; i < 2; ++i) {
        rows.push_back({4306, i, i + 3, val(456, i), 452, 4309, -1, -1, false, false});
    }
    for (int i = 0; i < 4; ++i) {
        rows.push_back({606, i, -1, val(602, i), 603, 607, 5379, 5380, false, true});
    }
    rows.push_back({5632, 0, 0, g + 4, 727, 5636, 5638, 5640, false, true});
    rows.push_back({5633, 0, 0, g + 5, 728, 5637, 5639, 5641, false, true});
    rows.push_back({5634, 0, 0, g + 4, 5644, 5636, 5638, -1, true, true});
    rows.push_back({5635, 0, 0, g + 5, 5645, 5637, 5639, -1, true, true});
    rows.push_back({5642, 0, 0, g + 4, 740, 5636, 5638, -1, true, true});
    for (const Row& r : rows) {
        if (toDisplay && r.both) {
            sendSetpointDisp(r.display, r.index, r.filterIndex, r.signal, r.reg, r.unitAddr,
                             r.physAddr, r.offsetAddr, r.noOffset);
        } else {
            sendSingleSetpoint(r.display, r.index, r.filterIndex, r.signal, r.reg, r.unitAddr,
                               r.physAddr, r.offsetAddr, r.noOffset);
        }
    }
}

void Procedure::updateSlaveTrigger(int channel) {
    if (traceError(channel >= 0, "Negative channel %d for the slave trigger", channel)) {
        internalCheckFailure();
        return;
    }
    const int n = val(70, channel);
    const int k = val(69, channel);
    // With n = 1000 and k = 3, m is 333 and km is 999, as the remainder is dropped; the offset is
    // then 499. The floor of 1 only keeps the division defined: k = 0 still gives km = 0.
    const int m = n / std::max(1, k);
    const int64_t km = static_cast<int64_t>(k) * m;
    // One bit per channel, repeating after 32. The unsigned shift keeps bit 31 well defined.
    MetaDataSet set(static_cast<int>(1u << (channel % 32)));
    set.addDate(MetaKey::DataOrder, 1);
    set.addDate(MetaKey::DataPhysX, procSat(km));
    set.addDate(MetaKey::DataOffsetX, procTrunc(static_cast<double>(km) * 0.5));
    set.addDate(MetaKey::DataRangeX, m);
    // The value is sent together with the metadata, so clients learn the new size and spacing in
    // the same step.
    store(71, m, 0, BothSides);
    sendForced(71, 0, BothSides, set);
}

// Converts the Q control settings to register values and writes corrected settings back when they
// do not fit. With outputOnly, just 537 is checked and 541 sent. Both paths end the procedure.
void Procedure::calcQControl(bool outputOnly) {
    const double a = val(249), b = val(537), c = val(562);
    const int on = val(560);
    const double g = val(359) == 0xC000 ? preampRangeGain(val(852), val(853)) : 1.0;
    double lo = 0, hi = 65535;
    if (on != 0) {
        // The setting is in thousandths. 250 gives lo = 32768 with hi at full scale, and 750 gives
        // hi = 32768 with lo at full scale. Switched off, lo is 0 and hi 65535.
        const double r = c / 1000;
        if (r < 0.5) {
            lo = r * 131072;
            hi = 65535;
        } else {
            lo = 65535;
            hi = (1 - r) * 131072;
        }
    }
    int qa = algoNearest(a * 131070 / 52428.7 / 20 / g);
    int qb = algoNearest(b * 131070 / 52428.7 / 20 / g);
    // The setting that corresponds to the register maximum of 65535: 524287 at gain 1, and in
    // proportion to the gain otherwise. It replaces a setting that would exceed the register.
    const double top = g * 68718297090.0 * 0.5 / 65535;
    if (!outputOnly) {
        if (qa < 0) {
            setForced(249, 0);
            qa = 0;
        } else if (qa > 65535) {
            setForced(249, procTrunc(top));
            qa = 65535;
        }
    }
    if (qb < 0) {
        setForced(537, 0);
        qb = 0;
    } else if (qb > 65535) {
        setForced(537, procTrunc(top));
        qb = 65535;
    }
    if (!outputOnly) {
        setForced(565, procTrunc(hi));
        setForced(566, procTrunc(lo));
        MetaDataSet set(findChannelsByAdc(14));
        // The scaling is worked out before 564 is sent, so that the set goes out filled. Without a
        // matching channel there is nothing to scale.
        if (set.mask() != 0) calcDataScaling(&set, -1, 14, 0);
        store(564, qa, 0, BothSides);
        sendForced(564, 0, BothSides, set);
    }
    setForced(541, qb);
    finish();
}

// Designs a 32-tap low pass as a sinc response under a Hamming window. All taps are computed and
// checked before the first is sent, so a bad input never leaves a mix of old and new coefficients.
void Procedure::calcFirCoeff(int sampleRate, int cutoff) {
    constexpr int TAPS = 32;
    const double pi = 3.14159265358979323846;
    const double ratio = procDivide(cutoff, sampleRate, NAN, "FIR filter");
    if (std::isnan(ratio)) return;  // the filter keeps its coefficients
    double h[TAPS];
    for (int k = 0; k < TAPS; ++k) {
        // Twice the distance from the centre, which lies between taps 15 and 16. The odd values
        // -31 to 31 keep the response symmetric, and x is 0 only when the ratio is; sin(x) / x
        // then takes its limit of 1.
        const int n = 2 * k - 31;
        const double x = pi * n * ratio;
        h[k] = x == 0 ? 1.0 : std::sin(x) / x;
    }
    // 0.08 is the window at its first point, 0.54 - 0.46.
    h[0] *= 0.08;
    for (int k = 1; k < TAPS; ++k) h[k] *= 0.54 - 0.46 * std::cos(2 * pi * k / 31);
    double sum = 0;
    for (double v : h) sum += v;
    // Dividing by the sum gives a gain of 1 for a constant signal.
    for (double& v : h) {
        v = procDivide(v, sum, NAN, "FIR filter normalisation");
        if (std::isnan(v)) return;
    }
    for (int k = 0; k < TAPS; ++k) {
        sendAt(464, procTrunc(h[k] * 2147483647.0), k);
        sendForced(464, k, BothSides);
    }
}

// Computes a first or second order Butterworth low pass by the bilinear transform and scales it to
// 32-bit integers with a common shift. For a cutoff at a quarter of the sample rate K is 1, so
// first order gives b0 = b1 = 0.5 and a1 = 0. Other orders leave the coefficients at 0, and a
// negative order sends the shift alone.
void Procedure::calcIirCoeff(int sampleRate, int cutoff, int order) {
    const double pi = 3.14159265358979323846;
    double a1 = 0, a2 = 0, b0 = 0, b1 = 0, b2 = 0;
    if (order == 1 || order == 2) {
        const double K =
            procDivide(1.0, std::tan(pi * cutoff / std::max(1, sampleRate)), NAN, "IIR filter");
        if (std::isnan(K)) return;  // the filter keeps its coefficients
        if (order == 1) {
            b0 = b1 = procDivide(1.0, K + 1, NAN, "IIR filter");
            a1 = procDivide(1 - K, K + 1, NAN, "IIR filter");
            if (std::isnan(b0) || std::isnan(a1)) return;
        } else {
            const double D = K * K + std::sqrt(2.0) * K + 1;
            b0 = b2 = 1 / D;
            b1 = 2 / D;
            a1 = 2 * (1 - K * K) / D;
            a2 = (1 - std::sqrt(2.0) * K + K * K) / D;
            // One test covers all terms, since an infinite or NaN term makes the sum non-finite
            // too.
            if (!procFinite(b0 + b1 + a1 + a2, "IIR filter")) return;
        }
    }
    int shift = 1;
    if (order >= 0) {
        // Finds the power of two that brings the largest coefficient down to at most 1. With a1 =
        // -1.9, M is 2, e is 1, the shift is 2 and 1.0 is stored as 1073741823.
        double M = std::max(1.0, std::ceil(std::fabs(b0)));
        if (order == 1 || order == 2) {
            M = std::max({M, std::ceil(std::fabs(b1)), std::ceil(std::fabs(a1))});
        }
        if (order == 2) M = std::max({M, std::ceil(std::fabs(b2)), std::ceil(std::fabs(a2))});
        const int e = std::min(31, static_cast<int>(std::ceil(std::log2(M))));
        shift = e + 1;
        const double scale = 2147483647 >> e;
        b0 *= scale;
        if (order == 1 || order == 2) {
            b1 *= scale;
            a1 *= scale;
        }
        if (order == 2) {
            b2 *= scale;
            a2 *= scale;
        }
    }
    // Undoes the scaling of b0, so carry is practically its original value. Taking carry times a1
    // and a2 off b1 and b2 separates the direct path through b0 from the filter state. This has to
    // come before the sign change below.
    const double carry = std::ldexp(b0, shift - 32);
    b1 -= carry * a1;
    b2 -= carry * a2;
    a1 = -a1;
    a2 = -a2;
    if (order >= 0) {
        const double bs[3] = {b0, b1, b2};
        const double as[2] = {a1, a2};
        // An order has one more forward than feedback coefficient. The array size bounds the loop,
        // though index 0 is written regardless, and places beyond the computed coefficients get 0.
        for (int i = 0; i <= order && i < std::max(1, valueCount(464)); ++i) {
            store(464, i < 3 ? procTrunc(bs[i]) : 0, i, BothSides);
            sendForced(464, i, BothSides);
        }
        for (int i = 0; i < order && i < std::max(1, valueCount(465)); ++i) {
            store(465, i < 2 ? procTrunc(as[i]) : 0, i, BothSides);
            sendForced(465, i, BothSides);
        }
    }
    store(471, shift, 0, BothSides);
    sendForced(471, 0, BothSides);
}

int Procedure::mHz2Da(int millihertz) const {
    // Bounded before the offset is added: the exponent is a client value and may be
    // anywhere in the int range.
    const double x = std::ldexp(1.0, std::max(-1100, std::min(1100, val(337))) + 21);
    // A zero in 216 gives 0 for any frequency. With 2097152 there and 0 in 337 the factor is 1 per
    // hertz, so 5000 mHz gives 5.
    const double perHz = procDivide(x, val(216), 0, "Frequency conversion");
    const double da = perHz * millihertz / 1000;
    return procFinite(da, "Frequency conversion") ? algoNearest(da) : 0;
}

int Procedure::v2pm_Z(int units) const {
    return algoNearest(zScale() * units);
}

int Procedure::pm2V_Z(int picometres) const {
    // A scale of 2 turns 200 pm into 100 units, the reverse of v2pm_Z. While the scale is 0 the
    // result is 0.
    return algoNearest(procDivide(picometres, zScale(), 0, "Z conversion"));
}

int Procedure::uV2Dac(double microvolts) const {
    const double d = microvolts * 3276.7 / 1000000;
    // 10000000 uV gives 32767. The result is not held to 16 bits, so 20000000 uV gives 65534 and
    // the caller has to limit it where that matters.
    return procFinite(d, "DAC conversion") ? algoNearest(d) : 0;
}

double Procedure::dac2uV(int dac) const {
    return dac * 1000000.0 / 3276.7;
}

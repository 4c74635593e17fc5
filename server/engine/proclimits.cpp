// Z limits from the piezo transfer function and the slope compensation, and the
// limits of the DAC outputs, their cross-links and the low-frequency excitation.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/algo.h"
#include "base/telegram.h"
#include "base/trace.h"
#include "server/engine/procedure.h"
#include "server/engine/prochelpers.h"

namespace {

// DAC counts per microvolt, the inverse of dac2uV: 10000000 uV gives 32767.
constexpr double DAC_PER_UV = 3276.7 / 1000000;

int negated(int v) {
    // Widened first, because negating -2147483648 as an int overflows; here it saturates to
    // 2147483647.
    return procSat(-static_cast<int64_t>(v));
}

// e at t0 and f at t1, limited to the range of the two.
double interpolateLinear(double t, double t0, double t1, double e, double f) {
    // Equal support points would divide by zero, so the first value stands for both. Otherwise the
    // line is evaluated and then held between e and f: with 10 at 0 and 20 at 100, t = 50 gives
    // 15, while t = 150 gives 25 and is cut to 20.
    if (t0 == t1) return e;
    double x = e * (t1 - t) / (t1 - t0) + f * (t - t0) / (t1 - t0);
    return std::max(std::min(e, f), std::min(std::max(e, f), x));
}

bool outsideCrosslinkRange(int v) {
    return v < -10000000 || v > 10000000;
}

}  // namespace

// ---------------------------------------------------------------------------
// Z limits

int Procedure::getZMinM() const {
    return getZMinM(val(488), val(4116), val(4118));
}

int Procedure::getZMaxM() const {
    return getZMaxM(val(488), val(4122), val(4110));
}

int Procedure::getZMinM(int mode, int a, int b) {
    // Mode 0 takes the first limit and mode 1 the second. Other modes take the higher one, so that
    // both lower limits hold; getZMaxM mirrors this with the smaller of two upper limits.
    return mode == 0 ? a : mode == 1 ? b : std::max(a, b);
}

int Procedure::getZMaxM(int mode, int a, int b) {
    return mode == 0 ? a : mode == 1 ? b : std::min(a, b);
}

// Works out how much Z travel the slope compensation leaves. A dry run uses the slopes passed in
// and sends nothing; otherwise the slopes come from 107 and 108 and the results are sent. Note
// what the pointers receive: range gets the upper limit, maximum the lower limit with the slopes
// applied, and minimum the lower end without them. Each pointer may be null.
bool Procedure::calcInternalZLimits(bool dryRun, int slopeX, int slopeY, int* range, int* maximum,
                                    int* minimum) {
    const double c = val(4121), d = val(4122);
    const bool bipolar = val(4112) != 0;
    const double k = val(4117);
    if (!dryRun) {
        slopeX = val(107);
        slopeY = val(108);
    }
    const double mx = slopeX / 163835.0 * 10 * val(4146);
    const double my = slopeY / 163835.0 * 10 * val(4147);
    // The first k thousandths of the travel absorb slope for free; only the excess narrows the
    // limits. With d = 1000000, k = 100 and mx = 300000, my = 0, the margin is 100000, u is 200000
    // and the upper limit R becomes 800000. Positive slopes lower the top, negative ones raise the
    // bottom through w.
    const double t = d * k / 1000;
    double u = std::max(mx, 0.0) + std::max(my, 0.0) - t;
    const double w = std::fabs(std::min(mx, 0.0) + std::min(my, 0.0)) - t;
    double R = d;
    if (u > 0) {
        R = d - u;
    } else {
        u = 0;
    }
    const double W = std::max(w, 0.0);
    // A and B are the same two limits expressed on the scale of c instead of d. For the numbers
    // above and c = 100000, A is 80000, and B is -100000 when bipolar.
    const double A = c * (1 - procDivide(u, d, 0, "Z limits"));
    const double B =
        bipolar ? c * (procDivide(W, d, 0, "Z limits") - 1) : c * procDivide(W, d, 0, "Z limits");
    const double V = bipolar ? W - d : W;
    const int zMin = bipolar ? negated(static_cast<int>(d)) : 0;
    if (!dryRun) {
        sendAt(4109, algoNearest(A));
        sendAt(4110, algoNearest(R));
        sendAt(4111, algoNearest(B));
        sendAt(4118, algoNearest(V));
        sendAt(4115, bipolar ? negated(static_cast<int>(c)) : 0);
        sendAt(4116, zMin);
        // With no travel left A is 0; the NAN fallback then keeps 4150 at its present value.
        // Otherwise 4150 gets at least 100.
        const double perUnit = procDivide(R, A, NAN, "Z full scale");
        if (!std::isnan(perUnit)) sendAt(4150, algoNearest(std::max(100.0, perUnit * 524288)));
    }
    if (range) *range = algoNearest(R);
    if (maximum) *maximum = algoNearest(V);
    if (minimum) *minimum = zMin;
    // False when the slopes use up the whole travel, so that the upper limit no longer lies above
    // the lower one.
    return A > B;
}

// Recomputes the Z limits and, unless 96 is 1, pulls the position into them. The argument is the
// address of the limit that was just changed, or 0 when neither was. Reads 4110 and 4118 through
// getZMinM and getZMaxM, so calcInternalZLimits has to send them first.
void Procedure::checkZlimits(int changed) {
    const int zmin = val(4116), zmax = val(4122);
    const int mmin = getZMinM(), mmax = getZMaxM();
    const int smin = val(4281), smax = val(4282), zpos = val(4152);
    const double s = zScale();

    // Here and below, the present value is the fallback of the division, so a zero scale leaves
    // the parameter as it is.
    int t = algoNearest(procDivide(zmax, s, val(118), "Z limits"));
    sendAt(118, t);
    if (val(4112) != 0) {
        sendAt(118, 0);
    } else {
        int w = std::max(val(4113, 0), val(4113, 1));
        if (w == 0) w = 1;
        // Turns the travel into its complement on a scale of 1048575: t equal to w gives 0, and t
        // = 500 with w = 1000 gives 524287. The larger of the two ranges is used, and 1 in place
        // of 0 to keep the division defined.
        t = procTrunc(1048575 - t * 1048575.0 / w);
    }
    sendAt(490, t);

    int hi = procClamp(smax, zmin, zmax), lo = procClamp(smin, zmin, zmax);
    // A limit being changed may not cut off the present position. With the position at 500, an
    // upper limit set to 300 becomes 500, and a lower limit set to 700 becomes 500. The other
    // limit then gives way if the two would cross.
    if (changed == 4282) {
        hi = std::max(hi, zpos);
        lo = std::min(lo, hi);
    } else if (changed == 4281) {
        lo = std::min(lo, zpos);
        hi = std::max(hi, lo);
    }
    sendAt(4281, lo);
    sendAt(4282, hi);
    // The effective window is the overlap of the chosen limits and those of the current mode.
    const int emin = std::max(lo, mmin), emax = std::min(mmax, hi);
    sendAt(4270, emin);
    sendAt(4271, emax);
    sendAt(88, algoNearest(procDivide(emin, s, val(88), "Z limits")));
    sendAt(89, algoNearest(procDivide(emax, s, val(89), "Z limits")));
    sendForced(88, 0, BothSides);

    if (val(96) != 1) {
        // The lower limit wins if the window is empty. 126 takes the position in controller units
        // and 4149 the display value, which goes to the client side only.
        const int z = std::max(emin, std::min(emax, zpos));
        if (z != zpos) {
            setForced(126, algoNearest(procDivide(z, s, val(126), "Z position")));
            storeAndSend(4149, z, 0, CsSide);
        }
    }
}

bool Procedure::checkZInAllowedRange(bool alternative) const {
    // The regulator case compares with 4111 and 4109, the limits narrowed by the slopes; the other
    // case uses the full range in 4115 and 4121. calcInternalZLimits sends 4109, 4111 and 4115.
    // Both ends count as inside.
    const bool regulator = val(488) != 0 || alternative;
    const int lower = regulator ? val(4111) : val(4115);
    const int upper = regulator ? val(4109) : val(4121);
    const int z = val(126);
    return z >= lower && z <= upper;
}

bool Procedure::checkZInRegulatorLimits() const {
    const int z = val(126);
    return z >= val(88) && z <= val(89);
}

int Procedure::calcZOffset() const {
    const double lo = val(4116);
    // The span is taken in double so that opposite extremes cannot overflow. Limits of -1000 and
    // 2000 give a centre of 500, which at a scale of 2 becomes 250.
    const double centre = algoNearest((val(4122) - lo) * 0.5 + lo);
    return algoNearest(procDivide(centre, zScale(), 0, "Z offset"));
}

int Procedure::calcZRange() const {
    const double span = static_cast<double>(val(4122)) - val(4116);
    return algoNearest(procDivide(span, zScale(), 0, "Z range"));
}

bool Procedure::checkZSpecStartEnd(int channel) const {
    // Only channels of kind 26 are held to the Z limits; others pass. Start and end are tested
    // separately, so a downward sweep is as valid as an upward one.
    if (val(599, channel) != 26) return true;
    const int lo = getZMinM(), hi = getZMaxM();
    const int start = val(5376, channel), end = val(5377, channel);
    return start >= lo && start <= hi && end >= lo && end <= hi;
}

bool Procedure::checkPathWithZSpecForLimits() const {
    // The count comes from a client; the element bounds the walk.
    const int count = std::min(val(620, 0), valueCount(620) - 1);
    for (int i = 1; i <= count; ++i) {
        const int code = val(620, i);
        // Entries are channel numbers counted from 1, so 3 means channel 2. Values outside 1 to 3
        // are skipped, not treated as failures.
        if (code < 1 || code > 3) continue;
        if (!checkZSpecStartEnd(code - 1)) return false;
    }
    return true;
}

// Corrects Z start and end values after a change of a limit, a channel kind or one of the values
// themselves. The limits are read from the image, so a new limit has to be stored before this
// call. The return value is the first data word as received, even when a corrected value was sent;
// the telegram must therefore carry at least one word.
int Procedure::limitZSpecStartEnd(const UcTelegram* telegram) {
    const int zlo = val(4281), zhi = val(4282);
    const int first = telegram->Data[0];
    switch (telegram->Addr) {
        case 117:
        case 118:
        case 599:
        case 4270:
        case 4271:
        case 4281:
        case 4282:
            // A changed limit or kind can affect any channel, so all of kind 26 are checked again,
            // and only values that really move are sent.
            for (int i = 0; i < valueCount(599); ++i) {
                if (val(599, i) != 26) continue;
                for (int a : {5376, 5377}) {
                    const int v = val(a, i);
                    const int c = procClamp(v, zlo, zhi);
                    if (c != v) correct(a, i, c);
                }
            }
            break;
        case 5376:
        case 5377:
            if (val(599, telegram->Index) == 26) {
                const int c = procClamp(first, zlo, zhi);
                if (c != first) correct(telegram->Addr, telegram->Index, c);
            }
            break;
        default:
            break;
    }
    return first;
}

// Turns the two slopes into register values, tests the resulting Z limits and only then sends
// them. Returns false with a message, and with nothing else sent, when the slopes are refused.
bool Procedure::updateSlopeComp() {
    const int sx = val(107), sy = val(108);
    const double cx = val(4138), cy = val(4139);
    const double h = val(4151) * 1.6;
    const int l = std::max(
        -32767, std::min(32767, algoNearest(procDivide(cx * sx, h, 0, "Slope compensation"))));
    const int o = std::max(
        -32767, std::min(32767, algoNearest(procDivide(cy * sy, h, 0, "Slope compensation"))));
    // The slope is recomputed from the rounded register value, so that clients see what is really
    // applied. With cx = 256 and h = 1024, a slope of 101 gives 25.25, rounded to 25, which is a
    // slope of 100. A register value held at 32767 also shows as the slope it stands for.
    const int u = algoNearest(procDivide(l, cx, 0, "Slope compensation") * h);
    const int v = algoNearest(procDivide(o, cy, 0, "Slope compensation") * h);

    const int fb = val(96), mode = val(488), zmax = val(4122), z = val(4149);
    int R = 0, V = 0, N = 0;
    // The dry run tries the new slopes without touching the stored limits, which must survive a
    // refusal below.
    const bool ok = calcInternalZLimits(true, u, v, &R, &V, &N);
    int top, bottom;
    // Mode 1 takes the limits narrowed by the slopes, mode 0 the full travel, and other modes the
    // tighter of the two at each end.
    if (mode != 0) {
        top = mode != 1 && zmax < R ? zmax : R;
        bottom = mode != 1 && V < N ? N : V;
    } else {
        top = zmax;
        bottom = N;
    }
    const bool outside = z > top || z < bottom;
    // While 96 is 1 the position is not moved from here, so slopes that would leave it outside the
    // limits are refused.
    if (fb == 1 && outside) {
        postMessage(2053, -1);
        return false;
    }
    if (mode != 0 && !ok) {
        postMessage(2050, -1);
        return false;
    }
    sendAt(107, u);
    sendAt(108, v);
    sendAt(142, l);
    sendAt(143, o);
    // Must follow the sends above, because this run reads the slopes back from 107 and 108.
    calcInternalZLimits(false, 0, 0, nullptr, nullptr, nullptr);
    if (outside) {
        // The position is moved to the nearest new limit; 60 with limits of 0 and 50 goes to 50.
        const int target = procClamp(z, bottom, top);
        setForced(487, algoNearest(procDivide(target, zScale(), val(487), "Z target")));
        sendForced(106, 0, BothSides);
        return true;
    }
    setForced(141, 1);
    return true;
}

int Procedure::interpolate1(int t, int t0, int t1, int address) const {
    return algoNearest(interpolateLinear(t, t0, t1, val(address, 0), val(address, 1)));
}

double Procedure::interpolateGain(int t, int t0, int t1, int gainAddress, int rangeAddress) const {
    double gain[2];
    for (int j = 0; j < 2; ++j) {
        // Each support point has its own gain g / r, for example 300 / 100 = 3. Equal values count
        // as 1, which also covers 0 / 0. A zero range gives a huge but finite gain, because an
        // infinite one would turn the interpolation into NaN.
        const int g = val(gainAddress, j), r = val(rangeAddress, j);
        if (g == r) {
            gain[j] = 1;
        } else if (r == 0) {
            gain[j] = g < 0 ? -1e20 : 1e20;
        } else {
            gain[j] = static_cast<double>(g) / r;
        }
    }
    return interpolateLinear(t, t0, t1, gain[0], gain[1]);
}

// Rebuilds what depends on the piezo calibration at the present value of 4145: ranges, gains,
// output limits and the Z position. The basic values are sent first, because the limit functions
// called at the end read them back from the image.
void Procedure::changePiezoTransferFct() {
    const int t = val(4145), t0 = val(4148, 0), t1 = val(4148, 1);
    const int rx = interpolate1(t, t0, t1, 4132);
    const int ry = interpolate1(t, t0, t1, 4133);
    const int rz = interpolate1(t, t0, t1, 4113);
    const double gx = interpolateGain(t, t0, t1, 4134, 4132);
    const double gy = interpolateGain(t, t0, t1, 4135, 4133);
    const double gz = interpolateGain(t, t0, t1, 4114, 4113);
    int hx = 0, hy = 0;
    if (val(510) != 0) {
        // A margin in thousandths, taken off at both ends: a product of 100000 with 50 in 4153
        // gives hx = 5000 and leaves 90000 in 4146.
        hx = algoNearest(rx * gx * val(4153) / 1000);
        hy = algoNearest(ry * gy * val(4154) / 1000);
    }
    const bool unipolar = val(46) != 0;
    sendAt(4146, procSat(static_cast<int64_t>(algoNearest(rx * gx)) - 2 * int64_t{hx}));
    sendAt(4147, procSat(static_cast<int64_t>(algoNearest(gy * ry)) - 2 * int64_t{hy}));
    sendAt(4157, hx);
    sendAt(4158, hy);
    sendAt(4130, rx);
    sendAt(4131, ry);
    sendAt(4140, unipolar ? 0 : negated(rx));
    sendAt(4144, unipolar ? 0 : negated(ry));
    sendAt(4122, algoNearest(rz * gz));
    sendAt(4121, rz);
    const double unit24 = 16777216.0;
    // A zero gain has no inverse; its parameter then keeps the value it has. A gain of 2 gives
    // 8388608.
    const double inverse[2] = {procDivide(unit24, gx, NAN, "Piezo gain X"),
                               procDivide(unit24, gy, NAN, "Piezo gain Y")};
    if (!std::isnan(inverse[0])) sendAt(4136, static_cast<int>(algoNearestU(inverse[0])));
    if (!std::isnan(inverse[1])) sendAt(4137, static_cast<int>(algoNearestU(inverse[1])));
    // Gains are kept as fixed point with 256 for 1.0, so 1.5 is sent as 384. updateSlopeComp works
    // from these values.
    sendAt(4138, static_cast<int>(algoNearestU(gx * 256)));
    sendAt(4139, static_cast<int>(algoNearestU(gy * 256)));
    sendAt(4151, static_cast<int>(algoNearestU(gz * 256)));

    for (int i = 0; i < 4; ++i) {
        const double maximum = interpolateLinear(t, t0, t1, val(4317, i), val(4341, i));
        const int m = algoNearest(maximum);
        sendAt(4342, m, i);
        sendAt(4343, val(140, i) ? 0 : negated(m), i);
    }
    const int p = algoNearest(zScale() * val(112));
    sendAt(4152, p);
    sendAt(4149, p);

    // The order matters: checkZlimits reads the limits sent by this call, and limitLfAmpl needs
    // the output values that limitGenDacs has already corrected.
    calcInternalZLimits(false, 0, 0, nullptr, nullptr, nullptr);
    checkZlimits(0);
    limitGenDacs();
    limitLfAmpl();
    limitDacSpecStartEnd();
    limitCrosslinkMinMax(0);
    limitCrosslinkMinMax(1);
    updateSlopeComp();

    const int mask = findChannelsByAdcType(12, -1);
    if (mask != 0) {
        MetaDataSet set(mask);
        calcDataScaling(&set, -1, 12, 0);
        sendForced(322, 0, UcSide, set);
    }
}

// ---------------------------------------------------------------------------
// Outputs

void Procedure::limitGenDacs() {
    for (int i = 0; i < 4; ++i) {
        const int lo = val(4343, i), hi = val(4342, i);
        int dac = val(128, i);
        // The limits are in microvolts, so the count is converted before comparing. With an upper
        // limit of 2000000, a count of 10000 is about 3051850 uV and is corrected to 6553.
        const double uv = dac2uV(dac);
        if (uv > hi) {
            dac = algoNearest(hi * DAC_PER_UV);
            correct(128, i, dac);
        } else if (uv < lo) {
            dac = algoNearest(lo * DAC_PER_UV);
            correct(128, i, dac);
        }
        const double second = dac2uV(val(532, i));
        if (second > hi) {
            store(532, algoNearest(hi * DAC_PER_UV), i, BothSides);
            sendForced(532, i, BothSides);
        } else if (second < lo) {
            store(532, algoNearest(lo * DAC_PER_UV), i, BothSides);
            sendForced(532, i, BothSides);
        }

        int k;
        // Only an output assigned to one of the two cross-links goes on. If both name the same
        // output, cross-link 0 alone is updated here.
        if (i == val(461, 0)) {
            k = 0;
        } else if (i == val(461, 1)) {
            k = 1;
        } else {
            continue;
        }
        auto set = [this](int address, int index, int v) {
            store(address, v, index, BothSides);
            sendForced(address, index, BothSides);
        };
        const int w = procTrunc(dac2uV(dac));
        if (outsideCrosslinkRange(w)) {
            set(128, i, val(128, i));
            continue;
        }
        // The cross-link range is widened to include the present output. With bounds of -1000000
        // and 1000000, an output of 3000000 moves the upper bound there, giving a centre of
        // 1000000 and a span of 4000000.
        if (w < val(4311, k)) set(4311, k, w);
        if (w > val(4312, k)) set(4312, k, w);
        const int mx = val(4312, k), mn = val(4311, k);
        correct(4314, k, procTrunc((static_cast<double>(mx) - mn) * 0.5 + mn));
        correct(4313, k, procSat(static_cast<int64_t>(mx) - mn));
        set(458, k, mx);
        set(457, k, mn);
        set(4310, k, w);
        const int H = std::max(-32768, std::min(32767, algoNearest(w * DAC_PER_UV)));
        set(460, k, H);
        set(128, i, H);
    }
}

// Lowers the amplitude in 201 to what fits between the DC value of the driven outputs and their
// limits. Returns true when it had to be lowered; it is not raised here.
bool Procedure::limitLfAmpl() {
    const int mode = val(208);
    const double a0 = dac2uV(val(128, 0)), a1 = dac2uV(val(128, 1));
    const double lo0 = val(4343, 0), hi0 = val(4342, 0);
    const double lo1 = val(4343, 1), hi1 = val(4342, 1);
    double m = 0;
    switch (mode) {
        case 0:
            return false;
        case 1:
            m = std::min(hi0 - a0, a0 - lo0);
            break;
        case 2:
            m = std::min(hi1 - a1, a1 - lo1);
            break;
        case 3:
            // Both outputs carry the same excitation, so the higher value is held against the
            // lower upper limit, and the lower value against the higher lower limit.
            m = std::min(std::min(hi0, hi1) - std::max(a0, a1),
                         std::min(a0, a1) - std::max(lo0, lo1));
            break;
        default:
            m = 0;
            break;
    }
    // The peak-to-peak room is twice the smaller distance: 1000000 uV gives 6553. An output
    // already past its limit has negative room, which becomes amplitude 0.
    const int H = std::max(0, algoNearest(2 * m / 10000000 * 32767));
    if (H < val(201)) {
        setForced(201, H);
        return true;
    }
    return false;
}

void Procedure::getCrosslinkOutputLimits(int k, int* minimum, int* maximum) const {
    // Neither value is written for a null pointer or an output number not handled below, so the
    // caller must set both beforehand.
    if (!minimum || !maximum) return;
    const int o = val(461, k);
    if (o >= 0 && o <= 3) {
        *minimum = val(4343, o);
        *maximum = val(4342, o);
    } else if (o == 28) {
        *minimum = val(4140);
        *maximum = val(4130);
    } else if (o == 29) {
        *minimum = val(4144);
        *maximum = val(4131);
    }
}

void Procedure::limitCrosslinkMinMax(int k) {
    // val reads index 0 for a negative index, so a negative number would otherwise act on the
    // limits of cross-link 0.
    if (traceError(k >= 0, "Negative cross-link %d", k)) {
        internalCheckFailure();
        return;
    }
    auto set = [this, k](int address, int v) {
        store(address, v, k, BothSides);
        sendForced(address, k, BothSides);
    };
    int lo = 0, hi = 0;
    getCrosslinkOutputLimits(k, &lo, &hi);
    int bounds[2] = {val(4311, k), val(4312, k)};
    const int addresses[2] = {4311, 4312};
    for (int j = 0; j < 2; ++j) {
        int& v = bounds[j];
        if (v > hi) {
            v = hi;
            set(addresses[j], v);
            // If the limits cross, the lower one wins, as in procClamp.
            if (hi < lo) {
                v = lo;
                set(addresses[j], v);
            }
        } else if (v < lo) {
            v = lo;
            set(addresses[j], v);
        }
    }
    const int mn = bounds[0];
    // The upper bound is lifted to the lower one if needed, so the span sent below cannot be
    // negative.
    const int m = std::max(bounds[0], bounds[1]);
    set(457, outsideCrosslinkRange(mn) ? 10000000 : mn);
    set(458, outsideCrosslinkRange(m) ? 10000000 : m);
    correct(4314, k, procTrunc((static_cast<double>(m) - mn) * 0.5 + mn));
    correct(4313, k, procSat(static_cast<int64_t>(m) - mn));
}

void Procedure::limitDacSpecStartEnd() {
    for (int i = 0; i < valueCount(599); ++i) {
        const int kind = val(599, i);
        // Kinds 0 to 3 are output numbers, used directly as index into the limits. Kind 26 is left
        // to limitZSpecStartEnd.
        if (kind < 0 || kind > 3) continue;
        // Start and end are kept in thousandths of the limit's unit, so a limit of 2500500 uV acts
        // as 2500.
        const int lo = val(4343, kind) / 1000, hi = val(4342, kind) / 1000;
        for (int a : {5376, 5377}) {
            int v = val(a, i);
            if (v > hi) {
                v = hi;
                correct(a, i, v);
            }
            // Tested after the upper limit, so the lower one wins if they cross.
            if (v < lo) {
                v = lo;
                correct(a, i, v);
            }
        }
    }
}

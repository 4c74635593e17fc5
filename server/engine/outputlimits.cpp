// Z limits from the piezo transfer function and the slope compensation, and the
// limits of the DAC outputs, their cross-links and the low-frequency excitation.

#include "server/engine/outputlimits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/algo.h"
#include "base/params.h"
#include "base/telegram.h"
#include "base/trace.h"
#include "server/engine/datascaling.h"
#include "server/engine/procedure.h"
#include "server/engine/prochelpers.h"
#include "server/engine/setpointunits.h"

namespace {

// Turns microvolts into DAC units: 10000000 uV, or 10 V, correspond to 32767.
constexpr double DAC_PER_UV = 3276.7 / 1000000;
// The X and Y actuator limits are 16-bit output units over plus or minus 10 V.
constexpr double UV_PER_ACTUATOR_UNIT = 305.17578125;  // 10^7 / 32768

int negated(int v) {
    // Negated in 64 bits because the smallest int has no positive counterpart in an int.
    return procSat(-static_cast<int64_t>(v));
}

// e at t0 and f at t1, limited to the range of the two.
double interpolateLinear(double t, double t0, double t1, double e, double f) {
    // Equal points would divide by zero, so the first value stands for both. Outside t0 to t1 the
    // result stays at the nearer end: with 100 at 0 and 200 at 10, t = 5 gives 150 and t = 20
    // gives 200.
    if (t0 == t1) return e;
    double x = e * (t1 - t) / (t1 - t0) + f * (t - t0) / (t1 - t0);
    return std::max(std::min(e, f), std::min(std::max(e, f), x));
}

// The bounds are plus and minus 10 V in microvolts, both still inside the range.
bool outsideCrosslinkRange(int v) {
    return v < -10000000 || v > 10000000;
}

}  // namespace

// ---------------------------------------------------------------------------
// Z limits

int OutputLimits::getZMinM() const {
    return getZMinM(val(Param::ZMode), val(Param::ZPiezoLower), val(Param::ZRegRangeMin));
}

int OutputLimits::getZMaxM() const {
    return getZMaxM(val(Param::ZMode), val(Param::ZPiezoUpper), val(Param::ZRegRangeMax));
}

int OutputLimits::getZMinM(int mode, int a, int b) {
    // Mode 0 takes the piezo limit, mode 1 the regulator range, and other modes the tighter of the
    // two, which is the larger for a lower limit and the smaller for an upper one.
    return mode == 0 ? a : mode == 1 ? b : std::max(a, b);
}

int OutputLimits::getZMaxM(int mode, int a, int b) {
    return mode == 0 ? a : mode == 1 ? b : std::min(a, b);
}

// Works out how much Z travel the slope compensation uses up and what is left for the regulator. A
// dry run takes the slopes from the arguments and sends nothing; otherwise they are read from the
// parameters and the results are sent. The outputs do not match their names: range receives the
// upper limit, maximum the lower limit and minimum the bottom of the piezo range. Each may be
// null. The result is false when no internal range remains.
bool OutputLimits::calcInternalZLimits(bool dryRun, int slopeX, int slopeY, int* range,
                                       int* maximum, int* minimum) {
    const double c = val(Param::ZOutUpper), d = val(Param::ZPiezoUpper);
    const bool bipolar = val(Param::ZBipolar) != 0;
    const double k = val(Param::ZIntLimitParam);
    if (!dryRun) {
        slopeX = val(Param::SlopeCompX);
        slopeY = val(Param::SlopeCompY);
    }
    // Z travel needed across the X range: a slope of 32767 is 0.2 of 163835, so a range of 100000
    // needs 200000.
    const double mx = slopeX / 163835.0 * 10 * val(Param::PiezoRangeX);
    const double my = slopeY / 163835.0 * 10 * val(Param::PiezoRangeY);
    // An allowance in thousandths of the upper piezo limit; only slope travel beyond it narrows
    // the range.
    const double t = d * k / 1000;
    // Positive slopes take travel from the top and negative ones from the bottom, so the two signs
    // are added up separately. With d = 1000000, t = 50000, mx = 200000 and my = -100000, u is
    // 150000 and w is 50000.
    double u = std::max(mx, 0.0) + std::max(my, 0.0) - t;
    const double w = std::fabs(std::min(mx, 0.0) + std::min(my, 0.0)) - t;
    double R = d;
    if (u > 0) {
        R = d - u;
    } else {
        u = 0;
    }
    const double W = std::max(w, 0.0);
    // A and B are the same limits in output units, as shares of c. Continuing the example with c =
    // 500000, R is 850000 and A is 425000. The lower pair is V = 50000 and B = 25000 when
    // unipolar, V = -950000 and B = -475000 when bipolar.
    const double A = c * (1 - procDivide(u, d, 0, "Z limits"));
    const double B =
        bipolar ? c * (procDivide(W, d, 0, "Z limits") - 1) : c * procDivide(W, d, 0, "Z limits");
    const double V = bipolar ? W - d : W;
    const int zMin = bipolar ? negated(static_cast<int>(d)) : 0;
    if (!dryRun) {
        sendAt(Param::ZIntUpper, algoNearest(A));
        sendAt(Param::ZRegRangeMax, algoNearest(R));
        sendAt(Param::ZIntLower, algoNearest(B));
        sendAt(Param::ZRegRangeMin, algoNearest(V));
        sendAt(Param::ZOutLower, bipolar ? negated(static_cast<int>(c)) : 0);
        sendAt(Param::ZPiezoLower, zMin);
        // Without an upper output limit there is no ratio, and ZFullScale keeps its value.
        // Otherwise it is at least 100.
        const double perUnit = procDivide(R, A, NAN, "Z full scale");
        if (!std::isnan(perUnit))
            sendAt(Param::ZFullScale, algoNearest(std::max(100.0, perUnit * 524288)));
    }
    if (range) *range = algoNearest(R);
    if (maximum) *maximum = algoNearest(V);
    if (minimum) *minimum = zMin;
    return A > B;
}

// Brings the user's Z limits inside the piezo range, combines them with the limits of the Z mode
// and, if the regulator is not running, moves the output inside. It reads limits that
// calcInternalZLimits sends, so that has to run first when the ranges change.
void OutputLimits::checkZlimits(int changed) {
    const int zmin = val(Param::ZPiezoLower), zmax = val(Param::ZPiezoUpper);
    const int mmin = getZMinM(), mmax = getZMaxM();
    const int smin = val(Param::ZSpecMin), smax = val(Param::ZSpecMax),
              zpos = val(Param::ZActualPm);
    const double s = zScale();

    int t = algoNearest(procDivide(zmax, s, val(Param::ZSpecLimitReg), "Z limits"));
    sendAt(Param::ZSpecLimitReg, t);
    if (val(Param::ZBipolar) != 0) {
        sendAt(Param::ZSpecLimitReg, 0);
    } else {
        // The larger calibration value serves as full scale, and 0 is replaced by 1 because it is
        // a divisor. With w = 400000 and t = 300000 a quarter of 1048575 remains, cut to 262143.
        int w = std::max(val(Param::ZPiezoRangeCal, 0), val(Param::ZPiezoRangeCal, 1));
        if (w == 0) w = 1;
        t = procTrunc(1048575 - t * 1048575.0 / w);
    }
    sendAt(Param::ZSpecLimitRange, t);

    int hi = procClamp(smax, zmin, zmax), lo = procClamp(smin, zmin, zmax);
    // With code 4282 the upper limit cannot drop below the actual position, and with 4281 the
    // lower limit cannot rise above it. The other limit is then adjusted so that lo never exceeds
    // hi. Other codes only clamp to the piezo range.
    if (changed == 4282) {
        hi = std::max(hi, zpos);
        lo = std::min(lo, hi);
    } else if (changed == 4281) {
        lo = std::min(lo, zpos);
        hi = std::max(hi, lo);
    }
    sendAt(Param::ZSpecMin, lo);
    sendAt(Param::ZSpecMax, hi);
    // The limits in force are the tighter of the user's and the mode's; the registers below hold
    // the same pair divided by the Z scale.
    const int emin = std::max(lo, mmin), emax = std::min(mmax, hi);
    sendAt(Param::ZLimitMin, emin);
    sendAt(Param::ZLimitMax, emax);
    sendAt(Param::ZLimitLoReg,
           algoNearest(procDivide(emin, s, val(Param::ZLimitLoReg), "Z limits")));
    sendAt(Param::ZLimitHiReg,
           algoNearest(procDivide(emax, s, val(Param::ZLimitHiReg), "Z limits")));
    sendForced(Param::ZLimitLoReg, 0, BothSides);

    // While ZControl is 1 the output is left alone. Otherwise the position is pulled to the
    // nearest limit, and the lower one wins if the two have crossed.
    if (val(Param::ZControl) != 1) {
        const int z = std::max(emin, std::min(emax, zpos));
        if (z != zpos) {
            setForced(Param::ZOutCopy,
                      algoNearest(procDivide(z, s, val(Param::ZOutCopy), "Z position")));
            storeAndSend(Param::ZOutPm, z, 0, CsSide);
        }
    }
}

bool OutputLimits::checkZInAllowedRange(bool alternative) const {
    // With a nonzero Z mode, or when the caller asks for it, the narrower internal limits from
    // calcInternalZLimits apply instead of the full output range. Both ends are allowed.
    const bool regulator = val(Param::ZMode) != 0 || alternative;
    const int lower = regulator ? val(Param::ZIntLower) : val(Param::ZOutLower);
    const int upper = regulator ? val(Param::ZIntUpper) : val(Param::ZOutUpper);
    const int z = val(Param::ZOutCopy);
    return z >= lower && z <= upper;
}

bool OutputLimits::checkZInRegulatorLimits() const {
    // Compares with the registers set by checkZlimits, which also contain the user's own limits.
    const int z = val(Param::ZOutCopy);
    return z >= val(Param::ZLimitLoReg) && z <= val(Param::ZLimitHiReg);
}

int OutputLimits::calcZOffset() const {
    // Held as double so that the difference of two wide limits cannot overflow. Limits of -100 and
    // 300 give a centre of 100 before the division by the Z scale.
    const double lo = val(Param::ZPiezoLower);
    const double centre = algoNearest((val(Param::ZPiezoUpper) - lo) * 0.5 + lo);
    return algoNearest(procDivide(centre, zScale(), 0, "Z offset"));
}

int OutputLimits::calcZRange() const {
    const double span = static_cast<double>(val(Param::ZPiezoUpper)) - val(Param::ZPiezoLower);
    return algoNearest(procDivide(span, zScale(), 0, "Z range"));
}

bool OutputLimits::checkZSpecStartEnd(int channel) const {
    // Only kind 26 is checked against the Z limits; other kinds pass. Start may lie above end, so
    // both are tested against both limits.
    if (val(Param::SpecKind, channel) != 26) return true;
    const int lo = getZMinM(), hi = getZMaxM();
    const int start = val(Param::SpecStart, channel), end = val(Param::SpecEnd, channel);
    return start >= lo && start <= hi && end >= lo && end <= hi;
}

bool OutputLimits::checkPathWithZSpecForLimits() const {
    // The count comes from a client; the element bounds the walk.
    const int count = std::min(val(Param::PathChannels, 0), valueCount(Param::PathChannels) - 1);
    // Element 0 is the count and the codes follow from element 1. Codes 1 to 3 stand for channels
    // 0 to 2, and others are skipped.
    for (int i = 1; i <= count; ++i) {
        const int code = val(Param::PathChannels, i);
        if (code < 1 || code > 3) continue;
        if (!checkZSpecStartEnd(code - 1)) return false;
    }
    return true;
}

// Keeps the start and end of kind 26 spectroscopies inside ZSpecMin and ZSpecMax. A telegram that
// changes a limit or a kind leads to a check of every channel, while a new start or end is checked
// only for its own index. The value returned is the telegram's first value as received; clamped
// values go out through correct.
int OutputLimits::limitZSpecStartEnd(const UcTelegram* telegram) {
    const int zlo = val(Param::ZSpecMin), zhi = val(Param::ZSpecMax);
    const int first = telegram->Data[0];
    switch (telegram->Addr) {
        case Param::ZRangeOffsetReg:
        case Param::ZSpecLimitReg:
        case Param::SpecKind:
        case Param::ZLimitMin:
        case Param::ZLimitMax:
        case Param::ZSpecMin:
        case Param::ZSpecMax:
            for (int i = 0; i < valueCount(Param::SpecKind); ++i) {
                if (val(Param::SpecKind, i) != 26) continue;
                for (int a : {Param::SpecStart, Param::SpecEnd}) {
                    const int v = val(a, i);
                    const int c = procClamp(v, zlo, zhi);
                    if (c != v) correct(a, i, c);
                }
            }
            break;
        case Param::SpecStart:
        case Param::SpecEnd:
            if (val(Param::SpecKind, telegram->Index) == 26) {
                // Uses the value in the telegram, not the parameter.
                const int c = procClamp(first, zlo, zhi);
                if (c != first) correct(telegram->Addr, telegram->Index, c);
            }
            break;
        default:
            break;
    }
    return first;
}

// Applies new slopes only after testing them: they are converted to register values and back,
// checked in a dry run, and sent once both tests pass. A false result means that a message was
// posted and no slope was sent.
bool OutputLimits::updateSlopeComp() {
    const int sx = val(Param::SlopeCompX), sy = val(Param::SlopeCompY);
    const double cx = val(Param::PiezoGainX), cy = val(Param::PiezoGainY);
    const double h = val(Param::ZPiezoGain) * 1.6;
    // The registers hold whole numbers up to 32767 in size, so the slope is rounded and limited
    // here. With both gains at 256, h is 409.6 and a slope of 1001 gives 625.625, so l is 626.
    const int l = std::max(
        -32767, std::min(32767, algoNearest(procDivide(cx * sx, h, 0, "Slope compensation"))));
    const int o = std::max(
        -32767, std::min(32767, algoNearest(procDivide(cy * sy, h, 0, "Slope compensation"))));
    // Converts back to the slope that the register really produces, 1002 in that example. The dry
    // run and the stored parameters use this value, so the limits match the output.
    const int u = algoNearest(procDivide(l, cx, 0, "Slope compensation") * h);
    const int v = algoNearest(procDivide(o, cy, 0, "Slope compensation") * h);

    const int fb = val(Param::ZControl), mode = val(Param::ZMode), zmax = val(Param::ZPiezoUpper),
              z = val(Param::ZOutPm);
    int R = 0, V = 0, N = 0;
    const bool ok = calcInternalZLimits(true, u, v, &R, &V, &N);
    int top, bottom;
    if (mode != 0) {
        // Follows the rule of getZMaxM and getZMinM with the dry-run results: R and V are the
        // upper and lower regulator limits, N the bottom of the piezo range.
        top = mode != 1 && zmax < R ? zmax : R;
        bottom = mode != 1 && V < N ? N : V;
    } else {
        top = zmax;
        bottom = N;
    }
    const bool outside = z > top || z < bottom;
    // A running regulator would be pushed out of its range, so the change is refused.
    if (fb == 1 && outside) {
        postMessage(2053, -1);
        return false;
    }
    // Any mode but 0 depends on the internal range, and the dry run found none left.
    if (mode != 0 && !ok) {
        postMessage(2050, -1);
        return false;
    }
    // The slopes must be sent before the real run below, which ignores its slope arguments and
    // reads these parameters.
    sendAt(Param::SlopeCompX, u);
    sendAt(Param::SlopeCompY, v);
    sendAt(Param::SlopeCompRegX, l);
    sendAt(Param::SlopeCompRegY, o);
    calcInternalZLimits(false, 0, 0, nullptr, nullptr, nullptr);
    // Reached only when the regulator is not running. The nearest allowed position is set as the
    // start value before SlopeCompReg is sent, and SlopeCompValid is not set on this path.
    if (outside) {
        const int target = procClamp(z, bottom, top);
        setForced(
            Param::SlopeCompZStart,
            algoNearest(procDivide(target, zScale(), val(Param::SlopeCompZStart), "Z target")));
        sendForced(Param::SlopeCompReg, 0, BothSides);
        return true;
    }
    setForced(Param::SlopeCompValid, 1);
    return true;
}

// Reads the two calibration values at indexes 0 and 1, which belong to t0 and t1.
int OutputLimits::interpolate1(int t, int t0, int t1, int address) const {
    return algoNearest(interpolateLinear(t, t0, t1, val(address, 0), val(address, 1)));
}

double OutputLimits::interpolateGain(int t, int t0, int t1, int gainAddress,
                                     int rangeAddress) const {
    double gain[2];
    for (int j = 0; j < 2; ++j) {
        const int g = val(gainAddress, j), r = val(rangeAddress, j);
        // Equal values give a gain of 1, which also covers 0 over 0. Any other gain over a range
        // of 0 becomes plus or minus 1e20, so the interpolation works with finite numbers.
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

// Recalculates everything that depends on the piezo temperature: ranges, gains, output limits and
// the Z position first, then the checks that read them. The calibration is interpolated between
// its two temperature points, and a temperature outside them uses the nearer one.
void OutputLimits::changePiezoTransferFct() {
    const int t = val(Param::PiezoTemp), t0 = val(Param::PiezoCalPoints, 0),
              t1 = val(Param::PiezoCalPoints, 1);
    const int rx = interpolate1(t, t0, t1, Param::PiezoRangeCalX);
    const int ry = interpolate1(t, t0, t1, Param::PiezoRangeCalY);
    const int rz = interpolate1(t, t0, t1, Param::ZPiezoRangeCal);
    const double gx = interpolateGain(t, t0, t1, Param::PiezoGainCalX, Param::PiezoRangeCalX);
    const double gy = interpolateGain(t, t0, t1, Param::PiezoGainCalY, Param::PiezoRangeCalY);
    const double gz = interpolateGain(t, t0, t1, Param::ZPiezoGainCal, Param::ZPiezoRangeCal);
    int hx = 0, hy = 0;
    if (val(Param::PiezoHysteresis) != 0) {
        // The hysteresis is a share in thousandths that is taken off at both ends. A range of
        // 10000 with gain 2 and a share of 50 gives hx = 1000 and a usable range of 20000 - 2000 =
        // 18000.
        hx = algoNearest(rx * gx * val(Param::HysteresisX) / 1000);
        hy = algoNearest(ry * gy * val(Param::HysteresisY) / 1000);
    }
    const bool unipolar = val(Param::OutputsUnipolar) != 0;
    sendAt(Param::PiezoRangeX,
           procSat(static_cast<int64_t>(algoNearest(rx * gx)) - 2 * int64_t{hx}));
    sendAt(Param::PiezoRangeY,
           procSat(static_cast<int64_t>(algoNearest(gy * ry)) - 2 * int64_t{hy}));
    sendAt(Param::PiezoHystX, hx);
    sendAt(Param::PiezoHystY, hy);
    sendAt(Param::PiezoMaxX, rx);
    sendAt(Param::PiezoMaxY, ry);
    sendAt(Param::PiezoMinX, unipolar ? 0 : negated(rx));
    sendAt(Param::PiezoMinY, unipolar ? 0 : negated(ry));
    sendAt(Param::ZPiezoUpper, algoNearest(rz * gz));
    sendAt(Param::ZOutUpper, rz);
    // Gains are sent as fixed-point numbers: the inverse with 24 fractional bits, the gain itself
    // with 8. A gain of 2 gives 8388608 and 512. A gain of 0 has no inverse, and that parameter is
    // then not sent.
    const double unit24 = 16777216.0;
    const double inverse[2] = {procDivide(unit24, gx, NAN, "Piezo gain X"),
                               procDivide(unit24, gy, NAN, "Piezo gain Y")};
    if (!std::isnan(inverse[0]))
        sendAt(Param::PiezoInvGainX, static_cast<int>(algoNearestU(inverse[0])));
    if (!std::isnan(inverse[1]))
        sendAt(Param::PiezoInvGainY, static_cast<int>(algoNearestU(inverse[1])));
    sendAt(Param::PiezoGainX, static_cast<int>(algoNearestU(gx * 256)));
    sendAt(Param::PiezoGainY, static_cast<int>(algoNearestU(gy * 256)));
    sendAt(Param::ZPiezoGain, static_cast<int>(algoNearestU(gz * 256)));

    for (int i = 0; i < 4; ++i) {
        const double maximum =
            interpolateLinear(t, t0, t1, val(Param::DacMaxCal1, i), val(Param::DacMaxCal2, i));
        const int m = algoNearest(maximum);
        sendAt(Param::DacMax, m, i);
        // A unipolar output starts at 0, a bipolar one at the negative of its maximum.
        sendAt(Param::DacMin, val(Param::DacUnipolar, i) ? 0 : negated(m), i);
    }
    // The position is worked out again from the output value and the scale. checkZlimits reads the
    // first copy and updateSlopeComp the second, so both are sent before those calls.
    const int p = algoNearest(zScale() * val(Param::ZOut));
    sendAt(Param::ZActualPm, p);
    sendAt(Param::ZOutPm, p);

    // The order matters: checkZlimits reads the regulator range that this call sends, and
    // limitLfAmpl measures its headroom from the DAC outputs that limitGenDacs may have moved.
    calcInternalZLimits(false, 0, 0, nullptr, nullptr, nullptr);
    checkZlimits(0);
    limitGenDacs();
    limitLfAmpl();
    limitDacSpecStartEnd();
    limitCrosslinkMinMax(0);
    limitCrosslinkMinMax(1);
    updateSlopeComp();

    const int mask = DataScaling(host()).findChannelsByAdcType(12, -1);
    // The new scaling is told to the channels concerned with a Nop telegram; when no channel
    // matches, nothing is sent.
    if (mask != 0) {
        MetaDataSet set(mask);
        DataScaling(host()).calcDataScaling(&set, -1, 12, 0);
        sendForced(Param::Nop, 0, UcSide, set);
    }
}

// ---------------------------------------------------------------------------
// Outputs

void OutputLimits::limitGenDacs() {
    for (int i = 0; i < 4; ++i) {
        const int lo = val(Param::DacMin, i), hi = val(Param::DacMax, i);
        int dac = val(Param::DacOut, i);
        // The limits are in microvolts, so the output is converted before comparing. A maximum of
        // 2000000 sets an output above it to 6553.
        const double uv = SetpointUnits(host()).dac2uV(dac);
        if (uv > hi) {
            dac = algoNearest(hi * DAC_PER_UV);
            correct(Param::DacOut, i, dac);
        } else if (uv < lo) {
            dac = algoNearest(lo * DAC_PER_UV);
            correct(Param::DacOut, i, dac);
        }
        const double second = SetpointUnits(host()).dac2uV(val(Param::DacOutAlt, i));
        if (second > hi) {
            store(Param::DacOutAlt, algoNearest(hi * DAC_PER_UV), i, BothSides);
            sendForced(Param::DacOutAlt, i, BothSides);
        } else if (second < lo) {
            store(Param::DacOutAlt, algoNearest(lo * DAC_PER_UV), i, BothSides);
            sendForced(Param::DacOutAlt, i, BothSides);
        }

        int k;
        // k is the cross-link that drives this output. If both select it, the first one wins; an
        // output that neither selects is finished here.
        if (i == val(Param::GenOutSelect, 0)) {
            k = 0;
        } else if (i == val(Param::GenOutSelect, 1)) {
            k = 1;
        } else {
            continue;
        }
        auto set = [this](int address, int index, int v) {
            store(address, v, index, BothSides);
            sendForced(address, index, BothSides);
        };
        const int w = procTrunc(SetpointUnits(host()).dac2uV(dac));
        // A value beyond 10 V cannot serve as a cross-link value, so the output is only sent again
        // and the cross-link keeps its settings.
        if (outsideCrosslinkRange(w)) {
            set(Param::DacOut, i, val(Param::DacOut, i));
            continue;
        }
        // The range is widened to include the present output, so the output does not jump. A range
        // of -2000000 to 6000000 has its centre at 2000000 and a span of 8000000.
        if (w < val(Param::GenOutRangeMin, k)) set(Param::GenOutRangeMin, k, w);
        if (w > val(Param::GenOutRangeMax, k)) set(Param::GenOutRangeMax, k, w);
        const int mx = val(Param::GenOutRangeMax, k), mn = val(Param::GenOutRangeMin, k);
        correct(Param::GenOutCentre, k, procTrunc((static_cast<double>(mx) - mn) * 0.5 + mn));
        correct(Param::GenOutSpan, k, procSat(static_cast<int64_t>(mx) - mn));
        set(Param::GenOutMax, k, mx);
        set(Param::GenOutMin, k, mn);
        set(Param::GenOut, k, w);
        // The value is limited to 16 bits and written to both the cross-link register and the DAC
        // output, so the two agree.
        const int H = std::max(-32768, std::min(32767, algoNearest(w * DAC_PER_UV)));
        set(Param::GenOutReg, k, H);
        set(Param::DacOut, i, H);
    }
}

// Lowers the excitation amplitude until the output plus its swing stays inside the DAC limits. It
// never raises the amplitude, and returns true only when it had to lower it.
bool OutputLimits::limitLfAmpl() {
    const int mode = val(Param::LfOutput);
    const double a0 = SetpointUnits(host()).dac2uV(val(Param::DacOut, 0)),
                 a1 = SetpointUnits(host()).dac2uV(val(Param::DacOut, 1));
    const double lo0 = val(Param::DacMin, 0), hi0 = val(Param::DacMax, 0);
    const double lo1 = val(Param::DacMin, 1), hi1 = val(Param::DacMax, 1);
    double m = 0;
    switch (mode) {
        case 0:
            return false;
        case 1:
            // The headroom is the distance from the present output to the nearer limit.
            m = std::min(hi0 - a0, a0 - lo0);
            break;
        case 2:
            m = std::min(hi1 - a1, a1 - lo1);
            break;
        case 3:
            // Both outputs carry the excitation, so the higher output is measured against the
            // lower maximum and the lower output against the higher minimum.
            m = std::min(std::min(hi0, hi1) - std::max(a0, a1),
                         std::min(a0, a1) - std::max(lo0, lo1));
            break;
        default:
            m = 0;
            break;
    }
    // A headroom of 1000000 uV gives 0.2 * 32767, rounded to 6553. An output already outside its
    // limits has negative headroom and gets amplitude 0, as does an unknown mode.
    const int H = std::max(0, algoNearest(2 * m / 10000000 * 32767));
    if (H < val(Param::LfAmpl)) {
        setForced(Param::LfAmpl, H);
        return true;
    }
    return false;
}

// Gives the limits of the output that cross-link k drives, in microvolts. Selections 0 to 3 are
// the DAC outputs, while 28 and 29 use the X and Y piezo limits, where 16384 units become 5000000.
// For any other selection the two results are left untouched, so the caller has to preset them.
void OutputLimits::getCrosslinkOutputLimits(int k, int* minimum, int* maximum) const {
    if (!minimum || !maximum) return;
    const int o = val(Param::GenOutSelect, k);
    if (o >= 0 && o <= 3) {
        *minimum = val(Param::DacMin, o);
        *maximum = val(Param::DacMax, o);
    } else if (o == 28) {
        *minimum = algoNearest(val(Param::PiezoMinX) * UV_PER_ACTUATOR_UNIT);
        *maximum = algoNearest(val(Param::PiezoMaxX) * UV_PER_ACTUATOR_UNIT);
    } else if (o == 29) {
        *minimum = algoNearest(val(Param::PiezoMinY) * UV_PER_ACTUATOR_UNIT);
        *maximum = algoNearest(val(Param::PiezoMaxY) * UV_PER_ACTUATOR_UNIT);
    }
}

void OutputLimits::limitCrosslinkMinMax(int k) {
    if (traceError(k >= 0, "Negative cross-link %d", k)) {
        internalCheckFailure();
        return;
    }
    auto set = [this, k](int address, int v) {
        store(address, v, k, BothSides);
        sendForced(address, k, BothSides);
    };
    // Zero is the preset for a selection without limits; both bounds are then forced to 0.
    int lo = 0, hi = 0;
    getCrosslinkOutputLimits(k, &lo, &hi);
    int bounds[2] = {val(Param::GenOutRangeMin, k), val(Param::GenOutRangeMax, k)};
    const int addresses[2] = {Param::GenOutRangeMin, Param::GenOutRangeMax};
    for (int j = 0; j < 2; ++j) {
        int& v = bounds[j];
        if (v > hi) {
            v = hi;
            set(addresses[j], v);
            // If the limits themselves are crossed, the lower one wins.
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
    // The maximum is raised to the minimum if the stored bounds were reversed, so the span below
    // is never negative.
    const int m = std::max(bounds[0], bounds[1]);
    set(Param::GenOutMin, outsideCrosslinkRange(mn) ? 10000000 : mn);
    set(Param::GenOutMax, outsideCrosslinkRange(m) ? 10000000 : m);
    correct(Param::GenOutCentre, k, procTrunc((static_cast<double>(m) - mn) * 0.5 + mn));
    correct(Param::GenOutSpan, k, procSat(static_cast<int64_t>(m) - mn));
}

void OutputLimits::limitDacSpecStartEnd() {
    for (int i = 0; i < valueCount(Param::SpecKind); ++i) {
        const int kind = val(Param::SpecKind, i);
        // Kinds 0 to 3 are the numbers of the DAC outputs; other kinds have no DAC limits.
        if (kind < 0 || kind > 3) continue;
        // The limits are divided by 1000 for start and end values in millivolts. The division cuts
        // toward zero, so 9999999 becomes 9999 and a clamped value stays inside the real limit.
        const int lo = val(Param::DacMin, kind) / 1000, hi = val(Param::DacMax, kind) / 1000;
        for (int a : {Param::SpecStart, Param::SpecEnd}) {
            int v = val(a, i);
            if (v > hi) {
                v = hi;
                correct(a, i, v);
            }
            // Tested after the upper limit rather than as its alternative, so the lower limit has
            // the last word.
            if (v < lo) {
                v = lo;
                correct(a, i, v);
            }
        }
    }
}

// Regulator set points between display and register form, Q control, low-pass
// filter coefficients, slave triggers and the unit conversions of the device
// procedures.

#include "server/engine/setpointunits.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/algo.h"
#include "base/params.h"
#include "base/trace.h"
#include "productspec/productspec.h"
#include "server/engine/datascaling.h"
#include "server/engine/procedure.h"
#include "server/engine/prochelpers.h"

namespace {

// The set points that carry a companion value of their own at index 0.
int setpointCompanion(int display) {
    switch (display) {
        case Param::ZSetpointDisp:
            return Param::ZSetpointCompanion;
        case Param::ZSetpoint2Disp:
            return Param::ZSetpoint2Companion;
        case Param::ZSetpointAltDisp:
            return Param::ZSetpointAltCompanion;
        default:
            return -1;
    }
}

double preampRangeGain(int setting, int range) {
    double g = std::pow(10.0, 2.0 * setting / 4095.0) * (range == 0 ? 1 : range == 1 ? 10 : 100);
    // Settings far outside the 12-bit range underflow to 0 or overflow: neither is a gain.
    if (traceError(std::isfinite(g) && g > 0, "Preamp gain %g out of range ignored", g)) return 1.0;
    return g;
}

}  // namespace

void SetpointUnits::sendSingleSetpoint(int display, int index, int filterIndex, int signal, int reg,
                                       int unitAddr, int physAddr, int offsetAddr, bool noOffset) {
    if (signal >= 0) DataScaling(host()).calcDataScaling(nullptr, signal, -1, -1);
    const double s = val(display, index);
    const double p = val(Param::SignalFactor, signal);
    const int o = noOffset ? 0 : val(Param::SignalOffset, signal);
    const int u = val(Param::SignalUnit, signal);

    const int companion = setpointCompanion(display);
    if (companion >= 0) {
        sendAt(Param::ZSetpointOffsetReg, algoNearest(-static_cast<double>(o)));
        sendForced(Param::ZSetpointOffsetReg, 0, BothSides);
        sendAt(companion, algoNearest(s / 10000 * p));
    }
    if (reg >= 0) sendAt(reg, algoNearest(s / 10000 * p + o), index);
    if (unitAddr >= 0) sendAt(unitAddr, u, index);
    if (physAddr >= 0) storeAndSend(physAddr, static_cast<int>(p), index, CsSide);
    if (offsetAddr >= 0) storeAndSend(offsetAddr, o, index, CsSide);
    if (filterIndex >= 0) {
        sendAt(Param::ZRegAuxReg, algoNearest(p * val(Param::ZRegAuxFactor, filterIndex) / 10000),
               filterIndex);
        sendAt(Param::ZRegAuxReg2,
               algoNearest(val(Param::ZRegAuxFactor2, filterIndex) / 10000.0 * p *
                           val(Param::LfAmpl) / 3276.7),
               filterIndex);
    }
}

void SetpointUnits::sendSetpointDisp(int display, int index, int, int signal, int reg, int, int,
                                     int, bool noOffset) {
    if (signal >= 0) DataScaling(host()).calcDataScaling(nullptr, signal, -1, -1);
    const double r = val(reg, index);
    const double p = val(Param::SignalFactor, signal);
    const double o = val(Param::SignalOffset, signal);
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

void SetpointUnits::sendSetpoints(bool toDisplay) {
    const int zSignal = val(Param::ZInputSignal);
    const int signal16 = productSpecFindSignal(_productSpec, 16, 0);
    const int g = productSpecFindSignal(_productSpec, 10, 0);
    struct Row {
        int display, index, filterIndex, signal, reg, unitAddr, physAddr, offsetAddr;
        bool noOffset, both;
    };
    std::vector<Row> rows = {
        {Param::ZSetpointDisp, 0, 0, zSignal, Param::ZSetpoint, Param::ZSetpointUnit,
         Param::ZSetpointPhys, Param::ZSetpointOffset, false, true},
        {Param::ZSetpointAltDisp, 0, 0, zSignal, Param::ZSetpointAlt, Param::ZSetpointUnit, -1, -1,
         false, true},
        {Param::ZSetpoint2Disp, 0, -1, zSignal, Param::ZSetpoint2, -1, -1, -1, false, true},
        {Param::LkinSetpointDisp, 0, 1, signal16, Param::LkinSetpoint, Param::LkinSetpointUnit, -1,
         -1, false, false},
        {Param::FreqSetpointDisp, 0, 2,
         val(Param::FreqInputSignal) < 100 ? val(Param::FreqInputSignal) : 0, Param::FreqSetpoint,
         Param::FreqSetpointUnit, -1, -1, false, false},
    };
    for (int i = 0; i < 2; ++i) {
        rows.push_back({Param::GenSetpointDisp, i, i + 3, val(Param::GenInputSignal, i),
                        Param::GenSetpointReg, Param::GenSetpointUnit, -1, -1, false, false});
    }
    for (int i = 0; i < 4; ++i) {
        rows.push_back({Param::SpecSetpointDisp, i, -1, val(Param::SpecSetpointSignal, i),
                        Param::SpecSetpoint, Param::SpecSetpointUnit, Param::SpecSetpointPhys,
                        Param::SpecSetpointOffset, false, true});
    }
    rows.push_back({Param::StepStartX, 0, 0, g + 4, Param::StepStartRegX, Param::StepPrefixX,
                    Param::StepFactorX, Param::StepZeroX, false, true});
    rows.push_back({Param::StepStartY, 0, 0, g + 5, Param::StepStartRegY, Param::StepPrefixY,
                    Param::StepFactorY, Param::StepZeroY, false, true});
    rows.push_back({Param::StepEndX, 0, 0, g + 4, Param::StepLengthX, Param::StepPrefixX,
                    Param::StepFactorX, -1, true, true});
    rows.push_back({Param::StepEndY, 0, 0, g + 5, Param::StepLengthY, Param::StepPrefixY,
                    Param::StepFactorY, -1, true, true});
    rows.push_back({Param::StepPos, 0, 0, g + 4, Param::StepPosReg, Param::StepPrefixX,
                    Param::StepFactorX, -1, true, true});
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

void SetpointUnits::updateSlaveTrigger(int channel) {
    if (traceError(channel >= 0, "Negative channel %d for the slave trigger", channel)) {
        internalCheckFailure();
        return;
    }
    const int n = val(Param::SlaveTrgPoints, channel);
    const int k = val(Param::SlaveTrgDivider, channel);
    const int m = n / std::max(1, k);
    const int64_t km = static_cast<int64_t>(k) * m;
    MetaDataSet set(static_cast<int>(1u << (channel % 32)));
    set.addDate(MetaKey::DataOrder, 1);
    set.addDate(MetaKey::DataPhysX, procSat(km));
    set.addDate(MetaKey::DataOffsetX, procTrunc(static_cast<double>(km) * 0.5));
    set.addDate(MetaKey::DataRangeX, m);
    store(Param::SlaveTrgRange, m, 0, BothSides);
    sendForced(Param::SlaveTrgRange, 0, BothSides, set);
}

void SetpointUnits::calcQControl(bool outputOnly) {
    const double a = val(Param::ExcAmpl), b = val(Param::ExcAmplAlt),
                 c = val(Param::QControlFactor);
    const int on = val(Param::QControlOn);
    const double g = val(Param::GetHwType) == 0xC000
                         ? preampRangeGain(val(Param::OutStageFine), val(Param::OutStageCoarse))
                         : 1.0;
    double lo = 0, hi = 65535;
    if (on != 0) {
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
    const double top = g * 68718297090.0 * 0.5 / 65535;
    if (!outputOnly) {
        if (qa < 0) {
            setForced(Param::ExcAmpl, 0);
            qa = 0;
        } else if (qa > 65535) {
            setForced(Param::ExcAmpl, procTrunc(top));
            qa = 65535;
        }
    }
    if (qb < 0) {
        setForced(Param::ExcAmplAlt, 0);
        qb = 0;
    } else if (qb > 65535) {
        setForced(Param::ExcAmplAlt, procTrunc(top));
        qb = 65535;
    }
    if (!outputOnly) {
        setForced(Param::QControlHi, procTrunc(hi));
        setForced(Param::QControlLo, procTrunc(lo));
        MetaDataSet set(DataScaling(host()).findChannelsByAdc(14));
        if (set.mask() != 0) DataScaling(host()).calcDataScaling(&set, -1, 14, 0);
        store(Param::QControlAmpl, qa, 0, BothSides);
        sendForced(Param::QControlAmpl, 0, BothSides, set);
    }
    setForced(Param::QControlAmplAlt, qb);
    finish();
}

void SetpointUnits::calcFirCoeff(int sampleRate, int cutoff) {
    constexpr int TAPS = 32;
    const double pi = 3.14159265358979323846;
    const double ratio = procDivide(cutoff, sampleRate, NAN, "FIR filter");
    if (std::isnan(ratio)) return;  // the filter keeps its coefficients
    double h[TAPS];
    for (int k = 0; k < TAPS; ++k) {
        const int n = 2 * k - 31;
        const double x = pi * n * ratio;
        h[k] = x == 0 ? 1.0 : std::sin(x) / x;
    }
    h[0] *= 0.08;
    for (int k = 1; k < TAPS; ++k) h[k] *= 0.54 - 0.46 * std::cos(2 * pi * k / 31);
    double sum = 0;
    for (double v : h) sum += v;
    for (double& v : h) {
        v = procDivide(v, sum, NAN, "FIR filter normalisation");
        if (std::isnan(v)) return;
    }
    for (int k = 0; k < TAPS; ++k) {
        sendAt(Param::FilterCoeffB, procTrunc(h[k] * 2147483647.0), k);
        sendForced(Param::FilterCoeffB, k, BothSides);
    }
}

void SetpointUnits::calcIirCoeff(int sampleRate, int cutoff, int order) {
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
            if (!procFinite(b0 + b1 + a1 + a2, "IIR filter")) return;
        }
    }
    int shift = 1;
    if (order >= 0) {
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
    const double carry = std::ldexp(b0, shift - 32);
    b1 -= carry * a1;
    b2 -= carry * a2;
    a1 = -a1;
    a2 = -a2;
    if (order >= 0) {
        const double bs[3] = {b0, b1, b2};
        const double as[2] = {a1, a2};
        for (int i = 0; i <= order && i < std::max(1, valueCount(Param::FilterCoeffB)); ++i) {
            store(Param::FilterCoeffB, i < 3 ? procTrunc(bs[i]) : 0, i, BothSides);
            sendForced(Param::FilterCoeffB, i, BothSides);
        }
        for (int i = 0; i < order && i < std::max(1, valueCount(Param::FilterCoeffA)); ++i) {
            store(Param::FilterCoeffA, i < 2 ? procTrunc(as[i]) : 0, i, BothSides);
            sendForced(Param::FilterCoeffA, i, BothSides);
        }
    }
    store(Param::FilterShift, shift, 0, BothSides);
    sendForced(Param::FilterShift, 0, BothSides);
}

int SetpointUnits::mHz2Da(int millihertz) const {
    // Bounded before the offset is added: the exponent is a client value and may be
    // anywhere in the int range.
    const double x =
        std::ldexp(1.0, std::max(-1100, std::min(1100, val(Param::DdsResolution))) + 21);
    const double perHz = procDivide(x, val(Param::DdsClock), 0, "Frequency conversion");
    const double da = perHz * millihertz / 1000;
    return procFinite(da, "Frequency conversion") ? algoNearest(da) : 0;
}

int SetpointUnits::v2pm_Z(int units) const {
    return algoNearest(zScale() * units);
}

int SetpointUnits::pm2V_Z(int picometres) const {
    return algoNearest(procDivide(picometres, zScale(), 0, "Z conversion"));
}

int SetpointUnits::uV2Dac(double microvolts) const {
    const double d = microvolts * 3276.7 / 1000000;
    return procFinite(d, "DAC conversion") ? algoNearest(d) : 0;
}

double SetpointUnits::dac2uV(int dac) const {
    return dac * 1000000.0 / 3276.7;
}

/*
 * Converts the Z feedback and amplitude feedback settings of the client into controller register
 * values and keeps the numbers shown to the client in step with them. A gain goes display value,
 * register, display value again, so the client sees what the rounded register really yields.
 * Client telegrams are taken, finished at once and then handled by address; controller telegrams
 * lead to the same recalculations. The conversions read their inputs from the shared parameter
 * store, so a changed sample time, range or input signal has to be stored before the gains are
 * recomputed, and gainsConvertible() has to pass before a conversion is used. Refused changes send
 * the old value back.
 */
#include "server/procedures/procreg.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "base/algo.h"
#include "base/params.h"
#include "base/telegram.h"
#include "base/trace.h"
#include "productspec/productspec.h"
#include "server/engine/datamodel.h"
#include "server/engine/datascaling.h"
#include "server/engine/outputlimits.h"
#include "server/engine/prochelpers.h"
#include "server/engine/setpointunits.h"

// ---------------------------------------------------------------------------
// Shared conversion helpers

namespace regconv {

// Stores first, because sendForced gets no value, just the address and index.
void publish(Procedure* p, int address, int value, int index) {
    p->store(address, value, index, Procedure::BothSides);
    p->sendForced(address, index, Procedure::BothSides);
}

// Splits a 64-bit register over two addresses, low word first. Both halves go out even if one of
// them did not change.
void publish64(Procedure* p, int lowAddress, int highAddress, long long value, int index) {
    publish(p, lowAddress, lowWord(value), index);
    publish(p, highAddress, highWord(value), index);
}

// traceError returns true when its condition fails, so this returns true for a good factor. The
// test is made on the double, since the rounding helpers take doubles: a long double too large or
// too small for one arrives as infinity or 0 and is refused.
bool usable(long double factor, const char* what) {
    const double f = static_cast<double>(factor);
    return !traceError(std::isfinite(f) && f != 0, "%s: factor %Lg unusable, registers kept", what,
                       factor);
}

int display32(long long value) {
    return procSat(value);
}

// A unit factor of 0 becomes 1, so that an unknown unit does not wipe out the product it is
// multiplied into.
long double unitFactor(int code) {
    double factor = 0;
    algoGetBaseUnit(code, nullptr, &factor);
    return factor == 0 ? 1 : factor;
}

// Moves the partner of a changed gain. The wanted value goes through the register and back, and
// that result is judged: negative, above maxDisplay, or rounded down to 0 while the partner is
// positive now means false. Nothing has been stored at that point, so on false the caller has just
// its own gain to restore. An example for the last case is a wanted 0.3 with a present gain of 5:
// it rounds to 0 and is refused.
bool followCoupledGain(Procedure* p, const CoupledGain& other, double wanted) {
    const long long reg = other.toRegister(algoNearest(wanted));
    const long long disp = other.toDisplay(reg);
    if (disp < 0 || disp > other.maxDisplay ||
        (disp == 0 && p->val(other.address, other.index) > 0)) {
        return false;
    }
    p->storeAndSend(other.address, display32(disp), other.index, Procedure::BothSides);
    other.publishRegister(reg);
    return true;
}

// Derives the coupling ratio from the present gains, Kp 300 and Ki 100 giving 3. The ratio is kept
// as a whole number. If either gain is 0 there is no usable ratio, and the coupling flag is
// cleared.
void coupleGains(Procedure* p, int flag, int ratio, int ki, int kp, int index, int ratioIndex) {
    if (ki != 0 && kp != 0) {
        p->storeAndSend(ratio, procTrunc(static_cast<float>(kp) / static_cast<float>(ki)),
                        ratioIndex, Procedure::BothSides);
    } else {
        // The caller has just stored the flag as 1, so it has to be sent again for the client to
        // see that coupling is off.
        p->store(flag, 0, index, Procedure::BothSides);
        p->sendForced(flag, index, Procedure::BothSides);
    }
}

}  // namespace regconv

namespace {

using regconv::display32;
using regconv::publish;
using regconv::publish64;

constexpr long double KP_UNIT = 1073.741824L;
constexpr long double KI_UNIT = 1073741824.0L;
// Equals 2^63, where a signed 64-bit register value ends.
constexpr long double KI_LIMIT = 9.223372036854776e18L;

// The exponent can come straight from a parameter. The clamp bounds it before ldexp, and results
// outside the range of a double are then caught by regconv::usable().
long double pow2(int e) {
    return std::ldexp(1.0L, std::max(-4000, std::min(4000, e)));
}

// Sample time in seconds for a power-of-two exponent of 2.5 us.
long double sampleTime(int exponent) {
    // Exponent 2 gives 4 * 2.5 us = 10 us, returned as 0.00001.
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
    // A range of 0 yields infinity on purpose: gainsConvertible() then refuses the conversion and
    // the registers stay as they are. A range of 1048574 gives 1, and half that range gives 2.
    return val(Param::ZRangeReg) == 0 ? INFINITY : 1048574.0L / val(Param::ZRangeReg);
}

// Unlike the range, a full scale of 0 counts as the nominal 10000000 and gives 1, so the gains
// remain convertible. A full scale of 5000000 gives 2.
long double ProcCsReg::outputScaling() const {
    return val(Param::ZFullScale) == 0 ? 10000000.0L : 10000000.0L / val(Param::ZFullScale);
}

// Signal units per register step for the selected Z input. calcDataScaling runs before SignalUnit
// and SignalFactor are read, which is why the method is not const and why the order matters. A
// SignalFactor of 0 makes the result infinite, which gainsConvertible() rejects. Signal types 10,
// 11 and 13 use fixed scales and ignore the unit factor.
long double ProcCsReg::inputScaling() {
    const int i = val(Param::ZInputSignal);
    DataScaling(*this).calcDataScaling(nullptr, i, -1, 0);
    const long double m = regconv::unitFactor(val(Param::SignalUnit, i));
    const long double s = pow2(32) / val(Param::SignalFactor, i) / 20;
    const int type = productSpecFindSignalType(_productSpec, i);
    if (type == 13) return s * 1000;
    if (type == 10 || type == 11) return s;
    return s * m;
}

// Has to pass before calcKpReg, calcKiReg and their inverses are used: they multiply or divide by
// these factors without checking, and would round an infinity or NaN to an integer. The first bad
// factor is traced and ends the test.
bool ProcCsReg::gainsConvertible() {
    return regconv::usable(inputScaling(), "Z feedback input scaling") &&
           regconv::usable(rangeScaling(), "Z feedback range scaling") &&
           regconv::usable(outputScaling(), "Z feedback output scaling") &&
           regconv::usable(sampleTime(val(Param::ZSampleExp)), "Z feedback sample time");
}

// The factors are multiplied as long double and rounded once at the end, so that calcKpDisp, which
// divides by the same factors, comes back to p unless the register is too coarse for it.
long long ProcCsReg::calcKpReg(int p) {
    return nearest64(p * rangeScaling() * inputScaling() * KP_UNIT * outputScaling());
}

long long ProcCsReg::calcKpDisp(long long r) {
    return nearest64(r / rangeScaling() / inputScaling() / KP_UNIT / outputScaling());
}

// Returns -1 when the result does not fit 63 bits; changeKi tests for that. The register grows
// with the sample time: at exponent 0 the time term is 2.5e-6 * 1073741824 / 2000, about 1.342,
// and at exponent 1 it is twice that.
long long ProcCsReg::calcKiReg(int i) {
    // With the feedback on, an integral gain of 0 would let Z drift.
    const int gain = val(Param::ZControl) == 1 && i == 0 ? 1 : i;
    const long double x = inputScaling() * (gain * rangeScaling()) *
                          (sampleTime(val(Param::ZSampleExp)) * KI_UNIT / 2000) * outputScaling();
    if (x > KI_LIMIT) return -1;
    return nearest64(x);
}

// Divides by the factors of calcKiReg, so it must run with the same sample exponent, range and
// input signal as the forward conversion. A display gain of 0 raised to 1 there comes back as the
// raised gain, not as 0.
long long ProcCsReg::calcKiDisp(long long r) {
    return nearest64(r / rangeScaling() / inputScaling() /
                     (sampleTime(val(Param::ZSampleExp)) * KI_UNIT / 2000) / outputScaling());
}

// Recomputes both gain registers after something they depend on has changed. The displayed gains
// are replaced by what the new registers yield, so they can shift slightly through rounding. If a
// factor is unusable, both gains and registers are left alone.
void ProcCsReg::actualizekPkI() {
    if (!gainsConvertible()) return;
    long long r = calcKpReg(val(Param::RegKp));
    storeAndSend(Param::RegKp, display32(calcKpDisp(r)), 0, BothSides);
    publish64(this, Param::KpRegLo, Param::KpRegHi, r);
    r = calcKiReg(val(Param::RegKi));
    storeAndSend(Param::RegKi, display32(calcKiDisp(r)), 0, BothSides);
    publish64(this, Param::KiRegLo, Param::KiRegHi, r);
}

// Presets the output with the present Z position, so that an output taking over from the feedback
// or from a hold starts where Z is and does not jump to an older value.
void ProcCsReg::actualizeZ() {
    store(Param::ZOutCopy, SetpointUnits(*this).pm2V_Z(val(Param::ZActualPm)), 0, BothSides);
    sendForced(Param::ZOutCopy, 0, BothSides);
}

// Turns the slew rate into a step per sample, so it has to run again whenever the sample time
// changes. A converted rate of 524288 gives 10000, and at 10 us per sample the register becomes
// 100000. The rounding comes before the multiplication, so converted rates up to 26 end as 0.
void ProcCsReg::calcLiftSlewrate() {
    const int a = algoNearest(SetpointUnits(*this).pm2V_Z(val(Param::LiftSlewRate)) / 52.4288);
    const double v = static_cast<double>(a * sampleTime(val(Param::ZSampleExp)) * 1000000);
    if (!procFinite(v, "Lift slew rate")) return;  // the register keeps its value
    publish(this, Param::LiftSlewReg, procTrunc(v));
}

// Works in thousandths of a hertz: 10 us per sample gives fs = 100000000. The cutoff is held to 90
// percent of half the sample rate, here 45000000 or 45 kHz, and a lowered cutoff is sent back to
// the client.
void ProcCsReg::calcFilter() {
    const int t = val(Param::FilterType);
    const double rate = static_cast<double>(1000 / sampleTime(val(Param::ZSampleExp)));
    if (!procFinite(rate, "Z feedback filter")) return;  // the filter is kept
    const int fs = algoNearest(rate);
    int fc = val(Param::FilterCutoff);
    const double limit = (fs / 2) * 0.9;
    if (fc > limit) {
        fc = procTrunc(limit);
        storeAndSend(Param::FilterCutoff, fc, 0, BothSides);
    }
    // Types 1 and 2 use the IIR coefficients, type 0 the FIR ones. For other types the mode
    // register keeps its value, though the cutoff may already have been lowered.
    if (t == 1 || t == 2) {
        SetpointUnits(*this).calcIirCoeff(fs, fc, t);
    } else if (t == 0) {
        SetpointUnits(*this).calcFirCoeff(fs, fc);
    } else {
        return;
    }
    // The mode is written after the coefficients, so the controller is not switched to a filter
    // whose coefficients are still the old ones. Types 0, 1 and 2 become modes 3, 4 and 5.
    storeAndSend(Param::FilterModeReg, t + 3, 0, BothSides);
    sendForced(Param::FilterModeReg, 0, BothSides);
}

// Answers a refused change. The client already shows the value it asked for, so the old one is
// sent even though the store did not change.
void ProcCsReg::restore(int address, int old, int index) {
    store(address, old, index, BothSides);
    sendForced(address, index, BothSides);
}

// ---------------------------------------------------------------------------
// ProcCsReg: telegrams

regconv::CoupledGain ProcCsReg::kpGain() {
    // LLONG_MAX means that a coupled Kp has no upper display limit of its own; display32 limits
    // what is stored. The lambdas hold this, so the object must not outlive the procedure.
    return {Param::RegKp,
            0,
            LLONG_MAX,
            [this](int d) { return calcKpReg(d); },
            [this](long long r) { return calcKpDisp(r); },
            [this](long long r) { publish64(this, Param::KpRegLo, Param::KpRegHi, r); }};
}

// A coupled Ki above 1000000 is refused by followCoupledGain, and with it the Kp change that asked
// for it.
regconv::CoupledGain ProcCsReg::kiGain() {
    return {Param::RegKi,
            0,
            1000000,
            [this](int d) { return calcKiReg(d); },
            [this](long long r) { return calcKiDisp(r); },
            [this](long long r) { publish64(this, Param::KiRegLo, Param::KiRegHi, r); }};
}

// With the outputs off just the typed gain is kept; rangeSetup computes the register when they are
// enabled. With the outputs on, the order is convert, test, move the coupled Kp, then store Ki.
// Everything that can refuse comes before the first store, so Ki and Kp change together or not at
// all. With a ratio of 3, a Ki that comes back as 200 asks for Kp 600.
void ProcCsReg::changeKi(int value, int index) {
    if (val(Param::OutputActive) == 0) {
        storeAndSend(Param::RegKi, value, index, BothSides);
        return;
    }
    const int old = val(Param::RegKi, index);
    if (!gainsConvertible()) return restore(Param::RegKi, old, index);
    const long long r = calcKiReg(value);
    const int d = display32(calcKiDisp(r));
    if (r < 0) return restore(Param::RegKi, old, index);
    if (val(Param::RegCoupling) != 0 &&
        !followCoupledGain(this, kpGain(), val(Param::RegCouplingRatio) * static_cast<double>(d))) {
        return restore(Param::RegKi, old, index);
    }
    storeAndSend(Param::RegKi, d, index, BothSides);
    publish64(this, Param::KiRegLo, Param::KiRegHi, r);
}

// Mirror of changeKi, with Ki following as Kp / ratio: Kp 600 and ratio 3 ask for Ki 200.
void ProcCsReg::changeKp(int value, int index) {
    if (val(Param::OutputActive) == 0) {
        storeAndSend(Param::RegKp, value, index, BothSides);
        return;
    }
    const int old = val(Param::RegKp, index);
    if (!gainsConvertible()) return restore(Param::RegKp, old, index);
    const long long r = calcKpReg(value);
    const int d = display32(calcKpDisp(r));
    if (val(Param::RegCoupling) != 0) {
        const double ratio = val(Param::RegCouplingRatio);
        // The ratio is stored as a whole number and can be 0, for instance when Kp was smaller
        // than Ki at the moment of coupling. Dividing by it would give an infinite Ki, so the
        // change is refused.
        if (traceError(ratio != 0, "Procedure %d: gain ratio 0, Kp kept", number())) {
            return restore(Param::RegKp, old, index);
        }
        if (!followCoupledGain(this, kiGain(), d / ratio)) {
            return restore(Param::RegKp, old, index);
        }
    }
    storeAndSend(Param::RegKp, d, index, BothSides);
    publish64(this, Param::KpRegLo, Param::KpRegHi, r);
}

// Sets up the Z range before the outputs go on. The range registers come first because the gains,
// the slew rate and the limits computed below are derived from them.
void ProcCsReg::rangeSetup(const UcTelegram* telegram) {
    const int m = std::max(val(Param::ZPiezoRangeCal, 0), val(Param::ZPiezoRangeCal, 1));
    const int e = val(Param::ZOffsetReg);
    // With a calibration m of 1000, bipolar gives offset 0, range 2000 and range offset -1000, so
    // -1000 to 1000. Doubling and negating are done in 64 bits and saturated, since 2 * m can
    // exceed an int.
    if (val(Param::ZBipolar) != 0) {
        storeAndSend(Param::ZOffsetReg, 0, 0, BothSides);
        storeAndSend(Param::ZRangeReg, procSat(2 * static_cast<int64_t>(m)), 0, BothSides);
        storeAndSend(Param::ZRangeOffsetReg, procSat(-static_cast<int64_t>(m)), 0, BothSides);
    } else {
        // The two bounds are equal for an even m and differ by 1 for an odd one, so the offset is
        // forced to the middle: 500 for m = 1000, and 500 or 501 for m = 1001.
        storeAndSend(Param::ZOffsetReg, procClamp(e, m / 2, m - m / 2), 0, BothSides);
        storeAndSend(Param::ZRangeReg, m, 0, BothSides);
        storeAndSend(Param::ZRangeOffsetReg, 0, 0, BothSides);
    }
    store(Param::ZOutCopy, SetpointUnits(*this).pm2V_Z(0), 0, BothSides);
    sendForced(Param::ZOutCopy, 0, BothSides);
    OutputLimits(*this).checkZlimits(0);
    actualizekPkI();
    calcLiftSlewrate();
    OutputLimits(*this).limitZSpecStartEnd(telegram);
    // The channels affected by the new range get a fresh scaling, and the NOOP carries their
    // metadata out without changing a parameter.
    MetaDataSet set(DataScaling(*this).findChannelsByAdcType(12, -1));
    DataScaling(*this).calcDataScaling(&set, -1, 12, 0);
    sendForced(UcAddr::NOOP, 0, UcSide, set);
}

// finish() comes before the switch, so the early returns through restore() leave a finished
// procedure too.
void ProcCsReg::processCsTelegram(const UcTelegram* telegram, int client) {
    if (!takeClientTelegram(telegram, client, Takes::SetOrTell)) return;
    finish();
    const int address = telegram->Addr;
    const int index = telegram->Index;
    int v = telegram->Data[0];
    switch (address) {
        case Param::ZControl:
            // Value 0 presets the output to the lower Z limit and value 2 to the present position.
            // Other values leave ZOutCopy alone.
            if (v == 0) {
                store(Param::ZOutCopy, SetpointUnits(*this).pm2V_Z(val(Param::ZLimitMin)), 0,
                      BothSides);
                sendForced(Param::ZOutCopy, 0, BothSides);
            } else if (v == 2) {
                actualizeZ();
            }
            break;
        case Param::ZInputSignal:
        case Param::ZSetpoint:
        case Param::ZRegAuxReg:
        case Param::ZSetpointDisp:
        case Param::ZRegAuxFactor:
        case Param::ZSetpoint2:
        case Param::ZSetpointAlt:
        case Param::ZSetpointAltDisp:
        case Param::ZRegAuxFactor2:
            storeAndSend(address, v, index, BothSides);
            // The flag tells sendSetpoints whether one of the three setpoints themselves changed,
            // as opposed to a display value, a factor or the input signal.
            SetpointUnits(*this).sendSetpoints(address == Param::ZSetpoint ||
                                               address == Param::ZSetpoint2 ||
                                               address == Param::ZSetpointAlt);
            // Needed because the gain scaling depends on the selected input signal, which has been
            // stored above.
            actualizekPkI();
            break;
        case Param::KiRegLo:
            // A raw integral gain of 0 is replaced while the feedback is on, for the reason given
            // in calcKiReg. The forced send below shows the client the replaced value.
            if (v == 0 && val(Param::ZControl) == 1) v = 6;
            storeAndSend(Param::KiRegLo, v, index, BothSides);
            sendForced(Param::KiRegLo, index, BothSides);
            break;
        case Param::ZOutCopy:
            // The feedback owns the output while ZControl is 1, so a manual value is answered with
            // the present one. Otherwise the value is clamped to the Z limits, converted into the
            // register units of v.
            if (val(Param::ZControl) == 1) {
                restore(Param::ZOutCopy, val(Param::ZOutCopy, index), index);
            } else {
                store(Param::ZOutCopy,
                      procClamp(v, SetpointUnits(*this).pm2V_Z(OutputLimits(*this).getZMinM()),
                                SetpointUnits(*this).pm2V_Z(OutputLimits(*this).getZMaxM())),
                      index, BothSides);
                sendForced(Param::ZOutCopy, index, BothSides);
            }
            break;
        case Param::ZSampleExp:
            // Stored first: gains, slew rate and filter all read the sample exponent back from the
            // store.
            storeAndSend(Param::ZSampleExp, v, index, BothSides);
            actualizekPkI();
            calcLiftSlewrate();
            calcFilter();
            break;
        case Param::ZPassThrough:
            storeAndSend(Param::ZPassThrough, v, index, BothSides);
            break;
        case Param::ZHold:
            if (v == 0) actualizeZ();
            break;
        case Param::ZCentre1:
        case Param::ZCentre2:
            // The output goes to the lower end of the range: offset 500 and range 1000 give 0,
            // offset 0 and range 2000 give -1000. The difference is taken in 64 bits and
            // saturated.
            store(Param::ZOutCopy,
                  procSat(static_cast<int64_t>(val(Param::ZOffsetReg)) - val(Param::ZRangeReg) / 2),
                  0, BothSides);
            sendForced(Param::ZOutCopy, 0, BothSides);
            storeAndSend(address, v, index, BothSides);
            break;
        case Param::OutputEnable:
            if (v != 0) rangeSetup(telegram);
            break;
        case Param::DdsResolution:
            actualizekPkI();
            break;
        case Param::GenInactiveOnly:
            // Can be changed just while the outputs are off. Otherwise the client alone gets the
            // old value back, as nothing changed for the controller.
            if (val(Param::OutputActive) != 0) {
                store(Param::GenInactiveOnly, val(Param::GenInactiveOnly, index), index, CsSide);
                sendForced(Param::GenInactiveOnly, index, CsSide);
            } else {
                store(Param::GenInactiveOnly, v, index, BothSides);
                sendForced(Param::GenInactiveOnly, index, BothSides);
            }
            break;
        case Param::RegKi:
            changeKi(v, index);
            break;
        case Param::RegKp:
            changeKp(v, index);
            break;
        case Param::RegCoupling:
            // Stored before coupleGains, which may clear the flag again when one of the gains is
            // 0.
            storeAndSend(Param::RegCoupling, v, index, CsSide);
            if (v == 1)
                regconv::coupleGains(this, Param::RegCoupling, Param::RegCouplingRatio,
                                     val(Param::RegKi), val(Param::RegKp), index);
            break;
        case Param::LiftSlewRate:
            // The client's rate stays on the client side; the controller gets the register that
            // calcLiftSlewrate derives from it.
            storeAndSend(Param::LiftSlewRate, v, index, CsSide);
            calcLiftSlewrate();
            break;
        case Param::FilterCutoff:
        case Param::FilterType:
            storeAndSend(address, v, index, BothSides);
            calcFilter();
            break;
        default:
            traceError(false, "invalid address: 0x%x", static_cast<unsigned>(address));
            postMessage(MSG_ASSERTION, -1);
            break;
    }
}

// The length test comes before Data[0] is read; a reply that is not a tell or has no data is
// traced and dropped.
void ProcCsReg::processUcTelegram(const UcTelegram* telegram) {
    finish();
    if (traceError(telegram->OpCode == UC_TELL && ucDataWords(telegram) >= 1,
                   "Procedure %d: unexpected reply", number())) {
        return;
    }
    const int b = telegram->Data[0];
    switch (telegram->Addr) {
        case Param::DdsResolution:
            actualizekPkI();
            break;
        case Param::ZLimitLoReg:
            storeAndSend(Param::ZLimitLoReg, b, 0, CsSide);
            storeAndSend(Param::ZLimitMin, SetpointUnits(*this).v2pm_Z(b), 0, BothSides);
            // If the controller reports 500 while the upper limit is 400, the upper limit becomes
            // 501. The sum is taken in 64 bits, so the largest int does not wrap to a negative
            // limit.
            if (b >= val(Param::ZLimitHiReg)) {
                // The upper limit stays above the lower one the controller reports.
                const int above = procSat(static_cast<int64_t>(b) + 1);
                storeAndSend(Param::ZLimitHiReg, above, 0, BothSides);
                storeAndSend(Param::ZLimitMax, SetpointUnits(*this).v2pm_Z(above), 0, BothSides);
            }
            break;
        case Param::ZMode:
            // On entering mode 1 the output is first brought back within the Z limits, and then
            // the mode is stored.
            if (b == 1) {
                store(Param::ZOutCopy,
                      procClamp(val(Param::ZOutCopy),
                                SetpointUnits(*this).pm2V_Z(OutputLimits(*this).getZMinM()),
                                SetpointUnits(*this).pm2V_Z(OutputLimits(*this).getZMaxM())),
                      0, BothSides);
                sendForced(Param::ZOutCopy, 0, BothSides);
            }
            storeAndSend(Param::ZMode, b, 0, BothSides);
            break;
        default:
            traceError(false, "Procedure %d: unexpected reply", number());
            break;
    }
}

// ---------------------------------------------------------------------------
// ProcCsRegM

bool ProcCsRegM::checkInternalZLimits() const {
    // Equal limits leave no room to move and count as invalid.
    return val(Param::ZIntUpper) > val(Param::ZIntLower);
}

// Switches slope compensation, with ZMode different from 0 meaning that it is on. A request for
// the present state returns true and does nothing. Switching off cannot fail. Switching on needs
// active outputs, a non-empty internal Z range and, with the feedback on, a Z inside the allowed
// range. These tests precede the first store, so false leaves the state as it was. With report
// false no message is posted, for calls that no client asked for.
bool ProcCsRegM::switchSlopeComp(bool on, bool report) {
    if ((val(Param::ZMode) != 0) == on) return true;
    if (!on) {
        storeAndSend(Param::SlopeCompReg, 0, 0, BothSides);
        storeAndSend(Param::ZMode, 0, 0, CsSide);
        OutputLimits(*this).checkZlimits(0);
        return true;
    }
    if (val(Param::OutputActive) == 0) {
        if (report) postMessage(4, -1);
        return false;
    }
    if (val(Param::ZIntLower) >= val(Param::ZIntUpper)) {
        if (report) postMessage(2050, -1);
        return false;
    }
    if (val(Param::ZControl) == 1 && !OutputLimits(*this).checkZInAllowedRange(true)) {
        if (report) postMessage(2052, -1);
        return false;
    }
    store(Param::SlopeCompReg, 1, 0, BothSides);
    sendForced(Param::SlopeCompReg, 0, BothSides);
    storeAndSend(Param::ZMode, 2, 0, CsSide);
    OutputLimits(*this).checkZlimits(0);
    // The start value is the present output, clamped to the internal limits, so that the
    // compensation begins close to where the output stands.
    publish(this, Param::SlopeCompZStart,
            procClamp(val(Param::ZOutCopy), val(Param::ZIntLower), val(Param::ZIntUpper)));
    return true;
}

// Takes a get as well as set and tell, because the two raw spectroscopy positions are converted
// when they are asked for.
void ProcCsRegM::processCsTelegram(const UcTelegram* telegram, int client) {
    if (!takeClientTelegram(telegram, client, Takes::AnyOpcode)) return;
    finish();
    const int address = telegram->Addr;
    const int index = telegram->Index;
    if (telegram->OpCode == UC_GET) {
        if (address != Param::ZRawStartPm && address != Param::ZRawEndPm) {
            traceError(false, "Invalid address in ProcCsRegM: 0x%X",
                       static_cast<unsigned>(address));
            postMessage(MSG_ASSERTION, -1);
            return;
        }
        const int raw =
            val(address == Param::ZRawStartPm ? Param::ZRawStart : Param::ZRawEnd, index);
        // One raw step is 16 output steps. The product is formed in 64 bits and saturated before
        // the conversion, as a raw value above 134217727 would overflow an int.
        store(address, SetpointUnits(*this).v2pm_Z(procSat(static_cast<int64_t>(raw) * 16)), index,
              CsSide);
        sendForced(address, index, CsSide);
        return;
    }
    if (telegram->OpCode != UC_SET && telegram->OpCode != UC_TELL) {
        return refuse(telegram, "unexpected opcode");
    }
    const int v = telegram->Data[0];
    const bool active = val(Param::OutputActive) != 0;
    switch (address) {
        case Param::SlopeCompX:
        case Param::SlopeCompY: {
            const int old = val(address, index);
            // updateSlopeComp gets no arguments, so the new slope has to be in the store before
            // the call. If it returns false the old slope is put back, and the limits are checked
            // in both cases.
            store(address, v, index, BothSides);
            if (!OutputLimits(*this).updateSlopeComp()) restore(address, old, index);
            OutputLimits(*this).checkZlimits(0);
            break;
        }
        case Param::LiftCmd: {
            // A lift beyond the limits is refused, not shortened. From a position of 5000 a
            // distance of 2000 leads to 3000; with a lower limit of 4000 nothing moves and LiftCmd
            // goes back to 0. The target is formed in 64 bits, and once it lies between the two
            // int limits the casts below lose nothing.
            if (v == 1 && active) {
                const int64_t target =
                    static_cast<int64_t>(val(Param::ZActualPm)) - val(Param::LiftDistance);
                const int lower = std::max(val(Param::ZLimitMin), OutputLimits(*this).getZMinM());
                const int upper = std::min(val(Param::ZLimitMax), OutputLimits(*this).getZMaxM());
                if (lower <= target && target <= upper) {
                    // The feedback is taken off before the output is set, since it would otherwise
                    // work against the lift.
                    if (val(Param::ZControl) == 1) storeAndSend(Param::ZControl, 2, 0, BothSides);
                    store(Param::ZOutCopy, SetpointUnits(*this).pm2V_Z(static_cast<int>(target)), 0,
                          BothSides);
                    sendForced(Param::ZOutCopy, 0, BothSides);
                    storeAndSend(Param::ZOutPm, static_cast<int>(target), index, CsSide);
                    break;
                }
            }
            storeAndSend(Param::LiftCmd, 0, index, CsSide);
            break;
        }
        case Param::SlopeComp: {
            const bool ok = switchSlopeComp(v != 0, true);
            // A refused request stores the opposite of what was asked. As switching off cannot
            // fail, this is a 0, and the forced send returns the client's switch to off.
            storeAndSend(Param::SlopeComp, ok ? (v != 0) : (v == 0), 0, BothSides);
            if (ok) {
                OutputLimits(*this).checkZlimits(0);
            } else {
                sendForced(Param::SlopeComp, 0, BothSides);
            }
            break;
        }
        case Param::ZBipolar:
        case Param::ZPiezoRangeCal:
        case Param::ZPiezoGainCal:
        case Param::ZIntLimitParam:
            // These settings change what an output value means in length, so they are refused
            // while the outputs are on, with message 3 and the old value sent back.
            if (active) {
                postMessage(3, -1);
                sendForced(address, index, BothSides);
                break;
            }
            storeAndSend(address, v, index, BothSides);
            if (address == Param::ZIntLimitParam) {
                OutputLimits(*this).calcInternalZLimits(false, 0, 0, nullptr, nullptr, nullptr);
            } else {
                OutputLimits(*this).changePiezoTransferFct();
            }
            OutputLimits(*this).checkZlimits(0);
            break;
        case Param::ZOutPm:
            // With the outputs on and the feedback off, the target is clamped to the tighter of
            // the user and the piezo limits, and both forms of the output come from the same
            // clamped t. Otherwise the request is dropped and both follow the present position.
            if (val(Param::ZControl) != 1 && active) {
                const int t =
                    procClamp(v, std::max(val(Param::ZLimitMin), OutputLimits(*this).getZMinM()),
                              std::min(val(Param::ZLimitMax), OutputLimits(*this).getZMaxM()));
                store(Param::ZOutCopy, SetpointUnits(*this).pm2V_Z(t), 0, BothSides);
                sendForced(Param::ZOutCopy, 0, BothSides);
                storeAndSend(Param::ZOutPm, t, index, CsSide);
            } else {
                storeAndSend(Param::ZOutPm, val(Param::ZActualPm), index, CsSide);
                store(Param::ZOutCopy, SetpointUnits(*this).pm2V_Z(val(Param::ZActualPm)), 0,
                      BothSides);
                sendForced(Param::ZOutCopy, 0, BothSides);
            }
            break;
        case Param::LiftOffset:
        case Param::ZReference: {
            const int reg =
                address == Param::LiftOffset ? Param::LiftOffsetReg : Param::ZReferenceReg;
            // The controller gets the register form, the client keeps the length it entered.
            store(reg, SetpointUnits(*this).pm2V_Z(v), 0, BothSides);
            sendForced(reg, 0, BothSides);
            storeAndSend(address, v, index, CsSide);
            break;
        }
        case Param::ZSpecMin:
        case Param::ZSpecMax:
            storeAndSend(address, v, index, BothSides);
            OutputLimits(*this).checkZlimits(address);
            OutputLimits(*this).limitZSpecStartEnd(telegram);
            break;
        default:
            traceError(false, "Invalid address in ProcCsRegM: 0x%X",
                       static_cast<unsigned>(address));
            postMessage(MSG_ASSERTION, -1);
            break;
    }
}

// Brings a requested slope compensation into effect when the outputs go on, since switchSlopeComp
// refuses it while they are off. A refusal here is silent.
void ProcCsRegM::processUcTelegram(const UcTelegram* telegram) {
    finish();
    if (traceError(telegram->Addr == Param::OutputActive && ucDataWords(telegram) >= 1,
                   "Invalid address in ProcCsRegM: 0x%X", static_cast<unsigned>(telegram->Addr))) {
        postMessage(MSG_ASSERTION, -1);
        return;
    }
    // A product without slope compensation reports 320 as well.
    if (!hasValue(Param::SlopeComp)) return;
    if (val(Param::SlopeComp) != 0 && telegram->Data[0] != 0) switchSlopeComp(true, false);
}

// ---------------------------------------------------------------------------
// ProcCsAReg

long double ProcCsAReg::rangeScaling() const {
    if (val(Param::GetHwType) != 0xC000) return 1;
    const int coarse = val(Param::OutStageCoarse);
    return std::pow(10.0L, 2.0L * val(Param::OutStageFine) / 4095) * (coarse == 0   ? 1
                                                                      : coarse == 1 ? 10
                                                                                    : 100);
}

// The amplitude limits need a factor of 2 on hardware 0 and 0x1000, where rangeScaling() gives 1
// for the gains.
long double ProcCsAReg::calcMinMaxScaling() const {
    const int hw = val(Param::GetHwType);
    return hw == 0 || hw == 0x1000 ? 2 : rangeScaling();
}

long double ProcCsAReg::inputScaling() {
    const int i = productSpecFindSignal(_productSpec, 16, 0);
    DataScaling(*this).calcDataScaling(nullptr, i, -1, 0);
    return regconv::unitFactor(val(Param::SignalUnit, i)) * pow2(32) / val(Param::SignalFactor, i) /
           10;
}

// Same duty as in ProcCsReg: to be passed before the conversions below, which divide by these
// factors or scale with them.
bool ProcCsAReg::gainsConvertible() {
    return regconv::usable(inputScaling(), "Amplitude input scaling") &&
           regconv::usable(rangeScaling(), "Amplitude output stage") &&
           regconv::usable(sampleTime(val(Param::AmplSampleExp)), "Amplitude sample time");
}

// The register has 32 unsigned bits, so a larger gain is capped at 4294967295 and not wrapped. The
// capped register is converted back, which shows the client the gain that was reached.
unsigned ProcCsAReg::calcKpReg(int p) {
    const long double x = inputScaling() * (p * rangeScaling()) * 0.524288L;
    return algoNearestU(static_cast<double>(std::min(x, 4294967295.0L)));
}

unsigned ProcCsAReg::calcKiReg(int i) {
    const long double x = inputScaling() * (i * rangeScaling()) *
                          (sampleTime(val(Param::AmplSampleExp)) * 134217728 / 2000);
    return algoNearestU(static_cast<double>(std::min(x, 4294967295.0L)));
}

long long ProcCsAReg::calcKpDisp(unsigned r) {
    return nearest64(r / rangeScaling() / inputScaling() / 0.524288L);
}

long long ProcCsAReg::calcKiDisp(unsigned r) {
    return nearest64(r / rangeScaling() / inputScaling() /
                     (sampleTime(val(Param::AmplSampleExp)) * 134217728 / 2000));
}

// The register travels as a long long in CoupledGain, so that values above the int range stay
// positive.
regconv::CoupledGain ProcCsAReg::kpGain() {
    return {Param::AmplKp,
            0,
            100000000,
            [this](int d) { return calcKpReg(d); },
            [this](long long r) { return calcKpDisp(static_cast<unsigned>(r)); },
            [this](long long r) {
                // The cast keeps the 32 bits: register 3000000000 is stored as -1294967296.
                // Readers have to turn it back into unsigned.
                publish(this, Param::AmplKpReg, static_cast<int>(static_cast<unsigned>(r)));
            }};
}

regconv::CoupledGain ProcCsAReg::kiGain() {
    return {Param::AmplKi,
            0,
            1000000,
            [this](int d) { return calcKiReg(d); },
            [this](long long r) { return calcKiDisp(static_cast<unsigned>(r)); },
            [this](long long r) {
                publish(this, Param::AmplKiReg, static_cast<int>(static_cast<unsigned>(r)));
            }};
}

// The gains that come back from the registers go to the client side alone, while the registers go
// to both sides.
void ProcCsAReg::actualizekPkI() {
    if (!gainsConvertible()) return;
    const unsigned rp = calcKpReg(val(Param::AmplKp));
    storeAndSend(Param::AmplKp, display32(calcKpDisp(rp)), 0, CsSide);
    publish(this, Param::AmplKpReg, static_cast<int>(rp));
    const unsigned ri = calcKiReg(val(Param::AmplKi));
    storeAndSend(Param::AmplKi, display32(calcKiDisp(ri)), 0, CsSide);
    publish(this, Param::AmplKiReg, static_cast<int>(ri));
}

// Chooses the stage settings so that AmplMax nearly fills the output. AmplMax 1311 gives x of
// about 0.005; two steps of ten make it 0.5 with coarse 2, and fine becomes 0.301 * 2048, about
// 617. rangeScaling() then returns about 200, the inverse of 0.005.
void ProcCsAReg::calcOutputStage() {
    if (val(Param::GetHwType) != 0xC000) return;
    double x = val(Param::AmplMax) / 52428.7 / 5;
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
    // x = 0 is handled apart because its logarithm is infinite. The upper clamp is needed as well:
    // an x of 0.01 left after two steps gives 4096, one more than the setting can hold.
    const int fine = x == 0 ? 0 : std::max(0, std::min(4095, algoNearest(-std::log10(x) * 2048)));
    storeAndSend(Param::OutStageCoarse, coarse, 0, BothSides);
    storeAndSend(Param::OutStageFine, fine, 0, BothSides);
}

// Shared end of the amplitude and setpoint cases. The value is stored first and the output stage
// set next, because the limit registers and the gains read both. On hardware 0xC000 the limits are
// multiplied by the new stage gain, on 0 and 0x1000 by 2, and elsewhere they pass unchanged.
void ProcCsAReg::commonTail(int address, int value) {
    storeAndSend(address, value, 0, BothSides);
    if (address == Param::ExcAmpl || address == Param::AmplMax || address == Param::AmplMin) {
        calcOutputStage();
        const int hw = val(Param::GetHwType);
        auto conv = [&](int x) {
            if (hw == 0 || hw == 0x1000) return procTrunc(2.0 * x);
            if (hw == 0xC000) return procTrunc(static_cast<double>(rangeScaling() * x));
            return x;
        };
        storeAndSend(Param::AmplOutMaxReg, conv(val(Param::AmplMax)), 0, BothSides);
        storeAndSend(Param::AmplOutMinReg, conv(val(Param::AmplMin)), 0, BothSides);
        actualizekPkI();
        SetpointUnits(*this).calcQControl(false);
        MetaDataSet set;
        DataScaling(*this).refreshAfmMetadata(&set);
    }
    if (address == Param::ExcAmplAlt) SetpointUnits(*this).calcQControl(true);
    SetpointUnits(*this).sendSetpoints(false);
}

void ProcCsAReg::processCsTelegram(const UcTelegram* telegram, int client) {
    if (!takeClientTelegram(telegram, client, Takes::SetOrTell)) return;
    finish();
    const int address = telegram->Addr;
    const int index = telegram->Index;
    int v = telegram->Data[0];
    if (address == Param::ExcAmpl || address == Param::ExcAmplAlt || address == Param::AmplMax ||
        address == Param::AmplMin) {
        const int hw = val(Param::GetHwType);
        const int limit = hw == 0 || hw == 0x1000 ? 0x40000 : isHw1x00(hw) ? 0x7FFFF : -1;
        // A value above the hardware limit is replaced by the present one, and the case then runs
        // on with it. A limit of -1 means that this hardware has none here.
        if (limit >= 0 && v > limit) v = val(address, index);
    }
    // Reads the value back from the store, so it works just as long as the refusing case has not
    // yet stored its new value.
    auto restore = [&](int addr) {
        store(addr, val(addr, index), index, BothSides);
        sendForced(addr, index, BothSides);
    };
    switch (address) {
        case Param::ExcAmpl:
            // The excitation widens the limits instead of being refused: with limits 0 and 1000, a
            // value of 1200 moves AmplMax and AmplRange to 1200. The value itself is stored in
            // commonTail.
            if (v > val(Param::AmplMax)) storeAndSend(Param::AmplMax, v, 0, BothSides);
            if (v < val(Param::AmplMin)) storeAndSend(Param::AmplMin, v, 0, BothSides);
            storeAndSend(Param::AmplRange,
                         procSat(static_cast<int64_t>(val(Param::AmplMax)) - val(Param::AmplMin)),
                         0, BothSides);
            break;
        case Param::ExcAmplAlt:
            // The alternative amplitude does not move the limits; outside them it is refused.
            if (v > val(Param::AmplMax) || v < val(Param::AmplMin))
                return restore(Param::ExcAmplAlt);
            break;
        case Param::AmplMax:
            // Lowering the maximum pulls down whatever would lie above it, which keeps minimum <=
            // both amplitudes <= maximum. The range is computed from v because AmplMax itself is
            // not stored until commonTail.
            if (v < val(Param::AmplMin)) storeAndSend(Param::AmplMin, v, 0, BothSides);
            if (v < val(Param::ExcAmpl)) storeAndSend(Param::ExcAmpl, v, 0, BothSides);
            if (v < val(Param::ExcAmplAlt)) storeAndSend(Param::ExcAmplAlt, v, 0, BothSides);
            storeAndSend(Param::AmplRange, procSat(static_cast<int64_t>(v) - val(Param::AmplMin)),
                         0, BothSides);
            break;
        case Param::AmplMin:
            // The mirror case: raising the minimum pushes up the maximum and both amplitudes where
            // they would fall below it.
            if (v > val(Param::AmplMax)) storeAndSend(Param::AmplMax, v, 0, BothSides);
            if (v > val(Param::ExcAmpl)) storeAndSend(Param::ExcAmpl, v, 0, BothSides);
            if (v > val(Param::ExcAmplAlt)) storeAndSend(Param::ExcAmplAlt, v, 0, BothSides);
            storeAndSend(Param::AmplRange, procSat(static_cast<int64_t>(val(Param::AmplMax)) - v),
                         0, BothSides);
            break;
        case Param::AmplSampleExp: {
            storeAndSend(Param::AmplSampleExp, v, index, BothSides);
            // The new exponent stays stored even if the gains cannot be converted. Just Ki is
            // recomputed, as the Kp conversion does not contain the sample time.
            if (!gainsConvertible()) return;
            const unsigned ri = calcKiReg(val(Param::AmplKi));
            storeAndSend(Param::AmplKi, display32(calcKiDisp(ri)), 0, BothSides);
            storeAndSend(Param::AmplKiReg, static_cast<int>(ri), 0, BothSides);
            return;
        }
        case Param::AmplKi: {
            if (!gainsConvertible()) return restore(Param::AmplKi);
            const unsigned ri = calcKiReg(v);
            const long long di = calcKiDisp(ri);
            // The coupled Kp moves first; if it cannot follow, Ki has not been stored yet and
            // restore() sends the old one.
            if (val(Param::AmplCoupling) != 0 &&
                !followCoupledGain(this, kpGain(),
                                   val(Param::AmplCouplingRatio) * static_cast<double>(di))) {
                return restore(Param::AmplKi);
            }
            storeAndSend(Param::AmplKi, display32(di), index, BothSides);
            storeAndSend(Param::AmplKiReg, static_cast<int>(ri), 0, BothSides);
            return;
        }
        case Param::AmplKp: {
            if (!gainsConvertible()) return restore(Param::AmplKp);
            const unsigned rp = calcKpReg(v);
            const long long dp = calcKpDisp(rp);
            if (val(Param::AmplCoupling) != 0) {
                const double ratio = val(Param::AmplCouplingRatio);
                // A stored ratio of 0 would make the coupled gain infinite, so P is kept.
                if (traceError(ratio != 0, "Procedure %d: gain ratio 0, P kept", number())) {
                    return restore(Param::AmplKp);
                }
                if (!followCoupledGain(this, kiGain(), dp / ratio)) return restore(Param::AmplKp);
            }
            storeAndSend(Param::AmplKp, display32(dp), index, BothSides);
            storeAndSend(Param::AmplKpReg, static_cast<int>(rp), 0, BothSides);
            return;
        }
        case Param::AmplCoupling:
            storeAndSend(Param::AmplCoupling, v, index, CsSide);
            if (v == 1)
                regconv::coupleGains(this, Param::AmplCoupling, Param::AmplCouplingRatio,
                                     val(Param::AmplKi), val(Param::AmplKp), index);
            // Gains, sample exponent and coupling return here without commonTail, which would
            // store the raw v over the converted gain.
            return;
        default:
            break;
    }
    commonTail(address, v);
}

// ---------------------------------------------------------------------------
// Makers

Procedure* mpCsReg(int procNo, int seqIndex) {
    // mpUcProp and mpUcIntg below make the same class through this function, so a change to
    // ProcCsReg affects all three.
    return makeAt0<ProcCsReg>(procNo, seqIndex);
}
Procedure* mpUcProp(int procNo, int seqIndex) {
    return mpCsReg(procNo, seqIndex);
}
Procedure* mpUcIntg(int procNo, int seqIndex) {
    return mpCsReg(procNo, seqIndex);
}
Procedure* mpCsRegM(int procNo, int seqIndex) {
    return makeAt0<ProcCsRegM>(procNo, seqIndex);
}
Procedure* mpCsAReg(int procNo, int seqIndex) {
    return makeAt0<ProcCsAReg>(procNo, seqIndex);
}

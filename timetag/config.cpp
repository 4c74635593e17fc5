// Device configuration: inputs, markers, signal conditioning, delays, filters,
// counters, test signal, calibration, sync divider, clocks and the user clock.
// Each call writes or reads parameters of the current device; range errors are
// returned before anything is sent.
#include <cmath>
#include <cstdint>

#include "base/tdc56.h"
#include "timetag/chronolib.h"
#include "timetag/detail/params.h"
#include "timetag/detail/tdcdevice.h"
#include "timetag/detail/ullayer.h"

namespace {

// The 10 V span from -5 to +5 V is spread over 65535 steps: 65535 / 10 = 6553.5.
constexpr double THRESHOLD_STEPS_PER_VOLT = 6553.5;

struct DelayScale {
    int range;     // time units either side of zero
    double scale;  // device steps per time unit
};

// The device counts delay steps from the negative end of the range, so -range is step 0. An
// unlisted type gets range 0, which leaves 0 as the one delay TDC_setChannelDelay accepts for it.
DelayScale delayScale(int devType) {
    switch (devType) {
        case 0:
            return {50000, 32.768};
        case 1:
            return {100000, 209.7152};
        case 2:
            return {50000, 32.768};
        case 3:
            return {50000, 16.384};
        default:
            return {0, 0.0};
    }
}

// Callers chain these writes on rc == 0: the first failure ends the sequence and is returned,
// while the parameters written before it keep their new values.
int set(const Device* d, int address, int index, int value) {
    return UL_setParameter(d->number, address, index, value);
}

int get(const Device* d, int address, int index, int* value) {
    return UL_inquireParameter(d->number, address, index, value);
}

// A GET into an optional output, which is left alone when the read fails.
int getInto(const Device* d, int address, int index, int* out) {
    int v = 0;
    int rc = get(d, address, index, &v);
    if (rc == 0 && out) *out = v;
    return rc;
}

// The upper bound is inclusive because inputs count from 1. Callers pass first = 0 where the start
// input is allowed too, and 1 where it is not.
bool inputInRange(const Device* d, int input, int first) {
    return input >= first && input <= d->channelCount;
}

}  // namespace

// Tries each prescaler with each multiplier and keeps the combination whose output, 2e10 * m / (p
// * k) Hz, lies nearest to f. For f = 1e7, prescaler 5 and multiplier 1 give d = 2e10 / 5e7 = 400,
// an exact hit. The comparison is strict, so among equal errors the earlier candidate stays, which
// makes the order of the prescaler list a preference. Since best starts at f, a candidate must
// miss by less than f itself to count.
void Params::solve(double f) {
    found = false;
    double best = f;
    static const int prescalers[4] = {5, 10, 1, 2};
    for (int pre : prescalers) {
        for (int mul = 1; mul <= 16383; ++mul) {
            double d = mul / (f * pre) * 5 * 4e9;
            // Keeps the divider at 1048574 or below, even after the step up to the next integer.
            // The negated form also drops a NaN.
            if (!(d < 1048574)) continue;
            // The exact divider d is seldom whole, so the integers on both sides are tried: one
            // gives a frequency at or above f, the other one below it.
            for (double kd : {std::trunc(d), std::trunc(d + 1)}) {
                int div = static_cast<int>(kd);
                if (div <= 0) continue;
                double error = std::fabs(mul / (pre * 0.2 * div) * 4e9 - f);
                if (error < best) {
                    best = error;
                    m = mul;
                    k = div;
                    p = pre;
                    found = true;
                }
            }
        }
    }
    requested = f;
}

// Uses the formula that solve minimised: m = 1, p = 5, k = 400 gives 2e10 / 2000 = 1e7 Hz. Without
// a solution it gives 0, and m, k and p are not looked at.
double Params::fin() const {
    return found ? 2e10 * m / (static_cast<double>(p) * k) : 0.0;
}

extern "C" {

int TDC_enableChannels(int startEnabled, int channelMask) {
    Device* d = tdcCurrentDevice();
    if (!d) return 12;
    int rc = set(d, 2145, 0, startEnabled);
    if (rc == 0) rc = set(d, 678, 0, channelMask);
    if (rc != 0) return rc;
    // Reached only when both writes succeeded, as the start period is to follow settings the
    // device has taken.
    baseUpdateStartPeriod(d->number);
    return 0;
}

// Besides filling the outputs, each successful read refreshes the copy in the device record, also
// when the caller passes null for that output.
int TDC_getChannelsEnabled(int* startEnabled, int* channelMask) {
    Device* d = tdcCurrentDevice();
    if (!d) return 12;
    int v = 0;
    if (get(d, 2145, 0, &v) == 0) {
        d->startEnabled = v;
        if (startEnabled) *startEnabled = v;
    }
    int rc = get(d, 678, 0, &v);
    if (rc == 0) {
        d->channelMask = v;
        if (channelMask) *channelMask = v;
    }
    return rc;
}

int TDC_enableMarkers(int mask) {
    Device* d = tdcCurrentDevice();
    if (!d) return 12;
    int rc = set(d, 2050, 0, mask);
    // Bit 4 stands for marker 104, the millisecond tick, which has a switch of its own. A mask of
    // 0x13 therefore writes 0x13 to 2050 and 1 to 700.
    if (rc == 0) rc = set(d, 700, 0, (mask >> 4) & 1);
    if (rc == 0) {
        // The device record changes only after both writes succeeded, and under tsLock.
        IMutexLocker lock(d->tsLock);
        d->markerMask = mask;
    }
    return rc;
}

int TDC_getMarkersEnabled(int* mask) {
    Device* d = tdcCurrentDevice();
    if (!d) return 12;
    int markers = 0, tick = 0;
    int rc = get(d, 2050, 0, &markers);
    if (rc != 0) return rc;
    if (mask) *mask = markers;
    rc = get(d, 700, 0, &tick);
    // The tick switch is merged back into bit 4, so the mask shows the tick even if the marker
    // word lacks that bit.
    if (rc == 0 && tick != 0 && mask) *mask |= 0x10;
    return rc;
}

int TDC_configureSignalConditioning(int input, int type, int edge, double threshold) {
    Device* d = tdcCurrentDevice();
    if (!d) return 12;
    if (!inputInRange(d, input, 0) || type < 1 || type > 3) return 10;
    // The device takes an unsigned 16-bit step count over -5..+5 V: anything
    // beyond would wrap into another threshold.
    if (type == 3 && !(threshold >= -5.0 && threshold <= 5.0)) return 10;
    int rc = set(d, 960, input, type);
    if (rc == 0 && type == 3) {
        rc = set(d, 966, input, edge);
        // -5 V becomes step 0 and +5 V step 65535. The cast cuts off the fraction: 0 V gives
        // 32767.5 and is sent as 32767, which TDC_getSignalConditioning turns back into about
        // -0.00008 V.
        int steps = static_cast<int>((threshold + 5.0) * THRESHOLD_STEPS_PER_VOLT);
        if (rc == 0) rc = set(d, 965, input, steps);
    }
    return rc;
}

int TDC_getSignalConditioning(int input, int* edge, double* threshold) {
    Device* d = tdcCurrentDevice();
    if (!d) return 12;
    if (!inputInRange(d, input, 0)) return 10;
    int rc = edge ? getInto(d, 966, input, edge) : 0;
    if (rc == 0 && threshold) {
        int v = 0;
        rc = get(d, 965, input, &v);
        if (rc == 0) *threshold = v / THRESHOLD_STEPS_PER_VOLT - 5.0;
    }
    return rc;
}

int TDC_setChannelDelay(int input, int delay) {
    Device* d = tdcCurrentDevice();
    if (!d) return 12;
    DelayScale ds = delayScale(d->devType);
    if (delay < -ds.range || delay > ds.range || !inputInRange(d, input, 0)) return 10;
    // Adding the range makes the value non-negative, so adding 0.5 and truncating rounds to the
    // nearest step. On device type 0 a delay of 1 gives 32.768 * 50001 = 1638432.768, sent as
    // 1638433.
    double steps = ds.scale * (static_cast<double>(delay) + ds.range) + 0.5;
    return set(d, 958, input, static_cast<int>(steps));
}

int TDC_getChannelDelay(int input, int* delay) {
    Device* d = tdcCurrentDevice();
    if (!d) return 12;
    DelayScale ds = delayScale(d->devType);
    int v = 0, rc = 10;
    if (inputInRange(d, input, 0)) {
        rc = get(d, 958, input, &v);
        if (rc != 0) return rc;
    }
    // A device without a delay scale (the demo device) reports delay 0.
    double time = ds.scale > 0 ? v / ds.scale - ds.range : 0.0;
    if (delay) *delay = static_cast<int>(time);
    return rc;
}

int TDC_setCoincidenceWindow(int window) {
    Device* d = tdcCurrentDevice();
    if (!d) return 12;
    if (window < 0) return 10;
    return set(d, 679, 0, window);
}

int TDC_setExposureTime(int time) {
    Device* d = tdcCurrentDevice();
    if (!d) return 12;
    if (time < 0 || time > 65535) return 10;
    return set(d, 680, 0, time);
}

// A null output saves its read altogether, and a failed window read ends the call before the
// exposure time is asked for.
int TDC_getDeviceParams(int* window, int* exposureTime) {
    Device* d = tdcCurrentDevice();
    if (!d) return 12;
    int rc = window ? getInto(d, 679, 0, window) : 0;
    if (rc == 0 && exposureTime) rc = getInto(d, 680, 0, exposureTime);
    return rc;
}

int TDC_configureSelftest(int channelMask, int period, int burstSize, int burstDistance) {
    Device* d = tdcCurrentDevice();
    if (!d) return 12;
    if (period < 2 || period > 100 || burstSize < 1 || burstSize > 1000 || burstDistance < 0 ||
        burstDistance > 10000)
        return 10;
    // All ranges are checked by now, so a rejected call has changed nothing. Of the channel mask
    // only the low eight bits are sent: 0x1FF goes out as 0xFF.
    int rc = set(d, 672, 0, channelMask & 0xFF);
    if (rc == 0) rc = set(d, 673, 0, period);
    if (rc == 0) rc = set(d, 674, 0, burstSize);
    if (rc == 0) rc = set(d, 675, 0, burstDistance);
    return rc;
}

// Nothing here waits for the calibration to finish; TDC_getCalibrationState tells whether it is
// still running.
int TDC_startCalibration(void) {
    Device* d = tdcCurrentDevice();
    return d ? set(d, 677, 0, 1) : 12;
}

// Reports bit 0 of the state word, while TDC_getCalibrationActive hands out the same word whole: a
// word of 3 gives 1 here and 3 there. The success value is index 1 of the same address.
int TDC_getCalibrationState(int* running) {
    Device* d = tdcCurrentDevice();
    if (!d) return 12;
    int v = 0;
    int rc = get(d, 2051, 0, &v);
    if (rc == 0 && running) *running = v & 1;
    return rc;
}

int TDC_getCalibrationActive(int* state) {
    Device* d = tdcCurrentDevice();
    return d ? getInto(d, 2051, 0, state) : 12;
}

int TDC_getCalibrationSuccess(int* success) {
    Device* d = tdcCurrentDevice();
    return d ? getInto(d, 2051, 1, success) : 12;
}

int TDC_preselectSingleStop(int on) {
    Device* d = tdcCurrentDevice();
    return d ? set(d, 697, 0, on) : 12;
}

int TDC_getSingleStopPreselection(int* on) {
    Device* d = tdcCurrentDevice();
    return d ? getInto(d, 697, 0, on) : 12;
}

// The start input has no filter, hence the lower bound of 1 here and in TDC_getFilter.
int TDC_configureFilter(int input, int type, int channelMask) {
    Device* d = tdcCurrentDevice();
    if (!d) return 12;
    if (!inputInRange(d, input, 1) || type < 0 || type > 3) return 10;
    int rc = set(d, 2048, input, type);
    if (rc == 0) rc = set(d, 2049, input, channelMask);
    return rc;
}

int TDC_getFilter(int input, int* type, int* channelMask) {
    Device* d = tdcCurrentDevice();
    if (!d) return 12;
    if (!inputInRange(d, input, 1)) return 10;
    int rc = getInto(d, 2048, input, type);
    if (rc == 0) rc = getInto(d, 2049, input, channelMask);
    return rc;
}

int TDC_configureSyncDivider(int divider, int reconstruct) {
    Device* d = tdcCurrentDevice();
    if (!d) return 12;
    if (d->devType != 1) return 14;
    // The device takes the power of two rather than the divider: 8 is sent as 3. Any divider
    // without a code is refused before the write.
    int code;
    switch (divider) {
        case 1:
            code = 0;
            break;
        case 2:
            code = 1;
            break;
        case 4:
            code = 2;
            break;
        case 8:
            code = 3;
            break;
        default:
            return 10;
    }
    int rc = set(d, 963, 0, code);
    IMutexLocker lock(d->tsLock);
    // The decoder gets the divider only if it has something to reconstruct, otherwise -1. Divider
    // 4 with reconstruct set passes 4; divider 1 passes -1 whatever reconstruct says.
    // TDC_getSyncDivider derives its reconstruct output from this decoder value, not from the
    // device.
    tdc56SetDivider(d->decoder.get(), divider != 1 && reconstruct != 0 ? divider : -1);
    return rc;
}

int TDC_getSyncDivider(int* divider, int* reconstruct) {
    Device* d = tdcCurrentDevice();
    if (!d) return 12;
    if (d->devType != 1) return 14;
    int rc = 0;
    if (divider) {
        // Indexed by the device's code, the reverse of the switch in TDC_configureSyncDivider.
        // Code 4, which that function does not send, reads as -1; a code beyond the table leaves
        // the output untouched.
        static const int dividers[5] = {1, 2, 4, 8, -1};
        int code = 0;
        rc = get(d, 963, 0, &code);
        if (rc == 0 && code >= 0 && code <= 4) *divider = dividers[code];
    }
    if (rc == 0 && reconstruct) {
        IMutexLocker lock(d->tsLock);
        *reconstruct = tdc56GetDivider(d->decoder.get()) > 1 ? 1 : 0;
    }
    return rc;
}

int TDC_configureInputLink(int module, int link) {
    Device* d = tdcCurrentDevice();
    if (!d) return 12;
    if (d->devType != 1) return 14;
    if (module < 0 || module >= d->moduleCount) return 10;
    if (link == 4) return 8;
    return set(d, 2151, module, link);
}

int TDC_getInputLink(int module, int* link) {
    Device* d = tdcCurrentDevice();
    if (!d) return 12;
    if (d->devType != 1) return 14;
    if (module < 0 || module >= d->moduleCount) return 10;
    if (!link) return 0;
    // Starts outside the valid links 0 to 3, so a read that delivers nothing cannot pass for a
    // link. A successful read of any other value ends in result 8.
    int v = 4;
    int rc = get(d, 2151, module, &v);
    if (v >= 0 && v <= 3) {
        *link = v;
        return rc;
    }
    return rc != 0 ? rc : 8;
}

int TDC_disableClockReset(int disable) {
    Device* d = tdcCurrentDevice();
    if (!d) return 12;
    if (d->devType != 1) return 14;
    // The parameter has the opposite sense: it is 1 while the clock reset is enabled, so any
    // non-zero disable writes 0.
    int rc = set(d, 696, 0, disable == 0 ? 1 : 0);
    baseUpdateStartPeriod(d->number);
    return rc;
}

int TDC_getClockResetDisabled(int* disabled) {
    Device* d = tdcCurrentDevice();
    // Only device type 1 has this switch. Other types report the reset as disabled with result 0;
    // without a current device the output is also 1, but the result is 12.
    if (!d || d->devType != 1) {
        if (disabled) *disabled = 1;
        return d ? 0 : 12;
    }
    int v = 0;
    int rc = get(d, 696, 0, &v);
    if (rc == 0 && disabled) *disabled = v == 0 ? 1 : 0;
    return rc;
}

int TDC_getClockState(int* state, int* external) {
    Device* d = tdcCurrentDevice();
    int s = 0, source = 0, rc = 12;
    if (d) {
        rc = get(d, 976, 0, &s);
        if (rc == 0) rc = get(d, 979, 0, &source);
    }
    // Both outputs are written even on failure, with 0 for whatever was not read. Clock source 2
    // is the external one; any other value reports 0.
    if (state) *state = s;
    if (external) *external = source == 2 ? 1 : 0;
    return rc;
}

int TDC_enableExternalClock(int on) {
    Device* d = tdcCurrentDevice();
    return d ? set(d, 2146, 0, on) : 12;
}

int TDC_enableClockOutput(int on) {
    Device* d = tdcCurrentDevice();
    return d ? set(d, 2150, 0, on) : 12;
}

int TDC_getClockOutState(int* on) {
    Device* d = tdcCurrentDevice();
    int v = 0, rc = 12;
    if (d) rc = get(d, 2150, 0, &v);
    // Unlike the getters built on getInto, this one writes its output on failure as well, as 0
    // when there is no device.
    if (on) *on = v;
    return rc;
}

int TDC_setUserClockFrequency(double frequency, double* reached) {
    // Comes before the device check, so a bad frequency gives 10 even with no device. Written as a
    // negation, it also refuses NaN.
    if (!(frequency >= 1e4 && frequency <= 5e8)) return 10;
    Device* d = tdcCurrentDevice();
    if (!d) return 12;
    std::unique_ptr<Params> solution(new Params);
    solution->solve(frequency);
    int rc = 0;
    if (solution->found) {
        if (reached) *reached = solution->fin();
        rc = set(d, 2066, 0, solution->k);
        if (rc == 0) rc = set(d, 2065, 0, solution->m);
        if (rc == 0) rc = set(d, 2067, 0, solution->p);
    }
    // The solution is kept whatever the writes returned, since TDC_getUserClockSettings takes the
    // requested and reached frequencies from it.
    d->userClock = std::move(solution);
    return rc;
}

// The two frequencies come from the stored solution, the three factors from the device itself.
// Until TDC_setUserClockFrequency has stored a solution for this device the result is 12.
int TDC_getUserClockSettings(double* requested, double* reached, int* divider, int* multiplier,
                             int* prescaler) {
    Device* d = tdcCurrentDevice();
    if (!d || !d->userClock) return 12;
    if (requested) *requested = d->userClock->requested;
    if (reached) *reached = d->userClock->fin();
    int values[3] = {0, 0, 0};
    const int addresses[3] = {2066, 2065, 2067};
    int rc = 0;
    // The first failed read stops the loop; the factors not yet read are then reported as 0.
    for (int i = 0; i < 3 && rc == 0; ++i) rc = get(d, addresses[i], 0, &values[i]);
    if (divider) *divider = values[0];
    if (multiplier) *multiplier = values[1];
    if (prescaler) *prescaler = values[2];
    return rc;
}

}  // extern "C"

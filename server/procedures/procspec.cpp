#include "server/procedures/procspec.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/algo.h"
#include "base/params.h"
#include "base/telegram.h"
#include "base/trace.h"
#include "server/engine/datamodel.h"
#include "server/engine/datascaling.h"
#include "server/engine/fftmeta.h"
#include "server/engine/metadata.h"
#include "server/engine/outputlimits.h"
#include "server/engine/prochelpers.h"
#include "server/engine/setpointunits.h"
#include "server/modules/spectrolink.h"
#include "server/procedures/procchannel.h"
#include "server/procedures/procrange.h"

namespace {

constexpr int ACTOR_LOCKIN = 24;
constexpr int ACTOR_Z = 26;
constexpr int ACTOR_GENERATOR = 27;

constexpr int MSG_DAC_IN_USE = 513;
constexpr int MSG_Z_SPEC_LIMITS = 516;
constexpr int MSG_PATH_WHILE_SCANNING = 897;

int log2Floor(int x) {
    return x > 0 ? algoLogb(static_cast<unsigned>(x)) : -1;
}

bool inMask(int mask, int channel) {
    return (mask >> (channel % 32)) & 1;
}

// Message 16, an error line and the telegram dropped.
void refuseTelegram(Procedure* p, const UcTelegram* t, const char* why) {
    p->postMessage(MSG_ASSERTION, -1);
    traceError(false, "Procedure %d: %s (OpCode=%d Addr=%d Ind=%d)", p->number(), why, t->OpCode,
               t->Addr, t->Index);
    p->finish();
}

bool isSet(const UcTelegram* t) {
    return t->OpCode == UC_SET && ucDataWords(t) >= 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// ProcCsSpec

void ProcCsSpec::processCsTelegram(const UcTelegram* telegram, int) {
    if (!isSet(telegram)) return refuse(telegram, "unexpected telegram");
    finish();
    const int a = telegram->Addr;
    const int unit = telegram->Index;
    const int v = telegram->Data[0];
    if (unit < 0 || unit >= SPEC_MD_COUNT) return refuse(telegram, "no spectroscopy unit");

    switch (a) {
        case Param::SpecAverage: {
            const int h = std::max(v, 1);
            const int channels = DataScaling(*this).findChannelsByTrgType(3, unit);
            for (int i = 0; i < valueCount(Param::ChanConnect); ++i) {
                if (!inMask(channels, i)) continue;
                sendAt(Param::ChanPoints, h, i);
                sendAt(Param::ChanAverage, log2Floor(h), i);
            }
            sendAt(Param::SpecAverage, v, unit);
            return prepare(telegram, unit, v, h);
        }
        case Param::SpecKind:
            sendAt(Param::SpecKind, v, unit);
            DataScaling(*this).updateSpecParam(unit);
            if (v == ACTOR_Z) OutputLimits(*this).limitZSpecStartEnd(telegram);
            if (v >= 0 && v <= 3) OutputLimits(*this).limitDacSpecStartEnd();
            return;
        case Param::SpecSetpointSignal:
        case Param::SpecSetpoint:
            sendAt(a, v, unit);
            SetpointUnits(*this).sendSetpoints(a == Param::SpecSetpoint);
            if (val(Param::SpecKind, unit) < 0) stop(unit);
            return;
        case Param::PathSpectro:
            return startPath(telegram);
        default:
            // The sweep settings are read back from the image by the preparation.
            if (a != Param::SpecRun && a != Param::SpecStop) sendAt(a, v, unit);
            return prepare(telegram, unit, v, std::max(val(Param::SpecAverage, unit), 1));
    }
}

void ProcCsSpec::startPath(const UcTelegram* telegram) {
    const int unit = telegram->Index;
    const int v = telegram->Data[0];
    if (!OutputLimits(*this).checkPathWithZSpecForLimits()) {
        postMessage(MSG_Z_SPEC_LIMITS, -1);
        return;
    }
    if (ProcCsRange::scannerRunning(_csImage)) {
        postMessage(MSG_PATH_WHILE_SCANNING, -1);
        return;
    }
    if (v != 0 && horibaGetConnected()) {
        const int n = valueCount(Param::PathXIn);
        // The link reads count points of a list, three of a grid.
        const bool fits = v > 0 ? v <= n : n >= 3;
        if (!fits) {
            traceError(false, "Point path of %d points, list holds %d", v, n);
            postMessage(MSG_ASSERTION, -1);
            sendForced(Param::PathSpectro, unit, CsSide);
            return;
        }
        std::vector<int> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            xs[static_cast<size_t>(i)] = val(Param::PathXIn, i) + val(Param::ScanOriginX);
            ys[static_cast<size_t>(i)] = val(Param::PathYIn, i) + val(Param::ScanOriginY);
        }
        horibaSetPixelTimeout(val(Param::SpectroPixelTimeout));
        horibaSendPointList(xs.data(), ys.data(), val(Param::PathSetting1),
                            val(Param::PathSetting2), v);
    }
    store(Param::PathSpectro, v, unit, BothSides);
    sendForced(Param::PathSpectro, unit, BothSides);
}

void ProcCsSpec::prepare(const UcTelegram* telegram, int unit, int v, int h) {
    const int a = telegram->Addr;
    const int f = val(Param::SpecKind, unit);
    if (f < 0) return stop(unit);

    double scale = 1;
    DataScaling::calcSpecDispScaling(f, &scale, nullptr);
    const int s = val(Param::SpecStart, unit), e = val(Param::SpecEnd, unit),
              requested = val(Param::SpecPoints, unit);
    const int back = val(Param::SpecReturn, unit);
    int lo = algoNearest(s * scale / 1000), hi = algoNearest(e * scale / 1000);
    int n = std::max(requested, 2);
    int points = n;
    int x = lo, y = hi;

    bool counted = false;
    if (f == ACTOR_Z) {
        lo = SetpointUnits(*this).pm2V_Z(lo) >> 4;
        hi = SetpointUnits(*this).pm2V_Z(hi) >> 4;
        counted = lo != hi;
    }
    bool lockinDone = false;
    if (!counted) {
        if (lo == hi) {
            hi = lo + 2;
            sendAt(Param::ZRawEnd, hi, unit);
            sendAt(Param::SpecEnd, algoNearest(hi * 1000.0 / scale), unit);
        }
        if (f == ACTOR_LOCKIN) {
            int rawStart = 0, rawEnd = 0;
            if (calculateLockinFSpecParams(lo, hi, n, rawStart, rawEnd, val(Param::DdsOffset),
                                           val(Param::DdsResolution), true)) {
                storeAndSend(Param::SpecStart, lo, unit, CsSide);
                storeAndSend(Param::SpecEnd, hi, unit, CsSide);
            }
            store(Param::ZRawStart, rawStart, unit, BothSides);
            sendForced(Param::ZRawStart, unit, BothSides);
            store(Param::ZRawEnd, rawEnd, unit, BothSides);
            sendForced(Param::ZRawEnd, unit, BothSides);
            points = n;
            x = lo;
            y = hi;
            lockinDone = true;
        }
    }
    if (!lockinDone) {
        int w = std::abs(lo - hi);
        if (f == ACTOR_Z) {
            w = procTrunc(procDivide(w * 1048576.0, val(Param::ZRangeReg), w, "Z point spacing"));
        }
        const int sp = std::max(w, 2);
        if (w < n) n = sp;
        const int t = sp / (n - 1);
        const int ca = sp / (t + 1) + 1, cb = sp / t + 1;
        points = std::abs(n - ca) < std::abs(n - cb) ? ca : cb;
        x = lo;
        y = hi;
        if (f == ACTOR_GENERATOR) {
            int outStart = 0, outEnd = 0;
            if (calculateFSpecParams(lo, hi, &points, val(Param::GenClock), &outStart, &outEnd,
                                     true)) {
                storeAndSend(Param::SpecEnd, outEnd, unit, CsSide);
            }
            store(Param::ZRawStart, lo, unit, BothSides);
            sendForced(Param::ZRawStart, unit, BothSides);
            store(Param::ZRawEnd, hi, unit, BothSides);
            sendForced(Param::ZRawEnd, unit, BothSides);
            x = outStart;
            y = outEnd;
        } else if (f <= 3) {
            store(Param::ZRawStart, lo, unit, BothSides);
            sendForced(Param::ZRawStart, unit, BothSides);
            store(Param::ZRawEnd, hi, unit, BothSides);
            sendForced(Param::ZRawEnd, unit, BothSides);
        } else if (f == ACTOR_Z) {
            sendAt(Param::ZRawStart, lo, unit);
            sendForced(Param::ZRawStart, unit, BothSides);
            sendAt(Param::ZRawEnd, hi, unit);
            sendForced(Param::ZRawEnd, unit, BothSides);
        }
    }
    if (requested != points) sendAt(Param::SpecPoints, points, unit);

    MetaDataSet set(DataScaling(*this).findChannelsByTrgType(3, unit));
    metaDataForSpecActor(set, f, std::min(x, y), std::abs(x - y));
    set.addDate(MetaKey::DataRangeX, points);
    set.addDate(MetaKey::DataRangeY, 1);
    set.addDate(MetaKey::DataTriggerAux, h);
    set.addDate(MetaKey::DataOrder, (back != 0 ? 1 : 0) + (x < y ? 3 : 5));
    _specMd[unit].merge(set);

    if (a == Param::SpecRun) {
        if (!OutputLimits(*this).checkZSpecStartEnd(unit)) {
            postMessage(MSG_Z_SPEC_LIMITS, 0);
            sendForced(Param::SpecRun, unit, BothSides, set);
            return;
        }
        store(Param::SpecRun, v, unit, CsSide);
        setFinForSpectroscopy();
        if (v != 0) {
            for (int j = 0; j < valueCount(Param::SpecRun); ++j) {
                if (j != unit && val(Param::SpecRun, j) != 0 && val(Param::SpecKind, j) == f) {
                    postMessage(MSG_DAC_IN_USE, f);
                    return stop(unit);
                }
            }
            sendForced(Param::SpecKind, unit, UcSide);
        }
    }
    DataScaling(*this).refreshAfmMetadata(nullptr);
    if (v != 0 || a != Param::SpecRun) {
        set.addDate(MetaKey::RestartFrame, 1);
        if (a == Param::SpecStop) store(Param::SpecRun, 0, unit, CsSide);
    }
    sendForced(Param::SpecRun, unit, BothSides, set);
}

void ProcCsSpec::stop(int unit) {
    store(Param::SpecRun, 0, unit, CsSide);
    send(Param::SpecRun, unit, BothSides);
}

void ProcCsSpec::processUcTelegram(const UcTelegram* telegram) {
    finish();
    if (telegram->Addr != Param::SpecRun || ucDataWords(telegram) < 1) {
        return refuse(telegram, "unexpected report");
    }
    const int index = telegram->Index < 0 ? 0 : telegram->Index;
    const int v = telegram->OpCode == UC_ACK ? (ucDataWords(telegram) >= 2 ? telegram->Data[1] : 0)
                                             : telegram->Data[0];
    store(Param::SpecRun, v, index, UcSide);
    storeAndSend(Param::SpecRun, v, index, CsSide);
    if (v == 0) setFinForSpectroscopy();
}

bool ProcCsSpec::calculateFSpecParams(int start, int end, int* points, int clock, int* outStart,
                                      int* outEnd, bool adjust) {
    *outStart = start;
    *outEnd = end;
    if (traceError(clock > 0, "Generator clock %d can't quantise a sweep", clock)) return false;
    const bool swapped = start > end;
    if (swapped) std::swap(start, end);
    const double k = 4194304.0 / clock;
    const double lo = start / 1000.0;
    const double base = std::trunc(lo * k) / k;
    double span = end / 1000.0 - base;
    const double fmax = 65535 / k;
    bool limited = false;
    double p = 0;
    for (int n = 26; n >= 0; --n) {
        if (fmax / std::ldexp(1.0, n) >= span) {
            p = std::ldexp(1.0, n);
            break;
        }
    }
    if (p == 0) {
        p = 1;
        span = fmax;
        limited = true;
    }
    const double o = k * p;
    const double top = std::min(p * span * k, 65535.0);
    const double bottom = std::min(p * k * (lo - base), 65535.0);
    const int whole = procTrunc(top - bottom);
    const int count = *points;
    const int d = count > 1 ? procTrunc((top - bottom) / (count - 1)) : whole;
    int adjusted = count;
    double step = d;
    if (d == 0) {
        // Fewer quantised steps than points: one point per step.
        adjusted = std::abs(whole) + 1;
        step = whole != 0 ? (top - bottom) / std::abs(whole) : 0;
    } else {
        const int ca = std::abs(whole) / (d + 1);
        const int cb = std::abs(whole) / d;
        const bool takeA = std::abs(count - (ca + 1)) < std::abs(count - (cb + 1));
        const int divisor = takeA ? ca : cb;
        adjusted = divisor + 1;
        step = divisor != 0 ? (top - bottom) / divisor : 0;
    }
    int usedPoints = count;
    if (adjust) {
        *points = adjusted;
        usedPoints = adjusted;
    }
    double endRaw = 0;
    if (!swapped) {
        *outStart = procTrunc((base + bottom / o) * 1000 + 0.5);
        endRaw = bottom + step * usedPoints;
    } else {
        *outStart = procTrunc((base + std::trunc(top) / o) * 1000 + 0.5);
        endRaw = std::trunc(top) - step * usedPoints;
    }
    *outEnd = procTrunc((base + endRaw / o) * 1000 + 0.5);
    return limited;
}

bool ProcCsSpec::calculateLockinFSpecParams(int& start, int& end, int& points, int& rawStart,
                                            int& rawEnd, int frequency, int exponent, bool adjust) {
    const int g = val(Param::DdsClock);
    if (traceError(g > 0, "Lock-in clock %d can't quantise a sweep", g)) return false;
    const bool swapped = start > end;
    if (swapped) std::swap(start, end);
    const int off = val(Param::DdsDevOffset);
    const double h = std::ldexp(1.0, std::max(-1000, std::min(1000, exponent + 21)));
    const int m = frequency > 0 ? algoNearest(frequency * 1000.0 / (std::ldexp(1.0, 38) / g)) : 0;
    auto unswap = [&] {
        if (!swapped) return;
        std::swap(start, end);
        std::swap(rawStart, rawEnd);
    };
    if (points < 2) {
        unswap();
        return false;
    }
    bool result = false;
    const double t = 3.2767e7 / (h / g);
    if (std::fabs(static_cast<double>(m) - start) >= t) {
        start = m - procTrunc(t - 1);
        result = true;
    }
    if (std::fabs(static_cast<double>(m) - end) >= t) {
        end = m + procTrunc(t - 1);
        result = true;
    }
    const double l = h / g;
    rawStart = algoNearest((static_cast<double>(start) - m) * l / 1000);
    rawEnd = algoNearest(l * (static_cast<double>(end) - m) / 1000);
    int step = algoNearest(static_cast<double>(rawEnd - rawStart) / (points - 1));
    rawStart -= off;
    rawEnd -= off;
    if (step <= 0) {
        points = rawEnd - rawStart + 1;
        if (points == 0) {
            unswap();
            return false;
        }
        step = 1;
    } else if (adjust) {
        const double span = std::abs(rawEnd - rawStart);
        const int c = algoNearest(span / step), c2 = algoNearest(span / (step + 1));
        const bool takeC2 = std::abs(c2 + 1 - points) < std::abs(c + 1 - points);
        points = takeC2 ? c2 + 1 : c + 1;
        if (points < 2) {
            unswap();
            return false;
        }
        step = algoNearest(static_cast<double>(rawEnd - rawStart) / (takeC2 ? c2 : c));
    }
    start = algoNearest((static_cast<double>(off) + rawStart) * 1000 / l + m);
    end = algoNearest(static_cast<double>(points) * 1000 * step / l + start);
    unswap();
    return result;
}

void ProcCsSpec::metaDataForSpecActor(MetaDataSet& set, int actor, int low, int span) {
    int unit = 638;
    double factor = 20000000.0 / 65535;
    if (actor == ACTOR_LOCKIN || actor == ACTOR_GENERATOR) {
        unit = 895;
        factor = 1;
    } else if (actor == ACTOR_Z) {
        low = SetpointUnits(*this).v2pm_Z(low * 16);
        span = SetpointUnits(*this).v2pm_Z(span * 16);
        unit = 380;
        factor = 1;
    }
    set.addDate(MetaKey::DataUnitX, unit);
    set.addDate(MetaKey::DataPhysX, algoNearest(factor * span));
    set.addDate(MetaKey::DataOffsetX, algoNearest(low * factor + factor * span * 0.5));
    set.addDate(MetaKey::DataOffsetY, 0);
    set.addDate(MetaKey::DataPhysY, 1);
}

// ---------------------------------------------------------------------------
// ProcCsSoftSpec

void ProcCsSoftSpec::processCsTelegram(const UcTelegram* telegram, int) {
    if (!isSet(telegram) || telegram->Addr != Param::SoftSpRun) {
        return refuseTelegram(this, telegram, "not a soft spectroscopy command");
    }
    MetaDataSet set(DataScaling(*this).findChannelsByTrgType(6, -1));
    int trigger = 0;
    if (telegram->Data[0] == 0) {
        const int n = val(Param::SoftSpSteps), d = val(Param::SoftSpStart),
                  e = val(Param::SoftSpEnd);
        const bool back = val(Param::SoftSpFwbw) != 0;
        const int kind = d < e ? (back ? 4 : 3) : (back ? 6 : 5);
        set.addDate(MetaKey::DataRangeX, n);
        set.addDate(MetaKey::DataRangeY, 1);
        set.addDate(MetaKey::DataPhysX, procSat(std::llabs(static_cast<long long>(d) - e)));
        set.addDate(MetaKey::DataOffsetX, procSat((static_cast<long long>(d) + e) / 2));
        set.addDate(MetaKey::DataUnitX, val(Param::SoftSpUnitX));
        set.addDate(MetaKey::DataTriggerAux, 1);
        set.addDate(MetaKey::DataOrder, kind);
        _stepScanMd.setMask(set.mask());
        _stepScanMd.merge(set);
        set.addDate(MetaKey::RestartFrame, 1);
        trigger = 1;
    }
    for (int i = 0; i < 32; ++i) {
        if (inMask(set.mask(), i)) storeAndSend(Param::Sample, trigger, i, UcSide, set);
    }
    finish();
}

// ---------------------------------------------------------------------------
// ProcCsZSpec

void ProcCsZSpec::processCsTelegram(const UcTelegram* telegram, int) {
    if (!isSet(telegram) || telegram->Addr != Param::RampStart) {
        return refuse(telegram, "not a Z spectroscopy start");
    }
    finish();
    const int index = telegram->Index;
    const int v = telegram->Data[0];
    MetaDataSet set(DataScaling(*this).findChannelsByTrgType(3, -1));
    if (v != 0) {
        const long long s = val(Param::RampLimit1, index), e = val(Param::RampLimit2, index);
        set.addDate(MetaKey::DataOrder, 2);
        set.addDate(MetaKey::DataPhysX, procSat((e - s) * 1240));
        set.addDate(MetaKey::DataUnitX, 381);
        set.addDate(MetaKey::DataOffsetX, procSat(((e - s) / 2 + s) * 1240));
        set.addDate(MetaKey::DataRangeX, val(Param::RampPoints, index));
        set.addDate(MetaKey::RestartFrame, 1);
    }
    storeAndSend(Param::RampStart, v, index, BothSides, set);
    store(Param::RampStart, v, index, BothSides);
    sendForced(Param::RampStart, index, BothSides, set);
}

// ---------------------------------------------------------------------------
// ProcCsFft

void ProcCsFft::processCsTelegram(const UcTelegram* telegram, int) {
    if (!isSet(telegram)) return refuse(telegram, "unexpected telegram");
    finish();
    const int a = telegram->Addr;
    const int v = telegram->Data[0];
    if (a != Param::FftFreqLo && a != Param::FftFreqHi && a != Param::FftYMode) return;
    const int fftChannels = DataScaling(*this).findChannelsByAlgorithm(1);
    // Clients hold their FFT displays while the update state is 0.
    sendAt(Param::FftReload, 0);
    if (a != Param::FftYMode) {
        sendAt(Param::FftKeepLower, a == Param::FftFreqLo ? 1 : 0);
        sendAt(a, v, telegram->Index);
    }
    for (int i = 0; i <= 30; ++i) {
        if (!((fftChannels >> i) & 1)) continue;
        MetaDataSet set(1 << i);
        if (a == Param::FftYMode) {
            FftStepScanMeta(*this).fftChangeYScaling(&set, i, v);
        } else {
            FftStepScanMeta(*this).fftCheckFreqTopRange(&set, i);
        }
        sendForced(Param::FftReload, 0, BothSides, set);
    }
    store(Param::FftReload, 1, 0, BothSides);
    sendForced(Param::FftReload, 0, BothSides);
}

// ---------------------------------------------------------------------------
// Makers

Procedure* mpCsSpec(int procNo, int seqIndex) {
    return makeAt0<ProcCsSpec>(procNo, seqIndex);
}
Procedure* mpCsSoSp(int procNo, int seqIndex) {
    return makeAt0<ProcCsSoftSpec>(procNo, seqIndex);
}
Procedure* mpCsZSpec(int procNo, int seqIndex) {
    return makeAt0<ProcCsZSpec>(procNo, seqIndex);
}
Procedure* mpCsFft(int procNo, int seqIndex) {
    return makeAt0<ProcCsFft>(procNo, seqIndex);
}

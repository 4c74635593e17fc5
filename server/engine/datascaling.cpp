// Channel lookups, data scaling per product family, ADC calibration, lock-in
// resolutions and the spectroscopy display table.

#include "server/engine/datascaling.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "base/algo.h"
#include "base/params.h"
#include "base/trace.h"
#include "productspec/productspec.h"
#include "server/engine/datamodel.h"
#include "server/engine/procedure.h"
#include "server/engine/prochelpers.h"

// ---------------------------------------------------------------------------
// Channel lookups

namespace {

int channelBit(int channel) {
    return static_cast<int>(1u << (channel % 32));
}

bool isHw1x00(int hw) {
    return hw == 0x1100 || hw == 0x1200 || hw == 0x1300 || hw == 0x1400;
}

// Preamplifier gain: 10^(2 * setting / 4095).
double preampGain(int setting) {
    double g = std::pow(10.0, 2.0 * setting / 4095.0);
    // Settings far outside the 12-bit range underflow to 0 or overflow: neither is a gain.
    if (traceError(std::isfinite(g) && g > 0, "Preamp gain %g out of range ignored", g)) return 1.0;
    return g;
}

}  // namespace

int DataScaling::findChannelsByTrgType(int type, int ordinal) const {
    int mask = 0;
    for (int n = 0; n < valueCount(Param::ChanConnect); ++n) {
        int ord = -1;
        if (productSpecFindTriggerType(_productSpec, val(Param::ChanConnect, n), &ord) != type)
            continue;
        if (ordinal >= 0 && ord != ordinal) continue;
        mask |= channelBit(n);
    }
    return mask;
}

int DataScaling::findChannelsByAdcType(int type, int ordinal) const {
    int mask = 0;
    for (int n = 0; n < valueCount(Param::ChanADC); ++n) {
        int ord = -1;
        if (productSpecFindSignalType(_productSpec, val(Param::ChanADC, n), &ord) != type) continue;
        if (ordinal >= 0 && ord != ordinal) continue;
        mask |= channelBit(n);
    }
    return mask;
}

int DataScaling::findChannelsByAdc(int source) const {
    int mask = 0;
    for (int n = 0; n < valueCount(Param::ChanADC); ++n) {
        if (val(Param::ChanADC, n) == source) mask |= channelBit(n);
    }
    return mask;
}

int DataScaling::findChannelsByAlgorithm(int algorithm) const {
    int mask = 0;
    for (int n = 0; n < valueCount(Param::ChanDGroup); ++n) {
        const DataGroup* g = productSpecFindDGroup(_productSpec, val(Param::ChanDGroup, n));
        if (g && g->algorithm == algorithm) mask |= channelBit(n);
    }
    return mask;
}

int DataScaling::findAlgorithmByChannel(int channel) const {
    const DataGroup* g = productSpecFindDGroup(_productSpec, val(Param::ChanDGroup, channel));
    return g ? g->algorithm : 0;
}

// ---------------------------------------------------------------------------
// Data scaling

bool DataScaling::calcDataScaling(MetaDataSet* set, int signal, int type, int ordinal) {
    if (signal < 0) {
        signal = productSpecFindSignal(_productSpec, type, ordinal);
    } else {
        ordinal = 0;
        type = productSpecFindSignalType(_productSpec, signal, &ordinal);
    }
    int phys = 1, unit = 128, offset = 0, encoding = 0;
    const uint32_t code =
        _productSpec ? static_cast<uint32_t>(static_cast<uint64_t>(_productSpec->code)) : 0;

    if (type == 2) {
        unit = 3200;
    } else if (type == 3) {
        phys = 2147483647;
    } else if (type >= 100 && type <= 102) {
        calcGenericDataScaling(type, ordinal, &phys, &unit, &offset, &encoding);
    } else if (type == 1) {
        // defaults
    } else if (code & 0x22000u) {
        calcDataScalingDravo(type, ordinal, &phys, &unit, &offset, &encoding);
        // A type the product has no source of has no calibration either; a
        // negative index would land on signal 0's entries.
        if (signal >= 0) {
            storeAndSend(Param::SignalUnitOut, unit, signal, CsSide);
            if (!calcAdcCalibration(signal, &phys, &offset, &unit)) return false;
            store(Param::SignalFactor, phys, signal, CsSide);
            store(Param::SignalOffset, offset, signal, CsSide);
            store(Param::SignalUnit, unit, signal, CsSide);
        }
    } else if (code & 0x1000000u) {
        calcDataScalingRaxia(type, ordinal, &phys, &unit, &offset, &encoding);
    } else if (code & 0x2u) {
        calcDataScalingZeph(type, ordinal, &phys, &unit, &offset, &encoding);
    } else if (code & 0x8000C8u) {
        const bool b = code != 0x800000u;
        calcDataScalingUlmar(type, ordinal, b, &phys, &unit, &offset, &encoding);
        if (set && (type == 50 || type == 51)) {
            // The single-channel product keeps its own frame for the two line signals.
            int range = 5, physX = 4, offsetX = 3;
            if (!b) {
                range = type == 50 ? 26 : 19;
                physX = type == 50 ? 25 : 18;
                offsetX = type == 50 ? 13 : 10;
            }
            set->addDate(MetaKey::DataOrder, 2);
            set->addDate(MetaKey::DataRangeX, range);
            set->addDate(MetaKey::DataPhysX, physX);
            set->addDate(MetaKey::DataOffsetX, offsetX);
            set->addDate(MetaKey::DataUnitX, 128);
        }
    } else if (code & 0x4100u) {
        calcDataScalingLomvi(type, ordinal, &phys, &unit, &offset, &encoding);
    } else if (code & 0x20u) {
        calcDataScalingNelko(type, ordinal, &phys, &unit, &offset, &encoding);
    }

    if (set) {
        set->addDate(MetaKey::DataPhysVal, phys);
        set->addDate(MetaKey::DataOffsetVal, offset);
        set->addDate(MetaKey::DataUnitVal, unit);
        set->addDate(MetaKey::DataEncoding, encoding);
    }
    return true;
}

void DataScaling::calcDataScalingDefault(int, int, int* phys, int* unit, int* offset,
                                         int* encoding) {
    *phys = 1;
    *unit = 128;
    *offset = 0;
    *encoding = 0;
}

void DataScaling::calcGenericDataScaling(int type, int, int* phys, int* unit, int* offset,
                                         int* encoding) {
    const int i = type - 100;
    const int mode = val(Param::GenSigKind, i);
    if (mode == 0) {
        calcGenericLinearScaling(i, phys, offset);
    } else if (mode == 1) {
        calcGenericRangeScaling(i, phys, offset);
    }
    *unit = val(Param::GenSigUnit, i);
    *encoding = 0;
}

void DataScaling::calcGenericLinearScaling(int i, int* phys, int* offset) {
    const int a = val(Param::GenSigScaleCoded, i);
    const int b = val(Param::GenSigOffsetCoded, i);
    double scale = 0, off = 0;
    if (a == 0) {
        scale = procDivide(val(Param::GenSigScaleNum, i), val(Param::GenSigScaleDen, i), *phys,
                           "Generic scaling");
    } else if (a == 1) {
        scale = SignalScales::getScale(val(Param::GenSigScaleNum, i));
    }
    if (b == 0) {
        off = procDivide(val(Param::GenSigOffsetNum, i), val(Param::GenSigOffsetDen, i), *offset,
                         "Generic offset");
    } else if (b == 1) {
        off = SignalScales::getOffset(val(Param::GenSigOffsetNum, i));
    }
    *phys = algoNearest(scale);
    *offset = algoNearest(off);
}

void DataScaling::calcGenericRangeScaling(int i, int* phys, int* offset) {
    const double lo = val(Param::GenSigRangeLo, i);
    const double span = static_cast<double>(val(Param::GenSigRangeHi, i)) - lo;
    *phys = algoNearest(procDivide(4294967296.0, span, *phys, "Generic range scaling"));
    *offset = algoNearest(lo);
}

void DataScaling::calcDataScalingUlmar(int type, int, bool b, int* phys, int* unit, int* offset,
                                       int* encoding) {
    switch (type) {
        case 24:
            *phys = b ? 1000000000 : ((val(Param::GetHwType) & 0x10) ? 11340000 : 12352500);
            *unit = 1151;
            *encoding = 5;
            break;
        case 25:
        case 26:
        case 27:
            *phys = 1000000000;
            *unit = 1151;
            *encoding = type == 25 ? 7 : type == 26 ? 9 : 10;
            break;
        case 50:
        case 51:
            *phys = 1;
            *unit = 128;
            *encoding = 0;
            break;
        case 52:
            *phys = algoNearest(8127.3853876112635);
            *unit = 2177;
            *encoding = 0;
            break;
        default:
            break;
    }
    (void)offset;
}

void DataScaling::calcDataScalingLomvi(int type, int ordinal, int* phys, int* unit, int* offset,
                                       int* encoding) {
    switch (type) {
        case 55:
            *unit = 4481;
            *phys = val(Param::ExposureTime);
            break;
        case 56:
            *unit = 898;
            break;
        case 57:
            *unit = 4480;
            break;
        default:
            calcDataScalingUlmar(type, ordinal, true, phys, unit, offset, encoding);
            break;
    }
}

void DataScaling::calcDataScalingNelko(int type, int, int* phys, int* unit, int*, int* encoding) {
    if (type == 10) {
        *phys = 53687091;
        *unit = 640;
    } else if (type == 54) {
        *phys = 6554;
        *unit = 383;
        *encoding = 8;
    }
}

void DataScaling::calcDataScalingZeph(int type, int ordinal, int* phys, int* unit, int*,
                                      int* encoding) {
    const int e = val(Param::RaxiAngleEn);
    const bool f = ordinal == 2 || ordinal == 4;
    if (type == 38) {
        *encoding = 6;
        if (f && e != 0) {
            *phys = 1000;
            *unit = 2430;
        } else {
            *phys = 1000000;
            *unit = 382;
        }
    } else if (type == 43) {
        *phys = 4194;
        *unit = 1406;
    } else if (type == 44) {
        *phys = 1000;
        *unit = 4224;
    }
}

void DataScaling::calcDataScalingRaxia(int type, int ordinal, int* phys, int* unit, int* offset,
                                       int* encoding) {
    const bool angle = val(Param::RaxiAngleAv) != 0 && val(Param::RaxiAngleEn) != 0 && ordinal != 0;
    *offset = 0;
    *encoding = 0;
    switch (type) {
        case 30:
        case 38:
        case 42:
            *phys = angle ? 1000 : 1000000;
            *unit = angle ? 2430 : 382;
            if (type == 38) *encoding = 6;
            break;
        case 31:
        case 32:
        case 34:
        case 35:
            *phys = algoNearest(54613.333333333336);
            *unit = 640;
            break;
        case 37: {
            const double l1 = val(Param::RaxiLambda1), l2 = val(Param::RaxiLambda2);
            *phys = algoNearest(
                procDivide((l2 - l1) * -6.5536e16, l2 * l1, *phys, "Wavelength scaling"));
            *unit = 383;
            break;
        }
        case 39:
        case 40:
            *phys = 100;
            *unit = 1662;
            break;
        case 41:
            *phys = 1000;
            *unit = 1662;
            break;
        default:
            *phys = 1;
            *unit = 128;
            break;
    }
}

void DataScaling::calcDataScalingDravo(int type, int, int* phys, int* unit, int* offset,
                                       int* encoding) {
    *offset = 0;
    *encoding = 0;
    const int hw = val(Param::GetHwType);
    const double pre = hw == 0xC000 ? preampGain(val(Param::InStageGain)) : 1.0;
    double c = 1.0, d = 10.0;
    if (hw == 0xC000) {
        const int range = val(Param::OutStageCoarse);
        c = preampGain(val(Param::OutStageFine)) * (range == 0 ? 1 : range == 1 ? 10 : 100);
        d = val(Param::InStageOn) != 0 ? 1.0 : 10.0;
    }
    auto lockinGain = [this]() {
        calcLockinResolutions(0, nullptr, nullptr);
        return std::ldexp(1.0, std::max(-1000, std::min(1000, val(Param::LkinInShift))));
    };
    auto oscillation = [&]() {
        if (hasValue(Param::LkinInShift)) {
            *phys = algoNearest(lockinGain() * 13421.773 * d * pre);
            *unit = 639;
        } else {
            traceTrace("SIGNAL_AFMAOSC no afm specified");
            *phys = 1;
            *unit = 640;
        }
    };
    switch (type) {
        case 12: {
            const int v = val(Param::ZFullScale);
            if (v >= -99 && v <= 99) {
                *phys = 0;
            } else {
                // 64 bits: small full scales would overflow the product in 32.
                const int64_t q = (static_cast<int64_t>(v / 200) + 0x40000000) / (v / 100);
                *phys = procSat(q * 5000);
            }
            *unit = 382;
            break;
        }
        case 13: {
            const int clock = val(Param::DdsClock);
            if (clock == 0) {
                *phys = 1;
            } else {
                // Bounded before the offset is added, so no exponent overflows the int.
                const int e = std::max(-1100, std::min(1100, val(Param::DdsResolution))) + 21;
                const double x = std::ldexp(1000.0, e);
                *phys = algoNearest(procDivide(x, clock, 1, "DDS scaling"));
            }
            *unit = 897;
            break;
        }
        case 14: {
            calcLockinResolutions(0, nullptr, nullptr);
            const double x = c * (isHw1x00(hw) ? 107374.182 : 429496.73);
            *phys = procTrunc(x);
            *unit = 639;
            break;
        }
        case 15:
            *phys = algoNearest(lockinGain() * 13107.2 * d * pre);
            *unit = 640;
            break;
        case 16:
            oscillation();
            break;
        case 17:
            if (!hasValue(Param::LkinInShift)) {
                *phys = 1;
                *unit = 640;
            } else if (val(Param::LkinSensitivity) != 0) {
                oscillation();
            } else {
                calcLockinResolutions(0, nullptr, nullptr);
                *phys = 1491309;
                *unit = 2432;
            }
            break;
        case 19:
            if (hasValue(Param::LkinInShift)) {
                int out1 = 0, out2 = 0;
                calcLockinResolutions(1, &out1, &out2);
                *phys = (out1 + 10) / 20;
            } else {
                *phys = 1;
            }
            *unit = 640;
            break;
        case 21:
            *phys = 1;
            *unit = 128;
            break;
        case 22:
            *phys = 3277;
            *unit = 640;
            break;
        case 23:
            *phys = 100000;
            *unit = 382;
            break;
        default:
            *phys = 53687091;
            *unit = 640;
            break;
    }
}

bool DataScaling::calcAdcCalibration(int signal, int* phys, int* offset, int* unit) {
    const double g1 = val(Param::AdcGain1, signal), o1 = val(Param::AdcOffset1, signal);
    const double g2 = val(Param::AdcGain2, signal), o2 = val(Param::AdcOffset2, signal);
    const int u = val(Param::AdcUnit, signal);
    const double p = *phys;
    if (traceError(g2 != 0, "ADC calibration of signal %d: gain divisor 0 refused", signal)) {
        return false;
    }
    const double h = g1 / g2;
    const double ph = p * h;
    if (!(std::fabs(ph) <= 2147483647.0)) return false;
    const double q = p * o1 / 1e6 - h * p * o2 / 1e6;
    if (!(std::fabs(q) < 2147483647.0)) return false;

    const int m = algoConvertLegacyUnit(u);
    int v = m == 128 ? u : m;
    const bool invalid = v > 4735 || std::abs((v % 256) - 128) > 8;
    bool resend = false;
    if (invalid) {
        if (u != 128) {
            v = 128;
            resend = true;
        }
    } else if (v == u) {
        if (v != 128) *unit = v;
    } else {
        resend = true;
    }
    if (resend) {
        storeAndSend(Param::AdcUnit, v, signal, BothSides);
        if (v != 128) *unit = v;
    }
    *phys = algoNearest(ph);
    *offset = algoNearest(q);
    return true;
}

void DataScaling::calcLockinResolutions(int lockin, int* out1, int* out2) {
    static const int lockinIds[2][10] = {
        {Param::LckinFIntern, Param::ExcFreq, Param::HfRange, Param::LkinInShift,
         Param::LkinFreqShift, Param::LkinMixShift, Param::LkinFilterShift, Param::LkinOutShift,
         Param::LkinOutRes, Param::DdsClock},
        {0, Param::LfFreq, Param::LfRange, Param::Lkin2InShift, Param::Lkin2FreqShift,
         Param::Lkin2MixShift, Param::Lkin2FilterShift, Param::Lkin2OutShift, Param::Lkin2OutRes,
         Param::GenClock},
    };
    if (traceError(lockin == 0 || lockin == 1, "No lock-in %d", lockin)) {
        internalCheckFailure();
        return;
    }
    const int* id = lockinIds[lockin];
    int f = val(id[1]) / 1000;
    if (id[0] != 0 && val(id[0]) != 0) f = val(id[0]) / 1000;
    int amp = algoNearest(val(id[2]) * 0.25);
    if (lockin == 0 && isHw1x00(val(Param::GetHwType))) {
        amp = algoNearest((val(Param::InStageOn) ? 1 : 10) * 1.05 * val(id[2]) * 0.25);
    }
    const int r = val(id[9]);
    const int s0 = std::max(0, algoLogb(static_cast<unsigned>(4096 / std::max(1, amp))));
    const int m = algoLogb(static_cast<unsigned>(r / std::max(1, f)));
    const int t = s0 - m + 36 > 31 ? 17 : s0 - m + 21;
    int k, u;
    if (m < 8) {
        k = m;
        u = 12;
    } else {
        k = 8;
        u = std::max(0, 20 - m);
    }
    if (out1) *out1 = 759250124;
    if (out2) *out2 = 759250124;
    sendAt(id[3], s0);
    sendAt(id[4], m);
    sendAt(id[5], t + 15);
    sendAt(id[6], k);
    sendAt(id[7], std::min(29, 29 - t - k));
    sendAt(id[8], u);
}

double DataScaling::getAfmInGainFromPreamp() const {
    return val(Param::GetHwType) == 0xC000 ? preampGain(val(Param::InStageGain)) : 1.0;
}

void DataScaling::refreshAfmMetadata(MetaDataSet* out) {
    if (traceError(!out || out->empty(), "refreshAfmMetadata needs an empty set")) {
        internalCheckFailure();
        return;
    }
    for (int type : {15, 16, 17, 19, 20}) {
        const int mask = findChannelsByAdcType(type, -1);
        if (mask == 0) continue;
        MetaDataSet set(mask);
        calcDataScaling(&set, -1, type, 0);
        if (_metaDataMgr) _metaDataMgr->makeNewTag(set);
        if (out) *out = set;
    }
}

void DataScaling::calcSpecDispScaling(int kind, double* scale, int* unit) {
    double s = 1.0;
    int u = 128;
    if (kind >= 0 && kind <= 3) {
        s = 3276.7;
        u = 640;
    } else if (kind == 24 || kind == 27) {
        s = 1000.0;
        u = 896;
    } else if (kind == 26) {
        s = 1000.0;
        u = 381;
    }
    if (scale) *scale = s;
    if (unit) *unit = u;
}

void DataScaling::updateSpecParam(int channel) {
    if (traceError(channel >= 0, "Negative spectroscopy channel %d", channel)) {
        internalCheckFailure();
        return;
    }
    int unit = 128;
    calcSpecDispScaling(val(Param::SpecKind, channel), nullptr, &unit);
    storeAndSend(Param::SpecUnit, unit, channel, CsSide);
}

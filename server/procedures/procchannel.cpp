#include "server/procedures/procchannel.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/algo.h"
#include "base/params.h"
#include "base/telegram.h"
#include "base/trace.h"
#include "productspec/productspec.h"
#include "server/engine/datamodel.h"
#include "server/engine/datascaling.h"
#include "server/engine/fftmeta.h"
#include "server/engine/procgeneric.h"
#include "server/engine/prochelpers.h"
#include "server/engine/setpointunits.h"
#include "server/runtime/telsink.h"

MetaDataSet _scannerMd(255);
MetaDataSet _specMd[SPEC_MD_COUNT] = {MetaDataSet(255), MetaDataSet(255), MetaDataSet(255),
                                      MetaDataSet(255)};
MetaDataSet _stepScanMd(255);
MetaDataSet _raxiPosMd(255);
MetaDataSet _raxiHfMd[RAXI_HF_COUNT] = {MetaDataSet(255), MetaDataSet(255), MetaDataSet(255)};

namespace {

// Channel settings.
// Parameters the channel metadata depends on.
constexpr int TUVO_SIG_OFFSET = 24;

constexpr int MSG_BAD_DGROUP = 1;
constexpr int MSG_SCANNER_RUNS = 257;
constexpr int MSG_SPEC_RUNS = 512;

// Signal and trigger types.
constexpr int SIG_RAXI_POS = 38;
constexpr int SIG_RAXI_HF = 42;
constexpr int SIG_ADC_TIME = 55;
constexpr int SIG_TUVO = 56;
constexpr int SIG_HISTOGRAM = 57;
constexpr int SIG_CAMERA = 58;
constexpr int SIG_ADC_EXP = 59;

// Mask bit n (0 to 31); bit 31 is the sign bit of a mask.
int bit(int n) {
    return static_cast<int>(1u << n);
}

// base << bits, saturated, for shift counts a client sets.
// Truncates toward zero and stops at the ends of 32 bits instead of wrapping.
int truncSat(double x) {
    if (std::isnan(x)) return 0;
    return static_cast<int>(std::max<double>(INT_MIN, std::min<double>(INT_MAX, std::trunc(x))));
}

int shiftLeft(int base, int bits) {
    if (bits <= 0) return base;
    if (bits >= 32) return INT_MAX;
    return procSat(static_cast<int64_t>(base) << bits);
}

int triggerType(const ProductSpec* spec, int source, int* ordinal) {
    *ordinal = 0;
    return productSpecFindTriggerType(spec, source, ordinal);
}

int signalType(const ProductSpec* spec, int source, int* ordinal) {
    *ordinal = 0;
    return productSpecFindSignalType(spec, source, ordinal);
}

void copyKeepingMask(MetaDataSet& set, const MetaDataSet& from) {
    const int mask = set.mask();
    set = from;
    set.setMask(mask);
}

}  // namespace

// ---------------------------------------------------------------------------
// ProcCsEncodings

int64_t ProcCsEncodings::productCode() const {
    return _productSpec ? _productSpec->code : -1;
}

void ProcCsEncodings::scaleForHistogram(MetaDataSet* set) const {
    const int r = val(Param::HistBins);
    const double width = r * std::ldexp(1.0, val(Param::HistBinExp));
    set->addDate(MetaKey::DataOrder, 2);
    set->addDate(MetaKey::DataRangeX, r);
    set->addDate(MetaKey::DataPhysX, truncSat(width));
    set->addDate(MetaKey::DataOffsetX,
                 procSat(static_cast<int64_t>(truncSat(width * 0.5)) - val(Param::HistOffset)));
    set->addDate(MetaKey::DataUnitX, 1148);
}

void ProcCsEncodings::scaleForCam(MetaDataSet* set) const {
    const int a = shiftLeft(128, val(Param::ImageSizeExp));
    set->addDate(MetaKey::DataOrder, 3);
    set->addDate(MetaKey::DataPhysX, a);
    set->addDate(MetaKey::DataPhysY, a);
    set->addDate(MetaKey::DataRangeX, a);
    set->addDate(MetaKey::DataRangeY, a);
    set->addDate(MetaKey::DataOffsetX, 0);
    set->addDate(MetaKey::DataOffsetY, 0);
    set->addDate(MetaKey::DataUnitX, 3712);
    set->addDate(MetaKey::DataUnitVal, 3200);
}

void ProcCsEncodings::scaleForTuvo(MetaDataSet* set, int address, int index) const {
    const int64_t code = productCode();
    if (code & ChanProduct::LomviBit) return scaleForLomviTuvo(set);
    if (code & ChanProduct::OdrinBit) return scaleForOdrinTuvo(set, address, index);
    set->addDate(MetaKey::DataOrder, 2);
    set->addDate(MetaKey::DataRangeX, 1401);
    set->addDate(MetaKey::DataPhysX, 360);
    set->addDate(MetaKey::DataUnitX, 2432);
}

void ProcCsEncodings::scaleForLomviTuvo(MetaDataSet* set) const {
    // A table that marks no source gives no mode, so no encoding.
    int mode = -1;
    for (int i = 0; i < 90 && i < valueCount(Param::AccessorySource); ++i) {
        if (val(Param::AccessorySource, i) == -58) {
            mode = val(Param::AccessoryMode, i);
            break;
        }
    }
    if ((mode >= 0 && mode <= 5) || (mode >= 11 && mode <= 18)) {
        set->addDate(MetaKey::DataRangeX, 1);
        set->addDate(MetaKey::DataPhysX, 1);
        set->addDate(MetaKey::DataUnitX, 128);
    } else if (mode >= 8 && mode <= 10) {
        set->addDate(MetaKey::DataRangeX, 1441);
        set->addDate(MetaKey::DataPhysX, 360);
        set->addDate(MetaKey::DataUnitX, 2432);
    } else {
        return;
    }
    set->addDate(MetaKey::DataOrder, 2);
}

int ProcCsEncodings::findOdrinTuvo(int address, int index) const {
    if (address == Param::TuvoSignal) return index >= 0 && index < 32 ? bit(index) : 0;
    if (address == Param::TuvoMode) {
        int bits = 0;
        const int inputs = std::min(valueCount(Param::TuvoSignal), 32);
        for (int i = 0; i < inputs; ++i) {
            if (static_cast<int64_t>(val(Param::TuvoSignal, i)) ==
                static_cast<int64_t>(index) + 24) {
                bits |= bit(i);
            }
        }
        return bits;
    }
    if (address == Param::ChanADC) {
        int ordinal = 0;
        if (signalType(_productSpec, val(Param::ChanADC, index), &ordinal) != SIG_TUVO) return 0;
        return ordinal >= 0 && ordinal < 32 ? bit(ordinal) : 0;
    }
    return 0;
}

int ProcCsEncodings::findTuvoChannelsByTuvoMap(int mask) const {
    int channels = 0;
    const int inputs = std::min(valueCount(Param::TuvoSignal), 32);
    for (int i = 0; i < inputs; ++i) {
        if ((mask >> i) & 1) channels |= DataScaling(*this).findChannelsByAdcType(SIG_TUVO, i);
    }
    return channels;
}

void ProcCsEncodings::scaleForOdrinTuvo(MetaDataSet* set, int address, int index) const {
    const bool noModes =
        traceError(hasValue(Param::TuvoMode), "ID_ODRIN_ED_GENMD_SELECT not found");
    const bool noInputs = traceError(hasValue(Param::TuvoSignal), "ID_YELT_TUVO_SIG_X not found");
    if (noModes || noInputs) return;
    const int inputs = findOdrinTuvo(address, index);
    if (traceError(inputs != 0, "No TUVO connected")) return;
    const int count = std::min(valueCount(Param::TuvoSignal), 32);
    int lowest = 0;
    for (int i = 0; i < count; ++i) {
        if ((inputs >> i) & 1) {
            lowest = i;
            break;
        }
    }
    // The mode's index comes from parameter values; an input whose source lies
    // below the offset or past the modes has no mode, rather than that of mode 0
    // or an element the image does not hold.
    const int64_t modeIndex =
        static_cast<int64_t>(val(Param::TuvoSignal, lowest)) - TUVO_SIG_OFFSET;
    if (traceError(modeIndex >= 0 && modeIndex < valueCount(Param::TuvoMode),
                   "TUVO input %d: mode index %lld beyond the %d modes", lowest,
                   static_cast<long long>(modeIndex), valueCount(Param::TuvoMode))) {
        return;
    }
    set->setMask(findTuvoChannelsByTuvoMap(inputs));
    const int mode = val(Param::TuvoMode, static_cast<int>(modeIndex));
    struct Encoding {
        int rangeX, physX, unitX, order, offsetX;
    };
    Encoding e{1, 1, 3200, 0, 0};
    if (mode == 3) e = {4801, 360, 2432, 2, 0};
    if (mode == 4) e = {64, 10000, 381, 8, -81920000};
    if (mode == 5) e = {16, 10000, 381, 8, -327680000};
    set->addDate(MetaKey::DataRangeX, e.rangeX);
    set->addDate(MetaKey::DataPhysX, e.physX);
    set->addDate(MetaKey::DataUnitX, e.unitX);
    set->addDate(MetaKey::DataOrder, e.order);
    set->addDate(MetaKey::DataOffsetX, e.offsetX);
}

// ---------------------------------------------------------------------------
// ProcCsChannel

bool ProcCsChannel::setDataTriggerForCh(int k, int trigger, bool fft, MetaDataSet& set) {
    int n = 0, nNew = 0, m = 0;
    const int oldType = triggerType(_productSpec, val(Param::ChanConnect, k), &n);
    const int newType = triggerType(_productSpec, trigger, &nNew);
    const int sigType = signalType(_productSpec, val(Param::ChanADC, k), &m);
    const int points = val(Param::ChanPoints, k);
    const int64_t code = productCode();
    auto refuseChange = [&](int message) {
        sendForced(Param::ChanConnect, k, CsSide);
        postMessage(message, -1);
        return false;
    };

    if (hasValue(Param::ScanState) && (oldType == 1 || newType == 1) &&
        (val(Param::ScanState) & 0x6)) {
        return refuseChange(MSG_SCANNER_RUNS);
    }
    const int mask = set.mask();
    bool done = false;
    if (hasValue(Param::SpecRun)) {
        if ((oldType == 3 && val(Param::SpecRun, n)) ||
            (newType == 3 && val(Param::SpecRun, nNew))) {
            return refuseChange(MSG_SPEC_RUNS);
        }
        if (newType == 3) {
            if (code == ChanProduct::Sweep9 && trigger == 9) {
                set.addDate(MetaKey::DataOrder, 2);
                set.addDate(MetaKey::DataRangeX, 1024);
            } else if (nNew >= 0 && nNew < SPEC_MD_COUNT) {
                copyKeepingMask(set, _specMd[nNew]);
            }
            done = true;
        }
    }
    const int period = val(Param::AdSampleClk) / 1000;
    if (done) {
    } else if (code == ChanProduct::Sweep9 && trigger == 9) {
        set.addDate(MetaKey::DataOrder, 2);
        set.addDate(MetaKey::DataRangeX, 1024);
    } else if (newType == 0 || newType == 11) {
    } else if (newType == 1) {
        copyKeepingMask(set, _scannerMd);
    } else if (newType == 3) {
        if (nNew >= 0 && nNew < SPEC_MD_COUNT) copyKeepingMask(set, _specMd[nNew]);
    } else if (newType == 6) {
        copyKeepingMask(set, _stepScanMd);
    } else if (newType == 5) {
        if (code == ChanProduct::Raxi) {
            if (sigType == SIG_RAXI_POS) set.merge(_raxiPosMd);
            if (sigType == SIG_RAXI_HF && m >= 0 && m < RAXI_HF_COUNT) set.merge(_raxiHfMd[m]);
        } else if (code == ChanProduct::Zeph || code == ChanProduct::Nelko) {
            set.addDate(MetaKey::DataOrder, 0);
            set.addDate(MetaKey::DataPhysX,
                        code == ChanProduct::Zeph ? shiftLeft(40, val(Param::ZephSample)) : 10000);
            set.addDate(MetaKey::DataUnitX, 1150);
            set.addDate(MetaKey::DataOffsetX, 0);
            set.addDate(MetaKey::DataRangeX, 2);
        }
    } else if (newType == 10) {
        set.addDate(MetaKey::DataOrder, 2);
        set.addDate(MetaKey::DataRangeX, 360);
        set.addDate(MetaKey::DataPhysX, 360);
        set.addDate(MetaKey::DataUnitX, 2432);
        set.addDate(MetaKey::DataOffsetX, 180);
    } else if (fft) {
        set.addDate(MetaKey::DataRangeX, procSat(static_cast<int64_t>(val(Param::FftLastBin)) -
                                                 val(Param::FftFirstBin) + 1));
        set.addDate(MetaKey::DataPhysX, val(Param::FftPhysX));
        set.addDate(MetaKey::DataUnitX, 895);
        set.addDate(MetaKey::DataOffsetX, val(Param::FftOffsetX));
        set.addDate(MetaKey::DataOrder, 2);
        set.addDate(MetaKey::DataOffsetVal, 0);
        FftStepScanMeta(*this).fftSetMetaDataPhysX(&set, k,
                                                   procSat(static_cast<int64_t>(period) * points));
    } else {
        const bool zeph = code == ChanProduct::Zeph;
        set.addDate(MetaKey::DataRangeX, 2);
        set.addDate(MetaKey::DataPhysX, procSat(static_cast<int64_t>(period) * points));
        set.addDate(MetaKey::DataUnitX, 1149);
        set.addDate(MetaKey::DataOffsetX, 0);
        set.addDate(MetaKey::DataOrder, newType == 4 ? 1 : 0);
        if (newType == 4 && zeph) {
            set.addDate(MetaKey::DataPhysX, 20);
            set.addDate(MetaKey::DataOffsetX, 20);
        }
    }
    set.setMask(mask);
    storeAndSend(Param::ChanConnect, trigger, k, BothSides, MetaDataSet());
    return true;
}

void ProcCsChannel::setSignal(int k, int v, int oldSignal, int triggerType, MetaDataSet& set) {
    int m = 0, mNew = 0;
    const int oldType = signalType(_productSpec, oldSignal, &m);
    const int newType = signalType(_productSpec, v, &mNew);
    DataScaling(*this).calcDataScaling(&set, v, -1, 0);
    const int period = val(Param::AdSampleClk) / 1000;
    // The point count follows the sample clock; without one it cannot be derived.
    auto storePoints = [&](double physX) {
        if (traceError(period != 0, "Channel %d: no sample clock, points kept", k)) return;
        store(Param::ChanPoints, procTrunc(physX / period), k, BothSides);
    };
    switch (newType) {
        case SIG_ADC_TIME: {
            const double phys = val(Param::ExposureTime) * 1e6;
            set.addDate(MetaKey::DataPhysX, procTrunc(phys));
            storePoints(phys);
            break;
        }
        case SIG_TUVO:
            // The accessory's encoding reads the new source from the image.
            store(Param::ChanADC, v, k, BothSides);
            scaleForTuvo(&set, Param::ChanADC, k);
            store(Param::ChanADC, oldSignal, k, BothSides);
            break;
        case SIG_HISTOGRAM:
            scaleForHistogram(&set);
            break;
        case SIG_CAMERA:
            scaleForCam(&set);
            break;
        case SIG_ADC_EXP: {
            const int phys = procTrunc(std::ldexp(1.0, std::min(val(Param::ExposureExp), 64)) * 5);
            set.addDate(MetaKey::DataPhysX, phys);
            storePoints(phys);
            break;
        }
        default:
            break;
    }
    if (v != oldSignal && triggerType == 2) set.addDate(MetaKey::RestartFrame, 1);
    storeAndSend(Param::ChanADC, v, k, BothSides, set);
    if (hasValue(Param::ScanState)) SetpointUnits(*this).sendSetpoints(false);
    if (productCode() == ChanProduct::Raxi) {
        if (oldType == SIG_RAXI_HF) store(Param::RaxiBatEnab, 0, m, BothSides);
        if (newType == SIG_RAXI_HF) store(Param::RaxiBatEnab, 1, mNew, BothSides);
    }
}

void ProcCsChannel::processCsTelegram(const UcTelegram* telegram, int client) {
    if (!takeClientTelegram(telegram, client, Takes::Set)) return;
    finish();
    const int addr = telegram->Addr;
    const int k = telegram->Index;
    const int v = telegram->Data[0];
    const int64_t code = productCode();

    int n = 0, m = 0;
    int type = triggerType(_productSpec, val(Param::ChanConnect, k), &n);
    const int signal = val(Param::ChanADC, k);
    const int sigType = signalType(_productSpec, signal, &m);
    int points = val(Param::ChanPoints, k);
    MetaDataSet set(bit(k % 32));
    const bool fftChannel = DataScaling(*this).findAlgorithmByChannel(k) == 1;

    switch (addr) {
        case Param::ChanConnect:
            if (setDataTriggerForCh(k, v, fftChannel, set)) type = triggerType(_productSpec, v, &n);
            break;
        case Param::ChanADC:
            return setSignal(k, v, signal, type, set);
        case Param::ChanPoints: {
            points = std::max(v, 1);
            const int64_t physX = static_cast<int64_t>(val(Param::AdSampleClk) / 1000) * points;
            if (type == 2 || (type == 4 && code != ChanProduct::Zeph)) {
                set.addDate(MetaKey::DataPhysX, procSat(physX));
            }
            if (type == 5 && code == ChanProduct::Raxi) {
                if (sigType == SIG_RAXI_POS) set.merge(_raxiPosMd);
                if (sigType == SIG_RAXI_HF && m >= 0 && m < RAXI_HF_COUNT) set.merge(_raxiHfMd[m]);
            }
            if (fftChannel) {
                store(Param::FftReload, 0, 0, BothSides);
                FftStepScanMeta(*this).fftSetMetaDataPhysX(&set, k, procSat(physX));
            }
            break;
        }
        case Param::ChanAvgMax:
        case Param::ChanSamples:
            if (hasValue(Param::SscnState) && val(Param::SscnState) != 0) {
                sendForced(addr, k, CsSide);
                return;
            }
            storeAndSend(addr, v, k, BothSides, set);
            break;
        case Param::ChanDGroup: {
            const DataGroup* group = productSpecFindDGroup(_productSpec, v);
            bool changed = false;
            if (group) {
                changed = setDataTriggerForCh(k, group->trigger, group->algorithm == 1, set);
                type = triggerType(_productSpec, val(Param::ChanConnect, k), &n);
                if (changed) {
                    storeAndSend(Param::ChanDGroup, v, k, CsSide);
                    set.addDate(MetaKey::DataGroup, v);
                }
            } else {
                postMessage(MSG_BAD_DGROUP, v);
            }
            if (!changed) sendForced(Param::ChanDGroup, k, CsSide);
            break;
        }
        case Param::SlaveTrgDivider:
        case Param::SlaveTrgPoints:
            storeAndSend(addr, v, k, BothSides);
            break;
        default:  // 51 is always derived below
            break;
    }

    // Derived values.
    if (type == 1 && hasValue(Param::ScanAvgShift) && val(Param::ScanAvgShift) > 0) {
        points = shiftLeft(1, val(Param::ScanAvgShift));
    } else if (type == 3 && hasValue(Param::SpecAverage)) {
        points = std::max(val(Param::SpecAverage, n), 1);
        if (n >= 0 && n < SPEC_MD_COUNT) _specMd[n].addDate(MetaKey::DataTriggerAux, points);
    } else if (type == 6) {
        points = val(Param::ChanSamples, k);
    }
    const int averaging = val(Param::ChanAvgMax, k);
    set.addDate(MetaKey::DataTriggerAux, 1);
    if (_metaDataMgr) _metaDataMgr->setChannelState(k, type != 0);
    const int exponent = points > 0 ? algoLogb(static_cast<unsigned>(points)) : 0;
    store(Param::ChanPoints, points, k, BothSides);
    store(Param::ChanAverage, std::min(std::max(exponent, 0), averaging ? 100000 : 0), k,
          BothSides);
    store(Param::ChanAvgMax, averaging ? 1 : 0, k, CsSide);
    sendForced(Param::ChanAverage, k, BothSides);
    if (DataScaling(*this).findAlgorithmByChannel(k) == 1) {
        store(Param::FftReload, 0, 0, BothSides);
        FftStepScanMeta(*this).fftCheckFreqTopRange(&set, k);
        const int source = val(Param::ChanADC, k);
        MetaDataSet scaling(set.mask());
        DataScaling(*this).calcDataScaling(&scaling, source, -1, 0);
        FftStepScanMeta(*this).fftSetMetaDataUnitVal(&set, k, val(Param::SignalUnit, source));
        FftStepScanMeta(*this).fftSetMetaDataPhysVal(&set, k, val(Param::SignalFactor, source));
        sendForced(Param::ChanPoints, k, BothSides, set);
        store(Param::FftReload, 1, 0, BothSides);
        sendForced(Param::FftReload, 0, BothSides);
    } else {
        sendForced(Param::ChanPoints, k, BothSides, set);
    }
    if (type == 7) SetpointUnits(*this).updateSlaveTrigger(k);
}

void ProcCsChannel::processUcTelegram(const UcTelegram*) {
    finish();
    traceError(false, "Procedure %d: unexpected reply", number());
}

// ---------------------------------------------------------------------------
// ProcCsGetChannel

void ProcCsGetChannel::processUcTelegram(const UcTelegram* telegram) {
    if (telegram->OpCode == UC_ACK && ucDataWords(telegram) >= 2) {
        const DataGroup* group = productSpecFindDGroupByTrg(_productSpec, telegram->Data[1]);
        if (group) storeAndSend(Param::ChanDGroup, group->id, telegram->Index, BothSides);
    }
    ProcCsGet::processUcTelegram(telegram);
}

// ---------------------------------------------------------------------------
// ProcCsTrigger

void ProcCsTrigger::processCsTelegram(const UcTelegram* telegram, int client) {
    if (!takeClientTelegram(telegram, client, Takes::Set)) return;
    finish();
    const int addr = telegram->Addr;
    const int k = telegram->Index;
    store(addr, telegram->Data[0], k, BothSides);
    sendForced(addr, k, UcSide);
    // The clients always see the trigger idle again.
    storeAndSend(addr, 0, k, CsSide);
}

void ProcCsTrigger::processUcTelegram(const UcTelegram*) {
    finish();
    traceError(false, "Procedure %d: unexpected reply", number());
}

// ---------------------------------------------------------------------------
// Makers

Procedure* mpCsChan(int procNo, int seqIndex) {
    return makeAt0<ProcCsChannel>(procNo, seqIndex);
}
Procedure* mpCsGChan(int procNo, int seqIndex) {
    return makeAt0<ProcCsGetChannel>(procNo, seqIndex);
}
Procedure* mpCsTrg(int procNo, int seqIndex) {
    return makeAt0<ProcCsTrigger>(procNo, seqIndex);
}

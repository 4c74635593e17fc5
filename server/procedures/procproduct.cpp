/*
 * Turns client settings and controller reports of single products into stored parameters and into
 * metadata for the data channels they affect. A handler typically stores the value, fills a
 * MetaDataSet whose mask picks channels by signal or trigger type, and sends a parameter with that
 * set attached. Scalings are worked out from stored parameters, so in most handlers the store has
 * to come before the calculation. The helpers below let a procedure run without a product spec,
 * and the makers at the end create the procedures.
 */
#include "server/procedures/procproduct.h"

#include <algorithm>
#include <cmath>

#include "base/algo.h"
#include "base/params.h"
#include "base/telegram.h"
#include "base/trace.h"
#include "productspec/productspec.h"
#include "server/engine/datamodel.h"
#include "server/engine/datascaling.h"
#include "server/engine/procgeneric.h"
#include "server/engine/prochelpers.h"
#include "server/runtime/telsink.h"

namespace {

// The SIG_ values are matched against a channel's ADC signal type and the TRG_ values against its
// trigger type; the two lookups take plain ints, so a mix-up would compile.
constexpr int SIG_RAXI_LAMBDA = 37;
constexpr int SIG_RAXI_POS = 38;
constexpr int SIG_RAXI_HF = 42;
constexpr int SIG_LIFETIME = 53;
constexpr int SIG_TUVO = 56;
constexpr int SIG_HISTOGRAM = 57;
constexpr int SIG_CAMERA = 58;
constexpr int TRG_RAXI = 5;
constexpr int TRG_SWEEP = 9;
constexpr int KELTC_AXES = 7;

// The value a controller telegram reports: an ACK's comes after its reason.
int reportedValue(const UcTelegram* t) {
    // In an ACK word 0 is the reason, so one with fewer than two words carries no value and gives
    // 0. Any other telegram must hold at least one data word.
    if (t->OpCode == UC_ACK) return ucDataWords(t) >= 2 ? t->Data[1] : 0;
    return t->Data[0];
}

int64_t productCode(const ProductSpec* spec) {
    return spec ? spec->code : -1;
}

// Zero without a product spec, which makes the loops over data channels do nothing.
int dataChannels(const ProductSpec* spec) {
    return spec ? spec->dataChannels : 0;
}

int signalType(const ProductSpec* spec, int source) {
    return productSpecFindSignalType(spec, source);
}

}  // namespace

// ---------------------------------------------------------------------------
// ProcCsRaxi

void ProcCsRaxi::updateSampleTime(int value) {
    // The metadata describes a record of two points, 2^value * 80 ns apart. An exponent of 3 gives
    // 640 in unit 1149. An exponent of 24 gives 1342177280, which is above 1e9, so it becomes
    // 1342177 in unit 1150.
    _raxiPosMd.addDate(MetaKey::DataOrder, 0);
    _raxiPosMd.addDate(MetaKey::DataRangeX, 2);
    _raxiPosMd.addDate(MetaKey::DataOffsetX, 0);
    // The controller takes the exponent mod 32; the value stored stays the one sent.
    double t = std::ldexp(80.0, value & 31);
    int unit = 1149;
    if (t > 1e9) {
        unit = 1150;
        t /= 1000;
    }
    // The unit has to change together with the division by 1000. Even the largest exponent, 31,
    // then gives about 1.7e8, which fits an int.
    _raxiPosMd.addDate(MetaKey::DataUnitX, unit);
    _raxiPosMd.addDate(MetaKey::DataPhysX, algoNearest(t));
    // Both lookups return channel masks, and the AND keeps the channels that have this trigger and
    // also carry the position signal.
    _raxiPosMd.setMask(DataScaling(*this).findChannelsByTrgType(TRG_RAXI, -1) &
                       DataScaling(*this).findChannelsByAdcType(SIG_RAXI_POS, -1));
    storeAndSend(Param::RaxiSampleTime, value, 0, BothSides, _raxiPosMd);
}

void ProcCsRaxi::updateBatchSampleTime(int index, int value) {
    // traceError returns true when its condition does not hold. The check comes first because
    // index later selects an element of _raxiHfMd.
    if (traceError(index >= 0 && index < RAXI_HF_COUNT,
                   "Procedure %d: batch averaging of source %d, there are %d", number(), index,
                   RAXI_HF_COUNT)) {
        postMessage(MSG_ASSERTION, -1);
        return;
    }
    // Stored and sent ahead of the span check, so a span that is too long still reaches both sides
    // as a setting while the metadata stays as it was.
    storeAndSend(Param::RaxiBatAvg, value, index, BothSides);
    double t = std::ldexp(80.0 * 8192, value & 31);
    // The bound keeps the span divided by 1000 at 2e9 or less, so the conversion to int below
    // cannot overflow.
    if (traceError(t < 2e12, "HfData time span too big (%gns, max 1s)", t)) return;
    int unit = 1149;
    if (t > 1e9) {
        t /= 1000;
        unit = 1150;
    }
    MetaDataSet& set = _raxiHfMd[index];
    set.addDate(MetaKey::DataOrder, 2);
    set.addDate(MetaKey::DataRangeX, 8192);
    set.addDate(MetaKey::DataPhysX, algoNearest(t));
    // Half the span, which puts the offset in the middle of the 8192 points. For exponent 0 the
    // span is 655360 and the offset 327680.
    set.addDate(MetaKey::DataOffsetX, algoNearest(t * 0.5));
    set.addDate(MetaKey::DataUnitX, unit);
    set.setMask(DataScaling(*this).findChannelsByTrgType(TRG_RAXI, -1) &
                DataScaling(*this).findChannelsByAdcType(SIG_RAXI_HF, index));
    // The parameter has already gone out without metadata, so the set travels on a Nop, and to the
    // controller side alone.
    sendForced(Param::Nop, 0, UcSide, set);
}

void ProcCsRaxi::processCsTelegram(const UcTelegram* telegram, int client) {
    if (!takeClientTelegram(telegram, client, Takes::Set)) return;
    finish();
    const int k = telegram->Index;
    const int v = telegram->Data[0];
    switch (telegram->Addr) {
        case Param::RaxiSampleTime:
            updateSampleTime(v);
            // Each data channel gets a new flag, 0 as well as 1, so a channel whose source no
            // longer carries the position signal loses its old 1.
            for (int i = 0; i < dataChannels(_productSpec); ++i) {
                storeAndSend(
                    Param::RaxiDataEven,
                    signalType(_productSpec, val(Param::ChanADC, i)) == SIG_RAXI_POS ? 1 : 0, i,
                    BothSides);
            }
            break;
        case Param::RaxiAngleEn: {
            storeAndSend(Param::RaxiAngleEn, v, k, BothSides);
            // The pair of position signals depends on the product: 1 and 2 for Raxi, 2 and 4
            // otherwise. The scaling is calculated for the first of the pair and applied to the
            // channels of both.
            const bool raxi = productCode(_productSpec) == ChanProduct::Raxi;
            const int a = raxi ? 1 : 2;
            const int b = raxi ? 2 : 4;
            MetaDataSet set(DataScaling(*this).findChannelsByAdcType(SIG_RAXI_POS, a) |
                            DataScaling(*this).findChannelsByAdcType(SIG_RAXI_POS, b));
            DataScaling(*this).calcDataScaling(&set, -1, SIG_RAXI_POS, a);
            // A second, forced send of the same parameter, since the storeAndSend above went out
            // before the scaling was calculated.
            sendForced(Param::RaxiAngleEn, k, UcSide, set);
            break;
        }
        case Param::RaxiPosOff:
            // The offset stays on the client side here. It goes to both sides when RaxiPosOffRp
            // arrives with a value other than 0.
            storeAndSend(Param::RaxiPosOff, v, k, CsSide);
            break;
        case Param::RaxiBatAvg:
            updateBatchSampleTime(k, v);
            break;
        case Param::RaxiPosOffRp:
            // A 0 is dropped without being stored. Otherwise the flag goes first and the stored
            // offset follows, forced so that it is sent even if unchanged.
            if (v != 0) {
                storeAndSend(Param::RaxiPosOffRp, v, k, BothSides);
                sendForced(Param::RaxiPosOff, k, BothSides);
            }
            break;
        default:  // 769, 771 to 773: nothing, not even an answer
            break;
    }
}

void ProcCsRaxi::processUcTelegram(const UcTelegram* telegram) {
    finish();
    const int value = reportedValue(telegram);
    const int index = telegram->Index;
    switch (telegram->Addr) {
        case Param::RaxiSampleTime:
            // A report takes the same path as a client's setting, so the value and the new
            // metadata go out to both sides. The RaxiDataEven flags are left alone here.
            updateSampleTime(value);
            break;
        case Param::RaxiBatAvg:
            updateBatchSampleTime(index, value);
            break;
        case Param::RaxiAngleAv: {
            // The controller has just reported this angle, so it is stored for both sides but sent
            // to the clients alone. The scaling follows on a Nop to both sides, calculated for
            // signal 1 and masked for signals 1 and 2.
            store(Param::RaxiAngleAv, value, index, BothSides);
            sendForced(Param::RaxiAngleAv, index, CsSide);
            MetaDataSet set(DataScaling(*this).findChannelsByAdcType(SIG_RAXI_POS, 1) |
                            DataScaling(*this).findChannelsByAdcType(SIG_RAXI_POS, 2));
            DataScaling(*this).calcDataScaling(&set, -1, SIG_RAXI_POS, 1);
            sendForced(Param::Nop, 0, BothSides, set);
            break;
        }
        default:
            traceError(false, "Procedure %d: unexpected reply", number());
            break;
    }
}

// ---------------------------------------------------------------------------
// ProcCsFixRaxi, ProcCsRaxiAngle, ProcCsRaxoLambda

void ProcCsFixRaxi::processCsTelegram(const UcTelegram* telegram, int client) {
    // Another address is refused before any trigger is sent again.
    if (telegram->Addr != Param::AsyncEn) return refuse(telegram, "not the asynchronous mode");
    if (telegram->OpCode == UC_SET && telegram->Data[0] != 0) {
        // Every channel's trigger again, so the controller starts from a known state.
        for (int i = 0; i < valueCount(Param::ChanConnect); ++i)
            sendForced(Param::ChanConnect, i, UcSide);
        // The synchronous enable reaches the controller as 1 before the base class handles the
        // asynchronous mode itself. Switching the mode off, or a telegram that is not a set, goes
        // straight to the base class.
        store(Param::RaxiSyncEn, 1, 0, BothSides);
        sendForced(Param::RaxiSyncEn, 0, UcSide);
    }
    ProcCsSet::processCsTelegram(telegram, client);
}

void ProcCsRaxiAngle::processUcTelegram(const UcTelegram* telegram) {
    finish();
    const int index = telegram->Index;
    // A failed read tells nothing about the angle: the value stays unknown and the
    // scaling as it was, and the clients learn the reason.
    if (telegram->OpCode == UC_ACK && ucDataWords(telegram) >= 1 &&
        telegram->Data[0] != UC_REASON_OK) {
        traceError(false, "UC Ack: Operation failed: %s, adr:0x%X",
                   tracePrintReason(telegram->Data[0]), static_cast<unsigned>(telegram->Addr));
        // The answer carries the reason and the ACK's second word, or 0 if the ACK holds the
        // reason alone.
        const int32_t value = reportedValue(telegram);
        telSink()->sendAck(nullptr, 0, telegram->Addr, index, 0, telegram->Data[0], &value, 1);
        return;
    }
    // Store before scaling: calcDataScaling is given no angle, so it can learn of a new one
    // through the stored parameters alone.
    store(Param::RaxiAngleAv, reportedValue(telegram), index, BothSides);
    sendForced(Param::RaxiAngleAv, index, BothSides);
    MetaDataSet set(DataScaling(*this).findChannelsByAdcType(SIG_RAXI_POS, 1) |
                    DataScaling(*this).findChannelsByAdcType(SIG_RAXI_POS, 2));
    DataScaling(*this).calcDataScaling(&set, -1, SIG_RAXI_POS, 1);
    sendForced(Param::Nop, 0, BothSides, set);
}

void ProcCsRaxoLambda::processUcTelegram(const UcTelegram* telegram) {
    finish();
    const int addr = telegram->Addr;
    // Two wavelength addresses are served. Anything else is reported and dropped before it can be
    // stored under a foreign address.
    if (addr != Param::RaxiLambda1 && addr != Param::RaxiLambda2) {
        postMessage(MSG_ASSERTION, -1);
        traceTelError(false, "Not a wavelength report", telegram);
        return;
    }
    // The wavelength has to be stored before the scaling is calculated, because it is not passed
    // on as an argument. The forced send then carries wavelength and scaling together.
    store(addr, reportedValue(telegram), telegram->Index, BothSides);
    MetaDataSet set(DataScaling(*this).findChannelsByAdcType(SIG_RAXI_LAMBDA, -1));
    DataScaling(*this).calcDataScaling(&set, -1, SIG_RAXI_LAMBDA, 0);
    sendForced(addr, telegram->Index, BothSides, set);
}

// ---------------------------------------------------------------------------
// ProcCsVorme

void ProcCsVorme::processCsTelegram(const UcTelegram* telegram, int client) {
    // The base class handles the telegram first, so the capacitance, inductance and frequency read
    // below already include what the client has just set.
    ProcCsSet::processCsTelegram(telegram, client);
    const int k = telegram->Index;
    const double c = val(Param::VormdCap, k);
    const double l = val(Param::VormdInduct, k);
    double f = val(Param::VormdFreq, k);
    // A capacitance or inductance of zero or below has no resonance to derive from,
    // even where two negative values would give a positive product.
    if (traceError(c > 0 && l > 0, "Vormd axis %d: no resonance for C %g, L %g", k, c, l)) return;
    // s is the square root of L times C in seconds and fr the resonance 1 / (2 pi s) in hertz. C
    // 100 and L 10 give s = 1e-6 and fr = 159155.
    const double s = std::sqrt(c * l * 1e-15);
    const double fr = 1 / s * 0.5 / 3.141592653589793;
    // The drive frequency is raised to the resonance if it lies below it. A higher setting is
    // kept.
    if (fr > f) {
        f = algoNearest(fr);
        storeAndSend(Param::VormdFreq, static_cast<int>(f), k, BothSides);
    }
    // A very low resonance can round to 0, so this has to stand before the division by f.
    if (traceError(f > 0, "Vormd axis %d: frequency %g too low", k, f)) return;
    // A quarter period plus 110 ns, then counted in steps of 20 ns less 12. With s = 1e-6 and f =
    // 1000000, tq is 360 ns, n is 18 - 12 = 6 and the amplitude is about 12821.
    const double tq = 1 / (4 * f) + 1.1e-7;
    const int n = algoNearest(tq / 2e-8 - 12);
    // The amplitude reaches its cap of 100000 once 1 - cos(tq / s) is 0.5, that is from tq / s =
    // pi / 3 upwards.
    const int a = std::min(algoNearest((1 - std::cos(tq / s)) * 200000), 100000);
    storeAndSend(Param::VormdCloseT, n, k, BothSides);
    storeAndSend(Param::VormdPhaseT, n, k, BothSides);
    storeAndSend(Param::VormdAmpl, a, k, BothSides);
}

// ---------------------------------------------------------------------------
// ProcCsKeltc

void ProcCsKeltc::processUcTelegram(const UcTelegram* telegram) {
    const int addr = telegram->Addr;
    const int k = telegram->Index;
    // Words are held for the seven axes only: another index is refused as a plain
    // report's would be, before anything is stored or compared.
    if (traceTelError(k >= 0 && k < KELTC_AXES && k < valueCount(addr), "Invalid index in UC TELL",
                      telegram)) {
        finish();
        return;
    }
    const int b = telegram->Data[0];
    // Read before storeAndSend replaces it, or a change of the status word could not be noticed
    // below.
    const int before = val(addr, k);
    storeAndSend(addr, b, k, CsSide);
    if (addr == Param::KeltStatus && b != before) {
        // Each entry ties a parameter address to its bit in the status word. A new status of
        // 0x0102 has bits 1 and 8 set, so 1046 and 1030 become 1 and the other six become 0.
        const struct {
            int address;
            int bit;
        } flags[] = {{1029, 0}, {1046, 1},  {1047, 2},  {1030, 8},
                     {1042, 9}, {1044, 12}, {1043, 10}, {1091, 11}};
        for (const auto& f : flags) storeAndSend(f.address, (b >> f.bit) & 1, k, CsSide);
    }
    finish();
}

// ---------------------------------------------------------------------------
// ProcCsZeph

void ProcCsZeph::processCsTelegram(const UcTelegram* telegram, int client) {
    const int addr = telegram->Addr;
    if (addr == Param::ZephMode) {
        // The base class handles the mode itself; the loop then marks the data channels that carry
        // the position signal.
        ProcCsSet::processCsTelegram(telegram, client);
        for (int i = 0; i < dataChannels(_productSpec); ++i) {
            storeAndSend(Param::RaxiDataEven,
                         signalType(_productSpec, val(Param::ChanADC, i)) == SIG_RAXI_POS ? 1 : 0,
                         i, BothSides);
        }
    } else if (addr == Param::ZephSample && telegram->OpCode == UC_SET) {
        // This branch does not go through takeClientTelegram or the base class, so it notes the
        // client itself.
        _client = client;
        // The limits keep the shift below in range: 40 << 16 is 2621440. The clamped exponent is
        // also what is stored and sent, so a client that asks for 20 gets 16 back.
        const int n = std::max(0, std::min(telegram->Data[0], 16));
        MetaDataSet set(DataScaling(*this).findChannelsByAdcType(SIG_RAXI_POS, -1));
        set.addDate(MetaKey::DataOrder, 0);
        set.addDate(MetaKey::DataPhysX, 40 << n);
        set.addDate(MetaKey::DataUnitX, 1150);
        set.addDate(MetaKey::DataOffsetX, 0);
        set.addDate(MetaKey::DataRangeX, 2);
        storeAndSend(Param::ZephSample, n, telegram->Index, BothSides, set);
    } else {
        return refuse(telegram, "not a sample parameter");
    }
    finish();
}

// ---------------------------------------------------------------------------
// ProcCsLomvi

void ProcCsLomvi::processCsTelegram(const UcTelegram* telegram, int client) {
    if (!takeClientTelegram(telegram, client, Takes::Set)) return;
    finish();
    const int addr = telegram->Addr;
    const int k = telegram->Index;
    const int v = telegram->Data[0];
    // The comparison relies on the histogram parameters having consecutive addresses from
    // HistBinExp to HistBins.
    if (addr >= Param::HistBinExp && addr <= Param::HistBins) {
        MetaDataSet set(DataScaling(*this).findChannelsByAdcType(SIG_HISTOGRAM, k));
        // In each branch the value is stored before the scaling is calculated, since the scaling
        // calls are not given the new value.
        store(addr, v, k, BothSides);
        scaleForHistogram(&set);
        sendForced(addr, k, BothSides, set);
        storeAndSend(addr, v, k, BothSides, set);
    } else if (addr == Param::TuvoSignal || addr == Param::TuvoMode) {
        MetaDataSet set(DataScaling(*this).findChannelsByAdcType(SIG_TUVO, k));
        store(addr, v, k, BothSides);
        scaleForTuvo(&set, addr, k);
        storeAndSend(addr, v, k, BothSides, set);
        sendForced(addr, k, BothSides, set);
    } else if (addr == Param::ImageSizeExp) {
        MetaDataSet set(DataScaling(*this).findChannelsByAdcType(SIG_CAMERA, k));
        store(addr, v, k, BothSides);
        scaleForCam(&set);
        sendForced(addr, k, BothSides, set);
        storeAndSend(addr, v, k, BothSides, set);
    }
}

// ---------------------------------------------------------------------------
// ProcCsFlim

void ProcCsFlim::processCsTelegram(const UcTelegram* telegram, int client) {
    if (!takeClientTelegram(telegram, client, Takes::Set)) return;
    finish();
    // The mask keeps the shift between 0 and 31, where shifting a 64-bit one is well defined.
    const int x = val(Param::FlimRangeX), y = val(Param::FlimRangeY), n = val(Param::FlimBins),
              s = val(Param::FlimBinShift) & 31;
    const int mask = DataScaling(*this).findChannelsByAdcType(SIG_LIFETIME, -1);
    traceTrace("FLIM channel:0x%x", static_cast<unsigned>(mask));
    traceTrace("FLIM bins: %d", n);
    // Total width of the Z axis, bins times 2^shift: 256 bins with a shift of 4 give 4096. The
    // product is formed in 64 bits and saturated, because large settings exceed an int.
    const int z = procSat(static_cast<int64_t>(n) * (int64_t{1} << s));
    MetaDataSet set(mask);
    set.addDate(MetaKey::DataOrder, 3);
    set.addDate(MetaKey::DataPhysX, x);
    set.addDate(MetaKey::DataPhysY, y);
    set.addDate(MetaKey::DataUnitX, 128);
    // X, Y and Z each take half their extent as offset.
    set.addDate(MetaKey::DataOffsetX, x / 2);
    set.addDate(MetaKey::DataOffsetY, y / 2);
    set.addDate(MetaKey::DataRangeX, x);
    set.addDate(MetaKey::DataRangeY, y);
    set.addDate(MetaKey::DataRangeZ, n);
    set.addDate(MetaKey::DataPhysZ, z);
    set.addDate(MetaKey::DataOffsetZ, z / 2);
    set.addDate(MetaKey::DataUnitZ, 1148);
    storeAndSend(telegram->Addr, telegram->Data[0], telegram->Index, BothSides, set);
}

// ---------------------------------------------------------------------------
// ProcCsYonz

void ProcCsYonz::processCsTelegram(const UcTelegram* telegram, int client) {
    if (!takeClientTelegram(telegram, client, Takes::Set)) return;
    finish();
    // Stored first, so that the start, stop and step count read below include this telegram's
    // value.
    storeAndSend(telegram->Addr, telegram->Data[0], telegram->Index, BothSides);
    constexpr double K = 85.89934592;  // DDS units per Hz: 2^32 / 50 MHz
    // At least one step, because the step width is a division by e.
    const int e = std::max(val(Param::SweepSteps), 1);
    // Start and stop are converted to whole DDS units before the step is derived, so rounding
    // happens where the registers round. 1000 to 2000 Hz in 1000 steps gives f = 85899, g = 171799
    // and h = 86.
    int f = algoNearest(val(Param::SweepStartHz) * K);
    const int g = algoNearest(val(Param::SweepStopHz) * K);
    int h = algoNearest((static_cast<double>(g) - f) / e);
    f = std::max(f, 0);
    // A stop below the start gives a step of 0, and the sweep then stays at its start frequency.
    h = std::max(h, 0);
    // Converted back from the register values, so clients see what is really swept. In the example
    // above the rounded step of 86 moves the stop from 2000 to 2001 Hz.
    const int l = algoNearest(f / K);
    const int m = algoNearest((f + static_cast<double>(h) * e) / K);
    const double span = static_cast<double>(m) - l;
    MetaDataSet set(DataScaling(*this).findChannelsByTrgType(TRG_SWEEP, -1));
    set.addDate(MetaKey::DataOrder, 2);
    set.addDate(MetaKey::DataPhysX, procSat(static_cast<int64_t>(span)));
    set.addDate(MetaKey::DataUnitX, 896);
    set.addDate(MetaKey::DataOffsetX, algoNearest(span * 0.5 + l));
    set.addDate(MetaKey::DataRangeX, e);
    storeAndSend(Param::SweepStartHz, l, 0, CsSide);
    storeAndSend(Param::SweepStopHz, m, 0, CsSide);
    storeAndSend(Param::SweepSteps, e, 0, CsSide);
    storeAndSend(Param::SweepFreqReg, f, 0, BothSides);
    // The metadata goes out with the step, after the other sweep parameters have been updated.
    storeAndSend(Param::SweepMeta, h, 0, BothSides, set);
}

// ---------------------------------------------------------------------------
// ProcCsQrng

void ProcCsQrng::processCsTelegram(const UcTelegram* telegram, int client) {
    if (!takeClientTelegram(telegram, client, Takes::Set)) return;
    finish();
    const int addr = telegram->Addr;
    const int k = telegram->Index;
    const int v = telegram->Data[0];
    // The starting mask of 255 remains for an address without a case of its own; each case below
    // replaces it.
    MetaDataSet set(255);
    auto numerator = [&](int mask, double num, double den) {
        set.setMask(mask);
        // A divisor of zero leaves the scale as it was rather than sending infinity.
        if (traceError(den != 0, "Random-number channels: divisor 0 for %d", addr)) return;
        set.addDate(MetaKey::DataPhysValNumerator, algoNearest(num / den));
    };
    // This telegram is stored after the switch, so this is the width in force before it. The
    // QrngWide case therefore takes its factor from v. With rate 4 the numerator is 5 when wide
    // and 1280 otherwise.
    const double wide = val(Param::QrngWide) ? 20 : 5120;
    switch (addr) {
        case Param::QrngRate:
            numerator(1, wide, v);
            break;
        case Param::QrngWide:
            // Mask 41 is 1 + 8 + 32, the channels of the other three cases together, since the
            // width affects them all.
            numerator(41, (v ? 1 : 256) * 20.0, val(Param::QrngRate));
            break;
        case Param::QrngSetting2:
            numerator(8, wide, v);
            break;
        case Param::QrngSetting1:
            numerator(32, wide, v);
            break;
        default:
            break;
    }
    store(addr, v, k, BothSides);
    sendForced(addr, k, BothSides, set);
}

// ---------------------------------------------------------------------------
// Makers

Procedure* mpCsRaxi(int procNo, int seqIndex) {
    // The constructors take the procedure number alone; the sequence index goes to makeAt0.
    return makeAt0<ProcCsRaxi>(procNo, seqIndex);
}
Procedure* mpCsFixRaxi(int procNo, int seqIndex) {
    return makeAt0<ProcCsFixRaxi>(procNo, seqIndex);
}
Procedure* mpCsRaxiAngle(int procNo, int seqIndex) {
    return makeAt0<ProcCsRaxiAngle>(procNo, seqIndex);
}
Procedure* mpCsRaxoLambda(int procNo, int seqIndex) {
    return makeAt0<ProcCsRaxoLambda>(procNo, seqIndex);
}
Procedure* mpCsVorme(int procNo, int seqIndex) {
    return makeAt0<ProcCsVorme>(procNo, seqIndex);
}
Procedure* mpCsKeltc(int procNo, int seqIndex) {
    return makeAt0<ProcCsKeltc>(procNo, seqIndex);
}
Procedure* mpCsZeph(int procNo, int seqIndex) {
    return makeAt0<ProcCsZeph>(procNo, seqIndex);
}
Procedure* mpCsLomvi(int procNo, int seqIndex) {
    return makeAt0<ProcCsLomvi>(procNo, seqIndex);
}
Procedure* mpCsYonz(int procNo, int seqIndex) {
    return makeAt0<ProcCsYonz>(procNo, seqIndex);
}
Procedure* mpCsQrng(int procNo, int seqIndex) {
    return makeAt0<ProcCsQrng>(procNo, seqIndex);
}
Procedure* mpCsFlim(int procNo, int seqIndex) {
    return makeAt0<ProcCsFlim>(procNo, seqIndex);
}

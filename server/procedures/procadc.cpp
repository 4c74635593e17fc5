#include "server/procedures/procadc.h"

#include <cmath>
#include <cstdint>

#include "base/params.h"
#include "base/telegram.h"
#include "base/trace.h"
#include "server/engine/datascaling.h"
#include "server/engine/fftmeta.h"
#include "server/engine/prochelpers.h"
#include "server/engine/setpointunits.h"
#include "server/procedures/procgenreg.h"
#include "server/procedures/proclkin.h"
#include "server/procedures/procreg.h"

namespace {
constexpr int META_EXPOSURE = 8196;
constexpr int FFT_ALGORITHM = 1;

int saturated(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return 2147483647;
    if (x <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(x);
}

}  // namespace

void ProcCsAdc::processCsTelegram(const UcTelegram* telegram, int client) {
    if (!takeClientTelegram(telegram, client, Takes::AnyOpcode)) return;
    const int address = telegram->Addr;
    const int index = telegram->Index;
    if (telegram->OpCode == UC_GET) {
        DataScaling(*this).calcDataScaling(nullptr, index, -1, 0);
        sendForced(address, index, CsSide);
        finish();
        return;
    }
    if (telegram->OpCode != UC_SET && telegram->OpCode != UC_TELL) {
        _client = -1;
        return refuse(telegram, "unexpected opcode");
    }
    const int value = telegram->Data[0];
    switch (address) {
        case Param::TdcExp:
        case Param::ExposureTime:
            setExposure(address, value, index);
            break;
        case Param::ExposureExp:
            setExposureExponent(value, index);
            break;
        case Param::Type56Setting: {
            MetaDataSet set(DataScaling(*this).findChannelsByAdcType(56, -1));
            storeAndSend(address, value, index, CsSide);
            store(address, value, index, CsSide);
            DataScaling(*this).calcDataScaling(&set, -1, 56, 0);
            storeAndSend(address, value, index, BothSides, set);
            break;
        }
        default:
            setInputSetting(address, value, index);
            break;
    }
    finish();
}

void ProcCsAdc::setPoints(int mask, double exposureUs) {
    // The sample period's divisor is set by clients; a period below 1000 would divide by 0.
    const double n =
        procDivide(exposureUs, val(Param::AdSampleClk) / 1000, NAN, "Points per channel");
    if (std::isnan(n)) return;  // the channels keep their points
    for (int c = 0; c < 32; ++c) {
        if ((static_cast<unsigned>(mask) >> c) & 1u)
            storeAndSend(Param::ChanPoints, saturated(n), c, BothSides);
    }
}

void ProcCsAdc::setExposure(int address, int value, int index) {
    const int channels = DataScaling(*this).findChannelsByAdcType(55, -1);
    const int other = address == Param::TdcExp ? Param::ExposureTime : Param::TdcExp;
    storeAndSend(address, value, index, CsSide);
    storeAndSend(other, value, index, BothSides);
    store(address, value, index, CsSide);
    MetaDataSet set(channels);
    DataScaling(*this).calcDataScaling(&set, -1, 55, 0);
    const double us = static_cast<double>(value) * 1e6;
    set.addDate(META_EXPOSURE, saturated(us));
    storeAndSend(address, value, index, BothSides, set);
    setPoints(channels, us);
}

void ProcCsAdc::setExposureExponent(int value, int index) {
    const int channels = DataScaling(*this).findChannelsByAdcType(59, -1);
    storeAndSend(Param::ExposureExp, value, index, CsSide);
    store(Param::ExposureExp, value, index, CsSide);
    MetaDataSet set(channels);
    DataScaling(*this).calcDataScaling(&set, -1, 59, 0);
    // Clamped so a wild exponent saturates instead of overflowing.
    const int exposure = saturated(std::ldexp(5.0, value < -64 ? -64 : value > 64 ? 64 : value));
    set.addDate(META_EXPOSURE, exposure);
    storeAndSend(Param::ExposureExp, value, index, BothSides, set);
    setPoints(channels, exposure);
}

void ProcCsAdc::setInputSetting(int address, int value, int index) {
    const int old = val(address, index);
    storeAndSend(address, value, index, CsSide);
    const int fed = DataScaling(*this).findChannelsByAdc(index);
    const int fft = DataScaling(*this).findChannelsByAlgorithm(FFT_ALGORITHM);
    MetaDataSet set(fed & ~fft);
    if (!DataScaling(*this).calcDataScaling(&set, index, -1, 0)) {
        storeAndSend(address, old, index, CsSide);
        return;
    }
    sendForced(UcAddr::NOOP, 0, UcSide, set);
    for (int c = 0; c <= 30; ++c) {
        if (!((static_cast<unsigned>(fed & fft) >> c) & 1u)) continue;
        storeAndSend(Param::FftReload, 0, 0, BothSides);
        MetaDataSet one(static_cast<int>(1u << c));
        FftStepScanMeta(*this).fftCheckFreqTopRange(&one, c);
        FftStepScanMeta(*this).fftSetMetaDataUnitVal(&one, c, val(Param::SignalUnit, index));
        FftStepScanMeta(*this).fftSetMetaDataPhysVal(&one, c, val(Param::SignalFactor, index));
        sendForced(UcAddr::NOOP, 0, UcSide, one);
    }
    SetpointUnits(*this).sendSetpoints(false);
    // The gain procedures recompute their registers on this procedure's images.
    ProcCsReg reg(1);
    reg.setContext(&context());
    reg.actualizekPkI();
    ProcCsAReg amplitude(1);
    amplitude.setContext(&context());
    amplitude.actualizekPkI();
    ProcCsLkin lockin(1);
    lockin.setContext(&context());
    lockin.actualizekPkI();
    ProcCsGenReg gen(1);
    gen.setContext(&context());
    gen.actualizekPkI(0);
    gen.actualizekPkI(1);
    FftStepScanMeta(*this).StepScanActualizeX();
    FftStepScanMeta(*this).StepScanActualizeY();
}

void ProcCsAdc::processUcTelegram(const UcTelegram* telegram) {
    finish();
    if (traceError(telegram->Addr == Param::SignalReadout, "Procedure %d: unexpected telegram",
                   number()))
        return;
    if (traceError(ucDataWords(telegram) >= 1, "Procedure %d: readout without data", number())) {
        return;
    }
    const int i = telegram->Index;
    const double phys =
        procDivide((static_cast<double>(telegram->Data[0]) - val(Param::SignalOffset, i)) * 1e6,
                   val(Param::SignalFactor, i), NAN, "Signal readout");
    if (!std::isnan(phys)) {
        storeAndSend(Param::SignalReadout, saturated(phys), i, CsSide);
        sendForced(Param::SignalReadout, i, CsSide);
    }
    storeAndSend(Param::SignalReadoutUnit, val(Param::SignalUnit, i), i, CsSide);
    sendForced(Param::SignalReadoutUnit, i, CsSide);
}

void ProcCsAdcExtTF::processCsTelegram(const UcTelegram* telegram, int client) {
    if (!takeClientTelegram(telegram, client, Takes::SetOrTell)) return;
    finish();
    const int address = telegram->Addr;
    const int i = telegram->Index;
    const int old = val(address, i);
    const int oldGain = val(Param::AdcGain2, i), oldOffset = val(Param::AdcOffset2, i);
    storeAndSend(address, telegram->Data[0], i, CsSide);
    const int t = val(Param::AdcTransferFct, i);
    if (traceError(t == 0 || t == 1, "ADC %d: no transfer function %d", i, t)) {
        storeAndSend(address, old, i, CsSide);
        return;
    }
    storeAndSend(Param::AdcGain2, val(t == 0 ? 657 : 659, i), i, CsSide);
    storeAndSend(Param::AdcOffset2, val(t == 0 ? 658 : 660, i), i, CsSide);
    MetaDataSet set(DataScaling(*this).findChannelsByAdc(i) &
                    ~DataScaling(*this).findChannelsByAlgorithm(FFT_ALGORITHM));
    if (!DataScaling(*this).calcDataScaling(&set, i, -1, 0)) {
        // The scaling keeps the transfer function that worked.
        storeAndSend(Param::AdcGain2, oldGain, i, CsSide);
        storeAndSend(Param::AdcOffset2, oldOffset, i, CsSide);
        storeAndSend(address, old, i, CsSide);
        return;
    }
    sendForced(UcAddr::NOOP, 0, UcSide, set);
    SetpointUnits(*this).sendSetpoints(false);
}

Procedure* mpCsAdc(int procNo, int seqIndex) {
    return makeAt0<ProcCsAdc>(procNo, seqIndex);
}
Procedure* mpCsAdcExtTF(int procNo, int seqIndex) {
    return makeAt0<ProcCsAdcExtTF>(procNo, seqIndex);
}

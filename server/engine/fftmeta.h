#pragma once
// The metadata of FFT data channels (resolution, physical value, unit, size, frequency
// range) and of step scans.
// Procedures use it for the time of a call: `FftStepScanMeta(*this).name(...)`; it works on the
// procedure's own images and value services.

#include "server/engine/procpart.h"

struct UcTelegram;

class FftStepScanMeta : public ProcPart {
public:
    explicit FftStepScanMeta(Procedure& host) : ProcPart(host) {}

    void fftAdaptResolution(int channel);
    void fftSetMetaDataPhysVal(MetaDataSet* set, int channel, int value);
    void fftChangeYScaling(MetaDataSet* set, int channel, int mode);
    void fftSetMetaDataUnitVal(MetaDataSet* set, int channel, int unit);
    void fftCalculateSize(MetaDataSet* set, int channel);
    void fftCheckFreqTopRange(MetaDataSet* set, int channel);
    void fftSetMetaDataPhysX(MetaDataSet* set, int channel, int period);
    static int StepScanCalcPrefixIncr(double step, int prefix);
    void StepScanSetMeta(MetaDataSet* set);
    void StepScanActualizeX();
    void StepScanActualizeY();
};

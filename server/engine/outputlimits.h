#pragma once
// The Z limits of the regulator and of spectroscopy and paths, slope compensation, the
// piezo transfer function, and the limits of the generic DACs, the excitation amplitude and
// the cross-link outputs.
// Procedures use it for the time of a call: `OutputLimits(*this).name(...)`; it works on the
// procedure's own images and value services.

#include "server/engine/procpart.h"

struct UcTelegram;

class OutputLimits : public ProcPart {
public:
    explicit OutputLimits(Procedure& host) : ProcPart(host) {}

    int getZMinM() const;
    int getZMaxM() const;
    static int getZMinM(int mode, int a, int b);
    static int getZMaxM(int mode, int a, int b);
    void checkZlimits(int changed);
    // Returns whether a usable Z range remains; dryRun only computes.
    bool calcInternalZLimits(bool dryRun, int slopeX, int slopeY, int* range, int* maximum,
                             int* minimum);
    int calcZOffset() const;
    int calcZRange() const;
    bool checkZInAllowedRange(bool alternative) const;
    bool checkZInRegulatorLimits() const;
    bool checkZSpecStartEnd(int channel) const;
    bool checkPathWithZSpecForLimits() const;
    // Returns the telegram's first data word.
    int limitZSpecStartEnd(const UcTelegram* telegram);
    bool updateSlopeComp();
    void changePiezoTransferFct();
    int interpolate1(int t, int t0, int t1, int address) const;
    double interpolateGain(int t, int t0, int t1, int gainAddress, int rangeAddress) const;
    void limitGenDacs();
    // Whether the excitation amplitude had to be lowered.
    bool limitLfAmpl();
    void getCrosslinkOutputLimits(int k, int* minimum, int* maximum) const;
    void limitCrosslinkMinMax(int k);
    void limitDacSpecStartEnd();
};

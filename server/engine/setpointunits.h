#pragma once
// Set points and their display values, slave triggers, Q control, filter coefficients
// and the unit conversions of the Z output and the DACs.
// Procedures use it for the time of a call: `SetpointUnits(*this).name(...)`; it works on the
// procedure's own images and value services.

#include "server/engine/procpart.h"

struct UcTelegram;

class SetpointUnits : public ProcPart {
public:
    explicit SetpointUnits(Procedure& host) : ProcPart(host) {}

    void sendSingleSetpoint(int display, int index, int filterIndex, int signal, int reg,
                            int unitAddr, int physAddr, int offsetAddr, bool noOffset);
    void sendSetpointDisp(int display, int index, int filterIndex, int signal, int reg,
                          int unitAddr, int physAddr, int offsetAddr, bool noOffset);
    void sendSetpoints(bool toDisplay);
    void updateSlaveTrigger(int channel);
    // Finishes the procedure.
    void calcQControl(bool outputOnly);
    void calcFirCoeff(int sampleRate, int cutoff);
    void calcIirCoeff(int sampleRate, int cutoff, int order);
    int mHz2Da(int millihertz) const;
    // Z output units to picometres and back (scale from parameter 4150).
    int v2pm_Z(int units) const;
    int pm2V_Z(int picometres) const;
    int uV2Dac(double microvolts) const;
    double dac2uV(int dac) const;
};

#pragma once
// ProcCsAdc keeps the data scaling of the measured signals in step with the
// acquisition settings clients change (exposure, points per channel, per-ADC input
// settings, after which every regulator's gain registers follow the new input
// scaling) and turns the controller's raw readout of one signal into physical
// units. ProcCsAdcExtTF picks one of two stored external transfer functions of an
// ADC input. No state between telegrams; both run on the thread that holds the
// processing mutex.

#include "server/engine/procgeneric.h"

class ProcCsAdc : public ProcCsSet {
public:
    explicit ProcCsAdc(int number) : ProcCsSet(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
    // The controller's raw readout (55).
    void processUcTelegram(const UcTelegram* telegram) override;

private:
    void setExposure(int address, int value, int index);
    void setExposureExponent(int value, int index);
    void setInputSetting(int address, int value, int index);
    // Points per channel for every data channel 0..31 of mask.
    void setPoints(int mask, double exposureUs);
};

class ProcCsAdcExtTF : public ProcCsSet {
public:
    explicit ProcCsAdcExtTF(int number) : ProcCsSet(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
};

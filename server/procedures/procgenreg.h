#pragma once
// ProcCsGenReg: the two generic regulators (cross-links), PI loops that hold a
// freely chosen input signal at a set point by driving a DAC or the X or Y scan
// actuator, and the gain/offset stage of each. Gains, sample times, output values
// and output ranges (microvolts) become the controller's 64-bit gain registers and
// 16-bit output registers; the registers are converted back for the clients. No
// state between telegrams; runs on the thread that holds the processing mutex.

#include "server/engine/procgeneric.h"
#include "server/procedures/regconv.h"

class ProcCsGenReg : public ProcCsSet {
public:
    explicit ProcCsGenReg(int number) : ProcCsSet(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
    // The regulator's output register (460).
    void processUcTelegram(const UcTelegram* telegram) override;

    long double inputScaling(int r);
    long long calcKpReg(int p, int r);
    long long calcKpDisp(long long reg, int r);
    long long calcKiReg(int i, int r);
    long long calcKiDisp(long long reg, int r);
    // Cross-link r's gains as the partner of a coupled change.
    regconv::CoupledGain kpGain(int r);
    regconv::CoupledGain kiGain(int r);
    long long calcGainReg(int g, int r);
    long long calcGainDisp(long long reg, int r);
    long long calcOffsetReg(int o, int r);
    long long calcOffsetDisp(long long reg, int r);
    double rangeScaling(int) const { return 1; }
    double outputScaling(int) const { return 1; }
    // Nothing happens unless both outputs are given.
    void getOutputLimits(int r, int* min, int* max);

    void actualizekPkI(int r);
    void actualizeGainOffset(int stage);
    void actualizeRange(int min, int max, int r);
    // Runs every stored value of the array at address through this procedure again,
    // as if a client had sent it; returns the array size.
    int RetriggerEvents(int address);

private:
    bool gainsConvertible(int r, bool withTime);
    void setDac(int k, int v);
    void selectOutput(int r, int v);
    void changeKi(int r, int v);
    void changeKp(int r, int v);
    void setOutput(int r, int v);
    void setRangeBound(int r, int v, bool lower);
};

#pragma once
// ProcCsLkin: the excitation generator (a direct digital synthesiser inside a
// frequency window), its frequency regulator, the two demodulators with their
// integration times, averaging and output filters, the demodulator input stage and
// the lock-in settings frequency spectroscopy needs. Frequencies are thousandths
// of a hertz; the clients get back the frequency and deviation the DDS registers
// really give. No state between telegrams; the spectroscopy procedure derives
// from it. Runs on the thread that holds the processing mutex.

#include "server/engine/procgeneric.h"
#include "server/procedures/regconv.h"

class ProcCsLkin : public ProcCsSet {
public:
    explicit ProcCsLkin(int number) : ProcCsSet(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
    void processUcTelegram(const UcTelegram* telegram) override;

    // ---- Conversions; they read the client image and send nothing ----
    int da2mHz(int d) const;
    int calcDdsOffset(int f) const;
    int calcDdsOffsetByMinMax(int fmin, int fmax, int* rest) const;
    int calcDdsResolution(int fmin, int fmax, int) const;
    int calcDdsFsatmin(int n, int offset, int f) const;
    int calcDdsFsatmax(int n, int offset, int f) const;
    int calcDdsDfOffset(int f, int n, int offset) const;
    int calcF(int offset, int n, int d) const;
    long double rangeScaling() const;
    int getFrqSpecChannel() const;
    int getFrqSpecConnectChannel() const;
    int getFExc() const;
    long double inputScaling();
    long long calcKpReg(int p);
    long long calcKiReg(int i);
    int calcKpDisp(long long r);
    int calcKiDisp(long long r);
    // The gains as the partner of a coupled change.
    regconv::CoupledGain kpGain();
    regconv::CoupledGain kiGain();

    // ---- Operations that change parameters ----
    void calcDdsParams(int f, int fmin, int fmax, int deviation);
    void calcSecPassDdsParams(int f2, int fmin, int fmax);
    void checkDdsRange(int a, int b);
    void checkFrqSpecRange(int fmin, int fmax);
    void updateMeterWidget(int fmin, int fmax);
    void calcLockinAvg(int timeAddr, int freqAddr, int avgAddr, int extraAddr);
    void calcFilter(int index);
    void calcInputStage();
    void actualizekPkI();
    void setFinForSpectroscopy();

protected:
    // The DDS clock in hertz when it can be divided by; a trace line otherwise.
    bool clockUsable() const;

private:
    bool gainsConvertible();
    int limitDeviation(int lo, int hi, int f, int d) const;
    void changeKi(int v, int index);
    void changeKp(int v, int index);
    void changeDeviation(int v, int index);
    void changeSpecLimit(const UcTelegram* telegram, int v, int index);
};

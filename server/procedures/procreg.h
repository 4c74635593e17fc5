#pragma once
// The z feedback regulator (ProcCsReg), its Z positioning and slope-compensation
// parameters (ProcCsRegM) and the amplitude regulator of the excitation
// (ProcCsAReg). Each turns the client's physical values into the controller's
// register values, converts the registers back and sends those to the clients, so
// the clients see what the hardware does. They keep no state between telegrams;
// other procedures make temporary ones to refresh the gain registers. All run on
// the thread that holds the processing mutex.

#include <cstdint>

#include "server/engine/procgeneric.h"
#include "server/procedures/regconv.h"

class ProcCsReg : public ProcCsSet {
public:
    explicit ProcCsReg(int number) : ProcCsSet(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
    void processUcTelegram(const UcTelegram* telegram) override;

    long double inputScaling();
    long long calcKpReg(int p);
    long long calcKiReg(int i);
    long long calcKpDisp(long long r);
    long long calcKiDisp(long long r);
    // The gains as the partner of a coupled change.
    regconv::CoupledGain kpGain();
    regconv::CoupledGain kiGain();
    // Refreshes both gain registers from the display values.
    void actualizekPkI();
    void actualizeZ();
    void calcLiftSlewrate();
    void calcFilter();
    long double rangeScaling() const;
    long double outputScaling() const;

protected:
    // Whether the gain conversions have finite, non-zero factors.
    bool gainsConvertible();
    // Stores and sends the old value again (both sides).
    void restore(int address, int old, int index);

private:
    void rangeSetup(const UcTelegram* telegram);
    void changeKi(int value, int index);
    void changeKp(int value, int index);
};

class ProcCsRegM : public ProcCsReg {
public:
    explicit ProcCsRegM(int number) : ProcCsReg(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
    // The controller's TELL of 320.
    void processUcTelegram(const UcTelegram* telegram) override;

    // Returns whether the requested state holds afterwards.
    bool switchSlopeComp(bool on, bool report);
    bool checkInternalZLimits() const;
};

class ProcCsAReg : public ProcCsSet {
public:
    explicit ProcCsAReg(int number) : ProcCsSet(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;

    long double inputScaling();
    unsigned calcKpReg(int p);
    unsigned calcKiReg(int i);
    long long calcKpDisp(unsigned r);
    long long calcKiDisp(unsigned r);
    regconv::CoupledGain kpGain();
    regconv::CoupledGain kiGain();
    void actualizekPkI();
    void calcOutputStage();
    // Gain of the output stage.
    long double rangeScaling() const;
    long double calcMinMaxScaling() const;

private:
    bool gainsConvertible();
    void commonTail(int address, int value);
};

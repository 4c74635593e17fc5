#pragma once
// Spectroscopy: sweeps of one actor (a DAC output, Z, the lock-in or the generator
// frequency) from a start to an end value while the controller samples the channels
// of the spectroscopy trigger. ProcCsSpec prepares, starts and stops the four units
// (the array index of their parameters) and describes their data; ProcCsSoftSpec
// runs a sweep whose points the server triggers; ProcCsZSpec starts one product's Z
// spectroscopy; ProcCsFft turns FFT settings into the FFT channels' metadata. Every
// procedure here finishes in the call that takes its telegram and runs under the
// processing mutex, which also guards _specMd and _stepScanMd.

#include "server/procedures/proclkin.h"

class MetaDataSet;

class ProcCsSpec : public ProcCsLkin {
public:
    explicit ProcCsSpec(int number) : ProcCsLkin(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
    // The controller's report of 598 (a unit has stopped).
    void processUcTelegram(const UcTelegram* telegram) override;

    // Generator sweep in thousandths of the frequency unit, quantised to the
    // generator clock. True when the span had to be limited.
    bool calculateFSpecParams(int start, int end, int* points, int clock, int* outStart,
                              int* outEnd, bool adjust);
    // Lock-in sweep around the present frequency; true when start or end was limited.
    bool calculateLockinFSpecParams(int& start, int& end, int& points, int& rawStart, int& rawEnd,
                                    int frequency, int exponent, bool adjust);
    void metaDataForSpecActor(MetaDataSet& set, int actor, int low, int span);

private:
    void prepare(const UcTelegram* telegram, int unit, int value, int samples);
    void stop(int unit);
    void startPath(const UcTelegram* telegram);
};

class ProcCsSoftSpec : public Procedure {
public:
    explicit ProcCsSoftSpec(int number) : Procedure(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
    void processUcTelegram(const UcTelegram*) override {}
};

class ProcCsZSpec : public ProcCsSet {
public:
    explicit ProcCsZSpec(int number) : ProcCsSet(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
};

class ProcCsFft : public ProcCsSet {
public:
    explicit ProcCsFft(int number) : ProcCsSet(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
    void processUcTelegram(const UcTelegram*) override { finish(); }
};

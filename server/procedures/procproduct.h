#pragma once
// Product procedures: each converts between what a client sets and what one
// product's controller needs, and keeps the metadata of the affected data channels
// up to date, usually by sending one parameter forced with the new metadata set so
// that it carries a fresh tag. The displacement sensor (Raxi, also Zeph) derives its
// sample times, the resonant drive (Vormb) its timing, the positioner (Kelta) splits
// its status word, Lomvi and Odrin describe histograms, camera and accessory, Tolvo
// its lifetime images; a DDS sweep and random-number channels serve products no image
// binds. All run under the processing mutex, which also guards the static sets.

#include "server/engine/procgeneric.h"
#include "server/procedures/procchannel.h"

class ProcCsRaxi : public ProcCsSet {
public:
    explicit ProcCsRaxi(int number) : ProcCsSet(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
    // The controller's report of the sample time (1678), a batch time (1834) or the angle.
    void processUcTelegram(const UcTelegram* telegram) override;

    // Sample time 2^value * 80 ns into the position channels' metadata.
    void updateSampleTime(int value);
    // Batch time 2^value * 80 ns * 8192 of high-frequency source index (0 to 2).
    void updateBatchSampleTime(int index, int value);
};

class ProcCsFixRaxi : public ProcCsSet {
public:
    explicit ProcCsFixRaxi(int number) : ProcCsSet(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
};

class ProcCsRaxiAngle : public ProcCsGet {
public:
    explicit ProcCsRaxiAngle(int number) : ProcCsGet(number) {}
    void processUcTelegram(const UcTelegram* telegram) override;
};

class ProcCsRaxoLambda : public ProcCsGet {
public:
    explicit ProcCsRaxoLambda(int number) : ProcCsGet(number) {}
    void processUcTelegram(const UcTelegram* telegram) override;
};

class ProcCsVorme : public ProcCsSet {
public:
    explicit ProcCsVorme(int number) : ProcCsSet(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
};

class ProcCsKeltc : public ProcCsSet {
public:
    explicit ProcCsKeltc(int number) : ProcCsSet(number) {}
    void processCsTelegram(const UcTelegram*, int) override { finish(); }
    void processUcTelegram(const UcTelegram* telegram) override;
};

class ProcCsZeph : public ProcCsSet {
public:
    explicit ProcCsZeph(int number) : ProcCsSet(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
};

class ProcCsLomvi : public ProcCsEncodings {
public:
    explicit ProcCsLomvi(int number) : ProcCsEncodings(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
};

class ProcCsFlim : public ProcCsSet {
public:
    explicit ProcCsFlim(int number) : ProcCsSet(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
};

class ProcCsYonz : public ProcCsSet {
public:
    explicit ProcCsYonz(int number) : ProcCsSet(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
    void processUcTelegram(const UcTelegram*) override { finish(); }
};

class ProcCsQrng : public ProcCsSet {
public:
    explicit ProcCsQrng(int number) : ProcCsSet(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
};

#pragma once
// Data-channel procedures. ProcCsChannel turns a client SET of a channel setting
// (trigger 48, signal 49, points 50, averaging 51 and 53, samples 54, data group 59,
// slave trigger 69 and 70; the index is the channel) into a consistent channel
// configuration with its metadata. ProcCsEncodings, its base, holds the metadata of
// the special signal sources (histograms, camera images, the Tuvo accessory).
// ProcCsGetChannel answers a GET of the trigger and derives the data group from it;
// ProcCsTrigger passes a trigger command on and shows it idle to the clients.
//
// The static metadata sets hold what other procedures last computed for the
// channels of one trigger kind; the channel procedure copies or merges them when
// a channel changes its trigger. Everything here runs under the processing mutex,
// which also guards the static sets.

#include "server/engine/metadata.h"
#include "server/engine/procgeneric.h"

// Scanner channels (trigger type 1).
extern MetaDataSet _scannerMd;
// One set per spectroscopy trigger (trigger type 3).
constexpr int SPEC_MD_COUNT = 4;
extern MetaDataSet _specMd[SPEC_MD_COUNT];
// Server-stepped sweeps (trigger type 6).
extern MetaDataSet _stepScanMd;
// Raxi position channels (trigger type 5, signal type 38).
extern MetaDataSet _raxiPosMd;
// One set per Raxi high-frequency source (trigger type 5, signal type 42).
constexpr int RAXI_HF_COUNT = 3;
extern MetaDataSet _raxiHfMd[RAXI_HF_COUNT];

// Product codes the channel metadata tells apart.
namespace ChanProduct {
constexpr int64_t Raxi = 0x1000000;
constexpr int64_t Zeph = 0x2;
constexpr int64_t Nelko = 0x20;
constexpr int64_t Sweep9 = 0x2000000;  // trigger source 9 is a cyclic sweep of 1024 points
constexpr int64_t LomviBit = 0x4000;
constexpr int64_t OdrinBit = 0x100;
}  // namespace ChanProduct

class ProcCsEncodings : public ProcCsSet {
public:
    explicit ProcCsEncodings(int number) : ProcCsSet(number) {}

    void scaleForHistogram(MetaDataSet* set) const;
    void scaleForCam(MetaDataSet* set) const;
    // Chooses the accessory's encoding by product.
    void scaleForTuvo(MetaDataSet* set, int address, int index) const;
    void scaleForLomviTuvo(MetaDataSet* set) const;
    // Also narrows the set's channel mask to the channels the accessory feeds.
    void scaleForOdrinTuvo(MetaDataSet* set, int address, int index) const;
    // The accessory inputs a parameter concerns, as a bit mask.
    int findOdrinTuvo(int address, int index) const;
    // The data channels fed by the accessory inputs in mask.
    int findTuvoChannelsByTuvoMap(int mask) const;

protected:
    int64_t productCode() const;
};

class ProcCsChannel : public ProcCsEncodings {
public:
    explicit ProcCsChannel(int number) : ProcCsEncodings(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
    void processUcTelegram(const UcTelegram* telegram) override;

    // Checks and applies a new trigger source of one channel. True when 48 was
    // stored and sent; set then holds the metadata of the new trigger kind (its
    // channel mask kept). A refusal re-sends the old trigger and posts a message.
    bool setDataTriggerForCh(int channel, int trigger, bool fft, MetaDataSet& set);

private:
    void setSignal(int channel, int signal, int oldSignal, int triggerType, MetaDataSet& set);
};

class ProcCsGetChannel : public ProcCsGet {
public:
    explicit ProcCsGetChannel(int number) : ProcCsGet(number) {}
    void processUcTelegram(const UcTelegram* telegram) override;
};

class ProcCsTrigger : public ProcCsSet {
public:
    explicit ProcCsTrigger(int number) : ProcCsSet(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
    void processUcTelegram(const UcTelegram* telegram) override;
};

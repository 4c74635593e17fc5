#pragma once
// ProcCsStartup: the switching of a scanning instrument's outputs and the start of
// its scanner and Z feedback. It refuses to start a function while the outputs are
// inactive, warns when a scan would leave the piezo range, refuses the Z feedback
// while the actual Z lies outside the regulator limits, clamps the four output
// voltages when the outputs change and resets the regulator and excitation
// parameters when they go off. It finishes in the call that takes its telegram
// and runs under the processing mutex, which also guards _scannerMd.

#include <vector>

#include "server/engine/procgeneric.h"

class ProcCsStartup : public ProcCsSet {
public:
    explicit ProcCsStartup(int number) : ProcCsSet(number) {}

    // A client SET of 96, 256, 321, 325 or another function start.
    void processCsTelegram(const UcTelegram* telegram, int client) override;
    // The controller's TELL of 320.
    void processUcTelegram(const UcTelegram* telegram) override;

    // The switching for 320, 321 and 325.
    void changeOutputStatus(const UcTelegram* telegram);
    // Side flags of the scan corners outside the piezo range, ORed; 0 inside.
    int checkScanRange();

private:
    // Whether the client image holds address at index; else address joins skipped.
    bool inImage(int address, int index, std::vector<int>* skipped) const;
};

#pragma once
// Scan range and geometry. ProcCsRange turns the client's scan settings (size,
// pixel counts, pixel size, centre, rotation, speed, acceleration, overscan) into
// the values of the controller's scan engine, keeps the derived client values
// consistent, refuses changes while the scanner runs and watches the output
// voltages the controller reports. ProcCsSmpTm drives the same computation from
// one speed parameter; ProcCsGoto moves the tip to a target. Every procedure here
// finishes in the call that takes its telegram; all run under the processing mutex,
// which also guards _scannerMd and the readback averages.

#include "server/engine/procgeneric.h"

class DataModel;

struct Point {
    double x = 0;
    double y = 0;
};

// Side flags of a point outside the piezo range (10 units of slack on each side):
// bit 0 x too low, bit 1 x too high, bit 2 y too low, bit 3 y too high; 0 inside.
// The flag is kept for the callers' sake and does not change the check.
int isPointInPiezoRange(DataModel* model, const Point& p, bool withSlack);

class ProcCsRange : public ProcCsSet {
public:
    explicit ProcCsRange(int number) : ProcCsSet(number) {}

    void processCsTelegram(const UcTelegram* telegram, int client) override;
    // The origin offsets 766, 767 and the output voltage readbacks 186-188.
    void processUcTelegram(const UcTelegram* telegram) override;

    // Recomputes speed and geometry; (-1, -1) lets the speed mode 4100 choose the
    // driving parameter.
    bool setRange(int address, int value);
    // False when the driving address is not a speed parameter (message 16 posted).
    bool calcSampleTime(int address, int value);
    bool setGeometry(const UcTelegram* telegram);
    void setScanOriginAbs(const UcTelegram* telegram);
    void updateMfm();
    void calcAccel();

    // Running averages of the X, Y, Z readbacks while the outputs are off; they
    // live for the whole process.
    static double rbAdcOffset(int axis);
    static void resetRbAdcOffsets();

    // 257 has bit 1 or bit 2 set; the locked form also asks 257 to be valid.
    static bool scannerRunning(const DataModel* csImage);
    static bool scannerLocked(const DataModel* csImage);

private:
    void checkReadback(const UcTelegram* telegram, int axis, int value);
};

class ProcCsSmpTm : public ProcCsRange {
public:
    explicit ProcCsSmpTm(int number) : ProcCsRange(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
    // The scanner state 257.
    void processUcTelegram(const UcTelegram* telegram) override;
};

class ProcCsGoto : public ProcCsSet {
public:
    explicit ProcCsGoto(int number) : ProcCsSet(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
};

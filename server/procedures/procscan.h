#pragma once
// Scans the controller cannot run by itself, product scan starts, a detector mode
// and lithography paths.
//
// ProcCsSscn steps a scan from the server: it keeps a buffer of commands and sends
// one command at a time; the controller's acknowledgements of a command (carrying
// the procedure's number) release the next one. One instance is live at a time
// (_singleton); a later telegram of its parameters is handed to it. ProcCsStepScan
// holds the settings of the controller's own step scan. ProcCsXYScan,
// ProcCsLomviScan and ProcCsNelkoScan start a product's scan with the metadata of
// its frame. ProcCsScnd and ProcCsScndG set and read back a four-state detector
// mode. ProcCsLith uploads and starts a lithography path. Everything here runs
// under the processing mutex, which also guards _singleton and _stepScanMd.

#include <cstdint>
#include <vector>

#include "server/engine/procgeneric.h"

class MetaDataSet;

class ProcCsSscn : public ProcCsSet {
public:
    enum Command : int32_t {
        StepXForward = 0,
        StepXBack = 1,
        StepYForward = 2,
        StepYBack = 3,
        FirstTrigger = 4,
        Trigger = 5,
        WaitX = 6,
        WaitY = 7,
        Dwell = 8,
        WaitSampling = 9,
    };

    explicit ProcCsSscn(int number) : ProcCsSet(number) {}
    ~ProcCsSscn() override;

    // SETs of 4192 (state and command), 4193, 4194 (points) and 4197 (mode).
    void processCsTelegram(const UcTelegram* telegram, int client) override;
    // Acknowledgements of the commands.
    void processUcTelegram(const UcTelegram* telegram) override;

    // Runs the next command that sends a telegram, with set as its metadata; false
    // when the buffer holds no such command.
    bool step(const MetaDataSet& set);
    void addLine(int count, Command step, bool first);
    void addReturnLine(int count, Command step);
    void addMoveToStart();
    void fillCommandBuffer();
    void setMetadata();

    const std::vector<Command>& commands() const { return _commands; }
    static ProcCsSscn* singleton() { return _singleton; }

private:
    // Telegrams a command sends; 0 when it has nothing to send.
    int runCommand(Command command, const MetaDataSet& set);
    // Sends one command telegram; false when the controller image lacks the parameter.
    bool sendCommand(int address, int index, int value, const MetaDataSet& set);
    // Goes on until a command is in flight, appending lines and the return as due.
    void proceed(const MetaDataSet& set);
    void readReturns();
    void endRun();

    static ProcCsSscn* _singleton;

    std::vector<Command> _commands;
    unsigned _next = 0;
    int _pendingAcks = 0;  // acknowledgements still due for the command in flight
    int _xPoints = 0, _yPoints = 0;
    int _xReturn = 0, _yReturn = 0;
    int _mode = 0;
    bool _noSlowStep = false;
    bool _yFast = false;
    double _xPos = 0, _yPos = 0;
    double _xRatio = 1, _yRatio = 1;
    int _lines = 0;
    bool _forwardLineLast = false;
    bool _movingToStart = false;
};

class ProcCsStepScan : public ProcCsSet {
public:
    explicit ProcCsStepScan(int number) : ProcCsSet(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
    // Points per line of every step-scan channel (trigger type 8).
    void updateChannelsPoints(int points);
};

// Scan start of 16720 with the frame of 16711-16716; k and unit scale the frame.
class ProcCsXYScan : public ProcCsSet {
public:
    explicit ProcCsXYScan(int number) : ProcCsSet(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;

protected:
    virtual int lengthFactor() const { return 1240; }
    virtual int lengthUnit() const { return 381; }
};

class ProcCsLomviScan : public ProcCsXYScan {
public:
    explicit ProcCsLomviScan(int number) : ProcCsXYScan(number) {}

protected:
    int lengthFactor() const override { return 1; }
    int lengthUnit() const override { return 3712; }
};

class ProcCsNelkoScan : public ProcCsSet {
public:
    explicit ProcCsNelkoScan(int number) : ProcCsSet(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
};

class ProcCsScnd : public ProcCsSet {
public:
    explicit ProcCsScnd(int number) : ProcCsSet(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
};

class ProcCsScndG : public ProcCsGet {
public:
    explicit ProcCsScndG(int number) : ProcCsGet(number) {}
    void processUcTelegram(const UcTelegram* telegram) override;
};

class ProcCsLith : public ProcCsSet {
public:
    static constexpr int MAX_POINTS = 10000;

    explicit ProcCsLith(int number) : ProcCsSet(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
    // 0 sent, -1 invalid path, else the side flags of the first point outside the
    // piezo range.
    int sendLithPath();
};

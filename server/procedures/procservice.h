#pragma once
// Service procedures that clients drive through ordinary telegrams: a file upload
// into the server's working folder (ProcCsFile), firmware blocks passed on to the
// controller with the flash progress (ProcCsFirmware, ProcCsMiniFlash), raw register
// access to the controller's logic (ProcCsDebug), the register pairs of the sensor
// interface chips read from "ichaus.ini" (ProcCsIcInit) and a new piezo temperature
// (ProcCsTemp). All run under the processing mutex, which also guards their statics.

#include <cstdint>
#include <memory>
#include <string>

#include "base/params.h"
#include "server/engine/procgeneric.h"

class ProcCsFile : public ProcCsSet {
public:
    static constexpr int32_t FT_START = Param::FtStart;
    static constexpr int32_t FT_DATA = Param::FtData;
    static constexpr int32_t FT_FINISH = Param::FtFinish;

    // Answer codes (reason 99); a good answer is the byte count with reason 0.
    enum Failure : int32_t {
        FT_CANT_CREATE = -1,  // also a name that would leave the working folder
        FT_WRITE_FAILED = -2,
        FT_CANT_REPLACE = -3,
        FT_ALREADY_OPEN = -4,
        FT_NOT_OPEN = -5,  // also no room left, or bytes missing at the finish
    };
    static constexpr int32_t FAILURE_REASON = 99;

    explicit ProcCsFile(int number) : ProcCsSet(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
    void processUcTelegram(const UcTelegram*) override { finish(); }

    // Closes and deletes the temporary file of the running upload, forgets it, finishes.
    void quit();
    // The answer to the requesting client alone.
    void sendAck(const UcTelegram* telegram, int client, int value);

    // Whether an upload is open (for tests and diagnostics).
    static bool uploadOpen();

private:
    struct Upload;
    // The running upload. It is kept apart from any procedure: every telegram of an
    // upload makes a procedure of its own that finishes, so none is left behind in
    // the factory, which deletes only the procedures it ran for a telegram.
    static std::unique_ptr<Upload> _singleton;

    void start(const UcTelegram* telegram, int client);
    void data(const UcTelegram* telegram, int client);
    void finishUpload(const UcTelegram* telegram, int client);
    void fail(const UcTelegram* telegram, int client, int code);
};

class ProcCsFirmware : public ProcCsSet {
public:
    static constexpr int32_t FIRM_START = Param::FirmUpdStart;
    static constexpr int32_t FIRM_STATUS = Param::FirmUpdStat;

    explicit ProcCsFirmware(int number) : ProcCsSet(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
    void processUcTelegram(const UcTelegram* telegram) override;

    // Module state, for tests and diagnostics.
    static bool flashError();
    static int32_t acknowledgedBlocks();
};

class ProcCsMiniFlash : public ProcCsSet {
public:
    static constexpr int32_t MINI_FLASH = Param::MiniFlash;
    static constexpr int32_t FIRM_STATUS = Param::FirmUpdStat;
    static constexpr int32_t BLOCK_DONE = -3;
    static constexpr int32_t BLOCK_FAILED = -1;

    explicit ProcCsMiniFlash(int number) : ProcCsSet(number) {}
    ~ProcCsMiniFlash() override;
    void processCsTelegram(const UcTelegram* telegram, int client) override;
    void processUcTelegram(const UcTelegram* telegram) override;

    // True while a forwarded block waits for its ACK.
    static bool flashing() { return _blocksInFlight > 0; }

private:
    void blockAnswered();

    bool _forwarded = false;  // this procedure's block waits for its ACK
    // Several blocks may be under way at once (one sent, the next queued behind it):
    // each ACK answers its own block, the progress reports belong to all of them.
    static int _blocksInFlight;
};

class ProcCsDebug : public ProcCsSet {
public:
    explicit ProcCsDebug(int number) : ProcCsSet(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
    void processUcTelegram(const UcTelegram* telegram) override;

    // Argument values that precede the command index of a debug parameter; -1 for
    // an address that is not one.
    static int argumentCount(int address);
};

class ProcCsIcInit : public ProcCsSet {
public:
    static constexpr int32_t IC_ADDRESS = Param::KeltaIcAdr;
    static constexpr int32_t IC_WRITE = Param::KeltaIcWr;

    explicit ProcCsIcInit(int number) : ProcCsSet(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
};

class ProcCsTemp : public ProcCsSet {
public:
    static constexpr int32_t PIEZO_TEMP = Param::PiezoTemp;

    explicit ProcCsTemp(int number) : ProcCsSet(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
};

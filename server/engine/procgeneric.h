#pragma once
// The generic procedures that carry the server's default behaviour, and every maker
// function the product images bind. A maker takes the procedure number the factory
// drew and a running call index and returns a new procedure (owned by the factory)
// for the indices it serves, null for every other index.
//
// ProcCsSet stores a client SET in both images and acknowledges it to all clients,
// or, for a pass-through parameter, forwards it to the controller and waits for the
// answer. ProcCsGet answers a client GET from the client image or asks the
// controller. ProcIgnore drops a telegram, ProcInvalid reports an unexpected one,
// ProcCsString serves a string held as a block of words, ProcIntern the server's
// own trace-flag and shut-down parameters. All run under the processing mutex.

#include <cstdint>

#include "base/telegram.h"
#include "server/engine/procedure.h"

class ProcIgnore : public Procedure {
public:
    explicit ProcIgnore(int number) : Procedure(number) {}
    void processCsTelegram(const UcTelegram*, int) override { finish(); }
    void processUcTelegram(const UcTelegram*) override { finish(); }
};

class ProcInvalid : public Procedure {
public:
    explicit ProcInvalid(int number) : Procedure(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
    void processUcTelegram(const UcTelegram* telegram) override;
};

class ProcCsString : public ProcInvalid {
public:
    explicit ProcCsString(int number) : ProcInvalid(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
};

class ProcCsSet : public Procedure {
public:
    explicit ProcCsSet(int number) : Procedure(number) {}
    // A client SET (a TELL is handled the same way).
    void processCsTelegram(const UcTelegram* telegram, int client) override;
    // The controller's ACK of a forwarded SET, or of a SET to a row binding mpCsSet.
    void processUcTelegram(const UcTelegram* telegram) override;

    int client() const { return _client; }

protected:
    // Which opcodes a procedure takes from a client.
    enum class Takes { AnyOpcode, Set, SetOrTell };

    // The opening of a client telegram: a second one while this procedure serves a
    // client ("second client telegram") and an opcode it does not take ("unexpected
    // opcode") are refused; otherwise the procedure takes the client. False when refused.
    bool takeClientTelegram(const UcTelegram* telegram, int client, Takes takes);
    // Refuses a telegram this procedure does not serve: message 16, an error line,
    // and a finish unless the procedure already waits on an earlier telegram.
    void refuse(const UcTelegram* telegram, const char* why);

    int32_t _client = -1;    // the client whose telegram this procedure took
    int32_t _clientCNo = 0;  // the client number of that telegram, for its answer
};

class ProcIntern : public ProcCsSet {
public:
    // Filled by the server entry: called with SrvShut::Stop or SrvShut::Restart when
    // a client asks for it (the factory's result carries the same value).
    using ShutdownHook = void (*)(int value);
    static void setShutdownHook(ShutdownHook hook);

    explicit ProcIntern(int number) : ProcCsSet(number) {}
    void processCsTelegram(const UcTelegram* telegram, int client) override;
};

class ProcCsGet : public Procedure {
public:
    explicit ProcCsGet(int number) : Procedure(number) {}
    // A client GET.
    void processCsTelegram(const UcTelegram* telegram, int client) override;
    // The controller's ACK of a forwarded GET.
    void processUcTelegram(const UcTelegram* telegram) override;

    int client() const { return _client; }

protected:
    void refuse(const UcTelegram* telegram, const char* why);

    int32_t _client = -1;          // the client whose telegram this procedure took
    int32_t _clientCNo = 0;        // the client number of that telegram, for its answer
    uint32_t _sentAheadAtAsk = 0;  // the controller element's count when the read went out
};

// Maker functions, as the product images bind them.
// The common maker: one procedure of type P for the first maker index, none after.
template <class P>
Procedure* makeAt0(int procNo, int seqIndex) {
    return seqIndex == 0 ? new P(procNo) : nullptr;
}

Procedure* mpCsSet(int procNo, int seqIndex);
Procedure* mpCsGet(int procNo, int seqIndex);
Procedure* mpInvalid(int procNo, int seqIndex);
Procedure* mpUcAuxA(int procNo, int seqIndex);
Procedure* mpUcAuxB(int procNo, int seqIndex);
Procedure* mpIgnore(int procNo, int seqIndex);
Procedure* mpCsString(int procNo, int seqIndex);
Procedure* mpIntern(int procNo, int seqIndex);
Procedure* mpUcTell(int procNo, int seqIndex);
Procedure* mpUcSplit(int procNo, int seqIndex);
Procedure* mpUcReg(int procNo, int seqIndex);
Procedure* mpCsScSt(int procNo, int seqIndex);
Procedure* mpCsStartupZ(int procNo, int seqIndex);
Procedure* mpUcStartup(int procNo, int seqIndex);
Procedure* mpCsChan(int procNo, int seqIndex);
Procedure* mpCsGChan(int procNo, int seqIndex);
Procedure* mpCsTrg(int procNo, int seqIndex);
Procedure* mpCsFile(int procNo, int seqIndex);
Procedure* mpCsFirmware(int procNo, int seqIndex);
Procedure* mpCsMflash(int procNo, int seqIndex);
Procedure* mpCsDebug(int procNo, int seqIndex);
Procedure* mpCsIcInit(int procNo, int seqIndex);
Procedure* mpCsTemp(int procNo, int seqIndex);
Procedure* mpCsReg(int procNo, int seqIndex);
Procedure* mpUcProp(int procNo, int seqIndex);
Procedure* mpUcIntg(int procNo, int seqIndex);
Procedure* mpCsRegM(int procNo, int seqIndex);
Procedure* mpCsAReg(int procNo, int seqIndex);
Procedure* mpCsGenReg(int procNo, int seqIndex);
Procedure* mpCsLkin(int procNo, int seqIndex);
Procedure* mpCsAdc(int procNo, int seqIndex);
Procedure* mpCsAdcExtTF(int procNo, int seqIndex);
Procedure* mpCsRange(int procNo, int seqIndex);
Procedure* mpCsSmpTm(int procNo, int seqIndex);
Procedure* mpCsGoto(int procNo, int seqIndex);
Procedure* mpCsSpec(int procNo, int seqIndex);
Procedure* mpCsSoSp(int procNo, int seqIndex);
Procedure* mpCsZSpec(int procNo, int seqIndex);
Procedure* mpCsFft(int procNo, int seqIndex);
Procedure* mpCsSscn(int procNo, int seqIndex);
Procedure* mpCsStepScan(int procNo, int seqIndex);
Procedure* mpCsXYScan(int procNo, int seqIndex);
Procedure* mpCsLomviScSt(int procNo, int seqIndex);
Procedure* mpCsNelkoScSt(int procNo, int seqIndex);
Procedure* mpCsScnd(int procNo, int seqIndex);
Procedure* mpCsScndG(int procNo, int seqIndex);
Procedure* mpCsLith(int procNo, int seqIndex);
Procedure* mpCsRaxi(int procNo, int seqIndex);
Procedure* mpCsFixRaxi(int procNo, int seqIndex);
Procedure* mpCsRaxiAngle(int procNo, int seqIndex);
Procedure* mpCsRaxoLambda(int procNo, int seqIndex);
Procedure* mpCsVorme(int procNo, int seqIndex);
Procedure* mpCsKeltc(int procNo, int seqIndex);
Procedure* mpCsZeph(int procNo, int seqIndex);
Procedure* mpCsLomvi(int procNo, int seqIndex);
Procedure* mpCsYonz(int procNo, int seqIndex);
Procedure* mpCsQrng(int procNo, int seqIndex);
Procedure* mpCsFlim(int procNo, int seqIndex);
Procedure* mpCsHoriba(int procNo, int seqIndex);

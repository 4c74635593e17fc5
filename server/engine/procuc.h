#pragma once
// Controller-side procedures, made for the TELL slot of controller rows.
// ProcUcTell mirrors a reported value into both images and passes it on to all
// clients; ProcUcSplit spreads one TELL carrying a whole array over the indices of
// the parameter (client image only); ProcUcReg mirrors a regulator's Z output into
// the derived client parameters. All finish in the call that takes their telegram
// and run on the controller thread under the processing mutex.

#include "base/params.h"
#include "server/engine/procgeneric.h"

class ProcUcTell : public Procedure {
public:
    explicit ProcUcTell(int number) : Procedure(number) {}
    // Takes no client telegram.
    void processCsTelegram(const UcTelegram* telegram, int client) override;
    void processUcTelegram(const UcTelegram* telegram) override;

protected:
    // Message 16, an error line, finish.
    void refuse(const UcTelegram* telegram, const char* why);
};

class ProcUcSplit : public ProcUcTell {
public:
    explicit ProcUcSplit(int number) : ProcUcTell(number) {}
    void processUcTelegram(const UcTelegram* telegram) override;
};

class ProcUcReg : public ProcCsGet {
public:
    // Addresses the regulator output is mirrored to.
    static constexpr int32_t Z_OUT = Param::ZOut;
    static constexpr int32_t Z_OUT_COPY = Param::ZOutCopy;
    static constexpr int32_t Z_PM_A = Param::ZActualPm;
    static constexpr int32_t Z_PM_B = Param::ZOutPm;

    explicit ProcUcReg(int number) : ProcCsGet(number) {}
    void processUcTelegram(const UcTelegram* telegram) override;
};

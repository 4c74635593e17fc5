/*
 * Turns reports from the controller into stored parameter values and client telegrams. A report of
 * the wrong kind is answered with a message and an error line, while one with a bad address, too
 * little data or too much gets the error line alone; either way no value is stored. The handlers
 * call finish before these later checks, so an early return cannot leave the procedure running.
 */
#include "server/engine/procuc.h"

#include <string>

#include "base/params.h"
#include "base/telegram.h"
#include "base/trace.h"
#include "server/engine/datamodel.h"
#include "server/engine/setpointunits.h"

namespace {

GenericDate* element(DataModel* image, int address) {
    // A missing image gives the same null as an unknown address, so callers need a single test.
    return image ? image->getElement(address) : nullptr;
}

}  // namespace

void ProcUcTell::refuse(const UcTelegram* telegram, const char* why) {
    postMessage(MSG_ASSERTION, -1);
    traceError(false, "Procedure %d: %s (OpCode=%d Addr=%d Ind=%d)", number(), why,
               telegram->OpCode, telegram->Addr, telegram->Index);
    finish();
}

void ProcUcTell::processCsTelegram(const UcTelegram* telegram, int) {
    refuse(telegram, "client telegram for a controller report");
}

void ProcUcTell::processUcTelegram(const UcTelegram* telegram) {
    if (telegram->OpCode != UC_TELL) return refuse(telegram, "unexpected opcode");
    finish();
    GenericDate* cs = element(_csImage, telegram->Addr);
    GenericDate* uc = element(_ucImage, telegram->Addr);
    if (traceTelError(cs && uc, "Invalid address in UC TELL", telegram)) return;
    const int index = telegram->Index;
    // Both sides store the value: an index only one of them holds is refused whole.
    if (traceTelError(index >= 0 && index < cs->getArraySize() && index < uc->getArraySize(),
                      "Invalid index in UC TELL", telegram)) {
        return;
    }
    const int words = ucDataWords(telegram);
    if (traceTelError(words >= 1, "No data in UC TELL", telegram)) return;
    // Log text arrives with one character in the low byte of each word, ended by a zero word or
    // the end of the data: 72, 105, 0 is logged as "Hi". Execution then continues, so the first
    // word is stored like any other value.
    if (telegram->Addr == Param::LogMessage) {
        std::string text;
        text.reserve(static_cast<size_t>(words));
        for (int i = 0; i < words; ++i) {
            char c = static_cast<char>(telegram->Data[i] & 0xFF);
            if (c == '\0') break;
            text.push_back(c);
        }
        traceTrace("UC Log: %s", text.c_str());
    }
    if (telegram->Addr == UcAddr::NOOP) return;
    // Both images take the value, but only clients are sent it, as it came from the controller.
    store(telegram->Addr, telegram->Data[0], index, BothSides);
    sendForced(telegram->Addr, index, CsSide, MetaDataSet(255));
}

void ProcUcSplit::processUcTelegram(const UcTelegram* telegram) {
    if (telegram->OpCode != UC_TELL || telegram->Index != 0) {
        return refuse(telegram, "unexpected array report");
    }
    finish();
    GenericDate* cs = element(_csImage, telegram->Addr);
    if (traceTelError(cs != nullptr, "Invalid address in UC TELL", telegram)) return;
    const int n = ucDataWords(telegram);
    // A report longer than the parameter is dropped whole. A shorter one updates its first n
    // indices and leaves the rest alone.
    if (traceTelError(n <= cs->getArraySize(), "UC TELL too large to split", telegram)) return;
    for (int i = 0; i < n; ++i) {
        storeAndSend(telegram->Addr, telegram->Data[i], i, CsSide, MetaDataSet(255));
    }
}

void ProcUcReg::processUcTelegram(const UcTelegram* telegram) {
    finish();
    if (telegram->Addr != Z_OUT || telegram->OpCode != UC_TELL || telegram->Index < 0) {
        // Done by hand because this class does not derive from ProcUcTell and so has no refuse.
        postMessage(MSG_ASSERTION, -1);
        traceError(false, "Procedure %d: unexpected regulator report (OpCode=%d Addr=%d Ind=%d)",
                   number(), telegram->OpCode, telegram->Addr, telegram->Index);
        return;
    }
    if (traceTelError(ucDataWords(telegram) >= 1, "No data in UC TELL", telegram)) return;
    const int32_t v = telegram->Data[0];
    store(Z_OUT, v, 0, BothSides);
    sendForced(Z_OUT, telegram->Index, CsSide, MetaDataSet(255));
    storeAndSend(Z_OUT_COPY, v, 0, CsSide, MetaDataSet(255));
    // Both picometre parameters get the same converted value, on the client side only.
    const int pm = SetpointUnits(*this).v2pm_Z(v);
    storeAndSend(Z_PM_A, pm, 0, CsSide, MetaDataSet(255));
    storeAndSend(Z_PM_B, pm, 0, CsSide, MetaDataSet(255));
}

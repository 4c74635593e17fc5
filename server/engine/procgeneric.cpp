#include "server/engine/procgeneric.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "base/telegram.h"
#include "base/trace.h"
#include "server/engine/datamodel.h"
#include "server/engine/procuc.h"
#include "server/runtime/telsink.h"

namespace {

std::atomic<ProcIntern::ShutdownHook> _shutdownHook{nullptr};

GenericDate* element(DataModel* image, int address) {
    return image ? image->getElement(address) : nullptr;
}

// Value words of an ACK, capped at what an ACK the server builds can hold.
int ackWords(int words) {
    return std::min(words, UC_MAX_ACK_VALUES);
}

// Message 16 and an error line for a telegram the procedure does not serve; a
// procedure that already waits for the controller on an earlier telegram keeps waiting.
void refuseTelegram(Procedure& proc, bool waiting, const UcTelegram* telegram, const char* why) {
    proc.postMessage(MSG_ASSERTION, -1);
    traceError(false, "Procedure %d: %s (OpCode=%d Addr=%d Ind=%d)", proc.number(), why,
               telegram->OpCode, telegram->Addr, telegram->Index);
    if (!waiting) proc.finish();
}

// The reason word of a controller ACK and its value word (null when it has none).
struct UcAck {
    int reason = UC_REASON_OK;
    const int32_t* value = nullptr;
};

// Checks the controller's ACK of a forwarded SET or GET and, when it reports success,
// stores its value in both images. False when the ACK cannot be taken: the fault is
// traced, and a malformed ACK posts message 18.
bool takeUcAck(Procedure& proc, const UcTelegram* telegram, UcAck* ack) {
    if (traceError(telegram->OpCode == UC_ACK, "Procedure %d: unexpected reply", proc.number())) {
        return false;
    }
    GenericDate* cs = element(proc.csImage(), telegram->Addr);
    GenericDate* uc = element(proc.ucImage(), telegram->Addr);
    if (traceTelError(cs && uc, "Invalid address in UC ACK", telegram)) return false;
    const int words = ucDataWords(telegram);
    if (traceTelError(words >= 1, "No reason in UC ACK", telegram)) {
        proc.postMessage(MSG_INVALID_DEVICE, -1);
        return false;
    }
    const int index = telegram->Index;
    const int slot = index < 0 ? 0 : index;
    if (traceTelError(slot < cs->getArraySize(), "Invalid index in UC ACK", telegram)) {
        proc.postMessage(MSG_INVALID_DEVICE, -1);
        return false;
    }
    ack->reason = telegram->Data[0];
    ack->value = words >= 2 ? &telegram->Data[1] : nullptr;
    if (ack->reason == UC_REASON_OK && ack->value) {
        cs->setInt32(*ack->value, index);
        // The controller may hold more values than the server's mirror of it (Tolvo's
        // status words: five for the clients, one in the mirror); its answer still
        // counts for the client, and the mirror keeps the values it has room for.
        if (slot < uc->getArraySize()) uc->setInt32(*ack->value, index);
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// ProcInvalid, ProcCsString

void ProcInvalid::processCsTelegram(const UcTelegram* telegram, int) {
    traceTelError(false, "Unexpected CS Telegram", telegram);
    finish();
}

void ProcInvalid::processUcTelegram(const UcTelegram* telegram) {
    traceTelError(false, "Unexpected UC Telegram", telegram);
    finish();
}

void ProcCsString::processCsTelegram(const UcTelegram* telegram, int client) {
    finish();
    GenericDate* el = element(_csImage, telegram->Addr);
    if (traceTelError(el != nullptr, "Invalid address in CS SET", telegram)) return;
    if (traceTelError(telegram->Index == 0, "Invalid index in CS SET", telegram)) return;
    int size = el->getArraySize();
    if (telegram->OpCode == UC_SET) {
        int words = ucDataWords(telegram);
        if (traceTelError(words <= size, "String too long in CS SET", telegram)) return;
        el->fill(telegram->Data, words);
        telSink()->sendAck(nullptr, 0, telegram->Addr, 0, 0, UC_REASON_OK, telegram->Data,
                           ackWords(words));
    } else if (telegram->OpCode == UC_GET) {
        std::vector<int32_t> words(static_cast<size_t>(ackWords(size)));
        for (size_t i = 0; i < words.size(); ++i) words[i] = el->getInt32(static_cast<int>(i));
        telSink()->sendAck(&client, 1, telegram->Addr, 0, 0, UC_REASON_OK, words.data(),
                           static_cast<int>(words.size()));
    }
}

// ---------------------------------------------------------------------------
// ProcCsSet

void ProcCsSet::refuse(const UcTelegram* telegram, const char* why) {
    refuseTelegram(*this, _client != -1, telegram, why);
}

bool ProcCsSet::takeClientTelegram(const UcTelegram* telegram, int client, Takes takes) {
    if (_client != -1) {
        refuse(telegram, "second client telegram");
        return false;
    }
    const int op = telegram->OpCode;
    const bool taken =
        takes == Takes::AnyOpcode || op == UC_SET || (takes == Takes::SetOrTell && op == UC_TELL);
    if (!taken) {
        refuse(telegram, "unexpected opcode");
        return false;
    }
    _client = client;
    _clientCNo = telegram->CNo;
    return true;
}

void ProcCsSet::processCsTelegram(const UcTelegram* telegram, int client) {
    if (!takeClientTelegram(telegram, client, Takes::SetOrTell)) return;
    if (traceTelError(ucDataWords(telegram) >= 1, "No data in CS SET", telegram)) {
        postMessage(MSG_IGNORED_COMMAND, -1);
        finish();
        return;
    }
    const int index = telegram->Index;
    const int32_t value = telegram->Data[0];
    GenericDate* cs = element(_csImage, telegram->Addr);
    GenericDate* uc = element(_ucImage, telegram->Addr);
    if (traceTelError(cs != nullptr, "Invalid address in CS SET", telegram)) {
        finish();
        return;
    }
    // The data model stops the server on an index past an element; refuse instead.
    bool inside = index >= 0 && index < cs->getArraySize() && (!uc || index < uc->getArraySize());
    if (traceTelError(inside, "Index beyond element in CS SET", telegram)) {
        postMessage(MSG_ASSERTION, -1);
        finish();
        return;
    }
    if (uc && (uc->getFlags() & GenericDate::FLAG_PASS_THROUGH)) {
        telSink()->controllerSet(telegram->Addr, index, number(), 4, &value);
        return;  // the controller's ACK finishes us
    }
    cs->setInt32(value, index);
    if (uc) {
        uc->setInt32(value, index);
        sendForced(telegram->Addr, index, UcSide, MetaDataSet(255));
    }
    telSink()->sendAck(nullptr, 0, telegram->Addr, index, telegram->CNo, UC_REASON_OK,
                       telegram->Data, ackWords(ucDataWords(telegram)));
    finish();
}

void ProcCsSet::processUcTelegram(const UcTelegram* telegram) {
    finish();
    UcAck ack;
    if (!takeUcAck(*this, telegram, &ack)) return;
    if (ack.reason != UC_REASON_OK) {
        traceError(false, "Uc Ack: Operation failed: %s", tracePrintReason(ack.reason));
    }
    const int index = telegram->Index;
    // A forwarded client SET is answered with that client's own number, not with ours,
    // which some other client may be using for a telegram of its own.
    const int32_t cno = _client > 0 ? _clientCNo : ucPairing(telegram->CNo);
    telSink()->sendAck(nullptr, 0, telegram->Addr, index < 0 ? ~index : index, cno, ack.reason,
                       ack.value, ack.value ? 1 : 0);
}

// ---------------------------------------------------------------------------
// ProcIntern

void ProcIntern::setShutdownHook(ShutdownHook hook) {
    _shutdownHook.store(hook);
}

void ProcIntern::processCsTelegram(const UcTelegram* telegram, int client) {
    finish();
    if (telegram->OpCode != UC_SET) return refuse(telegram, "unexpected opcode");
    if (traceTelError(ucDataWords(telegram) >= 1, "No data in CS SET", telegram)) {
        postMessage(MSG_IGNORED_COMMAND, -1);
        return;
    }
    _client = client;
    const int32_t value = telegram->Data[0];
    if (telegram->Addr == UcAddr::TRACE_FLAGS) {
        traceSetFlags(value);
        traceInitLists();
    } else if (telegram->Addr == UcAddr::SHUTDOWN) {
        // Only the two agreed values count as a request; anything else does nothing.
        if (value == SrvShut::Stop || value == SrvShut::Restart) {
            shutdown(value);
            ShutdownHook hook = _shutdownHook.load();
            if (hook) hook(value);
        }
    } else {
        refuse(telegram, "not a server parameter");
    }
}

// ---------------------------------------------------------------------------
// ProcCsGet

void ProcCsGet::refuse(const UcTelegram* telegram, const char* why) {
    refuseTelegram(*this, _client != -1, telegram, why);
}

void ProcCsGet::processCsTelegram(const UcTelegram* telegram, int client) {
    if (_client != -1) return refuse(telegram, "second client telegram");
    if (telegram->OpCode != UC_GET) return refuse(telegram, "unexpected opcode");
    _client = client;
    _clientCNo = telegram->CNo;
    const int index = telegram->Index;
    GenericDate* cs = element(_csImage, telegram->Addr);
    if (traceTelError(cs != nullptr, "Invalid address in CS GET", telegram)) {
        finish();
        return;
    }
    if (traceTelError(index >= 0 && index < cs->getArraySize(), "Invalid index in CS GET",
                      telegram)) {
        postMessage(MSG_ASSERTION, -1);
        finish();
        return;
    }
    if (GenericDate* uc = element(_ucImage, telegram->Addr); uc && !cs->getValid(index)) {
        _sentAheadAtAsk = uc->sentAhead();
        telSink()->controllerGet(telegram->Addr, index, number());
        return;  // the controller's ACK finishes us
    }
    if (!cs->getValid(index)) cs->setInt32(0, index);
    int32_t value = cs->getInt32(index);
    telSink()->sendAck(&_client, 1, telegram->Addr, index, telegram->CNo, UC_REASON_OK, &value, 1);
    finish();
}

void ProcCsGet::processUcTelegram(const UcTelegram* telegram) {
    finish();
    UcAck ack;
    // A SET stored and sent on after this read went out reaches the controller behind
    // it, so the answer holds the value from before that SET: the stored value stays
    // and is the answer.
    int32_t held = 0;
    GenericDate* cs = element(_csImage, telegram->Addr);
    GenericDate* uc = element(_ucImage, telegram->Addr);
    const int slot = telegram->Index < 0 ? 0 : telegram->Index;
    if (telegram->OpCode == UC_ACK && cs && uc && uc->sentAhead() != _sentAheadAtAsk &&
        slot < cs->getArraySize() && cs->getValid(slot) && ucDataWords(telegram) >= 2 &&
        telegram->Data[0] == UC_REASON_OK) {
        held = cs->getInt32(slot);
        ack.value = &held;
    } else if (!takeUcAck(*this, telegram, &ack)) {
        return;
    }
    if (ack.reason != UC_REASON_OK) {
        traceError(false, "UC Ack: Operation failed: %s, adr:0x%X", tracePrintReason(ack.reason),
                   static_cast<unsigned>(telegram->Addr));
    }
    // A client's question is answered to it alone with its own number, as when the value
    // comes from the image; what the server read for itself goes to every client.
    if (_client > 0) {
        telSink()->sendAck(&_client, 1, telegram->Addr, telegram->Index, _clientCNo, ack.reason,
                           ack.value, ack.value ? 1 : 0);
        return;
    }
    telSink()->sendAck(nullptr, 0, telegram->Addr, telegram->Index, ucPairing(telegram->CNo),
                       ack.reason, ack.value, ack.value ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Makers

Procedure* mpCsSet(int procNo, int seqIndex) {
    return makeAt0<ProcCsSet>(procNo, seqIndex);
}
Procedure* mpCsGet(int procNo, int seqIndex) {
    return makeAt0<ProcCsGet>(procNo, seqIndex);
}
Procedure* mpInvalid(int procNo, int seqIndex) {
    return makeAt0<ProcInvalid>(procNo, seqIndex);
}
Procedure* mpUcAuxA(int procNo, int seqIndex) {
    return mpInvalid(procNo, seqIndex);
}
Procedure* mpUcAuxB(int procNo, int seqIndex) {
    return mpInvalid(procNo, seqIndex);
}
Procedure* mpIgnore(int procNo, int seqIndex) {
    return makeAt0<ProcIgnore>(procNo, seqIndex);
}
Procedure* mpCsString(int procNo, int seqIndex) {
    return makeAt0<ProcCsString>(procNo, seqIndex);
}
Procedure* mpIntern(int procNo, int seqIndex) {
    return makeAt0<ProcIntern>(procNo, seqIndex);
}
Procedure* mpUcTell(int procNo, int seqIndex) {
    return makeAt0<ProcUcTell>(procNo, seqIndex);
}
Procedure* mpUcSplit(int procNo, int seqIndex) {
    return makeAt0<ProcUcSplit>(procNo, seqIndex);
}
Procedure* mpUcReg(int procNo, int seqIndex) {
    return makeAt0<ProcUcReg>(procNo, seqIndex);
}

// Makers whose procedures are not built yet: they hand out the invalid-telegram
// procedure, so a bound slot reports the telegram instead of ending the server.
#define PENDING_MAKER(name)                     \
    Procedure* name(int procNo, int seqIndex) { \
        return mpInvalid(procNo, seqIndex);     \
    }
#undef PENDING_MAKER

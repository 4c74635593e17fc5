#include "server/engine/procfactory.h"

#include "base/telegram.h"
#include "base/trace.h"
#include "server/engine/procedure.h"

ProcFactory::ProcFactory() {
    traceAssert(false, "server/procfactory", __LINE__);
}

ProcFactory::ProcFactory(const ProductSpec* spec, DataModel* ucImage, DataModel* csImage,
                         MetaDataMgr* metaDataMgr)
    : _ucImage(ucImage), _csImage(csImage), _context{spec, csImage, ucImage, metaDataMgr} {}

ProcFactory::~ProcFactory() = default;

Procedure* ProcFactory::create(Maker maker, int index, int address, bool fromClient) {
    if (!maker) return nullptr;
    int number = _lastNumber;
    // Every number held by a live procedure would loop for ever; give up after one round.
    for (int tries = 0;; ++tries) {
        if (traceError(tries < NUMBER_RANGE - FIRST_NUMBER, "No free procedure number for Addr=%x",
                       address)) {
            return nullptr;
        }
        number = (number + 1) % NUMBER_RANGE;
        if (number < FIRST_NUMBER) number = FIRST_NUMBER;
        auto it = _registry.find(number);
        if (it == _registry.end()) break;
        traceError(false, "Old procedure no %d (Addr=%x, Cs=%d)", number, it->second->address(),
                   it->second->fromClient() ? 1 : 0);
    }
    _lastNumber = number;
    Procedure* p = maker(number, index);
    if (!p) {
        if (index == 0) traceAssert(false, "server/procfactory", __LINE__);
        return nullptr;
    }
    _registry[number].reset(p);
    p->setContext(&_context);
    p->setOrigin(address, fromClient);
    return p;
}

Procedure* ProcFactory::getProcedure(int number) const {
    auto it = _registry.find(number & 0xFFFF);
    return it == _registry.end() ? nullptr : it->second.get();
}

void ProcFactory::cleanup(Procedure* procedure) {
    if (!procedure || !procedure->isFinished()) return;
    auto it = _registry.find(procedure->number());
    if (it != _registry.end() && it->second.get() == procedure) _registry.erase(it);
}

int ProcFactory::refuseCs(const UcTelegram* telegram, const char* text) {
    traceTelError(false, text, telegram);
    Procedure::postMessage(_csImage, MSG_IGNORED_COMMAND, -1);
    return 0;
}

int ProcFactory::refuseUc(const UcTelegram* telegram, const char* text) {
    traceTelError(false, text, telegram);
    Procedure::postMessage(_csImage, MSG_INVALID_DEVICE, -1);
    return 0;
}

int ProcFactory::runMakers(Maker maker, const UcTelegram* telegram, int client, bool fromClient) {
    int result = 0;
    if (!maker) return 0;  // a row without a maker runs nothing
    for (int index = 0; index < MAX_PROCS_PER_TELEGRAM; ++index) {
        Procedure* p = create(maker, index, telegram->Addr, fromClient);
        if (!p) break;
        if (fromClient) {
            p->processCsTelegram(telegram, client);
        } else {
            p->processUcTelegram(telegram);
        }
        result |= p->result();
        cleanup(p);
    }
    return result;
}

int ProcFactory::processCsTelegram(const UcTelegram* telegram, int client) {
    GenericDate* el = _csImage ? _csImage->getElement(telegram->Addr) : nullptr;
    if (el) traceSecondary(el->getName(), telegram);
    Maker maker = nullptr;
    Procedure* live = nullptr;
    const int index = telegram->Index;
    switch (telegram->OpCode) {
        case UC_SET:
            live = getProcedure(telegram->CNo);
            if (!el) return refuseCs(telegram, "Invalid address in Cs SET");
            if (index < 0 || index >= el->getArraySize()) {
                return refuseCs(telegram, "Invalid index in Cs SET");
            }
            // A SET carries its value in the first data word.
            if (ucDataWords(telegram) < 1) return refuseCs(telegram, "No data in Cs SET");
            maker = el->getStatics() ? el->getStatics()->setProc : nullptr;
            break;
        case UC_GET:
            live = getProcedure(telegram->CNo);
            if (!el) return refuseCs(telegram, "Invalid address in Cs GET");
            if (index < 0 || index >= el->getArraySize()) {
                return refuseCs(telegram, "Invalid index in Cs GET");
            }
            maker = el->getStatics() ? el->getStatics()->getProc : nullptr;
            break;
        case UC_DO:
            if (!el) return refuseCs(telegram, "Invalid address in Cs DO");
            maker = el->getStatics() ? el->getStatics()->doProc : nullptr;
            break;
        default:
            return refuseCs(telegram, "Unexpected Cs telegram");
    }
    if (live) {
        live->processCsTelegram(telegram, client);
        int result = live->result();
        cleanup(live);
        return result;
    }
    return runMakers(maker, telegram, client, true);
}

int ProcFactory::processUcTelegram(const UcTelegram* telegram) {
    GenericDate* el = _ucImage ? _ucImage->getElement(telegram->Addr) : nullptr;
    if (el) traceSecondary(el->getName(), telegram);
    Maker maker = nullptr;
    switch (telegram->OpCode) {
        case UC_ACK: {
            Procedure* live = getProcedure(telegram->CNo);
            if (live) {
                live->processUcTelegram(telegram);
                int result = live->result();
                cleanup(live);
                return result;
            }
            if (!el) return refuseUc(telegram, "Invalid address in UC ACK");
            // A negative index is refused like a client's: the data model would read past it.
            if (telegram->Index < 0 || telegram->Index >= el->getArraySize()) {
                return refuseUc(telegram, "Invalid index in UC ACK");
            }
            if (ucDataWords(telegram) < 1) return refuseUc(telegram, "No reason in UC ACK");
            maker = el->getStatics() ? el->getStatics()->setProc : nullptr;
            break;
        }
        case UC_TELL:
            if (!el) return refuseUc(telegram, "Invalid address in UC TELL");
            if (ucDataWords(telegram) < 1) return refuseUc(telegram, "No data in UC TELL");
            maker = el->getStatics() ? el->getStatics()->doProc : nullptr;
            break;
        default:
            return refuseUc(telegram, "Unexpected Uc telegram");
    }
    return runMakers(maker, telegram, 0, false);
}

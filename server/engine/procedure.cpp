#include "server/engine/procedure.h"

#include <cmath>

#include "base/telegram.h"
#include "base/trace.h"
#include "server/engine/datamodel.h"
#include "server/runtime/telsink.h"

const MessageInfo messageInfos[] = {
    {0x001, 0, "Invalid Data Group ID %1 received - ignored"},
    {0x002, 0, "Can't start Function while outputs are not active"},
    {0x003, 0, "Can't change Parameter while outputs are active"},
    {0x004, 0, "Can't change Parameter while outputs are not active"},
    {0x010, 1, "Assertion failed in application server; see server log"},
    {0x011, 1, "Application server ignored command; see server log"},
    {0x012, 1, "Invalid telegram from device ignored; see server log"},
    {0x100, 0, "Can't change parameter while scanner is running"},
    {0x101, 0, "Can't change channel while scanner is running"},
    {0x102, 0, "Warning at scan start: scan range exceeds limits"},
    {0x103, 0, "Limited scan speed to avoid internal overflow"},
    {0x104, 0, "Limited scan speed to avoid precision loss"},
    {0x200, 0, "Can't change channel while spectroscopy is running"},
    {0x201, 0, "Can't start spectroscopy because DAC %1 is in use"},
    {0x202, 0, "Can't change parameter while frequency spectroscopy is running"},
    {0x203, 0, "Can't change parameter while frequency is regulator act. value"},
    {0x204, 0, "Can't start z spectroscopy, because parameters are out of limits."},
    {0x300, 0, "Can't start lithograpy because point %1 is out of the scan range"},
    {0x301, 0, "Can't start lithography while scanner is running"},
    {0x302, 0, "Can't start lithography because path is invalid"},
    {0x303, 0, "Can't start lithography because path exceeds limits"},
    {0x381, 0, "Can't start path while scanner is running"},
    {0x400, 0, "Can't change position mode while scanner is running"},
    {0x401, 0, "Can't change position mode while lithography is running"},
    {0x402, 0, "Can't change position mode while pathmode is active"},
    {0x403, 0, "Can't change position mode while 'Hold Y' is active"},
    {0x404, 0, "Can't change position mode because scanfield rotation not 0"},
    {0x405, 0, "Can't move scan range while scanning in closed loop mode"},
    {0x406, 0, "Can't rotate scan range in closed loop mode"},
    {0x407, 0, "Can't resize scan range while scanning in closed loop mode"},
    {0x408, 0, "Can't disable outputs in closed loop mode"},
    {0x409, 0, "Can't move origin while scanner, lithography, or path mode running"},
    {0x40A, 0, "Can't change position mode while outputs are disabled"},
    {0x500, 0, "Can't set amplitude because resulting voltage exceeds DAC limits"},
    {0x600, 0, "Outputs are deactivated because output voltages exceeded limits"},
    {0x700, 0, "Can't change Z limit max. while feedback is on"},
    {0x701, 0, "Can't activate Z feedback because actual Z is out of feedback limits"},
    {0x800, 0, "Can't change parameter because slope comp. would exceed Z maximum"},
    {0x801, 0, "Can't change parameter because slope comp. would exceed Z minimum"},
    {0x802, 0, "Can't start slope comp. because no valid range would remain for Z"},
    {0x803, 0, "Can't start slope comp. because parameters exceed limits"},
    {0x804, 0, "Can't start slope comp. because Z is outside of secure range"},
    {0x805, 0,
     "Can't change parameter because z feedback is active and Z 0, is outside of secure range"},
    {0x900, 0, "Can't synchronize with HORIBA spectrometer; path aborted"},
    {-1, 0, ""},
};

const ProcContext Procedure::_noContext;

namespace {

GenericDate* lookUp(DataModel* image, int address) {
    return image ? image->getElement(address) : nullptr;
}

unsigned short drawTag(MetaDataMgr* mgr, const MetaDataSet& metadata) {
    return mgr ? mgr->makeNewTag(metadata) : 0;
}

int32_t tagCNo(unsigned short tag, int pairing) {
    return static_cast<int32_t>((static_cast<uint32_t>(tag) << 16) |
                                (static_cast<uint32_t>(pairing) & 0xFFFFu));
}

}  // namespace

Procedure::Procedure(int number) : _number(number) {}

Procedure::~Procedure() = default;

void Procedure::setContext(const ProcContext* context) {
    _context = context ? context : &_noContext;
    _productSpec = _context->spec;
    _csImage = _context->csImage;
    _ucImage = _context->ucImage;
    _metaDataMgr = _context->metaDataMgr;
    contextSet();
}

void Procedure::internalCheckFailure() {
    postMessage(_csImage, MSG_ASSERTION, -1);
}

GenericDate* Procedure::checkedElement(DataModel* image, int address, int index,
                                       const char* caller) {
    GenericDate* el = lookUp(image, address);
    if (!el) return nullptr;
    // An index past the element would stop the server inside the data model.
    if (traceError(index >= 0 && index < el->getArraySize(),
                   "Index %d out of range (size %d) of id:%d used by %s", index, el->getArraySize(),
                   address, caller)) {
        internalCheckFailure();
        return nullptr;
    }
    return el;
}

void Procedure::ackToAll(int address, int index, int cno, int value) {
    int32_t v = value;
    telSink()->sendAck(nullptr, 0, address, index, cno, UC_REASON_OK, &v, 1);
}

void Procedure::store(int address, int value, int index, ServerInterface side) {
    if (index < 0) index = -index - 1;
    if (side & CsSide) {
        GenericDate* el = lookUp(_csImage, address);
        if (traceError(el != nullptr, "Invalid id:%d used by store", address)) {
            internalCheckFailure();
            return;
        }
        el = checkedElement(_csImage, address, index, "store");
        if (!el) return;
        if (el->getInt32(index) != value || !el->getValid(index)) el->setInt32(value, index);
    }
    if (side & UcSide) {
        if (!lookUp(_ucImage, address)) return;
        GenericDate* el = checkedElement(_ucImage, address, index, "store");
        if (!el) return;
        if (el->getInt32(index) != value || !el->getValid(index)) el->setInt32(value, index);
    }
}

void Procedure::storeAndSend(int address, int value, int index, ServerInterface side,
                             const MetaDataSet& metadata, bool withNumber) {
    if (traceError(index >= 0, "Negative index %d of id:%d used by storeAndSend", index, address)) {
        internalCheckFailure();
        return;
    }
    if (side & CsSide) {
        GenericDate* el = lookUp(_csImage, address);
        if (traceError(el != nullptr, "Invalid id:%d used by storeAndSend", address)) {
            traceTrace("index:%d, value:%d", index, value);
            internalCheckFailure();
            return;
        }
        el = checkedElement(_csImage, address, index, "storeAndSend");
        if (!el) return;
        el->setInt32(value, index);
        ackToAll(address, index, 0, value);
    }
    if (side & UcSide) {
        GenericDate* el = lookUp(_ucImage, address);
        unsigned short tag = drawTag(_metaDataMgr, metadata);
        int32_t cno = tagCNo(tag, withNumber ? _number : 0);
        if (!el) return;
        el = checkedElement(_ucImage, address, index, "storeAndSend");
        if (!el) return;
        if (el->getInt32(index) == value && el->getValid(index)) return;
        el->setInt32(value, index);
        el->noteSentAhead();
        int32_t v = value;
        telSink()->controllerSet(address, index, cno, 4, &v);
    }
}

void Procedure::send(int address, int index, ServerInterface side, const MetaDataSet& metadata) {
    sendInt(address, index, side, false, metadata);
}

void Procedure::sendForced(int address, int index, ServerInterface side,
                           const MetaDataSet& metadata) {
    sendInt(address, index, side, true, metadata);
}

void Procedure::sendInt(int address, int index, ServerInterface side, bool force,
                        const MetaDataSet& metadata) {
    if (traceError(index >= 0, "Negative index %d of id:%d used by send", index, address)) {
        internalCheckFailure();
        return;
    }
    int32_t value = 0;
    GenericDate* csEl = nullptr;
    if (lookUp(_csImage, address)) {
        csEl = checkedElement(_csImage, address, index, "send");
        if (!csEl) return;
        value = csEl->getInt32(index);
        if (side & CsSide) ackToAll(address, index, 0, value);
    }
    if (!(side & UcSide)) return;
    if (!lookUp(_ucImage, address)) return;
    GenericDate* ucEl = checkedElement(_ucImage, address, index, "send");
    if (!ucEl) return;
    if (!csEl) value = ucEl->getInt32(index);
    if (!force && ucEl->getInt32(index) == value && ucEl->getValid(index)) return;
    ucEl->setInt32(value, index);
    ucEl->noteSentAhead();
    unsigned short tag = drawTag(_metaDataMgr, metadata);
    telSink()->controllerSet(address, index, tagCNo(tag, 0), 4, &value);
}

const char* Procedure::messageText(int code) {
    for (const MessageInfo* m = messageInfos;; ++m) {
        if (m->code == code) return m->text;
        if (m->code < 0) return nullptr;
    }
}

void Procedure::postMessage(int code, int argument) {
    postMessage(_csImage, code, argument);
}

void Procedure::postMessage(DataModel* csImage, int code, int argument) {
    const MessageInfo* row = messageInfos;
    for (;; ++row) {
        if (row->code == code) break;
        if (row->code < 0) return;
    }
    if (row->flags & 1) traceError(false, "%s", row->text);
    if (csImage && !csImage->getElement(UcAddr::MSG_CODE)) return;
    if (argument >= 0) ackToAll(UcAddr::MSG_ARG, 0, 0, argument);
    ackToAll(UcAddr::MSG_CODE, 0, 0, code);
}

#include "server/procedures/procscan.h"

#include <algorithm>
#include <cmath>

#include "base/algo.h"
#include "base/telegram.h"
#include "base/trace.h"
#include "server/engine/datamodel.h"
#include "server/engine/metadata.h"
#include "server/engine/procgeneric.h"
#include "server/engine/prochelpers.h"
#include "server/procedures/procchannel.h"
#include "server/procedures/procrange.h"
#include "server/productspec/productspec.h"
#include "server/runtime/telsink.h"

namespace {

constexpr int MSG_LITH_WHILE_SCANNING = 769;
constexpr int MSG_LITH_INVALID = 770;
constexpr int MSG_LITH_LIMITS = 771;

constexpr int64_t PRODUCT_PIVRA = 0x800000;
constexpr int64_t PRODUCT_TOLVO = 0x8;

// Controller velocity registers count in units of 2^-26 s (1.49 ns).
constexpr double VELOCITY_UNIT = 1.4901161193847656;

// Words of one array SET the connection library can carry (4096 bytes in all).
constexpr int CHUNK_WORDS = (UC_MAX_CONTROLLER_BYTES - UC_HEADER_BYTES) / 4;

bool isSet(const UcTelegram* t) {
    return t->OpCode == UC_SET && ucDataWords(t) >= 1;
}

bool inMask(int mask, int channel) {
    return (mask >> (channel % 32)) & 1;
}

int64_t productCode() {
    const ProductSpec* spec = Procedure::productSpec();
    return spec ? spec->code : -1;
}

// Wait in ms of one step at the axis frequency; an axis without a frequency waits
// as if stepping at 1 Hz, the slowest rate a client can set.
int stepWait(int frequency) {
    return (frequency > 0 ? 1000 / frequency : 1000) + 30;
}

}  // namespace

// ---------------------------------------------------------------------------
// ProcCsSscn

ProcCsSscn* ProcCsSscn::_singleton = nullptr;

ProcCsSscn::~ProcCsSscn() {
    if (_singleton == this) _singleton = nullptr;
}

void ProcCsSscn::addLine(int count, Command step, bool first) {
    const Command wait = _yFast ? WaitY : WaitX;
    _commands.push_back(first ? FirstTrigger : Trigger);
    _commands.push_back(WaitSampling);
    for (int i = 0; i < count; ++i) {
        _commands.insert(_commands.end(), {step, wait, Dwell, Trigger, WaitSampling});
    }
    ++_lines;
    _forwardLineLast = true;
}

void ProcCsSscn::addReturnLine(int count, Command step) {
    const Command wait = _yFast ? WaitY : WaitX;
    for (int i = 0; i < count; ++i) _commands.insert(_commands.end(), {step, wait});
    _forwardLineLast = false;
}

void ProcCsSscn::addMoveToStart() {
    const double cx = std::max(_xPos, 0.0) / _xRatio;
    const double cy = std::max(_yPos, 0.0) / _yRatio;
    for (int i = 0; i < cx; ++i) _commands.insert(_commands.end(), {StepXBack, WaitX});
    for (int i = 0; i < cy; ++i) _commands.insert(_commands.end(), {StepYBack, WaitY});
    _movingToStart = true;
}

void ProcCsSscn::fillCommandBuffer() {
    _commands.clear();
    if (_yFast) {
        addLine(_yPoints, StepYForward, true);
    } else {
        addLine(_xPoints, StepXForward, true);
    }
}

void ProcCsSscn::setMetadata() {
    const int nf = _yFast ? _yPoints : _xPoints;
    const int ns = _yFast ? _xPoints : _yPoints;
    MetaDataSet set(findChannelsByTrgType(6, -1));
    set.addDate(8194, nf + 1);
    set.addDate(8195, ns + 1);
    set.addDate(8196, nf);
    set.addDate(8197, ns);
    set.addDate(8198, (nf + 1) / 2);
    set.addDate(8199, (ns + 1) / 2);
    set.addDate(8203, 1);
    set.addDate(8200, 0);
    set.addDate(8193, 3);
    set.addDate(8210, 1000);
    _stepScanMd.setMask(set.mask());
    _stepScanMd.merge(set);
}

bool ProcCsSscn::sendCommand(int address, int index, int value, const MetaDataSet& set) {
    GenericDate* el = _ucImage ? _ucImage->getElement(address) : nullptr;
    if (traceError(el && index < el->getArraySize(), "Step scan: no controller parameter %d[%d]",
                   address, index)) {
        return false;
    }
    storeAndSend(address, value, index, UcSide, set, true);
    return true;
}

int ProcCsSscn::runCommand(Command command, const MetaDataSet& set) {
    const int triggered = findChannelsByTrgType(6, -1);
    const int channels = std::min(valueCount(48), 32);
    int sent = 0;
    switch (command) {
        case StepXForward:
            sent = sendCommand(645, 0, 1, set);
            _xPos += 1;
            break;
        case StepXBack:
            sent = sendCommand(646, 0, 1, set);
            _xPos -= _xRatio;
            break;
        case StepYForward:
            sent = sendCommand(645, 1, 1, set);
            _yPos += 1;
            break;
        case StepYBack:
            sent = sendCommand(646, 1, 1, set);
            _yPos -= _yRatio;
            break;
        case FirstTrigger:
        case Trigger:
            for (int i = 0; i < channels; ++i) {
                if (inMask(triggered, i)) sent += sendCommand(323, i, command == FirstTrigger, set);
            }
            break;
        case WaitX:
            sent = sendCommand(324, 0, stepWait(val(640, 0)), set);
            break;
        case WaitY:
            sent = sendCommand(324, 0, stepWait(val(640, 1)), set);
            break;
        case Dwell:
            sent = sendCommand(324, 0, val(4198), set);
            break;
        case WaitSampling: {
            int longest = -1;
            for (int i = 0; i < channels; ++i) {
                if (inMask(triggered, i)) longest = std::max(longest, val(54, i));
            }
            if (longest >= 0) sent = sendCommand(324, 0, procTrunc(longest * 2.5 / 1000) + 1, set);
            break;
        }
    }
    return sent;
}

bool ProcCsSscn::step(const MetaDataSet& set) {
    while (_next < _commands.size()) {
        const Command command = _commands[_next++];
        // A command without a telegram brings no acknowledgement to wait for.
        _pendingAcks = runCommand(command, set);
        if (_pendingAcks > 0) return true;
    }
    return false;
}

void ProcCsSscn::readReturns() {
    _xReturn = val(4195);
    _yReturn = val(4196);
    if (_xReturn > 0) _xRatio = static_cast<double>(_xPoints) / _xReturn;
    if (_yReturn > 0) _yRatio = static_cast<double>(_yPoints) / _yReturn;
}

void ProcCsSscn::proceed(const MetaDataSet& set) {
    if (step(set)) return;
    while (!_movingToStart) {
        const int lines = _yFast ? _xPoints : _yPoints;
        if (_lines < lines + 1) {
            readReturns();
            if (!_forwardLineLast) {
                addLine(_yFast ? _yPoints : _xPoints, _yFast ? StepYForward : StepXForward, false);
            } else {
                addReturnLine(_yFast ? _yReturn : _xReturn, _yFast ? StepYBack : StepXBack);
                if (!_noSlowStep) {
                    _commands.insert(_commands.end(), {_yFast ? StepXForward : StepYForward,
                                                       _yFast ? WaitX : WaitY, Dwell});
                }
            }
        } else {
            addMoveToStart();
        }
        if (step(_stepScanMd)) return;
    }
    endRun();
}

void ProcCsSscn::endRun() {
    _movingToStart = false;
    storeAndSend(4192, 0, 0, CsSide);
    finish();
    if (_singleton == this) _singleton = nullptr;
}

void ProcCsSscn::processCsTelegram(const UcTelegram* telegram, int client) {
    const int a = telegram->Addr;
    if (!isSet(telegram) || (a != 4192 && a != 4193 && a != 4194 && a != 4197)) {
        postMessage(MSG_ASSERTION, -1);
        traceTelError(false, "Step scan: telegram not served", telegram);
        if (_singleton != this) finish();
        return;
    }
    if (_singleton && _singleton != this) {
        _singleton->processCsTelegram(telegram, client);
        finish();
        return;
    }
    _singleton = this;
    const int s = val(4192);
    int v = telegram->Data[0];
    if (a != 4192) {
        if (s != 0) {
            // No size or mode change in the middle of a run.
            for (int r : {4197, 4193, 4194}) storeAndSend(r, val(r), 0, CsSide);
        } else {
            storeAndSend(a, v, telegram->Index, CsSide);
        }
        return;
    }
    const bool start = v == 1 && s == 0;
    if (v == 2) v = s == 1 && _next < _commands.size() ? 2 : 0;
    if (start) {
        _xPos = _yPos = 0;
        _next = 0;
        _pendingAcks = 0;
        _lines = 0;
        _movingToStart = false;
        _forwardLineLast = false;
        _mode = val(4197);
        _noSlowStep = _mode == 1 || _mode == 2;
        _yFast = _mode == 2;
        _xPoints = val(4193);
        _yPoints = val(4194);
        _xRatio = _yRatio = 1;
        readReturns();
        v = _xPoints > 0 && _yPoints > 0 && _xReturn > 0 && _yReturn > 0 ? 1 : 0;
    }
    storeAndSend(4192, v, 0, CsSide);
    if (start && v == 1) {
        fillCommandBuffer();
        setMetadata();
        sendAt(644, 1, 0);
        sendAt(644, 1, 1);
        proceed(_stepScanMd);
    } else if (v == 1 && s == 2) {
        // A command sent before the pause and not yet acknowledged goes on by itself;
        // stepping now would put a second command in flight.
        if (_pendingAcks == 0) proceed(MetaDataSet());
    } else if (v == 0) {
        if (s == 1 || s == 2) {
            storeAndSend(4192, 1, 0, CsSide);
            _commands.clear();
            _next = 0;
            addMoveToStart();
            // From a run, or a pause whose command is still unacknowledged, the
            // acknowledgement in flight carries on.
            if (s == 2 && _pendingAcks == 0) proceed(_stepScanMd);
        } else {
            finish();
            _singleton = nullptr;
        }
    }
}

void ProcCsSscn::processUcTelegram(const UcTelegram* telegram) {
    if (telegram->OpCode != UC_ACK) {
        traceError(false, "Procedure %d: unexpected reply", number());
        return;
    }
    if (_pendingAcks > 0) --_pendingAcks;
    const int s = val(4192);
    if (s == 1) {
        // A command of several telegrams goes on after its last acknowledgement.
        if (_pendingAcks > 0) return;
        proceed(MetaDataSet());
    } else if (s == 0) {
        endRun();
    }
}

// ---------------------------------------------------------------------------
// ProcCsStepScan

void ProcCsStepScan::updateChannelsPoints(int points) {
    const ProductSpec* spec = productSpec();
    const int count = std::min(spec ? spec->dataChannels : 0, valueCount(50));
    for (int i = 0; i < count; ++i) {
        if (productSpecFindTriggerType(spec, val(48, i)) == 8) sendAt(50, points, i);
    }
}

void ProcCsStepScan::processCsTelegram(const UcTelegram* telegram, int) {
    finish();
    if (!isSet(telegram)) return refuse(telegram, "unexpected telegram");
    const int a = telegram->Addr;
    const int index = telegram->Index;
    const int v = telegram->Data[0];
    switch (a) {
        case 727:
        case 5644:
            sendAt(a, v, index);
            sendSetpoints(true);
            StepScanActualizeX();
            break;
        case 728:
        case 5645:
            sendAt(a, v, index);
            sendSetpoints(true);
            StepScanActualizeY();
            break;
        case 731:
            sendAt(a, v, index);
            StepScanActualizeX();
            break;
        case 732:
            sendAt(a, v, index);
            StepScanActualizeY();
            break;
        case 735:
            updateChannelsPoints(v);
            sendAt(a, v, index);
            break;
        case 736: {
            MetaDataSet set;
            if (v == 1 || v == 0) {
                StepScanSetMeta(&set);
                set.addDate(MetaKey::RestartFrame, v);
                if (v == 1) updateChannelsPoints(val(735));
            }
            store(736, v, index, BothSides);
            sendForced(736, index, BothSides, set);
            break;
        }
        case 740:
            sendAt(a, v, index);
            sendSetpoints(true);
            break;
        case 5643: {
            // A period below 1 means the shortest one.
            const int k = std::max(0, algoLogb(static_cast<unsigned>(std::max(v, 1))));
            sendAt(5643, 1 << k, index);
            store(734, k, 0, BothSides);
            sendForced(734, 0, BothSides);
            break;
        }
        default:
            break;
    }
}

// ---------------------------------------------------------------------------
// Product scan starts

void ProcCsXYScan::processCsTelegram(const UcTelegram* telegram, int) {
    finish();
    if (!isSet(telegram)) return refuse(telegram, "unexpected telegram");
    const int a = telegram->Addr;
    const int index = telegram->Index;
    const int v = telegram->Data[0];
    MetaDataSet set(findChannelsByTrgType(1, -1));
    if (v != 0) {
        const int64_t k = lengthFactor();
        const int64_t xmin = val(16711, index), xmax = val(16712, index);
        const int64_t ymin = val(16713, index), ymax = val(16714, index);
        set.addDate(8193, 4);
        set.addDate(8196, procSat(k * (xmax - xmin)));
        set.addDate(8197, procSat(k * (ymax - ymin)));
        set.addDate(8210, lengthUnit());
        set.addDate(8198, procSat(k * ((xmax - xmin) / 2 + xmin)));
        set.addDate(8199, procSat(k * ((ymax - ymin) / 2 + ymin)));
        set.addDate(8194, val(16715, index));
        set.addDate(8195, val(16716, index));
        set.addDate(MetaKey::RestartFrame, 1);
    }
    storeAndSend(a, v, index, BothSides, set);
    store(a, v, index, BothSides);
    sendForced(a, index, BothSides, set);
}

void ProcCsNelkoScan::processCsTelegram(const UcTelegram* telegram, int) {
    if (!isSet(telegram)) return refuse(telegram, "unexpected telegram");
    const int index = telegram->Index;
    const int pixels = val(20505, index), lines = val(20504, index);
    const int mask = findChannelsByTrgType(1, -1);
    traceTrace("nelko scan channel:0x%x", static_cast<unsigned>(mask));
    MetaDataSet set(mask);
    set.addDate(8193, 4);
    set.addDate(8196, pixels);
    set.addDate(8197, lines);
    set.addDate(8210, 128);
    set.addDate(8198, pixels / 2);
    set.addDate(8199, lines / 2);
    set.addDate(8194, pixels);
    set.addDate(8195, lines);
    store(telegram->Addr, telegram->Data[0], index, BothSides);
    sendForced(telegram->Addr, index, BothSides, set);
    finish();
}

// ---------------------------------------------------------------------------
// Detector mode

void ProcCsScnd::processCsTelegram(const UcTelegram* telegram, int client) {
    ProcCsSet::processCsTelegram(telegram, client);
    if (!isSet(telegram)) return;  // refused by the generic handling
    if (telegram->Addr != 960) {
        postMessage(MSG_ASSERTION, -1);
        traceTelError(false, "Detector mode: telegram not served", telegram);
        finish();
        return;
    }
    const int index = telegram->Index;
    int v = telegram->Data[0];
    if (productCode() != PRODUCT_PIVRA) {
        sendAt(960, v, index);
        return;
    }
    if (v == 2) {
        sendAt(965, 2948, index);
        sendAt(966, 0, index);
        sendAt(964, 1, index);
        v = 1;
    } else if (v == 3) {
        sendAt(962, 1, index);
        v = 1;
    } else if (v == 1) {
        sendAt(965, 819, index);
        sendAt(966, 1, index);
    } else {
        v = 0;
    }
    sendAt(962, v, index);
}

void ProcCsScndG::processUcTelegram(const UcTelegram* telegram) {
    ProcCsGet::processUcTelegram(telegram);
    if (telegram->OpCode != UC_ACK) return;
    const int index = telegram->Index < 0 ? 0 : telegram->Index;
    const int64_t code = productCode();
    if (code == PRODUCT_PIVRA) {
        int m = val(962, index);
        if (m != 0) {
            if (val(966, index) != 0 && val(965, index) == 819) {
                m = 1;
            } else if (val(966, index) == 0 && val(965, index) == 2948 && val(964, index) != 0) {
                m = 2;
            } else {
                m = 3;
            }
        }
        sendAt(960, m, index);
    } else if (code == PRODUCT_TOLVO && ucDataWords(telegram) >= 2) {
        const bool a = val(2113) != 0, b = val(2115) != 0;
        if (a && b) return;
        const int mask = a ? 16 : b ? 8 : 24;
        const int value = telegram->Data[1];
        if (value & mask) sendAt(678, value & ~mask);
    }
}

// ---------------------------------------------------------------------------
// ProcCsLith

int ProcCsLith::sendLithPath() {
    const int n = val(496);
    if (n <= 0 || n > MAX_POINTS) return -1;
    const int arrays[4] = {499, 500, 501, 502};
    for (int a : arrays) {
        // A count beyond the arrays names points nobody uploaded.
        if (traceError(n <= valueCount(a), "Lithography path of %d points, %d holds %d", n, a,
                       valueCount(a))) {
            return -1;
        }
    }
    std::vector<int32_t> kind(static_cast<size_t>(n)), xs(kind.size()), ys(kind.size()),
        speed(kind.size());
    for (int i = 0; i < n; ++i) {
        const size_t k = static_cast<size_t>(i);
        kind[k] = val(499, i);
        xs[k] = val(500, i);
        ys[k] = val(501, i);
        speed[k] = val(502, i);
    }
    const double theta = val(24) * 9.587379924285257e-05;
    const double c = std::cos(theta), s = std::sin(theta);
    const double cx = val(16), cy = val(17);
    for (size_t k = 0; k < kind.size(); ++k) {
        if (kind[k] != 1) continue;
        const double x = xs[k], y = ys[k];
        const double px = x * c - y * s + cx;
        const double py = x * s + y * c + cy;
        xs[k] = algoNearest(px);
        ys[k] = algoNearest(py);
        speed[k] = static_cast<int32_t>(algoNearestU(speed[k] * 10.0 / VELOCITY_UNIT));
        const int flags = isPointInPiezoRange(_csImage, Point{px, py}, true);
        if (flags != 0) return flags;
    }
    const std::vector<int32_t>* data[4] = {&kind, &xs, &ys, &speed};
    for (int j = 0; j < 4; ++j) {
        for (int first = 0; first < n; first += CHUNK_WORDS) {
            const int words = std::min(CHUNK_WORDS, n - first);
            telSink()->controllerSet(arrays[j], first, 0, 4 * words, data[j]->data() + first);
        }
    }
    return 0;
}

void ProcCsLith::processCsTelegram(const UcTelegram* telegram, int client) {
    finish();
    if (!isSet(telegram)) return refuse(telegram, "unexpected telegram");
    const int a = telegram->Addr;
    const int index = telegram->Index;
    const int words = ucDataWords(telegram);
    if (a == 498 && telegram->Data[0] == 1) {
        if (ProcCsRange::scannerRunning()) {
            sendForced(498, index, BothSides);
            postMessage(MSG_LITH_WHILE_SCANNING, -1);
            return;
        }
        const int result = sendLithPath();
        if (result == -1) {
            sendForced(498, index, BothSides);
            postMessage(MSG_LITH_INVALID, -1);
            return;
        }
        if (result != 0) {
            sendForced(498, index, BothSides);
            sendAt(725, result);
            postMessage(MSG_LITH_LIMITS, -1);
            sendAt(725, 0);
            return;
        }
    }
    if (words == 1) {
        // The generic handling finishes once it is done (a forwarded SET waits for its ACK).
        unfinish();
        return ProcCsSet::processCsTelegram(telegram, client);
    }
    GenericDate* el = _csImage ? _csImage->getElement(a) : nullptr;
    if (!el || words > el->getArraySize()) {
        traceError(false, "Array of %d words too long for id:%d (holds %d)", words, a,
                   el ? el->getArraySize() : 0);
        postMessage(MSG_ASSERTION, -1);
        return;
    }
    el->fill(telegram->Data, words);
    sendAt(496, words);
}

// ---------------------------------------------------------------------------
// Makers

Procedure* mpCsSscn(int procNo, int seqIndex) {
    return makeAt0<ProcCsSscn>(procNo, seqIndex);
}
Procedure* mpCsStepScan(int procNo, int seqIndex) {
    return makeAt0<ProcCsStepScan>(procNo, seqIndex);
}
Procedure* mpCsXYScan(int procNo, int seqIndex) {
    return makeAt0<ProcCsXYScan>(procNo, seqIndex);
}
Procedure* mpCsLomviScSt(int procNo, int seqIndex) {
    return makeAt0<ProcCsLomviScan>(procNo, seqIndex);
}
Procedure* mpCsNelkoScSt(int procNo, int seqIndex) {
    return makeAt0<ProcCsNelkoScan>(procNo, seqIndex);
}
Procedure* mpCsScnd(int procNo, int seqIndex) {
    return makeAt0<ProcCsScnd>(procNo, seqIndex);
}
Procedure* mpCsScndG(int procNo, int seqIndex) {
    return makeAt0<ProcCsScndG>(procNo, seqIndex);
}
Procedure* mpCsLith(int procNo, int seqIndex) {
    return makeAt0<ProcCsLith>(procNo, seqIndex);
}

/*
 * Serves client telegrams that prepare or start scans, set the detector mode and run a lithography
 * path, storing values, attaching image metadata and informing clients and controller. The step
 * scan stays alive for a whole run: it queues small commands, sends the next once the last is
 * acknowledged, and refills the queue until the axes are back at the start. A static pointer names
 * the owner of that run, and step-scan telegrams reaching another instance are handed to it.
 * Detector-mode SET and GET use the same constants and must change together. Lithography arrays
 * are collected on the server and reach the controller only at the start.
 */
#include "server/procedures/procscan.h"

#include <algorithm>
#include <cmath>

#include "base/algo.h"
#include "base/params.h"
#include "base/telegram.h"
#include "base/trace.h"
#include "productspec/productspec.h"
#include "server/engine/datamodel.h"
#include "server/engine/datascaling.h"
#include "server/engine/fftmeta.h"
#include "server/engine/metadata.h"
#include "server/engine/procgeneric.h"
#include "server/engine/prochelpers.h"
#include "server/engine/setpointunits.h"
#include "server/procedures/procchannel.h"
#include "server/procedures/procrange.h"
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

// Demands at least one data word, so callers may read Data[0] once this has passed.
bool isSet(const UcTelegram* t) {
    return t->OpCode == UC_SET && ucDataWords(t) >= 1;
}

// The modulo keeps the shift below 32, but channel 32 would then test bit 0 again; runCommand
// therefore caps its channel count at 32.
bool inMask(int mask, int channel) {
    return (mask >> (channel % 32)) & 1;
}

// Without a product specification the result is -1, which equals neither product constant, so
// product-specific branches are skipped.
int64_t productCode(const ProductSpec* spec) {
    return spec ? spec->code : -1;
}

// Wait in ms of one step at the axis frequency; an axis without a frequency waits
// as if stepping at 1 Hz, the slowest rate a client can set.
int stepWait(int frequency) {
    // At 100 Hz this gives 10 + 30 = 40 ms, without a frequency 1030 ms. Above 1000 Hz the integer
    // division yields 0 and the fixed 30 ms remain.
    return (frequency > 0 ? 1000 / frequency : 1000) + 30;
}

}  // namespace

// ---------------------------------------------------------------------------
// ProcCsSscn

ProcCsSscn* ProcCsSscn::_singleton = nullptr;

// Clears the pointer only if it names this object: an instance that merely forwarded its telegram
// must not cut off the run of the real owner.
ProcCsSscn::~ProcCsSscn() {
    if (_singleton == this) _singleton = nullptr;
}

// Queues one forward line with a sample before the first step and one after each step, so count
// steps give count + 1 samples. With count = 2 the queue gets trigger, wait, then twice step,
// wait, dwell, trigger, wait. FirstTrigger belongs to the first line of a run and makes runCommand
// send 1 instead of 0.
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

// Goes back along the fast axis without sampling. Clearing the flag tells proceed() to queue a
// forward line next.
void ProcCsSscn::addReturnLine(int count, Command step) {
    const Command wait = _yFast ? WaitY : WaitX;
    for (int i = 0; i < count; ++i) _commands.insert(_commands.end(), {step, wait});
    _forwardLineLast = false;
}

// Converts the position, counted in forward steps, into back steps. Comparing an integer with a
// fractional limit rounds up: position 3 with ratio 2.5 gives 1.2 and queues two steps. That can
// leave the position slightly negative, which the clamp to 0 absorbs if this is called again.
void ProcCsSscn::addMoveToStart() {
    const double cx = std::max(_xPos, 0.0) / _xRatio;
    const double cy = std::max(_yPos, 0.0) / _yRatio;
    for (int i = 0; i < cx; ++i) _commands.insert(_commands.end(), {StepXBack, WaitX});
    for (int i = 0; i < cy; ++i) _commands.insert(_commands.end(), {StepYBack, WaitY});
    _movingToStart = true;
}

// Queues only the first line; proceed() adds the others as the queue runs dry, so that changed
// return counts can still take effect.
void ProcCsSscn::fillCommandBuffer() {
    _commands.clear();
    if (_yFast) {
        addLine(_yPoints, StepYForward, true);
    } else {
        addLine(_xPoints, StepXForward, true);
    }
}

// Describes the image in terms of fast and slow axis, so X in the metadata is the Y axis when Y is
// fast. Ranges count samples and lines, physical sizes count steps: 10 fast steps give a range of
// 11, a size of 10 and an offset of 5.
void ProcCsSscn::setMetadata() {
    const int nf = _yFast ? _yPoints : _xPoints;
    const int ns = _yFast ? _xPoints : _yPoints;
    MetaDataSet set(DataScaling(*this).findChannelsByTrgType(6, -1));
    set.addDate(MetaKey::DataRangeX, nf + 1);
    set.addDate(MetaKey::DataRangeY, ns + 1);
    set.addDate(MetaKey::DataPhysX, nf);
    set.addDate(MetaKey::DataPhysY, ns);
    set.addDate(MetaKey::DataOffsetX, (nf + 1) / 2);
    set.addDate(MetaKey::DataOffsetY, (ns + 1) / 2);
    set.addDate(MetaKey::DataTriggerAux, 1);
    set.addDate(MetaKey::DataRotation, 0);
    set.addDate(MetaKey::DataOrder, 3);
    set.addDate(MetaKey::DataUnitX, 1000);
    _stepScanMd.setMask(set.mask());
    _stepScanMd.merge(set);
}

bool ProcCsSscn::sendCommand(int address, int index, int value, const MetaDataSet& set) {
    // Returning false keeps an unsent telegram out of the acknowledgement count; otherwise the run
    // would wait for a reply that cannot come.
    GenericDate* el = _ucImage ? _ucImage->getElement(address) : nullptr;
    if (traceError(el && index < el->getArraySize(), "Step scan: no controller parameter %d[%d]",
                   address, index)) {
        return false;
    }
    storeAndSend(address, value, index, UcSide, set, true);
    return true;
}

// Returns the number of telegrams sent, which is the number of acknowledgements to wait for.
// Positions count forward steps, so a back step takes off the ratio rather than 1. They change on
// sending, not on acknowledgement, so a stop in between already includes the step in flight.
int ProcCsSscn::runCommand(Command command, const MetaDataSet& set) {
    const int triggered = DataScaling(*this).findChannelsByTrgType(6, -1);
    const int channels = std::min(valueCount(Param::ChanConnect), 32);
    int sent = 0;
    switch (command) {
        case StepXForward:
            sent = sendCommand(Param::StepForward, 0, 1, set);
            _xPos += 1;
            break;
        case StepXBack:
            sent = sendCommand(Param::StepBack, 0, 1, set);
            _xPos -= _xRatio;
            break;
        case StepYForward:
            sent = sendCommand(Param::StepForward, 1, 1, set);
            _yPos += 1;
            break;
        case StepYBack:
            sent = sendCommand(Param::StepBack, 1, 1, set);
            _yPos -= _yRatio;
            break;
        case FirstTrigger:
        case Trigger:
            // One trigger becomes one telegram per triggered channel. With no such channel the sum
            // is 0 and step() moves straight on to the next command.
            for (int i = 0; i < channels; ++i) {
                if (inMask(triggered, i))
                    sent += sendCommand(Param::Sample, i, command == FirstTrigger, set);
            }
            break;
        case WaitX:
            sent = sendCommand(Param::Wait, 0, stepWait(val(Param::StepFreq, 0)), set);
            break;
        case WaitY:
            sent = sendCommand(Param::Wait, 0, stepWait(val(Param::StepFreq, 1)), set);
            break;
        case Dwell:
            sent = sendCommand(Param::Wait, 0, val(Param::SscnDwell), set);
            break;
        case WaitSampling: {
            // The slowest triggered channel sets the wait: 2000 samples give 5 + 1 = 6 ms. The
            // start value -1 tells "no triggered channel", which needs no wait, from a channel
            // with 0 samples, which still gets 1 ms.
            int longest = -1;
            for (int i = 0; i < channels; ++i) {
                if (inMask(triggered, i)) longest = std::max(longest, val(Param::ChanSamples, i));
            }
            if (longest >= 0)
                sent = sendCommand(Param::Wait, 0, procTrunc(longest * 2.5 / 1000) + 1, set);
            break;
        }
    }
    return sent;
}

// Runs queued commands until one has sent something and returns true; false means the queue is
// used up. The metadata goes with that one command only.
bool ProcCsSscn::step(const MetaDataSet& set) {
    while (_next < _commands.size()) {
        const Command command = _commands[_next++];
        // A command without a telegram brings no acknowledgement to wait for.
        _pendingAcks = runCommand(command, set);
        if (_pendingAcks > 0) return true;
    }
    return false;
}

// The ratio is the number of forward steps undone by one back step: 100 points with 80 return
// steps give 1.25. A return count of 0 keeps the previous ratio and avoids a division by zero.
void ProcCsSscn::readReturns() {
    _xReturn = val(Param::SscnReturnX);
    _yReturn = val(Param::SscnReturnY);
    if (_xReturn > 0) _xRatio = static_cast<double>(_xPoints) / _xReturn;
    if (_yReturn > 0) _yRatio = static_cast<double>(_yPoints) / _yReturn;
}

// Drives the run: sends the next command or, once the queue is empty, appends the next part and
// tries again. Forward and return lines alternate, then comes the move to the start, then the end.
// It loops because an appended part may send nothing at all, in which case no acknowledgement
// would call it again.
void ProcCsSscn::proceed(const MetaDataSet& set) {
    if (step(set)) return;
    while (!_movingToStart) {
        const int lines = _yFast ? _xPoints : _yPoints;
        // N slow steps separate N + 1 lines, so 3 slow points give 4 lines, matching the range in
        // setMetadata(). No return line follows the last one; the move to the start covers that
        // distance.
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
        // The first command of each new part carries the full metadata again, while commands
        // inside a part are sent with an empty set.
        if (step(_stepScanMd)) return;
    }
    endRun();
}

// The only place that reports state 0 after a run or a stop. Releasing the pointer lets another
// instance take the next run.
void ProcCsSscn::endRun() {
    _movingToStart = false;
    storeAndSend(Param::SscnState, 0, 0, CsSide);
    finish();
    if (_singleton == this) _singleton = nullptr;
}

// Starts, pauses, resumes and stops a run through SscnState (0 idle, 1 running, 2 paused) and
// stores sizes and mode while idle. The instance that takes the first telegram stays the owner
// until a run ends or a 0 arrives while idle.
void ProcCsSscn::processCsTelegram(const UcTelegram* telegram, int client) {
    const int a = telegram->Addr;
    if (!isSet(telegram) || (a != Param::SscnState && a != Param::SscnPointsX &&
                             a != Param::SscnPointsY && a != Param::SscnMode)) {
        postMessage(MSG_ASSERTION, -1);
        traceTelError(false, "Step scan: telegram not served", telegram);
        // A bad telegram must not end the owner, which may have a run in progress.
        if (_singleton != this) finish();
        return;
    }
    // Only the owner knows the queue and the position, so it handles the telegram and this
    // instance ends at once.
    if (_singleton && _singleton != this) {
        _singleton->processCsTelegram(telegram, client);
        finish();
        return;
    }
    _singleton = this;
    const int s = val(Param::SscnState);
    int v = telegram->Data[0];
    if (a != Param::SscnState) {
        if (s != 0) {
            // No size or mode change in the middle of a run.
            for (int r : {Param::SscnMode, Param::SscnPointsX, Param::SscnPointsY})
                storeAndSend(r, val(r), 0, CsSide);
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
        _mode = val(Param::SscnMode);
        // Modes 1 and 2 repeat the same line without a slow step, along X and Y respectively. Any
        // other mode scans along X and steps Y between lines.
        _noSlowStep = _mode == 1 || _mode == 2;
        _yFast = _mode == 2;
        _xPoints = val(Param::SscnPointsX);
        _yPoints = val(Param::SscnPointsY);
        _xRatio = _yRatio = 1;
        readReturns();
        // A missing point or return count turns the start into state 0; clients are told so, and
        // the last branch below ends the procedure.
        v = _xPoints > 0 && _yPoints > 0 && _xReturn > 0 && _yReturn > 0 ? 1 : 0;
    }
    storeAndSend(Param::SscnState, v, 0, CsSide);
    if (start && v == 1) {
        fillCommandBuffer();
        setMetadata();
        sendAt(Param::StepAxisEnable, 1, 0);
        sendAt(Param::StepAxisEnable, 1, 1);
        proceed(_stepScanMd);
    } else if (v == 1 && s == 2) {
        // A command sent before the pause and not yet acknowledged goes on by itself;
        // stepping now would put a second command in flight.
        if (_pendingAcks == 0) proceed(MetaDataSet());
    } else if (v == 0) {
        // A stop does not end the procedure yet. The state returns to 1 because
        // processUcTelegram() only advances the queue in that state, and the old queue is replaced
        // by the way back from the current position. endRun() reports 0 once the axes have
        // arrived.
        if (s == 1 || s == 2) {
            storeAndSend(Param::SscnState, 1, 0, CsSide);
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
    // Counted down in every state, also while paused, so that a later resume can tell whether a
    // command is still in flight. In state 2 nothing further is sent.
    if (_pendingAcks > 0) --_pendingAcks;
    const int s = val(Param::SscnState);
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
    // Passes the point count on to channels with trigger type 8 only. The smaller of the two
    // counts bounds the loop, and without a product specification it does nothing.
    const ProductSpec* spec = productSpec();
    const int count = std::min(spec ? spec->dataChannels : 0, valueCount(Param::ChanPoints));
    for (int i = 0; i < count; ++i) {
        if (productSpecFindTriggerType(spec, val(Param::ChanConnect, i)) == 8)
            sendAt(Param::ChanPoints, points, i);
    }
}

// Handles one parameter at a time and ends without waiting for a reply. Start, length and position
// registers also refresh the setpoints, whereas point counts along an axis only affect the
// metadata.
void ProcCsStepScan::processCsTelegram(const UcTelegram* telegram, int) {
    finish();
    if (!isSet(telegram)) return refuse(telegram, "unexpected telegram");
    const int a = telegram->Addr;
    const int index = telegram->Index;
    const int v = telegram->Data[0];
    switch (a) {
        case Param::StepStartRegX:
        case Param::StepLengthX:
            sendAt(a, v, index);
            SetpointUnits(*this).sendSetpoints(true);
            FftStepScanMeta(*this).StepScanActualizeX();
            break;
        case Param::StepStartRegY:
        case Param::StepLengthY:
            sendAt(a, v, index);
            SetpointUnits(*this).sendSetpoints(true);
            FftStepScanMeta(*this).StepScanActualizeY();
            break;
        case Param::StepPointsX:
            sendAt(a, v, index);
            FftStepScanMeta(*this).StepScanActualizeX();
            break;
        case Param::StepPointsY:
            sendAt(a, v, index);
            FftStepScanMeta(*this).StepScanActualizeY();
            break;
        case Param::StepPoints:
            updateChannelsPoints(v);
            sendAt(a, v, index);
            break;
        case Param::StepMeta: {
            MetaDataSet set;
            // Both 1 and 0 send the image description, with the value doubling as the restart
            // flag; only 1 also renews the channels' point counts. Any other value goes out with
            // an empty set.
            if (v == 1 || v == 0) {
                FftStepScanMeta(*this).StepScanSetMeta(&set);
                set.addDate(MetaKey::RestartFrame, v);
                if (v == 1) updateChannelsPoints(val(Param::StepPoints));
            }
            store(Param::StepMeta, v, index, BothSides);
            sendForced(Param::StepMeta, index, BothSides, set);
            break;
        }
        case Param::StepPosReg:
            sendAt(a, v, index);
            SetpointUnits(*this).sendSetpoints(true);
            break;
        case Param::StepDivider: {
            // A period below 1 means the shortest one.
            const int k = std::max(0, algoLogb(static_cast<unsigned>(std::max(v, 1))));
            // The controller gets a power of two and StepExp its exponent, so the two always
            // agree. An input of 0 is raised to 1, giving exponent 0 and divider 1. The lower
            // bound of 0 on k keeps the shift valid.
            sendAt(Param::StepDivider, 1 << k, index);
            store(Param::StepExp, k, 0, BothSides);
            sendForced(Param::StepExp, 0, BothSides);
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
    // The channel mask is set even when the scan is switched off; sizes and the frame restart are
    // added only for a start.
    MetaDataSet set(DataScaling(*this).findChannelsByTrgType(1, -1));
    if (v != 0) {
        // The limits are held in 64 bits so that differences and products with the length factor
        // cannot overflow int before procSat brings them into range.
        const int64_t k = lengthFactor();
        const int64_t xmin = val(Param::AreaXMin, index), xmax = val(Param::AreaXMax, index);
        const int64_t ymin = val(Param::AreaYMin, index), ymax = val(Param::AreaYMax, index);
        set.addDate(MetaKey::DataOrder, 4);
        set.addDate(MetaKey::DataPhysX, procSat(k * (xmax - xmin)));
        set.addDate(MetaKey::DataPhysY, procSat(k * (ymax - ymin)));
        set.addDate(MetaKey::DataUnitX, lengthUnit());
        // The offset is the centre of the area: limits 100 and 300 give 200 / 2 + 100 = 200, then
        // times the length factor.
        set.addDate(MetaKey::DataOffsetX, procSat(k * ((xmax - xmin) / 2 + xmin)));
        set.addDate(MetaKey::DataOffsetY, procSat(k * ((ymax - ymin) / 2 + ymin)));
        set.addDate(MetaKey::DataRangeX, val(Param::AreaPixels, index));
        set.addDate(MetaKey::DataRangeY, val(Param::AreaLines, index));
        set.addDate(MetaKey::RestartFrame, 1);
    }
    storeAndSend(a, v, index, BothSides, set);
    store(a, v, index, BothSides);
    sendForced(a, index, BothSides, set);
}

void ProcCsNelkoScan::processCsTelegram(const UcTelegram* telegram, int) {
    if (!isSet(telegram)) return refuse(telegram, "unexpected telegram");
    const int index = telegram->Index;
    const int pixels = val(Param::GeomPixels, index), lines = val(Param::GeomLines, index);
    const int mask = DataScaling(*this).findChannelsByTrgType(1, -1);
    traceTrace("nelko scan channel:0x%x", static_cast<unsigned>(mask));
    MetaDataSet set(mask);
    // Here the physical size is simply the pixel and line count, with the centre at half of each:
    // 512 pixels give an offset of 256. Unlike the XY scan, the description is attached for every
    // value, 0 included.
    set.addDate(MetaKey::DataOrder, 4);
    set.addDate(MetaKey::DataPhysX, pixels);
    set.addDate(MetaKey::DataPhysY, lines);
    set.addDate(MetaKey::DataUnitX, 128);
    set.addDate(MetaKey::DataOffsetX, pixels / 2);
    set.addDate(MetaKey::DataOffsetY, lines / 2);
    set.addDate(MetaKey::DataRangeX, pixels);
    set.addDate(MetaKey::DataRangeY, lines);
    store(telegram->Addr, telegram->Data[0], index, BothSides);
    sendForced(telegram->Addr, index, BothSides, set);
    finish();
}

// ---------------------------------------------------------------------------
// Detector mode

void ProcCsScnd::processCsTelegram(const UcTelegram* telegram, int client) {
    ProcCsSet::processCsTelegram(telegram, client);
    if (!isSet(telegram)) return;  // refused by the generic handling
    if (telegram->Addr != Param::FexaScType) {
        postMessage(MSG_ASSERTION, -1);
        traceTelError(false, "Detector mode: telegram not served", telegram);
        finish();
        return;
    }
    const int index = telegram->Index;
    int v = telegram->Data[0];
    // Other products take the type as it is. For this one it is translated into signal
    // conditioning, threshold, slope and termination.
    if (productCode(_productSpec) != PRODUCT_PIVRA) {
        sendAt(Param::FexaScType, v, index);
        return;
    }
    // Types 1 and 2 are fixed presets. Type 3 switches conditioning on but leaves threshold, slope
    // and termination as the client set them, and anything else switches it off. Since v becomes 1
    // for all active types, the type itself can only be recovered by comparing the settings, as
    // ProcCsScndG does.
    if (v == 2) {
        sendAt(Param::FexaExtThrs, 2948, index);
        sendAt(Param::FexaExtSlop, 0, index);
        sendAt(Param::FexaExtTerm, 1, index);
        v = 1;
    } else if (v == 3) {
        sendAt(Param::FexaSigCond, 1, index);
        v = 1;
    } else if (v == 1) {
        sendAt(Param::FexaExtThrs, 819, index);
        sendAt(Param::FexaExtSlop, 1, index);
    } else {
        v = 0;
    }
    sendAt(Param::FexaSigCond, v, index);
}

void ProcCsScndG::processUcTelegram(const UcTelegram* telegram) {
    // After an acknowledged read, derives the detector type from the settings, or clears
    // channel-enable bits on the other product.
    ProcCsGet::processUcTelegram(telegram);
    if (telegram->OpCode != UC_ACK) return;
    const int index = telegram->Index < 0 ? 0 : telegram->Index;
    const int64_t code = productCode(_productSpec);
    if (code == PRODUCT_PIVRA) {
        int m = val(Param::FexaSigCond, index);
        // Reverses the presets of ProcCsScnd: slope on with 819 is type 1, slope off with 2948 and
        // termination is type 2. Other active settings, such as slope on with 1000, are reported
        // as 3.
        if (m != 0) {
            if (val(Param::FexaExtSlop, index) != 0 && val(Param::FexaExtThrs, index) == 819) {
                m = 1;
            } else if (val(Param::FexaExtSlop, index) == 0 &&
                       val(Param::FexaExtThrs, index) == 2948 &&
                       val(Param::FexaExtTerm, index) != 0) {
                m = 2;
            } else {
                m = 3;
            }
        }
        sendAt(Param::FexaScType, m, index);
    } else if (code == PRODUCT_TOLVO && ucDataWords(telegram) >= 2) {
        // Each option that is off removes one bit: with only option 1 on the mask is 16, with only
        // option 2 it is 8, with neither it is 24. A value of 31 with only option 1 on is thus
        // sent back as 15. Nothing is sent if the bits are already clear.
        const bool a = val(Param::FexaTagOption1) != 0, b = val(Param::FexaTagOption2) != 0;
        if (a && b) return;
        const int mask = a ? 16 : b ? 8 : 24;
        const int value = telegram->Data[1];
        if (value & mask) sendAt(Param::TdcChEn, value & ~mask);
    }
}

// ---------------------------------------------------------------------------
// ProcCsLith

int ProcCsLith::sendLithPath() {
    // Returns 0 when the path has been sent, -1 when it is unusable, and otherwise the limit flags
    // of the first point out of range. All points are checked before the first telegram, so a
    // rejected path leaves the controller's arrays untouched.
    const int n = val(Param::LithPoints);
    if (n <= 0 || n > MAX_POINTS) return -1;
    const int arrays[4] = {Param::LithKind, Param::LithX, Param::LithY, Param::LithSpeed};
    for (int a : arrays) {
        // A count beyond the arrays names points nobody uploaded.
        if (traceError(n <= valueCount(a), "Lithography path of %d points, %d holds %d", n, a,
                       valueCount(a))) {
            return -1;
        }
    }
    // The conversion works on copies. The uploaded arrays keep the client's values, so a second
    // start does not rotate and shift the path twice.
    std::vector<int32_t> kind(static_cast<size_t>(n)), xs(kind.size()), ys(kind.size()),
        speed(kind.size());
    for (int i = 0; i < n; ++i) {
        const size_t k = static_cast<size_t>(i);
        kind[k] = val(Param::LithKind, i);
        xs[k] = val(Param::LithX, i);
        ys[k] = val(Param::LithY, i);
        speed[k] = val(Param::LithSpeed, i);
    }
    // The factor turns rotation counts into radians: 16384 counts give about 1.5708, a quarter
    // turn, which moves the point (100, 0) to (0, 100) before the centre is added.
    const double theta = val(Param::ScanRotation) * 9.587379924285257e-05;
    const double c = std::cos(theta), s = std::sin(theta);
    const double cx = val(Param::ScanCentreX), cy = val(Param::ScanCentreY);
    for (size_t k = 0; k < kind.size(); ++k) {
        // Points of another kind keep their uploaded position and speed and are not checked
        // against the scan range.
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
        // Long arrays are split into pieces that fit one telegram, each sent with its start index.
        // CHUNK_WORDS + 1 points need two, the second holding one word at index CHUNK_WORDS.
        for (int first = 0; first < n; first += CHUNK_WORDS) {
            const int words = std::min(CHUNK_WORDS, n - first);
            telSink()->controllerSet(arrays[j], first, 0, 4 * words, data[j]->data() + first);
        }
    }
    return 0;
}

// Single words are settings or the start command, longer telegrams are path arrays. A start sends
// the path first and then falls through to the generic handling, so the controller has the points
// before it is told to begin.
void ProcCsLith::processCsTelegram(const UcTelegram* telegram, int client) {
    finish();
    if (!isSet(telegram)) return refuse(telegram, "unexpected telegram");
    const int a = telegram->Addr;
    const int index = telegram->Index;
    const int words = ucDataWords(telegram);
    if (a == Param::LithStart && telegram->Data[0] == 1) {
        // A refused start is not stored. Sending the current value by force shows the client that
        // nothing has started.
        if (ProcCsRange::scannerRunning(_csImage)) {
            sendForced(Param::LithStart, index, BothSides);
            postMessage(MSG_LITH_WHILE_SCANNING, -1);
            return;
        }
        const int result = sendLithPath();
        if (result == -1) {
            sendForced(Param::LithStart, index, BothSides);
            postMessage(MSG_LITH_INVALID, -1);
            return;
        }
        if (result != 0) {
            sendForced(Param::LithStart, index, BothSides);
            // The flags are shown to the clients together with the message and then reset to 0, so
            // they do not outlast this refusal.
            sendAt(Param::ScanEdges, result);
            postMessage(MSG_LITH_LIMITS, -1);
            sendAt(Param::ScanEdges, 0);
            return;
        }
    }
    if (words == 1) {
        // The generic handling finishes once it is done (a forwarded SET waits for its ACK).
        unfinish();
        return ProcCsSet::processCsTelegram(telegram, client);
    }
    GenericDate* el = _csImage ? _csImage->getElement(a) : nullptr;
    // Checked before filling, because the telegram length comes from the client and must not
    // exceed the element.
    if (!el || words > el->getArraySize()) {
        traceError(false, "Array of %d words too long for id:%d (holds %d)", words, a,
                   el ? el->getArraySize() : 0);
        postMessage(MSG_ASSERTION, -1);
        return;
    }
    el->fill(telegram->Data, words);
    // The length of the latest array becomes the path length, which sendLithPath() checks against
    // all four arrays.
    sendAt(Param::LithPoints, words);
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

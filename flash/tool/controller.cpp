#include "flash/tool/controller.h"

#include <cstring>

#include "base/telegram.h"
#include "base/trace.h"
#include "devlink/qzc.h"

namespace {

// What the controller expects at 5890 before it stores its factory settings;
// it keeps a stray SET 5891 from overwriting them.
constexpr int32_t kFactUnlockGuard = 0x3A5C96E7;

// Calibration settings of the calibrated type, restored after an update.
constexpr int kCalibrationAddresses[] = {686,  684,  689,  2113, 2115, 2117,
                                         2119, 2121, 2123, 2125, 2127, 0};

constexpr int kBusyPolls = 10;
constexpr int kBusyPollMs = 10;
constexpr int kIdleMs = 20;

QByteArray telegramBytes(const UcTelegram* t) {
    return QByteArray(reinterpret_cast<const char*>(t), ucTotalBytes(t));
}

// The text of a controller log message: the low byte of each data word but the last.
QByteArray logText(const UcTelegram* t) {
    QByteArray text;
    const int n = ucDataWords(t);
    for (int i = 0; i + 1 < n; ++i) {
        const char c = static_cast<char>(t->Data[i] & 0xFF);
        if (c == '\0') break;
        text.append(c);
    }
    return text;
}

}  // namespace

CThread::CThread(Controller* controller, int mode)
    : QThread(controller), _controller(controller), _mode(mode) {}

void CThread::run() {
    for (;;) {
        const int pause = _controller->mainLoop(_mode);
        if (pause < 0) {
            _controller->threadEnds(_mode);
            std::atomic<bool>& running =
                _mode == 0 ? _controller->_recvRunning : _controller->_cmdRunning;
            // Work that came while this thread was ending keeps it: whoever takes
            // the flag back first runs it.
            const bool work = _mode == 0 ? (_controller->getConnected() ||
                                            _controller->_command == Controller::CmdConnect)
                                         : _controller->_command != Controller::CmdIdle;
            if (work && !running.exchange(true)) continue;
            std::lock_guard<std::mutex> end(_controller->_endLock);
            return;
        }
        if (pause > 0) QThread::msleep(static_cast<unsigned long>(pause));
    }
}

Controller::Controller(QObject* parent, int index)
    : QObject(parent),
      _recvThread(new CThread(this, 0)),
      _cmdThread(new CThread(this, 1)),
      _index(index) {}

Controller::~Controller() {
    if (getConnected()) QZC_disconnect(static_cast<unsigned>(_index));
    while (!getFinished()) QThread::msleep(10);
    _recvThread->wait();
    _cmdThread->wait();
    std::lock_guard<std::mutex> ended(_endLock);
}

QList<Controller*> Controller::discoverControllers(QObject* parent, int flags) {
    QList<Controller*> list;
    int count = 0, first = 0;
    const int r = QZC_presence(&count, &first, static_cast<unsigned>(flags));
    if (traceError(r == 0, "Presence returned %d", r)) return list;
    for (int i = 0; i < count; ++i) list.append(new Controller(parent, first + i));
    return list;
}

void Controller::startThread(CThread* thread, std::atomic<bool>& running) {
    if (running.exchange(true)) return;
    // A thread that gave up the flag may still be on its way out.
    thread->wait();
    { std::lock_guard<std::mutex> ended(_endLock); }
    thread->start(QThread::InheritPriority);
}

void Controller::threadEnds(int mode) {
    traceTrace("Thread %d finishes", mode);
    (mode == 0 ? _recvRunning : _cmdRunning) = false;
}

bool Controller::connect(bool on) {
    if (on == getConnected() || _command != CmdIdle) return false;
    _command = on ? CmdConnect : CmdDisconnect;
    emit notifyReady(false);
    if (on) startThread(_cmdThread, _cmdRunning);
    return true;
}

bool Controller::command(CCommand c) {
    if (_command != CmdIdle) return false;
    _command = c;
    emit notifyReady(false);
    return true;
}

bool Controller::readyToQueue(const char* what) {
    for (int i = 0; i < kBusyPolls && _command != CmdIdle; ++i) QThread::msleep(kBusyPollMs);
    if (_command != CmdIdle) {
        traceError(false, "%s failed because previous command keeps running", what);
        _refusal = QZC_TIMEOUT;
        return false;
    }
    if (!getConnected()) {
        traceError(false, "%s failed because the controller is not connected", what);
        _refusal = QZC_NOT_CONNECTED;
        return false;
    }
    return true;
}

bool Controller::sendMulti(const UcTelegram* t) {
    if (!readyToQueue("SendMulti")) return false;
    _sendQueue.append(telegramBytes(t));
    return true;
}

bool Controller::sendEmpty() {
    if (!readyToQueue("Send")) return false;
    _command = CmdSend;
    emit notifyReady(false);
    return true;
}

bool Controller::send(const UcTelegram* t) {
    if (!readyToQueue("Send")) return false;
    _sendQueue.append(telegramBytes(t));
    _command = CmdSend;
    emit notifyReady(false);
    return true;
}

void Controller::queueSet(int address, int value, bool* ok) {
    UcTelegram t;
    csMakeHeader(&t, UC_SET, UC_MIN_LEN + 4, address, 0, 0);
    t.Data[0] = value;
    if (!sendMulti(&t)) *ok = false;
}

int Controller::saveFeatures(bool* queued) {
    bool ok = true;
    QList<Feature> features;
    {
        std::lock_guard<std::mutex> lock(_featureLock);
        features = _features;
        if (!features.isEmpty()) {
            _features.append({FactUnlockAddress, kFactUnlockGuard});
            _features.append({FactSaveAddress, 1});
        }
    }
    const int n = features.size();
    if (n > 0) {
        // The guard value is kept out of every trace line.
        traceAddSecretAddr(FactUnlockAddress);
        features.append({FactUnlockAddress, kFactUnlockGuard});
        features.append({FactSaveAddress, 1});
        for (const Feature& f : features) queueSet(f.address, f.value, &ok);
    }
    if (queued) *queued = ok;
    return n;
}

bool Controller::getConnected() const {
    return QZC_getConnected(static_cast<unsigned>(_index)) != 0;
}

bool Controller::getFinished() const {
    return !_recvThread->isRunning() && !_cmdThread->isRunning();
}

QString Controller::getAddress() const {
    return QString::fromLatin1(QZC_getAddress(static_cast<unsigned>(_index)));
}

std::vector<std::unique_ptr<UcTelegram>> Controller::getReceived() {
    std::lock_guard<std::mutex> lock(_receivedLock);
    std::vector<std::unique_ptr<UcTelegram>> taken;
    taken.swap(_received);
    return taken;
}

QList<Controller::Feature> Controller::features() const {
    std::lock_guard<std::mutex> lock(_featureLock);
    return _features;
}

bool Controller::readFeature(int address, int* value) {
    int32_t v = 0;
    if (QZC_getFeature(static_cast<unsigned>(_index), address, &v, 0) != 0) return false;
    *value = v;
    return true;
}

void Controller::keepFeature(int address, int value) {
    std::lock_guard<std::mutex> lock(_featureLock);
    // A reconnect refreshes the values instead of listing them again.
    for (Feature& f : _features) {
        if (f.address == address) {
            f.value = value;
            return;
        }
    }
    _features.append({address, value});
}

int Controller::connectIntern() {
    const unsigned index = static_cast<unsigned>(_index);
    int32_t type = 0, id = 0, revision = -1;
    int serial = 0;
    const int result = QZC_connect(index);
    traceError(result == 0, "Connect returned %d", result);

    int identResult = QZC_getType(index, &type);
    int fallback = _fallbackType;
    if (identResult != 0) {
        readFeature(FallbackTypeAddress, &fallback);
    } else {
        identResult = QZC_getId(index, &id);
        readFeature(FallbackTypeAddress, &fallback);
        if (identResult == 0) {
            if (QZC_getHwRev(index, &revision) != 0) revision = -1;
            int flags = 0;
            if (readFeature(DeviceFlagsAddress, &flags)) _deviceFlags = flags;
            // Only what could be read is written back after the update.
            if (readFeature(SerialAddress, &serial)) keepFeature(SerialAddress, serial);
            if (type == CalibratedType) {
                for (const int* a = kCalibrationAddresses; *a != 0; ++a) {
                    int v = 0;
                    if (readFeature(*a, &v)) keepFeature(*a, v);
                }
            }
        }
    }
    _fallbackType = fallback;

    if (identResult != 0) {
        traceError(false, "GetType/Id returned %d", identResult);
        if (result != 0) {
            _hwType = -1;
            QZC_disconnect(index);
            return result;
        }
    }
    _hwId = id;
    _serialNo = serial;
    _hwRevision = revision;
    // Last: a good type tells the GUI thread that the identity is complete.
    _hwType = type != 0 ? type : fallback;
    startThread(_recvThread, _recvRunning);
    return result;
}

int Controller::sendIntern() {
    while (!_sendQueue.isEmpty()) {
        const QByteArray& bytes = _sendQueue.first();
        const auto* t = reinterpret_cast<const UcTelegram*>(bytes.constData());
        traceTelegram("Send", t, TRACE_UC_SEND);
        const int r = QZC_send(static_cast<unsigned>(_index), bytes.size(), bytes.constData());
        if (traceError(r == 0, "Send returned %d", r)) return r;
        _sendQueue.removeFirst();
    }
    return 0;
}

int Controller::listen() {
    std::unique_ptr<UcTelegram> t(new UcTelegram);
    std::memset(t.get(), 0, sizeof(UcTelegram));
    const int r = QZC_recv(static_cast<unsigned>(_index), t.get());
    if (r >= 2) traceError(false, "Recv returned %d", r);
    if (r != 0) return r;
    if (t->Len < UC_MIN_LEN || t->Len > QZC_TRANSFER_SIZE - 4 ||
        (t->OpCode != UC_ACK && t->OpCode != UC_TELL)) {
        traceError(false, "Received invalid length %d or opcode %d", t->Len + 4, t->OpCode);
        return QZC_OUT_OF_SYNC;
    }
    if (t->OpCode == UC_TELL && t->Addr == 2)
        traceTrace("DSP LogMsg: %s", logText(t.get()).constData());
    else
        traceTelegram("Recv", t.get(), TRACE_UC_RECV);
    std::lock_guard<std::mutex> lock(_receivedLock);
    _received.push_back(std::move(t));
    return 0;
}

int Controller::mainLoop(int mode) {
    if (mode == 0) {
        if (getConnected()) {
            const int r = listen();
            if (r == 1) return 0;
            if (r == 0) {
                emit received();
                return 0;
            }
            _error = r;
            emit notifyError(r);
            // A broken link must not turn into a stream of errors.
            return kIdleMs;
        }
        if (_command == CmdConnect) return kIdleMs;
        return -1;
    }

    const int c = _command;
    int r = 0;
    switch (c) {
        case CmdIdle:
            return getConnected() ? kIdleMs : -1;
        case CmdDisconnect:
            _error = 0;
            r = QZC_disconnect(static_cast<unsigned>(_index));
            break;
        case CmdSend:
            _error = 0;
            r = sendIntern();
            break;
        case CmdConnect:
            _error = 0;
            r = connectIntern();
            break;
        default:
            _command = CmdIdle;
            emit notifyReady(true);
            return 0;
    }
    // The result is in place before anyone hears that the command ended.
    if (r != 0) _error = r;
    _command = CmdIdle;
    emit notifyReady(true);
    if (r != 0) emit notifyError(r);
    return getConnected() ? 0 : -1;
}

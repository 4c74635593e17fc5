#include "util/iqtcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QtDebug>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// The worker's events carry whether a refused connect happened in patient
// mode: the worker takes the flag, so the GUI thread must not read it again.
class IQTcpEvent : public QEvent {
public:
    IQTcpEvent(IQTcpThread::Trigger trigger, bool patient, unsigned connection)
        : QEvent(static_cast<QEvent::Type>(QEvent::User + trigger)),
          patient(patient),
          connection(connection) {}
    bool patient;
    unsigned connection;  // the latest connection when the event was posted
};

constexpr int kMaxBackoffMs = 5000;
constexpr int kBackoffStepMs = 50;
constexpr int kFullWaitMs = 20;
constexpr int kConnectPollMs = 100;

}  // namespace

// ---------------------------------------------------------------- UcFifo

UcFifo::UcFifo(int size) : _size(std::max(size, 0)), _buffer(new char[std::max(size, 1)]) {
    _writePos = _readPos = _dataEnd = _buffer.get();
}

UcFifo::~UcFifo() = default;

char* UcFifo::startWrite(int n) {
    IMutexLocker l(_lock);
    char* start = _buffer.get();
    char* end = start + _size;
    if (n < 0 || n > _size) return nullptr;
    for (int pass = 0; pass < 2; ++pass) {
        if (n <= end - _writePos) {
            if (_writePos >= _readPos) return _writePos;
            if (_writePos + n < _readPos) return _writePos;
        } else if (_writePos >= _readPos && _readPos > start + n) {
            _dataEnd = _writePos;
            _writePos = start;
            return _writePos;
        }
        // An empty ring can always start over at the buffer start; without this
        // a message larger than the room on either side of an idle read position
        // would wait for a reader that has nothing left to read.
        if (_readPos != _writePos) return nullptr;
        _readPos = _writePos = _dataEnd = start;
    }
    return nullptr;
}

void UcFifo::finishWrite(int n) {
    IMutexLocker l(_lock);
    _writePos += n;
    _dataEnd = std::max(_dataEnd, _writePos);
    _written += static_cast<uint64_t>(n);
}

char* UcFifo::startRead(int* available) {
    IMutexLocker l(_lock);
    if (_readPos >= _dataEnd && _readPos > _writePos) {
        _readPos = _buffer.get();
        _dataEnd = _writePos;
    }
    long run = _dataEnd - _readPos;
    if (available) *available = run > 0 ? static_cast<int>(run) : 0;
    return run > 0 ? _readPos : nullptr;
}

void UcFifo::finishRead(int n) {
    IMutexLocker l(_lock);
    _readPos += n;
    _read += static_cast<uint64_t>(n);
}

uint64_t UcFifo::written() {
    IMutexLocker l(_lock);
    return _written;
}

uint64_t UcFifo::readCount() {
    IMutexLocker l(_lock);
    return _read;
}

// ----------------------------------------------------------- IQTcpThread

std::atomic<int> IQTcpThread::_pauseStepMs{100};

IQTcpThread::IQTcpThread(int ringSize, IQTcp* owner, const char* name)
    : _ring(ringSize), _owner(owner), _name(name ? name : "") {}

IQTcpThread::~IQTcpThread() {
    IMutexLocker l(_socketLock);
    if (_socket >= 0) ::close(_socket);
    _socket = -1;
}

int IQTcpThread::ownerState() {
    IMutexLocker l(_ownerLock);
    return _owner ? _owner->_state.load() : -1;
}

void IQTcpThread::triggerBuddy(Trigger trigger, bool patient) {
    IMutexLocker l(_ownerLock);
    if (!_owner) return;
    IMutexLocker rl(_ring.lock());
    if (trigger == TrigData) {
        if (_eventPending.load() != 0) return;
        _eventPending = 1;
    }
    auto* event = new IQTcpEvent(trigger, patient, _connection);
    _owner->_posted.fetch_add(1, std::memory_order_release);
    QCoreApplication::postEvent(_owner, event);
}

char* IQTcpThread::startRead(unsigned connection, bool open, int* length) {
    IMutexLocker rl(_ring.lock());
    for (;;) {
        int available = 0;
        char* run = _ring.startRead(&available);
        if (!run) return nullptr;
        const uint64_t at = _ring.readCount();
        while (_connectionStarts.size() > 1 && _connectionStarts[1].first <= at)
            _connectionStarts.pop_front();
        // Bytes are only received while connected, after their connection's start.
        const unsigned own = _connectionStarts.empty() ? 0 : _connectionStarts.front().second;
        if (_connectionStarts.size() > 1)
            available = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(available),
                                                            _connectionStarts[1].first - at));
        if (own > connection) return nullptr;
        if (own == connection && open) {
            *length = available;
            return run;
        }
        _ring.finishRead(available);
    }
}

void IQTcpThread::finishRead(int n) {
    _ring.finishRead(n);
}

void IQTcpThread::ackEvent(unsigned connection, bool open) {
    IMutexLocker l(_ownerLock);
    IMutexLocker rl(_ring.lock());
    _eventPending = 0;
    int available = 0;
    if (startRead(connection, open, &available) && _owner) {
        _eventPending = 1;
        auto* event = new IQTcpEvent(TrigData, false, _connection);
        _owner->_posted.fetch_add(1, std::memory_order_release);
        QCoreApplication::postEvent(_owner, event);
    }
}

bool IQTcpThread::getAndClearOverload() {
    return _overload.exchange(false);
}

// REQUIRES: _socketLock is held.
void IQTcpThread::closeSocketLocked() {
    if (_socket >= 0) {
        // Shut down first: a receive blocked on another thread returns at once.
        ::shutdown(_socket, SHUT_RDWR);
        if (isCurrentThread()) {
            ::close(_socket);
            _socket = -1;
        }
    }
    _connected = false;
}

// Closes a socket that the GUI thread has shut down; only the worker closes,
// after its own calls on the descriptor have returned.
void IQTcpThread::reapSocket() {
    IMutexLocker l(_socketLock);
    if (!_connected && _socket >= 0) {
        ::close(_socket);
        _socket = -1;
    }
}

void IQTcpThread::disconnect(int) {
    IMutexLocker l(_socketLock);
    closeSocketLocked();
}

void IQTcpThread::shutdown() {
    disconnect();
    _shutdown = true;
    IMutexLocker l(_ownerLock);
    _owner = nullptr;
}

// Waits for a connect in progress in short slices, so that a shutdown does not
// have to sit out the system's connect time-out.
bool IQTcpThread::connectWait(int fd) {
    for (;;) {
        if (_shutdown) return false;
        int state = ownerState();
        if (state < 0 || state == IQTcp::StateClosing) return false;
        pollfd p{fd, POLLOUT, 0};
        int r = ::poll(&p, 1, kConnectPollMs);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) continue;
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            _ioError = err;
            return false;
        }
        return true;
    }
}

int IQTcpThread::connect() {
    QByteArray host;
    int port = 0;
    {
        IMutexLocker l(_ownerLock);
        if (!_owner) {
            _ioError = 0;
            return -1;
        }
        host = _owner->_host.toLatin1();
        port = _owner->_port;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(host.constData(), nullptr, &hints, &found);
    if (rc != 0 || !found) {
        // Resolver codes are negative on this platform, so they never clash
        // with 0, which stands for a refused connect.
        _ioError = (rc == EAI_SYSTEM && errno != 0) ? errno : (rc != 0 ? rc : EAI_NONAME);
        if (found) ::freeaddrinfo(found);
        return -1;
    }
    sockaddr_in addr{};
    std::memcpy(&addr, found->ai_addr, std::min<size_t>(sizeof addr, found->ai_addrlen));
    ::freeaddrinfo(found);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));

    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    {
        IMutexLocker l(_socketLock);
        _socket = fd;
    }
    if (fd < 0) {
        _ioError = errno;
        return -1;
    }
    int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (!ok && errno == EINPROGRESS) ok = connectWait(fd);
    if (ok) {
        // The link itself is blocking: the worker sleeps in recv, senders block.
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        // A telegram goes out when it is written, not after the server acknowledged
        // the one before.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        {
            IMutexLocker rl(_ring.lock());
            _connectionStarts.emplace_back(_ring.written(), ++_connection);
        }
        IMutexLocker l(_socketLock);
        _connected = true;
        return 1;
    }
    IMutexLocker l(_socketLock);
    _connected = false;
    ::close(fd);
    _socket = -1;
    return 0;
}

int IQTcpThread::read() {
    // Only this thread changes the descriptor, so it reads it without the lock:
    // a sender blocked while holding the lock must not stop the receiving.
    const int fd = _socket;
    uint32_t length = 0;
    char* lengthBytes = reinterpret_cast<char*>(&length);
    int got = 0;
    while (got < 4) {
        ssize_t r = ::recv(fd, lengthBytes + got, 4 - got, 0);
        if (_shutdown) return 0;
        if (r < 0 && errno == EINTR) continue;
        // A peer that closes ends the wait for the length word; retrying the
        // receive would only spin on the closed socket.
        if (r <= 0) {
            _ioError = r == 0 ? 0 : errno;
            return -1;
        }
        got += static_cast<int>(r);
    }
    // A message larger than the whole ring could never be stored, and the
    // stream cannot be resynchronised behind it: drop the connection.
    if (static_cast<uint64_t>(length) + 4 > static_cast<uint64_t>(_ring.size())) {
        _ioError = EMSGSIZE;
        return -1;
    }
    int total = static_cast<int>(length) + 4;
    char* region;
    int waits = 0;
    while ((region = _ring.startWrite(total)) == nullptr) {
        if (ownerState() != IQTcp::StateConnected) return 0;
        if (waits == 0) qDebug("IQTcp (%s): Can't write into Fifo", _name);
        _overload = true;
        IThread::sleep(kFullWaitMs);
        ++waits;
    }
    if (waits > 0) qDebug("IQTcp (%s):  ... for %d ms.", _name, waits * kFullWaitMs);
    std::memcpy(region, &length, 4);
    int have = 4;
    while (have < total) {
        ssize_t r = ::recv(fd, region + have, total - have, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            _ioError = r == 0 ? 0 : errno;
            return -1;
        }
        have += static_cast<int>(r);
    }
    _ring.finishWrite(total);
    return total;
}

bool IQTcpThread::writeBlock(const char* buffer, int length) {
    if (length <= 0 || !_connected) return length == 0;
    // The socket lock keeps the worker from closing (and the system from
    // reusing) the descriptor while this thread sends on it.
    IMutexLocker l(_socketLock);
    int sent = 0;
    while (_connected && _socket >= 0 && sent < length) {
        ssize_t r = ::send(_socket, buffer + sent, length - sent, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            int err = errno;
            closeSocketLocked();
            {
                IMutexLocker ol(_ownerLock);
                if (_owner) _owner->_lastError = err;
            }
            triggerBuddy(TrigError);
            break;
        }
        sent += static_cast<int>(r);
    }
    return sent == length;
}

void IQTcpThread::run() {
    if (_shutdown) return;
    for (;;) {
        int state = ownerState();
        if (state < 0 || state == IQTcp::StateClosing) break;
        if (_connected) {
            int r = read();
            if (ownerState() < 0) {
                reapSocket();
                continue;
            }
            if (r > 0) {
                _attemptCount = 0;
                triggerBuddy(TrigData);
            } else {
                bool stillOpen;
                {
                    IMutexLocker l(_socketLock);
                    stillOpen = _connected;
                    if (stillOpen) closeSocketLocked();
                }
                reapSocket();
                if (stillOpen) {
                    {
                        IMutexLocker l(_ownerLock);
                        if (_owner) _owner->_lastError = _ioError;
                    }
                    triggerBuddy(TrigError);
                }
            }
        } else {
            reapSocket();
            int backoff = std::min(_attemptCount * kBackoffStepMs, kMaxBackoffMs);
            if (_attemptTimer.isValid() && _attemptTimer.elapsed() < backoff) {
                IThread::sleep(10);
            } else {
                int r = connect();
                _attemptTimer.start();
                ++_attemptCount;
                if (r < 0) {
                    {
                        IMutexLocker l(_ownerLock);
                        if (_owner) _owner->_lastError = _ioError;
                    }
                    triggerBuddy(TrigError);
                } else if (r == 0) {
                    bool patient = false;
                    {
                        IMutexLocker l(_ownerLock);
                        if (_owner) {
                            _owner->_lastError = 0;
                            patient = _owner->_patient.exchange(false);
                        }
                    }
                    triggerBuddy(TrigError, patient);
                    int steps = patient ? 30 : 20;
                    bool ended = false;
                    for (int i = 0; i < steps && !ended; ++i) {
                        IThread::sleep(static_cast<unsigned long>(_pauseStepMs.load()));
                        ended = _shutdown;
                    }
                    if (ended) break;
                } else {
                    triggerBuddy(TrigConnected);
                }
            }
        }
        if (_shutdown) break;
    }
    bool wasConnected;
    {
        IMutexLocker l(_socketLock);
        wasConnected = _connected;
        closeSocketLocked();
    }
    reapSocket();
    if (wasConnected) triggerBuddy(TrigClosed);
}

// ------------------------------------------------------------------ IQTcp

IQTcp::IQTcp(int ringSize, QObject* parent, const char* name)
    : QObject(parent), _name(name), _worker(new IQTcpThread(ringSize, this, name)) {}

IQTcp::~IQTcp() {
    if (_state != StateIdle) {
        _state = StateClosing;
        _worker->disconnect();
    }
    _worker->shutdown();
    for (int i = 0; i < 50 && !_worker->finished(); ++i) IThread::sleep(10);
    // The worker no longer has an owner, but it still uses its own members
    // until it returns; joining also releases the thread's resources.
    _worker->wait();
    _worker.reset();
}

bool IQTcp::connectToHost(const QString& host, int port) {
    if (_state != StateIdle) return false;
    // An earlier run has ended (idle follows its closed event): reap it first.
    _worker->wait();
    _host = host;
    _port = port;
    _patient = false;
    _state = StateConnecting;
    _worker->start();
    return true;
}

bool IQTcp::disconnect() {
    if (_state == StateIdle) return false;
    _state = StateClosing;
    _worker->disconnect();
    return true;
}

void IQTcp::setPatient() {
    _patient = true;
}

QString IQTcp::getErrorMsg() const {
    int code = _lastError.load();
    if (code == 0) return QString();
    return QStringLiteral("WSA_Error #%1").arg(code);
}

bool IQTcp::readerRunning() {
    return !_worker->finished();
}

bool IQTcp::getAndClearOverload() {
    return _worker->getAndClearOverload();
}

bool IQTcp::writeBlock(const char* buffer, int length) {
    return _worker->writeBlock(buffer, length);
}

bool IQTcp::event(QEvent* e) {
    _posted.load(std::memory_order_acquire);
    int type = static_cast<int>(e->type()) - QEvent::User;
    if (type < IQTcpThread::TrigConnected || type > IQTcpThread::TrigError)
        return QObject::event(e);
    // Once the user has ended the link, late reports of the worker must not
    // revive it: a state other than closing would let the worker reconnect.
    bool closing = _state == StateClosing;
    auto* report = dynamic_cast<IQTcpEvent*>(e);
    const unsigned connection = report ? report->connection : 0;
    // A loss or the end is reported after what its connection received before it.
    if (type == IQTcpThread::TrigClosed || type == IQTcpThread::TrigError) {
        if (_open && connection == _connection) {
            deliver();
            _open = false;
        }
    }
    switch (type) {
        case IQTcpThread::TrigConnected:
            if (closing) break;
            _connection = connection;
            _open = true;
            _state = StateConnected;
            emit connected(true);
            // Bytes that came before this report waited for it.
            QTimer::singleShot(_batchDelayMs, this, &IQTcp::readFromFifo);
            break;
        case IQTcpThread::TrigData:
            if (_batchDelayMs > 0)
                QTimer::singleShot(_batchDelayMs, this, &IQTcp::readFromFifo);
            else
                readFromFifo();
            break;
        case IQTcpThread::TrigClosed:
            if (closing) break;
            _state = StateIdle;
            emit connected(false);
            break;
        case IQTcpThread::TrigError: {
            if (closing) break;
            _state = StateConnecting;
            // Only a refused connect is ever marked patient.
            if (!(report && report->patient)) emit error();
            break;
        }
    }
    return true;
}

void IQTcp::deliver() {
    int available = 0;
    while (char* run = _worker->startRead(_connection, _open, &available)) {
        emit dataReceived(run, available);
        _worker->finishRead(available);
    }
}

void IQTcp::readFromFifo() {
    deliver();
    _worker->ackEvent(_connection, _open);
}

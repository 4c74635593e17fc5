#pragma once
// IQTcp is the TCP client of the GUI programs' links to the server: messages
// framed by a leading 32-bit length word (host byte order, counting the bytes
// after it). A worker thread connects, reconnects with back-off and receives
// whole messages straight into a byte ring; the IQTcp object lives on the GUI
// thread and hands the received runs to its receivers by pointer. Everything of
// IQTcp runs on the GUI thread; sending is synchronous on the caller's thread.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>

#include "base/ithread.h"
#include "util/marloutil_export.h"

class IQTcp;

// A ring of contiguous reservations: one writer thread, one reader thread. A
// reservation never wraps around the buffer end, so the reader gets plain
// pointers to whole messages.
class MARLOUTIL_EXPORT UcFifo {
public:
    explicit UcFifo(int size);
    ~UcFifo();
    UcFifo(const UcFifo&) = delete;
    UcFifo& operator=(const UcFifo&) = delete;

    // Start of n contiguous free bytes, or null when they are not free now.
    char* startWrite(int n);
    void finishWrite(int n);
    // Start of the readable run (null when empty); its length goes to *available.
    char* startRead(int* available);
    void finishRead(int n);
    // The bytes written and read since the ring was made.
    uint64_t written();
    uint64_t readCount();

    int size() const { return _size; }
    IMutex& lock() { return _lock; }

private:
    int _size;
    std::unique_ptr<char[]> _buffer;
    char* _writePos;        // guarded by _lock
    char* _readPos;         // guarded by _lock
    char* _dataEnd;         // guarded by _lock; where the reader wraps
    uint64_t _written = 0;  // guarded by _lock
    uint64_t _read = 0;     // guarded by _lock
    IMutex _lock;
};

// The worker of one IQTcp. It owns the socket; the GUI thread only shuts the
// socket down (which wakes a blocked receive) and the worker closes it, so a
// descriptor number is never reused while one of the threads still uses it.
class MARLOUTIL_EXPORT IQTcpThread : public IThread {
public:
    enum Trigger { TrigConnected = 0, TrigData = 1, TrigClosed = 2, TrigError = 3 };

    IQTcpThread(int ringSize, IQTcp* owner, const char* name);
    ~IQTcpThread() override;

    void run() override;
    // 1 connected, 0 the connect failed or was refused, -1 no owner, host
    // lookup failed or no socket.
    int connect();
    // Bytes of the stored message (length word included); 0 when the message
    // was abandoned (shutdown, owner gone, no longer connected); -1 when the
    // connection failed or the peer closed it.
    int read();
    bool writeBlock(const char* buffer, int length);
    // Shuts the socket down under the socket lock; the argument is not used.
    void disconnect(int unused = 0);
    void shutdown();
    void triggerBuddy(Trigger trigger, bool patient = false);
    // Every connection is numbered from 1, and its report carries its number. The
    // next run of the bytes connection `connection` received while its owner holds it
    // open: on the way, bytes of connections the owner has let go are dropped, and
    // bytes of a later connection wait until the owner has its report. Null when
    // none is ready.
    char* startRead(unsigned connection, bool open, int* length);
    void finishRead(int n);
    // Called once the owner has read; reports again when more is ready for it.
    void ackEvent(unsigned connection, bool open);
    bool getAndClearOverload();

    UcFifo& ring() { return _ring; }

    // Test seam: the length of one step of the pause after a refused connect
    // (20 steps normally, 30 in patient mode).
    static std::atomic<int> _pauseStepMs;

private:
    int ownerState();
    void closeSocketLocked();
    void reapSocket();
    bool connectWait(int fd);

    UcFifo _ring;
    // The number of the latest connection and where its bytes start in the ring,
    // for each connection with bytes still in it; guarded by the ring's lock.
    unsigned _connection = 0;
    std::deque<std::pair<uint64_t, unsigned>> _connectionStarts;
    IMutex _ownerLock;
    IQTcp* _owner;  // guarded by _ownerLock
    const char* _name;
    IMutex _socketLock;
    std::atomic<bool> _connected{false};
    int _socket =
        -1;  // -1 = none; written by the worker under _socketLock, read by others under it
    std::atomic<int> _eventPending{0};
    std::atomic<bool> _overload{false};
    std::atomic<bool> _shutdown{false};
    QElapsedTimer _attemptTimer;  // worker only
    int _attemptCount = 0;        // worker only
    int _ioError = 0;             // worker only: errno of the last failed call
};

class MARLOUTIL_EXPORT IQTcp : public QObject {
    Q_OBJECT
public:
    enum State { StateIdle = 0, StateConnecting = 2, StateConnected = 3, StateClosing = 4 };

    // The name is borrowed, not copied; it is used only in diagnostics.
    IQTcp(int ringSize, QObject* parent, const char* name);
    ~IQTcp() override;

    bool connectToHost(const QString& host, int port);
    bool disconnect();
    void setPatient();
    QString getErrorMsg() const;
    bool getAndClearOverload();
    int state() const { return _state.load(); }
    // True while the reader thread runs; after disconnect() it ends on its own.
    bool readerRunning();
    // How long received data wait to be handed on with what follows them (30 ms by
    // default, which keeps a fast stream at one delivery per batch). A link that
    // carries one request at a time sets 0: each answer is handed on at the next
    // turn of the event loop, with whatever arrived meanwhile in the same delivery.
    void setBatchDelay(int ms) { _batchDelayMs = ms; }

    bool event(QEvent* e) override;

public slots:
    bool writeBlock(const char* buffer, int length);

signals:
    // One or more whole messages back to back, each with its length word. The
    // region is released when the signal returns: connect receivers directly.
    void dataReceived(char* buffer, int length);
    void connected(bool connect);
    void error();

private slots:
    void readFromFifo();

private:
    friend class IQTcpThread;

    // Hands on what connection _connection received, as far as it is ready.
    void deliver();

    const char* _name;
    QString _host;  // written only while the worker is not running
    int _port = 0;
    std::atomic<int> _lastError{0};
    std::atomic<bool> _patient{false};
    std::atomic<int> _state{StateIdle};
    int _batchDelayMs = 30;  // GUI thread only
    // Counts the worker's events: a release before each post and an acquire in
    // event() order the event's making before its reading where the thread checker
    // sees it (Qt's event queue hands it over under a lock the checker cannot see).
    std::atomic<unsigned> _posted{0};
    // The connection whose bytes go to the receivers while it is open (GUI thread):
    // what arrived before a loss is handed on before the loss is reported, and
    // nothing of an ended connection after.
    unsigned _connection = 0;
    bool _open = false;
    std::unique_ptr<IQTcpThread> _worker;
};

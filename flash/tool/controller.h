#pragma once
// A Controller is the flashing program's handle of one controller in the
// device connection library's list. It connects and disconnects, reads the
// controller's identity and the settings that must survive a firmware update,
// queues telegrams and sends them in one batch, and collects what the
// controller sends. The blocking library calls run on two threads of its own
// (a command thread and a receive thread, both CThreads), which report to the
// GUI thread through the queued signals below.
//
// Threads: commands, queries and getReceived on the GUI thread. The send queue
// is handed over through the atomic command word: the GUI thread appends only
// while the command is idle and then sets it; the command thread sends only
// while it is set and clears it afterwards.

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

struct UcTelegram;
class Controller;

// One of the two threads of a Controller: mode 0 receives, mode 1 runs the
// commands. Each pass of its loop is Controller::mainLoop.
class CThread : public QThread {
    Q_OBJECT
public:
    CThread(Controller* controller, int mode);

protected:
    void run() override;

private:
    Controller* _controller;  // not owned
    int _mode;
};

class Controller : public QObject {
    Q_OBJECT
public:
    enum CCommand { CmdIdle = 0, CmdConnect = 1, CmdDisconnect = 2, CmdSend = 3 };
    struct Feature {
        int address;
        int value;
    };

    static constexpr int FallbackTypeAddress = 358;
    static constexpr int DeviceFlagsAddress = 361;
    static constexpr int SerialAddress = 1647;
    static constexpr int FactUnlockAddress = 5890;
    static constexpr int FactSaveAddress = 5891;
    // The hardware type whose calibration settings are saved across an update.
    static constexpr int CalibratedType = 25600;

    Controller(QObject* parent, int index);
    ~Controller() override;

    // One controller per device the search added to the library's list, in
    // list order, each with parent as Qt parent.
    static QList<Controller*> discoverControllers(QObject* parent, int flags);

    // Commands; each returns whether it was accepted.
    bool connect(bool on);
    bool command(CCommand c);
    // Queues a copy of t for the next send. False (nothing queued) when the link
    // is busy or not connected; refusalCode() tells which.
    bool sendMulti(const UcTelegram* t);
    // Sends the queue.
    bool sendEmpty();
    // Queues a copy of t and sends the queue.
    bool send(const UcTelegram* t);
    // Queues the saved features, then the factory-settings unlock and the store
    // command; returns the number of features there were (0: nothing queued).
    // With queued given, it tells whether every SET was queued.
    int saveFeatures(bool* queued = nullptr);

    int getHwType() const { return _hwType; }
    int getHwId() const { return _hwId; }
    int getHwRevision() const { return _hwRevision; }
    int getSerialNo() const { return _serialNo; }
    // The result of the last command that failed; 0 after one that succeeded.
    int getError() const { return _error; }
    // Why the last refused queue or send request was refused: 2 not connected,
    // 1 a previous command kept running.
    int refusalCode() const { return _refusal; }
    int getCapabilityFlags() const { return _deviceFlags & 1; }
    int getLockFlags() const { return _deviceFlags & 2; }
    int getCoreFpgaFlash() const { return _hwType == _fallbackType ? (_deviceFlags & 1) : 0; }
    bool getReady() const { return _command == CmdIdle; }
    bool getConnected() const;
    bool getFinished() const;
    QString getAddress() const;
    int index() const { return _index; }
    // Hands over everything received so far.
    std::vector<std::unique_ptr<UcTelegram>> getReceived();
    QList<Feature> features() const;
    int queuedCount() const { return _sendQueue.size(); }

    // The steps behind the threads, one pass or call each.
    int connectIntern();
    int sendIntern();
    int listen();
    // The pause in ms before the next pass: 20 idle, 0 at once, -1 finished.
    int mainLoop(int mode);

signals:
    void received();
    void notifyReady(bool ready);
    void notifyError(int code);

private:
    // Waits up to 100 ms for the command to become idle; false (and a trace line
    // with what) when it did not, or when the link is not connected.
    bool readyToQueue(const char* what);
    void queueSet(int address, int value, bool* ok);
    bool readFeature(int address, int* value);
    void keepFeature(int address, int value);
    // Starts the thread unless it runs; the running flag decides who starts it
    // when a thread ends just as new work comes.
    void startThread(CThread* thread, std::atomic<bool>& running);
    void threadEnds(int mode);

    friend class CThread;

    CThread* _recvThread;  // Qt child
    CThread* _cmdThread;   // Qt child
    // Each thread passes it as the last thing it does, and the owner takes it after
    // waiting for the threads: orders all they did before what the owner does next.
    std::mutex _endLock;
    std::atomic<bool> _recvRunning{false};
    std::atomic<bool> _cmdRunning{false};
    // Standard mutexes rather than QMutex, whose locking the thread checker cannot see.
    std::mutex _receivedLock;
    int _index;
    std::atomic<int> _hwType{0};
    std::atomic<int> _fallbackType{0};
    std::atomic<int> _deviceFlags{0};
    std::atomic<int> _hwId{0};
    std::atomic<int> _hwRevision{0};
    std::atomic<int> _serialNo{0};
    std::atomic<int> _error{0};
    std::atomic<int> _command{CmdIdle};
    int _refusal = 0;                                    // GUI thread
    QList<QByteArray> _sendQueue;                        // handed over by _command
    std::vector<std::unique_ptr<UcTelegram>> _received;  // guarded by _receivedLock
    mutable std::mutex _featureLock;
    QList<Feature> _features;  // guarded by _featureLock
};

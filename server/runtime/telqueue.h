#pragma once
// The two telegram queues between the server's threads.
//
// A UcQueue sends one telegram at a time to the controller and matches answers by
// pairing number (the low 16 bits of CNo); a telegram with pairing number 0 awaits
// no answer. Any thread may queue, only the send thread (run) sends, the controller
// thread reports answers and the main loop ticks the resend timer.
//
// A CsQueue carries client telegrams from the client-interface thread to the
// client-receive thread, and hands one out only when the controller queue has
// nothing waiting to be sent.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "base/telegram.h"

class Controller;

// A telegram buffer of any length (boot images exceed UcTelegram). The buffer is
// never smaller than UcTelegram, so its header and Data[] can always be read.
struct UcTelegramFree {
    void operator()(UcTelegram* t) const;
};
using UcTelegramPtr = std::unique_ptr<UcTelegram, UcTelegramFree>;
// A zeroed buffer for a telegram of totalBytes bytes (length field included) and
// one padding byte.
UcTelegramPtr ucNewTelegram(size_t totalBytes);
// A copy of the telegram's Len + 4 bytes; REQUIRES: 16 <= Len.
UcTelegramPtr ucCopyTelegram(const UcTelegram* telegram);

class UcQueue {
public:
    // Telegrams that wait this long for an answer are sent again.
    static constexpr int RESEND_MS = 500;
    static constexpr int LONG_RESEND_MS = 100000;  // Len > 40, or address 378

    UcQueue();
    ~UcQueue();
    UcQueue(const UcQueue&) = delete;
    UcQueue& operator=(const UcQueue&) = delete;

    // REQUIRES: before run() starts. Sends go through Controller::send.
    void setController(Controller* controller);
    // Sends go through this function instead (tests, other links).
    void setSendFunction(std::function<bool(const UcTelegram*)> send);

    // Takes ownership, queues and wakes the send thread; returns at once.
    void addTelegram(UcTelegramPtr telegram);
    // The controller-send thread's body; returns after stop().
    void run();
    // Every controller telegram that is not data. Only an ACK with a pairing number
    // other than 0 is looked at.
    void receiveAnswerTelegram(const UcTelegram* telegram);
    // Called once per main-loop round with the round's length.
    void timerTick(int ms);
    // Blocks until nothing waits to be sent (the telegram in flight does not count)
    // or the queue is stopped.
    void waitForEmpty();
    void stop();

    // For observers and tests.
    int awaitedPairing();
    size_t waiting();

private:
    bool sendOne(const UcTelegram* telegram);

    std::mutex _lock;
    std::condition_variable _work;    // something to send, an answer, or stop
    std::condition_variable _empty;   // nothing waits to be sent
    std::deque<UcTelegramPtr> _list;  // guarded by _lock
    bool _stop = false;               // guarded by _lock
    int32_t _awaited = 0;             // guarded by _lock
    UcTelegramPtr _inFlight;          // guarded by _lock
    int _inFlightMs = 0;              // guarded by _lock
    bool _sending = false;            // taken off the list, not yet sent; guarded by _lock
    // The send thread and a resend never talk to the link at the same time.
    std::mutex _sendLock;
    std::function<bool(const UcTelegram*)> _send;  // set before run()
};

class CsQueue {
public:
    explicit CsQueue(UcQueue* ucQueue);
    ~CsQueue();
    CsQueue(const CsQueue&) = delete;
    CsQueue& operator=(const CsQueue&) = delete;

    // Copies the telegram (Len + 4 bytes) with its client's socket and wakes the
    // receiver.
    void addTelegram(const UcTelegram* telegram, int socket);
    // Waits until the controller queue has nothing waiting, then for a telegram.
    // After release() and with the queue empty: null, and the release is cleared.
    UcTelegramPtr removeTelegram(int* socket);
    void release();

private:
    UcQueue* _ucQueue;
    std::mutex _lock;
    std::condition_variable _added;
    std::deque<std::pair<UcTelegramPtr, int>> _list;  // guarded by _lock
    bool _released = false;                           // guarded by _lock
};

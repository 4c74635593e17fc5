#pragma once
// `UsbIf` is the simulated controller's path to the host: a FIFO of whole
// telegrams, each one C-heap block of Len + 4 bytes that the taker frees. The
// simulator core and its generator threads push; one receiving thread takes.
// Any thread may push; answers keep the order in which they were pushed.

#include <cstdint>
#include <deque>

#include "base/ithread.h"

struct UcTelegram;

class UsbIf {
public:
    UsbIf();
    // Wakes a taker still waiting in recv() and waits until it has left, then frees
    // the telegrams nobody took.
    ~UsbIf();
    UsbIf(const UsbIf&) = delete;
    UsbIf& operator=(const UsbIf&) = delete;

    // Takes ownership of a malloc'd telegram and queues it.
    void send(UcTelegram* telegram);
    // Queues a TELL of one data word (Len 20, CNo 0).
    void send(int32_t address, int32_t index, int32_t value);
    // Queues a TELL of byteLength data bytes (zeros when data is null) whose CNo
    // carries tag in its high 16 bits.
    void send(int32_t address, int32_t index, const int32_t* data, int byteLength, unsigned tag);
    // The next telegram, waiting at most waitMs for one; null when none came. The
    // caller frees it with free().
    UcTelegram* recv(int waitMs = 100);

    // Frees every queued telegram.
    void clear();
    // Number of queued telegrams.
    int size();

private:
    IMutex _lock;
    IWaitCondition _pushed;         // woken after every push and when closing
    IWaitCondition _left;           // woken when the last waiting taker leaves
    std::deque<UcTelegram*> _fifo;  // guarded by _lock
    int _takers = 0;                // guarded by _lock; threads inside recv()
    bool _closing = false;          // guarded by _lock
};

// A malloc'd telegram of Len = 16 + dataBytes with zeroed data; the block is
// rounded up to whole words so that the last word may be written.
UcTelegram* simAllocTelegram(int32_t opCode, int32_t address, int32_t index, int32_t cno,
                             int dataBytes);

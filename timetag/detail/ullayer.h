#pragma once
// The device layer under the TDC_ calls: the table of time taggers found by the
// last search, their connections, parameter writes (SET) and reads (GET resent
// until the answer comes), one receive thread per connected device that hands
// TELLs to the callbacks registered by address, at most one tick thread per
// device, and a demo mode in which device 0 is a device that sends nothing.
//
// Threads: the table is rebuilt only while no receive thread runs (the frame
// disconnects every device first). Parameter calls may come from any thread; the
// callback map may change while receive threads run.

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/ithread.h"
#include "timetag/chronolib.h"

constexpr int UL_SLOTS = 6;
constexpr int UL_BUFFER_WORDS = 1024;  // 4096 bytes, the largest telegram taken

// Module slots of a device.
enum UlSlot {
    UL_SLOT_DEVICE = 0,     // Device (the frame)
    UL_SLOT_STARTSTOP = 1,  // StstDevice
    UL_SLOT_HBT = 2,        // HbtDevice
    UL_SLOT_LIFETIME = 3,   // LftDevice
    UL_SLOT_TSGEN = 4,      // the demo generator's running time
    UL_SLOT_HG2 = 5,        // Hg2Device
};

struct UlDevice;
using UlTickFunction = void (*)(void** slots);

class RcvThread : public IThread {
public:
    explicit RcvThread(UlDevice* device) : device(device) {}
    void run() override;

    std::atomic<bool> running{false};  // set before start, cleared to stop
    UlDevice* device;
};

class TickThread : public IThread {
public:
    TickThread(UlTickFunction function, int periodMs, void** slots)
        : function(function), period(periodMs), slots(slots) {}
    void run() override;
    // Stops the thread; unless called on the thread itself, waits until the tick
    // function has returned for the last time and deletes the object. On its own
    // thread the object deletes itself once the function returns.
    void stop();

    UlTickFunction function;
    std::atomic<int> period;  // ms; 0 or less ends the thread
    void** slots;

private:
    IMutex _sleepLock;
    IWaitCondition _wake;         // woken by stop()
    bool _releaseItself = false;  // touched only on the thread itself
};

struct UlDevice {
    int number = -1;
    int connIndex = -1;  // negative only for the demo device
    int deviceId = -1;
    int productType = 0;
    int serial = 0;
    void* slots[UL_SLOTS] = {};
    std::unique_ptr<RcvThread> rcvThread;
    IMutex tickLock;
    TickThread* tickThread = nullptr;  // guarded by tickLock; the running one, or null
    IMutex replyLock;
    IWaitCondition replySignal;           // woken once per acknowledgement received
    uint32_t replyCount = 0;              // guarded by replyLock; acknowledgements copied so far
    int32_t reply[UL_BUFFER_WORDS] = {};  // guarded by replyLock; the last ACK
    int32_t recvBuffer[UL_BUFFER_WORDS] = {};  // the receive thread's own
};

int UL_discover(int* count, int transportFlags);
int UL_getDeviceCount(void);
// serial receives at most 15 characters and a terminating zero, padded with
// zeros to 16 bytes.
int UL_getDeviceInfo(int number, int* productType, int* deviceId, char* serial, int* connected,
                     const char** address);
void** UL_getContext(int number);
int UL_connect(int number);
int UL_disconnect(int number);
void UL_callCyclic(int number, UlTickFunction function, int periodMs);
void UL_setDemoMode(int on);

// Test seams. Non-zero flags replace the transport flags of every search (the
// tests point it at fixed TCP addresses on loopback); 0 restores them.
void ulSetTransportOverride(unsigned flags);
// The wall-time limit of a parameter read, 6000 ms by default; 0 restores it.
void ulSetReadLimitMs(int ms);

#pragma once
// A `Connector` is one found device behind one transport: the operations the
// connection interface calls on it and the per-device state the interface reads.
// Transports derive from it and add themselves to the device search through one
// hook slot each (TransportSlot); a slot left empty finds nothing.
//
// Threads: one thread may send while another receives; the flags below are atomic
// because the connect thread writes them while the caller polls.

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "base/ithread.h"

class Connector {
public:
    static constexpr int32_t DEFAULT_RATE_REPORT_BYTES = 20971520;  // 20 MiB
    static constexpr int MIN_PACKAGE_BYTES = 20;
    static constexpr int MAX_PACKAGE_BYTES = 4096;

    Connector();
    Connector(int interfaceType, bool useDefaults);
    virtual ~Connector();
    Connector(const Connector&) = delete;
    Connector& operator=(const Connector&) = delete;

    // Opens the device: 0 or a QzcResult; sets `connected`.
    virtual int connect() = 0;
    // Closes it: 0.
    virtual int disconnect() = 0;
    // On entry *count = 0 asks for the next telegram, *count > 0 for that many further
    // bytes; on return *count holds the bytes placed. 0 data placed, 1 nothing within
    // the transport's wait, 2 not connected, 10 out of sync, -1 connection failed.
    virtual int recv(void* buffer, int* count) = 0;
    // Sends length bytes (one whole telegram): 0 or a QzcResult.
    virtual int send(int length, const void* data) = 0;
    // Resynchronises the receive stream: 0 or a QzcResult.
    virtual int startSync() = 0;
    // Address text of QZC_getAddress; owned by the connector.
    virtual const char* getAddress() const = 0;
    // Makes a waiting recv return.
    virtual void abortRecv() {}

    // Data-rate report of the USB receive threads, once per filled buffer.
    void measureThroughput(int bytes, int bufsInUse);

    // True when all length bytes are 0 (also for length <= 0).
    static bool isEmptyPackage(const char* data, int length);
    // True for 20 <= length <= 4096.
    static bool checkPackageLength(const int& length);
    // First position of a data-channel TELL (channels 0..15) with a plausible length,
    // or -1. REQUIRES: buffer holds at least length + 11 bytes.
    static int findTelegramStart(unsigned char* buffer, const int& length);

    // Data-rate counters, touched only by the device's receive thread; the two
    // settings are written by QZC_configureDataRateLogging from any thread.
    std::atomic<bool> rateLogging{false};
    int32_t rateBytes = 0;
    int32_t ratePackets = 0;
    int32_t rateCarries = 0;    // no transport raises it; reported as 0
    int32_t rateBufsInUse = 0;  // -1 after a report: none yet
    int32_t rateStart = 0;      // tick count (ms) of the period start; 0 before the first
    std::atomic<int32_t> rateReportBytes{DEFAULT_RATE_REPORT_BYTES};

    int32_t interfaceType = 0;  // QzcInterface
    bool useDefaults = false;   // QZC_getFeature answers from the caller's default
    std::atomic<bool> connected{false};
    std::atomic<bool> startupRunning{false};
    std::atomic<int32_t> startupStatus{0};  // code in the low 16 bits, stage in the high

    IMutex featureLock;
    std::map<int32_t, int32_t> featureCache;  // guarded by featureLock
};

// The transports that later plug into the device search. TCP is built in.
enum class TransportSlot {
    Libusb,           // QZC_PRESENCE_USB, first
    DriverInterface,  // QZC_PRESENCE_USB, second
    Fx3,              // QZC_PRESENCE_FX3
    Ft60x,            // QZC_PRESENCE_FT60X
    Simulator,        // QZC_PRESENCE_SIMULATOR
    Count
};

// What a transport offers the connection interface; a null member does nothing.
struct TransportHooks {
    // Appends one Connector per device found (the list owns them); returns a QzcResult.
    int (*presence)(std::vector<Connector*>& list) = nullptr;
    void (*setBufferSize)(int size, int count) = nullptr;
    void (*setFixedTelLength)(bool fixed) = nullptr;
    int (*programUsbChip)(const char* serial) = nullptr;
};

// Fills a slot (a later call replaces it). The slots are first filled by
// registerTransports(), before any setTransportHooks or transportHooks returns.
void setTransportHooks(TransportSlot slot, const TransportHooks& hooks);
TransportHooks transportHooks(TransportSlot slot);

// The one list of built transports (transports.cpp): one setTransportHooks line each.
void registerTransports();

#pragma once
// A `CypConnector` is one USB controller served by the vendor's device driver,
// found by the driver's device-interface class and reached with overlapped device
// control requests through the driver layer (cypdriver.h). A system-wide lock per
// device instance keeps other processes and other connectors away while it is
// connected. It has no thread of its own: recv runs on the caller's receive
// thread, send on the caller's send thread, with a separate request record each;
// abortRecv may be called from any thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "devlink/detail/connector.h"
#include "devlink/usb/cypdriver.h"

class CypConnector : public Connector {
public:
    static constexpr int BLOCK_BYTES = 4096;
    static constexpr int RECV_WAIT_MS = 500;
    static constexpr uint8_t END_POINT_IN = 0x86;
    static constexpr uint8_t END_POINT_OUT = 0x02;

    CypConnector();
    // oldDriver: found through the old class (and answers identity reads from
    // defaults); member: the interface's index in its class.
    CypConnector(bool oldDriver, int member);
    ~CypConnector() override;

    int connect() override;
    int disconnect() override;
    int recv(void* buffer, int* count) override;
    int send(int length, const void* data) override;
    int startSync() override { return 0; }
    const char* getAddress() const override { return "USB"; }
    void abortRecv() override;

    // Appends one connector per present interface of either class: 0, 3 when the
    // driver is not installed, -1 when both enumerations failed.
    static int presence(std::vector<Connector*>& list);
    static TransportHooks hooks();
    // Longest wait for a send to end (20000 ms); tests shorten it.
    static void setSendWait(int ms);

    int member() const { return _member; }

private:
    // What connect creates and the destructor (or the next connect) frees.
    struct ReceiveState {
        unsigned char block[BLOCK_BYTES];
        std::vector<unsigned char> sendBlock;  // the driver holds it while a send is pending
        CypOverlapped recvOv;
        CypOverlapped sendOv;
        unsigned char recvHeader[CYP_TRANSFER_HEADER_BYTES];
        unsigned char sendHeader[CYP_TRANSFER_HEADER_BYTES];
        CypHandle device = nullptr;
        CypHandle lock = nullptr;
        int32_t readPos = 0;       // recv only
        int32_t filled = 0;        // recv only
        bool recvPending = false;  // recv only
        bool sendPending = false;  // send only
    };
    // Takes the next telegram (or *count more bytes) out of the block.
    int cut(void* buffer, int* count, int32_t from);

    int _member = 0;
    std::unique_ptr<ReceiveState> _state;
};

// Counts the present interfaces of a class: 0 and *count, 3 when the class cannot
// be opened, -1 on an unexpected enumeration error.
int usbDataGetDeviceCount(const CypGuid* guid, int* count);

#pragma once
// A `TcpConnector` is one controller on the network, found by UDP discovery (the
// own method or Digi ADDP) or given as a fixed address, reached over one TCP
// connection to its data port. It has no thread of its own: recv runs on the
// caller's receive thread (waits of 500 ms), send on the caller's send thread, and
// disconnect and abortRecv may run on a third thread while recv waits.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "devlink/detail/connector.h"

class TcpConnector : public Connector {
public:
    static constexpr int RECV_WAIT_MS = 500;
    // The rest of a telegram that has begun must follow within this.
    static constexpr int TELEGRAM_REST_MS = 2000;
    static constexpr int SEARCH_TIMEOUT_MS = 500;
    static constexpr int SEARCH_CAPACITY = 1024;

    // ipAddress in network byte order.
    TcpConnector(uint32_t ipAddress, bool digi);
    ~TcpConnector() override;  // disconnects

    int connect() override;
    // Sends SET 413 = 1 (unless a send failed), then closes. Always 0.
    int disconnect() override;
    // Always delivers one whole telegram; the requested count is not used.
    int recv(void* buffer, int* count) override;
    int send(int length, const void* data) override;
    // Drains the stream until it is quiet.
    int startSync() override;
    // Ends a recv or drain that waits, also in the middle of a telegram; a recv that
    // begins afterwards returns at once (time-out) and clears the request.
    void abortRecv() override;
    const char* getAddress() const override { return _addressText.c_str(); }

    uint32_t ipAddress() const { return _ip; }
    bool digi() const { return _digi; }

    // Appends the devices that answer the search (unless fixedOnly) and the fixed
    // addresses. Always 0.
    static int presence(std::vector<Connector*>& list, bool digi, bool fixedOnly);
    // Adds a fixed address: 0 added or already listed, 9 the name cannot be resolved.
    static int addExternalDev(const char* name);
    // 0, or -1 when the local interfaces or the group cannot be found.
    static int forceDisconnect(const char* message);
    static void sleep(int ms);

    // Quiet time and limit of the stream drain (500 and 2000 ms); tests shorten them.
    static void setSyncTimes(int quietMs, int maxMs);
    // Forgets the fixed addresses, so that tests start from none.
    static void clearExternalDevs();

private:
    // The socket with one more use counted, or 0 when there is none.
    int acquireSocket();
    void releaseSocket();

    uint32_t _ip;
    bool _digi;
    std::atomic<int> _socket{0};  // 0 when closed
    std::string _addressText;
    std::atomic<bool> _sendFailed{false};     // disconnect sends nothing more
    std::atomic<bool> _disconnecting{false};  // keeps the closing socket's errors quiet
    int _wake = -1;                           // eventfd, readable after abortRecv
    // Calls under way on the socket; disconnect closes it only once there are none.
    std::mutex _useLock;
    std::condition_variable _unused;
    int _users = 0;  // guarded by _useLock
};

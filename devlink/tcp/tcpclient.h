#pragma once
// The small TCP client under TcpConnector: blocking POSIX sockets to a controller's
// data port, and the UDP datagrams of device discovery and force-disconnect.
// Plain functions without state of their own besides the settings at the end; one
// thread may send on a socket while another receives on it.
//
// Addresses are IPv4 in network byte order. Socket failures are traced as
// operating-system error lines.

#include <atomic>
#include <cstdint>
#include <string>

#include "devlink/tcpsettings.h"

struct UcTelegram;

// One kind of discovery datagram: where it goes and what it says.
struct MulticastMethod {
    const char* group;  // dotted multicast group
    unsigned short port;
    const unsigned char* message;
    int length;
};
extern const MulticastMethod OWN_DISCOVERY;
extern const MulticastMethod FORCE_DISCONNECT;
extern const MulticastMethod DIGI_ADDP;

constexpr unsigned short CONTROLLER_TCP_PORT = 2101;
constexpr int MAX_LOCAL_INTERFACES = 16;

void tcpClientInit();
// A connected socket, or -1.
int tcpClientConnect(uint32_t ip, unsigned short port);
int tcpClientConnectByName(const char* name, unsigned short port);
// 0 and *ip, or -1.
int tcpClientResolveName(const char* name, uint32_t* ip);
void tcpClientDisconnect(int socket);
// Status of the receive and sync helpers below (a receive returns the bytes read
// instead of TCP_CLIENT_OK when a telegram arrived).
enum TcpClientStatus : int {
    TCP_CLIENT_OK = 0,            // done, or nothing arrived
    TCP_CLIENT_FAILED = -1,       // socket failure or the peer closed
    TCP_CLIENT_OUT_OF_SYNC = -2,  // telegram boundaries lost
    TCP_CLIENT_WOKEN = -3,        // the wake descriptor ended the wait
};

// 0 when all bytes went out, -1 on the first failed send.
int tcpClientSend(int socket, int length, const void* data);
// Waits up to timeoutMs for one telegram; once it has begun, the rest must follow
// within restMs. Bytes read (> 0); TCP_CLIENT_OK nothing arrived, or wakeFd became
// readable (what was read of a telegram is then lost); TCP_CLIENT_FAILED socket
// failure or peer closed (not traced while *quiet is set); TCP_CLIENT_OUT_OF_SYNC (a
// length above 4096 bytes, an opcode other than ACK and TELL, or a telegram whose rest
// did not follow in time).
// wakeFd: -1, or a descriptor that ends every wait once readable; it is not read here.
// REQUIRES: buffer holds at least 4096 bytes.
int tcpClientReceive(int socket, int timeoutMs, int restMs, UcTelegram* buffer,
                     const std::atomic<bool>* quiet, int wakeFd);
// Skips bytes until the socket stays quiet for quietMs: TCP_CLIENT_OK, TCP_CLIENT_FAILED
// on a socket failure, TCP_CLIENT_OUT_OF_SYNC when data kept coming for more than maxMs,
// TCP_CLIENT_WOKEN when wakeFd (or -1) became readable.
int tcpClientCleanBuffer(int socket, int quietMs, int maxMs, int wakeFd);
// Sends one discovery datagram per local interface and collects the senders of the
// replies, with shrinking waits. *count: capacity on entry, addresses found on return.
// 0 or -1.
int tcpClientSearchDevices(bool digi, int timeoutMs, uint32_t* addresses, int* count);
// Sends the force-disconnect datagram (message of 1..19 characters, else the default)
// on every local interface: 0 or -1.
int tcpClientForceDisconnect(const char* message);
std::string tcpClientPrintIp(uint32_t ip);
// Monotonic milliseconds.
uint32_t tcpTimestamp();

unsigned short tcpDataPort();

#pragma once
// The client interface: the server's TCP side. One per process. It listens on one
// port, keeps up to 20 clients, reads whole telegrams from them and hands each
// telegram, each new client and each lost client to the callbacks given at start.
// Clients are named by their socket handle (never 0; 0 means "the server itself"
// to the procedures).
//
// Threads: one thread runs csRunServer and the callbacks run on it. Any thread may
// call the send and setting functions at any time; a send never uses a client whose
// slot has been freed and never waits on a client: what a client cannot take at once
// waits in that client's own queue, which the serving thread writes out as the
// client reads. A lossy client loses what waited there past its time-out; a lossless
// one (time-out -1) loses nothing, and is disconnected once it has taken nothing for
// 30 s (test seam: the environment variable "APPSERVER_LOSSLESS_STALL_MS").

#include <cstdint>

struct UcTelegram;

// Result codes besides 0 (success); other values are the socket library's own.
enum CsResult {
    CS_OK = 0,
    CS_SOCKET_ERROR = -1,  // a socket call failed, after its error line
    CS_ALREADY_STARTED = -1000,
    CS_NOT_STARTED = -1001,
    CS_NONE_CONNECTED = -1002,  // none of the listed clients is connected
};

constexpr int CS_MAX_CLIENTS = 20;
constexpr int CS_DEFAULT_TIMEOUT_MS = 50;
// A client telegram that announces more than this is refused and its client closed.
constexpr int32_t CS_MAX_TELEGRAM_BYTES = 1 << 20;

// connect: return false to refuse the client. The telegram handed to receive is
// valid only during the call.
using CsConnectCallback = bool (*)(int socket);
using CsDisconnectCallback = void (*)(int socket);
using CsReceiveCallback = void (*)(int socket, const UcTelegram* telegram);

// Starts the socket library once; 0, or its error code.
int initWinsock();

// Binds to 127.0.0.1 (or every interface with anyInterface) on the first free port
// of *port .. *port + portCount - 1, writes the bound port back and listens.
// 0, -1 (after "CS socket() error", "CS bind() error" or "CS listen() error"),
// or -1000 when already started.
int csStartServer(uint16_t* port, int portCount, bool anyInterface, CsConnectCallback onConnect,
                  CsDisconnectCallback onDisconnect, CsReceiveCallback onReceive);
// REQUIRES: csStartServer returned 0. Serves until csStopServer; then disconnects
// every client and closes the port. 0 after a stop, -1 after a failed wait.
int csRunServer();
// csRunServer leaves within one wait (at most 1000 ms).
void csStopServer();
// Until this is called every send function returns 0 and sends nothing.
void csStartSending();

// count 0: every connected client except those left out of broadcasts (all clients
// when the address lies in the broadcast range); count > 0: the listed clients;
// count < 0: nobody. timeoutMs >= 0 replaces each client's time-out for this send.
// Returns without waiting: 0, -1 a write failed (that client is disconnected), -1001,
// -1002.
int csSendTelegram(const int* sockets, int count, const UcTelegram* telegram, int timeoutMs);
// An ACK of Len 20 + 4n: reason first, then n value words (at most 1021).
int csSendAck(const int* sockets, int count, int addr, int index, int cno, int reason,
              const int32_t* values, int n);
// A TELL of Len 20 with one data word.
int csSendTell(const int* sockets, int count, int addr, int index, int cno, int value);

// ms: the client's send time-out; -1 without limit, -2 the default of 50 ms.
void csSetDfltTimeout(int socket, int ms);
void csExcludeFromBroadcast(int socket, bool exclude);
// Telegrams with first <= Addr <= last reach every client; on false: switched off.
void csIncludeToBroadcast(int first, int last, bool on);

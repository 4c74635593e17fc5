#pragma once
// TelSink: where the procedure engine's outgoing telegrams go. Procedures and the
// data dispatcher send to clients and queue for the controller only through the
// current sink. The server's own sink calls the client interface (cs*) and the
// controller link (ucControllerSet, ucControllerGet: the send callback the entry
// registers, i.e. the controller queue); tests install a recording sink instead. Installing happens
// before the threads start; any thread may then use the sink.

#include <cstdint>

struct UcTelegram;

class TelSink {
public:
    virtual ~TelSink() = default;

    // Clients. count 0: every client not left out of broadcasts (all for addresses
    // in the broadcast range); count > 0: the listed clients; count < 0: nobody.
    // timeoutMs >= 0 replaces each client's own send time-out, < 0 keeps it.
    virtual int sendTelegram(const int* clients, int count, const UcTelegram* telegram,
                             int timeoutMs) = 0;
    // An ACK of Len 20 + 4n: the reason, then n value words (at most 1021).
    virtual int sendAck(const int* clients, int count, int addr, int index, int cno, int reason,
                        const int32_t* values, int n) = 0;
    // A TELL of Len 20 with one data word.
    virtual int sendTell(const int* clients, int count, int addr, int index, int cno,
                         int value) = 0;
    // -1: wait without limit; -2: the default time-out.
    virtual void setDfltTimeout(int client, int ms) = 0;
    virtual void excludeFromBroadcast(int client, bool exclude) = 0;
    virtual void includeToBroadcast(int first, int last, bool on) = 0;

    // Controller: a SET of Len 16 + bytes, a GET of Len 16; queued, never waited for here.
    virtual void controllerSet(int addr, int index, int cno, int bytes, const void* data) = 0;
    virtual void controllerGet(int addr, int index, int cno) = 0;
};

// The current sink: the server's own unless one was installed.
TelSink* telSink();
// Installs a sink (not owned); null restores the server's own.
void telSetSink(TelSink* sink);

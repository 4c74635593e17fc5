/*
 * Routes outgoing telegrams either to the connected clients or to the controller. Callers ask
 * telSink() for the current sink, which is the one stored by telSetSink() or, while that is null,
 * the built-in one. The built-in sink passes client calls straight on to the cs functions, and
 * builds controller SETs and GETs as local telegrams that go through _handoff.
 */
#include "telsink.h"

#include <atomic>
#include <cstring>

#include "csserver.h"
#include "telegram.h"
#include "trace.h"

namespace {

std::function<void(const UcTelegram*)> _handoff;  // set by the entry before the threads start

class ServerTelSink : public TelSink {
public:
    int sendTelegram(const int* clients, int count, const UcTelegram* telegram,
                     int timeoutMs) override {
        return csSendTelegram(clients, count, telegram, timeoutMs);
    }
    int sendAck(const int* clients, int count, int addr, int index, int cno, int reason,
                const int32_t* values, int n) override {
        return csSendAck(clients, count, addr, index, cno, reason, values, n);
    }
    int sendTell(const int* clients, int count, int addr, int index, int cno,
                 int value) override {
        return csSendTell(clients, count, addr, index, cno, value);
    }
    void setDfltTimeout(int client, int ms) override { csSetDfltTimeout(client, ms); }
    void excludeFromBroadcast(int client, bool exclude) override {
        csExcludeFromBroadcast(client, exclude);
    }
    void includeToBroadcast(int first, int last, bool on) override {
        csIncludeToBroadcast(first, last, on);
    }
    void controllerSet(int addr, int index, int cno, int bytes, const void* data) override {
        // traceError returns true when the condition fails. The range is checked before the
        // telegram is built because the memcpy below trusts bytes.
        if (traceError(bytes >= 0 && bytes <= UC_MAX_CONTROLLER_BYTES - UC_HEADER_BYTES,
                       "Controller SET of %d bytes to Addr=%x dropped", bytes, addr)) {
            return;
        }
        UcTelegram t;
        csMakeHeader(&t, UC_SET, UC_MIN_LEN + bytes, addr, index, cno);
        // With no bytes, data may be null, which memcpy does not allow even for length 0.
        if (bytes > 0) std::memcpy(t.Data, data, static_cast<size_t>(bytes));
        handOff(&t);
    }
    void controllerGet(int addr, int index, int cno) override {
        UcTelegram t;
        csMakeHeader(&t, UC_GET, UC_MIN_LEN, addr, index, cno);
        handOff(&t);
    }

private:
    static void handOff(const UcTelegram* t) {
        if (traceError(static_cast<bool>(_handoff), "No controller queue for Addr=%x", t->Addr)) {
            return;
        }
        // The telegram lives on the caller's stack, so a handoff that queues it has to copy it.
        _handoff(t);
    }
};

ServerTelSink _serverSink;
std::atomic<TelSink*> _sink{nullptr};

}  // namespace

TelSink* telSink() {
    // One load serves both the test and the result, so a concurrent telSetSink(nullptr) cannot
    // turn the answer into null.
    TelSink* s = _sink.load();
    return s ? s : &_serverSink;
}

// Null brings the built-in sink back. The sink is not owned here and must outlive its use.
void telSetSink(TelSink* sink) { _sink.store(sink); }

void telSetControllerHandoff(std::function<void(const UcTelegram*)> handoff) {
    _handoff = std::move(handoff);
}

#include "server/runtime/telsink.h"

#include <atomic>

#include "server/runtime/controller.h"
#include "server/runtime/csserver.h"

namespace {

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
    int sendTell(const int* clients, int count, int addr, int index, int cno, int value) override {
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
        ucControllerSet(addr, index, cno, bytes, data);
    }
    void controllerGet(int addr, int index, int cno) override { ucControllerGet(addr, index, cno); }
};

ServerTelSink _serverSink;
std::atomic<TelSink*> _sink{nullptr};

}  // namespace

TelSink* telSink() {
    TelSink* s = _sink.load();
    return s ? s : &_serverSink;
}

void telSetSink(TelSink* sink) {
    _sink.store(sink);
}

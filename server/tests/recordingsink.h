#pragma once
// A TelSink that records what the procedure engine sends, for tests: every telegram
// to clients with its client list, every telegram queued for the controller, and the
// broadcast and time-out settings. It models the client interface's broadcast rules
// just far enough to say which of a set of known clients a telegram reaches.

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "base/params.h"
#include "base/telegram.h"
#include "server/runtime/telsink.h"

struct SentTelegram {
    std::vector<int> clients;  // empty with count 0: broadcast
    int count = 0;
    int timeoutMs = -1;
    UcTelegram t{};

    int value(int word = 0) const { return t.Data[word]; }
    int words() const { return ucDataWords(&t); }
};

class RecordingSink : public TelSink {
public:
    std::vector<SentTelegram> toClients;
    std::vector<UcTelegram> toController;
    std::map<int, int> timeouts;  // client -> last time-out set
    std::set<int> excluded;
    int rangeFirst = 0, rangeLast = 0;

    int sendTelegram(const int* clients, int count, const UcTelegram* telegram,
                     int timeoutMs) override {
        SentTelegram s;
        if (count > 0) s.clients.assign(clients, clients + count);
        s.count = count;
        s.timeoutMs = timeoutMs;
        std::memcpy(&s.t, telegram, static_cast<size_t>(telegram->Len) + 4);
        toClients.push_back(s);
        return 0;
    }
    int sendAck(const int* clients, int count, int addr, int index, int cno, int reason,
                const int32_t* values, int n) override {
        UcTelegram t{};
        csMakeHeader(&t, UC_ACK, 20 + 4 * n, addr, index, cno);
        t.Data[0] = reason;
        for (int i = 0; i < n; ++i) t.Data[1 + i] = values[i];
        return sendTelegram(clients, count, &t, -1);
    }
    int sendTell(const int* clients, int count, int addr, int index, int cno, int value) override {
        UcTelegram t{};
        csMakeHeader(&t, UC_TELL, 20, addr, index, cno);
        t.Data[0] = value;
        return sendTelegram(clients, count, &t, -1);
    }
    void setDfltTimeout(int client, int ms) override { timeouts[client] = ms; }
    void excludeFromBroadcast(int client, bool exclude) override {
        if (exclude) {
            excluded.insert(client);
        } else {
            excluded.erase(client);
        }
    }
    void includeToBroadcast(int first, int last, bool on) override {
        rangeFirst = on ? first : 0;
        rangeLast = on ? last : 0;
    }
    void controllerSet(int addr, int index, int cno, int bytes, const void* data) override {
        UcTelegram t{};
        csMakeHeader(&t, UC_SET, 16 + bytes, addr, index, cno);
        std::memcpy(t.Data, data, static_cast<size_t>(bytes));
        toController.push_back(t);
    }
    void controllerGet(int addr, int index, int cno) override {
        UcTelegram t{};
        csMakeHeader(&t, UC_GET, 16, addr, index, cno);
        toController.push_back(t);
    }

    // Whether a recorded telegram reaches the given client under the broadcast rules.
    bool reaches(const SentTelegram& s, int client) const {
        if (s.count < 0) return false;
        if (s.count > 0) {
            for (int c : s.clients) {
                if (c == client) return true;
            }
            return false;
        }
        bool inRange = s.t.Addr >= rangeFirst && s.t.Addr <= rangeLast && rangeLast != 0;
        return inRange || excluded.count(client) == 0;
    }
    // Recorded client telegrams with this opcode and address.
    std::vector<SentTelegram> find(int opCode, int addr) const {
        std::vector<SentTelegram> out;
        for (const auto& s : toClients) {
            if (s.t.OpCode == opCode && s.t.Addr == addr) out.push_back(s);
        }
        return out;
    }
    // The message codes sent to the clients (the ACKs of the message parameter), in order.
    std::vector<int> messageCodes() const {
        std::vector<int> codes;
        for (const auto& s : find(UC_ACK, Param::SrvMsgId)) codes.push_back(s.value(1));
        return codes;
    }
    void clear() {
        toClients.clear();
        toController.clear();
    }
};

// Telegram builders.
inline UcTelegram tgSet(int addr, int index, int value, int cno = 0) {
    UcTelegram t{};
    csMakeHeader(&t, UC_SET, 20, addr, index, cno);
    t.Data[0] = value;
    return t;
}
inline UcTelegram tgGet(int addr, int index, int cno = 0) {
    UcTelegram t{};
    csMakeHeader(&t, UC_GET, 16, addr, index, cno);
    return t;
}
inline UcTelegram tgAck(int addr, int index, int cno, int reason, int value) {
    UcTelegram t{};
    csMakeHeader(&t, UC_ACK, 24, addr, index, cno);
    t.Data[0] = reason;
    t.Data[1] = value;
    return t;
}
inline UcTelegram tgTell(int addr, int index, int value, int cno = 0) {
    UcTelegram t{};
    csMakeHeader(&t, UC_TELL, 20, addr, index, cno);
    t.Data[0] = value;
    return t;
}
inline UcTelegram tgChrq(int addr, int argument) {
    UcTelegram t{};
    csMakeHeader(&t, UC_CHRQ, 20, addr, 0, 0);
    t.Data[0] = argument;
    return t;
}

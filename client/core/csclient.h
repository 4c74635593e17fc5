#pragma once
// The client's control connection to the application server, and the walk over
// one batch of what it received. CsClient is the length-prefixed TCP client with a
// 100000-byte receive ring; its writers put SET, GET and CHRQ telegrams (client
// number 0) on the link from the calling thread, and write nothing while the link
// is down. csWalkBatch splits the bytes of one delivery into telegrams, checks
// them and hands every valid acknowledgement to its caller; it keeps no state, so
// any thread may call it. CsClient itself lives on the GUI thread.

#include <QString>
#include <cstdint>
#include <cstring>

#include "base/telegram.h"
#include "util/iqtcp.h"

class CsClient : public IQTcp {
    Q_OBJECT
public:
    static constexpr int kReceiveBuffer = 100000;

    // name is borrowed for the link's diagnostics.
    CsClient(QObject* parent, const char* name);

    // Writes Len + 4 bytes as they are (a long telegram lives in a buffer of its
    // size); false when not every byte went out or it is longer than the server
    // takes.
    bool send(const UcTelegram* t);
    // Stores address, index and client number 0, then writes like the first form.
    bool send(UcTelegram* t, int addr, int index);
    bool sendSet(int addr, int index, int value);
    bool sendGet(int addr, int index);
    bool sendCsr(int addr, int value);
};

// The largest telegram the client takes, length word included.
constexpr int CS_MAX_TELEGRAM_BYTES = 4096;
// The largest it sends (the lithography arrays): what the server takes.
constexpr int CS_MAX_SEND_BYTES = (1 << 20) + 4;

// What went wrong with one telegram of a batch, and its header as far as the
// telegram held it (words it lacks read 0).
struct CsBatchError {
    enum Kind { None = 0, InvalidLength = 1, InvalidOpcode = 2 };
    int kind = None;
    int32_t len = 0;
    int32_t opCode = 0;
    int32_t addr = 0;
    int32_t index = 0;
    int32_t cno = 0;
};

struct CsBatchResult {
    int telegrams = 0;   // telegrams looked at, the valid and the invalid ones
    int acks = 0;        // valid acknowledgements handed on
    int errors = 0;      // invalid telegrams
    CsBatchError first;  // the first invalid telegram (kind None when there is none)
    bool ended = false;  // the batch could not be walked to its end
};

// "Telegram of invalid length received." or "Telegram of invalid opcode received."
const char* csBatchErrorText(int kind);
// The text of the "Protocol error" box for a walk that found errors: the first
// error with its header, then how many more there were.
QString csProtocolErrorText(const CsBatchResult& result);

// Walks buffer[0, length): each telegram takes its length word plus 4 bytes. A
// length word below 16 (no whole header) or a telegram larger than
// CS_MAX_TELEGRAM_BYTES is an invalid length, an opcode other than ACK an invalid
// opcode; the walk goes on behind either. A negative length word, or a telegram
// that runs past the end of the buffer, cannot be stepped over: it is an invalid
// length and ends the walk. onAck(UcAckTelegram*) gets every valid
// acknowledgement in order, on 4-byte aligned memory that holds the whole
// telegram and is valid only during the call; nothing is read outside the buffer.
template <class OnAck>
CsBatchResult csWalkBatch(char* buffer, int length, OnAck&& onAck) {
    CsBatchResult r;
    // An acknowledgement that sits off a word boundary is read from here.
    alignas(UcAckTelegram) char aligned[CS_MAX_TELEGRAM_BYTES];
    auto fail = [&r](const char* at, int64_t have, int kind) {
        ++r.errors;
        if (r.first.kind != CsBatchError::None) return;
        int32_t words[5] = {0, 0, 0, 0, 0};
        const int64_t n = have < 20 ? have : 20;
        if (n > 0) std::memcpy(words, at, static_cast<size_t>(n));
        r.first = {kind, words[0], words[1], words[2], words[3], words[4]};
    };
    int64_t pos = 0;
    while (pos < length) {
        char* at = buffer + pos;
        const int64_t left = length - pos;
        ++r.telegrams;
        int32_t len = -1;
        if (left >= 4) std::memcpy(&len, at, 4);
        const int64_t size = static_cast<int64_t>(len) + 4;
        if (len < 0 || size > left) {
            fail(at, left, CsBatchError::InvalidLength);
            r.ended = true;
            break;
        }
        pos += size;
        if (len < UC_MIN_LEN || size > CS_MAX_TELEGRAM_BYTES) {
            fail(at, size, CsBatchError::InvalidLength);
            continue;
        }
        int32_t opCode;
        std::memcpy(&opCode, at + 4, 4);
        if (opCode != UC_ACK) {
            fail(at, size, CsBatchError::InvalidOpcode);
            continue;
        }
        char* ack = at;
        if (reinterpret_cast<uintptr_t>(at) % alignof(UcAckTelegram) != 0) {
            std::memcpy(aligned, at, static_cast<size_t>(size));
            ack = aligned;
        }
        ++r.acks;
        onAck(reinterpret_cast<UcAckTelegram*>(ack));
    }
    return r;
}

// Whether an acknowledgement carries a value word behind its reason word.
inline bool csAckHasValue(const UcAckTelegram* t) {
    return t->Len >= UC_ACK_VALUE_LEN;
}

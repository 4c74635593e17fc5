#pragma once
// The telegram: the one message unit between clients, server and controller.
// A record of little-endian 32-bit words (this code runs on little-endian hosts
// only, checked below), so a UcTelegram can be sent and received as raw bytes.
// Any thread may use these helpers; they hold no state.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "base/params.h"

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "telegrams are laid out for little-endian hosts"
#endif

// Operation codes.
enum UcOpCode : int32_t {
    UC_SET = 0,
    UC_GET = 1,
    UC_DO = 2,
    UC_ACK = 3,
    UC_TELL = 4,
    UC_STAT = 5,
    UC_CHRQ = 6,
};

// Acknowledgement reason codes (first data word of an ACK).
enum UcReason : int32_t {
    UC_REASON_OK = 0,
    UC_REASON_INVALID_ADDRESS = 1,
    UC_REASON_OUT_OF_RANGE = 2,
    UC_REASON_ALREADY_RUNNING = 3,
    UC_REASON_UNKNOWN = 99,
};

// Sizes. Len counts the bytes after the length field.
constexpr int UC_HEADER_BYTES = 20;                       // Len, OpCode, Addr, Index, CNo
constexpr int UC_MIN_LEN = 16;                            // a GET: no data word
constexpr int UC_MAX_CONTROLLER_BYTES = 4096;             // whole telegram from/to the controller
constexpr int UC_MAX_ACK_VALUES = 1021;                   // value words in an ACK the server builds
constexpr int UC_MAX_DATA_WORDS = UC_MAX_ACK_VALUES + 1;  // reason word + values

struct UcTelegram {
    int32_t Len;     // bytes that follow this field
    int32_t OpCode;  // UcOpCode
    int32_t Addr;    // parameter address
    int32_t Index;   // array index
    int32_t CNo;     // high 16 bits metadata tag, low 16 bits pairing number
    int32_t Data[UC_MAX_DATA_WORDS];
};
static_assert(offsetof(UcTelegram, Len) == 0, "wire layout");
static_assert(offsetof(UcTelegram, OpCode) == 4, "wire layout");
static_assert(offsetof(UcTelegram, Addr) == 8, "wire layout");
static_assert(offsetof(UcTelegram, Index) == 12, "wire layout");
static_assert(offsetof(UcTelegram, CNo) == 16, "wire layout");
static_assert(offsetof(UcTelegram, Data) == UC_HEADER_BYTES, "wire layout");

// An acknowledgement as the clients read it: the reason word has a name of its own
// and Data starts at the value words. The same bytes as a UcTelegram with opcode
// UC_ACK; a telegram with Len >= 24 carries its first value in Data[0].
struct UcAckTelegram {
    int32_t Len;
    int32_t OpCode;  // UC_ACK
    int32_t Addr;
    int32_t Index;
    int32_t CNo;
    int32_t Reason;  // UcReason
    int32_t Data[UC_MAX_ACK_VALUES];
};
static_assert(offsetof(UcAckTelegram, Reason) == offsetof(UcTelegram, Data), "wire layout");
static_assert(offsetof(UcAckTelegram, Data) == UC_HEADER_BYTES + 4, "wire layout");
static_assert(sizeof(UcAckTelegram) == sizeof(UcTelegram), "wire layout");

// Len of an acknowledgement whose first value word is there.
constexpr int32_t UC_ACK_VALUE_LEN = UC_MIN_LEN + 8;

// Fixed addresses shared by several parts of the system (the names of base/params.h
// under the names the transports and the runtime have always used).
namespace UcAddr {
constexpr int32_t BROADCAST_FIRST = 48;  // 48..59 reach every client
constexpr int32_t BROADCAST_LAST = 59;
constexpr int32_t HW_TYPE = Param::GetHwType;
constexpr int32_t DEVICE_ID = Param::GetHwId;
constexpr int32_t SERIAL_NO = Param::SerialNo;
constexpr int32_t NOOP = Param::Nop;
constexpr int32_t LONG_WAIT = Param::LongWait;  // waits up to 100000 ms for its ACK
constexpr int32_t RANDOM = Param::SessionId;
constexpr int32_t SOFT_CHANNELS = Param::SoftChannels;
constexpr int32_t SOFT_ADDRS = Param::SoftAddrs;
constexpr int32_t SOFT_INDEXES = Param::SoftIndexes;
constexpr int32_t SOFT_PERIOD = Param::SoftPeriod;
constexpr int32_t BOOT_ENABLE = Param::BootEnable;
constexpr int32_t DATA_FIRST = Param::DataChannelFirst;  // data channel n at 0xF00 + n
constexpr int32_t DATA_LAST = Param::DataChannelLast;
constexpr int32_t DATA_CHANNELS = Param::DataChannels;
constexpr int32_t MSG_CODE = Param::SrvMsgId;
constexpr int32_t MSG_ARG = Param::SrvMsgPar;
constexpr int32_t TRACE_FLAGS = Param::SrvTraceFlg;
constexpr int32_t SHUTDOWN = Param::SrvShut;
constexpr int32_t SPECTRO_RESULT = Param::SpectroResult;
constexpr int32_t CHRQ_SUBSCRIBE = 0x1200;
constexpr int32_t CHRQ_UNSUBSCRIBE = 0x1201;
constexpr int32_t CHRQ_RESEND_META = 0x1202;
constexpr int32_t CHRQ_SUBSCRIBE_BROADCAST = 0x1203;
constexpr int32_t CHRQ_TIMEOUT = 0x1204;
constexpr int32_t META_FIRST = 0x2000;
constexpr int32_t META_LAST = 0x2100;
}  // namespace UcAddr

// Values of the shut-down parameter (UcAddr::SHUTDOWN), one definition for the
// clients and the server.
namespace SrvShut {
constexpr int32_t Stop = 0x5D0E0001;
constexpr int32_t Restart = 0x5D0E0002;
}  // namespace SrvShut

inline bool ucIsDataChannel(int32_t addr) {
    return addr >= UcAddr::DATA_FIRST && addr <= UcAddr::DATA_LAST;
}

// Number of 32-bit data words the telegram carries (0 for a GET).
inline int ucDataWords(const UcTelegram* t) {
    return t->Len > UC_MIN_LEN ? (t->Len - UC_MIN_LEN) / 4 : 0;
}

// Whole size on the wire, length field included.
inline int ucTotalBytes(const UcTelegram* t) {
    return t->Len + 4;
}

inline int32_t ucTag(int32_t cno) {
    return cno >> 16;
}
inline int32_t ucPairing(int32_t cno) {
    return cno & 0xFFFF;
}
inline int32_t ucMakeCNo(int32_t tag, int32_t pairing) {
    return static_cast<int32_t>((static_cast<uint32_t>(tag) << 16) |
                                (static_cast<uint32_t>(pairing) & 0xFFFFu));
}

// Len of a telegram that carries dataWords data words.
constexpr int32_t ucLenFor(int dataWords) {
    return UC_MIN_LEN + 4 * dataWords;
}

// Writes the header and the data words, with Len computed from their number (words
// past UC_MAX_DATA_WORDS are dropped), and returns the telegram.
UcTelegram* ucBuild(UcTelegram* t, int32_t opCode, int32_t addr, int32_t index, int32_t cno,
                    std::initializer_list<int32_t> data);

// Writes OpCode, Len, Addr, Index and CNo (no data word) and returns the telegram.
// Note the argument order: the operation code comes before the length.
UcTelegram* csMakeHeader(UcTelegram* t, int32_t opCode, int32_t len, int32_t addr, int32_t index,
                         int32_t cno);

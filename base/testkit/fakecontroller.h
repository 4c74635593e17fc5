#pragma once
// Test doubles on loopback: a controller that listens on 127.0.0.1 and answers
// parameter reads (and can be told to misbehave: answer late, fall silent, close,
// or leave a telegram half sent), and a discovery responder that answers every
// datagram it gets. Both run one thread of their own; the test thread configures
// them, pushes bytes and waits on what they saw.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/telegram.h"

namespace testkit {

class FakeController {
public:
    enum class Reply {
        Value,        // ACK, status 0, the value
        ErrorStatus,  // ACK with the value as a non-zero status word
        WrongLength,  // a header whose length field is 5000, and 20 more bytes
        WrongOpcode,  // a SET in place of the ACK
        Close,        // closes the connection
        Silent,       // no answer
    };

    // Listening at once, on port or, for 0, on a free one; identity 359, 360 and
    // 1647 answered.
    explicit FakeController(unsigned short port = 0);
    ~FakeController();

    unsigned short port() const { return _port; }
    // How GETs of address are answered, at every index and with the index asked for
    // (unknown addresses: ACK with status 1).
    void setReply(int32_t address, Reply reply, int32_t value = 0);
    // SETs of address are acknowledged with reason as their status word (by default
    // SETs get no answer).
    void ackSets(int32_t address, int32_t reason);
    // Answers the way a controller does: a SET that carries a pairing number gets an
    // ACK with reason 0 and its first data word, a GET of an address without a reply
    // of its own the value last SET there (0 at first). setReply and ackSets still
    // take precedence.
    void answerAll();
    // Every answer leaves ms after its request came in (0: at once), in order.
    void setAnswerDelay(int ms);
    // While silent nothing is answered; what the test pushes still goes out.
    void setSilent(bool silent);
    // Pushes the first bytes of a telegram and no more of it.
    bool sendTelegramHead(int32_t opCode, int32_t address, int32_t cno, std::vector<int32_t> data,
                          int bytes);
    // Pushes 32-bit words as they are; false when no client is connected.
    bool push(const std::vector<int32_t>& words) {
        return sendRaw(words.data(), static_cast<int>(words.size() * 4));
    }
    bool connected();
    // Pushes bytes to the connected client; false when none is connected.
    bool sendRaw(const void* data, int length);
    bool sendTelegram(int32_t opCode, int32_t address, int32_t cno, std::vector<int32_t> data);
    void closeClient();

    // The telegrams taken: up to 1 MiB after the length field. A telegram longer
    // than a UcTelegram keeps its first words here and all of them in
    // receivedBytes().
    static constexpr size_t kMaxTelegramBytes = (1 << 20) + 4;
    std::vector<UcTelegram> received();
    // The bytes of every telegram received (length field included, pad byte left out),
    // except the reads answered with a value, such as the identity reads.
    std::vector<std::vector<uint8_t>> receivedBytes();
    // When each matching telegram came in, in ms since this fake was made.
    std::vector<int64_t> receivedAtMs(const std::function<bool(const UcTelegram&)>& match);
    // Now on the clock of receivedAtMs. A telegram's own stamp is taken when this
    // fake's thread reads it, which a loaded machine can delay; a test that bounds
    // the time from a client's action stamps that action here.
    int64_t elapsedMs() const;
    // Waits until a received telegram matches; true when one did within ms.
    bool waitFor(const std::function<bool(const UcTelegram&)>& match, int ms);
    // Waits until exactly n received telegrams match.
    bool waitForCount(const std::function<bool(const UcTelegram&)>& match, int n, int ms);
    int countMatching(const std::function<bool(const UcTelegram&)>& match);
    bool waitForConnections(int n, int ms);
    // Waits until the client closed its end.
    bool waitForPeerClose(int ms);

    // Opt-in, before the client connects: a connection that subscribes to data
    // channels (a CHRQ of the subscription family) becomes the data connection and
    // stays open beside the control connection, instead of a new connection
    // replacing the old one. Its telegrams leave received() and go to
    // dataReceived(); it is never answered. The control connection is the latest
    // other one; pushes go there. Until a connection subscribes it counts as a
    // control connection, so tests wait for waitForDataConnection first.
    void keepDataConnection();
    bool waitForDataConnection(int ms);
    std::vector<UcTelegram> dataReceived();

private:
    using Clock = std::chrono::steady_clock;
    struct Answer {
        Clock::time_point due;
        std::vector<char> bytes;
        int fd;  // the connection the request came on
    };
    struct Conn {
        int fd;
        int id;
        std::vector<char> pending;
        bool data = false;
    };

    void serve();
    // Answers t, which came on fd; false when it was a read answered with a value.
    bool handle(const UcTelegram& t, int fd);  // REQUIRES: _lock held
    // Sends an answer on fd now or queues it for its time.
    void answer(std::vector<char> bytes, int fd);  // REQUIRES: _lock held
    // The bytes that arrived on c; false when c was closed meanwhile.
    bool take(Conn& c, const char* bytes, size_t n);  // REQUIRES: _lock held
    // Moves what c sent so far to the data side.
    void markData(Conn& c);  // REQUIRES: _lock held
    void dropConn(int fd);   // REQUIRES: _lock held
    // Sends the queued answers that are due; ms until the next one, or -1.
    int sendDueAnswers();  // REQUIRES: _lock held

    int _listen = -1;
    int _wake[2] = {-1, -1};
    unsigned short _port = 0;
    std::thread _thread;
    std::mutex _lock;
    std::condition_variable _changed;
    int _client = -1;                       // guarded by _lock
    std::vector<Conn> _conns;               // guarded by _lock
    int _nextConnId = 0;                    // guarded by _lock
    bool _keepData = false;                 // guarded by _lock
    int _dataConnections = 0;               // guarded by _lock
    std::vector<UcTelegram> _dataReceived;  // guarded by _lock
    std::vector<int> _receivedConn;         // connection id of each _received; guarded by _lock
    std::vector<int> _receivedBytesConn;    // the same for _receivedBytes; guarded by _lock
    std::map<int32_t, std::pair<Reply, int32_t>> _replies;  // guarded by _lock
    std::map<int32_t, int32_t> _setAcks;                    // guarded by _lock
    std::vector<UcTelegram> _received;                      // guarded by _lock
    std::vector<std::vector<uint8_t>> _receivedBytes;       // guarded by _lock
    int _connections = 0;                                   // guarded by _lock
    int _peerCloses = 0;                                    // guarded by _lock
    bool _closing = false;        // closeClient shut the connection down; guarded by _lock
    bool _answerAll = false;      // guarded by _lock
    bool _silent = false;         // guarded by _lock
    int _delayMs = 0;             // guarded by _lock
    std::deque<Answer> _answers;  // guarded by _lock
    std::map<std::pair<int32_t, int32_t>, int32_t> _set;  // values SET; guarded by _lock
    std::vector<int64_t> _receivedAt;                     // guarded by _lock
    const Clock::time_point _start = Clock::now();
};

class FakeDiscoveryResponder {
public:
    explicit FakeDiscoveryResponder(int repliesPerRequest = 1);
    ~FakeDiscoveryResponder();

    unsigned short port() const { return _port; }
    // Waits for the next datagram not yet taken; empty when none came within ms.
    std::string takeDatagram(int ms);

private:
    void serve();

    int _socket = -1;
    int _wake[2] = {-1, -1};
    unsigned short _port = 0;
    int _replies;
    std::thread _thread;
    std::mutex _lock;
    std::condition_variable _changed;
    std::vector<std::string> _datagrams;  // guarded by _lock
};

}  // namespace testkit

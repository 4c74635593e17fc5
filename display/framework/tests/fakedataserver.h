#pragma once
// The server side of the displays' data link on 127.0.0.1, for the tests: it
// records every telegram that arrives, answers GETs of the channel parameters
// (49, 50, 51, 59) with ACKs of values the test sets, and pushes whatever
// bytes the test gives it (TELLs, data, ACKs, broken records). One connection
// at a time; a new one replaces the old. Its own thread serves; the test
// thread configures, pushes and reads.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/telegram.h"

class FakeDataServer {
public:
    struct Received {
        int connection;  // 0 for the first accepted connection
        UcTelegram telegram;
    };

    FakeDataServer();
    ~FakeDataServer();
    FakeDataServer(const FakeDataServer&) = delete;
    FakeDataServer& operator=(const FakeDataServer&) = delete;

    unsigned short port() const { return _port; }
    // The value a GET of address at index is answered with (0 when unset).
    void setValue(int address, int index, int value);
    // Bytes as they are, to the current connection; false when there is none.
    bool push(const std::string& bytes);
    // Closes the current connection from this side.
    void dropConnection();

    std::vector<Received> received();
    int connections();
    bool connected();

    // A record of 32-bit words: length (bytes after it), opcode, address,
    // index, client number 0, data words.
    static std::string record(int opcode, int address, int index, std::vector<int32_t> data);
    // The same with the length word given, and only as many bytes as it claims.
    static std::string rawRecord(int32_t length, int opcode, int address, int index,
                                 std::vector<int32_t> data);

private:
    void serve();
    void readFrom(int fd, int connection);
    bool sendLocked(int fd, const std::string& bytes);

    int _listen = -1;
    unsigned short _port = 0;
    std::thread _thread;
    std::mutex _lock;
    bool _stop = false;                          // guarded by _lock
    int _client = -1;                            // guarded by _lock
    int _connections = 0;                        // guarded by _lock
    std::vector<Received> _received;             // guarded by _lock
    std::map<std::pair<int, int>, int> _values;  // guarded by _lock
};

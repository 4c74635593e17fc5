/*
 * Runs a small TCP server on the loopback interface with one thread of its own. That thread
 * accepts a connection, cuts the byte stream into telegrams, stores each one and answers reads of
 * the channel parameters from a table of values. The test thread fills the table, sends raw bytes
 * and takes copies of what arrived. Everything both threads touch is guarded by one mutex, held
 * only briefly so that neither side waits long. The descriptor of a connection is closed by the
 * serving thread alone.
 */
#include "display/framework/tests/fakedataserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "base/params.h"

FakeDataServer::FakeDataServer() {
    _listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays zero, so the system picks a free one; getsockname then reads back which it
    // was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(_listen, reinterpret_cast<sockaddr*>(&a), &len);
    _port = ntohs(a.sin_port);
    ::listen(_listen, 4);
    // The thread starts last because it uses the listening socket. Clients may connect as soon as
    // the constructor returns, as the backlog holds them until they are accepted.
    _thread = std::thread([this] { serve(); });
}

FakeDataServer::~FakeDataServer() {
    {
        std::lock_guard<std::mutex> hold(_lock);
        _stop = true;
    }
    // Both loops look at _stop between polls of 20 ms, so the join is short. The listening socket
    // is closed only after it, when nobody polls it any more.
    _thread.join();
    ::close(_listen);
}

void FakeDataServer::setValue(int address, int index, int value) {
    std::lock_guard<std::mutex> hold(_lock);
    _values[{address, index}] = value;
}

// The caller must hold _lock, which also keeps two records from mixing on the wire. A send may
// take only part of the bytes, so the loop goes on from the offset. MSG_NOSIGNAL turns a closed
// peer into an error return instead of a signal that would end the process.
bool FakeDataServer::sendLocked(int fd, const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t r = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (r <= 0) return false;
        off += static_cast<size_t>(r);
    }
    return true;
}

bool FakeDataServer::push(const std::string& bytes) {
    std::lock_guard<std::mutex> hold(_lock);
    return _client >= 0 && sendLocked(_client, bytes);
}

void FakeDataServer::dropConnection() {
    std::lock_guard<std::mutex> hold(_lock);
    // Shut down only: the serving thread closes the descriptor when its read ends.
    if (_client >= 0) ::shutdown(_client, SHUT_RDWR);
}

std::vector<FakeDataServer::Received> FakeDataServer::received() {
    std::lock_guard<std::mutex> hold(_lock);
    return _received;
}

int FakeDataServer::connections() {
    std::lock_guard<std::mutex> hold(_lock);
    return _connections;
}

bool FakeDataServer::connected() {
    std::lock_guard<std::mutex> hold(_lock);
    return _client >= 0;
}

// The buffer is cut or padded with zeros to 4 + length bytes. With no data the words take 20
// bytes: length 8 leaves 12 of them, length 20 gives 24, and a negative length leaves just the
// length word.
std::string FakeDataServer::rawRecord(int32_t length, int opcode, int address, int index,
                                      std::vector<int32_t> data) {
    std::vector<int32_t> words = {length, opcode, address, index, 0};
    words.insert(words.end(), data.begin(), data.end());
    std::string bytes(reinterpret_cast<const char*>(words.data()), words.size() * 4);
    bytes.resize(4 + static_cast<size_t>(length > 0 ? length : 0), '\0');
    return bytes;
}

std::string FakeDataServer::record(int opcode, int address, int index, std::vector<int32_t> data) {
    const int32_t length = UC_MIN_LEN + 4 * static_cast<int32_t>(data.size());
    return rawRecord(length, opcode, address, index, std::move(data));
}

void FakeDataServer::serve() {
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(_lock);
            if (_stop) return;
        }
        // The short timeout brings the loop back to the _stop check even when nobody connects.
        pollfd p{_listen, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        int fd = ::accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int connection;
        {
            std::lock_guard<std::mutex> hold(_lock);
            connection = _connections++;
            _client = fd;
        }
        readFrom(fd, connection);
        {
            std::lock_guard<std::mutex> hold(_lock);
            // The descriptor is withdrawn under the lock before it is closed, so push cannot write
            // to a number the system may already have given away.
            _client = -1;
        }
        ::close(fd);
    }
}

void FakeDataServer::readFrom(int fd, int connection) {
    std::string pending;
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(_lock);
            if (_stop) return;
        }
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, 20);
        if (r < 0) return;
        if (r == 0) continue;
        char chunk[4096];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        pending.append(chunk, static_cast<size_t>(n));
        // One read may hold several records or only a part of one; whatever is incomplete stays in
        // pending for the next read.
        while (pending.size() >= 4) {
            int32_t len;
            std::memcpy(&len, pending.data(), 4);
            // The upper bound also keeps the copy below inside the telegram structure.
            if (len < 0 || len > int32_t(sizeof(UcTelegram)) - 4) return;  // not ours: hang up
            const size_t whole = 4 + static_cast<size_t>(len);
            if (pending.size() < whole) break;
            UcTelegram t{};
            std::memcpy(&t, pending.data(), whole);
            pending.erase(0, whole);
            std::lock_guard<std::mutex> hold(_lock);
            _received.push_back({connection, t});
            const bool channelParameter = t.Addr == Param::ChanADC || t.Addr == Param::ChanPoints ||
                                          t.Addr == Param::ChanAverage ||
                                          t.Addr == Param::ChanDGroup;
            // Other GETs are recorded but get no answer.
            if (t.OpCode == UC_GET && channelParameter) {
                auto v = _values.find({t.Addr, t.Index});
                std::string ack = record(UC_ACK, t.Addr, t.Index,
                                         {UC_REASON_OK, v == _values.end() ? 0 : v->second});
                sendLocked(fd, ack);
            }
        }
    }
}

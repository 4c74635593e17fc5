#include "server/runtime/csserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "base/telegram.h"
#include "base/trace.h"

namespace {

using Clock = std::chrono::steady_clock;

// Telegrams up to this size are read into the slot's standing buffer.
constexpr size_t FIXED_RX_BYTES = 1024;
// What one read of a client takes at most (beside the rest of a long telegram), and the
// reads of one client per serving round.
constexpr size_t READ_CHUNK = 16384;
constexpr int READS_PER_ROUND = 4;
constexpr int SERVE_WAIT_MS = 1000;
// While some client has telegrams waiting, the serving round looks at them this often:
// the loss policy drops what waited longer than its client's time-out.
constexpr int PENDING_WAIT_MS = 10;
// Telegrams written in one system call when a client has fallen behind.
constexpr int WRITE_BATCH = 64;
// A lossless client whose telegrams pile up beyond this is let go: memory is not
// given to a stream that can no longer be complete.
constexpr size_t LOSSLESS_LIMIT_BYTES = size_t(256) << 20;
constexpr int DEFAULT_STALL_MS = 30000;

// A telegram that could not go out at once, with what of it has.
struct OutTelegram {
    std::vector<uint8_t> bytes;
    size_t sent = 0;      // bytes already written; the rest must follow
    bool limited = true;  // lossy: dropped when still unsent at the deadline
    Clock::time_point deadline;
};

struct Slot {
    int sock = 0;                           // 0 = free; guarded by CsState::lock
    bool exclude = false;                   // guarded by CsState::lock
    int timeoutMs = CS_DEFAULT_TIMEOUT_MS;  // guarded by CsState::lock
    // Senders that picked this socket and have not yet let go of it. The socket is
    // closed only when this is 0, so a send never writes to a reused descriptor.
    int users = 0;  // guarded by CsState::lock
    // A disconnect has begun: no new sender picks the slot; the serving thread runs
    // the disconnect callback and closes the socket once users is 0.
    bool closing = false;    // guarded by CsState::lock
    bool announced = false;  // disconnect callback has run; serving thread only
    // The client's send side. A telegram goes out at once when nothing waits before it
    // and the socket takes it; otherwise it waits here and the serving thread writes it
    // when the socket has room, so that no sender ever waits on a client.
    std::mutex outLock;
    std::deque<OutTelegram> out;       // guarded by outLock
    size_t outBytes = 0;               // guarded by outLock
    Clock::time_point lastProgress;    // last write, or when out began; guarded by outLock
    bool dropping = false;             // lost telegrams since it last took any; outLock
    std::atomic<bool> pending{false};  // out is not empty
    // Receive state, serving thread only.
    std::vector<uint8_t> rx;
    size_t have = 0;
};

struct CsState {
    std::mutex lock;
    std::condition_variable idle;  // some slot's users dropped to 0
    Slot slots[CS_MAX_CLIENTS];
    int bcFirst = 0;     // guarded by lock
    int bcLast = 0;      // guarded by lock
    int wakeRead = -1;   // guarded by lock (the serving thread reads it)
    int wakeWrite = -1;  // guarded by lock
    std::atomic<int> listenSock{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> sending{false};
    int stallMs = DEFAULT_STALL_MS;  // set at start
    bool winsock = false;
    // Set before the serving thread starts; used only on it.
    CsConnectCallback onConnect = nullptr;
    CsDisconnectCallback onDisconnect = nullptr;
    CsReceiveCallback onReceive = nullptr;
};

CsState& state() {
    static CsState s;
    return s;
}

// Socket 0 means "the server itself" to the callers: never hand it out.
int liftFd(int fd) {
    if (fd != 0) return fd;
    int lifted = fcntl(fd, F_DUPFD_CLOEXEC, 1);
    close(fd);
    return lifted;
}

// REQUIRES: the caller holds s.lock.
void wakeServerLocked(CsState& s) {
    if (s.wakeWrite >= 0) {
        char c = 1;
        ssize_t n = write(s.wakeWrite, &c, 1);
        (void)n;  // a full pipe already wakes the server
    }
}

void drainWake(int fd) {
    char buf[64];
    while (read(fd, buf, sizeof buf) > 0) {
    }
}

// A client that has closed or reset its end while data went to it has left like any
// other: its close is traced as a close, not as a fault of the server.
bool peerLeft(int error) {
    return error == EPIPE || error == ECONNRESET;
}

// Starts the disconnect of the slot if it still holds that socket. Any thread.
// The serving thread finishes it (callback, close).
void beginDisconnect(CsState& s, int slot, int sock) {
    std::lock_guard<std::mutex> g(s.lock);
    Slot& sl = s.slots[slot];
    if (sl.sock != sock || sl.sock == 0 || sl.closing) return;
    sl.closing = true;
    traceTrace("CS Disconnecting %d ...", slot);
    // Wakes a sender that waits on this client, and the serving thread's wait.
    shutdown(sock, SHUT_RDWR);
    wakeServerLocked(s);
}

// Serving thread: runs the callbacks of begun disconnects and closes the sockets
// that no sender holds any more. Returns whether a close is still pending.
bool finishDisconnects(CsState& s, bool waitForSenders) {
    {
        // Most rounds have none: one look under the lock the senders take, not one per slot.
        std::lock_guard<std::mutex> g(s.lock);
        bool any = false;
        for (const Slot& sl : s.slots) any = any || (sl.sock != 0 && sl.closing);
        if (!any) return false;
    }
    bool pending = false;
    for (int i = 0; i < CS_MAX_CLIENTS; ++i) {
        Slot& sl = s.slots[i];
        int sock;
        {
            std::lock_guard<std::mutex> g(s.lock);
            if (sl.sock == 0 || !sl.closing) continue;
            sock = sl.sock;
        }
        if (!sl.announced) {
            sl.announced = true;
            if (s.onDisconnect) s.onDisconnect(sock);
        }
        std::unique_lock<std::mutex> g(s.lock);
        if (waitForSenders) {
            s.idle.wait(g, [&] { return sl.users == 0; });
        }
        if (sl.users != 0) {
            pending = true;
            continue;
        }
        close(sl.sock);
        sl.sock = 0;
        sl.closing = false;
        sl.announced = false;
        sl.exclude = false;
        sl.timeoutMs = CS_DEFAULT_TIMEOUT_MS;
        {
            std::lock_guard<std::mutex> o(sl.outLock);
            sl.out.clear();
            sl.outBytes = 0;
            sl.dropping = false;
            sl.pending = false;
        }
        sl.rx.clear();
        sl.rx.shrink_to_fit();
        sl.have = 0;
    }
    return pending;
}

void acceptClient(CsState& s) {
    int fd = accept(s.listenSock.load(), nullptr, nullptr);
    if (traceOsError(fd >= 0, "CS accept() error", false)) return;
    fd = liftFd(fd);
    if (fd < 0) return;
    int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    // Each telegram is a small write the client waits for: it must not wait in turn
    // for the acknowledgement of the one before.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    int slot = -1;
    {
        std::lock_guard<std::mutex> g(s.lock);
        for (int i = 0; i < CS_MAX_CLIENTS; ++i) {
            if (s.slots[i].sock == 0) {
                slot = i;
                break;
            }
        }
    }
    // The connect callback counts clients: it runs only for one that has a slot.
    if (slot < 0 || (s.onConnect && !s.onConnect(fd))) {
        traceError(false, "CS Connecting denied - too many clients");
        close(fd);
        return;
    }
    traceTrace("CS Connecting client %d, socket %d", slot, fd);
    std::lock_guard<std::mutex> g(s.lock);
    Slot& sl = s.slots[slot];
    sl.sock = fd;
    sl.exclude = false;
    sl.timeoutMs = CS_DEFAULT_TIMEOUT_MS;
    sl.users = 0;
    sl.closing = false;
    sl.announced = false;
    sl.rx.assign(FIXED_RX_BYTES, 0);
    sl.have = 0;
}

int32_t rxLen(const Slot& sl) {
    int32_t len;
    memcpy(&len, sl.rx.data(), sizeof len);
    return len;
}

size_t rxNeed(const Slot& sl) {
    return sl.have >= 4 ? static_cast<size_t>(rxLen(sl)) + 4 : 4;
}

// Serving thread: the slot's buffer holds what rxNeed asked for: the length of a new
// telegram, which is checked, or the whole telegram, which is handed on. False when the
// client must go.
bool rxStep(CsState& s, int slot) {
    Slot& sl = s.slots[slot];
    if (sl.have == 4) {
        int32_t len = rxLen(sl);
        // An absurd length means the stream is lost or hostile: no allocation
        // on its word, and the other clients go on.
        if (len > CS_MAX_TELEGRAM_BYTES) {
            traceError(false, "CS telegram of client %d announces %d bytes, closing", slot, len);
            return false;
        }
        if (len < UC_MIN_LEN) {
            traceError(false, "CS telegram of client %d too short (%d), closing", slot, len);
            return false;
        }
        // Never smaller than UcTelegram, so readers of Data[] stay inside.
        size_t size = static_cast<size_t>(len) + 4;
        if (size < sizeof(UcTelegram)) size = sizeof(UcTelegram);
        if (sl.rx.size() < size) sl.rx.resize(size);
        return true;
    }
    // Complete: clear what a longer earlier telegram left behind it.
    const size_t need = sl.have;
    size_t tail = sizeof(UcTelegram);
    if (need < tail) memset(sl.rx.data() + need, 0, tail - need);
    const UcTelegram* t = reinterpret_cast<const UcTelegram*>(sl.rx.data());
    traceTelegram("CS Recv", t, TRACE_CS_RECV);
    if (s.onReceive) s.onReceive(sl.sock, t);
    sl.have = 0;
    // The buffer of a long telegram is given back.
    if (sl.rx.size() > std::max(FIXED_RX_BYTES, sizeof(UcTelegram))) {
        sl.rx.assign(sizeof(UcTelegram), 0);
    }
    return true;
}

// Serving thread: reads what the client has sent so far and hands on every
// telegram that is complete. Slow clients cost no waiting: a telegram may arrive
// over several rounds. Small telegrams are read many at a time (one system call for
// all that has come), the rest of a long one straight into its buffer.
void readClient(CsState& s, int slot) {
    Slot& sl = s.slots[slot];
    const int sock = sl.sock;  // only this thread changes it
    uint8_t chunk[READ_CHUNK];
    for (int pass = 0; pass < READS_PER_ROUND; ++pass) {
        const bool direct = sl.have >= 4 && rxNeed(sl) - sl.have >= READ_CHUNK;
        uint8_t* into = direct ? sl.rx.data() + sl.have : chunk;
        const size_t room = direct ? rxNeed(sl) - sl.have : READ_CHUNK;
        ssize_t n = recv(sock, into, room, 0);
        if (n == 0) {  // the client closed the connection
            beginDisconnect(s, slot, sock);
            return;
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
            if (!peerLeft(errno)) traceOsError(false, "CS receive() error", false);
            beginDisconnect(s, slot, sock);
            return;
        }
        if (direct) {
            sl.have += static_cast<size_t>(n);
            if (sl.have == rxNeed(sl) && !rxStep(s, slot)) return beginDisconnect(s, slot, sock);
        } else {
            const uint8_t* from = chunk;
            size_t left = static_cast<size_t>(n);
            while (left > 0) {
                const size_t need = rxNeed(sl);
                const size_t take = std::min(need - sl.have, left);
                memcpy(sl.rx.data() + sl.have, from, take);
                sl.have += take;
                from += take;
                left -= take;
                if (sl.have == need && !rxStep(s, slot)) {
                    return beginDisconnect(s, slot, sock);
                }
            }
        }
        // Less than there was room for: nothing more has come; the wait reports the rest.
        if (static_cast<size_t>(n) < room) return;
    }
}

// Serving thread: drops what the loss policy gives up, writes what the socket takes
// and lets go of a lossless client that has taken nothing for too long.
void flushClient(CsState& s, int slot) {
    Slot& sl = s.slots[slot];
    const int sock = sl.sock;  // only this thread changes it
    const Clock::time_point now = Clock::now();
    bool broken = false, stalled = false, lost = false;
    {
        std::lock_guard<std::mutex> o(sl.outLock);
        // One pass that keeps the order: a lossless telegram at the front (an answer) must
        // not make every expired one behind it an erase from the middle of the queue.
        auto kept = std::remove_if(sl.out.begin(), sl.out.end(), [&](const OutTelegram& t) {
            const bool expired = t.sent == 0 && t.limited && now > t.deadline;
            if (expired) sl.outBytes -= t.bytes.size();
            return expired;
        });
        lost = kept != sl.out.end();
        sl.out.erase(kept, sl.out.end());
        if (lost && !sl.dropping) {
            sl.dropping = true;
            traceError(false, "Client %d not ready to receive", slot);
        }
        while (!sl.out.empty()) {
            iovec parts[WRITE_BATCH];
            int n = 0;
            for (auto it = sl.out.begin(); it != sl.out.end() && n < WRITE_BATCH; ++it, ++n) {
                parts[n].iov_base = it->bytes.data() + it->sent;
                parts[n].iov_len = it->bytes.size() - it->sent;
            }
            msghdr m{};
            m.msg_iov = parts;
            m.msg_iovlen = static_cast<size_t>(n);
            ssize_t w = sendmsg(sock, &m, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (w < 0) {
                if (errno == EINTR) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    if (!peerLeft(errno)) traceOsError(false, "CS send() error", false);
                    broken = true;
                }
                break;
            }
            sl.lastProgress = now;
            if (w > 0) sl.dropping = false;  // it takes data again: a new loss is worth a line
            size_t left = static_cast<size_t>(w);
            while (left > 0) {
                OutTelegram& front = sl.out.front();
                const size_t rest = front.bytes.size() - front.sent;
                if (left < rest) {
                    front.sent += left;
                    break;
                }
                left -= rest;
                sl.outBytes -= front.bytes.size();
                sl.out.pop_front();
            }
            if (static_cast<size_t>(w) == 0) break;
        }
        if (sl.out.empty()) {
            sl.pending = false;
        } else if (now - sl.lastProgress > std::chrono::milliseconds(s.stallMs)) {
            for (const OutTelegram& t : sl.out) stalled = stalled || !t.limited;
        }
    }
    if (stalled) {
        traceError(false,
                   "Client %d accepted nothing for %d ms, disconnecting: its lossless stream can "
                   "no longer be complete",
                   slot, s.stallMs);
    }
    if (broken || stalled) beginDisconnect(s, slot, sock);
}

// One serving round. 0, or -1 when the wait failed.
int recvTelegram(CsState& s) {
    bool pending = finishDisconnects(s, false);

    std::vector<pollfd> fds;
    std::vector<int> slotOf;
    std::vector<int> waiting;  // slots with telegrams to write
    int wakeFd;
    {
        std::lock_guard<std::mutex> g(s.lock);
        wakeFd = s.wakeRead;
        fds.push_back({s.listenSock.load(), POLLIN, 0});
        slotOf.push_back(-1);
        if (wakeFd >= 0) {
            fds.push_back({wakeFd, POLLIN, 0});
            slotOf.push_back(-2);
        }
        for (int i = 0; i < CS_MAX_CLIENTS; ++i) {
            const Slot& sl = s.slots[i];
            if (sl.sock == 0 || sl.closing) continue;
            const bool out = sl.pending.load();
            fds.push_back({sl.sock, static_cast<short>(POLLIN | (out ? POLLOUT : 0)), 0});
            slotOf.push_back(i);
            if (out) waiting.push_back(i);
        }
    }
    // A close that waits for a sender is retried soon; the sender also wakes us.
    int wait = pending ? 20 : SERVE_WAIT_MS;
    if (!waiting.empty()) wait = PENDING_WAIT_MS;
    int rc = poll(fds.data(), fds.size(), wait);
    if (rc < 0) {
        if (errno == EINTR) return 0;
        traceOsError(false, "Cs select() error", false);
        return -1;
    }
    // Time-outs and stalls are looked at whether or not the socket has room.
    for (int slot : waiting) flushClient(s, slot);
    if (rc == 0) return 0;
    for (size_t k = 0; k < fds.size(); ++k) {
        if (!fds[k].revents) continue;
        if (slotOf[k] == -1) {
            acceptClient(s);
        } else if (slotOf[k] == -2) {
            drainWake(wakeFd);
        } else if (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) {
            readClient(s, slotOf[k]);
        }
    }
    return 0;
}

bool inBroadcastRange(const CsState& s, int addr) {
    if (s.bcFirst == 0 && s.bcLast == 0) return false;
    return addr >= s.bcFirst && addr <= s.bcLast;
}

// Sends the telegram to one client without waiting: at once when nothing waits before
// it, else behind what waits. timeoutMs < 0: lossless, the telegram waits as long as it
// takes. 0, or -1 when the client must go (a failed write, or a lossless backlog past
// its limit).
int queueOrWrite(CsState& s, int slot, int sock, const uint8_t* data, size_t total, int timeoutMs) {
    Slot& sl = s.slots[slot];
    bool wake = false;
    {
        std::lock_guard<std::mutex> o(sl.outLock);
        size_t sent = 0;
        if (sl.out.empty()) {
            for (;;) {
                ssize_t n = send(sock, data + sent, total - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    sent += static_cast<size_t>(n);
                    sl.dropping = false;
                    if (sent == total) return 0;
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                    if (!peerLeft(errno)) traceOsError(false, "CS send() error", false);
                    return -1;
                }
                break;
            }
            sl.lastProgress = Clock::now();
            wake = true;
        }
        if (timeoutMs < 0 && sl.outBytes + total > LOSSLESS_LIMIT_BYTES) {
            traceError(false,
                       "Client %d holds %zu bytes it has not taken, disconnecting: its lossless "
                       "stream can no longer be complete",
                       slot, sl.outBytes);
            return -1;
        }
        OutTelegram t;
        t.bytes.assign(data, data + total);
        t.sent = sent;
        t.limited = timeoutMs >= 0;
        if (t.limited) t.deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        sl.outBytes += total;
        sl.out.push_back(std::move(t));
        sl.pending = true;
    }
    if (wake) {
        std::lock_guard<std::mutex> g(s.lock);
        wakeServerLocked(s);
    }
    return 0;
}

// The bound after which a lossless client that takes nothing is let go; the
// environment variable "APPSERVER_LOSSLESS_STALL_MS" shortens it for tests.
int stallBoundMs() {
    const char* text = std::getenv("APPSERVER_LOSSLESS_STALL_MS");
    const int ms = text && *text ? std::atoi(text) : 0;
    return ms > 0 ? ms : DEFAULT_STALL_MS;
}

}  // namespace

int initWinsock() {
    CsState& s = state();
    // POSIX sockets need no start-up; broken pipes are reported by send itself.
    s.winsock = true;
    return 0;
}

int csStartServer(uint16_t* port, int portCount, bool anyInterface, CsConnectCallback onConnect,
                  CsDisconnectCallback onDisconnect, CsReceiveCallback onReceive) {
    CsState& s = state();
    if (s.listenSock.load() != 0) return CS_ALREADY_STARTED;
    int rc = initWinsock();
    if (rc != 0) return rc;
    s.stop = false;
    s.sending = false;
    s.stallMs = stallBoundMs();
    s.onConnect = onConnect;
    s.onDisconnect = onDisconnect;
    s.onReceive = onReceive;
    {
        std::lock_guard<std::mutex> g(s.lock);
        for (Slot& sl : s.slots) {
            sl.sock = 0;
            sl.exclude = false;
            sl.timeoutMs = CS_DEFAULT_TIMEOUT_MS;
            sl.users = 0;
            sl.closing = false;
            sl.announced = false;
            sl.rx.clear();
            sl.have = 0;
            std::lock_guard<std::mutex> o(sl.outLock);
            sl.out.clear();
            sl.outBytes = 0;
            sl.dropping = false;
            sl.pending = false;
        }
    }

    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (traceOsError(fd >= 0, "CS socket() error", false)) return CS_SOCKET_ERROR;
    fd = liftFd(fd);
    if (fd < 0) return CS_SOCKET_ERROR;
    // A restart binds the same port again while old connections linger in TIME_WAIT.
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);

    bool bound = false;
    int first = *port;
    int last = first - 1;  // the last port tried
    int bindErrno = 0;
    for (int k = 0; k < portCount && first + k <= 65535; ++k) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(first + k));
        a.sin_addr.s_addr = htonl(anyInterface ? INADDR_ANY : INADDR_LOOPBACK);
        last = first + k;
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            // Another server starting at the same moment may have bound the port too
            // (both reuse addresses, neither listens yet): the one that listens first
            // keeps it, the other goes on to the next port on a new socket.
            if (listen(fd, CS_MAX_CLIENTS) == 0) {
                *port = static_cast<uint16_t>(first + k);
                bound = true;
                break;
            }
            bindErrno = errno;
            if (bindErrno != EADDRINUSE) {
                traceOsError(false, "CS listen() error", false);
                close(fd);
                return CS_SOCKET_ERROR;
            }
            close(fd);
            fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (traceOsError(fd >= 0, "CS socket() error", false)) return CS_SOCKET_ERROR;
            fd = liftFd(fd);
            if (fd < 0) return CS_SOCKET_ERROR;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            continue;
        }
        bindErrno = errno;
    }
    if (!bound) {
        // The ports tried are named, so that whoever reads the line knows which to free.
        if (last < first) {
            traceError(false, "CS bind() error - no port to try from %d", first);
        } else if (last == first) {
            traceError(false, "CS bind() error on port %d - %s", first, strerror(bindErrno));
        } else {
            traceError(false, "CS bind() error on ports %d to %d - %s", first, last,
                       strerror(bindErrno));
        }
        close(fd);
        return CS_SOCKET_ERROR;
    }
    traceTrace("bind success with port %d", *port);
    int pipeFds[2];
    if (traceOsError(pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) == 0, "CS socket() error", false)) {
        close(fd);
        return CS_SOCKET_ERROR;
    }
    std::lock_guard<std::mutex> g(s.lock);
    s.wakeRead = pipeFds[0];
    s.wakeWrite = pipeFds[1];
    s.listenSock = fd;
    return CS_OK;
}

int csRunServer() {
    CsState& s = state();
    if (s.listenSock.load() == 0) return CS_NOT_STARTED;
    int rc = 0;
    while (!s.stop.load()) {
        if (recvTelegram(s) != 0) {
            rc = -1;
            break;
        }
    }
    {
        std::lock_guard<std::mutex> g(s.lock);
        for (int i = 0; i < CS_MAX_CLIENTS; ++i) {
            Slot& sl = s.slots[i];
            if (sl.sock == 0 || sl.closing) continue;
            sl.closing = true;
            traceTrace("CS Disconnecting %d ...", i);
            shutdown(sl.sock, SHUT_RDWR);
        }
    }
    finishDisconnects(s, true);
    std::lock_guard<std::mutex> g(s.lock);
    close(s.listenSock.load());
    s.listenSock = 0;
    close(s.wakeRead);
    close(s.wakeWrite);
    s.wakeRead = s.wakeWrite = -1;
    return rc;
}

void csStopServer() {
    CsState& s = state();
    s.stop = true;
    std::lock_guard<std::mutex> g(s.lock);
    wakeServerLocked(s);
}

void csStartSending() {
    state().sending = true;
}

int csSendTelegram(const int* sockets, int count, const UcTelegram* telegram, int timeoutMs) {
    CsState& s = state();
    if (!s.sending.load()) return CS_OK;
    if (s.listenSock.load() == 0) return CS_NOT_STARTED;
    if (count < 0) return CS_OK;
    if (traceError(telegram && telegram->Len >= 0, "CS send of a telegram without length"))
        return CS_SOCKET_ERROR;

    struct Pick {
        int slot, sock, timeoutMs;
    };
    Pick picks[CS_MAX_CLIENTS];
    int picked = 0;
    {
        std::lock_guard<std::mutex> g(s.lock);
        const bool everyone = inBroadcastRange(s, telegram->Addr);
        for (int i = 0; i < CS_MAX_CLIENTS; ++i) {
            Slot& sl = s.slots[i];
            if (sl.sock == 0 || sl.closing) continue;
            bool take = false;
            if (count == 0) {
                take = everyone || !sl.exclude;
            } else {
                for (int k = 0; k < count && !take; ++k) take = sockets[k] == sl.sock;
            }
            if (!take) continue;
            ++sl.users;
            picks[picked++] = {i, sl.sock, timeoutMs >= 0 ? timeoutMs : sl.timeoutMs};
        }
    }
    if (count > 0 && picked == 0) return CS_NONE_CONNECTED;

    int result = CS_OK;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(telegram);
    const size_t total = static_cast<size_t>(telegram->Len) + 4;
    for (int k = 0; k < picked; ++k) {
        traceTelegram("CS Send", telegram, TRACE_CS_SEND);
        if (queueOrWrite(s, picks[k].slot, picks[k].sock, bytes, total, picks[k].timeoutMs) != 0) {
            result = CS_SOCKET_ERROR;
            beginDisconnect(s, picks[k].slot, picks[k].sock);
        }
    }
    std::lock_guard<std::mutex> g(s.lock);
    bool idle = false, wake = false;
    for (int k = 0; k < picked; ++k) {
        Slot& sl = s.slots[picks[k].slot];
        if (--sl.users != 0) continue;
        idle = true;
        wake = wake || sl.closing;
    }
    if (idle) s.idle.notify_all();
    if (wake) wakeServerLocked(s);
    return result;
}

int csSendAck(const int* sockets, int count, int addr, int index, int cno, int reason,
              const int32_t* values, int n) {
    if (n < 0) n = 0;
    if (traceError(n <= UC_MAX_ACK_VALUES, "CS ACK with %d values cut to %d", n,
                   UC_MAX_ACK_VALUES)) {
        n = UC_MAX_ACK_VALUES;
    }
    UcTelegram t;
    csMakeHeader(&t, UC_ACK, ucLenFor(1 + n), addr, index, cno);
    t.Data[0] = reason;
    if (n > 0 && values) memcpy(&t.Data[1], values, sizeof(int32_t) * static_cast<size_t>(n));
    return csSendTelegram(sockets, count, &t, -1);
}

int csSendTell(const int* sockets, int count, int addr, int index, int cno, int value) {
    UcTelegram t;
    ucBuild(&t, UC_TELL, addr, index, cno, {value});
    return csSendTelegram(sockets, count, &t, -1);
}

void csSetDfltTimeout(int socket, int ms) {
    CsState& s = state();
    if (socket == 0) return;
    std::lock_guard<std::mutex> g(s.lock);
    for (Slot& sl : s.slots) {
        if (sl.sock == socket && !sl.closing) {
            sl.timeoutMs = ms == -2 ? CS_DEFAULT_TIMEOUT_MS : ms;
        }
    }
}

void csExcludeFromBroadcast(int socket, bool exclude) {
    CsState& s = state();
    if (socket == 0) return;
    std::lock_guard<std::mutex> g(s.lock);
    for (Slot& sl : s.slots) {
        if (sl.sock == socket && !sl.closing) sl.exclude = exclude;
    }
}

void csIncludeToBroadcast(int first, int last, bool on) {
    CsState& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.bcFirst = on ? first : 0;
    s.bcLast = on ? last : 0;
}

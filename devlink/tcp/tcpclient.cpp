/*
 * Carries the connection to a controller: opens and closes the TCP stream, sends telegrams, cuts
 * the incoming bytes into telegrams by their length word, and finds devices with a multicast
 * datagram. When tcpClientReceive() reports that the stream is out of sync, tcpClientCleanBuffer()
 * can discard bytes until the line falls quiet. The discovery target and the data port are
 * process-wide settings under one lock, read once from the environment and changeable by the
 * setters. IPv4 addresses are passed in network byte order, ports in host order.
 */
#include "devlink/tcp/tcpclient.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/ithread.h"
#include "base/telegram.h"
#include "base/trace.h"

namespace {

const unsigned char OWN_DISCOVERY_TEXT[] = "Korvane discovery";
const unsigned char FORCE_DISCONNECT_TEXT[] = "Korvane disconect";
const unsigned char DIGI_ADDP_TEXT[] = {0x44, 0x49, 0x47, 0x49, 0x00, 0x01, 0x00,
                                        0x06, 0xAD, 0xAD, 0xAD, 0xAD, 0xAD, 0xAD};

// Counts characters without the terminating zero, which is sent too, so the text buffer has one
// byte more.
constexpr int MAX_FORCE_MESSAGE = 19;
constexpr int DATAGRAM_BYTES = 256;

// target is in network byte order, targetPort in host order. loaded needs the lock as well, since
// loadEnvironment() tests and sets it.
struct Settings {
    std::mutex lock;
    bool loaded = false;
    bool redirected = false;                        // guarded by lock
    uint32_t target = 0;                            // guarded by lock
    unsigned short targetPort = 0;                  // guarded by lock
    unsigned short dataPort = CONTROLLER_TCP_PORT;  // guarded by lock
};

Settings& settings() {
    static Settings* s = new Settings;  // read by discovery on any thread, also at exit
    return *s;
}

// REQUIRES: s.lock held.
void loadEnvironment(Settings& s) {
    if (s.loaded) return;
    // Set before parsing, so that a bad value is traced once and not at each call.
    s.loaded = true;
    if (const char* t = getenv("QZC_DISCOVERY_TARGET")) {
        std::string text(t);
        size_t colon = text.rfind(':');
        in_addr a;
        if (colon != std::string::npos &&
            inet_pton(AF_INET, text.substr(0, colon).c_str(), &a) == 1) {
            // Text that does not start with a number makes atoi() return 0, which the range test
            // rejects.
            int port = atoi(text.c_str() + colon + 1);
            if (port > 0 && port < 65536) {
                s.redirected = true;
                s.target = a.s_addr;
                s.targetPort = static_cast<unsigned short>(port);
            }
        }
        traceError(s.redirected, "QZC_DISCOVERY_TARGET '%s' is no address:port", t);
    }
    if (const char* p = getenv("QZC_TCP_PORT")) {
        int port = atoi(p);
        // traceError() returns true when its condition fails, so a port out of range leaves the
        // default in place.
        if (!traceError(port > 0 && port < 65536, "QZC_TCP_PORT '%s' is no port", p))
            s.dataPort = static_cast<unsigned short>(port);
    }
}

struct Destination {
    sockaddr_in to;
    std::vector<uint32_t> interfaces;
};

// Local IPv4 interfaces that can carry multicast (at most 16); -1 when they cannot
// be listed. Loopback is left out: the groups are reached over the real networks.
int listInterfaces(std::vector<uint32_t>* out) {
    ifaddrs* list = nullptr;
    if (traceOsError(getifaddrs(&list) == 0, "DevDiscovery: getaddrinfo() failed", true)) return -1;
    for (ifaddrs* i = list; i && out->size() < MAX_LOCAL_INTERFACES; i = i->ifa_next) {
        // getifaddrs() may list an interface without an address, so the pointer is tested before
        // the family is read.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
        out->push_back(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    }
    freeifaddrs(list);
    return 0;
}

// Fills the destination of a method: its group and the local interfaces, or the
// loopback target when one is set. 0, or -1 after tracing why.
int prepareDestination(const MulticastMethod& m, Destination* d) {
    bool redirected;
    uint32_t target;
    unsigned short targetPort;
    {
        Settings& s = settings();
        // The settings are copied under the lock and used after it, so listing the interfaces does
        // not hold up other threads.
        std::lock_guard<std::mutex> lock(s.lock);
        loadEnvironment(s);
        redirected = s.redirected;
        target = s.target;
        targetPort = s.targetPort;
    }
    memset(&d->to, 0, sizeof d->to);
    d->to.sin_family = AF_INET;
    if (redirected) {
        // A single entry makes sendOnEveryInterface() send one datagram to the target instead of
        // one per network.
        d->interfaces.push_back(htonl(INADDR_LOOPBACK));
        d->to.sin_addr.s_addr = target;
        d->to.sin_port = htons(targetPort);
        return 0;
    }
    if (listInterfaces(&d->interfaces) != 0) {
        traceError(false, "TcpDiscovery: Failed to find network interfaces");
        return -1;
    }
    in_addr group;
    if (traceOsError(inet_pton(AF_INET, m.group, &group) == 1,
                     "DevDiscovery: gethostbyname() failed", true)) {
        traceError(false, "TcpDiscovery: Failed to create multicast address");
        return -1;
    }
    d->to.sin_addr = group;
    d->to.sin_port = htons(m.port);
    return 0;
}

// One UDP socket per interface that sent the message; failed ones are closed.
std::vector<int> sendOnEveryInterface(const Destination& d, const unsigned char* message,
                                      int length) {
    std::vector<int> sockets;
    for (uint32_t local : d.interfaces) {
        // Each interface gets its own socket, which stays open because replies come back to the
        // port it sent from. The caller closes the returned sockets; a failure on one interface
        // does not stop the others.
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        bool ok = !traceOsError(s >= 0, "DevDiscovery: socket() failed", true);
        if (ok) {
            in_addr ifAddr;
            ifAddr.s_addr = local;
            ok = !traceOsError(
                setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, &ifAddr, sizeof ifAddr) == 0,
                "DevDiscovery: setsockopt() failed", true);
        }
        if (ok) {
            ssize_t n = sendto(s, message, static_cast<size_t>(length), 0,
                               reinterpret_cast<const sockaddr*>(&d.to), sizeof d.to);
            ok = !traceOsError(n == length, "DevDiscovery: sendto() failed", true);
        }
        if (!ok) {
            traceError(false, "TcpDiscovery: Failed to create multicast socket");
            if (s >= 0) close(s);
            continue;
        }
        sockets.push_back(s);
    }
    return sockets;
}

void closeAll(const std::vector<int>& sockets) {
    for (int s : sockets) close(s);
}

// Waits for the socket to become readable, or for wakeFd (-1: none); EINTR restarts
// the wait with the time that is left. 1 readable, 0 time-out, -1 failed, -3 woken.
int waitReadable(int socket, int timeoutMs, int wakeFd) {
    double end = IThread::monotonicMs() + timeoutMs;
    for (;;) {
        double left = end - IThread::monotonicMs();
        pollfd p[2] = {{socket, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        // Rounded up, because 0.4 ms cut to 0 would turn the rest of the wait into a busy loop or
        // an early time-out. A time already past, or a negative timeoutMs, polls once without
        // waiting.
        int rc = poll(p, wakeFd >= 0 ? 2 : 1, left > 0 ? static_cast<int>(left + 0.999) : 0);
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return rc < 0 ? TCP_CLIENT_FAILED : 0;
        // A wake-up wins over data that is ready at the same moment, so a busy stream cannot delay
        // a stop. The result 1 also covers an error or hang-up on the socket, which the recv()
        // that follows reports.
        if (wakeFd >= 0 && p[1].revents) return TCP_CLIENT_WOKEN;
        return 1;
    }
}

// Reads exactly n bytes, each part within what is left of restMs: n; 0 peer closed;
// else TCP_CLIENT_FAILED, TCP_CLIENT_OUT_OF_SYNC (the bytes did not come in time) or
// TCP_CLIENT_WOKEN.
ssize_t readWithin(int socket, char* p, size_t n, int restMs, int wakeFd) {
    const double end = IThread::monotonicMs() + restMs;
    size_t got = 0;
    while (got < n) {
        // Reads first and waits only when nothing is there, so bytes that have already arrived
        // need no poll(). n must not be 0: the result 0 would look like a closed peer.
        ssize_t r = ::recv(socket, p + got, n - got, MSG_DONTWAIT);
        if (r > 0) {
            got += static_cast<size_t>(r);
            continue;
        }
        if (r == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return TCP_CLIENT_FAILED;
        const double left = end - IThread::monotonicMs();
        if (left <= 0) return TCP_CLIENT_OUT_OF_SYNC;
        int w = waitReadable(socket, static_cast<int>(left + 0.999), wakeFd);
        if (w == 0) return TCP_CLIENT_OUT_OF_SYNC;
        if (w < 0) return w;
    }
    return static_cast<ssize_t>(got);
}

}  // namespace

// The length 18 is 17 characters and the terminating zero; the byte table has no terminator and
// goes out as its 14 bytes.
const MulticastMethod OWN_DISCOVERY = {"239.255.170.171", 7071, OWN_DISCOVERY_TEXT, 18};
const MulticastMethod FORCE_DISCONNECT = {"239.255.170.171", 7071, FORCE_DISCONNECT_TEXT, 18};
const MulticastMethod DIGI_ADDP = {"224.0.5.128", 2362, DIGI_ADDP_TEXT, 14};

void tcpClientInit() {
    // POSIX sockets need no start-up; what remains is to read the settings once.
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.lock);
    loadEnvironment(s);
}

// Blocks for as long as connect() does. The caller owns the returned socket and ends it with
// tcpClientDisconnect().
int tcpClientConnect(uint32_t ip, unsigned short port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (traceOsError(s >= 0, "TcpConnect: socket() failed", true)) return -1;
    sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = ip;
    to.sin_port = htons(port);
    if (traceOsError(::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0,
                     "TcpConnect: connect() failed", true)) {
        close(s);
        return -1;
    }
    // Every telegram is a small write the controller should see at once, not after the
    // acknowledgement of the one before.
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
}

int tcpClientResolveName(const char* name, uint32_t* ip) {
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    // getaddrinfo() needs a name or a service, so a null or empty name becomes a failure without
    // the call. Of several addresses the first is used; on failure *ip stays untouched.
    int rc = name && *name ? getaddrinfo(name, nullptr, &hints, &res) : EAI_NONAME;
    if (traceError(rc == 0 && res, "Connect to device: gethostbyname() failed")) {
        if (res) freeaddrinfo(res);
        return -1;
    }
    *ip = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(res);
    return 0;
}

int tcpClientConnectByName(const char* name, unsigned short port) {
    uint32_t ip;
    if (tcpClientResolveName(name, &ip) != 0) return -1;
    return tcpClientConnect(ip, port);
}

void tcpClientDisconnect(int socket) {
    // shutdown first wakes a receiver that waits on this socket in another thread.
    shutdown(socket, SHUT_RDWR);
    // The system may give this number to the next socket or file opened, so no thread may use it
    // from here on.
    close(socket);
}

int tcpClientSend(int socket, int length, const void* data) {
    const char* p = static_cast<const char*>(data);
    // send() may take only part of the data, so the loop goes on at the first unsent byte. After a
    // failure part of a telegram may already have gone out, and the stream cannot be continued at
    // a telegram boundary.
    int sent = 0;
    while (sent < length) {
        // No SIGPIPE: a controller that went away is a failed send, not a dead server.
        ssize_t n = ::send(socket, p + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (traceOsError(n > 0, "Send to device: send() failed", true)) return -1;
        sent += static_cast<int>(n);
    }
    return 0;
}

// Returns the size of the telegram in bytes, TCP_CLIENT_OK when none came in time or wakeFd fired,
// or an error code. buffer must hold UC_MAX_CONTROLLER_BYTES. timeoutMs limits the wait for the
// first byte; restMs applies once to the length word and once more to the rest.
int tcpClientReceive(int socket, int timeoutMs, int restMs, UcTelegram* buffer,
                     const std::atomic<bool>* quiet, int wakeFd) {
    // A null quiet also keeps socket errors out of the trace; a stream out of sync is traced in
    // either case.
    auto silent = [quiet] { return !quiet || quiet->load(); };
    int rc = waitReadable(socket, timeoutMs, wakeFd);
    if (rc == 0 || rc == TCP_CLIENT_WOKEN) return TCP_CLIENT_OK;
    if (rc < 0) {
        if (!silent()) traceOsError(false, "TcpReceive: select() failed", true);
        return TCP_CLIENT_FAILED;
    }
    // A controller writes a telegram in one go: a part that does not follow means the
    // stream has lost its boundaries, and a stop must not wait for it either.
    auto failed = [&](ssize_t r) {
        if (r == TCP_CLIENT_WOKEN) return TCP_CLIENT_OK;
        if (r == TCP_CLIENT_OUT_OF_SYNC) {
            traceError(false,
                       "Receive from device: telegram incomplete after %d ms, assuming out of "
                       "sync",
                       restMs);
            return TCP_CLIENT_OUT_OF_SYNC;
        }
        if (!silent()) traceOsError(false, "TcpReceive: recv() failed", true);
        return TCP_CLIENT_FAILED;
    };
    char* p = reinterpret_cast<char*>(buffer);
    ssize_t r = readWithin(socket, p, 4, restMs, wakeFd);
    if (r <= 0) return failed(r);
    // Len does not count itself: a Len of 20 means 24 bytes. The sum is formed in 64 bits, so that
    // a length near the int32 limit cannot wrap past the test below.
    int64_t want = static_cast<int64_t>(buffer->Len) + 4;
    if (want > UC_MAX_CONTROLLER_BYTES) {
        traceError(false, "Receive from device: Length too large (%lld), assuming out of sync",
                   static_cast<long long>(want));
        return TCP_CLIENT_OUT_OF_SYNC;
    }
    int got = 4;
    // A Len of 0 ends the telegram after its length word; asking readWithin() for 0 bytes would be
    // taken for a closed peer.
    if (want > got) {
        r = readWithin(socket, p + got, static_cast<size_t>(want - got), restMs, wakeFd);
        if (r <= 0) return failed(r);
        got = static_cast<int>(want);
    }
    // The opcode fills bytes 4 to 7, so it is tested only when at least 8 bytes were received.
    if (got > 7 && buffer->OpCode != UC_ACK && buffer->OpCode != UC_TELL) {
        traceError(false, "Receive from device: invalid opcode %d, assuming out of sync",
                   buffer->OpCode);
        return TCP_CLIENT_OUT_OF_SYNC;
    }
    return got;
}

// Reads and discards until nothing arrives for quietMs. maxMs is tested after a read, so it ends a
// stream that never pauses, while a silent line ends through quietMs.
int tcpClientCleanBuffer(int socket, int quietMs, int maxMs, int wakeFd) {
    uint32_t t0 = tcpTimestamp();
    int skipped = 0;
    char scratch[UC_MAX_CONTROLLER_BYTES];
    for (;;) {
        int rc = waitReadable(socket, quietMs, wakeFd);
        if (rc == TCP_CLIENT_WOKEN) return TCP_CLIENT_WOKEN;
        if (rc == 0) {
            traceTrace("Sync finished, %d bytes skipped", skipped);
            return TCP_CLIENT_OK;
        }
        if (traceOsError(rc > 0, "Receive from device: select() failed", true))
            return TCP_CLIENT_FAILED;
        ssize_t n = ::recv(socket, scratch, sizeof scratch, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            traceOsError(false, "Receive from device: recv() failed", true);
            return TCP_CLIENT_FAILED;
        }
        skipped += static_cast<int>(n);
        // The unsigned difference stays right when the timestamp wraps: from 0xFFFFFFF0 to 0x10 it
        // is 32 ms.
        if (tcpTimestamp() - t0 > static_cast<uint32_t>(maxMs)) {
            traceError(false, "Sync to datastream failed, %d bytes skipped", skipped);
            return TCP_CLIENT_OUT_OF_SYNC;
        }
    }
}

int tcpClientSearchDevices(bool digi, int timeoutMs, uint32_t* addresses, int* count) {
    const MulticastMethod& m = digi ? DIGI_ADDP : OWN_DISCOVERY;
    // *count is the capacity on entry and the number of addresses on return. It must be at least
    // 1, because an address is stored before the number is compared. It stays unchanged when the
    // destination cannot be prepared.
    int capacity = *count;
    Destination d;
    if (prepareDestination(m, &d) != 0) return -1;
    if (d.interfaces.empty()) {
        traceError(false, "TcpDiscovery: No network interfaces found");
        *count = 0;
        return 0;
    }
    std::vector<int> sockets = sendOnEveryInterface(d, m.message, m.length);

    int found = 0;
    int t = timeoutMs;
    for (;;) {
        std::vector<pollfd> polls;
        for (int s : sockets) polls.push_back(pollfd{s, POLLIN, 0});
        // If no interface could send, the set is empty: poll() then just waits out the time and
        // the search ends with 0 devices.
        int rc = poll(polls.data(), polls.size(), t);
        if (rc < 0 && errno == EINTR) continue;
        if (rc == 0) break;
        if (rc < 0) {
            traceOsError(false, "DevDiscovery: select() failed", true);
            closeAll(sockets);
            *count = found;
            return -1;
        }
        for (const pollfd& p : polls) {
            if (!(p.revents & (POLLIN | POLLERR))) continue;
            char reply[DATAGRAM_BYTES];
            sockaddr_in from;
            socklen_t fromLen = sizeof from;
            ssize_t n = recvfrom(p.fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from),
                                 &fromLen);
            if (traceOsError(n >= 0, "DevDiscovery: recvfrom() failed", true)) continue;
            // The sender's address is the result; the content of the reply is not looked at. A
            // device that answers on two interfaces is listed twice.
            addresses[found++] = from.sin_addr.s_addr;
            if (found >= capacity) {
                closeAll(sockets);
                *count = found;
                return 0;
            }
        }
        // Each batch of replies shortens the next wait, from 1000 ms to 525, 287 and on towards
        // 50, so the search ends soon after the last reply.
        t = t / 2 + 25;
    }
    closeAll(sockets);
    *count = found;
    return 0;
}

int tcpClientForceDisconnect(const char* message) {
    MulticastMethod m = FORCE_DISCONNECT;
    unsigned char text[MAX_FORCE_MESSAGE + 1];
    size_t n = message ? strlen(message) : 0;
    // A text of 1 to 19 characters replaces the standard message and is sent with its terminating
    // zero, so three characters make 4 bytes. A null, empty or longer text leaves the standard
    // message in place.
    if (n >= 1 && n <= MAX_FORCE_MESSAGE) {
        memcpy(text, message, n + 1);
        m.message = text;
        m.length = static_cast<int>(n + 1);
    }
    Destination d;
    if (prepareDestination(m, &d) != 0) return -1;
    // No answer is awaited, and the result is 0 even when no interface could send.
    closeAll(sendOnEveryInterface(d, m.message, m.length));
    return 0;
}

std::string tcpClientPrintIp(uint32_t ip) {
    char text[INET_ADDRSTRLEN];
    in_addr a;
    a.s_addr = ip;
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

uint32_t tcpTimestamp() {
    // Going through uint64 makes the value wrap modulo 2^32, about every 49.7 days; converting a
    // double beyond the uint32 range directly would be undefined. Compare two timestamps by their
    // unsigned difference.
    return static_cast<uint32_t>(static_cast<uint64_t>(IThread::monotonicMs()));
}

void tcpSetDiscoveryTarget(const char* address, unsigned short port) {
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.lock);
    // Loaded before the change, so that a first load later on cannot overwrite the target set
    // here.
    loadEnvironment(s);
    in_addr a;
    if (address && inet_pton(AF_INET, address, &a) == 1) {
        s.redirected = true;
        s.target = a.s_addr;
        s.targetPort = port;
    } else {
        // A null or unreadable address switches discovery back to the multicast groups.
        s.redirected = false;
    }
}

void tcpSetDataPort(unsigned short port) {
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.lock);
    loadEnvironment(s);
    // Port 0 restores the controller's standard port, also when the environment had named another
    // one.
    s.dataPort = port ? port : CONTROLLER_TCP_PORT;
}

unsigned short tcpDataPort() {
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.lock);
    loadEnvironment(s);
    return s.dataPort;
}

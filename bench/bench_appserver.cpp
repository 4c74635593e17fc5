// The application server end to end, run inside this program on the built-in
// simulator with a product image of its own, each case beside a raw reference in
// the same run:
//  - SetRoundTrip/clients: 1, 2, 5 or 20 clients at once, each sending SETs of a
//    parameter the server stores and answers at once (to every client, as the server
//    answers a SET), and waiting for its own answer; in turn with as many clients of a
//    plain loopback echo served by one thread, and of one that sends each answer to
//    every client as the server does. The ratios of the median round trips and the
//    processor time per request are printed at the end.
//  - DataToSubscribers/clients/pressed: the simulator's generator sends data
//    telegrams on 8 channels, at its own rate or much faster; 1, 2 or 20
//    clients subscribe to all of them. "delivered" is the share of the generated
//    telegrams that the worst subscriber received, "worst_per_s" its rate. Against
//    RawFanOut: one loop writing telegrams of the same size to 20 loopback sockets as
//    fast as it can.
//  - StuckNeighbour: 20 subscribers with the generator driven fast, in windows where
//    the first one reads and windows where it (lossy) never reads, taken in turn; the
//    median ratio of the other nineteen's mean rates.
// Only 127.0.0.1 is used; discovery is off (the simulator needs none).

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/telegram.h"
#include "devlink/simsettings.h"
#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/runtime/serverrun.h"

namespace {

// The simulator's generator of this product code sends one telegram per active
// channel and round (index 10 x round).
constexpr uint64_t BENCH_PRODUCT = 0x400;
constexpr int PASS = 100;   // passes through to the controller
constexpr int PLAIN = 101;  // stored by the server and answered at once
constexpr int CHANNELS = 8;

GenericDate::DateStatics benchCs[] = {
    {"", 48, 99, 0, mpCsSet, mpCsGet, mpInvalid},
    {"", 49, 99, 0, mpCsSet, mpCsGet, mpInvalid},
    {"", 50, 99, 0, mpCsSet, mpCsGet, mpInvalid},
    {"", PASS, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"", PLAIN, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"", UcAddr::SHUTDOWN, 0, 0, mpIntern, mpInvalid, mpInvalid},
    {"", UcAddr::MSG_CODE, 0, 0, mpInvalid, mpInvalid, mpInvalid},
    {"", UcAddr::MSG_ARG, 0, 0, mpInvalid, mpInvalid, mpInvalid},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};
GenericDate::DateStatics benchUc[] = {
    {"", 48, 99, GenericDate::FLAG_PASS_THROUGH, mpInvalid, mpInvalid, mpIgnore},
    {"", 49, 99, GenericDate::FLAG_PASS_THROUGH, mpInvalid, mpInvalid, mpIgnore},
    {"", 50, 99, GenericDate::FLAG_PASS_THROUGH, mpInvalid, mpInvalid, mpIgnore},
    {"", PASS, 0, GenericDate::FLAG_PASS_THROUGH, mpInvalid, mpInvalid, mpIgnore},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};
DataModelFactory benchCsFactory(BENCH_PRODUCT, benchCs, nullptr, true, nullptr);
DataModelFactory benchUcFactory(BENCH_PRODUCT, benchUc, nullptr, false, nullptr);

// The generator calls the simulator's pause once per round (45 ms): count rounds
// there, and on request shorten it to drive the generator faster than the server can
// forward to twenty subscribers (the simulator queues what is not taken yet).
std::atomic<long> _rounds{0};
std::atomic<bool> _pressed{false};
void countingSleep(unsigned long ms) {
    if (ms == 45) {
        _rounds.fetch_add(1);
        if (_pressed.load()) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            return;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

UcTelegram set(int addr, int index, int value, int cno) {
    UcTelegram t{};
    csMakeHeader(&t, UC_SET, 20, addr, index, cno);
    t.Data[0] = value;
    return t;
}

// rcvbuf > 0: a receive buffer of that size, set before the connection opens.
int connectTo(int port, int rcvbuf = 0) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A server that falls behind must not hang the benchmark.
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

bool sendAll(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

bool recvAll(int fd, void* data, size_t n) {
    char* p = static_cast<char*>(data);
    while (n > 0) {
        ssize_t k = recv(fd, p, n, 0);
        if (k <= 0) return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

bool readTelegram(int fd, UcTelegram* t) {
    if (!recvAll(fd, &t->Len, 4)) return false;
    if (t->Len < 16 || static_cast<size_t>(t->Len) + 4 > sizeof(UcTelegram)) return false;
    return recvAll(fd, &t->OpCode, static_cast<size_t>(t->Len));
}

// Waits for the ACK of that address and index carrying that value; the answers to
// other clients' SETs that come meanwhile are passed over.
bool awaitAck(int fd, int addr, int index, int value) {
    UcTelegram t;
    while (readTelegram(fd, &t)) {
        if (t.OpCode == UC_ACK && t.Addr == addr && t.Index == index && t.Len >= 24 &&
            t.Data[1] == value)
            return true;
    }
    return false;
}

// The server of this program, on a thread of its own.
class Server {
public:
    bool start() {
        char dir[] = "/tmp/bench_appserver_XXXXXX";
        if (!mkdtemp(dir)) return false;
        _dir = dir;
        if (chdir(_dir.c_str()) != 0) return false;
        const int specPort = 7900 + static_cast<int>(getpid() % 500);
        std::ofstream(_dir + "/bench.qdx")
            << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
               "<Productspec Code=\"0x400\" Caption=\"Bench box\">\n"
               "  <Controller Interfaces=\"Tcp\" DataChannels=\"8\">\n"
               "    <Variant Code=\"0x7200\" Caption=\"Bench controller\"/>\n"
               "  </Controller>\n"
               "  <Server Port=\""
            << specPort
            << "\"><Boot/></Server>\n"
               "  <Data><Signals/><Triggers/><Groups/></Data>\n"
               "</Productspec>\n";
        _options.findSim = true;
        _options.useNetwork = false;
        _options.traceFlags = 4;
        _options.pspec = _dir + "/bench.qdx";
        _options.logTo = _dir + "/trace.txt";
        ucQuarnSetSleep(countingSleep);
        _result = std::async(std::launch::async, [this] { return serverMain(_options); });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            std::ifstream f(_options.logTo);
            std::stringstream s;
            s << f.rdbuf();
            const std::string text = s.str();
            const size_t at = text.find("CS interface on port ");
            if (at != std::string::npos &&
                text.find("Starting up UC interface") != std::string::npos) {
                port = std::atoi(text.c_str() + at + 21);
                return port > 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    int stop() {
        int fd = connectTo(port);
        if (fd >= 0) {
            UcTelegram t = set(UcAddr::SHUTDOWN, 0, SrvShut::Stop, 1);
            sendAll(fd, &t, 24);
            close(fd);
        }
        return _result.get();
    }
    int port = -1;

private:
    std::string _dir;
    ServerOptions _options;
    std::future<int> _result;
};

Server* _server = nullptr;
// Worst subscriber's rate by case, and the raw fan-out's.
double _fanOutPerS = 0;
double _rawFanOutPerS = 0;
// The others' rates with and without a sleeper, by its kind (0 never reads, 1 stops).
struct Stuck {
    double ratio = 0, low = 0, high = 0, withPerS = 0, withoutPerS = 0;
    double cpuWith = 0, cpuWithout = 0;  // server us per forwarded telegram
};
std::map<int64_t, Stuck> _stuck;

// Round trips per client and run: fewer with many clients, whose runs are slow.
int roundTripsFor(int clients) {
    return std::min(2000, 10000 / clients);
}

double cpuSeconds(clockid_t clock) {
    timespec t{};
    if (clock_gettime(clock, &t) != 0) return 0;  // a thread that has left
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct RoundTrips {
    double us = -1;          // mean round trip
    double cpuUsPerReq = 0;  // processor time of this program less the clients', per request
};

// Runs one round-trip loop per client at once.
template <class OneRoundTrip>
RoundTrips concurrentRoundTrips(const std::vector<int>& fds, OneRoundTrip one) {
    const int count = roundTripsFor(static_cast<int>(fds.size()));
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<bool> failed{false};
    std::atomic<long> clientNs{0};
    std::vector<std::thread> threads;
    for (size_t k = 0; k < fds.size(); ++k) {
        threads.emplace_back([&, k] {
            ++ready;
            while (!go.load()) std::this_thread::yield();
            const double cpu0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            for (int i = 0; i < count && !failed; ++i) {
                if (!one(fds[k], static_cast<int>(k), i)) failed = true;
            }
            clientNs += static_cast<long>(1e9 * (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0));
        });
    }
    while (ready.load() < static_cast<int>(fds.size())) std::this_thread::yield();
    const double cpu0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto start = std::chrono::steady_clock::now();
    go = true;
    for (auto& t : threads) t.join();
    const double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0 - 1e-9 * clientNs.load();
    RoundTrips r;
    if (failed) return r;
    r.us = us / count;
    r.cpuUsPerReq = 1e6 * cpu / (static_cast<double>(count) * static_cast<double>(fds.size()));
    return r;
}

// Each client sends SETs of the stored parameter and waits for its own answer; the
// value tells this client's answer from the others'.
bool oneSet(int fd, int k, int i) {
    const int value = k * 1000000 + i + 1;
    UcTelegram t = set(PLAIN, 0, value, 1 + k);
    return sendAll(fd, &t, 24) && awaitAck(fd, PLAIN, 0, value);
}

// A plain loopback echo of as many clients, served by one thread as the server's one
// receiving thread serves its clients. broadcast: each answer goes to every client, as
// the server answers a SET.
class Echo {
public:
    Echo(int clients, bool broadcast) : _broadcast(broadcast) {
        _listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(_listener, reinterpret_cast<sockaddr*>(&a), &n);
        listen(_listener, clients);
        for (int k = 0; k < clients; ++k) fds.push_back(connectTo(ntohs(a.sin_port)));
        for (int k = 0; k < clients; ++k) {
            int c = accept(_listener, nullptr, nullptr);
            int one = 1;
            setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            _served.push_back(c);
        }
        _thread = std::thread([this] { serve(); });
    }
    ~Echo() {
        _stop = true;
        for (int fd : fds) shutdown(fd, SHUT_RDWR);
        _thread.join();
        for (int fd : fds) close(fd);
        for (int c : _served) close(c);
        close(_listener);
    }
    std::vector<int> fds;  // the clients' ends

private:
    void serve() {
        std::vector<pollfd> polls;
        for (int c : _served) polls.push_back({c, POLLIN, 0});
        while (!_stop) {
            if (poll(polls.data(), polls.size(), 50) <= 0) continue;
            for (pollfd& p : polls) {
                if (!(p.revents & POLLIN)) continue;
                UcTelegram t;
                // The same bytes go back, as long as the server's ACK with reason and value.
                if (!readTelegram(p.fd, &t)) {
                    p.fd = -1;
                    continue;
                }
                t.Len = 24;
                t.OpCode = UC_ACK;
                t.Data[1] = t.Data[0];
                if (!_broadcast) {
                    sendAll(p.fd, &t, 28);
                    continue;
                }
                for (const pollfd& to : polls) {
                    if (to.fd >= 0) sendAll(to.fd, &t, 28);
                }
            }
        }
    }
    bool _broadcast;
    int _listener = -1;
    std::vector<int> _served;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The figures of one client count: medians over the runs.
struct RoundTripFigures {
    double server = 0, echo = 0, broadcastEcho = 0;           // us per round trip
    double serverCpu = 0, echoCpu = 0, broadcastEchoCpu = 0;  // us per request
};
std::map<int, RoundTripFigures> _roundTrips;

// SET round trips through the server, the plain echo and the echo that answers every
// client, with as many clients at once. The three take turns (in a rotating order) so
// that the drift of a busy machine falls on each alike; the medians count.
void SetRoundTrip(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    const int runs = static_cast<int>(state.range(1));
    std::vector<int> serverFds;
    for (int k = 0; k < clients; ++k) {
        serverFds.push_back(connectTo(_server->port));
        if (serverFds.back() < 0) return state.SkipWithError("no connection to the server");
    }
    std::vector<double> us[3], cpu[3];
    bool failed = false;
    for (auto _ : state) {
        for (int r = 0; r < runs && !failed; ++r) {
            for (int j = 0; j < 3 && !failed; ++j) {
                const int side = (r + j) % 3;  // 0 server, 1 echo, 2 echo to every client
                RoundTrips t;
                if (side == 0) {
                    t = concurrentRoundTrips(serverFds, oneSet);
                } else {
                    Echo echo(clients, side == 2);
                    t = concurrentRoundTrips(echo.fds, oneSet);
                }
                failed = t.us < 0;
                us[side].push_back(t.us);
                cpu[side].push_back(t.cpuUsPerReq);
            }
        }
        state.SetIterationTime(1e-6 * median(us[0]));
    }
    for (int fd : serverFds) close(fd);
    if (failed) return state.SkipWithError("no answer");
    RoundTripFigures& f = _roundTrips[clients];
    f.server = median(us[0]);
    f.echo = median(us[1]);
    f.broadcastEcho = median(us[2]);
    f.serverCpu = median(cpu[0]);
    f.echoCpu = median(cpu[1]);
    f.broadcastEchoCpu = median(cpu[2]);
    state.counters["server_us"] = f.server;
    state.counters["echo_us"] = f.echo;
    state.counters["echo_all_us"] = f.broadcastEcho;
    state.counters["server_cpu_us"] = f.serverCpu;
    state.counters["echo_all_cpu_us"] = f.broadcastEchoCpu;
}
// Arguments: clients at once, runs of each side.
BENCHMARK(SetRoundTrip)
    ->ArgNames({"clients", "runs"})
    ->Args({1, 5})
    ->Args({2, 5})
    ->Args({5, 5})
    ->Args({20, 3})
    ->Iterations(1)
    ->UseManualTime();

struct Subscriber {
    int fd = -1;
    std::thread reader;
    std::atomic<bool> counting{false};
    std::atomic<long> received{0};
    std::atomic<bool> stopReading{false};  // the reader leaves, the socket stays open
};

// Sets the mode of the generator's channels through the server. The server closes a
// connection beyond its 20 clients: right after a case of 20 the closed ones may not
// have been let go yet, so a refused attempt is made again.
bool switchChannels(int mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        int control = connectTo(_server->port);
        if (control < 0) return false;
        bool ok = true;
        for (int c = 0; c < CHANNELS && ok; ++c) {
            UcTelegram t = set(48, c, mode, 100 + c);
            ok = sendAll(control, &t, 24) && awaitAck(control, 48, c, mode);
        }
        close(control);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::atomic<int> _dataBytes{0};  // the size of the data telegrams the subscribers saw

// Reads in bulk and counts data telegrams, so that the reader is never what holds
// the data up.
void countTelegrams(Subscriber* sub) {
    std::vector<uint8_t> buf(1 << 18);
    size_t have = 0;
    while (!sub->stopReading.load()) {
        ssize_t n = recv(sub->fd, buf.data() + have, buf.size() - have, 0);
        if (n <= 0) break;
        have += static_cast<size_t>(n);
        size_t at = 0;
        while (have - at >= UC_HEADER_BYTES) {
            int32_t head[3];
            std::memcpy(head, buf.data() + at, sizeof head);
            const size_t total = static_cast<size_t>(head[0]) + 4;
            if (head[0] < UC_MIN_LEN || total > sizeof(UcTelegram)) return;
            if (have - at < total) break;
            if (ucIsDataChannel(head[2])) {
                _dataBytes = static_cast<int>(total);
                if (sub->counting.load()) sub->received.fetch_add(1);
            }
            at += total;
        }
        std::memmove(buf.data(), buf.data() + at, have - at);
        have -= at;
    }
}

// Counts for the window; the worst reader's rate per second.
// mean: the mean rate of the counted readers, when not null.
double countWindow(std::vector<std::unique_ptr<Subscriber>>& subs, size_t firstCounted,
                   int windowMs, double* seconds, double* mean = nullptr) {
    for (auto& s : subs) {
        s->received = 0;
        s->counting = true;
    }
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(windowMs));
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long worst = -1, sum = 0;
    for (size_t i = 0; i < subs.size(); ++i) {
        subs[i]->counting = false;
        if (i < firstCounted) continue;
        const long got = subs[i]->received.load();
        sum += got;
        if (worst < 0 || got < worst) worst = got;
    }
    if (mean && subs.size() > firstCounted) {
        *mean =
            static_cast<double>(sum) / static_cast<double>(subs.size() - firstCounted) / *seconds;
    }
    return worst < 0 ? 0 : static_cast<double>(worst) / *seconds;
}

// What the first subscriber does: read, never read (with a small receive buffer), or
// read and stop later (its buffers grown as a reader's do).
enum class First { Reads, NeverReads, StopsReading };

// The subscribers of one count, connected and subscribed to every channel, each read
// on a thread of its own. The first one is lossy, with the default time-out.
class Subscribers {
public:
    bool open(int clients, First first) {
        for (int i = 0; i < clients; ++i) {
            auto s = std::make_unique<Subscriber>();
            const bool sleeper = i == 0 && first == First::NeverReads;
            s->fd = connectTo(_server->port, sleeper ? 4096 : 0);
            if (s->fd < 0) return false;
            for (int c = 0; c < CHANNELS; ++c) {
                UcTelegram t{};
                csMakeHeader(&t, UC_CHRQ, 20, UcAddr::CHRQ_SUBSCRIBE, 0, 0);
                t.Data[0] = c;
                sendAll(s->fd, &t, 24);
            }
            if (!sleeper) s->reader = std::thread(countTelegrams, s.get());
            list.push_back(std::move(s));
        }
        return true;
    }
    ~Subscribers() {
        for (auto& s : list) {
            shutdown(s->fd, SHUT_RDWR);
            if (s->reader.joinable()) s->reader.join();
            close(s->fd);
        }
    }
    std::vector<std::unique_ptr<Subscriber>> list;
};

void DataToSubscribers(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    const bool pressed = state.range(1) != 0;
    // The generator's own rate gives few telegrams a second: count for longer.
    const int windowMs = pressed ? 500 : 2000;
    _pressed = pressed;
    // The server takes 20 clients at most: the channels are switched on and off
    // through a connection of their own before and after the subscribers.
    if (!switchChannels(1)) return state.SkipWithError("channels not switched on");
    {
        Subscribers subs;
        if (!subs.open(clients, First::Reads))
            return state.SkipWithError("no connection to the server");
        // Let the subscriptions and the generator settle before counting.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));

        double worst = 1.0, worstPerS = 0, meanPerS = 0;
        double generatedPerSecond = 0;
        for (auto _ : state) {
            const long startRounds = _rounds.load();
            double seconds = 0;
            const double perS = countWindow(subs.list, 0, windowMs, &seconds, &meanPerS);
            const double generated = static_cast<double>(_rounds.load() - startRounds) * CHANNELS;
            generatedPerSecond = generated / seconds;
            const double share = generated > 0 ? perS * seconds / generated : 0;
            if (share < worst) worst = share;
            worstPerS = perS;
        }
        state.counters["generated_per_s"] = generatedPerSecond;
        state.counters["delivered"] = worst;
        state.counters["worst_per_s"] = worstPerS;
        state.counters["mean_per_s"] = meanPerS;
        if (clients == 20 && pressed) _fanOutPerS = worstPerS;
    }
    switchChannels(0);
    _pressed = false;
}
// Arguments: clients; 0 the generator's own rate, 1 driven 450 times faster.
BENCHMARK(DataToSubscribers)
    ->ArgNames({"clients", "pressed"})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({20, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({20, 1})
    ->Iterations(2)
    ->UseRealTime();

// The processor time of this program less that of the readers: the server's, the
// simulator's included.
double serverCpuSeconds(std::vector<std::unique_ptr<Subscriber>>& subs) {
    double readers = 0;
    for (auto& s : subs) {
        clockid_t c;
        if (s->reader.joinable() && pthread_getcpuclockid(s->reader.native_handle(), &c) == 0)
            readers += cpuSeconds(c);
    }
    return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - readers;
}

struct Window {
    double perS = -1;        // mean rate of subscribers 1 .. 19
    double cpuUsPerTel = 0;  // server processor time per telegram forwarded
};

// One window of 20 subscribers, the generator driven as fast as the server forwards.
Window othersRate(First first, int windowMs) {
    Window w;
    if (!switchChannels(1)) return w;
    {
        Subscribers subs;
        if (subs.open(20, first)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (first == First::StopsReading) {
                subs.list[0]->stopReading = true;
                // Its buffers fill, then its losses begin.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            double seconds = 0;
            const double cpu0 = serverCpuSeconds(subs.list);
            countWindow(subs.list, 1, windowMs, &seconds, &w.perS);
            const double cpu = serverCpuSeconds(subs.list) - cpu0;
            if (w.perS > 0) w.cpuUsPerTel = 1e6 * cpu / (w.perS * seconds);
        }
    }
    if (!switchChannels(0)) w.perS = -1;
    return w;
}

// The cost of one lossy subscriber that stops reading to the other nineteen. The rates
// of a busy machine drift by more than the effect: windows with and without the sleeper
// are taken in turn (ABBA), and the median of the pairs' ratios is what counts.
void StuckNeighbour(benchmark::State& state) {
    const int pairs = static_cast<int>(state.range(0));
    const int windowMs = static_cast<int>(state.range(1));
    const First sleeper = state.range(2) != 0 ? First::StopsReading : First::NeverReads;
    _pressed = true;
    std::vector<double> with, without, ratios, cpuWith, cpuWithout;
    for (auto _ : state) {
        for (int p = 0; p < pairs; ++p) {
            Window a, b;
            if (p % 2 == 0) {
                a = othersRate(First::Reads, windowMs);
                b = othersRate(sleeper, windowMs);
            } else {
                b = othersRate(sleeper, windowMs);
                a = othersRate(First::Reads, windowMs);
            }
            if (a.perS <= 0 || b.perS <= 0) {
                _pressed = false;
                return state.SkipWithError("a window failed");
            }
            without.push_back(a.perS);
            with.push_back(b.perS);
            ratios.push_back(b.perS / a.perS);
            cpuWithout.push_back(a.cpuUsPerTel);
            cpuWith.push_back(b.cpuUsPerTel);
        }
    }
    _pressed = false;
    state.counters["without_per_s"] = median(without);
    state.counters["with_per_s"] = median(with);
    state.counters["ratio"] = median(ratios);
    state.counters["cpu_us_without"] = median(cpuWithout);
    state.counters["cpu_us_with"] = median(cpuWith);
    std::sort(ratios.begin(), ratios.end());
    Stuck& out = _stuck[state.range(2)];
    out.ratio = median(ratios);
    out.low = ratios.front();
    out.high = ratios.back();
    out.withPerS = median(with);
    out.withoutPerS = median(without);
    out.cpuWith = median(cpuWith);
    out.cpuWithout = median(cpuWithout);
}
// Arguments: pairs of windows, window length in ms; 0 the first subscriber never
// reads (4 KB receive buffer), 1 it reads and stops.
BENCHMARK(StuckNeighbour)
    ->ArgNames({"pairs", "ms", "stops"})
    ->Args({6, 2000, 0})
    ->Args({6, 2000, 1})
    ->Iterations(1)
    ->UseRealTime();

// The raw yardstick of the fan-out: one loop writing telegrams of the data telegrams'
// size to 20 loopback sockets in turn, each read as the subscribers read.
void RawFanOut(benchmark::State& state) {
    constexpr int SOCKETS = 20;
    const int bytes = _dataBytes.load() > 0 ? _dataBytes.load() : 64;
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    listen(listener, SOCKETS);
    std::vector<std::unique_ptr<Subscriber>> subs;
    std::vector<int> out;
    for (int i = 0; i < SOCKETS; ++i) {
        auto s = std::make_unique<Subscriber>();
        s->fd = connectTo(ntohs(a.sin_port));
        int c = accept(listener, nullptr, nullptr);
        int one = 1;
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        out.push_back(c);
        s->reader = std::thread(countTelegrams, s.get());
        subs.push_back(std::move(s));
    }
    std::vector<uint8_t> telegram(static_cast<size_t>(bytes), 0);
    int32_t head[3] = {bytes - 4, UC_TELL, UcAddr::DATA_FIRST};
    std::memcpy(telegram.data(), head, sizeof head);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop) {
            for (int c : out) sendAll(c, telegram.data(), telegram.size());
        }
    });
    double perS = 0;
    for (auto _ : state) {
        double seconds = 0;
        perS = countWindow(subs, 0, 500, &seconds);
    }
    state.counters["worst_per_s"] = perS;
    _rawFanOutPerS = perS;
    stop = true;
    writer.join();
    for (int c : out) shutdown(c, SHUT_RDWR);
    for (auto& s : subs) {
        s->reader.join();
        close(s->fd);
    }
    for (int c : out) close(c);
    close(listener);
}
BENCHMARK(RawFanOut)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Server server;
    if (!server.start()) {
        std::fprintf(stderr, "bench_appserver: the server did not come up\n");
        return 1;
    }
    _server = &server;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [clients, f] : _roundTrips) {
        std::printf(
            "SET round trip, %2d clients: through the server %.1f us, loopback echo %.1f us: "
            "ratio %.2f; echo answering every client %.1f us: ratio %.2f; processor time per "
            "request: server %.1f us, echo answering every client %.1f us\n",
            clients, f.server, f.echo, f.server / f.echo, f.broadcastEcho,
            f.server / f.broadcastEcho, f.serverCpu, f.broadcastEchoCpu);
    }
    if (_fanOutPerS > 0 && _rawFanOutPerS > 0) {
        std::printf("Data to 20 subscribers: %.0f/s to the worst, raw loop %.0f/s: %.0f %% of it\n",
                    _fanOutPerS, _rawFanOutPerS, 100 * _fanOutPerS / _rawFanOutPerS);
    }
    for (const auto& [kind, r] : _stuck) {
        std::printf(
            "Data to 20 subscribers, one of them %s: the others keep %.0f %% of their rate "
            "(median of the pairs; %.0f .. %.0f %%; medians %.0f/s with, %.0f/s without); "
            "server time per forwarded telegram %.1f us with, %.1f us without\n",
            kind ? "stops reading" : "never reading", 100 * r.ratio, 100 * r.low, 100 * r.high,
            r.withPerS, r.withoutPerS, r.cpuWith, r.cpuWithout);
    }
    return server.stop();
}

// The application server end to end, run inside this program on the built-in
// simulator with a product image of its own:
//  - SetRoundTrip: a client SET of a pass-through parameter through the server and
//    the simulator and back, against LoopbackEcho, a plain loopback TCP echo of the
//    same bytes. The ratio of the two is the server's cost.
//  - DataToSubscribers: the simulator's generator sends data telegrams on 8
//    channels, at its own rate or driven much faster; 1, 2 or 20 clients subscribe
//    to all of them. "delivered" is the share of the generated telegrams that the
//    worst subscriber received in the same time.
// Only 127.0.0.1 is used; discovery is off (the simulator needs none).

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/telegram.h"
#include "devlink/sim/simquarn.h"
#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/runtime/serverrun.h"

namespace {

// The simulator's generator of this product code sends one telegram per active
// channel and round (index 10 x round).
constexpr uint64_t BENCH_PRODUCT = 0x400;
constexpr int PASS = 100;  // passes through to the controller
constexpr int CHANNELS = 8;

GenericDate::DateStatics benchCs[] = {
    {"", 48, 99, 0, mpCsSet, mpCsGet, mpInvalid},
    {"", 49, 99, 0, mpCsSet, mpCsGet, mpInvalid},
    {"", 50, 99, 0, mpCsSet, mpCsGet, mpInvalid},
    {"", PASS, 0, 0, mpCsSet, mpCsGet, mpInvalid},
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
// there, and on request shorten the pause to drive the generator 90 times faster.
std::atomic<long> _rounds{0};
std::atomic<bool> _pressed{false};
void countingSleep(unsigned long ms) {
    if (ms == 45) {
        _rounds.fetch_add(1);
        if (_pressed.load()) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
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

int connectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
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

// Waits for the ACK of that address and index carrying that value. A forwarded SET
// is acknowledged with the procedure's number, so the value tells the answer.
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
// Mean round trips of the last runs, for the ratio printed at the end.
double _setNs = 0;
double _echoNs = 0;

double nsPerIteration(std::chrono::steady_clock::time_point start, int64_t iterations) {
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    return iterations > 0 ? ns / static_cast<double>(iterations) : 0;
}

void SetRoundTrip(benchmark::State& state) {
    int fd = connectTo(_server->port);
    if (fd < 0) return state.SkipWithError("no connection to the server");
    int value = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const int cno = 1 + (value & 0x7FFF);
        UcTelegram t = set(PASS, 0, ++value, cno);
        if (!sendAll(fd, &t, 24) || !awaitAck(fd, PASS, 0, value)) {
            state.SkipWithError("no answer");
            break;
        }
    }
    _setNs = nsPerIteration(start, state.iterations());
    close(fd);
}
BENCHMARK(SetRoundTrip)->UseRealTime();

void LoopbackEcho(benchmark::State& state) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    listen(listener, 1);
    std::thread echo([listener] {
        int c = accept(listener, nullptr, nullptr);
        int one = 1;
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        UcTelegram t;
        while (readTelegram(c, &t)) {
            // The same bytes go back, as the server's ACK carries as many.
            if (!sendAll(c, &t, static_cast<size_t>(t.Len) + 4)) break;
        }
        close(c);
    });
    int fd = connectTo(ntohs(a.sin_port));
    int value = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        UcTelegram t = set(PASS, 0, ++value, 1);
        t.Len = 20;  // an ACK with reason and value is as long as the SET plus a word
        UcTelegram back;
        if (!sendAll(fd, &t, 24) || !readTelegram(fd, &back)) break;
    }
    _echoNs = nsPerIteration(start, state.iterations());
    close(fd);
    echo.join();
    close(listener);
}
BENCHMARK(LoopbackEcho)->UseRealTime();

struct Subscriber {
    int fd = -1;
    std::thread reader;
    std::atomic<bool> counting{false};
    std::atomic<long> received{0};
};

// Sets the mode of the generator's channels through the server.
bool switchChannels(int mode) {
    int control = connectTo(_server->port);
    if (control < 0) return false;
    bool ok = true;
    for (int c = 0; c < CHANNELS && ok; ++c) {
        UcTelegram t = set(48, c, mode, 100 + c);
        ok = sendAll(control, &t, 24) && awaitAck(control, 48, c, mode);
    }
    close(control);
    return ok;
}

void DataToSubscribers(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    const bool pressed = state.range(1) != 0;
    // The generator's own rate gives few telegrams a second: count for longer.
    const int windowMs = pressed ? 500 : 2000;
    _pressed = pressed;
    // The server takes 20 clients at most: the channels are switched on and off
    // through a connection of their own before and after the subscribers.
    if (!switchChannels(1)) return state.SkipWithError("channels not switched on");
    std::vector<std::unique_ptr<Subscriber>> subs;
    for (int i = 0; i < clients; ++i) {
        auto s = std::make_unique<Subscriber>();
        s->fd = connectTo(_server->port);
        if (s->fd < 0) return state.SkipWithError("no connection to the server");
        for (int c = 0; c < CHANNELS; ++c) {
            UcTelegram t{};
            csMakeHeader(&t, UC_CHRQ, 20, UcAddr::CHRQ_SUBSCRIBE, 0, 0);
            t.Data[0] = c;
            sendAll(s->fd, &t, 24);
        }
        Subscriber* raw = s.get();
        s->reader = std::thread([raw] {
            // Reads in bulk, so that the subscriber is never what holds the data up.
            std::vector<uint8_t> buf(1 << 18);
            size_t have = 0;
            for (;;) {
                ssize_t n = recv(raw->fd, buf.data() + have, buf.size() - have, 0);
                if (n <= 0) break;
                have += static_cast<size_t>(n);
                size_t at = 0;
                while (have - at >= UC_HEADER_BYTES) {
                    int32_t head[3];
                    std::memcpy(head, buf.data() + at, sizeof head);
                    const size_t total = static_cast<size_t>(head[0]) + 4;
                    if (head[0] < UC_MIN_LEN || total > sizeof(UcTelegram)) return;
                    if (have - at < total) break;
                    if (ucIsDataChannel(head[2]) && raw->counting.load())
                        raw->received.fetch_add(1);
                    at += total;
                }
                std::memmove(buf.data(), buf.data() + at, have - at);
                have -= at;
            }
        });
        subs.push_back(std::move(s));
    }
    // Let the subscriptions and the generator settle before counting.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    double worst = 1.0;
    double generatedPerSecond = 0;
    for (auto _ : state) {
        for (auto& s : subs) {
            s->received = 0;
            s->counting = true;
        }
        const long startRounds = _rounds.load();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(windowMs));
        const long rounds = _rounds.load() - startRounds;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double generated = static_cast<double>(rounds) * CHANNELS;
        generatedPerSecond = generated / seconds;
        for (auto& s : subs) {
            s->counting = false;
            const double share = generated > 0 ? s->received.load() / generated : 0;
            if (share < worst) worst = share;
        }
    }
    state.counters["generated_per_s"] = generatedPerSecond;
    state.counters["delivered"] = worst;

    for (auto& s : subs) {
        shutdown(s->fd, SHUT_RDWR);
        s->reader.join();
        close(s->fd);
    }
    switchChannels(0);
    _pressed = false;
}
// Second argument: 0 the generator's own rate, 1 the generator driven 90 times faster.
BENCHMARK(DataToSubscribers)
    ->ArgNames({"clients", "pressed"})
    ->ArgsProduct({{1, 2, 20}, {0, 1}})
    ->Iterations(2)
    ->UseRealTime();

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
    if (_setNs > 0 && _echoNs > 0) {
        std::printf(
            "SET round trip through the server %.1f us, loopback echo %.1f us: ratio %.2f\n",
            _setNs / 1000, _echoNs / 1000, _setNs / _echoNs);
    }
    return server.stop();
}

// The spectrometer link against a small line server of our own on 127.0.0.1 that
// records every line it receives and answers from a script ("OK", errors,
// silence, a closed connection), driven through ProcCsHoriba as the server does:
// a client command, then the tick, then its result as a SET of 4484 from client 0.

#include "server/modules/spectrolink.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/trace.h"
#include "server/engine/datamodel.h"
#include "server/engine/metadata.h"
#include "server/engine/procfactory.h"
#include "server/engine/procgeneric.h"
#include "server/runtime/telsink.h"
#include "server/tests/recordingsink.h"
#include "server/tests/rowimage.h"
#include "server/tests/testimages.h"

namespace {

using Row = GenericDate::DateStatics;

constexpr int FEATURE = 509;
constexpr int HOST = 4480;
constexpr int PORT = 4481;
constexpr int COMMAND = 4482;
constexpr int CONNECTED = 4483;
constexpr int RESULT = 4484;
constexpr int PATH = 611;
constexpr int PIXEL = 633;
constexpr int PIXEL_DONE = 634;
constexpr int SYNC_LOST = 2304;

// Replies the fake server understands besides plain text.
const char* const SILENT = "<silent>";
const char* const CLOSE = "<close>";

class FakeSpectrometer {
public:
    FakeSpectrometer() {
        _listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        ::bind(_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(_listen, 4);
        socklen_t len = sizeof a;
        ::getsockname(_listen, reinterpret_cast<sockaddr*>(&a), &len);
        _port = ntohs(a.sin_port);
        if (::pipe(_wake) != 0) _wake[0] = _wake[1] = -1;
        _thread = std::thread([this] { serve(); });
    }
    ~FakeSpectrometer() {
        char c = 1;
        if (::write(_wake[1], &c, 1) < 0) {
        }
        _thread.join();
        ::close(_listen);
        ::close(_wake[0]);
        ::close(_wake[1]);
    }

    int port() const { return _port; }
    // Queues the replies to the next lines; after them every line gets "OK\r\n".
    void reply(std::vector<std::string> replies) {
        std::lock_guard<std::mutex> g(_lock);
        for (auto& r : replies) _replies.push_back(std::move(r));
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> g(_lock);
        return _lines;
    }
    int connections() {
        std::lock_guard<std::mutex> g(_lock);
        return _connections;
    }
    bool waitForConnections(int n) {
        std::unique_lock<std::mutex> g(_lock);
        return _cv.wait_for(g, std::chrono::seconds(5), [&] { return _connections >= n; });
    }

private:
    void serve() {
        int conn = -1;
        std::string pending;
        for (;;) {
            pollfd p[2] = {{_wake[0], POLLIN, 0}, {conn >= 0 ? conn : _listen, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) continue;
            if (p[0].revents) break;
            if (!p[1].revents) continue;
            if (conn < 0) {
                conn = ::accept(_listen, nullptr, nullptr);
                std::lock_guard<std::mutex> g(_lock);
                ++_connections;
                _cv.notify_all();
                continue;
            }
            char buf[4096];
            ssize_t n = ::recv(conn, buf, sizeof buf, 0);
            if (n <= 0) {
                ::close(conn);
                conn = -1;
                continue;
            }
            pending.append(buf, static_cast<size_t>(n));
            size_t lf;
            while (conn >= 0 && (lf = pending.find('\n')) != std::string::npos) {
                std::string line = pending.substr(0, lf + 1);
                pending.erase(0, lf + 1);
                std::string answer = "OK\r\n";
                {
                    std::lock_guard<std::mutex> g(_lock);
                    _lines.push_back(line);
                    if (!_replies.empty()) {
                        answer = _replies.front();
                        _replies.pop_front();
                    }
                }
                if (answer == SILENT) continue;
                if (answer == CLOSE) {
                    ::close(conn);
                    conn = -1;
                    break;
                }
                if (::send(conn, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) {
                }
            }
        }
        if (conn >= 0) ::close(conn);
    }

    int _listen = -1;
    int _wake[2] = {-1, -1};
    int _port = 0;
    std::thread _thread;
    std::mutex _lock;
    std::condition_variable _cv;
    std::deque<std::string> _replies;  // guarded by _lock
    std::vector<std::string> _lines;   // guarded by _lock
    int _connections = 0;              // guarded by _lock
};

Row _csRows[] = {
    {"Horiba", FEATURE, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"HorHost", HOST, 32, 0, mpCsSet, mpCsGet, mpInvalid},
    {"HorPort", PORT, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"HorCmd", COMMAND, 0, 0, mpCsHoriba, mpCsGet, mpInvalid},
    {"HorConnected", CONNECTED, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"HorResult", RESULT, 0, 0, mpCsHoriba, mpCsGet, mpInvalid},
    {"PathRun", PATH, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"PixelDone", PIXEL_DONE, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"SrvMsgId", 4240, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"SrvMsgPar", 4241, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};

Row _ucRows[] = {
    {"PathRun", PATH, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"HorPixel", PIXEL, 0, 0, mpInvalid, mpInvalid, mpCsHoriba},
    {"PixelDone", PIXEL_DONE, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};

class HoribaLink : public ::testing::Test {
protected:
    void SetUp() override {
        trace = std::make_unique<testkit::TraceCapture>(TRACE_FLUSH);
        traceSetFlags(TRACE_FLUSH | TRACE_INFO);
        telSetSink(&sink);
        cs = rowImage(_csRows);
        uc = rowImage(_ucRows);
        metadata = std::make_unique<MetaDataMgr>();
        factory = std::make_unique<ProcFactory>(nullptr, uc.get(), cs.get(), metadata.get());
        horibaReset();
        cs->getElement(FEATURE)->setInt32(1, 0);
        setHost("127.0.0.1");
        cs->getElement(PORT)->setInt32(server.port(), 0);
    }
    void TearDown() override {
        horibaReset();
        factory.reset();
        telSetSink(nullptr);
        trace.reset();
    }

    void setHost(const std::string& host) {
        GenericDate* el = cs->getElement(HOST);
        for (int i = 0; i < 32; ++i) el->setInt32(0, i);
        for (size_t i = 0; i < host.size(); ++i) {
            int w = static_cast<int>(i / 4);
            uint32_t v = static_cast<uint32_t>(el->getInt32(w));
            v |= static_cast<uint32_t>(static_cast<unsigned char>(host[i])) << (24 - 8 * (i % 4));
            el->setInt32(static_cast<int32_t>(v), w);
        }
    }
    void command(int value) {
        UcTelegram t = tgSet(COMMAND, 0, value, 5);
        factory->processCsTelegram(&t, 7);
    }
    void pixel(int p) {
        UcTelegram t = tgTell(PIXEL, 0, p);
        factory->processUcTelegram(&t);
    }
    // One round of the spectrometer thread: the tick and the delivery of its result.
    int round() {
        int r = horibaTick();
        if (r != 0) {
            UcTelegram t = tgSet(RESULT, 0, r);
            factory->processCsTelegram(&t, 0);
        }
        return r;
    }
    void connect() {
        command(1);
        ASSERT_EQ(HoribaResult::Connected, round());
        ASSERT_TRUE(server.waitForConnections(1));
    }
    int csValue(int addr) { return cs->getElement(addr)->getInt32(0); }
    std::vector<int> messageCodes() const { return sink.messageCodes(); }
    // The lines the server received, less the command number in front.
    std::vector<std::string> commands() {
        std::vector<std::string> out;
        for (const std::string& l : server.lines()) {
            out.push_back(l.rfind("Marlo", 0) == 0 && l.size() > 10 ? l.substr(10) : l);
        }
        return out;
    }

    FakeSpectrometer server;
    RecordingSink sink;
    std::unique_ptr<testkit::TraceCapture> trace;
    std::unique_ptr<DataModel> cs, uc;
    std::unique_ptr<MetaDataMgr> metadata;
    std::unique_ptr<ProcFactory> factory;
};

TEST_F(HoribaLink, ConnectCommandConnectsAndReportsTheStateBack) {
    command(1);
    EXPECT_EQ(0, csValue(COMMAND));
    auto acks = sink.find(UC_ACK, COMMAND);
    ASSERT_EQ(1u, acks.size());
    EXPECT_EQ(0, acks[0].value(1));
    EXPECT_EQ(5, acks[0].t.CNo);

    EXPECT_EQ(HoribaResult::Connected, round());
    EXPECT_TRUE(server.waitForConnections(1));
    EXPECT_TRUE(horibaGetConnected());
    EXPECT_EQ(1, csValue(CONNECTED));
    ASSERT_FALSE(sink.find(UC_ACK, CONNECTED).empty());
    EXPECT_EQ(1, sink.find(UC_ACK, CONNECTED).back().value(1));
    EXPECT_EQ(0, csValue(COMMAND));
    EXPECT_TRUE(
        trace->contains("Horiba client: Connecting to 127.0.0.1:" + std::to_string(server.port())));

    // A second connect while connected only reports the connection again.
    command(1);
    EXPECT_EQ(HoribaResult::Connected, round());
    EXPECT_EQ(1, server.connections());
}

TEST_F(HoribaLink, TickOnItsOwnThreadTakesJobsPostedFromAnother) {
    std::atomic<int> result{0};
    std::thread spectrometer([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int r = 0;
        while (r == 0 && std::chrono::steady_clock::now() < deadline) r = horibaTick();
        result = r;
    });
    command(1);
    spectrometer.join();
    EXPECT_EQ(HoribaResult::Connected, result.load());
    EXPECT_TRUE(server.waitForConnections(1));
}

TEST_F(HoribaLink, ConnectFailuresGiveResultOne) {
    int closedPort;
    {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        closedPort = ntohs(a.sin_port);
        ::close(s);
    }
    struct Case {
        const char* host;
        int port;
        const char* trace;
    } cases[] = {
        {"", server.port(), "Horiba client: Hostname not initialized"},
        {"127.0.0.1", 0, "Horiba client: Portnumber not initialized"},
        {"127.0.0.1", 70000, "Horiba client: Portnumber not initialized"},
        {"127.0.0.1", closedPort, "Horiba client: connect() failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        setHost(c.host);
        cs->getElement(PORT)->setInt32(c.port, 0);
        cs->getElement(PATH)->setInt32(1, 0);
        sink.clear();
        command(1);
        EXPECT_EQ(HoribaResult::Failed, round());
        EXPECT_TRUE(trace->contains(c.trace));
        EXPECT_FALSE(horibaGetConnected());
        EXPECT_EQ(0, csValue(CONNECTED));
        // A failed link stops the running path.
        EXPECT_EQ(0, csValue(PATH));
        EXPECT_EQ(std::vector<int>{SYNC_LOST}, messageCodes());
    }
    EXPECT_EQ(0, server.connections());
}

TEST_F(HoribaLink, AnswersAreGoodWhenTheyContainOk) {
    connect();
    struct Case {
        const char* answer;
        int result;
    } cases[] = {
        {"OK\r\n", HoribaResult::PixelAccepted}, {"BOOKED\n", HoribaResult::PixelAccepted},
        {"ERR\r\n", HoribaResult::Failed},       {"ok\r\n", HoribaResult::Failed},
        {"O\nK\n", HoribaResult::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        server.reply({c.answer});
        pixel(1);
        EXPECT_EQ(c.result, round());
    }
    EXPECT_TRUE(trace->contains("Horiba client: Bad response: 'ERR'"));
    EXPECT_TRUE(trace->contains("Horiba client recv: OK.\n"));
    // The link stays up: a bad answer is no broken connection.
    EXPECT_TRUE(horibaGetConnected());
    EXPECT_EQ(1, server.connections());
}

TEST_F(HoribaLink, AcceptedPixelTriggerSetsItsFlagOnBothSides) {
    connect();
    sink.clear();
    pixel(3);
    EXPECT_EQ(HoribaResult::PixelAccepted, round());
    EXPECT_EQ(1, csValue(PIXEL_DONE));
    ASSERT_EQ(1u, sink.find(UC_ACK, PIXEL_DONE).size());
    // Sent even though the controller image may hold 1 already.
    int sets = 0;
    for (const auto& t : sink.toController) sets += t.Addr == PIXEL_DONE && t.Data[0] == 1;
    EXPECT_EQ(1, sets);
    EXPECT_TRUE(messageCodes().empty());
}

TEST_F(HoribaLink, BadAnswerWhileAPathRunsAbortsIt) {
    connect();
    cs->getElement(PATH)->setInt32(1, 0);
    sink.clear();
    server.reply({"ERR\r\n"});
    pixel(4);
    EXPECT_EQ(HoribaResult::Failed, round());
    EXPECT_EQ(0, csValue(PATH));
    bool stopped = false;
    for (const auto& t : sink.toController) stopped |= t.Addr == PATH && t.Data[0] == 0;
    EXPECT_TRUE(stopped);
    EXPECT_EQ(std::vector<int>{SYNC_LOST}, messageCodes());
    EXPECT_EQ(1, csValue(CONNECTED));
}

TEST_F(HoribaLink, SilenceAndPartialAnswersEndAtTheTimeOut) {
    connect();
    horibaSetPixelTimeout(50);
    server.reply({SILENT});
    pixel(1);
    EXPECT_EQ(HoribaResult::Failed, round());
    EXPECT_TRUE(trace->contains("Horiba client: Response timeout"));

    // A part of an answer is judged as it is, and traced whole.
    server.reply({"OK"});
    pixel(2);
    EXPECT_EQ(HoribaResult::PixelAccepted, round());
    EXPECT_TRUE(trace->contains("Horiba client recv: OK.\n"));
    server.reply({"E"});
    pixel(3);
    EXPECT_EQ(HoribaResult::Failed, round());
    EXPECT_TRUE(trace->contains("Horiba client: Bad response: 'E'"));
}

TEST_F(HoribaLink, OverlongAnswerIsRefused) {
    connect();
    server.reply({std::string(1500, 'K') + "OK\n"});
    pixel(1);
    EXPECT_EQ(HoribaResult::Failed, round());
    EXPECT_TRUE(trace->contains("Horiba client: receive buffer overflow"));
}

TEST_F(HoribaLink, PointListSendsEveryPointAndStopsAtTheFirstBadAnswer) {
    connect();
    const int xs[] = {100000, 250000, -50000};
    const int ys[] = {200000, 12344, 0};
    horibaSendPointList(xs, ys, 0, 0, 3);
    EXPECT_EQ(HoribaResult::PointsAccepted, round());
    std::vector<std::string> expected = {"SetPointList 3 66 um\n", "1.0000 2.0000\n",
                                         "2.5000 0.1234\n", "-0.5000 0.0000\n"};
    EXPECT_EQ(expected, commands());

    // Pixels count from the first trigger after the list.
    pixel(10);
    EXPECT_EQ(HoribaResult::PixelAccepted, round());
    pixel(15);
    EXPECT_EQ(HoribaResult::PixelAccepted, round());
    auto lines = commands();
    ASSERT_EQ(6u, lines.size());
    EXPECT_EQ("StartRamanMeasurement 0\n", lines[4]);
    EXPECT_EQ("StartRamanMeasurement 5\n", lines[5]);

    server.reply({"OK\r\n", "ERR\r\n"});
    horibaSendPointList(xs, ys, 0, 0, 3);
    EXPECT_EQ(HoribaResult::Failed, round());
    EXPECT_EQ(8u, server.lines().size());  // list line and first point only
}

TEST_F(HoribaLink, GridLineCarriesOriginStepsAndAngle) {
    connect();
    // Origin (1, 2) um, first row to (4, 6) um: 5 um long; first column 3 um long.
    const int xs[] = {100000, 400000, 100000};
    const int ys[] = {200000, 600000, 500000};
    horibaSendPointList(xs, ys, 6, 4, -1);
    EXPECT_EQ(HoribaResult::PointsAccepted, round());
    ASSERT_EQ(1u, commands().size());
    EXPECT_EQ("SetPointGrid 1.0000 2.0000 1.0000 1.0000 6 4 0.9273 BOOKWISE um\n", commands()[0]);
    const std::string line = server.lines()[0];
    EXPECT_TRUE(line.rfind("Marlo", 0) == 0 && line[9] == ' ') << line;

    horibaSendPointList(xs, ys, 0, 0, 0);  // nothing to send
    EXPECT_EQ(HoribaResult::Nothing, horibaTick());
}

TEST_F(HoribaLink, NewerJobReplacesOneNotYetTaken) {
    connect();
    pixel(1);
    pixel(9);
    EXPECT_EQ(HoribaResult::PixelAccepted, round());
    EXPECT_EQ(HoribaResult::Nothing, horibaTick());
    EXPECT_EQ(std::vector<std::string>{"StartRamanMeasurement 8\n"}, commands());
}

TEST_F(HoribaLink, DisconnectLogsOutAndCloses) {
    connect();
    command(2);
    EXPECT_EQ(HoribaResult::Disconnected, round());
    EXPECT_EQ(std::vector<std::string>{"Logout\n"}, commands());
    EXPECT_TRUE(trace->contains("Horiba client: Disconnecting"));
    EXPECT_FALSE(horibaGetConnected());
    EXPECT_EQ(0, csValue(CONNECTED));
}

TEST_F(HoribaLink, ClosedConnectionEndsTheLinkThroughALogout) {
    connect();
    server.reply({CLOSE});
    pixel(1);
    EXPECT_EQ(HoribaResult::Failed, round());
    // The next line cannot go out: the tick posts the logout itself.
    pixel(2);
    EXPECT_EQ(HoribaResult::Failed, round());
    EXPECT_EQ(HoribaResult::Disconnected, round());
    EXPECT_FALSE(horibaGetConnected());
    EXPECT_EQ(0, csValue(CONNECTED));
}

TEST_F(HoribaLink, CommandsWithoutTheFeatureOrUnknownOnlyTrace) {
    struct Case {
        int feature;
        int value;
        const char* trace;
    } cases[] = {
        {0, 1, "Horiba client: Feature is not available"},
        {1, -999, "Horiba client: Feature is not available"},
        {1, 7, "Horiba client: Invalid command: 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        cs->getElement(FEATURE)->setInt32(c.feature, 0);
        sink.clear();
        command(c.value);
        EXPECT_TRUE(trace->contains(c.trace));
        EXPECT_EQ(0, csValue(COMMAND));
        ASSERT_EQ(1u, sink.find(UC_ACK, COMMAND).size());
        EXPECT_EQ(HoribaResult::Nothing, horibaTick());
    }
    EXPECT_FALSE(trace->contains("Connecting"));
    EXPECT_EQ(0, server.connections());
}

TEST_F(HoribaLink, PixelTriggerWithoutLinkAbortsThePath) {
    cs->getElement(PATH)->setInt32(1, 0);
    pixel(-1);  // no pixel: nothing at all
    EXPECT_EQ(1, csValue(PATH));
    EXPECT_TRUE(messageCodes().empty());
    pixel(7);
    EXPECT_EQ(0, csValue(PATH));
    EXPECT_EQ(std::vector<int>{SYNC_LOST}, messageCodes());
    EXPECT_EQ(HoribaResult::Nothing, horibaTick());
}

TEST_F(HoribaLink, OtherAddressesAreRefused) {
    ProcCsHoriba proc(300);
    proc.setContext(&factory->context());
    UcTelegram set = tgSet(CONNECTED, 0, 1);
    proc.processCsTelegram(&set, 7);
    EXPECT_TRUE(proc.isFinished());
    ProcCsHoriba proc2(301);
    proc2.setContext(&factory->context());
    UcTelegram tell = tgTell(PIXEL_DONE, 0, 1);
    proc2.processUcTelegram(&tell);
    EXPECT_TRUE(proc2.isFinished());
    EXPECT_EQ((std::vector<int>{MSG_ASSERTION, MSG_ASSERTION}), messageCodes());
    EXPECT_EQ(HoribaResult::Nothing, horibaTick());
}

}  // namespace

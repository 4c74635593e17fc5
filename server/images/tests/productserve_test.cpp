// Every product the run script serves, end to end: appserver as a child process
// on the built-in simulator with the product specification from products/, its
// telegrams to the controller traced, and a client on loopback.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/params.h"
#include "base/telegram.h"
#include "base/testkit/childserver.h"
#include "base/testkit/loopback.h"
#include "base/testkit/wait.h"
#include "base/trace.h"
#include "server/engine/procedure.h"

using testkit::ChildServer;
using testkit::makeGet;
using testkit::makeSet;
using testkit::TelClient;

namespace {

// One telegram the server sends to the controller.
struct Sent {
    char op;  // 'G' or 'S'
    int addr;
    int index;
    bool operator==(const Sent& o) const {
        return op == o.op && addr == o.addr && index == o.index;
    }
};

std::ostream& operator<<(std::ostream& os, const Sent& s) {
    return os << (s.op == 'G' ? "GET " : "SET ") << s.addr << "[" << s.index << "]";
}

// count indexes of each address, in turn.
void add(std::vector<Sent>* out, char op, std::initializer_list<int> addresses, int count = 1) {
    for (int a : addresses) {
        for (int i = 0; i < count; ++i) out->push_back({op, a, i});
    }
}

// The GETs and SETs of the controller-send trace lines, in order.
std::vector<Sent> controllerSends(const std::string& output) {
    static const std::regex line("UC Send: (GET|SET) +Len=\\d+ Addr=([0-9a-f]+) Ind=(-?\\d+)");
    std::vector<Sent> out;
    for (std::sregex_iterator it(output.begin(), output.end(), line), end; it != end; ++it) {
        out.push_back(
            {(*it)[1].str()[0], std::stoi((*it)[2].str(), nullptr, 16), std::stoi((*it)[3].str())});
    }
    return out;
}

// Whether got holds expected in order, with anything in between; else the
// position in expected of the first one missing is in *missing.
bool inOrder(const std::vector<Sent>& expected, const std::vector<Sent>& got, size_t* missing) {
    size_t at = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        while (at < got.size() && !(got[at] == expected[i])) ++at;
        if (at == got.size()) {
            *missing = i;
            return false;
        }
        ++at;
    }
    return true;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes products/<name>.qdx into the server's run folder with a free port in place of
// the file's own, which may be taken; the file name in the folder.
std::string placeSpec(const ChildServer& server, const std::string& name) {
    std::string spec = readFile(std::string(PRODUCTS_DIR) + "/" + name + ".qdx");
    if (spec.empty()) return "";
    spec = std::regex_replace(spec, std::regex("Port=\"\\d+\""),
                              "Port=\"" + std::to_string(testkit::freePort()) + "\"");
    const std::string file = name + ".qdx";
    server.writeFile(file, spec);
    return file;
}

auto ackOf(int addr, int cno) {
    return [addr, cno](const UcTelegram& t) {
        return t.OpCode == UC_ACK && t.Addr == addr && t.CNo == cno;
    };
}

struct ProductCase {
    const char* name;      // products/<name>.qdx
    const char* caption;   // its Caption
    int32_t hardwareType;  // what the simulator answers at 359
    int plainAddr;         // a parameter a client sets and reads back
    std::vector<Sent> startUp;
    bool timeTagModule;
    bool correlationSwitch = true;  // the image holds the module's switch 923
    // Values the simulator gives the product, read at start-up and then answered
    // from the image: address and value.
    std::vector<std::pair<int, int32_t>> readAtStart = {};
    int plainIndex = 0;                // the index of plainAddr set
    std::vector<Sent> neverSent = {};  // answered from the image instead
};

std::vector<ProductCase> productCases() {
    constexpr int CHANNELS = 8;
    // The device words 2147, 2148 and 2154 are read at start-up; nothing interprets them.
    const std::initializer_list<int> CHANNEL_ROWS = {Param::ChanConnect, Param::ChanADC,
                                                     Param::ChanPoints, Param::ChanAverage};
    std::vector<ProductCase> cases;

    ProductCase core{
        "core", "Core controller", static_cast<int32_t>(0xFFFFFFFEu), Param::LogMessage, {}, false};
    add(&core.startUp, 'G', {Param::GetHwType, Param::AdSampleClk});
    cases.push_back(core);

    ProductCase tolvo{"tolvo", "Tolvo time tagger", 0x6400, Param::TdcUserClock, {}, true};
    add(&tolvo.startUp, 'G', {Param::GetHwType, Param::AdSampleClk});
    add(&tolvo.startUp, 'G',
        {Param::FexaSigCond, Param::FexaExtTerm, Param::FexaExtThrs, Param::FexaExtSlop}, 5);
    add(&tolvo.startUp, 'S', CHANNEL_ROWS, CHANNELS);
    add(&tolvo.startUp, 'S', {Param::TdcRunReq});
    cases.push_back(tolvo);

    ProductCase vevari2{"vevari2", "Vevari2 time tagger", 0x6900, Param::TdcUserClock, {}, true};
    add(&vevari2.startUp, 'G', {Param::GetHwType, Param::AdSampleClk, 2154});
    add(&vevari2.startUp, 'G', {Param::FexaExtTerm, Param::FexaExtThrs, Param::FexaExtSlop}, 33);
    add(&vevari2.startUp, 'G', {Param::TdcCalibState, 2147}, 2);
    add(&vevari2.startUp, 'G', {2148});
    add(&vevari2.startUp, 'S', CHANNEL_ROWS, CHANNELS);
    add(&vevari2.startUp, 'S', {Param::TdcRunReq});
    cases.push_back(vevari2);

    // Pivra answers its sample clock from the image; it has no controller-side row.
    ProductCase pivra{"pivra", "Pivra time tagger", 0x6100, Param::TdcExp, {}, true};
    pivra.correlationSwitch = false;
    add(&pivra.startUp, 'G', {Param::GetHwType});
    add(&pivra.startUp, 'G',
        {Param::FexaSigCond, Param::FexaExtTerm, Param::FexaExtThrs, Param::FexaExtSlop}, 8);
    add(&pivra.startUp, 'S', CHANNEL_ROWS, CHANNELS);
    add(&pivra.startUp, 'S', {Param::TdcRunReq, Param::TdcTerm});
    cases.push_back(pivra);

    // Odrin reads its exposure exponent, histogram unit and exposure time.
    ProductCase odrin{"odrin", "Odrin instrument", 0x6C00, Param::RampSetting, {}, false};
    add(&odrin.startUp, 'G',
        {Param::GetHwType, Param::AdSampleClk, Param::ExposureExp, Param::HistBinExp,
         Param::HistOffset, Param::HistBins, Param::ExposureTime});
    cases.push_back(odrin);

    // Lomvi reads its histogram unit, its exposure time and a product word.
    ProductCase lomvi{"lomvi", "Lomvi instrument", 0x6500, 16642, {}, false};
    add(&lomvi.startUp, 'G',
        {Param::GetHwType, Param::AdSampleClk, Param::HistBinExp, Param::HistOffset,
         Param::HistBins, Param::ExposureTime, 16896});
    lomvi.readAtStart = {{Param::ExposureTime, 100},
                         {Param::HistBins, 512},
                         {Param::HistBinExp, 5},
                         {Param::HistOffset, 8192}};
    cases.push_back(lomvi);

    // Nelko reads its channels' triggers (each filling in the data group), signals,
    // points and averaging, then the sample clock; its averaging switch 53 is the
    // server's and answered from the image.
    ProductCase nelko{"nelko", "Nelko scanner", 0x6700, 20480, {}, false};
    add(&nelko.startUp, 'G', {Param::GetHwType});
    add(&nelko.startUp, 'G', CHANNEL_ROWS, CHANNELS);
    add(&nelko.startUp, 'G', {Param::AdSampleClk});
    nelko.readAtStart = {{Param::ChanDGroup, 4}};  // the group of trigger 0
    add(&nelko.neverSent, 'G', {Param::ChanAvgMax}, CHANNELS);
    cases.push_back(nelko);

    ProductCase mox{"mox", "Mox lamp house", 0x7300, 13059, {}, false};
    add(&mox.startUp, 'G', {Param::GetHwType, Param::AdSampleClk});
    cases.push_back(mox);

    ProductCase tevn{"tevn", "Tevn instrument", 0x7200, 683, {}, false};
    add(&tevn.startUp, 'G', {Param::GetHwType, Param::AdSampleClk});
    cases.push_back(tevn);

    // The positioners set their channels at start-up through the channel procedure.
    ProductCase vorm{"vorm", "Vorm positioner", 0x4500, 12288, {}, false};
    add(&vorm.startUp, 'G', {Param::GetHwType, Param::AdSampleClk});
    add(&vorm.startUp, 'S', CHANNEL_ROWS, CHANNELS);
    vorm.plainIndex = 2;  // the third axis
    cases.push_back(vorm);

    ProductCase vormb{"vormb", "Vormb positioner", 0x4600, 12288, vorm.startUp, false};
    vormb.plainIndex = 2;
    cases.push_back(vormb);

    ProductCase keltb{"keltb", "Keltb positioner", 0x9100, 1045, vorm.startUp, false};
    keltb.plainIndex = 2;
    cases.push_back(keltb);

    // Kelta's sample clock is the server's; it sets its axes' logging first.
    ProductCase kelta{"kelta", "Kelta positioner", 0x4700, 1024, {}, false};
    add(&kelta.startUp, 'G', {Param::GetHwType});
    add(&kelta.startUp, 'S', {1}, 7);  // Logging
    add(&kelta.startUp, 'S', CHANNEL_ROWS, CHANNELS);
    kelta.plainIndex = 6;
    cases.push_back(kelta);

    // Raxi sets its one-value sample time and sync switch and the three batch times.
    ProductCase raxi{"raxi", "Raxi sensor", 0x8100, 1643, {}, false};
    add(&raxi.startUp, 'G',
        {Param::GetHwType, Param::AdSampleClk, 1540, Param::RaxiLambda1, Param::RaxiLambda2,
         Param::RaxiAngleAv, 1809, 1815});
    add(&raxi.startUp, 'S', {Param::RaxiSampleTime, Param::RaxiSyncEn});
    add(&raxi.startUp, 'S', {Param::RaxiBatAvg}, 3);
    cases.push_back(raxi);

    ProductCase zeph{"zeph", "Zeph instrument", 0x8500, 1873, {}, false};
    add(&zeph.startUp, 'G', {Param::GetHwType, Param::AdSampleClk, Param::ZephSample, 1815, 2129});
    cases.push_back(zeph);

    ProductCase flasher{"flasher", "Controller flasher", 0x7F00, Param::SerialNo, {}, false};
    add(&flasher.startUp, 'G', {Param::GetHwType, Param::AdSampleClk});
    add(&flasher.startUp, 'S', CHANNEL_ROWS, CHANNELS);
    cases.push_back(flasher);
    return cases;
}

}  // namespace

// The bound of each wait below. A product's start-up reads and writes its rows one
// round trip at a time on the simulator, and a client's telegram waits behind them:
// under the thread sanitizer on a loaded machine that takes many seconds.
constexpr int STARTUP_MS = 60000;

namespace {

// Starts the server on the simulator with the product and waits until it serves; the
// port it serves.
void serveOnTheSimulator(ChildServer& server, const std::string& name, int* port) {
    const std::string file = placeSpec(server, name);
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(server.start({"--findsim", "--nonet", "--pspec=" + file, "--ports=50"}));
    *port = server.port(0, STARTUP_MS);
    ASSERT_GT(*port, 0) << server.output();
    ASSERT_NE(std::string::npos, server.waitForText("Starting up UC interface", STARTUP_MS))
        << server.output();
}

}  // namespace

TEST(ProductServe, EachProductStartsUpOnTheSimulatorAndServesItsParameters) {
    for (const ProductCase& c : productCases()) {
        SCOPED_TRACE(c.name);
        ChildServer server{APPSERVER_PATH};
        const std::string file = placeSpec(server, c.name);
        ASSERT_FALSE(file.empty());
        const int traceFlags = TRACE_INFO | TRACE_UC_SEND;
        ASSERT_TRUE(server.start({"--findsim", "--nonet", "--pspec=" + file, "--ports=50",
                                  "--trace=" + std::to_string(traceFlags)}));
        const int port = server.port(0, STARTUP_MS);
        ASSERT_GT(port, 0) << server.output();

        const std::vector<std::string> lines = {
            std::string("Starting ") + c.caption + " Application Server",
            "Starting up CS interface on port " + std::to_string(port), "Devices found: 1",
            "Starting up UC interface"};
        size_t at = 0;
        for (const std::string& l : lines) {
            at = server.waitForText(l, STARTUP_MS, at);
            ASSERT_NE(std::string::npos, at) << l << "\n" << server.output();
        }

        // Start-up: reads in table order, then writes; a channel procedure may add
        // writes of its own in between.
        TelClient client;
        ASSERT_TRUE(client.connect(port));
        UcTelegram ack;
        ASSERT_TRUE(client.send(makeGet(Param::GetHwType, 0, 1)));
        ASSERT_TRUE(client.waitFor(ackOf(Param::GetHwType, 1), &ack, STARTUP_MS))
            << server.output();
        EXPECT_EQ(c.hardwareType, ack.Data[1]);

        ASSERT_TRUE(client.send(makeSet(c.plainAddr, c.plainIndex, 7, 2)));
        ASSERT_TRUE(client.waitFor(ackOf(c.plainAddr, 2), &ack, STARTUP_MS));
        EXPECT_EQ(UC_REASON_OK, ack.Data[0]);
        EXPECT_EQ(7, ack.Data[1]);
        ASSERT_TRUE(client.send(makeGet(c.plainAddr, c.plainIndex, 3)));
        ASSERT_TRUE(client.waitFor(ackOf(c.plainAddr, 3), &ack, STARTUP_MS));
        EXPECT_EQ(7, ack.Data[1]);

        size_t missing = 0;
        std::vector<Sent> sent;
        testkit::waitUntil(
            [&] {
                sent = controllerSends(server.output());
                return inOrder(c.startUp, sent, &missing);
            },
            STARTUP_MS);
        EXPECT_TRUE(inOrder(c.startUp, sent, &missing))
            << "missing or out of order: " << c.startUp[missing] << "\n"
            << server.output();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ((Sent{'G', Param::GetHwType, 0}), sent.front())
            << "the hardware type is read first";

        for (const Sent& s : c.neverSent) {
            EXPECT_TRUE(std::find(sent.begin(), sent.end(), s) == sent.end()) << s;
        }

        int cno = 10;
        for (const auto& start : c.readAtStart) {
            SCOPED_TRACE(start.first);
            ASSERT_TRUE(client.send(makeGet(start.first, 0, ++cno)));
            ASSERT_TRUE(client.waitFor(ackOf(start.first, cno), &ack, STARTUP_MS));
            EXPECT_EQ(start.second, ack.Data[1]);
        }

        if (c.timeTagModule) {
            // The module corrects the bins per side at its next update and tells all.
            if (c.correlationSwitch) {
                ASSERT_TRUE(client.send(makeSet(Param::FexaCorrRun, 0, 1, 4)));
            }
            ASSERT_TRUE(client.send(makeSet(Param::FexaBinCnt, 0, 5, 5)));
            ASSERT_TRUE(client.waitFor(
                [](const UcTelegram& t) {
                    return t.OpCode == UC_ACK && t.Addr == Param::FexaBinCnt && t.Data[1] == 16;
                },
                &ack, STARTUP_MS))
                << server.output();
            ASSERT_TRUE(client.send(makeGet(Param::FexaBinCnt, 0, 6)));
            ASSERT_TRUE(client.waitFor(ackOf(Param::FexaBinCnt, 6), &ack, STARTUP_MS));
            EXPECT_EQ(16, ack.Data[1]);
        }
    }
}

namespace {

// Every product specification in products/, by name.
std::vector<std::string> productNames() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(PRODUCTS_DIR)) {
        if (entry.path().extension() == ".qdx") names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The histogram a product's own server module publishes on a data channel.
struct ModuleChannel {
    const char* product;
    int channel;
    int values;  // per histogram
};
// Odrin's start-stop histogram: both halves of its 256 bins.
const ModuleChannel MODULE_CHANNELS[] = {{"odrin", 16, 2 * 256}};

// How long a product is served: a few of its modules' one-second updates.
constexpr int SERVE_MS = 5000;

class ProductOnTheSimulator : public ::testing::TestWithParam<std::string> {};

}  // namespace

// Nothing the server does by itself while it serves a product may trip its own
// checks: such a failure reaches every client as message 16.
TEST_P(ProductOnTheSimulator, ServesWithoutAnInternalCheckFailure) {
    const std::string name = GetParam();
    ChildServer server{APPSERVER_PATH};
    int port = 0;
    ASSERT_NO_FATAL_FAILURE(serveOnTheSimulator(server, name, &port));

    const ModuleChannel* module = nullptr;
    for (const ModuleChannel& m : MODULE_CHANNELS) {
        if (name == m.product) module = &m;
    }
    // A subscribed client no longer sees broadcasts, so the messages go to another.
    TelClient control, data;
    ASSERT_TRUE(control.connect(port));
    ASSERT_TRUE(data.connect(port));
    if (module) {
        ASSERT_TRUE(data.send(testkit::makeChrq(UcAddr::CHRQ_SUBSCRIBE, module->channel)));
    }

    const auto assertion = [](const UcTelegram& t) {
        return t.OpCode == UC_ACK && t.Addr == UcAddr::MSG_CODE && t.Data[1] == MSG_ASSERTION;
    };
    EXPECT_FALSE(control.waitFor(assertion, nullptr, SERVE_MS)) << server.output();
    const std::string out = server.output();
    EXPECT_EQ(std::string::npos, out.find("Invalid id")) << out;

    if (module) {
        SCOPED_TRACE(module->channel);
        const auto whole = [module](const UcTelegram& t) {
            return t.OpCode == UC_TELL && t.Addr == UcAddr::DATA_FIRST + module->channel &&
                   t.Index == 0 && (t.Len - UC_MIN_LEN) / 4 == module->values;
        };
        EXPECT_TRUE(data.waitFor(whole, nullptr, STARTUP_MS)) << server.output();
    }
}

INSTANTIATE_TEST_SUITE_P(EveryProduct, ProductOnTheSimulator, ::testing::ValuesIn(productNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

// What a client's display of a data group's channel gets on the simulator: the
// channel joins the group (and so its trigger) and takes one of the product's
// signals, and its data arrive.
TEST(ProductServe, TimeTagProductsStreamTheChannelsOfTheirDataGroups) {
    const struct {
        const char* product;
        int group;  // Id of the group in the product specification
        int signal;
        int channel;
    } cases[] = {{"pivra", 0, 0, 0},     // Stream
                 {"pivra", 0, 0, 7},     // Stream
                 {"tolvo", 0, 0, 0},     // Lifetime image
                 {"tolvo", 1, 1, 5},     // Stream
                 {"vevari2", 1, 1, 1}};  // Stream
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.product << " channel " << c.channel);
        ChildServer server{APPSERVER_PATH};
        int port = 0;
        ASSERT_NO_FATAL_FAILURE(serveOnTheSimulator(server, c.product, &port));

        TelClient control, data;
        ASSERT_TRUE(control.connect(port));
        ASSERT_TRUE(data.connect(port));
        ASSERT_TRUE(data.send(testkit::makeChrq(UcAddr::CHRQ_SUBSCRIBE, c.channel)));
        // The channel procedure answers both to every client, not under the SET's pairing.
        const auto answered = [&c](int addr) {
            return [addr, &c](const UcTelegram& t) {
                return t.OpCode == UC_ACK && t.Addr == addr && t.Index == c.channel;
            };
        };
        ASSERT_TRUE(control.send(makeSet(Param::ChanDGroup, c.channel, c.group, 1)));
        ASSERT_TRUE(control.waitFor(answered(Param::ChanDGroup), nullptr, STARTUP_MS));
        ASSERT_TRUE(control.send(makeSet(Param::ChanADC, c.channel, c.signal, 2)));
        ASSERT_TRUE(control.waitFor(answered(Param::ChanADC), nullptr, STARTUP_MS));

        // The time-tag module publishes on channels of its own; these are the
        // controller's samples, tagged with the channel's metadata.
        const int address = UcAddr::DATA_FIRST + c.channel;
        const auto samples = [address](const UcTelegram& t) {
            return t.OpCode == UC_TELL && t.Addr == address && t.Len > UC_MIN_LEN + 4;
        };
        EXPECT_TRUE(data.waitForCount(samples, 3, STARTUP_MS)) << server.output();
    }
}

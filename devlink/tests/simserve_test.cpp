// The built-in simulator behind the real server: appserver as a child process with
// --findsim on loopback, serving a product specification from products/, and
// clients speaking telegrams to it. What the simulator reports must be parameters
// the served product has; anything else the server drops as an invalid device
// telegram and tells every client so.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "base/telegram.h"
#include "base/testkit/childserver.h"
#include "base/testkit/loopback.h"
#include "base/trace.h"

using testkit::ChildServer;
using testkit::makeGet;
using testkit::makeSet;
using testkit::TelClient;

namespace {

// The server's message "Invalid telegram from device ignored; see server log".
constexpr int32_t INVALID_DEVICE_MESSAGE = 18;
// Start-up reads and writes a product's rows one round trip at a time; under the
// thread sanitizer on a loaded machine that takes many seconds.
constexpr int STARTUP_MS = 60000;

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// products/<name>.qdx in the server's run folder, with a free port in place of the
// file's own; the file name, empty when there is no such product.
std::string placeSpec(const ChildServer& server, const std::string& name) {
    std::string spec = readFile(std::string(PRODUCTS_DIR) + "/" + name + ".qdx");
    if (spec.empty()) return "";
    spec = std::regex_replace(spec, std::regex("Port=\"\\d+\""),
                              "Port=\"" + std::to_string(testkit::freePort()) + "\"");
    server.writeFile(name + ".qdx", spec);
    return name + ".qdx";
}

}  // namespace

TEST(SimulatorOnTheServer, ReportsOnlyParametersTheServedProductHas) {
    const struct Case {
        const char* product;
        int setAddr, setIndex, setValue;  // what makes the simulator report
        int dataChannel;                  // its data must have come first; -1: none
        // A read the server takes from the controller: its answer comes behind
        // every report the simulator queued before it.
        int getAddr, getIndex;
    } cases[] = {
        // A channel on the line trigger: each of its data telegrams used to be
        // followed by the scan position (42, 43) and the range edges (725).
        {"tolvo", 48, 0, 1, 0, 678, 0},
        // Nelko's own 388: the status bits 506 to 508 belong to other products.
        {"nelko", 388, 1, 0x1A, -1, 20506, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        ChildServer server{APPSERVER_PATH};
        const std::string file = placeSpec(server, c.product);
        ASSERT_FALSE(file.empty());
        // Client telegrams are traced, so that the trace of the last one shows that
        // all written before it has come.
        const int flags = TRACE_INFO | TRACE_FLUSH | TRACE_CS_RECV;
        ASSERT_TRUE(server.start({"--findsim", "--nonet", "--pspec=" + file, "--ports=50",
                                  "--trace=" + std::to_string(flags)}));
        const int port = server.port(0, STARTUP_MS);
        ASSERT_GT(port, 0) << server.output();
        ASSERT_NE(std::string::npos, server.waitForText("Starting up UC interface", STARTUP_MS))
            << server.output();

        // A subscribed client is left out of broadcasts, so messages go to the other.
        TelClient control, data;
        ASSERT_TRUE(control.connect(port));
        if (c.dataChannel >= 0) {
            ASSERT_TRUE(data.connect(port));
            ASSERT_TRUE(data.send(testkit::makeChrq(UcAddr::CHRQ_SUBSCRIBE, c.dataChannel)));
        }
        ASSERT_TRUE(control.send(makeSet(c.setAddr, c.setIndex, c.setValue, 2)));
        const auto answer = [](int addr, int index) {
            return [addr, index](const UcTelegram& t) {
                return t.OpCode == UC_ACK && t.Addr == addr && t.Index == index;
            };
        };
        ASSERT_TRUE(control.waitFor(answer(c.setAddr, c.setIndex), nullptr, STARTUP_MS));
        if (c.dataChannel >= 0) {
            const int address = UcAddr::DATA_FIRST + c.dataChannel;
            ASSERT_TRUE(data.waitForCount(
                [address](const UcTelegram& t) { return t.OpCode == UC_TELL && t.Addr == address; },
                2, STARTUP_MS))
                << server.output();
        }
        ASSERT_TRUE(control.send(makeGet(c.getAddr, c.getIndex, 3)));
        ASSERT_TRUE(control.waitFor(
            [&c](const UcTelegram& t) {
                return t.OpCode == UC_ACK && t.Addr == c.getAddr && t.CNo == 3;
            },
            nullptr, STARTUP_MS))
            << server.output();
        ASSERT_TRUE(control.send(makeGet(c.getAddr, c.getIndex, 4321)));
        ASSERT_NE(std::string::npos, server.waitForText("CNo=0-4321", STARTUP_MS))
            << server.output();

        EXPECT_EQ(0, control.count([](const UcTelegram& t) {
            return t.OpCode == UC_ACK && t.Addr == UcAddr::MSG_CODE &&
                   t.Data[1] == INVALID_DEVICE_MESSAGE;
        }));
        const std::string out = server.output();
        const size_t refused = out.find("Invalid address in UC TELL");
        EXPECT_EQ(std::string::npos, refused)
            << out.substr(refused, out.find('\n', refused) - refused);
    }
}

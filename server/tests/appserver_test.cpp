// The application server end to end. The first group starts appserver as a child
// process on the built-in simulator (--findsim --nonet, client port on loopback)
// and talks to it as a client would. The second group runs the same entry inside
// the test process on a small product image of its own, for what the core image
// cannot show: soft data channels and a controller that is slow to answer.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "base/telegram.h"
#include "base/testkit/childserver.h"
#include "base/testkit/loopback.h"
#include "base/testkit/scratchdir.h"
#include "base/testkit/wait.h"
#include "productspec/productspec.h"
#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/modules/fexadatagen.h"
#include "server/runtime/mainloop.h"
#include "server/runtime/serverrun.h"
#include "server/tests/servertest.h"

using servertest::ackOf;
using testkit::ChildServer;
using testkit::makeChrq;
using testkit::makeGet;
using testkit::makeSet;
using testkit::TelClient;

namespace {

constexpr int PLAIN = 2;  // a plain parameter of the core image, stored by the server

// Each test gets its own child process, folder and port. A test calls startServing() before it
// uses port, which stays -1 until the server has reported the port it really took.
class AppServer : public ::testing::Test {
protected:
    // Starts the server on the simulator with the fixture product and waits until it
    // serves; false when it did not come up.
    bool startServing(std::vector<std::string> extra = {}, std::vector<std::string> env = {}) {
        // The specification has to be in place before the start, since the server reads it while
        // coming up.
        server.writeFile("e2e.qdx", servertest::productSpecText(specPort));
        std::vector<std::string> args = {"--findsim", "--nonet", "--pspec=e2e.qdx", "--ports=50"};
        // Extra arguments go behind the defaults because the last value of an option counts: an
        // extra --ports=1 replaces the --ports=50 above.
        args.insert(args.end(), extra.begin(), extra.end());
        if (!server.start(args, env)) return false;
        port = server.port();
        // The UC line is the last of the start messages these tests look for and comes after the
        // client port is open, so a client may connect as soon as this returns true.
        return port > 0 && server.waitForText("Starting up UC interface") != std::string::npos;
    }

    ChildServer server{APPSERVER_PATH};
    // The port is only known to be free at this moment. Another program may take it before the
    // server binds, which is why the server may try up to 50 ports and the tests connect to port,
    // not to this one.
    int specPort = testkit::freePort();
    int port = -1;
};

TEST_F(AppServer, StartsOnTheSimulatorAndAnswersSetAndGet) {
    ASSERT_TRUE(startServing()) << server.output();
    const std::string out = server.output();
    const std::vector<std::string> inOrder = {
        "Starting E2E instrument Application Server", "Version 9.8.7 Build ID ",
        "Starting up CS interface on port " + std::to_string(port), "Devices found: 1",
        "Starting up UC interface"};
    size_t at = 0;
    // Each search starts where the previous line was found, so a message that is present but
    // printed too early fails as well. The messages all differ, so starting at the hit itself
    // cannot match the same text twice.
    for (const std::string& line : inOrder) {
        SCOPED_TRACE(line);
        size_t found = out.find(line, at);
        ASSERT_NE(found, std::string::npos) << out;
        at = found;
    }

    TelClient client;
    ASSERT_TRUE(client.connect(port));
    UcTelegram ack;
    // The arguments are address, index, value and the number that comes back in the answer. That
    // number, 5 here, tells this answer from those to other requests.
    ASSERT_TRUE(client.send(makeSet(PLAIN, 0, 1234, 5)));
    ASSERT_TRUE(client.waitFor(ackOf(PLAIN, 5), &ack));
    // An acknowledgement carries the reason in Data[0] and the value in Data[1].
    EXPECT_EQ(ack.Data[0], UC_REASON_OK);
    EXPECT_EQ(ack.Data[1], 1234);

    ASSERT_TRUE(client.send(makeGet(PLAIN, 0, 6)));
    // The GET has a number of its own, 6, so the answer to the SET before it cannot be taken for
    // this one. The 1234 must come from the stored value.
    ASSERT_TRUE(client.waitFor(ackOf(PLAIN, 6), &ack));
    EXPECT_EQ(ack.Data[1], 1234);

    // Not yet read from the controller: the GET goes on to the simulator.
    ASSERT_TRUE(client.send(makeGet(UcAddr::DEVICE_ID, 0, 7)));
    ASSERT_TRUE(client.waitFor(
        [](const UcTelegram& t) { return t.OpCode == UC_ACK && t.Addr == UcAddr::DEVICE_ID; },
        &ack));
    EXPECT_EQ(ack.Data[0], UC_REASON_OK);
    // 999 is the ID the simulator reports. Nothing in this test sets it, so the value can only
    // have come from the controller side.
    EXPECT_EQ(ack.Data[1], 999);
}

// A stop first closes the client connections and then ends the process with 0. The last check
// tells it from a restart, which closes the connections too.
TEST_F(AppServer, StopRequestEndsWithExitCodeZero) {
    ASSERT_TRUE(startServing()) << server.output();
    TelClient client;
    ASSERT_TRUE(client.connect(port));
    ASSERT_TRUE(client.send(makeSet(UcAddr::SHUTDOWN, 0, SrvShut::Stop, 1)));
    EXPECT_TRUE(client.waitClosed(10000));
    EXPECT_EQ(server.waitExit(15000), 0) << server.output();
    EXPECT_NE(server.output().find("Going down for exit ..."), std::string::npos);
    EXPECT_EQ(server.output().find("Going down for restart"), std::string::npos);
}

TEST_F(AppServer, ShutdownSetsItDoesNotServeLeaveTheServerRunning) {
    ASSERT_TRUE(startServing()) << server.output();
    TelClient client;
    ASSERT_TRUE(client.connect(port));
    struct Case {
        int index;
        int value;
    };
    // A shutdown request counts only at index 0 and with a known value. The first two cases have a
    // wrong value at the right index, the last two a right value at a wrong index.
    const Case cases[] = {
        {0, SrvShut::Stop + 7}, {0, 0}, {1, SrvShut::Stop}, {-1, SrvShut::Restart}};
    int cno = 1;
    for (const Case& c : cases)
        ASSERT_TRUE(client.send(makeSet(UcAddr::SHUTDOWN, c.index, c.value, cno++)));
    // This SET is queued behind the four requests, and client telegrams run in order. Its answer
    // therefore proves that they have been processed, and that the server still serves, before the
    // wait for an exit begins.
    ASSERT_TRUE(client.send(makeSet(PLAIN, 0, 3, 50)));
    EXPECT_TRUE(client.waitFor(ackOf(PLAIN, 50), nullptr));
    // A request is carried out within two main-loop rounds of a second.
    EXPECT_EQ(server.waitExit(2500), -1) << server.output();
}

// The process stays the same over a restart; only the run inside it is built anew. Its output
// therefore holds the messages of both runs, and the searches below have to tell them apart.
TEST_F(AppServer, RestartRebuildsTheRunAndServesANewPort) {
    // The pause before a restart is shortened through the server's test seam.
    ASSERT_TRUE(startServing({}, {"APPSERVER_RESTART_PAUSE_MS=50"})) << server.output();
    TelClient client;
    ASSERT_TRUE(client.connect(port));
    ASSERT_TRUE(client.send(makeSet(UcAddr::SHUTDOWN, 0, SrvShut::Restart, 1)));
    // Telegrams right behind the request do not cancel it.
    ASSERT_TRUE(client.send(makeSet(PLAIN, 0, 8, 2)));
    EXPECT_TRUE(client.waitClosed(10000));

    // The offset of this line marks the start of the second run in the output.
    const size_t restart = server.waitForText("Restarting ...", 15000);
    ASSERT_NE(restart, std::string::npos) << server.output();
    EXPECT_NE(server.output().find("Going down for restart ..."), std::string::npos);
    // Asks for the second port the output names; port() without an argument gave the first.
    const int second = server.port(1);
    ASSERT_GT(second, 0) << server.output();
    // Searching from the restart offset keeps the UC line of the first run from satisfying this
    // wait.
    ASSERT_NE(server.waitForText("Starting up UC interface", 10000, restart), std::string::npos);

    TelClient again;
    ASSERT_TRUE(again.connect(second));
    ASSERT_TRUE(again.send(makeSet(PLAIN, 0, 9, 3)));
    UcTelegram ack;
    ASSERT_TRUE(again.waitFor(ackOf(PLAIN, 3), &ack));
    EXPECT_EQ(ack.Data[1], 9);

    // Ends the second run with a normal stop, which shows that shutdown requests still work after
    // a restart and that the exit code is again 0.
    ASSERT_TRUE(again.send(makeSet(UcAddr::SHUTDOWN, 0, SrvShut::Stop, 4)));
    EXPECT_EQ(server.waitExit(15000), 0) << server.output();
}

TEST_F(AppServer, SubscribedClientIsLeftOutOfBroadcasts) {
    ASSERT_TRUE(startServing()) << server.output();
    TelClient data, control;
    ASSERT_TRUE(data.connect(port));
    ASSERT_TRUE(control.connect(port));
    // Subscribing to a channel turns this connection into a data connection, which gets answers to
    // its own requests but no longer the broadcasts of other clients' changes.
    ASSERT_TRUE(data.send(makeChrq(UcAddr::CHRQ_SUBSCRIBE, 3)));

    ASSERT_TRUE(control.send(makeSet(PLAIN, 0, 55, 11)));
    // Waiting for the answer makes sure that the SET has been carried out before the data
    // connection sends its GET. Without it the two connections would race.
    ASSERT_TRUE(control.waitFor(ackOf(PLAIN, 11), nullptr));
    // The server runs client telegrams in order: the broadcast of the SET would have
    // gone out to the data connection before the answer to its own GET.
    ASSERT_TRUE(data.send(makeGet(PLAIN, 0, 12)));
    UcTelegram own;
    ASSERT_TRUE(data.waitFor(ackOf(PLAIN, 12), &own));
    // The 55 proves that the SET took effect, so there was a change to broadcast.
    EXPECT_EQ(own.Data[1], 55);
    // The broadcast would carry the number of the SET, 11, while the connection's own answer
    // carries 12.
    for (const UcTelegram& t : data.received()) EXPECT_NE(t.CNo, 11) << "broadcast reached it";
}

// The core product needs both of its clients, so the loss of one is enough to stop it. The first
// client stays connected until the end of the test for that reason.
TEST_F(AppServer, AutoquitStopsWhenOneOfTwoClientsLeaves) {
    ASSERT_TRUE(startServing({"--autoquit"})) << server.output();
    TelClient first, second;
    ASSERT_TRUE(first.connect(port));
    ASSERT_TRUE(second.connect(port));
    // Both are counted once each has had an answer.
    ASSERT_TRUE(first.send(makeSet(PLAIN, 0, 1, 21)));
    ASSERT_TRUE(first.waitFor(ackOf(PLAIN, 21), nullptr));
    ASSERT_TRUE(second.send(makeSet(PLAIN, 0, 2, 22)));
    ASSERT_TRUE(second.waitFor(ackOf(PLAIN, 22), nullptr));
    ASSERT_NE(server.waitForText("CS Connecting client 1"), std::string::npos);
    // A main-loop round (1 s without server modules) must count both before one goes.
    EXPECT_EQ(server.waitExit(1500), -1) << "stopped with both clients";
    second.close();
    EXPECT_EQ(server.waitExit(10000), 0) << server.output();
    EXPECT_NE(server.output().find("Going down for exit ..."), std::string::npos);
}

// The client may come and go within one main-loop round, so that no round ever counts it. The
// server must still notice that there was one; the case "a client gone before the first count" in
// the autoquit table below checks the same rule on the main loop alone.
TEST_F(AppServer, AutoquitStopsWhenItsOnlyClientLeavesAtOnce) {
    // The arguments the client program starts its server with.
    ASSERT_TRUE(startServing({"--autoquit", "--bootselect", "--trace=4", "--ports=1"}))
        << server.output();
    {
        // The inner block ends the life of the client, which closes its connection right after the
        // connect.
        TelClient client;
        ASSERT_TRUE(client.connect(port));
    }
    EXPECT_EQ(server.waitExit(10000), 0) << "still running after its client left\n"
                                         << server.output();
}

TEST_F(AppServer, BootsTheControllerWithTheProductsBootImage) {
    // A boot time far beyond any budget the main thread can count still makes it
    // wait for the boot instead of taking it for over.
    for (const char* bootTime : {"4", "1000000", "2000000000"}) {
        SCOPED_TRACE(bootTime);
        // Each boot time needs a fresh process and folder, so the server of the fixture stays
        // unused in this test.
        ChildServer child{APPSERVER_PATH};
        const std::string entry =
            std::string(
                "<File Target=\"DSP\" Name=\"dsp.bin\" Address=\"1000\" Mandatory=\"1\" "
                "BootTime=\"") +
            bootTime + "\"/>";
        child.writeFile("e2e.qdx", servertest::productSpecText(specPort, "E2E instrument",
                                                               "0x40000000", entry));
        // The server looks for boot images in the firmware folder below its own, although the
        // specification gives the bare file name. The folder must exist before the file can be
        // written into it.
        ASSERT_EQ(mkdir((child.folder() + "/firmware").c_str(), 0755), 0);
        child.writeFile("firmware/dsp.bin", std::string(300, '\x5a'));
        ASSERT_TRUE(child.start({"--findsim", "--nonet", "--pspec=e2e.qdx"}));
        // The log reports 320 bytes for the file of 300, so the number to expect is not the plain
        // file size.
        const size_t sent = child.waitForText("DSP boot code sent: 320 bytes");
        ASSERT_NE(sent, std::string::npos) << child.output();
        // Starting at the boot message demands the right order: the UC interface may come up only
        // after the image has been sent.
        EXPECT_NE(child.waitForText("Starting up UC interface", 10000, sent), std::string::npos)
            << child.output();
        EXPECT_EQ(child.output().find("Boot timeout"), std::string::npos);
    }
}

// One start that has to fail. The two texts work as a pair: expected names the cause, and absent
// is a message of a later step, or of a wrong diagnosis, that must not show up.
struct FatalCase {
    const char* name;
    const char* specName;  // null: no product specification file
    std::string specText;
    std::vector<std::string> args;
    // When set, the loop replaces specText by one that names a port the test itself holds, so the
    // text given in the table is not used.
    bool occupyPort;
    const char* expected;
    const char* absent;
};

TEST(AppServerStart, FatalFailuresEndWithExitCodeOne) {
    const int specPort = testkit::freePort();
    const std::string good = servertest::productSpecText(specPort);
    std::string portWithText = good;
    const std::string portAttr = "Port=\"" + std::to_string(specPort) + "\"";
    // Without this check a changed layout of the specification would make the replace below throw
    // on npos instead of failing with a clear message.
    ASSERT_NE(portWithText.find(portAttr), std::string::npos);
    // A lenient number parser would read "77x" as 77 and go on, so the attribute has to be refused
    // as a whole.
    portWithText.replace(portWithText.find(portAttr), portAttr.size(), "Port=\"77x\"");
    // How far a start got shows in the messages, which come in the order CS interface, devices
    // found, UC interface. A bad specification must fail before the first of them, a taken client
    // port before the second and a missing boot image before the third. The cases with a bad
    // --ports must end before any bind is tried.
    const std::vector<FatalCase> cases = {
        {"no product specification",
         nullptr,
         "",
         {"--findsim", "--nonet"},
         false,
         "FATAL: No product spec file found.",
         "Starting up CS interface"},
        {"unknown product",
         "e2e.qdx",
         servertest::productSpecText(specPort, "Nowhere box", "0x7654000"),
         {"--findsim", "--nonet", "--pspec=e2e.qdx"},
         false,
         "FATAL: Unknown product 'Nowhere box'.",
         "Starting up CS interface"},
        {"client port beyond 16 bits",
         "e2e.qdx",
         servertest::productSpecText(99999),
         {"--findsim", "--nonet", "--pspec=e2e.qdx"},
         false,
         "FATAL: e2e.qdx line 6: Server: Port 99999 is no port.",
         "Starting up CS interface"},
        {"not a product specification",
         "e2e.qdx",
         "<Nothing/>\n",
         {"--findsim", "--nonet", "--pspec=e2e.qdx"},
         false,
         "FATAL",
         "Starting up CS interface"},
        {"--ports=0",
         "e2e.qdx",
         good,
         {"--findsim", "--nonet", "--pspec=e2e.qdx", "--ports=0"},
         false,
         "FATAL: --ports=0: no port to try.",
         "bind"},
        {"--ports=-1",
         "e2e.qdx",
         good,
         {"--findsim", "--nonet", "--pspec=e2e.qdx", "--ports=-1"},
         false,
         "FATAL: --ports=-1: no port to try.",
         "bind"},
        {"--ports=abc",
         "e2e.qdx",
         good,
         {"--findsim", "--nonet", "--pspec=e2e.qdx", "--ports=abc"},
         false,
         "FATAL: --ports=abc: no port to try.",
         "bind"},
        {"--ports=77x",
         "e2e.qdx",
         good,
         {"--findsim", "--nonet", "--pspec=e2e.qdx", "--ports=77x"},
         false,
         "FATAL: --ports=77x: no port to try.",
         "bind"},
        {"client port with text behind it",
         "e2e.qdx",
         portWithText,
         {"--findsim", "--nonet", "--pspec=e2e.qdx"},
         false,
         "FATAL: e2e.qdx line 6: Server: Port 77x is no port.",
         "Starting up CS interface"},
        {"client port taken",
         "e2e.qdx",
         good,
         {"--findsim", "--nonet", "--pspec=e2e.qdx", "--ports=1"},
         true,
         "FATAL: CS interface closed with return code",
         "Devices found"},
        {"no controller",
         "e2e.qdx",
         good,
         {"--nonet", "--pspec=e2e.qdx", "--tries=1"},
         false,
         "FATAL: Boot failed",
         "Boot timeout"},
        {"boot image missing",
         "e2e.qdx",
         servertest::productSpecText(
             specPort, "E2E instrument", "0x40000000",
             "<File Target=\"DSP\" Name=\"gone.bin\" Address=\"1000\" Mandatory=\"1\"/>"),
         {"--findsim", "--nonet", "--pspec=e2e.qdx"},
         false,
         "FATAL: Failed to read boot code firmware/gone.bin [#6]",
         "Starting up UC interface"},
    };
    for (const FatalCase& c : cases) {
        SCOPED_TRACE(c.name);
        int blocker = -1;
        // The cases are const, so a changed specification needs a copy.
        std::string specText = c.specText;
        if (c.occupyPort) {
            // The port is taken first and then named in the file: a port found free
            // earlier may since have gone to another program of a parallel run.
            blocker = socket(AF_INET, SOCK_STREAM, 0);
            // The port is left at 0, which lets the system choose a free one; getsockname below
            // then tells which it was.
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
            // Listening makes the port count as taken even for a server that sets SO_REUSEADDR,
            // which on Linux could otherwise still bind to it.
            ASSERT_EQ(listen(blocker, 1), 0);
            socklen_t n = sizeof a;
            ASSERT_EQ(getsockname(blocker, reinterpret_cast<sockaddr*>(&a), &n), 0);
            // The port comes in network byte order and is written to the file as a decimal number,
            // so it is converted first. The case also passes --ports=1, which leaves the server no
            // other port to move on to.
            specText = servertest::productSpecText(ntohs(a.sin_port));
        }
        ChildServer server{APPSERVER_PATH};
        // Without a name the folder stays empty of specifications, which is the first case.
        if (c.specName) server.writeFile(c.specName, specText);
        ASSERT_TRUE(server.start(c.args));
        EXPECT_EQ(server.waitExit(20000), 1) << server.output();
        const std::string out = server.output();
        EXPECT_NE(out.find(c.expected), std::string::npos) << out;
        // A fatal start also goes through the ordinary shutdown, so this line must appear beside
        // the error.
        EXPECT_NE(out.find("Going down for exit ..."), std::string::npos) << out;
        EXPECT_EQ(out.find(c.absent), std::string::npos) << out;
        // The port has to stay taken until the server has exited, so the socket is closed only
        // here. It is -1 in the cases that take no port.
        if (blocker >= 0) close(blocker);
    }
}

TEST(AppServerStart, ControllerOfAnotherIdEndsWithItsReasonAndNoBootTimeout) {
    ChildServer server{APPSERVER_PATH};
    server.writeFile("e2e.qdx", servertest::productSpecText(testkit::freePort()));
    server.writeFile("deviceid.txt", "7\n");  // the simulator has another ID
    // With --tries=1 the search for a controller ends after one attempt. The default is 10000, as
    // the options test shows.
    ASSERT_TRUE(server.start({"--findsim", "--nonet", "--pspec=e2e.qdx", "--tries=1"}));
    EXPECT_EQ(server.waitExit(20000), 1) << server.output();
    const std::string out = server.output();
    EXPECT_NE(out.find("Hardware ID 7 expected, ignoring."), std::string::npos) << out;
    EXPECT_NE(out.find("FATAL: Boot failed: No hardware of matching type found [#8]."),
              std::string::npos)
        << out;
    // A controller did answer and was refused for its ID, so reporting a timeout would hide the
    // real reason.
    EXPECT_EQ(out.find("Boot timeout"), std::string::npos) << out;
}

TEST(AppServerStart, HelpAndVersionPrintAndServeNothing) {
    // The help text has to name each of these. Options that take a value are listed with their
    // equals sign, so a help text that shows them as plain switches fails.
    const std::string options[] = {
        "--bootselect", "--autoquit", "--findsim", "--nonet",  "--onnet", "--trace=", "--logto=",
        "--pspec=",     "--ports=",   "--delay=",  "--tries=", "--help",  "--version"};
    struct Case {
        const char* name;
        bool withSpec;
        std::vector<std::string> args;
        bool help;
    } cases[] = {
        {"--help without a product specification", false, {"--help"}, true},
        {"--help beside one", true, {"--findsim", "--nonet", "--help"}, true},
        {"--version", true, {"--findsim", "--nonet", "--version"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildServer server{APPSERVER_PATH};
        if (c.withSpec) {
            server.writeFile("e2e.qdx", servertest::productSpecText(testkit::freePort()));
        }
        ASSERT_TRUE(server.start(c.args));
        EXPECT_EQ(server.waitExit(20000), 0) << server.output();
        const std::string out = server.output();
        if (c.help) {
            // rfind with position 0 can match only at the very start, so it tests for a prefix.
            // Any trace line printed ahead of the usage text would fail here.
            EXPECT_EQ(out.rfind("Usage: appserver", 0), 0u) << out;
            for (const std::string& o : options) EXPECT_NE(out.find(o), std::string::npos) << o;
        } else {
            EXPECT_EQ(out.rfind("appserver Version 9.8.7 Build ID ", 0), 0u) << out;
        }
        // These texts would show that the server began to start, or looked for a specification,
        // before it dealt with the option. The first matters most to the case that has no
        // specification at all.
        for (const char* absent : {"No product spec", "Starting", "FATAL"}) {
            EXPECT_EQ(out.find(absent), std::string::npos) << absent << " in " << out;
        }
    }
}

// --version names the version the start banner names for the same folder and options.
TEST(AppServerStart, VersionSaysWhatTheBannerSaysForTheProductItWouldServe) {
    const std::string spec = servertest::productSpecText(testkit::freePort());
    std::string other = servertest::productSpecText(testkit::freePort());
    // Both version texts are five characters long, so the rest of the specification keeps its
    // place.
    other.replace(other.find("9.8.7"), 5, "1.2.3");
    std::string bare = spec;
    bare.replace(bare.find(" ProgramVersion=\"9.8.7\""), 24, "");
    std::string banner;
    {
        ChildServer server{APPSERVER_PATH};
        server.writeFile("e2e.qdx", spec);
        // No --pspec is given, so the server has to find the file in its folder by itself, just as
        // the first case below expects of --version.
        ASSERT_TRUE(server.start({"--findsim", "--nonet"}));
        const size_t at = server.waitForText("Version ", 20000);
        ASSERT_NE(at, std::string::npos) << server.output();
        // The output arrives in pieces. Waiting for the line end behind the version makes sure the
        // whole line is there before it is cut out.
        ASSERT_NE(server.waitForText("\n", 20000, at), std::string::npos);
        const std::string out = server.output();
        banner = out.substr(at, out.find('\n', at) - at);
        // The banner ends its sentence with a period, which the output of --version does not have.
        if (!banner.empty() && banner.back() == '.') banner.pop_back();
        ASSERT_EQ(banner.rfind("Version 9.8.7 Build ID ", 0), 0u) << out;
    }
    // "Version " takes 8 characters and "9.8.7" the next 5, so the text from 13 on is the build
    // part. "Version 9.8.7 Build ID x" thus becomes "Version v0.2.6 Build ID x", the line expected
    // when no product names a version.
    const std::string own = banner.substr(0, 8) + "v0.2.6" + banner.substr(13);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {"the folder's product", {{"e2e.qdx", spec}}, {"--version"}, banner},
        {"the one --pspec names",
         {{"e2e.qdx", spec}, {"other.qdx", other}},
         {"--pspec=other.qdx", "--version"},
         "Version 1.2.3" + banner.substr(13)},
        {"a product without a version", {{"e2e.qdx", bare}}, {"--version"}, own},
        {"no product", {}, {"--version"}, own},
        {"a product that does not read", {{"e2e.qdx", "<Productspec"}}, {"--version"}, own},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChildServer server{APPSERVER_PATH};
        for (const auto& f : c.files) server.writeFile(f.first, f.second);
        ASSERT_TRUE(server.start(c.args));
        EXPECT_EQ(server.waitExit(20000), 0) << server.output();
        // The whole output is compared, not searched, so a warning about the specification that
        // does not read would fail its case.
        EXPECT_EQ(server.output(), "appserver " + c.line + "\n");
    }
}

TEST(AppServerOptions, ReadsWholeWordsAndPrefixesWithTheirLastValue) {
    struct Case {
        std::vector<const char*> args;
        // A predicate lets each case look only at the options it is about.
        std::function<bool(const ServerOptions&)> holds;
        const char* what;
    };
    // Switches must match as whole words, while options with a value match by their prefix and
    // take what follows it. A port count is checked when it is read, but the result is only noted
    // in portsProblem: --ports=0 sets it, and a later --ports=3 clears it again.
    const std::vector<Case> cases = {
        {{},
         [](const ServerOptions& o) {
             return !o.bootSelect && !o.autoQuit && !o.findSim && o.useNetwork && !o.onNet &&
                    o.traceFlags == 4 && o.ports == 50 && o.delayMs == 1 && o.tries == 10000 &&
                    o.pspec.empty() && o.logTo.empty();
         },
         "defaults"},
        {{"--bootselect", "--autoquit", "--findsim", "--nonet", "--onnet"},
         [](const ServerOptions& o) {
             return o.bootSelect && o.autoQuit && o.findSim && !o.useNetwork && o.onNet;
         },
         "switches"},
        {{"--findsimx", "--nonet=1", "-nonet"},
         [](const ServerOptions& o) { return !o.findSim && o.useNetwork; },
         "switches are whole words"},
        {{"--trace="},
         [](const ServerOptions& o) { return o.traceFlags == 4; },
         "a prefix without a value is ignored"},
        {{"--trace=0"}, [](const ServerOptions& o) { return o.traceFlags == 0; }, "trace 0"},
        {{"--ports=7", "--ports=3"},
         [](const ServerOptions& o) { return o.ports == 3; },
         "the last value counts"},
        {{"--ports=0", "--ports=3"},
         [](const ServerOptions& o) { return o.ports == 3 && o.portsProblem.empty(); },
         "a later port count replaces a bad one"},
        {{"--ports=-3"},
         [](const ServerOptions& o) { return o.portsProblem == "--ports=-3: no port to try"; },
         "no port to try"},
        {{"--ports=77x"},
         [](const ServerOptions& o) {
             return o.ports == 0 && o.portsProblem == "--ports=77x: no port to try";
         },
         "text behind the port count"},
        {{"--help", "--version"},
         [](const ServerOptions& o) { return o.help && o.version; },
         "help and version"},
        {{"--helpme", "-help", "--version=1"},
         [](const ServerOptions& o) { return !o.help && !o.version; },
         "help and version are whole words"},
        {{"--tries=abc"},
         [](const ServerOptions& o) { return o.tries == 0; },
         "no number reads as 0"},
        {{"--pspec=a b.qdx", "--logto=/tmp/x.log", "--delay=10"},
         [](const ServerOptions& o) {
             return o.pspec == "a b.qdx" && o.logTo == "/tmp/x.log" && o.delayMs == 10;
         },
         "texts and numbers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first entry stands for the program name, as in main; the options of the case follow
        // it.
        std::vector<const char*> argv = {"appserver"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_TRUE(c.holds(serverParseOptions(static_cast<int>(argv.size()), argv.data())));
    }
}

// Drives the main loop's decision directly, with made-up client counts and round lengths, so no
// real time passes and no server is needed.
TEST(MainLoopAutoquit, StopsOnceAClientHasBeenMissingForMoreThanHalfASecond) {
    struct Case {
        const char* name;
        int64_t code;
        bool autoQuit;
        int roundMs;
        std::vector<int> clients;        // connected clients seen by each round
        // A round is due when autoQuitDue returns true for it.
        int firstDue;                    // the round (from 0) that stops; -1 none
        bool seenBetweenRounds = false;  // a client came and went before round 0
    };
    const int core = 0x40000000, single = 0x4000;
    // In the first case round 1 is the first to miss a client and round 6, five rounds of 100 ms
    // later, is due; with rounds of 1 s it is already round 2. With no client left there is no
    // grace: {2, 0, 0} is due at round 1. A client that returns restarts the time: in the third
    // case the second gap begins at round 5 and is only 400 ms old at round 9, so nothing is due.
    const std::vector<Case> cases = {
        {"one of two leaves, rounds of 100 ms", core, true, 100, {2, 1, 1, 1, 1, 1, 1, 1}, 6},
        {"one of two leaves, rounds of 1 s", core, true, 1000, {2, 1, 1, 1}, 2},
        {"coming back in time cancels", core, true, 100, {2, 1, 1, 1, 2, 1, 1, 1, 1, 1}, -1},
        {"before any client", core, true, 100, {0, 0, 0, 0, 0, 0, 0, 0, 0}, -1},
        {"one connection is enough for the single-connection product",
         single,
         true,
         100,
         {2, 1, 1, 1, 1, 1, 1, 1, 1},
         -1},
        {"the single-connection product loses its one", single, true, 100, {1, 0, 0, 0}, 1},
        {"both leave together", core, true, 1000, {2, 0, 0}, 1},
        {"the second leaves within the grace of the first", core, true, 100, {2, 1, 1, 0}, 3},
        {"a client gone before the first count", core, true, 1000, {0, 0}, 0, true},
        {"without --autoquit", core, false, 100, {2, 1, 1, 1, 1, 1, 1, 1, 1}, -1},
        {"without --autoquit all may leave", core, false, 100, {2, 0, 0, 0, 0, 0, 0, 0}, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProductSpec spec;
        spec.code = c.code;
        ServerOptions options;
        options.autoQuit = c.autoQuit;
        // The run only points to spec and options. They are declared ahead of it and so outlive
        // both the run and the loop.
        ServerRun run;
        run.spec = &spec;
        run.options = &options;
        // Stands for a client that connected and left between two rounds. With counts of 0
        // throughout, this flag alone makes round 0 due, whereas the case "before any client"
        // never stops.
        run.clientSeen = c.seenBetweenRounds;
        MainLoop loop(&run);
        int firstDue = -1;
        for (size_t round = 0; round < c.clients.size(); ++round) {
            run.clientCount = c.clients[round];
            // The call stands first in the condition, so it is made in each round, also after the
            // first hit. The loop keeps the time a client has been missing from one call to the
            // next.
            if (loop.autoQuitDue(c.roundMs) && firstDue < 0) firstDue = static_cast<int>(round);
        }
        EXPECT_EQ(firstDue, c.firstDue);
    }
}

// ---- in-process runs on a product image of the tests' own ----

constexpr uint64_t SOFT_PRODUCT = 0x20000;
constexpr int SOURCE = 500;  // a value shown on a soft channel
constexpr int UNREAD = 501;  // never set: the soft channel asks the controller
constexpr int SLOW = 369;    // the simulator takes 1.5 s to answer a SET of it
// The channel clients subscribe to. Its data arrives under the address DATA_FIRST + 3.
constexpr int SOFT_CHANNEL = 3;

// The client side of the data model. The last three columns give the procedures for a SET, a GET
// and a TELL; mpInvalid stands where a telegram has no place, such as a GET of SHUTDOWN. The row
// with address -1 closes the table.
GenericDate::DateStatics softCs[] = {
    {"", PLAIN, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"", UcAddr::SOFT_CHANNELS, 2, 0, mpCsSet, mpCsGet, mpInvalid},
    {"", UcAddr::SOFT_ADDRS, 2, 0, mpCsSet, mpCsGet, mpInvalid},
    {"", UcAddr::SOFT_INDEXES, 2, 0, mpCsSet, mpCsGet, mpInvalid},
    {"", UcAddr::SOFT_PERIOD, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"", SOURCE, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"", UNREAD, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"", SLOW, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"", UcAddr::SHUTDOWN, 0, 0, mpIntern, mpInvalid, mpInvalid},
    {"", UcAddr::MSG_CODE, 0, 0, mpInvalid, mpInvalid, mpInvalid},
    {"", UcAddr::MSG_ARG, 0, 0, mpInvalid, mpInvalid, mpInvalid},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};
// The controller side of the same product. Here the TELL column does the work for the ordinary
// values, while SLOW is passed through and its TELLs are ignored.
GenericDate::DateStatics softUc[] = {
    {"", PLAIN, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"", SOURCE, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"", UNREAD, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"", SLOW, 0, GenericDate::FLAG_PASS_THROUGH, mpInvalid, mpInvalid, mpIgnore},
    {"", 371, 0, 0, mpInvalid, mpInvalid, mpIgnore},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};

// The period starts at 0: no soft-channel data until a client sets it.
void softInit(const GenericDate::DateStatics* row, GenericDate* element) {
    // UNREAD gets no value here, which the test of an unread value relies on.
    if (row->address == UcAddr::SOFT_PERIOD) element->setInt32(0, 0);
}

// The factories are found by product code, so SOFT_PRODUCT must equal the code that productCode()
// puts into the specification, 0x20000 in both. They stand below their tables because objects of
// one source file are initialised in the order of their definition.
DataModelFactory softCsFactory(SOFT_PRODUCT, softCs, softInit, true, nullptr);
DataModelFactory softUcFactory(SOFT_PRODUCT, softUc, nullptr, false, nullptr);

// serverMain on a thread of the test process, in a scratch folder; the port comes
// from its trace log.
class InProcessServer : public ::testing::Test {
protected:
    // Returns with the server running and its port known. If an assertion fails on the way,
    // TearDown still runs and has to cope with what is there.
    void SetUp() override {
        const int specPort = testkit::freePort();
        dir.write("soft.qdx", servertest::productSpecText(specPort, "Soft box", productCode()));
        ServerOptions o;
        o.findSim = true;
        o.useNetwork = false;
        o.pspec = dir.path() + "/soft.qdx";
        o.logTo = dir.path() + "/trace.txt";
        logPath = o.logTo;
        // The thread reads the options through this, so they are kept in a member and not in the
        // local o, which ends with SetUp.
        options = o;
        // Without launch::async the call might be deferred until someone waits for the result. The
        // server would then never start and the wait below would run out.
        result = std::async(std::launch::async, [this] { return serverMain(options); });
        ASSERT_TRUE(
            testkit::waitUntil([this] { return logHas("Starting up UC interface"); }, 10000));
        const std::string text = log();
        const std::string key = "CS interface on port ";
        // The line with the port is already in the log, since the CS interface starts before the
        // UC interface waited for above. atoi reads the digits behind the key and stops at the
        // first other character.
        port = std::atoi(text.c_str() + text.find(key) + key.size());
        ASSERT_GT(port, 0);
    }
    void TearDown() override {
        // The future is no longer valid once a test has taken the result with get(), and is ready
        // when the server ended by itself. In both cases nothing is left to stop.
        if (result.valid() &&
            result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            TelClient stopper;
            if (stopper.connect(port)) stopper.send(makeSet(UcAddr::SHUTDOWN, 0, SrvShut::Stop, 1));
            // The server thread uses members of this fixture, so they may not be destroyed before
            // it has ended.
            result.wait();
        }
    }
    // Reads the file anew on each call, because the running server keeps adding to it.
    std::string log() const {
        std::ifstream f(logPath);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    bool logHas(const std::string& part) const { return log().find(part) != std::string::npos; }
    // Derived fixtures name another product here. The call is made in SetUp, not in a constructor,
    // where the override would not be reached yet.
    virtual const char* productCode() const { return "0x20000"; }
    // Waits for the answer, so the next step of a test can count on the value being in place. Each
    // call in a test uses a new cno to keep the answers apart.
    bool set(TelClient& c, int addr, int index, int value, int cno) {
        return c.send(makeSet(addr, index, value, cno)) && c.waitFor(ackOf(addr, cno), nullptr);
    }

    testkit::ScratchDir dir;
    ServerOptions options;
    std::string logPath;
    std::future<int> result;
    int port = -1;
};

// Builds a filter for waitFor that accepts any telegram at the data address of the channel. The
// channel is captured by value, since the filter is used after this function has returned.
auto dataOf(int channel) {
    return [channel](const UcTelegram& t) { return t.Addr == UcAddr::DATA_FIRST + channel; };
}

TEST_F(InProcessServer, SoftChannelDataFollowsItsMetadata) {
    TelClient client;
    ASSERT_TRUE(client.connect(port));
    // The subscription is made while the period is still 0, so the client is in place before the
    // first data and cannot miss the metadata that goes ahead of it.
    ASSERT_TRUE(client.send(makeChrq(UcAddr::CHRQ_SUBSCRIBE, SOFT_CHANNEL)));
    // A subscribed client no longer sees broadcasts: a second one sets things up.
    TelClient setup;
    ASSERT_TRUE(setup.connect(port));
    ASSERT_TRUE(set(setup, UcAddr::SOFT_CHANNELS, 0, SOFT_CHANNEL, 1));
    ASSERT_TRUE(set(setup, UcAddr::SOFT_ADDRS, 0, SOURCE, 2));
    ASSERT_TRUE(set(setup, UcAddr::SOFT_ADDRS, 1, -1, 3));  // no such parameter: skipped
    ASSERT_TRUE(set(setup, UcAddr::SOFT_INDEXES, 0, 0, 4));
    ASSERT_TRUE(set(setup, SOURCE, 0, 4242, 5));
    // The period is set last because it starts the flow of data; the channel, its sources and the
    // value to show are complete by then.
    ASSERT_TRUE(set(setup, UcAddr::SOFT_PERIOD, 0, 200, 6));

    UcTelegram first;
    ASSERT_TRUE(client.waitFor(dataOf(SOFT_CHANNEL), &first, 5000));
    EXPECT_EQ(first.OpCode, UC_ACK);
    EXPECT_EQ(first.Data[0], 4242);
    // The number of a data telegram carries a tag that names the metadata it belongs to, and a
    // real tag is never 0.
    EXPECT_NE(ucTag(first.CNo), 0);
    // The period arrived as metadata before the first data telegram.
    bool period = false;
    // received() keeps telegrams that waitFor has passed over on its way to the data, so the
    // metadata can still be found here.
    for (const UcTelegram& t : client.received()) {
        if (t.OpCode == UC_TELL && t.Addr == 0x2004 && t.Index == SOFT_CHANNEL) {
            period = t.Data[0] == 200;
        }
    }
    EXPECT_TRUE(period);

    UcTelegram next;
    // This relies on waitFor going on behind the telegram it returned last. The index grows from
    // one data telegram to the next, while the tag stays as long as the metadata does.
    ASSERT_TRUE(client.waitFor(dataOf(SOFT_CHANNEL), &next, 5000));
    EXPECT_GT(next.Index, first.Index);
    EXPECT_EQ(next.CNo, first.CNo) << "same metadata, same tag";

    // A new period brings new metadata before the next data.
    ASSERT_TRUE(set(setup, UcAddr::SOFT_PERIOD, 0, 300, 7));
    UcTelegram meta;
    ASSERT_TRUE(client.waitFor(
        [](const UcTelegram& t) { return t.OpCode == UC_TELL && t.Addr == 0x2004; }, &meta, 5000));
    // The new value 300 also tells this telegram from the earlier one at the same address, which
    // held 200.
    EXPECT_EQ(meta.Data[0], 300);
    UcTelegram after;
    ASSERT_TRUE(client.waitFor(dataOf(SOFT_CHANNEL), &after, 5000));
    // A changed tag lets a client see that the data no longer belongs to the old metadata.
    EXPECT_NE(after.CNo, first.CNo);
}

TEST_F(InProcessServer, SoftChannelOfAnUnreadValueAsksTheController) {
    TelClient client, setup;
    ASSERT_TRUE(client.connect(port));
    // This connection must not subscribe: the answer awaited below is a broadcast, which a
    // subscribed client would not get.
    ASSERT_TRUE(setup.connect(port));
    ASSERT_TRUE(client.send(makeChrq(UcAddr::CHRQ_SUBSCRIBE, SOFT_CHANNEL)));
    ASSERT_TRUE(set(setup, UcAddr::SOFT_CHANNELS, 0, SOFT_CHANNEL, 1));
    // UNREAD has no value on the server, so the channel cannot send data from its store and has to
    // send a GET to the controller first.
    ASSERT_TRUE(set(setup, UcAddr::SOFT_ADDRS, 0, UNREAD, 2));
    ASSERT_TRUE(set(setup, UcAddr::SOFT_ADDRS, 1, -1, 3));
    ASSERT_TRUE(set(setup, UcAddr::SOFT_PERIOD, 0, 100, 4));
    // The controller's answer to the soft channel's GET goes to every client.
    UcTelegram answer;
    // The filter goes by address and not by number, because the GET was sent by the server itself
    // and no client knows its number.
    ASSERT_TRUE(setup.waitFor(
        [](const UcTelegram& t) { return t.OpCode == UC_ACK && t.Addr == UNREAD; }, &answer, 5000));
    EXPECT_EQ(answer.Data[0], UC_REASON_OK);
    // Data flows once the controller has answered, so an unread value delays the channel but does
    // not block it.
    ASSERT_TRUE(client.waitFor(dataOf(SOFT_CHANNEL), nullptr, 5000));
}

TEST_F(InProcessServer, StopIsCarriedOutWhileTheControllerIsSlowToAnswer) {
    TelClient client;
    ASSERT_TRUE(client.connect(port));
    // Each of these holds the controller for 1.5 s; the client telegrams behind them
    // wait their turn.
    constexpr int BACKLOG = 10;
    // The ten SETs together keep the controller busy for 10 x 1.5 = 15 s. Their numbers run from
    // 30 to 39.
    for (int i = 0; i < BACKLOG; ++i) ASSERT_TRUE(client.send(makeSet(SLOW, 0, i, 30 + i)));
    ASSERT_TRUE(client.send(makeSet(UcAddr::SHUTDOWN, 0, SrvShut::Stop, 99)));
    // 8 s is well below the 15 s of the backlog, so the stop can be in time only if it does not
    // wait for the SETs ahead of it.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(8)), std::future_status::ready)
        << "stop waited for the controller";
    // get() also empties the future, which tells TearDown that there is nothing left to stop.
    EXPECT_EQ(result.get(), 0);
    EXPECT_TRUE(logHas("Going down for exit ..."));
}

// ---- a product with the time-tag server module ----

constexpr uint64_t MODULE_PRODUCT = 0x200000;
constexpr int PROBE = 503;  // its SET runs a procedure that probes the module

// Written while the server thread builds its model and read by the procedure and by the test
// thread, hence atomic. It only points to the module that makeModule hands to the server.
std::atomic<FexaDataGen*> _module{nullptr};
// Must outlive the procedure that fills it. The destructor of a future from std::async waits for
// its task, so as a local it would block the procedure on a tick that itself waits for the
// procedure to end.
std::future<void> _probeTick;
std::atomic<int> _probeResult{0};  // 0 not run, 1 the tick waited, 2 it did not

// Index 0 gives the one module of this product; null for any other index says there is no more.
SrvModule* makeModule(int index) {
    if (index != 0) return nullptr;
    auto* m = new FexaDataGen;
    _module = m;
    return m;
}

// Runs under the processing mutex: a tick of the module started meanwhile on another
// thread touches the images, so it has to wait until the procedure is done.
class ProbeProc : public Procedure {
public:
    explicit ProbeProc(int number) : Procedure(number) {}
    void processCsTelegram(const UcTelegram*, int) override {
        FexaDataGen* m = _module.load();
        _probeTick = std::async(std::launch::async, [m] { m->tick(); });
        // A tick that is still not done after 300 ms counts as held back by the mutex. One that
        // ends sooner got at the images while the procedure was running.
        const bool waited =
            _probeTick.wait_for(std::chrono::milliseconds(300)) == std::future_status::timeout;
        // Stored only after _probeTick has been assigned. The test reads that future once it sees
        // a result other than 0, so this order keeps the two threads from touching it at once.
        _probeResult = waited ? 1 : 2;
        // Ends the procedure, after which the mutex is released and the waiting tick can go on.
        finish();
    }
    void processUcTelegram(const UcTelegram*) override {}
};

// Gives one procedure for the telegram, at sequence 0, and null after it to end the sequence.
Procedure* mpProbe(int number, int sequence) {
    return sequence == 0 ? new ProbeProc(number) : nullptr;
}

// A smaller client side than softCs: it has no soft channels, and the SET of PROBE runs the test's
// own procedure.
GenericDate::DateStatics moduleCs[] = {
    {"", PLAIN, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"", PROBE, 0, 0, mpProbe, mpInvalid, mpInvalid},
    {"", UcAddr::SHUTDOWN, 0, 0, mpIntern, mpInvalid, mpInvalid},
    {"", UcAddr::MSG_CODE, 0, 0, mpInvalid, mpInvalid, mpInvalid},
    {"", UcAddr::MSG_ARG, 0, 0, mpInvalid, mpInvalid, mpInvalid},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};
GenericDate::DateStatics moduleUc[] = {
    {"", PLAIN, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"", 371, 0, 0, mpInvalid, mpInvalid, mpIgnore},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};
// Only the client-side factory is given makeModule, so the module is made once for the product.
// The code must again match the specification, here 0x200000.
DataModelFactory moduleCsFactory(MODULE_PRODUCT, moduleCs, nullptr, true, makeModule);
DataModelFactory moduleUcFactory(MODULE_PRODUCT, moduleUc, nullptr, false, nullptr);

// Runs the same start and stop as the base fixture, but with the product that has the module.
class InProcessModuleServer : public InProcessServer {
protected:
    const char* productCode() const override { return "0x200000"; }
};

TEST_F(InProcessModuleServer, TimeTagModuleWaitsForTheProcessingMutex) {
    // SetUp has waited for the UC interface, so the module must have been made by now.
    ASSERT_NE(_module.load(), nullptr);
    TelClient client;
    ASSERT_TRUE(client.connect(port));
    ASSERT_TRUE(client.send(makeSet(PROBE, 0, 1, 1)));
    // The procedure sends no answer to its SET, so the test polls the result instead of waiting
    // for a telegram.
    ASSERT_TRUE(testkit::waitUntil([] { return _probeResult.load() != 0; }, 5000));
    // The tick must also come to an end once the procedure is done. Waiting here keeps it from
    // still using the module while TearDown stops the server.
    ASSERT_EQ(_probeTick.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(_probeResult.load(), 1) << "the module touched the images under a procedure";
}

}  // namespace

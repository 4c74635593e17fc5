/*
 * Tests the controller side of the server against a fake controller on loopback, plus boot image
 * loading, error texts and the callback path for outgoing telegrams. The fixture first points
 * discovery at local ports, then a test calls discover(), which fills kept, and works on kept[0]
 * through boot, listen or send. What the fake received and what the trace log captured serve as
 * evidence. The send callback and current controller are set through free functions and outlast a
 * test, so tests that set them reset them to null. Failures that end the process run in child
 * processes as death tests.
 */
#include "server/runtime/controller.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "base/telegram.h"
#include "base/testkit/fakecontroller.h"
#include "base/testkit/scratchdir.h"
#include "base/testkit/tracecapture.h"
#include "base/testkit/wait.h"
#include "devlink/qzc.h"
#include "devlink/tcpsettings.h"
#include "productspec/productspec.h"

using testkit::FakeController;
using testkit::ScratchDir;
using testkit::TraceCapture;
using testkit::waitUntil;

namespace {

// The type and ID match what the fake reports when a test sets no reply of its own, so changing
// either breaks the discovery test.
constexpr int32_t HW_TYPE = 0x1234;
constexpr int32_t DEVICE_ID = 77;
constexpr int32_t BOOT_ADDR = 0x700;

// A missing fixture does not fail here: the result is an empty string, and the trouble only shows
// in the test that uses it.
std::string fixture(const std::string& name) {
    std::ifstream f(std::string(SERVER_TEST_DATA) + "/boot/" + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Len does not count its own four bytes, hence the + 4. A telegram with three data bytes has Len
// 19 and gives 23 bytes.
std::vector<uint8_t> bytesOf(const UcTelegram* t) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(t);
    return std::vector<uint8_t>(p, p + t->Len + 4);
}

ProductSpec makeSpec() {
    ProductSpec s;
    s.caption = "Test";
    s.code = 0x40000000;
    s.serverPort = 7000;
    s.dataChannels = 4;
    s.ifTcp = true;
    s.hwVariants.push_back({HW_TYPE, "Fake controller"});
    return s;
}

// Discovery against one fake controller reached as a fixed address on loopback;
// discovery datagrams go to a loopback port that nobody reads.
class ControllerTest : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, which getsockname reads back as the discovery
    // target. The socket stays bound for the whole test so that no other process gets that port.
    // Fixed addresses are cleared so that externalips.txt alone names the controller.
    void SetUp() override {
        _udp = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(_udp, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(_udp, reinterpret_cast<sockaddr*>(&a), &n);
        tcpSetDiscoveryTarget("127.0.0.1", ntohs(a.sin_port));
        tcpSetDataPort(uc.port());
        tcpClearFixedAddresses();
        tcpSetSyncTimes(50, 500);
        // The second, blank line is there on purpose: discovery has to skip it and register one
        // device, not two.
        dir.write("externalips.txt", "127.0.0.1\r\n\r\n");
        spec = makeSpec();
    }
    void TearDown() override {
        // Controllers are destroyed before the link layer is cleaned up, and the socket closes
        // last, after the connect threads are joined, so the discovery port stays taken while they
        // can still run.
        kept.clear();
        QZC_clean();  // joins the connect threads of the discovery
        close(_udp);
    }
    // The controllers keep using spec through this pointer: a boot list changed after discovery
    // takes effect at the next boot(). The last argument lets discovery use the network; with
    // false the TCP controller is not found.
    void discover() { kept = Controller::discoverControllers(&spec, false, true); }
    // With a file alone, the fixture is copied into the firmware folder under its own name. With a
    // name, nothing is copied, which is how a test gets a spec whose image is missing. The
    // trailing 4 is the value getBootTime returns for the entry.
    void addBoot(const std::string& file, bool mandatory, const std::string& name = "") {
        spec.bootSpecs.push_back({"FPGA", name.empty() ? file : name, mandatory, BOOT_ADDR, 4});
        if (!file.empty() && name.empty()) {
            // The path is relative while the next line writes through dir, so the scratch
            // directory has to be the working directory. From the second call in a test on, the
            // folder exists and mkdir fails, which is ignored.
            mkdir("firmware", 0755);
            dir.write("firmware/" + file, fixture(file));
        }
    }

    ScratchDir dir;
    TraceCapture log;
    FakeController uc;
    ProductSpec spec;
    // Declared after uc and spec, so the controllers would be destroyed before the objects they
    // use even without the clear in TearDown.
    std::vector<std::unique_ptr<Controller>> kept;
    int _udp = -1;
};

}  // namespace

TEST(BootCode, ReadsHexTextAndBinaryImages) {
    struct Case {
        const char* file;
        std::vector<uint8_t> image;
    };
    const Case cases[] = {
        {"hex3.txt", {0x0A, 0xFF, 0x12}},
        {"bin7.bin", {1, 2, 3, 4, 5, 6, 7}},
        // One line ended without its CR: the whole file is taken as bytes.
        {"spoiledhex.txt", {'0', 'A', '\r', '\n', 'F', 'F', '\n', '1', '2', '\r', '\n'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        BootCode code(0x1F0, std::string(SERVER_TEST_DATA) + "/boot/" + c.file);
        ASSERT_NE(nullptr, code.telegram());
        const UcTelegram* t = code.telegram();
        EXPECT_EQ(static_cast<int>(c.image.size()), code.length());
        // Len is the 16 header bytes after the Len field plus the image without padding: 3 image
        // bytes give 19, 7 give 23.
        EXPECT_EQ(static_cast<int32_t>(c.image.size()) + 16, t->Len);
        EXPECT_EQ(UC_SET, t->OpCode);
        EXPECT_EQ(0x1F0, t->Addr);
        EXPECT_EQ(0, t->Index);
        EXPECT_EQ(1, t->CNo);
        const uint8_t* data = reinterpret_cast<const uint8_t*>(t->Data);
        EXPECT_EQ(c.image, std::vector<uint8_t>(data, data + c.image.size()));
    }
    // An unreadable file and an empty path do not throw; they leave no telegram, so a caller has
    // to test for null before using it.
    BootCode missing(0x1F0, std::string(SERVER_TEST_DATA) + "/boot/nothing.bin");
    EXPECT_EQ(nullptr, missing.telegram());
    EXPECT_EQ(0, missing.length());
    BootCode noPath(0x1F0, "");
    EXPECT_EQ(nullptr, noPath.telegram());

    BootCode code(0x1F0, std::string(SERVER_TEST_DATA) + "/boot/hex3.txt");
    // detach hands the telegram over to the caller. The BootCode is then as empty as one whose
    // file was missing, with length 0 and a null telegram.
    UcTelegramPtr taken = code.detach();
    EXPECT_NE(nullptr, taken);
    EXPECT_EQ(0, code.length());
    EXPECT_EQ(nullptr, code.telegram());
}

// The number in brackets is a message number of its own, not the error code: code 1 carries #5 and
// code 4 carries #3. Codes without a text, such as 8 and -1, share #4, and code 10 has no number
// in either form.
TEST(ControllerText, ErrorDescriptionsCarryTheirNumbers) {
    struct Case {
        int code;
        const char* numbered;
        const char* plain;
    };
    const Case cases[] = {
        {0, "Ok", "Ok"},
        {1, "Timeout [#5]", "Timeout"},
        {2, "Not connected or power off [#1]", "Not connected or power off"},
        {3, "Driver not properly installed [#2]", "Driver not properly installed"},
        {4, "Boot ignored [#3]", "Boot ignored"},
        {7, "Device locked [#7]", "Device locked"},
        {10, "Data connection corrupt, trying to recover",
         "Data connection corrupt, trying to recover"},
        {-1000, "No hardware of matching type found [#8]", "No hardware of matching type found"},
        {-1001, "No hardware of matching ID found [#9]", "No hardware of matching ID found"},
        {8, "Unknown error [#4]", "Unknown error"},
        {-1, "Unknown error [#4]", "Unknown error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(c.numbered, getErrorDescr(c.code, true));
        EXPECT_STREQ(c.plain, getErrorDescr(c.code, false));
    }
    EXPECT_EQ("firmware/fpga.bit", Controller::insertBootPath("fpga.bit"));
}

TEST_F(ControllerTest, DiscoveryKeepsTheMatchingController) {
    discover();
    ASSERT_EQ(1u, kept.size()) << log.text();
    EXPECT_TRUE(log.contains("Registered external IP device: 127.0.0.1."));
    EXPECT_EQ(1, log.count("Registered external IP device"));  // the blank line is skipped
    EXPECT_TRUE(log.contains("Devices found: 1."));
    // The trace prints the type in hex without a prefix and the ID in decimal: 0x1234 appears as
    // 1234, and 77 as 77.
    EXPECT_TRUE(log.contains("connected, hardware type 1234, id 77."));
    EXPECT_EQ(HW_TYPE, kept[0]->hardwareType());
    EXPECT_EQ(DEVICE_ID, kept[0]->deviceId());
    EXPECT_EQ("Fake controller", kept[0]->getHardware()->caption);
    EXPECT_STREQ("127.0.0.1", kept[0]->getAddress());
    int32_t serial = 0;
    EXPECT_TRUE(kept[0]->getFeature(UcAddr::SERIAL_NO, &serial));
    EXPECT_EQ(5555, serial);
    EXPECT_FALSE(log.contains("FATAL"));
}

TEST_F(ControllerTest, DiscoveryDropsControllersThatDoNotMatch) {
    struct Case {
        const char* name;
        const char* deviceId;  // content of deviceid.txt, null: no file
        int32_t type;
        const char* line;
    };
    const Case cases[] = {
        {"other ID", "required: 8\n", HW_TYPE, "Hardware ID 8 expected, ignoring."},
        {"other type", nullptr, 0x999, "Unexpected hardware type, ignoring."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the file left by the case before, since the second case must run without a
        // required ID. In the first round there is nothing to remove.
        unlink("deviceid.txt");
        if (c.deviceId) dir.write("deviceid.txt", c.deviceId);
        uc.setReply(UcAddr::HW_TYPE, FakeController::Reply::Value, c.type);
        // A capture for each case, because both end with the same FATAL line and the shared log
        // would still hold the one from the case before.
        TraceCapture caseLog;
        discover();
        EXPECT_TRUE(kept.empty());
        if (c.deviceId) {
            EXPECT_TRUE(caseLog.contains("Searching device ID 8."));
        }
        EXPECT_TRUE(caseLog.contains(c.line)) << caseLog.text();
        EXPECT_TRUE(
            caseLog.contains("FATAL: Boot failed: No hardware of matching type found [#8]."));
    }
    // The matching ID is kept.
    dir.write("deviceid.txt", "77");
    // The last case left the type at 0x999, which would get the controller dropped however well
    // its ID matched.
    uc.setReply(UcAddr::HW_TYPE, FakeController::Reply::Value, HW_TYPE);
    discover();
    EXPECT_EQ(1u, kept.size());
}

TEST_F(ControllerTest, WithoutTheNetworkATcpProductFindsNothing) {
    spec.ifDigi = true;
    // The spec still has ifTcp set, so it is the false in the last argument that keeps the fake
    // from being found.
    kept = Controller::discoverControllers(&spec, false, false);
    EXPECT_TRUE(kept.empty());
    EXPECT_TRUE(log.contains("FATAL: Boot failed: "));
    EXPECT_FALSE(uc.connected());
}

TEST_F(ControllerTest, BootSendsTheEnableThenTheImage) {
    addBoot("hex3.txt", true);
    uc.ackSets(BOOT_ADDR, UC_REASON_OK);
    discover();
    ASSERT_EQ(1u, kept.size());
    EXPECT_EQ(4, kept[0]->getBootTime(0));
    // Only one boot spec was added, so index 1 is past the end and gives -1 instead of a time.
    EXPECT_EQ(-1, kept[0]->getBootTime(1));

    EXPECT_EQ(UC_BOOT_SENT, kept[0]->boot(0));
    std::vector<std::vector<uint8_t>> got = uc.receivedBytes();
    // Exactly two telegrams: the exchange during discovery does not show up in this list, and the
    // enable has to come before the image.
    ASSERT_EQ(2u, got.size());
    UcTelegram enable;
    csMakeHeader(&enable, UC_SET, ucLenFor(1), UcAddr::BOOT_ENABLE, 0, 0);
    enable.Data[0] = 0;
    EXPECT_EQ(bytesOf(&enable), got[0]);
    // The words are Len, opcode, address, index and client number. Len is 16 + 3 = 19, so the
    // whole telegram takes 20 + 3 = 23 bytes.
    const std::vector<int32_t> header = {19, UC_SET, BOOT_ADDR, 0, 1};
    std::vector<uint8_t> image(20 + 3);
    memcpy(image.data(), header.data(), 20);
    image[20] = 0x0A;
    image[21] = 0xFF;
    image[22] = 0x12;
    EXPECT_EQ(image, got[1]);
    EXPECT_TRUE(log.contains("Trying to boot device"));
    EXPECT_TRUE(log.contains("Remaining time: 5s."));
    EXPECT_TRUE(log.contains("FPGA boot code sent: 24 bytes, "));
    EXPECT_TRUE(log.contains("Remaining time: 0s."));
    EXPECT_TRUE(log.contains("Boot finished."));

    // The same telegram on demand, with the caller's client number.
    std::vector<UcTelegramPtr> handed;
    // The lambda holds a reference to the local vector, so the callback has to be reset before
    // this test returns.
    ucControllerSetSendCallback([&](UcTelegramPtr t) { handed.push_back(std::move(t)); });
    ucControllerSetController(kept[0].get());
    EXPECT_TRUE(ucControllerSendBootTel(BOOT_ADDR, ucMakeCNo(0, 42)));
    // No boot spec has this address, so the call returns false and hands nothing to the callback;
    // the count below stays at one.
    EXPECT_FALSE(ucControllerSendBootTel(BOOT_ADDR + 1, 42));
    ASSERT_EQ(1u, handed.size());
    // The client number is the fifth word and starts at byte 16. Its low byte comes first on a
    // little-endian machine, so this one byte turns the 1 into 42.
    image[16] = 42;
    EXPECT_EQ(image, bytesOf(handed[0].get()));
    // The link was given a plain pointer while kept owns the controller, so it is withdrawn before
    // TearDown destroys the object.
    ucControllerSetController(nullptr);
    ucControllerSetSendCallback(nullptr);
}

// One controller is booted again for each case, with only the boot list and the acknowledged
// reason changed. The mandatory flag decides whether a refusal or a missing file counts as failed
// or as skipped.
TEST_F(ControllerTest, BootOutcomes) {
    struct Case {
        const char* name;
        const char* file;  // empty: no file in the folder
        bool mandatory;
        int reason;
        int result;
        const char* line;
    };
    const Case cases[] = {
        {"already running", "hex3.txt", true, UC_REASON_ALREADY_RUNNING, UC_BOOT_ALREADY_RUNNING,
         "FPGA boot ignored, system already running [#3]."},
        {"refused, mandatory", "hex3.txt", true, 5, UC_BOOT_FAILED,
         "FATAL: FPGA boot failed, reason = 5 [#4]."},
        {"refused, optional", "hex3.txt", false, 5, UC_BOOT_SKIPPED, "FPGA boot failed, ignored."},
        {"missing, mandatory", "", true, 0, UC_BOOT_FAILED,
         "FATAL: Failed to read boot code firmware/missing.bin [#6]."},
        {"missing, optional", "", false, 0, UC_BOOT_SKIPPED, "FPGA boot skipped."},
    };
    discover();
    ASSERT_EQ(1u, kept.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the entries of earlier cases would be booted again and mix their results
        // and trace lines into this case.
        spec.bootSpecs.clear();
        if (*c.file) {
            addBoot(c.file, c.mandatory);
        } else {
            addBoot("", c.mandatory, "missing.bin");
        }
        uc.ackSets(BOOT_ADDR, c.reason);
        TraceCapture caseLog;
        EXPECT_EQ(c.result, kept[0]->boot(0));
        EXPECT_TRUE(caseLog.contains(c.line)) << caseLog.text();
        // Checks both directions: the abort line has to appear when the boot failed and must be
        // absent when it was skipped or already running.
        EXPECT_EQ(c.result == UC_BOOT_FAILED, caseLog.contains("Boot aborted."));
    }
}

TEST_F(ControllerTest, ListenHandsOnReportsAndRecoversFromABrokenStream) {
    discover();
    ASSERT_EQ(1u, kept.size());
    Controller& c = *kept[0];
    // One buffer serves every listen below. A true return with Len 0 means that the link goes on
    // but no telegram was handed over, so Len has to be checked before the other fields.
    UcTelegramPtr buf = Controller::getTelBuffer();

    ASSERT_TRUE(uc.push({20, UC_TELL, 0xF01, 0, ucMakeCNo(3, 0), 99}));
    ASSERT_TRUE(c.listen(buf.get()));
    EXPECT_EQ(20, buf->Len);
    EXPECT_EQ(UC_TELL, buf->OpCode);
    EXPECT_EQ(99, buf->Data[0]);

    // A telegram whose length cannot be: nothing handed on, the link is drained.
    ASSERT_TRUE(uc.push({0x10000, UC_TELL, 1, 0, 0}));
    ASSERT_TRUE(c.listen(buf.get()));
    EXPECT_EQ(0, buf->Len);
    ASSERT_TRUE(uc.push({20, UC_ACK, 0x55, 0, 3, 0}));
    // Recovery may take several listens, each returning true with Len 0. The loop passes over them
    // until the ACK pushed after the bad length comes through.
    do {
        ASSERT_TRUE(c.listen(buf.get()));
    } while (buf->Len == 0);
    EXPECT_EQ(UC_ACK, buf->OpCode);
    EXPECT_EQ(0x55, buf->Addr);

    // Sending goes out as it is.
    UcTelegram get;
    csMakeHeader(&get, UC_GET, 16, 0x123, 2, 7);
    // An answer to this GET would arrive as a telegram and end the last listen below, which is
    // meant to end through the stop alone.
    uc.setReply(0x123, FakeController::Reply::Silent);
    EXPECT_TRUE(c.send(&get));
    // The fake receives at its own pace, so the telegram may not be there yet when send returns.
    EXPECT_TRUE(waitUntil([&] {
        for (auto& t : uc.receivedBytes())
            if (t == bytesOf(&get)) return true;
        return false;
    }));

    // A stop ends a listen that waits for nothing.
    std::thread stopper([&] { c.stop(); });
    // The stop may run before or after listen starts to wait; either way listen has to return true
    // with nothing in the buffer.
    EXPECT_TRUE(c.listen(buf.get()));
    EXPECT_EQ(0, buf->Len);
    stopper.join();
}

TEST(ControllerLink, SetAndGetTelegramsReachTheSendCallback) {
    std::vector<UcTelegramPtr> handed;
    ucControllerSetSendCallback([&](UcTelegramPtr t) { handed.push_back(std::move(t)); });
    const int32_t words[2] = {5, -6};
    // The fourth argument is a length in bytes, not words: 8 gives Len 24 with two data words, and
    // the 3 in the next call gives Len 19.
    ucControllerSet(0x40, 3, ucMakeCNo(9, 2), 8, words);
    ucControllerSet(0x41, 0, 0, 3, "abc");
    ucControllerGet(0x42, 1, 5);
    ucControllerSetSendCallback(nullptr);
    ASSERT_EQ(3u, handed.size());
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // macro arguments.
    EXPECT_EQ(
        (std::vector<int32_t>{24, UC_SET, 0x40, 3, ucMakeCNo(9, 2), 5, -6}),
        (std::vector<int32_t>{handed[0]->Len, handed[0]->OpCode, handed[0]->Addr, handed[0]->Index,
                              handed[0]->CNo, handed[0]->Data[0], handed[0]->Data[1]}));
    EXPECT_EQ(19, handed[1]->Len);
    EXPECT_EQ(0, memcmp(handed[1]->Data, "abc", 3));
    EXPECT_EQ((std::vector<int32_t>{16, UC_GET, 0x42, 1, 5}),
              (std::vector<int32_t>{handed[2]->Len, handed[2]->OpCode, handed[2]->Addr,
                                    handed[2]->Index, handed[2]->CNo}));
}

TEST(ControllerDeathTest, FailedSendEndsWithCodeOneWhileOtherThreadsTrace) {
    // In this style the child runs the test program anew instead of going on from a bare fork,
    // which suits a test that involves threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ProductSpec spec = makeSpec();
    EXPECT_EXIT(
        {
            traceInit(nullptr, "", TRACE_INFO);
            traceAddSecretAddr(0x322);
            // The server's other threads go on using the trace log meanwhile.
            std::thread busy([] {
                // The loop never ends, so the thread can only be detached: a join would hang, and
                // destroying a joinable std::thread terminates the program.
                for (;;) traceIsSecretAddr(0x322);
            });
            busy.detach();
            Controller c(100000, &spec);  // no such device
            UcTelegram t;
            csMakeHeader(&t, UC_GET, 16, 1, 0, 0);
            c.send(&t);
        },
        ::testing::ExitedWithCode(1),
        "FATAL: Sending to Controller failed: Unknown error \\[#4\\]\\.\n$");
}

// The same failure without a second thread. The pattern has no end anchor here, while the test
// above requires the FATAL line to be the last output.
TEST(ControllerDeathTest, FailedSendEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ProductSpec spec = makeSpec();
    EXPECT_EXIT(
        {
            traceInit(nullptr, "", TRACE_INFO);
            Controller c(100000, &spec);  // no such device
            UcTelegram t;
            csMakeHeader(&t, UC_GET, 16, 1, 0, 0);
            c.send(&t);
        },
        ::testing::ExitedWithCode(1),
        "FATAL: Sending to Controller failed: Unknown error \\[#4\\]");
    // With a null callback a GET has nowhere to go and ends the program through an assertion, so a
    // callback has to be set before ucControllerGet is used.
    EXPECT_DEATH(
        {
            traceInit(nullptr, "", TRACE_INFO);
            ucControllerSetSendCallback(nullptr);
            ucControllerGet(1, 0, 0);
        },
        "Assertion failed");
}

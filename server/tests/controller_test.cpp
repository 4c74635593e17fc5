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

#include "controller.h"
#include "linktest.h"
#include "productspec.h"
#include "qzc.h"
#include "tcpclient.h"
#include "tcpconnector.h"
#include "telegram.h"

using linktest::LogCapture;
using linktest::ScratchDir;
using linktest::waitUntil;

namespace {

constexpr int32_t HW_TYPE = 0x1234;
constexpr int32_t DEVICE_ID = 77;
constexpr int32_t BOOT_ADDR = 0x700;

std::string fixture(const std::string& name) {
    std::ifstream f(std::string(SERVER_TEST_DATA) + "/boot/" + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<uint8_t> bytesOf(const UcTelegram* t) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(t);
    return std::vector<uint8_t>(p, p + t->Len + 4);
}

// A controller on 127.0.0.1: answers identity reads, acknowledges SETs of chosen
// addresses with a chosen reason, records every telegram and can push telegrams.
class FakeUc {
public:
    FakeUc() {
        _listen = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(_listen, 4);
        socklen_t n = sizeof a;
        getsockname(_listen, reinterpret_cast<sockaddr*>(&a), &n);
        _port = ntohs(a.sin_port);
        if (pipe(_wake) != 0) _wake[0] = _wake[1] = -1;
        _features[UcAddr::HW_TYPE] = HW_TYPE;
        _features[UcAddr::DEVICE_ID] = DEVICE_ID;
        _features[UcAddr::SERIAL_NO] = 5555;
        _thread = std::thread([this] { serve(); });
    }
    ~FakeUc() {
        char b = 0;
        if (write(_wake[1], &b, 1) < 0) {
        }
        _thread.join();
        if (_client >= 0) close(_client);
        close(_listen);
        close(_wake[0]);
        close(_wake[1]);
    }
    unsigned short port() const { return _port; }
    void setFeature(int32_t addr, int32_t value) {
        std::lock_guard<std::mutex> g(_lock);
        _features[addr] = value;
    }
    void ackSetsOf(int32_t addr, int32_t reason) {
        std::lock_guard<std::mutex> g(_lock);
        _acks[addr] = reason;
    }
    bool push(const std::vector<int32_t>& words) {
        std::lock_guard<std::mutex> g(_lock);
        if (_client < 0) return false;
        return ::send(_client, words.data(), words.size() * 4, MSG_NOSIGNAL) ==
               static_cast<ssize_t>(words.size() * 4);
    }
    bool connected() {
        std::lock_guard<std::mutex> g(_lock);
        return _client >= 0;
    }
    // Telegrams received, identity reads left out.
    std::vector<std::vector<uint8_t>> received() {
        std::lock_guard<std::mutex> g(_lock);
        return _received;
    }
    size_t receivedCount() {
        std::lock_guard<std::mutex> g(_lock);
        return _received.size();
    }

private:
    void serve() {
        std::vector<uint8_t> in;
        for (;;) {
            pollfd f[3] = {{_wake[0], POLLIN, 0}, {_listen, POLLIN, 0}, {-1, POLLIN, 0}};
            {
                std::lock_guard<std::mutex> g(_lock);
                f[2].fd = _client;
            }
            if (poll(f, 3, 1000) < 0) return;
            if (f[0].revents) return;
            if (f[1].revents) {
                int c = accept(_listen, nullptr, nullptr);
                std::lock_guard<std::mutex> g(_lock);
                if (_client >= 0) close(_client);
                _client = c;
                in.clear();
                continue;
            }
            if (f[2].fd >= 0 && f[2].revents) {
                uint8_t buf[65536];
                ssize_t r = recv(f[2].fd, buf, sizeof buf, 0);
                std::lock_guard<std::mutex> g(_lock);
                if (r <= 0) {
                    close(_client);
                    _client = -1;
                    continue;
                }
                in.insert(in.end(), buf, buf + r);
                for (;;) {
                    if (in.size() < 4) break;
                    int32_t len;
                    memcpy(&len, in.data(), 4);
                    // The link pads odd telegrams to an even byte count.
                    size_t total = (static_cast<size_t>(len) + 4 + 1) & ~size_t(1);
                    if (in.size() < total) break;
                    std::vector<uint8_t> t(in.begin(), in.begin() + len + 4);
                    in.erase(in.begin(), in.begin() + static_cast<long>(total));
                    handle(t);
                }
            }
        }
    }
    // REQUIRES: _lock held.
    void handle(const std::vector<uint8_t>& bytes) {
        UcTelegram t{};
        memcpy(&t, bytes.data(), std::min(bytes.size(), sizeof t));
        if (t.OpCode == UC_GET && _features.count(t.Addr)) {
            int32_t w[7] = {24, UC_ACK, t.Addr, t.Index, t.CNo, 0, _features[t.Addr]};
            ::send(_client, w, sizeof w, MSG_NOSIGNAL);
            return;
        }
        _received.push_back(bytes);
        if (t.OpCode == UC_SET && _acks.count(t.Addr)) {
            int32_t w[6] = {20, UC_ACK, t.Addr, t.Index, t.CNo, _acks[t.Addr]};
            ::send(_client, w, sizeof w, MSG_NOSIGNAL);
        }
    }

    int _listen = -1;
    int _wake[2] = {-1, -1};
    unsigned short _port = 0;
    std::thread _thread;
    std::mutex _lock;
    int _client = -1;                         // guarded by _lock
    std::map<int32_t, int32_t> _features;     // guarded by _lock
    std::map<int32_t, int32_t> _acks;         // guarded by _lock
    std::vector<std::vector<uint8_t>> _received;  // guarded by _lock
};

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
        TcpConnector::clearExternalDevs();
        TcpConnector::setSyncTimes(50, 500);
        dir.write("externalips.txt", "127.0.0.1\r\n\r\n");
        spec = makeSpec();
    }
    void TearDown() override {
        kept.clear();
        close(_udp);
    }
    void discover() {
        kept = Controller::discoverControllers(&spec, false, true);
    }
    void addBoot(const std::string& file, bool mandatory, const std::string& name = "") {
        spec.bootSpecs.push_back({"FPGA", name.empty() ? file : name, mandatory, BOOT_ADDR, 4});
        if (!file.empty() && name.empty()) {
            mkdir("firmware", 0755);
            dir.write("firmware/" + file, fixture(file));
        }
    }

    ScratchDir dir;
    LogCapture log;
    FakeUc uc;
    ProductSpec spec;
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
        EXPECT_EQ(static_cast<int32_t>(c.image.size()) + 16, t->Len);
        EXPECT_EQ(UC_SET, t->OpCode);
        EXPECT_EQ(0x1F0, t->Addr);
        EXPECT_EQ(0, t->Index);
        EXPECT_EQ(1, t->CNo);
        const uint8_t* data = reinterpret_cast<const uint8_t*>(t->Data);
        EXPECT_EQ(c.image, std::vector<uint8_t>(data, data + c.image.size()));
    }
    BootCode missing(0x1F0, std::string(SERVER_TEST_DATA) + "/boot/nothing.bin");
    EXPECT_EQ(nullptr, missing.telegram());
    EXPECT_EQ(0, missing.length());
    BootCode noPath(0x1F0, "");
    EXPECT_EQ(nullptr, noPath.telegram());

    BootCode code(0x1F0, std::string(SERVER_TEST_DATA) + "/boot/hex3.txt");
    UcTelegramPtr taken = code.detach();
    EXPECT_NE(nullptr, taken);
    EXPECT_EQ(0, code.length());
    EXPECT_EQ(nullptr, code.telegram());
}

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
        unlink("deviceid.txt");
        if (c.deviceId) dir.write("deviceid.txt", c.deviceId);
        uc.setFeature(UcAddr::HW_TYPE, c.type);
        LogCapture caseLog;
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
    uc.setFeature(UcAddr::HW_TYPE, HW_TYPE);
    discover();
    EXPECT_EQ(1u, kept.size());
}

TEST_F(ControllerTest, WithoutTheNetworkATcpProductFindsNothing) {
    spec.ifDigi = true;
    kept = Controller::discoverControllers(&spec, false, false);
    EXPECT_TRUE(kept.empty());
    EXPECT_TRUE(log.contains("FATAL: Boot failed: "));
    EXPECT_FALSE(uc.connected());
}

TEST_F(ControllerTest, BootSendsTheEnableThenTheImage) {
    addBoot("hex3.txt", true);
    uc.ackSetsOf(BOOT_ADDR, UC_REASON_OK);
    discover();
    ASSERT_EQ(1u, kept.size());
    EXPECT_EQ(4, kept[0]->getBootTime(0));
    EXPECT_EQ(-1, kept[0]->getBootTime(1));

    EXPECT_EQ(UC_BOOT_SENT, kept[0]->boot(0));
    std::vector<std::vector<uint8_t>> got = uc.received();
    ASSERT_EQ(2u, got.size());
    UcTelegram enable;
    csMakeHeader(&enable, UC_SET, 20, UcAddr::BOOT_ENABLE, 0, 0);
    enable.Data[0] = 0;
    EXPECT_EQ(bytesOf(&enable), got[0]);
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
    ucControllerSetSendCallback([&](UcTelegramPtr t) { handed.push_back(std::move(t)); });
    ucControllerSetController(kept[0].get());
    EXPECT_TRUE(ucControllerSendBootTel(BOOT_ADDR, ucMakeCNo(0, 42)));
    EXPECT_FALSE(ucControllerSendBootTel(BOOT_ADDR + 1, 42));
    ASSERT_EQ(1u, handed.size());
    image[16] = 42;
    EXPECT_EQ(image, bytesOf(handed[0].get()));
    ucControllerSetController(nullptr);
    ucControllerSetSendCallback(nullptr);
}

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
        spec.bootSpecs.clear();
        if (*c.file) {
            addBoot(c.file, c.mandatory);
        } else {
            addBoot("", c.mandatory, "missing.bin");
        }
        uc.ackSetsOf(BOOT_ADDR, c.reason);
        LogCapture caseLog;
        EXPECT_EQ(c.result, kept[0]->boot(0));
        EXPECT_TRUE(caseLog.contains(c.line)) << caseLog.text();
        EXPECT_EQ(c.result == UC_BOOT_FAILED, caseLog.contains("Boot aborted."));
    }
}

TEST_F(ControllerTest, ListenHandsOnReportsAndRecoversFromABrokenStream) {
    discover();
    ASSERT_EQ(1u, kept.size());
    Controller& c = *kept[0];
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
    do {
        ASSERT_TRUE(c.listen(buf.get()));
    } while (buf->Len == 0);
    EXPECT_EQ(UC_ACK, buf->OpCode);
    EXPECT_EQ(0x55, buf->Addr);

    // Sending goes out as it is.
    UcTelegram get;
    csMakeHeader(&get, UC_GET, 16, 0x123, 2, 7);
    EXPECT_TRUE(c.send(&get));
    EXPECT_TRUE(waitUntil([&] {
        for (auto& t : uc.received())
            if (t == bytesOf(&get)) return true;
        return false;
    }));

    // A stop ends a listen that waits for nothing.
    std::thread stopper([&] { c.stop(); });
    EXPECT_TRUE(c.listen(buf.get()));
    EXPECT_EQ(0, buf->Len);
    stopper.join();
}

TEST(ControllerLink, SetAndGetTelegramsReachTheSendCallback) {
    std::vector<UcTelegramPtr> handed;
    ucControllerSetSendCallback([&](UcTelegramPtr t) { handed.push_back(std::move(t)); });
    const int32_t words[2] = {5, -6};
    ucControllerSet(0x40, 3, ucMakeCNo(9, 2), 8, words);
    ucControllerSet(0x41, 0, 0, 3, "abc");
    ucControllerGet(0x42, 1, 5);
    ucControllerSetSendCallback(nullptr);
    ASSERT_EQ(3u, handed.size());
    EXPECT_EQ((std::vector<int32_t>{24, UC_SET, 0x40, 3, ucMakeCNo(9, 2), 5, -6}),
              (std::vector<int32_t>{handed[0]->Len, handed[0]->OpCode, handed[0]->Addr,
                                    handed[0]->Index, handed[0]->CNo, handed[0]->Data[0],
                                    handed[0]->Data[1]}));
    EXPECT_EQ(19, handed[1]->Len);
    EXPECT_EQ(0, memcmp(handed[1]->Data, "abc", 3));
    EXPECT_EQ((std::vector<int32_t>{16, UC_GET, 0x42, 1, 5}),
              (std::vector<int32_t>{handed[2]->Len, handed[2]->OpCode, handed[2]->Addr,
                                    handed[2]->Index, handed[2]->CNo}));
}

TEST(ControllerDeathTest, FailedSendEndsWithCodeOneWhileOtherThreadsTrace) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ProductSpec spec = makeSpec();
    EXPECT_EXIT(
        {
            traceInit(nullptr, "", TRACE_INFO);
            traceAddSecretAddr(0x322);
            // The server's other threads go on using the trace log meanwhile.
            std::thread busy([] {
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
        ::testing::ExitedWithCode(1), "FATAL: Sending to Controller failed: Unknown error \\[#4\\]");
    EXPECT_DEATH(
        {
            traceInit(nullptr, "", TRACE_INFO);
            ucControllerSetSendCallback(nullptr);
            ucControllerGet(1, 0, 0);
        },
        "Assertion failed");
}

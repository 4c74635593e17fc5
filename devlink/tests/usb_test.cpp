// The libusb transport on a fake bus: device search, claiming, cutting telegrams
// out of bulk transfers, read errors, write failures and a full ring.
#include <gtest/gtest.h>
#include <usb.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "connector.h"
#include "qzc.h"
#include "telegram.h"
#include "testutil.h"
#include "usbconnector.h"

namespace {

constexpr int WAIT_MS = 5000;

std::string telegram(int32_t opCode, int32_t addr, int dataWords, int32_t fill = 0) {
    std::string t(static_cast<size_t>(20 + 4 * dataWords), '\0');
    int32_t words[5] = {16 + 4 * dataWords, opCode, addr, 0, 1};
    memcpy(&t[0], words, sizeof words);
    for (int i = 0; i < dataWords; ++i) memcpy(&t[20 + 4 * i], &fill, 4), fill += 1;
    return t;
}

// One libusb bus in memory. A read hands out one queued transfer (or one queued
// error) and otherwise times out after a short wait.
struct FakeBus {
    std::mutex lock;
    std::condition_variable changed;
    usb_bus bus{};
    std::vector<std::unique_ptr<struct usb_device>> devices;
    int openCount = 0;                 // handles open now
    bool openFails = false;
    int claimResult = 0;
    int writeResult = -1;              // < 0 as given; otherwise -1 writes everything
    std::vector<std::string> written;
    std::deque<std::string> transfers;  // an empty string stands for a read error
    int readsWaiting = 0;               // reads that found nothing queued

    void addDevice(uint16_t vendor, uint16_t product) {
        auto d = std::make_unique<struct usb_device>();
        memset(d.get(), 0, sizeof(struct usb_device));
        d->descriptor.idVendor = vendor;
        d->descriptor.idProduct = product;
        d->bus = &bus;
        if (!devices.empty()) devices.back()->next = d.get();
        devices.push_back(std::move(d));
        bus.devices = devices.front().get();
    }
    void push(const std::string& transfer) {
        std::lock_guard<std::mutex> l(lock);
        transfers.push_back(transfer);
        changed.notify_all();
    }
};

FakeBus* _bus = nullptr;
usb_dev_handle* const FAKE_HANDLE = reinterpret_cast<usb_dev_handle*>(0x1000);
char _errorText[] = "fake bus error";

const UsbLibCalls _fakeCalls = {
    [] {},
    [](int) {},
    [] { return 1; },
    [] { return 0; },
    [] { return _bus->devices.empty() ? static_cast<usb_bus*>(nullptr) : &_bus->bus; },
    [](struct usb_device*) {
        std::lock_guard<std::mutex> l(_bus->lock);
        if (_bus->openFails) return static_cast<usb_dev_handle*>(nullptr);
        _bus->openCount += 1;
        return FAKE_HANDLE;
    },
    [](usb_dev_handle*) {
        std::lock_guard<std::mutex> l(_bus->lock);
        _bus->openCount -= 1;
        return 0;
    },
    [](usb_dev_handle*, int) { return _bus->claimResult; },
    [](usb_dev_handle*, int) { return 0; },
    [](usb_dev_handle*, int, const char* bytes, int size, int) {
        std::lock_guard<std::mutex> l(_bus->lock);
        if (_bus->writeResult < -1) return _bus->writeResult;
        int n = _bus->writeResult == -1 ? size : std::min(size, _bus->writeResult);
        _bus->written.emplace_back(bytes, static_cast<size_t>(n));
        return n;
    },
    [](usb_dev_handle*, int, char* bytes, int size, int) {
        std::unique_lock<std::mutex> l(_bus->lock);
        if (_bus->transfers.empty()) {
            _bus->readsWaiting += 1;
            _bus->changed.notify_all();
            _bus->changed.wait_for(l, std::chrono::milliseconds(20));
            if (_bus->transfers.empty()) return -ETIMEDOUT;
        }
        std::string t = _bus->transfers.front();
        _bus->transfers.pop_front();
        _bus->changed.notify_all();
        if (t.empty()) return -EIO;
        int n = std::min(size, static_cast<int>(t.size()));
        memcpy(bytes, t.data(), static_cast<size_t>(n));
        return n;
    },
    [] { return _errorText; },
};

class UsbTransport : public ::testing::Test {
protected:
    void SetUp() override {
        _bus = &bus;
        usbSetLibCalls(&_fakeCalls);
    }
    void TearDown() override {
        QZC_clean();
        usbSetLibCalls(nullptr);
        UsbConnector::setBufferSize(65536, 16);
        _bus = nullptr;
    }
    // One 16C0:055B device, found and connected.
    unsigned connectOne() {
        bus.addDevice(0x16C0, 0x055B);
        int added = 0, before = 0;
        EXPECT_EQ(0, QZC_presence(&added, &before, QZC_PRESENCE_USB));
        EXPECT_EQ(1, added);
        unsigned index = static_cast<unsigned>(before);
        EXPECT_EQ(0, QZC_connect(index));
        return index;
    }
    std::string receive(unsigned index, int* rc) {
        std::vector<char> buffer(QZC_TRANSFER_SIZE, 0);
        *rc = QZC_recv(index, buffer.data());
        int32_t len;
        memcpy(&len, buffer.data(), 4);
        if (*rc != 0 || len < 0 || len > QZC_TRANSFER_SIZE - 4) return std::string();
        return std::string(buffer.data(), static_cast<size_t>(len) + 4);
    }
    // Waits for the next telegram, passing over the time-outs of an idle bus.
    std::string next(unsigned index, int* rc) {
        std::string t;
        waitUntil([&] {
            t = receive(index, rc);
            return *rc != QZC_TIMEOUT;
        }, WAIT_MS);
        return t;
    }
    FakeBus bus;
};

TEST_F(UsbTransport, SearchListsOnlyTheChipsOfTheTable) {
    bus.addDevice(0x1111, 0x2222);
    bus.addDevice(0x16C0, 0x055B);
    bus.addDevice(0x0456, 0x1234);
    bus.addDevice(0x16C0, 0x055C);
    int added = 0, before = 0;
    ASSERT_EQ(0, QZC_presence(&added, &before, QZC_PRESENCE_USB));
    ASSERT_EQ(2, added);
    for (unsigned i = 0; i < 2; ++i) {
        EXPECT_STREQ("USB2", QZC_getAddress(i));
        EXPECT_EQ(QZC_INTERFACE_USB, QZC_getInterface(i));
        EXPECT_EQ(0, QZC_getConnected(i));
    }
    // Only the older chip answers identity reads from the caller's defaults.
    int32_t value = 0;
    EXPECT_EQ(QZC_NOT_CONNECTED, QZC_getFeature(0, 359, &value, 5));
    EXPECT_EQ(0, QZC_getFeature(1, 359, &value, 5));
    EXPECT_EQ(5, value);
}

TEST_F(UsbTransport, OpenAndClaimFailuresAreReportedAndCloseTheDevice) {
    struct Case {
        bool openFails;
        int claimResult;
        int expected;
        const char* line;
    };
    const Case cases[] = {
        {false, -5, QZC_LOCKED, nullptr},
        {false, -EBUSY, QZC_LOCKED, nullptr},
        {false, -EACCES, QZC_FAILED, "usb_claim_interface failed: fake bus error"},
        {true, 0, QZC_FAILED, "usb_open failed"},
    };
    bus.addDevice(0x16C0, 0x055B);
    int added = 0, before = 0;
    ASSERT_EQ(0, QZC_presence(&added, &before, QZC_PRESENCE_USB));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.claimResult);
        TraceCapture trace;
        bus.openFails = c.openFails;
        bus.claimResult = c.claimResult;
        EXPECT_EQ(c.expected, QZC_connect(0));
        EXPECT_EQ(0, QZC_getConnected(0));
        EXPECT_EQ(0, bus.openCount);
        if (c.line) {
            EXPECT_TRUE(trace.contains(c.line)) << trace.text();
        }
    }
}

TEST_F(UsbTransport, TelegramsComeOutWholeWhateverTheTransferBoundaries) {
    unsigned index = connectOne();
    const std::string a = telegram(UC_TELL, 0xF00, 10, 100);
    const std::string ack = telegram(UC_ACK, 359, 1);  // 24 bytes, padded to 28 on the wire
    const std::string b = telegram(UC_TELL, 0xF01, 3, 7);
    bus.push(a.substr(0, 30));
    bus.push(a.substr(30) + ack + std::string(4, '\xEE') + b);
    int rc = -1;
    EXPECT_EQ(a, next(index, &rc));
    EXPECT_EQ(0, rc);
    EXPECT_EQ(ack, next(index, &rc));
    EXPECT_EQ(0, rc);
    EXPECT_EQ(b, next(index, &rc));
    EXPECT_EQ(0, rc);
}

TEST_F(UsbTransport, ImplausibleLengthDropsTheRestOfTheTransfer) {
    struct Case {
        int32_t len;
    };
    const Case cases[] = {{4996}, {12}, {-8}};
    unsigned index = connectOne();
    const std::string good = telegram(UC_TELL, 0xF02, 2, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.len);
        std::string bad = telegram(UC_TELL, 0xF00, 4);
        memcpy(&bad[0], &c.len, 4);
        bus.push(bad + good);
        bus.push(good);
        int rc = -1;
        next(index, &rc);
        EXPECT_EQ(QZC_OUT_OF_SYNC, rc);
        EXPECT_EQ(good, next(index, &rc));
        EXPECT_EQ(0, rc);
        EXPECT_EQ(1, QZC_getConnected(index));
    }
}

TEST_F(UsbTransport, SixReadErrorsInARowDisconnectFiveDoNot) {
    unsigned index = connectOne();
    const std::string t = telegram(UC_TELL, 0xF00, 1);
    for (int i = 0; i < 5; ++i) bus.push("");
    bus.push(t);
    int rc = -1;
    EXPECT_EQ(t, next(index, &rc));
    EXPECT_EQ(1, QZC_getConnected(index));

    TraceCapture trace;
    for (int i = 0; i < 6; ++i) bus.push("");
    EXPECT_TRUE(waitUntil([&] { return QZC_getConnected(index) == 0; }, WAIT_MS));
    std::vector<char> buffer(QZC_TRANSFER_SIZE);
    rc = QZC_recv(index, buffer.data());
    EXPECT_TRUE(rc == QZC_DRIVER_MISSING || rc == QZC_NOT_CONNECTED) << rc;
    EXPECT_EQ(QZC_NOT_CONNECTED, QZC_recv(index, buffer.data()));
    EXPECT_EQ(0, bus.openCount);
    EXPECT_TRUE(trace.contains("usb_bulk_read failed: fake bus error")) << trace.text();
}

TEST_F(UsbTransport, AFailedWriteIsNeverReportedAsSent) {
    struct Case {
        int writeResult;
        int expected;
        bool staysConnected;
        const char* line;
    };
    const Case cases[] = {
        {-1, QZC_OK, true, nullptr},
        {10, QZC_FAILED, true, "usb_bulk_write transferred 10 bytes of 24"},
        {-EIO, QZC_FAILED, false, "usb_bulk_write failed: fake bus error"},
        {-ETIMEDOUT, QZC_TIMEOUT, false, "usb_bulk_write failed: fake bus error"},
    };
    bus.addDevice(0x16C0, 0x055B);
    int added = 0, before = 0;
    ASSERT_EQ(0, QZC_presence(&added, &before, QZC_PRESENCE_USB));
    const std::string t = telegram(UC_SET, 699, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writeResult);
        TraceCapture trace;
        ASSERT_EQ(0, QZC_connect(0));
        bus.writeResult = c.writeResult;
        EXPECT_EQ(c.expected, QZC_send(0, 24, t.data()));
        EXPECT_EQ(c.staysConnected ? 1 : 0, QZC_getConnected(0));
        if (c.line) {
            EXPECT_TRUE(trace.contains(c.line)) << trace.text();
        }
        QZC_disconnect(0);
    }
    ASSERT_FALSE(bus.written.empty());
    EXPECT_EQ(t, bus.written.front());
    EXPECT_EQ(QZC_NOT_CONNECTED, QZC_send(0, 24, t.data()));
}

TEST_F(UsbTransport, AFullRingHoldsBackTheBusInsteadOfOverwriting) {
    UsbConnector::setBufferSize(100, 2);  // raised to 1024 bytes, 2 buffers
    unsigned index = connectOne();
    std::vector<std::string> sent;
    for (int i = 0; i < 6; ++i) {
        sent.push_back(telegram(UC_TELL, 0xF00, 200, i * 1000));  // 820 bytes each
        bus.push(sent.back());
    }
    // The receive thread takes two transfers and then leaves the rest on the bus.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> l(bus.lock);
        return bus.transfers.size() == 4;
    }, WAIT_MS));
    for (const std::string& t : sent) {
        int rc = -1;
        EXPECT_EQ(t, next(index, &rc));
        EXPECT_EQ(0, rc);
    }
}

TEST(UsbRealBus, SearchOnAMachineWithoutDevicesFindsNothingQuietly) {
    usbSetLibCalls(nullptr);
    TraceCapture trace;
    std::vector<Connector*> list;
    EXPECT_EQ(0, UsbConnector::presence(list));
    for (Connector* c : list) delete c;
    if (!list.empty()) GTEST_SKIP() << "this machine has a controller on its bus";
    EXPECT_EQ("", trace.text());
}

}  // namespace

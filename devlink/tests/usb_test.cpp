// The libusb transport on a fake bus: device search, claiming, cutting telegrams
// out of bulk transfers, read errors, write failures and a full ring.
#include <gtest/gtest.h>
#include <usb.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/telegram.h"
#include "devlink/detail/connector.h"
#include "devlink/qzc.h"
#include "devlink/tests/testutil.h"
#include "devlink/tests/usbtestutil.h"
#include "devlink/usb/cypconnector.h"
#include "devlink/usb/cypdriver.h"
#include "devlink/usb/usbconnector.h"

namespace {

constexpr int WAIT_MS = 5000;

// The result is 20 bytes of header and 4 per data word: 24 bytes for one word, 60 for ten, 820 for
// 200. Different fill values make telegrams of the same kind distinguishable.
std::string telegram(int32_t opCode, int32_t addr, int dataWords, int32_t fill = 0) {
    return usbTelegram(opCode, addr, dataWords, fill, 1);
}

// One libusb bus in memory. A read hands out one queued transfer (or one queued
// error) and otherwise times out after a short wait.
struct FakeBus {
    // Guards the queue, the written data and the open count, which the test thread and the
    // library's receive thread both touch.
    std::mutex lock;
    std::condition_variable changed;
    usb_bus bus{};
    // Each device is allocated on its own because the bus and the preceding device hold raw
    // pointers to it, which must survive the growth of the vector.
    std::vector<std::unique_ptr<struct usb_device>> devices;
    int openCount = 0;  // handles open now
    bool openFails = false;
    int claimResult = 0;
    int writeResult = -1;  // < 0 as given; otherwise -1 writes everything
    std::vector<std::string> written;
    std::deque<std::string> transfers;  // an empty string stands for a read error
    int readsWaiting = 0;               // reads that found nothing queued

    // Appends to the linked list that a search walks: the former last device points to the new
    // one, and the new one's null next pointer ends the list. No lock is taken, so add devices
    // before anything is connected.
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
    // The notification wakes a read that is in its short wait, so the transfer is handed over
    // without waiting for the next attempt.
    void push(const std::string& transfer) {
        std::lock_guard<std::mutex> l(lock);
        transfers.push_back(transfer);
        changed.notify_all();
    }
};

// The fake calls are lambdas without captures, stored as plain functions, so they can reach the
// current test's bus only through this pointer. It must be set before the library makes a call and
// stay set until the last device is closed.
FakeBus* _bus = nullptr;
// A value that is not null, since null reports a failed open. The fake calls ignore their handle
// argument, so it is never dereferenced.
usb_dev_handle* const FAKE_HANDLE = reinterpret_cast<usb_dev_handle*>(0x1000);
char _errorText[] = "fake bus error";

// The entries are matched to the members of UsbLibCalls by position alone, so their order has to
// follow that declaration.
const UsbLibCalls _fakeCalls = {
    [] {},
    [](int) {},
    [] { return 1; },
    [] { return 0; },
    [] { return _bus->devices.empty() ? static_cast<usb_bus*>(nullptr) : &_bus->bus; },
    [](struct usb_device*) {
        std::lock_guard<std::mutex> l(_bus->lock);
        // A refused open returns before the count goes up, which keeps openCount equal to the
        // handles still to be closed.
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
        // Values below -1 are returned as errors and nothing is recorded. With 10 set, a write of
        // 24 bytes returns 10 and records the first 10 bytes. Since -1 stands for a complete
        // write, it cannot be used as an error.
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
            // The wait gives up the lock so that push can get in. It has no condition of its own,
            // so any wake-up ends it; the queue is checked again afterwards, and an early wake-up
            // only makes the time-out come sooner.
            _bus->changed.wait_for(l, std::chrono::milliseconds(20));
            if (_bus->transfers.empty()) return -ETIMEDOUT;
        }
        std::string t = _bus->transfers.front();
        // The entry goes as a whole, whether it is an error or data. Each empty string therefore
        // causes one failed read, and bytes beyond the reader's size are lost, so a queued
        // transfer has to fit the reader's buffer.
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
    // The bus pointer is set before the calls are installed, because the calls use it without
    // checking.
    void SetUp() override {
        _bus = &bus;
        usbSetLibCalls(&_fakeCalls);
    }
    // QZC_clean has to come first: closing a connected device still goes through the fake calls
    // and the bus. Buffer size and fixed length are settings of the whole library, so they are put
    // back for the tests that follow.
    void TearDown() override {
        QZC_clean();
        usbSetLibCalls(nullptr);
        UsbConnector::setBufferSize(65536, 16);
        QZC_setFixedTelLength(false);
        _bus = nullptr;
    }
    // One 16C0:055B device, found and connected.
    unsigned connectOne() {
        // A fresh test has no other device, so one is added, and the count before the search is
        // its index.
        bus.addDevice(0x16C0, 0x055B);
        int added = 0, before = 0;
        EXPECT_EQ(0, QZC_presence(&added, &before, QZC_PRESENCE_USB));
        EXPECT_EQ(1, added);
        unsigned index = static_cast<unsigned>(before);
        EXPECT_EQ(0, QZC_connect(index));
        return index;
    }
    // Waits for the next telegram, passing over the time-outs of an idle bus.
    std::string next(unsigned index, int* rc) { return nextTelegram(index, rc, WAIT_MS); }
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
    // Neither device is connected. The first refuses the read; the second succeeds and stores the
    // default passed as the last argument, which is why value changes from 0 to 5.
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
    // A claim that fails with -5 or -EBUSY means that someone else has the device and is reported
    // as locked. Another claim error, or a failed open, is a plain failure and leaves a line in
    // the trace.
    const Case cases[] = {
        {false, -5, QZC_LOCKED, nullptr},
        {false, -EBUSY, QZC_LOCKED, nullptr},
        {false, -EACCES, QZC_FAILED, "usb_claim_interface failed: fake bus error"},
        {true, 0, QZC_FAILED, "usb_open failed"},
    };
    // One search serves the four cases, so a failed connect must leave the device in the list and
    // ready for the next attempt.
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
        // After a failed claim the handle was already open and must have been closed again; after
        // a failed open the count never rose.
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
    // The first telegram has 60 bytes and is cut after 30, in the middle of a data word. The
    // second transfer holds its other 30 bytes, the 24-byte ACK, 4 bytes of padding and the
    // 32-byte last telegram. If the padding were not skipped, it would be read as the length of
    // the last one.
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
    // One length above the maximum of 4096, one below the minimum of 20 and one negative.
    const Case cases[] = {{4996}, {12}, {-8}};
    unsigned index = connectOne();
    const std::string good = telegram(UC_TELL, 0xF02, 2, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.len);
        std::string bad = telegram(UC_TELL, 0xF00, 4);
        memcpy(&bad[0], &c.len, 4);
        // The good telegram in the same transfer is lost, because without a valid length nobody
        // can tell where it begins. The copy queued as its own transfer must come through, since
        // reading starts afresh there.
        bus.push(bad + good);
        bus.push(good);
        int rc = -1;
        // Only the return code counts here; the bytes of the bad telegram are of no interest.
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
    // Five failed reads and then a good one: the telegram must arrive and the device must stay
    // connected.
    for (int i = 0; i < 5; ++i) bus.push("");
    bus.push(t);
    int rc = -1;
    EXPECT_EQ(t, next(index, &rc));
    EXPECT_EQ(1, QZC_getConnected(index));

    TraceCapture trace;
    for (int i = 0; i < 6; ++i) bus.push("");
    // The receive thread meets the errors and gives up the connection in its own time, so the test
    // has to wait for it.
    EXPECT_TRUE(waitUntil([&] { return QZC_getConnected(index) == 0; }, WAIT_MS));
    std::vector<char> buffer(QZC_TRANSFER_SIZE);
    rc = QZC_recv(index, buffer.data());
    // The first receive after the loss may still return the cause of the disconnect or already
    // find the device disconnected. From the second call on, the answer is fixed.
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
    // A short write, 10 bytes of 24, fails the send but keeps the connection. A write that returns
    // an error also drops the connection, and a time-out keeps its own return code.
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
        // Connects anew for each case without another search: a device that lost its connection
        // keeps its place in the list.
        ASSERT_EQ(0, QZC_connect(0));
        bus.writeResult = c.writeResult;
        EXPECT_EQ(c.expected, QZC_send(0, 24, t.data()));
        EXPECT_EQ(c.staysConnected ? 1 : 0, QZC_getConnected(0));
        if (c.line) {
            EXPECT_TRUE(trace.contains(c.line)) << trace.text();
        }
        // The result is not checked because the error cases have already disconnected the device.
        QZC_disconnect(0);
    }
    ASSERT_FALSE(bus.written.empty());
    // The first case wrote the whole telegram. The short write recorded a second entry, and the
    // two error cases recorded none.
    EXPECT_EQ(t, bus.written.front());
    EXPECT_EQ(QZC_NOT_CONNECTED, QZC_send(0, 24, t.data()));
}

TEST_F(UsbTransport, AFullRingHoldsBackTheBusInsteadOfOverwriting) {
    // The size is set before the connect, which starts the receiving, and TearDown puts the usual
    // one back.
    UsbConnector::setBufferSize(100, 2);  // raised to 1024 bytes, 2 buffers
    unsigned index = connectOne();
    std::vector<std::string> sent;
    for (int i = 0; i < 6; ++i) {
        // The fill differs by 1000 from one telegram to the next, so a lost, repeated or
        // overwritten one would not compare equal below.
        sent.push_back(telegram(UC_TELL, 0xF00, 200, i * 1000));  // 820 bytes each
        bus.push(sent.back());
    }
    // The receive thread takes two transfers and then leaves the rest on the bus.
    ASSERT_TRUE(waitUntil(
        [&] {
            std::lock_guard<std::mutex> l(bus.lock);
            // Each 820-byte transfer takes one of the two 1024-byte buffers, and 6 - 2 leaves 4 on
            // the bus.
            return bus.transfers.size() == 4;
        },
        WAIT_MS));
    // The wait above ends as soon as four transfers are left. That the ring gave up nothing unread
    // shows only here, where the six come out complete and in order.
    for (const std::string& t : sent) {
        int rc = -1;
        EXPECT_EQ(t, next(index, &rc));
        EXPECT_EQ(0, rc);
    }
}

TEST_F(UsbTransport, FixedLengthDeliversWholeBlocks) {
    unsigned index = connectOne();
    QZC_setFixedTelLength(true);
    const std::string a = telegram(UC_ACK, 359, 1);
    const std::string b = telegram(UC_TELL, 0xF00, 2, 3);
    // The 24-byte telegram is filled up with 1000 bytes and the 28-byte one with 996. The blocks
    // are cut at 1524 bytes, so the second arrives as 500 and 524 bytes. The filler is part of
    // what is delivered, hence the comparison over the full 1024 bytes.
    std::string blockA = a + std::string(1024 - a.size(), '\x11');
    std::string blockB = b + std::string(1024 - b.size(), '\x22');
    bus.push(blockA + blockB.substr(0, 500));
    bus.push(blockB.substr(500));
    for (const std::string& expected : {blockA, blockB}) {
        std::vector<char> buffer(QZC_TRANSFER_SIZE, 0);
        int rc = -1;
        waitUntil(
            [&] {
                rc = QZC_recv(index, buffer.data());
                // A time-out only means that no complete block is there yet, so the receive is
                // repeated until it returns something else.
                return rc != QZC_TIMEOUT;
            },
            WAIT_MS);
        EXPECT_EQ(0, rc);
        EXPECT_EQ(expected, std::string(buffer.data(), 1024));
    }
}

TEST(UsbRealBus, SearchOnAMachineWithoutDevicesFindsNothingQuietly) {
    // Null brings back the real libusb calls in place of a fake.
    usbSetLibCalls(nullptr);
    TraceCapture trace;
    std::vector<Connector*> list;
    EXPECT_EQ(0, UsbConnector::presence(list));
    // The caller owns the connectors found. They are deleted before the skip, which leaves the
    // test at once.
    for (Connector* c : list) delete c;
    if (!list.empty()) GTEST_SKIP() << "this machine has a controller on its bus";
    EXPECT_EQ("", trace.text());
}

// ---- the driver-interface transport on a fake driver ----

// Two interface classes, devices with a receive and a send pipe, named locks
// (a name held by "another process" is simply listed), and auto-reset events.
class FakeCypDriver : public CypDriver {
public:
    struct Interface {
        std::string path;
        std::string instanceId;
        bool detailFails = false;
        bool idFails = false;
    };
    // A class that is not present cannot be opened at all. With enumError set, the walk still
    // yields the listed interfaces and fails only after the last one.
    struct Class {
        bool present = true;
        bool enumError = false;  // ends the walk with an unexpected error
        std::vector<Interface> interfaces;
    };
    struct Device {
        std::string path;
        bool openFails = false;
        bool gone = false;
        int opened = 0;
        std::deque<std::string> reads;
        // At most one read and one write are held per device; null means that the driver has none
        // under way.
        CypOverlapped* pendingRead = nullptr;
        int readRequests = 0;
        bool holdWrites = false;
        CypOverlapped* pendingWrite = nullptr;
        std::string pendingWriteData;
        std::vector<std::string> writes;
        std::vector<std::pair<uint32_t, int>> controls;  // abort and reset requests
    };

    Class current, old;
    std::set<std::string> locks;

    // Enters the device twice: as an interface for the search and as a device for opening, joined
    // only by the path. The reference stays good when more devices are added because each is
    // allocated separately.
    Device& addDevice(Class& cls, const std::string& path, const std::string& instanceId) {
        Interface i;
        i.path = path;
        i.instanceId = instanceId;
        cls.interfaces.push_back(i);
        _devices.push_back(std::make_unique<Device>());
        _devices.back()->path = path;
        return *_devices.back();
    }
    // Data may come before or after the read request. If a read is pending it is completed at
    // once; otherwise the bytes wait in the queue for the next request.
    void pushRead(Device& d, const std::string& bytes) {
        std::lock_guard<std::mutex> l(_lock);
        d.reads.push_back(bytes);
        completeRead(d);
    }
    // Completes a write kept back by holdWrites and only then records it, so a held write does not
    // show in writes(). Without a held write nothing happens.
    void releaseWrite(Device& d) {
        std::lock_guard<std::mutex> l(_lock);
        if (!d.pendingWrite) return;
        d.writes.push_back(d.pendingWriteData);
        finish(d.pendingWrite, static_cast<int>(d.pendingWriteData.size()));
        d.pendingWrite = nullptr;
    }
    std::vector<std::string> writes(Device& d) {
        std::lock_guard<std::mutex> l(_lock);
        return d.writes;
    }
    int readRequests(Device& d) {
        std::lock_guard<std::mutex> l(_lock);
        return d.readRequests;
    }
    bool readPending(Device& d) {
        std::lock_guard<std::mutex> l(_lock);
        return d.pendingRead != nullptr;
    }

    // The handle is the address of the Class member itself, so closeClass has nothing to free. An
    // unknown id gives null, like a class that is not present.
    CypHandle openClass(const CypGuid& guid) override {
        Class* c = guid == CYUSBDRV_GUID ? &current : guid == CYUSBDRV_GUID_OLD ? &old : nullptr;
        return c && c->present ? c : nullptr;
    }
    void closeClass(CypHandle) override {}
    int enumInterface(CypHandle cls, int index) override {
        Class* c = static_cast<Class*>(cls);
        if (index < static_cast<int>(c->interfaces.size())) return CYP_ENUM_OK;
        return c->enumError ? CYP_ENUM_ERROR : CYP_ENUM_NO_MORE_ITEMS;
    }
    // The path is filled in even when the call reports failure, so only the return value tells.
    // The index must be one that enumInterface accepted.
    bool interfaceDetail(CypHandle cls, int index, std::string* path) override {
        const Interface& i = static_cast<Class*>(cls)->interfaces[static_cast<size_t>(index)];
        *path = i.path;
        return !i.detailFails;
    }
    bool instanceId(CypHandle cls, int index, std::string* id) override {
        const Interface& i = static_cast<Class*>(cls)->interfaces[static_cast<size_t>(index)];
        *id = i.instanceId;
        return !i.idFails;
    }
    int createLock(const std::string& name, CypHandle* lock) override {
        std::lock_guard<std::mutex> l(_lock);
        // A name that is already in the set is held by someone, and the caller gets no handle.
        if (!locks.insert(name).second) return CYP_LOCK_EXISTS;
        // The address of this string serves as the lock's handle, and closeHandle reads the name
        // back through it to free the lock.
        _lockNames.push_back(std::make_unique<std::string>(name));
        *lock = _lockNames.back().get();
        _kinds[*lock] = LOCK;
        return CYP_LOCK_CREATED;
    }
    CypHandle openDevice(const std::string& path) override {
        std::lock_guard<std::mutex> l(_lock);
        for (auto& d : _devices) {
            if (d->path != path || d->openFails) continue;
            d->opened += 1;
            _kinds[d.get()] = DEVICE;
            return d.get();
        }
        return nullptr;
    }
    void closeHandle(CypHandle h) override {
        std::lock_guard<std::mutex> l(_lock);
        // Handles are untyped pointers, so the kind noted when each was created decides what it is
        // cast to.
        switch (_kinds[h]) {
            case LOCK:
                locks.erase(*static_cast<std::string*>(h));
                break;
            case DEVICE:
                static_cast<Device*>(h)->opened -= 1;
                break;
            case EVENT: {
                Event* e = static_cast<Event*>(h);
                std::lock_guard<std::mutex> el(e->lock);
                // Closing wakes a thread that is still waiting on the event, and its wait then
                // reports failure. The Event object itself is kept, so that thread does not touch
                // freed memory.
                e->closed = true;
                e->changed.notify_all();
                break;
            }
        }
    }
    CypHandle createEvent() override {
        std::lock_guard<std::mutex> l(_lock);
        _events.push_back(std::make_unique<Event>());
        _kinds[_events.back().get()] = EVENT;
        return _events.back().get();
    }
    // Runs with _lock held when finish calls it, so it must take only the event's own lock.
    void setEvent(CypHandle h) override {
        Event* e = static_cast<Event*>(h);
        std::lock_guard<std::mutex> el(e->lock);
        e->signalled = true;
        e->changed.notify_all();
    }
    // Takes only the event's lock, so the driver can complete a request while a thread waits. A
    // signal given before the wait is kept, and one signal ends one wait because it is cleared on
    // the way out. A closed event fails even if it was signalled.
    int waitEvent(CypHandle h, int ms) override {
        Event* e = static_cast<Event*>(h);
        std::unique_lock<std::mutex> el(e->lock);
        e->changed.wait_for(el, std::chrono::milliseconds(ms),
                            [e] { return e->signalled || e->closed; });
        if (e->closed) return CYP_WAIT_FAILED;
        if (!e->signalled) return CYP_WAIT_TIMEOUT;
        e->signalled = false;
        return CYP_WAIT_SIGNALLED;
    }
    // Answers "pending" even for a transfer that is finished on the spot. The caller always gets
    // the outcome through the event and overlappedResult.
    int ioControl(CypHandle device, uint32_t code, const void* in, int, void* out, int outBytes,
                  CypOverlapped* ov) override {
        std::lock_guard<std::mutex> l(_lock);
        Device& d = *static_cast<Device*>(device);
        if (d.gone) return CYP_IO_BAD_COMMAND;
        if (code != CYP_IOCTL_DIRECT_TRANSFER) {
            int endPoint = in ? *static_cast<const unsigned char*>(in) : 0;
            d.controls.emplace_back(code, endPoint);
            // Aborting the receive pipe ends the held read with 0 bytes, so the thread waiting for
            // it is released.
            if (code == CYP_IOCTL_ABORT_PIPE && endPoint == 0x86 && d.pendingRead) {
                finish(d.pendingRead, 0);
                d.pendingRead = nullptr;
            }
            return CYP_IO_PENDING;
        }
        const unsigned char* header = static_cast<const unsigned char*>(in);
        // Has to be entered before the transfer is handled, since completeRead and finish look it
        // up. Using the same overlapped structure again replaces its earlier result.
        _requests[ov] = Request{false, 0, static_cast<unsigned char*>(out), outBytes};
        // The pipe is read from byte 13 of the transfer header: 0x86 is the receiving one, and
        // everything else is treated as a send.
        if (header[13] == 0x86) {
            d.readRequests += 1;
            d.pendingRead = ov;
            completeRead(d);
        } else if (d.holdWrites) {
            d.pendingWrite = ov;
            // The bytes are copied now because the caller may reuse its buffer before releaseWrite
            // is called.
            d.pendingWriteData.assign(static_cast<const char*>(out), static_cast<size_t>(outBytes));
        } else {
            d.writes.emplace_back(static_cast<const char*>(out), static_cast<size_t>(outBytes));
            finish(ov, outBytes);
        }
        return CYP_IO_PENDING;
    }
    // A finished request is not removed, so its result can be asked for again until a new request
    // uses the same structure.
    int overlappedResult(CypHandle, CypOverlapped* ov, int* bytes) override {
        std::lock_guard<std::mutex> l(_lock);
        auto it = _requests.find(ov);
        if (it == _requests.end()) return CYP_RESULT_FAILED;
        if (!it->second.done) return CYP_RESULT_INCOMPLETE;
        *bytes = it->second.bytes;
        return CYP_RESULT_DONE;
    }

private:
    enum Kind { LOCK, DEVICE, EVENT };
    struct Event {
        std::mutex lock;
        std::condition_variable changed;
        bool signalled = false;
        bool closed = false;
    };
    // Points into the caller's buffer, which must stay in place until the request is done.
    struct Request {
        bool done;
        int bytes;
        unsigned char* out;
        int outBytes;
    };
    // REQUIRES: _lock held.
    void finish(CypOverlapped* ov, int bytes) {
        Request& r = _requests[ov];
        r.done = true;
        r.bytes = bytes;
        // The result is entered first. A thread woken here then asks overlappedResult, which waits
        // for _lock and so finds the request finished.
        setEvent(ov->event);
    }
    // Called with _lock held from both sides, by a new request and by new data, and acts only when
    // both are there. An empty string completes the read with 0 bytes; on this driver it is not an
    // error.
    void completeRead(Device& d) {
        if (!d.pendingRead || d.reads.empty()) return;
        Request& r = _requests[d.pendingRead];
        int n = std::min(r.outBytes, static_cast<int>(d.reads.front().size()));
        memcpy(r.out, d.reads.front().data(), static_cast<size_t>(n));
        d.reads.pop_front();
        finish(d.pendingRead, n);
        d.pendingRead = nullptr;
    }
    std::mutex _lock;
    std::vector<std::unique_ptr<Device>> _devices;
    std::vector<std::unique_ptr<Event>> _events;  // kept until the end: handles stay valid
    std::vector<std::unique_ptr<std::string>> _lockNames;
    std::map<CypHandle, Kind> _kinds;
    std::map<CypOverlapped*, Request> _requests;
};

class DriverInterfaceTransport : public ::testing::Test {
protected:
    // The short send wait lets a send behind a held write time out quickly; TearDown restores the
    // usual 20000.
    void SetUp() override {
        _bus = &bus;  // an empty libusb bus, so that the USB flag finds only these
        usbSetLibCalls(&_fakeCalls);
        cypSetDriver(&driver);
        CypConnector::setSendWait(50);
    }
    void TearDown() override {
        // Comes before the driver and the libusb calls are taken away, because open devices are
        // closed through them.
        QZC_clean();
        cypSetDriver(nullptr);
        usbSetLibCalls(nullptr);
        CypConnector::setSendWait(20000);
        _bus = nullptr;
    }
    FakeCypDriver::Device& connectOne() {
        FakeCypDriver::Device& d =
            driver.addDevice(driver.current, "\\\\?\\usb#dev1", "USB\\VID_04B4&PID_1004\\5&1");
        int added = 0, before = 0;
        EXPECT_EQ(0, QZC_presence(&added, &before, QZC_PRESENCE_USB));
        EXPECT_EQ(1, added);
        EXPECT_EQ(0, QZC_connect(0));
        return d;
    }
    std::string next(int* rc) { return nextTelegram(0, rc, WAIT_MS); }
    FakeBus bus;
    FakeCypDriver driver;
};

TEST(DriverInterfaceDefault, ThisPlatformHasNoDriverAndSaysNothing) {
    cypSetDriver(nullptr);
    TraceCapture trace;
    std::vector<Connector*> list;
    EXPECT_EQ(QZC_DRIVER_MISSING, CypConnector::presence(list));
    EXPECT_TRUE(list.empty());
    int count = -1;
    EXPECT_EQ(QZC_DRIVER_MISSING, usbDataGetDeviceCount(&CYUSBDRV_GUID, &count));
    // Beside libusb the USB search still succeeds: a missing driver is not a failure.
    int added = -1, before = -1;
    // This search uses the real libusb, and a machine may have a device attached, so the number
    // found is not checked.
    EXPECT_EQ(0, QZC_presence(&added, &before, QZC_PRESENCE_USB));
    QZC_clean();
    EXPECT_EQ("", trace.text());
}

TEST_F(DriverInterfaceTransport, SearchWalksBothClasses) {
    struct Case {
        const char* what;
        bool oldPresent, oldError, currentPresent, currentError;
        int oldDevices, currentDevices;
        int expected;
    };
    // A missing old class does not matter, but a missing current class is reported even though the
    // old device is still listed. An error during the walk counts only if no device was found: the
    // last two rows differ by one device and return QZC_FAILED and 0.
    const Case cases[] = {
        {"both", true, false, true, false, 1, 2, 0},
        {"no old class", false, false, true, false, 0, 1, 0},
        {"no current class", true, false, false, false, 1, 0, QZC_DRIVER_MISSING},
        {"both fail", false, false, true, true, 0, 0, QZC_FAILED},
        {"current fails after a device", false, false, true, true, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleans up while the driver installed so far still exists; each case then gets a driver
        // of its own.
        QZC_clean();
        FakeCypDriver d;
        cypSetDriver(&d);
        d.old.present = c.oldPresent;
        d.old.enumError = c.oldError;
        d.current.present = c.currentPresent;
        d.current.enumError = c.currentError;
        for (int i = 0; i < c.oldDevices; ++i) d.addDevice(d.old, "old", "OLD\\1");
        for (int i = 0; i < c.currentDevices; ++i) d.addDevice(d.current, "cur", "CUR\\1");
        std::vector<Connector*> list;
        EXPECT_EQ(c.expected, CypConnector::presence(list));
        ASSERT_EQ(static_cast<size_t>(c.oldDevices + c.currentDevices), list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_STREQ("USB", list[i]->getAddress());
            EXPECT_EQ(QZC_INTERFACE_USB, list[i]->interfaceType);
            // The old class is walked first, so its devices are at the front of the list, and only
            // they use the caller's defaults. With one old and two current devices, that is index
            // 0 alone.
            EXPECT_EQ(i < static_cast<size_t>(c.oldDevices), list[i]->useDefaults);
            delete list[i];
        }
    }
    // The last case's driver went away with the loop, so the fixture's driver has to be back
    // before TearDown cleans up.
    cypSetDriver(&driver);
}

TEST_F(DriverInterfaceTransport, TheLockKeepsOthersAwayUntilDisconnect) {
    FakeCypDriver::Device& d = connectOne();
    // The lock is named after the instance id with each backslash turned into an underscore, so
    // whoever opens the same device arrives at the same name.
    const std::string lockName = "USB_VID_04B4&PID_1004_5&1";
    EXPECT_EQ(1u, driver.locks.count(lockName));
    EXPECT_EQ(1, d.opened);
    // A second connector of the same device, as another process would be.
    CypConnector second(false, 0);
    EXPECT_EQ(QZC_LOCKED, second.connect());
    EXPECT_EQ(1, d.opened);
    EXPECT_EQ(0, QZC_disconnect(0));
    EXPECT_EQ(0u, driver.locks.count(lockName));
    EXPECT_EQ(0, d.opened);
    // Disconnecting aborts and resets the receive pipe first, then the send pipe. The list is
    // compared whole, so it also shows that the refused second connect sent no request to the
    // device.
    const std::vector<std::pair<uint32_t, int>> expected = {{CYP_IOCTL_ABORT_PIPE, 0x86},
                                                            {CYP_IOCTL_RESET, 0},
                                                            {CYP_IOCTL_ABORT_PIPE, 0x02},
                                                            {CYP_IOCTL_RESET, 0}};
    EXPECT_EQ(expected, d.controls);
    EXPECT_EQ(0, second.connect());
    second.disconnect();
}

TEST_F(DriverInterfaceTransport, ConnectFailuresNameTheirCause) {
    struct Case {
        const char* what;
        int member;
        bool detailFails, idFails, openFails;
        int expected;
    };
    const Case cases[] = {
        {"no such member", 1, false, false, false, QZC_NOT_CONNECTED},
        {"no device path", 0, true, false, false, QZC_READ_ERROR},
        {"no instance id", 0, false, true, false, QZC_FAILED},
        {"open refused", 0, false, false, true, QZC_READ_ERROR},
    };
    FakeCypDriver::Device& d = driver.addDevice(driver.current, "p0", "USB\\X");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All three flags are set anew in each case, so that just one cause of failure is active
        // at a time.
        driver.current.interfaces[0].detailFails = c.detailFails;
        driver.current.interfaces[0].idFails = c.idFails;
        d.openFails = c.openFails;
        CypConnector cyp(false, c.member);
        EXPECT_EQ(c.expected, cyp.connect());
        EXPECT_FALSE(cyp.connected);
        // A failed connect must not keep the lock; otherwise the device would look taken to
        // everyone from then on.
        EXPECT_TRUE(driver.locks.empty());
    }
    cypSetDriver(nullptr);
    CypConnector cyp(false, 0);
    EXPECT_EQ(QZC_DRIVER_MISSING, cyp.connect());
    cypSetDriver(&driver);
}

TEST_F(DriverInterfaceTransport, TelegramsComeOutWholeAndBadStartsAreOutOfSync) {
    FakeCypDriver::Device& d = connectOne();
    const std::string a = telegram(UC_TELL, 0xF00, 10, 100);
    const std::string ack = telegram(UC_ACK, 359, 1);
    const std::string b = telegram(UC_TELL, 0xF01, 3, 7);
    driver.pushRead(d, a.substr(0, 30));
    driver.pushRead(d, a.substr(30) + ack + std::string(4, '\xEE') + b);
    int rc = -1;
    EXPECT_EQ(a, next(&rc));
    EXPECT_EQ(ack, next(&rc));
    EXPECT_EQ(b, next(&rc));
    EXPECT_EQ(0, rc);

    TraceCapture trace;
    driver.pushRead(d, "");
    std::vector<char> buffer(QZC_TRANSFER_SIZE);
    // Received directly, since next() passes over time-outs, and the time-out is the expected
    // answer to an empty transfer.
    EXPECT_EQ(QZC_TIMEOUT, QZC_recv(0, buffer.data()));
    EXPECT_TRUE(trace.contains("Empty packet received")) << trace.text();
    std::string bad = telegram(UC_TELL, 0xF00, 4);
    int32_t len = 4996;
    memcpy(&bad[0], &len, 4);
    driver.pushRead(d, bad + b);
    next(&rc);
    EXPECT_EQ(QZC_OUT_OF_SYNC, rc);
    // Within one transfer, a bad start after a good telegram is traced as well.
    driver.pushRead(d, b + bad);
    // The good telegram in front is still delivered; the bad start behind it is reported by the
    // receive that follows.
    EXPECT_EQ(b, next(&rc));
    next(&rc);
    EXPECT_EQ(QZC_OUT_OF_SYNC, rc);
    EXPECT_TRUE(trace.contains("Protocol error: incomplete packet received")) << trace.text();
}

TEST_F(DriverInterfaceTransport, AnAbortedWaitLeavesTheTransferWithTheDriver) {
    FakeCypDriver::Device& d = connectOne();
    std::vector<char> buffer(QZC_TRANSFER_SIZE);
    int rc = -1;
    std::thread reader([&] { rc = QZC_recv(0, buffer.data()); });
    // The abort is meant to hit a wait under way, so it is sent only after the read request has
    // reached the driver.
    ASSERT_TRUE(waitUntil([&] { return driver.readPending(d); }, WAIT_MS));
    QZC_abortRecv(0);
    // The thread writes rc, so it has to end before rc is read here.
    reader.join();
    EXPECT_EQ(QZC_TIMEOUT, rc);
    const std::string t = telegram(UC_TELL, 0xF00, 2, 5);
    driver.pushRead(d, t);
    EXPECT_EQ(t, next(&rc));
    // The data was delivered by the request from before the abort. A second request would mean
    // that the first had been given up, and with it the data it received.
    EXPECT_EQ(1, driver.readRequests(d));
}

TEST_F(DriverInterfaceTransport, ASendBehindAPendingOneIsSentOrReportedBusy) {
    FakeCypDriver::Device& d = connectOne();
    const std::string a = telegram(UC_SET, 100, 1, 1);
    const std::string b = telegram(UC_SET, 101, 1, 2);
    d.holdWrites = true;
    // The wait ends while the driver still holds the write. A time-out therefore does not mean
    // that the telegram was dropped: it goes out when the write is released.
    EXPECT_EQ(QZC_TIMEOUT, QZC_send(0, 24, a.data()));
    // Still under way: b is refused as busy, not swallowed.
    EXPECT_EQ(QZC_TIMEOUT, QZC_send(0, 24, b.data()));
    driver.releaseWrite(d);
    d.holdWrites = false;
    EXPECT_EQ(0, QZC_send(0, 24, b.data()));
    // The refused second telegram appears once, from the repeated send, which shows that the
    // refused attempt never reached the driver.
    const std::vector<std::string> expected = {a, b};
    EXPECT_EQ(expected, driver.writes(d));

    // The driver now rejects each request as a bad command, which the send takes as a lost device:
    // it fails and the connection is dropped.
    d.gone = true;
    EXPECT_EQ(QZC_NOT_CONNECTED, QZC_send(0, 24, a.data()));
    EXPECT_EQ(0, QZC_getConnected(0));
}

}  // namespace

// The FT60x transport against a stand-in support library loaded at run time:
// loading, the device search, the driver version check, block-sized writes and
// telegrams cut out of 4096-byte blocks across transfer boundaries.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/telegram.h"
#include "devlink/qzc.h"
#include "devlink/tests/testutil.h"
#include "devlink/tests/usbtestutil.h"
#include "devlink/usb/usb3connector.h"

namespace {

// Upper limit in milliseconds handed to nextTelegram and waitUntil. It is generous because the
// transport does its reading outside the test's own calls.
constexpr int WAIT_MS = 5000;

// The steering calls of the stand-in library.
struct FakeLib {
    // A library file opened twice in one process is loaded once, so the calls resolved here steer
    // the same copy the transport gets by that name. If the open fails, all pointers stay null,
    // and SetUp must stop the test before one is called.
    FakeLib() {
        handle = dlopen(FAKE_FT60X_LIB, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        resolve(reset, "fakeftReset");
        resolve(addDevice, "fakeftAddDevice");
        resolve(setDriverVersion, "fakeftSetDriverVersion");
        resolve(setListStatus, "fakeftSetListStatus");
        resolve(setCreateStatus, "fakeftSetCreateStatus");
        resolve(pushRead, "fakeftPushRead");
        resolve(setWrite, "fakeftSetWrite");
        resolve(written, "fakeftWritten");
        resolve(writtenCount, "fakeftWrittenCount");
        resolve(openCount, "fakeftOpenCount");
        resolve(listCalls, "fakeftListCalls");
        resolve(streamSize, "fakeftStreamSize");
    }
    ~FakeLib() {
        // Gives back this object's own reference. The fixture destroys it after TearDown, so
        // QZC_clean still runs with the library loaded.
        if (handle) dlclose(handle);
    }
    // F is taken from the field's declaration, so that signature has to match the library's
    // export; the cast hides a mismatch. A name that is not exported leaves a null pointer without
    // any message.
    template <typename F>
    void resolve(F& f, const char* name) {
        f = reinterpret_cast<F>(dlsym(handle, name));
    }
    // Fetches the i-th block written to the device, up to 8192 bytes. A negative count becomes an
    // empty string, so that a missing block fails the comparison instead of turning into a huge
    // size.
    std::string block(int i) {
        std::vector<char> out(8192);
        int n = written(i, out.data(), static_cast<int>(out.size()));
        return n < 0 ? std::string() : std::string(out.data(), static_cast<size_t>(n));
    }
    void* handle = nullptr;
    void (*reset)() = nullptr;
    void (*addDevice)(const char*, const char*) = nullptr;
    void (*setDriverVersion)(uint32_t) = nullptr;
    void (*setListStatus)(FtStatus) = nullptr;
    void (*setCreateStatus)(FtStatus) = nullptr;
    void (*pushRead)(const void*, uint32_t, FtStatus) = nullptr;
    // Status and byte count that the following writes report: (FT_STATUS_OK, 100) plays a short
    // write, (FT_STATUS_IO_ERROR, -1) a failed one.
    void (*setWrite)(FtStatus, int) = nullptr;
    int (*written)(int, void*, int) = nullptr;
    int (*writtenCount)() = nullptr;
    int (*openCount)() = nullptr;
    int (*listCalls)() = nullptr;
    uint32_t (*streamSize)() = nullptr;
};

// The length is 20 bytes plus 4 for each data word: 1 word gives 24 bytes, 900 words give 3620.
std::string telegram(int32_t opCode, int32_t addr, int dataWords, int32_t fill = 0) {
    return usbTelegram(opCode, addr, dataWords, fill, 0);
}

// A telegram as it travels: alone at the start of a 4096-byte block.
std::string block(const std::string& t) {
    std::string b = t;
    // The zeros are the padding the receiver has to skip. The telegram must not exceed 4096 bytes,
    // or resize would cut it.
    b.resize(4096, '\0');
    return b;
}

size_t occurrences(const std::string& text, const std::string& line) {
    size_t n = 0;
    for (size_t p = text.find(line); p != std::string::npos; p = text.find(line, p + 1)) ++n;
    return n;
}

class Ft60xTransport : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come before the reset, which would otherwise call through a null pointer.
        ASSERT_NE(nullptr, fake.handle) << dlerror();
        fake.reset();
        Usb3Connector::setSupportLib(FAKE_FT60X_LIB);
        // Takes out the wait between a fruitless search and its retry. Library name and pause are
        // static settings that outlive the fixture, so TearDown puts both back for the tests that
        // follow.
        Usb3Connector::setRetryPause(0);
    }
    void TearDown() override {
        QZC_clean();
        Usb3Connector::setSupportLib("libftd3xx.so");
        Usb3Connector::setRetryPause(2000);
    }
    // Plugs in one device, finds it and connects it. The count of devices known before the search
    // is also the index of the first one added, hence the return value. EXPECT is used because the
    // ASSERT macros need a function returning void.
    unsigned connectOne() {
        fake.addDevice("FT0001", "Tolvo R7 USB3");
        int added = 0, before = 0;
        EXPECT_EQ(0, QZC_presence(&added, &before, QZC_PRESENCE_FT60X));
        EXPECT_EQ(1, added);
        EXPECT_EQ(0, QZC_connect(static_cast<unsigned>(before)));
        return static_cast<unsigned>(before);
    }
    std::string next(unsigned index, int* rc) { return nextTelegram(index, rc, WAIT_MS); }
    FakeLib fake;
};

TEST_F(Ft60xTransport, ALibraryThatCannotBeUsedGives3AtEverySearch) {
    struct Case {
        const char* file;
        const char* line;
    };
    // The first two cannot be opened, and the first relies on the real library not being installed
    // where the test runs. The third opens but lacks one function, which has to count as unusable
    // too.
    const Case cases[] = {
        {"libftd3xx.so", "Can't load FTDI support lib; can't connect devices with FTDI USB3."},
        {"/nonexistent/libftd3xx.so",
         "Can't load FTDI support lib; can't connect devices with FTDI USB3."},
        {FAKE_FT60X_PARTIAL_LIB, "Not found in USB3 support lib: FT_FlushPipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Usb3Connector::setSupportLib(c.file);
        TraceCapture trace;
        int added = -1, before = -1;
        EXPECT_EQ(QZC_DRIVER_MISSING, QZC_presence(&added, &before, QZC_PRESENCE_FT60X));
        // Searching again shows that the failure is not kept as a finished load: the second search
        // tries anew, gives the same result and writes its line again, hence 2 occurrences below.
        EXPECT_EQ(QZC_DRIVER_MISSING, QZC_presence(&added, &before, QZC_PRESENCE_FT60X));
        // A search that fails leaves the caller's count untouched.
        EXPECT_EQ(-1, added);
        EXPECT_EQ(2u, occurrences(trace.text(), c.line)) << trace.text();
    }
    // The next search loads a good library.
    Usb3Connector::setSupportLib(FAKE_FT60X_LIB);
    fake.addDevice("FT0001", "Tolvo R7 USB3");
    int added = 0, before = 0;
    EXPECT_EQ(0, QZC_presence(&added, &before, QZC_PRESENCE_FT60X));
    EXPECT_EQ(1, added);
}

TEST_F(Ft60xTransport, SearchListsOurDevicesAndRetriesOnceWhenNoneAnswer) {
    {
        TraceCapture trace;
        fake.addDevice("FT0001", "Other board");
        fake.addDevice("FT0002", "Tolvo R7 USB3");
        int added = 0, before = 0;
        ASSERT_EQ(0, QZC_presence(&added, &before, QZC_PRESENCE_FT60X));
        ASSERT_EQ(1, added);
        EXPECT_STREQ("USB3", QZC_getAddress(0));
        EXPECT_EQ(QZC_INTERFACE_USB, QZC_getInterface(0));
        // One device of ours was found, so there is no second look; the foreign board is traced
        // and left out of the count.
        EXPECT_EQ(1, fake.listCalls());
        EXPECT_TRUE(trace.contains("USB3 unknown device: 'Other board'")) << trace.text();
    }
    struct Case {
        FtStatus listStatus;
        int expected;
        const char* line;
    };
    // What the listing call reports and what the search makes of it. Unknown codes are traced in
    // hex, so 99 shows as 63h. The first case is a success with an empty list: no error line, and
    // zero devices added.
    const Case cases[] = {
        {FT_STATUS_OK, QZC_OK, nullptr},
        {FT_STATUS_IO_ERROR, QZC_DRIVER_MISSING, "CreateDeviceInfoList: 'I/O Error (4h)'"},
        {FT_STATUS_INVALID_ARGS, QZC_FAILED, "CreateDeviceInfoList: 'Invalid Parameter (10h)'"},
        {FT_STATUS_BUSY, QZC_LOCKED, "CreateDeviceInfoList: 'Device locked'"},
        {99, QZC_FAILED, "CreateDeviceInfoList: 'Misc/Unknown Error (63h)'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listStatus);
        // Removes the two boards from above, since a found device would prevent the retry, and
        // starts the count of list calls again.
        fake.reset();
        fake.setListStatus(c.listStatus);
        TraceCapture trace;
        int added = -1, before = -1;
        EXPECT_EQ(c.expected, QZC_presence(&added, &before, QZC_PRESENCE_FT60X));
        // The first attempt and exactly one retry, for errors as well as for an empty list.
        EXPECT_EQ(2, fake.listCalls());
        EXPECT_TRUE(trace.contains("Retrying device discovery")) << trace.text();
        if (c.line) {
            EXPECT_TRUE(trace.contains(c.line)) << trace.text();
        } else {
            EXPECT_EQ(0, added);
        }
    }
}

TEST_F(Ft60xTransport, ConnectChecksTheDriverAndClearsTheDeviceStream) {
    fake.addDevice("FT0001", "Tolvo R7 USB3");
    int added = 0, before = 0;
    ASSERT_EQ(0, QZC_presence(&added, &before, QZC_PRESENCE_FT60X));
    {
        TraceCapture trace;
        // The version is compared before the device is opened, so the open count must stay 0. The
        // trace prints it in hex without the leading zero: 0x01020005 becomes 1020005.
        fake.setDriverVersion(0x01020005);
        EXPECT_EQ(QZC_DRIVER_MISSING, QZC_connect(0));
        EXPECT_TRUE(trace.contains("Wrong version 1020005 of USB3 Driver installed [#10]"))
            << trace.text();
        EXPECT_TRUE(trace.contains("Please re-install the version delivered with this Software"));
        EXPECT_EQ(0, fake.openCount());
        EXPECT_EQ(0, QZC_getConnected(0));
    }
    {
        TraceCapture trace;
        fake.setDriverVersion(FT60X_DRIVER_VERSION);
        fake.setCreateStatus(FT_STATUS_BUSY);
        EXPECT_EQ(QZC_LOCKED, QZC_connect(0));
        EXPECT_TRUE(trace.contains("Create: 'Device locked'")) << trace.text();
    }
    // The two refused attempts leave the device in the list, so index 0 can be connected without
    // another search.
    fake.setCreateStatus(FT_STATUS_OK);
    ASSERT_EQ(0, QZC_connect(0));
    EXPECT_EQ(1, fake.openCount());
    // 2 MiB, that is 2 * 1024 * 1024 bytes.
    EXPECT_EQ(2097152u, fake.streamSize());
    ASSERT_EQ(1, fake.writtenCount());
    // Connecting writes one telegram by itself. It has 24 bytes and goes out padded to 512, so the
    // 4096-byte block is cut to that size for the comparison.
    std::string clearing = telegram(UC_SET, 699, 1, 1);
    EXPECT_EQ(block(clearing).substr(0, 512), fake.block(0));
    EXPECT_EQ(0, QZC_disconnect(0));
    // The fake counts handles still open, so 0 proves that the disconnect closed it.
    EXPECT_EQ(0, fake.openCount());
}

TEST_F(Ft60xTransport, WritesGoOutInWholeUnitsAndFailuresAreReported) {
    unsigned index = connectOne();
    struct Case {
        int length;
        int blockBytes;
    };
    // Lengths are padded with zeros to units of 512 bytes: 24 becomes 512 and 516 becomes 1024.
    // Rounding up is not the whole rule: 512 stays as it is, but 1024 goes out as 1536, one unit
    // more than it needs.
    const Case cases[] = {{24, 512}, {512, 512}, {516, 1024}, {1024, 1536}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::string t = telegram(UC_SET, 100, (c.length - 20) / 4, 5);
        // Taken before the send, the count is the index of the block about to be written. It
        // starts at 1 here because connecting wrote a block already.
        int n = fake.writtenCount();
        ASSERT_EQ(0, QZC_send(index, c.length, t.data()));
        std::string expected = t;
        expected.resize(static_cast<size_t>(c.blockBytes), '\0');
        EXPECT_EQ(expected, fake.block(n));
    }
    std::string t = telegram(UC_SET, 100, 1);
    {
        TraceCapture trace;
        // The driver reports success but a count that falls short of the 512-byte block. The send
        // fails, yet the connection stays, unlike after the error status below.
        fake.setWrite(FT_STATUS_OK, 100);
        EXPECT_EQ(QZC_FAILED, QZC_send(index, 24, t.data()));
        EXPECT_TRUE(trace.contains("WritePipe transferred 100 bytes of 24")) << trace.text();
        EXPECT_EQ(1, QZC_getConnected(index));
    }
    {
        TraceCapture trace;
        fake.setWrite(FT_STATUS_IO_ERROR, -1);
        EXPECT_EQ(QZC_DRIVER_MISSING, QZC_send(index, 24, t.data()));
        EXPECT_TRUE(trace.contains("WritePipe: 'I/O Error (4h)'")) << trace.text();
        EXPECT_EQ(0, QZC_getConnected(index));
    }
    EXPECT_EQ(QZC_NOT_CONNECTED, QZC_send(index, 24, t.data()));
}

TEST_F(Ft60xTransport, EachTelegramTakesOneBlockAlsoAcrossTransfers) {
    unsigned index = connectOne();
    const std::string a = telegram(UC_TELL, 0xF00, 10, 1);
    const std::string b = telegram(UC_TELL, 0xF01, 900, 2);  // 3620 bytes, split below
    const std::string c = telegram(UC_ACK, 359, 2, 3);
    const std::string d = telegram(UC_TELL, 0xF02, 1, 4);
    std::string stream = block(a) + block(b) + block(c) + block(d);
    // Cut inside b, then inside the padding of c's block.
    const size_t cuts[] = {4096 + 1000, 3 * 4096 - 100, stream.size()};
    size_t from = 0;
    for (size_t cut : cuts) {
        fake.pushRead(stream.data() + from, static_cast<uint32_t>(cut - from), FT_STATUS_OK);
        from = cut;
    }
    for (const std::string& expected : {a, b, c, d}) {
        int rc = -1;
        EXPECT_EQ(expected, next(index, &rc));
        EXPECT_EQ(0, rc);
    }
}

TEST_F(Ft60xTransport, BadLengthsAreSkippedToTheNextDataTelegramOrReported) {
    unsigned index = connectOne();
    const std::string good = telegram(UC_TELL, 0xF03, 4, 8);
    {
        TraceCapture trace;
        // The block grid of the stream moves with the telegram found.
        std::string stream = std::string(8, '\x55') + block(good);
        // 4104 bytes in all: the 8 stray ones give no plausible length, and the data telegram
        // behind them is found at position 8. That leaves 4096 bytes, and its own length is 20 + 4
        // * 4 = 36, as the trace line says.
        fake.pushRead(stream.data(), static_cast<uint32_t>(stream.size()), FT_STATUS_OK);
        int rc = -1;
        EXPECT_EQ(good, next(index, &rc));
        EXPECT_EQ(0, rc);
        EXPECT_TRUE(
            trace.contains("USB3: Skipping fragment of 8 bytes at pos 0, remaining 4096, "
                           "next 36"))
            << trace.text();
    }
    {
        TraceCapture trace;
        std::string bad = telegram(UC_SET, 100, 1);
        // The length field does not count its own 4 bytes, so 4998 is reported as 5002.
        int32_t len = 4998;
        memcpy(&bad[0], &len, 4);
        std::string stream = block(bad) + block(good);
        fake.pushRead(stream.data(), static_cast<uint32_t>(stream.size()), FT_STATUS_OK);
        fake.pushRead(good.data(), static_cast<uint32_t>(good.size()), FT_STATUS_OK);
        int rc = -1;
        next(index, &rc);
        // The good telegram 4096 bytes further on does not rescue this read: the error is reported
        // to the caller, and the read after it has to deliver a whole telegram again.
        EXPECT_EQ(QZC_OUT_OF_SYNC, rc);
        EXPECT_TRUE(trace.contains("USB3 Received invalid length 5002 at pos 0 of 8192 in buf 1"))
            << trace.text();
        EXPECT_EQ(good, next(index, &rc));
        EXPECT_EQ(0, rc);
    }
}

TEST_F(Ft60xTransport, AReadFailureDisconnectsAndIsHandedToTheReader) {
    unsigned index = connectOne();
    TraceCapture trace;
    fake.pushRead(nullptr, 0, FT_STATUS_DEVICE_NOT_FOUND);
    // No QZC_recv has been called yet, so it is the transport's own reading that must notice the
    // failure and drop the connection.
    ASSERT_TRUE(waitUntil([&] { return QZC_getConnected(index) == 0; }, WAIT_MS));
    EXPECT_TRUE(trace.contains("ReadPipe: 'No Device (2h)'")) << trace.text();
    std::vector<char> buffer(QZC_TRANSFER_SIZE);
    EXPECT_EQ(QZC_NOT_CONNECTED, QZC_recv(index, buffer.data()));
    // The handle is closed although the test never calls QZC_disconnect.
    EXPECT_EQ(0, fake.openCount());
}

}  // namespace

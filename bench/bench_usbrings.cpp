// Throughput of the receive rings of the streaming USB transports: a fake device
// behind each one produces numbered data telegrams as fast as the receive thread
// asks for them, and the benchmark takes them out through QZC_recv, checking that
// none is lost or repeated. Reports MB/s handed to QZC_recv and the telegrams lost.
#include <benchmark/benchmark.h>
#include <usb.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/telegram.h"
#include "devlink/qzc.h"
#include "devlink/usb/cyp3connector.h"
#include "devlink/usb/fx3kit.h"
#include "devlink/usb/usb3connector.h"
#include "devlink/usb/usbconnector.h"

namespace {

// The fake devices are tables of plain function pointers or objects behind an interface, so the
// telegram number they share lives here. It is atomic because the receive thread raises it while
// the benchmark thread resets it in findAndConnect.
std::atomic<uint32_t> _produced{0};

// Fills length bytes with telegrams of telegramBytes each, numbered in their first
// data word, one per block of blockBytes.
void produce(unsigned char* buffer, int length, int telegramBytes, int blockBytes) {
    // Only whole blocks are filled, and a remainder at the end of the buffer stays untouched. With
    // length 10000 and blocks of 4096, blocks go to 0 and 4096, and the loop stops at 8192. The
    // callers must report the same rounded-down size, here 8192, or the reader would take stale
    // bytes for a telegram.
    for (int at = 0; at + blockBytes <= length; at += blockBytes) {
        // The length word does not count itself: a telegram of 4096 bytes carries 4092. The number
        // is the sixth word, at byte 20, where consume reads it. What follows the header in the
        // block is left as it was, so that filling costs next to nothing.
        int32_t header[6] = {telegramBytes - 4,
                             UC_TELL,
                             UcAddr::DATA_FIRST,
                             0,
                             0,
                             static_cast<int32_t>(_produced++)};
        memcpy(buffer + at, header, sizeof header);
    }
}

// Takes telegrams out until the loop ends; counts bytes and gaps in the numbering.
void consume(benchmark::State& state, unsigned index) {
    // QZC_recv is given no buffer size, so the buffer must hold the largest transfer.
    std::vector<unsigned char> buffer(QZC_TRANSFER_SIZE);
    uint32_t expected = 0;
    int64_t bytes = 0;
    int64_t lost = 0;
    for (auto _ : state) {
        int rc;
        // A timeout is no result, so the wait goes on inside the same iteration and its time
        // counts against the throughput.
        do {
            rc = QZC_recv(index, buffer.data());
        } while (rc == QZC_TIMEOUT);
        if (rc != QZC_OK) {
            state.SkipWithError("QZC_recv failed");
            break;
        }
        int32_t len;
        uint32_t number;
        memcpy(&len, buffer.data(), 4);
        memcpy(&number, buffer.data() + 20, 4);
        // This counts breaks in the numbering, not their width: if 5 is expected and 9 arrives,
        // lost rises by one and 10 is expected next. A repeated telegram also counts as one break.
        if (number != expected) lost += 1;
        expected = number + 1;
        // The 4 puts back the length word, so a telegram of length 4092 counts as 4096 bytes.
        bytes += len + 4;
    }
    state.SetBytesProcessed(bytes);
    // One MB is 10^6 bytes here, and kIsRate divides the sum by the measured time.
    state.counters["MB/s"] =
        benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
    state.counters["lost"] = static_cast<double>(lost);
}

// Resets the numbering before the connection can start the stream, since consume expects 0 first.
// Exactly one device must turn up, and the count found before it serves as its index. The 0
// returned on failure is also a valid index, so callers must ask state.error_occurred() before
// they use it.
unsigned findAndConnect(benchmark::State& state, unsigned flags) {
    _produced = 0;
    int added = 0, before = 0;
    if (QZC_presence(&added, &before, flags) != 0 || added != 1 ||
        QZC_connect(static_cast<unsigned>(before)) != 0) {
        state.SkipWithError("no fake device");
        return 0;
    }
    return static_cast<unsigned>(before);
}

// ---- libusb: every bulk read returns a full buffer of 4096-byte telegrams ----

struct usb_bus _bus;
struct usb_device _device;
char _noError[] = "";

// The entries are matched to the fields of UsbLibCalls by position alone, so their order must
// follow that struct. The lambdas capture nothing, as they have to turn into plain function
// pointers.
const UsbLibCalls _usbCalls = {
    [] {},
    [](int) {},
    [] { return 1; },
    [] { return 1; },
    [] { return &_bus; },
    [](struct usb_device*) { return reinterpret_cast<usb_dev_handle*>(&_device); },
    [](usb_dev_handle*) { return 0; },
    [](usb_dev_handle*, int) { return 0; },
    [](usb_dev_handle*, int) { return 0; },
    [](usb_dev_handle*, int, const char*, int size, int) { return size; },
    [](usb_dev_handle*, int, char* bytes, int size, int) {
        produce(reinterpret_cast<unsigned char*>(bytes), size, 4096, 4096);
        return size / 4096 * 4096;
    },
    [] { return _noError; },
};

void BM_LibusbRing(benchmark::State& state) {
    memset(&_device, 0, sizeof _device);
    _device.descriptor.idVendor = 0x16C0;
    _device.descriptor.idProduct = 0x055B;
    _bus.devices = &_device;
    usbSetLibCalls(&_usbCalls);
    unsigned index = findAndConnect(state, QZC_PRESENCE_USB);
    if (!state.error_occurred()) consume(state, index);
    // The cleanup runs while the fake calls are still installed, so that closing the device goes
    // to the fake as well. The two other benchmarks keep the same order.
    QZC_clean();
    usbSetLibCalls(nullptr);
}
// Wall time is what counts, because the producing is done on the receive thread, whose work the
// CPU time of the benchmark thread would not show.
BENCHMARK(BM_LibusbRing)->UseRealTime();

// ---- FX3: every queued transfer ends at once with 1024-byte blocks ----

class StreamingIn : public Fx3EndPoint {
public:
    void setTimeout(int) override {}
    bool xferData(unsigned char*, int* length) override { return *length >= 0; }
    // The transfer is complete before this returns. The returned pointer is merely a non-null
    // context, which finishDataXfer ignores.
    void* beginDataXfer(unsigned char* buffer, int length, Fx3Event* event) override {
        produce(buffer, length, 1024, 1024);
        // One count serves all queued transfers, which holds as long as they are of equal length.
        _bytes = length / 1024 * 1024;
        // Signalled last: whoever waits on the event may call finishDataXfer at once and needs
        // both the data and the count.
        event->set();
        return this;
    }
    bool finishDataXfer(unsigned char*, int* length, void*) override {
        *length = _bytes;
        return true;
    }
    int abort() override { return 0; }
    uint32_t usbStatus() override { return 0; }
    std::string usbStatusText() override { return std::string(); }
    int32_t ntStatus() override { return 0; }

private:
    std::atomic<int> _bytes{0};
};

class BenchFx3Device : public Fx3Device {
public:
    explicit BenchFx3Device(StreamingIn* in) : _in(in) {}
    int deviceCount() override { return 1; }
    bool open(int index) override { return index == 0; }
    void close() override {}
    uint16_t vendorId() override { return 0x04B4; }
    uint16_t productId() override { return 0x00F1; }
    std::string name() override { return "Korvane USB bench"; }
    // One stream serves both end points; the benchmark sends nothing after connecting.
    Fx3EndPoint* endPoint(uint8_t) override { return _in; }
    int downloadToRam(const unsigned char*, int) override { return FX3_FAILED; }
    int downloadToEeprom(const unsigned char*, int) override { return FX3_FAILED; }

private:
    // Not owned: it points into the BenchFx3Kit that made the device, so the kit must outlive its
    // devices.
    StreamingIn* _in;
};

class BenchFx3Kit : public Fx3Kit {
public:
    std::unique_ptr<Fx3Device> createDevice() override {
        return std::make_unique<BenchFx3Device>(&in);
    }
    StreamingIn in;
};

void BM_Fx3Ring(benchmark::State& state) {
    BenchFx3Kit kit;
    fx3SetKit(&kit);
    Cyp3Connector::setUploadPause(0);
    unsigned index = findAndConnect(state, QZC_PRESENCE_FX3);
    if (!state.error_occurred()) consume(state, index);
    // The devices point into the local kit, so they have to be gone before this function returns.
    QZC_clean();
    fx3SetKit(nullptr);
}
BENCHMARK(BM_Fx3Ring)->UseRealTime();

// ---- FT60x: every stream read returns a full buffer of 4096-byte blocks ----

FtHandle const _ftHandle = &_produced;

// As with the libusb table, position decides which function an entry stands for.
const Ft60xFunctions _ftFunctions = {
    [](uint32_t* count) -> FtStatus {
        *count = 1;
        return FT_STATUS_OK;
    },
    [](Ft60xDeviceNode* nodes, uint32_t* count) -> FtStatus {
        // Clears a single node, in line with the count of 1 reported by both list calls.
        memset(nodes, 0, sizeof *nodes);
        strcpy(nodes[0].description, "Tolvo R bench");
        strcpy(nodes[0].serialNumber, "BENCH01");
        *count = 1;
        return FT_STATUS_OK;
    },
    [](void*, uint32_t, FtHandle* h) -> FtStatus {
        *h = _ftHandle;
        return FT_STATUS_OK;
    },
    [](FtHandle) -> FtStatus { return FT_STATUS_OK; },
    [](FtHandle, int, int, uint8_t, uint32_t) -> FtStatus { return FT_STATUS_OK; },
    [](FtHandle, int, int, uint8_t) -> FtStatus { return FT_STATUS_OK; },
    [](FtHandle, void*) -> FtStatus { return FT_STATUS_OK; },
    [](FtHandle, void*) -> FtStatus { return FT_STATUS_OK; },
    [](FtHandle, uint8_t, uint8_t* buffer, uint32_t length, uint32_t* n, void*) -> FtStatus {
        produce(buffer, static_cast<int>(length), 4096, 4096);
        *n = length / 4096 * 4096;
        return FT_STATUS_OK;
    },
    [](FtHandle, uint8_t) -> FtStatus { return FT_STATUS_OK; },
    [](FtHandle, uint8_t, uint8_t*, uint32_t length, uint32_t* n, void*) -> FtStatus {
        *n = length;
        return FT_STATUS_OK;
    },
    [](FtHandle, void*, uint32_t* n, int) -> FtStatus {
        *n = 0;
        return FT_STATUS_OK;
    },
    [](FtHandle, uint8_t, uint32_t) -> FtStatus { return FT_STATUS_OK; },
    [](FtHandle, uint8_t) -> FtStatus { return FT_STATUS_OK; },
    [](FtHandle, uint32_t* version) -> FtStatus {
        *version = FT60X_DRIVER_VERSION;
        return FT_STATUS_OK;
    },
};

void BM_Ft60xRing(benchmark::State& state) {
    Usb3Connector::setSupportFunctions(&_ftFunctions);
    unsigned index = findAndConnect(state, QZC_PRESENCE_FT60X);
    if (!state.error_occurred()) consume(state, index);
    QZC_clean();
    Usb3Connector::setSupportFunctions(nullptr);
}
BENCHMARK(BM_Ft60xRing)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

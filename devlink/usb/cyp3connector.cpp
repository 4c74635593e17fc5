#include "devlink/usb/cyp3connector.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "base/telegram.h"
#include "base/trace.h"
#include "devlink/qzc.h"

namespace {

constexpr int FX3_IMAGE_BYTES = 100812;
constexpr int FX3_BOOT_BYTES = 106592;
constexpr int SERIAL_CHARS = 18;
const char PLACEHOLDER[] = "Korvane SN unknown";
const char DEVICE_NAME_PREFIX[] = "Korvane USB";
constexpr int OUT_TIMEOUT_MS = 20000;
constexpr int IN_TIMEOUT_MS = 500;
constexpr int FULL_WAIT_MS = 100;
constexpr int RECV_WAIT_MS = 500;
constexpr int ABORT_WAIT_MS = 2000;
constexpr uint32_t IMAGE_LOAD_ADDRESS = 0x40000000;
constexpr int FILLER_BIT = 0x8000;

struct ClassInternals {
    std::atomic<int32_t> bufferSize{524288};
    std::atomic<int32_t> bufferCount{32};
    std::atomic<int32_t> fixedTelLen{0};
    std::atomic<int> uploadPauseMs{500};
};
ClassInternals _classInternals;

uint32_t readWord(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void writeWord(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// A boot image in the chip's format: "CY", control and type byte, one section
// {words, load address, data}, the closing section {0, entry point} and the
// checksum of all data words. The images this build carries are stand-ins of the
// right size and layout; the product's own images replace them.
std::vector<unsigned char> makeBootImage(int totalBytes, uint32_t seed, bool withPlaceholder) {
    std::vector<unsigned char> image(static_cast<size_t>(totalBytes), 0);
    image[0] = 'C';
    image[1] = 'Y';
    image[2] = 0x1C;
    image[3] = 0xB0;
    const int words = (totalBytes - 24) / 4;
    writeWord(&image[4], static_cast<uint32_t>(words));
    writeWord(&image[8], IMAGE_LOAD_ADDRESS);
    unsigned char* data = &image[12];
    for (int i = 0; i < words; ++i)
        writeWord(data + 4 * i, (static_cast<uint32_t>(i) + seed) * 2654435761u);
    if (withPlaceholder) {
        unsigned char* p = data + 256;
        for (int i = 0; i < SERIAL_CHARS; ++i) {
            p[2 * i] = static_cast<unsigned char>(PLACEHOLDER[i]);
            p[2 * i + 1] = 0;
        }
    }
    uint32_t sum = 0;
    for (int i = 0; i < words; ++i) sum += readWord(data + 4 * i);
    unsigned char* closing = data + 4 * words;
    writeWord(closing, 0);
    writeWord(closing + 4, IMAGE_LOAD_ADDRESS);
    writeWord(closing + 8, sum);
    return image;
}

const std::vector<unsigned char>& fx3Image() {
    static const std::vector<unsigned char>* image =
        new std::vector<unsigned char>(makeBootImage(FX3_IMAGE_BYTES, 1, true));
    return *image;
}

const std::vector<unsigned char>& cyBoot() {
    static const std::vector<unsigned char>* image =
        new std::vector<unsigned char>(makeBootImage(FX3_BOOT_BYTES, 7, false));
    return *image;
}

// Our chips in their three modes. Chips of the maker with any other identity are
// left alone: they are not ours, whatever mode they are in.
bool isOurChip(uint16_t vendor, uint16_t product) {
    return vendor == Cyp3Connector::VENDOR_ID && (product == Cyp3Connector::PRODUCT_BOOT_LOADER ||
                                                  product == Cyp3Connector::PRODUCT_FLASH_LOADER ||
                                                  product == Cyp3Connector::PRODUCT_FIRMWARE);
}

std::mutex _serialLock;  // around _serialNumber

}  // namespace

std::string Cyp3Connector::_serialNumber;

int getFx3ImageSize() {
    return FX3_IMAGE_BYTES;
}

int loadFx3Image(unsigned char* destination, const char* serial) {
    const std::vector<unsigned char>& image = fx3Image();
    memcpy(destination, image.data(), image.size());
    if (!serial || !*serial) return 0;
    if (strlen(serial) > SERIAL_CHARS) return -1;

    unsigned char placeholder[2 * SERIAL_CHARS];
    for (int i = 0; i < SERIAL_CHARS; ++i) {
        placeholder[2 * i] = static_cast<unsigned char>(PLACEHOLDER[i]);
        placeholder[2 * i + 1] = 0;
    }
    unsigned char* end = destination + image.size();
    unsigned char* at =
        std::search(destination, end, placeholder, placeholder + sizeof placeholder);
    if (at != end) {
        memset(at, 0, sizeof placeholder);
        for (size_t i = 0; serial[i]; ++i) at[2 * i] = static_cast<unsigned char>(serial[i]);
    }

    bool valid = destination[0] == 'C' && destination[1] == 'Y';
    if (!valid) {
        traceError(false, "loadFx3Image: Invalid image");
        traceTrace("Returned from loadFx3Image: Invalid image");
    }
    uint32_t sum = 0;
    size_t pos = 4;
    unsigned char* checksum = nullptr;
    const size_t size = image.size();
    while (valid) {
        if (pos + 8 > size) {
            valid = false;
            break;
        }
        uint32_t words = readWord(destination + pos);
        if (words == 0) {
            if (pos + 12 > size)
                valid = false;
            else
                checksum = destination + pos + 8;
            break;
        }
        if (words > (size - pos - 8) / 4) {
            valid = false;
            break;
        }
        for (uint32_t i = 0; i < words; ++i) sum += readWord(destination + pos + 8 + 4 * i);
        pos += 8 + 4 * static_cast<size_t>(words);
    }
    if (!valid || sum == 0xFFFFFFFFu) {
        traceError(false, "loadFx3Image: Resetting image to default");
        memcpy(destination, image.data(), image.size());
        return 1;
    }
    writeWord(checksum, sum);
    return 0;
}

Cyp3Connector::Cyp3Connector() : Connector(QZC_INTERFACE_USB, false) {}

Cyp3Connector::Cyp3Connector(int number, int kitIndex)
    : Connector(QZC_INTERFACE_USB, false),
      _number(number),
      _kitIndex(kitIndex),
      _bufferSize(_classInternals.bufferSize),
      _bufferCount(_classInternals.bufferCount) {}

Cyp3Connector::~Cyp3Connector() {
    disconnect();
    if (_thread) _thread->wait();
}

void Cyp3Connector::setBufferSize(int size, int count) {
    _classInternals.bufferSize = std::max(size, 1024);
    _classInternals.bufferCount = std::max(count, 2);
}

void Cyp3Connector::setFixedTelLength(bool fixed) {
    _classInternals.fixedTelLen = fixed ? 1024 : 0;
}

void Cyp3Connector::setUploadPause(int ms) {
    _classInternals.uploadPauseMs = ms;
}

TransportHooks Cyp3Connector::hooks() {
    TransportHooks h;
    h.presence = &Cyp3Connector::presence;
    h.setBufferSize = &Cyp3Connector::setBufferSize;
    h.setFixedTelLength = &Cyp3Connector::setFixedTelLength;
    h.programUsbChip = [](const char* serial) {
        {
            std::lock_guard<std::mutex> lock(_serialLock);
            _serialNumber = serial ? serial : "";
        }
        return programUsbChip();
    };
    return h;
}

int Cyp3Connector::uploadFw(int mode, int* count) {
    std::unique_ptr<Fx3Device> dev = fx3Kit().createDevice();
    int devices = dev->deviceCount();
    *count = 0;
    if (devices <= 0) return QZC_OK;
    std::string serial;
    {
        std::lock_guard<std::mutex> lock(_serialLock);
        serial = _serialNumber;
    }
    std::vector<unsigned char> image(static_cast<size_t>(getFx3ImageSize()));
    int result = 0;
    int last = FX3_SUCCESS;
    for (int i = 0; i < devices; ++i) {
        if (!dev->open(i)) continue;
        uint16_t product = dev->productId();
        if (!isOurChip(dev->vendorId(), product)) {
            dev->close();
            continue;
        }
        switch (mode) {
            case FIRMWARE_TO_RAM:
                if (result == 0 && product == PRODUCT_BOOT_LOADER) {
                    loadFx3Image(image.data(), "");
                    last = dev->downloadToRam(image.data(), static_cast<int>(image.size()));
                    traceTrace("Cyp3Conn: fx3 firmware upload: %s", fx3ResultName(last));
                } else {
                    if (result == 0) result = QZC_FX3_NO_BOOT_LOADER;
                    traceTrace(
                        "WARNING: Cyp3Conn: can't upload firmware to RAM, no bootloader found");
                }
                break;
            case FLASH_LOADER_TO_RAM:
                if (result == 0 && product == PRODUCT_BOOT_LOADER) {
                    last = dev->downloadToRam(cyBoot().data(), static_cast<int>(cyBoot().size()));
                    traceTrace("Cyp3Conn: fx3 flashloader to RAM: %s", fx3ResultName(last));
                } else {
                    if (result == 0) result = QZC_FX3_NO_BOOT_LOADER_FLASH;
                    traceTrace(
                        "WARNING: Cyp3Conn: can't upload flashloader to RAM, no bootloader found");
                }
                break;
            default:
                if (result == 0 && product == PRODUCT_FLASH_LOADER) {
                    // A serial that does not fit must not leave a chip without one.
                    if (traceError(loadFx3Image(image.data(), serial.c_str()) >= 0,
                                   "Cyp3Conn: serial number '%s' is longer than %d characters",
                                   serial.c_str(), SERIAL_CHARS)) {
                        result = QZC_FAILED;
                    } else {
                        last = dev->downloadToEeprom(image.data(), static_cast<int>(image.size()));
                        traceTrace("Cyp3Conn: fx3 firmware to Eeprom: %s", fx3ResultName(last));
                    }
                } else {
                    if (result == 0) result = QZC_FX3_NO_FLASH_LOADER;
                    traceTrace(
                        "WARNING: Cyp3Conn: can't upload firmware to Eeprom, no flashloader found");
                }
                break;
        }
        IThread::sleep(static_cast<unsigned long>(_classInternals.uploadPauseMs.load()));
        *count += 1;
        dev->close();
    }
    return result != 0 ? result : last;
}

int Cyp3Connector::programUsbChip() {
    std::string serial;
    {
        std::lock_guard<std::mutex> lock(_serialLock);
        serial = _serialNumber;
    }
    if (traceError(fx3Kit().installed(), "Cyp3Conn: FX3 USB kit not installed"))
        return QZC_DRIVER_MISSING;
    // Checked before the flash loader goes in, so that a refused serial leaves the
    // chip as it was.
    if (traceError(serial.size() <= SERIAL_CHARS,
                   "Cyp3Conn: serial number '%s' is longer than %d characters", serial.c_str(),
                   SERIAL_CHARS))
        return QZC_FAILED;
    int count = 0;
    int rc = uploadFw(FLASH_LOADER_TO_RAM, &count);
    if (rc != 0) return rc;
    if (traceError(count > 0, "Cyp3Conn: no FX3 chip found to program")) return QZC_NOT_CONNECTED;
    return uploadFw(FIRMWARE_TO_EEPROM, &count);
}

int Cyp3Connector::presence(std::vector<Connector*>& list) {
    int loaded = 0;
    uploadFw(FIRMWARE_TO_RAM, &loaded);
    std::unique_ptr<Fx3Device> dev = fx3Kit().createDevice();
    int devices = dev->deviceCount();
    int matches = 0;
    for (int i = 0; i < devices; ++i) {
        if (!dev->open(i)) continue;
        std::string name = dev->name();
        if (dev->vendorId() == VENDOR_ID && dev->productId() == PRODUCT_FIRMWARE &&
            name.compare(0, sizeof DEVICE_NAME_PREFIX - 1, DEVICE_NAME_PREFIX) == 0)
            list.push_back(new Cyp3Connector(matches++, i));
        dev->close();
    }
    traceTrace("Cyp 3 presence: %d (%d) devices of %d", matches, loaded, devices);
    return QZC_OK;
}

void Cyp3Connector::stopThread() {
    if (_thread) _thread->stop = true;
}

int Cyp3Connector::connect() {
    if (connected) return QZC_OK;
    if (_bufferCount == 0) return QZC_FAILED;  // made by the default constructor: no chip
    if (_thread) {
        _thread->stop = true;
        _thread->wait();
        _thread.reset();
    }
    IMutexLocker lock(_deviceLock);
    {
        IMutexLocker sendLock(_sendLock);
        _device = fx3Kit().createDevice();
        if (traceError(_device->open(_kitIndex), "Cyp3Conn: Open failed")) {
            disconnect();
            return QZC_FAILED;
        }
        _out = _device->endPoint(END_POINT_OUT);
        _in = _device->endPoint(END_POINT_IN);
        if (traceError(_out && _in, "Cyp3Conn: EndPoint not found")) {
            disconnect();
            return QZC_FAILED;
        }
    }
    if (_ring.empty()) {
        _ring.allocate(_bufferSize, _bufferCount);
        _transfers.resize(static_cast<size_t>(_bufferCount));
    }
    _ring.clear();
    for (Transfer& t : _transfers) {
        t.context = nullptr;
        t.event.reset(new Fx3Event);
    }
    connected = true;
    _out->setTimeout(OUT_TIMEOUT_MS);
    _in->setTimeout(IN_TIMEOUT_MS);
    _skip = 0;
    _receiveErrors = 0;
    _thread.reset(new UsbRcvThread<Cyp3Connector>(this));
    _thread->start();
    return QZC_OK;
}

void Cyp3Connector::abortIn() {
    if (_in->abort() == 1)
        _transfers[static_cast<size_t>(_ring.writeIndex())].event->wait(ABORT_WAIT_MS);
}

int Cyp3Connector::disconnect() {
    stopThread();
    {
        IMutexLocker lock(_deviceLock);
        IMutexLocker sendLock(_sendLock);
        if (_device) {
            if (_in) _in->abort();
            if (_out) _out->abort();
            for (Transfer& t : _transfers) {
                if (t.event) t.event->close();
                t.context = nullptr;
            }
            _device->close();
            _device.reset();
        }
        _in = nullptr;
        _out = nullptr;
        connected = false;
    }
    if (_thread && !_thread->isCurrentThread()) {
        _thread->wait();
        // Only now the kit and the receive thread have let go of the ring.
        IMutexLocker lock(_ring.publishLock);
        _ring.clear();
    }
    _ring.wakeReader();
    return QZC_OK;
}

void Cyp3Connector::abortRecv() {
    _ring.wakeReader();
}

int Cyp3Connector::listen() {
    IMutexLocker lock(_deviceLock);
    if (!connected || !_in) {
        stopThread();
        return QZC_NOT_CONNECTED;
    }
    // Unread data is never overwritten: the reader frees buffers at its own pace.
    if (!_ring.waitWritable(FULL_WAIT_MS)) return QZC_TIMEOUT;
    const int count = _ring.bufferCount();
    const int w = _ring.writeIndex();
    for (int k = 0; k < std::min(QUEUED_TRANSFERS, count); ++k) {
        int i = (w + k) % count;
        UsbRingBuffer& b = _ring.at(i);
        Transfer& t = _transfers[static_cast<size_t>(i)];
        if (b.filled != 0 || b.status != 0 || t.context) continue;
        t.context = _in->beginDataXfer(b.data.get(), _ring.bufferSize(), t.event.get());
    }
    Transfer& t = _transfers[static_cast<size_t>(w)];
    int waited = t.event->wait(IN_TIMEOUT_MS);
    if (waited == 1) return QZC_TIMEOUT;  // the transfer stays queued
    if (waited < 0) {
        _receiveErrors += 1;
        traceError(false, "Cyp3Conn: WaitForDataXfer failed, lastError=%d errCnt=%d",
                   static_cast<int>(_in->ntStatus()), _receiveErrors);
        if (_receiveErrors < MAX_RECEIVE_ERRORS) return QZC_TIMEOUT;
        // Handed to the reader, which disconnects; otherwise nobody would hear of it.
        abortIn();
        t.context = nullptr;
        _ring.publish(0, QZC_DRIVER_MISSING);
        return QZC_DRIVER_MISSING;
    }
    UsbRingBuffer& b = _ring.writeBuffer();
    traceError(t.context != nullptr, "Cyp3conn: No Context for %d!", w);
    int n = _ring.bufferSize();
    bool ok = t.context && _in->finishDataXfer(b.data.get(), &n, t.context);
    t.context = nullptr;
    int status = QZC_OK;
    if (ok && n > 0) {
        _receiveErrors = 0;
    } else {
        status = QZC_TIMEOUT;
        if (ok)
            traceError(false, "Cyp3Conn: FinishDataXfer ok but no data (%d)", n);
        else
            traceError(false, "Cyp3Conn: FinishDataXfer failed");
        n = 0;
        uint32_t usb = _in->usbStatus();
        if (usb != 0) {
            _receiveErrors += 1;
            traceError(false, "Cyp3Conn: USB driver listen error: %x - %s errCnt=%d", usb,
                       _in->usbStatusText().c_str(), _receiveErrors);
            if (_receiveErrors >= MAX_RECEIVE_ERRORS) {
                abortIn();
                status = QZC_DRIVER_MISSING;
            }
        }
    }
    n = std::min(n, _ring.bufferSize());
    _ring.publish(n, status);
    if (status == QZC_OK) measureThroughput(n, _ring.buffersInUse());
    return status;
}

int Cyp3Connector::recv(void* buffer, int* count) {
    if (!connected) {
        disconnect();
        return QZC_NOT_CONNECTED;
    }
    auto frame = [this](UsbRingBuffer& b, bool fresh, int missing, int64_t* need, int* advance) {
        int unread = b.filled - b.readPos;
        unsigned char* p = b.data.get() + b.readPos;
        if (!fresh) {
            *need = missing;
        } else if (_classInternals.fixedTelLen != 0) {
            *need = _classInternals.fixedTelLen;
        } else {
            *need = unread >= 4 ? static_cast<int64_t>(static_cast<int32_t>(readWord(p))) + 4 : 0;
            if ((*need < MIN_PACKAGE_BYTES || *need > MAX_PACKAGE_BYTES) && unread > 11) {
                int d = findTelegramStart(p, std::min(MAX_PACKAGE_BYTES, unread - 11));
                if (d > 0) {
                    int64_t next = static_cast<int64_t>(static_cast<int32_t>(readWord(p + d))) + 4;
                    traceError(false,
                               "Cyp3Conn: Skipping fragment of %d bytes at pos %d, remaining "
                               "%d, next %d",
                               d, b.readPos, unread - d, static_cast<int>(next));
                    b.readPos += d;
                    *need = next;
                }
            }
        }
        // A telegram longer than one block takes whole blocks, so that the next
        // one is looked for where it starts.
        int64_t span = std::clamp<int64_t>(*need, 1, MAX_PACKAGE_BYTES);
        *advance =
            fresh ? static_cast<int>((span + BLOCK_BYTES - 1) / BLOCK_BYTES * BLOCK_BYTES) : _skip;
        bool filler = (*need & FILLER_BIT) != 0 || *need < 0;
        bool invalid =
            !filler && (*need > MAX_PACKAGE_BYTES || (fresh && *need < MIN_PACKAGE_BYTES));
        if (filler || invalid) {
            if (invalid)
                traceError(false, "Cyp3Conn: Received invalid Length %d at pos %d of %d in buf %d",
                           static_cast<int>(*need), b.readPos, b.filled.load(), _ring.readIndex());
            b.readPos += fresh ? BLOCK_BYTES : _skip;
            _skip = std::max(0, b.readPos - b.filled);
            if (invalid || b.readPos >= b.filled) _ring.release();
            return invalid ? QZC_OUT_OF_SYNC : QZC_TIMEOUT;
        }
        return QZC_OK;
    };
    // The receive thread posts its failures in the ring, so time-outs need no other look.
    const UsbRing::Cut cut = _ring.cut(buffer, count, &_skip, RECV_WAIT_MS, frame,
                                       [] { return static_cast<int>(QZC_TIMEOUT); });
    if (cut.disconnect) disconnect();
    return cut.status;
}

int Cyp3Connector::send(int length, const void* data) {
    if (!connected) return QZC_NOT_CONNECTED;
    if (length <= 0) return QZC_FAILED;
    int block = (length + BLOCK_BYTES - 1) / BLOCK_BYTES * BLOCK_BYTES;
    std::vector<unsigned char> out(static_cast<size_t>(block), 0);
    memcpy(out.data(), data, static_cast<size_t>(length));
    int n = block;
    {
        IMutexLocker lock(_sendLock);
        if (!_out) return QZC_NOT_CONNECTED;
        _out->setTimeout(2000 + length / 200);
        if (!_out->xferData(out.data(), &n)) {
            traceError(false, "Cyp3Conn: write error: %s - NTStat: %d",
                       _out->usbStatusText().c_str(), static_cast<int>(_out->ntStatus()));
            n = -1;
        }
    }
    if (n < 0) {
        // Outside the send lock: disconnect takes the device lock first.
        disconnect();
        return QZC_DRIVER_MISSING;
    }
    if (traceError(n >= block, "Cyp3Conn: write incomplete (%d of %d)", n, block))
        return QZC_DRIVER_MISSING;
    return QZC_OK;
}

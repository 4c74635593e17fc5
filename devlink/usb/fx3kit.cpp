#include "devlink/usb/fx3kit.h"

#include <atomic>

namespace {

const char* const RESULT_NAMES[] = {
    "SUCCESS",
    "FAILED",
    "INVALID_MEDIA_TYPE",
    "INVALID_FWSIGNATURE",
    "DEVICE_CREATE_FAILED",
    "INCORRECT_IMAGE_LENGTH",
    "INVALID_FILE",
    "SPI_FLASH_ERASE_FAILED",
    "CORRUPT_FIRMWARE_IMAGE_FILE",
    "I2C_EEPROM_UNKNOWN_SIZE",
};

// The kit is not part of this platform: its driver lists no chip.
class MissingDevice : public Fx3Device {
public:
    int deviceCount() override { return 0; }
    bool open(int) override { return false; }
    void close() override {}
    uint16_t vendorId() override { return 0; }
    uint16_t productId() override { return 0; }
    std::string name() override { return std::string(); }
    Fx3EndPoint* endPoint(uint8_t) override { return nullptr; }
    int downloadToRam(const unsigned char*, int) override { return FX3_DEVICE_CREATE_FAILED; }
    int downloadToEeprom(const unsigned char*, int) override { return FX3_DEVICE_CREATE_FAILED; }
};

class MissingKit : public Fx3Kit {
public:
    bool installed() const override { return false; }
    std::unique_ptr<Fx3Device> createDevice() override { return std::make_unique<MissingDevice>(); }
};

MissingKit _missingKit;
std::atomic<Fx3Kit*> _kit{&_missingKit};

}  // namespace

const char* fx3ResultName(int result) {
    if (result < 0 || result >= static_cast<int>(sizeof RESULT_NAMES / sizeof RESULT_NAMES[0]))
        return "UNKNOWN";
    return RESULT_NAMES[result];
}

Fx3Event::Fx3Event() = default;
Fx3Event::~Fx3Event() = default;

void Fx3Event::set() {
    IMutexLocker lock(_lock);
    _signalled = true;
    _changed.wakeAll();
}

int Fx3Event::wait(int ms) {
    IMutexLocker lock(_lock);
    double end = IThread::monotonicMs() + ms;
    while (!_signalled && !_closed) {
        double left = end - IThread::monotonicMs();
        if (ms >= 0 && left <= 0) break;
        _changed.wait(&_lock, ms < 0 ? -1 : static_cast<int>(left) + 1);
    }
    if (_closed) return -1;
    if (!_signalled) return 1;
    _signalled = false;
    return 0;
}

void Fx3Event::close() {
    IMutexLocker lock(_lock);
    _closed = true;
    _changed.wakeAll();
}

void fx3SetKit(Fx3Kit* kit) {
    _kit = kit ? kit : &_missingKit;
}

Fx3Kit& fx3Kit() {
    return *_kit.load();
}

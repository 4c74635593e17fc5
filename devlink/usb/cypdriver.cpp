#include "devlink/usb/cypdriver.h"

#include <atomic>
#include <cstring>

const CypGuid CYUSBDRV_GUID = {
    0x3B8EEFEB, 0xE80D, 0x4F35, {0xA7, 0x2A, 0x55, 0xAF, 0xA2, 0x86, 0x41, 0x55}};
const CypGuid CYUSBDRV_GUID_OLD = {
    0x3E260C23, 0x0A11, 0x438D, {0xA5, 0x20, 0x50, 0xB1, 0x28, 0x55, 0x45, 0x6B}};

bool operator==(const CypGuid& a, const CypGuid& b) {
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
           memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

namespace {

// This platform has no such driver: no class opens, and so nothing else is reached.
class MissingDriver : public CypDriver {
public:
    CypHandle openClass(const CypGuid&) override { return nullptr; }
    void closeClass(CypHandle) override {}
    int enumInterface(CypHandle, int) override { return CYP_ENUM_ERROR; }
    bool interfaceDetail(CypHandle, int, std::string*) override { return false; }
    bool instanceId(CypHandle, int, std::string*) override { return false; }
    int createLock(const std::string&, CypHandle*) override { return CYP_LOCK_FAILED; }
    CypHandle openDevice(const std::string&) override { return nullptr; }
    void closeHandle(CypHandle) override {}
    CypHandle createEvent() override { return nullptr; }
    void setEvent(CypHandle) override {}
    int waitEvent(CypHandle, int) override { return CYP_WAIT_FAILED; }
    int ioControl(CypHandle, uint32_t, const void*, int, void*, int, CypOverlapped*) override {
        return CYP_IO_BAD_COMMAND;
    }
    int overlappedResult(CypHandle, CypOverlapped*, int*) override { return CYP_RESULT_FAILED; }
};

MissingDriver _missingDriver;
std::atomic<CypDriver*> _driver{&_missingDriver};

}  // namespace

void cypSetDriver(CypDriver* driver) {
    _driver = driver ? driver : &_missingDriver;
}

CypDriver& cypDriver() {
    return *_driver.load();
}

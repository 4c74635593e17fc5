// HBT correlation: the device record so far.
#include "timetag/detail/modules.h"
#include "timetag/detail/tdcdevice.h"
#include "timetag/detail/ullayer.h"

namespace {

struct HbtDevice {
    Device* device = nullptr;
};

HbtDevice* _currentDev = nullptr;

}  // namespace

void hbtInit(void** slots) {
    auto* r = new HbtDevice;
    r->device = static_cast<Device*>(slots[UL_SLOT_DEVICE]);
    slots[UL_SLOT_HBT] = r;
}

void hbtDeInit(void** slots) {
    auto* r = static_cast<HbtDevice*>(slots[UL_SLOT_HBT]);
    if (_currentDev == r) _currentDev = nullptr;
    delete r;
    slots[UL_SLOT_HBT] = nullptr;
}

void hbtAddress(void** slots) {
    _currentDev = slots ? static_cast<HbtDevice*>(slots[UL_SLOT_HBT]) : nullptr;
}

void hbtAddTimestamps(void**, const Timestamp*, int) {}

// Lifetime histograms: the device record so far.
#include "timetag/detail/modules.h"
#include "timetag/detail/tdcdevice.h"
#include "timetag/detail/ullayer.h"

namespace {

struct LftDevice {
    Device* device = nullptr;
};

LftDevice* _currentDev = nullptr;

}  // namespace

void lifetmInit(void** slots) {
    auto* r = new LftDevice;
    r->device = static_cast<Device*>(slots[UL_SLOT_DEVICE]);
    slots[UL_SLOT_LIFETIME] = r;
}

void lifetmDeInit(void** slots) {
    auto* r = static_cast<LftDevice*>(slots[UL_SLOT_LIFETIME]);
    if (_currentDev == r) _currentDev = nullptr;
    delete r;
    slots[UL_SLOT_LIFETIME] = nullptr;
}

void lifetmAddress(void** slots) {
    _currentDev = slots ? static_cast<LftDevice*>(slots[UL_SLOT_LIFETIME]) : nullptr;
}

void lifetmAddTimestamps(void**, const Timestamp*, int) {}

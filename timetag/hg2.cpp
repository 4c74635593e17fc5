// Heralded g2: the device record so far.
#include "timetag/detail/modules.h"
#include "timetag/detail/tdcdevice.h"
#include "timetag/detail/ullayer.h"

namespace {

struct Hg2Device {
    Device* device = nullptr;
};

Hg2Device* _currentDev = nullptr;

}  // namespace

void hg2Init(void** slots) {
    auto* r = new Hg2Device;
    r->device = static_cast<Device*>(slots[UL_SLOT_DEVICE]);
    slots[UL_SLOT_HG2] = r;
}

void hg2DeInit(void** slots) {
    auto* r = static_cast<Hg2Device*>(slots[UL_SLOT_HG2]);
    if (_currentDev == r) _currentDev = nullptr;
    delete r;
    slots[UL_SLOT_HG2] = nullptr;
}

void hg2Address(void** slots) {
    _currentDev = slots ? static_cast<Hg2Device*>(slots[UL_SLOT_HG2]) : nullptr;
}

void hg2AddTimestamps(void**, const Timestamp*, int) {}

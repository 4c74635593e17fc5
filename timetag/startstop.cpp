// Start-stop histograms: the device record so far.
#include "timetag/detail/modules.h"
#include "timetag/detail/tdcdevice.h"
#include "timetag/detail/ullayer.h"

namespace {

struct StstDevice {
    Device* device = nullptr;
};

StstDevice* _currentDev = nullptr;

}  // namespace

void startStopInit(void** slots) {
    auto* r = new StstDevice;
    r->device = static_cast<Device*>(slots[UL_SLOT_DEVICE]);
    slots[UL_SLOT_STARTSTOP] = r;
}

void startStopDeInit(void** slots) {
    auto* r = static_cast<StstDevice*>(slots[UL_SLOT_STARTSTOP]);
    if (_currentDev == r) _currentDev = nullptr;
    delete r;
    slots[UL_SLOT_STARTSTOP] = nullptr;
}

void startStopAddress(void** slots) {
    _currentDev = slots ? static_cast<StstDevice*>(slots[UL_SLOT_STARTSTOP]) : nullptr;
}

void startStopAddTimestamps(void**, const Timestamp*, int) {}

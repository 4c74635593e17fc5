// The demo time-stamp generator: the running time of each device so far.
#include <cstdint>

#include "timetag/detail/modules.h"
#include "timetag/detail/ullayer.h"

void tsgenInit(void** slots) {
    slots[UL_SLOT_TSGEN] = new int64_t(0);
}

void tsgenDeInit(void** slots) {
    delete static_cast<int64_t*>(slots[UL_SLOT_TSGEN]);
    slots[UL_SLOT_TSGEN] = nullptr;
}

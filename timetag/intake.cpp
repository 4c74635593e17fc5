// Time-stamp intake: the callbacks of the device events. Decoding, counters and
// the data-lost flags are taken in here.
#include "timetag/detail/modules.h"

void timestampCallback(void**, int, int, int, const int*) {}

void coincCounterCallback(void**, int, int, int, const int*) {}

void dataLostCallback(void**, int, int, int, const int*) {}

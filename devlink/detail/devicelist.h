#pragma once
// Library-internal view of the connection interface's device list, for the
// transports and the tests; callers outside the library use qzc.h.

#include <cstdint>

class Connector;

// The device at index, or null for a bad index. The list keeps ownership.
Connector* qzcDevice(unsigned index);
// Pause after a TCP controller reports that it lost sync (2000 ms); tests shorten it.
void qzcSetOutOfSyncPause(int ms);
// Reads one parameter from the device, bypassing the cache: 0 and *value, or a code.
int qzcGetFromDevice(unsigned index, int32_t address, int32_t* value);

#pragma once
// Settings and probes of the built-in simulator that callers outside the library
// may use, for tests: the one sleep function behind every pause of the simulated
// controller (null: the real one), a reset to its state at process start, the
// hardware type a search reports for it, the log of the SETs it received, a TELL
// pushed at will, and the folder of firmware files it knows images by. Call the
// reset and the folder setting only while no thread is inside the simulator; the
// others may be called from any thread.

#include <cstdint>
#include <vector>

void ucQuarnSetSleep(void (*sleepMs)(unsigned long ms));
void ucQuarnReset();

// The hardware type (parameter 359) that simulated devices found from the next
// search on report; -2 (a device of no product family) by default.
void simSetSearchHardwareType(int32_t type);

// One SET the simulator received: its address, index and first data word.
struct SimSetRecord {
    int32_t address;
    int32_t index;
    int32_t value;
    bool operator==(const SimSetRecord& o) const {
        return address == o.address && index == o.index && value == o.value;
    }
};
// The SETs received, oldest first; the log keeps the newest SIM_SET_LOG_SIZE.
constexpr int SIM_SET_LOG_SIZE = 4096;
std::vector<SimSetRecord> simSetLog();
void simClearSetLog();

// Queues a TELL whose length field is 16 + dataBytes (any count from 0 to 4076, a
// multiple of 4 or not); data may be null for zero bytes.
void simSendTell(int32_t address, int32_t index, const void* data, int dataBytes);

// Where a flashed image that names no product and version of its own (a bitstream
// without its header) is looked up among the product's firmware files; "firmware" in
// the working folder until the reset.
void simSetFirmwareFolder(const char* folder);

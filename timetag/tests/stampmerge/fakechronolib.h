#pragma once
// A stand-in for the time-tagger library with the exports the record and merge
// tool calls, scripted per test: devices with their settings, results to fail
// with, a log of the calls, and the installed event callbacks, which a test
// calls as a receive thread would. Linked instead of the library; one thread
// at a time besides the callbacks a test delivers.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "timetag/chronolib.h"

namespace fakelib {

struct Device {
    int number = 0;  // first: the callback context's record starts with it
    int type = 1;    // TDC_getDeviceInfo's device type
    int id = 0;
    std::string serial;
    int channelCount = 9;
    bool connected = false;
    int startEnabled = 0, channelMask = 0, markers = 0, singleStop = 0, window = 0;
    int selftest[4] = {};  // mask, period, burst count, burst distance as last written
    int sigType[33] = {}, edge[33] = {}, delay[33] = {}, filterType[33] = {}, filterMask[33] = {};
    double threshold[33] = {};
    int calibrationPolls = 0;      // TDC_getCalibrationState reports a run this often
    std::vector<int> lostReports;  // TDC_getDataLost's answers, first first; then 0
    struct Param {
        int address, index, value;
        bool operator==(const Param& o) const {
            return address == o.address && index == o.index && value == o.value;
        }
    };
    std::vector<Param> params;  // UL_setParameter of this device
    Tdc56Instance* decoder = nullptr;
    void* context[6] = {};  // the callback context: context[0] is this record
};

struct State {
    int discoverRc = 0;
    bool allowSim = false;
    std::vector<std::unique_ptr<Device>> devices;
    int current = -1;
    // "TDC_connect" fails every call, "TDC_connect#1" only those for device 1.
    std::map<std::string, int> failures;
    std::vector<std::string> calls;  // "name#device", device -1 when none is current
    std::map<int, UL_EventCallback> callbacks;
    int headerWrites = 0;
    bool headerReadBack = true;           // every header write could read the records back
    std::function<void()> onHeaderWrite;  // runs before each header write (merge thread)
};

State& state();
// Forgets everything (decoders freed) and starts anew.
void reset();
Device& addDevice(int type = 1, int channelCount = 9, const std::string& serial = "1234-5678",
                  int id = 7);
// Calls the installed callback of 3841 for device devNo as its receive thread
// would; false when none is installed.
bool deliver(int devNo, int count, const void* data);
// How often name was called (any device when device is -2).
int callCount(const std::string& name, int device = -2);

// The fake header: "FAKEHDR", then the file length and the byte sum of the
// records behind the 40 bytes, read back from the file.
struct Header {
    bool valid = false;
    uint64_t length = 0, sum = 0;
};
Header readHeader(const std::string& path);
uint64_t recordSum(const std::string& path);

}  // namespace fakelib

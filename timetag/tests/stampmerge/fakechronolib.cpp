#include "timetag/tests/stampmerge/fakechronolib.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "base/tdc56.h"

namespace fakelib {

namespace {

State* _state = new State;

int scripted(const std::string& name, int device) {
    State& s = state();
    s.calls.push_back(name + "#" + std::to_string(device));
    auto it = s.failures.find(name + "#" + std::to_string(device));
    if (it != s.failures.end()) return it->second;
    it = s.failures.find(name);
    return it != s.failures.end() ? it->second : 0;
}

Device* current() {
    State& s = state();
    if (s.current < 0 || s.current >= static_cast<int>(s.devices.size())) return nullptr;
    return s.devices[static_cast<size_t>(s.current)].get();
}

Device* device(int n) {
    State& s = state();
    if (n < 0 || n >= static_cast<int>(s.devices.size())) return nullptr;
    return s.devices[static_cast<size_t>(n)].get();
}

// Result of a call on the current device: 12 without one, else the script.
int onCurrent(const char* name, Device** d) {
    *d = current();
    int rc = scripted(name, *d ? (*d)->number : -1);
    if (!*d) return 12;
    return rc;
}

// The library's own time-stamp handler, which discovery installs.
void libraryHandler(void**, int, int, int, const int*) {}

bool channelOk(const Device* d, int k) {
    return k >= 0 && k <= 32 && k <= d->channelCount;
}

}  // namespace

State& state() {
    return *_state;
}

void reset() {
    for (auto& d : _state->devices) tdc56DeInit(d->decoder);
    delete _state;
    _state = new State;
}

Device& addDevice(int type, int channelCount, const std::string& serial, int id) {
    State& s = state();
    s.devices.emplace_back(new Device);
    Device& d = *s.devices.back();
    d.number = static_cast<int>(s.devices.size()) - 1;
    d.type = type;
    d.channelCount = channelCount;
    d.serial = serial;
    d.id = id;
    d.decoder = tdc56Init();
    d.context[0] = &d;
    return d;
}

bool deliver(int devNo, int count, const void* data) {
    State& s = state();
    auto it = s.callbacks.find(3841);
    Device* d = device(devNo);
    if (it == s.callbacks.end() || !it->second || !d) return false;
    it->second(d->context, 3841, count, 0, static_cast<const int*>(data));
    return true;
}

int callCount(const std::string& name, int dev) {
    int n = 0;
    for (const std::string& c : state().calls) {
        if (dev == -2 ? c.compare(0, name.size() + 1, name + "#") == 0
                      : c == name + "#" + std::to_string(dev))
            ++n;
    }
    return n;
}

static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

uint64_t recordSum(const std::string& path) {
    std::string b = slurp(path);
    uint64_t sum = 0;
    for (size_t i = 40; i < b.size(); ++i) sum += static_cast<unsigned char>(b[i]);
    return sum;
}

Header readHeader(const std::string& path) {
    std::string b = slurp(path);
    Header h;
    if (b.size() < 40 || b.compare(0, 7, "FAKEHDR") != 0) return h;
    memcpy(&h.length, b.data() + 8, 8);
    memcpy(&h.sum, b.data() + 16, 8);
    h.valid = true;
    return h;
}

}  // namespace fakelib

using fakelib::Device;
using fakelib::scripted;
using fakelib::State;
using fakelib::state;

extern "C" {

int TDC_discover(unsigned* count) {
    int rc = scripted("TDC_discover", -1);
    if (count) *count = rc == 0 ? static_cast<unsigned>(state().devices.size()) : 0;
    if (rc == 0) state().callbacks[3841] = &fakelib::libraryHandler;
    return rc;
}

int TDC_getDeviceInfo(int number, int* devType, int* deviceId, char* serial, int* connected) {
    int rc = scripted("TDC_getDeviceInfo", number);
    Device* d = fakelib::device(number);
    if (!d) return 9;
    if (rc) return rc;
    if (devType) *devType = d->type;
    if (deviceId) *deviceId = d->id;
    if (serial) {
        memset(serial, 0, 16);
        strncpy(serial, d->serial.c_str(), 15);
    }
    if (connected) *connected = d->connected;
    return 0;
}

int TDC_connect(int number) {
    int rc = scripted("TDC_connect", number);
    Device* d = fakelib::device(number);
    if (!d) return 9;
    if (rc) return rc;
    d->connected = true;
    state().current = number;
    return 0;
}

int TDC_disconnect(int number) {
    int rc = scripted("TDC_disconnect", number);
    Device* d = fakelib::device(number);
    if (!d) return 9;
    d->connected = false;
    if (state().current == number) state().current = -1;
    return rc;
}

int TDC_addressDevice(int number) {
    int rc = scripted("TDC_addressDevice", number);
    Device* d = fakelib::device(number);
    if (!d) return 9;
    if (!d->connected) return 2;
    if (rc) return rc;
    state().current = number;
    return 0;
}

int TDC_getChannelCount(void) {
    Device* d = fakelib::current();
    return d ? d->channelCount : 0;
}

const char* TDC_perror(int code) {
    static const char* const texts[] = {"Unspecified error",
                                        "Success",
                                        "Receive timed out",
                                        "No connection was established",
                                        "Error accessing the USB driver",
                                        "????",
                                        "????",
                                        "????",
                                        "Can't connect device because already in use",
                                        "Unknown error",
                                        "Invalid device number used in call",
                                        "Parameter in function call is out of range",
                                        "Failed to open specified file",
                                        "Library has not been initialized",
                                        "Requested feature is not enabled",
                                        "Requested feature is not available",
                                        "Failed to write specified file"};
    return code >= -1 && code <= 15 ? texts[code + 1] : "????";
}

int TDC_enableChannels(int startEnabled, int channelMask) {
    Device* d;
    int rc = fakelib::onCurrent("TDC_enableChannels", &d);
    if (rc) return rc;
    d->startEnabled = startEnabled;
    d->channelMask = channelMask;
    return 0;
}

int TDC_getChannelsEnabled(int* startEnabled, int* channelMask) {
    Device* d;
    int rc = fakelib::onCurrent("TDC_getChannelsEnabled", &d);
    if (rc) return rc;
    if (startEnabled) *startEnabled = d->startEnabled;
    if (channelMask) *channelMask = d->channelMask;
    return 0;
}

int TDC_enableMarkers(int mask) {
    Device* d;
    int rc = fakelib::onCurrent("TDC_enableMarkers", &d);
    if (rc) return rc;
    d->markers = mask;
    return 0;
}

int TDC_getMarkersEnabled(int* mask) {
    Device* d;
    int rc = fakelib::onCurrent("TDC_getMarkersEnabled", &d);
    if (rc) return rc;
    if (mask) *mask = d->markers;
    return 0;
}

int TDC_configureSignalConditioning(int input, int type, int edge, double threshold) {
    Device* d;
    int rc = fakelib::onCurrent("TDC_configureSignalConditioning", &d);
    if (rc) return rc;
    if (!fakelib::channelOk(d, input)) return 10;
    d->sigType[input] = type;
    d->edge[input] = edge;
    d->threshold[input] = threshold;
    return 0;
}

int TDC_getSignalConditioning(int input, int* edge, double* threshold) {
    Device* d;
    int rc = fakelib::onCurrent("TDC_getSignalConditioning", &d);
    if (rc) return rc;
    if (!fakelib::channelOk(d, input)) return 10;
    if (edge) *edge = d->edge[input];
    if (threshold) *threshold = d->threshold[input];
    return 0;
}

int TDC_setChannelDelay(int input, int delay) {
    Device* d;
    int rc = fakelib::onCurrent("TDC_setChannelDelay", &d);
    if (rc) return rc;
    if (!fakelib::channelOk(d, input)) return 10;
    d->delay[input] = delay;
    return 0;
}

int TDC_getChannelDelay(int input, int* delay) {
    Device* d;
    int rc = fakelib::onCurrent("TDC_getChannelDelay", &d);
    if (rc) return rc;
    if (!fakelib::channelOk(d, input)) return 10;
    if (delay) *delay = d->delay[input];
    return 0;
}

int TDC_setCoincidenceWindow(int window) {
    Device* d;
    int rc = fakelib::onCurrent("TDC_setCoincidenceWindow", &d);
    if (rc) return rc;
    d->window = window;
    return 0;
}

int TDC_getDeviceParams(int* window, int* exposureTime) {
    Device* d;
    int rc = fakelib::onCurrent("TDC_getDeviceParams", &d);
    if (rc) return rc;
    if (window) *window = d->window;
    if (exposureTime) *exposureTime = 0;
    return 0;
}

int TDC_configureSelftest(int channelMask, int period, int burstSize, int burstDistance) {
    Device* d;
    int rc = fakelib::onCurrent("TDC_configureSelftest", &d);
    if (rc) return rc;
    if (period < 2 || period > 100 || burstSize < 1 || burstSize > 1000 || burstDistance < 0 ||
        burstDistance > 10000)
        return 10;
    d->selftest[0] = channelMask;
    d->selftest[1] = period;
    d->selftest[2] = burstSize;
    d->selftest[3] = burstDistance;
    return 0;
}

int TDC_startCalibration(void) {
    Device* d;
    return fakelib::onCurrent("TDC_startCalibration", &d);
}

int TDC_getCalibrationState(int* running) {
    Device* d;
    int rc = fakelib::onCurrent("TDC_getCalibrationState", &d);
    if (rc) return rc;
    int r = d->calibrationPolls > 0 ? 1 : 0;
    if (r) --d->calibrationPolls;
    if (running) *running = r;
    return 0;
}

int TDC_preselectSingleStop(int on) {
    Device* d;
    int rc = fakelib::onCurrent("TDC_preselectSingleStop", &d);
    if (rc) return rc;
    d->singleStop = on;
    return 0;
}

int TDC_getSingleStopPreselection(int* on) {
    Device* d;
    int rc = fakelib::onCurrent("TDC_getSingleStopPreselection", &d);
    if (rc) return rc;
    if (on) *on = d->singleStop;
    return 0;
}

int TDC_configureFilter(int input, int type, int channelMask) {
    Device* d;
    int rc = fakelib::onCurrent("TDC_configureFilter", &d);
    if (rc) return rc;
    if (!fakelib::channelOk(d, input)) return 10;
    d->filterType[input] = type;
    d->filterMask[input] = channelMask;
    return 0;
}

int TDC_getFilter(int input, int* type, int* channelMask) {
    Device* d;
    int rc = fakelib::onCurrent("TDC_getFilter", &d);
    if (rc) return rc;
    if (!fakelib::channelOk(d, input)) return 10;
    if (type) *type = d->filterType[input];
    if (channelMask) *channelMask = d->filterMask[input];
    return 0;
}

int TDC_getDataLost(int* lost) {
    Device* d;
    int rc = fakelib::onCurrent("TDC_getDataLost", &d);
    if (rc) return rc == 12 ? 0 : rc;
    int v = 0;
    if (!d->lostReports.empty()) {
        v = d->lostReports.front();
        d->lostReports.erase(d->lostReports.begin());
    }
    if (lost) *lost = v;
    return 0;
}

void writeFileHeader(FILE* file, int) {
    State& s = state();
    if (s.onHeaderWrite) s.onHeaderWrite();
    ++s.headerWrites;
    fflush(file);
    fseek(file, 0, SEEK_END);
    long length = ftell(file);
    uint64_t sum = 0;
    if (length > 40) {
        fseek(file, 40, SEEK_SET);
        int c;
        long n = 0;
        while ((c = fgetc(file)) != EOF) {
            sum += static_cast<unsigned char>(c);
            ++n;
        }
        if (n != length - 40) s.headerReadBack = false;
        clearerr(file);
    }
    unsigned char header[40] = {'F', 'A', 'K', 'E', 'H', 'D', 'R', 0};
    uint64_t len = length < 0 ? 0 : static_cast<uint64_t>(length);
    memcpy(header + 8, &len, 8);
    memcpy(header + 16, &sum, 8);
    fseek(file, 0, SEEK_SET);
    fwrite(header, 1, sizeof header, file);
    fflush(file);
    fseek(file, 40, SEEK_SET);
}

void baseAllowFindSimDevice(int allow) {
    scripted("baseAllowFindSimDevice", -1);
    state().allowSim = allow != 0;
}

TDC_Decoder* baseGetDecoder(int number) {
    Device* d = fakelib::device(number);
    return d ? d->decoder : nullptr;
}

void UL_initTrace(const void*) {
    scripted("UL_initTrace", -1);
}

int UL_setParameter(int number, int address, int index, int value) {
    int rc = scripted("UL_setParameter", number);
    Device* d = fakelib::device(number);
    if (!d) return 9;
    if (rc) return rc;
    d->params.push_back({address, index, value});
    return 0;
}

int UL_inquireParameter(int number, int address, int index, int* value) {
    int rc = scripted("UL_inquireParameter", number);
    Device* d = fakelib::device(number);
    if (!d) return 9;
    if (rc) return rc;
    if (value) *value = address == 960 && index >= 0 && index <= 32 ? d->sigType[index] : 0;
    return 0;
}

void UL_setEventCallback(int address, UL_EventCallback callback) {
    scripted("UL_setEventCallback", callback ? 1 : 0);
    if (callback)
        state().callbacks[address] = callback;
    else
        state().callbacks.erase(address);
}

}  // extern "C"

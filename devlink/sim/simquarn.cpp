#include "devlink/sim/simquarn.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

#include "base/ithread.h"
#include "base/telegram.h"
#include "base/trace.h"
#include "devlink/sim/simfirmware.h"
#include "devlink/sim/simgenerators.h"
#include "devlink/sim/simreplyqueue.h"
#include "devlink/simsettings.h"
#include "productspec/productspec.h"

// clang-format off
const SimProductRow simProductTable[] = {
    {0x1, 0x9100, 0, 0, 0},
    {0x2, 0x8500, 2, 1, 0},
    {0x8, 0x6400, 1, 1, 2},
    {0x40, 0x6900, 1, 1, 3},
    {0x80, 0x6900, 1, 1, 3},
    {0x2000, 0x1400, 1, 0, 0},
    {0x4000, 0x6500, 2, 1, 2},
    {0x800000, 0x6100, 1, 1, 1},
    {0x20, 0x6700, 2, 1, 2},
    {0x1000000, 0x8100, 0, 0, 0},
    {0x20000000, 0x4500, 0, 0, 0},
    {0x100, 0x6C00, 2, 1, 0},
    {0x400, 0x7200, 2, 1, 0},
    {static_cast<int32_t>(0x80000000u), 0x7F00, 0, 0, 0},
    {0x200, 0x7300, 0, 0, 0},
    {0x4000000, 0x4600, 0, 0, 0},
    {0x10000000, 0x4700, 0, 0, 0},
    {-1, static_cast<int32_t>(0xFFFFFFFEu), 0, 0, 0},
};
// clang-format on

namespace {

// One stored value.
struct XValue {
    int32_t length = 0;
    std::unique_ptr<unsigned char[]> data;
};

using ParameterStore = std::map<int32_t, std::map<int32_t, std::unique_ptr<XValue>>>;

constexpr int FIRMWARE_STEP_MS = 500;
constexpr int SET_ACK_ECHO_BYTES = 100;

// Generators are declared after the queue so that they are joined before it goes.
struct SimCore {
    UsbIf replyQueue;
    IMutex storeLock;
    ParameterStore store;  // guarded by storeLock
    SimSpotGroup spots[SIM_SPOT_GROUPS];
    std::atomic<const ProductSpec*> spec{nullptr};
    std::atomic<bool> initialised{false};  // written under storeLock
    std::atomic<int32_t> productCode{0};
    // Touched only by the sending thread, in ucQuarnSet.
    int32_t delta766 = 0;
    int32_t delta767 = 0;
    int32_t mode9Counter = 0;
    SimFirmware firmware;
    IMutex setLogLock;
    std::deque<SimSetRecord> setLog;  // guarded by setLogLock
    std::unique_ptr<ScanThread> scan;
    std::unique_ptr<EvtThread> evt;
    std::unique_ptr<TagThread> tag;  // started by the first SET 326 = 1

    SimCore() { makeGenerators(); }
    void makeGenerators() {
        tag.reset();
        scan.reset(new ScanThread(&replyQueue, spots));
        evt.reset(new EvtThread(&replyQueue));
    }
};

SimCore& sim() {
    static SimCore core;
    return core;
}

std::atomic<void (*)(unsigned long)> _sleep{nullptr};

const SimProductRow* endRow() {
    const SimProductRow* row = simProductTable;
    while (row->productCode != -1) ++row;
    return row;
}

void storeBytes(SimCore& s, int address, int index, int length, const void* data) {
    if (length < 0) length = 0;
    if (traceError(length <= SIM_MAX_CELL_BYTES,
                   "Simulator: value of %d bytes at %d[%d] cut to %d bytes", length, address, index,
                   SIM_MAX_CELL_BYTES))
        length = SIM_MAX_CELL_BYTES;
    std::unique_ptr<XValue> v(new XValue);
    v->length = length;
    v->data.reset(new unsigned char[static_cast<size_t>(length) + 1]);
    if (length > 0) memcpy(v->data.get(), data, static_cast<size_t>(length));
    IMutexLocker lock(s.storeLock);
    s.store[address][index] = std::move(v);
}

void storeInt(SimCore& s, int address, int index, int32_t value) {
    storeBytes(s, address, index, 4, &value);
}

int32_t retrieveInt(SimCore& s, int address, int index) {
    IMutexLocker lock(s.storeLock);
    auto a = s.store.find(address);
    if (a == s.store.end()) return 0;
    auto i = a->second.find(index);
    if (i == a->second.end() || !i->second) return 0;
    int32_t v = 0;
    memcpy(&v, i->second->data.get(), static_cast<size_t>(std::min(i->second->length, 4)));
    return v;
}

// Runs once, on the first GET or SET, with the store lock held.
void init(SimCore& s) {
    s.initialised = true;
    const SimProductRow* row = endRow();
    const ProductSpec* spec = s.spec;
    if (spec) {
        for (const SimProductRow* r = simProductTable; r->productCode != -1; ++r) {
            // Codes are unsigned 32-bit values, so a row for bit 31 matches too.
            if (static_cast<int64_t>(static_cast<uint32_t>(r->productCode)) == spec->code) {
                row = r;
                break;
            }
        }
    }
    if (row->productCode != -1) s.productCode = row->productCode;

    storeInt(s, UcAddr::HW_TYPE, 0, row->hardwareType);
    storeInt(s, 388, 1, 1);
    for (int a : {1815, 1809, 1801, 684, 686, 689, 2121, 2129, 2117, 2113, 2125, 2127, 691, 2119})
        storeInt(s, a, 0, 1);
    storeInt(s, 2144, 0, 15);
    for (int a : {1873, 1877}) storeInt(s, a, 0, 1);
    for (int a : {257, 766, 767, 16, 17, 24, 4099, 29}) storeInt(s, a, 0, 0);
    for (int a : {1647, 344, 509, 346, 347, 343}) storeInt(s, a, 0, 1);
    storeInt(s, 2064, 0, 14);
    // Without a product specification this is the time tagger the library finds:
    // its 33 inputs (start and 32 stops) start as LVTTL inputs.
    if (!spec)
        for (int i = 0; i < 33; ++i) storeInt(s, 960, i, 1);
    else
        for (int i = 0; i < 32; ++i) storeInt(s, 960, i, 3);

    auto seedChannels = [&s](const SimChannel* channels) {
        for (int i = 0; i < SIM_CHANNELS; ++i) {
            storeInt(s, 50, i, channels[i].divider);
            storeInt(s, 48, i, channels[i].mode);
            storeInt(s, 49, i, channels[i].source);
        }
    };
    if (row->generator == 2) {
        seedChannels(s.evt->channels);
        s.evt->productRow = row;
        s.evt->start();
    } else if (row->generator == 1) {
        seedChannels(s.scan->channels);
        s.scan->productRow = row;
        s.scan->scanOn = row->startOn != 0;
        s.scan->start();
    }

    if (spec) {
        for (const SimCell& c : SimFirmware::initialCells(spec->code))
            storeInt(s, c.address, c.index, c.word);
    }

    if (s.productCode == 0x4000) {
        const int32_t extra[][2] = {{1179, 4}, {16709, 100}, {679, 10000}, {1154, 100}, {1150, 0},
                                    {1151, 1}, {1152, 5},    {1155, 512},  {1153, 8192}};
        for (const auto& e : extra) storeInt(s, e[0], 0, e[1]);
    }
}

void initWhenNeeded(SimCore& s) {
    if (s.initialised) return;
    IMutexLocker lock(s.storeLock);
    if (!s.initialised) init(s);
}

// ACK: reason 0 followed by valueBytes of values.
void pushAck(SimCore& s, int address, int index, int cno, const void* values, int valueBytes) {
    UcTelegram* t = simAllocTelegram(UC_ACK, address, index, cno & 0xFFFF, 4 + valueBytes);
    if (!t) return;
    t->Data[0] = UC_REASON_OK;
    if (valueBytes > 0) memcpy(&t->Data[1], values, static_cast<size_t>(valueBytes));
    s.replyQueue.send(t);
}

bool channelOutOfRange(int address, int index) {
    return traceError(index >= 0 && index < SIM_CHANNELS,
                      "Simulator: SET %d index %d selects no channel, ignored", address, index);
}

bool spotGroupOutOfRange(int address, int index) {
    return traceError(index >= 0 && index < SIM_SPOT_GROUPS,
                      "Simulator: SET %d index %d selects no spot group, ignored", address, index);
}

bool isFirmwareAddress(int address) {
    switch (address) {
        case 369:
        case 370:
        case 372:
        case 373:
        case 374:
        case 380:
            return true;
        default:
            return false;
    }
}

// A product's data channels stream on their own under a trigger of type 0 (free
// running) once the host has set them up with one of the product's signals.
bool freeRunning(const ProductSpec* spec, int channel, int32_t mode, int32_t source) {
    if (!spec || channel >= spec->dataChannels) return false;
    bool trigger = false, signal = false;
    for (const TrigSrc& t : spec->trigSrcs) trigger = trigger || (t.id == mode && t.type == 0);
    for (const SignalSrc& g : spec->signalSrcs) signal = signal || g.id == source;
    return trigger && signal;
}

void logSet(SimCore& s, int address, int index, int32_t v) {
    IMutexLocker lock(s.setLogLock);
    if (s.setLog.size() >= static_cast<size_t>(SIM_SET_LOG_SIZE)) s.setLog.pop_front();
    s.setLog.push_back({address, index, v});
}

}  // namespace

void simSleep(unsigned long ms) {
    void (*fn)(unsigned long) = _sleep;
    if (fn)
        fn(ms);
    else
        IThread::sleep(ms);
}

void ucQuarnSetSleep(void (*sleepMs)(unsigned long ms)) {
    _sleep = sleepMs;
}

void ucQuarnSetProductSpec(const ProductSpec* spec) {
    sim().spec = spec;
}

int32_t ucQuarnProductCode() {
    return sim().productCode;
}

UcTelegram* ucQuarnRecv() {
    return sim().replyQueue.recv(100);
}

void ucQuarnStore(int address, int index, int value, const void* data) {
    if (data)
        storeBytes(sim(), address, index, value, data);
    else
        storeInt(sim(), address, index, value);
}

int ucQuarnRetrieveInt(int address, int index) {
    return retrieveInt(sim(), address, index);
}

void ucQuarnGet(int address, int index, int cno) {
    SimCore& s = sim();
    initWhenNeeded(s);
    int32_t fixed;
    bool isFixed = true;
    switch (address) {
        case 3:
            fixed = retrieveInt(s, 3, 0);
            break;
        case 41:
            fixed = 20000000;
            break;
        case 52:
            fixed = 2500000;
            break;
        case 216:
            fixed = 25000000;
            break;
        case UcAddr::DEVICE_ID:
            fixed = 999;
            break;
        case 506:
            fixed = (retrieveInt(s, 388, 1) & 2) ? 0 : 1;
            break;
        case 507:
            fixed = (retrieveInt(s, 388, 1) & 8) ? 0 : 1;
            break;
        case 508:
            fixed = (retrieveInt(s, 388, 1) & 16) ? 0 : 1;
            break;
        default:
            isFixed = false;
            break;
    }
    if (isFixed) {
        pushAck(s, address, index, cno, &fixed, 4);
        return;
    }
    IMutexLocker lock(s.storeLock);
    auto a = s.store.find(address);
    if (a != s.store.end()) {
        auto i = a->second.find(index);
        if (i != a->second.end() && i->second) {
            pushAck(s, address, index, cno, i->second->data.get(), i->second->length);
            return;
        }
    }
    int32_t zero = 0;
    pushAck(s, address, index, cno, &zero, 4);
}

void ucQuarnSet(int address, int index, int cno, int dataLength, const void* data) {
    SimCore& s = sim();
    UsbIf& q = s.replyQueue;
    if (isFirmwareAddress(address)) {
        initWhenNeeded(s);
        // The controller reports its progress while it writes the image.
        simSleep(FIRMWARE_STEP_MS);
        q.send(371, 0, 50);
        simSleep(FIRMWARE_STEP_MS);
        q.send(371, 0, 100);
        simSleep(FIRMWARE_STEP_MS);
        // A whole image changes what is flashed, reported before the ACK that ends
        // its transfer, so that the flasher finds it when it is done.
        const ProductSpec* spec = s.spec;
        const int64_t product = spec ? spec->code : -1;
        for (const SimCell& c : s.firmware.take(product, address, index, data, dataLength)) {
            storeInt(s, c.address, c.index, c.word);
            q.send(c.address, c.index, c.word);
        }
        pushAck(s, address, index, cno, nullptr, 0);
        return;
    }
    if (!data || dataLength < 0) dataLength = 0;
    initWhenNeeded(s);
    storeBytes(s, address, index, dataLength, data);
    // A SET of fewer than four bytes (a short boot image) is stored and answered
    // like any other; it has no data word to log or to react to.
    const bool hasWord = dataLength >= 4;
    int32_t v = 0;
    if (hasWord) {
        memcpy(&v, data, 4);
        logSet(s, address, index, v);
    }
    if ((cno & 0xFFFF) != 0)
        pushAck(s, address, index, cno, data, std::min(dataLength, SET_ACK_ECHO_BYTES));

    const int32_t tag = cno >> 16;
    if (tag != 0) {
        s.scan->metadataTag = static_cast<uint16_t>(tag);
        s.evt->metadataTag = static_cast<uint16_t>(tag);
    }
    if (!hasWord) return;
    ScanThread& scan = *s.scan;
    EvtThread& evt = *s.evt;

    switch (address) {
        case 16:
            scan.offsetX = v;
            scan.patternDirty = true;
            break;
        case 17:
            scan.offsetY = v;
            scan.patternDirty = true;
            break;
        case 4099:
            scan.pointsPerLine = v;
            scan.patternDirty = true;
            break;
        case 29:
            scan.lineCount = v;
            scan.patternDirty = true;
            break;
        case 24:
            scan.rotation = v;
            scan.patternDirty = true;
            break;
        case 4096:
            scan.rangeX = v;
            scan.patternDirty = true;
            break;
        case 4097:
            scan.rangeY = v;
            scan.patternDirty = true;
            break;
        case 4146:
            scan.limitX = v;
            break;
        case 4147:
            scan.limitY = v;
            break;
        case 48:
            if (channelOutOfRange(address, index)) break;
            for (SimChannel* c : {&scan.channels[index], &evt.channels[index]}) {
                c->mode = v;
                c->firstIndex = 0;
            }
            for (SimChannel* c : {&scan.channels[index], &evt.channels[index]})
                c->freeRunning = freeRunning(s.spec, index, v, c->source);
            break;
        case 49:
            if (channelOutOfRange(address, index)) break;
            scan.channels[index].source = v;
            evt.channels[index].source = v;
            for (SimChannel* c : {&scan.channels[index], &evt.channels[index]})
                c->freeRunning = freeRunning(s.spec, index, c->mode, v);
            break;
        case 50:
            if (channelOutOfRange(address, index)) break;
            scan.channels[index].divider = std::max(v, 1);
            evt.channels[index].divider = std::max(v, 1);
            break;
        case 594:
            if (!spotGroupOutOfRange(address, index)) s.spots[index].lineLength = v;
            break;
        case 600:
            if (!spotGroupOutOfRange(address, index)) s.spots[index].frames = v;
            break;
        case 601:
            if (!spotGroupOutOfRange(address, index))
                s.spots[index].lines = static_cast<int32_t>(static_cast<uint32_t>(v) + 1);
            break;
        case 598: {
            if (spotGroupOutOfRange(address, index)) break;
            SimSpotGroup& g = s.spots[index];
            // In double: three 32-bit factors can overflow even 64 bits. Exact wherever
            // the result fits 32 bits.
            double limit = static_cast<double>(g.lineLength) * g.frames * g.lines;
            limit = std::max<double>(std::min<double>(limit, INT32_MAX), INT32_MIN);
            for (SimChannel& c : scan.channels) {
                if (c.mode != index + 3) continue;
                c.words = 0;
                c.sampleCounter = 0;
                c.sampleLimit = static_cast<int32_t>(limit);
                c.active = v != 0;
            }
            g.running = v != 0;
            break;
        }
        case 256: {
            static const int32_t tells[3][4] = {{8, 2, 1, 0}, {4, 4, 0, 1}, {1, 3, 1, 1}};
            if (v >= 0 && v <= 2) {
                const int32_t addrs[4] = {257, 258, 327, 329};
                for (int k = 0; k < 4; ++k) q.send(addrs[k], 0, tells[v][k]);
            }
            scan.scanOn = v == 1;
            break;
        }
        case 321:
            q.send(320, 0, v);
            q.send(327, 0, v);
            break;
        case 126:
            q.send(112, 0, v);
            break;
        case 106:
            q.send(488, 0, v);
            break;
        case 388:
            // Nelko's 388 is a product parameter of four values without these
            // status reports.
            if (index != 1 || s.productCode == 0x20) break;
            q.send(506, 0, (v & 2) ? 0 : 1);
            q.send(507, 0, (v & 8) ? 0 : 1);
            q.send(508, 0, (v & 16) ? 0 : 1);
            break;
        case 323:
            if (v != 0) s.mode9Counter = 0;
            for (int i = 0; i < SIM_CHANNELS; ++i) {
                if (scan.channels[i].mode != 9) continue;
                int32_t n = s.mode9Counter;
                q.send(UcAddr::DATA_FIRST + i, n, &n, 4, static_cast<unsigned>(tag));
                s.mode9Counter += 1;
            }
            break;
        case 763:
            s.delta766 = v;
            break;
        case 764:
            s.delta767 = v;
            break;
        case 765: {
            int32_t a = static_cast<int32_t>(static_cast<uint32_t>(retrieveInt(s, 766, 0)) -
                                             static_cast<uint32_t>(s.delta766));
            int32_t b = static_cast<int32_t>(static_cast<uint32_t>(retrieveInt(s, 767, 0)) -
                                             static_cast<uint32_t>(s.delta767));
            storeInt(s, 766, 0, a);
            storeInt(s, 767, 0, b);
            q.send(766, 0, a);
            q.send(767, 0, b);
            s.delta766 = s.delta767 = 0;
            break;
        }
        case 4157:
            storeInt(s, 766, 0, v);
            q.send(766, 0, v);
            break;
        case 4158:
            storeInt(s, 767, 0, v);
            q.send(767, 0, v);
            break;
        case 326:
            if (v == 1 && !s.tag) {
                s.tag.reset(new TagThread(&q, ucQuarnRetrieveInt));
                s.tag->start();
            }
            break;
        case 16761:
            if (v != 0) evt.sweepStep = 0;
            evt.sweepOn = v != 0;
            break;
        case 16928:
            if (v == 1) evt.statusCounter = 0;
            evt.statusMode = v;
            break;
        default:
            break;
    }
}

std::vector<SimSetRecord> simSetLog() {
    SimCore& s = sim();
    IMutexLocker lock(s.setLogLock);
    return std::vector<SimSetRecord>(s.setLog.begin(), s.setLog.end());
}

void simClearSetLog() {
    SimCore& s = sim();
    IMutexLocker lock(s.setLogLock);
    s.setLog.clear();
}

void simSendTell(int32_t address, int32_t index, const void* data, int dataBytes) {
    if (traceError(dataBytes >= 0 && dataBytes <= UC_MAX_CONTROLLER_BYTES - UC_HEADER_BYTES,
                   "Simulator: TELL of %d data bytes not sent", dataBytes))
        return;
    UcTelegram* t = simAllocTelegram(UC_TELL, address, index, 0, dataBytes);
    if (!t) return;
    if (data && dataBytes > 0) memcpy(t->Data, data, static_cast<size_t>(dataBytes));
    sim().replyQueue.send(t);
}

void simSetFirmwareFolder(const char* folder) {
    sim().firmware.setFolder(folder);
}

void ucQuarnReset() {
    SimCore& s = sim();
    // Joined without the store lock: a generator may be storing the end of a spot scan.
    s.makeGenerators();
    s.replyQueue.clear();
    IMutexLocker lock(s.storeLock);
    s.store.clear();
    for (SimSpotGroup& g : s.spots) {
        g.lineLength = 0;
        g.frames = 1;
        g.lines = 1;
        g.running = false;
    }
    s.spec = nullptr;
    s.initialised = false;
    s.productCode = 0;
    s.delta766 = s.delta767 = s.mode9Counter = 0;
    s.firmware.reset();
    simClearSetLog();
    simSetSearchHardwareType(-2);
}

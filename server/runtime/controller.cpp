/*
 * Finds the devices of a product, connects and boots them and exchanges telegrams with them
 * through the QZC transport. discoverControllers starts the connections, waits for them and keeps
 * the devices that match; boot then sends one image per call, which BootCode has wrapped in a SET
 * telegram, and waits for its acknowledgement. After that, listen or receiveTel deliver incoming
 * telegrams and send writes outgoing ones. The free functions build telegrams but pass them to a
 * registered callback, which must be set before the first of them is used. Clearing _running ends
 * the receive loops, which then disconnect the device.
 */
#include "server/runtime/controller.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/ithread.h"
#include "base/trace.h"
#include "devlink/qzc.h"
#include "productspec/productspec.h"

// Provided by the device simulator when it is linked in.
void ucQuarnSetProductSpec(const ProductSpec* spec) __attribute__((weak));

namespace {

// With CONNECT_POLLS this limits the wait for connections to 200 * 50 ms = 10 s of sleeping.
constexpr int CONNECT_POLL_MS = 50;
constexpr int CONNECT_POLLS = 200;
constexpr int DATA_RATE_REPORT_BYTES = 0x1400000;
constexpr int HEX_CHECK_GROUPS = 30;
constexpr int DEFAULT_BOOT_SECONDS = 60;

// The callback is an object that must not be read while it is being replaced, hence the lock; the
// controller pointer is atomic and needs none.
struct LinkState {
    std::mutex lock;
    UcSendCallback send;  // guarded by lock
    std::atomic<Controller*> controller{nullptr};
};

// Built on first use, so it is ready even when another static object's constructor calls in.
LinkState& link() {
    static LinkState s;
    return s;
}

// Rounds an odd count up, as for 5 to 6, and leaves an even one; outgoing transfers use it for
// their size.
int evenBytes(int n) {
    return (n + 1) & ~1;
}

int bootSeconds(const BootSpec& b) {
    return b.bootTime < 1 ? DEFAULT_BOOT_SECONDS : b.bootTime;
}

bool isHexDigit(int c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// The first decimal number of the file; false when it has none.
bool readFirstNumber(FILE* f, int32_t* out) {
    int c;
    while ((c = fgetc(f)) != EOF) {
        if (std::isdigit(c) || c == '-') {
            char buf[32];
            size_t n = 0;
            buf[n++] = static_cast<char>(c);
            // Keeps one byte for the terminator. The character that ends the number is consumed
            // too.
            while (n + 1 < sizeof buf && (c = fgetc(f)) != EOF && std::isdigit(c))
                buf[n++] = static_cast<char>(c);
            buf[n] = '\0';
            char* end = nullptr;
            long long v = strtoll(buf, &end, 10);
            // A minus sign without digits is no number, so the search goes on: "ID - 42" gives 42.
            if (end == buf || (buf[0] == '-' && n == 1)) continue;
            // A number beyond 32 bits ends the search with false instead of being cut. strtoll
            // saturates on still longer ones, so they fail here too.
            if (v < INT32_MIN || v > INT32_MAX) return false;
            *out = static_cast<int32_t>(v);
            return true;
        }
    }
    return false;
}

bool fileExists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// len is the value of the Len field, which does not count its own 4 bytes, so the allocation adds
// them.
UcTelegramPtr makeTelegram(int opCode, int len, int addr, int index, int cno) {
    UcTelegramPtr t = ucNewTelegram(static_cast<size_t>(len) + 4);
    TRACE_ASSERT(t != nullptr);
    csMakeHeader(t.get(), opCode, len, addr, index, cno);
    return t;
}

// The callback is copied under the lock and called after its release, so it may take its time or
// register another callback without a deadlock. Ownership of the telegram passes to it.
void handOver(UcTelegramPtr t) {
    UcSendCallback send;
    {
        LinkState& s = link();
        std::lock_guard<std::mutex> g(s.lock);
        send = s.send;
    }
    TRACE_ASSERT(static_cast<bool>(send));
    send(std::move(t));
}

}  // namespace

// ---- error texts ----

const char* getErrorDescr(int code, bool numbered) {
    switch (code) {
        case QZC_OK:
            return "Ok";
        case QZC_TIMEOUT:
            return numbered ? "Timeout [#5]" : "Timeout";
        case QZC_NOT_CONNECTED:
            return numbered ? "Not connected or power off [#1]" : "Not connected or power off";
        case QZC_DRIVER_MISSING:
            return numbered ? "Driver not properly installed [#2]"
                            : "Driver not properly installed";
        case QZC_BOOT_IGNORED:
            return numbered ? "Boot ignored [#3]" : "Boot ignored";
        case QZC_LOCKED:
            return numbered ? "Device locked [#7]" : "Device locked";
        case QZC_OUT_OF_SYNC:
            return "Data connection corrupt, trying to recover";
        case UC_NO_MATCHING_TYPE:
            return numbered ? "No hardware of matching type found [#8]"
                            : "No hardware of matching type found";
        case UC_NO_MATCHING_ID:
            return numbered ? "No hardware of matching ID found [#9]"
                            : "No hardware of matching ID found";
        default:
            return numbered ? "Unknown error [#4]" : "Unknown error";
    }
}

// ---- BootCode ----

BootCode::BootCode(int32_t address, const std::string& path) : _address(address) {
    if (!read(path)) {
        _length = 0;
        _buffer.reset();
    }
}

// Tells a text image, one byte per line as two hex digits with CR and LF, from a binary one by its
// first 30 groups. One deviating group makes it binary, and so does a file of under 4 bytes.
bool BootCode::checkForHex(FILE* file) {
    unsigned char group[4];
    int groups = 0;
    bool hex = true;
    while (groups < HEX_CHECK_GROUPS && fread(group, 1, 4, file) == 4) {
        if (!isHexDigit(group[0]) || !isHexDigit(group[1]) || group[2] != '\r' ||
            group[3] != '\n') {
            hex = false;
            break;
        }
        ++groups;
    }
    // The caller reads the image from the start, so the bytes consumed by the test must be given
    // back.
    fseek(file, 0, SEEK_SET);
    return hex && groups > 0;
}

bool BootCode::read(const std::string& path) {
    _length = 0;
    _buffer.reset();
    if (path.empty()) return false;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    bool ok = false;
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    // The margin below INT32_MAX leaves room for the header lengths added to the size later.
    if (size >= 0 && size <= INT32_MAX - 64 && fseek(f, 0, SEEK_SET) == 0) {
        const bool hex = checkForHex(f);
        // Each image byte takes four characters in a text file, so 400 characters give 100 bytes.
        const int bytes = static_cast<int>(hex ? size / 4 : size);
        UcTelegramPtr t = ucNewTelegram(static_cast<size_t>(bytes) + UC_HEADER_BYTES);
        if (t) {
            uint8_t* image = reinterpret_cast<uint8_t*>(t->Data);
            int got = 0;
            if (hex) {
                unsigned value;
                // The %x conversion skips white space first, which takes care of the line ends.
                while (got < bytes && fscanf(f, "%x", &value) == 1) {
                    image[got++] = static_cast<uint8_t>(value & 0xFF);
                }
            } else {
                got = static_cast<int>(fread(image, 1, static_cast<size_t>(bytes), f));
            }
            // An image that came up short is dropped, so a partly read file is not sent to a
            // device.
            if (got == bytes) {
                csMakeHeader(t.get(), UC_SET, bytes + UC_MIN_LEN, _address, 0, 1);
                _length = bytes;
                _buffer = std::move(t);
                ok = true;
            }
        }
    }
    fclose(f);
    return ok;
}

// The caller becomes the owner, and the length is cleared along with the buffer so that the object
// counts as empty.
UcTelegramPtr BootCode::detach() {
    _length = 0;
    return std::move(_buffer);
}

// ---- Controller ----

Controller::Controller(unsigned index, const ProductSpec* spec) : _index(index), _spec(spec) {}

Controller::~Controller() {
    _running = false;
    if (QZC_getConnected(_index)) QZC_disconnect(_index);
}

// Returns the connected devices that fit the product and, if one is given, the ID; the list is
// empty on failure. Each controller keeps the spec pointer, so the spec must outlive them.
std::vector<std::unique_ptr<Controller>> Controller::discoverControllers(const ProductSpec* spec,
                                                                         bool findSimulator,
                                                                         bool useNetwork) {
    std::vector<std::unique_ptr<Controller>> kept;
    int32_t requiredId = 0;
    bool idRequired = false;
    if (FILE* f = fopen("deviceid.txt", "r")) {
        idRequired = readFirstNumber(f, &requiredId);
        fclose(f);
        // traceError and traceFatal return true when their condition does not hold, so this branch
        // runs when an ID was found. Without a usable ID, idRequired stays false and any ID is
        // accepted.
        if (!traceError(idRequired, "deviceid.txt holds no device ID, ignored")) {
            traceTrace("Searching device ID %d", requiredId);
        }
    }
    // The external addresses are registered before QZC_presence starts the search.
    readExternalIps();
    QZC_initTrace(traceGetParamset());

    unsigned flags = 0;
    if (spec->ifUsb) flags |= QZC_PRESENCE_USB;
    if (spec->ifUsb3f) flags |= QZC_PRESENCE_FT60X;
    if (spec->ifUsb3) flags |= QZC_PRESENCE_FX3;
    if (spec->ifSpi) flags |= 0x20;  // a product interface that no transport searches
    // Without useNetwork neither network search is requested, whatever the product offers. A
    // product with ifDigi but no ifTcp gets the ADDP search alone.
    if (spec->ifTcp) {
        if (useNetwork) {
            flags |= QZC_PRESENCE_TCP;
            if (spec->ifDigi) flags |= QZC_PRESENCE_ADDP;
        }
    } else if (spec->ifDigi && useNetwork) {
        flags |= QZC_PRESENCE_ADDP;
    }
    if (findSimulator) flags |= QZC_PRESENCE_SIMULATOR;

    // A weak symbol that is not linked in has a null address, so it must be tested before the
    // call.
    if (ucQuarnSetProductSpec) ucQuarnSetProductSpec(spec);

    int newCount = 0, oldCount = 0;
    int rc = QZC_presence(&newCount, &oldCount, flags);
    if (traceFatal(rc == QZC_OK, "Boot failed: %s", getErrorDescr(rc, true))) return kept;
    if (traceFatal(newCount > 0, "Boot failed: %s", getErrorDescr(QZC_NOT_CONNECTED, true)))
        return kept;

    traceTrace("Devices found: %d", newCount);
    std::vector<std::unique_ptr<Controller>> found;
    for (int i = 0; i < newCount; ++i) {
        // New devices are numbered after those already known: with 2 old and 3 new ones the
        // indexes are 2, 3 and 4.
        found.push_back(std::make_unique<Controller>(static_cast<unsigned>(oldCount + i), spec));
        // This only starts the connection, so the devices connect side by side and share the
        // waiting time below.
        found.back()->connectAsync(0);
    }
    // Ends early once no device is connecting. One that is still busy after the last poll is
    // turned down as timed out by checkDeviceMatching.
    for (int check = 0; check < CONNECT_POLLS; ++check) {
        bool connecting = false;
        for (auto& c : found) connecting = connecting || c->getConnecting();
        if (!connecting) break;
        IThread::sleep(CONNECT_POLL_MS);
    }
    for (auto& c : found) {
        // Moving a match out leaves a null pointer in found, so clearing found destroys just the
        // rejected ones.
        if (c->checkDeviceMatching(requiredId, idRequired) == 0) kept.push_back(std::move(c));
    }
    found.clear();  // the others disconnect here

    if (traceFatal(!kept.empty(), "Boot failed: %s", getErrorDescr(UC_NO_MATCHING_TYPE, true)))
        return kept;
    // The mere presence of the file in the working directory turns logging on; its content is not
    // read. The report size is 20 MiB.
    if (fileExists("measure_datarate")) QZC_configureDataRateLogging(true, DATA_RATE_REPORT_BYTES);
    return kept;
}

// Returns 0 for a match, else the transport's error or the reason for the mismatch. It also fills
// _type and _id, and getHardware depends on _type, so this has to run first.
int Controller::checkDeviceMatching(int32_t requiredId, bool idRequired) {
    int code = 0, stage = 0;
    const bool connecting = QZC_getStartupRunning(_index, &code, &stage) != 0;
    const bool connected = QZC_getConnected(_index) != 0;
    int rc = code;
    // The startup may have reported no error and still not be through; that counts as a timeout.
    if (rc == QZC_OK && (!connected || connecting)) rc = QZC_TIMEOUT;
    if (rc == QZC_OK) {
        rc = QZC_getType(_index, &_type);
        if (rc == QZC_OK) rc = QZC_getId(_index, &_id);
        if (rc != QZC_OK) {
            // Marks in the trace that the queries after the connection failed and not the startup
            // itself.
            stage = 10;
        } else {
            traceTrace("Device %d: connected, hardware type %x, id %d", _index, _type, _id);
        }
    }
    if (traceError(rc == QZC_OK, "Device %d: connect failed (stage %d): %s", _index, stage,
                   getErrorDescr(rc, false)))
        return rc;
    if (!productSpecFindHw(_spec, _type, _type == -2)) {
        traceTrace("Device %d: Unexpected hardware type, ignoring", _index);
        return UC_NO_MATCHING_TYPE;
    }
    if (idRequired && requiredId != _id) {
        traceTrace("Device %d: Hardware ID %d expected, ignoring", _index, requiredId);
        return UC_NO_MATCHING_ID;
    }
    return 0;
}

// Asserts instead of returning null, so call it only for a controller that checkDeviceMatching has
// accepted.
const HwVariant* Controller::getHardware() {
    const HwVariant* hw = productSpecFindHw(_spec, _type, _type == -2);
    TRACE_ASSERT(hw != nullptr);
    return hw;
}

bool Controller::getFeature(int32_t address, int32_t* value) {
    return QZC_getFeature(_index, address, value, -99999) == QZC_OK;
}

const char* Controller::getAddress() {
    return QZC_getAddress(_index);
}

bool Controller::getConnected() {
    return QZC_getConnected(_index) != 0;
}

bool Controller::getConnecting() {
    return QZC_getStartupRunning(_index, nullptr, nullptr) != 0;
}

// Returns before the connection stands; getConnecting tells when the attempt is over.
int Controller::connectAsync(int32_t extraAddress) {
    int rc = QZC_startupAsync(_index, extraAddress);
    traceError(rc == QZC_OK, "Connect async failed: %s", getErrorDescr(rc, false));
    return rc;
}

// Gives -1 for an index outside the boot list and the default of 60 s for an entry without a time.
int Controller::getBootTime(int i) {
    if (i < 0 || i >= static_cast<int>(_spec->bootSpecs.size())) return -1;
    return bootSeconds(_spec->bootSpecs[static_cast<size_t>(i)]);
}

// Runs one entry of the boot list. Step 0 also sends the boot enable, so the steps have to start
// there; a failed enable is only traced and the image is still sent.
int Controller::boot(int i) {
    const int count = static_cast<int>(_spec->bootSpecs.size());
    TRACE_ASSERT(i >= 0 && i < count);
    if (i == 0) {
        traceTrace("Trying to boot device %d", _index);
        UcTelegram enable;
        ucBuild(&enable, UC_SET, UcAddr::BOOT_ENABLE, 0, 0, {0});
        traceTelegram("UC Send", &enable, TRACE_UC_SEND);
        traceError(QZC_send(_index, ucTotalBytes(&enable), &enable) == QZC_OK,
                   "Boot enable failed");
    }
    // Sums the steps still to come plus one second. With entries of 10, 0 and 20 s, step 0 reports
    // 1 + 10 + 60 + 20 = 91 s and step 2 reports 21 s.
    int remaining = 1;
    for (int k = i; k < count; ++k)
        remaining += bootSeconds(_spec->bootSpecs[static_cast<size_t>(k)]);
    traceTrace("Remaining time: %ds", remaining);

    int rc = bootDevice(_spec->bootSpecs[static_cast<size_t>(i)]);
    if (rc == UC_BOOT_FAILED) {
        traceTrace("Boot aborted");
    } else if (i == count - 1) {
        traceTrace("Remaining time: 0s");
        traceTrace("Boot finished");
    }
    return rc;
}

// Sends one image and turns the outcome into a UC_BOOT code. A missing file or an error reason
// fails the boot only for a mandatory entry; an optional one is skipped.
int Controller::bootDevice(const BootSpec& entry) {
    const char* target = entry.target.c_str();
    const std::string path = insertBootPath(entry.name);
    BootCode code(entry.address, path);
    UcTelegram* t = code.telegram();
    if (!t) {
        if (traceFatal(!entry.mandatory, "Failed to read boot code %s [#6]", path.c_str()))
            return UC_BOOT_FAILED;
        traceTrace("%s boot skipped", target);
        return UC_BOOT_SKIPPED;
    }
    const double start = IThread::monotonicMs();
    traceTelegram("Boot Telegram", t, TRACE_UC_SEND);
    // Only the image length is rounded up: 101 bytes are sent as 102 plus the header.
    const int bytes = evenBytes(code.length()) + UC_HEADER_BYTES;
    int rc = QZC_send(_index, bytes, t);
    if (traceFatal(rc == QZC_OK, "%s boot failed: %s", target, getErrorDescr(rc, true)))
        return UC_BOOT_FAILED;

    int reason = waitForAck(entry.address);
    if (reason == UC_REASON_OK) {
        traceTrace("%s boot code sent: %d bytes, %.1f s", target, bytes,
                   (IThread::monotonicMs() - start) / 1000.0);
        return UC_BOOT_SENT;
    }
    if (reason == UC_BOOT_STOPPED) {
        traceTrace("%s boot aborted", target);
        return UC_BOOT_FAILED;
    }
    // Tested ahead of the mandatory flag, so a system that already runs is not taken for a
    // failure.
    if (reason == UC_REASON_ALREADY_RUNNING) {
        traceTrace("%s boot ignored, system already running [#3]", target);
        return UC_BOOT_ALREADY_RUNNING;
    }
    if (traceFatal(!entry.mandatory, "%s boot failed, reason = %d [#4]", target, reason))
        return UC_BOOT_FAILED;
    traceTrace("%s boot failed, ignored", target);
    return UC_BOOT_SKIPPED;
}

// Reads the file anew on each call. The first entry with the address decides: if its file cannot
// be read the result is null, and later entries are not tried.
UcTelegramPtr Controller::getBootTel(int32_t address) {
    for (const BootSpec& b : _spec->bootSpecs) {
        if (b.address != address) continue;
        BootCode code(address, insertBootPath(b.name));
        return code.detach();
    }
    return nullptr;
}

std::string Controller::insertBootPath(const std::string& name) {
    return "firmware/" + name;
}

// Returns the reason word of the acknowledgement for address. There is no deadline here: after a
// timeout it receives again until the acknowledgement comes or _running is cleared, which
// disconnects and gives UC_BOOT_STOPPED.
int Controller::waitForAck(int32_t address) {
    UcTelegramPtr buf = getTelBuffer();
    while (_running.load()) {
        int rc = QZC_recv(_index, buf.get());
        // The flag may have been cleared during the receive, and then its result no longer counts.
        if (!_running.load()) break;
        if (rc != QZC_OK) {
            // A lost link answers at once; do not spin until the boot budget ends.
            if (rc != QZC_TIMEOUT) IThread::sleep(10);
            continue;
        }
        if (buf->OpCode != UC_ACK) continue;
        traceTelegram("Boot Ack", buf.get(), TRACE_UC_RECV);
        // An acknowledgement for another address is traced and dropped, and the wait goes on.
        if (buf->Addr != address) {
            traceError(false, "Unexpected Ack for %x when booting", buf->Addr);
            continue;
        }
        // An ACK without its reason word counts as an unknown failure.
        return buf->Len >= 20 ? buf->Data[0] : UC_REASON_UNKNOWN;
    }
    QZC_disconnect(_index);
    return UC_BOOT_STOPPED;
}

// True tells the caller to go on, and Len then shows whether there is a telegram: it is 0 after a
// stop, a corrupt telegram or a recoverable error. False means that the link failed.
bool Controller::listen(UcTelegram* telegram) {
    int rc;
    do {
        rc = QZC_recv(_index, telegram);
    } while (_running.load() && rc == QZC_TIMEOUT);
    if (!_running.load()) {
        QZC_disconnect(_index);
        telegram->Len = 0;
        return true;
    }
    if (rc == QZC_OK) {
        const int total = telegram->Len + 4;
        if (total > QZC_TRANSFER_SIZE || telegram->Len > QZC_TRANSFER_SIZE) {
            traceError(false, "UC recv: telegram too long (%d)", telegram->Len);
        } else if (total < 20) {
            // The total includes the 4 bytes of Len, so a Len of 16 is the smallest accepted and
            // 15 is too short.
            traceError(false, "UC recv: telegram too short (%d)", telegram->Len);
            traceTelError(false, "Corrupt Tel:", telegram);
        } else {
            traceTelegram("UC recv", telegram, TRACE_UC_RECV);
            if (telegram->OpCode == UC_ACK || telegram->OpCode == UC_TELL) return true;
            traceError(false, "UC recv: telegram unexpected (OpCode=%d)", telegram->OpCode);
        }
        // Reached after a bad length or an unexpected opcode: the stream may be misaligned, so
        // synchronisation starts and the telegram is discarded.
        QZC_startSync(_index);
        telegram->Len = 0;
        return true;
    }
    traceError(false, "UC recv: %s", getErrorDescr(rc, true));
    telegram->Len = 0;
    if (rc == QZC_OUT_OF_SYNC) {
        QZC_startSync(_index);
        return true;
    }
    // An ignored boot leaves the link usable; other errors that get here end the listening.
    return rc == QZC_BOOT_IGNORED;
}

// Unlike listen, this passes on the transport's result without checking the telegram or starting a
// synchronisation. Timeouts are absorbed while running, so QZC_TIMEOUT tells the caller that the
// controller was stopped.
int Controller::receiveTel(UcTelegram* telegram) {
    int rc;
    do {
        rc = QZC_recv(_index, telegram);
    } while (_running.load() && rc == QZC_TIMEOUT);
    if (!_running.load()) {
        QZC_disconnect(_index);
        return QZC_TIMEOUT;
    }
    return rc;
}

// Returns true or not at all, since a failed send ends the whole process; callers have no error to
// handle.
bool Controller::send(const UcTelegram* telegram) {
    traceTelegram("UC Send", telegram, TRACE_UC_SEND);
    int rc = QZC_send(_index, evenBytes(telegram->Len + 4), telegram);
    if (!traceFatal(rc == QZC_OK, "Sending to Controller failed: %s", getErrorDescr(rc, true)))
        return true;
    // The other threads still run: end without running static destructors under
    // their feet, but with every stream written out (as the teardown does when a
    // thread does not end).
    fflush(nullptr);
    std::_Exit(1);
}

void Controller::stop() {
    // Must be cleared before the aborts: a receive loop that wakes up tests the flag and would
    // otherwise start waiting again.
    _running = false;
    QZC_abortAsync();
    // A receive may wait for the rest of a telegram that never comes.
    QZC_abortRecv(_index);
}

// Sized for the longest transfer, which is also the upper limit that listen accepts.
UcTelegramPtr Controller::getTelBuffer() {
    UcTelegramPtr t = ucNewTelegram(QZC_TRANSFER_SIZE);
    TRACE_ASSERT(t != nullptr);
    return t;
}

// ---- free functions ----

void ucControllerSetSendCallback(UcSendCallback callback) {
    LinkState& s = link();
    std::lock_guard<std::mutex> g(s.lock);
    s.send = std::move(callback);
}

// Only the pointer is kept, so the controller must stay alive for as long as it is registered.
void ucControllerSetController(Controller* controller) {
    link().controller = controller;
}

Controller* ucControllerGetController() {
    return link().controller.load();
}

// The data is copied into a new telegram, so the caller may reuse its buffer afterwards. A
// negative byte count is traced and treated as 0.
void ucControllerSet(int addr, int index, int cno, int bytes, const void* data) {
    if (traceError(bytes >= 0, "UC SET of %x with %d bytes, sent without data", addr, bytes))
        bytes = 0;
    UcTelegramPtr t = makeTelegram(UC_SET, UC_MIN_LEN + bytes, addr, index, cno);
    if (bytes > 0 && data) memcpy(t->Data, data, static_cast<size_t>(bytes));
    handOver(std::move(t));
}

void ucControllerGet(int addr, int index, int cno) {
    handOver(makeTelegram(UC_GET, UC_MIN_LEN, addr, index, cno));
}

// False means that no boot image could be loaded for addr. A missing controller or callback is a
// programming error and asserts.
bool ucControllerSendBootTel(int addr, int cno) {
    Controller* c = link().controller.load();
    TRACE_ASSERT(c != nullptr);
    {
        // Checks for the callback before the file is read. The block releases the lock early
        // because handOver takes the same mutex, which is not recursive.
        LinkState& s = link();
        std::lock_guard<std::mutex> g(s.lock);
        TRACE_ASSERT(static_cast<bool>(s.send));
    }
    UcTelegramPtr t = c->getBootTel(addr);
    if (!t) return false;
    // The image's header was built with a fixed 1, which the caller's number replaces.
    t->CNo = cno;
    handOver(std::move(t));
    return true;
}

// Registers one address per line from an optional file. A line that is refused is traced and the
// following ones are still tried.
void readExternalIps() {
    FILE* f = fopen("externalips.txt", "r");
    if (!f) return;
    char line[1024];
    while (fgets(line, sizeof line, f)) {
        // The loop after this cuts line ends and other unprintable characters from the tail; a
        // line with nothing left is skipped.
        size_t n = strlen(line);
        while (n > 0 && !std::isprint(static_cast<unsigned char>(line[n - 1]))) line[--n] = '\0';
        if (n == 0) continue;
        if (QZC_registerExternalIp(line) == QZC_OK) {
            traceTrace("Registered external IP device: %s", line);
        } else {
            traceError(false, "Can't register external IP device: %s", line);
        }
    }
    fclose(f);
}

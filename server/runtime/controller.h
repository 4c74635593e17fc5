#pragma once
// The server's handle on one device controller, reached through the connection
// library by its index in the library's device list: discovery and matching
// against the product spec (.qdx), boot with its boot images,
// and the exchange of telegrams. A BootCode is one boot image read from a file.
// The free ucController* functions are how procedures send to the controller.
//
// Threads: discovery, boot and listen run on the controller thread, send on the
// controller-send thread (and resends on the main thread), stop on any thread.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/runtime/telqueue.h"

struct ProductSpec;
struct HwVariant;
struct BootSpec;

// Results of matching, besides the connection library's codes.
constexpr int UC_NO_MATCHING_TYPE = -1000;
constexpr int UC_NO_MATCHING_ID = -1001;
// waitForAck after stop().
constexpr int UC_BOOT_STOPPED = -99;

// Results of boot and bootDevice.
enum UcBootResult {
    UC_BOOT_SENT = 0,
    UC_BOOT_FAILED = 1,           // stop booting, the controller is not usable
    UC_BOOT_ALREADY_RUNNING = 2,  // stop booting, the controller is usable
    UC_BOOT_SKIPPED = 3,          // go on with the next image
};

class BootCode {
public:
    // Reads the file; on failure length() is 0 and telegram() null.
    BootCode(int32_t address, const std::string& path);

    // True when the whole image was read. Hex text images (lines of two hex digits
    // ended by CR LF) give one byte a line; anything else is taken byte for byte.
    bool read(const std::string& path);
    // True when the open file starts like a hex text image; leaves it at its start.
    static bool checkForHex(FILE* file);
    // The boot telegram: SET of the address, index 0, CNo 1, the image bytes.
    UcTelegram* telegram() const { return _buffer.get(); }
    int length() const { return _length; }
    // Hands the buffer to the caller; afterwards length() is 0.
    UcTelegramPtr detach();

private:
    int32_t _address;
    int _length = 0;        // image bytes
    UcTelegramPtr _buffer;  // 20 header bytes, the image, a padding byte
};

class Controller {
public:
    Controller(unsigned index, const ProductSpec* spec);
    ~Controller();  // clears running, disconnects when connected
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // Finds, connects and matches controllers; the kept ones in discovery order.
    static std::vector<std::unique_ptr<Controller>> discoverControllers(const ProductSpec* spec,
                                                                        bool findSimulator,
                                                                        bool useNetwork);

    // 0 when connected and matching; else the library's code, -1000 or -1001.
    int checkDeviceMatching(int32_t requiredId, bool idRequired);
    // REQUIRES: matching succeeded (an assertion stops the program otherwise).
    const HwVariant* getHardware();
    bool getFeature(int32_t address, int32_t* value);
    const char* getAddress();
    bool getConnected();
    bool getConnecting();
    int connectAsync(int32_t extraAddress);

    // Seconds of the i-th boot entry (60 below 1); -1 when there is none.
    int getBootTime(int i);
    // REQUIRES: 0 <= i < number of boot entries. A UcBootResult.
    int boot(int i);
    int bootDevice(const BootSpec& entry);
    // A fresh boot telegram of the entry with that address; null when none.
    UcTelegramPtr getBootTel(int32_t address);
    static std::string insertBootPath(const std::string& name);
    // The reason of the boot ACK for the address; -99 after stop().
    int waitForAck(int32_t address);

    // REQUIRES: telegram holds QZC_TRANSFER_SIZE bytes. False when the controller is
    // lost; Len 0 in the buffer means there is nothing to handle.
    bool listen(UcTelegram* telegram);
    // One telegram, waiting through time-outs while running; the library's code.
    int receiveTel(UcTelegram* telegram);
    // Ends the program with exit code 1 when the link fails.
    bool send(const UcTelegram* telegram);
    void stop();
    static UcTelegramPtr getTelBuffer();

    unsigned index() const { return _index; }
    int32_t hardwareType() const { return _type; }
    int32_t deviceId() const { return _id; }
    bool running() const { return _running.load(); }

private:
    unsigned _index;
    const ProductSpec* _spec;
    std::atomic<bool> _running{true};
    int32_t _type = -1;  // parameter 359; -2 takes the first variant
    int32_t _id = -1;    // parameter 360
};

// Takes ownership of a telegram for the controller (the entry registers the queue).
using UcSendCallback = std::function<void(UcTelegramPtr)>;
void ucControllerSetSendCallback(UcSendCallback callback);
void ucControllerSetController(Controller* controller);
Controller* ucControllerGetController();

// A SET of Len 16 + bytes carrying those bytes.
// REQUIRES: a send callback is registered (an assertion otherwise).
void ucControllerSet(int addr, int index, int cno, int bytes, const void* data);
// A GET of Len 16.
void ucControllerGet(int addr, int index, int cno);
// The boot telegram of that address, with the client number put in; false when the
// selected controller has none. REQUIRES: controller and callback registered.
bool ucControllerSendBootTel(int addr, int cno);

// Registers the fixed device addresses of "externalips.txt".
void readExternalIps();
const char* getErrorDescr(int code, bool numbered);

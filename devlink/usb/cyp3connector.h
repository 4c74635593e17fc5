#pragma once
// A `Cyp3Connector` is one controller whose USB 3 interface is an FX3 chip, reached
// through the FX3 kit layer (fx3kit.h). Before each search the built-in firmware is
// loaded into the RAM of our chips that still run their boot loader;
// `programUsbChip` writes it, with a serial number, into a chip's EEPROM. A receive
// thread (`UsbRcvThread`) keeps up to eight bulk transfers queued into a `UsbRing`;
// `recv` on the caller's receive thread cuts telegrams out of it, each starting a
// 1024-byte block on the wire. One thread may send while another receives.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devlink/detail/connector.h"
#include "devlink/usb/fx3kit.h"
#include "devlink/usb/usbconnector.h"

class Cyp3Connector : public Connector {
public:
    static constexpr uint16_t VENDOR_ID = 0x04B4;
    static constexpr uint16_t PRODUCT_BOOT_LOADER = 0x00F3;
    static constexpr uint16_t PRODUCT_FLASH_LOADER = 0x4720;
    static constexpr uint16_t PRODUCT_FIRMWARE = 0x00F1;
    static constexpr uint8_t END_POINT_OUT = 0x01;
    static constexpr uint8_t END_POINT_IN = 0x81;
    static constexpr int BLOCK_BYTES = 1024;
    static constexpr int QUEUED_TRANSFERS = 8;
    static constexpr int MAX_RECEIVE_ERRORS = 10;  // in a row; the last one gives up

    // Modes of uploadFw.
    enum UploadMode { FIRMWARE_TO_RAM = 0, FLASH_LOADER_TO_RAM = 1, FIRMWARE_TO_EEPROM = 2 };

    Cyp3Connector();
    // number among the matches of one search; kitIndex the chip's index in the kit.
    Cyp3Connector(int number, int kitIndex);
    ~Cyp3Connector() override;

    int connect() override;
    int disconnect() override;
    int recv(void* buffer, int* count) override;
    int send(int length, const void* data) override;
    int startSync() override { return 0; }
    const char* getAddress() const override { return "USB3"; }
    void abortRecv() override;

    // One pass of the receive thread: 0, 1 nothing yet, 2 not connected, 3 gave up.
    int listen();

    static int presence(std::vector<Connector*>& list);
    // Downloads to every FX3 of ours in turn: 0 or a download result, or 101, 102,
    // 103 when a chip is not in the mode the step needs, -1 when the serial number
    // does not fit the image. *count gets the chips handled.
    static int uploadFw(int mode, int* count);
    // Flash loader to RAM, then firmware with _serialNumber to the EEPROM.
    static int programUsbChip();
    static void setBufferSize(int size, int count);
    static void setFixedTelLength(bool fixed);
    static TransportHooks hooks();
    // Pause after each chip of uploadFw (500 ms), for the chip to restart; tests shorten it.
    static void setUploadPause(int ms);

    static std::string _serialNumber;  // written by QZC_programUsbChip before programUsbChip

    int number() const { return _number; }

private:
    struct Transfer {
        void* context = nullptr;  // receive thread only
        std::unique_ptr<Fx3Event> event;
    };
    void stopThread();
    // Cancels the queued transfers; waits for the kit to let go of them.
    void abortIn();

    int _number = 0;
    int _kitIndex = 0;
    int _bufferSize = 0;
    int _bufferCount = 0;
    std::unique_ptr<Fx3Device> _device;  // while connected; guarded by _deviceLock and _sendLock
    Fx3EndPoint* _out = nullptr;         // owned by _device
    Fx3EndPoint* _in = nullptr;          // owned by _device
    UsbRing _ring;
    std::vector<Transfer> _transfers;  // one per ring buffer
    int32_t _receiveErrors = 0;        // receive thread only
    int32_t _skip = 0;                 // recv only
    std::unique_ptr<UsbRcvThread<Cyp3Connector>> _thread;
    IMutex _deviceLock;  // around opening, receiving and closing
    IMutex _sendLock;    // keeps the device object alive while a send uses it
};

// Copies the built-in firmware image into destination (getFx3ImageSize() bytes)
// with serial patched in: 0, -1 when serial has more than 18 characters (copied
// unpatched), 1 when the patched image was unusable and the default was copied.
int loadFx3Image(unsigned char* destination, const char* serial);
int getFx3ImageSize();

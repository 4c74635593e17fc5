#pragma once
// A QzFlasher sends a product's firmware files to a controller's mini-flash
// parameter, one file at a time. It owns no connection: it asks for values and
// writes blocks only through the callbacks its owner sets, and its owner feeds
// it the controller's answers. From the hardware type and firmware type it
// learns which files fit. No thread, no timer: every call and every callback
// runs on the owner's thread.

#include <QMap>
#include <QString>
#include <functional>
#include <vector>

#include "flash/core/flashcore_export.h"
#include "flash/core/productspec.h"

class FLASHCORE_EXPORT QzFlasher {
public:
    struct _Telegram {
        int address;
        int index;
    };

    static constexpr int MiniFlashAddress = 4323;
    static constexpr int HwTypeAddress = 359;
    static constexpr int FirmwareTypeAddress = 396;
    // The status the controller reports when it has taken a whole file.
    static constexpr int StatusFileDone = 3;

    QzFlasher();

    // Throws std::runtime_error when the firmware part cannot be read; the
    // flasher is then unloaded with an empty list.
    void readFromQdx(const DocNode* root, QString folder);
    // Requests every telegram of the table in name order.
    void init();
    // false for an unknown name or without a data word.
    bool receive(const QString& name, const int* data, int count);
    // true for 359, 396 and 4323.
    bool receive(int address, int index, int value);
    void flash();
    void flashNextFile();
    // Percent; each counted file weighs 140 units.
    int progress() const;
    int numberOfFilesToFlash() const;
    const std::vector<ProductSpec::_FirmwareFileInfo>& getFirmwareList() const;
    bool includeFirmwareFile(const FirmwareFile& file);
    bool excludeFirmwareFile(const FirmwareFile& file);
    // Applied now and after every later change of a type.
    void includeAllFirmwareFiles(ProductSpec::_IncludePolicy policy);
    int telegramAddress(const QString& name) const;  // -1 when unknown
    int hardwareType() const;
    int firmwareType() const;
    void setHardwareType(int type);
    void setFirmwareType(int type);
    void sendSet(int address, int index, int length, const char* data);
    void sendGet(int address, int index);
    void sendFile(const ProductSpec::_FirmwareFileInfo& info);

    bool loaded;
    bool hardwareTypeKnown;
    bool firmwareTypeKnown;
    bool flashRequested;
    int fileProgress;
    int deviceStatus;
    ProductSpec productSpec;
    ProductSpec::_IncludePolicy includePolicy;
    QMap<QString, _Telegram> telegrams;
    std::function<void(int address, int index, int length, const char* data)> sendCallback;
    std::function<void(int address, int index)> requestCallback;
    std::function<void()> readyCallback;

private:
    bool typeAnswer(bool hardware, int value);
    // Sends the first file to flash unless one is still in transfer.
    void advance();
    bool inTransfer() const;
};

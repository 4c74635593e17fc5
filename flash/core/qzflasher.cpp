#include "flash/core/qzflasher.h"

#include <QByteArray>
#include <stdexcept>

#include "base/trace.h"
#include "util/firmwarefile.h"

namespace {

void putLe32(char* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

QzFlasher::QzFlasher()
    : loaded(false),
      hardwareTypeKnown(false),
      firmwareTypeKnown(false),
      flashRequested(false),
      fileProgress(0),
      deviceStatus(0),
      includePolicy(ProductSpec::IncludeAvailable) {
    const struct {
        const char* name;
        int address;
    } table[] = {
        {"ID_FT_MINIFLASH", MiniFlashAddress},
        {"ID_YELT_BLOK_REV", 403},
        {"ID_CORE_SAVE_FPGAINFO", 1656},
        {"ID_DATA_EN", 326},
        {"ID_ASYNC_EN", 325},
        {"ID_FLSH_PRODCODE", 15},
        {"ID_CORE_DSP_LOG_USB", 414},
        {"ID_GET_HW_TYPE", HwTypeAddress},
        {"ID_FIRMWARE_TYPE", FirmwareTypeAddress},
        {"ID_FIRMUPD_STATUS", 404},
        {"ID_FIRMUPD_NUM_EXP", 405},
        {"ID_FIRMUPD_CURR_EXP", 406},
    };
    for (const auto& row : table) telegrams.insert(QString::fromLatin1(row.name), {row.address, 0});
}

void QzFlasher::readFromQdx(const DocNode* root, QString folder) {
    // Until the new set is in, nothing may be sent from the old one.
    loaded = false;
    productSpec.readFromQdx(root, folder);
    loaded = true;
}

void QzFlasher::init() {
    if (!requestCallback) throw std::runtime_error("Request callback function missing!");
    for (auto it = telegrams.cbegin(); it != telegrams.cend(); ++it)
        requestCallback(it->address, it->index);
}

bool QzFlasher::receive(const QString& name, const int* data, int count) {
    auto it = telegrams.constFind(name);
    if (it == telegrams.cend() || !data || count < 1) return false;
    return receive(it->address, it->index, data[0]);
}

bool QzFlasher::receive(int address, int /*index*/, int value) {
    switch (address) {
        case HwTypeAddress:
            return typeAnswer(true, value);
        case FirmwareTypeAddress:
            return typeAnswer(false, value);
        case MiniFlashAddress:
            break;
        default:
            return false;
    }
    if (value > 0) {
        fileProgress = value;
        return true;
    }
    deviceStatus = -value;
    for (const ProductSpec::_FirmwareFileInfo& info : productSpec.files) {
        if (info.state != ProductSpec::FileFlashing) continue;
        // Only the end-of-file status confirms the file in transfer; 0 may just be
        // its progress, and any other status means the controller did not take it,
        // so it goes again whole.
        if (deviceStatus == StatusFileDone) {
            productSpec.setFirmwareFileState(info, ProductSpec::FileFlashed);
            fileProgress = 0;
        } else if (deviceStatus != 0) {
            productSpec.setFirmwareFileState(info, ProductSpec::FileToFlash);
            fileProgress = 0;
        }
        break;
    }
    if (loaded && flashRequested && (deviceStatus == 0 || deviceStatus == StatusFileDone))
        advance();
    return true;
}

bool QzFlasher::typeAnswer(bool hardware, int value) {
    bool& known = hardware ? hardwareTypeKnown : firmwareTypeKnown;
    const int current = hardware ? productSpec.hwType : productSpec.hwRevision;
    // Owners ask again after every reconnect: the same answer keeps the selection.
    if (known && (value == current || (!hardware && value == -1)) && !productSpec.files.empty())
        return true;
    const bool bothBefore = hardwareTypeKnown && firmwareTypeKnown;
    if (hardware)
        setHardwareType(value);
    else
        setFirmwareType(value);
    if (!bothBefore && hardwareTypeKnown && firmwareTypeKnown && readyCallback) readyCallback();
    return true;
}

bool QzFlasher::inTransfer() const {
    for (const ProductSpec::_FirmwareFileInfo& info : productSpec.files)
        if (info.state == ProductSpec::FileFlashing) return true;
    return false;
}

void QzFlasher::advance() {
    if (inTransfer()) return;
    for (ProductSpec::_FirmwareFileInfo& info : productSpec.files) {
        if (info.state != ProductSpec::FileToFlash) continue;
        if (!ProductSpec::isSendable(*info.file)) {
            traceError(false, "QzFlasher: %s is not sent (unread, empty, disabled or misplaced)",
                       qPrintable(info.file->fileName));
            info.state = ProductSpec::FileExcluded;
            continue;
        }
        sendFile(info);
        return;
    }
}

void QzFlasher::flash() {
    flashRequested = true;
    fileProgress = 0;
    if (loaded && (deviceStatus == 0 || deviceStatus == StatusFileDone)) advance();
}

void QzFlasher::flashNextFile() {
    if (loaded && flashRequested && (deviceStatus == 0 || deviceStatus == StatusFileDone))
        advance();
}

int QzFlasher::progress() const {
    int n = 0, d = 0;
    for (const ProductSpec::_FirmwareFileInfo& info : productSpec.files) {
        if (info.state == ProductSpec::FileToFlash || info.state == ProductSpec::FileFlashing ||
            info.state == ProductSpec::FileFlashed)
            ++n;
        if (info.state == ProductSpec::FileFlashed) ++d;
    }
    if (n == 0) return 0;
    if (d >= n) return 100;
    const int c = fileProgress != 0 ? 40 + fileProgress : 15;
    return static_cast<int>(100LL * (140LL * d + c) / (140LL * n));
}

int QzFlasher::numberOfFilesToFlash() const {
    int n = 0;
    for (const ProductSpec::_FirmwareFileInfo& info : productSpec.files)
        if (info.state == ProductSpec::FileToFlash) ++n;
    return n;
}

const std::vector<ProductSpec::_FirmwareFileInfo>& QzFlasher::getFirmwareList() const {
    return productSpec.files;
}

bool QzFlasher::includeFirmwareFile(const FirmwareFile& file) {
    return productSpec.includeFirmwareFile(file);
}

bool QzFlasher::excludeFirmwareFile(const FirmwareFile& file) {
    return productSpec.excludeFirmwareFile(file);
}

void QzFlasher::includeAllFirmwareFiles(ProductSpec::_IncludePolicy policy) {
    productSpec.includeAllFirmwareFiles(policy);
    includePolicy = policy;
}

int QzFlasher::telegramAddress(const QString& name) const {
    auto it = telegrams.constFind(name);
    return it == telegrams.cend() ? -1 : it->address;
}

int QzFlasher::hardwareType() const {
    return productSpec.hwType;
}

int QzFlasher::firmwareType() const {
    return productSpec.hwRevision;
}

void QzFlasher::setHardwareType(int type) {
    hardwareTypeKnown = true;
    productSpec.setHwTypeRev(type, productSpec.hwRevision);
    productSpec.includeAllFirmwareFiles(includePolicy);
}

void QzFlasher::setFirmwareType(int type) {
    firmwareTypeKnown = true;
    productSpec.setHwTypeRev(productSpec.hwType, type);
    productSpec.includeAllFirmwareFiles(includePolicy);
}

void QzFlasher::sendSet(int address, int index, int length, const char* data) {
    if (!sendCallback) throw std::runtime_error("Send callback function missing!");
    sendCallback(address, index, length, data);
}

void QzFlasher::sendGet(int address, int index) {
    if (!requestCallback) throw std::runtime_error("Request callback function missing!");
    requestCallback(address, index);
}

void QzFlasher::sendFile(const ProductSpec::_FirmwareFileInfo& info) {
    if (!info.file || !ProductSpec::isSendable(*info.file)) return;
    if (!productSpec.setFirmwareFileState(info, ProductSpec::FileFlashing)) return;
    QByteArray contents = info.file->getContents(0, 0x40000000, nullptr);
    contents.append((4 - contents.size() % 4) % 4, '\0');
    QByteArray block(8, '\0');
    putLe32(block.data(), static_cast<uint32_t>(contents.size()));
    putLe32(block.data() + 4, static_cast<uint32_t>(info.file->addrFlash));
    block += contents;
    // A file the owner could not hand on is not in transfer: it goes again whole.
    try {
        sendSet(MiniFlashAddress, 0, block.size(), block.constData());
    } catch (const std::runtime_error& e) {
        traceError(false, "Exception in QzFlasher: %s", e.what());
        productSpec.setFirmwareFileState(info, ProductSpec::FileToFlash);
    } catch (...) {
        productSpec.setFirmwareFileState(info, ProductSpec::FileToFlash);
        throw;
    }
}

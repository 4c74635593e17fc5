#include "flash/core/productspec.h"

#include <stdexcept>

#include "base/error.h"
#include "util/docnode.h"
#include "util/firmwarefile.h"
#include "util/firmwareset.h"

namespace {

// The whole of a file goes out in one block of at most this many bytes.
constexpr int kMaxFileBytes = 0x40000000;

}  // namespace

ProductSpec::ProductSpec() : hwType(-1), hwRevision(-1), firmwareSet(new FirmwareSet) {}

ProductSpec::~ProductSpec() = default;

void ProductSpec::readFromQdx(const DocNode* root, QString folder) {
    files.clear();
    firmwareSet.reset(new FirmwareSet);
    try {
        firmwareSet->readFromQdx(root, folder);
    } catch (const Error& e) {
        firmwareSet.reset(new FirmwareSet);
        throw std::runtime_error(e.toString());
    } catch (...) {
        firmwareSet.reset(new FirmwareSet);
        throw;
    }
}

void ProductSpec::setHwTypeRev(int type, int revision) {
    hwType = type;
    if (revision != -1) hwRevision = revision;
    files.clear();
    for (FirmwareFile& f : firmwareSet->getFirmwareList(hwType, hwRevision))
        files.push_back({FileExcluded, &f, QString()});
    for (FirmwareSet::ExpSpec& e : firmwareSet->getExpansionList())
        for (FirmwareFile& f : e.files) files.push_back({FileExcluded, &f, e.caption});
}

ProductSpec::_FirmwareFileInfo* ProductSpec::find(const FirmwareFile& file) {
    for (_FirmwareFileInfo& info : files)
        if (info.file->getMaskedBit() == file.getMaskedBit()) return &info;
    return nullptr;
}

bool ProductSpec::includeFirmwareFile(const FirmwareFile& file) {
    _FirmwareFileInfo* info = find(file);
    if (!info || info->state == FileFlashing || info->state == FileKept) return false;
    info->state = FileToFlash;
    return true;
}

bool ProductSpec::excludeFirmwareFile(const FirmwareFile& file) {
    _FirmwareFileInfo* info = find(file);
    if (!info || info->state == FileFlashing || info->state == FileKept) return false;
    info->state = FileExcluded;
    return true;
}

void ProductSpec::includeAllFirmwareFiles(_IncludePolicy policy) {
    for (_FirmwareFileInfo& info : files) {
        if (info.state == FileFlashing || info.state == FileKept) continue;
        switch (policy) {
            case IncludeAll:
                info.state = FileToFlash;
                break;
            case ExcludeAll:
                info.state = FileExcluded;
                break;
            case IncludeAvailable:
                info.state = info.file->loaded ? FileToFlash : FileExcluded;
                break;
            default:
                break;
        }
    }
}

bool ProductSpec::setFirmwareFileState(const _FirmwareFileInfo& wanted, _FileState state) {
    _FirmwareFileInfo* info = wanted.file ? find(*wanted.file) : nullptr;
    if (!info) return false;
    if (state == FileFlashing && info->state != FileToFlash) return false;
    if (state == FileFlashed && info->state != FileFlashing) return false;
    info->state = state;
    return true;
}

bool ProductSpec::isSendable(const FirmwareFile& file) {
    return file.loaded && file.enabled && !file.contents.isEmpty() && file.addrFlash > 0 &&
           file.contents.size() <= kMaxFileBytes;
}

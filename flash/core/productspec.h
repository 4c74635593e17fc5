#pragma once
// The firmware selection of the flasher: the firmware part of a product file
// and, for the controller's hardware type and firmware type, one entry per
// selectable file with its flashing state. Not the server's
// product specification, which is another type of its own. One thread at a time.

#include <QString>
#include <memory>
#include <vector>

#include "flash/core/flashcore_export.h"

class DocNode;
class FirmwareFile;
class FirmwareSet;

class FLASHCORE_EXPORT ProductSpec {
public:
    enum _FileState {
        FileExcluded = 0,
        FileToFlash = 1,
        FileFlashing = 2,  // sent, not yet confirmed
        FileFlashed = 3,
        FileKept = 4,  // untouched by include, exclude and the policies
    };
    enum _IncludePolicy {
        KeepSelection = 0,
        IncludeAll = 1,
        ExcludeAll = 2,
        IncludeAvailable = 3,  // the files whose contents could be read
    };
    struct _FirmwareFileInfo {
        _FileState state;
        FirmwareFile* file;  // owned by firmwareSet
        QString name;        // empty for the hardware type's files, else the expansion's
    };

    ProductSpec();
    ~ProductSpec();
    ProductSpec(const ProductSpec&) = delete;
    ProductSpec& operator=(const ProductSpec&) = delete;

    // Reads into a fresh firmware set and empties the list, whose entries would
    // point into the old one. Errors of the reader come as std::runtime_error
    // with the error's text; the set is then left empty.
    void readFromQdx(const DocNode* root, QString folder);
    // Rebuilds the list from scratch: the files of the variant, then those of
    // every expansion; all states 0. A revision of -1 keeps the current one.
    void setHwTypeRev(int type, int revision);

    // The first entry with the file's mask bit, unless it is in state 2 or 4.
    // True when an entry was changed.
    bool includeFirmwareFile(const FirmwareFile& file);
    bool excludeFirmwareFile(const FirmwareFile& file);
    void includeAllFirmwareFiles(_IncludePolicy policy);
    // State 2 only over 1, state 3 only over 2, any other state always.
    bool setFirmwareFileState(const _FirmwareFileInfo& info, _FileState state);

    // Whether a file may go to a controller at all: read, not empty, with a
    // flash address, at most 2^30 bytes and not disabled.
    static bool isSendable(const FirmwareFile& file);

    int hwType;
    int hwRevision;
    std::unique_ptr<FirmwareSet> firmwareSet;
    std::vector<_FirmwareFileInfo> files;

private:
    _FirmwareFileInfo* find(const FirmwareFile& file);
};

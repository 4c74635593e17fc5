#pragma once
// A FirmwareSet is the firmware part of one product file (.qdx): the common
// files every hardware variant needs, the files of each variant (hardware type
// and revision) and those of each expansion, every one loaded while the set is
// read. It then answers which files belong to a device and filters them by the
// device's capability and lock bits. The set owns the file records; pointers
// into a list stay valid while neither the set nor that list changes. One
// thread at a time.

#include <QList>
#include <QString>
#include <cstdint>

#include "util/firmwarefile.h"
#include "util/marloutil_export.h"

class DocNode;

class MARLOUTIL_EXPORT FirmwareSet {
public:
    struct HwSpec {
        int32_t hwType;
        int32_t revision;  // -1 when the variant names none
        QString caption;
        QList<FirmwareFile> files;  // the common files, then the variant's own
    };
    struct ExpSpec {
        int32_t revision;
        QString caption;
        QList<FirmwareFile> files;
    };

    FirmwareSet();

    // Reads the product file whose root element is given; folder ends with a
    // separator. Throws XmlError for a bad entry or a product without device
    // types and FormatError for an unusable image; what was read before an
    // error stays in the set.
    void readFromQdx(const DocNode* root, const QString& folder);
    // The "File" children of a variant or expansion, numbered in the set.
    QList<FirmwareFile> parseFirmware(const DocNode* node, const QString& folder);
    // True when the expansion had files and was added.
    bool parseExpansion(const DocNode* node, const QString& folder);

    // The files of the variant with this type and revision; failing that, of
    // the first variant; without variants, an empty list.
    QList<FirmwareFile>& getFirmwareList(int hwType, int revision);
    bool checkHwType(int hwType, int revision) const;
    // count, when given, receives the number of counted hardware types.
    const QList<HwSpec>& getHwTypesList(int* count) const;
    QList<ExpSpec>& getExpansionList();
    // The most files of any variant.
    int getFirmwareFileCount() const;

    // Disables every file that needs a capability the device lacks.
    void disableByCapabilities(int capabilities);
    // Disables every file locked by one of the device's lock bits.
    void disableByLocks(int locks);

    QList<HwSpec> hwSpecs;
    QList<ExpSpec> expansions;
    int32_t productCode;
    int32_t hwTypeCount;
    int32_t fileCount;  // the selection bit of the next file

private:
    FirmwareFile readFileEntry(const DocNode* entry, const QString& folder);
};

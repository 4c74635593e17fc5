#pragma once
// A FirmwareFile is one firmware image of a controller, read whole into memory
// when it is built: an FPGA bit file, a DSP loader image or a SAM image,
// recognised from the contents, with the product and version texts found in
// them. The flashing code takes parts of the contents with a telegram head in
// front, pads them to whole pages and compares versions. A plain value type
// (copies share the bytes until one changes); one thread at a time.

#include <QBitArray>
#include <QByteArray>
#include <QString>
#include <cstdint>

#include "base/firmwareid.h"
#include "util/marloutil_export.h"

struct UcTelegram;

class MARLOUTIL_EXPORT FirmwareFile {
public:
    enum FileType { FpgaFile = 0, DspFile = 1, SamFile = 2, UnknownFile = 3 };
    // Seen from the first of the two versions compared.
    enum AgeRelation { Newer = 0, Equal = 1, Older = 2, Unknown = 3 };

    // Loads folder + fileName and analyses it. Throws XmlError when an address
    // is 0 or a name is empty, FormatError when the contents are empty or no
    // usable image; a file that cannot be opened only leaves `loaded` false.
    FirmwareFile(const QString& fileName, const QString& folder, const QString& target,
                 int32_t addrFlash, int32_t addrVer, int32_t addrPrd, bool optional);

    // The steps of the construction.
    bool readFile();
    void guessFileType();
    void extractFpgaInfo();
    void extractDspInfo(const char* versionMarker, const char* productMarker);
    void removeFpgaHeader();

    // The decimal digits of text read as one number; 0 without digits.
    static double parseVersion(const QString& text);
    static AgeRelation compareVersion(const QString& first, const QString& second);
    AgeRelation compareVersion(const QString& other) const;

    // At most length bytes from offset; with a header, padded to whole words
    // and preceded by the header's 20 bytes, whose length field is set.
    QByteArray getContents(int offset, int length, UcTelegram* header) const;
    // Pads the contents so that their size less 20 is a multiple of pageSize
    // and stores the new size less 4 in the first word.
    void expandToPage(int pageSize);

    QBitArray getMask() const;
    int getMaskedBit() const { return maskedBit; }
    void setMaskedBit(int bit) { maskedBit = bit; }
    void setRevision(int rev) { revision = rev; }
    void setFirmwareCapabilities(int caps) { firmwareCapabilities = caps; }

    bool enabled;
    QString fileName;
    QString folder;  // ends with a path separator
    QString target;
    QString version;
    QString product;
    bool loaded;
    int32_t firmwareCapabilities;
    int32_t firmwareLock;
    int32_t addrFlash;
    int32_t addrVer;
    int32_t addrPrd;
    FileType fileType;
    bool optional;
    QByteArray contents;
    int32_t blockCount;
    int32_t blockSize;
    int32_t maskedBit;
    int32_t revision;
};

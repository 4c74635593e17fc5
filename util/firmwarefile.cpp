#include "util/firmwarefile.h"

#include <QChar>
#include <QFile>
#include <QVector>
#include <algorithm>
#include <cstring>

#include "base/error.h"
#include "base/telegram.h"

namespace {

std::string latin1(const QString& s) {
    return s.toLatin1().toStdString();
}

void putLe32(char* out, uint32_t v) {
    out[0] = static_cast<char>(v & 0xFF);
    out[1] = static_cast<char>((v >> 8) & 0xFF);
    out[2] = static_cast<char>((v >> 16) & 0xFF);
    out[3] = static_cast<char>((v >> 24) & 0xFF);
}

// The contents as the shared reader of firmware images sees them, without a copy.
std::string_view view(const QByteArray& contents) {
    return std::string_view(contents.constData(), static_cast<size_t>(contents.size()));
}

QString text(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

}  // namespace

FirmwareFile::FirmwareFile(const QString& fileName, const QString& folder, const QString& target,
                           int32_t addrFlash, int32_t addrVer, int32_t addrPrd, bool optional)
    : enabled(true),
      fileName(fileName),
      folder(folder),
      target(target),
      loaded(false),
      firmwareCapabilities(0),
      firmwareLock(0),
      addrFlash(addrFlash),
      addrVer(addrVer),
      addrPrd(addrPrd),
      fileType(FpgaFile),
      optional(optional),
      blockCount(0),
      blockSize(0),
      maskedBit(0),
      revision(0) {
    if (addrVer == 0 || addrPrd == 0 || addrFlash == 0)
        throw XmlError("Invalid qdx file: adresses not complete", std::string(), -1);
    if (fileName.isEmpty() || target.isEmpty())
        throw XmlError("Invalid qdx file: names not complete", std::string(), -1);

    loaded = readFile();
    if (!loaded) return;
    guessFileType();
    switch (fileType) {
        case DspFile:
            extractDspInfo(dspVersionHdr, dspProductHdr);
            break;
        case SamFile:
            extractDspInfo(samVersionHdr, samProductHdr);
            break;
        case UnknownFile:
            throw FormatError("File is not a valid firmware file", latin1(fileName));
        case FpgaFile:
            extractFpgaInfo();
            removeFpgaHeader();
            break;
    }
}

bool FirmwareFile::readFile() {
    QFile file(folder + fileName);
    if (!file.open(QIODevice::ReadOnly)) return false;
    if (file.size() == 0) throw FormatError("Firmware file is empty", latin1(fileName));
    QByteArray data = file.readAll();
    // A read that breaks off would hand a truncated image to the flasher.
    if (file.error() != QFileDevice::NoError || data.size() != file.size()) return false;
    contents = data;
    return true;
}

void FirmwareFile::guessFileType() {
    switch (firmwareid::kindOf(view(contents))) {
        case firmwareid::Kind::Fpga:
            fileType = FpgaFile;
            break;
        case firmwareid::Kind::Sam:
            fileType = SamFile;
            break;
        case firmwareid::Kind::Dsp:
            fileType = DspFile;
            break;
        case firmwareid::Kind::Unknown:
            fileType = UnknownFile;
            break;
    }
}

void FirmwareFile::extractFpgaInfo() {
    firmwareid::Identity id;
    if (!firmwareid::readBitHeader(view(contents), &id))
        throw FormatError("Not a valid bitfile", latin1(fileName));
    product = text(id.product);
    version = text(id.version);
}

void FirmwareFile::extractDspInfo(const char* versionMarker, const char* productMarker) {
    firmwareid::Identity id{product.toStdString(), version.toStdString()};
    firmwareid::readMarkers(view(contents), versionMarker, productMarker, &id);
    product = text(id.product);
    version = text(id.version);
}

void FirmwareFile::removeFpgaHeader() {
    const size_t p = firmwareid::bitDataStart(view(contents));
    if (p != std::string_view::npos) contents = contents.mid(static_cast<int>(p));
}

double FirmwareFile::parseVersion(const QString& text) {
    double value = 0;
    for (uint cp : text.toUcs4()) {
        if (QChar::category(cp) != QChar::Number_DecimalDigit) continue;
        const int digit = (cp >= '0' && cp <= '9') ? static_cast<int>(cp - '0') : 0;
        value = value * 10 + digit;
    }
    return value;
}

FirmwareFile::AgeRelation FirmwareFile::compareVersion(const QString& first,
                                                       const QString& second) {
    const double x = parseVersion(second);
    const double y = parseVersion(first);
    if (x == 0 || y == 0) return Unknown;
    if (y > x) return Newer;
    if (y == x) return Equal;
    return Older;
}

FirmwareFile::AgeRelation FirmwareFile::compareVersion(const QString& other) const {
    return compareVersion(version, other);
}

QByteArray FirmwareFile::getContents(int offset, int length, UcTelegram* header) const {
    const int64_t size = contents.size();
    int64_t n = 0;
    // An offset before the start has no bytes to give.
    if (offset >= 0 && offset < size)
        n = std::max<int64_t>(0, std::min<int64_t>(length, size - offset));
    QByteArray result = contents.mid(offset < 0 ? 0 : offset, static_cast<int>(n));
    if (!header) return result;

    result.append(static_cast<int>(3 - (n + 3) % 4), '\0');
    header->Len = result.size() + 16;
    char head[UC_HEADER_BYTES];
    putLe32(head + 0, static_cast<uint32_t>(header->Len));
    putLe32(head + 4, static_cast<uint32_t>(header->OpCode));
    putLe32(head + 8, static_cast<uint32_t>(header->Addr));
    putLe32(head + 12, static_cast<uint32_t>(header->Index));
    putLe32(head + 16, static_cast<uint32_t>(header->CNo));
    result.prepend(head, UC_HEADER_BYTES);
    return result;
}

void FirmwareFile::expandToPage(int pageSize) {
    if (pageSize <= 0) return;
    const int64_t s = contents.size();
    const int64_t rest = ((s - 20) % pageSize + pageSize) % pageSize;
    const int64_t pad = (pageSize - rest) % pageSize;
    if (pad == 0) return;
    contents.append(static_cast<int>(pad), '\0');
    // Images shorter than a word have no room for the size word.
    if (contents.size() >= 4) putLe32(contents.data(), static_cast<uint32_t>(s + pad - 4));
}

QBitArray FirmwareFile::getMask() const {
    if (maskedBit < 0) return QBitArray();
    QBitArray mask(maskedBit + 1);
    mask.setBit(maskedBit);
    return mask;
}

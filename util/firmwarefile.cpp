#include "util/firmwarefile.h"

#include <QChar>
#include <QFile>
#include <QVector>
#include <algorithm>
#include <cstring>

#include "base/error.h"
#include "base/telegram.h"

namespace {

// Bit files keep at most this many characters of design name and of date and
// time together.
constexpr int kMaxInfo = 28;

std::string latin1(const QString& s) {
    return s.toLatin1().toStdString();
}

QByteArray bytes(const unsigned char* p, int n) {
    return QByteArray(reinterpret_cast<const char*>(p), n);
}

void putLe32(char* out, uint32_t v) {
    out[0] = static_cast<char>(v & 0xFF);
    out[1] = static_cast<char>((v >> 8) & 0xFF);
    out[2] = static_cast<char>((v >> 16) & 0xFF);
    out[3] = static_cast<char>((v >> 24) & 0xFF);
}

// A reader of the bit-file header that never reaches outside the contents:
// bytes past the end read as 0 and texts stop at the end.
class HeaderReader {
public:
    explicit HeaderReader(const QByteArray& data) : _data(data) {}

    int64_t size() const { return _data.size(); }
    unsigned byteAt(int64_t pos) const {
        if (pos < 0 || pos >= size()) return 0;
        return static_cast<unsigned char>(_data.at(static_cast<int>(pos)));
    }
    // 16-bit big-endian.
    int64_t lengthAt(int64_t pos) const { return (byteAt(pos) << 8) | byteAt(pos + 1); }
    // At most n bytes from pos, up to the first zero byte, as UTF-8.
    QString textAt(int64_t n, int64_t pos) const {
        if (pos < 0 || pos >= size() || n <= 0) return QString();
        const int64_t avail = std::min(n, size() - pos);
        const char* begin = _data.constData() + pos;
        const void* zero = std::memchr(begin, 0, static_cast<size_t>(avail));
        const int64_t len = zero ? static_cast<const char*>(zero) - begin : avail;
        return QString::fromUtf8(begin, static_cast<int>(len));
    }

private:
    const QByteArray& _data;
};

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
    if (contents.startsWith(bytes(bitHdrStart, sizeof bitHdrStart)))
        fileType = FpgaFile;
    else if (contents.contains(samProductHdr))
        fileType = SamFile;
    else if (contents.contains(dspProductHdr))
        fileType = DspFile;
    else
        fileType = UnknownFile;
}

void FirmwareFile::extractFpgaInfo() {
    const HeaderReader h(contents);

    const int64_t l1 = h.lengthAt(14);
    product = h.textAt(std::min<int64_t>(l1, kMaxInfo), 16);

    const int64_t b = 16 + l1;
    const int64_t l2 = h.lengthAt(b + 1);

    const int64_t c = b + 3 + l2;
    const int64_t l3 = h.lengthAt(c + 1);
    const int64_t w = std::min<int64_t>(l3, kMaxInfo);
    // An empty date field still gets its ",", which then takes a character
    // from the time so that the whole stays within kMaxInfo.
    const int keep = static_cast<int>(std::max<int64_t>(w - 1, 0));
    const QString date = h.textAt(w, c + 3);
    version = date.left(keep).leftJustified(keep, QLatin1Char(' ')) + QLatin1Char(',');

    const int64_t d = c + 3 + l3;
    const int64_t l4 = h.lengthAt(d + 1);
    version += h.textAt(std::min<int64_t>(l4, kMaxInfo - std::max<int64_t>(w, 1)), d + 3);

    const int64_t e = d + 3 + l4;
    if (e >= h.size() || h.byteAt(e) != 'e')
        throw FormatError("Not a valid bitfile", latin1(fileName));

    const int semicolon = product.indexOf(QLatin1Char(';'));
    if (semicolon >= 0) product.truncate(semicolon);
}

void FirmwareFile::extractDspInfo(const char* versionMarker, const char* productMarker) {
    const int v = contents.indexOf(versionMarker);
    const int p = contents.indexOf(productMarker);
    if (v >= 0) {
        int s = v + static_cast<int>(std::strlen(versionMarker));
        // Version control keywords right behind the marker are skipped, so
        // "$Revision: 1234 $" reads as the revision number.
        const int r = contents.indexOf("$Revision: ", s);
        if (r >= 0 && (r == s || r == s + 1)) {
            s = r + 11;
        } else {
            const int t = contents.indexOf("$Date: ", s);
            if (t >= 0 && (t == s || t == s + 1)) s = t + 7;
        }
        int end = s;
        while (end < contents.size() && contents.at(end) != '\0' && contents.at(end) != '$') ++end;
        version =
            s < contents.size() ? QString::fromUtf8(contents.constData() + s, end - s) : QString();
    }
    if (p >= 0) {
        const int s = p + static_cast<int>(std::strlen(productMarker));
        int end = s;
        while (end < contents.size() && contents.at(end) != '\0') ++end;
        product =
            s < contents.size() ? QString::fromUtf8(contents.constData() + s, end - s) : QString();
    }
}

void FirmwareFile::removeFpgaHeader() {
    const int p = contents.indexOf(bytes(bitHdrEnd, sizeof bitHdrEnd));
    if (p >= 0) contents = contents.mid(p);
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

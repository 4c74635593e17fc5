#include "base/firmwareid.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace firmwareid {

namespace {

// Bit files keep at most this many characters of design name and of date and
// time together.
constexpr int64_t kMaxInfo = 28;

std::string_view bytes(const unsigned char* p, size_t n) {
    return std::string_view(reinterpret_cast<const char*>(p), n);
}

// A reader of the bit-file header that never reaches outside the image: bytes past
// the end read as 0 and texts stop at the end.
class HeaderReader {
public:
    explicit HeaderReader(std::string_view data) : _data(data) {}

    int64_t size() const { return static_cast<int64_t>(_data.size()); }
    unsigned byteAt(int64_t pos) const {
        if (pos < 0 || pos >= size()) return 0;
        return static_cast<unsigned char>(_data[static_cast<size_t>(pos)]);
    }
    // 16-bit big-endian.
    int64_t lengthAt(int64_t pos) const { return (byteAt(pos) << 8) | byteAt(pos + 1); }
    // At most n bytes from pos, up to the first zero byte.
    std::string textAt(int64_t n, int64_t pos) const {
        if (pos < 0 || pos >= size() || n <= 0) return std::string();
        const std::string_view rest =
            _data.substr(static_cast<size_t>(pos), static_cast<size_t>(std::min(n, size() - pos)));
        return std::string(rest.substr(0, rest.find('\0')));
    }

private:
    std::string_view _data;
};

// From s up to the first zero byte (or stop character), empty when s is at the end.
std::string textFrom(std::string_view image, size_t s, char stop) {
    if (s >= image.size()) return std::string();
    size_t end = s;
    while (end < image.size() && image[end] != '\0' && image[end] != stop) ++end;
    return std::string(image.substr(s, end - s));
}

}  // namespace

Kind kindOf(std::string_view image) {
    if (image.substr(0, sizeof bitHdrStart) == bytes(bitHdrStart, sizeof bitHdrStart))
        return Kind::Fpga;
    if (image.find(samProductHdr) != std::string_view::npos) return Kind::Sam;
    if (image.find(dspProductHdr) != std::string_view::npos) return Kind::Dsp;
    return Kind::Unknown;
}

bool readBitHeader(std::string_view image, Identity* id) {
    const HeaderReader h(image);

    const int64_t l1 = h.lengthAt(14);
    std::string product = h.textAt(std::min(l1, kMaxInfo), 16);

    const int64_t b = 16 + l1;
    const int64_t l2 = h.lengthAt(b + 1);

    const int64_t c = b + 3 + l2;
    const int64_t l3 = h.lengthAt(c + 1);
    const int64_t w = std::min(l3, kMaxInfo);
    // An empty date field still gets its ",", which then takes a character
    // from the time so that the whole stays within kMaxInfo.
    const size_t keep = static_cast<size_t>(std::max<int64_t>(w - 1, 0));
    std::string version = h.textAt(w, c + 3).substr(0, keep);
    version.resize(keep, ' ');
    version += ',';

    const int64_t d = c + 3 + l3;
    const int64_t l4 = h.lengthAt(d + 1);
    version += h.textAt(std::min(l4, kMaxInfo - std::max<int64_t>(w, 1)), d + 3);

    const int64_t e = d + 3 + l4;
    if (e >= h.size() || h.byteAt(e) != 'e') return false;

    product = product.substr(0, product.find(';'));
    id->product = product;
    id->version = version;
    return true;
}

void readMarkers(std::string_view image, const char* versionMarker, const char* productMarker,
                 Identity* id) {
    const size_t v = image.find(versionMarker);
    if (v != std::string_view::npos) {
        size_t s = v + std::strlen(versionMarker);
        // Version control keywords right behind the marker are skipped, so
        // "$Revision: 1234 $" reads as the revision number.
        const size_t r = image.find("$Revision: ", s);
        if (r != std::string_view::npos && (r == s || r == s + 1)) {
            s = r + 11;
        } else {
            const size_t t = image.find("$Date: ", s);
            if (t != std::string_view::npos && (t == s || t == s + 1)) s = t + 7;
        }
        id->version = textFrom(image, s, '$');
    }
    const size_t p = image.find(productMarker);
    if (p != std::string_view::npos)
        id->product = textFrom(image, p + std::strlen(productMarker), '\0');
}

size_t bitDataStart(std::string_view image) {
    return image.find(bytes(bitHdrEnd, sizeof bitHdrEnd));
}

bool identify(std::string_view image, Identity* id) {
    switch (kindOf(image)) {
        case Kind::Fpga:
            return readBitHeader(image, id);
        case Kind::Dsp:
            readMarkers(image, dspVersionHdr, dspProductHdr, id);
            return true;
        case Kind::Sam:
            readMarkers(image, samVersionHdr, samProductHdr, id);
            return true;
        case Kind::Unknown:
            break;
    }
    return false;
}

}  // namespace firmwareid

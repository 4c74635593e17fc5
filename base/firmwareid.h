#pragma once
// What a firmware image says of itself: an FPGA bit file names its design and the
// date and time it was built in its header; a DSP or SAM loader image carries its
// product and version behind text markers. Read from the image's bytes alone, so
// that the firmware file model of the GUI programs and the device simulator, which
// learns what it has been sent, read an image the same way. Stateless; any thread.

#include <cstddef>
#include <string>
#include <string_view>

// The fixed start of a bit file: the 9-byte first field with its length and
// the length of the tag of the design-name field.
inline constexpr unsigned char bitHdrStart[13] = {0x00, 0x09, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F,
                                                  0xF0, 0x0F, 0xF0, 0x00, 0x00, 0x01};
// Dummy words and synchronisation word that open the configuration data.
inline constexpr unsigned char bitHdrEnd[20] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xAA, 0x99, 0x55, 0x66};
inline constexpr char dspProductHdr[] = "DspProduct:";
inline constexpr char dspVersionHdr[] = "DspVersion:";
inline constexpr char samProductHdr[] = "SamProduct:";
inline constexpr char samVersionHdr[] = "SamVersion:";

namespace firmwareid {

enum class Kind { Fpga, Dsp, Sam, Unknown };

// Texts as the image holds them (UTF-8 where they are not plain ASCII).
struct Identity {
    std::string product;
    std::string version;
};

// By the first match: a bit file's start, a SAM product marker, a DSP product marker.
Kind kindOf(std::string_view image);

// The design name (up to a ';') and "date,time", at most 28 characters each; bytes
// past the end read as 0. False when the header does not end in the data tag 'e'
// where it should: then id is left as it was.
bool readBitHeader(std::string_view image, Identity* id);

// The texts behind the first version marker and the first product marker, each up to
// a zero byte (a version also up to a '$'); a version control keyword right behind
// the version marker is skipped. A missing marker leaves its text as it was.
void readMarkers(std::string_view image, const char* versionMarker, const char* productMarker,
                 Identity* id);

// Where the configuration data of a bit file begins (its dummy words); npos without.
size_t bitDataStart(std::string_view image);

// The identity of an image of any kind; false for a bit file whose header is broken
// and for an image of no known kind.
bool identify(std::string_view image, Identity* id);

}  // namespace firmwareid

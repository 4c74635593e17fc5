#include "devlink/sim/simfirmware.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/firmwareid.h"
#include "base/trace.h"

namespace {

constexpr int RUNNING_FIRST = 273;
constexpr int FLASHED_FIRST = 576;
// Larger images are not kept: an upload counts its blocks in 16 bits, 16 MiB.
constexpr size_t MAX_IMAGE_BYTES = 65536u * SimFirmware::UPLOAD_BLOCK_BYTES;
// Firmware files larger than this are not read when an image is looked up.
constexpr std::uintmax_t MAX_FILE_BYTES = 64u << 20;

// What a simulated controller of a product is delivered with, by processor: the
// firmware of the files that come with the product (products/<product>/firmware/),
// so that it starts up to date.
struct FirmwareRow {
    int64_t productCode;
    int processor;
    const char* product;
    const char* version;
};
// clang-format off
const FirmwareRow firmwareRows[] = {
    {0x80000000, 0, "flasher_dsp",  "2026.11"},
    {0x80000000, 3, "flasher_fpga", "2026/11/02,09:30:00"},
};
// clang-format on

// The processor a firmware word flashes: the DSP word 369 DSP1, the FPGA word 370 Fpga1.
int flashedProcessor(int address) {
    switch (address) {
        case 369:
            return 0;
        case 370:
            return 3;
        default:
            return -1;
    }
}

bool hasFirmware(int64_t productCode) {
    return std::any_of(std::begin(firmwareRows), std::end(firmwareRows),
                       [&](const FirmwareRow& r) { return r.productCode == productCode; });
}

// A text of at most 28 characters as seven words, zeros behind it, so that it
// replaces a longer one whole.
void appendText(std::vector<SimCell>* cells, int address, const std::string& text) {
    char bytes[4 * SimFirmware::TEXT_WORDS] = {};
    std::memcpy(bytes, text.data(), std::min(text.size(), sizeof bytes));
    for (int i = 0; i < SimFirmware::TEXT_WORDS; ++i) {
        uint32_t w = 0;
        for (int k = 3; k >= 0; --k) w = (w << 8) | static_cast<unsigned char>(bytes[4 * i + k]);
        cells->push_back({address, i, static_cast<int32_t>(w)});
    }
}

void appendIdentity(std::vector<SimCell>* cells, int first, int processor,
                    const std::string& product, const std::string& version) {
    appendText(cells, first + 2 * processor, version);
    appendText(cells, first + 2 * processor + 1, product);
}

// The uploader puts "DspVersion:" and a version text behind the image and fills the
// last block with 0xFF: an image that ends so is whole, and the text is the version
// it tells the controller.
bool endsInVersionTrailer(const std::string& image, std::string* version) {
    const size_t marker = image.rfind(dspVersionHdr);
    if (marker == std::string::npos) return false;
    const size_t text = marker + std::strlen(dspVersionHdr);
    const size_t fill = std::min(image.find('\xFF', text), image.size());
    if (fill == text || image.find('\0', text) < fill) return false;
    if (image.find_first_not_of('\xFF', fill) != std::string::npos) return false;
    *version = image.substr(text, fill - text);
    return true;
}

bool readFile(const std::filesystem::path& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The image is the file's configuration data, as the flashers send a bit file: from
// its dummy words on, with zeros up to a whole word.
bool isBitstreamOf(const std::string& image, const std::string& file) {
    const size_t start = firmwareid::bitDataStart(file);
    if (start == std::string::npos) return false;
    const size_t n = file.size() - start;
    if (image.size() < n || image.size() - n > 3) return false;
    return image.compare(0, n, file, start, n) == 0 &&
           image.find_first_not_of('\0', n) == std::string::npos;
}

}  // namespace

std::vector<SimCell> SimFirmware::initialCells(int64_t productCode) {
    std::vector<SimCell> cells;
    if (!hasFirmware(productCode)) return cells;
    // A processor the controller does not have keeps no text: it reads 0.
    for (const FirmwareRow& r : firmwareRows) {
        if (r.productCode != productCode) continue;
        for (int first : {RUNNING_FIRST, FLASHED_FIRST})
            appendIdentity(&cells, first, r.processor, r.product, r.version);
    }
    return cells;
}

std::vector<SimCell> SimFirmware::take(int64_t productCode, int address, int index,
                                       const void* data, int bytes) {
    const int processor = flashedProcessor(address);
    if (processor < 0 || !hasFirmware(productCode) || !data || bytes <= 0) return {};
    Image& image = _images[address];
    const bool block = bytes == UPLOAD_BLOCK_BYTES;
    if (index == 0) {
        image = Image();
    } else if (image.broken || !block ||
               image.bytes.size() != static_cast<size_t>(index) * UPLOAD_BLOCK_BYTES ||
               image.bytes.size() >= MAX_IMAGE_BYTES) {
        if (!image.broken)
            traceTrace("Simulator: firmware block %d at %d out of order, image dropped", index,
                       address);
        image = Image();
        image.broken = true;
        return {};
    }
    image.bytes.append(static_cast<const char*>(data), static_cast<size_t>(bytes));
    const bool whole = index == 0 && !block;
    std::string told;
    if (!whole && !endsInVersionTrailer(image.bytes, &told)) return {};
    const std::string content =
        image.bytes.substr(0, whole ? std::string::npos : image.bytes.rfind(dspVersionHdr));
    std::string product, version;
    const bool known = identify(content, &product, &version);
    _images.erase(address);
    std::vector<SimCell> cells;
    // A loader image keeps the version its upload tells, the file's date the uploader
    // shows for it; a bitstream names its build in its header, which the uploader shows.
    const bool keepsTold = !whole && firmwareid::kindOf(content) != firmwareid::Kind::Fpga;
    if (known)
        appendIdentity(&cells, FLASHED_FIRST, processor, product, keepsTold ? told : version);
    return cells;
}

bool SimFirmware::identify(const std::string& image, std::string* product,
                           std::string* version) const {
    firmwareid::Identity id;
    bool known = firmwareid::identify(image, &id);
    // A bitstream without its header is known only by the file it came from.
    std::error_code error;
    for (std::filesystem::directory_iterator it(_folder, error), end; !known && !error && it != end;
         it.increment(error)) {
        if (!it->is_regular_file(error) || it->file_size(error) > MAX_FILE_BYTES) continue;
        std::string file;
        if (readFile(it->path(), &file) && firmwareid::kindOf(file) == firmwareid::Kind::Fpga &&
            isBitstreamOf(image, file))
            known = firmwareid::readBitHeader(file, &id);
    }
    if (!known) {
        traceTrace("Simulator: flashed image of %zu bytes has no product and version",
                   image.size());
        return false;
    }
    *product = id.product;
    *version = id.version;
    return true;
}

void SimFirmware::reset() {
    _images.clear();
    _folder = "firmware";
}

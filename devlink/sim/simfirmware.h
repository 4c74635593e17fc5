#pragma once
// The firmware of the simulated controller: the product and version texts its
// processors (DSP1 to DSP3, Fpga1 to Fpga3) report as running and as flashed, and
// what it learns from the images it is flashed with. A product with firmware files
// has a row per processor its controller has; a processor it does not have keeps no
// text (its words read 0). A product without a row reports nothing and learns
// nothing.
//
// Texts are seven words from the processor's address on, four characters a word,
// the first in the lowest byte: running version 273 + 2p and product 274 + 2p,
// flashed version 576 + 2p and product 577 + 2p, for processor p (0 to 2 the DSPs,
// 3 to 5 the FPGAs).
//
// One thread at a time: the simulator's sending thread.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One word of a text to store and report.
struct SimCell {
    int32_t address;
    int32_t index;
    int32_t word;
};

class SimFirmware {
public:
    // The blocks of an upload (the panel's firmware update) are this long; a SET of
    // another length at index 0 is a whole image (the mini flasher's one per file).
    static constexpr int UPLOAD_BLOCK_BYTES = 256;
    static constexpr int TEXT_WORDS = 7;

    // The texts of the product's controller, running and flashed; none for a product
    // without firmware.
    static std::vector<SimCell> initialCells(int64_t productCode);

    // A SET at a firmware word. When it completes an image whose product and version
    // are known, the cells of the texts the processor of that word now reports as
    // flashed; else none. An upload's blocks come in index order, one block per index,
    // and the upload is whole when it ends in the uploader's version trailer; a loader
    // image is then reported as flashed with the trailer's version, a bitstream with
    // its header's (the product is always the image's own).
    std::vector<SimCell> take(int64_t productCode, int address, int index, const void* data,
                              int bytes);

    // Where images that carry no identity of their own (an FPGA bitstream without its
    // header) are looked up among the product's firmware files; "firmware" in the
    // working folder, as the server's boot images, by default.
    void setFolder(const std::string& folder) { _folder = folder; }
    void reset();

private:
    struct Image {
        std::string bytes;
        bool broken = false;  // a block out of order: nothing to take until index 0
    };
    bool identify(const std::string& image, std::string* product, std::string* version) const;

    std::map<int, Image> _images;  // by firmware word
    std::string _folder = "firmware";
};

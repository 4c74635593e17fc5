// Feeds arbitrary bytes to the firmware file reader as the contents of an
// image file. Unusable contents must end in a FormatError, never a crash or a
// hang; what loads must survive paging, cutting and version comparison, and a
// bit file's texts must stay within their 28 characters.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/error.h"
#include "base/telegram.h"
#include "util/firmwarefile.h"

namespace {

// One scratch file for the whole run, removed when the fuzzer exits.
std::string scratchFolder() {
    static std::string folder = [] {
        char pattern[] = "/tmp/fuzz_firmwarefile.XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        std::string f = std::string(pattern) + "/";
        static std::string cleanup;
        cleanup = f;
        std::atexit([] {
            std::remove((cleanup + "image.bin").c_str());
            std::remove(cleanup.c_str());
        });
        return f;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = scratchFolder();
    {
        FILE* f = std::fopen((folder + "image.bin").c_str(), "wb");
        if (!f) std::abort();
        if (size && std::fwrite(data, 1, size, f) != size) std::abort();
        std::fclose(f);
    }
    try {
        FirmwareFile file("image.bin", QString::fromStdString(folder), "FPGA", 0x10, 0x11, 0x12,
                          false);
        if (!file.loaded) std::abort();
        if (file.fileType == FirmwareFile::FpgaFile &&
            (file.version.size() > 28 || file.product.size() > 28))
            std::abort();
        (void)file.compareVersion(file.product);
        UcTelegram head{};
        const QByteArray part = file.getContents(size > 3 ? data[3] : 0, 61, &head);
        if (part.size() % 4 != 0 || head.Len != part.size() - 4) std::abort();
        file.expandToPage(size > 0 ? 1 + data[0] : 64);
    } catch (const FormatError&) {
    }
    return 0;
}

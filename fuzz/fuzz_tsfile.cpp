// Reads arbitrary bytes as a time-stamp file through TDC_readTimestamps on the
// demo device, with the format this target is built for (TSFILE_FORMAT: 1 binary,
// 2 compressed, 3 raw). Whatever the header claims, the reader must stay inside
// its buffers and feed only whole records into processing.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "timetag/chronolib.h"

namespace {

const std::string& scratchFile() {
    static const std::string path = [] {
        char name[] = "/tmp/fuzz_tsfile_XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        return std::string(name);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        TDC_init(-1);  // no device here: the demo device
        TDC_setTimestampBufferSize(1000);
        return true;
    }();
    (void)ready;
    FILE* f = fopen(scratchFile().c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    TDC_readTimestamps(scratchFile().c_str(), TSFILE_FORMAT);
    int valid = 0;
    TDC_getLastTimestamps(1, nullptr, nullptr, &valid);
    return 0;
}

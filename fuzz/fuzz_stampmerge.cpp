// Feeds arbitrary bytes to the record and merge tool's reader of temporary
// files: length-prefixed blocks through mergeRead1 and the device decoder,
// until the device counts as used up. Every head handed out must be an event
// the decoder produced or the end mark, and the read must end.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/tdc56.h"
#include "timetag/stampmerge/mergethread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f && size > 0) return 0;
    static Tdc56Instance* decoder = tdc56Init();
    static std::unique_ptr<TBuf> buf(new TBuf);
    static std::unique_ptr<uint8_t[]> block(new uint8_t[MERGE_BLOCK_MAX]);
    tdc56Reset(decoder);
    MergeSource src;
    src.tmpFile = f;
    src.markerMask = TDC56_MARKER_ALL;
    src.decoder = decoder;
    buf->decoder = decoder;
    buf->readPtr = buf->endPtr = buf->events;
    buf->events[0].time = MERGE_END_TIME;
    size_t total = 0;
    mergeRead1(src, buf.get(), block.get());
    // At most one event per byte of input, so the loop is bounded.
    for (size_t steps = 0; buf->readPtr->time != MERGE_END_TIME; ++steps) {
        if (steps > size + 1) abort();
        if (buf->readPtr < buf->events || buf->readPtr > buf->endPtr) abort();
        total += static_cast<size_t>(mergeRead1(src, buf.get(), block.get()));
    }
    if (total > size) abort();
    if (f) fclose(f);
    return 0;
}

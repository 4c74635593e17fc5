// Feeds arbitrary bytes to the client's walk over one delivery of its control
// connection, as they would sit in the receive ring: at an odd offset too. The walk
// must stay inside the buffer, hand on only whole, aligned acknowledgements that
// lie inside it and count every telegram it looked at as valid or invalid.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/core/csclient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    // The first byte places the batch 0 to 3 bytes past a word boundary.
    const size_t shift = size > 0 ? data[0] % 4 : 0;
    const uint8_t* bytes = size > 0 ? data + 1 : data;
    const size_t n = size > 0 ? size - 1 : 0;
    // Exactly the batch's bytes on the heap, so a read past its end is caught.
    std::vector<char> store(n + shift);
    if (n > 0) std::memcpy(store.data() + shift, bytes, n);
    char* batch = store.data() + shift;
    const char* end = batch + n;
    int acks = 0;
    CsBatchResult r = csWalkBatch(batch, static_cast<int>(n), [&](UcAckTelegram* t) {
        if (reinterpret_cast<uintptr_t>(t) % alignof(UcAckTelegram) != 0) std::abort();
        if (t->OpCode != UC_ACK || t->Len < UC_MIN_LEN || t->Len + 4 > CS_MAX_TELEGRAM_BYTES)
            std::abort();
        // Inside the batch, or an aligned copy of a telegram that is.
        const char* p = reinterpret_cast<const char*>(t);
        if (p >= batch && p < end && p + t->Len + 4 > end) std::abort();
        // Every byte of the telegram is read, so a short one is caught.
        volatile uint32_t sum = 0;
        for (int i = 0; i < t->Len + 4; ++i) sum = sum + static_cast<uint8_t>(p[i]);
        (void)sum;
        ++acks;
    });
    if (r.acks != acks || r.acks + r.errors != r.telegrams) std::abort();
    if ((r.errors == 0) != (r.first.kind == CsBatchError::None)) std::abort();
    if (r.ended && r.errors == 0) std::abort();
    return 0;
}

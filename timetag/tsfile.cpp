// Time-stamp files: the writer that processing hands every batch, the reader that
// feeds a file back into processing, and the 40-byte header of the binary and
// compressed formats. The formats are described in timetag/timestamp-files.md.
#include "timetag/detail/tsfile.h"

#include <md5.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/trace.h"
#include "timetag/chronolib.h"
#include "timetag/detail/modules.h"
#include "timetag/detail/tdcdevice.h"
#include "timetag/detail/ullayer.h"

namespace {

constexpr uint32_t MAGIC = 0xFA91B387u;
constexpr uint32_t SPAN = 2048;
constexpr uint32_t FLAG_COMPRESSED = 1u << 2;
constexpr uint32_t FLAG_START_ENABLED = 1u << 6;
constexpr int RECORD_BYTES = 10;
constexpr int COMPRESSED_BYTES = 5;
constexpr int64_t WRAP_37 = int64_t(1) << 37;
constexpr int TEXT_LINE_MAX = 32;  // "-9223372036854775808, 255\n"

// Mixed into every digest, so that only this library's headers are trusted.
const char DIGEST_TEXT[41] = "Korvane time-stamp file header, rev. 1.0";
static_assert(sizeof DIGEST_TEXT == 41, "the digest text is 40 bytes");

void putLe(uint8_t* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t getLe(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

// Adds at most count bytes from the file's position on, in pieces of 1024.
void hashPart(MD5_CTX* md5, FILE* f, uint64_t count) {
    uint8_t piece[1024];
    while (count > 0) {
        size_t want = count < sizeof piece ? static_cast<size_t>(count) : sizeof piece;
        size_t got = fread(piece, 1, want, f);
        if (got == 0) break;
        MD5Update(md5, piece, got);
        count -= got;
    }
}

// The digest of the file under a header's first 24 bytes and span.
void buildHash(FILE* f, const uint8_t* header, uint32_t span, uint8_t digest[16]) {
    MD5_CTX md5;
    MD5Init(&md5);
    MD5Update(&md5, header, 24);
    MD5Update(&md5, reinterpret_cast<const uint8_t*>(DIGEST_TEXT), 40);
    if (fseeko(f, TDC_HEADER_BYTES, SEEK_SET) == 0) hashPart(&md5, f, span);
    // A file shorter than span cannot be positioned span bytes before its end.
    if (fseeko(f, -static_cast<off_t>(span), SEEK_END) == 0) hashPart(&md5, f, span);
    MD5Final(digest, &md5);
}

// True when a reader of the compressed file restores the stamp as written (less
// the multiple of 2^37 at or below the file's first stamp); it becomes the last
// one then. The reader adds 2^37 whenever a 37-bit time is below the one before,
// so it restores no negative time, none earlier than the last and none 2^37 or
// more after it.
bool compressedReadsBack(Device* d, int64_t time) {
    if (time < 0) return false;
    if (d->cmpLast < 0) {
        const int64_t base = time - time % WRAP_37;
        if (base != 0)
            traceTrace(
                "Time-stamp file: compressed times read back less %lld, the multiple of "
                "2^37 below the first",
                static_cast<long long>(base));
    } else if (time < d->cmpLast || time - d->cmpLast >= WRAP_37) {
        return false;
    }
    d->cmpLast = time;
    return true;
}

int writeRecords(Device* d, const Timestamp* stamps, int count) {
    uint8_t* out = d->fileBuffer.get();
    size_t bytes = 0;
    switch (d->fileFormat) {
        case 0:
            for (int i = 0; i < count; ++i) {
                unsigned channel =
                    stamps[i].channel < 100 ? stamps[i].channel + 1u : stamps[i].channel;
                int n = snprintf(reinterpret_cast<char*>(out) + bytes, TEXT_LINE_MAX, "%lld, %u\n",
                                 static_cast<long long>(stamps[i].time), channel);
                bytes += static_cast<size_t>(n);
            }
            break;
        case 1:
        case 3:
            for (int i = 0; i < count; ++i, bytes += RECORD_BYTES) {
                putLe(out + bytes, static_cast<uint64_t>(stamps[i].time), 8);
                putLe(out + bytes + 8, stamps[i].channel, 2);
            }
            break;
        case 2:
            for (int i = 0; i < count; ++i) {
                if (stamps[i].channel > 7) continue;
                if (!compressedReadsBack(d, stamps[i].time)) {
                    ++d->fileRefused;
                    continue;
                }
                uint64_t t = static_cast<uint64_t>(stamps[i].time);
                putLe(out + bytes, t & 0xFFFFFFFFu, 4);
                out[bytes + 4] =
                    static_cast<uint8_t>(((t >> 32) & 0x1F) | (stamps[i].channel << 5));
                bytes += COMPRESSED_BYTES;
            }
            break;
        default:
            return 0;
    }
    if (bytes == 0) return 0;
    return fwrite(out, 1, bytes, d->tsFile) == bytes ? 0 : errno;
}

void noteWriteError(Device* d, int err) {
    if (err == 0 || d->fileError != 0) return;
    d->fileError = err;
    traceError(false, "Time-stamp file: write failed: %s", strerror(err));
}

}  // namespace

int tdcWriteHeader(FILE* f, int compressed, int startEnabled) {
    if (fseeko(f, 0, SEEK_END) != 0) return errno;
    off_t length = ftello(f);
    if (length < 0) return errno;
    uint8_t header[TDC_HEADER_BYTES] = {};
    putLe(header, MAGIC, 4);
    // Above 4 GiB the field holds the low 32 bits of the length.
    putLe(header + 4, static_cast<uint64_t>(length) & 0xFFFFFFFFu, 4);
    putLe(header + 8, SPAN, 4);
    uint32_t flags = (startEnabled ? FLAG_START_ENABLED : 0) | (compressed ? FLAG_COMPRESSED : 0);
    putLe(header + 12, flags, 4);
    buildHash(f, header, SPAN, header + 24);
    if (fseeko(f, 0, SEEK_SET) != 0) return errno;
    if (fwrite(header, 1, sizeof header, f) != sizeof header || fflush(f) != 0)
        return errno ? errno : EIO;
    return 0;
}

int tdcCloseFile(Device* d) {
    if (!d->tsFile) return 0;
    int err = d->fileError;
    const bool refused = d->fileRefused > 0;
    traceError(!refused,
               "Time-stamp file: %lld time stamps not written: the compressed format holds only "
               "times from 0 on, each at most 2^37 - 1 after the one before",
               static_cast<long long>(d->fileRefused));
    if (d->fileFormat == 1 || d->fileFormat == 2) {
        int e = tdcWriteHeader(d->tsFile, d->fileFormat == 2, d->startEnabled);
        if (e != 0 && err == 0) {
            err = e;
            traceError(false, "Time-stamp file: header not written: %s", strerror(e));
        }
    }
    if (fclose(d->tsFile) != 0 && err == 0) {
        err = errno ? errno : EIO;
        traceError(false, "Time-stamp file: close failed: %s", strerror(err));
    }
    d->tsFile = nullptr;
    d->fileFormat = 4;
    d->fileError = 0;
    d->fileRefused = 0;
    d->fileBuffer.reset();
    return err == 0 && !refused ? 0 : TDC_WriteError;
}

void writeTimestampsToFile(void** slots, const Timestamp* stamps, int count) {
    auto* d = static_cast<Device*>(slots[UL_SLOT_DEVICE]);
    if (!d || !d->tsFile || count <= 0) return;
    noteWriteError(d, writeRecords(d, stamps, count));
}

extern "C" {

void writeFileHeader(FILE* file, int compressed) {
    if (!file) return;
    Device* d = tdcCurrentDevice();
    int e = tdcWriteHeader(file, compressed, d ? d->startEnabled : 0);
    traceError(e == 0, "writeFileHeader: %s", strerror(e));
    fseeko(file, TDC_HEADER_BYTES, SEEK_SET);
}

int TDC_writeTimestamps(const char* path, int format) {
    Device* d = tdcCurrentDevice();
    if (!d) return 12;
    if (format < 0 || format > 4) return 10;
    int v = 0;
    if (UL_inquireParameter(d->number, 2145, 0, &v) == 0) {
        d->startEnabled = v;
        if (UL_inquireParameter(d->number, 678, 0, &v) == 0) d->channelMask = v;
    }
    IMutexLocker lock(d->tsLock);
    int rc = tdcCloseFile(d);
    if (!path || !*path || format == 4) return rc;
    FILE* f = fopen(path, format == 0 ? "w" : "w+b");
    if (traceError(f != nullptr, "Time-stamp file %s not opened: %s", path, strerror(errno)))
        return 11;
    d->tsFile = f;
    d->fileFormat = format;
    d->fileError = 0;
    d->fileRefused = 0;
    d->cmpLast = -1;
    d->fileBuffer.reset(new uint8_t[static_cast<size_t>(TDC_BATCH) * TEXT_LINE_MAX]);
    if (format == 1 || format == 2)
        noteWriteError(d, tdcWriteHeader(f, format == 2, d->startEnabled));
    return rc;
}

int TDC_readTimestamps(const char* path, int format) {
    Device* d = tdcCurrentDevice();
    if (!d) return 12;
    if (format < 1 || format > 3) return 10;
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (traceError(f != nullptr, "Time-stamp file %s not opened: %s", path ? path : "(null)",
                   strerror(errno)))
        return 11;
    int recordBytes = format == 2 ? COMPRESSED_BYTES : RECORD_BYTES;
    uint8_t header[TDC_HEADER_BYTES];
    const size_t headerBytes = fread(header, 1, sizeof header, f);
    if (headerBytes >= 4 && headerBytes < sizeof header && getLe(header, 4) == MAGIC) {
        // Cut inside its header: the file holds no record, and the header's own
        // bytes are no time stamps.
        fclose(f);
        return 0;
    }
    if (headerBytes == sizeof header && getLe(header, 4) == MAGIC) {
        uint32_t length = static_cast<uint32_t>(getLe(header + 4, 4));
        uint32_t span = static_cast<uint32_t>(getLe(header + 8, 4));
        fseeko(f, 0, SEEK_END);
        uint64_t size = static_cast<uint64_t>(ftello(f));
        uint8_t digest[16];
        buildHash(f, header, span, digest);
        // Lengths above 4 GiB are compared by their low 32 bits, as they are stored.
        bool trusted =
            span == SPAN && (size & 0xFFFFFFFFu) == length && memcmp(digest, header + 24, 16) == 0;
        if (trusted)
            recordBytes =
                (getLe(header + 12, 4) & FLAG_COMPRESSED) ? COMPRESSED_BYTES : RECORD_BYTES;
        fseeko(f, TDC_HEADER_BYTES, SEEK_SET);
    } else {
        fseeko(f, 0, SEEK_SET);
    }

    void** slots = UL_getContext(d->number);
    std::vector<uint8_t> chunk(static_cast<size_t>(TDC_BATCH) * RECORD_BYTES);
    std::vector<Timestamp> stamps(static_cast<size_t>(TDC_BATCH));
    int64_t offset = 0, previous = 0;
    size_t got;
    do {
        got = fread(chunk.data(), static_cast<size_t>(recordBytes), TDC_BATCH, f);
        for (size_t i = 0; i < got; ++i) {
            const uint8_t* r = chunk.data() + i * static_cast<size_t>(recordBytes);
            Timestamp& s = stamps[i];
            if (recordBytes == RECORD_BYTES) {
                s.time = static_cast<int64_t>(getLe(r, 8));
                s.channel = r[8];
            } else {
                int64_t raw = static_cast<int64_t>(getLe(r, 4) | (uint64_t(r[4] & 0x1F) << 32));
                if (raw < previous) offset += WRAP_37;
                previous = raw;
                s.time = raw + offset;
                s.channel = static_cast<uint8_t>(r[4] >> 5);
            }
        }
        if (got > 0) {
            IMutexLocker lock(d->tsLock);
            processCorrectedTimestamps(slots, stamps.data(), static_cast<int>(got));
        }
    } while (got == static_cast<size_t>(TDC_BATCH));
    int rc = 0;
    if (ferror(f)) {
        traceError(false, "Time-stamp file %s: read failed: %s", path, strerror(errno));
        rc = 11;
    }
    fclose(f);
    return rc;
}

}  // extern "C"

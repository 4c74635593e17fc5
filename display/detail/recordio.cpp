/*
 * Moves bytes between callers and POSIX descriptors through buffers. Output gathers in a string
 * that goes out when it reaches 64 KiB or on flush, close or detach; a failed write sets a flag
 * that later writes and flushes test first. Input is served from the window next..end of a fixed
 * buffer, refilled when it runs empty, while filePos tracks the descriptor.
 */
#include "display/detail/recordio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr size_t OUT_CHUNK = 64 * 1024;
constexpr size_t IN_CHUNK = 64 * 1024;

bool writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        // One call may take only part of the bytes, so the loop goes on from where it stopped.
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

// Bytes still buffered are dropped here; close() or detach() must run first to keep them.
RecordOut::~RecordOut() {
    if (fd >= 0) ::close(fd);
}

int RecordOut::open(const QString& path, Create how) {
    if (fd >= 0) close();
    const QByteArray local = path.toLocal8Bit();
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    flags |= how == Exclusive ? O_EXCL : O_TRUNC;
    struct stat st;
    // Asked before the open, since O_CREAT would make the file and hide whether it was there.
    const bool existed = how == Truncate && ::stat(local.constData(), &st) == 0;
    const int f = ::open(local.constData(), flags, 0666);
    if (f < 0) return errno;
    adopt(f, path, !existed);
    return 0;
}

void RecordOut::adopt(int f, const QString& path, bool createdHere) {
    fd = f;
    made = createdHere;
    bad = false;
    written = 0;
    buffer.clear();
    name = path;
}

bool RecordOut::write(const void* data, size_t bytes) {
    if (bad || fd < 0) return false;
    buffer.append(static_cast<const char*>(data), bytes);
    // With 65532 bytes waiting, an 8-byte value makes 65540, and all go out together.
    if (buffer.size() >= OUT_CHUNK) return flush();
    return true;
}

bool RecordOut::putInt32(int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    // Shifts fix the order whatever the host's: 0x01020304 is stored as 04 03 02 01.
    const unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                static_cast<unsigned char>(u >> 16),
                                static_cast<unsigned char>(u >> 24)};
    return write(b, 4);
}

bool RecordOut::putInt64(int64_t v) {
    const uint64_t u = static_cast<uint64_t>(v);
    unsigned char b[8];
    for (int k = 0; k < 8; ++k) b[k] = static_cast<unsigned char>(u >> (8 * k));
    return write(b, 8);
}

bool RecordOut::putDouble(double v) {
    int64_t bits;
    static_assert(sizeof bits == sizeof v, "8-byte doubles");
    std::memcpy(&bits, &v, 8);
    return putInt64(bits);
}

bool RecordOut::flush() {
    if (bad || fd < 0) return false;
    if (buffer.empty()) return true;
    if (!writeAll(fd, buffer.data(), buffer.size())) {
        // Part of the buffer may already be in the file, so trying again could repeat bytes.
        bad = true;
        return false;
    }
    written += static_cast<int64_t>(buffer.size());
    buffer.clear();
    return true;
}

bool RecordOut::close() {
    if (fd < 0) return !bad;
    // The result is kept rather than returned, so the descriptor is closed even after a failed
    // flush.
    const bool flushed = flush();
    const bool closed = ::close(fd) == 0;
    fd = -1;
    buffer.clear();
    return flushed && closed;
}

int RecordOut::detach() {
    if (fd < 0) return -1;
    if (!flush()) {
        close();
        return -1;
    }
    const int f = fd;
    // The caller owns the descriptor from here on; the destructor no longer closes it.
    fd = -1;
    return f;
}

RecordIn::~RecordIn() {
    close();
}

bool RecordIn::open(const QString& path) {
    close();
    const int f = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (f < 0) return false;
    struct stat st;
    // Opening a directory read-only succeeds on POSIX, so it is turned away here.
    if (::fstat(f, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(f);
        return false;
    }
    adopt(f);
    return true;
}

void RecordIn::adopt(int f) {
    close();
    fd = f;
    ::lseek(fd, 0, SEEK_SET);
    filePos = 0;
    next = end = 0;
    buf.resize(IN_CHUNK);
}

void RecordIn::close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    next = end = 0;
    filePos = 0;
}

bool RecordIn::fill() {
    if (fd < 0) return false;
    next = end = 0;
    for (;;) {
        const ssize_t r = ::read(fd, buf.data(), buf.size());
        if (r < 0 && errno == EINTR) continue;
        // End of file and errors look alike to callers; the window stays empty, so the next read
        // tries again.
        if (r <= 0) return false;
        end = static_cast<size_t>(r);
        filePos += r;
        return true;
    }
}

size_t RecordIn::read(void* out, size_t bytes) {
    char* o = static_cast<char*>(out);
    size_t done = 0;
    while (done < bytes) {
        // A read of 100 bytes with 30 left copies 30, refills, then copies 70.
        if (next == end && !fill()) break;
        const size_t n = std::min(bytes - done, end - next);
        std::memcpy(o + done, buf.data() + next, n);
        next += n;
        done += n;
    }
    return done;
}

bool RecordIn::seek(int64_t position) {
    if (fd < 0 || position < 0) return false;
    const off_t r = ::lseek(fd, static_cast<off_t>(position), SEEK_SET);
    if (r != static_cast<off_t>(position)) return false;
    filePos = position;
    // Old bytes belong to the previous position, so the next read must refill.
    next = end = 0;
    return true;
}

bool RecordIn::atEnd() {
    // May read ahead, yet position() stays put because it subtracts the unread bytes.
    return next == end && !fill();
}

#pragma once
// Plain files for the writers, on POSIX descriptors with 64-bit positions.
// RecordOut buffers its output and checks every write: once a write fails it
// stays failed and writes nothing more, so a caller can look at the state once
// per block. RecordIn reads with a buffer. One thread at a time per object;
// the sync writer hands a file over to its conversion thread whole.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "display/plotdeck_export.h"

class PLOTDECK_EXPORT RecordOut {
public:
    RecordOut() = default;
    ~RecordOut();  // closes without checking
    RecordOut(const RecordOut&) = delete;
    RecordOut& operator=(const RecordOut&) = delete;

    enum Create {
        Exclusive,  // a new file only; fails with EEXIST when the name is taken
        Truncate,   // an existing file is emptied, a missing one created
    };
    // 0 or the errno of the failure.
    int open(const QString& path, Create how);
    // Takes over an open descriptor (read and write, position 0).
    void adopt(int fd, const QString& path, bool created);
    bool isOpen() const { return fd >= 0; }
    // True when this object made the file (it did not exist before).
    bool created() const { return made; }
    const QString& path() const { return name; }
    int descriptor() const { return fd; }

    // False once any write has failed.
    bool write(const void* data, size_t bytes);
    bool write(const std::string& text) { return write(text.data(), text.size()); }
    bool putInt32(int32_t v);
    bool putInt64(int64_t v);
    bool putDouble(double v);
    bool flush();
    // Flushes and closes; false when a write or the close failed.
    bool close();
    // Flushes and hands the descriptor over (-1 when the flush failed, the
    // file then closed); the object is closed afterwards.
    int detach();
    // Bytes written so far, the buffered ones included.
    int64_t position() const { return written + static_cast<int64_t>(buffer.size()); }
    bool failed() const { return bad; }

private:
    int fd = -1;
    bool made = false;
    bool bad = false;
    int64_t written = 0;
    std::string buffer;
    QString name;
};

class PLOTDECK_EXPORT RecordIn {
public:
    RecordIn() = default;
    ~RecordIn();
    RecordIn(const RecordIn&) = delete;
    RecordIn& operator=(const RecordIn&) = delete;

    bool open(const QString& path);
    // Takes over an open descriptor; reading starts at position 0.
    void adopt(int fd);
    void close();
    bool isOpen() const { return fd >= 0; }
    // Up to bytes bytes; fewer only at the end of the file or on an error.
    size_t read(void* out, size_t bytes);
    bool seek(int64_t position);
    int64_t position() const { return filePos - static_cast<int64_t>(end - next); }
    bool atEnd();

private:
    bool fill();

    int fd = -1;
    int64_t filePos = 0;  // position of the byte after the buffer's last one
    std::vector<char> buf;
    size_t next = 0;
    size_t end = 0;
};

// Little-endian words of the record files.
inline int32_t recordWord(const unsigned char* p) {
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                uint32_t(p[3]) << 24);
}

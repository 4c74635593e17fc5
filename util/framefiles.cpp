// The files written from a frame buffer: the ASCII frame and BCR snapshots of
// an image, the CSV snapshot of a line and the running data log.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include "base/algo.h"
#include "util/framebuffer.h"

namespace {

// The BCR header always takes exactly this many bytes: the text is padded with spaces and the last
// byte is a newline, so the image data begin at offset 2048.
constexpr int kBcrHeaderSize = 2048;
// The fill value of the BCR image marks the places no sample reached.
constexpr int kBcrVoid = 2147483642;
constexpr uint32_t kBcrVoidBits = 0x7F000000u;  // 1.7014118e38

// Local time in the strftime format given. strftime returns 0 when the text does not fit its
// buffer, and the result is then an empty string.
std::string timeStamp(const char* format) {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char text[64];
    size_t n = strftime(text, sizeof text, format, &local);
    return std::string(text, n);
}

// Passing a null pointer to a %s conversion is undefined, so channel names and unit names go
// through here first.
const char* orEmpty(const char* s) {
    return s ? s : "";
}

}  // namespace

// The metadata turned into physical units.
struct FrameBuffer::Scaling {
    // The in-class initialisers run before this body, so both factors are 1 unless algoGetBaseUnit
    // stores something else.
    explicit Scaling(const FrameBuffer& b) {
        xUnit = orEmpty(algoGetBaseUnit(b.findMeta(DataUnitX, 0), nullptr, &xFactor));
        valueUnit = orEmpty(algoGetBaseUnit(b.findMeta(DataUnitVal, 0), nullptr, &valueFactor));
        // Physical value per count. With a factor of 0.001, a DataPhysVal of 1000 and an offset of
        // 200, a sample of 1200 becomes (1200 - 200) * 0.000001 = 0.001.
        valueScale = valueFactor / b.findMeta(DataPhysVal, 1);
        valueOffset = b.findMeta(DataOffsetVal, 0);
        physX = b.findMeta(DataPhysX, 0) * xFactor;
        // Both lateral axes share DataUnitX and its factor, which is why the files print xUnit for
        // y as well.
        physY = b.findMeta(DataPhysY, 0) * xFactor;
        offsetX = b.findMeta(DataOffsetX, 0) * xFactor;
        offsetY = b.findMeta(DataOffsetY, 0) * xFactor;
        // Rounds to the nearest thousand for values from zero up: 1499 gives 1 and 1500 gives 2.
        // The sum is made in 64 bits, so adding 500 cannot overflow near the top of the int range.
        scanSpeed =
            static_cast<int>((static_cast<long long>(b.findMeta(DataScanSpeed, 0)) + 500) / 1000);
    }
    // The offset is taken off in 32-bit arithmetic, as the device counts wrap.
    double scaled(int sample) const {
        // Unsigned subtraction wraps where signed subtraction would be undefined: a sample of
        // -2147483648 with an offset of 1 gives 2147483647.
        int32_t shifted = static_cast<int32_t>(static_cast<uint32_t>(sample) -
                                               static_cast<uint32_t>(valueOffset));
        return shifted * valueScale;
    }

    const char* xUnit;
    const char* valueUnit;
    double xFactor = 1;
    double valueFactor = 1;
    double valueScale;
    int valueOffset;
    double physX, physY, offsetX, offsetY;
    int scanSpeed;
};

// Returns null for a null name or a failed open; the writers turn that into result 2.
FILE* FrameBuffer::openFile(const char* fileName, bool binary) const {
    if (!fileName) return nullptr;
    // "x": the file is made by this call or not at all, never truncated.
    if (_createNew) return fopen(fileName, binary ? "wbx" : "wx");
    return fopen(fileName, binary ? "wb" : "w");
}

int FrameBuffer::saveFrameAsc(const char* fileName, const char* channel, bool forward,
                              bool lineOriented) {
    return saveFrame(fileName, channel, forward, 0, lineOriented);
}

int FrameBuffer::saveFrameBcr(const char* fileName, const char* channel, bool forward) {
    return saveFrame(fileName, channel, forward, 1, false);
}

// Common path of both image formats: format 1 writes BCR, any other value ASCII. lineOriented
// matters only for ASCII.
int FrameBuffer::saveFrame(const char* fileName, const char* channel, bool forward, int format,
                           bool lineOriented) {
    const bool bcr = format == 1;
    const std::string stamp = timeStamp(bcr ? "%d %m %y %H:%M:%S" : "%Y-%m-%dT%H:%M:%S");
    if (!_active || _fill == 0) return 1;
    const long long x = _xPixels;
    const long long y = _yPixels;
    // Multiplied as 64-bit numbers, since the product of two int dimensions can exceed an int.
    const long long pixels = x * y;
    if (x <= 0 || y <= 0) return 1;

    int* image = nullptr;
    std::unique_ptr<int[]> scratch;
    // The sort buffer serves only while it still matches the geometry.
    if (_sortBuffer && _sortSize >= pixels) {
        // Sorting into the member buffer replaces the image it held before.
        image = _sortBuffer.get();
    } else {
        if (pixels > kMaxElements) return 3;
        scratch.reset(new (std::nothrow) int[pixels]);
        if (!scratch) return 3;
        image = scratch.get();
    }
    const int placed = sortData(image, forward, bcr ? kBcrVoid : 0);
    if (placed == 0) return 1;
    // Opened only after sorting has placed samples, so a call that returns 1 or 3 neither creates
    // a file nor truncates an existing one.
    FILE* f = openFile(fileName, bcr);
    if (!f) return 2;

    const Scaling s(*this);
    if (!bcr) {
        fprintf(f, "# Marlo frame view snapshot\n");
        fprintf(f, "# %s\n", stamp.c_str());
        fprintf(f, "# display:   channel %s %s\n", orEmpty(channel), forward ? "fwd" : "bwd");
        fprintf(f, "# x-pixels:  %d\n", _xPixels);
        fprintf(f, "# y-pixels:  %d\n", _yPixels);
        fprintf(f, "# x-length:  %.9g\n", s.physX);
        fprintf(f, "# y-length:  %.9g\n", s.physY);
        fprintf(f, "# x-offset:  %.9g\n", s.offsetX);
        fprintf(f, "# y-offset:  %.9g\n", s.offsetY);
        fprintf(f, "# x-unit:    %s\n", s.xUnit);
        fprintf(f, "# y-unit:    %s\n", s.xUnit);
        fprintf(f, "# z-unit:    %s\n", s.valueUnit);
        fprintf(f, "# scanspeed: %d\n", s.scanSpeed);
        fprintf(f, "# Start of Data:\n");
        const char* separator = lineOriented ? "  " : "\n";
        for (long long i = 0; i < pixels; ++i) {
            // Line-oriented output puts one image row on each text line: with x = 3 the line break
            // follows i = 2, 5, 8. Otherwise each value has its own line.
            fprintf(f, "%.9g%s", s.scaled(image[i]), separator);
            if (lineOriented && (i + 1) % x == 0) fputc('\n', f);
        }
        fclose(f);
        return 0;
    }

    char text[kBcrHeaderSize];
    int n = snprintf(text, sizeof text,
                     "fileformat = bcrf\n"
                     "starttime %s\n"
                     "xpixels = %d\n"
                     "ypixels = %d\n"
                     "xlength = %.9g\n"
                     "ylength = %.9g\n"
                     "xoffset = %.9g\n"
                     "yoffset = %.9g\n"
                     "xunit = %s\n"
                     "yunit = %s\n"
                     "zunit = %s\n"
                     "scanspeed = %d\n"
                     "voidpixels = %lld\n"
                     "intelmode = 0\n",
                     stamp.c_str(), _xPixels, _yPixels, s.physX, s.physY, s.offsetX, s.offsetY,
                     s.xUnit, s.xUnit, s.valueUnit, s.scanSpeed, pixels - placed);
    // snprintf returns the length the full text would have had, or a negative value on error, so
    // the count is clamped to what the buffer can really hold.
    std::string header(text, static_cast<size_t>(std::clamp(n, 0, kBcrHeaderSize - 1)));
    header.resize(kBcrHeaderSize - 1, ' ');
    header += '\n';
    fwrite(header.data(), 1, header.size(), f);

    // Most significant byte first, as "intelmode = 0" declares.
    std::unique_ptr<unsigned char[]> row(new unsigned char[4 * static_cast<size_t>(x)]);
    for (long long r = 0; r < y; ++r) {
        for (long long c = 0; c < x; ++c) {
            const int v = image[r * x + c];
            uint32_t bits = kBcrVoidBits;
            if (v != kBcrVoid) {
                // Narrowed to float first, because the file stores 4-byte values; memcpy then
                // takes the bit pattern without breaking aliasing rules.
                const float value = static_cast<float>(s.scaled(v));
                std::memcpy(&bits, &value, 4);
            }
            unsigned char* out = &row[4 * c];
            // Shifting gives the same byte order on any host: the void pattern goes out as 7F 00
            // 00 00.
            out[0] = static_cast<unsigned char>(bits >> 24);
            out[1] = static_cast<unsigned char>(bits >> 16);
            out[2] = static_cast<unsigned char>(bits >> 8);
            out[3] = static_cast<unsigned char>(bits);
        }
        fwrite(row.get(), 4, static_cast<size_t>(x), f);
    }
    fclose(f);
    return 0;
}

int FrameBuffer::saveLineCsv(const char* fileName, const char* channel) {
    const std::string stamp = timeStamp("%Y-%m-%dT%H:%M:%S");
    if (!_active || _fill == 0) return 1;
    FILE* f = openFile(fileName, false);
    if (!f) return 2;

    int n = _xPixels;
    int divisor = n - 1;
    int last = n - 1;
    // A single pixel would make the divisor 0. It is treated as a line of two points, one at each
    // end of the range.
    if (n == 1) {
        n = 2;
        divisor = 1;
        last = 1;
    }
    const Scaling s(*this);
    const double xStep = s.physX / divisor;
    // The line is centred on the offset. With a range of 10, an offset of 0, a factor of 1 and 5
    // pixels, the step is 2.5 and x runs from -5 to 5. Dividing by 2.0 keeps the half of an odd
    // range.
    const double xOrigin = (findMeta(DataOffsetX, 0) - findMeta(DataPhysX, 0) / 2.0) * s.xFactor;

    fprintf(f, "# Marlo frameless snapshot\n");
    fprintf(f, "# %s\n", stamp.c_str());
    fprintf(f, "# display:  channel %s\n", orEmpty(channel));
    fprintf(f, "# x-pixels: %d\n", n);
    fprintf(f, "# x-unit:   %s\n", s.xUnit);
    fprintf(f, "# y-unit:   %s\n", s.valueUnit);
    fprintf(f, "X ; Y\n");

    // _fill may not index past the array, so it is capped by _capacity; the 64-bit comparison
    // avoids mixing signed and unsigned.
    const int available = static_cast<int>(std::min<long long>(_fill, _capacity));
    if (_data && _order == cyclic) {
        for (int i = 0; i < available; ++i) {
            // Columns count on from the frame start: with _frameStart = 200 the sample at i = 3 is
            // column 203.
            const unsigned k = static_cast<unsigned>(_frameStart) + static_cast<unsigned>(i);
            fprintf(f, "%.9g ; %.9g\n", k * xStep + xOrigin, s.scaled(_data[i]));
        }
    } else if (_data && n > 0 && _order >= forFor && _order <= backFor) {
        const int firstPass = std::min(available, n);
        int count = firstPass;
        // Only the two-direction orders have a second pass, stored right behind the first, and it
        // may be incomplete.
        if (_order == forBack || _order == backFor) count += std::min(available - firstPass, n);
        for (int i = 0; i < count; ++i) {
            const bool secondPass = i >= n;
            const bool backward = _order == backBack || (_order == backFor && !secondPass) ||
                                  (_order == forBack && secondPass);
            // Backward passes are mirrored so that x matches the place scanned. For forBack with n
            // = 4, i = 5 is the second sample of the backward pass and gets column 3 - 1 = 2.
            const int column = backward ? last - i % n : i % n;
            fprintf(f, "%.9g ; %.9g\n", column * xStep + xOrigin, s.scaled(_data[i]));
        }
    }
    fclose(f);
    return 0;
}

// Clearing the pointer makes a repeated call harmless and lets isLogging() report the end of the
// log.
void FrameBuffer::closeLog() {
    if (_logFile) fclose(_logFile);
    _logFile = nullptr;
}

// Ends a running log before anything else, so after a failed open no log is active. An empty name
// also returns 0, with _logFile left null.
int FrameBuffer::startPermCsv(const char* fileName, const char* channel) {
    const std::string stamp = timeStamp("%Y-%m-%dT%H:%M:%S");
    closeLog();
    if (!fileName || !*fileName) return 0;
    _logFile = openFile(fileName, false);
    if (!_logFile) return 2;
    // Fixed for the whole log: later metadata changes do not rescale it.
    const Scaling s(*this);
    _logScale = s.valueScale;
    _logOffset = s.valueOffset;
    fprintf(_logFile, "# Marlo data log\n");
    fprintf(_logFile, "# %s\n", stamp.c_str());
    fprintf(_logFile, "# display:   channel %s\n", orEmpty(channel));
    fprintf(_logFile, "# unit:    %s\n", s.valueUnit);
    fprintf(_logFile, "# Start of Data:\n");
    return 0;
}

// Uses the scale and offset stored by startPermCsv, with the same wrapping subtraction as
// Scaling::scaled. Without an open log the samples are dropped and the result is still 0.
int FrameBuffer::savePermCsv(const int* samples, int count) {
    if (!_logFile || !samples) return 0;
    for (int i = 0; i < count; ++i) {
        int32_t shifted = static_cast<int32_t>(static_cast<uint32_t>(samples[i]) -
                                               static_cast<uint32_t>(_logOffset));
        fprintf(_logFile, "%.9g\n", shifted * _logScale);
    }
    return 0;
}

// Borrows the data log's file and scaling, so calling it ends a log that is running.
int FrameBuffer::saveSimpleCsv(const char* fileName, const char* channel) {
    int result = startPermCsv(fileName, channel);
    // Result 0 alone does not mean a file is open, as a null or empty name gives 0 too.
    if (result == 0 && _logFile) {
        savePermCsv(_data.get(), static_cast<int>(std::min<long long>(_fill, _capacity)));
        closeLog();
    }
    return result;
}

// The sound output's factory, the missing device and the WAV-file sink.
#include "display/filters/audioout.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "display/detail/recordio.h"

namespace {

// The static lives inside the function, so it is built on first use and a call made during another
// file's static initialisation still finds it ready. Until one is set it is empty and tests false,
// which audioCreate reads as "use ALSA".
AudioOutFactory& factory() {
    static AudioOutFactory f;
    return f;
}

class MissingAudio : public AudioOut {
public:
    int open(int) override { return ENODEV; }
    int getVolume(uint32_t*) override { return ENODEV; }
    int setVolume(uint32_t) override { return ENODEV; }
    int prepare(AudioBlock*) override { return ENODEV; }
    int write(AudioBlock*) override { return ENODEV; }
    int unprepare(AudioBlock*) override { return ENODEV; }
    void close() override {}
};

// Open writes a header with zero sizes, write appends samples behind it, and close puts the real
// sizes into that header.
class WavAudio : public AudioOut {
public:
    explicit WavAudio(QString path) : path(std::move(path)) {}
    ~WavAudio() override { close(); }

    int open(int device) override {
        if (device != 0) return ENODEV;
        // A second open first completes the file still in use, then truncates the path and starts
        // again.
        close();
        const int rc = file.open(path, RecordOut::Truncate);
        if (rc != 0) return rc;
        writeHeader(0);
        return file.failed() ? EIO : 0;
    }
    int getVolume(uint32_t* v) override {
        if (!file.isOpen()) return ENODEV;
        *v = volume;
        return 0;
    }
    int setVolume(uint32_t v) override {
        if (!file.isOpen()) return ENODEV;
        volume = v;
        return 0;
    }
    int prepare(AudioBlock* b) override {
        if (!file.isOpen()) return ENODEV;
        b->prepared = true;
        return 0;
    }
    int write(AudioBlock* b) override {
        if (!file.isOpen() || !b->prepared) return EINVAL;
        for (int16_t s : b->samples) {
            // Low byte first, whatever the host's byte order. The cast to uint16_t makes the shift
            // work on the bit pattern: -2 is 0xFFFE and is stored as FE FF.
            const unsigned char le[2] = {static_cast<unsigned char>(s),
                                         static_cast<unsigned char>(static_cast<uint16_t>(s) >> 8)};
            file.write(le, 2);
        }
        // After a failed write the block stays without its done flag and its bytes are not
        // counted.
        if (file.failed()) return EIO;
        bytes += 2 * b->samples.size();
        b->flags.fetch_or(AUDIO_DONE);
        return 0;
    }
    int unprepare(AudioBlock* b) override {
        b->prepared = false;
        return 0;
    }
    void close() override {
        // Makes a repeated close harmless, as when the destructor runs after an explicit close.
        if (!file.isOpen()) return;
        // The sizes go into the header: rewrite it in place.
        file.flush();
        const int fd = file.descriptor();
        unsigned char header[44];
        fillHeader(header, bytes);
        ::pwrite(fd, header, sizeof header, 0);
        file.close();
        // The count belongs to one file; left standing, it would enlarge the sizes of the next one
        // opened.
        bytes = 0;
    }

private:
    static void put32(unsigned char* p, uint32_t v) {
        for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(v >> (8 * k));
    }
    static void put16(unsigned char* p, uint16_t v) {
        p[0] = static_cast<unsigned char>(v);
        p[1] = static_cast<unsigned char>(v >> 8);
    }
    // The RIFF size is the data size plus the 36 header bytes after that field: 4 samples give 8
    // and 44. The cap keeps this sum within 32 bits, as 0xFFFFFFD3 + 36 is 0xFFFFFFF7; a longer
    // recording keeps its samples but states the capped size.
    static void fillHeader(unsigned char* h, uint64_t dataBytes) {
        const uint32_t data =
            dataBytes > 0xFFFFFFD3u ? 0xFFFFFFD3u : static_cast<uint32_t>(dataBytes);
        std::memcpy(h, "RIFF", 4);
        put32(h + 4, 36 + data);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        put32(h + 16, 16);
        put16(h + 20, 1);  // PCM
        put16(h + 22, 1);  // mono
        put32(h + 24, AUDIO_RATE);
        put32(h + 28, AUDIO_RATE * 2);
        put16(h + 32, 2);
        put16(h + 34, 16);
        std::memcpy(h + 36, "data", 4);
        put32(h + 40, data);
    }
    void writeHeader(uint64_t dataBytes) {
        unsigned char h[44];
        fillHeader(h, dataBytes);
        file.write(h, sizeof h);
    }

    QString path;
    RecordOut file;
    uint32_t volume = 0xFFFFFFFFu;
    uint64_t bytes = 0;
};

}  // namespace

void audioSetFactory(AudioOutFactory f) {
    factory() = std::move(f);
}

std::unique_ptr<AudioOut> audioCreate() {
    if (factory()) return factory()();
    return audioCreateAlsa();
}

std::unique_ptr<AudioOut> audioCreateMissing() {
    return std::make_unique<MissingAudio>();
}

std::unique_ptr<AudioOut> audioCreateWav(const QString& path) {
    return std::make_unique<WavAudio>(path);
}

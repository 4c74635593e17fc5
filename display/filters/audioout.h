#pragma once
// The sound output the "Audio Output" filter plays through: device 0 as 16-bit
// mono PCM at 44100 samples per second, its volume word, and blocks that are
// prepared, written (played in the order written) and released after the
// device set their done flag. Back ends: ALSA (the default), a WAV-file sink,
// and one that reports the device missing. GUI thread only, except that a
// back end may set done flags from a thread of its own.

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "display/plotdeck_export.h"

constexpr int AUDIO_RATE = 44100;
constexpr uint32_t AUDIO_DONE = 1;  // flags bit set once the block has played

struct AudioBlock {
    std::vector<int16_t> samples;
    std::atomic<uint32_t> flags{0};
    bool prepared = false;
};

class PLOTDECK_EXPORT AudioOut {
public:
    virtual ~AudioOut() = default;
    // 0, or an error code when the device cannot be opened.
    virtual int open(int device) = 0;
    // The low 16 bits are the left (or only) channel's level, the high 16 the right.
    virtual int getVolume(uint32_t* volume) = 0;
    virtual int setVolume(uint32_t volume) = 0;
    virtual int prepare(AudioBlock* block) = 0;
    // REQUIRES: block prepared; it stays valid until released.
    virtual int write(AudioBlock* block) = 0;
    // REQUIRES: the block's done flag is set.
    virtual int unprepare(AudioBlock* block) = 0;
    // Stops playing; every block written is done when it returns.
    virtual void close() = 0;
};

using AudioOutFactory = std::function<std::unique_ptr<AudioOut>()>;

// The back end new filters use; an empty factory restores the default (ALSA).
PLOTDECK_EXPORT void audioSetFactory(AudioOutFactory factory);
PLOTDECK_EXPORT std::unique_ptr<AudioOut> audioCreate();
// No device: open fails.
PLOTDECK_EXPORT std::unique_ptr<AudioOut> audioCreateMissing();
// Writes what plays into a WAV file (16-bit mono, 44100 Hz); blocks are done
// once written. The file's sizes are filled in on close.
PLOTDECK_EXPORT std::unique_ptr<AudioOut> audioCreateWav(const QString& path);
PLOTDECK_EXPORT std::unique_ptr<AudioOut> audioCreateAlsa();

// The ALSA back end of the sound output. Blocks play on a thread of the back
// end's own, which writes them in order and sets their done flags; the volume
// is applied to the samples as they go out.
#include <alsa/asoundlib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "display/filters/audioout.h"

namespace {

// The return codes say what failed; ALSA's own messages on stderr add nothing.
void quiet(const char*, int, const char*, int, const char*, ...) {}

class AlsaAudio : public AudioOut {
public:
    ~AlsaAudio() override { close(); }

    int open(int device) override {
        if (device != 0) return -ENODEV;
        close();
        snd_lib_error_set_handler(quiet);
        snd_pcm_t* p = nullptr;
        // A busy device is refused at once instead of waiting for it.
        int rc = snd_pcm_open(&p, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        if (rc < 0) return rc;
        snd_pcm_nonblock(p, 0);
        rc = snd_pcm_set_params(p, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                AUDIO_RATE, 1, 500000);
        if (rc < 0) {
            snd_pcm_close(p);
            return rc;
        }
        pcm = p;
        stopping = false;
        player = std::thread([this] { play(); });
        return 0;
    }
    int getVolume(uint32_t* v) override {
        if (!pcm) return -ENODEV;
        *v = volume.load();
        return 0;
    }
    int setVolume(uint32_t v) override {
        if (!pcm) return -ENODEV;
        volume.store(v);
        return 0;
    }
    int prepare(AudioBlock* b) override {
        if (!pcm) return -ENODEV;
        b->prepared = true;
        return 0;
    }
    int write(AudioBlock* b) override {
        if (!pcm || !b->prepared) return -EINVAL;
        {
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back(b);
        }
        wake.notify_one();
        return 0;
    }
    int unprepare(AudioBlock* b) override {
        b->prepared = false;
        return 0;
    }
    void close() override {
        if (!pcm) return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        // The block being written ends within its own length.
        player.join();
        snd_pcm_drop(pcm);
        for (AudioBlock* b : queue) b->flags.fetch_or(AUDIO_DONE);
        queue.clear();
        snd_pcm_close(pcm);
        pcm = nullptr;
    }

private:
    void play() {
        std::vector<int16_t> scaled;
        for (;;) {
            AudioBlock* b = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return stopping || !queue.empty(); });
                if (stopping) return;
                b = queue.front();
            }
            const uint32_t level = volume.load() & 0xFFFF;
            scaled.resize(b->samples.size());
            for (size_t k = 0; k < scaled.size(); ++k)
                scaled[k] = static_cast<int16_t>(static_cast<int32_t>(b->samples[k]) *
                                                 static_cast<int32_t>(level) / 65535);
            snd_pcm_uframes_t done = 0;
            while (done < scaled.size()) {
                const snd_pcm_sframes_t n =
                    snd_pcm_writei(pcm, scaled.data() + done, scaled.size() - done);
                if (n < 0) {
                    if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) break;
                    continue;
                }
                done += static_cast<snd_pcm_uframes_t>(n);
                std::lock_guard<std::mutex> lock(mutex);
                if (stopping) break;
            }
            std::lock_guard<std::mutex> lock(mutex);
            if (!queue.empty() && queue.front() == b) queue.pop_front();
            b->flags.fetch_or(AUDIO_DONE);
            if (stopping) return;
        }
    }

    snd_pcm_t* pcm = nullptr;
    std::thread player;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<AudioBlock*> queue;  // guarded by mutex
    bool stopping = false;          // guarded by mutex
    std::atomic<uint32_t> volume{0xFFFFFFFFu};
};

}  // namespace

std::unique_ptr<AudioOut> audioCreateAlsa() {
    return std::make_unique<AlsaAudio>();
}

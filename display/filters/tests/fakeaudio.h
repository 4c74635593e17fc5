#pragma once
// A sound output for tests: records every block written, its volume word and
// the calls made, and sets done flags only when the test says so.
#include <QStringList>
#include <memory>
#include <vector>

#include "display/filters/audioout.h"

struct FakeAudioState {
    bool openFails = false;
    bool writeFails = false;
    bool prepareFails = false;
    uint32_t volume = 0x80008000u;
    std::vector<AudioBlock*> written;  // in the order written, until released
    std::vector<std::vector<int16_t>> played;
    QStringList calls;
    int released = 0;
    bool isOpen = false;

    // Sets the done flag of the k-th block written and still held.
    void done(size_t k) { written.at(k)->flags.fetch_or(AUDIO_DONE); }
};

class FakeAudio : public AudioOut {
public:
    explicit FakeAudio(std::shared_ptr<FakeAudioState> s) : s(std::move(s)) {}
    int open(int device) override {
        s->calls << QStringLiteral("open %1").arg(device);
        if (s->openFails) return 19;
        s->isOpen = true;
        return 0;
    }
    int getVolume(uint32_t* v) override {
        *v = s->volume;
        return 0;
    }
    int setVolume(uint32_t v) override {
        s->volume = v;
        s->calls << QStringLiteral("volume %1").arg(v, 0, 16);
        return 0;
    }
    int prepare(AudioBlock* b) override {
        if (s->prepareFails) return 5;
        b->prepared = true;
        return 0;
    }
    int write(AudioBlock* b) override {
        if (s->writeFails) return 5;
        s->written.push_back(b);
        s->played.push_back(b->samples);
        return 0;
    }
    int unprepare(AudioBlock* b) override {
        b->prepared = false;
        ++s->released;
        for (auto it = s->written.begin(); it != s->written.end(); ++it)
            if (*it == b) {
                s->written.erase(it);
                break;
            }
        return 0;
    }
    void close() override {
        s->calls << QStringLiteral("close");
        s->isOpen = false;
        for (AudioBlock* b : s->written) b->flags.fetch_or(AUDIO_DONE);
    }

private:
    std::shared_ptr<FakeAudioState> s;
};

// Installs the fake for the scope and puts the default back.
class FakeAudioScope {
public:
    FakeAudioScope() : state(std::make_shared<FakeAudioState>()) {
        auto st = state;
        audioSetFactory([st] { return std::make_unique<FakeAudio>(st); });
    }
    ~FakeAudioScope() { audioSetFactory(nullptr); }
    std::shared_ptr<FakeAudioState> state;
};

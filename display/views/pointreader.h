#pragma once
// How a line display reads the samples of a block: the channels a point
// carries, the words of one value and whether count and index of a block are
// points (Int32xn) or words (every other encoding). The line displays share
// it, so a block is drawn the same whichever display it reaches.

#include "display/framework/gplugin.h"

struct PointReader {
    // pairs: the display reads Int48Raxi values from their two words.
    void setEncoding(int encoding, bool pairs) {
        baseEncoding = encoding & ~0xff00;
        channelMask = 1;
        channelCount = GPlugin::pointWords(encoding);
        wordsPerSample = pairs && baseEncoding == GPlugin::Int48Raxi ? 2 : 1;
        countsPoints = (encoding & 0xff) == GPlugin::Int32xn && encoding >= 0 && encoding < 0x10000;
        // An empty mask still carries one stream: channel 0.
        if (countsPoints && (encoding & 0xff00)) channelMask = (encoding >> 8) & 0xff;
    }
    // The words of one point.
    int pointWords() const { return channelCount * wordsPerSample; }
    // The whole points of a block and the point its first element is.
    long long points(int count) const {
        if (count <= 0) return 0;
        return countsPoints ? count : count / pointWords();
    }
    long long firstPoint(long long index) const {
        return countsPoints ? index : index / pointWords();
    }
    // The words of channel c of point p.
    const int* value(const int* data, long long p, int c) const {
        return data + (p * channelCount + c) * wordsPerSample;
    }
    // The number a value's words carry: bits 0..23 of each of a pair's words,
    // sign-extended from bit 47, or the word itself.
    long long raw(const int* w) const {
        if (wordsPerSample != 2) return w[0];
        const unsigned long long low = static_cast<unsigned>(w[0]) & 0xffffffu;
        const unsigned long long high = static_cast<unsigned>(w[1]) & 0xffffffu;
        unsigned long long bits = low | (high << 24);
        if (bits & (1ull << 47)) bits |= ~((1ull << 48) - 1);
        return static_cast<long long>(bits);
    }

    int baseEncoding = 0;
    int channelMask = 1;
    int channelCount = 1;
    int wordsPerSample = 1;  // words of one channel's value
    bool countsPoints = false;
};

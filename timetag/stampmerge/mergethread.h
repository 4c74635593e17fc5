#pragma once
// The merge of the recorded devices: each device's temporary file of raw blocks
// is decoded with that device's decoder inside the library, the next event is
// always taken from the device whose head comes first, and every event goes to
// the text output, the binary output or both under a channel number unique
// across the devices. Runs on a thread of its own; the GUI thread reads the
// progress, may ask it to stop, and closes the files only after it has ended.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/ithread.h"
#include "base/tdc56.h"

// One recorded device as the merge sees it. The files belong to the caller.
struct MergeSource {
    int devNo = 0;                     // the library's device number
    int mergeIndex = 0;                // position among the recorded devices
    uint32_t markerMask = 0;           // marker bits passed to the decoder
    FILE* tmpFile = nullptr;           // the temporary file, open for reading, or null
    Tdc56Instance* decoder = nullptr;  // the device's decoder (baseGetDecoder); null: no events
};

// The decoded events of one device.
struct TBuf {
    static constexpr int kEvents = TDC56_RING_SIZE;
    Tdc56Instance* decoder = nullptr;
    PpTimest events[kEvents];
    PpTimest* readPtr = events;  // the head event, always valid
    PpTimest* endPtr = events;   // the last valid event
};

// The time of the end mark, the head of a device whose file is used up.
constexpr int64_t MERGE_END_TIME = INT64_MAX;
// The largest block payload taken: the library hands out at most 4096 bytes.
constexpr uint32_t MERGE_BLOCK_MAX = 65536;

// Output channel numbers. Merge indices 0 to 2 give index * 32 + channel; from
// index 3 on that would meet the markers of index 0 (100 and up) and the text's
// plus-one rule, so those devices get 256 * index + channel, which meets no
// other device's numbers up to index 127 (channels run to 203). The start input
// (channel 32) of index 0 or 1 would be the next index's input 1 (its channel
// 0): when that index takes part too, the start input is written as 97 (index
// 0) or 98 (index 1), numbers of no other device (98 and 99 in the text).
constexpr int MERGE_START_INPUT = 32;
int16_t mergeOutputChannel(int mergeIndex, int channel, bool nextIndexMerged = false);
// The text form: one more than the output number when that is at most 99.
int mergeTextChannel(int16_t outputChannel);
// True for events of channel 100 and up; the end mark is none.
bool mergeIsMarker(const PpTimest& e);

// Advances the source's head by one event, refilling from its file when the
// buffer is used up; returns the payload bytes read (0 without a refill).
// REQUIRES: buf->decoder set. block holds MERGE_BLOCK_MAX bytes.
int mergeRead1(const MergeSource& src, TBuf* buf, uint8_t* block);
// The index of the source whose head goes next (the marker rule included).
int mergeChoose(const std::vector<TBuf*>& bufs);

class MergeThread : public IThread {
public:
    // The binary output must be open for reading and writing: the library's
    // header digest reads the records back.
    MergeThread(std::vector<MergeSource> sources, FILE* textFile, FILE* binFile);
    void run() override;
    void stop() { _running = false; }
    bool stopRequested() const { return !_running; }

    // Any thread.
    double bytesRead() const { return _bytesRead.load(); }
    // True once run() has taken every event of every source.
    bool completed() const { return _completed.load(); }
    // errno of the first failed write to the text or the binary output, or 0.
    int textWriteError() const { return _textError.load(); }
    int binWriteError() const { return _binError.load(); }

private:
    void noteError(FILE* f);

    std::vector<MergeSource> _sources;
    FILE* _textFile;
    FILE* _binFile;
    std::atomic<double> _bytesRead{0.0};
    std::atomic<bool> _running{true};
    std::atomic<bool> _completed{false};
    std::atomic<int> _textError{0};
    std::atomic<int> _binError{0};
};

#pragma once
// `Device`, the frame's record of one connected time tagger, kept in module slot 0
// of its device, and the frame's current device that every configuration, buffer
// and file call addresses. The time-stamp lock guards the decoder, the analysis
// records, the ring buffer and the file writer; the counter lock the counter
// values. Both are recursive and taken without a time limit.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "base/ithread.h"
#include "base/tdc56.h"
#include "timetag/detail/params.h"

constexpr int TDC_COUNTERS = 59;
constexpr int TDC_BATCH = TDC56_RING_SIZE;  // time stamps handed to processing at once

// One time tag: time in ps, channel = input number - 1 (markers from 100).
using Timestamp = PpTimest;

struct DecoderDeleter {
    void operator()(Tdc56Instance* d) const { tdc56DeInit(d); }
};

struct Device {
    int number = 0;
    int channelCount = 0;  // highest input number
    int moduleCount = 0;   // parameter 2144 as read at connect
    int devType = 4;
    int frozen = 0;    // guarded by tsLock
    int intakeOn = 1;  // guarded by tsLock
    std::atomic<int> dataLost272{0};
    std::atomic<int> dataLost271{0};
    std::atomic<int> dataLostLatch{0};
    FILE* tsFile = nullptr;                 // guarded by tsLock; owned, closed by the frame
    int fileFormat = 4;                     // 0 text, 1 binary, 2 compressed, 3 raw, 4 none
    int fileError = 0;                      // guarded by tsLock; errno of the first failed write
    std::unique_ptr<uint8_t[]> fileBuffer;  // guarded by tsLock; one batch, converted
    // The last stamp written to a compressed file, -1 before the first: a reader
    // restores a stamp as written only at most 2^37 - 1 after it; guarded by tsLock.
    int64_t cmpLast = -1;
    int64_t fileRefused = 0;  // guarded by tsLock; stamps the format could not hold
    IMutex tsLock;
    IMutex counterLock;
    int ringSize = 0;  // the ring: guarded by tsLock
    int ringFill = 0;
    int ringPos = 0;
    std::unique_ptr<int64_t[]> ringTimes;
    std::unique_ptr<uint8_t[]> ringChannels;
    int counterUpdates = 0;                                  // guarded by counterLock
    int counterValues[TDC_COUNTERS] = {};                    // guarded by counterLock
    int markerMask = 0;                                      // parameter 2050
    int channelMask = 0;                                     // parameter 678
    int startEnabled = 0;                                    // parameter 2145
    std::unique_ptr<Tdc56Instance, DecoderDeleter> decoder;  // guarded by tsLock
    std::unique_ptr<Timestamp[]> batch;  // guarded by tsLock; TDC_BATCH popped stamps
    std::unique_ptr<Params> userClock;   // the last user-clock solution, or null
};

// The current device's record; null when there is none.
Device* tdcCurrentDevice();
// The record of device number; null when it has none.
Device* tdcDevice(int number);
// Takes (lock != 0) or releases the time-stamp lock of device number.
void baseLockTimestamps(int number, int lock);

// Processing: hands a batch of one device's time stamps to the analyses and the
// ring (unless frozen) and to the file writer. REQUIRES: the device's tsLock held.
void processCorrectedTimestamps(void** slots, const Timestamp* stamps, int count);
// Feeds caller time stamps through the device's decoder into processing, popping
// every 16384 pushed stamps. Takes the time-stamp lock.
void inputTimestamps(void** slots, const int64_t* times, const uint8_t* channels, int count);

// The most memory one analysis may hold (half the physical memory by default):
// sizes beyond it are refused with 10 instead of failing later. 0 restores the
// default (a test seam).
uint64_t tdcMemoryLimit();
void tdcSetMemoryLimit(uint64_t bytes);

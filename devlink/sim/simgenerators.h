#pragma once
// The simulated controller's two data generators. `ScanThread` imitates a scanning
// product: image channels over a synthetic surface, spot scans, time-tag event
// streams and counter blocks. `EvtThread` sends the product-specific synthetic data
// of the other products, a status word and a 16-step sweep. Both push TELLs onto a
// reply queue they borrow.
//
// Threads: each generator runs on its own thread; the SET handler writes the
// settings below from the sending thread while it runs. Every setting is a single
// atomic field, so a change shows at the generator's next use of that field.

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/ithread.h"

class UsbIf;
struct Tdc56Instance;

constexpr int SIM_CHANNELS = 99;        // data channel i at address 3840 + i
constexpr int SIM_SPOT_GROUPS = 4;      // group g serves channel mode g + 3
constexpr int SIM_BUFFER_WORDS = 1019;  // words of a full data TELL (4096 bytes)

// One row of the simulated products.
struct SimProductRow {
    int32_t productCode;
    int32_t hardwareType;
    int32_t generator;    // 0 none, 1 ScanThread, 2 EvtThread
    int32_t startOn;      // the scan generator starts switched on
    int32_t eventFormat;  // 0: plain scan data, 1..3: time-tag word layout
};

struct SimChannel {
    std::atomic<int32_t> source{0};    // SET 49
    std::atomic<int32_t> mode{0};      // SET 48
    std::atomic<int32_t> divider{10};  // SET 50, at least 1
    std::atomic<int32_t> firstIndex{0};
    std::atomic<int32_t> words{0};
    std::atomic<int32_t> sampleCounter{0};
    std::atomic<int32_t> sampleLimit{0};
    std::atomic<bool> active{false};  // a spot scan runs on the channel
    // The host set the channel up on a free-running trigger of its product
    // specification: the channel streams like one of mode 2.
    std::atomic<bool> freeRunning{false};
};

struct SimSpotGroup {
    std::atomic<int32_t> lineLength{0};  // SET 594
    std::atomic<int32_t> frames{1};      // SET 600
    std::atomic<int32_t> lines{1};       // SET 601 plus one
    std::atomic<bool> running{false};    // SET 598
};

struct PatternPoint {
    int32_t z;
    int32_t x;
    int32_t y;
};

class ScanThread : public IThread {
public:
    // out and spots are borrowed and must outlive the thread.
    ScanThread(UsbIf* out, SimSpotGroup* spots);
    // Stops the thread and joins it.
    ~ScanThread() override;
    void run() override;

    // Rebuilds `pattern` from the geometry; returns its number of points (0 when
    // it cannot be made).
    int calcData();
    // Scan position of a pattern index. REQUIRES: pointsPerLine != 0.
    void makeXYFromIdx(int index, int& x, int& y) const;

    std::atomic<bool> running{true};
    std::atomic<bool> patternDirty{true};
    std::atomic<bool> scanOn{false};
    std::atomic<int32_t> offsetX{0};
    std::atomic<int32_t> offsetY{0};
    std::atomic<int32_t> pointsPerLine{1};
    std::atomic<int32_t> lineCount{1};
    std::atomic<int32_t> rotation{0};  // 1/65536 turn
    std::atomic<int32_t> rangeX{1};
    std::atomic<int32_t> rangeY{1};
    std::atomic<int32_t> limitX{1};
    std::atomic<int32_t> limitY{1};
    std::atomic<uint16_t> metadataTag{0};
    std::unique_ptr<PatternPoint[]> pattern;  // touched by the generator thread only
    SimChannel channels[SIM_CHANNELS];
    const SimProductRow* productRow = nullptr;  // set before start()
    bool lastScanOn = false;                    // the generator thread's own

private:
    struct Buffers;
    void sendData(int channel, const Buffers& b);
    int32_t eventWord(int format);
    void appendEventWords(Buffers& b, int channel, int format, int32_t value);

    UsbIf* _out;
    SimSpotGroup* _spots;
    // The geometry `pattern` was made for. A SET may change the live fields in the
    // middle of a round, before the pattern is rebuilt.
    int32_t _patternW = 1;
    int32_t _patternH = 1;
    uint32_t _markers = 0;      // marker counter of the time-tag streams
    uint32_t _accumulator = 0;  // time of the time-tag streams
};

class EvtThread : public IThread {
public:
    explicit EvtThread(UsbIf* out);
    // Stops the thread and joins it.
    ~EvtThread() override;
    void run() override;

    std::atomic<bool> running{true};
    std::atomic<int32_t> statusMode{0};  // SET 16928: 1 runs, 2 sends one word
    std::atomic<int32_t> statusCounter{0};
    std::atomic<bool> sweepOn{false};  // SET 16761
    std::atomic<int32_t> sweepStep{0};
    std::atomic<uint16_t> metadataTag{0};
    SimChannel channels[SIM_CHANNELS];
    std::atomic<int32_t> roundCounter{0};
    const SimProductRow* productRow = nullptr;  // set before start()

private:
    void round(uint32_t r);
    void channelData(int channel, int32_t productCode, int32_t source, uint32_t r, uint32_t f);
    void tell(int32_t address, int32_t index, const int32_t* words, int count, bool tagged);

    UsbIf* _out;
    // State of the generator thread across rounds.
    uint64_t _eventTime = 0x10000000;  // packed event block
    uint32_t _eventIndex = 0;
    uint32_t _blockCounter = 0;  // noise blocks, shared by their channels
    int32_t _anglePhase = 0;     // 0..89
};

// `TagThread` imitates a time tagger. While data are on (SET 326 = 1) and data
// channel 1 is set up for time stamps (48 = 2, 49 = 5), it sends TELLs of 60b
// time-tag bytes on 3841 with stamps on the inputs that 678 enables (bits 0..7 for
// inputs 1..8); while data channel 2 or 3 is set up for counters (48 = 4) it sends
// counter sets of 26 words on 3842 and of 33 words on 3843. The settings are read
// from the parameter store at every round.
class TagThread : public IThread {
public:
    // retrieve reads the store (ucQuarnRetrieveInt); out is borrowed.
    TagThread(UsbIf* out, int (*retrieve)(int address, int index));
    // Stops the thread and joins it.
    ~TagThread() override;
    void run() override;

    std::atomic<bool> running{true};
    std::atomic<int32_t> roundCounter{0};

private:
    void round();

    UsbIf* _out;
    int (*_retrieve)(int, int);
    Tdc56Instance* _encoder;  // the generator thread's own
    int64_t _time = 0;        // ps since data were switched on
    bool _on = false;         // data were on in the last round
    int32_t _stamps[8] = {};  // stamps sent per input, the counters' values
};

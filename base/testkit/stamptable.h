#pragma once
// One table of known time stamps for every program that makes histograms of
// them: the time-tagger library, the server's time-tag module, the display's
// histogram and lifetime filters, and the codec that carries them between.
// Each row is a run of start-stop pairs at one base time and bin width; every
// pair names the bin its delay belongs in, so each program checks what it
// makes against the same numbers, and so against the others.
//
// Pairs lie a gap apart that no histogram reaches across, so a start sees only
// its own stop: the lifetime, start-stop and correlation histograms of a row
// then hold the same counts.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

struct StampPair {
    int64_t delay;  // ticks from start to stop
    int bin;        // the bin of that delay; -1 past the last one
};

struct StampRow {
    std::string name;
    int64_t base;  // time of the first start
    int width;     // ticks per bin
    std::vector<StampPair> pairs;
};

struct StampEvent {
    int64_t time;
    bool stop;  // else the start
};

// Bins of every histogram the rows are read into: per side for a correlation.
constexpr int STAMP_BINS = 1000;
// Far beyond the reach of any row's histograms (1000 bins of 10 ticks), and no
// multiple of a width, so the starts fall at every phase of a bin.
constexpr int64_t STAMP_GAP = (int64_t(1) << 20) + 3;

// Two devices: one of 80.955 ps ticks (type 0x6300, five inputs), one of 1 ps
// ticks (type 0x6400), with the range parameters (ns) that give the server's
// module the widths 1 and 10 for 1000 bins.
struct StampDevice {
    const char* name;
    int type;
    double tick;     // seconds
    int rangeNs[2];  // for width 1 and width 10
};
inline const std::vector<StampDevice>& stampDevices() {
    static const std::vector<StampDevice> devices = {
        {"80.955 ps ticks", 0x6300, 8.09552722121028e-11, {80, 809}},
        {"1 ps ticks", 0x6400, 1e-12, {1, 10}},
    };
    return devices;
}

inline const std::vector<StampRow>& stampRows() {
    static const std::vector<StampRow> rows = [] {
        // Delays at the first and the last bin, and at both sides of a bin's edge.
        const std::vector<StampPair> unit = {{0, 0},     {1, 1},     {5, 5},     {37, 37},
                                             {255, 255}, {998, 998}, {999, 999}, {1000, -1}};
        const std::vector<StampPair> wide = {{0, 0},      {9, 0},      {10, 1},     {19, 1},
                                             {5555, 555}, {9989, 998}, {9999, 999}, {10000, -1}};
        const int64_t one = 1;
        struct Base {
            const char* name;
            int64_t time;
        };
        // The 32- and 56-bit bases put a pair across the wrap of that many bits.
        const Base bases[] = {
            {"1000", 1000},
            {"2^31", (one << 31) - 500},
            {"across 2^32", (one << 32) - 5 * STAMP_GAP - 3},
            {"2^48", (one << 48) - 3},
            {"across 2^56", (one << 56) - 4 * STAMP_GAP - 3},
        };
        std::vector<StampRow> out;
        for (const Base& b : bases) {
            out.push_back({std::string(b.name) + ", width 1", b.time, 1, unit});
            out.push_back({std::string(b.name) + ", width 10", b.time, 10, wide});
        }
        return out;
    }();
    return rows;
}

// The row's stamps in time order: each pair's start, then its stop.
inline std::vector<StampEvent> stampEvents(const StampRow& row) {
    std::vector<StampEvent> out;
    int64_t start = row.base;
    for (const StampPair& p : row.pairs) {
        out.push_back({start, false});
        out.push_back({start + p.delay, true});
        start += STAMP_GAP;
    }
    return out;
}

// The counts the row leaves in bins 0 .. STAMP_BINS - 1, and how many pairs
// fall past the last bin.
inline std::vector<int> stampCounts(const StampRow& row, int* past = nullptr) {
    std::vector<int> counts(STAMP_BINS, 0);
    int beyond = 0;
    for (const StampPair& p : row.pairs) {
        if (p.bin < 0) {
            ++beyond;
        } else {
            ++counts[static_cast<size_t>(p.bin)];
        }
    }
    if (past) *past = beyond;
    return counts;
}

// Where a line's point i of count lies, in seconds, by the X metadata of the
// display library (phys the span of all points, offset its centre, unit a
// unit code whose low byte is 128 plus the power of 1000): each point is the
// bin that begins there.
inline double axisSeconds(int unit, int phys, int offset, int count, int i) {
    const double factor = std::pow(1000.0, (unit & 0xFF) - 128);
    return (offset + phys * (double(i) / count - 0.5)) * factor;
}

// The rounding of an axis announced with integers in that unit.
inline double axisTolerance(int unit) {
    return std::pow(1000.0, (unit & 0xFF) - 128);
}

}  // namespace testkit

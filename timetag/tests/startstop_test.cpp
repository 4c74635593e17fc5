#include <gtest/gtest.h>

#include <vector>

#include "timetag/chronolib.h"
#include "timetag/detail/tdcdevice.h"

namespace {

struct Histogram {
    std::vector<int32_t> bins;
    int binned = -1, tooSmall = -1, tooLarge = -1, starts = -1, stops = -1;
    int64_t exposure = -1;
};

// Start-stop on the demo device with bin width 100 and 20 bins.
class StartStop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(TDC_init(-1), 2);
        ASSERT_EQ(TDC_enableStartStop(1), 0);
        ASSERT_EQ(TDC_setHistogramParams(100, 20), 0);
    }
    void TearDown() override {
        TDC_deInit();
        tdcSetMemoryLimit(0);
    }
    // Feeds (time, input number) pairs; input 0 here means channel 104 (a tick).
    void feed(const std::vector<std::pair<int64_t, int>>& stamps) {
        std::vector<int64_t> t;
        std::vector<uint8_t> c;
        for (const auto& s : stamps) {
            t.push_back(s.first);
            c.push_back(static_cast<uint8_t>(s.second > 0 ? s.second - 1 : 104));
        }
        ASSERT_EQ(TDC_inputTimestamps(t.data(), c.data(), static_cast<int>(t.size())), 0);
    }
    Histogram get(int start, int stop, int clear = 0) {
        Histogram h;
        h.bins.assign(20, -1);
        EXPECT_EQ(TDC_getHistogram(start, stop, clear, h.bins.data(), &h.binned, &h.tooSmall,
                                   &h.tooLarge, &h.starts, &h.stops, &h.exposure),
                  0);
        return h;
    }
};

TEST_F(StartStop, AStartIsConsumedByTheFirstStopOnly) {
    feed({{1000, 2}, {1500, 3}, {1600, 3}});
    Histogram h = get(2, 3);
    EXPECT_EQ(h.bins[5], 1);
    EXPECT_EQ(h.binned, 1);
    EXPECT_EQ(h.starts, 1);
    EXPECT_EQ(h.stops, 2);
    EXPECT_EQ(h.tooSmall + h.tooLarge, 0);
    // Input 3 against itself: the interval between its two stamps.
    EXPECT_EQ(get(3, 3).bins[1], 1);
    // The reverse pair saw no start on 3 before a stop on 2.
    EXPECT_EQ(get(3, 2).binned, 0);
}

TEST_F(StartStop, IntervalsOutsideTheBinsAreCountedApart) {
    // Exactly count x width is too large; a stop before its start is too small,
    // not bin 0, and it clears the start.
    feed({{1000, 2}, {3000, 3}, {5000, 2}});
    feed({{4950, 3}, {4990, 3}});
    Histogram h = get(2, 3);
    EXPECT_EQ(h.tooLarge, 1);
    EXPECT_EQ(h.tooSmall, 1);
    EXPECT_EQ(h.binned, 0);
    EXPECT_EQ(h.bins[0], 0);
    EXPECT_EQ(h.stops, 3);
}

TEST_F(StartStop, InputOneBinsEveryStopFromTimeZeroWithoutAStart) {
    feed({{250, 4}, {1250, 1}, {1300, 4}, {1400, 4}});
    Histogram h = get(1, 4);
    EXPECT_EQ(h.bins[2], 1);   // 250 from time 0
    EXPECT_EQ(h.bins[0], 1);   // 50 after the start at 1250
    EXPECT_EQ(h.bins[14], 1);  // 1400 from 0 again: the start was consumed
    EXPECT_EQ(h.binned, 3);
}

TEST_F(StartStop, TicksCountEverywhereAndMarkersNowhere) {
    feed({{100, 2}, {150, 0}, {160, 101}, {170, 0}, {200, 3}});
    Histogram h = get(2, 3);
    EXPECT_EQ(h.exposure, 2000000000);
    EXPECT_EQ(get(7, 9).exposure, 2000000000);
    EXPECT_EQ(h.bins[1], 1);  // 100 ps: the marker was no stop
    Histogram all = get(0, 0);
    EXPECT_EQ(all.exposure, 2000000000);
    // The first stamp only starts; 100 -> 200 is the one interval.
    EXPECT_EQ(all.binned, 1);
    EXPECT_EQ(all.bins[1], 1);
    EXPECT_EQ(all.starts, 2);
}

TEST_F(StartStop, ClearingForgetsPendingStartsAndCounts) {
    feed({{1000, 2}});
    Histogram cleared = get(2, 3, 1);
    EXPECT_EQ(cleared.starts, 1);
    feed({{1500, 3}});
    Histogram h = get(2, 3);
    EXPECT_EQ(h.binned, 0);
    EXPECT_EQ(h.starts, 0);
    EXPECT_EQ(h.stops, 1);
    feed({{2000, 2}, {2100, 3}});
    ASSERT_EQ(TDC_clearAllHistograms(), 0);
    EXPECT_EQ(get(2, 3).stops, 0);
}

TEST_F(StartStop, PairsComeAndGoAndParametersAreChecked) {
    ASSERT_EQ(TDC_addHistogram(2, 3, 0), 0);
    int32_t bins[20];
    EXPECT_EQ(TDC_getHistogram(2, 3, 0, bins, 0, 0, 0, 0, 0, 0), 10);
    EXPECT_EQ(TDC_getHistogram(33, 3, 0, bins, 0, 0, 0, 0, 0, 0), 10);
    feed({{1000, 2}});
    ASSERT_EQ(TDC_addHistogram(2, 3, 1), 0);
    feed({{1500, 3}});
    EXPECT_EQ(get(2, 3).binned, 0);  // the start came before the pair
    EXPECT_EQ(TDC_addHistogram(0, 3, 1), 10);
    EXPECT_EQ(TDC_addHistogram(2, 33, 1), 10);
    EXPECT_EQ(TDC_setHistogramParams(100, 1), 10);
    EXPECT_EQ(TDC_setHistogramParams(0, 20), 10);
    EXPECT_EQ(TDC_setHistogramParams(1000001, 20), 10);
    EXPECT_EQ(TDC_setHistogramParams(100, 1000001), 10);

    // Bins that cannot be had are refused and leave the histograms as they were.
    tdcSetMemoryLimit(uint64_t(1) << 20);
    EXPECT_EQ(TDC_setHistogramParams(100, 1000), 10);
    int width = 0, count = 0;
    EXPECT_EQ(TDC_getHistogramParams(&width, &count), 0);
    EXPECT_EQ(width, 100);
    EXPECT_EQ(count, 20);
    EXPECT_EQ(get(3, 3).stops, 1);

    ASSERT_EQ(TDC_enableStartStop(0), 0);
    EXPECT_EQ(TDC_setHistogramParams(100, 1), 13);
    EXPECT_EQ(TDC_clearAllHistograms(), 13);
    EXPECT_EQ(TDC_getHistogram(0, 0, 0, bins, 0, 0, 0, 0, 0, 0), 13);
    tdcSetMemoryLimit(50000);  // below 1025 histograms of 20 bins
    EXPECT_EQ(TDC_enableStartStop(1), 10);
    EXPECT_EQ(TDC_clearAllHistograms(), 13);  // still off
    tdcSetMemoryLimit(0);
    EXPECT_EQ(TDC_enableStartStop(1), 0);
}

}  // namespace

namespace {

// The rules stamp by stamp, as plainly as they can be written: every present pair
// keeps its own last start and counters.
struct PlainPair {
    int64_t lastStart = 0;
    int64_t binned = 0, tooSmall = 0, tooLarge = 0, starts = 0, stops = 0, ticks = 0;
    std::vector<int64_t> bins;
};

void plainBin(PlainPair& h, int64_t delta, int width, int count) {
    if (delta < 0) {
        ++h.tooSmall;
    } else if (delta >= int64_t(width) * count) {
        ++h.tooLarge;
    } else {
        ++h.binned;
        ++h.bins[static_cast<size_t>(delta / width)];
    }
}

// The plain rules for n inputs: the pair (a, b) at a * n + b, and the all-events
// histogram.
struct PlainRules {
    PlainRules(int n, int width, int count)
        : n(n), width(width), count(count), pairs(static_cast<size_t>(n * n)) {
        for (PlainPair& p : pairs) reset(p);
        reset(all);
    }
    void reset(PlainPair& p) const {
        p = PlainPair();
        p.bins.assign(static_cast<size_t>(count), 0);
    }
    PlainPair& pair(int a, int b) { return pairs[static_cast<size_t>(a * n + b)]; }
    // A stamp at `at` of an input number: 0 is a tick, numbers above 32 are the
    // channels 32 .. that belong to no input, above 100 markers.
    void stamp(int64_t at, int input) {
        const int ch = input > 0 ? input - 1 : 104;
        if (ch == 104) {
            for (PlainPair& p : pairs) ++p.ticks;
            ++all.ticks;
            return;
        }
        if (ch >= 100) return;
        for (int i = 0; i < n && ch < n; ++i) {
            PlainPair& h = pair(i, ch);
            if (h.lastStart != 0 || i == 0) {
                plainBin(h, at - h.lastStart, width, count);
                h.lastStart = 0;
            }
            ++h.stops;
            PlainPair& p = pair(ch, i);
            ++p.starts;
            p.lastStart = at;
        }
        if (all.lastStart != 0) plainBin(all, at - all.lastStart, width, count);
        ++all.starts;
        ++all.stops;
        all.lastStart = at;
    }
    const int n, width, count;
    std::vector<PlainPair> pairs;
    PlainPair all;
};

void expectPlain(const PlainPair& p, const Histogram& h) {
    EXPECT_EQ(h.binned, p.binned);
    EXPECT_EQ(h.tooSmall, p.tooSmall);
    EXPECT_EQ(h.tooLarge, p.tooLarge);
    EXPECT_EQ(h.starts, p.starts);
    EXPECT_EQ(h.stops, p.stops);
    EXPECT_EQ(h.exposure, p.ticks * 1000000000);
    EXPECT_EQ(std::vector<int64_t>(h.bins.begin(), h.bins.end()), p.bins);
}

TEST_F(StartStop, AgreesWithThePlainRulesOnARandomStream) {
    constexpr int N = 6, WIDTH = 100, COUNT = 20;
    PlainRules plain(N, WIDTH, COUNT);
    std::vector<std::pair<int64_t, int>> stamps;
    uint32_t seed = 1;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    int64_t t = 0;
    for (int k = 0; k < 5000; ++k) {
        t += 1 + next() % 400;
        int input = next() % 9 == 0 ? 0 : 1 + static_cast<int>(next() % N);  // 0: a tick
        stamps.push_back({t, input});
        plain.stamp(t, input);
    }
    feed(stamps);
    for (int a = 0; a < N; ++a)
        for (int b = 0; b < N; ++b) {
            SCOPED_TRACE(testing::Message() << "pair " << a + 1 << ", " << b + 1);
            expectPlain(plain.pair(a, b), get(a + 1, b + 1));
        }
}

// The same rules over all 32 inputs and the all-events histogram, for streams
// of each kind a measurement brings: a start input alone, a stop input alone,
// the two alternating, bursts of each, and all inputs at random with ticks,
// markers, inputs 33 to 100 and stamps that go back in time. Stamps come up to
// 300 apart (the bins span 2000), or up to 4000 apart, so that most intervals
// are too large, some of them fall into the bins and some stamps close nothing
// but intervals too large.
TEST_F(StartStop, AgreesWithThePlainRulesOnEveryKindOfStream) {
    constexpr int N = 32, WIDTH = 100, COUNT = 20;
    struct Case {
        const char* name;
        // The input number of stamp k (0: a tick), from a random number r.
        int (*input)(int k, uint32_t r);
        bool backwards;  // some stamps come earlier than the one before
        int gap = 300;   // the largest time between stamps
    } cases[] = {
        {"starts only", [](int, uint32_t) { return 2; }, false},
        {"stops only", [](int, uint32_t) { return 3; }, false},
        {"alternating", [](int k, uint32_t) { return k % 2 ? 3 : 2; }, false},
        {"bursts", [](int k, uint32_t r) { return (k / 7) % 2 ? 3 + int(r % 2) : 1 + int(r % 2); },
         false},
        {"every input, ticks and markers",
         [](int, uint32_t r) {
             const int kind = static_cast<int>(r >> 28);
             return kind == 0 ? 0 : kind == 1 ? 101 + int(r >> 8) % 60 : 1 + int(r >> 8) % N;
         },
         true},
        {"two inputs at random, far apart", [](int, uint32_t r) { return 1 + int(r % 2); }, false,
         4000},
        {"three inputs at random, far apart", [](int, uint32_t r) { return 2 + int(r % 3); }, false,
         4000},
        {"every input, far apart",
         [](int, uint32_t r) {
             const int kind = static_cast<int>(r >> 28);
             return kind == 0 ? 0 : kind == 1 ? 101 + int(r >> 8) % 60 : 1 + int(r >> 8) % N;
         },
         true, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(TDC_clearAllHistograms(), 0);
        PlainRules plain(N, WIDTH, COUNT);
        std::vector<std::pair<int64_t, int>> stamps;
        uint32_t seed = 5;
        auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
        static int64_t t = 1000;  // later than every stamp of the cases before
        for (int k = 0; k < 4000; ++k) {
            const uint32_t r = next();
            t += 1 + (r >> 20) % c.gap;
            const int64_t at = c.backwards && r % 13 == 0 ? t - int64_t(r >> 24) * 3 : t;
            const int input = c.input(k, next());
            stamps.push_back({at, input});
            plain.stamp(at, input);
        }
        feed(stamps);
        {
            SCOPED_TRACE("all events");
            expectPlain(plain.all, get(0, 0));
        }
        for (int a = 0; a < N; ++a)
            for (int b = 0; b < N; ++b) {
                SCOPED_TRACE(testing::Message() << "pair " << a + 1 << ", " << b + 1);
                expectPlain(plain.pair(a, b), get(a + 1, b + 1));
            }
    }
}

}  // namespace

namespace {

// Between batches of a stream on a few inputs the histograms are cleared, one by
// one or all at once, and pairs are taken away and made again; the histograms
// follow the same plain rules, with every start forgotten by a clear.
TEST_F(StartStop, AgreesWithThePlainRulesAcrossClearsAndChangedPairs) {
    constexpr int N = 4, WIDTH = 100, COUNT = 20;
    PlainRules plain(N, WIDTH, COUNT);
    std::vector<bool> present(N * N, true);
    uint32_t seed = 9;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    int64_t t = 1000;
    auto check = [&] {
        {
            SCOPED_TRACE("all events");
            expectPlain(plain.all, get(0, 0));
        }
        for (int a = 0; a < N; ++a)
            for (int b = 0; b < N; ++b) {
                SCOPED_TRACE(testing::Message() << "pair " << a + 1 << ", " << b + 1);
                if (present[static_cast<size_t>(a * N + b)])
                    expectPlain(plain.pair(a, b), get(a + 1, b + 1));
            }
    };
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        std::vector<std::pair<int64_t, int>> stamps;
        for (int k = 0; k < 1500; ++k) {
            const uint32_t r = next();
            // Mostly far apart against the bins, some closer, some at the time of
            // the stamp before, a few going back.
            t += r % 11 == 0 ? 0 : 1 + (r >> 20) % (r % 5 == 0 ? 300 : 4000);
            const int64_t at = r % 97 == 0 ? t - int64_t(r >> 26) * 40 : t;
            const uint32_t kind = next() >> 24;
            // Ticks, markers, stamps on channels of no input, and inputs.
            const int input = kind < 3 ? 0 : kind < 5 ? 102 : kind < 9 ? 41 : 1 + int(kind % N);
            stamps.push_back({at, input});
            plain.stamp(at, input);
        }
        feed(stamps);
        check();
        const int a = static_cast<int>(next() % N), b = static_cast<int>(next() % N);
        const size_t ab = static_cast<size_t>(a * N + b);
        switch (round % 4) {
            case 0:
                get(a + 1, b + 1, 1);
                plain.reset(plain.pairs[ab]);
                break;
            case 1:
                ASSERT_EQ(TDC_addHistogram(a + 1, b + 1, 0), 0);
                present[ab] = false;
                break;
            case 2:
                ASSERT_EQ(TDC_clearAllHistograms(), 0);
                for (PlainPair& p : plain.pairs) plain.reset(p);
                plain.reset(plain.all);
                break;
            default:
                for (int i = 0; i < N * N; ++i)
                    if (!present[static_cast<size_t>(i)]) {
                        ASSERT_EQ(TDC_addHistogram(i / N + 1, i % N + 1, 1), 0);
                        present[static_cast<size_t>(i)] = true;
                        plain.reset(plain.pairs[static_cast<size_t>(i)]);
                    }
        }
    }
}

}  // namespace

namespace {

// A pair of an input with itself, cleared while stamps come far apart against
// the bins: the first stop after the clear has no start, so it is not one more
// interval too large, however the stamps after the clear are taken.
TEST_F(StartStop, AClearedSelfPairCountsNothingForItsFirstStop) {
    constexpr int N = 3, WIDTH = 100, COUNT = 20;
    PlainRules plain(N, WIDTH, COUNT);
    std::vector<std::pair<int64_t, int>> before, after;
    int64_t t = 1000;
    for (int k = 0; k < 40; ++k) {
        t += 5000;
        const int input = 2 + (k * 7 / 3) % 2;
        (k < 20 ? before : after).push_back({t, input});
    }
    for (const auto& s : before) plain.stamp(s.first, s.second);
    feed(before);
    get(3, 3, 1);
    plain.reset(plain.pair(2, 2));
    for (const auto& s : after) plain.stamp(s.first, s.second);
    feed(after);
    for (int a = 0; a < N; ++a)
        for (int b = 0; b < N; ++b) {
            SCOPED_TRACE(testing::Message() << "pair " << a + 1 << ", " << b + 1);
            expectPlain(plain.pair(a, b), get(a + 1, b + 1));
        }
}

}  // namespace

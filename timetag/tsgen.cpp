// The demo time-stamp generator: random intervals, flat or Gaussian, on a running
// time per device, spread at random over the enabled inputs 1 to 8, fed in like
// caller input. Its random source also drives the analysis demos.
#include <cmath>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <random>
#include <vector>

#include "timetag/detail/modules.h"
#include "timetag/detail/tdcdevice.h"
#include "timetag/detail/ullayer.h"

namespace {

constexpr int MAX_FAILURES = 51;
constexpr double TWO_TO_30 = 1073741824.0;

// The formulas below take a draw of 15 bits (0..32767), so the library keeps a
// generator of its own instead of the C library's, whose range differs between
// platforms; one lock lets the caller's and the tick threads share it.
struct RandomSource {
    std::mutex lock;
    std::minstd_rand engine;  // guarded by lock
    bool seeded = false;      // guarded by lock
};

RandomSource& source() {
    static RandomSource* s = new RandomSource;  // used by tick threads until exit
    return *s;
}

// 30 bits from two draws.
uint32_t rand30() {
    uint32_t low = static_cast<uint32_t>(tsgenRand()) & 0x7FFFu;
    uint32_t high = (static_cast<uint32_t>(tsgenRand()) << 15) & 0x3FFF8000u;
    return low | high;
}

double unit30() {
    return 2.0 * rand30() / TWO_TO_30 - 1.0;
}  // [-1, 1)

using Draw = double (*)(double, double);

int genGeneric(void** slots, const double* p, int count, int channelMask, Draw draw) {
    if ((channelMask & 0xFF) == 0) return 10;
    auto* running = static_cast<int64_t*>(slots[UL_SLOT_TSGEN]);
    if (!running) return 12;
    std::vector<int64_t> times(static_cast<size_t>(TDC_BATCH));
    std::vector<uint8_t> channels(static_cast<size_t>(TDC_BATCH));
    int remaining = count;
    int failures = 0;
    while (remaining > 0) {
        int n = 0;
        while (n < TDC_BATCH && remaining > 0) {
            double interval = draw(p[0], p[1]);
            // An interval beyond 2^62 ps (53 days) would overflow the running time.
            int64_t dt = interval < 4.6e18 ? static_cast<int64_t>(interval) : 0;
            if (dt <= 0 || *running > INT64_MAX - dt) {
                if (++failures >= MAX_FAILURES) return 10;
                continue;
            }
            failures = 0;
            int channel;
            do {
                channel = static_cast<int>(4.0 * unit30() + 4.0);
            } while (channel < 0 || channel > 7 || !(channelMask & (1 << channel)));
            *running += dt;
            times[static_cast<size_t>(n)] = *running;
            channels[static_cast<size_t>(n)] = static_cast<uint8_t>(channel);
            ++n;
            --remaining;
        }
        inputTimestamps(slots, times.data(), channels.data(), n);
    }
    return 0;
}

}  // namespace

int tsgenRand() {
    RandomSource& s = source();
    std::lock_guard<std::mutex> lock(s.lock);
    if (!s.seeded) {
        s.engine.seed(static_cast<unsigned>(time(nullptr)));
        s.seeded = true;
    }
    return static_cast<int>(s.engine() >> 16) & 0x7FFF;
}

void tsgenSeed(unsigned seed) {
    RandomSource& s = source();
    std::lock_guard<std::mutex> lock(s.lock);
    s.engine.seed(seed);
    s.seeded = true;
}

double tsgenRandConst(double a, double b) {
    return a + b * unit30();
}

double tsgenRandNormal(double a, double b) {
    double u, v, s;
    do {
        u = 1.0 - 2.0 * tsgenRand() / 32767.0;
        v = 1.0 - 2.0 * tsgenRand() / 32767.0;
        s = u * u + v * v;
    } while (!(s > 0.0 && s < 1.0));
    return a + b * u * std::sqrt(-2.0 * std::log(s) / s);
}

void tsgenInit(void** slots) {
    slots[UL_SLOT_TSGEN] = new int64_t(0);
}

void tsgenDeInit(void** slots) {
    delete static_cast<int64_t*>(slots[UL_SLOT_TSGEN]);
    slots[UL_SLOT_TSGEN] = nullptr;
}

int tsgenFlat(void** slots, const double* p, int count, int channelMask) {
    if (!p || !(p[0] > 0 && p[1] > 0 && p[0] >= p[1])) return 10;
    return genGeneric(slots, p, count, channelMask, tsgenRandConst);
}

int tsgenGauss(void** slots, const double* p, int count, int channelMask) {
    if (!p || !(p[1] > 0.5 && p[0] + 5 * p[1] > 0)) return 10;
    return genGeneric(slots, p, count, channelMask, tsgenRandNormal);
}

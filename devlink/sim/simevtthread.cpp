#include <cmath>
#include <random>
#include <vector>

#include "base/telegram.h"
#include "devlink/sim/simgenerators.h"
#include "devlink/sim/simquarn.h"
#include "devlink/sim/simrandom.h"
#include "devlink/sim/simreplyqueue.h"

using simrandom::noisy;
using simrandom::r;
using simrandom::toInt;
using simrandom::u;

namespace {

constexpr double PI = 3.14159265358979323846;

struct RateRow {
    double noise;
    double mean;
};
// Row b belongs to source 7 + b.
const RateRow RATE_TABLE[] = {{0.3, 5000}, {0.3, 4000}, {0.1, 6000}, {0.2, 5000}, {0.6, 500},
                              {0.9, 400},  {0.2, 200},  {0.2, 300},  {0.2, 900},  {0.1, 200},
                              {0.2, 50},   {0.2, 50},   {0.2, 50},   {0.2, 50}};
constexpr int RATE_FIRST_SOURCE = 7;
constexpr int RATE_ROWS = sizeof RATE_TABLE / sizeof RATE_TABLE[0];

const int32_t SWEEP_BASE[16] = {1200, 300,  300,  1200, 1200, 1200, 300,  300,
                                300,  1200, 1200, 300,  300,  300,  1200, 1200};
constexpr int SWEEP_STEPS = 16;

// Cumulative weights of the angle distribution, 449 .. 43910.
const int32_t PAIR_WEIGHTS[100] = {
    449,   899,   1350,  1802,  2255,  2709,  3164,  3620,  4076,  4533,  4990,  5447,  5903,
    6358,  6811,  7262,  7710,  8155,  8596,  9034,  9468,  9898,  10324, 10747, 11168, 11588,
    12009, 12431, 12857, 13288, 13725, 14171, 14626, 15092, 15570, 16059, 16560, 17071, 17591,
    18118, 18649, 19181, 19710, 20232, 20742, 21237, 21712, 22164, 22590, 22989, 23360, 23704,
    24023, 24320, 24600, 24869, 25134, 25403, 25685, 25988, 26320, 26690, 27104, 27566, 28081,
    28649, 29269, 29938, 30649, 31394, 32163, 32943, 33721, 34483, 35215, 35903, 36535, 37101,
    37592, 38004, 38335, 38587, 38766, 38880, 38942, 38966, 38969, 38969, 38985, 39036, 39139,
    39310, 39562, 39905, 40344, 40882, 41516, 42239, 43042, 43910};

double rateValue(int32_t source) {
    int row = source - RATE_FIRST_SOURCE;
    if (row < 0 || row >= RATE_ROWS) return 0;
    return noisy(RATE_TABLE[row].noise, RATE_TABLE[row].mean);
}

// Made once, on first use, for the whole process.
double gaussianNoise() {
    static std::mt19937 engine{std::random_device("default")()};
    static std::normal_distribution<double> dist(0.0, 50.0);
    return dist(engine);
}

int32_t word(uint32_t w) {
    return static_cast<int32_t>(w);
}

}  // namespace

EvtThread::EvtThread(UsbIf* out) : _out(out) {}

EvtThread::~EvtThread() {
    running = false;
    wait();
}

void EvtThread::tell(int32_t address, int32_t index, const int32_t* words, int count, bool tagged) {
    _out->send(address, index, words, count * 4, tagged ? metadataTag.load() : 0u);
}

void EvtThread::run() {
    uint32_t rounds = 0;
    while (running) {
        round(rounds);
        rounds += 1;
        simSleep(45);
    }
}

void EvtThread::round(uint32_t R) {
    roundCounter += 1;
    const int32_t code = productRow ? productRow->productCode : 0;

    if (R % 10 == 0 && statusMode != 0) {
        uint32_t status = (static_cast<uint32_t>(statusCounter++) & 0xFF) << 24;
        status |= static_cast<uint32_t>(r() % 2);
        status |= static_cast<uint32_t>(r() % 4) << 8;
        status |= static_cast<uint32_t>(r() % 4) << 16;
        int32_t w = word(status);
        tell(16931, 0, &w, 1, true);
        if (statusMode == 2) {
            statusMode = 0;
            _out->send(16928, 0, 0);
        }
    }

    if (sweepOn && R % 25 == 0) {
        int32_t k = sweepStep;
        if (k < 0 || k >= SWEEP_STEPS) {
            sweepOn = false;
        } else {
            for (int32_t a = 16756; a <= 16758; ++a) _out->send(a, k, toInt(2401 + 50 * u()));
            for (int32_t a = 16764; a <= 16766; ++a)
                _out->send(a, k, toInt(SWEEP_BASE[k] + 1 + 50 * u()));
            _out->send(16762, 0, k);
            sweepStep = k + 1;
            if (k + 1 >= SWEEP_STEPS) sweepOn = false;
        }
    }

    for (int i = 0; i < SIM_CHANNELS; ++i) {
        SimChannel& c = channels[i];
        const int32_t mode = c.mode, source = c.source, divider = c.divider;
        if (mode == 0 && source != 4660 && !c.freeRunning) continue;
        uint32_t f = divider >= 40000 ? static_cast<uint32_t>(divider / 20000) : 1u;
        channelData(i, code, source, R, f);
    }

    if (code == 0x4000) {
        int32_t v = toInt((std::sin(R / 100.0 * PI) + 0.1) * 10000);
        int32_t index = static_cast<int32_t>(2 * (R % 8));
        _out->send(16673, index, v);
        _out->send(16673, index + 1, v);
    }
}

void EvtThread::channelData(int channel, int32_t code, int32_t source, uint32_t R, uint32_t f) {
    const int32_t a = UcAddr::DATA_FIRST + channel;
    const uint32_t T10 = 10 * R;
    const int32_t byRate = static_cast<int32_t>(R / f);

    if (code == 0x400) {
        int32_t w[10];
        for (int32_t& v : w) v = word(R * 10000000u);
        tell(a, static_cast<int32_t>(T10), w, 10, true);
        return;
    }
    if (source == 1) {
        int32_t v = roundCounter;
        tell(a, v, &v, 1, true);
        return;
    }

    auto gaussianHistogram = [&] {
        int32_t v[512];
        for (int x = -256; x < 256; ++x) {
            double g = 400 * std::exp(-static_cast<double>(x) * x / 2621.44) + gaussianNoise();
            v[x + 256] = g < 0 ? 0 : toInt(g);
        }
        tell(a, 0, v, 251, true);
        tell(a, 251, v + 251, 251, true);
        tell(a, 502, v + 502, 10, true);
    };
    auto angleBlock = [&](double factor) {
        int32_t w[16];
        for (int p = 0; p < 8; ++p) {
            double s = std::sin((4 * _anglePhase + static_cast<double>(R / 2)) * 2 * PI / 360);
            uint32_t m = static_cast<uint32_t>(toInt(noisy(0.9, 10) + 50 * s * s));
            w[2 * p] = word((m & 0x3FF) << 20 | 250);
            w[2 * p + 1] = word(0x80000000u | ((m >> 10) & 0x3FF) << 20 |
                                (static_cast<uint32_t>(toInt(_anglePhase * factor)) & 0xFFFFF));
            _anglePhase = (_anglePhase + 1) % 90;
        }
        tell(a, 0, w, 16, true);
    };

    if (code == 0x4000) {
        if (source >= 7 && source <= 19) {
            if (R % f != 0) return;
            int32_t v = toInt(rateValue(source));
            tell(a, byRate, &v, 1, true);
        } else if (source >= 58 && source <= 72) {
            int32_t v = toInt(noisy(0.8, 5000));
            tell(a, byRate, &v, 1, true);
        } else if (source == 2) {
            std::vector<int32_t> w;
            w.reserve(1000);
            for (int e = 0; e < 500; ++e) {
                uint32_t prevHigh = static_cast<uint32_t>(_eventTime >> 28);
                _eventTime += static_cast<uint64_t>(toInt((1 / (1 + 0.98 * u()) - 0.5) * 5000));
                uint32_t high = static_cast<uint32_t>(_eventTime >> 28);
                uint32_t low = (static_cast<uint32_t>(r()) & 1) << 29 |
                               static_cast<uint32_t>(_eventTime & 0x0FFFFFFF);
                if (e == 0 || high != prevHigh) w.push_back(word(high | 0x10000000u));
                w.push_back(word(low));
            }
            tell(a, static_cast<int32_t>(_eventIndex), w.data(), static_cast<int>(w.size()), true);
            _eventIndex += static_cast<uint32_t>(w.size()) + 1;
        } else if (source == 22) {
            if (R % (2 * f) == 0) gaussianHistogram();
        } else if (source >= 54 && source <= 57) {
            angleBlock(16);
        } else if (source == 4660) {
            int n = 10 + r() % 10;
            std::vector<int32_t> w;
            for (int p = 0; p < n; ++p) {
                int32_t q = r() % 43910;
                int i = 0;
                while (i < 99 && PAIR_WEIGHTS[i] <= q) ++i;
                int32_t g = PAIR_WEIGHTS[i];
                int32_t v = toInt(g * 0.7) + r() % toInt(0.3 * g);
                v = toInt(v * 0.3);
                w.push_back(v);
                w.push_back(r() % 2 != 0 ? 200 - i : i);
            }
            tell(a, 0, w.data(), static_cast<int>(w.size()), true);
        }
    } else if (code == 0x100) {
        if (source == 23) {
            if (R % (2 * f) == 0) gaussianHistogram();
        } else if (source == 28) {
            angleBlock(53.333333333333336);
        } else if (source == 17 || source == 18) {
            int32_t v[251];
            uint32_t c = _blockCounter % 5;
            int n = c == 4 ? 20 : 251;
            for (int k = 0; k < n; ++k) v[k] = toInt(rateValue(source));
            tell(a, c == 4 ? 1004 : static_cast<int32_t>(251 * c), v, n, true);
            _blockCounter += 1;
        }
    } else if (code == 0x2) {
        if (source >= 2 && source <= 6) {
            int32_t w[130];
            for (int k = 0; k < 65; ++k) {
                double s = std::sin((source + 2) * (k + 65.0 * R) / 8000 * PI);
                double t = (0.1 * u() + 1 + s - 0.5) * 1000000;
                if (source % 2 == 0) t += 100000000000.0;
                uint64_t v = static_cast<uint64_t>(simrandom::toInt64(t));
                w[2 * k] = word(static_cast<uint32_t>(v & 0xFFFFFF));
                w[2 * k + 1] = word(static_cast<uint32_t>((v >> 24) & 0xFFFFFF) | 0x80000000u);
            }
            tell(a, 0, w, 130, true);
        }
    } else if (code == 0x20) {
        if (source == 23) {
            int32_t w[20];
            int16_t A = 0, B = 0, D = 0;
            for (uint32_t k = 0; k < 10; ++k) {
                double phi = (2.0 * T10 + k) / 500 * PI;
                A = static_cast<int16_t>(toInt((0.1 * u() + 1 + std::sin(phi) - 0.5) * 20000));
                B = static_cast<int16_t>(toInt((0.1 * u() + 1 + std::sin(phi + 1) - 0.5) * 20000));
                D = static_cast<int16_t>(toInt((0.1 * u() + 1 + std::sin(phi + 2) - 0.5) * 10000));
                uint32_t ua = static_cast<uint16_t>(A), ub = static_cast<uint16_t>(B),
                         ud = static_cast<uint16_t>(D);
                // 48 bits a record: A, then B split over both words, then D.
                w[2 * k] = word(ua | (ub & 0xFF) << 16);
                w[2 * k + 1] = word((ub >> 8) | ud << 8 | 0xC0000000u);
            }
            tell(a, static_cast<int32_t>(2 * T10), w, 20, true);
            if (R % 100 == 0) {
                _out->send(20532, 0, word(static_cast<uint32_t>(A) << 16));
                _out->send(20533, 0, word(static_cast<uint32_t>(B) << 16));
                _out->send(20534, 0, word(static_cast<uint32_t>(D) << 16));
                _out->send(20535, 0, static_cast<int32_t>(25 * T10));
                _out->send(20536, 0, A + B);
            }
        }
    }
}

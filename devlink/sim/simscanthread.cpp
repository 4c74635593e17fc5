/*
 * Generates the measurement stream of the simulated controller: a synthetic surface is computed
 * for the current geometry, and a thread walks along it round by round and turns it into data
 * telegrams. run() has calcData() rebuild the surface when the geometry is marked dirty, visits
 * the channels in each round and gathers their samples in per-channel buffers, which sendData()
 * pushes to the host queue. Other threads may change the channel records meanwhile, so fill levels
 * are checked again before use. Formats other than 0 replace plain samples by time-tagged event
 * words.
 */
#include <algorithm>
#include <cmath>
#include <new>

#include "base/telegram.h"
#include "base/trace.h"
#include "devlink/sim/simgenerators.h"
#include "devlink/sim/simquarn.h"
#include "devlink/sim/simrandom.h"
#include "devlink/sim/simreplyqueue.h"

using simrandom::r;
using simrandom::toInt;

namespace {

constexpr int64_t MAX_PATTERN_POINTS = 0x0AAAAAAA;
constexpr double ROTATION_UNIT = 9.587371826171875e-05;  // 2·pi / 65536, as the controller has it
// A free-running stream goes out at least this often, so that a long sample time
// still shows its samples at once.
constexpr double FREE_RUN_SEND_MS = 100;

int32_t dataAddress(int channel) {
    return UcAddr::DATA_FIRST + channel;
}

// REQUIRES: w != 0.
void positionOf(int index, int32_t w, int32_t h, int& x, int& y) {
    x = index % w;
    int line = index / w;
    if (line % 2 != 0) x = w - 1 - x;
    y = line / 2;
    if (y >= h) y = 2 * h - 1 - y;
}

}  // namespace

struct ScanThread::Buffers {
    int32_t words[SIM_CHANNELS][SIM_BUFFER_WORDS];
    double sentMs[SIM_CHANNELS] = {};  // last send of a free-running channel
};

ScanThread::ScanThread(UsbIf* out, SimSpotGroup* spots) : _out(out), _spots(spots) {}

ScanThread::~ScanThread() {
    // The thread must have left run() before the members it works on are destroyed.
    running = false;
    wait();
}

// Uses the current geometry, which may be newer than the one run() is walking; pointsPerLine must
// not be 0.
void ScanThread::makeXYFromIdx(int index, int& x, int& y) const {
    positionOf(index, pointsPerLine, lineCount, x, y);
}

// Returns the number of points, four per pixel: forward and backward on the way down and again on
// the way up, so 512 by 512 gives 1048576. After a result of 0 pattern is null.
int ScanThread::calcData() {
    int32_t w = pointsPerLine, h = lineCount;
    // Kept for run(), which must fold and divide by the dimensions this pattern was built for,
    // even if the settings have changed since.
    _patternW = w;
    _patternH = h;
    int64_t n = 4LL * w * h;
    // An empty pattern keeps the generator alive; sampled channels then send nothing.
    pattern.reset();
    if (n == 0) return 0;
    // The product is formed in 64 bits, so 65536 by 65536 is refused here instead of wrapping to
    // 0.
    if (traceError(n > 0 && n <= MAX_PATTERN_POINTS,
                   "Simulator: no scan pattern for %d points per line and %d lines", w, h))
        return 0;
    pattern.reset(new (std::nothrow) PatternPoint[static_cast<size_t>(n)]());
    if (traceError(pattern != nullptr, "Simulator: no memory for a scan pattern of %lld points",
                   static_cast<long long>(n)))
        return 0;
    double theta = rotation * ROTATION_UNIT;
    double dx = static_cast<double>(rangeX) / w;
    double dy = static_cast<double>(rangeY) / h;
    double ox = offsetX, oy = offsetY;
    // A newer geometry is on its way: the caller rebuilds at once.
    if (patternDirty || w <= 0 || h <= 0) return static_cast<int>(n);
    double c = std::cos(theta), s = std::sin(theta);
    int half = 2 * w * h;
    for (int idx = 0; idx < n; ++idx) {
        int x, y;
        positionOf(idx, w, h, x, y);
        bool evenLine = (idx / w) % 2 == 0;
        double k = x - w / 2, j = y - h / 2;
        double X = k * dx * c - j * dy * s + ox;
        double Y = k * dx * s + j * dy * c + oy;
        double X2 = X + 3 * dx;  // the retrace runs a little beside the trace
        int32_t z1 =
            toInt(1000 * (std::sin(X / 16) * std::sin(Y / 16) + std::sin((3 * X - 2 * Y) / 3200)));
        int32_t z2 = toInt(
            1000 * (std::sin(Y / 16) * std::sin(X2 / 16) + std::sin((3 * X2 - 2 * Y) / 3200)));
        // Even lines are the trace on the way down, odd lines on the way up, so each half of the
        // pattern holds both curves for every row.
        bool trace = (idx < half) == evenLine;
        pattern[idx] = PatternPoint{trace ? z1 : z2, toInt(X2), toInt(Y)};
    }
    return static_cast<int>(n);
}

void ScanThread::sendData(int channel, const Buffers& b) {
    SimChannel& c = channels[channel];
    int n = std::min<int>(std::max<int>(c.words, 0), SIM_BUFFER_WORDS);
    _out->send(dataAddress(channel), c.firstIndex, b.words[channel], n * 4, metadataTag);
    c.words = 0;
}

// Makes the next word of a time-tag stream and advances its clock. In format 1, bit 28 marks a
// marker and other words carry a kind of 0 to 2 above a 28-bit time; in format 3, bit 26 marks a
// marker and a channel of 1 to 3 sits above a 26-bit time.
int32_t ScanThread::eventWord(int format) {
    if (format == 1) {
        double f = r() / simrandom::R_MAX;
        _accumulator += static_cast<uint32_t>(toInt(f * 144800));
        if (_markers == 0 || _accumulator > 0x0FFFFFFFu) {
            _markers += 1;
            _accumulator = 0;
            return static_cast<int32_t>(_markers | 0x10000000u);
        }
        uint32_t kind = static_cast<uint32_t>(toInt(f * 12345) % 3);
        return static_cast<int32_t>(kind << 29 | _accumulator);
    }
    // Format 3: markers count the wraps of a 26-bit time.
    double n = simrandom::normal();
    _accumulator += static_cast<uint32_t>(toInt(n * 100000 + 500000));
    if (_markers == 0 || _accumulator > 0x03FFFFFFu) {
        // The carry above 26 bits goes into the marker count and the rest stays as the time:
        // 0x04000010 adds 1 and leaves 0x10.
        _markers += _accumulator >> 26;
        _accumulator &= 0x03FFFFFFu;
        return static_cast<int32_t>(_markers | 0x04000000u);
    }
    uint32_t channel = static_cast<uint32_t>(r() % 3 + 1);
    return static_cast<int32_t>(channel << 27 | _accumulator);
}

void ScanThread::appendEventWords(Buffers& b, int channel, int format, int32_t value) {
    SimChannel& c = channels[channel];
    int w = c.words;
    int need = format == 2 ? 4 : 1;
    if (w < 0 || w + need > SIM_BUFFER_WORDS) w = 0;  // a concurrent reset; never overrun
    int32_t* out = b.words[channel];
    if (format == 0) {
        out[w++] = value;
    } else if (format == 2) {
        // While _markers is below 100 a pair of marker words precedes the event, so a sample takes
        // four words; later it takes two.
        if (_markers <= 99) {
            out[w++] = 1;
            out[w++] = static_cast<int32_t>(0x80000000u);
            _markers += 1;
        }
        uint32_t ch = static_cast<uint32_t>(toInt(r() / simrandom::R_MAX * 12345) % 3 + 1);
        uint64_t t =
            static_cast<uint64_t>(simrandom::toInt64(simrandom::normal() * 100000 + 500000));
        out[w++] = static_cast<int32_t>((t & 0xFFFFFFFFu) | 0x40000000u);
        out[w++] = static_cast<int32_t>(ch << 27 | static_cast<uint32_t>(t >> 32) | 0xC0000000u);
    } else {
        out[w++] = eventWord(format);
    }
    c.words = w;
}

void ScanThread::run() {
    std::unique_ptr<Buffers> buf(new Buffers);
    const int format = productRow ? productRow->eventFormat : 0;
    // Room a sample may take, so that a buffer is sent before it could overrun.
    const int perSample = format == 2 ? 4 : 1;
    int cur = 0;
    int total = 1;
    uint32_t count = 0;
    bool lineFlag = false;
    while (running) {
        while (patternDirty) {
            // Cleared before the build, so that a change arriving meanwhile sets it again and the
            // loop rebuilds once more.
            patternDirty = false;
            pattern.reset();
            total = calcData();
        }
        // Catches both the end of the path and a new pattern that is shorter than the position
        // reached.
        if (cur >= total) cur = 0;

        bool on = scanOn;
        // Acts on a change of the switch. Turning on restarts the mode 1 channels at point 0 and
        // drops words left from the previous scan; turning off sends a telegram without data for
        // each of them.
        if (on != lastScanOn) {
            lastScanOn = on;
            for (int i = 0; i < SIM_CHANNELS; ++i) {
                SimChannel& c = channels[i];
                if (c.mode != 1) continue;
                if (on) {
                    c.words = 0;
                    c.sampleCounter = 0;
                    cur = 0;
                } else {
                    _out->send(dataAddress(i), c.firstIndex, nullptr, 0, metadataTag);
                }
            }
        }
        if (!lastScanOn) {
            simSleep(10);
            continue;
        }

        // The path advances at the pace of the highest-numbered channel in mode 1; without one it
        // advances in each round.
        int32_t d1 = 1;
        for (int i = SIM_CHANNELS - 1; i >= 0; --i) {
            if (channels[i].mode == 1) {
                d1 = std::max<int32_t>(channels[i].divider, 1);
                break;
            }
        }
        const bool havePattern = total > 0 && pattern != nullptr;
        int x = 0, y = 0;
        if (havePattern) positionOf(cur, _patternW, _patternH, x, y);
        // At one and three quarters of the path the scan is in the middle rows: with 4 by 4
        // points, positions 16 and 48 of 64 give y = 2 and y = 1. lineFlag limits this to one
        // report per position while a divider holds the position.
        if (havePattern && lineFlag && format == 0 && (cur == total / 4 || cur == 3 * total / 4))
            _out->send(38, 0, y);

        for (int i = 0; i < SIM_CHANNELS; ++i) {
            SimChannel& c = channels[i];
            const int32_t mode = c.mode;
            const int32_t div = std::max<int32_t>(c.divider, 1);
            // Slower channels send smaller telegrams: a divider of 4 halves the limit, and one so
            // large that L becomes 0 sends after each sample.
            const int L = static_cast<int>(SIM_BUFFER_WORDS / std::sqrt(static_cast<double>(div)));
            const bool sampled = ((mode == 2 || mode == 7 || mode == 8 || c.freeRunning) &&
                                  count % static_cast<uint32_t>(div) == 0) ||
                                 (mode == 1 && lineFlag);
            const bool spot = mode >= 3 && mode <= 6 && c.active && count % 50 == 0;
            if (sampled) {
                if (!havePattern) continue;
                const int32_t src = c.source;
                // The products are formed in 64 bits so that they cannot overflow. The last branch
                // scales the height by the source: z = 1000 gives 1000 for source 0 and 1500 for
                // source 5.
                int64_t value;
                if (src == 31)
                    value = static_cast<int64_t>(x) * rangeX / _patternW;
                else if (src == 32)
                    value = static_cast<int64_t>(y) * rangeY / _patternH;
                else if (src == 23)
                    value = static_cast<int32_t>(0x80000100u);
                else
                    value = (static_cast<int64_t>(src) + 10) * pattern[cur].z / 10;
                if (c.words == 0 && format != 2)
                    c.firstIndex = mode == 1 ? cur : mode == 7 ? 0 : c.sampleCounter.load();
                appendEventWords(*buf, i, format, static_cast<int32_t>(value));
                c.sampleCounter += 1;
                const bool due =
                    c.freeRunning && IThread::monotonicMs() - buf->sentMs[i] >= FREE_RUN_SEND_MS;
                // Sending at the end of the path keeps a telegram from spanning the wrap to point
                // 0, where a single start index could not describe its words.
                if (c.words >= L || cur >= total - 1 || c.words + perSample > SIM_BUFFER_WORDS ||
                    due) {
                    if (c.freeRunning) buf->sentMs[i] = IThread::monotonicMs();
                    sendData(i, *buf);
                    // Only the scanning row has a scan position to report; the time
                    // taggers hold no such parameters.
                    if (mode == 1 && format == 0) {
                        const PatternPoint& p = pattern[cur];
                        int32_t lx = limitX, ly = limitY;
                        // Widened so that adding 9 to a saturated coordinate cannot overflow. With
                        // both limits at 1000, the point (995, 0) gives 2 + 4 = 6.
                        int64_t xp = p.x, yp = p.y;
                        int32_t edges = (xp <= 9 ? 1 : 0) + (xp + 9 >= lx ? 2 : 0) +
                                        (yp <= 0 ? 4 : 0) + (yp + 1 >= ly ? 8 : 0);
                        _out->send(42, 0, p.x);
                        _out->send(43, 0, p.y);
                        _out->send(725, 0, edges);
                    }
                }
            } else if (spot) {
                const int g = mode - 3;
                SimSpotGroup& sg = _spots[g];
                const int32_t R = sg.lineLength, lines = sg.lines;
                // A line of fewer than two points has no shape to draw.
                if (R < 2) continue;
                const int32_t sc = c.sampleCounter;
                int32_t S = sc / R, U = sc % R;
                if (S % 2 != 0 && lines > 1) U = R - U - 1;
                double d = (S + 5) * 0.0002 + std::pow(static_cast<double>(U) / (R - 1) - 0.7, 2);
                int32_t value = toInt(4096 / d);
                if (c.words == 0) {
                    c.firstIndex = sc;
                } else {
                    int64_t m = (static_cast<int64_t>(lines) + 1) * R;
                    if (m != 0) c.firstIndex = static_cast<int32_t>(c.firstIndex % m);
                }
                c.sampleCounter = sc + 1;
                appendEventWords(*buf, i, 0, value);
                const bool done = sc + 1 >= c.sampleLimit;
                // The last sample also flushes a partly filled buffer, so the data is queued ahead
                // of the report that the group has finished.
                if (done || c.words >= L) sendData(i, *buf);
                if (done) {
                    c.active = false;
                    // Stored first, so that a GET after the report already agrees.
                    ucQuarnStore(598, g, 0, nullptr);
                    _out->send(598, g, 0);
                }
            } else if (format != 0 && count % 1000 == 0) {
                // Counter blocks are rare: with a 10 ms pause every 20 rounds, 1000 rounds take
                // about half a second or more.
                const int32_t src = c.source;
                if (src == 3) {
                    int32_t w[26] = {0};
                    auto base = [] { return 100 + 15.0 * r() / simrandom::R_MAX; };
                    w[0] = toInt(base() * 8);
                    w[1] = toInt(base() * 5);
                    w[2] = toInt(base() * 6);
                    w[10] = toInt(base() * 2);
                    _out->send(dataAddress(i), 0, w, static_cast<int>(sizeof w), metadataTag);
                } else if (src == 4) {
                    int32_t w[24] = {0};
                    auto base = [] { return 250 + 25.0 * r() / simrandom::R_MAX; };
                    w[1] = toInt(base() * 10);
                    w[2] = toInt(base() * 7);
                    w[3] = toInt(base() * 8);
                    int n = format == 1 ? 8 : format == 2 ? 5 : 24;
                    _out->send(dataAddress(i), 0, w, n * 4, metadataTag);
                }
            }
        }

        count += 1;
        if (count % 2000 == 0 || (format != 0 && count % 20 == 0)) simSleep(10);
        lineFlag = lastScanOn && count % static_cast<uint32_t>(d1) == 0;
        if (lineFlag) cur += 1;
    }
}

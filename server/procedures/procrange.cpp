/*
 * Turns scan settings such as centre, rotation, pixel count and speed into the position, step and
 * timing registers of the scanner, and watches the output voltages. A client's change is stored,
 * put back if the scanner or the outputs forbid it, and otherwise leads to setRange, for some
 * settings by way of setGeometry. setRange first has calcSampleTime settle the time per pixel,
 * then works from the stored results, so that order matters. The sample-time procedure enters
 * setRange with one speed parameter as the driver, and go-to sends stored targets. The read-back
 * offsets are shared by the whole process: learned while the outputs are off and subtracted from
 * each reading.
 */
#include "server/procedures/procrange.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "base/algo.h"
#include "base/params.h"
#include "base/telegram.h"
#include "base/trace.h"
#include "server/engine/datamodel.h"
#include "server/engine/datascaling.h"
#include "server/engine/outputlimits.h"
#include "server/engine/prochelpers.h"
#include "server/engine/setpointunits.h"
#include "server/procedures/procchannel.h"
#include "server/procedures/procreg.h"
#include "server/procedures/procstartup.h"

namespace {

// Transfer-function settings that must stay put while the outputs are active.
const int deactAddrs[] = {Param::PiezoRangeCalX,
                          Param::PiezoRangeCalY,
                          Param::PiezoGainCalX,
                          Param::PiezoGainCalY,
                          Param::OutputsUnipolar,
                          Param::PiezoHysteresis,
                          0};

// Controller velocity and rate registers count in units of 2^-26 s (1.49 ns).
constexpr double VELOCITY_UNIT = 1.4901161193847656;
// 2^32 - 1, the full scale of the 32-bit acceleration step.
constexpr double ALL_BITS = 4294967295.0;

// Offsets of the X, Y and Z voltage read-back in microvolts. They are static because they must
// outlast the single telegram that updates them.
double _rbAdcOffsets[3] = {0, 0, 0};

// The list ends at its 0 entry, so a new address has to be placed before it.
bool isDeactAddr(int address) {
    for (const int* a = deactAddrs; *a; ++a) {
        if (*a == address) return true;
    }
    return false;
}

// Pixel clock in Hz from the clock period setting 52.
double pixelClock(int setting) {
    // The integer division drops the part below 1000: 150500 counts as 150 and gives about 6.67
    // MHz. Settings below 100000 give 10 MHz, the same as 100000 itself, so the result never
    // exceeds that.
    return setting >= 100000 ? 1e9 / (setting / 1000) : 1e7;
}

int modelValue(DataModel* model, int address) {
    // No model, or no such element, reads as 0.
    GenericDate* el = model ? model->getElement(address) : nullptr;
    return el ? el->getInt32(0) : 0;
}

int reportedValue(const UcTelegram* t) {
    if (t->OpCode == UC_ACK) return ucDataWords(t) >= 2 ? t->Data[1] : 0;
    return t->Data[0];
}

// floor(log2(x)) for positive x, -1 otherwise.
int log2Floor(long long x) {
    // The callers pass an int or the difference of two ints; if positive, either fits the unsigned
    // type.
    return x > 0 ? algoLogb(static_cast<unsigned>(x)) : -1;
}

}  // namespace

int isPointInPiezoRange(DataModel* model, const Point& p, bool) {
    // Returns 0 for a point inside the range, otherwise a sum of flags: 1 and 2 for X too low or
    // too high, 4 and 8 for Y. A tolerance of 10 is allowed at each edge. With ax = 1000, X may
    // run from -1010 to 1010, or from -10 when unipolar.
    const double ax = modelValue(model, 4146);
    const double ay = modelValue(model, 4147);
    const bool unipolar = modelValue(model, 46) != 0;
    const double lowX = unipolar ? -10 : -ax - 10;
    const double lowY = unipolar ? -10 : -ay - 10;
    int flags = 0;
    if (p.x < lowX) flags |= 1;
    if (p.x > ax + 10) flags |= 2;
    if (p.y < lowY) flags |= 4;
    if (p.y > ay + 10) flags |= 8;
    return flags;
}

// ---------------------------------------------------------------------------
// ProcCsRange

double ProcCsRange::rbAdcOffset(int axis) {
    // The axis is not checked; it must be 0, 1 or 2.
    return _rbAdcOffsets[axis];
}

void ProcCsRange::resetRbAdcOffsets() {
    std::fill(_rbAdcOffsets, _rbAdcOffsets + 3, 0.0);
}

bool ProcCsRange::scannerRunning(const DataModel* csImage) {
    // Without an image or a scan state the scanner counts as not running. Either of the bits 2 and
    // 4 means it runs.
    const GenericDate* el = csImage ? csImage->getElement(Param::ScanState) : nullptr;
    return el && el->getArraySize() > 0 && (el->getInt32(0) & 6) != 0;
}

bool ProcCsRange::scannerLocked(const DataModel* csImage) {
    const GenericDate* el = csImage ? csImage->getElement(Param::ScanState) : nullptr;
    // Unlike scannerRunning this asks whether the entry is valid, so a scan state not marked valid
    // does not lock the settings.
    return el && el->getValid(0) && (el->getInt32(0) & 6) != 0;
}

void ProcCsRange::processCsTelegram(const UcTelegram* telegram, int) {
    if (telegram->OpCode != UC_SET || ucDataWords(telegram) < 1) {
        return refuse(telegram, "unexpected telegram");
    }
    const int a = telegram->Addr;
    const int index = telegram->Index;
    int v = telegram->Data[0];
    const bool locked = scannerLocked(_csImage);
    const bool outputsActive = val(Param::OutputActive) != 0;
    const bool keepSize = val(Param::ScanKeepSize) != 0;
    finish();
    // The old value has to be read before the store below, because a refused change is undone with
    // it.
    const int old = val(a, index);

    // Limits are applied before storing, so the calculations work with values in range and the
    // client gets back the limited one.
    if (a == Param::ScanLines || a == Param::ScanPixels) v = std::min(std::max(v, 1), 5000);
    if (a == Param::ScanPixelSize) v = std::max(v, 1);
    if (a == Param::PiezoRangeCalX || a == Param::PiezoRangeCalY)
        v = std::min(std::max(v, 0), 32767);
    store(a, v, index, CsSide);

    int refusal = 0;
    // Active outputs outrank a running scan when both forbid the change. Path inputs are let
    // through during a scan.
    if (outputsActive && isDeactAddr(a)) {
        refusal = 3;
    } else if (locked && a != Param::PathXIn && a != Param::PathYIn) {
        refusal = 256;
    }
    if (refusal) {
        // Puts the previous value back and tells the clients, so they do not go on showing the
        // refused one.
        storeAndSend(a, old, index, CsSide);
        postMessage(refusal, -1);
        return;
    }

    switch (a) {
        case Param::ScanCentreX:
        case Param::ScanCentreY:
        case Param::ScanRotation:
        case Param::ScanAccel:
        case Param::ScanOverscan:
        case Param::ScanPixelSize:
            // With -1 as address the speed parameter named by ScanSpeedMode decides the timing.
            setRange(-1, -1);
            break;
        case Param::ScanLines:
        case Param::ScanPixels:
            // With the size kept, a new count changes the pixel size. Otherwise the pixel size
            // stays and the scan range follows the count.
            if (keepSize) {
                setGeometry(telegram);
            } else {
                setRange(-1, -1);
            }
            break;
        case Param::ScanRangeX:
        case Param::ScanRangeY:
        case Param::ScanSquare:
            setGeometry(telegram);
            break;
        case Param::OutputsUnipolar:
        case Param::PiezoHysteresis:
        case Param::PiezoRangeCalX:
        case Param::PiezoRangeCalY:
        case Param::PiezoGainCalX:
        case Param::PiezoGainCalY:
        case Param::PiezoCalPoints:
        case Param::HysteresisX:
        case Param::HysteresisY:
            OutputLimits(*this).changePiezoTransferFct();
            break;
        case Param::ScanCentreAbsX:
        case Param::ScanCentreAbsY:
            setScanOriginAbs(telegram);
            break;
        case Param::ScanRotateBy:
            // In 64 bits: a client's increment near the end of int must not overflow.
            sendAt(Param::ScanRotation,
                   static_cast<int>((static_cast<int64_t>(v) + val(Param::ScanRotation)) % 65536));
            // The rotation above is kept within one turn of 65536 units: 60000 turned by 10000
            // becomes 4464. The increment then returns to 0, and the resulting rotation is sent in
            // place of the usual echo.
            storeAndSend(Param::ScanRotateBy, 0, index, CsSide);
            setRange(-1, -1);
            sendForced(Param::ScanRotation, 0, BothSides);
            return;
        case Param::ScanRate: {
            v = std::min(v, 400000);
            // The register counts in velocity units: a rate of 1000 becomes 671089. The limit of
            // 400000 keeps the result near 2.7e8.
            sendAt(Param::ScanRateReg, static_cast<int>(algoNearestU(v * 1000.0 / VELOCITY_UNIT)));
            sendAt(Param::ScanRate, v, index);
            return;
        }
        case Param::JogYUp:
        case Param::JogYDown:
        case Param::JogXLeft:
        case Param::JogXRight: {
            // v says just whether to jog; the distance comes from ScanJogStep. A 0 goes on to the
            // plain echo below.
            if (v == 0) break;
            // In 64 bits and saturated: a jog past the end of int stops at it.
            const int64_t step = val(Param::ScanJogStep);
            int64_t x = val(Param::ScanPosX), y = val(Param::ScanPosY);
            if (a == Param::JogYUp) y += step;
            if (a == Param::JogYDown) y -= step;
            if (a == Param::JogXLeft) x -= step;
            if (a == Param::JogXRight) x += step;
            sendAt(Param::ScanTargetX, procSat(x));
            // Target Y is forced, so it goes out after X even when the jog moved X alone.
            store(Param::ScanTargetY, procSat(y), 0, BothSides);
            sendForced(Param::ScanTargetY, 0, BothSides);
            return;
        }
        case Param::PathXIn:
        case Param::PathYIn:
            sendAt(a == Param::PathXIn ? Param::PathX : Param::PathY, v, index);
            return;
        default:
            return refuse(telegram, "address not served by the scan range");
    }
    // Cases that leave the switch by break end here, and the stored value, limits included, is
    // sent to both sides even if it did not change.
    sendForced(a, index, BothSides);
}

bool ProcCsRange::calcSampleTime(int a, int b) {
    // An address of 0 or below means no particular parameter was set, so the speed mode picks the
    // one that stays fixed while the others are recalculated.
    if (a <= 0) {
        static const int drivers[4] = {Param::ScanTicksPerPixel, Param::ScanSpeed,
                                       Param::ScanLineRate, Param::ScanFrameTime};
        const int mode = val(Param::ScanSpeedMode);
        a = mode >= 0 && mode < 4 ? drivers[mode] : 4128;
        b = val(a);
    }
    if (a != Param::ScanTicksPerPixel && a != Param::ScanSpeed && a != Param::ScanLineRate &&
        a != Param::ScanFrameTime) {
        postMessage(MSG_ASSERTION, -1);
        traceError(false, "Procedure %d: scan speed driven by Addr=%d", number(), a);
        return false;
    }
    const int lines = val(Param::ScanLines), n = val(Param::ScanPixels),
              p = val(Param::ScanPixelSize);
    const double acc = val(Param::ScanAccel) * 100000.0;
    const double f = pixelClock(val(Param::AdSampleClk));
    // No time per pixel can be derived from these. Returning true lets setRange go on with the
    // stored timing.
    if (n == 0 || p == 0 || (a == Param::ScanTicksPerPixel && b == 0)) return true;
    // A velocity, line rate or frame time of 0 names no speed; keep the present one.
    if (traceError(b != 0, "Scan speed parameter %d of 0 ignored", a)) return true;

    double t = 0;
    if (a == Param::ScanTicksPerPixel) {
        // t is the time per pixel in seconds, whichever parameter drives it. 1000 ticks at 10 MHz
        // are 100 microseconds.
        t = b / f;
    } else if (a == Param::ScanSpeed) {
        t = static_cast<double>(p) / b;
    } else {
        if (a == Param::ScanFrameTime) {
            // Frame time is in milliseconds and covers each line forth and back, the line rate in
            // thousandths of a hertz. 256 lines in 256000 ms give a rate of 1000, one line forth
            // and back per second.
            b = algoNearest(1000000.0 * lines / b);
            if (traceError(b != 0, "Frame time gives a line rate of 0")) return true;
        }
        // Time for one direction of a line: a rate of 1000 gives 0.5 s.
        const double l = 500.0 / b;
        t = l * 0.5 / (n + 1);
        if (acc > 0) {
            // The line time is t * (n + 1) plus two ramps of v / acc with v = p / t, which is a
            // quadratic equation in t. The larger root gives the slower movement. For g of 1 or
            // more there is no real root, and t stays at the middle value l / (2 (n + 1)).
            const double g = 8.0 * p * (n + 1) / (acc * l * l);
            if (g < 1) t *= 1 + std::sqrt(1 - g);
        } else {
            // Without acceleration there are no ramps, so the pixels share the whole line time.
            t *= 2;
        }
    }
    // A pixel lasts at least one clock tick, and the velocity p / t stays at or below 4e7. If this
    // limit takes effect, the client is told by message 259.
    const double floorT = std::max(1 / f, p / 4e7);
    if (t < floorT) {
        t = floorT;
        postMessage(259, -1);
    }
    const int ticks = algoNearest(f * t);
    const double v = p / t;
    // The line time includes the ramps at both ends. Speed, line rate and frame time are all
    // derived from the final t, so they agree with each other even after the limit was applied.
    const double lineTime = t * (n + 1) + (acc > 0 ? 2 * v / acc : 0);
    sendAt(Param::ScanTicksPerPixel, ticks);
    sendAt(Param::ScanSpeed, algoNearest(v));
    sendAt(Param::ScanVelocity, static_cast<int>(algoNearestU(v * 10 / VELOCITY_UNIT)));
    sendAt(Param::ScanLineRate, algoNearest(500 / lineTime));
    sendAt(Param::ScanFrameTime, algoNearest(lines * 2000 * lineTime));
    // Comes last because it divides by the scan speed sent just above.
    calcAccel();
    return true;
}

bool ProcCsRange::setRange(int address, int value) {
    if (!calcSampleTime(address, value)) return true;
    const int rot = val(Param::ScanRotation);
    const double cx = val(Param::ScanCentreX), cy = val(Param::ScanCentreY);
    const int ox0 = val(Param::ScanOriginX), oy0 = val(Param::ScanOriginY);
    const int m = val(Param::ScanLines), n = val(Param::ScanPixels),
              square = val(Param::ScanSquare);
    const double p = val(Param::ScanPixelSize);
    const int ticks = val(Param::ScanTicksPerPixel);
    const int accel = val(Param::ScanAccel), overscan = val(Param::ScanOverscan);
    const double f = pixelClock(val(Param::AdSampleClk));

    // Velocity that the whole number of ticks really gives, which can differ slightly from the one
    // asked for.
    const double v = ticks != 0 ? f * p / ticks : 0;
    // The samples averaged per pixel are a power of two that fits into the ticks left after the
    // skipped ones. 1000 ticks less 100 skipped leave 900, so w is 9 and 512 samples are taken.
    const int w = log2Floor(static_cast<long long>(ticks) - val(Param::ScanTicksSkipped));
    const double samples = std::ldexp(1.0, w);

    // Overscan distance: the ramp length v^2 / (2 a), scaled by the overscan percentage up to 100.
    // It is 0 without acceleration or overscan.
    const double c = (accel >= 1 ? v * 0.00001 / accel : 0) * v * 0.5 *
                     (overscan >= 1 ? std::min(overscan, 100) / 100.0 : 0);
    // Fraction of a pixel by which the first sample is moved: half of the ticks not sampled, plus
    // the overscan in pixels. 1000 ticks with 512 samples contribute 0.244.
    const double frac = (ticks != 0 ? (ticks - samples) * 0.5 / ticks : 0) + (p != 0 ? c / p : 0);

    // Start of the first line relative to the scan centre, before rotation. X begins at the left
    // edge less the overscan, while Y is the middle of the first line: 3 lines with a pixel size
    // of 10 lie at -10, 0 and 10.
    const double x0 = -0.5 * n * p - c;
    const double y0 = 0.5 * (1 - m) * p;
    // 2 pi / 65536, so 65536 rotation units make a full turn.
    const double theta = rot * 9.587379924285257e-05;
    const double cs = std::cos(theta), sn = std::sin(theta);
    const double xs = x0 * cs - y0 * sn, ys = x0 * sn + y0 * cs;
    const double lineX = -p * sn, lineY = p * cs;
    const double pixX = p * cs, pixY = p * sn;
    // The second corner is the far end of the first line, the point (-x0, y0) rotated. If the line
    // step has no whole unit along an axis, the first line runs parallel to the other axis, and
    // the coordinate is taken from the start so that both ends match exactly.
    const double ya = algoNearest(lineX) != 0 ? y0 * cs - x0 * sn : ys;
    const double xa = algoNearest(lineY) != 0 ? -x0 * cs - y0 * sn : xs;
    const double sx = xs + cx, sy = ys + cy, ax = xa + cx, ay = ya + cy;

    // The axis with the larger share of the pixel step is the fast one; at equal shares it is X.
    const bool fastY = std::fabs(pixX) < std::fabs(pixY);
    const double d = fastY ? pixY : pixX;
    // d keeps its sign, so adding the shift at the start and subtracting it at the end moves both
    // inwards whichever way the line runs.
    const double shift = d * frac;
    const double lineStart = (fastY ? sy : sx) + shift;
    const double lineEnd = (fastY ? ay : ax) - shift;

    double lengths[4] = {n * p * 10, m * p * 10, (cx + ox0) * 10, (cy + oy0) * 10};
    int unit = 380;
    auto tooLong = [&lengths] {
        for (double l : lengths) {
            if (std::fabs(l) > 1073741824.0) return true;
        }
        return false;
    };
    // All four lengths share one unit and are divided together until the largest is at most 2^30,
    // which fits an int. A length of 2e9 becomes 2e6 with unit 381.
    while (tooLong()) {
        for (double& l : lengths) l /= 1000;
        ++unit;
    }
    _scannerMd.addDate(MetaKey::DataOrder, 4);
    _scannerMd.addDate(MetaKey::FixXY, square != 0 ? 1 : 0);
    _scannerMd.addDate(MetaKey::DataRangeX, n);
    _scannerMd.addDate(MetaKey::DataRangeY, m);
    _scannerMd.addDate(MetaKey::DataTriggerAux, 1);
    _scannerMd.addDate(MetaKey::DataUnitX, unit);
    // Relies on the four metadata keys from DataPhysX onwards being consecutive, in the order of
    // lengths.
    for (int i = 0; i < 4; ++i) _scannerMd.addDate(MetaKey::DataPhysX + i, algoNearest(lengths[i]));
    _scannerMd.addDate(MetaKey::DataRotation, rot);
    _scannerMd.addDate(MetaKey::DataScanSpeed, algoNearest(10 * v));

    storeAndSend(Param::ScanCorner1X, algoNearest(sx), 0, BothSides, _scannerMd);
    sendAt(Param::ScanCorner1Y, algoNearest(sy));
    sendAt(Param::ScanCorner2X, algoNearest(ax));
    sendAt(Param::ScanCorner2Y, algoNearest(ay));
    // Steps are sent as fixed-point numbers with 10 fractional bits, so a step of 1.5 becomes
    // 1536.
    sendAt(Param::ScanLineStepX, algoNearest(lineX * 1024));
    sendAt(Param::ScanLineStepY, algoNearest(lineY * 1024));
    sendAt(Param::ScanLineStart, algoNearest(lineStart));
    sendAt(Param::ScanLineEnd, algoNearest(lineEnd));
    sendAt(Param::ScanPixelStep, algoNearest(std::fabs(d) * 1024));
    sendAt(Param::ScanAvgShift, w);
    // Bit 0 is set when Y is the fast axis, bit 1 when the line runs towards lower values. A
    // rotation by half a turn gives 2.
    sendAt(Param::ScanFastAxis, (d < 0 ? 2 : 0) + (fastY ? 1 : 0));
    // The range is sent back as count times pixel size, so clients see the size really scanned.
    sendAt(Param::ScanRangeX, algoNearest(n * p));
    sendAt(Param::ScanRangeY, algoNearest(m * p));

    const int scanChannels = DataScaling(*this).findChannelsByTrgType(1, -1);
    const int shiftMax = log2Floor(ticks);
    for (int i = 0; i < valueCount(Param::ChanPoints); ++i) {
        if (!((scanChannels >> (i % 32)) & 1)) continue;
        sendAt(Param::ChanPoints, static_cast<int>(samples), i);
        // A channel with ChanAvgMax set takes the largest exponent that fits the ticks per pixel;
        // others keep their own up to that limit. With 1000 ticks the limit is 9, so 12 becomes 9.
        // The lower bound of 0 covers a pixel without ticks.
        const int limit = val(Param::ChanAvgMax, i) != 0 ? 100000 : val(Param::ChanAverage, i);
        sendAt(Param::ChanAverage, std::max(0, std::min(shiftMax, limit)), i);
    }
    updateMfm();
    return true;
}

bool ProcCsRange::setGeometry(const UcTelegram* telegram) {
    // Keeps the scan range and derives the pixel size and counts from it in whole numbers. A width
    // of 10000 over 300 pixels gives a pixel size of 33, and setRange then reports a range of
    // 9900.
    const int a = telegram->Addr;
    const int width = val(Param::ScanRangeX), height = val(Param::ScanRangeY),
              m = val(Param::ScanLines), n = val(Param::ScanPixels);
    int lines = 0, pixels = 0, p = 0;
    if (val(Param::ScanSquare) != 0) {
        // A square scan has one count and one extent. The count comes from the lines if they were
        // changed, otherwise from the pixels; the extent is the width if that was changed,
        // otherwise the height.
        const int k = a == Param::ScanLines ? m : n;
        const int extent = a == Param::ScanRangeX ? width : height;
        if (k != 0) {
            p = extent / k;
            lines = pixels = k;
        }
    } else if (a == Param::ScanPixels) {
        if (n != 0) {
            p = width / n;
            pixels = n;
            // The other count is the number of whole pixels that fit its extent. If the pixel size
            // came out as 0, both counts are made equal instead of dividing by it.
            lines = p != 0 ? height / p : n;
        }
    } else if (m != 0) {
        p = height / m;
        lines = m;
        pixels = p != 0 ? width / p : m;
    }
    // Stored without sending so that setRange calculates with the new values. They are sent
    // afterwards, forced because they already match what is stored.
    store(Param::ScanLines, lines, 0, BothSides);
    store(Param::ScanPixels, pixels, 0, BothSides);
    store(Param::ScanPixelSize, p, 0, BothSides);
    const bool result = setRange(-1, -1);
    sendForced(Param::ScanPixelSize, 0, BothSides);
    sendForced(Param::ScanPixels, 0, BothSides);
    sendForced(Param::ScanLines, 0, BothSides);
    return result;
}

void ProcCsRange::setScanOriginAbs(const UcTelegram* telegram) {
    // The centre is relative to the origin, so the origin is taken off in 64 bits and the result
    // saturated.
    const int64_t v = telegram->Data[0];
    if (telegram->Addr == Param::ScanCentreAbsX)
        sendAt(Param::ScanCentreX, procSat(v - val(Param::ScanOriginX)));
    if (telegram->Addr == Param::ScanCentreAbsY)
        sendAt(Param::ScanCentreY, procSat(v - val(Param::ScanOriginY)));
    setRange(-1, -1);
}

void ProcCsRange::updateMfm() {
    // A line rate of 0 would be divided by below, so it counts as 1.
    const double r = std::max(val(Param::ScanLineRate), 1);
    const double e = val(Param::ZSampleExp);
    // Sampling periods of 2.5 * 2^e microseconds against the line rate, rounded up. A rate of 100
    // with e = 0 gives 4, a rate of 1000 gives 1.
    const double k = std::ceil(1e6 / (2.5 * std::pow(2.0, e)) / (r / 1000) / 1e6);
    // A result that is not finite or does not fit an int becomes 1.
    const int divider = procFinite(k, "Line divider") && k < 2147483647.0 ? static_cast<int>(k) : 1;
    store(Param::MfmLineDivider, std::max(divider, 1), 0, BothSides);
    sendForced(Param::MfmLineDivider, 0, BothSides);
}

void ProcCsRange::calcAccel() {
    const int a = val(Param::ScanAccel);
    int step = -1;  // all bits: no acceleration
    if (a > 0) {
        // A scan speed of 0 gives infinity, which fails both tests below and leaves all bits set.
        // An acceleration of 1 at a speed of 1000000 gives 1374.
        const double x = procDivide(a * 100000.0, val(Param::ScanSpeed), INFINITY, "Acceleration") /
                         312500 * ALL_BITS;
        if (x < 1) {
            step = 1;
        } else if (x <= ALL_BITS) {
            // The detour through uint32_t keeps the bit pattern of steps above the int range.
            step = static_cast<int>(static_cast<uint32_t>(x));
        }
    }
    sendAt(Param::ScanAccelStep, step);
}

void ProcCsRange::processUcTelegram(const UcTelegram* telegram) {
    finish();
    const int a = telegram->Addr;
    const int index = telegram->Index < 0 ? 0 : telegram->Index;
    if (ucDataWords(telegram) < 1) {
        traceError(false, "Procedure %d: unexpected reply", number());
        return;
    }
    const int v = reportedValue(telegram);
    if (a == Param::ScanOriginX || a == Param::ScanOriginY) {
        storeAndSend(a, v, index, BothSides);
        // The scan metadata contains the origin, so a new one needs a new range, though not while
        // a scan is locked in.
        if (!scannerLocked(_csImage)) setRange(-1, -1);
    } else if (a >= Param::OutVoltX && a <= Param::OutVoltZ) {
        checkReadback(telegram, a - Param::OutVoltX, v);
    } else {
        traceError(false, "Procedure %d: unexpected reply", number());
    }
}

void ProcCsRange::checkReadback(const UcTelegram*, int axis, int u) {
    // c is the reading with the learned offset removed. Clients get both the raw and the corrected
    // voltage.
    const int c = algoNearest(u - _rbAdcOffsets[axis]);
    storeAndSend(Param::OutVoltX + axis, u, 0, CsSide);
    storeAndSend(Param::OutVoltDevX + axis, c, 0, CsSide);
    if (val(Param::OutputActive) == 0) {
        // With the outputs off the reading is pure offset, so a tenth of it is taken into the
        // running average. Two readings of 1000 move an offset of 0 to 100 and then 190. The
        // result is held within 0.1 V either way.
        const double avg = 0.9 * _rbAdcOffsets[axis] + 0.1 * u;
        _rbAdcOffsets[axis] = std::min(std::max(avg, -100000.0), 100000.0);
        return;
    }
    bool violation = false;
    const char* what = nullptr;
    if (axis < 2) {
        const int lo = val(axis == 0 ? Param::PiezoMinX : Param::PiezoMinY),
                  hi = val(axis == 0 ? Param::PiezoMaxX : Param::PiezoMaxY);
        // The limits are in counts of 3276.8 per volt and c is in microvolts. A margin of 2 V on
        // either side allows for read-back error.
        violation = c < lo * 1e6 / 3276.8 - 2000000 || c > hi * 1e6 / 3276.8 + 2000000;
        what = axis == 0 ? "X scan voltage caused violation of output limits"
                         : "Y scan voltage caused violation of output limits";
    } else {
        const double h = SetpointUnits(*this).pm2V_Z(val(Param::ZPiezoUpper));
        // Without bipolar Z output the lower limit is 0 V, before the same margin of 2 V is taken
        // off.
        const double low = val(Param::ZBipolar) != 0 ? -h * 1e6 / 52428.7 : 0;
        violation = c < low - 2000000 || c > h * 1e6 / 52428.7 + 2000000;
        what = "feedback voltage caused violation of output limits";
    }
    if (!violation) return;
    traceError(false, "%s", what);
    traceError(false, "Voltage: %fV", c / 1e6);
    postMessage(1536, -1);
    UcTelegram off{};
    // Switches the outputs off as a client's telegram would. Both procedures are run directly with
    // the same telegram, and each needs this procedure's context before it can process it.
    ucBuild(&off, UC_SET, Param::OutputEnable, 0, 0, {0});
    ProcCsReg reg(1);
    reg.setContext(&context());
    reg.processCsTelegram(&off, 0);
    ProcCsStartup startup(1);
    startup.setContext(&context());
    startup.processCsTelegram(&off, 0);
}

// ---------------------------------------------------------------------------
// ProcCsSmpTm

void ProcCsSmpTm::processCsTelegram(const UcTelegram* telegram, int) {
    if (telegram->OpCode != UC_SET || ucDataWords(telegram) < 1) {
        return refuse(telegram, "unexpected telegram");
    }
    finish();
    if (scannerRunning(_csImage)) {
        // A running scan keeps its timing. The stored value is sent again, forced, so the client
        // drops the one it tried to set.
        sendForced(telegram->Addr, telegram->Index, BothSides);
        postMessage(256, -1);
        return;
    }
    // The parameter the client set becomes the driver itself, whatever ScanSpeedMode says.
    setRange(telegram->Addr, telegram->Data[0]);
}

void ProcCsSmpTm::processUcTelegram(const UcTelegram* telegram) {
    finish();
    if (telegram->Addr != Param::ScanState || ucDataWords(telegram) < 1) {
        return refuse(telegram, "unexpected report");
    }
    const int index = telegram->Index < 0 ? 0 : telegram->Index;
    const int v = reportedValue(telegram);
    // The controller already knows its state, so its image is updated without sending. The client
    // image is what scannerRunning and scannerLocked read, so this report is what locks and
    // unlocks the scan settings.
    store(Param::ScanState, v, index, UcSide);
    storeAndSend(Param::ScanState, v, index, CsSide);
}

// ---------------------------------------------------------------------------
// ProcCsGoto

void ProcCsGoto::processCsTelegram(const UcTelegram* telegram, int) {
    finish();
    if (telegram->OpCode != UC_SET || ucDataWords(telegram) < 1) {
        return refuse(telegram, "unexpected telegram");
    }
    const int a = telegram->Addr;
    if (a == Param::ScanTargetX || a == Param::ScanTargetY) {
        // Setting a target moves nothing yet: it stays on the client side until GotoStart.
        storeAndSend(a, telegram->Data[0], telegram->Index, CsSide);
    } else if (a == Param::GotoStart) {
        // A running scan is reported ahead of inactive outputs. In both cases the controller gets
        // no target.
        if (ProcCsRange::scannerRunning(_csImage)) {
            postMessage(256, -1);
        } else if (val(Param::OutputActive) == 0) {
            postMessage(2, -1);
        } else {
            // Passes the targets collected from earlier telegrams on to the controller, X before
            // Y.
            storeAndSend(Param::ScanTargetX, val(Param::ScanTargetX), 0, UcSide);
            storeAndSend(Param::ScanTargetY, val(Param::ScanTargetY), 0, UcSide);
        }
    } else {
        refuse(telegram, "address not served by go-to");
    }
}

// ---------------------------------------------------------------------------
// Makers

Procedure* mpCsRange(int procNo, int seqIndex) {
    return makeAt0<ProcCsRange>(procNo, seqIndex);
}
Procedure* mpCsSmpTm(int procNo, int seqIndex) {
    return makeAt0<ProcCsSmpTm>(procNo, seqIndex);
}
Procedure* mpCsGoto(int procNo, int seqIndex) {
    return makeAt0<ProcCsGoto>(procNo, seqIndex);
}

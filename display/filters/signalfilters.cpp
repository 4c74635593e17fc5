// Filters of the collection that work sample by sample on the values:
// amplitude modulation, block reversal, derivative, arc cosine, the rate
// counter and the Tavix pass-through.
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>

#include "base/algo.h"
#include "display/detail/filterloops.h"
#include "display/filters/ugfilter.h"
#include "util/qthelpers.h"
#include "util/unitedit.h"

namespace {

// Value filters compute each block into a buffer of their own and hand it to GPlugin::setData,
// while their setters adapt the scale and unit announced downstream to the changed values. The
// modulator's sample counter and the derivative's last values carry over from block to block, so
// those filters depend on blocks arriving in stream order. The counter filter breaks this pattern:
// setData only counts, and a timer sends the result.
constexpr double TWO_PI = 6.283185307179586;
// Largest signed 48-bit number; the smallest is -MAX48 - 1.
constexpr long long MAX48 = (1LL << 47) - 1;

// Cuts the fraction off toward zero, unlike nearestSaturated. The limits are tested first because
// converting a double outside the int range is undefined.
int saturate(double v) {
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<int>(v);
}

// algoNearest for finite values: clamped into the int range, then rounded.
inline int nearestSaturated(double v) {
    return ugNearest(std::clamp(v, -2147483648.0, 2147483647.0));
}

// A raised panel holding one row with a "Bypass" check box, checked.
QFrame* bypassFrame(QWidget* parent, QCheckBox** bypass, QHBoxLayout** row) {
    // The check box and the row belong to the frame, so a caller that deletes the frame must not
    // delete them separately.
    auto* frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    auto* outer = new QVBoxLayout(frame);
    qth_setLayoutParams(outer, 0, 0);
    *row = new QHBoxLayout;
    qth_setLayoutParams(*row, 0, GPlugin::controlSpacing());
    outer->addLayout(*row);
    *bypass = new QCheckBox(QObject::tr("Bypass"), frame);
    (*bypass)->setChecked(true);
    (*row)->addWidget(*bypass);
    return frame;
}

}  // namespace

// --------------------------------------------------------------- ArcosFilter

ArcosFilter::ArcosFilter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &ugfilter::arcosFilterType) {}

void ArcosFilter::setDataPhysVal(int p) {
    physVal = p;
    // While active, the output counts thousandths of a degree, so a fixed 1000 replaces the
    // incoming value, which is kept for setData and for the return to pass-through.
    GPlugin::setDataPhysVal(active ? 1000 : p);
}

void ArcosFilter::setDataOffsetVal(int o) {
    offsetVal = o;
    GPlugin::setDataOffsetVal(active ? 0 : o);
}

void ArcosFilter::setDataUnitVal(int u) {
    const bool was = active;
    // This unit code alone switches the conversion on; streams with other units pass unchanged.
    active = u == 0xA80;
    if (active) {
        GPlugin::setDataUnitVal(0x980);
    } else {
        // Setters called while active sent on 1000 and 0, so the stored originals must be
        // announced again when the conversion ends.
        if (was) {
            GPlugin::setDataPhysVal(physVal);
            GPlugin::setDataOffsetVal(offsetVal);
        }
        GPlugin::setDataUnitVal(u);
    }
}

void ArcosFilter::setData(const int* data, int count, int index) {
    if (!active || count <= 0) {
        GPlugin::setData(data, count, index);
        return;
    }
    out.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        double c = (static_cast<double>(data[i]) + offsetVal) / physVal;
        // 0 / 0 (no PhysVal and a value at the offset) counts as the zero angle.
        if (std::isnan(c)) c = 1;
        // Noise can push the ratio past 1, and a PhysVal of 0 makes it infinite; acos would give
        // NaN for both. With offset 0 and PhysVal 1000, a value of 0 gives 90000 and -1000 gives
        // 180000.
        c = std::clamp(c, -1.0, 1.0);
        out[static_cast<size_t>(i)] = static_cast<int>(std::acos(c) / M_PI * 180000);
    }
    GPlugin::setData(out.data(), count, index);
}

// --------------------------------------------------------------- TavixFilter

TavixFilter::TavixFilter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &ugfilter::tavixFilterType) {}

// ------------------------------------------------------------------ AmFilter

AmFilter::AmFilter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &ugfilter::amFilterType) {
    QHBoxLayout* row = nullptr;
    frame = bypassFrame(parent, &bypass, &row);
    row->addWidget(new QLabel(tr("fmod[Hz]:"), frame));
    // Static, so that the address handed to the edit stays valid after the constructor returns.
    static const bool optionsFlag = true;
    fmodEdit = new UnitEdit(frame, UnitEdit::InputPfShown, &optionsFlag, true, QString());
    fmodEdit->configure(QStringLiteral("Hz"), ' ', 1.0, 0.0, 0, 200000, false);
    // 60 pixels, or room for four digits with point and prefix (up to 200 kHz).
    fmodEdit->setFixedWidth(std::max(60, qth_fieldWidthFor(fmodEdit, QStringLiteral("888.8 kHz"))));
    fmodEdit->setValue(0);
    row->addWidget(fmodEdit);
    row->addStretch();
}

AmFilter::~AmFilter() {
    delete frame;
}

QWidget* AmFilter::getWidget() {
    return frame;
}

void AmFilter::setDataPhysX(int p) {
    dt = p / 1e9;
    GPlugin::setDataPhysX(p);
}

// Multiplies the samples by a cosine of the chosen frequency. The period is counted in samples: a
// PhysX of 1000 gives dt = 1e-6, so 1000 Hz means 1000 samples per cycle, and a sample half a
// cycle in changes its sign.
void AmFilter::setData(const int* data, int count, int index) {
    if (bypass->isChecked() || count <= 0) {
        GPlugin::setData(data, count, index);
        return;
    }
    // Without a sample time the period would be a division by zero; one second per sample is
    // assumed instead.
    if (dt == 0) dt = 1;
    const double fmod = static_cast<double>(fmodEdit->getValue());
    // A frequency of 0 makes the period infinite and the angle 0, so the samples keep their
    // values.
    const double period = (1 / fmod) / dt;
    out.resize(static_cast<size_t>(count));
    // n runs on across blocks to keep the phase continuous at their borders; bypassed blocks do
    // not advance it.
    for (int i = 0; i < count; ++i, ++n)
        out[static_cast<size_t>(i)] = saturate(std::cos(TWO_PI * n / period) * data[i]);
    GPlugin::setData(out.data(), count, index);
}

// --------------------------------------------------------------- FswapFilter

FswapFilter::FswapFilter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &ugfilter::fSwapFilterType) {
    QHBoxLayout* row = nullptr;
    frame = bypassFrame(parent, &bypass, &row);
    row->addStretch();
}

FswapFilter::~FswapFilter() {
    delete frame;
}

QWidget* FswapFilter::getWidget() {
    return frame;
}

// Reverses within one block only and keeps its index: 1, 2, 3 at index 10 become 3, 2, 1 at index
// 10. The result therefore depends on how the stream is cut into blocks.
void FswapFilter::setData(const int* data, int count, int index) {
    if (bypass->isChecked() || count <= 0) {
        GPlugin::setData(data, count, index);
        return;
    }
    out.resize(static_cast<size_t>(count));
    filterloops::reverseCopy(out.data(), data, static_cast<size_t>(count));
    GPlugin::setData(out.data(), count, index);
}

// ---------------------------------------------------------- DerivativeFilter

DerivativeFilter::DerivativeFilter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &ugfilter::deriveFilterType) {}

void DerivativeFilter::init() {
    previous = 0;
    // Keeps the number of channels and clears only their history, so the next differences are
    // taken against 0.
    previousOf.assign(previousOf.size(), 0.0);
    GPlugin::init();
}

void DerivativeFilter::setDataEncoding(GPlugin::DataEncoding e) {
    // Bits 8 to 15 are masked out before the comparison; pointWords gets the whole encoding. Mode
    // 2 means that two words form one value.
    wordMode = (e & ~0xFF00) == GPlugin::Int48Raxi ? 2 : 1;
    channels = pointWords(e);
    // The history is restarted only when the channel count changes, so repeating an encoding does
    // not disturb a running stream.
    if (static_cast<int>(previousOf.size()) != channels) previousOf.assign(size_t(channels), 0.0);
    GPlugin::setDataEncoding(e);
}

void DerivativeFilter::setDataRangeX(int r) {
    rangeX = r;
    scaleStep();
    GPlugin::setDataRangeX(r);
}

void DerivativeFilter::setDataPhysX(int p) {
    physX = p;
    scaleStep();
    GPlugin::setDataPhysX(p);
}

void DerivativeFilter::setDataUnitX(int u) {
    unitX = u;
    scaleStep();
    GPlugin::setDataUnitX(u);
}

void DerivativeFilter::setDataUnitVal(int u) {
    // The incoming unit is only stored here; scaleStep announces the derived one in its place.
    unitVal = u;
    scaleStep();
}

// Works out the factor from a difference of neighbours to a slope, and the matching unit. The
// inputs arrive through separate setters in no fixed order, so each of them calls this again.
void DerivativeFilter::scaleStep() {
    // A range of 0 or 1 has no interval between points and would make the divisor zero or
    // negative.
    const long long divisor = static_cast<long long>(rangeX) - 1 > 0 ? rangeX - 1LL : 1;
    const long long step = physX / divisor;
    // A step of 0 has no reciprocal: scale and unit stay as they were.
    if (step != 0) {
        double factor = 1;
        algoGetBaseUnit(unitX, nullptr, &factor);
        double s = 1 / (static_cast<double>(step) * factor);
        int unit = unitVal;
        if (unitVal >= 0x100 && unitVal <= 0x1FF && unitX >= 0x400 && unitX <= 0x4FF) unit += 0xC00;
        // Each division by 1000 raises the unit code by one. A step of 200 with a factor of 1e-9
        // gives 5e6, which becomes 5 with the code raised by two. An infinite value would never
        // fall below the limit, hence the test.
        while (std::isfinite(s) && s > 1000) {
            s /= 1000;
            ++unit;
        }
        if (std::isfinite(s)) {
            scale = s;
            outUnit = unit;
        }
    }
    GPlugin::setDataUnitVal(outUnit);
}

void DerivativeFilter::setData(const int* data, int count, int index) {
    if (count <= 0) {
        GPlugin::setData(data, count, index);
        return;
    }
    if (channels > 1) {
        // Each channel of a point is differentiated on its own and the point
        // keeps its place: count points of channels words each.
        const size_t words = static_cast<size_t>(count) * static_cast<size_t>(channels);
        out.resize(words);
        for (size_t w = 0; w < words; ++w) {
            double& last = previousOf[w % static_cast<size_t>(channels)];
            out[w] = nearestSaturated((data[w] - last) * scale);
            last = data[w];
        }
        GPlugin::setData(out.data(), count, index);
        return;
    }
    if (wordMode == 1) {
        out.resize(static_cast<size_t>(count));
        const double s = scale;
        // The first word needs the last one of the block before; the others find their predecessor
        // inside the block. With previous 10 and scale 2, the words 13 and 18 give 6 and 10.
        out[0] = nearestSaturated((data[0] - previous) * s);
        filterloops::differences(out.data(), data, static_cast<size_t>(count), s);
        previous = data[count - 1];
        GPlugin::setData(out.data(), count, index);
        return;
    }
    // A trailing word without its partner is dropped.
    const int pairs = count / 2;
    out.resize(static_cast<size_t>(pairs) * 2);
    for (int k = 0; k < pairs; ++k) {
        const long long raw = (static_cast<long long>(data[2 * k] & 0xFFFFFF)) |
                              (static_cast<long long>(data[2 * k + 1] & 0xFFFFFF) << 24);
        // Restores the sign by subtracting 2^48 when bit 47 is set: two words of 0xFFFFFF read as
        // -1.
        const long long v = raw >= (1LL << 47) ? raw - (1LL << 48) : raw;
        long long r = algoNearestLongLong((static_cast<double>(v) - previous) * scale);
        // A scaled difference can exceed 48 bits; cutting it to two halves unclamped could flip
        // its sign.
        r = std::clamp(r, -MAX48 - 1, MAX48);
        previous = static_cast<double>(v);
        out[2 * static_cast<size_t>(k)] = static_cast<int>(r & 0xFFFFFF);
        // The upper byte of the high word repeats the sign, so the word is negative whenever the
        // value is.
        out[2 * static_cast<size_t>(k) + 1] =
            static_cast<int>(((r >> 24) & 0xFFFFFF) | (r < 0 ? 0xFF000000u : 0u));
    }
    GPlugin::setData(out.data(), pairs * 2, index);
}

// ------------------------------------------------------------- CounterFilter

CounterFilter::CounterFilter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &ugfilter::counterFilterType), timer(new QTimer(this)) {
    connect(timer, &QTimer::timeout, this, &CounterFilter::outputRate);
    timer->start(interval);
}

void CounterFilter::setOption(QString key, QString value) {
    if (key.toLower() != QLatin1String("exposure")) return;
    bool ok = false;
    const int ms = value.trimmed().toInt(&ok);
    // An interval below 1 is refused, since outputRate divides by it.
    if (!ok || ms < 1) return;
    interval = ms;
    timer->start(interval);
    // The override ignores its argument and sends on interval, which is why interval is set first.
    setDataPhysX(interval);
}

// The output is a stream of its own, one value per timer tick, so this and the following setters
// replace the incoming description with fixed values.
void CounterFilter::setDataOrder(GPlugin::DataOrder) {
    GPlugin::setDataOrder(GPlugin::Linear);
}
void CounterFilter::setDataEncoding(GPlugin::DataEncoding) {
    GPlugin::setDataEncoding(GPlugin::Int32);
}
void CounterFilter::setDataRangeX(int) {
    GPlugin::setDataRangeX(1);
}
void CounterFilter::setDataOffsetX(int) {
    GPlugin::setDataOffsetX(0);
}
void CounterFilter::setDataPhysX(int) {
    GPlugin::setDataPhysX(interval);
}
void CounterFilter::setDataPhysVal(int) {
    GPlugin::setDataPhysVal(1);
}
void CounterFilter::setDataRotation(int) {
    GPlugin::setDataRotation(0);
}
void CounterFilter::setDataUnitX(int) {
    GPlugin::setDataUnitX(0x47F);
}
void CounterFilter::setDataUnitVal(int) {
    GPlugin::setDataUnitVal(0x380);
}

void CounterFilter::setData(const int*, int count, int) {
    // Nothing is forwarded from here; the samples are only counted until the next tick.
    if (count > 0) accumulated += count;
}

void CounterFilter::outputRate() {
    const int rate = algoNearest(accumulated * 1000 / interval);
    GPlugin::setData(&rate, 1, outIndex);
    // Takes off just what the rounded rate stands for, so rounding errors do not add up. 100
    // samples in 300 ms give a rate of 333, which accounts for 99.9 samples; 0.1 stays for the
    // next tick.
    accumulated -= static_cast<double>(rate) * interval / 1000;
    // Wraps to 0 early enough that the index never overflows or turns negative.
    outIndex = (outIndex + 1) % 0x20000000;
}

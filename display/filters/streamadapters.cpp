// The stream-format adapters of the filter collection.
#include "display/filters/streamadapters.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "base/algo.h"
#include "display/detail/simd.h"
#include "display/detail/wordloops.h"
#include "display/filters/ugfilter.h"
#include "util/led.h"
#include "util/qthelpers.h"
#include "util/unitedit.h"

namespace {

// Converts blocks of 32-bit words on their way down a chain of display plugins, largely streams in
// which two words make one 48-bit value and bit 31 marks the higher word of a pair. Blocks enter
// through setData, and results leave through GPlugin::setData. Where a conversion changes the
// format, the setData... announcements for encoding, scale and range go on altered to match. A
// block may end in the middle of a pair, so several filters keep its last word for the next block
// and need the blocks in stream order. Filters that convert only one encoding must get
// setDataEncoding before the data.
constexpr unsigned HIGH = 0x80000000u;

// Bit 31 set means the higher word of a pair, clear the lower one; the pair filters find the
// alignment of a block from this bit alone.
bool isHigh(int w) {
    return (static_cast<unsigned>(w) & HIGH) != 0;
}
bool markerIn(int w) {
    // Bit 30 lies outside the 24 data bits of a word, so raxiValue drops it and the marker does
    // not change the value.
    return (w & 0x40000000) != 0;
}

int optionInt(const QString& value) {
    // A text that is not a number gives 0, so "visible" with such a text hides a frame.
    return value.trimmed().toInt();
}

int wrap(long long v) {
    // Keeps the low 32 bits, so an index that runs past the int range goes on from the negative
    // end: 2147483648 becomes -2147483648.
    return static_cast<int>(static_cast<unsigned long long>(v) & 0xFFFFFFFFull);
}

QFrame* panel(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    return frame;
}

// The 48-bit two's complement value of an Int48Raxi pair.
long long raxiValue(int low, int high) {
    // Each word gives its lower 24 bits; the flag bits above them are masked off. With all 48 data
    // bits set raw is 2^48 - 1, which is at least 2^47, so 2^48 is taken off and the value is -1.
    const long long raw = (static_cast<long long>(low) & 0xFFFFFF) |
                          ((static_cast<long long>(high) & 0xFFFFFF) << 24);
    return raw >= (1LL << 47) ? raw - (1LL << 48) : raw;
}

// v / 2^bits rounded toward zero, as the division does, for |v| <= 2^47.
long long dropLow(long long v, int bits) {
    // A plain right shift of a negative number rounds down: -5 >> 1 is -3. Shifting the magnitude
    // gives -2, the same as -5 / 2.
    return v < 0 ? -((-v) >> bits) : v >> bits;
}

int sext16(unsigned v) {
    // The cast through int16_t spreads the sign bit: 0xFFFF becomes -1 and 0x7FFF stays 32767.
    return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF));
}

}  // namespace

// ----------------------------------------------------------- SixtyFourFilter

SixtyFourFilter::SixtyFourFilter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &ugfilter::sixtyFourFilterType) {
    frame = panel(parent);
    auto* outer = new QVBoxLayout(frame);
    qth_setLayoutParams(outer, 0, 0);
    auto* row = new QHBoxLayout;
    qth_setLayoutParams(row, 0, controlSpacing());
    outer->addLayout(row);
    row->addWidget(new QLabel(tr("Window:"), frame));
    combo = new QComboBox(frame);
    combo->addItems(tr("Transparent,MSW,LSW").split(QLatin1Char(',')));
    combo->setCurrentIndex(mode);
    ugFitChoices(combo);
    row->addWidget(combo);
    row->addStretch();
    connect(combo, QOverload<int>::of(&QComboBox::activated), this,
            &SixtyFourFilter::filterFunctionChanged);
}

SixtyFourFilter::~SixtyFourFilter() {
    // The frame is a child of the parent widget and not of this plugin, so it has to be deleted
    // here; the widgets inside go with it. The other filters that have a frame do the same.
    delete frame;
}

QWidget* SixtyFourFilter::getWidget() {
    return frame;
}

void SixtyFourFilter::init() {
    GPlugin::init();
}

void SixtyFourFilter::filterFunctionChanged(int m) {
    // Only stored: the next block is the first to be treated in the new mode.
    mode = m;
}

void SixtyFourFilter::setData(const int* data, int count, int index) {
    if (mode == Transparent || count <= 0) {
        GPlugin::setData(data, count, index);
        return;
    }
    // A mode outside the three entries falls back to Transparent, and the combo box is set to
    // match so that it shows what is done with the data.
    if (mode != Msw && mode != Lsw) {
        mode = Transparent;
        combo->setCurrentIndex(Transparent);
        GPlugin::setData(data, count, index);
        return;
    }
    // lineStart may move the start forward to a cache line, so the buffer is longer than the
    // block; the 15 extra words are room for that shift.
    out.resize(static_cast<size_t>(count) + 8 + 15);
    int* words = simd::lineStart(out.data());
    // The pair loop takes the last word of the block before through p and leaves its own there, so
    // that a pair split between two blocks is still put together. This relies on consecutive
    // blocks.
    unsigned p = static_cast<unsigned>(previous);
    const size_t n =
        filterloops::pairWords(words, data, static_cast<size_t>(count), &p, mode == Msw);
    previous = static_cast<int>(p);
    GPlugin::setData(words, static_cast<int>(n), index);
}

// ----------------------------------------------------------- Map64to32Filter

Map64to32Filter::Map64to32Filter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &ugfilter::map64to32FilterType) {
    frame = panel(parent);
    auto* grid = new QGridLayout(frame);
    qth_setLayoutParams(grid, *_prefs->margin, controlSpacing());
    grid->addWidget(new QLabel(tr("Dropped"), frame), 0, 0);
    edit = new UnitEdit(frame, UnitEdit::InputPfShown, nullptr, true, QString());
    edit->configure(tr("bits"), 'X', 1, 0, 0, 34, false);
    edit->setValue(0);
    grid->addWidget(edit, 0, 1);
    caption = new QLabel(tr("Marker"), frame);
    grid->addWidget(caption, 0, 3);
    led = new Led(frame);
    led->setGreen(false);
    grid->addWidget(led, 0, 4);
    grid->setColumnStretch(2, 100);
    caption->hide();
    led->hide();
    // The edit's value is limited before it is narrowed to int, so mappingChanged gets 0 to 47,
    // the same range that setDropBits keeps. The start value is set before this connection and so
    // reaches no slot.
    connect(edit, &UnitEdit::changed, this,
            [this](Int64 v) { mappingChanged(static_cast<int>(std::clamp<Int64>(v, 0, 47))); });
}

Map64to32Filter::~Map64to32Filter() {
    delete frame;
}

QWidget* Map64to32Filter::getWidget() {
    return frame;
}

void Map64to32Filter::setOption(QString key, QString value) {
    key = key.toLower();
    if (key == QLatin1String("dropbits"))
        setDropBits(optionInt(value));
    else if (key == QLatin1String("visible"))
        frame->setVisible(optionInt(value) != 0);
}

void Map64to32Filter::showDropBits() {
    edit->setValue(dropBits);
}

void Map64to32Filter::setDropBits(int n) {
    // Beyond 47 bits nothing of a 48-bit value is left.
    n = std::clamp(n, 0, 47);
    // The count is taken over by the direct call below, whether or not the edit signals its
    // change; a second call with the same number does nothing.
    edit->setValue(n);
    mappingChanged(n);
}

void Map64to32Filter::mappingChanged(int n) {
    const bool changed = n != dropBits;
    dropBits = n;
    // While the filter is transparent the count is only kept. setDataEncoding calls calcMeta when
    // conversion begins, and the count takes effect then.
    if (changed && !transparent) calcMeta();
}

void Map64to32Filter::calcMeta() {
    int unit = unitVal;
    // Dropping bits makes the values smaller by 2^dropBits, so the scale shrinks with them: a
    // physVal of 1000 with 3 bits dropped gives 125. The unit may change too, as
    // algoRescaleUnitInt gets it by pointer.
    const double x = physVal / static_cast<double>(1LL << dropBits);
    const int scaled = algoRescaleUnitInt(x, &unit, true);
    // The GPlugin versions are named on purpose: the overrides of this class would store the
    // scaled numbers as those of the input and call calcMeta again without end.
    GPlugin::setDataUnitVal(unit);
    GPlugin::setDataPhysVal(scaled);
}

void Map64to32Filter::setDataEncoding(GPlugin::DataEncoding e) {
    // Bits 8 to 15 are left out of the comparison, so the pair encoding is recognised whatever
    // those bits hold.
    transparent = (e & ~0xFF00) != GPlugin::Int48Raxi;
    if (transparent) {
        GPlugin::setDataEncoding(e);
        return;
    }
    GPlugin::setDataEncoding(GPlugin::Int32);
    calcMeta();
}

void Map64to32Filter::setDataUnitVal(int u) {
    // The incoming unit is kept even while transparent, because the encoding may be announced
    // after it and calcMeta then needs it. setDataPhysVal does the same with the scale.
    unitVal = u;
    if (transparent)
        GPlugin::setDataUnitVal(u);
    else
        calcMeta();
}

void Map64to32Filter::setDataPhysVal(int p) {
    physVal = p;
    if (transparent)
        GPlugin::setDataPhysVal(p);
    else
        calcMeta();
}

void Map64to32Filter::updateCondition(int v) {
    caption->setVisible(v != 0);
    led->setVisible(v != 0);
}

// The quick way for a block whose dropBits stays the same from start to end. It returns false when
// a value does not fit in the output range or when eleven small values in a row call for dropBits
// 0. Until success is certain it works on local copies and leaves smallRun, carried and dropBits
// alone, so that setData can convert the same block again value by value.
bool Map64to32Filter::convertWhole(const int* data, int count, bool offset) {
    int run = smallRun;
    bool eleven = false;
    bool fits = true;
    int* o = out.data();
    if (offset) {
        // In an offset block the first word completes the pair whose lower word ended the block
        // before.
        const long long v = raxiValue(carried, data[0]);
        if (std::llabs(v) <= 1048575) {
            eleven = run + 1 >= 11;
            run = std::min(run + 1, 11);
        } else {
            run = 0;
        }
        const long long w = dropLow(v, dropBits);
        fits = std::llabs(w) <= 1073741823;
        *o++ = static_cast<int>(w);
    }
    const int* x = data + (offset ? 1 : 0);
    // Of 8 words in an offset block the first completes the carried pair, the last is kept for the
    // next block, and the 6 between make 3 pairs. With the carried one that gives 4 values, count
    // / 2 as in an aligned block.
    size_t pairs = static_cast<size_t>(count - (offset ? 2 : 0)) / 2;
    if (fits && dropBits == 0) {
        // With no bits dropped eleven small values change nothing: only the
        // count at the end is wanted, from the last pairs.
        if (!filterloops::raxiWords(o, x, pairs)) return false;
        size_t i = pairs;
        int tail = 0;
        while (i > 0 && tail < 11 && std::llabs(raxiValue(x[2 * i - 2], x[2 * i - 1])) <= 1048575) {
            --i;
            ++tail;
        }
        // If all pairs were small, they lengthen the run from before: 4 and then 3 small pairs
        // give 7. If a larger value came in between, only the small ones after it count. Either
        // way the run stops at 11.
        run = i == 0 ? std::min(run + tail, 11) : tail;
        pairs = 0;
    }
    // In pieces of 512 pairs, so that the small masks stay on the stack.
    constexpr size_t PIECE = 512;
    // One bit for each pair of the piece tells whether its value is small; smallRunAfter carries
    // the run on from these bits.
    uint64_t small[PIECE / 64];
    while (fits && pairs > 0) {
        const size_t k = std::min(pairs, PIECE);
        fits = filterloops::raxiPairs(o, x, k, dropBits, small);
        // With no bits dropped eleven small values change nothing.
        run = filterloops::smallRunAfter(small, k, run, dropBits != 0 ? &eleven : nullptr);
        // Eleven small values in a row take the dropped bits back to 0.
        if (eleven && dropBits != 0) return false;
        o += k;
        x += 2 * k;
        pairs -= k;
    }
    if (!fits || (eleven && dropBits != 0)) return false;
    // The state is stored only here, past the last return of false.
    smallRun = run;
    carried = offset ? data[count - 1] : 0;
    return true;
}

void Map64to32Filter::setData(const int* data, int count, int index) {
    if (transparent) {
        GPlugin::setData(data, count, index);
        return;
    }
    if (count > 0) {
        // The marker is read before the alignment is checked, so the LED also follows blocks that
        // convert nothing. The LED is touched only when the marker changes.
        const bool m = markerIn(data[count - 1]) || (count > 1 && markerIn(data[count - 2]));
        if (m != marker) {
            marker = m;
            led->setGreen(m);
        }
    }
    // Fewer than two words tell nothing of the alignment; a block that does
    // not start with a proper pair, or has an odd length, converts nothing.
    const bool offset = count >= 2 && isHigh(data[0]) && !isHigh(data[1]);
    // The first two words decide: low then high is aligned, high then low is offset by one word,
    // and two of the same kind are neither.
    const bool aligned = count >= 2 && !isHigh(data[0]) && isHigh(data[1]);
    if ((!offset && !aligned) || count % 2 != 0) {
        // The kept word is cleared, so it is not joined to a word that comes after the break. An
        // empty block still goes on with its index.
        carried = 0;
        GPlugin::setData(out.data(), 0, index);
        return;
    }
    out.resize(static_cast<size_t>(count / 2));
    if (convertWhole(data, count, offset)) {
        GPlugin::setData(out.data(), count / 2, index);
        return;
    }
    int n = 0;
    long long outIndex = index;
    // The slow way, one value at a time, for blocks in which dropBits may have to change. position
    // is the place of the value's first word in the block, -1 for a pair begun in the block
    // before.
    auto convert = [&](int low, int high, long long position) {
        const long long v = raxiValue(low, high);
        if (std::llabs(v) <= 1048575) {
            // Only "more than ten" counts: the count stops at eleven.
            smallRun = std::min(smallRun + 1, 11);
            if (smallRun > 10 && dropBits != 0) {
                dropBits = 0;
                showDropBits();
                calcMeta();
            }
            out[static_cast<size_t>(n++)] = static_cast<int>(dropLow(v, dropBits));
            return;
        }
        smallRun = 0;
        long long w = dropLow(v, dropBits);
        // The limit is 2^30 - 1. Starting from 0 dropped bits, 2147483648 is halved to 1073741824,
        // still one too many, and then to 536870912, so dropBits ends at 2.
        if (std::llabs(w) > 1073741823) {
            // The values so far leave with the scale they were taken with.
            if (n > 0) GPlugin::setData(out.data(), n, wrap(outIndex));
            // The values from here on form a new block, whose index is that of the value which
            // forced the change.
            n = 0;
            outIndex = index + position;
            while (std::llabs(w) > 1073741823) {
                w /= 2;
                ++dropBits;
                showDropBits();
                calcMeta();
            }
        }
        out[static_cast<size_t>(n++)] = static_cast<int>(w);
    };
    int first = 0;
    if (offset) {
        // The carried word must be used before the last word of this block replaces it.
        convert(carried, data[0], -1);
        first = 1;
        carried = data[count - 1];
    } else {
        carried = 0;
    }
    // In an offset block the last word has no partner here and is already in carried; i + 1 <
    // count stops before it.
    for (int i = first; i + 1 < count; i += 2) convert(data[i], data[i + 1], i);
    GPlugin::setData(out.data(), n, wrap(outIndex));
}

// -------------------------------------------------------------- Test64Filter

Test64Filter::Test64Filter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &ugfilter::test64FilterType) {}

void Test64Filter::setOption(QString key, QString value) {
    if (key.toLower() != QLatin1String("output")) return;
    // A negative number switches the filter off and lets the data through unchanged.
    output = optionInt(value);
    out.clear();  // filled anew with the new constant by the next block
}

void Test64Filter::setData(const int* data, int count, int index) {
    if (output < 0 || count <= 0) {
        GPlugin::setData(data, count, index);
        return;
    }
    // The words stay the constant between blocks: only a longer block fills more.
    if (out.size() < static_cast<size_t>(count)) out.assign(static_cast<size_t>(count), output);
    GPlugin::setData(out.data(), count, index);
}

// ----------------------------------------------------------- FixRaxi48Filter

FixRaxi48Filter::FixRaxi48Filter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &ugfilter::fixRaxi48FilterType) {
    frame = panel(parent);
    auto* grid = new QGridLayout(frame);
    qth_setLayoutParams(grid, *_prefs->margin, controlSpacing());
    caption = new QLabel(tr("Marker"), frame);
    grid->addWidget(caption, 0, 1);
    led = new Led(frame);
    grid->addWidget(led, 0, 2);
    grid->setColumnStretch(0, 100);
    caption->hide();
    led->hide();
}

FixRaxi48Filter::~FixRaxi48Filter() {
    delete frame;
}

QWidget* FixRaxi48Filter::getWidget() {
    return frame;
}

void FixRaxi48Filter::setDataEncoding(GPlugin::DataEncoding e) {
    // The output is still made of pairs, so the encoding goes on as it came; it only decides
    // whether setData has to align the blocks.
    transparent = (e & ~0xFF00) != GPlugin::Int48Raxi;
    GPlugin::setDataEncoding(e);
}

void FixRaxi48Filter::updateCondition(int v) {
    caption->setVisible(v != 0);
    led->setVisible(v != 0);
}

void FixRaxi48Filter::setData(const int* data, int count, int index) {
    if (transparent || count <= 0) {
        GPlugin::setData(data, count, index);
        return;
    }
    // The index stays the block's own, also when a word is carried in or left out.
    int n = 0;
    // One word more than the block, for the case in which the carried word goes in front of all of
    // its words.
    out.resize(static_cast<size_t>(count) + 1);
    if (!isHigh(data[0])) {
        // The block starts with a lower word, so it is already aligned, and an odd last word is
        // left off: 5 words give 4. A lower word still waiting from before has found no partner
        // and is dropped.
        n = count & ~1;
        std::copy(data, data + n, out.begin());
    } else if (lowPending) {
        // The carried lower word goes in front of the higher word that starts this block. Of 5
        // words all are used and 6 leave; of 4 words the first 3 are used and 4 leave.
        n = (count + 1) & ~1;
        out[0] = carried;
        std::copy(data, data + n - 1, out.begin() + 1);
    } else {
        // A higher word without its lower word is skipped. Of 5 words the last 4 leave; of 4 words
        // only the middle 2.
        n = (count - 1) & ~1;
        std::copy(data + 1, data + 1 + n, out.begin());
    }
    carried = data[count - 1];
    // The last word is worth keeping only if it is a lower one; a higher word has already ended
    // its pair.
    lowPending = !isHigh(carried);
    const bool m = count >= 2 && (markerIn(data[count - 1]) || markerIn(data[count - 2]));
    if (m != marker) {
        marker = m;
        led->setGreen(m);
    }
    GPlugin::setData(out.data(), n, index);
}

// -------------------------------------------------------------- Para16Filter

Para16Filter::Para16Filter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &ugfilter::para16FilterType) {}

void Para16Filter::setOption(QString, QString) {}

void Para16Filter::sendMetaData() {
    GPlugin::setDataOrder(GPlugin::Triggered);
    GPlugin::setDataEncoding(GPlugin::Int32);
    // Positions run from 0 to 65535 and the offset of -32768 sets them back to the signed range.
    // setData adds the same 32768 to each position, so the two must be changed together.
    GPlugin::setDataRangeX(65536);
    GPlugin::setDataPhysX(65536);
    GPlugin::setDataOffsetX(-32768);
    GPlugin::setDataPhysVal(1);
    GPlugin::setDataUnitX(128);
    GPlugin::setDataUnitVal(128);
}

void Para16Filter::setData(const int* data, int count, int) {
    if (blocks == 0) sendMetaData();
    // The count stops at INT_MAX, as running over would be undefined and a return to 0 would send
    // the metadata again.
    if (blocks < INT_MAX) ++blocks;
    for (int i = 0; i < count; ++i) {
        const unsigned w = static_cast<unsigned>(data[i]);
        const int value = sext16(w);
        // Each word holds a position in its upper half and a value in its lower half, and leaves
        // as a block of one. 0xFFFF0005 gives the value 5 at position -1 + 32768 = 32767.
        GPlugin::setData(&value, 1, sext16(w >> 16) + 32768);
    }
}

// ---------------------------------------------------------- ThreeInOneFilter

ThreeInOneFilter::ThreeInOneFilter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &ugfilter::threeInOneFilterType) {}

void ThreeInOneFilter::setDataEncoding(GPlugin::DataEncoding e) {
    active = e == 8;
    // The three bits in the second byte stand for three words per point, and the low byte is the
    // same 1 that MuxedChannelFilter announces. This fits the records of three words that setData
    // builds.
    GPlugin::setDataEncoding(active ? static_cast<GPlugin::DataEncoding>(0x701) : e);
}

void ThreeInOneFilter::setData(const int* data, int count, int index) {
    if (!active || count <= 0) {
        GPlugin::setData(data, count, index);
        return;
    }
    // The block's own pairs start on a cache line (the wide stores then
    // split none), with room for the record of a carried pair before it.
    out.resize((static_cast<size_t>(count) / 2 + 1) * 3 + 15);
    // Three words are left free before the search for a cache line. For 5 words the buffer has 24:
    // 3 for the carried record, up to 15 for the shift and 6 for two pairs.
    int* const line = simd::lineStart(out.data() + 3);
    int* first = line;
    int i = 0;
    // A higher word at the start either completes the carried lower word or, if none is waiting,
    // is skipped.
    if (isHigh(data[0])) {
        if (lowPending) {
            // The carried record is written right before the others, so all of them leave as one
            // unbroken block.
            first = line - 3;
            const int pair[2] = {carried, data[0]};
            filterloops::threeInOne(first, pair, 1);
        }
        i = 1;
    }
    const size_t pairs = static_cast<size_t>(count - i) / 2;
    filterloops::threeInOne(line, data + i, pairs);
    carried = data[count - 1];
    lowPending = !isHigh(carried);
    // The count is in records and not in words, and the index is halved because two input words
    // make one record.
    GPlugin::setData(first, static_cast<int>(line - first) / 3 + static_cast<int>(pairs),
                     index / 2);
}

// -------------------------------------------------------- MuxedChannelFilter

MuxedChannelFilter::MuxedChannelFilter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &ugfilter::muxedChannelFilterType) {
    frame = panel(parent);
    auto* layout = new QHBoxLayout(frame);
    qth_setLayoutParams(layout, *_prefs->margin, controlSpacing());
    // The constructor's parameter has been moved into the base class, so the label takes the name
    // from the member.
    layout->addWidget(new QLabel(this->name, frame));
    layout->addStretch();
    static const char* const COLORS[3] = {"white", "red", "green"};
    for (int i = 0; i < 3; ++i) {
        combos[i] = new QComboBox(frame);
        // The channel names come later and may change.
        combos[i]->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        combos[i]->setToolTip(tr("Selected Channel ") + QString::number(i + 1));
        combos[i]->setStyleSheet(QStringLiteral("QComboBox { background-color: ") +
                                 QLatin1String(COLORS[i]) + QStringLiteral("; }"));
        layout->addWidget(combos[i]);
        connect(combos[i], QOverload<int>::of(&QComboBox::activated), this,
                &MuxedChannelFilter::changeMode);
    }
    setChannelCount(16);
}

MuxedChannelFilter::~MuxedChannelFilter() {
    delete frame;
}

QWidget* MuxedChannelFilter::getWidget() {
    return frame;
}

void MuxedChannelFilter::changeMode() {
    mask = 0;
    for (int i = 0; i < 3; ++i) {
        // Entry 0 is "None", so the channel is one less than the entry. "None" gives -1 and a box
        // without a current entry gives -2; both leave the bit in mask clear.
        selected[i] = combos[i]->currentIndex() - 1;
        if (selected[i] >= 0) mask |= 1 << i;
    }
    // Values gathered for the earlier selection must not complete a point of the new one. The call
    // below ignores its argument and announces the new mask.
    received = 0;
    setDataEncoding(GPlugin::Int32xn);
}

void MuxedChannelFilter::setChannelCount(int n) {
    channels = n;
    QStringList entries{tr("None")};
    // Names already in the list are kept when it grows: with "None" and 16 channels and n = 32,
    // keep is 16 and only channels 16 to 31 get a standard name. On the first call the box is
    // empty, keep is -1, and all names are new.
    const int keep = std::min(combos[0]->count(), n) - 1;
    for (int k = 0; k < keep; ++k) entries << combos[0]->itemText(k + 1);
    for (int k = std::max(keep, 0); k < n; ++k) entries << tr("Channel %1").arg(k);
    for (int i = 0; i < 3; ++i) {
        if (selected[i] >= n) selected[i] = n;
        combos[i]->clear();
        combos[i]->addItems(entries);
        // A channel beyond the list shows no entry.
        combos[i]->setCurrentIndex(selected[i] + 1 < combos[i]->count() ? selected[i] + 1 : -1);
    }
    // Setting an entry from code does not raise activated, so the selection has to be read back
    // here.
    changeMode();
}

void MuxedChannelFilter::setOption(QString key, QString value) {
    key = key.toLower();
    const int v = optionInt(value);
    if (key == QLatin1String("channelno")) {
        if (v >= 0 && v < channels) {
            selected[0] = v;
            combos[0]->setCurrentIndex(v + 1);
        }
    } else if (key == QLatin1String("indexbased")) {
        indexMode = v;
    } else if (key == QLatin1String("numchannels")) {
        // The entry list holds one entry per channel: a bound keeps it sane.
        if (v > 0) setChannelCount(std::min(v, 65536));
    } else if (key == QLatin1String("visible")) {
        frame->setVisible(v != 0);
    } else if (key.contains(QLatin1String("chname"))) {
        const int at = key.indexOf(QLatin1Char('_'));
        if (at < 0) return;
        bool ok = false;
        // The channel number stands between the first underscore and the next one or the end:
        // "chname_3" names channel 3, which is entry 4 in all three boxes.
        const int ch = key.mid(at + 1).section(QLatin1Char('_'), 0, 0).toInt(&ok);
        if (!ok || ch < 0 || ch + 1 >= combos[0]->count()) return;
        for (QComboBox* c : combos) c->setItemText(ch + 1, value);
    }
}

void MuxedChannelFilter::setDataOrder(GPlugin::DataOrder) {
    GPlugin::setDataOrder(GPlugin::Linear);
}
void MuxedChannelFilter::setDataEncoding(GPlugin::DataEncoding) {
    // Bits 8 to 15 hold one bit for each box with a channel: with the first and third in use mask
    // is 5 and the encoding 0x501, two words per point.
    GPlugin::setDataEncoding(static_cast<GPlugin::DataEncoding>(((mask << 8) & 0xFF00) | 1));
}
void MuxedChannelFilter::setDataRangeX(int) {
    GPlugin::setDataRangeX(1);
}
void MuxedChannelFilter::setDataOffsetX(int) {
    GPlugin::setDataOffsetX(0);
}
void MuxedChannelFilter::setDataPhysX(int) {
    GPlugin::setDataPhysX(1);
}
void MuxedChannelFilter::setDataUnitX(int) {
    GPlugin::setDataUnitX(128);
}

void MuxedChannelFilter::setData(const int* data, int count, int index) {
    if (count <= 0 || channels <= 0 || mask == 0) return;
    for (int i = 0; i < count; ++i) {
        const long long p = static_cast<long long>(index) + i;
        long long ch;
        // In mode 2 the place in the block is the channel, so each block starts at channel 0 and
        // words beyond the last channel are left out. Otherwise the running index decides: word 35
        // of 16 channels belongs to channel 3.
        if (indexMode == 2)
            ch = i < channels ? i : -1;
        else
            ch = p % channels;
        // A channel of -1 would otherwise match a box set to "None", whose selected is -1 as well.
        if (ch < 0) continue;
        for (int s = 0; s < 3; ++s)
            if (selected[s] == ch) {
                latest[s] = data[i];
                received |= 1 << s;
            }
        // A point leaves once each chosen channel has brought a value; a channel that comes twice
        // before that keeps its later value.
        if (received == mask) {
            received = 0;
            int point[3];
            int n = 0;
            // The words of a point follow the order of the boxes, not of the channels, and boxes
            // without a channel take no place.
            for (int s = 0; s < 3; ++s)
                if (mask & (1 << s)) point[n++] = latest[s];
            // The index is that of the word that completed the point, counted in rounds of all
            // channels: 35 / 16 gives 2.
            GPlugin::setData(point, 1, wrap(p / channels));
        }
    }
}

// ------------------------------------------------------- IndexRecoveryFilter

IndexRecoveryFilter::IndexRecoveryFilter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &ugfilter::indexRecoveryFilterType),
      timer(new QTimer(this)) {
    frame = panel(parent);
    auto* grid = new QGridLayout(frame);
    qth_setLayoutParams(grid, *_prefs->margin, controlSpacing());
    grid->addWidget(new QLabel(tr("Timeout"), frame), 0, 0, Qt::AlignLeft);
    timeout = new UnitEdit(frame, UnitEdit::InputPfShown, nullptr, true, QString());
    timeout->configure(QStringLiteral("s"), 'm', 1, 0, 0, 2147483647LL, false);
    timeout->setValue(250);
    grid->addWidget(timeout, 0, 1, Qt::AlignLeft);
    grid->addWidget(new QLabel(tr("X Range"), frame), 0, 2, Qt::AlignLeft);
    xRange = new UnitEdit(frame, UnitEdit::InputPfShown, nullptr, true, QString());
    xRange->configure(QString(), 'X', 1, 0, 1, 1000000, false);
    xRange->setValue(1000);
    grid->addWidget(xRange, 0, 3, Qt::AlignLeft);
    grid->setColumnStretch(4, 100);
    timer->setSingleShot(true);
    timer->setInterval(250);
    connect(timer, &QTimer::timeout, this, &IndexRecoveryFilter::timerDue);
    connect(timeout, &UnitEdit::changed, this, &IndexRecoveryFilter::timeoutChanged);
    connect(xRange, &UnitEdit::changed, this, &IndexRecoveryFilter::xRangeChanged);
}

IndexRecoveryFilter::~IndexRecoveryFilter() {
    delete frame;
}

QWidget* IndexRecoveryFilter::getWidget() {
    return frame;
}

int IndexRecoveryFilter::timeoutMs() const {
    return static_cast<int>(std::clamp<Int64>(timeout->getValue(), 0, INT_MAX));
}

int IndexRecoveryFilter::range() const {
    return static_cast<int>(std::clamp<Int64>(xRange->getValue(), 1, 1000000));
}

void IndexRecoveryFilter::setOption(QString, QString) {}

void IndexRecoveryFilter::setDataOrder(GPlugin::DataOrder) {
    GPlugin::setDataOrder(GPlugin::Cyclic);
}
void IndexRecoveryFilter::setDataRangeX(int) {
    // The incoming range, offset and scale are ignored, as the index is made anew here; the X
    // Range field decides instead.
    GPlugin::setDataRangeX(range());
}
void IndexRecoveryFilter::setDataOffsetX(int) {
    GPlugin::setDataOffsetX(range() / 2);
}
void IndexRecoveryFilter::setDataPhysX(int) {
    GPlugin::setDataPhysX(range());
}
void IndexRecoveryFilter::setDataUnitX(int) {
    GPlugin::setDataUnitX(128);
}

void IndexRecoveryFilter::dataTimeout() {
    running = 0;
}

// The time-out runs from the last block. A block starts the timer only when it
// is idle, as restarting it on every block costs more than handing the block
// on; when the timer is due it resets the count only if no block has come
// within the time-out, and else waits for the rest of it.
void IndexRecoveryFilter::timerDue() {
    const auto since = std::chrono::steady_clock::now() - lastBlock;
    const auto wait = std::chrono::milliseconds(timeoutMs());
    if (since >= wait) {
        dataTimeout();
        return;
    }
    // Rounded up, as a remainder of 0.4 ms cut to 0 would make the timer due again at once, before
    // the time-out is over.
    timer->start(
        static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait - since).count()));
}

void IndexRecoveryFilter::timeoutChanged() {
    // Starting a running timer replaces its remaining time, so a shorter time-out takes effect now
    // and not after the old one.
    timer->start(timeoutMs());
}

void IndexRecoveryFilter::xRangeChanged() {
    GPlugin::setDataRangeX(range());
    GPlugin::setDataOffsetX(range() / 2);
    GPlugin::setDataPhysX(range());
    // The count starts again, so that the first block after the change begins at the start of the
    // new range.
    running = 0;
}

void IndexRecoveryFilter::setData(const int* data, int count, int) {
    // The block gets the running count instead of its own index. The time is taken after the block
    // has been handed on, so slow receivers do not use up the time-out.
    GPlugin::setData(data, count, running);
    lastBlock = std::chrono::steady_clock::now();
    if (!timer->isActive()) timer->start(timeoutMs());
    // The mask clears the sign bit, so the index goes from 2147483647 back to 0 and stays
    // non-negative: 2147483640 and 10 more give 2.
    if (count > 0) running = wrap(static_cast<long long>(running) + count) & 0x7FFFFFFF;
}

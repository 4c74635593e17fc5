// Fork and Union: pairing, metadata merge and data merge.
#include "display/filters/fork.h"

#include <QDebug>
#include <algorithm>
#include <climits>
#include <cstring>

#include "base/algo.h"
#include "display/detail/wordloops.h"

namespace {

GPlugin* forkFactory(QWidget* parent, QString name) {
    return new ForkPlugin(parent, name);
}
GPlugin* unionFactory(QWidget* parent, QString name) {
    return new UnionPlugin(parent, name);
}

const GPlugin::PluginDescriptor forkType(QStringLiteral("Fork"),
                                         QStringLiteral("Send a copy of the data stream to a union "
                                                        "plugin."),
                                         0x1108, forkFactory);
const GPlugin::PluginDescriptor unionType(
    QStringLiteral("Union"),
    QStringLiteral("Merge data stream with a copy of another one for a parametric curve display"),
    0x1108, unionFactory);

// Text that is not a number yields 0, so a bad option value acts as if 0 had been given.
int optionInt(const QString& value) {
    return value.trimmed().toInt();
}

// Keeps the low 32 bits, so a value outside the int range goes around: 2147483648 becomes
// -2147483648. The mask works on an unsigned value, which avoids signed overflow.
int wrap(long long v) {
    return static_cast<int>(static_cast<unsigned long long>(v) & 0xFFFFFFFFull);
}

// The top byte is dropped and bit 23 becomes the sign: 0xFFFFFF turns into 0x7FFFFF after the XOR
// and into -1 after the subtraction, while 0x7FFFFF comes back unchanged.
int sext24(int w) {
    const unsigned v = static_cast<unsigned>(w) & 0xFFFFFF;
    return static_cast<int>(v ^ 0x800000) - 0x800000;
}

// The findings of the 64-bit diagnostics, shared by every Union of the process.
enum Finding { BeginsMsw, OddSize, OddIndex, Alternation, NullPacket, Findings };
// Counts how often each finding was made; at FINDING_LIMIT a finding goes quiet for the rest of
// the process, whichever Union made it.
int _findings[Findings] = {};
int _lastIndex[3] = {};
int _lastSize[3] = {};
constexpr int FINDING_LIMIT = 10;

}  // namespace

// ---------------------------------------------------------------- RingBuffer

void RingBuffer::add(const int* data, int count, int index) {
    // An empty packet leaves the run as it is, even when its index would not continue it.
    if (count <= 0) return;
    // The ring holds a single run of consecutive indexes, so a position can be computed from an
    // index. A gap, a repeat or a step back therefore discards the old words: after 100..109 only
    // index 110 appends.
    if (len > 0 && index != first + len) len = 0;
    if (len == 0) first = index;
    if (count >= CAPACITY) {
        // Only the newest words of a long packet fit.
        std::memcpy(words.get(), data + (count - CAPACITY), CAPACITY * sizeof(int));
        first = static_cast<long long>(index) + count - CAPACITY;
        len = CAPACITY;
        return;
    }
    // Just enough of the oldest words go to make room. The copy below appends at offset len, which
    // relies on the oldest word lying at the start of the buffer.
    if (len + count > CAPACITY) killOldest(len + count - CAPACITY);
    std::memcpy(words.get() + len, data, static_cast<size_t>(count) * sizeof(int));
    len += count;
}

namespace {

// The lookup of a run of len words from first on, wherever they are kept.
int findIn(long long first, int len, long long index, int* available) {
    // With first 100 and len 10, index 103 gives position 3 with 7 words available, index 95 gives
    // -1 with a distance of 5, and index 110 gives -1 with 1000000, a step meant to carry a
    // caller's loop past its end.
    if (index >= first + len) {
        *available = 1000000;
        return -1;
    }
    if (index < first) {
        *available = static_cast<int>(std::min<long long>(first - index, 1000000));
        return -1;
    }
    // The cast cannot overflow, because the checks above leave a difference between 0 and len - 1.
    const int position = static_cast<int>(index - first);
    *available = len - position;
    return position;
}

// A channel's run as a merge reads it: a ring's, or a packet's where it lies.
struct Run {
    // Not owned: it points into a ring or a packet, so it must be used before that ring is changed
    // or the packet goes away.
    const int* words;
    long long first;
    int len;

    // Moves the start of the view without touching the words themselves. The clamp makes an index
    // before the run drop nothing and one past its end drop everything, leaving first at the old
    // end and not at the index asked for.
    void killOlder(long long index) {
        const int n = static_cast<int>(std::clamp<long long>(index - first, 0, len));
        words += n;
        first += n;
        len -= n;
    }
};

}  // namespace

int RingBuffer::find(long long index, int* available) const {
    return findIn(first, len, index, available);
}

// The oldest word is at position 0 even for an empty ring, so callers must check the available
// count before they read.
int RingBuffer::getOldest(int* available) const {
    *available = len;
    return 0;
}

// ---------------------------------------------------------------- ForkPlugin

ForkPlugin::ForkPlugin(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &forkType) {}

ForkPlugin::~ForkPlugin() {
    // Gives the slot back, so that the Union stops treating this channel as paired.
    if (partner) partner->releasePartner(this);
}

// The option counts Forks from 0 while slot 0 is the Union's own stream, hence the + 1: "0" asks
// for slot 1. A value of -1 gives channel 0, which lets the Union pick the slot.
void ForkPlugin::setOption(QString key, QString value) {
    key = key.toLower();
    if (key == QLatin1String("target"))
        target = value;
    else if (key == QLatin1String("index"))
        channel = std::min(optionInt(value), UnionPlugin::SLOTS - 1) + 1;  // above 7: refused
}

// A null pointer is ignored here; the Union answers it by announcing itself, and that announcement
// is what can match the target. Once paired, a Fork stays with its Union.
void ForkPlugin::checkForPartner(QString name, GPlugin* ptr) {
    if (!ptr || partner || name != target) return;
    // Only a Union takes copies; other plug-ins search for partners too.
    auto* u = qobject_cast<UnionPlugin*>(ptr);
    if (!u) return;
    const int slot = u->setPartner(this, channel);
    // After a refusal the Fork stays unpaired, and a later announcement can try again.
    if (slot < 0) return;
    partner = u;
    // The granted slot replaces the requested one, because metadata and data are addressed by it
    // from now on.
    channel = slot;
    // Pairing gave the slot an empty ring and a blank record, so the last frame is asked for to
    // fill them.
    emit requestLastFrame();
}

// Edits this channel's record inside the Union and then merges, in that order, so that the merge
// sees the new value. Without a partner it does nothing, and the setters below just hand the value
// to the base class.
template <class F>
void ForkPlugin::toUnion(F f) {
    if (partner) {
        f(partner->record(channel));
        partner->mergeMeta();
    }
}

void ForkPlugin::setDataOrder(GPlugin::DataOrder v) {
    toUnion([v](ChannelMeta& m) { m.order = v; });
    GPlugin::setDataOrder(v);
}
void ForkPlugin::setDataEncoding(GPlugin::DataEncoding v) {
    toUnion([v](ChannelMeta& m) { m.encoding = v; });
    GPlugin::setDataEncoding(v);
}
void ForkPlugin::setDataRangeX(int v) {
    toUnion([v](ChannelMeta& m) { m.rangeX = v; });
    GPlugin::setDataRangeX(v);
}
void ForkPlugin::setDataRangeY(int v) {
    toUnion([v](ChannelMeta& m) { m.rangeY = v; });
    GPlugin::setDataRangeY(v);
}
void ForkPlugin::setDataOffsetX(int v) {
    toUnion([v](ChannelMeta& m) { m.offsetX = v; });
    GPlugin::setDataOffsetX(v);
}
void ForkPlugin::setDataOffsetY(int v) {
    toUnion([v](ChannelMeta& m) { m.offsetY = v; });
    GPlugin::setDataOffsetY(v);
}
void ForkPlugin::setDataOffsetVal(int v) {
    toUnion([v](ChannelMeta& m) { m.offsetVal = v; });
    GPlugin::setDataOffsetVal(v);
}
void ForkPlugin::setDataPhysX(int v) {
    toUnion([v](ChannelMeta& m) { m.physX = v; });
    GPlugin::setDataPhysX(v);
}
void ForkPlugin::setDataPhysY(int v) {
    toUnion([v](ChannelMeta& m) { m.physY = v; });
    GPlugin::setDataPhysY(v);
}
void ForkPlugin::setDataPhysVal(int v) {
    toUnion([v](ChannelMeta& m) { m.physVal = v; });
    GPlugin::setDataPhysVal(v);
}
void ForkPlugin::setDataUnitX(int v) {
    toUnion([v](ChannelMeta& m) { m.unitX = v; });
    GPlugin::setDataUnitX(v);
}
void ForkPlugin::setDataUnitVal(int v) {
    toUnion([v](ChannelMeta& m) { m.unitVal = v; });
    GPlugin::setDataUnitVal(v);
}

// The Union stores and merges the copy within this call, before the packet continues down the
// Fork's own path.
void ForkPlugin::setData(const int* data, int count, int index) {
    if (partner) partner->setData(channel, data, count, index);
    GPlugin::setData(data, count, index);
}

// --------------------------------------------------------------- UnionPlugin

UnionPlugin::UnionPlugin(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &unionType), work(alignedWords(SLOTS * PIECE)) {
    // Slot 0 is the Union's own input and needs no pairing; the other slots get a ring when a Fork
    // takes them.
    buffers[0] = std::make_unique<RingBuffer>();
    for (int s = 1; s < SLOTS; ++s) records[s].order = GPlugin::Cyclic;
    // The sent record is what sendMeta compares against, so a merged value equal to one of these
    // starting values is not passed on.
    sent.order = GPlugin::BackBack;
    sent.encoding = GPlugin::Int32;
    sent.unitX = 2688;
    sent.unitVal = 2688;
    sent.rangeX = 400;
    sent.offsetX = -1;
    sent.physX = -1;
    sent.physVal = 1;
    // No stream value: the first merged value offset always goes out.
    sent.offsetVal = INT_MIN;
}

UnionPlugin::~UnionPlugin() {
    // The Forks keep guarded pointers: they are unpaired from here on.
}

void UnionPlugin::setOption(QString key, QString value) {
    // Mode, forced match and master channel all feed the choice of active channels. The flag makes
    // the next packet choose again; valid changes only in mergeMeta.
    activeStale = true;
    key = key.toLower();
    if (key == QLatin1String("mode")) {
        const QString v = value.trimmed().toLower();
        if (v == QLatin1String("parametric"))
            mode = Parametric;
        else if (v == QLatin1String("multiline"))
            mode = Multiline;
        else if (v == QLatin1String("raxixy"))
            mode = RaxiXY;
        else if (v == QLatin1String("transparent"))
            mode = Transparent;
    } else if (key == QLatin1String("forceddatamatch")) {
        // 0 limits Multiline to channels whose value scale matches the reference. Any other value
        // lifts that limit and merges by index whatever the order, and a value above 1 also admits
        // channels without data.
        forced = optionInt(value);
    } else if (key == QLatin1String("debug64format")) {
        debug64 = optionInt(value) != 0;
    } else if (key == QLatin1String("fix64format")) {
        fix64 = optionInt(value) != 0;
    } else if (key == QLatin1String("masterchannel")) {
        const int m = optionInt(value);
        // -1 means that the reference is found automatically, and numbers outside the slots fall
        // back to it.
        master = m >= -1 && m < SLOTS ? m : -1;
    }
}

// A null pointer is the call to announce: the Union sends out its name and itself, and Forks
// compare the name with their target.
void UnionPlugin::checkForPartner(QString, GPlugin* ptr) {
    if (!ptr) emit searchPartner(name, this);
}

int UnionPlugin::setPartner(ForkPlugin* fork, int channel) {
    int slot = -1;
    // With slots 1 and 3 taken, a Fork without an index gets 4 and slot 2 stays free for one that
    // asks for it.
    if (channel < 1) {
        // Above the highest slot, never a lower free one: panels that mix Forks
        // with and without "index" keep the channel numbers they were made for.
        if (highest < SLOTS - 1) slot = highest + 1;
    } else if (channel < SLOTS && !partners[channel]) {
        slot = channel;  // a taken slot refuses a second Fork
    }
    if (slot < 0) return -1;
    activeStale = true;
    partners[slot] = fork;
    // A new ring and record keep words and metadata of an earlier Fork from mixing with this
    // one's.
    buffers[slot] = std::make_unique<RingBuffer>();
    records[slot] = ChannelMeta();
    records[slot].order = GPlugin::Cyclic;
    highest = std::max(highest, slot);
    return slot;
}

// Without a ring the slot's packets are ignored by setData. The highest mark is not lowered, so a
// freed slot can be taken again only by a Fork that names it.
void UnionPlugin::releasePartner(ForkPlugin* fork) {
    activeStale = true;
    for (int s = 1; s < SLOTS; ++s)
        if (partners[s] == fork) {
            partners[s] = nullptr;
            buffers[s].reset();
            records[s] = ChannelMeta();
            records[s].order = GPlugin::Cyclic;
        }
}

// Picks the reference channel, whose metadata leads the merge, and lists the channels that take
// part. It must run again after any change to pairing, options or records, since setData otherwise
// uses the stored result.
int UnionPlugin::updateActiveChannels() {
    auto paired = [this](int s) { return s == 0 || (partners[s] && buffers[s]); };
    auto hasData = [this](int s) { return records[s].encoding != GPlugin::NoData; };
    int ref = master;
    // An explicit master is used even when it is unpaired or has no data. Otherwise the lowest
    // paired channel with data leads, or channel 0 if there is none.
    if (ref < 0) {
        ref = 0;
        for (int s = 0; s <= highest; ++s)
            if (paired(s) && hasData(s)) {
                ref = s;
                break;
            }
    }
    const ChannelMeta& r = records[ref];
    activeCount = 0;
    activeBits = 0;
    for (int s = 0; s <= highest; ++s) {
        if (!paired(s)) continue;
        if (!hasData(s) && forced <= 1) continue;
        const ChannelMeta& m = records[s];
        // The curves of a Multiline display share one value scale, so a channel that differs from
        // the reference is left out: with physVal 5 at the reference, one with 10 is skipped.
        if (mode == Multiline && forced == 0 &&
            (m.unitVal != r.unitVal || m.offsetVal != r.offsetVal || m.physVal != r.physVal))
            continue;
        // Slots are added in ascending order, which fixes the order of the words within a merged
        // row. The bit mask mirrors the list for a quick membership test.
        active[activeCount++] = s;
        activeBits |= 1u << s;
    }
    activeStale = false;
    activeRef = ref;
    return ref;
}

// Passes on just the values that differ from the last ones sent. The calls name GPlugin
// explicitly, because the Union's own setters would write the merged values into record 0 and
// start another merge.
void UnionPlugin::sendMeta(int order, int unitX, int rangeX, int physX, int offsetX, int encoding,
                           int unitVal, int physVal, int offsetVal) {
    if (order != sent.order)
        GPlugin::setDataOrder(static_cast<GPlugin::DataOrder>(sent.order = order));
    // A unit of 0 counts as not set, so the last unit sent stays in force.
    if (unitX != 0 && unitX != sent.unitX) GPlugin::setDataUnitX(sent.unitX = unitX);
    if (rangeX != sent.rangeX) GPlugin::setDataRangeX(sent.rangeX = rangeX);
    if (physX != sent.physX) GPlugin::setDataPhysX(sent.physX = physX);
    if (offsetX != sent.offsetX) GPlugin::setDataOffsetX(sent.offsetX = offsetX);
    if (encoding != sent.encoding)
        GPlugin::setDataEncoding(static_cast<GPlugin::DataEncoding>(sent.encoding = encoding));
    if (unitVal != 0 && unitVal != sent.unitVal) GPlugin::setDataUnitVal(sent.unitVal = unitVal);
    if (physVal != sent.physVal) GPlugin::setDataPhysVal(sent.physVal = physVal);
    if (offsetVal != sent.offsetVal) GPlugin::setDataOffsetVal(sent.offsetVal = offsetVal);
}

void UnionPlugin::mergeMeta() {
    const int ref = updateActiveChannels();
    // With no active channel neither valid nor the metadata sent earlier changes.
    if (activeCount == 0) return;
    const ChannelMeta& r = records[ref];
    int xSlot = -1;  // the X record of the XY form; -1 for the plain form
    int encoding = r.encoding;
    // Before any Fork has paired, RaxiXY is the one mode that can merge, as it takes both
    // coordinates from the Union's own stream.
    if (highest == 0) {
        valid = mode == RaxiXY;
        if (valid) xSlot = 0;
    } else if (mode == Transparent) {
        // Transparent still passes on the reference's metadata, but no merged data leaves.
        valid = false;
    } else {
        valid = true;
        if (mode == Parametric) xSlot = 1;
        if (mode == RaxiXY) xSlot = 0;
        if (mode == Multiline) {
            // The active slots go into the encoding as a bit mask above the low byte: slots 0 and
            // 2 give bits 5 and the encoding 1 + 256 * 5 = 1281.
            int bits = 0;
            for (int k = 0; k < activeCount; ++k) bits |= 1 << active[k];
            encoding = 1 + 256 * bits;
        }
    }
    // The plain form hands on the reference's record, with the encoding replaced in Multiline.
    if (xSlot < 0) {
        sendMeta(r.order, r.unitX, r.rangeX, r.physX, r.offsetX, encoding, r.unitVal, r.physVal,
                 r.offsetVal);
        return;
    }
    const ChannelMeta& x = records[xSlot];
    // A value scale of 0 counts as 1: the quotient must stay finite.
    double scale = 999999999.0 / (x.physVal != 0 ? x.physVal : 1);
    // A negative physVal, or one of 999999999 and more, would give a scale of 1 or less; it is
    // raised to 1 before the unit is adjusted. A physVal of 1000 gives 999999.999.
    if (!(scale > 1)) scale = 1;
    int unit = x.unitVal;
    algoRescaleUnit(&scale, &unit, false);
    const ChannelMeta& y = records[0];
    // The X axis is built from the value metadata of the X record, since its sample values become
    // the indexes. The offset is negated in 64 bits, as negating INT_MIN in an int would overflow.
    sendMeta(GPlugin::Linear, unit, 1000000000, algoNearest(scale),
             wrap(-static_cast<long long>(x.offsetVal)), r.encoding, y.unitVal, y.physVal,
             y.offsetVal);
}

// Stores the value in record 0 and merges. Range, offset and scale of Y are passed on directly,
// because sendMeta does not carry them; passing the others would bypass the merge.
#define UNION_SETTER(op, field, type, passes) \
    void UnionPlugin::op(type v) {            \
        records[0].field = v;                 \
        mergeMeta();                          \
        if (passes) GPlugin::op(v);           \
    }
UNION_SETTER(setDataOrder, order, GPlugin::DataOrder, false)
UNION_SETTER(setDataEncoding, encoding, GPlugin::DataEncoding, false)
UNION_SETTER(setDataRangeX, rangeX, int, false)
UNION_SETTER(setDataRangeY, rangeY, int, true)
UNION_SETTER(setDataOffsetX, offsetX, int, false)
UNION_SETTER(setDataOffsetY, offsetY, int, true)
UNION_SETTER(setDataOffsetVal, offsetVal, int, false)
UNION_SETTER(setDataPhysX, physX, int, false)
UNION_SETTER(setDataPhysY, physY, int, true)
UNION_SETTER(setDataPhysVal, physVal, int, false)
UNION_SETTER(setDataUnitX, unitX, int, false)
UNION_SETTER(setDataUnitVal, unitVal, int, false)
#undef UNION_SETTER

void UnionPlugin::setData(const int* data, int count, int index) {
    setData(0, data, count, index);
}

// Sees the packet as it arrived, before any realignment. The words are judged by sign: a negative
// one is taken for the high half of a 64-bit value, which should follow its low half.
void UnionPlugin::diagnose(int channel, const int* data, int count, int index) {
    if (channel >= 0 && channel < 3) {
        _lastIndex[channel] = index;
        _lastSize[channel] = count;
    }
    QStringList lines;
    auto find = [&](Finding f, const char* text) {
        if (_findings[f] >= FINDING_LIMIT) return;
        ++_findings[f];
        lines << QLatin1String(text);
    };
    if (count > 0 && data[0] < 0) find(BeginsMsw, "Packet begins with MSW");
    if (count % 2 != 0) find(OddSize, "Packet has odd size");
    if (index % 2 != 0) find(OddIndex, "Packets have incompatible indexes");
    if (count >= 2) {
        bool violated = false;
        // Each pair of neighbours with the same sign counts as a finding, so one packet of 12
        // zeros has 11 such pairs and uses up the limit of 10 by itself.
        for (int i = 1; i < count; ++i)
            if ((data[i] < 0) == (data[i - 1] < 0) && _findings[Alternation] < FINDING_LIMIT) {
                ++_findings[Alternation];
                violated = true;
            }
        if (violated) lines << QStringLiteral("Packet violates MSB/LSB alternation");
    }
    // A null finding replaces the lines collected so far, although their counts have already gone
    // up.
    bool null = count < 2 || std::all_of(data, data + count, [](int w) { return w == 0; });
    if (null) {
        if (_findings[NullPacket] < FINDING_LIMIT) {
            ++_findings[NullPacket];
            lines = QStringList{QStringLiteral("NULL Packet")};
        } else {
            null = false;
        }
    }
    if (lines.isEmpty()) return;
    QString trace;
    for (int i = 0; i < count; ++i)
        trace += QStringLiteral("0x") + QString::number(static_cast<unsigned>(data[i]), 16);
    qDebug().noquote() << "----------";
    for (const QString& l : lines) qDebug().noquote() << l;
    qDebug().noquote() << QString::asprintf("Axis=%d lastIndexes=%d %d %d lastSizes=%d %d %d",
                                            channel, _lastIndex[0], _lastIndex[1], _lastIndex[2],
                                            _lastSize[0], _lastSize[1], _lastSize[2]);
    qDebug().noquote() << QStringLiteral("Trace: ") + trace;
    qDebug().noquote() << "----------";
}

void UnionPlugin::setData(int channel, const int* data, int count, int index) {
    // A slot without a ring has no Fork, and its packets are dropped.
    if (channel < 0 || channel >= SLOTS || !buffers[channel]) return;
    if (debug64) diagnose(channel, data, count, index);
    // The word missing at the front is the one held back from the last packet handled here. With
    // L1 saved, the packet H1 L2 H2 L3 becomes L1 H1 L2 H2 and L3 is saved; count and index stay
    // the same.
    if (fix64 && count >= 2 && data[0] < 0 && data[1] >= 0) {
        // A packet that begins with a high word moves on by one word.
        std::vector<int>& r = realign[channel];
        r.resize(static_cast<size_t>(count));
        r[0] = saved[channel];
        std::copy(data, data + count - 1, r.begin() + 1);
        saved[channel] = data[count - 1];
        data = r.data();
    }
    const int ref = activeStale ? updateActiveChannels() : activeRef;
    if (activeCount == 0 || count <= 0) return;
    const int order = records[ref].order;
    // For the two linear orders the index is not used to match channels unless a match is forced;
    // their words are paired in order of arrival.
    const bool byIndex = forced != 0 || (order != GPlugin::Linear && order != GPlugin::linNew);
    if (!valid) return;
    switch (mode) {
        case Parametric:
            // The packet enters its ring first, because the merge by index looks up both
            // coordinates there.
            buffers[channel]->add(data, count, index);
            mergeParametric(channel, data, count, index, byIndex);
            break;
        case Multiline:
            if (byIndex) {
                mergeMultiline(channel, data, count, index);
            } else {
                buffers[channel]->add(data, count, index);
                mergeMultilineHeuristic(count, index);
            }
            break;
        case RaxiXY:
            mergeRaxiXY(channel, data, count);
            break;
        default:
            break;
    }
}

void UnionPlugin::mergeParametric(int channel, const int* data, int count, long long index,
                                  bool byIndex) {
    if (!partners[1] || !buffers[1]) return;
    const RingBuffer& y = *buffers[0];
    RingBuffer& x = *buffers[1];
    if (byIndex) {
        // Packets of other channels would scan the pairs of 0 and 1 again.
        if (channel > 1) return;
        // A pair leaves when its second half arrives, whichever channel that is. If Y holds 0..99
        // and X brings 50..59, ten points go out, each with the X value in place of the index.
        for (long long i = index; i < index + count; ++i) {
            int ay = 0, ax = 0;
            const int py = y.find(i, &ay);
            const int px = x.find(i, &ax);
            if (py < 0 || px < 0) continue;
            GPlugin::setData(y.at(py), 1, *x.at(px));
        }
        return;
    }
    // In arrival order, packets of Y drive the merge while those of X wait in their ring.
    if (channel != 0) return;
    int available = 0;
    const int px = x.getOldest(&available);
    // Too few X words give no points for this packet, and the waiting ones stay for a later
    // packet.
    if (available < count) return;
    const int* xs = x.at(px);
    for (int j = 0; j < count; ++j) GPlugin::setData(data + j, 1, xs[j]);
    // Must follow the loop, since xs points into this ring.
    x.killOldest(count);
}

// Turns one array per channel into rows: channels a, b, c with two samples give a0 b0 c0 a1 b1 c1.
// The work buffer has room for PIECE rows of SLOTS words, so longer runs leave in pieces that
// reuse it.
inline void UnionPlugin::emitSamples(const int* const* from, int run, long long index) {
    const int n = activeCount;
    int* out = work.get();
    for (int done = 0; done < run; done += PIECE) {
        const int piece = std::min(PIECE, run - done);
        // The common channel counts get wide loops of their own; the
        // general loop serves the rest.
        if (n == 2) {
            filterloops::interleave2(out, from[0] + done, from[1] + done,
                                     static_cast<size_t>(piece));
        } else if (n == 3) {
            filterloops::interleave3(out, from[0] + done, from[1] + done, from[2] + done,
                                     static_cast<size_t>(piece));
        } else {
            for (int j = 0; j < piece; ++j)
                for (int k = 0; k < n; ++k) out[j * n + k] = from[k][done + j];
        }
        // The count passed on is the number of rows, not of words.
        GPlugin::setData(out, piece, wrap(index + done));
    }
}

inline void UnionPlugin::mergeMultiline(int channel, const int* data, int count, int index) {
    RingBuffer& own = *buffers[channel];
    // A packet that replaces its channel's run is merged from where it lies;
    // its ring then takes only what the merge leaves.
    const bool isActive = (activeBits >> channel & 1u) != 0;
    // Only an active channel can be merged in place, as the words of an inactive one do not appear
    // in the rows.
    const bool direct = isActive && !own.continuedBy(count, index);
    if (!direct) own.add(data, count, index);
    // The two common arrivals skip the general merge below and give what it
    // gives: an active channel without words merges nothing yet, and when every
    // active run holds all of the packet's indexes, the packet's rows leave in
    // one go.
    {
        // One past the packet's last index, in 64 bits so that the sum cannot overflow.
        const long long last = static_cast<long long>(index) + count;
        const int* from[SLOTS] = {};
        bool covered = isActive && count <= RingBuffer::CAPACITY;
        for (int k = 0; k < activeCount; ++k) {
            const int s = active[k];
            if (direct && s == channel) {
                from[k] = data;
                continue;
            }
            const RingBuffer& b = *buffers[s];
            if (b.length() == 0) {
                // The packet has not been stored yet in the direct case, so it must go into the
                // ring before the early return, cut to its newest words if it is too long.
                if (direct) {
                    const int kept = std::min(count, RingBuffer::CAPACITY);
                    own.assign(data + (count - kept), kept, last - kept);
                }
                return;
            }
            // A ring with 100..163 covers a packet of 120..151 and is read from position 20; one
            // that starts at 121 sends the packet to the general merge.
            if (b.firstIndex() > index || b.firstIndex() + b.length() < last)
                covered = false;
            else
                from[k] = b.at(static_cast<int>(index - b.firstIndex()));
        }
        if (covered) {
            emitSamples(from, count, index);
            // The rows have to be out before the rings are trimmed, because from points into them.
            // The direct channel is left with an empty run that starts at last.
            for (int k = 0; k < activeCount; ++k) {
                if (direct && active[k] == channel)
                    own.assign(data, 0, last);
                else
                    buffers[active[k]]->killOlder(last);
            }
            return;
        }
    }
    mergeMultilineRuns(channel, data, count, index, direct);
}

// Finds the indexes that all active runs share. With A bringing 100..119 and B holding 105..130,
// the lookup in B skips 5, rows 105..119 go out, and B keeps 120..130.
void UnionPlugin::mergeMultilineRuns(int channel, const int* data, int count, int index,
                                     bool direct) {
    RingBuffer& own = *buffers[channel];
    Run runs[SLOTS];
    for (int k = 0; k < activeCount; ++k) {
        const RingBuffer& b = *buffers[active[k]];
        if (direct && active[k] == channel) {
            const int kept = std::min(count, RingBuffer::CAPACITY);
            // In the direct case the ring still holds the run being replaced, so the view is taken
            // from the packet, limited to what the ring could store afterwards.
            runs[k] = {data + (count - kept), static_cast<long long>(index) + count - kept, kept};
        } else {
            runs[k] = {b.at(0), b.firstIndex(), b.length()};
        }
    }
    const long long first = index;
    long long done = 0, merged = first;  // the index the merge reached
    bool emitted = false;
    while (done < count) {
        const long long i = first + done;
        const int* from[SLOTS] = {};
        int run = 1000000;
        bool skip = false;
        for (int k = 0; k < activeCount; ++k) {
            int available = 0;
            const int p = findIn(runs[k].first, runs[k].len, i, &available);
            if (p < 0) {
                // The search starts again for all channels at the new index, since a skip for one
                // may move past the words of another.
                done += available;  // before the oldest: its distance; beyond: the end
                skip = true;
                break;
            }
            from[k] = runs[k].words + p;
            // The shortest run sets the length, so that no channel is read beyond its words.
            run = std::min(run, available);
        }
        if (skip) continue;
        emitSamples(from, run, i);
        done += run;
        merged = first + done;
        emitted = true;
        // Just the views shrink here; the rings are trimmed after the loop, while the views still
        // point into them.
        for (int k = 0; k < activeCount; ++k) runs[k].killOlder(merged);
    }
    // The words merged leave every active run.
    for (int k = 0; k < activeCount; ++k) {
        // The direct channel's leftover is stored even when nothing was merged, as the packet is
        // in no ring yet. The other rings change only after rows have gone out.
        if (direct && active[k] == channel)
            own.assign(runs[k].words, runs[k].len, runs[k].first);
        else if (emitted)
            buffers[active[k]]->killOlder(merged);
    }
}

// Matches channels by arrival: if 64 words of channel 0 come first, nothing leaves until channel 1
// has 64 as well. The rows carry the index of the packet that completed them.
void UnionPlugin::mergeMultilineHeuristic(int count, int index) {
    const int* from[SLOTS] = {};
    for (int k = 0; k < activeCount; ++k) {
        int available = 0;
        const int p = buffers[active[k]]->getOldest(&available);
        // One channel short of words stops the whole merge, and nothing is consumed.
        if (available < count) return;
        from[k] = buffers[active[k]]->at(p);
    }
    emitSamples(from, count, index);
    for (int k = 0; k < activeCount; ++k) buffers[active[k]]->killOldest(count);
}

void UnionPlugin::mergeRaxiXY(int channel, const int* data, int count) {
    if (channel != 0 || count < 4) return;
    // Words are read in pairs, X then Y, from the first half of the packet: 8 words give the pairs
    // 0, 1 and 2, 3. The low 24 bits of each word count as a signed number, and X goes out as the
    // index.
    for (int k = 0; k + 1 < count / 2; k += 2) {
        const int y = sext24(data[k + 1]);
        GPlugin::setData(&y, 1, sext24(data[k]));
    }
}

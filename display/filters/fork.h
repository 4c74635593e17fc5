#pragma once
// Fork and Union combine streams of different chains, also of different view
// pages, in one display. A Fork hands everything on unchanged and gives a
// copy of its stream to the Union it names; the Union's own input is channel
// 0, the copies of up to seven Forks are channels 1 to 7, and it merges them
// into a parametric (X from one channel, Y from another), multi-line or
// Raxi X/Y stream. They find each other through the partner search. GUI
// thread only, no locks: a Fork calls its Union synchronously.

#include <QPointer>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "display/framework/gplugin.h"

class UnionPlugin;

// The metadata of one channel as the Union keeps them.
struct ChannelMeta {
    int order = GPlugin::Linear;
    int encoding = GPlugin::NoData;
    int unitX = 0;
    int unitVal = 0;
    int rangeX = 2;
    int rangeY = 2;
    int offsetX = 0;
    int offsetY = 0;
    int offsetVal = 0;
    int physX = 1;
    int physY = 1;
    int physVal = 1;
};

// Word storage that starts on a cache line, so that wide loads and stores of
// a run from its start never straddle two lines.
struct AlignedFree {
    void operator()(int* p) const { ::operator delete[](p, std::align_val_t(64)); }
};
using AlignedWords = std::unique_ptr<int[], AlignedFree>;
inline AlignedWords alignedWords(size_t count) {
    return AlignedWords(new (std::align_val_t(64)) int[count]());
}

// The latest contiguous run of one channel's words, at most 4096, with the
// index of the oldest. A packet that does not continue the run starts a new one.
class PLOTDECK_EXPORT RingBuffer {
public:
    static constexpr int CAPACITY = 4096;

    void add(const int* words, int count, int index);
    // Whether add keeps the run (the packet continues it and fits).
    bool continuedBy(int count, int index) const {
        return len > 0 && index == first + len && count < CAPACITY;
    }
    // The run becomes count words from first on (count may be 0).
    void assign(const int* data, int count, long long index) {
        count = std::clamp(count, 0, CAPACITY);
        if (count > 0) std::memcpy(words.get(), data, static_cast<size_t>(count) * sizeof(int));
        first = index;
        len = count;
    }
    // The position of the word with that index, or -1; *available is the
    // number of words from there on. An index beyond the newest word gives
    // 1000000, one before the oldest the distance to it.
    int find(long long index, int* available) const;
    // The position of the oldest word (0); *available is the length.
    int getOldest(int* available) const;
    void killOldest(int n) {
        n = std::clamp(n, 0, len);
        if (n == 0) return;
        if (n < len)
            std::memmove(words.get(), words.get() + n, static_cast<size_t>(len - n) * sizeof(int));
        len -= n;
        first += n;
    }
    void killOlder(long long index) {
        killOldest(static_cast<int>(std::clamp<long long>(index - first, 0, len)));
    }

    const int* at(int position) const { return words.get() + position; }
    int length() const { return len; }
    long long firstIndex() const { return first; }

private:
    AlignedWords words = alignedWords(CAPACITY);
    int len = 0;
    long long first = 0;
};

class PLOTDECK_EXPORT ForkPlugin : public GPlugin {
    Q_OBJECT

public:
    ForkPlugin(QWidget* parent, QString name);
    ~ForkPlugin() override;

    // "target": the Union's instance name; "index": slot = value + 1.
    void setOption(QString key, QString value) override;
    void setDataOrder(GPlugin::DataOrder v) override;
    void setDataEncoding(GPlugin::DataEncoding v) override;
    void setDataRangeX(int v) override;
    void setDataRangeY(int v) override;
    void setDataOffsetX(int v) override;
    void setDataOffsetY(int v) override;
    void setDataOffsetVal(int v) override;
    void setDataPhysX(int v) override;
    void setDataPhysY(int v) override;
    void setDataPhysVal(int v) override;
    void setDataUnitX(int v) override;
    void setDataUnitVal(int v) override;
    void setData(const int* data, int count, int index) override;

    UnionPlugin* getPartner() const { return partner; }
    int getChannel() const { return channel; }
    const QString& getTarget() const { return target; }

public slots:
    void checkForPartner(QString name, GPlugin* ptr) override;

private:
    template <class F>
    void toUnion(F f);

    QString target;
    QPointer<UnionPlugin> partner;
    int channel = -1;
};

class PLOTDECK_EXPORT UnionPlugin : public GPlugin {
    Q_OBJECT

public:
    enum Mode { Transparent = 0, Parametric = 1, RaxiXY = 2, Multiline = 3 };
    static constexpr int SLOTS = 8;
    static constexpr int PIECE = 1019;  // samples per multiline packet at most

    UnionPlugin(QWidget* parent, QString name);
    ~UnionPlugin() override;

    // "mode", "forceddatamatch", "debug64format", "fix64format", "masterchannel".
    void setOption(QString key, QString value) override;
    void setDataOrder(GPlugin::DataOrder v) override;
    void setDataEncoding(GPlugin::DataEncoding v) override;
    void setDataRangeX(int v) override;
    void setDataRangeY(int v) override;
    void setDataOffsetX(int v) override;
    void setDataOffsetY(int v) override;
    void setDataOffsetVal(int v) override;
    void setDataPhysX(int v) override;
    void setDataPhysY(int v) override;
    void setDataPhysVal(int v) override;
    void setDataUnitX(int v) override;
    void setDataUnitVal(int v) override;
    void setData(const int* data, int count, int index) override;

    // The slot taken (1..7), or -1 when refused.
    int setPartner(ForkPlugin* fork, int channel);
    // A Fork that goes away gives its slot up.
    void releasePartner(ForkPlugin* fork);
    ChannelMeta& record(int channel) {
        activeStale = true;
        return records[channel];
    }
    void setData(int channel, const int* data, int count, int index);
    void mergeMeta();
    // Rewrites the active list; returns the reference channel.
    int updateActiveChannels();

    int getMode() const { return mode; }
    int getHighest() const { return highest; }
    bool isValid() const { return valid; }
    int getMaster() const { return master; }
    std::vector<int> activeChannels() const { return {active, active + activeCount}; }
    ForkPlugin* partnerAt(int slot) const { return partners[slot]; }
    const RingBuffer* buffer(int slot) const { return buffers[slot].get(); }

public slots:
    void checkForPartner(QString name, GPlugin* ptr) override;

private:
    void diagnose(int channel, const int* data, int count, int index);
    void mergeParametric(int channel, const int* data, int count, long long index, bool byIndex);
    void mergeMultiline(int channel, const int* data, int count, int index);
    void mergeMultilineRuns(int channel, const int* data, int count, int index, bool direct);
    void mergeMultilineHeuristic(int count, int index);
    void mergeRaxiXY(int channel, const int* data, int count);
    void emitSamples(const int* const* from, int run, long long index);
    void sendMeta(int order, int unitX, int rangeX, int physX, int offsetX, int encoding,
                  int unitVal, int physVal, int offsetVal);

    QPointer<ForkPlugin> partners[SLOTS];
    int active[SLOTS] = {};
    std::unique_ptr<RingBuffer> buffers[SLOTS];
    ChannelMeta records[SLOTS];
    std::vector<int> realign[SLOTS];
    int saved[SLOTS] = {};
    ChannelMeta sent;
    int highest = 0;
    int activeCount = 0;
    unsigned activeBits = 0;  // bit s: slot s is in the active list
    // The active list and reference channel hold until a partner, an option or a record changes.
    bool activeStale = true;
    int activeRef = 0;
    bool valid = true;
    int mode = Parametric;
    int forced = 0;
    bool debug64 = false;
    bool fix64 = false;
    int master = -1;
    AlignedWords work;
};

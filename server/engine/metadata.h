#pragma once
// Metadata of the data channels. A MetaDataSet is a set of integer items named by
// metadata keys together with the channels it applies to. The MetaDataMgr hands out
// the 16-bit tags that travel in the high half of a telegram's CNo and keeps, per
// channel, everything ever set plus the snapshots that wait for their tag to come
// back in the controller's data. A MetaDataSet has no lock; the manager locks
// itself, so any thread may call it.

#include <atomic>
#include <cstdint>
#include <map>

#include "base/ithread.h"

// Metadata keys (the clients interpret them as the names say).
namespace MetaKey {
constexpr int32_t First = 0x2000;
constexpr int32_t DataOrder = 0x2001;
constexpr int32_t DataRangeX = 0x2002;
constexpr int32_t DataRangeY = 0x2003;
constexpr int32_t DataPhysX = 0x2004;
constexpr int32_t DataPhysY = 0x2005;
constexpr int32_t DataOffsetX = 0x2006;
constexpr int32_t DataOffsetY = 0x2007;
constexpr int32_t DataRotation = 0x2008;
constexpr int32_t DataGroup = 0x2009;       // data group of the channel (gives its trigger)
constexpr int32_t DataTriggerAux = 0x200B;  // 1, or parameter 595 for trigger type 3
constexpr int32_t DataPhysVal = 0x200A;
constexpr int32_t DataPhysValNumerator = 0x200C;
constexpr int32_t DataEncoding = 0x2010;
constexpr int32_t DataBinning = 0x2011;
constexpr int32_t DataUnitX = 0x2012;
constexpr int32_t DataUnitVal = 0x2013;
constexpr int32_t DataOffsetVal = 0x2014;
constexpr int32_t FixXY = 0x2015;
constexpr int32_t DataScanSpeed = 0x2016;
constexpr int32_t DataRangeZ = 0x2017;
constexpr int32_t DataPhysZ = 0x2018;
constexpr int32_t DataOffsetZ = 0x2019;
constexpr int32_t DataUnitZ = 0x2020;
constexpr int32_t RestartFrame = 0x2100;  // one-shot: delivered once, never stored
}  // namespace MetaKey

class MetaDataSet {
public:
    // Bit b of the mask selects the channels n with n mod 32 == b.
    explicit MetaDataSet(int mask = 255) : _mask(mask) {}
    MetaDataSet(int key, int value, int mask) : _mask(mask) { _items[key] = value; }
    MetaDataSet(const MetaDataSet&) = default;
    MetaDataSet& operator=(const MetaDataSet& other) = default;

    // True when the key was absent or had another value.
    bool addDate(int key, int value);
    void removeDate(int key);
    bool contains(int key) const { return _items.count(key) != 0; }
    // addDate of every item of other in key order; true when anything changed. Keeps the mask.
    bool merge(const MetaDataSet& other);
    // Removes every item that other holds with the same value.
    void subtract(const MetaDataSet& other);
    void dump() const;

    int mask() const { return _mask; }
    void setMask(int mask) { _mask = mask; }
    bool empty() const { return _items.empty(); }
    int size() const { return static_cast<int>(_items.size()); }
    // Value of a key, or fallback when absent.
    int value(int key, int fallback = 0) const;
    const std::map<int32_t, int32_t>& items() const { return _items; }
    bool appliesTo(int channel) const { return (_mask >> (channel % 32)) & 1; }

private:
    std::map<int32_t, int32_t> _items;  // ascending by key
    int _mask;
};

class MetaDataMgr {
public:
    static constexpr int CHANNELS = 99;

    struct ChannelData {
        bool active = false;                      // guarded by _lock
        std::atomic<int32_t> lastTag{0xFFFF};     // written under _lock, read without it
        MetaDataSet current{255};                 // guarded by _lock
        std::map<uint16_t, MetaDataSet> pending;  // guarded by _lock
    };

    MetaDataMgr();
    MetaDataMgr(const MetaDataMgr&) = delete;
    MetaDataMgr& operator=(const MetaDataMgr&) = delete;

    // Issues a tag for the set and merges it into the channels of its mask; 0 for an
    // empty set (no tag used up).
    unsigned short makeNewTag(const MetaDataSet& set);
    // The metadata of a channel for a tag seen in its data; false when there is nothing
    // to tell (same tag as last time, or only newer snapshots wait).
    bool retreiveTag(int channel, unsigned short tag, MetaDataSet* out);
    // a = 0: false; b = 0: true; else a is as old as b or older.
    bool isOlderOrEq(unsigned short a, unsigned short b) const;
    void setChannelState(int channel, bool active);
    void dump(int channel, int verbose) const;

    // For diagnostics and tests.
    unsigned short nextTag() const { return _nextTag.load(); }
    int32_t lastTag(int channel) const;
    bool isActive(int channel) const;
    MetaDataSet current(int channel) const;
    int pendingCount(int channel) const;

private:
    int age(unsigned short tag) const { return (_nextTag.load() - tag) & 0xFFFF; }

    ChannelData _channels[CHANNELS];
    std::atomic<uint16_t> _nextTag{1};  // changed only under _lock; never 0
    mutable IMutex _lock;
};

/*
 * Pairs each change of channel metadata with the controller data it belongs to. makeNewTag merges
 * a set into the current state of the channels in its mask and, on active ones, keeps a full copy
 * under the new tag. retreiveTag takes a tag found in the data and hands out the newest copy that
 * is not newer than it; as copies are complete, skipping older ones loses nothing. Ages are
 * distances from _nextTag modulo 65536, so the order survives the wrap of the tags.
 */
#include "server/engine/metadata.h"

#include <cstdio>

bool MetaDataSet::addDate(int key, int value) {
    auto it = _items.find(key);
    // The result matters to makeNewTag, which keeps no snapshot for a channel where nothing
    // changed.
    if (it != _items.end() && it->second == value) return false;
    _items[key] = value;
    return true;
}

void MetaDataSet::removeDate(int key) {
    _items.erase(key);
}

bool MetaDataSet::merge(const MetaDataSet& other) {
    bool changed = false;
    for (const auto& kv : other._items) changed |= addDate(kv.first, kv.second);
    return changed;
}

// The other set must be a different object, because erasing from the map being walked would break
// the loop.
void MetaDataSet::subtract(const MetaDataSet& other) {
    for (const auto& kv : other._items) {
        auto it = _items.find(kv.first);
        if (it != _items.end() && it->second == kv.second) _items.erase(it);
    }
}

int MetaDataSet::value(int key, int fallback) const {
    auto it = _items.find(key);
    return it == _items.end() ? fallback : it->second;
}

void MetaDataSet::dump() const {
    for (const auto& kv : _items) printf("Meta: %x = %d\n", kv.first, kv.second);
}

MetaDataMgr::MetaDataMgr() = default;

unsigned short MetaDataMgr::makeNewTag(const MetaDataSet& set) {
    if (set.empty()) return 0;
    IMutexLocker lock(_lock);
    // Drawing and advancing under the lock: the soft data channels draw tags on the
    // main thread while procedures draw them under the processing mutex.
    uint16_t tag = _nextTag.load();
    // After 65535 comes 1, since 0 stands for no tag.
    uint16_t next = static_cast<uint16_t>(tag + 1);
    _nextTag.store(next == 0 ? 1 : next);
    for (int n = 0; n < CHANNELS; ++n) {
        if (!set.appliesTo(n)) continue;
        ChannelData& ch = _channels[n];
        // Inactive channels are merged too, so their state is complete when they are switched on.
        bool changed = ch.current.merge(set);
        if (ch.active && changed) ch.pending[tag] = ch.current;
    }
    return tag;
}

bool MetaDataMgr::retreiveTag(int channel, unsigned short tag, MetaDataSet* out) {
    if (channel < 0 || channel >= CHANNELS) return false;
    ChannelData& ch = _channels[channel];
    // The common case: the data keeps the tag of the previous telegram.
    if (ch.lastTag.load(std::memory_order_relaxed) == tag) return false;

    IMutexLocker lock(_lock);
    bool taken = false;
    int bestAge = 0;
    for (auto it = ch.pending.begin(); it != ch.pending.end();) {
        // Takes out every snapshot as old as the tag or older and keeps the youngest of them. With
        // _nextTag 10, snapshots 4, 6 and 8 and tag 7, the ages are 6, 4 and 2 against 3: 4 and 6
        // are erased, 6 is delivered and 8 waits.
        if (tag == 0 || age(it->first) >= age(tag)) {
            int a = age(it->first);
            if (!taken || a < bestAge) {
                *out = it->second;
                bestAge = a;
                taken = true;
            }
            it = ch.pending.erase(it);
        } else {
            ++it;
        }
    }
    bool result;
    if (tag == 0) {
        *out = ch.current;
        ch.pending.clear();
        result = true;
    } else if (taken) {
        result = true;
    } else if (ch.pending.empty()) {
        *out = ch.current;
        result = true;
    } else {
        result = false;
    }
    // Later snapshots were copied while the one-shot key was in current, so it is removed from
    // them as well, or the restart would be told again.
    if (result && out->contains(MetaKey::RestartFrame)) {
        for (auto& kv : ch.pending) kv.second.removeDate(MetaKey::RestartFrame);
        ch.current.removeDate(MetaKey::RestartFrame);
    }
    // Stored even when nothing was found, so a repeated tag leaves by the early test above.
    ch.lastTag.store(tag);
    return result;
}

bool MetaDataMgr::isOlderOrEq(unsigned short a, unsigned short b) const {
    if (a == 0) return false;
    if (b == 0) return true;
    return age(a) >= age(b);
}

void MetaDataMgr::setChannelState(int channel, bool active) {
    if (channel < 0 || channel >= CHANNELS) return;
    IMutexLocker lock(_lock);
    ChannelData& ch = _channels[channel];
    if (!ch.active && active) {
        ch.lastTag.store(0x10000);  // no tag equals it: the next data is looked up
        ch.active = true;
        return;
    }
    ch.active = active;
    // Leftover snapshots would carry outdated tags; with none waiting, the first lookup after
    // reactivation delivers the current state.
    if (!active) ch.pending.clear();
}

void MetaDataMgr::dump(int channel, int verbose) const {
    if (channel < 0 || channel >= CHANNELS) return;
    IMutexLocker lock(_lock);
    for (const auto& kv : _channels[channel].pending) {
        printf("MetaSet[%d]: %d\n", channel, kv.first);
        if (verbose > 0) kv.second.dump();
    }
}

int32_t MetaDataMgr::lastTag(int channel) const {
    if (channel < 0 || channel >= CHANNELS) return -1;
    return _channels[channel].lastTag.load();
}

bool MetaDataMgr::isActive(int channel) const {
    if (channel < 0 || channel >= CHANNELS) return false;
    IMutexLocker lock(_lock);
    return _channels[channel].active;
}

MetaDataSet MetaDataMgr::current(int channel) const {
    if (channel < 0 || channel >= CHANNELS) return MetaDataSet(255);
    IMutexLocker lock(_lock);
    return _channels[channel].current;
}

int MetaDataMgr::pendingCount(int channel) const {
    if (channel < 0 || channel >= CHANNELS) return 0;
    IMutexLocker lock(_lock);
    return static_cast<int>(_channels[channel].pending.size());
}

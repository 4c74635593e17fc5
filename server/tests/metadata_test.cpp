/*
 * Exercises the bookkeeping that ties settings to the data they belong to. A set holds key/value
 * items and a channel mask; a manager hands out a 16-bit tag for a set and merges its items into
 * the current set of the channels in the mask. A channel that is switched on also queues a
 * snapshot per tag, so a reader who meets a tag in the data can fetch the settings as they stood
 * at that tag. The tests therefore switch a channel on first where they expect snapshots, then
 * draw tags with makeNewTag and redeem them with retreiveTag. Each channel remembers the tag it
 * redeemed last, so the order of lookups matters.
 */
#include "server/engine/metadata.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

TEST(MetaDataSet, AddDateReportsOnlyRealChanges) {
    MetaDataSet s(255);
    // The result tells whether the set is different afterwards: storing 100 again gives false,
    // replacing it by 200 gives true.
    EXPECT_TRUE(s.addDate(MetaKey::DataRangeX, 100));
    EXPECT_FALSE(s.addDate(MetaKey::DataRangeX, 100));
    EXPECT_TRUE(s.addDate(MetaKey::DataRangeX, 200));
    EXPECT_EQ(200, s.value(MetaKey::DataRangeX));
    s.removeDate(MetaKey::DataRangeX);
    EXPECT_FALSE(s.contains(MetaKey::DataRangeX));
}

TEST(MetaDataSet, MergeKeepsMaskAndSubtractDropsOnlyEqualItems) {
    MetaDataSet a(1);
    a.addDate(0x2002, 10);
    a.addDate(0x2003, 20);
    MetaDataSet b(255);
    b.addDate(0x2003, 20);
    b.addDate(0x2004, 30);
    // The first merge adds 0x2004 and finds 0x2003 already equal, so the set grows from 2 to 3
    // items. The second finds nothing to change and returns false. The mask stays 1 and is not
    // widened to 255.
    EXPECT_TRUE(a.merge(b));
    EXPECT_FALSE(a.merge(b));
    EXPECT_EQ(1, a.mask());
    EXPECT_EQ(3, a.size());

    MetaDataSet c(255);
    c.addDate(0x2002, 11);  // other value: stays
    c.addDate(0x2003, 20);  // same value: goes
    a.subtract(c);
    EXPECT_TRUE(a.contains(0x2002));
    EXPECT_FALSE(a.contains(0x2003));
    EXPECT_TRUE(a.contains(0x2004));
}

TEST(MetaDataMgr, EmptySetGivesTagZeroWithoutUsingOneUp) {
    MetaDataMgr m;
    // An empty set has nothing to announce, so it gets 0, the value that means no tag, and the
    // counter still stands at 1 for the next real set.
    EXPECT_EQ(0, m.makeNewTag(MetaDataSet(255)));
    EXPECT_EQ(1, m.nextTag());
    EXPECT_EQ(1, m.makeNewTag(MetaDataSet(0x2002, 5, 255)));
    EXPECT_EQ(2, m.makeNewTag(MetaDataSet(0x2002, 6, 255)));
}

TEST(MetaDataMgr, TagsWrapFromFFFFToOne) {
    MetaDataMgr m;
    unsigned short t = 0;
    // Draws the tags 1 to 0xFFFF. The draw after the loop must skip 0, because 0 is the answer for
    // an empty set.
    for (int i = 0; i < 0xFFFF; ++i) t = m.makeNewTag(MetaDataSet(0x2002, i, 1));
    EXPECT_EQ(0xFFFF, t);
    EXPECT_EQ(1, m.makeNewTag(MetaDataSet(0x2002, 1, 1)));
}

TEST(MetaDataMgr, MaskSelectsChannelsModulo32) {
    MetaDataMgr m;
    m.makeNewTag(MetaDataSet(0x2002, 7, 1));
    // Mask 1 has bit 0 set and the channel counts modulo 32, so 64 hits bit 0 while 98 falls on
    // bit 2 and misses.
    for (int ch : {0, 32, 64, 96}) EXPECT_EQ(7, m.current(ch).value(0x2002, -1)) << ch;
    for (int ch : {1, 31, 33, 98}) EXPECT_FALSE(m.current(ch).contains(0x2002)) << ch;
}

TEST(MetaDataMgr, OlderTagReturnsItsSnapshotAndKeepsNewer) {
    MetaDataMgr m;
    m.setChannelState(3, true);
    unsigned short t1 = m.makeNewTag(MetaDataSet(0x2002, 100, 255));
    unsigned short t2 = m.makeNewTag(MetaDataSet(0x2002, 200, 255));
    MetaDataSet out;
    ASSERT_TRUE(m.retreiveTag(3, t1, &out));
    EXPECT_EQ(100, out.value(0x2002));
    // Redeeming t1 takes its own snapshot out of the queue; the one for t2 still waits.
    EXPECT_EQ(1, m.pendingCount(3));
    MetaDataSet out2;
    EXPECT_FALSE(m.retreiveTag(3, t1, &out2)) << "same tag again is the fast path";
    ASSERT_TRUE(m.retreiveTag(3, t2, &out2));
    EXPECT_EQ(200, out2.value(0x2002));
    EXPECT_EQ(0, m.pendingCount(3));
}

TEST(MetaDataMgr, NewerTagFirstDropsTheOlderSnapshotUnseen) {
    MetaDataMgr m;
    m.setChannelState(3, true);
    m.makeNewTag(MetaDataSet(0x2002, 100, 255));
    unsigned short t2 = m.makeNewTag(MetaDataSet(0x2002, 200, 255));
    MetaDataSet out;
    // The snapshot of the first tag is older than t2, so it is discarded on the way and the queue
    // ends up empty.
    ASSERT_TRUE(m.retreiveTag(3, t2, &out));
    EXPECT_EQ(200, out.value(0x2002));
    EXPECT_EQ(0, m.pendingCount(3));
}

TEST(MetaDataMgr, TagOlderThanEverySnapshotGivesNothing) {
    MetaDataMgr m;
    m.setChannelState(3, true);
    unsigned short t0 = m.makeNewTag(MetaDataSet(0x2002, 1, 255));
    MetaDataSet out;
    ASSERT_TRUE(m.retreiveTag(3, t0, &out));
    m.makeNewTag(MetaDataSet(0x2002, 2, 255));
    MetaDataSet none;
    none.addDate(0x7777, 1);
    // A tag older than the waiting snapshot: the data still shows settings the clients know.
    EXPECT_FALSE(m.retreiveTag(3, 0xFFF0, &none));
    EXPECT_TRUE(none.contains(0x7777)) << "out stays untouched";
    EXPECT_EQ(1, m.pendingCount(3));
}

TEST(MetaDataMgr, TagZeroReturnsCurrentAndDropsSnapshots) {
    MetaDataMgr m;
    m.setChannelState(0, true);
    m.makeNewTag(MetaDataSet(0x2002, 1, 255));
    m.makeNewTag(MetaDataSet(0x2003, 2, 255));
    MetaDataSet out;
    // Tag 0 names no place in the queue, so the answer is the current set with both settings
    // merged, and the waiting snapshots go.
    ASSERT_TRUE(m.retreiveTag(0, 0, &out));
    EXPECT_EQ(1, out.value(0x2002));
    EXPECT_EQ(2, out.value(0x2003));
    EXPECT_EQ(0, m.pendingCount(0));
}

TEST(MetaDataMgr, RestartMarkerIsDeliveredOnce) {
    MetaDataMgr m;
    m.setChannelState(1, true);
    MetaDataSet s(255);
    s.addDate(0x2002, 5);
    // The restart marker travels in the snapshot of its own tag but is not kept in the current
    // set; otherwise later snapshots would repeat it.
    s.addDate(MetaKey::RestartFrame, 1);
    unsigned short t = m.makeNewTag(s);
    MetaDataSet out;
    ASSERT_TRUE(m.retreiveTag(1, t, &out));
    EXPECT_TRUE(out.contains(MetaKey::RestartFrame));
    unsigned short t2 = m.makeNewTag(MetaDataSet(0x2003, 9, 255));
    MetaDataSet out2;
    ASSERT_TRUE(m.retreiveTag(1, t2, &out2));
    EXPECT_FALSE(out2.contains(MetaKey::RestartFrame));
    EXPECT_FALSE(m.current(1).contains(MetaKey::RestartFrame));
}

TEST(MetaDataMgr, InactiveChannelKeepsNoSnapshotButCurrentGrows) {
    MetaDataMgr m;
    m.makeNewTag(MetaDataSet(0x2002, 4, 255));
    EXPECT_EQ(0, m.pendingCount(2));
    unsigned short t = m.makeNewTag(MetaDataSet(0x2003, 8, 255));
    MetaDataSet out;
    // Channel 2 was never switched on and has no snapshot to offer. The lookup falls back to the
    // current set, which is why the value 4 from the earlier tag is there too.
    ASSERT_TRUE(m.retreiveTag(2, t, &out));
    EXPECT_EQ(4, out.value(0x2002));
    EXPECT_EQ(8, out.value(0x2003));
}

TEST(MetaDataMgr, FreshChannelSkipsInitialTagAndSwitchOnForcesLookup) {
    MetaDataMgr m;
    MetaDataSet out;
    // A new channel treats 0xFFFF as already seen. The channel numbers 99 and -1 are answered with
    // false.
    EXPECT_FALSE(m.retreiveTag(4, 0xFFFF, &out));
    EXPECT_FALSE(m.retreiveTag(99, 5, &out));
    EXPECT_FALSE(m.retreiveTag(-1, 5, &out));
    ASSERT_TRUE(m.retreiveTag(4, 7, &out));
    EXPECT_FALSE(m.retreiveTag(4, 7, &out));
    m.setChannelState(4, true);
    // 0x10000 does not fit into 16 bits, so no tag can equal it and even the repeated tag 7 is
    // looked up again.
    EXPECT_EQ(0x10000, m.lastTag(4));
    EXPECT_TRUE(m.retreiveTag(4, 7, &out));
}

TEST(MetaDataMgr, SwitchingOffDropsSnapshots) {
    MetaDataMgr m;
    m.setChannelState(5, true);
    m.makeNewTag(MetaDataSet(0x2002, 4, 255));
    EXPECT_EQ(1, m.pendingCount(5));
    m.setChannelState(5, false);
    EXPECT_EQ(0, m.pendingCount(5));
    EXPECT_EQ(4, m.current(5).value(0x2002));
}

TEST(MetaDataMgr, AgeComparisonAcrossTheWrap) {
    MetaDataMgr m;
    // Uses up the tags 1 to 0xFFFE, so that the next two draws lie on both sides of the wrap.
    for (int i = 0; i < 0xFFFE; ++i) m.makeNewTag(MetaDataSet(0x2002, i, 1));
    m.makeNewTag(MetaDataSet(0x2002, -1, 1));  // 0xFFFF
    m.makeNewTag(MetaDataSet(0x2002, -2, 1));  // 1 after the wrap
    EXPECT_TRUE(m.isOlderOrEq(0xFFFF, 1));
    EXPECT_FALSE(m.isOlderOrEq(1, 0xFFFF));
    EXPECT_TRUE(m.isOlderOrEq(1, 1));
    // Tag 0 ranks as newer than 1: it is not older than 1, but 1 is older than it.
    EXPECT_FALSE(m.isOlderOrEq(0, 1));
    EXPECT_TRUE(m.isOlderOrEq(1, 0));
}

TEST(MetaDataMgr, TagsDrawnFromSeveralThreadsAreDistinct) {
    MetaDataMgr m;
    m.setChannelState(0, true);
    constexpr int THREADS = 4, PER_THREAD = 4000;
    std::vector<unsigned short> tags[THREADS];
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
        // The index is captured by value because the loop variable moves on while the threads run.
        // A thread appends to its own vector, so the manager is the one object they contend for.
        threads.emplace_back([&m, &tags, i] {
            for (int k = 0; k < PER_THREAD; ++k) {
                tags[i].push_back(m.makeNewTag(MetaDataSet(0x2002, i * PER_THREAD + k, 255)));
            }
        });
    }
    for (auto& t : threads) t.join();
    std::set<unsigned short> all;
    for (const auto& v : tags) all.insert(v.begin(), v.end());
    // 4 times 4000 draws stay below 0xFFFF, so no wrap can repeat a tag, and a duplicate would
    // mean two threads got the same one.
    EXPECT_EQ(static_cast<size_t>(THREADS * PER_THREAD), all.size());
    EXPECT_EQ(0u, all.count(0));
    EXPECT_EQ(THREADS * PER_THREAD, m.pendingCount(0));
}

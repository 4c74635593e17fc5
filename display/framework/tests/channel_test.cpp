#include "display/framework/channel.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <numeric>
#include <vector>

#include "base/testkit/guardedpage.h"
#include "display/filters/statsplugin.h"
#include "display/framework/snapshotmgr.h"
#include "display/framework/snapshotrequester.h"
#include "display/framework/tests/fakeprovider.h"
#include "display/framework/tests/recorder.h"
#include "display/framework/viewpage.h"
#include "util/framebuffer.h"

namespace {

// Group 0 stores frames (trigger Scan), group 1 does not, group 2 is hidden.
QMap<int, DataGroup> channelGroups() {
    QMap<int, DataGroup> groups;
    for (int id : {0, 1, 2}) {
        DataGroup g;
        g.id = id;
        g.name = g.shownName = QStringLiteral("G%1").arg(id);
        g.trigger = id == 0 ? 1 : 2;
        g.storeFrame = id == 0;
        g.hidePage = id == 2;
        groups[id] = g;
    }
    return groups;
}

std::vector<int> ramp(int n, int first = 0) {
    std::vector<int> v(static_cast<size_t>(n));
    std::iota(v.begin(), v.end(), first);
    return v;
}

struct ChannelData : ::testing::Test {
    ChannelData() {
        channel = std::make_unique<Channel>(3, nullptr, groups);
        channel->setDataGroup(0);
        page = std::make_unique<ViewPage>(nullptr, QStringLiteral("Page"), groups, false);
        head = static_cast<Recorder*>(
            page->addPlugin(QStringLiteral("Recorder Test Type"), QStringLiteral("head"), {}, {}));
        head->log = &journal;
        channel->addPage(page.get());
        // A store armed on the channel's frame trigger writes "trigger" into the journal.
        watcher.journal = &journal;
        watch =
            std::make_unique<SnapshotMgr>(QStringLiteral("watch"), nullptr, &watcher, -1, nullptr);
        watch->setTriggerReaction(static_cast<SnapshotMgr::StoreTrigger>(1 | 3 << 4),
                                  SnapshotMgr::ActStoreAlways, &requester, QStringLiteral("W"), 0,
                                  SnapshotMgr::TrgNone);
        journal.clear();
    }
    void geometry(int order, int x, int y) {
        channel->sendMetadata(0x2001, order);
        channel->sendMetadata(0x2002, x);
        channel->sendMetadata(0x2003, y);
        journal.clear();
    }
    void send(int count, int index) {
        const std::vector<int> words = ramp(count, index);
        channel->sendData(words.data(), count, index);
    }

    ScratchPrefs prefs;
    QMap<int, DataGroup> groups = channelGroups();
    QStringList journal;
    std::unique_ptr<Channel> channel;
    std::unique_ptr<ViewPage> page;
    Recorder* head;
    FakeProvider watcher;
    SnapshotRequester requester{QStringLiteral("W"), groups, nullptr, nullptr};
    std::unique_ptr<SnapshotMgr> watch;
};

TEST_F(ChannelData, ABlockOverTheFrameEndIsSplitThereAndTheTriggerFiresBetween) {
    geometry(GPlugin::Cyclic, 100, 1);
    send(60, 0);
    send(50, 60);
    EXPECT_EQ(journal, (QStringList{"head: setData 60@0", "head: setData 40@60", "trigger",
                                    "head: setData 10@100"}));
}

TEST_F(ChannelData, AnExactlyCompletedFrameFiresOnceAfterTheBlock) {
    geometry(GPlugin::Cyclic, 100, 1);
    send(100, 0);
    EXPECT_EQ(journal, (QStringList{"head: setData 100@0", "trigger"}));
}

// Indices are ints: a block split at a frame end near the largest index goes on
// only where its rest still has an index.
TEST_F(ChannelData, ABlockSplitNearTheLargestIndexStaysInRange) {
    geometry(GPlugin::Cyclic, 100, 1);
    const std::vector<int> words(100, 7);
    channel->sendData(words.data(), 10, 2147483588);  // a frame ending at 2147483600
    journal.clear();
    channel->sendData(words.data(), 100, 2147483598);
    EXPECT_EQ(journal, (QStringList{"head: setData 2@2147483598", "trigger",
                                    "head: setData 98@2147483600"}));
}

TEST_F(ChannelData, AnEmptyBlockFiresTheTriggerForWordsSinceTheLastOne) {
    channel->setDataGroup(1);  // no frames stored
    send(30, 0);
    send(0, 30);
    send(0, 30);
    EXPECT_EQ(journal, (QStringList{"head: setData 30@0", "trigger"}));
}

TEST_F(ChannelData, MetadataReachThePluginByTheKeyTable) {
    struct Case {
        int key, value;
        const char* line;  // "" for none
    } cases[] = {
        {0x2001, 3, "setDataOrder 3"},
        {0x2004, 11, "setDataPhysX 11"},
        {0x2009, 0, "setDataTrigger 1"},
        {0x2009, 3, ""},  // the number of groups
        {0x2009, -1, ""},
        {0x200A, 7, "setDataPhysVal 7"},
        {0x200B, 99, ""},
        {0x200C, 5, "setDataPhysValNumerator 5"},
        {0x2010, 2, "setDataEncoding 2"},
        {0x2011, 0x0808, "setDataBinning 2056"},
        {0x2015, 7, "setFixXY 1"},
        {0x2015, 0, "setFixXY 0"},
        {0x2019, -4, "setDataOffsetZ -4"},
        {0x2020, 0x280, "setDataUnitZ 640"},
        {0x2100, 1, "init"},
        {0x2100, 0, ""},
        {0x2021, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        journal.clear();
        channel->sendMetadata(c.key, c.value);
        EXPECT_EQ(journal,
                  *c.line ? QStringList{QStringLiteral("head: ") + c.line} : QStringList());
    }
    EXPECT_EQ(channel->getFrameBuffer()->findMeta(0x200B, -1), 99);  // stored all the same
}

TEST_F(ChannelData, ReplaysComeInBlocksAndTwoRequestsGiveOne) {
    geometry(GPlugin::ForFor, 50, 50);
    send(2000, 0);
    channel->sendMetadata(0x200B, 4);
    journal.clear();
    channel->replayFrame(head);
    channel->replayFrame(head);
    EXPECT_TRUE(journal.isEmpty());  // later, from the event loop
    QTRY_VERIFY(journal.contains(QStringLiteral("head: setData 981@1019")));
    // init, then the stored items in ascending key order, then the frame.
    ASSERT_GE(journal.size(), 6);
    EXPECT_EQ(journal.first(), QStringLiteral("head: init"));
    EXPECT_EQ(journal.mid(1, 3), (QStringList{"head: setDataOrder 3", "head: setDataRangeX 50",
                                              "head: setDataRangeY 50"}));
    EXPECT_EQ(journal.mid(journal.size() - 2),
              (QStringList{"head: setData 1019@0", "head: setData 981@1019"}));
    QCoreApplication::processEvents();
    EXPECT_EQ(journal.count(QStringLiteral("head: init")), 1);
}

TEST_F(ChannelData, APageAddedTwiceIsKeptAndReplayedOnce) {
    geometry(GPlugin::Cyclic, 10, 1);
    send(5, 0);
    ViewPage second(nullptr, QStringLiteral("Second"), groups, false);
    auto* other = static_cast<Recorder*>(
        second.addPlugin(QStringLiteral("Recorder Test Type"), QStringLiteral("other"), {}, {}));
    other->log = &journal;
    channel->addPage(&second);
    channel->addPage(&second);
    EXPECT_EQ(channel->getPages().size(), 2);
    EXPECT_EQ(journal.count(QStringLiteral("other: init")), 1);
    EXPECT_TRUE(journal.contains(QStringLiteral("other: setData 5@0")));
    EXPECT_TRUE(channel->removePage(&second));
    EXPECT_FALSE(channel->removePage(&second));
}

TEST_F(ChannelData, OutOfMemoryStopsTheChannelUntilANewGroup) {
    QSignalSpy spy(channel.get(), &Channel::statusChanged);
    channel->sendMetadata(0x2001, GPlugin::ForFor);
    channel->sendMetadata(0x2002, 65536);
    channel->sendMetadata(0x2003, 65536);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toString(),
              QStringLiteral("Not enough memory available.\nStopped data channel Channel_3 (#3)."));
    EXPECT_EQ(spy[0][1].toInt(), -1);
    EXPECT_EQ(spy[0][2].toInt(), 2);
    EXPECT_TRUE(channel->isStopped());
    journal.clear();
    send(10, 0);
    const int odd[2] = {1, 2};
    channel->sendDataOdd(odd, 6, 0);
    channel->sendMetadata(0x2004, 5);  // stored, passed to nobody
    EXPECT_TRUE(journal.isEmpty());
    EXPECT_EQ(channel->getFrameBuffer()->findMeta(0x2004, -1), 5);

    channel->sendMetadata(0x2003, 4);
    channel->setDataGroup(0);
    EXPECT_FALSE(channel->isStopped());
    send(10, 0);
    channel->sendDataOdd(odd, 6, 10);
    EXPECT_EQ(journal, (QStringList{"head: setData 10@0", "head: setDataOdd 6@10"}));
}

TEST_F(ChannelData, EnabledFollowsTheGroup) {
    EXPECT_TRUE(channel->getEnabled());
    channel->setDataGroup(2);  // hidden
    EXPECT_FALSE(channel->getEnabled());
    channel->setDataGroup(7);  // unknown: nothing changes
    EXPECT_EQ(channel->getDataGroup(), 2);
    EXPECT_EQ(channel->getSnapshotMgr()->getDataGroup(), 2);
}

// The server counts a block in words; the plug-ins count Int32xn blocks in
// points of one word per channel bit. Each block ends where readable memory
// ends, so a plug-in that reads a point more than the block holds faults.
TEST_F(ChannelData, Int32xnBlocksReachThePluginsInWholePointsOnly) {
    ViewPage second(nullptr, QStringLiteral("Stats"), groups, false);
    auto* stats = static_cast<StatsPlugin*>(
        second.addPlugin(QStringLiteral("Statistics Plugin"), QStringLiteral("stats"), {}, {}));
    ASSERT_NE(stats, nullptr);
    auto* tail = static_cast<Recorder*>(
        second.addPlugin(QStringLiteral("Recorder Test Type"), QStringLiteral("tail"), {}, {}));
    tail->log = &journal;
    channel->addPage(&second);
    channel->setDataGroup(1);  // no frames stored: every block goes through whole

    const struct Case {
        int encoding, words, index;
        const char* passed;  // what each plug-in of a page gets, "" for nothing
        long long values;    // what the statistics counted
    } cases[] = {
        {0x301, 6, 10, "setData 3@5", 3},  // two channels: three points
        {0x301, 5, 0, "setData 2@0", 2},   // half a point at the end stays back
        {0x301, 1, 4, "", 0},
        {0x701, 7, 9, "setData 2@3", 2},    // three channels
        {0xFF01, 8, 8, "setData 1@1", 1},   // eight channels
        {0x101, 3, 2, "setData 3@2", 0},    // one channel: a word a point, no difference
        {0x001, 3, 2, "setData 3@2", 0},    // no channel bit: read as one
        {0x10301, 4, 2, "setData 4@2", 4},  // beyond 16 bits: no Int32xn, words
        {0x300, 4, 2, "setData 4@2", 4},    // plain Int32 with stray bits
    };
    const testkit::GuardedPage guard;
    ASSERT_TRUE(guard.ok());
    int* end = guard.end();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        channel->sendMetadata(0x2010, c.encoding);
        const bool multi = (c.encoding & 0xFF) == 1 && c.encoding < 0x10000;
        const int k = multi ? std::max(1, __builtin_popcount(unsigned(c.encoding) >> 8)) : 1;
        head->wordsPerPoint = tail->wordsPerPoint = k;
        stats->resetStats();
        journal.clear();
        // Every point is (5, 2, 9, 9, ...): a difference of 3 between its first channels.
        int* w = end - c.words;
        for (int j = 0; j < c.words; ++j) w[j] = j % k == 0 ? 5 : j % k == 1 ? 2 : 9;
        channel->sendData(w, c.words, c.index);
        const QStringList expected = *c.passed ? QStringList{QStringLiteral("head: ") + c.passed,
                                                             QStringLiteral("tail: ") + c.passed}
                                               : QStringList();
        EXPECT_EQ(journal, expected);
        EXPECT_EQ(stats->getCount(), c.values);
    }
    channel->removePage(&second);
}

// The server cuts its blocks at any word: the channel carries the words of an
// unfinished point into the block that continues it, ends a stored frame on a
// whole point (a frame holds RangeX x RangeY points) and replays whole frames,
// all counted and indexed in points. Every word reaches the plug-ins at its place.
TEST_F(ChannelData, Int32xnPointsSplitByServerBlocksFramesAndReplays) {
    const struct Case {
        const char* what;
        int encoding, group, rangeX;
        std::vector<std::pair<int, int>> blocks;  // words, word index
        QStringList passed, replayed;
    } cases[] = {
        {"a point split by a block edge is finished by the next block",
         0x301,
         1,
         0,
         {{1019, 0}, {1019, 1019}},
         {"head: setData 509@0", "head: setData 510@509"},
         {}},
        {"a gap drops the unfinished point; a block starting inside a point skips it",
         0x301,
         1,
         0,
         {{5, 0}, {5, 7}},
         {"head: setData 2@0", "head: setData 2@4"},
         {}},
        {"a frame of 100 three-channel points ends on a whole point",
         0x701,
         0,
         100,
         {{200, 0}, {200, 200}},
         {"head: setData 66@0", "head: setData 34@66", "trigger", "head: setData 33@100"},
         {"other: setData 33@100"}},
        {"a full frame of 100 two-channel points is replayed whole",
         0x301,
         0,
         100,
         {{200, 0}},
         {"head: setData 100@0", "trigger"},
         {"other: setData 100@0"}},
        {"replays come in blocks of whole points, the unfinished point stays back",
         0x301,
         0,
         3000,
         {{2101, 0}},
         {"head: setData 1050@0"},
         {"other: setData 509@0", "other: setData 509@509", "other: setData 32@1018"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int k = GPlugin::pointWords(c.encoding);
        channel = std::make_unique<Channel>(3, nullptr, groups);
        channel->setDataGroup(c.group);
        channel->addPage(page.get());
        channel->sendMetadata(0x2010, c.encoding);
        if (c.rangeX) geometry(GPlugin::Cyclic, c.rangeX, 1);
        head->wordsPerPoint = k;
        head->blocks.clear();
        journal.clear();
        for (const auto& [words, index] : c.blocks) send(words, index);
        EXPECT_EQ(journal.filter(QRegularExpression(QStringLiteral("setData \\d|trigger"))),
                  c.passed);

        ViewPage second(nullptr, QStringLiteral("Second"), groups, false);
        auto* other = static_cast<Recorder*>(second.addPlugin(QStringLiteral("Recorder Test Type"),
                                                              QStringLiteral("other"), {}, {}));
        other->log = &journal;
        other->wordsPerPoint = k;
        journal.clear();
        channel->addPage(&second);
        EXPECT_EQ(journal.filter(QRegularExpression(QStringLiteral(": setData \\d"))), c.replayed);
        // The words are a ramp of their server index: each point carries its own.
        for (const Recorder* r : {head, other})
            for (const Recorder::Block& b : r->blocks)
                for (size_t j = 0; j < b.words.size(); ++j)
                    ASSERT_EQ(b.words[j], b.index * k + int(j)) << b.count << "@" << b.index;
        channel->removePage(&second);
        channel->removePage(page.get());
    }
}

}  // namespace

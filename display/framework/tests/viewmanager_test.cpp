/*
 * Drives a ViewManager from both ends and checks what comes out. Byte records go in, either
 * straight through receive() or over TCP from a FakeDataServer, and are checked in the journal
 * that the recorder at the head of a page writes, and in the Channel fields. In the other
 * direction, selections, channel counts and connection events must show up as telegrams in the
 * order the server received them. The fixture owns the manager, the pages and the journal, and its
 * teardown order matters. Network results arrive asynchronously, so those tests wait for a
 * telegram count or a field before comparing, whereas fed records are checked at once.
 */
#include "display/framework/viewmanager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/telegram.h"
#include "base/testkit/loopback.h"
#include "display/framework/channel.h"
#include "display/framework/tests/fakedataserver.h"
#include "display/framework/tests/fakeprovider.h"
#include "display/framework/tests/recorder.h"
#include "display/framework/viewpage.h"
#include "util/iqtcp.h"
#include "util/tests/guitest.h"

namespace {

// A Recorder that also counts how often its page hands it the channel index,
// which a page does on every new channel list.
struct IndexCounter : Recorder {
    // No parent and no descriptor are passed on. The log stays unset here too: showOn() has to
    // point it at the fixture's journal.
    explicit IndexCounter(QString name) : Recorder(nullptr, std::move(name)) {}
    // Counts before forwarding, so a test can compare indexCalls around an action and learn
    // whether the page was refreshed.
    void setIndex(int index) override {
        ++indexCalls;
        GPlugin::setIndex(index);
    }
    int indexCalls = 0;
};

GPlugin* makeCounter(QWidget*, QString name) {
    return new IndexCounter(std::move(name));
}

// Being a namespace-scope object, it is constructed before the tests run, so addPlugin() in
// showOn() can find the type by this name. The string there must match this one exactly.
const GPlugin::PluginDescriptor counterType(QStringLiteral("Index Counter Test Type"), QString(),
                                            0x20, makeCounter);

// The two groups the tests assign to channels. The map key equals the group's id, and the two
// differ in storeFrame, which is true for group 0 and false for group 1.
QMap<int, DataGroup> linkGroups() {
    QMap<int, DataGroup> groups;
    for (int id : {0, 1}) {
        DataGroup g;
        g.id = id;
        g.name = g.shownName = QStringLiteral("G%1").arg(id);
        g.storeFrame = id == 0;
        groups[id] = g;
    }
    return groups;
}

// One expected telegram: opcode, address, index, and the data word or none.
struct Tel {
    int opcode, address, index;
    // When false, value is ignored and the telegram must have length 16 instead of 20, so a GET
    // that carried a data word would fail.
    bool hasValue;
    int value;
};
// The index is fixed at 0: for a CHRQ the channel travels in the data word, with -1 used in the
// requests that name no single channel.
Tel chrq(int address, int value) {
    return {UC_CHRQ, address, 0, true, value};
}
Tel get(int address, int index) {
    return {UC_GET, address, index, false, 0};
}
Tel set(int address, int index, int value) {
    return {UC_SET, address, index, true, value};
}

// Compares position by position, so order counts as well as content. The size check comes first
// because got[k] is indexed by the length of want. A failed ASSERT here leaves this helper but not
// the calling test, which carries on. A telegram is 16 long without data, and one 4-byte word
// makes it 20.
void expectTelegrams(const std::vector<UcTelegram>& got, const std::vector<Tel>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
        SCOPED_TRACE(k);
        const UcTelegram& t = got[k];
        const Tel& w = want[k];
        EXPECT_EQ(t.OpCode, w.opcode);
        EXPECT_EQ(t.Addr, w.address);
        EXPECT_EQ(t.Index, w.index);
        EXPECT_EQ(t.CNo, 0);
        EXPECT_EQ(t.Len, w.hasValue ? 20 : 16);
        if (w.hasValue) {
            EXPECT_EQ(t.Data[0], w.value);
        }
    }
}

// The exact sequence due after a connect: two general requests, then for each hard channel one
// CHRQ and four GETs, which ask for group (59), source (49), point count (50) and average (51).
// That is 2 + 5 * n telegrams, so 7 for one channel and 22 for four.
std::vector<Tel> subscription(int hardChannels) {
    std::vector<Tel> s = {chrq(0x1204, 0), chrq(0x1200, -1)};
    for (int i = 0; i < hardChannels; ++i) {
        s.push_back(chrq(0x1202, i));
        for (int a : {59, 49, 50, 51}) s.push_back(get(a, i));
    }
    return s;
}

// Connections are numbered from 0 in the order they were made, so after one drop the telegrams of
// the reconnect are found under 1.
std::vector<UcTelegram> ofConnection(FakeDataServer& server, int connection) {
    std::vector<UcTelegram> out;
    for (const auto& r : server.received())
        if (r.connection == connection) out.push_back(r.telegram);
    return out;
}

struct ManagerTest : ::testing::Test {
    // The manager goes before the pages. Left to the members' own destruction the order would be
    // the reverse, since pages is declared last. The static Channel::_prefs is cleared so that no
    // pointer to this fixture's preferences is left for the next test.
    ~ManagerTest() override {
        manager.reset();
        pages.clear();
        Channel::_prefs = nullptr;
    }
    // A page showing channel (-1: none) with a counting recorder at its head.
    IndexCounter* showOn(int channel) {
        pages.push_back(std::make_unique<ViewPage>(nullptr, QStringLiteral("Page%1").arg(channel),
                                                   groups, false));
        ViewPage* page = pages.back().get();
        // The downcast relies on the registry calling makeCounter for this name; giving another
        // type's name here would make it undefined behaviour.
        auto* head = static_cast<IndexCounter*>(page->addPlugin(
            QStringLiteral("Index Counter Test Type"), QStringLiteral("head"), {}, {}));
        head->log = &journal;
        // The channel is set before addPage(), because the manager attaches a page by the channel
        // it shows at that moment. Tests therefore call setChannelCount() before showOn().
        if (channel >= 0) page->setChannelNo(channel);
        manager->addPage(page);
        // Drops whatever the set-up itself logged, so that a test's journal starts with its own
        // records.
        journal.clear();
        return head;
    }
    void connectTo(FakeDataServer& server) {
        manager->connectToServer(QStringLiteral("127.0.0.1"), server.port());
    }
    // Bypasses the socket and runs the manager's parser in the calling thread, so results can be
    // checked on the next line without waiting. The copy is there because receive() takes a
    // pointer to writable bytes.
    void feed(const std::string& bytes) {
        std::string copy = bytes;
        manager->receive(copy.data(), int(copy.size()));
    }

    // Declared ahead of manager, whose initializer takes the address of prefs.prefs. Likewise
    // journal stands ahead of pages, whose recorders keep a pointer to it.
    ScratchPrefs prefs;
    QMap<int, DataGroup> groups = linkGroups();
    QStringList journal;
    // The second argument is the lossless flag, which the server sees as the value of the first
    // request, 0x1204. A test that needs it set builds its own manager.
    std::unique_ptr<ViewManager> manager = std::make_unique<ViewManager>(&prefs.prefs, false);
    std::vector<std::unique_ptr<ViewPage>> pages;
};

using Rec = FakeDataServer;

TEST_F(ManagerTest, SubscribesOnEveryConnectionToTheHardChannelsOnly) {
    // With 8 channels of which 2 are soft, 6 are subscribed: 2 + 5 * 6 = 32 telegrams.
    struct Case {
        int total, soft;
    } cases[] = {{4, 0}, {8, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        FakeDataServer server;
        // Each case needs a manager without channels or connection, because setChannelCount()
        // never removes channels from a used one.
        manager = std::make_unique<ViewManager>(&prefs.prefs, false);
        manager->setChannelCount(c.total, c.soft, groups);
        connectTo(server);
        const std::vector<Tel> want = subscription(c.total - c.soft);
        // The wait ends once enough telegrams are in; the comparison after it then also fails on
        // any surplus that has arrived.
        ASSERT_TRUE(
            guitest::waitUntil([&] { return ofConnection(server, 0).size() >= want.size(); }));
        expectTelegrams(ofConnection(server, 0), want);
        // A lost connection comes back by itself and subscribes again.
        server.dropConnection();
        ASSERT_TRUE(
            guitest::waitUntil([&] { return ofConnection(server, 1).size() >= want.size(); }));
        expectTelegrams(ofConnection(server, 1), want);
    }
}

TEST_F(ManagerTest, LosslessModeIsRequestedAtOnceAndOnConnect) {
    FakeDataServer server;
    manager = std::make_unique<ViewManager>(&prefs.prefs, true);
    connectTo(server);
    // With no channels set, the subscription is just two telegrams. Waiting for both first fixes
    // the place of the third, which must come from setLosslessConnection() without a reconnect.
    ASSERT_TRUE(guitest::waitUntil([&] { return ofConnection(server, 0).size() >= 2; }));
    manager->setLosslessConnection(false);
    ASSERT_TRUE(guitest::waitUntil([&] { return ofConnection(server, 0).size() >= 3; }));
    expectTelegrams(ofConnection(server, 0), {chrq(0x1204, 1), chrq(0x1200, -1), chrq(0x1204, 0)});
}

TEST_F(ManagerTest, AnswersAndDataFromTheServerReachChannelsAndPlugins) {
    FakeDataServer server;
    // Arguments are address, index and value. They must be in place before the connect, since the
    // manager's GETs during subscription are what fetches them.
    server.setValue(59, 1, 1);
    server.setValue(50, 1, 512);
    server.setValue(49, 1, 2);
    server.setValue(51, 1, 3);
    manager->setChannelCount(2, 0, groups);
    IndexCounter* head = showOn(1);
    connectTo(server);
    Channel* channel = manager->getChannel(1);
    // The average is the last value asked for, and channel 1 the last channel, so once its 3 has
    // arrived the other answers are expected to be in as well.
    ASSERT_TRUE(guitest::waitUntil([&] { return channel->averageCount == 3; }));
    EXPECT_EQ(channel->getDataGroup(), 1);
    EXPECT_EQ(channel->pointCount, 512);
    EXPECT_EQ(channel->signalSource, 2);
    ASSERT_TRUE(channel->getPages().contains(pages.back().get()));

    journal.clear();
    // The two kinds of record name their channel differently: 0x2004 carries it in the index,
    // while data uses address 0xF00 + channel, so 0xF01 is channel 1 and the index 5 is the
    // position of the first word. The journal shows that block as "3@5", three words from index 5.
    ASSERT_TRUE(server.push(Rec::record(UC_TELL, 0x2004, 1, {77}) +
                            Rec::record(UC_TELL, 0xF01, 5, {10, 11, 12})));
    ASSERT_TRUE(guitest::waitUntil([&] { return journal.size() >= 2; }));
    EXPECT_EQ(journal, (QStringList{"head: setDataPhysX 77", "head: setData 3@5"}));
    EXPECT_EQ(head->blocks.back().words, (std::vector<int>{10, 11, 12}));
}

TEST_F(ManagerTest, RecordsGoToOddDataDataOrMetadataByAddress) {
    manager->setChannelCount(4, 0, groups);
    IndexCounter* head = showOn(3);
    // One stream, so each record also tests that the walk found its start correctly. A length of
    // 21 leaves 21 - 16 = 5 data bytes, not a whole number of words, which makes the block go to
    // setDataOdd. With four channels the valid numbers are 0 to 3, so 0xF04 and the indices 4 and
    // -1 must be dropped without disturbing their neighbours.
    const std::string stream =
        Rec::rawRecord(21, UC_TELL, 0xF03, 7, {0x04030201, 0x05}) +  // 5 bytes
        Rec::record(UC_TELL, 0xF03, 9, {42}) +  // behind the odd record: off a word boundary
        Rec::record(UC_TELL, 0x2004, 3, {11}) + Rec::record(UC_TELL, 0x2100, 3, {1}) +
        Rec::record(UC_TELL, 0x2101, 3, {1}) +        // neither metadata nor a channel parameter
        Rec::record(UC_TELL, 0xF04, 0, {1}) +         // channel 4 of 4
        Rec::record(UC_TELL, INT_MIN + 49, 3, {1}) +  // far below any channel
        Rec::record(UC_TELL, 0x2004, 4, {1}) + Rec::record(UC_TELL, 0x2004, -1, {1}) +
        Rec::record(UC_ACK, 0xF03, 11, {});  // an empty block, which no plug-in sees
    feed(stream);
    EXPECT_EQ(journal, (QStringList{"head: setDataOdd 5@7", "head: setData 1@9",
                                    "head: setDataPhysX 11", "head: init"}));
    // The first stored block is the 42, so the odd record before it was logged but did not enter
    // blocks.
    ASSERT_GE(head->blocks.size(), 1u);
    EXPECT_EQ(head->blocks[0].words, (std::vector<int>{42}));
}

TEST_F(ManagerTest, ShortRecordsAreSkippedAndOneLongerThanTheRestEndsTheWalk) {
    manager->setChannelCount(4, 0, groups);
    showOn(2);
    // The spoilt record is put between these two. The first must get through in each case, and
    // whether the second does tells a skipped record from one that ended the walk.
    const std::string first = Rec::record(UC_TELL, 0xF02, 1, {1});
    const std::string second = Rec::record(UC_TELL, 0xF02, 2, {2, 3});
    struct Case {
        const char* name;
        std::string spoilt;
        bool secondArrives;
    } cases[] = {
        {"length 8", Rec::rawRecord(8, UC_TELL, 0xF02, 0, {}), true},
        {"length 0", Rec::rawRecord(0, UC_TELL, 0, 0, {}), true},
        {"ACK of length 20", Rec::rawRecord(20, UC_ACK, 50, 2, {0}), true},
        {"metadata of length 16", Rec::rawRecord(16, UC_TELL, 0x2004, 2, {}), true},
        {"length beyond the rest", Rec::rawRecord(1000, UC_TELL, 0xF02, 0, {}).substr(0, 40),
         false},
        {"negative length", Rec::rawRecord(-4, UC_TELL, 0xF02, 0, {}) + std::string(16, '\0'),
         false},
    };
    // A length below 16 or a missing value costs just that record. A length that is negative or
    // exceeds the remaining bytes gives no usable start for the next record, so nothing behind it
    // is delivered.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal.clear();
        feed(first + c.spoilt + second);
        QStringList want{"head: setData 1@1"};
        if (c.secondArrives) want << "head: setData 2@2";
        EXPECT_EQ(journal, want);
        // The ACK of length 20 has one data word, but the value of an ACK is its second word, so
        // the point count must stay untouched.
        EXPECT_EQ(manager->getChannel(2)->pointCount, 0);
    }
    // Pieces of a length word at the end are left alone.
    journal.clear();
    feed(first + std::string(3, '\x7f'));
    EXPECT_EQ(journal, QStringList{"head: setData 1@1"});
}

TEST_F(ManagerTest, GroupSourceAndPointAcksRefreshThePagesAverageAcksNever) {
    manager->setChannelCount(2, 0, groups);
    IndexCounter* head = showOn(-1);
    Channel* channel = manager->getChannel(0);
    // The cases build on each other and must keep their order: a "same" case repeats the value the
    // channel got from an earlier one. In each record the second data word holds the value, so {0,
    // 300} sets 300.
    struct Case {
        const char* name;
        std::string record;
        bool refresh;
    } cases[] = {
        {"new group", Rec::record(UC_ACK, 59, 0, {0, 1}), true},
        {"same group", Rec::record(UC_ACK, 59, 0, {0, 1}), false},
        {"new average", Rec::record(UC_ACK, 51, 0, {0, 9}), false},
        {"new point count", Rec::record(UC_ACK, 50, 0, {0, 300}), true},
        {"same point count", Rec::record(UC_ACK, 50, 0, {0, 300}), false},
        {"new source", Rec::record(UC_ACK, 49, 0, {0, 4}), true},
        {"a TELL is no ACK", Rec::record(UC_TELL, 50, 0, {0, 301}), false},
        {"channel out of range", Rec::record(UC_ACK, 50, 2, {0, 302}), false},
        {"other address", Rec::record(UC_ACK, 48, 0, {0, 302}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count is taken anew for each case, and a rise means the page was refreshed. The page
        // shows no channel, yet it must still be told.
        const int before = head->indexCalls;
        feed(c.record);
        EXPECT_EQ(head->indexCalls > before, c.refresh);
    }
    // The final values show that the average was stored although it caused no refresh, and that
    // 301 and 302 from the refused records never reached the channel.
    EXPECT_EQ(channel->getDataGroup(), 1);
    EXPECT_EQ(channel->averageCount, 9);
    EXPECT_EQ(channel->pointCount, 300);
    EXPECT_EQ(channel->signalSource, 4);

    // The same handling for an acknowledgement that came by another way.
    std::string ack = Rec::record(UC_ACK, 59, 0, {0, 0});
    const int before = head->indexCalls;
    manager->receiveAckTel(ack.data());
    EXPECT_EQ(channel->getDataGroup(), 0);
    EXPECT_GT(head->indexCalls, before);
    std::string shortAck = Rec::rawRecord(20, UC_ACK, 59, 0, {0});
    manager->receiveAckTel(shortAck.data());
    EXPECT_EQ(channel->getDataGroup(), 0);
}

TEST_F(ManagerTest, SelectionsBecomeSetTelegrams) {
    FakeDataServer server;
    manager->setChannelCount(1, 0, groups);
    showOn(-1);
    ViewPage* page = pages.back().get();
    connectTo(server);
    // The whole subscription must be in before the first case, or its telegrams would be counted
    // as that case's output.
    ASSERT_TRUE(guitest::waitUntil(
        [&] { return ofConnection(server, 0).size() >= subscription(1).size(); }));

    const int MARKER = 3333;  // GETs from here on end each case on the wire
    // Built from two corner points so that right() and bottom() are exactly r and b. A width and
    // height would shift them by one, and corners in reverse order are needed for the backward
    // cases.
    auto rect = [](int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r, b)); };
    ViewManager* m = manager.get();
    // Length 20 is forwarded unchanged. Lengths 12, under the 16 of a telegram without data, and
    // 5000 must both be refused before anything is sent.
    std::string generic = Rec::record(UC_SET, 4143, 2, {5});
    std::string tooShort = Rec::rawRecord(12, UC_SET, 4143, 2, {});
    std::string tooLong = Rec::rawRecord(5000, UC_SET, 4143, 2, {});
    // Steps use the rectangle's top left corner: x under index 0, y under index 1. The sign picks
    // the address and the magnitude is the value, so x = -20 becomes 20 at 646 while y = 5 goes to
    // 645. A zero component sends nothing.
    struct Case {
        const char* name;
        std::function<void()> act;
        // Scan values are divided by ten. For (0,0) to (99,49) the size is 100 by 50, giving 10
        // and 5, and the centre near (49,24) gives 4 and 2. A bottom above the top makes it a
        // line, with just width and x centre; a negative width sends nothing. The full int range
        // has width 4294967296, giving 429496729, which a 32-bit difference could not yield.
        std::vector<Tel> want;
    } cases[] = {
        {"step forward",
         [&] { m->selectRange(rect(10, 20, 20, 30), GPlugin::Step); },
         {set(645, 0, 10), set(645, 1, 20)}},
        {"step back",
         [&] { m->selectRange(rect(-20, 5, -10, 5), GPlugin::Step); },
         {set(646, 0, 20), set(645, 1, 5)}},
        {"step nowhere", [&] { m->selectRange(rect(0, 0, 0, 0), GPlugin::Step); }, {}},
        {"point without target", [&] { m->selectPoint(5, 0, 0); }, {}},
        {"point at a negative index", [&] { m->selectPoint(5, 700, -1); }, {}},
        {"point", [&] { m->selectPoint(5, 700, 2); }, {set(700, 2, 5)}},
        {"angle", [&] { m->selectAngle(7); }, {set(24, 0, 7)}},
        {"scan area",
         [&] { m->selectRange(rect(0, 0, 99, 49), GPlugin::Scan); },
         {set(0x1000, 0, 10), set(0x1001, 0, 5), set(717, 0, 4), set(718, 0, 2)}},
        {"scan line",
         [&] { m->selectRange(rect(0, 50, 99, 10), GPlugin::Scan); },
         {set(0x1000, 0, 10), set(16, 0, 4)}},
        {"scan backwards", [&] { m->selectRange(rect(99, 0, 0, 49), GPlugin::Scan); }, {}},
        {"scan over the whole int range",
         [&] { m->selectRange(rect(INT_MIN, 0, INT_MAX, 0), GPlugin::Scan); },
         {set(0x1000, 0, 429496729), set(0x1001, 0, 0), set(717, 0, 0), set(718, 0, 0)}},
        {"spectroscopy 2",
         [&] { m->selectRange(rect(10, 0, 30, 0), GPlugin::Spc2); },
         {set(592, 2, 10), set(593, 2, 30)}},
        {"spectroscopy of one point",
         [&] { m->selectRange(rect(10, 0, 10, 0), GPlugin::Spc0); },
         {}},
        {"range of another origin", [&] { m->selectRange(rect(0, 0, 9, 9), GPlugin::Time); }, {}},
        {"path",
         [&] {
             // Points are divided by ten towards zero, so 15 becomes 1 and -35 becomes -3, not -4.
             // The closing 0x1304 carries the number of points, here 2.
             m->selectPath({QPoint(15, 25), QPoint(-35, 45)}, GPlugin::Scan);
         },
         {set(612, 0, 1), set(0x1300, 0, 1), set(0x1301, 0, 2), set(0x1300, 1, -3),
          set(0x1301, 1, 4), set(0x1304, 0, 2)}},
        {"path of another origin", [&] { m->selectPath({QPoint(1, 1)}, GPlugin::Step); }, {}},
        {"grid",
         [&] {
             // A grid takes exactly these three points, sent like a path's, followed by the two
             // counts 4 and 5. Its closing 0x1304 carries -1 in place of a number of points.
             m->selectGrid({QPoint(10, 20), QPoint(30, 40), QPoint(50, 60)}, 4, 5, GPlugin::Scan);
         },
         {set(612, 0, 1), set(0x1300, 0, 1), set(0x1301, 0, 2), set(0x1300, 1, 3),
          set(0x1301, 1, 4), set(0x1300, 2, 5), set(0x1301, 2, 6), set(621, 0, 4), set(622, 0, 5),
          set(0x1304, 0, -1)}},
        {"grid of two points",
         [&] {
             m->selectGrid({QPoint(10, 20), QPoint(30, 40)}, 4, 5, GPlugin::Scan);
         },
         {}},
        {"generic telegram", [&] { m->sendGenericTel(generic.data()); }, {set(4143, 2, 5)}},
        {"generic telegram below a header", [&] { m->sendGenericTel(tooShort.data()); }, {}},
        {"generic telegram beyond one telegram", [&] { m->sendGenericTel(tooLong.data()); }, {}},
        {"angle from the page", [&] { emit page->angleSelected(9); }, {set(24, 0, 9)}},
    };
    size_t seen = ofConnection(server, 0).size();
    int marker = MARKER;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        // A case that expects no telegrams offers nothing to wait for, so this GET follows each
        // one. TCP keeps the order, so once it arrives, whatever the case sent has arrived too.
        // The index is raised per case to keep an earlier marker from ending the wait.
        ASSERT_TRUE(m->sendTelegram(UC_GET, 1, ++marker, nullptr));
        ASSERT_TRUE(guitest::waitUntil([&] {
            const auto all = ofConnection(server, 0);
            return !all.empty() && all.back().Index == marker;
        }));
        std::vector<UcTelegram> all = ofConnection(server, 0);
        // Takes what came after the previous case's marker and leaves out this case's own marker
        // at the end.
        std::vector<UcTelegram> part(all.begin() + long(seen), all.end() - 1);
        expectTelegrams(part, c.want);
        seen = all.size();
    }
}

TEST_F(ManagerTest, StatusTicksReportReceivingOnceAndTheTimeoutClearsBoth) {
    // From here updateStatus() runs by hand only; a tick of the timer in between would change the
    // signal counts.
    manager->getStatusTimer()->stop();
    manager->setChannelCount(1, 0, groups);
    QSignalSpy receiving(manager.get(), &ViewManager::receiving);
    QSignalSpy overload(manager.get(), &ViewManager::overload);
    feed(Rec::record(UC_TELL, 0xF00, 0, {1}));
    manager->updateStatus();
    ASSERT_EQ(receiving.count(), 1);
    EXPECT_TRUE(receiving[0][0].toBool());
    feed(Rec::record(UC_TELL, 0xF00, 1, {1}));
    manager->updateStatus();  // still receiving: nothing new
    // Three ticks without data must give one receiving(false) in all, not one per tick.
    manager->updateStatus();  // a quiet period
    manager->updateStatus();
    manager->updateStatus();
    ASSERT_EQ(receiving.count(), 2);
    EXPECT_FALSE(receiving[1][0].toBool());
    // Metadata alone is no sign of data.
    feed(Rec::record(UC_TELL, 0x2004, 0, {1}));
    manager->updateStatus();
    EXPECT_EQ(receiving.count(), 2);
    // A connection event counts once.
    manager->connected(false);
    // The event turns the state on at one tick and, with nothing following, off again at the next:
    // two more signals.
    manager->updateStatus();
    manager->updateStatus();
    ASSERT_EQ(receiving.count(), 4);
    EXPECT_EQ(overload.count(), 0);
    EXPECT_FALSE(manager->getOverload());
    // The timeout reports false for both signals even though neither state was on, hence a fifth
    // receiving signal right after a false one.
    manager->dataTimeout();
    ASSERT_EQ(receiving.count(), 5);
    EXPECT_FALSE(receiving[4][0].toBool());
    ASSERT_EQ(overload.count(), 1);
    EXPECT_FALSE(overload[0][0].toBool());
}

TEST_F(ManagerTest, ChannelsAreOnlyAddedAndNewOnesAnnounced) {
    FakeDataServer server;
    manager->setChannelCount(2, 0, groups);
    connectTo(server);
    ASSERT_TRUE(guitest::waitUntil(
        [&] { return ofConnection(server, 0).size() >= subscription(2).size(); }));
    // Created after the connection is up, so the single message expected below is the one posted
    // by the channel, and growing the channel list must not add another.
    QSignalSpy status(manager.get(), &ViewManager::statusChanged);
    manager->setChannelCount(4, 1, groups);
    ASSERT_TRUE(guitest::waitUntil(
        [&] { return ofConnection(server, 0).size() >= subscription(2).size() + 2; }));
    std::vector<UcTelegram> all = ofConnection(server, 0);
    // Each added channel gets one CHRQ at once, the soft one included, and no GETs come between
    // the two.
    expectTelegrams({all.end() - 2, all.end()}, {chrq(0x1202, 2), chrq(0x1202, 3)});
    // A smaller total leaves the four channels in place, while the soft count is still taken over.
    manager->setChannelCount(3, 0, groups);
    EXPECT_EQ(manager->getChannelCount(), 4);
    EXPECT_EQ(manager->getSoftChannelCount(), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(manager->getChannel(i)->getNumber(), i);
    // The channels' messages are passed on.
    manager->getChannel(3)->postMessage(QStringLiteral("hello"), 5, 1);
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status[0][0].toString(), QStringLiteral("hello"));
    EXPECT_EQ(status[0][2].toInt(), 1);
}

TEST_F(ManagerTest, PagesAreAttachedByTheirChannelAndWiredOnce) {
    FakeDataServer server;
    manager->setChannelCount(3, 0, groups);
    manager->getChannel(2)->setDataGroup(0);
    showOn(2);
    ViewPage* onTwo = pages.back().get();
    showOn(-1);
    ViewPage* onNone = pages.back().get();
    EXPECT_TRUE(manager->getChannel(2)->getPages().contains(onTwo));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(manager->getChannel(i)->getPages().contains(onNone));
    EXPECT_EQ(manager->getPages().size(), 2);
    // If this wired the page's signals a second time, angleSelected(1) below would send two
    // telegrams and the final comparison would fail.
    manager->addPage(onNone);  // once only
    EXPECT_EQ(manager->getPages().size(), 2);

    connectTo(server);
    ASSERT_TRUE(guitest::waitUntil(
        [&] { return ofConnection(server, 0).size() >= subscription(3).size(); }));
    const size_t before = ofConnection(server, 0).size();
    emit onNone->angleSelected(1);
    ASSERT_TRUE(guitest::waitUntil([&] { return ofConnection(server, 0).size() >= before + 1; }));
    manager->removePage(onTwo);
    EXPECT_FALSE(manager->getChannel(2)->getPages().contains(onTwo));
    emit onTwo->angleSelected(2);  // no longer wired
    // Also serves as the end mark for the line before it: had the removed page still been wired,
    // its 2 would have arrived ahead of this 3.
    emit onNone->angleSelected(3);
    ASSERT_TRUE(guitest::waitUntil([&] { return ofConnection(server, 0).size() >= before + 2; }));
    std::vector<UcTelegram> all = ofConnection(server, 0);
    expectTelegrams({all.begin() + long(before), all.end()}, {set(24, 0, 1), set(24, 0, 3)});

    // A page deleted without removePage leaves the list.
    pages.clear();
    EXPECT_TRUE(manager->getPages().isEmpty());
}

TEST_F(ManagerTest, StopUnsubscribesDetachesAndWaitsForTheReader) {
    FakeDataServer server;
    manager->setChannelCount(2, 0, groups);
    manager->getChannel(1)->setDataGroup(0);
    showOn(1);
    connectTo(server);
    ASSERT_TRUE(guitest::waitUntil(
        [&] { return ofConnection(server, 0).size() >= subscription(2).size(); }));
    manager->stop();
    // Checked without waiting, because stop() itself must not return before the reader has ended
    // in this connected case.
    EXPECT_FALSE(manager->getDataClient()->readerRunning());
    EXPECT_TRUE(manager->getPages().isEmpty());
    EXPECT_TRUE(manager->getChannel(1)->getPages().isEmpty());
    // The unsubscribing telegram must still reach the server although the connection is being
    // shut, so it is looked for as the last one received.
    ASSERT_TRUE(guitest::waitUntil(
        [&] { return ofConnection(server, 0).size() > subscription(2).size(); }));
    expectTelegrams({ofConnection(server, 0).back()}, {chrq(0x1201, -1)});
    manager.reset();  // right after stop
}

TEST_F(ManagerTest, DestroyingRightAfterStopIsSafeWhileTheReaderStillPauses) {
    // A refused connect sends the reader into its pause, which outlasts stop's wait.
    manager->connectToServer(QStringLiteral("127.0.0.1"), testkit::refusedPort());
    QSignalSpy error(manager->getDataClient(), &IQTcp::error);
    // Makes sure the connect has already failed when stop() is called, which is what puts the
    // reader into its pause.
    ASSERT_TRUE(error.wait(5000));
    manager->stop();
    manager.reset();
}

}  // namespace

namespace {

TEST_F(ManagerTest, APageThatOutlivesTheManagerTouchesNoChannelOfIt) {
    manager->setChannelCount(2, 0, groups);
    manager->getChannel(1)->setDataGroup(0);
    showOn(1);
    // Confirms that the page really was attached; otherwise the lookup after the reset would prove
    // nothing.
    ASSERT_TRUE(manager->getChannel(1)->getPages().contains(pages.back().get()));
    manager.reset();
    // The page must have lost its link to the manager's channels by now, so the lookup has to give
    // null and not a pointer to a destroyed Channel.
    EXPECT_EQ(pages.back()->findChannelObject(1), nullptr);
    pages.clear();  // the page's destructor looks for its channel
}

}  // namespace

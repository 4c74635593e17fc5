// The channel registry and its records: which managers get a record, how the
// records are filed, what reserving and configuring send, how acknowledged data
// groups move records, and the signal names.
#include "client/channels/tests/channelfixture.h"

namespace {

using ChannelSupervisorTest = ChannelTest;

TEST_F(ChannelSupervisorTest, InitializeMakesOneRegistryUntilItIsDestroyed) {
    makeManagers();
    QMap<int, DataGroup> otherGroups;
    supervisor = ChannelSupervisor::initialize(8, groups, &signalNames, nullptr);
    EXPECT_EQ(ChannelSupervisor::instance(), supervisor);
    // A repeated call has to hand back the first registry untouched. The other count, the empty
    // group map and the missing signal names have no effect, so the count stays 8.
    EXPECT_EQ(ChannelSupervisor::initialize(3, otherGroups, nullptr, nullptr), supervisor);
    EXPECT_EQ(supervisor->getChannelCount(), 8);
    EXPECT_EQ(supervisor->getFullList().size(), 8);

    // instance() has to fall back to null with the delete, or the next initialize would return a
    // dead object. The test's own pointer is cleared as well, since nothing else tells it that the
    // registry is gone.
    delete supervisor;
    supervisor = nullptr;
    EXPECT_EQ(ChannelSupervisor::instance(), nullptr);
    // A new registry may be made once the old one is gone.
    supervisor = ChannelSupervisor::initialize(2, groups, &signalNames, nullptr);
    EXPECT_EQ(supervisor->getChannelCount(), 2);
    EXPECT_EQ(supervisor->getFullList().size(), 2);
}

TEST_F(ChannelSupervisorTest, OnlyManagersOfDataChannelsGetRecordsFiledByTheirGroup) {
    // Of these six numbers -1, 8 and 9 lie outside 0 to 7 and get no record. The full list keeps
    // the order of the managers, 3, 0, 1, rather than sorting them.
    makeManagers({3, -1, 0, 8, 1, 9});
    // The index picks a manager by its place in the list above, not by its channel number. The
    // group set here decides where the record is filed, and -1 falls back to the stream list.
    managers[0]->setDataGroup(Lockin);  // channel 3
    managers[4]->setDataGroup(-1);      // channel 1: no group yet
    start();
    EXPECT_EQ(numbers(supervisor->getFullList()), (std::vector<int>{3, 0, 1}));
    EXPECT_EQ(numbers(supervisor->getList(Stream)), (std::vector<int>{0, 1}));
    EXPECT_EQ(numbers(supervisor->getList(Lockin)), (std::vector<int>{3}));
    EXPECT_TRUE(supervisor->getList(Scope).isEmpty());
    EXPECT_TRUE(supervisor->getList(42).isEmpty());
    // The record's own group is the server's to tell.
    EXPECT_EQ(record(3)->getDataGroup(), 0);
    EXPECT_EQ(supervisor->findFreeChannel(), record(0));
    // Every record offers the signals and the groups in the product's order.
    EXPECT_EQ(record(1)->getSignalCtrl()->getChoices().getCaptions(),
              (QStringList{"Input 1", "Input 2", "Sum"}));
    EXPECT_EQ(record(1)->getDGroupCtrl()->getChoices().getCaptions(),
              (QStringList{"Stream", "Lockin", "Scope", "Service"}));
}

TEST_F(ChannelSupervisorTest, SignalNamesAreTheCaptionValuePairs) {
    makeManagers({});
    start();
    struct Case {
        const char* text;
        QMap<int, QString> expected;
    };
    // A pair needs one equals sign and a plain decimal int. In the first text "bad" and "Z=q" drop
    // out, and W replaces X as the later caption for 1. In the second "a==1" has a sign too many
    // and 2147483648 is one above the largest int, while an empty caption still counts. In the
    // third a minus is taken, but a leading blank, a plus and hexadecimal are not.
    const Case cases[] = {
        {"X=1:Y=2:bad:Z=q:W=1", {{1, "W"}, {2, "Y"}}},
        {"a==1:=2:x=2147483648", {{2, ""}}},
        {"y=-3:z= 4:w=+5:v=0x10", {{-3, "y"}}},
        {"", {}},
        {"::", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        signalNames.setText(0, QString::fromLatin1(c.text));
        EXPECT_EQ(supervisor->getSignals(), c.expected);
    }
    signalNames.setText(0, QStringLiteral("X=1:Y=2"));
    EXPECT_EQ(supervisor->getSignalNameById(2), "Y");
    // An unknown number gives a null string, which differs from the empty caption that a pair such
    // as "=2" may carry.
    EXPECT_TRUE(supervisor->getSignalNameById(3).isNull());
    EXPECT_EQ(supervisor->getDataGroupNameById(Lockin), "Lockin");
    EXPECT_TRUE(supervisor->getDataGroupNameById(7).isNull());
}

TEST_F(ChannelSupervisorTest, ReservingSendsGroupAndAveragingAndKeepsTheChannelFree) {
    makeManagers({5, 2});
    start();
    // Channel 2 is chosen although its manager comes second: the lowest number wins. A sent line
    // reads address, channel, value, so "59,2=2" asks for the scope group and "53,2=1" switches
    // averaging on.
    EXPECT_EQ(supervisor->reserveDataChannel(groups[Scope]), record(2));
    EXPECT_EQ(sets(), (Lines{"59,2=2", "53,2=1"}));
    // Reserving is a mere request. Until the server acknowledges the group, another reservation
    // would pick the same record.
    EXPECT_EQ(supervisor->findFreeChannel(), record(2));

    moveTo(2, Scope);
    moveTo(5, Lockin);
    EXPECT_EQ(supervisor->findFreeChannel(), nullptr);
    EXPECT_EQ(supervisor->reserveDataChannel(groups[Scope]), nullptr);
    EXPECT_TRUE(sets().empty());
}

TEST_F(ChannelSupervisorTest, ConfiguringTakesTheChannelFromThePoolBeforeTheServerAnswers) {
    makeManagers({0, 1, 2});
    start();
    ChannelInfo* channel = nullptr;
    supervisor->configureChannel(&channel, 4, 0, Lockin, 100, true, false, false);
    ASSERT_EQ(channel, record(0));
    EXPECT_EQ(sets(), (Lines{"59,0=1", "49,0=4", "53,0=1", "50,0=100"}));
    // Unlike reserving, configuring takes the record out of the stream list at once, so two calls
    // in a row can't get the same channel.
    EXPECT_EQ(numbers(supervisor->getList(Stream)), (std::vector<int>{1, 2}));

    // A given record is used as it is.
    ChannelInfo* second = record(2);
    supervisor->configureChannel(&second, 1, 0, Scope, 8, false, false, false);
    EXPECT_EQ(second, record(2));
    EXPECT_EQ(sets(), (Lines{"59,2=2", "49,2=1", "53,2=0", "50,2=8"}));

    // One that is asked to stay in its group stays in the pool.
    ChannelInfo* staying = record(1);
    supervisor->configureChannel(&staying, 0, 0, Stream, 8, false, false, false);
    EXPECT_EQ(numbers(supervisor->getList(Stream)), (std::vector<int>{1}));
    EXPECT_EQ(sets(), (Lines{"59,1=0", "49,1=0", "53,1=0", "50,1=8"}));

    moveTo(1, Scope);
    ChannelInfo* empty = nullptr;
    supervisor->configureChannel(&empty, 0, 0, Scope, 8, false, false, false);
    // An empty pool leaves the pointer null, which a caller has to check, and no setting goes out.
    EXPECT_EQ(empty, nullptr);
    EXPECT_TRUE(sets().empty());
}

TEST_F(ChannelSupervisorTest, AnAcknowledgedGroupMovesTheRecordOnce) {
    makeManagers({0, 1});
    start();
    std::vector<int> moved;
    QObject::connect(widget.get(), &ChannelWidget::channelDGroupChange,
                     [&](const ChannelInfo& c) { moved.push_back(c.getChannelNo()); });
    moveTo(1, Lockin);
    moveTo(1, Lockin);
    EXPECT_EQ(moved, std::vector<int>{1});
    EXPECT_EQ(record(1)->getDataGroup(), Lockin);
    EXPECT_EQ(numbers(supervisor->getList(Lockin)), (std::vector<int>{1}));
    EXPECT_EQ(numbers(supervisor->getList(Stream)), (std::vector<int>{0}));

    // Indexes outside the channels reach no record.
    for (int index : {2, 8, -1}) moveTo(index, Scope);
    // Index 2 is a valid channel number but has no manager here, while 8 and -1 are out of range.
    // They are ignored alike.
    EXPECT_EQ(moved, std::vector<int>{1});
    EXPECT_TRUE(supervisor->getList(Scope).isEmpty());
}

TEST_F(ChannelSupervisorTest, AGroupThatDoesNotExistFilesTheRecordNowhereUntilAValidOneComes) {
    makeManagers({0, 1});
    start();
    moveTo(0, 99);
    EXPECT_EQ(record(0)->getDataGroup(), 99);
    for (int g : {0, 1, 2, 3, 99}) EXPECT_FALSE(supervisor->getList(g).contains(record(0))) << g;
    EXPECT_EQ(supervisor->getFullList().size(), 2);
    for (int g : {Stream, Lockin, Scope, Service})
        EXPECT_FALSE(page(g)->getRows().contains(record(0))) << g;
    // A record filed nowhere isn't free either, so channel 1 is offered although 0 is lower.
    EXPECT_EQ(supervisor->findFreeChannel(), record(1));

    moveTo(0, Scope);
    EXPECT_EQ(numbers(supervisor->getList(Scope)), (std::vector<int>{0}));
    EXPECT_EQ(rowsOf(Scope), (std::vector<int>{0}));
}

TEST_F(ChannelSupervisorTest, AChannelFiledByItsManagerMovesOnlyWhenTheServerNamesItsGroup) {
    makeManagers({0, 1});
    managers[1]->setDataGroup(Lockin);
    start();
    // Not yet shown: the page shows what the server acknowledged.
    EXPECT_TRUE(rowsOf(Lockin).empty());
    EXPECT_EQ(rowsOf(Stream), (std::vector<int>{0}));
    // The move has to clear the list the manager chose, not the one for the record's own group,
    // which still reads 0. Otherwise channel 1 would stay listed under Lockin as well.
    moveTo(1, Scope);
    EXPECT_EQ(numbers(supervisor->getList(Scope)), (std::vector<int>{1}));
    EXPECT_TRUE(supervisor->getList(Lockin).isEmpty());
    EXPECT_EQ(rowsOf(Scope), (std::vector<int>{1}));
}

TEST_F(ChannelSupervisorTest, AGroupSwitchesOffTheFileTypesItCannotStore) {
    makeManagers({0, 1, 2});
    start();
    // Every type was saved as wanted.
    for (const auto& m : managers) ASSERT_EQ(m->getTypes() & 0x1F, 0x1F);
    struct Case {
        int channel;
        int group;
        // graphical, raw ASCII, raw binary, displayed ASCII, continuous log
        bool allowed[5];
    };
    const Case cases[] = {
        {0, Lockin, {true, true, false, true, false}},  // frames, ASCII only
        {1, Scope, {true, true, true, true, false}},    // local frames
        {2, Service, {false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        moveTo(c.channel, c.group);
        ChannelInfo* r = record(c.channel);
        // The expected mask is built from the table: the lock-in row sets bits 0, 1 and 3, thus
        // 0x0B, scope gives 0x0F and service 0. The manager's mask must agree with the boxes.
        int types = 0;
        for (int bit = 0; bit < 5; ++bit) {
            EXPECT_EQ(r->getTypeBox(bit)->isChecked(), c.allowed[bit]) << bit;
            EXPECT_EQ(r->getTypeBox(bit)->isEnabled(), c.allowed[bit]) << bit;
            if (c.allowed[bit]) types |= 1 << bit;
        }
        EXPECT_EQ(managers[c.channel]->getTypes() & 0x1F, types);
    }
    // Back on the stream page nothing is switched on again.
    moveTo(0, Stream);
    EXPECT_FALSE(record(0)->getTypeBox(4)->isChecked());
    EXPECT_TRUE(record(0)->getTypeBox(4)->isEnabled());
    EXPECT_TRUE(record(0)->getTypeBox(2)->isEnabled());
    EXPECT_FALSE(record(0)->getTypeBox(2)->isChecked());
}

TEST_F(ChannelSupervisorTest, AnUnnamedChannelIsNamedAfterTheGroupItLandsIn) {
    makeManagers({0, 1, 2});
    managers[2]->setName(QStringLiteral("mine"));
    start();
    EXPECT_EQ(makeDfltChannelName(nullptr, 0), "?????");
    // The counter belongs to the class and not to one page, so the test takes its present value as
    // a base and doesn't count on a particular start.
    const int before = ChannelPage::channelCounter();
    moveTo(0, Lockin);
    EXPECT_EQ(record(0)->getChannelName(), QStringLiteral("lia_%1").arg(before + 1));
    EXPECT_EQ(managers[0]->getName(), record(0)->getChannelName());
    moveTo(2, Lockin);
    EXPECT_EQ(record(2)->getChannelName(), "mine");

    // Added by the dialog: the next count plus one.
    widget->highlightTabByDGroup(Lockin);
    QTest::mouseClick(widget->getUpperAdd(), Qt::LeftButton);
    // If before is 10, channel 0 becomes lia_11 and channel 1 lia_13. The dialog names the channel
    // at the click, before its group is acknowledged.
    EXPECT_EQ(record(1)->getChannelName(), QStringLiteral("lia_%1").arg(before + 3));
}

TEST_F(ChannelSupervisorTest, TheLockKeepsTheChannelInItsGroup) {
    makeManagers({0});
    start();
    moveTo(0, Lockin);
    QPushButton* remove = record(0)->getRemoveButton();
    EXPECT_TRUE(remove->isEnabled());
    ack(57, 0, 1);
    EXPECT_FALSE(remove->isEnabled());
    ack(57, 0, 0);
    EXPECT_TRUE(remove->isEnabled());
}

TEST_F(ChannelSupervisorTest, TheProfileKeepsGroupSignalSampleTimeAndAveragingButNotTheLock) {
    makeManagers({4});
    start();
    for (int address : {49, 50, 53, 57, 59}) ack(address, 4, 1);
    // With false the client hands over the values the profile keeps; with true the lock at address
    // 57 is among them.
    const IdValueMap kept = client.requestValues(false);
    QList<int> addresses;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        EXPECT_EQ(it.key().index, 4);
        addresses.append(it.key().address);
    }
    EXPECT_EQ(addresses, (QList<int>{49, 50, 53, 59}));
    EXPECT_TRUE(client.requestValues(true).contains(IndexedAddr(57, 4)));
}

}  // namespace

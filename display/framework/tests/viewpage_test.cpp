/*
 * Drives real ViewPage objects against four channels in two groups and checks what can be observed
 * from outside: captions, selector entries, page registration at the channels, the plug-in chain
 * and the snapshot actions. Most tests first state what the page should show (a group, a select
 * mode or a channel number) and then hand over the channel list, because it is the list that makes
 * the page settle on a channel. Clicks on the snapshot buttons then arm actions in the snapshot
 * managers of channels and plug-ins, and the tests read those managers directly.
 */
#include "display/framework/viewpage.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <vector>

#include "display/framework/channel.h"
#include "display/framework/snapshotmgr.h"
#include "display/framework/snapshotrequester.h"
#include "display/framework/tests/fakeprovider.h"
#include "display/framework/tests/recorder.h"
#include "util/savable.h"
#include "util/tests/guitest.h"

namespace {

// The abbreviation is built from the id, so group 10 becomes "Ab10" and group 20 "Ab20". Later
// tests recognise the group by these strings in the requester's name and in the snapshot prefix.
DataGroup group(int id, const char* name) {
    DataGroup g;
    g.id = id;
    g.name = g.shownName = QString::fromUtf8(name);
    g.abbrev = g.shownAbbrev = QStringLiteral("Ab%1").arg(id);
    g.trigger = 1;
    g.showChannels = true;
    g.descrNumber = g.descrName = true;
    return g;
}

TEST(ViewPageCaption, ChannelCaptionFromTheGroupsFlags) {
    DataGroup g = group(0, "G");
    // With the four flags on, the caption is number, name, signal and group in that order. In the
    // list, Error carries no number and follows Topo=1, so it counts as 2. Signal 4 falls between
    // Error and Phase=5, has no entry and is written as "Signal 4".
    g.descrNumber = g.descrName = g.descrSignal = g.descrGroup = true;
    const QString list = QStringLiteral("Topo=1:Error:Phase=5");
    EXPECT_EQ(ViewPage::buildChannelDescriptor(&g, 3, "N", 0, 4, list),
              QStringLiteral("3: NSignal 4 (G)"));
    EXPECT_EQ(ViewPage::buildChannelDescriptor(&g, 3, "N", 0, 2, list),
              QStringLiteral("3: NError (G)"));
    // The fourth argument is now 4 instead of 0, yet the caption is the same: it has no effect
    // until the group asks for the sample time.
    EXPECT_EQ(ViewPage::buildChannelDescriptor(&g, 3, "N", 4, 2, list),
              QStringLiteral("3: NError (G)"));
    // The sample time takes the place of the group's name in the parentheses; the two are not
    // shown together.
    g.showSampleTime = true;
    EXPECT_EQ(ViewPage::buildChannelDescriptor(&g, 3, "N", 4, 2, list),
              QString::fromUtf8("3: NError (10 \xC2\xB5s)"));
    g.descrNumber = g.descrSignal = false;
    // The fourth argument is 0 here, so there is no sample time to show and the group's name comes
    // back although showSampleTime is still set.
    EXPECT_EQ(ViewPage::buildChannelDescriptor(&g, 3, "N", 0, 2, list), QStringLiteral("N (G)"));
    EXPECT_EQ(ViewPage::buildChannelDescriptor(nullptr, 3, "N", 4, 2, list), QStringLiteral("N"));
    // A group without caption words names the channel as no group does.
    g.descrName = g.descrGroup = false;
    EXPECT_EQ(ViewPage::buildChannelDescriptor(&g, 3, "N", 4, 2, list), QStringLiteral("N"));
}

// Four channels: 0 and 1 in group 10, 2 and 3 in group 20 (20 hides its
// selector), plus a null entry.
struct Pages : ::testing::Test {
    // The groups are filled in before the channels are built and assigned to them. Tests that need
    // other group flags change the map before they create their pages.
    Pages() {
        groups[10] = group(10, "Ten");
        groups[10].storeFrame = true;
        groups[20] = group(20, "Twenty");
        groups[20].showChannels = false;
        for (int k = 0; k < 4; ++k) {
            owned.push_back(std::make_unique<Channel>(k, nullptr, groups));
            owned.back()->setDataGroup(k < 2 ? 10 : 20);
            channels.append(owned.back().get());
        }
        // Index 4 is null on purpose. The selector lists expected below end at channel 3, so a
        // page has to step over such an entry instead of using it.
        channels.append(nullptr);
    }
    // The page comes back without a group, a channel or a plug-in and is not shown. Its fixed size
    // keeps the layout independent of the platform's default.
    std::unique_ptr<ViewPage> page(bool leftAlign = false) {
        auto p = std::make_unique<ViewPage>(nullptr, QStringLiteral("Page"), groups, leftAlign);
        p->resize(400, 300);
        return p;
    }
    QStringList rows(ViewPage* p) {
        QStringList r;
        for (int i = 0; i < p->getChannelCombo()->count(); ++i)
            r << p->getChannelCombo()->itemText(i);
        return r;
    }

    // Declared first, so it exists before the constructor builds a Channel and is destroyed after
    // the members below.
    ScratchPrefs prefs;
    QMap<int, DataGroup> groups;
    // Owns the channels, while the vector below holds bare pointers to them. Pages are locals of
    // the test bodies and so are gone before the channels they are registered with.
    std::vector<std::unique_ptr<Channel>> owned;
    QVector<Channel*> channels;
};

TEST_F(Pages, AChannelAskedForEarlyIsTakenWhenTheListArrives) {
    auto p = page();
    QSignalSpy changes(p.get(), &ViewPage::channelChange);
    // Without a list there is nothing to switch to, so the number is kept as a request:
    // getChannelNo() stays at -1 and getRequestedChannel() gives 2 until setChannelList() can meet
    // it.
    p->setChannelNo(2);
    EXPECT_EQ(p->getChannelNo(), -1);
    EXPECT_EQ(p->getRequestedChannel(), 2);
    p->setChannelList(channels);
    EXPECT_EQ(p->getChannelNo(), 2);
    EXPECT_TRUE(channels[2]->getPages().contains(p.get()));
    EXPECT_EQ(p->getChannelBar()->toolTip(), QStringLiteral("Channel 2"));
    // The last emission is compared, not the count, so intermediate changes while the list is
    // taken over do not matter.
    ASSERT_FALSE(changes.isEmpty());
    EXPECT_EQ(changes.last()[0].toInt(), 2);
    // Its group lists only its own channels and hides the selector.
    EXPECT_EQ(p->getComboChannels(), (QVector<int>{2, 3}));
    EXPECT_TRUE(p->getChannelCombo()->isHidden());
    EXPECT_EQ(p->getRequester()->getName(), QStringLiteral("Ab20"));
}

TEST_F(Pages, TheUserMovesThePageToAnotherChannel) {
    auto p = page();
    p->setDataGroup(10);
    p->setChannelList(channels);
    EXPECT_EQ(p->getComboChannels(), (QVector<int>{0, 1}));
    const int first = p->getChannelNo();
    ASSERT_GE(first, 0);
    // Which of the two channels the page picks is left open; the test works with the one that was
    // not picked. Selector rows and channel numbers coincide here because the selector lists
    // exactly 0 and 1.
    const int other = first == 0 ? 1 : 0;
    QSignalSpy changes(p.get(), &ViewPage::channelChange);
    // setCurrentIndex() alone does not count as a user's choice: QComboBox emits activated() on
    // user interaction only, so the test emits it by hand after moving the index.
    p->getChannelCombo()->setCurrentIndex(other);
    emit p->getChannelCombo()->activated(other);
    EXPECT_EQ(p->getChannelNo(), other);
    // A move has two halves, leaving the old channel and joining the new one. Without the first,
    // the page would be registered at both.
    EXPECT_FALSE(channels[first]->getPages().contains(p.get()));
    EXPECT_TRUE(channels[other]->getPages().contains(p.get()));
    ASSERT_FALSE(changes.isEmpty());
    EXPECT_EQ(changes.last()[0].toInt(), other);
    // Gives the page some content for the screenshot and the text check: the plug-in is added
    // first, so that it is in the chain when the metadata is sent.
    p->addPlugin(QStringLiteral("Metadata Debugger"), "dbg", {}, {});
    channels[other]->sendMetadata(0x2002, 256);
    p->show();
    // The selector's new entries reach the bar's layout through the event loop.
    QComboBox* combo = p->getChannelCombo();
    EXPECT_TRUE(guitest::waitUntil([&] { return combo->width() >= combo->sizeHint().width(); }));
    guitest::saveScreenshot(p.get(), QStringLiteral("view-page"));
    EXPECT_EQ(guitest::textFitProblems(p.get()), QStringList{});
}

TEST_F(Pages, SelectModesDecideWhatTheSelectorOffers) {
    auto p = page();
    p->setDataGroup(10);
    // Group 10 alone would offer 0 and 1, as in the test above. All lifts the restriction to the
    // group, so 2 and 3 of group 20 appear as well.
    p->setSelectMode(ViewPage::All);
    p->setChannelList(channels);
    EXPECT_EQ(p->getComboChannels(), (QVector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(p->getChannelCombo()->isHidden());
    p->setSelectMode(ViewPage::Hidden);
    EXPECT_TRUE(p->getChannelCombo()->isHidden());
    EXPECT_GE(p->getChannelNo(), 0);  // still shows its channel
    auto q = page();
    q->setChannelList(channels);  // no group at all: the channels without one
    EXPECT_TRUE(q->getComboChannels().isEmpty());
}

TEST_F(Pages, PluginsAreMadeByNameWithTheirOptions) {
    auto p = page();
    // An unknown type name gives null and leaves the chain empty, so a wrong name in a
    // configuration does not leave a half-made plug-in behind.
    EXPECT_EQ(p->addPlugin(QStringLiteral("No Such Type"), "x", {}, {}), nullptr);
    EXPECT_EQ(p->getFirstPlugin(), nullptr);
    // The cast is unchecked and relies on this type name producing a Recorder. Option names and
    // values are two parallel lists paired by position: Color with red, mode with 3.
    auto* rec = static_cast<Recorder*>(
        p->addPlugin(QStringLiteral("Recorder Test Type"), "r", {"Color", "mode"}, {"red", "3"}));
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->ownLog, (QStringList{"r: option Color=red", "r: option mode=3"}));
    // The recorder alone asks for no extra room, so the page has stretch 0 and keeps to its
    // minimum. The widget plug-in below raises the stretch to 1 and lets the page expand.
    EXPECT_EQ(p->getStretch(), 0);
    EXPECT_EQ(p->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    p->addPlugin(QStringLiteral("Widget Test Type"), "w", {}, {});
    EXPECT_EQ(p->getPlugins(), (QStringList{"Recorder Test Type", "Widget Test Type"}));
    EXPECT_EQ(p->getStretch(), 1);
    EXPECT_EQ(p->sizePolicy().horizontalPolicy(), QSizePolicy::MinimumExpanding);
    // The chain is linked both ways: going one step on from the first plug-in and one step back
    // must lead to the recorder again.
    EXPECT_EQ(p->getFirstPlugin()->getSuccessor()->getPredecessor(), rec);
}

TEST_F(Pages, LeftAlignZeroSendsTheWidgetsToFullWidthOnce) {
    auto left = page(true);
    GPlugin* column = left->addPlugin(QStringLiteral("Widget Test Type"), "a", {}, {});
    // The option name is matched without regard to case: "LeftAlign" here and "leftalign" on the
    // next plug-in have the same effect.
    GPlugin* full = left->addPlugin(QStringLiteral("Widget Test Type"), "b", {"LeftAlign"}, {"0"});
    GPlugin* after = left->addPlugin(QStringLiteral("Widget Test Type"), "c", {"leftalign"}, {"0"});
    QLayout* pageLayout = left->layout();
    // QLayout::indexOf() gives -1 for a widget that is not directly in that layout. A negative
    // result therefore means the widget sits in the nested column, not in the page's own layout.
    EXPECT_LT(pageLayout->indexOf(column->getWidget()), 0);  // in the left column
    EXPECT_GE(pageLayout->indexOf(full->getWidget()), 0);
    EXPECT_GE(pageLayout->indexOf(after->getWidget()), 0);

    // A page without a left column has nothing to leave, so the option changes nothing and the
    // widget lies directly in the page's layout.
    auto plain = page(false);
    GPlugin* w = plain->addPlugin(QStringLiteral("Widget Test Type"), "d", {"leftalign"}, {"0"});
    EXPECT_GE(plain->layout()->indexOf(w->getWidget()), 0);
    auto other = page(true);
    // The value counts, not the presence of the option: with 1 the widget stays in the column.
    GPlugin* one = other->addPlugin(QStringLiteral("Widget Test Type"), "e", {"leftalign"}, {"1"});
    EXPECT_LT(other->layout()->indexOf(one->getWidget()), 0);
}

TEST_F(Pages, TheChainFollowsTheChannelIndex) {
    auto p = page();
    // The plug-in is added before a channel is known, so its index has to be brought up to date
    // when the list arrives.
    GPlugin* rec = p->addPlugin(QStringLiteral("Recorder Test Type"), "r", {}, {});
    p->setChannelNo(1);
    p->setChannelList(channels);
    EXPECT_EQ(rec->getIndex(), 1);
}

TEST_F(Pages, ChannelDialogNamesTheShownGroup) {
    auto p = page();
    QSignalSpy spy(p.get(), &ViewPage::channelDialogRequestByDGroup);
    // The first click comes before the page has a channel, the second after it shows channel 3 of
    // group 20. Both must emit, with 0 standing for no group.
    QTest::mouseClick(p->getSnapshotButton(3), Qt::LeftButton);
    p->setChannelNo(3);
    p->setChannelList(channels);
    QTest::mouseClick(p->getSnapshotButton(3), Qt::LeftButton);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0][0].toInt(), 0);  // no group
    EXPECT_EQ(spy[1][0].toInt(), 20);
}

TEST_F(Pages, APageClosedWithAnArmedStoreLeavesNoAction) {
    // The manager belongs to the channel and outlives the page. That makes it possible to look,
    // after the inner scope has destroyed the page, whether the action went with it.
    SnapshotMgr* mgr = channels[1]->getSnapshotMgr();
    {
        auto p = page();
        p->setChannelNo(1);
        p->setChannelList(channels);
        ASSERT_EQ(p->getChannelNo(), 1);
        QTest::mouseClick(p->getSnapshotButton(2), Qt::LeftButton);  // always
        ASSERT_EQ(mgr->getActions().size(), 1u);
        // The shift binds tighter than the or, so the value is 1 + 16 = 17: the group's trigger 1
        // in the low bits and channel number 1 from bit 4 upwards. For channel 0 the same rule
        // gives plain 1, as the store group test expects.
        EXPECT_EQ(mgr->getActions()[0]->trigger, 1 | 1 << 4);
        EXPECT_EQ(mgr->getActions()[0]->prefix, QStringLiteral("Ab10"));
        EXPECT_EQ(mgr->getActions()[0]->seqNo, 0);  // nobody gave a number: the old one, never -1
    }
    EXPECT_TRUE(mgr->getActions().empty());
    EXPECT_FALSE(channels[1]->getPages().size());
}

TEST_F(Pages, AProfileValueMovesThePageBetweenChannels) {
    auto p = page();
    p->setDataGroup(10);
    p->setSelectMode(ViewPage::All);
    p->setChannelList(channels);
    Savable* number = p->findChild<Savable*>();
    ASSERT_NE(number, nullptr);
    // These assertions pin the starting point: the child found is the channel number, and it
    // stands at 1. Setting it to 0 is then a real move and not a repetition.
    ASSERT_EQ(number->getName(), QStringLiteral("ChannelNumber"));
    ASSERT_EQ(number->getValue(), QString::number(p->getChannelNo()));
    ASSERT_EQ(p->getComboChannels(), (QVector<int>{0, 1, 2, 3}));
    ASSERT_EQ(p->getChannelNo(), 1);  // the last of its group
    number->setValueFromExt(QStringLiteral("Page"), QStringLiteral("ChannelNumber"),
                            QStringLiteral("0"));
    EXPECT_EQ(p->getChannelNo(), 0);
    EXPECT_TRUE(channels[0]->getPages().contains(p.get()));
    // Covers the channel just left as well as the two that All offers but the page did not show.
    for (int k : {1, 2, 3}) EXPECT_FALSE(channels[k]->getPages().contains(p.get())) << k;
}

TEST_F(Pages, ChannelControlsFollowTheGroupOrTheExplicitChoice) {
    groups[10].showSource = true;
    groups[10].showAverage = true;
    auto p = page();
    // Created without a parent. Handing them to the page puts them under its channel bar, which
    // then deletes them, so the test does not.
    auto* source = new QWidget;
    auto* sampleTime = new QWidget;
    auto* average = new QWidget;
    p->setDataGroup(10);
    p->setChannelControlWidgets(source, sampleTime, average);
    p->setChannelList(channels);
    EXPECT_EQ(source->parentWidget(), p->getChannelBar());
    EXPECT_EQ(source->toolTip(), QStringLiteral("Data source for the display"));
    EXPECT_FALSE(source->isHidden());
    // The group asks for source and average but not for the sample time, hence the one hidden
    // control.
    EXPECT_TRUE(sampleTime->isHidden());
    EXPECT_FALSE(average->isHidden());
    // The explicit choice is the exact opposite of the group's flags, so each control has to
    // change if the choice really overrides them.
    p->showChannelControls(false, true, false);
    EXPECT_TRUE(source->isHidden());
    EXPECT_FALSE(sampleTime->isHidden());
    EXPECT_TRUE(average->isHidden());
    // The bar is hidden once the snapshot buttons, the three controls and the selector are gone,
    // so the test takes them away one after the other.
    p->showSnapshotButtons(false);
    EXPECT_TRUE(p->getSnapshotButton(0)->isHidden());
    p->showChannelControls(false, false, false);
    p->setSelectMode(ViewPage::Hidden);
    EXPECT_TRUE(p->getChannelBar()->isHidden());  // nothing left to show
}

TEST_F(Pages, ALocalDisplayStoresInTwoStagesWhenItDoesNotRetrigger) {
    groups[10].storeLocal = true;
    auto p = page();
    GPlugin* shown = p->addPlugin(QStringLiteral("Snapshot Test Type"), "L", {}, {});
    p->setChannelNo(0);
    p->setChannelList(channels);
    SnapshotMgr* m = shown->getSnapshotManager();
    QTest::mouseClick(p->getSnapshotButton(2), Qt::LeftButton);  // always
    // A reference to the manager's live list: the sizes checked further down change as triggers
    // run, without fetching the list again.
    const auto& actions = m->getActions();
    ASSERT_EQ(actions.size(), 2u);
    // The first stage stores the coming frame at once and is then used up. The second stays and
    // waits for the external trigger, which arms a fresh store on the display frame. It is given
    // the next sequence number, since the first stage takes the current one.
    EXPECT_EQ(actions[0]->trigger, int(SnapshotMgr::TrgDisplayFrame));
    EXPECT_EQ(actions[0]->action, SnapshotMgr::ActStoreOnce);
    EXPECT_EQ(actions[1]->trigger, int(SnapshotMgr::TrgExternal));
    EXPECT_EQ(actions[1]->action, SnapshotMgr::ActArmAlways);
    EXPECT_EQ(actions[1]->secondaryTrigger, int(SnapshotMgr::TrgDisplayFrame));
    EXPECT_EQ(actions[1]->seqNo, actions[0]->seqNo + 1);
    m->executeTrigger(SnapshotMgr::TrgDisplayFrame);  // the first frame: stored once
    ASSERT_EQ(actions.size(), 1u);
    SnapshotMgr::executeTriggerGlobally(SnapshotMgr::TrgExternal, -1);  // arms the next one
    ASSERT_EQ(actions.size(), 2u);
    // The waiting stage is still at index 0 and the newly armed store is appended behind it.
    // Clicking the same button again must remove both.
    EXPECT_EQ(actions[1]->trigger, int(SnapshotMgr::TrgDisplayFrame));
    QTest::mouseClick(p->getSnapshotButton(2), Qt::LeftButton);  // off
    EXPECT_TRUE(actions.empty());
    groups[10].storeLocal = false;
}

// The display's provider of a "Snapshot Test Type" plug-in.
int savesOf(GPlugin* p) {
    SnapshotMgr* m = p->getSnapshotManager();
    // -1 keeps a plug-in without a manager apart from a manager without actions, which gives 0.
    return m ? int(m->getActions().size()) : -1;
}

TEST_F(Pages, AStoreGroupTakesEveryManagerOfTheGroupOthersOnlyThePagesOwn) {
    for (bool storeGroup : {true, false}) {
        SCOPED_TRACE(storeGroup);
        groups[10].storeGroup = storeGroup;
        // Both pages are made anew in each round. Their destruction at the end of the round takes
        // the armed actions out of the channels' managers, so the counts below start from zero
        // again.
        auto a = page();
        auto b = page();
        GPlugin* shownA = a->addPlugin(QStringLiteral("Snapshot Test Type"), "A", {}, {});
        GPlugin* shownB = b->addPlugin(QStringLiteral("Snapshot Test Type"), "B", {}, {});
        a->setChannelNo(0);
        b->setChannelNo(1);
        a->setChannelList(channels);
        b->setChannelList(channels);
        ASSERT_EQ(a->getChannelNo(), 0);
        ASSERT_EQ(b->getChannelNo(), 1);
        EXPECT_EQ(shownA->getSnapshotManager()->getInput(), channels[0]->getSnapshotMgr());
        EXPECT_EQ(shownA->getSnapshotManager()->getDataGroup(), 10);
        // Next complete frame: armed, not yet run.
        QTest::mouseClick(a->getSnapshotButton(1), Qt::LeftButton);
        EXPECT_EQ(savesOf(shownA), 1);
        EXPECT_EQ(int(channels[0]->getSnapshotMgr()->getActions().size()), 1);
        // Page b shows channel 1, which is in group 10 as well. The click on page a reaches it
        // when the group stores as a whole and leaves it alone otherwise.
        EXPECT_EQ(savesOf(shownB), storeGroup ? 1 : 0);
        EXPECT_EQ(int(channels[1]->getSnapshotMgr()->getActions().size()), storeGroup ? 1 : 0);
        EXPECT_EQ(int(channels[2]->getSnapshotMgr()->getActions().size()), 0);  // another group
        EXPECT_EQ(shownA->getSnapshotManager()->getActions()[0]->trigger, 1);   // channel 0's frame
    }
    groups[10].storeGroup = false;
}

}  // namespace

/*
 * Checks how snapshots are named, what makes a manager store one, and on which thread that
 * happens. A SnapshotRequester or the test itself places actions in a SnapshotMgr; a trigger, sent
 * to one manager or to all of them, runs the matching actions, and each store ends in saveSnapshot
 * of the provider. FakeProvider notes saves, messages and change notices, so results are compared
 * as texts and counters. Managers hold a pointer to their provider, so providers are declared
 * before them and go after them. Background saves report their end through the event loop, so
 * tests have to let it run before they look at messages.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "display/framework/snapshotmgr.h"
#include "display/framework/snapshotrequester.h"
#include "display/framework/tests/fakeprovider.h"
#include "util/qthelpers.h"

namespace {

// Creates the file or empties an existing one; the content is on disk at return because QFile
// closes when it goes. The assertion leaves only this helper, so the calling test runs on after a
// failure.
void touch(const QString& path, const QByteArray& content = QByteArray()) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
}

// The manager's names use the platform's separator: on Windows "C:/data" becomes "C:\data",
// elsewhere the path stays as it is.
QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// The number is padded to three digits but never cut: 7 gives 007 and 1234 stays. An empty folder
// adds no leading slash, and with all texts empty the separators remain, as in "_000-".
TEST(SnapshotNames, BaseNameFromFolderPrefixNumberAndName) {
    struct Case {
        const char* folder;
        const char* name;
        const char* prefix;
        int n;
        const char* base;
    } cases[] = {
        {"", "Topo", "Scan", 7, "Scan_007-Topo"},
        {"", "Topo", "Scan", 1234, "Scan_1234-Topo"},
        {"C:/data", "Topo", "Scan", 7, "C:/data/Scan_007-Topo"},
        {"", "", "", 0, "_000-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SnapshotMgr::makeBasename(c.folder, c.name, c.prefix, c.n), native(c.base))
            << c.base;
}

TEST(SnapshotNames, TakenNamesGetANumberedMarker) {
    // Removes itself with all its files when the test ends.
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("A_001-Topo"));
    const QString plain = native(dir.filePath(QStringLiteral("A_001-Topo-fwd.csv")));
    // The type is given in capitals, the extension comes out in small letters.
    EXPECT_EQ(SnapshotMgr::completeFilename(base, QStringLiteral("CSV"), QStringLiteral("fwd")),
              plain);
    // Taking the proposed name forces the next call to move on to another one.
    touch(plain);
    // The marker goes behind the number, before the first dash of the file name, so the files of
    // one series still sort together by prefix and number.
    const QString first = native(dir.filePath(QStringLiteral("A_001[1]-Topo-fwd.csv")));
    EXPECT_EQ(SnapshotMgr::completeFilename(base, QStringLiteral("CSV"), QStringLiteral("fwd")),
              first);
    touch(first);
    EXPECT_EQ(SnapshotMgr::completeFilename(base, QStringLiteral("csv"), QStringLiteral("fwd")),
              native(dir.filePath(QStringLiteral("A_001[2]-Topo-fwd.csv"))));

    // Without a dash the marker goes before the extension, or at the end; a
    // dash in the folder does not count.
    QDir(dir.path()).mkdir(QStringLiteral("my-dir"));
    // If the whole path were searched for a dash, the marker would land in the folder's name, as
    // in "my[1]-dir", and point to a folder that does not exist.
    const QString frame = dir.filePath(QStringLiteral("my-dir/frame"));
    touch(frame + QStringLiteral(".csv"));
    EXPECT_EQ(SnapshotMgr::completeFilename(frame, QStringLiteral("csv"), QString()),
              native(frame + QStringLiteral("[1].csv")));
    // Now the bare name is taken as well, and it has neither dash nor extension to put the marker
    // before.
    touch(frame);
    EXPECT_EQ(SnapshotMgr::completeFilename(frame, QString(), QString()),
              native(frame + QStringLiteral("[1]")));

    // The plain name and the markers 1 to 999 make 1000 taken names. The search then gives up with
    // an empty string, which a caller has to treat as a failure and not as a path.
    const QString full = dir.filePath(QStringLiteral("full"));
    touch(full + QStringLiteral(".txt"));
    for (int k = 1; k <= 999; ++k) touch(full + QStringLiteral("[%1].txt").arg(k));
    EXPECT_EQ(SnapshotMgr::completeFilename(full, QStringLiteral("txt"), QString()), QString());
}

// Members are built from top to bottom and destroyed from bottom to top. The manager therefore
// gets a finished provider, and the requester goes while the manager that may hold its actions
// still exists.
struct Manager : ::testing::Test {
    Manager() : mgr(new SnapshotMgr(QStringLiteral("Topo"), nullptr, &provider, -1, nullptr)) {}
    QStringList files() const { return QDir(prefs.folder).entryList(QDir::Files); }
    // The cast is not checked at run time; it relies on the enum value and the kind of widget at
    // that place in the array belonging together.
    QLineEdit* nameEdit() {
        return static_cast<QLineEdit*>(mgr->getControls()[SnapshotMgr::NameEdit]);
    }

    ScratchPrefs prefs;
    FakeProvider provider;
    std::unique_ptr<SnapshotMgr> mgr;
    QMap<int, DataGroup> groups;
    SnapshotRequester requester{QStringLiteral("Scan"), groups, nullptr, nullptr};
};

// A slash, a colon, a backslash and a control character are refused, since they could change the
// folder or make an invalid file name. An empty name, blanks, other signs and letters outside
// ASCII are accepted.
TEST_F(Manager, NameCheckMarksBadNamesRedAndLeavesTheFolderAlone) {
    mgr->setName(QStringLiteral("Topo"));
    EXPECT_TRUE(mgr->checkSnapshotName());
    // The colour of the field is what tells the user about the result, so it is checked along with
    // the return value.
    EXPECT_EQ(nameEdit()->palette().color(nameEdit()->backgroundRole()), QColor(Qt::white));
    for (const char* bad : {"a/b", "C:x", "..\\up", "tab\there"}) {
        mgr->setName(QString::fromUtf8(bad));
        EXPECT_FALSE(mgr->checkSnapshotName()) << bad;
        EXPECT_EQ(nameEdit()->palette().color(nameEdit()->backgroundRole()), QColor(Qt::red));
    }
    // The last name is split in two because a hex escape takes in all hex digits that follow: the
    // "be" of the second part would otherwise become part of the escape.
    for (const char* good : {"", "Topo scan_2+$=#-x",
                             "\xC3\x9C"
                             "bersicht"}) {
        mgr->setName(QString::fromUtf8(good));
        EXPECT_TRUE(mgr->checkSnapshotName()) << good;
    }
    // However the check tries out a name, it must leave nothing behind, neither for good names nor
    // for bad ones.
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(Manager, NameCheckNeverTouchesAnExistingFile) {
    // A check that opened a file of this name for writing would empty it, and one that cleaned up
    // after itself would delete it. Content and listing are compared to rule out both.
    touch(prefs.file(QStringLiteral("TEST_001-Topo.ext")), "keep me");
    mgr->setName(QStringLiteral("Topo"));
    EXPECT_TRUE(mgr->checkSnapshotName());
    QFile kept(prefs.file(QStringLiteral("TEST_001-Topo.ext")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
    EXPECT_EQ(files(), QStringList{QStringLiteral("TEST_001-Topo.ext")});
}

TEST_F(Manager, NameCheckFailsForAFolderThatCannotBeWritten) {
    // This folder is never created. The name set below is a valid one, so only the folder can make
    // the check fail.
    prefs.folder = prefs.file(QStringLiteral("missing"));
    mgr->setName(QStringLiteral("Other"));
    EXPECT_FALSE(mgr->checkSnapshotName());
}

// The manager has no channel and no group of its own here; both come from its input, and the
// input's name goes in front of its own with a dash.
TEST_F(Manager, InputChainGivesNameTypesGroupAndChannel) {
    FakeProvider channelSide;
    SnapshotMgr channel(QStringLiteral("Channel_2"), nullptr, &channelSide, 2, nullptr);
    channel.setName(QStringLiteral("Channel_2"));
    channel.setDataGroup(5);
    mgr->setName(QStringLiteral("Topo"));
    mgr->setInput(&channel);
    EXPECT_EQ(mgr->getFullName(), QStringLiteral("Channel_2-Topo"));
    EXPECT_EQ(mgr->getInputChannel(), 2);
    EXPECT_EQ(mgr->getDataGroup(), 5);
    // All five boxes together give 31; without the binary box, bit 4, that is 27. The manager
    // behind reports 27 too, although none of its own boxes was touched.
    static_cast<QCheckBox*>(channel.getControls()[SnapshotMgr::BinaryBox])->setChecked(false);
    EXPECT_EQ(mgr->getRequestedTypes(), 27);  // the five boxes make the bits
    EXPECT_EQ(channelSide.changes, 1);        // the types changed
    // The channel manager is local and goes before the fixture's manager, which must not be left
    // pointing to it.
    mgr->setInput(nullptr);
}

TEST_F(Manager, ControlsEditNameAndTypes) {
    QWidget* const* controls = mgr->getControls();
    static_cast<QCheckBox*>(controls[SnapshotMgr::GraphicBox])->setChecked(false);
    // 31 without the graphic box, bit 1.
    EXPECT_EQ(mgr->getTypes(), 30);
    EXPECT_EQ(provider.changes, 1);
    static_cast<QLineEdit*>(controls[SnapshotMgr::NameEdit])->setText(QStringLiteral("Renamed"));
    EXPECT_EQ(mgr->getName(), QStringLiteral("Renamed"));
    EXPECT_EQ(provider.changes, 1);  // a name alone does not notify
    EXPECT_EQ(controls[SnapshotMgr::ContinuousBox]->toolTip(),
              QStringLiteral("Store raw data continously in ASCII format (CSV)."));
}

TEST_F(Manager, RenameDialogTakesTheTextOnlyOnOk) {
    mgr->setName(QStringLiteral("Old"));
    {
        // The dialog is modal, so editName does not return until it is closed. The responder has
        // to be in place before the call, and it works on the dialog from within it.
        QthResponderScope scope([](QthModalRequest& r) {
            EXPECT_EQ(r.title, QStringLiteral("Rename Display"));
            EXPECT_EQ(r.text, QStringLiteral("Name of the frame display"));
            r.widget->findChild<QLineEdit*>()->setText(QStringLiteral("New"));
            EXPECT_TRUE(r.clickButton(QStringLiteral("Ok")));
        });
        EXPECT_EQ(mgr->editName(nullptr, QStringLiteral("Name of the frame display")),
                  QStringLiteral("New"));
    }
    {
        // The block above has ended its responder, so this one alone answers the second dialog.
        QthResponderScope scope([](QthModalRequest& r) {
            r.widget->findChild<QLineEdit*>()->setText(QStringLiteral("Ignored"));
            EXPECT_TRUE(r.clickButton(QStringLiteral("Cancel")));
        });
        // Cancel gives back the name that was valid before, not the typed text and not an empty
        // string.
        EXPECT_EQ(mgr->editName(nullptr, QStringLiteral("x")), QStringLiteral("New"));
    }
    EXPECT_EQ(nameEdit()->text(), QStringLiteral("New"));
}

// Two of the three frames belong to channel 2, so they store the numbers 007 and 008 and leave 9
// as the next one.
TEST_F(Manager, AnAlwaysStoreRunsOnEveryFrameOfItsChannelAndAdvancesItsNumber) {
    mgr->setName(QStringLiteral("Topo"));
    requester.setSequenceNumber(7);
    // The kind of trigger sits in the low four bits and the channel above them: 1 | 2 << 4 is 33.
    const auto key = static_cast<SnapshotMgr::StoreTrigger>(SnapshotMgr::TrgChannelFrame | 2 << 4);
    mgr->setTriggerReaction(key, SnapshotMgr::ActStoreAlways, &requester, QStringLiteral("Scan"), 7,
                            SnapshotMgr::TrgNone);
    ASSERT_EQ(mgr->getActions().size(), 1u);
    EXPECT_EQ(mgr->getActions()[0]->trigger, 33);
    SnapshotMgr::executeTriggerGlobally(SnapshotMgr::TrgChannelFrame, 2);
    SnapshotMgr::executeTriggerGlobally(SnapshotMgr::TrgChannelFrame, 3);  // another channel
    SnapshotMgr::executeTriggerGlobally(SnapshotMgr::TrgChannelFrame, 2);
    const QString base = native(prefs.folder + QStringLiteral("/Scan_%1-Topo"));
    // The number after the name is the types value that reached the provider.
    EXPECT_EQ(provider.saves, (QStringList{base.arg("007") + " 255", base.arg("008") + " 255"}));
    EXPECT_EQ(mgr->getActions()[0]->seqNo, 9);
    // The requester moves on together with the action, so a later request does not start again at
    // a used number.
    EXPECT_EQ(requester.getSequenceNumber(), 9);
}

TEST_F(Manager, OnceStoresGoAfterTheirRunAndArmedStoresWaitForTheSecondTrigger) {
    QLabel* indicator = mgr->getIndicator(nullptr);
    // Made without a parent, the label belongs to the caller.
    std::unique_ptr<QLabel> owner(indicator);
    EXPECT_TRUE(indicator->isHidden());
    mgr->setTriggerReaction(SnapshotMgr::TrgRequest, SnapshotMgr::ActStoreOnce, &requester,
                            QStringLiteral("P"), 1, SnapshotMgr::TrgNone);
    EXPECT_FALSE(indicator->isHidden());
    // Reads as: when the external trigger comes, get ready to store at the next display frame,
    // with number 4.
    mgr->setTriggerReaction(SnapshotMgr::TrgExternal, SnapshotMgr::ActArmOnce, &requester,
                            QStringLiteral("P"), 4, SnapshotMgr::TrgDisplayFrame);
    mgr->executeTrigger(SnapshotMgr::TrgRequest);
    EXPECT_EQ(provider.saveCount, 1);
    ASSERT_EQ(mgr->getActions().size(), 1u);
    EXPECT_TRUE(indicator->isHidden());  // only an arming action is left
    mgr->executeTrigger(SnapshotMgr::TrgExternal);
    ASSERT_EQ(mgr->getActions().size(), 1u);
    // The arming action has turned into a store that waits for its second trigger. It still has
    // its number, as nothing has been saved for it yet.
    EXPECT_EQ(mgr->getActions()[0]->trigger, int(SnapshotMgr::TrgDisplayFrame));
    EXPECT_EQ(mgr->getActions()[0]->seqNo, 4);
    EXPECT_EQ(provider.saveCount, 1);
    mgr->executeTrigger(SnapshotMgr::TrgDisplayFrame);
    EXPECT_EQ(provider.saveCount, 2);
    // Both kinds were meant to run once, so the list is empty after the second save.
    EXPECT_TRUE(mgr->getActions().empty());
    mgr->executeTrigger(SnapshotMgr::TrgDisplayFrame);  // nothing armed: nothing happens
    EXPECT_EQ(provider.saveCount, 2);
}

TEST_F(Manager, ClearRemovesTheRequestersMatchingActionsOnly) {
    SnapshotRequester other(QStringLiteral("O"), groups, nullptr, nullptr);
    mgr->setTriggerReaction(SnapshotMgr::TrgRequest, SnapshotMgr::ActStoreOnce, &requester, "P", 1,
                            SnapshotMgr::TrgNone);
    mgr->setTriggerReaction(SnapshotMgr::TrgExternal, SnapshotMgr::ActStoreAlways, &requester, "P",
                            1, SnapshotMgr::TrgNone);
    mgr->setTriggerReaction(SnapshotMgr::TrgExternal, SnapshotMgr::ActStoreAlways, &other, "O", 1,
                            SnapshotMgr::TrgNone);
    // TrgNone matches whatever trigger an action has, so the action kind decides: of the three
    // actions, only this requester's external one goes. The other requester has the same trigger
    // and kind but keeps its action.
    mgr->clearTriggerReaction(&requester, SnapshotMgr::TrgNone, SnapshotMgr::ActStoreAlways);
    ASSERT_EQ(mgr->getActions().size(), 2u);
    // ActAny lifts the last restriction and removes everything this requester still has.
    mgr->clearTriggerReaction(&requester, SnapshotMgr::TrgNone, SnapshotMgr::ActAny);
    ASSERT_EQ(mgr->getActions().size(), 1u);
    EXPECT_EQ(mgr->getActions()[0]->requester, &other);
}

TEST_F(Manager, NamesThatCouldLeaveTheFolderAreRefused) {
    mgr->setName(QStringLiteral("Topo"));
    // Filled by position: the text after the folder is the name, the next one the prefix. A
    // descriptor brings its own texts, which never went through checkSnapshotName, so makeSnapshot
    // has to check them itself.
    SnapshotMgr::ActionDescriptor d{
        0, 4, SnapshotMgr::ActStoreOnce, prefs.folder, "Topo", "../up", 1, 255, &requester};
    EXPECT_FALSE(mgr->makeSnapshot(d));
    // The prefix is valid now, so the second refusal can only come from the name.
    d.prefix = "Scan";
    d.name = "a/../../b";
    EXPECT_FALSE(mgr->makeSnapshot(d));
    EXPECT_EQ(provider.saveCount, 0);
    // An assertion, as the next check reads the first message.
    ASSERT_EQ(provider.messages.size(), 2);
    EXPECT_TRUE(
        provider.messages[0].startsWith(QStringLiteral("2:Snapshot not stored: \"../up\"")));
}

// Without a background task the save is over when makeSnapshot returns, so its result is the
// result of the save. The message starts with 0 after a success and with 2 after a failure.
TEST_F(Manager, ForegroundSaveReportsItsMessage) {
    provider.messageText = QStringLiteral("Frame written");
    SnapshotMgr::ActionDescriptor d{
        0, 4, SnapshotMgr::ActStoreOnce, prefs.folder, "Topo", "Scan", 3, 6, &requester};
    EXPECT_TRUE(mgr->makeSnapshot(d));
    provider.saveResult = false;
    EXPECT_FALSE(mgr->makeSnapshot(d));
    EXPECT_EQ(provider.messages, (QStringList{"0:Frame written", "2:Frame written"}));
    // A manager without a provider has to answer false and not follow the null pointer.
    SnapshotMgr lonely(QStringLiteral("x"), nullptr, nullptr, -1, nullptr);
    EXPECT_FALSE(lonely.makeSnapshot(d));  // nothing can write it
}

TEST(SnapshotBackground, SavesACopyOnAThreadAndReportsOnTheGuiThread) {
    ScratchPrefs prefs(true);
    FakeProvider provider;
    provider.copy = FakeProvider::CopyData;
    provider.messageText = QStringLiteral("done");
    SnapshotMgr mgr(QStringLiteral("Topo"), nullptr, &provider, -1, nullptr);
    // Differs from the name in the descriptor on purpose: the file is named after the descriptor,
    // "Topo", while the copied data carry the manager's name, "Live".
    mgr.setName(QStringLiteral("Live"));
    SnapshotMgr::ActionDescriptor d{
        0, 4, SnapshotMgr::ActStoreOnce, prefs.folder, "Topo", "Scan", 1, 2, nullptr};
    // True means here that the save was started; whether it worked is known later.
    EXPECT_TRUE(mgr.makeSnapshot(d));
    // Runs the event loop until the save has reported its end. A plain comparison would look too
    // early, and the provider's lists could still be changing on the other thread.
    QTRY_COMPARE(mgr.runningSaves(), 0);
    EXPECT_EQ(provider.saves,
              QStringList{native(prefs.folder + "/Scan_001-Topo") + " 2 copy of Live"});
    EXPECT_EQ(provider.messages, QStringList{"0:done"});

    provider.saveResult = false;
    // Still true although the save fails: only the message tells of the failure.
    EXPECT_TRUE(mgr.makeSnapshot(d));
    QTRY_COMPARE(mgr.runningSaves(), 0);
    EXPECT_EQ(provider.messages.last(), QStringLiteral("2:done"));
}

// Both ways of getting no copy lead to a save within the call. Only the lack of memory is
// reported, so one message is expected for two saves.
TEST(SnapshotBackground, FallsBackToTheForegroundWithoutACopy) {
    ScratchPrefs prefs(true);
    FakeProvider provider;
    SnapshotMgr mgr(QStringLiteral("Topo"), nullptr, &provider, -1, nullptr);
    SnapshotMgr::ActionDescriptor d{
        0, 4, SnapshotMgr::ActStoreOnce, prefs.folder, "Topo", "Scan", 1, 2, nullptr};
    EXPECT_TRUE(mgr.makeSnapshot(d));  // no copy: saved at once
    EXPECT_EQ(provider.saveCount, 1);
    provider.copy = FakeProvider::CopyOom;
    EXPECT_TRUE(mgr.makeSnapshot(d));
    EXPECT_EQ(provider.saveCount, 2);
    EXPECT_EQ(provider.messages,
              QStringList{"2:Can't store in background task - not enough memory"});
    EXPECT_EQ(mgr.runningSaves(), 0);
}

// Five saves are started and the manager goes at once. Its destructor has to wait for the threads,
// since they use the provider and the count is read right after the block.
TEST(SnapshotBackground, AManagerWaitsForItsSavesWhenItGoes) {
    ScratchPrefs prefs(true);
    FakeProvider provider;
    provider.copy = FakeProvider::CopyData;
    {
        SnapshotMgr mgr(QStringLiteral("Topo"), nullptr, &provider, -1, nullptr);
        SnapshotMgr::ActionDescriptor d{
            0, 4, SnapshotMgr::ActStoreOnce, prefs.folder, "T", "S", 1, 2, nullptr};
        for (int k = 0; k < 5; ++k) mgr.makeSnapshot(d);
    }
    EXPECT_EQ(provider.saveCount, 5);
    QCoreApplication::processEvents();  // the end events went with the manager
}

// Saves that hold their threads until the gate opens.
class GatedProvider : public FakeProvider {
public:
    // Must run on a thread of its own: called on the thread that opens the gate, it would wait
    // forever. The gate's lock is released before the base call, so saves that were let through do
    // not queue up behind it.
    bool saveSnapshot(QString base, int types, const SnapshotBuffer* buffer,
                      QString* message) override {
        {
            std::unique_lock<std::mutex> l(gateLock);
            // The condition covers wake-ups without a cause as well as saves that arrive after the
            // gate was opened, which pass without waiting.
            gateOpened.wait(l, [this] { return open; });
        }
        return FakeProvider::saveSnapshot(base, types, buffer, message);
    }
    // The flag is set under the lock, so the change cannot fall between a save's look at the flag
    // and its going to sleep, where the wake-up would be lost. The gate does not close again.
    void openGate() {
        {
            std::lock_guard<std::mutex> l(gateLock);
            open = true;
        }
        gateOpened.notify_all();
    }

private:
    std::mutex gateLock;
    std::condition_variable gateOpened;
    bool open = false;  // guarded by gateLock
};

// Three rounds with two managers make six saves that hang at the gate. The static wait has to
// cover both managers, not just one.
TEST(SnapshotBackground, WaitingForAllSavesReturnsOnceEveryManagersSavesHaveRun) {
    ScratchPrefs prefs(true);
    GatedProvider provider;
    provider.copy = FakeProvider::CopyData;
    SnapshotMgr topo(QStringLiteral("Topo"), nullptr, &provider, -1, nullptr);
    SnapshotMgr phase(QStringLiteral("Phase"), nullptr, &provider, -1, nullptr);
    SnapshotMgr::ActionDescriptor d{0, 4,      SnapshotMgr::ActStoreOnce, prefs.folder, "T", "S", 1,
                                    2, nullptr};
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(topo.makeSnapshot(d));
        ASSERT_TRUE(phase.makeSnapshot(d));
    }
    // Opened while this thread waits; had it not waited, the saves would still hang.
    std::thread opener([&] {
        // Gives the main thread time to enter the wait first.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        provider.openGate();
    });
    SnapshotMgr::waitForAllSaves();
    // An expectation and not an assertion: leaving the test here would destroy a thread that was
    // not joined, which ends the whole program.
    EXPECT_EQ(provider.saveCount, 6);
    opener.join();
    // Their ends still reach the managers.
    QTRY_COMPARE(topo.runningSaves() + phase.runningSaves(), 0);
}

// The number moves to one past the used one, 5 to 6, and never back: a late report of 3 leaves it
// at 6. The third call changes nothing and so sends no signal, which makes two in all.
TEST(SnapshotRequests, StandaloneNumbersAdvancePastTheUsedOne) {
    QMap<int, DataGroup> groups;
    SnapshotRequester r(QStringLiteral("Preset"), groups, nullptr, nullptr);
    QSignalSpy spy(&r, &SnapshotRequester::seqNumberChanged);
    r.setSequenceNumber(5);
    EXPECT_EQ(r.updateSequenceNumber(5), 6);
    EXPECT_EQ(r.updateSequenceNumber(3), 6);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[1][0].toInt(), 6);
}

// Groups: 1 stores frames, 2 does not; both are "Scan"-less.
QMap<int, DataGroup> twoGroups() {
    QMap<int, DataGroup> groups;
    for (int id : {1, 2}) {
        DataGroup g;
        g.id = id;
        g.name = g.shownName = QStringLiteral("G%1").arg(id);
        // The only setting in which the two groups differ, so different behaviour can be traced to
        // it.
        g.storeFrame = id == 1;
        g.storeContinous = true;
        groups[id] = g;
    }
    return groups;
}

// Requester and manager are not connected directly; the request finds the channel through the
// group both belong to.
TEST(SnapshotRequests, AlwaysThenStopLeavesNoActionAndStopsLogging) {
    ScratchPrefs prefs;
    QMap<int, DataGroup> groups = twoGroups();
    FakeProvider provider;
    SnapshotMgr channel(QStringLiteral("Channel_3"), nullptr, &provider, 3, nullptr);
    channel.setDataGroup(1);
    SnapshotRequester r(QStringLiteral("Scan"), groups, nullptr, nullptr);
    r.setDataGroup(1);
    r.request(SnapshotRequester::ReqAlways);
    ASSERT_EQ(channel.getActions().size(), 1u);
    // Kind 1 for channel 3: 1 | 3 << 4 is 49.
    EXPECT_EQ(channel.getActions()[0]->trigger, 1 | 3 << 4);
    EXPECT_EQ(channel.getActions()[0]->action, SnapshotMgr::ActStoreAlways);
    EXPECT_EQ(provider.provoked, 1);
    ASSERT_EQ(provider.logging.size(), 1);
    // A text starts the continuous log and an empty one ends it, as the stop request below shows.
    EXPECT_FALSE(provider.logging[0].isEmpty());
    r.request(SnapshotRequester::ReqStop);
    EXPECT_TRUE(channel.getActions().empty());
    ASSERT_EQ(provider.logging.size(), 2);
    EXPECT_TRUE(provider.logging[1].isEmpty());
}

TEST(SnapshotRequests, NowOnAGroupWithoutFramesArmsNothingForAChannel) {
    ScratchPrefs prefs;
    QMap<int, DataGroup> groups = twoGroups();
    FakeProvider provider;
    SnapshotMgr channel(QStringLiteral("Channel_4"), nullptr, &provider, 4, nullptr);
    // Group 2 does not store frames, so the request must neither arm nor save anything.
    channel.setDataGroup(2);
    SnapshotRequester r(QStringLiteral("Scan"), groups, nullptr, nullptr);
    r.setDataGroup(2);
    r.request(SnapshotRequester::ReqNow);
    EXPECT_TRUE(channel.getActions().empty());
    EXPECT_EQ(provider.saveCount, 0);
    // Both sides have to move to group 1, or the request would no longer reach this channel.
    r.setDataGroup(1);
    channel.setDataGroup(1);
    r.request(SnapshotRequester::ReqNow);  // armed and run at once by the global trigger
    EXPECT_EQ(provider.saveCount, 1);
    EXPECT_TRUE(channel.getActions().empty());
}

// An action keeps a plain pointer to its requester, so the requester's destructor has to remove
// its actions from the managers.
TEST(SnapshotRequests, ARequesterThatGoesTakesItsActionsAlong) {
    QMap<int, DataGroup> groups;
    FakeProvider provider;
    SnapshotMgr mgr(QStringLiteral("m"), nullptr, &provider, -1, nullptr);
    {
        SnapshotRequester r(QStringLiteral("Scan"), groups, nullptr, nullptr);
        mgr.setTriggerReaction(SnapshotMgr::TrgExternal, SnapshotMgr::ActStoreAlways, &r, "Scan", 1,
                               SnapshotMgr::TrgNone);
        EXPECT_TRUE(SnapshotRequester::_objectList.contains(&r));
    }
    EXPECT_TRUE(mgr.getActions().empty());
    // An action left behind would run here and use the pointer to the destroyed requester.
    SnapshotMgr::executeTriggerGlobally(SnapshotMgr::TrgExternal, -1);
    EXPECT_EQ(provider.saveCount, 0);
}

}  // namespace

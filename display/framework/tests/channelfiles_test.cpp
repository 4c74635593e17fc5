// The channel's raw-data files: snapshots by dimension and type bits, the
// continuous log, and saves from a copy on a background thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <numeric>
#include <vector>

#include "display/framework/channel.h"
#include "display/framework/snapshotmgr.h"
#include "display/framework/snapshotrequester.h"
#include "display/framework/tests/fakeprovider.h"
#include "util/framebuffer.h"

namespace {

// The map key and the group's id are both 0, the number the fixture passes to setDataGroup.
QMap<int, DataGroup> fileGroups() {
    QMap<int, DataGroup> groups;
    DataGroup g;
    g.id = 0;
    g.name = g.shownName = QStringLiteral("Frames");
    g.storeFrame = true;
    groups[0] = g;
    return groups;
}

// A file that cannot be opened reads as empty, so a missing file shows up as a failed content
// check in the test and not as a crash.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test gets a fresh channel numbered 3, a scratch folder and one data group. Members are
// destroyed in reverse order, so the preferences are declared first and outlive the channel.
struct ChannelFiles : ::testing::Test {
    ChannelFiles() {
        // The static pointer only borrows the fixture's record, so it is set before the channel is
        // built.
        Channel::_prefs = &prefs.prefs;
        channel = std::make_unique<Channel>(3, nullptr, groups);
        channel->setDataGroup(0);
    }
    ~ChannelFiles() override {
        // The channel goes while the preferences are still installed; only then is the pointer
        // cleared, before the record it points to dies with the fixture.
        channel.reset();
        Channel::_prefs = nullptr;
    }
    // A complete frame (or line, or stream block) of the samples first, first + 1, ...
    void fill(int order, int x, int y, int first = 0) {
        // The order and both dimensions go ahead of the data, so the block that follows is
        // measured against the new shape.
        channel->sendMetadata(0x2001, order);
        channel->sendMetadata(0x2002, x);
        channel->sendMetadata(0x2003, y);
        // ForBack carries a forward and a backward line for every y, hence twice the samples: 4 by
        // 3 gives 24 words, while ForFor with 3 by 2 gives 6.
        const int n = order == GPlugin::ForBack ? 2 * x * y : x * y;
        std::vector<int> words(static_cast<size_t>(n));
        std::iota(words.begin(), words.end(), first);
        // All n words go in one block at index 0, which completes the frame in a single call.
        channel->sendData(words.data(), n, 0);
    }
    // The files of the folder, sorted.
    QStringList files(const QString& folder) const {
        // Without QDir::System, Qt leaves out links whose target does not exist, and the test with
        // the dangling link expects to see its link listed.
        return QDir(folder).entryList(QDir::Files | QDir::System, QDir::Name);
    }
    QString folder(const QString& name) const {
        // The subfolder is created at once because a save is expected to find its folder.
        QDir(prefs.dir.path()).mkpath(name);
        return prefs.file(name);
    }
    QString native(const QString& path) const { return QDir::toNativeSeparators(path); }

    ScratchPrefs prefs;
    QMap<int, DataGroup> groups = fileGroups();
    std::unique_ptr<Channel> channel;
};

// Bit 0x02 asks for text and 0x04 for binary, so 0x06 on a forward and backward frame gives two
// files for each direction. 0x19 is 0x01, 0x08 and 0x10, with neither of these bits: nothing is
// written, yet the save still counts as a success.
TEST_F(ChannelFiles, TypeBitsAndDimensionDecideWhatIsWritten) {
    struct Case {
        const char* name;
        int order, x, y, types;
        QStringList written;
        const char* lastFile;  // named in the message; null: message unchanged
    } cases[] = {
        {"frame, text and binary",
         GPlugin::ForBack,
         4,
         3,
         0x06,
         {"A_001-Topo-bwd.asc", "A_001-Topo-bwd.bcrf", "A_001-Topo-fwd.asc", "A_001-Topo-fwd.bcrf"},
         "A_001-Topo-bwd.bcrf"},
        {"frame, text",
         GPlugin::ForBack,
         4,
         3,
         0x02,
         {"A_001-Topo-bwd.asc", "A_001-Topo-fwd.asc"},
         "A_001-Topo-bwd.asc"},
        {"frame, binary",
         GPlugin::ForBack,
         4,
         3,
         0x04,
         {"A_001-Topo-bwd.bcrf", "A_001-Topo-fwd.bcrf"},
         "A_001-Topo-bwd.bcrf"},
        {"frame without backward lines",
         GPlugin::ForFor,
         4,
         3,
         0x02,
         {"A_001-Topo-fwd.asc"},
         "A_001-Topo-bwd.asc"},
        {"line, text and binary", GPlugin::Cyclic, 5, 1, 0x06, {"A_001-Topo.csv"}, nullptr},
        {"line, text", GPlugin::Cyclic, 5, 1, 0x02, {"A_001-Topo.csv"}, "A_001-Topo.csv"},
        {"stream, text", GPlugin::Linear, 5, 1, 0x02, {}, nullptr},
        {"frame, graphic and display bits only", GPlugin::ForBack, 4, 3, 0x19, {}, nullptr},
    };
    // Every case saves under the same base name, so each needs a folder of its own; in a shared
    // one the later cases would meet taken names and get numbered files.
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fill(c.order, c.x, c.y);
        const QString dir = folder(QString::number(k++));
        // A preset text tells a save that leaves the message alone from one that sets it.
        QString message = QStringLiteral("unchanged");
        EXPECT_TRUE(
            channel->saveSnapshot(dir + QStringLiteral("/A_001-Topo"), c.types, nullptr, &message));
        // The listing is sorted by name, so the lists in the table must be too: bwd before fwd,
        // asc before bcrf.
        EXPECT_EQ(files(dir), c.written);
        EXPECT_EQ(message, c.lastFile ? QStringLiteral("Frame written to ") +
                                            native(dir + QLatin1Char('/') + c.lastFile)
                                      : QStringLiteral("unchanged"));
    }
    // Folder 1 belongs to the second case, the frame saved as text only. Its header names the
    // channel by the number given to the constructor, followed by the direction.
    const QByteArray asc = readAll(prefs.file(QStringLiteral("1/A_001-Topo-fwd.asc")));
    EXPECT_TRUE(asc.startsWith("# Marlo frame view snapshot\n"));
    EXPECT_TRUE(asc.contains("# display:   channel Channel_3 fwd\n"));
}

// One of four files fails here. The save must go on with the other three, return false and name
// the failed file instead of the last one written.
TEST_F(ChannelFiles, AFileThatCannotBeCreatedFailsTheSaveAndIsNamed) {
    fill(GPlugin::ForBack, 4, 3);
    const QString dir = folder(QStringLiteral("taken"));
    // A link to nowhere: the name looks free, but creating it must not follow the link.
    const QString fwd = dir + QStringLiteral("/A_001-Topo-fwd.asc");
    const QString target = dir + QStringLiteral("/elsewhere");
    ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(fwd).constData()),
              0);
    QString message;
    EXPECT_FALSE(
        channel->saveSnapshot(dir + QStringLiteral("/A_001-Topo"), 0x06, nullptr, &message));
    EXPECT_EQ(message, QStringLiteral("Failed to write frame to ") + native(fwd));
    // Had the save opened the link in the ordinary way, the file "elsewhere" would have been
    // created through it.
    EXPECT_FALSE(QFile::exists(target));
    // The files that could be written are there.
    EXPECT_EQ(files(dir), (QStringList{"A_001-Topo-bwd.asc", "A_001-Topo-bwd.bcrf",
                                       "A_001-Topo-fwd.asc", "A_001-Topo-fwd.bcrf"}));
}

// The counter goes in front of the last part of the name: B_001-Line.csv is taken, so the data
// land in B_001[1]-Line.csv and the message gives that name.
TEST_F(ChannelFiles, AnExistingFileIsNeverOverwritten) {
    fill(GPlugin::Cyclic, 5, 1);
    const QString dir = folder(QStringLiteral("existing"));
    const QString first = dir + QStringLiteral("/B_001-Line.csv");
    {
        // The inner block closes the file, so "keep" has reached the disk before the save looks at
        // the folder.
        QFile f(first);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    QString message;
    EXPECT_TRUE(
        channel->saveSnapshot(dir + QStringLiteral("/B_001-Line"), 0x02, nullptr, &message));
    EXPECT_EQ(readAll(first), QByteArray("keep"));
    EXPECT_EQ(message, QStringLiteral("Frame written to ") +
                           native(dir + QStringLiteral("/B_001[1]-Line.csv")));
}

// The plain name and the counters 1 to 999 make 1000 candidates. With all of them taken the save
// gives up, and the message ends after "to " because there is no name to report.
TEST_F(ChannelFiles, WhenEveryNumberedNameIsTakenTheSaveFailsWithoutAName) {
    fill(GPlugin::Cyclic, 5, 1);
    const QString dir = folder(QStringLiteral("full"));
    for (int k = 0; k <= 999; ++k) {
        // Empty files are enough, since a name is taken by existing, whatever the file holds.
        QFile f(dir + (k == 0 ? QStringLiteral("/C.csv") : QStringLiteral("/C[%1].csv").arg(k)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QString message;
    EXPECT_FALSE(channel->saveSnapshot(dir + QStringLiteral("/C"), 0x02, nullptr, &message));
    EXPECT_EQ(message, QStringLiteral("Failed to write frame to "));
}

// The live frame and the copy hold different samples, 500 to 505 and 100 to 105, so the text shows
// which of them was written.
TEST_F(ChannelFiles, ASaveFromACopyWritesTheCopyUnderItsName) {
    fill(GPlugin::ForFor, 3, 2, 100);
    // The caller owns the returned copy, hence the unique_ptr; the save below only borrows it.
    std::unique_ptr<SnapshotBuffer> copy(channel->snapshotData(0x02));
    auto* frame = dynamic_cast<ChannelSnBuffer*>(copy.get());
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->frame->hasSortBuffer());
    // The header takes this name in place of the live channel's Channel_3.
    copy->name = QStringLiteral("Copied");
    fill(GPlugin::ForFor, 3, 2, 500);  // the live frame moves on
    const QString dir = folder(QStringLiteral("copy"));
    QString message;
    EXPECT_TRUE(channel->saveSnapshot(dir + QStringLiteral("/D"), 0x02, copy.get(), &message));
    const QByteArray text = readAll(dir + QStringLiteral("/D-fwd.asc"));
    EXPECT_TRUE(text.contains("# display:   channel Copied fwd\n"));
    // The line breaks on both sides make 100 match a whole line, not a part of a longer number.
    EXPECT_TRUE(text.contains("\n100\n")) << text.constData();
    EXPECT_FALSE(text.contains("\n500\n"));
}

TEST_F(ChannelFiles, ABackgroundSaveReportsThroughTheChannel) {
    // True switches on storeAsync, so the save runs on a background thread.
    ScratchPrefs async(true);
    Channel::_prefs = &async.prefs;
    auto channel2 = std::make_unique<Channel>(4, nullptr, groups);
    channel2->setDataGroup(0);
    channel2->sendMetadata(0x2001, GPlugin::Cyclic);
    channel2->sendMetadata(0x2002, 4);
    const int words[4] = {1, 2, 3, 4};
    channel2->sendData(words, 4, 0);
    // The spy is connected before the snapshot is requested, so the report cannot slip by
    // uncounted.
    QSignalSpy status(channel2.get(), &Channel::statusChanged);
    // The folder, the name "Bg", the prefix "E" and the number 1 combine to E_001-Bg.csv in the
    // scratch folder; 0x02 selects text.
    SnapshotMgr::ActionDescriptor d{0,
                                    SnapshotMgr::TrgNone,
                                    SnapshotMgr::ActStoreOnce,
                                    async.folder,
                                    QStringLiteral("Bg"),
                                    QStringLiteral("E"),
                                    1,
                                    0x02,
                                    nullptr};
    ASSERT_TRUE(channel2->getSnapshotMgr()->makeSnapshot(d));
    // The macro runs the event loop while it waits, up to ten seconds, so a report from the other
    // thread can be delivered here.
    QTRY_COMPARE_WITH_TIMEOUT(status.count(), 1, 10000);
    const QString path = native(async.file(QStringLiteral("E_001-Bg.csv")));
    EXPECT_EQ(status[0][0].toString(), QStringLiteral("Frame written to ") + path);
    EXPECT_EQ(status[0][2].toInt(), 0);
    EXPECT_TRUE(readAll(path).contains("channel Channel_4"));
    // The channel must go before the pointer is switched back and before async leaves the scope,
    // because it was working with that record.
    channel2.reset();
    Channel::_prefs = &prefs.prefs;
}

TEST_F(ChannelFiles, TheLogTakesEveryBlockUntilStoppedAndOutlivesASnapshot) {
    channel->sendMetadata(0x2001, GPlugin::Cyclic);
    // The line is 100 points long and is never completed: the log takes blocks as they arrive.
    channel->sendMetadata(0x2002, 100);
    const QString dir = folder(QStringLiteral("log"));
    const QString base = dir + QStringLiteral("/F_001-Log");
    QString message;
    ASSERT_TRUE(channel->startLogging(base, &message));
    const QString path = native(base + QStringLiteral("-log.csv"));
    EXPECT_EQ(message, QStringLiteral("Started continous output to ") + path);
    const int a[2] = {1, 2};
    channel->sendData(a, 2, 0);
    // Taking a copy in the middle of the log must not end it. The copy itself is not needed and is
    // deleted at once by its owner, the caller.
    delete channel->snapshotData(0x02);
    const int b[1] = {3};
    channel->sendData(b, 1, 2);
    // An empty base name stops the log; a non-empty one starts it.
    ASSERT_TRUE(channel->startLogging(QString(), &message));
    EXPECT_EQ(message, QStringLiteral("Finished continous output"));
    // This block comes after the stop. If it were logged, the line count below would be 10 instead
    // of 9.
    channel->sendData(b, 1, 3);
    const QList<QByteArray> lines = readAll(path).split('\n');
    // Lines up to index 7 are read below: five header lines, then the three samples. The assertion
    // keeps those reads in range.
    ASSERT_GE(lines.size(), 8);
    EXPECT_EQ(lines[0], QByteArray("# Marlo data log"));
    EXPECT_EQ(lines[2], QByteArray("# display:   channel Channel_3"));
    EXPECT_EQ(lines.mid(5, 3), (QList<QByteArray>{"1", "2", "3"}));
    EXPECT_EQ(lines.size(), 9);  // and the final empty piece

    // A second log under the same base takes a new name; the first stays as it is.
    const QByteArray before = readAll(path);
    ASSERT_TRUE(channel->startLogging(base, &message));
    EXPECT_EQ(message, QStringLiteral("Started continous output to ") +
                           native(dir + QStringLiteral("/F_001[1]-Log-log.csv")));
    // The second log is stopped before the first file is read again, so the comparison covers its
    // whole run.
    channel->startLogging(QString(), &message);
    EXPECT_EQ(readAll(path), before);

    // Nowhere to write: failure, the name in the message.
    const QString missing = prefs.file(QStringLiteral("no/such/G"));
    // The path is only put together, not created, and starting a log does not make the missing
    // folders.
    EXPECT_FALSE(channel->startLogging(missing, &message));
    EXPECT_EQ(message, QStringLiteral("Failed to start continous output to ") +
                           native(missing + QStringLiteral("-log.csv")));
}

TEST_F(ChannelFiles, AFullTriggerIsProvokedOnlyOnACompleteFrame) {
    FakeProvider watcher;
    SnapshotRequester requester{QStringLiteral("W"), groups, nullptr, nullptr};
    SnapshotMgr watch(QStringLiteral("watch"), nullptr, &watcher, -1, nullptr);
    QStringList journal;
    watcher.journal = &journal;
    // The shift binds tighter than the bitwise or: 3 << 4 is 48, and with 1 the trigger value is
    // 49. The 3 is the number of the fixture's channel.
    watch.setTriggerReaction(static_cast<SnapshotMgr::StoreTrigger>(1 | 3 << 4),
                             SnapshotMgr::ActStoreAlways, &requester, QStringLiteral("W"), 0,
                             SnapshotMgr::TrgNone);
    channel->sendMetadata(0x2001, GPlugin::Cyclic);
    channel->sendMetadata(0x2002, 10);
    const int half[5] = {1, 2, 3, 4, 5};
    channel->sendData(half, 5, 0);
    // Only 5 of 10 points have arrived, so provoking the trigger must not cause a save.
    channel->provokeFullTrigger();
    EXPECT_TRUE(journal.isEmpty());
    channel->sendData(half, 5, 5);  // completes the frame: the trigger fires once
    // The entry made when the frame was completed is dropped, so the last check sees only the save
    // that was provoked.
    journal.clear();
    channel->provokeFullTrigger();
    EXPECT_EQ(journal, QStringList{"trigger"});
}

}  // namespace

// The cyclic average filter, made directly: no name creates it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "display/filters/ugfilter.h"
#include "display/framework/tests/pluginbench.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"

namespace {

// Drives an average filter through a bench that feeds it words by address and records the blocks
// it puts out. SetUp builds the bench, start switches on accumulation for cyclic frames of n
// points, and frame feeds one whole frame from address 0. Each completed frame puts out the
// rounded averages so far, while a save appends the exact averages to the chosen text file. A test
// calls setFile before it saves, since the file name lives in the filter and not in the fixture.
class CyclicAverage : public ::testing::Test {
protected:
    void SetUp() override {
        b = PluginBench::direct<AverageFilter>(QStringLiteral("cyc"));
        f = static_cast<AverageFilter*>(b->plugin.get());
    }
    // A cyclic stream of frames of n points, accumulating.
    void start(int n) {
        b->lines(GPlugin::Cyclic, n);
        f->accumulateButton()->click();
        // A failed ASSERT here leaves this helper but not the test that called it, so later
        // expectations still run.
        ASSERT_TRUE(f->isOn());
        // Drops what the set-up itself put out, so that block 0 in a test comes from its first
        // frame.
        b->clearOutput();
    }
    void frame(const std::vector<int>& values) { b->feed(values, 0); }
    QString readFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    void setFile(const QString& path) {
        // The scope must exist before the click, because it answers the modal request that the
        // click raises.
        QthResponderScope scope([&](QthModalRequest& r) { r.selectFiles({path}); });
        f->fileButton()->click();
    }

    // Owns the plugin that f points to, so f is valid only as long as this bench.
    std::unique_ptr<PluginBench> b;
    AverageFilter* f = nullptr;
    QTemporaryDir dir;
};

TEST_F(CyclicAverage, AFrameLeavesInBlocksOf1019) {
    start(2040);
    frame(constant(2040, 5));
    // 2040 = 1019 + 1019 + 2, so the last block starts at 2038 and holds two words.
    EXPECT_EQ(b->blocks(), (QStringList{"1019@0", "1019@1019", "2@2038"}));
    EXPECT_EQ(b->rec->blocks[2].words, (std::vector<int>{5, 5}));
    EXPECT_EQ(f->countLabel()->text(), QStringLiteral("1"));
    b->clearOutput();
    // Exactly two full blocks: no empty third one may follow.
    b->lines(GPlugin::Cyclic, 2038);
    frame(constant(2038, 5));
    EXPECT_EQ(b->blocks(), (QStringList{"1019@0", "1019@1019"}));
}

TEST_F(CyclicAverage, AveragesAreRoundedOutAndExactInTheFile) {
    const QString path = dir.filePath(QStringLiteral("avg.txt"));
    setFile(path);
    start(1);
    for (int v : {1, 2, 4}) frame({v});
    EXPECT_EQ(b->rec->blocks.back().words, std::vector<int>{2});  // 7/3
    ASSERT_TRUE(f->saveButton()->isEnabled());
    f->saveButton()->click();
    // The file gets six significant digits, then a blank and the line end; the blank is part of
    // the format.
    EXPECT_EQ(readFile(path), QStringLiteral("2.33333 \n"));
}

TEST_F(CyclicAverage, SaveAppendsOneLinePerPress) {
    const QString path = dir.filePath(QStringLiteral("three.txt"));
    setFile(path);
    start(3);
    // The column sums over four frames are 6, 8 and 9, which gives 1.5, 2 and 2.25.
    for (const std::vector<int>& v : {std::vector<int>{1, 2, 2}, {1, 2, 2}, {2, 2, 2}, {2, 2, 3}})
        frame(v);
    f->saveButton()->click();
    // No frame arrives between the presses, so the equal second line shows that saving leaves the
    // averages as they were.
    f->saveButton()->click();
    EXPECT_EQ(readFile(path), QStringLiteral("1.5 ; 2 ; 2.25 \n1.5 ; 2 ; 2.25 \n"));
    EXPECT_EQ(f->saveButton()->text(), QStringLiteral("Save"));
}

TEST_F(CyclicAverage, AFolderInTheFilesPlaceShowsFailedUntilASaveSucceeds) {
    const QString path = dir.filePath(QStringLiteral("taken"));
    // A folder of that name makes opening the file for writing fail.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral(".txt")));
    setFile(path);  // no dot: ".txt" is appended, which names the folder
    EXPECT_EQ(f->getFileName(), path + QStringLiteral(".txt"));
    start(2);
    frame({1, 2});
    f->saveButton()->click();
    EXPECT_TRUE(f->hasFailed());
    EXPECT_EQ(f->saveButton()->text(), QStringLiteral("FAILED"));
    setFile(dir.filePath(QStringLiteral("good.txt")));
    f->save();
    EXPECT_EQ(f->saveButton()->text(), QStringLiteral("Save"));
}

TEST_F(CyclicAverage, AFailedWriteShowsFailedToo) {
    const QString path = dir.filePath(QStringLiteral("full.txt"));
    // On Linux /dev/full can be opened, but a write to it fails for lack of space, so this reaches
    // the error that comes after a successful open.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), path));
    setFile(path);
    start(2);
    frame({1, 2});
    f->save();  // opens, but the device takes nothing
    EXPECT_EQ(f->saveButton()->text(), QStringLiteral("FAILED"));
}

TEST_F(CyclicAverage, SavesUnderANameOutsideLatin1) {
    const QString path = dir.filePath(QStringLiteral("Mittel \u03a9.txt"));
    setFile(path);
    start(1);
    frame({3});
    f->save();
    EXPECT_EQ(readFile(path), QStringLiteral("3 \n"));
}

TEST_F(CyclicAverage, LiveDataPassesWhileOffOrLinear) {
    b->lines(GPlugin::Cyclic, 3);
    b->clearOutput();
    frame({1, 2, 3});
    EXPECT_EQ(b->blocks(), QStringList{"3@0"});
    f->accumulateButton()->click();
    (*b)->setDataOrder(GPlugin::Linear);  // releases and disables the button
    EXPECT_FALSE(f->accumulateButton()->isChecked());
    EXPECT_FALSE(f->accumulateButton()->isEnabled());
    EXPECT_FALSE(f->isOn());
    // Empties the record once more, so that the switch of order cannot add to the blocks counted
    // below.
    b->clearOutput();
    frame({4, 5, 6});
    ASSERT_EQ(b->blocks(), QStringList{"3@0"});
    EXPECT_EQ(b->rec->blocks[0].words, (std::vector<int>{4, 5, 6}));
}

TEST_F(CyclicAverage, OnlyABlockEndingAtTheFrameEndCompletesAFrame) {
    start(4);
    b->feed({1, 1}, 0);
    b->feed({1, 1, 1}, 2);  // past the frame end
    EXPECT_EQ(f->getFrames(), 0);
    b->feed({9, 9, 9}, -2);  // from before the first point: only its last one is kept
    b->feed({2, 2}, 2);
    EXPECT_EQ(f->getFrames(), 1);
    // The 9 replaces the 1 fed earlier for point 0, and the 2s replace the 1s at points 2 and 3:
    // within an unfinished frame the last word for a point counts, and nothing is summed.
    EXPECT_EQ(b->rec->blocks.back().words, (std::vector<int>{9, 1, 2, 2}));
    // The unfinished pieces put nothing out; the one block belongs to the completed frame.
    EXPECT_TRUE(b->blocks().size() == 1);
}

TEST_F(CyclicAverage, RangeXResizesWithoutClearingAndClearStartsAgain) {
    start(2);
    frame({4, 6});
    b->lines(GPlugin::Cyclic, 3);
    EXPECT_EQ(f->getFrames(), 1);
    b->feed({2, 2, 3}, 0);
    // The third point missed the first frame but is still divided by both: 3/2 = 1.5 leaves as 2.
    EXPECT_EQ(b->rec->blocks.back().words, (std::vector<int>{3, 4, 2}));  // (4+2)/2, (6+2)/2, 3/2
    f->clearButton()->click();
    EXPECT_EQ(f->getFrames(), 0);
    EXPECT_EQ(f->countLabel()->text(), QStringLiteral("0"));
}

TEST_F(CyclicAverage, ChosenNamesGetTxtOnlyWithoutAnyDot) {
    struct Case {
        const char* chosen;
        const char* kept;
    };
    // A dot anywhere in the path counts, even in a folder name, so "/d.x/out" gets no suffix.
    for (const Case& c : {Case{"/d/out", "/d/out.txt"}, Case{"/d/out.csv", "/d/out.csv"},
                          Case{"/d.x/out", "/d.x/out"}}) {
        setFile(QString::fromLatin1(c.chosen));
        EXPECT_EQ(f->getFileName(), QString::fromLatin1(c.kept));
    }
    QStringList seen;
    {
        // The responder notes the request and selects nothing, which counts as a cancel and must
        // keep the earlier name.
        QthResponderScope scope([&](QthModalRequest& r) {
            seen << r.title << r.text << r.choices;
            EXPECT_EQ(r.kind, QthModalRequest::SaveFile);
        });  // cancelled
        f->fileButton()->click();
    }
    EXPECT_EQ(f->getFileName(), QStringLiteral("/d.x/out"));
    EXPECT_EQ(seen, (QStringList{"Select Output File", "/d.x/out", "Textfiles (*.txt)",
                                 "All files (*)"}));
}

TEST(CyclicAverageName, DefaultFileStaysInTheSnapshotFolder) {
    const QString folder = QStringLiteral("/snap shots");
    // The preferences are a global pointer, and the copy set below lives on this stack frame, so
    // the old pointer has to be put back before the test ends.
    const GPlugin::PrefData* old = GPlugin::_prefs;
    GPlugin::PrefData prefs = *old;
    prefs.imagePath = &folder;
    GPlugin::setPrefs(&prefs);
    // Built after setPrefs, since the default name is checked without any later call. Blanks and
    // slashes become underscores while dots stay, so the "../" parts cannot lead out of the
    // folder.
    auto b = PluginBench::direct<AverageFilter>(QStringLiteral("my avg/../../etc/x"));
    EXPECT_EQ(static_cast<AverageFilter*>(b->plugin.get())->getFileName(),
              QStringLiteral("/snap shots/my_avg_.._.._etc_x.txt"));
    GPlugin::setPrefs(old);
    // With the former preferences back, the name carries no folder.
    auto plain = PluginBench::direct<AverageFilter>(QStringLiteral("a b"));
    EXPECT_EQ(static_cast<AverageFilter*>(plain->plugin.get())->getFileName(),
              QStringLiteral("a_b.txt"));
}

TEST_F(CyclicAverage, Screenshot) {
    start(2);
    frame({1, 2});
    f->updateDisplay();
    b->page.show();
    guitest::saveScreenshot(&b->page, QStringLiteral("cyclic-average-filter"));
    EXPECT_EQ(guitest::textFitProblems(&b->page), QStringList());
    EXPECT_TRUE(f->saveButton()->isEnabled());
}

}  // namespace

// The disc writer: record files, the text forms, file naming, fragments and the replay.
#include "display/recording/discwriter.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <csignal>
#include <cstring>

#include "base/testkit/wait.h"
#include "display/framework/tests/pluginbench.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"

namespace {

// Reads the file as 32-bit words in the machine's byte order. Trailing bytes that don't fill a
// word are dropped, and a file that can't be opened gives an empty vector, so callers check the
// size before they index.
std::vector<int32_t> fileWords(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    std::vector<int32_t> w(static_cast<size_t>(b.size()) / 4);
    std::memcpy(w.data(), b.constData(), w.size() * 4);
    return w;
}

// The marker text keeps a missing file apart from an empty one in a failed comparison.
QString fileText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("<missing>");
    return QString::fromLatin1(f.readAll());
}

// ASSERT_TRUE returns from this helper only, so after a failed open the calling test runs on with
// the failure noted.
void writeWords(const QString& path, const std::vector<int32_t>& w) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(w.data()), static_cast<qint64>(w.size() * 4));
}

// A disc writer in a scratch snapshot folder; message boxes are answered and
// noted as "title: text".
class DiscWriter : public ::testing::Test {
protected:
    // Works on a copy of the preferences in which only the image path differs. The plugin takes
    // its default file name from that folder, so this has to be in place before make().
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path();
        old = GPlugin::_prefs;
        prefs = *old;
        prefs.imagePath = &folder;
        GPlugin::setPrefs(&prefs);
    }
    // The installed preferences live inside the fixture, so the former ones must be back before it
    // is destroyed.
    void TearDown() override { GPlugin::setPrefs(old); }

    // Replaces any earlier plugin but leaves the scratch folder alone, so one test can record with
    // one instance and replay with the next. Keys and values pair up by position. The instance
    // name becomes the base of the default output file: "dec" writes dec.txt.
    void make(const QString& instance = QStringLiteral("disc writer"), QStringList keys = {},
              QStringList values = {}) {
        bench =
            std::make_unique<PluginBench>(QStringLiteral("Disc Writer"), keys, values, instance);
        // The bench owns the plugin; this pointer goes stale at the next make(). The cast is
        // unchecked and relies on the plugin name given just above.
        w = static_cast<DiscWriterPlugin*>(bench->plugin.get());
    }
    QString path(const QString& name) const { return folder + QLatin1Char('/') + name; }
    // Runs the replay until it stops, answering message boxes.
    void replay() {
        // doRead() is called by hand from the polled condition, so the replay advances with each
        // poll. A file that is refused ends the loop as well, because reading stops on the error.
        w->startRead(true);
        ASSERT_TRUE(testkit::waitUntil([&] {
            w->doRead();
            return !w->isReading();
        }));
    }

    // Members are destroyed in reverse order: the responder goes before the list it fills, and the
    // plugin before the folder its files lie in.
    QTemporaryDir dir;
    QString folder;
    const GPlugin::PrefData* old = nullptr;
    GPlugin::PrefData prefs{};
    std::unique_ptr<PluginBench> bench;
    DiscWriterPlugin* w = nullptr;
    QStringList boxes;
    // Answers message boxes only. Tests that open a file dialog put their own responder scope on
    // top for that time; the inner one then gets the requests and nothing is noted here unless it
    // does so itself.
    QthResponderScope scope{[this](QthModalRequest& r) {
        boxes << r.title + QStringLiteral(": ") + r.text;
        if (r.kind == QthModalRequest::MessageBox) r.clickButton(QMessageBox::Ok);
    }};
};

// Pins the binary layout: each record is a type word, then either one value or, for timestamp and
// data, a count and that many words. Here 3,2 is the order, 6,100 the X range, 1,5 the index of
// the block and 0,3 its count, followed by 7, -8, 9.
TEST_F(DiscWriter, BinaryFileHoldsTimestampSnapshotAndBlocks) {
    make();
    w->modeBox()->setCurrentIndex(DiscWriterPlugin::Binary);
    (*bench)->setDataOrder(GPlugin::Cyclic);
    (*bench)->setDataRangeX(100);
    // The file holds whole seconds and is opened a little later, hence the tolerance of two
    // seconds.
    const QDateTime before = QDateTime::currentDateTime();
    w->startWrite(true);
    ASSERT_TRUE(w->isWriting());
    EXPECT_EQ(w->getOutFileName(), path("disc-writer.txt"));
    bench->feed({7, -8, 9}, 5);
    // A block without words is still recorded, as index 8 and a data record of count 0, so that a
    // replay can pass it on too.
    bench->feed({}, 8);
    w->startWrite(false);
    const std::vector<int32_t> f = fileWords(path("disc-writer.txt"));
    // Timestamp 8, order 2, range 2, first index 2, data 2 + 3, second index 2 and empty data 2,
    // which makes 23 words.
    ASSERT_EQ(f.size(), 8u + 2 + 2 + 2 + 5 + 2 + 2);
    EXPECT_EQ(std::vector<int32_t>(f.begin(), f.begin() + 2), (std::vector<int32_t>{18, 6}));
    const QDateTime stamp(QDate(f[2], f[3], f[4]), QTime(f[5], f[6], f[7]));
    EXPECT_LE(std::abs(stamp.secsTo(before)), 2);
    EXPECT_EQ(std::vector<int32_t>(f.begin() + 8, f.end()),
              (std::vector<int32_t>{3, 2, 6, 100, 1, 5, 0, 3, 7, -8, 9, 1, 8, 0, 0}));
    // Everything passed on unchanged.
    EXPECT_EQ(bench->blocks(), (QStringList{"3@5", "0@8"}));
}

// Only changes cost a record: the X size 4, 4, 5 gives 11,4 and 11,5. Scan speed and the XY fix
// have no record, so they show up at the successor but not in the file.
TEST_F(DiscWriter, MetadataIsRecordedOnChangeOnlyAndUnrecordedItemsPass) {
    make();
    w->modeBox()->setCurrentIndex(DiscWriterPlugin::Binary);
    w->startWrite(true);
    (*bench)->setDataPhysX(4);
    (*bench)->setDataPhysX(4);
    (*bench)->setDataPhysX(5);
    (*bench)->setDataUnitZ(0x180);
    (*bench)->setDataScanSpeed(3);
    (*bench)->setFixXY(true);
    (*bench)->init();
    w->startWrite(false);
    const std::vector<int32_t> f = fileWords(path("disc-writer.txt"));
    // 8 words of timestamp plus four pairs. The last pair, 2,0, comes from init().
    ASSERT_EQ(f.size(), 16u);
    EXPECT_EQ(std::vector<int32_t>(f.begin() + 8, f.end()),
              (std::vector<int32_t>{11, 4, 11, 5, 21, 0x180, 2, 0}));
    EXPECT_TRUE(bench->log.contains(QStringLiteral("out: setDataScanSpeed 3")));
    EXPECT_TRUE(bench->log.contains(QStringLiteral("out: setFixXY 1")));
}

// The step is 4 / (5 - 1) = 1 m, so a block at index 2 with offset 10 starts at 12 m and its
// second word lies at 13 m. Three digits follow the decimal point, as set by the accuracy.
TEST_F(DiscWriter, DecimalFormInPhysicalUnitsWithHeader) {
    make(QStringLiteral("dec"), {"twocolumn", "textheader", "floataccuracy"}, {"1", "1", "3"});
    (*bench)->setDataOrder(GPlugin::Linear);
    (*bench)->setDataOffsetX(10);
    (*bench)->setDataPhysX(4);
    (*bench)->setDataRangeX(5);
    (*bench)->setDataUnitX(0x180);
    (*bench)->setDataUnitVal(0x27F);  // mV
    (*bench)->setDataPhysVal(2);
    (*bench)->setDataOffsetVal(-4);
    w->startWrite(true);
    bench->feed({0, 6}, 2);
    (*bench)->setDataUnitX(0x17F);  // mm: a second header
    w->startWrite(false);
    const QStringList lines = fileText(path("dec.txt")).split(QLatin1Char('\n'));
    // Five header lines, two data lines, five lines of the second header and the empty piece after
    // the last newline make 13.
    ASSERT_GE(lines.size(), 13);
    EXPECT_EQ(lines[0], QStringLiteral("# Marlo data log"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("# 20")));
    EXPECT_EQ(lines.mid(2, 3), (QStringList{"# Unit X: m", "# Unit Y: V", "# X ; Y"}));
    // (0 + 4) / 2 mV and (6 + 4) / 2 mV, at 12 m and 13 m.
    EXPECT_EQ(lines[5], QStringLiteral("1.200e+01  ; 2.000e-03 "));
    EXPECT_EQ(lines[6], QStringLiteral("1.300e+01  ; 5.000e-03 "));
    EXPECT_EQ(lines[7], QStringLiteral("# Marlo data log"));
    // The header names the unit without its prefix, since the prefix is worked into the numbers.
    // It therefore says m again after the change to mm, just as mV is announced as V above.
    EXPECT_EQ(lines[9], QStringLiteral("# Unit X: m"));
}

// A negative accuracy acts like 0 and leaves no decimals. In the one-column form the unit follows
// each value, and the description stays out of the file because the header is off.
TEST_F(DiscWriter, DecimalOneColumnWithUnitsAndNegativeAccuracy) {
    make(QStringLiteral("one"), {"floataccuracy", "description", "textheader"},
         {"-3", "Run 7", "0"});
    (*bench)->setDataUnitVal(0x280);
    w->startWrite(true);
    bench->feed({5, -1}, 0);
    w->startWrite(false);
    EXPECT_EQ(fileText(path("one.txt")), QStringLiteral("5e+00 V\n-1e+00 V\n"));
}

TEST_F(DiscWriter, DecimalOffsetOfOddWidthsAndTheStepHeader) {
    struct Case {
        int offsetX;
        const char* first;
    } cases[] = {{3, "0.000000000e+00  ; "}, {2, "-5.000000000e-01  ; "}};
    // Each case gets its own instance name and so its own file; otherwise the second recording
    // would be moved to a numbered name. Without an accuracy setting the numbers carry nine
    // decimals.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offsetX);
        make(QStringLiteral("odd%1").arg(c.offsetX), {"twocolumn"}, {"1"});
        (*bench)->setDataOrder(GPlugin::Cyclic);
        (*bench)->setDataPhysX(5);
        (*bench)->setDataOffsetX(c.offsetX);
        (*bench)->setDataRangeX(6);
        w->startWrite(true);
        bench->feed({1}, 0);
        w->startWrite(false);
        const QString text = fileText(path(QStringLiteral("odd%1.txt").arg(c.offsetX)));
        EXPECT_TRUE(text.startsWith(QLatin1String(c.first))) << text.toStdString();
    }
    // With one column there are no X values in the lines, so the header gives the step instead: 3
    // / (4 - 1) = 1 in units of 0x17E, written as 1e-06 m.
    make(QStringLiteral("step"), {"textheader"}, {"1"});
    (*bench)->setDataPhysX(3);
    (*bench)->setDataRangeX(4);
    (*bench)->setDataUnitX(0x17E);
    w->startWrite(true);
    bench->feed({1}, 0);
    w->startWrite(false);
    const QStringList lines = fileText(path("step.txt")).split(QLatin1Char('\n'));
    EXPECT_EQ(lines[2], QStringLiteral("# Step X: 1e-06 m"));
    EXPECT_EQ(lines[3], QStringLiteral("# Unit Y: "));
}

// The hex form holds data words only, so the order set during the recording leaves no line, and -1
// appears as its 32-bit pattern. The debug form names every record, with metadata values in signed
// hex: -16 becomes -10.
TEST_F(DiscWriter, HexAndDebugForms) {
    make(QStringLiteral("hex"));
    w->modeBox()->setCurrentIndex(DiscWriterPlugin::Hex);
    w->startWrite(true);
    (*bench)->setDataOrder(GPlugin::ForBack);
    bench->feed({255, -1}, 0);
    w->startWrite(false);
    EXPECT_EQ(fileText(path("hex.txt")), QStringLiteral("ff\nffffffff\n"));

    make(QStringLiteral("dbg"));
    w->modeBox()->setCurrentIndex(DiscWriterPlugin::Debug);
    w->startWrite(true);
    (*bench)->setDataOrder(GPlugin::ForBack);
    (*bench)->setDataOffsetX(-16);
    bench->feed({26}, 3);
    w->startWrite(false);
    const QStringList lines = fileText(path("dbg.txt")).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 15) << lines.join("|").toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("TimeDiff=")));
    EXPECT_EQ(lines[1], QStringLiteral("Timestamp Count=6"));
    EXPECT_EQ(lines.mid(8, 5),
              (QStringList{"Order=4", "OffsetX=-10", "Index=3", lines[11], "Data Count=1"}));
    EXPECT_TRUE(lines[11].startsWith(QStringLiteral("TimeDiff=")));
    EXPECT_EQ(lines[13], QStringLiteral("1a"));
    // 22 is the highest type with a name. Both neighbours of the valid range must give the
    // fallback text instead of reading outside the table.
    EXPECT_STREQ(recordTypeName(22), "RangeZ");
    EXPECT_STREQ(recordTypeName(23), "-invalid-");
    EXPECT_STREQ(recordTypeName(-1), "-invalid-");
}

// Bit 28 marks a time-base word, whose low part counts in steps of 2^28. In an event the top three
// bits are the channel less one and the low 28 bits the time: 0x40000100 after base 1 is channel 3
// at 0x10000100, and 0xE0000050, with a smaller low part, is channel 8 at 0x20000050.
TEST_F(DiscWriter, TimeTagWordsBecomeEvents) {
    // A time-base word of 0 counts; events before any time base are dropped;
    // a smaller low part without a new base lands 2^28 further on.
    const std::vector<int> words{0x00000005,
                                 0x10000000,
                                 0x20000010,
                                 0x00000008,
                                 0x10000001,
                                 0x40000100,
                                 static_cast<int>(0xE0000050)};
    make(QStringLiteral("tdc"));
    w->modeBox()->setCurrentIndex(DiscWriterPlugin::Binary);
    (*bench)->setDataEncoding(GPlugin::Int56Tdc);
    w->startWrite(true);
    bench->feed(words, 0);
    w->startWrite(false);
    QFile f(path("tdc.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray b = f.readAll();
    // Four events of ten bytes, eight for the time and two for the channel. Decoded files carry no
    // opening timestamp and no index or data records.
    ASSERT_EQ(b.size(), 40);
    struct Event {
        int64_t time;
        int channel;
    };
    const Event expected[] = {{0x10, 2}, {0x10000008, 1}, {0x10000100, 3}, {0x20000050, 8}};
    for (int k = 0; k < 4; ++k) {
        int64_t t;
        int16_t c;
        // The ten-byte stride leaves most fields unaligned and doesn't match the padded struct, so
        // the fields are copied out one by one.
        std::memcpy(&t, b.constData() + 10 * k, 8);
        std::memcpy(&c, b.constData() + 10 * k + 8, 2);
        EXPECT_EQ(t, expected[k].time) << k;
        EXPECT_EQ(c, expected[k].channel) << k;
    }
    // The decoding key turns the decoder on though the stream never announces the encoding. Base 2
    // gives 2 * 2^28 = 0x20000000, plus 0x10 from the event.
    make(QStringLiteral("tdctext"), {"decoding"}, {"INT56TDC"});
    w->modeBox()->setCurrentIndex(DiscWriterPlugin::Hex);
    w->startWrite(true);
    bench->feed({0x10000002, 0x20000010}, 0);
    w->startWrite(false);
    EXPECT_EQ(fileText(path("tdctext.txt")), QStringLiteral("20000010 , 2\n"));
}

// One block gives far more output than input words of a usual size. The base word writes nothing
// and the times only rise, so exactly 40000 events of 10 bytes are due. The key value is accepted
// in lower case here and in upper case above.
TEST_F(DiscWriter, ManyTimeTagWordsInOneBlockLoseNoEvent) {
    make(QStringLiteral("big"), {"decoding"}, {"int56tdc"});
    w->modeBox()->setCurrentIndex(DiscWriterPlugin::Binary);
    std::vector<int> words{0x10000000};
    for (int k = 0; k < 40000; ++k) words.push_back(k + 1);
    w->startWrite(true);
    bench->feed(words, 0);
    w->startWrite(false);
    EXPECT_EQ(QFileInfo(path("big.txt")).size(), 400000);
}

TEST_F(DiscWriter, StoppingBeforeDataLeavesNoTextFile) {
    for (int mode : {DiscWriterPlugin::Decimal, DiscWriterPlugin::Hex, DiscWriterPlugin::Binary,
                     DiscWriterPlugin::Debug}) {
        SCOPED_TRACE(mode);
        const QString name = QStringLiteral("empty%1").arg(mode);
        make(name);
        w->modeBox()->setCurrentIndex(mode);
        (*bench)->setDataRangeX(3);
        w->startWrite(true);
        // The file is created at the start, not at the first block, so the stop has something to
        // remove.
        EXPECT_TRUE(QFile::exists(path(name + ".txt")));
        w->startWrite(false);
        // Leans on the order of the modes: Decimal and Hex come before Binary. The later two have
        // already written their timestamp, so their files aren't empty and stay.
        EXPECT_EQ(QFile::exists(path(name + ".txt")), mode >= DiscWriterPlugin::Binary);
    }
}

// Follows the right to overwrite through its life: a default name doesn't have it, a name picked
// in the dialog has it for one recording, and after that the same name is treated as taken again.
TEST_F(DiscWriter, NoSilentOverwrite) {
    make(QStringLiteral("keep"));
    const QString mine = path("keep.txt");
    {
        QFile f(mine);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious\n");
    }
    // Not confirmed in the dialog: the next free number.
    w->startWrite(true);
    EXPECT_EQ(w->getOutFileName(), path("keep_0.txt"));
    bench->feed({1}, 0);
    w->startWrite(false);
    EXPECT_EQ(fileText(mine), QStringLiteral("precious\n"));
    EXPECT_EQ(fileText(path("keep_0.txt")), QStringLiteral("1.000000000e+00 \n"));

    // Picking it in the dialog checks it without emptying it; the recording
    // that follows replaces it, once.
    {
        // The inner block ends this responder right after the dialog, so later message boxes go to
        // the fixture's list again.
        QthResponderScope pick([&](QthModalRequest& r) { r.selectFiles({mine}); });
        w->selectOutFile();
    }
    EXPECT_EQ(fileText(mine), QStringLiteral("precious\n"));
    EXPECT_TRUE(w->writeButton()->isEnabled());
    w->startWrite(true);
    EXPECT_EQ(w->getOutFileName(), mine);
    bench->feed({2}, 0);
    w->startWrite(false);
    EXPECT_EQ(fileText(mine), QStringLiteral("2.000000000e+00 \n"));
    // The permission was used up by the last recording. keep.txt and keep_0.txt both exist by now,
    // so the search goes on to keep_1.txt, which vanishes at the stop because no data came.
    w->startWrite(true);
    EXPECT_EQ(w->getOutFileName(), path("keep_1.txt"));
    w->startWrite(false);
    EXPECT_FALSE(QFile::exists(path("keep_1.txt")));

    // A name in an unwritable place is refused at the pick.
    {
        QthResponderScope pick([&](QthModalRequest& r) {
            if (r.kind == QthModalRequest::SaveFile)
                r.selectFiles({path("no/such/dir/x.txt")});
            else
                boxes << r.text;
        });
        w->selectOutFile();
    }
    EXPECT_EQ(boxes, QStringList{"Error opening output file"});
    // A refused pick doesn't fall back to the former name: the name is emptied and recording can't
    // be started until a new one is chosen.
    EXPECT_EQ(w->getOutFileName(), QString());
    EXPECT_FALSE(w->writeButton()->isEnabled());
}

TEST_F(DiscWriter, FailedOpenClearsTheNameAndDoesNotRecord) {
    make(QStringLiteral("x"));
    w->openOutFile(path("missing/dir/out.txt"));
    EXPECT_EQ(w->getOutFileName(), QString());
    EXPECT_EQ(boxes, QStringList{"Error: Error opening output file"});
}

// Blanks become dashes and slashes become underscores. The dots stay, but without separators they
// can't lead out of the folder.
TEST_F(DiscWriter, DefaultNameStaysInTheSnapshotFolder) {
    make(QStringLiteral("my writer/../../x"));
    EXPECT_EQ(w->getOutFileName(), path("my-writer_.._.._x.txt"));
}

// Only digits after an underscore count as a running number, so 7 becomes 8, while a name that is
// all digits keeps them and gets the next number added: 123_124. The base ends at the first dot,
// so a.b.txt turns into a_0.txt. A name without a suffix gets none.
TEST(DiscWriterNames, IncreaseFileNumber) {
    const char* cases[][2] = {{"/d/scan_7.dat", "/d/scan_8.dat"},
                              {"/d/scan.txt", "/d/scan_0.txt"},
                              {"/d/a.b.txt", "/d/a_0.txt"},
                              {"/d/123.txt", "/d/123_124.txt"},
                              {"/d/run_x", "/d/run_x_0"}};
    for (auto& c : cases)
        EXPECT_EQ(DiscWriterPlugin::increaseFileNumber(QString::fromLatin1(c[0])),
                  QString::fromLatin1(c[1]));
}

// With frames of 100, the 250 words from index 50 are cut at 100 and 200, which gives pieces of
// 50, 100 and 100. Each file is complete in itself, with timestamp and metadata repeated. The
// successor still gets the block in one piece.
TEST_F(DiscWriter, FragmentsOneFilePerFrame) {
    make(QStringLiteral("scan"), {"fragment", "displayfragment"}, {"1", "1"});
    w->modeBox()->setCurrentIndex(DiscWriterPlugin::Binary);
    (*bench)->setDataOrder(GPlugin::Cyclic);
    (*bench)->setDataRangeX(100);
    EXPECT_EQ(w->getFrameSize(), 100);
    std::vector<int> block(250);
    for (int k = 0; k < 250; ++k) block[k] = k;
    w->startWrite(true);
    bench->feed(block, 50);
    w->startWrite(false);
    const struct {
        const char* name;
        int index, count;
    } files[] = {{"scan.txt", 50, 50}, {"scan_0.txt", 100, 100}, {"scan_1.txt", 200, 100}};
    for (auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::vector<int32_t> words = fileWords(path(f.name));
        // Timestamp, Order and RangeX, then the piece.
        ASSERT_EQ(words.size(), 8u + 4 + 2 + 2 + f.count);
        EXPECT_EQ(std::vector<int32_t>(words.begin() + 8, words.begin() + 16),
                  (std::vector<int32_t>{3, 2, 6, 100, 1, f.index, 0, f.count}));
        // Word k of the block was set to k and the block starts at 50, so a piece starting at
        // index 100 must begin with 50. This shows that no word is lost or doubled at a cut.
        EXPECT_EQ(words[16], f.index - 50);
    }
    EXPECT_EQ(bench->blocks(), QStringList{"250@50"});
    // ForBack frames are two lines per line pair.
    (*bench)->setDataOrder(GPlugin::ForBack);
    // The number of lines isn't known yet, so there is no frame size. With 3 lines it becomes 2 *
    // 100 * 3 = 600.
    EXPECT_EQ(w->getFrameSize(), -1);
    (*bench)->setDataRangeY(3);
    EXPECT_EQ(w->getFrameSize(), 600);
}

// The first action stands for the stopped state and the second for recording. The mode is locked
// in between, as the form of an open file can't change.
TEST_F(DiscWriter, MenuStartsAndStopsRecording) {
    make(QStringLiteral("menu"));
    QMenu* m = w->getForeignMenu();
    ASSERT_NE(m, nullptr);
    QList<QAction*> a = m->actions();
    ASSERT_EQ(a.size(), 3);
    EXPECT_TRUE(a[0]->isChecked());
    a[1]->trigger();
    EXPECT_TRUE(w->isWriting());
    EXPECT_FALSE(w->modeBox()->isEnabled());
    a[0]->trigger();
    EXPECT_FALSE(w->isWriting());
    EXPECT_TRUE(w->modeBox()->isEnabled());
}

// The block before the recording passes although the cut-off is on. During the recording the data
// stops here, while metadata still goes through, so the successor's table stays current.
TEST_F(DiscWriter, CutOffActsOnlyWhileRecording) {
    make(QStringLiteral("cut"), {"displayblock"}, {"1"});
    w->block(true);
    bench->feed({1}, 0);
    w->startWrite(true);
    bench->feed({2}, 1);
    (*bench)->setDataRangeX(9);
    w->startWrite(false);
    EXPECT_EQ(bench->blocks(), QStringList{"1@0"});
    EXPECT_EQ(bench->log.last(), QStringLiteral("out: setDataRangeX 9"));
}

// A file size limit stands in for the full disk. It applies to the whole process, so it is set
// after the output file is open and lifted before anything is checked.
TEST_F(DiscWriter, AFullDiskStopsTheRecording) {
    make(QStringLiteral("full"));
    w->modeBox()->setCurrentIndex(DiscWriterPlugin::Binary);
    w->startWrite(true);
    struct rlimit oldLimit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    struct rlimit small = oldLimit;
    // Only the soft limit is lowered, which allows it to be raised again. A block takes 4 * 1000 +
    // 16 bytes, so the 25th crosses 100000; the loop allows 100 blocks in case writes are
    // buffered.
    small.rlim_cur = 100000;
    // The default action of this signal ends the process. When it is ignored, the write fails with
    // an error instead, which is the path under test.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::vector<int> block(1000, 3);
    for (int k = 0; k < 100 && w->isWriting(); ++k) bench->feed(block, 1000 * k);
    setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(w->isWriting());
    EXPECT_EQ(boxes, QStringList{"Error: Error writing output file"});
    EXPECT_FALSE(w->writeButton()->isChecked());
    // Data goes on to the successor.
    bench->feed(block, 0);
    EXPECT_EQ(bench->blocks().last(), QStringLiteral("1000@0"));
}

// ---- replay

TEST_F(DiscWriter, ReplayPlaysTheFileAndHandsBackToTheLiveStream) {
    make(QStringLiteral("rec"));
    w->modeBox()->setCurrentIndex(DiscWriterPlugin::Binary);
    (*bench)->setDataOrder(GPlugin::Cyclic);
    (*bench)->setDataUnitZ(0x180);
    (*bench)->init();
    w->startWrite(true);
    bench->feed({1, 2}, 0);
    bench->feed({3}, 7);
    bench->feed({}, 9);
    w->startWrite(false);

    make(QStringLiteral("play"), {"displayread"}, {"1"});
    (*bench)->setDataRangeX(4);  // live, before the replay
    w->openInFile(path("rec.txt"));
    EXPECT_TRUE(w->readButton()->isEnabled());
    EXPECT_TRUE(w->getRecordedDate().isValid());
    bench->clearOutput();
    replay();
    EXPECT_FALSE(w->readButton()->isChecked());
    // The recorded state comes first, starting with init even though the order and unit were set
    // before it. The blocks keep their index, and the empty one is replayed as well.
    EXPECT_EQ(bench->log,
              (QStringList{"out: init", "out: setDataOrder 2", "out: setDataUnitZ 384",
                           "out: setData 2@0", "out: setData 1@7", "out: setData 0@9"}));
    EXPECT_EQ(w->getWordsRead(), 3);
    // A second start replays it all again.
    bench->clearOutput();
    replay();
    EXPECT_EQ(bench->log.size(), 6);
    // Live data during a replay is dropped; afterwards the live table comes first.
    bench->clearOutput();
    // doRead() isn't called this time, so the replay plays nothing and an empty log proves that
    // the live calls were held back. The metadata is remembered all the same: the size 11 goes out
    // with the range 4, but only when the next live block arrives.
    w->startRead(true);
    bench->feed({9}, 0);
    (*bench)->setDataPhysX(11);
    w->startRead(false);
    EXPECT_TRUE(bench->log.isEmpty());
    bench->feed({8}, 0);
    EXPECT_EQ(bench->log,
              (QStringList{"out: setDataRangeX 4", "out: setDataPhysX 11", "out: setData 1@0"}));
    EXPECT_TRUE(boxes.isEmpty());
}

// Int32xn blocks count points of one word per channel: a record keeps every
// word, and the replay hands the points back.
TEST_F(DiscWriter, MultiChannelPointsAreRecordedWholeAndReplayedAsPoints) {
    make(QStringLiteral("two"));
    w->modeBox()->setCurrentIndex(DiscWriterPlugin::Binary);
    (*bench)->setDataEncoding(static_cast<GPlugin::DataEncoding>(0x301));
    w->startWrite(true);
    // Six words make three points of two channels. The index counts points, so the following block
    // starts at 10 + 3 = 13, while the count in the data record is in words and reads 6.
    const int points[] = {1, -1, 2, -2, 3, -3};
    (*bench)->setData(points, 3, 10);
    (*bench)->setDataEncoding(GPlugin::Int32);
    bench->feed({4, 5}, 13);
    w->startWrite(false);
    const std::vector<int32_t> f = fileWords(path("two.txt"));
    ASSERT_EQ(f.size(), 8u + 2 + 2 + 8 + 2 + 2 + 4);
    EXPECT_EQ(std::vector<int32_t>(f.begin() + 8, f.end()),
              (std::vector<int32_t>{4, 0x301, 1, 10, 0, 6,  1, -1, 2, -2,
                                    3, -3,    4, 0,  1, 13, 0, 2,  4, 5}));

    make(QStringLiteral("play"), {"displayread"}, {"1"});
    bench->rec->wordsPerPoint = 2;
    w->openInFile(path("two.txt"));
    replay();
    ASSERT_EQ(bench->blocks(), (QStringList{"3@10", "2@13"}));
    EXPECT_EQ(bench->rec->blocks[0].words, (std::vector<int>{1, -1, 2, -2, 3, -3}));
    // Counts words, not points: 6 + 2.
    EXPECT_EQ(w->getWordsRead(), 8);

    // In the decimal form every word of a point stands at the point's place.
    make(QStringLiteral("text"), {"twocolumn", "floataccuracy"}, {"1", "2"});
    (*bench)->setDataEncoding(static_cast<GPlugin::DataEncoding>(0x301));
    w->startWrite(true);
    (*bench)->setData(points, 2, 10);
    w->startWrite(false);
    // Two points were passed, at places 10 and 11, so each place stands on two lines, one per
    // channel.
    EXPECT_EQ(fileText(path("text.txt")), QStringLiteral("1.00e+01  ; 1.00e+00 \n"
                                                         "1.00e+01  ; -1.00e+00 \n"
                                                         "1.10e+01  ; 2.00e+00 \n"
                                                         "1.10e+01  ; -2.00e+00 \n"));
}

// Records are played as they are read, so what comes before the fault has already reached the
// successor. An empty last field means that nothing did.
TEST_F(DiscWriter, ReplayRefusesBrokenFiles) {
    const int32_t stamp[] = {18, 6, 2026, 1, 2, 3, 4, 5};
    // Puts a valid timestamp in front, so that the fault lies in the records after it and not in
    // the opening one.
    auto file = [&](std::vector<int32_t> tail) {
        std::vector<int32_t> w(stamp, stamp + 8);
        w.insert(w.end(), tail.begin(), tail.end());
        return w;
    };
    struct Case {
        const char* what;
        std::vector<int32_t> words;
        const char* message;
        const char* passed;  // the last call that reached the successor
    } cases[] = {
        {"count beyond the file", file({3, 2, 0, 5000, 1}), "Unexpected end of input file",
         "out: setDataOrder 2"},
        {"negative count", file({0, -1, 7}), "Unexpected format of input file\n(Bad record length)",
         ""},
        {"cut short", file({0, 3, 1, 2}), "Unexpected end of input file", ""},
        {"cut in the count", file({0}), "Unexpected end of input file", ""},
        {"second timestamp", file({18, 6, 1, 2, 3, 4, 5, 6, 6, 3}),
         "Unexpected format of input file\n(Unknown record type)", ""},
        {"unknown type", file({23, 1, 6, 4}),
         "Unexpected format of input file\n(Unknown record type)", ""},
        {"negative type ends it", file({6, 4, -1, 0, 6, 5}), nullptr, "out: setDataRangeX 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        writeWords(path("in.bin"), c.words);
        // A new plugin for each case starts with an empty log, so the last entry belongs to this
        // file.
        make(QStringLiteral("r"));
        w->openInFile(path("in.bin"));
        replay();
        EXPECT_EQ(boxes,
                  c.message ? QStringList{QStringLiteral("Error: ") + c.message} : QStringList());
        EXPECT_EQ(bench->log.isEmpty() ? QString() : bench->log.last(), QLatin1String(c.passed));
    }
    // A text file: its first record is taken for the opening one.
    boxes.clear();
    {
        QFile f(path("text.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("# Marlo data log\n1.0 V\n");
    }
    make(QStringLiteral("t"));
    w->openInFile(path("text.txt"));
    // Opening doesn't refuse the file; the invalid date is the only sign until the replay meets a
    // record type it doesn't know.
    EXPECT_FALSE(w->getRecordedDate().isValid());
    replay();
    EXPECT_EQ(boxes, QStringList{"Error: Unexpected format of input file\n(Unknown record type)"});
    boxes.clear();
    w->openInFile(path("gone.bin"));
    EXPECT_EQ(boxes, QStringList{"Error: Error opening input file"});
    EXPECT_EQ(w->getInFileName(), QString());
    EXPECT_FALSE(w->readButton()->isEnabled());
}

// One file can't be open on both sides. Each direction asks first and offers to close the other
// side, and Cancel keeps the input file and drops the pick.
TEST_F(DiscWriter, OneFileForBothSidesIsAConflict) {
    writeWords(path("both.txt"), {18, 6, 2026, 1, 2, 3, 4, 5});
    make(QStringLiteral("writer"), {"displayread"}, {"1"});
    w->openInFile(path("both.txt"));
    QStringList seen;
    {
        QthResponderScope s([&](QthModalRequest& r) {
            if (r.kind == QthModalRequest::SaveFile) {
                r.selectFiles({path("both.txt")});
                return;
            }
            // Title, text and buttons go into one list, so their order is checked together with
            // the wording.
            seen << r.title << r.text << r.choices;
            r.clickButton(QStringLiteral("Cancel"));
        });
        w->selectOutFile();
    }
    EXPECT_EQ(seen, (QStringList{"File conflict",
                                 "Can't use file '" + path("both.txt") +
                                     "'\nfor reading and writing at the same time.",
                                 "Close for reading", "Cancel"}));
    EXPECT_EQ(w->getInFileName(), path("both.txt"));
    EXPECT_NE(w->getOutFileName(), path("both.txt"));
    {
        QthResponderScope s([&](QthModalRequest& r) {
            if (r.kind == QthModalRequest::SaveFile)
                r.selectFiles({path("both.txt")});
            else
                r.clickButton(QStringLiteral("Close for reading"));
        });
        w->selectOutFile();
    }
    EXPECT_EQ(w->getInFileName(), QString());
    EXPECT_EQ(w->getOutFileName(), path("both.txt"));
    // Taking the file over for writing must not empty it; the eight words stay until a recording
    // starts.
    EXPECT_EQ(fileWords(path("both.txt")).size(), 8u);
    // The other way round: reading the file being written stops the recording.
    w->startWrite(true);
    ASSERT_TRUE(w->isWriting());
    QStringList buttons;
    {
        QthResponderScope s([&](QthModalRequest& r) {
            if (r.kind == QthModalRequest::OpenFile) {
                r.selectFiles({path("both.txt")});
                return;
            }
            buttons = r.choices;
            r.clickButton(QStringLiteral("Close for writing"));
        });
        // This time the recording is the side that has to give way, so accepting must both stop it
        // and leave the file open for reading.
        w->selectInFile();
    }
    EXPECT_TRUE(buttons.contains(QStringLiteral("Close for writing")));
    EXPECT_FALSE(w->isWriting());
    EXPECT_EQ(w->getInFileName(), path("both.txt"));
    EXPECT_TRUE(w->readButton()->isEnabled());
}

TEST_F(DiscWriter, ToolTipAndScreenshot) {
    make(QStringLiteral("tip"), {"displayread", "displayblock", "displayfragment"},
         {"1", "1", "1"});
    EXPECT_EQ(w->getToolTip(QPoint()), QStringLiteral("Writer: -\nReader: -"));
    w->startWrite(true);
    bench->feed({1, 2}, 0);
    // One block of two words shows as 2, so the figure follows the words and not the blocks.
    EXPECT_EQ(w->getToolTip(QPoint()),
              QStringLiteral("Writer: %1\n  2 records written\nReader: -").arg(path("tip.txt")));
    bench->page.show();
    guitest::saveScreenshot(&bench->page, QStringLiteral("disc-writer"));
    EXPECT_EQ(guitest::textFitProblems(&bench->page), QStringList{});
    w->startWrite(false);
}

// Seeking past the end before writing leaves a hole, so the file needs little real space where the
// file system supports that.
TEST(DiscRecordReader, ReadsPastFourGigabytes) {
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/sparse.bin");
    // Cut to 32 bits, this offset would be 12, inside the hole. The zeros there would read as type
    // 0 with count 0, so the check for count 2 would catch it.
    const int64_t at = (int64_t(1) << 32) + 12;
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.seek(at));
        const int32_t rec[] = {0, 2, 11, -12};
        f.write(reinterpret_cast<const char*>(rec), sizeof rec);
    }
    RecordIn in;
    ASSERT_TRUE(in.open(name));
    ASSERT_TRUE(in.seek(at));
    int32_t type = -1, count = 0;
    std::vector<int32_t> words;
    ASSERT_EQ(readDiscRecord(in, &type, &words, &count), RecordRead::Ok);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(words[1], -12);
    // Four words of four bytes were read: type, count and two data words. The file ends exactly at
    // this record boundary, which is why the next read reports the end and not an error.
    EXPECT_EQ(in.position(), at + 16);
    EXPECT_EQ(readDiscRecord(in, &type, &words, &count), RecordRead::End);
}

}  // namespace

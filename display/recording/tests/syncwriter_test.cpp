// The sync writer: logs, their headers, the conversions and their errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>
#include <csignal>
#include <cstring>

#include "base/testkit/wait.h"
#include "display/framework/tests/pluginbench.h"
#include "display/recording/discwriter.h"
#include "util/led.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"

namespace {

QString fileText(const QString& path) {
    QFile f(path);
    // The placeholder keeps a file that can't be opened distinct from an empty one in the
    // comparisons.
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("<missing>");
    return QString::fromLatin1(f.readAll());
}

// Runs one Sync Writer plugin on a bench, with preferences that point its output at a temporary
// directory. Tests call make first, since s is null until then.
class SyncWriter : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path();
        old = GPlugin::_prefs;
        prefs = *old;
        // The preferences hold a pointer to folder, so folder has to be a member that lives as
        // long as they are installed.
        prefs.imagePath = &folder;
        GPlugin::setPrefs(&prefs);
    }
    void TearDown() override {
        // The plugin is destroyed while the test's preferences are still installed; the old ones
        // return after that.
        bench.reset();
        GPlugin::setPrefs(old);
    }
    void make(QStringList keys = {}, QStringList values = {},
              const QString& instance = QStringLiteral("sync log")) {
        bench =
            std::make_unique<PluginBench>(QStringLiteral("Sync Writer"), keys, values, instance);
        s = static_cast<SyncWriterPlugin*>(bench->plugin.get());
    }
    // With the default instance name "sync log" the output is called sync-log.txt, the name the
    // tests look for.
    QString path(const QString& name) const { return folder + QLatin1Char('/') + name; }
    // Ends the log and waits until its conversion is reaped.
    void finish() {
        s->onStartWrite(false);
        // Stopping only starts the conversion, and the text file can be relied on once the count
        // is back at zero. A failed conversion has to bring it to zero as well. An ASSERT in a
        // helper leaves the helper, not the calling test.
        ASSERT_TRUE(guitest::waitUntil([&] { return s->conversions() == 0; }));
    }

    QTemporaryDir dir;
    QString folder;
    const GPlugin::PrefData* old = nullptr;
    GPlugin::PrefData prefs{};
    std::unique_ptr<PluginBench> bench;
    SyncWriterPlugin* s = nullptr;
    QStringList boxes;
    QthResponderScope scope{[this](QthModalRequest& r) {
        boxes << r.title + QStringLiteral(": ") + r.text;
        if (r.kind == QthModalRequest::MessageBox) r.clickButton(QMessageBox::Ok);
    }};
};

TEST_F(SyncWriter, TwoChannelLogBecomesATextTable) {
    make({"snapshot"}, {"Gain:0x100"});
    // The snapshot option names this parameter address, and the value set here has to appear in
    // the header as "# Gain = 42".
    bench->host.setParam(0x100, 0, 42);
    (*bench)->setDataEncoding(static_cast<GPlugin::DataEncoding>(0x0301));
    (*bench)->setDataUnitX(0x480);
    (*bench)->setDataUnitVal(0x280);
    (*bench)->setDataPhysVal(2);
    (*bench)->setDataPhysX(3);
    (*bench)->setDataRangeX(4);  // Linear: one second per sample
    // The high byte of the encoding 0x0301 is 0x03, two bits set, so there are two channels.
    EXPECT_EQ(s->getChannels(), 2);
    s->onStartWrite(true);
    ASSERT_TRUE(s->isLogging());
    EXPECT_EQ(s->stateText(), QStringLiteral("Recording"));
    const QString temp = s->getTempFileName();
    EXPECT_TRUE(QFileInfo(temp).fileName().startsWith(QLatin1String("mrl")));
    struct stat st;
    ASSERT_EQ(::stat(temp.toLocal8Bit().constData(), &st), 0);
    // The temporary log must be readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Words are interleaved by channel, so the first array holds the points (2, -4) and (6, 8).
    // Division by the physical value 2 gives the rows 1, -2 and 3, 4, and the last point gives 0.5
    // twice.
    const int two[] = {2, -4, 6, 8}, one[] = {1, 1};
    s->setData(two, 2, 10);  // counts in points
    s->setData(one, 1, 13);
    finish();
    // Logging doesn't swallow the data: both blocks are still passed on with their positions.
    EXPECT_EQ(bench->blocks(), (QStringList{"2@10", "1@13"}));
    EXPECT_FALSE(QFile::exists(temp));
    EXPECT_EQ(s->stateText(), QStringLiteral("Idle"));
    EXPECT_FALSE(s->singleButton()->isChecked());
    const QStringList lines = fileText(path("sync-log.txt")).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 10) << lines.join("|").toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("# Marlo data log"));
    EXPECT_EQ(lines[2], QStringLiteral("# Gain = 42"));
    EXPECT_EQ(lines[3], QStringLiteral("# Unit t: s"));
    EXPECT_EQ(lines[4], QStringLiteral("# Unit X[1]: V"));
    EXPECT_EQ(lines[5], QStringLiteral("# t ; X[1] ; X[2]"));
    // Times count from the first logged point: positions 10, 11 and 13 become 0, 1 and 3, so the
    // gap in the data stays visible.
    EXPECT_EQ(lines[6], QStringLiteral("  0.0000000E+00 ;   1.0000000E+00 ;  -2.0000000E+00"));
    EXPECT_EQ(lines[7], QStringLiteral("  1.0000000E+00 ;   3.0000000E+00 ;   4.0000000E+00"));
    EXPECT_EQ(lines[8], QStringLiteral("  3.0000000E+00 ;   5.0000000E-01 ;   5.0000000E-01"));
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(SyncWriter, TimeTagLogToBinaryAndText) {
    for (const char* name : {"events.bin", "events.txt"}) {
        SCOPED_TRACE(name);
        make({"allowbinary"}, {"1"});
        (*bench)->setDataEncoding(GPlugin::Int56Tdc);
        EXPECT_EQ(s->getDecoding(), 2);
        QStringList filters;
        {
            // This responder is in place just for the file dialog. It also keeps the offered
            // filters, where the binary one is expected because allowbinary is set.
            QthResponderScope pick([&](QthModalRequest& r) {
                filters = r.choices;
                r.selectFiles({path(name)});
            });
            s->selectOutFile();
        }
        EXPECT_EQ(filters,
                  (QStringList{"Textfiles (*.txt)", "Binary Files (*.bin)", "All files (*)"}));
        s->onStartWrite(true);
        // Four words make three events. The first word, with bit 28 set, yields none. In the
        // checked ones the top three bits plus one are the channel: 0x20000010 is time 16 on
        // channel 2, and 0xE0000030 is time 48 on channel 8.
        bench->feed({0x10000000, 0x20000010, 0x00000020, static_cast<int>(0xE0000030)}, 0);
        finish();
        const QByteArray b = [&] {
            QFile f(path(name));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        if (QString::fromLatin1(name).endsWith(QLatin1String("bin"))) {
            // Three events of ten bytes each; the last one has its time at byte 20 and its channel
            // at byte 28.
            ASSERT_EQ(b.size(), 30);
            int64_t t;
            int16_t c;
            std::memcpy(&t, b.constData() + 20, 8);
            std::memcpy(&c, b.constData() + 28, 2);
            EXPECT_EQ(t, 0x30);
            EXPECT_EQ(c, 8);
        } else {
            const QStringList lines = QString::fromLatin1(b).split(QLatin1Char('\n'));
            ASSERT_EQ(lines.size(), 9) << lines.join("|").toStdString();
            EXPECT_EQ(lines[8], QString());
            EXPECT_EQ(lines[2], QStringLiteral("# Unit t: 1000000000000.000ps"));
            EXPECT_EQ(lines[3], QStringLiteral("# Unit X[1]: 1"));
            EXPECT_EQ(lines[4], QStringLiteral("# t ; X[1]"));
            EXPECT_EQ(lines[5], QStringLiteral("                  16 ;                    2"));
            EXPECT_EQ(lines[7], QStringLiteral("                  48 ;                    8"));
        }
    }
}

TEST_F(SyncWriter, AnUncreatableOutputKeepsTheLog) {
    make();
    {
        QthResponderScope pick(
            [&](QthModalRequest& r) { r.selectFiles({path("no/dir/out.txt")}); });
        s->selectOutFile();
    }
    s->onStartWrite(true);
    const QString temp = s->getTempFileName();
    bench->feed({5}, 0);
    finish();
    ASSERT_EQ(boxes.size(), 1);
    // The message has to name both the output that failed and the log that still holds the data,
    // since the user needs the latter to recover anything.
    EXPECT_EQ(boxes[0], QStringLiteral("Error: Error opening output file") +
                            path("no/dir/out.txt") + QStringLiteral("\nLog kept: ") + temp);
    EXPECT_TRUE(QFile::exists(temp));
    // The plugin leaves a kept log in place, so the test removes it.
    QFile::remove(temp);
}

TEST_F(SyncWriter, NamesAreNumberedUnlessJustChosen) {
    make();
    QFile existing(path("sync-log.txt"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old\n");
    existing.close();
    s->onStartWrite(true);
    finish();
    // A default name that is already taken gets a number, and the older file stays untouched.
    EXPECT_EQ(s->getOutFileName(), path("sync-log_0.txt"));
    EXPECT_EQ(fileText(path("sync-log.txt")), QStringLiteral("old\n"));
    {
        QthResponderScope pick([&](QthModalRequest& r) { r.selectFiles({path("sync-log")}); });
        s->selectOutFile();
    }
    // The dialog returned a name without a suffix, and ".txt" is added to it. Because the name was
    // just chosen, the next log replaces the existing file instead of being numbered.
    EXPECT_EQ(s->getOutFileName(), path("sync-log.txt"));
    s->onStartWrite(true);
    finish();
    EXPECT_NE(fileText(path("sync-log.txt")), QStringLiteral("old\n"));
}

// With a range of 2, frames start at even positions. A single log waits for such a start, takes
// one frame and ends itself.
TEST_F(SyncWriter, CyclicFramesAreLoggedFromFrameStartToFrameStart) {
    make({"showcyclic"}, {"1"});
    (*bench)->setDataOrder(GPlugin::Cyclic);
    (*bench)->setDataRangeX(2);
    EXPECT_EQ(s->getFrameSize(), 2);
    bench->feed({1}, 1);  // the end of a frame before the log
    s->onStartWrite(true);
    bench->feed({2}, 1);  // not a frame start: not logged
    // Position 2 starts a frame, so logging begins with the value 3.
    bench->feed({3, 4}, 2);
    bench->feed({5, 6}, 4);  // ends the single log
    ASSERT_TRUE(guitest::waitUntil([&] { return s->conversions() == 0; }));
    EXPECT_FALSE(s->isLogging());
    const QStringList rows = fileText(path("sync-log.txt")).split(QLatin1Char('\n'));
    // Five header lines, two rows and the empty last piece: neither the 2 before the frame nor the
    // 5 and 6 after it were written.
    ASSERT_EQ(rows.size(), 8) << rows.join("|").toStdString();
    EXPECT_EQ(rows[5], QStringLiteral(" -5.0000000E-01 ;   3.0000000E+00"));
    EXPECT_EQ(rows[6], QStringLiteral("  5.0000000E-01 ;   4.0000000E+00"));
    // A full frame in the buffer is logged at once.
    s->onStartWrite(true);
    ASSERT_TRUE(guitest::waitUntil([&] { return s->conversions() == 0; }));
    // No data were fed after this start, so the 6 can come only from the frame already held in the
    // buffer.
    EXPECT_TRUE(fileText(path("sync-log_0.txt")).contains(QLatin1String("6.0000000E+00")));
    // Cyclic mode: every frame its own file.
    s->cyclicButton()->setChecked(true);
    EXPECT_FALSE(s->singleButton()->isEnabled());
    bench->feed({7, 8}, 6);
    bench->feed({9, 10}, 8);
    ASSERT_TRUE(guitest::waitUntil([&] { return s->conversions() == 0; }));
    EXPECT_TRUE(s->isLogging());
    s->cyclicButton()->setChecked(false);
    // Releasing the button ends the logging, which can leave one more conversion to wait for
    // before the files are read.
    EXPECT_FALSE(s->isLogging());
    ASSERT_TRUE(guitest::waitUntil([&] { return s->conversions() == 0; }));
    EXPECT_TRUE(fileText(path("sync-log_1.txt")).contains(QLatin1String("8.0000000E+00")));
    EXPECT_TRUE(fileText(path("sync-log_2.txt")).contains(QLatin1String("1.0000000E+01")));
}

TEST_F(SyncWriter, HeaderTextsRefuseTheEndMark) {
    make({"description", "columndescr", "snapshot", "floataccuracy"},
         {"a@b", "x@y", "p:0x1@", "-2"});
    // An "@" ends the header inside the log, so one within the text would cut it short. The
    // description containing it is refused and the default remains.
    EXPECT_EQ(s->getDescription(), QStringLiteral("Marlo data log"));
    s->setOption(QStringLiteral("snapshot"), QStringLiteral("mail:0x5"));
    QObject::connect(
        s, &GPlugin::requestParamSnapshot, s,
        [](QStringList, DataList&, QString& text, QString prefix) {
            // This answer comes from outside the options, so its "@" can't be refused beforehand;
            // it is written as "?" instead. The connection must be direct because the text is
            // returned through a reference before the signal call ends.
            text += prefix + QStringLiteral("mail = a@b\n");
        },
        Qt::DirectConnection);
    s->onStartWrite(true);
    bench->feed({3}, 0);
    (*bench)->setDataUnitVal(0x280);  // a second header
    bench->feed({4}, 1);
    finish();
    const QString text = fileText(path("sync-log.txt"));
    // Changing the unit after data were logged starts a new header in the same file, hence two of
    // them.
    EXPECT_EQ(text.count(QStringLiteral("# Marlo data log")), 2);
    EXPECT_TRUE(text.contains(QLatin1String("# mail = a?b\n")));
    // The accuracy of -2 isn't taken as the binary format here: the values are written as text
    // with no decimals.
    EXPECT_TRUE(text.contains(QLatin1String("\n   0E+00 ;    3E+00\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("# Unit X[1]: V\n")));
}

// A limit on file size stands in for the full disk: a write beyond it fails, and the plugin has to
// stop, report it and keep what was written.
TEST_F(SyncWriter, AFullDiskEndsTheLogAndKeepsIt) {
    make();
    s->onStartWrite(true);
    const QString temp = s->getTempFileName();
    struct rlimit oldLimit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    struct rlimit small = oldLimit;
    small.rlim_cur = 100000;
    // Exceeding the limit raises SIGXFSZ, which would end the process by default. Ignored, it
    // leaves the write to fail with an error.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::vector<int> block(1000, 3);
    // At two 8-byte items per row a block adds 16000 bytes, so the limit falls in the seventh
    // block. The loop allows up to 100 and stops as soon as logging ends.
    for (int k = 0; k < 100 && s->isLogging(); ++k) bench->feed(block, 1000 * k);
    // The limit applies to the whole process, so it is lifted before the checks, which may write
    // output of their own.
    setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(s->isLogging());
    EXPECT_EQ(boxes, QStringList{"Error: Error writing temporary file\nLog kept: " + temp});
    EXPECT_TRUE(QFile::exists(temp));
    EXPECT_EQ(s->stateText(), QStringLiteral("Idle"));
    QFile::remove(temp);
}

TEST_F(SyncWriter, DecodingOptionsAndScreenshot) {
    make({"caption"}, {"Logger"});
    const char* names[][2] = {{"int48raxi", "1"}, {"INT56TDC", "2"},  {"int52tdc", "3"},
                              {"iNT60tDC", "4"},  {"int60btdc", "5"}, {"x", "0"}};
    for (auto& n : names) {
        // Names match regardless of case. The unknown "x" comes last, after 5 was set, which shows
        // that it resets the decoding to 0 rather than leaving it alone.
        s->setOption(QStringLiteral("decoding"), QLatin1String(n[0]));
        EXPECT_EQ(s->getDecoding(), QString::fromLatin1(n[1]).toInt()) << n[0];
    }
    bench->page.show();
    guitest::saveScreenshot(&bench->page, QStringLiteral("sync-writer"));
    EXPECT_EQ(guitest::textFitProblems(&bench->page), QStringList{});
}

TEST_F(SyncWriter, Int48PositionsWithMarkers) {
    make({"decoding"}, {"int48raxi"});
    s->updateCondition(1);
    (*bench)->setDataEncoding(static_cast<GPlugin::DataEncoding>(0x0106));
    s->onStartWrite(true);
    // -2 as 48 bits with marker bits in both halves.
    bench->feed({0x03FFFFFE, 0x01FFFFFF}, 0);
    finish();
    const QStringList lines = fileText(path("sync-log.txt")).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 7);
    EXPECT_EQ(lines[4], QStringLiteral("# t ; X[1] ; Marker[1]"));
    // The low 24 bits of the two words join to 0xFFFFFFFFFFFE, which is -2 in 48 bits. The bits
    // above them form the marker: 0x03 from the first word and 0x01 from the second, counted as
    // 128, give 131.
    EXPECT_EQ(lines[5], QStringLiteral("  0.0000000E+00 ;  -2.0000000E+00 ;   1.3100000E+02"));
}

TEST_F(SyncWriter, AConversionOutlivesItsPlugin) {
    make();
    s->onStartWrite(true);
    std::vector<int> block(1000, 1);
    for (int k = 0; k < 50; ++k) bench->feed(block, 1000 * k);
    s->onStartWrite(false);
    // The plugin goes away without waiting for its conversion. From here on s dangles, so the wait
    // below uses the static count of CopyThread.
    bench.reset();
    ASSERT_TRUE(testkit::waitUntil([] { return CopyThread::alive() == 0; }));
    // 50 blocks of 1000 rows plus five header lines: no row may be lost by the early destruction.
    EXPECT_EQ(fileText(path("sync-log.txt")).count(QLatin1Char('\n')), 50000 + 5);
}

// The conversion alone, on logs made by hand.
class Conversion : public ::testing::Test {
protected:
    QString log(const QByteArray& bytes) {
        const QString name = dir.path() + QStringLiteral("/log");
        QFile f(name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // The file is closed on return, so its bytes are on record before convert opens it by
        // descriptor.
        return name;
    }
    QString convert(const QByteArray& bytes, int columns, int precision, QString* error) {
        const QString name = log(bytes);
        const int fd = ::open(name.toLocal8Bit().constData(), O_RDWR);
        const QString out = dir.path() + QStringLiteral("/out");
        QFile::remove(out);
        CopyThread t(fd, name, out, columns, precision, true);
        t.run();
        *error = t.errorText();
        return fileText(out);
    }
    static QByteArray marker() {
        const double m = CopyThread::_magicNumber0;
        return QByteArray(reinterpret_cast<const char*>(&m), 8);
    }
    static QByteArray item(double d) { return QByteArray(reinterpret_cast<const char*>(&d), 8); }

    QTemporaryDir dir;
};

TEST_F(Conversion, HeadersRowsAndABadHeader) {
    QString error;
    const QByteArray good =
        marker() + "# h\n@" + item(1) + item(2) + item(3) + marker() + "# second\n@" + item(-4);
    // A header in mid-row ends the unfinished row, and the columns start afresh after it. The "@"
    // isn't copied, and a last row that is incomplete gets no newline.
    EXPECT_EQ(convert(good, 2, 1, &error),
              QStringLiteral("# h\n  1.0E+00 ;   2.0E+00\n  3.0E+00 ; \n# second\n -4.0E+00 ; "));
    EXPECT_EQ(error, QString());
    // A conversion that succeeds deletes its log.
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/log")));
    // No "@" within 64 KiB: the log is kept and named.
    convert(marker() + QByteArray(70000, 'x'), 2, 1, &error);
    EXPECT_EQ(error,
              QStringLiteral("Bad log header\nLog kept: ") + dir.path() + QStringLiteral("/log"));
    EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/log")));
}

TEST(LogReader, ReadsAnItemPastFourGigabytes) {
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/sparse.log");
    // The offset is 4294967304. Cut to 32 bits it would be 8, where the read would find zeros
    // instead of 2.5.
    const int64_t at = (int64_t(1) << 32) + 8;
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Seeking past the end before writing leaves a hole, so on file systems with sparse files
        // the test needs little disk space.
        ASSERT_TRUE(f.seek(at));
        const double d = 2.5;
        f.write(reinterpret_cast<const char*>(&d), 8);
    }
    RecordIn in;
    ASSERT_TRUE(in.open(name));
    ASSERT_TRUE(in.seek(at));
    double d = 0;
    EXPECT_EQ(in.read(&d, 8), 8u);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(in.position(), at + 8);
    EXPECT_TRUE(in.atEnd());
}

}  // namespace

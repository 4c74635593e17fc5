// What the display library writes, its own reader reads back: disc-writer
// record files through the replay, FIR/IIR coefficient files, and the
// sync writer's logs through their conversion, with values at their limits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/testkit/wait.h"
#include "display/filters/ugfilter.h"
#include "display/framework/tests/fakeprovider.h"
#include "display/framework/tests/pluginbench.h"
#include "display/recording/discwriter.h"
#include "util/qthelpers.h"

namespace {

// Words of n at both 32-bit ends and between.
std::vector<int> limitWords(int n) {
    // From the ninth word on the values climb in steps of 7919, starting at 8 * 7919 - 500000000 =
    // -499936648. They stay in int range at the 100000 words used below, where the last one is
    // 291892081. A request for one word yields just INT_MIN.
    std::vector<int> w(static_cast<size_t>(n));
    const int ends[] = {INT_MIN, INT_MAX, -1, 0, 1234567, -2000001, 16777215, 123456789};
    for (int k = 0; k < n; ++k) w[k] = k < 8 ? ends[k] : k * 7919 - 500000000;
    return w;
}

// Declaration order matters here: dir refers into scratch, and the responder appends to boxes, so
// scratch and boxes must be constructed before the members that use them and destroyed after them.
class RoundTrip : public ::testing::Test {
protected:
    QString path(const QString& name) const { return scratch.file(name); }

    ScratchPrefs scratch;
    QTemporaryDir& dir = scratch.dir;
    QStringList boxes;
    // Message boxes are answered with OK so that a test doesn't wait for a user, and their text is
    // kept so that the test can require that none appeared.
    QthResponderScope scope{[this](QthModalRequest& r) {
        boxes << r.text;
        if (r.kind == QthModalRequest::MessageBox) r.clickButton(QMessageBox::Ok);
    }};
};

// One plugin records and a second one replays the same file. The comparison is made on what the
// second one sends on: its log of calls in order, and the words of its data blocks.
TEST_F(RoundTrip, DiscWriterRecordsReplayWhatWasRecorded) {
    const struct Case {
        const char* what;
        int words;          // per block
        int wordsPerPoint;  // channels of an Int32xn stream
    } cases[] = {
        {"one word", 1, 1},           {"the old reader's size", 4096, 1},
        {"one word more", 4097, 1},   {"an image frame", 10000, 1},
        {"a large frame", 100000, 1}, {"points of three words", 30000, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        const std::vector<int> words = limitWords(c.words);
        // setData counts in points, not words: 30000 words of three channels are 10000 points.
        const int points = c.words / c.wordsPerPoint;
        // Int32xn with one bit per channel above the low byte.
        const auto encoding = static_cast<GPlugin::DataEncoding>(((1 << c.wordsPerPoint) - 1) << 8 |
                                                                 GPlugin::Int32xn);
        const auto metadata = [&](GPlugin* p) {
            p->init();
            // With three words per point the encoding is 0x700 | Int32xn. Streams of one word keep
            // the default, so no encoding call is expected in their replay.
            if (c.wordsPerPoint > 1) p->setDataEncoding(encoding);
            p->setDataRangeX(INT_MAX);
            p->setDataOffsetX(INT_MIN);
            p->setDataPhysX(-2000001);
            p->setDataUnitVal(0x17E);
        };
        PluginBench rec(QStringLiteral("Disc Writer"), {}, {}, QStringLiteral("rt"));
        auto* w = static_cast<DiscWriterPlugin*>(rec.plugin.get());
        w->modeBox()->setCurrentIndex(DiscWriterPlugin::Binary);
        metadata(rec.plugin.get());
        QFile::remove(path("rt.txt"));
        // The settings made before this call are expected in the replay as well, so starting a
        // recording has to write the current state ahead of the first data.
        w->startWrite(true);
        ASSERT_TRUE(w->isWriting());
        // The first block starts so high that start plus points is exactly INT_MAX, the last
        // position that doesn't overflow; the next one starts at a negative position.
        rec->setData(words.data(), points, INT_MAX - points);
        rec->setData(words.data(), points, -7);
        rec->setDataOffsetX(INT_MAX);  // a change after the data is recorded too
        w->startWrite(false);

        PluginBench play(QStringLiteral("Disc Writer"), {QStringLiteral("displayread")},
                         {QStringLiteral("1")}, QStringLiteral("play"));
        // The recorder is handed a count in points, so it needs this factor to know how many words
        // belong to a block.
        play.rec->wordsPerPoint = c.wordsPerPoint;
        auto* r = static_cast<DiscWriterPlugin*>(play.plugin.get());
        r->openInFile(path("rt.txt"));
        r->startRead(true);
        // The test drives the reader itself by calling doRead from the polling condition. Reading
        // has to switch itself off at the end of the file, or the wait fails.
        ASSERT_TRUE(testkit::waitUntil([&] {
            r->doRead();
            return !r->isReading();
        }));
        EXPECT_EQ(boxes, QStringList());
        EXPECT_EQ(play.blocks(),
                  (QStringList{QStringLiteral("%1@%2").arg(points).arg(INT_MAX - points),
                               QStringLiteral("%1@-7").arg(points)}));
        // The block list compared above already guarantees two blocks, so this loop can't pass by
        // being empty. Comparing inside EXPECT_TRUE keeps a failure from printing up to 100000
        // words.
        for (const Recorder::Block& b : play.rec->blocks)
            EXPECT_TRUE(b.words == words) << b.words.size() << " words came back";
        // The list follows the order of the calls made while recording, so reordering the setters
        // in metadata means reordering it too. The unit 0x17E appears as decimal 382.
        QStringList expected{"out: init"};
        if (c.wordsPerPoint > 1)
            expected << QStringLiteral("out: setDataEncoding %1").arg(encoding);
        expected << QStringLiteral("out: setDataRangeX %1").arg(INT_MAX)
                 << QStringLiteral("out: setDataOffsetX %1").arg(INT_MIN)
                 << "out: setDataPhysX -2000001" << QStringLiteral("out: setDataUnitVal 382");
        expected << QStringLiteral("out: setData %1@%2").arg(points).arg(INT_MAX - points)
                 << QStringLiteral("out: setData %1@-7").arg(points)
                 << "out: setDataOffsetX 2147483647";
        EXPECT_EQ(play.log, expected);
        // The reader counts words, not points: for the three-channel case 2 * 10000 * 3 = 60000.
        EXPECT_EQ(r->getWordsRead(), 2 * points * c.wordsPerPoint);
    }
}

TEST(RoundTripFiles, FirIirCoefficientFiles) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.iir"));
    std::vector<double> many(8194);
    // A decaying sine gives fractions of both signs and changing magnitude, so the values need
    // nearly all digits of a double in the file.
    for (size_t k = 0; k < many.size(); ++k) many[k] = std::sin(0.37 * k) / (k + 1.0);
    const struct Case {
        const char* what;
        std::vector<double> values;
    } cases[] = {
        {"seventeen digits", {0.12345678901234559, -0.12345678901234559, 1.0 / 3}},
        {"integers of 7 to 19 digits",
         {1234567, -2000001, 16777215, 2147483647, -2147483648.0, 9007199254740992.0,
          1234567890123456789.0}},
        {"tiny and huge",
         {1e-300, -4.9e-324, std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
          std::numeric_limits<double>::lowest()}},
        {"zero and a half", {0, 0.5, -0.5}},
        {"none", {}},
        {"the largest IIR file", many},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(firfile::write(path, c.values));
        // The vector starts with a stray value, so the empty case also shows that read replaces
        // the old contents instead of appending to them.
        std::vector<double> back{42};
        ASSERT_EQ(firfile::read(path, &back), firfile::Ok);
        // The comparison is exact, without a tolerance. A double can need 17 significant digits in
        // text to come back unchanged.
        EXPECT_EQ(back, c.values);
    }
    // Files of six digits read as they always did.
    EXPECT_EQ(firfile::parse("0.123457\n1.23457e+06\n-2e+06\n"),
              (std::vector<double>{0.123457, 1234570, -2000000}));
}

// The conversion of a log made by hand: items are read back from the text
// table, or from the binary event file, and compared.
class RoundTripLog : public ::testing::Test {
protected:
    // Runs the conversion of bytes; the output's bytes.
    QByteArray convert(const QByteArray& bytes, int columns, int precision) {
        // The inner block closes the file, which flushes QFile's buffer, before the log is opened
        // again by descriptor.
        const QString name = dir.path() + QStringLiteral("/log");
        {
            QFile f(name);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        const int fd = ::open(name.toLocal8Bit().constData(), O_RDWR);
        const QString out = dir.path() + QStringLiteral("/out");
        QFile::remove(out);
        CopyThread t(fd, name, out, columns, precision, true);
        // run is called directly instead of start, so the conversion happens in this thread and is
        // complete when the call returns.
        t.run();
        EXPECT_EQ(t.errorText(), QString());
        QFile f(out);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    static QByteArray header() {
        const double m = CopyThread::_magicNumber0;
        // A header in the log is the eight bytes of this number followed by text up to an "@"; the
        // data items follow right after it.
        return QByteArray(reinterpret_cast<const char*>(&m), 8) + "# t ; X[1]\n@";
    }
    template <class T>
    static QByteArray item(T v) {
        // Eight bytes are copied whatever T is, so T must be eight bytes wide. Callers convert
        // first, as in item(double(k)); a plain int would be read past its end.
        return QByteArray(reinterpret_cast<const char*>(&v), 8);
    }
    // The numbers of the text table, row by row, without the header line.
    static std::vector<QByteArray> numbers(const QByteArray& text) {
        std::vector<QByteArray> out;
        for (const QByteArray& line : text.split('\n')) {
            // Text ending in a newline splits into a last empty piece, which must not count as a
            // number.
            if (line.isEmpty() || line.startsWith('#')) continue;
            for (const QByteArray& n : line.split(';')) out.push_back(n.trimmed());
        }
        return out;
    }

    QTemporaryDir dir;
};

TEST_F(RoundTripLog, SyncWriterTextTableKeepsEveryValue) {
    const double values[] = {2147483647,
                             123456789,
                             -2147483648.0,
                             16777215,
                             -2000001,
                             1234567890123.0,
                             9007199254740992.0,
                             0.12345678901234559,
                             -1.0 / 3,
                             0,
                             1e-300,
                             std::numeric_limits<double>::max()};
    // The precision is a minimum, not a limit: even at 0 each value must come back exactly, so the
    // writer has to add digits where a value needs them.
    for (int precision : {7, 0, 3, 16}) {
        SCOPED_TRACE(precision);
        QByteArray log = header();
        for (double v : values) log += item(v);
        const std::vector<QByteArray> back = numbers(convert(log, 2, precision));
        ASSERT_EQ(back.size(), std::size(values));
        for (size_t k = 0; k < back.size(); ++k) {
            EXPECT_EQ(std::strtod(back[k].constData(), nullptr), values[k]) << back[k].data();
            // The accuracy asked for is what is written at least.
            const int point = back[k].indexOf('.');
            // For "1.23E+00" the point is at 1 and the E at 4, which gives 4 - 1 - 1 = 2 digits.
            // Without a point there are none.
            const int digits = point < 0 ? 0 : back[k].indexOf('E') - point - 1;
            EXPECT_GE(digits, precision) << back[k].data();
        }
    }
    // A hundred thousand rows.
    QByteArray log = header();
    for (int k = 0; k < 100000; ++k) log += item(double(k)) + item(-k * 1234567.0);
    const std::vector<QByteArray> back = numbers(convert(log, 2, 7));
    ASSERT_EQ(back.size(), 200000u);
    // Two columns per row put the second value of row 99999 at index 199999. The product
    // -123455465433 is exact in a double.
    EXPECT_EQ(std::strtod(back[199999].constData(), nullptr), -99999 * 1234567.0);
}

TEST_F(RoundTripLog, SyncWriterTimeTagOutputsKeepTimesAndChannels) {
    // The extremes and 1234567890123456789 have no exact double, so a conversion that went through
    // floating point would fail here.
    const int64_t times[] = {INT64_MIN, INT64_MAX, -1, 0, 1234567890123456789, 4294967296};
    const int64_t channels[] = {1, 8, 100, 203, 32, 2};
    QByteArray log = header();
    for (size_t k = 0; k < std::size(times); ++k) log += item(times[k]) + item(channels[k]);
    // As text, 64-bit integers.
    const std::vector<QByteArray> text = numbers(convert(log, 2, -1));
    ASSERT_EQ(text.size(), 2 * std::size(times));
    // As binary events: int64 time and int16 channel.
    const QByteArray bin = convert(log, 2, -2);
    // An event takes 8 + 2 = 10 bytes, so six events make 60. The exact size also shows that the
    // binary output carries no header text.
    ASSERT_EQ(bin.size(), static_cast<int>(10 * std::size(times)));
    for (size_t k = 0; k < std::size(times); ++k) {
        EXPECT_EQ(std::strtoll(text[2 * k].constData(), nullptr, 10), times[k]);
        EXPECT_EQ(std::strtoll(text[2 * k + 1].constData(), nullptr, 10), channels[k]);
        int64_t t;
        int16_t ch;
        // Event 1 has its time at byte 10 and its channel at byte 18. The times aren't aligned for
        // int64_t, hence memcpy instead of a pointer cast.
        std::memcpy(&t, bin.constData() + 10 * k, 8);
        std::memcpy(&ch, bin.constData() + 10 * k + 8, 2);
        EXPECT_EQ(t, times[k]);
        EXPECT_EQ(ch, channels[k]);
    }
}

}  // namespace

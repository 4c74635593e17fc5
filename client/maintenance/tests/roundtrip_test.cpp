// What the maintenance tools write, their readers read back: LUT files, and
// files uploaded to the server, with values at their limits; what a format
// cannot hold is refused with its reason.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <climits>
#include <string>

#include "base/testkit/loopback.h"
#include "client/maintenance/filetransfer.h"
#include "client/maintenance/lutfile.h"
#include "client/maintenance/tests/maintenancetest.h"

namespace {

// Builds flags of the same shape as the data, each set to true. The writer refuses an entry whose
// flag is false, so these let a test reach the checks that come after.
QVector<QVector<bool>> allRead(const QVector<QVector<int>>& data) {
    QVector<QVector<bool>> read;
    for (const QVector<int>& lut : data) read.push_back(QVector<bool>(lut.size(), true));
    return read;
}

TEST(RoundTrip, LutFilesLoadWhatWasSaved) {
    // Both ends of int, values around zero and long digit strings, so that a writer or reader that
    // rounds or loses a sign shows up under the scales below.
    const QVector<int> ends{INT_MIN, INT_MAX, 1234567, -2000001, 16777215, -999, 0, -1, 123456789};
    QVector<int> many(100000);
    // The largest product is 99999 * 21475 = 2147478525, just inside int. One more entry would
    // give 2147500000 and overflow before the subtraction, so a longer vector needs a smaller
    // step.
    for (int k = 0; k < many.size(); ++k) many[k] = k * 21475 - 1073741824;
    const QString longText(5000, QLatin1Char('n'));
    const struct Case {
        const char* what;
        double scale;
        QString header;
        QStringList names;
        QVector<QVector<int>> data;
    } cases[] = {
        {"integers at their ends", 1, "Stage LUTs", {"A", "B"}, {ends, ends}},
        {"scale 10", 10, "H", {"A"}, {ends}},
        {"scale 0.001", 0.001, "H", {"A"}, {ends}},
        {"scale 3", 3, "H", {"A"}, {ends}},
        {"negative scale", -7.5, "H", {"A"}, {ends}},
        {"markup and letters outside Latin-1",
         1,
         QString::fromUtf8("<Kennlinie> & \"\u0394z\" \u4e2d"),
         {QString::fromUtf8("\u03b1 < \u03b2"), "&", ""},
         {{1}, {2}, {3}}},
        {"empty and long texts", 1, "", {longText}, {{5}}},
        {"a hundred thousand entries", 1, "H", {"A"}, {many}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LutFile::Layout layout;
        // Taken from the first table, so the tables of one case must have equal length.
        layout.lutSize = c.data[0].size();
        layout.scale = c.scale;
        layout.header = c.header;
        layout.names = c.names;
        QString problem;
        const QByteArray file = LutFile::writeLutFile(layout, c.data, allRead(c.data), &problem);
        ASSERT_EQ(problem, QString());
        // Read with the layout it was written with: the scale that was applied on writing has to
        // be undone on reading.
        const LutFile::ReadResult r = LutFile::readLutFile(file, "t.lut", layout);
        EXPECT_EQ(r.message, QString());
        // Compared as a bool, so a failure does not print a hundred thousand entries.
        EXPECT_TRUE(r.data == c.data);
        // The texts are in the file as they are.
        EXPECT_TRUE(file.startsWith(c.header.toUtf8() + '\n'));
        // Markup must stay unescaped, in UTF-8, with each name alone on its line. For the empty
        // name this asks only for two line breaks in a row.
        for (const QString& n : c.names) EXPECT_TRUE(file.contains('\n' + n.toUtf8() + '\n'));
    }
}

TEST(RoundTrip, LutFilesRefuseWhatTheyCannotHold) {
    LutFile::Layout layout;
    layout.lutSize = 2;
    layout.scale = 1;
    layout.header = "H";
    layout.names = QStringList{"A", "B"};
    // Shared by the cases, so their flags must be two by two. The messages count tables and
    // entries from 0: the false flag at the very end is reported as Lut1, entry 1.
    const QVector<QVector<int>> data{{1, 2}, {3, 4}};
    const struct Case {
        const char* what;
        QString header;
        QStringList names;
        double scale;
        QVector<QVector<bool>> read;
        QString problem;
    } cases[] = {
        {"an entry never read back",
         "H",
         {"A", "B"},
         1,
         {{true, true}, {true, false}},
         "LUT B (Lut1), entry 1 was never read back from the device"},
        {"a header with a line break",
         "one\ntwo",
         {"A", "B"},
         1,
         allRead(data),
         "the header holds a line break, which the file cannot keep"},
        {"a name with a line break",
         "H",
         {"A", "B\r"},
         1,
         allRead(data),
         "LUT B\r (Lut1): its name holds a line break, which the file cannot keep"},
        {"a scale the values do not survive",
         "H",
         {"A", "B"},
         1e-310,
         allRead(data),
         "LUT A (Lut0), entry 0: the value 1 does not survive the scale 1e-310"},
    };
    // The layout is reused, so a case sets each field it varies; the size of 2 stays. A lone
    // carriage return in a name counts as a line break too. The scale 1e-310 is below the normal
    // range of double and its reciprocal is infinite, and the first value is already refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        layout.header = c.header;
        layout.names = c.names;
        layout.scale = c.scale;
        QString problem;
        // A refusal returns no bytes at all, not the part written up to the problem.
        EXPECT_EQ(LutFile::writeLutFile(layout, data, c.read, &problem), QByteArray());
        EXPECT_EQ(problem, c.problem);
    }
}

// Files a user uploads land on the server byte for byte under their name.
class RoundTripUpload : public ServerMaintenanceTest {};

TEST_F(RoundTripUpload, UploadedFilesLandAsTheyAre) {
    port = testkit::freePort();
    startServer("pivra.qdx", productOn("pivra", port));
    QWidget panel;
    FileTransfer c(QString(), &panel);
    c.addAddress("Start", 4320, 0);
    c.addAddress("Transfer", 4321, 0);
    c.addAddress("Finish", 4322, 0);
    wire(c);
    QByteArray everyByte(100000, '\0');
    // Since 7 is odd, every aligned run of 256 bytes holds each byte value once. Adding k / 256
    // shifts the pattern by one per run, so byte 0 is 0 and byte 256 is 1, and swapped or repeated
    // neighbouring runs change the content.
    for (int k = 0; k < everyByte.size(); ++k) everyByte[k] = static_cast<char>(k * 7 + k / 256);
    // The sizes sit on both sides of the chunk limit. The single zero byte is built with a count,
    // because a plain C string would end at it and give an empty array. The name with angle
    // brackets and quotes is valid on Linux file systems but not on Windows.
    const struct Case {
        const char* what;
        QString name;
        QByteArray bytes;
        std::string box;  // the box that ends the upload
    } cases[] = {
        {"one byte", "one.bin", QByteArray(1, '\0'), "Info: Transfer successful."},
        {"one chunk", "chunk.bin", everyByte.left(FileTransfer::kChunkBytes),
         "Info: Transfer successful."},
        {"one byte over a chunk", "chunk1.bin", everyByte.left(FileTransfer::kChunkBytes + 1),
         "Info: Transfer successful."},
        {"every byte value, 100 000 bytes", "all.bin", everyByte, "Info: Transfer successful."},
        {"markup in the name", "a <b> & \"c\".bin", "x", "Info: Transfer successful."},
        {"Latin-1 letters in the name", QString::fromUtf8("Kennlinie-\u00fc\u00df.bin"), "y",
         "Info: Transfer successful."},
        {"letters outside Latin-1 in the name", QString::fromUtf8("\u0394z-\u4e2d.bin"), "z",
         "Error: The file name \u0394z-\u4e2d.bin holds letters outside Latin-1, which the "
         "controller cannot take."},
        {"an empty file", "empty.bin", "", "Error: File is empty"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Most cases end with the same success text, so a box left from the previous case must not
        // be taken for this one.
        boxes.clear();
        QFile f(folder + QLatin1Char('/') + k.name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(k.bytes);
        // Closing flushes the buffered bytes to disk; the upload could otherwise find a short or
        // empty file.
        f.close();
        c.fileField()->setText(k.name);
        QTest::mouseClick(c.goButton(), Qt::LeftButton);
        // The box marks the end of the upload, so the server's folder is looked at only after it.
        // On failure the server's output is added to the message.
        ASSERT_TRUE(waitBox(k.box)) << server.output();
        QFile landed(QString::fromStdString(server.folder()) + QLatin1Char('/') + k.name);
        if (k.box == "Info: Transfer successful.") {
            ASSERT_TRUE(landed.open(QIODevice::ReadOnly)) << landed.fileName().toStdString();
            EXPECT_TRUE(landed.readAll() == k.bytes);
        } else {
            // A refused upload must leave nothing behind, not even an empty file under that name.
            EXPECT_FALSE(landed.exists());
        }
    }
}

}  // namespace

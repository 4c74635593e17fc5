/*
 * Drives a real Waterfall widget with small hand-made grids and compares its colours, buffers,
 * sizes and coordinates with results worked out by hand. A typical test calls setRange first,
 * because a new size drops the cells written before, then sets the gradation, writes values and
 * reads them back as numbers through getValue or as colours through cell. Forward and backward
 * values live in separate buffers with a written flag per cell, and the image shows one direction
 * at a time. The lookup table tests share a fixture with a temporary folder, while the others
 * build their own widget, so no widget state passes between tests. A QApplication must exist
 * before any of them runs.
 */
#include "display/views/waterfall.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <climits>
#include <string>
#include <vector>

#include "util/tests/guitest.h"

namespace {

QRgb gray(int g) {
    return qRgb(g, g, g);
}

// The unturned image's pixel of a cell.
QRgb cell(const Waterfall& w, int x, int y) {
    // The alpha byte is forced to 255, so an image whose format leaves it unset still compares
    // equal to a qRgb colour. getImage returns null after a refused size, so call this only after
    // a setRange that succeeded.
    return w.getImage()->pixel(x, y) | 0xFF000000u;
}

// A value per cell that differs everywhere: the picture shows where each cell went.
void fillRamp(Waterfall& w) {
    // The third argument of the setters is the buffer index of the row's first cell, hence y times
    // the width. On the 12 x 7 frame used below the largest value is 11 * 7 + 6 * 3 = 95, so the
    // modulo never folds, and two cells could tie only if their rows were 7 apart.
    for (int y = 0; y < w.getFrameHeight(); ++y)
        for (int x = 0; x < w.getFrameWidth(); ++x)
            w.setValueBwd(x, y, y * w.getFrameWidth(), (x * 7 + y * 3) % 100);
}

// Googletest builds a new fixture for each test, so every test starts with an empty folder and the
// widget's initial table. The folder is deleted with the fixture.
struct LookupFiles : ::testing::Test {
    // The QFile destructor flushes and closes on return, so the widget reads complete data.
    // WriteOnly truncates, which lets one name be reused for several contents. An ASSERT is not
    // possible here, since it needs a function that returns void.
    QString write(const QString& name, const QByteArray& data) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }
    // Row i holds red firstRed + i, green 3 * i and blue 255 - i, each folded to 0..255, so a
    // probed entry reveals which row it came from. Row 7 gives 7 21 248, with a leading 7 if the
    // index column is on.
    static QByteArray rows(int count, bool index, int firstRed = 0) {
        QByteArray text;
        for (int i = 0; i < count; ++i) {
            if (index) text += QByteArray::number(i) + ' ';
            text += QByteArray::number((firstRed + i) % 256) + ' ' +
                    QByteArray::number((i * 3) % 256) + ' ' + QByteArray::number(255 - i % 256) +
                    '\n';
        }
        return text;
    }
    int count() {
        int n = 0;
        w.getColorList(&n);
        return n;
    }
    // The index is not checked against the table size, so tests that load a table assert count()
    // before they probe it.
    QColor color(int i) {
        int n = 0;
        return w.getColorList(&n)[i];
    }

    QTemporaryDir dir;
    Waterfall w;
};

TEST_F(LookupFiles, BuiltInTablesBlendTheirBaseColoursIn255Steps) {
    EXPECT_EQ(count(), 256);
    for (int g : {0, 1, 127, 254, 255}) EXPECT_EQ(color(g), QColor(g, g, g)) << g;
    // Six base colours make five spans of 255 steps, plus the final colour: 5 * 255 + 1 = 1276.
    // Entry 255 ends the first span at yellow, and entry 256 already takes one step off red. Entry
    // 4 * 255 + 128 lies 128 steps into the last span, from blue to magenta.
    w.setColorCoding(1);
    ASSERT_EQ(count(), 1276);
    EXPECT_EQ(color(0), QColor(255, 0, 0));
    EXPECT_EQ(color(1), QColor(255, 1, 0));
    EXPECT_EQ(color(255), QColor(255, 255, 0));
    EXPECT_EQ(color(256), QColor(254, 255, 0));
    EXPECT_EQ(color(4 * 255 + 128), QColor(128, 0, 255));
    EXPECT_EQ(color(1275), QColor(255, 0, 255));
    // A number without a table of its own leads to 256 entries again instead of leaving the 1276
    // in place.
    w.setColorCoding(7);
    EXPECT_EQ(count(), 256);
}

TEST_F(LookupFiles, TablesAreReadOrRefusedByTheirLayout) {
    // Three planes of 256 bytes follow one another: all reds, then all greens, then all blues.
    // Entry 200 is therefore 200, 255 - 200 = 55 and 200 / 2 = 100.
    QByteArray plane(768, 0);
    for (int i = 0; i < 256; ++i) {
        plane[i] = char(i);
        plane[256 + i] = char(255 - i);
        plane[512 + i] = char(i / 2);
    }
    const QByteArray header(32, 'H');
    // Padding with 763 spaces makes the text one byte longer than the 768 of the plain planes. The
    // size must match exactly for the binary layout, so this file is parsed as text and yields a
    // single colour.
    QByteArray text769 = "7 8 9\n";
    text769 += QByteArray(769 - text769.size(), ' ');
    // The last three fields matter only when ok is true; a refused file is checked against the
    // grayscale table instead.
    struct Case {
        const char* what;
        QByteArray data;
        bool ok;
        int colors;
        int probe;
        QColor expect;
    };
    // In the 2100-row case the last entry kept is row 1999. It folds to red 208, green 5997 % 256
    // = 109 and blue 255 - 207 = 48, which proves that the start of the file was kept and not its
    // end.
    const std::vector<Case> cases = {
        {"caption and index column", "Index Red Green Blue\n" + rows(256, true), true, 256, 7,
         QColor(7, 21, 248)},
        {"index rows without caption", rows(256, true), false, 0, 0, {}},
        {"three numbers a row", rows(10, false), true, 10, 9, QColor(9, 27, 246)},
        {"byte-order mark counts as caption", "\xEF\xBB\xBF" + rows(4, true), true, 4, 3,
         QColor(3, 9, 252)},
        {"caption with a digit starts the numbers there", "R1 G B\n1 2 3\n", false, 0, 0, {}},
        {"number above 255", "1 2 3\n4 256 6\n", false, 0, 0, {}},
        {"number beyond 32 bits", "1 2 3\n4 4294967296 6\n", false, 0, 0, {}},
        {"more than 2000 rows give the first 2000", rows(2100, false, 1), true, 2000, 1999,
         QColor(1999 % 256 + 1, (1999 * 3) % 256, 255 - 1999 % 256)},
        {"binary planes", plane, true, 256, 200, QColor(200, 55, 100)},
        {"binary planes behind a 32-byte header", header + plane, true, 256, 10,
         QColor(10, 245, 5)},
        {"769 bytes are text", text769, true, 1, 0, QColor(7, 8, 9)},
        {"no numbers", "just words\n", false, 0, 0, {}},
        {"stops at a word", "1 2 3 4 5 6 x 7 8 9", true, 2, 1, QColor(4, 5, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Back to grayscale before each file, so that a refused one can be recognised by the
        // untouched 256 grays and not by leftovers of the previous case.
        w.setColorCoding(0);
        // The same file name is rewritten for each case, so the widget has to read the file again
        // on every call.
        EXPECT_EQ(w.setColorCoding(write(QStringLiteral("t.lut"), c.data)), c.ok);
        if (c.ok) {
            // Has to stop the test on a mismatch, because the probe below could otherwise read
            // past the end of the table.
            ASSERT_EQ(count(), c.colors);
            EXPECT_EQ(color(c.probe), c.expect);
            EXPECT_EQ(color(c.probe).alpha(), 255);
        } else {
            ASSERT_EQ(count(), 256);
            EXPECT_EQ(color(100), QColor(100, 100, 100));
        }
    }
}

TEST_F(LookupFiles, EmptyOrMissingFilesKeepTheTable) {
    // Starts from a loaded table of three entries, not a built-in one, so falling back to
    // grayscale would be noticed as well. The last of the refused paths is the folder itself,
    // which exists but cannot be read as a file.
    ASSERT_TRUE(w.setColorCoding(write(QStringLiteral("ok.lut"), rows(3, false))));
    EXPECT_FALSE(w.setColorCoding(write(QStringLiteral("empty.lut"), QByteArray())));
    EXPECT_FALSE(w.setColorCoding(dir.filePath(QStringLiteral("missing.lut"))));
    EXPECT_FALSE(w.setColorCoding(dir.path()));
    EXPECT_EQ(count(), 3);
}

TEST_F(LookupFiles, ANewTableRecoloursTheFrame) {
    ASSERT_TRUE(w.setRange(4, 1));
    // The entry is (value - start) * entries / (end - start), truncated. With ends 0 and 3, the
    // value 2 picks 2 * 256 / 3 = 170 of the grays, and 2 * 3 / 3 = 2 of the three colours loaded
    // below. The cell is not written again, so loading the table itself must redraw it.
    w.setGradation(0, 3);
    w.setValueBwd(2, 0, 0, 2);
    EXPECT_EQ(cell(w, 2, 0), gray(2 * 256 / 3));
    ASSERT_TRUE(w.setColorCoding(write(QStringLiteral("rgb.lut"), "255 0 0 0 255 0 0 0 255")));
    EXPECT_EQ(cell(w, 2, 0), qRgb(0, 0, 255));  // t = 2 stays the last of three
}

TEST(WaterfallColours, GradationMapsValuesToTableEntries) {
    Waterfall w;
    ASSERT_TRUE(w.setRange(3, 1));
    // Ten values share one of the 256 entries. 6 * 256 / 2560 is 0.6 and still gives entry 0,
    // which shows that the index is truncated and not rounded; 10 is the first value to reach
    // entry 1.
    w.setGradation(0, 2560);
    const int values[] = {5, 6, 10};
    for (int x = 0; x < 3; ++x) w.setValueBwd(x, 0, 0, values[x]);
    EXPECT_EQ(cell(w, 0, 0), gray(0));
    EXPECT_EQ(cell(w, 1, 0), gray(0));
    EXPECT_EQ(cell(w, 2, 0), gray(1));

    ASSERT_TRUE(w.setRange(4, 1));
    // With equal ends the mapping becomes a threshold: values up to 5 take the first entry, larger
    // ones the last. INT_MIN - 5 does not fit an int, so a plain int subtraction could send the
    // smallest value to the wrong end.
    w.setGradation(5, 5);
    const int around[] = {INT_MIN, 5, 6, INT_MAX};
    for (int x = 0; x < 4; ++x) w.setValueBwd(x, 0, 0, around[x]);
    EXPECT_EQ(cell(w, 0, 0), gray(0));
    EXPECT_EQ(cell(w, 1, 0), gray(0));
    EXPECT_EQ(cell(w, 2, 0), gray(255));
    EXPECT_EQ(cell(w, 3, 0), gray(255));
    // A new table keeps the equal ends working (no division by zero).
    w.setColorCoding(1);
    EXPECT_EQ(cell(w, 1, 0), qRgb(255, 0, 0));
    EXPECT_EQ(cell(w, 2, 0), qRgb(255, 0, 255));
}

TEST(WaterfallColours, UnwrittenCellsStayBlackAndFixedCodingUsesTheValueBits) {
    Waterfall w;
    ASSERT_TRUE(w.setRange(2, 2));
    w.setGradation(0, 1);
    // The top byte 0x7F must play no part in the fixed coding; the low byte is red, the next
    // green, the third blue. Under the gradation 0 to 1 the same value lies far above the end and
    // shows as white.
    w.setValueBwd(1, 1, 2, 0x7F332211);
    EXPECT_EQ(cell(w, 0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(cell(w, 1, 1), gray(255));
    w.setFixedColorCoding(true);
    EXPECT_EQ(cell(w, 1, 1), qRgb(0x11, 0x22, 0x33));
    EXPECT_EQ(cell(w, 0, 0), qRgb(0, 0, 0));
}

TEST(WaterfallBuffers, DirectionsKeepTheirOwnCellsAndFlags) {
    Waterfall w;
    ASSERT_TRUE(w.setRange(3, 2));
    w.setGradation(0, 256);
    EXPECT_FALSE(w.getForwardShown());
    w.setValueFwd(1, 1, 3, 200);
    w.setValueBwd(1, 1, 3, 50);
    EXPECT_EQ(cell(w, 1, 1), gray(50));
    w.setDirection(true);
    EXPECT_EQ(cell(w, 1, 1), gray(200));
    int v = 0;
    // The overload with a direction argument ignores which direction is shown; the one without it
    // follows setDirection, so it returns 200 here.
    EXPECT_TRUE(w.getValue(1, 1, false, &v));
    EXPECT_EQ(v, 50);
    EXPECT_TRUE(w.getValue(1, 1, &v));
    EXPECT_EQ(v, 200);
    // Three kinds of failure give the same false: a cell inside the frame that was never written,
    // a column outside it, and a null result pointer.
    EXPECT_FALSE(w.getValue(0, 0, &v));
    EXPECT_FALSE(w.getValue(3, 0, &v));
    EXPECT_FALSE(w.getValue(1, 1, nullptr));

    // The shown direction survives a new size.
    ASSERT_TRUE(w.setRange(4, 4));
    EXPECT_TRUE(w.getForwardShown());
    EXPECT_FALSE(w.getValue(1, 1, &v));

    int* buffer = nullptr;
    char* flags = nullptr;
    // The raw arrays are indexed by y * width + x, so index 5 is cell (1, 1) of the 4-wide frame.
    // Writing through them bypasses the setters, and the flag must be set by hand or getValue
    // would still call the cell unwritten.
    w.getBuffers(false, &buffer, &flags);
    ASSERT_NE(buffer, nullptr);
    buffer[5] = 9;
    flags[5] = 1;
    EXPECT_TRUE(w.getValue(1, 1, false, &v));
    EXPECT_EQ(v, 9);
}

TEST(WaterfallBuffers, WritesOutsideTheFrameAreIgnored) {
    Waterfall w;
    ASSERT_TRUE(w.setRange(4, 3));
    // Coordinates and row offset are checked together. In {3, 2, 9} column and row are valid, but
    // 9 + 3 = 12 is one past the last index 11. Reading back all twelve cells afterwards shows
    // that no refused write landed in a neighbouring one.
    const struct {
        int x, y, yOffset;
    } outside[] = {{-1, 0, 0}, {4, 0, 0}, {0, 3, 12}, {0, -1, -4}, {3, 2, 9}, {0, 0, INT_MAX}};
    for (auto& c : outside) w.setValueFwd(c.x, c.y, c.yOffset, 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            int v = 0;
            EXPECT_FALSE(w.getValue(x, y, true, &v)) << x << "," << y;
        }
}

TEST(WaterfallBuffers, EmptinessLooksAtTheFirstAndLastRow) {
    Waterfall w;
    ASSERT_TRUE(w.setRange(5, 4));
    EXPECT_TRUE(w.getEmpty(true));
    // Rows 1 and 2 are neither the first nor the last of the four, so these writes leave the frame
    // counted as empty. A single cell in row 3 changes that.
    w.setValueFwd(2, 1, 5, 1);
    w.setValueFwd(2, 2, 10, 1);
    EXPECT_TRUE(w.getEmpty(true));
    w.setValueFwd(4, 3, 15, 1);
    EXPECT_FALSE(w.getEmpty(true));
    EXPECT_TRUE(w.getEmpty(false));
    w.setValueBwd(0, 0, 0, 1);
    EXPECT_FALSE(w.getEmpty(false));
    w.reset();
    EXPECT_TRUE(w.getEmpty(true));
    EXPECT_TRUE(w.getEmpty(false));
}

TEST(WaterfallBuffers, SizesThatCannotBeHeldFailLikeAnAllocation) {
    Waterfall w;
    // A zero side is a valid, empty frame, unlike a negative side or one whose cell count is too
    // large.
    EXPECT_TRUE(w.setRange(0, 5));
    EXPECT_EQ(w.width(), 0);
    EXPECT_EQ(w.height(), 5);
    // 65536 * 65536 is 2^32 and would wrap to 0 in 32-bit arithmetic, so the product has to be
    // judged in a wider type. After a refusal the size is 0 x 0 and the image null, and the calls
    // below must cope with that.
    for (auto size : {std::pair<int, int>{65536, 65536}, {-1, 10}, {INT_MAX, 2}}) {
        SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
        EXPECT_FALSE(w.setRange(size.first, size.second));
        EXPECT_EQ(w.getFrameWidth(), 0);
        EXPECT_EQ(w.getFrameHeight(), 0);
        EXPECT_EQ(w.getImage(), nullptr);
        w.setValueFwd(0, 0, 0, 1);
        int v = 0;
        EXPECT_FALSE(w.getValue(0, 0, true, &v));
        // Starting at -1 shows that getDataRange really writes zeros when there is no data, and
        // does not just leave its arguments alone.
        int min = -1, max = -1;
        w.getDataRange(min, max, false);
        EXPECT_EQ(min, 0);
        EXPECT_EQ(max, 0);
        w.paint();
        w.grab();
    }
    // A refused size must not be final: a reasonable one brings the buffers back.
    ASSERT_TRUE(w.setRange(8, 8));
    w.setValueFwd(7, 7, 56, 1);
    int v = 0;
    EXPECT_TRUE(w.getValue(7, 7, true, &v));
}

TEST(WaterfallBuffers, DataRangeIgnoresSpikes) {
    struct Case {
        const char* what;
        std::vector<int> values;
        int min, max;
    };
    // Twenty values with steps of 1 stand on each side of the 1000, so the jump to it is a rare
    // exception and is left out. In the five-value case two of the four steps are large, and 1000
    // counts.
    std::vector<int> pairs;
    for (int k = 0; k < 10; ++k) pairs.insert(pairs.end(), {10, 11});
    std::vector<int> spiked = pairs;
    spiked.push_back(1000);
    spiked.insert(spiked.end(), pairs.begin(), pairs.end());
    const std::vector<Case> cases = {
        {"a spike among small steps", spiked, 10, 11},
        {"a jump among large steps", {10, 11, 12, 1000, 13}, 10, 1000},
        {"one value", {42}, 42, 42},
        {"equal values", {7, 7, 7}, 7, 7},
        {"the whole int range", {INT_MIN, INT_MAX, INT_MIN, INT_MAX}, INT_MIN, INT_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Waterfall w;
        // Twice as many cells as values, because the values go to the odd columns 1, 3, 5 and so
        // on.
        ASSERT_TRUE(w.setRange(int(c.values.size()) * 2, 1));
        // Every other cell: unflagged cells in between must not count.
        for (size_t i = 0; i < c.values.size(); ++i)
            w.setValueBwd(int(2 * i + 1), 0, 0, c.values[i]);
        int min = 0, max = 0;
        w.getDataRange(min, max, false);
        EXPECT_EQ(min, c.min);
        EXPECT_EQ(max, c.max);
    }
}

TEST(WaterfallBuffers, RecentRangeCoversOnlyThisFrame) {
    Waterfall w;
    ASSERT_TRUE(w.setRange(4, 1));
    w.setValueBwd(0, 0, 0, 100);
    w.setValueBwd(1, 0, 0, 101);
    // Marks the frame boundary: with true, getDataRange looks at the values written after this
    // call, here 5 and 6. With false it still includes the older 100 and 101.
    w.setFull();
    w.setValueBwd(2, 0, 0, 5);
    w.setValueBwd(3, 0, 0, 6);
    int min = 0, max = 0;
    w.getDataRange(min, max, true);
    EXPECT_EQ(min, 5);
    EXPECT_EQ(max, 6);
    w.getDataRange(min, max, false);
    EXPECT_EQ(min, 5);
    EXPECT_EQ(max, 101);
}

TEST(WaterfallView, ZoomStepsAreLimited) {
    Waterfall w;
    ASSERT_TRUE(w.setRange(40, 30));
    // Positive scales multiply and negative ones divide, with fractions dropped: 40 / 3 gives 13
    // and 30 / 20 gives 1. Steps beyond 20 either way are cut to 20, and 0 becomes 1.
    const struct {
        int step, scale, width, height;
    } cases[] = {{25, 20, 800, 600}, {0, 1, 40, 30},   {-1, -1, 40, 30},
                 {-3, -3, 13, 10},   {-99, -20, 2, 1}, {2, 2, 80, 60}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.step);
        w.setScale(c.step);
        EXPECT_EQ(w.getScale(), c.scale);
        EXPECT_EQ(w.size(), QSize(c.width, c.height));
    }
}

TEST(WaterfallView, QuarterTurnsMapDisplayPixelsToCells) {
    Waterfall w;
    ASSERT_TRUE(w.setRange(512, 256));
    // A full turn is 65536, so 16384 is 90 degrees and swaps width and height. The display's top
    // left pixel then shows the last column of row 0.
    w.setRotation(16384);
    EXPECT_EQ(w.getRotation(), 90);
    EXPECT_EQ(w.size(), QSize(256, 512));
    EXPECT_EQ(w.pix2ScanCoord(QPoint(0, 0)), QPoint(511, 0));
    EXPECT_EQ(w.pix2ScanCoord(QPoint(255, 511)), QPoint(0, 255));
    // 60000 is 329 degrees, nearest to a full turn, so the picture is drawn unturned.
    w.setRotation(60000);
    EXPECT_EQ(w.getQuarterTurns(), 0);
    EXPECT_EQ(w.size(), QSize(512, 256));
    EXPECT_EQ(w.pix2ScanCoord(QPoint(3, 4)), QPoint(3, 4));
    // rot * 360 leaves the int range for both extremes, so the expected value is computed in 64
    // bits.
    for (int rot : {INT_MAX, INT_MIN}) {
        w.setRotation(rot);
        EXPECT_EQ(w.getRotation(), int(int64_t(rot) * 360 / 65536));
    }
    // Display and frame transforms are inverse at every turn.
    for (int turn = 0; turn < 4; ++turn) {
        w.setRotation(turn * 16384);
        for (QPoint p : {QPoint(0, 0), QPoint(17, 100), QPoint(200, 3)}) {
            QPoint q = p;
            w.transformCoord(q, false);
            w.transformCoord(q, true);
            EXPECT_EQ(q, p) << turn;
        }
    }
    // The switch lies at 45 degrees past each quarter. 315 gives 4, not 0, so a caller that needs
    // a turn from 0 to 3 has to fold the result itself.
    EXPECT_EQ(calcOrientation(44.0), 0);
    EXPECT_EQ(calcOrientation(45.0), 1);
    EXPECT_EQ(calcOrientation(314.0), 3);
    EXPECT_EQ(calcOrientation(315.0), 4);
}

TEST(WaterfallView, PaintedPictureShowsTheCellOfEveryDisplayPixel) {
    Waterfall w;
    ASSERT_TRUE(w.setRange(12, 7));
    w.setGradation(0, 100);
    fillRamp(w);
    for (int scale : {1, 3, -2}) {
        for (int turn = 0; turn < 4; ++turn) {
            SCOPED_TRACE("scale " + std::to_string(scale) + " turn " + std::to_string(turn));
            w.setScale(scale);
            w.setRotation(turn * 16384);
            // grab renders the widget without showing it. The size assertion comes before the loop
            // because the coordinates are taken from the picture.
            const QImage shot = w.grab().toImage();
            ASSERT_EQ(shot.size(), w.size());
            int wrong = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) {
                    // Goes from display pixel back to cell, so painting and pix2ScanCoord are
                    // tested against each other at each scale and turn. Mismatches are counted to
                    // get one failure per picture instead of one per pixel.
                    const QPoint c = w.pix2ScanCoord(QPoint(x, y));
                    if ((shot.pixel(x, y) | 0xFF000000u) != cell(w, c.x(), c.y())) ++wrong;
                }
            EXPECT_EQ(wrong, 0);
        }
    }
    w.setScale(8);
    w.setRotation(16384);
    guitest::saveScreenshot(&w, QStringLiteral("waterfall-ramp-turned"));
    EXPECT_EQ(guitest::textFitProblems(&w), QStringList{});
}

TEST(WaterfallView, NewValuesRepaintThroughTheThrottleTimer) {
    Waterfall w;
    ASSERT_TRUE(w.setRange(16, 16));
    w.show();
    EXPECT_FALSE(w.repaintPending());
    for (int x = 0; x < 16; ++x) w.setValueBwd(x, 0, 0, x);
    EXPECT_TRUE(w.repaintPending());
    // The timer can fire only while events are processed, so the test has to wait with a limit
    // instead of checking at once.
    bool done = guitest::waitUntil([&] { return !w.repaintPending(); }, 2000);
    EXPECT_TRUE(done);
}

TEST(WaterfallView, ResetClearsFlagsImageAndSelection) {
    Waterfall w;
    ASSERT_TRUE(w.setRange(5, 5));
    w.setValueBwd(1, 1, 5, 80);
    // Attached after the write, so that the single signal counted is the one from reset: mode 0
    // with an empty selection.
    QSignalSpy spy(&w, &Waterfall::selected);
    w.reset();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toInt(), 0);
    EXPECT_TRUE(spy[0][1].value<Waterfall::SelectionList>().isEmpty());
    int v = 0;
    EXPECT_FALSE(w.getValue(1, 1, &v));
    EXPECT_EQ(cell(w, 1, 1), qRgb(0, 0, 0));
}

TEST(WaterfallView, DragAsksForAContainerAndStopsWithoutOne) {
    Waterfall w;
    int asked = 0;
    // The slot leaves the container pointer null, which makes the drag end there. The connection
    // is direct, so asked is already updated when sendEvent returns.
    QObject::connect(&w, &Waterfall::encodeMetadata, [&](QWidget** container) {
        EXPECT_EQ(*container, nullptr);
        ++asked;
    });
    QTest::mousePress(&w, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // For a move, Qt passes NoButton as the changed button and the held ones separately. The held
    // left button makes this a drag; the same move with the right button must not ask again.
    QMouseEvent move(QEvent::MouseMove, QPointF(9, 9), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&w, &move);
    EXPECT_EQ(asked, 1);
    QMouseEvent rightMove(QEvent::MouseMove, QPointF(9, 9), Qt::NoButton, Qt::RightButton,
                          Qt::NoModifier);
    QApplication::sendEvent(&w, &rightMove);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(w.get3DImage().isNull());
}

}  // namespace

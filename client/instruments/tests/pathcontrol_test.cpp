/*
 * Drives a path editor as a user and a server would, then checks what it shows, saves, reads and
 * sends. Plain tests call the static parsers and the line reader directly; fixture tests feed one
 * control through ack() and compare sets(), whose entries read "address,index=value". A path is
 * held as points plus a mode: a positive mode counts the points, -1 marks a grid with three
 * corners, 0 means no path. sets() empties its record when read, so each call covers the time
 * since the one before. Dialogs must be alive whenever a button opens a modal dialog.
 */
#include "client/instruments/pathcontrol.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>

#include "base/testkit/scratchdir.h"
#include "base/testkit/tracecapture.h"
#include "client/controls/tests/onlinecontrol.h"
#include "client/instruments/textlines.h"
#include "util/led.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"

using Lines = std::vector<std::string>;
using Point = PathControl::Point;

namespace {

// The values run on from 500 in the order of the name table in SetUp, which numbers its entries by
// counting. A new entry has to go into both at the same place, or the expected texts such as
// "504,0=2" point at the wrong name. PathControlAddr has its suffix because PathControl is already
// the class under test.
enum Addr {
    CoordX = 500,
    CoordY,
    GridPointsX,
    GridPointsY,
    PathMode,
    PathCoordX,
    PathCoordY,
    PathPrepare,
    PathControlAddr,
    PathStatus,
    PathOriginX,
    PathOriginY,
};

// A file that cannot be opened gives "<missing>" and not an empty text, so a comparison can tell a
// file that was never written from an empty one.
QString readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString("<missing>");
}

// What the user saw of the modal seam: the file dialogs' titles and filters and the
// message boxes' titles and texts.
struct Dialogs {
    QString file;  // the path the file dialog answers with; empty cancels
    QStringList seen;
    QStringList boxes;
    // The responder writes into the members above through this, so it is declared last: it is
    // built after them and destroyed before them. Any request that is not a message box is taken
    // for a file dialog. The choices are joined by commas, which puts a dialog's filter behind its
    // title in one comparable text.
    QthResponderScope scope{[this](QthModalRequest& r) {
        if (r.kind == QthModalRequest::MessageBox) {
            boxes << r.title + "|" + r.text;
            r.clickButton(QMessageBox::Ok);
            return;
        }
        seen << r.title + "|" + r.choices.join(",");
        if (!file.isEmpty()) r.selectFiles({file});
    }};
};

class PathControlOnline : public OnlineControlTest {
protected:
    void SetUp() override {
        OnlineControlTest::SetUp();
        auto* box = new QVBoxLayout(&panel);
        c = new PathControl("Path", &panel);
        box->addWidget(c->widget);
        wire(*c);
        // The order is that of Addr, because the loop below hands out addresses by counting up
        // from CoordX. The tests use the four coordinate entries with -1 at many indexes, and the
        // entries with 0 at index 0 alone.
        const std::pair<const char*, int> names[] = {
            {"CoordX", -1},     {"CoordY", -1},     {"GridPointsX", 0}, {"GridPointsY", 0},
            {"PathMode", 0},    {"PathCoordX", -1}, {"PathCoordY", -1}, {"PathPrepare", 0},
            {"PathControl", 0}, {"PathStatus", 0},  {"PathOriginX", 0}, {"PathOriginY", 0},
        };
        int address = CoordX;
        for (const auto& n : names) c->addAddress(n.first, address++, n.second);
        panel.show();
    }
    // The server reports a path of these points.
    void havePath(const std::vector<Point>& points, int mode) {
        for (size_t i = 0; i < points.size(); ++i) {
            ack(CoordX, static_cast<int>(i), points[i].x);
            ack(CoordY, static_cast<int>(i), points[i].y);
        }
        // The mode goes out last because the list is rebuilt when a mode arrives, from the points
        // held at that moment. Coordinates that came after it would stay out of the list until the
        // next one.
        ack(PathMode, 0, mode);
    }
    // Loads content through the load button.
    Lines load(const std::string& content) {
        // The name has no extension, and loading uses it as chosen; adding ".txt" is a matter of
        // saving alone.
        scratch.write("path", content);
        Dialogs d;
        d.file = QString::fromStdString(scratch.path()) + "/path";
        c->loadButton()->click();
        // An error box fails the test here, so this helper is just for files that can be opened.
        // The tests of failing files click the load button themselves.
        EXPECT_EQ(d.boxes, QStringList{});
        return sets();
    }

    testkit::ScratchDir scratch;
    QWidget panel;
    PathControl* c = nullptr;
};

}  // namespace

// ---- units and lines ----

TEST(PathFileUnits, NumbersRoundToTheNearestUnitAndShowTheUnitsDecimals) {
    // The factor is the number of picometres in the file's unit, and one internal unit is 10 pm.
    // So -0.015 nm is -15 pm or -1.5 units and becomes -2: halves go away from zero, as 25 pm
    // becomes 3. Going back, -2 units are -20 pm, shown as "-0.020". The decimals follow the unit:
    // none for pm, three for nm, six for um, nine for mm.
    struct Case {
        int factor;
        double value;
        int32_t internal;
        const char* shown;  // of internal
    } cases[] = {
        {1000, -0.015, -2, "-0.020"},
        {1000, -0.0149, -1, "-0.010"},
        {1000, 2.01, 201, "2.010"},  // 200.99999999999997 units
        {1000, 1.5, 150, "1.500"},
        {1, 25, 3, "30"},
        {1, 24, 2, "20"},
        {1000000, 0.001, 100, "0.001000"},
        {1000000000, 1e-6, 100, "0.000001000"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.value);
        int32_t n = 0;
        ASSERT_TRUE(PathControl::valueToPm(k.value, k.factor, &n));
        EXPECT_EQ(n, k.internal);
        EXPECT_EQ(PathControl::valueToStr(PathControl::pmToValue(n, k.factor), k.factor), k.shown);
    }
    // The 7 is a marker: a refused value, too large or not a number, must leave the output as it
    // was.
    int32_t n = 7;
    EXPECT_FALSE(PathControl::valueToPm(1e9, 1000, &n));  // 1e11 units do not fit 32 bits
    EXPECT_FALSE(PathControl::valueToPm(std::nan(""), 1000, &n));
    EXPECT_EQ(n, 7);
    EXPECT_EQ(PathControl::UnitToStr(1000000), "um");
    // 10 is the factor of none of the units, and such a factor gives an empty text.
    EXPECT_EQ(PathControl::UnitToStr(10), "");
}

TEST(PathFileUnits, UnitLineNeedsTheKeywordBeforeItsFirstColon) {
    // The word before the first colon and the unit after it are trimmed and compared without case,
    // but whole, so "Units" does not pass. Text from a second colon on is ignored, which makes
    // "mm: old" read as mm.
    struct Case {
        const char* line;
        bool ok;
        int factor;
    } cases[] = {
        {"Unit: nm", true, 1000},
        {" unit :  UM ", true, 1000000},
        {"Unit: mm: old", true, 1000000000},
        {"Unit: pm", true, 1},
        {"Unit: km", false, 7},
        {"Units: nm", false, 7},
        {"Unit nm", false, 7},
        {"1.5; 2", false, 7},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        // Set anew for each line, so that a refused line is seen to leave the caller's factor
        // alone.
        int factor = 7;
        EXPECT_EQ(PathControl::CheckStrUnit(k.line, &factor), k.ok);
        EXPECT_EQ(factor, k.factor);
    }
}

TEST(PathFileUnits, PointLinesSplitAtTheFirstSemicolonAndTagsAtTheFirstColon) {
    Point p;
    QString tag;
    EXPECT_TRUE(PathControl::getCoordinates(" 1.5 ;-2 ", 1000, &p));
    EXPECT_EQ(p, (Point{150, -200}));
    // The split at the first semicolon leaves "2; 3" for y, which is no number. In the two lines
    // after it x fails in the same way, once for its decimal comma and once for the tag in front.
    EXPECT_FALSE(PathControl::getCoordinates("1.5; 2; 3", 1000, &p));
    EXPECT_FALSE(PathControl::getCoordinates("1,5; 2", 1000, &p));
    EXPECT_FALSE(PathControl::getCoordinates("x: 1; 2", 1000, &p));
    // The tag ends at the first colon, inner spaces included, and the coordinates end at the
    // second, so ": old" is dropped. A line without a colon has no tag and is refused.
    EXPECT_TRUE(PathControl::getTaggedCoordinates("Top Left: 1; 2: old", 1000, &tag, &p));
    EXPECT_EQ(tag, "Top Left");
    EXPECT_EQ(p, (Point{100, 200}));
    EXPECT_FALSE(PathControl::getTaggedCoordinates("1; 2", 1000, &tag, &p));
}

TEST(TextLineReader, DropsLineEndsAndCutsLongLinesIntoPieces) {
    QByteArray bytes = "one\r\n";
    bytes += QByteArray(98, 'a') + "\n";  // fills a whole piece; its line end follows alone
    bytes += QByteArray(100, 'b') + "\n";
    // The length is given because a QByteArray made from the bare literal would end at the NUL,
    // and the reader would never meet one.
    bytes += QByteArray("nul\0tail\n", 9);
    bytes += "last";
    QBuffer in(&bytes);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    TextLineReader r(in);
    QString line;
    std::vector<std::pair<int, QString>> got;
    while (r.next(&line)) got.emplace_back(r.lineNumber(), line);
    // A piece holds at most 98 characters. The 100 b's therefore come as 98 and 2, both under line
    // number 3, while the line end left over after the 98 a's yields neither an empty line nor an
    // extra number. Text behind a NUL is dropped up to the line's end, and a last line needs no
    // line end.
    const std::vector<std::pair<int, QString>> expected = {
        {1, "one"}, {2, QString(98, 'a')}, {3, QString(98, 'b')}, {3, "bb"},
        {4, "nul"}, {5, "last"},
    };
    EXPECT_EQ(got, expected);
}

// ---- the file ----

TEST_F(PathControlOnline, SavedPathHoldsWhatTheListShows) {
    // The control starts in nm, so 150 units are 1500 pm and show as 1.500. The saved file must
    // equal the list line by line.
    havePath({{150, -225}}, 1);
    EXPECT_EQ(c->listLines(), (QStringList{"Path", "Unit: nm", "1.500; -2.250"}));
    Dialogs d;
    const QString base = QString::fromStdString(scratch.path());
    d.file = base + "/saved";
    c->saveButton()->click();
    EXPECT_EQ(d.seen, QStringList{"Choose a File|Path Description (*.txt)"});
    EXPECT_EQ(readFile(base + "/saved.txt"), "Path\nUnit: nm\n1.500; -2.250\n");
    EXPECT_EQ(d.boxes, QStringList{});
    // Saving is local: nothing may go to the server.
    EXPECT_EQ(sets(), Lines{});
}

TEST_F(PathControlOnline, SaveNameGetsTxtOnlyWhenThePathHoldsNoFullStop) {
    havePath({{1, 2}}, 1);
    const QString base = QString::fromStdString(scratch.path());
    ASSERT_TRUE(QDir(base).mkdir("a.d"));
    // The whole path is searched for a full stop, not just the file name, so the folder "a.d" is
    // enough to keep "bare" without an extension. The first case relies on a scratch path that
    // holds no full stop itself.
    struct Case {
        QString chosen, written;
    } cases[] = {
        {base + "/plain", base + "/plain.txt"},
        {base + "/own.path", base + "/own.path"},
        {base + "/a.d/bare", base + "/a.d/bare"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.chosen.toStdString());
        Dialogs d;
        d.file = k.chosen;
        c->saveButton()->click();
        EXPECT_EQ(readFile(k.written), "Path\nUnit: nm\n0.010; 0.020\n");
    }
}

TEST_F(PathControlOnline, SavingOverAReadOnlyFileShowsAnErrorAndKeepsTheFile) {
    havePath({{1, 2}}, 1);
    const QString file = QString::fromStdString(scratch.path()) + "/kept.txt";
    scratch.write("kept.txt", "Path\nUnit: um\n1; 2\n");
    // The open for writing has to fail on permissions, which presumes that the tests run as a user
    // bound by them; a superuser could open the file all the same.
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    Dialogs d;
    d.file = file;
    c->saveButton()->click();
    // Asserted and not just expected, because the next line reads the first entry.
    ASSERT_EQ(d.boxes.size(), 1);
    EXPECT_TRUE(d.boxes[0].startsWith("I/O Error|I/O error: Can't open file\n" + file))
        << d.boxes[0].toStdString();
    EXPECT_EQ(readFile(file), "Path\nUnit: um\n1; 2\n");
    // A folder that does not exist fails the same way.
    d.boxes.clear();
    d.file = QString::fromStdString(scratch.path()) + "/none/p.txt";
    c->saveButton()->click();
    ASSERT_EQ(d.boxes.size(), 1);
    EXPECT_TRUE(d.boxes[0].startsWith("I/O Error|")) << d.boxes[0].toStdString();
}

// At 100 units per nm, -0.014 is -1.4 units and is sent as -1, and -2.25 as -225. The count
// follows the points, so a receiver has them all when it learns how many there are. No ack is
// played here: the control takes the points, the mode and the list from the file at once. The list
// shows the rounded value, -0.010, and not the text of the file.
TEST_F(PathControlOnline, LoadingSendsEachPointThenTheCount) {
    EXPECT_EQ(load("path\nUnit: nm\n-0.014; 2\r\n1.5;-2.25\n"),
              (Lines{"500,0=-1", "501,0=200", "500,1=150", "501,1=-225", "504,0=2"}));
    EXPECT_EQ(c->getPathMode(), 2);
    EXPECT_EQ(c->getPoints(), (std::vector<Point>{{-1, 200}, {150, -225}}));
    EXPECT_EQ(c->listLines(), (QStringList{"Path", "Unit: nm", "-0.010; 2.000", "1.500; -2.250"}));
}

TEST_F(PathControlOnline, KeywordIsMatchedWithoutCaseButWhole) {
    // "PATH" reads a path although the control held none.
    EXPECT_EQ(load("PATH\nUnit: um\n1; 2\n"), (Lines{"500,0=100000", "501,0=200000", "504,0=1"}));
    // The file's unit stays with the control after loading. One um is 1000000 pm, which is why the
    // 1 above went out as 100000 units.
    EXPECT_EQ(c->getUnitFactor(), 1000000);
    // "Path " is no keyword: the grid the control now holds decides the form.
    ack(PathMode, 0, -1);
    EXPECT_EQ(load("Path \nUnit: nm\nPoints X: 4\n"), (Lines{"502,0=4", "504,0=-1"}));
    EXPECT_EQ(c->getGridPointsX(), 4);
    // With no path held, nothing is read and the count goes out unchanged.
    ack(PathMode, 0, 0);
    EXPECT_EQ(load("Path \nUnit: nm\n1; 2\n"), (Lines{"504,0=0"}));
}

TEST_F(PathControlOnline, SkippedLinesAreTracedWithFileAndLine) {
    testkit::TraceCapture trace;
    // The second line is used up as the unit line even though it holds a good point, so "1; 2" is
    // lost and the unit stays nm. Skipped lines leave no gap in the indexes: "7;8" is sent at
    // index 1, right after "3; 4".
    EXPECT_EQ(load("Path\n1; 2\n3; 4\n\nx: 5; 6\njunk\n7;8\n"),
              (Lines{"500,0=300", "501,0=400", "500,1=700", "501,1=800", "504,0=2"}));
    const std::string file = scratch.path() + "/path";
    for (const char* expected : {"line 2 is no unit line", "line 4 is blank", "line 5 is tagged",
                                 "line 6 holds no point"}) {
        EXPECT_TRUE(trace.contains("Path file " + file + " " + std::string(expected) + ", skipped"))
            << expected << "\n"
            << trace.text();
    }
    EXPECT_EQ(trace.count(", skipped"), 4);
}

TEST_F(PathControlOnline, AtMostTwoHundredPointsAreTaken) {
    testkit::TraceCapture trace;
    std::string content = "Path\nUnit: pm\n";
    // In pm one step of 10 is one unit, so point i has x = i and its value can be read off the
    // record.
    for (int i = 0; i < 205; ++i) content += std::to_string(i * 10) + "; 0\n";
    const Lines sent = load(content);
    // Two sends for each of 200 points and one for the count make 401. The entry at 398 is thus x
    // of point 199, the last one taken; asserting the size keeps the indexes below in range.
    ASSERT_EQ(sent.size(), 401u);
    EXPECT_EQ(sent[398], "500,199=199");
    EXPECT_EQ(sent[400], "504,0=200");
    EXPECT_EQ(c->getPoints().size(), 200u);
    EXPECT_TRUE(trace.contains("has more than 200 points")) << trace.text();
}

TEST_F(PathControlOnline, GridCornersGoToTheirOwnIndexes) {
    // The tag decides the index, 0 for bottom left, 1 for bottom right and 2 for top left, while
    // the sends follow the order of the lines. A count that is no number is sent as 0. The list
    // puts the corners in index order, whatever the order in the file.
    EXPECT_EQ(load("Grid\nUnit: nm\nPoints X: 3\nPoints Y: x\nTop Left: 0; 2\n"
                   "Bottom Left: 0; 0\nBottom Right: 3;0"),
              (Lines{"502,0=3", "503,0=0", "500,2=0", "501,2=200", "500,0=0", "501,0=0",
                     "500,1=300", "501,1=0", "504,0=-1"}));
    EXPECT_EQ(c->getPathMode(), -1);
    EXPECT_EQ(c->getPoints(), (std::vector<Point>{{0, 0}, {300, 0}, {0, 200}}));
    EXPECT_EQ(
        c->listLines(),
        (QStringList{"Grid", "Unit: nm", "Points X: 3", "Points Y: 0", "Bottom Left: 0.000; 0.000",
                     "Bottom Right: 3.000; 0.000", "Top Left: 0.000; 2.000"}));
}

TEST_F(PathControlOnline, FileThatCannotBeOpenedShowsAnErrorAndSendsNothing) {
    // A path is held beforehand so that a failed load can be seen to leave its mode alone.
    havePath({{1, 2}}, 1);
    Dialogs d;
    d.file = QString::fromStdString(scratch.path()) + "/missing.txt";
    c->loadButton()->click();
    EXPECT_EQ(d.boxes,
              QStringList{"I/O Error|I/O error: Can't open file\n" + d.file + "\nfor reading"});
    EXPECT_EQ(sets(), Lines{});
    EXPECT_EQ(c->getPathMode(), 1);
    // A FIFO without a writer is refused at once instead of blocking.
    d.boxes.clear();
    d.file = QString::fromStdString(scratch.path()) + "/fifo.txt";
    // The owner may read the FIFO, so its permissions are not what makes the load fail.
    ASSERT_EQ(mkfifo(qPrintable(d.file), 0600), 0);
    c->loadButton()->click();
    EXPECT_EQ(d.boxes,
              QStringList{"I/O Error|I/O error: Can't open file\n" + d.file + "\nfor reading"});
    EXPECT_EQ(sets(), Lines{});
    // Cancelled dialogs change nothing either.
    d.file.clear();
    c->loadButton()->click();
    c->saveButton()->click();
    // Four file dialogs were opened: for the missing file, for the FIFO and the two cancelled
    // ones. The single box left is the FIFO's, since the list was cleared before it.
    EXPECT_EQ(d.seen.size(), 4);
    EXPECT_EQ(d.boxes.size(), 1);
    EXPECT_EQ(sets(), Lines{});
}

// ---- values from the server ----

TEST_F(PathControlOnline, CountsAndPointsFromTheServer) {
    // A count above the limit is cut to 200 and not refused.
    ack(PathMode, 0, 250);
    EXPECT_EQ(c->getPathMode(), 200);
    std::vector<Point> ten;
    for (int i = 0; i < 10; ++i) ten.push_back({i, -i});
    havePath(ten, 10);
    // A lower count drops the points beyond it. Five lines are then listed: keyword, unit and
    // three points.
    ack(PathMode, 0, 3);
    EXPECT_EQ(c->getPoints(), (std::vector<Point>{{0, 0}, {1, -1}, {2, -2}}));
    EXPECT_EQ(c->listLines().size(), 5);

    ack(PathMode, 0, 2);
    // Only two points are left, so a value for index 5 makes the list grow to six. The gap is
    // filled with zeros, not with the old {2, -2}, which proves that the trimmed points were
    // really gone.
    ack(CoordX, 5, 77);
    EXPECT_EQ(c->getPoints(),
              (std::vector<Point>{{0, 0}, {1, -1}, {0, 0}, {0, 0}, {0, 0}, {77, 0}}));
    // Valid indexes run from 0 to 199; one beyond either end is ignored and adds no point.
    ack(CoordX, 200, 5);
    ack(CoordY, -1, 5);
    EXPECT_EQ(c->getPoints().size(), 6u);
    EXPECT_EQ(c->listLines().size(), 4);  // shown at the next count only
    EXPECT_EQ(sets(), Lines{});
}

TEST_F(PathControlOnline, StatusLedFollowsTheSignOfPathStatus) {
    // Before any status has come the LED is red, the same as for a negative status.
    EXPECT_EQ(c->getStatusLed()->getColor(), Led::red);
    const std::pair<int, int> cases[] = {{-5, Led::red}, {0, Led::off}, {7, Led::green}};
    for (const auto& k : cases) {
        ack(PathStatus, 0, k.first);
        EXPECT_EQ(c->getStatusLed()->getColor(), k.second) << k.first;
    }
}

// ---- start, stop, clear ----

TEST_F(PathControlOnline, StartSendsThePointsRelativeToTheOriginThenPrepareAndCount) {
    // The origin is subtracted from each point before it goes to the PathCoord addresses: 100 - 10
    // = 90 and 200 - 20 = 180. The points held stay absolute. Address 508, which carries the mode,
    // comes last, after the points and the prepare flag.
    ack(PathOriginX, 0, 10);
    ack(PathOriginY, 0, 20);
    havePath({{100, 200}, {300, 400}}, 2);
    c->startButton()->click();
    EXPECT_EQ(sets(),
              (Lines{"505,0=90", "506,0=180", "505,1=290", "506,1=380", "507,0=1", "508,0=2"}));
    c->stopButton()->click();
    EXPECT_EQ(sets(), (Lines{"508,0=0"}));
}

TEST_F(PathControlOnline, StartInGridModeSendsTheCountsFirst) {
    ack(GridPointsX, 0, 4);
    ack(GridPointsY, 0, 5);
    // No origin was reported, so it counts as 0 and the three corners go out unchanged.
    havePath({{0, 0}, {100, 0}, {0, 100}}, -1);
    c->startButton()->click();
    EXPECT_EQ(sets(), (Lines{"502,0=4", "503,0=5", "505,0=0", "506,0=0", "505,1=100", "506,1=0",
                             "505,2=0", "506,2=100", "507,0=1", "508,0=-1"}));
}

TEST_F(PathControlOnline, StartSendsNothingWithoutAPathOrWithoutItsPoints) {
    c->startButton()->click();
    EXPECT_EQ(sets(), Lines{});
    // A count that came before its points, as after a reconnection.
    ack(CoordX, 0, 5);
    ack(PathMode, 0, 2);
    c->startButton()->click();
    ack(PathMode, 0, -3);
    c->startButton()->click();
    EXPECT_EQ(sets(), Lines{});
}

// Clearing sends the zero count alone; no coordinates are sent. The list empties at once.
TEST_F(PathControlOnline, ClearSendsAZeroCountAndEmptiesTheList) {
    havePath({{1, 2}, {3, 4}}, 2);
    c->clearButton()->click();
    EXPECT_EQ(sets(), (Lines{"504,0=0"}));
    EXPECT_EQ(c->listLines(), QStringList{});
    EXPECT_EQ(c->getPoints().size(), 2u);  // until the server's echo trims them
    ack(PathMode, 0, 0);
    EXPECT_EQ(c->getPoints().size(), 0u);
}

TEST_F(PathControlOnline, Screenshot) {
    // Long entries are chosen to test the width: -12345 units show as -123.450 and 500000 as
    // 5000.000.
    havePath({{150, -225}, {-12345, 67800}, {500000, 250}}, 3);
    ack(PathStatus, 0, 1);
    panel.resize(260, 320);
    EXPECT_TRUE(guitest::waitUntil([&] { return panel.isVisible(); }));
    EXPECT_EQ(guitest::textFitProblems(&panel), QStringList{});
    QListWidget* list = c->getListWidget();
    // The view must be as wide as its widest row, or points would be cut off or need scrolling.
    EXPECT_GE(list->viewport()->width(), list->sizeHintForColumn(0));
    EXPECT_TRUE(guitest::saveScreenshot(&panel, "pathcontrol"));
}

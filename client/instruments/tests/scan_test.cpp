/*
 * Drives the scan panel the way a server and a user would, and checks which SETs come out and what
 * the canvas shows. The fixture registers names with addresses, wires the panel to a fake
 * controller and feeds values in through tell(); clicks, menu answers and canvas signals play the
 * user. sets() returns what was sent since its previous call, so a test has to collect or drain
 * earlier traffic before it compares. A sent value is not echoed by itself: the panel keeps
 * working from the last value told until the test tells a new one. Lithography paths travel as
 * array blocks, which blocks() takes apart.
 */
#include "client/instruments/scan.h"

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/testkit/scratchdir.h"
#include "client/controls/tests/onlinecontrol.h"
#include "client/instruments/scanwidget.h"
#include "client/instruments/shape.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"

namespace {

// The panel's "Connect" entries: name, address; the path-mode points take any index.
struct Named {
    const char* name;
    int address;
};
// These numbers are used again as literals: SetUp() gives 60 and 61 the any-index treatment, and
// blocks() filters on 499 to 502. Renumbering an entry here means changing those places too.
const Named kNames[] = {
    {"OriginX", 16},       {"OriginY", 17},     {"RangeX", 18},      {"RangeY", 19},
    {"Rotation", 24},      {"JumpRotate", 25},  {"CovOrigX", 30},    {"CovOrigY", 31},
    {"CovSizeX", 32},      {"CovSizeY", 33},    {"Unipolar", 34},    {"Square", 35},
    {"AuxActive", 36},     {"ScannerPosX", 37}, {"ScannerPosY", 38}, {"PixelSize", 39},
    {"LineFreq", 40},      {"ScanState", 257},  {"LithoEnable", 41}, {"LithoCmd", 499},
    {"LithoPar0", 500},    {"LithoPar1", 501},  {"LithoPar2", 502},  {"DriftX", 42},
    {"DriftY", 43},        {"DriftEnable", 44}, {"Saturation", 45},  {"PathStartX", 46},
    {"PathStartY", 47},    {"PathStopX", 48},   {"PathStopY", 49},   {"PathStepX", 50},
    {"PathStepY", 51},     {"PathModeX", 60},   {"PathModeY", 61},   {"PathModeGridX", 62},
    {"PathModeGridY", 63}, {"PathMode", 64},    {"CoordMoveX", 65},  {"CoordMoveY", 66},
    {"CoordMoveCmd", 67},
};

// An unknown name records a failure and yields -1, so a typo in a test fails it without stopping
// it; the lines that follow then work with address -1.
int addressOf(const std::string& name) {
    for (const Named& n : kNames)
        if (name == n.name) return n.address;
    ADD_FAILURE() << "no address named " << name;
    return -1;
}

// "Name=value" for a SET that reached the controller.
std::string set(const std::string& name, int value) {
    // The index is fixed at 0, so set("RangeX", 476) gives "18,0=476". Array traffic is compared
    // through blocks() instead.
    return std::to_string(addressOf(name)) + ",0=" + std::to_string(value);
}

// Well-formed and of the right kind but holding no shape, so loading it gets past the XML reader
// and ends in the "No shapes found" message.
const char* const kNoShapes = "<?xml version=\"1.0\"?>\n<ShapeFile Version=\"2\">\n</ShapeFile>\n";

class ScanOnline : public OnlineControlTest {
protected:
    // The names must have their addresses before the controls are used, and the window must be
    // exposed before tests take positions and sizes from the canvas. If the exposure check fails,
    // gtest skips the test body, so the canvas pointer left null is not touched.
    void SetUp() override {
        OnlineControlTest::SetUp();
        auto* box = new QVBoxLayout(&panel);
        scan = new Scan(&panel, 4);
        box->addWidget(scan->widget);
        for (const Named& n : kNames) {
            // PathModeX and PathModeY are arrays with one element per point, so they are
            // registered with -1 for any index; the other names answer to index 0 alone.
            const bool anyIndex = n.address == 60 || n.address == 61;
            scan->addAddress(n.name, n.address, anyIndex ? -1 : 0);
        }
        wire(*scan);
        panel.resize(520, 420);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        canvas = scan->getCanvas();
    }

    // Plays the server reporting a value, which is how the panel learns its state. It sends
    // nothing on the panel's behalf, so it adds no line of its own to what a test expects from
    // sets().
    void tell(const std::string& name, int value, int index = 0) {
        ack(addressOf(name), index, value);
    }
    // A complete geometry: unipolar coverage (0, 0) size (1000, 800), a 400 x 400
    // range in its middle.
    void geometry(bool unipolar = true) {
        tell("Unipolar", unipolar ? 1 : 0);
        tell("CovOrigX", 0);
        tell("CovOrigY", 0);
        tell("CovSizeX", 1000);
        tell("CovSizeY", 800);
        tell("RangeX", 400);
        tell("RangeY", 400);
        // The middle depends on the mode: unipolar coverage starts at its origin, so the centre is
        // 1000 / 2 = 500 and 800 / 2 = 400, while bipolar coverage lies around zero and its centre
        // is (0, 0).
        tell("OriginX", unipolar ? 500 : 0);
        tell("OriginY", unipolar ? 400 : 0);
    }
    void click(Scan::Button b) { OnlineControlTest::click(scan->getButton(b)); }
    QString write(const QString& name, const std::string& text) {
        const QString path = QString::fromStdString(scratch.path()) + "/" + name;
        // The file is closed when f goes out of scope on return, so its content is on disk before
        // the caller passes the path to loadShape(). The text is written as a C string and ends at
        // its first null byte.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.c_str());
        return path;
    }
    // The data words of the SET blocks the controller received, by address.
    std::map<int, std::vector<int32_t>> blocks() {
        sets();  // everything sent so far has arrived
        std::map<int, std::vector<int32_t>> out;
        // The fake keeps what it received since the start of the test, and a later block for an
        // address replaces the earlier one in the map. After several loads the result therefore
        // describes the last path sent.
        for (const std::vector<uint8_t>& b : fake.receivedBytes()) {
            // Five header words and at least one data word make 6 * 4 = 24 bytes; anything shorter
            // carries no data and would make the word accesses below run past the end.
            if (b.size() < 24) continue;
            std::vector<int32_t> w(b.size() / 4);
            // Copying the bytes into a vector of words avoids reading 32-bit values from a byte
            // buffer that need not be aligned for them. Bytes beyond the last full word are
            // dropped by the division above.
            std::memcpy(w.data(), b.data(), w.size() * 4);
            if (w[1] != UC_SET || w[2] < 499 || w[2] > 502) continue;
            out[w[2]] = std::vector<int32_t>(w.begin() + 5, w.end());
        }
        return out;
    }

    testkit::ScratchDir scratch;
    QWidget panel;
    Scan* scan = nullptr;
    ScanWidget* canvas = nullptr;
};

// A path file of n moves.
std::string moves(int n) {
    // X cycles through 0 to 49, so a command's place in a long path can be checked from its value.
    // The panel holds hundredths: Y="1" arrives as 100 and Speed="2" as 200.
    std::string text = "<?xml version=\"1.0\"?>\n<LithPath Version=\"2\">\n";
    for (int i = 0; i < n; ++i)
        text += "<Move X=\"" + std::to_string(i % 50) + "\" Y=\"1\" Speed=\"2\"/>\n";
    return text + "</LithPath>\n";
}

}  // namespace

TEST(ScanBuild, TwelveSquareButtonsWithTheirTipsInOneColumn) {
    QWidget panel;
    auto* box = new QVBoxLayout(&panel);
    Scan scan(&panel, 4);
    box->addWidget(scan.widget);
    panel.resize(400, 500);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const QString keeps = "\n(doesn't change scan range)";
    // The order follows the Scan::Button enumeration, since the loop below uses one index for
    // both. A button added without a tip leaves an empty string here, and the comparison fails.
    const QString tips[Scan::ButtonCount] = {
        "Enlarge scan range by 19%",   "Shrink scan range by 19%",
        "Maximize scan range",         QString::fromUtf8("Rotate scan range by 90\xC2\xB0"),
        "Move scan range home",        "Load shape for lithography",
        "Clear shape for lithography", "Zoom in display" + keeps,
        "Zoom out display" + keeps,    "Zoom out display to minimum" + keeps,
        "Adjust display zoom" + keeps, "Use measurement mouse cursor, no manipulation tools",
    };
    // The expected size is taken from a plain button of the current style, so the test does not
    // depend on one platform's button height.
    const int side = QPushButton().sizeHint().height();
    // Enlarge, Shrink, Maximize, Rotate, Home, Load, Clear, then (after the
    // stretch) the zoom buttons and the pointer, top to bottom.
    int lastY = -1;
    for (int b = 0; b < Scan::ButtonCount; ++b) {
        SCOPED_TRACE(b);
        QPushButton* button = scan.getButton(Scan::Button(b));
        EXPECT_EQ(button->toolTip(), tips[b]);
        EXPECT_TRUE(button->text().isEmpty());
        EXPECT_FALSE(button->icon().isNull());
        EXPECT_EQ(button->size(), QSize(side, side));
        EXPECT_EQ(button->isCheckable(), b == Scan::Pointer);
        if (b == Scan::LoadShape || b == Scan::ClearShape) {
            EXPECT_TRUE(button->isHidden());  // until the panel asks for the tools
            // A hidden widget gets no place from the layout, so its y() says nothing about the
            // order and is left out of the top-to-bottom check.
            continue;
        }
        EXPECT_GT(button->y(), lastY);
        lastY = button->y();
    }
    // Load and Clear are still hidden here, so without the stretch Zoom in would sit right below
    // Home. A distance of more than three button sides shows that the stretch separates the two
    // groups.
    EXPECT_GT(scan.getButton(Scan::ZoomIn)->y() - scan.getButton(Scan::Home)->y(), 3 * side);
    scan.showLithoTools(true);
    EXPECT_FALSE(scan.getButton(Scan::LoadShape)->isHidden());
    EXPECT_FALSE(scan.getButton(Scan::ClearShape)->isHidden());
    EXPECT_GT(scan.getCanvas()->width(), 300);
}

TEST(ScanBuild, TheContextMenuOffersItsEntriesInOrder) {
    QWidget panel;
    Scan scan(&panel, 4);
    QStringList seen;
    // The responder only records the choices and triggers none, so opening the menu has no other
    // effect. Entries of a submenu appear with their parent's title in front, as in "Zoom > Zoom
    // in".
    QthResponderScope answer([&](QthModalRequest& r) { seen = r.choices; });
    scan.popupMenu(QPoint(10, 10));
    const QStringList common = {"Enlarge", "Shrink",       "Rotate",          "Maximize",
                                "Home",    "Point Cursor", "Move Origin Here"};
    const QStringList tail = {
        "Clear Decoration", "Zoom",        "Zoom > Zoom in", "Zoom > Zoom out", "Zoom > Zoom max",
        "Zoom > Zoom auto", "DetachWindow"};
    EXPECT_EQ(seen, common + tail);
    scan.showLithoTools(true);
    scan.popupMenu(QPoint(10, 10));
    // The lithography entries go between the common ones and the tail, and appear only after
    // showLithoTools(true).
    EXPECT_EQ(seen, common + QStringList({"Load Shape...", "Clear Shape"}) + tail);
}

TEST_F(ScanOnline, EnlargeAndShrinkStepThePixelSizeKeepingItsFraction) {
    geometry();
    tell("PixelSize", 100);
    click(Scan::Enlarge);
    EXPECT_EQ(sets(), (Lines{set("PixelSize", 119)}));
    tell("PixelSize", 119);  // the server's echo
    // The echo carries the rounded 119, yet the panel keeps its exact 118.92. The next step shows
    // why: 118.92 * 1.1892 is 141.4 and sends 141, while starting from 119 would give 141.5 and
    // send 142, so repeated steps would drift.
    EXPECT_NEAR(scan->getPixelSize(), 118.92, 0.005);
    click(Scan::Enlarge);
    EXPECT_EQ(sets(), (Lines{set("PixelSize", 141)}));

    struct Case {
        int pixelSize;
        Scan::Button button;
        int sent;
    };
    // At the small end rounding alone would stall: 2 * 1.1892 = 2.38 rounds back to 2, so Enlarge
    // moves at least one step, to 3. Shrinking 1 gives 0.84, which stays at 1 and never reaches
    // zero. In the ordinary case 100 / 1.1892 = 84.09 sends 84.
    const Case cases[] = {{2, Scan::Enlarge, 3}, {1, Scan::Shrink, 1}, {100, Scan::Shrink, 84}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pixelSize);
        tell("PixelSize", k.pixelSize);
        click(k.button);
        EXPECT_EQ(sets(), (Lines{set("PixelSize", k.sent)}));
    }
}

TEST_F(ScanOnline, WithoutAPixelSizeTheRangeItselfIsScaled) {
    geometry();
    click(Scan::Enlarge);
    EXPECT_EQ(sets(), (Lines{set("RangeX", 476), set("RangeY", 476)}));
    // No echo of 476 was told, so the range is still 400 and Shrink sends 400 / 1.1892 = 336. Had
    // the panel adopted its own request, it would have come back to 400.
    click(Scan::Shrink);
    EXPECT_EQ(sets(), (Lines{set("RangeX", 336), set("RangeY", 336)}));
}

TEST_F(ScanOnline, HomeAndMaximizeUseTheCoverage) {
    geometry(true);
    click(Scan::Home);
    EXPECT_EQ(sets(), (Lines{set("OriginX", 500), set("OriginY", 400)}));
    click(Scan::Maximize);
    // The expected order is part of the check: rotation is reset and the origin centred before the
    // range grows, and RangeY goes ahead of RangeX.
    EXPECT_EQ(sets(), (Lines{set("Rotation", 0), set("OriginX", 500), set("OriginY", 400),
                             set("RangeY", 800), set("RangeX", 1000)}));
    tell("Unipolar", 0);
    click(Scan::Home);
    EXPECT_EQ(sets(), (Lines{set("OriginX", 0), set("OriginY", 0)}));
    click(Scan::Maximize);
    // Bipolar coverage reaches its size to both sides of zero, so the full range is twice the told
    // size: 2 * 1000 by 2 * 800.
    EXPECT_EQ(sets(), (Lines{set("Rotation", 0), set("OriginX", 0), set("OriginY", 0),
                             set("RangeY", 1600), set("RangeX", 2000)}));
    // A moved coverage keeps its size.
    tell("Unipolar", 1);
    tell("CovOrigX", 300);
    tell("CovOrigY", -200);
    click(Scan::Home);
    // Home comes from the coverage size alone, 1000 / 2 and 800 / 2; the new CovOrigX and CovOrigY
    // do not enter into it.
    EXPECT_EQ(sets(), (Lines{set("OriginX", 500), set("OriginY", 400)}));
}

TEST_F(ScanOnline, RotateAsksForAQuarterTurn) {
    geometry();
    click(Scan::Rotate);
    // Angles count 65536 to the full turn, so a quarter is 16384. The turn is requested through
    // JumpRotate, not by writing a new Rotation.
    EXPECT_EQ(sets(), (Lines{set("JumpRotate", 16384)}));
}

TEST_F(ScanOnline, AScanningStateLocksTheGeometry) {
    geometry();
    const Scan::Button locked[] = {Scan::Enlarge, Scan::Shrink, Scan::Rotate, Scan::Maximize,
                                   Scan::Home};
    // The list ends with 0 on purpose: the checks after the loop need an unlocked panel, or Rotate
    // would be disabled for the wrong reason.
    for (int state : {1, 2, 4, 6, 8, 0}) {
        SCOPED_TRACE(state);
        tell("ScanState", state);
        // Bits 2 and 4 lock the geometry, so 2, 4 and 6 do while 1, 8 and 0 do not. Zooming
        // changes only the display and stays available throughout.
        const bool free = (state & 6) == 0;
        for (Scan::Button b : locked) EXPECT_EQ(scan->getButton(b)->isEnabled(), free) << b;
        EXPECT_EQ(canvas->mouseOperationsEnabled(), free);
        EXPECT_TRUE(scan->getButton(Scan::ZoomIn)->isEnabled());
    }
    // A range that cannot turn inside the coverage cannot be rotated.
    tell("RangeX", 900);
    EXPECT_FALSE(scan->getButton(Scan::Rotate)->isEnabled());
    EXPECT_TRUE(scan->getButton(Scan::Enlarge)->isEnabled());
}

TEST_F(ScanOnline, TheScanPositionIsALineOnlyWhileScanningFast) {
    geometry();
    struct Case {
        int state, lineFreq;
        bool line;
    };
    // Both conditions are needed: bit 4 of the state and a line frequency above 2000. The first
    // two cases pin the limit, since 2000 is still a point and 2001 a line; the third shows that
    // bit 2 does not do, however high the frequency.
    for (const Case& k :
         {Case{4, 2000, false}, Case{4, 2001, true}, Case{2, 5000, false}, Case{6, 2001, true}}) {
        tell("ScanState", k.state);
        tell("LineFreq", k.lineFreq);
        EXPECT_EQ(canvas->scanPositionAsLine(), k.line) << k.state << " " << k.lineFreq;
    }
}

TEST_F(ScanOnline, TheScannerPositionIsPassedOnInPairs) {
    geometry();
    tell("ScannerPosX", 100);
    // An X alone waits for its Y, so the canvas is not given a position mixed from an old and a
    // new coordinate.
    EXPECT_EQ(canvas->scannerPosition(), QPointF(0, 0));
    tell("ScannerPosY", 200);
    EXPECT_EQ(canvas->scannerPosition(), QPointF(100, 200));
    EXPECT_TRUE(canvas->scannerPositionShown());
    tell("ScannerPosY", 300);  // its X went with the last pair
    EXPECT_EQ(canvas->scannerPosition(), QPointF(100, 200));
    tell("ScannerPosX", Scan::noPosition);  // counts as none
    EXPECT_EQ(canvas->scannerPosition(), QPointF(100, 200));
    tell("AuxActive", 0);
    tell("ScannerPosX", 7);
    // The Y of 300 was still waiting: the noPosition value did not use it up, so the X of 7
    // completes the pair (7, 300). AuxActive at 0 hides the position but does not stop it from
    // being passed on.
    EXPECT_EQ(canvas->scannerPosition(), QPointF(7, 300));
    EXPECT_FALSE(canvas->scannerPositionShown());
}

TEST_F(ScanOnline, TheScanPathIsShownWithAStepAndTwoEnds) {
    geometry();
    tell("PathStartX", 10);
    tell("PathStopX", 900);
    EXPECT_FALSE(canvas->isScanPathShown());  // no step yet
    tell("PathStepY", 1024);
    EXPECT_TRUE(canvas->isScanPathShown());
    // Steps are fixed-point numbers with 1024 to the unit, so 1024 becomes 1.0. The X step was not
    // told and counts as 0; one non-zero component is enough to show the path.
    EXPECT_EQ(canvas->scanPathStepSize(), QPointF(0, 1.0));
    tell("PathStopX", 10);  // start and stop equal
    EXPECT_FALSE(canvas->isScanPathShown());
    tell("PathStopY", 1);
    EXPECT_TRUE(canvas->isScanPathShown());
    tell("PathStepY", 0);
    EXPECT_FALSE(canvas->isScanPathShown());
}

TEST_F(ScanOnline, ServerValuesReachTheCanvas) {
    geometry();
    tell("Rotation", 16384);
    EXPECT_EQ(canvas->getCurrentRotation(), 16384);
    tell("Saturation", 0x9);
    EXPECT_EQ(canvas->saturationFlags(), 0x9);
    tell("PathModeX", 70, 2);
    tell("PathModeY", 80, 2);
    // Telling index 2 first makes the list grow to three points, so the points may arrive in any
    // order.
    ASSERT_EQ(canvas->pathModePoints().size(), 3);
    EXPECT_EQ(canvas->pathModePoints()[2], QPointF(70, 80));
    tell("LithoEnable", 1);
    EXPECT_FALSE(scan->getButton(Scan::LoadShape)->isHidden());
    EXPECT_TRUE(canvas->isComplete());
    EXPECT_EQ(canvas->getRangeOrigin(), QPoint(500, 400));
}

TEST_F(ScanOnline, MoveOriginHereSendsThePointUnderTheMenu) {
    geometry();
    canvas->zoomMin();
    const QPoint at(canvas->width() / 3, canvas->height() / 4);
    // The expected point is computed after zoomMin(), because the conversion depends on the
    // current zoom.
    const QPoint abs = canvas->convertWidgetPos2Abs(at);
    {
        QthResponderScope answer(
            [](QthModalRequest& r) { EXPECT_TRUE(r.triggerAction("Move Origin Here")); });
        // Asked for where the user clicks: the frame around the canvas hears it.
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, canvas->mapToGlobal(at));
        QApplication::sendEvent(canvas, &e);
    }
    // The target goes out before the command, which is raised to 1 and dropped back to 0. With
    // another order the command could act on the previous coordinates.
    EXPECT_EQ(sets(), (Lines{set("CoordMoveX", abs.x()), set("CoordMoveY", abs.y()),
                             set("CoordMoveCmd", 1), set("CoordMoveCmd", 0)}));
    QthResponderScope answer(
        [](QthModalRequest& r) { EXPECT_TRUE(r.triggerAction("Move Origin Here")); });
    scan->popupMenu(canvas->mapToGlobal(QPoint(-5, 10)));  // beside the canvas
    // The entry can still be triggered from a menu opened beside the canvas, but there is no point
    // under it, so nothing is sent.
    EXPECT_EQ(sets(), Lines{});
}

TEST_F(ScanOnline, CanvasRequestsAreSentByName) {
    geometry();
    emit canvas->newOrigin(12, -34);
    emit canvas->newSizeX(300);
    emit canvas->newSizeY(200);
    emit canvas->newRotation(-5);
    EXPECT_EQ(sets(), (Lines{set("OriginX", 12), set("OriginY", -34), set("RangeX", 300),
                             set("RangeY", 200), set("Rotation", -5)}));
    // Read-only has to stop both ways of sending, the canvas signals and the buttons.
    scan->setReadOnly(true);
    emit canvas->newOrigin(1, 2);
    click(Scan::Home);
    EXPECT_EQ(sets(), Lines{});
}

TEST_F(ScanOnline, APathIsSentAsFourArraysAndShown) {
    scan->showLithoTools(true);
    QSignalSpy log(scan, &Scan::logMessage);
    scan->loadShape(QString(INSTRUMENTS_TEST_DATA) + "/cross.ovl");
    EXPECT_EQ(log.count(), 0);
    ASSERT_NE(scan->getShownPath(), nullptr);
    EXPECT_EQ(canvas->path(), scan->getShownPath());
    EXPECT_TRUE(scan->getButton(Scan::ClearShape)->isEnabled());
    // Beam off, Move, Handshake, Beam on, Move, Wait, Beam off, Move, Beam on, Move, Beam off.
    const std::map<int, std::vector<int32_t>> b = blocks();
    ASSERT_EQ(b.size(), 4u);
    // The four arrays run in parallel, one element per command: 1 is a move, 2 a beam switch, 3 a
    // handshake and 4 a wait. The first parameter is X for a move, on or off for the beam and the
    // time for a wait; the other two hold a move's Y and speed. The second command reads as a move
    // to (-2000, 0) at 500000.
    EXPECT_EQ(b.at(499), (std::vector<int32_t>{2, 1, 3, 2, 1, 4, 2, 1, 2, 1, 2}));
    EXPECT_EQ(b.at(500), (std::vector<int32_t>{0, -2000, 0, 1, 2000, 20, 0, 0, 1, 0, 0}));
    EXPECT_EQ(b.at(501), (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, -2000, 0, 2000, 0}));
    EXPECT_EQ(b.at(502), (std::vector<int32_t>{0, 500000, 0, 0, 10000, 0, 0, 500000, 0, 10000, 0}));

    // A received command array is another path: the shown one goes.
    tell("LithoCmd", 3);
    EXPECT_EQ(scan->getShownPath(), nullptr);
    EXPECT_EQ(canvas->path(), nullptr);
    EXPECT_FALSE(scan->getButton(Scan::ClearShape)->isEnabled());
}

TEST_F(ScanOnline, PathsOfOneCommandOrNoneAndTooLongOnes) {
    QSignalSpy log(scan, &Scan::logMessage);
    {
        SCOPED_TRACE("one command gets the beam switched off after it");
        scan->loadShape(write("one.ovl", moves(1)));
        const auto b = blocks();
        ASSERT_EQ(b.size(), 4u);
        // The file holds one move, but two commands are sent: the added 2 with parameter 0
        // switches the beam off. Longer paths go out as they are, as the three moves in
        // AFileNameOutsideLatin1IsOpened show.
        EXPECT_EQ(b.at(499), (std::vector<int32_t>{1, 2}));
        EXPECT_EQ(b.at(500), (std::vector<int32_t>{0, 0}));
        EXPECT_EQ(b.at(501), (std::vector<int32_t>{100, 0}));
        EXPECT_EQ(b.at(502), (std::vector<int32_t>{200, 0}));
    }
    {
        SCOPED_TRACE("an empty path is shown, not sent");
        // blocks() above has already waited for the earlier traffic, so this count is stable. The
        // sets() after the load adds one message of its own, hence before + 1 when the panel sends
        // nothing.
        const size_t before = fake.receivedBytes().size();
        scan->loadShape(write("none.ovl", moves(0)));
        sets();
        EXPECT_EQ(fake.receivedBytes().size(), before + 1);  // only the test's fence
        ASSERT_NE(scan->getShownPath(), nullptr);
        EXPECT_TRUE(scan->getShownPath()->commands.empty());
    }
    {
        SCOPED_TRACE("10001 commands: all shown, 10000 sent");
        scan->loadShape(write("long.ovl", moves(10001)));
        ASSERT_EQ(log.count(), 1);
        EXPECT_EQ(log.at(0).at(0).toString(), "Lithograpy path too complex - truncated.");
        EXPECT_EQ(canvas->path()->commands.size(), 10001u);
        const auto b = blocks();
        for (int a = 499; a <= 502; ++a) EXPECT_EQ(b.at(a).size(), 10000u) << a;
        // The last command sent is number 9999 counted from 0: 9999 % 50 = 49, in hundredths 4900.
        // It shows that the cut drops the end of the path, not the beginning.
        EXPECT_EQ(b.at(500)[9999], 9999 % 50 * 100);
    }
}

TEST_F(ScanOnline, FilesThatGiveNoPathLogWhyAndKeepTheShownPath) {
    scan->loadShape(QString(INSTRUMENTS_TEST_DATA) + "/cross.ovl");
    const Path* shown = scan->getShownPath();
    ASSERT_NE(shown, nullptr);
    // Takes away the SETs of the first load, so the empty result expected at the end speaks for
    // the three failing loads only.
    sets();
    QSignalSpy log(scan, &Scan::logMessage);
    const QString bad = write("bad.ovl",
                              "<?xml version=\"1.0\"?>\n<LithPath Version=\"2\">\n"
                              "<Jump/>\n</LithPath>\n");
    const QString empty = write("empty.ovs", kNoShapes);
    const QString missing = QString::fromStdString(scratch.path()) + "/missing.ovl";
    scan->loadShape(bad);
    scan->loadShape(empty);
    scan->loadShape(missing);
    ASSERT_EQ(log.count(), 3);
    const QString first = log.at(0).at(0).toString();
    EXPECT_TRUE(first.startsWith("XML Error: ")) << first.toStdString();
    EXPECT_TRUE(first.contains(bad + " line 2")) << first.toStdString();
    EXPECT_TRUE(first.endsWith("Path contains invalid command")) << first.toStdString();
    EXPECT_EQ(log.at(1).at(0).toString(), "No shapes found");
    EXPECT_TRUE(log.at(2).at(0).toString().contains("Can't open file"))
        << log.at(2).at(0).toString().toStdString();
    // A failed load must leave the old path object in place, not replace it with an equal one: the
    // pointers are compared, and the canvas still refers to that object.
    EXPECT_EQ(scan->getShownPath(), shown);
    EXPECT_EQ(canvas->path(), shown);
    EXPECT_EQ(sets(), Lines{});
}

TEST_F(ScanOnline, AFileNameOutsideLatin1IsOpened) {
    const QString name = QString::fromUtf8("\xE8\xB7\xAF\xE5\xBE\x84-\xCF\x80.ovl");  // two scripts
    QSignalSpy log(scan, &Scan::logMessage);
    scan->loadShape(write(name, moves(3)));
    EXPECT_EQ(log.count(), 0) << (log.count() ? log.at(0).at(0).toString().toStdString() : "");
    ASSERT_NE(scan->getShownPath(), nullptr);
    EXPECT_EQ(blocks().at(499), (std::vector<int32_t>{1, 1, 1}));
}

TEST_F(ScanOnline, TheFileDialogStartsInTheLastFolder) {
    scan->showLithoTools(true);
    const QString file = write("square.ovs",
                               "<?xml version=\"1.0\"?>\n<ShapeFile Version=\"2\">\n"
                               "<Point X=\"5\" Y=\"5\" Wait=\"1\"/>\n</ShapeFile>\n");
    // The responder reads answer by reference at the time of each dialog, so the test steers the
    // next dialog by assigning to it. It starts empty, which counts as cancelling.
    std::vector<QthModalRequest> asked;
    QStringList answer;
    QthResponderScope responder([&](QthModalRequest& r) {
        asked.push_back(r);
        r.selectFiles(answer);
    });
    click(Scan::LoadShape);  // cancelled
    answer = QStringList{QString::fromStdString(scratch.path()) + "/gone.ovs"};
    click(Scan::LoadShape);  // no longer there
    // Neither a cancelled dialog nor a file that cannot be opened changes the remembered folder;
    // only a successful load does.
    EXPECT_EQ(scan->getLastShapeDir(), QString());
    answer = QStringList{file};
    click(Scan::LoadShape);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].kind, QthModalRequest::OpenFile);
    EXPECT_EQ(asked[0].title, "Open File");
    EXPECT_EQ(asked[0].text, QString());
    EXPECT_EQ(asked[0].choices, (QStringList{"Shape definitions (*.ovs)",
                                             "Path definitions (*.ovl)", "All Files (*.*)"}));
    EXPECT_EQ(scan->getLastShapeDir(), QFileInfo(file).absolutePath());
    ASSERT_NE(scan->getShownPath(), nullptr);
    EXPECT_EQ(scan->getShownPath()->commands.size(), 5u);
    EXPECT_EQ(blocks().at(499).size(), 5u);
    // The next dialog opens there; Clear shape takes the path away.
    click(Scan::LoadShape);
    // The answer is still the same file, so this load succeeds as well and leaves a path for Clear
    // to remove.
    EXPECT_EQ(asked.back().text, QFileInfo(file).absolutePath());
    click(Scan::ClearShape);
    EXPECT_EQ(scan->getShownPath(), nullptr);
    EXPECT_EQ(canvas->path(), nullptr);
    EXPECT_FALSE(scan->getButton(Scan::ClearShape)->isEnabled());
}

TEST_F(ScanOnline, ThePointerModeIsOneStateForButtonAndMenu) {
    click(Scan::Pointer);
    EXPECT_TRUE(scan->getButton(Scan::Pointer)->isChecked());
    bool checked = false;
    QthResponderScope responder([&](QthModalRequest& r) {
        // The state is read before the entry is triggered, since triggering toggles it. Button on,
        // entry checked, entry triggered, button off shows that the two share one state in both
        // directions.
        checked = r.findAction("Point Cursor")->isChecked();
        r.triggerAction("Point Cursor");
    });
    scan->popupMenu(QPoint(0, 0));
    EXPECT_TRUE(checked);
    EXPECT_FALSE(scan->getButton(Scan::Pointer)->isChecked());
}

TEST_F(ScanOnline, Screenshot) {
    scan->showLithoTools(true);
    // A 200 x 160 nm coverage with a 120 nm range, turned a little.
    for (const auto& v : std::vector<std::pair<std::string, int>>{{"Unipolar", 1},
                                                                  {"CovOrigX", 0},
                                                                  {"CovOrigY", 0},
                                                                  {"CovSizeX", 20000},
                                                                  {"CovSizeY", 16000},
                                                                  {"RangeX", 12000},
                                                                  {"RangeY", 12000},
                                                                  {"OriginX", 10000},
                                                                  {"OriginY", 8000},
                                                                  {"Rotation", 3000},
                                                                  {"ScannerPosX", 14000},
                                                                  {"ScannerPosY", 5000},
                                                                  {"Saturation", 0x2}})
        tell(v.first, v.second);
    // A shape file this time, loaded once the geometry is told, so the picture shows the path
    // together with the coverage, the range and the scanner position.
    scan->loadShape(QString(INSTRUMENTS_TEST_DATA) + "/square.ovs");
    canvas->zoomMin();
    EXPECT_TRUE(guitest::saveScreenshot(&panel, "scan"));
}

/*
 * Feeds word blocks, metadata, options and mouse events to a WaterfallPlugin and checks what its
 * Waterfall widget shows, what its controls say and what reaches its neighbours in the plugin
 * chain. The fixture puts a Recorder behind the plugin: calls passed on appear in log, data blocks
 * in rec->blocks. Tests set the word order and frame size first, because a word's position in the
 * stream decides its cell only through them. Selections take the opposite way, from display pixels
 * through zoom and rotation to frame pixels and then to physical units. The tests outside the
 * fixture's chain use a Recorder in front, to see what the plugin tells its peers.
 */
#include "display/views/waterfallplugin.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <memory>
#include <vector>

#include "base/error.h"
#include "display/framework/tests/recorder.h"
#include "display/views/waterfallgriddlg.h"
#include "util/savable.h"
#include "util/tests/guitest.h"
#include "util/unitedit.h"

namespace {

// Member order matters. page and log are declared before plugin, so they are built first and
// destroyed last; the plugin's widgets live on page and the Recorder writes into log.
struct FrameDisplay : ::testing::Test {
    FrameDisplay() : plugin(new WaterfallPlugin(&page, QStringLiteral("frame"))) {
        // rec and w are borrowed pointers, valid as long as the plugin chain is.
        rec = static_cast<Recorder*>(plugin->setSuccessor(new Recorder(&log)));
        w = plugin->getWaterfall();
    }
    // Each word's value equals its position in the stream, so the number found in a cell tells
    // which word landed there. The last argument of setData is the position of the block's first
    // word.
    void block(int first, int count) {
        std::vector<int> words(static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) words[size_t(k)] = first + k;
        plugin->setData(words.data(), count, first);
    }
    // Returns -1 for a cell that was never written. That is unambiguous with block(), whose words
    // start at 0.
    int value(int x, int y, bool fwd) {
        int v = -1;
        return w->getValue(x, y, fwd, &v) ? v : -1;
    }
    // Clears the log at the end, so that a test sees its own calls and not this setup.
    void geometry(int width, int height, GPlugin::DataOrder order) {
        plugin->setDataOrder(order);
        plugin->setDataRangeX(width);
        plugin->setDataRangeY(height);
        log.clear();
    }

    QWidget page;
    QStringList log;
    std::unique_ptr<WaterfallPlugin> plugin;
    Recorder* rec;
    Waterfall* w;
};

TEST_F(FrameDisplay, IsRegisteredByName) {
    const GPlugin::PluginDescriptor* found = nullptr;
    // _typeList is filled by registration, so the plugin can be found and created by name without
    // naming its class.
    for (const GPlugin::PluginDescriptor* d : *GPlugin::_typeList)
        if (d->name == QStringLiteral("Frame Display")) found = d;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->flags, 0x6001);
    QWidget other;
    // Declared after its parent widget, so the plugin goes first when the test ends.
    std::unique_ptr<GPlugin> p(
        GPlugin::createPlugin(QStringLiteral("Frame Display"), &other, QStringLiteral("x")));
    ASSERT_NE(dynamic_cast<WaterfallPlugin*>(p.get()), nullptr);
    EXPECT_NE(p->getWidget(), nullptr);
    EXPECT_EQ(p->getStretch(), 5);
}

TEST_F(FrameDisplay, StartsWithTheDefaultsOfItsRecord) {
    const WaterfallPlugin::WaterfallMeta& m = plugin->getMeta();
    EXPECT_EQ(m.rangeX, 260);
    EXPECT_EQ(m.rangeY, 260);
    EXPECT_EQ(m.physX, -1);
    EXPECT_DOUBLE_EQ(m.valFactor, 1e-4);
    // With the factor 1e-4 these raw ends stand for -1 and 1.
    EXPECT_EQ(w->getGradStart(), -10000);
    EXPECT_EQ(w->getGradEnd(), 10000);
    EXPECT_EQ(plugin->getZoom(), 1);
    EXPECT_EQ(plugin->getGridPointsX(), 5);
    EXPECT_EQ(plugin->getGridPointsY(), 5);
    EXPECT_FALSE(w->getForwardShown());
    EXPECT_EQ(plugin->getSavable(QStringLiteral("ShowSelTools"))->getValue(), QStringLiteral("0"));
    EXPECT_TRUE(plugin->getButton(QStringLiteral("range"))->isEnabled());
    EXPECT_FALSE(plugin->getButton(QStringLiteral("accept"))->isEnabled());
}

TEST_F(FrameDisplay, RangesFromMetadata) {
    plugin->setDataRangeX(100);
    EXPECT_EQ(plugin->getMeta().rangeX, 100);
    // A width of 1 is no usable frame and is replaced by the default 260; the 0 further down is
    // treated alike.
    plugin->setDataRangeX(1);
    EXPECT_EQ(plugin->getMeta().rangeX, 260);
    plugin->setDataRangeX(260);
    plugin->setDataUnitX(128);
    plugin->setDataScanSpeed(1500);
    EXPECT_EQ(plugin->getMeta().scanSpeed, 1500);
    // The successor gets the 1 as it was sent, not the 260 put in its place. The later call with
    // 260 repeats the width in force and leaves no entry, and neither do the unit and the speed.
    EXPECT_EQ(log, (QStringList{"rec: setDataRangeX 100", "rec: setDataRangeX 1"}));
    EXPECT_EQ(w->getFrameWidth(), 260);
    plugin->setDataRangeX(50);
    plugin->setDataRangeX(0);  // no width either
    EXPECT_EQ(plugin->getMeta().rangeX, 260);
    EXPECT_EQ(w->getFrameWidth(), 260);
}

TEST_F(FrameDisplay, ScaleBarCoversTheShownPixelsOfOneTick) {
    // 1000 units over 100 columns: a tick of 200 is 20 columns wide at zoom 1.
    plugin->setDataRangeX(100);
    plugin->setDataPhysX(1000);
    // At zoom 2 the 20 columns take 40 pixels. At -3 the whole 1000 units take 33 pixels, so 200
    // of them need 6.6, rounded to 7; dividing 20 by 3 would also round to 7, but the bar must
    // match the pixels really shown.
    struct Case {
        int zoom, width;
    } cases[] = {{1, 20}, {2, 40}, {-3, 7}};  // at -3 the 100 columns show on 33 pixels
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        plugin->magnificate(c.zoom);
        EXPECT_EQ(plugin->getScaleBar()->width(), c.width);
        EXPECT_TRUE(plugin->getScaleLabel()->text().startsWith(QStringLiteral(" 200 ")))
            << plugin->getScaleLabel()->text().toStdString();
    }
}

TEST_F(FrameDisplay, FramesTooLargeForTheWidgetFailLikeAnAllocation) {
    // Narrow the frame first, so that 40000 rows still fit and the width alone triggers the
    // failure.
    plugin->setDataRangeX(2);
    plugin->setDataRangeY(40000);
    log.clear();
    // 40000 x 40000 would be 1.6 billion cells. The exception leaves a 2 x 2 record behind, not a
    // half-changed one, and the successor is not told about the width.
    EXPECT_THROW(plugin->setDataRangeX(40000), OomError);
    EXPECT_EQ(plugin->getMeta().rangeX, 2);
    EXPECT_EQ(plugin->getMeta().rangeY, 2);
    EXPECT_TRUE(log.isEmpty());
    // Later blocks draw nothing but are passed on.
    block(0, 4);
    EXPECT_EQ(rec->blocks.size(), 1u);
}

TEST_F(FrameDisplay, ForBackFillsBothDirectionsAtTheSameRow) {
    // Each row arrives twice, first forward, then backward, so 3 rows take 6 lines of 4 words.
    geometry(4, 3, GPlugin::ForBack);
    block(0, 24);
    for (int line = 0; line < 6; ++line) {
        const int y = 2 - line / 2;
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << "line " << line << " column " << i);
            if (line % 2 == 0)
                EXPECT_EQ(value(i, y, true), line * 4 + i);
            else
                EXPECT_EQ(value(3 - i, y, false), line * 4 + i);
        }
    }
    // The successor gets the block in one piece, although the plugin splits it into lines.
    ASSERT_EQ(rec->blocks.size(), 1u);
    EXPECT_EQ(rec->blocks[0].count, 24);
}

TEST_F(FrameDisplay, LinearLinesGoBackwardMirroredAndAlternateFromBottomAndTop) {
    geometry(4, 3, GPlugin::Linear);
    block(0, 5);  // a piece that ends inside the second line
    block(5, 7);
    // The first frame from the bottom row up.
    for (int line = 0; line < 3; ++line) {
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << "line " << line << " column " << i);
            // In this order a line fills the backward buffer, mirrored: word 0 lands in column 3
            // of the bottom row. The forward buffer stays untouched.
            EXPECT_EQ(value(3 - i, 2 - line, false), line * 4 + i);
            EXPECT_EQ(value(i, 2 - line, true), -1);
        }
    }
    // The second frame from the top row down.
    block(12, 4);
    // Word 12 replaces word 8 in the top row, while the bottom row keeps word 0, so a new frame
    // overwrites the old one line by line and does not clear it.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(value(3 - i, 0, false), 12 + i);
    EXPECT_EQ(value(3, 2, false), 0);
}

TEST_F(FrameDisplay, CompleteFramesFireTheDisplayTrigger) {
    // A frame is 8 words here, so position 8 starts the second frame and 16 the third.
    geometry(4, 2, GPlugin::Linear);
    // Right after construction: a first block of an odd frame fires at once.
    block(8, 4);
    EXPECT_EQ(plugin->getFrameTriggers(), 1);
    block(12, 4);  // ends the frame exactly
    EXPECT_EQ(plugin->getFrameTriggers(), 2);
    EXPECT_EQ(plugin->getChunksSinceTrigger(), 0);
    block(16, 4);  // the next frame does not fire again
    EXPECT_EQ(plugin->getFrameTriggers(), 2);
    rec->blocks.clear();
    // Words 16 to 19 are half a frame, so the empty block acts as its end and is used up by that.
    // The data pointer is null and must not be read when the count is 0.
    plugin->setData(nullptr, 0, 20);  // an empty block after a partial frame: fired, swallowed
    EXPECT_EQ(plugin->getFrameTriggers(), 3);
    EXPECT_TRUE(rec->blocks.empty());
    plugin->setData(nullptr, 0, 20);  // a second one is passed on
    EXPECT_EQ(plugin->getFrameTriggers(), 3);
    EXPECT_EQ(rec->blocks.size(), 1u);
    // A jump into a frame of the other parity fires for the incomplete one.
    block(20, 2);
    // Position 24 belongs to the fourth frame while the third has only got words up to 21, so the
    // trigger fires for the unfinished one.
    block(24, 2);
    EXPECT_EQ(plugin->getFrameTriggers(), 4);
}

TEST_F(FrameDisplay, SamplesOutsideAResizedWidgetAreDropped) {
    geometry(8, 8, GPlugin::Linear);
    // Shrinks the widget alone. The record stays at 8 x 8, so the stream is still cut into lines
    // of 8 words and most positions have no cell to go to.
    plugin->setOption(QStringLiteral("size"), QStringLiteral("4"));
    EXPECT_EQ(w->getFrameWidth(), 4);
    EXPECT_EQ(plugin->getMeta().rangeX, 8);
    block(0, 64);
    EXPECT_EQ(value(0, 3, false),
              4 * 8 + 7);  // line 4 lands on row 3, mirrored: cell 0 is column 7
    EXPECT_EQ(value(3, 0, false), 7 * 8 + 4);
    EXPECT_EQ(rec->blocks.size(), 1u);
}

TEST_F(FrameDisplay, ZoomStepsAndTheirLabel) {
    // op is a pointer to the member function to call, so the table can mix steps in both
    // directions.
    struct Step {
        void (WaterfallPlugin::*op)();
        int expect;
        const char* label;
        bool red;
    };
    // Zooming out from 1 goes straight to -2, since 0 and -1 are not separate zooms. A negative
    // step n shows 100 / n percent in red, and at 1 the label is empty.
    const std::vector<Step> steps = {
        {&WaterfallPlugin::zoomIn, 2, "200%", false},
        {&WaterfallPlugin::zoomOut, 1, "", false},
        {&WaterfallPlugin::zoomOut, -2, "50%", true},
        {&WaterfallPlugin::zoomOut, -3, "33.3333%", true},
    };
    for (const Step& s : steps) {
        (plugin.get()->*s.op)();
        SCOPED_TRACE(s.expect);
        EXPECT_EQ(plugin->getZoom(), s.expect);
        EXPECT_EQ(w->getScale(), s.expect);
        EXPECT_EQ(plugin->getZoomLabel()->text(), QString::fromLatin1(s.label));
        if (*s.label) {
            EXPECT_EQ(plugin->getZoomLabel()->palette().color(QPalette::WindowText),
                      s.red ? QColor(Qt::red) : QColor(Qt::black));
        }
    }
    // From -3 the limit is reached after 17 steps; the remaining ones must change nothing.
    for (int k = 0; k < 20; ++k) plugin->zoomOut();
    EXPECT_EQ(plugin->getZoom(), -20);
    EXPECT_FALSE(plugin->getButton(QStringLiteral("zoomOut"))->isEnabled());
    for (int k = 0; k < 20; ++k) plugin->zoomIn();
    EXPECT_EQ(plugin->getZoom(), 20);
    EXPECT_FALSE(plugin->getButton(QStringLiteral("zoomIn"))->isEnabled());
    EXPECT_EQ(plugin->getSavable(QStringLiteral("Magnification"))->getValue(),
              QStringLiteral("20"));

    // 0 and -1 fall into the gap between 1 and -2 and are carried across it: 0 becomes -2, and -1
    // becomes 1. This lets a plain step of one down from 1 or up from -2 land on a real zoom.
    plugin->magnificate(3);
    plugin->magnificate(0);
    EXPECT_EQ(plugin->getZoom(), -2);
    plugin->magnificate(-1);
    EXPECT_EQ(plugin->getZoom(), 1);
}

TEST_F(FrameDisplay, GradationKeepsTheMaximumAboveTheMinimum) {
    // The minimum wins: a maximum at or below it is raised to the minimum plus one, and the edit
    // field shows the corrected number.
    plugin->setGradation(10, 3);
    EXPECT_EQ(w->getGradStart(), 10);
    EXPECT_EQ(w->getGradEnd(), 11);
    EXPECT_EQ(plugin->getGradMaxEdit()->getValue(), 11);
    plugin->setGradation(5, 5);
    EXPECT_EQ(w->getGradEnd(), 6);

    geometry(4, 2, GPlugin::Linear);
    // Neighbouring values differ by 4 at most, so none of them is dropped as a spike and the
    // automatic range covers 100 to 104. click() runs the connected slots before it returns.
    const int words[] = {100, 104, 101, 103};
    plugin->setData(words, 4, 0);
    plugin->getButton(QStringLiteral("auto"))->click();
    EXPECT_EQ(w->getGradStart(), 100);
    EXPECT_EQ(w->getGradEnd(), 104);
}

TEST_F(FrameDisplay, OptionsAreMatchedWithoutCaseAndNotPassedOn) {
    plugin->setOption(QStringLiteral("DataRangeX"), QStringLiteral("100"));
    EXPECT_EQ(plugin->getMeta().rangeX, 100);
    plugin->setOption(QStringLiteral("sendcoordtopeers"), QStringLiteral("1"));
    EXPECT_TRUE(plugin->getSendCoordToPeers());
    // isHidden is tested here instead of isVisible, because the page is never shown and isVisible
    // would be false for every button.
    EXPECT_TRUE(plugin->getButton(QStringLiteral("accept"))->isHidden());
    plugin->setOption(QStringLiteral("displaypathbutton"), QStringLiteral("1"));
    EXPECT_FALSE(plugin->getButton(QStringLiteral("path"))->isHidden());
    plugin->setOption(QStringLiteral("defaultdirisfwd"), QStringLiteral("yes"));  // reads as 0
    EXPECT_FALSE(w->getForwardShown());
    plugin->setOption(QStringLiteral("defaultDirIsFwd"), QStringLiteral("1"));
    EXPECT_TRUE(w->getForwardShown());
    EXPECT_TRUE(plugin->getButton(QStringLiteral("direction"))->isChecked());
    EXPECT_EQ(plugin->getSavable(QStringLiteral("ScanDirection"))->getValue(), QStringLiteral("1"));
    plugin->setOption(QStringLiteral("fixedcolorcoding"), QStringLiteral("1"));
    EXPECT_TRUE(w->getFixedColorCoding());
    EXPECT_TRUE(plugin->getGradMinEdit()->isHidden());
    plugin->setOption(QStringLiteral("nosuchoption"), QStringLiteral("1"));
    // Options end at this plugin, the unknown one included, so the successor's log must not
    // mention them.
    for (const QString& line : log) EXPECT_FALSE(line.contains(QStringLiteral("option")));
}

TEST_F(FrameDisplay, TriggerDecidesWhichSelectionButtonsWork) {
    // Range and angle need a scan, while centre and grid also work with Step. With Time the centre
    // is switched off too.
    plugin->setDataTrigger(GPlugin::Step);
    EXPECT_FALSE(plugin->getButton(QStringLiteral("range"))->isEnabled());
    EXPECT_FALSE(plugin->getButton(QStringLiteral("angle"))->isEnabled());
    EXPECT_TRUE(plugin->getButton(QStringLiteral("center"))->isEnabled());
    EXPECT_TRUE(plugin->getButton(QStringLiteral("grid"))->isEnabled());
    plugin->setDataTrigger(GPlugin::Time);
    EXPECT_FALSE(plugin->getButton(QStringLiteral("center"))->isEnabled());
}

TEST_F(FrameDisplay, PixelsToPhysicalCoordinates) {
    plugin->setDataRangeX(100);
    plugin->setDataPhysX(1000);
    // One column is 1000 / 100 = 10 units wide and the frame's middle lies between columns 49 and
    // 50, at 49.5. Column 0 is therefore (0 - 49.5) * 10 = -495, and column 99 mirrors it.
    EXPECT_EQ(plugin->pixelToPhys(QPoint(0, 0), false).x(), -495);
    EXPECT_EQ(plugin->pixelToPhys(QPoint(99, 0), false).x(), 495);
    plugin->setDataOffsetX(1000);
    plugin->setDataOffsetY(-50);
    // The offset is added after scaling: (50 - 49.5) * 10 + 1000 = 1005.
    const QPoint centre = plugin->pixelToPhys(QPoint(50, 129), false);
    EXPECT_EQ(centre, QPoint(1005, -50));  // rangeY 260: row 129.5 is the centre, y upwards
    const QRect r = plugin->pixelToPhys(QRect(QPoint(10, 10), QPoint(29, 29)), false);
    // The corners are pixel centres, so columns 10 to 29 span 19 steps of 10 units. right() -
    // left() is used because QRect::width() counts one more.
    EXPECT_EQ(r.right() - r.left(), 190);
}

TEST_F(FrameDisplay, ColourCodingsByPlainNameOnly) {
    QSignalSpy status(plugin.get(), &GPlugin::statusChanged);
    EXPECT_TRUE(plugin->setColorCoding(QStringLiteral("Spectrum")));
    int n = 0;
    w->getColorList(&n);
    EXPECT_EQ(n, 1276);
    EXPECT_EQ(plugin->getSavable(QStringLiteral("ColorCoding"))->getValue(),
              QStringLiteral("Spectrum"));
    // Names with path parts fail just like an unknown table: one status message each, with the
    // displayed table and the saved setting left at Spectrum.
    for (const char* bad : {"../etc/passwd", "/tmp/x", "no-such-table"}) {
        SCOPED_TRACE(bad);
        status.clear();
        EXPECT_FALSE(plugin->setColorCoding(QString::fromLatin1(bad)));
        ASSERT_EQ(status.count(), 1);
        EXPECT_TRUE(status[0][0].toString().startsWith(
            QStringLiteral("Failed to read color lookup table\nfrom file '")));
        EXPECT_TRUE(status[0][0].toString().endsWith(QStringLiteral(".col'")));
    }
    w->getColorList(&n);
    EXPECT_EQ(n, 1276);
    EXPECT_EQ(plugin->getSavable(QStringLiteral("ColorCoding"))->getValue(),
              QStringLiteral("Spectrum"));
}

TEST_F(FrameDisplay, SelectionsBecomeFramePixelsAtEveryZoom) {
    // The widget reports display pixels. At zoom 2 they are halved with fractions dropped, so 21
    // becomes 10 and 31 becomes 15; at -3 one display pixel stands for three cells, so they are
    // multiplied by 3.
    plugin->magnificate(2);
    plugin->onSelection(2, {QRect(QPoint(10, 10), QPoint(21, 31))});
    EXPECT_EQ(plugin->getSelection(),
              Waterfall::SelectionList{QRect(QPoint(5, 5), QPoint(10, 15))});
    plugin->magnificate(-3);
    plugin->onSelection(2, {QRect(QPoint(10, 10), QPoint(21, 31))});
    EXPECT_EQ(plugin->getSelection(),
              Waterfall::SelectionList{QRect(QPoint(30, 30), QPoint(63, 93))});
    EXPECT_TRUE(plugin->getButton(QStringLiteral("accept"))->isEnabled());
}

// Does without the fixture because the plugin needs a neighbour in front: the message for the
// peers goes to the head of the chain and would not show in a successor's log.
TEST(FrameDisplayStatus, SelectionsAreDescribedAndACentreTellsThePeersItsPixel) {
    QWidget page;
    QStringList log;
    auto* head = new Recorder(&log, QStringLiteral("head"));
    auto* plugin = new WaterfallPlugin(&page, QStringLiteral("frame"));
    head->setSuccessor(plugin);
    // 100 x 80 cells of 10 units each, centred on 0.
    plugin->setDataRangeX(100);
    plugin->setDataRangeY(80);
    plugin->setDataPhysX(1000);
    plugin->setDataPhysY(800);
    plugin->setOption(QStringLiteral("sendcoordtopeers"), QStringLiteral("1"));
    // Zoom 1 and no rotation make display pixels equal to frame pixels, so the rectangles below
    // can be read as cells.
    plugin->magnificate(1);
    plugin->getWaterfall()->setRotation(0);
    const int unit = plugin->getMeta().unitX, unitVal = plugin->getMeta().unitVal;
    // Formats the expected numbers with the plugin's own function and units, so the test checks
    // the values and the sentence around them, not the number format.
    auto n = [](double v, int u) { return GPlugin::formatValue(v, u, 0, ' ', 4, 'g'); };
    QSignalSpy status(plugin, &GPlugin::statusChanged);

    // The centre moves the whole frame: its middle cell (30, 20) lies 195 units
    // left of and 195 above the centre; the peers get column 30 and row 80 - 20.
    log.clear();
    plugin->onSelection(3, {QRect(QPoint(20, 10), QPoint(40, 30))});
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status[0][0].toString(),
              QStringLiteral("Selection: X: %1 Y: %2").arg(n(-195, unit), n(195, unit)));
    EXPECT_EQ(status[0][1].toInt(), 60000);
    EXPECT_EQ(log, QStringList{QStringLiteral("head: option rawcoord=30,60")});

    // A line straight up over 40 rows: 16383 of 65535 turns, 400 units long,
    // with no data under either end.
    status.clear();
    // The QRect carries two points, start and end, not an area. Its bottom lies above its top on
    // purpose, and normalising it would turn the line round. 16383 * 360 / 65535 gives the 89.9959
    // degrees.
    plugin->onSelection(2, {QRect(QPoint(50, 50), QPoint(50, 10))});
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status[0][0].toString(),
              QStringLiteral("Selected: 89.9959\u00b0, Dist: %1, Z0: %2, Z1: %3, dZ: %4")
                  .arg(n(400, unit), n(0, unitVal), n(0, unitVal), n(0, unitVal)));

    // A range of cells 10 to 29: 190 units wide and high, centred on cell 19 (the
    // centre truncated), that is -305 across and 205 upwards.
    status.clear();
    // The limits are the centre plus and minus half the size: -305 - 95 = -400 and -305 + 95 =
    // -210. Converting the corners directly would give -395 and -205.
    plugin->onSelection(1, {QRect(QPoint(10, 10), QPoint(29, 29))});
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status[0][0].toString(),
              QStringLiteral("Selection: X: %1 - %2  Y: %3 - %4")
                  .arg(n(-400, unit), n(-210, unit), n(110, unit), n(300, unit)));
    delete head;
}

TEST_F(FrameDisplay, LineAnglesCountFromTheScanRotation) {
    struct Case {
        int rotation;
        QPoint to;
        int angle;
    };
    // A full turn counts 65535 here, with fractions dropped: straight up is a quarter, 16383,
    // straight down three quarters, 49151. The scan rotation is added and folded, so 49151 + 20000
    // = 69151 becomes 3616.
    const Case cases[] = {{0, {50, 10}, 16383},    {0, {50, 90}, 49151},
                          {1000, {50, 10}, 17383}, {20000, {50, 90}, (49151 + 20000) % 65535},
                          {0, {90, 50}, 0},        {0, {10, 50}, 32767}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        plugin->setDataRotation(c.rotation);
        plugin->magnificate(1);
        // Turned displays map pixels differently: give the line in frame pixels.
        w->setRotation(0);
        // The widget's rotation is back at 0, yet the result still contains the scan rotation, so
        // the angle takes it from the plugin's data and not from the display.
        plugin->onSelection(2, {QRect(QPoint(50, 50), c.to)});
        EXPECT_EQ(plugin->getSelectedAngle(), c.angle);
    }
}

TEST_F(FrameDisplay, ToolButtonsSwitchTheWidgetModeAndAcceptSends) {
    QSignalSpy ranges(plugin.get(), &GPlugin::rangeSelected);
    QSignalSpy paths(plugin.get(), &GPlugin::pathSelected);
    plugin->setDataRangeX(100);
    plugin->setDataRangeY(100);
    plugin->setDataPhysX(1000);
    plugin->setDataPhysY(1000);
    QPushButton* range = plugin->getButton(QStringLiteral("range"));
    QPushButton* angle = plugin->getButton(QStringLiteral("angle"));
    QPushButton* accept = plugin->getButton(QStringLiteral("accept"));
    // setChecked emits the toggle signal just as a click would, so the widget's mode follows at
    // once. Checking one tool releases the other, in both directions.
    range->setChecked(true);
    EXPECT_EQ(w->getSelectionMode(), 1);
    angle->setChecked(true);
    EXPECT_FALSE(range->isChecked());
    EXPECT_EQ(w->getSelectionMode(), 2);
    range->setChecked(true);
    EXPECT_FALSE(angle->isChecked());

    // Press and drag build the selection, and that is what enables the accept button; from 10, 10
    // to 29, 49 it spans 19 by 39 pixels.
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QMouseEvent move(QEvent::MouseMove, QPointF(29, 49), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    ASSERT_TRUE(accept->isEnabled());
    accept->click();
    ASSERT_EQ(ranges.count(), 1);
    const QRect r = ranges[0][0].toRect();
    // QRect::width() is right - left + 1, so 1 is taken off to get the 190 units.
    EXPECT_EQ(r.width() - 1, 190);  // 19 pixels of 10 units
    EXPECT_EQ(r.height() - 1, 390);
    EXPECT_EQ(ranges[0][1].value<GPlugin::DataTrigger>(), GPlugin::Scan);
    // Accepting a range ends the tool: button released, nothing left to accept, widget back in
    // mode 0.
    EXPECT_FALSE(range->isChecked());
    EXPECT_FALSE(accept->isEnabled());
    EXPECT_EQ(w->getSelectionMode(), 0);

    plugin->setOption(QStringLiteral("displaypathbutton"), QStringLiteral("1"));
    QPushButton* path = plugin->getButton(QStringLiteral("path"));
    path->setChecked(true);
    // In path mode each press adds a corner, so two presses without a drag give a path of two
    // points.
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(40, 20));
    accept->click();
    ASSERT_EQ(paths.count(), 1);
    EXPECT_EQ(paths[0][0].value<PathList>().size(), 2);
    EXPECT_TRUE(path->isChecked());  // path mode stays on
}

TEST_F(FrameDisplay, ColourMenuListsLookupFilesBesideTheProgram) {
    const QString folder = QCoreApplication::applicationDirPath();
    // The menu text is the file name up to its first dot, so .map.lut is dropped as a whole.
    QFile lut(folder + QStringLiteral("/frametestmy.map.lut"));
    ASSERT_TRUE(lut.open(QIODevice::WriteOnly));
    lut.write("1 2 3\n");
    lut.close();
    plugin->updateColorMenu();
    // Removed before the first assertion that could end the test, so the file does not stay beside
    // the program. The menu was filled while it existed and keeps the entry, which makes the
    // trigger below fail with a message.
    lut.remove();
    QStringList entries;
    for (QAction* a : plugin->getColorMenu()->actions())
        if (!a->isSeparator()) entries << a->text();
    // At least three, because the program's folder may hold other lookup files. The two built-in
    // tables come first in any case.
    ASSERT_GE(entries.size(), 3);
    EXPECT_EQ(entries[0], QStringLiteral("Grayscale"));
    EXPECT_EQ(entries[1], QStringLiteral("Spectrum"));
    EXPECT_TRUE(entries.contains(QStringLiteral("frametestmy")));
    EXPECT_TRUE(plugin->getColorMenu()->actions()[0]->isChecked());

    QSignalSpy status(plugin.get(), &GPlugin::statusChanged);
    for (QAction* a : plugin->getColorMenu()->actions())
        if (a->text() == QStringLiteral("frametestmy")) a->trigger();
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status[0][0].toString(),
              QStringLiteral("Failed to read color lookup table\nfrom file '") + folder +
                  QStringLiteral("/frametestmy.col'"));
    EXPECT_EQ(status[0][1].toInt(), -1);
    EXPECT_EQ(status[0][2].toInt(), 1);
}

TEST_F(FrameDisplay, RendersAFrame) {
    geometry(64, 48, GPlugin::ForBack);
    // ForBack sends two lines of 64 words per row, hence the factor 2 and the 128 below. The
    // values climb by 50 per word and 30 per row, up to 127 * 50 + 47 * 30 = 7760.
    std::vector<int> words(64 * 48 * 2);
    for (size_t k = 0; k < words.size(); ++k) words[k] = int((k % 128) * 50 + (k / 128) * 30);
    plugin->setData(words.data(), int(words.size()), 0);
    // Called once the data is in the buffers, so the picture is taken with a gradation set after
    // the frame arrived.
    plugin->resetGradation();
    plugin->setDataPhysX(2000);
    plugin->setDataUnitX(0x17D);
    plugin->showToolbar(true);
    page.resize(420, 420);
    plugin->getWidget()->resize(420, 420);
    page.show();
    // Lets the layouts take the new frame size before the picture.
    for (int k = 0; k < 3; ++k) QCoreApplication::processEvents();
    EXPECT_TRUE(guitest::saveScreenshot(&page, QStringLiteral("frame-display")));
    EXPECT_EQ(guitest::textFitProblems(&page), QStringList{});
}

}  // namespace

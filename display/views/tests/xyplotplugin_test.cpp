/*
 * Tests the line display plug-in from both sides: sample blocks, metadata and text options go in,
 * and the checks read what reaches the plot, the plug-in chain and the snapshot files. The fixture
 * puts the plug-in between two recorders that write to one shared log, so a test sees what is
 * passed on and what is sent to the head. The plot is a subclass that records each setValue call
 * before carrying it out. Log and recorded calls keep growing, so tests clear them where earlier
 * steps would disturb a comparison. Snapshot tests add a temporary folder and read the written
 * text back.
 */
#include "display/views/xyplotplugin.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <memory>
#include <vector>

#include "display/framework/snapshotmgr.h"
#include "display/framework/tests/recorder.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"
#include "util/unitedit.h"

namespace {

// Records what the plug-in hands the widget: x and the first value, or the
// separator with no value (-1000000 stands for "no value").
class RecordingPlot : public XyPlot {
public:
    using XyPlot::XyPlot;
    // Runs in place of XyPlot::setValue and forwards afterwards, so the plot still fills and
    // draws. With several channels only the first word of the sample is recorded.
    void setValue(int x, const int* value) override {
        calls.push_back({x, value ? value[0] : kNoValue});
        XyPlot::setValue(x, value);
    }
    static constexpr int kNoValue = -1000000;
    // Not emptied by the plot's own reset, so it counts over sweeps, while getFillCount() tells
    // what is held now.
    std::vector<std::pair<int, int>> calls;
};

struct LineDisplay : ::testing::Test {
    LineDisplay() {
        head = new Recorder(&log, QStringLiteral("head"));
        // The plug-in builds its widget through this factory, which is how the fixture gets hold
        // of the plot; plot is null until it has run.
        plugin = new XyPlotPlugin(&page, QStringLiteral("line"), [this](QWidget* parent) {
            plot = new RecordingPlot(parent);
            return plot;
        });
        head->setSuccessor(plugin);
        tail = static_cast<Recorder*>(plugin->setSuccessor(new Recorder(&log)));
        log.clear();
    }
    // The body runs before the members are destroyed, so page and log still exist while the chain
    // built on them is taken down.
    ~LineDisplay() override { delete head; }
    // count samples whose value is first + k.
    void block(int first, int count, int index) {
        std::vector<int> words(static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) words[size_t(k)] = first + k;
        plugin->setData(words.data(), count, index);
    }
    std::vector<int> xs() const {
        std::vector<int> out;
        for (const auto& c : plot->calls) out.push_back(c.first);
        return out;
    }
    int markers(int which) const {
        int n = 0;
        for (const auto& c : plot->calls)
            n += c.first == which && c.second == RecordingPlot::kNoValue;
        return n;
    }
    qint64 box(const char* which) const {
        return plugin->getEdit(QLatin1String(which))->getValue();
    }

    QWidget page;
    QStringList log;
    Recorder* head = nullptr;
    XyPlotPlugin* plugin = nullptr;
    Recorder* tail = nullptr;
    RecordingPlot* plot = nullptr;
};

TEST(ExtremeHistoryRing, KeepsTheExtremeOfTheLastTenValues) {
    ExtremeHistory highest(true), lowest(false);
    EXPECT_EQ(highest.extreme(), 1000) << "empty";
    EXPECT_EQ(lowest.extreme(), -1000) << "empty";
    for (int v : {5, 7, 3}) {
        highest.push(v);
        lowest.push(v);
    }
    EXPECT_EQ(highest.extreme(), 7);
    EXPECT_EQ(lowest.extreme(), 3);
    // Ten more push the first three out of the ring.
    for (int v = 4; v <= 13; ++v) {
        // The last value pushed to highest is 6 instead of 13, so its ring holds 4 .. 12 and 6:
        // the extreme has to be searched for and is not simply the newest. In lowest the early 3
        // has dropped out, leaving 4.
        highest.push(v == 13 ? 6 : v);
        lowest.push(v);
    }
    EXPECT_EQ(highest.size(), 10);
    EXPECT_EQ(highest.extreme(), 12);
    EXPECT_EQ(lowest.extreme(), 4);
    highest.clear();
    EXPECT_EQ(highest.size(), 0);
    EXPECT_EQ(highest.extreme(), 1000);
}

TEST_F(LineDisplay, StartsOrderedWithAutomaticRangesAndOneCurve) {
    EXPECT_EQ(plugin->getStretch(), 10);
    EXPECT_NE(plugin->getWidget(), nullptr);
    EXPECT_EQ(plugin->getDescriptor()->name, QStringLiteral("Line Display"));
    EXPECT_EQ(plugin->getPointsPerLine(), 400);
    EXPECT_TRUE(plugin->getButton(QStringLiteral("yAuto"))->isChecked());
    EXPECT_TRUE(plugin->getCheckBox(QStringLiteral("xAuto"))->isChecked());
    EXPECT_FALSE(plugin->getCheckBox(QStringLiteral("compress"))->isChecked());
    EXPECT_EQ(plugin->getCurvesBox()->value(), 1);
    // The zoom button waits for a fixed y range, the selection buttons for a target address and
    // accept for a selection; the tests below enable them in these ways.
    EXPECT_FALSE(plugin->getButton(QStringLiteral("zoomIn"))->isEnabled());
    EXPECT_FALSE(plugin->getButton(QStringLiteral("selectX"))->isEnabled());
    EXPECT_FALSE(plugin->getButton(QStringLiteral("accept"))->isEnabled());
    // The empty histories give -1000 .. 1000 and a margin of a quarter.
    EXPECT_EQ(plot->getYMin(), -1500);
    EXPECT_EQ(plot->getYMax(), 1500);
    EXPECT_EQ(plot->getRangeCount(), 400);
    EXPECT_EQ(plugin->getRangesDialog()->windowTitle(), QStringLiteral("Line View Ranges"));
}

TEST_F(LineDisplay, OptionsReachBothTablesAndPassNothingOn) {
    plugin->setOption(QStringLiteral("DataPhysVal"), QStringLiteral("5"));
    // The value is set by way of its neighbour: 6, then 5. The pair comes twice, so the option is
    // carried out twice, and the last call leaves 5 and a scale of 1 / 5.
    EXPECT_EQ(log, QStringList({"rec: setDataPhysVal 6", "rec: setDataPhysVal 5",
                                "rec: setDataPhysVal 6", "rec: setDataPhysVal 5"}));
    EXPECT_DOUBLE_EQ(plugin->getValueScale(), 0.2);

    // A scale of 1 makes box values equal raw values, so the limits below can be compared
    // directly. One number is a span around zero, 10 giving -5 .. 5; two numbers are the limits
    // themselves.
    plugin->setOption(QStringLiteral("dataphysval"), QStringLiteral("1"));
    plugin->setOption(QStringLiteral("fixedyscale"), QStringLiteral("10"));
    EXPECT_EQ(box("yMin"), -5);
    EXPECT_EQ(box("yMax"), 5);
    EXPECT_FALSE(plugin->getButton(QStringLiteral("yAuto"))->isChecked());
    EXPECT_TRUE(plugin->getButton(QStringLiteral("zoomIn"))->isEnabled());
    plugin->setOption(QStringLiteral("FixedYScale"), QStringLiteral("-2 8"));
    EXPECT_EQ(box("yMin"), -2);
    EXPECT_EQ(box("yMax"), 8);
    EXPECT_EQ(plot->getYMin(), -2);
    EXPECT_EQ(plot->getYMax(), 8);

    // The part that is no number is skipped, and the one after it still counts.
    plugin->setOption(QStringLiteral("horizontallines"), QStringLiteral("1.5 x 2"));
    EXPECT_EQ(plot->getHorizontalLines(), QVector<double>({1.5, 2}));

    plugin->setOption(QStringLiteral("selectpointyaddress"), QStringLiteral("0x10"));
    EXPECT_TRUE(plugin->getButton(QStringLiteral("selectY"))->isEnabled());
    plugin->setOption(QStringLiteral("selectpointxaddress"), QStringLiteral("0"));
    EXPECT_FALSE(plugin->getButton(QStringLiteral("selectX"))->isEnabled());
    // A hexadecimal text is no double: the double-only key does nothing.
    plugin->setOption(QStringLiteral("selectxscale"), QStringLiteral("0x10"));
    plugin->setOption(QStringLiteral("displaystopbuttons"), QStringLiteral("0"));
    EXPECT_TRUE(plugin->getButton(QStringLiteral("stop"))->isHidden());
    EXPECT_EQ(log.filter(QStringLiteral("option")), QStringList());
}

TEST_F(LineDisplay, AScaleOptionAtTheTopOfIntSetsItsNeighbourFirst) {
    // INT_MAX + 1 would overflow, so here the neighbour is the value one below.
    plugin->setOption(QStringLiteral("dataphysval"), QStringLiteral("2147483647"));
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log[0], QStringLiteral("rec: setDataPhysVal 2147483646"));
    EXPECT_EQ(log[1], QStringLiteral("rec: setDataPhysVal 2147483647"));
    EXPECT_DOUBLE_EQ(plugin->getValueScale(), 1.0 / 2147483647);
}

TEST_F(LineDisplay, AnXRangeBelowOnePositionIsRefused) {
    plugin->setOption(QStringLiteral("datarangex"), QStringLiteral("0"));
    plugin->setOption(QStringLiteral("datarangex"), QStringLiteral("-5"));
    EXPECT_EQ(plugin->getXSpan(), 400);
    EXPECT_EQ(plugin->getPointsPerLine(), 400);
    // The refused values are not passed on either, whereas the 1 below goes on unchanged although
    // the display itself takes 2 points.
    EXPECT_EQ(log, QStringList());
    plugin->setDataRangeX(1);
    EXPECT_EQ(plugin->getPointsPerLine(), 2);
    EXPECT_EQ(log, QStringList({"rec: setDataRangeX 1"}));

    // Range boxes that cross leave the shown range as it was.
    plugin->setXRgAuto(false);
    plugin->getEdit(QStringLiteral("xMin"))->setValue(300);
    plugin->getEdit(QStringLiteral("xMax"))->setValue(300);
    // Equal limits leave no range, so start 0 and span 2 stay.
    plugin->xRangeEdited();
    EXPECT_EQ(plugin->getXStart(), 0);
    EXPECT_EQ(plugin->getXSpan(), 2);
    EXPECT_EQ(plot->getRangeCount(), 2);
}

TEST_F(LineDisplay, AnInt32xnMaskGivesOneCurvePerChannel) {
    // Words are points times channels, 3 * 3 = 9 for mask 0x07. A mask of 0 counts as one channel,
    // like 0x01.
    struct Case {
        int mask, curves, words, points;
    } cases[] = {{0x07, 3, 9, 3}, {0x0F, 4, 8, 2}, {0x00, 1, 3, 3}, {0x01, 1, 4, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        plugin->setDataEncoding(GPlugin::DataEncoding(GPlugin::Int32xn | c.mask << 8));
        EXPECT_EQ(plot->getLastCurve(), c.curves - 1);
        EXPECT_EQ(plugin->getCurvesBox()->isEnabled(), c.curves == 1);
        plot->calls.clear();
        std::vector<int> words(static_cast<size_t>(c.words));
        for (int k = 0; k < c.words; ++k) words[size_t(k)] = 1 + k;
        plugin->setData(words.data(), c.points, 0);  // a block counts points
        EXPECT_EQ(int(plot->calls.size()), c.points);
        // Each sample starts at its own group of words.
        ASSERT_FALSE(plot->calls.empty());
        // With 3 channels the third sample starts at word 6, whose value is 1 + 2 * 3 = 7.
        EXPECT_EQ(plot->calls.back().second, 1 + (c.points - 1) * c.curves);
    }
    // Any other encoding is one channel with the whole palette.
    plugin->setDataEncoding(GPlugin::Int32);
    EXPECT_EQ(plot->getLastCurve(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("rec: setDataEncoding 0")));
}

TEST_F(LineDisplay, AForBackBlockAcrossTheLineEndTurnsWithoutClearing) {
    struct Case {
        GPlugin::DataTrigger trigger;
        int marker;
    } cases[] = {{GPlugin::Scan, -2}, {GPlugin::Spc1, -3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marker);
        plugin->setDataTrigger(c.trigger);
        plugin->setDataOrder(GPlugin::ForBack);
        plugin->setDataRangeX(8);
        block(0, 6, 0);
        plot->calls.clear();
        // Samples 6 .. 9 cross the end of a line of 8 points: 6 and 7 go forwards, then comes the
        // mark, then index 8 lands at 15 - 8 = 7 and index 9 at 6. The values 10 .. 13 run on, so
        // the call after the mark, calls[3], carries 12.
        block(10, 4, 6);
        EXPECT_EQ(xs(), std::vector<int>({6, 7, c.marker, 7, 6}));
        EXPECT_EQ(plot->calls[3].second, 12);
        // The forward points are still held beside the backward ones.
        EXPECT_EQ(plot->getFillCount(), 6 + 2 + 1 + 2);
        plugin->setDataOrder(GPlugin::Triggered);
    }
}

TEST_F(LineDisplay, KeptCurvesEndWithSeparatorsAndOneTriggerPerCycle) {
    plugin->setDataRangeX(4);
    plugin->getCurvesBox()->setValue(3);
    std::vector<int> since;
    for (int sweep = 0; sweep < 3; ++sweep) {
        block(sweep * 10, 4, 0);
        // The counter reads 2 after the first block and falls to 0 when the third sweep completes
        // the cycle of kept curves.
        since.push_back(plugin->getBlocksSinceTrigger());
    }
    EXPECT_EQ(markers(-3), 2);
    EXPECT_EQ(since, std::vector<int>({2, 3, 0}));
    EXPECT_EQ(plot->getFillCount(), 3 * 4 + 2);
    block(40, 4, 0);  // the fourth sweep starts over and ends a kept curve
    // The older sweeps are dropped; what remains is one separator and the four new points. The
    // recorded calls still hold the earlier ones, hence three marks in all.
    EXPECT_EQ(plot->getFillCount(), 4 + 1);
    EXPECT_EQ(markers(-3), 3);
    EXPECT_EQ(plugin->getBlocksSinceTrigger(), 1);
}

TEST_F(LineDisplay, SynthIndexFillsTheSpanFromLeftToRightAndWraps) {
    plugin->setOption(QStringLiteral("synthindex"), QStringLiteral("1"));
    plugin->setOption(QStringLiteral("datarangex"), QStringLiteral("5"));
    // Both blocks claim index 0. With the synthetic index that is ignored and the positions run
    // on, so the sixth sample wraps to 0.
    block(0, 3, 0);
    block(3, 3, 0);
    EXPECT_EQ(xs(), std::vector<int>({0, 1, 2, 3, 4, 0}));
}

TEST_F(LineDisplay, UnitsWithoutAScaleLeaveTheRangesInsideTheirLimits) {
    // Prefix powers far outside the table give units of no size, whose range
    // boxes then hold any 64-bit value; the limits built from them stay sound.
    plugin->setDataUnitX(0x808);
    plugin->setDataPhysVal(-1073741824);
    plugin->setDataUnitVal(0x701);
    block(0, 50, 0);
    EXPECT_GE(plot->getYMin(), -XyPlot::RAW_LIMIT);
    EXPECT_LE(plot->getYMax(), XyPlot::RAW_LIMIT + 10);  // a span of 10 above the top limit
    EXPECT_LT(plot->getYMin(), plot->getYMax());
    EXPECT_GE(plot->getRangeCount(), 2);
}

TEST_F(LineDisplay, MetadataChangesRestartAndPassOn) {
    block(0, 10, 0);
    EXPECT_EQ(plot->getFillCount(), 10);
    plugin->setDataPhysX(1);  // a line of length 1 is ignored
    EXPECT_EQ(plot->getFillCount(), 10);
    // Zero in either overload, int or double, leaves the display as it is, yet both calls are
    // passed on.
    plugin->setDataPhysVal(0);
    plugin->setDataPhysVal(0.0);
    EXPECT_EQ(plot->getFillCount(), 10);
    // A changed scale empties the plot. The scale is the reciprocal, 1 / 2.5 = 0.4, while the log
    // shows the value cut to 2.
    plugin->setDataPhysVal(2.5);
    EXPECT_EQ(plot->getFillCount(), 0);
    EXPECT_DOUBLE_EQ(plugin->getValueScale(), 0.4);
    plugin->setDataPhysX(800);
    // 400 points span 399 steps, so the length 800 gives about 2.005 per position.
    EXPECT_DOUBLE_EQ(plot->getXScale(), 800.0 / 399);
    EXPECT_EQ(log, QStringList({"rec: setData 10@0", "rec: setDataPhysX 1", "rec: setDataPhysVal 0",
                                "rec: setDataPhysVal 0", "rec: setDataPhysVal 2",
                                "rec: setDataPhysX 800"}));
}

TEST_F(LineDisplay, StopFreezesTheDisplayButNotTheChain) {
    // Stop cuts the path to the plot alone; the successor gets the block all the same. Blocks that
    // came meanwhile are not shown later, as the count of 5 below proves.
    plugin->getButton(QStringLiteral("stop"))->setChecked(true);
    block(0, 5, 0);
    EXPECT_EQ(plot->calls.size(), 0u);
    EXPECT_EQ(log, QStringList({"rec: setData 5@0"}));
    plugin->getButton(QStringLiteral("stop"))->setChecked(false);
    block(0, 5, 0);
    EXPECT_EQ(plot->calls.size(), 5u);
    plugin->getButton(QStringLiteral("clear"))->click();
    EXPECT_EQ(plot->getFillCount(), 0);
}

TEST_F(LineDisplay, ZoomAndTheAutomaticRangeFollowTheirRules) {
    plugin->setOption(QStringLiteral("fixedyscale"), QStringLiteral("-100 100"));
    // One zoom step changes the limits by the square root of 2: 100 / 1.414 = 70.7 rounds to 71,
    // and 100 * 1.414 = 141.4 to 141.
    plugin->zoomIn();
    EXPECT_EQ(plot->getYMin(), -71);
    EXPECT_EQ(plot->getYMax(), 71);
    plugin->setOption(QStringLiteral("fixedyscale"), QStringLiteral("-100 100"));
    plugin->zoomOut();
    EXPECT_EQ(plot->getYMin(), -141);
    EXPECT_EQ(plot->getYMax(), 141);
    plugin->zoomMax();
    EXPECT_EQ(plot->getYMin(), -XyPlot::RAW_LIMIT);
    EXPECT_EQ(plot->getYMax(), XyPlot::RAW_LIMIT);

    plugin->setYRgAuto(true);
    plugin->rescaleYRange(true);
    EXPECT_EQ(plot->getYMin(), -1500);
    EXPECT_EQ(plot->getYMax(), 1500);
    // Data of 0 .. 4000: extremes pushed, a quarter of the span as margin.
    std::vector<int> words = {0, 4000};
    // The 1000 and -1000 of the empty histories are fallbacks and not stored values, so the
    // extremes 0 and 4000 set the range alone, with 4000 / 4 = 1000 added at each end.
    plugin->setData(words.data(), 2, 0);
    plugin->rescaleYRange(true);
    EXPECT_EQ(plot->getYMin(), 0 - 1000);
    EXPECT_EQ(plot->getYMax(), 4000 + 1000);
}

TEST_F(LineDisplay, EnlargeAndReduceHalveOrDoubleAroundTheCentre) {
    plugin->setXRgAuto(false);
    // The expected spans are all even: 6 halves to 2 and not to 3, while 100 gives 50. A span of 1
    // doubles to 2, which is also the least the plot accepts.
    struct Case {
        int from, to;
        bool enlarge;
        int wantSpan;
    } cases[] = {{0, 6, false, 2}, {0, 1, true, 2}, {100, 200, false, 50}, {100, 200, true, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wantSpan);
        plugin->getEdit(QStringLiteral("xMin"))->setValue(c.from);
        plugin->getEdit(QStringLiteral("xMax"))->setValue(c.to);
        plugin->xRangeEdited();
        c.enlarge ? plugin->dblXWidth() : plugin->hlfXWidth();
        EXPECT_EQ(plugin->getXSpan(), c.wantSpan);
        EXPECT_EQ(plot->getRangeCount(), c.wantSpan);
    }
}

TEST_F(LineDisplay, AnXPointInVoltsGoesOutInSteps) {
    plugin->setDataUnitX(0x280);
    plugin->setOption(QStringLiteral("selectpointxaddress"), QStringLiteral("300"));
    plugin->setOption(QStringLiteral("selectpointxindex"), QStringLiteral("2"));
    std::vector<std::vector<int>> points;
    // A functor connected without a context object is called directly by the emitting code, so
    // points is filled by the time click() returns.
    QObject::connect(plugin, &GPlugin::pointSelected, [&](Int32 v, Int32 a, Int32 i) {
        points.push_back({v, a, i});
    });
    QSignalSpy status(plugin, &GPlugin::statusChanged);
    plugin->getButton(QStringLiteral("selectX"))->setChecked(true);
    EXPECT_EQ(plot->getSelectionMode(), XyPlot::PointX);
    plugin->onSelection(XyPlot::PointX, 1.5, 0);
    EXPECT_TRUE(plugin->getButton(QStringLiteral("accept"))->isEnabled());
    ASSERT_GE(status.size(), 2);
    EXPECT_EQ(status.last()[0].toString(),
              QStringLiteral("Selection X: ") + GPlugin::formatValue(1.5, 0x280, 0, ' ', 4, 'g'));
    plugin->getButton(QStringLiteral("accept"))->click();
    ASSERT_EQ(points.size(), 1u);
    // With an x axis in volts the value goes out as steps, about 3277 per volt, so 1.5 becomes
    // 4915; address and index follow as set by the options.
    EXPECT_EQ(points[0], std::vector<int>({4915, 300, 2}));
    EXPECT_EQ(plot->getSelectionMode(), XyPlot::NoSelection);
    EXPECT_FALSE(plugin->getButton(QStringLiteral("selectX"))->isChecked());

    // The X unit's prefix scales an X selection: 1500 mV are 1.5 V.
    plugin->setDataUnitX(0x27F);
    plugin->getButton(QStringLiteral("selectX"))->setChecked(true);
    plugin->onSelection(XyPlot::PointX, 1500, 0);
    plugin->acceptSelection();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1][0], 4915);
}

TEST_F(LineDisplay, AnAcceptedRangeGoesToTheChainThePeersAndBothTargets) {
    plugin->setDataTrigger(GPlugin::Spc2);
    plugin->setOption(QStringLiteral("selectrangexscale"), QStringLiteral("2"));
    plugin->setOption(QStringLiteral("selectrangestartaddress"), QStringLiteral("710"));
    plugin->setOption(QStringLiteral("selectrangeendaddress"), QStringLiteral("711"));
    plugin->setOption(QStringLiteral("selectrangestartindex"), QStringLiteral("0"));
    plugin->setOption(QStringLiteral("selectrangeendindex"), QStringLiteral("1"));
    ASSERT_TRUE(plugin->getButton(QStringLiteral("selectRange"))->isEnabled());
    QSignalSpy ranges(plugin, &GPlugin::rangeSelected);
    std::vector<std::vector<int>> points;
    QObject::connect(plugin, &GPlugin::pointSelected, [&](Int32 v, Int32 a, Int32 i) {
        points.push_back({v, a, i});
    });
    log.clear();
    plugin->getButton(QStringLiteral("selectRange"))->setChecked(true);
    plugin->onSelection(XyPlot::RangeX, 20, 10);  // right below left: ignored
    EXPECT_FALSE(plugin->getButton(QStringLiteral("accept"))->isEnabled());
    plugin->onSelection(XyPlot::RangeX, 10, 20);
    plugin->acceptSelection();
    ASSERT_EQ(ranges.size(), 1);
    const QRect r = ranges[0][0].toRect();
    EXPECT_EQ(r.left(), 20);
    EXPECT_EQ(r.right(), 40);
    EXPECT_EQ(r.top(), 0);
    // QRect::bottom() is top + height - 1, so this is a height of -1 and the rectangle has no
    // rows.
    EXPECT_EQ(r.bottom(), -2);
    EXPECT_EQ(ranges[0][1].value<GPlugin::DataTrigger>(), GPlugin::Spc2);
    // The range is offered at the head of the chain, so plug-ins before this one can take it up as
    // well.
    EXPECT_EQ(log, QStringList({"head: option RangeXStartHz=20", "head: option RangeXEndHz=40"}));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0], std::vector<int>({20, 710, 0}));
    EXPECT_EQ(points[1], std::vector<int>({40, 711, 1}));
}

TEST_F(LineDisplay, ContextMenuOffersItsItemsAndRenames) {
    QStringList texts;
    for (QAction* a : plugin->getContextMenu()->actions())
        if (!a->isSeparator()) texts << a->text();
    EXPECT_EQ(texts.mid(0, 7),
              QStringList({"Ranges...", "Show Toolbar", "Show Statusbar", "Zoom in here",
                           "Zoom out here", "Freeze Curve", "Clear Display"}));
    EXPECT_EQ(texts.at(7), QStringLiteral("Rename..."));
    {
        // A modal dialog or menu would block the test until someone answers; while scope lives,
        // this responder answers instead. It must therefore exist before the action is triggered.
        QthResponderScope scope([](QthModalRequest& r) {
            if (r.kind != QthModalRequest::Dialog) return;  // the menu: nothing chosen
            r.widget->findChild<QLineEdit*>()->setText(QStringLiteral("Spectrum"));
            r.clickButton(QStringLiteral("Ok"));
        });
        plugin->getAction(QStringLiteral("Rename..."))->trigger();
        plugin->popupMenu(QPoint(10, 10));
    }
    EXPECT_EQ(plugin->getSnapshotManager()->getName(), QStringLiteral("Spectrum"));
    // The detach item got its text before the menu opened.
    EXPECT_FALSE(plugin->getAction(QString())->text().isEmpty());
    EXPECT_TRUE(plugin->getToolTip(QPoint(5, 5)).startsWith(QStringLiteral("Spectrum\nX: ")));

    plugin->showStatusLine(true);
    EXPECT_TRUE(plugin->getAction(QStringLiteral("Show Statusbar"))->isChecked());
    plugin->showToolbar(false);
    EXPECT_FALSE(plugin->getAction(QStringLiteral("Zoom in here"))->isVisible());
}

// ---- snapshots ----

struct LineSnapshot : LineDisplay {
    // The folder removes itself with its contents at the end of the test. The base name has no
    // extension; saving appends .csv or .png.
    LineSnapshot() {
        EXPECT_TRUE(dir.isValid());
        base = dir.filePath(QStringLiteral("Scan_001-line"));
    }
    // Empty lines are dropped, so the sizes and indexes used by the tests count only lines with
    // text. QIODevice::Text evens out the platform's line ends first.
    QStringList lines(const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
        return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QTemporaryDir dir;
    QString base;
};

TEST_F(LineSnapshot, OneCurveInMetresIsWrittenInBaseUnits) {
    plugin->setDataUnitX(0x180);
    plugin->setDataUnitVal(0x180);
    plugin->setDataRangeX(3);
    // A length of 2 over 3 points is 1 per position, and the offset of 1 as the middle puts index
    // 0 at x 0.
    plugin->setDataPhysX(2);
    plugin->setDataOrder(GPlugin::Triggered);
    plugin->setDataOffsetX(1);  // index 0 at x 0
    const int words[] = {1, 2, 3};
    plugin->setData(words, 3, 0);
    // Type bit 8 is the text file. The copy belongs to the caller and serves the second save too,
    // so saving must not use it up.
    std::unique_ptr<SnapshotBuffer> copy(plugin->snapshotData(8));
    QString message;
    ASSERT_TRUE(plugin->saveSnapshot(base, 8, copy.get(), &message));
    const QString path = QDir::toNativeSeparators(base + QStringLiteral(".csv"));
    EXPECT_EQ(message, QStringLiteral("Snapshot written to ") + path);
    const QStringList l = lines(path);
    ASSERT_EQ(l.size(), 10);
    EXPECT_EQ(l[0], QStringLiteral("# Marlo line view snapshot"));
    EXPECT_EQ(l[2], QStringLiteral("# display:  line"));
    EXPECT_EQ(l[3], QStringLiteral("# x-pixels: 3"));
    EXPECT_EQ(l[4], QStringLiteral("# x-unit:   m"));
    EXPECT_EQ(l.mid(6), QStringList({"X ; Y", "0 ; 1", "1 ; 2", "2 ; 3"}));

    // A second save never replaces the first.
    ASSERT_TRUE(plugin->saveSnapshot(base, 8, copy.get(), &message));
    // The number goes before the dash and keeps the end of the name; a name without a dash gets it
    // at the end, like Full[1] further down.
    EXPECT_TRUE(message.endsWith(QStringLiteral("Scan_001[1]-line.csv"))) << message.toStdString();
}

TEST_F(LineSnapshot, ANameBeyondLatin1IsWrittenAsItIs) {
    const int words[] = {1, 2, 3};
    plugin->setData(words, 3, 0);
    const QString name =
        dir.filePath(QString::fromUtf8(u8"\u03a9-\u043a\u0440\u0438\u0432\u0430\u044f"));
    QString message;
    ASSERT_TRUE(plugin->saveSnapshot(name, 8, nullptr, &message)) << message.toStdString();
    EXPECT_TRUE(QFile::exists(name + QStringLiteral(".csv")));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "no second spelling";
}

TEST_F(LineSnapshot, ParallelColumnsFollowTheFirstCurve) {
    bool parallel = true;
    const QString format = QStringLiteral("PNG");
    GPlugin::PrefData prefs = *GPlugin::_prefs;
    const GPlugin::PrefData* saved = GPlugin::_prefs;
    // _prefs is static and so outlives this test: a changed copy takes its place, and the old
    // pointer is restored before the first ASSERT, which could leave the function early with
    // _prefs pointing at a dead local.
    prefs.csvParallel = &parallel;
    GPlugin::setPrefs(&prefs);
    XySnBuffer buffer;
    buffer.name = QStringLiteral("two");
    // The second curve runs the other way, so it is written from its end: 20, then 30. Its values
    // join the rows by place and not by x, and the third row, for which it has none, ends in an
    // empty field.
    buffer.curves = {{{0, 1}, {1, 2}, {2, 3}}, {{2, 30}, {1, 20}}};
    QString message;
    const bool ok = plugin->saveSnapshot(base, 8, &buffer, &message);
    GPlugin::setPrefs(saved);
    ASSERT_TRUE(ok);
    const QStringList l = lines(base + QStringLiteral(".csv"));
    ASSERT_EQ(l.size(), 10);
    EXPECT_EQ(l.mid(6), QStringList({"X ; Y ; Y[2]", "0 ; 1 ; 20", "1 ; 2 ; 30", "2 ; 3 ; "}));
}

TEST_F(LineSnapshot, PictureFirstAndFailuresNameTheirFile) {
    block(0, 50, 0);
    QString message;
    // 9 is 8 | 1, text file and picture; the message names the text file.
    ASSERT_TRUE(plugin->saveSnapshot(base, 9, nullptr, &message));
    EXPECT_TRUE(QFile::exists(base + QStringLiteral(".png")));
    EXPECT_EQ(message, QStringLiteral("Snapshot written to ") +
                           QDir::toNativeSeparators(base + QStringLiteral(".csv")));

    // A picture that cannot be made: no text file either.
    XySnBuffer empty;
    // The buffer has a point but no picture, so bit 1 must fail, and that failure must keep the
    // text file from being written too.
    empty.curves = {{{0, 1}}};
    const QString other = dir.filePath(QStringLiteral("Other"));
    EXPECT_FALSE(plugin->saveSnapshot(other, 9, &empty, &message));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Failed to write snapshot to ")));
    EXPECT_FALSE(QFile::exists(other + QStringLiteral(".csv")));
    EXPECT_FALSE(QFile::exists(other + QStringLiteral(".png")));

    // Types without a file of this display.
    message.clear();
    // Bits for which this display has no file count as success and leave message untouched.
    EXPECT_TRUE(plugin->saveSnapshot(base, 2 | 4, &empty, &message));
    EXPECT_TRUE(message.isEmpty());

    // A folder that does not exist.
    EXPECT_FALSE(plugin->saveSnapshot(dir.filePath(QStringLiteral("none/x")), 8, &empty, &message));
    EXPECT_EQ(message, QStringLiteral("Failed to write snapshot to ") +
                           QDir::toNativeSeparators(dir.filePath(QStringLiteral("none/x.csv"))));
}

TEST_F(LineSnapshot, NoFreeNameIsReportedWithTheBaseName) {
    const QString full = dir.filePath(QStringLiteral("Full"));
    // The temporary QFile closes at the end of the statement and leaves an empty file. Full.csv
    // and Full[1] to Full[999] together take up the names that saving tries.
    QFile(full + QStringLiteral(".csv")).open(QIODevice::WriteOnly);
    for (int k = 1; k <= 999; ++k)
        QFile(dir.filePath(QStringLiteral("Full[%1].csv").arg(k))).open(QIODevice::WriteOnly);
    XySnBuffer buffer;
    buffer.curves = {{{0, 1}}};
    QString message;
    EXPECT_FALSE(plugin->saveSnapshot(full, 8, &buffer, &message));
    EXPECT_EQ(message, QStringLiteral("Failed to write snapshot: no free file name for ") + full);
}

TEST_F(LineDisplay, ProvokedTriggerFiresOnlyAfterACompleteCycle) {
    plugin->setDataRangeX(4);
    block(0, 2, 0);
    // Halfway through the sweep the request is only noted: the counter still reads 2, and drops to
    // 0 once the second half completes the line.
    plugin->provokeFullTrigger();
    EXPECT_EQ(plugin->getBlocksSinceTrigger(), 2);
    block(2, 2, 2);
    EXPECT_EQ(plugin->getBlocksSinceTrigger(), 0);
}

TEST_F(LineDisplay, RendersTwoCurves) {
    page.resize(520, 360);
    auto* layout = new QHBoxLayout(&page);
    layout->addWidget(plugin->getWidget());
    // Mask 0x03 gives two channels, so the loop below pushes two words per point and setData is
    // told 200, not 400.
    plugin->setDataEncoding(GPlugin::DataEncoding(GPlugin::Int32xn | 0x03 << 8));
    plugin->setDataUnitX(0x47D);
    plugin->setDataUnitVal(0x280);
    plugin->setDataPhysVal(3277);
    plugin->setDataRangeX(200);
    plugin->setDataPhysX(1000);
    std::vector<int> words;
    for (int k = 0; k < 200; ++k) {
        words.push_back(int(20000 * std::sin(k / 15.0)));
        words.push_back(int(12000 * std::cos(k / 40.0)));
    }
    page.show();
    plugin->setData(words.data(), 200, 0);
    plugin->rescaleYRange(true);
    // Brings the drawing up to date at once, so the pixmap can be read without waiting for the
    // event loop.
    plot->flushDisplay();
    const QImage image = plot->getPixmap().toImage();
    // Both palette colours of mask 0x03 are drawn.
    bool white = false, red = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            white |= image.pixel(x, y) == 0xffffffff;
            red |= image.pixel(x, y) == 0xffff0000;
        }
    EXPECT_TRUE(white);
    EXPECT_TRUE(red);
    EXPECT_TRUE(guitest::saveScreenshot(&page, QStringLiteral("line-display")));
}

}  // namespace

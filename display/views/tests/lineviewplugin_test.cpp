/*
 * Drives LineViewPlugin as its surroundings would, with metadata, options, sample blocks, clicks
 * and mouse drags, and checks the curves, the window and the signals that result. Metadata setters
 * take effect with runPending, sample blocks then go into the curve slots, and drawToDblBuf makes
 * the requested window the drawn one that pixels and zooming refer to. A Recorder behind the
 * plug-in logs what is passed down the chain. The selection tests replace the drawn window by one
 * with round pixel values and follow an accepted selection to the emitted signals. The last test
 * takes the same path through a view manager to a fake server.
 */
#include "display/views/lineviewplugin.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QWheelEvent>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "base/telegram.h"
#include "display/framework/gpluginwidget.h"
#include "display/framework/snapshotmgr.h"
#include "display/framework/tests/fakedataserver.h"
#include "display/framework/tests/fakeprovider.h"
#include "display/framework/tests/recorder.h"
#include "display/framework/viewmanager.h"
#include "display/framework/viewpage.h"
#include "util/datagroup.h"
#include "util/dbledit.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"

namespace {

constexpr int VOLT = 0x280;
constexpr int METRE = 0x180;

// The point selections a plug-in emits, as (value, address, index).
struct PointLog {
    // The connection has context as its receiver, so it ends with this object. A log created
    // inside a loop therefore collects the selections of its own pass alone.
    explicit PointLog(GPlugin* p) {
        QObject::connect(p, &GPlugin::pointSelected, &context, [this](Int32 v, Int32 a, Int32 i) {
            all.append(QList<int>{v, a, i});
        });
    }
    QObject context;
    int count() const { return all.size(); }
    const QList<int>& operator[](int k) const { return all[k]; }
    QList<QList<int>> all;
};

// Widgets are found by their tool tip, searched through all levels below root, and the first match
// counts. Changing a tool tip in the plug-in breaks the tests that use it.
template <typename T>
T* byTip(QWidget* root, const QString& tip) {
    for (T* w : root->findChildren<T*>())
        if (w->toolTip() == tip) return w;
    // ADD_FAILURE doesn't leave the function, so the null return is needed. It also puts the
    // missing text into the log before a caller uses the null pointer.
    ADD_FAILURE() << "no widget with tool tip " << tip.toStdString();
    return nullptr;
}

struct Line2Display : ::testing::Test {
    explicit Line2Display(bool parametric = false)
        : plugin(new LineViewPlugin(&page, QStringLiteral("line"), parametric, nullptr)) {
        // The cast relies on setSuccessor handing back the object it was given. Through rec the
        // tests see the blocks, and through log the calls, that the plug-in passes on.
        rec = static_cast<Recorder*>(plugin->setSuccessor(new Recorder(&log)));
        view = plugin->getView();
    }
    QPushButton* button(const char* tip) {
        return byTip<QPushButton>(plugin->getToolbar(), QString::fromLatin1(tip));
    }
    DblEdit* edit(const char* tip) {
        return byTip<DblEdit>(plugin->getRangeDialog(), QString::fromLatin1(tip));
    }
    QCheckBox* box(const char* tip) {
        return byTip<QCheckBox>(plugin->getRangeDialog(), QString::fromLatin1(tip));
    }
    // The index is the number of the first sample in the stream and not a position in the vector,
    // so consecutive calls have to continue the count themselves.
    void send(std::vector<int> words, int index) {
        plugin->setData(words.data(), int(words.size()), index);
    }
    // Samples first .. first + n - 1 with the value f(index).
    template <typename F>
    void ramp(int first, int n, F f) {
        // The values depend on the stream index: ramp(11, 2, ...) with the identity sends 11 and
        // 12 at index 11.
        std::vector<int> w;
        for (int i = first; i < first + n; ++i) w.push_back(f(i));
        send(w, first);
    }
    // Gives lines of a known length. With 11 points and a width of 10 the samples are 10 / (11 -
    // 1) = 1 apart. runPending applies the settings at once, so the next line of a test already
    // sees them.
    void ordered(GPlugin::DataOrder order, int points, int phys) {
        plugin->setDataOrder(order);
        plugin->setDataRangeX(points);
        plugin->setDataPhysX(phys);
        plugin->runPending();
    }
    // value() returns a default where an index doesn't exist, so a missing slot or channel gives a
    // null pointer and no failed assertion inside Qt.
    LvCurve* curve(int slot = 0, int channel = 0) {
        return plugin->getCurveSlots().value(slot).value(channel);
    }
    // The window asked for. The view's drawnWindow follows at the next drawing.
    QRectF window() const { return view->window; }

    // Members are destroyed from the bottom up, so the plug-in goes before the page it sits on and
    // before the log its recorder writes to. Keep this order.
    QWidget page;
    QStringList log;
    std::unique_ptr<LineViewPlugin> plugin;
    Recorder* rec;
    LineView* view;
};

// The three types share one class and differ in their descriptor flags and in point mode, which
// only the parametric one uses. Creation goes through the registry by name, so a changed name
// fails here.
TEST(Line2Types, EachCarriesItsOwnDescriptor) {
    QWidget page;
    struct Case {
        const char* type;
        int flags;
        bool pointMode;
    } cases[] = {{"Line Display 2", 0x1001, false},
                 {"Double Line Display 2", 0x10c1, false},
                 {"Parametric Display", 0x1041, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const GPlugin::PluginDescriptor* found = nullptr;
        for (const GPlugin::PluginDescriptor* d : *GPlugin::_typeList)
            if (d->name == QLatin1String(c.type)) found = d;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->flags, c.flags);
        std::unique_ptr<GPlugin> p(
            GPlugin::createPlugin(QLatin1String(c.type), &page, QStringLiteral("x")));
        auto* lv = qobject_cast<LineViewPlugin*>(p.get());
        ASSERT_NE(lv, nullptr);
        EXPECT_EQ(lv->getDescriptor(), found);
        EXPECT_EQ(lv->getView()->pointMode, c.pointMode);
        EXPECT_EQ(lv->getStretch(), 10);
    }
}

TEST_F(Line2Display, MetadataIsStoredOnlyWhenMeaningfulAndAlwaysPassedOn) {
    plugin->setDataRangeX(1);
    plugin->setDataPhysX(1000);
    plugin->runPending();
    // A line has at least two points, so 1 is stored as 2. The distance is then 1000 / (2 - 1) =
    // 1000 and no division by zero can arise.
    EXPECT_EQ(plugin->getMeta().pointsPerLine, 2);
    EXPECT_DOUBLE_EQ(plugin->getMeta().dx, 1000);
    plugin->setDataRangeX(0);
    plugin->setDataPhysVal(0);  // would make every value infinite
    plugin->setDataPhysValNumerator(0);
    plugin->setDataUnitX(128);
    // None of the four values above was a change worth applying, so nothing is pending. The log
    // shows that the successor still received them.
    EXPECT_EQ(plugin->getPending(), 0);
    plugin->runPending();
    EXPECT_EQ(plugin->getMeta().pointsPerLine, 2);
    EXPECT_DOUBLE_EQ(plugin->getMeta().yScale, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("rec: setDataRangeX 0")));
    EXPECT_TRUE(log.contains(QStringLiteral("rec: setDataPhysVal 0")));

    log.clear();
    plugin->setOption(QStringLiteral("fixedunitval"), QStringLiteral("2240"));
    plugin->setDataUnitVal(128);
    plugin->runPending();
    EXPECT_EQ(plugin->getMeta().unitVal, 2240);
    // The forced unit is what goes down the chain both times. The 128 from the data never appears.
    EXPECT_EQ(log, (QStringList{QStringLiteral("rec: setDataUnitVal 2240"),
                                QStringLiteral("rec: setDataUnitVal 2240")}));
    // A fixed value of 0 counts as none, so the 4 that follows is stored as it came.
    plugin->setOption(QStringLiteral("fixedphysval"), QStringLiteral("0"));  // not forced
    plugin->setDataPhysVal(4);
    plugin->runPending();
    EXPECT_EQ(plugin->getMeta().physVal, 4);
}

TEST_F(Line2Display, ChannelMaskGivesCurvesPerSlotWithRunningColours) {
    ordered(GPlugin::ForFor, 10, 10);
    byTip<QSpinBox>(plugin->getRangeDialog(), QStringLiteral("Number of curves to be kept in the "
                                                             "display."))
        ->setValue(3);
    // The mask 0x0500 has two bits set, two places apart, for channels 0 and 2. Each slot
    // therefore gets two curves.
    plugin->setDataEncoding(GPlugin::DataEncoding(GPlugin::Int32xn | 0x0500));
    plugin->runPending();
    const auto& ring = plugin->getCurveSlots();
    ASSERT_EQ(ring.size(), 3);
    // Colours run on from slot to slot instead of starting again, so the six curves of the three
    // slots all look different.
    const QRgb want[3][2] = {{0xffffff, 0x00ff00}, {0x0000ff, 0xff00ff}, {0xffff00, 0x80ff80}};
    for (int s = 0; s < 3; ++s) {
        ASSERT_EQ(ring[s].size(), 2);
        for (int c = 0; c < 2; ++c) EXPECT_EQ(ring[s][c]->color.rgb() & 0xffffff, want[s][c]);
    }
    // Interleaved words: channel 0, channel 2, channel 0, ...; two points.
    const int words[] = {1, 100, 2, 200};
    // The size counts points per channel and not words: 2 goes with four words.
    plugin->setData(words, 2, 0);
    const int at = plugin->getCurrentSlot();
    EXPECT_EQ(curve(at, 0)->points.size(), 2);
    EXPECT_EQ(curve(at, 1)->points.size(), 2);
    EXPECT_EQ(curve(at, 1)->points[1].y(), 200);
    EXPECT_EQ(curve(at, 0)->points[1].y(), 2);
}

// Without a channel in the mask there would be no curve to write to, so one channel is assumed and
// both words land in it.
TEST_F(Line2Display, AnEmptyChannelMaskStillCarriesOneStream) {
    plugin->setDataEncoding(GPlugin::DataEncoding(GPlugin::Int32xn));
    plugin->runPending();
    EXPECT_EQ(plugin->getMeta().channelCount, 1);
    ASSERT_EQ(plugin->getCurveSlots().value(0).size(), 1);
    send({7, 8}, 0);
    EXPECT_EQ(curve()->points.size(), 2);
}

TEST(Line2Meta, WideSamplesAreSigned48Bit) {
    LineViewPlugin::MetaHelpers m;
    // The derived values, such as wordsPerSample, are worked out by update(), so it has to follow
    // each change of a field.
    m.encoding = GPlugin::Int48Raxi;
    m.update();
    EXPECT_EQ(m.wordsPerSample, 2);
    struct Case {
        // Each word gives its lower 24 bits, and bit 23 of the high word is the sign. Both words
        // full of ones give -1, the sign bit alone gives -2^47, and 5 with a high part of 1 gives
        // 16777216 + 5.
        int lo, hi;
        double raw;
    } cases[] = {{0x00FFFFFF, 0x00FFFFFF, -1},
                 {0, 0x00800000, -140737488355328.0},
                 {0x7F000005, 0x0F000001, 16777221},  // the top bytes are not read
                 {5, 0, 5}};
    for (const Case& c : cases) {
        const int w[2] = {c.lo, c.hi};
        EXPECT_EQ(m.int2Y(w), c.raw) << c.lo;
    }
}

TEST(Line2Meta, FoldedLinesRunInTheirOrdersDirection) {
    struct Case {
        GPlugin::DataOrder order;
        bool backwards[3];
    } cases[] = {{GPlugin::ForFor, {false, false, false}},
                 {GPlugin::ForBack, {false, true, false}},
                 {GPlugin::BackBack, {true, true, true}},
                 {GPlugin::backFor, {true, false, true}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.order));
        LineViewPlugin::MetaHelpers m;
        m.order = c.order;
        m.rangeX = 4;
        // A width of 3 over 4 points makes the distance 1. A line that runs backwards thus starts
        // at x0 + 3: with ForBack this is index 4, the first sample of the second line.
        m.physX = 3;
        m.update();
        for (int line = 0; line < 3; ++line) {
            bool start, end;
            const double first = m.idx2X(line * 4, false, 0, &start, &end);
            EXPECT_EQ(first, c.backwards[line] ? m.x0 + 3 : m.x0) << line;
        }
    }
}

// A forward line and the backward line after it share one curve, so 2 * 100 samples fill it. Index
// 99 and index 100 both lie at x0 + 99, where the direction turns. Sample 201 opens the next slot,
// counted around the ring of two, and leaves the full one alone.
TEST_F(Line2Display, ForBackLinesFormOneCurveAndTheNextStartsTheNextSlot) {
    byTip<QSpinBox>(plugin->getRangeDialog(), QStringLiteral("Number of curves to be kept in the "
                                                             "display."))
        ->setValue(2);
    ordered(GPlugin::ForBack, 100, 99);
    ramp(0, 200, [](int i) { return i; });
    const int at = plugin->getCurrentSlot();
    LvCurve* c = curve(at);
    ASSERT_EQ(c->points.size(), 200);
    const double x0 = plugin->getMeta().x0;
    EXPECT_DOUBLE_EQ(c->points[0].x(), x0);
    EXPECT_DOUBLE_EQ(c->points[99].x(), x0 + 99);
    EXPECT_DOUBLE_EQ(c->points[100].x(), x0 + 99);
    EXPECT_DOUBLE_EQ(c->points[199].x(), x0);
    ramp(200, 1, [](int i) { return i; });
    EXPECT_EQ(plugin->getCurrentSlot(), (at + 1) % 2);
    EXPECT_EQ(curve((at + 1) % 2)->points.size(), 1);
    EXPECT_EQ(curve(at)->points.size(), 200);
}

// Without a data order the samples are placed by their count, one unit apart. Eleven of them span
// 0 .. 10 and fill the window. Index 11 would lie beyond it, so a new curve begins at x 0 with the
// value 11.
TEST_F(Line2Display, TimeLikeLinesEndAtTheWindowWidth) {
    plugin->runPending();
    view->drawToDblBuf();
    ASSERT_DOUBLE_EQ(view->drawnWindow.width(), 10);
    ramp(0, 11, [](int i) { return i; });
    EXPECT_EQ(curve()->points.size(), 11);
    EXPECT_DOUBLE_EQ(curve()->points.last().x(), 10);
    ramp(11, 2, [](int i) { return i; });
    ASSERT_EQ(curve()->points.size(), 2);
    EXPECT_DOUBLE_EQ(curve()->points[0].x(), 0);
    EXPECT_DOUBLE_EQ(curve()->points[0].y(), 11);
}

// The newest point lies at x 15. For a window of width 10 the left edge then is 15 - 0.99 * 10 =
// 5.1 by default, and 15 - 0.5 * 10 = 10 with the option set to 0.5.
TEST_F(Line2Display, RollingMovesTheWindowSoTheNewestPointSitsAtTheStep) {
    struct Case {
        const char* step;
        double fraction;
    } cases[] = {{nullptr, 0.99}, {"0.5", 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        if (c.step) plugin->setOption(QStringLiteral("movexstep"), QLatin1String(c.step));
        box("Display rolling X range.")->setChecked(true);
        plugin->runPending();
        ramp(0, 16, [](int i) { return i; });
        EXPECT_DOUBLE_EQ(curve()->points.last().x(), 15);
        EXPECT_DOUBLE_EQ(window().x() + c.fraction * window().width(), 15);
        // Leaving the rolling mode clears the curves and puts the window back to 0, so the next
        // case starts afresh.
        box("Display rolling X range.")->setChecked(false);
    }
}

TEST_F(Line2Display, RollingWidthsKeepTheRightEdge) {
    box("Display rolling X range.")->setChecked(true);
    view->window = QRectF(5, 0, 10, 1);
    // The window 5 .. 15 keeps its right edge at 15, where the newest data is, so a width of 4
    // moves the left edge to 11. The number typed takes effect through the call of onRgXEdit.
    edit("X range width.")->setNumber(4, false);
    plugin->onRgXEdit();
    EXPECT_DOUBLE_EQ(window().x(), 11);
    EXPECT_DOUBLE_EQ(window().width(), 4);
    // Leaving rolling starts the window at 0 and clears the curves.
    send({1, 2, 3}, 0);
    box("Display rolling X range.")->setChecked(false);
    EXPECT_EQ(window().x(), 0);
    EXPECT_TRUE(curve()->points.isEmpty());
}

TEST_F(Line2Display, OptionsReadEveryBlankSeparatedPart) {
    plugin->setOption(QStringLiteral("HorizontalLines"), QStringLiteral("1  2"));
    // Two blanks enclose an empty part, which is read as 0 and not dropped. Extra blanks in an
    // option thus shift the values behind them.
    EXPECT_EQ(view->horizontalLines, (QVector<double>{1, 0, 2}));
    // A single number is a height centred on 0, so 10 gives -5 .. 5. Two numbers are the minimum
    // and the height, so "-1 3" below ends at 2.
    plugin->setOption(QStringLiteral("fixedyscale"), QStringLiteral("10"));
    EXPECT_EQ(plugin->getYModeBox()->currentText(), QStringLiteral("Manual"));
    EXPECT_EQ(window().y(), -5);
    EXPECT_EQ(window().height(), 10);
    plugin->setOption(QStringLiteral("fixedyscale"), QStringLiteral("-1 3"));
    EXPECT_EQ(window().y(), -1);
    EXPECT_EQ(window().height(), 3);
    // A single number is the width and the minimum becomes 0.
    plugin->setOption(QStringLiteral("initialxrange"), QStringLiteral("100"));
    EXPECT_EQ(edit("X range minimum.")->getNumber(), 0);
    EXPECT_EQ(edit("X range width.")->getNumber(), 100);
    // Addresses may be given in hexadecimal: 0x20 is 32. An address is what enables the button.
    plugin->setOption(QStringLiteral("selectpointaddress"), QStringLiteral("0x20"));
    EXPECT_EQ(plugin->getTarget(2).address, 32);
    EXPECT_TRUE(button("Select X Value.")->isEnabled());
    plugin->setOption(QStringLiteral("selectrangestartaddress"), QStringLiteral("5"));
    // A range has two ends, and the button stays disabled until both have an address.
    EXPECT_FALSE(button("Select X range.")->isEnabled());
    plugin->setOption(QStringLiteral("selectrangeendaddress"), QStringLiteral("6"));
    EXPECT_TRUE(button("Select X range.")->isEnabled());
    plugin->setOption(QStringLiteral("zoomymin"), QStringLiteral("0"));
    // Given twice on purpose: the entry "Maximum" may be added to the mode box once only.
    plugin->setOption(QStringLiteral("zoomymin"), QStringLiteral("1"));
    EXPECT_EQ(plugin->getYModeBox()->count(), 4);
    EXPECT_EQ(plugin->getYModeBox()->itemText(3), QStringLiteral("Maximum"));
    plugin->setOption(QStringLiteral("maxdatapoints"), QStringLiteral("2048"));
    EXPECT_EQ(plugin->getMaxPoints(), 2048);
    plugin->setOption(QStringLiteral("stopmaster"), QStringLiteral("Main View"));
    EXPECT_EQ(plugin->getStopMaster(), QStringLiteral("Main View"));
    plugin->setOption(QStringLiteral("displaytoolbar"), QStringLiteral("junk"));
    // Text that isn't a number reads as "off", so the toolbar is hidden.
    EXPECT_TRUE(plugin->getToolbar()->isHidden());
    EXPECT_TRUE(log.isEmpty());  // no option goes down the chain
}

// With 50 points at distance 1 a curve spans at most 49, so the wanted width of 100 can't be met
// yet. It is kept as pending and applied by the first onRgXEdit after the limit has been raised.
TEST_F(Line2Display, InitialRangeWaitsUntilTheWidthFits) {
    plugin->setOption(QStringLiteral("maxdatapoints"), QStringLiteral("50"));
    plugin->setOption(QStringLiteral("initialxrange"), QStringLiteral("5 100"));
    EXPECT_TRUE(plugin->isInitialXPending());
    EXPECT_EQ(window().width(), 49);  // dx 1, 50 points
    plugin->setOption(QStringLiteral("maxdatapoints"), QStringLiteral("65536"));
    plugin->onRgXEdit();
    EXPECT_FALSE(plugin->isInitialXPending());
    EXPECT_EQ(edit("X range minimum.")->getNumber(), 5);
    EXPECT_EQ(window().width(), 100);
    EXPECT_EQ(window().x(), 0);  // time-like data starts at 0
}

// The index 777 that comes with each block is replaced by the number of words received so far: 0,
// 10 and 20. The successor gets the replaced index.
TEST_F(Line2Display, SynthesisedIndexesCountTheWords) {
    plugin->setOption(QStringLiteral("synthindex"), QStringLiteral("1"));
    for (int k = 0; k < 3; ++k) send(std::vector<int>(10, k), 777);
    ASSERT_EQ(rec->blocks.size(), 3u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(rec->blocks[size_t(k)].index, 10 * k);
}

// Stopping freezes the view and the plug-in's own curves, but the rest of the chain must go on
// receiving data. The same button starts the display again, and new samples are then drawn from
// whatever index they have.
TEST_F(Line2Display, AStoppedDisplayDrawsNothingButPassesBlocksOn) {
    button("Stop display.")->click();
    EXPECT_TRUE(plugin->isStopped());
    EXPECT_TRUE(view->frozen);
    send({1, 2, 3}, 0);
    EXPECT_TRUE(curve()->points.isEmpty());
    EXPECT_EQ(rec->blocks.size(), 1u);
    button("Stop display.")->click();
    send({4, 5}, 3);
    EXPECT_EQ(curve()->points.size(), 2);
}

TEST_F(Line2Display, VerticalMarkerFollowsTheParameterAtEachLineEnd) {
    int answer = 67108864;
    QStringList asked;
    // The signal is answered while it is being emitted: the connection is direct, and the lambda
    // appends to the caller's list by reference.
    QObject::connect(plugin.get(), &GPlugin::requestParamSnapshot,
                     [&](QStringList lines, DataList& data, QString&, QString) {
                         asked << lines;
                         data.append(answer);
                     });
    ramp(0, 11, [](int i) { return i; });  // no address: nothing asked
    EXPECT_TRUE(asked.isEmpty());
    plugin->setOption(QStringLiteral("verticaladdr"), QStringLiteral("1234"));
    // With an address set, the end of a line sends one request in the form "x:" and address. The
    // answer, after scaling, replaces the list of vertical lines.
    ramp(11, 11, [](int i) { return i; });
    EXPECT_EQ(asked, QStringList{QStringLiteral("x:1234")});
    EXPECT_EQ(view->verticalLines, QVector<double>{390625});
}

// ---------------------------------------------------------------- ranges and zoom

TEST_F(Line2Display, AutoscaleKeepsTheWindowUntilTheDataMovesAQuarter) {
    plugin->setDataPhysVal(2);  // half a unit per count
    plugin->runPending();
    ramp(0, 11, [](int i) { return i % 2 ? 8 : 0; });
    // Drawing comes before autoscaling because it is what gathers the range of the data.
    view->drawToDblBuf();
    plugin->autoscaleRgY(true);
    EXPECT_DOUBLE_EQ(window().y(), -1);
    EXPECT_DOUBLE_EQ(window().height(), 6);
    ramp(11, 11, [](int i) { return i % 2 ? 9 : 1; });
    view->drawToDblBuf();
    plugin->autoscaleRgY(true);
    EXPECT_DOUBLE_EQ(window().y(), -1);
    EXPECT_DOUBLE_EQ(window().height(), 6);
    guitest::saveScreenshot(plugin->getFrame(), QStringLiteral("linedisplay2-auto"));
}

// A constant value has no range to take a quarter of. 3000000 counts at 1000000 per unit are 3,
// and a margin of 1e-6 on both sides keeps the window from having height 0.
TEST_F(Line2Display, FlatDataGetsATinyMargin) {
    plugin->setDataPhysVal(1000000);
    plugin->runPending();
    ramp(0, 11, [](int) { return 3000000; });
    view->drawToDblBuf();
    plugin->autoscaleRgY(true);
    EXPECT_NEAR(window().y(), 3 - 1e-6, 1e-12);
    EXPECT_NEAR(window().y() + window().height(), 3 + 1e-6, 1e-12);
}

TEST_F(Line2Display, MaximumModeShowsTheGivenRange) {
    plugin->setOption(QStringLiteral("zoomymin"), QStringLiteral("0"));
    plugin->setOption(QStringLiteral("zoomymax"), QStringLiteral("10"));
    // The entry with index 3 exists because the zoom limits were given above. In this mode the
    // window follows from the limits and not from the data, and zooming is disabled.
    plugin->getYModeBox()->setCurrentIndex(3);
    plugin->autoscaleRgY(true);
    EXPECT_EQ(window().y(), 0);
    EXPECT_EQ(window().height(), 10);
    EXPECT_FALSE(button("Zoom in.")->isEnabled());
}

// The samples are 1 apart, so a width below 1 is raised to one step. The upper limit is that of a
// curve with 65536 points, which spans 65535. The corrected number is written back into the field.
TEST_F(Line2Display, TimeLikeWidthsStayWithinOneStepAndTheCurveLimit) {
    struct Case {
        double typed, width;
    } cases[] = {{0.5, 1}, {100000, 65535}, {300, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        edit("X range width.")->setNumber(c.typed, false);
        plugin->onRgXEdit();
        EXPECT_EQ(edit("X range width.")->getNumber(), c.width);
        EXPECT_EQ(window().width(), c.width);
        EXPECT_EQ(window().x(), 0);
    }
    EXPECT_TRUE(plugin->isInitialXPending());
}

// Ordered data brings its own x range, so zooming needs the switch that ignores it. Doubling 0 ..
// 10 about its centre 5 gives -5 .. 15.
TEST_F(Line2Display, ZoomXAboutTheCentreOfOrderedData) {
    ordered(GPlugin::ForFor, 11, 10);
    box("Ignore X range from data if available.")->setChecked(true);
    EXPECT_TRUE(button("Rescale X range manually.")->isChecked());
    edit("X range minimum.")->setNumber(0, false);
    edit("X range width.")->setNumber(10, false);
    plugin->onRgXEdit();
    view->drawToDblBuf();
    plugin->zoomX(2);
    EXPECT_DOUBLE_EQ(window().x(), -5);
    EXPECT_DOUBLE_EQ(window().width(), 20);
    // Without the manual switch ordered data keeps its line.
    box("Ignore X range from data if available.")->setChecked(false);
    view->drawToDblBuf();
    plugin->zoomX(2);
    // The left edge is -5 again, but for another reason: the window is back on the line itself,
    // which is 10 wide and centred on 0.
    EXPECT_DOUBLE_EQ(window().x(), -5);
    EXPECT_DOUBLE_EQ(window().width(), 10);
}

// The data average (4 + 6) / 2 = 5 is also the centre of 0 .. 10, so the zoom keeps it in place.
// The half height grows from 5 to about 7.07, and zooming in by the same factor brings the height
// back to 10.
TEST_F(Line2Display, ZoomYKeepsTheCentreNearTheDataAverage) {
    plugin->onRgYModeChg(2);
    edit("Y range minimum.")->setNumber(0, false);
    edit("Y range Width.")->setNumber(10, false);
    plugin->onRgYEdit();
    curve()->points = {QPointF(1, 4), QPointF(2, 6)};
    view->drawToDblBuf();
    plugin->zoomY(std::sqrt(2.0));
    EXPECT_NEAR(window().y(), 5 - 5 * std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(window().y() + window().height(), 5 + 5 * std::sqrt(2.0), 1e-9);
    // The zoom buttons work in Manual.
    view->drawToDblBuf();
    button("Zoom in.")->click();
    EXPECT_NEAR(window().height(), 10, 1e-9);
}

TEST_F(Line2Display, WheelZoomsYAboutTheMouseAndLeavesX) {
    button("Rescale Y range manually.")->click();
    view->drawToDblBuf();
    const QRectF before = view->drawnWindow;
    const QPoint at(200, 75);
    const double c = view->pixel2Unit(at).y();
    QWheelEvent e(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &e);
    EXPECT_TRUE(e.isAccepted());
    // One wheel notch of 120 scales by the fourth root of 2, about 1.19, so four notches double
    // the height. The value under the mouse keeps its place, as the distance of each edge from it
    // is multiplied by the factor.
    const double f = std::pow(2.0, 0.25);
    EXPECT_NEAR(window().y(), c + f * (before.y() - c), 1e-9);
    EXPECT_NEAR(window().height(), f * before.height(), 1e-9);
    EXPECT_EQ(window().x(), before.x());
    EXPECT_EQ(window().width(), before.width());
    // A dial step of 0 keeps the size.
    view->drawToDblBuf();
    // A step of 0 means 2^0 = 1. It has to leave the window as it is.
    plugin->setDialEvent(2, 0);
    EXPECT_NEAR(window().height(), f * before.height(), 1e-9);
}

// The Y button and the mode box show one state: the button is down just when the mode has index 2.
// Clicking it off returns to index 0, clicking it in any other mode goes to index 2. Each side
// changes the other, so both directions are tried.
TEST_F(Line2Display, RescaleSwitchesFollowTheYModeAndColourTheFrame) {
    QPushButton* rescaleY = button("Rescale Y range manually.");
    QComboBox* mode = plugin->getYModeBox();
    mode->setCurrentIndex(2);
    EXPECT_TRUE(rescaleY->isChecked());
    rescaleY->click();
    EXPECT_EQ(mode->currentIndex(), 0);
    mode->setCurrentIndex(1);
    EXPECT_TRUE(view->fixedYDiv);
    rescaleY->click();
    EXPECT_EQ(mode->currentIndex(), 2);
    EXPECT_FALSE(view->fixedYDiv);
    // Time-like data starts at x 0, so its zoom rectangle is tied to the left edge. Ordered data
    // below gets a free rectangle.
    EXPECT_EQ(view->selectionMode, LineView::ZoomRectLeft);  // time-like
    rescaleY->click();

    QWidget* area = plugin->getPlotArea();
    auto colour = [area] { return area->palette().color(area->backgroundRole()); };
    EXPECT_EQ(colour(), QColor(Qt::black));
    ordered(GPlugin::ForFor, 11, 10);
    button("Rescale X range manually.")->click();
    EXPECT_TRUE(box("Ignore X range from data if available.")->isChecked());
    EXPECT_EQ(view->selectionMode, LineView::ZoomRect);
    EXPECT_EQ(colour(), QColor(Qt::green));
    button("Select X range.")->click();
    EXPECT_EQ(view->selectionMode, LineView::RangeX);
    EXPECT_EQ(colour(), QColor(255, 128, 0));
    // Leaving the range selection returns to the zoom rectangle and not to no selection, because
    // the rescale buttons are still down.
    button("Select X range.")->click();
    EXPECT_EQ(view->selectionMode, LineView::ZoomRect);
}

// The reference is a copy, so later data doesn't alter it. clearDisplay(true) spares it, while the
// clear button removes it as well and leaves the one live curve.
TEST_F(Line2Display, FreezeKeepsACopyOfASingleChannelCurve) {
    send({1, 2, 3}, 0);
    plugin->onFreeze();
    ASSERT_NE(plugin->getReferenceCurve(), nullptr);
    EXPECT_EQ(plugin->getReferenceCurve()->points, curve()->points);
    EXPECT_EQ(plugin->getReferenceCurve()->color.rgb(), 0xffffff00);
    plugin->clearDisplay(true);
    EXPECT_TRUE(view->curves.contains(plugin->getReferenceCurve()));
    button("Clear display.")->click();
    EXPECT_EQ(plugin->getReferenceCurve(), nullptr);
    EXPECT_EQ(view->curves.size(), 1);
}

// ---------------------------------------------------------------- selections

// A view of x -0.005 .. 3.995 on its 400 pixels: pixel p is x p / 100.
struct Line2Selecting : Line2Display {
    std::unique_ptr<Recorder> head;
    QStringList headLog;
    Line2Selecting() {
        view->resize(400, 300);
        // The offset of -0.005 cancels the half pixel of the pixel centres: column 100 gives 100.5
        // / 100 - 0.005 = 1 exactly.
        view->drawnWindow = QRectF(-0.005, 0, 4, 3);
        view->marginLeft = view->marginBottom = 0;  // set by hand, no grid: no label strips
        // Marks the grid as up to date, so that the window set by hand isn't replaced by the
        // requested one at the next drawing.
        view->gridValid = true;
    }
    // A press sets the first corner and the move the second. No release is needed, since the
    // selection already follows the move.
    void drag(QPoint from, QPoint to) {
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
        QMouseEvent e(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &e);
    }
};

TEST_F(Line2Selecting, VoltRangesGoOutAsRangeAndTargets) {
    head.reset(new Recorder(&headLog, QStringLiteral("head")));
    // The fixture gives up its ownership here, so plugin is null from now on. That is why this
    // test uses p and byTip and not the button() helper.
    head->setSuccessor(plugin.release());
    LineViewPlugin* p = static_cast<LineViewPlugin*>(head->getSuccessor());
    struct Case {
        int unit;
        bool range;
    } cases[] = {{VOLT, true}, {METRE, false}};
    // Both ends have their own address, and the end also has an index. The scale turns the
    // selected 1 and 3 into the 1000 and 3000 that are sent.
    p->setOption(QStringLiteral("selectrangestartaddress"), QStringLiteral("100"));
    p->setOption(QStringLiteral("selectrangeendaddress"), QStringLiteral("101"));
    p->setOption(QStringLiteral("selectrangeendindex"), QStringLiteral("2"));
    p->setOption(QStringLiteral("selectrangexscale"), QStringLiteral("1000"));
    p->setDataTrigger(GPlugin::Spc0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        p->setDataUnitX(c.unit);
        p->runPending();
        // Set again for each case, because the new x unit applied by runPending can change the
        // window and its grid.
        view->drawnWindow = QRectF(-0.005, 0, 4, 3);
        view->marginLeft = view->marginBottom = 0;  // set by hand, no grid: no label strips
        view->gridValid = true;
        headLog.clear();
        QSignalSpy ranges(p, &GPlugin::rangeSelected);
        PointLog points(p);
        QSignalSpy status(p, &GPlugin::statusChanged);
        byTip<QPushButton>(p->getToolbar(), QStringLiteral("Select X range."))->click();
        drag(QPoint(100, 50), QPoint(300, 100));
        QPushButton* accept =
            byTip<QPushButton>(p->getToolbar(), QStringLiteral("Accept selected X range."));
        ASSERT_TRUE(accept->isEnabled());
        ASSERT_GE(status.count(), 1);
        EXPECT_TRUE(status.last()[0].toString().startsWith(QStringLiteral("Selection X: 1")));
        accept->click();
        // With volts on the x axis the range also goes out as a signal of its own. In another unit
        // just the two targets are served.
        ASSERT_EQ(ranges.count(), c.range ? 1 : 0);
        if (c.range) {
            const QRect r = ranges[0][0].toRect();
            // The range is in whole counts with 3276 to the volt: 1 gives 3276 and 3 gives 9828.
            EXPECT_EQ(r.left(), 3276);
            EXPECT_EQ(r.right(), 9828);
            EXPECT_EQ(ranges[0][1].value<GPlugin::DataTrigger>(), GPlugin::Spc0);
        }
        ASSERT_EQ(points.count(), 2);
        EXPECT_EQ(points[0], (QList<int>{1000, 100, 0}));
        EXPECT_EQ(points[1], (QList<int>{3000, 101, 2}));
        // These options travel against the data flow, to the plug-in in front, which is why a
        // recorder was put at the head.
        EXPECT_EQ(headLog, (QStringList{QStringLiteral("head: option RangeXStart=1000"),
                                        QStringLiteral("head: option RangeXEnd=3000")}));
        // Accepting ends the selection, so the button comes up and the view leaves its mode
        // without a second click.
        EXPECT_FALSE(
            byTip<QPushButton>(p->getToolbar(), QStringLiteral("Select X range."))->isChecked());
        EXPECT_EQ(view->selectionMode, LineView::NoSelection);
    }
}

TEST_F(Line2Selecting, PointSelectionsSendScaledValues) {
    plugin->setOption(QStringLiteral("selectpointaddress"), QStringLiteral("200"));
    plugin->setOption(QStringLiteral("selectxscale"), QStringLiteral("1000"));
    PointLog points(plugin.get());
    button("Select X Value.")->click();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(125, 50));
    button("Accept selected X range.")->click();
    ASSERT_EQ(points.count(), 1);
    // Column 125 is x 1.25, and the scale of 1000 makes it 1250.
    EXPECT_EQ(points[0], (QList<int>{1250, 200, 0}));
    // A Y point without an address sends nothing.
    button("Select Y Value.")->setEnabled(true);
    button("Select Y Value.")->click();
    QSignalSpy status(plugin.get(), &GPlugin::statusChanged);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(125, 50));
    ASSERT_EQ(status.count(), 1);
    EXPECT_TRUE(status[0][0].toString().startsWith(QStringLiteral("Selection Y: ")));
    EXPECT_EQ(status[0][1].toInt(), 60000);
    button("Accept selected X range.")->click();
    EXPECT_EQ(points.count(), 1);
}

// The same rectangle has two meanings. Accepted with the toolbar button it zooms out, so that the
// old window shrinks to the rectangle: half the size gives 4 / 0.5 = 8 and 3 / 0.5 = 6. Accepted
// with the icon at the top right it becomes the new window.
TEST_F(Line2Selecting, ZoomRectanglesZoomInAndOut) {
    ordered(GPlugin::ForFor, 11, 10);
    button("Rescale X range manually.")->click();
    plugin->onRgYModeChg(2);
    ASSERT_EQ(view->selectionMode, LineView::ZoomRect);
    view->drawnWindow = QRectF(-0.005, 0, 4, 3);
    view->marginLeft = view->marginBottom = 0;  // set by hand, no grid: no label strips
    // A centred rectangle of half the width and height, accepted by the button: zoom out.
    drag(QPoint(100, 75), QPoint(300, 225));
    const QRectF s = view->getSelection();
    button("Accept selected X range.")->click();
    EXPECT_NEAR(window().width(), 8, 1e-9);
    EXPECT_NEAR(window().height(), 6, 1e-9);
    // About the centre, up to the half pixel the selection lies off it.
    EXPECT_NEAR(window().center().x(), s.center().x(), 0.02);
    EXPECT_NEAR(window().center().y(), s.center().y(), 0.02);
    // The top-right icon zooms into the rectangle.
    view->setSelectionMode(LineView::ZoomRect);
    view->drawnWindow = QRectF(-0.005, 0, 4, 3);
    view->marginLeft = view->marginBottom = 0;  // set by hand, no grid: no label strips
    drag(QPoint(100, 75), QPoint(300, 225));
    // Read before the press, because the press on the icon resets the selection.
    const QRectF in = view->getSelection();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(290, 80));
    EXPECT_NEAR(window().x(), in.x(), 1e-9);
    EXPECT_NEAR(window().width(), in.width(), 1e-9);
    EXPECT_NEAR(window().height(), in.height(), 1e-9);
}

TEST_F(Line2Display, IndexesNearTheLargestIntKeepTheirPlaceInTheLine) {
    // A long-running stream's index reaches the end of int: the samples after
    // it still take their columns, and the longest lines keep a length.
    ordered(GPlugin::ForFor, 100, 99);
    std::vector<int> words(20, 5);
    // The block starts at 2147483638. Ten samples reach the largest int, and the index of the
    // other ten no longer fits, so the place in the line has to be worked out in a wider type.
    // Modulo 100 they take the columns 38 to 57 without a break.
    plugin->setData(words.data(), 20, INT_MAX - 9);
    LvCurve* c = curve(plugin->getCurrentSlot());
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->points.size(), 20);
    const double x0 = plugin->getMeta().x0;  // one per sample
    for (int k = 0; k < 20; ++k) {
        SCOPED_TRACE(k);
        EXPECT_DOUBLE_EQ(c->points[k].x(), x0 + (2147483638ll + k) % 100);
    }
    // A forward and a backward line make a curve of twice the line length, which would overflow
    // here. The length is held at the largest int instead.
    ordered(GPlugin::ForBack, INT_MAX, 99);
    EXPECT_EQ(plugin->getMeta().curveLength, INT_MAX);
    EXPECT_EQ(plugin->getMeta().pointsPerLine, INT_MAX);
}

TEST_F(Line2Display, StopMasterDrivesItsPartners) {
    LineViewPlugin master(&page, QStringLiteral("master"), false, nullptr);
    LineViewPlugin other(&page, QStringLiteral("other"), false, nullptr);
    plugin->setOption(QStringLiteral("stopmaster"), QStringLiteral("master"));
    other.setOption(QStringLiteral("stopmaster"), QStringLiteral("master"));
    QSignalSpy announce(&master, &GPlugin::searchPartner);
    // An empty name and no partner ask the plug-in to announce itself by searchPartner. The test
    // then delivers the announcement by hand to all three displays.
    master.checkForPartner(QString(), nullptr);
    ASSERT_EQ(announce.count(), 1);
    plugin->checkForPartner(QStringLiteral("master"), &master);
    other.checkForPartner(QStringLiteral("master"), &master);
    // The master hears its own announcement too and must not become its own partner.
    master.checkForPartner(QStringLiteral("master"), &master);  // not with itself
    byTip<QPushButton>(master.getToolbar(), QStringLiteral("Stop all displays."))->click();
    EXPECT_TRUE(plugin->isStopped());
    EXPECT_TRUE(other.isStopped());
    EXPECT_TRUE(master.isStopped());
    byTip<QPushButton>(master.getToolbar(), QStringLiteral("Stop all displays."))->click();
    // The master's own stop button acts on itself alone, unlike the button for all displays.
    byTip<QPushButton>(master.getToolbar(), QStringLiteral("Stop display."))->click();
    EXPECT_TRUE(master.isStopped());
    EXPECT_FALSE(plugin->isStopped());
}

// A provoked trigger must not cut a line in two. It fires at once if a line has just ended and is
// otherwise kept until the current one ends.
TEST_F(Line2Display, AProvokedTriggerFiresAtOnceOnlyRightAfterALineEnd) {
    ordered(GPlugin::ForFor, 4, 3);
    SnapshotMgr* mgr = plugin->getSnapshotManager();
    // An armed reaction turns into one on the secondary trigger when the frame trigger fires.
    auto arm = [mgr] {
        // Cleared first so that exactly one reaction exists. fired() depends on this, as it looks
        // for a single action that has moved on to the external trigger.
        mgr->clearTriggerReaction(nullptr, SnapshotMgr::TrgNone, SnapshotMgr::ActAny);
        mgr->setTriggerReaction(SnapshotMgr::TrgDisplayFrame, SnapshotMgr::ActArmOnce, nullptr,
                                QStringLiteral("P"), 1, SnapshotMgr::TrgExternal);
    };
    auto fired = [mgr] {
        return mgr->getActions().size() == 1 &&
               mgr->getActions()[0]->trigger == int(SnapshotMgr::TrgExternal);
    };
    send({1, 2}, 0);  // the first line start ends the line before any data
    arm();
    plugin->provokeFullTrigger();
    EXPECT_FALSE(fired());  // mid-line: it waits for the line's end
    // Samples 2 and 3 complete the line of four.
    send({3, 4}, 2);
    EXPECT_TRUE(fired());
    arm();
    plugin->provokeFullTrigger();
    EXPECT_TRUE(fired());  // a line has just ended: at once
    // Removes the reaction that is still waiting, so that it can't act once the test is over.
    mgr->clearTriggerReaction(nullptr, SnapshotMgr::TrgNone, SnapshotMgr::ActAny);
}

TEST_F(Line2Display, StatusLineGrowsInThirdsOfTheFrameFont) {
    QFont f = plugin->getFrame()->font();
    f.setPointSize(9);
    plugin->getFrame()->setFont(f);
    plugin->setOption(QStringLiteral("displaystatusline"), QStringLiteral("3"));
    EXPECT_FALSE(plugin->getStatusLabel()->isHidden());
    // A third of 9 points is 3. Size 1 is the frame font itself and each further size adds 3, so
    // size 3 gives 9 + 2 * 3 = 15 and size 6, the largest, 24.
    EXPECT_EQ(plugin->getStatusLabel()->font().pointSize(), 15);
    QAction* enlarge = nullptr;
    QAction* shrink = nullptr;
    for (QAction* a : plugin->getContextMenu()->actions()) {
        if (a->text() == QLatin1String("Enlarge Status Bar")) enlarge = a;
        if (a->text() == QLatin1String("Shrink Status Bar")) shrink = a;
    }
    ASSERT_TRUE(enlarge && shrink);
    for (int want : {18, 21, 24}) {
        EXPECT_TRUE(enlarge->isEnabled()) << want;
        enlarge->trigger();
        EXPECT_EQ(plugin->getStatusLabel()->font().pointSize(), want);
    }
    EXPECT_FALSE(enlarge->isEnabled());
    // Six steps lead from 24 over 21, 18, 15, 12 and 9 to a hidden line.
    for (int i = 0; i < 6; ++i) shrink->trigger();
    EXPECT_TRUE(plugin->getStatusLabel()->isHidden());
    EXPECT_FALSE(shrink->isEnabled());
}

TEST_F(Line2Display, ToolTipNamesTheDisplayAndThePoint) {
    view->drawToDblBuf();
    const QString tip = plugin->getToolTip(QPoint(200, 150));
    EXPECT_TRUE(tip.startsWith(QStringLiteral("line\nX: "))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("\nY: ")));
}

TEST_F(Line2Display, ContextMenuOffersTheDisplaysFunctions) {
    QStringList texts;
    for (QAction* a : plugin->getContextMenu()->actions())
        if (!a->isSeparator()) texts << a->text();
    // Its text isn't settled until the menu opens, so it is checked later through the entries
    // offered.
    texts.removeLast();  // the detach entry, named when the menu opens
    EXPECT_EQ(texts,
              (QStringList{"Ranges...", "Show Toolbar", "Enlarge Status Bar", "Shrink Status Bar",
                           "Freeze Curve", "Clear Display", "Rename..."}));
    send({1, 2, 3}, 0);
    QStringList offered;
    // The menu waits for a choice, so the answer has to be installed before popupMenu is called.
    // The object must also live until the menu has closed.
    QthResponderScope scope([&](QthModalRequest& r) {
        offered = r.choices;
        EXPECT_TRUE(r.triggerAction(QStringLiteral("Freeze Curve")));
    });
    plugin->popupMenu(QPoint(10, 10));
    EXPECT_NE(plugin->getReferenceCurve(), nullptr);
    EXPECT_TRUE(offered.contains(QStringLiteral("DetachWindow")) ||
                offered.contains(QStringLiteral("AttachWindow")));

    plugin->popupRgDialog();
    EXPECT_TRUE(plugin->getRangeDialog()->isVisible());
    EXPECT_EQ(plugin->getRangeDialog()->windowTitle(), QStringLiteral("Line View Ranges"));
    plugin->getRangeDialog()->close();
}

TEST_F(Line2Display, ColoursReachTheWidget) {
    // The order is background, grid and text. The marker colour is no part of the call and stays
    // cyan.
    plugin->setColors(Qt::blue, Qt::red, Qt::green);
    EXPECT_EQ(view->backgroundColor, QColor(Qt::blue));
    EXPECT_EQ(view->gridColor, QColor(Qt::red));
    EXPECT_EQ(view->textColor, QColor(Qt::green));
    EXPECT_EQ(view->markerColor, QColor(Qt::cyan));
    EXPECT_EQ(view->getPixmap().toImage().pixel(200, 1), QColor(Qt::blue).rgb());
    send({1, 2, 3}, 0);
    plugin->onFreeze();
    // Goes back to the colours of the application palette, and the reference curve takes the muted
    // colour of placeholder text.
    plugin->updateColors();
    const QPalette pal = QApplication::palette();
    EXPECT_EQ(view->backgroundColor, pal.color(QPalette::Mid));
    EXPECT_EQ(plugin->getReferenceCurve()->color,
              pal.color(QPalette::Inactive, QPalette::PlaceholderText));
}

// ---------------------------------------------------------------- snapshots

struct Line2Snapshots : Line2Display {
    // The curves have three and two points, so that the tests show what happens where the second
    // one ends. The caller owns the buffer.
    LvSnBuffer* twoCurves() {
        auto* b = new LvSnBuffer;
        b->name = QStringLiteral("snap");
        b->xUnit = QStringLiteral("s");
        b->yUnit = QStringLiteral("V");
        LvCurve a(Qt::red), c(Qt::green);
        a.points = {QPointF(0, 1.5), QPointF(1, 2.5), QPointF(2, 3.5)};
        c.points = {QPointF(0, 10), QPointF(1, 20)};
        b->curveCopies = {a, c};
        return b;
    }
    // Empty lines are dropped, so the line numbers in the tests count the others only. A file that
    // can't be opened gives an empty list.
    QStringList lines(const QString& name) {
        QFile f(name);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
        return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    ScratchPrefs prefs;
};

TEST_F(Line2Snapshots, ParallelCsvHasOneRowPerPointOfTheFirstCurve) {
    bool parallel = true;
    prefs.prefs.csvParallel = &parallel;
    std::unique_ptr<LvSnBuffer> b(twoCurves());
    QString message;
    const QString base = prefs.file(QStringLiteral("par"));
    // The number selects what is written: 8 is the CSV file alone, 9 the picture as well.
    ASSERT_TRUE(plugin->saveSnapshot(base, 8, b.get(), &message));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Snapshot written to ")))
        << message.toStdString();
    const QStringList l = lines(base + QStringLiteral(".csv"));
    // Seven header lines, the column titles among them, and three rows. The second curve has no
    // third point, so its field in the last row stays empty but keeps its separator.
    ASSERT_EQ(l.size(), 10);
    EXPECT_EQ(l[0], QStringLiteral("# Marlo line view snapshot"));
    EXPECT_EQ(l[2], QStringLiteral("# display:  snap"));
    EXPECT_EQ(l[3], QStringLiteral("# x-pixels: 3"));
    EXPECT_EQ(l[6], QStringLiteral("X ; Y ; Y[2]"));
    EXPECT_EQ(l[7], QStringLiteral("0 ; 1.5 ; 10"));
    EXPECT_EQ(l[9], QStringLiteral("2 ; 3.5 ; "));
}

TEST_F(Line2Snapshots, SequentialCsvSeparatesTheCurves) {
    std::unique_ptr<LvSnBuffer> b(twoCurves());
    const QString base = prefs.file(QStringLiteral("seq"));
    ASSERT_TRUE(plugin->saveSnapshot(base, 8, b.get(), nullptr));
    const QStringList l = lines(base + QStringLiteral(".csv"));
    const int at = l.indexOf(QStringLiteral("# curve 2"));
    // Seven header lines and the three points of the first curve come before it, at 0 to 9.
    ASSERT_EQ(at, 10);
    EXPECT_EQ(l[at - 1], QStringLiteral("2 ; 3.5"));
    EXPECT_EQ(l[at + 1], QStringLiteral("0 ; 10"));
}

TEST_F(Line2Snapshots, PictureAndLiveCurvesAreWritten) {
    send({1, 5, 2, 7}, 0);
    QString message;
    const QString base = prefs.file(QStringLiteral("live"));
    // Without a buffer the curves on display are written. Four points and seven header lines make
    // the eleven lines below.
    ASSERT_TRUE(plugin->saveSnapshot(base, 9, nullptr, &message));
    EXPECT_TRUE(QFile::exists(base + QStringLiteral(".png")));
    EXPECT_EQ(lines(base + QStringLiteral(".csv")).size(), 11);
    // Taken names get a marker instead of being overwritten.
    ASSERT_TRUE(plugin->saveSnapshot(base, 8, nullptr, &message));
    EXPECT_TRUE(message.endsWith(QStringLiteral("live[1].csv"))) << message.toStdString();
}

// Each failure must give false and a message that names the file. The picture is written before
// the CSV, so when it fails no CSV may be left behind as half a snapshot.
TEST_F(Line2Snapshots, FailuresAreReportedNeverSuccess) {
    std::unique_ptr<LvSnBuffer> b(twoCurves());
    QString message;
    const QString missing = prefs.file(QStringLiteral("no/such/folder/x"));
    EXPECT_FALSE(plugin->saveSnapshot(missing, 9, b.get(), &message));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Failed to write snapshot to ")));
    EXPECT_FALSE(QFile::exists(missing + QStringLiteral(".csv")));
    EXPECT_FALSE(plugin->saveSnapshotCsv(b.get(), missing + QStringLiteral(".csv")));

    // A picture that cannot be encoded stops the snapshot before the CSV, in a writable folder.
    prefs.format = QStringLiteral("nosuchformat");
    const QString broken = prefs.file(QStringLiteral("broken"));
    EXPECT_FALSE(plugin->saveSnapshot(broken, 9, b.get(), &message));
    EXPECT_EQ(message, QStringLiteral("Failed to write snapshot to ") + broken +
                           QStringLiteral(".nosuchformat"));
    EXPECT_FALSE(QFile::exists(broken + QStringLiteral(".csv")));
    // Back to a format that works, so that the next failure can come from the file names alone.
    prefs.format = QStringLiteral("PNG");

    // Every numbered name taken.
    const QString base = prefs.file(QStringLiteral("full"));
    // Opening for writing creates the file, and the temporary object closes it at once. With the
    // plain name and the numbers 1 to 999 taken, the search has to give up and not overwrite a
    // file.
    QFile(base + QStringLiteral(".csv")).open(QIODevice::WriteOnly);
    for (int k = 1; k <= 999; ++k)
        QFile(base + QStringLiteral("[%1].csv").arg(k)).open(QIODevice::WriteOnly);
    EXPECT_FALSE(plugin->saveSnapshot(base, 8, b.get(), &message));
    EXPECT_EQ(message, QStringLiteral("Failed to write snapshot: no free file name for ") + base);
}

}  // namespace

namespace {

// The whole way out: a range accepted in a Line Display 2 on a page of a view
// manager arrives at the server as the two SETs of the spectroscopy range.
TEST(Line2ToServer, AcceptedVoltRangeArrivesAsRangeSets) {
    ScratchPrefs prefs;
    FakeDataServer server;
    QMap<int, DataGroup> groups;
    DataGroup g;
    g.id = 0;
    g.name = g.shownName = QStringLiteral("G0");
    groups[0] = g;
    auto manager = std::make_unique<ViewManager>(&prefs.prefs, false);
    manager->setChannelCount(1, 0, groups);
    ViewPage page(nullptr, QStringLiteral("Page"), groups, false);
    auto* p = qobject_cast<LineViewPlugin*>(
        page.addPlugin(QStringLiteral("Line Display 2"), QStringLiteral("line"), {}, {}));
    ASSERT_NE(p, nullptr);
    manager->addPage(&page);
    manager->connectToServer(QStringLiteral("127.0.0.1"), server.port());
    // Waits until the connection stands and a first telegram has arrived, since a range sent
    // before that might not reach the server.
    ASSERT_TRUE(
        guitest::waitUntil([&] { return server.connected() && !server.received().empty(); }));

    p->setDataTrigger(GPlugin::Spc0);
    // Volts on the x axis are needed for the range signal. The trigger goes with the signal and
    // tells the receiving side which range is meant.
    p->setDataUnitX(VOLT);
    p->runPending();
    LineView* view = p->getView();
    view->resize(400, 300);
    // The same geometry as in Line2Selecting: columns 100 and 300 are x 1 and 3.
    view->drawnWindow = QRectF(-0.005, 0, 4, 3);
    view->marginLeft = view->marginBottom = 0;  // set by hand, no grid: no label strips
    view->gridValid = true;
    byTip<QPushButton>(p->getToolbar(), QStringLiteral("Select X range."))->click();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(100, 50));
    QMouseEvent e(QEvent::MouseMove, QPoint(300, 100), Qt::NoButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(view, &e);
    byTip<QPushButton>(p->getToolbar(), QStringLiteral("Accept selected X range."))->click();

    // The server also receives telegrams of other kinds, so the list is filtered by the operation
    // code before counting.
    auto sets = [&] {
        std::vector<UcTelegram> out;
        for (const auto& r : server.received())
            if (r.telegram.OpCode == UC_SET) out.push_back(r.telegram);
        return out;
    };
    ASSERT_TRUE(guitest::waitUntil([&] { return sets().size() >= 2; }));
    const std::vector<UcTelegram> got = sets();
    // Waiting for at least two and then asking for exactly two also catches a range that is sent
    // twice. The start goes first, with 3276 counts to the volt.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].Addr, 592);
    EXPECT_EQ(got[0].Index, 0);
    EXPECT_EQ(got[0].Data[0], 3276);
    EXPECT_EQ(got[1].Addr, 593);
    EXPECT_EQ(got[1].Index, 0);
    EXPECT_EQ(got[1].Data[0], 9828);
    // The manager has to go while the page still exists. Left to the end of the scope, the page
    // would be destroyed first, as it was declared later.
    manager.reset();
}

}  // namespace

// The counter displays and their bar graphs.
#include "display/filters/wendoraw.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <vector>

#include "display/framework/tests/pluginbench.h"
#include "util/tests/guitest.h"

namespace {

// Unchecked cast, to be used only on a bench that was built with a counter display.
CounterPlugin* cp(PluginBench& b) {
    return static_cast<CounterPlugin*>(b.plugin.get());
}

TEST(Bargraph, HeightsAndLabels) {
    Bargraph g;
    g.setValue(0, 50000);
    // A full bar takes 86 of the 101 pixels, and 50000 of 65535 is 65.6 of them, rounded to 66.
    EXPECT_EQ(g.barHeight(0, 101), 66);
    g.setValue(1, 70000);  // above full scale: a full bar
    EXPECT_EQ(g.barHeight(1, 101), 86);
    EXPECT_EQ(g.barsInUse(), 2);
    // Index 7 does not extend the bars in use, so the value is not taken up.
    g.setValue(7, 1);
    EXPECT_EQ(g.barsInUse(), 2);
    g.setValue(2, -5);
    EXPECT_EQ(g.barHeight(2, 101), 0);
    // The unit depends on the value before rounding: 9999999 is still below ten million, so it
    // rounds to 10000k and does not become 10M. Below 10000 the number is written in full.
    const struct {
        int value;
        const char* text;
    } labels[] = {{50000, "50k"}, {12345678, "12M"},   {9999, "9999"},
                  {10000, "10k"}, {9999999, "10000k"}, {268435455, "268M"}};
    for (auto& l : labels) EXPECT_EQ(Bargraph::label(l.value), QLatin1String(l.text)) << l.value;
    g.resize(40, 101);
    g.setValue(0, 50000);
    guitest::saveScreenshot(&g, QStringLiteral("bargraph"));
}

// Where each number goes in the screenshot's 40 x 101 pixels: 'a' just above
// its bar's top, 'i' just inside it, '-' left out.
TEST(Bargraph, EachNumberStandsByItsOwnBarOrIsLeftOut) {
    const struct {
        std::vector<int> values;
        const char* places;
    } cases[] = {
        {{50000, 70000, -5}, "-ia"},  // bar 0 is hidden behind the taller bar 1
        {{65535}, "i"},               // a full bar leaves no room above
        {{30000}, "a"},
        {{0}, "a"},
        {{70000, 70000, 70000}, "--i"},
        {{60000, 20000}, "ii"},
    };
    // Each value set gets a new graph, because bars once in use would remain.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.places);
        Bargraph g;
        for (size_t i = 0; i < c.values.size(); ++i) g.setValue(unsigned(i), c.values[i]);
        g.resize(40, 101);
        // The layout must be given the metrics of the widget's own font to match what is painted.
        const std::vector<Bargraph::BarLabel> bars = g.barLayout(QFontMetrics(g.font()));
        ASSERT_EQ(bars.size(), c.values.size());
        QString places;
        // QRect::bottom() is the last row inside the rectangle, so a label standing directly on a
        // bar ends one row above the bar's top. A number shown at neither place gives '?' and
        // fails the comparison.
        for (const Bargraph::BarLabel& l : bars)
            places += !l.shown                             ? QLatin1Char('-')
                      : l.rect.bottom() + 1 == l.bar.top() ? QLatin1Char('a')
                      : l.rect.top() == l.bar.top()        ? QLatin1Char('i')
                                                           : QLatin1Char('?');
        EXPECT_EQ(places, QLatin1String(c.places));
    }
}

// The numbers as painted, for the screenshot's size, the least and the natural
// size of the bar and a large one: inside the widget, at their own bar's top,
// apart, and crossed by no top edge of a bar that is seen.
TEST(Bargraph, NumbersLieWholeInsideTheWidgetAndApart) {
    const std::vector<std::vector<int>> valueSets = {{50000, 70000, -5},
                                                     {65535},
                                                     {0},
                                                     {0, 0, 0, 0},
                                                     {70000, 70000, 70000},
                                                     {9999999, 268435455},
                                                     {-9999, 65535, 30000},
                                                     {30000, 10000}};
    Bargraph g;
    // One set of metrics serves all graphs, as they share the default font.
    const QFontMetrics fm(g.font());
    for (const QSize size : {QSize(40, 101), g.minimumSizeHint(), g.sizeHint(), QSize(200, 400)}) {
        for (const std::vector<int>& values : valueSets) {
            Bargraph b;
            for (size_t i = 0; i < values.size(); ++i) b.setValue(unsigned(i), values[i]);
            b.resize(size);
            SCOPED_TRACE(QStringLiteral("%1x%2, first value %3")
                             .arg(size.width())
                             .arg(size.height())
                             .arg(values[0])
                             .toStdString());
            const std::vector<Bargraph::BarLabel> bars = b.barLayout(fm);
            ASSERT_EQ(bars.size(), values.size());
            for (size_t i = 0; i < bars.size(); ++i) {
                const Bargraph::BarLabel& l = bars[i];
                EXPECT_EQ(l.text, Bargraph::label(values[i]));
                const int textWidth = fm.horizontalAdvance(l.text);
                // Holds for a single bar only; beside other bars a number may be left out even
                // though it would fit its own.
                if (values.size() == 1 && textWidth <= l.bar.width()) {
                    EXPECT_TRUE(l.shown) << l.text.toStdString();  // a lone bar's number fits
                }
                if (textWidth > size.width()) {
                    EXPECT_FALSE(l.shown) << l.text.toStdString();  // a cut number misleads
                }
                if (!l.shown) continue;
                EXPECT_TRUE(b.rect().contains(l.rect)) << l.text.toStdString();
                EXPECT_TRUE(l.rect.bottom() + 1 == l.bar.top() || l.rect.top() == l.bar.top())
                    << l.text.toStdString();
                EXPECT_GE(l.rect.width(), textWidth);
                EXPECT_GE(l.rect.height(), fm.height());
                // The text is taken to be centred in its rectangle, which may be taller than the
                // font. Only the rows of the text itself must stay clear of bar edges.
                const int inkTop = l.rect.top() + (l.rect.height() - fm.height()) / 2;
                const QRect ink(l.rect.left(), inkTop, l.rect.width(), fm.height());
                for (size_t k = 0; k < bars.size(); ++k) {
                    // Later bars are drawn over earlier ones, so a bar's top edge is visible only
                    // if no later bar is as tall or taller. Of three bars at 70000 only the last
                    // one counts.
                    bool seen = bars[k].bar.height() > 0;
                    for (size_t j = k + 1; j < bars.size(); ++j)
                        if (bars[j].bar.height() >= bars[k].bar.height()) seen = false;
                    if (seen) {
                        // k also takes the value i. A number inside its own visible bar therefore
                        // has to start below the bar's top row, which needs a rectangle at least
                        // two pixels taller than the font.
                        EXPECT_FALSE(ink.top() <= bars[k].bar.top() &&
                                     bars[k].bar.top() <= ink.bottom())
                            << l.text.toStdString() << " crossed by the top of bar " << k;
                    }
                    // Compares each pair of numbers once. A number that is left out takes part
                    // too, so its rectangle must be null or out of the way; intersects() is false
                    // for a null one.
                    if (k < i) {
                        EXPECT_FALSE(l.rect.intersects(bars[k].rect))
                            << l.text.toStdString() << " on " << bars[k].text.toStdString();
                    }
                }
            }
        }
    }
}

TEST(CounterDisplay, ChannelWordsAndSingleChannel) {
    PluginBench b(QStringLiteral("Counter Display"));
    EXPECT_EQ(cp(b)->getNumChannels(), 33);
    // The top four bits name the channel and the other 28 hold the count: 0x30000064 is 100 on
    // channel 3, and 0x00000007 is 7 on channel 0.
    b.feed({0x30000064, 0x00000007}, 0);
    EXPECT_EQ(cp(b)->counter(3), 100);
    EXPECT_EQ(cp(b)->counter(0), 7);
    EXPECT_EQ(b.blocks(), QStringList{"2@0"});
    b->setOption(QStringLiteral("numchannels"), QStringLiteral("1"));
    EXPECT_FALSE(cp(b)->caption(0)->isVisibleTo(&b.page) &&
                 cp(b)->caption(1)->isVisibleTo(&b.page));
    b.feed({0x30000064}, 0);
    // With a single channel there is no channel number to split off, so the whole word 0x30000064
    // counts as 805306468.
    EXPECT_EQ(cp(b)->counter(0), 805306468);
    cp(b)->paint();
    EXPECT_EQ(cp(b)->bar(0)->value(0), 805306468);
}

// Whole numbers at its natural size, yet all 33 channels can be squeezed onto an
// ordinary full-HD screen, where a number too wide for its bar is left out.
TEST(CounterDisplay, ThirtyThreeChannelsFitOnAScreen) {
    PluginBench b(QStringLiteral("Counter Display"));
    QWidget* frame = cp(b)->getWidget();
    EXPECT_LE(frame->minimumSizeHint().width(), 1920);
    // 9999999 becomes "10000k", the longest text among the labels tested above.
    EXPECT_GE(cp(b)->bar(0)->sizeHint().width(),
              QFontMetrics(cp(b)->bar(0)->font()).horizontalAdvance(Bargraph::label(9999999)));
}

TEST(CounterDisplay, IndexModesAndScale) {
    PluginBench b(QStringLiteral("Counter Display"),
                  {"numchannels", "indexbased", "dataphysval", "dataphysvalnum"},
                  {"4", "1", "4", "1"});
    // The scale is dataphysvalnum / dataphysval, here 1 / 4.
    EXPECT_DOUBLE_EQ(cp(b)->getScale(), 0.25);
    // In this mode the index chooses the channel, (2 + i) % 4: 10 goes to channel 2, 12 to 0, and
    // 14 to 2 again. Scaled counts lose their fraction, so 14 / 4 = 3.5 shows as 3.
    b.feed({10, 11, 12, 13, 14, 15}, 2);
    EXPECT_EQ(cp(b)->counter(0), 3);  // 12 / 4
    EXPECT_EQ(cp(b)->counter(2), 3);  // 14 / 4, the later word wins
    EXPECT_EQ(cp(b)->counter(3), 3);  // 15 / 4
    // -1 belongs to channel 3, and the word after it to channel 0. A plain % would give -1 as the
    // channel.
    b.feed({40, 80}, -1);             // a negative start takes the non-negative remainder
    EXPECT_EQ(cp(b)->counter(3), 10);
    EXPECT_EQ(cp(b)->counter(0), 20);
    b->setOption(QStringLiteral("indexbased"), QStringLiteral("2"));
    b.feed({400, 800, 1200, 1600, 2000}, 99);
    // In this mode the place in the block chooses the channel, whatever the index. Channel 3 gets
    // 1600 / 4 = 400; counting from index 99 would have left 2000 / 4 = 500 there.
    EXPECT_EQ(cp(b)->counter(3), 400);
    b->setDataPhysVal(8);
    EXPECT_DOUBLE_EQ(cp(b)->getScale(), 0.125);
    b->setDataPhysVal(0);  // not above 0: passed on, scale kept
    EXPECT_DOUBLE_EQ(cp(b)->getScale(), 0.125);
    EXPECT_EQ(b.log.mid(b.log.size() - 2),
              (QStringList{"out: setDataPhysVal 8", "out: setDataPhysVal 0"}));
}

TEST(CounterDisplay, ChannelCountFromAParameter) {
    PluginBench b(QStringLiteral("Counter Display"));
    // A negative parameter gives the count directly, so -5 is five channels. Otherwise 0 and 1
    // both give 9, and 8 and 16 both give 33, the number the display starts with.
    const struct {
        int value, channels;
    } cases[] = {{-5, 5}, {3, 17}, {0, 9}, {1, 9}, {8, 33}, {16, 33}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.value);
        b.host.setParam(0x700, 0, c.value);
        // Set again in each round, so that the parameter just changed is read anew.
        b->setOption(QStringLiteral("numchaddr"), QStringLiteral("0x700"));
        EXPECT_EQ(cp(b)->getNumChannels(), c.channels);
    }
}

TEST(CounterDisplay, CaptionsAutoscaleAndScreenshot) {
    PluginBench b(QStringLiteral("Counter Display"),
                  {"numchannels", "chname_5", "chname_40", "autoscale"}, {"8", "Laser", "X", "1"});
    // Names are kept by channel number. The name for channel 40 lies beyond the last caption, 32,
    // and must do no harm.
    EXPECT_EQ(cp(b)->caption(5)->text(), QStringLiteral("Laser"));
    EXPECT_EQ(cp(b)->caption(6)->text(), QStringLiteral("C.6"));
    // The x in the option's name addresses all channels, and +(x,1) is worked out for each:
    // channel 0 becomes 1 and channel 32 becomes 33.
    b->setOption(QStringLiteral("ChName_x"), QStringLiteral("Ch +(x,1)"));
    EXPECT_EQ(cp(b)->caption(0)->text(), QStringLiteral("Ch 1"));
    EXPECT_EQ(cp(b)->caption(32)->text(), QStringLiteral("Ch 33"));
    cp(b)->paint();
    // Without any counts the maximum is 1 and not 0, which leaves a usable scale.
    EXPECT_EQ(cp(b)->bar(20)->getMaximum(), 1);
    b.feed({0x10000010, 0x20000040}, 0);
    cp(b)->paint();
    // The bars share one maximum, the largest count of all channels: bar 0 has no count of its own
    // but takes the 64 of channel 2.
    EXPECT_EQ(cp(b)->bar(0)->getMaximum(), 64);
    b.page.resize(500, 160);
    b.page.show();
    guitest::saveScreenshot(&b.page, QStringLiteral("counter-display"));
    EXPECT_EQ(guitest::textFitProblems(&b.page), QStringList());
}

TEST(WendoCounterDisplay, CountersAndSecondValues) {
    PluginBench b(QStringLiteral("WENDO Counter Display"));
    auto* w = static_cast<WendorawPlugin*>(b.plugin.get());
    EXPECT_EQ(w->caption(0)->text(), QStringLiteral("X left"));
    EXPECT_EQ(w->caption(5)->text(), QStringLiteral("Z plate"));
    EXPECT_TRUE(w->valueLabel(0)->text().isEmpty());
    // Channel 1 feeds the first value of display 0 with 1000, and channel 8 the second value of
    // display 1 with 500. The words for channels 0 and 13 change nothing that is checked here.
    const std::vector<int> words{0x100003E8, static_cast<int>(0x800001F4), 0x000000FF,
                                 static_cast<int>(0xD0000001)};
    b->setDataEncoding(GPlugin::Int32);
    // With Int32 the words are handed on but not counted.
    b.feed(words, 0);
    EXPECT_TRUE(w->valueLabel(0)->text().isEmpty());
    EXPECT_EQ(w->bar(1)->value(1), 0);
    b->setDataEncoding(GPlugin::Counter);
    // The display does not hand the encoding on, whether it uses it or not.
    EXPECT_TRUE(b.log.isEmpty() ||
                !b.log.join(QLatin1Char(' ')).contains(QLatin1String("Encoding")));
    b.feed(words, 4);
    EXPECT_EQ(w->valueLabel(0)->text(), QStringLiteral("1000"));
    EXPECT_EQ(w->bar(0)->value(0), 1000);
    EXPECT_EQ(w->bar(1)->value(1), 500);
    // Setting only the second value puts both bars of display 1 in use, yet its label stays empty,
    // because the label shows the first value.
    EXPECT_EQ(w->bar(1)->barsInUse(), 2);
    EXPECT_TRUE(w->valueLabel(1)->text().isEmpty());
    EXPECT_EQ(b.blocks(), (QStringList{"4@0", "4@4"}));
    // The largest count that fits in 28 bits, again on channel 1.
    b.feed({0x1FFFFFFF}, 8);
    EXPECT_EQ(w->valueLabel(0)->text(), QStringLiteral("268435455"));
    b.page.show();
    guitest::saveScreenshot(&b.page, QStringLiteral("wendo-counter-display"));
    EXPECT_EQ(guitest::textFitProblems(&b.page), QStringList());
    // init() takes the display back to its empty state.
    b->init();
    EXPECT_TRUE(w->valueLabel(0)->text().isEmpty());
}

}  // namespace

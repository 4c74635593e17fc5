// The meta data filter.
#include "display/filters/metafilter.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "display/framework/tests/pluginbench.h"
#include "util/tests/guitest.h"

namespace {

// Checks that the meta filter forwards stream settings while showing them, and that its override
// replaces them with values entered by hand, preset by the raw button or given as options.
// Settings go in through the bench's plugin and whatever leaves is read from b.log as text, in
// order. Requests for the last frame are counted separately in b.host. The cast is unchecked, so a
// bench passed here must have been built with the "Meta Data Filter" name.
MetaFilter* meta(PluginBench& b) {
    return static_cast<MetaFilter*>(b.plugin.get());
}

TEST(MetaFilter, PassesAndShowsItemsUntilTheOverrideBlocksThem) {
    PluginBench b(QStringLiteral("Meta Data Filter"));
    auto* m = meta(b);
    EXPECT_EQ(m->itemBox()->count(), 15);
    EXPECT_EQ(m->itemBox()->itemText(14), QStringLiteral("DataOffsetVal"));
    // The signal is emitted by hand because QComboBox sends activated only for a user's choice,
    // not for setCurrentIndex.
    emit m->itemBox()->activated(MetaFilter::RangeX);
    EXPECT_TRUE(m->valueEdit()->text().isEmpty());  // nothing arrived yet
    b->setDataRangeX(512);
    EXPECT_EQ(b.log, QStringList{"out: setDataRangeX 512"});
    EXPECT_EQ(m->valueEdit()->text(), QStringLiteral("512"));
    EXPECT_EQ(m->valueEdit()->toolTip(),
              QStringLiteral("Gibt den Variationsbereich der ersten unabhängigen Variablen an.\n"
                             "Ist nur sinnvoll bei entsprechender DataOrder, z.B. cyclic."));
    b->init();
    EXPECT_EQ(b.log.size(), 1);  // init stops here

    m->overrideBox()->setChecked(true);
    EXPECT_TRUE(m->isOverride());
    b.clearOutput();
    for (const SetterCase& c : allSetters()) c.call(b.plugin.get());
    b.feed({1, 2}, 0);
    // The blank after some names makes the match end there, so a setter whose longer name merely
    // begins the same way does not count as a leak.
    for (const QString& line : b.log)
        for (const char* item :
             {"Order", "Encoding", "Binning", "RangeX ", "RangeY", "OffsetX", "OffsetY",
              "OffsetVal", "PhysX", "PhysY", "PhysVal ", "Trigger", "Rotation", "UnitX", "UnitVal"})
            EXPECT_FALSE(line.contains(QStringLiteral("setData") + QLatin1String(item)))
                << line.toStdString();
    EXPECT_TRUE(b.log.contains(QStringLiteral("out: setData 2@0")));
    // The stored value survives the round of setters above.
    EXPECT_EQ(m->value(MetaFilter::RangeX), 512);
    b.page.show();
    guitest::saveScreenshot(&b.page, QStringLiteral("meta-data-filter"));
    EXPECT_EQ(guitest::textFitProblems(&b.page), QStringList());
}

TEST(MetaFilter, AnEnteredValueGoesOutAndOnlyAChangeAsksForTheLastFrame) {
    PluginBench b(QStringLiteral("Meta Data Filter"));
    auto* m = meta(b);
    b->setDataPhysX(100);
    emit m->itemBox()->activated(MetaFilter::PhysX);
    b.clearOutput();
    // The second number is the running total of requests, not the count per entry. 100 equals the
    // current value, so it goes out without a request; 250 is a change and asks once; x is no
    // number and sends nothing; the repeated 250 goes out again, the total staying at 1.
    for (const auto& [text, replays] :
         {std::pair{"100", 0}, std::pair{"250", 1}, std::pair{"x", 1}, std::pair{"250", 1}}) {
        m->valueEdit()->setText(QString::fromLatin1(text));
        QTest::keyClick(m->valueEdit(), Qt::Key_Return);
        EXPECT_EQ(b.host.replayRequests, replays) << text;
    }
    EXPECT_EQ(b.log, (QStringList{"out: setDataPhysX 100", "out: setDataPhysX 250",
                                  "out: setDataPhysX 250"}));
}

TEST(MetaFilter, RawSetsAPlainScaleAndAsksForTheLastFrame) {
    PluginBench b(QStringLiteral("Meta Data Filter"));
    b->setDataPhysVal(777);
    b.clearOutput();
    meta(b)->rawButton()->click();
    EXPECT_TRUE(meta(b)->isOverride());
    EXPECT_TRUE(meta(b)->overrideBox()->isChecked());
    EXPECT_FALSE(meta(b)->valueEdit()->isReadOnly());
    // The comparison is ordered: PhysVal leaves as 2 before it settles at 1.
    EXPECT_EQ(b.log, (QStringList{"out: setDataPhysVal 2", "out: setDataEncoding 0",
                                  "out: setDataPhysVal 1", "out: setDataUnitVal 128",
                                  "out: setDataOffsetVal 0"}));
    EXPECT_EQ(b.host.replayRequests, 1);
    b->setDataPhysVal(5);
    // Still five lines: the 5 from the stream was held back by the override.
    EXPECT_EQ(b.log.size(), 5);

    PluginBench opt(QStringLiteral("Meta Data Filter"));
    opt->setOption(QStringLiteral("RAW"), QStringLiteral("2"));
    EXPECT_FALSE(meta(opt)->isOverride());
    opt->setOption(QStringLiteral("RAW"), QStringLiteral("1"));
    // These four lines come from the value 1 alone, as 2 is ignored. Unlike the button, the option
    // sends no encoding and requests no frame.
    EXPECT_EQ(opt.log, (QStringList{"out: setDataPhysVal 2", "out: setDataPhysVal 1",
                                    "out: setDataUnitVal 128", "out: setDataOffsetVal 0"}));
    EXPECT_TRUE(meta(opt)->isOverride());
    EXPECT_EQ(opt.host.replayRequests, 0);
}

TEST(MetaFilter, OverrideOptionAndDelayedItemOptions) {
    PluginBench b(QStringLiteral("Meta Data Filter"), {"override", "DataPhysVal"}, {"1", "1000"});
    EXPECT_TRUE(meta(b)->isOverride());
    meta(b)->setOption(QStringLiteral("override"), QStringLiteral("0"));
    EXPECT_FALSE(meta(b)->isOverride());
    EXPECT_TRUE(meta(b)->valueEdit()->isReadOnly());
    EXPECT_TRUE(b.log.isEmpty());
    b->setDataPhysVal(3);  // override off: passes and is the value of that moment
    // The first line is the 3 passing straight through; the second comes later and needs the event
    // loop, which this macro keeps running. It carries the value held by then, not the option's
    // 1000.
    QTRY_COMPARE_WITH_TIMEOUT(b.log.size(), 2, 5000);
    EXPECT_EQ(b.log, (QStringList{"out: setDataPhysVal 3", "out: setDataPhysVal 3"}));
}

}  // namespace

/*
 * Checks how DebugViewPlugin writes single values, passes setter calls on and keeps statistics
 * over data blocks. A Recorder set as successor logs what reaches it, while fieldText reads what
 * the plug-in shows. The elapsed time is handed in through refresh, in milliseconds, so the
 * expected rates follow from the numbers alone. They are smoothed as 0.8 * old + 0.2 * events per
 * second, and blocks enter them at the next refresh.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <climits>
#include <memory>
#include <vector>

#include "display/framework/tests/recorder.h"
#include "display/views/debugviewplugin.h"
#include "util/tests/guitest.h"

namespace {

using F = DebugViewPlugin::Field;

// Members are destroyed in reverse order, so the plug-in goes while page, its parent, still
// exists. rec is a plain pointer that the fixture does not delete.
struct MetadataDebugger : ::testing::Test {
    MetadataDebugger() : plugin(new DebugViewPlugin(&page, QStringLiteral("dbg"))) {
        rec = static_cast<Recorder*>(plugin->setSuccessor(new Recorder));
    }
    void block(int index, int count) {
        std::vector<int> words(static_cast<size_t>(count), 1);
        plugin->setData(words.data(), count, index);
    }
    QString field(F f) const { return plugin->fieldText(f); }

    QWidget page;
    std::unique_ptr<DebugViewPlugin> plugin;
    Recorder* rec;
};

// INT_MIN and LLONG_MIN have no positive counterpart in their own types, so they break a
// conversion that negates first and then writes digits.
TEST(MetadataDebuggerText, IntegersHaveNoThousandsSeparator) {
    struct Case {
        long long value;
        const char* text;
    } cases[] = {{0, "0"},
                 {999, "999"},
                 {1953125, "1953125"},
                 {-100, "-100"},
                 {-1000000, "-1000000"},
                 {INT_MIN, "-2147483648"},
                 {LLONG_MIN, "-9223372036854775808"}};
    for (const Case& c : cases)
        EXPECT_EQ(DebugViewPlugin::integerText(c.value).toStdString(), c.text) << c.value;
}

// Unknown numbers can lie in a gap as well as past the end: trigger 8 sits between the known 7 and
// 9, encoding 7 between 6 and 255.
TEST(MetadataDebuggerText, NamesEnumerationsAndMarksUnknownValues) {
    EXPECT_EQ(DebugViewPlugin::orderName(0), QStringLiteral("Linear"));
    EXPECT_EQ(DebugViewPlugin::orderName(6), QStringLiteral("backFor"));
    EXPECT_EQ(DebugViewPlugin::orderName(7), QStringLiteral("linNew"));
    EXPECT_EQ(DebugViewPlugin::orderName(9), QStringLiteral("? (9)"));
    EXPECT_EQ(DebugViewPlugin::orderName(-1), QStringLiteral("? (-1)"));
    EXPECT_EQ(DebugViewPlugin::encodingName(6), QStringLiteral("Int48Raxi"));
    EXPECT_EQ(DebugViewPlugin::encodingName(255), QStringLiteral("NoData"));
    EXPECT_EQ(DebugViewPlugin::encodingName(7), QStringLiteral("? 7"));
    EXPECT_EQ(DebugViewPlugin::triggerName(7), QStringLiteral("Ttrg"));
    EXPECT_EQ(DebugViewPlugin::triggerName(8), QStringLiteral("? 8"));
    EXPECT_EQ(DebugViewPlugin::triggerName(9), QStringLiteral("Step"));
    EXPECT_EQ(DebugViewPlugin::triggerName(10), QStringLiteral("? 10"));
}

TEST_F(MetadataDebugger, EverySetterShowsItsValueAndReachesTheSuccessor) {
    // Field shown by each setter of allSetters(); FieldCount for none.
    const std::vector<std::pair<F, const char*>> shown = {
        {F::Order, "ForFor"},    {F::Encoding, "Int48Raxi"}, {F::FieldCount, ""},
        {F::RangeX, "1234567"},  {F::RangeY, "11"},          {F::FieldCount, ""},
        {F::OffsetX, "-100000"}, {F::OffsetY, "14"},         {F::FieldCount, ""},
        {F::OffsetVal, "-1000"}, {F::PhysX, "17"},           {F::PhysY, "18"},
        {F::FieldCount, ""},     {F::PhysVal, "1000000"},    {F::FieldCount, ""},
        {F::Trigger, "Step"},    {F::Rotation, "23"},        {F::UnitX, "mV"},
        {F::FieldCount, ""},     {F::UnitVal, "kHz"},        {F::FieldCount, ""},
        {F::FieldCount, ""},     {F::FieldCount, ""},
    };
    const std::vector<SetterCase> setters = allSetters();
    // The two lists are read with the same index, so a setter added to only one of them stops the
    // test here.
    ASSERT_EQ(shown.size(), setters.size());
    for (size_t k = 0; k < setters.size(); ++k) {
        SCOPED_TRACE(setters[k].line);
        // Emptied for each setter, so that the comparison proves exactly one call passed on.
        rec->ownLog.clear();
        setters[k].call(plugin.get());
        EXPECT_EQ(rec->ownLog,
                  QStringList{QStringLiteral("rec: ") + QLatin1String(setters[k].line)});
        if (shown[k].first != F::FieldCount) {
            EXPECT_EQ(field(shown[k].first).toStdString(), shown[k].second);
        }
    }
    page.resize(plugin->getWidget()->sizeHint());
    plugin->getWidget()->resize(page.size());
    guitest::saveScreenshot(&page, QStringLiteral("metadata-debugger"));
    EXPECT_EQ(guitest::textFitProblems(&page), QStringList{});
}

TEST_F(MetadataDebugger, CountsDiscontinuitiesOfLongerBlocksOnly) {
    block(0, 100);
    block(100, 100);
    plugin->refresh(200);
    EXPECT_EQ(field(F::ErrorRate), QStringLiteral("0"));
    block(300, 100);  // skips 200..299
    block(0, 1);      // single words never count
    plugin->refresh(200);
    // One jump in 200 ms is 5 a second, of which a fifth enters the rate.
    EXPECT_EQ(field(F::ErrorRate), QStringLiteral("1"));  // 0.2 * 1 per 200 ms
    // 300 + 100 - 1; the later block at 0 does not lower it, while Index follows that block.
    EXPECT_EQ(field(F::MaxIndex), QStringLiteral("399"));
    EXPECT_EQ(field(F::Index), QStringLiteral("0"));
    ASSERT_EQ(rec->blocks.size(), 4u);
    EXPECT_EQ(rec->blocks[2].index, 300);
}

TEST_F(MetadataDebugger, SmoothsTheDataRate) {
    // 1000 words in 200 ms are 5000 a second: 0.2 * 5000 = 1000, then 0.8 * 1000 + 1000 = 1800,
    // then 2440 and 2952.
    for (const char* rate : {"1000", "1800", "2440", "2952"}) {
        block(0, 1000);
        plugin->refresh(200);
        EXPECT_EQ(field(F::DataRate).toStdString(), rate);
    }
    plugin->refresh(0);  // no time has passed: nothing is counted
    EXPECT_EQ(field(F::DataRate), QStringLiteral("2952"));
}

// Blocks of Int32xn count points; the rate is of the words they hold.
TEST_F(MetadataDebugger, TheDataRateCountsEveryWordOfMultiWordPoints) {
    const struct {
        int encoding, points;
        const char* rate;
    } cases[] = {{GPlugin::Int32, 100, "100"},
                 {0x301, 100, "200"},
                 {0x701, 100, "300"},
                 {0xFF01, 100, "800"},
                 {GPlugin::Int48Raxi, 100, "100"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        // Without this the smoothing would carry the previous case's rate into the next.
        plugin->clear();
        plugin->setDataEncoding(GPlugin::DataEncoding(c.encoding));
        // Room for the widest case, 8 words a point, while setData gets the number of points. 100
        // points of 0x301 are 200 words, so 1000 a second, and a fifth of that is 200. MaxIndex
        // counts points and stays at 99.
        const std::vector<int> words(static_cast<size_t>(8 * c.points), 1);
        plugin->setData(words.data(), c.points, 0);
        plugin->refresh(200);
        EXPECT_EQ(field(F::DataRate).toStdString(), c.rate);
        EXPECT_EQ(field(F::MaxIndex).toStdString(), "99");
    }
}

TEST_F(MetadataDebugger, InitRestartsTheStatistics) {
    block(0, 100);
    plugin->init();
    // After init this field shows how often init was called, not 99, the highest index of the
    // block before it.
    EXPECT_EQ(field(F::MaxIndex), QStringLiteral("1"));
    plugin->init();
    EXPECT_EQ(field(F::MaxIndex), QStringLiteral("2"));
    block(500, 100);  // the first block after init is no discontinuity
    plugin->refresh(200);
    EXPECT_EQ(field(F::ErrorRate), QStringLiteral("0"));
    // Only the words since init count; with those of the first block it would be 200.
    EXPECT_EQ(field(F::DataRate), QStringLiteral("100"));
    EXPECT_TRUE(rec->ownLog.contains(QStringLiteral("rec: init")));
}

TEST_F(MetadataDebugger, ClearEmptiesAllButTheValueUnit) {
    plugin->setDataUnitVal(0x280);
    plugin->setDataRangeX(5);
    plugin->setDataOrder(GPlugin::Cyclic);
    block(10, 100);
    plugin->refresh(200);
    EXPECT_EQ(field(F::DataRate), QStringLiteral("100"));
    QTest::mouseClick(plugin->getClearButton(), Qt::LeftButton);
    EXPECT_EQ(field(F::UnitVal), QStringLiteral("V"));
    EXPECT_EQ(field(F::RangeX), QString());
    EXPECT_EQ(field(F::Order), QString());
    EXPECT_EQ(field(F::Index), QStringLiteral("0"));
    plugin->refresh(200);
    // The smoothed rate is dropped as well; had it been kept, 0.8 * 100 = 80 would show.
    EXPECT_EQ(field(F::DataRate), QStringLiteral("0"));
    EXPECT_EQ(field(F::MaxIndex), QStringLiteral("0"));
}

}  // namespace

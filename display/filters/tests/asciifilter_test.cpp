// The ASCII debug-stream decoder and its list dialog.
#include "display/filters/asciifilter.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include "display/framework/tests/pluginbench.h"
#include "util/led.h"
#include "util/tests/guitest.h"

namespace {

// The cast is unchecked, so the bench must have been built with the name "ASCII Filter".
AsciiFilter* ascii(PluginBench& b) {
    return static_cast<AsciiFilter*>(b.plugin.get());
}

// The lines that came out, as text.
QStringList lines(const PluginBench& b) {
    QStringList out;
    for (const Recorder::Block& blk : b.rec->blocks) {
        QString s;
        // Each output word is one character code, so a block of 14 words reads back as a line of
        // 14 characters.
        for (int c : blk.words) s += QChar(c);
        out << s;
    }
    return out;
}

// Top two bits 0, then 1 in four bits, 7 in four, 5 in six and 0x012C = 300 in the low sixteen.
constexpr int PSET_1_7_5_300 = 0x05C5012C;

// Nothing is masked: pt and pi must stay within 0..15, pn within 0..63 and v within 0..65535, or
// they spill into the neighbouring field. The top two bits stay 0, which reads as PSET, or as CSET
// when pn is 0.
int pset(int pt, int pi, int pn, int v) {
    return (pt << 26) | (pi << 22) | (pn << 16) | v;
}

TEST(AsciiFilter, WordsBecomeLinesOfCharacterCodes) {
    PluginBench b(QStringLiteral("ASCII Filter"));
    auto* f = ascii(b);
    const struct {
        int word;
        bool hex, acks;
        const char* line;
    } cases[] = {
        {PSET_1_7_5_300, false, false, "PSET 1,7,5,300"},
        {PSET_1_7_5_300, true, false, "PSET 1,7,5,0x12c"},
        {0x05C00000, false, false, ""},
        {0x05C00000, false, true, "CSET 1,7,0"},
        {0x05C00009, true, false, "CSET 1,7,9"},
        {static_cast<int>(0x45C5FFFFu), true, false, "PGET 1,7,5,0xffff"},
        {static_cast<int>(0x85C50001u), false, false, "INFO 1,7,5,1"},
        {static_cast<int>(0x45C00001u), false, false, ""},
        {static_cast<int>(0xC5C5012Cu), false, false, ""},
    };
    // Both switches are set for every case, so none inherits them from the one before. An empty
    // line means the word is suppressed, as for a zero CSET value while acks are off.
    for (const auto& c : cases) {
        f->changeShowHex(c.hex);
        f->showAcks(c.acks);
        EXPECT_EQ(f->createString(c.word), QString::fromLatin1(c.line)) << std::hex << c.word;
    }
    f->changeShowHex(false);
    // The 0 word is a hidden ack, since the last case left acks off. It yields no block and uses
    // up no index: the first line has 14 characters, so the second starts at 40 + 14 = 54.
    b.feed({PSET_1_7_5_300, 0, static_cast<int>(0x85C50001u)}, 40);
    EXPECT_EQ(lines(b), (QStringList{"PSET 1,7,5,300", "INFO 1,7,5,1"}));
    EXPECT_EQ(b.blocks(), (QStringList{"14@40", "12@54"}));
    b.clearOutput();
    b->init();
    EXPECT_TRUE(b.log.isEmpty());
}

TEST(AsciiFilter, DiffSuppressesOnlyARepeatOfTheLastRecord) {
    PluginBench b(QStringLiteral("ASCII Filter"));
    ascii(b)->diffBox()->setChecked(true);
    const int a = pset(1, 2, 3, 4), c = pset(1, 2, 3, 5);
    // The final a comes out again because only the directly preceding record, c, is compared with
    // it.
    b.feed({a, a, c, a}, 0);
    EXPECT_EQ(lines(b), (QStringList{"PSET 1,2,3,4", "PSET 1,2,3,5", "PSET 1,2,3,4"}));
}

TEST(AsciiFilter, TheRateLimitsLinesAndReportsTheOverflow) {
    PluginBench b(QStringLiteral("ASCII Filter"));
    QSignalSpy overflow(ascii(b), &AsciiFilter::dataOverflow);
    std::vector<int> words;
    for (int k = 0; k < 200; ++k) words.push_back(pset(1, 1, 1, k));
    b.feed(words, 0);
    // The first 50 words use up the default rate and the other 150 are dropped, so the last line
    // carries value 49.
    EXPECT_EQ(b.blocks().size(), 50);
    EXPECT_EQ(lines(b).last(), QStringLiteral("PSET 1,1,1,49"));
    ASSERT_EQ(overflow.count(), 1);
    EXPECT_TRUE(overflow.at(0).at(0).toBool());
    b.clearOutput();
    b.feed(words, 200);  // straight after: hardly any credit earned
    // Only an upper bound is checked, because the credit regained depends on the time elapsed
    // between the two feeds.
    EXPECT_LT(b.blocks().size(), 50);
    EXPECT_TRUE(overflow.last().at(0).toBool());
}

TEST(AsciiFilterDialog, EntriesWithWildcardsFillTheListsAndFilterTheLines) {
    PluginBench b(QStringLiteral("ASCII Filter"));
    auto* f = ascii(b);
    f->filterButton()->click();
    AsciiFilterDialog* d = f->lastDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->rateBox()->value(), 50);
    // The counts are list totals after each step, so the steps build on each other and their order
    // matters.
    const struct {
        const char* text;
        bool black;
        int blackCount, whiteCount;
    } steps[] = {
        {"pset 1,2,3", true, 0, 0},  // three fields: nothing
        {"cset 1,2,3", true, 1, 0},  // a CSET has three
        {"PSET 1,2,3,4", false, 1, 1},
        {"PSET -1,2,3,4", false, 1, 2},  // covers the first, added after it
        {"PSET 1,2,3,4", false, 1, 2},   // covered: not added again
        {"pset -1,-1,5,-1", true, 2, 2},
        {"nope 1,2,3,4", true, 2, 2},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.text);
        QLineEdit* line = s.black ? d->blackEntry() : d->whiteEntry();
        line->setText(QString::fromLatin1(s.text));
        QTest::keyClick(line, Qt::Key_Return);
        EXPECT_EQ(d->blackView()->count(), s.blackCount);
        EXPECT_EQ(d->whiteView()->count(), s.whiteCount);
    }
    EXPECT_EQ(d->whiteView()->item(1)->text(), QStringLiteral("PSET -1,2,3,4"));
    EXPECT_EQ(d->blackView()->item(0)->text(), QStringLiteral("PSET -1,-1,5,-1"));
    // CSET was entered first yet stands second, so rows don't follow the order of entry.
    EXPECT_EQ(d->blackView()->item(1)->text(), QStringLiteral("CSET 1,2,3"));
    EXPECT_EQ(f->createString(PSET_1_7_5_300), QString());  // parameter 5 is black
    // The white list already has entries but isn't active yet, so only the black list decides
    // here.
    EXPECT_EQ(f->createString(pset(9, 2, 3, 4)), QStringLiteral("PSET 9,2,3,4"));
    d->activeBox()->setChecked(true);
    EXPECT_TRUE(f->isWhiteList());
    // Entry -1,2,3,4 accepts any first field, but the value 7 is not 4.
    EXPECT_EQ(f->createString(pset(9, 2, 3, 7)), QString());
    EXPECT_EQ(f->createString(static_cast<int>(0x85C50001u)), QString());  // no INFO white list
    // A double click removes the entry shown.
    emit d->whiteView()->itemDoubleClicked(d->whiteView()->item(0));
    EXPECT_EQ(d->whiteView()->count(), 1);
    // The remaining entry has moved up from row 1.
    EXPECT_EQ(d->whiteView()->item(0)->text(), QStringLiteral("PSET -1,2,3,4"));
    d->rateBox()->setValue(120);
    EXPECT_EQ(f->getRate(), 120);
    guitest::saveScreenshot(d, QStringLiteral("ascii-filter-dialog"));
    EXPECT_EQ(guitest::textFitProblems(d), QStringList());
}

TEST(AsciiFilterDialog, TheOverflowLedLightsAtOnceAndGoesDarkLater) {
    PluginBench b(QStringLiteral("ASCII Filter"));
    ascii(b)->filterPressed();
    AsciiFilterDialog* d = ascii(b)->lastDialog();
    d->setOverflowAlarm(true);
    EXPECT_EQ(d->overflowLed()->getColor(), Led::red);
    d->setOverflowAlarm(false);
    // Clearing the alarm leaves the LED lit for a while, so that a short overflow can still be
    // seen; the wait below keeps the event loop running until it goes dark.
    EXPECT_EQ(d->overflowLed()->getColor(), Led::red);
    QTRY_COMPARE_WITH_TIMEOUT(d->overflowLed()->getColor(), static_cast<int>(Led::off), 5000);
}

}  // namespace

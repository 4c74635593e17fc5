/*
 * Feeds raw integer words to the text display and to the ASCII trace and checks the text each ends
 * up showing. Both fixtures build the plug-in on a bare page and hang a Recorder behind it, whose
 * log tells what was passed down the chain. The text display computes its value as soon as a block
 * arrives but redraws its label later, so tests read getValue() at once and either wait for the
 * label or force it with updateDisplay(). The trace appends its line during setData, so its
 * document can be read straight after.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "display/framework/tests/recorder.h"
#include "display/views/asciitraceplugin.h"
#include "display/views/txtplotplugin.h"
#include "util/tests/guitest.h"

namespace {

struct TextDisplay : ::testing::Test {
    TextDisplay() : plugin(new TxtPlotPlugin(&page, QStringLiteral("txt"))) {
        rec = static_cast<Recorder*>(plugin->setSuccessor(new Recorder));
        label = qobject_cast<QLabel*>(plugin->getWidget());
    }
    // The words die when the call returns, so a pointer the recorder keeps from here must not be
    // read afterwards.
    void block(std::vector<int> words) { plugin->setData(words.data(), int(words.size()), 0); }

    // Declared before the plug-in, which is built with a pointer to it, so the page is constructed
    // first and destroyed last.
    QWidget page;
    std::unique_ptr<TxtPlotPlugin> plugin;
    Recorder* rec;
    QLabel* label;
};

TEST_F(TextDisplay, ShowsTheLastWordScaledWithItsUnitAfterARefresh) {
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QString());
    EXPECT_EQ(label->frameStyle(), 50);
    plugin->setDataPhysVal(1000);
    plugin->setDataOffsetVal(10);
    plugin->setDataUnitVal(0x280);
    // Only the last word counts, with the offset taken off before scaling: (1010 - 10) / 1000 = 1.
    block({5, 1010});
    EXPECT_DOUBLE_EQ(plugin->getValue(), 1.0);
    QTRY_COMPARE(label->text(), QStringLiteral("1 V"));
    block({-990});  // -1000 / 1000
    QTRY_COMPARE(label->text(), QStringLiteral("-1 V"));
    page.resize(label->size());
    guitest::saveScreenshot(&page, QStringLiteral("text-display"));
    EXPECT_EQ(guitest::textFitProblems(&page), QStringList{});
}

// The last two words join as low + high * 2^24, low word first, and bit 31 of the high word adds
// nothing: 1 and 0x80000002 give 2 * 16777216 + 1 = 33554433. The 48-bit result is signed, so 1
// and 0x00FFFFFF give 1 - 16777216 = -16777215.
TEST_F(TextDisplay, ReadsPairsOf24BitWordsInEncoding6) {
    struct Case {
        std::vector<int> words;
        double value;
    } cases[] = {
        {{0x00000001, int(0x80000002)}, 33554433.0},
        // A second-to-last word with bit 31 set is the high word of the pair.
        {{0x00000001, int(0x80000002), 0x00000003}, 33554433.0},
        {{0x7F000005, 0x00000001, 0x00000002}, 2 * 16777216.0 + 1},
        {{0x00000000, 0x00800000}, -140737488355328.0},  // bit 47 set: negative
        {{0x00000001, 0x00FFFFFF}, -16777215.0},
        {{0x00000007}, 7.0},  // a single word is read as it is
    };
    plugin->setDataEncoding(GPlugin::Int48Raxi);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.size());
        block(c.words);
        EXPECT_DOUBLE_EQ(plugin->getValue(), c.value);
    }
    // Offset and scale apply to the joined number, not to its words: (33554433 - 1) / 2 =
    // 16777216.
    plugin->setDataOffsetVal(1);
    plugin->setDataPhysVal(2);
    block({0x00000001, int(0x80000002)});
    EXPECT_DOUBLE_EQ(plugin->getValue(), 16777216.0);
}

TEST_F(TextDisplay, ScaleAndOffsetEdgeCases) {
    plugin->setDataPhysVal(4);
    plugin->setDataPhysVal(0);  // keeps 1/4
    block({8});
    EXPECT_DOUBLE_EQ(plugin->getValue(), 2.0);
    plugin->setDataPhysVal(1);
    // The offset is subtracted, so -10 raises the value by 10, past what an int can hold.
    plugin->setDataOffsetVal(-10);
    block({INT_MAX});  // no wrap past the end of 32 bits
    EXPECT_DOUBLE_EQ(plugin->getValue(), 2147483657.0);
}

TEST_F(TextDisplay, EmptyBlocksAndInitLeaveNoValue) {
    block({});
    EXPECT_FALSE(plugin->getHasValue());
    block({3});
    QTRY_COMPARE(label->text(), QStringLiteral("3 "));  // no unit, no prefix
    plugin->init();
    EXPECT_FALSE(plugin->getHasValue());
    EXPECT_EQ(label->text(), QString());
    // A refresh after init must find no value; otherwise the old 3 would come back.
    plugin->updateDisplay();
    EXPECT_EQ(label->text(), QString());
    EXPECT_TRUE(rec->ownLog.contains(QStringLiteral("rec: init")));
}

TEST_F(TextDisplay, PassesDataAndMetadataOn) {
    const int words[2] = {4, 5};
    plugin->setData(words, 2, 9);
    ASSERT_EQ(rec->blocks.size(), 1u);
    // Compares addresses, not contents: the block is handed on without a copy.
    EXPECT_EQ(rec->blocks[0].data, words);
    EXPECT_EQ(rec->blocks[0].index, 9);
    rec->ownLog.clear();
    for (const SetterCase& c : allSetters()) {
        // Cleared for each setter, so the comparison also fails if one call is forwarded twice or
        // brings another along.
        rec->ownLog.clear();
        c.call(plugin.get());
        EXPECT_EQ(rec->ownLog, QStringList{QStringLiteral("rec: ") + QLatin1String(c.line)});
    }
}

// The resolution is 10^-digits. Negative counts act as 0, text that is no number gives 6 digits,
// and a leading 0 makes the number octal: "010" is 8, hence 1e-8.
TEST_F(TextDisplay, DigitsOptionSetsTheResolution) {
    struct Case {
        const char* value;
        double resolution;
    } cases[] = {{"3", 1e-3}, {"0", 1},   {"-2", 1},    {"6", 1e-6},
                 {"x", 1e-6}, {"", 1e-6}, {"010", 1e-8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        plugin->setOption(QStringLiteral("Digits"), QString::fromUtf8(c.value));
        EXPECT_NEAR(plugin->getResolution(), c.resolution, c.resolution * 1e-9);
    }
    plugin->setDataUnitVal(0x280);
    plugin->setOption(QStringLiteral("digits"), QStringLiteral("6"));
    block({1234567});
    plugin->updateDisplay();
    EXPECT_EQ(label->text(), QStringLiteral("1.234567 MV"));
}

// The rows share one label, so their order matters: each "0" restores the filled frame that the
// next row starts from, and the last two rows show that it stays.
TEST_F(TextDisplay, StyleOptionSwitchesFrameAndBackground) {
    struct Case {
        const char* key;
        const char* value;
        int frame;
        bool filled;
    } cases[] = {
        {"style", "1", QFrame::NoFrame, false},
        {"style", "0", 50, true},
        {"STYLE", "0x10", QFrame::NoFrame, false},
        {"Style", "0", 50, true},
        {"style", "none", 50, true},  // not a number: nothing changes
        {"other", "1", 50, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        plugin->setOption(QString::fromUtf8(c.key), QString::fromUtf8(c.value));
        EXPECT_EQ(label->frameStyle(), c.frame);
        EXPECT_EQ(label->autoFillBackground(), c.filled);
    }
}

// The halving is an integer division: 9 points with an increment of 5 become 4 + 5 = 9.
TEST_F(TextDisplay, FontIncrementAddsToHalfThePointSize) {
    const int size = label->font().pointSize();
    plugin->setOption(QStringLiteral("FontIncr"), QStringLiteral("5"));
    EXPECT_EQ(label->font().pointSize(), size / 2 + 5);
}

TEST_F(TextDisplay, TheBoxGrowsForLongerValuesAndLargerFonts) {
    plugin->setDataUnitVal(0x280);
    plugin->setOption(QStringLiteral("digits"), QStringLiteral("6"));
    block({-1234567});
    page.show();
    // The first step keeps the font as it is, the next enlarges it, and the last shrinks it again,
    // so the box is also checked after a large font.
    struct Step {
        const char* fontIncrement;
    } steps[] = {{nullptr}, {"30"}, {"4"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.fontIncrement ? step.fontIncrement : "-");
        if (step.fontIncrement)
            plugin->setOption(QStringLiteral("fontincr"), QString::fromLatin1(step.fontIncrement));
        plugin->updateDisplay();
        EXPECT_EQ(label->text(), QStringLiteral("-1.234567 MV"));
        // Must follow updateDisplay(), since the label's size is read for the text and font just
        // set.
        page.resize(label->size());
        EXPECT_EQ(guitest::textFitProblems(&page), QStringList{});
    }
}

// 10^-2147483647 is below the smallest double, so the resolution is exactly 0. Half the point size
// plus such an increment would not fit an int, and the font keeps its size.
TEST_F(TextDisplay, HugeDigitsAndFontIncrementsEndAtOnce) {
    plugin->setOption(QStringLiteral("digits"), QStringLiteral("2147483647"));
    EXPECT_EQ(plugin->getResolution(), 0.0);
    const int size = label->font().pointSize();
    plugin->setOption(QStringLiteral("fontincr"), QStringLiteral("2147483647"));
    EXPECT_EQ(label->font().pointSize(), size);
}

struct AsciiTrace : ::testing::Test {
    AsciiTrace() : plugin(new AsciiTracePlugin(&page, QStringLiteral("trace"))) {
        rec = static_cast<Recorder*>(plugin->setSuccessor(new Recorder));
        view = plugin->getTextView();
    }
    void line(std::vector<int> words) { plugin->setData(words.data(), int(words.size()), 0); }
    // A text document has at least one block even when empty, so this yields an empty string
    // before the first line.
    QString lastLine() const { return view->document()->lastBlock().text(); }

    QWidget page;
    std::unique_ptr<AsciiTracePlugin> plugin;
    Recorder* rec;
    QPlainTextEdit* view;
};

// The higher bits of a word are dropped: 0x141 becomes 0x41, "A", and 0xFFFFFF6B becomes 0x6B,
// "k".
TEST_F(AsciiTrace, EachBlockIsOneLineOfLowBytes) {
    line({72, 105, 0x141});
    EXPECT_EQ(lastLine(), QStringLiteral("HiA"));
    line({0x4F, 0xE9, int(0xFFFFFF6B)});
    EXPECT_EQ(lastLine(), QString::fromUtf8("O\xC3\xA9k"));  // Latin-1
    EXPECT_EQ(view->document()->blockCount(), 2);
    EXPECT_TRUE(rec->blocks.empty());  // the trace is the end of the chain
    // Unlike the text display, the trace keeps its text through init and does not forward the
    // call.
    plugin->init();
    EXPECT_EQ(view->document()->blockCount(), 2);
    EXPECT_TRUE(rec->ownLog.isEmpty());
}

// An empty document already counts one block, so the first empty line must be told apart from no
// line at all: two empty blocks and "A" make three lines, not two.
TEST_F(AsciiTrace, EmptyBlocksAddEmptyLines) {
    line({});
    line({});
    line({65});
    EXPECT_EQ(view->toPlainText(), QStringLiteral("\n\nA"));
    line({});
    EXPECT_EQ(view->document()->blockCount(), 4);
    EXPECT_EQ(lastLine(), QString());
}

// Each line holds its own number, so one line beyond the limit pushes out "1" and leaves "2" on
// top. The literal 50001 is MAX_LINES + 1 and has to change with it.
TEST_F(AsciiTrace, KeepsTheLatestLinesOnly) {
    for (int k = 1; k <= AsciiTracePlugin::MAX_LINES + 1; ++k) {
        const QByteArray text = QByteArray::number(k);
        std::vector<int> words(text.begin(), text.end());
        line(words);
    }
    EXPECT_EQ(view->document()->blockCount(), AsciiTracePlugin::MAX_LINES);
    EXPECT_EQ(view->document()->firstBlock().text(), QStringLiteral("2"));
    EXPECT_EQ(lastLine(), QStringLiteral("50001"));
}

TEST_F(AsciiTrace, DoubleClickClearsTheLog) {
    page.setLayout(new QVBoxLayout);
    page.layout()->addWidget(plugin->getWidget());
    page.resize(300, 200);
    page.show();
    for (const char* text : {"first line", "second line", "third line"}) {
        std::vector<int> words(text, text + strlen(text));
        line(words);
    }
    guitest::saveScreenshot(&page, QStringLiteral("ascii-trace"));
    EXPECT_EQ(guitest::textFitProblems(&page), QStringList{});
    // Sent to the viewport, the child widget through which a scroll area receives its mouse
    // events.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(view->document()->isEmpty());
    // After clearing, the next line starts the document afresh, with no empty line above it.
    line({66});
    EXPECT_EQ(view->toPlainText(), QStringLiteral("B"));
}

}  // namespace

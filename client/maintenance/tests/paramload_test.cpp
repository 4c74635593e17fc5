/*
 * Drives the file loading control through its button and compares what it sends, shows and writes
 * on its label with literal expectations. A test builds the control with make(), queues a file and
 * clicks through load(), then reads the sends as "address,index=value" strings from sets(). A
 * second read is expected to hold just what was sent since the first, so the order of loads and
 * reads matters. Parameter files and lookup table files are covered, along with refusals and
 * values that do not fit 32 bits.
 */
#include "client/maintenance/paramload.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "client/maintenance/tests/maintenancetest.h"
#include "util/tests/guitest.h"

namespace {

constexpr int kIndex = 3;
const QString kLutFilter = QStringLiteral("LUT files (*.lut)");
const QString kApsFilter = QStringLiteral("APS files (*.aps)");

class ParamLoadOnline : public MaintenanceTest {
protected:
    // A lut of 0 gives the mode that sends named parameters; the tests pass 1 for the mode that
    // sends a table. The five addresses 2000 to 2004 match the five words of the identification
    // text.
    ParamLoad* make(int lut) {
        auto* p = new ParamLoad("Load", &panel, kIndex, lut);
        wire(*p);
        // The identification words' named addresses.
        for (int i = 0; i < 5; ++i) p->addAddress(QString("Address%1").arg(i), 2000 + i, 0);
        return p;
    }
    // Loads bytes as the file name through the control's button.
    void load(ParamLoad* p, const QString& name, const QByteArray& bytes,
              const QString& filter = QString()) {
        // The file must be queued before the click, because the dialog opens while the click is
        // being handled.
        chooseFile(writeFile(name, bytes), filter);
        QTest::mouseClick(p->getButton(), Qt::LeftButton);
    }
    static QByteArray repeat(const QByteArray& line, int times) {
        QByteArray out;
        for (int i = 0; i < times; ++i) out += line;
        return out;
    }
    // The entry number takes the index position here: table(1426, 15) starts with "1426,0=15" and
    // ends with "1426,256=15". A smaller count leaves room to append a last entry with another
    // value.
    static Lines table(int address, int value, int count = ParamLoad::kTablePoints) {
        Lines out;
        for (int i = 0; i < count; ++i)
            out.push_back(std::to_string(address) + "," + std::to_string(i) + "=" +
                          std::to_string(value));
        return out;
    }
    // Packs with the code under test, so a wrong byte order would cancel out in the comparisons
    // that use it; the packing test pins the order with literal words. The address advances per
    // word while the index stays, as in "2000,3=...", "2001,3=...".
    static Lines words(const QString& text, int firstAddress = 2000, int index = kIndex) {
        QVector<int> w;
        EXPECT_TRUE(ParamLoad::packText(text, 5, &w));
        Lines out;
        for (int i = 0; i < w.size(); ++i)
            out.push_back(std::to_string(firstAddress + i) + "," + std::to_string(index) + "=" +
                          std::to_string(w[i]));
        return out;
    }
    static Lines concat(std::initializer_list<Lines> parts) {
        Lines out;
        for (const Lines& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    }
    // The message boxes shown, without the file dialogs.
    Lines shown() const {
        Lines out;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        for (const std::string& b : boxes)
            if (b.rfind("Open File: ", 0) != 0) out.push_back(b);
        return out;
    }
    QWidget panel;
};

}  // namespace

TEST(ParamLoadPacking, TextsGoIntoBigEndianWordsPaddedWithBlanks) {
    QVector<int> w;
    ASSERT_TRUE(ParamLoad::packText("abc", 5, &w));
    // The first character takes the highest byte: a, b, c and a blank give 0x61626320. Unused
    // words are blanks, not zeros.
    EXPECT_EQ(w, (QVector<int>{0x61626320, 0x20202020, 0x20202020, 0x20202020, 0x20202020}));
    ASSERT_TRUE(ParamLoad::packText("abcdefghijklmnopqrst", 5, &w));
    EXPECT_EQ(w[4], 0x71727374);
    // 21 characters exceed the 20 bytes of five words and are refused, not cut.
    EXPECT_FALSE(ParamLoad::packText("abcdefghijklmnopqrstu", 5, &w));
    // Twenty characters, 21 bytes: the cut falls before the last whole character.
    ASSERT_TRUE(ParamLoad::packText(QString::fromUtf8("abcdefghijklmnopqrsü"), 5, &w));
    EXPECT_EQ(w[4], 0x71727320);
    ASSERT_TRUE(ParamLoad::packText(QString::fromUtf8("abcdefghijklmnopqrü"), 5, &w));
    // Here 18 plain letters and the two UTF-8 bytes of the last letter fill exactly 20 bytes, so
    // C3 BC is kept whole.
    EXPECT_EQ(w[4], 0x7172C3BC);
}

TEST_F(ParamLoadOnline, ParameterModeSendsTheKnownNamesInFileOrder) {
    ParamLoad* p = make(0);
    EXPECT_EQ(p->getLabel()->text(), "Load: none");
    QStringList filters;
    duringBox = [&](QthModalRequest& r) { filters = r.choices; };
    load(p, "gains.aps",
         "ActorGain 7\nhumptime 5\nunknown 3\nSpeedGain 12.5\nnoblank\n"
         " 4\nSPEEDGAIN -12\r\n\n");
    // Names match whatever their case, and a repeated or unknown name is no error: SPEEDGAIN sends
    // -12, its line ending in CR LF, while 12.5 under the same name is dropped as no integer.
    EXPECT_EQ(sets(), (Lines{"1358,3=7", "1398,3=5", "1355,3=-12"}));
    EXPECT_EQ(p->getLabel()->text(), "Load:gains.aps");
    EXPECT_EQ(boxes, Lines{"Open File: "});
    EXPECT_EQ(filters, (QStringList{"APS files (*.aps)", "All files (*)"}));

    const ParamLoad::Plan plan =
        ParamLoad::planParameters("a 1\nSpeedGain 12.5\nnoblank\n", "gains.aps", 0);
    ASSERT_EQ(plan.problems.size(), 2);
    EXPECT_EQ(plan.problems[0].text(), "gains.aps, line 2: value is not an integer, skipped");
    EXPECT_EQ(plan.problems[1].text(), "gains.aps, line 3: no name and value, skipped");
}

TEST_F(ParamLoadOnline, AnEmptyOrMissingFileIsToldAndACancelDoesNothing) {
    ParamLoad* p = make(0);
    load(p, "empty.aps", "");
    chooseFile(pathOf("missing.aps"));
    QTest::mouseClick(p->getButton(), Qt::LeftButton);
    chooseFile(QString());
    QTest::mouseClick(p->getButton(), Qt::LeftButton);
    // Two boxes for three clicks: a missing file reads as an empty one, and the cancelled dialog
    // stays silent.
    EXPECT_EQ(shown(), (Lines{"Error: File is empty", "Error: File is empty"}));
    EXPECT_EQ(sets(), Lines{});
    EXPECT_EQ(p->getLabel()->text(), "Load: none");
}

TEST_F(ParamLoadOnline, ALookupTableFileSendsTheMeanOfItsTwoTables) {
    ParamLoad* p = make(1);
    QStringList filters;
    duringBox = [&](QthModalRequest& r) { filters = r.choices; };
    // Two blank lines stand where the identification would be, so no words are expected. The line
    // between the tables needs no fixed text; "-----" and "sep" both serve.
    load(p, "sensor.lut", "\n\n" + repeat("10\n", 257) + "-----\n" + repeat("20\n", 257),
         kLutFilter);
    EXPECT_EQ(sets(), concat({table(1423 + kIndex, 15), {"1435,3=1"}}));
    EXPECT_EQ(p->getLabel()->text(), "Load:sensor.lut");
    EXPECT_EQ(filters, (QStringList{"LUT files (*.lut)", "APS files (*.aps)"}));

    // With its identification, the words go first; means round toward zero and
    // never overflow.
    load(p, "id.lut",
         "serial AB-7\nver 3\n" + repeat("-3\n", 256) + "2147483647\nsep\n\n" + repeat("0\n", 256) +
             "2147483647\n",
         kLutFilter);
    // The first 256 means are (-3 + 0) / 2 = -1.5, cut to -1. The last adds 2147483647 to itself,
    // which a 32-bit sum could not hold. The set to 1435 comes after the whole table.
    Lines expected =
        concat({words("AB-7"), table(1426, -1, 256), {"1426,256=2147483647"}, {"1435,3=1"}});
    EXPECT_EQ(sets(), expected);
    EXPECT_EQ(shown(), Lines{});
}

TEST_F(ParamLoadOnline, ARefusedLookupTableFileSendsNothingAndSaysWhere) {
    ParamLoad* p = make(1);
    struct Case {
        const char* what;
        QByteArray bytes;
        std::string box;
    } cases[] = {
        {"short first table",
         "serial AB\nver 1\n" + repeat("1\n", 256) + "sep\n" + repeat("2\n", 257),
         "Error: t.lut, line 259: first table holds 256 values, 257 needed"},
        {"short second table", "\n\n" + repeat("1\n", 257) + "sep\n" + repeat("2\n", 200),
         "Error: t.lut, line 460: second table holds 200 values, 257 needed"},
        {"no identification", "hello\nver 1\n" + repeat("1\n", 257) + "sep\n" + repeat("2\n", 257),
         "Error: t.lut, line 1: no \"serial\" identification line"},
        {"no version", "serial AB\nversion\n" + repeat("1\n", 257) + "sep\n" + repeat("2\n", 257),
         "Error: t.lut, line 2: no \"ver\" version line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // shown() does not empty the boxes, so the previous case's box would otherwise be counted
        // again.
        boxes.clear();
        load(p, "t.lut", c.bytes, kLutFilter);
        EXPECT_EQ(shown(), Lines{c.box});
        EXPECT_EQ(sets(), Lines{});
        EXPECT_EQ(p->getLabel()->text(), "Load: none");
    }
}

TEST_F(ParamLoadOnline, AParameterFileInTableModeDerivesTheTable) {
    ParamLoad* p = make(1);
    load(p, "pos.aps", "refoffset 100\ntransfergain 0\n", kApsFilter);
    // With a gain of 0 the table is flat at the refoffset, 100 in all 257 entries. The file name
    // serves as the identification text.
    EXPECT_EQ(sets(), concat({words("pos.aps"), table(1426, 100), {"1435,3=1"}}));
    EXPECT_EQ(p->getLabel()->text(), "Load:pos.aps");

    // No gain: no table, the identification still goes; a sensorunit of 20 followed by
    // a type 0 leaves the scale at 1.
    load(p, "nogain.aps", "refoffset 100\n", kApsFilter);
    // Without a table the closing set to 1435 is left out as well.
    EXPECT_EQ(sets(), words("nogain.aps"));
    load(p, "scale.aps", "refoffset 2\ntransfergain 0\nsensorunit 20\ntype 0\n", kApsFilter);
    EXPECT_EQ(sets(), concat({words("scale.aps"), table(1426, 2), {"1435,3=1"}}));
    load(p, "milli.aps", "refoffset 2\ntransfergain 0\ntype 1\n", kApsFilter);
    // Type 1 multiplies by 1000, so the refoffset of 2 becomes 2000 in every entry.
    EXPECT_EQ(sets(), concat({words("milli.aps"), table(1426, 2000), {"1435,3=1"}}));
    EXPECT_EQ(shown(), Lines{});
}

TEST_F(ParamLoadOnline, TheExtendedSectionFollowsFromVersionTwoOn) {
    ParamLoad* p = make(1);
    // Without a refoffset line no table is derived.
    const QByteArray body =
        "name Stage 1\ntransfergain 167773\nmaxfrequ 5\n"
        "sensitivity 4\nmaxampl 8\ntype 0\n";
    load(p, "v1.aps", "apsversion 1\n" + body, kApsFilter);
    EXPECT_EQ(sets(), words("v1.aps"));
    load(p, "v2.aps", "apsversion 2\n" + body, kApsFilter);
    // After the file name's words the sends follow the file's line order. The name keeps its inner
    // blank and fills 12291 to 12295, maxfrequ 5 goes out as 5000, and sensitivity is expected
    // twice at the same address.
    EXPECT_EQ(sets(), concat({words("v2.aps"),
                              words("Stage 1", 12291),
                              {"1429,3=10000", "12296,3=5000", "12302,3=4", "12302,3=4", "1359,3=8",
                               "12339,3=0"}}));
    // The last version line counts.
    load(p, "v3.aps", "apsversion 2\napsversion 1\n" + body, kApsFilter);
    EXPECT_EQ(sets(), words("v3.aps"));
    EXPECT_EQ(shown(), Lines{});
}

TEST_F(ParamLoadOnline, ValuesLeavingThirtyTwoBitsAreNotSentAndTold) {
    ParamLoad* p = make(1);
    load(p, "big.aps",
         "apsversion 2\nmaxfrequ 3000000\nsensitivity 1\nrefoffset 2147483000\n"
         "transfergain 1000000\n",
         kApsFilter);
    // 3000000 times 1000 exceeds 2147483647, so maxfrequ is missing from the sends while the lines
    // after it still go out. The refoffset lies only 647 below the limit: the table fails at point
    // 1, and neither its entries nor the set to 1435 appear.
    EXPECT_EQ(sets(), concat({words("big.aps"),
                              {"12302,3=1", "12302,3=1", "1428,3=2147483000", "1429,3=59604"}}));
    ASSERT_EQ(shown().size(), 1u);
    const QString box = QString::fromStdString(shown()[0]);
    EXPECT_TRUE(box.startsWith("Error: big.aps: table point 1 ("));
    EXPECT_TRUE(box.endsWith(
        "the table is not sent\nbig.aps, line 2: maxfrequ 3000000 times 1000 leaves 32 bits, "
        "not sent"));
}

TEST_F(ParamLoadOnline, ShowsItsButtonAndLabel) {
    ParamLoad* p = make(0);
    load(p, "gains.aps", "ActorGain 7\n");
    // Reads the sends of the load and drops the result, as this test looks only at the widgets.
    sets();
    panel.resize(260, 40);
    panel.show();
    EXPECT_EQ(p->getButton()->toolTip(), "Load parameters from file");
    EXPECT_TRUE(guitest::saveScreenshot(&panel, "maintenance-paramload"));
    EXPECT_TRUE(guitest::textFitProblems(&panel).isEmpty())
        << qPrintable(guitest::textFitProblems(&panel).join('\n'));
}

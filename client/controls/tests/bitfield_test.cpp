/*
 * Checks which bits the boxes of a Bitfield act on, where they sit in its grid, and what passes
 * between them and the server value. The plain tests build the control on a bare panel and read it
 * back through bitsOf, captionsOf and cellsOf. The online tests wire it to the fixture, feed it
 * values with ack and compare the SETs with sets(), which yields what was sent since the previous
 * call.
 */
#include "client/controls/bitfield.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QWidget>
#include <utility>

#include "client/controls/tests/onlinecontrol.h"
#include "util/tests/guitest.h"

using Lines = std::vector<std::string>;

namespace {

std::vector<int> bitsOf(const Bitfield& b) {
    std::vector<int> bits;
    for (const Bitfield::BitCheck& c : b.getBitChecks()) bits.push_back(c.bit);
    return bits;
}

QStringList captionsOf(const Bitfield& b) {
    QStringList captions;
    for (const Bitfield::BitCheck& c : b.getBitChecks()) captions << c.box->text();
    return captions;
}

// Row and column of every box.
std::vector<std::pair<int, int>> cellsOf(const Bitfield& b) {
    std::vector<std::pair<int, int>> cells;
    for (const Bitfield::BitCheck& c : b.getBitChecks()) {
        // getItemPosition also writes the row and column spans, which are not compared.
        int row, column, rows, columns;
        b.getGrid()->getItemPosition(b.getGrid()->indexOf(c.box), &row, &column, &rows, &columns);
        cells.emplace_back(row, column);
    }
    return cells;
}

class BitfieldOnline : public OnlineControlTest {
protected:
    QWidget panel;
};

}  // namespace

TEST(Bitfield, BoxesFromTheBitsTextOrARun) {
    QWidget panel;
    const struct {
        const char* bits;
        std::vector<int> expected;
        QStringList captions;
    } texts[] = {
        {"Run=0:Err=7", {0, 7}, {"Run", "Err"}},
        {"A:B:C", {0, 1, 2}, {"A", "B", "C"}},
        {"A::C", {0, 1, 2}, {"A", "", "C"}},
        {"", {0}, {""}},
        // Unreadable numbers are bit 0; numbers count modulo 32, negative ones too.
        {"x=y:hi=33:neg=-1:low=-33:=31", {0, 1, 31, 31, 31}, {"x", "hi", "neg", "low", ""}},
    };
    // A box without a number takes its position in the list, and an empty entry keeps its place,
    // so C in "A::C" is bit 2. Modulo 32, 33 is bit 1, and -1 and -33 are both bit 31, where a
    // plain remainder would give -1.
    for (const auto& t : texts) {
        SCOPED_TRACE(t.bits);
        Bitfield b("", &panel, false, 1, QString(t.bits));
        EXPECT_EQ(bitsOf(b), t.expected);
        EXPECT_EQ(captionsOf(b), t.captions);
    }
    // First bit 4, three boxes, and 10 added to each bit for its caption, so bit 4 shows 14.
    Bitfield run("", &panel, false, 1, 4, 3, 10);
    EXPECT_EQ(bitsOf(run), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(captionsOf(run), (QStringList{"14", "15", "16"}));
    // A run of no boxes gives the same as the empty text: one box on bit 0 without a caption.
    Bitfield none("", &panel, false, 1, 4, 0, 10);
    EXPECT_EQ(bitsOf(none), std::vector<int>{0});
    EXPECT_EQ(captionsOf(none), QStringList{""});
    // A run up to the largest int ends: 64-bit counting.
    Bitfield top("", &panel, false, 1, 2147483646, 2, 0);
    EXPECT_EQ(bitsOf(top), (std::vector<int>{30, 31}));
}

TEST(Bitfield, StripsAreColumnsOrRowsAndBelowOneCountAsOne) {
    QWidget panel;
    using Cells = std::vector<std::pair<int, int>>;
    // Eight boxes in two strips make four per strip; false stacks a strip as a column, true lays
    // it out as a row.
    Bitfield columns("", &panel, false, 2, 0, 8, 0);
    EXPECT_EQ(cellsOf(columns),
              (Cells{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}}));
    Bitfield rows("", &panel, true, 2, 0, 8, 0);
    EXPECT_EQ(cellsOf(rows),
              (Cells{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}));
    // Three boxes in two strips: two, then one.
    Bitfield odd("", &panel, false, 2, 0, 3, 0);
    EXPECT_EQ(cellsOf(odd), (Cells{{0, 0}, {1, 0}, {0, 1}}));
    for (int strips : {0, -3}) {
        SCOPED_TRACE(strips);
        Bitfield one("", &panel, false, strips, 0, 3, 0);
        EXPECT_EQ(cellsOf(one), (Cells{{0, 0}, {1, 0}, {2, 0}}));
    }
    // More strips than boxes, up to the largest int: one box per strip.
    Bitfield wide("", &panel, true, 2147483647, 0, 3, 0);
    // Rounding up by adding strips - 1 to the 3 boxes would pass the largest int, so that sum must
    // not be formed in int.
    EXPECT_EQ(cellsOf(wide), (Cells{{0, 0}, {1, 0}, {2, 0}}));
}

TEST_F(BitfieldOnline, ServerValueSetsEveryBoxAndSendsNothing) {
    Bitfield b("", &panel, false, 1, QString("Run=0:Err=7"));
    b.address = 100;
    b.index = 0;
    wire(b);
    // 129 is 128 + 1, so bits 7 and 0 are set; 128 then clears bit 0 alone.
    ack(100, 0, 129);
    EXPECT_TRUE(b.getBitChecks()[0].box->isChecked());
    EXPECT_TRUE(b.getBitChecks()[1].box->isChecked());
    ack(100, 0, 128);
    EXPECT_FALSE(b.getBitChecks()[0].box->isChecked());
    EXPECT_EQ(sets(), Lines{});
}

TEST_F(BitfieldOnline, ClickSendsTheWholeValueWithTheBoxesBits) {
    Bitfield b("", &panel, false, 1, QString("A=0:B=33:C=-1:D=3:E=3"));
    b.address = 100;
    b.index = 0;
    wire(b);
    panel.show();
    // Bit 8 has no box and keeps its value; 33 acts on bit 1, -1 on bit 31.
    ack(100, 0, 256);
    click(b.getBitChecks()[0].box);
    EXPECT_EQ(sets(), (Lines{"100,0=257"}));
    click(b.getBitChecks()[1].box);
    click(b.getBitChecks()[2].box);
    // The server has not answered: the value sent starts from 256 each time.
    EXPECT_EQ(sets(), (Lines{"100,0=259", "100,0=" + std::to_string(int(0x80000103u))}));
    // Two boxes on bit 3: the later one decides.
    click(b.getBitChecks()[3].box);
    // The first box on bit 3 is now checked but the second is not, so the bit stays clear and the
    // same value goes out again.
    EXPECT_EQ(sets(), (Lines{"100,0=" + std::to_string(int(0x80000103u))}));
    click(b.getBitChecks()[4].box);
    EXPECT_EQ(sets(), (Lines{"100,0=" + std::to_string(int(0x8000010Bu))}));
}

TEST(BitfieldScreens, EightBoxesInTwoStrips) {
    QWidget panel;
    Bitfield columns("", &panel, false, 2, QString("Run:Hold:Err:Busy:Ready:Over:Under:Lock"));
    // A telegram laid out as ints: 24 counts the bytes after the length field, six ints of four,
    // and the last int is the value. 0x25 sets bits 0, 2 and 5, so Run, Err and Over are checked.
    int value[] = {24, UC_ACK, 100, 0, 0, 0, 0x25};
    columns.address = 100;
    columns.index = 0;
    columns.ackTel(reinterpret_cast<UcAckTelegram*>(value));
    columns.widget->resize(columns.widget->sizeHint());
    panel.resize(columns.widget->sizeHint() + QSize(8, 8));
    columns.widget->move(4, 4);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_TRUE(guitest::saveScreenshot(&panel, "bitfield_two_strips"));
}

/*
 * Checks EnumMap, which turns a definition such as Off:On:Auto=0x10 into captions and their
 * numbers. The member order keeps the values as they were defined, and lookups go from caption,
 * value, position or sorted rank. A number that isn't found is reported as -1 and a caption as a
 * null string, so a defined value of -1 would look like a miss; getValid refuses such a
 * definition.
 */
#include "util/enummap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An entry without a value takes the one before plus 1, starting at 0, so Next after 0x10 is 17.
// After the largest int the count wraps to the smallest. A leading 0 means octal, a text that is
// no number gives 0, and a second equals sign ends the value. Blanks stay part of the caption.
TEST(EnumMap, ParsesCaptionsWithAndWithoutValues) {
    struct Case {
        const char* definition;
        std::vector<int> values;
        QStringList captions;
    } cases[] = {
        {"Off:On:Auto=0x10:Next", {0, 1, 16, 17}, {"Off", "On", "Auto", "Next"}},
        {"a=3:b:c", {3, 4, 5}, {"a", "b", "c"}},
        {"a:b=7:c", {0, 7, 8}, {"a", "b", "c"}},
        {"x=010", {8}, {"x"}},
        {"x=0x1F", {31}, {"x"}},
        {"x=0X1F", {31}, {"x"}},
        {"x=abc", {0}, {"x"}},
        {"x=-2:y", {-2, -1}, {"x", "y"}},
        {"x=2147483647:y", {2147483647, -2147483647 - 1}, {"x", "y"}},
        {"x=5=9", {5}, {"x"}},
        {" a =1", {1}, {" a "}},
        {"a::b", {0, 1, 2}, {"a", "", "b"}},
        {"", {0}, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition);
        const EnumMap map(QString::fromLatin1(c.definition));
        EXPECT_EQ(c.values, map.order);
        EXPECT_EQ(c.captions, map.getCaptions());
    }
}

TEST(EnumMap, LaterDuplicatesWinInEachDirection) {
    const EnumMap sameValue(QStringLiteral("a=1:b=1"));
    EXPECT_EQ((std::vector<int>{1, 1}), sameValue.order);
    EXPECT_EQ(QStringLiteral("b"), sameValue.getCaption(1));
    EXPECT_EQ(1, sameValue.getValue(QStringLiteral("a")));
    // Captions are looked up by value, so both entries with the value 1 show the later b.
    EXPECT_EQ((QStringList{"b", "b"}), sameValue.getCaptions());

    const EnumMap sameCaption(QStringLiteral("a=1:a=2"));
    EXPECT_EQ(2, sameCaption.getValue(QStringLiteral("a")));
    // The replaced value 1 still finds its caption; just the way from caption to value moved to 2.
    EXPECT_EQ(QStringLiteral("a"), sameCaption.getCaption(1));
}

TEST(EnumMap, LooksUpByPositionValueAndSortedOrder) {
    const EnumMap map(QStringLiteral("c=5:a=2:b=9"));
    EXPECT_EQ(5, map.getValueByPos(0));
    EXPECT_EQ(9, map.getValueByPos(2));
    EXPECT_EQ(-1, map.getValueByPos(3));
    EXPECT_EQ(-1, map.getValueByPos(-1));
    // Sorted, the values are 2, 5, 9, whereas by position they are 5, 2, 9.
    EXPECT_EQ(2, map.getValueByOrder(0));
    EXPECT_EQ(9, map.getValueByOrder(2));
    EXPECT_EQ(-1, map.getValueByOrder(3));
    EXPECT_EQ(-1, map.getValueByOrder(-1));
    EXPECT_EQ(2, map.getPosByValue(9));
    EXPECT_EQ(-1, map.getPosByValue(4));
    EXPECT_EQ(-1, map.getValue(QStringLiteral("A")));
    EXPECT_TRUE(map.getCaption(4).isNull());
    // Sorting works on a copy.
    EXPECT_EQ((std::vector<int>{5, 2, 9}), map.order);
}

TEST(EnumMap, SetEntriesStartsAfresh) {
    EnumMap map(QStringLiteral("a=4:b"));
    map.setEntries(QStringLiteral("z"));
    // The count starts afresh too: z is 0 and doesn't go on from b, which was 5.
    EXPECT_EQ((std::vector<int>{0}), map.order);
    EXPECT_EQ(-1, map.getValue(QStringLiteral("a")));
    EXPECT_TRUE(map.getCaption(4).isNull());
    map.append(7, QStringLiteral("y"));
    EXPECT_EQ(1, map.getPosByValue(7));
}

// An empty definition fails because it still makes one entry, with an empty caption. The values
// need not be ascending.
TEST(EnumMap, ValidOnlyForDistinctNamedNonNegativeEntries) {
    struct Case {
        const char* definition;
        bool valid;
    } cases[] = {
        {"Off:On:Auto=0x10:Next", true},
        {"", false},
        {"a=-1", false},
        {"a:=5", false},
        {"a=1:b=1", false},
        {"a=1:a=2", false},
        {"b=2:a=1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition);
        EXPECT_EQ(c.valid, EnumMap(QString::fromLatin1(c.definition)).getValid());
    }
}

TEST(EnumMap, ExtractCaptionMarksUnknownAndEmptyCaptions) {
    EXPECT_EQ(QStringLiteral("?"), EnumMap::extractCaption(QStringLiteral("Off:On"), 2));
    // The value 5 exists here, but its empty caption is marked like an unknown value.
    EXPECT_EQ(QStringLiteral("?"), EnumMap::extractCaption(QStringLiteral("Off:=5"), 5));
    EXPECT_EQ(QStringLiteral("On"), EnumMap::extractCaption(QStringLiteral("Off:On"), 1));
}

}  // namespace

/*
 * Checks how XML elements become DataGroup values, either through parseDataGroups, which fills a
 * map keyed by Id, or through the constructor, which takes one node and a sequence number. The
 * nodes come from the fixture's parse and stay inside its document, so a test is done with one
 * node before it parses the next text. The expected values pin down which elements are left out,
 * how sequence numbers are counted and what a field holds when its attribute is absent.
 */
#include "util/datagroup.h"

#include <gtest/gtest.h>

#include <string>

#include "base/xmldoc.h"
#include "util/docnode.h"

namespace {

// Parses the text and gives the root element as the GUI readers see it.
class DataGroupTest : public ::testing::Test {
protected:
    // Attribute values are written in single quotes here for readability.
    const DocNode* parse(std::string xml) {
        // Every single quote is turned, so a test text can't hold an apostrophe as data. The text
        // is passed by value, so the caller's string stays as it is.
        for (char& c : xml)
            if (c == '\'') c = '"';
        doc.setContent(xml, "groups.xml");
        return asDocNode(doc.getChild());
    }
    XmlDoc doc;
};

// Of the six children the first and the last are taken. The others lack a trigger, a name or an
// Id, or have the trigger -1, which counts like none. The tag plays no part, since Other is taken
// as well, and its Id 0x10 is read as 16.
TEST_F(DataGroupTest, TakesNamedGroupsWithIdAndTriggerAndCountsEveryChild) {
    const DocNode* groups = parse(
        "<Groups>"
        "<Group Id='1' Name='Position' Abbrev='Pos' Trigger='0' Algorithm='4'"
        " Condition='==(a,1)'/>"
        "<Group Id='2' Name='No trigger'/>"
        "<Group Id='3' Trigger='0'/>"
        "<Group Name='No id' Trigger='0'/>"
        "<Group Id='4' Name='Negative' Trigger='-1'/>"
        "<Other Id='0x10' Name='Hex' Trigger='2'/>"
        "</Groups>");
    QMap<int, DataGroup> map;
    DataGroup::parseDataGroups(groups, map);
    // This must end the test on a mismatch: map[1] below would otherwise insert a default group
    // for a missing key.
    ASSERT_EQ((QList<int>{1, 16}), map.keys());

    const DataGroup& pos = map[1];
    EXPECT_EQ(QStringLiteral("Position"), pos.name);
    EXPECT_EQ(QStringLiteral("Pos"), pos.abbrev);
    EXPECT_EQ(pos.name, pos.shownName);
    EXPECT_EQ(pos.abbrev, pos.shownAbbrev);
    EXPECT_EQ(QStringLiteral("==(a,1)"), pos.condition);
    EXPECT_EQ(0, pos.trigger);
    EXPECT_EQ(4, pos.algorithm);
    EXPECT_EQ(0, pos.sequence);
    EXPECT_FALSE(pos.suppressed);

    const DataGroup& hex = map[16];
    EXPECT_EQ(-1, hex.algorithm);
    // Skipped children are counted too, so the second group taken has the position 5 and not 1.
    EXPECT_EQ(5, hex.sequence);

    // The result points at the groups inside map instead of copying them, as the address checks
    // below show, so map has to outlive it.
    const QMap<int, const DataGroup*> bySequence = DataGroup::sortGroupsBySequence(map);
    ASSERT_EQ((QList<int>{0, 5}), bySequence.keys());
    EXPECT_EQ(&map[1], bySequence[0]);
    EXPECT_EQ(&map[16], bySequence[5]);
}

// The second call adds to the map without clearing it, so Id 7 survives.
TEST_F(DataGroupTest, LaterGroupOfTheSameIdReplacesTheEarlierOneOnly) {
    QMap<int, DataGroup> map;
    DataGroup::parseDataGroups(parse("<G><a Id='7' Name='Kept' Trigger='0'/></G>"), map);
    DataGroup::parseDataGroups(parse("<G>"
                                     "<a Id='3' Name='First' Trigger='1' Properties='HidePage'/>"
                                     "<a Id='3' Name='Second' Trigger='2'/>"
                                     "</G>"),
                               map);
    ASSERT_EQ((QList<int>{3, 7}), map.keys());
    EXPECT_EQ(QStringLiteral("Second"), map[3].name);
    EXPECT_EQ(2, map[3].trigger);
    // Counting starts at 0 again with each call. Carried on from the first call, this would be 2.
    EXPECT_EQ(1, map[3].sequence);
    // The entry is replaced whole, not merged: the HidePage of the first element is gone.
    EXPECT_FALSE(map[3].hidePage);
    EXPECT_EQ(QStringLiteral("Kept"), map[7].name);
}

// Flag words are matched with their case and need no separator, so ShowChannelsShowSource sets two
// flags and hidepage sets none. A word counts in its own attribute alone: Ascii within Properties
// leaves ascii unset.
TEST_F(DataGroupTest, FindsFlagWordsAnywhereInTheirAttribute) {
    struct Case {
        const char* attrs;
        bool ascii, bin, storeFrame, showChannels, showSource, showStream, hidePage;
        bool number, name, signal, group;
    } cases[] = {
        {"Properties='StoreFrame'", 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
        {"Properties='ShowChannelsShowSource'", 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0},
        {"Properties='ShowStream,HidePage'", 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0},
        {"Properties='ShowStream HidePage'", 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0},
        {"Properties='hidepage'", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"Formats='AsciiBin'", 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"Formats='Bin' Properties='Ascii'", 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"ChannelDescr='Number Name Signal Group'", 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1},
        {"ChannelDescr='Signal' Properties='Number'", 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        // The constructor takes an element without Id, Name and Trigger, which parseDataGroups
        // would leave out.
        const DataGroup g(parse(std::string("<Group ") + c.attrs + "/>"), 0);
        EXPECT_EQ(c.ascii, g.ascii);
        EXPECT_EQ(c.bin, g.bin);
        EXPECT_EQ(c.storeFrame, g.storeFrame);
        EXPECT_EQ(c.showChannels, g.showChannels);
        EXPECT_EQ(c.showSource, g.showSource);
        EXPECT_EQ(c.showStream, g.showStream);
        EXPECT_EQ(c.hidePage, g.hidePage);
        EXPECT_EQ(c.number, g.descrNumber);
        EXPECT_EQ(c.name, g.descrName);
        EXPECT_EQ(c.signal, g.descrSignal);
        EXPECT_EQ(c.group, g.descrGroup);
    }
    // These are the flags that have no column in the table above.
    const DataGroup all(parse("<Group Properties='StoreContinous StoreLocal StoreRetrigger"
                              " StoreGroup ShowAverage ShowSampleTime'/>"),
                        0);
    EXPECT_TRUE(all.storeContinous && all.storeLocal && all.storeRetrigger && all.storeGroup &&
                all.showAverage && all.showSampleTime);
    EXPECT_FALSE(all.storeFrame || all.showChannels || all.hidePage);
}

// C2 B5 is one character in UTF-8, but the name gets one character per byte, three in all with the
// m.
TEST_F(DataGroupTest, ReadsTextsByteByByteAsLatin1) {
    const DataGroup g(parse("<Group Name='\xC2\xB5m'/>"), 0);
    EXPECT_EQ(QString::fromLatin1("\xC2\xB5m"), g.name);
}

}  // namespace

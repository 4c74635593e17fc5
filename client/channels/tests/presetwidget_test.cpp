/*
 * Drives a preset table through its public calls and real mouse clicks, then reads the result back
 * from labels, edits, grid places and traces. One fixture builds the table with a null channel
 * dialog, so its tests add columns by hand where they need them. The other passes the table the
 * dialog of the channel fixture, and moving channels between groups there reshapes the columns. In
 * both, the group map is handed to the table at construction, and presets refer to groups by id
 * and channel, with channel -1 for the whole group.
 */
#include "client/channels/presetwidget.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "base/testkit/tracecapture.h"
#include "client/channels/tests/channelfixture.h"
#include "display/framework/snapshotrequester.h"
#include "util/docnode.h"
#include "util/tests/guitest.h"

namespace {

// Gives -1 for a widget outside the layout. getItemPosition leaves its outputs unwritten for a bad
// index, so without the early return the caller would compare uninitialised numbers.
int gridRow(QGridLayout* grid, QWidget* w) {
    const int at = grid->indexOf(w);
    if (at < 0) return -1;
    int row, column, rowSpan, columnSpan;
    grid->getItemPosition(at, &row, &column, &rowSpan, &columnSpan);
    return row;
}

int gridColumn(QGridLayout* grid, QWidget* w) {
    const int at = grid->indexOf(w);
    if (at < 0) return -1;
    int row, column, rowSpan, columnSpan;
    grid->getItemPosition(at, &row, &column, &rowSpan, &columnSpan);
    return column;
}

// Columns at their list place, in grid column place + 4.
void expectColumnsInPlace(const PresetWidget& w) {
    // The list place, the stored position and the grid column must agree for each column, so the
    // third column has position 2 and sits in grid column 6. An empty table passes with nothing
    // checked.
    for (int k = 0; k < w.getColumns().size(); ++k) {
        HeaderInfo* c = w.getColumns()[k];
        EXPECT_EQ(c->getPosition(), k);
        EXPECT_EQ(gridColumn(w.getGrid(), c->getTitleLabel()), k + 4);
        EXPECT_EQ(gridRow(w.getGrid(), c->getConfigButton()), 2);
    }
}

}  // namespace

// A preset table over a few groups and no channel dialog; columns made by hand.
class PresetTableTest : public ::testing::Test {
protected:
    PresetTableTest() {
        // Members are initialised before this body runs, so the widget is constructed while the
        // map is still empty.
        for (int id : {3, 5, 7}) {
            DataGroup g;
            g.id = id;
            g.name = QStringLiteral("G%1").arg(id);
            g.sequence = id;
            groups.insert(id, g);
        }
    }
    QString names() const { return widget.getPresetNames().join(QLatin1Char(',')); }

    QMap<int, DataGroup> groups;
    // Must stay below groups: members are initialised in the order of declaration, and the widget
    // takes the map in its constructor.
    PresetWidget widget{nullptr, nullptr, groups};
};

// After P0, P7, Pz and p9 the next name is P8: Pz has no number and the lower case p9 does not
// count, otherwise P10 would follow. The last check shows that createUniqueShortName hands back
// "P7" although a preset has that name.
TEST_F(PresetTableTest, NewPresetNamesCountOnFromTheLargestUpperCaseNumber) {
    EXPECT_EQ(widget.createPresetName(), "P0");
    QTest::mouseClick(widget.getAddButton(), Qt::LeftButton);
    EXPECT_EQ(names(), "P0");
    for (const char* n : {"P7", "Pz", "p9"}) widget.addPreset(QString::fromLatin1(n), 0, -1, {});
    EXPECT_EQ(widget.createPresetName(), "P8");
    EXPECT_EQ(widget.createUniqueShortName(QStringLiteral("P7")), "P7");
}

// Ten characters are the first length that is shortened, to four from each end around three dots.
// Nine stay whole, and setSubTitle follows the same limit as addColumn.
TEST_F(PresetTableTest, LongSubtitlesShowBothEndsAndTheFullTextAsToolTip) {
    HeaderInfo* c = widget.addColumn("G3", "0123456789", 0, 3, 1);
    EXPECT_EQ(c->getSubTitleLabel()->text(), "0123...6789");
    EXPECT_EQ(c->getSubTitleLabel()->toolTip(), "0123456789");
    c->setSubTitle("012345678");
    EXPECT_EQ(c->getSubTitleLabel()->text(), "012345678");
}

TEST_F(PresetTableTest, TicksAppendInOrderAndClearingRemovesTheEntry) {
    // The last two arguments are group and channel. Channel 2 makes a channel column and -1 a
    // whole group column, which decides the wording of the tool tips below.
    widget.addColumn("G3", "ch 2", 0, 3, 2);
    widget.addColumn("G5", "", 1, 5, -1);
    widget.addPreset("A", 0, -1, {});
    widget.show();
    QSignalSpy changed(&widget, &PresetWidget::presetListChanged);
    const QList<QCheckBox*>& boxes = widget.getPresets()[0]->getCheckboxes();
    // Stops the test here if a box is missing, since both are indexed below.
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[1]->toolTip(), "Include data of this group to preset");
    EXPECT_EQ(boxes[0]->toolTip(), "Include data of this channel to preset");
    // The second box is ticked first on purpose: the text "5 3:2" then shows the order of the
    // ticks, where column order would give "3:2 5".
    QTest::mouseClick(boxes[1], Qt::LeftButton);
    QTest::mouseClick(boxes[0], Qt::LeftButton);
    EXPECT_EQ(PresetWidget::dGroupText(widget.getDGroupListByPreset(0)), "5 3:2");
    QTest::mouseClick(boxes[1], Qt::LeftButton);
    EXPECT_EQ(PresetWidget::dGroupText(widget.getDGroupListByPreset(0)), "3:2");
    // One signal per click is the least expected; more are allowed.
    EXPECT_GE(changed.count(), 3);
    EXPECT_FALSE(widget.getPresetEmpty(0));
}

// Each text is parsed and written again. A third part is dropped, so "7:1:9" gives "7:1", and an
// unreadable number becomes 0. "4:y" therefore turns into channel 0 of group 4 and not into the
// whole group "4".
TEST_F(PresetTableTest, DataGroupTextsReadLeniently) {
    struct Case {
        const char* text;
        const char* back;  // written again
    } cases[] = {{"", ""},   {"7", "7"},         {"7:1:9", "7:1"},
                 {"x", "0"}, {"3 5:2", "3 5:2"}, {"4:y", "4:0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PresetWidget::dGroupText(PresetWidget::parseDGroupText(c.text)), c.back);
    }
}

TEST_F(PresetTableTest, OutsideTheListQueriesGiveDefaultsAndRequestsDoNothing) {
    // With no presets even place 0 is outside the list, and it counts as both permanent and empty.
    // The same query gives false once a preset stands there.
    EXPECT_TRUE(widget.isPresetPermanent(0));
    EXPECT_TRUE(widget.getPresetEmpty(0));
    EXPECT_TRUE(widget.getDGroupListByPreset(-1).isEmpty());
    widget.requestSnapshot(3, false);
    widget.requestSnapshotPerm(-1, true);
    widget.addPreset("A", 0, -1, {{7, -1}});
    EXPECT_FALSE(widget.isPresetPermanent(0));
    widget.requestSnapshotPerm(0, true);
    EXPECT_TRUE(widget.isPresetPermanent(0));
    // The requester holds the selection given to addPreset, here the single entry for group 7.
    EXPECT_EQ(widget.getPresets()[0]->getRequester()->dGroupList.size(), 1);
    widget.requestSnapshotPerm(0, false);
    EXPECT_FALSE(widget.isPresetPermanent(0));
}

TEST_F(PresetTableTest, ProfileIndexesBecomeListPlacesAndDeleteTakesTheRowClicked) {
    Doc doc;
    auto* root = new DocNode("Profile", nullptr);
    doc.setChild(root);
    auto* saved = new DocNode("SavePresets", root, "profile.ovp", 4);
    struct Entry {
        const char* index;
        const char* name;
    } entries[] = {{"1", "B"}, {"1", "C"}, {"0", "A"}, {"2000000000", "D"}, {"zz", "E"}};
    for (const Entry& e : entries) {
        auto* p = new DocNode("Preset", saved, "profile.ovp", 5);
        p->AddAttr("Index", e.index);
        p->AddAttr("Name", e.name);
        p->AddAttr("DGroups", "3 5:2");
        p->AddAttr("FileNo", 12);
    }
    // Has to exist before the load, as it can only hold what is traced during its lifetime.
    testkit::TraceCapture trace;
    widget.loadFromXml(saved);
    EXPECT_TRUE(trace.contains("profile.ovp, line 5: no readable \"Index\""));
    // Ties keep the order read; "zz" appends, before the huge index.
    EXPECT_EQ(names(), "A,B,C,E,D");
    // After loading, the stored indexes are replaced by list places, so D goes from 2000000000 to
    // 4. Preset rows start at grid row 3, below the row of the column buttons.
    for (int k = 0; k < widget.getPresets().size(); ++k) {
        PresetInfo* p = widget.getPresets()[k];
        EXPECT_EQ(p->index, k);
        EXPECT_EQ(gridRow(widget.getGrid(), p->getNameEdit()), k + 3);
        EXPECT_EQ(p->getFileNoEdit()->text(), "12");
    }

    // Place 2 is C. When it goes, E moves up from place 3 to 2 and must now sit in grid row 2 + 3
    // = 5.
    QTest::mouseClick(widget.getPresets()[2]->getDeleteButton(), Qt::LeftButton);
    EXPECT_EQ(names(), "A,B,E,D");
    EXPECT_EQ(gridRow(widget.getGrid(), widget.getPresets()[2]->getNameEdit()), 5);

    // Saved again, read back: the same table.
    auto* again = new DocNode("SavePresets", root);
    widget.saveToXml(again);
    // X is not in the saved node, so its absence after the load proves that loading replaces the
    // table instead of adding to it.
    widget.addPreset("X", 0, -1, {});
    widget.loadFromXml(again);
    EXPECT_EQ(names(), "A,B,E,D");
    EXPECT_EQ(PresetWidget::dGroupText(widget.getDGroupListByPreset(3)), "3 5:2");
    // Guards the access to the fourth child. Its index is written as the list place 3, not as the
    // huge number first read for D.
    ASSERT_EQ(again->children.size(), 4u);
    EXPECT_EQ(asDocNode(again->children[3])->FindAttr("Index", ""), "3");

    // A null node leaves the four presets alone, while an existing node without children empties
    // the table.
    widget.loadFromXml(nullptr);
    EXPECT_EQ(widget.getPresets().size(), 4);
    widget.loadFromXml(new DocNode("SavePresets", root));
    EXPECT_TRUE(widget.getPresets().isEmpty());
}

TEST_F(PresetTableTest, EachFallbackOfAProfileIsTracedWithItsFileAndLine) {
    Doc doc;
    doc.setContent(
        "<SavePresets>\n"
        "  <Preset Name=\"A\" Index=\"0\" FileNo=\"x\" DGroups=\"3\"/>\n"
        "  <Preset Name=\"B\" Index=\"1\" FileNo=\"0x10\" DGroups=\"3 y:2\"/>\n"
        "  <Preset Index=\"-1\"/>\n"
        "</SavePresets>\n",
        "lab.ovp");
    testkit::TraceCapture trace;
    widget.loadFromXml(asDocNode(doc.getChild()));
    EXPECT_TRUE(trace.contains("lab.ovp, line 2: no readable \"FileNo\"")) << trace.text();
    EXPECT_TRUE(trace.contains("lab.ovp, line 3: \"y\" in the data groups is no number"))
        << trace.text();
    EXPECT_TRUE(trace.contains("lab.ovp, line 4: no readable \"FileNo\"")) << trace.text();
    // An "Index" of -1 is a stored append, not a fallback; "0x10" is a number.
    EXPECT_FALSE(trace.contains("line 4: no readable \"Index\"")) << trace.text();
    EXPECT_FALSE(trace.contains("line 3: no readable")) << trace.text();
    EXPECT_EQ(names(), "A,B,???");
    EXPECT_EQ(widget.getPresets()[0]->getFileNoEdit()->text(), "0");
    EXPECT_EQ(widget.getPresets()[1]->getFileNoEdit()->text(), "16");
    // Only the unreadable group number falls back to 0; its channel 2 and the entry before it are
    // kept.
    EXPECT_EQ(PresetWidget::dGroupText(widget.getDGroupListByPreset(1)), "3 0:2");
}

TEST_F(PresetTableTest, SettingsKeepNamesGroupsAndNumbers) {
    QTemporaryDir dir;
    // Declared after the directory, so it is destroyed first and can still write its file before
    // the folder is removed.
    QSettings settings(dir.filePath("presets.ini"), QSettings::IniFormat);
    widget.addPreset("Ä first", 4, -1, {{3, -1}, {5, 2}});
    widget.addPreset("second", 0, -1, {});
    widget.saveToRegistry(&settings);
    EXPECT_EQ(settings.value("SavePresets/count").toInt(), 2);
    EXPECT_EQ(settings.value("SavePresets/0/DGroups").toString(), "3 5:2");
    // Empties the table, so what is checked next can only come from the store.
    widget.clear();
    widget.loadFromRegistry(&settings);
    EXPECT_EQ(names(), "Ä first,second");
    EXPECT_EQ(widget.getPresets()[0]->getFileNoEdit()->text(), "4");
    // The number has to reach the requester as well as the edit field.
    EXPECT_EQ(widget.getPresets()[0]->getRequester()->getSequenceNumber(), 4);
    QTest::mouseClick(widget.getPresets()[0]->getResetButton(), Qt::LeftButton);
    EXPECT_EQ(widget.getPresets()[0]->getFileNoEdit()->text(), "0");
}

// The table following the real channel dialog.
class PresetChannelTest : public ChannelTest {
protected:
    // The flag is set before a test constructs its table. In these tests Lockin is the group whose
    // channels share one column, with channel -1.
    void SetUp() override {
        ChannelTest::SetUp();
        groups[Lockin].storeGroup = true;
    }
    // The table was given a plain pointer to the dialog of the base fixture, so it has to go
    // before the base tears down.
    void TearDown() override {
        presets.reset();
        ChannelTest::TearDown();
    }
    // Gives null when no column matches. Look a column up again after each move, since a move can
    // remove it.
    HeaderInfo* column(int group, int channel) const {
        for (HeaderInfo* c : presets->getColumns())
            if (c->getDGroup() == group && c->getChannel() == channel) return c;
        return nullptr;
    }
    std::unique_ptr<PresetWidget> presets;
};

TEST_F(PresetChannelTest, AWholeGroupColumnCountsItsChannelsAndGoesWithTheLast) {
    makeManagers({0, 1, 3, 4, 35});
    start(36);
    presets = std::make_unique<PresetWidget>(nullptr, widget.get(), groups);
    // Every channel starts in the stream group, one column each.
    EXPECT_EQ(presets->getColumns().size(), 5);
    // Three of the five channels leave the stream and share one column, which makes 2 + 1 = 3
    // columns.
    for (int c : {0, 1, 4}) moveTo(c, Lockin);
    ASSERT_NE(column(Lockin, -1), nullptr);
    EXPECT_EQ(column(Lockin, -1)->getSubTitleLabel()->text(), "(3x)");
    EXPECT_EQ(presets->getColumns().size(), 3);  // 3, 35 of the stream; the whole Lockin
    expectColumnsInPlace(*presets);

    moveTo(4, Scope);
    EXPECT_EQ(column(Lockin, -1)->getSubTitleLabel()->text(), "(2x)");
    ASSERT_NE(column(Scope, 4), nullptr);
    EXPECT_GT(column(Scope, 4)->getPosition(), column(Lockin, -1)->getPosition());

    // 3 and 35 are two channels, never one bit.
    moveTo(3, Lockin);
    // In a 32 bit mask, 35 would fall on the same bit as 3, since 35 - 32 = 3. The count would
    // then stop at 3 instead of 4, and taking 35 out would lose channel 3 too.
    moveTo(35, Lockin);
    EXPECT_EQ(column(Lockin, -1)->getSubTitleLabel()->text(), "(4x)");
    moveTo(35, Stream);
    EXPECT_EQ(column(Lockin, -1)->getSubTitleLabel()->text(), "(3x)");
    EXPECT_TRUE(column(Lockin, -1)->channels.contains(3));

    presets->addPreset("P0", 3, -1, {{Lockin, -1}});
    presets->addPreset("P1", 0, -1, {});
    const int scopeAt = column(Scope, 4)->getPosition();
    // Channels 0, 1 and 3 are the last of Lockin, so its column goes and the Scope column moves
    // one place left.
    for (int c : {0, 1, 3}) moveTo(c, Service);  // hidden: no new columns
    EXPECT_EQ(column(Lockin, -1), nullptr);
    EXPECT_EQ(column(Scope, 4)->getPosition(), scopeAt - 1);
    expectColumnsInPlace(*presets);
    // Each preset must lose its box along with the column, including P1, which had nothing ticked.
    for (PresetInfo* p : presets->getPresets())
        EXPECT_EQ(p->getCheckboxes().size(), presets->getColumns().size());
    // The selection keeps what was ticked.
    EXPECT_EQ(PresetWidget::dGroupText(presets->getDGroupListByPreset(0)), "1");
}

TEST_F(PresetChannelTest, ScreenshotOfATableWithAWholeGroupColumn) {
    // A channel column under its number and signal.
    groups[Scope].descrNumber = groups[Scope].descrSignal = true;
    makeManagers({0, 1, 2, 4});
    start(8);
    for (int c : {0, 1, 4}) moveTo(c, Lockin);
    moveTo(2, Scope);
    presets = std::make_unique<PresetWidget>(nullptr, widget.get(), groups);
    presets->addPreset("P0", 3, -1, {{Lockin, -1}});
    // Selects a single channel and a whole group in one preset, so the picture has ticks in both
    // kinds of column.
    presets->addPreset("Scope traces", 0, -1, {{Scope, 2}, {Lockin, -1}});
    presets->show();
    EXPECT_EQ(column(Lockin, -1)->getSubTitleLabel()->text(), "(3x)");
    // Stops before the text check and the picture if the window does not appear.
    ASSERT_TRUE(guitest::waitUntil([&] { return presets->isVisible(); }));
    EXPECT_EQ(guitest::textFitProblems(presets.get()), QStringList{});
    EXPECT_TRUE(guitest::saveScreenshot(presets.get(), "preset-table"));
}

/*
 * Drives ListEditor through its real widgets: a tree of grouped elements on the input side, a list
 * as output, and four buttons between them. The fixture finds these widgets by type or tooltip,
 * then the tests select, click or press keys and compare getOutput, the current row and the
 * enabled buttons. The outputContentChanged signal is watched with spies.
 */
#include "client/controls/listeditor.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include "util/tests/guitest.h"

namespace {

class ListEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The trailing "-" on the last name marks the element as disabled and is not part of the
        // displayed text.
        editor.addInputStrings("Displays", {"Frame Display", "Line Display", "Old Display-"},
                               {"Shows frames", "Shows lines", "Retired"});
        // There is one tip fewer than there are elements, which the editor has to accept.
        editor.addInputStrings("Filters", {"Average Filter", "Difference Filter"},
                               {"Averages frames"});
        editor.resize(480, 300);
        editor.show();
        tree = editor.findChild<QTreeWidget*>();
        list = editor.findChild<QListWidget*>();
    }
    // The buttons carry icons and no text, so the tooltip identifies them. A changed tooltip gives
    // nullptr here.
    QPushButton* button(const char* tip) const {
        for (QPushButton* b : editor.findChildren<QPushButton*>())
            if (b->toolTip() == tip) return b;
        return nullptr;
    }
    QPushButton* addButton() const { return button("Append selected element to list."); }
    QPushButton* removeButton() const { return button("Remove selected element from list."); }
    QPushButton* upButton() const { return button("Move selected element one position up."); }
    QPushButton* downButton() const { return button("Move selected element one position down."); }
    QTreeWidgetItem* element(int group, int row) const {
        // The group must exist, since topLevelItem returns null otherwise and is dereferenced at
        // once.
        return tree->topLevelItem(group)->child(row);
    }
    // Selects the element and clicks Add.
    void append(int group, int row) {
        // Making the element current is what enables Add; a click on the disabled button would do
        // nothing.
        tree->setCurrentItem(element(group, row));
        QTest::mouseClick(addButton(), Qt::LeftButton);
    }
    void click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }

    ListEditor editor;
    QTreeWidget* tree = nullptr;
    QListWidget* list = nullptr;
};

}  // namespace

TEST_F(ListEditorTest, OnlyAnEnabledElementCanBeAppended) {
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Displays");
    EXPECT_EQ(element(0, 2)->text(0), "Old Display");
    EXPECT_EQ(element(0, 1)->toolTip(0), "Shows lines");
    EXPECT_EQ(element(1, 1)->toolTip(0), "");  // no tip given for it
    for (QPushButton* b : {addButton(), removeButton(), upButton(), downButton()}) {
        ASSERT_NE(b, nullptr);
        EXPECT_FALSE(b->isEnabled());
        EXPECT_TRUE(b->text().isEmpty());
        EXPECT_FALSE(b->icon().isNull());
    }
    tree->setCurrentItem(tree->topLevelItem(0));
    EXPECT_FALSE(addButton()->isEnabled());
    // With a group heading current the button is disabled, so this click must not reach the
    // output.
    QTest::mouseClick(addButton(), Qt::LeftButton);
    tree->setCurrentItem(element(0, 0));
    EXPECT_TRUE(addButton()->isEnabled());
    tree->setCurrentItem(element(0, 2));
    // A disabled element can become the current item but cannot be selected.
    EXPECT_FALSE(element(0, 2)->isSelected());
    EXPECT_TRUE(editor.getOutput().isEmpty());
}

// Return triggers the same append as the button. Duplicates are allowed, and the newest row
// becomes current, so after two appends the current row is 1.
TEST_F(ListEditorTest, ActivatingAnElementAppendsItAndAGroupNothing) {
    tree->setFocus();
    tree->setCurrentItem(tree->topLevelItem(1));
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_TRUE(editor.getOutput().isEmpty());
    tree->setCurrentItem(element(1, 0));
    QTest::keyClick(tree, Qt::Key_Return);
    QTest::keyClick(tree, Qt::Key_Return);  // any number of times
    EXPECT_EQ(editor.getOutput(), (QStringList{"Average Filter", "Average Filter"}));
    EXPECT_EQ(list->currentRow(), 1);
}

// The signal reports a change between empty and filled, not each edit. Two appends and two
// removals therefore give two signals, true for the first row and false after the last.
TEST_F(ListEditorTest, ContentSignalOnFirstRowAndOnLastRemoved) {
    QSignalSpy content(&editor, &ListEditor::outputContentChanged);
    append(0, 0);
    EXPECT_EQ(content.count(), 1);
    EXPECT_TRUE(content.at(0).at(0).toBool());
    EXPECT_TRUE(removeButton()->isEnabled());
    append(0, 1);
    EXPECT_EQ(content.count(), 1);
    click(removeButton());
    click(removeButton());
    // Must hold before the second signal is read below.
    ASSERT_EQ(content.count(), 2);
    EXPECT_FALSE(content.at(1).at(0).toBool());
    EXPECT_FALSE(removeButton()->isEnabled());
}

// The list starts as Frame, Line, Average. Removing row 1 moves Average up into that row and makes
// it current; removing row 2 leaves no following row, so Line before it is taken.
TEST_F(ListEditorTest, RemoveMakesTheNextRowCurrentOrThePreviousAtTheEnd) {
    struct Case {
        int current;
        QStringList left;
        QString nowCurrent;
    } cases[] = {{1, {"Frame Display", "Average Filter"}, "Average Filter"},
                 {2, {"Frame Display", "Line Display"}, "Line Display"},
                 {0, {"Line Display", "Average Filter"}, "Line Display"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        // Resets the rows left by the previous case; the fixture's editor is shared by all of
        // them.
        list->clear();
        append(0, 0);
        append(0, 1);
        append(1, 0);
        // Appending leaves the last row current, so the row to remove has to be chosen explicitly.
        list->setCurrentRow(c.current);
        click(removeButton());
        EXPECT_EQ(editor.getOutput(), c.left);
        ASSERT_NE(list->currentItem(), nullptr);
        EXPECT_EQ(list->currentItem()->text(), c.nowCurrent);
    }
}

// Up needs a row above the current one and Down a row below, so a single row enables neither. The
// moved row stays current, which lets repeated clicks carry it further.
TEST_F(ListEditorTest, UpAndDownMoveTheCurrentRow) {
    append(0, 0);
    EXPECT_FALSE(upButton()->isEnabled());
    EXPECT_FALSE(downButton()->isEnabled());
    append(0, 1);
    EXPECT_TRUE(upButton()->isEnabled());
    EXPECT_FALSE(downButton()->isEnabled());
    click(upButton());
    EXPECT_EQ(editor.getOutput(), (QStringList{"Line Display", "Frame Display"}));
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_FALSE(upButton()->isEnabled());
    EXPECT_TRUE(downButton()->isEnabled());
    click(downButton());
    EXPECT_EQ(editor.getOutput(), (QStringList{"Frame Display", "Line Display"}));
    EXPECT_EQ(list->currentRow(), 1);
}

TEST_F(ListEditorTest, ClearEmptiesEverythingSilently) {
    editor.addInputStrings("Debug", {}, {});
    // A group without elements is not added, so the two from SetUp remain.
    EXPECT_EQ(tree->topLevelItemCount(), 2);
    editor.setHeaders("Available Elements", "Processing Chain");
    append(0, 0);
    // The spy starts after the append, so its count reflects clear alone, which sends no signal
    // although it empties a filled list.
    QSignalSpy content(&editor, &ListEditor::outputContentChanged);
    editor.clear();
    EXPECT_TRUE(editor.getOutput().isEmpty());
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_EQ(content.count(), 0);
    for (QLabel* l : editor.findChildren<QLabel*>()) EXPECT_TRUE(l->text().isEmpty());
}

TEST_F(ListEditorTest, Screenshot) {
    editor.setHeaders("Available Elements", "Processing Chain");
    // Collapsed groups would hide their elements in the picture.
    tree->expandAll();
    append(1, 0);
    append(0, 0);
    // Leaves an enabled element selected, so the picture shows Add as available.
    tree->setCurrentItem(element(0, 1));
    EXPECT_TRUE(guitest::saveScreenshot(&editor, "list-editor"));
}

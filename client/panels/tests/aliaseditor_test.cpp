/*
 * Drives the alias editor through its real widgets and compares what it shows and stores with the
 * string manager behind it. The helpers find tabs, rows and buttons by their visible text, so the
 * tests rest on the layout of one grid per tab, source label in column 0 and edit in column 1.
 * Each test starts from the fixture's three aliases, changes edits, and then looks at the
 * manager's table before and after Ok, Cancel or a reload.
 */
#include "client/panels/aliaseditor.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include "client/panels/vstring.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"

namespace {

// The rows of every page, as "source=alias", page by page.
QList<QStringList> rowsOf(VsAliasEditor& editor) {
    QList<QStringList> out;
    auto* tabs = editor.findChild<QTabWidget*>();
    for (int t = 0; t < tabs->count(); ++t) {
        auto* grid = qobject_cast<QGridLayout*>(tabs->widget(t)->layout());
        QStringList rows;
        // Rows are counted from 0 until column 0 is empty, so a gap in the grid would end the page
        // early.
        for (int r = 0; grid->itemAtPosition(r, 0); ++r)
            rows << qobject_cast<QLabel*>(grid->itemAtPosition(r, 0)->widget())->text() + "=" +
                        qobject_cast<QLineEdit*>(grid->itemAtPosition(r, 1)->widget())->text();
        out << rows;
    }
    return out;
}

QStringList tabTexts(VsAliasEditor& editor) {
    auto* tabs = editor.findChild<QTabWidget*>();
    QStringList out;
    for (int t = 0; t < tabs->count(); ++t) out << tabs->tabText(t);
    return out;
}

QLineEdit* editFor(VsAliasEditor& editor, const QString& source) {
    for (QLineEdit* e : editor.findChildren<QLineEdit*>()) {
        // The edit's parent is taken to be the tab page, whose grid gives the row and with it the
        // label beside the edit.
        auto* grid = qobject_cast<QGridLayout*>(e->parentWidget()->layout());
        int row, col, rs, cs;
        grid->getItemPosition(grid->indexOf(e), &row, &col, &rs, &cs);
        if (qobject_cast<QLabel*>(grid->itemAtPosition(row, 0)->widget())->text() == source)
            return e;
    }
    return nullptr;
}

QPushButton* button(VsAliasEditor& editor, const QString& text) {
    for (QPushButton* b : editor.findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

class AliasEditor : public ::testing::Test {
protected:
    void SetUp() override {
        // The group Inputs is used on both sides of Outputs, so table order (Ch1, Out1, Ch10) and
        // page order (Ch1, Ch10, Out1) differ.
        m.addAlias("Ch1", "Pump", "Inputs");
        m.addAlias("Out1", "Heater", "Outputs");
        m.addAlias("Ch10", "Valve", "Inputs");
    }
    // Joins the manager's parallel lists into "group:source=alias" strings; entry i of each list
    // belongs to the same alias.
    QStringList table() const {
        QStringList sources, aliases, out;
        m.getAliases(sources, aliases);
        const QStringList groups = m.getGroupNames();
        for (int i = 0; i < sources.size(); ++i)
            out << groups[i] + ":" + sources[i] + "=" + aliases[i];
        return out;
    }
    VStringManager m;
};

}  // namespace

TEST_F(AliasEditor, OneTabPerGroupInOrderOfFirstUse) {
    VsAliasEditor editor(nullptr, &m);
    EXPECT_EQ(tabTexts(editor), (QStringList{"Inputs", "Outputs"}));
    // Ch10 was added last but stands on the first page, because rows are collected by group and
    // keep the table's order within it.
    EXPECT_EQ(rowsOf(editor), (QList<QStringList>{{"Ch1=Pump", "Ch10=Valve"}, {"Out1=Heater"}}));
    QStringList labels;
    for (QLabel* l : editor.findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains(
        "Some aliases require saving and reloading\nthe profile to come into effect."));
    EXPECT_EQ(editFor(editor, "Ch1")->toolTip(),
              "Resource name that will replace all occurrences of the original");
}

TEST_F(AliasEditor, CancelLeavesTheTableAndOkStoresTheEdits) {
    VString* s = m.constructStaticVString("Ch1 Ch10 Out1", "S");
    // Taken before any editor exists, so the comparison after Cancel covers order and groups as
    // well as the alias texts.
    const QStringList before = table();
    {
        VsAliasEditor editor(nullptr, &m);
        QSignalSpy quit(&editor, &VsAliasEditor::quit);
        editFor(editor, "Ch10")->setText("Drain");
        QTest::mouseClick(button(editor, "Cancel"), Qt::LeftButton);
        EXPECT_EQ(quit.count(), 1);
        EXPECT_EQ(table(), before);
    }
    VsAliasEditor editor(nullptr, &m);
    // The table is copied inside the quit handler: a save that came after the signal would leave
    // the old aliases in atQuit.
    QStringList atQuit;
    QObject::connect(&editor, &VsAliasEditor::quit, [&] { atQuit = table(); });
    editFor(editor, "Ch1")->clear();
    QTest::keyClicks(editFor(editor, "Out1"), "2");
    QTest::mouseClick(button(editor, "Ok"), Qt::LeftButton);
    // Saved before quit; numbered page by page, so Out1 now comes last.
    EXPECT_EQ(atQuit, (QStringList{"Inputs:Ch1=", "Inputs:Ch10=Valve", "Outputs:Out1=Heater2"}));
    // An empty alias leaves its source name as it is, so Ch1 stays. Ch10 becomes Valve as a whole
    // word and is not taken for Ch1 followed by a 0.
    EXPECT_EQ(s->getText(), "Ch1 Valve Heater2");
}

TEST_F(AliasEditor, LoadDiscardsEditsAndEmptyTableShowsNoTabs) {
    VsAliasEditor editor(nullptr, &m);
    editFor(editor, "Ch1")->setText("Edited");
    editor.load();
    EXPECT_EQ(rowsOf(editor).value(0).value(0), "Ch1=Pump");
    // Three edits for three aliases: the widgets of the earlier load must be gone, not merely
    // hidden, or findChildren would count six.
    EXPECT_EQ(editor.findChildren<QLineEdit*>().size(), 3);

    m.clearAliases();
    // Sources that differ only in case are separate aliases, and the empty group name still gets a
    // tab, with an empty text.
    m.addAlias("ch1", "lower", "");
    m.addAlias("Ch1", "upper", "");
    editor.load();
    EXPECT_EQ(tabTexts(editor), QStringList{""});
    EXPECT_EQ(rowsOf(editor), (QList<QStringList>{{"ch1=lower", "Ch1=upper"}}));

    m.clearAliases();
    editor.load();
    EXPECT_EQ(editor.findChild<QTabWidget*>()->count(), 0);
    // Ok with no pages must cope with having nothing to collect and leave the table empty.
    QTest::mouseClick(button(editor, "Ok"), Qt::LeftButton);
    EXPECT_TRUE(table().isEmpty());
}

TEST_F(AliasEditor, DialogClosesOnEitherButton) {
    QDialog dialog;
    dialog.setWindowTitle("Alias Names for Resources");
    auto* editor = new VsAliasEditor(&dialog, &m);
    (new QVBoxLayout(&dialog))->addWidget(editor);
    QObject::connect(editor, &VsAliasEditor::quit, &dialog, &QDialog::accept);
    QString title;
    // The responder runs while the dialog is executing; clicking Ok there leads through quit to
    // accept, which ends qth_execDialog.
    QthResponderScope scope([&](QthModalRequest& r) {
        title = r.title;
        editFor(*editor, "Out1")->setText("Fan");
        guitest::saveScreenshot(r.widget, "alias-editor");
        const QStringList cramped = guitest::textFitProblems(r.widget);
        EXPECT_TRUE(cramped.isEmpty()) << qPrintable(cramped.join('\n'));
        r.clickButton("Ok");
    });
    EXPECT_EQ(qth_execDialog(&dialog), QDialog::Accepted);
    EXPECT_EQ(title, "Alias Names for Resources");
    EXPECT_EQ(table().last(), "Outputs:Out1=Fan");
}

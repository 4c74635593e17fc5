/*
 * Works the script tool's widgets as an operator would and checks the SETs it sends, the texts it
 * shows and its layout. Commands come typed into the command box, from the value edit or line by
 * line from a script file, and an ack on FpgaValue plays the controller's answer. Expected lines
 * read address,index=value, and sets() hands out what was sent since its last call, so the order
 * of those calls matters.
 */
#include "client/maintenance/dbgparser.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>

#include "client/maintenance/tests/maintenancetest.h"
#include "util/tests/guitest.h"
#include "util/unitedit.h"

namespace {

// The carrier parameters of the FPGA accesses.
const struct {
    const char* name;
    int address;
} kNames[] = {{"FpgaPT", 500},      {"FpgaPI", 501},    {"FpgaPN", 502},    {"FpgaValue", 503},
              {"FpgaCommand", 504}, {"CommitVal", 505}, {"CommitGet", 506}, {"CommitCmd", 507}};

class DbgParserOnline : public MaintenanceTest {
protected:
    DbgParser* make(bool valueBox = true, bool file = true) {
        auto* d = new DbgParser(&panel, valueBox, file);
        wire(*d);
        for (const auto& n : kNames) d->addAddress(n.name, n.address, 0);
        return d;
    }
    void type(DbgParser* d, const QString& text) {
        d->getCommandBox()->setEditText(text);
        QTest::keyClick(d->getCommandBox()->lineEdit(), Qt::Key_Return);
    }
    QString script(const QByteArray& text) { return writeFile("script.txt", text); }
    // Runs the script from the counter on until it stops.
    void run(DbgParser* d) {
        d->getGoButton()->click();
        // The run may go on after click returns, hence the wait. On a timeout the ASSERT leaves
        // only this helper, and the calling test continues.
        ASSERT_TRUE(guitest::waitUntil([&] { return !d->isRunning(); }));
    }
    QWidget panel;
};

// What "pset 1,2,3,4" sends: the four numbers to FpgaPT, FpgaPI, FpgaPN and FpgaValue, then a 1 to
// CommitVal as the last step.
const std::vector<std::string> kPset = {"500,0=1", "501,0=2", "502,0=3", "503,0=4", "505,0=1"};

}  // namespace

TEST_F(DbgParserOnline, CommandLinesAreValidCompleteOrNeither) {
    DbgParser* withValue = make(true);
    DbgParser* without = make(false);
    // With a value box "pset 1,2,3" is valid but incomplete, as the edit can supply the fourth
    // number; without one it is invalid. Blanks may surround the command and its list of numbers
    // but not follow a comma. Empty lines and lines starting with # are valid and complete.
    struct Case {
        const char* line;
        bool valid;
        bool complete;
        bool validWithoutValueBox;
    } cases[] = {
        {"PSET 1,2,3,4", true, true, true},    {"  pset   1,2,3,4  ", true, true, true},
        {"pset 1, 2,3,4", false, true, false}, {"pset 1,2,3", true, false, false},
        {"pget 1,2,3", true, true, true},      {"pget 1,2,3,4", false, true, false},
        {"cset 1,2", false, true, false},      {"cset 1,2,x", false, true, false},
        {"cset 1,,2", false, true, false},     {"", true, true, true},
        {"# pset 1", true, true, true},        {"hello", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        QString command;
        QVector<int> numbers;
        bool complete = true;
        EXPECT_EQ(withValue->parse(c.line, command, numbers, complete), c.valid);
        // For an invalid line complete is not compared, so the true in those rows means nothing.
        if (c.valid) {
            EXPECT_EQ(complete, c.complete);
        }
        EXPECT_EQ(without->parse(c.line, command, numbers, complete), c.validWithoutValueBox);
    }
    QString command;
    // parse appends to numbers and leaves the 9 already there, so a caller that wants the
    // command's numbers alone must pass an empty vector.
    QVector<int> numbers{9};
    bool complete = false;
    ASSERT_TRUE(withValue->parse("Pget 7,-8,9", command, numbers, complete));
    EXPECT_EQ(command, "pget");
    EXPECT_EQ(numbers, (QVector<int>{9, 7, -8, 9}));
}

TEST_F(DbgParserOnline, TypedCommandsSendTheirCarriersInOrder) {
    DbgParser* d = make();
    type(d, "pset 1,2,3,4");
    type(d, "pget 7,8,9");
    type(d, "cset 5,6,7");
    // pget sends its three fields and then CommitGet. cset takes no third field: it sets FpgaPN to
    // 0, puts its last number into FpgaCommand and ends with CommitCmd.
    EXPECT_EQ(sets(),
              (Lines{"500,0=1", "501,0=2", "502,0=3", "503,0=4", "505,0=1", "500,0=7", "501,0=8",
                     "502,0=9", "506,0=1", "500,0=5", "501,0=6", "502,0=0", "504,0=7", "507,0=1"}));
    // Newest first, each command once.
    type(d, "cset 5,6,7");
    EXPECT_EQ(d->getCommandBox()->count(), 3);
    EXPECT_EQ(d->getCommandBox()->itemText(0), "cset 5,6,7");
    EXPECT_EQ(d->getCommandBox()->itemText(2), "pset 1,2,3,4");
    // Drops what the repeated cset sent, so that the last check sees only the refused line.
    sets();

    type(d, "pset 1,2");
    EXPECT_EQ(d->getCommandBox()->currentText(), "[error] pset 1,2");
    EXPECT_EQ(sets(), Lines{});
}

TEST_F(DbgParserOnline, AnIncompletePsetTakesTheValueEdit) {
    DbgParser* d = make();
    d->getValueEdit()->setValue(42);
    type(d, "pset 1,2,3");  // Return leaves an incomplete line alone
    EXPECT_EQ(sets(), Lines{});
    EXPECT_TRUE(d->getExecuteButton()->isEnabled());
    // Execute takes the missing fourth number from the edit, so 503 gets 42. setValue alone sent
    // nothing, while setValueAndCommit sends the whole command again with the new value.
    d->getExecuteButton()->click();
    EXPECT_EQ(sets(), (Lines{"500,0=1", "501,0=2", "502,0=3", "503,0=42", "505,0=1"}));
    d->getValueEdit()->setValueAndCommit(43);
    EXPECT_EQ(sets(), (Lines{"500,0=1", "501,0=2", "502,0=3", "503,0=43", "505,0=1"}));
    // A complete command is not sent again by the edit.
    d->getCommandBox()->setEditText("pset 1,2,3,4");
    d->getValueEdit()->setValueAndCommit(44);
    EXPECT_EQ(sets(), Lines{});
}

TEST_F(DbgParserOnline, OnlyAnAwaitedReadBackShowsInTheValueEdit) {
    DbgParser* d = make();
    type(d, "cset 5,6,7");
    // A cset awaits no value, so this answer is not shown. The pget that follows starts a wait,
    // which the first FpgaValue to arrive ends.
    ack(503, 0, 77);
    EXPECT_EQ(d->getValueEdit()->getValue(), 0);
    type(d, "pget 1,2,3");
    ack(503, 0, 78);
    EXPECT_EQ(d->getValueEdit()->getValue(), 78);
    ack(503, 0, 79);  // the wait has ended
    EXPECT_EQ(d->getValueEdit()->getValue(), 78);
}

TEST_F(DbgParserOnline, AScriptRunsLineByLineAndStopsAtItsEnd) {
    DbgParser* d = make();
    d->getFileEdit()->setText(script("pset 1,2,3,4\n# a comment\n\ncset 5,6,7\n"));
    EXPECT_TRUE(d->getGoButton()->isEnabled());
    run(d);
    EXPECT_EQ(sets(), (Lines{"500,0=1", "501,0=2", "502,0=3", "503,0=4", "505,0=1", "500,0=5",
                             "501,0=6", "502,0=0", "504,0=7", "507,0=1"}));
    EXPECT_EQ(d->getLineCounter()->value(), 5);
    EXPECT_FALSE(d->getGoButton()->isChecked());

    // Single steps run the line at the counter.
    d->getLineCounter()->setValue(1);
    d->getStepButton()->click();
    EXPECT_EQ(sets(), kPset);
    EXPECT_EQ(d->getLineCounter()->value(), 2);
    EXPECT_FALSE(d->isRunning());
}

TEST_F(DbgParserOnline, AFailingLineStopsTheRunWhereItStands) {
    DbgParser* d = make();
    // The line has 12 + 1000 = 1012 characters and would pass as a command, since trailing blanks
    // are allowed; only the length limit stops it. The command box then shows its first 1000
    // characters.
    const QByteArray longLine = "pset 1,2,3,4" + QByteArray(1000, ' ');
    struct Case {
        const char* what;
        QByteArray text;
        QString shown;
    } cases[] = {
        {"invalid", "pset 1,2,3,4\npset 1,2,3\npset 1,2,3,4\n", "[error] pset 1,2,3"},
        {"too long", "pset 1,2,3,4\n" + longLine + "\npset 1,2,3,4\n",
         "[error] " + QString::fromLatin1(longLine.left(1000))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d->getFileEdit()->setText(script(c.text));
        d->getLineCounter()->setValue(1);
        run(d);
        EXPECT_EQ(sets(), kPset);
        EXPECT_EQ(d->getLineCounter()->value(), 2);
        EXPECT_EQ(d->getCommandBox()->currentText(), c.shown);
    }
    const DbgParser::Script s = DbgParser::readScript(longLine + "\n", "s.txt");
    ASSERT_EQ(s.problems.size(), 1);
    EXPECT_EQ(s.problems[0].text(), "s.txt, line 1: longer than 1000 characters");
}

TEST_F(DbgParserOnline, AStartBeyondTheScriptIsTold) {
    DbgParser* d = make();
    d->getFileEdit()->setText(script("pset 1,2,3,4\npset 1,2,3,4\npset 1,2,3,4\n"));
    d->getLineCounter()->setValue(5);
    d->getGoButton()->click();
    EXPECT_EQ(boxes, Lines{"Error: Line not found"});
    EXPECT_FALSE(d->isRunning());
    EXPECT_FALSE(d->getGoButton()->isChecked());
    d->getLineCounter()->setValue(4);
    run(d);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(sets(), Lines{});

    // Without the named file neither Go nor St can start.
    d->getFileEdit()->setText(pathOf("gone.txt"));
    EXPECT_FALSE(d->getGoButton()->isEnabled());
    EXPECT_FALSE(d->getStepButton()->isEnabled());
}

TEST_F(DbgParserOnline, TheScriptIsChosenThroughTheFileDialog) {
    DbgParser* d = make();
    const QString path = script("pset 1,2,3,4\n");
    // Starting from a value other than 1 shows that choosing a file sets the counter back.
    d->getLineCounter()->setValue(7);
    QStringList filters;
    duringBox = [&](QthModalRequest& r) { filters = r.choices; };
    chooseFile(path);
    d->getSearchButton()->click();
    EXPECT_EQ(boxes, Lines{"Select Script File: "});
    EXPECT_EQ(filters, (QStringList{"Text files (*.txt)", "All files (*)"}));
    EXPECT_EQ(d->getFileEdit()->text(), path);
    EXPECT_EQ(d->getLineCounter()->value(), 1);
    EXPECT_TRUE(d->getStepButton()->isEnabled());
}

TEST_F(DbgParserOnline, ValueBoxAndFileEachChooseTheirOwnPartOfTheLayout) {
    const struct {
        bool valueBox, file;
    } cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.valueBox) + std::to_string(k.file));
        DbgParser* d = make(k.valueBox, k.file);
        auto* grid = static_cast<QGridLayout*>(d->widget->layout());
        int row, column, rows, columns;
        grid->getItemPosition(grid->indexOf(d->getCommandBox()), &row, &column, &rows, &columns);
        // Without the value edit the command box spans its column too.
        EXPECT_EQ(columns, k.valueBox ? 1 : 2);
        EXPECT_EQ(d->getValueEdit() != nullptr, k.valueBox);
        std::vector<QWidget*> fileRows = {d->getFileEdit(), d->getLineCounter(), d->getGoButton(),
                                          d->getStepButton(), d->getSearchButton()};
        for (QLabel* l : d->widget->findChildren<QLabel*>())
            if (l->text() == "File" || l->text() == "Line") fileRows.push_back(l);
        // Five widgets and two labels found by their text; the count fails if a label is renamed,
        // which would otherwise drop it from the check unnoticed.
        ASSERT_EQ(fileRows.size(), 7u) << "the file and line rows with their labels";
        // isHidden tells whether the widget itself was hidden. isVisible would be false for every
        // one of them, as panel is not shown here.
        for (QWidget* w : fileRows) EXPECT_EQ(w->isHidden(), !k.file);
        EXPECT_FALSE(d->getExecuteButton()->isHidden());
        EXPECT_FALSE(d->getCommandBox()->isHidden());
        delete d;
    }
}

TEST_F(DbgParserOnline, TheLayoutFollowsValueBoxAndFile) {
    DbgParser* full = make(true, true);
    DbgParser* bare = make(false, false);
    const auto span = [](DbgParser* d) {
        auto* grid = static_cast<QGridLayout*>(d->widget->layout());
        int row, column, rows, columns;
        grid->getItemPosition(grid->indexOf(d->getCommandBox()), &row, &column, &rows, &columns);
        return columns;
    };
    EXPECT_EQ(span(full), 1);
    EXPECT_EQ(span(bare), 2);
    EXPECT_FALSE(bare->hasValueBox());
    for (QWidget* w :
         {static_cast<QWidget*>(bare->getFileEdit()), static_cast<QWidget*>(bare->getLineCounter()),
          static_cast<QWidget*>(bare->getGoButton()), static_cast<QWidget*>(bare->getStepButton()),
          static_cast<QWidget*>(bare->getSearchButton())})
        EXPECT_TRUE(w->isHidden());
    EXPECT_FALSE(bare->getExecuteButton()->isHidden());

    auto* layout = new QVBoxLayout(&panel);
    layout->addWidget(full->widget);
    layout->addWidget(bare->widget);
    full->getCommandBox()->setEditText("pset 3,1,0,100");
    bare->getCommandBox()->setEditText("pset 3,1");
    full->getFileEdit()->setText(script("pset 1,2,3,4\n"));
    // Both variants stand one above the other at a small fixed size, so a text that does not fit
    // its widget there fails the last check.
    panel.resize(420, 150);
    panel.show();
    EXPECT_TRUE(guitest::saveScreenshot(&panel, "maintenance-script"));
    EXPECT_TRUE(guitest::textFitProblems(&panel).isEmpty())
        << qPrintable(guitest::textFitProblems(&panel).join('\n'));
}

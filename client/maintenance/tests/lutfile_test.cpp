/*
 * Tests the LUT file control against a fake controller. Acknowledgements on the addresses from 600
 * up fill the control's copy of the LUTs, Save writes that copy as text, and Load turns a text
 * file into SETs without touching the copy. The saving and loading tests queue a path with
 * chooseFile before they click, because the dialog is answered while it opens. They then compare
 * the boxes shown, the bytes written and the SETs that went out.
 */
#include "client/maintenance/lutfile.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "client/maintenance/tests/maintenancetest.h"
#include "util/tests/guitest.h"

namespace {

class LutFileOnline : public MaintenanceTest {
protected:
    // LUT i at address 600 + i, its entries at indexes 0 .. size - 1.
    LutFile* make(int size, double scale, const QString& names, const QString& header = "H") {
        // The scale divides on the way to the file and multiplies on the way to the device: with
        // 10, a raw 7 is saved as 0.7.
        auto* l = new LutFile(&panel, size, scale, header, names);
        wire(*l);
        // The names decide how many addresses are wired, so the empty last name of "A:B:" gets
        // 602.
        for (int i = 0; i < l->getLutNames().size(); ++i)
            l->addAddress(QString("Lut%1").arg(i), 600 + i, -1);
        return l;
    }
    // Answers every entry once, so that no kNoValue is left for a save to refuse.
    void ackAll(LutFile* l, int value) {
        for (int i = 0; i < l->getLutNames().size(); ++i)
            for (int j = 0; j < l->getLutSize(); ++j) ack(600 + i, j, value);
    }
    QWidget panel;
};

}  // namespace

// Colons separate the names, and a leading star opens a restore group instead of naming a LUT. So
// the third case has three LUTs in two groups, while the colon at the end of "A:B:" adds a LUT
// with an empty name.
TEST_F(LutFileOnline, NamesAndRestoreGroupsComeFromOneText) {
    struct Case {
        const char* names;
        QStringList luts;
        QStringList groups;
    } cases[] = {
        {"A:B", {"A", "B"}, {}},
        {"A:B:", {"A", "B", ""}, {}},
        {"*Coarse:C1:C2:*Fine:F1", {"C1", "C2", "F1"}, {"Coarse", "Fine"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        LutFile* l = make(4, 1, c.names);
        EXPECT_EQ(QStringList(l->getLutNames()), c.luts);
        QStringList shown;
        for (int i = 0; i < l->getRestoreBox()->count(); ++i)
            shown << l->getRestoreBox()->itemText(i);
        EXPECT_EQ(shown, c.groups);
        // The panel is not shown here, so isVisible would be false in every case; isHidden tells
        // what the control itself decided.
        EXPECT_EQ(l->getRestoreBox()->isHidden(), c.groups.isEmpty());
        EXPECT_EQ(l->getData().size(), c.luts.size());
        EXPECT_EQ(l->getData()[0], QVector<int>(4, LutFile::kNoValue));
        delete l;
    }
}

// The valid acknowledgements leave 7, 7, 7 and 25. The two stray ones must neither change the file
// nor lengthen it.
TEST_F(LutFileOnline, AcknowledgedEntriesAreSavedDividedByTheScale) {
    LutFile* l = make(2, 10, "A:B", "Stage LUTs");
    ackAll(l, 7);
    ack(601, 1, 25);
    ack(601, 2, 99);  // beyond the LUT size
    ack(602, 0, 99);  // no such LUT
    const QString out = pathOf("saved.lut");
    chooseFile(out);
    QStringList filters;
    // The request is at hand only while the box is open, so the filters are copied then.
    duringBox = [&](QthModalRequest& r) { filters = r.choices; };
    l->getSaveButton()->click();
    EXPECT_EQ(boxes, Lines{"Save LUT: " + QDir::homePath().toStdString()});
    EXPECT_EQ(filters, QStringList{"LUT file (*.lut)"});
    EXPECT_EQ(readFile(out), "Stage LUTs\nLUT file - count=2 size=2\nA\n0.7\n0.7\nB\n0.7\n2.5\n");
}

TEST_F(LutFileOnline, ASaveWithAnEntryNeverReadBackIsRefused) {
    LutFile* l = make(3, 1, "A:B");
    for (int j = 0; j < 3; ++j) ack(600, j, 1);
    for (int j = 0; j < 2; ++j) ack(601, j, 1);
    // An acknowledgement without its value word leaves the entry as it was.
    const int before = client.acksSeen();
    // A length of 16 means no data words, as words are counted by (Len - 16) / 4.
    ASSERT_TRUE(fake.push({16, UC_ACK, 601, 2, 0}));
    // The telegram travels over a connection, so without the wait the next check could pass before
    // it arrived.
    ASSERT_TRUE(guitest::waitUntil([&] { return client.acksSeen() > before; }));
    EXPECT_EQ(l->getData()[1][2], LutFile::kNoValue);
    l->getSaveButton()->click();
    // Refused before a name is asked for.
    EXPECT_EQ(boxes, Lines{"LUT Save Error: LUT not saved: LUT B (Lut1), entry 2 was never read "
                           "back from the device"});

    // With the last gap filled, the save gets as far as the dialog and then fails on the missing
    // folder.
    ack(601, 2, 5);
    chooseFile(pathOf("no/such/folder.lut"));
    l->getSaveButton()->click();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[1], "Save LUT: " + QDir::homePath().toStdString());
    // rfind from position 0 tests for a prefix; the reason after the last colon is left open.
    EXPECT_EQ(
        boxes[2].rfind(
            "LUT Save Error: Can't write " + pathOf("no/such/folder.lut").toStdString() + ": ", 0),
        0u);
}

// F1 is the third LUT and so goes to 602, although the file holds all three. 2.46 times 10 is
// 24.6, sent as 25; -0.05 gives -0.5, sent as -1, so a half rounds away from zero.
TEST_F(LutFileOnline, LoadingSendsEveryEntryOfTheChosenGroup) {
    LutFile* l = make(2, 10, "*Coarse:C1:C2:*Fine:F1");
    const QByteArray file =
        "any header\nLUT file - count=3 size=2\nC1\n1\n2\nC2\n3\n4\nF1\n2.46\n"
        "-0.05\n";
    l->getRestoreBox()->setCurrentText("Fine");
    chooseFile(writeFile("f.lut", file));
    l->getLoadButton()->click();
    EXPECT_EQ(sets(), (Lines{"602,0=25", "602,1=-1"}));
    EXPECT_EQ(boxes, Lines{"Open LUT File: " + QDir::homePath().toStdString()});
    // The kept copy follows the server, not the file.
    EXPECT_EQ(l->getData()[2][0], LutFile::kNoValue);

    // Without groups the whole file is sent, and an empty first line will do as header.
    LutFile* all = make(2, 1, "A:B");
    chooseFile(writeFile("all.lut", "\nLUT file - count=2 size=2\nA\n1\n2\nB\n3\n4\n"));
    all->getLoadButton()->click();
    EXPECT_EQ(sets(), (Lines{"600,0=1", "600,1=2", "601,0=3", "601,1=4"}));
    EXPECT_EQ(boxes.size(), 2u);
}

// Lines count from 1, LUTs and entries from 0. The last three cases hold good values before the
// bad spot and still send nothing, so the whole file has to be checked before the first SET. 3e9
// is a number, but above 2147483647.
TEST_F(LutFileOnline, ARefusedFileSendsNothingAndSaysWhere) {
    LutFile* l = make(2, 1, "A:B");
    const QString longName(300, 'n');
    struct Case {
        const char* what;
        QByteArray bytes;
        std::string box;
    } cases[] = {
        {"no LUT file", "h\nLUT data count=2 size=2\n",
         "No valid LUT file\nt.lut, line 2: no line that begins with \"LUT file\""},
        {"no count", "h\nLUT file - size=2\n",
         "No valid LUT file\nt.lut, line 2: no positive count= and size="},
        {"other size", "h\nLUT file - count=2 size=3\n",
         "LUT size doesn't match\nt.lut, line 2: the file has 2 LUTs of 3, the panel 2 of 2"},
        {"not a number", "h\nLUT file - count=2 size=2\nA\n1\n2\nB\n3\nfour\n",
         "Read failure in LUT file\nt.lut, line 8: \"four\" is no number of 32 bits"},
        {"too large", "h\nLUT file - count=2 size=2\nA\n1\n3e9\n",
         "Read failure in LUT file\nt.lut, line 5: \"3e9\" is no number of 32 bits"},
        {"cut short", "h\nLUT file - count=2 size=2\nA\n1\n2\nB\n3\n",
         "Read failure in LUT file\nt.lut, line 8: the file ends before entry 1 of LUT 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Boxes pile up over the cases, and each case compares the full list.
        boxes.clear();
        chooseFile(writeFile("t.lut", c.bytes));
        l->getLoadButton()->click();
        EXPECT_EQ(boxes, (Lines{"Open LUT File: " + QDir::homePath().toStdString(),
                                "LUT Load Error: " + c.box}));
        EXPECT_EQ(sets(), Lines{});
    }
    // A long name line is one line.
    boxes.clear();
    // Names in the file need not match the panel's. Were this line split, its rest would be taken
    // for an entry.
    chooseFile(writeFile(
        "long.lut", "h\nLUT file - count=2 size=2\n" + longName.toLatin1() + "\n1\n2\nB\n3\n4\n"));
    l->getLoadButton()->click();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(sets(), (Lines{"600,0=1", "600,1=2", "601,0=3", "601,1=4"}));
}

TEST_F(LutFileOnline, APathOutsideLatin1IsSavedAndLoadedAsNamed) {
    LutFile* l = make(1, 1, "A");
    ackAll(l, 3);
    // The second escaped character has no place in Latin-1, so a path converted through it would
    // name another file.
    const QString path = pathOf(QString::fromUtf8("Kennlinie-\u00fc\u65e5.lut"));
    chooseFile(path);
    l->getSaveButton()->click();
    EXPECT_EQ(readFile(path), "H\nLUT file - count=1 size=1\nA\n3\n");
    chooseFile(path);
    l->getLoadButton()->click();
    EXPECT_EQ(sets(), Lines{"600,0=3"});
    // These are the two dialogs; a third box would be an error.
    EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(LutFileOnline, TheRestoreLabelGoesWithItsBoxAndTheButtonsStayTogether) {
    const struct {
        const char* names;
        bool restore;
    } cases[] = {{"A:B", false}, {"*Coarse:C1:*Fine:F1", true}, {"A:B:", false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.names);
        QWidget cell;
        auto* l = new LutFile(&cell, 4, 1, "H", k.names);
        // A panel cell far wider than the control needs.
        l->widget->setGeometry(0, 0, 900, 40);
        cell.resize(900, 40);
        cell.show();
        // isVisible needs every parent shown as well, hence a real window and the wait.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&cell));
        const QList<QLabel*> labels = l->widget->findChildren<QLabel*>();
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels[0]->text(), "Restore:");
        EXPECT_EQ(labels[0]->isVisible(), k.restore);
        EXPECT_EQ(l->getRestoreBox()->isVisible(), k.restore);
        // Stretched gaps would carry the button into the right half of the 900 wide cell.
        EXPECT_LT(l->getLoadButton()->geometry().left(), 450) << "the load button left behind";
    }
}

TEST_F(LutFileOnline, ShowsSaveRestoreAndLoad) {
    LutFile* grouped = make(4, 1, "*Coarse:C1:*Fine:F1");
    LutFile* plain = make(4, 1, "A:B");
    auto* layout = new QVBoxLayout(&panel);
    layout->addWidget(grouped->widget);
    layout->addWidget(plain->widget);
    panel.show();
    EXPECT_EQ(grouped->getLoadButton()->toolTip(), "Load LUT from File");
    EXPECT_EQ(grouped->getSaveButton()->toolTip(), "Save LUT to file");
    EXPECT_EQ(grouped->getSaveButton()->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(guitest::saveScreenshot(&panel, "maintenance-lutfile"));
    EXPECT_TRUE(guitest::textFitProblems(&panel).isEmpty())
        << qPrintable(guitest::textFitProblems(&panel).join('\n'));
}

/*
 * Exercises the PathAction control, which keeps a list of actions and mirrors it to the server.
 * Index 0 of its address takes the number of entries and the indices from 1 take their codes, with
 * the whole list sent again after a change. The fixture plays the server, and a Dialogs object
 * answers the file and message dialogs that loading and saving open. Reading sets() also empties
 * the record, so the tests call it between steps to see just what the next step sends.
 */
#include "client/instruments/pathaction.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

#include "base/testkit/scratchdir.h"
#include "base/testkit/tracecapture.h"
#include "client/controls/tests/onlinecontrol.h"
#include "client/panels/vstring.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"

using Lines = std::vector<std::string>;

namespace {

constexpr int kPathAction = 600;
constexpr int kHoriba = 601;

QStringList comboTexts(const PathAction& a) {
    QStringList texts;
    for (int i = 0; i < a.getActionCombo()->count(); ++i) texts << a.getActionCombo()->itemText(i);
    return texts;
}

QString readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString("<missing>");
}

// Answers modal dialogs for as long as it lives and records what they showed. A test must create
// it before the click that opens a dialog.
struct Dialogs {
    QString file;  // the file dialog's answer; empty cancels
    QStringList seen;
    QStringList boxes;
    // Declared last, so the lists the handler writes to exist before it is installed and outlive
    // it. The handler captures this, so the object has to stay where it was made.
    QthResponderScope scope{[this](QthModalRequest& r) {
        if (r.kind == QthModalRequest::MessageBox) {
            boxes << r.title + "|" + r.text;
            r.clickButton(QMessageBox::Ok);
            return;
        }
        seen << r.title + "|" + r.choices.join(",");
        if (!file.isEmpty()) r.selectFiles({file});
    }};
};

class PathActionOnline : public OnlineControlTest {
protected:
    void SetUp() override {
        OnlineControlTest::SetUp();
        auto* box = new QVBoxLayout(&panel);
        // The text pair must be registered before the control is built. The choice then shows
        // "Anfahren", while "Autoapproach" remains usable as a name in files.
        strings.constructStaticVString("Anfahren", "Autoapproach");
        a = new PathAction("Actions", &panel, &strings);
        box->addWidget(a->widget);
        wire(*a);
        a->addAddress("PathAction", kPathAction, -1);
        a->addAddress("HORIBA", kHoriba, 0);
        panel.show();
    }
    void choose(const QString& text) {
        const int at = a->getActionCombo()->findText(text);
        // A missing text ends this helper before the click, but the calling test runs on.
        ASSERT_GE(at, 0) << text.toStdString();
        a->getActionCombo()->setCurrentIndex(at);
        a->addButton()->click();
    }
    // Writes the content to a scratch file, loads it through the dialog and returns what was sent.
    // Changes made earlier show up in the result too unless the caller has drained sets() before.
    Lines load(const std::string& content) {
        scratch.write("actions", content);
        Dialogs d;
        d.file = QString::fromStdString(scratch.path()) + "/actions";
        a->loadButton()->click();
        EXPECT_EQ(d.seen, QStringList{"Choose a File|Action List (*.txt)"});
        EXPECT_EQ(d.boxes, QStringList{});
        return sets();
    }
    void select(const std::vector<int>& rows) {
        QListWidget* list = a->getListWidget();
        list->clearSelection();
        for (int r : rows) list->item(r)->setSelected(true);
    }

    testkit::ScratchDir scratch;
    VStringManager strings;
    QWidget panel;
    PathAction* a = nullptr;
};

}  // namespace

TEST_F(PathActionOnline, OffersSevenActionsAndTheHoribaOneOnlyWhenTheServerHasIt) {
    const QStringList seven = {"Manual Handshake",   "Spec 1",         "Spec 2",  "Spec 3",
                               "External Handshake", "Move Z To Home", "Anfahren"};
    EXPECT_EQ(comboTexts(*a), seven);
    ack(kHoriba, 0, 1);
    // The Horiba entry goes in at position 5 and pushes two others down. Their codes do not
    // follow: position 5 now holds code 7 and position 6 code 5, so a combo index must go through
    // the table to become a code.
    QStringList eight = seven;
    eight.insert(5, "Horiba Network Handshake");
    EXPECT_EQ(comboTexts(*a), eight);
    EXPECT_EQ(a->getActionTable()[5].code, 7);
    EXPECT_EQ(a->getActionTable()[6].code, 5);
    ack(kHoriba, 0, 0);
    EXPECT_EQ(comboTexts(*a), seven);
    // A change of the choice is no change of the list, so nothing may be sent.
    EXPECT_EQ(sets(), Lines{});
}

TEST_F(PathActionOnline, EveryChangeSendsTheCodesThenTheCount) {
    choose("Spec 2");
    // The count follows the codes, so the entries are in place by the time the server learns how
    // many there are.
    EXPECT_EQ(sets(), (Lines{"600,1=2", "600,0=1"}));
    choose("Move Z To Home");
    EXPECT_EQ(sets(), (Lines{"600,1=2", "600,2=5", "600,0=2"}));
    choose("Anfahren");
    EXPECT_EQ(sets(), (Lines{"600,1=2", "600,2=5", "600,3=6", "600,0=3"}));

    EXPECT_FALSE(a->getDeleteButton()->isEnabled());
    // Rows 0 and 2 go in one step. The remaining entry moves up to index 1, and the list is sent
    // once, not once per removed row.
    select({0, 2});
    EXPECT_TRUE(a->getDeleteButton()->isEnabled());
    a->getDeleteButton()->click();
    EXPECT_EQ(a->listTexts(), QStringList{"Move Z To Home"});
    EXPECT_EQ(sets(), (Lines{"600,1=5", "600,0=1"}));

    QListWidget* list = a->getListWidget();
    const QRect row = list->visualItemRect(list->item(0));
    // A double click on a row removes it. The position is relative to the viewport, which receives
    // the mouse events of a list.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    EXPECT_EQ(a->listTexts(), QStringList{});
    // An empty list sends the count alone, and the old codes on the server lose their meaning
    // through it.
    EXPECT_EQ(sets(), (Lines{"600,0=0"}));
}

TEST_F(PathActionOnline, AHiddenHoribaEntryIsSentAsMinusOne) {
    ack(kHoriba, 0, 1);
    choose("Horiba Network Handshake");
    EXPECT_EQ(sets(), (Lines{"600,1=7", "600,0=1"}));
    ack(kHoriba, 0, 0);
    choose("Spec 3");
    // The entry stays in the list after the server withdraws the link. Sending -1 keeps its place,
    // so Spec 3 still goes to index 2 and the count remains 2.
    EXPECT_EQ(sets(), (Lines{"600,1=-1", "600,2=3", "600,0=2"}));
}

TEST_F(PathActionOnline, LoadingAppendsTheKnownLinesUpToTheFirstEmptyOne) {
    choose("Spec 3");
    (void)sets();
    // Spec 3 was there before and stays first. The empty second line ends the reading, so Spec 2
    // is not taken.
    EXPECT_EQ(load("Spec 1\n\nSpec 2\n"), (Lines{"600,1=3", "600,2=1", "600,0=2"}));
    EXPECT_EQ(a->listTexts(), (QStringList{"Spec 3", "Spec 1"}));
}

TEST_F(PathActionOnline, LinesMatchNamesOrDisplayTextsExactly) {
    testkit::TraceCapture trace;
    // The first line matches by name, with its carriage return dropped, and the second by display
    // text, so both give code 6. A trailing space or a different case prevents a match, and the
    // last line counts without a line end.
    EXPECT_EQ(load("Autoapproach\r\nAnfahren\nSpec 1 \nspec 2\nMove Z To Home"),
              (Lines{"600,1=6", "600,2=6", "600,3=5", "600,0=3"}));
    EXPECT_EQ(a->listTexts(), (QStringList{"Anfahren", "Anfahren", "Move Z To Home"}));
    const std::string file = scratch.path() + "/actions";
    // Line numbers in the trace start at 1, and skipped lines do not stop the reading.
    EXPECT_TRUE(trace.contains("Action list " + file + " line 3 names no action, skipped"))
        << trace.text();
    EXPECT_TRUE(trace.contains("Action list " + file + " line 4 names no action, skipped"));
}

TEST_F(PathActionOnline, StopAtAnEmptyLineIsTraced) {
    // The capture has to exist before the load whose messages it should hold.
    testkit::TraceCapture trace;
    load("Spec 1\n\nSpec 2\n");
    EXPECT_TRUE(trace.contains("line 2 is empty, the rest is not read")) << trace.text();
}

TEST_F(PathActionOnline, SavedListReadsBack) {
    choose("Spec 1");
    choose("Anfahren");
    (void)sets();
    const QString base = QString::fromStdString(scratch.path());
    Dialogs d;
    d.file = base + "/list";
    a->saveButton()->click();
    // The chosen name has no extension, so .txt is added. The file holds the display texts, one
    // per line, which loading accepts just like names.
    EXPECT_EQ(readFile(base + "/list.txt"), "Spec 1\nAnfahren\n");
    EXPECT_EQ(sets(), Lines{});
    d.file = base + "/list.txt";
    a->loadButton()->click();
    // Loading appends to the two entries still in the list, hence four.
    EXPECT_EQ(a->listTexts(), (QStringList{"Spec 1", "Anfahren", "Spec 1", "Anfahren"}));
}

TEST_F(PathActionOnline, FileErrorsShowAMessageAndChangeNothing) {
    choose("Spec 1");
    (void)sets();
    const QString base = QString::fromStdString(scratch.path());
    Dialogs d;
    d.file = base + "/missing.txt";
    // The load helper is no use here, since it writes the file first and expects no message box.
    a->loadButton()->click();
    EXPECT_EQ(d.boxes,
              QStringList{"I/O Error|I/O error: Can't open file\n" + d.file + "\nfor reading"});
    EXPECT_EQ(sets(), Lines{});

    d.boxes.clear();
    scratch.write("old.txt", "Spec 2\n");
    // Without write permission the save must fail on opening, before the old content is cut off.
    // The read below confirms that it is still there.
    ASSERT_TRUE(QFile::setPermissions(base + "/old.txt", QFileDevice::ReadOwner));
    d.file = base + "/old.txt";
    a->saveButton()->click();
    EXPECT_EQ(d.boxes,
              QStringList{"I/O Error|I/O error: Can't open file\n" + d.file + "\nfor writing"});
    EXPECT_EQ(readFile(d.file), "Spec 2\n");
    EXPECT_EQ(a->listTexts(), QStringList{"Spec 1"});
}

TEST_F(PathActionOnline, EveryActionIsShownWholeInTheListAndTheChoice) {
    panel.resize(150, 150);  // smaller than the control can be
    // The longest action comes with the server's Horiba link, after the list was made.
    ack(kHoriba, 0, 1);
    for (int i = 0; i < a->getActionCombo()->count(); ++i) {
        a->getActionCombo()->setCurrentIndex(i);
        a->addButton()->click();
    }
    // Eight different entries are in the list by now, and three more of the last one make it long
    // enough to scroll.
    for (int i = 0; i < 3; ++i) a->addButton()->click();  // with its scroll bar
    ASSERT_TRUE(
        guitest::waitUntil([&] { return a->getListWidget()->verticalScrollBar()->isVisible(); }));
    QListWidget* list = a->getListWidget();
    // The viewport is what remains beside the scroll bar, so this fails if the bar takes its room
    // from the longest text.
    EXPECT_GE(list->viewport()->width(), list->sizeHintForColumn(0));
    for (int i = 0; i < a->getActionCombo()->count(); ++i) {
        SCOPED_TRACE(i);
        a->getActionCombo()->setCurrentIndex(i);
        EXPECT_EQ(guitest::textFitProblems(a->getActionCombo()), QStringList{});
    }
}

TEST_F(PathActionOnline, Screenshot) {
    ack(kHoriba, 0, 1);
    // The Horiba text can be chosen because the acknowledgement above has already added it.
    for (const char* text : {"Spec 1", "Horiba Network Handshake", "Move Z To Home", "Anfahren"})
        choose(text);
    select({1});
    panel.resize(300, 220);
    ASSERT_TRUE(guitest::waitUntil([&] { return panel.isVisible(); }));
    EXPECT_EQ(guitest::textFitProblems(&panel), QStringList{});
    QListWidget* list = a->getListWidget();
    EXPECT_GE(list->viewport()->width(), list->sizeHintForColumn(0));
    EXPECT_TRUE(guitest::saveScreenshot(&panel, "pathaction"));
}

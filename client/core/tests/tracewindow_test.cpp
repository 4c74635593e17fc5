/*
 * Checks a window that shows server trace text or takes a typed comment, working through its
 * public calls and the real menus, tool bar and key events. Helpers find menu entries by their
 * text and stand in for the opening of a menu, the moment at which the window copies its marks
 * from the settings. Clicks then run the other way and leave as a signal carrying the trace flags
 * and the start-up choice. Further tests follow the text itself: searching with wrap-round,
 * scrolling on append and dropping old lines. The last one renders both kinds of window to
 * pictures.
 */
#include "client/core/tracewindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QToolBar>

#include "client/core/prefdialog.h"
#include "util/tests/guitest.h"

namespace {

// The start of a server trace as the application server writes it.
const char kServerTrace[] =
    "[0.000]: Starting Core controller Application Server.\n"
    "[0.000]: Version 1.0.0 Build ID local (Dec 27 2026).\n"
    "[0.004]: bind success with port 7700.\n"
    "[0.004]: Starting up CS interface on port 7700.\n"
    "[0.051]: Devices found: 1.\n"
    "[0.101]: Device 0: connected, hardware type fffffffe, id 999.\n"
    "[0.101]: Starting up UC interface.\n"
    "[0.156]: UC Send: GET  Len=16 Addr=167 Ind=0 CNo=0-88.\n"
    "[0.157]: UC recv: ACK  Len=24 Addr=167 Ind=0 CNo=0-88 0 fffffffe.\n"
    "[0.157]: UC Send: GET  Len=16 Addr=34 Ind=0 CNo=0-90.\n"
    "[0.157]: UC recv: ACK  Len=24 Addr=34 Ind=0 CNo=0-90 0 2625a0.\n";

// Compares the whole title and gives null when no menu has it. The callers use the result
// unchecked, so a renamed menu crashes the test instead of failing an expectation.
QMenu* menuNamed(QMainWindow& w, const QString& title) {
    for (QAction* a : w.menuBar()->actions())
        if (a->text() == title) return a->menu();
    return nullptr;
}

// A separator would appear here as an empty string, so comparing the full list also pins the order
// and the absence of separators.
QStringList entries(QMenu* menu) {
    QStringList texts;
    for (QAction* a : menu->actions()) texts << a->text();
    return texts;
}

// Searches the menus from left to right and returns the first match, so an entry's text has to be
// unique across the whole menu bar. Every item on the bar must own a menu, since it is
// dereferenced unchecked.
QAction* entry(QMainWindow& w, const QString& text) {
    for (QAction* a : w.menuBar()->actions())
        for (QAction* e : a->menu()->actions())
            if (e->text() == text) return e;
    return nullptr;
}

// Opens a menu as far as the window sees it.
void open(QMainWindow& w, const QString& title) {
    // Emitting the signal directly runs the window's handler without a popup appearing on the
    // screen and taking the input.
    emit menuNamed(w, title)->aboutToShow();
}

// The marks come back in menu order, not in the order of clicking, and expected lists must be
// written that way.
QStringList checked(QMainWindow& w) {
    QStringList marks;
    for (QAction* a : w.menuBar()->actions())
        for (QAction* e : a->menu()->actions())
            if (e->isChecked()) marks << e->text();
    return marks;
}

TEST(TraceWindow, OffersItsMenusAndTheSearchInTheToolBar) {
    TraceWindow w(nullptr, true, nullptr);
    QStringList titles;
    for (QAction* a : w.menuBar()->actions()) titles << a->text();
    EXPECT_EQ((QStringList{"Edit", "Telegrams", "Contents", "Window"}), titles);
    EXPECT_EQ((QStringList{"Select All", "Search"}), entries(menuNamed(w, "Edit")));
    EXPECT_EQ((QStringList{"Client to Server", "Server to Client", "Device to Server",
                           "Server to Device"}),
              entries(menuNamed(w, "Telegrams")));
    EXPECT_EQ((QStringList{"Include Events", "Include Data", "Trace Full Length"}),
              entries(menuNamed(w, "Contents")));
    EXPECT_EQ((QStringList{"Show on Startup"}), entries(menuNamed(w, "Window")));
    EXPECT_TRUE(w.isWindow());

    QToolBar* bar = w.findChild<QToolBar*>();
    ASSERT_NE(nullptr, bar);
    EXPECT_EQ(QStringLiteral("Toolbar"), bar->windowTitle());
    ASSERT_EQ(3, bar->actions().size());
    // The field sits in the bar as a widget wrapped in an action, hence three actions for two
    // commands and one field.
    EXPECT_EQ(w.searchField(), bar->widgetForAction(bar->actions()[0]));
    QAction* search = bar->actions()[1];
    EXPECT_EQ(QStringLiteral("Search"), search->text());
    EXPECT_EQ(QStringLiteral("Select All"), bar->actions()[2]->text());
    EXPECT_EQ(QKeySequence(QStringLiteral("Ctrl+F")), search->shortcut());
    EXPECT_EQ(QStringLiteral("Search forward"), search->toolTip());
    EXPECT_EQ(QStringLiteral("Text to be searched"), w.searchField()->toolTip());

    // The command follows the field's content: off while it is empty, on after typing, off again
    // once cleared.
    EXPECT_FALSE(search->isEnabled());
    QTest::keyClicks(w.searchField(), "UC");
    EXPECT_TRUE(search->isEnabled());
    w.searchField()->clear();
    EXPECT_FALSE(search->isEnabled());
}

TEST(TraceWindow, TheTraceKindIsReadOnlyAndTheCommentKindAnEditor) {
    // The second constructor argument chooses the kind: true gives the read-only trace, false the
    // editable comment.
    TraceWindow trace(nullptr, true, nullptr);
    TraceWindow comment(nullptr, false, nullptr);
    for (TraceWindow* w : {&trace, &comment}) {
        w->show();
        w->textView()->setFocus();
        QTest::keyClicks(w->textView(), "typed");
    }
    EXPECT_EQ(QString(), trace.textView()->toPlainText());
    EXPECT_EQ(QStringLiteral("typed"), comment.textView()->toPlainText());
    EXPECT_TRUE(trace.textView()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(trace.textView()->textInteractionFlags() & Qt::LinksAccessibleByKeyboard);
}

TEST(TraceWindow, OpeningAMenuMarksTheEntriesFromTheSettings) {
    InitParams settings;
    // 0x1FE has bits 0x8 to 0x100 set, which mark the six telegram and content entries, but not
    // 0x1, so "Trace Full Length" stays unmarked. "Show on Startup" comes from srvOutput instead.
    settings.srvTraceLv = 0x1FE;
    settings.srvOutput = true;
    TraceWindow w(nullptr, true, &settings);
    open(w, "Telegrams");
    EXPECT_EQ(
        (QStringList{"Client to Server", "Server to Client", "Device to Server", "Server to Device",
                     "Include Events", "Include Data", "Show on Startup"}),
        checked(w));

    // Changes made elsewhere show at the next opening of any of the three menus.
    settings.srvTraceLv = TRACE_ALL_WORDS | TRACE_CS_SEND;
    settings.srvOutput = false;
    // Only "Window" is opened, yet marks in the other two menus change as well: one opening
    // refreshes them all.
    open(w, "Window");
    EXPECT_EQ((QStringList{"Server to Client", "Trace Full Length"}), checked(w));
}

TEST(TraceWindow, EachMarkSendsItsOwnBit) {
    struct Case {
        const char* entry;
        int flags;
        bool show;
    } cases[] = {
        {"Client to Server", 0x8, false},  {"Server to Client", 0x10, false},
        {"Device to Server", 0x20, false}, {"Server to Device", 0x40, false},
        {"Include Data", 0x80, false},     {"Include Events", 0x100, false},
        {"Trace Full Length", 0x1, false}, {"Show on Startup", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // Fresh settings and a fresh window for each case, because marks add up and an earlier
        // click would otherwise show in the flags.
        InitParams settings;
        TraceWindow w(nullptr, true, &settings);
        QSignalSpy spy(&w, &TraceWindow::traceLevelSet);
        // Opening first loads the marks from the default settings, so the click toggles a known
        // state.
        open(w, "Contents");
        entry(w, c.entry)->trigger();
        ASSERT_EQ(1, spy.size());
        EXPECT_EQ(c.flags, spy[0][0].toInt());
        EXPECT_EQ(c.show, spy[0][1].toBool());
    }
}

TEST(TraceWindow, TheMarksAddUpAndTheCommentWindowOnlyTogglesThem) {
    TraceWindow comment(nullptr, false, nullptr);
    QSignalSpy spy(&comment, &TraceWindow::traceLevelSet);
    entry(comment, "Server to Device")->trigger();
    entry(comment, "Include Events")->trigger();
    open(comment, "Telegrams");  // no settings: the marks stay as clicked
    EXPECT_EQ((QStringList{"Server to Device", "Include Events"}), checked(comment));
    ASSERT_EQ(2, spy.size());
    // Each signal carries the full set of marks, not just the one changed: 0x40 from the first
    // click plus 0x100 from the second.
    EXPECT_EQ(0x140, spy[1][0].toInt());
}

TEST(TraceWindow, SearchWrapsRoundAndKeepsTheCursorWhenNothingMatches) {
    TraceWindow w(nullptr, true, nullptr);
    w.append(QStringLiteral("alpha Beta gamma beta"));
    QPlainTextEdit* view = w.textView();
    // The cursor is fetched anew on each call, since textCursor() returns a copy that would not
    // follow later searches.
    auto selection = [view] {
        return std::make_pair(view->textCursor().selectionStart(),
                              view->textCursor().selectedText());
    };

    // One match: the second search finds it again from the start.
    EXPECT_TRUE(w.search(QStringLiteral("Beta"), true));
    EXPECT_EQ(std::make_pair(6, QStringLiteral("Beta")), selection());
    EXPECT_TRUE(w.search(QStringLiteral("Beta"), true));
    EXPECT_EQ(std::make_pair(6, QStringLiteral("Beta")), selection());

    // Backwards from "Beta" the search wraps to the last "beta".
    EXPECT_TRUE(w.search(QStringLiteral("beta"), false));
    EXPECT_EQ(std::make_pair(17, QStringLiteral("beta")), selection());
    // The nearest "a" before position 17 is the last letter of "gamma", at 15.
    EXPECT_TRUE(w.search(QStringLiteral("a"), false));
    EXPECT_EQ(15, selection().first);

    // The search respects case, so "BETA" matches neither word. An empty text fails too, and both
    // leave the selection at 15.
    EXPECT_FALSE(w.search(QStringLiteral("BETA"), true));
    EXPECT_FALSE(w.search(QString(), true));
    EXPECT_EQ(std::make_pair(15, QStringLiteral("a")), selection());

    // Return in the field searches forwards for its text.
    QTest::keyClicks(w.searchField(), "gamma");
    QTest::keyClick(w.searchField(), Qt::Key_Return);
    // The cursor stood behind the start of "gamma" at 11, so this forward search also had to wrap.
    EXPECT_EQ(std::make_pair(11, QStringLiteral("gamma")), selection());

    w.selectAll();
    // This comparison works because the text is a single line; selectedText() would give line
    // breaks as paragraph separators.
    EXPECT_EQ(view->toPlainText(), view->textCursor().selectedText());
}

// A shown window with more lines than it can show.
class TraceWindowScroll : public ::testing::Test {
protected:
    TraceWindowScroll() : w(nullptr, true, nullptr) {
        w.resize(440, 600);
        w.show();
        // Each text ends in a line break, so an empty block always follows the last line.
        for (int i = 0; i < 200; ++i) w.append(QStringLiteral("line %1\n").arg(i));
    }
    QScrollBar* bar() { return w.textView()->verticalScrollBar(); }
    TraceWindow w;
};

TEST_F(TraceWindowScroll, AppendingFollowsTheEndOnlyWhenTheViewStoodThere) {
    // A range above 100 also keeps position 20, used below, well away from the end.
    ASSERT_TRUE(guitest::waitUntil([&] { return bar()->maximum() > 100; }));
    EXPECT_EQ(bar()->maximum(), bar()->value());
    const int before = bar()->maximum();
    w.append(QStringLiteral("line 200\nline 201\n"));
    EXPECT_GT(bar()->maximum(), before);
    EXPECT_EQ(bar()->maximum(), bar()->value());

    // Leaves the end, so the next append must not move the view.
    bar()->setValue(20);
    w.append(QStringLiteral("line 202\nline 203\n"));
    EXPECT_EQ(20, bar()->value());
    EXPECT_EQ(QStringLiteral("line 20"),
              w.textView()->cursorForPosition(QPoint(4, 4)).block().text());
}

TEST(TraceWindow, AppendingContinuesTheLastLineAndDropsTheOldestBeyondTheLimit) {
    TraceWindow w(nullptr, true, nullptr);
    w.append(QStringLiteral("Remaining time: "));
    w.append(QStringLiteral("3s.\n"));
    EXPECT_EQ(QStringLiteral("Remaining time: 3s.\n"), w.textView()->toPlainText());

    QString lines;
    // With the line already there and the empty block at the end this makes kMaxLines + 12 blocks.
    // The oldest twelve go, "Remaining time: 3s." and 0 to 10, which leaves "11" first.
    for (int i = 0; i < TraceWindow::kMaxLines + 10; ++i) lines += QStringLiteral("%1\n").arg(i);
    w.append(lines);
    QTextDocument* doc = w.textView()->document();
    EXPECT_EQ(TraceWindow::kMaxLines, doc->blockCount());
    // The last block is the empty one after the final line break, so the last number is in the
    // block before it.
    EXPECT_EQ(QString::number(TraceWindow::kMaxLines + 9), doc->lastBlock().previous().text());
    EXPECT_EQ(QStringLiteral("11"), doc->firstBlock().text());
}

TEST(TraceWindow, Screenshots) {
    InitParams settings;
    settings.srvTraceLv = TRACE_CLIENT_ALWAYS | TRACE_UC_RECV | TRACE_UC_SEND;
    TraceWindow trace(nullptr, true, &settings);
    trace.setWindowTitle(QStringLiteral("Server Trace - panelclient"));
    trace.resize(440, 600);
    trace.append(QString::fromLatin1(kServerTrace));
    QTest::keyClicks(trace.searchField(), "CS interface");
    // Selects the one match in the sample text, so the picture shows a search result.
    trace.searchFwd();
    trace.show();
    // The picture is taken only once the window is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&trace));
    EXPECT_TRUE(guitest::saveScreenshot(&trace, QStringLiteral("trace-window")));

    TraceWindow comment(nullptr, false, nullptr);
    comment.setWindowTitle(QStringLiteral("Snapshot Comment - panelclient"));
    comment.resize(280, 180);
    comment.append(QStringLiteral("Sample 4, second approach after\nthe tip was cleaned."));
    comment.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&comment));
    EXPECT_TRUE(guitest::saveScreenshot(&comment, QStringLiteral("comment-window")));
}

}  // namespace

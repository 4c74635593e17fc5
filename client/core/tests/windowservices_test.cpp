// The main window's services for the user: the about and hardware boxes, the
// keyboard commands, the alias editor and display wizard dialogs, bringing
// detached windows home, and keeping detached displays below its boxes.

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolBar>
#include <QTreeWidget>
#include <fstream>
#include <regex>
#include <sstream>

#include "base/testkit/childserver.h"
#include "base/testkit/loopback.h"
#include "client/channels/channelsupervisor.h"
#include "client/channels/channelwidget.h"
#include "client/channels/dwizard.h"
#include "client/controls/control.h"
#include "client/controls/listeditor.h"
#include "client/core/tests/windowfixture.h"
#include "client/panels/aliaseditor.h"
#include "client/panels/panel.h"
#include "client/panels/vstring.h"
#include "display/framework/viewpage.h"
#include "util/substwidget.h"

namespace {

using windowtest::spec;

using windowtest::action;

// Matches the title exactly, "&" marks included, among the top-level entries that own a submenu.
// An entry without one is skipped, and the result is null when no title fits, so callers check it
// before use.
QMenu* menu(Qtclient* w, const QString& title) {
    for (QAction* a : w->menuBar()->actions())
        if (a->menu() && a->menu()->title() == title) return a->menu();
    return nullptr;
}

// Keeps the menu's own order, so comparing two snapshots reveals an entry that was added, removed
// or moved.
QStringList actionTexts(QMenu* m) {
    QStringList t;
    for (QAction* a : m->actions()) t << a->text();
    return t;
}

// A product specification with condition variables under "Conditions".
std::string withConditions(std::string text, const std::string& variables) {
    const std::string end = "</Productspec>";
    // Inserts in front of the last closing tag, so the new element stays inside the root. The text
    // must contain that tag: otherwise rfind gives npos and insert throws std::out_of_range. The
    // text is taken by value, so the caller's string stays as it was.
    text.insert(text.rfind(end), "  <Conditions>" + variables + "</Conditions>\n");
    return text;
}

// The caption and the cells of the hardware box's table, in order, trimmed.
QStringList tableRows(QTextBrowser* pane) {
    // Empty cells give empty strings and are kept, so a label and its value always sit at fixed
    // places in the list. Qt ends a document with a block behind the table, which adds one more
    // empty entry at the end.
    QStringList rows;
    const QString html = pane->toHtml();
    QTextDocument doc;
    doc.setHtml(html);
    // Each cell is a block of its own; the table's cells follow the caption.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) rows << b.text().trimmed();
    return rows;
}

// A box as the user sees it: shown, as exec() would show it, and laid out, with
// room for each of its texts.
bool shoot(QWidget* box, const QString& name) {
    // The responder gets the box before it is on screen, and an unexposed window has no final
    // layout to measure. Cramped texts are recorded as test failures here; the return value tells
    // only whether the box appeared and its picture was saved.
    box->show();
    if (!QTest::qWaitForWindowExposed(box)) return false;
    const QStringList cramped = guitest::textFitProblems(box);
    EXPECT_TRUE(cramped.isEmpty()) << qPrintable(cramped.join('\n'));
    return guitest::saveScreenshot(box, name);
}

// A panel window whose display sits detached, kept on top by its own option.
struct DetachedDisplay {
    // The option is handed over by address, not by value. Tests therefore declare their bool
    // before this object, so that it is destroyed after the display that was given its address.
    explicit DetachedDisplay(const bool* onTop) {
        auto* layout = new QHBoxLayout(&window);
        placeholder = new SubstituteWidget("Plot is detached", &window);
        layout->addWidget(placeholder);
        display = new SubstitutableWidget(placeholder, "Plot", nullptr, onTop, true);
        display->setDecoration("Plot", QPixmap());
        window.show();
        display->detach();
    }
    // Reads the flag the window really has, not the option. The two may differ: while a box is
    // open the flag must be off although the option is still true.
    bool onTop() const { return display->windowFlags() & Qt::WindowStaysOnTopHint; }
    QWidget window;
    SubstituteWidget* placeholder;
    SubstitutableWidget* display;
};

// Each test writes a specification, starts the window on it and drives the window through its
// actions. Boxes are answered from within the fixture's responder, so what a test wants to know
// about a box is copied out in the callback and checked afterwards.
class WindowServicesTest : public windowtest::WindowTest {
protected:
    // The specification must be on disk before the window is made. A failed ASSERT inside start()
    // leaves only start(), so the test body still goes on after it.
    void startWith(const std::string& text) {
        writeSpec(text);
        start();
    }
    void startPlain(const std::string& gui = std::string()) {
        startWith(spec(fake.port(), std::string(), gui));
    }
    // Deleting the window also nulls the QPointer, so the fixture's destructor does not quit it a
    // second time, and the same test can start another window with a different specification.
    void stop() {
        window->quit(true);
        delete window;
    }
    // The box the action opens, answered by press (which may look at it first).
    void openBox(const QString& command, const std::function<void(QthModalRequest&)>& press) {
        QAction* a = action(window, command);
        ASSERT_TRUE(a) << command.toStdString();
        // The responder first notes the box in boxes and then calls this function, all while
        // trigger() is still running. It is cleared straight afterwards because it refers to
        // locals of the test; a later box is still noted but no longer runs a stale callback.
        answer = press;
        a->trigger();
        answer = nullptr;
    }
};

TEST_F(WindowServicesTest, TheAboutBoxNamesProgramVersionAndVendorAndClosesWithOk) {
    startPlain();
    QString text, link;
    QSize logo;
    bool closed = false;
    openBox("About Lab ...", [&](QthModalRequest& r) {
        auto* label = r.widget->findChild<QLabel*>("AboutText");
        // An ASSERT in a callback returns from the callback alone. The captured values then keep
        // their initial state, and the checks after openBox fail too.
        ASSERT_TRUE(label);
        text = label->text();
        link = r.widget->findChild<QLabel*>("VendorLink")->text();
        logo = r.widget->findChild<QLabel*>("VendorLogo")->pixmap(Qt::ReturnByValue).size();
        EXPECT_TRUE(r.widget->findChild<QTextBrowser*>("Licence")->toPlainText().contains(
            "GNU Lesser General Public License version 2.1"));
        EXPECT_TRUE(shoot(r.widget, "about"));
        closed = r.clickButton("Ok");
    });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "About Lab");
    EXPECT_TRUE(closed);
    EXPECT_TRUE(text.startsWith("<b>Lab</b><br>")) << text.toStdString();
    EXPECT_TRUE(text.contains("<br><br>Version 1.0.0<br>Build ID ")) << text.toStdString();
    EXPECT_EQ(link, "<a href=\"http://www.korvane.example\">www.korvane.example</a>");
    // The plain specification names neither a vendor link nor a logo, so this size and the link
    // above are the built-in defaults.
    EXPECT_EQ(logo, QSize(220, 44));
}

TEST_F(WindowServicesTest, TheAboutBoxEscapesWhatItShowsAndLinksOnlyToTheWeb) {
    {
        // The picture goes into the program folder, where the relative name "maker.png" is looked
        // up. One of the cases names the same file by its absolute path and must get the same 30
        // by 20 picture.
        QImage picture(30, 20, QImage::Format_RGB32);
        picture.fill(Qt::red);
        ASSERT_TRUE(picture.save(program + "/maker.png"));
    }
    struct Case {
        std::string gui;
        QString link;
        QSize logo;  // empty: no picture
    };
    const std::vector<Case> cases = {
        {"VendorUrl=\"https://lab.example/a?x=1&amp;y=&lt;2&gt;\" VendorLogo=\"maker.png\"",
         "<a href=\"https://lab.example/a?x=1&amp;y=&lt;2&gt;\">https://lab.example/a?x=1&amp;y="
         "&lt;2&gt;</a>",
         QSize(30, 20)},
        {"VendorUrl=\"HTTP://lab.example\" VendorLogo=\"missing.png\"",
         "<a href=\"HTTP://lab.example\">HTTP://lab.example</a>", QSize()},
        {"VendorUrl=\"lab.example:8080/x\" VendorLogo=\"" + (program + "/maker.png").toStdString() +
             "\"",
         "<a href=\"http://lab.example:8080/x\">lab.example:8080/x</a>", QSize(30, 20)},
        {"VendorUrl=\"x&quot; onclick=&quot;y\"",
         "<a href=\"http://x&quot; onclick=&quot;y\">x&quot; onclick=&quot;y</a>", QSize(220, 44)},
        {"VendorUrl=\"javascript:alert(1)\"", "javascript:alert(1)", QSize(220, 44)},
        {"VendorUrl=\"file:///etc/passwd\"", "file:///etc/passwd", QSize(220, 44)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gui);
        startPlain(c.gui);
        QString link;
        QSize logo;
        openBox("About Lab ...", [&](QthModalRequest& r) {
            link = r.widget->findChild<QLabel*>("VendorLink")->text();
            const QPixmap p = r.widget->findChild<QLabel*>("VendorLogo")->pixmap(Qt::ReturnByValue);
            // A null pixmap reports a size of 0 by 0, whereas QSize() is -1 by -1. Without this
            // mapping the case with no picture would never compare equal.
            logo = p.isNull() ? QSize() : p.size();
        });
        EXPECT_EQ(link, c.link);
        EXPECT_EQ(logo, c.logo);
        // The next turn writes a new specification and overwrites the window pointer, so the
        // present window has to be gone before that.
        stop();
    }

    std::string named = spec(fake.port());
    // The 17 is the length of ProgramName="Lab" with its quotes. The decoded name then appears
    // literally in the menu text and the title, which are plain text, but must be escaped in the
    // label, which is rich text.
    named.replace(named.find("ProgramName=\"Lab\""), 17, "ProgramName=\"&lt;i&gt;Lab&lt;/i&gt;\"");
    startWith(named);
    QString text;
    openBox("About <i>Lab</i> ...",
            [&](QthModalRequest& r) { text = r.widget->findChild<QLabel*>("AboutText")->text(); });
    // The boxes of the loop above are still in the list, so only the last entry belongs to this
    // window.
    EXPECT_EQ(boxes.back().title, "About <i>Lab</i>");
    EXPECT_TRUE(text.startsWith("<b>&lt;i&gt;Lab&lt;/i&gt;</b>")) << text.toStdString();
}

TEST_F(WindowServicesTest, TheHardwareBoxWithoutControllerListsTheProductAndItsOptions) {
    // No server to ask, so no observer ever holds a value.
    const int port = testkit::refusedPort();
    // Expected values: 1 reads "Yes", 0 and -1 read "No", and other numbers appear in hex, so 12
    // becomes "c" and 5000 becomes "1388". hwBig must not be listed at all, although Mask with the
    // same 5000 is. The rows come sorted by name, not in the order written here.
    std::string text =
        withConditions(spec(port),
                       "<V Name=\"hwBig\" Address=\"700\" Default=\"5000\"/>"
                       "<V Name=\"HWSmall\" Address=\"701\" Default=\"12\"/>"
                       "<V Name=\"Flag\" Address=\"702\" Default=\"1\"/>"
                       "<V Name=\"Off\" Address=\"703\" Default=\"-1\"/>"
                       "<V Name=\"Zero\" Address=\"704\" Default=\"0\"/>"
                       "<V Name=\"Mask&lt;b&gt;\" Address=\"705\" Default=\"5000\"/>");
    // The 25 is the length of the whole Caption attribute with its quotes. The ampersand must come
    // out decoded in both the title and the table.
    text.replace(text.find("Caption=\"Core controller\""), 25, "Caption=\"Core &amp; Co\"");
    startWith(text);
    QStringList rows;
    QString html;
    openBox("About Hardware ...", [&](QthModalRequest& r) {
        auto* pane = r.widget->findChild<QTextBrowser*>("HardwareText");
        ASSERT_TRUE(pane);
        rows = tableRows(pane);
        html = pane->toHtml();
        EXPECT_TRUE(shoot(r.widget, "hardware-none"));
        r.clickButton("Ok");
    });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "About Core & Co");
    // The single cell of the first row leaves the second one empty.
    EXPECT_EQ(rows, (QStringList{"Core & Co",
                                 "No Controller found",
                                 "",
                                 "Data Channels:",
                                 "8",
                                 "Server:",
                                 "appserver",
                                 "Communication Port:",
                                 QString::number(port) + "/TCP",
                                 "",
                                 "",
                                 "Flag:",
                                 "Yes",
                                 "HWSmall:",
                                 "c",
                                 "Mask<b>:",
                                 "1388",
                                 "Off:",
                                 "No",
                                 "Zero:",
                                 "No",
                                 ""}))
        << rows.join(" | ").toStdString();
    EXPECT_FALSE(html.contains("<b>Co")) << html.toStdString();
}

TEST_F(WindowServicesTest, TheHardwareBoxShowsWhatTheControllerTold) {
    using Reply = testkit::FakeController::Reply;
    // The replies have to be set before the window starts, since it asks for these values as soon
    // as it connects.
    fake.setReply(360, Reply::Value, 4711);
    fake.setReply(359, Reply::Value, 0x2a);
    fake.setReply(1647, Reply::Value, 1001234);
    fake.setReply(399, Reply::Value, 0xbeef);
    startPlain();
    ASSERT_TRUE(waitConnected());
    // waitConnected() ends when the fake has read the requests, which is before the window has
    // surely taken in the answers. Opening the box too early could show it without them, so this
    // waits until all four observers hold a value from the server.
    ASSERT_TRUE(guitest::waitUntil([&] {
        int known = 0;
        for (Control* c : window->getObservers())
            if (c->hasValueFromServer() &&
                (c->address == 360 || c->address == 359 || c->address == 1647 || c->address == 399))
                ++known;
        return known == 4;
    }));
    QStringList rows;
    openBox("About Hardware ...", [&](QthModalRequest& r) {
        rows = tableRows(r.widget->findChild<QTextBrowser*>("HardwareText"));
    });
    // Skips the caption and takes seven pairs of label and value. The type and the session appear
    // in hex, 0x2a as "2a" and 0xbeef as "beef", and the serial number 1001234 is grouped as "10
    // 01 234".
    EXPECT_EQ(rows.mid(1, 14),
              (QStringList{"HW ID:", "4711", "HW Type (hex):", "2a", "Serial No:", "10 01 234",
                           "Data Channels:", "8", "Server:", "appserver", "Communication Port:",
                           QString::number(fake.port()) + "/TCP", "Session ID:", "beef"}))
        << rows.join(" | ").toStdString();
}

TEST_F(WindowServicesTest, ItsBoxesKeepDetachedDisplaysBelowThemWhileOpen) {
    startPlain();
    bool keepOnTop = true;
    DetachedDisplay plot(&keepOnTop);
    ASSERT_TRUE(plot.onTop());
    struct Case {
        QString command, title;
    };
    const std::vector<Case> cases = {
        {"About Lab ...", "About Lab"},
        {"About Hardware ...", "About Core controller"},
        {"Aliases ...", "Alias Names for Resources"},
        {"Display &Wizard", "Display Wizard"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        // Starts as false, so a command that opens no box fails the check below instead of passing
        // unnoticed.
        bool belowWhileOpen = false;
        openBox(c.command, [&](QthModalRequest& r) {
            EXPECT_EQ(r.title, c.title);
            belowWhileOpen = !plot.onTop();
        });
        EXPECT_TRUE(belowWhileOpen);
        EXPECT_TRUE(plot.onTop());
    }
}

TEST_F(WindowServicesTest, TheAliasEditorClosesWithItsOwnButtonsAndGoesAway) {
    startPlain();
    // Gives the editor an entry to list when it opens.
    window->getVStringManager()->addAlias("Amplitude", "Amp", "Lock-in");
    QPointer<QWidget> dialog;
    bool editorShown = false;
    openBox("Aliases ...", [&](QthModalRequest& r) {
        dialog = r.widget;
        editorShown = r.widget->findChild<VsAliasEditor*>() != nullptr;
        EXPECT_TRUE(r.clickButton("Ok"));
        EXPECT_EQ(static_cast<QDialog*>(r.widget)->result(), QDialog::Accepted);
    });
    EXPECT_TRUE(editorShown);
    // A null QPointer shows that the dialog was destroyed and not merely hidden. The wait keeps
    // events running, so a deferred deletion can take place. The pointer would also be null if no
    // box had opened, which editorShown rules out.
    EXPECT_TRUE(guitest::waitUntil([&] { return dialog.isNull(); }));
}

TEST_F(WindowServicesTest, TheWizardOpensTheChosenPanelForItsGroupAndNothingWhenCancelled) {
    const QString panels = root + "/panels";
    QDir().mkpath(panels);
    write(panels + "/extra.ovc",
          "<Panel Caption=\"Extra\" Datagroups=\"0\">"
          "<Widget Type=\"Label\" Caption=\"a\"/></Panel>");
    // Set before the window starts, so that the wizard looks in this folder. The panel there names
    // group 0, the specification's single group, so the wizard offers the stored file instead of
    // composing a new panel.
    setSetting("/panelSavePath", panels);
    startPlain();
    openBox("Display &Wizard", [&](QthModalRequest& r) { EXPECT_TRUE(r.clickButton("Cancel")); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(window->getPanels().isEmpty());

    openBox("Display &Wizard", [&](QthModalRequest& r) {
        auto* wizard = static_cast<DWizard*>(r.widget);
        ASSERT_FALSE(wizard->getCustomExtension());
        EXPECT_EQ(wizard->getFilename(), panels + "/extra.ovc");
        EXPECT_TRUE(r.clickButton("Ok"));
    });
    ASSERT_EQ(window->getPanels().size(), 1);
    EXPECT_EQ(window->getPanels()[0]->caption, "Extra");
    EXPECT_EQ(window->getPanels()[0]->dataGroup, 0);
}

TEST_F(WindowServicesTest, TheChannelDialogOpensAtTheTabOfAGroupOrOfAChannel) {
    std::string text = spec(fake.port());
    const std::string group = "<Group Name=\"Stream\" Id=\"0\" Trigger=\"0\"/>";
    // Two groups are needed here, as with one tab there would be nothing to switch between.
    text.replace(text.find(group), group.size(),
                 "<Group Name=\"Sweep\" Id=\"1\" Trigger=\"0\"/>"
                 "<Group Name=\"Map\" Id=\"2\" Trigger=\"0\"/>");
    startWith(text);
    ASSERT_TRUE(waitConnected());
    auto* channels = window->findChild<ChannelWidget*>();
    ASSERT_TRUE(channels);
    QTabWidget* tabs = channels->getUpperTabs();
    // Gives the group whose page is in front, or -1 when the current tab belongs to neither group.
    auto shownGroup = [&] {
        for (int g : {1, 2})
            if (tabs->currentWidget() == channels->getPageByDGroup(g)) return g;
        return -1;
    };
    window->showChannelDialogByDGroup(2);
    EXPECT_TRUE(channels->window()->isVisible());
    EXPECT_EQ(shownGroup(), 2);
    window->showChannelDialogByDGroup(1);
    EXPECT_EQ(shownGroup(), 1);

    // The server files channel 3 under group 2.
    pushAck(59, 3, 2);
    ASSERT_TRUE(guitest::waitUntil([&] {
        for (const ChannelInfo* c : channels->getChannelList())
            if (c->getChannelNo() == 3) return c->getDataGroup() == 2;
        return false;
    }));
    // The dialog is hidden and its tab still stands at group 1, so the two checks below prove that
    // the call both shows the dialog again and changes the tab.
    channels->window()->hide();
    window->showChannelDialogByChannel(3);
    EXPECT_TRUE(channels->window()->isVisible());
    EXPECT_EQ(shownGroup(), 2);
}

TEST_F(WindowServicesTest, CtrlF9HidesAndShowsTheThreeBars) {
    startPlain();
    auto bars = [&] {
        // True means hidden. isHidden() tells whether the bar itself was hidden, whatever the
        // state of the window around it.
        return std::vector<bool>{window->findChild<QToolBar*>()->isHidden(),
                                 window->menuBar()->isHidden(), window->statusBar()->isHidden()};
    };
    ASSERT_EQ(bars(), (std::vector<bool>{false, false, false}));
    QTest::keyClick(window, Qt::Key_F9, Qt::ControlModifier);
    EXPECT_EQ(bars(), (std::vector<bool>{true, true, true}));
    // F9 without Ctrl must leave the bars as they are.
    QTest::keyClick(window, Qt::Key_F9);
    EXPECT_EQ(bars(), (std::vector<bool>{true, true, true}));
    QTest::keyClick(window, Qt::Key_F9, Qt::ControlModifier);
    EXPECT_EQ(bars(), (std::vector<bool>{false, false, false}));
}

TEST_F(WindowServicesTest, TheFirmwareChordMustComeWithin200Milliseconds) {
    startPlain();
    QMenu* settings = menu(window, "&Settings");
    ASSERT_TRUE(settings);
    const QStringList before = actionTexts(settings);
    ASSERT_FALSE(before.contains("Firmware &Update"));

    QTest::keyClick(window, Qt::Key_F10, Qt::ControlModifier);
    QElapsedTimer apart;
    apart.start();
    // 250 ms is safely past the 200 ms limit, and waiting this way keeps the window's events
    // running meanwhile.
    ASSERT_TRUE(guitest::waitUntil([&] { return apart.elapsed() >= 250; }, 1000));
    QTest::keyClick(window, Qt::Key_F10, Qt::ControlModifier);
    EXPECT_EQ(actionTexts(settings), before);

    // Another key between the two presses breaks the chord.
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_F10, Qt::ControlModifier);
    EXPECT_EQ(actionTexts(settings), before);

    QTest::keyClick(window, Qt::Key_F10, Qt::ControlModifier);
    // The new entry must come at the end with all the others unchanged. The two presses before it
    // have to follow each other within the limit, so no wait belongs between them.
    EXPECT_EQ(actionTexts(settings), before + QStringList{"Firmware &Update"});
}

TEST_F(WindowServicesTest, TheSecretChordTellsWhichKeyCameFirst) {
    startPlain();
    QSignalSpy secret(window.data(), &Qtclient::secretKeyPress);
    auto chord = [&](Qt::Key first, Qt::Key second, Qt::KeyboardModifiers mods) {
        // Escape in between keeps the last key of one chord from pairing with the first key of the
        // next.
        QTest::keyClick(window, Qt::Key_Escape);
        QTest::keyClick(window, first, mods);
        QTest::keyClick(window, second, mods);
    };
    chord(Qt::Key_F11, Qt::Key_F12, Qt::ControlModifier);
    chord(Qt::Key_F12, Qt::Key_F11, Qt::ControlModifier);
    chord(Qt::Key_F11, Qt::Key_F11, Qt::ControlModifier);
    chord(Qt::Key_F11, Qt::Key_F12, Qt::ControlModifier | Qt::ShiftModifier);
    // Of the four chords only the first two count: F11 first reports 0 and F12 first reports 1.
    // The same key twice, or Shift held as well, must give no signal.
    ASSERT_EQ(secret.size(), 2);
    EXPECT_EQ(secret[0][0].toInt(), 0);
    EXPECT_EQ(secret[1][0].toInt(), 1);
}

TEST_F(WindowServicesTest, CollectBringsPanelsAndDisplaysHome) {
    startPlain();
    ASSERT_TRUE(waitConnected());
    CornerTab* tabs = window->getCentralTabs();
    std::vector<Panel*> made;
    for (const char* caption : {"Scan", "Tip", "Lock-in"}) {
        auto* p = new Panel(window, caption, nullptr, QPixmap(), tabs, QString());
        // These panels are made by hand, so the test itself has to connect them to the window's
        // signal; Collect could not reach them otherwise.
        QObject::connect(window.data(), SIGNAL(returnHome()), p, SLOT(returnHome()));
        tabs->addPage(p, caption, QIcon());
        window->panelStatus(p, false, true);
        made.push_back(p);
    }
    // The middle panel stays attached, so Collect meets a mix of both states and must leave all
    // three at home.
    made[0]->detach();
    made[2]->detach();
    bool keepOnTop = false;
    DetachedDisplay plot(&keepOnTop);
    // Brings the enabled state of Collect up to date with what is detached now. The same call is
    // needed again after collecting, before that state is read.
    window->updateWinMenu();
    QAction* collect = action(window, "Co&llect");
    ASSERT_TRUE(collect->isEnabled());
    collect->trigger();
    for (Panel* p : made) EXPECT_TRUE(p->home) << p->caption.toStdString();
    EXPECT_TRUE(plot.display->getAttached());
    window->updateWinMenu();
    EXPECT_FALSE(collect->isEnabled());
}

TEST_F(WindowServicesTest, CloseEndsTheShownPanelAndCloseAllEveryPanel) {
    startPlain();
    ASSERT_TRUE(waitConnected());
    CornerTab* tabs = window->getCentralTabs();
    // Closed panels are deleted, so the test holds them by QPointer and can see them go.
    std::vector<QPointer<Panel>> made;
    for (const char* caption : {"Scan", "Tip", "Lock-in"}) {
        auto* p = new Panel(window, caption, nullptr, QPixmap(), tabs, QString());
        // Through this connection the window learns that a panel has ended and drops it from its
        // list; the one below carries the window's "close all" to the panel.
        QObject::connect(p, SIGNAL(statusChange(Panel*, bool)), window.data(),
                         SLOT(panelStatus(Panel*, bool)));
        QObject::connect(window.data(), SIGNAL(closeDown()), p, SLOT(closeDown()));
        tabs->addPage(p, caption, QIcon());
        window->panelStatus(p, false, true);
        made.emplace_back(p);
    }
    // The middle panel is chosen, so closing the first or the last one by mistake would show.
    tabs->setCurrentWidget(made[1]);
    action(window, "&Close")->trigger();
    ASSERT_TRUE(guitest::waitUntil([&] { return made[1].isNull(); }));
    EXPECT_EQ(window->getPanels().size(), 2);
    action(window, "C&lose all")->trigger();
    EXPECT_TRUE(guitest::waitUntil([&] { return window->getPanels().isEmpty(); }));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(WindowServicesTest, DisplaysOnTopFollowsItsCommand) {
    startPlain();
    bool keepOnTop = true;
    DetachedDisplay plot(&keepOnTop);
    QAction* onTop = action(window, "Displays on &Top");
    ASSERT_TRUE(onTop);
    // The initial state is not assumed: the command is triggered twice, and the display has to
    // follow it there and back while its own option stays true.
    const bool was = onTop->isChecked();
    onTop->trigger();
    EXPECT_EQ(plot.onTop(), !was);
    onTop->trigger();
    EXPECT_EQ(plot.onTop(), was);
}

TEST(Int32ToStr, SpellsTheBytesLowestFirst) {
    struct Case {
        int value;
        QString text;
    };
    // The lowest byte comes first: 0x64636261 holds 0x61 at the bottom and so begins with "a".
    // Trailing spaces are kept, and zero gives four null characters, not an empty string. Bytes
    // from 0x80 up are sign-extended, so 0xFF becomes the character 0xffff and 0x80 becomes
    // 0xff80.
    const std::vector<Case> cases = {
        {0x64636261, "abcd"},
        {0x20202041, "A   "},
        {int(0x80FF7F41u), QString("A") + QChar(0x7f) + QChar(0xffff) + QChar(0xff80)},
        {0, QString(4, QChar(0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Qtclient::Int32ToStr(c.value), c.text);
    }
}

std::string productSpec(const std::string& name, int port) {
    std::ifstream in(std::string(PRODUCTS_DIR) + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    // Each Port attribute made of digits gets the test's port. A text without one passes through
    // unchanged, so the profile and the panel can go through here as well. A file that cannot be
    // opened gives an empty text.
    return std::regex_replace(s.str(), std::regex("Port=\"\\d+\""),
                              "Port=\"" + std::to_string(port) + "\"");
}

TEST(HardwareBoxOnTheSimulator, ShowsTheCoreControllersIdentity) {
    constexpr int startupMs = 60000;
    testkit::ScratchDir scratch;
    const QString root = QString::fromStdString(scratch.path());
    // This test has no fixture, so it redirects the settings itself, before the first QSettings
    // object is made. The block below ends that object's life, which writes the value out before
    // the window starts.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + "/config");
    {
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Korvane", "Marlo");
        s.setValue("/autostart", false);
    }
    QStringList rows;
    QthResponderScope boxes([&](QthModalRequest& r) {
        // Any other box, such as an error during start-up, fails the test and puts its text in the
        // report.
        if (r.title != "About Core controller") {
            ADD_FAILURE() << "box " << r.title.toStdString() << ": " << r.text.toStdString();
            return;
        }
        auto* pane = r.widget->findChild<QTextBrowser*>("HardwareText");
        rows = tableRows(pane);
        EXPECT_TRUE(shoot(r.widget, "hardware-core"));
    });
    // The port is picked first, because the same number must go into the server's specification
    // and into the window's.
    const int port = testkit::freePort();
    testkit::ChildServer server{APPSERVER_PATH};
    server.writeFile("core.qdx", productSpec("core.qdx", port));
    ASSERT_TRUE(server.start({"--findsim", "--nonet", "--pspec=core.qdx"}));
    ASSERT_EQ(server.port(0, startupMs), port) << server.output();

    const QString program = root + "/prog";
    QDir().mkpath(program);
    // The product specification's AutoLoad profile and its panel beside it, as run.sh puts them.
    for (const char* name : {"core.qdx", "core.ovp", "core.ovc"}) {
        QFile f(program + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(productSpec(name, port).c_str());
    }
    Qtclient::setProgram(program + "/panelclient", {"panelclient"});
    QPointer<Qtclient> window = new Qtclient;
    window->show();
    // Being connected is not enough: the box takes the hardware ID from the observer of 360, and
    // before that has its value the box could not show it.
    ASSERT_TRUE(guitest::waitUntil(
        [&] {
            if (!window->connectedNow()) return false;
            for (Control* c : window->getObservers())
                if (c->address == 360 && c->hasValueFromServer()) return true;
            return false;
        },
        startupMs));
    window->aboutCtrl();
    // Must be an ASSERT, since the lines below index into the list, which stays empty if the box
    // never opened.
    ASSERT_GE(rows.size(), 3);
    EXPECT_EQ(rows[0], "Core controller");
    EXPECT_EQ(rows[1], "HW ID:");
    EXPECT_FALSE(rows.contains("No Controller found"));
    EXPECT_TRUE(rows.contains("appserver")) << rows.join(" | ").toStdString();
    // No fixture cleans up here, so the window is shut down by hand while the server, destroyed at
    // the end of the test, is still running.
    window->quit(true);
    delete window;
}

}  // namespace

// A panel the wizard writes for a group opens with its plug-in, and the next wizard
// for that group finds it.
TEST_F(WindowServicesTest, AWizardsPanelOpensWithItsPlugInAndIsNotOfferedAsNewAgain) {
    const QString panels = root + "/panels";
    QDir().mkpath(panels);
    setSetting("/panelSavePath", panels);
    std::string text = spec(fake.port());
    const std::string group = "<Group Name=\"Stream\" Id=\"0\" Trigger=\"0\"/>";
    text.replace(text.find(group), group.size(),
                 "<Group Name=\"Stream\" Id=\"0\" Trigger=\"0\"/>"
                 "<Group Name=\"Lines\" Id=\"4\" Trigger=\"0\"/>");
    startWith(text);
    openBox("Display &Wizard", [&](QthModalRequest& r) {
        auto* w = static_cast<DWizard*>(r.widget);
        const int at = w->getGroupChoice()->findText("Lines");
        ASSERT_GE(at, 0);
        w->getGroupChoice()->setCurrentIndex(at);
        // Setting the index from code does not make a combo box emit activated(), as a user's
        // choice would, so the handler is called outright. The dialog is then sure to reflect the
        // chosen group.
        w->onChanEditorChange();
        // No stored panel covers the group "Lines" yet, so the wizard has to offer composing one.
        ASSERT_TRUE(w->getCustomExtension());
        auto* tree = w->getChainEditor()->findChild<QTreeWidget*>();
        // The search is recursive because the entry may sit below a parent item. The editor's
        // "add" then works on the current item, so that is set first.
        auto hits = tree->findItems("Line Display", Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_FALSE(hits.isEmpty());
        tree->setCurrentItem(hits.first());
        QMetaObject::invokeMethod(w->getChainEditor(), "add");
        w->getNameEdit()->setText("Composed");
        EXPECT_TRUE(r.clickButton("Ok"));
    });
    ASSERT_EQ(window->getPanels().size(), 1);
    EXPECT_EQ(window->getPanels()[0]->caption, "Composed");
    // The panel composed for group 4 carries no group of its own, so its display is identified by
    // the plug-in names below.
    EXPECT_EQ(window->getPanels()[0]->dataGroup, -1);
    QStringList plugins;
    for (ViewPage* v : window->getPanels()[0]->findChildren<ViewPage*>())
        plugins << v->getPlugins();
    EXPECT_EQ(plugins, QStringList{"Line Display"}) << plugins.join(",").toStdString();
    openBox("Display &Wizard", [&](QthModalRequest& r) {
        auto* w = static_cast<DWizard*>(r.widget);
        w->getGroupChoice()->setCurrentIndex(w->getGroupChoice()->findText("Lines"));
        w->onChanEditorChange();
        // The same choice now leads to the stored file, named after the text typed in the first
        // wizard, instead of to composing another panel.
        EXPECT_FALSE(w->getCustomExtension());
        EXPECT_EQ(w->getFilename(), panels + "/Composed.ovc");
        r.clickButton("Cancel");
    });
}

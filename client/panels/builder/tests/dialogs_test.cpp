// How a panel dialog opens (its button, a menu entry, the server's first
// telegram, its panel's closing, a telegram, a condition) and the main window's
// actions.

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <memory>

#include "base/error.h"
#include "client/panels/builder/tests/builderclient.h"
#include "client/panels/condition.h"
#include "client/panels/panel.h"
#include "util/evaluator.h"
#include "util/tests/guitest.h"

namespace {

// Each test calls start(), builds a dialog with setup(), and then clicks, triggers a menu entry or
// sends acknowledgements to see whether the dialog opens. The window comes from the base fixture;
// the panel, the latest dialog and the widget that holds its button are kept here.
class Dialogs : public BuilderClient {
protected:
    // Hides the base start() to add the variable Mode on address 800. Conditions can then refer to
    // Mode, and ack(800, 0, value) changes it.
    void start() {
        Spec spec;
        spec.extra = "<Conditions><Var Name=\"Mode\" Address=\"800\"/></Conditions>";
        BuilderClient::start(spec);
        // The flag is static and so common to all panel dialogs; the tests expect dialogs to pop
        // up and must not begin before it is set.
        ASSERT_TRUE(guitest::waitUntil([] { return PanelDialog::_popupEnabled; }));
        panel = makePanel();
        host = std::make_unique<QWidget>();
    }
    // The host goes first with the buttons placed in it, then the panel. A test that has deleted
    // the panel itself must set the pointer to null, which delete ignores.
    ~Dialogs() override {
        host.reset();
        delete panel;
    }
    // A dialog of the panel set up from a "Dialog" element with these attributes.
    QPushButton* setup(const std::string& attributes, const QString& caption = "Scope") {
        // A further call just points dialog at the new one; an earlier dialog stays until it or
        // the panel is deleted.
        dialog = new PanelDialog(panel, false, 0, 0, nullptr);
        // Returns the button made in the host, or null when the Popup words call for no button.
        return window->setupDialog(dialog, element("<Dialog " + attributes + "/>"), caption,
                                   host.get(), panel);
    }
    // The menus holding an entry with text, by title.
    QStringList menusWith(const QString& text) {
        // Gets one title per matching entry, so a menu with the entry twice is listed twice.
        // Titles keep their mnemonic mark, as in "&File".
        QStringList titles;
        for (QAction* m : window->menuBar()->actions())
            if (m->menu())
                for (QAction* a : m->menu()->actions())
                    if (a->text() == text) titles << m->text();
        return titles;
    }
    // The title must include the mnemonic mark, as in "&Displays"; null if there is no such menu.
    QMenu* menu(const QString& title) {
        for (QAction* m : window->menuBar()->actions())
            if (m->text() == title) return m->menu();
        return nullptr;
    }

    Panel* panel = nullptr;
    PanelDialog* dialog = nullptr;
    std::unique_ptr<QWidget> host;
};

TEST_F(Dialogs, WithoutPopupAButtonInThePanelOpensIt) {
    start();
    QPushButton* button = setup("");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), "Scope");
    EXPECT_EQ(button->parentWidget(), host.get());
    EXPECT_EQ(dialog->windowTitle(), "Scope");
    EXPECT_TRUE(menusWith("Scope").isEmpty());
    button->click();
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(Dialogs, AnIconMakesASquareButtonWithThatPicture) {
    start();
    QPushButton* button = setup(R"(Icon="scanner.xpm")");
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->icon().isNull());
    // Equal minimum and maximum sizes mean that a layout can't stretch the button out of its
    // square.
    EXPECT_EQ(button->minimumSize(), button->maximumSize());
    EXPECT_EQ(button->width(), button->height());
    // A name that finds no picture leaves the button as it is.
    QPushButton* plain = setup(R"(Icon="no-such-picture.xpm")");
    EXPECT_TRUE(plain->icon().isNull());
}

TEST_F(Dialogs, AHiddenTelegramDialogShowsItsButtonOnValuesAndPopsUpOnZero) {
    start();
    QPushButton* button = setup(R"(Popup="Hidden,Telegram" Address="900")");
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isHidden());
    // The element names no index, so the dialog listens to index 0 and ignores this value for
    // index 1.
    ack(900, 1, 5);
    EXPECT_TRUE(button->isHidden());
    // A value other than 0 brings up the button alone; the 0 below opens the dialog and hides the
    // button again.
    ack(900, 0, 5);
    EXPECT_FALSE(button->isHidden());
    EXPECT_FALSE(dialog->isVisible());
    ack(900, 0, 0);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(button->isHidden());
}

TEST_F(Dialogs, ATelegramDialogTakesItsConditionAndAnIndexFromFormulas) {
    start();
    EXPECT_EQ(setup(R"(Popup="Telegram" Address="$+(900, 1)$" Index="2" PopupCond=">4")"), nullptr);
    // The formula gives address 901. The value 4 does not meet ">4", while 5 on the same index
    // does.
    ack(901, 2, 4);
    EXPECT_FALSE(dialog->isVisible());
    ack(901, 2, 5);
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(Dialogs, MenuWordsAddAnEntryToTheFirstMenuNamed) {
    start();
    struct Case {
        std::string popup;
        QStringList menus;
    };
    // Menu names are compared without the mnemonic mark, wherever it stands: Server finds
    // "Ser&ver", but a name written with the mark finds nothing. Of several Menu words the first
    // decides, so the Help menu gets no entry. Button can be combined with a menu and gives both.
    const std::vector<Case> cases = {
        {"Menu:Displays", {"&Displays"}},
        {"Menu:&Displays", {}},
        {"Menu:File Menu:Help", {"&File"}},
        {"Button Menu:Server", {"Ser&ver"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.popup);
        QPushButton* button = setup("Popup=\"" + c.popup + "\"", "Scope");
        EXPECT_EQ(button != nullptr, c.popup.find("Button") != std::string::npos);
        EXPECT_EQ(menusWith("Scope"), c.menus);
        if (!c.menus.isEmpty()) {
            ASSERT_TRUE(dialog->getAction());
            dialog->getAction()->trigger();
            EXPECT_TRUE(dialog->isVisible());
        }
        // The entry goes with its dialog.
        delete dialog;
        // Null in the cases without the word Button, where this does nothing.
        delete button;
        EXPECT_TRUE(menusWith("Scope").isEmpty());
    }
}

TEST_F(Dialogs, AConditionDialogOpensOnEveryChangeAndDiesWithItsPanel) {
    start();
    // Conditions are counted relative to this number, as the window may already hold some.
    const int before = window->getConditions().size();
    EXPECT_EQ(setup(R"(Popup="Condition" PopupCond="$==(Mode, 1)$")"), nullptr);
    EXPECT_EQ(window->getConditions().size(), before + 1);
    EXPECT_FALSE(dialog->isVisible());
    ack(800, 0, 1);
    EXPECT_TRUE(dialog->isVisible());
    dialog->hide();
    // The condition turns false here and the dialog opens all the same: what counts is the change,
    // not the result. Sending 0 once more below changes nothing, so the dialog stays hidden. It is
    // hidden before each step so that being visible proves a new opening.
    ack(800, 0, 0);
    EXPECT_TRUE(dialog->isVisible());
    dialog->hide();
    ack(800, 0, 0);
    EXPECT_FALSE(dialog->isVisible());

    // Without a text there is no condition and nothing opens the dialog.
    setup(R"(Popup="Condition")");
    EXPECT_EQ(window->getConditions().size(), before + 1);
    // The panel takes the dialog along, and with it the condition, so the count falls back to
    // where it began.
    delete panel;
    // Keeps the fixture's destructor from deleting the panel a second time.
    panel = nullptr;
    EXPECT_EQ(window->getConditions().size(), before);
}

TEST_F(Dialogs, AConditionThatCannotBeComputedIsAnErrorAtItsElement) {
    start();
    const int before = window->getConditions().size();
    // The first formula lacks an operand, the second calls a function that does not exist.
    for (const char* cond : {"$+(1)$", "nosuch(Mode)"}) {
        SCOPED_TRACE(cond);
        try {
            setup(std::string("Popup=\"Condition\"\nPopupCond=\"") + cond + "\"");
            ADD_FAILURE() << "no error";
        } catch (const XmlError& e) {
            // rfind() from position 0 can match just at the start, so this tests the prefix.
            EXPECT_EQ(e.message.rfind("panel.ovc line 1: ", 0), 0u) << e.message;
            // Placed once.
            EXPECT_EQ(e.message.find(" line ", 10), std::string::npos) << e.message;
        }
    }
    // A failed setup must not leave its condition behind in the window.
    EXPECT_EQ(window->getConditions().size(), before);
}

TEST_F(Dialogs, AConnectDialogOpensOnTheServersFirstTelegramOfEachConnection) {
    start();
    // The server has spoken before the dialog is set up, so setup() itself has to open it; waiting
    // for the next telegram would miss this connection.
    ack(1, 0, 0);
    setup(R"(Popup="Connect")");
    EXPECT_TRUE(dialog->isVisible());
    dialog->hide();
    // The spy must exist before the connection is cut, or it could miss the signal of the new one.
    QSignalSpy responding(window.data(), &Qtclient::serverResponding);
    fake.closeClient();
    ASSERT_TRUE(guitest::waitUntil([&] { return responding.count() > 0; }, 10000));
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(Dialogs, ACloseDialogRunsModallyWhenItsPanelCloses) {
    start();
    setup(R"(Popup="Close")", "Last words");
    EXPECT_TRUE(boxes.empty());
    // The dialog is run within this call, so boxes can be compared right after it without waiting.
    panel->announceClosing();
    EXPECT_EQ(boxes, (std::vector<QString>{"Last words"}));
}

TEST_F(Dialogs, ActionsFollowToggledForABoolSlotAndTriggeredElse) {
    start();
    // An XPM picture of two by two pixels with one colour and one character per pixel.
    static const char* const dot[] = {"2 2 1 1", "x c #000000", "xx", "xx"};
    // The bool in the slot's signature makes the action checkable and ties the slot to toggled, so
    // setChecked() below reaches it without a click.
    QAction* events = window->mkAction(QStringLiteral("Events"), QStringLiteral("Data events"),
                                       "enableEvents(bool)", dot, QStringLiteral("Ctrl+E"));
    EXPECT_TRUE(events->isCheckable());
    EXPECT_EQ(events->toolTip(), "Data events");
    EXPECT_EQ(events->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    EXPECT_FALSE(events->icon().isNull());
    events->setChecked(true);
    // The slot's effect is seen at the server: switching events on sets address 326 to 1.
    EXPECT_TRUE(guitest::waitForTelegram(fake, [](const UcTelegram& t) {
        return t.OpCode == UC_SET && t.Addr == 326 && t.Data[0] == 1;
    }));

    // A slot without a bool gives a plain action tied to triggered; the empty shortcut and the
    // null picture are left out.
    QAction* close =
        window->mkAction(QStringLiteral("Close all"), QString(), "closeAll()", nullptr);
    EXPECT_FALSE(close->isCheckable());
    EXPECT_TRUE(close->shortcut().isEmpty());
    EXPECT_TRUE(close->icon().isNull());
    QSignalSpy closing(window.data(), &Qtclient::closeDown);
    close->trigger();
    EXPECT_EQ(closing.count(), 1);
}

TEST_F(Dialogs, AScreenshotOfTheDisplaysMenuWithADialogEntry) {
    start();
    setup(R"(Popup="Menu:Displays" Icon="scanner.xpm")", "Scanner Settings");
    window->resize(600, 350);
    QMenu* displays = menu(QStringLiteral("&Displays"));
    ASSERT_TRUE(displays);
    QAction* title = displays->menuAction();
    // The lower left corner of the menu's title in window coordinates, used both to open the menu
    // there and to paint it into the picture.
    const QPoint at =
        window->menuBar()->mapTo(window, window->menuBar()->actionGeometry(title).bottomLeft());
    displays->popup(window->mapToGlobal(at));
    ASSERT_TRUE(guitest::waitUntil([&] { return displays->isVisible(); }));
    // An open menu is a window of its own and missing from the main window's picture, so it is
    // grabbed separately and painted in at the place where it opened.
    QImage shot = window->grab().toImage();
    QPainter painter(&shot);
    painter.drawImage(at, displays->grab().toImage());
    // Painting has to be finished before the image is saved.
    painter.end();
    displays->hide();
    EXPECT_TRUE(guitest::saveScreenshot(shot, QStringLiteral("dialog-menu")));
}

}  // namespace

/*
 * Exercises panels, their dialogs, the tab widget and the drawer with real widgets and hand-built
 * telegrams. The dispatch tests send acknowledgements through Panel::ackTel and follow them to
 * controls and dialogs; the later groups move panels between tab and window, close them and slide
 * drawers. Modal dialogs are answered by a responder that has to be in scope before the dialog
 * runs. Deletion and some returns to the tab widget happen in the event loop, so these tests wait
 * for them instead of checking at once.
 */
#include "client/panels/panel.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "base/telegram.h"
#include "base/testkit/fakecontroller.h"
#include "client/controls/control.h"
#include "client/controls/tests/clientharness.h"
#include "client/panels/condition.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"

namespace {

std::vector<int32_t> ack(int address, int index, std::vector<int32_t> values) {
    std::vector<int32_t> w = {0, UC_ACK, address, index, 0, UC_REASON_OK};
    w.insert(w.end(), values.begin(), values.end());
    // The first word holds the length in bytes without itself: one value makes 7 words, 28 bytes,
    // so 24 is written. This is the "len 24" the logs show.
    w[0] = static_cast<int32_t>(w.size() * 4 - 4);
    return w;
}

// The telegram is a view of the vector's own words, so the vector must outlive the call and must
// not grow meanwhile.
UcAckTelegram* tel(std::vector<int32_t>& words) {
    return reinterpret_cast<UcAckTelegram*>(words.data());
}

// A control that writes what reached it into a shared log.
struct Logged : Control {
    Logged(QWidget* parent, std::vector<std::string>* log, std::string tag, int address, int index)
        : Control(parent, QString()) {
        // The parameters hide the members of the same name, hence this->. A control answers only
        // telegrams that match both values.
        this->address = address;
        this->index = index;
        connect(this, &Control::ackd,
                [log, tag](int v) { log->push_back(tag + "=" + std::to_string(v)); });
        connect(this, &Control::ackdl, [log, tag](const QString&, int, int len, int*) {
            log->push_back(tag + " len " + std::to_string(len));
        });
    }
};

// A main window with the tab widget and panels in it, as the client holds them.
struct Client {
    Client() {
        window.resize(600, 400);
        // The tab widget keeps the address of ask, so a test can change c.ask later and the next
        // close sees it.
        tabs = new CornerTab(&window, &ask);
        window.setCentralWidget(tabs);
    }
    Panel* addPanel(const QString& caption, bool withContent = true) {
        // The main window is the parent and no file is given; the pixmap is empty, so the panel
        // has no icon of its own.
        auto* p = new Panel(&window, caption, nullptr, QPixmap(), tabs, caption + ".ovc");
        if (withContent) {
            auto* grid = new QGridLayout(p);
            grid->addWidget(new QLabel("Setpoint", p), 0, 0);
            grid->addWidget(new QSpinBox(p), 0, 1);
            grid->addWidget(new QLabel("Gain", p), 1, 0);
            grid->addWidget(new QLineEdit("1.25", p), 1, 1);
        }
        tabs->addPage(p, caption, QIcon());
        return p;
    }
    // Declared before the window, and therefore destroyed after it and the tab widget that points
    // here.
    bool ask = true;
    QMainWindow window;
    CornerTab* tabs;
};

}  // namespace

// ---- dispatch ----

TEST(PanelDispatch, ControlsInRegistrationOrderThenDialogs) {
    Panel panel(nullptr, "P", nullptr, QPixmap(), nullptr, QString());
    std::vector<std::string> log;
    auto* a = new Logged(&panel, &log, "a", 100, 0);
    auto* b = new Logged(&panel, &log, "b", 100, 1);
    auto* far = new Logged(&panel, &log, "far", 200, 0);
    // The index given at registration does not match b's own index 1. The telegram with index 1
    // still reaches b, while a, registered under the same address but holding index 0, stays
    // silent.
    panel.addControl(100, 0, b);
    panel.addControl(100, 0, a);
    panel.addControl(100, 0, b);  // twice: told twice
    panel.addControl(200, 0, far);
    auto* dialog = new PanelDialog(&panel, false, 0, 0, nullptr);
    dialog->setPopupMsg(100, 1);
    panel.addDialog(100, 0, dialog);
    // Runs while the controls are being told; the dialog must still be hidden then, which shows
    // that dialogs come after controls.
    QObject::connect(b, &Control::ackd, dialog, [&] { EXPECT_FALSE(dialog->isVisible()); });

    auto t = ack(100, 1, {4});
    panel.ackTel(tel(t));
    EXPECT_EQ(log, (std::vector<std::string>{"b=4", "b len 24", "b=4", "b len 24"}));
    EXPECT_TRUE(dialog->isVisible());
    dialog->hide();
    log.clear();
    // Nobody is registered for address 300, so the telegram has to pass without any effect.
    auto none = ack(300, 0, {4});
    panel.ackTel(tel(none));
    EXPECT_TRUE(log.empty());
}

TEST(PanelDispatch, DestroyedReceiversHearNothing) {
    Panel panel(nullptr, "P", nullptr, QPixmap(), nullptr, QString());
    std::vector<std::string> log;
    auto* first = new Logged(&panel, &log, "first", 100, 0);
    auto* doomed = new Logged(&panel, &log, "doomed", 100, 0);
    auto* last = new Logged(&panel, &log, "last", 100, 0);
    for (Control* c :
         {static_cast<Control*>(first), static_cast<Control*>(doomed), static_cast<Control*>(last)})
        panel.addControl(100, 0, c);
    // A second address for the same control, to show that its destruction clears every list and
    // not just the one being dispatched.
    panel.addControl(101, 0, doomed);
    auto* dialog = new PanelDialog(&panel, false, 0, 0, nullptr);
    dialog->setPopupMsg(100, 0);
    panel.addDialog(100, 0, dialog);
    // Deleted outside a dispatch, so it must leave the list before the telegram is sent.
    delete dialog;

    // The first control's answer deletes a later one in the middle of the dispatch.
    QObject::connect(first, &Control::ackd, &panel, [&] { delete doomed; });
    auto t = ack(100, 0, {1});
    panel.ackTel(tel(t));
    EXPECT_EQ(log, (std::vector<std::string>{"first=1", "first len 24", "last=1", "last len 24"}));
    // Only first and last remain once the dispatch is over; the place of the deleted control must
    // not be kept as a null entry.
    EXPECT_EQ(panel.getReceivers()[100].controls.size(), 2);
    EXPECT_TRUE(panel.getReceivers()[100].dialogs.isEmpty());
    EXPECT_TRUE(panel.getReceivers()[101].controls.isEmpty());
    log.clear();
    auto other = ack(101, 0, {1});
    panel.ackTel(tel(other));
    EXPECT_TRUE(log.empty());
}

TEST(PanelDispatch, PanelGoesBeforeItsControls) {
    auto* panel = new Panel(nullptr, "P", nullptr, QPixmap(), nullptr, QString());
    std::vector<std::string> log;
    panel->addControl(100, 0, new Logged(panel, &log, "c", 100, 0));
    panel->addDialog(100, 0, new PanelDialog(panel, false, 0, 0, nullptr));
    // QWidget's destructor deletes the children when Panel's own members are already destroyed. A
    // child's end that still led to forgetReceiver would work on a dead hash.
    delete panel;  // its children go after it and must not call back into it
}

// ---- telegram dialogs ----

class TelegramDialog : public ::testing::Test {
protected:
    // One dialog listens to two pairs: address 500 with index 2 pops it up, address 501 with index
    // 0 shows or hides the button. Both must be registered with the panel, since setPopupMsg and
    // setShowBtnMsg only tell the dialog what to look for.
    TelegramDialog() : panel(nullptr, "P", nullptr, QPixmap(), nullptr, QString()) {
        dialog = new PanelDialog(&panel, false, 1, 1, &grid);
        dialog->setPopupMsg(500, 2);
        dialog->setShowBtnMsg(501, 0);
        button = new QPushButton("Open", &panel);
        dialog->setButton(button);
        panel.addDialog(500, 2, dialog);
        panel.addDialog(501, 0, dialog);
        PanelDialog::_popupEnabled = true;
    }
    // The flag is static and shared by all dialogs, so a test that clears it must not leave it
    // cleared for the next one, even when it stops early.
    ~TelegramDialog() override { PanelDialog::_popupEnabled = true; }
    void send(int address, int index, int value) {
        auto t = ack(address, index, {value});
        panel.ackTel(tel(t));
    }
    void clickClose() {
        // Found by its text, because the dialog makes this button itself and hands out no pointer
        // to it.
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == "Close") QTest::mouseClick(b, Qt::LeftButton);
    }
    Panel panel;
    PanelDialog* dialog;
    QGridLayout* grid = nullptr;
    QPushButton* button;
};

TEST_F(TelegramDialog, PopsUpOnceUntilClosedWithItsButton) {
    // No control is given, so the condition judges the telegram's value: 1 fails and 0 passes.
    dialog->setCondition(nullptr, "==0");
    send(500, 2, 1);
    EXPECT_FALSE(dialog->isVisible());
    send(500, 3, 0);  // other index
    EXPECT_FALSE(dialog->isVisible());
    send(500, 2, 0);
    EXPECT_TRUE(dialog->isVisible());
    dialog->hide();  // closed another way: still counts as shown
    send(500, 2, 0);
    EXPECT_FALSE(dialog->isVisible());
    // Made visible by hand only so that "Close" can be clicked. The click, unlike hide(), re-arms
    // the dialog, and the next matching telegram pops it up again.
    dialog->show();
    clickClose();
    EXPECT_FALSE(dialog->isVisible());
    send(500, 2, 0);
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(TelegramDialog, WhileDisabledOnlyRemembersAndPopsUpWhenEnabled) {
    dialog->setCondition(nullptr, "==0");
    // Pops the dialog up, which marks it as shown; from here a further telegram would be ignored
    // until it is re-armed.
    send(500, 2, 0);
    dialog->hide();
    PanelDialog::_popupEnabled = false;
    // Clears the shown mark. The telegram after it passes the condition but finds popups disabled,
    // so it is kept as pending, and the second enablePopup() shows the dialog and clears the
    // pending mark.
    dialog->enablePopup();  // re-armed; nothing pending
    EXPECT_FALSE(dialog->isVisible());
    send(500, 2, 0);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(dialog->isPending());
    PanelDialog::_popupEnabled = true;
    dialog->enablePopup();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isPending());
}

TEST_F(TelegramDialog, ButtonPairShowsOrHidesTheButton) {
    // A child of a hidden panel is never visible, so without this the checks on the button would
    // say nothing.
    panel.show();
    send(501, 0, 0);
    EXPECT_FALSE(button->isVisible());
    send(501, 0, 7);
    EXPECT_TRUE(button->isVisible());
    send(501, 1, 0);  // other index
    EXPECT_TRUE(button->isVisible());
}

TEST_F(TelegramDialog, AckWithoutValueWordChangesNothing) {
    panel.show();
    // A full value word needs a length of 24. Lengths 16 and 20 end before it and 22 cuts it in
    // half, so none of the three carries a value.
    for (int len : {16, 20, 22}) {
        SCOPED_TRACE(len);
        for (int address : {500, 501}) {
            std::vector<int32_t> t = {len, UC_ACK, address, address == 500 ? 2 : 0, 0, 0, 0};
            // Cuts the words to the stated length plus the length word, rounded up: 16 gives 5
            // words, 20 gives 6 and 22 gives 7. The words are zero, so reading the incomplete
            // value as 0 would hide the button and fail the test.
            t.resize((len + 4 + 3) / 4);
            panel.ackTel(tel(t));
        }
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_TRUE(button->isVisible());
    }
}

TEST_F(TelegramDialog, ConditionsOnControlsDecideManualPopups) {
    // No conditions: every popup() shows it.
    dialog->popup();
    EXPECT_TRUE(dialog->isVisible());
    dialog->popup(false);
    EXPECT_FALSE(dialog->isVisible());
    dialog->popup();
    EXPECT_TRUE(dialog->isVisible());
    dialog->popup(false);

    // With a condition bound to a control, popup() depends on what that control holds: no value
    // yet lets it through, 0 fails "==1", and 1 passes.
    Control control(nullptr, QString());
    dialog->setCondition(&control, "==1");
    dialog->setCondition(&control, "what");  // no comparison: made and dropped
    EXPECT_EQ(dialog->getConditions().size(), 1);
    dialog->popup();
    EXPECT_TRUE(dialog->isVisible());  // the control holds no value yet
    dialog->popup(false);
    control.setValue(0, false);
    dialog->popup();
    EXPECT_FALSE(dialog->isVisible());
    control.setValue(1, false);
    dialog->popup();
    EXPECT_TRUE(dialog->isVisible());
    // A control-bound condition does not answer telegram values.
    dialog->popup(false);
    // The telegram's 1 equals the condition's number and the control holds 1 as well, yet the
    // dialog stays hidden.
    send(500, 2, 1);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(TelegramDialog, ModalRunGoesThroughTheSeam) {
    QLabel* label = new QLabel("Really?", dialog);
    grid->addWidget(label, 0, 0);
    int runs = 0;
    // Takes the user's place: popupModal() returns only when the dialog is closed, so the
    // responder has to click "Close" from within the run.
    QthResponderScope scope([&](QthModalRequest& r) {
        ++runs;
        EXPECT_EQ(r.widget, dialog);
        EXPECT_TRUE(r.choices.contains("Close"));
        EXPECT_TRUE(r.clickButton("Close"));
    });
    dialog->popupModal();
    EXPECT_EQ(runs, 1);
    Control control(nullptr, QString());
    // 0 fails "!=0", so the second popupModal() must return without running the dialog and runs
    // stays at 1.
    control.setValue(0, false);
    dialog->setCondition(&control, "!=0");
    dialog->popupModal();
    EXPECT_EQ(runs, 1);
}

TEST_F(TelegramDialog, OwnsItsActionAndLayout) {
    // The actions have no parent, so only the dialog can delete them; the QPointers turn null when
    // it does. The first goes when it is replaced, the second with the dialog.
    QPointer<QAction> first = new QAction("Show");
    dialog->setAction(first);
    QPointer<QAction> second = new QAction("Show");
    dialog->setAction(second);
    EXPECT_TRUE(first.isNull());
    delete dialog;
    EXPECT_TRUE(second.isNull());
}

TEST(PanelDialogLayout, GridAndCloseButtonFollowMarginAndSpacing) {
    QGridLayout* grid = nullptr;
    PanelDialog d(nullptr, true, 2, 3, &grid);
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(d.isModal());
    EXPECT_FALSE(d.windowFlags() & Qt::WindowContextHelpButtonHint);
    auto* box = qobject_cast<QVBoxLayout*>(d.layout());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->contentsMargins(), QMargins(11, 11, 11, 11));
    EXPECT_EQ(box->spacing(), 14);
    EXPECT_EQ(grid->spacing(), 6);
    EXPECT_EQ(grid->contentsMargins(), QMargins(0, 0, 0, 0));
    auto buttons = d.findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), "Close");
    // An auto-default button in a QDialog is pressed by Enter, so finishing an entry in a field
    // would close the dialog. Without a focus policy the button also stays out of the tab order.
    EXPECT_FALSE(buttons[0]->autoDefault());
    EXPECT_EQ(buttons[0]->focusPolicy(), Qt::NoFocus);
}

TEST(PanelDialogLayout, Screenshot) {
    QMainWindow window;
    window.resize(500, 400);
    window.show();
    QGridLayout* grid = nullptr;
    // Spacing 3 makes a grid spacing of 6, the room a label needs beside its field.
    PanelDialog d(&window, false, 1, 3, &grid);
    d.setWindowTitle("Feedback");
    const char* rows[][2] = {{"Setpoint", "2.50 nA"}, {"Gain", "1.25"}, {"Time constant", "20 ms"}};
    for (int r = 0; r < 3; ++r) {
        grid->addWidget(new QLabel(rows[r][0], &d), r, 0);
        grid->addWidget(new QLineEdit(rows[r][1], &d), r, 1);
    }
    d.popup();
    ASSERT_TRUE(guitest::waitUntil([&] { return d.isVisible(); }));
    // Centred on the window.
    const QPoint centre =
        window.mapToGlobal(QPoint((window.width() - 1) / 2, (window.height() - 1) / 2));
    // Halves are taken as (n - 1) / 2, the way QRect::center() does: a window 500 wide has its
    // centre at 249. Using n / 2 here could put the expected position one pixel off.
    const QSize hint = d.sizeHint();
    EXPECT_EQ(d.pos(), centre - QPoint((hint.width() - 1) / 2, (hint.height() - 1) / 2));
    EXPECT_TRUE(guitest::saveScreenshot(&d, "panel-dialog"));
    const QStringList cramped = guitest::textFitProblems(&d);
    EXPECT_TRUE(cramped.isEmpty()) << qPrintable(cramped.join('\n'));
}

// ---- the tab widget ----

TEST(CornerTab, TabBarOnlyWithTwoPagesAndHintsWithoutIt) {
    Client c;
    Panel* first = c.addPanel("One");
    // The window is not shown in this test, so isVisible() would be false either way; isHidden()
    // tells whether the bar itself was hidden.
    EXPECT_TRUE(c.tabs->tabBar()->isHidden());
    const QSize oneHint = c.tabs->sizeHint();
    const QSize oneMin = c.tabs->minimumSizeHint();
    Panel* second = c.addPanel("Two");
    EXPECT_FALSE(c.tabs->tabBar()->isHidden());
    EXPECT_EQ(c.tabs->currentWidget(), second);
    // Both pages have the same content, so the two hints may differ by the bar's height and
    // nothing else.
    const int bar = c.tabs->tabBar()->sizeHint().height();
    EXPECT_EQ(c.tabs->sizeHint().height() - oneHint.height(), bar);
    EXPECT_EQ(c.tabs->minimumSizeHint().height() - oneMin.height(), bar);
    c.tabs->removePage(first);
    EXPECT_TRUE(c.tabs->tabBar()->isHidden());
    // An index past the end and the -1 that Qt reports when no page is current must both be
    // ignored, with the remaining page kept.
    c.tabs->closePage(5);  // no such page
    c.tabs->newTopPage(-1);
    EXPECT_EQ(c.tabs->count(), 1);
}

TEST(CornerTab, ClosingTheMainPanelAsks) {
    // The question comes only when asking is on and the page is either the main panel or the last
    // one left. An empty answer means the box is shown but no button is clicked, which has to
    // count as a refusal.
    struct Case {
        const char* what;
        bool ask;
        bool mainPanel;
        int pages;
        const char* answer;  // null: no question expected
        bool closed;
    } cases[] = {
        {"only page, Cancel", true, false, 1, "Cancel", false},
        {"only page, box closed", true, false, 1, "", false},
        {"only page, Close", true, false, 1, "Close", true},
        {"main panel of two", true, true, 2, "Cancel", false},
        {"plain page of two", true, false, 2, nullptr, true},
        {"not asked", false, true, 1, nullptr, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Client c;
        c.ask = k.ask;
        // Added first, because a new page becomes the current one and closeTopPage() has to hit
        // "Main".
        if (k.pages == 2) c.addPanel("Other");
        QPointer<Panel> p = c.addPanel("Main");
        p->mainPanel = k.mainPanel;
        int asked = 0;
        QthResponderScope scope([&](QthModalRequest& r) {
            ++asked;
            EXPECT_EQ(r.kind, QthModalRequest::MessageBox);
            EXPECT_EQ(r.title, "Close Main Pannel");
            EXPECT_EQ(r.text, "Do you really want to close the main panel?");
            QStringList choices = r.choices;
            choices.sort();
            EXPECT_EQ(choices, (QStringList{"Cancel", "Close"}));
            if (k.answer && *k.answer) r.clickButton(k.answer);
        });
        QSignalSpy closing(p.data(), &Panel::closing);
        c.tabs->closeTopPage();
        EXPECT_EQ(asked, k.answer ? 1 : 0);
        // A closed panel is deleted from the event loop, so its end is awaited. For a refused
        // close this holds at once, and the short wait after it gives a wrongly scheduled deletion
        // time to show.
        EXPECT_TRUE(guitest::waitUntil([&] { return p.isNull() == k.closed; }));
        QTest::qWait(5);
        EXPECT_EQ(p.isNull(), k.closed);
        EXPECT_EQ(c.tabs->count(), k.pages - (k.closed ? 1 : 0));
        // A refused close must not announce itself, or the panel's closing dialogs would run
        // although it stays open.
        EXPECT_EQ(closing.count(), k.closed ? 1 : 0);
    }
}

TEST(CornerTab, CurrentPageChangeIsReported) {
    Client c;
    Panel* a = c.addPanel("A");
    Panel* b = c.addPanel("B");
    // The spies start after both pages are in, so the reports made while adding them are not
    // counted. Only the page that comes to the front reports; the one left behind stays silent.
    QSignalSpy sa(a, &Panel::statusChange);
    QSignalSpy sb(b, &Panel::statusChange);
    c.tabs->setCurrentIndex(0);
    ASSERT_EQ(sa.count(), 1);
    EXPECT_EQ(sa.at(0).at(0).value<Panel*>(), a);
    EXPECT_FALSE(sa.at(0).at(1).toBool());
    EXPECT_EQ(sb.count(), 0);
}

TEST(CornerTab, Screenshot) {
    Client c;
    QPixmap green(16, 16), blue(16, 16);
    green.fill(QColor(60, 160, 80));
    blue.fill(QColor(60, 90, 170));
    auto* p1 = new Panel(&c.window, "Approach", nullptr, green, c.tabs, "approach.ovc");
    auto* g1 = new QGridLayout(p1);
    g1->addWidget(new QLabel("Setpoint", p1), 0, 0);
    g1->addWidget(new QLineEdit("2.50 nA", p1), 0, 1);
    g1->addWidget(new QPushButton("Approach", p1), 1, 0, 1, 2);
    auto* p2 = new Panel(&c.window, "Scan", nullptr, blue, c.tabs, "scan.ovc");
    auto* g2 = new QGridLayout(p2);
    g2->addWidget(new QLabel("Lines", p2), 0, 0);
    g2->addWidget(new QSpinBox(p2), 0, 1);
    // The icon is passed again for the tab; the one given to the constructor serves the panel's
    // window.
    c.tabs->addPage(p1, p1->caption, QIcon(p1->icon));
    c.tabs->addPage(p2, p2->caption, QIcon(p2->icon));
    c.tabs->showPage(p1);
    c.window.resize(420, 220);
    c.window.show();
    ASSERT_TRUE(guitest::waitUntil([&] { return c.window.isVisible(); }));
    EXPECT_EQ(c.tabs->count(), 2);
    EXPECT_TRUE(guitest::saveScreenshot(c.tabs, "cornertab-pages"));
}

// ---- detaching ----

TEST(PanelPlace, DetachWithoutGeometryGoesToTheCornerAtItsSizeHint) {
    Client c;
    c.addPanel("Other");
    Panel* p = c.addPanel("Main");
    c.window.show();
    // Connected after the panel became the current page, so the count starts at zero for the
    // detaching itself.
    QSignalSpy status(p, &Panel::statusChange);
    p->detach();
    EXPECT_TRUE(p->isWindow());
    EXPECT_TRUE(p->isVisible());
    EXPECT_FALSE(p->home);
    EXPECT_EQ(p->pos(), c.tabs->mapToGlobal(QPoint(30, 30)));
    // Its content as it asks to be shown (edits at their full width), not squeezed.
    EXPECT_NE(p->sizeHint(), p->minimumSizeHint());
    EXPECT_EQ(p->size(), p->sizeHint());
    // addPanel passes an empty pixmap, and the detached window is still expected to have an icon.
    EXPECT_FALSE(p->windowIcon().isNull());
    // Only "Other" is left in the tab widget, and a single page shows no tab bar.
    EXPECT_TRUE(c.tabs->tabBar()->isHidden());
    EXPECT_EQ(c.tabs->count(), 1);
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status.at(0).at(0).value<Panel*>(), p);
    EXPECT_FALSE(status.at(0).at(1).toBool());
    // Detaching a panel that is already detached changes nothing and must not be reported again;
    // the second returnHome() below is treated the same way.
    p->detach();
    EXPECT_EQ(status.count(), 1);
    EXPECT_TRUE(guitest::saveScreenshot(p, "panel-detached"));
    const QStringList cramped = guitest::textFitProblems(p);
    EXPECT_TRUE(cramped.isEmpty()) << qPrintable(cramped.join('\n'));

    p->returnHome();
    EXPECT_TRUE(p->home);
    EXPECT_FALSE(p->isWindow());
    EXPECT_EQ(c.tabs->currentWidget(), p);
    EXPECT_FALSE(c.tabs->tabBar()->isHidden());
    // Once for becoming the current page, once for the change of place.
    EXPECT_EQ(status.count(), 3);
    p->returnHome();
    EXPECT_EQ(status.count(), 3);
}

TEST(PanelPlace, DetachWithGeometryTakesItExactly) {
    Client c;
    Panel* p = c.addPanel("Main");
    c.window.show();
    const QRect where(120, 80, 400, 300);
    p->detach(where);
    // The given rectangle replaces both defaults, the (30, 30) corner and the size taken from the
    // hint.
    EXPECT_EQ(p->pos(), where.topLeft());
    EXPECT_EQ(p->size(), where.size());
}

TEST(PanelPlace, ClosingTheWindowAndDoubleClicksBringItHome) {
    Client c;
    Panel* p = c.addPanel("Main");
    c.window.show();
    // A double click switches places: from the tab into a window and, when repeated, back again.
    QTest::mouseDClick(p, Qt::LeftButton);
    EXPECT_FALSE(p->home);
    // close() only asks for the return, which follows in the event loop. Right after the call the
    // panel is still a visible window, and the wait below lets it go home.
    p->close();
    EXPECT_TRUE(p->isVisible());                               // the close is refused ...
    EXPECT_TRUE(guitest::waitUntil([&] { return p->home; }));  // ... and the panel returns
    EXPECT_EQ(c.tabs->currentWidget(), p);
    QTest::mouseDClick(p, Qt::LeftButton);
    EXPECT_FALSE(p->home);
    QTest::mouseDClick(p, Qt::LeftButton);
    EXPECT_TRUE(p->home);

    // Without a tab widget there is no place to change: after detach() and a double click the
    // panel counts as home and has reported nothing.
    Panel loose(nullptr, "Loose", nullptr, QPixmap(), nullptr, QString());
    QSignalSpy status(&loose, &Panel::statusChange);
    loose.detach();
    QTest::mouseDClick(&loose, Qt::LeftButton);
    EXPECT_TRUE(loose.home);
    EXPECT_EQ(status.count(), 0);
}

// ---- closing ----

// The dialogs that pop up when a panel closes run while the panel is still whole.
TEST(PanelClose, CloseDialogsRunBeforeDeletion) {
    for (bool throughTab : {false, true}) {
        SCOPED_TRACE(throughTab);
        Client c;
        // Keeps the question about the main panel away, so the responder sees the farewell dialog
        // and nothing else.
        c.ask = false;
        QPointer<Panel> p = c.addPanel("Main");
        auto* farewell = new PanelDialog(p, true, 0, 0, nullptr);
        QObject::connect(p, &Panel::closing, farewell, &PanelDialog::popupModal);
        std::vector<std::string> order;
        QObject::connect(p, &Panel::statusChange, [&](Panel*, bool deleting) {
            // Panel's destructor emits this with true; reports of other changes are left out of
            // the order.
            if (deleting) order.push_back("deleted");
        });
        QthResponderScope scope([&](QthModalRequest& r) {
            // Once ~Panel has finished, the parent is no more than a QWidget and the cast gives
            // null. The first text therefore proves that the dialog ran while the panel was whole.
            order.push_back(qobject_cast<Panel*>(r.widget->parentWidget()) ? "dialog in panel"
                                                                           : "dialog orphaned");
            r.clickButton("Close");
        });
        if (throughTab)
            c.tabs->closePage(p.data());
        else
            p->closeDown();
        // The page leaves the tab widget at once, while the panel itself lives until the event
        // loop deletes it.
        EXPECT_EQ(c.tabs->count(), 0);
        EXPECT_TRUE(guitest::waitUntil([&] { return p.isNull(); }));
        EXPECT_EQ(order, (std::vector<std::string>{"dialog in panel", "deleted"}));
    }
}

// ---- the drawer ----

TEST(PanelDrawer, SlidesOverTheLowestQuarterAndAHideCanBeCalledOff) {
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    QGridLayout* grid = nullptr;
    PanelDrawer drawer(&parent, 1, 1, &grid);
    // A second drawer that gets the same calls except the last one. When it has hidden itself, the
    // time for hiding has passed for the first drawer too. It also shows that a null layout
    // pointer is accepted.
    PanelDrawer reference(&parent, 1, 1, nullptr);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->contentsMargins(), QMargins(8, 8, 8, 8));
    EXPECT_FALSE(drawer.isVisible());
    drawer.popup(true);
    reference.popup(true);
    EXPECT_TRUE(drawer.isVisible());
    // A quarter of the parent's 300 is 75, at full width. Slid up, the drawer therefore rests at y
    // = 300 - 75 = 225.
    EXPECT_EQ(drawer.size(), QSize(400, 75));
    ASSERT_TRUE(guitest::waitUntil([&] { return drawer.pos() == QPoint(0, 225); }, 3000));

    drawer.popup(false);
    reference.popup(false);
    // Has to cancel the hide requested just before; otherwise the drawer would slide up and then
    // vanish when the timer runs out.
    drawer.popup(true);  // before the hide is due
    ASSERT_TRUE(guitest::waitUntil([&] { return !reference.isVisible(); }, 5000));
    EXPECT_TRUE(drawer.isVisible());
    // Slid out, the drawer starts at the parent's lower edge, y = 300, entirely outside the
    // visible part.
    EXPECT_EQ(reference.pos(), QPoint(0, 300));
}

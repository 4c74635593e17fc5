/*
 * Checks that a Combo turns server values into list entries and user choices into sent values. The
 * online tests share one cycle: make() wires a Combo at address 100 index 0, ack() plays the
 * server, choose() plays the user, and sets() yields what was sent since its last call, so its
 * calls split a test into steps. The last tests need no connection and look at generated choices
 * and at a screenshot.
 */
#include "client/controls/combo.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

#include "client/controls/tests/onlinecontrol.h"
#include "util/tests/guitest.h"

using Lines = std::vector<std::string>;

namespace {

QStringList entries(const Combo& c) {
    QStringList texts;
    for (int i = 0; i < c.getListBox()->count(); ++i) texts << c.getListBox()->itemText(i);
    return texts;
}

class ComboOnline : public OnlineControlTest {
protected:
    Combo* make(const QString& choices, int offset) {
        auto* c = new Combo("", &panel, choices, offset);
        c->address = 100;
        c->index = 0;
        wire(*c);
        c->addAddress("Lock", 300, 0);
        panel.show();
        return c;
    }
    // The user opens the list, walks to the entry at position and takes it.
    void choose(Combo* c, int position) {
        // Home fixes the starting row whatever entry is current, so position counts rows as shown,
        // a placeholder being row 0. Keys sent before the view is visible could be lost, hence the
        // first wait.
        QComboBox* box = c->getListBox();
        box->showPopup();
        QAbstractItemView* view = box->view();
        ASSERT_TRUE(guitest::waitUntil([&] { return view->isVisible(); }));
        QTest::keyClick(view, Qt::Key_Home);
        for (int i = 0; i < position; ++i) QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Return);
        ASSERT_TRUE(guitest::waitUntil([&] { return !view->isVisible(); }));
    }
    QWidget panel;
};

}  // namespace

TEST_F(ComboOnline, PlaceholderUntilTheFirstServerValue) {
    Combo* c = make("A:B:C", 0);
    EXPECT_EQ(c->getChoices().order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(entries(*c), (QStringList{"[select]", "A", "B", "C"}));
    EXPECT_EQ(c->getListBox()->currentText(), "[select]");
    EXPECT_EQ(c->getText(), "invalid");
    ack(100, 0, 2);
    EXPECT_EQ(entries(*c), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(c->getListBox()->currentText(), "C");
    EXPECT_EQ(c->getText(), "C");
    EXPECT_EQ(c->getDisplayedValue(), "C");
    EXPECT_EQ(sets(), Lines{});
}

TEST_F(ComboOnline, OffsetIsAddedToWhatIsSentAndTakenFromWhatArrives) {
    Combo* c = make("Off=0:On=1", 10);
    // 10 less the offset 10 is choice 0, Off. Taking On goes the other way, 1 plus 10, and sends
    // 11. A later report of 1 gives -9, which no choice has, so the placeholder comes back.
    ack(100, 0, 10);
    EXPECT_EQ(c->getListBox()->currentText(), "Off");
    choose(c, 1);
    EXPECT_EQ(sets(), (Lines{"100,0=11"}));
    ack(100, 0, 1);
    EXPECT_TRUE(c->placeholderShown());
    EXPECT_EQ(c->getListBox()->currentText(), "[select]");
    EXPECT_EQ(c->getText(), "invalid");
}

TEST_F(ComboOnline, ChoosingSendsAlsoTheShownEntryButNeverThePlaceholder) {
    Combo* c = make("Low=4:High=9", 0);
    // With the placeholder shown, positions count from the entry after it.
    choose(c, 0);
    // The rows are [select], Low, High, so row 2 is High and sends 9. The 9 stands alone in
    // sets(), so taking row 0 sent nothing.
    choose(c, 2);
    EXPECT_EQ(sets(), (Lines{"100,0=9"}));
    ack(100, 0, 9);
    choose(c, 0);
    EXPECT_EQ(sets(), (Lines{"100,0=4"}));
    // The list keeps the user's choice until the server answers.
    EXPECT_EQ(c->getListBox()->currentText(), "Low");
    // getText() follows the last reported value, 9, while the list box already shows the user's
    // pick.
    EXPECT_EQ(c->getText(), "High");
    // The entry already shown, taken again, is sent again.
    ack(100, 0, 4);
    choose(c, 0);
    EXPECT_EQ(sets(), (Lines{"100,0=4"}));
}

TEST_F(ComboOnline, NewChoicesLookTheValueUpAgain) {
    Combo* c = make("A:B:C", 0);
    ack(100, 0, 1);
    // The reported 1 is kept and looked up in each new list: X=1 matches, P=5 does not and brings
    // [select] back, and adding choice 1 as Q finds it again. None of this sends anything.
    c->setChoices("X=1:Y=2");
    EXPECT_EQ(entries(*c), (QStringList{"X", "Y"}));
    EXPECT_EQ(c->getListBox()->currentText(), "X");
    c->setChoices("P=5");
    EXPECT_EQ(entries(*c), (QStringList{"[select]", "P"}));
    c->addChoice(1, "Q");
    EXPECT_EQ(entries(*c), (QStringList{"P", "Q"}));
    EXPECT_EQ(c->getText(), "Q");
    // An empty text is an empty list.
    c->setChoices("");
    EXPECT_EQ(entries(*c), (QStringList{"[select]"}));
    EXPECT_TRUE(c->getChoices().order.empty());
    EXPECT_EQ(sets(), Lines{});
}

TEST_F(ComboOnline, LockDisablesAndGreys) {
    Combo* c = make("A:B", 0);
    // Only 1 locks; 2 leaves the box enabled just as 0 does. The second 1 checks that a lock can
    // return after a release.
    const struct {
        int value;
        bool enabled;
        QColor background;
    } cases[] = {{1, false, Qt::lightGray},
                 {0, true, Qt::white},
                 {1, false, Qt::lightGray},
                 {2, true, Qt::white}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.value);
        ack(300, 0, k.value);
        EXPECT_EQ(c->getListBox()->isEnabled(), k.enabled);
        EXPECT_EQ(c->getListBox()->palette().color(QPalette::Window), k.background);
    }
}

TEST(AutoCombo, SeriesCaptionsWithPrefixes) {
    QWidget panel;
    // With powers set a caption is factor times 2 to the entry's number, otherwise factor times
    // the number, put under a fitting prefix: entry 10 in ms is 1024 ms, written 1.024 s, and 3
    // times 2.5 is 7.5 V. Zero loses its prefix, and first above last gives an empty list.
    const struct {
        double factor;
        const char* unit;
        char prefix;
        int first, last;
        bool powers;
        QStringList captions;
    } cases[] = {
        {1, "s", 'm', 0, 3, true, {"1 ms", "2 ms", "4 ms", "8 ms"}},
        {1, "s", 'm', 9, 10, true, {"512 ms", "1.024 s"}},
        {2.5, "V", ' ', 1, 3, false, {"2.5 V", "5 V", "7.5 V"}},
        {1, "Hz", 'k', 0, 0, false, {"0 Hz"}},
        {1, "s", 'u', 1, 1, false, {QString::fromUtf8("1 \xc2\xb5s")}},
        {1, "s", ' ', 3, 2, true, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.captions.join(',').toStdString());
        Combo c("", &panel, k.factor, k.unit, k.prefix, k.first, k.last, k.powers);
        EXPECT_EQ(c.getChoices().getCaptions(), k.captions);
        std::vector<int> values;
        for (int i = k.first; i <= k.last; ++i) values.push_back(i);
        EXPECT_EQ(c.getChoices().order, values);
    }
    // A series that ends at the largest int ends.
    Combo top("", &panel, 1, "", ' ', 2147483646, 2147483647, false);
    // One step past 2147483647 overflows an int, so a loop that only tests i <= last would not end
    // here.
    EXPECT_EQ(top.getChoices().order, (std::vector<int>{2147483646, 2147483647}));
}

TEST(ComboScreens, CaptionedListWithPlaceholderAndWithAValue) {
    QWidget panel;
    auto* column = new QVBoxLayout(&panel);
    Combo fresh("Range", &panel, "Low:Mid:High", 0);
    Combo shown("Time base", &panel, 1, "s", 'm', 0, 10, true);
    shown.srvVal(10);
    Combo locked("", &panel, "Low:Mid:High", 0);
    locked.srvVal(1);
    locked.addAddress("Lock", 300, 0);
    // Length, opcode, address, index, a zero, the reason and the value. The length leaves out its
    // own word: 7 * 4 - 4 = 24.
    int lock[] = {24, UC_ACK, 300, 0, 0, 0, 1};
    locked.ackTel(reinterpret_cast<UcAckTelegram*>(lock));
    ASSERT_NE(fresh.widget->findChild<QLabel*>(), nullptr);
    EXPECT_EQ(fresh.widget->findChild<QLabel*>()->text(), "Range");
    for (Combo* c : {&fresh, &shown, &locked}) column->addWidget(c->widget);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_TRUE(guitest::saveScreenshot(&panel, "combo_select_value_locked"));
}

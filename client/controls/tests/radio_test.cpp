/*
 * Clicks radio buttons and feeds in acknowledged values to check that a button's position is the
 * value sent, and that a value from the server moves the check mark without being sent back. The
 * online tests build their control with make() and compare the SET lines that sets() returns. The
 * other tests construct the control directly and look at its title, its layout direction or a
 * picture of it.
 */
#include "client/controls/radio.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QGroupBox>
#include <QVBoxLayout>
#include <QWidget>

#include "client/controls/tests/onlinecontrol.h"
#include "util/tests/guitest.h"

using Lines = std::vector<std::string>;

namespace {

class RadioOnline : public OnlineControlTest {
protected:
    Radio* make(const QString& choices) {
        auto* r = new Radio("Mode", Qt::Horizontal, choices, false, &panel);
        // The tests find this pair in front of each value: "100,0=2" is position 2 at address 100,
        // index 0.
        r->address = 100;
        r->index = 0;
        wire(*r);
        panel.show();
        return r;
    }
    // Belongs to the fixture, so it outlives the plain pointer that a test body gets from make().
    QWidget panel;
};

}  // namespace

TEST_F(RadioOnline, ClickSendsTheButtonsPositionAgainAndAgain) {
    Radio* r = make("Off:On:Auto");
    ASSERT_EQ(r->getGroup()->buttons().size(), 3);
    click(r->getGroup()->button(2));
    // Button 2 is already checked here, yet the click has to send again; a control that reported
    // only changes would lose the second "100,0=2".
    click(r->getGroup()->button(2));
    click(r->getGroup()->button(0));
    EXPECT_EQ(sets(), (Lines{"100,0=2", "100,0=2", "100,0=0"}));
}

TEST_F(RadioOnline, EmptyChoiceIsAButtonWithoutText) {
    Radio* r = make("A::C");
    // The empty part between the two colons keeps its place, so "C" stays at position 2.
    ASSERT_EQ(r->getGroup()->buttons().size(), 3);
    EXPECT_EQ(r->getGroup()->button(1)->text(), "");
    click(r->getGroup()->button(1));
    EXPECT_EQ(sets(), (Lines{"100,0=1"}));
}

TEST_F(RadioOnline, ServerValueChecksItsButtonAndSendsNothing) {
    Radio* r = make("Off:On:Auto");
    ack(100, 0, 1);
    EXPECT_EQ(r->getGroup()->checkedId(), 1);
    // A value that names no button leaves none checked.
    ack(100, 0, 7);
    EXPECT_EQ(r->getGroup()->checkedButton(), nullptr);
    ack(100, 0, 2);
    EXPECT_EQ(r->getGroup()->checkedId(), 2);
    EXPECT_EQ(sets(), Lines{});
}

TEST(Radio, FlatOrTitledInARowOrAColumn) {
    QWidget panel;
    Radio titled("Mode", Qt::Horizontal, "Off:On", false, &panel);
    Radio flat("Mode", Qt::Vertical, "Off:On", true, &panel);
    auto* box = qobject_cast<QGroupBox*>(titled.widget);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title(), "Mode");
    EXPECT_EQ(qobject_cast<QGroupBox*>(flat.widget), nullptr);
    EXPECT_EQ(static_cast<QBoxLayout*>(titled.widget->layout())->direction(),
              QBoxLayout::LeftToRight);
    EXPECT_EQ(static_cast<QBoxLayout*>(flat.widget->layout())->direction(),
              QBoxLayout::TopToBottom);
}

TEST(RadioScreens, RowAndColumn) {
    QWidget panel;
    auto* column = new QVBoxLayout(&panel);
    Radio row("Mode", Qt::Horizontal, "Off:On:Auto", false, &panel);
    Radio flat("", Qt::Vertical, "Slow:Fast", true, &panel);
    row.getGroup()->button(2)->setChecked(true);
    flat.getGroup()->button(0)->setChecked(true);
    column->addWidget(row.widget);
    column->addWidget(flat.widget);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_TRUE(guitest::saveScreenshot(&panel, "radio_row_and_flat_column"));
}

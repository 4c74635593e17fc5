/*
 * Checks what a Button sends when the user works it, what it sends when a server value arrives,
 * and how its pictures are shown. The ButtonOnline tests get a wired button from make, drive it
 * with clicks or ack, and compare the SETs with sets(), which yields only those since the previous
 * call, so the order of calls within a test matters. The picture tests need no connection and
 * judge the result by the colour of a single pixel of the painted button or of its icon.
 */
#include "client/controls/button.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include "client/controls/tests/onlinecontrol.h"
#include "util/tests/guitest.h"

using Lines = std::vector<std::string>;

namespace {

QPixmap filled(int w, int h, QColor colour) {
    QPixmap p(w, h);
    p.fill(colour);
    return p;
}

// The colour at the middle of what the button paints.
QColor faceColour(MButton* b) {
    // grab() renders the widget itself, so the face can be read without showing the panel.
    const QImage image = b->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Reads the icon as the button would draw it at its icon size, without the face around it, so a
// picture used as icon can be told from one painted over the button.
QColor iconColour(MButton* b) {
    const QImage image = b->icon().pixmap(b->iconSize()).toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

class ButtonOnline : public OnlineControlTest {
protected:
    // A button at address 100 with secondaries at 201, 202, ... in the order given.
    Button* make(int type, std::vector<Button::Secondary> secondaries = {}) {
        // onValue and offValue are left as constructed; the tests that do not set them see 1 sent
        // for on and 0 for off.
        auto* b = new Button("Go", &panel, type, QString(), true);
        b->address = 100;
        b->index = 0;
        wire(*b);
        int address = 201;
        for (const Button::Secondary& s : secondaries) {
            // The name ties the address to the on and off values, so both calls must use the same
            // one.
            b->addAddress(s.name, address++, 0);
            b->addSecondary(s.name, s.onValue, s.offValue, s.automatic);
        }
        panel.show();
        return b;
    }
    QWidget panel;
};

}  // namespace

// ---- what user input sends ----

TEST_F(ButtonOnline, ToggleWithEqualOnAndOffSendsTheLastOtherServerValueWhenSwitchedOff) {
    Button* b = make(Button::Toggle);
    b->onValue = 3;
    b->offValue = 3;
    click(b->getQButton());
    click(b->getQButton());
    // Nothing reported yet: off goes back to 0.
    EXPECT_EQ(sets(), (Lines{"100,0=3", "100,0=0"}));

    // The server reports 7, then the on value 3, which checks the button. Switching off cannot
    // send offValue, as 3 would mean on again, so the last reported value other than 3 goes out:
    // 7.
    ack(100, 0, 7);
    ack(100, 0, 3);
    EXPECT_TRUE(b->getQButton()->isChecked());
    click(b->getQButton());
    EXPECT_EQ(sets(), (Lines{"100,0=7"}));
}

TEST_F(ButtonOnline, SecondariesGoFirstInTheOrderAdded) {
    struct Case {
        int type;
        Lines onPress, onRelease;
    };
    const Case cases[] = {
        {Button::Click, {}, {"201,0=5", "202,0=6", "100,0=1"}},
        {Button::Momentary, {"201,0=5", "202,0=6", "100,0=1"}, {"202,0=-6", "100,0=0"}},
    };
    // A click button sends nothing until the release and then only on values. A momentary button
    // sends the on values at the press and the off values at the release, where "first" drops out
    // because 5 equals 5.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The first secondary has equal on and off values: sent for on, skipped for off.
        Button* b = make(c.type, {{"first", 5, 5, false}, {"second", 6, -6, false}});
        // Press and release share a point inside the button, since a release outside it would not
        // count as a click.
        const QPoint at = b->getQButton()->rect().center();
        QTest::mousePress(b->getQButton(), Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_EQ(sets(), c.onPress);
        QTest::mouseRelease(b->getQButton(), Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_EQ(sets(), c.onRelease);
        // The next case puts another button with the same addresses on the same panel, so this one
        // is removed first. The widget is reached through b and has to go before b does.
        delete b->widget;
        delete b;
    }
}

TEST_F(ButtonOnline, ToggleSendsOnAndOffSecondariesWithItsOwnValue) {
    Button* b = make(Button::Toggle, {{"same", 4, 4, false}, {"pair", 8, 9, false}});
    b->onValue = 5;
    b->offValue = 2;
    // "same" has 4 for both states, so it is sent with on only; "pair" sends 8 and then 9. The
    // button's own value is last both times.
    click(b->getQButton());
    EXPECT_EQ(sets(), (Lines{"201,0=4", "202,0=8", "100,0=5"}));
    click(b->getQButton());
    EXPECT_EQ(sets(), (Lines{"202,0=9", "100,0=2"}));
}

TEST_F(ButtonOnline, ClickEventOfTheControlClicksAsTheUserWould) {
    Button* b = make(Button::Click);
    b->onValue = 12;
    // The argument 0 is not what gets sent: the click sends onValue, 12.
    b->setClickEvent(0);
    EXPECT_EQ(sets(), (Lines{"100,0=12"}));
}

TEST_F(ButtonOnline, ReadOnlyButtonSendsNothingButFollowsTheServer) {
    Button* b = make(Button::Toggle, {{"auto", 1, 0, true}});
    b->setReadOnly(true);
    click(b->getQButton());
    // The report of 0 brings the button to a known state whatever the click did to it. The report
    // of 1 then checks it, and even the automatic secondary stays unsent.
    ack(100, 0, 0);
    EXPECT_FALSE(b->getQButton()->isChecked());
    ack(100, 0, 1);
    EXPECT_TRUE(b->getQButton()->isChecked());
    EXPECT_EQ(sets(), Lines{});
}

// ---- what server values send ----

TEST_F(ButtonOnline, ServerValueChangesTheStateSilentlyAndSendsOnlyAutomaticSecondaries) {
    Button* b = make(Button::Toggle,
                     {{"auto", 11, 10, true}, {"manual", 21, 20, false}, {"same", 7, 7, true}});
    b->onValue = 3;
    // Switching on sends both automatic secondaries, the one with equal values included; "manual"
    // at 202 waits for the user. The repeated 3 changes no state and sends nothing, and on the way
    // to off "same" is skipped because 7 equals 7.
    ack(100, 0, 3);
    EXPECT_TRUE(b->getQButton()->isChecked());
    EXPECT_EQ(sets(), (Lines{"201,0=11", "203,0=7"}));
    ack(100, 0, 3);
    EXPECT_EQ(sets(), Lines{});
    ack(100, 0, 0);
    EXPECT_FALSE(b->getQButton()->isChecked());
    EXPECT_EQ(sets(), (Lines{"201,0=10"}));
}

TEST_F(ButtonOnline, PlainButtonSendsAutomaticSecondariesOnEveryOnReport) {
    Button* b = make(Button::Click, {{"auto", 11, 10, true}});
    // A click button keeps no checked state to compare with, so the second report of 1 sends 11
    // again. The report of 0 sends nothing, although the off value 10 differs.
    ack(100, 0, 1);
    ack(100, 0, 1);
    ack(100, 0, 0);
    EXPECT_FALSE(b->getQButton()->isChecked());
    EXPECT_EQ(sets(), (Lines{"201,0=11", "201,0=11"}));
}

// ---- pictures ----

TEST(ButtonPicture, IconMakesASquareButtonAsHighAsItsHint) {
    QWidget panel;
    Button b("", &panel, Button::Click, QString(), true);
    MButton* m = b.getQButton();
    m->setIcon(QIcon(filled(28, 28, Qt::red)));
    m->setIconSize(QSize(28, 28));
    // Measured with a 28 by 28 icon, the size setPixmap is expected to choose, so that this height
    // can be compared with the final one.
    const int hint = m->sizeHint().height();

    b.setPixmap(filled(30, 17, Qt::red));
    EXPECT_EQ(m->iconSize(), QSize(28, 28));
    EXPECT_EQ(m->size(), QSize(hint, hint));
    // Equal minimum and maximum keep a layout from stretching the square.
    EXPECT_EQ(m->minimumSize(), m->maximumSize());

    const QSize before = m->iconSize();
    b.setPixmap(QPixmap());
    EXPECT_EQ(m->iconSize(), before);
}

TEST(ButtonPicture, TogglePicturesReplaceTheFaceByState) {
    QWidget panel;
    Button toggle("T", &panel, Button::Toggle, QString(), true);
    MButton* m = toggle.getQButton();
    // Pictures count only as a pair: with the off picture null the button keeps its normal face
    // and its keyboard focus.
    toggle.setTogglePixmaps(filled(24, 24, Qt::red), QPixmap());
    EXPECT_FALSE(m->hasPixmaps());
    EXPECT_EQ(m->focusPolicy(), Qt::StrongFocus);

    toggle.setTogglePixmaps(filled(24, 24, Qt::red), filled(24, 24, Qt::blue));
    EXPECT_EQ(m->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(faceColour(m), QColor(Qt::blue));
    m->setChecked(true);
    EXPECT_EQ(faceColour(m), QColor(Qt::red));

    // Never checked, a click button always shows its off picture.
    Button plain("P", &panel, Button::Click, QString(), true);
    plain.setTogglePixmaps(filled(24, 24, Qt::red), filled(24, 24, Qt::blue));
    plain.getQButton()->click();
    EXPECT_EQ(faceColour(plain.getQButton()), QColor(Qt::blue));
}

TEST_F(ButtonOnline, PixmapControlChoosesTheIconByMaskedValue) {
    Button* b = make(Button::Toggle);
    b->setTogglePixmaps(filled(24, 24, Qt::red), filled(24, 24, Qt::blue));
    // Created with new because the button takes the control over and deletes it when another
    // replaces it.
    auto* source = new Control(&panel, QString());
    source->address = 300;
    source->index = 0;
    wire(*source);
    source->setReadOnly(true);
    b->setPixmapControl(source, 4, 4);
    MButton* m = b->getQButton();
    EXPECT_FALSE(m->paintsPixmaps());

    // 6 & 4 is 4, which matches and chooses the on picture; 3 & 4 is 0 and chooses the off
    // picture.
    ack(300, 0, 6);
    EXPECT_EQ(iconColour(m), QColor(Qt::red));
    ack(300, 0, 3);
    EXPECT_EQ(iconColour(m), QColor(Qt::blue));
    // A normal face around the icon, not the picture over the whole button.
    EXPECT_NE(m->grab().toImage().pixelColor(1, 1), QColor(Qt::blue));

    // A second pixmap control replaces (and deletes) the first.
    QPointer<Control> first(source);
    auto* second = new Control(&panel, QString());
    b->setPixmapControl(second, 1, -1);
    // The QPointer is null right after the call, so the deletion does not wait for the event loop;
    // source must not be used from here on.
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(sets(), Lines{});
}

TEST(ButtonScreens, ToggleOnAndOffAndAPictureButton) {
    QWidget panel;
    auto* row = new QHBoxLayout(&panel);
    Button off("Pump", &panel, Button::Toggle, QString(), true);
    Button on("Pump", &panel, Button::Toggle, QString(), true);
    on.getQButton()->setChecked(true);
    Button picture("", &panel, Button::Click, QString(), true);
    QPixmap arrow(30, 17);
    // A new pixmap has undefined contents until it is filled, and the area around the arrow must
    // be transparent.
    arrow.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is handed to the button.
        QPainter p(&arrow);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(30, 110, 200));
        p.setPen(Qt::NoPen);
        const QPointF tip[] = {{2, 2}, {28, 8.5}, {2, 15}};
        p.drawPolygon(tip, 3);
    }
    picture.setPixmap(arrow);
    Button pictures("", &panel, Button::Toggle, QString(), true);
    pictures.setTogglePixmaps(filled(24, 24, QColor(40, 170, 60)), filled(24, 24, Qt::darkGray));
    for (Button* b : {&off, &on, &picture, &pictures}) row->addWidget(b->widget);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_TRUE(guitest::saveScreenshot(&panel, "button_toggle_off_on_picture"));
    // The first screenshot shows this button dark grey for off, this one green for on.
    pictures.getQButton()->setChecked(true);
    EXPECT_TRUE(guitest::saveScreenshot(pictures.getQButton(), "button_pictures_on"));
}

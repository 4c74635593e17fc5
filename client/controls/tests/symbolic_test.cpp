#include "client/controls/symbolic.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QWheelEvent>

#include "client/controls/tests/onlinecontrol.h"
#include "util/tests/guitest.h"

namespace {

QPixmap filled(QColor colour) {
    QPixmap p(8, 8);
    p.fill(colour);
    return p;
}

QImage shown(const Symbolic& s) {
    return s.getLabel()->pixmap(Qt::ReturnByValue).toImage();
}

QImage smiley(int k) {
    return QPixmap(_smileys[k]).toImage();
}

QWheelEvent notch(int delta, Qt::KeyboardModifiers modifiers) {
    const QPointF at(5, 5);
    return QWheelEvent(at, at, QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                       Qt::NoScrollPhase, false);
}

// One wheel notch over the label.
void wheel(Symbolic& s, int delta, Qt::KeyboardModifiers modifiers) {
    QWheelEvent e = notch(delta, modifiers);
    QApplication::sendEvent(s.getLabel(), &e);
}

}  // namespace

TEST(Symbolic, TheNearestTableValueWinsAndTiesGoDown) {
    QWidget panel;
    Symbolic s(&panel);
    s.srvVal(3);  // nothing to show yet
    EXPECT_TRUE(shown(s).isNull());
    s.addSymbol(10, filled(Qt::green));
    s.addSymbol(0, filled(Qt::red));
    s.addSymbol(20, filled(Qt::blue));
    const struct {
        int value;
        Qt::GlobalColor expected;
    } cases[] = {{14, Qt::green}, {15, Qt::green}, {16, Qt::blue},     {-5, Qt::red},
                 {5, Qt::red},    {100, Qt::blue}, {INT_MIN, Qt::red}, {INT_MAX, Qt::blue}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        s.srvVal(c.value);
        EXPECT_EQ(shown(s), filled(c.expected).toImage());
    }
    // A second picture for a value replaces the first and shows at once.
    s.setValue(20, false);
    s.addSymbol(20, filled(Qt::yellow));
    EXPECT_EQ(shown(s), filled(Qt::yellow).toImage());
    EXPECT_EQ(s.getSymbols().size(), 3);
}

TEST(Symbolic, SymbolsWithoutPicturesGetTheSmileysInTurn) {
    QWidget panel;
    Symbolic s(&panel);
    for (int k = 0; k < 8; ++k) s.addSymbol(k * 10, QPixmap());
    for (int k = 0; k < 7; ++k) {
        s.srvVal(k * 10);
        EXPECT_EQ(shown(s), smiley(k)) << k;
        EXPECT_EQ(QPixmap(_smileys[k]).size(), QSize(24, 23));
    }
    // From the eighth on a missing picture stays missing.
    s.srvVal(70);
    EXPECT_TRUE(shown(s).isNull());
    // A supplied picture takes its turn too: the next smiley is the third.
    Symbolic mixed(&panel);
    mixed.addSymbol(0, QPixmap());
    mixed.addSymbol(1, filled(Qt::red));
    mixed.addSymbol(2, QPixmap());
    mixed.srvVal(2);
    EXPECT_EQ(shown(mixed), smiley(2));
}

TEST(Symbolic, OnlyWheelEventsAreTaken) {
    QWidget panel;
    Symbolic s(&panel);
    QWheelEvent e = notch(120, Qt::NoModifier);
    EXPECT_TRUE(s.eventFilter(s.getLabel(), &e));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    EXPECT_FALSE(s.eventFilter(s.getLabel(), &press));
}

class SymbolicOnline : public OnlineControlTest {};

TEST_F(SymbolicOnline, TheWheelSendsTheLastValuePlusAStep) {
    QWidget panel;
    Symbolic s(&panel);
    s.address = 250;
    s.index = 1;
    wire(s);
    ack(250, 1, 5);
    const struct {
        int delta;
        Qt::KeyboardModifiers modifiers;
        const char* expected;
    } cases[] = {
        {120, Qt::NoModifier, "250,1=6"},
        {120, Qt::ControlModifier, "250,1=15"},
        {120, Qt::ShiftModifier, "250,1=15"},
        {120, Qt::ControlModifier | Qt::ShiftModifier, "250,1=105"},
        {-120, Qt::NoModifier, "250,1=4"},
        {-120, Qt::ControlModifier | Qt::ShiftModifier, "250,1=-95"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        wheel(s, c.delta, c.modifiers);
        EXPECT_EQ(sets(), Lines{c.expected});
    }
    // Two notches before the server answers send the same value.
    wheel(s, 120, Qt::NoModifier);
    wheel(s, 120, Qt::NoModifier);
    EXPECT_EQ(sets(), Lines({"250,1=6", "250,1=6"}));
    s.setReadOnly(true);
    wheel(s, 120, Qt::NoModifier);
    EXPECT_TRUE(sets().empty());
}

TEST_F(SymbolicOnline, ThreeSymbolsShowTheirSmileys) {
    QWidget panel;
    auto* row = new QHBoxLayout(&panel);
    for (int k = 0; k < 3; ++k) {
        auto* s = new Symbolic(&panel);
        for (int v : {0, 10, 20}) s->addSymbol(v, QPixmap());
        s->address = 260 + k;
        s->index = 0;
        wire(*s);
        row->addWidget(s->widget);
        ack(260 + k, 0, 10 * k + 2);
        EXPECT_EQ(shown(*s), smiley(k));
    }
    panel.show();
    EXPECT_TRUE(guitest::saveScreenshot(&panel, "symbolic_three_symbols"));

    // All seven, four times their size, for a look at the drawing.
    QImage sheet(7 * 4 * 26, 4 * 25, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    for (int k = 0; k < 7; ++k)
        painter.drawPixmap(QRect(k * 4 * 26 + 4, 4, 4 * 24, 4 * 23), QPixmap(_smileys[k]));
    painter.end();
    EXPECT_TRUE(guitest::saveScreenshot(sheet, "symbolic_smileys"));
}

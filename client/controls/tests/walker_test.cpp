#include "client/controls/walker.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "client/controls/tests/onlinecontrol.h"
#include "util/led.h"
#include "util/tests/guitest.h"

namespace {

// Counts the keys that get past the walker to its parent.
class KeySink : public QWidget {
public:
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++keys; }
};

struct Stepper {
    Stepper(int rows, const QStringList& names, QWidget* parent = nullptr)
        : w(QString(), parent, rows) {
        int address = 600;
        for (const QString& n : names) w.addAddress(n, address++, 0);
    }
    ~Stepper() {
        if (!w.widget->parentWidget()) delete w.widget;
    }
    // The rows are built from the event loop, once the names are in.
    bool ready() {
        return guitest::waitUntil([&] { return w.getLed() != nullptr; });
    }
    Walker w;
};

}  // namespace

TEST(WalkerRows, TargetsAreEveryOtherConnectNameWithoutItsSign) {
    struct Case {
        int rows;
        QStringList names;
        int rowCount;
        QStringList targets;
    };
    const Case cases[] = {
        {2, {"X+", "X-", "Y+", "Y-"}, 2, {"X", "Y"}},
        {2, {"X+", "Y+", "X-", "Y-"}, 2, {"X", "X"}},
        {9, {"X+", "X-"}, 4, {"X"}},
        {1, {}, 1, {}},
        {0, {"Z+", "Z-"}, 0, {"Z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.join(",").toStdString() + " rows " + std::to_string(c.rows));
        Stepper s(c.rows, c.names);
        EXPECT_EQ(s.w.getRowChoice(0), nullptr);
        EXPECT_EQ(s.w.getText(), "");
        ASSERT_TRUE(s.ready());
        EXPECT_EQ(s.w.getRowCount(), c.rowCount);
        EXPECT_EQ(s.w.getTargets(), c.targets);
        for (int row = 0; row < c.rowCount; ++row) {
            ASSERT_NE(s.w.getRowChoice(row), nullptr);
            EXPECT_EQ(s.w.getRowChoice(row)->count(), c.targets.size());
        }
        EXPECT_EQ(s.w.getRowChoice(c.rowCount), nullptr);
        // Without rows there is no target to name.
        EXPECT_EQ(s.w.getText(), c.rowCount > 0 && !c.targets.isEmpty() ? c.targets[0] : "");
        EXPECT_EQ(s.w.getDisplayedValue(), s.w.getText());
        EXPECT_EQ(s.w.widget->focusPolicy(), Qt::WheelFocus);
    }
}

class WalkerOnline : public OnlineControlTest {};

TEST_F(WalkerOnline, KeyPairsSendOneToTheChosenTargetsSigns) {
    KeySink parent;
    Stepper s(4, {"X+", "X-", "Y+", "Y-"}, &parent);
    wire(s.w);
    ASSERT_TRUE(s.ready());
    s.w.getRowChoice(1)->setCurrentIndex(1);  // Up/Down moves Y
    s.w.getRowChoice(2)->setCurrentIndex(1);  // and so do the page keys
    struct Case {
        Qt::Key key;
        Lines sent;
    };
    // Addresses: X+ 600, X- 601, Y+ 602, Y- 603.
    const Case cases[] = {
        {Qt::Key_Right, {"600,0=1"}},
        {Qt::Key_Left, {"601,0=1"}},
        {Qt::Key_Up, {"602,0=1"}},
        {Qt::Key_Down, {"603,0=1"}},
        {Qt::Key_PageUp, {"602,0=1"}},
        {Qt::Key_End, {"601,0=1"}},
        {Qt::Key_A, {}},
        {Qt::Key_Return, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        QTest::keyClick(s.w.widget, c.key);
        EXPECT_EQ(sets(), c.sent);
    }
    EXPECT_EQ(parent.keys, 0);  // every key is swallowed, matched or not
    s.w.setReadOnly(true);
    QTest::keyClick(s.w.widget, Qt::Key_Right);
    EXPECT_EQ(sets(), Lines{});
}

TEST_F(WalkerOnline, MissingPartnerSendsNothing) {
    Stepper s(1, {"X+", "Z"});  // target X, without "X-"
    wire(s.w);
    ASSERT_TRUE(s.ready());
    QTest::keyClick(s.w.widget, Qt::Key_Left);
    QTest::keyClick(s.w.widget, Qt::Key_Right);
    EXPECT_EQ(sets(), (Lines{"600,0=1"}));
}

TEST(WalkerFocus, FocusLightsTheLed) {
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    Stepper s(2, {"X+", "X-", "Y+", "Y-"}, &window);
    layout->addWidget(s.w.widget);
    auto* other = new QLineEdit(&window);
    layout->addWidget(other);
    ASSERT_TRUE(s.ready());
    window.show();
    EXPECT_EQ(s.w.getLed()->getColor(), Led::off);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The window hands its first focus to the walker, the first widget that takes it.
    other->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(guitest::waitUntil([&] { return other->hasFocus(); }));
    EXPECT_EQ(s.w.getLed()->getColor(), Led::off);
    s.w.widget->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(guitest::waitUntil([&] { return s.w.getLed()->getColor() == Led::green; }));
    EXPECT_TRUE(guitest::saveScreenshot(&window, "walker"));
    other->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(guitest::waitUntil([&] { return s.w.getLed()->getColor() == Led::off; }));
}

/*
 * Checks how an Edit turns server integers into text and typed text back into integers, and what
 * it then colours, sends or holds back. The format, bounds and tolerance tests drive an
 * unconnected Edit through Field. The EditOnline tests wire one to the fixture's client at address
 * 100, index 2: ack() delivers a server value, key clicks play the user, and sets() returns what
 * was sent since its last call, as lines such as 100,2=16. Because sets() consumes what it
 * returns, its place among the other calls matters.
 */
#include "client/controls/edit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QTest>
#include <memory>

#include "base/algo.h"
#include "client/controls/tests/onlinecontrol.h"
#include "util/tests/guitest.h"

namespace {

// Reads the Active colour group explicitly, so the answer does not depend on whether the window is
// active at that moment.
QColor background(QWidget* w) {
    return w->palette().color(QPalette::Active, w->backgroundRole());
}

const QColor kWhite(Qt::white);
const QColor kGreen(QStringLiteral("lightgreen"));
const QColor kRed(QStringLiteral("red"));

// An Edit without parent, caption or embedded control. The default bounds are the wrong way round,
// 1 above -1, which means no range check. The destructor's body runs before the edit member is
// destroyed, so the widget goes first and the Edit after it.
struct Field {
    explicit Field(const QString& display, double min = 1, double max = -1, double scale = 1,
                   const bool* selectOnFocus = nullptr)
        : edit(QString(), nullptr, nullptr, display, min, max, scale, selectOnFocus) {}
    ~Field() { delete edit.widget; }
    // Puts the text in with setText, which Qt does not report as a user's edit, then has the Edit
    // parse its own field. The typing tests use key clicks instead.
    int parse(const QString& text, bool* ok) {
        edit.lineEdit()->setText(text);
        return edit.valueFromText(ok);
    }
    Edit edit;
};

}  // namespace

// ---- texts ----

TEST(EditText, RendersAndParsesBackEveryFormat) {
    struct Case {
        const char* display;
        double scale;
        int value;
        const char* text;
    };
    const Case cases[] = {
        {"", 1, -12, "-12"},
        {"dec", 1, 2147483647, "2147483647"},
        {"hex", 1, 255, "0x00ff"},
        {"HEX", 1, 74565, "0x12345"},
        {"Hex", 1, -1, "0xffffffff"},
        {"float", 1000, 1500, "1.5"},
        {"float", 1000, -2, "-0.002"},
        {"float", 3, 10, "3.333"},
        {"float", 0, 7, "7"},  // a scale of 0 counts as 1
        {"ipaddr", 1, int(0xC0A8010A), "192.168.1.10"},
        {"IPADDR", 1, -1, "255.255.255.255"},
        {"ipaddr", 1, 0, "0.0.0.0"},
        {"serial", 1, 0xD12345, "0D 12 345"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.display) + " " + c.text);
        Field f(c.display, 1, -1, c.scale);
        EXPECT_EQ(f.edit.renderValue(c.value), c.text);
        // 10 / 3 is shown as 3.333, and 3.333 * 3 is 9.999, so the way back cannot be expected to
        // give 10.
        if (QString(c.display).toLower() == "float" && c.scale == 3) continue;  // 4 digits lose
        bool ok = false;
        EXPECT_EQ(f.parse(c.text, &ok), c.value);
        EXPECT_TRUE(ok);
    }
    Field serial("serial");
    // A negative int is rendered as the unsigned number with the same bits.
    EXPECT_EQ(serial.edit.renderValue(-1), QString::fromStdString(algoRenderSerial(0xFFFFFFFFu)));
}

TEST(EditText, DisplayNamesTheFormatInAnyCase) {
    struct Case {
        const char* display;
        Edit::Format format;
    };
    // An empty or unknown name falls back to Decimal instead of failing.
    const Case cases[] = {{"", Edit::Decimal},      {"bogus", Edit::Decimal},
                          {"HEX", Edit::Hex},       {"Float", Edit::Float},
                          {"IpAddr", Edit::IpAddr}, {"SERIAL", Edit::Serial}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        EXPECT_EQ(Field(c.display).edit.getFormat(), c.format);
    }
}

TEST(EditText, ReadsHexWithOrWithoutPrefixAndRejectsWhatDoesNotFit) {
    struct Case {
        const char* display;
        const char* text;
        bool ok;
        int value;
    };
    // The refused numbers sit just past the limit: hex 100000000 needs 33 bits, and 2147483648 is
    // one above the largest int. An address needs exactly four plain parts of 0 to 255, without
    // sign or blank. A leading zero does not mean octal, so 010 is ten.
    const Case cases[] = {
        {"hex", "ff", true, 255},
        {"hex", "0xff", true, 255},
        {"hex", "0XFF", true, 255},
        {"hex", "fg", false, 0},
        {"hex", "100000000", false, 0},
        {"", "2147483648", false, 0},
        {"", "1.5", false, 0},
        {"", "", false, 0},
        {"float", "abc", false, 0},
        {"float", "", false, 0},
        // A device value beyond 32 bits is refused rather than clamped.
        {"float", "2147483647", true, 2147483647},
        {"float", "2147483648", false, 0},
        {"float", "-2147483649", false, 0},
        {"float", "1e300", false, 0},
        {"float", "nan", false, 0},
        {"ipaddr", "1.2.3", false, 0},
        {"ipaddr", "1.2.3.256", false, 0},
        {"ipaddr", "1..3.4", false, 0},
        {"ipaddr", "1.2.3.-4", false, 0},
        {"ipaddr", "1.2.3.+4", false, 0},
        {"ipaddr", "1.2.3.4.5", false, 0},
        {"ipaddr", "1.2.3. 4", false, 0},
        {"ipaddr", "010.0.0.1", true, 0x0A000001},
        {"serial", "not a serial", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.display) + " '" + c.text + "'");
        Field f(c.display);
        // Starts as the opposite of the expected result, so a parse that leaves ok unwritten fails
        // the test.
        bool ok = !c.ok;
        const int v = f.parse(c.text, &ok);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
}

TEST(EditText, BoundsAreScaledAndTruncatedAndIpAddressesHaveNoRange) {
    Field dflt("");
    EXPECT_FALSE(dflt.edit.getRangeCheck());
    // The lower bound becomes -1000.9 in device units and is cut towards zero to -1000, where
    // rounding down would give -1001.
    Field f("float", -1.0009, 2.5, 1000);
    EXPECT_EQ(f.edit.getMinimum(), -1000);
    EXPECT_EQ(f.edit.getMaximum(), 2500);
    EXPECT_TRUE(f.edit.getRangeCheck());
    Field ip("ipaddr", 0, 10);
    EXPECT_FALSE(ip.edit.getRangeCheck());
    // Bounds beyond the int range hold to its ends instead of wrapping.
    Field huge("float", -1e12, 1e12, 1000);
    EXPECT_EQ(huge.edit.getMinimum(), std::numeric_limits<int>::min());
    EXPECT_EQ(huge.edit.getMaximum(), std::numeric_limits<int>::max());
}

TEST(EditText, FloatToleranceKeepsATextCloseToTheServerValue) {
    struct Case {
        int tolerance;
        int server;
        const char* shown;
    };
    // The tolerance counts device units. 1502 is 2 away from the shown 1500, so with 5 the text
    // stays; 1510 is 10 away and rewrites it. With 0 the same 2 units are enough.
    const Case cases[] = {{5, 1502, "1.5"}, {5, 1510, "1.51"}, {0, 1502, "1.502"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        Field f("float", 1, -1, 1000);
        f.edit.tolerance = c.tolerance;
        f.edit.srvVal(1500);
        ASSERT_EQ(f.edit.lineEdit()->text(), "1.5");
        f.edit.srvVal(c.server);
        EXPECT_EQ(f.edit.lineEdit()->text(), c.shown);
    }
}

TEST(EditLayout, CaptionOrEmbeddedControlStandsAboveTheField) {
    {
        Edit e("<b>Gain</b>", nullptr, nullptr, "", 1, -1, 1, nullptr);
        // Declared after the Edit and so destroyed before it, the same order as in Field.
        std::unique_ptr<QWidget> owner(e.widget);
        ASSERT_NE(e.captionLabel(), nullptr);
        EXPECT_EQ(e.captionLabel()->textFormat(), Qt::RichText);
        EXPECT_EQ(e.captionLabel()->parentWidget(), e.widget);
        EXPECT_EQ(e.lineEdit()->parentWidget(), e.widget);
        EXPECT_GE(e.lineEdit()->minimumWidth(), 50);
    }
    // QPointers turn null when their object is deleted, which is how the end of the test can see
    // that both control and widget went with the edit.
    QPointer<Control> embedded = new ProxyControl(nullptr, new QLabel("in place"));
    QPointer<QWidget> inner = embedded->widget;
    {
        Edit e("Gain", nullptr, embedded, "", 1, -1, 1, nullptr);
        std::unique_ptr<QWidget> owner(e.widget);
        EXPECT_EQ(e.captionLabel(), nullptr);
        EXPECT_EQ(inner->parentWidget(), e.widget);
    }
    EXPECT_TRUE(embedded.isNull());  // the edit owns it
    EXPECT_TRUE(inner.isNull());     // and the container its widget
}

// ---- typing and sending ----

class EditOnline : public OnlineControlTest {
protected:
    std::unique_ptr<Field> make(const QString& display, double min = 1, double max = -1,
                                double scale = 1) {
        auto f = std::make_unique<Field>(display, min, max, scale);
        f->edit.address = 100;
        f->edit.index = 2;
        wire(f->edit);
        return f;
    }
    // Sends real key events, so the Edit sees typing and not a text set by the program. The old
    // text is cleared first, as the keys would otherwise add to it.
    static void type(Edit& e, const QString& text) {
        e.lineEdit()->clear();
        QTest::keyClicks(e.lineEdit(), text);
    }
    static void enter(Edit& e, const QString& text) {
        type(e, text);
        QTest::keyClick(e.lineEdit(), Qt::Key_Return);
    }
};

TEST_F(EditOnline, TypedTextIsColouredAndSentOnlyWhenValidAndInRange) {
    struct Case {
        const char* display;
        double min, max, scale;
        const char* text;
        QColor colour;
        Lines sent;
    };
    // The range is judged on the device value, not on the typed number. With scale 1000 and bounds
    // 0 to 10000, 10.0004 becomes 10000 and passes, 10.001 becomes 10001 and does not, and -0.0004
    // becomes 0 and passes although it is below the minimum as typed. 3e9 is red without any
    // range, because it does not fit an int. A red text sends nothing on Return.
    const Case cases[] = {
        {"ipaddr",
         1,
         -1,
         1,
         "192.168.1.10",
         kGreen,
         {"100,2=" + std::to_string(0xC0A8010A - 0x100000000LL)}},
        {"ipaddr", 1, -1, 1, "1.2.3", kRed, {}},
        {"ipaddr", 1, -1, 1, "1.2.3.256", kRed, {}},
        {"ipaddr", 1, -1, 1, "1..3.4", kRed, {}},
        {"ipaddr", 1, -1, 1, "1.2.3.-4", kRed, {}},
        {"float", 0, 10, 1000, "10.0004", kGreen, {"100,2=10000"}},
        {"float", 0, 10, 1000, "10.001", kRed, {}},
        {"float", 0, 10, 1000, "-0.0004", kGreen, {"100,2=0"}},
        {"float", 1, -1, 1, "3e9", kRed, {}},
        {"hex", 1, -1, 1, "0xff", kGreen, {"100,2=255"}},
        {"", 1, -1, 1, "-7", kGreen, {"100,2=-7"}},  // no range by default
        {"", 0, 5, 1, "6", kRed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.display) + " " + c.text);
        auto f = make(c.display, c.min, c.max, c.scale);
        type(f->edit, c.text);
        EXPECT_EQ(background(f->edit.lineEdit()), c.colour);
        EXPECT_TRUE(f->edit.isModified());
        QTest::keyClick(f->edit.lineEdit(), Qt::Key_Return);
        EXPECT_EQ(sets(), c.sent);
        // A sent text keeps its colour until the server answers.
        EXPECT_EQ(background(f->edit.lineEdit()), c.colour);
    }
}

TEST_F(EditOnline, ServerValueRewritesWhiteAndAnUnchangedTextIsNotSentAgain) {
    auto f = make("hex");
    enter(f->edit, "10");
    EXPECT_EQ(sets(), (Lines{"100,2=16"}));
    ack(100, 2, 16);
    EXPECT_EQ(f->edit.lineEdit()->text(), "0x0010");
    EXPECT_EQ(background(f->edit.lineEdit()), kWhite);
    // The field now holds what the server reported, so Return has nothing new to send, however
    // often it is pressed.
    QTest::keyClick(f->edit.lineEdit(), Qt::Key_Return);
    QTest::keyClick(f->edit.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(sets(), Lines{});
    ack(100, 3, 99);  // another index is not ours
    EXPECT_EQ(f->edit.lineEdit()->text(), "0x0010");
}

TEST_F(EditOnline, ReadOnlyColoursButSendsNothing) {
    auto f = make("", 0, 10);
    // Typing still reaches the field and is coloured against the range; it is the sending that
    // stops. The one sets() at the end covers both entries.
    f->edit.setReadOnly(true);
    enter(f->edit, "11");
    EXPECT_EQ(background(f->edit.lineEdit()), kRed);
    enter(f->edit, "4");
    EXPECT_EQ(background(f->edit.lineEdit()), kGreen);
    EXPECT_EQ(sets(), Lines{});
}

// A value polled while the user types waits until the typing ends: a send drops it
// (the answer follows), leaving the field without one shows it.
TEST_F(EditOnline, ServerValueWaitsWhileTheUserTypes) {
    QWidget window;
    // Declared after window and so destroyed first: the edit's widget leaves the window's children
    // before the window deletes those that remain.
    auto f = make("", 0, 100);
    auto* layout = new QHBoxLayout(&window);
    f->edit.widget->setParent(&window);
    layout->addWidget(f->edit.widget);
    auto* elsewhere = new QLineEdit(&window);
    layout->addWidget(elsewhere);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QLineEdit* line = f->edit.lineEdit();
    line->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(guitest::waitUntil([&] { return line->hasFocus(); }));

    ack(100, 2, 5);
    EXPECT_EQ(line->text(), "5");  // focus alone holds nothing
    type(f->edit, "42");
    // The 6 is held because the field has focus and a typed text. Return sends 42 and drops the 6,
    // so the field does not jump back to an older value before the answer comes.
    ack(100, 2, 6);
    EXPECT_EQ(line->text(), "42");
    EXPECT_TRUE(f->edit.hasHeldValue());
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(sets(), (Lines{"100,2=42"}));
    EXPECT_FALSE(f->edit.hasHeldValue());
    ack(100, 2, 42);
    EXPECT_EQ(line->text(), "42");
    EXPECT_EQ(background(line), kWhite);

    // A red text stays for correcting while the user is in the field.
    type(f->edit, "420");
    // 420 is above the maximum of 100, so Return sends nothing and the held 7 survives it. Leaving
    // the field then replaces the red text with 7.
    ack(100, 2, 7);
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(line->text(), "420");
    EXPECT_EQ(background(line), kRed);
    elsewhere->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(guitest::waitUntil([&] { return !line->hasFocus(); }));
    EXPECT_EQ(line->text(), "7");
    EXPECT_EQ(background(line), kWhite);
    EXPECT_EQ(sets(), Lines{});
}

// ---- select on focus ----

TEST(DLineEdit, SelectsAllOnFocusButNotOnWindowActivation) {
    struct Case {
        bool hasFlag;
        bool flag;
        Qt::FocusReason reason;
        bool selects;
    };
    const Case cases[] = {
        {true, true, Qt::MouseFocusReason, true},
        {true, true, Qt::OtherFocusReason, true},
        {true, true, Qt::ActiveWindowFocusReason, false},
        {true, false, Qt::MouseFocusReason, false},
        {false, false, Qt::MouseFocusReason, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.reason) + (c.flag ? " on" : " off"));
        bool flag = c.flag;
        // The edit gets a pointer to the flag, or null for the cases without one. The flag is
        // declared before the edit and outlives it.
        DLineEdit line(nullptr, c.hasFlag ? &flag : nullptr);
        line.setText("12.5");
        line.show();
        // Sent by hand, so that the test chooses the focus reason instead of the window system.
        QFocusEvent focus(QEvent::FocusIn, c.reason);
        QApplication::sendEvent(&line, &focus);
        if (c.selects) {
            EXPECT_TRUE(guitest::waitUntil([&] { return line.selectedText() == "12.5"; }));
        } else {
            // The selection may come later than the event, so the events get 20 ms to run before
            // the test concludes that nothing was selected.
            QTest::qWait(20);
            EXPECT_TRUE(line.selectedText().isEmpty());
        }
    }
}

// ---- what a user sees ----

TEST(EditScreenshot, TheThreeColours) {
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    const char* captions[] = {"Server value", "Typing", "Out of range"};
    // Null keeps the server value, 2500 / 1000, in its white field. 7.25 becomes 7250, inside 0 to
    // 10000, and turns green; 12 becomes 12000 and turns red.
    const char* texts[] = {nullptr, "7.25", "12"};
    std::vector<std::unique_ptr<Edit>> edits;
    for (int k = 0; k < 3; ++k) {
        edits.push_back(
            std::make_unique<Edit>(captions[k], &row, nullptr, "float", 0, 10, 1000, nullptr));
        Edit& e = *edits.back();
        layout->addWidget(e.widget);
        e.srvVal(2500);
        if (texts[k]) {
            e.lineEdit()->clear();
            QTest::keyClicks(e.lineEdit(), texts[k]);
        }
    }
    row.show();
    EXPECT_EQ(background(edits[0]->lineEdit()), kWhite);
    EXPECT_EQ(background(edits[1]->lineEdit()), kGreen);
    EXPECT_EQ(background(edits[2]->lineEdit()), kRed);
    EXPECT_TRUE(guitest::saveScreenshot(&row, "edit_colours"));
}

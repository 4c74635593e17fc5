/*
 * Checks how an EditUnit converts between device integers and numbers with a unit, and how server
 * values steer it. Spec holds the constructor inputs, and Xedit builds the control from them and
 * cleans up its widget. The bounds, look, step and Pset tests work without a connection. The
 * EditUnitOnline tests wire the control to the fixture's client at address 300, index 1, push
 * server values with ack() and compare what sets() says was sent since its last call. Dialogs and
 * menus are answered by a responder that must be in place before they open.
 */
#include "client/controls/editunit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QPointer>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <memory>

#include "client/controls/tests/onlinecontrol.h"
#include "util/qthelpers.h"
#include "util/savable.h"
#include "util/tests/guitest.h"
#include "util/ueditspec.h"
#include "util/unitedit.h"

namespace {

constexpr Int64 kInt64Max = std::numeric_limits<Int64>::max();
constexpr Int64 kInt64Min = std::numeric_limits<Int64>::min();
// 2^63 is exact as a double but one above kInt64Max, so converting it to Int64 needs a clamp.
// -2^63 is exactly kInt64Min.
constexpr double kTwo63 = 9223372036854775808.0;

// The constructor's inputs a test changes; the rest as the builder's defaults.
struct Spec {
    QString unit = "V";
    double scale = 1;
    double offset = 0;
    bool isUnsigned = false;
    // The default bounds are the ends of a signed 32-bit int. Tests with larger values open them
    // to plus and minus 2^63.
    double min = -2147483648.0;
    double max = 2147483647.0;
    char prefix = ' ';
    bool readOnly = false;
    bool sweep = false;
    bool labelStyle = false;
    int average = 0;
    QString caption = "Voltage";
};

// Numbers the edits, so that no two Xedits of one run share a name.
int nameCount = 0;

struct Xedit {
    explicit Xedit(const Spec& s, QWidget* parent = nullptr)
        : c(s.caption, parent, nullptr, s.unit, s.scale, s.offset, s.isUnsigned, s.min, s.max,
            s.prefix, 0, s.readOnly, s.sweep, s.labelStyle, nullptr, s.average,
            QString("Xedit-test-%1").arg(++nameCount)) {}
    // A widget with a parent is left to that parent, as in the screenshot test, where the panel
    // deletes it. Only a widget without one is deleted here.
    ~Xedit() {
        if (!c.widget->parentWidget()) delete c.widget;
    }
    UnitEdit* edit() const { return c.getEdit(); }
    EditUnit c;
};

QColor background(QWidget* w) {
    return w->palette().color(QPalette::Active, w->backgroundRole());
}

}  // namespace

// ---- conversion and bounds ----

TEST(EditUnitBounds, ConvertedIntoTheDeviceRangeAndOrdered) {
    struct Case {
        const char* what;
        double scale, offset, min, max;
        bool isUnsigned;
        Int64 lo, hi;
    };
    // A bound becomes (number - offset) * scale: with scale 1000 and offset 2, 0 gives -2000 and
    // 10 gives 8000. A missing bound takes the end of the 32-bit range on its side, and bounds
    // given the wrong way round are exchanged. 1e17 * 1000 is past what an Int64 holds and stops
    // at its end. An unsigned edit gets the same signed 64-bit ends.
    const Case cases[] = {
        {"scaled", 1000, 0, -1.5, 2, false, -1500, 2000},
        {"with offset", 1000, 2, 0, 10, false, -2000, 8000},
        {"none below", 1000, 0, EditUnit::kNoBound, 10, false, -2147483648LL, 10000},
        {"none above", 1, 0, 0, EditUnit::kNoBound, false, 0, 2147483647},
        {"exchanged", 1, 0, 10, 0, false, 0, 10},
        // The 64-bit defaults: 2^63 has no Int64 and holds to the top.
        {"64 bits", 1, 0, -kTwo63, kTwo63, false, kInt64Min, kInt64Max},
        {"64 bits unsigned", 1, 0, -kTwo63, kTwo63, true, kInt64Min, kInt64Max},
        {"64 bits scaled", 1000, 0, -1e17, 1e17, false, kInt64Min, kInt64Max},
        {"scale 0 counts as 1", 0, 0, -3, 4, false, -3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Spec s;
        s.scale = c.scale;
        s.offset = c.offset;
        s.min = c.min;
        s.max = c.max;
        s.isUnsigned = c.isUnsigned;
        Xedit x(s);
        EXPECT_EQ(x.c.getMinimum(), c.lo);
        EXPECT_EQ(x.c.getMaximum(), c.hi);
    }
}

TEST(EditUnitBounds, TheEditRefusesNumbersOutsideThem) {
    Spec s;
    // Given the wrong way round on purpose: the edit itself must work with 0 to 10, not just the
    // getters.
    s.min = 10;
    s.max = 0;
    Xedit x(s);
    x.edit()->setValue(5);
    EXPECT_TRUE(x.edit()->checkNumberValid(10));
    // The number is checked as typed: cutting 10.5 to 10 first would let it pass.
    EXPECT_FALSE(x.edit()->checkNumberValid(10.5));
    EXPECT_FALSE(x.edit()->checkNumberValid(-1));
}

TEST(EditUnitLook, ReadOnlyAndLabelStyle) {
    Spec s;
    s.readOnly = true;
    s.labelStyle = true;
    s.average = 3;
    Xedit x(s);
    EXPECT_FALSE(x.edit()->isEnabled());
    EXPECT_EQ(x.edit()->averageCount, 3);
    EXPECT_EQ(x.edit()->minimumWidth(), 0);
    EXPECT_EQ(x.edit()->palette().color(QPalette::Active, x.edit()->foregroundRole()),
              QColor(Qt::black));
    EXPECT_FALSE(x.edit()->hasFrame());
    EXPECT_TRUE(x.edit()->alignment() & Qt::AlignRight);
    EXPECT_EQ(x.c.widget->focusProxy(), x.edit());
    ASSERT_NE(x.c.captionLabel(), nullptr);
    EXPECT_EQ(x.c.captionLabel()->text(), "Voltage");
    EXPECT_EQ(qobject_cast<UEditSpec*>(x.edit()), nullptr);
    // The sweep flag decides the class of the edit. Without it the cast above gives null; with it
    // the control builds a UEditSpec.
    s.sweep = true;
    Xedit sweeping(s);
    EXPECT_NE(qobject_cast<UEditSpec*>(sweeping.edit()), nullptr);
}

TEST(EditUnitLook, EmbeddedControlStandsInPlaceOfTheCaptionAndIsOwned) {
    QPointer<Control> embedded = new ProxyControl(nullptr, new QLabel("in place"));
    {
        EditUnit c("Voltage", nullptr, embedded, "V", 1, 0, false, 0, 1, ' ', 0, false, false,
                   false, nullptr, 0, "Xedit-embedded");
        // Declared after the control and so destroyed first. The embedded control must be gone
        // once both are, which the QPointer shows after the block.
        std::unique_ptr<QWidget> owner(c.widget);
        EXPECT_EQ(c.captionLabel(), nullptr);
        EXPECT_EQ(embedded->widget->parentWidget(), c.widget);
    }
    EXPECT_TRUE(embedded.isNull());
}

// ---- over a connection ----

class EditUnitOnline : public OnlineControlTest {
protected:
    // Address and index are set before wiring. The tests push to 300,1 to reach this control.
    std::unique_ptr<Xedit> make(const Spec& s) {
        auto x = std::make_unique<Xedit>(s);
        x->c.address = 300;
        x->c.index = 1;
        wire(x->c);
        return x;
    }
    static void enter(UnitEdit* e, const QString& text) {
        e->clear();
        QTest::keyClicks(e, text);
        QTest::keyClick(e, Qt::Key_Return);
    }
    // The number the device value stands for, in base units.
    static double shownNumber(UnitEdit* e) { return e->value2Number(e->getValue()); }
};

TEST_F(EditUnitOnline, ScaleAndOffsetConvertBothWays) {
    Spec s;
    s.scale = 1000;
    s.offset = 2;
    auto x = make(s);
    // Device to number is value / scale + offset: 5000 / 1000 + 2 = 7. Typing goes the other way,
    // (8 - 2) * 1000 = 6000, and it is the device value that is sent.
    ack(300, 1, 5000);
    EXPECT_EQ(x->edit()->text(), "7 V");
    enter(x->edit(), "8");
    EXPECT_EQ(sets(), (Lines{"300,1=6000"}));
    ack(300, 1, 6000);
    enter(x->edit(), "7");
    EXPECT_EQ(sets(), (Lines{"300,1=5000"}));
    EXPECT_EQ(x->c.getText(), x->edit()->text());
    EXPECT_EQ(x->c.getDisplayedValue(), x->edit()->text());
}

TEST_F(EditUnitOnline, WithoutMswTheLowWordIsExtendedBySignedness) {
    struct Case {
        bool isUnsigned;
        int low;
        Int64 device;
    };
    // The same low word -1 means 4294967295 in an unsigned edit and -1 in a signed one. The bounds
    // are opened below because 4294967295 is above the default maximum.
    const Case cases[] = {{true, -1, 4294967295LL}, {false, -1, -1}, {true, 5, 5}, {false, 7, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.isUnsigned) + " " + std::to_string(c.low));
        Spec s;
        s.isUnsigned = c.isUnsigned;
        s.min = -kTwo63;
        s.max = kTwo63;
        auto x = make(s);
        ack(300, 1, c.low);
        EXPECT_EQ(x->edit()->getValue(), c.device);
        EXPECT_DOUBLE_EQ(shownNumber(x->edit()), double(c.device));
    }
}

TEST_F(EditUnitOnline, SixtyFourBitValuesTravelInTwoWords) {
    Spec s;
    s.min = -kTwo63;
    s.max = kTwo63;
    auto x = make(s);
    // With a second address the value is split: 300 carries the low 32 bits and 301 the high ones.
    x->c.mswAddress = 301;
    x->c.mswIndex = 1;
    // 1 * 2^32 + 705032704 (0x2A05F200) = 5000000000. The value is complete only after both words
    // have arrived.
    ack(300, 1, 0x2A05F200);
    ack(301, 1, 1);
    EXPECT_EQ(x->edit()->getValue(), 5000000000LL);
    enter(x->edit(), "-6 GV");
    // -6e9 = 0xFFFFFFFE9A5F4400
    EXPECT_EQ(sets(), (Lines{"300,1=" + std::to_string(int32_t(0x9A5F4400u)), "301,1=-2"}));
}

TEST_F(EditUnitOnline, DialEventsStepTheEditAndSend) {
    auto x = make(Spec());
    ack(300, 1, 100);
    x->c.setDialEvent(1);
    // Waits for the telegram, as the step need not be sent before setDialEvent returns. The test
    // asks only for a value above 100, so it does not depend on the step width.
    ASSERT_TRUE(guitest::waitUntil([&] {
        return fake.countMatching([](const UcTelegram& t) {
            return t.OpCode == UC_SET && t.Addr == 300 && t.Data[0] > 100;
        }) == 1;
    }));
    const Lines sent = sets();
    ASSERT_EQ(sent.size(), 1u);
}

TEST_F(EditUnitOnline, NamedValuesChangeUnitScaleOffsetVisibilityAndLock) {
    auto x = make(Spec());
    x->c.addAddress("Unit", 310, 0);
    x->c.addAddress("Scale", 311, 0);
    x->c.addAddress("Offset", 312, 0);
    x->c.addAddress("Show", 313, 0);
    x->c.addAddress("Lock", 314, 0);
    x->c.addAddress("unit", 315, 0);  // names are compared case-sensitively
    // A child counts as visible only when its window is shown, so without this the Show checks
    // further down would fail.
    x->c.widget->show();
    ack(300, 1, 1500);
    EXPECT_EQ(x->edit()->text(), "1.5 kV");

    ack(310, 0, 0x380);  // Hz, no prefix
    EXPECT_EQ(x->edit()->getBaseUnit(), "Hz");
    EXPECT_EQ(x->edit()->text(), "1.5 kHz");
    ack(315, 0, 0x17F);  // the lower-case name does nothing
    EXPECT_EQ(x->edit()->getBaseUnit(), "Hz");
    EXPECT_EQ(x->c.getUnitCode(), 0x380);

    // The server's scale divides: 1500 / 1000 = 1.5. The device value stays 1500; only what it
    // stands for changes.
    ack(311, 0, 1000);  // 1000 device units per unit
    EXPECT_EQ(x->edit()->getValue(), 1500);
    EXPECT_EQ(x->edit()->text(), "1.5 Hz");
    ack(311, 0, 0);  // no factor: ignored
    EXPECT_EQ(x->c.getScaleValue(), 1000);
    EXPECT_EQ(x->edit()->text(), "1.5 Hz");

    // The server's offset is in device units and subtracted before scaling, unlike the
    // constructor's offset, which is in base units and added after it.
    ack(312, 0, 500);
    EXPECT_EQ(x->c.getOffsetValue(), 500);
    EXPECT_EQ(x->edit()->text(), "1 Hz");  // (1500 - 500) / 1000
    EXPECT_EQ(x->edit()->getValue(), 1500);

    ack(314, 0, 1);
    EXPECT_FALSE(x->edit()->isEnabled());
    EXPECT_EQ(background(x->edit()), QColor("lightGray"));
    ack(314, 0, 0);
    EXPECT_TRUE(x->edit()->isEnabled());
    EXPECT_EQ(background(x->edit()), QColor("white"));

    ack(313, 0, 0);
    EXPECT_FALSE(x->edit()->isVisible());
    EXPECT_FALSE(x->c.captionLabel()->isVisible());
    // Any value but 0 shows the control, as 2 does here.
    ack(313, 0, 2);
    EXPECT_TRUE(x->edit()->isVisible());
    EXPECT_TRUE(x->c.captionLabel()->isVisible());
    // Nothing was sent during the whole test: values that arrive under a name change the display
    // and are not written back to the server.
    EXPECT_EQ(sets(), Lines{});
}

TEST_F(EditUnitOnline, FormulasTakeTheServerScaleUninverted) {
    auto x = make(Spec());
    x->c.addAddress("Scale", 311, 0);
    // The first formula turns device values into numbers. It gets the 4 as it came, so 3 * 4 = 12;
    // without formulas the 4 would divide and give 0.75.
    x->c.setFormulas("*(x, scale)", "/(x, scale)");
    ack(300, 1, 3);
    ack(311, 0, 4);
    EXPECT_DOUBLE_EQ(shownNumber(x->edit()), 12);
    EXPECT_EQ(x->edit()->text(), "12 V");
}

// Profiles keep what the named values brought, each under its own address and index.
TEST_F(EditUnitOnline, CollectedValuesHoldTheNamedSecondaries) {
    auto x = make(Spec());
    x->c.addAddress("Unit", 310, 3);
    // Index -1 listens to every index. Its value is collected under index 0, whichever index it
    // came with, so the 250 sent for index 7 is found at 311,0.
    x->c.addAddress("Scale", 311, -1);
    x->c.addAddress("Offset", 312, 2);
    ack(300, 1, 5);
    EXPECT_FALSE(client.requestValues(false).contains(IndexedAddr(310, 3)));
    EXPECT_TRUE(client.requestValues(true).contains(IndexedAddr(300, 1)));
    EXPECT_FALSE(client.requestValues(true).contains(IndexedAddr(310, 3)));  // none received

    ack(310, 3, 0x381);
    ack(311, 7, 250);  // an entry for every index hears every index
    ack(312, 2, -4);
    IdValueMap map = client.requestValues(true);
    ASSERT_TRUE(map.contains(IndexedAddr(310, 3)));
    EXPECT_EQ(map[IndexedAddr(310, 3)].value, 0x381);
    EXPECT_TRUE(map[IndexedAddr(310, 3)].visible);
    ASSERT_TRUE(map.contains(IndexedAddr(311, 0)));
    EXPECT_EQ(map[IndexedAddr(311, 0)].value, 250);
    ASSERT_TRUE(map.contains(IndexedAddr(312, 2)));
    EXPECT_EQ(map[IndexedAddr(312, 2)].value, -4);

    // An entry already there keeps its text and flag.
    IdValueMap given;
    // Only the value is replaced, 1 by 0x381; the text and the cleared visible flag must survive
    // the call.
    given.insert(IndexedAddr(310, 3), DVal(1, "kept", false));
    x->c.saveCurrentVal(given, true);
    EXPECT_EQ(given[IndexedAddr(310, 3)].value, 0x381);
    EXPECT_EQ(given[IndexedAddr(310, 3)].text, "kept");
    EXPECT_FALSE(given[IndexedAddr(310, 3)].visible);
}

// A sweep's telegrams go out through the control, and its points move on as the
// server acknowledges them.
TEST_F(EditUnitOnline, SweepRunsThroughTheControl) {
    Spec s;
    s.sweep = true;
    auto x = make(s);
    QObject::connect(&x->c, &EditUnit::sendTel, &client,
                     QOverload<bool, int, int, int>::of(&ClientHarness::sendClient));
    // The value to be restored at the end. 7 differs from both sweep points, so a telegram with 7
    // can only be the restoring one.
    ack(300, 1, 7);
    auto* spec = qobject_cast<UEditSpec*>(x->edit());
    ASSERT_NE(spec, nullptr);
    ASSERT_TRUE(spec->setSpecParams(0, 1000, 2, 10, false));
    // Started by name through the meta-object system, which works whatever the access level of
    // run.
    ASSERT_TRUE(QMetaObject::invokeMethod(spec, "run"));
    // Builds a predicate for one point. The matches are counted over all telegrams received, so
    // each point has to be sent exactly once.
    const auto isPoint = [](int v) {
        return [v](const UcTelegram& t) {
            return t.OpCode == UC_SET && t.Addr == 300 && t.Data[0] == v;
        };
    };
    // The order is fixed: wait until a point was sent, then acknowledge it, as the acknowledgement
    // is what releases the next one.
    ASSERT_TRUE(guitest::waitUntil([&] { return fake.countMatching(isPoint(0)) == 1; }));
    ack(300, 1, 0);
    ASSERT_TRUE(guitest::waitUntil([&] { return fake.countMatching(isPoint(1000)) == 1; }));
    ack(300, 1, 1000);
    // The end sets the value from before the sweep back.
    ASSERT_TRUE(guitest::waitUntil([&] { return fake.countMatching(isPoint(7)) == 1; }));
    const Lines sent = sets();
    EXPECT_NE(std::find(sent.begin(), sent.end(), std::to_string(UEditSpec::SoftSpRun) + ",0=1"),
              sent.end());
    EXPECT_FALSE(spec->isRunning());
}

// ---- step groups ----

TEST(EditUnitSteps, GroupsShareStepWidthsThroughTheBroadcast) {
    // The extra parentheses keep C++ from reading these as function declarations.
    Xedit a((Spec())), b((Spec())), other((Spec())), none((Spec()));
    a.c.setParamGroup("A");
    b.c.setParamGroup("A");
    other.c.setParamGroup("B");
    // The client's one signal reaches every edit.
    for (Xedit* from : {&a, &b, &other, &none})
        QObject::connect(&from->c, &EditUnit::stepChanged,
                         [&](QString g, bool useRel, int rel, double abs) {
                             // The sender gets its own broadcast too. Each edit compares the group
                             // name with its own, so a and b go to 20 while other and none stay at
                             // 10.
                             for (Xedit* to : {&a, &b, &other, &none})
                                 emit to->c.changeStep(g, useRel, rel, abs);
                         });
    a.edit()->setValue(100);
    // Returns with the dialog still open, so the test can fill it in and accept it directly.
    QMetaObject::invokeMethod(a.edit(), "configureStep");
    ASSERT_NE(a.edit()->getStepDialog(), nullptr);
    a.edit()->getStepDialog()->getRelSpin()->setValue(20);
    a.edit()->getStepDialog()->accept();
    EXPECT_EQ(a.edit()->getRelStep()->getValue(), "20");
    EXPECT_EQ(b.edit()->getRelStep()->getValue(), "20");
    EXPECT_EQ(other.edit()->getRelStep()->getValue(), "10");
    EXPECT_EQ(none.edit()->getRelStep()->getValue(), "10");
}

// ---- Pset address ----

TEST(EditUnitPset, MenuEntryOnlyWithAPsetAddress) {
    Xedit x((Spec()));
    std::unique_ptr<QMenu> menu(x.edit()->createContextMenu());
    for (QAction* a : menu->actions()) EXPECT_NE(a->text(), "Pset Address...");
    x.c.setPsetAddress(0x010203);
    // The entry is decided when a menu is built, so a new menu is needed after the address was
    // set.
    menu.reset(x.edit()->createContextMenu());
    int found = 0;
    for (QAction* a : menu->actions()) found += a->text() == "Pset Address...";
    EXPECT_EQ(found, 1);
}

TEST(EditUnitPset, DialogShowsAndStoresTheThreeParts) {
    Xedit x((Spec()));
    // The address packs three parts, PT from bit 16, PI from bit 8 and PN in the low bits: 3, 4
    // and 5 make 0x030405.
    x.c.setPsetAddress((3 << 16) | (4 << 8) | 5);
    struct Seen {
        QString title;
        int values[3] = {0, 0, 0};
        int maxima[3] = {0, 0, 0};
    } seen;
    // Makes a responder that records what each spin box shows and allows before overwriting it,
    // then presses the given button. The boxes are found by object name, so renaming them breaks
    // the test.
    const auto answer = [&](const char* button, int pt, int pi, int pn) {
        return [&seen, button, pt, pi, pn](QthModalRequest& r) {
            seen.title = r.title;
            const int set[] = {pt, pi, pn};
            const char* names[] = {"PT", "PI", "PN"};
            for (int k = 0; k < 3; ++k) {
                auto* spin = r.widget->findChild<QSpinBox*>(names[k]);
                ASSERT_NE(spin, nullptr);
                seen.values[k] = spin->value();
                seen.maxima[k] = spin->maximum();
                spin->setValue(set[k]);
            }
            r.clickButton(button);
        };
    };
    {
        // The responder must be installed before the dialog opens. Cancel is pressed after 1, 1, 1
        // was entered, and the old address must remain.
        QthResponderScope scope(answer("Cancel", 1, 1, 1));
        x.c.editPsetAddr();
    }
    EXPECT_EQ(seen.title, "Pset Address");
    EXPECT_EQ(seen.values[0], 3);
    EXPECT_EQ(seen.values[1], 4);
    EXPECT_EQ(seen.values[2], 5);
    EXPECT_EQ(seen.maxima[0], 15);
    EXPECT_EQ(seen.maxima[1], 15);
    EXPECT_EQ(seen.maxima[2], 63);
    EXPECT_EQ(x.c.getPsetAddress(), (3 << 16) | (4 << 8) | 5);
    {
        // The spin boxes stop at what the address can hold.
        QthResponderScope scope(answer("Ok", 99, 15, 99));
        x.c.editPsetAddr();
    }
    // 99 was cut to 15 for PT and to 63 for PN by the spin boxes, which gives 0x0F0F3F.
    EXPECT_EQ(x.c.getPsetAddress(), (15 << 16) | (15 << 8) | 63);
}

TEST(EditUnitPset, MenuEntryOpensTheDialog) {
    Xedit x((Spec()));
    x.c.setPsetAddress(0x010101);
    QStringList seen;
    // Called twice, first for the context menu and then for the dialog its entry opens, hence the
    // branch on the kind of request.
    QthResponderScope scope([&](QthModalRequest& r) {
        seen << r.title;
        if (r.kind == QthModalRequest::Menu)
            r.triggerAction("Pset Address...");
        else
            r.clickButton("Ok");
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(3, 3), QPoint(3, 3));
    QApplication::sendEvent(x.edit(), &event);
    EXPECT_TRUE(seen.contains("Pset Address"));
}

TEST(EditUnitScreenshot, UnitsAndStates) {
    QWidget panel;
    auto* layout = new QVBoxLayout(&panel);
    Spec volt;
    volt.scale = 1000;
    Xedit v(volt, &panel);
    Spec freq;
    freq.unit = "Hz";
    freq.caption = "Frequency (read only)";
    freq.readOnly = true;
    Xedit f(freq, &panel);
    Spec pos;
    pos.unit = "m";
    pos.prefix = 'u';
    pos.caption = "Position (label style)";
    pos.labelStyle = true;
    Xedit p(pos, &panel);
    // The panel is the parent of these widgets and is declared before the Xedits, so the controls
    // go first and the panel then deletes the widgets.
    for (Xedit* x : {&v, &f, &p}) layout->addWidget(x->c.widget);
    v.edit()->setValue(1234);
    f.edit()->setValue(2500000);
    p.edit()->setValue(-42);
    panel.resize(260, panel.sizeHint().height());
    panel.show();
    EXPECT_TRUE(guitest::saveScreenshot(&panel, "editunit"));
}

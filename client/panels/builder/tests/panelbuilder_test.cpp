// The panel builder: its faults and bounds, where it places widgets and how
// (alignment, font, placeholder, containers), tab pages, macros and variables,
// the binding of a control's upper word, conditions, and its pause.

#include <QApplication>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <functional>

#include "client/controls/button.h"
#include "client/controls/control.h"
#include "client/controls/label.h"
#include "client/controls/tabs.h"
#include "client/panels/builder/panelbuild.h"
#include "client/panels/builder/tests/panelfiles.h"
#include "client/panels/condition.h"
#include "client/panels/panel.h"
#include "client/panels/vstring.h"
#include "util/evaluator.h"
#include "util/removablewidget.h"
#include "util/tests/guitest.h"

namespace {

class PanelBuilder : public PanelFiles {
protected:
    // The panel of the contents, which must load.
    Panel* panelOf(const std::string& contents) {
        Panel* p = load("<Panel Caption=\"Lab\">\n" + contents + "</Panel>\n");
        // This has to be an EXPECT, because a fatal ASSERT can't be used in a function that
        // returns a value. After a failed load the null pointer is still returned, so a caller
        // that goes on to use it relies on the load having worked.
        EXPECT_TRUE(p);
        return p;
    }
    // The result is the fault's full text, or an empty string when the contents load without one.
    std::string errorIn(const std::string& contents) {
        return errorOf("<Panel>\n" + contents + "</Panel>\n");
    }
    // Gives null when the widget's layout is of another kind or there is none.
    static QGridLayout* grid(QWidget* w) { return qobject_cast<QGridLayout*>(w->layout()); }
    // The first control of that class made for the panel, in the order of making.
    template <typename T>
    static T* first(Panel* p) {
        // The search goes through all levels below the panel, so controls inside boxes and tabs
        // count too.
        const QList<T*> all = p->findChildren<T*>();
        return all.isEmpty() ? nullptr : all.first();
    }
    // Puts inner between n opening and n closing texts. No line breaks are added, so the line on
    // which inner ends up depends on those within open: 64 openings that each end in a newline
    // move it down by 64 lines.
    static std::string nested(const std::string& open, const std::string& close, int n,
                              const std::string& inner) {
        std::string s;
        for (int i = 0; i < n; ++i) s += open;
        s += inner;
        for (int i = 0; i < n; ++i) s += close;
        return s;
    }
};

TEST_F(PanelBuilder, FaultsNameTheFileAndLineOfTheElement) {
    start();
    struct Case {
        std::string contents, error;
    };
    const std::string at2 = "XML Error: panel.ovc line 2: ";
    const std::vector<Case> cases = {
        {"<Foo/>\n", at2 + "Unknown configuration element: Foo"},
        {"<Widget/>\n", at2 + "Unknown widget type: Invalid"},
        {"<Widget Type=\"label\"/>\n", at2 + "Unknown widget type: label"},
        {"<Widget Type=\"Tabs\">\n<Widget Type=\"Box\"/></Widget>\n",
         "XML Error: panel.ovc line 3: 'Tabs' widget only accepts children of type 'Tab'"},
        {"<Tab/>\n", at2 + "'Tab' requires 'Tabs' as parent"},
        {"<Widget Type=\"Tabs\"><Tab>\n<Tab/></Tab></Widget>\n",
         "XML Error: panel.ovc line 3: 'Tab' requires 'Tabs' as parent"},
        {"<TypesIf Type=\"pset\" Target=\"1,2,3\"/>\n",
         at2 + "TypesIf contains invalid type pset. Valid Types: 'Pset', 'Pget', 'Cset'"},
        {"<TypesIf Type=\"Cset\" Target=\"1,2\"/>\n",
         at2 + "TypesIf contains invalid target '1,2'. Targets is defined as 'PT,PI,PN'"},
        {"<Widget Type=\"Label\" Caption=\"$Nope$\"/>\n", at2 + "Used unknown Variable: $Nope$"},
        {"<Widget Type=\"Combo\" Choices=\"$Nope$\"/>\n", at2 + "Used unknown Variable: $Nope$"},
        {"<Widget Type=\"Tabs\">\n<Tab Caption=\"$Nope$\"/></Widget>\n",
         "XML Error: panel.ovc line 3: Used unknown Variable: $Nope$"},
        {"<Macro Type=\"repeater\"/>\n", at2 + "Unknown macro type: repeater"},
        // The evaluator gives this one without a place.
        {"<Widget Type=\"Label\" Condition=\"$+(1)$\"/>\n",
         at2 + "Parameter count doesn't match in \"+(1)\""},
        {"<Widget Type=\"Label\" Address=\"$Nope$\"/>\n", at2 + "Can't evaluate \"Nope\""},
        {"<Widget Type=\"Bitfield\" BitStart=\"0\" BitCount=\"33\"/>\n",
         at2 + "BitCount above 32: 33"},
        {"<Widget Type=\"AutoCombo\" Min=\"-5000\" Max=\"5000\"/>\n",
         at2 + "AutoCombo with more than 10000 entries: Min -5000, Max 5000"},
        {"<Widget Type=\"Label\" X=\"20000\"/>\n",
         at2 + "Grid cell out of range: X 20000, Y 0, Width 1, Height 1"},
        {"<Widget Type=\"Box\" Margin=\"1000000000\"/>\n", at2 + "Margin out of range: 1000000000"},
        {"<Widget Type=\"Box\" Style=\"Flat\" Spacing=\"1001\"/>\n",
         at2 + "Spacing out of range: 1001"},
        {"<Dialog Margin=\"$*(-2000, 1000)$\"/>\n", at2 + "Margin out of range: -2000000"},
        {"<Widget Type=\"Tabs\">\n<Tab Margin=\"5000\"/></Widget>\n",
         "XML Error: panel.ovc line 3: Margin out of range: 5000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contents);
        EXPECT_EQ(errorIn(c.contents), c.error);
    }
    EXPECT_EQ(errorOf("<Panel Margin=\"1000000000\"/>\n"),
              "XML Error: panel.ovc line 1: Margin out of range: 1000000000");
    // None of the failed loads may leave a tab behind. This is checked before the valid box below
    // is loaded.
    EXPECT_EQ(window->getCentralTabs()->count(), 0);
    // The largest margin and spacing still load, and so does a negative spacing.
    delete panelOf("<Widget Type=\"Box\" Margin=\"1000\" Spacing=\"-1000\"/>\n");
}

TEST_F(PanelBuilder, MacrosContainersAndElementsAreBounded) {
    start();
    const std::string label = "<Widget Type=\"Label\" Caption=\"deep\"/>";
    // 64 levels of elements below the panel, the label the 64th.
    EXPECT_EQ(errorIn(nested("<Module>", "</Module>", 63, label)), "");
    EXPECT_EQ(errorIn(nested("<Widget Type=\"Box\">\n", "</Widget>", 64, label)),
              "XML Error: panel.ovc line 66: Elements nested deeper than 64");

    // Macros have a lower bound of their own: 16 nested repeaters with the label inside still
    // load, and the 17th fails although the element depth is far below 64.
    const std::string macro = "<Macro Type=\"Repeater\" Count=\"1\">";
    EXPECT_EQ(errorIn(nested(macro, "</Macro>", 16, label)), "");
    const std::string tooDeep = errorIn(nested(macro, "</Macro>", 17, label));
    // Only the presence of a line and the message are checked, so the test doesn't depend on which
    // line is reported for a nested macro.
    EXPECT_NE(tooDeep.find(" line "), std::string::npos) << tooDeep;
    EXPECT_NE(tooDeep.find(": Macro nesting deeper than 16"), std::string::npos) << tooDeep;

    // 10000 times ten variables and the loop's own entries.
    std::string body;
    // Ten variables in 10000 rounds make 100000 elements from a short text, so the bound has to
    // count what the macro expands to and not the size of the file.
    for (int i = 0; i < 10; ++i) body += "<Variable Name=\"v\"/>";
    const std::string large =
        errorIn("<Macro Type=\"Repeater\" Count=\"10000\">" + body + "</Macro>\n");
    EXPECT_NE(large.find(": Panel description too large"), std::string::npos) << large;
}

TEST_F(PanelBuilder, AlignWordsChooseTheCellAlignment) {
    start();
    struct Case {
        const char* align;
        int flags;
    };
    // The numbers are Qt::Alignment bits: Left 0x01 with VCenter 0x80 gives 0x81, Top 0x20 with
    // HCenter 0x04 gives 0x24, and Bottom 0x40 with Right 0x02 gives 0x42. "Center" and the
    // lower-case "left" set no bit, which leaves the widget to fill its cell.
    const std::vector<Case> cases = {{"Left VCenter", 0x81}, {"Center", 0}, {"Top HCenter", 0x24},
                                     {"Bottom Right", 0x42}, {"left", 0},   {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.align);
        Panel* p = panelOf(std::string("<Widget Type=\"Label\" Caption=\"x\" Align=\"") + c.align +
                           "\" X=\"2\" Y=\"1\"/>\n");
        // The layout takes the row first and then the column, so X 2 and Y 1 are looked up as (1,
        // 2).
        QLayoutItem* item = grid(p)->itemAtPosition(1, 2);
        ASSERT_TRUE(item);
        EXPECT_EQ(int(item->alignment()), c.flags);
        delete p;
    }
}

TEST_F(PanelBuilder, FontValuesSetFamilyStyleAndSize) {
    start();
    Panel* plain = panelOf("<Widget Type=\"Label\" Caption=\"x\"/>\n");
    // The font of a label without a Font attribute is the reference, so the relative sizes hold
    // whatever default font the machine has.
    const QFont base = first<Label>(plain)->widget->font();
    struct Case {
        const char* font;
        QString family;
        int weight;
        bool italic;
        int points;
    };
    // The parts are family, style and size, split by colons, and an empty part keeps the default.
    // A signed size is added to the default and an unsigned one replaces it: "::10" gives 10
    // points, ":Bold:+3" the default plus 3. Style words match in any case, and 50 and 75 are
    // QFont's normal and bold weights.
    const std::vector<Case> cases = {
        {"+2", base.family(), 50, false, base.pointSize() + 2},
        {"-1", base.family(), 50, false, base.pointSize() - 1},
        {"::10", base.family(), 50, false, 10},
        {"Serif", "Serif", 50, false, base.pointSize()},
        {"Serif:BOLD italic:9", "Serif", 75, true, 9},
        {":Bold:+3", base.family(), 75, false, base.pointSize() + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font);
        Panel* p = panelOf(std::string("<Widget Type=\"Label\" Caption=\"x\" Font=\"") + c.font +
                           "\"/>\n");
        const QFont f = first<Label>(p)->widget->font();
        EXPECT_EQ(f.family(), c.family);
        EXPECT_EQ(f.weight(), c.weight);
        EXPECT_EQ(f.italic(), c.italic);
        EXPECT_EQ(f.pointSize(), c.points);
        delete p;
    }
}

TEST_F(PanelBuilder, ALayoutProxyHoldsTheRoomOfAControlThatIsGone) {
    start();
    Panel* real = panelOf("<Widget Type=\"Button\" Caption=\"Start scan\"/>\n");
    // The size of a real button with the same caption is what the placeholders are measured
    // against.
    const QSize hint = first<Button>(real)->widget->sizeHint();
    struct Case {
        int proxy;
        QSize size;
    };
    // Proxy 1 keeps the button's width at a height of 1, proxy 2 keeps its height at a width of 1,
    // and proxy 3 keeps both.
    for (const Case& c : {Case{1, {hint.width(), 1}}, Case{2, {1, hint.height()}}, Case{3, hint}}) {
        SCOPED_TRACE(c.proxy);
        Panel* p = panelOf(
            "<Widget Type=\"Button\" Caption=\"Start scan\" Address=\"300\" "
            "LayoutProxy=\"" +
            std::to_string(c.proxy) + "\"/>\n");
        EXPECT_EQ(first<Button>(p), nullptr);
        EXPECT_TRUE(p->findChildren<QPushButton*>().isEmpty());
        // The placeholder takes the room only: address 300 from the description must not be
        // registered with the panel.
        EXPECT_FALSE(p->getReceivers().contains(300));
        QWidget* holder = grid(p)->itemAtPosition(0, 0)->widget();
        ASSERT_TRUE(holder);
        // Equal minimum and maximum sizes pin the widget, so the layout can neither stretch nor
        // squeeze it.
        EXPECT_EQ(holder->minimumSize(), c.size);
        EXPECT_EQ(holder->maximumSize(), c.size);
        delete p;
    }
}

// At a spacing of 0 the texts of neighbouring cells, and a box's title beside the
// frame of the box before it, would run together; the grids keep them apart.
TEST_F(PanelBuilder, NeighbouringCellsKeepTheirTextsApartAtAnySpacing) {
    start();
    // Must be set before the panel is built, so that the build already works with a spacing of 0.
    // The first box asks for 0 itself as well.
    window->getInitParams()->spacing4 = 0;
    Panel* p = panelOf(
        "<Widget Type=\"Box\" Caption=\"Sampling\" Spacing=\"0\">\n"
        "  <Widget Type=\"Label\" Caption=\"Sample clock: 2500000 Hz\" X=\"0\"/>\n"
        "  <Widget Type=\"Label\" Caption=\"Hardware type\" X=\"1\"/>\n"
        "  <Widget Type=\"Label\" Caption=\"Angle mode\" Y=\"1\"/>\n"
        "</Widget>\n"
        "<Widget Type=\"Box\" Caption=\"Angle measurement\" X=\"1\">\n"
        "  <Widget Type=\"Label\" Caption=\"Distance 1-2\"/>\n"
        "</Widget>\n"
        "<Widget Type=\"Label\" Caption=\"Position: 1250nm\" Y=\"1\"/>\n"
        "<Widget Type=\"Button\" Caption=\"Coarse approach\" X=\"1\" Y=\"1\"/>\n");
    ASSERT_TRUE(p);
    // Qt settles the geometry of a layout when its widget is shown, so the texts are measured only
    // after the panel has become visible.
    ASSERT_TRUE(guitest::waitUntil([&] { return p->isVisible(); }));
    const QStringList cramped = guitest::textFitProblems(p);
    EXPECT_TRUE(cramped.isEmpty()) << qPrintable(cramped.join('\n'));
    delete p;
}

TEST_F(PanelBuilder, BoxStylesMakeGroupPlainOrScrollingContainers) {
    start();
    Panel* p = panelOf(
        "<Widget Type=\"Box\" Caption=\"Group\" Margin=\"2\"><Widget Type=\"Label\" "
        "Caption=\"a\"/></Widget>\n"
        "<Widget Type=\"Box\" Style=\"Flat\" Margin=\"2\" X=\"1\"><Widget Type=\"Label\" "
        "Caption=\"b\"/></Widget>\n"
        "<Widget Type=\"Box\" Style=\"Scroll\" FixedHeight=\"80\" X=\"2\"><Widget Type=\"Label\" "
        "Caption=\"c\"/></Widget>\n");
    auto* group = qobject_cast<QGroupBox*>(grid(p)->itemAtPosition(0, 0)->widget());
    ASSERT_TRUE(group);
    EXPECT_EQ(group->title(), "Group");
    // The same Margin of 2 gives 7 in a titled group but 2 in the flat box, so a group adds 5 to
    // the given value.
    EXPECT_EQ(group->layout()->contentsMargins().left(), 7);
    QWidget* flat = grid(p)->itemAtPosition(0, 1)->widget();
    EXPECT_FALSE(qobject_cast<QGroupBox*>(flat));
    EXPECT_EQ(flat->layout()->contentsMargins().left(), 2);
    auto* area = qobject_cast<QScrollArea*>(grid(p)->itemAtPosition(0, 2)->widget());
    ASSERT_TRUE(area);
    ASSERT_TRUE(area->widget());
    EXPECT_FALSE(qobject_cast<QGroupBox*>(area->widget()));
    // FixedHeight limits the content inside the scroll area. The area itself stays free to take
    // another height, as the next check shows.
    EXPECT_EQ(area->widget()->maximumHeight(), 80);
    EXPECT_NE(area->maximumHeight(), 80);
    EXPECT_EQ(area->widget()->findChild<QLabel*>()->text(), "c");
}

TEST_F(PanelBuilder, ATabCaptionFollowsItsSwitchableString) {
    start();
    Panel* p = panelOf(
        "<String Name=\"S\" Text=\"Coarse\"><Item Key=\"1\" Text=\"Fine\"/></String>\n"
        "<Widget Type=\"Tabs\"><Tab Caption=\"$S$\"/><Tab Name=\"Plain\"/>"
        "</Widget>\n");
    Tabs* tabs = first<Tabs>(p);
    ASSERT_TRUE(tabs);
    QTabWidget* w = tabs->getTabWidget();
    ASSERT_EQ(w->count(), 2);
    EXPECT_EQ(w->tabText(0), "Coarse");
    // The second tab has no Caption, so its Name is shown.
    EXPECT_EQ(w->tabText(1), "Plain");
    // Choosing key 1 must change the title of the tab that is already built, without loading the
    // panel again.
    window->getVStringManager()->findVString("S")->setKey(1);
    EXPECT_EQ(w->tabText(0), "Fine");
}

TEST_F(PanelBuilder, AMacroGivesItsNamesBackTheirFormerValues) {
    start();
    Panel* p = panelOf(
        "<Variable Name=\"P0\" Value=\"5\"/>\n"
        "<Macro Type=\"Repeater\" Count=\"2\">"
        "<Macro Type=\"Repeater\" Count=\"3\" P0=\"9\"><Widget Type=\"Label\" Caption=\"in\"/>"
        "</Macro>"
        "<Widget Type=\"Label\" Caption=\"out $Counter$ $P0$\"/></Macro>\n"
        "<Widget Type=\"Label\" Caption=\"after $P0$\"/>\n");
    QStringList outer;
    for (Label* l : p->findChildren<Label*>())
        if (!l->getLabel()->text().startsWith("in")) outer << l->getLabel()->text();
    // The inner repeater sets P0 to 9 and counts with the same Counter, yet the label after it
    // sees 5 and the outer count, 0 and then 1. The expected order relies on the labels being
    // found in the order they were made.
    EXPECT_EQ(outer, (QStringList{"out 0 5", "out 1 5", "after 5"}));
    // Counter had no value before the outer loop, so getting its former state back means that it
    // is gone.
    EXPECT_EQ(window->getEvaluator()->primary.count("Counter"), 0u);
}

// An inner Repeater in count mode removes Index with Count and Counter; all three
// of the outer iteration come back for what follows it.
TEST_F(PanelBuilder, AnInnerCountRepeaterGivesTheOuterLoopVariablesBack) {
    start();
    Panel* p = panelOf(
        "<Macro Type=\"Repeater\" Entries=\"A=4:B=7\">"
        "<Macro Type=\"Repeater\" Count=\"1\"><Widget Type=\"Label\" Caption=\"in\"/></Macro>"
        "<Widget Type=\"Label\" Caption=\"$Text$ $Index$ $Counter$ $Count$\"/></Macro>\n");
    ASSERT_TRUE(p);
    QStringList outer;
    for (Label* l : p->findChildren<Label*>())
        if (l->getLabel()->text() != "in") outer << l->getLabel()->text();
    // Each entry gives its left part as Text and its right part as Index. Counter runs from 0 and
    // Count is the number of entries, so "A=4" becomes "A 4 0 2" and "B=7" becomes "B 7 1 2".
    EXPECT_EQ(outer, (QStringList{"A 4 0 2", "B 7 1 2"}));
    for (const char* name : {"Index", "Counter", "Count"})
        EXPECT_EQ(window->getEvaluator()->primary.count(name), 0u) << name;
}

TEST_F(PanelBuilder, VariablesHoldWholeNumbersForLaterFormulas) {
    start();
    Panel* p = panelOf(
        "<Variable Name=\"Base\" Value=\"$*(100.6, 1)$\"/>\n"
        "<Widget Type=\"Label\" Address=\"$+(Base, 1)$\" Index=\"0x2\"/>\n"
        "<Variable Name=\"Base\" Delete=\"1\"/>\n");
    const Label* label = first<Label>(p);
    // The 100.6 goes up to 101 and Base + 1 gives 102, whereas cutting off the fraction would give
    // 101. Deleting Base further down doesn't touch the label, which has its number by then.
    EXPECT_EQ(label->address, 102);
    EXPECT_EQ(label->index, 2);
    EXPECT_EQ(window->getEvaluator()->primary.count("Base"), 0u);
}

TEST_F(PanelBuilder, TheUpperWordTakesTheAddressUnlessGivenItsOwn) {
    start();
    struct Case {
        std::string attributes;
        int mswAddress, mswIndex;
    };
    // Here -1 means not set. Giving either upper-word attribute is enough to bind the upper word:
    // the missing address is taken from Address, or stays -1 without one, and a missing index
    // becomes 0. With neither attribute both stay -1.
    const std::vector<Case> cases = {
        {"Address=\"100\" IndexMsw=\"1\"", 100, 1},
        {"Address=\"100\" AddressMsw=\"200\"", 200, 0},
        {"IndexMsw=\"1\"", -1, 1},
        {"Address=\"100\"", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        Panel* p = panelOf("<Widget Type=\"Label\" " + c.attributes + "/>\n");
        const Label* label = first<Label>(p);
        EXPECT_EQ(label->mswAddress, c.mswAddress);
        EXPECT_EQ(label->mswIndex, c.mswIndex);
        delete p;
    }
}

TEST_F(PanelBuilder, ConditionsHideOrDisableAndReadOnlyStartsDisabled) {
    start();
    Evaluator& ev = *window->getEvaluator();
    // The conditions look Show up while the panel is built, so it has to exist before that. The
    // value 0 makes all four of them fail at first.
    ev.setVariable("Show", 0);
    Panel* p = panelOf(
        "<Widget Type=\"Label\" Caption=\"hidden\" Condition=\"$Show$\"/>\n"
        "<Widget Type=\"Label\" Caption=\"greyed\" Condition=\"$Show$\" HideOnCond=\"0\" "
        "Y=\"1\"/>\n"
        "<Widget Type=\"Label\" Caption=\"locked\" Condition=\"$Show$\" ReadOnly=\"1\" Y=\"2\"/>\n"
        "<Widget Type=\"Label\" Caption=\"opened\" Condition=\"$Show$\" ReadOnly=\"1\" "
        "HideOnCond=\"0\" Y=\"3\"/>\n");
    p->show();
    // The four labels are stacked in column 0, so the row number is the Y of the description.
    const auto at = [&](int row) { return grid(p)->itemAtPosition(row, 0)->widget(); };
    EXPECT_FALSE(at(0)->isVisible());
    EXPECT_TRUE(at(1)->isVisible());
    // With HideOnCond set to 0 a failed condition greys the widget out and leaves it visible,
    // while the default in row 0 hides it.
    EXPECT_FALSE(at(1)->isEnabled());
    EXPECT_FALSE(at(3)->isEnabled());

    ev.setVariable("Show", 1);
    // The test runs each check by hand after the change, so the new states don't depend on when
    // the panel would do it.
    for (Condition* c : p->findChildren<Condition*>()) c->check(&ev);
    EXPECT_TRUE(at(0)->isVisible());
    EXPECT_TRUE(at(1)->isEnabled());
    EXPECT_TRUE(at(2)->isVisible());
    EXPECT_FALSE(at(2)->isEnabled());  // read-only, and its condition only shows it
    EXPECT_TRUE(at(3)->isEnabled());   // its condition decides enabling
    ev.removeVariable("Show");
}

// Dollar signs alone are no expression: the widget stays free of any condition,
// and a one-off check of such a text holds.
TEST_F(PanelBuilder, AConditionOfOnlyDollarSignsIsNoCondition) {
    start();
    for (const char* text : {"$", "$$", "$$$"}) {
        SCOPED_TRACE(text);
        Panel* p = panelOf(std::string("<Widget Type=\"Label\" Caption=\"always\" Condition=\"") +
                           text + "\"/>\n");
        ASSERT_TRUE(p);
        p->show();
        EXPECT_TRUE(p->findChildren<Condition*>().isEmpty());
        QWidget* label = grid(p)->itemAtPosition(0, 0)->widget();
        EXPECT_TRUE(label->isVisible());
        EXPECT_TRUE(label->isEnabled());
        // A null result stands for "no condition" here, not for a failure, and the one-off check
        // of the same text has to agree by returning true.
        EXPECT_EQ(window->makeXmlCondition(text, "panel.ovc", 1, false), nullptr);
        EXPECT_TRUE(window->checkXmlCondition(text));
        delete p;
    }
    // The counterpart: "$0$" does hold an expression, and its value 0 fails the check, so the true
    // results above don't come from a check that accepts everything.
    EXPECT_FALSE(window->checkXmlCondition("$0$"));
}

// With one processor the builder lets timers and posted events run at every
// container level, but no second build starts meanwhile.
TEST_F(PanelBuilder, ThePauseForOneProcessorLetsEventsRunButNoOtherBuild) {
    start();
    const auto previous = panelBuildCpuCount;
    // Makes the builder behave as on a machine with one processor, whatever the test runs on.
    panelBuildCpuCount = [] { return 1; };
    const QString later = write("later.ovc", "<Panel Caption=\"Later\"/>");
    int pausedRuns = 0;
    // A marker that is not null and is never dereferenced. Finding nullptr in it later proves that
    // the timer ran and that openFile refused the file.
    Panel* reentered = reinterpret_cast<Panel*>(1);
    // A timer of 0 ms fires only when events are processed, and nothing in the test does so before
    // the build. The callback writes to local variables by reference, so it has to run before the
    // test returns.
    QTimer::singleShot(0, window, [&] {
        if (window->buildPaused()) ++pausedRuns;
        reentered = window->openFile(later);
    });
    Panel* p = panelOf(
        nested("<Widget Type=\"Box\">", "</Widget>", 5, "<Widget Type=\"Label\" Caption=\"x\"/>"));
    // Put back before the first ASSERT, because a failed ASSERT leaves the test at once and later
    // tests would keep the replaced function.
    panelBuildCpuCount = previous;
    ASSERT_TRUE(p);
    EXPECT_EQ(pausedRuns, 1);
    EXPECT_EQ(reentered, nullptr);
    // Only the panel under construction has its tab so far. The refused file must not have slipped
    // in during the pause.
    EXPECT_EQ(window->getCentralTabs()->count(), 1);
    // The file opened from the pause follows once the build is done.
    ASSERT_TRUE(guitest::waitUntil([&] { return window->getCentralTabs()->count() == 2; }));
    EXPECT_EQ(window->getCentralTabs()->tabText(1), "Later");
    EXPECT_FALSE(window->buildPaused());
}

}  // namespace

// The widget types of number inputs, knobs, indicators and text fields, as a
// panel description makes them.

#include <QLabel>
#include <QProgressBar>
#include <QSlider>

#include "client/controls/edit.h"
#include "client/controls/editunit.h"
#include "client/controls/label.h"
#include "client/controls/meter.h"
#include "client/controls/progress.h"
#include "client/controls/slider.h"
#include "client/controls/stringedit.h"
#include "client/controls/walker.h"
#include "client/panels/builder/panelbuild.h"
#include "client/panels/builder/tests/panelfiles.h"
#include "client/panels/panel.h"
#include "util/tests/guitest.h"
#include "util/unitedit.h"

namespace {

class InputTypes : public OneWidgetPanels {};

// The types that take the control of their last child in place of the caption.
TEST_F(InputTypes, TheLastChildsControlStandsWhereTheCaptionWould) {
    start();
    for (const char* type : {"Edit", "Xedit", "Slider", "StringEdit"}) {
        SCOPED_TRACE(type);
        // Left without its closing tag, so that both halves of the test can append the same two
        // children in a different order and close it themselves.
        const std::string open = std::string("<Widget Type=\"") + type +
                                 "\" Caption=\"Cap\" Address=\"2\" Addressing=\"Plain\">";
        // A Connect last: no control, the caption stays.
        Control* outer = make<Control>(open +
                                       "<Widget Type=\"Label\" Caption=\"Inner\" Address=\"3\"/>"
                                       "<Connect Name=\"x\" Address=\"5\"/></Widget>");
        ASSERT_TRUE(outer);
        // A Label that is not the last child is not built at all, neither in place of the caption
        // nor elsewhere in the panel.
        EXPECT_TRUE(panel->findChildren<Label*>().isEmpty());
        bool captionShown = false;
        for (QLabel* l : outer->widget->findChildren<QLabel*>())
            captionShown = captionShown || l->text() == QLatin1String("Cap");
        EXPECT_TRUE(captionShown);

        // The same children the other way round: now the Label is last and its control takes the
        // caption's place.
        ASSERT_TRUE(make<Control>(open + "<Connect Name=\"x\" Address=\"5\"/>"
                                         "<Widget Type=\"Label\" Caption=\"Inner\" Address=\"3\"/>"
                                         "</Widget>"));
        // The panel now holds an outer and an inner control, so the outer one is picked by its
        // class name, which equals the Type. "Xedit" is the exception, as its class is EditUnit,
        // hence the cast.
        Control* made = nullptr;
        for (Control* c : panel->findChildren<Control*>())
            if (c->metaObject()->className() == QByteArray(type) ||
                (QByteArray(type) == "Xedit" && qobject_cast<EditUnit*>(c)))
                made = c;
        ASSERT_TRUE(made);
        // The inner text is searched with contains(), so a label that shows more than the bare
        // caption still counts. The check for "Cap" after it compares whole texts.
        bool innerShown = false;
        for (QLabel* l : made->widget->findChildren<QLabel*>())
            innerShown = innerShown || l->text().contains(QLatin1String("Inner"));
        EXPECT_TRUE(innerShown);
        for (QLabel* l : made->widget->findChildren<QLabel*>())
            EXPECT_NE(l->text(), QLatin1String("Cap"));
    }
}

TEST_F(InputTypes, XeditPrefixModeLimitsAndFormulas) {
    start();
    // The attribute is compared exactly: "On" gives 1 and "User" gives 2, while "on" and an empty
    // value end at 0 just as "Off" does.
    for (auto [fix, mode] : {std::pair{"On", 1}, {"User", 2}, {"Off", 0}, {"on", 0}, {"", 0}}) {
        SCOPED_TRACE(fix);
        auto* edit =
            make<EditUnit>(std::string("<Widget Type=\"Xedit\" FixPrefix=\"") + fix + "\"/>");
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit->getEdit()->getOutputPrefixSelection(), mode);
    }

    // Without IndexMsw the value is a signed 32-bit number, and the limits are exactly that range.
    // The hexadecimal address has to be accepted too.
    auto* narrow = make<EditUnit>("<Widget Type=\"Xedit\" Address=\"0x2a\" Index=\"11\"/>");
    ASSERT_TRUE(narrow);
    EXPECT_EQ(narrow->getMinimum(), -2147483648LL);
    EXPECT_EQ(narrow->getMaximum(), 2147483647LL);
    // IndexMsw widens the value beyond 32 bits. The upper limit is pinned to the largest Int64; of
    // the lower one only that it lies below the 32-bit minimum.
    auto* wide = make<EditUnit>("<Widget Type=\"Xedit\" IndexMsw=\"1\"/>");
    ASSERT_TRUE(wide);
    EXPECT_LT(wide->getMinimum(), -2147483648LL);
    EXPECT_EQ(wide->getMaximum(), std::numeric_limits<Int64>::max());

    // The two formulas are a pair, one for each direction between value and number. Either of them
    // alone is refused with an error that names the imbalance.
    for (const char* formula : {"Value2Number=\"x*2\"", "Number2Value=\"x/2\""}) {
        SCOPED_TRACE(formula);
        EXPECT_NE(errorOf(std::string("<Panel><Widget Type=\"Xedit\" ") + formula + "/></Panel>")
                      .find("Unbalanced formula"),
                  std::string::npos);
    }
    // Given together they are accepted; errorOf() returns an empty string for a panel that builds.
    EXPECT_EQ(errorOf("<Panel><Widget Type=\"Xedit\" Value2Number=\"x*2\" "
                      "Number2Value=\"x/2\"/></Panel>"),
              "");
}

TEST_F(InputTypes, SliderWalkerMeterAndProgressReadTheirAttributes) {
    start();
    auto* vertical =
        make<Slider>("<Widget Type=\"Slider\" Orientation=\"Vertical\" Update=\"80\"/>");
    ASSERT_TRUE(vertical);
    EXPECT_EQ(vertical->slider()->orientation(), Qt::Vertical);
    EXPECT_EQ(vertical->updateInterval, 80);
    // The lower-case spelling is not recognised and gives the horizontal slider, without an error.
    auto* horizontal = make<Slider>("<Widget Type=\"Slider\" Orientation=\"vertical\"/>");
    ASSERT_TRUE(horizontal);
    EXPECT_EQ(horizontal->slider()->orientation(), Qt::Horizontal);

    auto* walker = make<Walker>("<Widget Type=\"Walker\"/>");
    ASSERT_TRUE(walker);
    EXPECT_EQ(walker->getRowCount(), 2);

    // Style 3 and a missing Style both give the horizontal meter. The period is cut to a whole
    // number, not rounded, so "2.9" becomes 2, and a missing one becomes 1.
    struct MeterCase {
        const char* attrs;
        MeterStyle style;
        int period;
    };
    for (const MeterCase& c : {MeterCase{"Style=\"3\" Period=\"2.9\"", MeterHorizontal, 2},
                               MeterCase{"", MeterHorizontal, 1},
                               MeterCase{"Style=\"2\" Period=\"7\"", MeterVertical, 7},
                               MeterCase{"Style=\"1\"", MeterDial, 1}}) {
        SCOPED_TRACE(c.attrs);
        auto* meter = make<Meter>(std::string("<Widget Type=\"Meter\" ") + c.attrs + "/>");
        ASSERT_TRUE(meter);
        EXPECT_EQ(meter->getStyle(), c.style);
        EXPECT_EQ(meter->getPeriod(), c.period);
    }

    auto* progress = make<Progress>(
        "<Widget Type=\"Progress\" Color=\"GREEN\" Background=\"Percent\" Format=\"#202020\"/>");
    ASSERT_TRUE(progress);
    // Format carries a colour here and ends up in the style sheet, not in the bar's text. The text
    // is Qt's placeholder for the percentage: a bar at 40 of 100 reads "40%".
    EXPECT_EQ(progress->getBar()->format(), QStringLiteral("%p%"));
    EXPECT_TRUE(progress->getBar()->styleSheet().contains(QLatin1String("#202020")));
    EXPECT_FALSE(progress->getBar()->styleSheet().contains(QLatin1String("#484848")));
    EXPECT_EQ(progress->getBar()->objectName(), QStringLiteral("variable"));
}

// One set of attributes is given to every type, so a type must also build when it gets attributes
// that other types are meant for, such as Symbols on a slider.
TEST_F(InputTypes, EveryTypeOfTheTableBuilds) {
    start();
    for (const char* type :
         {"Edit", "Xedit", "Slider", "Walker", "Knob", "Led", "TrafficLight", "Symbolic",
          "Progress", "Meter", "MessageBox", "StringEdit", "SimpleStringEdit"}) {
        SCOPED_TRACE(type);
        // Checked apart from the build, so that a type missing from the table shows up as such and
        // not only as a failed panel.
        EXPECT_TRUE(findWidgetMaker(QLatin1String(type)));
        EXPECT_EQ(errorOf(std::string("<Panel><Widget Type=\"") + type +
                          "\" Caption=\"c\" Symbols=\"a:b=4\"/></Panel>"),
                  "");
    }
    // The lookup heeds case: "Edit" is found above, "edit" is not.
    EXPECT_FALSE(findWidgetMaker(QStringLiteral("edit")));
}

}  // namespace

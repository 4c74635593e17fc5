/*
 * Checks how a progress bar turns a colour specification into a style sheet, a format keyword into
 * its text, and a server value into its fill. Values come in through srvVal() or, in the online
 * test, as acknowledgements from the fake controller. The first tests compare strings and
 * properties. The later ones also read pixels from a grabbed image, since only these show that the
 * style sheet takes effect.
 */
#include "client/controls/progress.h"

#include <gtest/gtest.h>

#include <QProgressBar>
#include <QVBoxLayout>
#include <cstdlib>

#include "client/controls/tests/onlinecontrol.h"
#include "util/tests/guitest.h"

namespace {

// Spells out the expected style sheet independently of the template under test. The three-argument
// arg() fills all places in one pass, so a "%2" inside a colour stays as it is.
QString sheet(const char* background, const char* top, const char* bottom) {
    return QString(
               "QProgressBar {    text-align: center;}QProgressBar#variable {    background: "
               "%1;}QProgressBar#variable::chunk {    background: qlineargradient(x1: 0, y1: "
               "0, x2: 0, y2: 1, stop: 0 %2, stop: 1 %3);}")
        .arg(background, top, bottom);
}

}  // namespace

TEST(Progress, TheTemplateIsOneLineOf196Characters) {
    EXPECT_EQ(styleSheetProgressBar.size(), 196);
    // Filling each place with its own marker gives the template back, so this compares the raw
    // text.
    EXPECT_EQ(styleSheetProgressBar, sheet("%1", "%2", "%3"));
}

TEST(Progress, ColourSpecificationsBecomeTheStyleSheet) {
    QWidget panel;
    const struct {
        // An empty background becomes #484848. Red, orange, yellow and green have a lighter top
        // and a darker bottom; another single colour is used for both. In a list the first entry
        // is the top and the last the bottom, so "a,b,c" gives a and c, and "a," leaves the bottom
        // empty.
        const char *spec, *background, *ground, *top, *bottom;
    } cases[] = {
        {"red", "", "#484848", "#E52828", "#CC2424"},
        {"orange", "", "#484848", "#E57E00", "#CC7000"},
        {"yellow", "#202020", "#202020", "#E5E538", "#CCCC32"},
        {"green", "", "#484848", "#7BE57B", "#6DCC6D"},
        {"blue", "", "#484848", "blue", "blue"},
        {"#111111,#222222", "navy", "navy", "#111111", "#222222"},
        {"a,b,c", "", "#484848", "a", "c"},
        {"a,", "", "#484848", "a", ""},
        // Only the exact names have shades.
        {"Green", "", "#484848", "Green", "Green"},
        // A "%2" in one colour is not filled with the next.
        {"%3", "%2", "%2", "%3", "%3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        Progress p(100, c.spec, "", c.background, &panel);
        // The style sheet's colour rules select by this object name, so without it the bar would
        // keep the toolkit's colours.
        EXPECT_EQ(p.getBar()->objectName(), "variable");
        EXPECT_EQ(p.getBar()->styleSheet(), sheet(c.ground, c.top, c.bottom));
    }
    // Without a colour of its own the bar keeps the toolkit's colours.
    Progress plain(100, "", "", "", &panel);
    EXPECT_TRUE(plain.getBar()->objectName().isEmpty());
}

TEST(Progress, TheFormatKeywordChoosesTheText) {
    QWidget panel;
    const struct {
        const char* format;
        bool visible;
        const char* text;
    } cases[] = {
        {"percent", true, "25%"},
        {"value", true, "50"},
        {"", false, nullptr},
        {"other", true, "25%"},  // the bar's own format
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        Progress p(200, "green", c.format, "", &panel);
        // 50 of 200 is 25 percent. An unknown keyword leaves Qt's default format, which shows a
        // percentage as well.
        p.srvVal(50);
        EXPECT_EQ(p.getBar()->isTextVisible(), c.visible);
        EXPECT_EQ(p.getBar()->maximum(), 200);
        if (c.text) {
            EXPECT_EQ(p.getBar()->text(), c.text);
        }
    }
}

// In the order given, on one bar each, so that a value past an end that the bar
// dropped would leave the fill of the value before.
TEST(Progress, AValuePastEitherEndFillsTheBarFullyOrNotAtAllAndShowsItself) {
    QWidget panel;
    auto* column = new QVBoxLayout(&panel);
    Progress values(1000, "green", "value", "", &panel);
    Progress percents(1000, "green", "percent", "", &panel);
    column->addWidget(values.widget);
    column->addWidget(percents.widget);
    panel.resize(300, 80);
    panel.show();
    ASSERT_TRUE(guitest::waitUntil([&] { return panel.isVisible(); }));
    // The filled colour is the middle of the green gradient from #7BE57B to #6DCC6D: red (0x7B +
    // 0x6D) / 2 = 0x74. The tolerance of 24 below cannot confuse it with the empty ground, as the
    // green parts differ by 0xD8 - 0x48 = 144.
    const QColor empty(0x48, 0x48, 0x48), filled(0x74, 0xD8, 0x74);
    const struct {
        int value, fill;
        const char *text, *percent;
    } cases[] = {
        {500, 500, "500", "50%"},  {1500, 1000, "1500", "150%"}, {-200, 0, "-200", "-20%"},
        {0, 0, "0", "0%"},         {1000, 1000, "1000", "100%"}, {1500, 1000, "1500", "150%"},
        {-200, 0, "-200", "-20%"}, {-1, 0, "-1", "0%"},
    };
    const auto near = [](const QColor& at, const QColor& want) {
        return std::abs(at.red() - want.red()) < 24 && std::abs(at.green() - want.green()) < 24 &&
               std::abs(at.blue() - want.blue()) < 24;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        values.srvVal(c.value);
        percents.srvVal(c.value);
        for (Progress* p : {&values, &percents}) {
            QProgressBar* bar = p->getBar();
            // QProgressBar ignores a value outside its range, so the fill has to be limited before
            // it is set, while the text keeps the real value: 1500 fills 1000 and reads 150%. For
            // -1 the exact share is -0.1 percent, which shows as 0% without a minus sign.
            EXPECT_EQ(bar->value(), c.fill);
            EXPECT_EQ(bar->text(), p == &values ? c.text : c.percent);
            // Both ends, away from the centred text, at half height.
            const QImage image = bar->grab().toImage();
            const int y = image.height() / 2;
            // The left end is coloured as soon as the fill is above 0, the right end only at the
            // full 1000.
            EXPECT_TRUE(near(image.pixelColor(6, y), c.fill > 0 ? filled : empty));
            EXPECT_TRUE(
                near(image.pixelColor(image.width() - 7, y), c.fill == 1000 ? filled : empty));
        }
        if (c.value == 1500) {
            EXPECT_TRUE(guitest::saveScreenshot(&panel, "progress_above_range"));
        }
    }
}

class ProgressOnline : public OnlineControlTest {};

TEST_F(ProgressOnline, TheShadesFillTheBar) {
    QWidget panel;
    auto* column = new QVBoxLayout(&panel);
    const struct {
        const char *spec, *format, *background;
        int value;
        QColor middle;  // halfway between the shade's top and bottom
    } bars[] = {
        {"red", "percent", "", 30, QColor(0xD8, 0x26, 0x26)},
        {"orange", "value", "", 55, QColor(0xD8, 0x77, 0x00)},
        {"yellow", "percent", "#202060", 80, QColor(0xD8, 0xD8, 0x35)},
        {"green", "", "", 100, QColor(0x74, 0xD8, 0x74)},
        {"#4060ff,#102080", "value", "", 65, QColor(0x28, 0x40, 0xBF)},
    };
    std::vector<Progress*> all;
    for (int k = 0; k < 5; ++k) {
        auto* p = new Progress(100, bars[k].spec, bars[k].format, bars[k].background, &panel);
        p->address = 340 + k;
        p->index = 0;
        wire(*p);
        column->addWidget(p->widget);
        all.push_back(p);
    }
    for (int k = 0; k < 5; ++k) ack(340 + k, 0, bars[k].value);
    EXPECT_TRUE(sets().empty());
    panel.resize(300, 180);
    panel.show();
    ASSERT_TRUE(guitest::waitUntil([&] { return panel.isVisible(); }));
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(bars[k].spec);
        QProgressBar* bar = all[k]->getBar();
        // The smallest value is 30 of 100, so the pixel read near the left edge lies inside the
        // filled part of all five bars.
        EXPECT_EQ(bar->value(), bars[k].value);
        // A few pixels in from the left, away from the text, at half height.
        const QImage image = bar->grab().toImage();
        // Half height is the middle of the vertical gradient. For #4060ff to #102080 that is red
        // (0x40 + 0x10) / 2 = 0x28, green 0x40 and blue about 0xBF.
        const QColor at = image.pixelColor(6, image.height() / 2);
        EXPECT_NEAR(at.red(), bars[k].middle.red(), 24);
        EXPECT_NEAR(at.green(), bars[k].middle.green(), 24);
        EXPECT_NEAR(at.blue(), bars[k].middle.blue(), 24);
    }
    EXPECT_TRUE(guitest::saveScreenshot(&panel, "progress_shades"));
}

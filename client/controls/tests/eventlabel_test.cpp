/*
 * Feeds values to EventLabel and TrafficLightC and checks the resulting lamp picture or status
 * bits. Values enter by direct calls (change, setValue), by a hand-built telegram through ackOwn,
 * or through the online fixture's ack. Results are read back with shown, which compares the stored
 * pixmap, or with grabbed, which samples a rendered pixel; the traffic light is checked through
 * getStatus. Blinking is tested twice, once against real time and once by calling blink by hand.
 */
#include "client/controls/eventlabel.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <vector>

#include "base/telegram.h"
#include "base/testkit/tracecapture.h"
#include "client/controls/tests/onlinecontrol.h"
#include "util/led.h"
#include "util/tests/guitest.h"

namespace {
#include "util/images/led_green.xpm"
#include "util/images/led_off.xpm"
#include "util/images/led_red.xpm"
#include "util/images/led_yellow.xpm"

// The colour whose built-in picture the label shows, "?" for another picture.
std::string shown(const EventLabel& led) {
    // Reads the pixmap held by the label, so it works without showing or laying out the panel, but
    // it does not prove what is painted.
    const QImage image = led.getImageLabel()->pixmap(Qt::ReturnByValue).toImage();
    const struct {
        const char* name;
        const char* const* xpm;
    } colours[] = {{"red", led_red_xpm},
                   {"green", led_green_xpm},
                   {"grey", led_off_xpm},
                   {"yellow", led_yellow_xpm}};
    // The match is exact over the whole image, so a replaced picture gives "?" unless it equals a
    // built-in one.
    for (const auto& c : colours)
        if (QPixmap(c.xpm).toImage() == image) return c.name;
    return "?";
}

// What the screen shows at the lamp's centre, by the nearest of the four pictures.
std::string grabbed(const EventLabel& led) {
    QLabel* label = led.getImageLabel();
    // Rendering goes through grab, which also works while the widget is hidden.
    const QColor at = label->grab().toImage().pixelColor(label->rect().center());
    const struct {
        const char* name;
        const char* const* xpm;
    } colours[] = {{"red", led_red_xpm},
                   {"green", led_green_xpm},
                   {"grey", led_off_xpm},
                   {"yellow", led_yellow_xpm}};
    std::string best;
    // Starts above the largest possible distance, 3 * 255 = 765, so the first colour is taken and
    // best is never left empty.
    int bestDistance = 1 << 30;
    for (const auto& c : colours) {
        // Each picture must be at least 11 pixels wide and high, or this pixel would be an invalid
        // colour.
        const QColor ref = QPixmap(c.xpm).toImage().pixelColor(10, 10);
        // Sum of the channel differences, which tolerates small rendering deviations where an
        // exact comparison would fail. On a tie the earlier colour stays.
        const int d = std::abs(ref.red() - at.red()) + std::abs(ref.green() - at.green()) +
                      std::abs(ref.blue() - at.blue());
        if (d < bestDistance) {
            bestDistance = d;
            best = c.name;
        }
    }
    return best;
}

// Hands the control an acknowledgement for its own address and index without any server. The words
// are reinterpreted as a UcAckTelegram, so their order has to follow that struct's layout.
void ackOwn(Control& c, int value) {
    int words[] = {24, UC_ACK, c.address, c.index, 0, UC_REASON_OK, value};
    c.ackTel(reinterpret_cast<UcAckTelegram*>(words));
}

// Gives the label an address for ackOwn to copy into its telegram, and returns the pointer so that
// the call can wrap a new expression.
EventLabel* bound(EventLabel* led) {
    led->address = 200;
    led->index = 0;
    return led;
}

}  // namespace

// The value is masked before it is looked up: with mask 240, 31 becomes 16 and matches 0x10, while
// 15 and 1 become 0 and take the built-in red for 0. Numbers follow C prefixes, so 010 is 8 and
// 0x0B is 11. The default colour ignores case, and an unknown name such as "blue" falls back to
// grey.
TEST(EventLabel, ListsPickTheColourOfEachValue) {
    QWidget panel;
    const struct {
        const char *red, *green, *grey, *yellow, *defaultColor;
        int mask;
        std::vector<std::pair<int, const char*>> values;
    } cases[] = {
        // Without lists 0 is red, 1 green, everything else the default.
        {"", "", "", "", "", -1, {{0, "red"}, {1, "green"}, {2, "grey"}, {-7, "grey"}}},
        {"", "", "", "", "Yellow", -1, {{2, "yellow"}, {0, "red"}, {99, "yellow"}}},
        {"", "", "", "", "GREY", -1, {{2, "grey"}}},
        {"", "", "", "", "blue", -1, {{2, "grey"}}},
        {"0x10", "", "", "", "", 240, {{31, "red"}, {15, "red"}, {1, "red"}, {0x20, "grey"}}},
        // Later lists overwrite earlier ones and the two defaults.
        {"5", "5:0", "1", "", "", -1, {{5, "green"}, {0, "green"}, {1, "grey"}}},
        {"010:0x0B", "", "", "", "", -1, {{8, "red"}, {11, "red"}, {10, "grey"}}},
        // Negative entries, other words and empty entries are ignored.
        {"", "-1:x::3", "", "", "", -1, {{-1, "grey"}, {3, "green"}}},
        {"", "", "", "7: 8", "", -1, {{7, "yellow"}, {8, "yellow"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.red) + "|" + c.green + "|" + c.grey + "|" + c.yellow + "|" +
                     c.defaultColor);
        EventLabel led("", &panel, c.red, c.green, c.grey, c.yellow, c.defaultColor, c.mask);
        // Before the first value the lamp is grey, even in the case whose default colour is
        // yellow.
        EXPECT_EQ(shown(led), "grey");
        for (const auto& v : c.values) {
            SCOPED_TRACE(v.first);
            led.change(v.first);
            EXPECT_EQ(shown(led), v.second);
        }
    }
}

// The integers come in the order red, green, grey, yellow. They override the built-in meanings
// where they collide, so 0 is grey here, while 1 is not listed and stays green. 6 matches nothing
// and takes the default.
TEST(EventLabel, TheIntegerFormTakesOneValuePerColour) {
    QWidget panel;
    EventLabel led("", &panel, 3, 4, 0, 5, "yellow");
    const std::pair<int, const char*> values[] = {{3, "red"},    {4, "green"}, {0, "grey"},
                                                  {5, "yellow"}, {1, "green"}, {6, "yellow"}};
    for (const auto& v : values) {
        led.change(v.first);
        EXPECT_EQ(shown(led), v.second) << v.first;
    }
}

TEST(EventLabel, ABlinkingValueAlternatesEvery250MsStartingSteady) {
    QWidget panel;
    // The suffix b makes 2 blink in red. No list gives 2 a steady colour, so the other half of the
    // cycle is the default grey.
    EventLabel& led = *bound(new EventLabel("", &panel, "2b", "", "", "", "", -1));
    // No layout sizes the label here. At 24 by 24, grabbed samples the pixel at (11, 11).
    led.getImageLabel()->resize(24, 24);
    ackOwn(led, 2);
    EXPECT_TRUE(led.isBlinking());
    EXPECT_EQ(grabbed(led), "grey");
    QElapsedTimer clock;
    clock.start();
    // The state checked just above counts as seen at time 0, so the first interval is measured as
    // well.
    std::vector<std::pair<qint64, std::string>> seen = {{0, "grey"}};
    while (seen.size() < 4) {
        const std::string before = seen.back().second;
        // A timeout has to end the test, because otherwise the loop would record an unchanged
        // colour as a change.
        ASSERT_TRUE(guitest::waitUntil([&] { return grabbed(led) != before; }, 2000));
        seen.push_back({clock.elapsed(), grabbed(led)});
    }
    for (size_t k = 1; k < seen.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(seen[k].second, k % 2 ? "red" : "grey");
        // The limit is below 250 because changes are noticed by polling. If one is seen 40 ms
        // late, at 290, and the next on time at 500, the gap measures just 210.
        EXPECT_GE(seen[k].first - seen[k - 1].first, 200);
    }
    // A value without a blinking entry stops it and shows steadily.
    ackOwn(led, 1);
    EXPECT_FALSE(led.isBlinking());
    EXPECT_EQ(grabbed(led), "green");
    // This wait is expected to time out. 600 ms spans two blink periods, so a timer still running
    // would show another colour.
    EXPECT_FALSE(guitest::waitUntil([&] { return grabbed(led) != "green"; }, 600));
}

// Value 5 is listed twice, steady in green and blinking in red. Calling blink by hand steps the
// cycle without depending on the timer's pace.
TEST(EventLabel, BlinkingSwapsBetweenTheSteadyAndTheBlinkingColour) {
    QWidget panel;
    EventLabel led("", &panel, "5b", "5", "", "", "", -1);
    led.setValue(5, false);
    EXPECT_EQ(shown(led), "green");
    led.blink();
    EXPECT_EQ(shown(led), "red");
    led.blink();
    EXPECT_EQ(shown(led), "green");
    // A repeated blinking value keeps the running cycle.
    led.blink();
    // After three steps the lamp is red. Restarting the cycle would put it back to the steady
    // green.
    led.change(5);
    EXPECT_EQ(shown(led), "red");
}

TEST(EventLabel, PicturesReplaceTheirColourEverywhere) {
    QWidget panel;
    EventLabel led("", &panel, "4:6b", "", "", "", "red", -1);
    QPixmap square(20, 20);
    square.fill(Qt::blue);
    // An empty pixmap is ignored and does not even trigger a repaint, so the initial grey remains.
    led.setPixmapRed(QPixmap());
    EXPECT_EQ(shown(led), "grey");
    // A new picture shows the current value at once: 0, red until told otherwise.
    led.setPixmapRed(square);
    EXPECT_EQ(led.getImageLabel()->pixmap(Qt::ReturnByValue).toImage(), square.toImage());
    // 4 is red through its list and 9 through the default colour; both must pick up the replaced
    // picture.
    for (int v : {4, 9}) {
        led.change(v);
        EXPECT_EQ(led.getImageLabel()->pixmap(Qt::ReturnByValue).toImage(), square.toImage()) << v;
    }
    led.setPixmapGreen(square);
    led.change(1);
    EXPECT_EQ(led.getImageLabel()->pixmap(Qt::ReturnByValue).toImage(), square.toImage());
}

// With a caption, widget is a container holding two labels, the caption being created first, which
// is why front() finds it. With an empty caption there is no container: widget is the lamp label
// itself, placed directly in the panel.
TEST(EventLabel, ACaptionStandsAboveTheLamp) {
    QWidget panel;
    EventLabel led("Lamp", &panel, "", "", "", "", "", -1);
    ASSERT_NE(led.widget, led.getImageLabel());
    EXPECT_EQ(led.getImageLabel()->parentWidget(), led.widget);
    const auto labels = led.widget->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels.front()->text(), "Lamp");
    EventLabel bare("", &panel, "", "", "", "", "", -1);
    EXPECT_EQ(bare.widget, bare.getImageLabel());
    EXPECT_EQ(bare.getImageLabel()->parentWidget(), &panel);
}

// Unlike EventLabel, 0 and 1 have no built-in colour, so empty lists leave all lamps dark. The
// common mask applies first: 0x18 & 0xF is 8 and blinks red, and -1 & 0xFF is 255, which no longer
// matches the entry -1. Each colour mask then narrows its own lamp's comparison: 13 & 7 is 5 for
// green and 13 & 1 is 1 for yellow, so both light.
TEST(TrafficLightC, SetsAndMasksLightTheLamps) {
    QWidget panel;
    const struct {
        const char *red, *green, *yellow;
        int mask, maskRed, maskGreen, maskYellow;
        std::vector<std::pair<int, int>> statuses;
    } cases[] = {
        {"", "", "", -1, -1, -1, -1, {{0, 0}, {1, 0}, {-1, 0}}},
        {"4", "", "", -1, 4, -1, -1, {{4, TrafficLight::redOn}, {6, 4}, {12, 4}, {8, 0}}},
        // A value listed for two lamps lights both.
        {"3", "3", "", -1, -1, -1, -1, {{3, TrafficLight::redOn | TrafficLight::greenOn}}},
        {"",
         "1b",
         "2:0x20b",
         -1,
         -1,
         -1,
         -1,
         {{1, TrafficLight::greenBlink},
          {2, TrafficLight::yellowOn},
          {32, TrafficLight::yellowBlink}}},
        {"8b", "", "", 0xF, -1, -1, -1, {{0x18, TrafficLight::redBlink}, {0x10, 0}}},
        // Negative entries count here.
        {"", "-1", "", -1, -1, -1, -1, {{-1, TrafficLight::greenOn}, {0, 0}}},
        {"", "-1", "", 0xFF, -1, -1, -1, {{-1, 0}}},
        {"", "5", "1", -1, -1, 7, 1, {{13, TrafficLight::greenOn | TrafficLight::yellowOn}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.red) + "|" + c.green + "|" + c.yellow);
        TrafficLightC t("", &panel, c.red, c.green, c.yellow, c.mask);
        t.setColorMasks(c.maskRed, c.maskGreen, c.maskYellow);
        for (const auto& s : c.statuses) {
            SCOPED_TRACE(s.first);
            t.change(s.first);
            EXPECT_EQ(t.getLight()->getStatus(), s.second);
        }
    }
}

TEST(TrafficLightC, EachValueWritesTheSetsToTheLog) {
    testkit::TraceCapture capture;
    QWidget panel;
    TrafficLightC t("", &panel, "4:2", "1b", "", 0xFF);
    t.setColorMasks(6, -1, -1);
    t.change(0x10F);
    EXPECT_TRUE(capture.contains("cm 0:  code 15"));
    EXPECT_TRUE(capture.contains("cm 1:  code 15"));
    EXPECT_TRUE(capture.contains("cm 2: 2 4 code 6"));
    EXPECT_TRUE(capture.contains("cm 3: 1 code 15"));
    EXPECT_TRUE(capture.contains("cm 5:  code 6"));
    // One line for each of six sets, empty ones included. The capture has been running since
    // before construction, so this also shows that setup logs no such lines.
    EXPECT_EQ(capture.count("cm "), 6);
    EXPECT_EQ(t.getLight()->getStatus(), 0);
}

class LampsOnline : public OnlineControlTest {};

TEST_F(LampsOnline, ServerValuesDriveTheLampsAndNothingIsSent) {
    QWidget panel;
    auto* row = new QHBoxLayout(&panel);
    const struct {
        const char* caption;
        int value;
    } leds[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"7", 7}};
    std::vector<EventLabel*> lamps;
    for (int k = 0; k < 4; ++k) {
        // The lists name just 7 as yellow, so 0, 1 and 2 show the built-in red, green and default
        // grey.
        auto* led = new EventLabel(leds[k].caption, &panel, "", "", "", "7", "", -1);
        led->address = 300 + k;
        led->index = 0;
        wire(*led);
        row->addWidget(led->widget);
        lamps.push_back(led);
    }
    // 5 stands in both the red and the green list, so one server value must light two lamps.
    auto* light = new TrafficLightC("Pump", &panel, "4:5", "1:5", "2", -1);
    light->address = 310;
    light->index = 0;
    wire(*light);
    row->addWidget(light->widget);
    for (int k = 0; k < 4; ++k) ack(300 + k, 0, leds[k].value);
    ack(310, 0, 5);
    const char* expected[] = {"red", "green", "grey", "yellow"};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(shown(*lamps[k]), expected[k]) << k;
    EXPECT_EQ(light->getLight()->getStatus(), TrafficLight::redOn | TrafficLight::greenOn);
    // Values coming from the server must not be echoed back as set requests.
    EXPECT_TRUE(sets().empty());
    panel.show();
    EXPECT_TRUE(guitest::saveScreenshot(&panel, "led_colours_and_traffic_light"));
}

/*
 * Checks a single-lamp indicator and a three-lamp traffic light by comparing what they paint with
 * the XPM images compiled into this test. The shown and xpm helpers bring both sides to QImage,
 * which can be compared. For the traffic light, lamps samples one pixel per lamp and turns the
 * picture into a string such as "R-G", so a test can read it in the lit and in the dark blink
 * phase. Blink tests wait until the light's own timer has changed the phase before they read the
 * lamps.
 */
#include "util/led.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QTimer>

#include "util/tests/guitest.h"

namespace {
#include "util/images/led_green.xpm"
#include "util/images/led_off.xpm"
#include "util/images/led_red.xpm"
#include "util/images/led_yellow.xpm"
#include "util/images/traffic_green.xpm"
#include "util/images/traffic_housing.xpm"
#include "util/images/traffic_red.xpm"
#include "util/images/traffic_yellow.xpm"

QImage shown(const QLabel& label) {
    return label.pixmap(Qt::ReturnByValue).toImage();
}
// Decoding goes through QPixmap because the label's picture comes out of a pixmap too; the result
// is a QImage because QPixmap has no equality operator.
QImage xpm(const char* const* data) {
    return QPixmap(data).toImage();
}

TEST(Led, IsTwentyFourPixelsAndStartsOff) {
    Led led;
    EXPECT_EQ(QSize(24, 24), led.size());
    EXPECT_EQ(QSize(24, 24), led.minimumSize());
    EXPECT_EQ(QSize(24, 24), led.maximumSize());
    EXPECT_EQ(Led::off, led.getColor());
    EXPECT_EQ(xpm(led_off_xpm), shown(led));
    EXPECT_EQ(Qt::AlignCenter, led.alignment());
}

TEST(Led, EverySlotShowsItsColour) {
    struct Case {
        const char* name;
        std::function<void(Led&)> steps;
        // An int, since getColor hands back an out-of-range value unchanged: 5 stays 5 although
        // the off image is shown.
        int color;
        const char* const* image;
    } cases[] = {
        {"green", [](Led& l) { l.setColor(Led::green); }, 1, led_green_xpm},
        {"red", [](Led& l) { l.setColor(Led::red); }, 2, led_red_xpm},
        {"yellow", [](Led& l) { l.setColor(Led::yellow); }, 3, led_yellow_xpm},
        {"5 is off", [](Led& l) { l.setColor(Led::Color(5)); }, 5, led_off_xpm},
        {"-1 is off", [](Led& l) { l.setColor(Led::Color(-1)); }, -1, led_off_xpm},
        {"5 then 0",
         [](Led& l) {
             l.setColor(Led::Color(5));
             l.setColor(Led::off);
         },
         0, led_off_xpm},
        {"setGreen", [](Led& l) { l.setGreen(true); }, 1, led_green_xpm},
        {"setGreen off",
         [](Led& l) {
             l.setGreen(true);
             l.setGreen(false);
         },
         0, led_off_xpm},
        {"setRed", [](Led& l) { l.setRed(true); }, 2, led_red_xpm},
        {"vs red false", [](Led& l) { l.setGreenVsRed(false); }, 2, led_red_xpm},
        {"vs red then setRed(false)",
         [](Led& l) {
             // setRed(false) also turns off a green lamp: the result is 0, not the 1 set just
             // before.
             l.setGreenVsRed(true);
             l.setRed(false);
         },
         0, led_off_xpm},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Led led;
        c.steps(led);
        EXPECT_EQ(c.color, led.getColor());
        EXPECT_EQ(xpm(c.image), shown(led));
    }
}

TEST(Led, ScreenshotOfAllFour) {
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    for (Led::Color c : {Led::off, Led::green, Led::red, Led::yellow}) {
        // addWidget gives the lamp to row as its parent, and row deletes it.
        Led* led = new Led;
        led->setColor(c);
        layout->addWidget(led);
    }
    row.show();
    EXPECT_TRUE(guitest::saveScreenshot(&row, "leds-off-green-red-yellow"));
}

// Lamp centres in the traffic light's image.
enum Lamp { green, yellow, red };
// Both tables are indexed by Lamp, so their order must follow the enum: green is 0 and sits
// lowest, at y 38.
const QPoint kCentre[] = {{10, 38}, {10, 23}, {10, 8}};
const char* const* const kOverlay[] = {traffic_green_xpm, traffic_yellow_xpm, traffic_red_xpm};

// A lamp is lit when the pixel at its centre equals the overlay's. A pixel matching neither
// overlay nor housing fails the test and counts as dark.
bool lit(const TrafficLight& light, Lamp lamp) {
    const QPoint p = kCentre[lamp];
    const QColor seen = shown(light).pixelColor(p);
    const QColor on = xpm(kOverlay[lamp]).pixelColor(p);
    const QColor off = xpm(traffic_housing_xpm).pixelColor(p);
    EXPECT_TRUE(seen == on || seen == off) << "lamp " << lamp;
    return seen == on;
}

// Which lamps are lit, as "RYG" with '-' for a dark lamp.
std::string lamps(const TrafficLight& light) {
    std::string s;
    s += lit(light, red) ? 'R' : '-';
    s += lit(light, yellow) ? 'Y' : '-';
    s += lit(light, green) ? 'G' : '-';
    return s;
}

bool waitForPhase(const TrafficLight& light, bool phase) {
    return guitest::waitUntil([&] { return light.getBlinkPhase() == phase; });
}

TEST(TrafficLight, IsTwentyFourByFiftyFiveAndStartsDark) {
    TrafficLight light;
    EXPECT_EQ(QSize(24, 55), light.size());
    EXPECT_EQ(QSize(24, 55), light.maximumSize());
    EXPECT_EQ(0, light.getStatus());
    EXPECT_EQ(xpm(traffic_housing_xpm), shown(light));
    EXPECT_FALSE(light.isBlinking());
    ASSERT_NE(nullptr, light.findChild<QTimer*>());
    EXPECT_EQ(250, light.findChild<QTimer*>()->interval());
}

TEST(TrafficLight, RedSteadyGreenBlinkingStartsLit) {
    TrafficLight light;
    light.show();
    // 0x14 is 0x04, red steady, plus 0x10, green blinking; so red stays and green goes with the
    // phase.
    light.setStatus(0x14);
    EXPECT_TRUE(light.isBlinking());
    EXPECT_TRUE(light.getBlinkPhase());
    EXPECT_EQ("R-G", lamps(light));
    EXPECT_TRUE(guitest::saveScreenshot(&light, "trafficlight-0x14-lit"));
    ASSERT_TRUE(waitForPhase(light, false));
    EXPECT_EQ("R--", lamps(light));
    EXPECT_TRUE(guitest::saveScreenshot(&light, "trafficlight-0x14-dark"));
    ASSERT_TRUE(waitForPhase(light, true));
    EXPECT_EQ("R-G", lamps(light));
}

TEST(TrafficLight, SteadyBitsWinAndBitSevenOnlyKeepsTheTimer) {
    // Bits 0 to 2 light green, yellow and red steadily, bits 4 to 6 blink the same lamps. In 0x26
    // yellow has both 0x02 and 0x20, so it stays on in the dark phase although the timer runs.
    struct Case {
        int status;
        bool blinking;
        const char* litPhase;
        const char* darkPhase;
    } cases[] = {
        {0x11, true, "--G", "--G"}, {0x80, true, "---", "---"},  {0x07, false, "RYG", "RYG"},
        {0x70, true, "RYG", "---"}, {0x08, false, "---", "---"}, {0x100, false, "---", "---"},
        {0x26, true, "RY-", "RY-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        TrafficLight light;
        light.setStatus(c.status);
        EXPECT_EQ(c.blinking, light.isBlinking());
        EXPECT_EQ(c.litPhase, lamps(light));
        if (c.blinking) {
            ASSERT_TRUE(waitForPhase(light, false));
            EXPECT_EQ(c.darkPhase, lamps(light));
        }
    }
}

TEST(TrafficLight, ClearingTheBlinkBitsStopsTheTimer) {
    TrafficLight light;
    light.setStatus(0x32);
    ASSERT_TRUE(waitForPhase(light, false));
    // The mask clears both blink bits at once: 0x32 without 0x30 leaves 0x02. The light was in the
    // dark phase, so the phase must return to lit when blinking ends.
    light.setColor(0x30, false);
    EXPECT_EQ(0x02, light.getStatus());
    EXPECT_FALSE(light.isBlinking());
    EXPECT_TRUE(light.getBlinkPhase());
    EXPECT_EQ("-Y-", lamps(light));
}

TEST(TrafficLight, SingleLampSlotsSetAndClearTheirBit) {
    TrafficLight light;
    light.setRed(true);
    light.setGreen(true);
    EXPECT_EQ(0x05, light.getStatus());
    light.setYellow(true);
    light.setRed(false);
    EXPECT_EQ(0x03, light.getStatus());
    EXPECT_EQ("-YG", lamps(light));
    // The mask is added to the bits already set: 0x03 | 0x44 is 0x47.
    light.setColor(0x44, true);
    EXPECT_EQ(0x47, light.getStatus());
}

TEST(TrafficLight, TheSameStatusAgainKeepsThePhase) {
    TrafficLight light;
    light.setStatus(0x10);
    ASSERT_TRUE(waitForPhase(light, false));
    // A restart would set the phase back to lit, so the unchanged dark phase shows that blinking
    // ran on.
    light.setStatus(0x10);
    EXPECT_FALSE(light.getBlinkPhase());
    EXPECT_EQ("---", lamps(light));
    light.setStatus(0x11);  // still blinking: the running phase goes on
    EXPECT_FALSE(light.getBlinkPhase());
}

}  // namespace

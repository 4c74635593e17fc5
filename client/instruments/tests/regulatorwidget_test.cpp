/*
 * Feeds limits, a current value and switches into a vertical scale and checks the ranges worked
 * out from them, the painted pixels and the placed labels. Server values arrive through put(),
 * which turns a name into its address; plain tests set the control or its scale directly. Ranges
 * are pairs with the upper end first, as row 0 is the top. Pixel tests call show(), then grab(),
 * and find their rows through row(), which repeats the scale's mapping. Colours under translucent
 * bands are computed with over() and compared with near().
 */
#include "client/instruments/regulatorwidget.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QImage>
#include <QTest>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "client/controls/tests/onlinecontrol.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"

namespace {

using Range = RegulatorWidget::Range;
constexpr int kBase = 700;

// The position in this list is the address offset from kBase. The last entry differs from
// AllowedMax in case alone and has an address of its own, so a test can show that names are
// matched by case.
const QStringList kNames = {"CurrentValue",   "AllowedMax",  "AllowedMin",     "EnabledMax",
                            "EnabledMin",     "SecurityTop", "SecurityBottom", "OverloadTop",
                            "OverloadBottom", "Overload",    "ExtendedMax",    "ExtendedMin",
                            "ShowSecurity",   "Active",      "AndActive",      "allowedmax"};

// The constructor's inputs as the panel builder passes them; its defaults unless a
// test says otherwise.
struct Spec {
    QString unit;
    double scale = 1;
    double displayFactor = 1.1;
    double min = 0;
    double max = 10;
};

// The control is built without a parent, so no other widget deletes its widget; the destructor
// does that while the control still exists.
struct Regulator {
    explicit Regulator(const Spec& s = Spec())
        : c(nullptr, s.unit, s.scale, s.displayFactor, s.min, s.max) {
        for (int i = 0; i < kNames.size(); ++i) c.addAddress(kNames[i], kBase + i, 0);
    }
    ~Regulator() { delete c.widget; }
    RegulatorWidget* w() const { return c.scaleWidget(); }
    void show(int height = 300) {
        // Just the height is set: the width is the control's own choice, made from its font and
        // labels. The window must be exposed before anything is read from it. A failed assertion
        // leaves this method, not the calling test.
        c.widget->resize(c.widget->width(), height);
        c.widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c.widget));
    }
    QImage grab() const {
        // Pending resizes and updates are handled first, so the picture shows the state after the
        // last value.
        QCoreApplication::processEvents();
        return w()->grab().toImage();
    }
    // The row of a value on the selected range, as the scale's geometry gives it.
    int row(double v) const {
        const Range r = w()->getSelectedDisplayRange();
        // The upper end falls on row 0 and the lower end on the last row. With a height of 101 and
        // the range 10 to 0 there are 10 rows per unit, and the value 3 lies on row 70. The small
        // minimum keeps an empty range from dividing by zero.
        const double s = (w()->height() - 1) / std::max(r.first - r.second, 1e-15);
        return int(s * (r.first - v));
    }
    RegulatorControl c;
};

// Mixes one translucent colour into an opaque one, channel by channel, rounding to the nearest
// step. The security red at alpha 50 over white gives 255, 205, 205. Nested calls stand for
// several layers, the innermost painted first.
QColor over(const QColor& top, const QColor& below) {
    const double a = top.alphaF();
    return QColor(int(below.red() + (top.red() - below.red()) * a + 0.5),
                  int(below.green() + (top.green() - below.green()) * a + 0.5),
                  int(below.blue() + (top.blue() - below.blue()) * a + 0.5));
}

// Within the rounding of Qt's blending.
::testing::AssertionResult near(QRgb got, const QColor& want) {
    const QColor g(got);
    if (std::abs(g.red() - want.red()) <= 2 && std::abs(g.green() - want.green()) <= 2 &&
        std::abs(g.blue() - want.blue()) <= 2)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << g.name().toStdString() << " is not " << want.name().toStdString();
}

// The bounds are narrow enough to tell the bar's full red from a security band, whose red over
// white keeps green and blue near 205.
bool isRed(QRgb c) {
    return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
}

class RegulatorOnline : public OnlineControlTest {
protected:
    std::unique_ptr<Regulator> make(const Spec& s = Spec()) {
        auto r = std::make_unique<Regulator>(s);
        wire(r->c);
        return r;
    }
    // The name must be spelt as in kNames, since its position there makes the address.
    void put(const QString& name, int value) { ack(kBase + kNames.indexOf(name), 0, value); }
};

const QColor kWhite(Qt::white);
const QColor kAllowed("lightyellow");
const QColor kEnabled("LightBlue");
const QColor kOvl(255, 255, 224, 128);
const QColor kSecurity(255, 0, 0, 50);
const QColor kSecurityLight(255, 0, 0, 25);

}  // namespace

// ---- construction ----

TEST(RegulatorBuild, WithoutValuesTheDefaultRangeAndNoBar) {
    // No limits have come, so the scale falls back on the constructor's 0 to 10, without the
    // widening by the display factor. The frame is made for the text "-100" plus 18 pixels.
    Regulator r;
    QFrame* frame = r.c.frame();
    EXPECT_EQ(frame->frameStyle(), 50);
    EXPECT_EQ(frame->lineWidth(), 2);
    EXPECT_EQ(frame->width(),
              QFontMetrics(frame->font()).horizontalAdvance(QStringLiteral("-100")) + 18);
    EXPECT_EQ(r.c.getScale(), 1);
    EXPECT_EQ(r.w()->getSelectedDisplayRange(), Range(10, 0));
    EXPECT_TRUE(r.w()->bar()->isHidden());
    EXPECT_FALSE(r.w()->isCurrentValueShown());
    EXPECT_TRUE(r.w()->isSecurityRangeShown());
    QAction* zoom = r.w()->zoomAction();
    EXPECT_EQ(zoom->text(), "Zoom");
    EXPECT_TRUE(zoom->isCheckable());
    EXPECT_FALSE(zoom->isChecked());
    EXPECT_FALSE(zoom->icon().isNull());
}

TEST(RegulatorBuild, AScaleOfZeroCountsAsOne) {
    Spec s;
    s.scale = 0;
    Regulator r(s);
    EXPECT_EQ(r.c.getScale(), 1);
    // The value is handed over by name, so no server is needed. With a scale of 1 it is taken as
    // it is.
    r.c.special("AllowedMax", 5);
    EXPECT_EQ(r.w()->allowedRange().first, 5);
}

TEST(RegulatorTicks, ATickZeroUpToRoundingReadsZero) {
    struct Case {
        double tick, step, factor;
        const char* label;
    };
    // A tick counts as zero when it is tiny against the step, so 1e-12 with a step of 1 reads "0"
    // while 0.004 with a step of 0.002 does not. Other ticks are divided by the factor, 2500 /
    // 1000 giving "2.5", and are written with six significant digits.
    const Case cases[] = {
        {1e-12, 1, 1, "0"},       {-1e-12, 1, 1, "0"},        {2, 1, 1, "2"},
        {2500, 500, 1000, "2.5"}, {0.004, 0.002, 0.001, "4"}, {1234567, 1, 1, "1.23457e+06"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tick);
        EXPECT_EQ(RegulatorWidget::tickLabel(c.tick, c.step, c.factor), c.label);
    }
}

// ---- values ----

TEST_F(RegulatorOnline, LimitsSetTheRangesAndTheBands) {
    struct Case {
        const char* what;
        double scale;
        std::vector<std::pair<const char*, int>> values;
        Range allowed, display, overload, security;
    };
    // Values are divided by the scale, so 100 becomes 10. The display range is the allowed one
    // plus overload bands, widened about its middle by 1.1: in the second case 100 per mille of 10
    // gives bands of 1, the span 12 becomes 13.2, and the ends are 11.6 and -1.6. Security bands
    // do not widen it. Their width is the extended limit less the allowed one, 12 - 10 = 2, worked
    // out again when either changes; a width given directly holds until an extended limit replaces
    // it.
    const Case cases[] = {
        {"allowed, scaled",
         10,
         {{"AllowedMax", 100}, {"AllowedMin", 0}},
         {10, 0},
         {10.5, -0.5},
         {0, 0},
         {0, 0}},
        {"overload per mille of the allowed span",
         1,
         {{"EnabledMax", 8},
          {"EnabledMin", 2},
          {"AllowedMax", 10},
          {"AllowedMin", 0},
          {"Overload", 100}},
         {10, 0},
         {11.6, -1.6},
         {1, 1},
         {0, 0}},
        {"security to the extended limits",
         1,
         {{"AllowedMax", 10}, {"ExtendedMax", 12}},
         {10, 0},
         {10.5, -0.5},
         {0, 0},
         {2, 0}},
        {"a later allowed limit shrinks the security band",
         1,
         {{"AllowedMax", 10}, {"ExtendedMax", 12}, {"ExtendedMin", -1}, {"AllowedMax", 11}},
         {11, 0},
         {11.55, -0.55},
         {0, 0},
         {1, 1}},
        {"given widths until the extended limits come",
         1,
         {{"AllowedMax", 4},
          {"SecurityTop", 3},
          {"SecurityBottom", 2},
          {"OverloadTop", 1},
          {"OverloadBottom", 1}},
         {4, 0},
         {5.3, -1.3},
         {1, 1},
         {3, 2}},
        {"the extended limits overwrite a given width",
         1,
         {{"SecurityTop", 3}, {"ExtendedMax", 6}, {"AllowedMax", 4}},
         {4, 0},
         {4.2, -0.2},
         {0, 0},
         {2, 0}},
        {"names by case", 1, {{"allowedmax", 10}}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Spec s;
        s.scale = c.scale;
        auto r = make(s);
        for (const auto& v : c.values) put(v.first, v.second);
        EXPECT_EQ(r->w()->allowedRange(), c.allowed);
        // The widened ends and the overload widths are computed with fractions, so they are
        // compared with a tolerance; the allowed limits and security widths come out exact.
        EXPECT_NEAR(r->w()->displayRange().first, c.display.first, 1e-12);
        EXPECT_NEAR(r->w()->displayRange().second, c.display.second, 1e-12);
        EXPECT_NEAR(r->w()->overloadWidths().first, c.overload.first, 1e-12);
        EXPECT_NEAR(r->w()->overloadWidths().second, c.overload.second, 1e-12);
        EXPECT_EQ(r->w()->securityWidths(), c.security);
        EXPECT_TRUE(sets().empty());
    }
}

TEST_F(RegulatorOnline, TheBarShowsWhileBothActivitiesAreOn) {
    auto r = make();
    r->show();
    struct Step {
        const char* name;
        int value;
        bool shown;
    };
    // The steps build on each other: each changes one switch and leaves the other as it was. Any
    // value but 0 counts as on, as the 2 shows.
    const Step steps[] = {
        {"Active", 1, false}, {"AndActive", 1, true},  {"Active", 0, false},
        {"Active", 2, true},  {"AndActive", 0, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.name) + "=" + std::to_string(s.value));
        put(s.name, s.value);
        EXPECT_EQ(r->w()->isCurrentValueShown(), s.shown);
        EXPECT_EQ(r->w()->bar()->isVisible(), s.shown);
    }
}

TEST_F(RegulatorOnline, TheZoomMenuSelectsTheEnabledRange) {
    auto r = make();
    r->show();
    put("AllowedMax", 10);
    put("AllowedMin", -10);
    QStringList offered;
    // Picks the menu entry whenever the menu opens, so it has to outlive both events sent below.
    // sendEvent() returns after the menu has been answered, which lets the checks follow at once.
    QthResponderScope scope([&](QthModalRequest& q) {
        offered = q.choices;
        q.triggerAction("Zoom");
    });
    const QPoint at(5, 50);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, r->w()->mapToGlobal(at));
    QApplication::sendEvent(r->w(), &menu);
    EXPECT_TRUE(menu.isAccepted());
    EXPECT_EQ(offered, QStringList{"Zoom"});
    ASSERT_TRUE(r->w()->isZoomed());
    // An empty enabled range shows the default one.
    EXPECT_EQ(r->w()->getSelectedDisplayRange(), Range(10, 0));
    put("EnabledMax", 3);
    put("EnabledMin", -2);
    EXPECT_EQ(r->w()->getSelectedDisplayRange(), Range(3, -2));
    // The entry is a toggle: choosing it a second time goes back to the full display range.
    QApplication::sendEvent(r->w(), &menu);
    EXPECT_FALSE(r->w()->isZoomed());
    EXPECT_EQ(r->w()->getSelectedDisplayRange(), r->w()->displayRange());
}

// ---- drawing ----

TEST_F(RegulatorOnline, TheBarsWhiteLineLiesOnTheCurrentValuesRow) {
    auto r = make();
    r->show();
    // Limits of 10 and -10 give a display range of 11 to -11. No extended limits are set, so no
    // red band can be mistaken for the bar.
    put("AllowedMax", 10);
    put("AllowedMin", -10);
    put("Active", 1);
    put("AndActive", 1);
    for (int value : {3, -7, 0}) {
        SCOPED_TRACE(value);
        put("CurrentValue", value);
        const QImage img = r->grab();
        const int y = r->row(value);
        EXPECT_EQ(r->w()->bar()->getPosition(), y);
        EXPECT_EQ(QColor(img.pixel(3, y)), QColor(Qt::white));
        // The bar covers five rows, two red ones on either side of the white line, and the third
        // row away must be free of it again.
        for (int dy : {-2, -1, 1, 2}) EXPECT_TRUE(isRed(img.pixel(3, y + dy))) << dy;
        for (int dy : {-3, 3}) EXPECT_FALSE(isRed(img.pixel(3, y + dy))) << dy;
    }
}

TEST_F(RegulatorOnline, RangesAndBandsInTheirColours) {
    Spec s;
    s.unit = "V";
    auto r = make(s);
    r->show();
    // Overload is 100 per mille of the span 16, so its bands reach from 8 to 9.6, and the security
    // bands from 8 to 10. The display range ends at 10.56. This places the sample values: 1 is
    // enabled, 7 and -6.5 are allowed only, 9 lies in both bands, 9.9 in the security band alone
    // and 10.3 in neither.
    for (const auto& v : std::vector<std::pair<const char*, int>>{{"AllowedMax", 8},
                                                                  {"AllowedMin", -8},
                                                                  {"EnabledMax", 6},
                                                                  {"EnabledMin", -5},
                                                                  {"Overload", 100},
                                                                  {"ExtendedMax", 10},
                                                                  {"ExtendedMin", -10}})
        put(v.first, v.second);
    put("CurrentValue", 3);  // the bar away from the rows looked at
    // Column 3 lies inside every box, left of the labels; no tick lies on these rows.
    const auto at = [&](const QImage& img, double v) { return img.pixel(3, r->row(v)); };
    QImage img = r->grab();
    EXPECT_TRUE(near(at(img, 1), kEnabled));
    EXPECT_TRUE(near(at(img, 7), kAllowed));
    EXPECT_TRUE(near(at(img, -6.5), kAllowed));
    EXPECT_TRUE(near(at(img, 9), over(kOvl, kWhite)));
    EXPECT_TRUE(near(at(img, 9.9), kWhite));  // security bands hidden with the bar
    EXPECT_TRUE(near(at(img, 10.3), kWhite));

    put("Active", 1);
    put("AndActive", 1);
    img = r->grab();
    // The security band is painted over the overload band. The layers are translucent, so the
    // other order would give a different colour.
    EXPECT_TRUE(near(at(img, 9), over(kSecurity, over(kOvl, kWhite))));
    EXPECT_TRUE(near(at(img, -9), over(kSecurity, over(kOvl, kWhite))));
    EXPECT_TRUE(near(at(img, 9.9), over(kSecurity, kWhite)));
    EXPECT_TRUE(near(at(img, 10.3), kWhite));
    EXPECT_TRUE(near(at(img, 7), kAllowed));
    EXPECT_TRUE(guitest::saveScreenshot(r->c.widget, "regulator-bands"));

    // Turning this switch off does not remove the bands; it leaves them at half the opacity, alpha
    // 25 instead of 50.
    put("ShowSecurity", 0);
    img = r->grab();
    EXPECT_TRUE(near(at(img, 9.9), over(kSecurityLight, kWhite)));
    // The enabled range is outlined in black.
    const int top = r->row(6);
    EXPECT_EQ(QColor(img.pixel(r->w()->width() / 2, top)), QColor(Qt::black));
}

TEST_F(RegulatorOnline, NoLabelWithinOneAndAHalfFontHeightsOfTheTop) {
    auto r = make();  // the default range 0 to 10: a tick on the top row
    r->show();
    const QImage img = r->grab();
    // With no limits, unit or bar, the background is plain white, and right of the dashes, from
    // column 8 on, any other colour belongs to a label. The top row has a tick, but its label
    // would have to stand above it, outside the scale.
    const int h = QFontMetrics(r->w()->font()).height();
    int labelPixels = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 8; x < img.width(); ++x)
            if (QColor(img.pixel(x, y)) != QColor(Qt::white)) ++labelPixels;
    EXPECT_EQ(labelPixels, 0);
    // Further down the ticks carry labels.
    for (int y = 3 * h / 2; y < img.height() - 2; ++y)
        for (int x = 8; x < img.width(); ++x)
            if (QColor(img.pixel(x, y)) != QColor(Qt::white)) ++labelPixels;
    // The count was still 0 before the second loop, so what it holds now comes from the lower
    // part. This shows that the first check was able to find labels.
    EXPECT_GT(labelPixels, 0);
}

TEST_F(RegulatorOnline, RangesWhoseTicksCannotAdvanceDrawNoTicks) {
    auto r = make();
    r->show();
    struct Case {
        const char* what;
        double low, high;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Stepping from tick to tick would never reach the end of such ranges. Near 1e20 neighbouring
    // doubles are 16384 apart, so a step of a fraction of that leaves the value where it was.
    const Case cases[] = {
        {"infinite", -inf, inf},
        {"not a number", std::nan(""), 1},
        {"steps below the resolution", 1e20, 1e20 + 16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        r->w()->setDisplayRangeMin(c.low);
        r->w()->setDisplayRangeMax(c.high);
        const QImage img = r->grab();
        int tickPixels = 0;
        // Columns 2 to 7 are where the dashes are drawn.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 2; x <= 7; ++x)
                if (QColor(img.pixel(x, y)) == QColor(Qt::darkGray)) ++tickPixels;
        EXPECT_EQ(tickPixels, 0);
    }
    // A sound range draws its ticks in the same columns.
    r->w()->setDisplayRangeMin(0);
    r->w()->setDisplayRangeMax(10);
    const QImage img = r->grab();
    EXPECT_EQ(QColor(img.pixel(4, r->row(4))), QColor(Qt::darkGray));
}

// ---- label placement ----

namespace {

// Every shown label lies inside the scale, stands above the row of its own dash
// and right of every dash, and keeps a free pixel to the unit text and to the
// other shown labels. Returns how many labels are shown.
int expectLabelsReadable(const RegulatorWidget& w) {
    // Labels and ticks run in parallel: the label at i belongs to the dash at i, even when it is
    // not shown. The unit text enters the list of taken places first, so that labels are checked
    // against it too, and it is left out of the returned number.
    const RegulatorWidget::ScaleLayout l = w.scaleLayout(QFontMetrics(w.font()));
    const QRect area = w.rect();
    EXPECT_EQ(l.labels.size(), l.ticks.size());
    std::vector<QRect> shown;
    if (!l.unitRect.isEmpty()) {
        EXPECT_TRUE(area.contains(l.unitRect));
        shown.push_back(l.unitRect);
    }
    for (size_t i = 0; i < l.labels.size(); ++i) {
        const RegulatorWidget::ScaleLabel& label = l.labels[i];
        if (!label.shown) continue;
        SCOPED_TRACE(label.text.toStdString());
        EXPECT_TRUE(area.contains(label.rect));
        EXPECT_LT(label.rect.bottom(), l.ticks[i].y1());
        // Checked against every dash and not just the label's own, because a tall label may reach
        // the rows of its neighbours.
        for (const QLine& tick : l.ticks) EXPECT_GT(label.rect.left(), tick.x2());
        for (const QRect& other : shown)
            EXPECT_FALSE(label.rect.adjusted(-1, -1, 1, 1).intersects(other));
        shown.push_back(label.rect);
    }
    return int(shown.size()) - (l.unitRect.isEmpty() ? 0 : 1);
}

}  // namespace

TEST(RegulatorLabels, StandOnTheirDashesInsideTheScaleAndApartAtEverySize) {
    struct Case {
        int height;
        bool roomy;  // room for every label but the one the unit text takes
    };
    // At 60 pixels the labels cannot all fit. Some must then be left out, but at least one has to
    // remain, and those shown must still keep apart.
    for (const Case& c : {Case{300, true}, Case{900, true}, Case{60, false}}) {
        SCOPED_TRACE(c.height);
        Spec s;
        s.unit = "V";
        Regulator r(s);
        r.show(c.height);
        r.w()->setDisplayRangeMin(-11);
        r.w()->setDisplayRangeMax(11);
        // The layout is taken from the widget's current size, so pending events are handled before
        // it is measured.
        QCoreApplication::processEvents();
        const RegulatorWidget::ScaleLayout l = r.w()->scaleLayout(QFontMetrics(r.w()->font()));
        EXPECT_FALSE(l.unitRect.isEmpty());
        ASSERT_GE(l.ticks.size(), 3u);
        const int shown = expectLabelsReadable(*r.w());
        EXPECT_GE(shown, c.roomy ? int(l.ticks.size()) - 1 : 1);
    }
}

TEST(RegulatorLabels, TheFrameWidensForLabelsAndUnitsWiderThanTheRoom) {
    struct Case {
        const char* unit;
        double low, high;  // the display range
    };
    // "-1.08" and its like, and a long unit.
    for (const Case& c : {Case{"V", -1.1, -0.9}, Case{"mbar/min", 0, 10}}) {
        SCOPED_TRACE(c.unit);
        Spec s;
        s.unit = c.unit;
        Regulator r(s);
        // The width the frame starts with. Labels with five characters or the long unit need more
        // than that.
        const int narrow =
            QFontMetrics(r.c.frame()->font()).horizontalAdvance(QStringLiteral("-100")) + 18;
        r.show(400);
        r.w()->setDisplayRangeMin(c.low);
        r.w()->setDisplayRangeMax(c.high);
        const RegulatorWidget* w = r.w();
        // The frame need not have grown by the time the setters return, so the test waits until
        // the scale has the room it asks for. The layout read below depends on that width.
        ASSERT_TRUE(guitest::waitUntil([&] { return w->width() >= w->labelRoomWidth(); }));
        EXPECT_GT(r.c.frame()->width(), narrow);
        const RegulatorWidget::ScaleLayout l = w->scaleLayout(QFontMetrics(w->font()));
        EXPECT_FALSE(l.unitRect.isEmpty());
        EXPECT_GE(expectLabelsReadable(*w), int(l.ticks.size()) - 1);
        // Narrower ranges later leave the frame as wide as it grew.
        const int grown = r.c.frame()->width();
        // The range 0 to 1 needs short labels only. With the unit "V" the frame would become
        // narrower here if its width followed the range.
        r.w()->setDisplayRangeMin(0);
        r.w()->setDisplayRangeMax(1);
        QCoreApplication::processEvents();
        EXPECT_EQ(r.c.frame()->width(), grown);
    }
}

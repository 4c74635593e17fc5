#include "client/instruments/zmeter.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QFrame>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <memory>

#include "client/controls/tests/onlinecontrol.h"
#include "client/instruments/zmeterwidget.h"
#include "util/tests/guitest.h"

namespace {

constexpr double kFull = 524287.0;
constexpr int kBase = 600;

const QStringList kNames = {"ZPos",      "ZSoll",       "ZResolution", "ZMax",
                            "ZMin",      "ZMaxReserve", "ZMinReserve", "AuxPos",
                            "AuxActive", "PosActive",   "AndActive",   "zpos"};

// The constructor's inputs as the panel builder passes them; its defaults unless a
// test says otherwise.
struct Spec {
    double scale = 1.0;
    bool unipolar = true;
    double min = 1.0;
    double max = 3276.8;
};

struct Meter {
    explicit Meter(const Spec& s = Spec()) : z("Z", nullptr, s.scale, s.unipolar, s.min, s.max) {
        for (int i = 0; i < kNames.size(); ++i) z.addAddress(kNames[i], kBase + i, 0);
    }
    ~Meter() { delete z.widget; }
    ZMeterWidget* m() const { return z.meter(); }
    void show() {
        z.widget->resize(80, 260);
        z.widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(z.widget));
        settle();
    }
    // Waits out the repaint timer and the paint it asks for.
    void settle() const {
        EXPECT_TRUE(guitest::waitUntil([&] { return !m()->isRepaintPending(); }));
        QCoreApplication::processEvents();
    }
    QImage grab() const {
        settle();
        return m()->grab().toImage();
    }
    // The pixel scales of the drawing, as the meter takes them from its size;
    // the scale stands right of the number column.
    double xScale() const { return (m()->width() - m()->scaleLeft()) / 42.0; }
    // The pixel column of a horizontal unit.
    int column(double units) const { return m()->scaleLeft() + int(units * xScale()); }
    double yScale() const { return m()->height() / 250.0 * (m()->isUnipolar() ? 2 : 1); }
    // The pixel row of a fraction on the present scale.
    int row(double u) const {
        return int((125 - (u - m()->getOffset()) * m()->getGain() * 125) * yScale());
    }
    ZMeter z;
};

bool isWhite(QRgb c) {
    return qRed(c) == 255 && qGreen(c) == 255 && qBlue(c) == 255;
}
bool isBlack(QRgb c) {
    return qRed(c) == 0 && qGreen(c) == 0 && qBlue(c) == 0;
}
bool isRed(QRgb c) {
    return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
}
// The translucent marker zone over white: pink.
bool isPink(QRgb c) {
    return qRed(c) > 240 && qGreen(c) > 120 && qGreen(c) < 230 && qBlue(c) == qGreen(c);
}

class ZMeterOnline : public OnlineControlTest {
protected:
    std::unique_ptr<Meter> make(const Spec& s = Spec()) {
        auto meter = std::make_unique<Meter>(s);
        wire(meter->z);
        return meter;
    }
    void put(const QString& name, int value) { ack(kBase + kNames.indexOf(name), 0, value); }
    // The values the screenshots show: setpoint band, aux bar, reserve and marker.
    void putScreenshotValues(bool unipolar) {
        put("ZMin", unipolar ? 0 : -524287);
        put("ZMax", 524287);
        put("ZSoll", 220000);
        put("ZResolution", 60000);
        put("AuxActive", 1);
        put("AuxPos", 150000);
        put("ZMaxReserve", 460000);
        put("ZPos", 236000);
    }
};

}  // namespace

// ---- construction ----

TEST(ZMeterBuild, TheBuildersDefaults) {
    Meter meter;
    ZMeterWidget* m = meter.m();
    EXPECT_EQ(meter.z.getScale(), 1.0);
    EXPECT_TRUE(m->isUnipolar());
    EXPECT_EQ(m->getZMin(), 1.0);
    EXPECT_EQ(m->getZMax(), 3276.8);
    EXPECT_EQ(m->getRange(), kFull);
    EXPECT_FALSE(m->isZoomed());
    EXPECT_TRUE(m->isMarkerVisible());
    EXPECT_EQ(m->getZMeterColor(), QColor("LightBlue"));
    // The scale's 40 pixels and the number column beside it.
    EXPECT_GT(m->labelColumnWidth(), 0);
    EXPECT_EQ(m->sizeHint(), QSize(m->labelColumnWidth() + 40, 150));
    EXPECT_EQ(m->sizePolicy().horizontalPolicy(), QSizePolicy::MinimumExpanding);
    EXPECT_EQ(m->sizePolicy().verticalPolicy(), QSizePolicy::MinimumExpanding);
    EXPECT_EQ(meter.z.frame()->minimumWidth(), m->sizeHint().width() + 4);
    EXPECT_EQ(meter.z.frame()->maximumWidth(), m->sizeHint().width() + 4);
    EXPECT_EQ(meter.z.frame()->frameStyle(), QFrame::Panel | QFrame::Sunken);
    QPushButton* b = meter.z.zoomButton();
    EXPECT_TRUE(b->isCheckable());
    EXPECT_TRUE(b->text().isEmpty());
    EXPECT_FALSE(b->icon().isNull());
    EXPECT_EQ(b->width(), b->height());
    // Every child starts hidden.
    EXPECT_TRUE(m->marker()->isHidden());
    EXPECT_TRUE(m->auxBar()->isHidden());
}

TEST(ZMeterBuild, ColoursOfTheElement) {
    Meter meter;
    meter.z.setEraseColor(QColor("black"));
    meter.z.setColor(QColor("yellow"));
    EXPECT_EQ(meter.m()->palette().color(meter.m()->backgroundRole()), QColor("black"));
    EXPECT_TRUE(meter.m()->autoFillBackground());
    EXPECT_EQ(meter.m()->getZMeterColor(), QColor("yellow"));
    EXPECT_EQ(meter.m()->inverted(QColor(255, 0, 0)), QColor(255, 0, 0));
}

TEST(ZMeterBuild, TheZMaxPropertyIsTheUpperLimit) {
    Meter meter;
    ASSERT_TRUE(meter.m()->setProperty("zMax", 12.5));
    EXPECT_EQ(meter.m()->getZMax(), 12.5);
    EXPECT_EQ(meter.m()->getZResolution(), 0.6);
    EXPECT_EQ(meter.m()->property("zMax").toDouble(), 12.5);
    ASSERT_TRUE(meter.m()->setProperty("zSoll", 0.3));
    EXPECT_EQ(meter.m()->property("zSoll").toDouble(), 0.3);
}

// ---- values ----

TEST_F(ZMeterOnline, NamedAddressesArriveConverted) {
    Spec s;
    s.scale = 2;
    auto meter = make(s);
    ZMeterWidget* m = meter->m();
    struct Case {
        const char* name;
        int raw;
        std::function<double()> read;
        double expected;
    };
    const Case cases[] = {
        {"ZPos", 524287, [&] { return m->getZPos(); }, 1.0},
        {"ZSoll", -262144, [&] { return m->getZSoll(); }, -262144 / kFull},
        {"ZResolution", 5242, [&] { return m->getZResolution(); }, 5242 / kFull},
        // A negative resolution is a large unsigned one.
        {"ZResolution", -1, [&] { return m->getZResolution(); }, 4294967295.0 / kFull},
        {"ZMax", 100, [&] { return m->getZMax(); }, 50},
        {"ZMin", -10, [&] { return m->getZMin(); }, -5},
        {"ZMaxReserve", 40, [&] { return m->getZMaxReserve(); }, 20},
        {"ZMinReserve", 4, [&] { return m->getZMinReserve(); }, 2},
        {"AuxPos", 52429, [&] { return m->getAuxPos(); }, 52429 / kFull},
        {"AuxActive", 3, [&] { return double(m->isAuxActive()); }, 1},
        {"AuxActive", 0, [&] { return double(m->isAuxActive()); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.raw));
        put(c.name, c.raw);
        EXPECT_DOUBLE_EQ(c.read(), c.expected);
    }
    // Names are told apart by case.
    put("zpos", 0);
    EXPECT_EQ(m->getZPos(), 1.0);
    EXPECT_EQ(meter->z.getScale(), 2.0);
    EXPECT_EQ(m->getRange(), kFull / 2);
    EXPECT_TRUE(sets().empty());
}

TEST_F(ZMeterOnline, TheMarkerShowsOnlyWhileBothActivitiesAreOn) {
    auto meter = make();
    meter->show();
    const QWidget* marker = meter->m()->marker();
    EXPECT_TRUE(marker->isVisible());
    struct Step {
        const char* name;
        int value;
        bool visible;
    };
    const Step steps[] = {
        {"PosActive", 1, false}, {"AndActive", 1, true},  {"PosActive", 0, false},
        {"PosActive", 1, true},  {"AndActive", 0, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.name) + "=" + std::to_string(s.value));
        put(s.name, s.value);
        EXPECT_EQ(meter->m()->isMarkerVisible(), s.visible);
        meter->settle();
        EXPECT_EQ(marker->isVisible(), s.visible);
        EXPECT_EQ(meter->m()->markerBar()->isVisible(), s.visible);
        EXPECT_EQ(meter->m()->markerLine()->isVisible(), s.visible);
    }
}

TEST_F(ZMeterOnline, ZoomedTheScaleFollowsSetpointAndResolution) {
    struct Case {
        bool unipolar;
        double factor;
    };
    for (const Case& c : {Case{true, 0.9}, Case{false, 1.4}}) {
        SCOPED_TRACE(c.unipolar ? "unipolar" : "bipolar");
        Spec s;
        s.unipolar = c.unipolar;
        auto meter = make(s);
        ZMeterWidget* m = meter->m();
        const double offsetBefore = m->getOffset();
        const double gainBefore = m->getGain();
        meter->z.zoomButton()->click();
        ASSERT_TRUE(m->isZoomed());
        EXPECT_EQ(m->getOffset(), 0.2);
        EXPECT_DOUBLE_EQ(m->getGain(), c.factor / 0.6);
        put("ZSoll", 104857);
        put("ZResolution", 5243);
        EXPECT_DOUBLE_EQ(m->getOffset(), 104857 / kFull);
        EXPECT_DOUBLE_EQ(m->getGain(), c.factor / (5243 / kFull));
        // Released, the scale follows the limits alone.
        meter->z.zoomButton()->click();
        EXPECT_FALSE(m->isZoomed());
        EXPECT_EQ(m->getOffset(), offsetBefore);
        EXPECT_EQ(m->getGain(), gainBefore);
        put("ZSoll", 0);
        put("ZResolution", 100);
        EXPECT_EQ(m->getOffset(), offsetBefore);
        EXPECT_EQ(m->getGain(), gainBefore);
        put("ZMax", 2000);
        EXPECT_NE(m->getGain(), gainBefore);
    }
}

// Not zoomed, the limits are the ends of the visible scale: a position at the upper
// limit sits on the top row, one at the lower limit on the bottom edge.
TEST_F(ZMeterOnline, UnzoomedTheLimitsSpanTheScale) {
    struct Case {
        bool unipolar;
        int zMin;
    };
    for (const Case& c : {Case{true, 0}, Case{false, -524287}}) {
        SCOPED_TRACE(c.unipolar ? "unipolar" : "bipolar");
        Spec s;
        s.scale = 160;
        s.unipolar = c.unipolar;
        auto meter = make(s);
        meter->show();
        put("ZMin", c.zMin);
        put("ZMax", 524287);
        const QWidget* line = meter->m()->markerLine();
        put("ZPos", 524287);
        EXPECT_EQ(line->mapTo(meter->m(), QPoint(0, 0)).y(), 0);
        put("ZPos", c.zMin);
        EXPECT_EQ(line->mapTo(meter->m(), QPoint(0, 0)).y(), meter->m()->height());
        put("ZPos", (c.zMin + 524287) / 2);
        EXPECT_NEAR(line->mapTo(meter->m(), QPoint(0, 0)).y(), meter->m()->height() / 2, 1);
    }
}

// ---- drawing ----

TEST_F(ZMeterOnline, TheSetpointBandAndTheTicksLieAtTheirRows) {
    Spec s;
    s.unipolar = false;
    auto meter = make(s);
    meter->z.setColor(QColor("yellow"));
    meter->show();
    meter->z.zoomButton()->click();
    put("ZSoll", 262144);
    put("ZResolution", 104857);
    put("ZPos", -524287);  // the marker off the scale
    const QImage img = meter->grab();
    // Zoomed two-sided, the window spans 70 % of the scale around the centre line.
    const int x = meter->column(3);
    const double ys = meter->yScale();
    EXPECT_EQ(img.pixel(x, int(125 * ys)), QColor("yellow").rgb());
    EXPECT_EQ(img.pixel(x, int(45 * ys)), QColor("yellow").rgb());
    EXPECT_EQ(img.pixel(x, int(205 * ys)), QColor("yellow").rgb());
    EXPECT_TRUE(isWhite(img.pixel(x, int(30 * ys))));
    EXPECT_TRUE(isWhite(img.pixel(x, int(220 * ys))));
    // The first tick above the centre line: a step of 1e4 display units.
    const int d = int(1e4 * 125 * meter->m()->getGain() / kFull);
    ASSERT_GT(d, 2);
    const int tickX = meter->column(6) + 1;
    EXPECT_EQ(QColor(img.pixel(tickX, int((125 - d) * ys))), QColor(Qt::darkGray));
    EXPECT_EQ(QColor(img.pixel(tickX, int((125 + d) * ys))), QColor(Qt::darkGray));
}

TEST_F(ZMeterOnline, DegenerateSpansDrawNeitherBandNorTicks) {
    struct Case {
        const char* what;
        bool zoomed;
        int resolution, zMin, zMax;
    };
    const Case cases[] = {
        {"no resolution while zoomed", true, 0, 0, 1000},
        {"equal limits", false, 1000, 500, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto meter = make();
        meter->show();
        put("PosActive", 1);  // the marker hidden
        if (c.zoomed) meter->z.zoomButton()->click();
        put("ZResolution", c.resolution);
        put("ZMin", c.zMin);
        put("ZMax", c.zMax);
        const QImage img = meter->grab();
        int others = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (!isWhite(img.pixel(x, y)) && !isBlack(img.pixel(x, y))) ++others;
        EXPECT_EQ(others, 0);
        // The axis stays.
        EXPECT_TRUE(isBlack(img.pixel(meter->column(6), img.height() / 2)));
    }
}

TEST_F(ZMeterOnline, TheMarkerZoneCoversTheReserves) {
    Spec s;
    s.unipolar = false;
    s.min = -1000;
    s.max = 1000;
    auto meter = make(s);
    meter->show();
    put("ZResolution", 800);  // a band 100 units high
    put("ZPos", 0);
    const int x = meter->column(1) + 3;
    const int y = meter->row(0);
    QImage img = meter->grab();
    // Without reserves: two red rows each side of the white position line.
    EXPECT_TRUE(isWhite(img.pixel(x, y)));
    for (int dy : {-2, -1, 1, 2}) EXPECT_TRUE(isRed(img.pixel(x, y + dy))) << dy;
    for (int dy : {-3, 3}) EXPECT_TRUE(isWhite(img.pixel(x, y + dy))) << dy;

    // An upper reserve a quarter of the span below the upper limit: a zone of a
    // quarter of the band above the line, translucent over the background.
    put("ZMaxReserve", 500);
    img = meter->grab();
    const int a = int(25 * meter->yScale());
    ASSERT_GT(a, 6);
    EXPECT_EQ(meter->m()->marker()->geometry().top(), y - a);
    EXPECT_EQ(meter->m()->marker()->geometry().bottom(), y + 2);
    EXPECT_TRUE(isPink(img.pixel(x, y - a / 2)));
    EXPECT_TRUE(isPink(img.pixel(x, y - a)));
    EXPECT_FALSE(isPink(img.pixel(x, y - a - 1)));
    EXPECT_TRUE(isRed(img.pixel(x, y - 1)));
    EXPECT_TRUE(isWhite(img.pixel(x, y)));
}

// ---- repainting ----

TEST_F(ZMeterOnline, ChangesWithin150msArePaintedOnceAndThePositionOnlyMovesTheMarker) {
    auto meter = make();
    meter->show();
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    meter->m()->installEventFilter(&counter);
    // Called directly: the 150 ms are the meter's, not the connection's.
    meter->m()->setZSoll(0.1);
    EXPECT_TRUE(meter->m()->isRepaintPending());
    meter->m()->setZResolution(0.2);
    meter->m()->setAuxPos(0.3);
    meter->m()->setZMeterColor(QColor("yellow"));
    meter->settle();
    EXPECT_EQ(counter.paints, 1);

    const QRect before = meter->m()->marker()->geometry();
    put("ZPos", 300000);
    EXPECT_FALSE(meter->m()->isRepaintPending());
    EXPECT_NE(meter->m()->marker()->geometry(), before);
    meter->m()->removeEventFilter(&counter);
}

// ---- number placement ----

namespace {

// Every shown number lies inside the meter, left of the band, the marker, the
// auxiliary bar and the tick marks, beside the row of its tick, and a free pixel
// apart from the other shown numbers. Returns how many are shown.
int expectNumbersReadable(const ZMeterWidget* m) {
    const ZMeterWidget::TickLayout l = m->tickLayout(QFontMetrics(m->font()));
    int shown = 0;
    std::vector<QRect> taken;
    for (const ZMeterWidget::TickLabel& label : l.labels) {
        if (!label.shown) continue;
        ++shown;
        SCOPED_TRACE(label.text.toStdString());
        EXPECT_TRUE(m->rect().contains(label.rect));
        EXPECT_LT(label.rect.right(), m->scaleLeft());
        EXPECT_LT(label.rect.right(), m->marker()->geometry().left());
        EXPECT_LT(label.rect.right(), m->auxBar()->geometry().left());
        for (const QLine& tick : l.ticks) EXPECT_LT(label.rect.right(), tick.x1());
        EXPECT_GE(label.row, label.rect.top() - 3);
        EXPECT_LE(label.row, label.rect.bottom() + 3);
        for (const QRect& other : taken)
            EXPECT_FALSE(label.rect.adjusted(-1, -1, 1, 1).intersects(other));
        taken.push_back(label.rect);
    }
    return shown;
}

}  // namespace

TEST_F(ZMeterOnline, NumbersStandInTheirColumnApartFromEachOtherAndTheMarker) {
    struct Case {
        const char* what;
        bool unipolar, zoomed;
        int height;   // of the meter; 0 keeps what the control's layout gives
        int atLeast;  // numbers shown
    };
    const Case cases[] = {
        {"as in the screenshot", true, false, 0, 6},
        {"zoomed", true, true, 0, 6},
        {"two-sided", false, false, 0, 7},
        {"two-sided zoomed", false, true, 0, 7},
        {"short", true, false, 60, 2},
        {"tall", false, false, 900, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Spec s;
        s.scale = 160;
        s.min = 0;
        s.unipolar = c.unipolar;
        auto meter = make(s);
        meter->show();
        if (c.height) meter->m()->resize(meter->m()->width(), c.height);
        putScreenshotValues(c.unipolar);
        if (c.zoomed) meter->z.zoomButton()->click();
        meter->settle();
        EXPECT_GE(expectNumbersReadable(meter->m()), c.atLeast);
    }
}

TEST_F(ZMeterOnline, TheNumberColumnAndTheFrameWidenForLongerNumbers) {
    auto meter = make();
    meter->show();
    ZMeterWidget* m = meter->m();
    const int before = m->labelColumnWidth();
    // A window of a few units about 1000: numbers with decimals.
    meter->z.zoomButton()->click();
    put("ZSoll", 160000);
    put("ZResolution", 3);
    meter->settle();
    EXPECT_GT(m->labelColumnWidth(), before);
    EXPECT_EQ(meter->z.frame()->width(), m->sizeHint().width() + 4);
    meter->settle();
    EXPECT_EQ(m->scaleLeft(), m->labelColumnWidth());
    EXPECT_GE(expectNumbersReadable(m), 3);
    // Released, the short numbers come back and the column stays as wide.
    const int grown = m->labelColumnWidth();
    meter->z.zoomButton()->click();
    meter->settle();
    EXPECT_EQ(m->labelColumnWidth(), grown);
}

// A meter squeezed below its column's width draws no numbers at all rather than
// numbers across the scale.
TEST(ZMeterNumbers, AMeterTooNarrowForItsColumnShowsNone) {
    Meter meter;
    ZMeterWidget* m = meter.m();
    m->setParent(nullptr);
    m->resize(m->labelColumnWidth(), 200);
    EXPECT_EQ(m->scaleLeft(), 0);
    EXPECT_TRUE(m->tickLayout(QFontMetrics(m->font())).labels.empty());
    m->setParent(meter.z.frame());
}

// ---- what a user sees ----

TEST_F(ZMeterOnline, Screenshots) {
    Spec s;
    s.scale = 160;
    s.min = 0;
    auto meter = make(s);
    meter->z.widget->setWindowTitle("Z meter");
    meter->show();
    putScreenshotValues(true);
    meter->settle();
    EXPECT_TRUE(guitest::saveScreenshot(meter->z.widget, "zmeter"));
    meter->z.zoomButton()->click();
    meter->settle();
    EXPECT_TRUE(guitest::saveScreenshot(meter->z.widget, "zmeter-zoomed"));
}

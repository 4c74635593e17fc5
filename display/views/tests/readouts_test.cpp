// Every readout of the displays that turns a value and a unit code into text,
// fed units with and without an SI prefix: each shows the value in the unit
// its code names, so a prefix is neither applied twice nor lost.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QWidget>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "base/algo.h"
#include "display/filters/statsplugin.h"
#include "display/framework/gplugin.h"
#include "display/views/debugviewplugin.h"
#include "display/views/lineview.h"
#include "display/views/lineviewplugin.h"
#include "display/views/ticklabels.h"
#include "display/views/txtplotplugin.h"
#include "display/views/waterfall.h"
#include "display/views/waterfallplugin.h"
#include "display/views/xyplot.h"
#include "display/views/xyplotplugin.h"
#include "util/tests/guitest.h"
#include "util/unitedit.h"

namespace {

// The units every readout is fed, with the text a reader must see.
struct Unit {
    int code;
    const char* text;
};
const Unit UNITS[] = {
    {0x17D, "nm"}, {0x17E, "\u00b5m"}, {0x27F, "mV"},
    {0x47C, "ps"}, {0x280, "V"},  // a unit without a prefix
    {0xF80, "%"},                 // a unit marked as taking none
};

// What one readout shows, and the number each text must carry before the unit;
// NaN where the number follows from a pixel and only its unit is checked.
struct Shown {
    QString text;
    double number;
    // Where the number follows from a pixel: the value in base units it stands for;
    // the text may then name it with any prefix that reads it right.
    double base = std::nan("");
};

struct Readout {
    const char* place;
    std::function<std::vector<Shown>(int unit)> show;
};

const double ANY = std::nan("");

// The factor of a unit code's prefix; 1 for a unit that takes none.
double prefixFactor(int unit) {
    char prefix = ' ';
    double factor = 1;
    algoGetBaseUnit(unit, &prefix, &factor);
    return prefix == 'X' ? 1 : factor;
}

// The factor of a printed prefix, or 0 for a text that is none.
double printedFactor(const QString& prefix) {
    static const std::pair<const char*, double> table[] = {
        {"", 1},          {"k", 1e3},  {"M", 1e6},   {"G", 1e9},   {"m", 1e-3},
        {"\u00b5", 1e-6}, {"n", 1e-9}, {"p", 1e-12}, {"f", 1e-15}, {"a", 1e-18}};
    for (const auto& row : table)
        if (prefix == QString::fromUtf8(row.first)) return row.second;
    return 0;
}

// The texts of every label, edit and plot label under root, shown or not.
QStringList textsIn(const QWidget* root) {
    QStringList texts;
    for (const QLabel* l : root->findChildren<QLabel*>()) texts << l->text();
    for (const QLineEdit* e : root->findChildren<QLineEdit*>()) texts << e->text();
    for (const LineView* v : root->findChildren<LineView*>())
        for (const ticklabels::Label& f : v->tickLabels().fixed) texts << f.text;
    for (const XyPlot* p : root->findChildren<XyPlot*>())
        for (const ticklabels::Label& f : p->tickLabels().fixed) texts << f.text;
    return texts;
}

// A frame of 100 x 100 cells of 10 units each, centred on (500, 500) units, every
// cell holding 465 units of the value.
struct Frame {
    explicit Frame(int unit) : plugin(new WaterfallPlugin(&page, QStringLiteral("frame"))) {
        plugin->setDataRangeX(100);
        plugin->setDataRangeY(100);
        plugin->setDataPhysX(1000);
        plugin->setDataPhysY(1000);
        plugin->setDataOffsetX(500);
        plugin->setDataOffsetY(500);
        plugin->setDataPhysVal(1);
        plugin->setDataUnitX(unit);
        plugin->setDataUnitVal(unit);
        plugin->magnificate(1);
        plugin->getWaterfall()->setRotation(0);
        std::vector<int> words(100 * 100, 465);
        plugin->setData(words.data(), int(words.size()), 0);
    }
    QWidget page;
    std::unique_ptr<WaterfallPlugin> plugin;
};

// A plug-in made by its type name, shown on a page with its data.
struct OnPage {
    OnPage(const QString& type, const std::function<void(GPlugin*)>& feed) {
        new QHBoxLayout(&page);
        plugin.reset(GPlugin::createPlugin(type, &page, QStringLiteral("r")));
        page.layout()->addWidget(plugin->getWidget());
        plugin->setIndex(0);
        plugin->init();
        feed(plugin.get());
        page.resize(500, 400);
        page.show();
        guitest::waitUntil([&] { return page.isVisible(); });
    }
    QWidget page;
    std::unique_ptr<GPlugin> plugin;
};

// 101 samples over 1000 units of x, every value between 400 and 530 units.
void feedLine(GPlugin* p, int unit) {
    p->setDataUnitX(unit);
    p->setDataUnitVal(unit);
    p->setDataRangeX(101);
    p->setDataPhysX(1000);
    p->setDataPhysVal(1);
    std::vector<int> words;
    for (int i = 0; i <= 100; ++i) words.push_back(i % 2 ? 400 : 530);
    p->setData(words.data(), int(words.size()), 0);
}

// Each shown tick label of a plot read with its axis's unit text (the first fixed
// text names x, the second y), standing for the tick's value times f in base units.
std::vector<Shown> axisReadouts(const ticklabels::Layout& layout, double f) {
    std::vector<Shown> shown;
    for (int a = 0; a < 2 && a < layout.fixed.size(); ++a)
        for (const ticklabels::Tick& t : a ? layout.y : layout.x)
            if (t.label.shown && t.value != 0)
                shown.push_back(
                    {t.label.text + QLatin1Char(' ') + layout.fixed[a].text, ANY, t.value * f});
    return shown;
}

// The line of a tool tip that starts with key.
QString lineOf(const QString& tip, const QString& key) {
    for (const QString& line : tip.split(QLatin1Char('\n')))
        if (line.startsWith(key)) return line.mid(key.size());
    return QString();
}

const Readout READOUTS[] = {
    {"frame display tool tip",
     [](int unit) {
         Frame f(unit);
         const QPoint pixel(30, 20);
         int x = 0, y = 0, v = 0;
         f.plugin->getWaterfall()->getValue(pixel, x, y, v);
         const QPoint at = f.plugin->pixelToPhys(QPoint(x, y), true);
         const QString tip = f.plugin->getToolTip(pixel);
         return std::vector<Shown>{{lineOf(tip, QStringLiteral("X: ")), double(at.x())},
                                   {lineOf(tip, QStringLiteral("Y :")), double(at.y())},
                                   {lineOf(tip, QStringLiteral("Value: ")), 465}};
     }},
    {"frame display status line",
     [](int unit) {
         Frame f(unit);
         QSignalSpy status(f.plugin.get(), &GPlugin::statusChanged);
         // The centre of cells 20..40 x 10..30 is cell (30, 20): 195 units left of
         // and 295 above the frame's centre.
         f.plugin->onSelection(3, {QRect(QPoint(20, 10), QPoint(40, 30))});
         const QString text = status.isEmpty() ? QString() : status.last()[0].toString();
         const QStringList parts = text.split(QStringLiteral(" Y: "));
         return std::vector<Shown>{{parts.value(0), 305}, {parts.value(1), 795}};
     }},
    {"frame display scale bar",
     [](int unit) {
         Frame f(unit);
         return std::vector<Shown>{{f.plugin->getScaleLabel()->text(), 200}};
     }},
    {"frame display gradation edits and labels",
     [](int unit) {
         Frame f(unit);
         f.plugin->setGradation(120, 880);
         std::vector<Shown> shown;
         for (const QString& name :
              {QStringLiteral("frameGradMin"), QStringLiteral("frameGradMax")})
             if (const auto* e = f.page.findChild<UnitEdit*>(name))
                 shown.push_back({e->text(), name.endsWith("Min") ? 120.0 : 880.0});
         const QStringList labels = textsIn(&f.page);
         for (const QString& t : labels)
             if (t.startsWith(QStringLiteral("120")) || t.startsWith(QStringLiteral("880")))
                 shown.push_back({t, t.startsWith(QStringLiteral("120")) ? 120.0 : 880.0});
         return shown;
     }},
    {"line display 2 tool tip and axes",
     [](int unit) {
         OnPage d(QStringLiteral("Line Display 2"), [unit](GPlugin* p) { feedLine(p, unit); });
         auto* lv = static_cast<LineViewPlugin*>(d.plugin.get());
         lv->getView()->grab();
         // The curve's points are in base units (the metres of nm); the pixel under
         // the mouse stands for the point its window maps there.
         const QPoint pixel = lv->getView()->rect().center();
         const QPointF at = lv->getView()->pixel2Unit(pixel);
         const QString tip = lv->getToolTip(pixel);
         std::vector<Shown> shown{{lineOf(tip, QStringLiteral("X: ")), ANY, at.x()},
                                  {lineOf(tip, QStringLiteral("Y: ")), ANY, at.y()}};
         for (const Shown& a : axisReadouts(lv->getView()->tickLabels(), 1)) shown.push_back(a);
         return shown;
     }},
    {"line display tool tip and axes",
     [](int unit) {
         OnPage d(QStringLiteral("Line Display"), [unit](GPlugin* p) {
             feedLine(p, unit);
             static_cast<XyPlotPlugin*>(p)->rescaleYRange(true);
         });
         auto* xy = static_cast<XyPlotPlugin*>(d.plugin.get());
         xy->getPlot()->grab();
         // Its positions are in the unit of the code, prefix included.
         const QPoint pixel = xy->getPlot()->rect().center();
         double x = 0, y = 0;
         xy->getPlot()->pixel2Unit(pixel, &x, &y);
         const double f = prefixFactor(unit);
         const QString tip = xy->getToolTip(pixel);
         std::vector<Shown> shown{{lineOf(tip, QStringLiteral("X: ")), ANY, x * f},
                                  {lineOf(tip, QStringLiteral("Y: ")), ANY, y * f}};
         for (const Shown& a : axisReadouts(xy->getPlot()->tickLabels(), f)) shown.push_back(a);
         return shown;
     }},
    {"metadata debugger",
     [](int unit) {
         OnPage d(QStringLiteral("Metadata Debugger"), [unit](GPlugin* p) {
             p->setDataUnitX(unit);
             p->setDataUnitVal(unit);
         });
         auto* m = static_cast<DebugViewPlugin*>(d.plugin.get());
         // It shows the units alone: read as the unit of a 1.
         return std::vector<Shown>{
             {QStringLiteral("1 ") + m->fieldText(DebugViewPlugin::UnitX), 1},
             {QStringLiteral("1 ") + m->fieldText(DebugViewPlugin::UnitVal), 1}};
     }},
    {"text display",
     [](int unit) {
         OnPage d(QStringLiteral("Text Display"), [unit](GPlugin* p) {
             p->setDataUnitVal(unit);
             p->setDataPhysVal(1);
             const int words[] = {465};
             p->setData(words, 1, 0);
         });
         static_cast<TxtPlotPlugin*>(d.plugin.get())->updateDisplay();
         const QLabel* label = d.page.findChild<QLabel*>();
         return std::vector<Shown>{{label ? label->text() : QString(), 465}};
     }},
    {"statistics edits",
     [](int unit) {
         OnPage d(QStringLiteral("Statistics Plugin"), [unit](GPlugin* p) {
             p->setDataUnitVal(unit);
             p->setDataPhysVal(1);
             const int words[] = {400, 530};
             p->setData(words, 2, 0);
         });
         auto* st = static_cast<StatsPlugin*>(d.plugin.get());
         guitest::waitUntil([&] { return !st->averageEdit()->text().isEmpty(); });
         return std::vector<Shown>{{st->averageEdit()->text(), 465},
                                   {st->deviationEdit()->text(), ANY}};
     }},
};

// The number and the unit of a readout text "... <number> <unit>".
bool split(const QString& text, double* number, QString* unit) {
    static const QRegularExpression re(QStringLiteral("(-?[0-9]+(?:\\.[0-9]+)?) ?(\\S*)$"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch()) return false;
    *number = m.captured(1).toDouble();
    *unit = m.captured(2);
    return true;
}

TEST(Readouts, EveryReadoutShowsTheValueInTheUnitItNames) {
    for (const Readout& r : READOUTS) {
        for (const Unit& u : UNITS) {
            SCOPED_TRACE(std::string(r.place) + " in " + u.text);
            const std::vector<Shown> shown = r.show(u.code);
            EXPECT_FALSE(shown.empty());
            for (const Shown& s : shown) {
                double number = 0;
                QString unit;
                ASSERT_TRUE(split(s.text, &number, &unit)) << '"' << qPrintable(s.text) << '"';
                if (!std::isnan(s.base)) {
                    // Any prefix that reads the value right, before the unit's base name;
                    // none for a unit that takes none.
                    const QString own = u.code == 0xF80 || u.code == 0x280
                                            ? QString::fromUtf8(u.text)
                                            : QString::fromUtf8(u.text).mid(1);
                    ASSERT_TRUE(unit.endsWith(own)) << qPrintable(s.text);
                    const QString prefix = unit.left(unit.size() - own.size());
                    if (u.code == 0xF80) {
                        EXPECT_EQ(prefix, QString()) << qPrintable(s.text);
                    }
                    const double f = printedFactor(prefix);
                    ASSERT_NE(f, 0) << qPrintable(s.text);
                    EXPECT_NEAR(number * f, s.base, std::fabs(s.base) * 1e-3 + 1e-30)
                        << qPrintable(s.text);
                    continue;
                }
                EXPECT_EQ(unit, QString::fromUtf8(u.text)) << qPrintable(s.text);
                if (std::isnan(s.number))
                    EXPECT_TRUE(number >= 1 && number < 1000) << qPrintable(s.text);
                else
                    EXPECT_EQ(number, s.number) << qPrintable(s.text);
            }
        }
    }
}

}  // namespace

/*
 * Puts a display plug-in on a page and fills it with generated data chosen by the name of its
 * type. showcase() looks the type up in the table of demos(), whose entries pair a feeder with a
 * page size. A feeder sets the metadata and options it needs first and then passes its words to
 * setData; the curve, line and histogram feeders finish by scaling the display to what it
 * received. The data come from formulas and fixed seeds, not from a device.
 */
#include "display/demo/showcase.h"

#include <QLayout>
#include <QWidget>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "display/demo/frames.h"
#include "display/framework/gplugin.h"
#include "display/views/histogramplugin.h"
#include "display/views/lineviewplugin.h"
#include "display/views/xyplotplugin.h"

namespace {

void feedText(GPlugin* p) {
    p->setDataUnitVal(0x280);
    p->setDataPhysVal(1000);
    p->setOption(QStringLiteral("digits"), QStringLiteral("3"));
    const int words[] = {1100, 1234, 1502};
    p->setData(words, 3, 0);
}

void feedTrace(GPlugin* p) {
    const char* lines[] = {
        "controller ready, firmware 4.2.17", "scan 256 x 256 started",     "line 128 of 256", "",
        "z feedback: setpoint reached",      "scan finished after 41.6 s",
    };
    for (const char* line : lines) {
        // Each character becomes one word, without the terminating zero, and each line is a block
        // of its own. The empty string makes a call with a count of 0.
        std::vector<int> words(line, line + std::strlen(line));
        p->setData(words.data(), int(words.size()), 0);
    }
}

void feedMetadata(GPlugin* p) {
    p->setDataOrder(GPlugin::ForBack);
    p->setDataEncoding(GPlugin::Int32);
    p->setDataTrigger(GPlugin::Scan);
    p->setDataRangeX(256);
    p->setDataRangeY(256);
    p->setDataOffsetX(-12500);
    p->setDataOffsetY(4000);
    p->setDataOffsetVal(-1000000);
    p->setDataPhysX(1953125);
    p->setDataPhysY(1953125);
    p->setDataPhysVal(3276800);
    p->setDataUnitX(0x17D);
    p->setDataUnitVal(0x280);
    p->setDataRotation(90);
    std::vector<int> words(256, 7);
    for (int line = 0; line < 40; ++line) p->setData(words.data(), 256, line * 256);
    // The 40 lines end at word 10240 and this block starts at 25600, so 15360 words, or 60 lines,
    // are skipped.
    p->setData(words.data(), 256, 100 * 256);  // a gap
}

// Two blobs and a ring of events with x, y and t fields of 8, 8 and 1 bits.
void feedHistogram(GPlugin* p) {
    p->setDataBinning(0x010808);
    p->setDataEncoding(GPlugin::Coord3d);
    unsigned seed = 12345;
    auto uniform = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // Takes the upper 24 bits of the seed, since the low bits of such a generator repeat after
        // short periods; the result is at least 0 and below 1.
        return ((seed >> 8) & 0xFFFFFF) / double(0x1000000);
    };
    auto gauss = [&] {
        // The Box-Muller transform: two uniform numbers give one of normal distribution. The 1e-12
        // keeps the logarithm finite when uniform() returns 0.
        return std::sqrt(-2 * std::log(uniform() + 1e-12)) * std::cos(6.2831853 * uniform());
    };
    std::vector<int> events;
    auto event = [&](double x, double y, int t) {
        const int ix = int(std::lround(x)), iy = int(std::lround(y));
        // A coordinate outside the signed 8-bit range is dropped, because the mask below would
        // wrap it to the other side: 130 would become -126.
        if (ix < -128 || ix > 127 || iy < -128 || iy > 127) return;
        // For example, x = -45, y = -30 and t = 1 pack into 0x1E2D3.
        events.push_back((ix & 0xFF) | ((iy & 0xFF) << 8) | (t << 16));
    };
    for (int k = 0; k < 60000; ++k) event(-45 + 14 * gauss(), -30 + 10 * gauss(), 0);
    for (int k = 0; k < 40000; ++k) event(50 + 8 * gauss(), 40 + 18 * gauss(), 1);
    for (int k = 0; k < 80000; ++k) {
        const double a = 6.2831853 * uniform(), r = 90 + 3 * gauss();
        event(r * std::cos(a), r * std::sin(a), k & 1);
    }
    p->setData(events.data(), int(events.size()), 0);
    if (auto* h = qobject_cast<HistogramPlugin*>(p)) {
        h->resetGradation();
        h->zoomIn();
    }
}

// Two curves over 2 ms in one Int32xn stream: a damped sine and its envelope.
void feedLines(GPlugin* p) {
    p->setDataEncoding(GPlugin::DataEncoding(GPlugin::Int32xn | 0x03 << 8));
    p->setDataUnitX(0x47D);  // us
    p->setDataRangeX(500);
    p->setDataPhysX(2000);
    p->setDataUnitVal(0x280);
    p->setDataPhysVal(3277);
    std::vector<int> words;
    for (int k = 0; k < 500; ++k) {
        // Dividing by 499 makes the last of the 500 points fall on t = 1, where the envelope has
        // decayed from 24000 to about 1970.
        const double t = k / 499.0, envelope = 24000 * std::exp(-2.5 * t);
        words.push_back(int(std::lround(envelope * std::sin(6.2831853 * 6 * t))));
        words.push_back(int(std::lround(envelope)));
    }
    // A block of Int32xn points counts points, two words each.
    p->setData(words.data(), int(words.size()) / 2, 0);
    // The cast gives null for a plug-in of another class, which then keeps its own range.
    if (auto* line = qobject_cast<XyPlotPlugin*>(p)) line->rescaleYRange(true);
}

// Lets a curve display draw what it holds and scale to it before the picture.
void settleCurves(GPlugin* p) {
    if (auto* lv = qobject_cast<LineViewPlugin*>(p)) {
        // The second pass draws with the range that the first one set, and then scales once more.
        for (int pass = 0; pass < 2; ++pass) {
            lv->getView()->drawToDblBuf();
            lv->autoscaleRgY(true);
        }
    }
}

// Three periods of a damped sine in mV, as one time-like line of 301 samples.
void feedLine(GPlugin* p) {
    p->setDataUnitVal(0x27F);
    p->setOption(QStringLiteral("initialxrange"), QStringLiteral("0 300"));
    p->setOption(QStringLiteral("displaystatusline"), QStringLiteral("1"));
    std::vector<int> words;
    // Both ends are included, giving 301 words for the x range 0 to 300 set above. The amplitude
    // falls from 800 to about 240.
    for (int i = 0; i <= 300; ++i)
        words.push_back(int(std::lround(800 * std::exp(-i / 250.0) * std::sin(i * 0.0628))));
    p->setData(words.data(), int(words.size()), 0);
    settleCurves(p);
}

// Two interleaved streams: a sine and a cosine of half its size.
void feedDoubleLine(GPlugin* p) {
    p->setDataEncoding(GPlugin::DataEncoding(GPlugin::Int32xn | 0x0300));
    p->setOption(QStringLiteral("initialxrange"), QStringLiteral("0 300"));
    std::vector<int> words;
    for (int i = 0; i <= 300; ++i) {
        words.push_back(int(std::lround(1000 * std::sin(i * 0.05))));
        words.push_back(int(std::lround(500 * std::cos(i * 0.05))));
    }
    p->setData(words.data(), int(words.size()) / 2, 0);
    settleCurves(p);
}

// A noisy parabola as single points.
void feedParametric(GPlugin* p) {
    std::vector<int> words;
    unsigned seed = 99;
    for (int i = 0; i < 400; ++i) {
        seed = seed * 1103515245u + 12345u;
        const double x = (i - 200) / 20.0;
        // x runs from -10 to 9.95, so the parabola falls from 1000 to 0 at i = 200 and rises
        // again, with 0 to 39 added as noise.
        words.push_back(int(std::lround(x * x * 10 + int((seed >> 16) % 40))));
    }
    p->setData(words.data(), int(words.size()), 0);
    settleCurves(p);
}

// A rose of four petals: r = |cos(2 phi)|, one point per degree.
void feedPolar(GPlugin* p) {
    std::vector<int> words;
    for (int phi = 0; phi < 360; ++phi)
        words.push_back(int(std::lround(1000 * std::fabs(std::cos(2 * phi * 3.14159265 / 180)))));
    p->setData(words.data(), int(words.size()), 0);
    settleCurves(p);
}

// A default QSize() is invalid, which makes showcase() fall back on the page's size hint.
struct Demo {
    std::function<void(GPlugin*)> feed;
    QSize size;
};

// The keys must equal the names in the plug-in descriptors exactly, or the type gets no data. The
// table is built on the first call and kept.
const std::map<QString, Demo>& demos() {
    static const std::map<QString, Demo> table = {
        {QStringLiteral("Text Display"), {feedText, QSize()}},
        {QStringLiteral("ASCII Trace Display"), {feedTrace, QSize(420, 200)}},
        {QStringLiteral("Metadata Debugger"), {feedMetadata, QSize()}},
        {QStringLiteral("3D Histogram Display"), {feedHistogram, QSize(600, 640)}},
        {QStringLiteral("Frame Display"), {feedFrameDisplay, QSize(420, 440)}},
        {QStringLiteral("Line Display"), {feedLines, QSize(560, 380)}},
        {QStringLiteral("Double Line Display"), {feedLines, QSize(560, 380)}},
        {QStringLiteral("Line Display 2"), {feedLine, QSize(460, 380)}},
        {QStringLiteral("Double Line Display 2"), {feedDoubleLine, QSize(460, 380)}},
        {QStringLiteral("Parametric Display"), {feedParametric, QSize(460, 380)}},
        {QStringLiteral("Polar Display"), {feedPolar, QSize(420, 400)}},
    };
    return table;
}

}  // namespace

void showcase(GPlugin* plugin, QWidget* page) {
    QWidget* w = plugin->getWidget();
    if (!w) return;
    // The page must already have a layout, as nothing here creates one.
    page->layout()->addWidget(w);
    plugin->setIndex(0);
    plugin->init();
    const GPlugin::PluginDescriptor* type = plugin->getDescriptor();
    // A plug-in without a descriptor or without an entry in the table is still shown, but not fed.
    auto it = type ? demos().find(type->name) : demos().end();
    if (it != demos().end()) it->second.feed(plugin);
    // The size hint is asked for only now, when the widget is in the layout and has its data.
    page->resize(it != demos().end() && it->second.size.isValid() ? it->second.size
                                                                  : page->sizeHint());
}

/*
 * Draws one synthetic scan surface in two ways. renderFrames writes its heights straight into
 * Waterfall widgets, saves a picture of each page and counts the failures; feedFrameDisplay sends
 * the surface, at a size of its own, as scan lines through the plug-in interface. Both take their
 * values from height(). A widget needs its frame size set before fill(), which reads it back to
 * know how many pixels to write.
 */
#include "display/demo/frames.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPixmap>
#include <QWidget>
#include <cmath>
#include <cstdio>
#include <vector>

#include "display/views/waterfall.h"
#include "display/views/waterfallgriddlg.h"
#include "display/views/waterfallplugin.h"
#include "util/qthelpers.h"

namespace {

// A surface of a few bumps on a tilted plane, with a faint line-to-line
// offset as a real scan has; values in nanometres around 0 ... 4000.
int height(int x, int y, int w, int h) {
    const double u = double(x) / w, v = double(y) / h;
    auto bump = [&](double cx, double cy, double r, double a) {
        const double d2 = (u - cx) * (u - cx) + (v - cy) * (v - cy);
        return a * std::exp(-d2 / (r * r));
    };
    double z = 600 * u + 300 * v;
    z += bump(0.3, 0.35, 0.12, 2600) + bump(0.7, 0.6, 0.08, 2000) + bump(0.55, 0.2, 0.05, 1400);
    z += 180 * std::sin(40 * u) * std::cos(25 * v);
    z += 40 * ((y * 7919) % 13) / 13.0;
    return int(z);
}

void fill(Waterfall& w) {
    const int fw = w.getFrameWidth(), fh = w.getFrameHeight();
    for (int y = 0; y < fh; ++y)
        for (int x = 0; x < fw; ++x) {
            w.setValueFwd(x, y, y * fw, height(x, y, fw, fh));
            w.setValueBwd(x, y, y * fw, height(x, y, fw, fh) + 25);
        }
    // The gradation comes last because it is taken from the range of the values just written.
    int min = 0, max = 0;
    w.getDataRange(min, max, false);
    w.setGradation(min, max);
}

// Runs the event loop instead of sleeping, so that paint and timer events are delivered before the
// grab. A round may take up to 20 ms, so the wait can overrun ms a little.
void settle(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool save(QWidget& page, const QDir& folder, const char* name) {
    page.show();
    settle(120);
    const QString path = folder.filePath(QString::fromLatin1(name));
    if (!page.grab().save(path)) {
        std::fprintf(stderr, "plotdeck-demo: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

}  // namespace

int renderFrames(const QDir& folder) {
    int failed = 0;
    for (int coding : {0, 1}) {
        QWidget page;
        auto* layout = new QHBoxLayout(&page);
        auto* w = new Waterfall(&page);
        auto* gauge = new ColorGauge(&page, w);
        gauge->setFixedWidth(18);
        layout->addWidget(w);
        layout->addWidget(gauge);
        w->setRange(256, 256);
        w->setColorCoding(coding);
        fill(*w);
        failed += !save(page, folder, coding ? "frame-spectrum.png" : "frame-grayscale.png");
    }
    {
        // Turned by a quarter and zoomed out, with a rectangle selection cut
        // into the mask so the orange page shows through its outline.
        QWidget page;
        qth_setWidgetColor(&page, QColor(255, 140, 0), false);
        auto* layout = new QHBoxLayout(&page);
        auto* w = new Waterfall(&page);
        layout->addWidget(w);
        w->setRange(480, 320);
        w->setColorCoding(1);
        w->setScale(-2);
        // A full turn is 65536 units, so this is a quarter.
        w->setRotation(16384);
        fill(*w);
        w->setSelectionMode(1);
        // No release follows the press and the move, so the drag is still under way when the page
        // is grabbed.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(30, 40), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(130, 190), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(w, &move);
        failed += !save(page, folder, "frame-turned.png");
    }
    return failed;
}

void feedFrameDisplay(GPlugin* plugin) {
    const int w = 240, h = 180;
    plugin->setDataOrder(GPlugin::ForBack);
    plugin->setDataTrigger(GPlugin::Scan);
    plugin->setDataRangeX(w);
    plugin->setDataRangeY(h);
    plugin->setDataUnitX(0x17D);  // nm
    plugin->setDataPhysX(4000);
    plugin->setDataPhysY(3000);
    plugin->setDataUnitVal(0x17D);
    plugin->setDataPhysVal(10);  // ten counts a nanometre
    std::vector<int> line(size_t(2 * w));
    for (int y = 0; y < h; ++y) {
        // A forward line, then the backward one recorded right to left.
        for (int x = 0; x < w; ++x) {
            line[size_t(x)] = 10 * height(x, y, w, h);
            // Word w holds the right end of the line, x = 239, and word 2w - 1 the left end. The
            // 200 counts lift the backward line by 20 nm.
            line[size_t(w + x)] = 10 * height(w - 1 - x, y, w, h) + 200;
        }
        plugin->setData(line.data(), 2 * w, y * 2 * w);
    }
    if (auto* frame = qobject_cast<WaterfallPlugin*>(plugin)) {
        frame->setColorCoding(QStringLiteral("Spectrum"));
        frame->resetGradation();
        frame->showToolbar(true);
    }
}

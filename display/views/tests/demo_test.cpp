/*
 * Runs the demo program and checks its pictures, then builds the same displays in the test process
 * and checks that their texts fit. Both tests walk GPlugin::_typeList, pass over types ending in "
 * Test Type" and those without a widget, and demand at least four displays, so that an almost
 * empty list cannot succeed.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QWidget>
#include <memory>

#include "display/demo/showcase.h"
#include "display/framework/gplugin.h"
#include "util/tests/guitest.h"

namespace {

// True for a picture of a single colour. It reads pixel (0, 0), so the image must not be null; the
// callers assert that first.
bool blank(const QImage& image) {
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first) return false;
    return true;
}

TEST(PlotdeckDemo, RendersEveryDisplayIntoANonBlankPicture) {
    const QString folder = guitest::screenshotDir() + QStringLiteral("/demo");
    // Pictures of an earlier run must not stand in for ones the demo failed to write.
    QDir(folder).removeRecursively();
    QProcess demo;
    demo.start(QStringLiteral(PLOTDECK_DEMO), {folder});
    ASSERT_TRUE(demo.waitForFinished(120000)) << demo.errorString().toStdString();
    ASSERT_EQ(demo.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(demo.exitCode(), 0) << demo.readAllStandardError().toStdString();

    int displays = 0;
    for (const GPlugin::PluginDescriptor* d : *GPlugin::_typeList) {
        if (d->name.endsWith(QStringLiteral(" Test Type"))) continue;  // this program's own
        QWidget page;
        std::unique_ptr<GPlugin> p(GPlugin::createPlugin(d->name, &page, QStringLiteral("t")));
        if (!p || !p->getWidget()) continue;
        ++displays;
        QString file = d->name.toLower();
        // Has to give the names the demo writes: "Polar Display" becomes "polar-display".
        for (QChar& c : file)
            if (!c.isLetterOrNumber()) c = QLatin1Char('-');
        SCOPED_TRACE(file.toStdString());
        const QImage image(folder + QLatin1Char('/') + file + QStringLiteral(".png"));
        ASSERT_FALSE(image.isNull());
        EXPECT_FALSE(blank(image));
    }
    EXPECT_GE(displays, 4);

    for (const char* frame : {"frame-grayscale", "frame-spectrum", "frame-turned"}) {
        SCOPED_TRACE(frame);
        const QImage image(folder + QLatin1Char('/') + QLatin1String(frame) +
                           QStringLiteral(".png"));
        ASSERT_FALSE(image.isNull());
        EXPECT_FALSE(blank(image));
    }
}

// Every display type made by its name and shown as the demo shows it, with its
// data and at its size, here in the test's own process, where its widgets can be
// measured: each text has its room.
TEST(PlotdeckDemo, EveryDisplayGivesEachTextItsRoom) {
    int displays = 0;
    for (const GPlugin::PluginDescriptor* d : *GPlugin::_typeList) {
        if (d->name.endsWith(QStringLiteral(" Test Type"))) continue;
        QWidget page;
        new QHBoxLayout(&page);
        // Declared after page and so deleted before it at the end of each round.
        std::unique_ptr<GPlugin> p(GPlugin::createPlugin(d->name, &page, QStringLiteral("demo")));
        if (!p || !p->getWidget()) continue;
        ++displays;
        SCOPED_TRACE(d->name.toStdString());
        showcase(p.get(), &page);
        page.show();
        // The displays show their data from refresh timers and queued layouts.
        QStringList problems;
        // Stops at the first moment without problems; after 2 seconds the last list found remains
        // and is reported by the check below.
        guitest::waitUntil(
            [&] {
                problems = guitest::textFitProblems(&page);
                return problems.isEmpty();
            },
            2000);
        EXPECT_EQ(problems, QStringList{});
    }
    EXPECT_GE(displays, 4);
}

}  // namespace

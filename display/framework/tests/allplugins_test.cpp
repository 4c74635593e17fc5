// Every plug-in type of the library, made by its name as a view description names
// it and shown at the size its widget asks for, gives each of its texts the room,
// shows whole what it scrolls, and its plots keep their grid labels apart.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <vector>

#include "display/framework/gplugin.h"
#include "display/views/lineview.h"
#include "display/views/polarplot.h"
#include "display/views/ticklabels.h"
#include "display/views/xyplot.h"
#include "util/tests/guitest.h"

namespace {

// The library's type names, each once (a later type of a taken name is never made
// by it); the types this test program registers end in " Test Type".
QStringList libraryTypeNames() {
    QStringList names;
    for (const GPlugin::PluginDescriptor* d : *GPlugin::_typeList)
        if (!d->name.endsWith(QStringLiteral(" Test Type")) && !names.contains(d->name))
            names << d->name;
    return names;
}

// The shown labels of a plot's grid, as its last painting placed them: each
// inside the window the plot is shown in and ticklabels::kGap free pixels from
// every other. The plot itself lies whole inside the window, and a plot with
// axes labels both of them.
QStringList labelProblems(const QWidget* window, const QWidget* plot,
                          const ticklabels::Layout& layout, bool axes) {
    QStringList problems;
    const QRect inWindow(plot->mapTo(window, QPoint(0, 0)), plot->size());
    if (!window->rect().contains(inWindow))
        problems << QStringLiteral("the plot (%1 x %2) is cut by the window (%3 x %4)")
                        .arg(plot->width())
                        .arg(plot->height())
                        .arg(window->width())
                        .arg(window->height());
    std::vector<const ticklabels::Label*> shown;
    for (const ticklabels::Label& f : layout.fixed)
        if (f.shown) shown.push_back(&f);
    int perAxis[2] = {0, 0};
    for (int a = 0; a < 2; ++a)
        for (const ticklabels::Tick& t : a ? layout.y : layout.x)
            if (t.label.shown) {
                shown.push_back(&t.label);
                ++perAxis[a];
            }
    if (axes && (perAxis[0] == 0 || perAxis[1] == 0))
        problems << QStringLiteral("%1 x labels and %2 y labels").arg(perAxis[0]).arg(perAxis[1]);
    const int g = ticklabels::kGap;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (!window->rect().contains(shown[i]->box.translated(inWindow.topLeft())))
            problems << QStringLiteral("label \"%1\" crosses the edge").arg(shown[i]->text);
        for (size_t j = i + 1; j < shown.size(); ++j)
            if (shown[i]->box.adjusted(-g, -g, g, g).intersects(shown[j]->box))
                problems << QStringLiteral("labels \"%1\" and \"%2\" touch")
                                .arg(shown[i]->text, shown[j]->text);
    }
    return problems;
}

// What a display shows in a scroll area lies whole in it at the display's size
// hint: no scroll bar shows, and the area is no smaller than what it holds.
QStringList scrollProblems(const QWidget* window) {
    QStringList problems;
    for (const QAbstractScrollArea* area : window->findChildren<QAbstractScrollArea*>()) {
        if (!area->isVisible()) continue;
        const QString name = QString::fromLatin1(area->metaObject()->className());
        if (area->horizontalScrollBar()->isVisible())
            problems << name + QStringLiteral(" shows a horizontal scroll bar");
        if (area->verticalScrollBar()->isVisible())
            problems << name + QStringLiteral(" shows a vertical scroll bar");
        const auto* scroll = qobject_cast<const QScrollArea*>(area);
        const QWidget* content = scroll ? scroll->widget() : nullptr;
        if (content && !area->viewport()->rect().contains(
                           QRect(content->mapTo(area->viewport(), QPoint(0, 0)), content->size())))
            problems << QStringLiteral("%1 shows %2 x %3 of %4 x %5")
                            .arg(name)
                            .arg(area->viewport()->width())
                            .arg(area->viewport()->height())
                            .arg(content->width())
                            .arg(content->height());
    }
    return problems;
}

TEST(AllPlugins, EveryTypeShownAtItsSizeHintGivesItsTextsTheirRoomAndItsLabelsApart) {
    ASSERT_NE(GPlugin::_typeList, nullptr);
    int shown = 0;
    for (const QString& type : libraryTypeNames()) {
        SCOPED_TRACE(type.toStdString());
        QWidget page;
        std::unique_ptr<GPlugin> plugin(GPlugin::createPlugin(type, &page, QStringLiteral("fit")));
        ASSERT_NE(plugin, nullptr);
        QWidget* widget = plugin->getWidget();
        if (!widget) continue;  // a filter without controls shows nothing
        auto* layout = new QVBoxLayout(&page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(widget);
        // A window with a layout opens at its size hint, but no larger than two
        // thirds of the screen, and the screen offscreen is small.
        page.resize(page.sizeHint());
        page.show();
        ASSERT_TRUE(guitest::waitUntil([&] { return page.isVisible(); }));
        ++shown;
        // Scroll bars follow the last resize from the event loop.
        QStringList scrolled;
        guitest::waitUntil(
            [&] {
                scrolled = scrollProblems(&page);
                return scrolled.isEmpty();
            },
            2000);
        QString file = type.toLower();
        file.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
        // A widget whose parts are all hidden until an option shows them has no picture.
        if (!page.size().isEmpty()) {
            EXPECT_TRUE(guitest::saveScreenshot(&page, QStringLiteral("allplugins/") + file));
        }
        QStringList problems = guitest::textFitProblems(&page) + scrolled;
        // The grab above painted the plots, which laid out their labels.
        // The polar plot shows its circle whole with every spoke's label.
        for (const LineView* plot : page.findChildren<LineView*>()) {
            if (!plot->isVisible()) continue;
            const auto* polar = qobject_cast<const PolarPlot*>(plot);
            problems << labelProblems(&page, plot, plot->tickLabels(), !polar);
            if (!polar) continue;
            int spokes = 0;
            for (const ticklabels::Label& f : plot->tickLabels().fixed) spokes += f.shown;
            if (spokes != 8) problems << QStringLiteral("%1 of 8 spoke labels").arg(spokes);
        }
        for (const XyPlot* plot : page.findChildren<XyPlot*>())
            if (plot->isVisible()) problems << labelProblems(&page, plot, plot->tickLabels(), true);
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join('\n'));
    }
    // Most types have a widget: a mistake that leaves them all without one shows here.
    EXPECT_GE(shown, 20);
}

}  // namespace

// The processing plug-ins' own widgets, each made as a view page makes it and
// shown at the size it asks for: every text has its room.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QWidget>
#include <memory>

#include "display/filters/floatfilter.h"
#include "display/filters/statsplugin.h"
#include "display/filters/ugfilter.h"
#include "display/filters/wendoraw.h"
#include "display/filters/winaudio.h"
#include "display/filters/yeltpolfilter.h"
#include "display/framework/gplugin.h"
#include "display/framework/tests/recorder.h"  // prints QString values
#include "util/tests/guitest.h"

namespace {

// The processing types of this folder; fork and union have no widget.
const GPlugin::PluginDescriptor* const kProcessingTypes[] = {
    &ugfilter::ugFilterType,
    &ugfilter::avgFilterType,
    &ugfilter::dirFilterType,
    &ugfilter::redFilterType,
    &ugfilter::misFilterType,
    &ugfilter::idxFilterType,
    &ugfilter::arcosFilterType,
    &ugfilter::tavixFilterType,
    &ugfilter::amFilterType,
    &ugfilter::fSwapFilterType,
    &ugfilter::deriveFilterType,
    &ugfilter::averageFilterType,
    &ugfilter::counterFilterType,
    &ugfilter::firFilterType,
    &ugfilter::osziFilterType,
    &ugfilter::diffFilterType,
    &ugfilter::corrFilterType,
    &ugfilter::muxedChannelFilterType,
    &ugfilter::sixtyFourFilterType,
    &ugfilter::map64to32FilterType,
    &ugfilter::fixRaxi48FilterType,
    &ugfilter::test64FilterType,
    &ugfilter::indexRecoveryFilterType,
    &ugfilter::para16FilterType,
    &ugfilter::threeInOneFilterType,
    &ugfilter::metaFilterType,
    &ugfilter::asciiFilterType,
    &wendoraw::wendorawType,
    &wendoraw::counterType,
    &floatfilter::floatFilterType,
    &statsplugin::statsPluginType,
    &statsplugin::zephCalPluginType,
    &winaudio::audioFilterType,
    &yeltpolfilter::yeltPolFilterType,
};

TEST(FilterWidgets, EveryTypeAtItsSizeHintGivesEachTextItsRoom) {
    int shown = 0;
    for (const GPlugin::PluginDescriptor* d : kProcessingTypes) {
        SCOPED_TRACE(d->name.toStdString());
        QWidget page;
        auto* layout = new QHBoxLayout(&page);
        // Made by the type's own factory: two types share the name "Average Filter".
        std::unique_ptr<GPlugin> p(d->factory(&page, QStringLiteral("demo")));
        ASSERT_TRUE(p);
        if (!p->getWidget()) continue;
        layout->addWidget(p->getWidget());
        p->init();
        page.resize(page.sizeHint());
        page.show();
        ASSERT_TRUE(guitest::waitUntil([&] { return page.isVisible(); }));
        EXPECT_EQ(guitest::textFitProblems(&page), QStringList());
        ++shown;
    }
    EXPECT_GE(shown, 20);
}

}  // namespace

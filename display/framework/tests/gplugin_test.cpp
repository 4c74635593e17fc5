/*
 * Tests the plug-in base class by itself: how it formats values and units, how calls travel along
 * a chain of plug-ins, how a chain is taken apart, and how widgets, tool tips and shared
 * preferences behave. Most chain tests put plug-ins that override nothing in front of a recorder
 * and read from its log what got through. The head owns its successors, so a test holds only the
 * head and uses plain pointers for the rest. The preferences are one static pointer shared by all
 * tests, so a test that changes it puts the old record back.
 */
#include "display/framework/gplugin.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QToolTip>
#include <QWidget>
#include <memory>

#include "display/framework/gpluginwidget.h"
#include "display/framework/tests/recorder.h"

namespace {

// A chain of n plug-ins; plug-in k (from 1) is named "k". Owned through the head.
std::unique_ptr<GPlugin> chainOf(int n, QStringList* log, std::vector<GPlugin*>* all) {
    // The plain pointers collected in all do not own anything and are valid only as long as the
    // returned head lives.
    std::unique_ptr<GPlugin> head;
    GPlugin* tail = nullptr;
    for (int k = 1; k <= n; ++k) {
        GPlugin* p = new Recorder(log, QString::number(k));
        if (tail)
            tail->setSuccessor(p);
        else
            head.reset(p);
        tail = p;
        if (all) all->push_back(p);
    }
    return head;
}

// A leading minus on the unit switches the prefix off, so 0.0015 stays "0.0015 V" instead of
// becoming "1.5 mV". With the resolution 1.2 the value 1.23456 would read 1.2 at two digits, the
// same as its neighbour, so a third digit is added and gives 1.23.
TEST(GPluginFormat, ValueWithUnitText) {
    struct Case {
        double value;
        const char* unit;
        double resolution;
        int digits;
        const char* text;
    } cases[] = {
        {0.0015, "V", 0, 3, "1.5 mV"},
        {0.0015, "-V", 0, 3, "0.0015 V"},
        {0.0015, "+V", 0, 3, "1.5 mV"},
        {1500, "Hz", 0, 4, "1.5 kHz"},
        {0, "V", 0, 3, "0 V"},
        // The resolution raises the digits until the neighbour differs.
        {1.23456, "V", 1.2, 2, "1.23 V"},
        {1.23456, "V", 0, 2, "1.2 V"},
        {-0.25, "m", 0, 3, "-250 mm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        EXPECT_EQ(GPlugin::formatValue(c.value, QString::fromUtf8(c.unit), c.resolution, c.digits)
                      .toStdString(),
                  c.text);
    }
}

// The input prefix scales the value before it is printed: 1500 given in m is 1.5 V. For a unit
// without prefixes large values cannot be scaled down, so 12500 at three digits turns into an
// exponent. With format f the digits count decimals, hence "1.50 V".
TEST(GPluginFormat, ValueWithUnitCode) {
    struct Case {
        double value;
        int code;
        double resolution;
        char inputPrefix;
        int digits;
        char format;
        const char* text;
    } cases[] = {
        {1.0, 0x280, 1.0001, ' ', 4, 'g', "1 V"},
        {1500, 0x280, 0, ' ', 4, 'g', "1.5 kV"},
        {1500, 0x280, 0, 'm', 4, 'g', "1.5 V"},  // the value comes in mV
        {2.5, 0x27F, 0, ' ', 4, 'g', "2.5 mV"},  // the code's own prefix
        {1.5, 0x280, 0, ' ', 2, 'f', "1.50 V"},
        {12.5, 0xF80, 0, ' ', 3, 'g', "12.5 %"},  // a unit that takes no prefix
        {12500, 0xF80, 0, ' ', 3, 'g', "1.25e+04 %"},
        {3, 0x1080, 0, ' ', 3, 'g',
         "3 \xC2\xB0"
         "C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(
            GPlugin::formatValue(c.value, c.code, c.resolution, c.inputPrefix, c.digits, c.format)
                .toStdString(),
            c.text);
    }
}

// The low byte of a code holds the prefix, with 0x80 for none and one step for each factor of
// 1000: 0x7F is m, 0x81 is k, 0x7D is n. The part above it selects the unit, as in 0x280 for V and
// 0x381 for kHz. Code 128 has neither and gives an empty text.
TEST(GPluginFormat, PrintUnitGivesPrefixAndBaseUnit) {
    struct Case {
        int code;
        // The degree sign and the C are separate literals in the table, since C is a hex digit and
        // would otherwise be read as part of the escape before it.
        const char* text;
    } cases[] = {{0x27F, "mV"},
                 {0x280, "V"},
                 {0x381, "kHz"},
                 {0x17D, "nm"},
                 {128, ""},
                 {0xF80, "%"},
                 {0x1080,
                  "\xC2\xB0"
                  "C"}};
    for (const Case& c : cases)
        EXPECT_EQ(GPlugin::printUnit(c.code).toStdString(), c.text) << c.code;
}

// Case does not matter, but the whole text must match: a trailing space, or "Design" alone, gives
// 0. The spelling "Disign" is accepted as well.
TEST(GPluginFormat, DesignModeFromText) {
    struct Case {
        const char* text;
        int mode;
    } cases[] = {{"DesignMarlo", 1}, {"designmarlo", 1}, {"DESIGNMARLO", 1},
                 {"dEsIgNmArLo", 1}, {"Marlo", 1},       {"LOMVI", 2},
                 {"DesignLomvi", 2}, {"DisignLomvi", 2}, {"", 0},
                 {"Design", 0},      {"Marlo ", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(string2DesignMode(QString::fromUtf8(c.text)), c.mode) << c.text;
}

TEST(GPluginChain, SetIndexReachesEveryPlugin) {
    struct Plain : GPlugin {
        Plain() : GPlugin(nullptr, QStringLiteral("p"), nullptr) {}
    };
    auto head = std::make_unique<Plain>();
    std::vector<GPlugin*> all{head.get()};
    // setSuccessor returns the plug-in just attached, so each round appends to the last one and
    // the chain ends up with five members.
    for (int k = 0; k < 4; ++k) all.push_back(all.back()->setSuccessor(new Plain));
    EXPECT_EQ(head->getIndex(), -1);
    head->setIndex(5);
    for (GPlugin* p : all) EXPECT_EQ(p->getIndex(), 5);
    // The links are checked in both directions, as each plug-in knows its successor and its
    // predecessor.
    for (size_t k = 1; k < all.size(); ++k) {
        EXPECT_EQ(all[k - 1]->getSuccessor(), all[k]);
        EXPECT_EQ(all[k]->getPredecessor(), all[k - 1]);
    }
}

TEST(GPluginChain, EveryForwardingOperationReachesTheFirstOverride) {
    struct Plain : GPlugin {
        Plain() : GPlugin(nullptr, QStringLiteral("p"), nullptr) {}
    };
    QStringList log;
    auto head = std::make_unique<Plain>();
    // Two plug-ins that override nothing stand before the recorder, so a call has to be passed on
    // twice to be logged.
    head->setSuccessor(new Plain)->setSuccessor(new Recorder(&log, QStringLiteral("tail")));
    for (const SetterCase& c : allSetters()) {
        // With an empty log before each call, comparing with a one-line list also shows that the
        // call arrived only once.
        log.clear();
        c.call(head.get());
        EXPECT_EQ(log, QStringList{QStringLiteral("tail: ") + QLatin1String(c.line)}) << c.line;
    }
}

TEST(GPluginChain, DataReachTheOverridingSuccessorOnce) {
    struct Plain : GPlugin {
        Plain() : GPlugin(nullptr, QStringLiteral("p"), nullptr) {}
    };
    auto head = std::make_unique<Plain>();
    auto* rec = static_cast<Recorder*>(head->setSuccessor(new Plain)->setSuccessor(new Recorder));
    const int words[3] = {1, 2, 3};
    head->setData(words, 3, 7);
    ASSERT_EQ(rec->blocks.size(), 1u);
    // This compares addresses, not contents: the block is handed down the chain without being
    // copied.
    EXPECT_EQ(rec->blocks[0].data, words);
    EXPECT_EQ(rec->blocks[0].count, 3);
    EXPECT_EQ(rec->blocks[0].index, 7);
    head->setDataOdd(words, 11, 9);
    EXPECT_EQ(rec->ownLog.last(), QStringLiteral("rec: setDataOdd 11@9"));
}

// A plug-in without a widget reports stretch 0; the one with a widget further down reports 1.
TEST(GPluginChain, DefaultsOfAPluginThatOverridesNothing) {
    GPlugin plain(nullptr, QStringLiteral("plain"), nullptr);
    EXPECT_EQ(plain.getWidget(), nullptr);
    EXPECT_EQ(plain.getStretch(), 0);
    EXPECT_TRUE(plain.getToolTip(QPoint(1, 1)).isEmpty());
    EXPECT_EQ(plain.getSnapshotManager(), nullptr);
    EXPECT_EQ(plain.getForeignMenu(), nullptr);
    EXPECT_EQ(plain.getName(), QStringLiteral("plain"));
    const int words[2] = {1, 2};
    plain.setData(words, 2, 0);  // nowhere to go, and no harm
    plain.setHighlighted(true);
}

TEST(GPluginChain, OptionsTravelUpOrDownFromThePeer) {
    QStringList log;
    std::vector<GPlugin*> all;
    auto head = chainOf(5, &log, &all);
    // all[2] is the plug-in named "3". It handles the option itself first, then true sends it
    // towards the head and false towards the tail.
    all[2]->sendEventToPeers(QStringLiteral("k"), QStringLiteral("v"), true);
    EXPECT_EQ(log, (QStringList{"3: option k=v", "2: option k=v", "1: option k=v"}));
    log.clear();
    all[2]->sendEventToPeers(QStringLiteral("k"), QStringLiteral("v"), false);
    EXPECT_EQ(log, (QStringList{"3: option k=v", "4: option k=v", "5: option k=v"}));
}

TEST(GPluginChain, DeletingTheHeadDeletesTheChain) {
    std::vector<GPlugin*> all;
    auto head = chainOf(3, nullptr, &all);
    // A QPointer turns null when its object is deleted, which makes the deletion of the successors
    // visible.
    QPointer<GPlugin> second(all[1]), third(all[2]);
    head.reset();
    EXPECT_TRUE(second.isNull());
    EXPECT_TRUE(third.isNull());
}

TEST(GPluginChain, DeletingATailLeavesNoDanglingSuccessor) {
    std::vector<GPlugin*> all;
    auto head = chainOf(3, nullptr, &all);
    // The tail is deleted directly, not through the head, so its predecessor has to drop the link.
    delete all[2];
    EXPECT_EQ(all[1]->getSuccessor(), nullptr);
    head->setIndex(2);  // would touch the deleted plug-in otherwise
}

TEST(GPluginSignals, AttachWidgetNamesThePlugin) {
    GPlugin p(nullptr, QStringLiteral("p"), nullptr);
    QSignalSpy spy(&p, &GPlugin::attach);
    p.attachWidget(false);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toBool(), false);
    EXPECT_EQ(spy[0][1].value<GPlugin*>(), &p);
}

TEST(GPluginPrefs, NullKeepsTheInstalledRecord) {
    // Kept to be restored at the end, since the pointer is shared with the other tests.
    const GPlugin::PrefData* before = GPlugin::_prefs;
    GPlugin::setPrefs(nullptr);
    const GPlugin::PrefData* d = GPlugin::_prefs;
    EXPECT_EQ(d, before);
    EXPECT_EQ(*d->imageFormat, QStringLiteral("PNG"));
    EXPECT_TRUE(d->imagePath->isEmpty());
    for (const bool* b :
         {d->ascLineOrient, d->csvParallel, d->displaysOnTop, d->enable3dViews, d->storeAsync})
        EXPECT_FALSE(*b);
    EXPECT_EQ(*d->margin, 3);
    EXPECT_EQ(*d->spacing, 3);

    // The record holds only pointers to these locals, so it must be uninstalled before the test
    // returns.
    QString format = QStringLiteral("JPG"), path = QStringLiteral("/tmp/snaps");
    bool on = true;
    int margin = 7, spacing = 1;
    GPlugin::PrefData client = {&format, &path, &on, &on, &on, &on, &on, &margin, &spacing};
    GPlugin::setPrefs(&client);
    GPlugin::setPrefs(nullptr);
    EXPECT_EQ(GPlugin::_prefs, &client);
    format = QStringLiteral("BMP");  // the record is read live, never copied
    EXPECT_EQ(*GPlugin::_prefs->imageFormat, QStringLiteral("BMP"));
    GPlugin::setPrefs(before);
}

// A plug-in with a widget, whose tool tip names the position unless told to be quiet.
struct Tipper : GPlugin {
    // Counts the tool tip events that reach the widget itself; those taken by an event filter
    // never get here.
    struct Counting : QWidget {
        int tips = 0;
        bool event(QEvent* e) override {
            if (e->type() == QEvent::ToolTip) ++tips;
            return QWidget::event(e);
        }
    };
    Tipper() : GPlugin(nullptr, QStringLiteral("tip"), nullptr) {}
    QWidget* getWidget() override { return &widget; }
    QString getToolTip(const QPoint& p) const override {
        return quiet ? QString() : QStringLiteral("at %1,%2").arg(p.x()).arg(p.y());
    }
    Counting widget;
    bool quiet = false;
};

TEST(GPluginWidgets, HighlightColoursTheWidget) {
    Tipper p;
    EXPECT_EQ(p.getStretch(), 1);
    p.setHighlighted(true);
    EXPECT_TRUE(p.widget.autoFillBackground());
    // The colour is looked up in the inactive group, so the result does not depend on which window
    // has the focus.
    EXPECT_EQ(p.widget.palette().color(QPalette::Inactive, p.widget.backgroundRole()),
              QColor(180, 100, 100));
    p.setHighlighted(false);
    EXPECT_FALSE(p.widget.autoFillBackground());
}

TEST(GPluginWidgets, MobileToolTipShowsThePluginsTextOrLeavesTheEvent) {
    Tipper p;
    p.widget.resize(100, 100);
    p.widget.show();
    new MobileToolTip(&p, &p.widget);

    QHelpEvent at(QEvent::ToolTip, QPoint(10, 20), p.widget.mapToGlobal(QPoint(10, 20)));
    // sendEvent delivers before it returns, so the counter and the tool tip can be checked
    // straight away. The text shows the position within the widget, not the one on the screen.
    QApplication::sendEvent(&p.widget, &at);
    EXPECT_EQ(p.widget.tips, 0);  // consumed by the filter
    EXPECT_EQ(QToolTip::text(), QStringLiteral("at 10,20"));
    QToolTip::hideText();

    // An empty text makes the filter let the event pass, and the counter goes from 0 to 1.
    p.quiet = true;
    QHelpEvent quiet(QEvent::ToolTip, QPoint(30, 40), p.widget.mapToGlobal(QPoint(30, 40)));
    QApplication::sendEvent(&p.widget, &quiet);
    EXPECT_EQ(p.widget.tips, 1);  // the widget's own handling ran
}

}  // namespace

namespace {

TEST(GPluginWidgets, DetachableFrameLivesInItsPlaceholder) {
    bool onTop = false;
    QWidget page;
    auto* placeholder = new SubstituteWidget(QStringLiteral("Frame"), &page);
    // The placeholder is the frame's parent and deletes it, so the test watches the frame through
    // a QPointer and never deletes it.
    QPointer<GPluginWidget> frame(
        new GPluginWidget(placeholder, QStringLiteral("Frame"), nullptr, &onTop, true));
    EXPECT_EQ(frame->parentWidget(), placeholder);
    EXPECT_NE(qobject_cast<SubstitutableWidget*>(frame.data()), nullptr);
    // Deleting a child by hand also takes it off its parent's list, so page does not delete it
    // again.
    delete placeholder;
    EXPECT_TRUE(frame.isNull());
}

}  // namespace

// "View" elements: the page settings, the plug-ins with their names, options,
// parameter controls and condition variables, the channel controls and the
// page's wiring to the main window.

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QVBoxLayout>
#include <memory>

#include "base/error.h"
#include "client/controls/control.h"
#include "client/panels/builder/tests/builderclient.h"
#include "client/panels/panel.h"
#include "display/framework/gplugin.h"
#include "display/framework/viewpage.h"
#include "util/tests/guitest.h"

namespace {

// A plug-in type of the tests' own that keeps its options and condition values.
class Recorder : public GPlugin {
public:
    Recorder(QWidget* parent, QString name, const PluginDescriptor* type)
        : GPlugin(parent, name, type) {}
    // Each option is kept as "key=value" in the order of arrival, so one list comparison checks
    // the names, the values, the sequence and that nothing extra was handed over.
    void setOption(QString key, QString value) override { options << key + "=" + value; }
    // The value is noted first and then passed on, so the base class still does its own work on a
    // condition change.
    void updateCondition(int value) override {
        conditions << value;
        GPlugin::updateCondition(value);
    }
    QStringList options;
    QList<int> conditions;
};

// Declared ahead of its body because the descriptor takes the function's address and the function
// in turn hands the descriptor to each plug-in it makes.
GPlugin* makeRecorder(QWidget* parent, QString name);
// The first argument is the name that the Type attributes below use. Defining this object is all
// the tests do to make the type available to the page builder.
const GPlugin::PluginDescriptor recorderType(QStringLiteral("Test Recorder"),
                                             QStringLiteral("Keeps what it is told."), 0,
                                             makeRecorder);
GPlugin* makeRecorder(QWidget* parent, QString name) {
    return new Recorder(parent, name, &recorderType);
}

// Follows the page's chain of plug-ins and keeps its order, so r[0] in the tests is the first
// recorder of the description. Plug-ins of another class are passed over; a page without recorders
// gives an empty list.
QList<Recorder*> recorders(ViewPage* page) {
    QList<Recorder*> out;
    for (GPlugin* p = page->getFirstPlugin(); p; p = p->getSuccessor())
        if (auto* r = dynamic_cast<Recorder*>(p)) out << r;
    return out;
}

// The two groups differ in ShowChannels: group 1 lacks it and group 2 has it. The channel selector
// cases rely on that difference.
const char* groups =
    "<Groups><Group Name=\"Line\" Id=\"1\" Trigger=\"0\"/>"
    "<Group Name=\"Scan\" Id=\"2\" Trigger=\"0\" Properties=\"ShowChannels\"/></Groups>";

class ViewPages : public BuilderClient {
protected:
    // Has to run first in every test, since panel and host are null until then. The groups and the
    // variable "Mode" at address 800 go into the spec before the base class starts the client with
    // it.
    void start() {
        Spec spec;
        spec.data = groups;
        spec.extra = "<Conditions><Var Name=\"Mode\" Address=\"800\"/></Conditions>";
        BuilderClient::start(spec);
        panel = makePanel();
        host = std::make_unique<QWidget>();
    }
    // A dataGroup of 0 or more stands for the group that the panel prescribes; -1 leaves the
    // choice to the page's own Dgroup. The result is null if no plug-in could be made, and an
    // expression that can't be evaluated throws XmlError. The page belongs to host, so a test may
    // delete it early but need not.
    ViewPage* build(const std::string& xml, int dataGroup = -1) {
        return window->makeViewPage(panel, host.get(), element(xml), dataGroup);
    }
    // The pages are children of host, so resetting host destroys them while the panel they were
    // built with still exists. Deleting the panel first would leave pages and their controls
    // behind with a dead panel.
    ~ViewPages() override {
        host.reset();
        delete panel;
    }

    // Owned by the fixture and deleted in its destructor.
    Panel* panel = nullptr;
    // Parent of the pages in place of the panel, so that a test can count, lay out and show them
    // apart from it.
    std::unique_ptr<QWidget> host;
};

TEST_F(ViewPages, PluginsGetTheirNamesOptionsAndParameterControls) {
    start();
    ViewPage* page = build(
        R"(<View Caption="Signals">
             <Display Type="No such type"/>
             <Display Type="Test Recorder">
               <Option Name="a" Value="1"/><Option Name="b" Value=""/><Option Name="" Value="2"/>
               <Option Name="c" Value="$+(1, 2)$"/>
               <Control Name="Gain" Address="700" Index="2"/><Control Name="Zero" Address="0"/>
               <Control Address="701"/>
             </Display>
             <Display Type="Test Recorder" Caption="Mine"/>
           </View>)");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->parentWidget(), host.get());
    const QList<Recorder*> r = recorders(page);
    ASSERT_EQ(r.size(), 2);
    // The child with the unknown type makes no plug-in but still uses up number 1, so the first
    // recorder without a caption is Display_2.
    EXPECT_EQ(r[0]->getName(), "Display_2");
    EXPECT_EQ(r[1]->getName(), "Mine");
    // Option "b" has an empty value and the next one an empty name, and both are dropped. The
    // formula of "c" is worked out before the plug-in sees it: $+(1, 2)$ arrives as 3.
    EXPECT_EQ(r[0]->options, (QStringList{"a=1", "c=3"}));
    EXPECT_TRUE(r[1]->options.isEmpty());
    // One hidden control, in the panel, asking for its value at once.
    EXPECT_EQ(panel->getReceivers().value(700).controls.size(), 1);
    // A control needs both a name and an address other than 0: "Zero" fails on its address, and
    // the one at 701 has no name.
    EXPECT_FALSE(panel->getReceivers().contains(0));
    EXPECT_FALSE(panel->getReceivers().contains(701));
    EXPECT_TRUE(asked(700, 2));
    ack(700, 2, 44);
    EXPECT_EQ(panel->getReceivers().value(700).controls[0]->getValue(), 44);

    // The counter goes on over pages and counts every child.
    ViewPage* second = build(R"(<View><Display Type="Test Recorder"/></View>)");
    ASSERT_TRUE(second);
    // "Mine" used up number 3 although its caption replaced the generated name, so the next page
    // starts at 4.
    EXPECT_EQ(recorders(second)[0]->getName(), "Display_4");
}

// Covers a view without children and one whose children name an unknown type or none. Besides the
// null result, host must have no page left in it, or a half-built page would stay on as its child.
TEST_F(ViewPages, AViewWithoutAPluginGivesNoPage) {
    start();
    for (const char* xml :
         {"<View Caption=\"Empty\"/>", "<View><Display Type=\"No such type\"/><Display/></View>"}) {
        SCOPED_TRACE(xml);
        EXPECT_EQ(build(xml), nullptr);
        EXPECT_TRUE(host->findChildren<ViewPage*>().isEmpty());
    }
}

TEST_F(ViewPages, TheSelectorButtonsAndChannelControlsFollowTheirAttributes) {
    start();
    // The attribute wins over the group when it is spelled exactly. "restricted" in lower case is
    // not recognised, so the group decides: group 1 gives Hidden and group 2 gives Restricted. A
    // missing attribute in group 1 gives Hidden as well.
    struct Case {
        std::string attributes;
        int dataGroup;
        ViewPage::ChannelSelectMode mode;
    };
    // Group 1 hides its channels, group 2 shows them: only the last two cases
    // leave it to the group.
    const std::vector<Case> cases = {
        {R"(ChannelSelector="Hide")", 2, ViewPage::Hidden},
        {R"(ChannelSelector="Restricted")", 1, ViewPage::Restricted},
        {R"(ChannelSelector="All")", 1, ViewPage::All},
        {R"(ChannelSelector="restricted")", 1, ViewPage::Hidden},
        {R"(ChannelSelector="restricted")", 2, ViewPage::Restricted},
        {"", 1, ViewPage::Hidden},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes + " in group " + std::to_string(c.dataGroup));
        ViewPage* page =
            build("<View " + c.attributes + "><D Type=\"Test Recorder\"/></View>", c.dataGroup);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->getEffectiveSelectMode(), c.mode);
        delete page;
    }

    // Only the exact word "Hide" takes the buttons away. Another case, a trailing space or an
    // empty value leaves them shown.
    struct Buttons {
        const char* value;
        bool shown;
    };
    for (const Buttons& b : {Buttons{"Hide", false}, Buttons{"hide", true}, Buttons{"", true},
                             Buttons{"Hide ", true}}) {
        SCOPED_TRACE(b.value);
        ViewPage* page = build(std::string("<View TriggerSnapshotButtons=\"") + b.value +
                               "\"><D Type=\"Test Recorder\"/></View>");
        ASSERT_TRUE(page);
        // isHidden() is asked because host is never shown in this test: isVisible() would be false
        // for every button, whereas isHidden() tells whether the button itself was hidden.
        for (int k = 0; k < 4; ++k) EXPECT_EQ(!page->getSnapshotButton(k)->isHidden(), b.shown);
        delete page;
    }

    ViewPage* page =
        build(R"(<View ChannelControls="Signal,Average"><D Type="Test Recorder"/></View>)");
    ASSERT_TRUE(page);
    // All three channel controls are made whatever the attribute lists, and those not listed are
    // merely hidden. "Signal,Average" shows 49 and 53 and leaves 50 hidden.
    const QList<Control*> set = page->findChildren<Control*>();
    ASSERT_EQ(set.size(), 3);
    std::map<int, bool> shown;
    for (const Control* c : set) shown[c->address] = !c->widget->isHidden();
    EXPECT_EQ(shown, (std::map<int, bool>{{49, true}, {50, false}, {53, true}}));
}

TEST_F(ViewPages, ThePanelsDataGroupComesFirstAndItsDgroupIsNotEvenRead) {
    start();
    // The formula calls an unknown function, so it fails as soon as it is evaluated. Building with
    // group 3 succeeds and thereby proves that Dgroup was left alone; with -1 the same text
    // throws.
    const std::string xml = R"(<View Dgroup="$nosuch(1)$"><D Type="Test Recorder"/></View>)";
    EXPECT_TRUE(build(xml, 3));
    EXPECT_THROW(build(xml, -1), XmlError);
    // The one page is that of the first call. The call that threw must leave none behind.
    EXPECT_EQ(host->findChildren<ViewPage*>().size(), 1);
}

TEST_F(ViewPages, AConditionVariableSwitchesItsPlugin) {
    start();
    // The variable has its value before the page exists. The plug-in must be told that value while
    // it is built, without waiting for the next change, hence the single 1 in its list below.
    ack(800, 0, 1);
    ViewPage* page = build(
        R"(<View><D Type="Test Recorder" Condition="Mode"/><D Type="Test Recorder" Condition="Other"/></View>)");
    ASSERT_TRUE(page);
    const QList<Recorder*> r = recorders(page);
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0]->conditions, (QList<int>{1}));
    ack(800, 0, 2);
    EXPECT_EQ(r[0]->conditions, (QList<int>{1, 2}));
    // "Other" names no variable: nothing is wired to the second.
    EXPECT_TRUE(r[1]->conditions.isEmpty());
}

TEST_F(ViewPages, PagesFollowTheirChannelAndRelayThroughTheWindow) {
    start();
    ViewPage* a = build(R"(<View><D Type="Test Recorder"/></View>)");
    ViewPage* b = build(R"(<View><D Type="Test Recorder"/></View>)");
    ASSERT_TRUE(a && b);
    // Only the controls of the page that changed its channel move to index 4. Those of the other
    // page stay at -1, where they stand until a channel is chosen.
    emit a->channelChange(4);
    for (const Control* c : a->findChildren<Control*>()) EXPECT_EQ(c->index, 4) << c->address;
    for (const Control* c : b->findChildren<Control*>()) EXPECT_EQ(c->index, -1) << c->address;

    // The search that one page emits comes back through the window as searchPluginOut on both
    // pages, the sender included, and just once on each.
    QSignalSpy outA(a, &ViewPage::searchPluginOut);
    QSignalSpy outB(b, &ViewPage::searchPluginOut);
    emit a->searchPluginIn(QStringLiteral("Partner"), nullptr);
    EXPECT_EQ(outA.count(), 1);
    // Asserted, not merely expected, because the next line reads the first recorded emission.
    ASSERT_EQ(outB.count(), 1);
    EXPECT_EQ(outB[0][0].toString(), "Partner");

    emit b->statusChanged(QStringLiteral("Page speaks"), 0, 0);
    EXPECT_EQ(window->statusBar()->currentMessage(), "Page speaks");
}

TEST_F(ViewPages, AScreenshotOfATextDisplayWithItsChannelControls) {
    start();
    auto* layout = new QVBoxLayout(host.get());
    ViewPage* page = build(
        R"(<View Caption="Counter rates" ChannelSelector="All" ChannelControls="Signal,SampleTime,Average">
             <Display Type="Text Display" Caption="Rates"/>
           </View>)");
    ASSERT_TRUE(page);
    layout->addWidget(page);
    // The controls on channel 0 with the server's values: signal 0, 25 s, averaging.
    emit page->channelChange(0);
    // These answers are for index 0, so the channel had to be set first: until then the controls
    // stand at index -1.
    ack(49, 0, 0);
    ack(50, 0, 25);
    ack(53, 0, 1);
    host->resize(560, 260);
    host->show();
    ASSERT_TRUE(guitest::waitUntil([&] { return page->isVisible(); }));
    EXPECT_TRUE(guitest::saveScreenshot(host.get(), QStringLiteral("view-page")));
}

// The Detach action opens a panel without a stored place at the size its content
// asks for: a line display keeps its whole plot, axes and labels, beside the
// page's channel bar, not the strip that a collapsed size hint leaves. The plot's
// own minimum (200 x 150) must survive the layout passes of showing and detaching.
TEST_F(ViewPages, ADetachedPanelOpensWithItsLineDisplayWhole) {
    start();
    Panel* p = window->populateFrame(
        element(R"(<Panel Caption="Line"><View><Display Type="Line Display"/></View></Panel>)"),
        QStringLiteral("line.ovc"), -1);
    ASSERT_TRUE(p);
    // A page on a tab that is not current is never visible, and the wait below would run out.
    // detach() also takes no argument, so the panel to detach is chosen here.
    window->getCentralTabs()->setCurrentWidget(p);
    ViewPage* page = p->findChild<ViewPage*>();
    ASSERT_TRUE(page && page->getFirstPlugin());
    QWidget* display = page->getFirstPlugin()->getWidget();
    ASSERT_TRUE(display);
    // A layout pass can post further layout events, so one round of event processing may end
    // before the sizes are final. The sizes are compared only after several rounds.
    auto settle = [] {
        for (int pass = 0; pass < 4; ++pass) QApplication::processEvents();
    };
    window->show();
    ASSERT_TRUE(guitest::waitUntil([&] { return display->isVisible(); }));
    settle();

    window->detach();
    ASSERT_TRUE(p->isWindow());
    ASSERT_TRUE(guitest::waitUntil([&] { return p->isVisible() && display->isVisible(); }));
    settle();
    // Read after settling, so that the window is measured against the final wish of its content.
    // The window may be larger than that but not smaller.
    const QSize content = p->layout()->sizeHint();
    EXPECT_GE(p->width(), content.width());
    EXPECT_GE(p->height(), content.height());
    EXPECT_GE(display->width(), display->sizeHint().width());
    EXPECT_GE(display->height(), display->sizeHint().height());
    // The plot is looked up by class name through the meta-object, which needs no header of the
    // plot classes. If several widgets match, the last one is measured.
    QWidget* plot = nullptr;
    for (QWidget* w : display->findChildren<QWidget*>())
        if (w->inherits("XyPlot") || w->inherits("LineView")) plot = w;
    ASSERT_TRUE(plot);
    EXPECT_GE(plot->width(), 200);
    EXPECT_GE(plot->height(), 150);
    EXPECT_TRUE(guitest::saveScreenshot(p, QStringLiteral("detached-line-display")));
    const QStringList cramped = guitest::textFitProblems(p);
    EXPECT_TRUE(cramped.isEmpty()) << qPrintable(cramped.join('\n'));
    // Comes after the last measurement and the screenshot, since these concern the panel as a
    // window of its own.
    p->returnHome();
}

}  // namespace

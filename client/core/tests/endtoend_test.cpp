// The client against the real application server on its device simulator: it
// finds the product specification beside itself, connects both of its links,
// and what it sets reaches every client of the server.

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QSettings>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/telegram.h"
#include "base/testkit/childserver.h"
#include "base/testkit/loopback.h"
#include "base/testkit/scratchdir.h"
#include "client/channels/channelwidget.h"
#include "client/controls/edit.h"
#include "client/controls/editunit.h"
#include "client/controls/label.h"
#include "client/core/qtclient.h"
#include "client/panels/panel.h"
#include "display/framework/viewpage.h"
#include "display/views/txtplotplugin.h"
#include "util/led.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"
#include "util/ueditspec.h"

namespace {

// Booting on the simulator under a sanitizer on a loaded machine takes a while.
constexpr int STARTUP_MS = 60000;

std::string coreSpec(int port) {
    std::ifstream in(std::string(PRODUCTS_DIR) + "/core.qdx");
    std::stringstream s;
    s << in.rdbuf();
    return std::regex_replace(s.str(), std::regex("Port=\"\\d+\""),
                              "Port=\"" + std::to_string(port) + "\"");
}

std::string productFile(const std::string& name) {
    std::ifstream in(std::string(PRODUCTS_DIR) + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A program folder as run.sh makes it: the product specification on the server's port
// with the product's profile and panel beside it.
void writeProgramFolder(const QString& program, int port) {
    QDir().mkpath(program);
    const std::vector<std::pair<std::string, std::string>> files = {
        {"core.qdx", coreSpec(port)},
        {"core.ovp", productFile("core.ovp")},
        {"core.ovc", productFile("core.ovc")}};
    for (const auto& f : files) {
        QFile out(program + "/" + QString::fromStdString(f.first));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(f.second.c_str());
    }
}

// The server on the simulator serving the core product, and a window in a program
// folder as run.sh makes it. Nothing may start a server of its own, and no box may
// wait for an answer.
class ClientEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + "/config");
        {
            QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Korvane", "Marlo");
            s.setValue("/autostart", false);
        }
        server.writeFile("core.qdx", coreSpec(port));
        ASSERT_TRUE(server.start({"--findsim", "--nonet", "--pspec=core.qdx"}));
        ASSERT_EQ(server.port(0, STARTUP_MS), port) << server.output();
        writeProgramFolder(program, port);
        Qtclient::setProgram(program + "/panelclient", {"panelclient"});
        window = new Qtclient;
        window->show();
    }
    void TearDown() override {
        if (!window) return;
        window->quit(true);
        delete window;
    }

    testkit::ScratchDir scratch;
    const QString root = QString::fromStdString(scratch.path());
    const QString program = root + "/prog";
    QthResponderScope boxes{[](QthModalRequest& r) {
        ADD_FAILURE() << "box " << r.title.toStdString() << ": " << r.text.toStdString();
    }};
    const int port = testkit::freePort();
    testkit::ChildServer server{APPSERVER_PATH};
    QPointer<Qtclient> window;
};

TEST_F(ClientEndToEnd, ConnectsToTheServerOnTheSimulatorAndItsSetsReachEveryClient) {
    ASSERT_TRUE(guitest::waitUntil([&] { return window->connectedNow(); }, STARTUP_MS));

    testkit::TelClient watcher;
    ASSERT_TRUE(watcher.connect(port));
    window->sendClient(true, 2, 0, 4321);
    UcTelegram ack;
    EXPECT_TRUE(watcher.waitFor(
        [](const UcTelegram& t) {
            return t.OpCode == UC_ACK && t.Addr == 2 && t.Index == 0 && t.Len >= 24 &&
                   t.Data[1] == 4321;
        },
        &ack, STARTUP_MS))
        << server.output();
    // The window's own copy comes back too.
    EXPECT_TRUE(guitest::waitUntil(
        [&] { return window->getValueCache().value(IndexedAddr(2, 0)).value == 4321; },
        STARTUP_MS));

    auto* connectedLed = window->statusBar()->findChildren<Led*>().value(0);
    ASSERT_TRUE(connectedLed);
    EXPECT_EQ(connectedLed->getColor(), Led::green);
    EXPECT_TRUE(window->windowTitle().endsWith("Marlo @ Core controller 1.0.0"))
        << window->windowTitle().toStdString();
    // Once the status bar's start-up messages are gone.
    guitest::waitUntil([&] { return window->statusBar()->currentMessage().isEmpty(); }, 5000);
    EXPECT_TRUE(guitest::saveScreenshot(window, "mainwindow-connected"));

    // The data-channel dialog opens from its menu entry and shows the channels
    // where the server has them: the profile put the first of the 8 in the sweep
    // group, the others are in the stream group.
    QAction* output = nullptr;
    for (QAction* a : window->findChildren<QAction*>())
        if (a->text() == "&Output Data ...") output = a;
    ASSERT_TRUE(output);
    output->trigger();
    auto* channels = window->findChild<ChannelWidget*>();
    ASSERT_TRUE(channels);
    EXPECT_EQ(channels->window()->windowTitle(), "Data Channel Configuration");
    EXPECT_TRUE(guitest::waitUntil([&] { return channels->isVisible(); }));
    ChannelPage* stream = channels->getPageByDGroup(0);
    ASSERT_TRUE(stream);
    EXPECT_TRUE(guitest::waitUntil([&] { return stream->getRows().size() == 7; }, STARTUP_MS));
    ChannelPage* sweep = channels->getPageByDGroup(1);
    ASSERT_TRUE(sweep);
    EXPECT_TRUE(guitest::waitUntil(
        [&] { return sweep->getRows().size() == 1 && sweep->getRows()[0]->getChannelNo() == 0; },
        STARTUP_MS));
    EXPECT_EQ(channels->getUpperTabs()->tabText(0), "Sweep");
    EXPECT_EQ(channels->getLowerTabs()->tabText(0), "Stream");
    EXPECT_TRUE(guitest::saveScreenshot(channels->window(), "channel-dialog-client"));

    window->quit(true);
    delete window;
}

TEST_F(ClientEndToEnd, TheCoreProfilesPanelSetsWhatIsTypedAndShowsLiveData) {
    ASSERT_TRUE(guitest::waitUntil([&] { return window->connectedNow(); }, STARTUP_MS));
    // The product's AutoLoad profile with its panel.
    EXPECT_EQ(window->getCurrentProfilePath(), program + "/core.ovp");
    ASSERT_EQ(window->getPanels().size(), 1);
    Panel* panel = window->getPanels()[0];
    EXPECT_EQ(panel->caption, "Core controller");
    EXPECT_TRUE(panel->mainPanel);

    // Typed once the start-up values are through, which could send theirs over it.
    ASSERT_TRUE(guitest::waitUntil([] { return PanelDialog::_popupEnabled; }, STARTUP_MS));
    Edit* typed = nullptr;
    for (Edit* e : panel->findChildren<Edit*>())
        if (e->captionLabel() && e->captionLabel()->text() == "New value") typed = e;
    ASSERT_TRUE(typed);
    testkit::TelClient watcher;
    ASSERT_TRUE(watcher.connect(port));
    typed->lineEdit()->setFocus();
    typed->lineEdit()->selectAll();
    QTest::keyClicks(typed->lineEdit(), "250");
    QTest::keyClick(typed->lineEdit(), Qt::Key_Return);
    UcTelegram ack;
    EXPECT_TRUE(watcher.waitFor(
        [](const UcTelegram& t) {
            return t.OpCode == UC_ACK && t.Addr == 2 && t.Len >= 24 && t.Data[1] == 250;
        },
        &ack, STARTUP_MS))
        << server.output();
    // Back in the window: its cache and the controls on that parameter show it.
    EXPECT_TRUE(guitest::waitUntil(
        [&] { return window->getValueCache().value(IndexedAddr(2, 0)).value == 250; }, STARTUP_MS));
    EXPECT_EQ(typed->lineEdit()->text(), "250");
    Label* shown = nullptr;
    for (Label* l : panel->findChildren<Label*>())
        if (l->address == 2 && l->widget && l->widget->isVisible()) shown = l;
    ASSERT_TRUE(shown);
    EXPECT_TRUE(guitest::waitUntil(
        [&] { return shown->hasValueFromServer() && shown->getValue(nullptr) == 250; },
        STARTUP_MS));
    auto* page = panel->findChild<ViewPage*>();
    ASSERT_TRUE(page);
    EXPECT_TRUE(qobject_cast<TxtPlotPlugin*>(page->getFirstPlugin()));
    guitest::waitUntil([&] { return window->statusBar()->currentMessage().isEmpty(); }, 5000);
    EXPECT_TRUE(guitest::saveScreenshot(window, "core-panel-live"));

    // "New value" takes the raw value the bar and the slider span, 0 to 1000: 2500 is
    // refused and stays in the field, red, to be corrected.
    typed->lineEdit()->setFocus();
    typed->lineEdit()->selectAll();
    QTest::keyClicks(typed->lineEdit(), "2500");
    QTest::keyClick(typed->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(typed->lineEdit()->text(), "2500");
    EXPECT_TRUE(guitest::saveScreenshot(window, "core-panel-value-refused"));

    // "Swept value" takes what its bar and its slider show, 0 V to 1 V: 2.5 V is
    // refused, and 1 V fills the bar and puts the slider at its end.
    EditUnit* swept = nullptr;
    for (EditUnit* e : panel->findChildren<EditUnit*>())
        if (e->captionLabel() && e->captionLabel()->text() == "Swept value") swept = e;
    ASSERT_TRUE(swept);
    EXPECT_EQ(swept->getMinimum(), 0);
    EXPECT_EQ(swept->getMaximum(), 1000);
    for (const char* typedValue : {"2.5 V", "1 V"}) {
        swept->getEdit()->setFocus();
        swept->getEdit()->selectAll();
        QTest::keyClicks(swept->getEdit(), typedValue);
        QTest::keyClick(swept->getEdit(), Qt::Key_Return);
    }
    auto isAckOf = [](int value) {
        return [value](const UcTelegram& t) {
            return t.OpCode == UC_ACK && t.Addr == 2 && t.Len >= 24 && t.Data[1] == value;
        };
    };
    // Neither 2500 was sent: the 1000 after them came through.
    EXPECT_TRUE(watcher.waitFor(isAckOf(1000), &ack, STARTUP_MS)) << server.output();
    EXPECT_EQ(watcher.count(isAckOf(2500)), 0);
    auto* bar = panel->findChild<QProgressBar*>();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(guitest::waitUntil([&] { return bar->value() == bar->maximum(); }));
    EXPECT_EQ(bar->text(), "100%");
    auto* slider = panel->findChild<QSlider*>();
    ASSERT_TRUE(slider);
    EXPECT_TRUE(guitest::waitUntil([&] { return slider->value() == slider->maximum(); }));

    // A save names the panel by its whole path.
    const QString saved = root + "/saved.ovp";
    window->saveFile(saved);
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains(("<Panel File=\"" + program + "/core.ovc\"/>").toLatin1()));

    window->quit(true);
    delete window;
}

// Takes the text display's value as each block passes on from it: a poll of the
// display can miss a sample where two arrive within one round of events.
class ShownValues : public GPlugin {
public:
    explicit ShownValues(TxtPlotPlugin* text)
        : GPlugin(nullptr, QStringLiteral("shown"), nullptr), text(text) {}
    void setData(const int* data, int count, int index) override {
        if (text->getHasValue() && (values.isEmpty() || values.last() != text->getValue()))
            values << text->getValue();
        GPlugin::setData(data, count, index);
    }

    QList<double> values;

private:
    TxtPlotPlugin* text;
};

// The simulator streams nothing for the core product by itself; a channel in the
// sweep group gets one sample per sweep step, numbered from the sweep's start.
// Those samples cross the server and the data connection to the panel's text
// display, and the receiving LED shows them arriving.
TEST_F(ClientEndToEnd, TheCorePanelsTextDisplayShowsTheSweepsSamples) {
    ASSERT_TRUE(guitest::waitUntil([&] { return window->connectedNow(); }, STARTUP_MS));
    ASSERT_EQ(window->getPanels().size(), 1);
    ASSERT_TRUE(guitest::waitUntil([] { return PanelDialog::_popupEnabled; }, STARTUP_MS));
    auto* page = window->getPanels()[0]->findChild<ViewPage*>();
    ASSERT_TRUE(page);
    auto* text = qobject_cast<TxtPlotPlugin*>(page->getFirstPlugin());
    ASSERT_TRUE(text);
    auto* label = qobject_cast<QLabel*>(text->getWidget());
    ASSERT_TRUE(label);
    const QList<Led*> leds = window->statusBar()->findChildren<Led*>();
    ASSERT_EQ(leds.size(), 3);
    Led* receivingLed = leds[1];
    Led* overloadLed = leds[2];
    EXPECT_TRUE(guitest::waitUntil([&] { return receivingLed->getColor() == Led::off; }, 5000));
    EXPECT_FALSE(text->getHasValue());

    // The profile puts the first channel in the sweep group.
    ASSERT_TRUE(guitest::waitUntil(
        [&] { return window->getValueCache().value(IndexedAddr(59, 0)).value == 1; }, STARTUP_MS))
        << server.output();
    EXPECT_EQ(page->getChannelNo(), 0);

    // The panel's sweep of its value: 0 to 1 V in 8 steps, 50 ms apart.
    UEditSpec* sweep = nullptr;
    for (UEditSpec* e : window->getPanels()[0]->findChildren<UEditSpec*>())
        if (e->window() == window) sweep = e;
    ASSERT_TRUE(sweep);
    ASSERT_TRUE(sweep->setSpecParams(0, 1000, 8, 50, false));
    ASSERT_TRUE(QMetaObject::invokeMethod(sweep, "run"));
    // The LED is green for a 200 ms tick after data came and the label follows
    // every 330 ms, so both are watched while the samples come in.
    bool seenGreen = false;
    bool shot = false;
    ASSERT_FALSE(text->getSuccessor());
    auto* shown = new ShownValues(text);  // deleted with the display
    text->setSuccessor(shown);
    const QList<double>& values = shown->values;
    EXPECT_TRUE(guitest::waitUntil(
        [&] {
            seenGreen = seenGreen || receivingLed->getColor() == Led::green;
            if (!shot && values.size() >= 3 && receivingLed->getColor() == Led::green &&
                !label->text().isEmpty())
                shot = guitest::saveScreenshot(window, "core-panel-data");
            return values.size() == 8 && !sweep->isRunning() &&
                   label->text().trimmed().startsWith(QStringLiteral("7"));
        },
        STARTUP_MS))
        << "shown: " << label->text().toStdString() << ", values " << values.size();
    // One sample per step, numbered from the sweep's start.
    EXPECT_EQ(values, (QList<double>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(seenGreen);
    EXPECT_TRUE(shot);
    EXPECT_EQ(overloadLed->getColor(), Led::off);

    window->quit(true);
    delete window;
}

}  // namespace

// The client against the real application server on its device simulator: it
// finds the product specification beside itself, connects both of its links,
// and what it sets reaches every client of the server.

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "base/telegram.h"
#include "base/testkit/childserver.h"
#include "base/testkit/loopback.h"
#include "base/testkit/scratchdir.h"
#include "client/channels/channelwidget.h"
#include "client/core/qtclient.h"
#include "util/led.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"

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

TEST(ClientEndToEnd, ConnectsToTheServerOnTheSimulatorAndItsSetsReachEveryClient) {
    testkit::ScratchDir scratch;
    const QString root = QString::fromStdString(scratch.path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + "/config");
    // Nothing may start a server of its own, and no box may wait for an answer.
    {
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Korvane", "Marlo");
        s.setValue("/autostart", false);
    }
    QthResponderScope boxes([](QthModalRequest& r) {
        ADD_FAILURE() << "box " << r.title.toStdString() << ": " << r.text.toStdString();
    });

    const int port = testkit::freePort();
    testkit::ChildServer server{APPSERVER_PATH};
    server.writeFile("core.qdx", coreSpec(port));
    ASSERT_TRUE(server.start({"--findsim", "--nonet", "--pspec=core.qdx"}));
    ASSERT_EQ(server.port(0, STARTUP_MS), port) << server.output();

    const QString program = root + "/prog";
    QDir().mkpath(program);
    {
        QFile f(program + "/core.qdx");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(coreSpec(port).c_str());
    }
    Qtclient::setProgram(program + "/panelclient", {"panelclient"});
    QPointer<Qtclient> window = new Qtclient;
    window->show();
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
    // where the server has them: all 8 in the stream group.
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
    EXPECT_TRUE(guitest::waitUntil([&] { return stream->getRows().size() == 8; }, STARTUP_MS));
    EXPECT_EQ(channels->getUpperTabs()->tabText(0), "Sweep");
    EXPECT_EQ(channels->getLowerTabs()->tabText(0), "Stream");
    EXPECT_TRUE(guitest::saveScreenshot(channels->window(), "channel-dialog-client"));

    window->quit(true);
    delete window;
}

}  // namespace

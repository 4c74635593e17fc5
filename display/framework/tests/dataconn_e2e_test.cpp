// The data link against the real server: appserver on its built-in simulator as a
// child process on 127.0.0.1, with the product specification of tests/data.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <functional>
#include <memory>
#include <string>

#include "base/telegram.h"
#include "base/testkit/childserver.h"
#include "base/testkit/loopback.h"
#include "display/framework/channel.h"
#include "display/framework/tests/fakeprovider.h"
#include "display/framework/tests/recorder.h"
#include "display/framework/viewmanager.h"
#include "display/framework/viewpage.h"
#include "util/framebuffer.h"
#include "util/tests/guitest.h"

namespace {

using testkit::makeGet;
using testkit::makeSet;
using testkit::TelClient;

constexpr int PLAIN = 2;                   // a parameter the core image stores as it is
constexpr int SHUTDOWN_STOP = 0x5D0E0001;  // the shut-down parameter's value for a stop

std::string productSpec(int port) {
    QFile f(QStringLiteral(DISPLAY_TEST_DATA "/e2e.qdx"));
    if (!f.open(QIODevice::ReadOnly)) return std::string();
    std::string text = f.readAll().toStdString();
    const std::string marker = "@PORT@";
    text.replace(text.find(marker), marker.size(), std::to_string(port));
    return text;
}

QMap<int, DataGroup> specGroups() {
    QMap<int, DataGroup> groups;
    const char* names[] = {"Stream", "Frames"};
    for (int id : {0, 1}) {
        DataGroup g;
        g.id = id;
        g.name = g.shownName = QString::fromLatin1(names[id]);
        g.storeFrame = id == 1;
        groups[id] = g;
    }
    return groups;
}

TEST(DataLinkToTheServer, SubscribesAndFollowsChannelChangesMadeByAnotherClient) {
    testkit::ChildServer server{APPSERVER_PATH};
    server.writeFile("e2e.qdx", productSpec(testkit::freePort()));
    ASSERT_TRUE(server.start({"--findsim", "--nonet", "--pspec=e2e.qdx", "--ports=50"}));
    const int port = server.port();
    ASSERT_GT(port, 0) << server.output();
    ASSERT_NE(server.waitForText("Starting up UC interface"), std::string::npos) << server.output();

    ScratchPrefs prefs;
    QMap<int, DataGroup> groups = specGroups();
    auto manager = std::make_unique<ViewManager>(&prefs.prefs, false);
    manager->setChannelCount(8, 0, groups);
    ViewPage page(nullptr, QStringLiteral("E2E"), groups, false);
    ASSERT_NE(page.addPlugin(QStringLiteral("Recorder Test Type"), QStringLiteral("head"), {}, {}),
              nullptr);
    page.setChannelNo(2);
    manager->addPage(&page);
    manager->connectToServer(QStringLiteral("127.0.0.1"), static_cast<unsigned short>(port));

    // The subscription is taken: the answers to its reads give every channel its group.
    Channel* channel = manager->getChannel(2);
    ASSERT_TRUE(
        guitest::waitUntil([&] { return manager->getChannel(7)->getDataGroup() == 0; }, 10000))
        << server.output();
    EXPECT_EQ(channel->getDataGroup(), 0);
    EXPECT_TRUE(channel->getPages().contains(&page));

    // Another client changes the channel; its acknowledgements reach the data link.
    TelClient control;
    ASSERT_TRUE(control.connect(port));
    ASSERT_TRUE(control.send(makeSet(50, 2, 64, 7)));
    ASSERT_TRUE(control.send(makeSet(59, 2, 1, 8)));
    ASSERT_TRUE(guitest::waitUntil(
        [&] { return channel->getDataGroup() == 1 && channel->pointCount == 64; }, 10000))
        << server.output();
    EXPECT_TRUE(channel->getFrameBuffer()->isActive());  // group 1 stores frames

    // A selection goes to the server as a SET.
    manager->selectPoint(55, PLAIN, 0);
    ASSERT_TRUE(guitest::waitUntil(
        [&] {
            UcTelegram answer{};
            return control.send(makeGet(PLAIN, 0, 9)) &&
                   control.waitFor(
                       [](const UcTelegram& t) { return t.OpCode == UC_ACK && t.Addr == PLAIN; },
                       &answer, 1000) &&
                   answer.Data[1] == 55;
        },
        10000));

    manager->stop();
    EXPECT_TRUE(channel->getPages().isEmpty());
    EXPECT_NE(server.waitForText("CS Disconnecting 0"), std::string::npos) << server.output();
    manager.reset();
    ASSERT_TRUE(control.send(makeSet(UcAddr::SHUTDOWN, 0, SHUTDOWN_STOP, 10)));
    EXPECT_EQ(server.waitExit(15000), 0) << server.output();
}

}  // namespace

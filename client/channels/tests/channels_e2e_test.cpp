// The channel dialog against the real server: appserver on its built-in simulator
// with the core product, the dialog's controls wired to a client connection, and a
// second client that changes a channel behind the dialog's back.
#include <gtest/gtest.h>

#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/telegram.h"
#include "base/testkit/childserver.h"
#include "base/testkit/loopback.h"
#include "client/channels/channelsupervisor.h"
#include "client/channels/channelwidget.h"
#include "client/channels/tests/channelfixture.h"
#include "client/controls/combo.h"
#include "client/controls/tests/clientharness.h"
#include "client/panels/vstring.h"
#include "display/framework/snapshotmgr.h"
#include "util/docnode.h"
#include "util/tests/guitest.h"

namespace {

constexpr int kChannels = 8;

// A product with its server port moved to a free one.
std::string productSpec(const char* name, int port) {
    QFile f(QStringLiteral(PRODUCTS_DIR "/%1.qdx").arg(QLatin1String(name)));
    if (!f.open(QIODevice::ReadOnly)) return std::string();
    QString text = QString::fromLatin1(f.readAll());
    const QRegularExpression serverPort(QStringLiteral("(<Server[^>]*Port=\")\\d+\""));
    if (!serverPort.match(text).hasMatch()) return std::string();
    text.replace(serverPort, QStringLiteral("\\1%1\"").arg(port));
    return text.toStdString();
}

QMap<int, DataGroup> productGroups(const char* name) {
    Doc doc;
    doc.ReadFile(QStringLiteral(PRODUCTS_DIR "/%1.qdx").arg(QLatin1String(name)));
    QMap<int, DataGroup> groups;
    const DocNode* root = asDocNode(doc.getChild());
    const DocNode* data = root ? root->FindNode(QStringLiteral("Data")) : nullptr;
    DataGroup::parseDataGroups(data ? data->FindNode(QStringLiteral("Groups")) : nullptr, groups);
    return groups;
}

// Starts the server on the simulator with the product, its port moved to a free one.
void serveProduct(testkit::ChildServer& server, const char* name, int* port) {
    const std::string spec = productSpec(name, testkit::freePort());
    ASSERT_FALSE(spec.empty());
    const std::string file = std::string(name) + ".qdx";
    server.writeFile(file, spec);
    ASSERT_TRUE(server.start({"--findsim", "--nonet", "--pspec=" + file}));
    *port = server.port();
    ASSERT_GT(*port, 0) << server.output();
    ASSERT_NE(server.waitForText("Starting up UC interface"), std::string::npos) << server.output();
}

std::vector<int> rowsOf(const ChannelPage* page) {
    std::vector<int> out;
    for (const ChannelInfo* c : page->getRows()) out.push_back(c->getChannelNo());
    return out;
}

TEST(ChannelsAgainstTheServer, TheDialogFollowsTheServersDataGroups) {
    testkit::ChildServer server{APPSERVER_PATH};
    int port = 0;
    ASSERT_NO_FATAL_FAILURE(serveProduct(server, "core", &port));

    const QMap<int, DataGroup> groups = productGroups("core");
    ASSERT_EQ(groups.keys(), (QList<int>{0, 1}));
    ScratchSnapshotPrefs prefs;
    std::vector<std::unique_ptr<SnapshotMgr>> managers;
    for (int c = -1; c <= kChannels; ++c)
        managers.push_back(std::make_unique<SnapshotMgr>(QStringLiteral("Channel_%1").arg(c),
                                                         &prefs.prefs, nullptr, c, nullptr));
    VString signalNames(QStringLiteral("SignalNames"), nullptr);
    signalNames.setText(0, QStringLiteral("Input 1=0:Input 2=1"));

    ClientHarness client;
    ASSERT_TRUE(client.connectTo(static_cast<unsigned short>(port)));
    std::unique_ptr<ChannelSupervisor> supervisor(
        ChannelSupervisor::initialize(kChannels, groups, &signalNames, nullptr));
    auto widget =
        std::make_unique<ChannelWidget>(kChannels, groups, &signalNames, supervisor.get(), nullptr);
    // Connected already: every control asks the server for its value.
    widget->makeConnections(&client, true, ClientHarness::sendSlot, ClientHarness::ackSignal,
                            ClientHarness::connectedSignal, ClientHarness::requestSignal);
    ASSERT_EQ(supervisor->getFullList().size(), kChannels);
    ASSERT_TRUE(guitest::waitUntil(
        [&] {
            for (const ChannelInfo* c : supervisor->getFullList())
                if (!c->getDGroupCtrl()->hasValueFromServer()) return false;
            return true;
        },
        10000))
        << server.output();

    ChannelPage* stream = widget->getPageByDGroup(0);
    ChannelPage* sweep = widget->getPageByDGroup(1);
    ASSERT_TRUE(stream && sweep);
    EXPECT_EQ(widget->getUpperTabs()->indexOf(sweep), 0);
    EXPECT_EQ(widget->getLowerTabs()->indexOf(stream), 0);
    EXPECT_EQ(rowsOf(stream), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(rowsOf(sweep).empty());

    // Another client moves channel 5; the dialog did not ask for it.
    testkit::TelClient other;
    ASSERT_TRUE(other.connect(port));
    ASSERT_TRUE(other.send(testkit::makeSet(59, 5, 1, 7)));
    ASSERT_TRUE(guitest::waitUntil([&] { return rowsOf(sweep) == std::vector<int>{5}; }, 10000))
        << server.output();
    EXPECT_EQ(rowsOf(stream), (std::vector<int>{0, 1, 2, 3, 4, 6, 7}));

    // Add on the sweep page: the server's answer brings the lowest free channel.
    widget->highlightTabByDGroup(1);
    QTest::mouseClick(widget->getUpperAdd(), Qt::LeftButton);
    ASSERT_TRUE(guitest::waitUntil(
        [&] {
            return rowsOf(sweep) == std::vector<int>{5, 0};
        },
        10000))
        << server.output();
    // Named after the page, whose group has no abbreviation of its own.
    EXPECT_TRUE(supervisor->getFullList().at(0)->getChannelName().startsWith("sweep_"))
        << supervisor->getFullList().at(0)->getChannelName().toStdString();
    UcTelegram answer{};
    ASSERT_TRUE(other.waitFor(
        [](const UcTelegram& t) {
            return t.OpCode == UC_ACK && t.Addr == 59 && t.Index == 0 && t.Data[1] == 1;
        },
        &answer));

    // Removing channel 5 sends it back to the stream group.
    QTest::mouseClick(supervisor->getFullList().at(5)->getRemoveButton(), Qt::LeftButton);
    ASSERT_TRUE(guitest::waitUntil([&] { return rowsOf(sweep) == std::vector<int>{0}; }, 10000))
        << server.output();
    EXPECT_EQ(rowsOf(stream), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));

    widget.reset();
    supervisor.reset();
}

// A product whose server files every channel under its own stream group and that
// has no neutral group: no channel is free, so Add is disabled from the start and
// takes nothing from the stream page when it is pressed all the same.
TEST(ChannelsAgainstTheServer, WithNoFreeChannelAddIsDisabledAndTakesNoChannelOfAGroup) {
    testkit::ChildServer server{APPSERVER_PATH};
    int port = 0;
    ASSERT_NO_FATAL_FAILURE(serveProduct(server, "nelko", &port));

    const QMap<int, DataGroup> groups = productGroups("nelko");
    ASSERT_FALSE(groups.contains(0));
    ScratchSnapshotPrefs prefs;
    std::vector<std::unique_ptr<SnapshotMgr>> managers;
    for (int c = 0; c < kChannels; ++c)
        managers.push_back(std::make_unique<SnapshotMgr>(QStringLiteral("Channel_%1").arg(c),
                                                         &prefs.prefs, nullptr, c, nullptr));
    VString signalNames(QStringLiteral("SignalNames"), nullptr);
    signalNames.setText(0, QStringLiteral("Input 1=0"));

    ClientHarness client;
    ASSERT_TRUE(client.connectTo(static_cast<unsigned short>(port)));
    std::unique_ptr<ChannelSupervisor> supervisor(
        ChannelSupervisor::initialize(kChannels, groups, &signalNames, nullptr));
    auto widget =
        std::make_unique<ChannelWidget>(kChannels, groups, &signalNames, supervisor.get(), nullptr);
    EXPECT_FALSE(widget->getUpperAdd()->isEnabled());
    EXPECT_FALSE(widget->getLowerAdd()->isEnabled());
    // Pressed before the server has named any channel's group.
    widget->addChannelRequest(true);
    widget->addChannelRequest(false);
    for (const ChannelInfo* c : supervisor->getFullList())
        EXPECT_EQ(c->getDGroupCtrl()->getValue(), 0) << c->getChannelNo();

    widget->makeConnections(&client, true, ClientHarness::sendSlot, ClientHarness::ackSignal,
                            ClientHarness::connectedSignal, ClientHarness::requestSignal);
    ChannelPage* stream = widget->getPageByDGroup(4);
    ASSERT_TRUE(stream);
    // In the order the answers came.
    auto sortedRows = [&] {
        std::vector<int> rows = rowsOf(stream);
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    const std::vector<int> all{0, 1, 2, 3, 4, 5, 6, 7};
    ASSERT_TRUE(guitest::waitUntil([&] { return sortedRows() == all; }, 10000)) << server.output();
    EXPECT_FALSE(widget->getUpperAdd()->isEnabled());
    EXPECT_FALSE(widget->getLowerAdd()->isEnabled());
    widget->highlightTabByDGroup(6);
    QTest::mouseClick(widget->getUpperAdd(), Qt::LeftButton);
    widget->addChannelRequest(true);

    // Another client's look at the channels' groups: every one still in the stream group.
    testkit::TelClient other;
    ASSERT_TRUE(other.connect(port));
    for (int c = 0; c < kChannels; ++c) {
        SCOPED_TRACE(c);
        ASSERT_TRUE(other.send(testkit::makeGet(59, c, 100 + c)));
        UcTelegram answer{};
        ASSERT_TRUE(other.waitFor(
            [c](const UcTelegram& t) { return t.OpCode == UC_ACK && t.Addr == 59 && t.Index == c; },
            &answer));
        EXPECT_EQ(answer.Data[1], 4);
    }
    EXPECT_EQ(sortedRows(), all);

    widget.reset();
    supervisor.reset();
}

}  // namespace

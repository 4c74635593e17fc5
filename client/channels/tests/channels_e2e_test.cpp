// The channel dialog against the real server: appserver on its built-in simulator
// with the core product, the dialog's controls wired to a client connection, and a
// second client that changes a channel behind the dialog's back.
#include <gtest/gtest.h>

#include <QFile>
#include <QPushButton>
#include <QTabWidget>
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

// The core product with its server port moved to a free one.
std::string coreSpec(int port) {
    QFile f(QStringLiteral(PRODUCTS_DIR "/core.qdx"));
    if (!f.open(QIODevice::ReadOnly)) return std::string();
    std::string text = f.readAll().toStdString();
    const std::string marker = "Port=\"7700\"";
    const size_t at = text.find(marker);
    if (at == std::string::npos) return std::string();
    text.replace(at, marker.size(), "Port=\"" + std::to_string(port) + "\"");
    return text;
}

QMap<int, DataGroup> coreGroups() {
    Doc doc;
    doc.ReadFile(QStringLiteral(PRODUCTS_DIR "/core.qdx"));
    QMap<int, DataGroup> groups;
    const DocNode* root = asDocNode(doc.getChild());
    const DocNode* data = root ? root->FindNode(QStringLiteral("Data")) : nullptr;
    DataGroup::parseDataGroups(data ? data->FindNode(QStringLiteral("Groups")) : nullptr, groups);
    return groups;
}

std::vector<int> rowsOf(const ChannelPage* page) {
    std::vector<int> out;
    for (const ChannelInfo* c : page->getRows()) out.push_back(c->getChannelNo());
    return out;
}

TEST(ChannelsAgainstTheServer, TheDialogFollowsTheServersDataGroups) {
    testkit::ChildServer server{APPSERVER_PATH};
    const std::string spec = coreSpec(testkit::freePort());
    ASSERT_FALSE(spec.empty());
    server.writeFile("core.qdx", spec);
    ASSERT_TRUE(server.start({"--findsim", "--nonet", "--pspec=core.qdx"}));
    const int port = server.port();
    ASSERT_GT(port, 0) << server.output();
    ASSERT_NE(server.waitForText("Starting up UC interface"), std::string::npos) << server.output();

    const QMap<int, DataGroup> groups = coreGroups();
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

}  // namespace

// The client starting the real application server as its child: on the device
// simulator, in multi-device mode, so that the client learns the port from the
// server's output; and the server ending by itself once the client is gone.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "base/testkit/childserver.h"
#include "base/testkit/loopback.h"
#include "base/testkit/scratchdir.h"
#include "client/core/qtclient.h"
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

using testkit::processAlive;

TEST(ClientServerChild, StartsItsServerConnectsWhereItListensAndLeavesItToEndByItself) {
    testkit::ScratchDir scratch;
    const QString root = QString::fromStdString(scratch.path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + "/config");
    {
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Korvane", "Marlo");
        s.setValue("/findSimDevs", true);
        s.setValue("/findNetDevs", false);
        s.setValue("/pathToServer", QFileInfo(APPSERVER_PATH).absolutePath());
    }
    std::vector<std::string> boxes;
    QthResponderScope responder([&](QthModalRequest& r) {
        boxes.push_back(r.title.toStdString() + ": " + r.text.toStdString());
    });

    const QString program = root + "/prog";
    QDir().mkpath(program);
    {
        QFile f(program + "/core.qdx");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(coreSpec(testkit::freePort()).c_str());
    }
    // The product specification's AutoLoad profile and its panel beside it, as run.sh puts them.
    for (const char* name : {"/core.ovp", "/core.ovc"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(PRODUCTS_DIR) + name, program + name));
    Qtclient::setProgram(program + "/panelclient", {"panelclient", "--multidev"});
    QPointer<Qtclient> window = new Qtclient;
    window->show();
    ASSERT_TRUE(guitest::waitUntil([&] { return window->getServerProc(); }, STARTUP_MS));
    const qint64 pid = window->getServerProc()->processId();
    ASSERT_TRUE(guitest::waitUntil([&] { return window->connectedNow(); }, STARTUP_MS));
    EXPECT_NE(0, window->getConnectPort());

    window->sendClient(true, 2, 0, 4321);
    EXPECT_TRUE(guitest::waitUntil(
        [&] { return window->getValueCache().value(IndexedAddr(2, 0)).value == 4321; },
        STARTUP_MS));
    EXPECT_TRUE(boxes.empty()) << boxes.front();

    // The server counts its clients once a round (a second); one that has come
    // and gone before the first count is not missed. Stay for two rounds.
    QElapsedTimer connectedFor;
    connectedFor.start();
    guitest::waitUntil([&] { return connectedFor.elapsed() > 2000; }, 5000);
    EXPECT_TRUE(window->connectedNow());
    window->quit(true);
    delete window;
    guitest::waitUntil([] { return false; }, 3000);
    EXPECT_TRUE(guitest::waitUntil([&] { return !processAlive(pid); }, STARTUP_MS))
        << "the server did not end by itself";
}

}  // namespace

// Every panel that comes with a product, opened by a client of that product on
// the application server's device simulator: it loads, each of its labels shows a
// value of the server, and a picture of it is kept.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QSettings>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "base/testkit/childserver.h"
#include "base/testkit/loopback.h"
#include "base/testkit/scratchdir.h"
#include "client/controls/label.h"
#include "client/core/qtclient.h"
#include "client/panels/panel.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"

namespace {

constexpr int STARTUP_MS = 60000;

std::string specOn(const QString& product, int port) {
    std::ifstream in((QStringLiteral(PRODUCTS_DIR "/") + product + ".qdx").toStdString());
    std::stringstream s;
    s << in.rdbuf();
    return std::regex_replace(s.str(), std::regex("Port=\"\\d+\""),
                              "Port=\"" + std::to_string(port) + "\"");
}

bool showsServerValues(Panel* panel) {
    // A label shows -9999 until its first value, in hexadecimal as ...ffd8f1.
    for (Label* l : panel->findChildren<Label*>()) {
        const QString text = l->getLabel()->text();
        if (text.contains(QLatin1String("-9999")) || text.endsWith(QLatin1String("ffd8f1")))
            return false;
    }
    return true;
}

TEST(ProductPanelsOnTheSimulator, EveryPanelShowsTheValuesOfItsProductsServer) {
    const QFileInfoList panels =
        QDir(QStringLiteral(PRODUCTS_DIR)).entryInfoList({QStringLiteral("*.ovc")}, QDir::Files);
    ASSERT_FALSE(panels.isEmpty());
    for (const QFileInfo& ovc : panels) {
        const QString name = ovc.baseName();
        SCOPED_TRACE(qPrintable(name));
        testkit::ScratchDir scratch;
        const QString root = QString::fromStdString(scratch.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + "/config");
        {
            QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Korvane", "Marlo");
            s.setValue("/autostart", false);
        }
        QthResponderScope boxes([](QthModalRequest& r) {
            ADD_FAILURE() << "box " << r.title.toStdString() << ": " << r.text.toStdString();
        });

        const int port = testkit::freePort();
        const std::string spec = specOn(name, port);
        testkit::ChildServer server{APPSERVER_PATH};
        server.writeFile((name + ".qdx").toStdString(), spec);
        ASSERT_TRUE(
            server.start({"--findsim", "--nonet", "--pspec=" + name.toStdString() + ".qdx"}));
        ASSERT_EQ(server.port(0, STARTUP_MS), port) << server.output();

        const QString program = root + "/prog";
        QDir().mkpath(program);
        {
            QFile f(program + "/" + name + ".qdx");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(spec.c_str());
        }
        // The product's profile and panel beside it, as run.sh puts them: a
        // specification's AutoLoad may name the profile.
        for (const char* ext : {".ovp", ".ovc"})
            QFile::copy(QStringLiteral(PRODUCTS_DIR "/") + name + ext, program + "/" + name + ext);
        Qtclient::setProgram(program + "/panelclient", {"panelclient"});
        QPointer<Qtclient> window = new Qtclient;
        window->show();
        ASSERT_TRUE(guitest::waitUntil([&] { return window->connectedNow(); }, STARTUP_MS));
        QPointer<Panel> panel = window->openFile(ovc.absoluteFilePath());
        ASSERT_TRUE(panel);
        EXPECT_TRUE(
            guitest::waitUntil([&] { return panel && showsServerValues(panel); }, STARTUP_MS));
        window->resize(window->sizeHint().expandedTo(QSize(640, 360)));
        EXPECT_TRUE(guitest::saveScreenshot(window, QStringLiteral("panel-") + name));
        delete window;
    }
}

}  // namespace

// Every product served on the application server's device simulator, with the
// client started as run.sh starts it (its panel, or its profile where there is
// one): what the client asks at start-up is all served. For a while after the
// client connects the server traces no refused telegram and posts no message that
// it ignored a command or a telegram of the device.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QStringList>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/telegram.h"
#include "base/testkit/childserver.h"
#include "base/testkit/loopback.h"
#include "base/testkit/scratchdir.h"
#include "client/core/qtclient.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"

namespace {

constexpr int STARTUP_MS = 60000;
// Long enough for the panel's, the profile's and every dialog's first reads and
// the answers of the controller to them.
constexpr int WATCH_MS = 10000;
constexpr int MSG_ID_ADDRESS = 4240;
constexpr int MSG_IGNORED_COMMAND = 17;
constexpr int MSG_IGNORED_DEVICE_TELEGRAM = 18;

std::vector<std::string> products() {
    std::vector<std::string> names;
    for (const QString& f :
         QDir(QStringLiteral(PRODUCTS_DIR)).entryList({QStringLiteral("*.qdx")}, QDir::Files))
        names.push_back(f.chopped(4).toStdString());
    return names;
}

std::string specOn(const std::string& product, int port) {
    std::ifstream in(std::string(PRODUCTS_DIR) + "/" + product + ".qdx");
    std::stringstream s;
    s << in.rdbuf();
    return std::regex_replace(s.str(), std::regex("Port=\"\\d+\""),
                              "Port=\"" + std::to_string(port) + "\"");
}

// The server's lines of telegrams it refused.
QStringList refusals(const std::string& output) {
    QStringList lines;
    for (const QString& line : QString::fromStdString(output).split(QLatin1Char('\n')))
        if (line.contains(QLatin1String("Invalid address")) ||
            line.contains(QLatin1String("Invalid index")) ||
            line.contains(QLatin1String("Unexpected")))
            lines << line;
    return lines;
}

class ProductStartUp : public ::testing::TestWithParam<std::string> {};

TEST_P(ProductStartUp, AsksTheServerOnlyForWhatItServes) {
    const std::string product = GetParam();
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
    const std::string spec = specOn(product, port);
    testkit::ChildServer server{APPSERVER_PATH};
    server.writeFile(product + ".qdx", spec);
    ASSERT_TRUE(server.start({"--findsim", "--nonet", "--pspec=" + product + ".qdx"}));
    ASSERT_EQ(server.port(0, STARTUP_MS), port) << server.output();

    // The program folder as run.sh makes it, and the file it opens at start.
    const QString program = root + "/prog";
    const QString name = QString::fromStdString(product);
    QDir().mkpath(program);
    {
        QFile f(program + "/" + name + ".qdx");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(spec.c_str());
    }
    QString startup;
    for (const char* ext : {".ovc", ".ovp"}) {
        const QString file = program + "/" + name + ext;
        if (QFile::copy(QStringLiteral(PRODUCTS_DIR "/") + name + ext, file)) startup = file;
    }
    QStringList args{QStringLiteral("panelclient")};
    if (!startup.isEmpty()) args << startup;
    Qtclient::setProgram(program + "/panelclient", args);

    QPointer<Qtclient> window = new Qtclient;
    std::vector<int> messages;
    QObject::connect(window.data(), &Qtclient::ackTel, [&messages](UcAckTelegram* t) {
        if (t->Addr == MSG_ID_ADDRESS && t->Len >= UC_ACK_VALUE_LEN) messages.push_back(t->Data[0]);
    });
    window->show();
    ASSERT_TRUE(guitest::waitUntil([&] { return window->connectedNow(); }, STARTUP_MS))
        << server.output();

    const auto ignored = [&] {
        for (int m : messages)
            if (m == MSG_IGNORED_COMMAND || m == MSG_IGNORED_DEVICE_TELEGRAM) return true;
        return false;
    };
    QElapsedTimer connected;
    connected.start();
    // Ends early at the first fault.
    guitest::waitUntil(
        [&] {
            return connected.elapsed() >= WATCH_MS || ignored() ||
                   !refusals(server.output()).isEmpty();
        },
        2 * WATCH_MS);
    EXPECT_TRUE(window && window->connectedNow());
    EXPECT_EQ(refusals(server.output()).join(QLatin1Char('\n')).toStdString(), "");
    EXPECT_FALSE(ignored()) << "server messages: " << ::testing::PrintToString(messages);
    delete window;
}

INSTANTIATE_TEST_SUITE_P(EveryProduct, ProductStartUp, ::testing::ValuesIn(products()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

}  // namespace

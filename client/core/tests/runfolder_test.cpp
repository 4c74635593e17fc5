// The run folder that run.sh lays out, used as run.sh uses it: the server it starts
// first, shut down from the client's Server menu and started again from there,
// which finds the server program beside the client, as in the installed tree.

#include <gtest/gtest.h>

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/telegram.h"
#include "base/testkit/childserver.h"
#include "base/testkit/loopback.h"
#include "base/testkit/scratchdir.h"
#include "client/controls/edit.h"
#include "client/controls/label.h"
#include "client/core/qtclient.h"
#include "client/core/tests/windowfixture.h"
#include "client/core/tracewindow.h"
#include "client/panels/panel.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"

namespace {

// Booting on the simulator under a sanitizer on a loaded machine takes a while.
constexpr int STARTUP_MS = 60000;

// Reads what p prints into out until it holds text or p has ended; true once it holds text.
bool readUntil(QProcess& p, QByteArray& out, const QByteArray& text) {
    guitest::waitUntil(
        [&] {
            out += p.readAll();
            return out.contains(text) || p.state() == QProcess::NotRunning;
        },
        STARTUP_MS);
    return out.contains(text);
}

// Reads what p prints into out until p has ended; true once it has.
bool readUntilEnd(QProcess& p, QByteArray& out) {
    return guitest::waitUntil(
        [&] {
            out += p.readAll();
            return p.state() == QProcess::NotRunning;
        },
        STARTUP_MS);
}

using testkit::processAlive;
using testkit::TelClient;

using windowtest::action;

QString serverOutput(QWidget* window) {
    QString text;
    for (TraceWindow* t : window->findChildren<TraceWindow*>())
        text += t->textView()->toPlainText();
    return text;
}

TEST(RunFolder, TheClientShutsDownRunShsServerStartsItsOwnBesideItAndLeavesNothingRunning) {
    testkit::ScratchDir scratch;
    const QString root = QString::fromStdString(scratch.path());
    const QString run = root + "/run";
    QProcess layout;
    layout.start(QStringLiteral("bash"),
                 {QStringLiteral(RUN_FOLDER_SCRIPT), QFileInfo(APPSERVER_PATH).absolutePath(),
                  QStringLiteral("core"), run});
    ASSERT_TRUE(layout.waitForFinished(30000));
    ASSERT_EQ(layout.exitCode(), 0) << layout.readAllStandardError().toStdString();
    for (const char* name : {"core.qdx", "core.ovc", "core.ovp"})
        EXPECT_TRUE(QFileInfo::exists(run + "/" + name)) << name;
    ASSERT_TRUE(QFileInfo(run + "/appserver").isExecutable());
    // The client's settings as run.sh gives them: the folder's own, which make the
    // server it starts run on the simulator and off the network.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, run + "/.config");
    {
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Korvane", "Marlo");
        EXPECT_EQ(s.value("/findSimDevs").toBool(), true);
        EXPECT_EQ(s.value("/findNetDevs").toBool(), false);
        s.setValue("/autostart", false);
    }

    // As run.sh does: the product specification names the port its server serves.
    const int port = testkit::freePort();
    {
        QFile spec(run + "/core.qdx");
        ASSERT_TRUE(spec.open(QIODevice::ReadOnly));
        QString text = QString::fromLatin1(spec.readAll());
        spec.close();
        text.replace(QRegularExpression(QStringLiteral("(<Server[^>]*Port=\")\\d+\"")),
                     QStringLiteral("\\1%1\"").arg(port));
        ASSERT_TRUE(spec.open(QIODevice::WriteOnly | QIODevice::Truncate));
        spec.write(text.toLatin1());
    }
    QProcess first;
    first.setWorkingDirectory(run);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(run + "/appserver",
                {QStringLiteral("--findsim"), QStringLiteral("--nonet"),
                 QStringLiteral("--pspec=core.qdx"), QStringLiteral("--ports=1")});
    ASSERT_TRUE(first.waitForStarted(10000));
    QByteArray firstOutput;
    ASSERT_TRUE(guitest::waitUntil(
        [&] {
            firstOutput += first.readAll();
            return firstOutput.contains("Starting up CS interface on port");
        },
        STARTUP_MS))
        << firstOutput.toStdString();

    std::vector<std::string> boxes;
    QthResponderScope responder([&](QthModalRequest& r) {
        boxes.push_back(r.title.toStdString() + ": " + r.text.toStdString());
        if (r.title == "Shutdown Server") r.clickButton(QMessageBox::Yes);
    });
    Qtclient::setProgram(run + "/panelclient", {"panelclient"});
    QPointer<Qtclient> window = new Qtclient;
    window->show();
    ASSERT_TRUE(guitest::waitUntil([&] { return window->connectedNow(); }, STARTUP_MS));
    EXPECT_FALSE(window->getServerProc());

    action(window, "Shut&down")->trigger();
    EXPECT_TRUE(
        guitest::waitUntil([&] { return first.state() == QProcess::NotRunning; }, STARTUP_MS))
        << "run.sh's server is still running";
    EXPECT_EQ(first.exitCode(), 0);
    ASSERT_TRUE(guitest::waitUntil([&] { return !window->connectedNow(); }));
    QAction* start = action(window, "&Start");
    ASSERT_TRUE(guitest::waitUntil([&] { return start->isEnabled(); }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Shutdown Server: ", 0), 0u) << boxes[0];

    start->trigger();
    ASSERT_TRUE(window->getServerProc());
    const qint64 own = window->getServerProc()->processId();
    EXPECT_EQ(window->getServerProc()->program(), run + "/appserver");
    ASSERT_TRUE(guitest::waitUntil(
        [&] { return window->connectedNow() && PanelDialog::_popupEnabled; }, STARTUP_MS))
        << serverOutput(window).toStdString();
    EXPECT_TRUE(serverOutput(window).contains(QStringLiteral("CS interface on port %1").arg(port)))
        << serverOutput(window).toStdString();
    EXPECT_EQ(boxes.size(), 1u) << boxes.back();

    ASSERT_EQ(window->getPanels().size(), 1);
    Panel* panel = window->getPanels()[0];
    Edit* typed = nullptr;
    for (Edit* e : panel->findChildren<Edit*>())
        if (e->captionLabel() && e->captionLabel()->text() == "New value") typed = e;
    ASSERT_TRUE(typed);
    typed->lineEdit()->setFocus();
    typed->lineEdit()->selectAll();
    QTest::keyClicks(typed->lineEdit(), "317");
    QTest::keyClick(typed->lineEdit(), Qt::Key_Return);
    Label* shown = nullptr;
    for (Label* l : panel->findChildren<Label*>())
        if (l->address == 2 && l->widget && l->widget->isVisible()) shown = l;
    ASSERT_TRUE(shown);
    EXPECT_TRUE(guitest::waitUntil(
        [&] { return shown->hasValueFromServer() && shown->getValue(nullptr) == 317; },
        STARTUP_MS));
    EXPECT_TRUE(guitest::saveScreenshot(window, "run-folder-restarted-server"));

    // Closing the client leaves its server to end by itself, and it does.
    window->quit(true);
    delete window;
    EXPECT_TRUE(guitest::waitUntil([&] { return !processAlive(own); }, STARTUP_MS))
        << "the client's server is still running";
}

// The folders new panels and displays (the display wizard's) and data are saved in
// default to the product's run folder, so that one product's are never offered in
// another's; a folder the user chose stays, the home folder the client records when
// none was chosen gives way.
TEST(RunFolder, PanelsAndDataAreSavedInTheProductsOwnFolderUnlessTheUserChoseOne) {
    testkit::ScratchDir scratch;
    const QString root = QString::fromStdString(scratch.path());
    const QString chosen = root + "/my displays, old";
    ASSERT_TRUE(QDir().mkpath(chosen));
    struct Case {
        const char* name;
        QByteArray conf;       // empty: none yet
        QString panels, data;  // empty: the run folder
    } cases[] = {
        {"new", QByteArray(), QString(), QString()},
        {"recorded home",
         "[General]\nfindSimDevs=true\npanelSavePath=" + QDir::homePath().toLocal8Bit() +
             "\nimagePath=" + QDir::homePath().toLocal8Bit() + "\n",
         QString(), QString()},
        {"chosen", "[General]\nfindSimDevs=true\npanelSavePath=\"" + chosen.toLocal8Bit() + "\"\n",
         chosen, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString run = root + "/run " + c.name;
        const QString conf = run + "/.config/Korvane/Marlo.conf";
        if (!c.conf.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(conf).absolutePath()));
            QFile f(conf);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.conf);
        }
        // Laid out twice, as every run.sh does: the second changes nothing.
        for (int round = 0; round < 2; ++round) {
            QProcess layout;
            layout.start(QStringLiteral("bash"),
                         {QStringLiteral(RUN_FOLDER_SCRIPT),
                          QFileInfo(APPSERVER_PATH).absolutePath(), QStringLiteral("tolvo"), run});
            ASSERT_TRUE(layout.waitForFinished(30000));
            ASSERT_EQ(layout.exitCode(), 0) << layout.readAllStandardError().toStdString();
        }
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, run + "/.config");
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Korvane", "Marlo");
        EXPECT_EQ(s.status(), QSettings::NoError);
        EXPECT_EQ(s.value("/panelSavePath").toString(), c.panels.isEmpty() ? run : c.panels);
        EXPECT_EQ(s.value("/imagePath").toString(), c.data.isEmpty() ? run : c.data);
        EXPECT_EQ(s.value("/findSimDevs").toBool(), true);
    }
}

// A copy of run.sh with what it needs of the tree, whose installing and building do
// nothing and whose build folder holds the server only: the servers serve alone, as
// without a display.
class RunShCopy {
public:
    explicit RunShCopy(const QString& root) : tree(root + "/tree"), build(root + "/build") {
        QDir().mkpath(tree + "/scripts");
        QDir().mkpath(tree + "/products");
        QDir().mkpath(build + "/bin");
        QDir().mkpath(root + "/stubs");
        const QString source = QFileInfo(QStringLiteral(RUN_SH)).absolutePath();
        ok = QFile::copy(source + "/run.sh", tree + "/run.sh") &&
             QFile::copy(source + "/scripts/run-folder.sh", tree + "/scripts/run-folder.sh") &&
             QFile::copy(QStringLiteral(APPSERVER_PATH), build + "/bin/appserver") &&
             stub(tree + "/scripts/install-deps.sh") && stub(root + "/stubs/cmake");
        env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("BUILD_DIR"), build);
        env.insert(QStringLiteral("PATH"), root + "/stubs:" + env.value(QStringLiteral("PATH")));
    }

    // Puts a server in the build folder that takes a second before it starts the
    // real one, as the server on a slow or busy machine does.
    bool slowServer() {
        QFile f(build + "/bin/appserver");
        f.remove();
        const QByteArray script =
            "#!/bin/sh\nsleep 1\nexec '" + QByteArray(APPSERVER_PATH) + "' \"$@\"\n";
        return f.open(QIODevice::WriteOnly) && f.write(script) == script.size() &&
               f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }

    // Puts a stand-in for the client in the build folder, which stays until it is
    // closed (SIGTERM) as the window does; run.sh starts it where it has a display.
    bool standInClient() {
        QFile f(build + "/bin/panelclient");
        const QByteArray script = "#!/bin/sh\ntrap 'exit 0' TERM\nwhile :; do sleep 0.1; done\n";
        return f.open(QIODevice::WriteOnly) && f.write(script) == script.size() &&
               f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }

    // The product's files, its product specification naming the port.
    bool addProduct(const QString& name, int port) {
        const QDir products(QStringLiteral(PRODUCTS_DIR));
        for (const QString& f : products.entryList({name + ".*"}, QDir::Files))
            if (!QFile::copy(products.filePath(f), tree + "/products/" + f)) return false;
        QFile spec(tree + "/products/" + name + ".qdx");
        if (!spec.open(QIODevice::ReadOnly)) return false;
        QString text = QString::fromLatin1(spec.readAll());
        spec.close();
        text.replace(QRegularExpression(QStringLiteral("(<Server[^>]*Port=\")\\d+\"")),
                     QStringLiteral("\\1%1\"").arg(port));
        return spec.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               spec.write(text.toLatin1()) == text.size();
    }

    // Puts a stand-in for the server in the build folder that never serves and stays
    // until it is stopped (SIGTERM), which it notes in the file "stopped" of its folder.
    bool mutedServer() {
        QFile f(build + "/bin/appserver");
        f.remove();
        const QByteArray script =
            "#!/bin/sh\ntrap 'echo TERM >stopped; exit 0' TERM\nwhile :; do sleep 0.1; done\n";
        return f.open(QIODevice::WriteOnly) && f.write(script) == script.size() &&
               f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }

    // display: with one, run.sh starts the client beside its server. options go to the
    // server after the product.
    void start(QProcess& p, const QString& product, bool display = false,
               const QStringList& options = {}) const {
        QProcessEnvironment e = env;
        if (display) e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(e);
        p.setWorkingDirectory(tree);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("bash"), QStringList{tree + "/run.sh", product} + options);
    }

    const QString tree, build;
    bool ok = false;
    QProcessEnvironment env;

private:
    static bool stub(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write("#!/bin/sh\nexit 0\n") > 0 &&
               f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
};

// Two products of the same port at once: each keeps its own folder with its own
// product specification, and the second serves the next port instead of the first's.
TEST(RunFolder, TwoProductsRunSideBySideEachInItsOwnFolderOnItsOwnPort) {
    testkit::ScratchDir scratch;
    RunShCopy copy(QString::fromStdString(scratch.path()));
    ASSERT_TRUE(copy.ok);
    const int port = testkit::freePort();
    const QStringList products = {QStringLiteral("tolvo"), QStringLiteral("pivra")};
    const QStringList captions = {QStringLiteral("Tolvo time tagger"),
                                  QStringLiteral("Pivra time tagger")};
    for (const QString& p : products) ASSERT_TRUE(copy.addProduct(p, port)) << p.toStdString();
    // What an earlier layout of the folder left is cleared; another product's folder stays.
    const QString run = copy.tree + "/run";
    ASSERT_TRUE(QDir().mkpath(run + "/tolvo") && QDir().mkpath(run + "/kelta"));
    for (const QString& f : {run + "/tolvo/old.qdx", run + "/kelta/kelta.qdx"}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // A failed check leaves no server behind: run.sh stops its own at SIGTERM.
    struct Shells {
        QProcess p[2];
        ~Shells() {
            for (QProcess& q : p)
                if (q.state() != QProcess::NotRunning) q.terminate();
            for (QProcess& q : p) q.waitForFinished(STARTUP_MS);
        }
    } running;
    QProcess(&shells)[2] = running.p;
    QByteArray output[2];
    int served[2] = {0, 0};
    for (int i = 0; i < 2; ++i) copy.start(shells[i], products[i]);
    const QRegularExpression servesLine(
        QStringLiteral("application server serves port (\\d+) on 127.0.0.1 from run/(\\w+)"));
    auto readAll = [&] {
        for (int i = 0; i < 2; ++i) output[i] += shells[i].readAll();
    };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(products[i].toStdString());
        ASSERT_TRUE(guitest::waitUntil(
            [&] {
                readAll();
                return output[i].contains("Starting up UC interface") &&
                       servesLine.match(QString::fromLatin1(output[i])).hasMatch();
            },
            STARTUP_MS))
            << output[i].toStdString();
        const QRegularExpressionMatch m = servesLine.match(QString::fromLatin1(output[i]));
        served[i] = m.captured(1).toInt();
        EXPECT_EQ(m.captured(2), products[i]);
        EXPECT_TRUE(output[i].contains(
            QStringLiteral("Starting %1 Application Server").arg(captions[i]).toLatin1()))
            << output[i].toStdString();
    }
    EXPECT_NE(served[0], served[1]);
    EXPECT_EQ(std::min(served[0], served[1]), port);
    EXPECT_LT(std::max(served[0], served[1]), port + 50);

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(products[i].toStdString());
        TelClient client;
        ASSERT_TRUE(client.connect(served[i]));
        // The simulator's controller answers through each server.
        ASSERT_TRUE(client.send(testkit::makeGet(UcAddr::DEVICE_ID, 0, 7)));
        UcTelegram ack;
        ASSERT_TRUE(client.waitFor(
            [](const UcTelegram& t) { return t.OpCode == UC_ACK && t.Addr == UcAddr::DEVICE_ID; },
            &ack, STARTUP_MS))
            << output[i].toStdString();
        EXPECT_EQ(ack.Data[1], 999);
        // The folder's one product specification names the port its server serves, which
        // the client dials and a server it starts itself takes again.
        const QDir folder(run + "/" + products[i]);
        EXPECT_EQ(folder.entryList({QStringLiteral("*.qdx"), QStringLiteral("*.QDX")}, QDir::Files),
                  QStringList{products[i] + ".qdx"});
        EXPECT_EQ(folder.entryList({products[1 - i] + ".*"}, QDir::Files), QStringList());
        QFile spec(folder.filePath(products[i] + ".qdx"));
        ASSERT_TRUE(spec.open(QIODevice::ReadOnly));
        EXPECT_TRUE(
            spec.readAll().contains(QStringLiteral("Port=\"%1\"").arg(served[i]).toLatin1()));
        EXPECT_TRUE(QFileInfo(folder.filePath("appserver")).isExecutable());
        EXPECT_TRUE(QFileInfo::exists(folder.filePath(".config/Korvane/Marlo.conf")));
    }
    EXPECT_TRUE(QFileInfo::exists(run + "/kelta/kelta.qdx"));

    // Ctrl-C's way out: each run.sh stops its own server and ends with its exit code.
    for (QProcess& p : shells) p.terminate();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(products[i].toStdString());
        EXPECT_TRUE(guitest::waitUntil(
            [&] {
                readAll();
                return shells[i].state() == QProcess::NotRunning;
            },
            STARTUP_MS));
        EXPECT_EQ(shells[i].exitCode(), 0) << output[i].toStdString();
        EXPECT_TRUE(output[i].contains("Going down for exit ...")) << output[i].toStdString();
    }
}

// run.sh waits for a server that is slow to say its port instead of ending at its
// first look, which left the server running without the script.
TEST(RunFolder, AServerSlowToSayItsPortIsWaitedFor) {
    testkit::ScratchDir scratch;
    RunShCopy copy(QString::fromStdString(scratch.path()));
    ASSERT_TRUE(copy.ok && copy.slowServer());
    const int port = testkit::freePort();
    ASSERT_TRUE(copy.addProduct(QStringLiteral("core"), port));
    QProcess shell;
    copy.start(shell, QStringLiteral("core"));
    QByteArray output;
    const QByteArray serves = "application server serves port " + QByteArray::number(port);
    EXPECT_TRUE(readUntil(shell, output, serves)) << output.toStdString();
    shell.terminate();
    EXPECT_TRUE(readUntilEnd(shell, output));
    EXPECT_EQ(shell.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("Going down for exit ...")) << output.toStdString();
}

// Server options that move its trace log to a file or silence it leave run.sh nothing
// to read on the console: it still learns the port the server serves, and its
// Ctrl-C still stops the server.
TEST(RunFolder, AServerWhoseTraceGoesElsewhereOrNowhereIsServedAsAnyOther) {
    testkit::ScratchDir scratch;
    RunShCopy copy(QString::fromStdString(scratch.path()));
    ASSERT_TRUE(copy.ok);
    const int port = testkit::freePort();
    ASSERT_TRUE(copy.addProduct(QStringLiteral("core"), port));
    const QString log = copy.tree + "/run/core/server.log";
    for (const char* option : {"--trace=0", "--logto=server.log"}) {
        SCOPED_TRACE(option);
        QProcess shell;
        copy.start(shell, QStringLiteral("core"), false, {QString::fromLatin1(option)});
        QByteArray output;
        const QByteArray serves = "application server serves port " + QByteArray::number(port);
        EXPECT_TRUE(readUntil(shell, output, serves)) << output.toStdString();
        EXPECT_FALSE(output.contains("CS interface on port")) << output.toStdString();
        TelClient client;
        EXPECT_TRUE(client.connect(port));
        shell.terminate();
        EXPECT_TRUE(readUntilEnd(shell, output));
        EXPECT_EQ(shell.exitCode(), 0) << output.toStdString();
        TelClient after;
        EXPECT_FALSE(after.connect(port)) << "the server runs on";
    }
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << log.toStdString();
    EXPECT_TRUE(file.readAll().contains("CS interface on port " + QByteArray::number(port)));
}

// A server that does not serve ends the run after a while, with a message and status
// 1, and is stopped: run.sh never waits for ever.
TEST(RunFolder, AServerThatDoesNotServeWithinAWhileEndsTheRunWithStatusOne) {
    testkit::ScratchDir scratch;
    RunShCopy copy(QString::fromStdString(scratch.path()));
    ASSERT_TRUE(copy.ok && copy.mutedServer());
    ASSERT_TRUE(copy.addProduct(QStringLiteral("core"), testkit::freePort()));
    copy.env.insert(QStringLiteral("RUN_SERVE_WAIT"), QStringLiteral("2"));
    QProcess shell;
    copy.start(shell, QStringLiteral("core"));
    QByteArray output;
    ASSERT_TRUE(readUntilEnd(shell, output)) << output.toStdString();
    output += shell.readAll();
    EXPECT_EQ(shell.exitCode(), 1) << output.toStdString();
    EXPECT_TRUE(
        output.contains("run.sh: the application server has not served within 2 s; "
                        "stopping it."))
        << output.toStdString();
    EXPECT_TRUE(QFile::exists(copy.tree + "/run/core/stopped")) << "the server was left running";
}

// A second run of a product that runs already says so and ends, and leaves the
// first run's folder as it was: its product specification still names the port
// the first server serves, which the first client dials.
TEST(RunFolder, ASecondRunOfARunningProductIsRefusedAndChangesNothing) {
    testkit::ScratchDir scratch;
    RunShCopy copy(QString::fromStdString(scratch.path()));
    ASSERT_TRUE(copy.ok);
    const int port = testkit::freePort();
    ASSERT_TRUE(copy.addProduct(QStringLiteral("tolvo"), port));
    struct Shell {
        QProcess p;
        ~Shell() {
            if (p.state() != QProcess::NotRunning) p.terminate();
            p.waitForFinished(STARTUP_MS);
        }
    } first, second;
    copy.start(first.p, QStringLiteral("tolvo"));
    QByteArray output;
    const QByteArray serves = "application server serves port " + QByteArray::number(port);
    ASSERT_TRUE(readUntil(first.p, output, serves)) << output.toStdString();
    const QString folder = copy.tree + "/run/tolvo";
    auto specText = [&] {
        QFile spec(folder + "/tolvo.qdx");
        return spec.open(QIODevice::ReadOnly) ? spec.readAll() : QByteArray();
    };
    const QByteArray specBefore = specText();
    ASSERT_TRUE(specBefore.contains("Port=\"" + QByteArray::number(port) + "\""));
    const QDateTime serverBefore = QFileInfo(folder + "/appserver").lastModified();

    copy.start(second.p, QStringLiteral("tolvo"));
    ASSERT_TRUE(second.p.waitForFinished(STARTUP_MS));
    const QByteArray refused = second.p.readAll();
    EXPECT_EQ(second.p.exitCode(), 1) << refused.toStdString();
    EXPECT_TRUE(refused.contains("run.sh: tolvo runs already from run/tolvo"))
        << refused.toStdString();
    EXPECT_FALSE(refused.contains("Starting")) << refused.toStdString();
    EXPECT_EQ(specText(), specBefore);
    EXPECT_EQ(QFileInfo(folder + "/appserver").lastModified(), serverBefore);

    // The first run goes on serving, and ends as it would have.
    TelClient client;
    ASSERT_TRUE(client.connect(port));
    first.p.terminate();
    EXPECT_TRUE(readUntilEnd(first.p, output));
    EXPECT_EQ(first.p.exitCode(), 0) << output.toStdString();

    // Once it has ended, the product runs again.
    copy.start(second.p, QStringLiteral("tolvo"));
    QByteArray again;
    EXPECT_TRUE(readUntil(second.p, again, serves)) << again.toStdString();
}

// After a shut-down from core's client, which then waits to dial its port again,
// another product's run.sh serves another port instead; and closing core's client
// stops no server that serves core's old port now.
TEST(RunFolder, ARunNeitherTakesNorStopsThePortOfAnotherProductsLiveRun) {
    testkit::ScratchDir scratch;
    RunShCopy copy(QString::fromStdString(scratch.path()));
    ASSERT_TRUE(copy.ok && copy.standInClient());
    const int port = testkit::freePort();
    for (const char* p : {"core", "tolvo", "pivra"})
        ASSERT_TRUE(copy.addProduct(QString::fromLatin1(p), port)) << p;
    struct Running {
        QProcess core, tolvo, other;
        ~Running() {
            for (QProcess* q : {&core, &tolvo, &other})
                if (q->state() != QProcess::NotRunning) q->terminate();
            for (QProcess* q : {&core, &tolvo, &other}) q->waitForFinished(STARTUP_MS);
        }
    } running;
    QByteArray coreOut, tolvoOut, otherOut;
    auto readAll = [&] {
        const std::pair<QProcess*, QByteArray*> outputs[] = {
            {&running.core, &coreOut}, {&running.tolvo, &tolvoOut}, {&running.other, &otherOut}};
        for (const auto& [p, out] : outputs)
            if (p->isOpen()) *out += p->readAll();
    };
    auto waitFor = [&](const QByteArray& out, const QByteArray& part, const QProcess& p) {
        return guitest::waitUntil(
                   [&] {
                       readAll();
                       return out.contains(part) || p.state() == QProcess::NotRunning;
                   },
                   STARTUP_MS) &&
               out.contains(part);
    };
    const QByteArray serves = "application server serves port " + QByteArray::number(port);

    copy.start(running.core, QStringLiteral("core"), true);
    ASSERT_TRUE(waitFor(coreOut, serves, running.core)) << coreOut.toStdString();
    ASSERT_TRUE(waitFor(coreOut, "run.sh: starting the client", running.core))
        << coreOut.toStdString();
    {
        TelClient client;
        ASSERT_TRUE(client.connect(port));
        ASSERT_TRUE(client.send(testkit::makeSet(UcAddr::SHUTDOWN, 0, SrvShut::Stop, 0)));
        EXPECT_TRUE(client.waitClosed(STARTUP_MS));
    }
    ASSERT_TRUE(waitFor(coreOut, "Going down for exit ...", running.core)) << coreOut.toStdString();

    copy.start(running.tolvo, QStringLiteral("tolvo"));
    const QRegularExpression servesLine(
        QStringLiteral("application server serves port (\\d+) on 127.0.0.1 from run/tolvo"));
    ASSERT_TRUE(waitFor(tolvoOut, "on 127.0.0.1 from run/tolvo", running.tolvo))
        << tolvoOut.toStdString();
    const int tolvoPort = servesLine.match(QString::fromLatin1(tolvoOut)).captured(1).toInt();
    EXPECT_NE(tolvoPort, port) << tolvoOut.toStdString();

    // Someone else's server takes core's old port: run.sh left it free.
    running.other.setWorkingDirectory(copy.tree + "/products");
    running.other.setProcessChannelMode(QProcess::MergedChannels);
    running.other.start(copy.build + "/bin/appserver",
                        {QStringLiteral("--findsim"), QStringLiteral("--nonet"),
                         QStringLiteral("--pspec=pivra.qdx"), QStringLiteral("--ports=1")});
    ASSERT_TRUE(waitFor(otherOut, "Starting up UC interface", running.other))
        << otherOut.toStdString();

    // Core's client is closed (Ctrl-C's way); its run.sh ends, the other servers go on.
    running.core.terminate();
    EXPECT_TRUE(guitest::waitUntil(
        [&] {
            readAll();
            return running.core.state() == QProcess::NotRunning;
        },
        STARTUP_MS));
    EXPECT_TRUE(coreOut.contains("the client has ended")) << coreOut.toStdString();
    EXPECT_EQ(running.core.exitCode(), 0) << coreOut.toStdString();
    for (int served : {port, tolvoPort}) {
        SCOPED_TRACE(served);
        TelClient client;
        ASSERT_TRUE(client.connect(served));
        ASSERT_TRUE(client.send(testkit::makeGet(UcAddr::DEVICE_ID, 0, 7)));
        UcTelegram ack;
        EXPECT_TRUE(client.waitFor(
            [](const UcTelegram& t) { return t.OpCode == UC_ACK && t.Addr == UcAddr::DEVICE_ID; },
            &ack, STARTUP_MS));
    }
    readAll();
    EXPECT_EQ(running.other.state(), QProcess::Running) << otherOut.toStdString();
}

}  // namespace

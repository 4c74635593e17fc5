// The run folder that run.sh lays out, used as run.sh uses it: the server it starts
// first, shut down from the client's Server menu and started again from there,
// which finds the server program beside the client, as in the installed tree.

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <string>
#include <vector>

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

using testkit::processAlive;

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

}  // namespace

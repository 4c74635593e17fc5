// The main window's own application server: a stand-in program that records how
// it was started and writes the error output a test gives it, while a fake
// controller on loopback plays the server's client port once the stand-in
// reports it. Every box and the device choice are answered through the seam.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/telegram.h"
#include "base/testkit/childserver.h"
#include "base/testkit/fakecontroller.h"
#include "base/testkit/loopback.h"
#include "base/testkit/scratchdir.h"
#include "base/testkit/wait.h"
#include "client/core/qtclient.h"
#include "client/core/tracewindow.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"

namespace {

// Builds a minimal product specification around the three values the tests vary. The pieces are
// joined without XML escaping, so code and server must be fit for an attribute as they stand. The
// default server name matches the file that prepare() copies into the run's folder; another name
// gives a specification whose server does not exist.
std::string spec(int port, const char* code = "0x40000000", const char* server = "appserver") {
    return std::string(
               "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
               "<Productspec Code=\"") +
           code +
           "\" Caption=\"Core controller\">\n"
           "  <Controller DataChannels=\"8\"/>\n"
           "  <Server Name=\"" +
           server + "\" Port=\"" + std::to_string(port) +
           "\"/>\n"
           "  <GuiSettings ProgramVersion=\"1.0.0\"/>\n"
           "  <Data><Signals><Signal Name=\"Input 1\" Id=\"0\"/></Signals></Data>\n"
           "</Productspec>\n";
}

using testkit::processAlive;

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces what the file held. True only if write() took every byte; the QFile closes, and so
// flushes, on return.
bool writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// Matches a set telegram by address and first data value, at index 0 only. The lambda holds copies
// of addr and value, so it can be handed to a controller or used on another thread after this call
// has returned.
auto isSet(int addr, int value) {
    return [=](const UcTelegram& t) {
        return t.OpCode == UC_SET && t.Addr == addr && t.Index == 0 && t.Data[0] == value;
    };
}

// One client run: a program folder with the product specification and the stand-in
// server, a settings store of its own, the boxes it showed.
class ServerProcessTest : public ::testing::Test {
protected:
    // Each box is recorded before the test's answer runs, so boxes also counts those that a test
    // answers or leaves alone.
    ServerProcessTest()
        : root(QString::fromStdString(scratch.path())), responder([this](QthModalRequest& r) {
              boxes.push_back({r.title, r.text});
              if (answer) answer(r);
          }) {
        fake.keepDataConnection();
    }
    ~ServerProcessTest() override {
        endWindow();
        // The stand-ins end with their folders; end them at once.
        for (const QString& folder : serverFolders) writeFile(folder + "/exit", "0");
    }

    // A run in folder <root>/<name>: the product specification and the stand-in in
    // "prog" (or in serverFolder), the store in "config" with the given keys.
    void prepare(const QString& name, const std::string& specText,
                 const QMap<QString, QVariant>& keys = {}, QString serverFolder = QString()) {
        base = root + "/" + name;
        program = base + "/prog";
        QDir().mkpath(program);
        // Must come before the QSettings below and before the window, since setPath() has no
        // effect on settings objects that already exist.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, base + "/config");
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Korvane", "Marlo");
        // Defaults first, the test's keys after them, so that a key given by a test wins. With
        // these defaults the server gets "--nonet" and "--trace=6", and the client starts none by
        // itself unless "--multidev" is given.
        s.setValue("/findNetDevs", false);
        s.setValue("/srvTraceLv", 6);
        s.setValue("/autostart", false);
        for (auto it = keys.begin(); it != keys.end(); ++it) s.setValue(it.key(), it.value());
        // Puts the keys into the file before the window opens the store for itself.
        s.sync();
        ASSERT_TRUE(writeFile(program + "/lab.qdx", QByteArray::fromStdString(specText)));
        server = serverFolder.isEmpty() ? program : serverFolder;
        QDir().mkpath(server);
        QFile::remove(server + "/appserver");
        ASSERT_TRUE(QFile::copy(FAKE_APPSERVER, server + "/appserver"));
        ASSERT_EQ(0, ::chmod(QFile::encodeName(server + "/appserver").constData(), 0755));
        serverFolders << server;
        chunks = 0;
    }
    // The path is that of a client in the program folder, though no such file is created; the
    // folder is what lets the window find lab.qdx. An earlier window must have been closed with
    // endWindow(), because the pointer to it is replaced here.
    void start(const QStringList& args = {}) {
        Qtclient::setProgram(program + "/panelclient", QStringList{"panelclient"} + args);
        window = new Qtclient;
        window->show();
    }
    // May be called repeatedly: window is a QPointer and turns null when the object is deleted, so
    // a second call returns at once.
    void endWindow() {
        if (!window) return;
        window->quit(true);
        delete window;
    }
    // The stand-in has started and written down how.
    bool waitStarted() {
        // The file is looked for in the server's folder, which differs from the program's when the
        // store names another path.
        return guitest::waitUntil([this] { return QFile::exists(server + "/args"); }, 10000);
    }
    QStringList recordedArgs() {
        return QString::fromLatin1(readFile(server + "/args")).split('\n', Qt::SkipEmptyParts);
    }
    // The stand-in writes bytes to its error output; returns once the window has
    // read them.
    bool say(const QByteArray& bytes) {
        const QString name = server + QStringLiteral("/chunk.%1").arg(++chunks);
        if (!writeFile(name + ".part", bytes) || !QFile::rename(name + ".part", name)) return false;
        const QString text = QString::fromLatin1(bytes);
        // The text is searched in the whole output so far. A line said before in the same run
        // would therefore be found at once, without waiting for the new one, which is why the
        // tests vary their lines, such as 12s, 0s and 9s in the countdown.
        return guitest::waitUntil(
            [&] { return serverOutput()->textView()->toPlainText().contains(text.trimmed()); });
    }
    void stopServer(int code = 0) { writeFile(server + "/exit", QByteArray::number(code)); }
    TraceWindow* serverOutput() {
        // The window has more than one TraceWindow; the server's output is the one whose text
        // cannot be edited. Null if there is none.
        for (TraceWindow* w : window->findChildren<TraceWindow*>())
            if (w->textView()->isReadOnly()) return w;
        return nullptr;
    }
    QProgressDialog* bootDialog() {
        for (QProgressDialog* d : window->findChildren<QProgressDialog*>())
            if (d->windowTitle() == "Boot Progress") return d;
        return nullptr;
    }
    QAction* action(const QString& text) {
        // Compares the text with its mnemonic mark, so callers write "Shut&down" and not
        // "Shutdown".
        for (QAction* a : window->findChildren<QAction*>())
            if (a->text() == text) return a;
        return nullptr;
    }
    // Fatal lines of a server that goes on running wait a while for its end first.
    bool waitBoxes(size_t n, int ms = 10000) {
        return guitest::waitUntil([&] { return boxes.size() >= n; }, ms);
    }
    // Multi-device start: the server is started at once and the window connects
    // where the stand-in says it listens.
    void startConnected(testkit::FakeController& controller) {
        prepare("run", spec(testkit::freePort()));
        start({"--multidev"});
        ASSERT_TRUE(waitStarted());
        ASSERT_TRUE(say(QByteArray("Starting up CS interface on port ") +
                        QByteArray::number(controller.port()) + ".\n"));
        ASSERT_TRUE(guitest::waitUntil([&] { return window->connectedNow(); }));
    }

    // Declared first: root is initialised from its path, and the folder has to outlast the members
    // that use it.
    testkit::ScratchDir scratch;
    QString root;
    QString base;
    QString program;
    QString server;
    QStringList serverFolders;
    int chunks = 0;
    testkit::FakeController fake;
    QPointer<Qtclient> window;
    struct Box {
        QString title, text;
    };
    std::vector<Box> boxes;
    // Runs for each box after it was recorded. While it is empty, boxes are recorded and nothing
    // more.
    std::function<void(QthModalRequest&)> answer;
    // Declared last, so that boxes and answer exist before the callback is installed and are still
    // there when it is removed.
    QthResponderScope responder;
};

TEST_F(ServerProcessTest, TheCommandLineFollowsTheSettingsAndTheDeviceMode) {
    const QString other = root + "/elsewhere/bin";
    struct Case {
        const char* name;
        QStringList args;  // of the client
        QMap<QString, QVariant> keys;
        QString serverFolder;  // empty: the program's folder
        QStringList extra;     // behind "--ports=..."
    } cases[] = {
        // Nothing listens at the product specification's port, so the start-up starts one.
        {"single", {}, {{"/autostart", true}}, QString(), {"--ports=1", "--nonet"}},
        {"multi",
         {"--multidev"},
         {{"/findSimDevs", true},
          {"/findNetDevs", true},
          {"/srvOnNet", true},
          {"/hostname", "lab-pc"}},
         QString(),
         {"--ports=5", "--findsim", "--onnet"}},
        {"path", {"--multidev"}, {{"/pathToServer", other}}, other, {"--ports=5", "--nonet"}},
    };
    // In the "path" case the server is started from elsewhere/bin, yet "--pspec" still names
    // lab.qdx in the program folder: the two folders are independent. In "multi" the network
    // search is on, so "--nonet" is missing, and "--findsim" and "--onnet" come from their own
    // keys.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(c.name, spec(testkit::freePort()), c.keys, c.serverFolder);
        start(c.args);
        ASSERT_TRUE(waitStarted());
        EXPECT_EQ(QStringList({"--autoquit", "--bootselect", "--trace=6",
                               "--pspec=" + program + "/lab.qdx"}) +
                      c.extra,
                  recordedArgs());
        // Both sides are made canonical, because the directory that a process reports may have its
        // symbolic links resolved while the scratch path has not.
        EXPECT_EQ(QDir(server).canonicalPath(),
                  QDir(QString::fromLatin1(readFile(server + "/cwd")).trimmed()).canonicalPath());
        // This and later connections go to this computer.
        EXPECT_TRUE(window->getInitParams()->hostname.isEmpty());
        EXPECT_TRUE(window->getServerProc());
        EXPECT_FALSE(action("&Start")->isEnabled());
        EXPECT_TRUE(action("&Server Output")->isEnabled());
        // The next case points the settings at another folder and replaces the window pointer, so
        // this window must be gone by then.
        endWindow();
    }
}

TEST_F(ServerProcessTest, AStartedServerThatNeverListensIsKilledAndReported) {
    // Nothing listens at the product specification's port, before or after the start.
    prepare("deaf", spec(testkit::refusedPort()), {{"/autostart", true}});
    start();
    ASSERT_TRUE(waitStarted());
    // Taken now, because getServerProc() is null once the start has been given up.
    const qint64 pid = window->getServerProc()->processId();
    ASSERT_TRUE(guitest::waitUntil([&] { return !boxes.empty(); }, 20000));
    EXPECT_EQ("Fatal error", boxes[0].title);
    EXPECT_EQ("Failed to start server - can't connect.", boxes[0].text);
    EXPECT_FALSE(window->getServerProc());
    // The window lets go of the process object before the process itself need have ended, hence
    // the wait.
    EXPECT_TRUE(guitest::waitUntil([&] { return !processAlive(pid); }));
    EXPECT_TRUE(action("&Start")->isEnabled());
    // Still one box: the end of a server that the window killed itself is not reported as an
    // unexpected exit on top.
    EXPECT_EQ(1u, boxes.size());
}

TEST_F(ServerProcessTest, TheBootCountdownShowsItsDialogUntilTheServerSaysItIsOver) {
    prepare("boot", spec(testkit::freePort()));
    start({"--multidev"});
    ASSERT_TRUE(waitStarted());
    QProgressDialog* dialog = bootDialog();
    ASSERT_TRUE(dialog);
    // The dialog exists from the start and stays hidden until a countdown line arrives, so the
    // pointer taken here serves for the whole test.
    EXPECT_FALSE(dialog->isVisible());

    ASSERT_TRUE(say("Booting. Remaining time: 12s.\n"));
    ASSERT_TRUE(guitest::waitUntil([&] { return dialog->isVisible(); }));
    EXPECT_EQ("Booting Controller", dialog->labelText());
    QPushButton* close = dialog->findChild<QPushButton*>();
    ASSERT_TRUE(close);
    EXPECT_EQ("Close", close->text());
    // The bar moves on every half second, and never to its end by itself.
    ASSERT_TRUE(guitest::waitUntil([&] { return dialog->value() > 5; }));
    EXPECT_LT(dialog->value(), dialog->maximum());
    EXPECT_TRUE(guitest::saveScreenshot(dialog, "boot-progress"));

    // A remaining time of zero is what closes the dialog, not the bar reaching its maximum.
    ASSERT_TRUE(say("Booting. Remaining time: 0s.\n"));
    EXPECT_TRUE(guitest::waitUntil([&] { return !dialog->isVisible(); }));

    // A numbered error ends a countdown as well.
    ASSERT_TRUE(say("Booting. Remaining time: 9s.\n"));
    ASSERT_TRUE(guitest::waitUntil([&] { return dialog->isVisible(); }));
    ASSERT_TRUE(say("Boot timeout [#5].\n"));
    // No wait here: once say() has found the line in the output, the dialog must already be hidden
    // and the box recorded.
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Application Server Error", boxes[0].title);
}

TEST_F(ServerProcessTest, NumberedErrorsAndFatalLinesShowTheirBoxes) {
    prepare("errors", spec(testkit::freePort()));
    start({"--multidev"});
    ASSERT_TRUE(waitStarted());
    const QString timeout =
        "Communication timeout PC/controller,\nplease check power and usb wiring.";
    const QString general = "Communication error PC/controller,\nsee server trace for details.";
    struct Case {
        const char* line;
        const char* title;
        QString text;
    } cases[] = {
        {"Timeout [#5].\n", "Application Server Error", timeout},
        {"Dev boot failed, reason = 7 [#4].\n", "Application Server Error", general},
        {"Odd [#x].\n", "Application Server Error", general},
        {"Dev boot ignored, system already running [#3].\n", "Boot Ignored",
         "Booting has been ignored,\nthe controller is already running.\n"
         "Please switch off and on if you want to reboot it."},
        {"FATAL one\nFATAL two\n", "Application Server Error", "FATAL one\nFATAL two\n"},
    };
    // Number 5 has a text of its own and 3 a box of its own, while 4 and the unreadable "x" fall
    // back to the general text. The two FATAL lines arrive in one chunk and share one box.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // waitBoxes() counts from the start of the list, so boxes of the case before would satisfy
        // it.
        boxes.clear();
        ASSERT_TRUE(say(c.line));
        ASSERT_TRUE(waitBoxes(1));
        EXPECT_EQ(1u, boxes.size());
        EXPECT_EQ(c.title, boxes[0].title);
        EXPECT_EQ(c.text, boxes[0].text);
    }
}

TEST_F(ServerProcessTest, TheDeviceChoiceWritesTheChosenNumberToTheServer) {
    QStringList shown;
    QString intro, group;
    // Runs inside the dialog's own call, so whatever the test wants to know about the widgets is
    // copied out here and checked after the dialog has gone.
    answer = [&](QthModalRequest& r) {
        if (r.title != "Select a Device") return;
        QList<QRadioButton*> buttons = r.widget->findChildren<QRadioButton*>();
        // A star marks the checked button; the expected list shows that the first device is
        // preselected.
        for (QRadioButton* b : buttons) shown << b->text() + (b->isChecked() ? " *" : "");
        intro = r.widget->findChild<QLabel*>()->text();
        group = r.widget->findChild<QGroupBox*>()->title();
        r.widget->show();
        guitest::waitUntil([&] { return r.widget->isVisible(); }, 1000);
        EXPECT_TRUE(guitest::saveScreenshot(r.widget, "select-device"));
        // Picks the second device, not the preselected one, so that the "2" expected on the
        // server's input proves that the choice was carried over.
        buttons.value(1)->click();
        EXPECT_TRUE(r.clickButton("Ok"));
    };
    prepare("choice", spec(testkit::freePort()));
    start({"--multidev"});
    ASSERT_TRUE(waitStarted());
    ASSERT_TRUE(
        say("QUEST! 1: - Marlo   Core - Device ID 4 -  usb\n"
            "QUEST! 2: - Marlo Core - Device ID 9 - net\n"));
    // The "QUEST!" lines only announce devices; the dialog waits for the "QUEST?" line.
    EXPECT_TRUE(boxes.empty());
    ASSERT_TRUE(say("QUEST? Select controller to boot (1...2)\n"));
    ASSERT_TRUE(waitBoxes(1));
    // Runs of blanks shrink to one and the number with its dash is dropped: "1: - Marlo   Core -
    // Device ID 4 -  usb" becomes "Marlo Core - Device ID 4 - usb".
    EXPECT_EQ(QStringList({"Marlo Core - Device ID 4 - usb *", "Marlo Core - Device ID 9 - net"}),
              shown);
    EXPECT_EQ(
        "More than one device of matching type has been found.\n"
        "Please select the device to be connected.",
        intro);
    EXPECT_EQ("Devices", group);
    EXPECT_TRUE(guitest::waitUntil([&] { return readFile(server + "/stdin") == "2\n"; }));
}

TEST_F(ServerProcessTest, InMultiDeviceModeTheWindowConnectsWhereTheServerListens) {
    startConnected(fake);
    EXPECT_EQ(fake.port(), window->getConnectPort());
    // Both links, the control link and the display data link.
    EXPECT_TRUE(guitest::waitUntil([&] { return fake.waitForConnections(2, 0); }, 20000));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ServerProcessTest, AnUnexpectedEndIsReportedAndAShutdownEndsQuietly) {
    prepare("exit", spec(testkit::freePort()));
    start({"--multidev"});
    ASSERT_TRUE(waitStarted());
    // Nobody asked the server to end, so this counts as unexpected and brings the box that the
    // shutdown further down must not bring.
    stopServer(3);
    ASSERT_TRUE(waitBoxes(1));
    EXPECT_EQ("Error", boxes[0].title);
    EXPECT_EQ("Unexpected exit of application server", boxes[0].text);
    EXPECT_FALSE(window->getServerProc());
    EXPECT_FALSE(action("Shut&down")->isEnabled());
    endWindow();

    // The server that is shut down closes its connections and ends.
    auto controller = std::make_unique<testkit::FakeController>();
    controller->keepDataConnection();
    startConnected(*controller);
    boxes.clear();
    std::vector<UcTelegram> got;
    std::thread serverSide([&] {
        if (controller->waitFor(isSet(UcAddr::SHUTDOWN, SrvShut::Stop), 5000)) {
            got = controller->received();
            controller.reset();
            stopServer();
        }
    });
    answer = [](QthModalRequest& r) {
        if (r.title == "Shutdown Server") r.clickButton(QMessageBox::Yes);
    };
    action("Shut&down")->trigger();
    serverSide.join();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("You are going to shut down\nthe application server.\n\nAre you really sure?",
              boxes[0].text);
    // Reduces the traffic to the three telegrams of interest in the order they came: data off,
    // asynchronous off, then the stop. Others are skipped, but a repeated one would show up as an
    // extra entry.
    std::vector<int> order;
    for (size_t i = 0; i < got.size(); ++i)
        for (auto match : {isSet(Param::DataEn, 0), isSet(Param::AsyncEn, 0),
                           isSet(UcAddr::SHUTDOWN, SrvShut::Stop)})
            if (match(got[i])) order.push_back(got[i].Addr);
    EXPECT_EQ((std::vector<int>{Param::DataEn, Param::AsyncEn, UcAddr::SHUTDOWN}), order);
    EXPECT_TRUE(guitest::waitUntil([&] { return !window->getServerProc(); }));
    EXPECT_FALSE(window->connectedNow());
    // The question is the only box: an end that was asked for is not reported.
    EXPECT_EQ(1u, boxes.size()) << boxes.back().title.toStdString();
}

// A server that cannot open its port says why and ends: one box names the end and
// the cause, not a box of its fatal line with a second one stacked on it.
TEST_F(ServerProcessTest, AServerThatEndsAfterItsFatalLinesIsReportedInOneBoxWithItsLastError) {
    prepare("bind", spec(testkit::freePort()));
    start({"--multidev"});
    ASSERT_TRUE(waitStarted());
    const QString cause = "ERROR: CS bind() error on port 7700 - Address already in use.";
    // All three lines come in one chunk. The box is to quote the ERROR line without its time
    // stamp, and not the FATAL line behind it.
    ASSERT_TRUE(say("[0.010]: Starting up UC interface.\n[0.011]: " + cause.toLatin1() +
                    "\n[0.011]: FATAL: CS interface closed with return code -1.\n"));
    // Has to follow the fatal lines directly, while the window is still holding them back to see
    // whether the server ends.
    stopServer(1);
    ASSERT_TRUE(waitBoxes(1));
    EXPECT_TRUE(guitest::waitUntil([&] { return !window->getServerProc(); }));
    ASSERT_EQ(1u, boxes.size()) << boxes[0].title.toStdString();
    EXPECT_EQ("Error", boxes[0].title);
    EXPECT_EQ("Unexpected exit of application server\n\n" + cause, boxes[0].text);
    // The timer that holds fatal lines back. If it were still running after the exit box, a second
    // box could follow.
    QTimer* held = window->findChild<QTimer*>("fatalTimer");
    ASSERT_TRUE(held);
    EXPECT_FALSE(held->isActive());
}

TEST_F(ServerProcessTest, ShutdownAnsweredWithCancelWritesNothing) {
    startConnected(fake);
    answer = [](QthModalRequest& r) { r.clickButton(QMessageBox::Cancel); };
    // Returns only once the box has been answered, so the checks below need no wait.
    action("Shut&down")->trigger();
    EXPECT_EQ(1u, boxes.size());
    EXPECT_EQ(0, fake.countMatching(isSet(UcAddr::SHUTDOWN, SrvShut::Stop)));
    EXPECT_TRUE(action("Shut&down")->isEnabled());
}

TEST_F(ServerProcessTest, AKilledServerIsGoneWithoutABox) {
    prepare("kill", spec(testkit::freePort()));
    start({"--multidev"});
    ASSERT_TRUE(waitStarted());
    const qint64 pid = window->getServerProc()->processId();
    ASSERT_TRUE(processAlive(pid));
    window->killServer();
    // The window forgets the process at once, whereas the system may take longer to end it; only
    // the latter is polled.
    EXPECT_FALSE(window->getServerProc());
    EXPECT_TRUE(guitest::waitUntil([&] { return !processAlive(pid); }));
    EXPECT_FALSE(action("Shut&down")->isEnabled());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ServerProcessTest, TheServerOutlivesTheClient) {
    prepare("outlive", spec(testkit::freePort()));
    start({"--multidev"});
    ASSERT_TRUE(waitStarted());
    const qint64 pid = window->getServerProc()->processId();
    endWindow();
    EXPECT_TRUE(processAlive(pid));
    // In a session of its own, out of reach of the signals of the client's terminal.
    EXPECT_EQ(static_cast<pid_t>(pid), ::getsid(static_cast<pid_t>(pid)));
    stopServer();
    EXPECT_TRUE(guitest::waitUntil([&] { return !processAlive(pid); }));
}

TEST_F(ServerProcessTest, AServerThatCannotStartIsReportedAndCanBeStartedAgain) {
    struct Case {
        const char* name;
        const char* serverName;
        int mode;
        const char* reason;
    } cases[] = {
        {"missing", "nothere", -1, "No such file or directory"},
        {"noexec", "appserver", 0644, "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        prepare(c.name, spec(testkit::freePort(), "0x40000000", c.serverName));
        if (c.mode >= 0) {
            // After prepare(), which has just made the file executable.
            ASSERT_EQ(0, ::chmod(QFile::encodeName(server + "/appserver").constData(), c.mode));
        }
        start({"--multidev"});
        ASSERT_TRUE(waitBoxes(1));
        EXPECT_EQ("Application Server Error", boxes[0].title);
        const QString path = program + "/" + c.serverName;
        EXPECT_TRUE(boxes[0].text.contains(path)) << boxes[0].text.toStdString();
        EXPECT_TRUE(boxes[0].text.contains(c.reason)) << boxes[0].text.toStdString();
        EXPECT_FALSE(window->getServerProc());
        EXPECT_TRUE(action("&Start")->isEnabled());
        EXPECT_FALSE(action("Shut&down")->isEnabled());
        endWindow();
    }
}

TEST_F(ServerProcessTest, ARebootWaitsForTheServerToGoAndComeBack) {
    auto controller = std::make_unique<testkit::FakeController>();
    controller->keepDataConnection();
    // Kept apart from the controller, because the new one must listen at the same port after the
    // old one is destroyed.
    const unsigned short port = controller->port();
    startConnected(*controller);
    // Atomic because the window's signal raises it on this thread while the server thread reads
    // it.
    std::atomic<int> losses{0};
    QObject::connect(window, &Qtclient::clientDisconnected, [&] { ++losses; });
    // The restarting server is away until the window has seen it go and has
    // been refused once.
    std::vector<UcTelegram> got;
    std::thread serverSide([&] {
        if (!controller->waitFor(isSet(UcAddr::SHUTDOWN, SrvShut::Restart), 5000)) return;
        got = controller->received();
        controller.reset();
        if (!testkit::waitUntil([&] { return losses.load() >= 2; }, 5000)) return;
        controller = std::make_unique<testkit::FakeController>(port);
        controller->keepDataConnection();
    });
    answer = [](QthModalRequest& r) {
        if (r.title == "Reboot Controller") r.clickButton(QMessageBox::Yes);
    };
    window->tryRebootController();
    serverSide.join();
    // Null if the window did not report two losses in time: the thread then gives up after
    // dropping the old controller.
    ASSERT_TRUE(controller);
    EXPECT_TRUE(window->connectedNow());
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(
        "You are going to shut down\nthe controller and application server.\n\n"
        "Are you really sure?",
        boxes[0].text);
    std::vector<int> order;
    for (const UcTelegram& t : got)
        for (auto match : {isSet(1, 2), isSet(Param::Reset, SrvShut::Stop),
                           isSet(UcAddr::SHUTDOWN, SrvShut::Restart)})
            if (match(t)) order.push_back(t.Addr);
    EXPECT_EQ((std::vector<int>{1, Param::Reset, UcAddr::SHUTDOWN}), order);
}

// The companion program is the user's own "marlo-enabler" in the home folder.
class CompanionTest : public ServerProcessTest {
protected:
    // HOME belongs to the whole process, so the old value is kept and put back for the tests that
    // follow.
    CompanionTest() : oldHome(qgetenv("HOME")) {}
    ~CompanionTest() override { qputenv("HOME", oldHome); }
    QByteArray oldHome;
};

TEST_F(CompanionTest, RunsForItsProductFamiliesOnlyWhenItIsTheUsersOwn) {
    struct Case {
        const char* code;
        int mode;
        bool runs;
    } cases[] = {
        {"0x2ABC", 0700, true},  {"0x20000", 0755, true},
        {"0x3000", 0700, false}, {"0x2000", 0720, false},  // others may change it
        {"0x2000", 0702, false},
    };
    int n = 0;
    // Modes 0720 and 0702 fail through the write bit for group or others, whereas 0755 passes:
    // reading and executing by others does no harm. 0x3000 is refused in spite of a private mode,
    // so there the code decides.
    for (const Case& c : cases) {
        // The mode appears in decimal in a failure message: 0700 reads as 448.
        SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.mode));
        const QString name = QStringLiteral("companion%1").arg(++n);
        // The controller already listens at the specification's port, so no application server is
        // started and any QProcess found below is the companion.
        prepare(name, spec(fake.port(), c.code));
        const QString home = base + "/home";
        QDir().mkpath(home);
        qputenv("HOME", QFile::encodeName(home));
        const QString companion = home + "/marlo-enabler";
        // The script records its folder first and moves "args" into place last, so once "args"
        // exists both files are complete.
        ASSERT_TRUE(writeFile(companion,
                              "#!/bin/sh\n"
                              "pwd > \"$(dirname \"$0\")/cwd\"\n"
                              "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.part\"\n"
                              "mv \"$(dirname \"$0\")/args.part\" \"$(dirname \"$0\")/args\"\n"
                              "echo 'companion awake.' >&2\n"));
        ASSERT_EQ(0, ::chmod(QFile::encodeName(companion).constData(), c.mode));
        start();
        ASSERT_TRUE(guitest::waitUntil([&] { return window->connectedNow(); }));
        // Started, or not, as the connection is made.
        EXPECT_EQ(c.runs, !window->findChildren<QProcess*>().isEmpty());
        if (c.runs) {
            ASSERT_TRUE(guitest::waitUntil([&] { return QFile::exists(home + "/args"); }));
            EXPECT_EQ(QByteArray::number(fake.port()) + "\n", readFile(home + "/args"));
            EXPECT_EQ(QDir(home).canonicalPath(),
                      QDir(QString::fromLatin1(readFile(home + "/cwd")).trimmed()).canonicalPath());
            EXPECT_TRUE(guitest::waitUntil([&] {
                return serverOutput()->textView()->toPlainText().contains("companion awake.");
            }));
        }
        endWindow();
    }
}

}  // namespace

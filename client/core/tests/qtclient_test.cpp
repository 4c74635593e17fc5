// The main window from start to end: what it builds, how it reads the product
// product specification beside the program, what it writes on each connection to a fake
// controller standing in for the server, how it takes a delivery of telegrams, and
// the boxes of a start that cannot go on.

#include "client/core/qtclient.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/telegram.h"
#include "base/testkit/fakecontroller.h"
#include "base/testkit/loopback.h"
#include "base/testkit/scratchdir.h"
#include "client/controls/msgbox.h"
#include "client/core/tests/windowfixture.h"
#include "client/core/tracewindow.h"
#include "client/panels/panel.h"
#include "client/panels/vstring.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"

namespace {

// Tests write a product specification and settings into a scratch folder, start a real window
// there and check what it shows, stores and sends. The specification carries the fake controller's
// port, so the window connects back to the test. Files and settings have to be in place before
// start(), and tests that use the link call waitConnected() next. From then on pushAcks() feeds
// telegrams to the window, and the fake's record of received telegrams shows what the window sent.
// Modal boxes end up in boxes, and answer, when set, picks the button.
std::string spec(int port, const std::string& extra = std::string()) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
           "<Productspec Code=\"0x40000000\" Caption=\"Core controller\">\n"
           "  <Controller DataChannels=\"8\"/>\n"
           "  <Server Name=\"appserver\" Port=\"" +
           std::to_string(port) +
           "\"/>\n"
           "  <GuiSettings ProgramVersion=\"1.0.0\"/>\n"
           "  <Data><Signals><Signal Name=\"Input 1\" Id=\"0\"/><Signal Name=\"Input 2\"/>"
           "</Signals></Data>\n" +
           extra + "</Productspec>\n";
}

// A program folder and a settings store of the test's own; the window is made
// and ended by the fixture, and every box it opens is answered through the seam.
class QtclientTest : public ::testing::Test {
protected:
    // The store's path is redirected before a window or a helper opens the settings, so the tests
    // read and write below the scratch folder instead of the user's own configuration.
    QtclientTest()
        : root(QString::fromStdString(scratch.path())),
          program(root + QStringLiteral("/prog")),
          responder([this](QthModalRequest& r) {
              boxes.push_back({r.title, r.text});
              // Without an answer the box is only recorded, which is enough for tests that just
              // compare its text.
              if (answer) answer(r);
          }) {
        QDir().mkpath(program);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           root + QStringLiteral("/config"));
        fake.keepDataConnection();
    }
    // Runs before the members are destroyed, so the fake controller and the responder still exist
    // while the window closes. The QPointer is null when a test has deleted its window already,
    // and then there is nothing to end. The true makes quit skip its question.
    ~QtclientTest() override {
        if (window) {
            window->quit(true);
            delete window;
        }
    }

    // The file is closed when f goes out of scope, so its text is complete before start() is
    // called. A failed ASSERT leaves only this helper, and the test goes on without the file.
    void writeSpec(const std::string& text, const QString& name = QStringLiteral("lab.qdx")) {
        QFile f(program + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.c_str());
    }
    void setSetting(const QString& key, const QVariant& value) {
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Korvane"),
                    QStringLiteral("Marlo"));
        s.setValue(key, value);
    }
    // One QSettings object is kept for the whole test, and sync() makes it pick up what the window
    // has written through its own. The fixture owns the result, so callers must not delete it.
    QSettings* store() {
        if (!storeCopy)
            storeCopy =
                std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QStringLiteral("Korvane"), QStringLiteral("Marlo"));
        storeCopy->sync();
        return storeCopy.get();
    }

    // Makes the window; the second stage runs once the event loop turns.
    void start(const QStringList& args = {}) {
        // The path and the arguments are set on the class, before the window exists. The folder of
        // this path is where the window looks for *.qdx files, and the list has the program's name
        // first, as argv does.
        Qtclient::setProgram(program + QStringLiteral("/panelclient"),
                             QStringList{QStringLiteral("panelclient")} + args);
        window = new Qtclient;
        window->show();
    }
    // Also waits for the answer to the last of the observers' reads (399), so that
    // a test's own telegrams come after the start-up's; the data link subscribes
    // from the window's event loop, which runs meanwhile. A loaded machine takes
    // its time to bring a window and both its links up.
    bool waitConnected() {
        bool answered = false;
        const QMetaObject::Connection c = QObject::connect(
            window.data(), &Qtclient::ackTel,
            [&answered](UcAckTelegram* t) { answered = answered || t->Addr == 399; });
        const bool up = guitest::waitUntil(
            [&] {
                // The window is tested first because the QPointer turns null if the window is
                // deleted during the wait, and the later terms would then go through a null
                // pointer.
                return window && window->connectedNow() && fake.waitForDataConnection(0) &&
                       answered;
            },
            30000);
        // The slot holds a reference to the local variable answered, so it must be gone before
        // this method returns. A later acknowledgement would otherwise write to a variable that no
        // longer exists.
        QObject::disconnect(c);
        return up;
    }
    // The words are whole telegrams, one behind the other. Len counts the bytes that follow it:
    // {24, UC_ACK, 300, 1, 0, 0, 11} is seven words or 28 bytes, 24 of them after Len, with 300
    // the address, 1 the index and 11 the value.
    void pushAcks(std::vector<int32_t> words) { ASSERT_TRUE(fake.push(words)); }
    // The application's own event loop, as the program runs it, until the window
    // ends it (or 10 s pass: 99); its exit code.
    int runApplication() {
        // The timer ends with this method, so a window that leaves the loop in time takes no late
        // exit(99) into the next run of a test that calls this repeatedly.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(10000);
        return QCoreApplication::exec();
    }

    // The order of the members matters. root is made from scratch and program from root, and
    // responder follows boxes and answer because its callback uses both and must be gone before
    // they are. storeCopy comes last, so it is destroyed while the scratch folder still exists.
    testkit::ScratchDir scratch;
    QString root;
    QString program;
    testkit::FakeController fake;
    QPointer<Qtclient> window;
    struct Box {
        QString title, text;
    };
    std::vector<Box> boxes;
    std::function<void(QthModalRequest&)> answer;
    QthResponderScope responder;
    std::unique_ptr<QSettings> storeCopy;
};

// The three numbers are captured by value, so the predicate can be handed to a wait or a count
// after this call has returned.
auto isTel(int len, int op, int addr) {
    return [=](const UcTelegram& t) { return t.Len == len && t.OpCode == op && t.Addr == addr; };
}

// On each connection the channel dialog's controls read their parameters: data
// group, signal, sample time, averaging and lock of each of the 8 data channels.
constexpr int kChannelReads = 8 * 5;
// Answers to these start-up reads can arrive in the middle of a test, so tests that record
// acknowledgements leave these addresses out. A test that pushes one of them would not see it in
// its list.
bool isChannelParameter(int addr) {
    return addr == 49 || addr == 50 || addr == 53 || addr == 57 || addr == 59;
}
bool isChannelRead(const UcTelegram& t) {
    return t.OpCode == UC_GET && isChannelParameter(t.Addr);
}

// Nothing waits after start(), so the menus and the size have to be there before the window's
// second stage runs.
TEST_F(QtclientTest, BuildsItsFileMenuAndSize) {
    writeSpec(spec(fake.port()));
    start();
    QStringList file;
    for (QAction* a : window->menuBar()->actions()[0]->menu()->actions()) file << a->text();
    EXPECT_EQ(file, (QStringList{"&Load Profile ...", "&Load Panel ...", "&Reload", "&Save Profile",
                                 "&Quit"}));
    QStringList bar;
    for (QAction* a : window->menuBar()->actions())
        if (!a->isSeparator()) bar << a->text();
    EXPECT_EQ(bar, (QStringList{"&File", "&Window", "&Displays", "Ser&ver", "&Settings", "&Help"}));
    EXPECT_EQ(window->size(), QSize(600, 350));
}

// No specification is written, and the failure appears only once runApplication() turns the event
// loop. The exit code 1 has to come from the window, since the guard timer would give 99.
TEST_F(QtclientTest, WithoutProductSpecItSaysSoConnectsNowhereAndEndsWithOne) {
    start();
    const int rc = runApplication();
    EXPECT_EQ(rc, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "No Product Spec");
    // It names the folder it looked in: the program's own.
    EXPECT_EQ(boxes[0].text, "Fatal Error:\nNo Product Spec file (*.qdx) found in " + program +
                                 ".\n\nCan't continue.");
    // This wait is meant to run out: a pass takes the full 200 ms, in which no connection may
    // reach the fake controller.
    EXPECT_FALSE(guitest::waitUntil([&] { return fake.waitForConnections(1, 0); }, 200));
}

TEST_F(QtclientTest, AStartThatCannotGoOnNamesTheReason) {
    struct Case {
        std::vector<std::pair<QString, std::string>> files;
        QString text;
    };
    const QString path = QStringLiteral("/lab.qdx");
    // An @ in the expected text stands for the full path of lab.qdx, which is known only at run
    // time. The pair a.qdx and B.QDX also shows that the ending is matched without regard to case,
    // as otherwise just one file would be found.
    const std::vector<Case> cases = {
        {{{"a.qdx", spec(1)}, {"B.QDX", spec(1)}},
         "More than one Product Spec file (*.qdx) found."},
        {{{"lab.qdx",
           "<Productspec Code=\"1\"><Controller DataChannels=\"1\"/>\n"
           "<Server Name=\"x/../appserver\" Port=\"1\"/><Data/></Productspec>"}},
         "@ is not a valid product spec.\n"
         "line 2: Server: Name \"x/../appserver\" names a path, not a program"},
        {{{"lab.qdx",
           "<Productspec Code=\"1\"><Controller DataChannels=\"1\"/>\n"
           "<Server Name=\"appserver\" Port=\"1\"/></Productspec>"}},
         "Product Spec incomplete (signal names missing)"},
        {{{"lab.qdx",
           "<Productspec Code=\"1\"><Controller DataChannels=\"1\"/>\n"
           "<Server Name=\"appserver\" Port=\"99999\"/><Data/></Productspec>"}},
         "@ is not a valid product spec.\nline 2: Server: Port 99999 is no port"},
        {{{"lab.qdx", "<Productspec><unclosed></Productspec>"}}, "XML Error: @ line 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // A file left from the case before would be counted with the new one, and the window would
        // report more than one specification instead of the reason under test.
        for (const QString& f : QDir(program).entryList(QDir::Files))
            QFile::remove(program + "/" + f);
        for (const auto& f : c.files) writeSpec(f.second, f.first);
        boxes.clear();
        start();
        EXPECT_EQ(runApplication(), 1);
        ASSERT_EQ(boxes.size(), 1u);
        QString want = c.text;
        want.replace(QLatin1Char('@'), program + path);
        // Only the beginning is compared, so the expected text can stop at the reason or the line
        // number whatever follows it in the box.
        EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Fatal Error:\n") + want))
            << boxes[0].text.toStdString();
        // Deleting the window clears the QPointer, so the next round starts afresh and the fixture
        // does not delete the last window again.
        delete window;
    }
}

TEST_F(QtclientTest, ATelegramLongerThanTheStructGoesOutWhole) {
    writeSpec(spec(fake.port()));
    start();
    ASSERT_TRUE(waitConnected());
    // A lithography array: 10000 words in a buffer of their size.
    constexpr int kWords = 10000;
    // Five header words come before the data, so the buffer has 10005 words or 40020 bytes. The
    // header is filled in through the struct, but the data goes in through the buffer, because the
    // struct's own Data is too short for it.
    std::vector<int32_t> buffer(5 + kWords);
    auto* tel = reinterpret_cast<UcTelegram*>(buffer.data());
    tel->Len = ucLenFor(kWords);
    tel->OpCode = UC_SET;
    tel->Addr = 499;
    tel->Index = 0;
    tel->CNo = 0;
    // The values run -3, 4, 11 and so on without repeating, so a lost, doubled or shifted word
    // shows up in the comparison.
    for (int i = 0; i < kWords; ++i) buffer[5 + i] = i * 7 - 3;
    window->sendClient(tel);
    ASSERT_TRUE(guitest::waitForTelegram(fake, isTel(ucLenFor(kWords), UC_SET, 499)));
    int whole = 0;
    // The raw bytes are compared because a UcTelegram cannot hold all the words. Counting the
    // matches, rather than stopping at the first, also shows that the telegram was sent once.
    for (const auto& b : fake.receivedBytes())
        if (b.size() == buffer.size() * 4)
            whole += std::memcmp(b.data(), buffer.data(), b.size()) == 0;
    EXPECT_EQ(whole, 1);
}

TEST_F(QtclientTest, EachConnectionAsksForLosslessDataAndSetsTheTraceFlags) {
    writeSpec(spec(fake.port()));
    start();
    ASSERT_TRUE(waitConnected());
    ASSERT_TRUE(guitest::waitForTelegram(fake, isTel(20, UC_SET, UcAddr::TRACE_FLAGS)));
    const std::vector<UcTelegram> got = fake.received();
    ASSERT_GE(got.size(), 2u);
    // The delivery request and the trace flags have to be the first two telegrams on the control
    // link, ahead of the channel dialog's reads. The expected 6 is the bits 0x2 and 0x4, in force
    // although this test stores no trace setting.
    const std::vector<int32_t> chrq = {got[0].Len,   got[0].OpCode, got[0].Addr,
                                       got[0].Index, got[0].CNo,    got[0].Data[0]};
    const std::vector<int32_t> set = {got[1].Len,   got[1].OpCode, got[1].Addr,
                                      got[1].Index, got[1].CNo,    got[1].Data[0]};
    EXPECT_EQ(chrq, (std::vector<int32_t>{20, UC_CHRQ, UcAddr::CHRQ_TIMEOUT, 0, 0, 1}));
    EXPECT_EQ(set, (std::vector<int32_t>{20, UC_SET, UcAddr::TRACE_FLAGS, 0, 0, 6}));
    // The data connection subscribed on its own link.
    bool subscribed = false;
    for (const UcTelegram& t : fake.dataReceived())
        subscribed = subscribed || (t.OpCode == UC_CHRQ && t.Addr == UcAddr::CHRQ_SUBSCRIBE);
    EXPECT_TRUE(subscribed);

    // With false the call sends a GET, which has no data word: the 99 is dropped, Len is 16 and
    // the telegram takes 20 bytes. The loop below uses that size to pass over longer telegrams
    // before it looks at the address.
    window->sendClient(false, 300, 2, 99);
    ASSERT_TRUE(guitest::waitForTelegram(fake, isTel(16, UC_GET, 300)));
    bool found = false;
    for (const auto& b : fake.receivedBytes()) {
        if (b.size() != 20) continue;
        int32_t w[5];
        memcpy(w, b.data(), 20);
        if (w[2] != 300) continue;
        found = true;
        EXPECT_EQ(std::vector<int32_t>(w, w + 5), (std::vector<int32_t>{16, UC_GET, 300, 2, 0}));
    }
    EXPECT_TRUE(found);
    // Only the end is compared, since the title puts the current panel's caption in front when
    // there is one.
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral("Marlo @ Core controller 1.0.0")))
        << window->windowTitle().toStdString();
}

TEST_F(QtclientTest, ADeliveryReachesThePanelsInOrderAndFillsTheCache) {
    writeSpec(spec(fake.port()));
    start();
    // The spy is in place before the link comes up, so it counts from the start of the connection.
    // The count is still 1 after the second push, so the signal is not sent for each delivery.
    QSignalSpy responding(window.data(), &Qtclient::serverResponding);
    ASSERT_TRUE(waitConnected());
    // The pushed acknowledgements, not the answers to the channel controls' reads.
    std::vector<int> order;
    QObject::connect(window.data(), &Qtclient::ackTel, window.data(), [&order](UcAckTelegram* t) {
        if (!isChannelParameter(t->Addr)) order.push_back(t->Addr);
    });
    // Three telegrams arrive in one push: 300 with index 1 and value 11, then 38, then 301 with
    // value -7. The order they are signalled in has to be the order they have here.
    pushAcks(
        {24, UC_ACK, 300, 1, 0, 0, 11, 24, UC_ACK, 38, 0, 0, 0, 1, 24, UC_ACK, 301, 0, 0, 0, -7});
    ASSERT_TRUE(guitest::waitUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{300, 38, 301}));
    EXPECT_EQ(responding.count(), 1);
    const IdValueMap& cache = window->getValueCache();
    // The cache is keyed by address and index together, so the value 11 is found under 300 with
    // index 1.
    EXPECT_EQ(cache.value(IndexedAddr(300, 1)).value, 11);
    EXPECT_EQ(cache.value(IndexedAddr(301, 0)).value, -7);
    // The snapshot trigger is not a value, nor is an acknowledgement without one.
    EXPECT_FALSE(cache.contains(IndexedAddr(38, 0)));
    // Len 20 makes six words, one fewer than an acknowledgement with a value. It is still
    // signalled, which brings order to 4, and waiting for that makes the cache check below
    // meaningful.
    pushAcks({20, UC_ACK, 302, 0, 0, 0});
    ASSERT_TRUE(guitest::waitUntil([&] { return order.size() == 4; }));
    EXPECT_FALSE(window->getValueCache().contains(IndexedAddr(302, 0)));
    EXPECT_EQ(responding.count(), 1);

    // A loss empties the cache (seen when it is reported: the window connects again at
    // once, and the answers of the new link fill it anew).
    QSignalSpy lost(window.data(), &Qtclient::clientDisconnected);
    bool emptiedAtLoss = false;
    QObject::connect(window.data(), &Qtclient::clientDisconnected, window.data(),
                     [&] { emptiedAtLoss = window->getValueCache().isEmpty(); });
    fake.closeClient();
    ASSERT_TRUE(guitest::waitUntil([&] { return lost.count() > 0; }));
    EXPECT_TRUE(emptiedAtLoss);
}

TEST_F(QtclientTest, ATelegramOfInvalidLengthIsOneBoxAfterTheDeliveryAndTheLinkStays) {
    writeSpec(spec(fake.port()));
    start();
    ASSERT_TRUE(waitConnected());
    std::vector<int> acks;
    QObject::connect(window.data(), &Qtclient::ackTel, window.data(), [&acks](UcAckTelegram* t) {
        if (!isChannelParameter(t->Addr)) acks.push_back(t->Addr);
    });
    // The stated 4096 bytes are 1024 words after Len. Four are given here and 1020 zeros follow,
    // so the telegram really has the length it claims, and the next one, for address 300, starts
    // where the window expects it.
    std::vector<int32_t> words = {4096, UC_ACK, 9, 1, 0};
    words.resize(words.size() + 1020, 0);
    words.insert(words.end(), {24, UC_ACK, 300, 0, 0, 0, 5});
    pushAcks(words);
    ASSERT_TRUE(guitest::waitUntil([&] { return !boxes.empty(); }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Protocol error");
    EXPECT_EQ(boxes[0].text.toStdString(),
              "Telegram of invalid length received.\nLen=4096 Op=3 Adr=9 Ind=1 CTag=0");
    // Address 9 is never signalled, while 300 from the same delivery has already come through
    // without a further wait.
    EXPECT_EQ(acks, std::vector<int>{300});
    EXPECT_TRUE(window->connectedNow());
    // A second delivery on the same link shows that the window goes on reading after the box.
    pushAcks({24, UC_ACK, 301, 0, 0, 0, 6});
    EXPECT_TRUE(guitest::waitUntil([&] { return acks.size() == 2; }));
}

// A settings port that is a number but no port (0 would wait for ever) gives way
// to the product specification's port, and is named once on standard error and in the
// server trace window; text that is no number passes without a word.
TEST_F(QtclientTest, TheSettingsPortWinsAndAnEmptyHostIsThisMachine) {
    testkit::FakeController other;
    other.keepDataConnection();
    struct Case {
        QString serverPort;
        bool toSpecPort;
        QString named;  // what is said about the setting; empty: nothing
    };
    const std::vector<Case> cases = {
        {QStringLiteral("abc"), true, QString()},
        {QString(), true, QString()},
        {QStringLiteral("99999"), true, QStringLiteral("Port 99999 is no port")},
        {QStringLiteral("0"), true, QStringLiteral("Port 0 is no port")},
        {QString::number(other.port()), false, QString()},
    };
    writeSpec(spec(fake.port()));
    // Both controllers outlive the windows, so their connection counts grow from case to case.
    // Each window adds two: fake is at 2, 4, 6 and 8 after the first four cases, and other reaches
    // 2 in the fifth.
    int connections[2] = {0, 0};  // control and data connection each time
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serverPort.toStdString());
        setSetting(QStringLiteral("/serverPort"), c.serverPort);
        setSetting(QStringLiteral("/hostname"), QString());
        ::testing::internal::CaptureStderr();
        start();
        testkit::FakeController* reached = c.toSpecPort ? &fake : &other;
        testkit::FakeController* passed = c.toSpecPort ? &other : &fake;
        int& n = connections[c.toSpecPort ? 0 : 1];
        // Both links of the window come to the port it chose.
        EXPECT_TRUE(guitest::waitUntil(
            [&] { return window->connectedNow() && reached->waitForConnections(n + 2, 0); }));
        n += 2;
        // The controller that was not chosen must stay at its old count. In the fifth case this
        // waits 100 ms for a ninth connection to fake, which must not come.
        EXPECT_FALSE(passed->waitForConnections(connections[c.toSpecPort ? 1 : 0] + 1, 100));
        // This ends the capture begun before start(), so it has to run once in each round, before
        // the next capture begins.
        const QString err = QString::fromStdString(::testing::internal::GetCapturedStderr());
        QString trace;
        for (TraceWindow* w : window->findChildren<TraceWindow*>())
            if (w->textView()->isReadOnly()) trace = w->textView()->toPlainText();
        // The message names the settings file and the key ahead of the reason, so a user can find
        // the entry. The line is used only in cases that expect a message.
        const QString line = store()->fileName() + QStringLiteral(": serverPort: ") + c.named;
        EXPECT_EQ(err.count(QStringLiteral("is no port")), c.named.isEmpty() ? 0 : 1)
            << err.toStdString();
        EXPECT_EQ(trace.count(QStringLiteral("is no port")), c.named.isEmpty() ? 0 : 1)
            << trace.toStdString();
        if (!c.named.isEmpty()) {
            EXPECT_TRUE(err.contains(line + QLatin1Char('\n'))) << err.toStdString();
            EXPECT_TRUE(trace.contains(line)) << trace.toStdString();
        }
        // The window is ended inside the loop so that its links and its trace text do not carry
        // over into the next case.
        window->quit(true);
        delete window;
    }
}

TEST_F(QtclientTest, SettingTraceFlagsKeepsThemAndTellsTheServer) {
    writeSpec(spec(fake.port()));
    start();
    ASSERT_TRUE(waitConnected());
    ASSERT_TRUE(guitest::waitForTelegram(fake, isTel(20, UC_SET, UcAddr::TRACE_FLAGS)));
    // The bits 0x2 and 0x4 stay set whatever is passed. Passing 0 gives 6, which is already in
    // force, and passing 8 gives 8 | 6 = 14, which is stored and sent.
    window->setTraceFlags(0, false);
    window->setTraceFlags(8, false);
    EXPECT_EQ(window->getInitParams()->srvTraceLv, 14);
    EXPECT_EQ(store()->value(QStringLiteral("/srvTraceLv")).toInt(), 14);
    auto traceSet = [](int v) {
        return [v](const UcTelegram& t) {
            return t.Len == 20 && t.OpCode == UC_SET && t.Addr == UcAddr::TRACE_FLAGS &&
                   t.Index == 0 && t.CNo == 0 && t.Data[0] == v;
        };
    };
    // Telegrams arrive in the order they were sent, so once 14 is there, a SET caused by the
    // earlier call with 0 would be there too and would spoil the count below.
    EXPECT_TRUE(guitest::waitForTelegram(fake, traceSet(14)));
    // 0 with 6 in force changed nothing, so only the connection's SET carried 6.
    EXPECT_EQ(fake.countMatching(traceSet(6)), 1);
}

TEST_F(QtclientTest, AppModeHidesAndTogglesTheBars) {
    writeSpec(spec(fake.port()));
    start({QStringLiteral("--app")});
    // The three entries are tool bar, menu bar and status bar. isHidden() reports the state of the
    // bar itself, so the result does not depend on whether the window is already on the screen.
    auto bars = [this] {
        return std::vector<bool>{window->findChild<QToolBar*>()->isHidden(),
                                 window->menuBar()->isHidden(), window->statusBar()->isHidden()};
    };
    EXPECT_EQ(bars(), (std::vector<bool>{true, true, true}));
    window->setAppMode(0);
    EXPECT_EQ(bars(), (std::vector<bool>{false, false, false}));
    // 0x100 switches over from the present state, so the same call first hides all three bars and
    // then shows them again. A plain value sets the state directly: 0 shows all of them and 0x2
    // hides the menu bar alone.
    window->setAppMode(0x100);
    EXPECT_EQ(bars(), (std::vector<bool>{true, true, true}));
    window->setAppMode(0x100);
    EXPECT_EQ(bars(), (std::vector<bool>{false, false, false}));
    window->setAppMode(0x2);
    EXPECT_EQ(bars(), (std::vector<bool>{false, true, false}));
}

TEST_F(QtclientTest, SignalNamesFollowTheSignalsOfTheProductSpecification) {
    writeSpec(spec(fake.port()));
    start();
    // The string is made after start() has returned, so the test waits until it can be found
    // before reading its text.
    ASSERT_TRUE(guitest::waitUntil([this] {
        return window->getVStringManager()->findVString(QStringLiteral("SignalNames"));
    }));
    // Names are joined by colons, and a signal with an Id gets it behind an equals sign: Input 1
    // has Id 0 and becomes "Input 1=0", while Input 2 has none and stands alone.
    EXPECT_EQ(window->getVStringManager()->findVString(QStringLiteral("SignalNames"))->getText(),
              "Input 1=0:Input 2");
    EXPECT_EQ(window->getProductSpec().code, 0x40000000);
}

TEST_F(QtclientTest, QuittingAsksFirstAndKeepsTheWindowOnCancel) {
    writeSpec(spec(fake.port()));
    start();
    ASSERT_TRUE(waitConnected());
    answer = [](QthModalRequest& r) { r.clickButton(QMessageBox::Cancel); };
    EXPECT_FALSE(window->quit(false));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Close Application");
    EXPECT_EQ(boxes[0].text, "Do you really want to close this application?");
    // The window's position is stored only when it really quits, so the key is absent after Cancel
    // and present after Close.
    EXPECT_FALSE(store()->contains(QStringLiteral("/geometryX")));
    // All 8 * 5 = 40 channel reads must have arrived before the telegrams are counted. A late one
    // would raise the total and look like something sent on quitting.
    ASSERT_TRUE(
        guitest::waitUntil([&] { return fake.countMatching(isChannelRead) == kChannelReads; }));
    const size_t before = fake.received().size();
    answer = [](QthModalRequest& r) { r.clickButton(QMessageBox::Close); };
    EXPECT_TRUE(window->quit(false));
    EXPECT_TRUE(store()->contains(QStringLiteral("/geometryX")));
    // Quitting sends nothing to the server.
    EXPECT_EQ(fake.received().size(), before);
}

}  // namespace

namespace {

using windowtest::action;

// Separators become "-", so a test can compare the grouping of a menu along with its texts.
QStringList menuTexts(QMenu* m) {
    QStringList t;
    for (QAction* a : m->actions()) t << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return t;
}

TEST_F(QtclientTest, MessagesGoToTheStatusBarOrTheWarningsWindowBySeverity) {
    writeSpec(spec(fake.port()));
    start();
    ASSERT_TRUE(waitConnected());
    MsgDialog* messages = window->getMsgDialog();
    ASSERT_TRUE(messages);
    // With popups off, a message of severity 1 adds its line without opening the warnings window,
    // while severity 2 opens it all the same. Severity 0 reaches the status bar only.
    messages->setPopup(false);
    window->setTmpMessage(QStringLiteral("plain"), 1000, 0);
    EXPECT_EQ(window->statusBar()->currentMessage(), "plain");
    EXPECT_TRUE(messages->getMsgBox()->getLines().isEmpty());
    window->setTmpMessage(QStringLiteral("noted"), -1, 1);
    ASSERT_EQ(messages->getMsgBox()->getLines().size(), 1);
    EXPECT_EQ(window->statusBar()->currentMessage(), "noted");
    EXPECT_FALSE(messages->isVisible());
    window->postMessage(QStringLiteral("urgent"), -1, 2);
    EXPECT_EQ(messages->getMsgBox()->getLines().size(), 2);
    EXPECT_TRUE(messages->isVisible());
    // A numbered server message: its argument, then its code.
    pushAcks({24, UC_ACK, UcAddr::MSG_ARG, 0, 0, 0, 7, 24, UC_ACK, UcAddr::MSG_CODE, 0, 0, 0, 256});
    EXPECT_TRUE(guitest::waitUntil([&] { return messages->getMsgBox()->getLines().size() == 3; }));
}

TEST_F(QtclientTest, TheWindowMenuAndTitlesFollowThePanels) {
    writeSpec(spec(fake.port()));
    start();
    ASSERT_TRUE(waitConnected());
    CornerTab* tabs = window->getCentralTabs();
    std::vector<Panel*> made;
    for (const char* caption : {"Scan", "Tip", "Lock-in"}) {
        auto* p = new Panel(window, caption, nullptr, QPixmap(), tabs, QString());
        QObject::connect(p, SIGNAL(statusChange(Panel*, bool)), window.data(),
                         SLOT(panelStatus(Panel*, bool)));
        tabs->addPage(p, caption, QIcon());
        // Tells the window about the new panel directly, as no statusChange signal has been sent
        // for it yet.
        window->panelStatus(p, false, true);
        made.push_back(p);
    }
    tabs->setCurrentIndex(0);
    EXPECT_EQ(window->windowTitle(), "Scan - Marlo @ Core controller 1.0.0");
    QMenu* windowMenu = window->menuBar()->actions()[1]->menu();
    // Seven fixed entries, separators included, come before the panels, which follow in the order
    // they were added. The check at the end relies on this when it skips the first seven.
    EXPECT_EQ(menuTexts(windowMenu),
              (QStringList{"&Detach", "Co&llect", "&Close", "C&lose all", "-", "&Warnings Window",
                           "-", "Scan", "Tip", "Lock-in"}));
    EXPECT_TRUE(action(window, "&Close")->isEnabled());
    EXPECT_TRUE(action(window, "&Save Profile")->isEnabled());
    EXPECT_FALSE(action(window, "Co&llect")->isEnabled());

    // The window is made larger first, so that its return to 600 by 350 after the last panel is
    // detached can be seen. That change may come later from the event loop, so it is waited for.
    window->resize(900, 700);
    made[0]->detach();
    made[1]->detach();
    window->updateWinMenu();
    // With Scan and Tip detached, Lock-in is still in the tabs, so there is one panel left to
    // detach and two to collect. Once Lock-in has gone too, Detach and Close have nothing to act
    // on.
    EXPECT_TRUE(action(window, "&Detach")->isEnabled());
    EXPECT_TRUE(action(window, "Co&llect")->isEnabled());
    made[2]->detach();
    window->updateWinMenu();
    EXPECT_FALSE(action(window, "&Detach")->isEnabled());
    EXPECT_FALSE(action(window, "&Close")->isEnabled());
    EXPECT_TRUE(guitest::waitUntil([&] { return window->size() == QSize(600, 350); }));

    // Deleting a panel directly must also take it off the window's list and menu, leaving no entry
    // for a panel that is gone.
    delete made[1];
    EXPECT_EQ(window->getPanels().size(), 2);
    EXPECT_EQ(menuTexts(windowMenu).mid(7), (QStringList{"Scan", "Lock-in"}));
}

TEST_F(QtclientTest, AnEmptyPresetListLeavesThePresetSnapshotsOff) {
    writeSpec(spec(fake.port()));
    start();
    // The warnings window is made in the second stage, so its presence shows that the start has
    // got past the constructor.
    ASSERT_TRUE(guitest::waitUntil([this] { return window->getMsgDialog() != nullptr; }));
    for (const char* a :
         {"Preset Snapshot", "Preset Snapshot Delayed", "Preset Snapshot Permanent"})
        EXPECT_FALSE(action(window, a)->isEnabled()) << a;
    // A preset beyond the list counts as permanent; marking it asks for nothing.
    EXPECT_TRUE(action(window, "Preset Snapshot Permanent")->isChecked());
}

TEST_F(QtclientTest, EnablingEventsSwitchesDataThenEventsInOneBlock) {
    writeSpec(spec(fake.port()));
    start();
    ASSERT_TRUE(waitConnected());
    window->enableEvents(false);
    // AsyncEn is the second of the two, so once it has arrived DataEn must be in the record as
    // well, and the loop can check their order and that both carry 0.
    ASSERT_TRUE(guitest::waitForTelegram(fake, isTel(20, UC_SET, Param::AsyncEn)));
    std::vector<int> order;
    for (const UcTelegram& t : fake.received())
        if (t.OpCode == UC_SET && (t.Addr == Param::DataEn || t.Addr == Param::AsyncEn)) {
            order.push_back(t.Addr);
            EXPECT_EQ(t.Data[0], 0);
        }
    EXPECT_EQ(order, (std::vector<int>{Param::DataEn, Param::AsyncEn}));
}

TEST_F(QtclientTest, ARefusalWithoutAutostartOnlySaysDisconnectedAndOffersStart) {
    // The port refuses connections, and with autostart off the window does not try to start a
    // server of its own.
    writeSpec(spec(testkit::refusedPort()));
    setSetting(QStringLiteral("/autostart"), false);
    start();
    QAction* startAction = action(window, "&Start");
    // Start becomes available only after the refusal has been handled, so waiting for it lets the
    // status text and the absence of boxes be checked at the right moment.
    ASSERT_TRUE(guitest::waitUntil([&] { return startAction->isEnabled(); }));
    EXPECT_EQ(window->statusBar()->currentMessage(), "Disconnected from Server");
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(window->connectedNow());
}

}  // namespace

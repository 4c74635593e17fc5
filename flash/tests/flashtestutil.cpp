/*
 * Supplies the controllers, folders and process runs that the flashing program's tests stand on. A
 * global test environment first removes the simulator's delays and points the network settings at
 * loopback; the helpers then change the same process-wide settings, so what one test sets is still
 * there for the next. Seeding the simulator goes through a real connection: discover, connect,
 * send the texts word by word, wait, disconnect. The scratch folders are built in constructors and
 * have to be there before the program object or the program process that reads them starts.
 */
#include "flash/tests/flashtestutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <cstring>

#include "base/telegram.h"
#include "base/testkit/fakecontroller.h"
#include "base/xmldoc.h"
#include "devlink/qzc.h"
#include "devlink/simsettings.h"
#include "devlink/tcpsettings.h"
#include "flash/tool/controller.h"
#include "flash/tool/flashdevice.h"
#include "flash/tool/qzflash.h"
#include "util/docnode.h"
#include "util/firmwareset.h"
#include "util/tests/guitest.h"

namespace {

// Takes the place of the simulator's delay and returns at once.
void noSleep(unsigned long) {}

// The simulator answers file blocks at once, and no network path leaves
// loopback.
class FlashTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ucQuarnSetSleep(&noSleep);
        tcpSetDiscoveryTarget("127.0.0.1", 9);
        tcpSetDataPort(9);
        QZC_registerExternalIp("127.0.0.1");
    }
};

// The initializer is what matters: it registers the environment before main runs, and googletest
// takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const kEnv =
    ::testing::AddGlobalTestEnvironment(new FlashTestEnvironment);

// Keeps the last controller of a discovery and deletes the others: of three found, 0 and 1 go and
// 2 is returned. An empty result gives null, which callers have to expect.
Controller* lastFound(QObject* parent, int flags) {
    QList<Controller*> found = Controller::discoverControllers(parent, flags);
    if (found.isEmpty()) return nullptr;
    for (int i = 0; i + 1 < found.size(); ++i) delete found[i];
    return found.last();
}

}  // namespace

Controller* simulatedController(QObject* parent) {
    return lastFound(parent, QZC_PRESENCE_SIMULATOR);
}

Controller* fakeLinkedController(testkit::FakeController& fake, QObject* parent) {
    // The port has to be set before the discovery below. It stays set after the return, so a later
    // test that needs another port sets its own.
    tcpSetDataPort(fake.port());
    return lastFound(parent, QZC_PRESENCE_TCP | QZC_PRESENCE_FIXED_ONLY);
}

// Written as the flashing program writes texts: four characters a word, the
// last word padded with zeros.
void seedSimulator(const std::vector<std::pair<int, std::string>>& texts) {
    // A failed ASSERT in here leaves just this function; the calling test runs on with the failure
    // recorded.
    ucQuarnReset();
    QObject parent;
    Controller* c = simulatedController(&parent);
    ASSERT_TRUE(c->connect(true));
    ASSERT_TRUE(guitest::waitUntil([c] { return c->getConnected() && c->getReady(); }));
    for (const auto& t : texts) {
        std::string text = t.second;
        // Rounds down to whole words and adds one, so at least one zero ends the text. "demo_main"
        // has 9 characters and becomes 12 bytes, three words; a text of 8 also becomes 12, its
        // last word all zeros.
        text.resize(text.size() / 4 * 4 + 4, '\0');
        for (size_t j = 0; j < text.size() / 4; ++j) {
            UcTelegram set;
            // The text's address stays the same for all its words, and j, the word's number, tells
            // them apart.
            csMakeHeader(&set, UC_SET, UC_MIN_LEN + 4, t.first, static_cast<int>(j), 0);
            std::memcpy(&set.Data[0], text.data() + 4 * j, 4);
            ASSERT_TRUE(c->sendMulti(&set));
        }
    }
    ASSERT_TRUE(c->sendEmpty());
    ASSERT_TRUE(guitest::waitUntil([c] { return c->getReady() && c->queuedCount() == 0; }));
    ASSERT_TRUE(c->connect(false));
    // The local parent is destroyed on return, so the controller has to be finished by then.
    ASSERT_TRUE(guitest::waitUntil([c] { return c->getFinished(); }));
}

ProgramFolder::ProgramFolder(const QStringList& qdxNames, const QString& qdxText) {
    // A null text selects the test product; an empty text that isn't null is written as it is.
    const QString text = qdxText.isNull() ? testProduct() : qdxText;
    for (const QString& name : qdxNames) {
        QFile f(_dir.filePath(name));
        if (f.open(QIODevice::WriteOnly)) f.write(text.toLatin1());
    }
    // QFile::copy doesn't create directories, so the folder has to exist before the loop below.
    QDir().mkpath(_dir.filePath(QStringLiteral("firmware")));
    const QDir source(QStringLiteral(FLASH_TEST_DATA "/firmware"));
    for (const QString& name : source.entryList(QDir::Files))
        QFile::copy(source.filePath(name), _dir.filePath(QStringLiteral("firmware/") + name));
    QzFlash::setProgramFolder(_dir.path());
}

// The body runs before _dir is destroyed, so QzFlash lets go of the path before the folder is
// deleted. The setting is static, so two of these objects alive at once would disturb each other.
ProgramFolder::~ProgramFolder() {
    QzFlash::setProgramFolder(QString());
}

QString ProgramFolder::testProduct() {
    QFile f(QStringLiteral(FLASH_TEST_DATA "/flash.qdx"));
    f.open(QIODevice::ReadOnly);
    // The replacement needs this exact attribute text; if the data file spells it differently, the
    // product comes back unchanged and TCP is searched too.
    return QString::fromLatin1(f.readAll())
        .replace(QStringLiteral("Interfaces=\"Usb Tcp\""), QStringLiteral("Interfaces=\"Usb\""));
}

void readTestFirmware(FirmwareSet* set, const std::string& qdx) {
    XmlDoc doc;
    doc.readFile(FLASH_TEST_DATA "/" + qdx);
    set->readFromQdx(asDocNode(doc.getChild()), QStringLiteral(FLASH_TEST_DATA "/firmware/"));
}

// Relies on the order of the status values: those up to StatusInquiring count as unsettled. An
// empty device list gives true, so tests check the device count as well.
bool allSettled(const QzFlash& app) {
    for (FlashDevice* d : app.getDevices())
        if (d->getStatus() <= FlashDevice::StatusInquiring) return false;
    return true;
}

DemoFolder::DemoFolder() {
    const QDir demo(QStringLiteral(FLASH_DEMO_DIR));
    QDir().mkpath(_dir.filePath(QStringLiteral("firmware")));
    // EXPECT, because ASSERT can't be used in a constructor: a failed copy is recorded with its
    // name and the loop goes on.
    for (const QString& name :
         {QStringLiteral("flashtool"), QStringLiteral("flashdemo.qdx"),
          QStringLiteral("firmware/demo_core.bin"), QStringLiteral("firmware/demo_io.bin")})
        EXPECT_TRUE(QFile::copy(demo.filePath(name), _dir.filePath(name))) << name.toStdString();
    QFile(_dir.filePath(QStringLiteral("flashtool")))
        .setPermissions(QFileDevice::ExeOwner | QFileDevice::ReadOwner);
}

FlashtoolRun runFlashtool(const QString& folder, const QStringList& args, int deadlineMs) {
    FlashtoolRun run;
    QProcess program;
    program.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the program open its windows on a machine without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QDir(folder).filePath(QStringLiteral("flashtool")), args);
    // Also false when the program couldn't be started, so callers look at ended before they trust
    // the exit code.
    run.ended = program.waitForFinished(deadlineMs);
    if (!run.ended) {
        program.kill();
        program.waitForFinished();
    }
    // A killed or crashed program has no exit code of its own and reports -1.
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.output = QString::fromLocal8Bit(program.readAllStandardOutput());
    run.errors = QString::fromLocal8Bit(program.readAllStandardError());
    QFile log(QDir(folder).filePath(QStringLiteral("flashtool.log")));
    if (log.open(QIODevice::ReadOnly)) run.log = QString::fromLatin1(log.readAll());
    return run;
}

/*
 * Tests the firmware dialog at two levels. The first group runs it against a fake controller that
 * answers the hardware and firmware types, while the tests themselves supply version and product
 * texts, progress and confirmations, so each state can be reached step by step. The last two tests
 * run the same dialog through a real server process on its simulator. In both, the firmware files
 * must be on disk before the dialog reads the product, and the dialog is wired after that, since
 * wiring sends the first questions.
 */
#include "client/maintenance/miniflasher.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWidget>
#include <cstring>
#include <regex>

#include "base/testkit/loopback.h"
#include "client/maintenance/tests/maintenancetest.h"
#include "flash/core/qzflasher.h"
#include "util/docnode.h"
#include "util/led.h"
#include "util/tests/guitest.h"

namespace {

using Lines = std::vector<std::string>;

// The upload address works both ways: a SET on it starts one file, and acknowledgements on it
// bring progress (0 to 100), -3 for a file confirmed or -1 for a refusal. The data enable is set
// to 0 before an upload and back to 1 after a successful one.
constexpr int kHwType = 359, kFwType = 396, kMiniFlash = 4323, kDataEnable = 326;

// A file the firmware reader takes: its version and product behind their markers.
QByteArray firmware(const char* version, const char* product) {
    // The zero bytes end the two texts, and the 40 bytes behind them are mere filling.
    return QByteArray("DspVersion:") + version + '\0' + "DspProduct:" + product + '\0' +
           QByteArray(40, '\x5A');
}

// No group is given, so all files made here fall into the one unnamed group.
std::string fileElement(const char* name, const char* target, int flash, int ver, int prd) {
    return std::string("<File Name=\"") + name + "\" Target=\"" + target + "\" AddrFlash=\"" +
           std::to_string(flash) + "\" AddrVer=\"" + std::to_string(ver) + "\" AddrPrd=\"" +
           std::to_string(prd) + "\"/>";
}

// The answer words of a text: four characters a word, lowest byte first, 0 behind.
std::vector<int32_t> answerWords(const QByteArray& text) {
    QByteArray b = text;
    // Seven words hold 28 bytes. A shorter text is filled up with zeros, a longer one is cut by
    // the copy below, and one of exactly 28 has no zero behind it. "2026.3" becomes 0x36323032,
    // 0x0000332E and five zero words.
    b.append(QByteArray(28 - std::min(28, b.size()), '\0'));
    std::vector<int32_t> w(7);
    std::memcpy(w.data(), b.constData(), 28);
    return w;
}

// The usual order in a test is writeFirmware, silence, load, connectNow and then report. Silencing
// has to come before connectNow, or the fake controller could answer a question that the test
// wants to answer itself.
class MiniFlasherOnline : public MaintenanceTest {
protected:
    // Reads a product of variant 0x1234 with files and, for variant 0x2222, other.
    void load(const std::string& files, const std::string& other = std::string()) {
        // Two variants let a test change the hardware type later and see the other list of files.
        const std::string spec =
            "<Productspec Code=\"0x77\"><Controller>"
            "<Variant Code=\"0x1234\" Revision=\"0\" Caption=\"Demo\" Path=\".\">" +
            files + "</Variant><Variant Code=\"0x2222\" Revision=\"0\" Caption=\"B\" Path=\".\">" +
            other + "</Variant></Controller></Productspec>";
        doc.setContent(spec, "flash.qdx");
        flasher = std::make_unique<MiniFlasher>(&window);
        // Laid out as the client's dialog holds it, so the details open the window.
        (new QVBoxLayout(&window))->addWidget(flasher->widget);
        // An empty text means no error. A listed file that is missing is no error here; it shows
        // up later in the status.
        EXPECT_EQ(flasher->readFirmwareFiles(asDocNode(doc.getChild()), folder + "/firmware/"), "");
        window.resize(380, 300);
        window.show();
    }
    // Wires the dialog to the client; the controller reports the types at once.
    void connectNow() {
        // This value selects the first variant of the product in load.
        fake.setReply(kHwType, testkit::FakeController::Reply::Value, 0x1234);
        fake.setReply(kFwType, testkit::FakeController::Reply::Value, 0);
        flasher->makeConnections(&client, true, ClientHarness::sendTelegramSlot,
                                 ClientHarness::sendSlot, ClientHarness::ackSignal,
                                 ClientHarness::connectedSignal, QString());
        // Rows appear once the types are known. The second condition ends the wait for a variant
        // that lists no files; tests that need rows assert their number afterwards.
        ASSERT_TRUE(guitest::waitUntil([&] { return !flasher->getRows().empty() || done(); }));
    }
    bool done() {
        return flasher->getFlasher()->hardwareTypeKnown && flasher->getFlasher()->firmwareTypeKnown;
    }
    // The device reports text at address, one word per index.
    void report(int address, const QByteArray& text) {
        // All seven indexes are sent, so a short text also overwrites the rest of a longer one
        // reported before.
        const std::vector<int32_t> w = answerWords(text);
        for (int i = 0; i < 7; ++i) ack(address, i, w[size_t(i)]);
    }
    void writeFirmware(const char* name, const char* version, const char* product) {
        QDir().mkpath(folder + "/firmware");
        writeFile(QStringLiteral("firmware/") + name, firmware(version, product));
    }
    // Observers ask; only the test answers.
    void silence(std::initializer_list<int> addresses) {
        // The questions still reach the controller and can be counted, but bring no answer by
        // themselves.
        for (int a : addresses) fake.setReply(a, testkit::FakeController::Reply::Silent);
    }
    QString statusText() const { return flasher->getStatusLabel()->text(); }

    // Members are destroyed in reverse order, so the flasher goes before the window it was built
    // on and the document it was read from.
    Doc doc;
    QWidget window;
    std::unique_ptr<MiniFlasher> flasher;
};

}  // namespace

// Without files there is nothing to compare, so the dialog must stay quiet on the wire and give no
// verdict that the client could act on.
TEST_F(MiniFlasherOnline, AProductWithoutFirmwareFilesAsksNothingAndStaysYetUnknownWithUpdateOff) {
    load("");
    QSignalSpy complete(flasher.get(), &MiniFlasher::versionComplete);
    flasher->makeConnections(&client, true, ClientHarness::sendTelegramSlot,
                             ClientHarness::sendSlot, ClientHarness::ackSignal,
                             ClientHarness::connectedSignal, QString());
    // Its product need not serve the flash parameters; a reconnection asks nothing either.
    EXPECT_EQ(sets(true), Lines{});
    // The signal stands in for a reconnection, the other moment at which questions could be sent.
    emit client.clientConnected();
    EXPECT_EQ(sets(true), Lines{});
    EXPECT_FALSE(flasher->hasFirmwareFiles());
    EXPECT_TRUE(flasher->getRows().empty());
    EXPECT_EQ(flasher->status(), MiniFlasher::StatusYetUnknown);
    EXPECT_EQ(statusText(), "Yet unknown");
    EXPECT_FALSE(flasher->getUpdateButton()->isEnabled());
    EXPECT_EQ(complete.count(), 0);
}

TEST_F(MiniFlasherOnline, WithFirmwareFilesItAsksForTheTypesAndTheFilesWordsOnly) {
    writeFirmware("a.bin", "2026.3", "demo_a");
    silence({0x1401, 0x1402});
    load(fileElement("a.bin", "Main", 369, 0x1401, 0x1402));
    connectNow();
    ASSERT_EQ(flasher->getRows().size(), 1u);
    // Whatever else the flasher names (403 to 406, 15, 414, 325, 4323) is not asked:
    // many products do not serve it, and nothing here needs it.
    Lines asked;
    int words = 0;
    // 5121 and 5122 are 0x1401 and 0x1402, the version and product addresses of the file. Their
    // words are counted apart, seven each and so 14, which leaves the other questions to be
    // compared exactly and in order.
    for (const std::string& line : sets(true)) {
        if (line.rfind("GET 5121,", 0) == 0 || line.rfind("GET 5122,", 0) == 0)
            ++words;
        else
            asked.push_back(line);
    }
    EXPECT_EQ(asked, (Lines{"GET 1656,0", "GET 326,0", "GET 396,0", "GET 359,0"}));
    EXPECT_EQ(words, 14);
}

// Only a.bin is written, though the product lists b.bin too. One missing file is enough to block
// the update, even while the box of the file that is there stays checked.
TEST_F(MiniFlasherOnline, AListedFileMissingMakesTheSetIncompleteAndItsBoxUnusable) {
    writeFirmware("a.bin", "2026.3", "demo_a");
    silence({0x1401, 0x1402, 0x1403, 0x1404});
    load(fileElement("a.bin", "Main", 369, 0x1401, 0x1402) +
         fileElement("b.bin", "Aux", 370, 0x1403, 0x1404));
    connectNow();
    ASSERT_EQ(flasher->getRows().size(), 2u);
    const MiniFlasher::FlashFile& a = *flasher->getRows()[0];
    const MiniFlasher::FlashFile& b = *flasher->getRows()[1];
    EXPECT_EQ(flasher->status(), MiniFlasher::StatusError);
    EXPECT_EQ(statusText(), "Firmware files incomplete");
    EXPECT_EQ(flasher->getLed()->getColor(), Led::red);
    EXPECT_EQ(b.availableLabel->text(), "Available: missing");
    EXPECT_FALSE(b.check->isChecked());
    EXPECT_FALSE(b.check->isEnabled());
    EXPECT_EQ(a.availableLabel->text(), "Available: 2026.3");
    EXPECT_TRUE(a.check->isChecked());
    EXPECT_FALSE(flasher->getUpdateButton()->isEnabled()) << "not in status 6";
    // Later answers do not talk the error away.
    report(0x1402, "demo_a");
    // The row of a.bin gets its own verdict, while the status for the whole set keeps the error.
    report(0x1401, "2026.3");
    EXPECT_EQ(a.stateLabel->text(), "Up to date");
    EXPECT_EQ(flasher->status(), MiniFlasher::StatusError);
    // Nor does opening the dialog again.
    window.hide();
    // Showing the window again normally starts a fresh comparison, which must not clear this
    // error.
    window.show();
    EXPECT_EQ(flasher->status(), MiniFlasher::StatusError);
    EXPECT_EQ(statusText(), "Firmware files incomplete");
}

// versionComplete is sent at the first verdict only. Opening the dialog while that verdict is
// still due must not use it up.
TEST_F(MiniFlasherOnline, OpenedBeforeTheFirstVerdictTheClientStillHearsOfIt) {
    writeFirmware("a.bin", "2026.3", "demo_a");
    silence({0x1401, 0x1402});
    load(fileElement("a.bin", "Main", 369, 0x1401, 0x1402));
    connectNow();
    ASSERT_EQ(flasher->getRows().size(), 1u);
    ASSERT_EQ(flasher->status(), MiniFlasher::StatusYetUnknown);
    window.hide();
    window.show();
    QSignalSpy verdicts(flasher.get(), &MiniFlasher::versionComplete);
    // The product goes first and the version last, so that the verdict falls with both known.
    report(0x1402, "demo_a");
    report(0x1401, "2026.2");
    EXPECT_EQ(flasher->status(), MiniFlasher::StatusMismatch);
    EXPECT_EQ(verdicts.count(), 1) << "the client warns of the mismatch";
}

// The cases run on one row without a reset, so each answer must fully replace the one before. They
// show that product codes compare without regard to case, that "N/A" passes as product, and that a
// newer version on the device is a mismatch just as an older one is.
TEST_F(MiniFlasherOnline, AnswerWordsAreReadUpToTheirEndAndComparedWithTheFile) {
    writeFirmware("a.bin", "2026.3", "demo_a");
    silence({0x1401, 0x1402});
    load(fileElement("a.bin", "Main", 369, 0x1401, 0x1402));
    connectNow();
    ASSERT_EQ(flasher->getRows().size(), 1u);
    const MiniFlasher::FlashFile& row = *flasher->getRows()[0];
    EXPECT_EQ(row.flashedLabel->text(), "Yet unknown");
    const QByteArray longVersion = "V2026.30 built on the 1st of";
    // The length matters: at 28 characters all seven words are full, and reading has to stop
    // without a zero byte.
    ASSERT_EQ(longVersion.size(), 28);
    const struct {
        QByteArray product, version;
        const char *flashed, *state;
        int status;
    } cases[] = {
        {"demo_a", "2026.3", "Flashed: 2026.3", "Up to date", MiniFlasher::StatusUpToDate},
        {"DEMO_A", "2026.2", "Flashed: 2026.2", "Outdated", MiniFlasher::StatusMismatch},
        {"N/A", "2026.3", "Flashed: 2026.3", "Up to date", MiniFlasher::StatusUpToDate},
        {"demo_a", longVersion, "Flashed: V2026.30 built on the 1st of", "Newer",
         MiniFlasher::StatusMismatch},
        {"demo_a",
         "\xFF"
         "2026",
         "Flashed: ", "Unknown", MiniFlasher::StatusUnknown},
        {"other", "2026.3", "Product codes don't match: demo_a vs. other", "Unknown",
         MiniFlasher::StatusUnknown},
    };
    // The byte 0xFF ends a text as well, so "2026" behind it is not read and the version stays
    // empty. With a wrong product, the label names both codes instead of the version, file first
    // and device second.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.flashed);
        report(0x1402, k.product);
        report(0x1401, k.version);
        EXPECT_EQ(row.flashedLabel->text(), k.flashed);
        EXPECT_EQ(row.stateLabel->text(), k.state);
        EXPECT_EQ(flasher->status(), k.status);
    }
    EXPECT_TRUE(flasher->checkUpToDate()) << "unknown is no mismatch";
    report(0x1402, "demo_a");
    report(0x1401, "2026.2");
    EXPECT_FALSE(flasher->checkUpToDate());
}

// Starts each test from a mismatch with both boxes checked, so Update can be clicked at once.
class MiniFlasherUpload : public MiniFlasherOnline {
protected:
    // Two outdated files ready to go.
    void SetUp() override {
        MiniFlasherOnline::SetUp();
        writeFirmware("a.bin", "2026.3", "demo_a");
        writeFirmware("b.bin", "2026.3", "demo_b");
        // The upload address is silenced too, which leaves progress and confirmation to the test.
        silence({0x1401, 0x1402, 0x1403, 0x1404, kMiniFlash});
        load(fileElement("a.bin", "Main", 369, 0x1401, 0x1402) +
             fileElement("b.bin", "Aux", 370, 0x1403, 0x1404));
        connectNow();
        ASSERT_EQ(flasher->getRows().size(), 2u);
        // "N/A" lets the product check pass, so the older version alone decides: 2026.1 against
        // 2026.3 is outdated in both rows.
        for (int a : {0x1402, 0x1404}) report(a, "N/A");
        for (int a : {0x1401, 0x1403}) report(a, "2026.1");
        ASSERT_EQ(flasher->status(), MiniFlasher::StatusMismatch);
        ASSERT_TRUE(flasher->getUpdateButton()->isEnabled());
        // sets() hands out what came since its last call. Calling it here drops the traffic of the
        // setup, so the tests see only their own SETs.
        sets();
    }
    // The flash address of each file sent on the mini-flash address.
    std::vector<int> filesSent() {
        // The second data word of the SET carries the AddrFlash of the file. The list covers the
        // whole test, as setsTo reads everything received and is not emptied by sets().
        std::vector<int> out;
        for (const UcTelegram& t : setsTo(kMiniFlash)) out.push_back(t.Data[1]);
        return out;
    }
};

// Follows two files from the click to the end. The second SET may go out only after -3 for the
// first, and the status may change only after -3 for the second.
TEST_F(MiniFlasherUpload, TheUploadEndsOnlyWhenTheDeviceConfirmedEveryFile) {
    // This key combination opens the details, which the screenshots below are to show.
    QTest::keyClick(flasher->widget, Qt::Key_F9, Qt::ControlModifier);
    EXPECT_FALSE(flasher->getDetails()->isHidden());
    click(flasher->getUpdateButton());
    EXPECT_EQ(flasher->status(), MiniFlasher::StatusUploading);
    EXPECT_FALSE(flasher->getUpdateButton()->isEnabled());
    ASSERT_TRUE(waitSets(kMiniFlash, 1));
    EXPECT_EQ(filesSent(), std::vector<int>{369});
    // The bar runs to 1000 over all files together and already stands above zero when the first
    // file goes out.
    EXPECT_EQ(flasher->getProgressBar()->value(), 50);
    EXPECT_FALSE(flasher->getProgressBar()->isHidden());
    EXPECT_TRUE(guitest::saveScreenshot(&window, QStringLiteral("miniflasher-uploading")));
    EXPECT_TRUE(guitest::textFitProblems(&window).isEmpty())
        << qPrintable(guitest::textFitProblems(&window).join('\n'));
    ack(kMiniFlash, 0, 50);
    EXPECT_EQ(flasher->getProgressBar()->value(), 320);
    // As a controller does, the device reports what it has flashed before it confirms.
    report(0x1402, "demo_a");
    // The rows follow the device's reports even during an upload: the first is up to date while
    // the second still waits.
    report(0x1401, "2026.3");
    EXPECT_EQ(flasher->getRows()[0]->stateLabel->text(), "Up to date");
    EXPECT_EQ(flasher->getRows()[1]->stateLabel->text(), "Outdated");
    ack(kMiniFlash, 0, -3);
    ASSERT_TRUE(waitSets(kMiniFlash, 2));
    EXPECT_EQ(filesSent(), (std::vector<int>{369, 370}));
    // 100 on the last file fills the bar but is only progress.
    ack(kMiniFlash, 0, 100);
    EXPECT_EQ(flasher->getProgressBar()->value(), 1000);
    EXPECT_EQ(flasher->status(), MiniFlasher::StatusUploading) << "100 % before the last -3";
    report(0x1404, "demo_b");
    report(0x1403, "2026.3");
    ack(kMiniFlash, 0, -3);
    EXPECT_EQ(flasher->status(), MiniFlasher::StatusUpdated);
    EXPECT_EQ(statusText(), "Update successful; please restart device");
    EXPECT_EQ(flasher->getLed()->getColor(), Led::green);
    // The order is the point here: data off before the first file, data on after the last
    // confirmation, and the two uploads in between.
    const Lines s = sets();
    EXPECT_EQ(s.front(), std::to_string(kDataEnable) + ",0=0");
    EXPECT_EQ(s.back(), std::to_string(kDataEnable) + ",0=1");
    EXPECT_EQ(setsTo(kMiniFlash).size(), 2u);
    for (const auto& row : flasher->getRows()) {
        EXPECT_EQ(row->stateLabel->text(), "Up to date");
        EXPECT_EQ(row->flashedLabel->text(), "Flashed: 2026.3");
    }
    EXPECT_TRUE(guitest::saveScreenshot(&window, QStringLiteral("miniflasher-done")));
    EXPECT_TRUE(guitest::textFitProblems(&window).isEmpty())
        << qPrintable(guitest::textFitProblems(&window).join('\n'));
}

// A finished update must not freeze the rows, since the device's content can change while the
// dialog is closed. Showing the window therefore throws the old answers away and asks anew.
TEST_F(MiniFlasherUpload, EachOpeningAsksTheDeviceAgainAndComparesAfresh) {
    click(flasher->getUpdateButton());
    // The confirmations alone complete the update; no version is reported in this loop.
    for (int n : {1, 2}) {
        ASSERT_TRUE(waitSets(kMiniFlash, n));
        ack(kMiniFlash, 0, -3);
    }
    ASSERT_EQ(flasher->status(), MiniFlasher::StatusUpdated);
    window.hide();
    // Meanwhile another file went to the first target through the firmware upload.
    const size_t asked = fake.received().size();
    QSignalSpy verdicts(flasher.get(), &MiniFlasher::versionComplete);
    window.show();
    EXPECT_EQ(flasher->status(), MiniFlasher::StatusYetUnknown);
    EXPECT_EQ(flasher->getRows()[0]->flashedLabel->text(), "Flashed: Reading ...");
    EXPECT_TRUE(guitest::waitUntil([&] {
        size_t gets = 0;
        const auto all = fake.received();
        // Two files with two addresses of seven words each make 28 questions. The range covers
        // 0x1401 to 0x1404, exactly the addresses of the setup.
        for (size_t i = asked; i < all.size(); ++i)
            if (all[i].OpCode == UC_GET && all[i].Addr >= 0x1401 && all[i].Addr <= 0x1404) ++gets;
        return gets >= 4 * 7;
    })) << "every word asked for again";
    report(0x1402, "demo_a");
    // A date in place of a version, padded with blanks. Against the file's 2026.3 it compares as
    // newer, which makes the whole set a mismatch again.
    report(0x1401, "2026/12/24,10:00:00     ");
    report(0x1404, "demo_b");
    report(0x1403, "2026.3");
    EXPECT_EQ(flasher->status(), MiniFlasher::StatusMismatch);
    EXPECT_EQ(flasher->getRows()[0]->stateLabel->text(), "Newer");
    EXPECT_EQ(flasher->getRows()[1]->stateLabel->text(), "Up to date");
    EXPECT_EQ(verdicts.count(), 0) << "the client warns only at the first verdict";
    // An opening during an upload leaves it alone.
    click(flasher->getUpdateButton());
    // A fresh comparison at this point would drop the running upload's state, so showing the
    // window must keep the status.
    ASSERT_EQ(flasher->status(), MiniFlasher::StatusUploading);
    window.hide();
    window.show();
    EXPECT_EQ(flasher->status(), MiniFlasher::StatusUploading);
}

// Three ways for an upload to fail, each with its own text. In each the error is final until a new
// upload is started, and the data enable stays off.
TEST_F(MiniFlasherUpload, RefusalReconnectionAndSilenceEndTheUploadInRed) {
    const struct {
        const char* what;
        const char* detail;
    } cases[] = {{"refusal", "The device refused the upload (-1)"},
                 {"reconnection", "Connection lost during the upload"},
                 {"silence", "Did not receive expected reply"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Only the silent case gets a short timeout. With 60 seconds, the other two can't end in
        // the timeout's error by mistake.
        flasher->setTimeoutMs(std::string(k.what) == "silence" ? 300 : 60000);
        // Back to a state from which Update may start.
        flasher->getFlasher()->includeAllFirmwareFiles(ProductSpec::IncludeAvailable);
        // The upload is started directly rather than by the button.
        flasher->flash();
        ASSERT_EQ(flasher->status(), MiniFlasher::StatusUploading);
        ack(kMiniFlash, 0, 40);  // progress restarts the wait
        if (std::string(k.what) == "refusal") ack(kMiniFlash, 0, -1);
        // A new connection during an upload is taken as the loss of the old one.
        if (std::string(k.what) == "reconnection") emit client.clientConnected();
        EXPECT_TRUE(
            guitest::waitUntil([&] { return flasher->status() == MiniFlasher::StatusError; }));
        EXPECT_EQ(statusText(), k.detail);
        EXPECT_EQ(flasher->getLed()->getColor(), Led::red);
        // Counted as valid, this -3 would move a failed upload on to the next file or to success.
        ack(kMiniFlash, 0, -3);
        EXPECT_EQ(flasher->status(), MiniFlasher::StatusError)
            << "a late confirmation changes nothing";
        // sets() was emptied by the case before, so these lines belong to this case alone.
        for (const std::string& line : sets())
            EXPECT_NE(line, std::to_string(kDataEnable) + ",0=1");
    }
}

// Update needs at least one checked file. Clicking takes both boxes away and gives the second
// back, so only flash address 370 may be sent, and a single -3 completes the update.
TEST_F(MiniFlasherUpload, TheBoxesChooseTheFilesAndUpdateNeedsOne) {
    const auto& rows = flasher->getRows();
    click(rows[0]->check);
    EXPECT_TRUE(flasher->getUpdateButton()->isEnabled());
    click(rows[1]->check);
    EXPECT_FALSE(flasher->getUpdateButton()->isEnabled());
    EXPECT_EQ(flasher->getFlasher()->numberOfFilesToFlash(), 0);
    click(rows[1]->check);
    EXPECT_TRUE(flasher->getUpdateButton()->isEnabled());
    click(flasher->getUpdateButton());
    ASSERT_TRUE(waitSets(kMiniFlash, 1));
    EXPECT_EQ(filesSent(), std::vector<int>{370});
    ack(kMiniFlash, 0, -3);
    EXPECT_EQ(flasher->status(), MiniFlasher::StatusUpdated);
}

// The caption names what a click will do, not the present state: "Hide" while the rows show and
// "Show" while they are folded.
TEST_F(MiniFlasherUpload, TheGroupButtonSaysWhatItDoesAndFoldsTheGroupsRows) {
    QTest::keyClick(flasher->widget, Qt::Key_F9, Qt::ControlModifier);
    const QList<QPushButton*> buttons = flasher->getDetails()->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1) << "one group, the unnamed one";
    QPushButton* fold = buttons[0];
    const auto& rows = flasher->getRows();
    const struct {
        const char* caption;
        bool rowsShown;
    } steps[] = {{"Hide", true}, {"Show", false}, {"Hide", true}};
    // Each step checks the state first and clicks afterwards, so the expected values describe the
    // state before the click.
    for (const auto& k : steps) {
        SCOPED_TRACE(k.caption);
        EXPECT_EQ(fold->text(), k.caption);
        for (const auto& r : rows) {
            EXPECT_EQ(r->check->isVisible(), k.rowsShown);
            EXPECT_EQ(r->flashedLabel->isVisible(), k.rowsShown);
        }
        // Above the first row, never wider than its caption needs.
        EXPECT_LT(fold->geometry().bottom(),
                  rows[0]->nameLabel->mapTo(flasher->getDetails(), QPoint(0, 0)).y() + 1);
        // A layout could stretch the button over the whole row; its size hint is the upper limit.
        EXPECT_LE(fold->width(), fold->sizeHint().width());
        click(fold);
    }
    EXPECT_EQ(sets(), Lines{}) << "folding touches no device value";
}

// The file list depends on the hardware type. When the type changes, the rows must change with it,
// and the status must then rest on the new file alone.
TEST_F(MiniFlasherOnline, RowsFollowTheListTheFlasherRebuildsForAnotherHardwareType) {
    writeFirmware("a.bin", "2026.3", "demo_a");
    writeFirmware("c.bin", "2026.3", "demo_c");
    silence({0x1401, 0x1402, 0x1405, 0x1406});
    load(fileElement("a.bin", "Main", 369, 0x1401, 0x1402),
         fileElement("c.bin", "Other", 372, 0x1405, 0x1406));
    connectNow();
    ASSERT_EQ(flasher->getRows().size(), 1u);
    EXPECT_EQ(flasher->getRows()[0]->file.fileName, "a.bin");
    // The second answer replaces 0x1234 by the code of the other variant.
    ack(kHwType, 0, 0x2222);
    ASSERT_EQ(flasher->getRows().size(), 1u);
    // Taken only now, when the first row stands for c.bin and no longer for a.bin.
    const MiniFlasher::FlashFile& row = *flasher->getRows()[0];
    EXPECT_EQ(row.file.fileName, "c.bin");
    EXPECT_EQ(row.check->text(), "Other");
    report(0x1406, "demo_c");
    report(0x1405, "2026.3");
    EXPECT_EQ(row.stateLabel->text(), "Up to date");
    EXPECT_EQ(flasher->status(), MiniFlasher::StatusUpToDate);
}

// The core product lists no firmware for its variant, so the test puts two files into the text.
// Server and dialog then get the same text.
TEST_F(ServerMaintenanceTest, TheMiniFlasherUploadsTwoFilesThroughTheServer) {
    port = testkit::freePort();
    std::string spec = productOn("core", port);
    spec = std::regex_replace(spec,
                              std::regex("<Variant Code=\"0x7E00\" Caption=\"Core controller\"/>"),
                              "<Variant Code=\"0x7E00\" Caption=\"Core controller\" Path=\".\">" +
                                  fileElement("a.bin", "Main", 369, 24577, 24578) +
                                  fileElement("b.bin", "Aux", 370, 24580, 24581) + "</Variant>");
    // A replacement without a match leaves the text as it was and raises no error, so this catches
    // a product whose variant line has changed.
    ASSERT_NE(spec.find("a.bin"), std::string::npos);
    startServer("flash.qdx", spec);
    QDir().mkpath(folder + "/firmware");
    for (const char* name : {"a.bin", "b.bin"}) {
        QFile f(folder + "/firmware/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(firmware("2026.3", "demo"));
    }
    Doc doc;
    doc.setContent(spec, "flash.qdx");
    QWidget window;
    MiniFlasher flasher(&window);
    EXPECT_EQ(flasher.readFirmwareFiles(asDocNode(doc.getChild()), folder + "/firmware/"), "");
    wire(flasher);
    // The server's rows read 0: an empty version, which compares as unknown.
    ASSERT_TRUE(
        guitest::waitUntil([&] { return flasher.status() == MiniFlasher::StatusUnknown; }, 60000))
        << flasher.status() << server.output();
    ASSERT_EQ(flasher.getRows().size(), 2u);
    // An unknown version is no obstacle: the update may start from this status too.
    QTest::mouseClick(flasher.getUpdateButton(), Qt::LeftButton);
    ASSERT_TRUE(
        guitest::waitUntil([&] { return flasher.status() == MiniFlasher::StatusUpdated; }, 60000))
        << flasher.status() << server.output();
    EXPECT_EQ(flasher.getProgressBar()->value(), 1000);
}

// Here the simulated controller already holds firmware. The files offered are copies of the
// product's own with a later version or date, so both rows must go from outdated to up to date.
TEST_F(ServerMaintenanceTest, OnTheFlasherTheMiniFlasherBringsTheControllerUpToNewerFiles) {
    port = testkit::freePort();
    const std::string spec = productOn("flasher", port);
    // Where the server and the client find the product's files, as in the run folder:
    // newer ones than the controller's, their version (DSP) or date (FPGA) moved on.
    const QString firmware = QString::fromStdString(server.folder()) + "/firmware/";
    QDir().mkpath(firmware);
    const struct {
        const char *name, *from, *to;
    } files[] = {{"generic_dsp1.ldr", "DspVersion:2026.11", "DspVersion:2026.12"},
                 {"quarn_appl.bit", "2026/11/02", "2026/12/24"}};
    for (const auto& f : files) {
        QFile shipped(QStringLiteral(PRODUCTS_DIR "/flasher/firmware/") + f.name);
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
        QByteArray bytes = shipped.readAll();
        // Without this check, a product with new files would be copied unchanged and the test
        // would fail only later, at the wait for a mismatch.
        ASSERT_TRUE(bytes.contains(f.from));
        // Old and new text have the same length, so nothing behind them moves within the file.
        bytes.replace(f.from, f.to);
        QFile newer(firmware + f.name);
        ASSERT_TRUE(newer.open(QIODevice::WriteOnly));
        // The file closes at the end of each round, so its bytes are written before the server
        // starts.
        newer.write(bytes);
    }
    startServer("flasher.qdx", spec);
    Doc doc;
    doc.setContent(spec, "flasher.qdx");
    QWidget window;
    MiniFlasher flasher(&window);
    (new QVBoxLayout(&window))->addWidget(flasher.widget);
    EXPECT_EQ(flasher.readFirmwareFiles(asDocNode(doc.getChild()), firmware), "");
    window.show();
    // Opens the details, so that the last screenshot and the text check include the rows.
    QTest::keyClick(flasher.widget, Qt::Key_F9, Qt::ControlModifier);
    wire(flasher);
    ASSERT_TRUE(
        guitest::waitUntil([&] { return flasher.status() == MiniFlasher::StatusMismatch; }, 60000))
        << flasher.status() << server.output();
    ASSERT_EQ(flasher.getRows().size(), 2u);
    const struct {
        const char *before, *after;
    } rows[] = {{"Flashed: 2026.11", "Flashed: 2026.12"},
                {"Flashed: 2026/11/02,09:30:00", "Flashed: 2026/12/24,09:30:00"}};
    // In the second row only the date moves on; the time 09:30:00 comes from the unchanged part of
    // the file.
    for (size_t r = 0; r < 2; ++r) {
        EXPECT_EQ(flasher.getRows()[r]->stateLabel->text(), "Outdated");
        EXPECT_EQ(flasher.getRows()[r]->flashedLabel->text(), rows[r].before);
    }
    QTest::mouseClick(flasher.getUpdateButton(), Qt::LeftButton);
    ASSERT_TRUE(
        guitest::waitUntil([&] { return flasher.status() == MiniFlasher::StatusUpdated; }, 60000))
        << flasher.status() << server.output();
    // The labels have to show the new versions without the dialog being opened again.
    for (size_t r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(flasher.getRows()[r]->flashedLabel->text(), rows[r].after);
        EXPECT_EQ(flasher.getRows()[r]->stateLabel->text(), "Up to date");
    }
    // Fits the window to the longer texts, but keeps it at least 380 wide.
    window.resize(window.sizeHint().expandedTo(QSize(380, 0)));
    EXPECT_TRUE(guitest::saveScreenshot(&window, QStringLiteral("miniflasher-flasher-done")));
    EXPECT_TRUE(guitest::textFitProblems(&window).isEmpty())
        << qPrintable(guitest::textFitProblems(&window).join('\n'));
}

// The main window, the search and the recording against the scripted library.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <csignal>
#include <fstream>
#include <iterator>

#include "base/tdc56.h"
#include "base/testkit/wait.h"
#include "timetag/stampmerge/mergethread.h"
#include "timetag/stampmerge/rmtdev.h"
#include "timetag/tests/stampmerge/fakechronolib.h"
#include "timetag/tests/stampmerge/smtestutil.h"
#include "util/led.h"
#include "util/tests/guitest.h"

namespace {

using guitest::waitUntil;

// A missing file reads as an empty string, so the tests check sizes or exact contents where it
// matters that the file exists.
std::string slurp(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads the colour that the path check put into the palette. Naming the active group makes the
// result independent of whether the window has the focus.
QColor background(QLineEdit* e) {
    return e->palette().color(QPalette::Active, e->backgroundRole());
}

// One encoded block of events as a device sends it.
std::vector<uint8_t> block(Tdc56Instance* enc, std::vector<PpTimest> events) {
    // Room for the encoder's output: 16 bytes plus 12 per event, so one event gets 28 bytes,
    // passed on as a capacity of 7 words. The vector is cut afterwards to the words really
    // written, 4 bytes each.
    std::vector<uint8_t> bytes(16 + events.size() * 12);
    int n = static_cast<int>(events.size());
    int words = tdc56Encode60b(enc, events.data(), &n, bytes.data(), int(bytes.size() / 4));
    bytes.resize(size_t(words) * 4);
    return bytes;
}

// Fixture for the main window. Each test holds its window in a local variable, so the window is
// gone, and has disconnected its devices, before `TearDown()` clears the fake library.
class Window : public ::testing::Test {
protected:
    void SetUp() override { fakelib::reset(); }
    void TearDown() override {
        // The encoders are plain handles that the vector does not free, so they are released here.
        for (Tdc56Instance* e : encoders) tdc56DeInit(e);
        fakelib::reset();
    }
    // Sends events of device devNo as one block in words.
    void send(int devNo, std::vector<PpTimest> events) {
        while (encoders.size() <= size_t(devNo)) encoders.push_back(tdc56Init());
        // Each device keeps one encoder for the whole test, so its successive blocks form one
        // continuous stream.
        std::vector<uint8_t> b = block(encoders[size_t(devNo)], std::move(events));
        // A positive count means 32-bit words. Tests that pass a negative count deliver that many
        // bytes instead.
        ASSERT_TRUE(fakelib::deliver(devNo, int(b.size() / 4), b.data()));
    }
    // Two devices, binary output into the scratch folder, temporary folder there.
    std::unique_ptr<StampMerge> recordingWindow(bool text, bool bin) {
        // The order of these calls gives the device numbers 0 and 1 that the tests use.
        fakelib::addDevice(1, 9, "1111-1111", 1);
        fakelib::addDevice(1, 9, "2222-2222", 2);
        auto w = session.open();
        // All paths point into the session's scratch folder, so the tests can list what was left
        // there. The boxes are set last and decide which outputs a recording will have.
        w->tmpEdit->setText(session.scratch());
        w->ascEdit->setText(session.scratch() + "/out.txt");
        w->binEdit->setText(session.scratch() + "/out.bin");
        w->ascBox->setChecked(text);
        w->binBox->setChecked(bin);
        return w;
    }

    smtest::Session session;
    std::vector<Tdc56Instance*> encoders;
};

TEST_F(Window, AFreshUserSeesTheDefaultsAndEscapeStoresThem) {
    auto w = session.open();
    EXPECT_EQ(w->windowTitle(), "Murek - Tolvo Record & Merge Tool");
    EXPECT_EQ(w->ascEdit->text(), session.home() + "/timestamps.txt");
    EXPECT_EQ(w->binEdit->text(), session.home() + "/timestamps.bin");
    EXPECT_EQ(w->tmpEdit->text(), QDir::toNativeSeparators(QDir::tempPath()));
    EXPECT_EQ(background(w->ascEdit), QColor("white"));
    EXPECT_FALSE(QFile::exists(session.home() + "/timestamps.txt"));  // the probe left nothing
    EXPECT_EQ(fakelib::callCount("UL_initTrace"), 0);
    EXPECT_FALSE(fakelib::state().allowSim);

    // No device.
    auto* none = w->findChild<QLabel*>("noDevices");
    // The label is found by its object name. The check is an ASSERT because the pointer is used
    // right after.
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->text(), "-- No Devices Found --");
    EXPECT_EQ(w->stateLabel->text(), "Idle");
    EXPECT_EQ(w->stateLed->getColor(), Led::off);
    EXPECT_FALSE(w->startButton->isEnabled());  // nothing to record
    EXPECT_FALSE(w->stopButton->isEnabled());
    EXPECT_FALSE(w->progress->isVisible());
    smtest::expectShownWhole(w.get(), "stampmerge-idle");

    // Escape closes the window like a normal exit, and that is when the paths are stored. The
    // settings read below lie in the session's scratch folder, not in the user's own.
    QTest::keyClick(w.get(), Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
    QSettings s(QSettings::UserScope, "Korvane", "Murek");
    EXPECT_EQ(s.value("pathNameAsc").toString(), session.home() + "/timestamps.txt");
    EXPECT_EQ(s.value("pathNameBin").toString(), session.home() + "/timestamps.bin");
    EXPECT_EQ(s.value("pathNameTmp").toString(), QDir::toNativeSeparators(QDir::tempPath()));
}

TEST_F(Window, PathsThatCannotBeWrittenShowRed) {
    auto w = session.open();
    w->tmpEdit->clear();
    // Typed key by key like a user's edit: the colour has to follow the text without Enter or a
    // click elsewhere.
    QTest::keyClicks(w->tmpEdit, session.scratch() + "/missing");
    EXPECT_EQ(background(w->tmpEdit), QColor("red"));
    w->tmpEdit->clear();
    QTest::keyClicks(w->tmpEdit, session.scratch());
    EXPECT_EQ(background(w->tmpEdit), QColor("white"));
    w->ascEdit->clear();
    QTest::keyClicks(w->ascEdit, session.scratch() + "/missing/out.txt");
    EXPECT_EQ(background(w->ascEdit), QColor("red"));
    // To learn whether a folder can be written, the window creates a file there. None of these may
    // stay behind.
    EXPECT_TRUE(QDir(session.scratch()).entryList({"murek-test*"}).isEmpty());
}

TEST_F(Window, ALibraryFailureShowsTheErrorBoxAndCloseEndsTheWindow) {
    fakelib::state().failures["TDC_discover"] = 1;
    auto w = session.open();
    ASSERT_EQ(session.boxes.size(), 1u);
    EXPECT_EQ(session.boxes[0].title, "Error");
    EXPECT_EQ(session.boxes[0].text, "TDC_discover returned \"Receive timed out\"");
    EXPECT_EQ(session.boxes[0].choices, (QStringList{"OK", "Close"}));
    EXPECT_NE(w->findChild<QLabel*>("noDevices"), nullptr);
    EXPECT_EQ(w->state(), StampMerge::Idle);

    // `checkRc()` returns whether to go on. Code 0 is true without a box, and an error is true if
    // the user answers OK and false on Close, which also closes the window. Without a function
    // name the text starts with "Chronolib Error".
    EXPECT_TRUE(w->checkRc(0, "x"));
    EXPECT_EQ(session.boxes.size(), 1u);
    EXPECT_TRUE(w->checkRc(10));
    EXPECT_EQ(session.boxes.back().text,
              "Chronolib Error \"Parameter in function call is out of range\"");
    session.answer = QMessageBox::Close;
    EXPECT_FALSE(w->checkRc(1, "TDC_discover"));
    EXPECT_FALSE(w->isVisible());
}

TEST_F(Window, TheSearchKeepsTheDevicesThatConnectInTheirOrder) {
    fakelib::addDevice(1, 9, "1111-1111", 11);
    fakelib::addDevice(1, 9, "2222-2222", 22).markers = 0;
    fakelib::addDevice(3, 5, "3333-3333", 33);
    // Device 1 connects, then refuses its setup: it is disconnected again.
    fakelib::state().failures["TDC_getMarkersEnabled#1"] = 1;
    auto w = session.open(true);
    EXPECT_TRUE(fakelib::state().allowSim);
    ASSERT_EQ(StampMerge::_devs.size(), 2u);
    EXPECT_EQ(StampMerge::_devs[0]->devNo, 0u);
    // `devNo` stays the library's number while `mergeIndex` counts only the devices kept. With
    // device 1 dropped, device 2 gets merge index 1 and the merged channel numbers have no gap.
    EXPECT_EQ(StampMerge::_devs[1]->devNo, 2u);
    EXPECT_EQ(StampMerge::_devs[0]->mergeIndex, 0);
    EXPECT_EQ(StampMerge::_devs[1]->mergeIndex, 1);
    EXPECT_EQ(StampMerge::_devMap.count(1), 0u);
    EXPECT_EQ(StampMerge::_devs[1]->serialEdit->text(), "3333-3333");
    EXPECT_EQ(StampMerge::_devs[1]->idEdit->text(), "33");
    EXPECT_EQ(StampMerge::_devs[1]->dialog->windowTitle(), "Tolvo Parameters 3333-3333");
    ASSERT_EQ(session.boxes.size(), 1u);
    // The box counts devices from 1, so device number 1 is "dev 2 of 3".
    EXPECT_EQ(session.boxes[0].text, "connect (dev 2 of 3) returned \"Receive timed out\"");
    EXPECT_FALSE(fakelib::state().devices[1]->connected);
    EXPECT_EQ(fakelib::callCount("TDC_disconnect", 1), 1);
    // The library's own time-stamp handler is gone; parameter 48 was cleared but index 1.
    EXPECT_EQ(fakelib::state().callbacks.count(3841), 0u);
    std::vector<fakelib::Device::Param> p48;
    for (const auto& p : fakelib::state().devices[0]->params)
        if (p.address == 48) p48.push_back(p);
    // The whole list is compared, order included, so a repeated write or one to index 1 would fail
    // the test.
    const std::vector<fakelib::Device::Param> expected = {
        {48, 0, 0}, {48, 2, 0}, {48, 3, 0}, {48, 4, 0}, {48, 5, 0}, {48, 6, 0}, {48, 7, 0}};
    EXPECT_EQ(p48, expected);
    // The rows are shown once the window's events have run.
    EXPECT_TRUE(waitUntil([] { return StampMerge::_devs[1]->configButton->isVisible(); }));
    smtest::expectShownWhole(w.get(), "stampmerge-devices");

    w.reset();  // the window disconnects what it kept
    EXPECT_FALSE(fakelib::state().devices[0]->connected);
    EXPECT_FALSE(fakelib::state().devices[2]->connected);
}

TEST_F(Window, RecordingStoresEachPayloadWithItsExactLength) {
    auto w = recordingWindow(false, true);
    // Device 1 stays connected but is left out, so the checks below can tell a device that records
    // from one that is merely present.
    StampMerge::_devs[1]->recordBox->setChecked(false);
    QTest::mouseClick(w->startButton, Qt::LeftButton);
    EXPECT_EQ(w->state(), StampMerge::Recording);
    EXPECT_FALSE(w->startButton->isEnabled());
    EXPECT_TRUE(w->stopButton->isEnabled());
    EXPECT_EQ(w->stateLed->getColor(), Led::green);
    // Only the recorded device was configured and started.
    EXPECT_EQ(fakelib::callCount("TDC_enableChannels", 0), 1);
    EXPECT_EQ(fakelib::callCount("TDC_enableChannels", 1), 0);
    // `params` keeps the writes in order, so `back()` shows that parameter 699 was the last thing
    // set at the start of the recording.
    EXPECT_EQ(fakelib::state().devices[0]->params.back(), (fakelib::Device::Param{699, 0, 1}));

    // The temporary file lies in a folder of this recording, mode 0700.
    const QString folder = w->recordFolder();
    ASSERT_TRUE(folder.startsWith(session.scratch() + "/murek-rec-"));
    struct stat st;
    ASSERT_EQ(stat(folder.toLocal8Bit().constData(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: full access for the owner, none
    // for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const QString tmp = folder + "/murek-0.tmp";
    EXPECT_EQ(StampMerge::_devs[0]->tmpName, tmp);

    // Seven bytes count as 2 events, because the counter goes by 32-bit words and a begun word
    // counts. The two whole words below add 2 more, which makes 4.
    ASSERT_TRUE(fakelib::deliver(0, -7, "abcdefg"));
    EXPECT_EQ(StampMerge::_devs[0]->eventCount.load(), 2u);
    const int words[2] = {0x01020304, 0x05060708};
    ASSERT_TRUE(fakelib::deliver(0, 2, words));
    EXPECT_EQ(StampMerge::_devs[0]->eventCount.load(), 4u);
    ASSERT_TRUE(fakelib::deliver(1, -7, "abcdefg"));  // not recorded: ignored

    // Stop: the merge runs and cannot decode these bytes, but it ends.
    QTest::mouseClick(w->stopButton, Qt::LeftButton);
    // The callback is already gone when the click returns, before the merge ends, so no late block
    // can reach files that are being merged.
    EXPECT_EQ(fakelib::state().callbacks.count(3841), 0u);
    ASSERT_TRUE(waitUntil([&] { return w->state() == StampMerge::Idle; }));
    EXPECT_FALSE(QFile::exists(tmp));
    EXPECT_FALSE(QDir(folder).exists());
}

TEST_F(Window, TheMergeNumbersTheChannelsOfEachDevice) {
    auto w = recordingWindow(true, true);
    StampMerge::_devs[0]->markerBoxes[0]->setChecked(true);  // marker 100 is decoded
    QTest::mouseClick(w->startButton, Qt::LeftButton);
    ASSERT_EQ(w->state(), StampMerge::Recording);
    const QString folder = w->recordFolder();
    // The times interleave on purpose: 2000 from device 1 must come out between the two events of
    // device 0, so simply appending one file to the other would fail.
    send(0, {{1000, 100}, {3000, 1}});
    send(1, {{2000, 5}});
    // A box unchecked while recording does not take the device out of this merge.
    StampMerge::_devs[1]->recordBox->setChecked(false);
    QTest::mouseClick(w->stopButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return w->state() == StampMerge::Idle; }));
    // Channels are encoded from 0. The binary file adds 32 for the device with merge index 1, so 5
    // becomes 37, and the text file counts from 1 and shows 38. Channel 1 of device 0 is shown as
    // 2, while marker 100 keeps its number.
    EXPECT_EQ(slurp(session.scratch() + "/out.txt"), "1000, 100\n2000, 38\n3000, 2\n");
    std::string bin = slurp(session.scratch() + "/out.bin");
    // The header takes 40 bytes and the three records 10 each.
    ASSERT_EQ(bin.size(), 40u + 30u);
    int16_t ch = 0;
    // Skips the header, the first record and the 8-byte time of the second record to reach its
    // channel.
    memcpy(&ch, bin.data() + 40 + 10 + 8, 2);
    EXPECT_EQ(ch, 37);
    fakelib::Header h = fakelib::readHeader((session.scratch() + "/out.bin").toStdString());
    EXPECT_EQ(h.length, 70u);
    // The sum stored in the header is compared with one computed from the finished file, so a
    // header written before the last record would not match.
    EXPECT_EQ(h.sum, fakelib::recordSum((session.scratch() + "/out.bin").toStdString()));
    EXPECT_TRUE(session.boxes.empty());
    EXPECT_FALSE(QDir(folder).exists());

    // Again: the files are made anew under the same names, in a new folder.
    QTest::mouseClick(w->startButton, Qt::LeftButton);
    EXPECT_TRUE(QFile::exists(w->recordFolder() + "/murek-0.tmp"));
    EXPECT_FALSE(QFile::exists(w->recordFolder() + "/murek-1.tmp"));  // unchecked now
    EXPECT_NE(w->recordFolder(), folder);
}

TEST_F(Window, WithoutOutputsNothingIsWrittenAndStopReturnsToIdle) {
    auto w = recordingWindow(false, false);
    QTest::mouseClick(w->startButton, Qt::LeftButton);
    EXPECT_TRUE(w->recordFolder().isEmpty());
    // Without a device number the calls of both devices are counted. They are started even though
    // nothing will be stored.
    EXPECT_EQ(fakelib::callCount("TDC_enableChannels"), 2);
    ASSERT_TRUE(fakelib::deliver(0, -7, "abcdefg"));  // no file: nothing counted
    EXPECT_EQ(StampMerge::_devs[0]->eventCount.load(), 0u);
    // The outputs are fixed when recording starts. There are no temporary files to merge, so a box
    // checked now must have no effect.
    w->binBox->setChecked(true);  // chosen too late for this recording
    QTest::mouseClick(w->stopButton, Qt::LeftButton);
    // Checked without waiting: with nothing to merge, no thread is started and the window is idle
    // again as soon as the click returns.
    EXPECT_EQ(w->state(), StampMerge::Idle);
    EXPECT_EQ(w->mergeThread(), nullptr);
    EXPECT_TRUE(session.boxes.empty());
    EXPECT_TRUE(QDir(session.scratch()).entryList({"murek-*"}).isEmpty());
}

TEST_F(Window, ADeviceThatCannotStartAbortsTheRecordingAndKeepsTheFiles) {
    auto w = recordingWindow(false, true);
    // Device 0 starts and device 1 refuses, so the abort has to take back a recording that is
    // already half under way.
    fakelib::state().failures["TDC_enableChannels#1"] = 10;
    QTest::mouseClick(w->startButton, Qt::LeftButton);
    EXPECT_EQ(w->state(), StampMerge::Idle);
    ASSERT_EQ(session.boxes.size(), 1u);
    EXPECT_EQ(session.boxes[0].text,
              "start returned \"Parameter in function call is out of range\"");
    EXPECT_EQ(fakelib::state().callbacks.count(3841), 0u);
    // Nothing was merged, so the file is left in place. It must be closed all the same, or the
    // next recording could not start cleanly with the same record.
    EXPECT_TRUE(QFile::exists(w->recordFolder() + "/murek-0.tmp"));
    EXPECT_FALSE(StampMerge::_devs[0]->recordFile.isOpen());
}

TEST_F(Window, AFullOutputGivesTheBoxAndTheTemporaryFilesStay) {
    auto w = recordingWindow(false, true);
    // On Linux /dev/full can be opened but fails every write for lack of space. That tests an
    // error during the merge rather than one at opening.
    w->binEdit->setText("/dev/full");
    QTest::mouseClick(w->startButton, Qt::LeftButton);
    send(0, {{1000, 1}, {2000, 2}});
    QTest::mouseClick(w->stopButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return w->state() == StampMerge::Idle; }));
    ASSERT_EQ(session.boxes.size(), 1u);
    EXPECT_EQ(session.boxes[0].title, "Error");
    EXPECT_EQ(session.boxes[0].text, "Can't write output file\n/dev/full");
    // The temporary files are now the only copy of the data, so a failed merge must leave those of
    // both devices.
    EXPECT_TRUE(QFile::exists(w->recordFolder() + "/murek-0.tmp"));
    EXPECT_TRUE(QFile::exists(w->recordFolder() + "/murek-1.tmp"));
}

// A recording that could not reach one of its outputs is kept, its folder named
// in the box, through later recordings and past Quit.
TEST_F(Window, AnOutputThatCannotBeOpenedKeepsTheRecordingAndNamesItsFolder) {
    auto w = recordingWindow(true, true);
    const QString unwritable = session.scratch() + "/missing/out.txt";
    w->ascEdit->setText(unwritable);
    QTest::mouseClick(w->startButton, Qt::LeftButton);
    // Remembered now because `recordFolder()` names another folder once the next recording starts.
    const QString kept = w->recordFolder();
    send(0, {{2000, 1}});
    send(1, {{2500, 3}});
    QTest::mouseClick(w->stopButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return w->state() == StampMerge::Idle; }));
    ASSERT_EQ(session.boxes.size(), 1u);
    EXPECT_EQ(session.boxes[0].text, "Can't open output file\n" + unwritable +
                                         "\nThe recorded time stamps are kept in\n" + kept);
    // The box is answered with Ok, so the merge goes on with the output that is left: 40 bytes of
    // header and two records.
    EXPECT_EQ(slurp(session.scratch() + "/out.bin").size(), 40u + 20u);  // Ok: binary only
    const std::string dev0 = slurp(kept + "/murek-0.tmp"), dev1 = slurp(kept + "/murek-1.tmp");
    // Each stored block begins with a 4-byte length, so more than 4 bytes means that event data is
    // there. The contents are kept to check later that nothing touched them.
    EXPECT_GT(dev0.size(), 4u);
    EXPECT_GT(dev1.size(), 4u);

    // A later recording without device 1 merges to its end and lets only its own files go.
    w->ascEdit->setText(session.scratch() + "/out.txt");
    StampMerge::_devs[1]->recordBox->setChecked(false);
    QTest::mouseClick(w->startButton, Qt::LeftButton);
    const QString merged = w->recordFolder();
    send(0, {{3000, 1}});
    QTest::mouseClick(w->stopButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return w->state() == StampMerge::Idle; }));
    EXPECT_FALSE(QDir(merged).exists());

    // And one ended by Quit is not merged, so it stays too.
    QTest::mouseClick(w->startButton, Qt::LeftButton);
    const QString quit = w->recordFolder();
    send(0, {{4000, 1}});
    QTest::mouseClick(w->quitButton, Qt::LeftButton);
    // Still only the box from the first recording: neither the complete merge nor Quit brought
    // another.
    EXPECT_EQ(session.boxes.size(), 1u);
    EXPECT_EQ(slurp(kept + "/murek-0.tmp"), dev0);
    EXPECT_EQ(slurp(kept + "/murek-1.tmp"), dev1);
    EXPECT_GT(slurp(quit + "/murek-0.tmp").size(), 4u);
}

TEST_F(Window, AFailedTemporaryWriteGivesTheBoxAndTheRecordingStays) {
    auto w = recordingWindow(false, true);
    QTest::mouseClick(w->startButton, Qt::LeftButton);
    ASSERT_EQ(w->state(), StampMerge::Recording);
    const QString tmp = w->recordFolder() + "/murek-0.tmp";
    // A file size limit stands for a full file system while the block arrives.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the size limit raises SIGXFSZ, which by default ends the process. Ignored, it
    // makes the write fail with an error that the program can report.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, since a process without privileges could not raise the hard
    // one again.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // At 65536 bytes the block is far above the limit of 4096, so it cannot be stored whole.
    const std::string block(65536, 'x');
    const bool delivered = fakelib::deliver(0, -int(block.size()), block.data());
    // The limit and the handler are restored before the result is checked, because a failed ASSERT
    // would leave the test and keep them in force for the rest of the process.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(delivered);
    QTest::mouseClick(w->stopButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return w->state() == StampMerge::Idle; }));
    // At least one box, because the merge may complain about the cut file as well. The failed
    // write must be the first reported.
    ASSERT_GE(session.boxes.size(), 1u);
    EXPECT_EQ(session.boxes[0].title, "Error");
    EXPECT_EQ(session.boxes[0].text, "Can't write tempfile " + tmp);
    // A recording that lost data is kept for the user, whatever the merge made of it.
    EXPECT_TRUE(QFile::exists(tmp));
    EXPECT_TRUE(QFile::exists(w->recordFolder() + "/murek-1.tmp"));
}

TEST_F(Window, QuitWhileSavingStopsTheMergeWithTheHeaderRewritten) {
    auto w = recordingWindow(false, true);
    QTest::mouseClick(w->startButton, Qt::LeftButton);
    const QString folder = w->recordFolder();
    // Twenty blocks of two events, from 1000 to 1195, so there is data that the stopped merge
    // leaves unwritten.
    for (int i = 0; i < 20; ++i) send(0, {{1000 + 10 * i, 1}, {1005 + 10 * i, 2}});
    // The merge waits in its first header write until it is asked to stop.
    std::atomic<bool> waited{false};
    StampMerge* raw = w.get();
    fakelib::state().onHeaderWrite = [&] {
        // Only the first header write waits. The second comes when the merge finishes and has to
        // pass straight through.
        if (waited) return;
        // The time limit keeps the test from hanging if the stop request never comes.
        testkit::waitUntil([&] { return raw->mergeThread()->stopRequested(); }, 5000);
        waited = true;
    };
    QTest::mouseClick(w->stopButton, Qt::LeftButton);
    ASSERT_EQ(w->state(), StampMerge::Saving);
    EXPECT_TRUE(w->progress->isVisible());
    EXPECT_FALSE(w->startButton->isEnabled());
    EXPECT_FALSE(w->stopButton->isEnabled());
    QTest::mouseClick(w->quitButton, Qt::LeftButton);
    // Quit returned only after the hook was done, so it waited for the merge instead of leaving it
    // running.
    EXPECT_TRUE(waited);
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->mergeThread()->completed());
    // One write at the beginning and one at the end. The second gives the header the true length
    // even though the merge was cut short.
    EXPECT_EQ(fakelib::state().headerWrites, 2);
    fakelib::Header h = fakelib::readHeader((session.scratch() + "/out.bin").toStdString());
    // Just the header: the stop came before the first record was written, so none of the 40 events
    // are in the file.
    EXPECT_EQ(h.length, 40u);
    // Not merged to the end: the recording stays.
    EXPECT_TRUE(QFile::exists(folder + "/murek-0.tmp"));
}

TEST_F(Window, QuitWhileRecordingUnhooksTheCallbackAndClosesTheFiles) {
    auto w = recordingWindow(false, true);
    QTest::mouseClick(w->startButton, Qt::LeftButton);
    ASSERT_TRUE(fakelib::deliver(0, -7, "abcdefg"));
    QTest::mouseClick(w->quitButton, Qt::LeftButton);
    EXPECT_EQ(fakelib::state().callbacks.count(3841), 0u);
    EXPECT_FALSE(StampMerge::_devs[0]->recordFile.isOpen());
    // A stored block is its length as 4 little-endian bytes followed by the payload, here 7 and
    // seven letters. The explicit size of 11 is needed because the literal contains zero bytes,
    // where the string would otherwise end.
    EXPECT_EQ(slurp(w->recordFolder() + "/murek-0.tmp"), std::string("\x07\0\0\0abcdefg", 11));
}

TEST_F(Window, TheLossLedTurnsRedThenStaysYellow) {
    // Each refresh takes one report from this list. The lamp is red for a refresh that reports a
    // loss, then yellow as long as an earlier loss is remembered.
    fakelib::addDevice().lostReports = {0, 1, 0, 0};
    auto w = session.open();
    RmtDev* d = StampMerge::_devs.at(0);
    EXPECT_EQ(d->lossLed->getColor(), Led::green);  // the connect's refresh took the 0
    d->updateGui();
    EXPECT_EQ(d->lossLed->getColor(), Led::red);
    d->updateGui();
    EXPECT_EQ(d->lossLed->getColor(), Led::yellow);
    QTest::mouseClick(w->startButton, Qt::LeftButton);  // a new recording forgets it
    d->updateGui();
    EXPECT_EQ(d->lossLed->getColor(), Led::green);
}

TEST_F(Window, StopWithNoDeviceRecordedLeavesAnEarlierOutputWhole) {
    {
        // Each stream is a temporary that closes at the end of its statement, so both files are
        // complete before the window opens.
        std::ofstream(session.scratch().toStdString() + "/out.txt") << "earlier recording\n";
        std::ofstream(session.scratch().toStdString() + "/out.bin") << "earlier binary";
    }
    auto w = recordingWindow(true, true);
    for (RmtDev* d : StampMerge::_devs) d->recordBox->setChecked(false);
    // Start depends on devices being connected, not on any being ticked, so a recording without a
    // device can be reached.
    ASSERT_TRUE(w->startButton->isEnabled());
    QTest::mouseClick(w->startButton, Qt::LeftButton);
    ASSERT_EQ(w->state(), StampMerge::Recording);
    QTest::mouseClick(w->stopButton, Qt::LeftButton);
    EXPECT_EQ(w->state(), StampMerge::Idle);
    EXPECT_EQ(w->mergeThread(), nullptr);
    EXPECT_TRUE(session.boxes.empty());
    // Opening an output for writing would already empty it, so unchanged contents show that the
    // outputs were not even opened.
    EXPECT_EQ(slurp(session.scratch() + "/out.txt"), "earlier recording\n");
    EXPECT_EQ(slurp(session.scratch() + "/out.bin"), "earlier binary");
}

// The lamp behind each box shows where the failure leads, never "Recording".
TEST_F(Window, TheLampShowsTheStateAFailureLeadsToWhileItsBoxIsUp) {
    // `shown` is the label and the lamp's colour number while the box is up. A failure that ends
    // everything must show "Idle 0" by then. If a binary output remains, the merge goes on and the
    // lamp must show "Saving 3".
    const struct {
        const char* what;
        bool text, bin;
        std::function<void(StampMerge*, const QString& scratch)> spoil;
        QString box;  // the start of its text
        const char* shown;
    } cases[] = {
        {"a device that cannot start", false, true,
         [](StampMerge*, const QString&) {
             fakelib::state().failures["TDC_enableChannels#1"] = 10;
         },
         "start returned", "Idle 0"},
        {"a temporary folder that cannot be written", false, true,
         [](StampMerge* w, const QString& scratch) { w->tmpEdit->setText(scratch + "/missing"); },
         "Can't write temporary files into the folder\n" + session.scratch() + "/missing\n",
         "Idle 0"},
        {"a text output beside a binary one", true, true,
         [](StampMerge* w, const QString& scratch) {
             w->ascEdit->setText(scratch + "/missing/out.txt");
         },
         "Can't open output file\n", "Saving 3"},
        {"the only output", true, false,
         [](StampMerge* w, const QString& scratch) {
             w->ascEdit->setText(scratch + "/missing/out.txt");
         },
         "Can't open output file\n", "Idle 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fakelib::reset();
        // The session is shared by all cases, so the boxes of the previous one are dropped before
        // they are counted again.
        session.boxes.clear();
        auto w = recordingWindow(c.text, c.bin);
        // Captures this case's window by reference, so it must be cleared before the window goes
        // out of scope at the end of the loop body.
        session.shown = [&] {
            return w->stateLabel->text() + " " + QString::number(w->stateLed->getColor());
        };
        c.spoil(w.get(), session.scratch());
        QTest::mouseClick(w->startButton, Qt::LeftButton);
        // In the first two cases the start itself fails and the window is already idle. An output
        // that cannot be opened is only noticed on Stop, so the other two need this click.
        if (w->state() == StampMerge::Recording) QTest::mouseClick(w->stopButton, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return w->state() == StampMerge::Idle; }));
        ASSERT_EQ(session.boxes.size(), 1u);
        // Only the beginning is compared, because some of the texts go on with a folder name that
        // differs from run to run.
        EXPECT_EQ(session.boxes[0].text.left(c.box.size()), c.box);
        EXPECT_EQ(session.boxes[0].shown, c.shown);
        session.shown = nullptr;
    }
}

}  // namespace

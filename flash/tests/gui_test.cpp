/*
 * Drives the flashing program's widgets as a user would and compares what they show with the state
 * behind them. The tests climb from the parts to the whole: device rows and their mask, progress
 * arithmetic, the console, the firmware verdict and the firmware list, then the complete main
 * window on the simulator. Clicks and keys go in through QTest, modal boxes are answered by a
 * responder scope that has to exist before the box opens, and changes that arrive through the
 * event loop are waited for. The main window tests need a program folder before the window is
 * built, and their fixture closes the window afterwards.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "base/testkit/loopback.h"
#include "base/testkit/tracecapture.h"
#include "devlink/qzc.h"
#include "devlink/simsettings.h"
#include "devlink/tcpsettings.h"
#include "flash/tests/flashtestutil.h"
#include "flash/tool/controller.h"
#include "flash/tool/devicelistgui.h"
#include "flash/tool/flashables.h"
#include "flash/tool/flashdevice.h"
#include "flash/tool/mainwindow.h"
#include "flash/tool/qzflashgui.h"
#include "flash/tool/statuspages.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"

namespace {

// Given back to the simulator in MainWindowTest::TearDown, since one test there turns the real
// delay on.
void noSleep(unsigned long) {}

// Devices on controllers that never answer (a refused loopback port): they
// stay offline, which is all the list's mask needs of them.
class OfflineDevices : public ::testing::Test {
protected:
    void SetUp() override {
        readTestFirmware(&set);
        // The discovery in device() uses this port, so it has to be set before the first device is
        // made.
        tcpSetDataPort(testkit::refusedPort());
    }
    // Runs a discovery of its own per call and takes the last controller found, so two devices
    // don't share a controller. The mask bit is the device's position in the list's mask.
    FlashDevice* device(int maskBit) {
        QList<Controller*> found =
            Controller::discoverControllers(&parent, QZC_PRESENCE_TCP | QZC_PRESENCE_FIXED_ONLY);
        auto* d = new FlashDevice(&parent, found.last(), set, options);
        d->setMaskedBit(maskBit);
        return d;
    }
    // Members are destroyed in reverse order, so set and options, which the devices were built
    // with, are still there when parent is destroyed.
    FirmwareSet set;
    FlashOptions options;
    QObject parent;
    QWidget host;
};

// The mask's size follows the devices' bits and not just the number of rows: no devices give size
// 0, bits 0 and 1 give size 2.
TEST_F(OfflineDevices, TheDeviceMaskHasABitPerRowAndGrowsToTheHighestCheckedBit) {
    DeviceListGui list(&host);
    EXPECT_EQ(QStringLiteral("searching..."), list.placeholder()->text());
    // An empty list is a finished search without a result, so the placeholder changes from its
    // starting text.
    list.setDeviceList({}, set.getFirmwareList(0, 0));
    EXPECT_EQ(QStringLiteral("No devices found..."), list.placeholder()->text());
    EXPECT_EQ(0, list.getMask().size());

    FlashDevice* first = device(0);
    FlashDevice* second = device(1);
    list.setDeviceList({first, second}, set.getFirmwareList(0, 0));
    ASSERT_EQ(2, list.getDeviceList().size());
    list.getDeviceList()[1]->includeBox()->setChecked(true);
    QBitArray expected(2);
    expected.setBit(1);
    EXPECT_EQ(expected, list.getMask());
    EXPECT_EQ(1, list.numberOfCheckedDevices());

    // The row stays checked and only its bit moves, without a new setDeviceList, so getMask has to
    // ask the device when it is called. Bit 5 needs a mask of 5 + 1 = 6 bits, although there are
    // two rows.
    second->setMaskedBit(5);
    EXPECT_EQ(6, list.getMask().size());
    EXPECT_TRUE(list.getMask().testBit(5));
}

TEST_F(OfflineDevices, RowsBlinkTogetherAndLeaveTheBarAloneWithoutFiles) {
    DeviceListGui list(&host);
    list.setDeviceList({device(0), device(1), device(2)}, set.getFirmwareList(0, 0));
    const QList<DeviceGui*>& rows = list.getDeviceList();
    rows[0]->includeBox()->setChecked(true);
    rows[1]->includeBox()->setChecked(true);
    // The first blink switches the checked rows off, the second on, the third off again. Both have
    // to agree after each step, or the rows would blink out of time.
    for (bool on : {false, true, false}) {
        list.blink();
        EXPECT_EQ(on, rows[0]->ledOn());
        EXPECT_EQ(on, rows[1]->ledOn());
        EXPECT_FALSE(rows[2]->ledOn()) << "an unchecked row keeps its image";
    }

    // No file is being flashed, so a progress of 50 has nothing to be measured against: the bar
    // keeps its value and stays hidden. isHidden reads the widget's own flag; isVisible would be
    // false in any case, because host is never shown.
    QProgressBar* bar = rows[0]->statusWidget()->progressBar();
    const int before = bar->value();
    rows[0]->showProgress(50);
    EXPECT_EQ(before, bar->value());
    EXPECT_TRUE(bar->isHidden());
}

// The result is in thousandths of the whole job, and these cases fix the weights: a file counts
// 140, of which 15 are reached at progress 0, 90 at 50 and 140 at 100. With expansions, the
// current one's share is added to 140 for each one done and the sum is divided by their number.
// Divisions drop the remainder: 230 / 3 gives 76, and 76000 / 280 gives 271. The last case is
// 90000 / 140 = 642.
TEST(DeviceRowProgress, WeighsEachFileAndSharesItAmongExpansions) {
    struct Case {
        int progress, expansions, current, files, file, value;
    } cases[] = {
        {0, 0, 0, 2, 0, 53},      // 15 of 280
        {100, 0, 0, 2, 1, 1000},  // the second of two files done
        {50, 3, 1, 2, 0, 271},    // (90 + 140) / 3 = 76 of 280
        {50, 1, 0, 1, 0, 642},
    };
    for (const Case& c : cases) {
        // Starts with the opposite of the expected answer, here and below, so the test notices if
        // the function doesn't write it.
        bool show = false;
        EXPECT_EQ(c.value, DeviceGui::progressValue(c.progress, c.expansions, c.current, c.files,
                                                    c.file, &show));
        EXPECT_TRUE(show);
    }
    bool show = true;
    // With no files there is nothing to divide by; -1 together with a cleared flag means that no
    // bar is shown.
    EXPECT_EQ(-1, DeviceGui::progressValue(50, 0, 0, 0, 0, &show));
    EXPECT_FALSE(show);
}

TEST(StatusConsole, ContinuesTheLineAndKeepsAtMost20000Blocks) {
    ConsoleWindow console(nullptr);
    // A message brings its own line breaks: the first two pieces join into one line, and the third
    // opens the next without closing it.
    console.onMessage(QStringLiteral("flash "));
    console.onMessage(QStringLiteral("step 1\n"));
    console.onMessage(QStringLiteral("step 2"));
    EXPECT_EQ(QStringLiteral("flash step 1\nstep 2"), console.text()->toPlainText());
    // The two lines above and these 20005 make 20007 blocks, so the oldest 7 have to go, while the
    // newest, number 20004 counted from 0, stays.
    for (int i = 0; i < 20005; ++i) console.onMessage(QStringLiteral("\nline %1").arg(i));
    EXPECT_EQ(20000, console.text()->document()->blockCount());
    EXPECT_TRUE(console.text()->toPlainText().endsWith(QStringLiteral("line 20004")));
}

// One verdict stands for several files, by precedence: a Newer file makes it "outdated" even
// beside an Older one, an Older one without a Newer gives "newer!" in red, and Equal beats
// Unknown. "unknown" is left for a list with nothing known in it, the empty list included.
TEST(FirmwareVerdict, FoldsTheFilesIntoOneWordAndColour) {
    using R = FirmwareFile::AgeRelation;
    struct Case {
        QVector<R> relations;
        const char* word;
        bool red;
    } cases[] = {
        {{R::Equal, R::Equal, R::Unknown}, "up to date", false},
        {{R::Equal, R::Older, R::Equal}, "newer!", true},
        {{R::Older, R::Newer, R::Equal}, "outdated", false},
        {{R::Unknown, R::Unknown}, "unknown", false},
        {{}, "unknown", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        QLabel label;
        FirmwareComparator::setAgeRelText(FirmwareComparator::overallOf(c.relations), QString(),
                                          &label);
        EXPECT_EQ(QString::fromLatin1(c.word), label.text());
        EXPECT_EQ(c.red ? QColor(Qt::red) : QColor(Qt::black),
                  label.palette().color(label.foregroundRole()));
    }
}

class FirmwareListTest : public ::testing::Test {
protected:
    void SetUp() override {
        readTestFirmware(&set);
        list.reset(new FlashablesListGui(&host));
        list->setFirmwareFilesList(set.getFirmwareList(0, 0), {});
        list->setExpansionsList(set.getExpansionList());
        // The clicks and the isVisible check below need the rows on a shown window.
        host.show();
    }
    FirmwareSet set;
    QWidget host;
    // Declared after host, so it is destroyed first and takes itself out of host. The other way
    // round, host would delete its child and this pointer would delete it again.
    std::unique_ptr<FlashablesListGui> list;
};

TEST_F(FirmwareListTest, AChildRowsClickReachesTheListAndTheMaskFollowsTheBoxes) {
    // The rows are three files and then the expansion, and a row's index is its bit in the mask.
    // Row 2 can't be included, so of the four bits 0, 1 and 3 are set.
    ASSERT_EQ(4, list->rows().size());
    EXPECT_FALSE(list->rows()[2]->includeBox()->isEnabled()) << "the missing file";
    QBitArray all(4);
    all.setBit(0);
    all.setBit(1);
    all.setBit(3);
    EXPECT_EQ(all, list->getMask());
    EXPECT_EQ(3, list->numberOfCheckedFlashables());

    auto* expansion = qobject_cast<ExpansionGui*>(list->rows()[3]);
    ASSERT_NE(nullptr, expansion);
    // The child's box is visible once its expansion is opened, and the click below needs it
    // visible.
    QTest::mouseClick(expansion->expandButton(), Qt::LeftButton);
    FlashableGui* child = expansion->children()[0];
    ASSERT_TRUE(child->includeBox()->isVisible());
    // Created after the expand click, so what it counts comes from the click on the child.
    QSignalSpy changes(list.get(), &FlashablesListGui::includesChanged);
    QTest::mouseClick(child->includeBox(), Qt::LeftButton);
    EXPECT_GE(changes.count(), 1);
    EXPECT_FALSE(list->getMask().testBit(3));
    // Unchecked and not partly checked: no selected child is left, which is also why bit 3 is
    // clear.
    EXPECT_EQ(Qt::Unchecked, expansion->includeBox()->checkState());
}

TEST_F(FirmwareListTest, TheTwoStepUpgradeTakesAnExpansionOutWholly) {
    QSignalSpy changes(list.get(), &FlashablesListGui::includesChanged);
    list->setVersionOptions(QzFlags<QzFlash::_VersionOption>(QzFlash::TwoStepUpgrade));
    list->setVersionOptions(QzFlags<QzFlash::_VersionOption>(QzFlash::TwoStepUpgrade));
    // The list gathers the calls and reports from the event loop, so the signal has to be waited
    // for; the count then shows that the second call added no pass of its own.
    ASSERT_TRUE(guitest::waitUntil([&] { return changes.count() > 0; }));
    EXPECT_EQ(1, changes.count()) << "one pass for two calls";
    for (FlashableGui* row : list->rows()) EXPECT_FALSE(row->includeBox()->isEnabled());
    auto* expansion = qobject_cast<ExpansionGui*>(list->rows()[3]);
    EXPECT_TRUE(expansion->children()[0]->isIncluded()) << "the child keeps its selection";
    // Being included and being in the mask are separate: a disabled row gives no bit, even though
    // the child under it is still selected.
    EXPECT_EQ(0, list->getMask().count(true));
}

// The main window on a scratch program folder with the test product.
class MainWindowTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, perhaps in the middle of flashing, so the delay goes first
    // to let the work end quickly. Closing a busy window asks a question, which the scope answers
    // with Ok. The window is deleted after its application has ended; the QPointer is null if the
    // window is gone by then, and deleting null does nothing.
    void TearDown() override {
        ucQuarnSetSleep(&noSleep);
        if (window) {
            QPointer<MainWindow> w(window.release());
            QthResponderScope scope([](QthModalRequest& r) { r.clickButton(QMessageBox::Ok); });
            w->close();
            guitest::waitUntil([&w] { return !w->application(); }, 8000);
            delete w.data();
        }
    }
    // The caller creates its ProgramFolder first, because the window looks for the product while
    // it starts.
    void open(const FlashOptions& options) {
        window.reset(new MainWindow(options, nullptr));
        window->show();
    }
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, AFatalStartErrorIsShownOnlyWhenSomebodyIsThereAndEndsTheProgram) {
    for (bool unattended : {false, true}) {
        SCOPED_TRACE(unattended ? "option a" : "no option");
        // Two product files are the fatal error here; both hold the valid test product, so their
        // number is the one thing wrong.
        ProgramFolder folder({QStringLiteral("a.qdx"), QStringLiteral("b.qdx")});
        const QString message =
            QStringLiteral("More than one Product Spec file (*.qdx) found in %1.")
                .arg(folder.path());
        testkit::TraceCapture trace(TRACE_INFO | TRACE_FLUSH);
        QStringList shown;
        QthResponderScope scope([&](QthModalRequest& r) {
            shown << r.title << r.text;
            r.clickButton(QMessageBox::Ok);
        });
        FlashOptions options;
        options.flashAndClose = unattended;
        // Kept apart from the fixture's window, since this one closes by itself and TearDown must
        // not close it again.
        QPointer<MainWindow> w(new MainWindow(options, nullptr));
        w->show();
        // The same message takes one of two ways: a box if somebody can answer it, the trace if
        // option a is set, where a box would hold up the run.
        EXPECT_EQ(
            unattended ? QStringList() : (QStringList{QStringLiteral("Fatal Error"), message}),
            shown);
        EXPECT_EQ(unattended, trace.contains(message.toStdString()));
        // The window closes through the event loop after the error; by then it has no application,
        // and the exit status tells a calling script of the failure.
        ASSERT_TRUE(guitest::waitUntil([&] { return !w->isVisible(); }));
        EXPECT_EQ(nullptr, w->application());
        EXPECT_EQ(1, w->exitStatus());
        delete w.data();
    }
}

TEST_F(MainWindowTest, WithoutDevicesFlashStaysDisabled) {
    // The test product searches USB only and the options don't ask for the simulator, so the
    // search is expected to find nothing.
    ProgramFolder folder;
    open(FlashOptions());
    DeviceListGui* devices = window->body()->deviceList();
    EXPECT_EQ(QStringLiteral("No devices found..."), devices->placeholder()->text());
    EXPECT_FALSE(window->flashButton()->isEnabled());
    EXPECT_EQ(QStringLiteral("Devices to update"), devices->getWidget()->title());
}

TEST_F(MainWindowTest, FlashesTheSimulatorAndAsksBeforeClosingWhileBusy) {
    ProgramFolder folder;
    ucQuarnReset();
    FlashOptions options;
    options.findSimulated = 1;
    options.detailedVersion = options.detailView = 1;
    open(options);
    QzFlash* app = window->application();
    ASSERT_EQ(1, app->deviceCount());
    // The device is still being asked for its product and versions after the search, and its row
    // isn't final until that ends.
    ASSERT_TRUE(guitest::waitUntil([&] { return allSettled(*app); }));
    DeviceGui* row = window->body()->deviceList()->getDeviceList()[0];
    EXPECT_FALSE(window->flashButton()->isEnabled()) << "no device checked";
    QTest::mouseClick(row->includeBox(), Qt::LeftButton);
    ASSERT_TRUE(guitest::waitUntil([&] { return window->flashButton()->isEnabled(); }));
    // Lets pending repaints happen, so the picture shows the current state.
    QCoreApplication::processEvents();
    EXPECT_TRUE(guitest::saveScreenshot(window.get(), QStringLiteral("main-window-before")));

    // Each block now takes the simulator's real time, so the device stays busy.
    ucQuarnSetSleep(nullptr);
    QTest::mouseClick(window->flashButton(), Qt::LeftButton);
    FlashDevice* device = app->getDevices()[0];
    ASSERT_TRUE(
        guitest::waitUntil([&] { return device->getStatus() == FlashDevice::StatusFlashing; }));
    EXPECT_TRUE(window->body()->deviceList()->blinking());
    QStringList asked;
    {
        // The inner block limits this Cancel to the one close below; TearDown later closes the
        // window with an Ok of its own. After Cancel the window stays and the flashing goes on.
        QthResponderScope scope([&](QthModalRequest& r) {
            asked << r.title << r.text;
            r.clickButton(QMessageBox::Cancel);
        });
        window->close();
    }
    EXPECT_EQ(
        (QStringList{QStringLiteral("flashtool - exit"),
                     QStringLiteral("Do you really want to exit while flash process is active?")}),
        asked);
    EXPECT_TRUE(window->isVisible());
    // The long limit allows for the real delays switched on above. value(0) gives an empty string
    // while there are no messages, where [0] would fail.
    ASSERT_TRUE(guitest::waitUntil(
        [&] { return device->getStatusMessages().value(0) == QLatin1String("Update complete"); },
        20000));
    EXPECT_FALSE(window->body()->deviceList()->blinking());
    EXPECT_EQ(QStringLiteral("Update complete"), row->statusWidget()->statusLabel()->text());
    // 1000 is the full bar, as in the thousandths of DeviceGui::progressValue.
    EXPECT_EQ(1000, row->statusWidget()->progressBar()->value());
    QCoreApplication::processEvents();
    EXPECT_TRUE(guitest::saveScreenshot(window.get(), QStringLiteral("main-window-after")));

    QTest::keyClick(window.get(), Qt::Key_F11, Qt::ControlModifier);
    EXPECT_TRUE(window->body()->consoleStatusVisible());
    StatusInformation* status = window->body()->statusWindow();
    EXPECT_TRUE(guitest::waitUntil([&] { return status->tabs()->count() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(guitest::saveScreenshot(status, QStringLiteral("status-window")));

    // The first Ctrl+F10 turns the full-screen view on, the second turns it off, so i == 0 is the
    // expected state in each check. The window state may change with a delay and is waited for
    // before the others are compared.
    for (int i = 0; i < 2; ++i) {
        QTest::keyClick(window.get(), Qt::Key_F10, Qt::ControlModifier);
        EXPECT_TRUE(guitest::waitUntil(
            [&] { return (i == 0) == ((window->windowState() & Qt::WindowFullScreen) != 0); }));
        EXPECT_EQ(i == 0, window->options().alternativeGui != 0);
        EXPECT_EQ(i == 0, (window->windowState() & Qt::WindowFullScreen) != 0);
        EXPECT_EQ(i == 0, window->body()->deviceList()->getWidget()->isFlat());
    }
}

}  // namespace

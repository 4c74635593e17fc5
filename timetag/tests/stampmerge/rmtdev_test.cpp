// The device records' parameter dialog and its mapping to the library.
#include "timetag/stampmerge/rmtdev.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "timetag/tests/stampmerge/fakechronolib.h"
#include "timetag/tests/stampmerge/smtestutil.h"
#include "util/tests/guitest.h"

namespace {

using guitest::waitUntil;

// Fixture for the tests of one device's dialog. The fake library keeps its state outside the
// fixture, so it is reset before and after each test. `session` is declared before `window`, so
// the scratch folders and the box hook outlive the window.
class Dialog : public ::testing::Test {
protected:
    void SetUp() override { fakelib::reset(); }
    void TearDown() override {
        // The window must go before the fake library is cleared: on its way out it disconnects the
        // devices it kept, and those must still exist then.
        window.reset();
        fakelib::reset();
    }
    // A window with one device of that type and channel count; its record.
    RmtDev* open(int type, int channels) {
        // The device has to be in place before the window opens, because the search that
        // `session.open()` waits for is what creates its record. `at(0)` throws if the search kept
        // none.
        fakelib::addDevice(type, channels);
        window = session.open();
        return StampMerge::_devs.at(0);
    }
    fakelib::Device& dev() { return *fakelib::state().devices.at(0); }

    smtest::Session session;
    std::unique_ptr<StampMerge> window;
};

QStringList tabTexts(QTabWidget* t) {
    QStringList out;
    for (int i = 0; i < t->count(); ++i) out << t->tabText(i);
    return out;
}

TEST_F(Dialog, PagesWithoutAnInputAreRemoved) {
    // The channel count includes the start input, which is row 0: 9 means start plus 8 inputs and
    // fills one page, 17 fills two. With 40 the pages still end at input 32.
    const struct {
        int channels;
        QStringList tabs;
    } cases[] = {
        {9, {"Start...8"}},
        {17, {"Start...8", "9...16"}},
        {33, {"Start...8", "9...16", "17...24", "25...32"}},
        {40, {"Start...8", "9...16", "17...24", "25...32"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        // Starting from an empty library makes each case's device number 0 again, so `open()`
        // returns the record of the new one.
        fakelib::reset();
        RmtDev* d = open(1, c.channels);
        EXPECT_EQ(tabTexts(d->tabs), c.tabs);
        d->updateDialog();
        d->rows[1].type->setCurrentIndex(2);  // a type change runs it again
        EXPECT_EQ(tabTexts(d->tabs), c.tabs);
        window.reset();
    }
}

TEST_F(Dialog, TheSettingsReachTheLibraryInItsUnits) {
    RmtDev* d = open(1, 9);
    d->openConfig();
    EXPECT_TRUE(d->dialog->isVisible());
    EXPECT_EQ(d->rows[3].delay->maximum(), 100.0);  // device type 1: +-100 ns
    // Row 0 is the start input, which has its own switch in the library and no bit in the channel
    // mask. Row k from 1 on is bit k - 1, so row 2 gives the mask 0x2.
    d->rows[0].enable->setChecked(true);
    d->rows[2].enable->setChecked(true);
    d->rows[2].delay->setValue(12.5);
    d->rows[2].type->setCurrentIndex(2);
    d->rows[2].edge->setCurrentIndex(1);
    d->rows[2].threshold->setValue(-1.5);
    d->rows[3].filter->setCurrentIndex(2);
    d->rows[3].filterChannels[0]->setChecked(true);
    d->rows[3].filterChannels[4]->setChecked(true);
    d->coincWindow->setValue(0.5);
    d->singleStopBox->setChecked(true);
    d->markerBoxes[4]->setChecked(true);
    d->markerBoxes[8]->setChecked(true);
    QTest::mouseClick(d->applyButton, Qt::LeftButton);

    EXPECT_EQ(dev().startEnabled, 1);
    EXPECT_EQ(dev().channelMask, 0x2);
    // The dialog works in nanoseconds and the library in integer thousandths of them: 12.5 becomes
    // 12500, and the 0.5 window below becomes 500.
    EXPECT_EQ(dev().delay[2], 12500);
    // The library's signal types start at 1 and the combo box at 0, so index 2 is stored as 3. The
    // edge is stored as its index.
    EXPECT_EQ(dev().sigType[2], 3);
    EXPECT_EQ(dev().edge[2], 1);
    EXPECT_EQ(dev().threshold[2], -1.5);
    EXPECT_EQ(dev().filterType[3], 2);
    // On row 3 the filter boxes 0 and 4 land in bits 2 and 6, so a box's position is not its bit
    // number.
    EXPECT_EQ(dev().filterMask[3], (1 << 2) | (1 << 6));
    EXPECT_EQ(dev().window, 500);
    EXPECT_EQ(dev().singleStop, 1);
    // Marker boxes map straight to bits, without a shift: boxes 4 and 8 give 0x110.
    EXPECT_EQ(dev().markers, (1 << 4) | (1 << 8));
    // Generate unchecked: no test signal; 40 ns period in 5 ns, 1 us in 20 ns.
    EXPECT_EQ(dev().selftest[0], 0);
    EXPECT_EQ(dev().selftest[1], 8);
    EXPECT_EQ(dev().selftest[2], 1);
    EXPECT_EQ(dev().selftest[3], 50);
    // What the device took is shown, the delay with its fraction.
    EXPECT_EQ(d->rows[2].delay->value(), 12.5);
    EXPECT_EQ(d->rows[2].type->currentIndex(), 2);
    EXPECT_TRUE(d->rows[3].filterChannels[4]->isChecked());
    EXPECT_FALSE(d->rows[3].filterChannels[1]->isChecked());

    d->generateBox->setChecked(true);
    ASSERT_EQ(d->configure(), 0);
    // With Generate checked the test signal goes to input 2 only, the same bit that the channel
    // mask holds.
    EXPECT_EQ(dev().selftest[0], 0x2);
    EXPECT_TRUE(session.boxes.empty());
}

TEST_F(Dialog, CancelShowsTheDeviceAgainAndCloseWritesTheEdits) {
    RmtDev* d = open(0, 9);
    // Set behind the window's back after it opened, so the 7.0 expected below can only come from
    // `openConfig()` reading the device again.
    dev().delay[1] = 7000;
    d->openConfig();
    EXPECT_EQ(d->rows[1].delay->maximum(), 50.0);  // device type 0: +-50 ns
    EXPECT_EQ(d->rows[1].delay->value(), 7.0);
    d->rows[1].delay->setValue(20);
    QTest::mouseClick(d->cancelButton, Qt::LeftButton);
    EXPECT_FALSE(d->dialog->isVisible());
    // Cancel drops the edit by showing the device's value: 20 goes back to 7.0, and the device
    // still holds 7000.
    EXPECT_EQ(d->rows[1].delay->value(), 7.0);
    EXPECT_EQ(dev().delay[1], 7000);

    d->openConfig();
    d->rows[1].delay->setValue(20);
    QTest::mouseClick(d->closeButton, Qt::LeftButton);
    EXPECT_FALSE(d->dialog->isVisible());
    // Close applies before it hides the dialog, so 20 ns arrives as 20000 without a click on
    // Apply.
    EXPECT_EQ(dev().delay[1], 20000);
}

TEST_F(Dialog, ARefusedSettingShowsTheBoxAndCloseKeepsTheDialog) {
    RmtDev* d = open(1, 9);
    d->openConfig();
    // Without a "#n" suffix the scripted failure is not tied to one device. Code 10 is the one
    // whose text appears in the box below.
    fakelib::state().failures["TDC_setChannelDelay"] = 10;
    d->markerBoxes[0]->setChecked(true);
    QTest::mouseClick(d->applyButton, Qt::LeftButton);
    ASSERT_EQ(session.boxes.size(), 1u);
    EXPECT_EQ(session.boxes[0].text,
              "configure returned \"Parameter in function call is out of range\"");
    EXPECT_EQ(dev().markers, 1);  // the markers are written in any case
    // The first delay failed: the later inputs were not asked.
    EXPECT_EQ(fakelib::callCount("TDC_configureFilter"), 0);

    // The failure is still scripted, so Close fails as Apply did and brings a second box. The
    // dialog stays open, so the refused edits remain in view.
    QTest::mouseClick(d->closeButton, Qt::LeftButton);
    EXPECT_EQ(session.boxes.size(), 2u);
    EXPECT_TRUE(d->dialog->isVisible());
    smtest::expectShownWhole(d->dialog, "stampmerge-dialog");
}

TEST_F(Dialog, ApplyWritesBackTheDelaysAndThresholdsItRead) {
    RmtDev* d = open(0, 9);
    // These values show up rounding in the spin boxes: 7 is 0.007 ns and needs all three decimals,
    // and 49999 lies just inside the 50 ns limit of device type 0.
    const int delays[] = {1500, -1234, 7, 49999};
    const double thresholds[] = {-5.0, 4.5, -4.25, 0.0};
    for (int k = 1; k <= 4; ++k) {
        dev().delay[k] = delays[k - 1];
        // Type 3 is the one for which the device keeps a threshold, so the thresholds can be
        // compared after Apply.
        dev().sigType[k] = 3;
        dev().threshold[k] = thresholds[k - 1];
    }
    d->openConfig();
    EXPECT_EQ(d->rows[1].delay->text(), "1.500ns");
    QTest::mouseClick(d->applyButton, Qt::LeftButton);
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(dev().delay[k], delays[k - 1]);
        EXPECT_EQ(dev().sigType[k], 3);
        EXPECT_EQ(dev().threshold[k], thresholds[k - 1]);
    }
    EXPECT_TRUE(session.boxes.empty());
}

TEST_F(Dialog, EdgeAndThresholdAreOpenOnlyWhereTheTypeTakesThem) {
    // The device keeps an edge and a threshold for the Misc type alone; on the
    // fixed levels an edit there would silently come back as before on Apply.
    RmtDev* d = open(0, 9);
    const int types[] = {1, 2, 3};  // LVTTL, NIM, Misc as the device reports them
    for (int k = 1; k <= 3; ++k) dev().sigType[k] = types[k - 1];
    d->openConfig();
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        // The reported types 1 to 3 are shown at combo indices 0 to 2.
        EXPECT_EQ(d->rows[k].type->currentIndex(), types[k - 1] - 1);
        EXPECT_EQ(d->rows[k].edge->isEnabled(), types[k - 1] == 3);
        EXPECT_EQ(d->rows[k].threshold->isEnabled(), types[k - 1] == 3);
        EXPECT_TRUE(d->rows[k].delay->isEnabled());
    }
    // Choosing the type opens or closes them at once, before any Apply.
    const struct {
        int index;
        // The last choice repeats index 2 to check that closed fields open again, and it leaves
        // row 1 on the type that the threshold edit below needs.
        bool open;
    } choices[] = {{2, true}, {1, false}, {0, false}, {2, true}};
    for (const auto& c : choices) {
        SCOPED_TRACE(c.index);
        d->rows[1].type->setCurrentIndex(c.index);
        EXPECT_EQ(d->rows[1].edge->isEnabled(), c.open);
        EXPECT_EQ(d->rows[1].threshold->isEnabled(), c.open);
    }
    d->rows[1].threshold->setValue(1.25);
    QTest::mouseClick(d->applyButton, Qt::LeftButton);
    EXPECT_EQ(dev().sigType[1], 3);
    EXPECT_EQ(dev().threshold[1], 1.25);
    EXPECT_TRUE(d->rows[1].threshold->isEnabled());
    // Cancel shows the device's own types again, and with them what is open.
    dev().sigType[1] = 1;
    QTest::mouseClick(d->cancelButton, Qt::LeftButton);
    EXPECT_FALSE(d->rows[1].threshold->isEnabled());
    EXPECT_FALSE(d->rows[1].edge->isEnabled());
    EXPECT_TRUE(session.boxes.empty());
}

TEST_F(Dialog, MoreReportedChannelsThanRowsUseTheRowsOnly) {
    RmtDev* d = open(1, 40);
    // The call counts run on from the last reset and opening the window may have added to them, so
    // only the difference is compared. Of the 40 reported channels 33 are used: the start input
    // plus 32 inputs.
    int before = fakelib::callCount("TDC_setChannelDelay");
    ASSERT_EQ(d->configure(), 0);
    EXPECT_EQ(fakelib::callCount("TDC_setChannelDelay") - before, 33);
    before = fakelib::callCount("TDC_getChannelDelay");
    ASSERT_EQ(d->readConfig(), 0);
    EXPECT_EQ(fakelib::callCount("TDC_getChannelDelay") - before, 33);
}

TEST_F(Dialog, CalibrateIsEnabledAgainWhenItsOwnCalibrationEnds) {
    RmtDev* d = open(1, 9);
    // The device reports a running calibration for three polls. The button may come back only
    // after these are used up, which the final count of 0 confirms.
    dev().calibrationPolls = 3;
    QTest::mouseClick(d->calibrateButton, Qt::LeftButton);
    EXPECT_EQ(fakelib::callCount("TDC_startCalibration", 0), 1);
    EXPECT_FALSE(d->calibrateButton->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return d->calibrateButton->isEnabled(); }));
    EXPECT_EQ(dev().calibrationPolls, 0);
}

}  // namespace

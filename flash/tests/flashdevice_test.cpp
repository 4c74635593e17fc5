#include "flash/tool/flashdevice.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBitArray>
#include <QMessageBox>
#include <QObject>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "base/telegram.h"
#include "base/testkit/fakecontroller.h"
#include "base/testkit/tracecapture.h"
#include "devlink/simsettings.h"
#include "flash/tests/flashtestutil.h"
#include "flash/tool/controller.h"
#include "flash/tool/flashoptions.h"
#include "util/firmwareset.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"

namespace {

using testkit::FakeController;

QBitArray bits(std::initializer_list<int> set, int size = 4) {
    QBitArray b(size);
    for (int i : set) b.setBit(i);
    return b;
}

// The test product's firmware (main, aux and a missing file for the variant,
// one expansion file) and a device made on a controller; every status text the
// device shows is recorded.
class FlashDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { readTestFirmware(&set); }
    void TearDown() override { FlashDevice::setAnswerTimeout(60000); }

    FlashDevice* makeDevice(Controller* controller) {
        if (!controller) return nullptr;
        auto* device = new FlashDevice(&parent, controller, set, options);
        QObject::connect(device, &FlashDevice::statusChange,
                         [this, device] { shown << device->getStatusMessages().value(0); });
        shown << device->getStatusMessages().value(0);
        return device;
    }
    static bool showsReady(FlashDevice* d) {
        return d->getStatus() == FlashDevice::StatusReady &&
               d->getStatusMessages().value(0) == QLatin1String("Device ready");
    }
    static bool isSet(const UcTelegram& t, int address) {
        return t.OpCode == UC_SET && t.Addr == address;
    }

    FirmwareSet set;
    FlashOptions options;
    QObject parent;
    QStringList shown;
};

TEST_F(FlashDeviceTest, FlashesTwoFilesOnTheSimulatorAndAFreshDeviceReadsThemBackAsEqual) {
    ucQuarnReset();
    FlashDevice* device = makeDevice(simulatedController(&parent));
    ASSERT_NE(nullptr, device);
    ASSERT_TRUE(guitest::waitUntil([&] { return showsReady(device); }))
        << shown.join(" / ").toStdString();
    EXPECT_TRUE(device->getHwTypeMatch());
    EXPECT_EQ(0, device->getEqualFiles().count(true));

    // The missing file is selected too: it is never sent.
    ASSERT_TRUE(device->flash(bits({0, 1, 2})));
    ASSERT_TRUE(guitest::waitUntil([&] {
        return shown.contains(QStringLiteral("Update complete"));
    })) << shown.join(" / ").toStdString();
    EXPECT_EQ(FlashDevice::StatusReady, device->getStatus());
    EXPECT_LT(shown.indexOf(QStringLiteral("Firmware upload successful")),
              shown.indexOf(QStringLiteral("Update complete")));
    EXPECT_EQ(2, device->getNumberOfFilesToFlash());
    EXPECT_EQ(QStringLiteral("finished"), device->getFlashFileStatus(0));
    EXPECT_EQ(QStringLiteral("finished"), device->getFlashFileStatus(1));
    EXPECT_EQ(QStringLiteral("excluded"), device->getFlashFileStatus(2));

    device->disconnectDevice();
    ASSERT_TRUE(guitest::waitUntil([&] {
        return device->getStatus() == FlashDevice::StatusOffline && device->getFinished();
    })) << "status "
        << device->getStatus() << ", link idle " << device->controller()->getReady()
        << ", connected " << device->controller()->getConnected();

    FlashDevice* fresh = makeDevice(simulatedController(&parent));
    ASSERT_TRUE(guitest::waitUntil([&] { return showsReady(fresh); }))
        << shown.join(" / ").toStdString();
    EXPECT_EQ(bits({0, 1}, 3), fresh->getEqualFiles());
    EXPECT_EQ(set.getFirmwareList(0, 0)[0].version, fresh->getPropertyArray()[0].deviceVersion);
    EXPECT_EQ(QStringLiteral("demo_aux"), fresh->getPropertyArray()[1].deviceProduct);
    fresh->disconnectDevice();
    ASSERT_TRUE(guitest::waitUntil([&] { return fresh->getFinished(); }));
}

TEST_F(FlashDeviceTest, ComparesTheProductsAndVersionsTheControllerHolds) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> texts;
        bool ignoreProductCode;
        FlashDevice::FlashStatus status;
        const char* message;
        int newer;  // bits of the newer files
        const char* optionalVersion;
    } cases[] = {
        {"nothing held", {}, false, FlashDevice::StatusReady, "Device ready", 0, ""},
        {"another product",
         {{0x1402, "other"}},
         false,
         FlashDevice::StatusError,
         "Product codes don't match for Main:\ndemo_main vs. other",
         0,
         ""},
        {"another product, ignored",
         {{0x1402, "other"}},
         true,
         FlashDevice::StatusReady,
         "Device ready",
         0,
         ""},
        {"product not available",
         {{0x1402, "N/A"}},
         false,
         FlashDevice::StatusReady,
         "Device ready",
         0,
         ""},
        {"newer version in the device",
         {{0x1402, "DEMO_MAIN"}, {0x1401, "2025/01/01 00:00:00"}},
         false,
         FlashDevice::StatusReady,
         "Device ready",
         1,
         ""},
        {"optional file of another product",
         {{0x1406, "spare"}},
         false,
         FlashDevice::StatusReady,
         "Device ready",
         0,
         "missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seedSimulator(c.texts);
        options.ignoreProductCode = c.ignoreProductCode;
        FlashDevice* device = makeDevice(simulatedController(&parent));
        ASSERT_TRUE(guitest::waitUntil([&] {
            return device->getStatus() == FlashDevice::StatusReady ||
                   device->getStatus() == FlashDevice::StatusError;
        }));
        EXPECT_EQ(c.status, device->getStatus());
        EXPECT_EQ(QString::fromUtf8(c.message), device->getStatusMessages().value(0));
        const QBitArray newer = device->getNewerFiles();
        EXPECT_EQ(c.newer, newer.size() > 0 && newer.testBit(0) ? 1 : 0);
        EXPECT_EQ(QString::fromUtf8(c.optionalVersion),
                  device->getPropertyArray()[2].deviceVersion);
        if (*c.optionalVersion) {
            EXPECT_EQ(3, device->getPropertyArray()[2].relation);
        }
        // A device blocked by a check keeps its link; the controller closes it when it goes.
        Controller* controller = device->controller();
        delete device;
        delete controller;
    }
}

TEST_F(FlashDeviceTest, PreparesTheControllerWithTheOptionsInOrder) {
    using Set = std::tuple<int, int, int>;
    struct Case {
        const char* what;
        bool withOptions;
        std::vector<Set> sets;
    } cases[] = {
        {"no options",
         false,
         {{326, 0, 0}, {325, 0, 1}, {15, 0, 0x77}, {415, 0, 1}, {416, 0, 0}, {414, 0, 1}}},
        {"options l, e, c and o",
         true,
         {{326, 0, 0},
          {325, 0, 1},
          {15, 0, 0x77},
          {414, 0, 1},
          {415, 0, 0},
          {416, 0, 1},
          {414, 0, 1},
          {3, 4, 0},
          {3, 5, 1},
          {3, 6, 6},
          {3, 7, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        options = FlashOptions();
        options.dspLogging = options.eraseComplete = options.allowChipErase =
            options.noProtocolRecognition = c.withOptions;
        FakeController fake;
        fake.setReply(359, FakeController::Reply::Value, 0x1234);
        FlashDevice* device = makeDevice(fakeLinkedController(fake, &parent));
        ASSERT_TRUE(guitest::waitUntil([&] { return showsReady(device); }))
            << shown.join(" / ").toStdString();
        std::vector<Set> sets;
        for (const UcTelegram& t : fake.received())
            if (t.OpCode == UC_SET) sets.emplace_back(t.Addr, t.Index, t.Data[0]);
        EXPECT_EQ(c.sets, sets);
        device->disconnectDevice();
        ASSERT_TRUE(guitest::waitUntil([&] { return device->getFinished(); }));
    }
}

TEST_F(FlashDeviceTest, NamesTheStateTheControllersProcessorReports) {
    FakeController fake;
    fake.setReply(359, FakeController::Reply::Value, 0x1234);
    FlashDevice* device = makeDevice(fakeLinkedController(fake, &parent));
    ASSERT_TRUE(guitest::waitUntil([&] { return showsReady(device); }));
    EXPECT_EQ(QStringLiteral("unknown"), device->getDspMessage()) << "nothing reported yet";
    const struct {
        int state;
        const char* text;
    } cases[] = {{0, "unknown state"}, {1, "preparing"},      {2, "erasing flash"},
                 {3, "writing data"},  {4, "verifying data"}, {5, "hardware ready"},
                 {6, "error state"},   {7, "flashing info"},  {8, "state unknown"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        QSignalSpy changed(device, &FlashDevice::dspStateChanged);
        ASSERT_TRUE(fake.sendTelegram(UC_TELL, 404, 0, {c.state}));
        ASSERT_TRUE(guitest::waitUntil([&] { return changed.count() > 0; }));
        EXPECT_EQ(QString::fromLatin1(c.text), device->getDspMessage());
    }
}

TEST_F(FlashDeviceTest, EndsInErrorWhenTheControllerRefusesOrDoesNotAnswer) {
    {
        SCOPED_TRACE("refused block");
        FakeController fake;
        fake.setReply(359, FakeController::Reply::Value, 0x1234);
        FlashDevice* device = makeDevice(fakeLinkedController(fake, &parent));
        ASSERT_TRUE(guitest::waitUntil([&] { return showsReady(device); }));
        EXPECT_FALSE(device->flash(bits({})));
        EXPECT_EQ(FlashDevice::StatusReady, device->getStatus()) << "nothing selected";

        ASSERT_TRUE(device->flash(bits({0})));
        ASSERT_TRUE(
            guitest::waitForTelegram(fake, [](const UcTelegram& t) { return isSet(t, 369); }));
        ASSERT_TRUE(fake.sendTelegram(UC_ACK, 369, 1, {1}));
        ASSERT_TRUE(
            guitest::waitUntil([&] { return device->getStatus() == FlashDevice::StatusError; }));
        EXPECT_EQ(FlashDevice::CodeRefused, device->getStatusCode());
        EXPECT_EQ(QStringLiteral("Controller didn't accept file"),
                  device->getStatusMessages().value(0));
        ASSERT_TRUE(guitest::waitUntil([&] { return device->getFinished(); }));
    }
    {
        SCOPED_TRACE("silent controller");
        FlashDevice::setAnswerTimeout(300);
        FakeController fake;
        fake.setReply(359, FakeController::Reply::Value, 0x1234);
        fake.setReply(0x1402, FakeController::Reply::Silent);
        FlashDevice* device = makeDevice(fakeLinkedController(fake, &parent));
        ASSERT_TRUE(
            guitest::waitUntil([&] { return device->getStatus() == FlashDevice::StatusError; }));
        EXPECT_EQ(FlashDevice::CodeNoAnswer, device->getStatusCode());
        EXPECT_EQ(QStringLiteral("Did not receive expected response"),
                  device->getStatusMessages().value(0));
        ASSERT_TRUE(guitest::waitUntil([&] { return device->getFinished(); }));
    }
}

TEST_F(FlashDeviceTest, LeavesAControllerOfAnotherTypeOffline) {
    FakeController fake;
    fake.setReply(359, FakeController::Reply::Value, 0x4321);
    FlashDevice* device = makeDevice(fakeLinkedController(fake, &parent));
    EXPECT_FALSE(device->getHwTypeMatch());
    EXPECT_EQ(FlashDevice::StatusOffline, device->getStatus());
    EXPECT_EQ(QStringLiteral("Wrong device type (4321)"), device->getStatusMessages().value(0));
    ASSERT_TRUE(guitest::waitUntil([&] { return device->getFinished(); }));
}

TEST_F(FlashDeviceTest, AnIncompleteFlashWarnsOnceAndNeverEndsInUpdateComplete) {
    set = FirmwareSet();
    readTestFirmware(&set, "incomplete.qdx");
    FakeController fake;
    fake.setReply(359, FakeController::Reply::Value, 0x1234);
    FlashDevice* device = makeDevice(fakeLinkedController(fake, &parent));
    ASSERT_TRUE(guitest::waitUntil([&] { return showsReady(device); }));

    QStringList warnings;
    QthResponderScope scope([&](QthModalRequest& r) {
        warnings << r.title << r.text;
        r.clickButton(QMessageBox::Ok);
    });
    ASSERT_TRUE(device->flash(bits({0}, 1)));
    ASSERT_TRUE(guitest::waitForTelegram(fake, [](const UcTelegram& t) { return isSet(t, 380); }));
    ASSERT_TRUE(fake.sendTelegram(UC_ACK, 380, 1, {1}));
    // The write-back still goes out.
    ASSERT_TRUE(guitest::waitUntil(
        [&] { return fake.countMatching([](const UcTelegram& t) { return isSet(t, 5891); }); }));
    ASSERT_TRUE(guitest::waitUntil([&] {
        return device->getStatus() == FlashDevice::StatusReady && device->controller()->getReady();
    }));
    QTest::qWait(50);
    EXPECT_EQ(FlashDevice::CodeIncomplete, device->getStatusCode());
    EXPECT_EQ(FlashDevice::codeText(FlashDevice::CodeIncomplete),
              device->getStatusMessages().value(0));
    EXPECT_FALSE(shown.contains(QStringLiteral("Update complete")));
    EXPECT_EQ((QStringList{QStringLiteral("Attention!"),
                           FlashDevice::codeText(FlashDevice::CodeIncomplete)}),
              warnings);
    device->disconnectDevice();
    ASSERT_TRUE(guitest::waitUntil([&] { return device->getFinished(); }));
}

TEST_F(FlashDeviceTest, AnOutdatedTwoStepDeviceIsUpdatedInTwoStepsWithOneNotice) {
    // The device holds a main file from before the first step; the file here is newer.
    seedSimulator({{0x1401, "2021/01/01 00:00:00"}});
    simSetSearchHardwareType(FlashDevice::TwoStepType);
    options.ignoreProductCode = 1;
    std::vector<FlashDevice*> devices;
    for (int i = 0; i < 2; ++i) {
        FlashDevice* device = makeDevice(simulatedController(&parent));
        QSignalSpy changed(device, &FlashDevice::versionOptionsChanged);
        ASSERT_TRUE(guitest::waitUntil([&] { return showsReady(device); }))
            << shown.join(" / ").toStdString();
        EXPECT_EQ(1, device->getVersionOptions());
        EXPECT_GE(changed.count(), 1);
        device->disconnectDevice();
        ASSERT_TRUE(guitest::waitUntil([&] { return device->getFinished(); }));
        devices.push_back(device);
    }
    simSetSearchHardwareType(-2);
    int notices = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box &&
            box->text().startsWith(QLatin1String("The firmware of this Tolvo is outdated"))) {
            ++notices;
            EXPECT_FALSE(box->isModal());
            EXPECT_TRUE(guitest::saveScreenshot(box, QStringLiteral("two-step-notice")));
            box->close();
        }
    }
    EXPECT_EQ(1, notices) << "once per program run";
}

}  // namespace

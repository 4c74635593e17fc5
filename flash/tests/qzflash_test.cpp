/*
 * Tests the application object without its window: how it reads the product specification, which
 * transports it searches, which files it picks by itself and how an unattended run ends. The
 * simulator tests share one course: seed the texts a device holds, create the program folder,
 * build the application, search, wait, then compare the status and the simulator's log of set
 * telegrams. The application deletes itself when it ends, so those tests hold it through a
 * QPointer and take a null pointer as the sign of the end. Questions are answered by responder
 * scopes, which also record what was asked.
 */
#include "flash/tool/qzflash.h"

#include <gtest/gtest.h>

#include <QBitArray>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "base/testkit/tracecapture.h"
#include "devlink/simsettings.h"
#include "flash/tests/flashtestutil.h"
#include "flash/tool/controller.h"
#include "flash/tool/flashdevice.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"

namespace {

// Shuts the application down as the main window would and waits for its end.
void shutDown(std::unique_ptr<QzFlash>& app) {
    // Ownership is given up first, because the object deletes itself after exit; the unique_ptr
    // would otherwise delete it a second time. The QPointer turns null at that moment.
    QPointer<QzFlash> p(app.release());
    p->exit();
    ASSERT_TRUE(guitest::waitUntil([&p] { return p.isNull(); }, 8000));
}

TEST(QzFlashStart, ReportsAMissingOrBadProductSpecification) {
    // The root element's name differs from the accepted one in its first letter alone, so names
    // are compared with their case.
    const QString bad = QStringLiteral("<productspec Code=\"1\"/>");
    // The root is accepted and there is a variant, but no File element in it, so the error comes
    // from a later step than the one for a bad root.
    const QString empty = QStringLiteral(
        "<Productspec Code=\"1\"><Controller><Variant Code=\"5\"/></Controller></Productspec>");
    struct Case {
        const char* what;
        QStringList names;
        QString text;
        QString message;  // "%1" stands for the product file's path, "%2" for its folder
    } cases[] = {
        {"none", {}, QString(), QStringLiteral("No Product Spec file (*.qdx) found in %2.")},
        {"two",
         {QStringLiteral("a.qdx"), QStringLiteral("b.qdx")},
         QString(),
         QStringLiteral("More than one Product Spec file (*.qdx) found in %2.")},
        {"lower-case root",
         {QStringLiteral("p.qdx")},
         bad,
         QStringLiteral("%1 is not a valid product spec.")},
        {"no firmware",
         {QStringLiteral("p.qdx")},
         empty,
         QStringLiteral("%1: No firmware files found.")},
    };
    // A new application per case, since the specification is read in the constructor and the
    // message is there right after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramFolder folder(c.names, c.text);
        FlashOptions options;
        QzFlash app(options, nullptr);
        const QString path = folder.path() + QStringLiteral("/p.qdx");
        const QString message = QString(c.message)
                                    .replace(QLatin1String("%1"), path)
                                    .replace(QLatin1String("%2"), folder.path());
        EXPECT_EQ(message, app.getErrorMessage());
    }
    // Created after the loop: the destructor of each folder in the loop resets the program folder,
    // which would take this one away from the application below.
    ProgramFolder folder;
    FlashOptions options;
    QzFlash app(options, nullptr);
    EXPECT_TRUE(app.getErrorMessage().isEmpty());
    EXPECT_TRUE(app.isIdle());
    EXPECT_EQ(0, app.getVersionOptions());
    // Without a device there is no capability to compare, and -1 says so.
    EXPECT_EQ(-1, app.getLowestCapability());
}

// The expected flags add up by word: Tcp is 2, Usb 1, Usb3f 8 and Usb3 16, so "Usb3 Usb3f" is 24
// in either order. Usb3f alone stays 8, though it contains the other two names, and "UsbTcp" is no
// known word and gives 0. A FlashIfc with a word in it decides over Interfaces: Tcp gives 2 beside
// Digi.
TEST(QzFlashStart, TakesTheTransportsFromWholeWords) {
    struct Case {
        const char* controller;
        int flags;
    } cases[] = {
        {"Interfaces=\"Usb Tcp\"", 3},
        {"Interfaces=\"Usb3f\"", 8},
        {"Interfaces=\"Usb3 Usb3f\"", 24},
        {"Interfaces=\"Usb3f Usb3\"", 24},
        {"Interfaces=\"Digi\" FlashIfc=\"Tcp\"", 2},
        {"Interfaces=\"Digi\" FlashIfc=\"\"", 4},
        {"Interfaces=\"UsbTcp\"", 0},
    };
    for (const Case& c : cases) {
        for (bool simulated : {false, true}) {
            SCOPED_TRACE(std::string(c.controller) + (simulated ? " with s" : ""));
            // Works on the attribute as testProduct leaves it. If that text changed, the
            // replacement would find nothing and the cases would all test plain USB.
            ProgramFolder folder(
                {QStringLiteral("p.qdx")},
                ProgramFolder::testProduct().replace(QStringLiteral("Interfaces=\"Usb\""),
                                                     QString::fromLatin1(c.controller)));
            FlashOptions options;
            options.findSimulated = simulated;
            QzFlash app(options, nullptr);
            // Option s adds 128 and leaves the product's own flags as they are, even when these
            // are 0.
            EXPECT_EQ(c.flags + (simulated ? 128 : 0), app.transportFlags());
        }
    }
}

TEST(QzFlashOnSimulator, AsksBeforeADowngradeAndTheAutomaticChoiceNeverDowngrades) {
    // The device holds a newer main file and the same aux file.
    seedSimulator({{0x1402, "demo_main"},
                   {0x1401, "2025/01/01 00:00:00"},
                   {0x1404, "demo_aux"},
                   {0x1403, "2024/03/02 11:00:00"}});
    ProgramFolder folder;
    FlashOptions options;
    options.findSimulated = 1;
    // Built after seeding, which resets the simulator and uses a connection of its own that has to
    // be closed by now.
    std::unique_ptr<QzFlash> app(new QzFlash(options, nullptr));
    app->searchAndConnectDevices();
    ASSERT_EQ(1, app->deviceCount());
    FlashDevice* device = app->getDevices()[0];
    ASSERT_TRUE(guitest::waitUntil([&] { return allSettled(*app); }));
    ASSERT_EQ(FlashDevice::StatusReady, device->getStatus());

    // This call also works out the choice that autoFiles returns, so it comes before each
    // comparison. Bit 0 is main, 1 is aux, 2 is the file that is missing and 3 is the expansion.
    EXPECT_TRUE(app->isReadyToFlash(true, false));
    QBitArray expected(4);
    expected.setBit(1);
    expected.setBit(3);
    EXPECT_EQ(expected, app->autoFiles()) << "aux and the expansion, not the newer main";
    EXPECT_TRUE(app->isReadyToFlash(true, true));
    expected.clearBit(1);
    EXPECT_EQ(expected, app->autoFiles()) << "option d also leaves the equal aux";

    QStringList asked;
    {
        QthResponderScope scope([&](QthModalRequest& r) {
            asked << r.title << r.text;
            r.clickButton(QMessageBox::Cancel);
        });
        QBitArray selection(4);
        // Selects main by hand, the very file the automatic choice leaves out, to bring up the
        // question.
        selection.setBit(0);
        QBitArray devices(1);
        devices.setBit(0);
        // Cleared just before flashing, so that the log read below holds nothing from the search
        // and the inquiry.
        simClearSetLog();
        app->flash(selection, devices, false);
    }
    EXPECT_EQ((QStringList{QStringLiteral("Regression detected"),
                           QStringLiteral("More recent file version found in the device.\n"
                                          "Really downgrade?")}),
              asked);
    // Cancel leaves the device as it was: still ready, and without a set telegram to the address
    // checked below.
    EXPECT_EQ(FlashDevice::StatusReady, device->getStatus());
    for (const SimSetRecord& s : simSetLog()) EXPECT_NE(369, s.address);
    shutDown(app);
}

TEST(QzFlashOnSimulator, WithNothingLeftToFlashTheAutomaticFlashEndsWithoutFlashing) {
    // The device holds a newer version of the product's only file.
    seedSimulator({{0x1402, "demo_main"}, {0x1401, "2025/01/01 00:00:00"}});
    QFile product(QStringLiteral(FLASH_TEST_DATA "/incomplete.qdx"));
    ASSERT_TRUE(product.open(QIODevice::ReadOnly));
    ProgramFolder folder({QStringLiteral("p.qdx")}, QString::fromLatin1(product.readAll()));
    FlashOptions options;
    options.findSimulated = options.flashAndClose = 1;
    QPointer<QzFlash> app(new QzFlash(options, nullptr));
    // Connected before the search starts, so the end of the run can't be missed; the spy keeps its
    // records after the application is gone.
    QSignalSpy ended(app.data(), &QzFlash::autoFlashEnded);
    simClearSetLog();
    app->searchAndConnectDevices();
    ASSERT_EQ(1, app->deviceCount());
    ASSERT_TRUE(guitest::waitUntil([&] { return app.isNull(); }, 8000)) << "it ends itself";
    for (const SimSetRecord& s : simSetLog()) EXPECT_NE(380, s.address);
    ASSERT_EQ(1, ended.count());
    EXPECT_TRUE(ended[0][0].toBool()) << "never downgrading is no failure";
}

TEST(QzFlashOnSimulator, UnattendedADeviceItCannotFlashFailsTheRunWithoutABox) {
    // Puts a second variant in front of the expansion, so that a device of the flasher box type
    // fits more than one and the program can't choose alone.
    const QString twoVariants = ProgramFolder::testProduct().replace(
        QStringLiteral("<Expansion"),
        QStringLiteral("<Variant Code=\"0x4321\" Caption=\"Other\" Path=\".\"><File "
                       "Name=\"aux.bin\" Target=\"Aux\" AddrFlash=\"370\" AddrVer=\"0x1403\" "
                       "AddrPrd=\"0x1404\"/></Variant><Expansion"));
    struct Case {
        const char* what;
        int hardwareType;
        QString product;
        std::string line;
    } cases[] = {
        {"another product in the device", -2, ProgramFolder::testProduct(),
         ": Product codes don't match for Main: demo_main vs. other_main"},
        {"a flasher box for two variants", FlashDevice::FlasherBoxType, twoVariants,
         ": Firmware is available for more than one device type. Please select the firmware "
         "that matches your device."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seedSimulator({{0x1402, "other_main"}});
        // Set after seeding, which runs a search of its own that this type isn't meant for.
        simSetSearchHardwareType(c.hardwareType);
        ProgramFolder folder({QStringLiteral("p.qdx")}, c.product);
        FlashOptions options;
        options.findSimulated = options.flashAndClose = 1;
        testkit::TraceCapture trace(TRACE_INFO | TRACE_FLUSH);
        QStringList asked;
        // Nothing should be asked. If a box did open, Ok would close it and its title would be
        // recorded, so the test would fail and not hang.
        QthResponderScope scope([&](QthModalRequest& r) {
            asked << r.title;
            r.clickButton(QMessageBox::Ok);
        });
        QPointer<QzFlash> app(new QzFlash(options, nullptr));
        QSignalSpy ended(app.data(), &QzFlash::autoFlashEnded);
        // The device's inquiry may still run after the search; what counts is
        // where it stands when the run ends.
        int statusAtEnd = -1;
        // The signal comes while the application still exists, the last moment to read a device's
        // status; afterwards the pointer is null. With no device the status is noted as -1.
        QObject::connect(app.data(), &QzFlash::autoFlashEnded, [&] {
            statusAtEnd = app->getDevices().value(0) ? app->getDevices()[0]->getStatus() : -1;
        });
        simClearSetLog();
        app->searchAndConnectDevices();
        // Put back before the first ASSERT after the search, which could leave the test and pass
        // the changed type on to the next one.
        simSetSearchHardwareType(-2);
        ASSERT_EQ(1, app->deviceCount());
        ASSERT_TRUE(guitest::waitUntil([&] { return app.isNull(); }, 8000)) << "it ends itself";
        EXPECT_EQ(QStringList(), asked);
        ASSERT_EQ(1, ended.count());
        // The run reports failure, unlike the one above where there was simply nothing to flash.
        EXPECT_FALSE(ended[0][0].toBool());
        EXPECT_EQ(FlashDevice::StatusError, statusAtEnd);
        EXPECT_TRUE(trace.contains("]: Device ")) << trace.text();
        EXPECT_TRUE(trace.contains(c.line)) << trace.text();
        for (const SimSetRecord& s : simSetLog()) EXPECT_NE(369, s.address) << "nothing flashed";
    }
}

TEST(QzFlashStart, CancelInTheSerialNumberDialogProgramsNothing) {
    ProgramFolder folder;
    FlashOptions options;
    QzFlash app(options, nullptr);
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "Ok" : "Cancel");
        testkit::TraceCapture trace(TRACE_INFO | TRACE_FLUSH);
        QString text;
        QthResponderScope scope([&](QthModalRequest& r) {
            text = r.text;
            r.clickButton(QString::fromLatin1(ok ? "Ok" : "Cancel"));
        });
        // The trace is new in each round. After Cancel no upload is tried, so the failure line is
        // missing; after Ok the same line proves that the upload was tried.
        app.flashFx3Firmware();
        EXPECT_TRUE(text.contains(QStringLiteral("Serial number:"))) << text.toStdString();
        // No FX3 chip here: programming it fails and says so.
        EXPECT_EQ(ok, trace.contains("- Firmware upload to FX3 failed, return code "));
    }
}

}  // namespace

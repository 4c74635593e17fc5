// The flasher product's panel, opened by a client of the flasher on the application
// server's device simulator, as ./run.sh flasher puts it: each service tool on it is
// reached from the panel and does its work against the simulator.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/testkit/childserver.h"
#include "base/testkit/loopback.h"
#include "base/testkit/scratchdir.h"
#include "client/core/qtclient.h"
#include "client/maintenance/filetransfer.h"
#include "client/maintenance/firmwareupdate.h"
#include "client/maintenance/miniflasher.h"
#include "client/panels/panel.h"
#include "flash/core/qzflasher.h"
#include "util/firmwarefile.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"

namespace {

constexpr int STARTUP_MS = 60000;
constexpr int ACK_MS = 20000;

// The visible labels, buttons, fields and bars under root that some widget around
// them, up to the window, does not hold whole.
QStringList cutOff(QWidget* root) {
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible() || !(qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                                 qobject_cast<QLineEdit*>(w) || qobject_cast<QProgressBar*>(w)))
            continue;
        for (QWidget* a = w->parentWidget(); a; a = a->parentWidget()) {
            const QRect inA(w->mapTo(a, QPoint(0, 0)), w->size());
            if (!a->rect().contains(inA)) {
                QString text = w->objectName();
                if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
                if (auto* b = qobject_cast<QAbstractButton*>(w))
                    text = b->text().isEmpty() ? b->toolTip() : b->text();
                out << QStringLiteral("%1 \"%2\" cut by %3")
                           .arg(QString::fromLatin1(w->metaObject()->className()), text,
                                QString::fromLatin1(a->metaObject()->className()));
                break;
            }
            if (a->isWindow()) break;
        }
    }
    return out;
}

class FlasherPanel : public ::testing::Test {
protected:
    FlasherPanel()
        : root(QString::fromStdString(scratch.path())), responder([this](QthModalRequest& r) {
              boxes.push_back(r.title.toStdString() + ": " + r.text.toStdString());
              if (r.kind == QthModalRequest::MessageBox)
                  r.clickButton(QMessageBox::Ok);
              else if (r.kind == QthModalRequest::OpenFile && !chosen.isEmpty())
                  r.selectFiles({chosen});
          }) {}

    void SetUp() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + "/config");
        {
            QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Korvane", "Marlo");
            s.setValue("/autostart", false);
        }
        const int port = testkit::freePort();
        std::ifstream in(PRODUCTS_DIR "/flasher.qdx");
        std::stringstream text;
        text << in.rdbuf();
        const std::string spec = std::regex_replace(text.str(), std::regex("Port=\"\\d+\""),
                                                    "Port=\"" + std::to_string(port) + "\"");
        server.writeFile("flasher.qdx", spec);
        ASSERT_TRUE(server.start({"--findsim", "--nonet", "--pspec=flasher.qdx"}));
        ASSERT_EQ(server.port(0, STARTUP_MS), port) << server.output();

        // The program folder as run.sh makes it: the product specification, the panel and
        // what products/flasher/ holds.
        const QString program = root + "/prog";
        ASSERT_TRUE(QDir().mkpath(program + "/firmware"));
        {
            QFile f(program + "/flasher.qdx");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(spec.c_str());
        }
        for (const QString& name :
             QDir(QStringLiteral(PRODUCTS_DIR "/flasher/firmware")).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(QStringLiteral(PRODUCTS_DIR "/flasher/firmware/") + name,
                                    program + "/firmware/" + name));
        Qtclient::setProgram(program + "/panelclient", {"panelclient"});
        window = new Qtclient;
        window->show();
        ASSERT_TRUE(guitest::waitUntil([&] { return window->connectedNow(); }, STARTUP_MS));
        panel = window->openFile(QStringLiteral(PRODUCTS_DIR "/flasher.ovc"));
        ASSERT_TRUE(panel);
        window->resize(window->sizeHint().expandedTo(QSize(640, 360)));
    }

    void TearDown() override { delete window; }

    bool waitBox(const std::string& box) {
        return guitest::waitUntil(
            [&] { return std::find(boxes.begin(), boxes.end(), box) != boxes.end(); }, ACK_MS);
    }

    testkit::ScratchDir scratch;  // the client's current folder
    QString root;
    std::vector<std::string> boxes;
    QString chosen;  // what the next file dialog chooses
    QthResponderScope responder;
    testkit::ChildServer server{APPSERVER_PATH};
    QPointer<Qtclient> window;
    QPointer<Panel> panel;
};

TEST_F(FlasherPanel, TheLinkCheckSucceedsOnTheSimulator) {
    auto* check = panel->findChild<CommCheck*>();
    ASSERT_TRUE(check);
    check->countField()->setText(QStringLiteral("3"));
    QTest::mouseClick(check->goButton(), Qt::LeftButton);
    ASSERT_TRUE(waitBox("Info: Communication Check successful")) << server.output();
    EXPECT_EQ(check->blocksSent(), 3);
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(FlasherPanel, TheFileTransferCopiesAFileOfTheClientsFolderToTheServers) {
    auto* transfer = panel->findChild<FileTransfer*>();
    ASSERT_TRUE(transfer);
    // Two chunks and a bit: the transfer waits for each acknowledgement.
    QByteArray bytes;
    for (int i = 0; i < 9000; ++i) bytes.append(static_cast<char>(i * 7));
    {
        QFile f(root + "/settings.bin");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    transfer->fileField()->setText(QStringLiteral("settings.bin"));
    QTest::mouseClick(transfer->goButton(), Qt::LeftButton);
    ASSERT_TRUE(waitBox("Info: Transfer successful.")) << server.output();
    QFile landed(QString::fromStdString(server.folder()) + "/settings.bin");
    ASSERT_TRUE(landed.open(QIODevice::ReadOnly));
    EXPECT_EQ(landed.readAll(), bytes);
}

TEST_F(FlasherPanel, TheFirmwareUploadReadsTheProductsFilesAndTheControllersVersions) {
    auto* upload = panel->findChild<FirmwareUpdate*>();
    ASSERT_TRUE(upload);
    struct Case {
        const char* file;
        const char* kind;
        const char* product;
    };
    for (const Case& c : {Case{"quarn_appl.bit", "FPGA:", "flasher_fpga"},
                          Case{"generic_dsp1.ldr", "DSP:", "flasher_dsp"}}) {
        SCOPED_TRACE(c.file);
        chosen = root + "/prog/firmware/" + c.file;
        QTest::mouseClick(upload->selectButton(), Qt::LeftButton);
        EXPECT_EQ(upload->fileField()->text(), QDir::toNativeSeparators(chosen));
        EXPECT_EQ(upload->selectedKindLabel()->text(), c.kind);
        EXPECT_EQ(upload->selectedProductLabel()->text(), c.product);
    }
    EXPECT_EQ(upload->selectedKindLabel()->text(), "DSP:");

    // What the controller reports as flashed reaches the tool's label.
    int32_t words[2] = {0, 0};
    std::memcpy(words, "2026.11", 7);
    window->sendClient(true, 582, 0, words[0]);
    window->sendClient(true, 582, 1, words[1]);
    EXPECT_TRUE(guitest::waitUntil(
        [&] { return upload->infoLabel("Fpga1FlashedVersion")->text() == "2026.11"; }, ACK_MS))
        << upload->infoLabel("Fpga1FlashedVersion")->text().toStdString();
    // Every other text has had its answer from the server too: the simulated
    // controller's DSP1 and Fpga1 name their firmware, the processors it lacks none.
    EXPECT_TRUE(guitest::waitUntil(
        [&] { return upload->infoLabel("Fpga1FlashedProduct")->text() == "flasher_fpga"; },
        ACK_MS));
    EXPECT_EQ(upload->infoLabel("Dsp1Product")->text(), "flasher_dsp");
    EXPECT_EQ(upload->infoLabel("Dsp3Product")->text(), "N/A");
}

TEST_F(FlasherPanel, TheFirmwareUploadSendsEachFileToTheControllerBlockByBlock) {
    auto* upload = panel->findChild<FirmwareUpdate*>();
    ASSERT_TRUE(upload);
    struct Case {
        const char* file;
        int address;
        const char* question;
    };
    for (const Case& c : {Case{"generic_dsp1.ldr", 369, "Ready to update DSP Firmware?"},
                          Case{"quarn_appl.bit", 370, "Ready to update FPGA Firmware?"}}) {
        SCOPED_TRACE(c.file);
        // What the server tells every client: the controller's answer to each
        // block under its index, and the progress word counting the blocks taken.
        std::vector<int> answered;
        int progress = 0;
        const QMetaObject::Connection watch =
            QObject::connect(window, &Qtclient::ackTel, [&](UcAckTelegram* t) {
                if (t->Addr == c.address && t->Data[0] == 0) answered.push_back(t->Index);
                if (t->Addr == 371) progress = t->Data[0];
            });
        chosen = root + "/prog/firmware/" + c.file;
        QTest::mouseClick(upload->selectButton(), Qt::LeftButton);
        boxes.clear();
        QTest::mouseClick(upload->goButton(), Qt::LeftButton);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find(c.question), std::string::npos) << boxes[0];
        ASSERT_TRUE(waitBox("Info: Update successful"))
            << (boxes.empty() ? std::string() : boxes.back()) << server.output();
        QObject::disconnect(watch);
        EXPECT_EQ(boxes.size(), 2u);
        EXPECT_FALSE(upload->isUploading());
        EXPECT_EQ(upload->progressBar()->value(), 100);
        // A file of more than 512 bytes is three blocks, each taken once, in order.
        const int blocks = upload->blocksSent();
        EXPECT_EQ(blocks, 3);
        std::vector<int> expected(static_cast<size_t>(blocks));
        for (int i = 0; i < blocks; ++i) expected[static_cast<size_t>(i)] = i;
        EXPECT_EQ(answered, expected);
        EXPECT_EQ(progress, (blocks << 16) | (blocks - 1));
    }
}

TEST_F(FlasherPanel, TheMiniFlasherOpensFromThePanelWithTheProductsFirmwareFiles) {
    QPushButton* open = nullptr;
    for (QPushButton* b : panel->findChildren<QPushButton*>())
        if (b->text() == "Check and update firmware ...") open = b;
    ASSERT_TRUE(open);
    auto* flasher = window->findChild<MiniFlasher*>();
    ASSERT_TRUE(flasher);
    QDialog* dialog = qobject_cast<QDialog*>(flasher->widget->window());
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->isVisible());
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "Firmware Update Tool");

    // The files come with the product, for the hardware type the simulator reports.
    ASSERT_TRUE(guitest::waitUntil([&] { return flasher->hasFirmwareFiles(); }, ACK_MS));
    QStringList files;
    for (const ProductSpec::_FirmwareFileInfo& f : flasher->getFlasher()->getFirmwareList()) {
        files << f.file->fileName;
        EXPECT_TRUE(f.file->loaded) << f.file->fileName.toStdString();
    }
    EXPECT_EQ(files, (QStringList{"generic_dsp1.ldr", "quarn_appl.bit"}));
    // A row a file, compared with what the controller reports as flashed: the
    // simulated controller comes with the firmware of the product's files.
    EXPECT_TRUE(guitest::waitUntil([&] { return flasher->status() == MiniFlasher::StatusUpToDate; },
                                   ACK_MS))
        << flasher->status() << server.output();
    ASSERT_EQ(flasher->getRows().size(), 2u);
    EXPECT_EQ(flasher->getRows()[0]->availableLabel->text(), "Available: 2026.11");
    EXPECT_EQ(flasher->getRows()[0]->flashedLabel->text(), "Flashed: 2026.11");
    for (const auto& row : flasher->getRows())
        EXPECT_EQ(row->stateLabel->text(), "Up to date") << row->file.fileName.toStdString();
    QTest::keyClick(flasher->widget, Qt::Key_F9, Qt::ControlModifier);
    EXPECT_TRUE(flasher->getDetails()->isVisible());
    EXPECT_TRUE(guitest::saveScreenshot(dialog, QStringLiteral("miniflasher-flasher")));
    const QStringList problems = guitest::textFitProblems(dialog);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();

    // Both files go to the controller through the server.
    ASSERT_TRUE(flasher->getUpdateButton()->isEnabled());
    QTest::mouseClick(flasher->getUpdateButton(), Qt::LeftButton);
    EXPECT_TRUE(guitest::waitUntil([&] { return flasher->status() == MiniFlasher::StatusUpdated; },
                                   STARTUP_MS))
        << flasher->status() << server.output();
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    for (const auto& row : flasher->getRows())
        EXPECT_EQ(row->stateLabel->text(), "Up to date") << row->file.fileName.toStdString();
}

TEST_F(FlasherPanel, AFlashedRowShowsTheChosenFilesVersionAndTheReopenedMiniFlasherComparesAfresh) {
    auto* upload = panel->findChild<FirmwareUpdate*>();
    auto* flasher = window->findChild<MiniFlasher*>();
    ASSERT_TRUE(upload && flasher);
    QPushButton* open = nullptr;
    for (QPushButton* b : panel->findChildren<QPushButton*>())
        if (b->text() == "Check and update firmware ...") open = b;
    ASSERT_TRUE(open);
    QDialog* dialog = qobject_cast<QDialog*>(flasher->widget->window());
    ASSERT_TRUE(dialog);
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(guitest::waitUntil([&] { return flasher->status() == MiniFlasher::StatusUpToDate; },
                                   ACK_MS))
        << flasher->status();
    dialog->hide();

    // What the tool shows as the chosen file's version is what the controller then
    // reports as flashed: a loader file's date, which the upload tells it, and a bit
    // file's build in its header.
    struct Uploaded {
        const char* file;
        const char* processor;
    };
    QString told;
    for (const Uploaded& c :
         {Uploaded{"quarn_appl.bit", "Fpga1"}, Uploaded{"generic_dsp1.ldr", "Dsp1"}}) {
        SCOPED_TRACE(c.file);
        chosen = root + "/prog/firmware/" + c.file;
        QTest::mouseClick(upload->selectButton(), Qt::LeftButton);
        told = upload->selectedVersionLabel()->text();
        ASSERT_FALSE(told.isEmpty());
        boxes.clear();
        QTest::mouseClick(upload->goButton(), Qt::LeftButton);
        // Each block takes the simulated controller a while; the sanitizer rounds are slower.
        ASSERT_TRUE(guitest::waitUntil(
            [&] {
                return std::find(boxes.begin(), boxes.end(), "Info: Update successful") !=
                       boxes.end();
            },
            STARTUP_MS))
            << server.output();
        QLabel* flashed = upload->infoLabel(QString::fromLatin1(c.processor) + "FlashedVersion");
        EXPECT_TRUE(guitest::waitUntil([&] { return flashed->text() == told; }, ACK_MS))
            << flashed->text().toStdString();
    }

    // Opened again, the mini flasher reads the controller anew: the DSP file is not
    // what is flashed any more, and its own upload makes it so again.
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(guitest::waitUntil(
        [&] { return flasher->getRows()[0]->flashedLabel->text() == "Flashed: " + told; }, ACK_MS))
        << flasher->getRows()[0]->flashedLabel->text().toStdString();
    ASSERT_TRUE(guitest::waitUntil(
        [&] { return flasher->status() != MiniFlasher::StatusYetUnknown; }, ACK_MS));
    EXPECT_NE(flasher->status(), MiniFlasher::StatusUpToDate);
    EXPECT_NE(flasher->getRows()[0]->stateLabel->text(), "Up to date");
    EXPECT_EQ(flasher->getRows()[1]->stateLabel->text(), "Up to date") << "the bit file's build";
    ASSERT_TRUE(flasher->getUpdateButton()->isEnabled());
    QTest::mouseClick(flasher->getUpdateButton(), Qt::LeftButton);
    EXPECT_TRUE(guitest::waitUntil([&] { return flasher->status() == MiniFlasher::StatusUpdated; },
                                   STARTUP_MS))
        << flasher->status() << server.output();
    for (const auto& row : flasher->getRows())
        EXPECT_EQ(row->stateLabel->text(), "Up to date") << row->file.fileName.toStdString();
    EXPECT_EQ(flasher->getRows()[0]->flashedLabel->text(), "Flashed: 2026.11");
    // And opened once more it says so from what the controller reports.
    dialog->hide();
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_TRUE(guitest::waitUntil([&] { return flasher->status() == MiniFlasher::StatusUpToDate; },
                                   ACK_MS))
        << flasher->status();
}

TEST_F(FlasherPanel, EveryTextThePanelPlacesHasItsRoom) {
    // Every value, the controller's texts included, has come from the server; "N/A"
    // stays only in the product and version of the four processors (running and
    // flashed) that the simulated controller does not have.
    ASSERT_TRUE(guitest::waitUntil(
        [&] {
            int none = 0;
            for (QLabel* l : panel->findChildren<QLabel*>()) {
                if (l->text().contains(QLatin1String("-9999")) ||
                    l->text().endsWith(QLatin1String("ffd8f1")))
                    return false;
                if (l->text() == "N/A") ++none;
            }
            return none == 2 * 4 * 2;
        },
        ACK_MS));
    // As large as the answered texts make it, as the client's window becomes. The
    // scroll area around the panel hears of a longer text only through a posted
    // layout request: the window's hint is its content's once those are handled.
    QSize hint;
    ASSERT_TRUE(guitest::waitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const QSize now = window->sizeHint();
            const bool settled = now == hint;
            hint = now;
            return settled;
        },
        ACK_MS));
    window->resize(hint.expandedTo(QSize(640, 360)));
    // Nothing of the panel lies outside the window or a box around it: a size hint
    // that missed a text would cut the firmware column's buttons and versions.
    guitest::waitUntil([&] { return cutOff(panel).isEmpty(); }, ACK_MS);
    const QStringList cut = cutOff(panel);
    EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
    guitest::waitUntil([&] { return guitest::textFitProblems(window).isEmpty(); }, ACK_MS);
    const QStringList problems = guitest::textFitProblems(window);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    EXPECT_TRUE(guitest::saveScreenshot(window, QStringLiteral("panel-flasher-tools")));
}

}  // namespace

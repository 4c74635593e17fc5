/*
 * Takes firmware files from their names and headers to a finished upload, first in static helpers
 * and then in a live control. An upload is a fixed sequence: the question box, the enable address
 * set to the guard, one block for each acknowledgement, and the enable address back to 0 at any
 * end. In the middle group the test answers each block itself with ack. The last group lets a
 * server do so and reads the firmware texts that it reports. In either case the blocks carry the
 * file followed by a 35-byte version trailer.
 */
#include "client/maintenance/firmwareupdate.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "base/testkit/loopback.h"
#include "client/maintenance/tests/maintenancetest.h"
#include "util/tests/guitest.h"

namespace {

using Lines = std::vector<std::string>;

constexpr int kEnable = 500;
constexpr int kFpga = 510;  // "FirmwareFpgaUpdate"
constexpr int kDsp = 511;   // "FirmwareDspUpdate"
constexpr int kVersion = 520;
constexpr int kProduct = 521;
// The guard as it appears in the lines that sets returns, such as "500,0=" followed by the value.
const std::string kGuard = std::to_string(FirmwareUpdate::kUpdateEnableGuard);

// A bitstream header: the 9-byte field, the key 'a' field, then design name, part,
// date and time, each a key byte and a 16-bit big-endian length before its text.
QByteArray bitHeader(const QByteArray& design, const QByteArray& date, const QByteArray& time) {
    // The 14 bytes are the length 9, the nine bytes of that field, the length 1 and the key 'a'
    // (0x61). The design name's key is thus already written, and field is told not to add it
    // again.
    QByteArray h = QByteArray::fromHex("00090ff00ff00ff00ff000000161");
    const auto field = [&h](char key, const QByteArray& text, bool keyed) {
        if (keyed) h.append(key);
        // The length counts the closing zero: "7a35t" has 5 characters and is written with the
        // length 6.
        const int n = text.size() + 1;
        h.append(char(n >> 8)).append(char(n & 0xFF)).append(text).append('\0');
    };
    field('a', design, false);
    field('b', "7a35t", true);
    field('c', date, true);
    field('d', time, true);
    // The bytes after the header stand for the bitstream itself, so the header does not end with
    // the data.
    return h + QByteArray(40, '\x11');
}

// The bytes of a literal, zero bytes included.
template <size_t N>
QByteArray raw(const char (&s)[N]) {
    return QByteArray(s, N - 1);
}

// Bytes 0, 1, 2, ... below 0x80, so that every first word the server echoes is positive.
QByteArray pattern(int n) {
    QByteArray b(n, '\0');
    for (int k = 0; k < n; ++k) b[k] = static_cast<char>((k * 7) & 0x7F);
    return b;
}

// The named addresses of the flasher panel's firmware update, as the panel builder
// binds them: an entry with MaxIndex once for each index up to it.
struct Binding {
    QString name;
    int address, index;
};
std::vector<Binding> flasherPanelBindings() {
    std::ifstream in(std::string(PRODUCTS_DIR) + "/flasher.ovc");
    std::stringstream text;
    text << in.rdbuf();
    std::string panel = text.str();
    // Cuts the panel down to its firmware widget, so the addresses of other widgets do not match
    // below. If the type is not found, substr gets npos and throws, so the test cannot run on with
    // the wrong text.
    panel = panel.substr(panel.find("Type=\"FirmwareUpdate\""));
    panel = panel.substr(0, panel.find("</Widget>"));
    // Expects the attributes in just this order; MaxIndex may be absent, and its group is then
    // unmatched.
    const std::regex connect(
        "<Connect Name=\"(\\w+)\" Address=\"(\\d+)\" Index=\"(-?\\d+)\"(?: MaxIndex=\"(\\d+)\")?");
    std::vector<Binding> out;
    for (std::sregex_iterator m(panel.begin(), panel.end(), connect), end; m != end; ++m) {
        const QString name = QString::fromStdString((*m)[1]);
        const int address = std::stoi((*m)[2]), index = std::stoi((*m)[3]);
        // An index of 0 or more is bound as it is, and so is -1 without a MaxIndex. With -1 and
        // MaxIndex 6 the entry becomes seven bindings, 0 to 6, the last one included.
        if (index >= 0 || !(*m)[4].matched)
            out.push_back({name, address, index});
        else
            for (int k = 0; k <= std::stoi((*m)[4]); ++k) out.push_back({name, address, k});
    }
    return out;
}

}  // namespace

TEST(FirmwareUpdateFiles, TheNameChoosesTheKindInItsOwnOrderAndCaseCounts) {
    // The second path holds two known names, one as a folder, and the file's quarn_tdc.bit
    // decides. Different names may share a kind, as both loader files with kind 7 do. Kind 0 means
    // that no name matched, with capitals counting as different letters.
    const struct {
        const char* path;
        int kind;
    } cases[] = {
        {"/opt/fw/tdceval_dsp_bootloader.ldr", 5},
        {"/opt/tdc_fpga.bit/quarn_tdc.bit", 1},
        {"tdc_fpga.bit", 2},
        {"dimm_adc_fpga.bit", 3},
        {"generic_dsp1.ldr", 7},
        {"tdceval_dsp.ldr", 7},
        {"X.BIT", 0},
        {"QUARN_TDC.BIT", 0},
        {"other.bit", 0},
        {"quarn_tdc.txt", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FirmwareUpdate::firmwareKind(QString::fromLatin1(c.path)), c.kind);
    }
    EXPECT_EQ(FirmwareUpdate::uploadName(5), "FirmwareDsp1BootUpdate");
    // Kind 0 has no upload address, so its name is empty.
    EXPECT_EQ(FirmwareUpdate::uploadName(0), "");
}

TEST(FirmwareUpdateFiles, ABitstreamShowsItsDesignBeforeTheUserIdAndItsDate) {
    // The design name ends at the semicolon, and date and time are joined with a comma.
    const FirmwareUpdate::FileInfo info =
        FirmwareUpdate::bitfileInfo(bitHeader("top;UserID=1", "2026/12/01", "10:11:12"));
    EXPECT_EQ(info.product, "top");
    EXPECT_EQ(info.version, "2026/12/01,10:11:12");
    // A header cut anywhere reads zeros past its end instead of leaving the data.
    const QByteArray whole = bitHeader("design", "d", "t");
    for (int n = 0; n <= whole.size(); ++n) FirmwareUpdate::bitfileInfo(whole.left(n));
    // 14 fixed bytes and 2 of length leave 4 of the 20 for the text, so the name is cut to "desi"
    // although its length field says 7.
    EXPECT_EQ(FirmwareUpdate::bitfileInfo(whole.left(20)).product, "desi");
}

TEST(FirmwareUpdateFiles, ALoaderFileGivesItsLastProductAndShortFilesReadAsHexLines) {
    // With two entries the later one counts, and its text ends at the zero byte. The marker is
    // found inside "xDspProduct:" too, so it need not begin a word.
    EXPECT_EQ(FirmwareUpdate::loaderProduct(raw("xDspProduct:old\0DspProduct:tdc-eval\0m")),
              "tdc-eval");
    // The product is cut after 17 characters: of the 20 given, "hij" is dropped.
    EXPECT_EQ(FirmwareUpdate::loaderProduct("DspProduct:0123456789abcdefghij"),
              "0123456789abcdefg");
    // A marker with nothing behind it gives an empty product, which differs from the "N/A" of a
    // file without a marker.
    EXPECT_EQ(FirmwareUpdate::loaderProduct("DspProduct:"), "");
    EXPECT_EQ(FirmwareUpdate::loaderProduct("none here"), "N/A");
    // One hex digit becomes two bytes, the low one first, with or without a line end. Three
    // characters are taken as raw bytes, even though "abc" could be read as hex.
    EXPECT_EQ(FirmwareUpdate::loaderBytes("7\n"), raw("\x07\0"));
    EXPECT_EQ(FirmwareUpdate::loaderBytes("A"), raw("\x0a\0"));
    EXPECT_EQ(FirmwareUpdate::loaderBytes("abc"), QByteArray("abc"));
}

// ---- with the controller ----

class FirmwareUpdateOnline : public MaintenanceTest {
protected:
    FirmwareUpdate* make() {
        auto* c = new FirmwareUpdate(QStringLiteral("unused"), &panel);
        c->addAddress("FirmwareUpdateEnable", kEnable, 0);
        // The upload addresses are bound at -1 rather than one index, since the index of a block
        // is its number and its answer comes back at the same one.
        c->addAddress("FirmwareFpgaUpdate", kFpga, -1);
        c->addAddress("FirmwareDspUpdate", kDsp, -1);
        // Seven words of four characters hold the 28 characters that a reported text can have.
        for (int i = 0; i <= 6; ++i) {
            c->addAddress("Fpga1Version", kVersion, i);
            c->addAddress("Dsp1Product", kProduct, i);
        }
        // make can run more than once in a test on the same panel, and a widget takes only one
        // layout.
        wire(*c);
        // In a layout, as a panel places it, so that it grows with its field.
        if (!panel.layout()) new QVBoxLayout(&panel);
        panel.layout()->addWidget(c->widget);
        panel.resize(440, 620);
        panel.show();
        // Drops what was sent so far, so that the next call of sets begins with the upload.
        sets();
        return c;
    }
    // Chooses path in the file field and starts the upload.
    void go(FirmwareUpdate* c, const QString& path) {
        c->fileField()->setText(path);
        click(c->goButton());
    }
    QWidget panel;
};

TEST_F(FirmwareUpdateOnline, BlocksGoOneAcknowledgementAtATimeAndOnlyTheOneInFlightCounts) {
    FirmwareUpdate* c = make();
    // 477 bytes and the 35-byte "DspVersion:" trailer make two whole blocks.
    QByteArray file = bitHeader("quarn;UserID=1", "2026/12/01", "10:11:12");
    // Fills the header up to 477 bytes. With the 11 characters of "DspVersion:" and a date of 24
    // the upload is 512 bytes, and no padding is needed.
    file += pattern(477 - file.size());
    go(c, writeFile("quarn_tdc.bit", file));
    ASSERT_EQ(boxes, Lines{"Info: Bytes read: 512. Ready to update FPGA Firmware?"});
    ASSERT_TRUE(waitSets(kFpga, 1));
    std::vector<UcTelegram> blocks = setsTo(kFpga);
    // 256 bytes of data with 16 before them.
    EXPECT_EQ(blocks[0].Len, 272);
    EXPECT_EQ(blocks[0].Index, 0);
    EXPECT_EQ(dataBytes(blocks[0]), file.left(256));
    EXPECT_EQ(setsTo(kEnable).size(), 1u);
    EXPECT_EQ(setsTo(kEnable)[0].Data[0], FirmwareUpdate::kUpdateEnableGuard);
    // The bar counts blocks sent: one of two has gone, though it is not yet acknowledged.
    EXPECT_EQ(c->progressBar()->value(), 50);

    // Stray acknowledgements: another upload name, a later index, no value word.
    ack(kDsp, 0, 0);
    ack(kFpga, 1, 0);
    // The guard must go out before the first block. Just these two lines also show that neither
    // stray answer moved the upload on.
    EXPECT_EQ(sets(), (Lines{"500,0=" + kGuard, "510,0=" + std::to_string(blocks[0].Data[0])}));
    // A value that is not negative accepts the block; it need not be 0.
    ack(kFpga, 0, 7);
    ASSERT_TRUE(waitSets(kFpga, 2));
    ack(kFpga, 0, 7);  // a duplicate of the first block's
    blocks = setsTo(kFpga);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[1].Index, 1);
    const QByteArray second = dataBytes(blocks[1]);
    // The file's last 221 bytes and the 35 of the trailer fill the second block exactly.
    EXPECT_EQ(second.left(221), file.mid(256));
    EXPECT_EQ(second.mid(221, 11), "DspVersion:");
    EXPECT_EQ(sets().size(), 1u) << "the duplicate sent nothing";

    ack(kFpga, 1, 0);
    EXPECT_EQ(boxes.back(), "Info: Update successful");
    // Success closes the upload with the enable address at 0, and nothing else is sent.
    EXPECT_EQ(sets(), Lines{"500,0=0"});
    EXPECT_FALSE(c->isUploading());
    EXPECT_EQ(c->progressBar()->value(), 100);
    // Put into the field without the file dialog, the file still shows what it holds.
    EXPECT_EQ(c->selectedKindLabel()->text(), "FPGA:");
    EXPECT_EQ(c->selectedProductLabel()->text(), "quarn");
    EXPECT_EQ(c->selectedVersionLabel()->text(), "2026/12/01,10:11:12");
    EXPECT_TRUE(guitest::saveScreenshot(&panel, QStringLiteral("firmwareupdate")));
    EXPECT_TRUE(guitest::textFitProblems(&panel).isEmpty())
        << qPrintable(guitest::textFitProblems(&panel).join('\n'));
}

TEST_F(FirmwareUpdateOnline, AnUploadShorterThanABlockIsOneBlockPaddedWithFF) {
    FirmwareUpdate* c = make();
    // Ten bytes and the 35 of the trailer are the 45 that the question names. Padding is left out
    // of that number.
    go(c, writeFile("tdceval_dsp.ldr", "0123456789"));
    ASSERT_EQ(boxes, Lines{"Info: Bytes read: 45. Ready to update DSP Firmware?"});
    ASSERT_TRUE(waitSets(kDsp, 1));
    const QByteArray block = dataBytes(setsTo(kDsp)[0]);
    EXPECT_EQ(block.left(21), "0123456789DspVersion:");
    // The block always has 256 bytes, so 256 - 45 = 211 remain to be filled. The padding comes
    // after the trailer, not between it and the file.
    EXPECT_EQ(block.mid(45), QByteArray(211, '\xFF'));
    EXPECT_EQ(c->progressBar()->value(), 100);
    ack(kDsp, 0, 0);
    EXPECT_EQ(boxes.back(), "Info: Update successful");
}

TEST_F(FirmwareUpdateOnline, RefusalsAndSilenceEndTheUploadBeforeTheirBoxWithEnableZero) {
    const struct {
        int reply;  // 1: no reply at all
        const char* box;
    } cases[] = {{-2, "Error: Verify Error. Please try again."},
                 {-3, "Error: Wrong Firmware File"},
                 {-7, "Error: Unknown Error. Please try again."},
                 {1, "Error: Timeout. Please try again."}};
    // 600 bytes and the trailer make 635, which is three blocks. An upload that wrongly went on
    // after its error would therefore have another block to send.
    const QString path = writeFile("quarn_appl.bit", pattern(600));
    for (const auto& k : cases) {
        SCOPED_TRACE(k.box);
        FirmwareUpdate* c = make();
        if (k.reply == 1) c->setReplyTimeout(300);
        boxes.clear();
        // The acknowledgement of the block that timed out, arriving while the box is open
        // (a box opened from an acknowledgement cannot hear the next one before it closes).
        duringBox = [&](QthModalRequest& r) {
            if (r.title == "Error" && k.reply == 1) ack(kFpga, 0, 0);
        };
        // setsTo also holds the first blocks of earlier passes, so the wait is for one more than
        // before.
        const int before = static_cast<int>(setsTo(kFpga).size());
        go(c, path);
        ASSERT_TRUE(waitSets(kFpga, before + 1));
        if (k.reply != 1) ack(kFpga, 0, k.reply);
        // The question and the error box. In the silent case this wait also covers the 300 ms of
        // the time-out.
        ASSERT_TRUE(guitest::waitUntil([&] { return boxes.size() == 2; }));
        // The function refers to this pass's k, so it is taken out before k goes away.
        duringBox = nullptr;
        ack(kFpga, 0, 0);  // late
        EXPECT_EQ(boxes[1], k.box);
        const Lines s = sets();
        // The guard, the first block and the closing 0, and nothing more: the answer that came
        // during the box and the late one set nothing off.
        ASSERT_EQ(s.size(), 3u);
        EXPECT_EQ(s.back(), "500,0=0") << "and no block sent during the box or after";
        EXPECT_FALSE(c->isUploading());
        // The next pass builds a new control on the same addresses, and just one should hear the
        // acknowledgements.
        delete c;
    }
}

// What a name must hold for the upload to know its kind.
const char kInvalidType[] =
    "Error: Invalid Type: the file's name must contain one of tdceval_dsp.ldr, quarn_tdc.bit, "
    "tdc_fpga.bit, dimm_dac_fpga.bit, dimm_adc_fpga.bit, tdceval_dsp_bootloader.ldr, "
    "quarn_appl.bit, generic_dsp1.ldr (small letters as given).";

TEST_F(FirmwareUpdateOnline, WhatStopsBeforeTheFirstBlockSendsNothing) {
    // The checks have an order: the file must open, then hold something, then have a known name.
    // Each failure shows its one box, and the question about the bytes is not reached.
    const struct {
        const char* name;  // empty: no file
        QByteArray bytes;
        const char* box;
    } cases[] = {{"", "", "Error: Can't open file"},
                 {"quarn_tdc.bit", "", "Error: File is empty"},
                 {"X.BIT", "data", kInvalidType},
                 {"design.bit", "data", kInvalidType}};
    FirmwareUpdate* c = make();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.box);
        boxes.clear();
        go(c, *k.name ? writeFile(k.name, k.bytes) : folder + "/absent.bit");
        EXPECT_EQ(boxes, Lines{k.box});
    }
    // From here the question is answered with Cancel, which ends the start after the box has been
    // shown.
    answerQuestions = false;
    boxes.clear();
    go(c, writeFile("quarn_tdc.bit", "data"));
    EXPECT_EQ(boxes, Lines{"Info: Bytes read: 39. Ready to update FPGA Firmware?"});
    ack(kFpga, 0, 0);  // a stray acknowledgement after Cancel
    // sets was last called in make, so the empty list covers all the cases above as well as the
    // cancelled one.
    EXPECT_EQ(sets(), Lines{});
    EXPECT_FALSE(c->isUploading());
}

TEST_F(FirmwareUpdateOnline, ReportedTextsFillFourCharactersPerWordUpToTwentyEight) {
    FirmwareUpdate* c = make();
    EXPECT_EQ(c->infoLabel("Fpga1Version")->text(), "N/A");
    const QByteArray text = "V2026.12.01-build-0042-final";  // 28 characters
    ASSERT_EQ(text.size(), 28);
    // Copies the text four characters at a time into words, as the controller would report them,
    // with the word's index giving its place in the text.
    for (int i = 0; i < 7; ++i) {
        int32_t w;
        std::memcpy(&w, text.constData() + 4 * i, 4);
        ack(kVersion, i, w);
    }
    EXPECT_EQ(c->infoLabel("Fpga1Version")->text(), QString::fromLatin1(text));
    ack(kVersion, 7, 0x41414141);   // no eighth word
    ack(kVersion, -1, 0x41414141);  // nor one before the first
    EXPECT_EQ(c->infoLabel("Fpga1Version")->text(), QString::fromLatin1(text));
    // The lowest byte comes first: 0x61, 0x62 and 0x63 are "abc", and the zero in the top byte
    // ends the text before its fourth character.
    ack(kProduct, 0, 0x00636261);  // "abc" and its end
    EXPECT_EQ(c->infoLabel("Dsp1Product")->text(), "abc");
    // No answer came for this name, so its label keeps the text it started with.
    EXPECT_EQ(c->infoLabel("Dsp1Version")->text(), "N/A");
    EXPECT_EQ(sets(), Lines{});
}

TEST_F(FirmwareUpdateOnline, ChoosingAFileShowsWhatItHolds) {
    FirmwareUpdate* c = make();
    const QString bit = writeFile("top.bit", bitHeader("top;UserID=1", "2026/12/01", "10:11:12"));
    // The literal is split in two because a hex escape takes in all hex digits that follow, and
    // the D of "DspProduct" would be read as part of \x02.
    const QString ldr = writeFile("dsp.ldr", raw("\x01\x02"
                                                 "DspProduct:tdc-eval\0tail"));
    const QString shortLdr = writeFile("short.ldr", "7\n");
    const QString empty = writeFile("empty.ldr", "");
    const QString text = writeFile("notes.txt", "text");
    QString chosen;
    // Answers the file dialog with whatever chosen holds at that moment, so each pass sets it
    // before the click.
    duringBox = [&](QthModalRequest& r) {
        if (r.kind == QthModalRequest::OpenFile) r.selectFiles({chosen});
    };
    // The ending decides the kind shown, even for a file with no content. A bitstream brings its
    // version in the header, while a loader file shows its file date. An empty file or one with
    // another ending has an unknown format.
    const struct {
        const QString* path;
        const char *kind, *product, *version;  // null version: the file's date
    } cases[] = {{&bit, "FPGA:", "top", "2026/12/01,10:11:12"},
                 {&ldr, "DSP:", "tdc-eval", nullptr},
                 {&shortLdr, "DSP:", "N/A", nullptr},
                 {&empty, "DSP:", "unknown format", "unknown format"},
                 {&text, "", "unknown format", "unknown format"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.path->toStdString());
        chosen = *k.path;
        click(c->selectButton());
        EXPECT_EQ(c->fileField()->text(), chosen);
        EXPECT_EQ(c->selectedKindLabel()->text(), k.kind);
        EXPECT_EQ(c->selectedProductLabel()->text(), k.product);
        const QString date = FirmwareUpdate::getFileDate(chosen);
        // The date always has the 24 characters that the upload's trailer counts on for its 35
        // bytes.
        EXPECT_EQ(date.size(), 24);
        EXPECT_EQ(c->selectedVersionLabel()->text(), k.version ? QString(k.version) : date);
    }
    // The file dialog is recorded in boxes too, with its title in front. Choosing a file alone
    // sends nothing.
    EXPECT_EQ(boxes.front().rfind("Select Firmware File: ", 0), 0u);
    EXPECT_EQ(sets(), Lines{});
}

// ---- on the server ----

TEST_F(ServerMaintenanceTest, FirmwareBlocksReachTheServerOneByOneUntilSuccess) {
    port = testkit::freePort();
    startServer("core.qdx", productOn("core", port));
    QWidget panel;
    FirmwareUpdate c(QString(), &panel);
    c.addAddress("FirmwareUpdateEnable", 24577, 0);
    c.addAddress("FirmwareFpgaUpdate", 24576, -1);
    wire(c);
    c.fileField()->setText(folder + "/quarn_tdc.bit");
    QFile f(c.fileField()->text());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 477 bytes and the trailer fill two blocks exactly. The name quarn_tdc.bit is what makes this
    // an FPGA upload, as the content has no header.
    f.write(pattern(477));
    // Closing writes the file out before the click makes the control read it.
    f.close();
    QTest::mouseClick(c.goButton(), Qt::LeftButton);
    ASSERT_TRUE(waitBox("Info: Update successful")) << server.output();
    EXPECT_EQ(c.blocksSent(), 2);
    // The question and the success box, so no error came in between.
    EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(ServerMaintenanceTest, OnTheFlasherEveryRowShowsItsFirmwareOrNAAndAnUploadItsFile) {
    port = testkit::freePort();
    startServer("flasher.qdx", productOn("flasher", port));
    QWidget panel;
    FirmwareUpdate c(QString(), &panel);
    const std::vector<Binding> bindings = flasherPanelBindings();
    // Three addresses for enabling and uploading, then 24 texts of 7 words: six processors, each
    // with a product and a version, both for what runs and for what is flashed.
    ASSERT_EQ(bindings.size(), 3u + 24u * 7u);
    for (const Binding& b : bindings) c.addAddress(b.name, b.address, b.index);
    // Each word of each information name answered, counted once however often the
    // answer is handed on.
    std::set<std::pair<QString, int>> answered;
    // Connected before wire, so that no early answer is missed. The name's ending leaves out the
    // upload and enable addresses.
    QObject::connect(&c, &Control::ackdl, [&](const QString& name, int index, int, int*) {
        if (name.endsWith("Version") || name.endsWith("Product")) answered.insert({name, index});
    });
    wire(c);
    ASSERT_TRUE(guitest::waitUntil([&] { return answered.size() == 24u * 7u; }, 60000))
        << answered.size() << server.output();
    // The flasher's controller has one DSP and one FPGA; the rest show what an
    // unanswered row shows.
    const struct {
        const char* processor;
        const char *product, *version;
    } rows[] = {{"Dsp1", "flasher_dsp", "2026.11"},
                {"Dsp2", "N/A", "N/A"},
                {"Dsp3", "N/A", "N/A"},
                {"Fpga1", "flasher_fpga", "2026/11/02,09:30:00"},
                {"Fpga2", "N/A", "N/A"},
                {"Fpga3", "N/A", "N/A"}};
    for (const auto& r : rows) {
        // Before the upload the running and the flashed firmware are the same, so one row of the
        // table serves both.
        for (const char* kind : {"", "Flashed"}) {
            const QString name = QString::fromLatin1(r.processor) + kind;
            SCOPED_TRACE(name.toStdString());
            EXPECT_EQ(c.infoLabel(name + "Product")->text(), r.product);
            EXPECT_EQ(c.infoLabel(name + "Version")->text(), r.version);
        }
    }

    // The upload of a newer loader file changes what is flashed, not what runs: the
    // controller keeps the version the upload told it, the file's date the tool shows.
    QFile shipped(PRODUCTS_DIR "/flasher/firmware/generic_dsp1.ldr");
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    QByteArray ldr = shipped.readAll();
    // Makes sure that the text is there to be replaced; otherwise the newer file would equal the
    // shipped one without notice. Both versions have the same length, so nothing else in the file
    // moves.
    ASSERT_TRUE(ldr.contains("DspVersion:2026.11"));
    ldr.replace("DspVersion:2026.11", "DspVersion:2026.12");
    const QString file = folder + "/generic_dsp1.ldr";
    QFile newer(file);
    ASSERT_TRUE(newer.open(QIODevice::WriteOnly));
    newer.write(ldr);
    newer.close();
    // The file dialog, left unanswered, keeps the field's file and reads it.
    c.fileField()->setText(file);
    QTest::mouseClick(c.selectButton(), Qt::LeftButton);
    const QString told = c.selectedVersionLabel()->text();
    // The version shown is the file's date, not the "2026.12" inside it, and this date is what the
    // flashed version is compared with below.
    ASSERT_EQ(told, FirmwareUpdate::getFileDate(file));
    QTest::mouseClick(c.goButton(), Qt::LeftButton);
    // Two boxes are the question and the result. isUploading is asked as well, so the question
    // alone cannot end the wait.
    ASSERT_TRUE(guitest::waitUntil([&] { return boxes.size() >= 2 && !c.isUploading(); }, 60000))
        << server.output();
    EXPECT_EQ(boxes.back().rfind("Info: Update s", 0), 0u) << boxes.back();
    // The new version reaches the label by a later report and not with the success box, so it is
    // waited for.
    EXPECT_TRUE(guitest::waitUntil(
        [&] { return c.infoLabel("Dsp1FlashedVersion")->text() == told; }, 10000))
        << c.infoLabel("Dsp1FlashedVersion")->text().toStdString();
    EXPECT_EQ(c.infoLabel("Dsp1FlashedProduct")->text(), "flasher_dsp");
    EXPECT_EQ(c.infoLabel("Dsp1Version")->text(), "2026.11");
    EXPECT_EQ(c.infoLabel("Fpga1FlashedVersion")->text(), "2026/11/02,09:30:00");
    // Read again as on the next connection, the server answers the same.
    answered.clear();
    c.clientConnected();
    ASSERT_TRUE(guitest::waitUntil([&] { return answered.size() == 24u * 7u; }, 60000));
    EXPECT_EQ(c.infoLabel("Dsp1FlashedVersion")->text(), told);
    EXPECT_EQ(c.infoLabel("Dsp2FlashedVersion")->text(), "N/A");
    (new QVBoxLayout(&panel))->addWidget(c.widget);
    panel.show();
    EXPECT_TRUE(guitest::saveScreenshot(&panel, QStringLiteral("firmwareupdate-flasher")));
    EXPECT_TRUE(guitest::textFitProblems(&panel).isEmpty())
        << qPrintable(guitest::textFitProblems(&panel).join('\n'));
    // Product and version columns ("flasher_fpga 2026/11/02,09:30:00") read as columns,
    // not as the words of one phrase.
    const int columnGap = c.infoRows()->fontMetrics().horizontalAdvance(QStringLiteral("   "));
    EXPECT_TRUE(guitest::textFitProblems(c.infoRows(), columnGap).isEmpty())
        << qPrintable(guitest::textFitProblems(c.infoRows(), columnGap).join('\n'));
}

/*
 * Feeds DataExport controls with acknowledged parameter values and compares the texts they render,
 * the messages they show and the PDF sheet they write. A rendering case registers its connects,
 * passes values in through ack, calls evaluateAttributes and then reads the texts. The last case
 * takes the whole path, from values through the save dialog to a filled sheet that pdftoppm turns
 * into an image.
 */
#include "client/maintenance/dataexport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QWidget>

#include "client/maintenance/tests/maintenancetest.h"
#include "util/tests/guitest.h"

namespace {

const QString kTemplate = QStringLiteral(MAINTENANCE_TEST_DATA "/sheet.pdf");

class DataExportOnline : public MaintenanceTest {
protected:
    DataExport* make(const QString& device = "Dev", const QString& templ = kTemplate) {
        auto* e = new DataExport(&panel, device, templ);
        wire(*e);
        return e;
    }
    // One "Connect" entry as the panel builder applies it.
    void connectEntry(DataExport* e, const QString& name, int address, int index,
                      const QMap<QString, QString>& attributes = {}) {
        e->addAddress(name, address, index);
        e->addConnectAttribute(name, "Name", name);
        e->addConnectAttribute(name, "Address", QString::number(address));
        for (auto it = attributes.begin(); it != attributes.end(); ++it)
            e->addConnectAttribute(name, it.key(), it.value());
    }
    static QString text(DataExport* e, const QString& key) {
        // The fallback tells a key that was never rendered from one rendered as an empty text,
        // which some Enum values give.
        return e->getRenderedTexts().value(key, "<none>");
    }
    // A word of up to four characters, the first in the lowest byte.
    static int word(const char* chars) {
        // Built unsigned so that a fourth byte of 0x80 or more shifts without overflowing int; the
        // quint8 cast keeps a negative char from spreading ones over the higher bytes. "Pie" gives
        // 0x00656950, as the loop ends at the terminator and leaves the unused byte zero.
        quint32 w = 0;
        for (int i = 0; i < 4 && chars[i]; ++i) w |= quint32(quint8(chars[i])) << (8 * i);
        return static_cast<int>(w);
    }
    QWidget panel;
};

}  // namespace

TEST_F(DataExportOnline, NumbersAndDisplaysRenderByTheirAttributes) {
    DataExport* e = make();
    // Gain is 1234 / 10 + 0.5 = 123.9, and Big is cut to six significant digits. A Scale of 0
    // leaves the value undivided, and a Scale or Offset that is no number is ignored. Choices
    // "a::c" holds three entries with an empty one in the middle, so 1 gives that empty entry,
    // while 3 and -1 give an empty text because they lie outside the list.
    struct Case {
        const char* name;
        QMap<QString, QString> attributes;
        int value;
        const char* text;
    } cases[] = {
        {"Gain", {{"Scale", "10"}, {"Offset", "0.5"}}, 1234, "123.9"},
        {"Big", {}, 12345678, "1.23457e+07"},
        {"Signed", {{"Scale", "0"}}, -7, "-7"},
        {"Junk", {{"Scale", "x"}, {"Offset", "y"}}, 5, "5"},
        {"On", {{"Display", "Bool"}}, 1, "Yes"},
        {"Idle", {{"Display", "Bool"}}, 0, "Off"},
        {"Mode", {{"Display", "Enum"}, {"Choices", "a::c"}}, 1, ""},
        {"Last", {{"Display", "Enum"}, {"Choices", "a::c"}}, 2, "c"},
        {"High", {{"Display", "Enum"}, {"Choices", "a::c"}}, 3, ""},
        {"Low", {{"Display", "Enum"}, {"Choices", "a::c"}}, -1, ""},
    };
    int address = 700;
    for (const Case& c : cases) connectEntry(e, c.name, address++, 0, c.attributes);
    address = 700;
    for (const Case& c : cases) ack(address++, 0, c.value);
    e->evaluateAttributes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(e, c.name), c.text);
    }
    EXPECT_EQ(sets(), Lines{});
}

TEST_F(DataExportOnline, NetworkAddressHalvesGiveOneTextInEitherOrder) {
    for (bool lowFirst : {true, false}) {
        SCOPED_TRACE(lowFirst);
        DataExport* e = make();
        connectEntry(e, "MacLow", 800, 0, {{"Display", "Mac_L"}});
        connectEntry(e, "MacHigh", 801, 0, {{"Display", "Mac_H"}});
        // The low half's upper bits are not part of the address.
        ack(lowFirst ? 800 : 801, 0, lowFirst ? int(0xABCD1234) : int(0x0002C0FF));
        // The high word gives eight digits with its leading zeros, 0002c0ff, and the low word only
        // its lower 16 bits, 1234, whichever arrives first.
        ack(lowFirst ? 801 : 800, 0, lowFirst ? int(0x0002C0FF) : int(0xABCD1234));
        e->evaluateAttributes();
        EXPECT_EQ(text(e, "ID_NETWORK_MAC"), "0x0002c0ff1234");
        // A second evaluation must build the text anew instead of adding the halves to it again.
        e->evaluateAttributes();
        EXPECT_EQ(text(e, "ID_NETWORK_MAC"), "0x0002c0ff1234");
        delete e;
    }
}

TEST_F(DataExportOnline, TextsComeWordByWordAndListsStartAfreshEachExport) {
    DataExport* e = make();
    // A text over indexes 0 to 2 of one address, as a Connect with MaxIndex gives it.
    for (int i = 0; i <= 2; ++i) e->addAddress("Name", 900, i);
    e->addConnectAttribute("Name", "Display", "String");
    connectEntry(e, "PartA", 901, 0,
                 {{"Display", "StringList"}, {"Identifier", "Notes"}, {"Separator", " "}});
    connectEntry(e, "PartB", 902, 0,
                 {{"Display", "StringList"}, {"Identifier", "Notes"}, {"Separator", " "}});
    // The words arrive as 2, 0, 1 but are joined by index: "Pie", then "z" cut at its zero byte,
    // then "ne".
    ack(900, 2, word("ne"));
    ack(900, 0, word("Pie"));
    ack(900, 1, 'z' | 'o' << 16 | 'x' << 24);  // a zero second byte: one character
    // An index beyond the connect's entries is no part of the text.
    ack(900, 100000, word("XXXX"));
    ack(901, 0, word("left"));
    ack(902, 0, word("rig"));
    e->evaluateAttributes();
    EXPECT_EQ(text(e, "Name"), "Piezne");
    EXPECT_EQ(text(e, "Notes"), "left rig");
    // Both parts append to the one text Notes, so without a fresh start the second evaluation
    // would repeat them.
    e->evaluateAttributes();
    EXPECT_EQ(text(e, "Notes"), "left rig");
}

TEST_F(DataExportOnline, AnUnknownDisplayIsToldAndTheRestRenders) {
    DataExport* e = make();
    connectEntry(e, "Odd", 710, 0, {{"Display", "Colour"}});
    connectEntry(e, "Gain", 711, 0);
    ack(710, 0, 3);
    ack(711, 0, 4);
    e->evaluateAttributes();
    EXPECT_EQ(boxes, Lines{"Display Type Error: Display type [Colour] for connect Odd unknown."});
    EXPECT_EQ(text(e, "Odd"), "<none>");
    EXPECT_EQ(text(e, "Gain"), "4");
}

TEST_F(DataExportOnline, InjectedTextsReachEveryExportControl) {
    DataExport* a = make();
    DataExport* b = make();
    DataExport::injectData("jitter", "17 ps");
    EXPECT_EQ(text(a, "jitter"), "17 ps");
    EXPECT_EQ(text(b, "jitter"), "17 ps");
    delete a;
    // A deleted control must leave the list, which would otherwise hold a dangling pointer. The
    // exact comparison also fails if a control of an earlier case is still registered.
    EXPECT_EQ(DataExport::exportList(), QList<DataExport*>{b});
}

TEST_F(DataExportOnline, FailuresOfTheExportAreToldAndWriteNothing) {
    const QString noXref = writeFile("stream.pdf",
                                     "%PDF-1.5\n1 0 obj\n<< >>\nendobj\n"
                                     "startxref\n9\n%%EOF\n");
    const QString missing = pathOf("missing.pdf");
    const std::string saveAs =
        "Save as: " +
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("Dev_.pdf").toStdString();
    const std::string noFolder = pathOf("none/out.pdf").toStdString();
    // The two template failures expect no "Save as" box, so the template has to be checked before
    // a file name is asked for. An empty answer stands for a cancelled dialog.
    struct Case {
        const char* what;
        QString templ;
        QString answer;  // the save dialog's name
        Lines boxes;
    } cases[] = {
        {"no template",
         missing,
         "",
         {"File Error: Can't open " + missing.toStdString() + " as test sheet template"}},
        {"refused template",
         noXref,
         "",
         {"File Error: Can't fill " + noXref.toStdString() +
          " as test sheet template\nstream.pdf, line 5: no classic cross-reference table "
          "(startxref does not lead to \"xref\")"}},
        {"cancelled",
         kTemplate,
         "",
         {saveAs, "File Error: No file name defined for output test sheet"}},
        {"no folder",
         kTemplate,
         pathOf("none/out.pdf"),
         {saveAs, "File Error: Can't open " + noFolder + " to output test sheet"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataExport* e = make("Dev", c.templ);
        boxes.clear();
        chooseFile(c.answer);
        QTest::mouseClick(e->getButton(), Qt::LeftButton);
        EXPECT_EQ(boxes, c.boxes);
        // The template failures never open the save dialog, so the answer prepared for them is
        // unused; clearing it keeps it out of the next case.
        chosen.clear();
        delete e;
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"stream.pdf"});
}

TEST_F(DataExportOnline, TheSheetIsFilledSavedAndShown) {
    DataExport* e = make("Test bench");
    connectEntry(e, "Gain", 720, 0, {{"Scale", "10"}, {"Offset", "0.5"}});
    connectEntry(e, "Enabled", 721, 0, {{"Display", "Bool"}});
    connectEntry(e, "Mode", 722, 0, {{"Display", "Enum"}, {"Choices", "Open loop:Closed loop"}});
    connectEntry(e, "MacLow", 723, 0, {{"Display", "Mac_L"}});
    connectEntry(e, "MacHigh", 724, 0, {{"Display", "Mac_H"}});
    for (int i = 0; i <= 3; ++i) e->addAddress("Name", 725, i);
    e->addConnectAttribute("Name", "Display", "String");
    ack(720, 0, 1234);
    ack(721, 0, 1);
    ack(722, 0, 1);
    ack(723, 0, 0x5E17);
    ack(724, 0, 0x0002C0FF);
    ack(725, 0, word("Stag"));
    ack(725, 1, word("e (B"));
    // "ü)" is three bytes in UTF-8, C3 BC 29, so the word ends in a zero byte. The temporary byte
    // array lives until the whole expression ends, which keeps the pointer valid inside word.
    ack(725, 2, word(QString::fromUtf8("ü)").toUtf8().constData()));
    DataExport::injectData("ID_CORE_SN", "K 1234");
    DataExport::injectData("Notes", QString::fromUtf8("Noise < 2 nm, ok"));

    const QString out = pathOf("sheet-out.pdf");
    chooseFile(out);
    QStringList filters;
    duringBox = [&](QthModalRequest& r) { filters << r.choices; };
    panel.show();
    QTest::mouseClick(e->getButton(), Qt::LeftButton);
    // The proposed name joins the device and the ID_CORE_SN text with an underscore and turns
    // their blanks into underscores as well.
    const QString proposed =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("Test_bench_K_1234.pdf");
    EXPECT_EQ(boxes, Lines{"Save as: " + proposed.toStdString()});
    EXPECT_EQ(filters, QStringList{"PDF (*.pdf)"});
    EXPECT_EQ(e->getSheetName(), "Test_bench_K_1234");
    EXPECT_EQ(text(e, "date").size(), 16);
    EXPECT_EQ(text(e, "software_version"), "v0.2.6");

    const QByteArray sheet = readFile(out);
    EXPECT_TRUE(sheet.contains("/T (Gain)\n/V (123.9)\n"));
    EXPECT_TRUE(sheet.contains("/T (Enabled)\n/V (Yes)\n/AS /Yes\n"));
    EXPECT_TRUE(sheet.contains("/T (Mode)\n/V (Closed loop)\n"));
    EXPECT_TRUE(sheet.contains("/T (ID_NETWORK_MAC)\n/V (0x0002c0ff5e17)\n"));
    // The value is UTF-16BE after the mark FEFF: 0053 is S, 00FC is ü, and the parentheses 0028
    // and 0029 need no escaping in hex form. It reads "Stage (Bü)".
    EXPECT_TRUE(sheet.contains("/T (Name)\n/V <FEFF0053007400610067006500200028004200FC0029>\n"));
    EXPECT_TRUE(sheet.contains("/T (ID_CORE_SN)\n/V (K 1234)\n"));
    // This flag asks a viewer to draw the fields from their new values instead of from appearances
    // stored in the template.
    EXPECT_TRUE(sheet.contains("/NeedAppearances true"));

    // The sheet as a viewer shows it.
    const QString pdftoppm = QStringLiteral(PDFTOPPM);
    ASSERT_TRUE(QFileInfo(pdftoppm).isExecutable()) << "pdftoppm (poppler-utils) is needed";
    QDir().mkpath(guitest::screenshotDir());
    const QString png = guitest::screenshotDir() + "/test-sheet";
    QProcess render;
    // The option -singlefile leaves the page number out of the output name, so the image is
    // exactly png plus ".png".
    render.start(pdftoppm, {"-png", "-r", "80", "-f", "1", "-l", "1", "-singlefile", out, png});
    ASSERT_TRUE(render.waitForFinished(30000));
    EXPECT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo(png + ".png").size() > 0);
    guitest::saveScreenshot(&panel, "maintenance-dataexport");
    EXPECT_TRUE(guitest::textFitProblems(&panel).isEmpty())
        << qPrintable(guitest::textFitProblems(&panel).join('\n'));
}

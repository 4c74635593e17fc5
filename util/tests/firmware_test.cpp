/*
 * Exercises FirmwareFile, which recognises a firmware image and reads its texts, and FirmwareSet,
 * which builds lists of such files from product XML. The FirmwareFile tests either load small
 * images from the test data folder through the constructor, or take an object without a file, fill
 * its contents by hand and call one analysis step. Small helpers put binary headers together byte
 * by byte for the second way. The FirmwareSet tests write the XML inline, read it into a set and
 * then look at numbering, lookup, counting, filtering and errors. Expected errors are compared as
 * complete strings, so the wording of the messages is part of what is tested.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <cstring>
#include <string>

#include "base/error.h"
#include "base/telegram.h"
#include "base/xmldoc.h"
#include "util/docnode.h"
#include "util/firmwarefile.h"
#include "util/firmwareset.h"

namespace {

// The trailing slash matters, because the tests append subfolder names directly, as in kData +
// "Vx/".
const QString kData = QStringLiteral(UTIL_TEST_DATA "/firmware/");

// The length is passed explicitly, so zero bytes inside the table do not end the array.
QByteArray raw(const unsigned char* p, int n) {
    return QByteArray(reinterpret_cast<const char*>(p), n);
}

// One header field: the tag, the text length as two bytes with the high byte first, then the text.
// field('a', z("top")) gives 'a', 0, 4, 't', 'o', 'p', 0. The length has 16 bits, so a text must
// stay below 65536 bytes.
QByteArray field(char tag, const QByteArray& text) {
    QByteArray f(1, tag);
    f.append(static_cast<char>((text.size() >> 8) & 0xFF));
    f.append(static_cast<char>(text.size() & 0xFF));
    return f + text;
}

// A bit file header with the given field texts (each stored as written, so a
// terminating zero must be part of the text) and dataTag in front of the data.
QByteArray bitFile(const QByteArray& design, const QByteArray& date, const QByteArray& time,
                   char dataTag = 'e') {
    QByteArray b = raw(bitHdrStart, sizeof bitHdrStart);
    // The order a, b, c, d is fixed here, and the text of field b is the same in every header
    // since no test varies it.
    b += field('a', design) + field('b', QByteArray("7a35t\0", 6)) + field('c', date) +
         field('d', time);
    b += dataTag;
    // The size is given because the literal starts with zeros and would otherwise count as empty.
    // The tag and these four bytes are the five bytes that the test for missing data tags steps
    // back over.
    b += QByteArray("\0\0\0\x18", 4);
    b += raw(bitHdrEnd, sizeof bitHdrEnd);
    b += QByteArray("\x01\x02\x03\x04", 4);
    return b;
}

// Keeps the terminating zero as part of the array, so z("top") has four bytes. A text with a zero
// inside would be cut there; such texts are built with an explicit size instead.
QByteArray z(const char* text) {
    return QByteArray(text, static_cast<int>(std::strlen(text)) + 1);
}

// A file object without a file behind it, whose contents a test fills and
// whose analysis steps it then calls one by one.
FirmwareFile unloaded() {
    // The name, the target and the three addresses must be filled in, since the constructor throws
    // on incomplete entries. The folder does not exist, which is no error and leaves the contents
    // empty.
    return FirmwareFile("none.bit", "/nonexistent/", "FPGA", 0x100, 0x101, 0x102, false);
}

// Returns the error text of a construction, or "no error". The text begins with the kind of error,
// such as "Format Error" or "XML Error", so comparing it checks the kind as well as the message.
// The default addresses are nonzero, which lets a caller vary just the part under test.
std::string errorOf(const QString& name, const QString& folder, const QString& target,
                    int flash = 1, int ver = 2, int prd = 3) {
    try {
        FirmwareFile f(name, folder, target, flash, ver, prd, false);
        return "no error";
    } catch (const Error& e) {
        return e.toString();
    }
}

// Runs the complete path of the constructor on one image of each kind: load, recognise, extract.
// The blank at the end of two versions belongs to the text and is not trimmed.
TEST(FirmwareFile, RecognisesTheImageKindsAndReadsTheirTexts) {
    struct Case {
        const char* folder;
        const char* name;
        FirmwareFile::FileType type;
        const char* product;
        const char* version;
    } cases[] = {
        {"", "top.bit", FirmwareFile::FpgaFile, "top", "2019/05/27,13:56:19"},
        {"Vx/", "dsp.ldr", FirmwareFile::DspFile, "Kontrol 3", "1234 "},
        {"", "sam.bin", FirmwareFile::SamFile, "Hub", "2021/03/04 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FirmwareFile f(c.name, kData + c.folder, "Main", 0x10, 0x11, 0x12, true);
        EXPECT_TRUE(f.loaded);
        EXPECT_TRUE(f.enabled);
        EXPECT_TRUE(f.optional);
        EXPECT_EQ(c.type, f.fileType);
        EXPECT_EQ(QString::fromUtf8(c.product), f.product);
        EXPECT_EQ(QString::fromUtf8(c.version), f.version);
        EXPECT_EQ(0x10, f.addrFlash);
        EXPECT_EQ(0x11, f.addrVer);
        EXPECT_EQ(0x12, f.addrPrd);
        // The bit and the revision stay 0 in a file built on its own; a FirmwareSet assigns them
        // while it reads its XML.
        EXPECT_EQ(0, f.maskedBit);
        EXPECT_EQ(0, f.revision);
    }
}

// Loading an FPGA image also strips its header, so contents no longer begins with the bytes by
// which the file was recognised. Code that needs the header texts has to extract them before
// removeFpgaHeader runs.
TEST(FirmwareFile, KeepsBitFileDataFromTheSynchronisationOn) {
    const FirmwareFile f("top.bit", kData, "FPGA", 1, 2, 3, false);
    ASSERT_EQ(32, f.contents.size());
    EXPECT_TRUE(f.contents.startsWith(raw(bitHdrEnd, sizeof bitHdrEnd)));
    EXPECT_TRUE(f.contents.endsWith(QByteArray("\x09\x0a\x0b\x0c")));

    FirmwareFile noSync = unloaded();
    // The 23 bytes are 22 characters plus the terminating zero, and the explicit size is needed
    // because the first byte is zero. With no synchronisation bytes to be found, the contents must
    // keep their full length.
    noSync.contents = QByteArray("\x00\x09 header without data", 23);
    noSync.removeFpgaHeader();
    EXPECT_EQ(23, noSync.contents.size());
}

TEST(FirmwareFile, MissingFileIsNoErrorButStaysUnloaded) {
    const FirmwareFile f("missing.bit", kData, "FPGA", 1, 2, 3, false);
    EXPECT_FALSE(f.loaded);
    // A missing file remains enabled, so enabled says nothing about whether there is data; loaded
    // does.
    EXPECT_TRUE(f.enabled);
    EXPECT_TRUE(f.contents.isEmpty());
    EXPECT_TRUE(f.version.isEmpty());
    // A folder is no file either.
    EXPECT_FALSE(FirmwareFile("Vx", kData, "FPGA", 1, 2, 3, false).loaded);
}

// In contrast to a missing file, a file that exists but is empty or of no known kind throws. An
// address of 0 counts as not given, whichever of the three it is.
TEST(FirmwareFile, RefusesIncompleteEntriesAndUnusableContents) {
    struct Case {
        const char* name;
        const char* target;
        int flash, ver, prd;
        std::string error;
    } cases[] = {
        {"x.bit", "FPGA", 1, 2, 3, "Format Error: x.bit: Firmware file is empty"},
        {"notes.txt", "FPGA", 1, 2, 3,
         "Format Error: notes.txt: File is not a valid firmware file"},
        {"top.bit", "FPGA", 0, 2, 3, "XML Error: Invalid qdx file: adresses not complete"},
        {"top.bit", "FPGA", 1, 0, 3, "XML Error: Invalid qdx file: adresses not complete"},
        {"top.bit", "FPGA", 1, 2, 0, "XML Error: Invalid qdx file: adresses not complete"},
        {"", "FPGA", 1, 2, 3, "XML Error: Invalid qdx file: names not complete"},
        {"top.bit", "", 1, 2, 3, "XML Error: Invalid qdx file: names not complete"},
        // The addresses are checked first.
        {"", "", 0, 2, 3, "XML Error: Invalid qdx file: adresses not complete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.target);
        EXPECT_EQ(c.error, errorOf(c.name, kData, c.target, c.flash, c.ver, c.prd));
    }
}

// The kinds are tried as FPGA, SAM, DSP, and the first match wins wherever it stands in the data.
// The second case has the DSP marker in front of the SAM marker and is still a SAM file. Part of a
// marker is not enough: twelve bytes of the FPGA start or "SamProduct" without its colon give
// UnknownFile.
TEST(FirmwareFile, GuessesTheKindInAFixedOrder) {
    struct Case {
        QByteArray contents;
        FirmwareFile::FileType type;
    } cases[] = {
        {raw(bitHdrStart, sizeof bitHdrStart) + "SamProduct:", FirmwareFile::FpgaFile},
        {QByteArray("xxDspProduct:a\0SamProduct:b", 27), FirmwareFile::SamFile},
        {"DspProduct:", FirmwareFile::DspFile},
        {raw(bitHdrStart, 12), FirmwareFile::UnknownFile},
        {"SamProduct", FirmwareFile::UnknownFile},
    };
    for (const Case& c : cases) {
        // Traced as hex because some of the contents are binary and hold zero bytes.
        SCOPED_TRACE(c.contents.toHex().toStdString());
        FirmwareFile f = unloaded();
        f.contents = c.contents;
        f.guessFileType();
        EXPECT_EQ(c.type, f.fileType);
    }
}

// The design text is cut at the first ';' and becomes the product; date and time are joined with a
// comma into the version. The long time shows the limit of 28 characters: 10 for the date, 1 for
// the comma and 17 of the time. In the short date the field has 11 bytes, of which the last is
// dropped and the six zeros before it turn into blanks, giving 4 + 6 = 10 characters. An empty
// date still leaves the comma. The design name is read as UTF-8.
TEST(FirmwareFile, ReadsBitHeadersWithinTheirLimits) {
    struct Case {
        const char* what;
        QByteArray contents;
        const char* product;
        const char* version;
    } cases[] = {
        {"options cut", bitFile(z("top;UserID=0XFFFFFFFF"), z("2019/05/27"), z("13:56:19")), "top",
         "2019/05/27,13:56:19"},
        {"long design name", bitFile(QByteArray(199, 'n') + '\0', z("2019/05/27"), z("13:56:19")),
         "nnnnnnnnnnnnnnnnnnnnnnnnnnnn", "2019/05/27,13:56:19"},
        {"short date text", bitFile(z("d"), QByteArray("19/5\0\0\0\0\0\0\0", 11), z("13:56:19")),
         "d", "19/5      ,13:56:19"},
        {"long time", bitFile(z("d"), z("2019/05/27"), z("13:56:19.123456789012345")), "d",
         "2019/05/27,13:56:19.12345678"},
        {"empty date field", bitFile(z("d"), QByteArray(), z("13:56:19")), "d", ",13:56:19"},
        {"unicode design", bitFile(z("\xC2\xB5top"), z("2019/05/27"), z("1")), "\xC2\xB5top",
         "2019/05/27,1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FirmwareFile f = unloaded();
        f.contents = c.contents;
        f.extractFpgaInfo();
        EXPECT_EQ(QString::fromUtf8(c.product), f.product);
        EXPECT_EQ(QString::fromUtf8(c.version), f.version);
        EXPECT_LE(f.version.size(), 28);
    }
}

TEST(FirmwareFile, RefusesBitHeadersWithoutTheirDataTag) {
    const QByteArray good = bitFile(z("top"), z("2019/05/27"), z("13:56:19"));
    // The data tag is followed by four bytes and then the synchronisation bytes, hence the 5. The
    // assertion below stops the test if the layout made by bitFile changes, as the cut positions
    // would then be meaningless.
    const int tagAt = good.indexOf(raw(bitHdrEnd, sizeof bitHdrEnd)) - 5;
    ASSERT_EQ('e', good.at(tagAt));
    // Each case breaks the walk through the fields at another place. Cutting four bytes before the
    // tag ends the data inside the nine-byte time field, and the length 0xFFFF announces 65535
    // bytes where three follow. The reader must notice the end of the data and throw the same
    // error each time.
    struct Case {
        const char* what;
        QByteArray contents;
    } cases[] = {
        {"other tag", bitFile(z("top"), z("2019/05/27"), z("13:56:19"), 'f')},
        {"cut before the tag", good.left(tagAt)},
        {"cut inside the time", good.left(tagAt - 4)},
        {"design length past the end", raw(bitHdrStart, sizeof bitHdrStart) + "a\xFF\xFFtop"},
        {"bare start", raw(bitHdrStart, sizeof bitHdrStart)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FirmwareFile f = unloaded();
        f.contents = c.contents;
        try {
            f.extractFpgaInfo();
            // A non-fatal failure, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const FormatError& e) {
            EXPECT_EQ("Format Error: none.bit: Not a valid bitfile", e.toString());
        }
    }
}

// A "$Date: " or "$Revision: " keyword is skipped if it stands directly behind the marker or after
// a single blank. With two blanks, or with other text between, the version starts right behind the
// marker and ends at the '$' of the keyword, which gives "  " and " x ". A version ends at '$', at
// a zero byte or at the end of the data. A product does not end at '$', so "a$b" comes back whole.
TEST(FirmwareFile, SkipsVersionKeywordsOnlyRightBehindTheMarker) {
    struct Case {
        QByteArray contents;
        const char* version;
        const char* product;
    } cases[] = {
        {"DspVersion:$Date: 2020/01/02 $", "2020/01/02 ", ""},
        {"DspVersion: $Revision: 77 $", "77 ", ""},
        {"DspVersion: x $Revision: 77 $", " x ", ""},
        {"DspVersion:  $Date: 1 $", "  ", ""},
        {QByteArray("DspVersion:1.2\0rest$", 20), "1.2", ""},
        {"DspVersion:9.9", "9.9", ""},
        {"DspVersion:", "", ""},
        {QByteArray("DspProduct:a$b\0c DspVersion:3$", 30), "3", "a$b"},
        {"DspProduct:", "", ""},
        {"no markers at all", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contents.toStdString());
        FirmwareFile f = unloaded();
        f.contents = c.contents;
        // The markers are arguments, so the caller decides which texts are searched for.
        f.extractDspInfo(dspVersionHdr, dspProductHdr);
        EXPECT_EQ(QString::fromUtf8(c.version), f.version);
        EXPECT_EQ(QString::fromUtf8(c.product), f.product);
    }
}

// Characters that are not digits are dropped and the rest is read as one number: "1.10" becomes
// 110 and "1.9" becomes 19, so the first is newer. The number of digits therefore counts, and
// "2.0" is 20 and newer than "10". A result of 0 on either side means there is nothing to compare
// and gives Unknown, both for a text without digits and for "0.0". A full date and time has 14
// digits, more than a 32-bit integer can hold.
TEST(FirmwareFile, ComparesVersionsAsOneNumberOfAllTheirDigits) {
    EXPECT_EQ(20190527135619.0, FirmwareFile::parseVersion("2019/05/27,13:56:19"));
    EXPECT_EQ(110, FirmwareFile::parseVersion("V1.10"));
    EXPECT_EQ(0, FirmwareFile::parseVersion(""));
    // A decimal digit of another script counts as a digit of value 0.
    EXPECT_EQ(102, FirmwareFile::parseVersion(QString::fromUtf8("1\xD9\xA3"
                                                                "2")));

    struct Case {
        const char* first;
        const char* second;
        FirmwareFile::AgeRelation result;
    } cases[] = {
        {"1.10", "1.9", FirmwareFile::Newer}, {"1.9", "1.10", FirmwareFile::Older},
        {"1.2", "1.2", FirmwareFile::Equal},  {"2.0", "10", FirmwareFile::Newer},
        {"", "1", FirmwareFile::Unknown},     {"0.0", "1", FirmwareFile::Unknown},
        {"1", "none", FirmwareFile::Unknown}, {"v12", "1.2", FirmwareFile::Equal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " vs " + c.second);
        EXPECT_EQ(c.result, FirmwareFile::compareVersion(c.first, c.second));
    }
    // The member form puts the file's own version first, so Newer means that the file is newer
    // than the argument.
    FirmwareFile f = unloaded();
    f.version = "1.10";
    EXPECT_EQ(FirmwareFile::Newer, f.compareVersion("1.9"));
}

// Without a head the call returns the plain bytes, clipped at the end of the contents and not
// padded. A negative offset gives an empty result instead of being clipped to 0, although -4 with
// length 6 would reach the first two bytes.
TEST(FirmwareFile, CutsContentsIntoTelegramsOfWholeWords) {
    FirmwareFile f = unloaded();
    f.contents = "0123456789";
    EXPECT_EQ(QByteArray("789"), f.getContents(7, 100, nullptr));
    EXPECT_EQ(QByteArray(), f.getContents(10, 4, nullptr));
    EXPECT_EQ(QByteArray(), f.getContents(3, -2, nullptr));
    EXPECT_EQ(QByteArray(), f.getContents(-4, 6, nullptr));

    UcTelegram head{};
    head.OpCode = UC_SET;
    head.Addr = 0x1234;
    head.Index = 2;
    head.CNo = 0x10007;
    // With a head the result is 20 head bytes, five little-endian 32-bit words, followed by the
    // data padded with zeros to whole words. Five bytes of data become 8, so the telegram has 28
    // bytes. Len leaves out its own four bytes and is 28 - 4 = 24; it is also written back into
    // the caller's head.
    const QByteArray five = f.getContents(1, 5, &head);
    ASSERT_EQ(28, five.size());
    EXPECT_EQ(24, head.Len);
    EXPECT_EQ(QByteArray("\x18\0\0\0"
                         "\0\0\0\0"
                         "\x34\x12\0\0"
                         "\x02\0\0\0"
                         "\x07\0\x01\0",
                         20),
              five.left(20));
    EXPECT_EQ(QByteArray("12345\0\0\0", 8), five.mid(20));

    // Eight bytes are already whole words and get no further padding. Reusing the head works
    // because Len is set anew by each call.
    const QByteArray eight = f.getContents(0, 8, &head);
    EXPECT_EQ(28, eight.size());
    EXPECT_EQ(24, head.Len);
    EXPECT_EQ(QByteArray("01234567"), eight.mid(20));

    // At the end of the contents the head is still returned, with no data behind it: 20 bytes and
    // Len 16.
    const QByteArray none = f.getContents(10, 8, &head);
    EXPECT_EQ(20, none.size());
    EXPECT_EQ(16, head.Len);
}

// The first 20 bytes are a head that does not count towards the page, so exactly 20 bytes need no
// padding. At 21 bytes one byte lies behind the head and is filled up to 256, which makes 20 + 256
// = 276. The first word is then rewritten as 276 - 4 = 272, or 0x110, while the other 16 head
// bytes stay as they were.
TEST(FirmwareFile, PadsContentsToWholePagesBehindTheHead) {
    FirmwareFile f = unloaded();
    f.contents = QByteArray(20, 'x');
    f.expandToPage(256);
    EXPECT_EQ(QByteArray(20, 'x'), f.contents);

    f.contents = QByteArray(21, 'x');
    f.expandToPage(256);
    ASSERT_EQ(276, f.contents.size());
    EXPECT_EQ(QByteArray("\x10\x01\0\0", 4), f.contents.left(4));
    EXPECT_EQ(QByteArray(16, 'x') + 'x' + QByteArray(255, '\0'), f.contents.mid(4));

    // Images shorter than the head and page sizes that cannot pad.
    f.contents = QByteArray();
    // With no contents the length behind the head is -20, and three bytes bring it to -17, a
    // multiple of the page size. A page size of 0 or below, as used next, leaves the contents
    // alone.
    f.expandToPage(17);
    EXPECT_EQ(QByteArray(3, '\0'), f.contents);
    f.contents = "abc";
    f.expandToPage(0);
    f.expandToPage(-8);
    EXPECT_EQ(QByteArray("abc"), f.contents);
}

// The mask is just long enough to hold the bit, so bit 5 gives six bits. Masks of different files
// can thus differ in size.
TEST(FirmwareFile, MaskSetsOnlyItsOwnBit) {
    FirmwareFile f = unloaded();
    f.setMaskedBit(5);
    const QBitArray mask = f.getMask();
    ASSERT_EQ(6, mask.size());
    EXPECT_EQ(1, mask.count(true));
    EXPECT_TRUE(mask.testBit(5));
    EXPECT_EQ(5, f.getMaskedBit());
}

// The firmware parts below are written with single quotes for readability.
std::string doubleQuoted(std::string xml) {
    // Replaces every single quote, so the XML in these tests cannot contain an apostrophe as text.
    for (char& c : xml)
        if (c == '\'') c = '"';
    return xml;
}

// Gives each test its own empty set and document. The parsed nodes come from doc, which as a
// member lives until the test ends, so the pointer from parse can be handed on to set.
class FirmwareSetTest : public ::testing::Test {
protected:
    const DocNode* parse(const std::string& xml) {
        doc.setContent(doubleQuoted(xml), "product.qdx");
        return asDocNode(doc.getChild());
    }
    // Reads into the member set and returns the error text, or "no error". Whatever was read
    // before an error stays in set, where a test can look at it afterwards.
    std::string readError(const std::string& xml) {
        try {
            set.readFromQdx(parse(xml), kData);
            return "no error";
        } catch (const Error& e) {
            return e.toString();
        }
    }
    // Builds an entry with every required attribute, to which extra adds further ones. Most names
    // used with it have no file in the data folder; such entries are accepted and merely stay
    // unloaded.
    static std::string entry(const char* element, const char* name, const char* extra = "") {
        return std::string("<") + element + " Name='" + name +
               "' Target='T' AddrFlash='1' AddrVer='2' AddrPrd='3' " + extra + "/>";
    }
    XmlDoc doc;
    FirmwareSet set;
};

// Bits are given out in document order across all groups: the two flash files get 0 and 1, variant
// A 2 to 4, the expansion 5 and variant B 6. Elements such as Note and Other are passed over
// without using up a bit.
TEST_F(FirmwareSetTest, NumbersFilesInReadingOrderAndCopiesTheCommonOnes) {
    set.readFromQdx(
        parse("<Productspec Code='0x2'>"
              "<Server><Flash>" +
              entry("Fpga", "top.bit", "FirmwareCap='0x4' FirmwareLock='8'") +
              entry("Any", "c2.bin", "Optional='1'") +
              "</Flash></Server>"
              "<Controller>"
              "<Variant Code='5' Revision='2' Caption='A'>" +
              entry("File", "a0") + "<Note/>" + entry("File", "a1") + entry("File", "a2") +
              "</Variant>"
              "<Expansion Caption='E' Revision='3'>" +
              entry("File", "e0") +
              "</Expansion>"
              "<Other/>"
              "<Variant Code='6' Caption='B' Path='Vx'>" +
              entry("File", "dsp.ldr") +
              "</Variant>"
              "</Controller></Productspec>"),
        kData);

    EXPECT_EQ(2, set.productCode);
    // Starts at -1 so that a count left unwritten would be noticed. The result 3 is one for the
    // flash element and one for each of the two variants.
    int count = -1;
    const QList<FirmwareSet::HwSpec>& specs = set.getHwTypesList(&count);
    EXPECT_EQ(3, count);
    ASSERT_EQ(2, specs.size());
    // Seven entries were read, counting the common ones once although both variants hold copies.
    // The 5 below is the length of the longer variant list, A with 5 files against B with 3.
    EXPECT_EQ(7, set.fileCount);
    EXPECT_EQ(5, set.getFirmwareFileCount());

    const FirmwareSet::HwSpec& a = specs[0];
    EXPECT_EQ(5, a.hwType);
    EXPECT_EQ(2, a.revision);
    EXPECT_EQ(QStringLiteral("A"), a.caption);
    ASSERT_EQ(5, a.files.size());
    // The common files come first in each variant and keep their bits, so A holds 0 to 4 and B
    // holds 0, 1 and 6.
    const int aBits[] = {0, 1, 2, 3, 4};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(aBits[i], a.files[i].maskedBit);
    EXPECT_TRUE(a.files[0].loaded);
    EXPECT_EQ(QStringLiteral("top"), a.files[0].product);
    EXPECT_EQ(0x4, a.files[0].firmwareCapabilities);
    EXPECT_EQ(8, a.files[0].firmwareLock);
    // A common file keeps revision 0 even inside a variant with revision 2; the variant's own
    // files take over the 2.
    EXPECT_EQ(0, a.files[0].revision);
    EXPECT_TRUE(a.files[1].optional);
    EXPECT_FALSE(a.files[1].loaded);
    // The folder is named after the caption unless the element has a Path. Variant B has one,
    // which is why its dsp.ldr is found in Vx and loaded.
    EXPECT_EQ(kData + "A/", a.files[2].folder);
    EXPECT_EQ(2, a.files[2].revision);

    const FirmwareSet::HwSpec& b = specs[1];
    // A missing Revision is -1 in the variant but 0 in its files, as checked below.
    EXPECT_EQ(-1, b.revision);
    ASSERT_EQ(3, b.files.size());
    EXPECT_EQ(0, b.files[0].maskedBit);
    EXPECT_EQ(1, b.files[1].maskedBit);
    EXPECT_EQ(6, b.files[2].maskedBit);
    EXPECT_EQ(0, b.files[2].revision);
    EXPECT_TRUE(b.files[2].loaded);
    EXPECT_EQ(FirmwareFile::DspFile, b.files[2].fileType);

    ASSERT_EQ(1, set.getExpansionList().size());
    const FirmwareSet::ExpSpec& e = set.getExpansionList()[0];
    EXPECT_EQ(QStringLiteral("E"), e.caption);
    EXPECT_EQ(3, e.revision);
    // An expansion does not receive copies of the common flash files.
    ASSERT_EQ(1, e.files.size());
    EXPECT_EQ(5, e.files[0].maskedBit);
    EXPECT_EQ(3, e.files[0].revision);
    EXPECT_EQ(kData + "E/", e.files[0].folder);
}

TEST_F(FirmwareSetTest, FindsVariantsByTypeAndRevisionWithTheFirstAsFallback) {
    // The fallback needs at least one variant; an empty set returns an empty list.
    EXPECT_TRUE(set.getFirmwareList(1, 0).isEmpty());
    set.readFromQdx(parse("<P Code='1'><Controller>"
                          "<Variant Code='5' Revision='1'>" +
                          entry("File", "a") +
                          "</Variant>"
                          "<Variant Code='5'>" +
                          entry("File", "b") + entry("File", "c") +
                          "</Variant>"
                          "</Controller></P>"),
                    kData);
    // A variant without Revision is found by -1. Type 7 does not exist and falls back to the first
    // variant, whereas checkHwType has no fallback and tells whether the exact pair is present.
    EXPECT_EQ(QStringLiteral("b"), set.getFirmwareList(5, -1).at(0).fileName);
    EXPECT_EQ(QStringLiteral("a"), set.getFirmwareList(5, 1).at(0).fileName);
    EXPECT_EQ(QStringLiteral("a"), set.getFirmwareList(7, 0).at(0).fileName);
    EXPECT_TRUE(set.checkHwType(5, -1));
    EXPECT_FALSE(set.checkHwType(5, 0));
    // With neither Caption nor Path the folder name is empty, but its slash is still appended.
    EXPECT_EQ(kData + "/", set.getFirmwareList(5, 1).at(0).folder);
    EXPECT_EQ(2, set.getFirmwareFileCount());
    // The caller may change the list it gets.
    set.getFirmwareList(5, 1).first().enabled = false;
    EXPECT_FALSE(set.hwSpecs[0].files[0].enabled);
}

// The count and the list of variants are separate things. A flash element counts even without
// children, while a variant without files is listed but not counted.
TEST_F(FirmwareSetTest, CountsHardwareTypesOnlyWithFilesOrAFlashElement) {
    struct Case {
        const char* what;
        std::string xml;
        int count;
        int variants;
    } cases[] = {
        {"flash without children",
         "<P Code='1'><Server><Flash/></Server><Controller><Variant/></Controller></P>", 1, 1},
        {"variant without files", "<P Code='1'><Controller><Variant/></Controller></P>", 0, 1},
        {"variant with a file",
         "<P Code='1'><Controller><Variant>" + entry("File", "a") + "</Variant></Controller></P>",
         1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new set for each case, because reading again into the same set adds to the count.
        FirmwareSet fresh;
        XmlDoc d;
        d.setContent(doubleQuoted(c.xml), "p.qdx");
        fresh.readFromQdx(asDocNode(d.getChild()), kData);
        int count = -1;
        EXPECT_EQ(c.variants, fresh.getHwTypesList(&count).size());
        EXPECT_EQ(c.count, count);
    }
}

// A product needs a nonzero Code and a Controller with at least one Variant; expansions or flash
// files do not replace it. Element names are case-sensitive. The entries themselves are valid, so
// the error comes from the structure alone.
TEST_F(FirmwareSetTest, RefusesProductsWithoutDeviceTypes) {
    const std::string variant = "<Variant>" + entry("File", "a") + "</Variant>";
    struct Case {
        const char* what;
        std::string xml;
    } cases[] = {
        {"no code", "<P><Controller>" + variant + "</Controller></P>"},
        {"code 0", "<P Code='0'><Controller>" + variant + "</Controller></P>"},
        {"no controller",
         "<P Code='1'><Server><Flash>" + entry("F", "a") + "</Flash></Server></P>"},
        {"only expansions", "<P Code='1'><Controller><Expansion>" + entry("File", "a") +
                                "</Expansion></Controller></P>"},
        {"lower-case names", "<P Code='1'><controller>" + variant + "</controller></P>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ("XML Error: Invalid qdx file: No device types", readError(c.xml));
    }
}

// The second variant lacks AddrVer, which reads as 0 and makes the FirmwareFile constructor throw.
// The variant being read is not stored and the third is not reached, so just the first remains.
TEST_F(FirmwareSetTest, BadEntryEndsTheReadAndKeepsWhatCameBefore) {
    EXPECT_EQ("XML Error: Invalid qdx file: adresses not complete",
              readError("<P Code='1'><Controller>"
                        "<Variant Code='1'>" +
                        entry("File", "a") +
                        "</Variant>"
                        "<Variant Code='2'><File Name='b' Target='T' AddrFlash='1' AddrPrd='3'/>"
                        "</Variant><Variant Code='3'/></Controller></P>"));
    ASSERT_EQ(1, set.hwSpecs.size());
    EXPECT_EQ(1, set.hwSpecs[0].hwType);

    FirmwareSet other;
    XmlDoc d;
    d.setContent(
        doubleQuoted("<P Code='1'><Server><Flash>" + entry("F", "x.bit") + "</Flash></Server></P>"),
        "p.qdx");
    try {
        other.readFromQdx(asDocNode(d.getChild()), kData);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        // The error of an empty image passes through readFromQdx unchanged. It also comes before
        // the check for device types, which this product without a Controller would fail too.
        EXPECT_EQ("Format Error: x.bit: Firmware file is empty", e.toString());
    }
}

// An entry without capabilities or locks is not touched by the matching filter, so d stays enabled
// to the end. Filters switch files off and add up over several calls; to get a file back the set
// has to be read again.
TEST_F(FirmwareSetTest, FiltersByCapabilitiesAndLocksWithoutEverEnablingAgain) {
    const std::string xml = "<P Code='1'><Server><Flash>" + entry("F", "c", "FirmwareCap='0x3'") +
                            entry("F", "d") + "</Flash></Server><Controller><Variant>" +
                            entry("File", "v", "FirmwareLock='0x10'") + "</Variant><Expansion>" +
                            entry("File", "e", "FirmwareCap='4' FirmwareLock='0x20'") +
                            "</Expansion></Controller></P>";
    // Shows the flags as text, the variant's files c, d and v in front of the bar and the
    // expansion's file e behind it.
    auto enabled = [this]() {
        std::string s;
        for (const FirmwareFile& f : set.hwSpecs[0].files) s += f.enabled ? '1' : '0';
        s += '|';
        s += set.expansions[0].files[0].enabled ? '1' : '0';
        return s;
    };
    set.readFromQdx(parse(xml), kData);
    set.disableByLocks(0);
    EXPECT_EQ("111|1", enabled());
    // One common bit is enough: c has 0x3 and passes with 0x2, while e has 4 and is switched off.
    set.disableByCapabilities(0x2);
    EXPECT_EQ("111|0", enabled());
    // The lock 0x10 of v lies within 0x30, so v is switched off. The following call with -1 offers
    // every capability and still does not bring e back.
    set.disableByLocks(0x30);
    EXPECT_EQ("110|0", enabled());
    set.disableByCapabilities(-1);
    EXPECT_EQ("110|0", enabled());
    set.disableByCapabilities(0);
    EXPECT_EQ("010|0", enabled());
}

// The second read replaces the variants but appends to the expansions, and the bits go on from
// where the first read stopped: v and e get 0 and 1, then 2 and 3. The expansion without files is
// not stored, so two remain after two reads.
TEST_F(FirmwareSetTest, SecondReadAppendsExpansionsAndContinuesTheBits) {
    const std::string xml = "<P Code='1'><Controller><Variant>" + entry("File", "v") +
                            "</Variant><Expansion>" + entry("File", "e") +
                            "</Expansion>"
                            "<Expansion Caption='empty'/></Controller></P>";
    set.readFromQdx(parse(xml), kData);
    set.readFromQdx(parse(xml), kData);
    ASSERT_EQ(1, set.hwSpecs.size());
    EXPECT_EQ(2, set.hwSpecs[0].files[0].maskedBit);
    ASSERT_EQ(2, set.expansions.size());
    EXPECT_EQ(1, set.expansions[0].files[0].maskedBit);
    EXPECT_EQ(3, set.expansions[1].files[0].maskedBit);
    EXPECT_EQ(4, set.fileCount);
    EXPECT_EQ(2, set.hwTypeCount);
}

}  // namespace

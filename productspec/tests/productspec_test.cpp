// The product spec loader: every fatal line from a good file spoiled in exactly
// one way, the lookups on a good file, and the choice of file in the folder.

#include "productspec/productspec.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/trace.h"

namespace {

namespace fs = std::filesystem;

// Has to be an absolute path, since the tests read from it after SetUp has changed the working
// folder.
const std::string dataDir = PRODUCTSPEC_TEST_DATA;

// A file that cannot be opened gives an empty string, not a failure, so a caller that depends on
// the text has to check it.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeText(const std::string& path, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the loader opens it.
    std::ofstream(path, std::ios::binary) << text;
}

// Runs each test in a folder of its own, so the working folder can be listed.
class ProductSpecTest : public ::testing::Test {
protected:
    void SetUp() override {
        traceInit(nullptr, "", 0);
        char name[] = "/tmp/productspec_test_XXXXXX";
        // mkdtemp writes the final name over the X's, which is why name is a writable array and
        // not a literal pointer.
        ASSERT_NE(mkdtemp(name), nullptr);
        _dir = name;
        _oldDir = fs::current_path();
        fs::current_path(_dir);
    }
    void TearDown() override {
        // Steps out of the folder before deleting it, so that the process is not left with a
        // working folder that no longer exists.
        fs::current_path(_oldDir);
        fs::remove_all(_dir);
    }

    // Loads path and returns what the loader wrote to the log.
    std::string load(const std::string& path, const ProductSpec** result) {
        ::testing::internal::CaptureStderr();
        *result = productSpecLoad(path);
        // Ends the capture begun above. gtest allows one capture of stderr at a time, so every
        // call has to come through here before the next load.
        return ::testing::internal::GetCapturedStderr();
    }

    fs::path _dir;
    fs::path _oldDir;
};

// These cases fail without a reason in why, so all of them expect the same general line. A Port
// that is given but bad has a message of its own and is tested separately; here it is just left
// out.
TEST_F(ProductSpecTest, EachSpoiledPartOfAGoodFileMakesItInvalid) {
    const std::string good = readText(dataDir + "/good.qdx");
    ASSERT_FALSE(good.empty());
    // A list, because one fault may need two edits: to leave no usable variant, one loses its
    // Caption and the other gets Code 0.
    typedef std::vector<std::pair<std::string, std::string>> Edits;
    struct Case {
        const char* what;
        Edits edits;  // every occurrence of first becomes second
    } cases[] = {
        {"root of another name", {{"Productspec", "ProductSpec"}}},
        {"no Data element", {{"Data>", "Datum>"}}},
        {"no Code", {{" Code=\"0x4000\"", ""}}},
        {"Code -1", {{"Code=\"0x4000\"", "Code=\"-1\""}}},
        {"Code 0xFFFFFFFF", {{"Code=\"0x4000\"", "Code=\"0xFFFFFFFF\""}}},
        {"no Controller element", {{"Controller", "Kontroller"}}},
        {"no DataChannels", {{" DataChannels=\"4\"", ""}}},
        {"negative DataChannels", {{"DataChannels=\"4\"", "DataChannels=\"-2\""}}},
        {"every variant skipped",
         {{" Caption=\"Board A\"", ""}, {"Code=\"0x6700\"", "Code=\"0\""}}},
        {"no Server element", {{"Server", "Servant"}}},
        {"no Port", {{" Port=\"7000\"", ""}}},
        {"boot entry with Address 0", {{"Address=\"372\"", "Address=\"0\""}}},
        {"boot entry without Name", {{" Name=\"fpga.bit\"", ""}}},
        {"signal without Name", {{" Name=\"Sig B\"", ""}}},
        {"signal with negative Id", {{"Id=\"1\" Type=\"11\"", "Id=\"-1\" Type=\"11\""}}},
        {"signal without Type", {{" Type=\"11\"", ""}}},
        {"trigger with negative Type", {{"Id=\"3\" Type=\"5\"", "Id=\"3\" Type=\"-5\""}}},
        {"trigger without Name", {{" Name=\"Free\"", ""}}},
        {"group without Name", {{" Name=\"Stream\"", ""}}},
        {"group with negative Id", {{"Id=\"7\"", "Id=\"-7\""}}},
        {"group without Trigger", {{" Trigger=\"0\"", ""}}},
    };
    const std::string path = (_dir / "spoiled.qdx").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts again from the good text, so the faults of earlier cases do not add up.
        std::string text = good;
        for (const auto& edit : c.edits) {
            size_t at = text.find(edit.first);
            // If the fixture changes and an edit no longer finds its text, the case stops here and
            // names that edit, instead of loading a file that is still good.
            ASSERT_NE(at, std::string::npos) << edit.first;
            // Replacing every occurrence keeps start and end tags paired: "Data>" is changed in
            // both <Data> and </Data>. Changing one alone would give an XML error, not the invalid
            // spec meant here. The search goes on behind the new text, so a replacement that
            // contained the old text could not loop forever.
            for (; at != std::string::npos; at = text.find(edit.first, at + edit.second.size())) {
                text.replace(at, edit.first.size(), edit.second);
            }
        }
        writeText(path, text);
        const ProductSpec* spec = nullptr;
        std::string log = load(path, &spec);
        EXPECT_EQ(spec, nullptr);
        // Compares the whole log, so a second line would fail as well. The loader's own text ends
        // at "file"; the prefix, the full stop and the line break are added by the log.
        EXPECT_EQ(log, "FATAL: " + path + " is not a valid product spec file.\n");
    }
}

// The port is listened on as 16 bits: a larger one, or one with text behind it, would
// be served on another port.
TEST_F(ProductSpecTest, APortOutsideOneTo65535IsRefusedWithItsLine) {
    // The 11 in the expected lines is where the Server element starts in good.qdx. Adding or
    // removing lines above it there means changing the table below.
    const std::string good = readText(dataDir + "/good.qdx");
    const std::string path = (_dir / "port.qdx").string();
    // 1 and 65535 are the accepted ends of the range, 0 and 65536 their refused neighbours.
    // 4294974296 is 2^32 + 7000: cut to 32 bits it would pass as the valid port 7000. "7000 1" and
    // "77x" begin with a usable number and must still be refused whole. Empty and blank values are
    // expected in quotes, since they would not show in the line otherwise.
    struct Case {
        const char* port;
        std::string log;  // empty: loads
    } cases[] = {
        {"1", ""},
        {"65535", ""},
        {"65536", "FATAL: " + path + " line 11: Server: Port 65536 is no port.\n"},
        {"99999", "FATAL: " + path + " line 11: Server: Port 99999 is no port.\n"},
        {"-1", "FATAL: " + path + " line 11: Server: Port -1 is no port.\n"},
        {"0x1E14", ""},
        {"0", "FATAL: " + path + " line 11: Server: Port 0 is no port.\n"},
        {"abc", "FATAL: " + path + " line 11: Server: Port abc is no port.\n"},
        {"77x", "FATAL: " + path + " line 11: Server: Port 77x is no port.\n"},
        {"7000 1", "FATAL: " + path + " line 11: Server: Port 7000 1 is no port.\n"},
        {"4294974296", "FATAL: " + path + " line 11: Server: Port 4294974296 is no port.\n"},
        {"", "FATAL: " + path + " line 11: Server: Port \"\" is no port.\n"},
        {" ", "FATAL: " + path + " line 11: Server: Port \" \" is no port.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        std::string text = good;
        const std::string from = "Port=\"7000\"";
        // The fixture has to contain exactly this text; if find came back empty-handed, replace
        // would throw and end the test.
        text.replace(text.find(from), from.size(), std::string("Port=\"") + c.port + "\"");
        writeText(path, text);
        const ProductSpec* spec = nullptr;
        EXPECT_EQ(load(path, &spec), c.log);
        if (c.log.empty()) {
            ASSERT_NE(spec, nullptr);
            // Base 0 makes strtol accept the hexadecimal case too: 0x1E14 is 7700, and the loader
            // must store that same number.
            EXPECT_EQ(spec->serverPort, std::strtol(c.port, nullptr, 0));
        } else {
            EXPECT_EQ(spec, nullptr);
        }
    }
}

// Goes through three failures that come before any spec content is looked at: a file that cannot
// be opened, one that is not well-formed, and one without a root element. The first two arrive as
// an Error whose text is passed on, the third as a null root.
TEST_F(ProductSpecTest, UnreadableFilesGiveTheirFatalLines) {
    const ProductSpec* spec = nullptr;
    const std::string missing = (_dir / "missing.qdx").string();
    EXPECT_EQ(load(missing, &spec),
              "FATAL: Error loading product spec: I/O error: Can't open file\n" + missing +
                  "\nfor reading.\n");
    EXPECT_EQ(spec, nullptr);

    const std::string broken = dataDir + "/broken.qdx";
    std::string log = load(broken, &spec);
    EXPECT_EQ(spec, nullptr);
    // rfind from position 0 asks whether the log starts with this text. The line number and the
    // parser's wording are left open, so they may change without breaking the test.
    EXPECT_EQ(log.rfind("FATAL: Error loading product spec: XML Error: " + broken + " line ", 0),
              0u)
        << log;

    const std::string noRoot = dataDir + "/noroot.qdx";
    // No detail follows the file name, because the parser raised no Error that could supply one.
    EXPECT_EQ(load(noRoot, &spec), "FATAL: Error loading product spec " + noRoot + ".\n");
    EXPECT_EQ(spec, nullptr);
}

TEST_F(ProductSpecTest, WithoutPathTheFirstSpecOfTheFolderInNameOrderIsLoaded) {
    const ProductSpec* spec = nullptr;
    // Its name would sort before all the spec files below, so the search would pick it if folders
    // counted.
    fs::create_directory("a.qdx");  // a folder, not a file
    writeText("notes.txt", "");
    // Contains the extension but does not end in it, so it must not be found either.
    writeText("z.qdx.bak", "");
    EXPECT_EQ(findFirstSpec(), "");
    EXPECT_EQ(load("", &spec), "FATAL: No product spec file found.\n");
    EXPECT_EQ(spec, nullptr);

    const std::string good = readText(dataDir + "/good.qdx");
    // Written before b.qdx, so that picking the file created first would not pass for name order.
    writeText("c.qdx", good);
    writeText("b.qdx", good);
    // Opening this one would log a fatal line; the empty log below shows that it is left alone.
    writeText("d.qdx", "not xml");
    EXPECT_EQ(findFirstSpec(), "b.qdx");
    // The name found has no folder in front, so it opens relative to the working folder that was
    // searched.
    EXPECT_EQ(load("", &spec), "");
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->caption, "Fixture product");
}

TEST_F(ProductSpecTest, GoodFileAnswersEveryLookup) {
    const ProductSpec* spec = nullptr;
    ASSERT_EQ(load(dataDir + "/good.qdx", &spec), "");
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->code, 0x4000);
    EXPECT_EQ(spec->caption, "Fixture product");
    EXPECT_EQ(spec->serverPort, 7000);
    EXPECT_EQ(spec->dataChannels, 4);
    EXPECT_EQ(spec->softChannels, 2);
    EXPECT_EQ(spec->programVersion, "2.1.0");
    EXPECT_TRUE(spec->ifUsb3);
    EXPECT_TRUE(spec->ifTcp);
    EXPECT_FALSE(spec->ifUsb || spec->ifUsb3f || spec->ifSpi || spec->ifDigi);

    // Hardware variants: those with code 0 or without caption are skipped.
    ASSERT_EQ(spec->hwVariants.size(), 2u);
    EXPECT_EQ(productSpecFindHw(spec, 0, true)->caption, "Board A");
    EXPECT_EQ(productSpecFindHw(spec, 0x6700, false)->caption, "Board B");
    // The type asked for is that of Board B, yet first wins and gives Board A.
    EXPECT_EQ(productSpecFindHw(spec, 0x6700, true)->caption, "Board A");
    EXPECT_EQ(productSpecFindHw(spec, 0x6600, false), nullptr);
    EXPECT_EQ(productSpecFindHw(spec, 0x6800, false), nullptr);

    // Boot entries in file order, whatever their element names.
    ASSERT_EQ(spec->bootSpecs.size(), 2u);
    const BootSpec& dsp = spec->bootSpecs[0];
    EXPECT_EQ(dsp.target, "DSP");
    EXPECT_EQ(dsp.name, "dsp.ldr");
    EXPECT_EQ(dsp.address, 0x170);
    EXPECT_TRUE(dsp.mandatory);
    EXPECT_EQ(dsp.bootTime, 4);
    EXPECT_EQ(spec->bootSpecs[1].name, "fpga.bit");
    EXPECT_EQ(spec->bootSpecs[1].address, 372);
    EXPECT_FALSE(spec->bootSpecs[1].mandatory);
    // The loader keeps 0 as it is; turning low values into a usable time is left to the users of
    // the entry.
    EXPECT_EQ(spec->bootSpecs[1].bootTime, 0);

    // Signal and trigger types with their ordinals among sources of that type.
    struct TypeCase {
        // -9 in the ordinal column means "not written": it is the value the variable holds before
        // the call. Both an id that is not listed and a type of 0 must leave it so. Signal 5 has
        // ordinal 1 because signal 0, also of type 10, stands before it.
        int id, type, ordinal;
    } signalCases[] = {{0, 10, 0}, {1, 11, 0}, {5, 10, 1}, {6, 0, -9}, {4, 0, -9}},
      triggerCases[] = {{0, 1, 0}, {2, 5, 0}, {3, 5, 1}, {1, 0, -9}};
    for (const TypeCase& c : signalCases) {
        SCOPED_TRACE("signal " + std::to_string(c.id));
        int ordinal = -9;
        EXPECT_EQ(productSpecFindSignalType(spec, c.id, &ordinal), c.type);
        EXPECT_EQ(ordinal, c.ordinal);
        // Without the second argument ordinal is null, and the type must come out the same.
        EXPECT_EQ(productSpecFindSignalType(spec, c.id), c.type);
    }
    for (const TypeCase& c : triggerCases) {
        SCOPED_TRACE("trigger " + std::to_string(c.id));
        int ordinal = -9;
        EXPECT_EQ(productSpecFindTriggerType(spec, c.id, &ordinal), c.type);
        EXPECT_EQ(ordinal, c.ordinal);
    }
    // Type 10 belongs to the signals 0 and 5, so n = 0 and n = 1 give those ids and n = 2 runs off
    // the end. The result is a source id, not a position in the list.
    EXPECT_EQ(productSpecFindSignal(spec, 10, 0), 0);
    EXPECT_EQ(productSpecFindSignal(spec, 10, 1), 5);
    EXPECT_EQ(productSpecFindSignal(spec, 10, 2), -1);
    EXPECT_EQ(productSpecFindSignal(spec, 11, 0), 1);
    EXPECT_EQ(productSpecFindSignal(spec, 12, 0), -1);

    // Data groups by id; the second group of id 3 replaced the first.
    ASSERT_EQ(spec->dataGroups.size(), 2u);
    const DataGroup* stream = productSpecFindDGroup(spec, 7);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->name, "Stream");
    EXPECT_EQ(stream->trigger, 2);
    EXPECT_EQ(stream->algorithm, 1);
    EXPECT_TRUE(stream->storeFrame);
    EXPECT_TRUE(stream->showStream);
    EXPECT_FALSE(stream->storeContinous || stream->storeLocal || stream->storeRetrigger ||
                 stream->storeGroup || stream->showChannels || stream->showSource ||
                 stream->showSampleTime || stream->hidePage);
    const DataGroup* late = productSpecFindDGroup(spec, 3);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->name, "Late");
    EXPECT_EQ(late->algorithm, 2);
    // The text is kept as written next to the flags taken from it; here a comma separates the
    // words.
    EXPECT_EQ(late->properties, "HidePage,ShowSampleTime");
    EXPECT_TRUE(late->hidePage);
    EXPECT_TRUE(late->showSampleTime);
    // The group is replaced as a whole and not merged, so no flag of the earlier one may show
    // through.
    EXPECT_FALSE(late->storeLocal);
    EXPECT_EQ(productSpecFindDGroup(spec, 0), nullptr);
    EXPECT_EQ(productSpecFindDGroupByTrg(spec, 2), late) << "lowest id first";
    // The file does hold Trigger="0", which the first test removes, but both stored groups have
    // trigger 2: the group that named it was replaced, and its trigger must be gone too.
    EXPECT_EQ(productSpecFindDGroupByTrg(spec, 0), nullptr);

    // Lookups on no record find nothing.
    EXPECT_EQ(productSpecFindHw(nullptr, 0, true), nullptr);
    EXPECT_EQ(productSpecFindDGroup(nullptr, 7), nullptr);
    EXPECT_EQ(productSpecFindSignalType(nullptr, 0), 0);
    EXPECT_EQ(productSpecFindSignal(nullptr, 10, 0), -1);
}

TEST_F(ProductSpecTest, InterfaceWordsAreComparedWhole) {
    const std::string good = readText(dataDir + "/good.qdx");
    const std::string from = "Interfaces=\"Usb3 Tcp\"";
    // Checked once ahead of the loop, because the replace in each case relies on finding this
    // text.
    ASSERT_NE(good.find(from), std::string::npos);
    // "Usb3f" contains both shorter names and must set neither of them. Blanks at the ends and a
    // tab between words do no harm, while lower case, upper case and a comma in place of a blank
    // make words that are not known. An empty list is valid and sets nothing.
    struct Case {
        const char* text;
        bool usb, usb3, usb3f, spi, tcp, digi;
    } cases[] = {
        {"Usb3 Tcp", false, true, false, false, true, false},
        {"Usb3f", false, false, true, false, false, false},
        {"Usb Usb3", true, true, false, false, false, false},
        {"Usb3f Usb3", false, true, true, false, false, false},
        {"  Digi\tSpi  ", false, false, false, true, false, true},
        {"usb TCP Usb,Tcp", false, false, false, false, false, false},
        {"", false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        std::string text = good;
        text.replace(text.find(from), from.size(), std::string("Interfaces=\"") + c.text + "\"");
        writeText("spec.qdx", text);
        const ProductSpec* spec = nullptr;
        ASSERT_EQ(load("spec.qdx", &spec), "");
        ASSERT_NE(spec, nullptr);
        // The loader sets flags without clearing any, and every round gets the same address back.
        // The false values therefore also prove that each load starts from a fresh record: Usb3
        // from the case before would otherwise still be set under "Usb3f".
        EXPECT_EQ(spec->ifUsb, c.usb);
        EXPECT_EQ(spec->ifUsb3, c.usb3);
        EXPECT_EQ(spec->ifUsb3f, c.usb3f);
        EXPECT_EQ(spec->ifSpi, c.spi);
        EXPECT_EQ(spec->ifTcp, c.tcp);
        EXPECT_EQ(spec->ifDigi, c.digi);
    }
}

TEST_F(ProductSpecTest, CodeIsReadUnsignedAndOptionalPartsHaveDefaults) {
    // The least valid file: no boot entries, no interfaces, no optional parts.
    writeText("least.qdx",
              "<Productspec Code=\"0x80000000\">\n"
              "  <Controller DataChannels=\"0\"><Variant Code=\"1\" Caption=\"V\"/></Controller>\n"
              "  <Server Port=\"1\"><Boot/></Server>\n"
              "  <Data/>\n"
              "</Productspec>\n");
    const ProductSpec* spec = nullptr;
    ASSERT_EQ(load("least.qdx", &spec), "");
    ASSERT_NE(spec, nullptr);
    // Read as a signed int this code is -2147483648; the record must hold 2147483648.
    EXPECT_EQ(spec->code, 0x80000000LL) << "bit 31 alone, not widened by its sign";
    EXPECT_EQ(spec->caption, "");
    // Zero data channels are valid; a missing or negative count is not.
    EXPECT_EQ(spec->dataChannels, 0);
    EXPECT_EQ(spec->softChannels, 0);
    EXPECT_EQ(spec->programVersion, "");
    // The Boot element is there but has no children, which is as good as leaving it out.
    EXPECT_TRUE(spec->bootSpecs.empty());
    // Data itself must exist, but the lists inside it may be missing and then stay empty.
    EXPECT_TRUE(spec->signalSrcs.empty());
    EXPECT_TRUE(spec->dataGroups.empty());
    EXPECT_FALSE(spec->ifUsb || spec->ifUsb3 || spec->ifUsb3f || spec->ifSpi || spec->ifTcp ||
                 spec->ifDigi);
}

// Checks a product file from PRODUCTS_DIR instead of a fixture, so a change of its code, port or
// channel counts has to be made here as well.
TEST_F(ProductSpecTest, OurTestProductLoads) {
    const ProductSpec* spec = nullptr;
    ASSERT_EQ(load(std::string(PRODUCTS_DIR) + "/test.qdx", &spec), "");
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->code, 0x40000000);
    EXPECT_EQ(spec->serverPort, 7700);
    EXPECT_EQ(spec->dataChannels, 8);
    EXPECT_EQ(spec->softChannels, 2);
    EXPECT_TRUE(spec->ifTcp);
    // At least one variant must have both a code and a caption, or the file would not have loaded.
    EXPECT_NE(productSpecFindHw(spec, 0, true), nullptr);
    EXPECT_TRUE(spec->bootSpecs.empty());
}

}  // namespace

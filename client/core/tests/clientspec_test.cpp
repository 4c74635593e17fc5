// The client's reading of a product specification: the record it fills, and
// whether (and why not) the product specification is usable.

#include "client/core/clientspec.h"

#include <gtest/gtest.h>

#include <QDir>
#include <string>
#include <vector>

#include "util/docnode.h"

namespace {

// Parses a text and reads the specification from it in one go, so a test just builds one and looks
// at the members. The results are kept even when the text is unusable, since several tests check
// what was read in spite of an error.
struct Read {
    Doc doc;
    ClientProductSpec spec;
    IdValueMap init, expect;
    QString why;
    bool usable = false;

    explicit Read(const std::string& text) {
        doc.setContent(text, "spec.qdx");
        usable = readClientSpec(asDocNode(doc.getChild()), spec, init, expect, &why);
    }
};

const char kGood[] =
    "<Productspec Code=\"0x1A00\" Caption=\"Lab\">\n"
    "  <Controller DataChannels=\"0\" HasSwSerNo=\"0\"/>\n"
    "  <Server Name=\"appserver\" Port=\"7010\">\n"
    "    <Init><A Addr=\"300\" Value=\"5\"/><B Addr=\"300\" Value=\"6\"/>"
    "<C Addr=\"0x10\" Index=\"2\" Value=\"-1\"/></Init>\n"
    "    <Expect><E Addr=\"301\" Value=\"1\"/></Expect>\n"
    "  </Server>\n"
    "  <GuiSettings MultiDevice=\"1\" ProgramName=\"Lab Program\" AutoLoad=\"lab.ovp\"/>\n"
    "  <Data>\n"
    "    <Signals><S Name=\"In A\" Id=\"3\"/><S Name=\"In B\" Condition=\"$x$\"/></Signals>\n"
    "    <Groups><G Name=\"Line\" Id=\"1\" Trigger=\"0\"/></Groups>\n"
    "    <SoftChannels Count=\"2\"/>\n"
    "  </Data>\n"
    "</Productspec>\n";

TEST(ClientSpec, ReadsTheRecordOfAUsableProductSpecification) {
    Read r(kGood);
    EXPECT_TRUE(r.usable) << r.why.toStdString();
    EXPECT_TRUE(r.why.isEmpty());
    // 0x1A00 is 4096 + 2560, which shows that hexadecimal codes are accepted.
    EXPECT_EQ(r.spec.code, 6656);
    EXPECT_EQ(r.spec.caption, "Lab");
    EXPECT_EQ(r.spec.dataChannels, 0);
    EXPECT_FALSE(r.spec.hasSwSerNo);
    EXPECT_EQ(r.spec.serverName, "appserver");
    EXPECT_EQ(r.spec.serverPort, 7010);
    EXPECT_TRUE(r.spec.multiDevice);
    EXPECT_FALSE(r.spec.parameterSnapshot);
    EXPECT_EQ(r.spec.programName, "Lab Program");
    // Neither the version nor the URL is in the text; both are defaults that come with a
    // GuiSettings element. The next test shows them empty without one.
    EXPECT_EQ(r.spec.programVersion, "v0.2.6");
    EXPECT_EQ(r.spec.vendorUrl, QString::fromLatin1(dfltUrl));
    EXPECT_EQ(r.spec.autoLoad, "lab.ovp");
    EXPECT_EQ(r.spec.softChannelCount, 2);
    // A later element of the same address and index replaces the earlier value.
    ASSERT_EQ(r.init.size(), 2);
    // A and B both lack an Index, which counts as 0, so they share the key (300, 0) and the three
    // elements leave two entries.
    EXPECT_EQ(r.init.value(IndexedAddr(300, 0)).value, 6);
    EXPECT_EQ(r.init.value(IndexedAddr(16, 2)).value, -1);
    EXPECT_TRUE(r.init.value(IndexedAddr(16, 2)).visible);
    ASSERT_EQ(r.expect.size(), 1);
    EXPECT_EQ(r.expect.value(IndexedAddr(301, 0)).value, 1);
    ASSERT_EQ(r.spec.signalList.size(), 2);
    EXPECT_EQ(r.spec.signalList[0].id, 3);
    // The value of a signal that has no Id attribute.
    EXPECT_EQ(r.spec.signalList[1].id, -9999);
    EXPECT_EQ(r.spec.signalList[1].conditionText, "$x$");
    EXPECT_EQ(r.spec.signalList[1].line, 9);
    ASSERT_EQ(r.spec.dataGroups.size(), 1);
    EXPECT_EQ(r.spec.dataGroups.first().name, "Line");
}

TEST(ClientSpec, WithoutGuiSettingsTheNamesStayEmpty) {
    Read r(
        "<Productspec Code=\"1\"><Controller DataChannels=\"4\"/>"
        "<Server Name=\"appserver\" Port=\"1\"/></Productspec>");
    EXPECT_TRUE(r.usable);
    EXPECT_TRUE(r.spec.programName.isEmpty());
    EXPECT_TRUE(r.spec.vendorUrl.isEmpty());
    EXPECT_TRUE(r.spec.programVersion.isEmpty());
    EXPECT_FALSE(r.spec.multiDevice);
    // A missing HasSwSerNo counts as true, so a product without the number has to say so, as the
    // good text does with "0".
    EXPECT_TRUE(r.spec.hasSwSerNo);
}

// One thing spoilt in a good product specification: the reason names it and its line.
TEST(ClientSpec, AnUnusableProductSpecificationSaysWhatIsMissingAndWhere) {
    // The first occurrence of from in the good text is replaced by to. No replacement touches a
    // line end, so the line numbers in the reasons stay those of the good text.
    struct Case {
        const char* from;
        const char* to;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"Port=\"7010\"", "", "line 3: Server: Port missing"},
        {"Port=\"7010\"", "Port=\"0\"", "line 3: Server: Port 0 is no port"},
        {"Code=\"0x1A00\"", "", "line 1: Productspec: Code missing"},
        {"Name=\"appserver\"", "", "line 3: Server: Name missing"},
        {"Name=\"appserver\"", "Name=\"../bin/sh\"",
         "line 3: Server: Name \"../bin/sh\" names a path, not a program"},
        {"Name=\"appserver\"", "Name=\"/bin/sh\"",
         "line 3: Server: Name \"/bin/sh\" names a path, not a program"},
        {"DataChannels=\"0\"", "", "line 2: Controller: DataChannels missing"},
        {"<Controller DataChannels=\"0\" HasSwSerNo=\"0\"/>", "",
         "line 1: Productspec: Controller missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::string text = kGood;
        const size_t at = text.find(c.from);
        // Stops when the good text no longer contains the piece; without a match there would be
        // nothing to spoil, and replace would throw.
        ASSERT_NE(at, std::string::npos);
        text.replace(at, strlen(c.from), c.to);
        Read r(text);
        EXPECT_FALSE(r.usable);
        EXPECT_EQ(r.why.toStdString(), c.why);
        // Everything else is still read.
        EXPECT_EQ(r.spec.signalList.size(), 2);
        EXPECT_EQ(r.init.size(), 2);
    }
}

// A port must fit the 16 bits a socket takes; beyond them it would name another port.
TEST(ClientSpec, APortOutsideOneTo65535IsNoPort) {
    struct Case {
        const char* port;
        // The number left in the record, which is filled even when the port is refused: "77x"
        // leaves 77 and "abc" leaves 0.
        int read;
        const char* why;  // empty: usable
    };
    // 4294974306 is 2^32 + 7010 and would pass as 7010 once cut to 32 bits, so the check can't
    // rest on the stored number alone. 0x1E14 is 7700 and is accepted.
    const std::vector<Case> cases = {
        {"1", 1, ""},
        {"65535", 65535, ""},
        {"65536", 65536, "line 3: Server: Port 65536 is no port"},
        {"99999", 99999, "line 3: Server: Port 99999 is no port"},
        {"-1", -1, "line 3: Server: Port -1 is no port"},
        {"abc", 0, "line 3: Server: Port abc is no port"},
        {"0x1E14", 7700, ""},
        {"77x", 77, "line 3: Server: Port 77x is no port"},
        {"7010 1", 7010, "line 3: Server: Port 7010 1 is no port"},
        {"4294974306", 7010, "line 3: Server: Port 4294974306 is no port"},
        {"", 0, "line 3: Server: Port \"\" is no port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        std::string text = kGood;
        const std::string from = "Port=\"7010\"";
        text.replace(text.find(from), from.size(), std::string("Port=\"") + c.port + "\"");
        Read r(text);
        // The empty reason serves as the mark of a usable port, so one column gives both
        // expectations.
        EXPECT_EQ(r.usable, *c.why == 0);
        EXPECT_EQ(r.why.toStdString(), c.why);
        EXPECT_EQ(r.spec.serverPort, c.read);
    }
}

// The root's name is compared with regard to case. The Server below it is well formed, yet its
// name must not reach the record.
TEST(ClientSpec, ARootOfAnotherNameReadsNothing) {
    Read r("<productspec Code=\"1\"><Server Name=\"appserver\" Port=\"1\"/></productspec>");
    EXPECT_FALSE(r.usable);
    EXPECT_TRUE(r.spec.serverName.isEmpty());
    EXPECT_EQ(r.why, "line 1: the root element is productspec, not Productspec");
}

TEST(ClientSpec, EveryProductOfOursIsUsable) {
    const QDir products(QStringLiteral(PRODUCTS_DIR));
    const QStringList files = products.entryList({QStringLiteral("*.qdx")}, QDir::Files);
    // Without this an empty or wrong folder would let the test pass with nothing checked.
    ASSERT_FALSE(files.isEmpty());
    for (const QString& f : files) {
        SCOPED_TRACE(f.toStdString());
        Doc doc;
        doc.ReadFile(products.filePath(f));
        // New for each file, so no value of one product can hide a gap in the next.
        ClientProductSpec spec;
        IdValueMap init, expect;
        QString why;
        EXPECT_TRUE(readClientSpec(asDocNode(doc.getChild()), spec, init, expect, &why))
            << why.toStdString();
        EXPECT_EQ(spec.serverName, "appserver");
    }
}

}  // namespace

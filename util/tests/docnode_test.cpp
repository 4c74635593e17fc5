/*
 * Checks reading and writing of DocNode attributes, the search for children by name, the file
 * handling of Doc and the mapping of type names to numbers. Data runs both ways: parse turns bytes
 * into a tree to be queried, and trees built by hand go through setChild and write, in one test to
 * be parsed again. Attributes hold one byte per character as in Latin-1. FindAttr and AddAttr work
 * on those bytes, while FindAttrText and AddAttrText also carry characters beyond them as numeric
 * references.
 */
#include "util/docnode.h"

#include <gtest/gtest.h>

#include <QFile>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/testkit/scratchdir.h"

namespace {

// U+00B5 lies within Latin-1, where it is the single byte B5 used in the XML texts below.
const QString kMicroMetre = QStringLiteral("\u00B5m");

// Parses the text and gives the root element as the GUI readers see it.
class DocNodeTest : public ::testing::Test {
protected:
    // Each call puts new content into the one doc, so use a node before parsing again.
    const DocNode* parse(const std::string& xml) {
        doc.setContent(xml, "t.ovc");
        return asDocNode(doc.getChild());
    }
    Doc doc;
};

TEST_F(DocNodeTest, ReadsIntegersInEveryNotationAndFallsBackToTheDefault) {
    const DocNode* e = parse(
        "<E hex=\"0x1A\" bin=\"0b101\" blank=\" 12\" neg=\"-7\" letters=\"abc\" empty=\"\""
        " upper=\"0X1A\"/>");
    struct Case {
        const char* name;
        int expected;
    } cases[] = {
        {"hex", 26},   {"bin", 5},   {"blank", 12}, {"neg", -7}, {"letters", 99},
        {"empty", 99}, {"none", 99}, {"upper", 0},  // only a lower-case x marks hexadecimal: "0" is
                                                    // read as decimal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // None of the values in the text is 99, so a default can't be mistaken for a number that
        // was read. Text without leading digits and an empty value give the default just as an
        // absent attribute does.
        EXPECT_EQ(c.expected, e->FindAttrInt(QString::fromLatin1(c.name), 99));
    }
}

// A leading blank and an exponent are accepted: 2.5e3 is 2500.
TEST_F(DocNodeTest, ReadsDoublesAndFallsBackToTheDefault) {
    const DocNode* e = parse("<E f=\" 2.5e3\" bad=\"x1\" empty=\"\"/>");
    EXPECT_DOUBLE_EQ(2500.0, e->FindAttrDbl(QStringLiteral("f"), -1.0));
    EXPECT_DOUBLE_EQ(-1.0, e->FindAttrDbl(QStringLiteral("bad"), -1.0));
    EXPECT_DOUBLE_EQ(-1.0, e->FindAttrDbl(QStringLiteral("empty"), -1.0));
    EXPECT_DOUBLE_EQ(-1.0, e->FindAttrDbl(QStringLiteral("none"), -1.0));
}

TEST_F(DocNodeTest, TextAttributesKeepTheirLatin1BytesAndAbsentOnesGiveTheDefaultItself) {
    const DocNode* e = parse("<E unit=\"\xB5m\" empty=\"\"/>");
    EXPECT_EQ(kMicroMetre, e->FindAttr(QStringLiteral("unit"), QString()));
    EXPECT_EQ(QString(), e->FindAttr(QStringLiteral("empty"), QStringLiteral("dflt")));
    // A null QString equals an empty one, so the comparison above can't tell them apart. An
    // attribute that is present but empty must give a string that is not null.
    EXPECT_FALSE(e->FindAttr(QStringLiteral("empty"), QStringLiteral("dflt")).isNull());
    EXPECT_EQ(kMicroMetre, e->FindAttr(QStringLiteral("none"), kMicroMetre));
}

TEST_F(DocNodeTest, AValueReadIsWrittenBackByteForByte) {
    const DocNode* read = parse("<E unit=\"\xB5m \xE4\"/>");
    // A root has no parent. It is handed over with setChild below, and the test doesn't delete it
    // afterwards.
    auto* root = new DocNode(QStringLiteral("E"), nullptr);
    root->AddAttr(QStringLiteral("unit"), read->FindAttr(QStringLiteral("unit"), QString()));
    root->AddAttr(QStringLiteral("typed"), kMicroMetre);
    Doc out;
    out.setChild(root);
    // The text has to hold the original bytes B5 and E4, not their UTF-8 form, which takes two
    // bytes for each.
    EXPECT_NE(std::string::npos, out.write(false).find("unit=\"\xB5m \xE4\""));
    EXPECT_NE(std::string::npos, out.write(false).find("typed=\"\xB5m\""));
}

// Texts users give may hold any character; the file holds those outside Latin-1 as
// character references, and everything reads back as it was.
TEST_F(DocNodeTest, TextsOutsideLatin1AreWrittenAsReferencesAndReadBackWhole) {
    // References are written with decimal code points: U+0394 is 916 and U+7528 is 29992. U+1F600
    // takes two units in a QString but becomes the single reference 128512. An ampersand that
    // starts something readable as a reference is itself written as reference 38, the others as
    // the usual named entity, so that such text isn't taken for a character when it is read back.
    struct Case {
        QString text;
        const char* written;
    } cases[] = {
        {QString::fromUtf8("\u0394z stage"), "&#916;z stage"},
        {QString::fromUtf8("/home/\u7528\u6237/p.ovc"), "/home/&#29992;&#25143;/p.ovc"},
        {QString::fromUtf8("\U0001F600"), "&#128512;"},  // beyond 16 bits
        {QString::fromUtf8("Ma\u00df \u00ff"), "Ma\xdf \xff"},
        // Text that looks like a reference stays text.
        {QStringLiteral("&#65; &#x4E2D; &amp; & &#; &#x;"),
         "&#38;#65; &#38;#x4E2D; &amp;amp; &amp; &amp;#; &amp;#x;"},
        // However many digits a reference has.
        {QStringLiteral("&#0000000000065; &#x00000000004E2D;"),
         "&#38;#0000000000065; &#38;#x00000000004E2D;"},
        {QStringLiteral("a < b & \"c\""), "a &lt; b &amp; &quot;c&quot;"},
        {QString(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        auto* root = new DocNode(QStringLiteral("E"), nullptr);
        root->AddAttrText(QStringLiteral("v"), c.text);
        Doc out;
        out.setChild(root);
        const std::string text = out.write(false);
        EXPECT_NE(std::string::npos, text.find(std::string("v=\"") + c.written + "\"")) << text;
        const DocNode* back = parse(text);
        // The default differs from every text in the table, so a lost attribute would show even in
        // the row with the empty text.
        EXPECT_EQ(back->FindAttrText(QStringLiteral("v"), QStringLiteral("dflt")), c.text);
    }
    // References in files written by hand read as their characters; those naming no
    // character, and files without references, read as they always did.
    const DocNode* e =
        parse("<E a=\"&#916;&#x4e2d;&#X41;\" b=\"&#0;&#55296;&#1114112;\" c=\"\xB5m &amp;\"/>");
    EXPECT_EQ(e->FindAttrText(QStringLiteral("a"), QString()),
              QString::fromUtf8("\u0394\u4e2d&#X41;"));
    EXPECT_EQ(e->FindAttrText(QStringLiteral("b"), QString()), "&#0;&#55296;&#1114112;");
    // Without numeric references both readers give the same text.
    EXPECT_EQ(e->FindAttrText(QStringLiteral("c"), QString()),
              e->FindAttr(QStringLiteral("c"), QString()));
    EXPECT_EQ(e->FindAttrText(QStringLiteral("none"), kMicroMetre), kMicroMetre);
}

TEST_F(DocNodeTest, ASecondAddAttrReplacesTheFirstAndIntegersAreDecimal) {
    DocNode e(QStringLiteral("E"), nullptr);
    e.AddAttr(QStringLiteral("a"), QStringLiteral("one"));
    e.AddAttr(QStringLiteral("a"), QStringLiteral("two"));
    e.AddAttr(QStringLiteral("n"), -0x10);
    // The second a replaced the first, so one a and one n remain.
    EXPECT_EQ(2u, e.attributes.size());
    EXPECT_EQ(QStringLiteral("two"), e.FindAttr(QStringLiteral("a"), QString()));
    EXPECT_EQ("-16", e.attributes.at("n"));
}

TEST_F(DocNodeTest, BuiltTreesBelongToTheirParentsAndWriteAsTheBaseDoes) {
    auto* root = new DocNode(QStringLiteral("Profile"), nullptr);
    // Naming the parent in the constructor already puts the child into its children; adding it
    // again would list it twice.
    auto* child = new DocNode(QStringLiteral("Value"), root);
    child->AddAttr(QStringLiteral("Addr"), 12);
    ASSERT_EQ(1u, root->children.size());
    EXPECT_EQ(child, root->children[0]);
    EXPECT_EQ("", child->source);
    EXPECT_EQ(0, child->line);
    Doc out;
    out.setChild(root);
    // With true the output is indented by two spaces for each level and has no newline at its end.
    // The declared encoding fits the one byte per character of the attributes.
    EXPECT_EQ(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
        "<Profile>\n  <Value Addr=\"12\"/>\n</Profile>",
        out.write(true));
}

TEST_F(DocNodeTest, FindNodeWalksTheChildrenOfOneName) {
    const DocNode* root = parse("<R><Other/><Panel n=\"1\"/><Other/><Panel n=\"2\"/></R>");
    const DocNode* first = root->FindNode(QStringLiteral("Panel"));
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(1, first->FindAttrInt(QStringLiteral("n"), 0));
    // Passing the last node found asks for the next one of that name. The Other in between is
    // stepped over, and a null result ends the walk.
    const DocNode* second = root->FindNode(QStringLiteral("Panel"), first);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(2, second->FindAttrInt(QStringLiteral("n"), 0));
    EXPECT_EQ(nullptr, root->FindNode(QStringLiteral("Panel"), second));
    EXPECT_EQ(nullptr, root->FindNode(QStringLiteral("panel")));
    // An element that is not a child ends the walk instead of restarting it.
    EXPECT_EQ(nullptr, second->FindNode(QStringLiteral("Panel"), root));
}

TEST(DocTest, ReadsFilesWhoseNamesAreNotLatin1) {
    testkit::ScratchDir dir;
    // The literal is in two parts because a hex escape takes in all hex digits that follow, and
    // the f of the second part would join BC.
    const std::string name =
        "pr\xC3\xBC"
        "fung \xE2\x82\xAC.ovp";  // UTF-8, as the disk holds it
    dir.write(name, "<Profile Name=\"x\"/>");
    Doc doc;
    // The name becomes a QString from UTF-8. The euro sign in it has no Latin-1 byte, so ReadFile
    // must not narrow the path to Latin-1.
    doc.ReadFile(QString::fromStdString(dir.path() + "/" + name));
    ASSERT_NE(nullptr, doc.getChild());
    EXPECT_EQ(QStringLiteral("x"),
              asDocNode(doc.getChild())->FindAttr(QStringLiteral("Name"), QString()));
}

TEST(DocTest, AFailedReadReportsTheFileAndKeepsTheOldRoot) {
    testkit::ScratchDir dir;
    dir.write("good.ovp", "<Profile/>");
    dir.write("bad.ovp", "<Profile>\n\n<Value></Profile>");
    dir.write("none.ovp", "<!-- no element -->");
    const QString folder = QString::fromStdString(dir.path()) + QLatin1Char('/');
    Doc doc;
    doc.ReadFile(folder + QStringLiteral("good.ovp"));
    // Kept to show by its address that the two failed reads below leave the tree in place.
    XmlDocNode* good = doc.getChild();
    ASSERT_NE(nullptr, good);

    try {
        doc.ReadFile(folder + QStringLiteral("missing.ovp"));
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ("I/O error: Can't open file\n" + dir.path() + "/missing.ovp\nfor reading",
                  e.toString());
    }
    try {
        doc.ReadFile(folder + QStringLiteral("bad.ovp"));
        ADD_FAILURE() << "no error";
    } catch (const XmlError& e) {
        EXPECT_EQ(0u, e.toString().rfind("XML Error: " + dir.path() + "/bad.ovp line 3: ", 0))
            << e.toString();
    }
    EXPECT_EQ(good, doc.getChild());

    // A file without an element is no error. Unlike a failed read it does replace the root,
    // leaving none.
    doc.ReadFile(folder + QStringLiteral("none.ovp"));
    EXPECT_EQ(nullptr, doc.getChild());
}

// Case and a trailing blank matter, and a text that doesn't match gives 0.
TEST(DocNodeTypes, OnlyTheThreeExactNamesAreTypes) {
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"Pset", 1}, {"Pget", 2}, {"Cset", 3}, {"pset", 0}, {"PSET", 0}, {"Pset ", 0}, {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.expected, string2TypesIf(QString::fromLatin1(c.text)));
    }
}

}  // namespace

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/error.h"
#include "base/xmldoc.h"

namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";

// Root Spec v="1" with A x="a<b" (no content) and B holding the text 5.
XmlDocNode* makeSpec() {
    auto* root = new XmlDocNode("Spec", nullptr, "", 0);
    root->addAttr("v", 1);
    auto* a = new XmlDocNode("A", root, "", 0);
    a->addAttr("x", "a<b");
    auto* b = new XmlDocNode("B", root, "", 0);
    b->text = "5";
    return root;
}

// The text of the error thrown by f, or "no error".
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.toString();
    }
    return "no error";
}

std::string parseError(const std::string& content) {
    XmlDoc doc;
    return errorOf([&] { doc.setContent(content, "t.xml"); });
}

}  // namespace

TEST(XmlWriter, IndentedDocumentHasOneElementPerLineAndNoFinalLineFeed) {
    XmlDoc doc;
    doc.setChild(makeSpec());
    EXPECT_EQ(kDecl +
                  "<Spec v=\"1\">\n"
                  "  <A x=\"a&lt;b\"/>\n"
                  "  <B>5</B>\n"
                  "</Spec>",
              doc.write(true));
}

TEST(XmlWriter, CompactDocumentIsOneLineAfterTheDeclaration) {
    XmlDoc doc;
    XmlDocNode* root = makeSpec();
    // Deep enough to show that no level below the root breaks the line.
    auto* c = new XmlDocNode("C", root->children[1], "", 0);
    new XmlDocNode("D", c, "", 0);
    root->children[1]->text.clear();
    doc.setChild(root);
    EXPECT_EQ(kDecl + "<Spec v=\"1\"><A x=\"a&lt;b\"/><B><C><D/></C></B></Spec>", doc.write(false));
}

TEST(XmlWriter, AnyNegativeLevelWritesTheWholeSubtreeCompact) {
    XmlDocNode root("r", nullptr, "", 0);
    auto* a = new XmlDocNode("a", &root, "", 0);
    auto* b = new XmlDocNode("b", a, "", 0);
    (new XmlDocNode("c", b, "", 0))->text = "t";
    for (int level : {-1, -2, -1000000}) {
        SCOPED_TRACE(level);
        std::string out;
        root.write(out, level);
        EXPECT_EQ("<r><a><b><c>t</c></b></a></r>", out);
    }
    std::string out = "x";
    root.write(out, 1);
    EXPECT_EQ("x\n  <r>\n    <a>\n      <b>\n        <c>t</c>\n      </b>\n    </a>\n  </r>", out);
}

TEST(XmlWriter, ElementWithoutContentIsAnEmptyElementTag) {
    XmlDoc doc;
    doc.setContent("<Spec a=\"1\"></Spec>", "t");
    EXPECT_EQ(kDecl + "<Spec a=\"1\"/>", doc.write(true));
}

TEST(XmlWriter, EmptyDocumentThrows) {
    XmlDoc doc;
    EXPECT_EQ("XML Error: Empty document", errorOf([&] { doc.write(true); }));
    doc.setContent("  <!-- only a comment -->  ", "t");
    EXPECT_EQ(nullptr, doc.getChild());
    EXPECT_EQ("XML Error: Empty document", errorOf([&] { doc.write(false); }));
}

TEST(XmlWriter, AttributesInByteOrderLastValueWins) {
    XmlDocNode n("n", nullptr, "", 0);
    n.addAttr("a", "first");
    n.addAttr("B", 7);
    n.addAttr("a", "second");
    n.addAttr("d", 0.1);
    n.addAttr("e", 1e-7);
    n.addAttr("f", 123456789.0);
    std::string out;
    n.write(out, 0);
    EXPECT_EQ("<n B=\"7\" a=\"second\" d=\"0.1\" e=\"1e-07\" f=\"123456789\"/>", out);
}

TEST(XmlWriter, EscapesMarkupInValuesAndTexts) {
    EXPECT_EQ("a&amp;b&lt;c&gt;d&quot;e'f", XmlDocNode::translate("a&b<c>d\"e'f"));
    XmlDocNode n("n", nullptr, "", 0);
    n.addAttr("v", "<&\">");
    n.text = "x < y && \"z\" > 0";
    std::string out;
    n.write(out, -1000000);
    EXPECT_EQ("<n v=\"&lt;&amp;&quot;&gt;\">x &lt; y &amp;&amp; &quot;z&quot; &gt; 0</n>", out);
}

TEST(XmlDocNode, FindAttrIntReadsHexBinaryAndDecimal) {
    struct Case {
        const char* value;  // null: attribute missing
        int expected;
    } cases[] = {
        {"0x1F", 31},       {"0b101", 5}, {" -7", -7},    {"010", 10},  {"0xFFFFFFFF", -1},
        {"12abc", 12},      {"0X1F", 0},  {"0x", 0},      {"0xg", 0},   {"\t0b11", 3},
        {"abc", -99},       {"", -99},    {nullptr, -99}, {"$v$", -99}, {"0b", 0},
        {"4294967295", -1}, {"+12", 12},  {"0b1x", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(missing)");
        XmlDocNode n("n", nullptr, "", 0);
        if (c.value) n.addAttr("v", c.value);
        EXPECT_EQ(c.expected, n.findAttrInt("v", -99));
    }
}

// A number that must be nothing else: text behind it, or one beyond 32 bits, is
// refused instead of being read as another number.
TEST(XmlDocNode, FindAttrWholeIntTakesOnlyAWholeNumber) {
    struct Case {
        const char* value;  // null: attribute missing
        bool whole;
        int expected;
    } cases[] = {
        {"7700", true, 7700},
        {" 0x1E14\t", true, 7700},
        {"0b101", true, 5},
        {"-1", true, -1},
        {"+12", true, 12},
        {"010", true, 10},
        {"0xFFFFFFFF", true, -1},
        {"2147483647", true, 2147483647},
        {"77x", false, 0},
        {"abc", false, 0},
        {"", false, 0},
        {nullptr, false, 0},
        {"0x", false, 0},
        {"0b", false, 0},
        {"0b12", false, 0},
        {"0x-5", false, 0},
        {"- 5", false, 0},
        {"7 7", false, 0},
        {"4294967297", false, 0},
        {"0x100000000", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(missing)");
        XmlDocNode n("n", nullptr, "", 0);
        if (c.value) n.addAttr("v", c.value);
        int value = 0;
        EXPECT_EQ(c.whole, n.findAttrWholeInt("v", &value));
        EXPECT_EQ(c.expected, value);
        if (c.whole) {
            EXPECT_EQ(n.findAttrInt("v", -99), value);
        }
    }
}

TEST(XmlDocNode, FindAttrDblAndFindAttrFallBackToTheDefault) {
    XmlDocNode n("n", nullptr, "", 0);
    n.addAttr("a", "1e-3");
    n.addAttr("b", "x");
    n.addAttr("c", " 2.5V");
    n.addAttr("e", "");
    EXPECT_DOUBLE_EQ(0.001, n.findAttrDbl("a", -1));
    EXPECT_DOUBLE_EQ(-1, n.findAttrDbl("b", -1));
    EXPECT_DOUBLE_EQ(2.5, n.findAttrDbl("c", -1));
    EXPECT_DOUBLE_EQ(-1, n.findAttrDbl("e", -1));
    EXPECT_DOUBLE_EQ(-1, n.findAttrDbl("missing", -1));
    EXPECT_EQ("", n.findAttr("e", "dflt"));
    EXPECT_EQ("dflt", n.findAttr("missing", "dflt"));
}

TEST(XmlDocNode, FindNodeWalksChildrenOfOneName) {
    XmlDocNode root("r", nullptr, "", 0);
    auto* x1 = new XmlDocNode("x", &root, "", 0);
    auto* y = new XmlDocNode("y", &root, "", 0);
    auto* x2 = new XmlDocNode("x", &root, "", 0);
    XmlDocNode stranger("x", nullptr, "", 0);
    EXPECT_EQ(x1, root.findNode("x"));
    EXPECT_EQ(x2, root.findNode("x", x1));
    EXPECT_EQ(x2, root.findNode("x", y));
    EXPECT_EQ(nullptr, root.findNode("x", x2));
    EXPECT_EQ(nullptr, root.findNode("x", &stranger));
    EXPECT_EQ(nullptr, root.findNode("X"));
}

TEST(XmlDocNode, RemoveChildHandsBackOwnershipAndDuplicatesAreDeletedOnce) {
    XmlDocNode root("r", nullptr, "", 0);
    auto* a = new XmlDocNode("a", &root, "", 0);
    auto* b = new XmlDocNode("b", &root, "", 0);
    root.addChild(b);
    root.addChild(a);
    EXPECT_EQ(a, root.removeChild(a));
    ASSERT_EQ(2u, root.children.size());
    EXPECT_EQ(b, root.children[0]);
    delete a;
    root.deleteChildren();  // b listed twice: one delete (the sanitizers check)
    EXPECT_TRUE(root.children.empty());
}

TEST(XmlReader, ReadsFileWithDeclarationCommentsAndLines) {
    const std::string path = std::string(BASE_TEST_DATA) + "/xml/sample.xml";
    XmlDoc doc;
    doc.readFile(path);
    const XmlDocNode* root = doc.getChild();
    ASSERT_NE(nullptr, root);
    EXPECT_EQ("Productspec", root->name);
    EXPECT_EQ(path, root->source);
    EXPECT_EQ(4, root->line);
    EXPECT_EQ(0x40, root->findAttrInt("code", 0));
    EXPECT_EQ("Core & more", root->findAttr("name", ""));
    ASSERT_EQ(3u, root->children.size());
    const XmlDocNode* server = root->findNode("Server");
    ASSERT_NE(nullptr, server);
    EXPECT_EQ(7, server->line);
    EXPECT_EQ(2101, server->findAttrInt("port", 0));  // unquoted value
    const XmlDocNode* g1 = root->findNode("Group");
    const XmlDocNode* g2 = root->findNode("Group", g1);
    ASSERT_NE(nullptr, g2);
    EXPECT_EQ(8, g1->line);
    EXPECT_EQ(11, g2->line);
    EXPECT_EQ("First", g1->findNode("Name")->text);
    EXPECT_EQ(9, g1->findNode("Name")->line);
    EXPECT_EQ(path, g1->findNode("Name")->source);
}

TEST(XmlReader, MissingFileThrowsFileOpenError) {
    XmlDoc doc;
    doc.setContent("<keep/>", "t");
    try {
        doc.readFile("/nonexistent/x.qdx");
        FAIL() << "no exception";
    } catch (const FileOpenError& e) {
        EXPECT_EQ("I/O error: Can't open file\n/nonexistent/x.qdx\nfor reading", e.toString());
    }
    ASSERT_NE(nullptr, doc.getChild());
    EXPECT_EQ("keep", doc.getChild()->name);
}

TEST(XmlReader, DecodesEntitiesInValuesAndTexts) {
    struct Case {
        const char* xml;
        const char* value;
        const char* text;
    } cases[] = {
        {"<a v=\"&amp;&lt;&gt;&quot;\">&lt;b&gt; &amp; c</a>", "&<>\"", "<b> & c"},
        {"<a v=\"&#65;&apos;\">&#65;</a>", "&#65;&apos;", "&#65;"},
        // No ";": the entity ends at the quote or the tag, and the rest still reads.
        {"<a v=\"x&amp\" w=\"2\">t&lt</a>", "x&amp", "t&lt"},
        {"<a v=\"a & b\">a & b</a>", "a & b", "a & b"},
        {"<a v=abc_1.2>\"  quoted &amp; \"</a>", "abc_1.2", "  quoted & "},
        {"<a v=\"unterminated", "unterminated", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        XmlDoc doc;
        std::string err = errorOf([&] { doc.setContent(c.xml, "t"); });
        if (std::string(c.text).empty()) {
            EXPECT_EQ("XML Error: t line 1: \">\" expected", err);
            continue;
        }
        ASSERT_EQ("no error", err);
        EXPECT_EQ(c.value, doc.getChild()->findAttr("v", "?"));
        EXPECT_EQ(c.text, doc.getChild()->text);
    }
    XmlDoc doc;
    doc.setContent("<a v=\"x&amp\" w=\"2\"/>", "t");
    EXPECT_EQ(2, doc.getChild()->findAttrInt("w", 0));
}

TEST(XmlReader, SkipsCommentsAndInstructionsWhateverTheirEnding) {
    const char* inputs[] = {
        "<?xml version=\"1.0\"?><!-- c --><r/>",
        "<!-- c ---><r/>",
        "<!-- a -- b --><r/>",
        "<?pi ?\?><r/>",  // "??>" written escaped to keep clear of trigraphs
        "<r><!-- inside --></r>",
        "\n\n  <r>  </r>  trailing text is ignored",
        "<r/><second/>",
    };
    for (const char* in : inputs) {
        SCOPED_TRACE(in);
        XmlDoc doc;
        ASSERT_EQ("no error", errorOf([&] { doc.setContent(in, "t"); }));
        ASSERT_NE(nullptr, doc.getChild());
        EXPECT_EQ("r", doc.getChild()->name);
        EXPECT_TRUE(doc.getChild()->children.empty());
        EXPECT_EQ("", doc.getChild()->text);
    }
}

TEST(XmlReader, EachSyntaxErrorNamesSourceAndLine) {
    struct Case {
        const char* xml;
        const char* error;
    } cases[] = {
        {"<a>\n<!-- open", "t.xml line 2: Unterminated comment"},
        {"<a>\n<?pi ?", "t.xml line 2: Unterminated comment"},
        {"<a>\n<!-- x --- >\n</a>", "t.xml line 2: Unterminated comment"},
        {"<!DOCTYPE a>\n<a/>", "t.xml line 1: Comment expected"},
        {"<a>\n<![CDATA[x]]></a>", "t.xml line 2: Comment expected"},
        {"<a>\n</>", "t.xml line 2: Text expected"},
        {"\n\n< >", "t.xml line 3: Text expected"},
        {"<a\nb-c=\"1\"/>", "t.xml line 1: \"=\" expected"},
        {"<a b/>", "t.xml line 1: \"=\" expected"},
        {"<a>\n<b c='1'/></a>", "t.xml line 2: String or text expected"},
        {"<data-x/>", "t.xml line 1: \">\" expected"},
        {"<a b=\"1\"", "t.xml line 1: \">\" expected"},
        {"<a>\n</b>", "t.xml line 2: Missing closing tag for a"},
        {"<a>\n<b>text<c/></b></a>", "t.xml line 2: Missing closing tag for b"},
        {"<a>\n  <b/>\n", "t.xml line 3: Missing closing tag for a"},
        {"<a>text", "t.xml line 1: Missing closing tag for a"},
        {"<a><b></a></b>", "t.xml line 1: Missing closing tag for b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(std::string("XML Error: ") + c.error, parseError(c.xml));
    }
}

TEST(XmlReader, DeepNestingIsRefusedNotACrash) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    EXPECT_EQ("XML Error: t.xml line 1: Elements nested too deeply", parseError(deep));
    std::string fine;
    for (int i = 0; i < 200; ++i) fine += "<a>";
    for (int i = 0; i < 200; ++i) fine += "</a>";
    EXPECT_EQ("no error", parseError(fine));
}

TEST(XmlReader, SyntaxErrorLeavesThePreviousRoot) {
    XmlDoc doc;
    doc.setContent("<old x=\"1\"><c/></old>", "t");
    XmlDocNode* old = doc.getChild();
    EXPECT_NE("no error", errorOf([&] { doc.setContent("<new><c></new>", "t"); }));
    EXPECT_EQ(old, doc.getChild());
    EXPECT_EQ("old", doc.getChild()->name);
    ASSERT_EQ(1u, doc.getChild()->children.size());
    doc.setContent("", "t");  // no element: no root, no error
    EXPECT_EQ(nullptr, doc.getChild());
}

TEST(ErrorFamily, ToStringGivesKindAndMessage) {
    struct Case {
        std::function<void()> raise;
        const char* text;
    } cases[] = {
        {[] { throw XmlError("bad", "f.xml", 12); }, "XML Error: f.xml line 12: bad"},
        {[] { throw XmlError("bad", "", 3); }, "XML Error:  line 3: bad"},
        {[] { throw XmlError("bad", "f.xml", -1); }, "XML Error: f.xml: bad"},
        {[] { throw XmlError("bad", "", -1); }, "XML Error: bad"},
        {[] { throw FileOpenError("out.txt", true); },
         "I/O error: Can't open file\nout.txt\nfor writing"},
        {[] { throw IOError("disk"); }, "I/O error: disk"},
        {[] { throw OomError(); }, "Out of memory: "},
        {[] { throw FormatError("Not a valid bitfile", "fw.bit"); },
         "Format Error: fw.bit: Not a valid bitfile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, errorOf(c.raise));
    }
}

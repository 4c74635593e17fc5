// What the base library writes, its own reader reads back: XML documents with
// texts and numbers at their limits, written compact and indented.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "base/xmldoc.h"

namespace {

// Names, texts, attributes and children equal, source and line ignored.
::testing::AssertionResult sameTree(const XmlDocNode* a, const XmlDocNode* b) {
    // The child counts are compared here because the loop below uses one index for both lists. A
    // difference in attributes or in the number of children also fails with this message, though
    // it prints names and texts alone.
    if (a->name != b->name || a->text != b->text || a->attributes != b->attributes ||
        a->children.size() != b->children.size())
        return ::testing::AssertionFailure()
               << "<" << a->name << "> text \"" << a->text << "\" came back as <" << b->name
               << "> \"" << b->text << "\"";
    for (size_t i = 0; i < a->children.size(); ++i) {
        // Depth first; the first difference found deep in the tree is handed up unchanged, so the
        // message names the innermost element that differs.
        auto r = sameTree(a->children[i], b->children[i]);
        if (!r) return r;
    }
    return ::testing::AssertionSuccess();
}

// Returns an empty string on success and a reason otherwise, so that a failing ASSERT_EQ against
// "" prints the reason. The caller passes in the document because the nodes it compares afterwards
// are reached through it.
std::string readBack(const XmlDoc& doc, bool indent, XmlDoc* back) {
    back->setContent(doc.write(indent), "w");
    return back->getChild() ? std::string() : "no root";
}

const std::string kLong(100000, 'x');

TEST(RoundTrip, XmlTextsAndAttributeValues) {
    const struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"plain", "abc"},
        {"empty", ""},
        {"markup", "a<b>c&d\"e'f"},
        {"entity-like", "&amp; &#65; &"},
        {"leading blanks", "  leading"},
        {"trailing blanks and line breaks", "trailing \n\t"},
        {"line breaks", "one\ntwo\r\nthree"},
        {"only a line break", "\n"},
        {"begins with a slash", "/path"},
        {"begins with equals", "=x"},
        {"a greater-than sign", ">"},
        {"letters outside Latin-1 (UTF-8 bytes)", "\xce\x94z stage \xe4\xb8\xad"},
        {"Latin-1 letters", "\xe4\xf6\xfc"},
        {"long", kLong},
    };
    for (bool indent : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (indent ? ", indented" : ", compact"));
            XmlDoc doc;
            // A node built with a parent joins that parent's children, so the child and the empty
            // element need no further call. The root has no parent and is attached with setChild;
            // it stays readable through this pointer for the comparison.
            auto* root = new XmlDocNode("R", nullptr, "", 0);
            auto* child = new XmlDocNode("C", root, "", 0);
            child->text = c.text;
            // Each string is tried in both places, since quotes and line breaks can need different
            // treatment in an attribute value than between tags.
            child->addAttr("v", c.text);
            new XmlDocNode("Empty", root, "", 0);
            doc.setChild(root);
            XmlDoc back;
            ASSERT_EQ(readBack(doc, indent, &back), "");
            // In the indented pass the blanks and line breaks added for layout must not end up in
            // a text: the root's own text has to come back as it was, next to texts that really
            // begin or end with blanks.
            EXPECT_TRUE(sameTree(root, back.getChild()));
        }
    }
}

TEST(RoundTrip, XmlNumbersAtTheirLimits) {
    // Seven digits or more show up a writer with six-digit precision: 1234567 would become
    // 1.23457e+06 and come back as 1234570.
    const int ints[] = {std::numeric_limits<int32_t>::min(),
                        std::numeric_limits<int32_t>::max(),
                        -1,
                        0,
                        1234567,
                        -2000001,
                        16777215,
                        123456789};
    // A double can need 17 significant digits to come back as the same value, as the first entry
    // does.
    const double doubles[] = {0.12345678901234559,
                              1234567,
                              -2000001,
                              0.1,
                              1e-7,
                              123456789.0,
                              -1.0 / 3,
                              9007199254740993.0,  // 2^53 + 1, rounded as a double
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::lowest(),
                              std::numeric_limits<double>::min(),
                              std::numeric_limits<double>::denorm_min(),
                              0.0,
                              -0.0};
    for (bool indent : {false, true}) {
        SCOPED_TRACE(indent ? "indented" : "compact");
        XmlDoc doc;
        auto* root = new XmlDocNode("R", nullptr, "", 0);
        for (int v : ints) (new XmlDocNode("I", root, "", 0))->addAttr("v", v);
        for (double v : doubles) (new XmlDocNode("D", root, "", 0))->addAttr("v", v);
        doc.setChild(root);
        XmlDoc back;
        ASSERT_EQ(readBack(doc, indent, &back), "");
        const XmlDocNode* n = nullptr;
        // findNode goes on after the node it is given, and null starts at the front, so the values
        // are met in the order they were added.
        for (int v : ints) {
            n = back.getChild()->findNode("I", n);
            ASSERT_NE(n, nullptr);
            EXPECT_EQ(n->findAttrInt("v", 0), v);
        }
        n = nullptr;
        for (double v : doubles) {
            n = back.getChild()->findNode("D", n);
            ASSERT_NE(n, nullptr);
            // 99 is not among the values, so a missing or unreadable attribute cannot pass for a
            // match.
            const double got = n->findAttrDbl("v", 99);
            EXPECT_EQ(got, v) << n->findAttr("v", "");
            // -0.0 compares equal to 0.0, so a lost minus sign would slip through the check above.
            EXPECT_EQ(std::signbit(got), std::signbit(v)) << n->findAttr("v", "");
        }
    }
}

TEST(RoundTrip, XmlDocumentOfAHundredThousandElements) {
    XmlDoc doc;
    auto* root = new XmlDocNode("R", nullptr, "", 0);
    for (int k = 0; k < 100000; ++k) {
        auto* e = new XmlDocNode("E", root, "", 0);
        e->addAttr("k", k);
        // Odd elements get a text, such as "-3" for k = 3, and even ones stay empty, so both forms
        // alternate through the document.
        if (k % 2) e->text = std::to_string(-k);
    }
    doc.setChild(root);
    for (bool indent : {false, true}) {
        SCOPED_TRACE(indent ? "indented" : "compact");
        XmlDoc back;
        ASSERT_EQ(readBack(doc, indent, &back), "");
        EXPECT_TRUE(sameTree(root, back.getChild()));
    }
}

}  // namespace

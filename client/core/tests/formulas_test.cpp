/*
 * Checks how the text of an XML attribute becomes an integer, a computed text or a translated
 * text, with formulas between dollar signs worked out by an evaluator. A case builds a small
 * document through node() or without(), hands the element to the function under test and compares
 * the result. The fixture shares one evaluator, in which gain is 4, and one document, whose
 * content a builder call replaces, so the tests use an element before they build the next.
 */
#include "client/core/formulas.h"

#include <gtest/gtest.h>

#include <string>

#include "base/error.h"
#include "client/panels/vstring.h"
#include "util/docnode.h"
#include "util/evaluator.h"

namespace {

// One element read from a file, its attribute "v" holding the text under test.
class FormulaTest : public ::testing::Test {
protected:
    FormulaTest() { evaluator.setVariable("gain", 4); }

    const DocNode* node(const std::string& value) {
        doc.setContent("<Panel>\n<Item v=\"" + value + "\"/></Panel>", "gain.ovc");
        return asDocNode(doc.getChild())->FindNode(QStringLiteral("Item"));
    }
    // Here the attribute is absent, while node("") gives one that is there but empty.
    const DocNode* without() {
        doc.setContent("<Item/>", "gain.ovc");
        return asDocNode(doc.getChild());
    }
    // The text of the error findAndTranslateInt throws, or "no error".
    std::string intError(const std::string& value) {
        try {
            findAndTranslateInt(evaluator, node(value), QStringLiteral("v"));
        } catch (const Error& e) {
            return e.toString();
        }
        return "no error";
    }

    Evaluator evaluator;
    Doc doc;
};

TEST_F(FormulaTest, IntegerAttributesAreNumbersOrOneWholeFormula) {
    // Halves are rounded away from zero: 5 / 2 gives 3 and -5 / 2 gives -3, where cutting off
    // would give 2 and -2.
    struct Case {
        const char* value;
        int expected;
    } cases[] =
        {
            {"12", 12},         {"0x1A", 26},        {"$*(3, 4)$", 12}, {"$/(5, 2)$", 3},
            {"$/(-5, 2)$", -3}, {"$+(gain, 1)$", 5}, {"abc", 99},       {"", 99},
            {"$12", 99},  // no closing sign: read as a number, which it is not
        };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.expected,
                  findAndTranslateInt(evaluator, node(c.value), QStringLiteral("v"), 99));
    }
    EXPECT_EQ(99, findAndTranslateInt(evaluator, without(), QStringLiteral("v"), 99));
    EXPECT_EQ(0, findAndTranslateInt(evaluator, without(), QStringLiteral("v")));
}

TEST_F(FormulaTest, AFormulaThatCannotBeComputedNamesTheFileAndLine) {
    EXPECT_EQ("XML Error: gain.ovc line 2: Can't evaluate \"nope\"", intError("$nope$"));
    // One sign alone counts as an empty formula, unlike "$12" above, which falls back to the
    // default without an error.
    EXPECT_EQ("XML Error: gain.ovc line 2: Empty expression", intError("$"));
    EXPECT_EQ("XML Error: gain.ovc line 2: Empty expression", intError("$$"));
    // The evaluator itself gives this one without a place.
    EXPECT_EQ("XML Error: gain.ovc line 2: Parameter count doesn't match in \"-(5)\"",
              intError("$-(5)$"));
}

TEST_F(FormulaTest, TextAttributesComputeEveryEmbeddedFormula) {
    // A number before a caption list picks its caption and "@" ends the list: 1 picks On, then
    // "mode" follows, while 5 matches nothing and gives "?". A failed formula inside a longer text
    // loses its signs, but an attribute that is one failed formula keeps them.
    struct Case {
        const char* value;
        const char* expected;
    } cases[] = {
        {"Gain $+(2, 1)$ dB", "Gain 3 dB"},
        {"$+(gain, 1)$", "5"},
        {"$1$-$/(5, 2)$", "1-3"},
        {"$1$Off=0:On=1@mode", "Onmode"},
        {"$5$Off=0:On=1@", "?"},
        {"$x$Off=0:On=1@", "xOff=0:On=1@"},  // no number, no caption
        {"x$nope$y", "xnopey"},
        {"$nope$", "$nope$"},
        {"$Mode$", "$Mode$"},
        {"$$x$1$", "$$x$1$"},
        {"one $ sign", "one $ sign"},
        {"\xB5$1$ \xB5$\xB5$",
         "\xB5"
         "1 \xB5\xB5"},
        {"$\xB5$", "$\xB5$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(QString::fromLatin1(c.expected),
                  findAndEval(evaluator, node(c.value), QStringLiteral("v"), QStringLiteral("d")));
    }
}

TEST_F(FormulaTest, AbsentOrEmptyTextGivesTheDefault) {
    EXPECT_EQ(QStringLiteral("d"),
              findAndEval(evaluator, without(), QStringLiteral("v"), QStringLiteral("d")));
    EXPECT_EQ(QStringLiteral("d"),
              findAndEval(evaluator, node(""), QStringLiteral("v"), QStringLiteral("d")));
}

TEST_F(FormulaTest, TranslatedTextsShowDisplayStringsAndAliases) {
    VStringManager strings;
    strings.constructStaticVString(QStringLiteral("Fast"), QStringLiteral("Mode"));
    strings.addAlias(QStringLiteral("Gain"), QStringLiteral("Amplification"), QString());
    auto translate = [&](const DocNode* n, const QString& dflt) {
        return findAndTranslate(evaluator, strings, n, QStringLiteral("v"), dflt);
    };
    // "Mode" is no variable, so the whole attribute reaches the manager as it is.
    EXPECT_EQ(QStringLiteral("Fast"), translate(node("$Mode$"), QString()));
    EXPECT_EQ(QStringLiteral("Amplification 3 dB"),
              translate(node("Gain $+(2, 1)$ dB"), QString()));
    // The default is translated as well.
    EXPECT_EQ(QStringLiteral("Amplification"), translate(without(), QStringLiteral("Gain")));
    EXPECT_EQ(QString(), translate(without(), QString()));
}

}  // namespace

/*
 * Runs macros from XML text to finished fragment and compares the outcome as a one-line trace, an
 * error text or the bytes of a log file. The fixture parses the text, has makeMacro build the
 * macro, assigns basePath and only then asks for the fragment, the order the macro needs.
 * Document, string manager and evaluator belong to the fixture, and the macro merely points to
 * them. Log and include tests work in temporary folders, and those that change the current folder
 * set it back.
 */
#include "client/macros/macro.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "client/panels/vstring.h"
#include "util/docnode.h"
#include "util/evaluator.h"

namespace {

// Returns void because ASSERT_TRUE needs that; a failed open leaves only this helper, and the
// calling test goes on. Parent folders are created first, so "sub/part.xml" needs no preparation.
// The bytes go out with their own length and no text conversion.
void writeFile(const QString& path, const std::string& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::string readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<none>";
    return f.readAll().toStdString();
}

// The fragment's children in one line: "Name=Value" for a setting entry, "-Name"
// for a removing one, "Element[Caption]" for anything else.
std::string trace(const XmlDocNode* root) {
    // Covers the root's direct children only, so nested elements have to be checked separately. A
    // removing entry shows no value either: P0 passed as 4 around a Group reads "P0=4 Group[G]
    // -P0".
    std::string out;
    for (const XmlDocNode* c : root->children) {
        if (!out.empty()) out += ' ';
        if (c->name == "Variable") {
            const std::string name = c->findAttr("Name", "?");
            out +=
                c->findAttrInt("Delete", 0) ? "-" + name : name + "=" + c->findAttr("Value", "?");
        } else {
            out += c->name + "[" + c->findAttr("Caption", "") + "]";
        }
    }
    return out;
}

// The entries around one Repeater iteration, as trace() writes them.
std::string iteration(int count, int counter, const std::string& inner, int index = -1) {
    // An index below 0 stands for count mode, where no Index is set; a valid enumeration holds no
    // negative value, so -1 is free for this. "-Index" is written in both modes. iteration(3, 1,
    // "Widget[Z]", 2) gives "Count=3 Counter=1 Index=2 Widget[Z] -Count -Counter -Index".
    std::string s = "Count=" + std::to_string(count) + " Counter=" + std::to_string(counter);
    if (index >= 0) s += " Index=" + std::to_string(index);
    return s + " " + inner + " -Count -Counter -Index";
}

class MacroTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test works with folders
        // that were not created.
        ASSERT_TRUE(panelDir.isValid());
        ASSERT_TRUE(dataDir.isValid());
        // Logs go below the data folder; keep them in the test's own.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataDir.path()));
    }

    // The Macro element is the root of xml, read as "panel.ovc" from line 1.
    Macro* make(const std::string& xml) {
        // From here until reset, the previous macro is alive but its element belongs to the
        // replaced document, so it may only be destroyed. makeMacro runs before reset deletes it,
        // so two macros count as alive for a moment. If makeMacro throws, the previous macro stays
        // in place.
        doc.setContent(xml, "panel.ovc");
        macro.reset(Macro::makeMacro(asDocNode(doc.getChild()), &strings, &ev));
        macro->basePath = panelDir.path();
        return macro.get();
    }
    // The fragment belongs to the fixture's macro: the next make, expand or failure call that
    // succeeds in making a macro ends the life of every node obtained from this one.
    XmlDocNode* expand(const std::string& xml) { return make(xml)->getXmlFragment(); }
    // The error text of expanding xml, or "no error".
    std::string failure(const std::string& xml) {
        // Catching the base class brings XML errors and file errors alike back as text. The text
        // "no error" makes an expansion that unexpectedly succeeds show up in the comparison.
        try {
            expand(xml);
        } catch (const Error& e) {
            return e.toString();
        }
        return "no error";
    }
    // Asked anew at each call, after SetUp has set the environment variable, so the path follows
    // the data folder of the running test.
    QString logFolder() const {
        return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/logs";
    }

    // Members are destroyed in reverse order: macro goes first, while the document, strings and
    // evaluator it points to still exist, and the folders go last.
    QTemporaryDir panelDir, dataDir;
    Evaluator ev;
    VStringManager strings;
    XmlDoc doc;
    std::unique_ptr<Macro> macro;
};

// The type is compared untrimmed and with its case. In the last case the message holds two blanks,
// one from the message and one from the attribute itself.
TEST_F(MacroTest, ChoosesTheKindByTheExactType) {
    struct Case {
        std::string attrs;
        std::string error;  // empty: made
    } cases[] = {
        {R"(Type="Repeater")", ""},
        {R"(Type="Include")", ""},
        {R"(Type="repeater")", "XML Error: panel.ovc line 2: Unknown macro type: repeater"},
        {"", "XML Error: panel.ovc line 2: Unknown macro type: "},
        {R"(Type=" Include")", "XML Error: panel.ovc line 2: Unknown macro type:  Include"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        doc.setContent("\n<Macro " + c.attrs + "/>", "panel.ovc");
        try {
            std::unique_ptr<Macro> m(Macro::makeMacro(asDocNode(doc.getChild()), &strings, &ev));
            // Reached only when a macro was made, so a type that should have been refused fails
            // here by its expected error text.
            EXPECT_EQ(c.error, "");
            const bool repeater = dynamic_cast<MacroRepeater*>(m.get()) != nullptr;
            EXPECT_EQ(repeater, c.attrs.find("Repeater") != std::string::npos);
        } catch (const XmlError& e) {
            EXPECT_EQ(e.toString(), c.error);
        }
    }
}

TEST_F(MacroTest, SubstitutesTextVariablesInsideGroups) {
    // Making the macro is enough, as its constructor reads the text variables; replaceVariables
    // works without a fragment.
    make(R"(<Macro Type="Repeater" Var0="2" Var1="10" Var2="y" Var3="" Var4="A:B" )"
         R"(Var5="5%" Var6="x%" Var7="a&lt;b&amp;&quot;c&quot;"/>)");
    // Signs pair from the left. In "50% of %Var2%" the first group is "% of %", which holds no
    // name, so Var2 stands outside and stays. In "$Var6$ %Var0%" the "$" pass yields "$x%$
    // %Var0%"; the "%" pass then pairs "%$ %", and Var0 is left outside in the same way.
    struct Case {
        QString before, after;
    } cases[] = {
        {"Caption=Row %Var0%, col %Var1%", "Caption=Row 2, col 10"},
        {"Address=$Var1*16+Counter$", "Address=$10*16+Counter$"},
        {"Caption=%Var0-Var1%", "Caption=2-10"},
        {"Caption=%Var3%", "Caption=%Var3%"},  // empty: not defined
        {"Caption=%Var9%", "Caption=%Var9%"},  // nine variables, not ten
        {"Caption=$Var10$", "Caption=$100$"},  // Var1 is a part of Var10
        {"Caption=50% of %Var2%", "Caption=50% of %Var2%"},
        {"%Var4%", "A:B"},                  // the whole value after the first colon
        {"%Var5% and %Var0%", "5% and 2"},  // an inserted percent is not scanned again
        // ... but one brought in by the "$" pass pairs in the "%" pass.
        {"$Var6$ %Var0%", "$x%$ %Var0%"},
        {"T=\"%Var7%\"", "T=\"a&lt;b&amp;&quot;c&quot;\""},     // inserted escaped
        {"a\r\nb %Var0%\r\n%Var0\n%", "a\r\nb 2\r\n%Var0\n%"},  // a lone \n ends no line
        {"%Var0%\r%Var1%\n%Var0%", "2\r10\n2"},  // split at \r: the \n stays in its line
    };
    for (const Case& c : cases)
        EXPECT_EQ(macro->replaceVariables(c.before), c.after) << c.before.toStdString();
}

TEST_F(MacroTest, WritesVariableEntriesCompactlyOnALineEach) {
    make(R"(<Macro Type="Repeater"/>)");
    // The line break counts as much as the attributes: each entry takes one line of the fragment,
    // and the line numbers of the elements after it rest on that.
    EXPECT_EQ(macro->makeVarEntry("Counter", 2, false),
              "<Variable Name=\"Counter\" Value=\"2\"/>\n");
    EXPECT_EQ(macro->makeVarEntry("Counter", 0, true),
              "<Variable Delete=\"1\" Name=\"Counter\" Value=\"0\"/>\n");
}

TEST_F(MacroTest, PassesPresentParametersInOrderAndComputesFormulas) {
    // This is the evaluator's Count, which the formula for P1 reads: 3 * 2 = 6. The macro's own
    // attribute Count="0" is separate; it keeps the body empty, so the trace below holds parameter
    // entries alone.
    ev.setVariable("Count", 3);
    make(
        R"(<Macro Type="Repeater" P1="$*(Count, 2)$" P0="5" P3="2147483647" P4="0x10" Count="0"/>)");
    // Entries go by number, not by the order of the attributes, so P0 precedes P1. P3 holds the
    // largest int and gets no entry, just like a parameter that is not there; "0x10" is read as
    // hexadecimal, 16.
    EXPECT_EQ(macro->expandParameters(macro->node, false),
              "<Variable Name=\"P0\" Value=\"5\"/>\n<Variable Name=\"P1\" Value=\"6\"/>\n"
              "<Variable Name=\"P4\" Value=\"16\"/>\n");
    EXPECT_EQ(trace(macro->getXmlFragment()), "P0=5 P1=6 P4=16 -P0 -P1 -P4");
    // Removing entries repeat the value.
    EXPECT_EQ(macro->fragmentDoc.getChild()->children[3]->findAttr("Value", ""), "5");
    // Six entries, three setting and three removing, give three names.
    EXPECT_EQ(macro->evaluatorNames(), (QStringList{"P0", "P1", "P4"}));

    struct Case {
        std::string p0, error;
    } bad[] = {
        {"$", "XML Error: panel.ovc line 1: Empty expression"},
        {"$nope$", "XML Error: panel.ovc line 1: Can't evaluate \"nope\""},
        {"$+(1)$", "XML Error: panel.ovc line 1: Parameter count doesn't match in \"+(1)\""},
    };
    // x.xml does not exist, yet the parameter's error is the one reported: formulas are computed
    // before the file is looked for.
    for (const Case& c : bad)
        EXPECT_EQ(failure(R"(<Macro Type="Include" File="x.xml" P0=")" + c.p0 + "\"/>"), c.error);
}

TEST_F(MacroTest, RepeatsTheBodyOverEntriesOrACount) {
    // Registered before the loop because the cases that name Mode need it translated into the
    // enumeration Lo=3, Hi=5.
    VString* mode = strings.constructStaticVString("Lo=3:Hi=5", "Mode");
    ASSERT_NE(mode, nullptr);
    // Begins with ">" because it closes the start tag that the loop opens and fills with the
    // case's attributes.
    const std::string body = R"(><Widget Caption="$Text$"/></Macro>)";
    // Index is the entry's value and Counter the pass. With ValueOrder 1 the values 1, 4, 2 are
    // visited as 1, 2, 4, so pass 1 shows Z with Index 2; with 0 it shows Y with Index 4. Entries
    // without values number themselves from 0. Without a valid enumeration there is no caption and
    // "$Text$" stays as written; Count then defaults to 1, and 0 or less runs no pass.
    struct Case {
        std::string attrs;
        std::string expected;
    } cases[] = {
        {R"(Entries="X=1:Y=4:Z=2" ValueOrder="1")", iteration(3, 0, "Widget[X]", 1) + " " +
                                                        iteration(3, 1, "Widget[Z]", 2) + " " +
                                                        iteration(3, 2, "Widget[Y]", 4)},
        {R"(Entries="X=1:Y=4:Z=2" ValueOrder="0")", iteration(3, 0, "Widget[X]", 1) + " " +
                                                        iteration(3, 1, "Widget[Y]", 4) + " " +
                                                        iteration(3, 2, "Widget[Z]", 2)},
        {R"(Entries="A:B:C")", iteration(3, 0, "Widget[A]", 0) + " " +
                                   iteration(3, 1, "Widget[B]", 1) + " " +
                                   iteration(3, 2, "Widget[C]", 2)},
        {"", iteration(1, 0, "Widget[$Text$]")},
        {R"(Count="0")", ""},
        {R"(Count="-2")", ""},
        {R"(Count="$*(2, 1)$")",
         iteration(2, 0, "Widget[$Text$]") + " " + iteration(2, 1, "Widget[$Text$]")},
        // Not valid enumerations (a negative value, a repeated one): Count decides.
        {R"(Entries="A=-1:B" Count="2")",
         iteration(2, 0, "Widget[$Text$]") + " " + iteration(2, 1, "Widget[$Text$]")},
        {R"(Entries="A=1:B=1")", iteration(1, 0, "Widget[$Text$]")},
        // A string named bare or as a reference gives its text; an unknown
        // reference stays as written, one entry of value 0.
        {R"(Entries="Mode")",
         iteration(2, 0, "Widget[Lo]", 3) + " " + iteration(2, 1, "Widget[Hi]", 5)},
        {R"(Entries="$Mode$")",
         iteration(2, 0, "Widget[Lo]", 3) + " " + iteration(2, 1, "Widget[Hi]", 5)},
        {R"(Entries="$Nope$")", iteration(1, 0, "Widget[$Nope$]", 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        EXPECT_EQ(trace(expand("<Macro Type=\"Repeater\" " + c.attrs + body)), c.expected);
    }
}

TEST_F(MacroTest, ListsTheNamesItsEntriesSet) {
    // The order matters to the comparison: parameter names come first, then the Repeater's own.
    // With Count 0 no pass runs, so nothing but P0 is recorded.
    struct Case {
        std::string attrs;
        QStringList names;
    } cases[] = {
        {R"(Entries="A:B" P2="7")", {"P2", "Count", "Counter", "Index"}},
        // Count mode sets no Index but removes it all the same.
        {R"(Count="2")", {"Count", "Counter", "Index"}},
        {R"(Count="0" P0="1")", {"P0"}},
    };
    for (const Case& c : cases) {
        expand("<Macro Type=\"Repeater\" " + c.attrs + "><W/></Macro>");
        EXPECT_EQ(macro->evaluatorNames(), c.names) << c.attrs;
    }
}

// The outer fragment is substituted whole, the inner Macro element and its body
// included, before the inner macro is made.
TEST_F(MacroTest, GivesTheOuterTextVariablesToAnInnerMacro) {
    // The outer Repeater runs once, by the default Count. Its substitution turns the inner Count
    // into "3", the inner Var2 into "In" and the caption into "3-%Var2%", since it has no Var2
    // itself; the inner macro then makes that "3-In".
    const XmlDocNode* outer =
        expand(R"(<Macro Type="Repeater" Var0="3" Var1="In"><Macro Type="Repeater" Count="%Var0%" )"
               R"(Var2="%Var1%"><W Caption="%Var0%-%Var2%"/></Macro></Macro>)");
    const XmlDocNode* element = outer->findNode("Macro");
    ASSERT_NE(element, nullptr);
    // The inner macro points into the outer fragment, so the fixture's macro must stay alive and
    // must not be expanded again while this one is used.
    std::unique_ptr<Macro> inner(Macro::makeMacro(asDocNode(element), &strings, &ev));
    inner->basePath = panelDir.path();
    EXPECT_EQ(trace(inner->getXmlFragment()), iteration(3, 0, "W[3-In]") + " " +
                                                  iteration(3, 1, "W[3-In]") + " " +
                                                  iteration(3, 2, "W[3-In]"));
    // The inner fragment names its own place.
    EXPECT_EQ(inner->fragmentDoc.getChild()->source, "Macro-Repeater");
}

TEST_F(MacroTest, BoundsWhatARepeaterMakes) {
    EXPECT_EQ(failure("\n\n<Macro Type=\"Repeater\" Count=\"10001\"><W/></Macro>"),
              "XML Error: panel.ovc line 3: Repeater count too large: 10001");
    // The limit itself is allowed. Each pass adds six children: Count, Counter, W and three
    // removing entries.
    EXPECT_EQ(expand(R"(<Macro Type="Repeater" Count="10000"><W/></Macro>)")->children.size(),
              10000u * 6);
    // 10000 times a body of 22 elements, some nested in others.
    std::string body = "<G>";
    // The outer G, 19 W, the inner G and its W make 22 elements; times 10000 that is 220000, above
    // kMaxElements, although the body has a single top element.
    for (int i = 0; i < 19; ++i) body += "<W/>";
    body += "<G><W/></G></G>";
    EXPECT_EQ(failure(R"(<Macro Type="Repeater" Count="10000">)" + body + "</Macro>"),
              "XML Error: panel.ovc line 1: Repeater result too large: 220000 elements");
    // A body of over 2000 characters times 10000 exceeds 20 million, so the Repeater refuses it
    // before joining any text.
    EXPECT_EQ(failure(R"(<Macro Type="Repeater" Count="10000"><W A=")" + std::string(2000, 'a') +
                      "\"/></Macro>"),
              "XML Error: panel.ovc line 1: Macro text too large: more than 16777216 characters");
    // Values that hold names grow in every iteration.
    std::string groups;
    // Before substitution a pass is only some hundred characters long, so the Repeater's own
    // estimate lets 2000 passes through. Substitution makes 50 * 200 = 10000 characters of each,
    // 20 million in all, so the limit has to hold there too.
    for (int i = 0; i < 50; ++i) groups += "%Var0%";
    EXPECT_EQ(failure(R"(<Macro Type="Repeater" Count="2000" Var0=")" + std::string(200, 'v') +
                      "\"><W A=\"" + groups + "\"/></Macro>"),
              "XML Error: panel.ovc line 1: Macro text too large: more than 16777216 characters");
}

TEST_F(MacroTest, LogsTheExactFragmentTextUnderItsOwnPath) {
    const std::string xml =
        R"(<Macro Type="Repeater" Logfile="rep.log" Var0="a"><Widget Caption="%Var0%"/></Macro>)";
    const XmlDocNode* root = expand(xml);
    const QString path = logFolder() + "/rep.log";
    const std::string source = QFile::encodeName(path).toStdString();
    const std::string text =
        "<Macro>\n"
        "<Variable Name=\"Count\" Value=\"1\"/>\n"
        "<Variable Name=\"Counter\" Value=\"0\"/>\n"
        "\n"
        "    <Widget Caption=\"a\"/><Variable Delete=\"1\" Name=\"Count\" Value=\"0\"/>\n"
        "<Variable Delete=\"1\" Name=\"Counter\" Value=\"0\"/>\n"
        "<Variable Delete=\"1\" Name=\"Index\" Value=\"0\"/>\n"
        "\n"
        "</Macro>\n";
    const std::string block = "----- Macro output for " + source + "-----\n" + text;
    EXPECT_EQ(readFile(path), block);
    // The fragment's elements name the log, with their line in the text.
    EXPECT_EQ(root->source, source);
    // Index 2, after the entries for Count and Counter.
    EXPECT_EQ(root->children[2]->name, "Widget");
    EXPECT_EQ(root->children[2]->line, 5);
    // A second expansion appends its block.
    expand(xml);
    // The log is appended to, never truncated, so the first block must still stand unchanged
    // before the second.
    EXPECT_EQ(readFile(path), block + block);
}

TEST_F(MacroTest, WritesNoLogOutsideTheLogFolder) {
    const QString outside = panelDir.path() + "/out.log";
    // Path separators of both kinds, an absolute path and the two dot names: a log name has to be
    // a plain file name.
    for (const QString& name : {QString("../out.log"), QString("sub/out.log"),
                                QString("sub\\out.log"), outside, QString(".."), QString(".")}) {
        SCOPED_TRACE(name.toStdString());
        const XmlDocNode* root =
            expand("<Macro Type=\"Repeater\" Count=\"0\" Logfile=\"" + name.toStdString() + "\"/>");
        // A refused log name is no error: the fragment is still made and falls back to the source
        // name used without a log.
        EXPECT_EQ(root->source, "Macro-Repeater");
    }
    EXPECT_FALSE(QFile::exists(outside));
    EXPECT_FALSE(QFile::exists(logFolder() + "/../out.log"));
    // An empty folder shows that the names are not cut down to their last part either, which would
    // have put "out.log" here.
    EXPECT_TRUE(QDir(logFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(MacroTest, NoValueBreaksTheFragmentOrAddsElements) {
    // Once parsed, the entries are the captions A<B&C and "/><X/>, and Var0 holds quotes and tags
    // that would close the attribute and open new elements if they were inserted unescaped.
    const std::string xml =
        R"(<Macro Type="Repeater" Entries="A&lt;B&amp;C:&quot;/&gt;&lt;X/&gt;" )"
        R"(Var0="&quot;/&gt;&lt;Evil/&gt;&lt;W A=&quot;">)"
        R"(<Widget Caption="$Text$" Tip="%Var0%"/></Macro>)";
    const XmlDocNode* root = expand(xml);
    // Two passes of seven: Count, Counter, Index, Widget and three removing entries. The Widgets
    // are therefore children 3 and 3 + 7 = 10, and one element slipped in by a value would change
    // the total.
    ASSERT_EQ(root->children.size(), 14u);
    EXPECT_EQ(root->children[3]->findAttr("Caption", ""), "A<B&C");
    EXPECT_EQ(root->children[10]->findAttr("Caption", ""), "\"/><X/>");
    EXPECT_EQ(root->children[3]->findAttr("Tip", ""), "\"/><Evil/><W A=\"");
}

TEST_F(MacroTest, KeepsEveryByteOfBodyVariablesAndIncludedFile) {
    // These bytes are not valid UTF-8, so a conversion through UTF-8 anywhere on the way would
    // change them; as Latin-1 each byte is one character and comes back the same.
    writeFile(panelDir.path() + "/part.xml", "<Part Name=\"\xF6\xFF\" V=\"%Var0%\"/>");
    const XmlDocNode* root =
        expand("<Macro Type=\"Include\" File=\"part.xml\" Var0=\"\xE9\xB5\" Logfile=\"b.log\"/>");
    const XmlDocNode* part = root->findNode("Part");
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->findAttr("Name", ""), "\xF6\xFF");
    EXPECT_EQ(part->findAttr("V", ""), "\xE9\xB5");
    const std::string log = readFile(logFolder() + "/b.log");
    EXPECT_NE(log.find("Name=\"\xF6\xFF\" V=\"\xE9\xB5\""), std::string::npos) << log;

    // Replaces the macro, so the earlier root and part are gone from here on. This takes the
    // Repeater's way, where the body is written out from parsed nodes instead of read from a file.
    root = expand("<Macro Type=\"Repeater\"><W C=\"\xE4\xDF\" D=\"%Var1%\"/></Macro>");
    EXPECT_EQ(root->findNode("W")->findAttr("C", ""), "\xE4\xDF");
}

TEST_F(MacroTest, NamesTheFragmentInItsParseErrors) {
    // A group that spans two attributes, with a name in it, puts a blank where an
    // attribute name stands.
    EXPECT_EQ(failure(R"(<Macro Type="Repeater" Var0="a b"><Widget A="$" Var0="$"/></Macro>)"),
              "XML Error: Macro-Repeater line 5: \"=\" expected");
}

TEST_F(MacroTest, IncludesTheFileBesideThePanelWhateverTheCurrentFolder) {
    writeFile(panelDir.path() + "/part.xml",
              "<?xml version=\"1.0\"?>\n<!-- a part -->\n<Group Caption=\"%Var0%\">"
              "<Widget Index=\"$+(P0, 1)$\"/></Group>\n");
    // An empty current folder, so the file can be found only through basePath.
    QTemporaryDir elsewhere;
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    // No folder x exists beside the panel: the last part of File alone is looked up there.
    const XmlDocNode* root = expand(R"(<Macro Type="Include" File="x/part.xml" Var0="G" P0="4"/>)");
    // The current folder belongs to the whole process, so it is restored before the checks and
    // before later tests.
    QDir::setCurrent(cwd);
    // Only the root element is inserted, without the XML declaration and the comment before it.
    EXPECT_EQ(trace(root), "P0=4 Group[G] -P0");
    // The group holds no text variable, so the formula passes through untouched; P0 is an
    // evaluator variable, for the builder to resolve.
    EXPECT_EQ(root->children[1]->children.at(0)->findAttr("Index", ""), "$+(P0, 1)$");
    // Nothing after the body but its line break: no parameters, no entries.
    expand(R"(<Macro Type="Include" File="/elsewhere/part.xml" Logfile="i.log"/>)");
    const std::string log = readFile(logFolder() + "/i.log");
    const std::string tail =
        "\n<Group Caption=\"%Var0%\">\n  <Widget Index=\"$+(P0, 1)$\"/>\n"
        "</Group>\n</Macro>\n";
    // Has to be fatal: with a shorter log the subtraction below would wrap around and substr would
    // throw.
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
}

TEST_F(MacroTest, IncludesThePathAsWrittenWhenNothingLiesBesideThePanel) {
    QTemporaryDir work;
    writeFile(work.path() + "/sub/part.xml", "<Part/>");
    writeFile(work.path() + "/up.xml", "<Part/>");
    // Opening a pipe for reading waits for a writer, and there is none. The refusal must come
    // before the open, or this test hangs.
    ASSERT_EQ(::mkfifo(QFile::encodeName(panelDir.path() + "/pipe.xml").constData(), 0600), 0);
    QDir().mkpath(panelDir.path() + "/folder.xml");
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path() + "/sub"));
    const std::string panel = QFile::encodeName(panelDir.path()).toStdString();
    // Paths as written start from work/sub. "sub/part.xml" thus means work/sub/sub/part.xml and
    // fails, while "../up.xml" reaches work/up.xml. The pipe and the folder do lie beside the
    // panel and are refused there, without a second lookup. Refusals quote File as written; an
    // empty File is reported with the panel's folder as the path.
    struct Case {
        std::string file, result;
    } cases[] = {
        {"sub/part.xml", "I/O error: Can't open file\nsub/part.xml\nfor reading"},
        {"part.xml", "Part[]"},
        {"./part.xml", "Part[]"},
        {"../up.xml", "Part[]"},
        {QFile::encodeName(work.path()).toStdString() + "/up.xml", "Part[]"},
        {QFile::encodeName(work.path()).toStdString() + "/sub/../up.xml", "Part[]"},
        {"/nowhere/up.xml", "I/O error: Can't open file\n/nowhere/up.xml\nfor reading"},
        {"/dev/null", "XML Error: panel.ovc line 1: Include file refused: /dev/null"},
        {"pipe.xml", "XML Error: panel.ovc line 1: Include file refused: pipe.xml"},
        {"folder.xml", "XML Error: panel.ovc line 1: Include file refused: folder.xml"},
        {"", "I/O error: Can't open file\n" + panel + "\nfor reading"},
        {"none/", "XML Error: panel.ovc line 1: Include file refused: none/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string got;
        try {
            // Trace and error text share one string, so a case that succeeds or fails against
            // expectation shows what happened instead.
            got = trace(expand("<Macro Type=\"Include\" File=\"" + c.file + "\"/>"));
        } catch (const Error& e) {
            got = e.toString();
        }
        EXPECT_EQ(got, c.result);
    }
    QDir::setCurrent(cwd);
}

TEST_F(MacroTest, PassesTheIncludedFilesOwnFaults) {
    writeFile(panelDir.path() + "/bad.xml", "<A>\n<B>\n</A>\n");
    writeFile(panelDir.path() + "/empty.xml", "<!-- nothing -->\n");
    const std::string bad = QFile::encodeName(panelDir.path() + "/bad.xml").toStdString();
    // A syntax error keeps the included file's path and line, whereas a file without a root
    // element is blamed on the Macro element in the panel.
    EXPECT_EQ(failure(R"(<Macro Type="Include" File="bad.xml"/>)"),
              "XML Error: " + bad + " line 3: Missing closing tag for B");
    EXPECT_EQ(failure(R"(<Macro Type="Include" File="empty.xml"/>)"),
              "XML Error: panel.ovc line 1: Empty document");
}

TEST_F(MacroTest, StopsMacrosNestedTooDeeply) {
    doc.setContent("\n<Macro Type=\"Include\" File=\"self.xml\"/>", "self.xml");
    std::vector<std::unique_ptr<Macro>> alive;
    // These macros are siblings, not nested, but living objects are what is counted, so 32 of them
    // fill the limit. The fixture's own macro is not made in this test and takes no place.
    for (int i = 0; i < Macro::kMaxNesting; ++i)
        alive.emplace_back(Macro::makeMacro(asDocNode(doc.getChild()), &strings, &ev));
    try {
        Macro::makeMacro(asDocNode(doc.getChild()), &strings, &ev);
        FAIL() << "a macro below " << Macro::kMaxNesting << " others was made";
    } catch (const XmlError& e) {
        EXPECT_EQ(e.toString(), "XML Error: self.xml line 2: Macros nested deeper than 32 levels");
    }
    // Leaves 31 alive, so the next one is the 32nd and must succeed. Had the refused attempt
    // stayed in the count, this would throw. The count is static, so deleting the macro matters to
    // later tests as well.
    alive.pop_back();
    delete Macro::makeMacro(asDocNode(doc.getChild()), &strings, &ev);
}

}  // namespace

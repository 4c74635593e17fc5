/*
 * Checks how a string picks its text by key, swaps names for aliases and signals a change, first
 * on VString alone, then through VStringManager. Strings come from direct calls or short XML
 * texts, and where signals matter a QSignalSpy records them, so that both the values and the
 * number of emissions are compared. The alias tests cover the table's two orders, one for
 * replacing and one for listing, and reading pairs from a file in a scratch folder. The last two
 * tests feed keys from acknowledge telegrams, once by emitting the manager's own signals and once
 * over a connection to a fake controller.
 */
#include "client/panels/vstring.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTextCodec>
#include <memory>
#include <string>
#include <vector>

#include "base/telegram.h"
#include "base/testkit/fakecontroller.h"
#include "base/testkit/scratchdir.h"
#include "base/testkit/tracecapture.h"
#include "client/controls/tests/clientharness.h"
#include "util/docnode.h"
#include "util/tests/guitest.h"

namespace {

// The root element of a short XML text.
struct Xml {
    // The document is a member, so a test keeps its Xml object in a local variable for as long as
    // it uses root().
    explicit Xml(const char* text) { doc.setContent(text, "test"); }
    const DocNode* root() const { return asDocNode(doc.getChild()); }
    Doc doc;
};

// Takes the first argument of each recorded emission in the order of emission. Comparing the
// result with a list therefore checks number, order and content at once.
QStringList texts(const QSignalSpy& spy) {
    QStringList out;
    for (const QList<QVariant>& args : spy) out << args.at(0).toString();
    return out;
}

// The text the string shows for key.
QString textFor(VString* s, int key) {
    // The key stays set after the call. A key without a text returns what the call before it left
    // showing, so the order of calls matters in a test.
    s->setKey(key);
    return s->getText();
}

// Views the words in place, without a copy: the vector must outlive the pointer and must not grow
// meanwhile.
UcAckTelegram* ackOf(std::vector<int32_t>& w) {
    return reinterpret_cast<UcAckTelegram*>(w.data());
}

}  // namespace

// ---- the string ----

TEST(VString, KeySelectsItsTextAndOnlyAChangeIsSignalled) {
    VString s("Power", nullptr);
    s.setText(0, "Off");
    s.setText(1, "On");
    EXPECT_EQ(s.getText(), "Off");
    // The spy is attached only now, so the signal caused by storing "Off" for the current key 0 is
    // not counted.
    QSignalSpy spy(&s, &VString::textChanged);
    s.setKey(1);
    EXPECT_EQ(texts(spy), QStringList{"On"});
    s.setKey(1);
    // No text is stored for key 7, so "On" stays and nothing is signalled.
    s.setKey(7);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(s.getText(), "On");
}

// Storing a text recomputes what is shown, but a text under another key changes nothing visible.
// Here the current key is 0 throughout.
TEST(VString, StoredTextsReachTheScreenOnlyForTheCurrentKey) {
    VString s("S", nullptr);
    QSignalSpy spy(&s, &VString::textChanged);
    s.setText(5, "Five");
    EXPECT_EQ(s.getText(), "");
    // Before any text applies, the string's text is null inside; getText() hands out an empty,
    // non-null string instead.
    EXPECT_FALSE(s.getText().isNull());
    EXPECT_EQ(spy.count(), 0);

    s.setText(0, "Zero");
    s.setText(3, "Three");
    s.setText(0, QString());  // ignored
    EXPECT_EQ(texts(spy), QStringList{"Zero"});
    // Unlike the null string above, an empty string is a real text: it replaces "Zero" and is
    // signalled.
    s.setText(0, "");
    EXPECT_EQ(texts(spy), (QStringList{"Zero", ""}));
    EXPECT_EQ(s.getText(), "");
}

// Pairs are applied one after the other to the whole text. "Ch1" also matches the start of "Ch10",
// which gives "Pump0". With the pairs AB to B and B to C, "AB" becomes "B" and then "C".
TEST(VString, AliasesReplaceEveryOccurrenceInTableOrder) {
    struct Case {
        const char* what;
        QStringList sources, aliases;
        QString stored, shown;
    } cases[] = {
        {"plain substring, case-sensitive",
         {"Ch1"},
         {"Pump"},
         "Ch1 and Ch10, ch1",
         "Pump and Pump0, ch1"},
        {"a later pair sees an earlier result", {"AB", "B"}, {"B", "C"}, "AB", "C"},
        {"an empty alias keeps its source", {"Ch1", "Ch2"}, {"", "Valve"}, "Ch1 Ch2", "Ch1 Valve"},
        {"an empty source matches nothing", {""}, {"X"}, "ab", "ab"},
        {"no aliases", {}, {}, "Ch1", "Ch1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VString s("S", nullptr);
        s.setText(0, c.stored);
        // Set after the text on purpose: the new table has to act on a text that is already
        // showing.
        s.setAliases(c.sources, c.aliases);
        EXPECT_EQ(s.getText(), c.shown);
    }
}

// Aliases work on a copy of the stored text, so taking them away shows "Ch1" again without storing
// it anew.
TEST(VString, EmptyAliasTableBringsBackTheStoredText) {
    VString s("S", nullptr);
    s.setText(0, "Ch1");
    s.setAliases({"Ch1"}, {"Pump"});
    QSignalSpy spy(&s, &VString::textChanged);
    s.setAliases({}, {});
    EXPECT_EQ(texts(spy), QStringList{"Ch1"});
    // Selecting the current key again computes the same text, so the count stays at 1.
    s.setKey(0);
    EXPECT_EQ(spy.count(), 1);
}

// ---- strings from elements ----

TEST(VStringManager, StringElementStoresChildTextsUnderTheirKeys) {
    VStringManager m;
    // A child without Key gets the key of the child before it plus one, whatever its element name.
    // The keys here are 0, 1, 2, then 5 as given, 6 after it, and 1 again from the binary "0b1".
    Xml x(R"(<String Name="Mode" Text="none" DefaultKey="0x2">
               <Entry Text="zero"/><Other Text="one"/><Entry Text="two"/>
               <Entry Key="5" Text="five"/><Entry Text="six"/><Entry Key="0b1" Text="uno"/>
             </String>)");
    auto* s = qobject_cast<VString*>(m.constructVString(x.root()));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(m.findVString("Mode"), s);
    EXPECT_EQ(s->getKey(), 2);
    // The default key 2 is set before any text exists; its text shows as soon as the third child
    // is stored.
    EXPECT_EQ(s->getText(), "two");
    EXPECT_EQ(textFor(s, 0), "zero");  // the first child replaced the element's text
    EXPECT_EQ(textFor(s, 1), "uno");   // a later child with the same key wins
    EXPECT_EQ(textFor(s, 5), "five");
    EXPECT_EQ(textFor(s, 6), "six");
    EXPECT_EQ(textFor(s, 3), "six");  // no text for 3: the last one stays

    // Without a Text attribute the element still stores an empty text under key 0, so going back
    // to key 0 blanks the display instead of keeping "x".
    Xml bare(R"(<String Name="Bare"/>)");
    auto* b = qobject_cast<VString*>(m.constructVString(bare.root()));
    ASSERT_NE(b, nullptr);
    QSignalSpy spy(b, &VString::textChanged);
    b->setText(1, "x");
    b->setKey(1);
    EXPECT_EQ(textFor(b, 0), "");  // key 0 has the empty text
    // Storing "x" under key 1 is silent because key 0 is current then. The two signals come from
    // the two key changes.
    EXPECT_EQ(texts(spy), (QStringList{"x", ""}));
}

// Covers a wrong element name, a missing Name and an empty Name. Each is refused before a string
// is created or registered.
TEST(VStringManager, OnlyANamedStringElementMakesAString) {
    VStringManager m;
    const char* bad[] = {R"(<Strings Name="A"/>)", R"(<String Text="t"/>)",
                         R"(<String Name="" Text="t"/>)"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        Xml x(text);
        EXPECT_EQ(m.constructVString(x.root()), nullptr);
    }
    EXPECT_EQ(m.constructVString(nullptr), nullptr);
    EXPECT_EQ(m.findVString("A"), nullptr);
    EXPECT_EQ(m.findVString(""), nullptr);
}

TEST(VStringManager, ListStringJoinsTheChildrenWithoutCondition) {
    VStringManager m;
    // B is left out for its condition, and C has no Id, so it stands without a number. D's -9999
    // equals the default for a missing Id and is treated as if it were absent.
    Xml x(R"(<Triggers><T Name="A" Id="1"/><T Name="B" Condition="x"/><T Name="C"/>
               <T Name="D" Id="-9999"/></Triggers>)");
    auto* s = qobject_cast<VString*>(m.constructVStringFromList("TriggerNames", x.root()));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getText(), "A=1:C:D");
    EXPECT_EQ(m.findVString("TriggerNames"), s);

    // Nothing taken is no text at all: a later text for key 0 is what shows.
    Xml none(R"(<Triggers><T Name="B" Condition="x"/></Triggers>)");
    // With no child taken the list is a null string, which setText() ignores. The string exists
    // and is registered, but has nothing stored for key 0.
    auto* e = qobject_cast<VString*>(m.constructVStringFromList("Empty", none.root()));
    ASSERT_NE(e, nullptr);
    QSignalSpy spy(e, &VString::textChanged);
    EXPECT_EQ(e->getText(), "");
    e->setText(0, "now");
    EXPECT_EQ(texts(spy), QStringList{"now"});
    EXPECT_EQ(m.constructVStringFromList("Null", nullptr), nullptr);
}

// A caption in dollar signs is only looked up, and an unknown name gives null. A plain caption is
// looked up too, but when unknown it becomes a new string with itself as text and name.
TEST(VStringManager, EvaluateFindsReferencesAndMakesStaticStringsOfPlainText) {
    VStringManager m;
    VString* mode = m.constructStaticVString("Fast", "Mode");
    EXPECT_EQ(m.evaluate("$Mode$"), mode);
    EXPECT_EQ(m.evaluate("Mode"), mode);
    EXPECT_EQ(m.evaluate("$Nope$"), nullptr);
    // The single character counts as both the opening and the closing sign, so the name is empty
    // and nothing is found.
    EXPECT_EQ(m.evaluate("$"), nullptr);

    VString* gain = m.evaluate("Gain");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->getText(), "Gain");
    // The first call registered the string under its caption, so the second one finds it instead
    // of making another.
    EXPECT_EQ(m.evaluate("Gain"), gain);
    EXPECT_EQ(m.findVString("Gain"), gain);

    // An empty name is not registered, so each call with an empty caption makes a separate string.
    VString* e1 = m.evaluate("");
    VString* e2 = m.evaluate("");
    ASSERT_TRUE(e1 && e2);
    EXPECT_NE(e1, e2);
    EXPECT_EQ(e1->getText(), "");
    EXPECT_EQ(m.findVString(""), nullptr);
}

// A found string answers with its own text. Anything else is treated as plain text, including an
// unknown reference, whose dollar signs stay: "$A$" becomes "$AB$".
TEST(VStringManager, TranslateResolvesReferencesAndAliasesOnlyPlainText) {
    VStringManager m;
    m.constructStaticVString("Fast", "Mode");
    m.constructStaticVString("A", "x");
    // The alias holds its own source, so applying it twice would show: "A" gives "AB" once and
    // "ABB" twice.
    m.addAlias("A", "AB", "");
    struct Case {
        QString text;
        bool bare;
        QString expected;
    } cases[] = {
        {"$Mode$", false, "Fast"},
        {"Mode", false, "Mode"},
        {"Mode", true, "Fast"},
        {"$Nope$", false, "$Nope$"},
        {"$A$", false, "$AB$"},
        {"A", false, "AB"},
        // The string's text carries the alias already: not "ABB".
        {"$x$", false, "AB"},
        {"x", true, "AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + (c.bare ? " bare" : ""));
        EXPECT_EQ(m.translate(c.text, c.bare), c.expected);
    }
}

// The name table holds one string for each name, and the later one takes the entry. The earlier
// object still exists, since the manager is its parent.
TEST(VStringManager, RegisteringANameAgainKeepsTheEarlierStringAlive) {
    VStringManager m;
    VString* first = m.constructStaticVString("one", "S");
    VString* second = m.constructStaticVString("two", "S");
    EXPECT_EQ(m.findVString("S"), second);
    m.addAlias("one", "1", "");
    EXPECT_EQ(first->getText(), "one");  // no longer registered, no longer told
    // Removing takes away only the entry in the name table, so the pointer can still be used
    // below.
    m.removeVString(second);
    EXPECT_EQ(m.findVString("S"), nullptr);
    EXPECT_EQ(second->getText(), "two");
}

// ---- the alias table ----

TEST(VStringManager, AddedAliasesApplyLongestFirstAndListInOrderOfAddition) {
    VStringManager m;
    VString* s = m.constructStaticVString("Ch1 and Ch10", "S");
    QSignalSpy spy(s, &VString::textChanged);
    m.addAlias("Ch1", "Pump", "Inputs");
    m.addAlias("Ch10", "Valve", "Inputs");
    // An empty source is dropped, so it appears neither in the lists nor among the signals.
    m.addAlias("", "Nothing", "Inputs");
    EXPECT_EQ(s->getText(), "Pump and Valve");
    QStringList sources, aliases;
    m.getAliases(sources, aliases);
    EXPECT_EQ(sources, (QStringList{"Ch1", "Ch10"}));
    EXPECT_EQ(aliases, (QStringList{"Pump", "Valve"}));

    // A known source only gets a new alias. It keeps its place and its group, which is why
    // "Inputs" is still listed for it below.
    m.addAlias("Ch1", "Heater", "Other");
    m.addAlias("X", "Y", "Other");
    m.getAliases(sources, aliases);
    EXPECT_EQ(sources, (QStringList{"Ch1", "Ch10", "X"}));
    EXPECT_EQ(aliases, (QStringList{"Heater", "Valve", "Y"}));
    EXPECT_EQ(m.getGroupNames(), (QStringList{"Inputs", "Inputs", "Other"}));
    EXPECT_EQ(s->getText(), "Heater and Valve");

    // A string made later gets the table too.
    EXPECT_EQ(m.constructStaticVString("Ch10", "T")->getText(), "Valve");
    m.clearAliases();
    EXPECT_EQ(s->getText(), "Ch1 and Ch10");
    // After the first pair only Ch1 is known, hence "Pump0". Adding X changes no text here and so
    // leaves no entry.
    EXPECT_EQ(texts(spy), (QStringList{"Pump and Pump0", "Pump and Valve", "Heater and Valve",
                                       "Ch1 and Ch10"}));
    m.getAliases(sources, aliases);
    EXPECT_TRUE(sources.isEmpty() && aliases.isEmpty() && m.getGroupNames().isEmpty());
}

// The alias file is decoded with the locale's codec. Fixing that to UTF-8 makes the umlaut test
// independent of the machine; the setting holds for the whole process, so TearDown() puts the old
// one back.
class AliasFile : public ::testing::Test {
protected:
    void SetUp() override {
        previous = QTextCodec::codecForLocale();
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    }
    void TearDown() override { QTextCodec::setCodecForLocale(previous); }
    // Writes the bytes unchanged to the same file name each time. The QFile closes when the
    // function returns, so the content is on disk before a test hands the path on.
    QString write(const QByteArray& bytes) {
        const QString path = QString::fromStdString(dir.path()) + "/aliases.txt";
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QTextCodec* previous = nullptr;
    testkit::ScratchDir dir;
    VStringManager m;
};

TEST_F(AliasFile, PairsAreTakenInFileOrderAndBadLinesTraced) {
    // This pair must be gone afterwards: reading a file replaces the whole table, it does not add
    // to it.
    m.addAlias("Old", "Gone", "G");
    VString* s = m.constructStaticVString("Ch1 Ch2 q Kanal", "S");
    testkit::TraceCapture trace;
    const QString path = write(
        "Ch1 -> Pump\n"
        "garbage\n"
        " \t Ch2->  Main   valve  \r\n"
        "\n"
        "q -> r -> s\n"
        " -> nothing\n"
        "Ch1 -> Again\n"
        "Kanal -> K\xc3\xbchler\n"
        "Ch3 ->\n"
        "x -\r> y\n");
    m.setAliasFile(path);
    QStringList sources, aliases;
    m.getAliases(sources, aliases);
    // Ch3 has an empty alias but is still kept in the table; such a pair just leaves its source as
    // it is on screen.
    EXPECT_EQ(sources, (QStringList{"Ch1", "Ch2", "q", "Kanal", "Ch3"}));
    EXPECT_EQ(aliases,
              (QStringList{"Pump", "Main valve", "r", QString::fromUtf8("K\xc3\xbchler"), ""}));
    EXPECT_EQ(m.getGroupNames(), (QStringList{"", "", "", "", ""}));
    EXPECT_EQ(s->getText(), QString::fromUtf8("Pump Main valve r K\xc3\xbchler"));

    const std::string file = path.toStdString();
    // Line numbers start at 1 and count blank lines too, so they match what a text editor shows.
    EXPECT_TRUE(trace.contains("Alias file " + file + " line 2 has no \"->\", skipped"));
    EXPECT_TRUE(trace.contains("Alias file " + file + " line 6 has no source name, skipped"));
    EXPECT_TRUE(trace.contains("Alias file " + file + " line 7 repeats a source name, skipped"));
    EXPECT_TRUE(trace.contains("Alias file " + file + " line 10 has no \"->\", skipped"));
    EXPECT_EQ(trace.count("Alias file "), 4);  // the blank line 4 is no fault
}

TEST_F(AliasFile, MissingFileOrEmptyPathLeavesTheTable) {
    m.addAlias("Ch1", "Pump", "Inputs");
    testkit::TraceCapture trace;
    // An empty path returns before anything is opened or traced. The two messages counted below
    // come from the missing file and the folder.
    m.setAliasFile("");
    const QString missing = QString::fromStdString(dir.path()) + "/none.txt";
    m.setAliasFile(missing);
    m.setAliasFile(QString::fromStdString(dir.path()));  // a folder
    QStringList sources, aliases;
    m.getAliases(sources, aliases);
    EXPECT_EQ(sources, QStringList{"Ch1"});
    EXPECT_EQ(m.getGroupNames(), QStringList{"Inputs"});
    EXPECT_TRUE(trace.contains("Can't read alias file " + missing.toStdString()));
    EXPECT_EQ(trace.count("Can't read alias file "), 2);
}

// File pairs keep the file's order, and an added source goes in before the first one that is not
// longer. CC meets B at once, so the table runs CC, B, AAA, with order numbers 2, 0, 1 that
// restore the order of addition.
TEST_F(AliasFile, LaterAddedAliasesSortAmongTheFilePairs) {
    m.setAliasFile(write("B -> 1\nAAA -> 2\n"));
    m.addAlias("CC", "3", "New");
    VString* s = m.constructStaticVString("AAA CC B", "S");
    EXPECT_EQ(s->getText(), "2 3 1");
    QStringList sources, aliases;
    m.getAliases(sources, aliases);
    EXPECT_EQ(sources, (QStringList{"B", "AAA", "CC"}));
    EXPECT_EQ(m.getGroupNames(), (QStringList{"", "", "New"}));
}

// ---- key sources ----

TEST(VStringManager, StringsOfOneParameterShareOneReceiver) {
    VStringManager m;
    Xml mode(R"(<String Name="Mode" KeyAddress="1234" KeyIndex="0"><E Text="a"/><E Text="b"/>
                 <E Text="Fast"/></String>)");
    // KeyIndex is missing and defaults to 0, so both strings have the same address and index. That
    // pair is what decides whether a receiver is shared.
    Xml range(R"(<String Name="Range" KeyAddress="1234"><E Text="1 V"/><E Text="2 V"/>
                  <E Text="5 V"/></String>)");
    // Without a KeyAddress no receiver is made; the text stays with the default key.
    Xml still(R"(<String Name="Still" DefaultKey="1"><E Text="x"/><E Text="y"/></String>)");
    auto* a = qobject_cast<VString*>(m.constructVString(mode.root()));
    auto* b = qobject_cast<VString*>(m.constructVString(range.root()));
    auto* c = qobject_cast<VString*>(m.constructVString(still.root()));
    ASSERT_TRUE(a && b && c);
    QSignalSpy sends(&m, &VStringManager::send);
    // Emitting the manager's signal by hand stands for the connection coming up, so no server is
    // needed.
    emit m.clientConnected();
    ASSERT_EQ(sends.count(), 1);  // one GET for both strings, none for the static one
    EXPECT_EQ(sends.at(0), (QList<QVariant>{false, 1234, 0, 0}));

    // An answer for index 1 comes first. Both strings are bound to index 0 and must end on key 2
    // from the answer after it.
    std::vector<int32_t> other = {24, UC_ACK, 1234, 1, 0, UC_REASON_OK, 1};
    emit m.ackTel(ackOf(other));
    std::vector<int32_t> two = {24, UC_ACK, 1234, 0, 0, UC_REASON_OK, 2};
    emit m.ackTel(ackOf(two));
    EXPECT_EQ(a->getText(), "Fast");
    EXPECT_EQ(b->getText(), "5 V");
    EXPECT_EQ(c->getText(), "y");
}

// The same path over a real connection: the manager's request goes out through the client, and the
// server's answer comes back as a key.
TEST(VStringManagerOnline, KeyFollowsTheServerValue) {
    testkit::FakeController fake;
    fake.setReply(1234, testkit::FakeController::Reply::Value, 2);
    ClientHarness client;
    VStringManager m;
    QObject::connect(&m, &VStringManager::send, &client,
                     QOverload<bool, int, int, int>::of(&ClientHarness::sendClient));
    QObject::connect(&client, &ClientHarness::clientConnected, &m,
                     &VStringManager::clientConnected);
    QObject::connect(&client, &ClientHarness::ackTel, &m, &VStringManager::ackTel);
    // The second child has no Text but still takes key 1, which puts "Fast" at key 2, the value
    // the fake controller answers with.
    Xml x(R"(<String Name="Mode" KeyAddress="1234"><E Text="Slow"/><E/><E Text="Fast"/></String>)");
    // The string is built before connecting, because its receiver must already be listening when
    // clientConnected arrives.
    auto* s = qobject_cast<VString*>(m.constructVString(x.root()));
    ASSERT_NE(s, nullptr);
    QSignalSpy spy(s, &VString::textChanged);
    ASSERT_TRUE(client.connectTo(fake.port()));
    ASSERT_TRUE(guitest::waitUntil([&] { return s->getText() == "Fast"; }));
    // The spy starts while "Slow" is showing, so the single entry shows a direct change to "Fast"
    // with no text in between.
    EXPECT_EQ(texts(spy), QStringList{"Fast"});
    EXPECT_EQ(fake.countMatching([](const UcTelegram& t) {
        return t.OpCode == UC_GET && t.Addr == 1234 && t.Index == 0;
    }),
              1);
}

// Loading a panel description: which element is the panel, the product test,
// what the panel looks like in the main window, what a refused build leaves (and
// sends), the values it restores and the ways a user opens a file.

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>
#include <memory>
#include <vector>

#include "base/telegram.h"
#include "client/controls/control.h"
#include "client/panels/builder/panelbuild.h"
#include "client/panels/builder/tests/panelfiles.h"
#include "client/panels/panel.h"
#include "util/evaluator.h"
#include "util/savable.h"
#include "util/tests/guitest.h"

namespace {

class PanelLoader : public PanelFiles {
protected:
    int pages() const { return window->getCentralTabs()->count(); }
    QString pageText(int i) const { return window->getCentralTabs()->tabText(i); }
    // The product code the loader compares with, from a product specification read again.
    void setCode(const std::string& code) {
        // An empty code leaves the attribute out altogether instead of writing Code="", which
        // gives the table below its case without a Code.
        const std::string attr = code.empty() ? std::string() : " Code=\"" + code + "\"";
        window->loadProductSpec(element("<Productspec" + attr + "/>"));
    }
    // Looks at what the fake has received so far and does not wait. A false result therefore
    // proves something only after a telegram sent later is known to have arrived.
    bool sent(int op, int address) {
        return fake.countMatching(
                   [=](const UcTelegram& t) { return t.OpCode == op && t.Addr == address; }) > 0;
    }
};

TEST_F(PanelLoader, TheRootOrItsFirstTabIsThePanel) {
    start();
    // The Panel inside does not help: under a root that is not itself a Panel a Tab is looked for,
    // and this Experiment has none.
    const QString bad = write("bad.ovc", "<Experiment><Panel Caption=\"No\"/></Experiment>");
    EXPECT_EQ(window->openFile(bad), nullptr);
    EXPECT_EQ(boxTexts, QStringList{bad + "\nis not a valid panel description."});
    EXPECT_EQ(boxes, std::vector<QString>{"I/O Error"});
    EXPECT_EQ(pages(), 0);

    ASSERT_TRUE(open("<Panel Caption=\"Wizard\"><Widget Type=\"Label\" Caption=\"a\"/></Panel>"));
    ASSERT_TRUE(open("<Experiment><Tab Caption=\"First\"/><Tab Caption=\"Second\"/></Experiment>"));
    ASSERT_EQ(pages(), 2);
    EXPECT_EQ(pageText(0), "Wizard");
    EXPECT_EQ(pageText(1), "First");
    EXPECT_EQ(window->getPanels().size(), 2);
    // Still the one box of the refused file, so neither good file showed one.
    EXPECT_EQ(boxTexts.size(), 1);
}

TEST_F(PanelLoader, AProductMustShareABitWithTheCode) {
    start();
    struct Case {
        std::string code, product;
        bool loads;
    };
    // The two numbers are compared bit by bit: 3 & 4 is 0 and refuses, 3 & 2 is 2 and loads.
    // Product 0 or none loads although 3 & 0 is 0, and -1 has every bit set. 0x80000000 checks
    // that the top bit survives the reading of both numbers. The expression gives 4, so it must be
    // worked out before the comparison and is refused like a plain 4.
    const std::vector<Case> cases = {
        {"3", "4", false},         {"3", "0", true},
        {"3", "", true},           {"3", "2", true},
        {"", "8", true},  // no Code: -1 takes every product
        {"3", "-1", true},         {"0x80000000", "0x80000000", true},
        {"3", "$+(2, 2)$", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code + " / " + c.product);
        setCode(c.code);
        boxTexts.clear();
        const std::string product = c.product.empty() ? "" : " Product=\"" + c.product + "\"";
        Panel* p = load("<Panel Caption=\"P\"" + product + "/>");
        EXPECT_EQ(p != nullptr, c.loads);
        // A mismatch is told by a box and a null panel, not by an Error: load has no error
        // argument here and would turn a throw into a test failure.
        EXPECT_EQ(boxTexts, c.loads ? QStringList()
                                    : QStringList{"panel.ovc\nPanel doesn't match the current "
                                                  "product."});
        delete p;
    }
    // A Product that cannot be worked out is an Error instead, here because + gets one argument.
    // The code is still 3 from the last case.
    EXPECT_EQ(errorOf("<Panel Product=\"$+(1)$\"/>"),
              "XML Error: panel.ovc line 1: Parameter count doesn't match in \"+(1)\"");
}

TEST_F(PanelLoader, APanelIsATabTitledWithTheProgramAndCarriesItsIcon) {
    Spec spec;
    spec.extra = "<GuiSettings ProgramName=\"Lab Suite\"/>";
    start(spec);
    window->loadProductSpec(
        element("<Productspec Code=\"3\"><GuiSettings ProgramName=\"Lab Suite\"/></Productspec>"));
    // With no Caption the Name becomes the caption and the title, and an icon file that does not
    // exist falls back to a built-in picture.
    Panel* named = load("<Panel Name=\"Stage\" Icon=\"missing.png\"/>");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->caption, "Stage");
    EXPECT_EQ(named->windowTitle(), "Stage - Lab Suite");
    EXPECT_EQ(named->icon.size(), QSize(22, 17));  // the built-in screen curve
    EXPECT_EQ(named->dataGroup, -1);

    // Called directly because load fixes the file name to panel.ovc and the data group to -1, and
    // both are checked here with other values.
    Panel* zoom = window->populateFrame(element("<Panel Caption=\"Z\" Icon=\"zoomin.xpm\"/>"),
                                        QStringLiteral("z.ovc"), 3);
    ASSERT_TRUE(zoom);
    EXPECT_EQ(zoom->icon.size(), QSize(16, 16));
    EXPECT_EQ(zoom->dataGroup, 3);
    EXPECT_EQ(zoom->fileName, "z.ovc");
    // The first panel is still open as tab 0, so this one comes second.
    EXPECT_EQ(window->getCentralTabs()->indexOf(zoom), 1);
}

TEST_F(PanelLoader, ARefusedPanelLeavesNothingAndSendsNothing) {
    start();
    const std::string bad =
        "<Panel Caption=\"Refused\">\n"
        "  <Widget Type=\"Check\" Address=\"500\" DefVal=\"1\"/>\n"
        "  <Widget Type=\"Label\" Address=\"501\"><TypesIf Type=\"Pget\" "
        "Target=\"1,2,3\"/></Widget>\n"
        "  <Macro Type=\"Repeater\" Count=\"2\" P0=\"7\"><Widget Type=\"Label\"/></Macro>\n"
        "  <Bogus/>\n"
        "</Panel>\n";
    const QString path = write("refused.ovc", bad);
    EXPECT_EQ(window->openFile(path), nullptr);
    EXPECT_EQ(boxTexts,
              QStringList{"XML Error: " + path + " line 5: Unknown configuration element: Bogus"});
    EXPECT_EQ(pages(), 0);
    EXPECT_TRUE(window->getPanels().isEmpty());
    // Being absent from the panel list is not enough: a half-built panel left as a child of the
    // window would be found here.
    EXPECT_TRUE(window->findChildren<Panel*>().isEmpty());
    // The macro sets P0 while it repeats its widget. Left behind in the window's evaluator, it
    // could be read by panels loaded later.
    EXPECT_EQ(window->getEvaluator()->primary.count("P0"), 0u);

    // Telegrams keep their order: once the good panel's request is in, the refused
    // one's would have been too.
    ASSERT_TRUE(open("<Panel><Widget Type=\"Label\" Address=\"777\"/></Panel>"));
    ASSERT_TRUE(asked(777, 0));
    EXPECT_FALSE(sent(UC_SET, 500));
    EXPECT_FALSE(sent(UC_GET, 500));
    EXPECT_FALSE(sent(UC_GET, 501));
    EXPECT_FALSE(sent(UC_GET, 13));
}

TEST_F(PanelLoader, ValuesAndRequestsLeaveInDocumentOrderOnceTheBuildSucceeded) {
    start();
    ASSERT_TRUE(
        open("<Panel>\n"
             "  <Widget Type=\"Label\" Address=\"601\"/>\n"
             "  <Widget Type=\"Check\" Address=\"602\" DefVal=\"0\"/>\n"
             "  <Widget Type=\"Check\" Address=\"603\"/>\n"
             "  <Widget Type=\"Label\" Address=\"604\" ReadOnly=\"1\" DefVal=\"9\"/>\n"
             "</Panel>\n"));
    // 604 is the last address in the document, so once its request is in, those of the widgets
    // before it are in too.
    ASSERT_TRUE(asked(604, 0));
    std::vector<std::pair<int, int>> order;  // (opcode, address)
    for (const UcTelegram& t : fake.received())
        if (t.Addr > 600 && t.Addr < 605) order.emplace_back(t.OpCode, t.Addr);
    // A DefVal of 0 counts as a value: check 602 sends it and asks for nothing, while check 603
    // without one asks. Label 604 has a DefVal but is read-only, so it asks and sends no 9.
    const std::vector<std::pair<int, int>> expected = {
        {UC_GET, 601}, {UC_SET, 602}, {UC_SET, 602}, {UC_GET, 603}, {UC_GET, 604}};
    EXPECT_EQ(order, expected);
}

// A value of the settings store that a savable made during the build takes,
// while one of the same owner and name that is older keeps its own.
TEST_F(PanelLoader, SavedValuesGoOnlyToTheSavablesOfTheNewPanel) {
    start();
    const auto previous = panelBuildCpuCount;
    // With one processor reported the build pauses and lets events run, which the timer below
    // depends on.
    panelBuildCpuCount = [] { return 1; };
    // Same owner and name as the one made during the build, but made before it, so a restore that
    // went by name alone would overwrite its 1.
    Savable older(window, "Gain", "Probe", false);
    older.setValue(QStringLiteral("1"));
    {
        // The key is made of the panel's caption, the owner and the name. The block ends the
        // store's life, which writes the value out before the build looks for it.
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Korvane", "Marlo");
        store.setValue("/Lab/Probe/Gain", "42");
    }
    QPointer<Savable> made;
    QPointer<Savable> kept;
    // The paused build lets this run while the panel is being built.
    QTimer::singleShot(0, window, [&] {
        const QList<Panel*> building = window->findChildren<Panel*>();
        // A failed ASSERT leaves the lambda only, and made then stays null, which the check after
        // the build catches.
        ASSERT_EQ(building.size(), 1);
        made = new Savable(building[0], "Gain", "Probe", false);
        kept = new Savable(building[0], "Other", "Probe", true);
    });
    std::string tabs = "<Panel Caption=\"Lab\"><Widget Type=\"Tabs\">";
    for (int i = 0; i < 3; ++i) tabs += "<Tab Caption=\"T" + std::to_string(i) + "\"/>";
    tabs += "</Widget></Panel>";
    Panel* panel = open(tabs);
    // Put back before the first ASSERT, which could return early and leave the replacement to the
    // tests that follow.
    panelBuildCpuCount = previous;
    ASSERT_TRUE(panel);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->getValue(), "42");
    EXPECT_EQ(older.getValue(), "1");
    EXPECT_FALSE(older.hasValueFromExt());
    const QList<Savable*> own = panel->savables();
    EXPECT_TRUE(own.contains(made));
    EXPECT_TRUE(own.contains(kept));
    EXPECT_FALSE(own.contains(&older));
    for (Savable* s : own) {
        // Climbs the parents until it meets the panel; for a savable outside the panel it ends at
        // null and the comparison fails.
        const QObject* o = s;
        while (o && o != panel) o = o->parent();
        EXPECT_EQ(o, panel) << qPrintable(s->getOwner() + "/" + s->getName());
    }
}

TEST_F(PanelLoader, ThePanelsOfTheCommandLineOpenAsTabs) {
    // Both files are written before start because their paths are among the arguments the client
    // starts with.
    const QString first = write("a.ovc", "<Panel Caption=\"Alpha\"/>");
    const QString second = write("b.ovc", "<Experiment><Tab Caption=\"Beta\"/></Experiment>");
    Spec spec;
    spec.arguments = QStringList{"--singledev", first, second};
    start(spec);
    ASSERT_TRUE(guitest::waitUntil([this] { return pages() == 2; }));
    EXPECT_EQ(pageText(0), "Alpha");
    EXPECT_EQ(pageText(1), "Beta");
}

TEST_F(PanelLoader, LoadPanelOpensTheChosenFilesFromTheLastFolder) {
    start();
    const QString path = write("dir/c.ovc", "<Panel Caption=\"Gamma\"/>");
    // Opening this file first makes its folder the last one used, where the dialog must begin.
    ASSERT_TRUE(window->openFile(path));
    // Replaces the fixture's own answer, so boxTexts records nothing from here on.
    answer = [&](QthModalRequest& r) {
        if (r.kind != QthModalRequest::OpenFiles) return;
        EXPECT_EQ(r.text, root + "/dir");
        EXPECT_EQ(r.title, "Open File");
        EXPECT_TRUE(r.choices.value(0).contains("Panels (*.ovc)"))
            << qPrintable(r.choices.join("|"));
        r.selectFiles({path});
    };
    window->openFilePanel();
    // The chosen file was open already, and choosing it again adds a second tab instead of
    // returning to the first.
    EXPECT_EQ(pages(), 2);
    EXPECT_EQ(pageText(1), "Gamma");
}

// Reload builds every open panel anew from its file, in the order they were open,
// each for the data group it showed; a file gone meanwhile leaves the others.
TEST_F(PanelLoader, ReloadReopensTheSameFilesInOrderWithTheirDataGroups) {
    start();
    struct Open {
        const char* file;
        const char* caption;
        int dataGroup;
    };
    const std::vector<Open> opened = {
        {"r1.ovc", "One", 1}, {"r2.ovc", "Two", -1}, {"r3.ovc", "Three", 2}};
    std::vector<QPointer<Panel>> before;
    for (const Open& o : opened) {
        const QString path = write(o.file, std::string("<Panel Caption=\"") + o.caption + "\"/>");
        before.emplace_back(window->openFile(path, false, o.dataGroup, true));
        ASSERT_TRUE(before.back());
    }
    // The file changed on disk: the reload shows what it says now.
    write("r2.ovc", "<Panel Caption=\"Two again\"/>");
    window->reloadPanels();
    // The old panels must be gone: QPointer turns null when its object is deleted, so a panel
    // merely refreshed in place would fail here.
    for (const QPointer<Panel>& p : before) EXPECT_FALSE(p);
    const QList<Panel*>& now = window->getPanels();
    ASSERT_EQ(now.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(QFileInfo(now[i]->fileName).fileName(), QLatin1String(opened[i].file));
        EXPECT_EQ(now[i]->dataGroup, opened[i].dataGroup);
    }
    EXPECT_EQ(pageText(1), "Two again");

    // With the first file gone its tab disappears and the other two move up, so Two again is now
    // at 0.
    QFile::remove(root + "/r1.ovc");
    window->reloadPanels();
    ASSERT_EQ(window->getPanels().size(), 2);
    EXPECT_EQ(pageText(0), "Two again");
    EXPECT_EQ(pageText(1), "Three");
}

}  // namespace

/*
 * Drives the display wizard through its widgets and checks what it offers, asks and writes. The
 * tests build a wizard over a temporary folder and a channel dialog with two channels, choose a
 * data group, and either take an offered panel file or make a new one from a chain of elements. Ok
 * settles the name and the consent to overwrite, while a separate save() writes the panel, so
 * files can change between the two. Responders answer the message boxes while they are in scope,
 * and written panels are checked by reading them back.
 */
#include "client/channels/dwizard.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "client/channels/tests/channelfixture.h"
#include "client/controls/listeditor.h"
#include "util/docnode.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"

namespace {

// Types for the product-mask rules, beside the real ones of the library.
GPlugin::PluginDescriptor otherProduct("Wz 4001", "only for product 0x4000", 0x4001, nullptr);
// Defining a descriptor is enough to make its type known to the wizard, which is why these stand
// as globals. Beside the product bits the third hexadecimal digit matters: 1 needs extended mode,
// 2 stays out of the list even then.
GPlugin::PluginDescriptor anyProduct("Wz 1001", "for every product", 0x1001, nullptr);
GPlugin::PluginDescriptor ownFilter("Wz 2002", "a filter of product 0x2000", 0x2002, nullptr);
GPlugin::PluginDescriptor extendedOnly("Wz 1101", "extended mode only", 0x1101, nullptr);
GPlugin::PluginDescriptor never("Wz 1201", "never offered", 0x1201, nullptr);

// A failed assertion leaves just this helper, and the test runs on. The file closes on return, so
// the bytes are written before a wizard reads the folder.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray panel(const char* root, const char* groups, const char* caption = "Ext") {
    return QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<") + root + " Caption=\"" +
           caption + "\" Datagroups=\"" + groups + "\"/>\n";
}

// The names the chain editor offers under a group caption.
QStringList offered(DWizard& w, const QString& group) {
    QStringList out;
    // An unknown group caption gives an empty list too, so a check that a name is missing means
    // something only beside one that finds a name under the same caption.
    auto* tree = w.getChainEditor()->findChild<QTreeWidget*>();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* g = tree->topLevelItem(i);
        if (g->text(0) != group) continue;
        for (int k = 0; k < g->childCount(); ++k) out << g->child(k)->text(0);
    }
    return out;
}

void addToChain(DWizard& w, const QString& name) {
    auto* tree = w.getChainEditor()->findChild<QTreeWidget*>();
    const QList<QTreeWidgetItem*> hits =
        tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_FALSE(hits.isEmpty()) << name.toStdString();
    tree->setCurrentItem(hits.first());
    // The editor's add is called by name through the meta-object system and acts on the current
    // item, which therefore has to be set first.
    QMetaObject::invokeMethod(w.getChainEditor(), "add");
}

}  // namespace

class DWizardTest : public ChannelTest {
protected:
    // Managers must exist before start makes records from them. The folder is a member that make()
    // reads at each call, so a test can change it to move the next wizard.
    void SetUp() override {
        ChannelTest::SetUp();
        makeManagers({0, 1});
        start(8);
        folder = dir.path();
    }
    std::unique_ptr<DWizard> make(bool overwrite = false, std::bitset<64> mask = 0x2000) {
        return std::make_unique<DWizard>(nullptr, mask, widget.get(), nullptr, folder, overwrite);
    }
    void chooseGroup(DWizard& w, int group) {
        const int at = w.getGroupChoice()->findText(groups[group].name);
        ASSERT_GE(at, 0);
        w.getGroupChoice()->setCurrentIndex(at);
        // Setting an index that is already current emits nothing, so the handler is called
        // outright to fill in the extensions for the group.
        w.onChanEditorChange();
    }
    static void createNew(DWizard& w) {
        w.getExtensionChoice()->setCurrentIndex(w.getExtensionChoice()->count() - 1);
        w.onExtEditorChange();
    }
    // Writes the wizard's panel and reads it back.
    std::unique_ptr<Doc> saved(DWizard& w) {
        w.save();
        auto doc = std::make_unique<Doc>();
        doc->ReadFile(w.getFilename());
        return doc;
    }

    QTemporaryDir dir;
    QString folder;
};

TEST_F(DWizardTest, ProposesTheFirstFreeNameAndOffersOnlyPanelsOfTheGroup) {
    // The proposed name goes by file names alone: both panels belong to group 9, and still
    // Display_3 is the first one free.
    writeFile(folder + "/Display_1.ovc", panel("Panel", "9"));
    writeFile(folder + "/Display_2.ovc", panel("Panel", "9"));
    writeFile(folder + "/lower.ovc", panel("panel", "1"));
    // Group numbers are compared whole: 12 contains the digits 1 and 2 but must serve neither
    // group 1 nor group 2. A blank separates several groups, as in "3 12".
    writeFile(folder + "/twelve.ovc", panel("Panel", "12"));
    writeFile(folder + "/both.ovc", panel("Panel", "3 12", "Both"));
    writeFile(folder + "/broken.ovc", "<Panel Datagroups=\"1\"");
    auto w = make();
    EXPECT_EQ(w->getNameEdit()->text(), "Display_3");
    EXPECT_EQ(w->windowTitle(), "Display Wizard");

    struct Case {
        int group;
        QStringList captions;
    } cases[] = {{1, {}}, {2, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        chooseGroup(*w, c.group);
        EXPECT_EQ(w->getExtensions().size(), 0u);
        EXPECT_TRUE(w->getCustomExtension());
        EXPECT_TRUE(w->getNameEdit()->isEnabled());
    }
    for (int g : {3, 12}) {
        SCOPED_TRACE(g);
        DWizard::ExtensionInfo info{QString(), folder + "/both.ovc", QPixmap()};
        EXPECT_TRUE(DWizard::checkExtension(&info, g, folder));
        EXPECT_EQ(info.caption, "Both");
    }
    DWizard::ExtensionInfo info{QString(), folder + "/twelve.ovc", QPixmap()};
    EXPECT_FALSE(DWizard::checkExtension(&info, 1, folder));
    // This file and the next name the right group but have the wrong form: the root's name is
    // compared with case, and a file cut off in the middle isn't accepted for its readable part.
    info.path = folder + "/lower.ovc";
    EXPECT_FALSE(DWizard::checkExtension(&info, 1, folder));
    info.path = folder + "/broken.ovc";
    EXPECT_FALSE(DWizard::checkExtension(&info, 1, folder));
}

TEST_F(DWizardTest, ElementsFollowTheProductMaskAndTheKeys) {
    // The default mask 0x2000 lets 0x2002 through by its own bit and 0x1001 as a type for every
    // product, while 0x4001 shares no bit with it.
    auto w = make();
    EXPECT_FALSE(offered(*w, "Displays").contains("Wz 4001"));
    EXPECT_TRUE(offered(*w, "Displays").contains("Wz 1001"));
    EXPECT_TRUE(offered(*w, "Filters").contains("Wz 2002"));
    EXPECT_FALSE(offered(*w, "Displays").contains("Wz 1101"));
    // F9 adds extended mode but keeps the product mask; F10 opens up the other products as well.
    // 0x1201 stays out after both.
    QTest::keyClick(w.get(), Qt::Key_F9);
    EXPECT_TRUE(offered(*w, "Displays").contains("Wz 1101"));
    EXPECT_FALSE(offered(*w, "Displays").contains("Wz 4001"));
    QTest::keyClick(w.get(), Qt::Key_F10);
    EXPECT_TRUE(offered(*w, "Displays").contains("Wz 4001"));
    EXPECT_FALSE(offered(*w, "Displays").contains("Wz 1201"));
}

TEST_F(DWizardTest, WritesTheChainAsAPanelTheNextWizardOffers) {
    struct Case {
        QStringList chain;
        QStringList viewCaptions;
        const char* mode;     // of the union, empty without
        QStringList plugins;  // captions in the main view
    } cases[] = {
        {{}, {"D1"}, "", {}},
        {{"Line Display"}, {"D1"}, "", {"D1_P0"}},
        {{"Line Display 2"}, {"D1"}, "", {"D1_P0"}},
        {{"Double Line Display"}, {"Input White", "Input Red"}, "Multiline", {"D1_Union", "D1_P0"}},
        // Only the first two-input element gets the fork and the union.
        {{"Line Display", "Parametric Display", "Double Line Display"},
         {"Input X", "Input Y"},
         "Parametric",
         {"D1_P0", "D1_Union", "D1_P1", "D1_P2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chain.join(",").toStdString());
        auto w = make(true);
        chooseGroup(*w, Lockin);
        createNew(*w);  // the panel of the case before is offered
        w->getNameEdit()->setText("D1");
        for (const QString& e : c.chain) addToChain(*w, e);
        ASSERT_EQ(w->getChainEditor()->getOutput(), c.chain);
        std::unique_ptr<Doc> doc = saved(*w);
        const DocNode* root = asDocNode(doc->getChild());
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->FindAttr("Datagroups", ""), "1");
        EXPECT_EQ(root->FindAttr("Icon", ""), "screencurve.xpm");
        QStringList captions;
        for (const XmlDocNode* v : root->children)
            captions << asDocNode(v)->FindAttr("Caption", "");
        EXPECT_EQ(captions, c.viewCaptions);
        // A two-input element adds a view for its first input, so the main view is taken from the
        // back. It then starts at Y 1, below the other one, and at 0 when it is alone.
        const DocNode* main = asDocNode(root->children.back());
        EXPECT_EQ(main->FindAttr("Height", ""), "10");
        EXPECT_EQ(main->FindAttr("Y", ""), c.viewCaptions.size() == 2 ? "1" : "0");
        // The numbers count the elements along the chain, and the union takes none. In the last
        // case D1_Union stands between P0 and P1, directly ahead of the element it is for, and the
        // double line display that follows stays a plain P2.
        QStringList plugins;
        for (const XmlDocNode* p : main->children) plugins << asDocNode(p)->FindAttr("Caption", "");
        EXPECT_EQ(plugins, c.plugins);
        // Only a plug-in of exactly "Line Display" gets its range buttons.
        for (const XmlDocNode* p : main->children) {
            const DocNode* plugin = asDocNode(p);
            const QString type = plugin->FindAttr("Type", "");
            if (type == "Union") continue;
            const DocNode* option = plugin->FindNode("Option");
            if (type != "Line Display") {
                EXPECT_EQ(option, nullptr) << type.toStdString();
                continue;
            }
            ASSERT_NE(option, nullptr);
            EXPECT_EQ(option->FindAttr("Name", ""), "DisplayXRangeButtons");
            EXPECT_EQ(option->FindAttr("Value", ""), "1");
        }
        if (*c.mode) {
            // The search resumes behind the last hit, since in the last case a plain plug-in comes
            // before the union.
            const DocNode* uni = main->FindNode("Plugin");
            while (uni && uni->FindAttr("Type", "") != "Union") uni = main->FindNode("Plugin", uni);
            ASSERT_NE(uni, nullptr);
            EXPECT_EQ(asDocNode(uni->children.at(0))->FindAttr("Value", ""), c.mode);
            EXPECT_EQ(root->children.size(), 2u);
        }
        // Offered next time for its group.
        auto next = make();
        chooseGroup(*next, Lockin);
        // There is one entry because each round rewrites the same D1.ovc. It is chosen from the
        // start, which locks the name field.
        ASSERT_EQ(next->getExtensions().size(), 1u);
        EXPECT_EQ(next->getExtensions()[0].caption, "D1");
        EXPECT_FALSE(next->getCustomExtension());
        EXPECT_FALSE(next->getNameEdit()->isEnabled());
    }
}

// Under a run folder the save folder is the program's own folder, which the wizard
// searches anyway: each panel there is offered once.
TEST_F(DWizardTest, ASaveFolderThatIsTheProgramsOwnOffersEachPanelOnce) {
    // A program folder of its own: the real one is shared with the tests running beside.
    QTemporaryDir programDir;
    const QString own = programDir.path();
    DWizard::setProgramFolder(own);
    // The program folder is static and would outlast this test. The destructor puts it back even
    // when an assertion leaves early, and it runs before the temporary folder is removed, having
    // been declared later.
    struct Reset {
        ~Reset() { DWizard::setProgramFolder(QString()); }
    } resetAfterwards;
    writeFile(own + QStringLiteral("/once.ovc"), panel("Panel", "1", "Once"));
    // The second entry is the same folder spelled differently, so comparing the strings would not
    // do. The third is another folder, with the panel found through the program folder. The list
    // holds copies, so assigning folder below does not alter it.
    for (const QString& saveFolder : {own, own + QStringLiteral("/."), folder}) {
        SCOPED_TRACE(saveFolder.toStdString());
        folder = saveFolder;
        auto w = make();
        chooseGroup(*w, Lockin);
        int shown = 0;
        for (const auto& e : w->getExtensions())
            if (e.caption == "Once") ++shown;
        EXPECT_EQ(shown, 1);
    }
}

TEST_F(DWizardTest, AnExistingFileIsReplacedOnlyWhenThisRunAgreed) {
    writeFile(folder + "/Display_3.ovc", "old bytes");
    auto w = make();
    chooseGroup(*w, Lockin);
    w->getNameEdit()->setText("Display_3");
    w->show();
    QStringList asked;
    {
        // The braces end this responder before the next one, with another answer, takes over.
        QthResponderScope scope([&](QthModalRequest& r) {
            asked << r.title + "|" + r.text;
            r.clickButton(QMessageBox::Cancel);
        });
        QTest::mouseClick(w->getOkButton(), Qt::LeftButton);
    }
    EXPECT_EQ(asked, QStringList{"Overwrite File|File " + folder +
                                 "/Display_3.ovc already exists.\n\nDo you want to overwrite it?"});
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->result(), QDialog::Rejected);
    {
        // Not agreed: the file stays, and the user is told.
        QthResponderScope scope([&](QthModalRequest& r) {
            asked << r.title;
            r.clickButton(QMessageBox::Ok);
        });
        // save() keeps to the answer by itself: after the Cancel it reports an error instead of
        // replacing the file.
        w->save();
    }
    EXPECT_EQ(asked.value(1), "File I/O error");
    EXPECT_EQ(readFile(folder + "/Display_3.ovc"), "old bytes");
    {
        QthResponderScope scope([&](QthModalRequest& r) { r.clickButton(QMessageBox::Ok); });
        QTest::mouseClick(w->getOkButton(), Qt::LeftButton);
    }
    EXPECT_EQ(w->result(), QDialog::Accepted);
    EXPECT_FALSE(w->isVisible());
    // The same call now replaces the file, because the question was answered with Ok, although the
    // wizard was made with overwriting off.
    w->save();
    EXPECT_TRUE(readFile(folder + "/Display_3.ovc").startsWith("<?xml"));
}

TEST_F(DWizardTest, AFileThatAppearedAfterOkStaysAndAChosenExtensionIsNeverQuestioned) {
    auto w = make();
    chooseGroup(*w, Lockin);
    // The name is free at Ok, so nothing is asked and no consent is given. A file that turns up
    // later is then refused by save(), with its bytes kept.
    ASSERT_EQ(w->getNameEdit()->text(), "Display_1");
    QStringList boxes;
    QthResponderScope scope([&](QthModalRequest& r) {
        boxes << r.title + "|" + r.text;
        r.clickButton(QMessageBox::Ok);
    });
    QTest::mouseClick(w->getOkButton(), Qt::LeftButton);
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(w->result(), QDialog::Accepted);
    // Someone else's file, written between Ok and the save.
    writeFile(folder + "/Display_1.ovc", panel("Panel", "1", "Theirs"));
    w->save();
    EXPECT_EQ(boxes, QStringList{"File I/O error|Can't open file for writing:\n" + folder +
                                 "/Display_1.ovc."});
    EXPECT_EQ(readFile(folder + "/Display_1.ovc"), panel("Panel", "1", "Theirs"));

    // That file is now an extension of the group; choosing it names no new file,
    // even with the name field on an existing one.
    boxes.clear();
    auto next = make();
    chooseGroup(*next, Lockin);
    ASSERT_FALSE(next->getCustomExtension());
    // A typed name matters just for a new panel. With an extension chosen, Ok asks nothing and
    // save() leaves the file as it is.
    next->getNameEdit()->setText("Display_1");
    QTest::mouseClick(next->getOkButton(), Qt::LeftButton);
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(next->result(), QDialog::Accepted);
    next->save();
    EXPECT_EQ(readFile(folder + "/Display_1.ovc"), panel("Panel", "1", "Theirs"));
}

TEST_F(DWizardTest, BadNamesAndUnwritableFoldersAreReported) {
    auto w = make();
    w->show();
    struct Case {
        QString name;
        const char* reason;  // part of the warning's text
    } cases[] = {
        {"", "empty"},
        {".", "folder"},
        {"..", "folder"},
        {"a/b", "\"/\""},
        {"a\\b", "\"\\\""},
        // A panel file holds Latin-1 only.
        {QString::fromUtf8("Display \u20ac"), "\u20ac"},
        {QString::fromUtf8("\u0141\u00f3d\u017a"), "\u0141"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        w->getNameEdit()->setText(c.name);
        QStringList boxes;
        QthResponderScope scope([&](QthModalRequest& r) {
            boxes << r.title + "|" + r.text;
            r.clickButton(QMessageBox::Ok);
        });
        QTest::mouseClick(w->getOkButton(), Qt::LeftButton);
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].startsWith("Invalid Name|")) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains(QString::fromUtf8(c.reason))) << boxes[0].toStdString();
        EXPECT_TRUE(w->isVisible());
        EXPECT_NE(w->result(), QDialog::Accepted);
    }
    // The refused names must not have reached the disk, not even as an empty file. The sharp s is
    // within Latin-1 (0xDF), so the name below is accepted and comes back intact from the saved
    // panel.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
    w->getNameEdit()->setText(QString::fromUtf8("Stra\u00dfe"));
    QTest::mouseClick(w->getOkButton(), Qt::LeftButton);
    EXPECT_EQ(w->result(), QDialog::Accepted);
    std::unique_ptr<Doc> doc = saved(*w);
    EXPECT_EQ(asDocNode(doc->getChild())->FindAttr("Caption", ""),
              QString::fromUtf8("Stra\u00dfe"));

    folder = dir.path() + "/missing";
    // Overwriting is allowed here, so the failure can't come from a lack of consent. save()
    // reports the missing folder and does not create it.
    auto lost = make(true);
    QStringList texts;
    QthResponderScope scope([&](QthModalRequest& r) {
        texts << r.title + "|" + r.text;
        r.clickButton(QMessageBox::Ok);
    });
    lost->save();
    EXPECT_EQ(texts, QStringList{"File I/O error|Can't open file for writing:\n" + folder +
                                 "/Display_1.ovc."});
    EXPECT_FALSE(QDir(folder).exists());
}

TEST_F(DWizardTest, ElementListsShowEveryEntryWhole) {
    auto w = make();
    chooseGroup(*w, Lockin);
    createNew(*w);
    // Extended mode with every product bit offers the most types, the longest names too.
    QTest::keyClick(w.get(), Qt::Key_F10);
    auto* tree = w->getChainEditor()->findChild<QTreeWidget*>();
    auto* chain = w->getChainEditor()->findChild<QListWidget*>();
    QString longest;
    // The groups are opened because the column hint counts just items that are laid out. Entries
    // without children are the types, and their longest name is the hardest case for both lists.
    QTreeWidgetItemIterator it(tree);
    for (; *it; ++it) {
        (*it)->setExpanded(true);
        if ((*it)->childCount() == 0 && (*it)->text(0).size() > longest.size())
            longest = (*it)->text(0);
    }
    for (const char* name : {"Double Line Display", "Parametric Display"}) {
        addToChain(*w, name);
        ASSERT_LE(QString(name).size(), longest.size());
    }
    addToChain(*w, longest);
    // As narrow as it goes, as high as the wrapped introduction then needs.
    const int narrow = w->minimumSizeHint().width();
    w->resize(narrow, w->layout()->totalHeightForWidth(narrow));
    w->show();
    ASSERT_TRUE(guitest::waitUntil([&] { return tree->isVisible(); }));
    // The tree widget's own sizeHintForColumn is protected while the base class has it public,
    // hence the cast. Viewport and header are both compared: a wide column in a narrow viewport
    // would scroll, and a narrow column would cut the text off.
    const int widest = static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(0);
    EXPECT_GE(tree->viewport()->width(), widest);
    EXPECT_GE(tree->header()->sectionSize(0), widest);
    EXPECT_GE(chain->viewport()->width(), chain->sizeHintForColumn(0));
    EXPECT_EQ(guitest::textFitProblems(w.get()), QStringList{});
}

TEST_F(DWizardTest, ScreenshotOfTheWizard) {
    // This panel gives the group an extension to offer, so the entry for a new panel has to be
    // chosen before the chain is built.
    writeFile(folder + "/scope.ovc", panel("Panel", "1", "Scope view"));
    auto w = make();
    chooseGroup(*w, Lockin);
    createNew(*w);
    addToChain(*w, "Line Display");
    // The offscreen screen is smaller than two thirds of the wizard's height, which would
    // cap the size it opens with; a desktop shows it at its size hint.
    w->resize(w->sizeHint());
    w->show();
    ASSERT_TRUE(guitest::waitUntil([&] { return w->isVisible(); }));
    EXPECT_EQ(guitest::textFitProblems(w.get()), QStringList{});
    EXPECT_TRUE(guitest::saveScreenshot(w.get(), "display-wizard"));
}

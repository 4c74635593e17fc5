// Profiles and the files the window opens: which start-up file opens, where a
// file named by a profile is looked for, what a profile applies and what a saved
// one holds, how saving fails without harm, and what a broken profile leaves.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>

#include "client/channels/presetwidget.h"
#include "client/core/tests/windowfixture.h"
#include "client/panels/condition.h"
#include "client/panels/panel.h"
#include "client/panels/vstring.h"
#include "util/docnode.h"
#include "util/savable.h"

namespace {

using windowtest::spec;

std::string profile(const std::string& body, const std::string& attrs = std::string()) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Profile" +
           (attrs.empty() ? std::string() : " " + attrs) + ">\n" + body + "</Profile>\n";
}

class FilesTest : public windowtest::WindowTest {
protected:
    // The specification carries the port of the fake server, so it has to be written before the
    // window starts. Tests that need another order or extra arguments call writeSpec and start
    // themselves.
    void startPlain(const QStringList& args = {}) {
        writeSpec(spec(fake.port()));
        start(args);
    }
};

// The cases run one after the other in the same program folder, each with a new window. A source
// that should lose is present beside the one that should win, so a wrong order shows up as another
// loaded profile or as a box.
TEST_F(FilesTest, TheStartUpOpensTheArgumentsElseTheProgramsOwnFileElseTheAutoLoadFile) {
    struct Case {
        const char* what;
        std::vector<std::pair<QString, std::string>> files;  // beside the program
        QStringList args;
        std::string gui;
        QString opened;  // the profile loaded, a file of the program folder
        QStringList boxes;
    };
    const std::string good = profile("");
    // Opening it shows a box, so the box tells that it was opened.
    const std::string broken = "<Panel";
    // A well-formed profile is recognised by its path in opened, the broken panel file by its "I/O
    // Error" box. In the first case the missing argument gives the box, and panelclient.ovp must
    // still not be loaded after it. In the second, broken panelclient.ovc stays silent because
    // panelclient.ovp was taken first.
    const std::vector<Case> cases = {
        {"a missing argument counts as opened",
         {{"panelclient.ovp", good}},
         {"@/missing.ovp"},
         "",
         "",
         {"I/O Error"}},
        {"the profile wins over the panel file",
         {{"panelclient.ovp", good}, {"panelclient.ovc", broken}},
         {},
         "",
         "panelclient.ovp",
         {}},
        {"an option is no file", {{"panelclient.ovp", good}}, {"-x"}, "", "panelclient.ovp", {}},
        {"the panel file wins over AutoLoad",
         {{"panelclient.ovc", broken}, {"auto.ovp", good}},
         {},
         "AutoLoad=\"auto.ovp\"",
         "",
         {"I/O Error"}},
        {"AutoLoad last", {{"auto.ovp", good}}, {}, "AutoLoad=\"auto.ovp\"", "auto.ovp", {}},
        {"arguments in order",
         {{"a.ovp", good}, {"b.ovp", good}},
         {"@/a.ovp", "@/b.ovp"},
         "",
         "b.ovp",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Files of the case before must go. The first case leaves a panelclient.ovp behind, which
        // would win over the AutoLoad file of a later case. The specification is written after
        // this clearing, not before it.
        for (const QString& f : QDir(program).entryList(QDir::Files))
            QFile::remove(program + "/" + f);
        writeSpec(spec(fake.port(), "", c.gui));
        for (const auto& f : c.files) write(program + "/" + f.first, f.second);
        QStringList args = c.args;
        // The table is built with "@" for the program folder, so "@/a.ovp" becomes the full path
        // of a.ovp there. The replacement works on a copy because the cases are const.
        args.replaceInStrings("@", program);
        boxes.clear();
        start(args);
        // An empty opened stands for no loaded profile. It is compared with an empty path, since
        // the program folder plus a slash would never match that.
        EXPECT_EQ(window->getCurrentProfilePath(),
                  c.opened.isEmpty() ? QString() : program + "/" + c.opened);
        QStringList titles;
        for (const Box& b : boxes) titles << b.title;
        EXPECT_EQ(titles, c.boxes);
        window->quit(true);
        delete window;
    }
}

// Two files called x.ovp are in play: one beside the loaded profile in F, and one named in a
// folder "other" that is never made. The second argument of openFile decides whether the loaded
// profile's folder is searched for the same file name.
TEST_F(FilesTest, AMissingProfileSaysSoAndIsLookedForInTheLoadedProfilesFolder) {
    startPlain();
    const QString loaded = write("F/p.ovp", profile(""));
    const QString beside = write("F/x.ovp", profile(""));
    window->openFile(loaded);
    ASSERT_EQ(window->getCurrentProfilePath(), loaded);

    const QString missing = root + "/other/x.ovp";
    // With false the path is taken literally: nothing is opened, one box names the full path, and
    // the loaded profile stays current.
    EXPECT_EQ(window->openFile(missing, false), nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "I/O Error");
    EXPECT_EQ(boxes[0].text, "I/O error: Can't open file\n" + missing + "\nfor reading");
    EXPECT_EQ(window->getCurrentProfilePath(), loaded);

    // With true the same path leads to F/x.ovp. The box count stays at 1, so the failed first
    // place is not reported when the second one has the file.
    window->openFile(missing, true);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(window->getCurrentProfilePath(), beside);

    // A folder is no file either.
    QDir().mkpath(root + "/folder.ovp");
    window->openFile(root + "/folder.ovp");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "I/O error: Can't open file\n" + root + "/folder.ovp\nfor reading");
}

TEST_F(FilesTest, PersistentValuesMayBeFormulasAndAProfileWithoutThemHasNone) {
    startPlain();
    // Three ways to write a number: the formula adds 4096 and 2 to give 4098, 0x10 is 16 and 0b101
    // is 5. The entry called Other counts like a Persist, so the element's name does not matter.
    // An entry without Index gets index 0.
    window->openFile(write("a.ovp", profile("  <Persistence>\n"
                                            "    <Persist Addr=\"$+(4096, 2)$\" Index=\"1\" "
                                            "Value=\"-5\"/>\n"
                                            "    <Other Addr=\"0x10\" Value=\"0b101\"/>\n"
                                            "    <Persist Addr=\"0xffffffff\"/>\n"
                                            "  </Persistence>\n")));
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    const IdValueMap& values = window->getProfileValues();
    ASSERT_EQ(values.size(), 3);
    EXPECT_EQ(values.value(IndexedAddr(4098, 1)).value, -5);
    EXPECT_EQ(values.value(IndexedAddr(16, 0)).value, 5);
    // 0xffffffff wraps to -1 as a signed address. This asks for the key itself, because value() on
    // a missing key would hand back a default and hide the loss.
    EXPECT_TRUE(values.contains(IndexedAddr(-1, 0)));
    EXPECT_TRUE(values.value(IndexedAddr(16, 0)).visible);

    // Loading replaces the persistent values and does not merge them: a profile without the list
    // leaves none of the three from before.
    window->openFile(write("b.ovp", profile("")));
    EXPECT_TRUE(window->getProfileValues().isEmpty());
}

// The same profile, shown.ovp, is used twice. Named on the command line together with --app it
// leaves the tool bar hidden, so its AppMode lost. Opened again after the start it shows the tool
// bar, so now its AppMode counts.
TEST_F(FilesTest, TheApplicationModeOfAProfileCountsOnlyWhenTheCommandLineGaveNone) {
    writeSpec(spec(fake.port()));
    const QString shown = write("shown.ovp", profile("", "AppMode=\"0\""));
    start({"--app", shown});
    auto* tools = window->findChild<QToolBar*>();
    ASSERT_TRUE(tools);
    EXPECT_TRUE(tools->isHidden());
    // Once the start is over, profiles set the mode.
    window->openFile(shown);
    EXPECT_FALSE(tools->isHidden());
    window->openFile(write("hidden.ovp", profile("", "AppMode=\"7\"")));
    EXPECT_TRUE(tools->isHidden());
    EXPECT_TRUE(window->statusBar()->isHidden());
}

TEST_F(FilesTest, TheSaveDialogAddsTheSuffixOnlyForTheProfileFilter) {
    QDir().mkpath(root + "/saves");
    setSetting("/panelSavePath", root + "/saves");
    startPlain();
    struct Case {
        QString chosen, filter, written;
    };
    // The suffix test is case-sensitive: "jkl.OVP" does not count as having ".ovp" and becomes
    // "jkl.OVP.ovp". With the filter for all files the name is written as chosen, so "def" stays
    // without a suffix.
    const std::vector<Case> cases = {
        {"abc", "Lab Profiles (*.ovp)", "abc.ovp"},
        {"def", "All Files (*.*)", "def"},
        {"ghi.ovp", "Lab Profiles (*.ovp)", "ghi.ovp"},
        {"jkl.OVP", "Lab Profiles (*.ovp)", "jkl.OVP.ovp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        boxes.clear();
        // The responder is asked about any modal request, so it answers only the save dialog and
        // leaves others unanswered.
        answer = [&](QthModalRequest& r) {
            if (r.kind == QthModalRequest::SaveFile)
                r.selectFiles({root + "/saves/" + c.chosen}, c.filter);
        };
        // Without a path the dialog appears even when a profile is current, as it is from the
        // second case on, where the first case's abc.ovp is already the current path.
        window->saveFile();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, "Save Profile");
        EXPECT_EQ(boxes[0].text, root + "/saves");
        EXPECT_EQ(boxes[0].choices, (QStringList{"Lab Profiles (*.ovp)", "All Files (*.*)"}));
        const QString path = root + "/saves/" + c.written;
        EXPECT_TRUE(QFileInfo(path).isFile());
        EXPECT_EQ(window->getCurrentProfilePath(), path);
        EXPECT_EQ(window->statusBar()->currentMessage(), "Profile saved");
    }
    // Four cases, four files. The count also catches an extra file, for example an "abc" left next
    // to "abc.ovp".
    EXPECT_EQ(QDir(root + "/saves").entryList(QDir::Files).size(), 4);

    // A cancelled dialog writes nothing.
    answer = nullptr;
    window->saveFileAs();
    EXPECT_EQ(QDir(root + "/saves").entryList(QDir::Files).size(), 4);
}

TEST_F(FilesTest, ASavedProfileHoldsTheStateAndSavingTwiceGivesTheSameFile) {
    // That it reads back is a row of the round-trip tests.
    startPlain();
    window->openFile(write("in.ovp", profile("  <Persistence>\n"
                                             "    <Persist Addr=\"0x1002\" Index=\"1\" "
                                             "Value=\"-5\"/>\n"
                                             "    <Persist Addr=\"-1\" Index=\"0\" "
                                             "Value=\"1\"/>\n"
                                             "  </Persistence>\n"
                                             "  <Aliases><Alias Key=\"Input 1\" "
                                             "Value=\"Tip &amp; sample\" Group=\"Signals\"/>"
                                             "</Aliases>\n")));
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    // The last constructor argument tells where a value belongs: true puts it into profiles, false
    // leaves it to the settings store. Of the three here only Gain may appear in the file, since
    // Offset is never changed and Width is not a profile value.
    Savable gain(window, "Gain", "Amp", true);
    gain.setValue(QStringLiteral("5"));
    Savable unchanged(window, "Offset", "Amp", true);
    Savable stored(window, "Width", "Scope", false);
    stored.setValue(7);
    // A persistent control that holds a value from the server.
    auto control = QObject::connect(window, &Qtclient::reqCurrentVal, [](IdValueMap& m, bool all) {
        EXPECT_FALSE(all);
        m[IndexedAddr(0x20, 3)] = DVal(9, QStringLiteral("nine"), true);
    });

    const QString a = root + "/a.ovp";
    window->saveFile(a);
    const QByteArray text = read(a);
    // The window's size and place depend on the platform, so the pattern takes any number for
    // them, and a negative one for X and Y. The attributes come in alphabetical order.
    const QRegularExpression head(
        "^<\\?xml version=\"1.0\" encoding=\"ISO-8859-1\"\\?>\n"
        "<Profile Height=\"\\d+\" Width=\"\\d+\" X=\"-?\\d+\" "
        "Y=\"-?\\d+\">\n");
    EXPECT_TRUE(head.match(QString::fromLatin1(text)).hasMatch()) << text.toStdString();
    const QByteArray body = text.mid(text.indexOf("  <Persistence>"));
    // The entries are sorted by signed address but written as unsigned hexadecimal: -1 comes first
    // as 0xffffffff, then 0x20 from the connected control, then 0x1002. Loaded values and the
    // control's value end up in one list.
    EXPECT_TRUE(
        body.startsWith("  <Persistence>\n"
                        "    <Persist Addr=\"0xffffffff\" Index=\"0\" Value=\"1\"/>\n"
                        "    <Persist Addr=\"0x20\" Index=\"3\" Value=\"9\"/>\n"
                        "    <Persist Addr=\"0x1002\" Index=\"1\" Value=\"-5\"/>\n"
                        "  </Persistence>\n"
                        "  <Aliases>\n"
                        "    <Alias Group=\"Signals\" Key=\"Input 1\" "
                        "Value=\"Tip &amp; sample\"/>\n"
                        "  </Aliases>\n"
                        "  <Settings>\n"))
        << body.toStdString();
    // Only the end of the settings is compared, because the window has savables of its own that
    // are written before Gain.
    EXPECT_TRUE(
        body.endsWith("    <Setting Name=\"Gain\" Owner=\"Amp\" Value=\"5\"/>\n"
                      "  </Settings>\n"
                      "  <SavePresets/>\n"
                      "</Profile>"))
        << body.toStdString();
    // Unchanged and settings-store values stay out.
    EXPECT_FALSE(body.contains("Offset"));
    EXPECT_FALSE(body.contains("Width=\"7\""));
    EXPECT_FALSE(body.contains("Scope"));

    const QString b = root + "/b.ovp";
    // Saving must not change what the next save writes, so the two files have to match byte for
    // byte.
    window->saveFile(b);
    EXPECT_EQ(read(b), text);
    // The control is gone; what it held stays in the profile.
    QObject::disconnect(control);
    // The handler no longer supplies 0x20, yet the third file still equals the first. The earlier
    // save must therefore have taken the control's value into the profile's own values.
    const QString c = root + "/c.ovp";
    window->saveFile(c);
    EXPECT_EQ(read(c), text);
}

// A setting finds its savable by Owner and Name together, whatever its element is called. Gain of
// Amp gets 8 and then 9 from the element X, so 9 stays. The entry for owner None with the value 4
// matches nothing and must not reach it.
TEST_F(FilesTest, SettingsOfAProfileReachTheirSavablesTheLastOneWinning) {
    startPlain();
    Savable gain(window, "Gain", "Amp", true);
    Savable kept(window, "Offset", "Amp", true);
    kept.setValue(QStringLiteral("2"));
    Savable outside(window, "Width", "Scope", false);
    window->openFile(write("s.ovp", profile("  <Settings>\n"
                                            "    <Setting Owner=\"Amp\" Name=\"Gain\" "
                                            "Value=\"8\"/>\n"
                                            "    <X Owner=\"Amp\" Name=\"Gain\" Value=\"9\"/>\n"
                                            "    <Setting Owner=\"Scope\" Name=\"Width\" "
                                            "Value=\"3\"/>\n"
                                            "    <Setting Owner=\"None\" Name=\"Gain\" "
                                            "Value=\"4\"/>\n"
                                            "  </Settings>\n")));
    EXPECT_EQ(gain.getValue(), "9");
    EXPECT_EQ(kept.getValue(), "2");
    // Not a profile value: only the settings store gives it one.
    EXPECT_EQ(outside.getValue(), "");
    // Without "Settings" nothing changes.
    window->openFile(write("t.ovp", profile("")));
    // Settings are left alone by a profile that has none, unlike the persistent values, which such
    // a profile clears.
    EXPECT_EQ(gain.getValue(), "9");
}

// The key in the settings store is made of the panel's caption, the savable's owner and its name,
// as in "/Main Panel/Scope/Width".
TEST_F(FilesTest, SavablesOfAPanelOutsideProfilesAreStoredUnderItsCaption) {
    startPlain();
    Savable width(window, "Width", "Scope", false);
    width.setValue(7);
    Savable same(window, "Zoom", "Scope", false);
    Savable inProfile(window, "Gain", "Amp", true);
    inProfile.setValue(1);
    Savable frozen(window, "Frozen", "", false);
    frozen.setValue(1);
    Savable elsewhere(window, "Depth", "Scope", false);
    elsewhere.setValue(3);
    QFileInfo info(root + "/main.ovc");
    auto* panel = new Panel(window, "Main Panel", &info, QPixmap(), window->getCentralTabs(),
                            info.filePath());
    // Only savables handed over here belong to the panel. Depth is changed as well but left out of
    // the list, so it must not be stored under this caption.
    panel->setSavables({&width, &same, &inProfile, &frozen});
    window->panelStatus(panel, false, true);
    window->panelStatus(panel, true);
    EXPECT_EQ(setting("/Main Panel/Scope/Width").toString(), "7");
    // An invalid setting means that the key was never written, which differs from a key with an
    // empty value. Zoom was never changed and Gain belongs in a profile, so neither may leave a
    // key.
    EXPECT_FALSE(setting("/Main Panel/Scope/Depth").isValid());  // another panel's
    EXPECT_FALSE(setting("/Main Panel/Scope/Zoom").isValid());
    EXPECT_FALSE(setting("/Main Panel/Amp/Gain").isValid());
    EXPECT_FALSE(setting("/Main Panel//Frozen").isValid());
    delete panel;
}

TEST_F(FilesTest, UnloadingDropsTheConditionsOfPanelsButNotThoseOfTheProduct) {
    startPlain();
    // The QPointers turn null when their conditions are deleted, so the test can ask about them
    // without touching freed memory. The last argument marks whether a condition comes from the
    // product's specification; here it is false for the panel's and true for the product's.
    QPointer<Condition> panelCondition =
        window->makeXmlCondition(QStringLiteral("$1$"), QStringLiteral("p.ovc"), 1, false);
    QPointer<Condition> productCondition =
        window->makeXmlCondition(QStringLiteral("1"), QStringLiteral("lab.qdx"), 1, true);
    ASSERT_TRUE(panelCondition && productCondition);
    QSignalSpy closing(window.data(), &Qtclient::closeDown);
    window->openFile(write("p.ovp", profile("")));
    // closeDown is sent once for the load, although no panel is open at that time.
    EXPECT_EQ(closing.count(), 1);
    EXPECT_FALSE(panelCondition);
    EXPECT_TRUE(productCondition);
}

TEST_F(FilesTest, AFailedWriteLeavesThePreviousFileWholeAndSaysWhy) {
    startPlain();
    const QString path = write("keep.ovp", "old");
    const QString before = window->getCurrentProfilePath();
    // Any file this process writes may hold 64 bytes, far less than a profile;
    // beyond that a write fails instead of raising the signal.
    struct rlimit old {};
    // The old limit is kept in full, and only the soft limit is lowered below. A process may raise
    // its soft limit again up to the hard one, so restoring works without special rights.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write returns an error, and that error is what saveFile has to report.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    window->saveFile(path);
    // The limit and the handler are put back before the first check, so that a failing check,
    // which leaves the test early, cannot leave later tests with 64-byte files.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Error Writing file ");
    const QStringList lines = boxes[0].text.split('\n');
    // The box text has two lines: the path and the reason. The wording of the reason comes from
    // the system, so it only has to be there.
    ASSERT_EQ(lines.size(), 2) << boxes[0].text.toStdString();
    EXPECT_EQ(lines[0], path);
    EXPECT_FALSE(lines[1].isEmpty());
    EXPECT_EQ(read(path), "old");
    // The folder may hold nothing but the old file, so a partly written temporary file left next
    // to it would fail here.
    EXPECT_EQ(QDir(root).entryList(QDir::Files), QStringList{"keep.ovp"});
    EXPECT_EQ(window->getCurrentProfilePath(), before);

    // A folder in its place.
    QDir().mkpath(root + "/folder.ovp");
    // A folder takes this path, so the save cannot put a file there. It must end in a box that
    // starts with the path, as for any other failed write.
    window->saveFile(root + "/folder.ovp");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[1].text.startsWith(root + "/folder.ovp\n")) << boxes[1].text.toStdString();
}

TEST_F(FilesTest, ABrokenProfileChangesNothing) {
    startPlain();
    const QString good = write("good.ovp", profile("  <Persistence>\n"
                                                   "    <Persist Addr=\"7\" Value=\"1\"/>\n"
                                                   "  </Persistence>\n"));
    window->openFile(good);
    QSignalSpy closing(window.data(), &Qtclient::closeDown);
    // The text stops inside a tag, so it cannot be parsed at all. Address 8 differs from the 7 of
    // the good profile, which makes a value taken from the broken file visible in the keys below.
    const QString cut = write("cut.ovp",
                              "<?xml version=\"1.0\"?>\n<Profile>\n"
                              "  <Persistence>\n    <Persist Addr=\"8\"");
    window->openFile(cut);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "I/O Error");
    EXPECT_TRUE(boxes[0].text.startsWith("XML Error: " + cut + " line "))
        << boxes[0].text.toStdString();
    // No closeDown means that the parse error was found before anything of the loaded profile was
    // given up. Its path and its values must both still be there.
    EXPECT_EQ(closing.count(), 0);
    EXPECT_EQ(window->getCurrentProfilePath(), good);
    EXPECT_EQ(window->getProfileValues().keys(), QList<IndexedAddr>{IndexedAddr(7, 0)});
}

TEST_F(FilesTest, AProfileThatFailsHalfWaySwitchesPopupsBackOn) {
    startPlain();
    const QString bad = write("bad.ovp", profile("  <Persistence>\n"
                                                 "    <Persist Addr=\"$nowhere$\"/>\n"
                                                 "  </Persistence>\n"));
    QSignalSpy popups(window.data(), &Qtclient::enablePopups);
    window->openFile(bad);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "I/O Error");
    EXPECT_TRUE(boxes[0].text.startsWith("XML Error: " + bad + " line 4"))
        << boxes[0].text.toStdString();
    // Popups are off while a profile loads, and the way out through an error has to switch them on
    // again too. The signal must come once, not once for the error and again for the end.
    EXPECT_TRUE(PanelDialog::_popupEnabled);
    EXPECT_EQ(popups.count(), 1);
}

TEST_F(FilesTest, DroppedFilesOpenAndTheOpenDialogOpensEveryChosenFileInOrder) {
    startPlain();
    const QString a = write("a.ovp", profile(""));
    const QString b = write("sub/b.ovp", profile(""));

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(a)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    EXPECT_EQ(window->getCurrentProfilePath(), a);
    // The folder of a dropped file is remembered like that of a file chosen in the dialog, and the
    // open dialog below starts there.
    EXPECT_EQ(setting("/lastOpenPath").toString(), root);

    QMimeData text;
    text.setText("a.ovp");
    QDragEnterEvent plain(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // The event is set to ignored first, so that an accepted state afterwards could only come from
    // the window. Plain text is refused even though it looks like a file name.
    plain.ignore();
    QCoreApplication::sendEvent(window, &plain);
    EXPECT_FALSE(plain.isAccepted());

    // The files are given as b and then a, against alphabetical order, so sorting them would show
    // in the result.
    answer = [&](QthModalRequest& r) {
        if (r.kind == QthModalRequest::OpenFiles) r.selectFiles({b, a});
    };
    std::vector<QString> opened;
    // closeDown comes while the old profile is still current, so the list holds the paths being
    // replaced. The dropped a gives way to b, and then b gives way to a, which makes {a, b} with a
    // current at the end.
    auto noting = QObject::connect(window, &Qtclient::closeDown,
                                   [&] { opened.push_back(window->getCurrentProfilePath()); });
    window->openFile();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Open File");
    EXPECT_EQ(boxes[0].text, root);
    EXPECT_EQ(boxes[0].choices,
              (QStringList{"Lab Profiles (*.ovp)", "Lab Panels (*.ovc)", "All Files (*.*)"}));
    // Each profile closes what the one before opened.
    QObject::disconnect(noting);
    EXPECT_EQ(opened, (std::vector<QString>{a, b}));
    EXPECT_EQ(window->getCurrentProfilePath(), a);
    // The folder of the last file opened is kept. Had it been that of the first file, b, this
    // would be the folder "sub".
    EXPECT_EQ(setting("/lastOpenPath").toString(), root);

    // The panel entry shows the same filters, with the one for panels first.
    window->openFilePanel();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].choices,
              (QStringList{"Lab Panels (*.ovc)", "Lab Profiles (*.ovp)", "All Files (*.*)"}));
}

}  // namespace

namespace {

TEST_F(FilesTest, AProfileNamedAsAPanelOfAProfileIsRefusedAndTheLoadingGoesOn) {
    startPlain();
    Savable gain(window, "Gain", "Amp", true);
    const QString path = root + "/self.ovp";
    write("self.ovp", profile("  <Panel File=\"self.ovp\"/>\n"
                              "  <Settings><Setting Owner=\"Amp\" Name=\"Gain\" Value=\"3\"/>"
                              "</Settings>\n"));
    window->openFile(path);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "I/O Error");
    EXPECT_EQ(boxes[0].text.toStdString(),
              ("XML Error: " + path + " line 3: File names a profile, not a panel: self.ovp")
                  .toStdString());
    EXPECT_EQ(gain.getValue(), "3");
    EXPECT_EQ(window->getCurrentProfilePath(), path);
}

}  // namespace

namespace {

// The caption is used both for the panel's name, which the tests read back, and for a label inside
// it. It is not escaped, so it must hold no quotes, ampersands or angle brackets.
std::string panelFile(const std::string& caption) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Panel Name=\"" + caption +
           "\">\n  <Widget Type=\"Label\" Caption=\"" + caption + "\"/>\n</Panel>\n";
}

QStringList captions(Qtclient* window) {
    QStringList c;
    for (const Panel* p : window->getPanels()) c << p->caption;
    return c;
}

TEST_F(FilesTest, AProfileOpensItsPanelsFromItsFolderAsMainPanelsDetachedWhenSized) {
    startPlain();
    write("F/a.ovc", panelFile("Alpha"));
    write("F/b.ovc", panelFile("Beta"));
    write("F/open.ovc", panelFile("Open"));
    window->openFile(root + "/F/open.ovc");
    ASSERT_EQ(captions(window), QStringList{"Open"});
    // The bare file names are resolved in the profile's folder F. Alpha has no size and stays in
    // the window. Beta has one and becomes a window of its own, its width being the formula 100 +
    // 140 = 240.
    const QString p = write("F/p.ovp", profile("  <Panel File=\"a.ovc\"/>\n"
                                               "  <Panel File=\"b.ovc\" DfltDGroup=\"0\" X=\"-1\" "
                                               "Y=\"-1\" Width=\"$+(100, 140)$\" Height=\"130\"/>\n"
                                               "  <Panel File=\"\"/>\n"));
    window->openFile(p);
    // The panel open before is gone; an entry without a file is passed over.
    ASSERT_TRUE(guitest::waitUntil([&] { return captions(window).size() == 2; }));
    EXPECT_EQ(captions(window), (QStringList{"Alpha", "Beta"}));
    EXPECT_TRUE(boxes.empty());
    Panel* a = window->getPanels()[0];
    Panel* b = window->getPanels()[1];
    EXPECT_TRUE(a->mainPanel && b->mainPanel);
    EXPECT_TRUE(a->home);
    // -1 is the value without a DfltDGroup attribute; 0 is a real group and must stay distinct
    // from it.
    EXPECT_EQ(a->dataGroup, -1);
    EXPECT_FALSE(b->home);
    EXPECT_EQ(b->dataGroup, 0);
    EXPECT_EQ(b->size(), QSize(240, 130));

    const QString saved = root + "/saved.ovp";
    window->saveFile(saved);
    const QString text = QString::fromLatin1(read(saved));
    EXPECT_TRUE(text.contains("  <Panel File=\"" + root + "/F/a.ovc\"/>\n")) << text.toStdString();
    // The saved profile names its panels by full path, so it can be kept in another folder. The
    // path is escaped because a dot or other special character in it would act as part of the
    // pattern. The place of the window is left open.
    const QRegularExpression detached("  <Panel DfltDGroup=\"0\" File=\"" +
                                      QRegularExpression::escape(root) +
                                      "/F/b.ovc\" Height=\"130\" Width=\"240\" X=\"-?\\d+\" "
                                      "Y=\"-?\\d+\"/>\n");
    EXPECT_TRUE(detached.match(text).hasMatch()) << text.toStdString();
}

// Load Panel and Load Profile: a file that was read but does not parse says so
// with its file and line; only one that cannot be read is an I/O error. Nothing
// open is closed either way.
TEST_F(FilesTest, AFileThatDoesNotParseIsAnXmlErrorAndOnlyAnUnreadableOneAnIOError) {
    startPlain();
    write("open.ovc", panelFile("Open"));
    ASSERT_TRUE(window->openFile(root + "/open.ovc"));
    QSignalSpy closing(window.data(), &Qtclient::closeDown);
    // Tells how the file is made before it is opened: written with the text, not made at all, made
    // as a folder, or written and then stripped of its permissions.
    enum Make { Text, Nothing, Folder, NoPermission };
    struct Case {
        const char* what;
        Make make;
        std::string text;
        QString box;  // @: the file's path; ending in a blank: the start of the text
    };
    const std::vector<Case> cases = {
        {"broken XML", Text, "<?xml version=\"1.0\"?>\n<Panel Name=\"x\"\n",
         "XML Error: @ line 2: "},
        {"not XML", Text, "gain 3\noffset 4\n", "XML Error: @ line 1: Root element expected"},
        {"not XML after a declaration and a comment", Text,
         "<?xml version=\"1.0\"?>\n<!-- two\nlines -->\ngain 3\n",
         "XML Error: @ line 4: Root element expected"},
        {"empty", Text, "", "XML Error: @ line 1: Empty document"},
        {"only blank lines", Text, "\n\n", "XML Error: @ line 3: Empty document"},
        {"missing", Nothing, "", "I/O error: Can't open file\n@\nfor reading"},
        {"a folder", Folder, "", "I/O error: Can't open file\n@\nfor reading"},
        {"not readable", NoPermission, "<Panel/>", "I/O error: Can't open file\n@\nfor reading"},
    };
    int n = 0;
    for (const char* suffix : {"ovc", "ovp"}) {
        const bool profileFile = std::string(suffix) == "ovp";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " ." + suffix);
            // Reading as root ignores the permission bits.
            if (c.make == NoPermission && geteuid() == 0) continue;
            // The running number gives every round a path of its own, so a file or folder of an
            // earlier case is never in the way.
            const QString path = root + QStringLiteral("/f%1.").arg(++n) + suffix;
            if (c.make == Text || c.make == NoPermission) write(path, c.text);
            if (c.make == Folder) QDir().mkpath(path);
            if (c.make == NoPermission) QFile::setPermissions(path, QFileDevice::Permissions());
            answer = [&](QthModalRequest& r) {
                if (r.kind == QthModalRequest::OpenFiles) r.selectFiles({path});
            };
            boxes.clear();
            if (profileFile)
                window->openFile();  // Load Profile ...
            else
                window->openFilePanel();  // Load Panel ...
            // The open dialog counts as the first box, and the error is the second.
            ASSERT_EQ(boxes.size(), 2u);
            EXPECT_EQ(boxes[1].title, "I/O Error");
            // A pattern that ends in a blank leaves the parser's own wording open, and only the
            // start is compared. The others must match to the last character.
            const QString want = QString(c.box).replace(QLatin1Char('@'), path);
            if (want.endsWith(QLatin1Char(' ')))
                EXPECT_TRUE(boxes[1].text.startsWith(want)) << boxes[1].text.toStdString();
            else
                EXPECT_EQ(boxes[1].text.toStdString(), want.toStdString());
            EXPECT_EQ(captions(window), QStringList{"Open"});
        }
    }
    // The responder holds a reference to the path of a finished round, so it is removed before
    // anything else could open a dialog.
    answer = nullptr;
    EXPECT_EQ(closing.count(), 0);
    EXPECT_TRUE(window->getCurrentProfilePath().isEmpty());
}

// Every panel a profile names is read before the open panels close for it, so a
// profile that cannot load whole leaves the panels and the window as they were.
TEST_F(FilesTest, AProfileNamingAPanelThatCannotBeReadLeavesTheOpenPanelsAndTheWindow) {
    startPlain();
    write("F/a.ovc", panelFile("Alpha"));
    write("F/notes.ovc", "gain 3\n");
    write("open.ovc", panelFile("Open"));
    ASSERT_TRUE(window->openFile(root + "/open.ovc"));
    // A size of the user's, which the window would lose to its empty size if the
    // panel closed.
    guitest::waitUntil([] { return false; }, 100);
    window->resize(640, 380);
    // The condition is never true, so this simply runs the event loop for 100 ms and lets pending
    // layout work finish before the size is taken.
    guitest::waitUntil([] { return false; }, 100);
    const QSize before = window->size();
    ASSERT_EQ(before, QSize(640, 380));
    QSignalSpy closing(window.data(), &Qtclient::closeDown);
    struct Case {
        const char* file;
        QString box;  // @: the profile's path, F: its folder
    };
    const std::vector<Case> cases = {
        {"missing.ovc", "I/O error: Can't open file\nmissing.ovc\nfor reading\nnamed in @ line 4"},
        {"notes.ovc", "XML Error: F/notes.ovc line 1: Root element expected\nnamed in @ line 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString p = write("F/p.ovp", profile("  <Panel File=\"a.ovc\"/>\n  <Panel File=\"" +
                                                       std::string(c.file) + "\"/>\n",
                                                   "Width=\"900\" Height=\"600\""));
        boxes.clear();
        window->openFile(p);
        guitest::waitUntil([] { return false; }, 100);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, "I/O Error");
        // The order matters. The profile's path itself contains "F/", so putting it in first would
        // let the other replacement change it as well.
        const QString want =
            QString(c.box).replace("F/", root + "/F/").replace(QLatin1Char('@'), p);
        EXPECT_EQ(boxes[0].text.toStdString(), want.toStdString());
        EXPECT_EQ(closing.count(), 0);
        EXPECT_EQ(captions(window), QStringList{"Open"});
        EXPECT_EQ(window->size(), before);
        EXPECT_TRUE(window->getCurrentProfilePath().isEmpty());
    }
    EXPECT_TRUE(guitest::saveScreenshot(window, "profile-with-missing-panel-refused"));
}

TEST_F(FilesTest, APanelFileLookedForElsewhereComesFromTheProfilesFolder) {
    startPlain();
    window->openFile(write("F/p.ovp", profile("")));
    write("F/x.ovc", panelFile("Beside the profile"));
    const QString named = write("G/x.ovc", panelFile("Named"));
    // The named file exists in G, yet the one with the same name beside the loaded profile wins.
    // The two captions tell which was read.
    Panel* found = window->openFile(named, true);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->caption, "Beside the profile");
    Panel* asNamed = window->openFile(named, false);
    ASSERT_TRUE(asNamed);
    EXPECT_EQ(asNamed->caption, "Named");
    // Without a file of that name beside the profile, the named one.
    Panel* only = window->openFile(write("G/y.ovc", panelFile("Only")), true);
    ASSERT_TRUE(only);
    EXPECT_EQ(only->caption, "Only");
}

TEST_F(FilesTest, APanelFileOpensBesideTheOthersAndOnlyAProfileReplacesThem) {
    startPlain();
    window->openFile(write("a.ovc", panelFile("Alpha")));
    // Not a profile: the name is the panel element's.
    Panel* lower = window->openFile(write("lower.ovp", "<profile Name=\"Lower\"/>"));
    ASSERT_TRUE(lower);
    EXPECT_EQ(captions(window), (QStringList{"Alpha", "Lower"}));
    EXPECT_FALSE(lower->mainPanel);
    EXPECT_TRUE(window->getCurrentProfilePath().isEmpty());

    // A broken profile closes nothing.
    window->openFile(write("cut.ovp", "<Profile>\n<Panel File=\"a.ovc\">\n"));
    EXPECT_EQ(boxes.size(), 1u);
    // Gives a deferred close the time to happen, so that the check below does not pass merely
    // because it came too early.
    guitest::waitUntil([] { return false; }, 50);
    EXPECT_EQ(captions(window), (QStringList{"Alpha", "Lower"}));
}

TEST_F(FilesTest, APanelClosedByAProfileHasStoredItsValuesWhenTheProfilesPanelsAreBuilt) {
    startPlain();
    Panel* panel = window->openFile(write("a.ovc", panelFile("Alpha")));
    ASSERT_TRUE(panel);
    auto* zoom = new Savable(panel, "Zoom", "Scope", false);
    panel->setSavables({zoom});
    zoom->setValue(4);
    window->openFile(write("p.ovp", profile("")));
    // Read straight after openFile returns, without waiting for events: the value must be stored
    // by then, because a panel of the new profile with the same caption would read the same key.
    EXPECT_EQ(setting("/Alpha/Scope/Zoom").toString(), "4");
    EXPECT_TRUE(window->getPanels().isEmpty());
}

// Stored profiles and the loader rely on these bytes: every kind of element,
// escapes, Latin-1 and a character outside it, and empty lists. The text is also
// the indented document of the profile tree, whichever way it is written.
TEST_F(FilesTest, ASavedProfileHoldsExactlyTheBytesOfItsIndentedTree) {
    startPlain();
    // Saves to the path and compares the whole file with a text built from the window's present
    // geometry and the given body. The same bytes must also come from writing the tree of toXml,
    // so the two ways of writing cannot drift apart.
    const auto check = [&](const QString& path, const std::string& body) {
        window->saveFile(path);
        ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
        // The size is that of the window without its frame, while X and Y are those of the frame.
        // Mixing them up would go unnoticed where windows have no frame. The file has no line end
        // after the last tag.
        const QRect frame = window->frameGeometry();
        const std::string expected =
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Profile Height=\"" +
            std::to_string(window->height()) + "\" Width=\"" + std::to_string(window->width()) +
            "\" X=\"" + std::to_string(frame.x()) + "\" Y=\"" + std::to_string(frame.y()) +
            "\">\n" + body + "</Profile>";
        const QByteArray saved = read(path);
        EXPECT_EQ(saved.toStdString(), expected);
        Doc tree;
        tree.setChild(window->toXml());
        EXPECT_EQ(tree.write(true), saved.toStdString());
    };

    // The window's own savables: the channel dialog's snapshot names and the
    // preset dialog's file number.
    std::string own;
    // These settings are written before those of the test, in this order, and appear in both saved
    // files. A new profile value in the window itself has to be added here.
    for (int c = 0; c < 8; ++c)
        own += "    <Setting Name=\"SnapshotName\" Owner=\"Channel_" + std::to_string(c) +
               "\" Value=\"Channel_" + std::to_string(c) + "\"/>\n";
    own +=
        "    <Setting Name=\"SnapshotName\" Owner=\"Parameters\" Value=\"Parameters\"/>\n"
        "    <Setting Name=\"FileNo\" Owner=\"DGroup_0\" Value=\"0\"/>\n";
    // Without entries the lists are still written, as empty elements.
    check(root + "/empty.ovp",
          "  <Persistence/>\n"
          "  <Aliases/>\n"
          "  <Settings>\n" +
              own +
              "  </Settings>\n"
              "  <SavePresets/>\n");

    write("F/a.ovc", panelFile("Alpha"));
    write("F/b.ovc", panelFile("Beta"));
    // The values sit at the limits: the smallest and largest 32-bit integers, the address -1 and
    // the index 65535. The file is declared as ISO-8859-1, so \xe9 is a single byte in it and not
    // UTF-8.
    window->openFile(
        write("F/in.ovp",
              profile("  <Panel File=\"a.ovc\"/>\n"
                      "  <Panel File=\"b.ovc\" DfltDGroup=\"0\" X=\"-1\" Y=\"-1\" Width=\"240\" "
                      "Height=\"130\"/>\n"
                      "  <Persistence>\n"
                      "    <Persist Addr=\"$+(4096, 2)$\" Index=\"1\" Value=\"-5\"/>\n"
                      "    <Persist Addr=\"0xffffffff\" Index=\"0\" Value=\"-2147483648\"/>\n"
                      "    <Persist Addr=\"0x7fffffff\" Index=\"65535\" Value=\"2147483647\"/>\n"
                      "  </Persistence>\n"
                      "  <Aliases><Alias Key=\"Input 1\" Value=\"Tip &amp; &lt;sample&gt; "
                      "&quot;\xe9&quot;\" Group=\"Signals\"/></Aliases>\n"
                      "  <SavePresets><Preset Index=\"0\" Name=\"A &amp; B\" DGroups=\"0\" "
                      "FileNo=\"3\"/></SavePresets>\n")));
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    ASSERT_EQ(window->getPanels().size(), 2);
    Savable gain(window, "Gain", "Amp", true);
    gain.setValue(QString::fromLatin1("5 < 6 & \"x\" > \xe9"));
    Savable unit(window, "Unit", QString::fromLatin1("Sch\xfctz"), true);
    // The euro sign has no place in ISO-8859-1. It has to be written as the character reference
    // &#8364;, its code point 0x20AC in decimal, while the u umlaut in the owner stays one byte.
    unit.setValue(QString::fromUtf8("10 \xe2\x82\xac"));
    Savable unchanged(window, "Offset", "Amp", true);
    Savable stored(window, "Width", "Scope", false);
    stored.setValue(7);
    // The first entry has the same key as a loaded one, since 4096 + 2 is 0x1002, and its 9 must
    // replace the -5 of the file. The second adds address 0, which is a valid address and sorts
    // between -1 and 0x1002.
    auto control = QObject::connect(window, &Qtclient::reqCurrentVal, [](IdValueMap& m, bool) {
        m[IndexedAddr(0x1002, 1)] = DVal(9, QStringLiteral("nine"), true);
        m[IndexedAddr(0, 0)] = DVal(0, QString(), true);
    });
    // The place of the detached panel is taken from its frame, as for the main window, and read
    // before the save because the platform may have moved it.
    const QRect detached = window->getPanels()[1]->frameGeometry();
    check(root + "/full.ovp",
          "  <Panel File=\"" + root.toStdString() +
              "/F/a.ovc\"/>\n"
              "  <Panel DfltDGroup=\"0\" File=\"" +
              root.toStdString() + "/F/b.ovc\" Height=\"130\" Width=\"240\" X=\"" +
              std::to_string(detached.x()) + "\" Y=\"" + std::to_string(detached.y()) +
              "\"/>\n"
              "  <Persistence>\n"
              "    <Persist Addr=\"0xffffffff\" Index=\"0\" Value=\"-2147483648\"/>\n"
              "    <Persist Addr=\"0x0\" Index=\"0\" Value=\"0\"/>\n"
              "    <Persist Addr=\"0x1002\" Index=\"1\" Value=\"9\"/>\n"
              "    <Persist Addr=\"0x7fffffff\" Index=\"65535\" Value=\"2147483647\"/>\n"
              "  </Persistence>\n"
              "  <Aliases>\n"
              "    <Alias Group=\"Signals\" Key=\"Input 1\" Value=\"Tip &amp; &lt;sample&gt; "
              "&quot;\xe9&quot;\"/>\n"
              "  </Aliases>\n"
              "  <Settings>\n" +
              own +
              "    <Setting Name=\"Gain\" Owner=\"Amp\" Value=\"5 &lt; 6 &amp; &quot;x&quot; "
              "&gt; \xe9\"/>\n"
              "    <Setting Name=\"Unit\" Owner=\"Sch\xfctz\" Value=\"10 &#8364;\"/>\n"
              "  </Settings>\n"
              "  <SavePresets>\n"
              "    <Preset DGroups=\"0\" FileNo=\"3\" Index=\"0\" Name=\"A &amp; B\"/>\n"
              "  </SavePresets>\n");
    QObject::disconnect(control);
}

}  // namespace

namespace {

TEST_F(FilesTest, AProfilePlacesAndSizesTheWindow) {
    writeSpec(spec(fake.port()));
    const QString p = write("p.ovp", profile("", "X=\"40\" Y=\"30\" Width=\"720\" Height=\"420\""));
    // Here the size comes from a profile named at the start, the first of three ways tested. The
    // place is given too, but only the size is checked, after the events have settled.
    start({p});
    guitest::waitUntil([] { return false; }, 100);
    EXPECT_EQ(window->size(), QSize(720, 420));
    // Closing the panels open before shrinks the window; the profile's size comes
    // after that.
    window->openFile(write("a.ovc", panelFile("Alpha")));
    write("view.ovc", "<Panel Name=\"V\"><View><Plugin Type=\"Text Display\"/></View></Panel>");
    // A size unlike the profile's, so that 720 by 420 afterwards can only come from the new
    // profile.
    window->resize(500, 300);
    window->openFile(
        write("v.ovp", profile("  <Panel File=\"view.ovc\"/>\n", "Width=\"720\" Height=\"420\"")));
    guitest::waitUntil([] { return false; }, 100);
    EXPECT_EQ(window->size(), QSize(720, 420));
    // Without them the window keeps the size it takes without panels.
    window->openFile(write("q.ovp", profile("", "Width=\"0\" Height=\"500\"")));
    guitest::waitUntil([] { return false; }, 100);
    EXPECT_EQ(window->size(), QSize(600, 350));
}

}  // namespace

// Presets of a profile reach the selector and are saved back byte for byte, Latin-1 included.
TEST_F(FilesTest, PresetsComeWithTheProfileAndGoBackIntoIt) {
    startPlain();
    // \xdf is the one ISO-8859-1 byte for the sharp s. It becomes U+00DF in the names and has to
    // return to that single byte in the saved file.
    window->openFile(write(
        "pr.ovp", profile("  <SavePresets>\n"
                          "    <Preset DGroups=\"0\" FileNo=\"4\" Index=\"0\" Name=\"Ma\xdf\"/>\n"
                          "    <Preset DGroups=\"0:1\" FileNo=\"0\" Index=\"1\" Name=\"Second\"/>\n"
                          "  </SavePresets>\n")));
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    auto* presets = window->findChild<PresetWidget*>();
    ASSERT_TRUE(presets);
    EXPECT_EQ(presets->getPresetNames(), (QStringList{QString::fromUtf8("Ma\u00df"), "Second"}));
    QComboBox* selector = nullptr;
    // The window may hold several combo boxes, so the selector is picked out by its tool tip. A
    // changed tool tip makes the check below fail.
    for (QComboBox* c : window->findChildren<QComboBox*>())
        if (c->toolTip() == "Select active snapshot preset") selector = c;
    ASSERT_TRUE(selector);
    EXPECT_EQ(selector->count(), 2);
    EXPECT_EQ(selector->itemText(0), QString::fromUtf8("Ma\u00df"));
    const QString a = root + "/a.ovp";
    window->saveFile(a);
    const QByteArray text = read(a);
    // The attributes are in alphabetical order in both files, so the saved section can be compared
    // as one block, including the group list "0:1".
    EXPECT_TRUE(
        text.contains("  <SavePresets>\n"
                      "    <Preset DGroups=\"0\" FileNo=\"4\" Index=\"0\" Name=\"Ma\xdf\"/>\n"
                      "    <Preset DGroups=\"0:1\" FileNo=\"0\" Index=\"1\" Name=\"Second\"/>\n"
                      "  </SavePresets>\n"))
        << text.toStdString();
}

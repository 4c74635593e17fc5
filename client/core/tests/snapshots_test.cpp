// The main window's parameter snapshot: the text it builds from the values the
// open controls report, the file it writes beside the display snapshots, on the
// GUI thread and on a snapshot manager's thread, and the parameter lines it
// gives display plug-ins.

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QWindow>

#include "client/channels/presetwidget.h"
#include "client/controls/control.h"
#include "client/core/paramsnapshot.h"
#include "client/core/tests/windowfixture.h"
#include "client/core/tracewindow.h"
#include "client/panels/vstring.h"
#include "display/framework/snapshotmgr.h"
#include "util/evaluator.h"

namespace {

using windowtest::spec;

// Stands for the controls of open panels: answers the window's request for the
// current values with what the test put in.
class Values : public Control {
public:
    Values() : Control(nullptr, QString()) {}
    // A second value for the same address and index replaces the first.
    void set(int address, int index, int value, const QString& text = QString()) {
        map.insert(IndexedAddr(address, index), DVal(value, text, true));
    }
    // Adds to what is already in the map, as several controls would. The count lets tests check
    // how often, or whether, the window asked at all.
    void saveCurrentVal(IdValueMap& out, bool includeNonPersistent) override {
        ++requests;
        EXPECT_TRUE(includeNonPersistent);
        for (auto it = map.cbegin(); it != map.cend(); ++it) out.insert(it.key(), it.value());
    }
    IdValueMap map;
    int requests = 0;
};

// Pads the label with its colon to 32 columns: "Z Out:" gets 26 blanks. A longer one is not cut,
// so "Dual Pass Alt. Crosslink 1 Enable:" with its 34 characters is followed directly by the
// value.
QString labelled(const QString& label, const QString& rest) {
    return (label + QLatin1Char(':')).leftJustified(32) + rest;
}

class SnapshotTest : public windowtest::WindowTest {
protected:
    // The window has to exist before its request can be connected, so values are put in after this
    // call. An empty gui gives a product without parameter snapshots.
    void startWith(const std::string& gui = "ParameterSnapshot=\"1\"") {
        writeSpec(spec(fake.port(), std::string(), gui));
        start();
        QObject::connect(window.data(), &Qtclient::reqCurrentVal, &values,
                         &Control::saveCurrentVal);
    }
    TraceWindow* commentWindow() {
        // Found by the start of its title, as the window has other TraceWindows as well. Null if
        // there is none.
        for (TraceWindow* w : window->findChildren<TraceWindow*>())
            if (w->windowTitle().startsWith("Snapshot Comment")) return w;
        return nullptr;
    }
    void setComment(const QString& text) {
        TraceWindow* w = commentWindow();
        ASSERT_TRUE(w);
        w->textView()->setPlainText(text);
    }
    QString folder() {
        // Creates the folder when needed, so a test that wants a failing write has to name a
        // subfolder that is not there.
        const QString f = root + "/snapshots";
        QDir().mkpath(f);
        return f;
    }

    // Connected as a receiver; Qt drops the connection when it is destroyed, which happens before
    // the base fixture's members go.
    Values values;
};

TEST_F(SnapshotTest, EachEntryShowsItsLabelAndItsValueAsTheTableSays) {
    startWith();
    // Supplies the captions for the "Input Signal" entry: value 1 is shown as "In B".
    window->getVStringManager()->findVString("SignalNames")->setText(0, "In A=0:In B=1");
    struct Case {
        int address, index, value;
        QString shown;     // the control's own text
        QString expected;  // the whole text
    };
    // For 4096, 12345 is divided by 100 and rounded to four digits, giving 123.5 nm; for 4149 it
    // is divided by 1000 and keeps all its digits, 12.345 nm. Indexes count from 0 where the
    // labels count from 1, so index 2 is ADC3 and index 3 is DAC 4. Captioned values have no unit,
    // which leaves a blank before the line break. A doubled line break is an entry that sets a gap
    // behind itself.
    const std::vector<Case> cases = {
        {4096, 0, 12345, "", labelled("Scan Range X", "123.5 nm\n")},
        {4149, 0, 12345, "", labelled("Z Out", "12.345 nm\n")},
        {24, 0, 16384, "", labelled("Scan Rotation", "90 deg\n")},
        // Captions counted from 0, a value without caption, the signal names.
        {96, 0, 1, "", labelled("Z Control", "on \n")},
        {96, 0, 7, "", labelled("Z Control", "? \n")},
        {98, 0, 1, "", labelled("Input Signal", "In B \n")},
        {4164, 2, 6, "", labelled("ADC3 Ext. Transfer Fct Unit", "uV \n")},
        {4164, 2, 34, "", labelled("ADC3 Ext. Transfer Fct Unit", "uW \n")},
        {127, 0, 9, "", labelled("Z Feedback Ts", "1.28ms \n")},
        // Divisor 0 shows the control's text, 1 the raw integer.
        {99, 0, 812, "1.25 V", labelled("Regulator Setpoint", "1.25 V \n")},
        {29, 0, -512, "", labelled("Scan Lines", "-512 \n")},
        {4098, 0, 100, "", labelled("Scan Speed", "1 nm/s\n\n")},
        {128, 3, 32767, "", labelled("DAC 4", "10 V\n\n")},
        // A label too long for its column runs on without blanks.
        {553, 0, 1, "", "Dual Pass Alt. Crosslink 1 Enable:on \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        // With a single value in the map the whole text is that one entry, so the comparison also
        // proves that entries without a value print nothing.
        values.map.clear();
        values.set(c.address, c.index, c.value, c.shown);
        EXPECT_EQ(window->snapshotParams(), c.expected);
    }
}

TEST_F(SnapshotTest, EntriesFollowTheTableOrderAndAJoinedEntryEndsThePreviousLine) {
    startWith();
    // An alias of a label shows in its place.
    window->getVStringManager()->constructStaticVString("Position X", "Scan Position X");
    // Put in on purpose in another order than the one expected, in which 749 comes before 4096.
    values.set(4096, 0, 100000);
    values.set(749, 0, -250);
    values.set(244, 0, 12340);
    values.set(4178, 0, 5);
    values.set(4263, 0, 2000);
    // The setpoint line is made from two values: 12340 at 244 gives "1.234", and 5 at 4178 is
    // joined to it as the caption "mV". The joined entry brings the line end and the gap.
    EXPECT_EQ(window->snapshotParams(), labelled("Position X", "-2.5 nm\n") +
                                            labelled("Scan Range X", "1000 nm\n") +
                                            labelled("Amp. Control I", "2 Hz\n") +
                                            labelled("Amp. Control Setpoint", "1.234 mV \n\n"));
}

TEST_F(SnapshotTest, AJoinedEntryWhoseSetpointIsMissingJoinsTheLineBefore) {
    startWith();
    values.set(4261, 0, 3000000);
    values.set(4179, 0, 2);
    // 2 at 4179 stands for "nm". With no setpoint to join, it takes the line break off the entry
    // before and lands directly behind "3 Hz".
    EXPECT_EQ(window->snapshotParams(), labelled("Frq. Control I", "3 Hznm \n\n"));
}

TEST_F(SnapshotTest, TheCommentFollowsTheValuesAndNeverStandsAlone) {
    startWith();
    setComment("tip 4, fresh sample");
    EXPECT_EQ(window->snapshotParams(), "\nUser Comment:\n\ntip 4, fresh sample\n");
    values.set(29, 0, 256);
    EXPECT_EQ(window->snapshotParams(),
              labelled("Scan Lines", "256 \n") + "\nUser Comment:\n\ntip 4, fresh sample\n");

    // Switches the snapshot off at run time although the product has it; the comment does not
    // appear either, and no file is made.
    window->getInitParams()->snapshotPmap = false;
    EXPECT_EQ(window->snapshotParams(), "");
    EXPECT_FALSE(window->saveSnapshot(folder() + "/off", 0, nullptr, nullptr));
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files).isEmpty());
    // Only the two calls before the switch asked the controls; a snapshot that is off returns
    // without asking.
    EXPECT_EQ(values.requests, 2);
}

TEST_F(SnapshotTest, AProductWithoutParameterSnapshotsWritesNone) {
    startWith("");
    values.set(29, 0, 256);
    setComment("kept");
    EXPECT_EQ(window->snapshotParams(), "");
    QString message;
    // False with an empty message means that there was nothing to write. A write that failed
    // returns false too, but fills the message.
    EXPECT_FALSE(window->saveSnapshot(folder() + "/none", 0, nullptr, &message));
    EXPECT_TRUE(message.isEmpty());
    EXPECT_EQ(values.requests, 0);
}

TEST_F(SnapshotTest, TheFileHasItsHeaderThenTheTextAndTakesTheNextFreeName) {
    startWith();
    values.set(4096, 0, 12345);
    // The literal is split because a hex escape takes in every hex digit that follows: "\x9fe"
    // would be read as one number.
    setComment(
        QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                          "e"));
    const QString base = folder() + "/name";
    // The file's time has whole seconds only, so it may lie up to a second before the moment of
    // the call.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    QString message;
    ASSERT_TRUE(window->saveSnapshot(base, 0, nullptr, &message));
    EXPECT_TRUE(message.isEmpty());
    // The same base name again: the first file is left alone and the text goes to "name[1].txt".
    ASSERT_TRUE(window->saveSnapshot(base, 0, nullptr, &message));
    const QString first = QDir::toNativeSeparators(base + ".txt");
    const QString second = QDir::toNativeSeparators(base + "[1].txt");
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), (QStringList{"name.txt", "name[1].txt"}));

    const QByteArray bytes = read(second);
    const QString text = QString::fromLatin1(bytes);
    const QStringList lines = text.split('\n');
    // Guards the indexed lines below.
    ASSERT_GE(lines.size(), 8);
    EXPECT_EQ(lines[0], "Lab Parameter Snapshot");
    EXPECT_EQ(lines[1], "");
    ASSERT_TRUE(lines[2].startsWith(QString("Date:").leftJustified(32)));
    const QDateTime when = QDateTime::fromString(lines[2].mid(32), "yyyy-MM-ddTHH:mm:ss");
    EXPECT_TRUE(when.isValid()) << lines[2].toStdString();
    EXPECT_GE(when, before);
    EXPECT_LE(when, QDateTime::currentDateTime());
    // The header names the file really written, with its number, not the name that was asked for.
    EXPECT_EQ(lines[3], QString("Written to:").leftJustified(32) + second);
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], QString("Marlo Version:").leftJustified(32) + "1.0.0");
    EXPECT_EQ(lines[6], "");
    EXPECT_TRUE(text.endsWith(QString("\n\n") + labelled("Scan Range X", "123.5 nm\n") +
                              "\nUser Comment:\n\n" +
                              QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                                                "e") +
                              "\n"));
    // Latin-1: one byte per character.
    EXPECT_TRUE(
        bytes.endsWith("Gr\xfc\xdf"
                       "e\n"));
    EXPECT_TRUE(read(first).contains("Written to:"));
}

TEST_F(SnapshotTest, ANameOutsideLatin1ReachesTheFileSystemWhole) {
    startWith();
    values.set(29, 0, 1);
    // A Greek capital omega, which Latin-1 cannot hold. The file's content is limited to Latin-1,
    // its name is not.
    const QString name = QString::fromUtf8("\xce\xa9-probe");
    ASSERT_TRUE(window->saveSnapshot(folder() + "/" + name, 0, nullptr, nullptr));
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{name + ".txt"});
}

TEST_F(SnapshotTest, ASnapshotThatCannotBeWrittenSaysWhichFile) {
    startWith();
    values.set(29, 0, 1);
    QString message;
    // The folder "gone" is never created, and saving does not create it either.
    const QString missing = folder() + "/gone/name";
    EXPECT_FALSE(window->saveSnapshot(missing, 0, nullptr, &message));
    EXPECT_EQ(message,
              "Cannot write parameter snapshot " + QDir::toNativeSeparators(missing + ".txt"));

    // Every numbered name taken: nothing is overwritten.
    const QString base = folder() + "/full";
    write(base + ".txt", "kept");
    // Together with the plain name these are all the names that are tried, up to "[999]".
    for (int k = 1; k <= 999; ++k) write(base + QString("[%1].txt").arg(k), "kept");
    message.clear();
    EXPECT_FALSE(window->saveSnapshot(base, 0, nullptr, &message));
    // Here the message gives the base without ".txt", since no single file can be named.
    EXPECT_EQ(message, "Cannot write parameter snapshot " + base);
    EXPECT_EQ(read(base + "[999].txt"), "kept");
}

TEST_F(SnapshotTest, AManagerSavesFromItsCopyOnItsThreadAndReportsAFailureAsAWarning) {
    startWith();
    values.set(4149, 0, 12345);
    bool background = true;
    QString format = "png", path = folder();
    bool off = false;
    int margin = 4;
    // Holds pointers to the locals above, which must therefore outlive the manager; declaring them
    // before it sees to that.
    GPlugin::PrefData prefs{&format, &path, &off, &off, &off, &off, &background, &margin, &margin};
    SnapshotMgr manager("Parameters", &prefs, window, -1, nullptr);
    manager.setName("Parameters");
    // The file name comes from these fields: prefix "P", number 7 padded to three digits and the
    // name make "P_007-Parameters.txt".
    auto descriptor = [&](const QString& where) {
        return SnapshotMgr::ActionDescriptor{SnapshotMgr::TrgRequest,
                                             SnapshotMgr::TrgNone,
                                             SnapshotMgr::ActStoreOnce,
                                             where,
                                             "Parameters",
                                             "P",
                                             7,
                                             1,
                                             nullptr};
    };
    ASSERT_TRUE(manager.makeSnapshot(descriptor(folder())));
    // The text was taken when the snapshot was asked for.
    values.map.clear();
    const QString file = folder() + "/P_007-Parameters.txt";
    // The save runs on a thread of its own, so the file may be read only when none is running any
    // more.
    ASSERT_TRUE(guitest::waitUntil([&] { return manager.runningSaves() == 0; }));
    EXPECT_TRUE(QString::fromLatin1(read(file)).endsWith(labelled("Z Out", "12.345 nm\n")));

    values.set(4149, 0, 12345);
    MsgBox* box = window->getMsgDialog()->getMsgBox();
    // The box may already hold messages, so the new one is found by counting from here.
    const int before = box->getLines().size();
    // True although the folder is missing: the snapshot was accepted, and the write fails only
    // later on the thread. The failure arrives as one line in the message box.
    EXPECT_TRUE(manager.makeSnapshot(descriptor(folder() + "/gone")));
    ASSERT_TRUE(guitest::waitUntil([&] { return box->getLines().size() == before + 1; }));
    EXPECT_TRUE(window->getMsgDialog()->isVisible());
    EXPECT_EQ(box->getLines().last()->getText(),
              "Cannot write parameter snapshot " +
                  QDir::toNativeSeparators(folder() + "/gone/P_007-Parameters.txt"));
}

TEST_F(SnapshotTest, APresetSnapshotWritesTheParametersBesideTheDataFiles) {
    // Has to be stored before start(), as the window is created there.
    setSetting("/imagePath", folder());
    std::string text = spec(fake.port(), std::string(), "ParameterSnapshot=\"1\"");
    const std::string group = "<Group Name=\"Stream\" Id=\"0\" Trigger=\"0\"";
    // The group's opening text must occur in the specification exactly as above; otherwise find()
    // returns npos and replace() throws.
    text.replace(text.find(group), group.size(), group + " Properties=\"StoreFrame\"");
    writeSpec(text);
    start();
    // Connected by hand, because startWith() would have written the unchanged specification.
    QObject::connect(window.data(), &Qtclient::reqCurrentVal, &values, &Control::saveCurrentVal);
    values.set(4096, 0, 12345);
    auto* presets = window->findChild<PresetWidget*>();
    ASSERT_TRUE(presets);
    presets->addPreset("Quick", 1, -1, {{0, -1}});
    QAction* snapshot = nullptr;
    for (QAction* a : window->findChildren<QAction*>())
        if (a->text() == "Preset Snapshot") snapshot = a;
    ASSERT_TRUE(snapshot);
    ASSERT_TRUE(snapshot->isEnabled());
    snapshot->trigger();
    QStringList written;
    const QString last = labelled("Scan Range X", "123.5 nm\n");
    // Reads written[0], so it may be called only after the list is known to have an entry; the
    // wait below checks the size first.
    const auto content = [&] { return QString::fromLatin1(read(folder() + "/" + written[0])); };
    // The file is there before the snapshot's thread has written all of it.
    EXPECT_TRUE(guitest::waitUntil([&] {
        written = QDir(folder()).entryList({"*.txt"}, QDir::Files);
        return written.size() == 1 && content().endsWith(last);
    }));
    ASSERT_EQ(written.size(), 1) << written.join(" ").toStdString();
    EXPECT_TRUE(written[0].endsWith("-Parameters.txt")) << written[0].toStdString();
    EXPECT_TRUE(content().endsWith(last)) << content().toStdString();
}

TEST_F(SnapshotTest, ThePresetCommandsActOnTheSelectedPresetOnly) {
    startWith();
    auto* presets = window->findChild<PresetWidget*>();
    ASSERT_TRUE(presets);
    // The cast gives both return statements the type QAction*, without which the lambda's return
    // type could not be deduced.
    auto command = [&](const QString& text) {
        for (QAction* a : window->findChildren<QAction*>())
            if (a->text() == text) return a;
        return static_cast<QAction*>(nullptr);
    };
    QAction* permanent = command("Preset Snapshot Permanent");
    ASSERT_TRUE(permanent);
    presets->addPreset("First", 1, -1, {{0, -1}});
    presets->addPreset("Second", 1, -1, {{0, -1}});
    QComboBox* selector = nullptr;
    // The selector is told from the window's other combo boxes by its tool tip.
    for (QComboBox* c : window->findChildren<QComboBox*>())
        if (c->toolTip() == "Select active snapshot preset") selector = c;
    ASSERT_TRUE(selector);
    ASSERT_EQ(selector->count(), 2);
    // The second preset is selected, so that a command acting on the first one by mistake would be
    // noticed.
    selector->setCurrentIndex(1);
    permanent->trigger();
    EXPECT_TRUE(presets->isPresetPermanent(1));
    EXPECT_FALSE(presets->isPresetPermanent(0));
    // The same command a second time takes the mark back.
    permanent->trigger();
    EXPECT_FALSE(presets->isPresetPermanent(1));

    // The selected preset goes: the selector has no entry, and the commands rest.
    presets->removePreset(1);
    EXPECT_EQ(selector->count(), 1);
    EXPECT_EQ(selector->currentIndex(), -1);
    for (const char* c : {"Preset Snapshot", "Preset Snapshot Delayed"})
        EXPECT_FALSE(command(c)->isEnabled()) << c;
    EXPECT_FALSE(permanent->isEnabled());
    EXPECT_TRUE(permanent->isChecked());
    // Called directly, past the disabled action: with nothing selected it must not fall back to
    // the preset that is left.
    window->presetSnapshotPerm(true);
    EXPECT_FALSE(presets->isPresetPermanent(0));
}

TEST_F(SnapshotTest, PluginsGetTheLinesOfTheParametersTheyNameWhoseConditionHolds) {
    startWith();
    values.set(4149, 0, 12345, "12.345 nm");
    values.set(4149, 1, 777, "0.777 nm");
    values.set(16, 0, -3, "-30 pm");
    window->getEvaluator()->setVariable("Mode", 2);
    struct Case {
        QString element;
        QString text;  // what is appended
        DataList data;
    };
    // An element is label, address, index and condition, parted by colons; the index defaults to 0
    // and the condition to true. Numbers may be hexadecimal: 0x10 is address 16. With Mode at 2,
    // "==(Mode, 2)" holds and "$==(Mode, 3)$" does not. An element that cannot be read, has no
    // label or has no current value adds nothing.
    const std::vector<Case> cases = {
        {"Z Out:4149", "# Z Out = 12.345 nm\n", {12345}},
        {"Z Out:4149:0:0", "", {}},
        {"bad", "", {}},
        {"Z Out:4149:1:==(Mode, 2)", "# Z Out = 0.777 nm\n", {777}},
        {"Z Out:4149:1:$==(Mode, 3)$", "", {}},
        {"Offset:0x10:00", "# Offset = -30 pm\n", {-3}},
        {"Offset:16:x", "", {}},
        {"Offset:sixteen", "", {}},
        {"Free:4150", "", {}},
        {"Broken:4149:0:==(Mode", "", {}},
        {":4149::", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element.toStdString());
        // Both outputs start with something in them, to show that the call appends and does not
        // clear. The text takes the control's own wording, the data the raw integer.
        QString text = "head\n";
        DataList data{1};
        window->snapshotForPlugin({c.element}, data, text, "# ");
        EXPECT_EQ(text, "head\n" + c.text);
        EXPECT_EQ(data, DataList{1} + c.data);
    }
    // One request for all the elements.
    values.requests = 0;
    QString text;
    DataList data;
    // The lines follow the order of the elements, not that of the addresses, and one address may
    // be named twice with different indexes.
    window->snapshotForPlugin({"a:4149", "b:16", "c:4149:1"}, data, text, QString());
    EXPECT_EQ(text, "a = 12.345 nm\nb = -30 pm\nc = 0.777 nm\n");
    EXPECT_EQ(data, (DataList{12345, -3, 777}));
    EXPECT_EQ(values.requests, 1);
}

TEST_F(SnapshotTest, TheCommentCommandBringsTheWindowBackFromTheTaskBar) {
    startWith();
    TraceWindow* comment = commentWindow();
    ASSERT_TRUE(comment);
    EXPECT_FALSE(comment->isVisible());
    EXPECT_EQ(comment->size(), QSize(280, 180));
    // A minimized window still counts as visible in Qt, so after the command it is isMinimized()
    // that shows the window came back.
    comment->showMinimized();
    QAction* command = nullptr;
    for (QAction* a : window->findChildren<QAction*>())
        if (a->text() == "Snapshot &Comment") command = a;
    ASSERT_TRUE(command);
    command->trigger();
    EXPECT_TRUE(comment->isVisible());
    EXPECT_FALSE(comment->isMinimized());
}

TEST(ParamSnapshotTable, Holds115EntriesWithTheirCaptionListsAndNoUnitBesideCaptions) {
    int n = 0;
    // An entry with a negative address ends the table.
    while (psEntryTab[n].address >= 0) {
        const ParamSnapshotEntry& e = psEntryTab[n];
        SCOPED_TRACE(e.label);
        // Captions and a unit exclude each other, but an entry may have neither.
        EXPECT_FALSE(e.captions && e.unit);
        EXPECT_FALSE(e.flags & ~uint32_t(psBlankAfter | psJoin | psEightDigits));
        ++n;
    }
    EXPECT_EQ(n, 115);
    EXPECT_STREQ(psEntryTab[0].label, "Use Sensor Position");
    EXPECT_STREQ(psEntryTab[114].label, "Lockin Integration Time");
    // Pins a position as well as a list: an entry inserted before it shifts the index and fails
    // here.
    EXPECT_EQ(psEntryTab[22].captions, psSignalsList);
    // Captions count up from 0 until "=n" sets the number: "uV" is 6 and "[cos]" 20, then "[dB]"
    // jumps to 24 and "W" to 32. Inserting a unit in the unnumbered part would shift all those
    // behind it up to the next "=".
    EXPECT_STREQ(psUnitList,
                 "mm:um:nm:pm:V:mV:uV:nV:MHz:kHz:Hz:mHz:s:ms:us:ns:A:mA:uA:nA:[cos]:[dB]=24:W=32:"
                 "mW=33:uW=34:nW=35");
}

}  // namespace

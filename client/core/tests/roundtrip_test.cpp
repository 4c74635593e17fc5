// What the window saves comes back: a profile with values and texts at their
// limits, a 64-bit persistent control through a profile to the server, and the
// settings record through the settings store.

#include <gtest/gtest.h>

#include <QSettings>
#include <climits>

#include "client/channels/presetwidget.h"
#include "client/controls/label.h"
#include "client/core/prefdialog.h"
#include "client/core/tests/windowfixture.h"
#include "client/panels/panel.h"
#include "client/panels/vstring.h"
#include "util/savable.h"

namespace {

using windowtest::isSetOf;
using windowtest::spec;

std::string panelFile(const std::string& caption, const std::string& body = std::string()) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Panel Name=\"" + caption +
           "\">\n  <Widget Type=\"Label\" Caption=\"" + caption + "\"/>\n" + body + "</Panel>\n";
}

// Texts as users give them: empty, marked up, on several lines, long, Latin-1 and
// beyond, and texts that look like what a file holds.
const QStringList& texts() {
    static const QStringList t = {
        QString(),
        QStringLiteral("Tip & <sample> \"A\" 'b'"),
        QStringLiteral("two\nlines\r\nand\ttab"),
        QString(10000, QLatin1Char('y')),
        QString::fromUtf8("Stra\u00dfe \u00e9 \u00ff \u00a0"),
        QStringLiteral("  blanks around  "),
        QStringLiteral("$not a formula$"),
        QString::fromUtf8("\u0394z stage \u4e2d \U0001F600"),
        QStringLiteral("&#65; &#x4E2D; &amp;"),
    };
    return t;
}

}  // namespace

class RoundTrip : public windowtest::WindowTest {
protected:
    void startPlain() {
        writeSpec(spec(fake.port()));
        start();
    }
    // What a profile brings back, apart from the panels.
    struct State {
        QMap<IndexedAddr, int> values;
        QStringList keys, aliases, groups, savables, presets;
        bool operator==(const State& o) const {
            return values == o.values && keys == o.keys && aliases == o.aliases &&
                   groups == o.groups && savables == o.savables && presets == o.presets;
        }
    };
    State state(const QList<Savable*>& savables) {
        State s;
        for (auto it = window->getProfileValues().constBegin();
             it != window->getProfileValues().constEnd(); ++it)
            s.values.insert(it.key(), it->value);
        window->getVStringManager()->getAliases(s.keys, s.aliases);
        s.groups = window->getVStringManager()->getGroupNames();
        for (const Savable* v : savables) s.savables << v->getValue();
        s.presets = window->findChild<PresetWidget*>()->getPresetNames();
        return s;
    }
};

TEST_F(RoundTrip, AProfileBringsBackItsPanelsValuesAliasesSettingsAndPresets) {
    startPlain();
    // Panels in folders whose names need escaping, in Latin-1 and beyond.
    const QString alpha =
        write(QString::fromUtf8("P & <q> \"r\"/\u00c4 \u00e9.ovc"), panelFile("Alpha"));
    const QString beta =
        write(QString::fromUtf8("\u7528\u6237 \u00df/beta.ovc"), panelFile("Beta"));
    ASSERT_TRUE(window->openFile(alpha));
    ASSERT_TRUE(window->openFile(beta, false, 0));
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();

    // Persistent values at the ends of their ranges, of every length, and many.
    IdValueMap given;
    const int numbers[] = {0,        1,        -1,        INT_MAX,    INT_MIN,     1234567,
                           -7654321, 12345678, 123456789, 1000000000, -2000000000, INT_MAX - 1};
    int n = 0;
    for (int a : {0, 1, INT_MAX, INT_MIN, -1, 0x12345678})
        for (int i : {0, 1, 65535, INT_MAX, -1})
            given[IndexedAddr(a, i)] = DVal(numbers[n++ % 12], QString(), true);
    for (int k = 0; k < 100000; ++k) given[IndexedAddr(0x100000 + k, k % 7)] = DVal(-k, {}, true);
    auto control =
        QObject::connect(window, &Qtclient::reqCurrentVal, [&](IdValueMap& m, bool) { m = given; });

    VStringManager* strings = window->getVStringManager();
    for (int k = 0; k < texts().size(); ++k)
        strings->addAlias(QStringLiteral("Key %1 ").arg(k) + texts()[k], texts()[k],
                          texts()[(k + 1) % texts().size()]);
    QList<Savable*> savables;
    for (int k = 1; k < texts().size(); ++k) {
        savables << new Savable(window, QStringLiteral("Name %1").arg(k) + texts()[k],
                                texts()[k] + QStringLiteral(" owner"), true);
        savables.back()->setValue(texts()[k]);
    }
    auto* presets = window->findChild<PresetWidget*>();
    ASSERT_TRUE(presets);
    for (const QString& t : texts()) presets->addPreset(t, 0, -1, {});

    const QString a = root + "/a.ovp";
    window->saveFile(a);
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    // Saving took the controls' values in.
    const State before = state(savables);
    ASSERT_EQ(before.values.size(), given.size());
    QObject::disconnect(control);

    // Another profile in between, which holds nothing of it.
    window->openFile(write("empty.ovp", "<Profile/>"));
    for (Savable* s : savables) s->setValue(QStringLiteral("changed"));
    ASSERT_TRUE(window->getPanels().isEmpty());
    ASSERT_FALSE(state(savables) == before);

    window->openFile(a);
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    const State after = state(savables);
    EXPECT_EQ(after.values.size(), before.values.size());
    EXPECT_TRUE(after.values == before.values);
    EXPECT_EQ(after.keys, before.keys);
    EXPECT_EQ(after.aliases, before.aliases);
    EXPECT_EQ(after.groups, before.groups);
    EXPECT_EQ(after.savables, before.savables);
    EXPECT_EQ(after.presets, before.presets);
    ASSERT_EQ(window->getPanels().size(), 2);
    EXPECT_EQ(window->getPanels()[0]->fileName, alpha);
    EXPECT_EQ(window->getPanels()[1]->fileName, beta);
    EXPECT_EQ(window->getPanels()[1]->dataGroup, 0);

    // Saved again, the file is the same.
    const QString b = root + "/b.ovp";
    window->saveFile(b);
    EXPECT_EQ(read(b), read(a));
    qDeleteAll(savables);
}

// The upper half of a persistent 64-bit value has a parameter of its own: the
// profile keeps it, and loading the profile sends both halves.
TEST_F(RoundTrip, AProfileKeepsBothHalvesOfASixtyFourBitControl) {
    // Only the values pushed here answer the panel's reads.
    fake.setReply(0x300, testkit::FakeController::Reply::Silent);
    fake.setReply(0x301, testkit::FakeController::Reply::Silent);
    startPlain();
    ASSERT_TRUE(waitConnected());
    const QString file =
        write("wide.ovc", panelFile("Wide",
                                    "  <Widget Type=\"Label\" Address=\"0x300\" "
                                    "AddressMsw=\"0x301\" Persist=\"1\" Y=\"1\"/>\n"));
    Panel* panel = window->openFile(file);
    ASSERT_TRUE(panel);
    Label* wide = nullptr;
    for (Label* l : panel->findChildren<Label*>())
        if (l->address == 0x300) wide = l;
    ASSERT_TRUE(wide);
    const qint64 value = 4886718345;  // 0x1_2345_6789
    Int64 shown = 0;
    QObject::connect(wide, &Control::ackd64, [&](Int64 v) { shown = v; });
    pushAck(0x300, 0, static_cast<int>(value));
    pushAck(0x301, 0, static_cast<int>(value >> 32));
    ASSERT_TRUE(guitest::waitUntil([&] { return shown == value; }));

    const QString a = root + "/wide.ovp";
    window->saveFile(a);
    const QByteArray text = read(a);
    EXPECT_TRUE(text.contains("<Persist Addr=\"0x300\" Index=\"0\" Value=\"591751049\"/>"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("<Persist Addr=\"0x301\" Index=\"0\" Value=\"1\"/>"))
        << text.toStdString();

    // The server's value changes; loading the profile sets it back, both halves.
    pushAck(0x300, 0, 5);
    pushAck(0x301, 0, 0);
    ASSERT_TRUE(guitest::waitUntil([&] { return shown == 5; }));
    window->openFile(a);
    EXPECT_TRUE(seen(isSetOf(0x300, 591751049)));
    EXPECT_TRUE(seen(isSetOf(0x301, 1)));
}

// Every field of the settings record comes back from the store, whatever it holds;
// the two the main window writes alone at quit are not part of the record's write.
TEST_F(RoundTrip, TheSettingsRecordComesBackFromTheStore) {
    const int numbers[] = {INT_MIN, INT_MAX, -1, 0, 1234567, -123456789};
    for (int k = 0; k < texts().size(); ++k) {
        SCOPED_TRACE(k);
        const QString& t = texts()[k];
        const int v = numbers[k % 6];
        const bool on = k % 2 == 0;
        InitParams p;
        for (QString* f : {&p.serverPort, &p.hostname, &p.pathToServer, &p.panelSavePath,
                           &p.imagePath, &p.swBuildNo, &p.lastOpenPath, &p.snapshotComment})
            *f = t;
        p.imageFormat = QStringLiteral("bmp");
        for (bool* f : {&p.panelOvwrt, &p.autostart, &p.findSimDevs, &p.findNetDevs, &p.showExpert,
                        &p.allowLoss, &p.srvOnNet, &p.srvOutput, &p.selOnFocus, &p.tabsOnTop,
                        &p.dispOnTop, &p.enable3dViews, &p.popupMsgbox, &p.ascLineOrient,
                        &p.csvParallel, &p.snapshotPmap, &p.storeAsync, &p.showCloseDlg})
            *f = on;
        for (int* f : {&p.srvTraceLv, &p.margin4, &p.spacing4, &p.floatAccuracy, &p.floatTolerance})
            *f = v;
        const QString file = root + QStringLiteral("/settings%1.conf").arg(k);
        {
            QSettings store(file, QSettings::IniFormat);
            ASSERT_TRUE(PrefDialog::writeSettings(p, store));
        }
        QSettings store(file, QSettings::IniFormat);
        InitParams r;
        PrefDialog::readSettings(r, store);
        for (const QString* f : {&r.serverPort, &r.hostname, &r.pathToServer, &r.panelSavePath,
                                 &r.imagePath, &r.swBuildNo, &r.lastOpenPath, &r.snapshotComment})
            EXPECT_EQ(*f, t);
        EXPECT_EQ(r.imageFormat, "bmp");
        for (const bool* f :
             {&r.panelOvwrt, &r.autostart, &r.findSimDevs, &r.findNetDevs, &r.showExpert,
              &r.allowLoss, &r.srvOnNet, &r.srvOutput, &r.selOnFocus, &r.tabsOnTop, &r.dispOnTop,
              &r.enable3dViews, &r.popupMsgbox, &r.ascLineOrient, &r.csvParallel, &r.snapshotPmap,
              &r.storeAsync, &r.showCloseDlg})
            EXPECT_EQ(*f, on);
        for (const int* f :
             {&r.srvTraceLv, &r.margin4, &r.spacing4, &r.floatAccuracy, &r.floatTolerance})
            EXPECT_EQ(*f, v);
    }
}

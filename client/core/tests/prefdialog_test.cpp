/*
 * Checks the settings record on its way between the QSettings store, the startup code and the
 * preferences dialog. The settings cases point Qt's user scope at a scratch folder, write raw INI
 * text, read it into a record and look at the file afterwards, which shows both the replaced
 * values and the moments at which something is written. The dialog cases drive a PrefDialog with
 * simulated clicks and keys and then check what Ok or Cancel left in the record they passed in.
 * Widgets are found by their caption or the start of their tooltip, so a change to those texts has
 * to be followed here.
 */
#include "client/core/prefdialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/testkit/scratchdir.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"

namespace {

// Every key with a value other than its default, as a user's file holds them.
const char kAllKeys[] =
    "[General]\n"
    "serverPort=7001\nhostname=lab-pc\npathToServer=/opt/srv\npanelSavePath=/tmp\n"
    "panelOvwrt=true\nautostart=false\nfindSimDevs=true\nfindNetDevs=false\n"
    "showExpert=true\nallowLoss=true\nsrvOnNet=true\nsrvOutput=true\nsrvTraceLv=24\n"
    "margin4=5\nspacing4=7\nselOnFocus=false\ntabsOnTop=false\ndispOnTop=false\n"
    "enable3dViews=true\npopupMsgbox=true\nimagePath=/var\nimageFormat=bmp\n"
    "ascLineOrient=true\ncsvParallel=false\nfloatAccuracy=6\nfloatTolerance=12\n"
    "snapshotPmap=false\nstoreAsync=false\nshowCloseDlg=false\nswBuildNo=0.9\n"
    "lastOpenPath=/srv/open\nsnapshotComment=run 12\ngeometryX=300\ngeometryY=200\n";

// The user-scope store lives in a scratch folder for the test's lifetime.
class SettingsTest : public ::testing::Test {
protected:
    SettingsTest() : folder(QString::fromStdString(scratch.path())) { storeIn(folder); }

    // Qt keeps a file it has read while its size and time stay, so cases of one
    // table that rewrite the store each take a folder of their own.
    void storeIn(const QString& configHome) {
        // setPath has no effect on QSettings objects that exist already, so a store has to be
        // opened after this call to use the new folder.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configHome);
        // On Unix the native user-scope file is the organisation's folder plus the application's
        // name with ".conf", so this path has to agree with the two names in store().
        file = configHome + QStringLiteral("/Korvane/Marlo.conf");
    }
    void writeFile(const QByteArray& content) {
        // QFile creates no folders, and the organisation's folder is not there in a new scratch
        // folder.
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        // A failed ASSERT leaves this helper only; the calling test goes on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // A file that can't be opened gives the same empty array as an empty file.
    QByteArray fileContent() const {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Used as *store(), the object lives to the end of that statement, and its destructor writes
    // out pending changes. The next statement can therefore read the file.
    std::unique_ptr<QSettings> store() {
        return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                           QStringLiteral("Korvane"), QStringLiteral("Marlo"));
    }
    // The store's keys and values as a plain INI reader sees them.
    QMap<QString, QString> fileKeys() const {
        QSettings ini(file, QSettings::IniFormat);
        QMap<QString, QString> keys;
        // Keys of the [General] section come without a section prefix, so tests look them up by
        // their bare names.
        for (const QString& k : ini.allKeys()) keys[k] = ini.value(k).toString();
        return keys;
    }

    // Has to stay ahead of folder, which is initialised from its path: members are initialised in
    // the order of their declaration.
    testkit::ScratchDir scratch;
    const QString folder;
    QString file;
};

TEST_F(SettingsTest, AnEmptyStoreStartsWithTheDefaultsAndANewBuildWritesThem) {
    QStringList messages;
    // An empty store holds no build identifier, so "1.2" counts as a new build and the defaults
    // are written to the file.
    std::unique_ptr<InitParams> p = readStartupSettings(*store(), QStringLiteral("1.2"), &messages);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(p->autostart);
    EXPECT_FALSE(p->findSimDevs);
    EXPECT_TRUE(p->findNetDevs);
    EXPECT_EQ(3, p->margin4);
    EXPECT_EQ(2, p->spacing4);
    EXPECT_EQ(4, p->floatAccuracy);
    EXPECT_EQ(0, p->floatTolerance);
    EXPECT_EQ(QStringLiteral("png"), p->imageFormat);
    EXPECT_EQ(10, p->geometryX);
    EXPECT_EQ(10, p->geometryY);
    EXPECT_EQ(6, p->srvTraceLv);
    EXPECT_EQ(QDir::homePath(), p->imagePath);
    EXPECT_EQ(QDir::homePath(), p->panelSavePath);
    EXPECT_EQ(QString(), p->hostname);
    EXPECT_EQ(QStringLiteral("1.2"), p->swBuildNo);
    // A new build fills in the program's folder when nothing is stored; with an unchanged build
    // the path stays empty, as the next case shows.
    EXPECT_EQ(QCoreApplication::applicationDirPath(), p->lastOpenPath);

    const QMap<QString, QString> keys = fileKeys();
    // kAllKeys lists 34 keys, and geometryX and geometryY are not written here, which leaves 32. A
    // key added to the writer changes this count and belongs in kAllKeys too.
    EXPECT_EQ(32, keys.size());
    EXPECT_EQ(QStringLiteral("1.2"), keys.value(QStringLiteral("swBuildNo")));
    EXPECT_EQ(QStringLiteral("6"), keys.value(QStringLiteral("srvTraceLv")));
    EXPECT_FALSE(keys.contains(QStringLiteral("geometryX")));
}

TEST_F(SettingsTest, OnlyANewBuildWritesAtStart) {
    // 511 would be stored as 126 by any write.
    writeFile("[General]\nswBuildNo=1.2\nsrvTraceLv=511\n");
    std::unique_ptr<InitParams> p = readStartupSettings(*store(), QStringLiteral("1.2"), nullptr);
    // 511 is 0x1FF; the record gets 0x7E, that is, without the bits 0x1, 0x80 and 0x100.
    EXPECT_EQ(0x7E, p->srvTraceLv);
    // The record holds 126 while the file still says 511, which proves that the unchanged build
    // wrote nothing.
    EXPECT_EQ(QStringLiteral("511"), fileKeys().value(QStringLiteral("srvTraceLv")));
    EXPECT_EQ(QString(), p->lastOpenPath);

    // Now the stored "1.2" differs from "1.3", so the reduced trace level goes into the file along
    // with the new identifier.
    readStartupSettings(*store(), QStringLiteral("1.3"), nullptr);
    EXPECT_EQ(QStringLiteral("126"), fileKeys().value(QStringLiteral("srvTraceLv")));
    EXPECT_EQ(QStringLiteral("1.3"), fileKeys().value(QStringLiteral("swBuildNo")));
}

TEST_F(SettingsTest, AnEmptyBuildIdentifierWritesOnlyOverAStoredOne) {
    // With nothing stored, an empty identifier counts as unchanged, so not even the file is
    // created.
    readStartupSettings(*store(), QString(), nullptr);
    EXPECT_FALSE(QFile::exists(file));

    writeFile("[General]\nswBuildNo=1.2\nsrvTraceLv=511\n");
    // The stored "1.2" differs from the empty identifier, which causes a write and leaves
    // swBuildNo empty.
    readStartupSettings(*store(), QString(), nullptr);
    // The fallback "none" tells a key that is stored empty from one that is gone.
    EXPECT_EQ(QString(), fileKeys().value(QStringLiteral("swBuildNo"), QStringLiteral("none")));
    // A length of its own, so that the store sees the file changed.
    writeFile(fileContent().replace("srvTraceLv=126", "srvTraceLv=1023"));
    // Stored and given identifier are both empty by now, so 1023 stays as it was put there.
    readStartupSettings(*store(), QString(), nullptr);
    EXPECT_EQ(QStringLiteral("1023"), fileKeys().value(QStringLiteral("srvTraceLv")));
}

TEST_F(SettingsTest, EveryKeyIsReadAndWrittenUnderItsName) {
    // As the values are not the defaults, a key read under a wrong name shows up as a default
    // below.
    writeFile(kAllKeys);
    InitParams p;
    // readSettings is called directly, so the stored build 0.9 stays in the record and is not
    // replaced by a running build.
    PrefDialog::readSettings(p, *store());
    EXPECT_EQ(QStringLiteral("7001"), p.serverPort);
    EXPECT_EQ(QStringLiteral("lab-pc"), p.hostname);
    EXPECT_EQ(QStringLiteral("/opt/srv"), p.pathToServer);
    EXPECT_EQ(QStringLiteral("/tmp"), p.panelSavePath);
    EXPECT_TRUE(p.panelOvwrt);
    EXPECT_FALSE(p.autostart);
    EXPECT_TRUE(p.findSimDevs);
    EXPECT_FALSE(p.findNetDevs);
    EXPECT_TRUE(p.showExpert);
    EXPECT_TRUE(p.allowLoss);
    EXPECT_TRUE(p.srvOnNet);
    EXPECT_TRUE(p.srvOutput);
    EXPECT_EQ(24, p.srvTraceLv);
    EXPECT_EQ(5, p.margin4);
    EXPECT_EQ(7, p.spacing4);
    EXPECT_FALSE(p.selOnFocus);
    EXPECT_FALSE(p.tabsOnTop);
    EXPECT_FALSE(p.dispOnTop);
    EXPECT_TRUE(p.enable3dViews);
    EXPECT_TRUE(p.popupMsgbox);
    EXPECT_EQ(QStringLiteral("/var"), p.imagePath);
    EXPECT_EQ(QStringLiteral("bmp"), p.imageFormat);
    EXPECT_TRUE(p.ascLineOrient);
    EXPECT_FALSE(p.csvParallel);
    EXPECT_EQ(6, p.floatAccuracy);
    EXPECT_EQ(12, p.floatTolerance);
    EXPECT_FALSE(p.snapshotPmap);
    EXPECT_FALSE(p.storeAsync);
    EXPECT_FALSE(p.showCloseDlg);
    EXPECT_EQ(QStringLiteral("0.9"), p.swBuildNo);
    EXPECT_EQ(QStringLiteral("/srv/open"), p.lastOpenPath);
    EXPECT_EQ(QStringLiteral("run 12"), p.snapshotComment);
    EXPECT_EQ(300, p.geometryX);
    EXPECT_EQ(200, p.geometryY);

    // Written to an empty store, the record gives the same file but the two
    // keys that the main window writes alone.
    QMap<QString, QString> expected = fileKeys();
    expected.remove(QStringLiteral("geometryX"));
    expected.remove(QStringLiteral("geometryY"));
    storeIn(folder + QStringLiteral("/written"));
    EXPECT_TRUE(PrefDialog::writeSettings(p, *store()));
    EXPECT_EQ(expected, fileKeys());
}

TEST_F(SettingsTest, StoredValuesThatCannotBeUsedGiveWayToDefaults) {
    // A number that can't be parsed gives the default margin 3, but a stored 0 is a valid number
    // and stays 0. An image format has to match a listed one exactly, so an empty one becomes png
    // as well.
    struct Case {
        const char* line;
        const char* imageFormat;
        int margin4;
    } cases[] = {
        {"imageFormat=PNG", "png", 3},  // the writer lists lower case only
        {"imageFormat=bmp", "bmp", 3}, {"imageFormat=xyz", "png", 3}, {"imageFormat=", "png", 3},
        {"margin4=abc", "png", 3},     {"margin4=0", "png", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The loop variable is a reference into the array, so the pointer difference is the index
        // and the folders are named 0 to 5.
        storeIn(folder + QLatin1Char('/') + QString::number(&c - cases));
        writeFile(QByteArray("[General]\n") + c.line + "\n");
        InitParams p;
        PrefDialog::readSettings(p, *store());
        EXPECT_EQ(QString::fromLatin1(c.imageFormat), p.imageFormat);
        EXPECT_EQ(c.margin4, p.margin4);
    }
}

TEST_F(SettingsTest, FoldersThatAreNotThereBecomeTheHomeFolder) {
    QDir().mkpath(folder + QStringLiteral("/shots"));
    // Opening for writing creates an empty file, and the temporary closes it at the end of the
    // statement.
    QFile(folder + QStringLiteral("/plain")).open(QIODevice::WriteOnly);
    struct Case {
        QString stored;
        QString expected;
    } cases[] = {
        {folder + QStringLiteral("/shots"), folder + QStringLiteral("/shots")},
        {folder + QStringLiteral("/plain"), QDir::homePath()},  // a file is no folder
        {folder + QStringLiteral("/gone"), QDir::homePath()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        storeIn(folder + QLatin1Char('/') + QString::number(&c - cases));
        // The stored build equals the one passed below, so nothing is written and the case shows
        // the effect of reading alone.
        writeFile(
            ("[General]\nswBuildNo=1\nimagePath=" + c.stored + "\npanelSavePath=" + c.stored + "\n")
                .toUtf8());
        std::unique_ptr<InitParams> p = readStartupSettings(*store(), QStringLiteral("1"), nullptr);
        EXPECT_EQ(c.expected, p->imagePath);
        EXPECT_EQ(c.expected, p->panelSavePath);
    }
}

TEST_F(SettingsTest, AStoreThatCannotBeWrittenIsReported) {
    // Root may write read-only files, but not into a folder that is a file.
    QFile(folder + QStringLiteral("/Korvane")).open(QIODevice::WriteOnly);
    InitParams p;
    EXPECT_FALSE(PrefDialog::writeSettings(p, *store()));

    QStringList messages;
    // The store has no build identifier, so the start tries to write; the failure comes back as a
    // message and not as an exception.
    readStartupSettings(*store(), QStringLiteral("1.2"), &messages);
    EXPECT_EQ(QStringList{QStringLiteral("Can't write the settings to ") + file}, messages);
}

TEST_F(SettingsTest, AStoreQtCannotReadIsKeptAsideBeforeAnythingIsWritten) {
    // The section header lacks its closing bracket, which makes QSettings report a format error.
    const QByteArray broken = "[General\nhostname=lab-pc\n\xff=\x01\n";
    writeFile(broken);
    QObject owner;
    QStringList messages;
    QSettings* s = openSettingsStore(&owner, &messages);
    ASSERT_EQ(1, messages.size());
    // The space after the name matters: without it, the name of the ".bad" file alone would
    // satisfy the check, since it begins with the same path.
    EXPECT_TRUE(messages[0].contains(file + QStringLiteral(" ")));
    EXPECT_TRUE(messages[0].contains(file + QStringLiteral(".bad")));
    QFile bad(file + QStringLiteral(".bad"));
    ASSERT_TRUE(bad.open(QIODevice::ReadOnly));
    // The copy has to match byte for byte, so that a user can still recover settings from it.
    EXPECT_EQ(broken, bad.readAll());

    EXPECT_EQ(&owner, s->parent());
    // The returned store must be usable at once: no error left over from the broken file, and no
    // keys taken from it.
    EXPECT_EQ(QSettings::NoError, s->status());
    EXPECT_TRUE(s->allKeys().isEmpty());
    InitParams p;
    EXPECT_TRUE(PrefDialog::writeSettings(p, *s));
    EXPECT_TRUE(QFile::exists(file));

    // A readable store is opened as it is.
    messages.clear();
    QSettings* again = openSettingsStore(&owner, &messages);
    EXPECT_TRUE(messages.isEmpty());
    // QSettings drops a leading slash, so this is the key imageFormat, with the default that
    // writeSettings stored above.
    EXPECT_EQ(QStringLiteral("png"), again->value(QStringLiteral("/imageFormat")).toString());
}

TEST(BuildId, IsTheCompiledRevisionWithoutItsKeyword) {
    const QString id = clientBuildId();
    // A keyword of the form "$Name: value $" that was not fully stripped would leave a dollar
    // sign, a colon or a trailing space.
    EXPECT_FALSE(id.isEmpty());
    EXPECT_FALSE(id.contains(QLatin1Char('$')));
    EXPECT_FALSE(id.contains(QLatin1Char(':')));
    EXPECT_FALSE(id.endsWith(QLatin1Char(' ')));
}

}  // namespace

// ---- The dialog ----

namespace {

// Lists the tabs from left to right. An expert page that is hidden is no tab at all at that time,
// so it is missing here too.
QStringList tabTexts(const PrefDialog& d) {
    QStringList texts;
    for (int i = 0; i < d.tabWidget()->count(); ++i) texts << d.tabWidget()->tabText(i);
    return texts;
}

// Searches the descendants at any depth and returns the first match, so the caption should be
// unique among widgets of type W. Gives null when nothing matches, which callers that use the
// result directly do not check.
template <class W>
W* byText(const QWidget* page, const QString& text) {
    for (W* w : page->findChildren<W*>())
        if (w->text() == text) return w;
    return nullptr;
}

// Compares just the start, so that a tooltip may end in changing text, such as the default port in
// the tip of the port field.
template <class W>
W* byTip(const QWidget* root, const QString& tipStart) {
    for (W* w : root->findChildren<W*>())
        if (w->toolTip().startsWith(tipStart)) return w;
    return nullptr;
}

// The tab page of that title; null when it is no tab now.
QWidget* page(const PrefDialog& d, const QString& title) {
    // Titles are compared as stored, so a title with an ampersand has to be given with the sign
    // doubled.
    for (int i = 0; i < d.tabWidget()->count(); ++i)
        if (d.tabWidget()->tabText(i) == title) return d.tabWidget()->widget(i);
    return nullptr;
}

class PrefDialogTest : public ::testing::Test {
protected:
    PrefDialogTest() : folder(QString::fromStdString(scratch.path())) {
        // Ok refuses a snapshot folder that does not exist and opens a message box, so the record
        // starts with a folder that is there.
        record.imagePath = folder;
        record.panelSavePath = folder;
    }
    testkit::ScratchDir scratch;
    const QString folder;
    InitParams record;
};

TEST_F(PrefDialogTest, TheExpertPagesFollowShowAndF9) {
    PrefDialog d(&record, nullptr, 7001);
    d.show();
    EXPECT_EQ(QStringLiteral("Marlo Settings"), d.windowTitle());
    EXPECT_FALSE(d.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ((QStringList{"File Output", "Behaviour"}), tabTexts(d));
    QCheckBox* show = byText<QCheckBox>(&d, QStringLiteral("Show"));
    ASSERT_TRUE(show);
    // The doubled ampersand is how Qt stores one that is to be shown; a single one would mark a
    // shortcut key.
    const QStringList all{"File Output", "Behaviour", "Look && Feel", "Tracing", "Server"};

    QTest::mouseClick(show, Qt::LeftButton);
    EXPECT_EQ(all, tabTexts(d));
    d.updateVisibility();  // harmless when nothing changed
    EXPECT_EQ(all, tabTexts(d));
    QTest::mouseClick(show, Qt::LeftButton);
    EXPECT_EQ((QStringList{"File Output", "Behaviour"}), tabTexts(d));

    // F9 checks the Show box and Shift+F9 unchecks it, so keys and mouse lead to the same state of
    // box and tabs.
    QTest::keyClick(&d, Qt::Key_F9);
    EXPECT_TRUE(show->isChecked());
    EXPECT_EQ(all, tabTexts(d));
    QTest::keyClick(&d, Qt::Key_F9, Qt::ShiftModifier);
    EXPECT_FALSE(show->isChecked());
    EXPECT_EQ((QStringList{"File Output", "Behaviour"}), tabTexts(d));
    EXPECT_TRUE(d.isVisible()) << "F9 is no button of the dialog";

    // Brings the expert pages back, because the loop below pairs the five names with the tabs by
    // index.
    QTest::keyClick(&d, Qt::Key_F9);
    const char* names[] = {"file-output", "behaviour", "look-and-feel", "tracing", "server"};
    for (int i = 0; i < d.tabWidget()->count(); ++i) {
        // The page has to be the current one before the screenshot, or the picture would show
        // another page under this name.
        d.tabWidget()->setCurrentIndex(i);
        EXPECT_TRUE(guitest::saveScreenshot(&d, QStringLiteral("preferences-") + names[i]));
        const QStringList cramped = guitest::textFitProblems(&d);
        EXPECT_TRUE(cramped.isEmpty()) << names[i] << "\n" << qPrintable(cramped.join('\n'));
    }
}

TEST_F(PrefDialogTest, OkWithoutChangesKeepsTheRecordButForTheClientsTraceBitsAndTheRanges) {
    record.serverPort = "7005";
    record.hostname = "lab-pc";
    record.pathToServer = "/opt/srv";
    record.panelOvwrt = true;
    record.autostart = false;
    record.findSimDevs = true;
    record.showExpert = true;
    record.srvTraceLv = 0x1FF;
    // 50 lies above the field's upper limit of 30, as 1200 below lies above 1000; Ok stores the
    // limits.
    record.margin4 = 50;
    record.spacing4 = 7;
    record.floatAccuracy = 6;
    record.floatTolerance = 1200;
    record.imageFormat = "bmp";
    record.csvParallel = false;
    record.popupMsgbox = true;
    record.lastOpenPath = "/srv/open";
    record.snapshotComment = "run 12";
    record.geometryX = 300;
    // Copied before the dialog gets the record, since Ok changes the record in place.
    InitParams before = record;

    PrefDialog d(&record, nullptr, 7001);
    d.show();
    EXPECT_EQ(5, d.tabWidget()->count()) << "the expert view from showExpert";
    QTest::mouseClick(byText<QPushButton>(&d, QStringLiteral("Ok")), Qt::LeftButton);
    EXPECT_EQ(QDialog::Accepted, d.result());
    EXPECT_FALSE(d.isVisible());

    // Ok clears the bits 0x2 and 0x4, so 0x1FF becomes 0x1F9.
    before.srvTraceLv = 0x1FF & ~0x6;
    before.margin4 = 30;
    before.floatTolerance = 1000;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    QSettings a(folder + "/a.ini", QSettings::IniFormat),
        b(folder + "/b.ini", QSettings::IniFormat);
    // Sending both records through writeSettings compares them key by key, so a key added to the
    // writer later is compared without a change here.
    PrefDialog::writeSettings(before, a);
    PrefDialog::writeSettings(record, b);
    for (const QString& key : a.allKeys()) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(a.value(key), b.value(key));
    }
    // writeSettings leaves the geometry out, so the loop above can't see it and it is compared on
    // its own.
    EXPECT_EQ(before.geometryX, record.geometryX);
}

TEST_F(PrefDialogTest, EveryEditGoesIntoItsField) {
    record.panelOvwrt = false;
    record.showExpert = true;
    PrefDialog d(&record, nullptr, 7001);
    d.show();
    QCheckBox* overwrite = byText<QCheckBox>(&d, QStringLiteral("Overwrite Profiles"));
    ASSERT_TRUE(overwrite);
    // The field is false and yet the box is checked: the box shows the field negated, so
    // unchecking it has to store true.
    EXPECT_TRUE(overwrite->isChecked());
    overwrite->setChecked(false);

    QWidget* tracing = page(d, "Tracing");
    ASSERT_TRUE(tracing);
    struct Bit {
        const char* tip;
        int bit;
    } bits[] = {{"Trace telegrams received from client", 0x8},
                {"Trace telegrams sent to client", 0x10},
                {"Trace telegrams received from the controller", 0x20},
                {"Trace telegrams sent to the controller", 0x40},
                {"Also trace event", 0x100},
                {"Also trace data", 0x80},
                {"Trace data telegrams with complete", 0x1}};
    for (const Bit& b : bits) {
        SCOPED_TRACE(b.tip);
        // The search starts at the Tracing page, so a box elsewhere in the dialog with a similar
        // tip can't be taken by mistake.
        QCheckBox* box = byTip<QCheckBox>(tracing, QString::fromLatin1(b.tip));
        ASSERT_TRUE(box);
        EXPECT_FALSE(box->isChecked());
        // Checks three of the seven boxes, which gives 0x20 + 0x100 + 0x1 = 0x121. A checked box
        // mixed up with an unchecked one changes that sum.
        box->setChecked(b.bit == 0x20 || b.bit == 0x100 || b.bit == 0x1);
    }
    QLineEdit* port = byTip<QLineEdit>(&d, QStringLiteral("TCP port"));
    ASSERT_TRUE(port);
    // The 7001 in the tip comes from the constructor's third argument, not from the record.
    EXPECT_EQ(QStringLiteral("TCP port the application server is listening to.\nDefault: 7001."),
              port->toolTip());
    port->setText("7011");
    byTip<QLineEdit>(&d, QStringLiteral("Name or IP"))->setText("10.0.0.9");
    byTip<QSpinBox>(&d, QStringLiteral("Default distance"))->setValue(12);
    byText<QCheckBox>(&d, QStringLiteral("Allow Dropping of Data"))->setChecked(true);
    byText<QCheckBox>(&d, QStringLiteral("Tabs on Top"))->setChecked(false);
    byText<QCheckBox>(&d, QStringLiteral("Simulated"))->setChecked(true);
    // Without a name findChild returns the first combo box it meets, so another one added to the
    // dialog could be picked here instead.
    QComboBox* format = d.findChild<QComboBox*>();
    ASSERT_TRUE(format);
    EXPECT_EQ(QStringLiteral("png"), format->currentText());
    format->setCurrentText("bmp");

    QTest::mouseClick(byText<QPushButton>(&d, QStringLiteral("Ok")), Qt::LeftButton);
    ASSERT_EQ(QDialog::Accepted, d.result());
    EXPECT_TRUE(record.panelOvwrt);
    EXPECT_EQ(0x20 | 0x100 | 0x1, record.srvTraceLv);
    EXPECT_EQ(QStringLiteral("7011"), record.serverPort);
    EXPECT_EQ(QStringLiteral("10.0.0.9"), record.hostname);
    EXPECT_EQ(12, record.spacing4);
    EXPECT_TRUE(record.allowLoss);
    EXPECT_FALSE(record.tabsOnTop);
    EXPECT_TRUE(record.findSimDevs);
    EXPECT_EQ(QStringLiteral("bmp"), record.imageFormat);
}

// The port field takes a port or nothing: what would make it none cannot be typed,
// and what stands in it at Ok without being a port (a stored "99999", a typed "0")
// is kept as nothing, the port known otherwise.
TEST_F(PrefDialogTest, ThePortFieldTakesOnlyAPortOrNothing) {
    // A key that would make the number too large is refused and the text before it stays: the last
    // 9 of "99999" would exceed 65535, so "9999" remains. In "70x1" the x alone is dropped, which
    // leaves 701. A leading zero may be typed, but "080" is kept as "80".
    struct Case {
        const char* stored;
        const char* typed;  // after clearing the field; null: left as stored
        const char* shown;
        const char* kept;
    } cases[] = {
        {"", "7011", "7011", "7011"},
        {"", "65535", "65535", "65535"},
        {"", "99999", "9999", "9999"},
        {"", "65536", "6553", "6553"},
        {"", "70x1", "701", "701"},
        {"", "-5", "5", "5"},
        {"", "0", "0", ""},
        {"", "080", "080", "80"},
        {"7005", "", "", ""},
        {"99999", nullptr, "99999", ""},
        {"abc", nullptr, "abc", ""},
        {"7005", nullptr, "7005", "7005"},
    };
    // The port field is on the Server page, which is a tab only in the expert view.
    record.showExpert = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " / " + (c.typed ? c.typed : "(as stored)"));
        record.serverPort = QString::fromLatin1(c.stored);
        PrefDialog d(&record, nullptr, 7001);
        d.show();
        // The page has to be the current one for the field to be visible and take the focus.
        d.tabWidget()->setCurrentWidget(page(d, QStringLiteral("Server")));
        QLineEdit* port = byTip<QLineEdit>(&d, QStringLiteral("TCP port"));
        ASSERT_TRUE(port);
        if (c.typed) {
            port->setFocus();
            port->selectAll();
            // Empties the field first, as leftover digits would count toward the limit and change
            // which keys are accepted.
            QTest::keyClick(port, Qt::Key_Delete);
            // Typed key by key, because setText would put the text in unfiltered, just as the
            // stored "99999" gets into the field.
            QTest::keyClicks(port, QString::fromLatin1(c.typed));
        }
        EXPECT_EQ(QString::fromLatin1(c.shown), port->text());
        QTest::mouseClick(byText<QPushButton>(&d, QStringLiteral("Ok")), Qt::LeftButton);
        ASSERT_EQ(QDialog::Accepted, d.result());
        EXPECT_EQ(QString::fromLatin1(c.kept), record.serverPort);
    }
}

// A number in the settings that is no port is named; a port, nothing and text that
// is no number are not (they are no error).
TEST(SettingsServerPort, ANumberThatIsNoPortIsNamed) {
    // Port 0 stands for "no port", both for text that is no number and for a number out of range;
    // the problem text tells the two apart. Spaces around a number are accepted. The twenty-digit
    // case doesn't fit into 64 bits and still has to be named as a number, so a failed conversion
    // alone doesn't prove that the text is none.
    struct Case {
        const char* text;
        int port;
        const char* problem;
    } cases[] = {
        {"7000", 7000, ""},
        {" 7000 ", 7000, ""},
        {"65535", 65535, ""},
        {"", 0, ""},
        {"abc", 0, ""},
        {"70x1", 0, ""},
        {"99999", 0, "Port 99999 is no port"},
        {"65536", 0, "Port 65536 is no port"},
        {"0", 0, "Port 0 is no port"},
        {"-1", 0, "Port -1 is no port"},
        {"99999999999999999999", 0, "Port 99999999999999999999 is no port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.port, settingsServerPort(QString::fromLatin1(c.text)));
        EXPECT_EQ(QString::fromLatin1(c.problem),
                  settingsServerPortProblem(QString::fromLatin1(c.text)));
    }
}

TEST_F(PrefDialogTest, TheStoredImageFormatWinsAndPngStandsInForOneNotListed) {
    // "PNG" is not matched regardless of case; it ends as png because that is the fallback, just
    // like "xyz".
    for (const char* stored : {"bmp", "xyz", "PNG"}) {
        SCOPED_TRACE(stored);
        record.imageFormat = stored;
        // The dialog is not shown here: the constructor alone has to select the format.
        PrefDialog d(&record, nullptr, 7001);
        const QString expected = QString::fromLatin1(stored) == "bmp" ? "bmp" : "png";
        EXPECT_EQ(expected, d.findChild<QComboBox*>()->currentText());
    }
}

TEST_F(PrefDialogTest, AMissingDataSavePathKeepsTheDialogOpenWithItsEdits) {
    const InitParams before = record;
    std::vector<std::pair<QString, QString>> boxes;
    // Answers the message box in place of a user and keeps its title and text. It has to be in
    // place before the click on Ok that opens the box.
    QthResponderScope scope([&](QthModalRequest& r) {
        boxes.push_back({r.title, r.text});
        r.clickButton(QMessageBox::Ok);
    });
    PrefDialog d(&record, nullptr, 7001);
    d.show();
    QLineEdit* path = byTip<QLineEdit>(&d, QStringLiteral("Path where all snapshot"));
    ASSERT_TRUE(path);
    const QString missing = folder + "/not/there";
    path->setText(missing);
    // A second, valid edit shows that a refused Ok takes over nothing: findSimDevs has to stay
    // false along with the old path.
    byText<QCheckBox>(&d, QStringLiteral("Simulated"))->setChecked(true);
    QTest::mouseClick(byText<QPushButton>(&d, QStringLiteral("Ok")), Qt::LeftButton);
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(QStringLiteral("Path Error"), boxes[0].first);
    EXPECT_EQ("The snapshot output path\n'" + missing + "'\ndoes not exist!", boxes[0].second);
    EXPECT_TRUE(d.isVisible());
    // The rejected path stays in the field, so the user can correct it instead of typing it again.
    EXPECT_EQ(missing, path->text());
    EXPECT_EQ(before.imagePath, record.imagePath);
    EXPECT_FALSE(record.findSimDevs);

    // Cancel after a refused Ok must leave the record as it was before the dialog opened.
    QTest::mouseClick(byText<QPushButton>(&d, QStringLiteral("Cancel")), Qt::LeftButton);
    EXPECT_EQ(QDialog::Rejected, d.result());
    EXPECT_EQ(before.imagePath, record.imagePath);
    EXPECT_FALSE(record.findSimDevs);

    // An empty path names the current folder and passes.
    PrefDialog again(&record, nullptr, 7001);
    again.show();
    byTip<QLineEdit>(&again, QStringLiteral("Path where all snapshot"))->clear();
    QTest::mouseClick(byText<QPushButton>(&again, QStringLiteral("Ok")), Qt::LeftButton);
    EXPECT_EQ(QDialog::Accepted, again.result());
    // The empty path is stored as it is and not replaced by a full folder name.
    EXPECT_EQ(QString(), record.imagePath);
}

TEST_F(PrefDialogTest, TheFolderChoosersStartInTheFolderTheirFieldNames) {
    struct Case {
        const char* tip;  // of the field
        int button;       // the folder buttons in order
        const char* caption;
    } cases[] = {{"Path where all snapshot", 0, "Folder for snapshot images"},
                 {"Path where user created", 1, "Folder for Profiles"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        PrefDialog d(&record, nullptr, 7001);
        QLineEdit* field = byTip<QLineEdit>(&d, QString::fromLatin1(c.tip));
        QList<QPushButton*> buttons;
        // The two folder buttons have an icon and no caption, so the empty text finds them. Their
        // index depends on the order in which findChildren returns them, snapshot folder first.
        for (QPushButton* b : d.findChildren<QPushButton*>())
            if (b->text().isEmpty()) buttons << b;
        ASSERT_EQ(2, buttons.size());
        EXPECT_FALSE(buttons[c.button]->icon().isNull());
        QString caption, start;
        QString answer = folder + "/chosen";
        // The lambda refers to answer, so clearing that variable later changes the reply: a chosen
        // folder at first, then no selection, which counts as a cancel.
        QthResponderScope scope([&](QthModalRequest& r) {
            EXPECT_EQ(QthModalRequest::Directory, r.kind);
            caption = r.title;
            start = r.text;
            if (!answer.isEmpty()) r.selectFiles({answer});
        });
        buttons[c.button]->click();
        EXPECT_EQ(QString::fromLatin1(c.caption), caption);
        // Both fields start with the fixture's folder, so the chooser has to open there in either
        // case.
        EXPECT_EQ(folder, start);
        EXPECT_EQ(folder + "/chosen", field->text());
        answer.clear();  // cancelled
        buttons[c.button]->click();
        // The cancelled chooser must leave the earlier choice in the field and not clear it.
        EXPECT_EQ(folder + "/chosen", field->text());
    }
}

}  // namespace

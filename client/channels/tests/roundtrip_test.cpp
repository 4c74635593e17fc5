// What the channel tools write reads back with their own readers: snapshot
// presets in a profile file and in the settings store, and the panels of the
// display wizard, each with texts and numbers at their limits.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <climits>
#include <memory>

#include "client/channels/dwizard.h"
#include "client/channels/presetwidget.h"
#include "client/channels/tests/channelfixture.h"
#include "display/framework/snapshotrequester.h"
#include "util/docnode.h"
#include "util/qthelpers.h"

namespace {

// What a preset table shows of each preset: name, file number and selection.
struct Shown {
    QString name;
    // Kept as the text of the edit field, so a number that is formatted differently after reading
    // counts as a difference.
    QString fileNo;
    QString selection;
    // Taken from the requester and not from the edit field, so a name that reaches only one of the
    // two is noticed.
    QString requesterName;
    bool operator==(const Shown& o) const {
        return name == o.name && fileNo == o.fileNo && selection == o.selection &&
               requesterName == o.requesterName;
    }
};

// GoogleTest finds this by argument lookup in the namespace of Shown and uses it when a comparison
// fails.
void PrintTo(const Shown& s, std::ostream* os) {
    *os << '"' << s.name.toStdString() << "\" " << s.fileNo.toStdString() << " ["
        << s.selection.toStdString() << "]";
}

// Reads the widgets and the requester, not the stored form, so two tables compare equal only if
// they also look the same. The list place k serves as the preset number for the selection.
std::vector<Shown> shown(const PresetWidget& w) {
    std::vector<Shown> out;
    for (int k = 0; k < w.getPresets().size(); ++k) {
        const PresetInfo* p = w.getPresets()[k];
        out.push_back({p->getNameEdit()->text(), p->getFileNoEdit()->text(),
                       PresetWidget::dGroupText(w.getDGroupListByPreset(k)),
                       p->getRequester()->getName()});
    }
    return out;
}

// A file that can't be opened and an empty one both give an empty array, so a check for content
// covers both.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class RoundTrip : public ChannelTest {
protected:
    // Presets with names and numbers at their limits, and many of them.
    void fill(PresetWidget& w) {
        // Covers an empty name, markup characters, a line break, great length, Latin-1, outer
        // blanks and characters beyond Latin-1. The last name looks like character references and
        // must come back as typed: "&#65;" must not turn into "A".
        const QString names[] = {
            QString(),
            QStringLiteral("A & <B> \"c\" 'd'"),
            QStringLiteral("two\nlines"),
            QString(10000, QLatin1Char('x')),
            QString::fromUtf8("Ma\u00df \u00e4 \u00ff"),
            QStringLiteral("  blanks around  "),
            QString::fromUtf8("\u0394z \u4e2d \U0001F600"),
            QStringLiteral("&#65; &#x4E2D; &amp;"),
        };
        // 1234567 has more digits than the six a default floating point format keeps, which would
        // give 1.23457e+06.
        const int fileNos[] = {0, 1, INT_MAX, 1234567, 999999999, INT_MAX - 1, 7, 8};
        // Channels 31 and 32 lie on either side of a 32 bit limit. The three arrays are read with
        // the same k, so they must keep the same length.
        const QList<DataGroup::FragDGroupId> selections[] = {
            {},
            {{Stream, -1}},
            {{Lockin, 0}, {Scope, 7}},
            {{Scope, 31}, {Scope, 32}},
            {{Stream, -1}, {Lockin, -1}, {Scope, -1}},
            {{Lockin, 63}},
            {{Scope, 0}},
            {},
        };
        for (int k = 0; k < 8; ++k) w.addPreset(names[k], fileNos[k], -1, selections[k]);
        // Channels wrap at 64, so P63 selects channel 63 and P64 channel 0. With the eight above
        // this makes 108 presets.
        for (int k = 0; k < 100; ++k)
            w.addPreset(QStringLiteral("P%1").arg(k), k, -1, {{Lockin, k % 64}});
    }
};

TEST_F(RoundTrip, PresetsInAProfileFile) {
    PresetWidget w(nullptr, nullptr, groups);
    fill(w);
    const std::vector<Shown> before = shown(w);
    ASSERT_EQ(before.size(), 108u);
    Doc doc;
    auto* root = new DocNode("Profile", nullptr);
    doc.setChild(root);
    w.saveToXml(new DocNode("SavePresets", root));
    const std::string text = doc.write(true);
    // Latin-1 names are the file's own bytes, others character references.
    EXPECT_NE(text.find("Name=\"Ma\xdf \xe4 \xff\""), std::string::npos);
    // U+0394 is 916 and U+4E2D is 20013. The emoji U+1F600 is two UTF-16 units in a QString but
    // must be written as one reference, 128512.
    EXPECT_NE(text.find("Name=\"&#916;z &#20013; &#128512;\""), std::string::npos);

    QTemporaryDir dir;
    const QString path = dir.filePath("presets.ovp");
    {
        // The inner block closes the file, which flushes it before it is read again. Without the
        // Text flag the line ends are written unchanged.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), qint64(text.size()));
    }
    Doc back;
    back.ReadFile(path);
    PresetWidget read(nullptr, nullptr, groups);
    // If the node were not found, the new table would stay empty and the comparison would fail.
    read.loadFromXml(asDocNode(back.getChild())->FindNode("SavePresets"));
    EXPECT_EQ(shown(read), before);
}

TEST_F(RoundTrip, PresetsInTheSettingsStore) {
    PresetWidget w(nullptr, nullptr, groups);
    fill(w);
    const std::vector<Shown> before = shown(w);
    QTemporaryDir dir;
    {
        // Leaving this block destroys the settings object, which writes pending changes out before
        // a second one opens the same file.
        QSettings settings(dir.filePath("presets.ini"), QSettings::IniFormat);
        w.saveToRegistry(&settings);
    }
    QSettings settings(dir.filePath("presets.ini"), QSettings::IniFormat);
    PresetWidget read(nullptr, nullptr, groups);
    read.loadFromRegistry(&settings);
    EXPECT_EQ(shown(read), before);
}

// The wizard's panel names its display; the next wizard offers it by that name.
TEST_F(RoundTrip, AWizardPanelKeepsTheNameOfItsDisplay) {
    makeManagers({0, 1});
    start(8);
    QTemporaryDir dir;
    const QString names[] = {
        QStringLiteral("A & <B> \"c\" 'd'"),
        QString::fromUtf8("Stra\u00dfe \u00e9"),
        QString(200, QLatin1Char('n')),
        QStringLiteral("x"),
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // A fresh folder for each name, so the second wizard must find exactly one panel.
        QTemporaryDir folder;
        DWizard w(nullptr, 0x2000, widget.get(), nullptr, folder.path(), true);
        const int at = w.getGroupChoice()->findText(groups[Lockin].name);
        ASSERT_GE(at, 0);
        w.getGroupChoice()->setCurrentIndex(at);
        // The handler is called directly after the selection is set, and again for the extension
        // below, before the name is filled in.
        w.onChanEditorChange();
        w.getExtensionChoice()->setCurrentIndex(w.getExtensionChoice()->count() - 1);
        w.onExtEditorChange();
        w.getNameEdit()->setText(name);
        QStringList boxes;
        // Answers any message box with Ok so the test can't hang on it, and records title and
        // text. The list must still be empty after saving.
        QthResponderScope scope([&](QthModalRequest& r) {
            boxes << r.title + "|" + r.text;
            r.clickButton(QMessageBox::Ok);
        });
        w.save();
        EXPECT_EQ(boxes, QStringList{});
        EXPECT_FALSE(readFile(w.getFilename()).isEmpty());

        DWizard next(nullptr, 0x2000, widget.get(), nullptr, folder.path(), false);
        // Reuses the place found in the first wizard, so both wizards look at the Lockin group.
        next.getGroupChoice()->setCurrentIndex(at);
        next.onChanEditorChange();
        // Stops before the first entry is read if the list is empty or holds more than this one
        // panel.
        ASSERT_EQ(next.getExtensions().size(), 1u);
        EXPECT_EQ(next.getExtensions()[0].caption, name);
    }
}

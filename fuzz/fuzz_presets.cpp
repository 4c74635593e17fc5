// Each input is read three ways, as a preset table and the display wizard meet
// stored text: as a data-group text, as a profile's "SavePresets" element whose
// children become presets, and as a panel file the wizard's extension search
// looks at. Nothing may crash or throw; a data-group text has one entry per
// blank-separated part and reads the same after it is written again; a loaded
// table has one row per child element at its list place, and saving it, writing
// the document and loading that again gives the same table; a file is an
// extension only when it is XML whose root is "Panel".

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/error.h"
#include "base/trace.h"
#include "client/channels/dwizard.h"
#include "client/channels/presetwidget.h"
#include "util/datagroup.h"
#include "util/docnode.h"

namespace {

struct Fixture {
    Fixture() {
        traceSetFlags(TRACE_NO_ERRORS);
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_presets";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        for (int id : {3, 5}) {
            DataGroup g;
            g.id = id;
            g.name = g.shownName = QStringLiteral("G%1").arg(id);
            g.sequence = id;
            groups.insert(id, g);
        }
        table = new PresetWidget(nullptr, nullptr, groups);
        // A whole-group column and a channel column, so that loaded selections
        // tick boxes.
        table->addColumn(QStringLiteral("G3"), QString(), 0, 3, -1);
        table->addColumn(QStringLiteral("G5"), QStringLiteral("ch 2"), 1, 5, 2);
        folder = dir.path();
    }
    QApplication* app;
    QMap<int, DataGroup> groups;
    PresetWidget* table;
    QTemporaryDir dir;
    QString folder;
};

// Channels below 0 all mean the whole group; the written text keeps no other.
bool sameSelection(const QList<DataGroup::FragDGroupId>& a,
                   const QList<DataGroup::FragDGroupId>& b) {
    if (a.size() != b.size()) return false;
    for (int k = 0; k < a.size(); ++k) {
        if (a[k].dGroup != b[k].dGroup) return false;
        if (a[k].channelNo != b[k].channelNo && (a[k].channelNo >= 0 || b[k].channelNo >= 0))
            return false;
    }
    return true;
}

void checkDGroupText(const QString& text) {
    const QList<DataGroup::FragDGroupId> read =
        PresetWidget::parseDGroupText(text, QStringLiteral("fuzz"));
    const int parts = text.isEmpty() ? 0 : text.count(QLatin1Char(' ')) + 1;
    if (read.size() != parts) std::abort();
    const QList<DataGroup::FragDGroupId> again =
        PresetWidget::parseDGroupText(PresetWidget::dGroupText(read));
    if (!sameSelection(read, again)) std::abort();
}

struct Row {
    QString name, groups, fileNo;
    bool operator==(const Row& o) const {
        return name == o.name && groups == o.groups && fileNo == o.fileNo;
    }
};

QList<Row> rows(const PresetWidget& table) {
    QList<Row> out;
    const QList<PresetInfo*>& presets = table.getPresets();
    for (int k = 0; k < presets.size(); ++k) {
        const PresetInfo* p = presets[k];
        if (p->index != k) std::abort();
        if (p->getCheckboxes().size() != table.getColumns().size()) std::abort();
        out.append({p->getNameEdit()->text(), PresetWidget::dGroupText(p->selection),
                    p->getFileNoEdit()->text()});
    }
    return out;
}

void checkProfile(Fixture& f, const std::string& text) {
    Doc doc;
    try {
        doc.setContent(text, "fuzz.ovp");
    } catch (const XmlError&) {
        return;
    }
    const DocNode* presets = asDocNode(doc.getChild());
    if (!presets) return;
    f.table->loadFromXml(presets);
    if (size_t(f.table->getPresets().size()) != presets->children.size()) std::abort();
    const QList<Row> loaded = rows(*f.table);
    f.table->loadFromXml(nullptr);
    if (!(rows(*f.table) == loaded)) std::abort();

    // Saved, written, read and loaded again: the same table.
    Doc out;
    auto* saved = new DocNode(QStringLiteral("SavePresets"), nullptr);
    out.setChild(saved);
    f.table->saveToXml(saved);
    Doc back;
    try {
        back.setContent(out.write(true), "saved.ovp");
    } catch (const XmlError&) {
        std::abort();  // a profile written must read again
    }
    f.table->loadFromXml(asDocNode(back.getChild()));
    if (!(rows(*f.table) == loaded)) std::abort();
}

void checkPanel(Fixture& f, const std::string& text) {
    const QString path = f.folder + QStringLiteral("/fuzz.ovc");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        file.write(text.data(), qint64(text.size()));
    }
    bool panel = false;
    {
        Doc doc;
        try {
            doc.setContent(text, "fuzz.ovc");
            panel = doc.getChild() && doc.getChild()->name == "Panel";
        } catch (const XmlError&) {
        }
    }
    for (int group : {-1, 0, 1, 3, 12}) {
        DWizard::ExtensionInfo info{QString(), path, QPixmap()};
        bool offered = false;
        try {
            offered = DWizard::checkExtension(&info, group, f.folder);
        } catch (...) {
            std::abort();  // an unreadable file is no extension, never an exception
        }
        if (offered && !panel) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture* f = [] {
        auto* fixture = new Fixture;
        std::atexit([] {
            delete f->table;
            delete f;
        });
        return fixture;
    }();
    // A profile has a handful of presets; thousands of rows would only time the grid.
    if (size > 8192) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkDGroupText(QString::fromLatin1(text.data(), int(text.size())));
    checkProfile(*f, text);
    checkPanel(*f, text);
    return 0;
}

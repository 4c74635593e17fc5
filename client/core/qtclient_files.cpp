// Profiles and panel descriptions: opening them by path, from the open dialog,
// by drag and drop and from the command line; applying, unloading and writing
// profiles; and the settings-store values of the savables that stay out of
// profiles.

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeData>
#include <QSaveFile>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "client/channels/channelwidget.h"
#include "client/channels/presetwidget.h"
#include "client/core/formulas.h"
#include "client/core/qtclient.h"
#include "client/panels/condition.h"
#include "client/panels/panel.h"
#include "client/panels/regularfile.h"
#include "client/panels/vstring.h"
#include "util/docnode.h"
#include "util/qthelpers.h"
#include "util/savable.h"
#include "util/substwidget.h"

namespace {

std::string pathText(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// A file that was read but holds no element is an XML error where the root
// should begin: "can't open" would send the user looking at its permissions.
// What the reader skips before a root (blanks, declarations, comments) is
// skipped here too, so the line is that of the first thing it could not take.
[[noreturn]] void throwNoRoot(const QByteArray& bytes, const std::string& source) {
    int line = 1;
    int at = 0;
    const int size = bytes.size();
    const auto skipTo = [&](const char* end) {
        const int found = bytes.indexOf(end, at);
        const int stop = found < 0 ? size : found + static_cast<int>(std::strlen(end));
        line += static_cast<int>(std::count(bytes.begin() + at, bytes.begin() + stop, '\n'));
        at = stop;
    };
    for (;;) {
        for (; at < size &&
               (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n');
             ++at)
            line += bytes[at] == '\n';
        if (bytes.mid(at, 2) == "<?")
            skipTo("?>");
        else if (bytes.mid(at, 4) == "<!--")
            skipTo("-->");
        else
            break;
    }
    if (at >= size) throw XmlError("Empty document", source, line);
    throw XmlError("Root element expected", source, line);
}

// The whole file in doc, so that nothing changes before it has been read. Only
// a file that cannot be read is an I/O error.
void readWhole(const QString& path, Doc& doc) {
    QByteArray bytes;
    if (readRegularFile(path, &bytes) != RegularFile::Read)
        throw FileOpenError(pathText(path), false);
    doc.setContent(std::string(bytes.constData(), static_cast<size_t>(bytes.size())),
                   pathText(path));
    if (!doc.getChild()) throwNoRoot(bytes, pathText(path));
}

// findAndTranslateInt for the thousands of persistent values of a profile: only
// a formula takes the way through QString and the evaluator.
int persistInt(const Evaluator& evaluator, const DocNode* node, const std::string& name, int dflt) {
    const auto it = node->attributes.find(name);
    if (it == node->attributes.end()) return dflt;
    const std::string& text = it->second;
    if (!text.empty() && text.front() == '$' && text.back() == '$')
        return findAndTranslateInt(evaluator, node, QString::fromLatin1(name.c_str()), dflt);
    return node->findAttrInt(name, dflt);
}

// An element of a profile's long lists: its attributes in name order as the
// writer puts them, the texts living as long as the call that hands them over.
struct ListElement {
    std::array<std::pair<std::string_view, std::string_view>, 3> attrs;
    bool numbers;  // all values are numbers, which need no escapes
};

// A number's decimal digits, or with hex "0x" and the lower-case hexadecimal
// digits of its 32 bits, without a string.
class NumberText {
public:
    explicit NumberText(int value, bool hex = false) {
        char* p = text;
        if (hex) {
            *p++ = '0';
            *p++ = 'x';
        }
        p = hex ? std::to_chars(p, text + sizeof text, static_cast<uint32_t>(value), 16).ptr
                : std::to_chars(p, text + sizeof text, value).ptr;
        size = static_cast<size_t>(p - text);
    }
    std::string_view view() const { return std::string_view(text, size); }

private:
    char text[16];
    size_t size;
};

// The "Persist" elements and the "Setting" elements, one call of add each. A
// profile holds thousands: saving writes them as text instead of building them.
template <typename Add>
void forEachPersist(const IdValueMap& values, Add add) {
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const NumberText addr(it.key().address, true);
        const NumberText index(it.key().index);
        const NumberText value(it->value);
        add(ListElement{{{{"Addr", addr.view()}, {"Index", index.view()}, {"Value", value.view()}}},
                        true});
    }
}

template <typename Add>
void forEachSetting(Add add) {
    for (const Savable* s : qAsConst(Savable::_savableList)) {
        if (!s->getInProfile() || !s->getToBeSaved()) continue;
        const std::string name = DocNode::referenceText(s->getName());
        const std::string owner = DocNode::referenceText(s->getOwner());
        const std::string value = DocNode::referenceText(s->getValue());
        add(ListElement{{{{"Name", name}, {"Owner", owner}, {"Value", value}}}, false});
    }
}

void addListNode(XmlDocNode* parent, const std::string& name, const ListElement& e) {
    auto* n = new XmlDocNode(name, parent, std::string(), 0);
    for (const auto& a : e.attrs)
        n->attributes.emplace_hint(n->attributes.end(), std::string(a.first),
                                   std::string(a.second));
}

// Letters, digits, blanks and a few marks, which no escaping touches: numbers and
// most names pass as they are, anything else goes through the writer's translate.
bool plainText(std::string_view text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              c == ' ' || c == '_' || c == '-' || c == '.'))
            return false;
    return true;
}

// What XmlDocNode::write puts for such an element at level 2 (a child of a child
// of the root), without a node: the element sized first and copied in place.
void appendListElement(std::string& out, std::string_view name, const ListElement& e) {
    std::array<std::string_view, 3> values;
    std::array<std::string, 3> escaped;
    const std::string_view open = "\n    <";
    size_t size = open.size() + name.size() + 2;  // "/>"
    for (size_t i = 0; i < e.attrs.size(); ++i) {
        values[i] = e.attrs[i].second;
        if (!e.numbers && !plainText(values[i])) {
            escaped[i] = XmlDocNode::translate(std::string(values[i]));
            values[i] = escaped[i];
        }
        size += e.attrs[i].first.size() + values[i].size() + 4;  // ' ', '=' and two '"'
    }
    const size_t at = out.size();
    out.resize(at + size);
    char* p = &out[at];
    const auto put = [&p](std::string_view text) {
        std::memcpy(p, text.data(), text.size());
        p += text.size();
    };
    put(open);
    put(name);
    for (size_t i = 0; i < e.attrs.size(); ++i) {
        *p++ = ' ';
        put(e.attrs[i].first);
        *p++ = '=';
        *p++ = '"';
        put(values[i]);
        *p++ = '"';
    }
    *p++ = '/';
    *p++ = '>';
}

// The name of the element that holds a list's place in the written frame: no
// element of a profile is called so, and every other '<' the writer puts opens a
// tag, since it escapes those in values and texts.
const char kListPlace[] = "\x01List";

// The file openFile takes for name. A profile is looked for beside the loaded
// one only when name is missing; a panel file beside it wins over name.
QString chosenPath(const QString& name, bool searchElsewhere, const QString& profilePath) {
    if (!searchElsewhere || profilePath.isEmpty()) return name;
    const QString alternative =
        QFileInfo(profilePath).absolutePath() + QLatin1Char('/') + QFileInfo(name).fileName();
    if (QFileInfo(name).suffix() == QLatin1String("ovp"))
        return QFileInfo::exists(name) ? name : alternative;
    return QFileInfo::exists(alternative) ? alternative : name;
}

// Every panel file the profile at path names is read before the open panels are
// closed for it: a profile that cannot be loaded whole leaves the window as it was.
void checkProfilePanels(const DocNode* root, const QString& path) {
    for (const DocNode* p = root->FindNode(QStringLiteral("Panel")); p;
         p = root->FindNode(QStringLiteral("Panel"), p)) {
        const QString file = p->FindAttrText(QStringLiteral("File"), QString());
        if (file.isEmpty()) continue;
        try {
            Doc doc;
            readWhole(chosenPath(file, true, path), doc);
        } catch (Error& e) {
            e.message += "\nnamed in " + p->source + " line " + std::to_string(p->line);
            throw;
        }
    }
}

QString savableKey(const QString& group, const Savable* s) {
    return QLatin1Char('/') + group + QLatin1Char('/') + s->getOwner() + QLatin1Char('/') +
           s->getName();
}

}  // namespace

Panel* Qtclient::openFile(QString name, bool searchElsewhere, int forDGroup, bool saveDir) {
    if (panelBuild) {
        // Reached from the events a paused build lets run: opened once it is done.
        QTimer::singleShot(0, this, [=] { openFile(name, searchElsewhere, forDGroup, saveDir); });
        return nullptr;
    }
    try {
        const QString path = chosenPath(name, searchElsewhere, currentProfilePath);
        const QFileInfo info(path);
        if (!info.exists() || !info.isFile()) throw FileOpenError(pathText(path), false);

        if (saveDir) {
            initParams->lastOpenPath = info.absolutePath();
            if (!PrefDialog::writeSettings(*initParams, *settings))
                setTmpMessage(settingsWriteError(*settings), -1, 2);
        }

        Doc doc;
        readWhole(path, doc);
        const DocNode* root = asDocNode(doc.getChild());

        Panel* panel = nullptr;
        if (root->name == "Profile") {
            // A profile opening itself, or one that opens it, would never end.
            if (profilePanelEntry)
                throw XmlError("File names a profile, not a panel: " + pathText(path),
                               profilePanelEntry->source, profilePanelEntry->line);
            checkProfilePanels(root, path);
            unloadProfile(path);
            currentProfilePath = path;
            loadProfile(root);
        } else {
            statusBar()->showMessage(QStringLiteral("Loading panel..."));
            try {
                panel = populateFrame(root, path, forDGroup);
            } catch (...) {
                statusBar()->clearMessage();
                throw;
            }
            statusBar()->clearMessage();
        }
        // Display plug-ins still without their partner look again, now that the
        // new pages exist.
        emit searchPlugin(QString(), nullptr);
        return panel;
    } catch (const Error& e) {
        qth_critical(this, QStringLiteral("I/O Error"), QString::fromStdString(e.toString()));
        return nullptr;
    }
}

void Qtclient::openFile(bool forProfile) {
    SubstitutableWidget::moveDisplaysOnTop(false);
    const QString profiles = productSpec.programName + QStringLiteral(" Profiles (*.ovp);;");
    const QString panelFiles = productSpec.programName + QStringLiteral(" Panels (*.ovc);;");
    const QString filter = (forProfile ? profiles + panelFiles : panelFiles + profiles) +
                           QStringLiteral("All Files (*.*)");
    const QStringList files =
        qth_getOpenFileNames(this, QStringLiteral("Open File"), initParams->lastOpenPath, filter);
    SubstitutableWidget::moveDisplaysOnTop(true);
    for (const QString& f : files) openFile(f, false, -1, true);
}

void Qtclient::openFilePanel() {
    openFile(false);
}

void Qtclient::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void Qtclient::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl& url : urls) openFile(url.toLocalFile());
}

void Qtclient::openStartupFiles() {
    const QStringList args = programArguments();
    bool opened = false;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i].startsWith(QLatin1Char('-'))) continue;
        openFile(args[i], false, -1, true);
        opened = true;
    }
    if (opened) return;
    const QString base = QString(programFile()).remove(QLatin1String(".exe"));
    QString file;
    if (QFileInfo::exists(base + QStringLiteral(".ovp")))
        file = base + QStringLiteral(".ovp");
    else if (QFileInfo::exists(base + QStringLiteral(".ovc")))
        file = base + QStringLiteral(".ovc");
    else if (!productSpec.autoLoad.isEmpty())
        file = programFolder() + QLatin1Char('/') + productSpec.autoLoad;
    if (!file.isEmpty()) openFile(file, false, -1, true);
}

bool Qtclient::unloadProfile(const QString&) {
    emit closeDown();
    // The panels delete themselves later; their savables go to the settings store
    // as they do, which must happen before panels of the same names are built
    // anew and read the store, and before a quit writes it out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (int i = conditions.size() - 1; i >= 0; --i)
        if (!conditions[i]->isPermanent()) delete conditions.takeAt(i);
    return true;
}

void Qtclient::loadProfile(const DocNode* root) {
    PanelDialog::_popupEnabled = false;
    try {
        if (!appModeFixed)
            setAppMode(static_cast<unsigned>(root->FindAttrInt(QStringLiteral("AppMode"), 0)));

        profileValues.clear();
        const std::string addrKey = "Addr";
        const std::string indexKey = "Index";
        const std::string valueKey = "Value";
        if (const DocNode* persistence = root->FindNode(QStringLiteral("Persistence")))
            for (const XmlDocNode* c : persistence->children) {
                const DocNode* p = asDocNode(c);
                const int addr = persistInt(*evaluator, p, addrKey, 0);
                const int index = persistInt(*evaluator, p, indexKey, 0);
                const int value = persistInt(*evaluator, p, valueKey, 0);
                profileValues[IndexedAddr(addr, index)] = DVal(value, QString(), true);
            }

        vStringManager->clearAliases();
        if (const DocNode* aliases = root->FindNode(QStringLiteral("Aliases")))
            for (const DocNode* a = aliases->FindNode(QStringLiteral("Alias")); a;
                 a = aliases->FindNode(QStringLiteral("Alias"), a))
                vStringManager->addAlias(a->FindAttrText(QStringLiteral("Key"), QString()),
                                         a->FindAttrText(QStringLiteral("Value"), QString()),
                                         a->FindAttrText(QStringLiteral("Group"), QString()));
        for (DataGroup& g : productSpec.dataGroups) {
            g.shownName = vStringManager->translate(g.name, false);
            g.shownAbbrev = vStringManager->translate(g.abbrev, false);
        }
        if (channelWidget) channelWidget->updateNames();

        for (const DocNode* p = root->FindNode(QStringLiteral("Panel")); p;
             p = root->FindNode(QStringLiteral("Panel"), p)) {
            const QString file = p->FindAttrText(QStringLiteral("File"), QString());
            if (file.isEmpty()) continue;
            const int dGroup = findAndTranslateInt(*evaluator, p, QStringLiteral("DfltDGroup"), -1);
            profilePanelEntry = p;
            Panel* panel = openFile(file, true, dGroup, false);
            profilePanelEntry = nullptr;
            if (!panel) continue;
            panel->mainPanel = true;
            const int w = findAndTranslateInt(*evaluator, p, QStringLiteral("Width"), -1);
            const int h = findAndTranslateInt(*evaluator, p, QStringLiteral("Height"), -1);
            if (w >= 1 && h >= 1)
                panel->detach(QRect(findAndTranslateInt(*evaluator, p, QStringLiteral("X"), -1),
                                    findAndTranslateInt(*evaluator, p, QStringLiteral("Y"), -1), w,
                                    h));
        }

        QHash<QString, const DocNode*> stored;
        if (const DocNode* s = root->FindNode(QStringLiteral("Settings")))
            for (const XmlDocNode* c : s->children) {
                const DocNode* n = asDocNode(c);
                stored.insert(n->FindAttrText(QStringLiteral("Owner"), QString()) +
                                  QLatin1Char('#') +
                                  n->FindAttrText(QStringLiteral("Name"), QString()),
                              n);
            }
        if (!stored.isEmpty())
            for (Savable* s : Savable::_savableList) {
                if (!s->getInProfile()) continue;
                const DocNode* n =
                    stored.value(s->getOwner() + QLatin1Char('#') + s->getName(), nullptr);
                if (n)
                    s->setValueFromExt(n->FindAttrText(QStringLiteral("Owner"), QString()),
                                       n->FindAttrText(QStringLiteral("Name"), QString()),
                                       n->FindAttrText(QStringLiteral("Value"), QString()));
            }

        if (presetWidget) presetWidget->loadFromXml(root->FindNode(QStringLiteral("SavePresets")));

        const int x = findAndTranslateInt(*evaluator, root, QStringLiteral("X"), -1);
        const int y = findAndTranslateInt(*evaluator, root, QStringLiteral("Y"), -1);
        const int w = findAndTranslateInt(*evaluator, root, QStringLiteral("Width"), -1);
        const int h = findAndTranslateInt(*evaluator, root, QStringLiteral("Height"), -1);
        if (x >= 0 && y >= 0) move(x, y);
        if (h > 0 && w > 0) {
            // The new pages settle their sizes first. The shrink that closing the
            // old panels scheduled 1 ms ahead may not be due yet; this comes after it.
            QCoreApplication::processEvents();
            resize(w, h);
            QTimer::singleShot(1, this, [this, w, h] { resize(w, h); });
        }
    } catch (...) {
        // Nothing will end a synchronisation run, which would switch them back on.
        PanelDialog::_popupEnabled = true;
        emit enablePopups();
        throw;
    }
    syncPhase = 0;
    sendProfileInits();
}

DocNode* Qtclient::profileFrame(DocNode** persistence, DocNode** settings) {
    auto* root = new DocNode(QStringLiteral("Profile"), nullptr);
    root->AddAttr(QStringLiteral("X"), frameGeometry().x());
    root->AddAttr(QStringLiteral("Y"), frameGeometry().y());
    root->AddAttr(QStringLiteral("Height"), height());
    root->AddAttr(QStringLiteral("Width"), width());

    for (const Panel* p : qAsConst(panels)) {
        auto* n = new DocNode(QStringLiteral("Panel"), root);
        n->AddAttrText(QStringLiteral("File"), QFileInfo(p->fileName).absoluteFilePath());
        if (p->dataGroup >= 0) n->AddAttr(QStringLiteral("DfltDGroup"), p->dataGroup);
        if (!p->home) {
            n->AddAttr(QStringLiteral("X"), p->frameGeometry().x());
            n->AddAttr(QStringLiteral("Y"), p->frameGeometry().y());
            n->AddAttr(QStringLiteral("Width"), p->width());
            n->AddAttr(QStringLiteral("Height"), p->height());
        }
    }

    *persistence = new DocNode(QStringLiteral("Persistence"), root);
    IdValueMap current;
    emit reqCurrentVal(current, false);
    for (auto it = current.constBegin(); it != current.constEnd(); ++it)
        profileValues[it.key()] = it.value();

    auto* aliases = new DocNode(QStringLiteral("Aliases"), root);
    QStringList keys, values;
    vStringManager->getAliases(keys, values);
    const QStringList groups = vStringManager->getGroupNames();
    for (int i = 0; i < keys.size(); ++i) {
        auto* n = new DocNode(QStringLiteral("Alias"), aliases);
        n->AddAttrText(QStringLiteral("Key"), keys[i]);
        n->AddAttrText(QStringLiteral("Value"), values.value(i));
        n->AddAttrText(QStringLiteral("Group"), groups.value(i));
    }

    *settings = new DocNode(QStringLiteral("Settings"), root);

    auto* presets = new DocNode(QStringLiteral("SavePresets"), root);
    if (presetWidget) presetWidget->saveToXml(presets);
    return root;
}

DocNode* Qtclient::toXml() {
    DocNode* persistence = nullptr;
    DocNode* settings = nullptr;
    DocNode* root = profileFrame(&persistence, &settings);
    const std::string persist = "Persist";
    persistence->children.reserve(static_cast<size_t>(profileValues.size()));
    forEachPersist(profileValues,
                   [&](const ListElement& e) { addListNode(persistence, persist, e); });
    const std::string setting = "Setting";
    forEachSetting([&](const ListElement& e) { addListNode(settings, setting, e); });
    return root;
}

void Qtclient::saveFile() {
    saveFileAs();
}

void Qtclient::saveFile(QString path) {
    // The text of toXml's tree written indented, without building the thousands
    // of elements of the two lists: the frame is written, and the lists' text put
    // in where the writer would put their elements.
    Doc doc;
    DocNode* persistence = nullptr;
    DocNode* settings = nullptr;
    doc.setChild(profileFrame(&persistence, &settings));
    std::string settingsText;
    forEachSetting([&](const ListElement& e) { appendListElement(settingsText, "Setting", e); });
    // Stand-ins keep the places of the lists; an empty list stays an empty element.
    if (!profileValues.isEmpty()) new XmlDocNode(kListPlace, persistence, std::string(), 0);
    if (!settingsText.empty()) new XmlDocNode(kListPlace, settings, std::string(), 0);
    const std::string frame = doc.write(true);

    std::string text;
    text.reserve(frame.size() + static_cast<size_t>(profileValues.size()) * 64 +
                 settingsText.size());
    const std::string place = std::string("\n    <") + kListPlace + "/>";
    size_t from = 0;
    // The frame up to the next stand-in, which is skipped.
    const auto upToPlace = [&] {
        const size_t at = frame.find(place, from);
        text.append(frame, from, at - from);
        from = at + place.size();
    };
    if (!profileValues.isEmpty()) {
        upToPlace();
        forEachPersist(profileValues,
                       [&](const ListElement& e) { appendListElement(text, "Persist", e); });
    }
    if (!settingsText.empty()) {
        upToPlace();
        text += settingsText;
    }
    text.append(frame, from, std::string::npos);

    // Written beside the file and renamed over it at the end, so that a failed
    // write leaves the previous profile whole. Unbuffered, since a buffered file
    // takes a write that ends short (a full disc) for a whole one when it flushes.
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered);
    if (ok)
        ok = file.write(text.data(), static_cast<qint64>(text.size())) ==
             static_cast<qint64>(text.size());
    if (ok) ok = file.commit();
    if (ok) {
        setTmpMessage(QStringLiteral("Profile saved"), 2000);
        currentProfilePath = path;
    } else {
        const QString reason = file.errorString();
        file.cancelWriting();
        qth_critical(this, QStringLiteral("Error Writing file "),
                     path + QLatin1Char('\n') + reason);
    }
}

void Qtclient::saveFileAs() {
    const QString filter =
        productSpec.programName + QStringLiteral(" Profiles (*.ovp);;All Files (*.*)");
    SubstitutableWidget::moveDisplaysOnTop(false);
    QString selected;
    QString name = qth_getSaveFileName(
        this, QStringLiteral("Save Profile"), initParams->panelSavePath, filter, &selected,
        initParams->panelOvwrt ? QFileDialog::DontConfirmOverwrite : QFileDialog::Options());
    SubstitutableWidget::moveDisplaysOnTop(true);
    if (name.isEmpty()) return;
    if (selected.contains(QLatin1String("ovp")) && !name.endsWith(QLatin1String(".ovp")))
        name += QStringLiteral(".ovp");
    saveFile(name);
}

void Qtclient::saveSavablesToRegistry(const QString& group, const QList<Savable*>& savables) {
    for (const Savable* s : savables)
        if (!s->getInProfile() && s->getToBeSaved())
            settings->setValue(savableKey(group, s), s->getValue());
}

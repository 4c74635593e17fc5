/*
 * Holds strings whose shown text depends on a key, and the manager that creates them, finds them
 * by name and keeps one alias table for them. A new key, text or alias table leads to the same
 * recomputation in VString, which signals only a visible change. Keys can come from the server:
 * the manager makes one receiver Control for each address and index and connects it to the strings
 * that use it. The alias table is four parallel lists in the order of replacement, with order
 * numbers that lead back to the order of addition, so the lists must change together.
 */
#include "client/panels/vstring.h"

#include <QFile>
#include <QSet>
#include <QVector>
#include <string>

#include "base/telegram.h"
#include "base/trace.h"
#include "client/controls/control.h"
#include "util/docnode.h"

// ---- VString ----

VString::VString(QString n, QObject* parent) : QObject(parent), name(std::move(n)) {}

// A null text means "nothing given" and leaves an earlier text for the key in place; an empty one
// is stored and blanks the display.
void VString::setText(int key, const QString& t) {
    if (t.isNull()) return;
    texts.insert(key, t);
    makeCurrent();
}

// Also the slot for values from the server. A key without a text is still remembered, so a text
// stored for it later shows at once.
void VString::setKey(int key) {
    currentKey = key;
    makeCurrent();
}

// Only stores the values. The manager reads them in addVString(), so they must be set before that
// call.
void VString::setKeyAddress(int address, int index) {
    keyAddress = address;
    keyIndex = index;
}

void VString::setAliases(const QStringList& sources, const QStringList& aliases) {
    sourceNames = sources;
    aliasNames = aliases;
    makeCurrent();
}

// Works on t in place, pair by pair, so a later pair also sees what an earlier one put in. Surplus
// entries in the longer list are ignored.
void VString::applyAliases(QString& t, const QStringList& sources, const QStringList& aliases) {
    const int n = qMin(sources.size(), aliases.size());
    for (int i = 0; i < n; ++i) {
        // An empty source would put the alias between every two characters.
        if (aliases[i].isEmpty() || sources[i].isEmpty()) continue;
        t.replace(sources[i], aliases[i], Qt::CaseSensitive);
    }
}

void VString::makeCurrent() {
    auto it = texts.constFind(currentKey);
    if (it == texts.constEnd()) return;  // the last text stays on screen
    // A copy, so the stored text keeps its original names and a changed alias table can be applied
    // afresh.
    QString candidate = *it;
    applyAliases(candidate, sourceNames, aliasNames);
    // A null text and the empty text look alike on screen: no signal between them.
    const bool differs = candidate != text;
    // Assigned before the signal, so a slot that calls getText() already gets the new text.
    text = candidate;
    if (differs) emit textChanged(text);
}

QString VString::getText() const {
    return text.isNull() ? QStringLiteral("") : text;
}

// ---- VStringManager ----

namespace {

// "$name$" (a lone "$" too); the name is the text without its first and last character.
bool isReference(const QString& text, QString* name) {
    // The name is written only when the result is true. For a lone "$" both tests look at the same
    // character, which is why the length is checked before cutting.
    if (!text.startsWith(QLatin1Char('$')) || !text.endsWith(QLatin1Char('$'))) return false;
    *name = text.size() < 2 ? QString() : text.mid(1, text.size() - 2);
    return true;
}

}  // namespace

VStringManager::VStringManager(QObject* parent) : QObject(parent) {}

// Strings and receivers are children of the manager, so QObject deletes them.
VStringManager::~VStringManager() = default;

VString* VStringManager::findVString(const QString& n) const {
    return strings.value(n, nullptr);
}

// May create and register a string, but not for a reference: an unknown "$name$" gives null. For
// plain text the caption serves as both name and text, so the same caption finds the same string
// next time.
VString* VStringManager::evaluate(const QString& caption) {
    QString n;
    if (isReference(caption, &n)) return findVString(n);
    if (VString* s = findVString(caption)) return s;
    return constructStaticVString(caption, caption);
}

// Creates nothing, unlike evaluate(). An unknown reference falls through and is treated as plain
// text, dollar signs included.
QString VStringManager::translate(const QString& t, bool bareName) {
    QString n;
    VString* found = nullptr;
    if (isReference(t, &n))
        found = findVString(n);
    else if (bareName)
        found = findVString(t);
    // A string's text carries the aliases already; applying them again would
    // replace inside an alias that holds its own source.
    if (found) return found->getText();
    QString result = t;
    VString::applyAliases(result, sourceNames, aliasNames);
    return result;
}

QObject* VStringManager::constructVString(const DocNode* node) {
    if (!node || node->name != "String") return nullptr;
    const QString n = node->FindAttr(QStringLiteral("Name"), QString());
    if (n.isEmpty()) return nullptr;
    auto* s = new VString(n, this);
    s->setKey(node->FindAttrInt(QStringLiteral("DefaultKey"), 0));
    s->setKeyAddress(node->FindAttrInt(QStringLiteral("KeyAddress"), 0),
                     node->FindAttrInt(QStringLiteral("KeyIndex"), 0));
    // Goes in first, so a child with key 0 replaces it. The empty default ensures that key 0 has a
    // text.
    s->setText(0, node->FindAttr(QStringLiteral("Text"), QStringLiteral("")));
    int key = -1;
    for (const XmlDocNode* c : node->children) {
        const DocNode* child = asDocNode(c);
        // Counting goes on from the last key, given or counted: with Key="5" on the second child,
        // three children get 0, 5 and 6.
        key = child->FindAttrInt(QStringLiteral("Key"), key + 1);
        s->setText(key, child->FindAttr(QStringLiteral("Text"), QStringLiteral("")));
    }
    // Registered last, when the key address is known and the texts are in place.
    addVString(s);
    return s;
}

QObject* VStringManager::constructVStringFromList(const QString& n, const DocNode* node) {
    if (!node) return nullptr;
    auto* s = new VString(n, this);
    QString list;  // stays null when no child is taken
    for (const XmlDocNode* c : node->children) {
        const DocNode* child = asDocNode(c);
        if (!child->FindAttr(QStringLiteral("Condition"), QString()).isEmpty()) continue;
        if (!list.isNull()) list += QLatin1Char(':');
        list += child->FindAttr(QStringLiteral("Name"), QStringLiteral(""));
        // -9999 marks a missing Id, so an Id of that value is left out as well.
        const int id = child->FindAttrInt(QStringLiteral("Id"), -9999);
        if (id != -9999) list += QLatin1Char('=') + QString::number(id);
    }
    // When no child was taken, list is null and this call stores nothing.
    s->setText(0, list);
    addVString(s);
    return s;
}

VString* VStringManager::constructStaticVString(const QString& t, const QString& n) {
    auto* s = new VString(n, this);
    s->setText(0, t);
    s->setAliases(sourceNames, aliasNames);
    // A string without a name gets the present aliases above but no later ones, since
    // handAliases() reaches only registered strings.
    if (!n.isEmpty()) strings.insert(n, s);
    return s;
}

void VStringManager::addVString(VString* s) {
    if (!s) return;
    strings.insert(s->getName(), s);
    s->setAliases(sourceNames, aliasNames);
    // Address 0 means the key does not come from the server. The string is registered by then and
    // has its aliases.
    if (s->getKeyAddress() == 0) return;
    const IndexedAddr key(s->getKeyAddress(), s->getKeyIndex());
    // Strings with the same address and index share a receiver, so the value is requested once and
    // its answer sets the key of each of them.
    Control* receiver = receivers.value(key, nullptr);
    if (!receiver) {
        receiver = new Control(nullptr, QString());
        receiver->setParent(this);
        receiver->address = key.address;
        receiver->index = key.index;
        receivers.insert(key, receiver);
        connect(receiver, QOverload<bool, int, int, int>::of(&Control::send), this,
                &VStringManager::send);
        connect(this, &VStringManager::clientConnected, receiver, &Control::clientConnected);
        connect(this, &VStringManager::ackTel, receiver, &Control::ackTel);
    }
    connect(receiver, &Control::ackd, s, &VString::setKey);
}

// The entry may belong to a newer string of the same name, so it goes only if it holds this very
// one. The object itself is not deleted.
void VStringManager::removeVString(VString* s) {
    if (!s) return;
    auto it = strings.find(s->getName());
    if (it != strings.end() && it.value() == s) strings.erase(it);
}

// Inserts before the first source that is not longer, so "Ch10" added after "Ch1" comes first and
// is replaced first. The order numbers are then 1, 0.
void VStringManager::addAlias(const QString& source, const QString& alias, const QString& group) {
    if (source.isEmpty()) return;
    const int at = sourceNames.indexOf(source);
    if (at >= 0) {
        aliasNames[at] = alias;
    } else {
        int pos = 0;
        while (pos < sourceNames.size() && sourceNames[pos].size() > source.size()) ++pos;
        // The count before insertion is the new pair's number, so this line must come before
        // sourceNames grows.
        orderNumbers.insert(pos, sourceNames.size());
        sourceNames.insert(pos, source);
        aliasNames.insert(pos, alias);
        groupNames.insert(pos, group);
    }
    handAliases();
}

void VStringManager::clearAliases() {
    sourceNames.clear();
    aliasNames.clear();
    groupNames.clear();
    orderNumbers.clear();
    handAliases();
}

// Puts each pair at the place its order number names. This needs the numbers to be 0 to n-1, each
// once, which holds because pairs are only appended to the count or cleared together.
void VStringManager::getAliases(QStringList& sources, QStringList& aliases) const {
    const int n = sourceNames.size();
    QVector<QString> s(n), a(n);
    for (int i = 0; i < n; ++i) {
        s[orderNumbers[i]] = sourceNames[i];
        a[orderNumbers[i]] = aliasNames[i];
    }
    sources = QStringList(s.begin(), s.end());
    aliases = QStringList(a.begin(), a.end());
}

QStringList VStringManager::getGroupNames() const {
    QVector<QString> g(groupNames.size());
    for (int i = 0; i < groupNames.size(); ++i) g[orderNumbers[i]] = groupNames[i];
    return QStringList(g.begin(), g.end());
}

// The new table is built in local lists and taken over at the end, so a file that can't be opened
// or read leaves the old one in force. A bad line costs only itself.
void VStringManager::setAliasFile(const QString& path) {
    if (path.isEmpty()) return;
    const std::string where = QFile::encodeName(path).toStdString();
    QFile file(path);
    // Bytes, not text mode: that drops every carriage return, also one between "-" and
    // ">"; the carriage return of a line end is trimmed with the other blanks.
    if (traceError(file.open(QIODevice::ReadOnly), "Can't read alias file %s, aliases unchanged",
                   where.c_str()))
        return;
    const QByteArray data = file.readAll();
    // Opening can succeed and reading still fail, so the error state is checked before the data is
    // used.
    if (traceError(file.error() == QFileDevice::NoError,
                   "Can't read alias file %s, aliases unchanged", where.c_str()))
        return;
    file.close();

    QStringList sources, aliases;
    QSet<QString> seen;
    // A final line feed yields one more, empty line, which is skipped as blank.
    const QStringList lines = QString::fromLocal8Bit(data).split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.trimmed().isEmpty()) continue;
        const int number = i + 1;
        const QStringList parts = line.split(QStringLiteral("->"));
        if (traceError(parts.size() >= 2, "Alias file %s line %d has no \"->\", skipped",
                       where.c_str(), number))
            continue;
        const QString source = parts[0].simplified();
        // An empty source would match between every two characters.
        if (traceError(!source.isEmpty(), "Alias file %s line %d has no source name, skipped",
                       where.c_str(), number))
            continue;
        // The first alias of a source is the one that takes effect.
        if (traceError(!seen.contains(source),
                       "Alias file %s line %d repeats a source name, skipped", where.c_str(),
                       number))
            continue;
        seen.insert(source);
        sources << source;
        // Only the part up to a second arrow counts: "q -> r -> s" gives the alias "r".
        aliases << parts[1].simplified();
    }

    // Unlike added pairs, these are not sorted by length: the file's order is the order of
    // replacement, and the numbers below simply count up.
    sourceNames = sources;
    aliasNames = aliases;
    groupNames.clear();
    orderNumbers.clear();
    for (int i = 0; i < sources.size(); ++i) {
        groupNames << QString();
        orderNumbers << i;
    }
    handAliases();
}

void VStringManager::handAliases() {
    // Each string recomputes its text and signals only if it changed.
    for (VString* s : qAsConst(strings)) s->setAliases(sourceNames, aliasNames);
}

#include "client/macros/macro.h"

#include <QFile>
#include <climits>

#include "base/error.h"
#include "client/controls/panellog.h"
#include "util/docnode.h"
#include "util/evaluator.h"

namespace {

// Fragment texts hold the bytes of panel files, which are Latin-1: one character
// per byte both ways keeps every byte as it came.
std::string bytes(const QString& text) {
    const QByteArray b = text.toLatin1();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// The mark of a parameter that is not given.
constexpr int kAbsent = INT_MAX;

}  // namespace

int Macro::_alive = 0;

Macro* Macro::makeMacro(const DocNode* node, VStringManager* vsManager,
                        const Evaluator* evaluator) {
    const QString type = node->FindAttr(QStringLiteral("Type"), QString());
    // The builder expands a macro met inside a fragment while the macro that made
    // the fragment is still alive, so the macros alive are the nesting depth.
    if (_alive >= kMaxNesting)
        throw XmlError("Macros nested deeper than " + std::to_string(kMaxNesting) + " levels",
                       node->source, node->line);
    if (type == QLatin1String("Repeater")) return new MacroRepeater(node, vsManager, evaluator);
    if (type == QLatin1String("Include")) return new MacroInclude(node, vsManager, evaluator);
    throw XmlError("Unknown macro type: " + bytes(type), node->source, node->line);
}

Macro::Macro(const DocNode* node, VStringManager* vsManager, const Evaluator* evaluator)
    : node(node), vsManager(vsManager), evaluator(evaluator) {
    ++_alive;
    buildVariableList();
}

Macro::~Macro() {
    --_alive;
}

void Macro::buildVariableList() {
    variableList.clear();
    for (int i = 0; i <= 8; ++i) {
        const QString name = QStringLiteral("Var%1").arg(i);
        const QString value = node->FindAttr(name, QString());
        if (!value.isEmpty()) variableList.append(QStringLiteral("%1:%2").arg(name, value));
    }
}

QString Macro::makeVarEntry(const QString& name, int value, bool remove) const {
    XmlDocNode entry("Variable", nullptr, std::string(), 0);
    entry.addAttr("Name", bytes(name));
    entry.addAttr("Value", value);
    if (remove) entry.addAttr("Delete", 1);
    std::string out;
    entry.write(out, -1);
    out += '\n';
    return QString::fromLatin1(out.data(), static_cast<int>(out.size()));
}

int Macro::findAndEvaluate(const DocNode* node, const QString& name, int dflt) const {
    int value = node->FindAttrInt(name, dflt);
    const QString text = node->FindAttr(name, QString());
    if (text.startsWith(QLatin1Char('$')) && text.endsWith(QLatin1Char('$'))) {
        const QString formula = text.size() >= 2 ? text.mid(1, text.size() - 2) : QString();
        try {
            value = evaluator->evaluate(bytes(formula), std::string(), -1, false);
        } catch (const XmlError& e) {
            // Not every error of the evaluator carries the place it is given, so
            // each is placed here, at the element.
            throw XmlError(e.message, node->source, node->line);
        }
    }
    return value;
}

QString Macro::parameterEntries(const DocNode* node, bool remove, QStringList* names) const {
    QString out;
    for (int i = 0; i <= 8; ++i) {
        const QString name = QStringLiteral("P%1").arg(i);
        const int value = findAndEvaluate(node, name, kAbsent);
        if (value == kAbsent) continue;
        out += makeVarEntry(name, value, remove);
        if (names) names->append(name);
    }
    return out;
}

QString Macro::expandParameters(const DocNode* node, bool remove) const {
    return parameterEntries(node, remove, nullptr);
}

QString Macro::replaceVariables(const QString& text) const {
    if (variableList.isEmpty()) return text;
    QString separator = QStringLiteral("\n");
    if (text.contains(QLatin1String("\r\n")))
        separator = QStringLiteral("\r\n");
    else if (text.contains(QLatin1Char('\r')))
        separator = QStringLiteral("\r");
    QStringList lines = text.split(separator, Qt::KeepEmptyParts);
    const QString dollar = QStringLiteral("$"), percent = QStringLiteral("%");
    // Values may hold names again and the body is repeated: bound what grows.
    qint64 size = 0;
    for (QString& line : lines) {
        replaceInternal(&line, dollar, false);
        replaceInternal(&line, percent, true);
        size += line.size() + separator.size();
        if (size > kMaxText) throwTooLarge();
    }
    return lines.join(separator);
}

void Macro::replaceInternal(QString* text, const QString& marker, bool removeMarkers) const {
    const int m = marker.size();
    if (m == 0 || !text->contains(marker)) return;
    // The groups of the line as it stands: the shortest run from one marker to
    // the next, left to right, never across a line end.
    struct Group {
        int start, length;
    };
    std::vector<Group> groups;
    const QString snapshot = *text;
    for (int from = 0;;) {
        const int s = snapshot.indexOf(marker, from);
        if (s < 0) break;
        const int e = snapshot.indexOf(marker, s + m);
        if (e < 0) break;
        bool lineEnd = false;
        for (int k = s + m; k < e && !lineEnd; ++k)
            lineEnd = snapshot[k] == QLatin1Char('\n') || snapshot[k] == QLatin1Char('\r');
        if (lineEnd) {
            from = s + 1;
            continue;
        }
        groups.push_back({s, e + m - s});
        from = e + m;
    }
    if (groups.empty()) return;

    // A value keeps everything after the first colon, and goes in escaped, so that
    // whatever it holds reads back as the same text and never as markup.
    struct Variable {
        QString name, value;
    };
    std::vector<Variable> variables;
    for (const QString& entry : variableList) {
        const int colon = entry.indexOf(QLatin1Char(':'));
        variables.push_back({entry.left(colon), entry.mid(colon + 1).toHtmlEscaped()});
    }

    int offset = 0;
    for (const Group& g : groups) {
        const QStringRef group = snapshot.midRef(g.start, g.length);
        QString w = group.toString();
        bool named = false;
        // Tested on the group as written, replaced in the copy: a value holding a
        // later name present in the group is substituted again.
        for (const Variable& v : variables) {
            if (!group.contains(v.name)) continue;
            named = true;
            w.replace(v.name, v.value);
        }
        if (!named) continue;
        if (removeMarkers) w = w.mid(m, w.size() - 2 * m);
        text->replace(g.start + offset, g.length, w);
        offset += w.size() - g.length;
    }
}

void Macro::throwTooLarge() const {
    throw XmlError("Macro text too large: more than " + std::to_string(kMaxText) + " characters",
                   node->source, node->line);
}

void Macro::noteEntryName(const QString& name) {
    if (!_entryNames.contains(name)) _entryNames.append(name);
}

XmlDocNode* Macro::getXmlFragment() {
    _entryNames.clear();
    QStringList parameters;
    QString text = QStringLiteral("<Macro>\n");
    text += parameterEntries(node, false, &parameters);
    for (const QString& name : parameters) noteEntryName(name);
    text += expandMacro();
    text += QLatin1Char('\n');
    text += parameterEntries(node, true, nullptr);
    text += QLatin1String("</Macro>\n");
    text = replaceVariables(text);

    const std::string content = bytes(text);
    std::string source = "Macro-" + bytes(node->FindAttr(QStringLiteral("Type"), QString()));
    const QString logName = node->FindAttr(QStringLiteral("Logfile"), QString());
    if (!logName.isEmpty()) {
        const QString path = panelLogPath(logName, "Macro log");
        if (!path.isEmpty()) {
            source = QFile::encodeName(path).toStdString();
            QFile log(path);
            // Appended before the parse, so a fragment that does not parse is in
            // the log to look at; a log that does not open is no fault.
            if (log.open(QIODevice::WriteOnly | QIODevice::Append)) {
                const std::string header = "----- Macro output for " + source + "-----\n";
                log.write(header.data(), static_cast<qint64>(header.size()));
                log.write(content.data(), static_cast<qint64>(content.size()));
            }
        }
    }
    fragmentDoc.setContent(content, source);
    return fragmentDoc.getChild();
}

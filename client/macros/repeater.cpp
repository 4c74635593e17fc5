#include <string>

#include "base/error.h"
#include "client/macros/macro.h"
#include "client/panels/vstring.h"
#include "util/docnode.h"
#include "util/enummap.h"

namespace {

// The elements below node, at every depth.
qint64 countElements(const XmlDocNode* node) {
    qint64 n = 0;
    for (const XmlDocNode* child : node->children) n += 1 + countElements(child);
    return n;
}

}  // namespace

QString MacroRepeater::expandMacro() {
    // Not null when absent: a null translation means a string without a text.
    const QString entries = node->FindAttr(QStringLiteral("Entries"), QLatin1String(""));
    const QString translation = vsManager ? vsManager->translate(entries, true) : entries;
    if (translation.isNull())
        throw XmlError("Used unknown Variable: " + entries.toLatin1().toStdString(), node->source,
                       node->line);
    const EnumMap map(translation);
    const int valueOrder = findAndEvaluate(node, QStringLiteral("ValueOrder"), 0);
    const bool enumeration = map.getValid();
    const int count = enumeration ? static_cast<int>(map.order.size())
                                  : findAndEvaluate(node, QStringLiteral("Count"), 1);
    if (count > kMaxIterations)
        throw XmlError("Repeater count too large: " + std::to_string(count), node->source,
                       node->line);

    // The body reads the same in every iteration; only "$Text$" differs.
    std::string written;
    for (const XmlDocNode* child : node->children) child->write(written, 2);
    const QString body = QString::fromLatin1(written.data(), static_cast<int>(written.size()));
    if (count > 0) {
        const qint64 elements = static_cast<qint64>(count) * countElements(node);
        if (elements > kMaxElements)
            throw XmlError("Repeater result too large: " + std::to_string(elements) + " elements",
                           node->source, node->line);
    }
    const bool hasPlaceholder = body.contains(QLatin1String("$Text$"));
    const QString removing = makeVarEntry(QStringLiteral("Count"), 0, true) +
                             makeVarEntry(QStringLiteral("Counter"), 0, true) +
                             makeVarEntry(QStringLiteral("Index"), 0, true);
    const QString countEntry = makeVarEntry(QStringLiteral("Count"), count, false);
    // The setting entries of an iteration are about as long as its removing ones.
    if (static_cast<qint64>(count) * (body.size() + 2 * removing.size()) > kMaxText)
        throwTooLarge();

    QString result;
    for (int i = 0; i < count; ++i) {
        result += countEntry;
        result += makeVarEntry(QStringLiteral("Counter"), i, false);
        QString caption;
        if (enumeration) {
            const int value = valueOrder ? map.getValueByOrder(i) : map.getValueByPos(i);
            caption = map.getCaption(value);
            result += makeVarEntry(QStringLiteral("Index"), value, false);
        }
        if (hasPlaceholder && !caption.isEmpty()) {
            // Escaped: a caption is text, whatever characters it holds.
            QString text = body;
            text.replace(QLatin1String("$Text$"), caption.toHtmlEscaped());
            result += text;
        } else {
            result += body;
        }
        result += removing;
    }
    // Index too in count mode: every iteration removes it, and an outer Repeater's
    // Index must come back for what follows this macro in the outer iteration.
    if (count > 0) {
        noteEntryName(QStringLiteral("Count"));
        noteEntryName(QStringLiteral("Counter"));
        noteEntryName(QStringLiteral("Index"));
    }
    return result;
}

#include "client/core/formulas.h"

#include <string>

#include "base/error.h"
#include "client/panels/vstring.h"
#include "util/docnode.h"
#include "util/enummap.h"
#include "util/evaluator.h"
#include "util/qthelpers.h"

int findAndTranslateInt(const Evaluator& evaluator, const DocNode* node, const QString& name,
                        int dflt) {
    const QString text = node->FindAttr(name, QString());
    if (!text.startsWith(QLatin1Char('$')) || !text.endsWith(QLatin1Char('$')))
        return node->FindAttrInt(name, dflt);
    // A single "$" both begins and ends the text; its expression is empty.
    const QString expression = text.size() < 2 ? QString() : text.mid(1, text.size() - 2);
    try {
        return evaluator.evaluate(qth_q2s(expression), std::string(), -1, false);
    } catch (const XmlError& e) {
        // Some of the evaluator's errors leave out the place they are given, so
        // every one is placed here, where the node is known.
        throw XmlError(e.message, node->source, node->line);
    }
}

QString findAndEval(const Evaluator& evaluator, const DocNode* node, const QString& name,
                    const QString& dflt) {
    const QString raw = node->FindAttr(name, QString());
    if (raw.isEmpty()) return dflt;
    const QChar dollar = QLatin1Char('$');
    // Every turn removes at least two "$" (a caption is part of the text it
    // replaces), so the loop ends.
    QString text = raw;
    for (;;) {
        const int b = text.indexOf(dollar);
        if (b < 0) break;
        const int c = text.indexOf(dollar, b + 1);
        if (c < 0 || c == 1) break;
        const int at = text.indexOf(QLatin1Char('@'), c + 1);
        const std::string computed8 =
            evaluator.tryToEvaluate(qth_q2s(text.mid(b + 1, c - b - 1)), node->source, node->line);
        const QString computed =
            QString::fromLatin1(computed8.data(), static_cast<int>(computed8.size()));
        bool isNumber = false;
        const int value = computed.toInt(&isNumber);
        if (at >= 0 && isNumber)
            text.replace(b, at - b + 1,
                         EnumMap::extractCaption(text.mid(c + 1, at - c - 1), value));
        else
            text.replace(b, c - b + 1, computed);
    }
    // A formula spanning the whole attribute that could not be computed.
    if (raw.size() == text.size() + 2 && raw.startsWith(dollar) && raw.endsWith(dollar) &&
        raw.midRef(1, text.size()) == text)
        return raw;
    return text;
}

QString findAndTranslate(const Evaluator& evaluator, VStringManager& strings, const DocNode* node,
                         const QString& name, const QString& dflt) {
    const QString text = findAndEval(evaluator, node, name, dflt);
    return text.isEmpty() ? QString() : strings.translate(text, false);
}

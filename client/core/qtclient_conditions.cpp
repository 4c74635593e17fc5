// Conditions made from the expressions of the product specification and of
// panels, and the display string of the signal names.

#include <QStringList>

#include "client/core/qtclient.h"
#include "client/panels/condition.h"
#include "client/panels/vstring.h"
#include "util/evaluator.h"

namespace {

QString stripDollars(QString expression) {
    // A text of nothing but dollar signs ("$", "$$") is no expression at all.
    if (expression.count(QLatin1Char('$')) == expression.size()) return QString();
    if (expression.size() >= 2 && expression.startsWith(QLatin1Char('$')) &&
        expression.endsWith(QLatin1Char('$')))
        expression = expression.mid(1, expression.size() - 2);
    return expression;
}

}  // namespace

Condition* Qtclient::makeXmlCondition(QString expression, const QString& source, int line,
                                      bool productSpecCondition) {
    expression = stripDollars(expression);
    if (expression.isEmpty()) return nullptr;
    auto* c = new Condition(this, expression, evaluator.get(), source, line, productSpecCondition);
    conditions.append(c);
    // Conditions die with their panels too; the list must not keep them.
    connect(c, &QObject::destroyed, this, [this, c] { conditions.removeAll(c); });
    return c;
}

bool Qtclient::checkXmlCondition(QString expression) {
    expression = stripDollars(expression);
    if (expression.isEmpty()) return true;
    return evaluator->evaluate(expression.toStdString(), std::string(), -1, false) != 0;
}

void Qtclient::updateSignalNames() {
    QStringList entries;
    for (const Signal& s : productSpec.signalList) {
        if (s.condition && s.condition->getResult() == 0) continue;
        entries << (s.id == -9999 ? s.name : s.name + QLatin1Char('=') + QString::number(s.id));
    }
    // Empty, not null, when no signal qualifies: the list must not go on
    // offering signals whose conditions no longer hold.
    const QString text = entries.isEmpty() ? QStringLiteral("") : entries.join(QLatin1Char(':'));
    const QString name = QStringLiteral("SignalNames");
    if (VString* s = vStringManager->findVString(name))
        s->setText(0, text);
    else
        vStringManager->constructStaticVString(text, name);
}

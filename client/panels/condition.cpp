/*
 * Evaluates the conditions of panels and reports their outcome through changed() signals. A
 * Condition keeps the variables of its place of origin and lends them to the evaluator for the
 * length of each check. A PopupCondition parses its text once into an operator and a number, then
 * compares with them when it is asked or its control changes.
 */
#include "client/panels/condition.h"

#include "client/controls/control.h"
#include "util/evaluator.h"
#include "util/qthelpers.h"

Condition::Condition(QObject* parent, QString expression, Evaluator* evaluator, QString source,
                     int line, bool permanent)
    : QObject(parent),
      variables(evaluator->primary),
      expression(std::move(expression)),
      source(std::move(source)),
      line(line),
      permanent(permanent) {
    // The variables are a copy, so later changes to the evaluator's primary ones do not alter
    // them. A changed() emitted by this first check has no listeners yet; the owner reads the
    // start value with getResult.
    check(evaluator);
}

bool Condition::check(Evaluator* evaluator) {
    evaluator->secondary = variables;
    int r;
    try {
        r = evaluator->evaluate(qth_q2s(expression), qth_q2s(source), line, false);
    } catch (...) {
        evaluator->secondary.clear();
        throw;
    }
    // Cleared before the signal goes out, so that a slot which evaluates something else does not
    // see these variables.
    evaluator->secondary.clear();
    if (r != result) {
        result = r;
        emit changed(r != 0);
    }
    return r != 0;
}

PopupCondition::PopupCondition(QObject* parent, Control* control, QString text)
    : QObject(parent), control(control) {
    int i = 0;
    while (i < text.size() && !text.at(i).isDigit()) ++i;
    // A minus sign right before the number is its sign, not part of the operator.
    const int start = i > 0 && text.at(i - 1) == QLatin1Char('-') ? i - 1 : i;
    bool ok = false;
    const int number = text.mid(start).toInt(&ok, 10);
    if (ok) {
        reference = number;
        static const struct {
            const char* text;
            Op op;
        } table[] = {{"==", Equal}, {"!=", NotEqual},     {">", Greater},
                     {"<", Less},   {">=", GreaterEqual}, {"<=", LessEqual}};
        // The last matching row wins, so the two-character operators must follow the one-character
        // ones they contain: ">=5" matches ">" first and then ">=", which stays.
        const QString ops = text.left(start).simplified();
        for (const auto& row : table)
            if (ops.contains(QLatin1String(row.text))) op = row.op;
    }
    if (control) connect(control, &Control::changed, this, &PopupCondition::onCtrlChange);
}

bool PopupCondition::compare(int v) const {
    switch (op) {
        case Equal:
            return v == reference;
        case NotEqual:
            return v != reference;
        case Greater:
            return v > reference;
        case Less:
            return v < reference;
        case GreaterEqual:
            return v >= reference;
        case LessEqual:
            return v <= reference;
        default:
            return true;
    }
}

bool PopupCondition::check(const int* value) const {
    int v;
    if (control) {
        if (value) return false;
        bool valid = false;
        v = control->getValue(&valid);
        if (!valid) return true;
    } else {
        if (!value) return false;
        v = *value;
    }
    return compare(v);
}

void PopupCondition::onCtrlChange() {
    if (!control) {
        emit changed(false);
        return;
    }
    bool valid = false;
    const int v = control->getValue(&valid);
    emit changed(!valid || compare(v));
}

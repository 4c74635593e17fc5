#pragma once
// Two ways of deciding whether something of a panel holds. A Condition is an
// expression of the client's evaluator, checked again by its owner whenever the
// evaluator's variables change; it evaluates with the variables that were in
// force where it was written and reports changes of its truth through changed().
// A PopupCondition compares one control's value, or the first value word of an
// acknowledgement, with a number (">5", "==0", "<-3"); panel dialogs use it to
// decide whether they pop up. GUI thread only.

#include <QObject>
#include <QString>
#include <map>
#include <string>

class Control;
class Evaluator;

class Condition : public QObject {
    Q_OBJECT
public:
    // Checks once; an expression the evaluator cannot evaluate throws its XmlError,
    // and no condition is made.
    Condition(QObject* parent, QString expression, Evaluator* evaluator, QString source, int line,
              bool permanent);

    // Emits changed when the integer result differs from the last one; true when
    // the result is not 0. The evaluator's secondary scope is borrowed for the
    // call and left empty, also when the evaluation throws.
    bool check(Evaluator* evaluator);

    int getResult() const { return result; }
    bool isPermanent() const { return permanent; }
    const QString& getExpression() const { return expression; }
    const QString& getSource() const { return source; }
    int getLine() const { return line; }

signals:
    void changed(bool value);

private:
    std::map<std::string, double> variables;
    QString expression;
    QString source;
    int line;
    int result = 0;
    bool permanent;
};

class PopupCondition : public QObject {
    Q_OBJECT
public:
    enum Op {
        Equal = 0,
        NotEqual = 1,
        Greater = 2,
        Less = 3,
        GreaterEqual = 4,
        LessEqual = 5,
        None = 6
    };

    // With a control, follows its changed(int). A text without a comparison or a
    // readable number gives the operator None.
    PopupCondition(QObject* parent, Control* control, QString text);

    // value: a telegram's first value word or null. A control-bound condition is
    // false for a telegram value and true while its control holds no value; a
    // value-only one is false without a value.
    bool check(const int* value) const;

    int getOp() const { return op; }
    int getReference() const { return reference; }

signals:
    void changed(bool value);

private slots:
    void onCtrlChange();

private:
    bool compare(int value) const;

    Control* control;  // not owned
    int op = None;
    int reference = 0;
};

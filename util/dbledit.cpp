#include "util/dbledit.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>

#include "base/algo.h"
#include "util/detail/numbertext.h"
#include "util/qthelpers.h"

namespace {
const int kStepCommitMs = 100;
const double kStepFactor = 1.05;
}  // namespace

DblEdit::DblEdit(QWidget* parent, const bool* selectFocus)
    : QLineEdit(parent), stepTimer(new QTimer(this)), selectOnFocus(selectFocus) {
    stepTimer->setSingleShot(true);
    connect(this, &QLineEdit::textChanged, this, &DblEdit::onTextChange);
    connect(this, &QLineEdit::editingFinished, this, &DblEdit::commit);
    connect(stepTimer, &QTimer::timeout, this, &DblEdit::commit);
    setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("1234.567 mm")));
}

void DblEdit::configure(const QString& unit, double minimum, double maximum) {
    if (unit.trimmed() != baseUnit) {
        baseUnit = unit.trimmed();
        updateDisplay(false);
    }
    minNumber = minimum;
    maxNumber = maximum;
}

void DblEdit::setBaseUnit(const QString& unit) {
    if (unit == baseUnit) return;
    baseUnit = unit.trimmed();
    updateDisplay(false);
}

void DblEdit::setResolution(int digits) {
    if (digits < 0 || digits == sigDigits) return;
    sigDigits = digits;
    updateDisplay(false);
}

void DblEdit::setTolerance(double tolerance) {
    if (tolerance < 1) relTolerance = tolerance;
}

void DblEdit::setDefaultColor(const QColor& color) {
    defaultColor = color;
    setStatus(editStatus);
}

void DblEdit::setStatus(EditStatus status) {
    editStatus = status;
    if (status == StatusEditing)
        qth_setWidgetColor(this, QColor(QStringLiteral("lightgreen")), false);
    else if (status == StatusInvalid)
        qth_setWidgetColor(this, QColor(QStringLiteral("red")), false);
    else
        qth_setWidgetColor(this, defaultColor, false);
}

bool DblEdit::inBounds(double x) const {
    return minNumber >= maxNumber || (minNumber <= x && x <= maxNumber);
}

bool DblEdit::checkNumberValid(double x) const {
    return inBounds(x);
}

QString DblEdit::normalizedText(double x, char* outPf) const {
    char p = ' ';
    if (x != 0) p = algoNormalize(&x, lastPrefix == 'X' ? 'X' : ' ', nullptr, sigDigits);
    if (outPf) *outPf = p;
    return numbertext::format(x, p, sigDigits, baseUnit);
}

double DblEdit::parseNumber(bool* valid, char* outPf, bool* incomplete) const {
    const numbertext::Reading r = numbertext::parse(text(), baseUnit, lastPrefix);
    if (valid) *valid = r.valid;
    if (outPf && !r.timeEntry) *outPf = r.prefix;
    if (incomplete) *incomplete = r.incomplete;
    return r.number;
}

void DblEdit::rewrite() {
    const bool blocked = blockSignals(true);
    const int cursor = cursorPosition();
    setText(normalizedText(dblValue, &lastPrefix));
    setCursorPosition(cursor);
    blockSignals(blocked);
    textValid = true;
}

void DblEdit::updateDisplay(bool force) {
    if (textValid && !force && !text().isEmpty() && relTolerance >= 1e-10) {
        const double shown = parseNumber(nullptr, nullptr, nullptr);
        if (!(std::fabs(dblValue / shown - 1) > relTolerance)) {
            textModified = false;
            return;
        }
    }
    rewrite();
    textModified = false;
}

bool DblEdit::setNumber(double v, bool limit) {
    dblValue = v;
    if (limit && maxNumber > minNumber) dblValue = std::min(std::max(v, minNumber), maxNumber);
    updateDisplay(false);
    return v != dblValue;
}

void DblEdit::onTextChange() {
    textModified = true;
    const double n = parseNumber(&textValid, nullptr, nullptr);
    if (textValid && inBounds(n)) {
        setStatus(StatusEditing);
    } else {
        textValid = false;
        setStatus(StatusInvalid);
    }
}

void DblEdit::commit() {
    if (!textValid) return;
    char p = ' ';
    bool incomplete = false;
    const double n = parseNumber(&textValid, &p, &incomplete);
    if (textModified && n != dblValue && textValid) {
        lastPrefix = p;
        dblValue = n;
        updateDisplay(incomplete);
        emit changed(dblValue);
    }
    setStatus(StatusIdle);
    textModified = false;
}

bool DblEdit::step(int direction) {
    const double factor = direction > 0 ? kStepFactor : 1 / kStepFactor;
    bool valid = false;
    const double n = parseNumber(&valid, nullptr, nullptr);
    if (!valid) return false;
    const double stepped = n * factor;
    if (minNumber < maxNumber && !inBounds(stepped)) return false;
    setText(normalizedText(stepped, nullptr));
    stepTimer->start(kStepCommitMs);
    return true;
}

void DblEdit::restore() {
    rewrite();
    textModified = false;
    setStatus(StatusIdle);
}

void DblEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Up:
            step(1);
            event->accept();
            break;
        case Qt::Key_Down:
            step(-1);
            event->accept();
            break;
        case Qt::Key_Escape:
        case Qt::Key_F5:
            updateDisplay(true);
            setStatus(StatusIdle);
            event->accept();
            break;
        default:
            QLineEdit::keyPressEvent(event);
    }
}

void DblEdit::wheelEvent(QWheelEvent* event) {
    step(event->angleDelta().y() > 0 ? 1 : -1);
    event->accept();
}

void DblEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (selectOnFocus && *selectOnFocus && event->reason() != Qt::ActiveWindowFocusReason)
        QTimer::singleShot(0, this, &DblEdit::selectContents);
}

void DblEdit::selectContents() {
    end(false);
    home(true);
}

/*
 * Edits a device integer as a number with unit and prefix. Typed text is checked on every change
 * and turned into a device value by commit, which emits changed and, unless the edit is immediate,
 * makes it read-only until the owner answers through setValue or setNumber. Values arriving while
 * the user edits are set aside in pendingValue, and restore brings them back. devValue is the
 * value the display is derived from; the text is a rounded view of it. Conversion formulas can
 * throw XmlError, which the slots catch and show as the invalid state.
 */
#include "util/unitedit.h"

#include <QAction>
#include <QActionGroup>
#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMetaType>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/algo.h"
#include "base/error.h"
#include "base/trace.h"
#include "util/detail/numbertext.h"
#include "util/evaluator.h"
#include "util/qthelpers.h"
#include "util/savable.h"

namespace {

// Each step restarts the timer, so a fast run of keys or wheel turns is sent as one value once 100
// ms pass without a step.
const int kStepCommitMs = 100;

double pf(char prefix) {
    return algoGetPrefixFactor(prefix);
}

}  // namespace

UnitEdit::UnitEdit(QWidget* parent, DfltInputPf dflt, const bool* selectFocus, bool imm,
                   const QString& name)
    : QLineEdit(parent),
      stepTimer(new QTimer(this)),
      dfltInputPf(dflt),
      selectOnFocus(selectFocus),
      immediate(imm) {
    qRegisterMetaType<Int64>("Int64");
    qRegisterMetaType<QMenu*>();
    stepTimer->setSingleShot(true);
    absStep = new Savable(this, QStringLiteral("AbsStep"), name, true);
    relStep = new Savable(this, QStringLiteral("RelStep"), name, true);
    stepIsRel = new Savable(this, QStringLiteral("StepIsRel"), name, true);
    absStep->setValue(1.0);
    // Counted in tenths of a per cent: 10 is 1 %.
    relStep->setValue(10.0);
    stepIsRel->setValue(1);
    absStep->setValueDefault();
    relStep->setValueDefault();
    stepIsRel->setValueDefault();
    setFormulas(QString(), QString());
    connect(this, &QLineEdit::textChanged, this, &UnitEdit::onTextChange);
    connect(this, &QLineEdit::editingFinished, this, &UnitEdit::commit);
    connect(stepTimer, &QTimer::timeout, this, &UnitEdit::commit);
    setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("1234.567 mm")));
}

UnitEdit::~UnitEdit() = default;

// ---- Conversion ----

double UnitEdit::value2Number(Int64 v) const {
    // An unsigned value travels in the bits of an Int64, so -1 stands for 2^64 - 1 here.
    const double x =
        inputUnsigned ? static_cast<double>(static_cast<quint64>(v)) : static_cast<double>(v);
    if (!forwardFormula.empty()) {
        Evaluator evaluator;
        evaluator.setVariable("scale", inputFactor);
        evaluator.setVariable("offset", inputOffset);
        evaluator.setVariable("x", x);
        return evaluator.evaluateDouble(forwardFormula, std::string(), 0, false) * pf(inputPrefix);
    }
    return (x - inputOffset) * pf(inputPrefix) * inputFactor;
}

Int64 UnitEdit::number2Value(double n) const {
    double r;
    if (!backwardFormula.empty()) {
        Evaluator evaluator;
        evaluator.setVariable("scale", inputFactor);
        evaluator.setVariable("offset", inputOffset);
        evaluator.setVariable("x", n / pf(inputPrefix));
        r = evaluator.evaluateDouble(backwardFormula, std::string(), 0, false);
    } else {
        r = n / pf(inputPrefix) / inputFactor + inputOffset;
    }
    return inputUnsigned ? static_cast<Int64>(algoNearestLongLongU(r)) : algoNearestLongLong(r);
}

Int64 UnitEdit::prefixedNumber2Value(double n) const {
    const double r = n / inputFactor + inputOffset;
    return inputUnsigned ? static_cast<Int64>(algoNearestLongLongU(r)) : algoNearestLongLong(r);
}

// True when the number survives the trip to the device value and back with an error below one
// device step. Plain rounding costs about half a step at most. NaN fails the comparison and is
// refused.
bool UnitEdit::representable(double n) const {
    return std::fabs(pf(inputPrefix) * inputFactor) > std::fabs(n - value2Number(number2Value(n)));
}

// A minimum not below the maximum means no limits, a rule takeValue observes too.
bool UnitEdit::inRange(Int64 v) const {
    return minValue >= maxValue || (minValue <= v && v <= maxValue);
}

bool UnitEdit::checkNumberValid(double n) const {
    return representable(n) && inRange(number2Value(n));
}

// ---- Display and parsing ----

QString UnitEdit::normalizedText(char* outPf, double* number) const {
    // Without a value outPf stays untouched, so callers preset it.
    if (!hasValue) return QString();
    double n = number ? *number : value2Number(devValue);
    const char start = inputPrefix == 'X' ? 'X' : ' ';
    char p = start;
    switch (outputPfSelect) {
        case Dynamic:
            p = algoNormalize(&n, start, nullptr, sigDigits);
            break;
        case Static:
            p = algoNormalizeFixed(&n, start, inputPrefix);
            break;
        case UseInput:
            p = algoNormalizeFixed(&n, start, entryPrefix);
            break;
    }
    // Zero has no magnitude to choose a prefix by, so it keeps the one used for entry.
    if (n == 0) p = entryPrefix;
    if (outPf) *outPf = p;
    return numbertext::format(n, p, sigDigits, baseUnit);
}

// An empty extText means the edit's own text. inputPf works both ways: it supplies the prefix for
// text that has none and receives the one read, except for a time entry. Without it entryPrefix is
// the default.
double UnitEdit::getNumber(bool* valid, char* inputPf, bool* incomplete, QString extText) const {
    const QString t = extText.isEmpty() ? text() : extText;
    const numbertext::Reading r = numbertext::parse(t, baseUnit, inputPf ? *inputPf : entryPrefix);
    if (inputPf && !r.timeEntry) *inputPf = r.prefix;
    if (valid) *valid = r.valid;
    if (incomplete) *incomplete = r.incomplete;
    return r.number;
}

void UnitEdit::updateDisplay(bool force) {
    const double now = value2Number(devValue);
    const double shown = getNumber();
    // Keeps the text while the value differs from it only within the tolerance, so noise does not
    // rewrite the display. With tolerance 0.01 and 100 shown, 100.5 leaves the text and 102
    // replaces it. Two zeros give NaN, which the negated test counts as equal.
    if (textValid && !force && !text().isEmpty() && relTolerance >= 1e-10 &&
        !(std::fabs(now / shown - 1) > relTolerance)) {
        textModified = false;
        return;
    }
    // setText would otherwise reach onTextChange and turn a device value into a user edit.
    const bool blocked = blockSignals(true);
    const int cursor = cursorPosition();
    char p = entryPrefix;
    setText(normalizedText(&p, nullptr));
    // The next number typed without a prefix is then read in the displayed one: after 5 mm, a 7
    // means 7 mm.
    if (dfltInputPf == InputPfShown && hasValue) entryPrefix = p;
    setCursorPosition(cursor);
    blockSignals(blocked);
    textValid = true;
    textModified = false;
}

// ---- Settings ----

void UnitEdit::setTolerance(double tolerance) {
    if (tolerance < 1) relTolerance = tolerance;
}

void UnitEdit::setResolution(int digits) {
    if (digits < 0 || digits == sigDigits) return;
    sigDigits = digits;
    redisplay(false);
}

void UnitEdit::setBaseUnit(const QString& unit) {
    if (unit == baseUnit) return;
    baseUnit = unit.trimmed();
    redisplay(false);
}

void UnitEdit::setInputUnsigned(bool isUnsigned) {
    inputUnsigned = isUnsigned;
    redisplay(false);
}

void UnitEdit::setOutputPrefixSelection(OutputPfSelect select) {
    if (select == outputPfSelect || select > UseInput) return;
    outputPfSelect = select;
    redisplay(false);
}

void UnitEdit::setFormulas(const QString& forward, const QString& backward) {
    forwardFormula = qth_q2s(forward);
    backwardFormula = qth_q2s(backward);
    redisplay(false);
}

// With keepNumber the number stays and the device value is recomputed, otherwise the reverse.
// Without offset or prefix, going from factor 1 to 2 at device value 100 gives either 50, still
// shown as 100, or 100 shown as 200. changed is not emitted.
void UnitEdit::changeConversion(const std::function<void()>& store, bool keepNumber) {
    // Has to be read before store changes the conversion. The number from setNumber is preferred,
    // as the text is rounded to sigDigits.
    const double keep = lastNumberValid ? lastNumber : getNumber();  // parsing never throws
    store();
    if (keepNumber && textValid) {
        try {
            devValue = number2Value(keep);
        } catch (const XmlError& e) {
            formulaFailed(e);
        }
    }
    redisplay(false);
}

void UnitEdit::setInputPrefix(char prefix, bool keepNumber) {
    if (prefix == inputPrefix) return;
    changeConversion([&] { inputPrefix = entryPrefix = prefix; }, keepNumber);
}

void UnitEdit::setInputFactor(double factor, bool keepNumber) {
    if (factor == inputFactor) return;
    changeConversion([&] { inputFactor = factor; }, keepNumber);
}

void UnitEdit::setInputOffset(double offset, bool keepNumber) {
    if (offset == inputOffset) return;
    changeConversion([&] { inputOffset = offset; }, keepNumber);
}

void UnitEdit::configure(const QString& unit, char prefix, double factor, double offset,
                         Int64 minimum, Int64 maximum, bool keepNumber) {
    if (unit.trimmed() != baseUnit) {
        baseUnit = unit.trimmed();
        redisplay(false);
    }
    setInputPrefix(prefix, keepNumber);
    setInputFactor(factor, keepNumber);
    setInputOffset(offset, keepNumber);
    minValue = minimum;
    maxValue = maximum;
}

// ---- States ----

void UnitEdit::paint(int status) {
    switch (status) {
        case StatusEditing:
            qth_setWidgetColor(this, QColor(QStringLiteral("lightgreen")), false);
            break;
        case StatusInvalid:
            qth_setWidgetColor(this, QColor(QStringLiteral("red")), false);
            break;
        case StatusWaiting:
            qth_setWidgetColor(this, QColor(QStringLiteral("greenyellow")), false);
            break;
        default:
            qth_setWidgetColor(this, defaultColor, false);
            break;
    }
}

void UnitEdit::setDefaultColor(const QColor& color) {
    defaultColor = color;
    setStatus(editStatus);
}

void UnitEdit::setStatus(EditStatus status) {
    paint(status);
    // On the way into editing the current value is noted, so restore has something to go back to
    // when the owner sends nothing meanwhile. This needs the old editStatus and must come before
    // the assignment.
    if (isStatusEditing(status) && !isStatusEditing(editStatus)) pendingValue = devValue;
    editStatus = status;
    setReadOnly(status == StatusWaiting);
}

void UnitEdit::setInvalid(bool invalid) {
    textValid = !invalid;
    if (invalid) {
        paint(StatusInvalid);
        if (!isStatusEditing(editStatus)) pendingValue = devValue;
        editStatus = StatusInvalid;
    } else {
        paint(StatusIdle);
        editStatus = StatusIdle;
    }
    setReadOnly(false);
}

void UnitEdit::clear() {
    // This may run onTextChange, which marks the edit as edited or invalid, so the idle state is
    // set afterwards. devValue stays.
    QLineEdit::clear();
    paint(StatusIdle);
    editStatus = StatusIdle;
    setReadOnly(false);
}

void UnitEdit::redisplay(bool force) {
    try {
        updateDisplay(force);
    } catch (const XmlError& e) {
        formulaFailed(e);
    }
}

// Common end for failed formulas: the edit turns red but stays editable, and the current value is
// noted for restore unless editing had done so already.
void UnitEdit::formulaFailed(const XmlError& error) {
    traceError(false, "UnitEdit %s: %s", qth_q2s(absStep->getOwner()).c_str(),
               error.toString().c_str());
    textValid = false;
    paint(StatusInvalid);
    if (!isStatusEditing(editStatus)) pendingValue = devValue;
    editStatus = StatusInvalid;
    setReadOnly(false);
}

// ---- Typing and committing ----

void UnitEdit::onTextChange() {
    try {
        textModified = true;
        const double n = getNumber(&textValid);
        if (textValid && (!representable(n) || !inRange(number2Value(n)))) textValid = false;
        setStatus(textValid ? StatusEditing : StatusInvalid);
        lastNumberValid = false;
    } catch (const XmlError& e) {
        lastNumberValid = false;
        formulaFailed(e);
    }
}

// Runs on Return, loss of focus, a pause after stepping, and from setValueAndCommit. Invalid text
// is not sent and keeps its state.
void UnitEdit::commit() {
    try {
        if (!text().isEmpty()) hasValue = true;
        if (!textValid) return;
        bool incomplete = false;
        // Unless the prefix is fixed, the one typed here becomes the default for later entries.
        const double n = getNumber(&textValid, dfltInputPf == InputPfFixed ? nullptr : &entryPrefix,
                                   &incomplete);
        const Int64 v = number2Value(n);
        bool wait;
        // Only a changed text that gives another device value is sent; retyping the same number
        // just ends the edit.
        if (textModified && v != devValue) {
            devValue = v;
            if (incomplete) updateDisplay(true);
            emit changed(devValue);
            wait = !immediate;
        } else {
            if (incomplete) updateDisplay(true);
            // editingFinished can fire again while an answer is awaited; the edit then goes on
            // waiting.
            wait = !immediate && editStatus == StatusWaiting;
        }
        if (wait) {
            setStatus(StatusWaiting);
        } else {
            updateDisplay(incomplete);
            setStatus(StatusIdle);
        }
        textModified = false;
    } catch (const XmlError& e) {
        formulaFailed(e);
    }
}

// ---- Values from the owner ----

bool UnitEdit::takeValue(Int64 v, bool limit) {
    // A disabled edit shows averages: it collects averageCount values and returns early until they
    // are complete. With 4 values 10, 12, 11 and 14, the sum 47 gives 11.75, which the cast cuts
    // to 11.
    if (!isEnabled()) {
        avgSum += static_cast<double>(v);
        ++avgCollected;
        if (avgCollected < averageCount) return false;
        v = static_cast<Int64>(avgSum / avgCollected);
        avgSum = 0;
        avgCollected = 0;
    }
    const Int64 given = v;
    bool limited = false;
    // The result tells whether the value had to be moved. In a range of 0 to 100, 120 becomes 100
    // and -5 becomes 0, both reported; 0 itself is not.
    if (limit && minValue < maxValue) {
        if (v > minValue) {
            limited = v > maxValue;
            v = std::min(v, maxValue);
        } else {
            limited = v != minValue;
            v = minValue;
        }
    }
    // The user's text has priority; the value is set aside as given, before limiting, for restore.
    if (isStatusEditing(editStatus)) {
        pendingValue = given;
        return limited;
    }
    devValue = v;
    hasValue = true;
    updateDisplay(false);
    if (!absStepChosen && !absStep->hasValueFromExt()) {
        // Until a step is chosen or comes from outside, the absolute step is 1 in the entry
        // prefix, for instance 0.001 with m.
        absStep->setValue(getNumber(nullptr, nullptr, nullptr, QStringLiteral("1")));
        absStep->setValueDefault();
    }
    setStatus(StatusIdle);
    return limited;
}

bool UnitEdit::setValue(Int64 v, bool limit) {
    try {
        return takeValue(v, limit);
    } catch (const XmlError& e) {
        formulaFailed(e);
        return false;
    }
}

bool UnitEdit::setNumber(double v, bool limit, bool prefixed) {
    try {
        // Keeps the exact number, which the device value and the rounded text may not reproduce,
        // for changeConversion. updateDisplay blocks signals, so showing it does not run
        // onTextChange and drop it again.
        lastNumber = v;
        lastNumberValid = true;
        return takeValue(prefixed ? prefixedNumber2Value(v) : number2Value(v), limit);
    } catch (const XmlError& e) {
        formulaFailed(e);
        return false;
    }
}

bool UnitEdit::setValueAndCommit(Int64 v, bool limit) {
    const Int64 previous = devValue;
    bool result = false;
    try {
        result = takeValue(v, limit);
    } catch (const XmlError& e) {
        formulaFailed(e);
    }
    // commit sends only a modified text whose value differs from devValue, and takeValue has just
    // made the new value current. Putting the old one back and setting the flag lets commit send
    // what the text says.
    devValue = previous;
    textModified = true;
    commit();
    return result;
}

void UnitEdit::restore() {
    try {
        // The status must be idle before setValue, which would otherwise only set the value aside
        // again. pendingValue is either the value from before the edit or the latest one the owner
        // sent since.
        const EditStatus previous = editStatus;
        setStatus(StatusIdle);
        if (isStatusEditing(previous) && pendingValue != devValue) setValue(pendingValue, false);
        updateDisplay(true);
    } catch (const XmlError& e) {
        formulaFailed(e);
    }
}

// ---- Steps ----

bool UnitEdit::step(int steps) {
    try {
        // Starts from the text, not devValue, so steps made before the timer commits add up.
        const double typed = getNumber();
        const double cur = value2Number(devValue);
        // The neighbouring device value, taken below at the top of the range.
        Int64 next;
        if (inputUnsigned)
            next = static_cast<quint64>(devValue) == std::numeric_limits<quint64>::max()
                       ? static_cast<Int64>(static_cast<quint64>(devValue) - 1)
                       : static_cast<Int64>(static_cast<quint64>(devValue) + 1);
        else
            next = devValue == std::numeric_limits<Int64>::max() ? devValue - 1 : devValue + 1;
        // One device unit at this point, measured between neighbours so that it holds for
        // nonlinear formulas too.
        const double unit = std::fabs(cur - value2Number(next));
        // The place of the last significant digit: 123.4 with 4 digits gives log10(0.1234), about
        // -0.91, floored to -1, so 0.1. For zero the logarithm is minus infinity and the power 0,
        // which leaves unit to decide the smallest step.
        const double digit =
            std::pow(10.0, std::floor(std::log10(std::fabs(cur / std::pow(10.0, sigDigits - 1)))));
        const double minStep = std::max(digit, unit);
        double w = absStep->getValue().toDouble();
        const bool relative = stepIsRel->getValue().toInt() != 0;
        if (!absStepChosen && !relative) absStepChosen = true;
        if (relative) {
            const double r = relStep->getValue().toDouble() / 1000;
            // Dividing by r + 1 on the way down undoes a step up: at 1 %, 100 goes up by 1 to 101,
            // and 101 * 0.01 / 1.01 = 1 leads back to 100.
            w = steps > 0 ? typed * r : typed * r / (r + 1);
        }
        const double width = std::fabs(w) >= minStep ? std::fabs(w) : minStep;
        double stepped = typed + steps * width;
        // Clears the rounding remainder left when steps cross zero.
        if (std::fabs(stepped) < digit) stepped = 0;
        const Int64 v = number2Value(stepped);
        if (!representable(stepped) || !inRange(v)) return false;
        setText(normalizedText(nullptr, &stepped));
        stepTimer->start(kStepCommitMs);
        return true;
    } catch (const XmlError& e) {
        formulaFailed(e);
        return false;
    }
}

void UnitEdit::changeStep(QString group, bool useRel, int rel, double abs) {
    if (groupName.isEmpty() || groupName != group) return;
    // local is false so that a change received from the group is not sent out again.
    changeStepInt(false, useRel, rel, abs);
}

void UnitEdit::changeStepInt(bool local, bool useRel, int rel, double abs) {
    if (local && !groupName.isEmpty()) emit stepChanged(groupName, useRel, rel, abs);
    stepIsRel->setValue(useRel ? 1 : 0);
    relStep->setValue(rel);
    absStep->setValue(abs);
    if (stepDialog) stepDialog->refresh();
}

void UnitEdit::configureStep() {
    if (!stepDialog) stepDialog = new StepDialog(this);
    stepDialog->refresh();
    stepDialog->show();
    stepDialog->raise();
    absStepChosen = true;
}

void UnitEdit::setAbsoluteStepsize(const QString& text) {
    absStep->setValue(getNumber(nullptr, nullptr, nullptr, text));
    absStep->setValueDefault();
    if (stepDialog) {
        stepDialog->absStepTextChanged(text);
        stepDialog->accept();
    }
}

// ---- Menu, keys, wheel, focus ----

QMenu* UnitEdit::createContextMenu() {
    QMenu* menu = createStandardContextMenu();
    for (QAction* action : menu->actions()) {
        const QString t = action->text();
        if (t.contains(QLatin1String("Undo")) || t.contains(QLatin1String("Redo")) ||
            t.contains(QLatin1String("Unicode"))) {
            menu->removeAction(action);
            if (action->parent() == menu) delete action;
        }
    }
    QAction* undo = menu->addAction(QStringLiteral("Undo"), this, &UnitEdit::restore);
    undo->setEnabled(textModified);
    menu->addAction(QStringLiteral("Step Width..."), this, &UnitEdit::configureStep);
    QMenu* prefixMenu = menu->addMenu(QStringLiteral("Unit Prefix"));
    prefixMenu->setEnabled(inputPrefix != 'X');
    QActionGroup* group = new QActionGroup(menu);
    group->setExclusive(true);
    const QString modes[] = {QStringLiteral("Dynamic"), QStringLiteral("Static"),
                             QStringLiteral("Use Input")};
    for (int i = 0; i < 3; ++i) {
        QAction* action = prefixMenu->addAction(modes[i]);
        action->setCheckable(true);
        action->setChecked(i == outputPfSelect);
        group->addAction(action);
    }
    connect(prefixMenu, &QMenu::triggered, this, &UnitEdit::configurePf);
    // Emitted last, so receivers see the finished menu and can add to it.
    emit contextMenuCreated(menu);
    return menu;
}

void UnitEdit::configurePf(QAction* action) {
    // The entry is recognised by its text, which must match the names in createContextMenu.
    int mode = -1;
    if (action->text() == QLatin1String("Dynamic")) mode = Dynamic;
    if (action->text() == QLatin1String("Static")) mode = Static;
    if (action->text() == QLatin1String("Use Input")) mode = UseInput;
    if (mode < 0 || mode == outputPfSelect) return;
    outputPfSelect = static_cast<OutputPfSelect>(mode);
    redisplay(false);
}

void UnitEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createContextMenu();
    qth_execMenu(menu, event->globalPos());
    delete menu;
}

void UnitEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_F5:
            restore();
            // Accepting Escape keeps it from a surrounding dialog, which it would close.
            event->accept();
            break;
        case Qt::Key_Up:
            step(1);
            event->accept();
            break;
        case Qt::Key_Down:
            step(-1);
            event->accept();
            break;
        default:
            QLineEdit::keyPressEvent(event);
    }
}

void UnitEdit::wheelEvent(QWheelEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers();
    int count = 1;
    if ((mods & Qt::ShiftModifier) && (mods & Qt::ControlModifier))
        count = 100;
    else if (mods & (Qt::ShiftModifier | Qt::ControlModifier))
        count = 10;
    step(event->angleDelta().y() > 0 ? count : -count);
    event->accept();
}

void UnitEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // The flag is read through the pointer at each focus, so it must outlive the edit. Returning
    // to the window leaves the selection alone. The zero timer selects after the mouse press that
    // gave the focus, which would otherwise clear the selection.
    if (selectOnFocus && *selectOnFocus && event->reason() != Qt::ActiveWindowFocusReason)
        QTimer::singleShot(0, this, &UnitEdit::selectContents);
}

void UnitEdit::selectContents() {
    // Selecting backwards leaves the cursor at the front, so a long text shows its beginning.
    end(false);
    home(true);
}

// ---- Step dialog ----

StepDialog::StepDialog(UnitEdit* edit) : QDialog(edit), ownerEdit(edit) {
    setWindowTitle(QStringLiteral("Step Width Up/Down/Wheel"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setModal(false);
    relSpin = new QSpinBox;
    relSpin->setRange(0, 1000);
    relSpin->setSingleStep(1);
    relSpin->setSuffix(QStringLiteral("  [0.1%]"));
    absEdit = new QLineEdit;
    absRadio = new QRadioButton;
    relRadio = new QRadioButton;
    okButton = new QPushButton(QStringLiteral("Ok"));
    okButton->setDefault(true);
    QPushButton* cancel = new QPushButton(QStringLiteral("Cancel"));
    radioGroup = new QButtonGroup(this);
    radioGroup->setExclusive(true);
    radioGroup->addButton(relRadio);
    radioGroup->addButton(absRadio);

    QVBoxLayout* top = new QVBoxLayout(this);
    top->setSpacing(12);
    top->setContentsMargins(10, 10, 10, 10);
    QGridLayout* grid = new QGridLayout;
    grid->setContentsMargins(6, 6, 6, 6);
    grid->addWidget(relRadio, 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Relative Step")), 0, 1);
    grid->addWidget(relSpin, 0, 3);
    grid->addWidget(absRadio, 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Absolute Step")), 1, 1);
    grid->addWidget(absEdit, 1, 3);
    grid->setColumnMinimumWidth(2, 25);
    QHBoxLayout* buttons = new QHBoxLayout;
    buttons->setContentsMargins(6, 6, 6, 6);
    buttons->addWidget(okButton);
    buttons->addWidget(cancel);
    top->addLayout(grid);
    top->addLayout(buttons);

    const bool rel = edit->stepIsRel->getValue().toInt() != 0;
    relSpin->setEnabled(rel);
    relRadio->setChecked(rel);
    absEdit->setEnabled(!rel);
    absRadio->setChecked(!rel);
    absRadio->setEnabled(edit->hasValue && edit->textValid);

    relRadio->setToolTip(QStringLiteral("Step width proportional to current value."));
    absRadio->setToolTip(QStringLiteral("Step width absolute."));
    relSpin->setToolTip(QStringLiteral("Step width compared to current value."));
    absEdit->setToolTip(QStringLiteral("Value of absolute step width."));

    connect(relRadio, &QRadioButton::toggled, relSpin, &QSpinBox::setEnabled);
    connect(absRadio, &QRadioButton::toggled, absEdit, &QLineEdit::setEnabled);
    connect(absEdit, &QLineEdit::textChanged, this, &StepDialog::absStepTextChanged);
    connect(okButton, &QPushButton::clicked, this, &StepDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &StepDialog::reject);
}

void StepDialog::refresh() {
    relSpin->setValue(ownerEdit->relStep->getValue().toInt());
    double abs = ownerEdit->absStep->getValue().toDouble();
    // normalizedText also sets dlgPrefix, the default for a step typed without a prefix.
    absEdit->setText(ownerEdit->normalizedText(&dlgPrefix, &abs));
    if (ownerEdit->stepIsRel->getValue().toInt() != 0)
        relRadio->setChecked(true);
    else
        absRadio->setChecked(true);
}

void StepDialog::absStepTextChanged(const QString& text) {
    // A copy, so that checking each keystroke leaves dlgPrefix as it was.
    char prefix = dlgPrefix;
    bool ok = false;
    ownerEdit->getNumber(&ok, &prefix, nullptr, text);
    okButton->setEnabled(ok);
    // setAbsoluteStepsize also calls this, with a text the field may not have yet. setText comes
    // back here through textChanged with equal texts and ends there.
    if (absEdit->text() != text) absEdit->setText(text);
}

void StepDialog::accept() {
    // All three settings are read before the signal, which may return through changeStep and
    // refresh the fields.
    const double abs = ownerEdit->getNumber(nullptr, &dlgPrefix, nullptr, absEdit->text());
    const int rel = relSpin->value();
    const bool useRel = relRadio->isChecked();
    if (!ownerEdit->groupName.isEmpty())
        emit ownerEdit->stepChanged(ownerEdit->groupName, useRel, rel, abs);
    ownerEdit->stepIsRel->setValue(useRel ? 1 : 0);
    ownerEdit->relStep->setValue(rel);
    ownerEdit->absStep->setValue(abs);
    refresh();
    QDialog::accept();
}

/*
 * Runs a sweep as a loop driven by the device's answers: makeStep sends a point, setValue
 * recognises its answer, and the delay timer leads to the next makeStep. The watchdog runs from
 * each send to its answer and ends the sweep through stop, which also puts the saved value back
 * and unlocks the dialog. The dialog turns its text fields into device values, has the edit judge
 * them, and enables Run by that verdict. The static _instance is shared by all edits and keeps a
 * second dialog from opening.
 */
#include "util/ueditspec.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <cstdlib>

#include "base/algo.h"
#include "base/error.h"
#include "base/trace.h"
#include "util/qthelpers.h"

UEditSpecDlg* UEditSpecDlg::_instance = nullptr;

UEditSpec::UEditSpec(QWidget* parent, DfltInputPf dflt, const bool* selectFocus, bool imm,
                     const QString& name)
    : UnitEdit(parent, dflt, selectFocus, imm, name),
      delayTimer(new QTimer(this)),
      watchdog(new QTimer(this)) {
    delayTimer->setObjectName(QStringLiteral("delayTimer"));
    watchdog->setObjectName(QStringLiteral("watchdog"));
    delayTimer->setSingleShot(true);
    // A coarse timer may fire a few per cent early, and the delay is the least pause a
    // point is promised.
    delayTimer->setTimerType(Qt::PreciseTimer);
    watchdog->setSingleShot(true);
    connect(delayTimer, &QTimer::timeout, this, &UEditSpec::makeStep);
    connect(watchdog, &QTimer::timeout, this, &UEditSpec::stop);
}

// The values are stored even when they make no valid sweep, so run checks them again before it
// starts.
bool UEditSpec::setSpecParams(int s, int e, int n, int d, bool back) {
    start = s;
    end = e;
    steps = n;
    delay = d;
    backward = back;
    return checkXResolution(nullptr, nullptr, nullptr);
}

bool UEditSpec::checkXResolution(int* xStart, int* xEnd, int* unitCode) const {
    // makeStep divides by steps - 1, so one point is not enough.
    if (steps < 2) return false;
    // Neighbouring points must lie at least one device unit apart: 0 to 10 allows at most 11
    // steps. The subtraction is done in long long because it could overflow an int.
    if (std::llabs(static_cast<long long>(end) - start) < steps - 1) return false;
    if (delay < 10 || delay > 10000) return false;
    double startNumber, endNumber;
    try {
        startNumber = value2Number(start);
        endNumber = value2Number(end);
    } catch (const XmlError& e) {
        traceError(false, "UEditSpec: %s", e.toString().c_str());
        return false;
    }
    int code = algoParseUnit(qth_q2s(getBaseUnit()).c_str());
    double larger = std::max(std::fabs(startNumber), std::fabs(endNumber));
    const double factor = static_cast<double>(algoRescaleUnit(&larger, &code, false));
    if (code < 256) return false;
    // The axis ends are sent as integers, so they must stay well apart: a rescaled 1.2 to 1.9
    // fails, 1200 to 1900 passes. The negated test also refuses NaN.
    if (!(std::fabs(factor * startNumber - factor * endNumber) > 100)) return false;
    if (xStart) *xStart = algoNearest(factor * startNumber);
    if (xEnd) *xEnd = algoNearest(factor * endNumber);
    if (unitCode) *unitCode = code;
    return true;
}

void UEditSpec::run() {
    int xStart = 0, xEnd = 0, unitCode = 0;
    if (!checkXResolution(&xStart, &xEnd, &unitCode)) {
        stop();
        return;
    }
    // running has to be set before the first point, since setValue ignores answers while it is
    // false, and the old value must be read before anything is sent.
    running = true;
    counter = 0;
    saved = getValue();
    emit sendTel(true, SoftSpStart, 0, xStart);
    emit sendTel(true, SoftSpEnd, 0, xEnd);
    emit sendTel(true, SoftSpSteps, 0, steps);
    emit sendTel(true, SoftSpUnitX, 0, unitCode);
    emit sendTel(true, SoftSpFwbw, 0, backward ? 1 : 0);
    makeStep();
}

void UEditSpec::makeStep() {
    const int i = counter;
    const int n = steps;
    // The way back mirrors the way out and sends the end value twice. With 5 steps from 0 to 100,
    // points 0 to 4 give 0, 25, 50, 75, 100 and points 5 to 9 give 100, 75, 50, 25, 0.
    const double f = i < n ? double(i) / (n - 1) : double(2 * n - 1 - i) / (n - 1);
    target = algoNearest(start * (1 - f) + end * f);
    emit changed(target);
    watchdog->start(kWatchdogMs);
    emit sendTel(true, SoftSpRun, 0, i);
    ++counter;
}

// The comparison uses the raw v, so an answer counts even when the base class sets the value aside
// because the user is typing.
bool UEditSpec::setValue(int v, bool limit) {
    const bool result = UnitEdit::setValue(static_cast<Int64>(v), limit);
    if (running && v == target) {
        watchdog->stop();
        // makeStep has already raised counter, so it is the number of points answered: the last of
        // 5 steps there and back gives 10 and fills the bar.
        if (dialog) dialog->setProgress(counter);
        if (counter < pointCount())
            delayTimer->start(delay);
        else
            stop();
    }
    return result;
}

// Reached from the last answer, the watchdog, the Stop button, the dialog's reject and a refused
// run. Only a running sweep sends the saved value, so a call while idle changes nothing at the
// device.
void UEditSpec::stop() {
    delayTimer->stop();
    watchdog->stop();
    if (running) emit changed(saved);
    running = false;
    if (dialog) dialog->finish();
}

void UEditSpec::close() {
    stop();
    if (dialog) dialog->close();
}

void UEditSpec::openSpectroscopy() {
    // The dialog is kept after closing, so a second opening shows the earlier settings. A new one
    // is made only while no other edit has one open.
    if (dialog) {
        dialog->show();
    } else if (!UEditSpecDlg::_instance) {
        dialog = new UEditSpecDlg(this);
        dialog->show();
    }
}

void UEditSpec::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createContextMenu();
    QAction* action =
        menu->addAction(QStringLiteral("Spectroscopy..."), this, &UEditSpec::openSpectroscopy);
    action->setEnabled(UEditSpecDlg::_instance == nullptr);
    qth_execMenu(menu, event->globalPos());
    delete menu;
}

UEditSpecDlg::UEditSpecDlg(UEditSpec* owner) : QDialog(owner), edit(owner) {
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(QStringLiteral("Soft Spectroscopy"));
    startEdit = new QLineEdit;
    endEdit = new QLineEdit;
    stepsEdit = new QLineEdit(QStringLiteral("100"));
    delayEdit = new QLineEdit(QStringLiteral("3"));
    backwardBox = new QCheckBox(QStringLiteral("Forward / Backward"));
    runButton = new QPushButton(QStringLiteral("Run"));
    closeButton = new QPushButton(QStringLiteral("Close"));
    stopButton = new QPushButton(QStringLiteral("Stop"));
    progress = new QProgressBar;

    QVBoxLayout* top = new QVBoxLayout(this);
    top->setSpacing(12);
    top->setContentsMargins(10, 10, 10, 10);
    QGridLayout* grid = new QGridLayout;
    grid->setContentsMargins(6, 6, 6, 6);
    grid->addWidget(new QLabel(QStringLiteral("Start")), 0, 0);
    grid->addWidget(startEdit, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("End")), 0, 3);
    grid->addWidget(endEdit, 0, 4);
    grid->addWidget(new QLabel(QStringLiteral("Steps")), 1, 0);
    grid->addWidget(stepsEdit, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Delay [10ms]")), 1, 3);
    grid->addWidget(delayEdit, 1, 4);
    grid->addWidget(backwardBox, 2, 0, 1, 3);
    grid->addWidget(progress, 3, 0, 1, 5);
    grid->setColumnMinimumWidth(2, 25);
    QHBoxLayout* buttons = new QHBoxLayout;
    buttons->setContentsMargins(6, 6, 6, 6);
    buttons->addWidget(runButton);
    buttons->addWidget(stopButton);
    buttons->addWidget(closeButton);
    top->addLayout(grid);
    top->addLayout(buttons);

    // Both ends start out as the current value, and the prefixes shown become the default for
    // numbers typed without one. The signals are connected further down, so this text triggers no
    // check and Run stays off until a setting changes.
    startEdit->setText(edit->normalizedText(&startPrefix, nullptr));
    endEdit->setText(edit->normalizedText(&endPrefix, nullptr));
    runButton->setDefault(true);
    runButton->setEnabled(false);
    stopButton->setEnabled(false);
    progress->setTextVisible(false);

    startEdit->setToolTip(QStringLiteral("Spectroscopy start value."));
    endEdit->setToolTip(QStringLiteral("Spectroscopy end value."));
    stepsEdit->setToolTip(QStringLiteral("Spectroscopy step count."));
    delayEdit->setToolTip(QStringLiteral("Time delay between two points."));

    for (QLineEdit* field : {startEdit, endEdit, stepsEdit, delayEdit})
        connect(field, &QLineEdit::textChanged, this, &UEditSpecDlg::onParamChanged);
    connect(backwardBox, &QCheckBox::clicked, this, &UEditSpecDlg::onParamChanged);
    connect(runButton, &QPushButton::clicked, this, &UEditSpecDlg::accept);
    connect(closeButton, &QPushButton::clicked, this, &UEditSpecDlg::reject);
    connect(stopButton, &QPushButton::clicked, edit, &UEditSpec::stop);
    _instance = this;
}

UEditSpecDlg::~UEditSpecDlg() {
    forgetInstance();
}

void UEditSpecDlg::forgetInstance() {
    // Only the open dialog clears the pointer, so another one stays the only one.
    if (_instance == this) _instance = nullptr;
}

void UEditSpecDlg::show() {
    _instance = this;
    QDialog::show();
}

void UEditSpecDlg::closeEvent(QCloseEvent* event) {
    forgetInstance();
    event->accept();
}

void UEditSpecDlg::enableSettings(bool enable) {
    for (QWidget* w : std::initializer_list<QWidget*>{startEdit, endEdit, stepsEdit, delayEdit,
                                                      backwardBox, runButton, closeButton})
        w->setEnabled(enable);
}

void UEditSpecDlg::onParamChanged() {
    bool okStart = false, okEnd = false, okSteps = false, okDelay = false;
    // getNumber writes the prefix it read back into its argument, so a copy is passed and the
    // prefix from opening stays the default.
    char prefix = startPrefix;
    const double startNumber = edit->getNumber(&okStart, &prefix, nullptr, startEdit->text());
    prefix = endPrefix;
    const double endNumber = edit->getNumber(&okEnd, &prefix, nullptr, endEdit->text());
    const int n = stepsEdit->text().toInt(&okSteps, 10);
    const int d = delayEdit->text().toInt(&okDelay, 10);
    bool valid = false;
    try {
        const int s = static_cast<int>(edit->number2Value(startNumber));
        const int e = static_cast<int>(edit->number2Value(endNumber));
        // The field counts in units of 10 ms: the preset 3 becomes 30 ms, and 1 to 1000 passes the
        // range check.
        valid = edit->setSpecParams(s, e, n, 10 * d, backwardBox->isChecked());
    } catch (const XmlError& error) {
        traceError(false, "UEditSpec: %s", error.toString().c_str());
    }
    runButton->setEnabled(okStart && okEnd && okSteps && okDelay && valid);
    progress->setRange(0, edit->pointCount());
    progress->reset();
}

void UEditSpecDlg::accept() {
    // QDialog::accept is not called, so the dialog stays open during the sweep. The fields are
    // locked before run, because run may call stop at once and finish must have the last word.
    enableSettings(false);
    stopButton->setEnabled(true);
    progress->reset();
    edit->run();
}

void UEditSpecDlg::reject() {
    // Escape also ends up here, so it stops a running sweep and restores the old value.
    edit->stop();
    forgetInstance();
    QDialog::reject();
}

void UEditSpecDlg::finish() {
    enableSettings(true);
    stopButton->setEnabled(false);
}

void UEditSpecDlg::setProgress(int value) {
    progress->setValue(value);
}

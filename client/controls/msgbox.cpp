/*
 * Turns message ids and plain texts into rows of a scrolling list. srvVal looks an id up in
 * messageInfos and hands its text to addMessage, which prepends a MsgLine, trims the list, lays it
 * out with sort, starts the blinking through updateAction and emits the signals that let MsgDialog
 * pop up. Box, line area and lines point at each other and may be destroyed in different orders,
 * so whichever goes first clears the pointers that lead back to it.
 */
#include "client/controls/msgbox.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include "util/qthelpers.h"

namespace {
#include "client/controls/images/exclamation.xpm"
#include "client/controls/images/exclamation_grey.xpm"
#include "client/controls/images/exclamation_white.xpm"
#include "client/controls/images/ok.xpm"
}  // namespace

// srvVal searches this table from the top and stops at the negative id, so that row must stay
// last. A "%1" in a text takes the last "Parameter" value. Flags are bits: the 3 of ids 17 and 18
// contains MessageHidden (2), so they are not shown, while the 1 of id 16 does not.
const MessageInfo messageInfos[] = {
    {1, 0, "Invalid Data Group ID %1 received - ignored"},
    {2, 0, "Can't start Function while outputs are not active"},
    {3, 0, "Can't change Parameter while outputs are active"},
    {4, 0, "Can't change Parameter while outputs are not active"},
    {16, 1, "Assertion failed in application server; see server log"},
    {17, 3, "Application server ignored command; see server log"},
    {18, 3, "Invalid telegram from device ignored; see server log"},
    {256, 0, "Can't change parameter while scanner is running"},
    {257, 0, "Can't change channel while scanner is running"},
    {258, 0, "Warning at scan start: scan range exceeds limits"},
    {259, 0, "Limited scan speed to avoid internal overflow"},
    {260, 0, "Limited scan speed to avoid precision loss"},
    {512, 0, "Can't change channel while spectroscopy is running"},
    {513, 0, "Can't start spectroscopy because DAC %1 is in use"},
    {514, 0, "Can't change parameter while frequency spectroscopy is running"},
    {515, 0, "Can't change parameter while frequency is regulator act. value"},
    {516, 0, "Can't start z spectroscopy, because parameters are out of limits."},
    {768, 0, "Can't start lithograpy because point %1 is out of the scan range"},
    {769, 0, "Can't start lithography while scanner is running"},
    {770, 0, "Can't start lithography because path is invalid"},
    {771, 0, "Can't start lithography because path exceeds limits"},
    {897, 0, "Can't start path while scanner is running"},
    {1024, 0, "Can't change position mode while scanner is running"},
    {1025, 0, "Can't change position mode while lithography is running"},
    {1026, 0, "Can't change position mode while pathmode is active"},
    {1027, 0, "Can't change position mode while 'Hold Y' is active"},
    {1028, 0, "Can't change position mode because scanfield rotation not 0"},
    {1029, 0, "Can't move scan range while scanning in closed loop mode"},
    {1030, 0, "Can't rotate scan range in closed loop mode"},
    {1031, 0, "Can't resize scan range while scanning in closed loop mode"},
    {1032, 0, "Can't disable outputs in closed loop mode"},
    {1033, 0, "Can't move origin while scanner, lithography, or path mode running"},
    {1034, 0, "Can't change position mode while outputs are disabled"},
    {1280, 0, "Can't set amplitude because resulting voltage exceeds DAC limits"},
    {1536, 0, "Outputs are deactivated because output voltages exceeded limits"},
    {1792, 0, "Can't change Z limit max. while feedback is on"},
    {1793, 0, "Can't activate Z feedback because actual Z is out of feedback limits"},
    {2048, 0, "Can't change parameter because slope comp. would exceed Z maximum"},
    {2049, 0, "Can't change parameter because slope comp. would exceed Z minimum"},
    {2050, 0, "Can't start slope comp. because no valid range would remain for Z"},
    {2051, 0, "Can't start slope comp. because parameters exceed limits"},
    {2052, 0, "Can't start slope comp. because Z is outside of secure range"},
    {2053, 0,
     "Can't change parameter because z feedback is active and Z 0, is outside of secure range"},
    {2304, 0, "Can't synchronize with HORIBA spectrometer; path aborted"},
    {-1, 0, ""},
};

// ---- MsgLine ----

MsgLine::MsgLine(QWidget* parent, MsgBox* b, int i, QString text) : QObject(parent), box(b), id(i) {
    textLabel = new QLabel(text, parent);
    textLabel->setMargin(5);
    textLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    textLabel->setWordWrap(true);
    textLabel->setAutoFillBackground(true);
    textLabel->show();

    timeLabel = new QLabel(parent);
    timeLabel->setMargin(5);
    timeLabel->setAutoFillBackground(true);
    timeLabel->show();

    removeHolder = new QWidget(parent);
    removeHolder->setAutoFillBackground(true);
    removeHolder->show();

    age.start();
    // A line with empty text gets neither time nor button, but still has all three widgets,
    // because sort places three per row.
    if (text.isEmpty()) return;
    timeLabel->setText(QTime::currentTime().toString(Qt::TextDate));
    removeButton = new QPushButton(removeHolder);
    removeButton->setIcon(qth_makeIcon(ok_xpm));
    const int side = removeButton->sizeHint().height();
    removeButton->setFixedSize(side, side);
    removeButton->setFocusPolicy(Qt::NoFocus);
    removeLayout = new QHBoxLayout(removeHolder);
    qth_setLayoutParams(removeLayout, 3, 0);
    removeLayout->addWidget(removeButton, 1, Qt::AlignCenter);
    removeButton->show();
    // Deletion waits for the event loop, since the destructor also deletes the button whose click
    // is still being handled.
    connect(removeButton, &QPushButton::clicked, this, &QObject::deleteLater);
    removeButton->setToolTip("Remove this message from the list");
}

MsgLine::~MsgLine() {
    // The box must drop the line first: its sort takes the three widgets out of the grid while
    // they still exist. A line whose box pointer is already cleared skips this and just deletes
    // its widgets.
    if (box) box->remove(this);
    delete textLabel;
    delete removeHolder;
    delete timeLabel;
}

bool MsgLine::isAlias(int i) const {
    return i == id && age.elapsed() < 1000;
}

QString MsgLine::getText() const {
    return textLabel->text();
}

// ---- MsgBox ----

// The rows' widget. Its lines go with it, and before its layout does they must stop
// calling back into the box to be laid out again.
class MsgBox::LineArea : public QWidget {
public:
    LineArea(QWidget* parent, MsgBox* b) : QWidget(parent), box(b) {}
    ~LineArea() override {
        // The pointer is empty when the box went first. Otherwise the box outlives its area, and
        // with lineArea cleared, later calls to addMessage and sort return at once.
        if (!box) return;
        box->forgetLines();
        box->lineArea = nullptr;
        box->lineGrid = nullptr;
    }
    MsgBox* box;
};

MsgBox::MsgBox(QString caption, QWidget* parent) : Control(parent, QString()) {
    scrollArea = new QScrollArea(parent);
    if (!caption.isEmpty()) {
        auto* container = new QWidget(parent);
        auto* layout = new QVBoxLayout(container);
        auto* label = new QLabel(caption, container);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        layout->addWidget(label);
        scrollArea->setParent(container);
        layout->addWidget(scrollArea);
        widget = container;
    } else {
        widget = scrollArea;
    }
    scrollArea->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    scrollArea->setMinimumHeight(80);
    scrollArea->setMinimumWidth(350);
    // Resizes of the viewport reach eventFilter, which keeps the rows as wide as the visible part.
    scrollArea->viewport()->installEventFilter(this);

    lineArea = new LineArea(scrollArea->viewport(), this);
    scrollArea->setWidget(lineArea);

    blinkTimer = new QTimer(this);
    // Single shot because updateAction starts it again for each further step of the blinking.
    blinkTimer->setSingleShot(true);

    qth_setWidgetColor(scrollArea->viewport(), Qt::white, false);
    qth_setWidgetColor(lineArea, Qt::white, false);

    connect(this, &Control::ackd, this, &MsgBox::srvVal);
    connect(this, &Control::ackdx, this, &MsgBox::special);
    connect(blinkTimer, &QTimer::timeout, this, [this] { updateAction(); });
}

MsgBox::~MsgBox() {
    controllingAction = nullptr;
    // The area may outlive the box, and its destructor must then not reach back into it.
    if (lineArea) static_cast<LineArea*>(lineArea)->box = nullptr;
    forgetLines();
}

void MsgBox::forgetLines() {
    for (MsgLine* line : lines) line->box = nullptr;
    lines.clear();
}

void MsgBox::srvVal(int value) {
    // An id repeated within a second of a line that is still listed adds no second row. An id
    // missing from the table is dropped without a message.
    for (const MsgLine* line : lines)
        if (line->isAlias(value)) return;
    if (value <= 0) return;
    for (const MessageInfo* row = messageInfos; row->id >= 0; ++row) {
        if (row->id != value) continue;
        if (row->flags & MessageHidden) return;
        QString text = QString::fromLatin1(row->text);
        // Texts without a placeholder skip arg, which would warn about the missing one. With
        // "Parameter" 3, id 513 reads "Can't start spectroscopy because DAC 3 is in use".
        if (text.contains('%')) text = text.arg(messageParameter);
        addMessage(text, value, false);
        return;
    }
}

void MsgBox::special(const QString& name, int value) {
    if (name == QLatin1String("Parameter"))
        messageParameter = value;
    else if (name == QLatin1String("MsgId"))
        srvVal(value);
}

void MsgBox::addMessage(QString text, int id, bool force) {
    if (!lineArea) return;
    auto* line = new MsgLine(lineArea, this, id, text);
    lines.prepend(line);
    while (lines.size() > kMaxLines) {
        MsgLine* oldest = lines.takeLast();
        // Without its box pointer the dying line does not call remove, which would lay out the
        // whole list in the middle of this loop. The one sort below covers both the new line and
        // the dropped ones.
        oldest->box = nullptr;
        delete oldest;
        droppedOdd = !droppedOdd;
    }
    sort();
    updateAction(true);
    emit newMessage(text);
    emit requestDisplay(force);
}

void MsgBox::clear() {
    // All lines at once, laid out once: one by one a full list takes seconds.
    const QList<MsgLine*> gone = lines;
    forgetLines();
    // The grid goes before the labels, so that it need not take out their items one by one.
    delete lineGrid;
    lineGrid = nullptr;
    qDeleteAll(gone);
    // No line is meant here: the call resets the colour shift, shrinks the empty area and updates
    // the action.
    remove(nullptr);
}

void MsgBox::remove(MsgLine* line) {
    // A line taken out while it lives must not call back once the box is gone.
    if (lines.removeOne(line)) line->box = nullptr;
    // With no rows left there is no colour to preserve, so the shift starts afresh.
    if (lines.isEmpty()) droppedOdd = false;
    sort();
    updateAction(false);
}

void MsgBox::sort() {
    if (!lineArea) return;
    if (lines.isEmpty()) {
        delete lineGrid;
        lineGrid = nullptr;
        lineArea->resize(0, 0);
        lineArea->setFixedWidth(scrollArea->viewport()->width());
        return;
    }
    // The rows keep their layout items, and with them what each item knows of its
    // label's height: a grid built anew would measure every text again.
    QHash<QWidget*, QLayoutItem*> items;
    if (!lineGrid) {
        lineGrid = new QGridLayout(lineArea);
        lineGrid->setColumnStretch(0, 1);
        lineGrid->setColumnStretch(1, 100);
        lineGrid->setColumnStretch(2, 1);
        qth_setLayoutParams(lineGrid, 0, 0);
    } else {
        while (QLayoutItem* item = lineGrid->takeAt(0)) items.insert(item->widget(), item);
    }
    const int n = lines.size() + (droppedOdd ? 1 : 0);
    for (int r = 0; r < lines.size(); ++r) {
        MsgLine* line = lines[r];
        QWidget* row[] = {line->timeLabel, line->textLabel, line->removeHolder};
        for (int column = 0; column < 3; ++column) {
            // A widget already laid out gets its old item back in the new cell; only the widgets
            // of a new line go through addWidget.
            if (QLayoutItem* item = items.take(row[column]))
                lineGrid->addItem(item, r, column);
            else
                lineGrid->addWidget(row[column], r, column);
        }
        // Counting from the list's size ties the colour to the line, not to its row. With 3 lines
        // the top one has 3 + 0, odd, so white; after a fourth arrives it is in row 1 with 4 + 1,
        // still white. At the cap the size stays at 1000, so droppedOdd supplies the change of
        // parity.
        const QColor colour = (n + r) % 2 ? QColor(Qt::white) : QColor(Qt::lightGray);
        // Most rows keep their colour while new lines come on top.
        if (line->textLabel->testAttribute(Qt::WA_SetPalette) &&
            line->textLabel->palette().color(line->textLabel->backgroundRole()) == colour)
            continue;
        for (QWidget* w : row) qth_setWidgetColor(w, colour, false);
    }
    // Items still in the hash belong to lines no longer in the list. Deleting a layout item does
    // not delete its widget.
    qDeleteAll(items);
    lineArea->resize(lineGrid->sizeHint());
    // The width is pinned to the viewport so that long texts wrap instead of running out to the
    // side.
    lineArea->setFixedWidth(scrollArea->viewport()->width());
}

// The action takes on the present state at once; a null action detaches the box, and updateAction
// then does nothing.
void MsgBox::setControllingAction(QAction* action) {
    controllingAction = action;
    updateAction(false);
}

// A new message sets blinkCount to 9 when no blinking is under way. Odd counts show the white
// icon, so it starts white, turns normal at 8 and so on, and ends normal at 0, where the timer is
// not started again. Undisturbed, that takes 9 times 400 ms, or 3.6 s. A message that arrives
// during the blinking updates the tooltip and counts as a step, but does not start the 9 steps
// over.
void MsgBox::updateAction(bool added) {
    if (!controllingAction) return;
    if (!lines.isEmpty()) {
        controllingAction->setToolTip(lines.front()->getText());
        if (added && blinkCount == 0) {
            blinkCount = kBlinkSteps;
            blinkTimer->start(kBlinkMs);
        } else if (blinkCount > 0) {
            if (--blinkCount > 0) blinkTimer->start(kBlinkMs);
        }
    } else {
        controllingAction->setToolTip("Show the warning message window.");
    }
    controllingAction->setIcon(qth_makeIcon(
        blinkCount % 2 ? exclamation_white_xpm : exclamation_xpm, exclamation_grey_xpm));
    controllingAction->setEnabled(!lines.isEmpty());
}

bool MsgBox::eventFilter(QObject* watched, QEvent* event) {
    if (lineArea && watched == scrollArea->viewport() && event->type() == QEvent::Resize)
        lineArea->setFixedWidth(scrollArea->viewport()->width());
    // The event is only observed; returning false lets the scroll area handle its resize as usual.
    return false;
}

// ---- MsgDialog ----

MsgDialog::MsgDialog(QWidget* parent) : QDialog(parent) {
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    closeButton = new QPushButton("Close", this);
    clearButton = new QPushButton("Clear", this);
    popupCheck = new QCheckBox("Popup on new Message", this);
    // Without a caption the box's widget is the scroll area itself, which the layout below takes
    // in.
    msgBox = new MsgBox(QString(), this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(msgBox->widget, 100);
    layout->addWidget(popupCheck, 1, Qt::AlignLeft | Qt::AlignVCenter);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(clearButton, 1, Qt::AlignHCenter | Qt::AlignVCenter);
    buttons->addWidget(closeButton, 1, Qt::AlignHCenter | Qt::AlignVCenter);
    layout->addLayout(buttons);
    qth_setLayoutParams(layout, 10, 10);
    qth_setLayoutParams(buttons, 0, 10);

    // Accepting only hides the dialog, so the messages are still there when it is shown again.
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(clearButton, &QPushButton::clicked, msgBox, &MsgBox::clear);
    connect(msgBox, &MsgBox::requestDisplay, this, &MsgDialog::popup);

    closeButton->setToolTip("Close this window");
    clearButton->setToolTip("Remove all messages from the list");
    popupCheck->setToolTip("Open this window automatically when a new message arrives");
}

bool MsgDialog::getPopup() const {
    return popupCheck->isChecked();
}

void MsgDialog::setPopup(bool on) {
    popupCheck->setChecked(on);
}

// Runs for each added message through requestDisplay. A forced message opens the window even when
// the check box is off.
void MsgDialog::popup(bool force) {
    if (force || popupCheck->isChecked()) show();
}

/*
 * Keeps one device value in step between the bar, the text field and the server. Moves of the bar
 * leave through showAndSend(), server values enter through srvVal(), and typed text passes
 * edited() and textChanged(). Two flags steer this: mouseIsDown holds back server values and the
 * send at every move during a drag, and updating marks changes the code makes itself, so that they
 * are not sent back. On a wide range the bar counts in halved units, so values cross over through
 * toSliderUnits() and fromSlider().
 */
#include "client/controls/slider.h"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "client/controls/edit.h"
#include "util/qthelpers.h"

namespace {

// The widest span a slider is given; every span up to it draws and steps alike.
constexpr qint64 kMaxSliderSpan = qint64(1) << 30;
// Beyond this many tick marks a slider takes seconds to paint (a range of 10^9 with
// the toolkit's tick at every page step of 10 draws 10^8 of them).
constexpr qint64 kMaxTicks = 1000;

}  // namespace

// Integer division rounds towards zero, so a negative remainder takes one more off: -3 with shift
// 1 gives quotient -1, remainder -1 and the result -2.
int toSliderUnits(int value, int shift) {
    const qint64 unit = qint64(1) << shift;
    qint64 q = value / unit;
    if (value % unit < 0) --q;
    return static_cast<int>(q);
}

// The difference is taken in 64 bits because the span of two ints may not fit an int. The full int
// range needs two halvings, which leave -2^29 to 2^29 - 1.
int sliderRangeShift(int low, int high) {
    int shift = 0;
    while (qint64(toSliderUnits(high, shift)) - toSliderUnits(low, shift) > kMaxSliderSpan) ++shift;
    return shift;
}

// ---- XSlider ----

XSlider::XSlider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {}

// The signal goes out before the base class handles the press, so mouseIsDown is already set if
// the press itself moves the bar.
void XSlider::mousePressEvent(QMouseEvent* event) {
    emit mouseDown(true);
    QSlider::mousePressEvent(event);
}

void XSlider::mouseReleaseEvent(QMouseEvent* event) {
    emit mouseDown(false);
    QSlider::mouseReleaseEvent(event);
}

// ---- Slider ----

namespace {

QString boundText(double v) {
    return QString::number(v, 'g', 6);
}

QLabel* spacer(QWidget* parent) {
    return new QLabel(QStringLiteral("  "), parent);
}

}  // namespace

Slider::Slider(QString captionText, Qt::Orientation orientation, double min, double max,
               double step, double scaleValue, QWidget* parent, Control* embeddedControl,
               bool* selectOnFocus)
    : Control(parent, QString()),
      // A scale of 0 would leave the range 0..0 and send every position as 0.
      scale(scaleValue == 0 ? 1 : scaleValue),
      low(truncToInt(min * scale)),
      high(truncToInt(scale * max)),
      embedded(embeddedControl) {
    // A negative scale gets here as well: 0 to 10 at scale -1 gives low 0 and high -10, swapped to
    // -10 and 0. The labels still show the min and max as given.
    if (high < low) {
        std::swap(low, high);
        inverted = true;
    }

    auto* container = new QWidget(parent);
    auto* layout = new QVBoxLayout(container);
    qth_setLayoutParams(layout, 0, 0);
    widget = container;
    const bool hasCaption = (embedded && embedded->widget) || !captionText.isEmpty();
    if (embedded && embedded->widget) {
        embedded->widget->setParent(container);
        layout->addWidget(embedded->widget);
    } else if (!captionText.isEmpty()) {
        layout->addWidget(new QLabel(captionText, container));
    }

    bar = new XSlider(orientation, container);
    field = new DLineEdit(container, selectOnFocus);
    field->setMinimumWidth(60);
    minText = new QLabel(boundText(min), container);
    maxText = new QLabel(boundText(max), container);
    if (orientation == Qt::Horizontal) {
        bar->setTickPosition(QSlider::TicksAbove);
        layout->addWidget(bar);
        auto* row = new QHBoxLayout;
        minText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        maxText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        field->setAlignment(Qt::AlignCenter);
        row->addWidget(minText);
        row->addWidget(spacer(container));
        row->addWidget(field);
        row->addWidget(spacer(container));
        row->addWidget(maxText);
        layout->addLayout(row);
    } else {
        container->setMinimumHeight(200);
        bar->setTickPosition(QSlider::TicksRight);
        auto* row = new QHBoxLayout;
        row->addWidget(bar);
        // A vertical slider has its low end at the bottom, or at the top when drawn
        // inverted; either way the given max is the top end and the given min the
        // bottom one, so the labels stand there.
        auto* column = new QVBoxLayout;
        maxText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        minText->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        field->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        column->addWidget(maxText);
        column->addWidget(field);
        column->addWidget(minText);
        row->addLayout(column);
        layout->addLayout(row);
    }
    // The hidden widgets still exist, so the code that writes to the field needs no null check.
    if (!hasCaption) {
        minText->hide();
        maxText->hide();
        field->hide();
    }

    rangeShift = sliderRangeShift(low, high);
    // The range is set before valueChanged is connected below: with a range of 5 to 10 the bar
    // jumps from 0 to 5, and sliderChanged() would send that.
    bar->setRange(toSliderUnits(low, rangeShift), toSliderUnits(high, rangeShift));
    bar->setInvertedAppearance(inverted);
    const int single = truncToInt(step * scale);
    // A step of 1 halved twice rounds to 0, which would stop the arrow keys; on a halved range it
    // is at least 1.
    bar->setSingleStep(rangeShift == 0 ? single : std::max(1, toSliderUnits(single, rangeShift)));
    const qint64 span = qint64(bar->maximum()) - bar->minimum();
    // A span of 1000000 at a page step of 10 would mean 100000 ticks, so the interval becomes
    // 1000. With fewer ticks the toolkit's own interval stays.
    if (span / bar->pageStep() > kMaxTicks)
        bar->setTickInterval(static_cast<int>(span / kMaxTicks));

    updateTimer.setInterval(500);
    updateTimer.setSingleShot(false);
    connect(&updateTimer, &QTimer::timeout, this, &Slider::timerDone);
    connect(bar, &QSlider::valueChanged, this, &Slider::sliderChanged);
    connect(field, &QLineEdit::returnPressed, this, &Slider::textChanged);
    connect(field, &QLineEdit::editingFinished, this, &Slider::edited);
    connect(this, &Control::ackd, this, &Slider::srvVal);
    connect(bar, &XSlider::mouseDown, this, &Slider::mouseDown);
}

Slider::~Slider() {
    updateTimer.stop();
    delete embedded;
}

// The reverse of typedValue(): device value 125 at scale 10 is shown as "12.5". The constructor
// keeps scale from being 0.
QString Slider::shownText(int v) const {
    return QString::number(v / scale, 'g', 6);
}

// A text that is no number yields 0, which may well lie within the bounds, so callers must test ok
// as well as the range.
int Slider::typedValue(bool* ok) const {
    return truncToInt(field->text().toDouble(ok) * scale);
}

// QLineEdit emits neither returnPressed nor editingFinished for setText(), so filling the field
// does not start the path of a typed value.
void Slider::showAndSend(int v) {
    field->setText(shownText(v));
    setSlot(v);
}

int Slider::fromSlider(int position) const {
    // The ends stand for the bounds themselves, also on a halved range.
    if (position <= bar->minimum()) return low;
    // For 0 to 2147483647, halved once, the top position is 1073741823, and doubling that gives
    // only 2147483646.
    if (position >= bar->maximum()) return high;
    return static_cast<int>(
        qBound(qint64(low), qint64(position) * (qint64(1) << rangeShift), qint64(high)));
}

void Slider::mouseDown(bool down) {
    if (down) {
        mouseIsDown = true;
        // start() replaces the interval set in the constructor, so a changed updateInterval takes
        // effect at the next press.
        updateTimer.start(updateInterval);
        return;
    }
    updateTimer.stop();
    mouseIsDown = false;
    // Sending here also covers a click shorter than one timer period.
    if (!updating) showAndSend(fromSlider(bar->value()));
}

void Slider::timerDone() {
    if (mouseIsDown) showAndSend(fromSlider(bar->value()));
}

void Slider::sliderChanged(int v) {
    if (mouseIsDown || updating) return;
    showAndSend(fromSlider(v));
}

void Slider::changeValue(int v) {
    if (updating) return;
    showAndSend(v);
}

// setValue() emits valueChanged at once, so updating must be set around it or the bar's rounded
// position would go back to the server. The field is written from v itself: it shows a value
// exactly where the bar rounds or stops at a bound.
void Slider::srvVal(int v) {
    if (mouseIsDown) return;
    updating = true;
    bar->setValue(toSliderUnits(v, rangeShift));
    qth_setWidgetColor(field, QColor(Qt::white), false);
    field->setText(shownText(v));
    updating = false;
}

// QLineEdit emits returnPressed before editingFinished, so at the first Return this runs before
// edited() has set modified, and nothing is sent. The bar moves while updating is set, so only the
// typed value b goes out and not its rounded position.
void Slider::textChanged() {
    updating = true;
    if (!mouseIsDown) {
        bool ok = false;
        const int b = typedValue(&ok);
        if (ok && modified && low <= b && b <= high) {
            bar->setValue(toSliderUnits(b, rangeShift));
            setSlot(b);
            modified = false;
        }
    }
    updating = false;
}

// modified is set for a bad text too; that is harmless because textChanged() repeats the checks
// before it sends.
void Slider::edited() {
    if (updating) return;
    bool ok = false;
    const int e = typedValue(&ok);
    const bool good = ok && low <= e && e <= high;
    qth_setWidgetColor(field, QColor(good ? QStringLiteral("lightgreen") : QStringLiteral("red")),
                       false);
    modified = true;
}

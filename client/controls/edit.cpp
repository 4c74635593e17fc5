/*
 * Keeps one line edit and the control's 32-bit device value in step, in both directions. A server
 * value arrives through ackd in srvVal, which either hands it to show for rendering or parks it in
 * heldValue. Typed text runs through edited on each change, for the colour, and through setValue
 * at the end of the editing, for the send; both use parse, so the colour and the send follow the
 * same rule. The flags modified, held and updating tie these paths together, and show is where a
 * displayed server value resets the first two.
 */
#include "client/controls/edit.h"

#include <QColor>
#include <QFocusEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>
#include <limits>

#include "base/algo.h"
#include "util/qthelpers.h"

// The limits are tested before the cast because converting an out-of-range double to int is
// undefined. For example 2.9 gives 2, -2.9 gives -2 and 1e12 gives 2147483647.
int truncToInt(double x) {
    if (std::isnan(x)) return 0;
    const double t = std::trunc(x);
    if (t <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    if (t >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(t);
}

// ---- DLineEdit ----

DLineEdit::DLineEdit(QWidget* parent, const bool* selectOnFocus)
    : QLineEdit(parent), selectOnFocus(selectOnFocus) {}

// The selection is put off to the next event loop pass: on a click, the mouse press handled after
// the focus change would set the cursor and clear a selection made here.
void DLineEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (selectOnFocus && *selectOnFocus && event->reason() != Qt::ActiveWindowFocusReason)
        QTimer::singleShot(0, this, &QLineEdit::selectAll);
}

// ---- Edit ----

namespace {

Edit::Format formatOf(const QString& display) {
    const QString d = display.toLower();
    if (d == QLatin1String("hex")) return Edit::Hex;
    if (d == QLatin1String("float")) return Edit::Float;
    if (d == QLatin1String("ipaddr")) return Edit::IpAddr;
    if (d == QLatin1String("serial")) return Edit::Serial;
    return Edit::Decimal;
}

// A part of an address: one to three decimal digits, nothing else (no sign, no blank).
int ipPart(const QString& part, bool* ok) {
    *ok = false;
    // The length limit also keeps toInt below from overflowing: the largest text that reaches it
    // is "999", which the 255 check then refuses.
    if (part.isEmpty() || part.size() > 3) return 0;
    for (QChar c : part)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 0;
    const int v = part.toInt();
    *ok = v <= 255;
    return v;
}

}  // namespace

// The bounds are kept in device units, so the range check compares plain integers: -1.5 to 1.5 at
// a scale of 100 becomes -150 to 150. Both initialisers read scale, which therefore has to stay
// declared before minimum and maximum.
Edit::Edit(QString captionText, QWidget* parent, Control* embeddedControl, const QString& display,
           double min, double max, double scaleValue, const bool* selectOnFocus)
    : Control(parent, QString()),
      // A scale of 0 would show every value as "inf" and send every typed number as 0.
      scale(scaleValue == 0 ? 1 : scaleValue),
      minimum(truncToInt(min * scale)),
      maximum(truncToInt(max * scale)),
      embedded(embeddedControl) {
    auto* container = new QWidget(parent);
    auto* layout = new QVBoxLayout(container);
    qth_setLayoutParams(layout, 0, 0);
    widget = container;

    if (embedded && embedded->widget) {
        embedded->widget->setParent(container);
        layout->addWidget(embedded->widget);
    } else if (!captionText.isEmpty()) {
        caption = new QLabel(captionText, container);
        caption->setWordWrap(false);
        if (!captionText.simplified().isEmpty()) caption->setTextFormat(Qt::RichText);
        layout->addWidget(caption);
    }
    line = new DLineEdit(container, selectOnFocus);
    line->setMinimumWidth(50);
    layout->addWidget(line);

    connect(line, &QLineEdit::textChanged, this, &Edit::edited);
    connect(line, &QLineEdit::editingFinished, this, &Edit::setValue);
    connect(this, &Control::ackd, this, &Edit::srvVal);

    format = formatOf(display);
    rangeCheck = format != IpAddr && minimum <= maximum;
}

Edit::~Edit() {
    delete embedded;
}

// Hex, address and serial texts work on the unsigned bit pattern: -1 shows as 0xffffffff, and 255
// is padded to 0x00ff. A float of 1234 at scale 100 shows as 12.34.
QString Edit::renderValue(int v) const {
    const unsigned u = static_cast<unsigned>(v);
    switch (format) {
        case Hex:
            return QStringLiteral("0x%1").arg(u, 4, 16, QLatin1Char('0'));
        case Float:
            return QString::number(v / scale, 'g', precision);
        case IpAddr:
            return QStringLiteral("%1.%2.%3.%4")
                .arg(u >> 24)
                .arg((u >> 16) & 0xFF)
                .arg((u >> 8) & 0xFF)
                .arg(u & 0xFF);
        case Serial:
            return QString::fromLatin1(algoRenderSerial(u).c_str());
        case Decimal:
            break;
    }
    return QString::number(v);
}

// Text that does not parse gives 0, so a caller needs ok to tell it from a typed zero. Hex goes
// through the unsigned parser to accept all 32 bits: "ffffffff" becomes -1.
int Edit::valueFromText(bool* ok) const {
    const QString t = line->text();
    bool good = false;
    int v = 0;
    switch (format) {
        case Decimal:
            v = t.toInt(&good, 10);
            break;
        case Hex:
            v = static_cast<int>(t.toUInt(&good, 16));
            break;
        case Float: {
            const double d = t.toDouble(&good) * scale;
            // A device value beyond 32 bits would be sent cut to a different number.
            good = good && d > std::numeric_limits<int>::min() - 0.5 &&
                   d < std::numeric_limits<int>::max() + 0.5;
            if (good) v = algoNearest(d);
            break;
        }
        case IpAddr: {
            const QStringList parts = t.split(QLatin1Char('.'));
            good = parts.size() == 4;
            unsigned u = 0;
            for (int k = 0; good && k < 4; ++k) u = u * 256 + unsigned(ipPart(parts[k], &good));
            if (good) v = static_cast<int>(u);
            break;
        }
        case Serial:
            v = static_cast<int>(algoParseSerial(t, &good));
            break;
    }
    if (ok) *ok = good;
    return good ? v : 0;
}

int Edit::parse(bool* ok, bool* inRange) const {
    const int v = valueFromText(ok);
    *inRange = *ok && (!rangeCheck || (minimum <= v && v <= maximum));
    return v;
}

void Edit::show(int v) {
    bool keep = false;
    if (format == Float && tolerance > 0) {
        bool ok = false;
        const double shown = line->text().toDouble(&ok);
        // With scale 100, tolerance 10 and "2" shown, 201 deviates by 5 per mille and keeps the
        // text, while 203 deviates by 15 and replaces it. A shown 0 makes the quotient infinite or
        // NaN, the comparison fails, and the text is redrawn.
        keep = ok && std::fabs(v / scale / shown - 1) * 1000 <= tolerance;
    }
    if (!keep) {
        // setText emits textChanged at once; without this flag edited would take the server's
        // value for typing and mark it modified.
        updating = true;
        line->setText(renderValue(v));
        updating = false;
    }
    modified = false;
    held = false;
    qth_setWidgetColor(line, QColor(Qt::white), false);
}

void Edit::srvVal(int v) {
    // Typing in progress keeps its text; the value waits for the end of the editing.
    if (modified && line->hasFocus()) {
        // A later value overwrites an earlier one, so the newest is what appears afterwards.
        held = true;
        heldValue = v;
        return;
    }
    show(v);
}

void Edit::edited() {
    if (updating) return;
    bool ok = false;
    bool inRange = false;
    parse(&ok, &inRange);
    qth_setWidgetColor(line, QColor(inRange ? QStringLiteral("lightgreen") : QStringLiteral("red")),
                       false);
    modified = true;
}

// editingFinished comes for Return and again when the focus leaves; clearing modified after the
// first send keeps the second from repeating it.
void Edit::setValue() {
    bool ok = false;
    bool inRange = false;
    const int v = parse(&ok, &inRange);
    if (inRange && modified) {
        setSlot(v);
        modified = false;
        if (!readOnly) {
            held = false;  // the answer to the send follows
            return;
        }
    }
    // A red text the user is still in stays for correcting; leaving the field (or an
    // unchanged text) gives the server's word back.
    if (held && !(modified && line->hasFocus())) show(heldValue);
}

/*
 * Presents a control's value, up to 64 bits wide, in a unit-aware edit with scale, offset and
 * prefix. The constructor configures the edit and derives the device bounds from it, then connects
 * both directions: typed values leave through setSlot64, server values enter through srvVal. Named
 * secondary values arrive in special, which adjusts unit, factor, offset, lock and visibility
 * while the panel runs. The unit, scale and offset received there are remembered so that
 * saveCurrentVal can write them out under their own addresses.
 */
#include "client/controls/editunit.h"

#include <QColor>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <limits>
#include <utility>

#include "base/algo.h"
#include "util/qthelpers.h"
#include "util/substwidget.h"
#include "util/ueditspec.h"
#include "util/unitedit.h"

namespace {

// 2^63 is exact as a double, whereas the largest Int64 is not and would round up to this same
// number.
constexpr double kTwo63 = 9223372036854775808.0;

}  // namespace

EditUnit::EditUnit(QString captionText, QWidget* parent, Control* embeddedControl, QString unitText,
                   double scaleIn, double offsetIn, bool unsignedIn, double minIn, double maxIn,
                   char prefixIn, int prefixSelection, bool readOnlyIn, bool sweep, bool labelStyle,
                   const bool* selectOnFocusIn, int average, QString name)
    : Control(parent, QString()),
      embedded(embeddedControl),
      unit(std::move(unitText)),
      // A scale of 0 would turn every value into infinity and back into nothing.
      scale(scaleIn == 0 ? 1 : scaleIn),
      offset(offsetIn),
      min(minIn),
      max(maxIn),
      prefix(prefixIn),
      isUnsigned(unsignedIn),
      selectOnFocus(selectOnFocusIn) {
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

    UEditSpec* spec = nullptr;
    // spec stays null for a plain edit; the sendTel connection further down depends on that.
    if (sweep)
        edit = spec = new UEditSpec(container, UnitEdit::InputPfShown, selectOnFocus, false, name);
    else
        edit = new UnitEdit(container, UnitEdit::InputPfShown, selectOnFocus, false, name);
    layout->addWidget(edit);
    container->setFocusProxy(edit);

    // The edit shows v / scale + offset: its own offset is the device value of the
    // control's offset, with the sign turned.
    edit->configure(unit, prefix, 1 / scale, 0, 0, 0, false);
    edit->setInputUnsigned(isUnsigned);
    // The conversion needs the unit, prefix and factor from the first configure call, made with
    // offset 0; the second call then puts the converted offset in. With scale 10, offset 5 and no
    // prefix in play, d is 50, and device value 20 shows as 20 / 10 + 5 = 7.
    const int d = static_cast<int>(edit->prefixedNumber2Value(offset));
    edit->configure(unit, prefix, 1 / scale, -d, 0, 0, false);

    // This has to follow the final configure call, since boundValue converts with the edit's
    // current factor and offset. An open bound falls back to the end of the signed 32-bit range.
    const Int64 lo = boundValue(min, std::numeric_limits<qint32>::min());
    const Int64 hi = boundValue(max, std::numeric_limits<qint32>::max());
    // A negative scale turns the bounds round: 0 to 5 at scale -10 and offset 0 gives 0 and -50,
    // which are stored as -50 and 0.
    minimum = std::min(lo, hi);
    maximum = std::max(lo, hi);
    edit->setMinimum(minimum);
    edit->setMaximum(maximum);
    edit->setOutputPrefixSelection(static_cast<UnitEdit::OutputPfSelect>(prefixSelection));

    if (readOnlyIn) {
        edit->setEnabled(false);
        edit->setMinimumWidth(0);
        edit->averageCount = average;
        qth_setWidgetColor(edit, QColor(Qt::black), true);
    }
    if (labelStyle) {
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        edit->setFrame(false);
    }
    if (spec) connect(spec, &UEditSpec::sendTel, this, &EditUnit::sendTel);

    connect(edit, &UnitEdit::changed, this, &EditUnit::setSlot64);
    connect(edit, &UnitEdit::contextMenuCreated, this, &EditUnit::completeContextMenu);
    // ackdx also carries an index, which special does not take, so a named value acts the same
    // whatever index it came with.
    connect(this, &Control::ackdx, this, &EditUnit::special);
    connect(this, &Control::ackd64, this, &EditUnit::srvVal);
}

EditUnit::~EditUnit() {
    delete embedded;
}

// The device value is first estimated in double, where it cannot overflow, and is converted to an
// integer only if it fits. A bound of 2^63 at scale 1 and offset 0 therefore gives the largest
// Int64.
Int64 EditUnit::boundValue(double bound, Int64 none) const {
    if (bound == kNoBound) return none;
    // The default 64-bit bounds are +-2^63 as doubles; the top one has no Int64.
    const double device = edit->prefixedNumber2Value(0) + bound * scale;
    // Written as a negated comparison so that a NaN also ends here and not in the conversion.
    if (!(device < kTwo63)) return std::numeric_limits<Int64>::max();
    if (device <= -kTwo63) return std::numeric_limits<Int64>::min();
    return edit->prefixedNumber2Value(bound);
}

void EditUnit::setAccuracy(int digits) {
    edit->setResolution(digits);
}

// The argument is in thousandths and the edit takes a fraction: 5 becomes 0.005.
void EditUnit::setTolerance(int tolerance) {
    edit->setTolerance(tolerance / 1000.0);
}

// Steps are passed on in both directions only for a named group. The unique connections let this
// be called again without a step being handled twice.
void EditUnit::setParamGroup(const QString& group) {
    edit->groupName = group;
    if (group.isEmpty()) return;
    connect(edit, &UnitEdit::stepChanged, this, &EditUnit::stepChanged, Qt::UniqueConnection);
    connect(this, &EditUnit::changeStep, edit, &UnitEdit::changeStep, Qt::UniqueConnection);
}

void EditUnit::setFormulas(const QString& valueToNumber, const QString& numberToValue) {
    edit->setFormulas(valueToNumber, numberToValue);
    // special reads this flag to decide how a received Scale is applied; one formula alone does
    // not count.
    formulasSet = !valueToNumber.isEmpty() && !numberToValue.isEmpty();
}

void EditUnit::setShow(bool show) {
    edit->setVisible(show);
    // There is no caption label when an embedded control took its place or the caption text was
    // empty.
    if (caption) caption->setVisible(show);
}

QString EditUnit::getText() const {
    return edit->text();
}

QString EditUnit::getDisplayedValue() const {
    return edit->text();
}

void EditUnit::setDialEvent(int steps) {
    edit->step(steps);
}

void EditUnit::srvVal(Int64 v) {
    // Without an MSW address and index only the low 32 bits carry the value, so the upper half is
    // rebuilt from the sign rule: 0xFFFFFFFF becomes 4294967295 if unsigned, otherwise -1.
    if (mswAddress == -1 && mswIndex == -1) {
        const quint32 low = static_cast<quint32>(v);
        v = isUnsigned ? Int64(low) : Int64(static_cast<qint32>(low));
    }
    // A sweep waits for its points through its own setValue, which takes 32 bits.
    auto* spec = qobject_cast<UEditSpec*>(edit);
    // A value that does not fit an int, such as 4294967295, takes the 64-bit base setter even in a
    // sweep edit, because the cast would change it.
    if (spec && v == static_cast<int>(v))
        spec->setValue(static_cast<int>(v), false);
    else
        edit->UnitEdit::setValue(v, false);
}

void EditUnit::special(const QString& n, int v) {
    if (n == QLatin1String("Show")) {
        setShow(v != 0);
    } else if (n == QLatin1String("Unit")) {
        unitCode = v;
        char letter = ' ';
        const char* text = algoGetBaseUnit(v, &letter, nullptr);
        edit->setBaseUnit(QString::fromUtf8(text));
        edit->setInputPrefix(letter, false);
    } else if (n == QLatin1String("Scale")) {
        if (v == 0) return;  // no factor to divide by; the last one stays
        scaleValue = v;
        // Without formulas the edit multiplies by the inverse, so a Scale of 1000 becomes the
        // factor 0.001; with formulas the received number is passed as it is.
        edit->setInputFactor(formulasSet ? v : 1.0 / v, false);
    } else if (n == QLatin1String("Offset")) {
        offsetValue = v;
        edit->setInputOffset(v, false);
    } else if (n == QLatin1String("Lock")) {
        // Only the value 1 locks; any other number enables the edit again.
        const bool locked = v == 1;
        edit->setEnabled(!locked);
        edit->setDefaultColor(
            QColor(locked ? QStringLiteral("lightGray") : QStringLiteral("white")));
    }
}

void EditUnit::completeContextMenu(QMenu* menu) {
    if (getPsetAddress() == 0) return;
    menu->addAction(QStringLiteral("Pset Address..."), this, &EditUnit::editPsetAddr);
}

// Lets the user change the three parts of the packed address; Cancel leaves it as it was. PT 1, PI
// 2 and PN 3 are packed as 65536 + 512 + 3 = 66051.
void EditUnit::editPsetAddr() {
    QDialog dialog(edit);
    dialog.setWindowTitle(QStringLiteral("Pset Address"));
    dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* grid = new QGridLayout(&dialog);
    // The ranges are the widths the address keeps: 4, 4 and 6 bits.
    const char* names[] = {"PT", "PI", "PN"};
    const int maxima[] = {15, 15, 63};
    const int current = getPsetAddress();
    const int shown[] = {(current >> 16) & 0xFF, (current >> 8) & 0xFF, current & 0xFF};
    QSpinBox* spins[3];
    for (int row = 0; row < 3; ++row) {
        grid->addWidget(new QLabel(QString::fromLatin1(names[row]), &dialog), row, 0);
        spins[row] = qth_makeSpinBox(0, maxima[row], 1, &dialog);
        spins[row]->setObjectName(QString::fromLatin1(names[row]));
        spins[row]->setValue(shown[row]);
        grid->addWidget(spins[row], row, 1);
    }
    auto* ok = new QPushButton(QStringLiteral("Ok"), &dialog);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    grid->addWidget(ok, 3, 0);
    grid->addWidget(cancel, 3, 1);
    connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

    // The displays are switched back before the result is looked at, so that the early return on
    // Cancel does not leave them lowered.
    SubstitutableWidget::moveDisplaysOnTop(false);
    const int result = qth_execDialog(&dialog);
    SubstitutableWidget::moveDisplaysOnTop(true);
    if (result != QDialog::Accepted) return;
    setPsetAddress(((spins[0]->value() & 0xFF) << 16) + ((spins[1]->value() & 0xFF) << 8) +
                   (spins[2]->value() & 0xFF));
}

// The base class saves first, so the entries below may meet keys already in the map.
void EditUnit::saveCurrentVal(IdValueMap& map, bool includeNonPersistent) {
    Control::saveCurrentVal(map, includeNonPersistent);
    if (!includeNonPersistent) return;
    // Each value under its own address and index; an entry for every index goes
    // under index 0.
    const auto store = [&](const char* n, int v) {
        int a = 0;
        int i = 0;
        if (!findAddress(QString::fromLatin1(n), &a, &i)) return;
        const IndexedAddr key(a, i < 0 ? 0 : i);
        // A missing entry is created first; an existing one keeps its other fields and has only
        // its value replaced. A name without an address is skipped above.
        if (!map.contains(key)) map.insert(key, DVal(0, QString(), true));
        map[key].value = v;
    };
    if (unitCode >= 0) store("Unit", unitCode);
    // special never stores a Scale of 0, so 0 here means there is none to save; Offset is written
    // together with Scale.
    if (scaleValue != 0) {
        store("Scale", scaleValue);
        store("Offset", offsetValue);
    }
}

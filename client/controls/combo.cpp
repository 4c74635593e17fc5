#include "client/controls/combo.h"

#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>
#include <cmath>

#include "base/algo.h"
#include "util/qthelpers.h"

namespace {

// Offsets are applied the way the device's 32-bit words wrap, never as signed overflow.
int plus(int a, int b) {
    return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b));
}
int minus(int a, int b) {
    return static_cast<int>(static_cast<unsigned>(a) - static_cast<unsigned>(b));
}

QString autoChoices(double factor, const QString& unit, char prefix, int first, int last,
                    bool powersOfTwo) {
    QStringList entries;
    // 64-bit counting: a series that ends at the largest int must still end.
    for (qint64 i = first; i <= last; ++i) {
        double v = (powersOfTwo ? std::pow(2.0, double(i)) : double(i)) * factor;
        const char p = algoNormalize(&v, prefix, nullptr, 100);
        entries
            << QStringLiteral("%1 %2%3").arg(v, 0, 'g', 4).arg(algoGetPrintablePrefix(p), unit) +
                   QLatin1Char('=') + QString::number(i);
    }
    return entries.join(QLatin1Char(':'));
}

}  // namespace

Combo::Combo(QString caption, QWidget* parent, QString c, int off)
    : Control(parent, QString()), offset(off) {
    init(parent, std::move(caption), std::move(c));
}

Combo::Combo(QString caption, QWidget* parent, double factor, QString unit, char prefix, int first,
             int last, bool powersOfTwo)
    : Control(parent, QString()) {
    init(parent, std::move(caption), autoChoices(factor, unit, prefix, first, last, powersOfTwo));
}

void Combo::init(QWidget* parent, QString caption, QString c) {
    if (caption.isEmpty()) {
        listBox = new QComboBox(parent);
        widget = listBox;
    } else {
        widget = new QWidget(parent);
        auto* layout = new QVBoxLayout(widget);
        qth_setLayoutParams(layout, 0, 0);
        auto* title = new QLabel(caption, widget);
        title->setWordWrap(false);
        layout->addWidget(title);
        listBox = new QComboBox(widget);
        layout->addWidget(listBox);
    }
    connect(listBox, QOverload<int>::of(&QComboBox::activated), this, &Combo::activated);
    connect(this, &Control::ackd, this, &Combo::srvVal);
    connect(this, &Control::ackdx, this, &Combo::special);
    setChoices(std::move(c));
}

void Combo::refill() {
    listBox->clear();
    listBox->addItems(choices.getCaptions());
    placeholder = false;
    srvVal(lastServerValue);
}

void Combo::setChoices(QString c) {
    choices.setEntries(c);
    // An enumeration text without any text would still be one entry, with an empty
    // caption for 0; an empty choice list is no choice at all.
    if (c.isEmpty()) {
        choices.order.clear();
        choices.captionToValue.clear();
        choices.valueToCaption.clear();
    }
    refill();
}

void Combo::addChoice(int v, QString caption) {
    choices.append(v, caption);
    refill();
}

void Combo::srvVal(int a) {
    if (placeholder) {
        listBox->removeItem(0);
        placeholder = false;
    }
    int pos = choices.getPosByValue(minus(a, offset));
    if (pos < 0) {
        listBox->insertItem(0, QStringLiteral("[select]"));
        placeholder = true;
        pos = 0;
    }
    listBox->setCurrentIndex(pos);
    lastServerValue = a;
}

void Combo::activated(int i) {
    const int shift = placeholder ? 1 : 0;
    if (i < 0 || i >= shift + int(choices.order.size()) || (placeholder && i == 0)) return;
    setSlot(plus(choices.getValueByPos(i - shift), offset));
}

QString Combo::getText() const {
    if (placeholder) return QStringLiteral("invalid");
    const int pos = choices.getPosByValue(minus(lastServerValue, offset));
    return pos < 0 ? QStringLiteral("invalid") : listBox->itemText(pos);
}

QString Combo::getDisplayedValue() const {
    return getText();
}

void Combo::special(const QString& n, int v) {
    if (n != QLatin1String("Lock")) return;
    const bool locked = v == 1;
    listBox->setEnabled(!locked);
    qth_setWidgetColor(listBox, locked ? QColor(Qt::lightGray) : QColor(Qt::white), false);
}

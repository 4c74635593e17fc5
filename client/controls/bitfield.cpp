#include "client/controls/bitfield.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QStringList>

#include "util/qthelpers.h"

namespace {

// Negative bit numbers land in 0 to 31 as well (-1 is bit 31): never a shift by a
// negative amount or by 32 or more.
int bitOf(int number) {
    return static_cast<int>(static_cast<unsigned>(number) & 31u);
}

unsigned maskOf(int bit) {
    return 1u << bit;
}

}  // namespace

Bitfield::Bitfield(QString, QWidget* parent, bool horizontal, int strips, QString bits)
    : Control(parent, QString()) {
    initialize(parent, horizontal, strips, bits);
}

Bitfield::Bitfield(QString, QWidget* parent, bool horizontal, int strips, int start, int count,
                   int offset)
    : Control(parent, QString()) {
    QStringList entries;
    // 64-bit counting: a run that ends at the largest int must still end.
    const qint64 end = qint64(start) + count;
    for (qint64 b = start; b < end; ++b)
        entries << QString::number(qint64(offset) + b) + QLatin1Char('=') + QString::number(b);
    initialize(parent, horizontal, strips, entries.join(QLatin1Char(':')));
}

void Bitfield::initialize(QWidget* parent, bool horizontal, int strips, const QString& bits) {
    widget = new QWidget(parent);
    auto* grid = new QGridLayout(widget);
    qth_setLayoutParams(grid, 0, 3);
    connect(this, &Control::ackd, this, &Bitfield::srvVal);

    // The layout divides by the strips; fewer than one would be a division by zero
    // or a layout running backwards.
    if (strips < 1) strips = 1;
    const QStringList entries = bits.split(QLatin1Char(':'));
    const int n = entries.size();
    const int perStrip = (n - 1) / strips + 1;  // (n + strips - 1) / strips, without overflow
    for (int i = 0; i < n; ++i) {
        const QStringList parts = entries.at(i).split(QLatin1Char('='));
        int number = i;
        if (parts.size() >= 2) {
            bool ok = false;
            number = parts.at(1).toInt(&ok, 10);
            if (!ok) number = 0;
        }
        auto* box = new QCheckBox(parts.at(0), widget);
        bitChecks.append(BitCheck{bitOf(number), box});
        connect(box, &QAbstractButton::clicked, this, &Bitfield::onToggle);
        if (horizontal)
            grid->addWidget(box, i / perStrip, i % perStrip, Qt::AlignLeft);
        else
            grid->addWidget(box, i % perStrip, i / perStrip, Qt::AlignLeft);
    }
}

QGridLayout* Bitfield::getGrid() const {
    return static_cast<QGridLayout*>(widget->layout());
}

void Bitfield::srvVal(int v) {
    suppressSend = true;
    for (const BitCheck& c : bitChecks) c.box->setChecked(unsigned(v) & maskOf(c.bit));
    suppressSend = false;
}

void Bitfield::onToggle() {
    if (suppressSend) return;
    unsigned result = static_cast<unsigned>(value);
    for (const BitCheck& c : bitChecks) {
        if (c.box->isChecked())
            result |= maskOf(c.bit);
        else
            result &= ~maskOf(c.bit);
    }
    setSlot(static_cast<int>(result));
}

#include "client/controls/check.h"

#include <QCheckBox>
#include <QKeySequence>

Check::Check(QString caption, QWidget* parent, QString accel) : Control(parent, QString()) {
    box = new QCheckBox(caption, parent);
    widget = box;
    if (!accel.isEmpty()) box->setShortcut(QKeySequence(accel, QKeySequence::NativeText));
    connect(box, &QAbstractButton::toggled, this, &Check::toggled);
    connect(this, &Control::ackd, this, &Check::srvVal);
    connect(this, &Control::ackdx, this, &Check::special);
}

void Check::showChecked(bool on) {
    suppressSend = true;
    box->setChecked(on);
    suppressSend = false;
}

void Check::setData(int on, int off) {
    onValue = on;
    offValue = off;
    showChecked(value == onValue);
}

void Check::addSecondary(QString n, int on, int off) {
    secondaries.append(Secondary{std::move(n), on, off});
}

QString Check::getText() const {
    return value == onValue ? QStringLiteral("yes") : QStringLiteral("no");
}

void Check::toggled(bool on) {
    if (suppressSend) return;
    sendSecondaries(on, true);
    setSlot(on ? onValue : offValue);
}

void Check::srvVal(int v) {
    showChecked(v == onValue);
}

void Check::sendSecondaries(bool on, bool force) {
    if (!force) return;
    for (const Secondary& s : secondaries) {
        if (on)
            setSlot(s.name, s.onValue);
        else if (s.onValue != s.offValue)
            setSlot(s.name, s.offValue);
    }
}

void Check::special(const QString& n, int v) {
    if (n == QLatin1String("Lock")) box->setEnabled(v != 1);
}

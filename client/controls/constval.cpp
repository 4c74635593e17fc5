#include "client/controls/constval.h"

#include <QStringList>
#include <climits>

#include "base/trace.h"
#include "util/enummap.h"

namespace {

// Marks a binding that sends nothing.
constexpr int kNoValue = INT_MIN;

}  // namespace

ConstVal::ConstVal(QString, QWidget* parent, QString keys) : Control(parent, QString()) {
    if (!keys.isEmpty()) {
        for (const QString& part : keys.split(QLatin1Char(':'))) {
            bool ok = false;
            const int v = part.toInt(&ok, 10);
            bindingValues.push_back(ok ? v : kNoValue);
        }
    }
    connect(this, &Control::ackd, this, &ConstVal::srvVal);
}

void ConstVal::clientConnected() {
    if (bindingValues.empty()) Control::clientConnected();
}

void ConstVal::sendKeyBinding(int key) {
    if (key < 0 || static_cast<size_t>(key) >= bindingValues.size()) return;
    const int v = bindingValues[static_cast<size_t>(key)];
    if (v == kNoValue || readOnly) return;
    // Hidden key sequences change server parameters without anything on screen; the
    // trace log keeps a record of each.
    traceTrace("Constant: key binding %d sends %d to address %d index %d", key, v, address, index);
    setSlot(v);
}

void ConstVal::srvVal(int v) {
    hasReceived = true;
    receivedValue = v;
    // The constant stays the control's value; what the server reported is kept apart.
    value = localValue;
}

int ConstVal::getReceivedValue() const {
    return hasReceived ? receivedValue : value;
}

Translate::Translate(QWidget* parent, QString t) : Control(parent, QString()), table(std::move(t)) {
    connect(this, &Control::ackd, this, &Translate::srvVal);
}

void Translate::srvVal(int v) {
    bool ok = false;
    const int target = EnumMap::extractCaption(table, v).toInt(&ok, 10);
    if (ok) setSlot(QStringLiteral("Target"), target);
}

// The state that ties panels to server values without being a panel: the
// condition variables of the product specification, the observers of the
// controller's identity and overload state, the re-check of every condition when
// a variable changes, and the display strings of the data groups and units.

#include <QPointer>
#include <QVector>

#include "base/algo.h"
#include "base/error.h"
#include "base/trace.h"
#include "client/channels/channelwidget.h"
#include "client/controls/control.h"
#include "client/core/qtclient.h"
#include "client/panels/condition.h"
#include "client/panels/panel.h"
#include "client/panels/vstring.h"
#include "util/docnode.h"
#include "util/evaluator.h"
#include "util/qthelpers.h"

namespace {

// The parameters the observers watch, in the order of the observer list.
constexpr int obsIds[] = {360, 359, 396, 1647, 399, 272, 271};

// Sets the string's key-0 text, making it a static string first when the
// manager has none of that name.
void setListString(VStringManager* manager, const QString& name, const QString& text) {
    if (VString* s = manager->findVString(name))
        s->setText(0, text);
    else
        manager->constructStaticVString(text, name);
}

}  // namespace

Control* Qtclient::makeHiddenControl(int address, int index) {
    auto* c = new Control(this, QString());
    c->address = address;
    c->index = index;
    c->setReadOnly(true);
    return c;
}

void Qtclient::wireHiddenControl(Control* c) {
    c->makeConnections(this, isConnected, QStringLiteral("1sendClient(const UcTelegram *)"),
                       QStringLiteral("1sendClient(bool, int, int, int)"),
                       QStringLiteral("2ackTel(UcAckTelegram *)"),
                       QStringLiteral("2clientConnected()"), QString());
}

void Qtclient::createConditionVariables(const DocNode* node) {
    if (!node) return;
    for (const XmlDocNode* x : node->children) {
        const DocNode* child = asDocNode(x);
        const QString name = child->FindAttr(QStringLiteral("Name"), QString());
        const int address = child->FindAttrInt(QStringLiteral("Address"), 0);
        const int index = child->FindAttrInt(QStringLiteral("Index"), 0);
        const int range = child->FindAttrInt(QStringLiteral("Range"), 1);
        const int dflt = child->FindAttrInt(QStringLiteral("Default"), 0);
        if (range <= 0 || address == 0 || (range == 1 && name.isEmpty())) continue;
        for (int k = 0; k < range; ++k) {
            const QString variable = range == 1 ? name : name + QString::number(k);
            if (conditionVariables.contains(variable)) continue;
            Control* c = makeHiddenControl(address, index + k);
            c->setValue(dflt, false);
            wireHiddenControl(c);
            conditionVariables.insert(variable, c);
            connect(c, &Control::changed, this, &Qtclient::updateConditionVariables);
            evaluator->setVariable(qth_q2s(variable), dflt);
        }
    }
}

void Qtclient::updateConditionVariables() {
    for (auto it = conditionVariables.cbegin(); it != conditionVariables.cend(); ++it)
        evaluator->setVariable(qth_q2s(it.key()), it.value()->getValue());
    recheckConditions();
}

bool Qtclient::checkCondition(Condition* c) {
    try {
        return c->check(evaluator.get());
    } catch (const Error& e) {
        // One faulty expression must not keep the others from following the
        // variables; it keeps the result it had.
        traceError(false, "Condition \"%s\" (%s line %d): %s", qth_q2s(c->getExpression()).c_str(),
                   qth_q2s(c->getSource()).c_str(), c->getLine(), e.toString().c_str());
        return c->getResult() != 0;
    }
}

void Qtclient::recheckConditions() {
    // A condition's change may close a panel and with it the panel's conditions.
    QVector<QPointer<Condition>> list;
    list.reserve(conditions.size());
    for (Condition* c : qAsConst(conditions)) list.append(c);
    for (const QPointer<Condition>& c : qAsConst(list))
        if (c) checkCondition(c);
}

void Qtclient::createObservers() {
    for (const int address : obsIds) {
        Control* c = makeHiddenControl(-1, -1);
        observers.append(c);
        switch (address) {
            case 359:
                connect(c, &Control::changed, this, &Qtclient::onHwTypeKnown);
                break;
            case 396:
                // Told, not asked: many products' images lack the revision, and it
                // matters only to the mini flasher, which reads it where the product
                // has firmware files; its answer reaches this observer too.
                c->setWatchOnly(true);
                connect(c, &Control::changed, this, &Qtclient::onHwRevKnown);
                break;
            case 272:
            case 271:
                c->setWatchOnly(true);
                connect(c, &Control::changed, this, &Qtclient::updateOverloadLed);
                break;
            default:
                break;
        }
        // Without a software serial number the controller has no parameter 1647;
        // the observer stays in its place and never holds a value.
        if (address == 1647 && !productSpec.hasSwSerNo) continue;
        c->address = address;
        c->index = 0;
        wireHiddenControl(c);
    }
}

void Qtclient::onDataGroupConditionChange() {
    QStringList entries;
    for (auto it = productSpec.dataGroups.begin(); it != productSpec.dataGroups.end(); ++it) {
        DataGroup& g = it.value();
        Condition* c = dataGroupConditions.value(it.key());
        g.suppressed = c && !checkCondition(c);
        if (!g.suppressed) entries << g.name + QLatin1Char('=') + QString::number(g.id);
    }
    if (channelWidget) channelWidget->updateNames();
    // Empty, not null, when no group qualifies: the list must not keep groups
    // whose conditions no longer hold.
    setListString(vStringManager, QStringLiteral("DgroupNames"),
                  entries.isEmpty() ? QStringLiteral("") : entries.join(QLatin1Char(':')));
}

void Qtclient::constructUnitString() {
    QStringList entries;
    for (int base = 384; base <= 4480; base += 256) {
        int largest = 0;
        int count = 0;
        algoGetUnitRange(base, &largest, &count);
        for (int k = 0; k < count; ++k) {
            const int code = base + largest - k;
            char prefix = 0;
            const char* unit = algoGetBaseUnit(code, &prefix, nullptr);
            QString entry;
            if (prefix != 0 && prefix != ' ' && prefix != 'X')
                entry += QChar(static_cast<uchar>(prefix));
            entry += QString::fromUtf8(unit) + QLatin1Char('=') + QString::number(code);
            entries << entry;
        }
    }
    vStringManager->constructStaticVString(entries.join(QLatin1Char(':')), QStringLiteral("Units"));
}

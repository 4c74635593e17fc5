// The server bindings of a control made from a panel element: its wiring to the
// client's telegram traffic, its registration in the panel's address map, the
// named addresses of its "Connect" children, the register interfaces of its
// "TypesIf" children and the secondaries of buttons and check boxes.

#include <QStringList>
#include <utility>

#include "base/error.h"
#include "client/controls/button.h"
#include "client/controls/check.h"
#include "client/controls/control.h"
#include "client/core/formulas.h"
#include "client/core/qtclient.h"
#include "client/panels/panel.h"
#include "util/docnode.h"
#include "util/qthelpers.h"

namespace {

// No product image has an array of more than 257 entries; a larger MaxIndex is a
// typing error that would otherwise register the control millions of times.
constexpr int maxConnectIndex = 1023;

// Both fields are -1 for a kind that has no interface address, and makeConnections() then
// registers nothing in the panel for it.
struct InterfaceAddresses {
    int sendAddress;
    int receiveAddress;
};

// Kinds are the numbers string2TypesIf() returns. Kind 2 sends and receives on different
// addresses, kinds 1 and 3 on a single one.
InterfaceAddresses interfaceAddresses(int kind) {
    switch (kind) {
        case 1:
            return {11, 11};
        case 2:
            return {13, 14};
        case 3:
            return {12, 12};
        default:
            return {-1, -1};
    }
}

}  // namespace

// Called by the builder for a fresh control. The control is given false as its connection state
// even when the client is connected, because PanelBuild::finish() calls clientConnected() itself
// once the whole panel has been built.
void Qtclient::makeConnections(Panel* panel, Control* control, const DocNode* node, int address,
                               int index) {
    // With a panel the string stays null and the control is entered in the panel's address map
    // instead; only a control without panel is tied to the client's ackTel signal directly.
    QString ackSignal;
    if (panel)
        panel->addControl(address, index, control);
    else
        ackSignal = QStringLiteral("2ackTel(UcAckTelegram *)");
    // The leading 1 and 2 are what Qt's SLOT() and SIGNAL() macros put before a signature; a
    // string without them does not work in a string-based connect.
    control->makeConnections(this, false, QStringLiteral("1sendClient(const UcTelegram *)"),
                             QStringLiteral("1sendClient(bool, int, int, int)"), ackSignal,
                             QStringLiteral("2clientConnected()"),
                             QStringLiteral("2reqCurrentVal(IdValueMap &, bool)"));
    // Address 0 leaves the control's own address and index as they were, although the panel map
    // got the pair above.
    if (address != 0) {
        control->address = address;
        control->index = index;
        if (control->needParameter())
            control->addAddress(QStringLiteral("Parameter"), address, index);
    }
    // buildWidget() must have set the msw pair before this call, or the panel would not learn of
    // the second address.
    if ((control->mswAddress != -1 || control->mswIndex != -1) && panel)
        panel->addControl(control->mswAddress, control->mswIndex, control);

    for (const XmlDocNode* c : node->children) {
        const DocNode* child = asDocNode(c);
        if (child->name == "Connect") {
            const QString name = child->FindAttr(QStringLiteral("Name"), QString());
            const int a = findAndTranslateInt(*evaluator, child, QStringLiteral("Address"));
            const int i = findAndTranslateInt(*evaluator, child, QStringLiteral("Index"));
            const int maxIndex = findAndTranslateInt(*evaluator, child, QStringLiteral("MaxIndex"));
            // A range needs a negative Index and a positive MaxIndex: Index -1 with MaxIndex 3
            // adds the indices 0, 1, 2 and 3. Every other combination adds the one pair as given.
            if (i >= 0 || maxIndex <= 0) {
                control->addAddress(name, a, i);
                if (panel) panel->addControl(a, i, control);
            } else {
                // Checked before the loop, so a refused element has added none of its range.
                if (maxIndex > maxConnectIndex)
                    throw XmlError("MaxIndex too large: " + std::to_string(maxIndex), child->source,
                                   child->line);
                for (int k = 0; k <= maxIndex; ++k) {
                    control->addAddress(name, a, k);
                    if (panel) panel->addControl(a, k, control);
                }
            }
            // Every attribute is passed on, including the ones already read above.
            for (const auto& attribute : child->attributes)
                control->addConnectAttribute(name, QString::fromLatin1(attribute.first.c_str()),
                                             QString::fromLatin1(attribute.second.c_str()));
        } else if (child->name == "TypesIf") {
            const int kind = string2TypesIf(child->FindAttr(QStringLiteral("Type"), QString()));
            const InterfaceAddresses ia = interfaceAddresses(kind);
            const QStringList target =
                child->FindAttr(QStringLiteral("Target"), QString()).split(QLatin1Char(','));
            // Missing or non-numeric parts stay 0 and further ones are ignored: "3,100" gives 3,
            // 100, 0.
            int parts[3] = {0, 0, 0};
            for (int k = 0; k < 3 && k < target.size(); ++k) parts[k] = target[k].toInt();
            control->addTypesDefintion(kind, ia.sendAddress, ia.receiveAddress, parts[0], parts[1],
                                       parts[2]);
            if (panel) {
                // Kind 1 is registered once, under 11; kind 2 twice, under 13 and 14.
                if (ia.sendAddress > 0) panel->addControl(ia.sendAddress, 0, control);
                if (ia.receiveAddress > 0 && ia.receiveAddress != ia.sendAddress)
                    panel->addControl(ia.receiveAddress, 0, control);
            }
        }
    }
}

namespace {

// The "Secondary" children of a button or check box, named by their position
// among all children of the element; f receives the name and the element.
template <typename F>
void forEachSecondary(const DocNode* node, F f) {
    // For the children Connect, Secondary, Secondary the names are "1" and "2".
    int position = 0;
    for (const XmlDocNode* c : node->children) {
        if (c->name == "Secondary") f(QString::number(position), asDocNode(c));
        ++position;
    }
}

}  // namespace

// The address and the pair of values are added under the same name, which is what ties them
// together.
void Qtclient::setButtonSecondaries(Button* button, const DocNode* node) {
    forEachSecondary(node, [&](const QString& name, const DocNode* s) {
        const int on = findAndTranslateInt(*evaluator, s, QStringLiteral("Data"), 1);
        // Without OffData both states carry the same value: Data 5 alone gives 5 and 5.
        const int off = findAndTranslateInt(*evaluator, s, QStringLiteral("OffData"), on);
        const int index = findAndTranslateInt(*evaluator, s, QStringLiteral("Index"));
        const int address = findAndTranslateInt(*evaluator, s, QStringLiteral("Address"));
        const int automatic = findAndTranslateInt(*evaluator, s, QStringLiteral("Automatic"));
        button->addAddress(name, address, index);
        button->addSecondary(name, on, off, automatic != 0);
    });
}

// Follows the same naming and defaults as the buttons, but has no Automatic attribute.
void Qtclient::setCheckSecondaries(Check* check, const DocNode* node) {
    forEachSecondary(node, [&](const QString& name, const DocNode* s) {
        const int on = findAndTranslateInt(*evaluator, s, QStringLiteral("Data"), 1);
        const int off = findAndTranslateInt(*evaluator, s, QStringLiteral("OffData"), on);
        const int index = findAndTranslateInt(*evaluator, s, QStringLiteral("Index"));
        const int address = findAndTranslateInt(*evaluator, s, QStringLiteral("Address"));
        check->addAddress(name, address, index);
        check->addSecondary(name, on, off);
    });
}

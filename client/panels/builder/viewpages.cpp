// A "View" element of a panel: a display page of the display framework with its
// chain of plug-ins, the page's channel controls, the plug-ins' hidden parameter
// controls and condition variables, and the page's wiring to the main window.

#include <QStringList>
#include <memory>

#include "client/channels/channelwidget.h"
#include "client/controls/control.h"
#include "client/core/formulas.h"
#include "client/core/qtclient.h"
#include "client/maintenance/dataexport.h"
#include "client/panels/panel.h"
#include "client/panels/vstring.h"
#include "display/framework/gplugin.h"
#include "display/framework/snapshotrequester.h"
#include "display/framework/viewpage.h"
#include "util/docnode.h"

namespace {

// Compares the exact spelling. A missing attribute arrives as an empty string and, like an unknown
// word, leaves the choice to the data group.
ViewPage::ChannelSelectMode selectMode(const QString& text) {
    if (text == QLatin1String("Hide")) return ViewPage::Hidden;
    if (text == QLatin1String("Restricted")) return ViewPage::Restricted;
    if (text == QLatin1String("All")) return ViewPage::All;
    return ViewPage::FromDataGroup;
}

}  // namespace

// Builds the page in a fixed order: settings, channel controls, one plug-in per child element,
// then the wiring to the client. Returns null when no plug-in could be made; otherwise the page is
// released from the unique_ptr and is left to the parent it was given. The panel may be null, the
// node may not.
ViewPage* Qtclient::makeViewPage(Panel* panel, QWidget* parent, const DocNode* node,
                                 int dataGroup) {
    const QString caption =
        findAndTranslate(*evaluator, *vStringManager, node, QStringLiteral("Caption"), QString());
    const int leftAlign = findAndTranslateInt(*evaluator, node, QStringLiteral("LeftAlign"));
    // An evaluator error further down leaves with the page unfinished; it goes with it.
    std::unique_ptr<ViewPage> page(
        new ViewPage(parent, caption, productSpec.dataGroups, leftAlign != 0));

    // A group from the caller wins over the attribute: with 2 passed in, Dgroup="3" is ignored;
    // with -1 passed in, it gives 3. When neither is set the group stays -1.
    if (dataGroup < 0)
        dataGroup = findAndTranslateInt(*evaluator, node, QStringLiteral("Dgroup"), -1);
    page->setDataGroup(dataGroup);
    // What a display page passes on goes to the data export, whether or not a
    // panel shows an export tool.
    connect(page.get(), &ViewPage::broadcastData, this,
            [](const QString& ident, const QString& data) { DataExport::injectData(ident, data); });
    page->setChannelNo(findAndTranslateInt(*evaluator, node, QStringLiteral("Channel"), -1));
    page->setSelectMode(selectMode(node->FindAttr(QStringLiteral("ChannelSelector"), QString())));
    // The buttons are shown unless the attribute says exactly "Hide", so a missing attribute shows
    // them.
    page->showSnapshotButtons(node->FindAttr(QStringLiteral("TriggerSnapshotButtons"), QString()) !=
                              QLatin1String("Hide"));

    // The page takes the present text first and then follows changes, as the signal tells it
    // nothing until the next change. The page is the receiver, so the connection ends with it.
    if (VString* names = vStringManager->findVString(QStringLiteral("SignalNames"))) {
        page->setSignalList(names->getText());
        connect(names, &VString::textChanged, page.get(), &ViewPage::setSignalList);
    }

    // A client without a channel widget still gets its page, just without channel controls.
    if (channelWidget) {
        const QList<Control*> set = channelWidget->createChannelCtrlSet(page.get());
        for (Control* c : set) {
            // In these strings a leading 1 marks a slot and a leading 2 a signal, as Qt's SLOT and
            // SIGNAL macros write them. The compiler does not check the names, so a renamed method
            // has to be changed here by hand. The last name is empty, where makeParameterControl
            // passes reqCurrentVal.
            c->makeConnections(this, isConnected, QStringLiteral("1sendClient(const UcTelegram *)"),
                               QStringLiteral("1sendClient(bool, int, int, int)"),
                               QStringLiteral("2ackTel(UcAckTelegram *)"),
                               QStringLiteral("2clientConnected()"), QString());
            // When the page moves to another channel, its controls move to the matching index.
            connect(page.get(), &ViewPage::channelChange, c, &Control::changeIndex);
        }
        // The three entries are taken by position, so the set is handed over only when it has
        // exactly that size.
        if (set.size() == 3)
            page->setChannelControlWidgets(set[0]->widget, set[1]->widget, set[2]->widget);
    }

    // The words are searched for within the text, so any separator will do: "Signal,Average" shows
    // the first and third control and hides the second. An empty attribute makes no call and
    // leaves the page as it is.
    const QString controls = node->FindAttr(QStringLiteral("ChannelControls"), QString());
    if (!controls.isEmpty())
        page->showChannelControls(controls.contains(QLatin1String("Signal")),
                                  controls.contains(QLatin1String("SampleTime")),
                                  controls.contains(QLatin1String("Average")));

    int plugins = 0;
    for (const XmlDocNode* x : node->children) {
        const DocNode* child = asDocNode(x);
        // The number is drawn for every child, captioned or not, and goes on across pages. With
        // the counter at 4, a third child without a caption is called Display_6.
        const QString dfltName = QStringLiteral("Display_%1").arg(nextViewPageNo++);
        const QString name = findAndTranslate(*evaluator, *vStringManager, child,
                                              QStringLiteral("Caption"), dfltName);
        const QString condition = findAndTranslate(*evaluator, *vStringManager, child,
                                                   QStringLiteral("Condition"), QString());
        const QString type = child->FindAttr(QStringLiteral("Type"), QString());

        // Two parallel lists: a key and its value are added together, so the same position in both
        // belongs to one option.
        QStringList keys;
        QStringList values;
        for (const XmlDocNode* y : child->children) {
            const DocNode* item = asDocNode(y);
            const QString itemName = item->FindAttr(QStringLiteral("Name"), QString());
            const QString value = findAndTranslate(*evaluator, *vStringManager, item,
                                                   QStringLiteral("Value"), QString());
            const int address = item->FindAttrInt(QStringLiteral("Address"), 0);
            const int index = item->FindAttrInt(QStringLiteral("Index"), 0);
            if (item->name == "Option") {
                // An option without a name or with an empty value is left out, so the plug-in
                // never sees it.
                if (!itemName.isEmpty() && !value.isEmpty()) {
                    keys << itemName;
                    values << value;
                }
            } else if (item->name == "Control" && !itemName.isEmpty() && address > 0) {
                // Reached with a name and an address above 0; a missing Address reads as 0 and
                // makes no control.
                makeParameterControl(panel, page.get(), address, index);
            }
        }

        // Comes after the loop over the items because the plug-in takes its options as complete
        // lists.
        GPlugin* plugin = page->addPlugin(type, name, keys, values);
        // A child whose plug-in was not made is passed over and not counted; the other children
        // still get theirs.
        if (!plugin) continue;
        ++plugins;
        // value() gives null for a name that is not in the table, so such a plug-in runs without a
        // condition.
        if (Control* variable = conditionVariables.value(condition)) {
            connect(variable, &Control::changed, plugin, &GPlugin::updateCondition);
            // Hands over the present value at once, since changed() speaks up only at the next
            // change.
            plugin->updateCondition(variable->getValue());
        }
        connect(plugin, &GPlugin::requestParamSnapshot, this, &Qtclient::snapshotForPlugin);
    }

    // The client works as a hub: a search from one page becomes the client's own signal, which
    // reaches all connected pages, the asking one included. Pages can thus find each other's
    // plug-ins without knowing of each other.
    connect(page.get(), &ViewPage::searchPluginIn, this, &Qtclient::searchPlugin);
    connect(this, &Qtclient::searchPlugin, page.get(), &ViewPage::searchPluginOut);
    connect(page.get(), &ViewPage::statusChanged, this,
            QOverload<QString, int, int>::of(&Qtclient::setTmpMessage));
    connect(page.get(), &ViewPage::closing, this, &Qtclient::removeView);
    connect(page.get(), &ViewPage::channelDialogRequestByDGroup, this,
            &Qtclient::showChannelDialogByDGroup);
    if (channelWidget)
        connect(page->getRequester(), &SnapshotRequester::reqSeqNumberUpdate, channelWidget,
                &ChannelWidget::updateAutoNumber);

    // A page with nothing to show is destroyed here by the unique_ptr, and Qt drops the
    // connections made above along with it.
    if (plugins == 0) return nullptr;
    return page.release();
}

// Makes a control without caption that belongs to the panel or, when there is none, to the page;
// the owner also settles how acknowledgements reach it.
void Qtclient::makeParameterControl(Panel* panel, QWidget* page, int address, int index) {
    // The plug-in does not hold the value: the control keeps it current in the
    // client, so that a parameter snapshot finds it.
    auto* c = new Control(panel ? static_cast<QWidget*>(panel) : page, QString());
    QString ackSignal;
    // In a panel the control is registered under its address and index, and the ack signal stays
    // empty. Without a panel nobody passes acknowledgements on, so it is connected to the client's
    // ackTel itself.
    if (panel)
        panel->addControl(address, index, c);
    else
        ackSignal = QStringLiteral("2ackTel(UcAckTelegram *)");
    // Address and index are set before makeConnections, which is told there whether the client is
    // already connected.
    c->address = address;
    c->index = index;
    // The last signal, reqCurrentVal, is the one through which the client collects current values
    // for a snapshot.
    c->makeConnections(this, isConnected, QStringLiteral("1sendClient(const UcTelegram *)"),
                       QStringLiteral("1sendClient(bool, int, int, int)"), ackSignal,
                       QStringLiteral("2clientConnected()"),
                       QStringLiteral("2reqCurrentVal(IdValueMap &, bool)"));
}

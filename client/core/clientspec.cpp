#include "client/core/clientspec.h"

#include "util/docnode.h"

namespace {

QString where(const DocNode* node) {
    return QStringLiteral("line %1: %2: ").arg(node->line).arg(QString::fromStdString(node->name));
}

// Every child element of node, whatever its name, enters its "Value" under its
// "Addr" and "Index"; a later one replaces an earlier one of the same key.
void readValues(const DocNode* node, IdValueMap& values) {
    if (!node) return;
    for (const XmlDocNode* c : node->children) {
        const DocNode* e = asDocNode(c);
        const IndexedAddr key(e->FindAttrInt(QStringLiteral("Addr"), 0),
                              e->FindAttrInt(QStringLiteral("Index"), 0));
        values[key] = DVal(e->FindAttrInt(QStringLiteral("Value"), 0), QString(), true);
    }
}

}  // namespace

bool isUsableServerName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\')) && !name.contains(QStringLiteral(".."));
}

bool readClientSpec(const DocNode* root, ClientProductSpec& spec, IdValueMap& init,
                    IdValueMap& expect, QString* why) {
    init.clear();
    expect.clear();
    QString reason;
    auto note = [&reason](const QString& text) {
        if (reason.isEmpty()) reason = text;
    };
    if (!root || root->name != "Productspec") {
        if (why && root)
            *why = QStringLiteral("line %1: the root element is %2, not Productspec")
                       .arg(root->line)
                       .arg(QString::fromStdString(root->name));
        return false;
    }

    spec.code = root->FindAttrInt(QStringLiteral("Code"), -1);
    spec.caption = root->FindAttr(QStringLiteral("Caption"), QString());
    if (spec.code == -1) note(where(root) + QStringLiteral("Code missing"));

    const DocNode* controller = root->FindNode(QStringLiteral("Controller"));
    if (controller) {
        spec.dataChannels = controller->FindAttrInt(QStringLiteral("DataChannels"), -1);
        spec.hasSwSerNo = controller->FindAttrInt(QStringLiteral("HasSwSerNo"), 1) != 0;
    }

    const DocNode* server = root->FindNode(QStringLiteral("Server"));
    if (server) {
        spec.serverName = server->FindAttr(QStringLiteral("Name"), QString());
        spec.serverPort = server->FindAttrInt(QStringLiteral("Port"), 0);
        readValues(server->FindNode(QStringLiteral("Init")), init);
        readValues(server->FindNode(QStringLiteral("Expect")), expect);
        if (spec.serverName.isEmpty())
            note(where(server) + QStringLiteral("Name missing"));
        else if (!isUsableServerName(spec.serverName))
            note(where(server) +
                 QStringLiteral("Name \"%1\" names a path, not a program").arg(spec.serverName));
        // A port beyond 16 bits would be cut to another one by the socket, and one
        // with text behind it ("77x") would be dialled as the number before it.
        int port = 0;
        const bool number = server->findAttrWholeInt("Port", &port);
        const QString portText = server->FindAttr(QStringLiteral("Port"), QString());
        if (!server->attributes.count("Port"))
            note(where(server) + QStringLiteral("Port missing"));
        else if (!number || port < 1 || port > 65535)
            note(where(server) + QStringLiteral("Port %1 is no port")
                                     .arg(portText.trimmed().isEmpty()
                                              ? QLatin1Char('"') + portText + QLatin1Char('"')
                                              : portText));
    } else {
        note(where(root) + QStringLiteral("Server missing"));
    }
    if (!controller)
        note(where(root) + QStringLiteral("Controller missing"));
    else if (spec.dataChannels < 0)
        note(where(controller) + QStringLiteral("DataChannels missing"));

    spec.parameterSnapshot = false;
    spec.multiDevice = false;
    if (const DocNode* gui = root->FindNode(QStringLiteral("GuiSettings"))) {
        spec.parameterSnapshot = gui->FindAttrInt(QStringLiteral("ParameterSnapshot"), 0) != 0;
        spec.multiDevice = gui->FindAttrInt(QStringLiteral("MultiDevice"), 0) != 0;
        spec.autoLoad = gui->FindAttr(QStringLiteral("AutoLoad"), QString());
        spec.programName =
            gui->FindAttr(QStringLiteral("ProgramName"), QString::fromLatin1(dfltProgram));
        spec.programVersion =
            gui->FindAttr(QStringLiteral("ProgramVersion"), QString::fromLatin1(dfltVersion));
        spec.vendorLogo = gui->FindAttr(QStringLiteral("VendorLogo"), QString());
        spec.vendorUrl = gui->FindAttr(QStringLiteral("VendorUrl"), QString::fromLatin1(dfltUrl));
    }

    spec.dataGroups.clear();
    spec.signalList.clear();
    spec.softChannelCount = 0;
    if (const DocNode* data = root->FindNode(QStringLiteral("Data"))) {
        if (const DocNode* soft = data->FindNode(QStringLiteral("SoftChannels")))
            spec.softChannelCount = soft->FindAttrInt(QStringLiteral("Count"), 0);
        if (const DocNode* signalsNode = data->FindNode(QStringLiteral("Signals"))) {
            for (const XmlDocNode* c : signalsNode->children) {
                const DocNode* e = asDocNode(c);
                ClientSignal s;
                s.name = e->FindAttr(QStringLiteral("Name"), QString());
                s.id = e->FindAttrInt(QStringLiteral("Id"), -9999);
                s.conditionText = e->FindAttr(QStringLiteral("Condition"), QString());
                s.line = e->line;
                spec.signalList.append(s);
            }
        }
        if (const DocNode* groups = data->FindNode(QStringLiteral("Groups")))
            DataGroup::parseDataGroups(groups, spec.dataGroups);
        for (DataGroup& g : spec.dataGroups) g.suppressed = false;
    }

    if (why) *why = reason;
    return reason.isEmpty();
}

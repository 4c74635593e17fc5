// Finding and reading the product specification beside the program.

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "base/error.h"
#include "client/core/qtclient.h"
#include "client/maintenance/miniflasher.h"
#include "client/panels/condition.h"
#include "client/panels/vstring.h"
#include "util/docnode.h"

QString Qtclient::loadProductSpec() {
    const QString folder = programFolder();
    QDir dir(folder);
    dir.setNameFilters(tr("*.qdx").split(QLatin1Char(';')));
    dir.setFilter(QDir::Files);
    dir.setSorting(QDir::NoSort);
    const QStringList found = dir.entryList();
    QString error;
    QString path;
    if (found.isEmpty())
        error = QStringLiteral("No Product Spec file (*.qdx) found in %1.")
                    .arg(QDir::toNativeSeparators(folder));
    else if (found.size() > 1)
        error = QStringLiteral("More than one Product Spec file (*.qdx) found.");
    else
        path = folder + QLatin1Char('/') + found.first();

    if (error.isEmpty()) {
        Doc doc;
        try {
            doc.ReadFile(path);
            const DocNode* root = asDocNode(doc.getChild());
            QString why;
            if (!root) {
                error = path + QStringLiteral(" is not a valid product spec.");
            } else if (!loadProductSpec(root, &why)) {
                error = path + QStringLiteral(" is not a valid product spec.");
                if (!why.isEmpty()) error += QLatin1Char('\n') + why;
            }
        } catch (const Error& e) {
            error = QString::fromStdString(e.toString());
        }
    }
    productSpec.specPath = path;
    return error;
}

bool Qtclient::loadProductSpec(const DocNode* root, QString* why) {
    const bool usable = readClientSpec(root, productSpec, initValues, expectValues, why);
    if (!root || root->name != "Productspec") return false;

    commentAction->setVisible(productSpec.parameterSnapshot);
    maintainDecoration();
    createConditionVariables(root->FindNode(QStringLiteral("Conditions")));

    const QString source = QString::fromStdString(root->source);
    if (const DocNode* data = root->FindNode(QStringLiteral("Data"))) {
        if (const DocNode* triggers = data->FindNode(QStringLiteral("Triggers")))
            vStringManager->constructVStringFromList(QStringLiteral("TriggerNames"), triggers);
        for (Signal& s : productSpec.signalList) {
            s.condition = makeXmlCondition(s.conditionText, source, s.line, true);
            if (s.condition)
                connect(s.condition, &Condition::changed, this, &Qtclient::updateSignalNames);
        }
        updateSignalNames();
        const DocNode* groups = data->FindNode(QStringLiteral("Groups"));
        for (auto it = productSpec.dataGroups.begin(); it != productSpec.dataGroups.end(); ++it) {
            DataGroup& g = it.value();
            g.suppressed = false;
            Condition* c = makeXmlCondition(g.condition, source, groups ? groups->line : -1, true);
            if (!c) continue;
            dataGroupConditions.insert(it.key(), c);
            g.suppressed = !c->check(evaluator.get());
            connect(c, &Condition::changed, this, &Qtclient::onDataGroupConditionChange);
        }
    }

    if (const DocNode* strings = root->FindNode(QStringLiteral("Strings")))
        for (const XmlDocNode* c : strings->children)
            vStringManager->constructVString(asDocNode(c));

    const QString folder = programFolder();
    if (const DocNode* aliases = root->FindNode(QStringLiteral("StringAliases"))) {
        QString file = aliases->FindAttr(QStringLiteral("File"), QString());
        if (!file.isEmpty()) {
            if (QFileInfo(file).isRelative()) file = folder + QLatin1Char('/') + file;
            vStringManager->setAliasFile(file);
        }
    }

    miniFlasher->readFirmwareFiles(root, folder + QStringLiteral("/firmware/"));
    miniFlasher->makeConnections(this, isConnected,
                                 QStringLiteral("1sendClient(const UcTelegram *)"),
                                 QStringLiteral("1sendClient(bool, int, int, int)"),
                                 QStringLiteral("2ackTel(UcAckTelegram *)"),
                                 QStringLiteral("2clientConnected()"), QString());
    return usable;
}

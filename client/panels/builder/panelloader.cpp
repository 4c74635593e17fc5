// The panel loader: a panel description checked against the product, made into a
// panel by the builder, shown as a page of the main window and given back the
// values its savables had when it was closed last.

#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QSet>
#include <QSettings>
#include <exception>
#include <utility>
#include <vector>

#include "base/telegram.h"
#include "base/trace.h"
#include "client/core/formulas.h"
#include "client/core/prefdialog.h"
#include "client/panels/builder/panelbuild.h"
#include "client/panels/panel.h"
#include "client/panels/xpmstore.h"
#include "util/docnode.h"
#include "util/qthelpers.h"
#include "util/savable.h"

namespace {

bool descendsFrom(const QObject* object, const QObject* ancestor) {
    for (const QObject* o = object; o; o = o->parent())
        if (o == ancestor) return true;
    return false;
}

}  // namespace

Panel* Qtclient::populateFrame(const DocNode* root, const QString& fileName, int dataGroup) {
    // A build started while another one is paused would share its state.
    if (traceError(!panelBuild, "Panel %s not built: another panel is being built",
                   qPrintable(fileName)))
        return nullptr;
    const DocNode* node = root;
    if (root->name == "Experiment") {
        node = root->FindNode(QStringLiteral("Tab"));
        if (!node) {
            qth_critical(this, QStringLiteral("I/O Error"),
                         fileName + QStringLiteral("\nis not a valid panel description."));
            return nullptr;
        }
    }
    openedFile = QFileInfo(fileName);
    panelFolder = openedFile.absolutePath();

    const QString name = node->FindAttr(QStringLiteral("Name"), QString());
    const QString caption = node->FindAttr(QStringLiteral("Caption"), name);
    const int margin = layoutGap(
        "Margin",
        findAndTranslateInt(*evaluator, node, QStringLiteral("Margin"), initParams->margin4), node);
    const qint64 product = findAndTranslateInt(*evaluator, node, QStringLiteral("Product"), 0);
    QPixmap icon = findPixmap(node->FindAttr(QStringLiteral("Icon"), QString()));
    if (icon.isNull()) icon = QPixmap(xpmStoreRetreiveXpm(QStringLiteral("screencurve.xpm")));
    if (product != 0 && (product & productSpec.code) == 0) {
        qth_critical(this, QStringLiteral("I/O Error"),
                     fileName + QStringLiteral("\nPanel doesn't match the current product."));
        return nullptr;
    }

    auto* panel = new Panel(this, caption, &openedFile, icon, centralTabs, fileName);
    panel->setWindowTitle(caption + QStringLiteral(" - ") + productSpec.programName +
                          QLatin1String(releaseMark));
    panel->dataGroup = dataGroup;
    auto* grid = new QGridLayout(panel);
    grid->setSizeConstraint(QLayout::SetMinimumSize);
    qth_setLayoutParams(grid, margin, initParams->spacing4);
    keepCellsApart(grid);
    connect(this, &Qtclient::returnHome, panel, &Panel::returnHome);
    connect(this, &Qtclient::closeDown, panel, &Panel::closeDown);
    connect(this, &Qtclient::ackTel, panel, &Panel::ackTel);
    connect(panel, &Panel::statusChange, this,
            [this](Panel* p, bool deleting) { panelStatus(p, deleting); });

    const QList<Savable*> before = Savable::_savableList;
    const QSet<Savable*> known(before.begin(), before.end());
    PanelBuild build(*this);
    panelBuild = &build;
    try {
        populateBox(panel, panel, nullptr, grid, node, nullptr);
    } catch (...) {
        panelBuild = nullptr;
        // Nothing of a refused description stays: no page, no entry in the panel
        // list, no saved values written under its caption.
        disconnect(panel, nullptr, this, nullptr);
        delete panel;
        throw;
    }
    panelBuild = nullptr;
    build.finish(isConnected);

    // The savables this panel made, whatever other panels hold of the same names.
    QList<Savable*> own;
    for (Savable* s : qAsConst(Savable::_savableList))
        if (!known.contains(s) || descendsFrom(s, panel)) own.append(s);
    panel->setSavables(own);

    centralTabs->addPage(panel, caption, QIcon(icon));
    panelStatus(panel, false, true);

    for (Savable* s : own) {
        if (s->getInProfile()) continue;
        const QVariant stored = settings->value(QLatin1Char('/') + caption + QLatin1Char('/') +
                                                s->getOwner() + QLatin1Char('/') + s->getName());
        if (stored.isValid()) s->setValueFromExt(s->getOwner(), s->getName(), stored.toString());
    }
    return panel;
}

void Qtclient::reloadPanels() {
    std::vector<std::pair<QString, int>> reopen;
    for (Panel* p : qAsConst(panels)) reopen.emplace_back(p->fileName, p->dataGroup);
    emit closeDown();
    // The closed panels' savables go to the settings store before the new ones of
    // the same names read it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& [file, dataGroup] : reopen) openFile(file, false, dataGroup, true);
}

// Services of the main window: the message paths, the window menu and titles,
// the indicators and the preset selector, the window commands, and switching
// the server's data and event flow for this client.

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>

#include "base/telegram.h"
#include "client/channels/channelwidget.h"
#include "client/channels/presetwidget.h"
#include "client/controls/control.h"
#include "client/controls/msgbox.h"
#include "client/core/csclient.h"
#include "client/core/qtclient.h"
#include "client/core/tracewindow.h"
#include "client/panels/panel.h"
#include "display/framework/viewmanager.h"
#include "util/led.h"
#include "util/removablewidget.h"
#include "util/substwidget.h"

void Qtclient::setTmpMessage(QString text, int msecs, int severity) {
    if (severity >= 1 && msgDialog) {
        msgDialog->getMsgBox()->addMessage(text, 0, severity >= 2);
        return;
    }
    // Before the warnings window exists its messages wait for it.
    if (severity >= 1) startupMessages << text;
    statusBar()->showMessage(text, msecs < 0 ? 4000 : msecs);
}

void Qtclient::setTmpMessage(QString text, int msecs) {
    setTmpMessage(text, msecs, 0);
}

void Qtclient::setTmpMessage(QString text) {
    setTmpMessage(text, -1, 0);
}

void Qtclient::postMessage(QString text, int displayTime, int severity) {
    setTmpMessage(text, displayTime, severity);
}

void Qtclient::showMessageDialog() {
    if (!msgDialog) return;
    msgDialog->show();
    msgDialog->raise();
}

void Qtclient::panelStatus(Panel* sender, bool deleting, bool creating) {
    if (creating) {
        panels.append(sender);
    } else if (deleting) {
        panels.removeOne(sender);
        // Only the panel's own: another panel may hold savables of the same names.
        saveSavablesToRegistry(sender->caption, sender->savables());
    }
    updateWinMenu();
    maintainDecoration();
}

void Qtclient::updateWinMenu() {
    windowMenu->clear();
    windowMenu->setTearOffEnabled(true);
    windowMenu->addActions({detachAction, collectAction, closeAction, closeAllAction});
    windowMenu->addSeparator();
    windowMenu->addAction(warningsAction);
    int detachedPanels = 0;
    if (!panels.isEmpty()) {
        windowMenu->addSeparator();
        for (Panel* p : panels) {
            QAction* entry = windowMenu->addAction(QIcon(p->icon), p->caption);
            connect(entry, SIGNAL(triggered()), p, SLOT(bringToFront()));
            if (!p->home) ++detachedPanels;
        }
    }
    int detachedDisplays = 0;
    if (RemovableWidgetManager* manager = RemovableWidget::getManager(nullptr)) {
        for (RemovableWidget* w : manager->getWidgetList()) {
            if (w->getAttached()) continue;
            if (detachedDisplays++ == 0) windowMenu->addSeparator();
            QAction* entry = windowMenu->addAction(w->getCaption());
            connect(entry, &QAction::triggered, w, [w] {
                w->raise();
                w->activateWindow();
            });
        }
    }
    closeAllAction->setEnabled(!panels.isEmpty());
    closeAction->setEnabled(detachedPanels < panels.size());
    detachAction->setEnabled(detachedPanels < panels.size());
    collectAction->setEnabled(detachedPanels > 0 || detachedDisplays > 0);
    saveProfileAction->setEnabled(isConnected && !panels.isEmpty());
    saveAsAction->setEnabled(isConnected && !panels.isEmpty());
    if (detachedPanels == panels.size()) QTimer::singleShot(1, this, &Qtclient::adjustSize);
}

void Qtclient::maintainDecoration() {
    const QString name = productSpec.programName.isEmpty() ? QString::fromLatin1(dfltProgram)
                                                           : productSpec.programName;
    const QString full = name + QString::fromLatin1(releaseMark);
    QString title;
    if (auto* shown = qobject_cast<Panel*>(centralTabs ? centralTabs->currentWidget() : nullptr))
        title = shown->caption + QStringLiteral(" - ");
    title += full;
    if (isConnected) title += QStringLiteral(" @ ") + productSpec.caption;
    title += QLatin1Char(' ') + productSpec.programVersion;
    setWindowTitle(title);
    aboutAction->setText(QStringLiteral("About ") + name + QStringLiteral(" ..."));
    if (commentWindow) commentWindow->setWindowTitle(QStringLiteral("Snapshot Comment - ") + full);
    if (serverOutputWindow)
        serverOutputWindow->setWindowTitle(QStringLiteral("Server Trace - ") + full);
}

const Control* Qtclient::observer(int address) const {
    for (const Control* c : observers)
        if (c->address == address) return c;
    return nullptr;
}

void Qtclient::updateOverloadLed() {
    auto lost = [this](int address) {
        const Control* c = observer(address);
        return c && c->hasValueFromServer() && c->getValue() != 0;
    };
    if (lost(Param::DataLost)) {
        overloadLed->setColor(Led::red);
        overloadLed->setToolTip(QStringLiteral("Data lost: USB overload"));
    } else if (lost(Param::DataLostMe)) {
        overloadLed->setColor(Led::red);
        overloadLed->setToolTip(QStringLiteral("Data lost: measure overload"));
    } else if (viewManager && viewManager->getOverload()) {
        overloadLed->setColor(Led::yellow);
        overloadLed->setToolTip(QStringLiteral("Software overload"));
    } else {
        overloadLed->setColor(Led::off);
        overloadLed->setToolTip(QStringLiteral("Overload"));
    }
}

void Qtclient::updatePresetList() {
    if (!presetWidget) return;
    const QStringList names = presetWidget->getPresetNames();
    int index = presetCombo->currentIndex();
    presetCombo->clear();
    presetCombo->addItems(names);
    if (index < 0) index = 0;
    presetCombo->setCurrentIndex(index < names.size() ? index : -1);
    const bool enabled = !names.isEmpty() && !presetWidget->getPresetEmpty(index);
    for (QAction* a : {presetSnapAction, presetDelayedAction, presetPermAction})
        a->setEnabled(enabled);
    // Only the mark follows the list; no permanent snapshot is asked for here.
    const QSignalBlocker quiet(presetPermAction);
    presetPermAction->setChecked(presetWidget->isPresetPermanent(index));
}

void Qtclient::enableEvents(bool on) {
    UcTelegram t[2];
    ucBuild(&t[0], UC_SET, Param::DataEn, 0, 0, {on ? 1 : 0});
    ucBuild(&t[1], UC_SET, Param::AsyncEn, 0, 0, {on ? 1 : 0});
    // Both in one block, each 24 bytes long.
    char block[48];
    memcpy(block, &t[0], 24);
    memcpy(block + 24, &t[1], 24);
    csClient->writeBlock(block, sizeof block);
}

void Qtclient::adjustSize() {
    resize(600, 350);
}

void Qtclient::closeTopPanel() {
    centralTabs->closeTopPage();
}

void Qtclient::closeAll() {
    emit closeDown();
}

void Qtclient::detach() {
    if (auto* shown = qobject_cast<Panel*>(centralTabs->currentWidget())) shown->detach(QRect());
}

void Qtclient::collect() {
    emit returnHome();
    if (RemovableWidgetManager* manager = RemovableWidget::getManager(nullptr))
        for (RemovableWidget* w : manager->getWidgetList())
            if (!w->getAttached()) w->attach();
}

void Qtclient::setDisplaysOnTop(bool onTop) {
    displaysOnTop = onTop;
    SubstitutableWidget::moveDisplaysOnTop(onTop);
}

void Qtclient::showChannelDialog() {
    if (!channelDialog) return;
    channelDialog->show();
    channelDialog->raise();
}

void Qtclient::showChannelDialogByDGroup(int dGroup) {
    if (!channelDialog) return;
    channelWidget->highlightTabByDGroup(dGroup);
    showChannelDialog();
}

void Qtclient::showChannelDialogByChannel(int channel) {
    if (!channelDialog) return;
    channelWidget->highlightTabByChannel(channel);
    showChannelDialog();
}

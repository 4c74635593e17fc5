// Main-window slots whose full behaviour is not part of the program yet. Each
// does the least that keeps the window consistent: a server is expected to be
// started beside the client (the link retries by itself) and no snapshot is
// written.

#include <QDialog>

#include "client/channels/channelwidget.h"
#include "client/core/qtclient.h"
#include "client/core/standins.h"
#include "client/core/tracewindow.h"
#include "client/panels/condition.h"
#include "client/panels/panel.h"

void Qtclient::startServer() {}
void Qtclient::shutServer() {}
void Qtclient::tryRebootController() {}
void Qtclient::bootProgress() {}
void Qtclient::killServer() {}
void Qtclient::runEnablerProgram() {}
void Qtclient::launchMiniFlasher() {}

void Qtclient::showServerOutput() {
    serverOutputWindow->show();
    serverOutputWindow->raise();
}

void Qtclient::launchMiniFlasherManual() {
    firmwareDialog->show();
}

void Qtclient::presetSnapshot() {}
void Qtclient::presetSnapshotDelayed() {}
void Qtclient::presetSnapshotPerm(bool) {}
void Qtclient::presetSnapshotConfig() {
    if (presetDialog) presetDialog->show();
}

void Qtclient::showSnapshotComment() {
    commentWindow->show();
    commentWindow->raise();
}

void Qtclient::snapshotForPlugin(QStringList, DataList&, QString&, QString) {}

SnapshotBuffer* Qtclient::snapshotData(int) {
    return nullptr;
}

bool Qtclient::saveSnapshot(QString, int, const SnapshotBuffer*, QString*) {
    return false;
}

void Qtclient::about() {}
void Qtclient::aboutCtrl() {}
void Qtclient::preferences() {}
void Qtclient::showWizard() {}
void Qtclient::showAliasDialog() {}

void Qtclient::reloadPanels() {}

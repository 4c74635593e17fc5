// Main-window slots whose full behaviour is not part of the program yet. Each
// does the least that keeps the window consistent: a server is expected to be
// started beside the client (the link retries by itself).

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

void Qtclient::preferences() {}

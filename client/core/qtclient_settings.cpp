// The settings record at start-up, the server's trace flags and the window bars.

#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>

#include "base/telegram.h"
#include "client/core/csclient.h"
#include "client/core/qtclient.h"

InitParams* Qtclient::readSettings() {
    std::unique_ptr<InitParams> params =
        readStartupSettings(*settings, clientBuildId(), &startupMessages);
    displaysOnTop = params->dispOnTop;
    return params.release();
}

void Qtclient::setTraceFlags(int level, bool showWindow) {
    const int v = level | TRACE_CLIENT_ALWAYS;
    if (v == initParams->srvTraceLv && showWindow == initParams->srvOutput) return;
    initParams->srvTraceLv = v;
    initParams->srvOutput = showWindow;
    if (!PrefDialog::writeSettings(*initParams, *settings))
        setTmpMessage(settingsWriteError(*settings), -1, 2);
    if (isConnected) csClient->sendSet(UcAddr::TRACE_FLAGS, 0, initParams->srvTraceLv);
}

void Qtclient::setAppMode(unsigned flags) {
    bool hideTools, hideMenu, hideStatus;
    if (flags & 0x100) {
        hideTools = hideMenu = hideStatus = !toolBar->isHidden();
    } else {
        hideTools = flags & 0x1;
        hideMenu = flags & 0x2;
        hideStatus = flags & 0x4;
    }
    toolBar->setHidden(hideTools);
    menuBar()->setHidden(hideMenu);
    statusBar()->setHidden(hideStatus);
}

// The preferences command: the settings dialog on the window's record, and what
// an accepted dialog applies at once.

#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSettings>

#include "base/telegram.h"
#include "client/core/qtclient.h"
#include "client/core/tracewindow.h"
#include "client/panels/panel.h"
#include "display/framework/viewmanager.h"

namespace {

void existingOrHome(QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
}

}  // namespace

void Qtclient::preferences() {
    QPointer<PrefDialog> dialog = new PrefDialog(initParams.get(), this, productSpec.serverPort);
    const int result = execModal(dialog);
    delete dialog;
    if (result != QDialog::Accepted) return;

    InitParams& p = *initParams;
    p.srvTraceLv |= TRACE_CLIENT_ALWAYS;
    existingOrHome(p.imagePath);
    existingOrHome(p.panelSavePath);
    p.snapshotComment = commentWindow->textView()->toPlainText();
    // A store that cannot be written is reported; the values stay in force for
    // this run all the same.
    if (!PrefDialog::writeSettings(p, *settings))
        setTmpMessage(settingsWriteError(*settings), -1, 2);
    centralTabs->setTabPosition(p.tabsOnTop ? QTabWidget::North : QTabWidget::South);
    if (viewManager) viewManager->setLosslessConnection(!p.allowLoss);
    if (isConnected) {
        writeTelegram(UC_CHRQ, UcAddr::CHRQ_TIMEOUT, 0, p.allowLoss ? 0 : 1);
        writeTelegram(UC_SET, UcAddr::TRACE_FLAGS, 0, p.srvTraceLv);
    }
}

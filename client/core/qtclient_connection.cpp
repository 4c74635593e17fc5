// The main window's side of the control connection: what it writes, what each
// connection and loss does, and how a delivery of telegrams reaches the panels.

#include <QAction>
#include <QStatusBar>
#include <QTimer>

#include "base/telegram.h"
#include "base/trace.h"
#include "client/core/csclient.h"
#include "client/core/qtclient.h"
#include "client/panels/panel.h"
#include "display/framework/snapshotmgr.h"
#include "display/framework/viewmanager.h"
#include "util/led.h"
#include "util/qthelpers.h"

namespace {

// The server's parameter whose acknowledgement is its snapshot trigger.
constexpr int kSnapshotTriggerAddr = 38;

}  // namespace

// Sends without asking isConnected, unlike the sendClient overloads, so the caller has to know
// that a telegram may go out now.
void Qtclient::writeTelegram(int opCode, int addr, int index, int value) {
    UcTelegram t;
    ucBuild(&t, opCode, addr, index, 0, {value});
    csClient->send(&t);
}

// Requests made while disconnected are dropped, not queued. For a get, val is ignored.
void Qtclient::sendClient(bool set, int addr, int index, int val) {
    if (!isConnected) return;
    if (set)
        csClient->sendSet(addr, index, val);
    else
        csClient->sendGet(addr, index);
}

void Qtclient::sendClient(const UcTelegram* tel) {
    if (!isConnected || !tel) return;
    csClient->send(tel);
}

// While neither the settings nor connectPort gives a port, the call re-arms itself every 50 ms and
// reads both again.
void Qtclient::connectToServer() {
    QString host = initParams->hostname;
    if (host.isEmpty()) host = QStringLiteral("localhost");
    // A settings port of 0 would wait for ever for a port to become known.
    int port = settingsServerPort(initParams->serverPort);
    if (port == 0) port = connectPort;
    if (port == 0) {
        QTimer::singleShot(50, this, &Qtclient::connectToServer);
        return;
    }
    // A refused attempt runs through socketError into connected(false, ...), so the window shows
    // the loss in the same way as a later one.
    if (!csClient->connectToHost(host, port)) socketError();
    viewManager->connectToServer(host, static_cast<unsigned short>(port));
}

void Qtclient::connected(bool up) {
    connected(up, QString());
}

// isConnected changes first because sendClient drops everything while it is false, and the slots
// and sendProfileInits called below may send. On a loss valueCache is emptied before
// clientDisconnected, so directly called slots find no values of the old connection. An errMsg of
// "timeout" shows as "Disconnected from Server: timeout".
void Qtclient::connected(bool up, QString errMsg) {
    if (up) {
        isConnected = true;
        ++connectCount;
        serverAnswered = false;
        serverStartPending = false;
        startAction->setEnabled(false);
        shutdownAction->setEnabled(true);
        statusBar()->showMessage(QStringLiteral("Connected to Server"), 4000);
        csClient->sendCsr(UcAddr::CHRQ_TIMEOUT, initParams->allowLoss ? 0 : 1);
        csClient->sendSet(UcAddr::TRACE_FLAGS, 0, initParams->srvTraceLv);
        PanelDialog::_popupEnabled = false;
        emit enablePopups();
        syncPhase = 0;
        emit clientConnected();
        sendProfileInits();
        maintainDecoration();
        runEnablerProgram();
    } else {
        isConnected = false;
        QString text = QStringLiteral("Disconnected from Server");
        if (!errMsg.isEmpty()) text += QStringLiteral(": ") + errMsg;
        statusBar()->showMessage(text, 4000);
        valueCache.clear();
        emit clientDisconnected();
        maintainDecoration();
    }
    // Saving needs an open panel as well as a connection; the other actions follow the connection
    // alone.
    const bool canSave = isConnected && !panels.isEmpty();
    saveProfileAction->setEnabled(canSave);
    saveAsAction->setEnabled(canSave);
    rebootAction->setEnabled(isConnected);
    shutdownAction->setEnabled(isConnected);
    showConnected(isConnected);
}

// Only an empty error text leads to starting or killing a server. A pending start whose process
// still runs is given up and killed; otherwise autostart applies only while connectCount is 0, so
// a server lost after a successful connection is not restarted from here.
void Qtclient::socketError() {
    const QString text = csClient->getErrorMsg();
    if (text.isEmpty()) {
        startAction->setEnabled(true);
        if (serverStartPending && serverProc && serverProc->state() != QProcess::NotRunning) {
            killServer();
            qth_critical(this, QStringLiteral("Fatal error"),
                         QStringLiteral("Failed to start server - can't connect."));
        } else if (connectCount <= 0 && initParams->autostart) {
            startServer();
        }
    }
    connected(false, text);
}

void Qtclient::readClient(char* buffer, int length) {
    if (length <= 0) return;
    // connected(true) resets the flag, so serverResponding is emitted once per connection, at its
    // first delivery.
    if (!serverAnswered) {
        serverAnswered = true;
        emit serverResponding();
    }
    // ackTel goes out before the cache is written, so a directly called slot still finds the
    // previous value in valueCache. An acknowledgement of address 38 triggers the snapshots and is
    // never cached.
    const CsBatchResult r = csWalkBatch(buffer, length, [this](UcAckTelegram* t) {
        emit ackTel(t);
        if (t->Addr == kSnapshotTriggerAddr) {
            SnapshotMgr::executeTriggerGlobally(SnapshotMgr::TrgExternal, -1);
        } else if (csAckHasValue(t)) {
            valueCache[IndexedAddr(t->Addr, t->Index)] = DVal(t->Data[0], QString(), true);
        }
    });
    // Reported after the whole walk, so several errors in one delivery give one message.
    if (r.errors > 0) showProtocolError(csProtocolErrorText(r));
}

void Qtclient::showProtocolError(const QString& text) {
    traceError(false, "Protocol error: %s", qPrintable(QString(text).replace('\n', ' ')));
    // Shown once the delivery is handled, so that no modal loop runs inside it;
    // while one box is open, later errors only reach the trace log.
    if (protocolBoxOpen) return;
    // Set before the timer fires, so a second error arriving in between queues no second box.
    protocolBoxOpen = true;
    QTimer::singleShot(0, this, [this, text] {
        qth_critical(this, QStringLiteral("Protocol error"), text);
        protocolBoxOpen = false;
    });
}

void Qtclient::showConnected(bool on) {
    connectedLed->setColor(on ? Led::green : Led::red);
}

void Qtclient::showReceiving(bool on) {
    receivingLed->setColor(on ? Led::green : Led::off);
}

void Qtclient::onHwTypeKnown(int type) {
    hwType = type;
}

void Qtclient::onHwRevKnown(int rev) {
    hwRev = rev;
}

// Only a revision still at -2 becomes -1; one stored by onHwRevKnown, such as 3, stays.
void Qtclient::onHwKnown() {
    if (hwRev == -2) hwRev = -1;
}

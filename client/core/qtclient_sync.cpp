// The start-up synchronisation: after a connection, a loaded profile or a
// controller restart, the product's start-up values go to the server, the
// client waits for the values the product expects back, and then the profile's
// persistent values are sent in ten passes, each only what the server has not
// confirmed. One step per 10 ms tick of syncTimer, at most one value per step.

#include <QProgressDialog>
#include <QTimer>

#include "base/telegram.h"
#include "client/core/csclient.h"
#include "client/core/qtclient.h"
#include "client/panels/panel.h"

namespace {

constexpr int kTickMs = 10;
// Phases 3 to 22: ten passes of a copy (odd) and a sending (even) phase.
constexpr int kFirstPassPhase = 3;
constexpr int kEndPhase = 23;

bool confirmed(const IdValueMap& cache, IndexedAddr key, int value) {
    const auto it = cache.constFind(key);
    return it != cache.constEnd() && it->value == value;
}

}  // namespace

void Qtclient::sendProfileInits() {
    const int n = profileValues.size();
    const auto rearm = [this] { syncTimer->start(kTickMs); };

    if (syncPhase == 0) {
        if (!isConnected || n < 1) {
            finishSync();
            return;
        }
        syncPhase = 1;
        rearm();
        return;
    }

    if (syncPhase == 1) {
        if (!serverAnswered) {
            rearm();
            return;
        }
        // A window of a run that a new start cut short goes first.
        delete syncProgress;
        syncProgress = new QProgressDialog(QStringLiteral("Shutting down"), QStringLiteral("Close"),
                                           0, n, this);
        syncProgress->setWindowTitle(tr("Boot Progress"));
        syncProgress->setWindowFlags(syncProgress->windowFlags() &
                                     ~Qt::WindowContextHelpButtonHint);
        // The run goes on without the window: Close only hides it.
        syncProgress->setAutoReset(false);
        syncProgress->setAutoClose(false);
        connect(syncProgress, &QProgressDialog::canceled, syncProgress, &QWidget::hide);
        syncProgress->show();

        for (auto it = initValues.constBegin(); it != initValues.constEnd(); ++it)
            writeTelegram(UC_SET, it.key().address, it.key().index, it->value);
        // An expected value the server holds already would otherwise only arrive
        // when it changes.
        for (auto it = expectValues.constBegin(); it != expectValues.constEnd(); ++it)
            if (!valueCache.contains(it.key())) csClient->sendGet(it.key().address, it.key().index);
        // Events go off for the run; the switch-on of an earlier run's end must
        // not put them on in the middle of this one.
        if (eventsOnTimer) eventsOnTimer->stop();
        enableEvents(false);
        syncWaitClock.start();
        syncWaitedMs = 0;
        syncWaitReported = false;
        syncPhase = 2;
        rearm();
        return;
    }

    if (syncPhase == 2) {
        const IndexedAddr* missing = nullptr;
        for (auto it = expectValues.constBegin(); it != expectValues.constEnd(); ++it)
            if (!confirmed(valueCache, it.key(), it->value)) {
                missing = &it.key();
                break;
            }
        if (!missing) {
            if (syncProgress) syncProgress->setLabelText(QStringLiteral("Synchronizing"));
            syncPhase = kFirstPassPhase;
            rearm();
            return;
        }
        // A controller that boots takes its time; only the wait after it counts.
        const qint64 elapsed = syncWaitClock.restart();
        if (bootRemainingMs <= 0) syncWaitedMs += elapsed;
        if (!syncWaitReported && syncWaitedMs >= syncWaitLimitMs) {
            syncWaitReported = true;
            setTmpMessage(QStringLiteral("Start-up: still waiting for the server's value of "
                                         "address %1, index %2")
                              .arg(missing->address)
                              .arg(missing->index),
                          -1, 2);
        }
        rearm();
        return;
    }

    if (syncPhase % 2 == 1) {
        pendingValues = profileValues;
        ++syncPhase;
        rearm();
        return;
    }

    while (!pendingValues.isEmpty()) {
        const auto first = pendingValues.begin();
        const IndexedAddr key = first.key();
        const int value = first->value;
        pendingValues.erase(first);
        if (!confirmed(valueCache, key, value)) {
            writeTelegram(UC_SET, key.address, key.index, value);
            break;
        }
    }
    if (syncProgress && !syncProgress->isHidden() && pendingValues.size() % 20 == 0) {
        int unconfirmed = 0;
        for (auto it = profileValues.constBegin(); it != profileValues.constEnd(); ++it)
            if (!confirmed(valueCache, it.key(), it->value)) ++unconfirmed;
        syncProgress->setValue(n - unconfirmed);
    }
    if (pendingValues.isEmpty()) ++syncPhase;
    if (syncPhase == kEndPhase)
        finishSync();
    else
        rearm();
}

void Qtclient::finishSync() {
    // A run that ends at its start leaves no tick of an earlier run behind.
    syncTimer->stop();
    delete syncProgress;
    syncProgress = nullptr;
    PanelDialog::_popupEnabled = true;
    emit enablePopups();
    if (!eventsOnTimer) {
        eventsOnTimer = new QTimer(this);
        eventsOnTimer->setSingleShot(true);
        connect(eventsOnTimer, &QTimer::timeout, this, [this] { enableEvents(true); });
    }
    eventsOnTimer->start(1000);
}

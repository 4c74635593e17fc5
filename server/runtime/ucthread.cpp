#include "server/runtime/ucthread.h"

#include <limits>

#include "base/algo.h"
#include "base/telegram.h"
#include "base/trace.h"
#include "productspec/productspec.h"
#include "server/engine/dispatcher.h"
#include "server/engine/procfactory.h"
#include "server/runtime/controller.h"
#include "server/runtime/telqueue.h"

namespace {

constexpr int RETRY_PAUSE_MS = 1000;
// Boot times are given in seconds; a step may take two and a half times as long.
constexpr int BOOT_BUDGET_PER_SECOND_MS = 2500;

}  // namespace

void UcThread::setRun(ServerRun* run) {
    _run = run;
    setBudget(DISCOVERY_BUDGET_MS);
}

int UcThread::budget() {
    IMutexLocker lock(_budgetLock);
    return _budgetMs;
}

void UcThread::setBudget(int ms) {
    IMutexLocker lock(_budgetLock);
    _budgetMs = ms;
    _budgetChanged.wakeAll();
}

bool UcThread::pause(int ms) {
    const double end = IThread::monotonicMs() + ms;
    while (_running.load()) {
        const double left = end - IThread::monotonicMs();
        if (left <= 0) return true;
        // A wake-up before the wait is lost, so wait in short steps and look again.
        _stopped.wait(left < 100 ? static_cast<int>(left) + 1 : 100);
    }
    return false;
}

void UcThread::stopAsync() {
    _running = false;
    _stopped.wakeAll();
    if (_run) _run->stopController();
}

bool UcThread::waitForBoot() {
    _abort = false;
    IMutexLocker lock(_budgetLock);
    for (;;) {
        const int budget = _budgetMs;
        if (budget < 0) return _connected.load();
        const bool woken = _budgetChanged.wait(&_budgetLock, budget == 0 ? -1 : budget);
        // A change of budget restarts the wait; only a step that kept its budget
        // past the limit has timed out.
        if (!woken && _budgetMs == budget) {
            _abort = true;
            return false;
        }
    }
}

int UcThread::askUser(const std::vector<std::unique_ptr<Controller>>& found) {
    const int n = static_cast<int>(found.size());
    for (int i = 0; i < n; ++i) {
        Controller* c = found[static_cast<size_t>(i)].get();
        int32_t serial = 0;
        std::string serialText;
        if (c->getFeature(UcAddr::SERIAL_NO, &serial)) {
            serialText = " - S/N " + algoRenderSerial(static_cast<unsigned>(serial));
        }
        const HwVariant* hw = c->getHardware();
        traceQuestion("%d: - %s%s - Device ID %d - %s", i + 1, hw->caption.c_str(),
                      serialText.c_str(), c->deviceId(), c->getAddress());
    }
    const int answer = traceReply("Select controller to boot (1...%d)", n);
    if (traceError(answer >= 1 && answer <= n, "Invalid answer, using device no 1")) return 0;
    return answer - 1;
}

std::unique_ptr<Controller> UcThread::select(std::vector<std::unique_ptr<Controller>>& found) {
    if (found.empty()) return nullptr;
    size_t pick = 0;
    if (found.size() > 1 && _run->options->bootSelect) pick = static_cast<size_t>(askUser(found));
    std::unique_ptr<Controller> kept = std::move(found[pick]);
    found.clear();  // the others disconnect here
    return kept;
}

void UcThread::run() {
    ServerRun* run = _run;
    const ServerOptions* options = run->options;
    ucControllerSetController(nullptr);
    _abort = false;
    _lost = false;
    _connected = true;
    _running = true;
    setBudget(DISCOVERY_BUDGET_MS);

    std::vector<std::unique_ptr<Controller>> found;
    for (int r = 0; r < options->tries && _running.load(); ++r) {
        if (r > 0) {
            if (!pause(RETRY_PAUSE_MS)) break;
            traceTrace("Retrying discover #%d", r);
        }
        found = Controller::discoverControllers(run->spec, options->findSim, options->useNetwork);
        if (!found.empty()) break;
    }

    setBudget(0);
    std::unique_ptr<Controller> kept = select(found);
    Controller* controller = kept.get();
    _connected = controller != nullptr;
    ucControllerSetController(controller);
    run->setController(std::move(kept));

    // A stop that came before the controller was handed over has found nothing to
    // stop, so look at the running flag after the hand-over as well.
    for (int i = 0; controller && !_abort.load() && _running.load(); ++i) {
        const int seconds = controller->getBootTime(i);
        if (seconds < 0) break;
        // A budget past the int range would turn negative and read as "boot over".
        const int longest = std::numeric_limits<int>::max() / BOOT_BUDGET_PER_SECOND_MS;
        setBudget((seconds < longest ? seconds : longest) * BOOT_BUDGET_PER_SECOND_MS);
        const int rc = controller->boot(i);
        if (rc == UC_BOOT_FAILED) _connected = false;
        if (rc == UC_BOOT_FAILED || rc == UC_BOOT_ALREADY_RUNNING) break;
    }

    setBudget(-1);
    // Only ever cleared here: a stop during the boot must not be undone.
    if (!_connected.load() || _abort.load()) _running = false;

    if (_running.load() && controller) receiveLoop(controller);
    if (_connected.load()) traceTrace("UC interface closed");
}

void UcThread::receiveLoop(Controller* controller) {
    ServerRun* run = _run;
    UcTelegramPtr buffer = Controller::getTelBuffer();
    UcTelegram* t = buffer.get();
    while (_running.load() && controller->running()) {
        if (!controller->listen(t)) {
            _lost = true;
            break;
        }
        if (t->Len == 0) continue;
        if (run->modules.offerDtTelegram(t)) continue;
        if (run->dispatcher->processDtTelegram(t)) continue;
        run->ucQueue->receiveAnswerTelegram(t);
        IMutexLocker lock(run->procLock.get());
        run->factory->processUcTelegram(t);
    }
}

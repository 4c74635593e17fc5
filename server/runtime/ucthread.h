#pragma once
// The controller thread: for one run of the server it searches for controllers,
// picks one (asking on the console with --bootselect when several are found), boots
// it with the product's boot images and then receives its telegrams, routing each
// to the server modules, the data dispatcher, the controller queue and the
// procedures.
//
// Threads: run() on its own thread; the main thread waits for the boot with
// waitForBoot() against the time budget this thread publishes, and stops it with
// stopAsync().

#include <atomic>
#include <memory>
#include <vector>

#include "base/ithread.h"
#include "server/runtime/serverrun.h"

class Controller;

class UcThread : public ServerThread {
public:
    static constexpr int DISCOVERY_BUDGET_MS = 20000;
    static constexpr int RECV_BUFFER_BYTES = 4096;

    UcThread() = default;

    // REQUIRES: before start(); the run outlives the thread's run(). Publishes
    // the discovery budget, so a boot wait may begin before the thread runs.
    void setRun(ServerRun* run);

    void run() override;
    // Clears the running flag and stops the kept controller.
    void stopAsync() override;

    // Main thread: waits while the boot goes on. False when a step overran its
    // budget (the boot is then aborted), else whether a controller is connected.
    bool waitForBoot();

    bool connected() const { return _connected.load(); }
    // The last waitForBoot() ended because a step overran its budget.
    bool timedOut() const { return _abort.load(); }
    // The controller was lost while receiving (not stopped).
    bool lost() const { return _lost.load(); }
    // The budget now published (for tests): ms, 0 no limit, -1 boot over.
    int budget();

private:
    void setBudget(int ms);
    // Waits up to ms or until stopAsync(); false when stopped.
    bool pause(int ms);
    std::unique_ptr<Controller> select(std::vector<std::unique_ptr<Controller>>& found);
    int askUser(const std::vector<std::unique_ptr<Controller>>& found);
    void receiveLoop(Controller* controller);

    ServerRun* _run = nullptr;
    IMutex _budgetLock;
    IWaitCondition _budgetChanged;        // signalled at every change of _budgetMs
    int _budgetMs = DISCOVERY_BUDGET_MS;  // guarded by _budgetLock
    IWaitCondition _stopped;              // woken by stopAsync
    std::atomic<bool> _abort{false};
    std::atomic<bool> _connected{false};
    std::atomic<bool> _running{false};
    std::atomic<bool> _lost{false};
};

#include "server/runtime/serverrun.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/telegram.h"
#include "base/trace.h"
#include "devlink/qzc.h"
#include "productspec/productspec.h"
#include "server/engine/datamodel.h"
#include "server/engine/dispatcher.h"
#include "server/engine/metadata.h"
#include "server/engine/procedure.h"
#include "server/engine/procfactory.h"
#include "server/engine/procgeneric.h"
#include "server/modules/dtalgo.h"
#include "server/modules/fexadatagen.h"
#include "server/modules/spectrolink.h"
#include "server/runtime/controller.h"
#include "server/runtime/csserver.h"
#include "server/runtime/mainloop.h"
#include "server/runtime/telqueue.h"
#include "server/runtime/ucthread.h"

#ifndef APPSERVER_BUILD_ID
#define APPSERVER_BUILD_ID "local"
#endif

namespace {

constexpr const char* DEFAULT_PROGRAM_VERSION = "v0.2.6";
constexpr int MIN_START_PAUSE_MS = 50;
constexpr int THREAD_CHECK_MS = 50;
constexpr int JOIN_POLL_MS = 100;
constexpr int JOIN_POLLS = 50;
constexpr int DEFAULT_RESTART_PAUSE_MS = 10000;

// The run the client callbacks and the controller send callback reach. Set before
// the threads start and cleared after they have been joined.
std::atomic<ServerRun*> _current{nullptr};

// ---- option parsing ----

// The decimal number after a prefix option; text that is no number gives 0.
int optionNumber(const char* text) {
    return std::atoi(text);
}

// The "--ports=" count: a whole decimal number, or 0 when there is text behind it (so
// that "77x" is refused like "abc" rather than read as 77).
int portsNumber(const char* text) {
    errno = 0;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || n > INT_MAX || n < INT_MIN) return 0;
    return static_cast<int>(n);
}

// Why a "--ports=" value cannot be used, or empty when it can. With fewer than one port
// the search would try none and end in a bind error that names no port.
std::string portsProblem(const char* arg, int ports) {
    return ports < 1 ? std::string(arg) + ": no port to try" : std::string();
}

// True when arg is prefix followed by at least one character; rest points behind it.
bool prefixOption(const char* arg, const char* prefix, const char** rest) {
    const size_t n = std::strlen(prefix);
    if (std::strncmp(arg, prefix, n) != 0 || std::strlen(arg) <= n) return false;
    *rest = arg + n;
    return true;
}

// ---- client callbacks ----

bool csConnectCallback(int) {
    if (ServerRun* run = _current.load()) {
        run->clientCount.fetch_add(1);
        run->clientSeen = true;
    }
    return true;
}

void csDisconnectCallback(int socket) {
    ServerRun* run = _current.load();
    if (!run) return;
    {
        IMutexLocker lock(run->procLock.get());
        run->dispatcher->disconnect(socket);
    }
    run->clientCount.fetch_sub(1);
}

// A SET of the shut-down parameter that its procedure will carry out.
bool isShutdownRequest(const ServerRun* run, const UcTelegram* t) {
    if (t->OpCode != UC_SET || t->Addr != UcAddr::SHUTDOWN || ucDataWords(t) < 1) return false;
    if (t->Index < 0 || t->Index >= run->shutdownValues) return false;
    return t->Data[0] == SrvShut::Stop || t->Data[0] == SrvShut::Restart;
}

void csReceiveCallback(int socket, const UcTelegram* telegram) {
    ServerRun* run = _current.load();
    if (!run) return;
    // The client-receive thread may be held up behind a controller telegram whose
    // answer never comes; a stop or restart must still be carried out, so it is
    // taken note of here as well as by its procedure.
    if (isShutdownRequest(run, telegram)) {
        run->shutdownRequest = telegram->Data[0];
    }
    run->csQueue->addTelegram(telegram, socket);
}

void shutdownHook(int value) {
    if (ServerRun* run = _current.load()) run->shutdownRequest = value;
}

void ucSendCallback(UcTelegramPtr telegram) {
    ServerRun* run = _current.load();
    if (run && run->ucQueue) run->ucQueue->addTelegram(std::move(telegram));
}

// ---- thread classes ----

class CsThread : public ServerThread {
public:
    void setRun(ServerRun* run) { _run = run; }
    void run() override {
        const ServerOptions* o = _run->options;
        uint16_t port = static_cast<uint16_t>(_run->spec->serverPort);
        int rc = csStartServer(&port, o->ports, o->onNet, csConnectCallback, csDisconnectCallback,
                               csReceiveCallback);
        if (traceFatal(rc == 0, "CS interface closed with return code %d", rc)) return;
        traceTrace("Starting up CS interface on port %d", port);
        rc = csRunServer();
        if (!traceFatal(rc == 0, "CS interface closed with return code %d", rc)) {
            traceTrace("CS interface closed regularly");
        }
    }
    void stopAsync() override { csStopServer(); }

private:
    ServerRun* _run = nullptr;
};

class HorThread : public ServerThread {
public:
    void setRun(ServerRun* run) {
        _run = run;
        _running = true;
    }
    void run() override {
        // The tick waits up to 100 ms for a job, so the flag is seen in time.
        while (_running.load()) {
            const int r = horibaTick();
            if (r == HoribaResult::Nothing || !_running.load()) continue;
            UcTelegram t{};
            ucBuild(&t, UC_SET, UcAddr::SPECTRO_RESULT, 0, 0, {r});
            _run->runAsClient(&t);
        }
    }
    void stopAsync() override { _running = false; }

private:
    ServerRun* _run = nullptr;
    std::atomic<bool> _running{false};
};

class UcSendThread : public ServerThread {
public:
    void setRun(ServerRun* run) { _run = run; }
    void run() override { _run->ucQueue->run(); }
    void stopAsync() override { _run->ucQueue->stop(); }

private:
    ServerRun* _run = nullptr;
};

class CsRecvThread : public ServerThread {
public:
    void setRun(ServerRun* run) { _run = run; }
    void run() override {
        for (;;) {
            int socket = 0;
            UcTelegramPtr t = _run->csQueue->removeTelegram(&socket);
            if (!t) {
                traceTrace("CS receiver stopped");
                return;
            }
            int result = 0;
            {
                IMutexLocker lock(_run->procLock.get());
                if (!_run->dispatcher->processCsTelegram(t.get(), socket)) {
                    result = _run->factory->processCsTelegram(t.get(), socket);
                }
            }
            if (result == SrvShut::Stop || result == SrvShut::Restart) {
                _run->shutdownRequest = result;
            }
        }
    }
    void stopAsync() override { _run->csQueue->release(); }

private:
    ServerRun* _run = nullptr;
};

// The thread objects live as long as the process and are started afresh each run.
struct Threads {
    CsThread cs;
    HorThread hor;
    UcThread uc;
    UcSendThread ucSend;
    CsRecvThread csRecv;
};

Threads& threads() {
    static Threads* t = new Threads;  // never freed: a thread stuck at exit may use it
    return *t;
}

// How a run ended.
enum class RunEnd { Stop, Restart, Failed };

void buildRun(ServerRun* run, const ServerOptions& options, const ProductSpec* spec) {
    run->options = &options;
    run->spec = spec;
    DataModelFactory::ModuleFactoryFn moduleFactory = nullptr;
    run->csImage = DataModelFactory::createImage(spec, ClientImage, &moduleFactory);
    run->ucImage = DataModelFactory::createImage(spec, ControllerImage);
    run->metaDataMgr = std::make_unique<MetaDataMgr>();
    run->factory = std::make_unique<ProcFactory>(spec, run->ucImage.get(), run->csImage.get(),
                                                 run->metaDataMgr.get());
    run->dispatcher = std::make_unique<DtDispatcher>(run->metaDataMgr.get(), run->csImage.get());
    run->ucQueue = std::make_unique<UcQueue>();
    run->csQueue = std::make_unique<CsQueue>(run->ucQueue.get());
    run->procLock = std::make_unique<IMutex>();
    // The time-tag module reads and writes the images from the controller and main
    // threads, outside the procedures; it must take the same lock they run under.
    FexaDataGen::setProcessingMutex(run->procLock.get());
    run->fftModules = std::make_unique<DtAlgoMgr>(spec, run->csImage.get());
    if (GenericDate* shutdown = run->csImage->getElement(UcAddr::SHUTDOWN)) {
        run->shutdownValues = shutdown->getArraySize();
    }

    if (moduleFactory) {
        for (int i = 0;; ++i) {
            std::unique_ptr<SrvModule> module(moduleFactory(i));
            if (!module) break;
            module->setContext(&run->factory->context());
            module->setDtDispatcher(run->dispatcher.get());
            run->modules.append(std::move(module));
        }
    }

    if (GenericDate* random = run->csImage->getElement(UcAddr::RANDOM)) {
        std::srand(IThread::getTimestamp());
        const int r = std::rand() & 0x7FFF;  // the 0..32767 of the classic generator
        random->setInt32(static_cast<int32_t>(r * 65535.0 / 32767.0), 0);
    }
}

// Start-up values: GETs of the rows flagged for reading, then SETs of the rows
// flagged for sending, as if a client had asked.
void replayStartupValues(ServerRun* run) {
    DataModel* cs = run->csImage.get();
    const int n = cs->getElementCount();
    for (int i = 0; i < n; ++i) {
        GenericDate* el = cs->getElementByIndex(i);
        if (!(el->getFlags() & GenericDate::FLAG_REPLAY_GET)) continue;
        const int count = el->getArraySize();
        for (int x = 0; x < (count > 1 ? count : 1); ++x) {
            UcTelegram t{};
            csMakeHeader(&t, UC_GET, UC_MIN_LEN, el->getAddress(), x, 0);
            run->runAsClient(&t);
        }
    }
    for (int i = 0; i < n; ++i) {
        GenericDate* el = cs->getElementByIndex(i);
        if (!(el->getFlags() & GenericDate::FLAG_REPLAY_SET)) continue;
        const int count = el->getArraySize();
        for (int x = 0; x < (count > 1 ? count : 1); ++x) {
            UcTelegram t{};
            int32_t value;
            {
                IMutexLocker lock(run->procLock.get());
                value = el->getInt32(x);
            }
            ucBuild(&t, UC_SET, el->getAddress(), x, 0, {value});
            run->runAsClient(&t);
        }
    }
}

bool allEnded(Threads& th) {
    return th.uc.finished() && th.cs.finished() && th.ucSend.finished() && th.csRecv.finished() &&
           th.hor.finished();
}

// Stops every thread and frees the run once they have ended. False when a thread
// did not end: the run's objects are then left alone, since it may still use them.
bool teardown(ServerRun* run) {
    Threads& th = threads();
    traceTrace("Closing interfaces ...");
    run->ucQueue->stop();
    run->csQueue->release();
    csStopServer();
    th.uc.stopAsync();  // clears the running flag and stops the kept controller
    th.hor.stopAsync();

    for (int i = 0; i < JOIN_POLLS && !allEnded(th); ++i) IThread::sleep(JOIN_POLL_MS);

    bool ended = true;
    ended &= !traceError(th.uc.finished(), "Can't close UC interface");
    ended &= !traceError(th.cs.finished(), "Can't close CS interface");
    ended &= !traceError(th.csRecv.finished(), "Can't close CS receiver");
    ended &= !traceError(th.ucSend.finished(), "Can't close UC output queue");
    ended &= th.hor.finished();
    if (!ended) return false;
    th.uc.wait();
    th.cs.wait();
    th.csRecv.wait();
    th.ucSend.wait();
    th.hor.wait();
    _current = nullptr;
    ucControllerSetController(nullptr);
    return true;
}

RunEnd runOnce(const ServerOptions& options, const ProductSpec* spec) {
    Threads& th = threads();
    std::unique_ptr<ServerRun> run = std::make_unique<ServerRun>();
    buildRun(run.get(), options, spec);
    run->csThread = &th.cs;
    run->ucThread = &th.uc;
    run->csRecvThread = &th.csRecv;
    run->horThread = &th.hor;
    th.cs.setRun(run.get());
    th.hor.setRun(run.get());
    th.uc.setRun(run.get());
    th.ucSend.setRun(run.get());
    th.csRecv.setRun(run.get());
    _current = run.get();

    run->clientCount = 0;
    th.cs.start();
    th.hor.start();
    IThread::sleep(static_cast<unsigned long>(
        options.delayMs > MIN_START_PAUSE_MS ? options.delayMs : MIN_START_PAUSE_MS));
    if (!th.cs.finished()) {
        ucControllerSetSendCallback(ucSendCallback);
        th.uc.start();
        IThread::sleep(THREAD_CHECK_MS);
        bool booted = !th.uc.finished();
        if (booted) {
            booted = th.uc.waitForBoot();
            // Without a controller kept (none matched, or its boot failed) the thread
            // has said why; only an overrun budget is a time-out.
            if (!booted && th.uc.timedOut()) traceFatal(false, "Boot timeout [#5]");
        }
        if (booted) {
            traceTrace("Starting up UC interface");
            run->ucQueue->setController(ucControllerGetController());
            th.ucSend.start();
            IThread::sleep(THREAD_CHECK_MS);
            replayStartupValues(run.get());
            csStartSending();
            th.csRecv.start();
            MainLoop(run.get()).run();
        }
    }

    const int32_t request = run->shutdownRequest.load();
    const bool autoQuit = run->autoQuitFired.load();
    if (!teardown(run.get())) {
        // A thread that did not end may still use the run: never free it, and do
        // not start another run beside it.
        (void)run.release();
        traceTrace("Going down for exit ...");
        std::fflush(nullptr);
        std::_Exit(1);
    }
    run.reset();
    // The device list goes with the run: this joins the connect threads its
    // discovery started, and a restart discovers afresh instead of appending.
    QZC_clean();
    if (request == SrvShut::Restart) return RunEnd::Restart;
    if (request == SrvShut::Stop) return RunEnd::Stop;
    if (autoQuit) return RunEnd::Stop;
    return RunEnd::Failed;
}

}  // namespace

// ---- ModuleList ----

ModuleList::ModuleList() = default;
ModuleList::~ModuleList() = default;

void ModuleList::append(std::unique_ptr<SrvModule> module) {
    std::lock_guard<std::mutex> g(_lock);
    _modules.push_back(std::move(module));
}

bool ModuleList::empty() {
    std::lock_guard<std::mutex> g(_lock);
    return _modules.empty();
}

int ModuleList::count() {
    std::lock_guard<std::mutex> g(_lock);
    return static_cast<int>(_modules.size());
}

bool ModuleList::offerDtTelegram(const UcTelegram* telegram) {
    std::lock_guard<std::mutex> g(_lock);
    for (auto& m : _modules) {
        if (m->processDtTelegram(telegram)) return true;
    }
    return false;
}

std::vector<std::unique_ptr<SrvModule>> ModuleList::checkAndTick(const ProductSpec* spec) {
    std::vector<std::unique_ptr<SrvModule>> gone;
    // Only the main thread changes the list, so it may walk it without the lock;
    // the lock is taken to take a module out while the controller thread may use it.
    for (size_t i = 0; i < _modules.size();) {
        SrvModule* m = _modules[i].get();
        if (m->check(spec)) {
            m->tick();
            ++i;
            continue;
        }
        std::lock_guard<std::mutex> g(_lock);
        gone.push_back(std::move(_modules[i]));
        _modules.erase(_modules.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return gone;
}

std::vector<std::unique_ptr<SrvModule>> ModuleList::takeAll() {
    std::lock_guard<std::mutex> g(_lock);
    std::vector<std::unique_ptr<SrvModule>> all = std::move(_modules);
    _modules.clear();
    return all;
}

// ---- ServerRun ----

ServerRun::ServerRun() = default;

ServerRun::~ServerRun() {
    // Procedures and modules may refer to the images and managers: they go first.
    modules.takeAll().clear();
    // No module is left to use the lock, and the next run hands over its own.
    if (procLock) FexaDataGen::setProcessingMutex(nullptr);
    factory.reset();
    fftModules.reset();
    dispatcher.reset();
    csQueue.reset();
    ucQueue.reset();
    {
        std::lock_guard<std::mutex> g(_controllerLock);
        _controller.reset();
    }
    metaDataMgr.reset();
    csImage.reset();
    ucImage.reset();
    procLock.reset();
}

int ServerRun::runAsClient(const UcTelegram* telegram) {
    IMutexLocker lock(procLock.get());
    if (dispatcher->processCsTelegram(telegram, 0)) return 0;
    return factory->processCsTelegram(telegram, 0);
}

bool ServerRun::essentialThreadEnded() const {
    return (csThread && csThread->finished()) || (ucThread && ucThread->finished()) ||
           (csRecvThread && csRecvThread->finished());
}

void ServerRun::stopServing() {
    csStopServer();
    if (horThread) horThread->stopAsync();
}

void ServerRun::setController(std::unique_ptr<Controller> controller) {
    std::lock_guard<std::mutex> g(_controllerLock);
    _controller = std::move(controller);
}

void ServerRun::stopController() {
    std::lock_guard<std::mutex> g(_controllerLock);
    if (_controller) _controller->stop();
}

// ---- entry ----

int serverRestartPauseMs() {
    const char* text = std::getenv("APPSERVER_RESTART_PAUSE_MS");
    if (!text || !*text) return DEFAULT_RESTART_PAUSE_MS;
    const int ms = std::atoi(text);
    return ms < 0 ? 0 : ms;
}

ServerOptions serverParseOptions(int argc, const char* const* argv) {
    ServerOptions o;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* rest = nullptr;
        if (std::strcmp(a, "--help") == 0) {
            o.help = true;
        } else if (std::strcmp(a, "--version") == 0) {
            o.version = true;
        } else if (std::strcmp(a, "--bootselect") == 0) {
            o.bootSelect = true;
        } else if (std::strcmp(a, "--autoquit") == 0) {
            o.autoQuit = true;
        } else if (std::strcmp(a, "--findsim") == 0) {
            o.findSim = true;
        } else if (std::strcmp(a, "--nonet") == 0) {
            o.useNetwork = false;
        } else if (std::strcmp(a, "--onnet") == 0) {
            o.onNet = true;
        } else if (prefixOption(a, "--trace=", &rest)) {
            o.traceFlags = optionNumber(rest);
        } else if (prefixOption(a, "--logto=", &rest)) {
            o.logTo = rest;
        } else if (prefixOption(a, "--pspec=", &rest)) {
            o.pspec = rest;
        } else if (prefixOption(a, "--ports=", &rest)) {
            o.ports = portsNumber(rest);
            o.portsProblem = portsProblem(a, o.ports);
        } else if (prefixOption(a, "--delay=", &rest)) {
            o.delayMs = optionNumber(rest);
        } else if (prefixOption(a, "--tries=", &rest)) {
            o.tries = optionNumber(rest);
        }
    }
    return o;
}

std::string serverUsage() {
    return "Usage: appserver [option ...]\n"
           "Serves the instrument of a product specification to its clients over TCP.\n"
           "\n"
           "  --bootselect    ask which controller to boot when several are found\n"
           "  --autoquit      stop when fewer clients than expected stay connected\n"
           "  --findsim       let discovery also find the built-in device simulator\n"
           "  --nonet         leave out discovery over the network\n"
           "  --onnet         open the client port on every network interface\n"
           "                  (default: 127.0.0.1 only)\n"
           "  --trace=N       trace flags (default 4)\n"
           "  --logto=PATH    file for the trace log (default: the error output)\n"
           "  --pspec=PATH    product specification (default: the first *.qdx\n"
           "                  in the working folder)\n"
           "  --ports=N       number of ports tried, from the product's own port on\n"
           "                  (default 50)\n"
           "  --delay=N       pause in ms after starting the client interface\n"
           "                  (at least 50)\n"
           "  --tries=N       discovery rounds, one second apart (default 10000)\n"
           "  --help          print this text and end\n"
           "  --version       print the version line and end\n";
}

std::string serverProgramVersion(const ProductSpec* spec) {
    return spec && !spec->programVersion.empty() ? spec->programVersion
                                                 : std::string(DEFAULT_PROGRAM_VERSION);
}

std::string serverVersionLine(const ProductSpec* spec) {
    return "appserver Version " + serverProgramVersion(spec) + " Build ID " + APPSERVER_BUILD_ID +
           " (" + __DATE__ + ")";
}

int serverMain(const ServerOptions& options) {
    // Asked for the options or the version, the server prints them and serves nothing.
    if (options.help) {
        std::fputs(serverUsage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        // The version of the product specification it would serve, as its banner says;
        // one it could not serve is no matter here, and no error line either.
        traceInit(nullptr, "", TRACE_NO_ERRORS);
        std::printf("%s\n", serverVersionLine(productSpecLoad(options.pspec)).c_str());
        return 0;
    }
    traceInit(options.logTo.empty() ? nullptr : options.logTo.c_str(), "",
              options.traceFlags | TRACE_FLUSH);
    traceInitSecondary("logfile.txt");

    if (traceFatal(options.portsProblem.empty(), "%s", options.portsProblem.c_str())) {
        traceTrace("Going down for exit ...");
        return 1;
    }
    const ProductSpec* spec = productSpecLoad(options.pspec);
    if (!spec) {
        traceTrace("Going down for exit ...");
        return 1;
    }
    if (traceFatal(DataModelFactory::checkForProduct(spec), "Unknown product '%s'",
                   spec->caption.c_str())) {
        traceTrace("Going down for exit ...");
        return 1;
    }
    traceTrace("Starting %s Application Server", spec->caption.c_str());
    traceTrace("Version %s Build ID %s (%s)", serverProgramVersion(spec).c_str(),
               APPSERVER_BUILD_ID, __DATE__);

    ProcIntern::setShutdownHook(shutdownHook);
    for (;;) {
        const RunEnd end = runOnce(options, spec);
        if (end != RunEnd::Restart) {
            traceTrace("Going down for exit ...");
            return end == RunEnd::Stop ? 0 : 1;
        }
        traceTrace("Going down for restart ...");
        IThread::sleep(static_cast<unsigned long>(serverRestartPauseMs()));
        traceTrace("Restarting ...");
    }
}

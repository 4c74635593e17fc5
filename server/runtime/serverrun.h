#pragma once
// The application server as a whole: its options, one run with its images,
// managers, queues, server modules and threads, the wait for the controller's
// boot, the replay of start-up values, teardown and restart. serverMain is the
// program; main() only hands it the command line. There is one server per
// process, because the client interface and the device list are process-wide.
//
// Threads: serverMain runs on the main thread and owns the current run. The
// worker threads borrow the run; teardown joins them before it frees anything
// they use.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/ithread.h"

class DataModel;
class MetaDataMgr;
class ProcFactory;
class DtDispatcher;
class DtAlgoMgr;
class UcQueue;
class CsQueue;
class Controller;
class SrvModule;
struct ProductSpec;
struct UcTelegram;

struct ServerOptions {
    bool help = false;         // "--help": print the options and end
    bool version = false;      // "--version": print the version line and end
    bool bootSelect = false;   // "--bootselect"
    bool autoQuit = false;     // "--autoquit"
    bool findSim = false;      // "--findsim"
    bool useNetwork = true;    // cleared by "--nonet"
    bool onNet = false;        // "--onnet"
    int traceFlags = 4;        // "--trace="; flag 2 is added at start
    std::string logTo;         // "--logto="; empty: error output
    std::string pspec;         // "--pspec="; empty: first "*.qdx" of the working folder
    int ports = 50;            // "--ports="
    std::string portsProblem;  // why the last "--ports=" cannot be used; empty: it can
    int delayMs = 1;           // "--delay="; the pause is never below 50 ms
    int tries = 10000;         // "--tries="
};

// Reads the command line (argv[0] is the program). Unknown arguments are ignored,
// a repeated option takes its last value.
ServerOptions serverParseOptions(int argc, const char* const* argv);

// The whole program after the options: returns the exit code. 0 after a
// requested stop (shut-down parameter or --autoquit) and after --help or --version
// (which print to the standard output and serve nothing), 1 after every failure.
int serverMain(const ServerOptions& options);

// The text "--help" prints: every option with what it does.
std::string serverUsage();
// The version the start banner names for spec: its "ProgramVersion", else (and
// without a spec) the program's own.
std::string serverProgramVersion(const ProductSpec* spec);
// The line "--version" prints: the version the banner names for spec, the build
// identifier and date.
std::string serverVersionLine(const ProductSpec* spec);

// A worker thread of the server: an IThread with a way to ask it to end.
class ServerThread : public IThread {
public:
    virtual void stopAsync() = 0;
};

// The server modules of one run in creation order. The main loop checks, ticks and
// removes them; the controller thread offers them every controller telegram. The
// lock makes a removal wait until the controller thread has left the module.
class ModuleList {
public:
    ModuleList();
    ~ModuleList();
    ModuleList(const ModuleList&) = delete;
    ModuleList& operator=(const ModuleList&) = delete;

    void append(std::unique_ptr<SrvModule> module);
    bool empty();
    int count();
    // Offers the telegram to each module in order; true when one consumed it.
    bool offerDtTelegram(const UcTelegram* telegram);
    // Runs check(spec) on every module; the ones that fail leave the list and are
    // handed back (for the caller to delete), the others get their tick().
    std::vector<std::unique_ptr<SrvModule>> checkAndTick(const ProductSpec* spec);
    // Hands every module back; the list is empty afterwards.
    std::vector<std::unique_ptr<SrvModule>> takeAll();

private:
    std::mutex _lock;
    std::vector<std::unique_ptr<SrvModule>> _modules;  // guarded by _lock
};

// One run of the server: everything that is made anew at each start or restart.
// Members are set up by the entry before any thread starts and freed after every
// thread has ended; the objects guard themselves (see their headers) and the
// procedure factory and the images are used only under procLock.
class ServerRun {
public:
    ServerRun();
    ~ServerRun();
    ServerRun(const ServerRun&) = delete;
    ServerRun& operator=(const ServerRun&) = delete;

    // Runs a telegram as the server itself (client 0): the dispatcher first, then
    // the procedure factory, under the processing mutex. The factory's result.
    int runAsClient(const UcTelegram* telegram);
    // True once the client-interface, controller or client-receive thread ended.
    bool essentialThreadEnded() const;
    // Stops the client interface and the spectrometer thread; the run then ends.
    void stopServing();

    // The controller the controller thread kept; the run owns it.
    void setController(std::unique_ptr<Controller> controller);
    // Stops the kept controller, when there is one (any thread).
    void stopController();

    const ServerOptions* options = nullptr;
    const ProductSpec* spec = nullptr;
    std::unique_ptr<DataModel> csImage;
    std::unique_ptr<DataModel> ucImage;
    std::unique_ptr<MetaDataMgr> metaDataMgr;
    std::unique_ptr<ProcFactory> factory;
    std::unique_ptr<DtDispatcher> dispatcher;
    std::unique_ptr<UcQueue> ucQueue;
    std::unique_ptr<CsQueue> csQueue;
    std::unique_ptr<IMutex> procLock;       // the recursive processing mutex
    std::unique_ptr<DtAlgoMgr> fftModules;  // made at every start, fed by nobody
    ModuleList modules;

    // 0, or the stop or restart value of the shut-down parameter.
    std::atomic<int32_t> shutdownRequest{0};
    std::atomic<bool> autoQuitFired{false};  // --autoquit ended the run
    std::atomic<int> clientCount{0};         // written by the client callbacks
    // Set by the connect callback after it has counted the client, so that the main
    // loop sees a client that came and went between two of its rounds.
    std::atomic<bool> clientSeen{false};
    int shutdownValues = 0;  // values of the shut-down parameter in the client image (0: none)

    // Borrowed thread objects of the process; null in tests that run parts alone.
    ServerThread* csThread = nullptr;
    ServerThread* ucThread = nullptr;
    ServerThread* csRecvThread = nullptr;
    ServerThread* horThread = nullptr;

private:
    std::mutex _controllerLock;
    std::unique_ptr<Controller> _controller;  // guarded by _controllerLock
};

// Test seam: the pause before a restart, in ms. The environment variable
// "APPSERVER_RESTART_PAUSE_MS" sets it for a whole process; default 10000.
int serverRestartPauseMs();

#pragma once
// Thin wrappers over POSIX threads: a recursive mutex, a wait condition with
// time-outs in milliseconds measured on the monotonic clock, an abstract thread
// and a thread that repeats one step. Platform handles live on the heap so this
// header names no platform type. Any thread may use them.

#include <atomic>
#include <memory>

class IMutex {
public:
    IMutex();
    ~IMutex();
    IMutex(const IMutex&) = delete;
    IMutex& operator=(const IMutex&) = delete;

    void lock();
    void unlock();

private:
    friend class IWaitCondition;
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

// Scoped lock for IMutex.
class IMutexLocker {
public:
    explicit IMutexLocker(IMutex* m) : _m(m) { _m->lock(); }
    explicit IMutexLocker(IMutex& m) : _m(&m) { _m->lock(); }
    ~IMutexLocker() { _m->unlock(); }
    IMutexLocker(const IMutexLocker&) = delete;
    IMutexLocker& operator=(const IMutexLocker&) = delete;

private:
    IMutex* _m;
};

// Carries no predicate: callers keep their state under their own mutex and test
// it again after every wake-up and time-out.
class IWaitCondition {
public:
    IWaitCondition();
    ~IWaitCondition();
    IWaitCondition(const IWaitCondition&) = delete;
    IWaitCondition& operator=(const IWaitCondition&) = delete;

    // REQUIRES: the caller holds mutex (once). ms < 0 waits without limit.
    // Returns false when the time-out ran out, true otherwise.
    bool wait(IMutex* mutex, int ms);
    // Waits on a private mutex; a wake-up that comes before the call is lost.
    bool wait(int ms);
    // Wakes one waiter; a wake-up with no waiter is lost. Returns true.
    bool wakeOne();
    // Wakes every waiter. Returns true.
    bool wakeAll();

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

// The base of every worker thread. start() runs run() once on a new thread and
// may be called again after that run has ended. The object may be deleted once
// run() has made its last access to it, even before the thread has ended.
class IThread {
public:
    IThread();
    virtual ~IThread();  // neither stops nor joins: owners stop and wait first
    IThread(const IThread&) = delete;
    IThread& operator=(const IThread&) = delete;

    virtual void run() = 0;
    // On failure writes "pthread_create: " and the reason to stderr; nothing runs.
    virtual void start();
    // Joins a started thread; returns at once when none was started.
    virtual void wait();

    // True when never started or when run() has returned.
    bool finished();
    bool isCurrentThread() const;

    static void sleep(unsigned long ms);
    static long identify();
    static int getCpuCount();
    // (wall-clock seconds mod 2000000) * 1000 + milliseconds.
    static unsigned getTimestamp();
    // The same formula for a given wall-clock time (for tests).
    static unsigned timestampOf(long long seconds, long microseconds);
    // Milliseconds on the monotonic clock, for measuring intervals.
    static double monotonicMs();

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

class CyclicThread : public IThread {
public:
    using StepFunction = void (*)(CyclicThread*);
    explicit CyclicThread(StepFunction step = nullptr, void* context = nullptr)
        : step(step), context(context) {}
    void run() override;

    StepFunction step;
    void* context;                     // free for the step function's use
    std::atomic<bool> running{false};  // set by the owner before start, cleared to stop
};

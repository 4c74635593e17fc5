#include "base/ithread.h"

#include <pthread.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

struct IMutex::Impl {
    pthread_mutex_t m;
};

IMutex::IMutex() : _impl(new Impl) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&_impl->m, &attr);
    pthread_mutexattr_destroy(&attr);
}

IMutex::~IMutex() {
    pthread_mutex_destroy(&_impl->m);
}
void IMutex::lock() {
    pthread_mutex_lock(&_impl->m);
}
void IMutex::unlock() {
    pthread_mutex_unlock(&_impl->m);
}

struct IWaitCondition::Impl {
    pthread_cond_t c;
};

IWaitCondition::IWaitCondition() : _impl(new Impl) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Time-outs must not stretch or shrink when the wall clock is stepped.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&_impl->c, &attr);
    pthread_condattr_destroy(&attr);
}

IWaitCondition::~IWaitCondition() {
    pthread_cond_destroy(&_impl->c);
}

bool IWaitCondition::wait(IMutex* mutex, int ms) {
    pthread_mutex_t* m = &mutex->_impl->m;
    if (ms < 0) {
        pthread_cond_wait(&_impl->c, m);
        return true;
    }
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    int rc = pthread_cond_timedwait(&_impl->c, m, &deadline);
    return rc != ETIMEDOUT;
}

bool IWaitCondition::wait(int ms) {
    IMutex m;
    m.lock();
    bool r = wait(&m, ms);
    m.unlock();
    return r;
}

bool IWaitCondition::wakeOne() {
    pthread_cond_signal(&_impl->c);
    return true;
}

bool IWaitCondition::wakeAll() {
    pthread_cond_broadcast(&_impl->c);
    return true;
}

namespace {
// What one run shares with its thread. Owned jointly, because the object may be
// deleted as soon as run() has made its last access, while the entry function
// still has to mark the run as ended.
struct RunState {
    std::atomic<bool> done{false};
    // run() waits until start() has recorded the thread: a run that deletes its
    // object must find the record complete, and start() must be done with the
    // object before run() can delete it.
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;  // guarded by gate
};
struct EntryArg {
    IThread* self;
    std::shared_ptr<RunState> state;
};
// The run the calling thread executes, if any: tells a thread itself apart
// without reading the handle the creating thread is still storing.
thread_local const RunState* _currentRun = nullptr;
void* threadEntry(void* p) {
    std::unique_ptr<EntryArg> arg(static_cast<EntryArg*>(p));
    {
        std::unique_lock<std::mutex> lock(arg->state->gate);
        arg->state->opened.wait(lock, [&] { return arg->state->open; });
    }
    _currentRun = arg->state.get();
    arg->self->run();
    // From here on only the shared state is touched, never the object.
    arg->state->done.store(true);
    return nullptr;
}
}  // namespace

struct IThread::Impl {
    pthread_t handle{};
    bool started = false;  // a thread was created and not yet joined or detached
    std::shared_ptr<RunState> state;
};

IThread::IThread() : _impl(new Impl) {}

IThread::~IThread() {
    // Neither stops nor joins; the system releases the thread when it ends.
    if (_impl->started) pthread_detach(_impl->handle);
}

void IThread::start() {
    if (_impl->started) {
        // A handle from an earlier run is replaced: reap it (at once when that
        // run has ended), so that no thread is left unjoinable.
        if (_impl->state->done.load() && !isCurrentThread())
            pthread_join(_impl->handle, nullptr);
        else
            pthread_detach(_impl->handle);
        _impl->started = false;
    }
    // Stored before the thread exists, so that run() sees it at once.
    std::shared_ptr<RunState> state = std::make_shared<RunState>();
    _impl->state = state;
    auto* arg = new EntryArg{this, state};
    int rc = pthread_create(&_impl->handle, nullptr, threadEntry, arg);
    if (rc != 0) {
        delete arg;
        _impl->state.reset();
        fprintf(stderr, "pthread_create: %s\n", strerror(rc));
        fflush(stderr);
        return;
    }
    _impl->started = true;
    // The last access to the object: from here on run() may delete it.
    {
        std::lock_guard<std::mutex> lock(state->gate);
        state->open = true;
    }
    state->opened.notify_one();
}

void IThread::wait() {
    if (isCurrentThread() || !_impl->started) return;  // never join oneself
    pthread_join(_impl->handle, nullptr);
    _impl->started = false;  // the run's state stays: finished() remains true
}

bool IThread::finished() {
    // A flag set by the entry function, instead of probing a thread id that may
    // already have been reaped and reused.
    return !_impl->state || _impl->state->done.load();
}

bool IThread::isCurrentThread() const {
    return _impl->state && _impl->state.get() == _currentRun;
}

void IThread::sleep(unsigned long ms) {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(ms / 1000);
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

long IThread::identify() {
    return static_cast<long>(pthread_self());
}

int IThread::getCpuCount() {
    static std::atomic<int> count{0};
    int c = count.load();
    if (c != 0) return c;
    FILE* f = fopen("/proc/cpuinfo", "r");
    if (!f) return 0;
    char line[256];
    int n = 0;
    bool atLineStart = true;
    while (fgets(line, sizeof line, f)) {
        if (atLineStart && strncmp(line, "processor", 9) == 0) ++n;
        atLineStart = strchr(line, '\n') != nullptr;
    }
    fclose(f);
    count.store(n);
    return n;
}

unsigned IThread::timestampOf(long long seconds, long microseconds) {
    return static_cast<unsigned>((seconds % 2000000LL) * 1000LL + microseconds / 1000);
}

unsigned IThread::getTimestamp() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return timestampOf(tv.tv_sec, tv.tv_usec);
}

double IThread::monotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

void CyclicThread::run() {
    while (running.load()) {
        if (step) step(this);
    }
}

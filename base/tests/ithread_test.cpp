#include "base/ithread.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/testkit/wait.h"

namespace {

using testkit::waitUntil;

// A flag that one thread raises and another waits for, with a deadline.
class Flag {
public:
    void raise() {
        IMutexLocker lock(_m);
        _set = true;
        _c.wakeAll();
    }
    bool waitFor(int ms) {
        const double deadline = IThread::monotonicMs() + ms;
        IMutexLocker lock(_m);
        while (!_set) {
            const int left = static_cast<int>(deadline - IThread::monotonicMs());
            if (left <= 0) return false;
            _c.wait(&_m, left);
        }
        return true;
    }
    bool isSet() {
        IMutexLocker lock(_m);
        return _set;
    }

private:
    IMutex _m;
    IWaitCondition _c;
    bool _set = false;  // guarded by _m
};

class FnThread : public IThread {
public:
    explicit FnThread(std::function<void()> fn) : _fn(std::move(fn)) {}
    void run() override { _fn(); }

private:
    std::function<void()> _fn;
};

// Whether the kernel still lists the thread tid of this process.
bool threadAlive(int tid) {
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    return access(task.c_str(), F_OK) == 0;
}

TEST(IMutex, RecursiveLockKeepsOthersOutUntilFullyReleased) {
    IMutex m;
    m.lock();
    m.lock();  // the owner may lock again
    Flag got;
    FnThread other([&] {
        m.lock();
        got.raise();
        m.unlock();
    });
    other.start();
    m.unlock();
    EXPECT_FALSE(got.waitFor(50)) << "one unlock of two released the mutex";
    m.unlock();
    EXPECT_TRUE(got.waitFor(5000));
    other.wait();
}

TEST(IWaitCondition, ZeroTimeOutReturnsFalseAtOnce) {
    IMutex m;
    IWaitCondition c;
    m.lock();
    const double t0 = IThread::monotonicMs();
    EXPECT_FALSE(c.wait(&m, 0));
    EXPECT_LT(IThread::monotonicMs() - t0, 1000);
    m.unlock();
}

TEST(IWaitCondition, TimeOutRunsItsLengthAndReturnsFalse) {
    IMutex m;
    IWaitCondition c;
    m.lock();
    const double t0 = IThread::monotonicMs();
    EXPECT_FALSE(c.wait(&m, 60));
    EXPECT_GE(IThread::monotonicMs() - t0, 59);
    m.unlock();
}

TEST(IWaitCondition, WakeOneBeforeAnyWaiterIsLost) {
    IMutex m;
    IWaitCondition c;
    EXPECT_TRUE(c.wakeOne());
    m.lock();
    EXPECT_FALSE(c.wait(&m, 20));
    m.unlock();
    c.wakeOne();
    EXPECT_FALSE(c.wait(20));  // the private-mutex form loses it too
}

TEST(IWaitCondition, EndlessWaitReturnsTrueWhenWokenAndReleasesTheMutexMeanwhile) {
    IMutex m;
    IWaitCondition c;
    bool ready = false;  // guarded by m
    FnThread waker([&] {
        m.lock();  // only possible while the waiter is inside wait()
        ready = true;
        c.wakeOne();
        m.unlock();
    });
    m.lock();
    waker.start();
    while (!ready) EXPECT_TRUE(c.wait(&m, -1));
    m.unlock();
    waker.wait();
}

TEST(IWaitCondition, PrivateMutexWaitTimesOut) {
    IWaitCondition c;
    const double t0 = IThread::monotonicMs();
    EXPECT_FALSE(c.wait(30));
    EXPECT_GE(IThread::monotonicMs() - t0, 29);
}

TEST(IWaitCondition, WakeAllWakesEveryWaiter) {
    IMutex m;
    IWaitCondition c;
    int waiting = 0;  // guarded by m
    bool go = false;  // guarded by m
    int woken = 0;    // guarded by m
    IWaitCondition arrived;
    std::vector<std::unique_ptr<FnThread>> threads;
    for (int i = 0; i < 3; ++i) {
        threads.push_back(std::make_unique<FnThread>([&] {
            m.lock();
            ++waiting;
            arrived.wakeOne();
            while (!go) c.wait(&m, -1);
            ++woken;
            m.unlock();
        }));
        threads.back()->start();
    }
    m.lock();
    while (waiting < 3) ASSERT_TRUE(arrived.wait(&m, 5000) || waiting == 3);
    go = true;
    c.wakeAll();
    m.unlock();
    for (auto& t : threads) t->wait();
    EXPECT_EQ(3, woken);
}

TEST(IThread, FinishedBeforeStartWhileRunningAndAfterEnd) {
    Flag gate;
    Flag running;
    FnThread t([&] {
        running.raise();
        gate.waitFor(5000);
    });
    EXPECT_TRUE(t.finished());
    t.start();
    ASSERT_TRUE(running.waitFor(5000));
    EXPECT_FALSE(t.finished());
    gate.raise();
    // Seen as ended without a join as well.
    EXPECT_TRUE(waitUntil([&] { return t.finished(); }));
    t.wait();
    EXPECT_TRUE(t.finished());
}

TEST(IThread, WaitReturnsAtOnceWhenNeverStarted) {
    FnThread t([] {});
    t.wait();
    EXPECT_TRUE(t.finished());
    EXPECT_FALSE(t.isCurrentThread());
}

TEST(IThread, CanBeStartedAgainAfterARunHasEnded) {
    std::atomic<int> runs{0};
    FnThread t([&] { ++runs; });
    t.start();
    t.wait();
    t.start();
    t.wait();
    EXPECT_EQ(2, runs.load());
    // Started again without a join in between: the ended run is reaped.
    t.start();
    EXPECT_TRUE(waitUntil([&] { return t.finished(); }));
    t.start();
    t.wait();
    EXPECT_EQ(4, runs.load());
}

TEST(IThread, KnowsItsOwnThread) {
    std::atomic<bool> inside{false};
    std::atomic<long> id{0};
    FnThread* self = nullptr;
    FnThread t([&] {
        inside = self->isCurrentThread();
        id = IThread::identify();
    });
    self = &t;
    t.start();
    t.wait();
    EXPECT_TRUE(inside.load());
    EXPECT_FALSE(t.isCurrentThread());
    EXPECT_NE(IThread::identify(), id.load());
    EXPECT_EQ(IThread::identify(), IThread::identify());
}

TEST(IThread, WaitFromInsideRunDoesNotDeadlock) {
    FnThread* self = nullptr;
    FnThread t([&] { self->wait(); });
    self = &t;
    t.start();
    t.wait();
    EXPECT_TRUE(t.finished());
}

Flag doneWithObject;
Flag releaseRun;

TEST(IThread, ObjectMayBeDeletedOnceRunHasMadeItsLastAccess) {
    static std::atomic<int> tid{0};
    class LastAccess : public IThread {
    public:
        void run() override {
            tid = static_cast<int>(syscall(SYS_gettid));
            const int copy = value;  // the last access to the object
            (void)copy;
            doneWithObject.raise();
            releaseRun.waitFor(5000);
        }
        int value = 1;
    };
    auto* t = new LastAccess;
    t->start();
    ASSERT_TRUE(doneWithObject.waitFor(5000));
    delete t;  // the thread still runs; the end of its entry must not touch the object
    releaseRun.raise();
    // The thread is detached: it is gone when the kernel no longer lists it, so
    // it can no longer use the flags when they are destroyed at exit. (A count
    // of all threads can drop early, when another thread's exit lags behind.)
    EXPECT_TRUE(waitUntil([&] { return !threadAlive(tid.load()); }));
    // Taking the flag's lock once more orders the thread's last use of the flag
    // before the flag's destruction at exit.
    EXPECT_TRUE(releaseRun.isSet());
}

TEST(IThread, RunMayDeleteItsOwnObjectAtOnce) {
    // start() must be done with the object before the run can delete it; the
    // sanitizer runs see any access after that.
    class SelfDeleting : public IThread {
    public:
        explicit SelfDeleting(std::atomic<int>* ended) : _ended(ended) {}
        void run() override {
            std::atomic<int>* ended = _ended;
            delete this;
            ++*ended;
        }

    private:
        std::atomic<int>* _ended;
    };
    std::atomic<int> ended{0};
    constexpr int RUNS = 50;
    for (int i = 0; i < RUNS; ++i) (new SelfDeleting(&ended))->start();
    EXPECT_TRUE(waitUntil([&] { return ended.load() == RUNS; }));
}

void countSteps(CyclicThread* t) {
    auto* n = static_cast<std::atomic<int>*>(t->context);
    if (++*n == 5) t->running = false;
}

TEST(CyclicThread, StepsUntilTheFlagIsCleared) {
    std::atomic<int> steps{0};
    CyclicThread t(countSteps, &steps);
    t.running = true;
    t.start();
    t.wait();
    EXPECT_EQ(5, steps.load());
}

TEST(CyclicThread, ReturnsAtOnceWhenNotRunningAtStart) {
    std::atomic<int> steps{0};
    CyclicThread t(countSteps, &steps);
    t.start();
    t.wait();
    EXPECT_EQ(0, steps.load());
}

TEST(CyclicThread, OwnerStopsItAfterTheCurrentStep) {
    std::atomic<int> steps{0};
    CyclicThread t([](CyclicThread* self) { ++*static_cast<std::atomic<int>*>(self->context); },
                   &steps);
    t.running = true;
    t.start();
    EXPECT_TRUE(waitUntil([&] { return steps.load() > 3; }));
    t.running = false;
    t.wait();
    const int seen = steps.load();
    EXPECT_GT(seen, 3);
    EXPECT_TRUE(t.finished());
}

TEST(IThreadClock, TimestampWrapsEveryTwoMillionSeconds) {
    EXPECT_EQ(1999999999u, IThread::timestampOf(1999999, 999000));
    EXPECT_EQ(0u, IThread::timestampOf(2000000, 0));
    EXPECT_EQ(1234u, IThread::timestampOf(4000001, 234999));
    const unsigned now = IThread::getTimestamp();
    EXPECT_LE(now, 1999999999u);
}

TEST(IThreadClock, SleepLastsAtLeastItsLength) {
    const double t0 = IThread::monotonicMs();
    IThread::sleep(20);
    EXPECT_GE(IThread::monotonicMs() - t0, 19);
}

TEST(IThreadClock, CpuCountIsCountedOnceAndKept) {
    const int n = IThread::getCpuCount();
    EXPECT_GE(n, 1);
    EXPECT_EQ(n, IThread::getCpuCount());
}

}  // namespace

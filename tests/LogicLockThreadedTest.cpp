// The logic lock on a loaded machine: a holder of normal priority, preempted
// by other work while it holds the lock, runs on at the waiting tick's
// realtime priority until it lets go.
#include "logic/LogicLock.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

long long ThreadCpuUs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (long long) ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

bool PinTo(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof(set), &set) == 0;
}

bool Realtime(int priority)
{
    sched_param param {};
    param.sched_priority = priority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

std::vector<int> AllowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set))
                cpus.push_back(c);
    return cpus;
}
} // namespace

// On one processor: a normal thread holds the logic lock for 20 ms of work;
// a realtime busy loop (of a priority below the tick's) takes the processor
// from it; then a realtime waiter, standing for the tick, asks for the lock.
// The holder runs at the waiter's priority, above the busy loop, finishes its
// work and lets go: the wait is the holder's work, not the busy loop's three
// seconds. (Skipped where the system grants no realtime scheduling: there
// the tick competes at normal priority and nothing can be promised.)
TEST(LogicLockThreaded, APreemptedHolderRunsOnWhileTheRealtimeTickWaits)
{
    const auto cpus = AllowedCpus();
    if (cpus.size() < 2)
        GTEST_SKIP() << "needs two processors";
    {
        std::atomic<bool> granted { false };
        std::thread([&] { granted = Realtime(sched_get_priority_min(SCHED_FIFO)); }).join();
        if (!granted)
            GTEST_SKIP() << "the system grants no realtime scheduling here";
    }
    const int shared = cpus[0], own = cpus[1];
    cpu_set_t before;
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof(before), &before), 0);
    ASSERT_TRUE(PinTo(own));   // this thread stays clear of the busy loop

    const int lo = sched_get_priority_min(SCHED_FIFO), hi = sched_get_priority_max(SCHED_FIFO);
    std::atomic<bool> held { false }, hogRunning { false }, stop { false };
    std::atomic<long long> waitedUs { -1 };

    std::thread holder([&] {
        PinTo(shared);
        LOGIC_LOCK;
        held = true;
        const long long start = ThreadCpuUs();
        while (ThreadCpuUs() - start < 20000)
        {
        }
    });
    while (!held.load())
        std::this_thread::yield();

    std::thread hog([&] {
        PinTo(shared);
        Realtime(lo + (hi - lo) / 4);
        hogRunning = true;
        const auto end = Clock::now() + std::chrono::seconds(3);
        while (!stop.load() && Clock::now() < end)
        {
        }
    });
    while (!hogRunning.load())
        std::this_thread::yield();

    std::thread tick([&] {
        PinTo(shared);
        Realtime(lo + (hi - lo) / 2);
        const auto t0 = Clock::now();
        {
            LOGIC_LOCK;
            waitedUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
        }
        stop = true;
    });
    tick.join();
    hog.join();
    holder.join();
    pthread_setaffinity_np(pthread_self(), sizeof(before), &before);

    EXPECT_TRUE(logicMutex().inheritsPriority());
    // The holder's 20 ms of work and the scheduler's switches; without
    // inheritance the busy loop keeps the holder off for up to three seconds.
    EXPECT_LT(waitedUs.load(), 500000) << "the tick waited " << waitedUs.load() << " us";
    std::printf("the tick waited %lld us for the lock\n", waitedUs.load());
}

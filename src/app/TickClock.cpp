#include "app/TickClock.h"
#include "logic/Logic.h"
#include <chrono>
#include <pthread.h>
#include <sys/prctl.h>

// ---------------------------------------------------------------------------
// The monotonic clock

double MonotonicTickTime::now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void MonotonicTickTime::waitUntil(double deadline)
{
    // One wait: the caller looks at the time again.
    std::lock_guard<PriorityMutex> lock(mutex);
    if (!interrupted)
        wakeUp.waitUntil(mutex, deadline);
}

void MonotonicTickTime::interrupt()
{
    {
        std::lock_guard<PriorityMutex> lock(mutex);
        interrupted = true;
    }
    wakeUp.notifyAll();
}

void MonotonicTickTime::rearm()
{
    std::lock_guard<PriorityMutex> lock(mutex);
    interrupted = false;
}

// ---------------------------------------------------------------------------
// The tick thread

class TickClock::Thread : public juce::Thread
{
public:
    explicit Thread(TickClock& c) : juce::Thread(TickClock::threadName), clock(c) {}
    void run() override { clock.Run(); }

private:
    TickClock& clock;
};

TickClock::TickClock() : ownTime(std::make_unique<MonotonicTickTime>()), time(*ownTime) {}

TickClock::TickClock(TickTimeSource& timeSource) : time(timeSource) {}

TickClock::~TickClock()
{
    stopTicking();
}

void TickClock::start(double startTimeSec)
{
    jassert(!isTicking());
    startTime = startTimeSec;
    next = 1.0;
}

bool TickClock::startTicking()
{
    if (isTicking())
        return true;
    thread.reset();
    stopRequested = false;
    policy = -1;
    time.rearm();
    thread = std::make_unique<Thread>(*this);

    juce::Thread::RealtimeOptions realtime;
    realtime.priority = 8;   // of 10: above the audio callbacks' default
    if (startRealtime && startRealtime(*thread, realtime))
        return true;
    if (!thread->startThread(juce::Thread::Priority::highest))
    {
        thread.reset();
        return false;
    }
    if (log)
        log("Tick clock: realtime scheduling refused, running as a normal thread");
    return true;
}

void TickClock::stopTicking()
{
    if (thread == nullptr)
        return;
    stopRequested = true;
    time.interrupt();
    if (juce::Thread::getCurrentThread() == thread.get())
        return;   // the thread cannot wait for itself; it ends after this tick
    thread->stopThread(-1);
    thread.reset();
}

bool TickClock::isTicking() const
{
    return thread != nullptr && thread->isThreadRunning();
}

void TickClock::Run()
{
    // Wake at the deadline, not up to the default 50 us timer slack after it
    // (realtime threads have no slack anyway).
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    int pol = 0;
    sched_param param {};
    if (pthread_getschedparam(pthread_self(), &pol, &param) == 0)
    {
        priority = param.sched_priority;
        policy = pol;
    }

    while (!stopRequested.load())
    {
        const double due = startTime + next;
        if (time.now() < due)
        {
            time.waitUntil(due);
            continue;   // look at the stop request and the time again
        }
        RunTick();
    }
}

void TickClock::RunTick()
{
    double tb, tempo;
    {
        LOGIC_LOCK;
        if (onTick)
            onTick();
        else
            TickProc();
        // Read after the tick: a tempo change applies from the next period on.
        tb = timebase > 0 ? (double) timebase : 24.0;
        tempo = bpm > 0 ? (double) bpm : 1.0;
    }
    next += 60.0 / (tb * tempo);
    ticks.fetch_add(1);
}

// The tick clock: a thread of its own that sleeps until the grid time of the
// next tick (an absolute deadline on the monotonic clock), runs one tick, and
// advances the grid by exactly one period of 60 / (timebase x bpm) seconds,
// read after the tick. The grid is anchored one second after the start time
// and runs whether or not the sequencer plays. Because the grid advances by
// exact periods, wake-up jitter never becomes drift; ticks missed during a
// stall run one after another until the grid has caught up; a tick never
// runs before its grid time, and at most one runs at a time.
#pragma once

#include "shared/PriorityMutex.h"
#include <juce_core/juce_core.h>
#include <atomic>
#include <functional>
#include <memory>

// Where the tick thread reads the time and waits. The real one is the
// monotonic clock; tests step a clock of their own.
class TickTimeSource
{
public:
    virtual ~TickTimeSource() = default;
    // Seconds on a clock that never goes back.
    virtual double now() = 0;
    // Returns once now() has reached the deadline, or at once while
    // interrupted. May return early: the caller looks at the time again.
    virtual void waitUntil(double deadline) = 0;
    // Ends a wait in progress and every later one, until rearm().
    virtual void interrupt() = 0;
    virtual void rearm() = 0;
};

// The monotonic clock (the one the high-resolution counter reads), waited on
// with an absolute deadline. The tick waits under a lock it shares with the
// message thread (interrupt, rearm): it inherits priority.
class MonotonicTickTime : public TickTimeSource
{
public:
    double now() override;
    void waitUntil(double deadline) override;
    void interrupt() override;
    void rearm() override;

private:
    PriorityMutex mutex;
    PriorityCondition wakeUp;
    bool interrupted = false;
};

class TickClock
{
public:
    // On the monotonic clock, or on the given one (which must outlive this).
    TickClock();
    explicit TickClock(TickTimeSource& timeSource);
    // Stops the thread.
    ~TickClock();

    // Anchors the grid: the first tick falls one second after startTimeSec
    // (seconds on the clock's time source). Only while the thread is stopped.
    void start(double startTimeSec);

    // Starts the thread "Zelto tick" with realtime scheduling; where the
    // system refuses it, as a normal thread of high priority, said once in
    // the log. Returns false only when no thread could be started.
    bool startTicking();
    // Wakes the thread and waits, without a time limit, until it has ended
    // (from the thread itself it only asks it to end). No tick runs after.
    void stopTicking();
    bool isTicking() const;

    // The time source's clock, in seconds.
    double now() { return time.now(); }

    // The scheduling the thread got (SCHED_RR, SCHED_OTHER...; -1 before it
    // ran) and its priority.
    int schedulingPolicy() const { return policy.load(); }
    int schedulingPriority() const { return priority.load(); }
    // Ticks run since the clock was made.
    long tickCount() const { return ticks.load(); }

    double startTime = 0.0;
    // The time of the next tick in seconds after startTime; only the tick
    // thread touches it while it runs (read it from onTick or once stopped).
    double next = 1.0;
    // What a tick runs (the logic's tick procedure unless replaced); called
    // with the logic lock held.
    std::function<void()> onTick;
    // How the thread asks for realtime scheduling, and where the refusal is
    // said (tests replace both).
    std::function<bool(juce::Thread&, const juce::Thread::RealtimeOptions&)> startRealtime =
        [](juce::Thread& t, const juce::Thread::RealtimeOptions& o) { return t.startRealtimeThread(o); };
    std::function<void(const juce::String&)> log = [](const juce::String& text) { juce::Logger::writeToLog(text); };

    // The name the thread runs under (at most 15 characters on Linux).
    static constexpr const char* threadName = "Zelto tick";

private:
    class Thread;
    void Run();
    void RunTick();

    std::unique_ptr<MonotonicTickTime> ownTime;
    TickTimeSource& time;
    std::unique_ptr<Thread> thread;
    std::atomic<bool> stopRequested { false };
    std::atomic<int> policy { -1 };
    std::atomic<int> priority { 0 };
    std::atomic<long> ticks { 0 };
};

// Measures the tick clock on its real thread: every tick's error against the
// ideal grid (min, median, p99, p99.9, max), the ticks more than 1 ms late,
// the drift at the end, and the scheduling the thread got.
// Usage: zelto_ticktiming [seconds=30] [bpm=120] [timebase=48]
#include "app/TickClock.h"
#include "logic/Logic.h"
#include <juce_events/juce_events.h>
#include <algorithm>
#include <cstdio>
#include <sched.h>
#include <vector>

namespace
{
const char* PolicyName(int policy)
{
    switch (policy)
    {
        case SCHED_OTHER: return "SCHED_OTHER";
        case SCHED_FIFO: return "SCHED_FIFO";
        case SCHED_RR: return "SCHED_RR";
        case SCHED_BATCH: return "SCHED_BATCH";
        case SCHED_IDLE: return "SCHED_IDLE";
        default: return "unknown";
    }
}
} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? atof(argv[1]) : 30.0;
    const int tempo = argc > 2 ? atoi(argv[2]) : 120;
    const int tb = argc > 3 ? atoi(argv[3]) : 48;
    if (seconds <= 0.0 || tempo < 1 || tempo > 65535 || tb < 24 || tb > 65535)
    {
        std::fprintf(stderr, "usage: %s [seconds > 0] [bpm 1..65535] [timebase 24..65535]\n", argv[0]);
        return 2;
    }
    {
        LOGIC_LOCK;
        bpm = (u16) tempo;
        timebase = (u16) tb;
    }
    const double period = 60.0 / ((double) tb * tempo);

    TickClock clock;
    // Times are kept without allocating on the tick thread.
    std::vector<double> tickTimes((size_t) ((seconds + 2.0) / period) + 16);
    size_t count = 0;
    clock.onTick = [&] {
        if (count < tickTimes.size())
            tickTimes[count++] = clock.now() - clock.startTime;
        TickProc();
    };
    clock.start(clock.now());
    if (!clock.startTicking())
    {
        std::printf("the tick thread did not start\n");
        return 1;
    }
    juce::Thread::sleep((int) ((seconds + 1.0) * 1000.0));
    const int policy = clock.schedulingPolicy();
    const int priority = clock.schedulingPriority();
    clock.stopTicking();

    if (count == 0)
    {
        std::printf("no ticks\n");
        return 1;
    }
    std::vector<double> errors(count);
    int late = 0;
    for (size_t k = 0; k < count; ++k)
    {
        errors[k] = (tickTimes[k] - (1.0 + (double) k * period)) * 1000.0;
        if (errors[k] > 1.0)
            ++late;
    }
    const double drift = errors.back();
    auto sorted = errors;
    std::sort(sorted.begin(), sorted.end());
    auto pct = [&](double p) { return sorted[std::min(sorted.size() - 1, (size_t) (p * (double) sorted.size()))]; };
    std::printf("ticks %zu over %.1f s at %d bpm, timebase %d (period %.4f ms, %.1f ticks/s)\n", count, seconds, tempo,
                tb, period * 1000.0, 1.0 / period);
    std::printf("error ms: min %.3f median %.3f p99 %.3f p99.9 %.3f max %.3f\n", sorted.front(), pct(0.5), pct(0.99),
                pct(0.999), sorted.back());
    std::printf("late > 1 ms: %d of %zu; drift at end %.3f ms\n", late, count, drift);
    std::printf("scheduling: %s priority %d\n", PolicyName(policy), priority);
    return 0;
}

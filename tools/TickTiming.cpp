// Measures the tick clock on the real 1 ms timer thread: every tick's error
// against the ideal grid (median, p99, max) and the drift at the end.
// Usage: zelto_ticktiming [seconds=30] [bpm=120] [timebase=48]
#include "app/TickClock.h"
#include "logic/Logic.h"
#include <juce_events/juce_events.h>
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace
{
class Clock : public juce::HighResolutionTimer
{
public:
    TickClock tick;
    std::vector<double> tickTimes;   // seconds after start
    std::mutex lock;
    void hiResTimerCallback() override
    {
        const double now = juce::Time::getMillisecondCounterHiRes() * 0.001;
        if (tick.callback())
        {
            std::lock_guard<std::mutex> g(lock);
            tickTimes.push_back(now - tick.startTime);
        }
    }
};
} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? atof(argv[1]) : 30.0;
    bpm = (u16) (argc > 2 ? atoi(argv[2]) : 120);
    timebase = (u16) (argc > 3 ? atoi(argv[3]) : 48);
    const double period = 60.0 / ((double) timebase * bpm);

    Clock clock;
    clock.tick.onTick = [] {};
    clock.tick.start(juce::Time::getMillisecondCounterHiRes() * 0.001);
    clock.startTimer(1);
    juce::Thread::sleep((int) ((seconds + 1.0) * 1000.0));
    clock.stopTimer();

    std::vector<double> errors;
    {
        std::lock_guard<std::mutex> g(clock.lock);
        for (size_t k = 0; k < clock.tickTimes.size(); ++k)
            errors.push_back((clock.tickTimes[k] - (1.0 + (double) k * period)) * 1000.0);
    }
    if (errors.empty())
    {
        std::printf("no ticks\n");
        return 1;
    }
    const double drift = errors.back();
    auto sorted = errors;
    std::sort(sorted.begin(), sorted.end());
    auto pct = [&](double p) { return sorted[std::min(sorted.size() - 1, (size_t) (p * (double) sorted.size()))]; };
    std::printf("ticks %zu over %.1f s at %d bpm, timebase %d (period %.3f ms)\n", errors.size(), seconds, (int) bpm,
                (int) timebase, period * 1000.0);
    std::printf("error ms: min %.3f median %.3f p99 %.3f max %.3f; drift at end %.3f ms\n", sorted.front(), pct(0.5),
                pct(0.99), sorted.back(), drift);
    return 0;
}

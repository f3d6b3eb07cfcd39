// The tick clock's thread on a clock the test steps by hand (the grid rule:
// anchoring, exact periods, tempo changes, catch-up, full rate, stopping),
// and on the real monotonic clock (counts only, never timing figures).
#include "TestSupport.h"
#include "app/MainComponent.h"
#include "app/TickClock.h"
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <pthread.h>
#include <random>
#include <sched.h>
#include <thread>

namespace
{
// A clock the test moves by hand. A wait of the tick thread ends when the
// time reaches its deadline; advanceTo returns once the thread has run every
// tick due by then and waits for a later one.
class SteppedTime : public TickTimeSource
{
public:
    double now() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return t;
    }
    void waitUntil(double deadline) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (interrupted || t >= deadline)
            return;
        waitingFor = deadline;
        waiting = true;
        changed.notify_all();
        changed.wait(lock, [&] { return interrupted || t >= deadline; });
        waiting = false;
    }
    void interrupt() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        interrupted = true;
        changed.notify_all();
    }
    void rearm() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        interrupted = false;
    }
    // Moves the time (from the tick thread too: a tick that takes long).
    void set(double s)
    {
        std::lock_guard<std::mutex> lock(mutex);
        t = s;
        changed.notify_all();
    }
    // Moves the time and waits until the thread is idle again; false when it
    // did not settle within ten seconds.
    bool advanceTo(double s)
    {
        std::unique_lock<std::mutex> lock(mutex);
        t = s;
        changed.notify_all();
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return waiting && waitingFor > t; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    double t = 0.0;
    double waitingFor = 0.0;
    bool waiting = false;
    bool interrupted = false;
};

constexpr double START = 5.0;

int ThreadsNamed(const std::string& name)
{
    int n = 0;
    for (const auto& task : juce::File("/proc/self/task").findChildFiles(juce::File::findDirectories, false))
        if (task.getChildFile("comm").loadFileAsString().trim().toStdString() == name)
            ++n;
    return n;
}

bool Eventually(const std::function<bool()>& condition)
{
    for (int i = 0; i < 500; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

double Period(int tb, int tempo) { return 60.0 / ((double) tb * tempo); }

// The clock's thread running on a stepped clock anchored at START; every
// tick records its grid time and the time it ran (seconds after START).
struct SteppedClock
{
    LogicRig rig { false };
    SteppedTime time;
    TickClock clock { time };
    std::vector<double> grid, ranAt;

    SteppedClock(int tb, int tempo)
    {
        {
            LOGIC_LOCK;
            timebase = (u16) tb;
            bpm = (u16) tempo;
        }
        grid.reserve(110000);
        ranAt.reserve(110000);
        clock.onTick = [this] {
            grid.push_back(clock.next);
            ranAt.push_back(time.now() - START);
        };
        time.set(START);
        clock.start(START);
        EXPECT_TRUE(clock.startTicking());
        EXPECT_TRUE(time.advanceTo(START));
    }
    ~SteppedClock() { clock.stopTicking(); }
    bool at(double secondsAfterStart) { return time.advanceTo(START + secondsAfterStart); }
    size_t ticks() const { return grid.size(); }
};
} // namespace

TEST(TickClock, NoTickBeforeOneSecondThenEachAtItsGridTimeNeverBefore)
{
    SteppedClock c(48, 120);
    ASSERT_TRUE(c.at(0.5));
    ASSERT_TRUE(c.at(0.9999999));
    EXPECT_EQ(c.ticks(), 0u);
    ASSERT_TRUE(c.at(1.0));
    ASSERT_EQ(c.ticks(), 1u);
    EXPECT_EQ(c.ranAt[0], 1.0);

    // Woken every millisecond: each tick runs on the first wake-up at or
    // after its grid time, never before it.
    const double p = Period(48, 120);
    for (int ms = 1001; ms < 2000; ++ms)
        ASSERT_TRUE(c.at(ms * 0.001));
    ASSERT_EQ(c.ticks(), 96u);
    for (size_t k = 0; k < c.ticks(); ++k)
    {
        EXPECT_NEAR(c.grid[k], 1.0 + (double) k * p, 1e-12) << k;
        EXPECT_GE(c.ranAt[k], c.grid[k] - 1e-12) << k;
        EXPECT_LT(c.ranAt[k], c.grid[k] + 0.001 + 1e-9) << k;
    }
}

// Ticks in the second after the first: the clock keeps up with the tempo at
// every rate, beyond a thousand ticks a second too.
struct RateCase
{
    int tb, tempo;
    size_t perSecond;
};

std::string RateName(const testing::TestParamInfo<RateCase>& info)
{
    return "Tb" + std::to_string(info.param.tb) + "Bpm" + std::to_string(info.param.tempo);
}

class TickClockRate : public testing::TestWithParam<RateCase>
{
};

TEST_P(TickClockRate, PlaysAtTheSetTempo)
{
    const RateCase& r = GetParam();
    SteppedClock c(r.tb, r.tempo);
    for (int ms = 1000; ms < 2000; ++ms)
        ASSERT_TRUE(c.at(ms * 0.001 + 0.0005));
    ASSERT_TRUE(c.at(2.0 - Period(r.tb, r.tempo) / 2.0));
    EXPECT_EQ(c.ticks(), r.perSecond);
}
INSTANTIATE_TEST_SUITE_P(Cases, TickClockRate,
                         testing::Values(RateCase { 48, 120, 96 }, RateCase { 24, 30, 12 },
                                         RateCase { 960, 120, 1920 },  // the MIDI clock at full speed too
                                         RateCase { 960, 300, 4800 }, RateCase { 480, 126, 1008 }),
                         RateName);

// 100,000 ticks woken at irregular times, from well inside a period to
// several periods late: every tick lies on the exact grid (no drift), and
// none runs before its grid time.
class TickClockNoDrift : public testing::TestWithParam<RateCase>
{
};

TEST_P(TickClockNoDrift, OverAHundredThousandTicks)
{
    const RateCase& r = GetParam();
    SteppedClock c(r.tb, r.tempo);
    const double p = Period(r.tb, r.tempo);
    const double end = 1.0 + (100000.0 - 0.5) * p;
    std::mt19937 random(26);
    std::uniform_real_distribution<double> step(0.05 * p, 8.0 * p);
    double t = 1.0;
    double longest = 0.0;
    while (t < end)
    {
        const double s = std::min(step(random), end - t);
        longest = std::max(longest, s);
        t += s;
        ASSERT_TRUE(c.at(t));
    }
    ASSERT_EQ(c.ticks(), 100000u);
    for (size_t k = 0; k < c.ticks(); ++k)
    {
        ASSERT_NEAR(c.grid[k], 1.0 + (double) k * p, 1e-6) << k;
        ASSERT_GE(c.ranAt[k], c.grid[k] - 1e-9) << k;
        ASSERT_LE(c.ranAt[k], c.grid[k] + longest) << k;
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, TickClockNoDrift, testing::Values(RateCase { 48, 120, 96 }, RateCase { 960, 120, 1920 }),
                         RateName);

TEST(TickClock, TempoChangeTakesEffectFromTheNextPeriod)
{
    SteppedClock c(48, 120);
    const double p = Period(48, 120);
    ASSERT_TRUE(c.at(1.0 + 10.5 * p));
    ASSERT_EQ(c.ticks(), 11u);
    // Tap tempo on the message thread while tick 11 is awaited: that tick
    // keeps its time, the periods after it are at the new tempo.
    {
        LOGIC_LOCK;
        bpm = 240;
    }
    ASSERT_TRUE(c.at(1.0 + 11.0 * p + 1e-9));
    ASSERT_EQ(c.ticks(), 12u);
    EXPECT_NEAR(c.grid[11], 1.0 + 11.0 * p, 1e-12);
    ASSERT_TRUE(c.at(1.0 + 11.0 * p + 10.0 * p / 2.0 + 1e-9));
    ASSERT_EQ(c.ticks(), 22u);
    for (size_t k = 12; k < 22; ++k)
        EXPECT_NEAR(c.grid[k] - c.grid[k - 1], p / 2.0, 1e-12) << k;
}

TEST(TickClock, CatchesUpAfterAStallTickByTick)
{
    SteppedClock c(48, 120);
    const double p = Period(48, 120);
    // Nothing woke the clock for four seconds (a slow start-up): every tick of
    // the grid runs, one after another, before the clock waits again.
    ASSERT_TRUE(c.at(4.0 - p / 2.0));
    ASSERT_EQ(c.ticks(), 288u);
    for (size_t k = 0; k < c.ticks(); ++k)
        EXPECT_NEAR(c.grid[k], 1.0 + (double) k * p, 1e-12) << k;

    // A tick that takes a quarter of a second: the ticks due meanwhile run
    // straight after it, on their own grid times, and the grid does not move.
    {
        LOGIC_LOCK;
        c.clock.onTick = [&c, p] {
            c.grid.push_back(c.clock.next);
            if (c.grid.size() == 289)
                c.time.set(START + 1.0 + 288.0 * p + 0.25 - p / 2.0);
        };
    }
    ASSERT_TRUE(c.at(1.0 + 288.0 * p + 1e-9));
    ASSERT_EQ(c.ticks(), 289u + 23u);
    for (size_t k = 288; k < c.ticks(); ++k)
        EXPECT_NEAR(c.grid[k], 1.0 + (double) k * p, 1e-12) << k;
}

TEST(TickClock, RunsTheTickProcedureByDefault)
{
    LogicRig rig;
    SteppedTime time;
    TickClock clock(time);
    {
        LOGIC_LOCK;
        timebase = 24;
        mckMag = 1;
        isSyncEn = 1;
        isReqContinue = 1;
        isPlay = 1;
    }
    rig.clearPorts();
    time.set(START);
    clock.start(START);
    ASSERT_TRUE(clock.startTicking());
    ASSERT_TRUE(time.advanceTo(START + 1.0));
    clock.stopTicking();
    const ByteList sync = rig.sync();
    ASSERT_FALSE(sync.empty());
    EXPECT_EQ(sync.front(), B({ 0xF8 })) << Hex(sync);
}

// Stopping ends the thread however it is cut: while it waits, or in the
// middle of a catch-up (asked from a tick). No tick runs afterwards.
TEST(TickClock, NoTickAfterStop)
{
    {
        SteppedClock c(48, 120);
        ASSERT_TRUE(c.at(2.0));
        c.clock.stopTicking();
        EXPECT_FALSE(c.clock.isTicking());
        const size_t n = c.ticks();
        c.time.set(START + 10.0);
        EXPECT_EQ(c.ticks(), n);
    }
    {
        SteppedClock c(48, 120);
        {
            LOGIC_LOCK;
            c.clock.onTick = [&c] {
                c.grid.push_back(c.clock.next);
                if (c.grid.size() == 10)
                    c.clock.stopTicking();
            };
        }
        c.time.set(START + 4.0);   // 289 ticks due; the stop cuts them short
        EXPECT_TRUE(Eventually([&c] { return !c.clock.isTicking(); }));
        c.clock.stopTicking();
        EXPECT_FALSE(c.clock.isTicking());
        EXPECT_EQ(c.ticks(), 10u);
    }
}

// The thread runs under its own name, realtime where the system allows it;
// refused, it runs as a normal thread and says so once.
TEST(TickClock, RealtimeOrANormalThreadSaidOnce)
{
    for (bool refuse : { false, true })
    {
        SCOPED_TRACE(refuse ? "realtime refused" : "realtime asked");
        std::vector<juce::String> logged;
        std::string name;
        SteppedClock c(48, 120);
        c.clock.stopTicking();
        c.clock.log = [&logged](const juce::String& s) { logged.push_back(s); };
        if (refuse)
            c.clock.startRealtime = [](juce::Thread&, const juce::Thread::RealtimeOptions&) { return false; };
        c.clock.onTick = [&name] {
            char buf[32] = {};
            pthread_getname_np(pthread_self(), buf, sizeof buf);
            name = buf;
        };
        ASSERT_TRUE(c.clock.startTicking());
        ASSERT_TRUE(c.at(1.0));
        EXPECT_EQ(name, "Zelto tick");
        const int policy = c.clock.schedulingPolicy();
        if (refuse)
            EXPECT_EQ(policy, SCHED_OTHER);
        else
            EXPECT_TRUE(policy == SCHED_RR || policy == SCHED_OTHER) << policy;
        // One log line exactly when the thread is not realtime.
        EXPECT_EQ(logged.size(), policy == SCHED_OTHER ? 1u : 0u);
        ASSERT_TRUE(c.at(3.0));
        EXPECT_EQ(logged.size(), policy == SCHED_OTHER ? 1u : 0u);
    }
}

// ---------------------------------------------------------------------------
// The real thread on the monotonic clock: counts only.


TEST(TickClockRealThread, CountsFollowTheGridAndStoppingJoins)
{
    LogicRig rig(false);
    {
        LOGIC_LOCK;
        timebase = 24;
        bpm = 60;   // 24 ticks a second
    }
    const double p = Period(24, 60);
    TickClock clock;
    std::atomic<long> ran { 0 };
    clock.onTick = [&ran] { ran.fetch_add(1); };
    const double anchor = clock.now() - 1.0;   // the first tick is due now
    clock.start(anchor);
    ASSERT_TRUE(clock.startTicking());
    // The thread names itself once it runs: wait for it.
    EXPECT_TRUE(Eventually([] { return ThreadsNamed(TickClock::threadName) == 1; }));
    // Ticks due by a time: one at the anchor's second, then one a period.
    auto dueBy = [&](double t) { return (long) std::floor((t - anchor - 1.0) / p) + 1; };
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    // Never ahead of the grid (a tick never runs before its time)...
    const long n = ran.load();
    const long dueNow = dueBy(clock.now());
    EXPECT_LE(n, dueNow);
    // ...and every tick due then runs, however late a loaded machine lets
    // the thread run (missed ticks are caught up, not dropped).
    EXPECT_TRUE(Eventually([&] { return ran.load() >= dueNow; })) << ran.load() << " ticks, " << dueNow << " due";

    clock.stopTicking();
    EXPECT_FALSE(clock.isTicking());
    const long atStop = ran.load();
    EXPECT_EQ(clock.tickCount(), atStop);
    EXPECT_TRUE(Eventually([] { return ThreadsNamed(TickClock::threadName) == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(ran.load(), atStop);
}

// The application starts the clock when its main component is made and
// ends the thread when it goes.
TEST(TickClockRealThread, MainComponentStartsAndJoinsTheClock)
{
    auto midi = std::make_shared<VirtualMidiBackend>();
    setMidiPortBackend(midi);
    auto mc = std::make_unique<MainComponent>(true);
    EXPECT_TRUE(mc->tickClock.isTicking());
    // The thread names itself once it runs: wait for it.
    EXPECT_TRUE(Eventually([] { return ThreadsNamed(TickClock::threadName) == 1; }));
    // The grid starts one second after the component was made.
    EXPECT_TRUE(Eventually([&] { return mc->tickClock.tickCount() >= 3; }));
    mc.reset();
    EXPECT_TRUE(Eventually([] { return ThreadsNamed(TickClock::threadName) == 0; }));
    setMidiPortBackend(nullptr);
}

// The tick grid with a stepped clock.
#include "TestSupport.h"
#include "app/TickClock.h"

namespace
{
struct GridRig
{
    LogicRig rig { false };
    TickClock clock;
    int ticks = 0;
    GridRig()
    {
        clock.onTick = [this] { ++ticks; };
        rig.nowHiResMs = 5000.0;
        clock.start(5.0);
    }
    // One 1 ms callback at the given time after start.
    bool at(double msAfterStart)
    {
        rig.nowHiResMs = 5000.0 + msAfterStart;
        return clock.callback();
    }
};
} // namespace

TEST(TickClock, NoTickBeforeOneSecondThenFollowsTheGrid)
{
    GridRig g;
    timebase = 48;
    bpm = 120;
    for (int ms = 0; ms < 999; ++ms)
        EXPECT_FALSE(g.at(ms)) << ms;
    EXPECT_TRUE(g.at(999.5));   // up to 0.5 ms early
    EXPECT_EQ(g.ticks, 1);
}

TEST(TickClock, NinetySixTicksASecondAtTimeBase48And120Bpm)
{
    GridRig g;
    timebase = 48;
    bpm = 120;
    for (int ms = 1000; ms < 2000; ++ms)
        g.at(ms);
    EXPECT_EQ(g.ticks, 96);
    // The grid advances by exact periods: no drift after a long run.
    for (int ms = 2000; ms < 61000; ++ms)
        g.at(ms);
    EXPECT_EQ(g.ticks, 96 * 60);
    EXPECT_NEAR(g.clock.next, 61.0, 1e-6);
}

TEST(TickClock, AtMostOneTickPerCallback)
{
    GridRig g;
    timebase = 960;
    bpm = 120;   // 1920 ticks a second: slower than the tempo, never skipped
    for (int ms = 1000; ms < 2000; ++ms)
        g.at(ms);
    EXPECT_EQ(g.ticks, 1000);
}

TEST(TickClock, CatchesUpOneTickPerCallbackAfterAStall)
{
    GridRig g;
    timebase = 48;
    bpm = 120;
    // Nothing ran for the first three seconds: 192 ticks are due by 3.0 s.
    int perCall[5];
    for (int i = 0; i < 5; ++i)
        perCall[i] = g.at(3000.0 + i) ? 1 : 0;
    for (int v : perCall)
        EXPECT_EQ(v, 1);
    for (int ms = 3005; ms < 4000; ++ms)
        g.at(ms);
    // By 4.0 s the schedule has caught up: every tick of the grid ran once.
    EXPECT_EQ(g.ticks, 288);
}

TEST(TickClock, RunsTheTickProcedureByDefault)
{
    LogicRig rig(false);
    TickClock clock;
    clock.start(0.0);
    rig.nowHiResMs = 1000.0;
    EXPECT_TRUE(clock.callback());
}

// The tick clock's real thread playing the sequence while the message thread
// starts and stops it, changes the tempo and starts and stops playback.
#include "TestSupport.h"
#include "app/TickClock.h"
#include <chrono>
#include <thread>

TEST(TickClockThreaded, StartStopAndTempoChangesWhileTheClockRuns)
{
    LogicRig rig;
    {
        LOGIC_LOCK;
        timebase = 960;
        bpm = 300;   // 4800 ticks a second
        isSyncEn = 1;
        mckMag = 40;
    }
    TickClock clock;
    for (int round = 0; round < 8; ++round)
    {
        clock.start(clock.now() - 1.0);   // ticks due from now on
        const long before = clock.tickCount();
        ASSERT_TRUE(clock.startTicking());
        for (int i = 0; i < 40; ++i)
        {
            {
                LOGIC_LOCK;
                bpm = (u16) (60 + (i * 37) % 240);
                if (i % 10 == 0)
                {
                    isReqContinue = 1;
                    isPlay = 1;
                }
                else if (i % 10 == 5)
                {
                    isPlay = 0;
                    for (u8 t = 0; t < NUM_TRACKS; ++t)
                        StepNoteOff(t);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A loaded machine may not have run the thread yet: a tick, then stop.
        for (int i = 0; i < 10000 && clock.tickCount() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        clock.stopTicking();
        EXPECT_FALSE(clock.isTicking());
        const long atStop = clock.tickCount();
        EXPECT_GT(atStop, before) << round;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(clock.tickCount(), atStop) << round;
    }
}

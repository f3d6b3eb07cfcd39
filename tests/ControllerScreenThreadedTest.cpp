// The controller screen against a running tick thread: repaint requests from
// the ticks while the screen window opens, paints and closes again and again,
// and the count of repaints a burst of requests gives.
#include "TestSupport.h"
#include "TestProcesses.h"
#include "app/MainComponent.h"
#include <atomic>
#include <thread>

namespace
{
void Pump(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

class ScreenThreadedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::String why;
        if (!UseTestDisplay(why))
            GTEST_SKIP() << why;
        setMidiPortBackend(midi);
        mc = std::make_unique<MainComponent>(false);
        // Playing: the play position moves over the step pads on every step.
        td[0].noteVal = 5;
        OpeRoot(PAD_PLAY, NONE, PAD_ON);
        OpeRoot(PAD_PLAY, NONE, PAD_OFF);
        ASSERT_EQ(isPlay, 1);
    }
    void TearDown() override
    {
        mc.reset();
        setMidiPortBackend(nullptr);
    }

    std::shared_ptr<VirtualMidiBackend> midi = std::make_shared<VirtualMidiBackend>();
    std::unique_ptr<MainComponent> mc;
};
} // namespace

TEST_F(ScreenThreadedTest, ThreadedTicksRequestRepaintsWhileTheScreenOpensAndCloses)
{
    std::atomic<bool> stop { false };
    std::atomic<int> ticks { 0 };
    std::thread tickThread([&] {
        while (!stop.load())
        {
            TickProc();
            ++ticks;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    for (int round = 0; round < 12; ++round)
    {
        mc->OpenControllerScreen();
        auto* window = mc->controllerScreenWindow.getComponent();
        ASSERT_NE(window, nullptr);
        // Paints read the logic while the ticks write it.
        for (int i = 0; i < 3; ++i)
        {
            Pump(5);
            (void) window->controllerScreen.createComponentSnapshot(window->controllerScreen.getLocalBounds());
        }
        window->closeButtonPressed();
        Pump(2);
    }
    stop = true;
    tickThread.join();
    EXPECT_GT(ticks.load(), 50);
}

// Off until it is made independent of the repaints the running main component
// asks for by itself (blinking): on a slow run one of those lands in the
// window of a burst and is counted as a second repaint.
TEST_F(ScreenThreadedTest, DISABLED_ThreadedBurstOfRequestsGivesOneRepaint)
{
    mc->OpenControllerScreen();
    auto& screen = mc->controllerScreenWindow->controllerScreen;
    Pump(50);
    for (int burst = 0; burst < 5; ++burst)
    {
        const int before = screen.RepaintCount();
        std::thread([] {
            for (int i = 0; i < 40; ++i)
            {
                TickProc();
                seams().requestRepaint();
            }
        }).join();
        // However slow the machine: wait for the repaint, then a while longer
        // for any that should not come.
        for (int waited = 0; waited < 3000 && screen.RepaintCount() == before; waited += 10)
            Pump(10);
        Pump(30);
        EXPECT_EQ(screen.RepaintCount(), before + 1) << "burst " << burst;
    }
}

// The controller screen against a running tick thread: repaint requests from
// the ticks while the screen window opens, paints and closes again and again,
// and the count of repaints a burst of requests gives.
#include "PadRig.h"
#include "TestSupport.h"
#include "TestProcesses.h"
#include "app/MainComponent.h"
#include <atomic>
#include <thread>

namespace
{
class ScreenThreadedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_TEST_DISPLAY();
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

// The repaint path alone, with no main component and its own clocks around:
// the screen counts exactly its own repaints. Each round opens a screen,
// lets a tick thread play and ask for repaints in one burst, counts, and
// closes the screen while the ticks go on asking.
namespace
{
class ScreenBurstThreadedTest : public padrig::PadTest
{
protected:
    std::unique_ptr<ControllerScreen> screen;
    std::unique_ptr<ScreenRepaintRelay> relay;

    void SetUp() override
    {
        PadTest::SetUp();
        relay = std::make_unique<ScreenRepaintRelay>([this] { return screen.get(); });
        seams().requestRepaint = [this] { relay->Request(); };
        sd[0][0].notes[0] = 60;
        td[0].noteVal = 5;
        rig.tap(PAD_PLAY);
        ASSERT_EQ(isPlay, 1);
        // The start's own request is carried before the first round.
        ASSERT_TRUE(PumpPosted());
    }
    void TearDown() override
    {
        seams().requestRepaint = [] {};
        relay.reset();
        screen.reset();
        PadTest::TearDown();
    }
};

template <typename Pred>
void PumpScreenUntil(Pred pred)
{
    for (int waited = 0; waited < 3000 && !pred(); waited += 10)
        Pump(10);
    Pump(30);
}
} // namespace

TEST_F(ScreenBurstThreadedTest, ThreadedBurstOfRequestsGivesOneRepaint)
{
    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE(testing::Message() << "round " << round);
        screen = std::make_unique<ControllerScreen>();
        const int posted = relay->Posted();
        std::thread([] {
            for (int i = 0; i < 40; ++i)
            {
                TickProc();  // asks for a repaint whenever a pad's colour changes
                seams().requestRepaint();
            }
        }).join();
        // The whole burst raised one message to the message thread...
        EXPECT_EQ(relay->Posted(), posted + 1);
        // ...and gives one repaint, however long one waits for a second.
        PumpScreenUntil([&] { return screen->RepaintCount() > 0; });
        EXPECT_EQ(screen->RepaintCount(), 1);

        // Closed while the ticks still ask: the requests reach nothing.
        std::atomic<bool> stop { false };
        std::thread ticks([&] {
            while (!stop.load())
            {
                TickProc();
                seams().requestRepaint();
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
        Pump(5);
        screen.reset();
        Pump(5);
        stop = true;
        ticks.join();
        // The closing requests delivered: the next burst posts anew.
        ASSERT_TRUE(PumpPosted());
    }
}

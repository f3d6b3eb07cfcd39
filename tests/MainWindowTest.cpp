// The main window's controls: the layout its paint sets, the logo, the panic
// button while playing, the status lines, one secondary window per kind and
// the controller screen's repaint path.
#include "TestSupport.h"
#include "TestProcesses.h"
#include "app/MainComponent.h"
#include "platform/AudioOut.h"
#include "platform/KeyRepeat.h"
#include "platform/MidiDev.h"
#include "platform/Paths.h"
#include "settings/SettingWindow.h"
#include <thread>

namespace
{
// Runs the message loop until the condition holds (at most 3 s, for a loaded
// machine), then a little longer for anything that should not come.
template <typename Pred>
void PumpWindowUntil(Pred pred)
{
    for (int waited = 0; waited < 3000 && !pred(); waited += 10)
        Pump(10);
    Pump(30);
}

// A main component on the virtual MIDI ports, every track to the instrument port.
struct WindowShell : ShellOnVirtualPorts
{
    WindowShell()
    {
        for (auto& r : routingType)
            r = 2;
        midi->clearSent();
    }
    ByteList inst() const { return midi->sentBytes(INST_OUT); }
};

std::vector<int> NoteOns(const ByteList& msgs)
{
    std::vector<int> out;
    for (auto& m : msgs)
        if (m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[2] > 0)
            out.push_back(m[1]);
    return out;
}
} // namespace

TEST(MainWindow, PaintLaysOutTheControlsAt350x205)
{
    WindowShell shell;
    auto& mc = *shell.mc;
    auto img = mc.createComponentSnapshot(mc.getLocalBounds());

    struct Row { juce::Component* c; juce::Rectangle<int> r; const char* caption; };
    const Row rows[] = {
        { &mc.statusMon2, { 10, 50, 330, 24 }, nullptr },
        { &mc.statusMon, { 10, 80, 330, 24 }, nullptr },
        { &mc.ctrlScreenButton, { 10, 125, 103, 24 }, "CTRL SCREEN" },
        { &mc.javaScriptButton, { 123, 125, 103, 24 }, "JAVASCRIPT" },
        { &mc.panicButton, { 10, 171, 103, 24 }, "PANIC !" },
        { &mc.settingsButton, { 123, 171, 103, 24 }, "SETTINGS" },
        { &mc.exitButton, { 236, 171, 103, 24 }, "EXIT" },
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ(row.c->getBounds(), row.r) << row.c->getBounds().toString();
        EXPECT_FALSE(row.c->getWantsKeyboardFocus());
        if (row.caption != nullptr)
        {
            EXPECT_EQ(static_cast<juce::Button*>(row.c)->getButtonText(), row.caption);
        }
    }
    // The third place of the upper row stays empty.
    for (auto* child : mc.getChildren())
        EXPECT_FALSE(child->getBounds().contains(280, 137));

    // The separators (one pixel thick on y 115 and y 159, shared between two
    // pixel rows) and the logo in silver; the logo spans x 10 to 130.
    const auto bg = mc.getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
    for (int y : { 114, 115, 158, 159 })
    {
        const auto c = img.getPixelAt(175, y);
        EXPECT_GT(c.getBrightness(), bg.getBrightness() + 0.1f) << y;
    }
    EXPECT_EQ(img.getPixelAt(175, 112), bg);
    int left = 350, right = -1, top = 205, bottom = -1;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 145; ++x)
            if (img.getPixelAt(x, y) != bg)
            {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_NEAR(left, 10, 1);
    EXPECT_NEAR(right, 129, 1);
    EXPECT_NEAR(bottom - top + 1, 27, 2);
    EXPECT_NEAR((top + bottom) / 2.0, 25.0, 1.5);
}

TEST(MainWindow, PanicSilencesTheInstrumentsWhilePlaybackGoesOn)
{
    WindowShell shell;
    sd[0][0].notes[0] = 60;
    sd[0][1].notes[0] = 62;
    OpeRoot(PAD_PLAY, NONE, PAD_ON);
    OpeRoot(PAD_PLAY, NONE, PAD_OFF);
    ASSERT_EQ(isPlay, 1);
    for (int i = 0; i < 5; ++i)
        TickProc();
    ASSERT_EQ(NoteOns(shell.inst()), std::vector<int>({ 60 }));
    shell.midi->clearSent();

    shell.mc->panicButton.triggerClick();
    ASSERT_TRUE(PumpPosted());

    auto inst = shell.inst();
    ASSERT_EQ(inst.size(), 32u);
    for (size_t ch = 0; ch < 16; ++ch)
    {
        EXPECT_EQ(inst[2 * ch], B({ 0xB0 + (int) ch, 120, 0 }));
        EXPECT_EQ(inst[2 * ch + 1], B({ 0xB0 + (int) ch, 123, 0 }));
    }
    EXPECT_TRUE(shell.mc->audioOut->synth.isReqAllSoundOff.load());
    for (auto& slot : shell.mc->audioOut->pluginHost)
        EXPECT_TRUE(slot.isReqAllSoundOff.load());

    // Playback goes on: the next step sounds.
    EXPECT_EQ(isPlay, 1);
    shell.midi->clearSent();
    for (int i = 0; i < 2 * timebase && NoteOns(shell.inst()).empty(); ++i)
        TickProc();
    EXPECT_EQ(NoteOns(shell.inst()), std::vector<int>({ 62 }));
}

TEST(MainWindow, StatusLinesFromAnotherThreadAndAfterDestruction)
{
    WindowShell shell;
    auto& mc = *shell.mc;
    std::thread other([&] {
        mc.StatusMonOut("lower 1");
        mc.StatusMon2Out("upper 1");
        mc.StatusMonOut("lower 2");
        mc.StatusMon2Out("upper 2");
    });
    other.join();
    EXPECT_EQ(mc.statusMon.getText(), "");
    PumpWindowUntil([&] { return mc.statusMon2.getText() == "upper 2"; });
    EXPECT_EQ(mc.statusMon.getText(), "lower 2");
    EXPECT_EQ(mc.statusMon2.getText(), "upper 2");

    // Posted, then the component goes before the message thread runs.
    mc.StatusMonOut("too late");
    mc.StatusMon2Out("too late");
    shell.mc.reset();
    Pump();
    SUCCEED();
}

// ---------------------------------------------------------------------------
// Secondary windows (these need a display).

namespace
{
class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_TEST_DISPLAY();
        shell = std::make_unique<WindowShell>();
    }
    void TearDown() override { shell.reset(); }

    MainComponent& mc() { return *shell->mc; }
    std::unique_ptr<WindowShell> shell;
};
} // namespace

TEST_F(WindowTest, OneWindowPerKindBroughtToFrontAndMadeAnewAfterClosing)
{
    using Flags = juce::ComponentPeer;
    struct Kind
    {
        juce::Button* button;
        std::function<juce::DocumentWindow*()> open;
        const char* title;
        int buttons;
        bool resizable;
        int width, height;
    };
    const Kind kinds[] = {
        { &mc().ctrlScreenButton, [&] { return mc().controllerScreenWindow.getComponent(); }, "ZELTO Controller Screen",
          Flags::windowHasCloseButton | Flags::windowHasMinimiseButton | Flags::windowHasMaximiseButton, true, 400, 400 },
        { &mc().settingsButton, [&] { return (juce::DocumentWindow*) mc().settingsWindow.getComponent(); }, "ZELTO Settings",
          Flags::windowHasCloseButton, false, 600, 400 },
    };
    const int allButtons = Flags::windowHasCloseButton | Flags::windowHasMinimiseButton | Flags::windowHasMaximiseButton;
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE(kind.title);
        const int windowsBefore = juce::TopLevelWindow::getNumTopLevelWindows();
        kind.button->triggerClick();
        ASSERT_TRUE(PumpPosted());
        auto* first = kind.open();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->getName(), kind.title);
        EXPECT_TRUE(first->isUsingNativeTitleBar());
        EXPECT_EQ(first->getDesktopWindowStyleFlags() & allButtons, kind.buttons);
        EXPECT_EQ(first->isResizable(), kind.resizable);
        bool hasCorner = false;
        for (auto* child : first->getChildren())
            hasCorner = hasCorner || dynamic_cast<juce::ResizableCornerComponent*>(child) != nullptr;
        EXPECT_EQ(hasCorner, kind.resizable);
        ASSERT_NE(first->getContentComponent(), nullptr);
        EXPECT_EQ(first->getContentComponent()->getWidth(), kind.width);
        EXPECT_EQ(first->getContentComponent()->getHeight(), kind.height);
        EXPECT_TRUE(first->isVisible());
        EXPECT_EQ(first->getBackgroundColour(), juce::Colours::black);

        // A second click brings the same window to the front.
        kind.button->triggerClick();
        ASSERT_TRUE(PumpPosted());
        EXPECT_EQ(kind.open(), first);
        EXPECT_EQ(juce::TopLevelWindow::getNumTopLevelWindows(), windowsBefore + 1);

        // Closed, the pointer reads empty; the next click makes a new window.
        first->closeButtonPressed();
        EXPECT_EQ(kind.open(), nullptr);
        EXPECT_EQ(juce::TopLevelWindow::getNumTopLevelWindows(), windowsBefore);
        kind.button->triggerClick();
        ASSERT_TRUE(PumpPosted());
        EXPECT_NE(kind.open(), nullptr);
        EXPECT_EQ(juce::TopLevelWindow::getNumTopLevelWindows(), windowsBefore + 1);
    }

    // The screen is the window's own, and wants the keyboard focus.
    auto* screenWindow = mc().controllerScreenWindow.getComponent();
    EXPECT_EQ(screenWindow->getContentComponent(), &screenWindow->controllerScreen);
    EXPECT_TRUE(screenWindow->controllerScreen.getWantsKeyboardFocus());
}

// Requests from another thread reach the open screen as one repaint; with no
// screen open they do nothing.
TEST_F(WindowTest, RepaintRequestsFromAnotherThreadReachTheOpenScreen)
{
    std::thread([] { for (int i = 0; i < 100; ++i) seams().requestRepaint(); }).join();
    ASSERT_TRUE(PumpPosted());

    mc().OpenControllerScreen();
    auto& screen = mc().controllerScreenWindow->controllerScreen;
    ASSERT_TRUE(PumpPosted());

    // The program's own requests meanwhile (a focus change arriving late from
    // the X server ends held input and redraws) may add repaints of their
    // own; they are counted, and the burst from the other thread adds one.
    const auto relay = seams().requestRepaint;
    std::atomic<int> programRequests { 0 };
    {
        LOGIC_LOCK;
        seams().requestRepaint = [&] {
            ++programRequests;
            relay();
        };
    }
    const int before = screen.RepaintCount();
    std::thread([&relay] { for (int i = 0; i < 100; ++i) relay(); }).join();
    PumpWindowUntil([&] { return screen.RepaintCount() > before; });
    EXPECT_TRUE(PumpPosted());
    const int burstRepaints = screen.RepaintCount() - before;
    {
        LOGIC_LOCK;
        seams().requestRepaint = relay;
    }
    EXPECT_GE(burstRepaints, 1);
    EXPECT_LE(burstRepaints, 1 + programRequests.load()) << programRequests.load() << " requests of the program's own";
}

// Closing the window while the mouse holds a pad releases it; every repaint
// request made by those releases finds the window already gone from the
// main component.
TEST_F(WindowTest, ClosingTheScreenClearsTheRepaintTargetBeforeReleasing)
{
    mc().OpenControllerScreen();
    auto* window = mc().controllerScreenWindow.getComponent();
    auto& screen = window->controllerScreen;
    const auto at = screen.pads[56]->getBounds().getCentre();
    screen.SourceDown(0, at, true);
    ASSERT_EQ(isPadOn[56], 1u);
    const int note = key2note[actvTrk][PAD2KEY[56]];

    std::vector<bool> targetSet;
    auto real = seams().requestRepaint;
    seams().requestRepaint = [&, real] {
        targetSet.push_back(mc().controllerScreenWindow.getComponent() != nullptr);
        real();
    };
    shell->midi->clearSent();
    window->closeButtonPressed();
    Pump();

    EXPECT_EQ(isPadOn[56], 0u);
    ASSERT_FALSE(targetSet.empty());
    for (bool set : targetSet)
        EXPECT_FALSE(set);
    auto inst = shell->inst();
    ASSERT_FALSE(inst.empty());
    EXPECT_EQ(inst.back(), B({ 0x90, note, 0 }));
}

// The main component's destruction deletes the open windows; the screen
// releases the pad it holds before the instruments are silenced.
TEST_F(WindowTest, ShutDownDeletesTheOpenScreenAndReleasesItsPads)
{
    mc().OpenControllerScreen();
    mc().OpenSettingsWindow();
    juce::Component::SafePointer<juce::Component> settings(mc().settingsWindow.getComponent());
    ASSERT_NE(settings.getComponent(), nullptr);
    juce::Component::SafePointer<ControllerScreenWindow> window(mc().controllerScreenWindow.getComponent());
    auto& screen = window->controllerScreen;
    screen.SourceDown(0, screen.pads[56]->getBounds().getCentre(), true);
    const int note = key2note[actvTrk][PAD2KEY[56]];
    shell->midi->clearSent();

    shell->mc.reset();
    EXPECT_EQ(window.getComponent(), nullptr);
    EXPECT_EQ(settings.getComponent(), nullptr);
    auto inst = shell->inst();
    ASSERT_GE(inst.size(), 33u);
    EXPECT_EQ(inst[0], B({ 0x90, note, 0 }));
    EXPECT_EQ(inst[1], B({ 0xB0, 120, 0 }));
}

// A held computer key must stay held: the server is asked to send only the
// repeated presses of a held key, not a release before each.
TEST_F(WindowTest, HeldKeysRepeatWithoutReleasesOnTheDisplay)
{
    EXPECT_TRUE(UseDetectableKeyRepeat());
}

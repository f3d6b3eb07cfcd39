// Keys and focus on the controller screen: routed like the main window's, to
// the sequencer's key input or, while the script registered the key events,
// to the script through the main component's one list of held keys; the
// Option and Command keys press pads only while the keys are the sequencer's.
#include "TestSupport.h"
#include "app/ControllerScreen.h"
#include "app/MainComponent.h"
#include "platform/PlatformIF.h"
#include <set>

namespace
{
using MC = MainComponent;
using Events = std::vector<std::pair<u32, int>>;

class ScreenKeys : public ::testing::Test
{
protected:
    std::shared_ptr<VirtualMidiBackend> midi = std::make_shared<VirtualMidiBackend>();
    std::unique_ptr<MainComponent> mc;
    std::unique_ptr<ControllerScreen> screen;
    std::set<int> down;
    Events events;

    void SetUp() override
    {
        midi->addOutput(INST_OUT);
        setMidiPortBackend(midi);
        WriteSettings({ { "Instrument MIDI Out", INST_OUT } });
        mc = std::make_unique<MainComponent>(false);
        mc->midiDev->poll();
        for (auto& r : routingType)
            r = 2;
        seams().isKeyDown = [this](int code) { return down.count(code) != 0; };
        seams().raiseEvent = [this](u32 e, int d) { events.emplace_back(e, d); };
        regEvents = E_STARTUP;
        screen = std::make_unique<ControllerScreen>();
        midi->clearSent();
    }
    void TearDown() override
    {
        screen.reset();
        mc.reset();
        setMidiPortBackend(nullptr);
    }

    juce::Point<int> centre(int pad) const { return screen->pads[pad]->getBounds().getCentre(); }
    void pointAt(int pad)
    {
        const auto p = centre(pad).toFloat();
        const auto now = juce::Time::getCurrentTime();
        screen->mouseMove(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, {},
                                           juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                           screen.get(), screen.get(), now, p, now, 1, false));
    }

    // A key goes down on the screen: the press, then the state change.
    std::pair<bool, bool> pressKey(int code)
    {
        down.insert(code);
        const bool consumed = screen->keyPressed(juce::KeyPress(code));
        return { consumed, screen->keyStateChanged(true) };
    }
    bool releaseKey(int code)
    {
        down.erase(code);
        return screen->keyStateChanged(false);
    }
    // Note-ons and note-offs on the instrument port, as +note / -note.
    std::vector<int> notes() const
    {
        std::vector<int> out;
        for (auto& m : midi->sentBytes(INST_OUT))
            if (m.size() == 3 && (m[0] & 0xF0) == 0x90)
                out.push_back(m[2] > 0 ? m[1] : -m[1]);
        return out;
    }
    static int noteOf(int pad) { return key2note[actvTrk][PAD2KEY[pad]]; }
};

const auto NONE_DOWN = juce::ModifierKeys();
const auto ALT = juce::ModifierKeys(juce::ModifierKeys::altModifier);
// On Linux the framework reports Ctrl as Command.
const auto CMD = juce::ModifierKeys(juce::ModifierKeys::commandModifier);
} // namespace

TEST_F(ScreenKeys, SequencerKeysPlayPadsAndAFocusLossReleasesEveryHeldPad)
{
    const int nQ = noteOf(40), n56 = noteOf(56);
    // Q plays keyboard pad 40; the press is not consumed, the state change is.
    EXPECT_EQ(pressKey('Q'), std::make_pair(false, true));
    EXPECT_EQ(isPadOn[40], 1u);
    screen->SourceDown(0, centre(56), true);
    ASSERT_EQ(isPadOn[56], 1u);

    screen->focusLost(juce::Component::focusChangedDirectly);
    EXPECT_EQ(isPadOn[40], 0u);
    EXPECT_EQ(isPadOn[56], 0u);
    EXPECT_EQ(notes(), std::vector<int>({ nQ, n56, -nQ, -n56 }));

    // The key's later release sends nothing more; the mouse-up releases its
    // pad a second time (nothing left to stop).
    EXPECT_TRUE(releaseKey('Q'));
    screen->SourceUp(0);
    EXPECT_EQ(notes().size(), 4u);
    EXPECT_TRUE(events.empty());
}

// (What the script hears by what it registered: KeyRouting, for both.)
TEST_F(ScreenKeys, KeysHeldOnTheScreenAreTheMainComponentsToo)
{
    regEvents = E_STARTUP | E_PCKEY_DN | E_PCKEY_UP;
    EXPECT_EQ(pressKey('B'), std::make_pair(true, false));
    // The auto-repeat of the same key records and raises nothing.
    EXPECT_FALSE(screen->keyPressed(juce::KeyPress('B')));
    EXPECT_EQ(mc->GetPressedPCKeys(), std::vector<int>({ 'B' }));
    // Released while the main window has the keys.
    down.erase('B');
    EXPECT_TRUE(mc->keyStateChanged(false));
    EXPECT_TRUE(mc->GetPressedPCKeys().empty());
    EXPECT_EQ(events, Events({ { E_PCKEY_DN, 'B' }, { E_PCKEY_UP, 'B' } }));
    EXPECT_TRUE(notes().empty());
}

TEST_F(ScreenKeys, OptionAndCommandGoToTheScriptWhileItHasTheKeys)
{
    regEvents = E_STARTUP | E_PCKEY_DN | E_PCKEY_UP;
    pointAt(56);
    screen->modifierKeysChanged(ALT);
    screen->modifierKeysChanged(ALT.withFlags(juce::ModifierKeys::commandModifier));
    EXPECT_EQ(screen->optionPad, 255);
    EXPECT_EQ(screen->commandPad, 255);
    EXPECT_EQ(isPadOn[56], 0u);
    EXPECT_EQ(mc->GetPressedPCKeys(),
              std::vector<int>({ MC::PCKEY_MOD | MC::PCKEY_ALT, MC::PCKEY_MOD | MC::PCKEY_CTRL,
                                 MC::PCKEY_MOD | MC::PCKEY_COMMAND }));
    screen->modifierKeysChanged(NONE_DOWN);
    EXPECT_TRUE(mc->GetPressedPCKeys().empty());
    EXPECT_EQ(events, Events({ { E_PCKEY_DN, MC::PCKEY_MOD | MC::PCKEY_ALT },
                               { E_PCKEY_DN, MC::PCKEY_MOD | MC::PCKEY_CTRL },
                               { E_PCKEY_DN, MC::PCKEY_MOD | MC::PCKEY_COMMAND },
                               { E_PCKEY_UP, MC::PCKEY_MOD | MC::PCKEY_ALT },
                               { E_PCKEY_UP, MC::PCKEY_MOD | MC::PCKEY_CTRL },
                               { E_PCKEY_UP, MC::PCKEY_MOD | MC::PCKEY_COMMAND } }));
    EXPECT_TRUE(notes().empty());

    // Given back to the sequencer, Option plays the pad under the pointer.
    regEvents = E_STARTUP;
    events.clear();
    screen->modifierKeysChanged(ALT);
    EXPECT_EQ(isPadOn[56], 1u);
    screen->modifierKeysChanged(NONE_DOWN);
    EXPECT_EQ(isPadOn[56], 0u);
    EXPECT_TRUE(events.empty());
}

// The script taking the keys while Option or Command holds a pad cuts that
// hold short: the key's release still lets the pad go, and goes on to the
// script as every modifier change does.
TEST_F(ScreenKeys, ScriptTakingTheKeysMidHoldStillReleasesThePad)
{
    const int n56 = noteOf(56), n57 = noteOf(57);
    pointAt(56);
    screen->modifierKeysChanged(ALT);
    pointAt(57);
    screen->modifierKeysChanged(ALT.withFlags(juce::ModifierKeys::commandModifier));
    ASSERT_EQ(isPadOn[56], 1u);
    ASSERT_EQ(isPadOn[57], 1u);

    regEvents = E_STARTUP | E_PCKEY_DN | E_PCKEY_UP;
    screen->modifierKeysChanged(CMD);
    EXPECT_EQ(isPadOn[56], 0u);
    EXPECT_EQ(screen->optionPad, 255);
    EXPECT_EQ(isPadOn[57], 1u);
    screen->modifierKeysChanged(NONE_DOWN);
    EXPECT_EQ(isPadOn[57], 0u);
    EXPECT_EQ(screen->commandPad, 255);
    EXPECT_EQ(notes(), std::vector<int>({ n56, n57, -n56, -n57 }));
    // The script saw the keys it was told of going down only once it had them.
    EXPECT_EQ(events, Events({ { E_PCKEY_DN, MC::PCKEY_MOD | MC::PCKEY_CTRL },
                               { E_PCKEY_DN, MC::PCKEY_MOD | MC::PCKEY_COMMAND },
                               { E_PCKEY_UP, MC::PCKEY_MOD | MC::PCKEY_CTRL },
                               { E_PCKEY_UP, MC::PCKEY_MOD | MC::PCKEY_COMMAND } }));
}

TEST_F(ScreenKeys, FocusLossInScriptModeReleasesTheScriptsKeysNotThePads)
{
    regEvents = E_STARTUP | E_PCKEY_DN | E_PCKEY_UP;
    pressKey('A');
    screen->modifierKeysChanged(juce::ModifierKeys(juce::ModifierKeys::shiftModifier));
    screen->SourceDown(0, centre(56), true);
    events.clear();

    screen->focusLost(juce::Component::focusChangedDirectly);
    EXPECT_EQ(events, Events({ { E_PCKEY_UP, 'A' }, { E_PCKEY_UP, MC::PCKEY_MOD | MC::PCKEY_SHIFT } }));
    EXPECT_TRUE(mc->GetPressedPCKeys().empty());
    // The mouse still holds its pad, and lets it go itself.
    EXPECT_EQ(isPadOn[56], 1u);
    screen->SourceUp(0);
    EXPECT_EQ(isPadOn[56], 0u);
}

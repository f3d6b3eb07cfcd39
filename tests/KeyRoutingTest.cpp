// The main component's key and focus handlers: keys go to the sequencer's
// key input, or to the script while it registered the key events.
#include "TestSupport.h"
#include "app/MainComponent.h"
#include "platform/PlatformIF.h"
#include <set>

namespace
{
using MC = MainComponent;

class KeyRouting : public ::testing::Test
{
protected:
    std::shared_ptr<VirtualMidiBackend> midi = std::make_shared<VirtualMidiBackend>();
    std::unique_ptr<MainComponent> mc;
    // The component the keys reach: the main component, or the controller
    // screen, which routes them the same way.
    juce::Component* keys = nullptr;
    ControllerScreen screen;
    std::set<int> down;
    std::vector<ScriptEventRecord> events;

    void SetUp() override
    {
        setMidiPortBackend(midi);
        mc = std::make_unique<MainComponent>(false);
        keys = mc.get();
        seams().isKeyDown = [this](int code) { return down.count(code) != 0; };
        seams().raiseEvent = [this](u32 e, int d) { events.push_back({ e, d }); };
        regEvents = E_STARTUP;
    }
    void TearDown() override
    {
        mc.reset();
        setMidiPortBackend(nullptr);
    }

    // A key goes down: the framework reports the press, then the state change.
    bool pressKey(int code, bool* stateConsumed = nullptr)
    {
        down.insert(code);
        const bool consumed = keys->keyPressed(juce::KeyPress(code));
        const bool s = keys->keyStateChanged(true);
        if (stateConsumed)
            *stateConsumed = s;
        return consumed;
    }
    bool releaseKeys(std::initializer_list<int> codes)
    {
        for (int c : codes)
            down.erase(c);
        return keys->keyStateChanged(false);
    }
    std::vector<std::pair<u32, int>> raised() const
    {
        std::vector<std::pair<u32, int>> out;
        for (auto& e : events)
            out.emplace_back(e.event, e.datum);
        return out;
    }
    using Events = std::vector<std::pair<u32, int>>;
};

TEST_F(KeyRouting, SequencerConsumesStateChangesNotPresses)
{
    bool stateConsumed = false;
    EXPECT_FALSE(pressKey('Q', &stateConsumed));
    EXPECT_TRUE(stateConsumed);
    EXPECT_EQ(isPadOn[40], 1u);
    EXPECT_TRUE(releaseKeys({ 'Q' }));
    EXPECT_EQ(isPadOn[40], 0u);
    EXPECT_TRUE(mc->pressedPCKeys.empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(KeyRouting, ScriptGetsKeysByWhatItRegistered)
{
    struct Case { u32 reg; bool pressConsumed; bool releaseConsumed; Events expected; };
    const Case cases[] = {
        { E_PCKEY_DN, true, false, { { E_PCKEY_DN, 'A' } } },
        { E_PCKEY_UP, false, true, { { E_PCKEY_UP, 'A' } } },
        { E_PCKEY_DN | E_PCKEY_UP, true, true, { { E_PCKEY_DN, 'A' }, { E_PCKEY_UP, 'A' } } },
    };
    for (auto* target : { (juce::Component*) mc.get(), (juce::Component*) &screen })
    for (const auto& c : cases)
    {
        SCOPED_TRACE(target == &screen ? "controller screen" : "main component");
        keys = target;
        regEvents = E_STARTUP | c.reg;
        events.clear();
        bool stateConsumed = true;
        EXPECT_EQ(pressKey('A', &stateConsumed), c.pressConsumed) << c.reg;
        EXPECT_FALSE(stateConsumed) << "a key going down is the press's business";
        EXPECT_EQ(mc->GetPressedPCKeys(), (std::vector<int> { 'A' })) << c.reg;
        EXPECT_EQ(isPadOn[48], 0u) << "the sequencer hears nothing";
        EXPECT_EQ(releaseKeys({ 'A' }), c.releaseConsumed) << c.reg;
        EXPECT_TRUE(mc->GetPressedPCKeys().empty());
        EXPECT_EQ(raised(), c.expected) << c.reg;
        for (int p = 0; p < NUM_PADS; ++p)
            EXPECT_EQ(isPadOn[p], 0u) << p;
    }
}

TEST_F(KeyRouting, LettersReachTheScriptInUpperCase)
{
    regEvents = E_STARTUP | E_PCKEY_DN;
    pressKey('a');
    EXPECT_EQ(raised(), (Events { { E_PCKEY_DN, 'A' } }));
}

TEST_F(KeyRouting, AutoRepeatIsOnePressAndKeysLetGoTogetherEachRaiseTheirRelease)
{
    regEvents = E_STARTUP | E_PCKEY_DN | E_PCKEY_UP;
    EXPECT_TRUE(pressKey('A'));
    EXPECT_FALSE(mc->keyPressed(juce::KeyPress('A')));  // repeat
    EXPECT_FALSE(mc->keyPressed(juce::KeyPress('a')));
    EXPECT_EQ(raised(), (Events { { E_PCKEY_DN, 'A' } }));
    EXPECT_EQ(mc->GetPressedPCKeys(), (std::vector<int> { 'A' }));

    pressKey('B');
    pressKey('C');
    events.clear();
    // A and C let go together: an event for each, in list order.
    EXPECT_TRUE(releaseKeys({ 'A', 'C' }));
    EXPECT_EQ(raised(), (Events { { E_PCKEY_UP, 'A' }, { E_PCKEY_UP, 'C' } }));
    EXPECT_EQ(mc->GetPressedPCKeys(), (std::vector<int> { 'B' }));
    EXPECT_FALSE(mc->keyPressed(juce::KeyPress(0)));
}

TEST_F(KeyRouting, ModifiersInShiftAltCtrlCommandOrder)
{
    regEvents = E_STARTUP | E_PCKEY_DN | E_PCKEY_UP;
    pressKey('A');
    events.clear();
    // On Linux the framework's command flag is Ctrl: both pseudo codes rise.
    mc->modifierKeysChanged(juce::ModifierKeys(juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ(raised(), (Events { { E_PCKEY_DN, 0x100001 }, { E_PCKEY_DN, 0x100004 }, { E_PCKEY_DN, 0x100008 } }));
    EXPECT_EQ(mc->GetPressedPCKeys(), (std::vector<int> { 'A', 0x100001, 0x100004, 0x100008 }));
    events.clear();
    mc->modifierKeysChanged(juce::ModifierKeys(juce::ModifierKeys::altModifier));
    EXPECT_EQ(raised(), (Events { { E_PCKEY_UP, 0x100001 }, { E_PCKEY_DN, 0x100002 }, { E_PCKEY_UP, 0x100004 },
                                  { E_PCKEY_UP, 0x100008 } }));
    EXPECT_EQ(mc->pressedModifiers, MC::PCKEY_ALT);

    // The mask follows even while the events are not registered.
    regEvents = E_STARTUP | E_PCKEY_DN;
    events.clear();
    mc->modifierKeysChanged(juce::ModifierKeys());
    EXPECT_TRUE(raised().empty());
    EXPECT_EQ(mc->pressedModifiers, 0);
}

TEST_F(KeyRouting, FocusLossInScriptModeReleasesEverythingHeld)
{
    regEvents = E_STARTUP | E_PCKEY_DN | E_PCKEY_UP;
    pressKey('A');
    pressKey('B');
    mc->modifierKeysChanged(juce::ModifierKeys(juce::ModifierKeys::shiftModifier));
    {
        LOGIC_LOCK;
        OpeRoot(64, 255, PAD_ON);  // a pad held from the controller
    }
    events.clear();
    mc->focusLost(juce::Component::focusChangedByMouseClick);
    EXPECT_EQ(raised(), (Events { { E_PCKEY_UP, 'A' }, { E_PCKEY_UP, 'B' }, { E_PCKEY_UP, 0x100001 } }));
    EXPECT_TRUE(mc->GetPressedPCKeys().empty());
    EXPECT_EQ(isPadOn[64], 1u) << "pads are the sequencer's business";
}

TEST_F(KeyRouting, FocusLossInSequencerModeReleasesPadsOfEverySource)
{
    pressKey('Q');
    {
        LOGIC_LOCK;
        OpeRoot(64, 255, PAD_ON);  // controller
        OpeRoot(3, 255, PAD_ON);   // controller screen
    }
    mc->focusLost(juce::Component::focusChangedByMouseClick);
    for (int p = 0; p < NUM_PADS; ++p)
        EXPECT_EQ(isPadOn[p], 0u) << p;
    // The key's own release later finds its pad let go already.
    releaseKeys({ 'Q' });
    for (int p = 0; p < NUM_PADS; ++p)
        EXPECT_EQ(isPadOn[p], 0u) << p;
}

TEST_F(KeyRouting, KeysRecordedForTheScriptStayWhenRoutingReturns)
{
    regEvents = E_STARTUP | E_PCKEY_DN;
    pressKey('A');
    regEvents = E_STARTUP;
    releaseKeys({ 'A' });
    EXPECT_EQ(mc->GetPressedPCKeys(), (std::vector<int> { 'A' }));
    regEvents = E_STARTUP | E_PCKEY_UP;
    EXPECT_TRUE(releaseKeys({}));
    EXPECT_EQ(raised(), (Events { { E_PCKEY_DN, 'A' }, { E_PCKEY_UP, 'A' } }));
}

TEST_F(KeyRouting, KeyNames)
{
    using K = juce::KeyPress;
    const std::pair<int, const char*> cases[] = {
        { 0, "" }, { 0x100001, "shift" }, { 0x100003, "shift" }, { 0x100002, "alt" }, { 0x100004, "ctrl" },
        { 0x100008, "command" }, { 0x10000C, "ctrl" }, { 'A', "A" }, { '1', "1" },
        { K::F1Key, "F1" }, { K::spaceKey, "spacebar" }, { K::returnKey, "return" }, { K::leftKey, "cursor left" },
    };
    for (const auto& [code, name] : cases)
        EXPECT_EQ(mc->GetKeyName(code), juce::String(name)) << code;
}
} // namespace

// The script registers the key events while a key holds a pad: the pad is
// let go at the key's release (which the script now receives) or when the
// window loses the focus, and the script's keys press nothing.
TEST_F(KeyRouting, APadHeldByAKeyIsLetGoWhenTheScriptTakesTheKeys)
{
    for (auto* target : { (juce::Component*) mc.get(), (juce::Component*) &screen })
    for (bool byFocusLoss : { false, true })
    {
        SCOPED_TRACE(juce::String(target == &screen ? "controller screen" : "main component")
                     + (byFocusLoss ? ", focus loss" : ", key release"));
        keys = target;
        regEvents = E_STARTUP;
        pressKey('A');
        ASSERT_EQ(isPadOn[48], 1u);

        regEvents = E_STARTUP | E_PCKEY_DN | E_PCKEY_UP;
        if (byFocusLoss)
            target->focusLost(juce::Component::focusChangedDirectly);
        else
            releaseKeys({ 'A' });
        for (int p = 0; p < NUM_PADS; ++p)
            EXPECT_EQ(isPadOn[p], 0u) << p;
        pressKey('S');
        for (int p = 0; p < NUM_PADS; ++p)
            EXPECT_EQ(isPadOn[p], 0u) << p;
        releaseKeys({ 'A', 'S' });

        // The keys back with the sequencer: a key still down presses again.
        regEvents = E_STARTUP;
        pressKey('A');
        EXPECT_EQ(isPadOn[48], 1u);
        releaseKeys({ 'A' });
        EXPECT_EQ(isPadOn[48], 0u);
    }
}

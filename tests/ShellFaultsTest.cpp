// The shell over a whole run: saved plug-in slots survive a run that does not
// touch them, and pad events stay accepted while the main component goes.
#include "TestSupport.h"
#include "StandInInstrument.h"
#include "app/MainComponent.h"
#include "platform/AudioOut.h"

namespace
{
struct Shell
{
    std::shared_ptr<VirtualMidiBackend> midi = std::make_shared<VirtualMidiBackend>();
    Shell() { setMidiPortBackend(midi); }
    ~Shell() { setMidiPortBackend(nullptr); }
};

const std::vector<std::pair<juce::String, juce::String>> slotOne {
    { "Plug-in 1 File", "/opt/plugins/Strings.vst3" },
    { "Plug-in 1 Format", "VST3" },
    { "Plug-in 1 Index", "0" },
    { "Plug-in 1 State", "VC2!MzQ1AQAAAAAAAAAA" },
    { "Plug-in 3 File", "/opt/plugins/Bass.vst3" },
    { "Plug-in 3 Format", "VST3" },
    { "Plug-in 3 Index", "2" },
    { "Plug-in 3 State", "" },
};
} // namespace

// A run that never touches the plug-in slots writes back what it read.
TEST(ShellFaults, SavedPluginSlotsSurviveARun)
{
    Shell shell;
    WriteSettings(slotOne);
    auto mc = std::make_unique<MainComponent>(false);
    mc.reset();
    for (auto& [key, value] : slotOne)
        EXPECT_EQ(SavedValue(key), value) << key;
    EXPECT_EQ(SavedValue("Plug-in 2 File"), "");
}

// A slot changed in the run is written from what it holds now.
TEST(ShellFaults, ChangedPluginSlotIsWrittenFromTheSlot)
{
    Shell shell;
    WriteSettings(slotOne);
    auto mc = std::make_unique<MainComponent>(false);
    mc->audioOut->pluginHost[0].UnloadPlugin(1);   // the user's unload button
    mc.reset();
    for (auto* f : { "File", "Format", "Index", "State" })
        EXPECT_EQ(SavedValue(juce::String("Plug-in 1 ") + f), "") << f;
    EXPECT_EQ(SavedValue("Plug-in 3 File"), "/opt/plugins/Bass.vst3");
    EXPECT_EQ(SavedValue("Plug-in 3 Index"), "2");
}

// The flag that lets pad events in is set once and stays set: a pad held
// while the main component goes is still released in the logic.
TEST(ShellFaults, PadReleasesStillReachTheLogicAtShutDown)
{
    Shell shell;
    WriteSettings({});
    auto mc = std::make_unique<MainComponent>(false);
    OpeRoot(KEY2PAD[0], 255, PAD_ON);
    ASSERT_EQ(isPadOn[KEY2PAD[0]], 1u);
    mc.reset();
    EXPECT_TRUE(isTimerStart.load());
    OpeRoot(KEY2PAD[0], 255, PAD_OFF);
    EXPECT_EQ(isPadOn[KEY2PAD[0]], 0u);
}

// The plug-in slots with the project's own VST3 instrument loaded for real:
// restore with state, the settings round trip through exit and the next
// start, the chooser, the editor window under a display, and the whole path
// on a real (JACK dummy) device.
#include "TestSupport.h"
#include "FixturePlugin.h"
#include "TestProcesses.h"
#include "StandInInstrument.h"
#include "app/MainComponent.h"
#include "app/SettingFile.h"
#include "platform/AudioOut.h"

namespace
{
#define NEED_FIXTURE()                                                     \
    const juce::String fixture = FixturePluginPath();                      \
    if (fixture.isEmpty())                                                 \
        GTEST_SKIP() << "the test instrument is not built in this build"; \
    ASSERT_TRUE(juce::File(fixture).isDirectory()) << fixture

void Restore(PluginHost& slot, const juce::String& file, const juce::String& format, const juce::String& index,
             const juce::String& state)
{
    const juce::String info[4] = { file, format, index, state };
    slot.InitPluginHost(info);
}

float Level(PluginHost& slot)
{
    auto* inst = slot.getInstance();
    return inst != nullptr && !inst->getParameters().isEmpty() ? inst->getParameters()[0]->getValue() : -1.0f;
}

// The instrument's state with its level at 0.25, as the slot reports it.
juce::String StateAtQuarterLevel(AudioOut& out, const juce::String& fixture)
{
    auto& slot = out.pluginHost[3];
    Restore(slot, fixture, "VST3", "0", "");
    if (slot.getInstance() == nullptr)
        return {};
    slot.getInstance()->getParameters()[0]->setValueNotifyingHost(0.25f);
    juce::AudioBuffer<float> b(2, 512);
    slot.prepareToPlay(512, 44100.0);
    slot.getNextAudioBlock(juce::AudioSourceChannelInfo(&b, 0, 512));
    const auto state = out.GetPluginInfo(3, 3);
    slot.UnloadPlugin(1);
    return state;
}
} // namespace

// The saved strings restore the instrument and its parameter; the slot
// answers file, format, index, state and name.
TEST(PluginFixture, RestoresTheInstrumentAndItsStateFromTheSavedStrings)
{
    NEED_FIXTURE();
    AudioOut out;
    const auto state = StateAtQuarterLevel(out, fixture);
    ASSERT_TRUE(state.isNotEmpty());

    auto& slot = out.pluginHost[1];
    Restore(slot, fixture, "VST3", "0", state);
    ASSERT_TRUE(slot.hasInstance());
    EXPECT_NEAR(Level(slot), 0.25f, 1e-4);
    EXPECT_EQ(out.GetPluginInfo(1, 0), fixture);
    EXPECT_EQ(out.GetPluginInfo(1, 1), "VST3");
    EXPECT_EQ(out.GetPluginInfo(1, 2), "0");
    EXPECT_EQ(out.GetPluginInfo(1, 3), state);
    EXPECT_EQ(out.GetPluginInfo(1, 4), "ZeltoFixtureSynth");
    EXPECT_EQ(out.GetPluginInfo(1, 5), "loaded");

    // Unusable strings for the same bundle load nothing.
    for (auto [format, index] : { std::pair<const char*, const char*> { "AU", "0" }, { "VST2", "0" }, { "VST3", "1" }, { "VST3", "" } })
    {
        SCOPED_TRACE(juce::String(format) + "/" + index);
        Restore(out.pluginHost[2], fixture, format, index, state);
        EXPECT_FALSE(out.pluginHost[2].hasInstance());
    }
}

// The chooser given the bundle folder loads it and records it.
TEST(PluginFixture, ChoosingTheBundleLoadsIt)
{
    NEED_FIXTURE();
    AudioOut out;
    int refreshes = 0;
    std::vector<juce::String> alerts;
    pluginHostSeams().chooseFile = [&](const juce::String&) { return juce::File(fixture); };
    pluginHostSeams().refreshSettingsWindow = [&] { ++refreshes; };
    pluginHostSeams().showAlert = [&](const juce::String&, const juce::String& m) { alerts.push_back(m); };
    auto& slot = out.pluginHost[0];
    slot.OpenPluginSelector();
    EXPECT_TRUE(alerts.empty()) << alerts.front();
    ASSERT_TRUE(slot.hasInstance());
    EXPECT_EQ(slot.pluginFile, fixture);
    EXPECT_EQ(slot.pluginFormat, "VST3");
    EXPECT_EQ(slot.pluginIndex, "0");
    EXPECT_EQ(slot.pluginName, "ZeltoFixtureSynth");
    EXPECT_EQ(refreshes, 2);

    // A folder without plug-ins: the alert, and the slot keeps the instrument.
    pluginHostSeams().chooseFile = [&](const juce::String&) { return juce::File(fixture).getParentDirectory(); };
    slot.OpenPluginSelector();
    EXPECT_EQ(alerts, std::vector<juce::String>({ "No plug-ins are found in this file.\n\n(A plug-in must be 64-bit.)" }));
    EXPECT_TRUE(slot.hasInstance());
    ResetPluginHostSeams();
}

// Exit writes the slots as they are; the next start restores them. A slot
// whose plug-in could not be restored keeps its saved strings.
TEST(PluginFixture, ExitAndTheNextStartKeepTheSlots)
{
    NEED_FIXTURE();
    juce::String state;
    {
        AudioOut out;
        state = StateAtQuarterLevel(out, fixture);
    }
    deviceTargets = DeviceTargets();
    ASSERT_TRUE(state.isNotEmpty());
    WriteSettings({ { "Plug-in 1 File", fixture }, { "Plug-in 1 Format", "VST3" }, { "Plug-in 1 Index", "0" },
                    { "Plug-in 1 State", state },
                    { "Plug-in 2 File", "/media/usb/Gone.vst3" }, { "Plug-in 2 Format", "VST3" },
                    { "Plug-in 2 Index", "0" }, { "Plug-in 2 State", "c3RhdGU=" },
                    { "Plug-in 3 File", "/Library/Audio/Plug-Ins/Components/Mac.component" },
                    { "Plug-in 3 Format", "AU" }, { "Plug-in 3 Index", "0" }, { "Plug-in 3 State", "bWFj" } });
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        {
            auto mc = std::make_unique<MainComponent>(false);
            auto& slots = mc->audioOut->pluginHost;
            ASSERT_TRUE(slots[0].hasInstance());
            EXPECT_NEAR(Level(slots[0]), 0.25f, 1e-4);
            EXPECT_EQ(slots[0].pluginName, "ZeltoFixtureSynth");
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(slots[i].slotIndex, i);
            EXPECT_FALSE(slots[1].hasInstance());
            EXPECT_FALSE(slots[2].hasInstance());
        }
        EXPECT_EQ(SavedValue("Plug-in 1 File"), fixture);
        EXPECT_EQ(SavedValue("Plug-in 1 Format"), "VST3");
        EXPECT_EQ(SavedValue("Plug-in 1 Index"), "0");
        EXPECT_EQ(SavedValue("Plug-in 2 File"), "/media/usb/Gone.vst3");
        EXPECT_EQ(SavedValue("Plug-in 2 Format"), "VST3");
        EXPECT_EQ(SavedValue("Plug-in 2 Index"), "0");
        EXPECT_EQ(SavedValue("Plug-in 2 State"), "c3RhdGU=");
        EXPECT_EQ(SavedValue("Plug-in 3 Format"), "AU");
        EXPECT_EQ(SavedValue("Plug-in 3 State"), "bWFj");
        EXPECT_EQ(SavedValue("Plug-in 4 File"), "");
    }
}

// Without a display the slot makes no editor, and the window button does
// nothing.
TEST(PluginFixture, HeadlessLoadMakesNoEditor)
{
    NEED_FIXTURE();
    if (getenv("ZELTO_TEST_HEADLESS") == nullptr)
        GTEST_SKIP() << "this run has a display";
    AudioOut out;
    Restore(out.pluginHost[0], fixture, "VST3", "0", "");
    ASSERT_TRUE(out.pluginHost[0].hasInstance());
    EXPECT_EQ(out.pluginHost[0].editor, nullptr);
    out.pluginHost[0].OpenPluginWindow();
    EXPECT_EQ(out.pluginHost[0].pluginWindow.getComponent(), nullptr);
}

// The editor window: its title, a 200 x 200 content with the editor at the
// top left at its own size; a second press brings it to the front; closing
// and reopening shows the same editor; unloading closes it.
TEST(PluginFixtureWindow, EditorWindowOpensOnceAndShowsTheSameEditorAgain)
{
    NEED_FIXTURE();
    juce::String why;
    if (!UseTestDisplay(why))
        GTEST_SKIP() << why;
    AudioOut out;
    auto& slot = out.pluginHost[2];
    slot.slotIndex = 2;
    Restore(slot, fixture, "VST3", "0", "");
    ASSERT_TRUE(slot.hasInstance());
    ASSERT_NE(slot.editor, nullptr);
    auto* editor = slot.editor.get();

    slot.OpenPluginWindow();
    auto* w = slot.pluginWindow.getComponent();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->getName(), "ZELTO Plug-in 3");
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isUsingNativeTitleBar());
    EXPECT_TRUE(w->isResizable());
    EXPECT_EQ(w->getContentComponent(), &w->content);
    EXPECT_EQ(w->content.getWidth(), 200);
    EXPECT_EQ(w->content.getHeight(), 200);
    EXPECT_EQ(editor->getParentComponent(), &w->content);
    EXPECT_EQ(editor->getPosition(), juce::Point<int>(0, 0));
    EXPECT_EQ(editor->getWidth(), 260);
    EXPECT_EQ(editor->getHeight(), 90);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
    if (const char* dir = getenv("ZELTO_TEST_SHOTS"))
    {
        EXPECT_TRUE(ScreenShot(juce::File(dir).getChildFile("plugin-window.png"), why)) << why;
    }

    slot.OpenPluginWindow();
    EXPECT_EQ(slot.pluginWindow.getComponent(), w);
    EXPECT_EQ(juce::TopLevelWindow::getNumTopLevelWindows(), 1);

    w->closeButtonPressed();
    EXPECT_EQ(slot.pluginWindow.getComponent(), nullptr);
    EXPECT_EQ(slot.editor.get(), editor);
    EXPECT_EQ(editor->getParentComponent(), nullptr);
    slot.OpenPluginWindow();
    ASSERT_NE(slot.pluginWindow.getComponent(), nullptr);
    EXPECT_EQ(editor->getParentComponent(), &slot.pluginWindow->content);

    slot.UnloadPlugin(1);
    EXPECT_EQ(slot.pluginWindow.getComponent(), nullptr);
    EXPECT_EQ(slot.editor, nullptr);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    deviceTargets = DeviceTargets();
}

// A second press of the window button raises the open window above a window
// that covers it: on the display, the editor shows where the cover was.
TEST(PluginFixtureWindow, ASecondPressBringsTheWindowToTheFront)
{
    NEED_FIXTURE();
    juce::String why;
    if (!UseTestDisplay(why))
        GTEST_SKIP() << why;
    // Raising a window on request is the window manager's work.
    if (!UseWindowManager(why))
        GTEST_SKIP() << why;
    if (!OnPath("import"))
        GTEST_SKIP() << "ImageMagick's import is not installed";
    AudioOut out;
    auto& slot = out.pluginHost[0];
    Restore(slot, fixture, "VST3", "0", "");
    ASSERT_NE(slot.editor, nullptr);
    slot.OpenPluginWindow();
    auto* w = slot.pluginWindow.getComponent();
    ASSERT_NE(w, nullptr);

    // The colour the display shows at a point inside the editor (which sits
    // at the content's top left), once it is the expected one or after about
    // five seconds: the window manager and the repaints take their time.
    const char* shots = getenv("ZELTO_TEST_SHOTS");
    const auto dir = shots != nullptr ? juce::File(shots) : juce::File::getSpecialLocation(juce::File::tempDirectory);
    auto shownInEditor = [&](const juce::String& name, juce::Colour expected) {
        juce::Colour seen;
        for (int attempt = 0; attempt < 20 && seen != expected; ++attempt)
        {
            Pump(250);
            const auto png = dir.getChildFile(name);
            juce::String failure;
            if (!ScreenShot(png, failure))
            {
                ADD_FAILURE() << failure;
                break;
            }
            const auto image = juce::ImageFileFormat::loadFrom(png);
            if (shots == nullptr)
                png.deleteFile();
            const auto probe = w->content.getScreenPosition() + juce::Point<int>(100, 45);
            seen = image.isValid() ? image.getPixelAt(probe.x, probe.y) : juce::Colour();
        }
        return seen;
    };
    // The test instrument's editor is dark slate blue.
    const auto editorColour = juce::Colours::darkslateblue;
    EXPECT_EQ(shownInEditor("plugin-window-alone.png", editorColour), editorColour);

    juce::DocumentWindow cover("Cover", juce::Colours::red, 0);
    cover.setUsingNativeTitleBar(true);
    cover.setBounds(w->getScreenBounds().expanded(20));
    cover.setVisible(true);
    EXPECT_EQ(shownInEditor("plugin-window-covered.png", juce::Colours::red), juce::Colours::red);

    slot.OpenPluginWindow();
    EXPECT_EQ(slot.pluginWindow.getComponent(), w);
    EXPECT_EQ(juce::Desktop::getInstance().getComponent(juce::Desktop::getInstance().getNumComponents() - 1), w);
    EXPECT_EQ(shownInEditor("plugin-window-raised.png", editorColour), editorColour);

    slot.UnloadPlugin(1);
    Pump(100);
    deviceTargets = DeviceTargets();
}

// The whole path on a real device: a track routed to "Plug-in 1" holding the
// instrument sounds through the note router, the instrument silencing stops
// it within two blocks, and loading a (slow) plug-in while the device runs
// does not stop the callbacks.
TEST(PluginSlotJackIntegration, ThreadedInstrumentPlaysAndLoadingDoesNotStopTheDevice)
{
    NEED_FIXTURE();
    if (!OnPath("jackd"))
        GTEST_SKIP() << "jackd is not installed";
    JackServer server;
    juce::String why;
    ASSERT_TRUE(server.start(why)) << why;

    audioInfoRead = juce::parseXML("<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
                                   "audioInputDeviceName=\"\" audioDeviceRate=\"48000\" audioDeviceBufferSize=\"512\"/>");
    AudioOut out;
    ASSERT_NE(out.deviceManager.getCurrentAudioDevice(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return out.getBlocksRendered() > 10; }, 5000));
    auto& slot = out.pluginHost[0];

    // A slow stand-in: while it is made, the device renders 20 more blocks.
    int duringLoad = -1;
    pluginHostSeams().createInstance = [&](const juce::PluginDescription&, double, int, juce::String&)
        -> std::unique_ptr<juce::AudioProcessor> {
        const auto start = out.getBlocksRendered();
        WaitFor([&] { return out.getBlocksRendered() >= start + 20; }, 10000);
        duringLoad = (int) (out.getBlocksRendered() - start);
        return std::make_unique<StandInInstrument>();
    };
    juce::PluginDescription slow;
    slow.name = "Slow";
    ASSERT_TRUE(slot.LoadPlugin(slow));
    EXPECT_GE(duringLoad, 20);
    ResetPluginHostSeams();

    // The instrument itself, loaded while the device runs.
    const auto before = out.getBlocksRendered();
    Restore(slot, fixture, "VST3", "0", "");
    ASSERT_TRUE(slot.hasInstance());
    EXPECT_TRUE(WaitFor([&] { return out.getBlocksRendered() > before + 5; }, 5000));
    out.takeOutputPeak();

    routingType[0] = 3;   // "Plug-in 1"
    SendMidiOutPlay(0, 0, 0x90, 69, 127);
    float peak = 0.0f;
    EXPECT_TRUE(WaitFor([&] { peak = std::max(peak, out.takeOutputPeak()); return peak > 0.1f; }, 5000)) << peak;

    AllSoundOff(MIDIOUT_INST);
    ASSERT_TRUE(WaitFor([&] { return !slot.isReqAllSoundOff.load(); }, 5000));
    // The block that took the request may still hold the release; the next
    // one is silent.
    const auto taken = out.getBlocksRendered();
    ASSERT_TRUE(WaitFor([&] { return out.getBlocksRendered() >= taken + 1; }, 5000));
    out.takeOutputPeak();
    const auto quietFrom = out.getBlocksRendered();
    ASSERT_TRUE(WaitFor([&] { return out.getBlocksRendered() >= quietFrom + 3; }, 5000));
    EXPECT_EQ(out.takeOutputPeak(), 0.0f);
    routingType[0] = 0;
}

#undef NEED_FIXTURE

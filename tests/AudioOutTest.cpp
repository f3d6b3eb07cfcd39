// The audio output: construction and the kept device state, the device
// dialog, the plug-in slot answers, the mixer over the synthesiser and the
// slots, and the whole path on a real (JACK dummy) device.
#include "TestSupport.h"
#include "StandInInstrument.h"
#include "platform/AudioOut.h"
#include "TestProcesses.h"
#include <cmath>
#include <thread>

// JUCE's JACK device updates its list of active ports on the opening thread
// while the JACK thread may already read it (inside the framework, not
// ours). Only that function is named, so races of this system's own code on
// the audio thread are still reported.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:juce::JackAudioIODevice::updateActivePorts\n";
}

namespace
{
constexpr double kRate = 48000.0;

double Delta(int note)
{
    return juce::MathConstants<double>::twoPi * 440.0 * std::pow(2.0, (note - 69) / 12.0) / kRate;
}

// A stand-in instrument plug-in: adds a constant to its output and records
// the MIDI of every block it processes.
class FakeInstrument : public StandInInstrument
{
public:
    explicit FakeInstrument(float dcValue) : dc(dcValue) {}
    using juce::AudioProcessor::processBlock;

    const juce::String getName() const override { return "Fake Instrument"; }
    void prepareToPlay(double, int) override { ++prepares; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.addSample(ch, i, dc);
        ByteList messages;
        for (const auto meta : midi)
        {
            positions.push_back(meta.samplePosition);
            auto m = meta.getMessage();
            messages.emplace_back(m.getRawData(), m.getRawData() + m.getRawDataSize());
        }
        blocks.push_back(messages);
    }
    void getStateInformation(juce::MemoryBlock& dest) override { dest.append("state!", 6); }

    float dc;
    int prepares = 0;
    std::vector<ByteList> blocks;
    std::vector<int> positions;
};

FakeInstrument* Install(PluginHost& slot, float dc)
{
    auto fake = std::make_unique<FakeInstrument>(dc);
    auto* raw = fake.get();
    fake->prepareToPlay(kRate, 512);
    slot.swapInstance(std::move(fake));
    return raw;
}

ByteList AllOffMessages()
{
    ByteList l;
    for (int ch = 0; ch < 16; ++ch)
    {
        l.push_back(B({ 0xB0 + ch, 123, 0 }));
        l.push_back(B({ 0xB0 + ch, 120, 0 }));
    }
    return l;
}

std::unique_ptr<juce::XmlElement> MissingDeviceState()
{
    return juce::parseXML("<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"Nowhere\" "
                          "audioInputDeviceName=\"\" audioDeviceRate=\"48000\" audioDeviceBufferSize=\"512\"/>");
}

// An audio output detached from any device, whose blocks the test renders.
struct AudioOutFixture : public ::testing::Test
{
    std::unique_ptr<AudioOut> out;

    void SetUp() override
    {
        synthOutLevel = 100;
        for (int t = 0; t < 4; ++t)
            routingType[t] = 1;
        out = std::make_unique<AudioOut>();
        out->shutdownAudio();
        out->prepareToPlay(512, kRate);
    }
    void TearDown() override
    {
        out.reset();
        deviceTargets = DeviceTargets();
    }

    juce::AudioBuffer<float> block(int n = 512)
    {
        juce::AudioBuffer<float> b(2, n);
        b.clear();
        out->getNextAudioBlock(juce::AudioSourceChannelInfo(&b, 0, n));
        return b;
    }
};
} // namespace

TEST_F(AudioOutFixture, ConstructionSetsTargetsAndHandsTheDeviceManagerToSlots)
{
    EXPECT_EQ(deviceTargets.audioOut, out.get());
    EXPECT_EQ(deviceTargets.synth, &out->synth);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(deviceTargets.slots[i], &out->pluginHost[i]);
        EXPECT_EQ(out->pluginHost[i].deviceManager, &out->deviceManager);
    }
    EXPECT_EQ(out->synth.synth.getNumVoices(), 4);
    EXPECT_EQ(out->synth.synth.getNumSounds(), 1);
}

TEST(AudioOut, DestructorClearsOnlyTargetsThatStillPointAtIt)
{
    auto out = std::make_unique<AudioOut>();
    SynthAudioSource otherSynth;
    PluginHost otherSlot;
    deviceTargets.synth = &otherSynth;
    deviceTargets.slots[2] = &otherSlot;
    out.reset();
    EXPECT_EQ(deviceTargets.audioOut, nullptr);
    EXPECT_EQ(deviceTargets.synth, &otherSynth);
    EXPECT_EQ(deviceTargets.slots[0], nullptr);
    EXPECT_EQ(deviceTargets.slots[1], nullptr);
    EXPECT_EQ(deviceTargets.slots[2], &otherSlot);
    EXPECT_EQ(deviceTargets.slots[3], nullptr);
    deviceTargets = DeviceTargets();
}

// The saved state is taken over from the settings; a device that is not
// there falls back without a message and the program runs on.
TEST(AudioOut, TakesOverTheSavedStateAndRunsOnWhenItsDeviceIsMissing)
{
    audioInfoRead = MissingDeviceState();
    const auto copy = MissingDeviceState();
    AudioOut out;
    EXPECT_EQ(audioInfoRead, nullptr);
    ASSERT_NE(out.savedState, nullptr);
    EXPECT_TRUE(out.savedState->isEquivalentTo(copy.get(), false));
    if (auto* device = out.deviceManager.getCurrentAudioDevice())
    {
        EXPECT_NE(device->getName(), "Nowhere");
    }
}

TEST(AudioOut, WithoutAnyDeviceRunsOnSilent)
{
    AudioOut out;
    if (out.isDeviceOpen())
        GTEST_SKIP() << "this machine has an audio device";
    EXPECT_EQ(out.savedState, nullptr);
    routingType[0] = 1;
    SendMidiOutPlay(0, 0, 0x90, 60, 100);
    EXPECT_EQ(out.synth.midiCollector.size(), 1);
    EXPECT_EQ(out.getBlocksRendered(), 0);
    AllSoundOff(MIDIOUT_INST);
    EXPECT_EQ(out.GetPluginInfo(0, 5), "");
}

TEST_F(AudioOutFixture, PluginInfoOfEmptyAndLoadedSlots)
{
    for (int slot = 0; slot < 4; ++slot)
        for (int field = 0; field <= 7; ++field)
            EXPECT_EQ(out->GetPluginInfo(slot, field), "") << slot << "/" << field;
    EXPECT_EQ(out->GetPluginInfo(-1, 5), "");
    EXPECT_EQ(out->GetPluginInfo(4, 5), "");

    auto& slot = out->pluginHost[2];
    Install(slot, 0.0f);
    slot.pluginFile = "/plugins/Fake.vst3";
    slot.pluginFormat = "VST3";
    slot.pluginIndex = "0";
    slot.pluginName = "Fake Instrument";
    EXPECT_EQ(out->GetPluginInfo(2, 0), "/plugins/Fake.vst3");
    EXPECT_EQ(out->GetPluginInfo(2, 1), "VST3");
    EXPECT_EQ(out->GetPluginInfo(2, 2), "0");
    juce::MemoryBlock expected("state!", 6);
    EXPECT_EQ(out->GetPluginInfo(2, 3), expected.toBase64Encoding());
    EXPECT_EQ(out->GetPluginInfo(2, 4), "Fake Instrument");
    EXPECT_EQ(out->GetPluginInfo(2, 5), "loaded");
    EXPECT_EQ(out->GetPluginInfo(2, 6), "");
    EXPECT_EQ(out->GetPluginInfo(0, 5), "");
}

// The mixer sums the synthesiser and every slot.
TEST_F(AudioOutFixture, MixerSumsTheSynthAndTheSlots)
{
    Install(out->pluginHost[1], 0.25f);
    Install(out->pluginHost[3], 0.125f);
    SendMidiOutPlay(0, 0, 0x90, 69, 127);
    for (int blockNo = 0; blockNo < 3; ++blockNo)
    {
        const auto b = block();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_NEAR(b.getSample(ch, i), 0.375 + std::sin(Delta(69) * (blockNo * 512 + i)), 1e-5)
                    << "block " << blockNo << " channel " << ch << " sample " << i;
    }
    // After the release only the slots remain.
    SendMidiOutPlay(0, 0, 0x90, 69, 0);
    block();
    block();
    const auto b = block();
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_FLOAT_EQ(b.getSample(ch, i), 0.375f);
}

TEST_F(AudioOutFixture, TapCountsBlocksAndKeepsThePeak)
{
    EXPECT_EQ(out->getBlocksRendered(), 0);
    block();
    EXPECT_EQ(out->getBlocksRendered(), 1);
    EXPECT_EQ(out->takeOutputPeak(), 0.0f);
    SendMidiOutPlay(0, 0, 0x90, 69, 127);
    block();
    block();
    EXPECT_NEAR(out->takeOutputPeak(), 1.0f, 0.001f);
    EXPECT_EQ(out->takeOutputPeak(), 0.0f);
}

// A loaded slot gets, at sample 0 of its next block: the pending volume (only
// the latest), the pending program, the queued messages in order, then All
// Notes Off and All Sound Off on every channel.
TEST_F(AudioOutFixture, LoadedSlotGetsRequestsAndQueueAtSampleZeroInOrder)
{
    auto* fake = Install(out->pluginHost[1], 0.0f);
    routingType[0] = 4; // "Plug-in 2"
    routingType[1] = 4;
    SendMidiOutPlay(0, 2, 0xB0, 7, 90);
    SendMidiOutPlay(1, 5, 0xB0, 7, 64); // the later volume wins
    SendMidiOutPlay(0, 2, 0xC0, 12, 0);
    SendMidiOutPlay(0, 2, 0x90, 60, 100);
    SendMidiOutPlay(0, 2, 0xB0, 1, 33);
    SendMidiOutPlay(0, 2, 0x90, 60, 0);
    AllSoundOff(MIDIOUT_INST);
    block();
    ASSERT_EQ(fake->blocks.size(), 1u);
    ByteList expected { B({ 0xB5, 7, 64 }), B({ 0xC2, 12 }), B({ 0x92, 60, 100 }), B({ 0xB2, 1, 33 }), B({ 0x92, 60, 0 }) };
    for (auto& m : AllOffMessages())
        expected.push_back(m);
    EXPECT_EQ(Hex(fake->blocks[0]), Hex(expected));
    for (int p : fake->positions)
        EXPECT_EQ(p, 0);
    EXPECT_EQ(out->pluginHost[1].reqVolume.load(), 0);
    EXPECT_EQ(out->pluginHost[1].reqProgram.load(), 0);
    EXPECT_FALSE(out->pluginHost[1].isReqAllSoundOff.load());
    // Everything was consumed: the next block carries nothing.
    block();
    ASSERT_EQ(fake->blocks.size(), 2u);
    EXPECT_TRUE(fake->blocks[1].empty());
    // The synthesiser got none of it.
    EXPECT_EQ(out->synth.midiCollector.size(), 0);
}

TEST_F(AudioOutFixture, AllSoundOffForAnEmptySlotWaitsForTheNextPlugin)
{
    AllSoundOff(MIDIOUT_INST);
    block();
    EXPECT_TRUE(out->pluginHost[0].isReqAllSoundOff.load());
    EXPECT_FALSE(out->synth.isReqAllSoundOff.load());
    auto* fake = Install(out->pluginHost[0], 0.0f);
    block();
    ASSERT_EQ(fake->blocks.size(), 1u);
    EXPECT_EQ(Hex(fake->blocks[0]), Hex(AllOffMessages()));
}

TEST_F(AudioOutFixture, EmptySlotRoutePlaysOnTheSynth)
{
    routingType[2] = 5; // "Plug-in 3", empty
    SendMidiOutPlay(2, 0, 0x90, 69, 127);
    const auto b = block();
    EXPECT_NEAR(b.getSample(0, 10), std::sin(Delta(69) * 10.0), 1e-6);
    EXPECT_EQ(out->GetPluginInfo(2, 5), "");
}

// A sending thread changes volume and plays notes on a loaded slot while
// blocks render: every note arrives once and in order, a block carries at
// most one volume change, and the last volume sent is the last one received.
TEST_F(AudioOutFixture, ThreadedSlotRequestsWhileRendering)
{
    auto* fake = Install(out->pluginHost[0], 0.0f);
    routingType[0] = 3; // "Plug-in 1"
    constexpr int kNotes = 3000;
    std::atomic<bool> done { false };
    std::thread sender([&] {
        for (int i = 0; i < kNotes; ++i)
        {
            // Stay well inside the queue's bound: an overflow (a stalled audio
            // device) deliberately discards the queue, which is not what this
            // test is about.
            while (out->pluginHost[0].midiCollector.size() > MidiQueue::capacity / 2)
                std::this_thread::yield();
            SendMidiOutPlay(0, 1, 0xB0, 7, (u8) (i % 128));
            SendMidiOutPlay(0, 1, 0x90, (u8) (i % 128), (u8) (1 + i % 127));
            if (i % 64 == 0)
                std::this_thread::yield();
        }
        SendMidiOutPlay(0, 1, 0xB0, 7, 99);
        done = true;
    });
    while (!done.load())
        block(64);
    sender.join();
    block(64);

    int notes = 0, lastVolume = -1;
    for (const auto& messages : fake->blocks)
    {
        int volumes = 0;
        for (const auto& m : messages)
        {
            if (m[0] == 0xB1 && m[1] == 7)
            {
                ++volumes;
                lastVolume = m[2];
            }
            else
            {
                ASSERT_EQ(Hex(m), Hex(B({ 0x91, notes % 128, 1 + notes % 127 })));
                ++notes;
            }
        }
        EXPECT_LE(volumes, 1);
    }
    EXPECT_EQ(notes, kNotes);
    EXPECT_EQ(lastVolume, 99);
    EXPECT_EQ(out->pluginHost[0].reqVolume.load(), 0);
}

TEST_F(AudioOutFixture, SwappingAnInstanceOutLeavesTheSlotSilent)
{
    Install(out->pluginHost[0], 0.5f);
    EXPECT_FLOAT_EQ(block().getSample(0, 0), 0.5f);
    auto old = out->pluginHost[0].swapInstance(nullptr);
    EXPECT_NE(old, nullptr);
    EXPECT_FALSE(out->pluginHost[0].hasInstance());
    EXPECT_EQ(block().getMagnitude(0, 0, 512), 0.0f);
}


// The device dialog: its title, content and size; when it is dismissed the
// kept state becomes what the device manager last recorded as chosen.
TEST(AudioOutDialog, DeviceDialogKeepsTheChosenStateWhenDismissed)
{
    SKIP_WITHOUT_TEST_DISPLAY();
    auto* mm = juce::ModalComponentManager::getInstance();
    auto pump = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil(10); };
    for (bool withSaved : { true, false })
    {
        SCOPED_TRACE(withSaved);
        if (withSaved)
            audioInfoRead = MissingDeviceState();
        AudioOut out;
        out.ShowDeviceSetting();
        ASSERT_EQ(mm->getNumModalComponents(), 1);
        auto* dialog = dynamic_cast<juce::DialogWindow*>(mm->getModalComponent(0));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->getName(), "ZELTO Audio Device Selector");
        EXPECT_FALSE(dialog->isResizable());
        EXPECT_TRUE(dialog->isUsingNativeTitleBar());
        auto* selector = dynamic_cast<juce::AudioDeviceSelectorComponent*>(dialog->getContentComponent());
        ASSERT_NE(selector, nullptr);
        // 500 wide (the window may add a pixel or two); the selector fits
        // its height to what it shows.
        EXPECT_NEAR(selector->getWidth(), 500, 4);
        EXPECT_TRUE(dialog->isVisible());

        // Something else in savedState: dismissal replaces it.
        out.savedState = juce::parseXML("<DEVICESETUP deviceType=\"Other\"/>");
        dialog->exitModalState(0);
        EXPECT_TRUE(WaitFor([&] { pump(); return mm->getNumModalComponents() == 0; }, 10000));
        ASSERT_TRUE(PumpPosted());
        if (withSaved)
        {
            ASSERT_NE(out.savedState, nullptr);
            EXPECT_TRUE(out.savedState->isEquivalentTo(MissingDeviceState().get(), false));
        }
        else
        {
            EXPECT_EQ(out.savedState, nullptr);
        }
    }
}

// The audio output going while its dialog is open (shut-down) closes the
// dialog, which refers to the device manager, and the late dismissal touches
// nothing that is gone.
TEST(AudioOutDialog, AudioOutputGoingFirstClosesTheDialog)
{
    SKIP_WITHOUT_TEST_DISPLAY();
    auto* mm = juce::ModalComponentManager::getInstance();
    auto out = std::make_unique<AudioOut>();
    out->ShowDeviceSetting();
    ASSERT_EQ(mm->getNumModalComponents(), 1);
    out.reset();
    EXPECT_EQ(mm->getNumModalComponents(), 0);
    EXPECT_TRUE(WaitFor([] {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        return juce::TopLevelWindow::getNumTopLevelWindows() == 0;
    }, 10000));
    deviceTargets = DeviceTargets();
}


TEST(AudioOutJackIntegration, ThreadedQueuedNoteIsHeardOnTheDevice)
{
    if (!OnPath("jackd"))
        GTEST_SKIP() << "jackd is not installed";
    JackServer server;
    juce::String why;
    ASSERT_TRUE(server.start(why)) << why;

    synthOutLevel = 100;
    routingType[0] = 1; // "Test Sound"
    audioInfoRead = juce::parseXML("<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
                                   "audioInputDeviceName=\"\" audioDeviceRate=\"48000\" audioDeviceBufferSize=\"512\"/>");
    {
        AudioOut out;
        auto* device = out.deviceManager.getCurrentAudioDevice();
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->getTypeName(), "JACK");
        EXPECT_EQ(device->getCurrentSampleRate(), 48000.0);
        EXPECT_EQ(device->getCurrentBufferSizeSamples(), 512);
        EXPECT_EQ(audioInfoRead, nullptr);

        // The device calls back, silent while nothing plays.
        ASSERT_TRUE(WaitFor([&] { return out.getBlocksRendered() > 10; }, 5000));
        EXPECT_EQ(out.takeOutputPeak(), 0.0f);

        SendMidiOutPlay(0, 0, 0x90, 69, 127);
        const auto before = out.getBlocksRendered();
        float peak = 0.0f;
        EXPECT_TRUE(WaitFor([&] { peak = std::max(peak, out.takeOutputPeak()); return peak > 0.99f; }, 5000))
            << "peak " << peak;
        EXPECT_LE(peak, 1.0001f);
        EXPECT_LE(out.getBlocksRendered() - before, 50);

        // Note-off: the release ends within one block, then silence.
        SendMidiOutPlay(0, 0, 0x90, 69, 0);
        const auto offAt = out.getBlocksRendered();
        ASSERT_TRUE(WaitFor([&] { return out.getBlocksRendered() > offAt + 5; }, 5000));
        out.takeOutputPeak();
        ASSERT_TRUE(WaitFor([&] { return out.getBlocksRendered() > offAt + 10; }, 5000));
        EXPECT_EQ(out.takeOutputPeak(), 0.0f);
    }
    deviceTargets = DeviceTargets();
}

// The instrument plug-in slots: restoring saved slots, the chooser, the
// choose-one box and the alerts through their seams, loading and unloading
// with stand-in instruments, and the exit write of slots that could not be
// restored; the choose-one box shown for real on a display.
#include "TestSupport.h"
#include "StandInInstrument.h"
#include "TestProcesses.h"
#include "platform/AudioOut.h"
#include <map>
#include <thread>

namespace
{
// A stand-in instrument that records what the slot does with it.
class Recorder : public StandInInstrument
{
public:
    Recorder(juce::String n, PluginHost& s) : name(std::move(n)), slot(s) {}
    using juce::AudioProcessor::processBlock;
    const juce::String getName() const override { return name; }
    void prepareToPlay(double rate, int block) override
    {
        preparedRate = rate;
        preparedBlock = block;
        preparedWhileLive = slot.hasInstance();
    }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.addSample(ch, i, 0.5f);
        for (const auto meta : midi)
        {
            auto m = meta.getMessage();
            received.emplace_back(m.getRawData(), m.getRawData() + m.getRawDataSize());
        }
    }
    void getStateInformation(juce::MemoryBlock& dest) override
    {
        if (state.getSize() > 0)
            dest = state;
    }
    void setStateInformation(const void* data, int size) override
    {
        state = size > 0 ? juce::MemoryBlock(data, (size_t) size) : juce::MemoryBlock();
        stateSetWhileLive = slot.hasInstance();
        ++stateSets;
    }

    juce::String name;
    PluginHost& slot;
    double preparedRate = 0.0;
    int preparedBlock = 0;
    bool preparedWhileLive = false, stateSetWhileLive = false;
    int stateSets = 0;
    juce::MemoryBlock state;
    ByteList received;
};

juce::PluginDescription DescribePlugin(const juce::String& file, const juce::String& name)
{
    juce::PluginDescription d;
    d.fileOrIdentifier = file;
    d.name = name;
    d.pluginFormatName = "VST3";
    d.isInstrument = true;
    return d;
}

// The seams of the slots pointed at a table of stand-in files: each file
// holds the plug-ins listed for it; a plug-in named "Broken" does not load.
struct SlotRig
{
    LogicRig rig { false };
    std::map<juce::String, juce::StringArray> files;
    std::vector<std::pair<juce::String, juce::String>> alerts;
    std::vector<juce::String> scans;   // "format file"
    juce::File chooserAnswer;
    std::vector<juce::String> chooserPatterns;
    int refreshes = 0;
    std::vector<Recorder*> made;
    PluginHost* making = nullptr;
    // The choose-one box as the slot built it, and the answer to give.
    juce::String boxMessage;
    juce::StringArray boxNames;
    int boxSelected = -1, boxAnswer = 0, boxSelect = 0;

    SlotRig()
    {
        auto& s = pluginHostSeams();
        s.showAlert = [this](const juce::String& t, const juce::String& m) { alerts.emplace_back(t, m); };
        s.scanFile = [this](const juce::String& format, const juce::String& file,
                            juce::OwnedArray<juce::PluginDescription>& found) {
            scans.push_back(format + " " + file);
            if (format != "VST3")
                return;
            for (auto& n : files[file])
                found.add(new juce::PluginDescription(DescribePlugin(file, n)));
        };
        s.createInstance = [this](const juce::PluginDescription& d, double, int, juce::String& error)
            -> std::unique_ptr<juce::AudioProcessor> {
            if (d.name == "Broken")
            {
                error = "the module would not open";
                return nullptr;
            }
            auto r = std::make_unique<Recorder>(d.name, *making);
            made.push_back(r.get());
            return r;
        };
        s.chooseFile = [this](const juce::String& patterns) {
            chooserPatterns.push_back(patterns);
            return chooserAnswer;
        };
        s.answerChooseOne = [this](const juce::String& message, const juce::StringArray& names, int& selected) {
            boxMessage = message;
            boxNames = names;
            boxSelected = selected;
            selected = boxSelect;
            return boxAnswer;
        };
        s.refreshSettingsWindow = [this] { ++refreshes; };
    }
    ~SlotRig() { ResetPluginHostSeams(); }

    PluginHost& slot(int i)
    {
        making = &rig.slots[i];
        return rig.slots[i];
    }
    Recorder* instrumentIn(int i) { return dynamic_cast<Recorder*>(rig.slots[i].getInstance()); }
    void restore(int i, juce::String file, juce::String format, juce::String index, juce::String state)
    {
        const juce::String info[4] = { file, format, index, state };
        slot(i).InitPluginHost(info);
    }
    void choose(int i, const juce::File& f)
    {
        chooserAnswer = f;
        slot(i).OpenPluginSelector();
    }
};

const juce::String kOne = "/plugins/One.vst3";
const juce::String kThree = "/plugins/Three.vst3";
const juce::String kNone = "/plugins/Empty.vst3";
const juce::String kBroken = "/plugins/Broken.vst3";

void AddFiles(SlotRig& r)
{
    r.files[kOne] = { "Solo" };
    r.files[kThree] = { "Alpha", "Beta", "Gamma" };
    r.files[kBroken] = { "Broken" };
}

// A key pressed while the component has the keyboard focus.
bool Press(juce::Component& c, int keyCode) { return c.keyPressed(juce::KeyPress(keyCode)); }

// The buttons of an alert window, by their text.
juce::StringArray ButtonTexts(juce::AlertWindow& box)
{
    juce::StringArray texts;
    for (auto* c : box.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*>(c))
            texts.add(b->getButtonText());
    return texts;
}
} // namespace

// A saved slot whose strings are incomplete, whose format this system does
// not host or know, or whose index lies outside what the file holds loads
// nothing and says nothing; its strings are still written back at exit.
TEST(PluginHostRestore, UnusableSavedSlotsLoadNothingSilentlyAndKeepTheirStrings)
{
    struct Case { const char* why; const char* file; const char* format; const char* index; };
    const Case cases[] = {
        { "no file", "", "VST3", "0" },
        { "no format", "/plugins/One.vst3", "", "0" },
        { "no index", "/plugins/One.vst3", "VST3", "" },
        { "Audio Unit", "/plugins/One.vst3", "AU", "0" },
        { "VST2", "/plugins/One.vst3", "VST2", "0" },
        { "unknown format", "/plugins/One.vst3", "LADSPA", "0" },
        { "index past the end", "/plugins/One.vst3", "VST3", "1" },
        { "negative index", "/plugins/One.vst3", "VST3", "-1" },
        { "file gone", "/plugins/Gone.vst3", "VST3", "0" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        SlotRig r;
        AddFiles(r);
        r.restore(1, c.file, c.format, c.index, "c3RhdGU=");
        EXPECT_FALSE(r.rig.slots[1].hasInstance());
        EXPECT_TRUE(r.alerts.empty());
        EXPECT_TRUE(r.made.empty());
        for (int f = 0; f < 3; ++f)
            EXPECT_EQ(r.rig.slots[1].getInfo(f), juce::String(f == 0 ? c.file : f == 1 ? c.format : c.index));
        EXPECT_EQ(r.rig.slots[1].getInfo(3), "c3RhdGU=");
        // Nothing else says the slot is loaded; its routes play the test sound.
        EXPECT_EQ(r.rig.slots[1].getInfo(4), "");
        EXPECT_EQ(r.rig.slots[1].getInfo(5), "");
        EXPECT_EQ(r.rig.slots[1].pluginFile, "");
        EXPECT_EQ(r.rig.slots[1].pluginName, "");
    }
}

// A restored slot: the state reaches the instance before it is live, the
// strings are set, and the chooser will open in the plug-in's folder.
TEST(PluginHostRestore, RestoresThePluginWithItsStateBeforeItGoesLive)
{
    SlotRig r;
    AddFiles(r);
    juce::MemoryBlock state("saved!", 6);
    r.restore(2, kThree, "VST3", "2", state.toBase64Encoding());
    auto* inst = r.instrumentIn(2);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->name, "Gamma");
    EXPECT_EQ(inst->stateSets, 1);
    EXPECT_TRUE(inst->state == state);
    EXPECT_FALSE(inst->stateSetWhileLive);
    EXPECT_FALSE(inst->preparedWhileLive);
    // No device: a common default.
    EXPECT_EQ(inst->preparedRate, 44100.0);
    EXPECT_EQ(inst->preparedBlock, 512);
    auto& s = r.rig.slots[2];
    EXPECT_EQ(s.pluginFile, kThree);
    EXPECT_EQ(s.pluginFormat, "VST3");
    EXPECT_EQ(s.pluginIndex, "2");
    EXPECT_EQ(s.pluginName, "Gamma");
    EXPECT_EQ(s.lastFolder, juce::File("/plugins"));
    EXPECT_EQ(s.getInfo(3), state.toBase64Encoding());
    EXPECT_TRUE(r.alerts.empty());
}

// A state text that does not decode is handed over as decoded.
TEST(PluginHostRestore, UndecodableStateIsHandedOverAsDecoded)
{
    SlotRig r;
    AddFiles(r);
    juce::MemoryBlock expected;
    // JUCE's form is "<size>.<characters>": a size, then characters that
    // are not base-64.
    expected.fromBase64Encoding("12.@@@@");
    ASSERT_EQ(expected.getSize(), 12u);
    r.restore(0, kOne, "VST3", "0", "12.@@@@");
    auto* inst = r.instrumentIn(0);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->stateSets, 1);
    EXPECT_TRUE(inst->state == expected);
}

// A saved plug-in that is found but does not load: the load alert, an empty
// slot, and its saved strings kept for the exit write.
TEST(PluginHostRestore, FoundButNotLoadingShowsTheAlertAndKeepsTheStrings)
{
    SlotRig r;
    AddFiles(r);
    r.restore(3, kBroken, "VST3", "0", "c3RhdGU=");
    EXPECT_FALSE(r.rig.slots[3].hasInstance());
    ASSERT_EQ(r.alerts.size(), 1u);
    EXPECT_EQ(r.alerts[0].first, "Plug-in Loading...");
    EXPECT_EQ(r.alerts[0].second, "Cannot load a plugin: the module would not open");
    EXPECT_EQ(r.rig.slots[3].getInfo(0), kBroken);
    EXPECT_EQ(r.rig.slots[3].getInfo(3), "c3RhdGU=");
}

// Chooser: VST3 only, whatever "Plug-in VST2 Test" says; a cancel stops and
// leaves no folder; a file with one plug-in loads it and records it.
TEST(PluginHostChooser, OffersVst3OnlyAndLoadsTheOnePluginOfAFile)
{
    for (bool vst2Test : { false, true })
    {
        SCOPED_TRACE(vst2Test);
        SlotRig r;
        AddFiles(r);
        isVST2Test = vst2Test;
        auto& s = r.slot(0);
        s.lastFolder = juce::File("/somewhere");
        r.choose(0, juce::File());
        ASSERT_EQ(r.chooserPatterns.size(), 1u);
        EXPECT_EQ(r.chooserPatterns[0], "*.vst3");
        EXPECT_EQ(s.lastFolder, juce::File());
        EXPECT_TRUE(r.scans.empty());

        r.choose(0, juce::File(kOne));
        EXPECT_EQ(r.scans, std::vector<juce::String>({ "VST3 " + kOne }));
        ASSERT_TRUE(s.hasInstance());
        EXPECT_EQ(s.selectedFile, kOne);
        EXPECT_EQ(s.selectedFormat, "VST3");
        EXPECT_EQ(s.pluginFile, kOne);
        EXPECT_EQ(s.pluginFormat, "VST3");
        EXPECT_EQ(s.pluginIndex, "0");
        EXPECT_EQ(s.pluginName, "Solo");
        EXPECT_EQ(s.lastFolder, juce::File("/plugins"));
        // Once by the unload that comes first, once for the new plug-in.
        EXPECT_EQ(r.refreshes, 2);
        EXPECT_TRUE(r.alerts.empty());
        isVST2Test = false;
    }
}

TEST(PluginHostChooser, AFileWithoutPluginsAlertsAndLeavesTheSlotAsItWas)
{
    SlotRig r;
    AddFiles(r);
    auto& s = r.slot(1);
    r.choose(1, juce::File(kOne));
    ASSERT_TRUE(s.hasInstance());
    r.refreshes = 0;
    r.choose(1, juce::File(kNone));
    ASSERT_EQ(r.alerts.size(), 1u);
    EXPECT_EQ(r.alerts[0].first, "Plug-in Loading...");
    EXPECT_EQ(r.alerts[0].second, "No plug-ins are found in this file.\n\n(A plug-in must be 64-bit.)");
    EXPECT_TRUE(s.hasInstance());
    EXPECT_EQ(s.pluginFile, kOne);
    EXPECT_EQ(s.pluginName, "Solo");
    EXPECT_EQ(s.selectedFile, kNone);
    EXPECT_EQ(s.selectedFormat, "VST3");   // kept from the last file that had plug-ins
    EXPECT_EQ(r.refreshes, 0);
}

// Several plug-ins: the choose-one box with its exact message and the names
// in the order found, the first selected; Cancel leaves the slot; OK on the
// second loads it and records index "1".
TEST(PluginHostChooser, SeveralPluginsAskWhichOne)
{
    SlotRig r;
    AddFiles(r);
    auto& s = r.slot(2);
    r.choose(2, juce::File(kOne));
    r.boxAnswer = 0;
    r.boxSelect = 1;
    r.choose(2, juce::File(kThree));
    EXPECT_EQ(r.boxMessage, "3 plug-ins are found in this file.\nSelect one of them.");
    EXPECT_EQ(r.boxNames, juce::StringArray({ "Alpha", "Beta", "Gamma" }));
    EXPECT_EQ(r.boxSelected, 0);
    EXPECT_EQ(s.pluginName, "Solo");
    EXPECT_EQ(s.pluginFile, kOne);
    EXPECT_TRUE(s.hasInstance());

    r.boxNames.clear();
    r.boxAnswer = 1;
    r.choose(2, juce::File(kThree));
    EXPECT_EQ(r.boxNames, juce::StringArray({ "Alpha", "Beta", "Gamma" }));
    auto* inst = r.instrumentIn(2);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->name, "Beta");
    EXPECT_EQ(s.pluginFile, kThree);
    EXPECT_EQ(s.pluginIndex, "1");
    EXPECT_EQ(s.pluginName, "Beta");
    EXPECT_TRUE(r.alerts.empty());
}

// A plug-in that fails to load: the exact alert, and the slot is empty (the
// load unloaded first).
TEST(PluginHostChooser, APluginThatFailsToLoadLeavesTheSlotEmpty)
{
    SlotRig r;
    AddFiles(r);
    auto& s = r.slot(0);
    r.choose(0, juce::File(kOne));
    ASSERT_TRUE(s.hasInstance());
    r.choose(0, juce::File(kBroken));
    ASSERT_EQ(r.alerts.size(), 1u);
    EXPECT_EQ(r.alerts[0].second, "Cannot load a plugin: the module would not open");
    EXPECT_FALSE(s.hasInstance());
    EXPECT_EQ(s.pluginFile, "");
    EXPECT_EQ(s.pluginFormat, "");
    EXPECT_EQ(s.pluginIndex, "");
    EXPECT_EQ(s.pluginName, "");
    for (int f = 0; f < 4; ++f)
        EXPECT_EQ(s.getInfo(f), "");
}

// The real format: a description no format fits.
TEST(PluginHostChooser, NoCompatibleFormat)
{
    LogicRig rig(false);
    std::vector<juce::String> alerts;
    pluginHostSeams().showAlert = [&](const juce::String&, const juce::String& m) { alerts.push_back(m); };
    auto d = DescribePlugin("/plugins/Mac.component", "Mac");
    d.pluginFormatName = "AudioUnit";
    EXPECT_FALSE(rig.slots[0].LoadPlugin(d));
    EXPECT_EQ(alerts, std::vector<juce::String>({ "Cannot load a plugin: No compatible plug-in format exists for this plug-in" }));
    EXPECT_FALSE(rig.slots[0].hasInstance());
    ResetPluginHostSeams();
}

// Unloading clears the strings and the kept ones, and the track's notes play
// on the test sound again.
TEST(PluginHostUnload, UnloadingClearsTheSlotAndRoutesFallBackToTheTestSound)
{
    SlotRig r;
    AddFiles(r);
    routingType[0] = 3;   // "Plug-in 1"
    r.restore(0, kOne, "VST3", "0", "");
    auto& s = r.rig.slots[0];
    ASSERT_TRUE(s.hasInstance());
    SendMidiOutPlay(0, 0, 0x90, 60, 100);
    EXPECT_EQ(r.rig.drainSlot(0), ByteList({ B({ 0x90, 60, 100 }) }));
    SendMidiOutPlay(0, 0, 0x90, 60, 0);
    r.rig.drainSlot(0);

    r.refreshes = 0;
    s.UnloadPlugin(1);
    EXPECT_FALSE(s.hasInstance());
    EXPECT_EQ(s.pluginFile, "");
    EXPECT_EQ(s.pluginFormat, "");
    EXPECT_EQ(s.pluginIndex, "");
    EXPECT_EQ(s.pluginName, "");
    EXPECT_EQ(r.refreshes, 1);
    SendMidiOutPlay(0, 0, 0x90, 62, 100);
    EXPECT_EQ(r.rig.drainSynth(), ByteList({ B({ 0x90, 62, 100 }) }));
    EXPECT_TRUE(r.rig.drainSlot(0).empty());
}

// An unloaded instance is released at once and deleted a little later, in
// a round of the message loop of its own; a slot that goes first takes it
// along at once, and nothing of it runs afterwards.
TEST(PluginHostUnload, AnUnloadedInstanceIsDeletedLaterOrWithItsSlot)
{
    struct Tracked : StandInInstrument
    {
        explicit Tracked(bool& a) : alive(a) { alive = true; }
        ~Tracked() override { alive = false; }
        void releaseResources() override { released = true; }
        bool& alive;
        bool released = false;
    };
    for (bool slotGoesFirst : { false, true })
    {
        SCOPED_TRACE(slotGoesFirst ? "slot destroyed" : "slot kept");
        bool alive = false;
        auto slot = std::make_unique<PluginHost>();
        slot->swapInstance(std::make_unique<Tracked>(alive));
        auto* instance = static_cast<Tracked*>(slot->getInstance());
        slot->UnloadPlugin(1);
        EXPECT_FALSE(slot->hasInstance());
        ASSERT_TRUE(alive);
        EXPECT_TRUE(instance->released);
        EXPECT_EQ(slot->retired.size(), 1u);
        if (slotGoesFirst)
        {
            slot.reset();
            EXPECT_FALSE(alive);
            Pump(300);
            continue;
        }
        EXPECT_TRUE(WaitFor([&] { Pump(20); return !alive; }, 5000));
        EXPECT_EQ(slot->retired.size(), 0u);
    }
}

// A slot that could not be restored keeps its saved strings until the user
// unloads it or loads another plug-in into it.
TEST(PluginHostUnload, TheUsersUnloadOrLoadReplacesKeptStrings)
{
    SlotRig r;
    AddFiles(r);
    r.restore(0, "/plugins/Gone.vst3", "VST3", "0", "c3RhdGU=");
    r.restore(1, "/plugins/Gone.vst3", "VST3", "0", "c3RhdGU=");
    EXPECT_EQ(r.rig.slots[0].getInfo(0), "/plugins/Gone.vst3");
    r.rig.slots[0].UnloadPlugin(1);
    for (int f = 0; f < 4; ++f)
        EXPECT_EQ(r.rig.slots[0].getInfo(f), "");
    r.choose(1, juce::File(kOne));
    EXPECT_EQ(r.rig.slots[1].getInfo(0), kOne);
    EXPECT_EQ(r.rig.slots[1].getInfo(2), "0");
    EXPECT_EQ(r.rig.slots[1].getInfo(3), juce::MemoryBlock().toBase64Encoding());
}

// The stand-in requests still reach the next plug-in loaded into an empty
// slot: volume, program and all-sound-off, in that order, at its first block.
TEST(PluginHostUnload, PendingRequestsReachThePluginLoadedNext)
{
    SlotRig r;
    AddFiles(r);
    auto& s = r.slot(1);
    s.reqVolume = 0x1000 + (2 << 8) + 90;
    s.reqProgram = 0x1000 + (2 << 8) + 5;
    s.isReqAllSoundOff = true;
    r.choose(1, juce::File(kOne));
    auto* inst = r.instrumentIn(1);
    ASSERT_NE(inst, nullptr);
    s.prepareToPlay(512, 48000.0);
    juce::AudioBuffer<float> b(2, 512);
    s.getNextAudioBlock(juce::AudioSourceChannelInfo(&b, 0, 512));
    ASSERT_EQ(inst->received.size(), 2u + 32u);
    EXPECT_EQ(inst->received[0], B({ 0xB2, 7, 90 }));
    EXPECT_EQ(inst->received[1], B({ 0xC2, 5 }));
    EXPECT_EQ(inst->received[2], B({ 0xB0, 123, 0 }));
    EXPECT_EQ(inst->received[3], B({ 0xB0, 120, 0 }));
}

// A note that sounds on the test sound because its slot was empty must not
// hang when the slot gets a plug-in: its note-off still reaches the test
// sound.
TEST(PluginHostUnload, NoteOnTheTestSoundIsReleasedAfterTheSlotFills)
{
    SlotRig r;
    AddFiles(r);
    routingType[0] = 3;
    SendMidiOutPlay(0, 0, 0x90, 64, 100);
    EXPECT_EQ(r.rig.drainSynth(), ByteList({ B({ 0x90, 64, 100 }) }));
    r.choose(0, juce::File(kOne));
    ASSERT_TRUE(r.rig.slots[0].hasInstance());
    SendMidiOutPlay(0, 0, 0x90, 64, 0);
    const auto synth = r.rig.drainSynth();
    const bool released = std::find(synth.begin(), synth.end(), B({ 0x90, 64, 0 })) != synth.end();
    EXPECT_TRUE(released || r.rig.synth.isReqAllSoundOff.load()) << Hex(synth);
}

// Loading does not hold the slot's lock while the plug-in is made and
// prepared: the audio thread keeps rendering this very slot meanwhile.
TEST(PluginHostThreaded, TheAudioThreadRendersWhileAPluginLoads)
{
    SlotRig r;
    AddFiles(r);
    auto& s = r.slot(0);
    r.choose(0, juce::File(kOne));   // a plug-in the audio thread renders
    s.prepareToPlay(64, 48000.0);

    std::atomic<int> blocks { 0 };
    std::atomic<bool> stop { false };
    std::thread audio([&] {
        juce::AudioBuffer<float> b(2, 64);
        while (!stop.load())
        {
            s.getNextAudioBlock(juce::AudioSourceChannelInfo(&b, 0, 64));
            blocks.fetch_add(1);
            std::this_thread::yield();
        }
    });

    // A slow plug-in: while it is made, it waits for the audio thread to
    // render 20 more blocks (at most 10 s).
    int duringLoad = -1;
    pluginHostSeams().createInstance = [&](const juce::PluginDescription& d, double, int, juce::String&)
        -> std::unique_ptr<juce::AudioProcessor> {
        const int start = blocks.load();
        for (int i = 0; i < 1000 && blocks.load() < start + 20; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        duringLoad = blocks.load() - start;
        return std::make_unique<Recorder>(d.name, s);
    };
    r.choose(0, juce::File(kOne));
    stop = true;
    audio.join();
    EXPECT_GE(duringLoad, 20);
    EXPECT_TRUE(s.hasInstance());
}

// The slots with stand-in files and the real choose-one box, on a display.
class PluginHostChooseOneBox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_TEST_DISPLAY();
        // The rig after the display: JUCE looks for the display once.
        r = std::make_unique<SlotRig>();
        AddFiles(*r);
        pluginHostSeams().answerChooseOne = nullptr;
    }

    std::unique_ptr<SlotRig> r;
    juce::ModalComponentManager* mm = juce::ModalComponentManager::getInstance();
};

// The choose-one box on a display: the question box with its exact title and
// message, the names in the order found with the first selected, and OK /
// Cancel. Its Cancel button leaves the slot as it was; the return key with
// the second name selected loads that plug-in and records index "1". The box
// is hidden when dismissed, not deleted.
TEST_F(PluginHostChooseOneBox, ShownForRealItsButtonsAnswer)
{
    juce::String why;
    auto& s = r->slot(2);
    r->choose(2, juce::File(kOne));
    ASSERT_TRUE(s.hasInstance());

    r->choose(2, juce::File(kThree));
    ASSERT_NE(s.alert, nullptr);
    auto* box = s.alert.get();
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->isOnDesktop());
    EXPECT_TRUE(box->isCurrentlyModal());
    EXPECT_EQ(mm->getNumModalComponents(), 1);
    EXPECT_EQ(box->getName(), "Plug-in Loading...");
    EXPECT_EQ(box->getDescription(), "Plug-in Loading.... 3 plug-ins are found in this file.\nSelect one of them.");
    EXPECT_EQ(box->getAlertType(), juce::MessageBoxIconType::QuestionIcon);
    auto* combo = box->getComboBoxComponent("option");
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->getNumItems(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(combo->getItemText(i), r->files[kThree][i]);
    EXPECT_EQ(combo->getSelectedItemIndex(), 0);
    EXPECT_EQ(ButtonTexts(*box), juce::StringArray({ "OK", "Cancel" }));
    Pump(300);
    if (const char* dir = getenv("ZELTO_TEST_SHOTS"))
    {
        EXPECT_TRUE(ScreenShot(juce::File(dir).getChildFile("choose-one-box.png"), why)) << why;
    }

    // Cancel, with another name selected: nothing changes.
    combo->setSelectedItemIndex(2, juce::dontSendNotification);
    box->triggerButtonClick("Cancel");
    EXPECT_TRUE(WaitFor([&] { Pump(10); return !box->isCurrentlyModal(); }, 5000));
    Pump(50);
    EXPECT_EQ(s.alert.get(), box);
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(mm->getNumModalComponents(), 0);
    EXPECT_EQ(s.pluginName, "Solo");
    EXPECT_EQ(s.pluginFile, kOne);
    ASSERT_NE(r->instrumentIn(2), nullptr);
    EXPECT_EQ(r->instrumentIn(2)->name, "Solo");

    // Again: the box is made anew with the first name selected; the second
    // name and the return key load it.
    r->choose(2, juce::File(kThree));
    ASSERT_NE(s.alert, nullptr);
    box = s.alert.get();
    combo = box->getComboBoxComponent("option");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->getSelectedItemIndex(), 0);
    combo->setSelectedItemIndex(1, juce::dontSendNotification);
    EXPECT_TRUE(Press(*box, juce::KeyPress::returnKey));
    EXPECT_TRUE(WaitFor([&] { Pump(10); return s.pluginName == "Beta"; }, 5000));
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(mm->getNumModalComponents(), 0);
    ASSERT_NE(r->instrumentIn(2), nullptr);
    EXPECT_EQ(r->instrumentIn(2)->name, "Beta");
    EXPECT_EQ(s.pluginFile, kThree);
    EXPECT_EQ(s.pluginFormat, "VST3");
    EXPECT_EQ(s.pluginIndex, "1");
    EXPECT_TRUE(r->alerts.empty());

    // The escape key is Cancel.
    r->choose(2, juce::File(kThree));
    box = s.alert.get();
    box->getComboBoxComponent("option")->setSelectedItemIndex(2, juce::dontSendNotification);
    EXPECT_TRUE(Press(*box, juce::KeyPress::escapeKey));
    EXPECT_TRUE(WaitFor([&] { Pump(10); return !box->isCurrentlyModal(); }, 5000));
    Pump(50);
    EXPECT_EQ(s.pluginName, "Beta");
}

// The box cut short: a new choice while it is open replaces it, and the slot
// going (the program closing) takes an open box with it; no answer of a box
// that is gone reaches a slot.
TEST_F(PluginHostChooseOneBox, ABoxCutShortAnswersNothing)
{
    auto& s = r->slot(0);
    r->choose(0, juce::File(kThree));
    juce::Component::SafePointer<juce::AlertWindow> first(s.alert.get());
    ASSERT_NE(first, nullptr);
    first->getComboBoxComponent("option")->setSelectedItemIndex(1, juce::dontSendNotification);
    first->triggerButtonClick("OK");   // its click is still on its way
    r->choose(0, juce::File(kThree));
    EXPECT_EQ(first, nullptr);
    Pump(200);
    EXPECT_FALSE(s.hasInstance());
    EXPECT_EQ(mm->getNumModalComponents(), 1);
    s.alert->triggerButtonClick("Cancel");
    EXPECT_TRUE(WaitFor([&] { Pump(10); return mm->getNumModalComponents() == 0; }, 5000));
    EXPECT_FALSE(s.hasInstance());
    EXPECT_TRUE(r->made.empty());

    // A slot of its own that goes while its box is open.
    auto lone = std::make_unique<PluginHost>();
    r->making = lone.get();
    lone->ChooserResult(juce::File(kThree));
    ASSERT_NE(lone->alert, nullptr);
    lone->alert->triggerButtonClick("OK");
    lone.reset();
    Pump(200);
    EXPECT_EQ(mm->getNumModalComponents(), 0);
    // Only slot 0's box is left, hidden.
    ASSERT_EQ(juce::TopLevelWindow::getNumTopLevelWindows(), 1);
    EXPECT_EQ(juce::TopLevelWindow::getTopLevelWindow(0), r->rig.slots[0].alert.get());
    EXPECT_FALSE(r->rig.slots[0].alert->isVisible());
    EXPECT_TRUE(r->made.empty());
}

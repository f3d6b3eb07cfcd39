// One instrument plug-in slot: finds the plug-ins in a file the user picks,
// hosts one instrument (VST3 on Linux), feeds it the queued MIDI and the
// pending volume / program words at the start of each block, shows its
// editor in a window of its own, and restores plug-in and state at start.
// Loading, unloading and windows run on the message thread; rendering on the
// audio thread.
#pragma once

#include "platform/MidiQueue.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class PluginHost;

// What tests cannot click or install: each replaces the real thing when set.
struct PluginHostSeams
{
    // The file chooser: gets the patterns offered, returns the chosen file or
    // folder (a default File: cancelled). Called in place of opening it.
    std::function<juce::File(const juce::String& patterns)> chooseFile;
    // The alert boxes (title, message).
    std::function<void(const juce::String& title, const juce::String& message)> showAlert;
    // The choose-one box, in place of showing it: gets its message, the names
    // its combo box lists and the selected position (which it may change),
    // returns the button's result (1 OK, 0 Cancel).
    std::function<int(const juce::String& message, const juce::StringArray& names, int& selected)> answerChooseOne;
    // Scanning a file with one format (format name "VST3", ...).
    std::function<void(const juce::String& formatName, const juce::String& file,
                       juce::OwnedArray<juce::PluginDescription>& found)> scanFile;
    // Telling an open settings window that a slot's plug-in changed.
    std::function<void()> refreshSettingsWindow;
    // Making an instance from a description (null and an error text on failure).
    std::function<std::unique_ptr<juce::AudioProcessor>(const juce::PluginDescription& description, double sampleRate,
                                                        int blockSize, juce::String& error)> createInstance;
};
PluginHostSeams& pluginHostSeams();
void ResetPluginHostSeams();

// The content of a slot's editor window: the editor at the top left at its
// own size.
class PluginComponent : public juce::Component
{
public:
    explicit PluginComponent(PluginHost& slot) : host(&slot) {}
    void paint(juce::Graphics& g) override;
    void resized() override;

    PluginHost* host;
};

// A slot's editor window; deletes itself when closed.
class PluginWindow : public juce::DocumentWindow
{
public:
    PluginWindow(const juce::String& title, PluginHost& slot);
    ~PluginWindow() override;
    void closeButtonPressed() override;

    PluginComponent content;
};

// Instances taken out of a slot, deleted a little later in a quiet moment of
// the message loop. The user's "X" runs inside one round of the loop, and
// JUCE may still hold callbacks of that round for the plug-in's file
// descriptors; the last instance of a VST3 plug-in takes the run loop those
// callbacks point into with it. So an instance is deleted from a timer, once
// none of the loop's file descriptors has input waiting (at most about a
// second later).
class RetiredInstances : private juce::Timer
{
public:
    ~RetiredInstances() override;
    void add(std::unique_ptr<juce::AudioProcessor> instance);
    // Delete them now (the slot goes, outside the message loop's rounds).
    void clear();
    size_t size() const { return instances.size(); }

private:
    void timerCallback() override;
    std::vector<std::unique_ptr<juce::AudioProcessor>> instances;
    int waited = 0;
};

class PluginHost : public juce::AudioSource
{
public:
    PluginHost();
    ~PluginHost() override;

    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& bufferToFill) override;

    // Restore the slot from its saved strings: file, format, index, state.
    void InitPluginHost(const juce::String* info);
    // Unload, then make, prepare and install an instance (with the given
    // state, if any). False when nothing was loaded (the alert told why).
    bool LoadPlugin(const juce::PluginDescription& description, const juce::MemoryBlock* state = nullptr);
    // Load entry i of foundTypes and record it.
    void Load(int i);
    // Remove the plug-in; non-zero also clears the name and refreshes the
    // settings window.
    void UnloadPlugin(int alsoClearName);
    // The load button: choose a file, scan it, load one of its plug-ins.
    void OpenPluginSelector();
    // The window button: show the editor in the slot's window.
    void OpenPluginWindow();
    // The chooser's answer (a default File: cancelled).
    void ChooserResult(const juce::File& chosen);
    // The choose-one box was dismissed with this result (1 OK, 0 Cancel).
    void AsyncAlertBoxResultChosen(int result);
    // The choose-one box's answer: OK loads the plug-in at that position.
    void ChooseOneAnswered(int result, int selected);

    // Does the slot hold a plug-in instance?
    bool hasInstance() const { return instanceLoaded.load(); }

    // Put a prepared instance into the slot (or none) and hand back the one it
    // held, which the caller releases outside the audio thread. Message thread.
    std::unique_ptr<juce::AudioProcessor> swapInstance(std::unique_ptr<juce::AudioProcessor> newInstance);
    // The hosted instance, if any (message thread: only it installs and
    // removes instances).
    juce::AudioProcessor* getInstance() const { return instance.get(); }
    // The instance's state in JUCE's base-64 form; "" without an instance.
    juce::String getStateText();
    // One fact about the slot, as the settings keep it and the settings
    // window shows it: 0 file, 1 format, 2 index, 3 state (base-64), 4 name,
    // 5 "loaded" while the slot holds an instance. A slot without an instance
    // that the user has not loaded or unloaded since the start answers 0..3
    // with the strings it was restored from, so a plug-in that could not be
    // restored (a folder not mounted, a plug-in being updated) is written
    // back as it was read.
    juce::String getInfo(int field);

    std::atomic<bool> isReqAllSoundOff { false };
    // 0 nothing pending, else 0x1000 + (channel << 8) + value.
    std::atomic<int> reqVolume { 0 };
    std::atomic<int> reqProgram { 0 };
    MidiQueue midiCollector;

    juce::Component::SafePointer<PluginWindow> pluginWindow;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::AudioPluginFormatManager formatManager;
    juce::OwnedArray<juce::PluginDescription> foundTypes;
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<juce::AlertWindow> alert;
    juce::File lastFolder;
    juce::String pluginFile, selectedFile, pluginFormat, pluginIndex, pluginName, selectedFormat;
    // The patterns the chooser offered last.
    juce::String chooserPatterns;
    int slotIndex = 0;
    // The audio output's device manager (sample rate and block size at load).
    juce::AudioDeviceManager* deviceManager = nullptr;
    // Instances unloaded from this slot, waiting to be deleted.
    RetiredInstances retired;

protected:
    // Guards instance between the audio thread and installing / removing.
    std::mutex instanceLock;
    std::unique_ptr<juce::AudioProcessor> instance;
    std::atomic<bool> instanceLoaded { false };

private:
    void ShowAlert(const juce::String& title, const juce::String& message);
    void ScanFile(const juce::String& formatName, const juce::String& file,
                  juce::OwnedArray<juce::PluginDescription>& found);
    juce::AudioPluginFormat* FindFormat(const juce::String& formatName);
    static void RefreshSettings();

    // The strings the slot was restored from (file, format, index, state),
    // until the user loads or unloads a plug-in here.
    juce::String savedInfo[4];
    // The block's MIDI, kept between blocks so the audio thread does not allocate.
    juce::MidiBuffer blockMidi;
};

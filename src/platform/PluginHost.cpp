#include "platform/PluginHost.h"
#include "app/MainComponent.h"
#include "platform/PlatformCommon.h"
#if JUCE_LINUX || JUCE_BSD
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#include <poll.h>
#endif

namespace
{
PluginHostSeams theSeams;

const char* const kLoadingTitle = "Plug-in Loading...";

// Windows and editors need a display; without one (a headless run) the slot
// makes none.
bool HaveDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

// The names the settings keep and JUCE's format names.
juce::String JucesFormatName(const juce::String& savedName)
{
    if (savedName == "VST2")
        return "VST";
    if (savedName == "AU")
        return "AudioUnit";
    return savedName;
}
} // namespace

PluginHostSeams& pluginHostSeams() { return theSeams; }
void ResetPluginHostSeams() { theSeams = PluginHostSeams(); }

// ---------------------------------------------------------------------------
// The editor window.

void PluginComponent::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
}

void PluginComponent::resized()
{
    if (host != nullptr && host->editor != nullptr)
        host->editor->setTopLeftPosition(0, 0);
}

PluginWindow::PluginWindow(const juce::String& title, PluginHost& slot)
    : juce::DocumentWindow(title, juce::Colours::black, juce::DocumentWindow::closeButton), content(slot)
{
    content.setSize(200, 200);
    setUsingNativeTitleBar(true);
    setResizable(true, false);
    setContentNonOwned(&content, true);
}

PluginWindow::~PluginWindow()
{
    // The editor belongs to the slot: take it out before the content goes.
    content.removeAllChildren();
    clearContentComponent();
}

void PluginWindow::closeButtonPressed()
{
    delete this;
}

// ---------------------------------------------------------------------------
// Instances taken out of a slot.

namespace
{
constexpr int kRetireCheckMs = 100;
constexpr int kRetireMaxChecks = 10;

// Does any file descriptor the message loop watches have input waiting? Its
// callback may still be due in the round that is running.
bool LoopInputWaiting()
{
#if JUCE_LINUX || JUCE_BSD
    const auto fds = juce::LinuxEventLoopInternal::getRegisteredFds();
    std::vector<pollfd> pfds;
    for (int fd : fds)
        pfds.push_back({ fd, POLLIN, 0 });
    return !pfds.empty() && poll(pfds.data(), (nfds_t) pfds.size(), 0) > 0;
#else
    return false;
#endif
}
} // namespace

RetiredInstances::~RetiredInstances() { clear(); }

void RetiredInstances::add(std::unique_ptr<juce::AudioProcessor> instance)
{
    if (instance == nullptr)
        return;
    instances.push_back(std::move(instance));
    waited = 0;
    startTimer(kRetireCheckMs);
}

void RetiredInstances::clear()
{
    stopTimer();
    instances.clear();
}

void RetiredInstances::timerCallback()
{
    if (LoopInputWaiting() && ++waited < kRetireMaxChecks)
        return;
    clear();
}

// ---------------------------------------------------------------------------
// The slot.

PluginHost::PluginHost()
{
    blockMidi.ensureSize(64 * 1024);
    // Linux hosts VST3 only: Audio Units exist only on macOS, and VST2 cannot
    // be hosted here.
    formatManager.addFormat(new juce::VST3PluginFormat());
}

PluginHost::~PluginHost()
{
    UnloadPlugin(0);
    retired.clear();
}

std::unique_ptr<juce::AudioProcessor> PluginHost::swapInstance(std::unique_ptr<juce::AudioProcessor> newInstance)
{
    std::lock_guard<std::mutex> g(instanceLock);
    std::swap(instance, newInstance);
    instanceLoaded.store(instance != nullptr);
    return newInstance;
}

juce::String PluginHost::getStateText()
{
    // Asked on the message thread, which alone installs and removes instances.
    if (instance == nullptr)
        return {};
    juce::MemoryBlock state;
    instance->getStateInformation(state);
    return state.toBase64Encoding();
}

juce::String PluginHost::getInfo(int field)
{
    const bool loaded = instance != nullptr;
    if (!loaded && field >= 0 && field < 4)
        return savedInfo[field];
    switch (field)
    {
        case 0: return pluginFile;
        case 1: return pluginFormat;
        case 2: return pluginIndex;
        case 3: return getStateText();
        case 4: return pluginName;
        case 5: return loaded ? juce::String("loaded") : juce::String();
        default: return {};
    }
}

void PluginHost::ShowAlert(const juce::String& title, const juce::String& message)
{
    if (theSeams.showAlert)
        theSeams.showAlert(title, message);
    else if (HaveDisplay())
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message, "OK");
    else
        DBG(title << ": " << message);
}

void PluginHost::ScanFile(const juce::String& formatName, const juce::String& file,
                          juce::OwnedArray<juce::PluginDescription>& found)
{
    if (theSeams.scanFile)
    {
        theSeams.scanFile(formatName, file, found);
        return;
    }
    auto* format = FindFormat(JucesFormatName(formatName));
    if (format == nullptr)
        return;
    juce::KnownPluginList list;
    list.scanAndAddFile(file, true, found, *format);
}

void PluginHost::RefreshSettings()
{
    if (theSeams.refreshSettingsWindow)
        theSeams.refreshSettingsWindow();
    else if (mainComponent != nullptr)
        mainComponent->RefreshSettingsWindow();
}

juce::AudioPluginFormat* PluginHost::FindFormat(const juce::String& formatName)
{
    for (int i = 0; i < formatManager.getNumFormats(); ++i)
        if (formatManager.getFormat(i)->getName() == formatName)
            return formatManager.getFormat(i);
    return nullptr;
}

void PluginHost::InitPluginHost(const juce::String* info)
{
    // Until the user loads or unloads this slot, what was saved is written
    // back at exit even when it cannot be restored now (a folder not mounted
    // yet, a plug-in being updated): the instrument and its state survive.
    for (int f = 0; f < 4; ++f)
        savedInfo[f] = info[f];

    if (info[0].isEmpty() || info[1].isEmpty() || info[2].isEmpty())
        return;
    // A format this system cannot host ("AU" and "VST2" here) or does not
    // know loads nothing, without a message.
    if (FindFormat(JucesFormatName(info[1])) == nullptr)
        return;

    juce::OwnedArray<juce::PluginDescription> list;
    ScanFile(info[1], info[0], list);
    const int i = info[2].getIntValue();
    if (!juce::isPositiveAndBelow(i, list.size()))
        return;

    // The saved state goes in before the instance is live.
    juce::MemoryBlock state;
    state.fromBase64Encoding(info[3]);
    if (!LoadPlugin(*list[i], &state))
    {
        // The load's unload forgot them: this was no choice of the user's.
        for (int f = 0; f < 4; ++f)
            savedInfo[f] = info[f];
        return;
    }
    pluginFile = info[0];
    pluginFormat = info[1];
    pluginIndex = info[2];
    pluginName = list[i]->name;
    lastFolder = juce::File(info[0].upToLastOccurrenceOf("/", false, false));
}

bool PluginHost::LoadPlugin(const juce::PluginDescription& description, const juce::MemoryBlock* state)
{
    UnloadPlugin(1);

    // Without a device (rate or block size 0) the plug-in is prepared for a
    // common default; the mixer prepares it again when a device starts.
    double sampleRate = 0.0;
    int blockSize = 0;
    if (deviceManager != nullptr)
    {
        const auto setup = deviceManager->getAudioDeviceSetup();
        sampleRate = setup.sampleRate;
        blockSize = setup.bufferSize;
    }
    if (sampleRate <= 0.0 || blockSize <= 0)
    {
        sampleRate = 44100.0;
        blockSize = 512;
    }

    // Made, prepared and given its state outside instanceLock: the audio
    // thread keeps rendering every other source meanwhile.
    juce::String error;
    std::unique_ptr<juce::AudioProcessor> made;
    if (theSeams.createInstance)
    {
        made = theSeams.createInstance(description, sampleRate, blockSize, error);
    }
    else
    {
        juce::AudioPluginFormat* format = nullptr;
        for (int i = 0; i < formatManager.getNumFormats() && format == nullptr; ++i)
        {
            auto* f = formatManager.getFormat(i);
            if (f->getName() == description.pluginFormatName && f->fileMightContainThisPluginType(description.fileOrIdentifier))
                format = f;
        }
        if (format == nullptr)
            error = "No compatible plug-in format exists for this plug-in";
        else
            made = format->createInstanceFromDescription(description, sampleRate, blockSize, error);
    }
    if (made == nullptr)
    {
        ShowAlert(kLoadingTitle, "Cannot load a plugin: " + error);
        return false;
    }

    made->prepareToPlay(sampleRate, blockSize);
    if (state != nullptr && state->getSize() > 0)
        made->setStateInformation(state->getData(), (int) state->getSize());
    auto* processor = made.get();
    swapInstance(std::move(made));
    // Notes of tracks routed here played on the test sound while the slot was
    // empty; their note-offs now go to the plug-in, so release them there.
    for (int j = 0; j < 4; ++j)
        if (deviceTargets.slots[j] == this)
            for (int t = 0; t < 4; ++t)
                if (routingType[t] == j + 3)
                {
                    SilenceRoute(1);
                    j = 4;
                    break;
                }

    if (processor->hasEditor() && HaveDisplay())
        editor.reset(processor->createEditorIfNeeded());
    return true;
}

void PluginHost::Load(int i)
{
    if (!juce::isPositiveAndBelow(i, foundTypes.size()))
        return;
    const juce::PluginDescription description = *foundTypes[i];
    if (!LoadPlugin(description))
        return;
    pluginFile = selectedFile;
    pluginFormat = selectedFormat;
    pluginIndex = juce::String(i);
    pluginName = description.name;
    RefreshSettings();
}

void PluginHost::UnloadPlugin(int alsoClearName)
{
    if (editor != nullptr)
    {
        delete pluginWindow.getComponent();
        if (auto* parent = editor->getParentComponent())
            parent->removeChildComponent(editor.get());
        // The editor tells its processor it goes: the instance is still here.
        if (instance != nullptr)
            instance->editorBeingDeleted(editor.get());
        editor.reset();
    }

    // Out of the slot under the lock; released outside it, and deleted later
    // on this (message) thread.
    if (auto old = swapInstance(nullptr))
    {
        old->releaseResources();
        retired.add(std::move(old));
    }

    pluginFile.clear();
    pluginFormat.clear();
    pluginIndex.clear();
    if (alsoClearName != 0)
    {
        // The user (or a load) changed the slot: what was saved is replaced.
        for (auto& s : savedInfo)
            s.clear();
        pluginName.clear();
        RefreshSettings();
    }
}

void PluginHost::OpenPluginSelector()
{
    // Linux offers VST3 bundles only, whatever "Plug-in VST2 Test" says.
    chooserPatterns = "*.vst3";
    if (theSeams.chooseFile)
    {
        ChooserResult(theSeams.chooseFile(chooserPatterns));
        return;
    }

    // A VST3 plug-in here is a folder "Name.vst3": JUCE's own chooser, with
    // files and folders selectable, picks it.
    chooser = std::make_unique<juce::FileChooser>("Select Plug-in", lastFolder, chooserPatterns, false, false);
    const int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                      | juce::FileBrowserComponent::canSelectDirectories
                      | juce::FileBrowserComponent::canSelectMultipleItems;
    chooser->launchAsync(flags, [this](const juce::FileChooser& fc) {
        const auto results = fc.getResults();
        ChooserResult(results.isEmpty() ? juce::File() : results.getFirst());
    });
}

void PluginHost::ChooserResult(const juce::File& chosen)
{
    const bool none = chosen == juce::File();
    lastFolder = none ? juce::File() : chosen.getParentDirectory();
    if (none)
        return;

    selectedFile = chosen.getFullPathName();
    foundTypes.clear();
    for (const char* formatName : { "VST3" })
    {
        ScanFile(formatName, selectedFile, foundTypes);
        if (!foundTypes.isEmpty())
        {
            selectedFormat = formatName;
            break;
        }
    }

    const int n = foundTypes.size();
    if (n == 0)
    {
        ShowAlert(kLoadingTitle, "No plug-ins are found in this file.\n\n(A plug-in must be 64-bit.)");
        return;
    }
    if (n == 1)
    {
        Load(0);
        return;
    }

    const juce::String message = juce::String(n) + " plug-ins are found in this file.\nSelect one of them.";
    juce::StringArray names;
    for (auto* d : foundTypes)
        names.add(d->name);
    if (theSeams.answerChooseOne)
    {
        int selected = 0;
        const int result = theSeams.answerChooseOne(message, names, selected);
        ChooseOneAnswered(result, selected);
        return;
    }
    if (!HaveDisplay())
        return;

    alert = std::make_unique<juce::AlertWindow>(kLoadingTitle, message, juce::MessageBoxIconType::QuestionIcon);
    alert->addComboBox("option", names);
    alert->getComboBoxComponent("option")->setSelectedItemIndex(0, juce::dontSendNotification);
    alert->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
    alert->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    // The slot owns the box; the callback finds it gone when the slot went.
    juce::Component::SafePointer<juce::AlertWindow> box(alert.get());
    alert->enterModalState(true, juce::ModalCallbackFunction::create([this, box](int result) {
                               if (box != nullptr)
                                   AsyncAlertBoxResultChosen(result);
                           }),
                           false);
}

void PluginHost::AsyncAlertBoxResultChosen(int result)
{
    if (alert == nullptr)
        return;
    alert->exitModalState(result);
    alert->setVisible(false);
    ChooseOneAnswered(result, alert->getComboBoxComponent("option")->getSelectedItemIndex());
}

void PluginHost::ChooseOneAnswered(int result, int selected)
{
    if (result != 0)
        Load(selected);
}

void PluginHost::OpenPluginWindow()
{
    if (editor == nullptr)
        return;
    if (auto* w = pluginWindow.getComponent())
    {
        w->toFront(true);
        return;
    }
    auto* w = new PluginWindow("ZELTO Plug-in " + juce::String(slotIndex + 1), *this);
    pluginWindow = w;
    editor->setVisible(true);
    w->content.addAndMakeVisible(editor.get());
    w->content.resized();
    w->centreWithSize(w->getWidth(), w->getHeight());
    w->setVisible(true);
}

// ---------------------------------------------------------------------------
// Audio.

void PluginHost::prepareToPlay(int samplesPerBlockExpected, double sampleRate)
{
    midiCollector.clear();
    std::lock_guard<std::mutex> g(instanceLock);
    if (instance != nullptr)
        instance->prepareToPlay(sampleRate, samplesPerBlockExpected);
}

void PluginHost::releaseResources()
{
    std::lock_guard<std::mutex> g(instanceLock);
    if (instance != nullptr)
        instance->releaseResources();
}

void PluginHost::getNextAudioBlock(const juce::AudioSourceChannelInfo& bufferToFill)
{
    std::lock_guard<std::mutex> g(instanceLock);
    bufferToFill.clearActiveBufferRegion();
    // An empty slot renders silence; its requests stay pending for the
    // plug-in loaded next.
    if (instance == nullptr)
        return;

    // Everything at sample 0: pending volume, pending program, the queued
    // messages in order, then the all-off request. Each request is taken with
    // an exchange so one written while the block is built is never lost.
    blockMidi.clear();
    if (const int v = reqVolume.exchange(0))
        blockMidi.addEvent(juce::MidiMessage::controllerEvent(((v >> 8) & 15) + 1, 7, v & 127), 0);
    if (const int p = reqProgram.exchange(0))
        blockMidi.addEvent(juce::MidiMessage::programChange(((p >> 8) & 15) + 1, p & 127), 0);
    midiCollector.drainTo(blockMidi, isReqAllSoundOff);

    juce::AudioBuffer<float> region(bufferToFill.buffer->getArrayOfWritePointers(),
                                    bufferToFill.buffer->getNumChannels(),
                                    bufferToFill.startSample, bufferToFill.numSamples);
    instance->processBlock(region, blockMidi);
}

// The audio output: one stereo device, a mixer over the test synthesiser and
// the four plug-in slots, the kept device state and the device dialog.
#include "platform/AudioOut.h"
#include "platform/PlatformCommon.h"

std::function<void(juce::OwnedArray<juce::AudioIODeviceType>&)> AudioOut::deviceTypes;

AudioOut::AudioOut()
{
    // Types added before the first scan are the only ones the manager knows.
    if (deviceTypes)
    {
        juce::OwnedArray<juce::AudioIODeviceType> types;
        deviceTypes(types);
        while (!types.isEmpty())
            deviceManager.addAudioDeviceType(std::unique_ptr<juce::AudioIODeviceType>(types.removeAndReturn(0)));
    }
    // Start on the default device, then move to the saved one (JUCE falls
    // back to the default device when the saved one is missing).
    setAudioChannels(0, 2);
    savedState = std::move(audioInfoRead);
    deviceManager.initialise(0, 2, savedState.get(), true);
    if (!isDeviceOpen())
    {
        DBG("No audio device: running without sound");
    }

    mixer.addInputSource(&synth, false);
    for (auto& slot : pluginHost)
    {
        mixer.addInputSource(&slot, false);
        slot.deviceManager = &deviceManager;
    }

    deviceTargets.audioOut = this;
    deviceTargets.synth = &synth;
    for (int i = 0; i < 4; ++i)
        deviceTargets.slots[i] = &pluginHost[i];

}

AudioOut::~AudioOut()
{
    shutdownAudio();
    // An open device dialog refers to the device manager: it goes first.
    delete deviceDialog.getComponent();

    // Nothing may be sent here any more; leave targets of others alone.
    if (deviceTargets.audioOut == this)
        deviceTargets.audioOut = nullptr;
    if (deviceTargets.synth == &synth)
        deviceTargets.synth = nullptr;
    for (int i = 0; i < 4; ++i)
        if (deviceTargets.slots[i] == &pluginHost[i])
            deviceTargets.slots[i] = nullptr;
}

void AudioOut::prepareToPlay(int samplesPerBlockExpected, double sampleRate)
{
    mixer.prepareToPlay(samplesPerBlockExpected, sampleRate);
}

void AudioOut::releaseResources()
{
    mixer.releaseResources();
}

void AudioOut::getNextAudioBlock(const juce::AudioSourceChannelInfo& bufferToFill)
{
    mixer.getNextAudioBlock(bufferToFill);

    float peak = 0.0f;
    for (int ch = 0; ch < bufferToFill.buffer->getNumChannels(); ++ch)
        peak = juce::jmax(peak, bufferToFill.buffer->getMagnitude(ch, bufferToFill.startSample, bufferToFill.numSamples));
    float previous = outputPeak.load();
    while (peak > previous && !outputPeak.compare_exchange_weak(previous, peak)) {}
    blocksRendered.fetch_add(1);
}

void AudioOut::ShowDeviceSetting()
{
    auto* selector = new juce::AudioDeviceSelectorComponent(deviceManager,
                                                            0, 0,   // inputs
                                                            0, 256, // outputs
                                                            false,  // no MIDI inputs
                                                            false,  // no MIDI output selector
                                                            true,   // stereo pairs
                                                            false); // advanced options shown
    selector->setSize(500, 450);

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned(selector);
    options.dialogTitle = "ZELTO Audio Device Selector";
    options.dialogBackgroundColour = getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.componentToCentreAround = nullptr;

    // Async modal; the dialog deletes itself when dismissed.
    auto* dialog = options.launchAsync();
    if (dialog == nullptr)
        return;
    deviceDialog = dialog;

    juce::Component::SafePointer<AudioOut> self(this);
    juce::ModalComponentManager::getInstance()->attachCallback(
        dialog, juce::ModalCallbackFunction::create([self](int) {
            if (self != nullptr)
                self->savedState = self->deviceManager.createStateXml();
        }));
}

juce::String AudioOut::GetPluginInfo(int slot, int field)
{
    return slot >= 0 && slot < 4 ? pluginHost[slot].getInfo(field) : juce::String();
}

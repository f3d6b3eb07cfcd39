#include "app/MainComponent.h"
#include "app/SettingFile.h"
#include "logic/Logic.h"
#include "platform/AudioOut.h"
#include "platform/MidiDev.h"
#include "platform/PlatformCommon.h"
#include "script/JavaScript.h"
#include "shared/NameTables.h"
#include "shared/RoutingNames.h"

MainComponent::MainComponent(bool startClocks)
{
    // The MIDI device manager first: its poll opens the saved ports about
    // half a second from now.
    midiDev = std::make_unique<MidiDev>(this);
    deviceTargets.midiDev = midiDev.get();

    // Every setting is read here, once.
    settingFile = std::make_unique<SettingFile>();

    startTime = seams().hiResMillis() * 0.001;
    mainComponent = this;

    seams().settingsFolder = [this] {
        return settingFile != nullptr ? juce::File(settingFile->settingsFolderPath) : juce::File();
    };
    seams().statusMon = [this](const juce::String& t) { StatusMonOut(t); };
    seams().statusMon2 = [this](const juce::String& t) { StatusMon2Out(t); };
    seams().requestQuit = [] {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    };

    for (auto* line : { &statusMon, &statusMon2 })
    {
        addAndMakeVisible(*line);
        line->setFont(juce::Font(16.0f));
        line->setReadOnly(true);
        line->setCaretVisible(false);
        line->setColour(juce::TextEditor::backgroundColourId, juce::Colours::dimgrey);
        line->setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        line->setWantsKeyboardFocus(false);
    }

    struct ButtonSetup { juce::TextButton* button; std::function<void()> onClick; };
    const ButtonSetup buttons[] = {
        { &ctrlScreenButton, [] {} },
        { &javaScriptButton, [this] { OpenJavaScriptWindow(); } },
        { &panicButton, [this] { Panic(); } },
        { &settingsButton, [] {} },
        { &exitButton, [this] { Quit(); } },
    };
    for (auto& b : buttons)
    {
        addAndMakeVisible(*b.button);
        b.button->onClick = b.onClick;
        b.button->setWantsKeyboardFocus(false);
    }

    setWantsKeyboardFocus(true);
    setSize(350, 205);

    // The audio output opens its device from the state read above and makes
    // its synthesiser and slots the note routing's targets.
    audioOut = std::make_unique<AudioOut>();
    for (int i = 0; i < 4; ++i)
        audioOut->pluginHost[i].slotIndex = i;

    InitLogic();

    tickClock.start(startTime);
    if (startClocks)
    {
        juce::HighResolutionTimer::startTimer(1);
        juce::Timer::startTimer(10);
        clocksStarted = true;
    }
    isTimerStart = true;

    // Last the script component; its first run answers the start-up event.
    javaScript = std::make_unique<JavaScript>("Zelto.js");
    javaScript->RaiseEvent(E_STARTUP, 0);
}

MainComponent::~MainComponent()
{
    if (isSyncEn != 0)
        SendMidiOut(MIDIOUT_SYNC, 0xFC, 0, 0);

    // No tick runs after this. Pad events stay accepted: releases of pads
    // held at shut-down still reach the logic.
    juce::HighResolutionTimer::stopTimer();
    juce::Timer::stopTimer();

    {
        LOGIC_LOCK;
        if (settingFile != nullptr)
            WriteSequenceFile(juce::File(settingFile->settingsFolderPath));
    }

    if (auto* w = javaScriptWindow.getComponent())
        delete w;

    if (midiCtrlType == 2)
    {
        const uint8_t x[] = { 0xF0, 0x00, 0x20, 0x29, 0x02, 0x0C, 0x0E, 0x00, 0xF7 };
        const uint8_t mini[] = { 0xF0, 0x00, 0x20, 0x29, 0x02, 0x0D, 0x0E, 0x00, 0xF7 };
        SendToCtrl(juce::MidiMessage(x, (int) sizeof(x)));
        SendToCtrl(juce::MidiMessage(mini, (int) sizeof(mini)));
    }
    AllSoundOff(MIDIOUT_CTRL);
    AllSoundOff(MIDIOUT_INST);

    // Members in reverse order: the settings are written while the audio
    // output still exists; the MIDI ports close last. The script file is
    // written first, while the settings folder is still known.
    javaScript.reset();
    settingFile.reset();
    audioOut.reset();
    deviceTargets.midiDev = nullptr;
    midiDev.reset();

    ResetSeams();
}

void MainComponent::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int bw = (w - 40) / 3;
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));

    // Logo: the wordmark outline, fitted into a 120 x 120 box centred on
    // (70, 25), keeping its proportions.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(juce::Font(40.0f, juce::Font::bold), "ZELTO", 0.0f, 0.0f);
    juce::Path logo;
    glyphs.createPath(logo);
    logo.applyTransform(logo.getTransformToScaleToFit(juce::Rectangle<float>(10.0f, -35.0f, 120.0f, 120.0f), true));
    g.setColour(juce::Colours::silver);
    g.fillPath(logo);

    g.setFont(juce::Font(16.0f));
    g.drawText("Melodic step sequencer", juce::Rectangle<int>(150, 20, 200, 30), juce::Justification::topLeft, true);

    statusMon2.setBounds(10, 50, w - 20, 24);
    statusMon.setBounds(10, 80, w - 20, 24);
    g.drawLine(10.0f, 115.0f, (float) (w - 10), 115.0f, 1.0f);
    ctrlScreenButton.setButtonText("CTRL SCREEN");
    ctrlScreenButton.setBounds(10, 125, bw, 24);
    javaScriptButton.setButtonText("JAVASCRIPT");
    javaScriptButton.setBounds(bw + 20, 125, bw, 24);
    g.drawLine(10.0f, 159.0f, (float) (w - 10), 159.0f, 1.0f);
    panicButton.setButtonText("PANIC !");
    panicButton.setBounds(10, h - 34, bw, 24);
    settingsButton.setButtonText("SETTINGS");
    settingsButton.setBounds(bw + 20, h - 34, bw, 24);
    exitButton.setButtonText("EXIT");
    exitButton.setBounds(2 * bw + 30, h - 34, bw, 24);

    if (!focusTakenByPaint && isVisible())
    {
        grabKeyboardFocus();
        focusTakenByPaint = true;
    }
}

void MainComponent::resized() {}

void MainComponent::PostStatus(juce::TextEditor MainComponent::*line, const juce::String& text)
{
    juce::Component::SafePointer<MainComponent> safe(this);
    const juce::String copy(text);
    juce::MessageManager::callAsync([safe, line, copy] {
        if (auto* mc = safe.getComponent())
        {
            auto& editor = mc->*line;
            editor.clear();
            editor.insertTextAtCaret(copy);
        }
    });
}

void MainComponent::StatusMonOut(const juce::String& text) { PostStatus(&MainComponent::statusMon, text); }
void MainComponent::StatusMon2Out(const juce::String& text) { PostStatus(&MainComponent::statusMon2, text); }

void MainComponent::Panic()
{
    AllSoundOff(MIDIOUT_INST);
}

void MainComponent::OpenJavaScriptWindow()
{
    if (auto* w = javaScriptWindow.getComponent())
    {
        w->toFront(true);
        return;
    }
    javaScriptWindow = new JavaScriptWindow(*javaScript);
}

juce::String MainComponent::GetKeyName(int code) const
{
    if ((code & PCKEY_MOD) != 0)
    {
        if ((code & PCKEY_SHIFT) != 0) return "shift";
        if ((code & PCKEY_ALT) != 0) return "alt";
        if ((code & PCKEY_CTRL) != 0) return "ctrl";
        if ((code & PCKEY_COMMAND) != 0) return "command";
    }
    else if (code == 0)
    {
        return {};
    }
    return juce::KeyPress(code).getTextDescription();
}

std::vector<int> MainComponent::GetPressedPCKeys() const
{
    std::vector<int> keys = pressedPCKeys;
    for (int bit : { PCKEY_SHIFT, PCKEY_ALT, PCKEY_CTRL, PCKEY_COMMAND })
        if ((pressedModifiers & bit) != 0)
            keys.push_back(PCKEY_MOD | bit);
    return keys;
}

void MainComponent::Quit()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

void MainComponent::hiResTimerCallback()
{
    tickClock.callback();
}

void MainComponent::timerCallback()
{
    if (!focusTakenByTimer && isVisible())
    {
        grabKeyboardFocus();
        focusTakenByTimer = true;
    }
    if (++timerCount >= 10)
    {
        timerCount = 0;
        Polling100ms();
    }
}

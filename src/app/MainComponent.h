// The content of the main window and the root of the running program: it
// builds every long-lived object in a fixed order, drives both clocks and
// tears everything down in a fixed order at exit.
#pragma once

#include "app/TickClock.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/juce_events.h>
#include <memory>
#include <vector>

class MidiDev;
class AudioOut;
class SettingFile;
class JavaScript;
class JavaScriptWindow;

class MainComponent : public juce::Component,
                      private juce::HighResolutionTimer,
                      private juce::Timer
{
public:
    // startClocks false leaves both timers stopped (tests drive the callbacks).
    explicit MainComponent(bool startClocks = true);
    ~MainComponent() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void focusGained(FocusChangeType) override {}

    // Status lines: any thread; the text is posted to the message thread.
    void StatusMonOut(const juce::String& text);
    void StatusMon2Out(const juce::String& text);

    // Button handlers.
    void Panic();
    void OpenJavaScriptWindow();
    void Quit();

    // The clocks (public so tests can drive them by hand).
    void hiResTimerCallback() override;
    void timerCallback() override;

    std::unique_ptr<MidiDev> midiDev;
    std::unique_ptr<AudioOut> audioOut;
    std::unique_ptr<SettingFile> settingFile;
    std::unique_ptr<JavaScript> javaScript;
    juce::Component::SafePointer<JavaScriptWindow> javaScriptWindow;

    juce::TextEditor statusMon;
    juce::TextEditor statusMon2;
    juce::TextButton ctrlScreenButton;
    juce::TextButton javaScriptButton;
    juce::TextButton settingsButton;
    juce::TextButton panicButton;
    juce::TextButton exitButton;

    double startTime = 0.0;
    std::vector<int> pressedPCKeys;
    int pressedModifiers = 0;
    // Pseudo key codes of the modifier keys.
    static constexpr int PCKEY_MOD = 0x100000, PCKEY_SHIFT = 1, PCKEY_ALT = 2, PCKEY_CTRL = 4, PCKEY_COMMAND = 8;
    // The name of a key code or modifier pseudo code ("" for 0).
    juce::String GetKeyName(int code) const;
    // The keys held (press order), then the held modifiers' pseudo codes.
    std::vector<int> GetPressedPCKeys() const;

    // The tick grid (its next tick time lives here).
    TickClock tickClock;
    // Message-timer calls since the last housekeeping run.
    int timerCount = 0;

private:
    bool clocksStarted = false;
    bool focusTakenByTimer = false;
    bool focusTakenByPaint = false;
    void PostStatus(juce::TextEditor MainComponent::*line, const juce::String& text);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainComponent)
};

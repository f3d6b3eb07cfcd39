// The settings window: a top-level window with the tabbed settings pages.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The window's content: the tabs and the "Close" button.
class SettingsComponent : public juce::Component
{
public:
    SettingsComponent();
    ~SettingsComponent() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    juce::TextButton closeButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SettingsComponent)
};

// Built on demand by the main window's "SETTINGS" button; deletes itself when closed.
class SettingsWindow : public juce::DocumentWindow
{
public:
    SettingsWindow();
    ~SettingsWindow() override;

    void closeButtonPressed() override;

    // Show the plug-in slots' current names on the Playback page.
    void RefreshPluginNames();

private:
    SettingsComponent settingsComponent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SettingsWindow)
};

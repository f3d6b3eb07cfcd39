#include "settings/SettingWindow.h"

SettingsComponent::SettingsComponent()
{
    addAndMakeVisible(closeButton);
    closeButton.setButtonText("Close");
    setSize(600, 400);
}

SettingsComponent::~SettingsComponent() = default;

void SettingsComponent::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
}

void SettingsComponent::resized()
{
    closeButton.setBounds(getWidth() - 100, getHeight() - 32, 90, 24);
}

SettingsWindow::SettingsWindow()
    : juce::DocumentWindow("ZELTO Settings", juce::Colours::black, juce::DocumentWindow::closeButton)
{
    setUsingNativeTitleBar(true);
    setResizable(false, false);
    setContentNonOwned(&settingsComponent, true);
    centreWithSize(getWidth(), getHeight());
    setVisible(true);
}

SettingsWindow::~SettingsWindow()
{
    clearContentComponent();
}

void SettingsWindow::closeButtonPressed()
{
    delete this;
}

void SettingsWindow::RefreshPluginNames()
{
}

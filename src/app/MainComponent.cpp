#include "app/MainComponent.h"
#include "platform/PlatformCommon.h"

MainComponent::MainComponent()
{
    mainComponent = this;
    setSize(350, 205);
}

MainComponent::~MainComponent() = default;

void MainComponent::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
}

void MainComponent::resized() {}

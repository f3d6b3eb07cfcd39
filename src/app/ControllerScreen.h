// The controller screen: an on-screen copy of the grid controller. Its 80
// cells show the colours last sent to the controller, with each pad's caption
// and computer key, and hand every press and release made with the mouse,
// touch or the Option and Command keys to the pad dispatcher.
#pragma once

#include "logic/LogicTypes.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <functional>

// What one repaint of the screen draws, taken in one piece under the logic
// lock so that the cells never read the logic while the tick thread writes it.
struct ScreenSnapshot
{
    bool isInfo = false;
    disp_t colour[NUM_PADS] {};
    // Caption, "\n", key name (only filled while isInfo is on).
    juce::String text[NUM_PADS];
};

// Fills the snapshot from the logic's display and caption state.
void TakeScreenSnapshot(ScreenSnapshot& snap);
// The caption and key name of one pad, as the cells show them. Call with the
// logic lock held.
juce::String ScreenCaption(u8 pad);
juce::String ScreenKeyName(u8 pad);

class ControllerScreen : public juce::Component, private juce::Timer
{
public:
    // One cell of the screen: pads 0..79, and 80 the blank corner cell.
    class CSPad : public juce::Component
    {
    public:
        explicit CSPad(int index);
        ~CSPad() override;
        void paint(juce::Graphics& g) override;

        int padIndex;
    };

    ControllerScreen();
    ~ControllerScreen() override;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    bool keyStateChanged(bool keyWentDown) override;
    void modifierKeysChanged(const juce::ModifierKeys& modifiers) override;
    void focusGained(FocusChangeType) override {}
    void focusLost(FocusChangeType) override;
    void resized() override;

    // Message thread: repaint within 1 ms; any number of requests before the
    // timer fires give one repaint. Ignored once the screen is closing.
    void RequestRepaint();
    // The pad whose cell strictly contains the point (screen coordinates), or 255.
    int HitTest(juce::Point<int> p) const;
    // A mouse or touch source (index 0..9) going down at a point, and up.
    void SourceDown(int source, juce::Point<int> p, bool isLeftButton);
    void SourceUp(int source);
    // What the last paint drew.
    const ScreenSnapshot& Shown() const { return shown; }
    // Repaints started by the timer so far.
    int RepaintCount() const { return repaintCount; }

    bool isFocusGrabbed = false;
    int mouseX = 0;
    int mouseY = 0;
    int sourcePad[10];
    int optionPad = 255;
    bool isOptionDown = false;
    int commandPad = 255;
    bool isCommandDown = false;
    juce::OwnedArray<CSPad> pads;

private:
    void timerCallback() override;
    void RecordPosition(const juce::MouseEvent& e);
    // One modifier key acting as a finger (a source of its own) over the pad
    // under the pointer.
    void ModifierAsFinger(u8 source, bool isDown, bool& wasDown, int& heldPad);
    // The mouse and touch fingers holding the pad.
    int FingersOn(int pad) const;

    ScreenSnapshot shown;
    bool isClosing = false;
    int repaintCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ControllerScreen)
};

class ControllerScreenWindow : public juce::DocumentWindow
{
public:
    ControllerScreenWindow(const juce::String& title, juce::Colour background, int buttons);
    ~ControllerScreenWindow() override;
    void closeButtonPressed() override;

    ControllerScreen controllerScreen;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ControllerScreenWindow)
};

// Carries repaint requests from any thread to the open controller screen. A
// request only raises an atomic flag; the first request of a burst posts one
// message, on which the message thread looks up the open screen and starts
// its 1 ms timer.
class ScreenRepaintRelay : private juce::AsyncUpdater
{
public:
    // target: the open screen, or nullptr (called on the message thread).
    explicit ScreenRepaintRelay(std::function<ControllerScreen*()> target);
    ~ScreenRepaintRelay() override;

    // Any thread.
    void Request();
    // Messages posted so far.
    int Posted() const { return posted.load(); }

private:
    void handleAsyncUpdate() override;

    std::function<ControllerScreen*()> target;
    std::atomic<bool> dirty { false };
    std::atomic<int> posted { 0 };
};

// The settings window: a top-level window with four tabbed pages that change
// the settings while the program runs. Every control writes its setting the
// moment it changes and runs whatever rebuild the setting needs; there is no
// OK or Apply step.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The device manager's combo boxes a page shows while it exists (not owned).
using DeviceCombos = std::vector<juce::Component::SafePointer<juce::Component>>;

// Text justification of every label and title.
extern const juce::Justification LEFT;

// ---------------------------------------------------------------------------
// Controller page: controller type and ports, pad colours, computer keys,
// the controller screen's information and the external keyboard port.
class ControllerPageContents : public juce::Component
{
public:
    ControllerPageContents();
    ~ControllerPageContents() override;

    void paint(juce::Graphics& g) override;

    // Accept an 8-key row (stored in row and the key tables rebuilt), or put
    // the stored row back into the editor when the text is not 8 characters.
    void TextRowChanged(juce::TextEditor& editor, juce::String& row);
    // The same for the 4 function-pad keys.
    void TextFuncChanged();

    juce::ComboBox ctrlType;
    std::array<juce::ToggleButton, 3> bright;        // "Low", "Mid", "Hi"
    juce::ToggleButton useCustomColour;
    std::array<juce::Slider, 4> colourLP;            // OFF, RED, GREEN, AMBER
    std::array<juce::Slider, 4> colourPC;
    std::array<juce::ToggleButton, 2> offForm;       // note-on form, note-off form
    juce::ToggleButton intervalEn;
    juce::Slider intervalSE, intervalRT;
    juce::TextEditor keyRow2, keyRow3, keyRow4, keyFunc;
    juce::ToggleButton displayInfo;

private:
    // The device manager's combo boxes shown here (not owned).
    DeviceCombos deviceCombos;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ControllerPageContents)
};

// ---------------------------------------------------------------------------
// Playback page: track routes, test sound volume, instrument port, plug-in
// slots, audio device and MIDI clock sync.
class PlaybackPageContents : public juce::Component
{
public:
    PlaybackPageContents();
    ~PlaybackPageContents() override;

    void paint(juce::Graphics& g) override;

    // Show the slots' current plug-in names.
    void RefreshPluginNames();

    std::array<juce::TextEditor, 4> pluginName;
    std::array<juce::ComboBox, 4> route;
    juce::Slider volume;
    std::array<juce::TextButton, 4> load;
    std::array<juce::TextButton, 4> unload;
    std::array<juce::TextButton, 4> window;
    juce::TextButton deviceSelector;
    juce::ToggleButton syncOn;

private:
    void RouteChanged(int track);

    DeviceCombos deviceCombos;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PlaybackPageContents)
};

// Preferences page: export folder, function pads, options, offered scales,
// edit ranges and paste filters.
class PrefPageContents : public juce::Component
{
public:
    PrefPageContents();
    ~PrefPageContents() override;
    void paint(juce::Graphics& g) override;

    // "Select Folder...": ask for the export folder.
    void btnMidiFileOnClick();

    juce::TextButton selectFolder;
    juce::TextEditor folder;
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::array<juce::ComboBox, 4> funcPad;
    juce::ToggleButton quickCmd, allowStepP, autoResume, oneNoteLimit;
    std::array<juce::ToggleButton, 14> scale;
    juce::Slider userScales;
    std::array<juce::ComboBox, 2> range;
    juce::ToggleButton pasteFilterOn;
    std::array<std::array<juce::ToggleButton, 7>, 4> paste;   // [type][group]

private:
    void FuncPadChanged(int i);
    // The chosen folder (a local path or URL text; "" cancelled).
    void FolderChosen(const juce::String& text);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PrefPageContents)
};

// The link to the settings folder: opens the folder in the file browser.
class FolderLink : public juce::HyperlinkButton
{
public:
    explicit FolderLink(const juce::String& path);

protected:
    // Both clicks open the folder here instead of through a URL launcher.
    void clicked() override;
    void clicked(const juce::ModifierKeys&) override { clicked(); }
};

// About page: credits with the version, the emblem and the badge, and the
// settings folder.
class AboutPageContents : public juce::Component
{
public:
    AboutPageContents();
    ~AboutPageContents() override;
    void paint(juce::Graphics& g) override;

    // The five lines of the credits block.
    static juce::StringArray Credits();

    juce::Image emblem;
    juce::Image badge;
    std::unique_ptr<FolderLink> link;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AboutPageContents)
};

// Outward calls of the settings window that tests replace. Empty members use
// the real thing.
struct SettingsSeams
{
    // Ask the user for a folder; answer with its path, or "" when cancelled.
    std::function<void(std::function<void(const juce::String&)> done)> chooseFolder;
    // Show a folder in the system's file browser.
    std::function<void(const juce::String& path)> openFolder;
    // Tell the user that a folder could not be shown (message thread).
    std::function<void(const juce::String& message)> showFailure;
};
SettingsSeams& settingsSeams();

// Open a folder in the file browser: xdg-open with the path as its one
// argument, no shell in between. When there is no xdg-open, or it ends with
// an error, an alert says that the folder could not be opened.
void OpenFolderInBrowser(const juce::String& path);

// The controller type changes (message thread): the old type's LED reset,
// the new type's tables and its reset, in one locked sequence. Both resets
// are composed before the lock (the type and the reset's settings are
// written only on this thread), so the tick, which waits for it, waits only
// for the queuing.
void SwitchControllerType(uint32_t to);

// ---------------------------------------------------------------------------
// One page: a viewport over the page's contents, which scroll vertically.
template <class Contents>
class SettingsPage : public juce::Component
{
public:
    SettingsPage()
    {
        viewport.setViewedComponent(&contents, false);
        addAndMakeVisible(viewport);
    }
    ~SettingsPage() override = default;

    void paint(juce::Graphics&) override { viewport.setBounds(getLocalBounds()); }

    juce::Viewport viewport;
    Contents contents;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SettingsPage)
};

class ControllerPage : public SettingsPage<ControllerPageContents> {};
class PlaybackPage : public SettingsPage<PlaybackPageContents> {};
class PrefPage : public SettingsPage<PrefPageContents> {};
class AboutPage : public SettingsPage<AboutPageContents> {};

// ---------------------------------------------------------------------------
// The four tabs. The tab list owns every page; the Playback page is also
// reachable here (not owned) for the plug-in name refresh.
class SettingsTabbedComponent : public juce::TabbedComponent
{
public:
    SettingsTabbedComponent();
    ~SettingsTabbedComponent() override;

    // The Playback page while the tab list holds it, else null.
    PlaybackPage* GetPlaybackPage() const { return playbackPage.getComponent(); }

private:
    juce::Component::SafePointer<PlaybackPage> playbackPage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SettingsTabbedComponent)
};

// The window's content: the tabs and the "Close" button.
class SettingsComponent : public juce::Component
{
public:
    SettingsComponent();
    ~SettingsComponent() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // One section title band of a page: dim grey, 20 high, the title in white.
    static void drawTitle(const juce::String& title, juce::Graphics& g, int y, int width);

    SettingsTabbedComponent tabs;
    juce::TextButton closeButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SettingsComponent)
};

// Built on demand by the main window's "SETTINGS" button; deletes itself when
// closed.
class SettingsWindow : public juce::DocumentWindow
{
public:
    SettingsWindow();
    ~SettingsWindow() override;

    void closeButtonPressed() override;

    // Show the plug-in slots' current names on the Playback page.
    void RefreshPluginNames();

    SettingsComponent settingsComponent;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SettingsWindow)
};

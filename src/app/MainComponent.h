// The content of the main window and the root of the running program: it
// builds every long-lived object in a fixed order, drives both clocks and
// tears everything down in a fixed order at exit.
#pragma once

#include "app/ControllerScreen.h"
#include "app/TickClock.h"
#include "logic/LogicTypes.h"
#include "platform/Paths.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/juce_events.h>
#include <functional>
#include <memory>
#include <vector>

class MidiDev;
class AudioOut;
class SettingFile;
class JavaScript;
class JavaScriptWindow;
class SettingsWindow;
class MainComponent;

// Computer keys go to the script while it registered the key events
// (E_PCKEY_DN or E_PCKEY_UP), else to the sequencer's key input.
bool KeysGoToScript();
// The key and focus events of the main window and of the controller screen,
// routed alike: while the script has the keys, to mc's script handlers (none
// without mc), with whatever the computer keys held let go first; else to
// the sequencer's key input, and a focus loss releases every held pad.
bool RouteKeyPress(MainComponent* mc, const juce::KeyPress& key);
bool RouteKeyStateChange(MainComponent* mc, bool keyWentDown);
void RouteFocusLoss(MainComponent* mc);

// A status line's text, laid out so that its start shows: a line too long is
// narrowed down to STATUS_MIN_SCALE of its width, and one still too long
// loses the middle of the path it names (from its first " /").
constexpr float STATUS_FONT_HEIGHT = 16.0f;
constexpr float STATUS_MIN_SCALE = 0.75f;
void ShowStatusText(juce::TextEditor& line, const juce::String& text);
// Said at a start with auto resume off while a sequence the user saved lies
// in Zelto.dat.
constexpr const char* SAVED_SEQUENCE_NOTICE = "Saved sequence kept: \"Resume Sequence Data\" loads it";
// Said at the start after a quit that kept the earlier saved sequence aside,
// followed by the name of the copy.
constexpr const char* EARLIER_SEQUENCE_NOTICE = "Earlier saved sequence kept as ";

class MainComponent : public juce::Component,
                      private juce::Timer
{
public:
    // startClocks false leaves both clocks stopped (tests drive them).
    explicit MainComponent(bool startClocks = true);
    ~MainComponent() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void focusGained(FocusChangeType) override {}

    // Computer keys go to the script while it registered the key events
    // (E_PCKEY_DN or E_PCKEY_UP), else to the sequencer's key input.
    bool keyPressed(const juce::KeyPress& key) override;
    bool keyStateChanged(bool keyWentDown) override;
    void modifierKeysChanged(const juce::ModifierKeys& modifiers) override;
    void focusLost(FocusChangeType) override;

    // The script side of the keys (the controller screen shares them).
    bool keyPressedJS(const juce::KeyPress& key);
    bool keyStateChangedJS(bool keyWentDown);
    void modifierKeysChangedJS(const juce::ModifierKeys& modifiers);
    void focusLostJS();
    // The name of a key code or modifier pseudo code ("" for 0).
    juce::String GetKeyName(int code) const;
    // Held keys in press order, then the held modifiers' pseudo codes.
    std::vector<int> GetPressedPCKeys() const;

    // Modifier pseudo codes: PCKEY_MOD | bit.
    static constexpr int PCKEY_MOD = 0x100000;
    static constexpr int PCKEY_SHIFT = 1;
    static constexpr int PCKEY_ALT = 2;
    static constexpr int PCKEY_CTRL = 4;
    static constexpr int PCKEY_COMMAND = 8;

    // Status lines: any thread; the text is posted to the message thread.
    void StatusMonOut(const juce::String& text);
    void StatusMon2Out(const juce::String& text);

    // Button handlers. A secondary window is made only when none of its
    // kind is open; otherwise the open one comes to the front.
    void OpenControllerScreen();
    void OpenSettingsWindow();
    void Panic();
    void OpenJavaScriptWindow();
    void Quit();
    // Refreshes the plug-in names an open settings window shows.
    void RefreshSettingsWindow();

    // The message timer (public so tests can drive it by hand).
    void timerCallback() override;

    // Every quit ends here: Zelto.dat, Zelto.js and Zelto.xml are written
    // first, while the program can still go on; once all are written, quit
    // runs. When one fails, a window names each file that failed, its folder
    // and why, and asks: "Quit without saving" runs quit (the exit then
    // writes nothing), "Stay" keeps the program running with nothing lost
    // (the next quit tries again). A quit asked while that window shows
    // brings it to the front.
    void QuitWhenSaved(std::function<void()> quit);
    // Write the three exit files as they stand now (each skipped when this
    // run already wrote the same bytes); what failed.
    std::vector<FileFailure> WriteExitFiles();
    // A quit no one can be asked about (a signal): the question after a
    // failed save goes if it shows, every exit file that can be written is
    // written, and each that cannot is told on stderr with its folder and
    // why; the exit then writes nothing more. True when all were written.
    bool SaveUnasked();
    // The display is gone (the X error handler calls this, then ends the
    // program): the tick stops, the exit files are written and told as
    // SaveUnasked does, from what the program holds, and the instruments and
    // the controller are silenced. No window is touched and nothing is asked.
    // True when all were written.
    bool SaveWithoutDisplay();
    // Where a quit no one is asked about tells what it could not save
    // (stderr; tests replace it).
    std::function<void(const juce::String& line)> tellOnStderr;
    // The question after a failed save: shows message and later calls
    // answer(true) for "Quit without saving", answer(false) for "Stay".
    // Tests replace it.
    std::function<void(const juce::String& message, std::function<void(bool quitAnyway)> answer)> askAfterFailedSave;
    // Notices of damaged files put aside and of files that cannot be read,
    // shown once the window is on screen (called by the message timer), in
    // a window with the title given. Tests replace showFileNotice.
    void ShowFileNotices();
    std::function<void(const juce::String& title, const juce::StringArray& notices)> showFileNotice;

    std::unique_ptr<MidiDev> midiDev;
    std::unique_ptr<AudioOut> audioOut;
    std::unique_ptr<SettingFile> settingFile;
    std::unique_ptr<JavaScript> javaScript;
    juce::Component::SafePointer<JavaScriptWindow> javaScriptWindow;
    juce::Component::SafePointer<SettingsWindow> settingsWindow;

    juce::TextEditor statusMon;
    juce::TextEditor statusMon2;
    juce::TextButton ctrlScreenButton;
    juce::Component::SafePointer<ControllerScreenWindow> controllerScreenWindow;
    juce::TextButton javaScriptButton;
    juce::TextButton settingsButton;
    juce::TextButton panicButton;
    juce::TextButton exitButton;

    double startTime = 0.0;
    std::vector<int> pressedPCKeys;
    int pressedModifiers = 0;

    // The tick clock: its own thread runs the tick procedure on the tick grid
    // (the next tick time lives here).
    TickClock tickClock;
    // Message-timer calls since the last housekeeping run.
    int timerCount = 0;

private:
    bool clocksStarted = false;
    // Where a quit stands, and so what the teardown still writes (the ways
    // to end are tabled in MainComponent.cpp, beside QuitWhenSaved).
    enum class QuitState
    {
        // No quit has settled the files: the teardown writes each exit file
        // that changed since it was last written.
        FilesUnsettled,
        // A save failed and "Zelto could not save" shows; the program runs
        // on until it is answered.
        Asking,
        // The user chose "Quit without saving": nothing more is written.
        LeftUnsaved,
        // A quit no one could be asked about wrote what it could and told
        // the rest on stderr: nothing more is written or told.
        FailuresTold,
    };
    QuitState quitState = QuitState::FilesUnsettled;
    bool WritesAtTeardown() const
    {
        return quitState == QuitState::FilesUnsettled || quitState == QuitState::Asking;
    }
    // Writes the exit files for a quit no one is asked about and tells each
    // failure; an answer to the question still to come then changes nothing.
    bool SaveAndTell();
    // The question after a failed save, while it shows.
    juce::Component::SafePointer<juce::Component> saveQuestion;
    // The sequence image this run last wrote to Zelto.dat.
    std::vector<u8> writtenSequence;
    // Write Zelto.dat as the sequence stands now (skipped when this run
    // wrote the same image already, or never loaded the file and still
    // holds the sequence it started with).
    bool WriteSequence(FileFailure& failure);
    // The sequence image right after the logic's start.
    std::vector<u8> startSequence;
    void NoteStartSequence();
    bool HoldsStartSequence(const juce::MemoryBlock& bytes) const;
    static constexpr int SAVED_SEQUENCE_NOTICE_SECONDS = 12;
    bool focusTakenByTimer = false;
    // Repaint requests of the logic, from any thread, to the open screen.
    ScreenRepaintRelay screenRepaint { [this] { return OpenScreen(); } };
    ControllerScreen* OpenScreen();
    void PostStatus(juce::TextEditor MainComponent::*line, const juce::String& text);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainComponent)
};

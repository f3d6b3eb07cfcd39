// The script component: the user's script editor, its log pane and test-run
// controls, the waiting events that become runs, and the run itself. One instance lives for the whole program, owned by the main
// component; the script window only shows it.
#pragma once

#include "platform/Paths.h"
#include "shared/PriorityMutex.h"
#include <juce_gui_extra/juce_gui_extra.h>
#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

class JavaScript : public juce::Component,
                   private juce::MultiTimer
{
public:
    // Reads the script file (the sample script when there is none) and
    // becomes the logic's script-event target.
    explicit JavaScript(juce::String scriptFileName);
    // Stops taking events, lets go of the keys and notes the script holds,
    // and writes the script file.
    ~JavaScript() override;
    // Takes no more of the logic's events and lets go of the keys and notes
    // the script holds (the destructor does the same). The exit calls it
    // while the controller can still show the pads going out.
    void StopForExit();

    void lookAndFeelChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // Raise an event when the script registered it; any thread, never waits
    // for the message thread. Input events (keys, MIDI input, function pads,
    // playback start and stop, start-up, Test Run) wait in order, each for a
    // run of its own; play positions wait in one slot where the last raise
    // wins, as they report a state. The run follows on the message thread.
    void RaiseEvent(int type, int datum);
    // The same for a MIDI input event, with the message's own bytes, which
    // its run reads through getMsgArray.
    void RaiseEvent(int type, int datum, std::vector<uint8_t> bytes);

    // One run for the event that has waited longest; false when none waits.
    // The message loop calls it once per pass, so the window's own input is
    // read between any two runs, however long they take.
    bool DeliverNext();

    // One run of the script for the event in eventType / eventMsg: the
    // prelude, the script's text and the closing statement, each executed
    // on its own in a fresh engine.
    void runScript();
    static juce::String Prelude();
    static constexpr const char* CLOSING_STATEMENT = "zelto.save(zelto.regEvents, zelto.staticInt, zelto.showExecTime);";
    // Set by every run: whether any of its executions ended by one of the
    // engine's limits (time, memory, stack or recursion depth, fatal error).
    bool lastRunHitLimit = false;
    // How long each execution of a run may take, in seconds. Tests whose
    // scripts do much work give them more, so that a slow machine does not
    // fail them; the program keeps the one second.
    double maximumExecutionTime = 1.0;

    // The script's own timers, 1 and up. A timer that fires waits as an
    // event of its own (one at a time for each timer number).
    void timerCallback(int timerID) override;
    using juce::MultiTimer::isTimerRunning;
    using juce::MultiTimer::getTimerInterval;
    void startScriptTimer(int n, int ms);
    void stopScriptTimer(int n);

    // Events waiting for a run at most; beyond it the oldest goes, and the
    // log counts what was dropped.
    static constexpr int EVENT_QUEUE_LIMIT = 1024;

    // The native object "zelto" of one run.
    class ZeltoClass : public juce::DynamicObject
    {
    public:
        explicit ZeltoClass(JavaScript* owner);
        ~ZeltoClass() override = default;

        JavaScript* owner;

        using Args = juce::var::NativeFunctionArgs;
        static juce::var save(const Args& a);
        static juce::var log(const Args& a);
        static juce::var staticInts(const Args& a);
        static juce::var staticIntArray(const Args& a);
        static juce::var setTimer(const Args& a);
        static juce::var getMsgArray(const Args& a);
        static juce::var getInfo(const Args& a);
        static juce::var generalProp(const Args& a);
        static juce::var trackProp(const Args& a);
        static juce::var stepProp(const Args& a);
        static juce::var stepNotes(const Args& a);
        static juce::var replaceStepNote(const Args& a);
        static juce::var playKeyboard(const Args& a);
        static juce::var playback(const Args& a);
        static juce::var playPos(const Args& a);
        static juce::var trkBlk(const Args& a);
        // Keeps the notes it starts for its owner, however the script calls it.
        juce::var midiOut(const Args& a);
    };

    juce::CodeDocument codeDocument;
    std::unique_ptr<juce::CodeEditorComponent> codeEditor;
    juce::TextEditor logEditor;
    juce::TextButton testRunButton;
    juce::TextEditor argEditor;
    juce::TextButton spareButton;
    juce::TextButton closeButton;
    juce::String scriptFileName;
    int execCount = 0;
    int showExecTime = 0;
    // The event of the current (or last) run. The registered-events mask is
    // the logic's regEvents.
    int eventType = 0;
    int eventMsg = 0;
    int staticInts[128] = {};
    std::vector<int> staticIntArray[1024];
    int staticInt = 0;
    uint32_t msCounterBase = 0;

    // The script file in the settings folder.
    juce::File ScriptFile() const;
    // Write the script file now, as the exit does (skipped when this run
    // wrote the same text already). False, with what failed, when it could not be
    // written. The destructor writes it unless saveAtExit was cleared (the
    // user chose to quit without saving).
    bool SaveScriptFile(FileFailure& failure);
    bool saveAtExit = true;
    // The text this run last wrote to the script file.
    std::optional<juce::String> writtenText;
    // Click handlers.
    void TestRun();
    void Close();
    // Append text at the end of the log pane (caret moved there).
    void AppendLog(const juce::String& text);
    // Insert text into the log pane at its caret (replacing a selection),
    // long words broken, then drop the oldest lines beyond the pane's limit.
    void InsertLogAtCaret(const juce::String& text);

    // The log pane holds at most LOG_PANE_LIMIT characters (some 250 lines):
    // once a text takes it past that, the oldest lines go until at most
    // LOG_PANE_KEEP remain. Every text added costs the pane passes over all it
    // holds, so the bound keeps the cost of a logged line flat over a long
    // performance (about 0.5 ms on the message thread with the pane full).
    static constexpr int LOG_PANE_LIMIT = 10000;
    static constexpr int LOG_PANE_KEEP = 7500;
    // A word (a run without white space) longer than LOG_WORD_LIMIT characters
    // goes into the pane broken onto a new line after every LOG_WORD_LIMIT
    // characters. The pane itself breaks a word wider than a line one line at
    // a time, each time measuring the whole rest of the word again: without
    // the limit a long word costs time in the square of its length.
    static constexpr int LOG_WORD_LIMIT = 128;

private:
    // Place the children in the component's current bounds.
    void LayOut();

    // An event waiting for its run; order tells which came first.
    struct WaitingEvent
    {
        int type = 0;
        int datum = 0;
        std::vector<uint8_t> bytes;
        uint64_t order = 0;
    };
    void Wait(WaitingEvent e);
    // Take the event that has waited longest; false when none waits.
    bool TakeOldest(WaitingEvent& e);
    bool HasWaiting();
    // A run hit a limit: the script loses its events and timers until a
    // Test Run starts it again.
    void StopScript();
    // Let go of every pad and note the script holds, through the logic's
    // cut, and end the notes it started through its MIDI output.
    void ReleaseScriptInput();
    // The notes the script started through its MIDI output and has not
    // ended, by port (OUT_PORTS), channel and note; message thread.
    static constexpr const char* OUT_PORTS[2] = { "Ctrl", "Play" };
    std::bitset<128> outNotes[2][16];

    // Held only to add or take an event, never across a run. The realtime
    // tick adds its play positions under it: it inherits priority.
    PriorityMutex eventLock;
    std::array<WaitingEvent, EVENT_QUEUE_LIMIT> queue;
    size_t queueHead = 0, queueCount = 0;
    int droppedEvents = 0;
    uint32_t firstDropMs = 0;
    // The play-position slot (type 0: empty).
    WaitingEvent slot;
    uint64_t nextOrder = 1;

    // Wakes the message loop for the next run (message thread: the pass).
    struct Waker;
    std::unique_ptr<Waker> waker;
    bool running = false;
    // Stopped by a limit: the next Test Run is a fresh start.
    bool stoppedByLimit = false;
    std::set<int> scriptTimers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(JavaScript)
};

// The script window: shows the main component's script component without
// owning it; closing deletes the window only.
class JavaScriptWindow : public juce::DocumentWindow
{
public:
    explicit JavaScriptWindow(JavaScript& content);
    ~JavaScriptWindow() override;
    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(JavaScriptWindow)
};

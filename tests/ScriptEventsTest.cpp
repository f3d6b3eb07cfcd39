// Events on their way to the script: every input event gets a run of its own,
// in order, with its own datum and bytes; play positions keep one slot where
// the last wins; the waiting events are bounded; raisers never wait for a run;
// and a script that runs into a limit is stopped, so the program keeps
// answering its window whatever the script does.
#include "ScriptTestSupport.h"
#include "app/MainComponent.h"
#include "platform/PlatformIF.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <future>
#include <set>
#include <thread>
#include <unistd.h>

namespace
{
// A script that logs every run as "type datum [bytes]": the bytes of the
// MIDI event of its kind, when it is one.
const char* const LOGGING_SCRIPT =
    "var t = zelto.eventType;\n"
    "if (t == E_STARTUP) zelto.log('start');\n"
    "else {\n"
    "    var line = t + ' ' + zelto.eventMsg;\n"
    "    if (t == E_MIDIIN_CTRL || t == E_MIDIIN_EXT) line = line + ' ' + zelto.getMsgArray(t).join(',');\n"
    "    zelto.log(line);\n"
    "}\n";

juce::String Line(int type, int datum, const juce::String& bytes = {})
{
    return juce::String(type) + " " + juce::String(datum) + (bytes.isEmpty() ? "" : " " + bytes);
}

// Pump until the log holds n lines (or 10 s have passed).
bool PumpUntilLines(ScriptRig& rig, int n)
{
    return rig.pumpUntil([&] { return rig.logLines().size() >= n && rig.log().isNotEmpty(); }, 10000);
}
} // namespace

// ---------------------------------------------------------------------------
// MIDI input: notes let go within a millisecond each reach the script.

TEST(ScriptEventQueue, ThreeNotesReleasedWithinAMillisecondEachReachTheScriptWithTheirBytes)
{
    struct Case
    {
        const char* port;
        u32 ctrlType;
        int event;
    };
    const Case cases[] = {
        { KB_IN, 0, E_MIDIIN_EXT },
        { CTRL_IN, 5, E_MIDIIN_CTRL },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.port);
        ScriptRig rig;
        {
            LOGIC_LOCK;
            midiCtrlType = c.ctrlType;
        }
        std::vector<int> padEvents;
        rig.midiDev->padEvent = [&](u8 pad, u8, padstat_t) { padEvents.push_back(pad); };
        rig.js->codeDocument.replaceAllContent(LOGGING_SCRIPT);
        regEvents = E_STARTUP | E_TESTRUN | (u32) c.event;

        // A chord held, then let go at once: three note-offs in a row.
        for (int note : { 60, 64, 67 })
            ASSERT_TRUE(rig.midi->inject(c.port, juce::MidiMessage::noteOn(1, note, (juce::uint8) 100)));
        for (int note : { 60, 64, 67 })
            ASSERT_TRUE(rig.midi->inject(c.port, juce::MidiMessage::noteOff(1, note, (juce::uint8) 0)));
        ASSERT_TRUE(PumpUntilLines(rig, 6)) << rig.log();
        EXPECT_EQ(rig.drain(), 0);

        juce::StringArray expected;
        for (int note : { 60, 64, 67 })
            expected.add(Line(c.event, 0x90 * 65536 + note * 256 + 100, "144," + juce::String(note) + ",100"));
        for (int note : { 60, 64, 67 })
            expected.add(Line(c.event, 0x80 * 65536 + note * 256, "128," + juce::String(note) + ",0"));
        EXPECT_EQ(rig.logLines(), expected);
        EXPECT_EQ(rig.js->execCount, 6);
        EXPECT_TRUE(padEvents.empty()) << "the script took the input";
    }
}

// ---------------------------------------------------------------------------
// Computer keys: every key-up and both codes of Ctrl reach the script.

TEST(ScriptEventQueue, EveryKeyAndBothCodesOfCtrlReachTheScript)
{
    setMidiPortBackend(std::make_shared<VirtualMidiBackend>());
    MainComponent mc(false);
    auto& js = *mc.javaScript;
    std::set<int> down;
    seams().isKeyDown = [&](int code) { return down.count(code) != 0; };
    js.codeDocument.replaceAllContent(juce::String("if (zelto.eventType == E_STARTUP) zelto.regEvents = E_PCKEY_DN | E_PCKEY_UP;\n")
                                      + LOGGING_SCRIPT);
    ASSERT_TRUE(ScriptRig::pumpUntil([&] { return js.execCount == 1; }));
    js.logEditor.clear();

    const auto press = [&](int code) {
        down.insert(code);
        mc.keyPressed(juce::KeyPress(code));
        mc.keyStateChanged(true);
    };
    // A played on, S played on, both let go in one state change; then Ctrl
    // pressed and let go (on Linux the framework's command flag is Ctrl).
    press('A');
    press('S');
    down.clear();
    mc.keyStateChanged(false);
    mc.modifierKeysChanged(juce::ModifierKeys(juce::ModifierKeys::ctrlModifier));
    mc.modifierKeysChanged(juce::ModifierKeys());

    const int dn = E_PCKEY_DN, up = E_PCKEY_UP;
    const juce::StringArray expected { Line(dn, 'A'), Line(dn, 'S'), Line(up, 'A'), Line(up, 'S'),
                                       Line(dn, 0x100004), Line(dn, 0x100008), Line(up, 0x100004),
                                       Line(up, 0x100008) };
    ASSERT_TRUE(ScriptRig::pumpUntil([&] { return js.execCount == 1 + expected.size(); }, 10000));
    EXPECT_FALSE(js.DeliverNext()) << "nothing more waits";
    EXPECT_EQ(juce::StringArray::fromLines(js.logEditor.getText().trimCharactersAtEnd("\n")), expected);
}

// ---------------------------------------------------------------------------
// Order, the play-position slot and timers.

TEST(ScriptEventQueue, InputEventsWaitInOrderWhilePlayPositionsAndEachTimerKeepOneRun)
{
    ScriptRig rig;
    rig.js->codeDocument.replaceAllContent(LOGGING_SCRIPT);
    regEvents = E_STARTUP | E_TESTRUN | E_PLAYBACK | E_FUNCPAD | E_PLAYPOS1 | E_PLAYPOS | E_TIMER;
    // Raised with no run in between, as a busy moment on stage brings them.
    rig.js->RaiseEvent(E_PLAYBACK, 1);
    rig.js->RaiseEvent(E_PLAYPOS1, 4);
    rig.js->RaiseEvent(E_FUNCPAD, 2);
    rig.js->RaiseEvent(E_PLAYPOS1, 5);
    rig.js->RaiseEvent(E_PLAYPOS, 1);   // the last play position wins, in the place of the first
    rig.js->startScriptTimer(3, 1000);
    rig.js->timerCallback(3);
    rig.js->startScriptTimer(3, 1000);
    rig.js->timerCallback(3);           // timer 3 fired again before its run: one run
    rig.js->RaiseEvent(E_FUNCPAD, -2);
    rig.js->RaiseEvent(E_TESTRUN, 7);
    rig.js->RaiseEvent(E_MIDIIN_EXT, 1);  // not registered: nothing

    int runs = 0;
    while (rig.js->DeliverNext())
        ++runs;
    const juce::StringArray expected { Line(E_PLAYBACK, 1), Line(E_PLAYPOS, 1), Line(E_FUNCPAD, 2),
                                       Line(E_TIMER, 3), Line(E_FUNCPAD, -2), Line(E_TESTRUN, 7) };
    EXPECT_EQ(rig.logLines(), expected);
    EXPECT_EQ(runs, expected.size());
}

TEST(ScriptEventQueue, AFullQueueDropsTheOldestAndOneLogLineCountsThem)
{
    ScriptRig rig;
    // The script keeps count instead of logging, so the log holds only what
    // the component itself says.
    rig.js->codeDocument.replaceAllContent(
        "var n = zelto.staticInts(0) + 1;\n"
        "zelto.staticInts(0, n);\n"
        "if (n == 1) zelto.staticInts(1, zelto.eventMsg);\n"
        "if (zelto.eventMsg != zelto.staticInts(1) + n - 1) zelto.staticInts(2, zelto.staticInts(2) + 1);\n");
    regEvents = E_STARTUP | E_TESTRUN | E_FUNCPAD;
    const int raised = JavaScript::EVENT_QUEUE_LIMIT + 6;
    for (int i = 1; i <= raised; ++i)
        rig.js->RaiseEvent(E_FUNCPAD, i);
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.js->execCount == JavaScript::EVENT_QUEUE_LIMIT; }, 120000));
    EXPECT_EQ(rig.drain(), 0);

    EXPECT_EQ(rig.js->execCount, JavaScript::EVENT_QUEUE_LIMIT);
    EXPECT_EQ(rig.js->staticInts[0], JavaScript::EVENT_QUEUE_LIMIT);
    EXPECT_EQ(rig.js->staticInts[1], 7) << "the six oldest went";
    EXPECT_EQ(rig.js->staticInts[2], 0) << "the rest came in order";
    EXPECT_EQ(rig.logLines(), juce::StringArray { "6 script events were dropped: the script did not keep up with its events." });

    // Once it has caught up, nothing more is said.
    rig.js->RaiseEvent(E_FUNCPAD, 1);
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.js->execCount == JavaScript::EVENT_QUEUE_LIMIT + 1; }));
    EXPECT_EQ(rig.logLines().size(), 1);
}

// ---------------------------------------------------------------------------
// Raisers never wait: while a run holds the message thread (here inside a
// native the script called), another thread raises a burst and finishes.

TEST(ScriptEventQueue, ThreadedRaisesDuringARunNeverWaitForIt)
{
    ScriptRig rig;
    regEvents = E_STARTUP | E_TESTRUN | E_PLAYBACK | E_PLAYPOS1;
    bool finishedDuringTheRun = false;
    bool inside = false;
    {
        LOGIC_LOCK;
        seams().raiseEvent = [&](u32 e, int d) {
            rig.js->RaiseEvent((int) e, d);
            if (e != E_PLAYBACK || inside)
                return;
            inside = true;
            // The message thread is inside the run; a tick-thread raiser goes
            // on regardless.
            auto raiser = std::async(std::launch::async, [&] {
                for (int i = 0; i < 200; ++i)
                    RaiseScriptEvent(i % 2 == 0 ? E_PLAYPOS1 : E_PLAYBACK, i);
            });
            finishedDuringTheRun = raiser.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        };
    }
    rig.exec("zelto.playback(1);");
    EXPECT_TRUE(finishedDuringTheRun);
    {
        LOGIC_LOCK;
        seams().raiseEvent = [&](u32 e, int d) { rig.js->RaiseEvent((int) e, d); };
    }
    // What they raised waits for its runs: the start, a hundred playback
    // events, and the last play position.
    int runs = 0;
    rig.js->codeDocument.replaceAllContent("");
    while (rig.js->DeliverNext())
        ++runs;
    EXPECT_EQ(runs, 1 + 100 + 1);
    rig.stop();
}

// ---------------------------------------------------------------------------
// A runaway script is stopped at its first time-out.

TEST(ScriptStop, ARunThatHitsTheLimitStopsTheScriptAndTestRunStartsItAfresh)
{
    ScriptRig rig;
    std::vector<int> padEvents;
    rig.midiDev->padEvent = [&](u8, u8 key, padstat_t) { padEvents.push_back(key); };
    // The script takes the keys and the keyboard, keeps a long timer, and
    // runs away on the next Test Run.
    rig.js->codeDocument.replaceAllContent(
        "if (zelto.eventType == E_STARTUP) { zelto.regEvents = E_PLAYBACK | E_PCKEY_DN | E_MIDIIN_EXT | E_TIMER;"
        " zelto.setTimer(5, 100000); }\n"
        "if (zelto.eventType == E_TESTRUN) while (true) {}\n");
    rig.js->RaiseEvent(E_STARTUP, 0);
    ASSERT_TRUE(rig.js->DeliverNext());
    ASSERT_EQ(regEvents.load(), (u32) (3 | E_PLAYBACK | E_PCKEY_DN | E_MIDIIN_EXT | E_TIMER));
    ASSERT_TRUE(rig.js->isTimerRunning(5));

    rig.js->RaiseEvent(E_TESTRUN, 0);
    rig.js->RaiseEvent(E_PLAYBACK, 1);  // waits behind the runaway run
    ASSERT_TRUE(rig.js->DeliverNext());
    EXPECT_TRUE(rig.js->lastRunHitLimit);

    // Stopped: only start-up and Test Run stay, the timer is off, what
    // waited is gone, and the log says so once.
    EXPECT_EQ(regEvents.load(), 3u);
    EXPECT_FALSE(rig.js->isTimerRunning(5));
    EXPECT_FALSE(rig.js->DeliverNext());
    const auto lines = rig.logLines();
    ASSERT_EQ(lines.size(), 2) << rig.log();
    EXPECT_TRUE(lines[0].contains("Execution timed-out")) << lines[0];
    EXPECT_EQ(lines[1], "Script stopped: a run reached its limit. Its events and timers are off until Test Run starts it again.");

    // The keyboard is the sequencer's again.
    ASSERT_TRUE(rig.midi->inject(KB_IN, juce::MidiMessage::noteOn(1, 62, (juce::uint8) 100)));
    ASSERT_TRUE(rig.pumpUntil([&] { return !padEvents.empty(); }));
    EXPECT_EQ(padEvents, std::vector<int> { 62 });
    EXPECT_EQ(rig.js->execCount, 2);

    // Test Run starts it afresh: its start-up run, then the Test Run's.
    rig.js->logEditor.clear();
    rig.js->codeDocument.replaceAllContent(LOGGING_SCRIPT);
    rig.js->argEditor.setText("4");
    rig.js->testRunButton.triggerClick();
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.js->execCount == 4; }));
    EXPECT_EQ(rig.drain(), 0);
    EXPECT_EQ(rig.logLines(), (juce::StringArray { "start", Line(E_TESTRUN, 4) }));
    // A later Test Run is a plain one.
    rig.js->testRunButton.triggerClick();
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.js->execCount == 5; }));
    EXPECT_EQ(rig.drain(), 0);
    EXPECT_EQ(rig.js->execCount, 5);
}

// A key or note the script holds is let go when the script stops, whether a
// later run reaches a limit or the component goes; the grid then plays the
// same pad (or the keyboard the same note) as always.
TEST(ScriptStop, AStopLetsGoOfWhatTheScriptHoldsAndTheGridPlaysItAgain)
{
    struct HoldCase
    {
        const char* name;
        const char* press;
        u8 pad;     // NONE: an external-keyboard note
        u8 note;
        bool teardown;  // the component goes instead of a run reaching a limit
    };
    const HoldCase cases[] = {
        { "key, limit", "zelto.playKeyboard(0, 0, 1);", 56, 0, false },
        { "note, limit", "zelto.playKeyboard(99, 60, 1);", NONE, 60, false },
        { "key, teardown", "zelto.playKeyboard(0, 0, 1);", 56, 0, true },
        { "note, teardown", "zelto.playKeyboard(99, 60, 1);", NONE, 60, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptRig rig;
        rig.clearPorts();
        rig.js->codeDocument.replaceAllContent(juce::String("if (zelto.eventType == E_STARTUP) ") + c.press
                                               + "\nif (zelto.eventType == E_TESTRUN) while (true) {}\n");
        rig.js->RaiseEvent(E_STARTUP, 0);
        ASSERT_TRUE(rig.js->DeliverNext());
        ASSERT_EQ(Sounding(rig.inst()).size(), 1u) << Hex(rig.inst());
        if (c.pad != NONE)
        {
            ASSERT_EQ(isPadOn[c.pad], 1u);
        }

        if (c.teardown)
            rig.js.reset();
        else
        {
            rig.js->RaiseEvent(E_TESTRUN, 0);
            ASSERT_TRUE(rig.js->DeliverNext());
            ASSERT_TRUE(rig.js->lastRunHitLimit);
        }
        EXPECT_TRUE(Sounding(rig.inst()).empty()) << "the note-off went out: " << Hex(rig.inst());
        if (c.pad != NONE)
        {
            EXPECT_EQ(isPadOn[c.pad], 0u);
        }

        // The grid's own press and release play and end the note.
        rig.clearPorts();
        if (c.pad != NONE)
            rig.press(c.pad);
        else
            rig.kbNote(c.note, true);
        EXPECT_EQ(Sounding(rig.inst()).size(), 1u) << Hex(rig.inst());
        if (c.pad != NONE)
            rig.release(c.pad);
        else
            rig.kbNote(c.note, false);
        EXPECT_TRUE(Sounding(rig.inst()).empty()) << Hex(rig.inst());
        EXPECT_FALSE(rig.inst().empty());
        if (c.pad != NONE)
        {
            EXPECT_EQ(isPadOn[c.pad], 0u);
        }
    }
}

// A note the script started through its MIDI output ends when the script
// stops, whether a later run reaches a limit or the component goes: a
// note-off on the port, channel and note it began on. A note the script
// ended itself (note-off, velocity 0, all notes off) is not ended again.
TEST(ScriptStop, AStopEndsTheNotesTheScriptStartedThroughItsMidiOutput)
{
    struct OutCase
    {
        const char* name;
        const char* sends;
        bool ctrl;          // the script drives the controller, and sends there
        bool teardown;      // the component goes instead of a run reaching a limit
        ByteList ends;      // the note messages that follow the stop
    };
    const OutCase cases[] = {
        { "note-on, limit", "zelto.midiOut('Play', 0x91, 0x3E, 0x64);", false, false, { B({ 0x81, 0x3E, 0 }) } },
        { "note-on, teardown", "zelto.midiOut('Play', 0x91, 0x3E, 0x64);", false, true, { B({ 0x81, 0x3E, 0 }) } },
        { "controller note, limit", "zelto.midiOut('Ctrl', 0x90, 5, 3);", true, false, { B({ 0x80, 5, 0 }) } },
        { "ended by a note-off", "zelto.midiOut('Play', 0x91, 62, 100); zelto.midiOut('Play', [0x81, 62, 64]);", false,
          false, {} },
        { "ended by velocity 0", "zelto.midiOut('Play', [0x91, 62, 100]); zelto.midiOut('Play', 0x91, 62, 0);", false,
          false, {} },
        { "ended by all notes off", "zelto.midiOut('Play', 0x93, 60, 90, 0x93, 61, 90); zelto.midiOut('Play', 0xB3, 123, 0);",
          false, false, {} },
        { "another channel's note-off", "zelto.midiOut('Play', 0x91, 62, 100); zelto.midiOut('Play', 0x82, 62, 0);", false,
          false, { B({ 0x81, 62, 0 }) } },
        // Three messages in one, the status of the second left out: the
        // first note is ended by the script, the second by the stop.
        { "running status", "zelto.midiOut('Play', [0x92, 60, 90, 64, 90, 0xF8, 60, 0]);", false, false,
          { B({ 0x82, 64, 0 }) } },
        { "a note on each port", "zelto.midiOut('Play', 0x9F, 127, 1); zelto.midiOut('Ctrl', 0x9F, 127, 1);", true, false,
          { B({ 0x8F, 127, 0 }), B({ 0x8F, 127, 0 }) } },
    };
    // The note messages of what reached the ports, the instrument's first.
    const auto notes = [](const ByteList& inst, const ByteList& ctrl) {
        ByteList out;
        for (const auto* port : { &inst, &ctrl })
            for (const auto& m : *port)
                if (!m.empty() && (m[0] & 0xE0) == 0x80)
                    out.push_back(m);
        return out;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptRig rig;
        {
            LOGIC_LOCK;
            midiCtrlType = c.ctrl ? 5 : 0;
        }
        rig.js->codeDocument.replaceAllContent(juce::String("if (zelto.eventType == E_TESTRUN && zelto.eventMsg == 1) {")
                                               + c.sends + "}\n"
                                               + "if (zelto.eventType == E_TESTRUN && zelto.eventMsg == 2) while (true) {}\n");
        rig.js->RaiseEvent(E_TESTRUN, 1);
        ASSERT_TRUE(rig.js->DeliverNext());
        ASSERT_FALSE(rig.js->lastRunHitLimit) << rig.log();
        ASSERT_FALSE(notes(rig.inst(), rig.ctrl()).empty()) << "the script's notes went out";
        rig.clearPorts();

        if (c.teardown)
            rig.js.reset();
        else
        {
            // It runs away: a short limit ends it sooner.
            rig.js->maximumExecutionTime = 0.1;
            rig.js->RaiseEvent(E_TESTRUN, 2);
            ASSERT_TRUE(rig.js->DeliverNext());
            ASSERT_TRUE(rig.js->lastRunHitLimit);
        }
        EXPECT_EQ(notes(rig.inst(), rig.ctrl()), c.ends) << Hex(rig.inst()) << " / " << Hex(rig.ctrl());

        // Once ended, a later stop ends nothing again.
        rig.clearPorts();
        rig.js.reset();
        EXPECT_TRUE(notes(rig.inst(), rig.ctrl()).empty()) << Hex(rig.inst()) << " / " << Hex(rig.ctrl());
        LOGIC_LOCK;
        midiCtrlType = 0;
    }
}

// A script that runs away on every event, re-triggered by its own 10 ms timer
// or by the play positions of a playing sequence: after its first time-out
// the window's input is answered with no run before it (well within the
// second a runaway run takes), Play stops playback, and no
// further run comes. The window system's input reaches the program through a
// descriptor the message loop watches beside its own queue; a pipe stands in
// for it here. Each case runs in a process of its own, so a frozen message
// loop fails the case instead of hanging the suite.
namespace
{
struct RunawayCase
{
    const char* name;
    const char* registered;
};
const RunawayCase RUNAWAY_CASES[] = {
    { "OwnTimer", "E_TIMER" },
    { "PlayPositions", "E_PLAYPOS" },
};
void PrintTo(const RunawayCase& c, std::ostream* os) { *os << c.name; }

class WindowInput
{
public:
    explicit WindowInput(std::function<void()> onInput) : handler(std::move(onInput))
    {
        if (::pipe(fds) != 0)
            return;
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        juce::LinuxEventLoop::registerFdCallback(fds[0], [this](int fd) {
            char c;
            while (::read(fd, &c, 1) > 0)
                handler();
        });
    }
    ~WindowInput()
    {
        if (fds[0] < 0)
            return;
        juce::LinuxEventLoop::unregisterFdCallback(fds[0]);
        ::close(fds[0]);
        ::close(fds[1]);
    }
    // A click, from any thread.
    void click()
    {
        const char c = 1;
        [[maybe_unused]] auto n = ::write(fds[1], &c, 1);
    }

private:
    std::function<void()> handler;
    int fds[2] = { -1, -1 };
};

[[noreturn]] void RunawayAndExit(const RunawayCase& c)
{
    alarm(60);  // a frozen message loop fails the case
    juce::String why;
    {
        ScriptRig rig;
        for (int s = 0; s < 32; ++s)
            SetNotes(0, s, { 60 });
        rig.js->codeDocument.replaceAllContent(
            juce::String("if (zelto.eventType == E_STARTUP) { zelto.regEvents = ") + c.registered
            + "; zelto.setTimer(1, 10); }\n"
              "else { zelto.setTimer(1, 10); while (true) {} }\n");
        rig.js->RaiseEvent(E_STARTUP, 0);
        rig.pumpUntil([&] { return rig.js->execCount == 1; });
        rig.start();
        TickThread tick(1000);

        std::atomic<double> clickedAt { 0.0 };
        double answeredAt = 0.0;
        int runsWhenAnswered = -1;
        int playWhenAnswered = -1;
        WindowInput window([&] {
            answeredAt = juce::Time::getMillisecondCounterHiRes();
            runsWhenAnswered = rig.js->execCount;
            // The click presses and lets go of Play.
            LOGIC_LOCK;
            OpeRoot(PAD_PLAY, 255, PAD_ON);
            OpeRoot(PAD_PLAY, 255, PAD_OFF);
            playWhenAnswered = isPlay;
        });
        // The user clicks as soon as the script has been stopped (or, when it
        // never is, after a while).
        std::thread user([&] {
            for (int i = 0; i < 3000 && regEvents.load() != 3u; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            clickedAt = juce::Time::getMillisecondCounterHiRes();
            window.click();
        });
        rig.pumpUntil([&] { return answeredAt > 0.0; }, 30000);
        user.join();
        // Nothing further waits for a run.
        const int further = rig.drain();
        tick.stop();

        const double latency = answeredAt - clickedAt.load();
        if (answeredAt <= 0.0)
            why << "the click was never answered\n";
        else if (latency > 500.0)
            why << "the click was answered after " << juce::String(latency, 1) << " ms\n";
        if (runsWhenAnswered != 2)
            why << "runs before the click was answered: " << runsWhenAnswered << "\n";
        if (further != 0 || rig.js->execCount != 2)
            why << "runs in all: " << rig.js->execCount << "\n";
        if (playWhenAnswered != 0)
            why << "Play did not stop playback\n";
        if (regEvents.load() != 3u)
            why << "still registered: " << (int) regEvents.load() << "\n";
        if (rig.js->isTimerRunning(1))
            why << "the script's timer still runs\n";
        const auto lines = rig.logLines();
        if (lines.size() != 2 || !lines[0].contains("Execution timed-out") || !lines[1].startsWith("Script stopped"))
            why << "log: " << rig.log() << "\n";
    }
    std::fprintf(stderr, "%s", why.toRawUTF8());
    std::fflush(stderr);
    _exit(why.isEmpty() ? 0 : 1);
}

class ScriptRunawayThreaded : public ::testing::TestWithParam<RunawayCase>
{
};

TEST_P(ScriptRunawayThreaded, AfterTheFirstTimeOutTheWindowAnswersAndPlayStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunawayAndExit(GetParam()), ::testing::ExitedWithCode(0), "") << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Events, ScriptRunawayThreaded, ::testing::ValuesIn(RUNAWAY_CASES),
                         [](const ::testing::TestParamInfo<RunawayCase>& c) { return std::string(c.param.name); });
} // namespace

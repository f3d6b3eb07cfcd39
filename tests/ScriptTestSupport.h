// A script component on the virtual MIDI rig: runs the script of a test for
// an event, and gives the log pane's lines back.
#pragma once

#include "PlaybackRig.h"
#include "script/JavaScript.h"
#include <atomic>
#include <thread>

// JSON text on one line (arrays come back spread over lines).
inline juce::String OneLine(const juce::String& json)
{
    auto lines = juce::StringArray::fromLines(json.trimCharactersAtEnd("\n"));
    lines.trim();
    return lines.joinIntoString("").replace(",", ", ");
}

struct ScriptRig : public PlayRig
{
    std::unique_ptr<JavaScript> js;

    ScriptRig()
    {
        {
            // The logic started as the application starts it, then the
            // playback rig's resolution and routes.
            LOGIC_LOCK;
            isAutoResume = 0;
            InitLogic();
            timebase = 48;
            mckMag = 2;
            isSyncEn = 0;
            syncOffset = 0;
            for (auto& r : routingType)
                r = 2;
            isTimerStart = true;
            clearPorts();
            drainSynth();
        }
        regEvents = E_STARTUP | E_TESTRUN;
        js = std::make_unique<JavaScript>("Zelto.js");
        // Raised events are recorded (play-position starts) and delivered.
        LOGIC_LOCK;
        seams().raiseEvent = [this](u32 e, int d) {
            events.push_back({ e, d });
            js->RaiseEvent((int) e, d);
        };
    }

    ~ScriptRig() { isTimerStart = false; }

    juce::File folder() const { return seams().settingsFolder(); }
    juce::File scriptFile() const { return folder().getChildFile("Zelto.js"); }

    // One run of code for an event, as the event timer would start it.
    void exec(const juce::String& code, int type = E_TESTRUN, int msg = 0)
    {
        js->codeDocument.replaceAllContent(code);
        js->eventType = type;
        js->eventMsg = msg;
        js->runScript();
    }
    // The value of a script expression as text: JSON, or "undefined".
    juce::String eval(const juce::String& expr)
    {
        const juce::String saved = log();
        js->logEditor.clear();
        exec("var r = (" + expr + ");\nzelto.log();\nzelto.log(typeof r == 'undefined' ? 'undefined' : JSON.stringify(r));");
        const juce::String result = OneLine(log());
        js->logEditor.setText(saved);
        js->codeDocument.replaceAllContent("");
        return result;
    }
    juce::String log() const { return js->logEditor.getText(); }
    juce::StringArray logLines() const
    {
        return juce::StringArray::fromLines(log().trimCharactersAtEnd("\n"));
    }
    // Run at once whatever events still wait; how many runs that took. After
    // the runs a test waited for, 0 shows that nothing further was coming,
    // without waiting for a time.
    int drain()
    {
        int runs = 0;
        while (js->DeliverNext())
            ++runs;
        return runs;
    }
    // Let the message loop deliver timers for a while.
    static void pump(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }
    // Pump until pred holds or ms have passed.
    template <typename Pred>
    static bool pumpUntil(Pred pred, int ms = 3000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (!pred() && juce::Time::getMillisecondCounter() < end)
            pump(5);
        return pred();
    }
};

// One expression and the text zelto.log gives for it (both UTF-8).
struct ScriptCase
{
    const char* expr;
    const char* result;
};

inline void RunTable(ScriptRig& rig, std::initializer_list<ScriptCase> cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(rig.eval(juce::CharPointer_UTF8(c.expr)), juce::String(juce::CharPointer_UTF8(c.result))) << c.expr;
}

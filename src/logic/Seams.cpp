#include "logic/Logic.h"
#include "platform/Paths.h"
#include <thread>
#include <chrono>

std::atomic<u32> regEvents { E_STARTUP | E_TESTRUN };

static LogicSeams makeDefaultSeams()
{
    LogicSeams s;
    s.sleepMs = [](int ms) { if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    s.millis = [] { return (u32) juce::Time::getMillisecondCounter(); };
    s.hiResMillis = [] { return juce::Time::getMillisecondCounterHiRes(); };
    s.statusMon = [](const juce::String&) {};
    s.statusMon2 = [](const juce::String&) {};
    s.requestQuit = [] {};
    s.requestRepaint = [] {};
    s.raiseEvent = [](u32, int) {};
    s.settingsFolder = [] { return DefaultSettingsFolder(); };
    return s;
}

LogicSeams& seams()
{
    static LogicSeams s = makeDefaultSeams();
    return s;
}

void ResetSeams()
{
    seams() = makeDefaultSeams();
}

void RaiseScriptEvent(u32 event, int datum)
{
    if ((regEvents.load() & event) != 0)
        seams().raiseEvent(event, datum);
}

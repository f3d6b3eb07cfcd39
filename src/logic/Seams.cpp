/*
 * Builds the default outward seams of the logic: real sleep and JUCE clocks, posting through the
 * message manager, a blocking descriptor write, and no-ops elsewhere. One function-local static
 * holds them, and ResetSeams overwrites it in place. Script events reach their seam only when
 * regEvents has their bit.
 */
#include "logic/Logic.h"
#include "platform/Paths.h"
#include <juce_events/juce_events.h>
#include <thread>
#include <chrono>
#include <cerrno>
#include <unistd.h>

std::atomic<u32> regEvents { E_STARTUP | E_TESTRUN };

static bool WriteAll(int fd, const u8* data, size_t size)
{
    while (size > 0)
    {
        // A write may take fewer bytes than asked: with 10 bytes and a first write of 4, the loop
        // writes the last 6 from data + 4.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Zero bytes written makes no progress, so it fails instead of looping forever.
        if (n == 0)
            return false;
        data += n;
        size -= (size_t) n;
    }
    return true;
}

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
    s.raiseMidiEvent = [](u32, int, std::vector<u8>) {};
    s.settingsFolder = [] { return DefaultSettingsFolder(); };
    s.currentTime = [] { return juce::Time::getCurrentTime(); };
    s.postToMessageThread = [](std::function<void()> work) { juce::MessageManager::callAsync(std::move(work)); };
    s.writeFd = WriteAll;
    s.isKeyDown = [](int) { return false; };
    return s;
}

LogicSeams& seams()
{
    // ResetSeams assigns into this same object, so references already taken from seams() stay
    // valid.
    static LogicSeams s = makeDefaultSeams();
    return s;
}

void ResetSeams()
{
    seams() = makeDefaultSeams();
}

void RaiseScriptEvent(u32 event, int datum)
{
    // Any one matching bit of event is enough to pass.
    if ((regEvents.load() & event) != 0)
        seams().raiseEvent(event, datum);
}

void RaiseScriptMidiEvent(u32 event, int datum, std::vector<u8> bytes)
{
    if ((regEvents.load() & event) != 0)
        seams().raiseMidiEvent(event, datum, std::move(bytes));
}

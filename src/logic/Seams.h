// Every outward call of the logic that is not a MIDI message goes through
// these seams. The application installs the real implementations; tests
// replace them to observe or to step time.
#pragma once

#include <functional>
#include <atomic>
#include <vector>
#include "logic/LogicTypes.h"
#include <juce_core/juce_core.h>

struct LogicSeams
{
    // Pause the calling thread (General Controller pacing).
    std::function<void(int ms)> sleepMs;
    // Millisecond counter for pad press times (32-bit, wraps).
    std::function<u32()> millis;
    // High-resolution millisecond counter for the tick clock.
    std::function<double()> hiResMillis;
    // The two status lines of the main window; any thread may call them.
    std::function<void(const juce::String&)> statusMon;
    std::function<void(const juce::String&)> statusMon2;
    // The application's quit request.
    std::function<void()> requestQuit;
    // Ask the controller screen to repaint (if it is open).
    std::function<void()> requestRepaint;
    // Raise a script event (only delivered when the script registered it).
    std::function<void(u32 event, int datum)> raiseEvent;
    // The same for a MIDI input event, with the message's raw bytes.
    std::function<void(u32 event, int datum, std::vector<u8> bytes)> raiseMidiEvent;
    // The folder of the settings, sequence and script files.
    std::function<juce::File()> settingsFolder;
    // Local wall-clock time (names of exported files).
    std::function<juce::Time()> currentTime;
    // Run work on the message thread later, once the caller has let go of the
    // logic lock (disk writes that must not hold up the tick).
    std::function<void(std::function<void()>)> postToMessageThread;
    // Is the key with this code held down now (computer-key input)?
    std::function<bool(int code)> isKeyDown;
    // Write all bytes to an open file; false on any failure (a full disk).
    std::function<bool(int fd, const u8* data, size_t size)> writeFd;
};

// The installed seams. Defaults: real sleep and clocks, everything else a no-op,
// settingsFolder = the platform settings folder.
LogicSeams& seams();
// Put back the defaults.
void ResetSeams();

// Events the script registered for (bit flags E_...). E_STARTUP and E_TESTRUN
// are always registered.
extern std::atomic<u32> regEvents;

// Raise a script event through the seam when the script registered it.
void RaiseScriptEvent(u32 event, int datum);
// The same for a MIDI input event, which carries the message's raw bytes.
void RaiseScriptMidiEvent(u32 event, int datum, std::vector<u8> bytes);

// The display the program shows its windows on: it must be there at start,
// and losing it later ends the program with the work saved.
#pragma once

#include <juce_core/juce_core.h>
#include <functional>

// Why no window can be shown, as one line naming what was tried ("DISPLAY is
// not set", or the display that could not be opened); empty when the
// framework has opened a display. Asks the framework only when DISPLAY names
// one (it would try ":0.0" in its place). Message thread.
juce::String NoDisplayLine();

// From now on, losing the connection to the display runs save (which must
// make no call to the display and ask nothing) and ends the program with
// status 1; the loss is told on stderr first. Installed over the framework's
// own handler, which would only stop the message loop and let Xlib end the
// program with nothing saved. Message thread, after the first window exists.
void SaveWhenDisplayLost(std::function<void()> save);
// From now on a lost display ends the program without saving (the exit is
// under way and has saved already).
void StopSavingWhenDisplayLost();

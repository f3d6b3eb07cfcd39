// One line on stderr, for a program that may have no window left to show it
// in: the quit no one is asked about, the display lost, no display at start.
#pragma once

#include <juce_core/juce_core.h>

// Writes line and a newline to stderr, all of it (a write cut short by a
// signal goes on). The terminal or pipe that read stderr may be gone: the
// write then fails quietly and the program goes on. SIGPIPE is held off for
// the calling thread only while it writes, and one the write raised is taken
// back, so the signal's handling stays as the program was started with, for
// the program and for every process it starts later.
void TellOnStderr(const juce::String& line);

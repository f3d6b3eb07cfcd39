// SIGINT, SIGTERM and SIGHUP (the terminal closed) end the program without
// asking anything. The handler only writes a byte to a pipe; the message
// loop watches the pipe and runs the quit on the message thread. A signal
// that was ignored when the program started (nohup, or a shell that starts
// it in the background) stays ignored, as shells and daemons keep it.
#pragma once

#include <juce_core/juce_core.h>
#include <functional>

// Signals that follow the first wait for the quit it asked for (a session
// that ends sends several at once); one that comes this long after the first,
// with the program still running, ends it at once the way the signal does by
// default: the message loop, or the quit, is stuck.
constexpr double SIGNAL_STUCK_SECONDS = 3.0;

// Install the handlers (each signal not ignored from the start); quit runs on
// the message thread for each signal that comes.
void QuitOnSignals(std::function<void()> quit, double stuckSeconds = SIGNAL_STUCK_SECONDS);
// Stop watching (the handlers stay: a later signal is taken by no one, so a
// further one ends the program as above).
void StopQuitOnSignals();

// SIGINT and SIGTERM end the program the way its close button does. The
// handler only writes a byte to a pipe; the message loop watches the pipe
// and runs the quit on the message thread.
#pragma once

#include <functional>

// Install the handlers; quit runs on the message thread for each signal.
void QuitOnSignals(std::function<void()> quit);
// Stop watching (the handlers stay, and a later signal is ignored).
void StopQuitOnSignals();

// Key auto-repeat on X11. The computer keys are read by state, so a key held
// down must stay down: with the server's default auto-repeat every repeat is
// a release followed by a press, and when the two arrive in separate reads
// (a busy machine) the release is taken as real and the held key counts as
// let go and pressed again. Detectable auto-repeat makes the server send only
// the repeated presses.
#pragma once

// Asks the server for detectable auto-repeat on the application's display
// connection. Returns whether the server granted it; false without a display.
bool UseDetectableKeyRepeat();

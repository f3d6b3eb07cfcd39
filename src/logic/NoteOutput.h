// Internal interface between the tick procedure and the note output: the
// note-ons of a playing step go through here so that the note-offs of
// StepNoteOff reach exactly the channel the notes were sent on.
#pragma once

#include "logic/Logic.h"

// Send the note-ons of a step on a track (after fitting each note to the
// scale) and remember them in nowNote / nowNoteFitted and the channel used.
void StepNoteOn(u8 trk, const stepData_t& step);

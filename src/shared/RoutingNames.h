// Names of the track routes 1..6 (route value v has the name at index v - 1).
#pragma once

static const char* const routingTypeName[6] = {
    "Test Sound", "MIDI Out", "Plug-in 1", "Plug-in 2", "Plug-in 3", "Plug-in 4"
};

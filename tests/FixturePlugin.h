// The project's test instrument (a VST3 bundle built next to the tests).
#pragma once

#include <juce_core/juce_core.h>

// The bundle folder "ZeltoFixtureSynth.vst3"; "" where it is not built:
// tests that load it skip there.
juce::String FixturePluginPath();

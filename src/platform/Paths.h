#pragma once
#include <juce_core/juce_core.h>

// The folder of Zelto.xml, Zelto.dat and Zelto.js: "Zelto" under
// $XDG_CONFIG_HOME, or under ~/.config when that is not set.
juce::File DefaultSettingsFolder();

// Globals of the device layer that scripts and the computer-key input read,
// and the map from computer-key captions to key codes.
#pragma once

#include <cstdint>
#include <map>
#include <vector>
#include <juce_core/juce_core.h>

// The raw bytes of the controller message / external-keyboard message whose
// run came last (message thread): each MIDI input event carries its own bytes
// and its run finds them here.
extern std::vector<uint8_t> dataMidiInCtrl;
extern std::vector<uint8_t> dataMidiInExt;

// Key caption ("Q", "F1", "SPC", ...) to the key code the framework reports
// and tests for that key. Filled by MakePckeyMap; message thread only.
extern std::map<juce::String, int> pckeyCode;
// The characters a computer-key assignment may use.
extern const juce::String pcKeyChar;

// Put the 71 captions into pckeyCode: the characters of pcKeyChar map to
// their own character code, the named keys to the framework's constants.
void MakePckeyMap();

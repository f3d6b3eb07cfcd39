// The logic's name tables.
#pragma once

// Six controller type names; an initialiser longer than the declared size fails to compile, and a
// shorter one leaves null entries, so adding a type means changing both.
static const char* const midiCtrlTypeName[6] = {
    "Novation Launchpad MK1 (Non-RGB)",
    "Novation Launchpad MK2 (RGB)",
    "Novation Launchpad Pro, X, MiniMK3",
    "Akai Professional APC mini",
    "General Controller",
    "JavaScript-Controlled",
};

// The five step states.
static const char* const stepStatusName[5] = { "OFF", "MUTE", "ON", "TIE", "SKIP" };

// Each note value is half the length of the one before it.
static const char* const noteValName[6] = { "1/1", "1/2", "1/4", "1/8", "1/16", "1/32" };

// 15 built-in scales, then the 10 user scales, then the buffer entry: 26 in all.
static const char* const scaleName[26] = {
    "Chromatic", "Major", "Minor", "Harmonic Minor", "Major Pentatonic", "Minor Pentatonic",
    "Blues", "Japanese", "Freygish", "Gypsy", "Flamenco", "Altered", "Whole Tone",
    "Half-Whole Dim", "Whole-Half Dim",
    "User Scale 1", "User Scale 2", "User Scale 3", "User Scale 4", "User Scale 5",
    "User Scale 6", "User Scale 7", "User Scale 8", "User Scale 9", "User Scale 10",
    "<User Scale Buffer>",
};

// The twelve roots in semitone order from C, spelled with sharps only.
static const char* const rootName[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

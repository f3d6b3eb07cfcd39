// Basic types of the sequencer logic.
#pragma once

#include <cstdint>
#include <cstddef>

using u8 = uint8_t;
using u16 = uint16_t;
using u32 = uint32_t;
using u64 = uint64_t;
using i8 = int8_t;
using i16 = int16_t;

constexpr u8 NONE = 255;            // "none" in every 8-bit index
constexpr int NUM_TRACKS = 4;
constexpr int MAX_STEPS = 128;
constexpr int STEPS_PER_BLOCK = 32;
constexpr int NUM_PADS = 80;
constexpr int NUM_MODES = 5;
constexpr int NUM_KEYS = 28;

// One step, 14 bytes, identical in memory and in Zelto.dat.
struct stepData_t
{
    u8 notes[6];    // 0..127, 255 = empty; ascending, empties last
    u8 velocity;    // note-on velocity of every note
    u8 lenMul;      // length multiplier 1..8
    u8 lenDiv;      // length divisor 1..8, 0 read as 1
    u8 swingResp;   // non-zero: the track's swing applies
    u8 swingSide;   // non-zero lengthened, 0 shortened
    u8 gate;        // 0..3: notes sound (gate + 1) / 4 of the step
    u8 tieMute;     // 0 normal, 1 TIE, 2 or more MUTE
    u8 skip;        // non-zero: SKIP
};
static_assert(sizeof(stepData_t) == 14, "stepData_t must be 14 bytes");
static_assert(offsetof(stepData_t, velocity) == 6 && offsetof(stepData_t, lenMul) == 7
                  && offsetof(stepData_t, lenDiv) == 8 && offsetof(stepData_t, swingResp) == 9
                  && offsetof(stepData_t, swingSide) == 10 && offsetof(stepData_t, gate) == 11
                  && offsetof(stepData_t, tieMute) == 12 && offsetof(stepData_t, skip) == 13,
              "stepData_t layout");

// One track's settings, 10 bytes.
struct trackData_t
{
    u8 noteVal;     // 0..5: "1/1".."1/32"
    u8 triplet;     // non-zero triplet
    i16 swing;      // signed swing in timebase ticks, little-endian in the file
    u8 blocks;      // 1..4 blocks of 32 steps
    u8 loopBegin;   // 255 none
    u8 loopEnd;     // 255 none
    u8 loopOn;      // 1: the loop range is active
    u8 mute;        // 1: the track sends no note-ons
    u8 reserved;    // kept as it is
};
static_assert(sizeof(trackData_t) == 10, "trackData_t must be 10 bytes");
static_assert(offsetof(trackData_t, swing) == 2 && offsetof(trackData_t, blocks) == 4
                  && offsetof(trackData_t, loopBegin) == 5 && offsetof(trackData_t, loopEnd) == 6
                  && offsetof(trackData_t, loopOn) == 7 && offsetof(trackData_t, mute) == 8
                  && offsetof(trackData_t, reserved) == 9,
              "trackData_t layout");

// Kind of a pad event.
enum padstat_t : int32_t { PAD_OFF = 0, PAD_ON = 1, PAD_LONG = 2 };

// View mode.
enum viewMode_t : int32_t { VM_MAIN = 0, VM_COMMAND = 1, VM_SCALE = 2, VM_PROPERTY = 3, VM_SNAPSHOT = 4 };

// A pad colour of the display model.
enum disp_t : int32_t { D_OFF = 0, D_RED = 1, D_GREEN = 2, D_AMBER = 3, D_TRANS = 4 };

// Step states (index into stepStatusName).
enum : u8 { ST_OFF = 0, ST_MUTE = 1, ST_ON = 2, ST_TIE = 3, ST_SKIP = 4 };

// Fixed pads.
enum : u8 { PAD_PLAY = 72, PAD_SHIFT = 73, PAD_LOOP = 74, PAD_MODE = 75, PAD_F1 = 76 };

// Script events.
enum : u32
{
    E_STARTUP = 1, E_TESTRUN = 2, E_TIMER = 4, E_PLAYBACK = 8,
    E_PLAYPOS1 = 16, E_PLAYPOS2 = 32, E_PLAYPOS3 = 64, E_PLAYPOS4 = 128,
    E_FUNCPAD = 256, E_MIDIIN_CTRL = 1024, E_MIDIIN_EXT = 2048, E_PLAYPOS = 4096,
    E_PCKEY_DN = 8192, E_PCKEY_UP = 16384
};

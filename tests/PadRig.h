// A started logic on a Launchpad MK1 (high brightness), every track routed to
// the instrument port, for tests that play the step and control pads.
#pragma once

#include "TestSupport.h"
#include <map>

namespace padrig
{
// LED values of the MK1 at high brightness.
constexpr int OFF = 0, RED = 3, GREEN = 48, AMBER = 51;

// The MK1 note of a grid or side pad (top pads use control changes).
inline int Note(int pad)
{
    if (pad < 64)
        return 16 * (pad / 8) + pad % 8;
    return 16 * (pad - 72) + 8;
}

// The message that lights a pad.
inline Bytes Led(int pad, int value)
{
    if (pad >= 64 && pad <= 71)
        return B({ 0xB0, 104 + pad - 64, value });
    return B({ 0x90, Note(pad), value });
}

// The pad a controller message addresses, -1 when none.
inline int PadOf(const Bytes& m)
{
    if (m.size() == 3 && m[0] == 0x90)
    {
        const int r = m[1] / 16, c = m[1] % 16;
        if (c < 8)
            return 8 * r + c;
        if (c == 8)
            return 72 + r;
    }
    if (m.size() == 3 && m[0] == 0xB0 && m[1] >= 104 && m[1] <= 111)
        return 64 + m[1] - 104;
    return -1;
}

// Controller messages of pads lo..hi, in the order sent.
inline ByteList LedsOf(const ByteList& ctrl, int lo, int hi)
{
    ByteList out;
    for (auto& m : ctrl)
    {
        const int p = PadOf(m);
        if (p >= lo && p <= hi)
            out.push_back(m);
    }
    return out;
}

// The last message that lit a pad, empty when none did.
inline Bytes LastLed(const ByteList& ctrl, int pad)
{
    Bytes last;
    for (auto& m : ctrl)
        if (PadOf(m) == pad)
            last = m;
    return last;
}

// Note-ons with a velocity (the notes that start).
inline std::vector<int> NoteOns(const ByteList& msgs)
{
    std::vector<int> out;
    for (auto& m : msgs)
        if (m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[2] > 0)
            out.push_back(m[1]);
    return out;
}

inline void SetNotes(u8 trk, u8 step, std::initializer_list<int> notes)
{
    stepData_t& st = sd[trk][step];
    for (auto& n : st.notes)
        n = 255;
    int i = 0;
    for (int n : notes)
        st.notes[i++] = (u8) n;
}

// One note per step, 40 + step.
inline void NumberSteps(u8 trk, int steps)
{
    for (int s = 0; s < steps; ++s)
        SetNotes(trk, (u8) s, { 40 + s });
}

class PadTest : public ::testing::Test
{
protected:
    LogicRig rig;

    void SetUp() override
    {
        isAutoResume = 0;  // the default sequence, never a file
        midiCtrlType = 0;
        dispBright = 2;
        isSyncEn = 0;
        for (auto& r : routingType)
            r = 2;  // "MIDI Out": notes reach the instrument port
        regEvents = E_STARTUP | E_PLAYBACK;
        InitLogic();
        isTimerStart = true;
        DispByOpe();  // the first full picture
        rig.clearPorts();
        rig.events.clear();
    }

    void TearDown() override { isTimerStart = false; }

    void press(u8 pad) { rig.press(pad); }
    void release(u8 pad) { rig.release(pad); }
    void tap(u8 pad) { rig.tap(pad); }

    ByteList stepLeds() const { return LedsOf(rig.ctrl(), 0, 31); }
};
}  // namespace padrig

// A started logic for the keyboard, top-pad and start-up tests: InitLogic has
// run with the default sequence, every track goes to "MIDI Out" (the "Inst
// Out" port), the controller is a Launchpad MK1 at full brightness, pads are
// accepted, and the first full picture has been sent and forgotten.
#pragma once

#include "TestSupport.h"
#include <algorithm>

// LED values of the Launchpad MK1 at full brightness.
enum : int { LED_OFF = 0, LED_RED = 3, LED_GREEN = 48, LED_AMBER = 51 };

// The message that shows a colour on a pad of a Launchpad MK1.
inline Bytes Led(int pad, int value)
{
    if (pad >= 64 && pad <= 71)
        return B({ 0xB0, pad + 40, value });
    if (pad >= 72)
        return B({ 0x90, 16 * (pad - 72) + 8, value });
    return B({ 0x90, 16 * (pad / 8) + pad % 8, value });
}

// Pad addressed by a Launchpad MK1 LED message, -1 for anything else.
inline int LedPad(const Bytes& m)
{
    if (m.size() != 3)
        return -1;
    if (m[0] == 0xB0 && m[1] >= 104 && m[1] <= 111)
        return m[1] - 40;
    if (m[0] == 0x90)
        return (m[1] & 15) == 8 ? 72 + (m[1] >> 4) : 8 * (m[1] >> 4) + (m[1] & 15);
    return -1;
}

inline bool Contains(const ByteList& list, const Bytes& m)
{
    return std::find(list.begin(), list.end(), m) != list.end();
}

class StartedRig : public LogicRig
{
public:
    explicit StartedRig(bool start = true)
    {
        for (int& r : routingType)
            r = 2;
        midiCtrlType = 0;
        dispBright = 2;
        isAutoResume = 0;
        if (start)
            Start();
    }
    ~StartedRig() { isTimerStart = false; }

    void Start()
    {
        InitLogic();
        isTimerStart = true;
        DispByOpe();
        clearPorts();
    }

    // The LED messages of the given pads only, in the order sent.
    ByteList ctrlFor(std::initializer_list<int> pads) const
    {
        ByteList out;
        for (auto& m : ctrl())
            if (std::find(pads.begin(), pads.end(), LedPad(m)) != pads.end())
                out.push_back(m);
        return out;
    }
    // The LED messages of the keyboard area (pads 32..63).
    ByteList ctrlKeyboard() const
    {
        ByteList out;
        for (auto& m : ctrl())
            if (LedPad(m) >= 32 && LedPad(m) <= 63)
                out.push_back(m);
        return out;
    }
};

// Pad of keyboard key k.
inline u8 KeyPad(int k) { return KEY2PAD[k]; }

// The six note slots of a step, -1 where empty.
inline std::vector<int> NoteSlots(const stepData_t& st)
{
    std::vector<int> v;
    for (u8 n : st.notes)
        v.push_back(n == 255 ? -1 : n);
    return v;
}
